// What the video stream asks PipeWire for, as SPA parameter objects, and
// what it reads back from the format PipeWire settled on.
#pragma once

#include <spa/pod/builder.h>
#include <spa/pod/pod.h>

#include <cstdint>
#include <optional>

#include "platform/linux/pipewire/video_frame.hpp"

namespace dirudo::platform::linux_backend {

// Raw video in any of the 4-byte layouts VideoLayout names, any size, any
// rate; no modifier, so only producers that can hand over plain memory
// match it (a DMA-BUF offer always carries a modifier).
const spa_pod* build_video_formats(spa_pod_builder& builder);

// The buffers taken (memfd or plain memory, never DMA-BUF: a DMA-BUF may not
// be mappable, and none could be tried here) and the metadata asked for:
// the header (to skip frames marked corrupted) and the crop. `count` is set
// to how many of `out` were filled.
void build_buffer_params(spa_pod_builder& builder, const spa_pod* (&out)[3], std::uint32_t& count);

struct VideoFormat {
  std::uint32_t width = 0, height = 0;
  VideoLayout layout = VideoLayout::Bgrx;
};

// The negotiated format; nothing when it is not one the stream asked for.
std::optional<VideoFormat> parse_video_format(const spa_pod* format);

}  // namespace dirudo::platform::linux_backend
