// The recording writer: once both captures have ended, gathers each stream
// into one track, writes them and their mix as the three WAV files and
// reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/recorder.hpp"
#include "recording/file_names.hpp"
#include "recording/pcm.hpp"
#include "recording/track.hpp"
#include "support/channel.hpp"

namespace dirudo {

struct RecordingJob {
  support::Receiver<PcmChunk> others_chunks;  // system audio
  support::Receiver<PcmChunk> self_chunks;    // microphone
  std::string app;
  // Holds the names until the files are written.
  RecordingReservation names;
  std::shared_ptr<Listener> listener;
  std::uint32_t sample_rate = 16000;
};

// A chunk collector: appends every chunk until the queue disconnects, then
// hands the track over, waiting until the writer takes it (a gone writer
// drops it). Each chunk raises `peak`, when given, to its loudest sample.
void collect_chunks(support::Receiver<PcmChunk> queue, support::Sender<Track> result,
                    std::atomic<RecordingMeter::Peak>* peak = nullptr);

// The writer's body, on the calling thread; starts the two collectors.
void run_recording_writer(RecordingJob job);

// Starts the writer on a detached thread of its own; `ticket` keeps it
// counted as running until it has reported.
void start_recording_writer(RecordingJob job, RecordingMeter::WriterTicket ticket);

inline constexpr const char* kWriteFailedText = "failed to write WAV files";

}  // namespace dirudo
