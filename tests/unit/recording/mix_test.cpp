/*
 * Runs pairs of tracks through mix_tracks and compares whole results: samples at the same index
 * are added and held within the 16-bit range, and the rest of the longer track passes through
 * unchanged.
 */
#include "recording/mix.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dirudo {
namespace {

using Track = std::vector<std::int16_t>;

TEST(MixTracks, AddsClampsAndKeepsTheLongerTail) {
  const struct {
    const char* name;
    // Sums keep their full size: 100 and -300 give -200, not the average -100.
    Track others, self, mixed;
  } cases[] = {
      {"others longer", {1, 2, 3, 4, 5}, {10, 20, 30}, {11, 22, 33, 4, 5}},
      {"self longer", {10, 20, 30}, {1, 2, 3, 4, 5}, {11, 22, 33, 4, 5}},
      {"clamps up", {32767}, {1}, {32767}},
      {"clamps down", {-32768}, {-1}, {-32768}},
      {"no averaging", {100}, {-300}, {-200}},
      {"both extremes", {32767, -32768}, {32767, -32768}, {32767, -32768}},
      {"cancel", {-32768}, {32767}, {-1}},
      {"both empty", {}, {}, {}},
      {"others empty", {}, {7, -7}, {7, -7}},
      {"self empty", {7, -7}, {}, {7, -7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mix_tracks(c.others, c.self), c.mixed);
  }
}

}  // namespace
}  // namespace dirudo
