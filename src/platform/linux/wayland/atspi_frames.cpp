#include "platform/linux/wayland/atspi_frames.hpp"

#include <atspi/atspi.h>

#include <atomic>
#include <mutex>

#include "platform/linux/accessibility/atspi_event_subscription.hpp"
#include "platform/linux/accessibility/atspi_worker.hpp"
#include "platform/linux/portal/portal_window_images.hpp"
#include "platform/linux/wayland/atspi_frame_reads.hpp"
#include "platform/linux/windows/frame_titles.hpp"

namespace dirudo::platform::linux_backend {

namespace {

using Clock = std::chrono::steady_clock;

// How long a first question waits for libatspi's first connection.
constexpr std::chrono::milliseconds kConnectWait{1000};

AtspiWorker& worker() { return AtspiWorker::process_worker(); }

// The events of top-level windows: shown, hidden or closed, minimised or
// restored, a new title. "window:" is every window event; state and
// property changes are each asked for by name (every element of every app
// has them).
const std::vector<const char*> kFrameEvents = {
    "window:",
    "object:state-changed:showing",
    "object:state-changed:visible",
    "object:state-changed:iconified",
    "object:property-change:accessible-name",
};

// One published list: immutable, read by any thread.
struct Snapshot {
  std::vector<SourceWindow> windows;
  Clock::time_point next_due;     // when something of it is due again
  Clock::time_point registry_at;  // when the registry last answered
};

}  // namespace

// The readers' side (the published list and a few flags) and the worker's
// side (the table, the events), which only the worker
// touches. It is destroyed on the worker once it has registered events:
// the source's destructor hands its reference there.
struct AtspiFrames::Shared {
  explicit Shared(AtspiFramesLimits l) : limits(l), table(l.table) {}

  const AtspiFramesLimits limits;

  // ---- readers' side
  std::mutex mutex;
  std::shared_ptr<const Snapshot> snapshot;  // null: no list
  // An event made something due since the last refresh began.
  std::atomic<bool> dirty{false};
  // A refresh posted by a caller that does not wait, not run yet.
  std::atomic<bool> refresh_posted{false};
  // Asked once: the worker may hold events of this source.
  std::atomic<bool> used{false};
  // Read once (not only asked about): events were asked for.
  std::atomic<bool> read{false};
  std::atomic<Clock::rep> last_used{Clock::now().time_since_epoch().count()};

  std::shared_ptr<const Snapshot> latest() {
    std::lock_guard lock(mutex);
    return snapshot;
  }
  // The list to answer from, read again first when due and `wait`. A
  // question (whether there is a list at all) neither registers events nor
  // counts as a use that keeps them: asked once at start, it would have the
  // whole desktop send events for nothing until they are dropped.
  enum class Use { Read, Question };
  std::shared_ptr<const Snapshot> current(const std::shared_ptr<Shared>& self, bool wait,
                                          Use use = Use::Read);

  // ---- the worker's side
  AtspiFrameTable table;
  std::optional<AtspiEventSubscription> events;
  std::optional<Clock::time_point> registry_at;

