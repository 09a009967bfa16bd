#include "platform/linux/pipewire/video_params.hpp"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/format-utils.h>
#include <spa/param/video/format-utils.h>

namespace dirudo::platform::linux_backend {

namespace {

constexpr std::uint32_t kLargestSide = 16384;

}  // namespace

const spa_pod* build_video_formats(spa_pod_builder& builder) {
  // The macros take the rectangles and fractions by address.
  spa_rectangle size_default{1280, 720}, size_min{1, 1}, size_max{kLargestSide, kLargestSide};
  spa_fraction rate_default{0, 1}, rate_min{0, 1}, rate_max{1000, 1};
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
      SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                             SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                             SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size_default, &size_min, &size_max),
      SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate_default, &rate_min, &rate_max)));
}

void build_buffer_params(spa_pod_builder& builder, const spa_pod* (&out)[3],
                         std::uint32_t& count) {
  const int data_types = (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr);
  // As many buffers as the desktop likes (mutter: 16), though each mapped
  // one is a window's size in this process: a desktop that finds none free
  // when the window draws drops that frame, and frames come only when it
  // draws, so with 2-4 the image stayed old for a whole speaker turn on a
  // loaded machine.
  out[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(data_types)));
  out[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
      SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header)))));
  out[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
      SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
      SPA_PARAM_META_size, SPA_POD_Int(static_cast<int>(sizeof(spa_meta_region)))));
  count = 3;
}

std::optional<VideoFormat> parse_video_format(const spa_pod* format) {
  if (format == nullptr) return std::nullopt;
  std::uint32_t media_type = 0, media_subtype = 0;
  if (spa_format_parse(format, &media_type, &media_subtype) < 0 ||
      media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw) {
    return std::nullopt;
  }
  spa_video_info_raw raw{};
  if (spa_format_video_raw_parse(format, &raw) < 0) return std::nullopt;
  VideoFormat parsed;
  parsed.width = raw.size.width;
  parsed.height = raw.size.height;
  switch (raw.format) {
    case SPA_VIDEO_FORMAT_BGRx: parsed.layout = VideoLayout::Bgrx; break;
    case SPA_VIDEO_FORMAT_BGRA: parsed.layout = VideoLayout::Bgra; break;
    case SPA_VIDEO_FORMAT_RGBx: parsed.layout = VideoLayout::Rgbx; break;
    case SPA_VIDEO_FORMAT_RGBA: parsed.layout = VideoLayout::Rgba; break;
    default: return std::nullopt;
  }
  if (parsed.width == 0 || parsed.height == 0 || parsed.width > kLargestSide ||
      parsed.height > kLargestSide) {
    return std::nullopt;
  }
  return parsed;
}

}  // namespace dirudo::platform::linux_backend
