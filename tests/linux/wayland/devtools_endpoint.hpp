// Chromium's DevTools HTTP endpoint on 127.0.0.1 (--remote-debugging-port=0:
// Chromium picks the port and writes it into DevToolsActivePort in its
// profile): the page targets, and closing one, which closes its window as
// the window's close button does, on any compositor.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dirudo::testing {

struct DevToolsTarget {
  std::string id;
  // "page" for a tab's or an app window's page.
  std::string type;
  std::string url;
  std::string title;
};

class DevToolsEndpoint {
 public:
  // Waits until the browser using `profile` has written its port; nothing
  // when it has not within `limit`.
  static std::optional<DevToolsEndpoint> wait_for(const std::string& profile,
                                                  std::chrono::milliseconds limit);
  explicit DevToolsEndpoint(int port) : port_(port) {}

  int port() const { return port_; }
  // GET /json/list. Throws std::runtime_error when the endpoint does not
  // answer.
  std::vector<DevToolsTarget> targets() const;
  // GET /json/close/ID. Throws std::runtime_error when Chromium refuses.
  void close(const std::string& id) const;

 private:
  // The body of the answer to GET `path`; throws when there is none with
  // status 200 within a few seconds.
  std::string get(const std::string& path) const;

  int port_ = 0;
};

}  // namespace dirudo::testing