  std::shared_ptr<const Snapshot> refresh(Use use = Use::Read);
  void publish(std::shared_ptr<const Snapshot> next) {
    std::lock_guard lock(mutex);
    snapshot = std::move(next);
  }
};

std::shared_ptr<const Snapshot> AtspiFrames::Shared::current(const std::shared_ptr<Shared>& self,
                                                             bool wait, Use use) {
  const Clock::time_point now = Clock::now();
  used.store(true);
  if (use == Use::Read) last_used.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  std::shared_ptr<const Snapshot> known = latest();
  const bool fresh = known && !dirty.load() && now < known->next_due;
  if (fresh && (use == Use::Question || read.load())) return known;
  if (!wait) {
    if (!refresh_posted.exchange(true)) {
      worker().post([self] {
        self->refresh_posted.store(false);
        self->refresh();
      });
    }
    return known;
  }
  if (std::optional<std::shared_ptr<const Snapshot>> answer =
          worker().run<std::shared_ptr<const Snapshot>>([self, use] { return self->refresh(use); })) {
    return *answer;
  }
  // The worker did not answer in time: the list as last read stands for a
  // while (its refresh, when it runs, publishes the next).
  if (known && now - known->registry_at < limits.kept_without_registry) return known;
  return nullptr;
}

std::shared_ptr<const Snapshot> AtspiFrames::Shared::refresh(Use use) {
  dirty.store(false);
  if (use == Use::Read) read.store(true);
  if (!events && use == Use::Read) {
    events.emplace(
        kFrameEvents,
        [this](const char* type, const char* bus, const char* path) {
          if (bus != nullptr && path != nullptr && table.event(type, {bus, path})) dirty.store(true);
        },
        [this] {
          const Clock::time_point last{Clock::duration(last_used.load(std::memory_order_relaxed))};
          if (Clock::now() - last < limits.unused_drop) return true;
          table.set_heard(false);
          return false;
        });
  }
  // The budget counts the registration too (a call to the registry each).
  const Clock::time_point start = Clock::now();
  table.set_heard(use == Use::Read ? events->listen() : events && events->listening());
  AtspiFrameBusReader reader(atspi_get_a11y_bus(), worker().hang_guard(), worker());
  table.refresh(reader, start + limits.refresh_budget);
  if (reader.registry_asked()) {
    worker().set_registry_reason(reader.registry_failure());
    if (reader.registry_failure().empty()) registry_at = start;
  }
  // While the registry does not answer, what was read of the apps stands
  // for a while, then there is no list.
  std::shared_ptr<const Snapshot> next;
  if (registry_at && start - *registry_at < limits.kept_without_registry) {
    next =
        std::make_shared<const Snapshot>(Snapshot{table.windows(), table.next_due(), *registry_at});
  }
  publish(next);
  return next;
}

AtspiFrames::AtspiFrames(AtspiFramesLimits limits, std::unique_ptr<PortalWindowImages> images)
    : shared_(std::make_shared<Shared>(limits)), images_(std::move(images)) {}

AtspiFrames::~AtspiFrames() {
  // Never asked, it has nothing on the worker (and starts no worker now).
  if (!shared_->used.load()) return;
  // The events (libatspi's) are dropped on the worker, and what the worker
  // still holds of this source is released there.
  worker().post([shared = std::move(shared_)] { shared->events.reset(); });
}

std::optional<std::vector<SourceWindow>> AtspiFrames::list_windows() {
  const std::shared_ptr<const Snapshot> list = shared_->current(shared_, true);
  if (!list) return std::nullopt;
  return list->windows;
}

std::string AtspiFrames::unavailable_reason() {
  if (shared_->latest() || shared_->current(shared_, true, Shared::Use::Question)) return {};
  const bool usable = worker().wait_connected(kConnectWait);
  std::string reason = worker().unavailable_reason();
  if (reason.empty()) {
    reason = usable ? "no accessibility bus: the apps' windows could not be read"
                    : "no accessibility bus: libatspi did not connect within " +
                          std::to_string(kConnectWait.count()) + " ms";
  }
  return reason;
}

TitledWindowFacts AtspiFrames::frame_titled(std::string_view title) {
  TitledWindowFacts facts{Field<std::int32_t>::missing(), Field<double>::missing(),
                          Field<double>::missing()};
  const std::shared_ptr<const Snapshot> list = shared_->current(shared_, false);
  if (!list) return facts;
  // The frame of exactly that title, else the one that holds its parts.
  for (const bool exact : {true, false}) {
    bool found = false;
    for (const SourceWindow& w : list->windows) {
      if (!w.raw.name.is_ok()) continue;
      if (exact ? w.raw.name.value != title : !frame_holds_title_parts(w.raw.name.value, title)) continue;
      if (!found) {
        found = true;
        facts = {w.raw.owner_pid, w.raw.width, w.raw.height};
        continue;
      }
      // Two frames of that title: which is the window cannot be told.
      const Field<std::int32_t>& pid = w.raw.owner_pid;
      if (!pid.is_ok() || !facts.pid.is_ok() || pid.value != facts.pid.value) {
        facts.pid = Field<std::int32_t>::unreadable();
      }
      facts.width = facts.height = Field<double>::unreadable();
    }
    if (found) return facts;
  }
  return facts;
}

std::unique_ptr<WindowImage> AtspiFrames::capture(std::uint64_t key) {
  return images_ ? images_->capture(key) : nullptr;
}

bool AtspiFrames::images_possible() { return images_ && images_->asking_allowed(); }

std::string AtspiFrames::images_unavailable_reason() {
  if (images_) return images_->unavailable_reason();
  return std::string("this compositor gives dirudo no window images: ") + kRunUnderXWaylandFix;
}

void AtspiFrames::allow_asking_for_images() {
  if (images_) images_->allow_asking();
}

std::optional<FramePlacement> AtspiFrames::place_frame(std::int32_t, std::string_view) {
  if (!images_) return std::nullopt;
  return FramePlacement{AxPoint{0, 0}, true};
}

}  // namespace dirudo::platform::linux_backend
