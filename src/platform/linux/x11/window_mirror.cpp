#include "platform/linux/x11/window_mirror.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "platform/linux/x11/x11_connection.hpp"
#include "support/host_signals.hpp"

namespace dirudo::platform::linux_backend {

namespace {

// Long enough for any title; a longer property is cut, not failed.
constexpr std::uint32_t kPropertyLongs = 1u << 16;
constexpr std::uint32_t kIconicState = 3;

template <class T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Owned<T> own(T* p) {
  return Owned<T>(p, &std::free);
}

Field<std::string> property_text(const xcb_get_property_reply_t* reply) {
  if (!reply) return Field<std::string>::unreadable();
  if (reply->type == XCB_ATOM_NONE) return Field<std::string>::missing();
  if (reply->format != 8) return Field<std::string>::unreadable();
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
  const int length = xcb_get_property_value_length(reply);
  return Field<std::string>::ok(std::string(bytes, static_cast<std::size_t>(std::max(length, 0))));
}

std::vector<std::uint32_t> property_longs(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  const int length = xcb_get_property_value_length(reply) / 4;
  return std::vector<std::uint32_t>(values, values + std::max(length, 0));
}

Field<std::int32_t> property_pid(const xcb_get_property_reply_t* reply) {
  if (!reply) return Field<std::int32_t>::unreadable();
  if (reply->type == XCB_ATOM_NONE) return Field<std::int32_t>::missing();
  const std::vector<std::uint32_t> values = property_longs(reply);
  if (values.empty() || values[0] == 0 || values[0] > 0x7fffffffu) {
    return Field<std::int32_t>::unreadable();
  }
  return Field<std::int32_t>::ok(static_cast<std::int32_t>(values[0]));
}

// What one window's fetch asks, sent all at once and collected afterwards so
// that a whole desktop costs about one round trip.
struct WindowRequests {
  xcb_window_t window;
  xcb_get_property_cookie_t net_wm_name, wm_name, wm_class, net_wm_pid, types, state, wm_state,
      desktop;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t position;
  std::optional<xcb_res_query_client_ids_cookie_t> client_ids;
};

class Follower {
 public:
  Follower(std::shared_ptr<WindowMirror::Shared> shared, std::string display);
  void run();

 private:
  bool connect();
  void select_root_events();
  void rescan();
  void refetch(const std::vector<xcb_window_t>& windows);
  WindowRequests send(xcb_window_t window, bool ask_pid);
  void collect(WindowRequests& requests, MirroredWindow& window);
  void handle(const xcb_generic_event_t* event);
  void publish();
  void publish_unavailable(std::string reason);

  std::shared_ptr<WindowMirror::Shared> shared_;
  std::string display_;
  XConnection x_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  XAtoms atoms_{};
  bool have_res_ = false;
  std::map<xcb_window_t, MirroredWindow> windows_;
  std::vector<xcb_window_t> order_;  // front to back
  std::optional<std::uint32_t> current_desktop_;
  bool rescan_needed_ = false;
  std::set<xcb_window_t> dirty_;
  std::uint64_t generation_ = 0;
};

}  // namespace

struct WindowMirror::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable ready_changed;
  std::shared_ptr<const WindowMirrorState> state;
  bool ready = false;
  std::atomic<bool> stopping{false};
  // The event connection's socket, shut to end a round trip on stopping;
  // cleared under the lock before the connection closes, so that a reused
  // descriptor is never shut.
  std::mutex fd_mutex;
  int x_fd = -1;
  int wake[2] = {-1, -1};

  Shared() {
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    auto initial = std::make_shared<WindowMirrorState>();
    initial->reason = "the X connection is being opened";
    state = std::move(initial);
  }
  ~Shared() {
    for (int fd : wake) {
      if (fd >= 0) close(fd);
    }
  }
  void set(std::shared_ptr<const WindowMirrorState> next) {
    {
      std::lock_guard lock(mutex);
      state = std::move(next);
      ready = true;
    }
    ready_changed.notify_all();
  }
};

