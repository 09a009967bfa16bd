#include "platform/linux/wayland/sway_ipc.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/linux/wayland/sway_ipc_connection.hpp"
#include "platform/linux/wayland/sway_tree.hpp"
#include "platform/linux/wayland/unix_socket.hpp"
#include "platform/linux/wayland/wlr_screencopy.hpp"
#include "platform/linux/windows/frame_titles.hpp"
#include "platform/linux/windows/window_snapshots.hpp"
#include "support/spawn.hpp"

namespace dirudo::platform::linux_backend {

namespace {

// Windows come, go and change on window events; which of them are visible
// changes on workspace events.
constexpr std::string_view kEvents = R"(["window","workspace"])";

bool subscribed(const std::string& reply) {
  const nlohmann::json answer = nlohmann::json::parse(reply, nullptr, false);
  const auto success = answer.is_object() ? answer.find("success") : answer.end();
  return answer.is_object() && success != answer.end() && success->is_boolean() &&
         success->get<bool>();
}

class SwayFollower {
 public:
  SwayFollower(std::shared_ptr<WindowSnapshots> snapshots, std::string path, SwayIpcTiming timing)
      : snapshots_(std::move(snapshots)), path_(std::move(path)), timing_(timing) {}

  void run() {
    std::chrono::milliseconds wait = timing_.first_retry;
    while (!snapshots_->stopping()) {
      // After a list, sway went away just now: soon back, perhaps.
      if (follow()) wait = timing_.first_retry;
      if (!snapshots_->pause(wait)) return;
      wait = std::min(wait * 2, timing_.longest_retry);
    }
  }

 private:
  SwayIpcConnection::Deadline deadline() const {
    return std::chrono::steady_clock::now() + timing_.reply_limit;
  }

  void unavailable(const std::string& what) {
    if (!snapshots_->stopping()) {
      snapshots_->publish_unavailable("sway's IPC socket " + path_ + " " + what);
    }
  }

  // Connects and follows sway until it goes away; true when a list was
  // published meanwhile.
  bool follow() {
    const UnixConnection socket = connect_unix_socket(path_);
    if (socket.fd < 0) {
      unavailable("does not answer (" + socket.error + ")");
      return false;
    }
    SwayIpcConnection ipc(socket.fd);
    snapshots_->set_socket(socket.fd);
    // Before the connection closes the socket.
    struct Forget {
      WindowSnapshots& snapshots;
      ~Forget() { snapshots.set_socket(-1); }
    } forget{*snapshots_};
    if (snapshots_->stopping()) return false;

    const std::optional<std::string> reply =
        ipc.request(SwayIpcConnection::kSubscribe, kEvents, deadline());
    if (!reply) {
      unavailable(ipc.error());
      return false;
    }
    if (!subscribed(*reply)) {
      unavailable("refused to send window events");
      return false;
    }
    bool listed = false;
    bool read_tree = true;
    while (!snapshots_->stopping()) {
      if (read_tree) {
        ipc.take_events();
        const std::optional<std::string> tree =
            ipc.request(SwayIpcConnection::kGetTree, {}, deadline());
        if (!tree) {
          unavailable(ipc.error());
          return listed;
        }
        std::optional<std::vector<SourceWindow>> windows = sway_tree_windows(*tree);
        if (!windows) {
          unavailable("gave a layout tree that cannot be read");
          return listed;
        }
        snapshots_->publish(std::move(*windows));
        listed = true;
        // Events before the reply are in the tree; those after it are not.
        ipc.take_events();
        if (!ipc.read_available()) {
          unavailable(ipc.error());
          return listed;
        }
        read_tree = ipc.take_events() > 0;
        continue;
      }
      // Sway tells no resize, so the tree is read again now and then, but
      // only while someone reads the list: an idle listener sleeps until an
      // event, or until a reader comes back (which reads the tree at once).
      pollfd fds[3] = {{ipc.fd(), POLLIN, 0},
                       {snapshots_->stop_fd(), POLLIN, 0},
                       {snapshots_->readers_back_fd(), POLLIN, 0}};
      const bool read_lately = snapshots_->read_within(WindowSnapshots::kReadersAway);
      const int timeout = timing_.refresh.count() > 0 && read_lately
                              ? static_cast<int>(timing_.refresh.count())
                              : -1;
      const int ready = poll(fds, 3, timeout);
      if (snapshots_->stopping()) break;
      if (ready < 0 && errno != EINTR) {
        unavailable("cannot be waited for");
        return listed;
      }
      if (ready == 0) {
        read_tree = true;
        continue;
      }
      if (fds[2].revents != 0) {
        snapshots_->drain_readers_back();
        read_tree = true;
        if (fds[0].revents == 0) continue;
      }
      if (!ipc.read_available()) {
        unavailable(ipc.error());
        return listed;
      }
      read_tree = ipc.take_events() > 0;
    }
    return listed;
  }

