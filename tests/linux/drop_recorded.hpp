// What the stand-in apps do with what their recording streams deliver:
// read and drop it, since holding the stream is the point, not its data.
#pragma once

#include <pulse/stream.h>

#include <cstddef>

namespace dirudo::testing {

inline void drop_recorded(pa_stream* s, std::size_t, void*) {
  const void* data = nullptr;
  std::size_t bytes = 0;
  while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0) {
    if (bytes == 0) break;
    pa_stream_drop(s);
  }
}

}  // namespace dirudo::testing