namespace {

Follower::Follower(std::shared_ptr<WindowMirror::Shared> shared, std::string display)
    : shared_(std::move(shared)), display_(std::move(display)) {}

bool Follower::connect() {
  x_ = open_x_connection(display_.empty() ? nullptr : display_.c_str());
  if (!x_.connection) {
    publish_unavailable(x_.reason);
    return false;
  }
  c_ = x_.connection.get();
  root_ = x_.screen->root;
  {
    std::lock_guard lock(shared_->fd_mutex);
    shared_->x_fd = xcb_get_file_descriptor(c_);
  }
  if (!intern_atoms(c_, atoms_)) {
    publish_unavailable("no X display: the X server stopped answering");
    return false;
  }
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(c_, &xcb_res_id);
  if (res && res->present) {
    // Client IDs came with version 1.2.
    auto version = own(xcb_res_query_version_reply(c_, xcb_res_query_version(c_, 1, 2), nullptr));
    have_res_ = version && (version->server_major > 1 ||
                            (version->server_major == 1 && version->server_minor >= 2));
  }
  return true;
}

void Follower::select_root_events() {
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
}

WindowRequests Follower::send(xcb_window_t w, bool ask_pid) {
  auto property = [&](xcb_atom_t atom) {
    return xcb_get_property(c_, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kPropertyLongs);
  };
  WindowRequests r{};
  r.window = w;
  r.net_wm_name = property(atoms_.net_wm_name);
  r.wm_name = property(XCB_ATOM_WM_NAME);
  r.wm_class = property(XCB_ATOM_WM_CLASS);
  r.net_wm_pid = property(atoms_.net_wm_pid);
  r.types = property(atoms_.net_wm_window_type);
  r.state = property(atoms_.net_wm_state);
  r.wm_state = property(atoms_.wm_state);
  r.desktop = property(atoms_.net_wm_desktop);
  r.attributes = xcb_get_window_attributes(c_, w);
  r.geometry = xcb_get_geometry(c_, w);
  r.position = xcb_translate_coordinates(c_, w, root_, 0, 0);
  if (ask_pid && have_res_) {
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    r.client_ids = xcb_res_query_client_ids(c_, 1, &spec);
  }
  return r;
}

void Follower::collect(WindowRequests& r, MirroredWindow& w) {
  auto property = [&](xcb_get_property_cookie_t cookie) {
    return own(xcb_get_property_reply(c_, cookie, nullptr));
  };
  w.id = r.window;
  w.net_wm_name = property_text(property(r.net_wm_name).get());
  w.wm_name = property_text(property(r.wm_name).get());
  w.wm_class = property_text(property(r.wm_class).get());
  w.net_wm_pid = property_pid(property(r.net_wm_pid).get());
  {
    auto types = property(r.types);
    w.window_types = property_longs(types.get());
  }
  {
    auto state = property(r.state);
    const std::vector<std::uint32_t> atoms = property_longs(state.get());
    w.hidden = std::find(atoms.begin(), atoms.end(), atoms_.net_wm_state_hidden) != atoms.end();
  }
  {
    auto wm_state = property(r.wm_state);
    const std::vector<std::uint32_t> values = property_longs(wm_state.get());
    w.iconic = !values.empty() && values[0] == kIconicState;
  }
  {
    auto desktop = property(r.desktop);
    const std::vector<std::uint32_t> values = property_longs(desktop.get());
    w.desktop = values.empty() ? std::nullopt : std::optional(values[0]);
  }
  auto attributes = own(xcb_get_window_attributes_reply(c_, r.attributes, nullptr));
  w.attributes_read = attributes != nullptr;
  if (attributes) {
    w.override_redirect = attributes->override_redirect != 0;
    w.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  auto geometry = own(xcb_get_geometry_reply(c_, r.geometry, nullptr));
  auto position = own(xcb_translate_coordinates_reply(c_, r.position, nullptr));
  w.bounds_read = geometry && position;
  if (w.bounds_read) {
    w.x = position->dst_x;
    w.y = position->dst_y;
    w.width = geometry->width;
    w.height = geometry->height;
  }
  if (r.client_ids) {
    auto ids = own(xcb_res_query_client_ids_reply(c_, *r.client_ids, nullptr));
    w.client_pid = Field<std::int32_t>::unreadable();
    if (ids) {
      w.client_pid = Field<std::int32_t>::missing();
      for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem;
           xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (pid > 0 && pid <= 0x7fffffffu) {
          w.client_pid = Field<std::int32_t>::ok(static_cast<std::int32_t>(pid));
        }
      }
    }
  }
}

void Follower::refetch(const std::vector<xcb_window_t>& windows) {
  std::vector<WindowRequests> requests;
  requests.reserve(windows.size());
  for (xcb_window_t w : windows) {
    const auto known = windows_.find(w);
    // A window's client, and so its PID, never changes.
    const bool ask_pid = known == windows_.end() || known->second.client_pid.status ==
                                                        ReadStatus::Unreadable;
    if (known == windows_.end()) {
      const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
    }
    requests.push_back(send(w, ask_pid));
  }
  for (WindowRequests& r : requests) collect(r, windows_[r.window]);
}

void Follower::rescan() {
  auto stacking_cookie = xcb_get_property(c_, 0, root_, atoms_.net_client_list_stacking,
                                          XCB_ATOM_WINDOW, 0, kPropertyLongs);
  auto desktop_cookie = xcb_get_property(c_, 0, root_, atoms_.net_current_desktop,
                                         XCB_ATOM_CARDINAL, 0, 1);
  auto tree_cookie = xcb_query_tree(c_, root_);
  auto stacking = own(xcb_get_property_reply(c_, stacking_cookie, nullptr));
  auto desktop = own(xcb_get_property_reply(c_, desktop_cookie, nullptr));
  auto tree = own(xcb_query_tree_reply(c_, tree_cookie, nullptr));
  const std::vector<std::uint32_t> desktops = property_longs(desktop.get());
  current_desktop_ = desktops.empty() ? std::nullopt : std::optional(desktops[0]);

  // The root's children, bottom to top, and which of them a window manager
  // leaves alone (menus, tooltips) or none manages (no window manager).
  std::vector<xcb_window_t> children;
  if (tree) {
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    children.assign(first, first + xcb_query_tree_children_length(tree.get()));
  }
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(children.size());
  for (xcb_window_t w : children) cookies.push_back(xcb_get_window_attributes(c_, w));
  std::vector<xcb_window_t> unmanaged;  // bottom to top
  const bool managed = stacking && stacking->type == XCB_ATOM_WINDOW;
  for (std::size_t i = 0; i < children.size(); ++i) {
    auto attributes = own(xcb_get_window_attributes_reply(c_, cookies[i], nullptr));
    if (!attributes || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
    if (managed && !attributes->override_redirect) continue;
    unmanaged.push_back(children[i]);
  }

  // Front to back: what no window manager manages lies above what it does.
  std::vector<xcb_window_t> order(unmanaged.rbegin(), unmanaged.rend());
  if (managed) {
    const std::vector<std::uint32_t> clients = property_longs(stacking.get());
    order.insert(order.end(), clients.rbegin(), clients.rend());
  }
  std::erase_if(windows_, [&](const auto& entry) {
    return std::find(order.begin(), order.end(), entry.first) == order.end();
  });
  order_ = order;
  refetch(order_);
}

void Follower::handle(const xcb_generic_event_t* event) {
  switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (e->window == root_) {
        if (e->atom == atoms_.net_client_list_stacking || e->atom == atoms_.net_current_desktop) {
          rescan_needed_ = true;
        }
      } else if (windows_.contains(e->window)) {
        dirty_.insert(e->window);
      }
      break;
    }
    case XCB_CONFIGURE_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_CREATE_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
      // A frame moved or restacked moves its client too: everything is
      // read again, in one round trip.
      rescan_needed_ = true;
      break;
    default:
      break;  // errors of requests about windows already gone, and the like
  }
}

