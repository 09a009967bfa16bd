#include "platform/linux/wayland/wlr_toplevels.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/linux/wayland/wayland_connection.hpp"
#include "platform/linux/wayland/wayland_dispatch.hpp"
#include "platform/linux/windows/window_snapshots.hpp"
#include "platform/linux/wayland/wlr_toplevel_list.hpp"
#include "support/spawn.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace dirudo::platform::linux_backend {

namespace {

// How long the compositor may take to answer a roundtrip.
constexpr std::chrono::milliseconds kAnswerLimit{2000};
constexpr std::chrono::milliseconds kFirstRetry{250};
constexpr std::chrono::milliseconds kLongestRetry{4000};
// The newest version whose events this source knows.
constexpr std::uint32_t kManagerVersion = 3;

// The globals a compositor announces, as far as this source cares.
struct Globals {
  std::uint32_t manager_name = 0;
  std::uint32_t manager_version = 0;
};

void global_added(void* data, wl_registry*, std::uint32_t name, const char* interface,
                  std::uint32_t version) {
  if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
    auto* globals = static_cast<Globals*>(data);
    globals->manager_name = name;
    globals->manager_version = version;
  }
}

void global_removed(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {global_added, global_removed};

// A connection and the globals it offers.
struct Connection : WaylandConnection {
  Globals globals;

  // Connects and learns the globals; an empty text, or why not.
  std::string open(const std::string& path, std::chrono::milliseconds limit, int stop_fd) {
    return WaylandConnection::open(path, &kRegistryListener, &globals, 1, limit, stop_fd);
  }
};

class WlrFollower {
 public:
  WlrFollower(std::shared_ptr<WindowSnapshots> snapshots, std::string path)
      : snapshots_(std::move(snapshots)), path_(std::move(path)) {}
  WlrFollower(WlrFollower&&) = default;

  void run() {
    std::chrono::milliseconds wait = kFirstRetry;
    while (!snapshots_->stopping()) {
      const Outcome outcome = follow();
      if (outcome == Outcome::Unsupported) return;  // it will not offer it later
      if (outcome == Outcome::Listed) wait = kFirstRetry;
      if (!snapshots_->pause(wait)) return;
      wait = std::min(wait * 2, kLongestRetry);
    }
  }

 private:
  enum class Outcome : std::uint8_t { Listed, NotListed, Unsupported };

  // A handle's listener data: where its events go.
  struct Handle {
    WlrFollower* follower;
    std::uint64_t key;
    zwlr_foreign_toplevel_handle_v1* proxy;
  };

  void unavailable(const std::string& what) {
    if (!snapshots_->stopping()) {
      snapshots_->publish_unavailable("the Wayland compositor at " + path_ + " " + what);
    }
  }

  void publish_if_changed() {
    if (list_.take_changed()) snapshots_->publish(list_.windows());
  }

  Outcome follow();

  static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                          zwlr_foreign_toplevel_handle_v1* proxy) {
    auto* self = static_cast<WlrFollower*>(data);
    const std::uint64_t key = self->list_.add();
    auto handle = std::make_unique<Handle>(Handle{self, key, proxy});
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &kHandleListener, handle.get());
    self->handles_.emplace(key, std::move(handle));
  }
  static void on_finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* self = static_cast<WlrFollower*>(data);
    // The compositor destroyed its side; ours goes too.
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    self->manager_ = nullptr;
    self->finished_ = true;
  }
  static void on_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    auto* h = static_cast<Handle*>(data);
    h->follower->list_.set_title(h->key, title ? title : "");
  }
  static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id) {
    auto* h = static_cast<Handle*>(data);
    h->follower->list_.set_app_id(h->key, app_id ? app_id : "");
  }
  static void on_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void on_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    auto* h = static_cast<Handle*>(data);
    const auto* values = static_cast<const std::uint32_t*>(states->data);
    h->follower->list_.set_state(h->key, {values, states->size / sizeof(std::uint32_t)});
  }
  static void on_done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* h = static_cast<Handle*>(data);
    h->follower->list_.done(h->key);
  }
  static void on_closed(void* data, zwlr_foreign_toplevel_handle_v1* proxy) {
    const auto* h = static_cast<const Handle*>(data);
    WlrFollower* self = h->follower;
    const std::uint64_t key = h->key;
    self->list_.closed(key);
    zwlr_foreign_toplevel_handle_v1_destroy(proxy);
    self->handles_.erase(key);  // frees h
  }
  static void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {
  }

  static constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {on_toplevel,
                                                                                 on_finished};
  static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
      on_title, on_app_id, on_output, on_output, on_state, on_done, on_closed, on_parent};

  std::shared_ptr<WindowSnapshots> snapshots_;
  std::string path_;
  // The session's toplevels; its keys go on from one session to the next.
  WlrToplevelList list_;
  std::map<std::uint64_t, std::unique_ptr<Handle>> handles_;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  bool finished_ = false;
};