  std::shared_ptr<WindowSnapshots> snapshots_;
  std::string path_;
  SwayIpcTiming timing_;
};

}  // namespace

SwayIpcWindows::SwayIpcWindows(std::string socket_path, SwayIpcTiming timing)
    : socket_path_(std::move(socket_path)) {
  if (socket_path_.empty()) {
    if (const char* path = std::getenv("SWAYSOCK")) socket_path_ = path;
  }
  if (socket_path_.empty()) {
    snapshots_ = std::make_shared<WindowSnapshots>("no sway IPC socket: SWAYSOCK is not set");
    snapshots_->publish_unavailable("no sway IPC socket: SWAYSOCK is not set");
    return;
  }
  snapshots_ = std::make_shared<WindowSnapshots>("sway's IPC socket " + socket_path_ +
                                                 " is being connected to");
  if (wlr_screencopy_offered()) screencopy_ = std::make_unique<WlrScreencopy>();
  support::spawn_detached(
      [follower = SwayFollower(snapshots_, socket_path_, timing)]() mutable { follower.run(); });
}

SwayIpcWindows::~SwayIpcWindows() { snapshots_->stop(); }

std::optional<std::vector<SourceWindow>> SwayIpcWindows::list_windows() {
  return snapshots_->read_windows();
}

std::string SwayIpcWindows::unavailable_reason() { return snapshots_->unavailable_reason(); }

std::string SwayIpcWindows::images_unavailable_reason() {
  if (screencopy_) return {};
  return std::string("sway offers no screen copies (zwlr_screencopy_manager_v1): ") +
         kRunUnderXWaylandFix;
}

std::unique_ptr<WindowImage> SwayIpcWindows::capture(std::uint64_t key) {
  if (!screencopy_) return nullptr;
  // The last list read, not a read of its own: capturing keeps no refresh
  // going, and sway's rectangle is at most a refresh old.
  const std::shared_ptr<const WindowSnapshot> snapshot = snapshots_->latest();
  if (!snapshot || !snapshot->available) return nullptr;
  for (const SourceWindow& w : snapshot->windows) {
    if (w.key != key) continue;
    const RawWindow& r = w.raw;
    if (!w.on_screen || !r.x.is_ok() || !r.y.is_ok() || !r.width.is_ok() || !r.height.is_ok()) {
      return nullptr;
    }
    // sway's integers, summed as doubles: far from any that overflows.
    for (const double v : {r.x.value, r.y.value, r.width.value, r.height.value}) {
      if (!(std::abs(v) < 1e9)) return nullptr;
    }
    const auto whole = [](double v) { return static_cast<std::int64_t>(v); };
    return screencopy_->capture(
        key, {whole(r.x.value), whole(r.y.value), whole(r.width.value), whole(r.height.value)});
  }
  return nullptr;
}

std::optional<FramePlacement> SwayIpcWindows::place_frame(std::int32_t pid,
                                                         std::string_view frame_name) {
  const std::shared_ptr<const WindowSnapshot> snapshot = snapshots_->latest();
  if (!snapshot || !snapshot->available) return std::nullopt;
  for (const bool exact : {true, false}) {
    for (const SourceWindow& w : snapshot->windows) {
      const RawWindow& r = w.raw;
      if (!r.owner_pid.is_ok() || r.owner_pid.value != pid || !r.name.is_ok()) continue;
      if (exact ? r.name.value != frame_name : !frame_holds_title_parts(frame_name, r.name.value)) {
        continue;
      }
      if (!r.x.is_ok() || !r.y.is_ok()) return std::nullopt;
      return FramePlacement{AxPoint{r.x.value, r.y.value}, false};
    }
  }
  return std::nullopt;
}

}  // namespace dirudo::platform::linux_backend
