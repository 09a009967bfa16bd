#include "platform/linux/wayland/atspi_frame_reads.hpp"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "platform/linux/process/process_identity.hpp"

namespace dirudo::platform::linux_backend {

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRegistry = ATSPI_DBUS_NAME_REGISTRY;
const std::string kBusDaemon = DBUS_SERVICE_DBUS;

// GNOME's helper that draws the frames of XWayland windows lists a frame
// titled as each of them: those windows are other apps', not its own.
constexpr std::string_view kFramesHelper = "mutter-x11-frames";

struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

DBusMessage* accessible_call(const AtspiObjectRef& object, const char* interface,
                             const char* method) {
  return dbus_message_new_method_call(object.bus.c_str(), object.path.c_str(), interface, method);
}

bool has_signature(DBusMessage* reply, std::string_view signature) {
  const char* own = dbus_message_get_signature(reply);
  return own != nullptr && std::string_view(own) == signature;
}

bool has_state(const std::uint32_t (&words)[2], AtspiStateType state) {
  const auto bit = static_cast<unsigned>(state);
  return bit < 64 && ((words[bit / 32] >> (bit % 32)) & 1u) != 0;
}

}  // namespace

struct AtspiFrameBusReader::Reply {
  Message message;
  // The object answered that it has no such method, interface or object.
  bool not_there = false;
};

AtspiFrameBusReader::Reply AtspiFrameBusReader::call(const std::string& destination,
                                                     DBusMessage* request) {
  Message owned(request);
  Reply out;
  if (owned == nullptr || bus_ == nullptr) return out;
  const Clock::time_point start = Clock::now();
  if (!guard_.allows(destination, start)) {
    worker_.count_refused();
    return out;
  }
  worker_.count_made();
  DBusError error;
  dbus_error_init(&error);
  out.message.reset(dbus_connection_send_with_reply_and_block(
      bus_, owned.get(), static_cast<int>(AtspiWorker::kCallTimeout.count()), &error));
  const Clock::time_point end = Clock::now();
  if (out.message != nullptr) {
    guard_.answered(destination);
  } else if (dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_METHOD) ||
             dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_INTERFACE) ||
             dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_OBJECT) ||
             dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_PROPERTY)) {
    guard_.answered(destination);
    out.not_there = true;
  } else if (end - start >= AtspiWorker::kCallTimeout * 9 / 10) {
    guard_.timed_out(destination, end);
    worker_.count_timed_out();
  }
  dbus_error_free(&error);
  return out;
}

