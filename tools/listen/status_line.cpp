#include "status_line.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace dirudo::listen {

namespace {

constexpr double kFloorDb = -60.0;
constexpr int kBarCells = 10;

// A level meter over -60..0 dBFS.
std::string level(const char* label, RecordingMeter::Peak peak) {
  std::string bar(kBarCells, '.');
  if (peak == 0) return std::string(label) + " [" + bar + "] silent";
  const double db = 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
  const double share = std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0);
  const int filled = static_cast<int>(std::lround(share * kBarCells));
  for (int i = 0; i < filled; ++i) bar[static_cast<std::size_t>(i)] = '#';
  char figure[16];
  std::snprintf(figure, sizeof figure, "%4.0f dB", std::max(db, kFloorDb));
  return std::string(label) + " [" + bar + "] " + figure;
}

}  // namespace

std::string status_line(const std::string& app, support::Duration elapsed,
                        RecordingMeter::Peak others_peak, RecordingMeter::Peak self_peak) {
  const auto seconds = std::max<long long>(
      std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 0);
  char clock[32];
  if (seconds >= 3600) {
    std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(clock, sizeof clock, "%02lld:%02lld", seconds / 60, seconds % 60);
  }
  return "REC " + app + "  " + clock + "  " + level("others", others_peak) + "  " +
         level("self", self_peak);
}

}  // namespace dirudo::listen