WlrFollower::Outcome WlrFollower::follow() {
  list_.clear();
  finished_ = false;
  Connection connection;
  struct Release {
    WlrFollower& self;
    Connection& connection;
    // Before the connection closes: the proxies, then the socket stop()
    // would shut.
    ~Release() {
      for (auto& [key, handle] : self.handles_)
        zwlr_foreign_toplevel_handle_v1_destroy(handle->proxy);
      self.handles_.clear();
      if (self.manager_) zwlr_foreign_toplevel_manager_v1_destroy(self.manager_);
      self.manager_ = nullptr;
      self.snapshots_->set_socket(-1);
    }
  } release{*this, connection};

  if (const std::string failed = connection.open(path_, kAnswerLimit, snapshots_->stop_fd());
      !failed.empty()) {
    unavailable(failed);
    return Outcome::NotListed;
  }
  snapshots_->set_socket(wl_display_get_fd(connection.display));
  if (snapshots_->stopping()) return Outcome::NotListed;
  if (connection.globals.manager_name == 0) {
    unavailable("offers no window list (zwlr_foreign_toplevel_manager_v1)");
    return Outcome::Unsupported;
  }
  manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      wl_registry_bind(connection.registry, connection.globals.manager_name,
                       &zwlr_foreign_toplevel_manager_v1_interface,
                       std::min(connection.globals.manager_version, kManagerVersion)));
  if (!manager_) {
    unavailable("cannot be spoken to");
    return Outcome::NotListed;
  }
  zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, this);
  // The toplevels there are now, each with its first `done`.
  const DispatchResult first = roundtrip(connection.display, kAnswerLimit, snapshots_->stop_fd());
  if (first != DispatchResult::Dispatched) {
    if (first != DispatchResult::Stopped) {
      unavailable(first == DispatchResult::TimedOut ? "does not answer" : "closed the connection");
    }
    return Outcome::NotListed;
  }
  list_.take_changed();
  snapshots_->publish(list_.windows());
  for (;;) {
    const DispatchResult result =
        dispatch_once(connection.display, std::chrono::milliseconds(-1), snapshots_->stop_fd());
    if (result == DispatchResult::Stopped || snapshots_->stopping()) return Outcome::Listed;
    if (result == DispatchResult::Failed) {
      unavailable("closed the connection");
      return Outcome::Listed;
    }
    if (finished_) {
      unavailable("stopped listing its windows");
      return Outcome::Listed;
    }
    publish_if_changed();
  }
}

}  // namespace

bool wlr_toplevels_offered(const std::string& display, std::chrono::milliseconds limit) {
  std::string reason;
  const std::string path = wayland_socket_path(display, reason);
  if (path.empty()) return false;
  Connection connection;
  return connection.open(path, limit, -1).empty() && connection.globals.manager_name != 0;
}

WlrToplevelWindows::WlrToplevelWindows(TitleResolver resolve, std::string display)
    : resolve_(std::move(resolve)) {
  std::string reason;
  const std::string path = wayland_socket_path(display, reason);
  if (path.empty()) {
    snapshots_ = std::make_shared<WindowSnapshots>(reason);
    snapshots_->publish_unavailable(reason);
    return;
  }
  snapshots_ = std::make_shared<WindowSnapshots>("the Wayland compositor at " + path +
                                                 " is being asked for its windows");
  support::spawn_detached([follower = WlrFollower(snapshots_, path)]() mutable { follower.run(); });
}

WlrToplevelWindows::~WlrToplevelWindows() { snapshots_->stop(); }

std::optional<std::vector<SourceWindow>> WlrToplevelWindows::list_windows() {
  std::optional<std::vector<SourceWindow>> list = snapshots_->read_windows();
  if (list && resolve_) {
    // The size lets the meeting window's size rule see the window; its
    // position stays missing.
    for (SourceWindow& w : *list) {
      if (!w.raw.name.is_ok()) continue;
      const TitledWindowFacts facts = resolve_(w.raw.name.value);
      w.raw.owner_pid = facts.pid;
      w.raw.width = facts.width;
      w.raw.height = facts.height;
    }
  }
  return list;
}

std::string WlrToplevelWindows::unavailable_reason() { return snapshots_->unavailable_reason(); }

std::string WlrToplevelWindows::images_unavailable_reason() {
  // The foreign-toplevel list says nothing of where a window is, so no
  // screen copy can be cut to it.
  return std::string("this compositor does not say where its windows are, so dirudo has no "
                     "window images: ") +
         kRunUnderXWaylandFix;
}

}  // namespace dirudo::platform::linux_backend