std::optional<std::vector<AtspiObjectRef>> AtspiFrameBusReader::apps() {
  const Reply reply =
      call(kRegistry, accessible_call({kRegistry, ATSPI_DBUS_PATH_ROOT},
                                      ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildren"));
  registry_asked_ = true;
  std::optional<std::vector<AtspiObjectRef>> apps;
  if (reply.message != nullptr) apps = parse_object_references(reply.message.get());
  registry_failure_ =
      apps ? std::string()
           : "no accessibility bus: the registry of apps does not answer" +
                 std::string(guard_.allows(kRegistry, Clock::now()) ? "" : " (it counts as hung)");
  return apps;
}

Field<std::int32_t> AtspiFrameBusReader::pid(const std::string& bus) {
  DBusMessage* request = dbus_message_new_method_call(
      DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID");
  const char* name = bus.c_str();
  if (request != nullptr)
    dbus_message_append_args(request, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  const Reply reply = call(kBusDaemon, request);
  dbus_uint32_t value = 0;
  if (reply.message == nullptr ||
      !dbus_message_get_args(reply.message.get(), nullptr, DBUS_TYPE_UINT32, &value,
                             DBUS_TYPE_INVALID) ||
      value == 0 || value > 0x7fffffffu) {
    return Field<std::int32_t>::unreadable();
  }
  return Field<std::int32_t>::ok(static_cast<std::int32_t>(value));
}

bool AtspiFrameBusReader::ignored_process(std::int32_t pid) {
  if (pid == static_cast<std::int32_t>(getpid())) return true;
  const Field<std::string> executable = read_executable_name(ProcRoot{}, pid);
  return executable.is_ok() && executable.value == kFramesHelper;
}

std::optional<std::vector<AtspiObjectRef>> AtspiFrameBusReader::children(
    const AtspiObjectRef& object) {
  const Reply reply =
      call(object.bus, accessible_call(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildren"));
  if (reply.message == nullptr) return std::nullopt;
  return parse_object_references(reply.message.get());
}

std::optional<AtspiFrameRole> AtspiFrameBusReader::role(const AtspiObjectRef& object) {
  const Reply reply =
      call(object.bus, accessible_call(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRole"));
  dbus_uint32_t role = 0;
  if (reply.message == nullptr ||
      !dbus_message_get_args(reply.message.get(), nullptr, DBUS_TYPE_UINT32, &role,
                             DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  switch (static_cast<AtspiRole>(role)) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
      return AtspiFrameRole::Window;
    default:
      return AtspiFrameRole::NotAWindow;
  }
}

Field<std::string> AtspiFrameBusReader::name(const AtspiObjectRef& object) {
  DBusMessage* request = accessible_call(object, DBUS_INTERFACE_PROPERTIES, "Get");
  const char* interface = ATSPI_DBUS_INTERFACE_ACCESSIBLE;
  const char* property = "Name";
  if (request != nullptr) {
    dbus_message_append_args(request, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
  }
  const Reply reply = call(object.bus, request);
  DBusMessageIter top, variant;
  if (reply.message == nullptr || !has_signature(reply.message.get(), "v") ||
      !dbus_message_iter_init(reply.message.get(), &top)) {
    return Field<std::string>::unreadable();
  }
  dbus_message_iter_recurse(&top, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) {
    return Field<std::string>::unreadable();
  }
  const char* text = nullptr;
  dbus_message_iter_get_basic(&variant, &text);
  if (text == nullptr || *text == '\0') return Field<std::string>::missing();
  return Field<std::string>::ok(text);
}

std::optional<AtspiFrameStates> AtspiFrameBusReader::states(const AtspiObjectRef& object) {
  const Reply reply =
      call(object.bus, accessible_call(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState"));
  DBusMessageIter top, array;
  if (reply.message == nullptr || !has_signature(reply.message.get(), "au") ||
      !dbus_message_iter_init(reply.message.get(), &top)) {
    return std::nullopt;
  }
  std::uint32_t words[2] = {0, 0};
  dbus_message_iter_recurse(&top, &array);
  for (std::uint32_t& word : words) {
    if (dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_UINT32) break;
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&array, &value);
    word = value;
    dbus_message_iter_next(&array);
  }
  return AtspiFrameStates{.showing = has_state(words, ATSPI_STATE_SHOWING),
                          .visible = has_state(words, ATSPI_STATE_VISIBLE),
                          .iconified = has_state(words, ATSPI_STATE_ICONIFIED)};
}

AtspiFrameSize AtspiFrameBusReader::size(const AtspiObjectRef& object) {
  // Window coordinates: the size is the same in every kind, and GTK 4
  // warns on every read of screen coordinates on Wayland.
  DBusMessage* request = accessible_call(object, ATSPI_DBUS_INTERFACE_COMPONENT, "GetExtents");
  const dbus_uint32_t kind = ATSPI_COORD_TYPE_WINDOW;
  if (request != nullptr)
    dbus_message_append_args(request, DBUS_TYPE_UINT32, &kind, DBUS_TYPE_INVALID);
  const Reply reply = call(object.bus, request);
  if (reply.not_there) return {Field<double>::missing(), Field<double>::missing()};
  const AtspiFrameSize unreadable{Field<double>::unreadable(), Field<double>::unreadable()};
  DBusMessageIter top, rect;
  if (reply.message == nullptr || !has_signature(reply.message.get(), "(iiii)") ||
      !dbus_message_iter_init(reply.message.get(), &top)) {
    return unreadable;
  }
  dbus_int32_t values[4] = {0, 0, 0, 0};
  dbus_message_iter_recurse(&top, &rect);
  for (dbus_int32_t& value : values) {
    dbus_message_iter_get_basic(&rect, &value);
    dbus_message_iter_next(&rect);
  }
  // A toolkit says -1 for a size it does not know.
  const auto side = [](dbus_int32_t v) {
    return v < 0 ? Field<double>::unreadable() : Field<double>::ok(static_cast<double>(v));
  };
  return {side(values[2]), side(values[3])};
}

}  // namespace dirudo::platform::linux_backend
