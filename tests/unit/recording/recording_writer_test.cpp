// The recording writer over scripted queues: collecting, mixing, the three
// files, the events and the names it holds.
#include "recording/recording_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "helpers/audio_desktop.hpp"
#include "helpers/event_log.hpp"
#include "helpers/sim_listener.hpp"
#include "recording/mix.hpp"
#include "support/spawn.hpp"

namespace dirudo {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::read_track;
using testing::TempDir;

// A queue already holding `chunks`, its capture already stopped.
support::Receiver<PcmChunk> finished_queue(const std::vector<PcmChunk>& chunks) {
  // The result of try_send is ignored, so the chunks have to fit the queue's capacity; the tests
  // here pass three at most. The sender is destroyed on return, which is what marks the capture as
  // stopped: the reader gets the queued chunks and then the end.
  auto [sender, receiver] = support::make_channel<PcmChunk>(kChunkQueueCapacity);
  for (const auto& c : chunks) sender.try_send(c);
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(receiver);
}

// Runs the writer on the calling thread over queues that have already ended. When run() returns
// the events are in the log and the files are written, so the tests compare both without polling.
struct Writer {
  std::shared_ptr<Listener> listener = testing::make_listener();
  EventLog log;
  Writer() { listener->on(log.handler()); }

  // The seconds value becomes the front of the file names: 1000 gives "1000-meeting".
  void run(const fs::path& dir, std::int64_t seconds, const std::vector<PcmChunk>& others,
           const std::vector<PcmChunk>& self) {
    run_recording_writer(RecordingJob{finished_queue(others), finished_queue(self), "Zoom",
                                      reserve_recording_paths(dir, seconds), listener, 16000});
  }
};

using Samples = std::vector<std::int16_t>;

// Input is given in chunks and the expectation as flat samples, because chunk borders must leave
// no trace in the files.
struct TrackCase {
  std::vector<PcmChunk> others, self;
  Samples expected_others, expected_self, expected_mixed;
};

// In the first case 100 - 300 gives -200, 32767 + 1 and -32768 - 1 are held at the limits, and 5
// and 6 have no partner and pass through.
TEST(RecordingWriter, WritesOthersSelfAndTheirMixThenReportsThePaths) {
  const TrackCase cases[] = {
      {{{100, 32767}, {-32768, 5, 6}}, {{-300, 1, -1}},
       {100, 32767, -32768, 5, 6}, {-300, 1, -1}, {-200, 32767, -32768, 5, 6}},
      {{}, {{7, 8}, {9}}, {}, {7, 8, 9}, {7, 8, 9}},  // only the microphone delivered
      {{{1}}, {}, {1}, {}, {1}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Writer writer;
    writer.run(dir.path(), 1000, c.others, c.self);
    const fs::path base = dir.path() / "1000-meeting";
    // The end of the recording is reported before its files are, and the paths come in the order
    // mix, others, self.
    EXPECT_EQ(writer.log.events(),
              (std::vector<Event>{Event::recording_ended("Zoom"),
                                  Event::recording_ready("Zoom", base.string() + ".wav",
                                                         base.string() + "-others.wav",
                                                         base.string() + "-self.wav")}));
    const auto others = read_track(base.string() + "-others.wav");
    const auto self = read_track(base.string() + "-self.wav");
    const auto mixed = read_track(base.string() + ".wav");
    EXPECT_EQ(others.samples, c.expected_others);
    EXPECT_EQ(self.samples, c.expected_self);
    EXPECT_EQ(mixed.samples, c.expected_mixed);
    EXPECT_EQ(mixed.sample_rate, 16000u);
  }
}

TEST(RecordingWriter, BothTracksEmptyIsSilentAndLeavesTheNameFree) {
  TempDir dir;
  Writer writer;
  // The microphone's queue holds one chunk without samples, so a track counts as empty by its
  // samples and not by its number of chunks.
  writer.run(dir.path(), 2000, {}, {{}});
  EXPECT_TRUE(writer.log.events().empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // Getting the plain name again shows that the first reservation was given up.
  EXPECT_EQ(reserve_recording_paths(dir.path(), 2000).paths().base, dir.path() / "2000-meeting");
}

// The recording still counts as ended when its files cannot be written; the error then takes the
// place of recording_ready.
TEST(RecordingWriter, AMissingDirectoryEndsTheRecordingThenFailsTheWrites) {
  TempDir dir;
  Writer writer;
  writer.run(dir.path() / "missing", 3000, {{1, 2}}, {{3}});
  EXPECT_EQ(writer.log.events(), (std::vector<Event>{Event::recording_ended("Zoom"),
                                                     Event::error("failed to write WAV files")}));
  // The writer must not create the directory it was given.
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(ChunkCollector, AppendsUntilDisconnectedAndDropsTheTrackForAGoneWriter) {
  auto [result_tx, result_rx] = support::make_channel<Track>(0);
  // The collector needs a thread of its own: a channel of capacity 0 stores nothing, so handing
  // over the track waits until recv() takes it.
  support::spawn_detached([queue = finished_queue({{1, 2}, {}, {3}}), tx = result_tx]() mutable {
    collect_chunks(std::move(queue), std::move(tx));
  });
  // Leaves the collector's copy as the only sender. If the collector ended without sending, recv()
  // would then return empty instead of waiting forever.
  result_tx.release();
  const auto track = result_rx.recv();
  ASSERT_TRUE(track);
  EXPECT_EQ(track->samples(), (Samples{1, 2, 3}));
  // With the writer gone the collector's hand-over fails instead of waiting.
  auto [gone_tx, gone_rx] = support::make_channel<Track>(0);
  gone_rx.close();
  // Runs on the test's own thread, so a hand-over that waited would hang the test here.
  collect_chunks(finished_queue({{4}}), std::move(gone_tx));
}

}  // namespace
}  // namespace dirudo

namespace dirudo {
namespace {

// What a host watches while recordings run: each track's loudest sample, and
// a writer counted until it has reported.
TEST(RecordingMeter, SeesEachTracksPeakAndCountsTheWriterUntilItReports) {
  TempDir dir;
  Writer writer;
  const auto meter = writer.listener->recording_meter();
  writer.run(dir.path(), 1000, {{100, -32768}, {5}}, {{-300, 1}});
  // The peak is a magnitude: -32768 gives 32768, one more than a 16-bit sample can hold.
  EXPECT_EQ(meter->take_others_peak(), 32768u);
  EXPECT_EQ(meter->take_self_peak(), 300u);
  EXPECT_EQ(meter->take_others_peak(), 0u);  // taking resets

  // Queues whose captures still run hold the writer open.
  auto [others_tx, others_rx] = support::make_channel<PcmChunk>(kChunkQueueCapacity);
  auto [self_tx, self_rx] = support::make_channel<PcmChunk>(kChunkQueueCapacity);
  // The ticket is made before the call, so the writer already counts as running when the call
  // returns.
  start_recording_writer(RecordingJob{std::move(others_rx), std::move(self_rx), "Zoom",
                                      reserve_recording_paths(dir.path(), 2000), writer.listener,
                                      16000},
                         RecordingMeter::WriterTicket(meter));
  EXPECT_EQ(meter->writers_running(), 1u);
  // One sample is enough to make the writer produce files; with two empty tracks it would report
  // nothing.
  ASSERT_EQ(others_tx.try_send(PcmChunk{7}), support::TrySend::Sent);
  { auto done = std::move(others_tx); }
  { auto done = std::move(self_tx); }
  // Both senders have been destroyed at the end of their scopes, which ends the queues and lets
  // the writer finish.
  ASSERT_TRUE(testing::eventually([&] { return meter->writers_running() == 0; }));
  // The count drops only after the report, so the log can be read without further polling.
  EXPECT_EQ(writer.log.events().back().kind, EventKind::RecordingReady);
}

}  // namespace
}  // namespace dirudo
