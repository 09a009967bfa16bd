// What the machine plays, as the seam's system-audio steps: a recording of
// the default output's monitor, one mono mix at the output's rate.
//
//   process tap        a recording stream on "<default sink>.monitor", mono
//                      float32 at the sink's rate, made ready
//   tap UID            the monitor source's name
//   tap format         the sample format the server really gave the stream
//   aggregate device   the stream's following of the default output
//   alive              the stream still ready
//   IO proc            the reader of the stream's data (mainloop thread)
//   start / stop       deliver from now / hand over what arrived, then no more
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/audio/pulse_connection.hpp"
#include "platform/linux/audio/record_stream.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

// The server's sample format as the seam describes one.
StreamFormat stream_format_of(const pa_sample_spec& spec);

class OutputCapture final : public SystemAudio {
 public:
  explicit OutputCapture(std::shared_ptr<PulseConnection> connection);

  CaptureSupport capture_support() override;
  StatusResult<AudioId> create_process_tap(const TapDescription& description) override;
  std::optional<std::string> read_tap_uid(AudioId tap) override;
  std::optional<StreamFormat> read_tap_format(AudioId tap) override;
  StatusResult<AudioId> create_aggregate_device(
      const AggregateDeviceDescription& description) override;
  std::optional<std::uint32_t> read_device_alive(AudioId device) override;
  std::unique_ptr<AudioConverter> create_converter(const StreamFormat& from,
                                                   const StreamFormat& to) override;
  StatusResult<AudioId> create_io_proc(AudioId device, IoProc proc) override;
  StatusResult<std::monostate> start_device(AudioId device, AudioId io_proc) override;
  void stop_device(AudioId device, AudioId io_proc) override;
  void destroy_io_proc(AudioId device, AudioId io_proc) override;
  void destroy_aggregate_device(AudioId device) override;
  void destroy_process_tap(AudioId tap) override;

 private:
  struct Tap {
    std::shared_ptr<RecordStream> stream;
    std::string uid;  // the monitor it was opened on
  };
  std::shared_ptr<RecordStream> stream_of_device(AudioId device) const;

  const std::shared_ptr<PulseConnection> connection_;
  // Guards the tables only; never held across a call to the server.
  mutable std::mutex mutex_;
  AudioId next_id_ = 1;
  std::map<AudioId, Tap> taps_;
  std::map<AudioId, AudioId> devices_;   // device → its tap
  std::map<AudioId, AudioId> io_procs_;  // IO proc → its device
};

}  // namespace dirudo::platform::linux_backend
