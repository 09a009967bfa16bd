#include "recording/recording_writer.hpp"

#include <utility>

#include "recording/track_wav.hpp"
#include "support/spawn.hpp"

namespace dirudo {

void collect_chunks(support::Receiver<PcmChunk> queue, support::Sender<Track> result,
                    std::atomic<RecordingMeter::Peak>* peak) {
  Track track;
  while (auto chunk = queue.recv()) {
    if (peak) raise_peak(*peak, *chunk);
    track.append(*chunk);
  }
  (void)result.send(std::move(track));
}

namespace {

// Starts one collector; its result channel is a rendezvous, so the track
// moves to the writer without a second copy being queued.
// The meter is kept alive by the collector itself.
support::Receiver<Track> start_collector(support::Receiver<PcmChunk> queue,
                                         std::shared_ptr<RecordingMeter> meter,
                                         std::atomic<RecordingMeter::Peak>& peak) {
  auto [sender, receiver] = support::make_channel<Track>(0);
  support::spawn_detached([queue = std::move(queue), sender = std::move(sender),
                           meter = std::move(meter), peak = &peak]() mutable {
    collect_chunks(std::move(queue), std::move(sender), peak);
  });
  return std::move(receiver);
}

}  // namespace

void run_recording_writer(RecordingJob job) {
  const auto& meter = job.listener->recording_meter();
  support::Receiver<Track> others_result =
      start_collector(std::move(job.others_chunks), meter, meter->others_peak());
  support::Receiver<Track> self_result =
      start_collector(std::move(job.self_chunks), meter, meter->self_peak());
  // A collector that ended without handing anything over leaves its track empty.
  const Track others = others_result.recv().value_or(Track{});
  const Track self = self_result.recv().value_or(Track{});
  if (others.empty() && self.empty()) return;

  // The mix is made as its file is written; it cannot fail, so the recording
  // has ended here.
  job.listener->emit(Event::recording_ended(job.app));

  const RecordingPaths& paths = job.names.paths();
  // One buffer for the three files, allocated before any of them exists.
  WavWriteBuffer buffer;
  // All three are attempted whatever the earlier ones gave.
  const bool others_ok = !write_track_wav(paths.others, others, job.sample_rate, buffer);
  const bool self_ok = !write_track_wav(paths.self, self, job.sample_rate, buffer);
  const bool mixed_ok = !write_mixed_wav(paths.mixed, others, self, job.sample_rate, buffer);
  if (others_ok && self_ok && mixed_ok) {
    job.listener->emit(Event::recording_ready(job.app, paths.mixed, paths.others, paths.self));
  } else {
    job.listener->emit(Event::error(kWriteFailedText));
  }
}

void start_recording_writer(RecordingJob job, RecordingMeter::WriterTicket ticket) {
  support::spawn_detached([job = std::move(job), ticket = std::move(ticket)]() mutable {
    run_recording_writer(std::move(job));
  });
}

}  // namespace dirudo
