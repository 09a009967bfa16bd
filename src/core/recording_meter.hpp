// What a host can watch of the recordings while they run: how many writers
// are still busy, and how loud each track has been since the host last
// looked. Only atomics, so the collectors never wait on a reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace dirudo {

class RecordingMeter {
 public:
  // Peak absolute sample value, 0 to 32768.
  using Peak = std::uint32_t;

  // Recordings whose files are not yet written (or given up on).
  std::uint32_t writers_running() const { return writers_.load(); }

  // The loudest sample of each track since the previous take; taking resets.
  Peak take_others_peak() { return others_peak_.exchange(0); }
  Peak take_self_peak() { return self_peak_.exchange(0); }

  std::atomic<Peak>& others_peak() { return others_peak_; }
  std::atomic<Peak>& self_peak() { return self_peak_; }

  // Held for a writer from the moment its recording starts until it has
  // reported; it keeps the meter alive, as the listener may be gone by then.
  class WriterTicket {
   public:
    explicit WriterTicket(std::shared_ptr<RecordingMeter> meter) : meter_(std::move(meter)) {
      meter_->writers_.fetch_add(1);
    }
    WriterTicket(WriterTicket&&) noexcept = default;
    WriterTicket(const WriterTicket&) = delete;
    WriterTicket& operator=(const WriterTicket&) = delete;
    WriterTicket& operator=(WriterTicket&&) = delete;
    ~WriterTicket() {
      if (meter_) meter_->writers_.fetch_sub(1);
    }

   private:
    std::shared_ptr<RecordingMeter> meter_;
  };

 private:
  std::atomic<std::uint32_t> writers_{0};
  std::atomic<Peak> others_peak_{0};
  std::atomic<Peak> self_peak_{0};
};

// Raises `peak` to the loudest sample of `samples` if that is louder.
template <class Samples>
void raise_peak(std::atomic<RecordingMeter::Peak>& peak, const Samples& samples) {
  RecordingMeter::Peak loudest = 0;
  for (const auto s : samples) {
    const auto magnitude = static_cast<RecordingMeter::Peak>(s < 0 ? -static_cast<std::int32_t>(s) : s);
    if (magnitude > loudest) loudest = magnitude;
  }
  RecordingMeter::Peak seen = peak.load();
  while (loudest > seen && !peak.compare_exchange_weak(seen, loudest)) {
  }
}

}  // namespace dirudo
