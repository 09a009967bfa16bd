// A window's pictures as a PipeWire video stream hands them over (a
// ScreenCast portal session, KWin's zkde_screencast): a consumer of one
// node, on a connection of its own (the portal's file descriptor, or this
// session's PipeWire) through the process's PipeWire loop.
//
// Producers send a frame only when the window drew, so the stream keeps the
// last one: an immutable image whose number moves on only when a new frame
// arrived, so that a reader tells "the same picture as before" by comparing
// numbers. Nothing here waits for PipeWire: opening returns at once, the
// state is read without waiting, and ending the stream returns at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/pipewire/video_frame.hpp"

namespace dirudo::platform::linux_backend {

class PipewireLoop;

enum class VideoStreamState {
  Connecting,  // the connection or the stream is being set up
  Paused,      // set up, no frames flowing (not linked yet, or the producer paused)
  Streaming,   // frames may arrive
  Ended,       // the node went away (the window closed, the cast was stopped)
  Failed,      // PipeWire refused or the connection broke; see the text
};

struct VideoStreamStatus {
  VideoStreamState state = VideoStreamState::Connecting;
  std::string text;  // why it ended or failed
};

struct VideoStreamTarget {
  // A connection to PipeWire that the caller opened (the portal's
  // OpenPipeWireRemote); the stream owns it from now on and closes it.
  // -1: this session's PipeWire, found the usual way (PIPEWIRE_REMOTE,
  // PIPEWIRE_RUNTIME_DIR, XDG_RUNTIME_DIR).
  int fd = -1;
  std::uint32_t node_id = 0;           // the node whose pictures are wanted
  std::string name = "dirudo window";  // the stream's name in PipeWire
};

class PipewireVideoStream {
 public:
  // Starts connecting and returns at once; what becomes of it shows in
  // status().
  explicit PipewireVideoStream(VideoStreamTarget target);
  // Returns at once; no callback of the stream runs afterwards.
  ~PipewireVideoStream();
  PipewireVideoStream(const PipewireVideoStream&) = delete;
  PipewireVideoStream& operator=(const PipewireVideoStream&) = delete;

  // The last frame, cropped to what the producer marked as the picture;
  // null before the first. Kept after the stream ended.
  std::shared_ptr<const VideoFrame> last_frame() const;
  // The last frame's number: 0 before the first, then 1, 2, ... one per new
  // frame. Costs one atomic read.
  std::uint64_t frame_number() const;
  VideoStreamStatus status() const;

  struct Shared;  // what PipeWire's callbacks reach

 private:
  PipewireLoop* loop_ = nullptr;
  std::unique_ptr<Shared> shared_;
};

}  // namespace dirudo::platform::linux_backend