void Follower::publish() {
  auto state = std::make_shared<WindowMirrorState>();
  state->available = true;
  state->current_desktop = current_desktop_;
  state->windows.reserve(order_.size());
  for (xcb_window_t w : order_) {
    if (const auto it = windows_.find(w); it != windows_.end()) state->windows.push_back(it->second);
  }
  state->types = {atoms_.type_desktop, atoms_.type_dock,          atoms_.type_toolbar,
                  atoms_.type_menu,    atoms_.type_utility,       atoms_.type_splash,
                  atoms_.type_dialog,  atoms_.type_dropdown_menu, atoms_.type_popup_menu,
                  atoms_.type_tooltip, atoms_.type_notification,  atoms_.type_combo,
                  atoms_.type_dnd,     atoms_.type_normal};
  state->generation = ++generation_;
  shared_->set(std::move(state));
}

void Follower::publish_unavailable(std::string reason) {
  auto state = std::make_shared<WindowMirrorState>();
  state->reason = std::move(reason);
  state->generation = ++generation_;
  shared_->set(std::move(state));
}

void Follower::run() {
  struct Close {
    Follower& f;
    ~Close() {
      {
        std::lock_guard lock(f.shared_->fd_mutex);
        f.shared_->x_fd = -1;
      }
      f.x_.connection.reset();
    }
  } close{*this};
  if (!connect()) return;
  if (shared_->stopping) return;
  xcb_grab_server(c_);  // the first scan sees one consistent desktop
  select_root_events();
  rescan();
  xcb_ungrab_server(c_);
  xcb_flush(c_);
  publish();

  while (!shared_->stopping) {
    if (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      handle(event);
      std::free(event);
      continue;
    }
    if (xcb_connection_has_error(c_)) break;
    if (rescan_needed_ || !dirty_.empty()) {
      if (rescan_needed_) {
        rescan();
      } else {
        refetch(std::vector<xcb_window_t>(dirty_.begin(), dirty_.end()));
      }
      rescan_needed_ = false;
      dirty_.clear();
      if (xcb_connection_has_error(c_)) break;
      publish();
      continue;  // replies may have brought events along
    }
    xcb_flush(c_);
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {shared_->wake[0], POLLIN, 0}};
    if (poll(fds, shared_->wake[0] >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
  }
  if (!shared_->stopping) publish_unavailable("no X display: the X server closed the connection");
}

}  // namespace

