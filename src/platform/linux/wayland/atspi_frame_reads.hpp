// The reads of the accessibility bus's top-level windows, each one D-Bus
// call on libatspi's connection, made on the AT-SPI worker only (libatspi
// and its connection are the worker's). Raw calls rather than libatspi's
// own: libatspi asks for children one by one and may answer from a cache of
// its own that only its events keep current. Each call is bounded by the
// worker's call timeout, and an app that runs into it is refused for a
// while (the hang guard), so a hung app costs one timeout per cool-off.
#pragma once

#include "platform/linux/accessibility/atspi_hang_guard.hpp"
#include "platform/linux/accessibility/atspi_worker.hpp"
#include "platform/linux/wayland/atspi_frame_table.hpp"

struct DBusConnection;
struct DBusMessage;

namespace dirudo::platform::linux_backend {

class AtspiFrameBusReader final : public AtspiFrameReader {
 public:
  // `bus`: libatspi's connection to the accessibility bus.
  AtspiFrameBusReader(DBusConnection* bus, AtspiHangGuard& guard, AtspiWorker& worker)
      : bus_(bus), guard_(guard), worker_(worker) {}

  Clock::time_point now() override { return Clock::now(); }
  std::optional<std::vector<AtspiObjectRef>> apps() override;
  Field<std::int32_t> pid(const std::string& bus) override;
  bool ignored_process(std::int32_t pid) override;
  std::optional<std::vector<AtspiObjectRef>> children(const AtspiObjectRef& object) override;
  std::optional<AtspiFrameRole> role(const AtspiObjectRef& object) override;
  Field<std::string> name(const AtspiObjectRef& object) override;
  std::optional<AtspiFrameStates> states(const AtspiObjectRef& object) override;
  AtspiFrameSize size(const AtspiObjectRef& object) override;

  // Whether apps() asked the registry, and its failure in words ("no
  // accessibility bus: the registry of apps does not answer"); empty after
  // a success.
  bool registry_asked() const { return registry_asked_; }
  const std::string& registry_failure() const { return registry_failure_; }

 private:
  struct Reply;
  // Sends `request` (taken) to `destination`.
  Reply call(const std::string& destination, DBusMessage* request);

  DBusConnection* const bus_;
  AtspiHangGuard& guard_;
  AtspiWorker& worker_;
  bool registry_asked_ = false;
  std::string registry_failure_;
};

}  // namespace dirudo::platform::linux_backend
