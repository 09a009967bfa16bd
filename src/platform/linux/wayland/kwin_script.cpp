#include "platform/linux/wayland/kwin_script.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/linux/glib_handles.hpp"
#include "platform/linux/wayland/kde_window_streams.hpp"
#include "platform/linux/wayland/kwin_window_script.hpp"
#include "platform/linux/wayland/kwin_windows.hpp"
#include "platform/linux/windows/window_snapshots.hpp"
#include "support/host_signals.hpp"

namespace dirudo::platform::linux_backend {

namespace {

constexpr const char* kKwinName = "org.kde.KWin";
constexpr const char* kObjectPath = "/org/dirudo/KwinWindows";
// Each call to KWin or the bus gives up after this long; only this
// source's own thread ever waits on one.
constexpr int kCallTimeoutMs = 2000;

constexpr const char* kInterfaceXml =
    "<node><interface name='org.dirudo.KwinWindows'>"
    "<method name='Window'><arg type='s' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

gboolean keep_source(gint, GIOCondition, gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

struct KwinScriptWindows::Shared {
  WindowSnapshots snapshots{"KWin's window list is being asked for"};
  // KWin's id of each listed window, for its stream.
  std::mutex ids_mutex;
  std::map<std::uint64_t, std::string> ids;
};

namespace {

class KwinFollower {
 public:
  KwinFollower(std::shared_ptr<KwinScriptWindows::Shared> shared, std::string bus_address,
               std::string script_directory)
      : shared_(std::move(shared)),
        bus_address_(std::move(bus_address)),
        script_directory_(std::move(script_directory)),
        plugin_name_("dirudo-windows-" + std::to_string(getpid())) {}

  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    // The stop signal wakes the loop; it then sees stopping().
    GSource* stop = g_unix_fd_source_new(shared_->snapshots.stop_fd(), G_IO_IN);
    g_source_set_callback(stop, G_SOURCE_FUNC(keep_source), nullptr, nullptr);
    g_source_attach(stop, context);
    if (connect()) {
      while (!shared_->snapshots.stopping()) g_main_context_iteration(context, TRUE);
      disconnect();
    }
    g_source_destroy(stop);
    g_source_unref(stop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

 private:
  bool connect() {
    ErrorPtr error;
    GError* raw_error = nullptr;
    std::string failure;
    connection_ = open_session_bus(bus_address_, failure);
    if (!connection_) return unavailable(failure);

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&KwinFollower::on_call, nullptr, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(connection_, kObjectPath, node->interfaces[0],
                                                   &vtable, this, nullptr, &raw_error);
    error.reset(raw_error);
    g_dbus_node_info_unref(node);
    if (object_id_ == 0) return unavailable("cannot take KWin's reports: " + error_text(error));

    owner_watch_ = g_dbus_connection_signal_subscribe(
        connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kKwinName, G_DBUS_SIGNAL_FLAGS_NONE, &KwinFollower::on_owner,
        this, nullptr);
    VariantPtr owner(g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", kKwinName), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
    if (!owner) {
      unavailable("KWin is not on the session bus");
      return true;  // it may come: the owner watch follows it
    }
    const gchar* name = nullptr;
    g_variant_get(owner.get(), "(&s)", &name);
    load(name);
    return true;
  }

  void disconnect() {
    if (loaded_) {
      // A script left loaded would keep calling a name that is gone.
      call_kwin("/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                g_variant_new("(s)", plugin_name_.c_str()), 500);
    }
    remove_script_file();
    if (owner_watch_ != 0) g_dbus_connection_signal_unsubscribe(connection_, owner_watch_);
    if (object_id_ != 0) g_dbus_connection_unregister_object(connection_, object_id_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  VariantPtr call_kwin(const char* path, const char* interface, const char* method,
                       GVariant* parameters, int timeout_ms = kCallTimeoutMs,
                       std::string* failure = nullptr) {
    GError* raw_error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(connection_, kKwinName, path, interface, method,
                                                 parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                 timeout_ms, nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (!reply && failure) *failure = error_text(error);
    return reply;
  }

  // Loads and runs the script in the KWin that `owner` is.
  void load(const std::string& owner) {
    kwin_owner_ = owner;
    table_.clear();
    loaded_ = false;
    listed_ = false;
    const std::string service = g_dbus_connection_get_unique_name(connection_);
    if (!write_script_file(kwin_window_script(service, kObjectPath))) {
      unavailable("cannot write KWin's window script to " + script_path_);
      return;
    }
    // One left by an earlier process with this ID would refuse the name.
    call_kwin("/Scripting", "org.kde.kwin.Scripting", "unloadScript",
              g_variant_new("(s)", plugin_name_.c_str()));
    std::string failure;
    VariantPtr loaded = call_kwin(
        "/Scripting", "org.kde.kwin.Scripting", "loadScript",
        g_variant_new("(ss)", script_path_.c_str(), plugin_name_.c_str()), kCallTimeoutMs, &failure);
    gint32 id = -1;
    if (loaded && g_variant_is_of_type(loaded.get(), G_VARIANT_TYPE("(i)"))) {
      g_variant_get(loaded.get(), "(i)", &id);
    }
    if (id < 0) {
      remove_script_file();
      unavailable("KWin refused the window script" + (failure.empty() ? "" : ": " + failure));
      return;
    }
    loaded_ = true;
    // Plasma 6 puts a loaded script under /Scripting/ScriptN, Plasma 5 at /N.
    for (const std::string& path :
         {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
      if (call_kwin(path.c_str(), "org.kde.kwin.Script", "run", nullptr, kCallTimeoutMs, &failure)) {
        return;  // the list is published once the script has reported it
      }
    }
    unavailable("KWin did not run the window script: " + failure);
  }

  bool write_script_file(const std::string& script) {
    std::string directory = script_directory_;
    if (directory.empty()) {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      directory = runtime && *runtime ? runtime : g_get_tmp_dir();
    }
    script_path_ = directory + "/" + plugin_name_ + ".js";
    remove_script_file();
    const int fd =
        open(script_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < script.size()) {
      const ssize_t n = write(fd, script.data() + written, script.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    close(fd);
    return written == script.size();
  }

  void remove_script_file() {
    if (!script_path_.empty()) unlink(script_path_.c_str());
  }

  bool unavailable(std::string reason) {
    shared_->snapshots.publish_unavailable(std::move(reason));
    return false;
  }

  void handle_report(const char* sender, GVariant* parameters,
                     GDBusMethodInvocation* invocation) {
    // Only the script in KWin may tell this source about windows.
    if (sender == nullptr || kwin_owner_ != sender) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                 "only KWin reports windows");
      return;
    }
    const gchar* kind = nullptr;
    const gchar* json = nullptr;
    g_variant_get(parameters, "(&s&s)", &kind, &json);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::string_view(kind) == "listed") {
      // KWin has read the file by now.
      remove_script_file();
      listed_ = true;
      publish();
      return;
    }
    if (const auto report = parse_kwin_report(kind, json)) {
      table_.apply(*report);
      if (listed_) publish();
    }
  }

  void publish() {
    std::vector<SourceWindow> windows = table_.windows();
    std::map<std::uint64_t, std::string> ids;
    for (const SourceWindow& w : windows) {
      if (auto id = table_.kwin_id(w.key)) ids.emplace(w.key, std::move(*id));
    }
    {
      std::lock_guard lock(shared_->ids_mutex);
      shared_->ids = std::move(ids);
    }
    shared_->snapshots.publish(std::move(windows));
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    if (std::string_view(method) != kKwinReportMethod) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "no such method");
      return;
    }
    static_cast<KwinFollower*>(self)->handle_report(sender, parameters, invocation);
  }

  static void on_owner(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer self) {
    auto* follower = static_cast<KwinFollower*>(self);
    const gchar* name = nullptr;
    const gchar* old_owner = nullptr;
    const gchar* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (new_owner && *new_owner) {
      follower->load(new_owner);
    } else {
      follower->kwin_owner_.clear();
      follower->loaded_ = false;
      follower->listed_ = false;
      follower->table_.clear();
      follower->unavailable("KWin left the session bus");
    }
  }

  std::shared_ptr<KwinScriptWindows::Shared> shared_;
  const std::string bus_address_;
  const std::string script_directory_;
  const std::string plugin_name_;
  std::string script_path_;
  GDBusConnection* connection_ = nullptr;
  guint object_id_ = 0;
  guint owner_watch_ = 0;
  std::string kwin_owner_;
  bool loaded_ = false;
  bool listed_ = false;  // the windows present when the script ran have been reported
  KwinWindowTable table_;
};

}  // namespace

KwinScriptWindows::KwinScriptWindows(std::string bus_address, std::string script_directory,
                                     bool images)
    : shared_(std::make_shared<Shared>()) {
  // KWin offers its window streams to the programs granted them; the
  // others ask the user through the portal. KWin looks the grant up in
  // KService's database before it answers, which takes a while when it
  // first builds it.
  if (images) {
    if (kde_screencast_offered({}, std::chrono::seconds(2))) {
      streams_ = std::make_unique<KdeWindowStreams>();
    } else {
      portal_ = std::make_unique<PortalWindowImages>();
    }
  }
  const support::HostSignalsBlocked inherited_by_the_thread;
  std::thread([follower = std::make_unique<KwinFollower>(shared_, std::move(bus_address),
                                                         std::move(script_directory))] {
    follower->run();
  }).detach();
}

KwinScriptWindows::~KwinScriptWindows() { shared_->snapshots.stop(); }

std::optional<std::vector<SourceWindow>> KwinScriptWindows::list_windows() {
  return shared_->snapshots.read_windows();
}

std::string KwinScriptWindows::unavailable_reason() { return shared_->snapshots.unavailable_reason(); }

std::unique_ptr<WindowImage> KwinScriptWindows::capture(std::uint64_t key) {
  if (portal_) return portal_->capture(key);
  if (!streams_) return nullptr;
  std::string id;
  {
    std::lock_guard lock(shared_->ids_mutex);
    const auto found = shared_->ids.find(key);
    if (found == shared_->ids.end()) return nullptr;
    id = found->second;
  }
  return streams_->capture(id);
}

bool KwinScriptWindows::images_possible() {
  return streams_ != nullptr || (portal_ && portal_->asking_allowed());
}

void KwinScriptWindows::allow_asking_for_images() {
  if (portal_) portal_->allow_asking();
}

std::string KwinScriptWindows::images_unavailable_reason() {
  if (streams_) return {};
  if (portal_) return portal_->unavailable_reason();
  return std::string("KWin gives dirudo no window images yet: ") + kRunUnderXWaylandFix;
}

std::optional<FramePlacement> KwinScriptWindows::place_frame(std::int32_t, std::string_view) {
  if (!places_frames()) return std::nullopt;
  return FramePlacement{AxPoint{0, 0}, true};
}

}  // namespace dirudo::platform::linux_backend