WindowMirror::WindowMirror(std::string display)
    : display_(std::move(display)), shared_(std::make_shared<Shared>()) {
  if (display_.empty()) {
    if (const char* d = std::getenv("DISPLAY")) display_ = d;
  }
  if (display_.empty()) {
    auto state = std::make_shared<WindowMirrorState>();
    state->reason = missing_display_reason();
    shared_->set(std::move(state));
    return;
  }
  // The host's signals stay the host's; and a write to an X server that has
  // gone raises SIGPIPE in the writing thread, which must not end the host.
  const support::HostSignalsBlocked inherited_by_the_thread;
  std::thread([follower = Follower(shared_, display_)]() mutable { follower.run(); }).detach();
}

WindowMirror::~WindowMirror() {
  // The thread ends on its own once woken; a round trip it is in ends when
  // its socket is shut. Nothing here waits for it.
  shared_->stopping = true;
  if (shared_->wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(shared_->wake[1], &byte, 1);
  }
  std::lock_guard lock(shared_->fd_mutex);
  if (shared_->x_fd >= 0) shutdown(shared_->x_fd, SHUT_RDWR);
}

std::shared_ptr<const WindowMirrorState> WindowMirror::snapshot() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

bool WindowMirror::wait_until_ready(std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->ready_changed.wait_for(lock, limit, [&] { return shared_->ready; });
}

std::string WindowMirror::unavailable_reason() const {
  const auto state = snapshot();
  return state->available ? std::string() : state->reason;
}

}  // namespace dirudo::platform::linux_backend
