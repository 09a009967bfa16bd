// sway as the tests need it: layout trees built like its GET_TREE replies,
// and a stand-in for its IPC socket served by a thread of the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace dirudo::platform::linux_backend::fake_sway {

using nlohmann::json;

// Builds sway layout trees as JSON and serves them over a Unix socket that speaks sway's message
// framing. The tree helpers nest: views go into splits or workspaces, those into outputs, and
// `tree` wraps the outputs in a root whose text the server hands out. In `FakeSwayServer` the
// sockets, the client table and the tree text belong to the server thread once it runs. Calls that
// change them are queued through `command`, which returns only when the change is made, so a test
// sees its steps take effect in order. Counters shared with the test are guarded by a mutex.
inline json box(int x, int y, int width, int height) {
  return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// A native Wayland client's view as sway 1.7 gives it: no border, so the
// client fills its rect.
inline json native_view(std::int64_t id, const std::string& title, const std::string& app_id,
                        std::int64_t pid) {
  return {{"id", id},
          {"type", "con"},
          {"name", title},
          {"layout", "none"},
          {"border", "none"},
          {"rect", box(0, 0, 1280, 800)},
          {"deco_rect", box(0, 0, 0, 0)},
          {"window_rect", box(0, 0, 1280, 800)},
          {"geometry", box(0, 0, 400, 300)},
          {"window", nullptr},
          {"nodes", json::array()},
          {"floating_nodes", json::array()},
          {"fullscreen_mode", 0},
          {"pid", pid},
          {"app_id", app_id},
          {"visible", true},
          {"shell", "xdg_shell"}};
}

inline json xwayland_view(std::int64_t id, const std::string& title, const std::string& klass,
                          const std::string& instance, std::int64_t pid) {
  // Starts from the native view, then replaces what tells the two kinds apart: `app_id` becomes
  // null, and the class and instance go into `window_properties`. Each view built here gets the
  // same `window` number, so `id` is what distinguishes two of them.
  json v = native_view(id, title, "", pid);
  v["app_id"] = nullptr;
  v["shell"] = "xwayland";
  v["window"] = 4194307;
  v["window_properties"] = {{"class", klass},
                            {"instance", instance},
                            {"title", title},
                            {"transient_for", nullptr},
                            {"window_type", "normal"}};
  return v;
}

// A container without a client: `name` and `window` are null, and there is no `pid` or `app_id`
// key at all, unlike in a view.
inline json split(std::int64_t id, const std::string& layout, std::vector<json> children) {
  return {{"id", id},
          {"type", "con"},
          {"name", nullptr},
          {"layout", layout},
          {"window", nullptr},
          {"rect", box(0, 0, 1280, 800)},
          {"nodes", children},
          {"floating_nodes", json::array()},
          {"fullscreen_mode", 0}};
}

inline json workspace(std::int64_t id, const std::string& name, std::vector<json> tiled,
                      std::vector<json> floating = {}, const std::string& layout = "splith") {
  // Views are built with type "con", so floating ones are retyped here. The vector is a copy,
  // which leaves the caller's views as they were.
  for (json& f : floating) f["type"] = "floating_con";
  return {{"id", id},          {"type", "workspace"},
          {"name", name},      {"layout", layout},
          {"nodes", tiled},    {"floating_nodes", floating},
          {"window", nullptr}, {"rect", box(0, 0, 1280, 800)}};
}

inline json output(std::int64_t id, const std::string& name, std::vector<json> workspaces) {
  return {{"id", id},
          {"type", "output"},
          {"name", name},
          {"nodes", workspaces},
          {"floating_nodes", json::array()}};
}

// The root with sway's scratchpad output first, as sway orders it.
inline json tree(std::vector<json> outputs, std::vector<json> scratchpad = {}) {
  // The scratchpad output is there even with no scratchpad views. Those given go in as floating
  // windows of its workspace, so they end up typed "floating_con".
  std::vector<json> all{
      output(2147483647, "__i3", {workspace(2147483646, "__i3_scratch", {}, scratchpad)})};
  all.insert(all.end(), outputs.begin(), outputs.end());
  return {{"id", 1},
          {"type", "root"},
          {"name", "root"},
          {"nodes", all},
          {"floating_nodes", json::array()}};
}

// One workspace on one output with these tiled views.
inline json desktop(std::vector<json> views) {
  return tree({output(3, "HEADLESS-1", {workspace(4, "1", std::move(views))})});
}

// A stand-in for sway's IPC socket at `path`: answers SUBSCRIBE and
// GET_TREE (with the tree it is given) and sends window events to the
// clients that subscribed. Its thread does all the socket work; the test
// hands it commands.
class FakeSwayServer {
 public:
  explicit FakeSwayServer(std::string path, json tree)
      : path_(std::move(path)), tree_(tree.dump()) {
    // Non-blocking, so that `run_commands` can read until the pipe is empty without hanging.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    // Listening begins before the thread does, so a client can connect as soon as the constructor
    // returns.
    listen_now();
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeSwayServer() {
    // `stop_` is set on the server thread, which also wakes it from its endless poll. Only after
    // the join may this thread touch the sockets.
    command([this] { stop_ = true; });
    thread_.join();
    for (auto& [fd, client] : clients_) close(fd);
    if (listener_ >= 0) close(listener_);
    unlink(path_.c_str());
    for (int fd : wake_) close(fd);
  }

  void set_tree(const json& tree) {
    command([this, text = tree.dump()] { tree_ = text; });
  }
  void send_window_event(const std::string& change, std::int64_t id) {
    const json event = {{"change", change}, {"container", {{"id", id}}}};
    command([this, text = event.dump()] {
      for (auto& [fd, client] : clients_) {
        if (client.subscribed) send_message(fd, 0x80000003u, text);
      }
    });
  }
  // Sway exits: its socket closes and its path is gone.
  void go_away() {
    // With `listener_` at -1, `serve` leaves it out of its poll set until `come_back` opens a new
    // one.
    command([this] {
      for (auto& [fd, client] : clients_) close(fd);
      clients_.clear();
      close(listener_);
      listener_ = -1;
      unlink(path_.c_str());
    });
  }
  // Sway is back at the same path.
  void come_back(const json& tree) {
    // Call this only after `go_away`: `listen_now` overwrites `listener_` without closing the old
    // socket.
    command([this, text = tree.dump()] {
      tree_ = text;
      listen_now();
    });
  }
  // Waits (bounded) until `count` clients have subscribed since the start.
  bool wait_for_subscriptions(int count) {
    // The count is never reset: a client that subscribed, lost its socket in `go_away` and
    // subscribed again makes it 2.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return subscriptions_ >= count; });
  }
  int tree_requests() {
    std::lock_guard lock(mutex_);
    return tree_requests_;
  }

 private:
  struct Client {
    // Bytes received but not yet answered; a message may arrive in pieces.
    std::string in;
    bool subscribed = false;
  };

  void listen_now() {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    // A socket file left at the path would make `bind` fail.
    unlink(path_.c_str());
    bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    listen(listener_, 8);
  }

  // Runs `f` on the server's thread, and waits until it has.
  void command(std::function<void()> f) {
    std::unique_lock lock(mutex_);
    commands_.push_back(std::move(f));
    // The ticket of this command: with 4 sent before, it is 5, and the wait ends once 5 are done.
    // Calling `command` from inside a command would wait forever, since the server thread would be
    // waiting for itself.
    const std::uint64_t mine = ++commands_sent_;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    changed_.wait(lock, [&] { return commands_done_ >= mine; });
  }

  static void send_message(int fd, std::uint32_t type, const std::string& payload) {
    std::string message = "i3-ipc";
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message += payload;
    std::size_t sent = 0;
    while (sent < message.size()) {
      // MSG_NOSIGNAL turns a client that has hung up into an error return instead of a SIGPIPE
      // that would end the test process.
      const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 1000);
      } else {
        return;
      }
    }
  }

  void answer(int fd, Client& client) {
    // One read can bring several messages, or part of one. The header is 14 bytes: 6 of magic, 4
    // of length, 4 of type. With a length of 10, nothing is taken until 24 bytes are there.
    while (client.in.size() >= 14) {
      std::uint32_t length = 0, type = 0;
      std::memcpy(&length, client.in.data() + 6, 4);
      std::memcpy(&type, client.in.data() + 10, 4);
      if (client.in.size() < 14 + length) return;
      client.in.erase(0, 14 + length);
      if (type == 2) {
        client.subscribed = true;
        send_message(fd, type, R"({"success": true})");
        // Counted after the flag is set and the reply sent, so an event sent once
        // `wait_for_subscriptions` succeeds reaches this client, after its reply.
        std::lock_guard lock(mutex_);
        ++subscriptions_;
        changed_.notify_all();
      } else if (type == 4) {
        send_message(fd, type, tree_);
        std::lock_guard lock(mutex_);
        ++tree_requests_;
      }
    }
  }

  void serve() {
    while (!stop_) {
      // Rebuilt each round, because commands and hang-ups change the set of sockets.
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
      if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
      for (const auto& [fd, client] : clients_) fds.push_back({fd, POLLIN, 0});
      poll(fds.data(), fds.size(), -1);
      // A command run in this loop may close clients still listed in `fds`; the lookup in
      // `clients_` skips those.
      for (const pollfd& p : fds) {
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (p.fd == wake_[0]) {
          run_commands();
        } else if (p.fd == listener_) {
          const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd >= 0) clients_[fd];
        } else if (const auto it = clients_.find(p.fd); it != clients_.end()) {
          char buffer[4096];
          const ssize_t n = recv(p.fd, buffer, sizeof(buffer), 0);
          if (n <= 0) {
            close(p.fd);
            clients_.erase(it);
          } else {
            it->second.in.append(buffer, static_cast<std::size_t>(n));
            answer(p.fd, it->second);
          }
        }
        if (stop_) return;
      }
    }
  }

  void run_commands() {
    char bytes[64];
    // The pipe is emptied before the queue is taken. A command queued in between leaves a new
    // byte, which at worst causes a round with nothing to do; the other order could lose a
    // wake-up.
    while (read(wake_[0], bytes, sizeof(bytes)) > 0) {
    }
    std::deque<std::function<void()>> todo;
    {
      std::lock_guard lock(mutex_);
      todo.swap(commands_);
    }
    // Run without the mutex, so other threads can queue meanwhile.
    for (auto& f : todo) f();
    std::lock_guard lock(mutex_);
    commands_done_ += todo.size();
    changed_.notify_all();
  }

  const std::string path_;
  std::string tree_;  // the server thread's
  int listener_ = -1;
  std::map<int, Client> clients_;
  bool stop_ = false;
  int wake_[2] = {-1, -1};
  // Guards the command queue, its two counts, `subscriptions_` and `tree_requests_`.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> commands_;
  std::uint64_t commands_sent_ = 0, commands_done_ = 0;
  int subscriptions_ = 0;
  int tree_requests_ = 0;
  std::thread thread_;
};

}  // namespace dirudo::platform::linux_backend::fake_sway
