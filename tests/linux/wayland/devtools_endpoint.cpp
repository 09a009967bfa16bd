/*
 * Speaks just enough HTTP over a loopback socket to list and close browser pages. wait_for polls
 * the profile's port file and builds the endpoint from it; targets and close then go through get,
 * which opens a new connection for each request by way of exchange. The socket is non-blocking and
 * every wait is a poll against one deadline, so a browser that hangs ends in an exception and not
 * in a stuck test.
 */
#include "devtools_endpoint.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "fixture_files.hpp"

namespace dirudo::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait forever"; 0 makes it check once
// and return.
int left_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Owns the descriptor, so each throw in exchange still closes it. Copying is deleted because two
// owners would close the same number twice.
class Socket {
 public:
  Socket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// poll also returns for errors and hang-ups, so true means that the next call will not block, not
// that it will succeed.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, left_ms(deadline)) > 0;
}

// A bounded HTTP/1.1 exchange with 127.0.0.1:`port`; the whole answer.
std::string exchange(int port, const std::string& request, Clock::time_point deadline) {
  Socket socket;
  if (socket.fd() < 0) throw std::runtime_error("no socket for the DevTools endpoint");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A non-blocking connect usually reports EINPROGRESS, and the socket turns writable once the
    // attempt has ended either way. SO_ERROR below then tells success from refusal.
    if (errno != EINPROGRESS || !wait_ready(socket.fd(), POLLOUT, deadline)) {
      throw std::runtime_error("cannot connect to the DevTools endpoint");
    }
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) throw std::runtime_error("cannot connect to the DevTools endpoint");
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    if (!wait_ready(socket.fd(), POLLOUT, deadline)) {
      throw std::runtime_error("the DevTools endpoint takes no request");
    }
    // May take just a part of the request, hence the running offset. MSG_NOSIGNAL turns a closed
    // peer into an error where SIGPIPE would end the test program.
    const ssize_t n = send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0 && errno != EAGAIN) throw std::runtime_error("the DevTools endpoint closed");
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  // Until the whole body (Content-Length) is there, or the server closes.
  std::string answer;
  while (true) {
    const auto head_end = answer.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::string head = answer.substr(0, head_end);
      // Header names are case-insensitive. Lowering byte by byte keeps the length, so a position
      // found in head is valid in answer too.
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto length_at = head.find("content-length:");
      if (length_at != std::string::npos) {
        // 15 is the length of "content-length:", and std::stoul skips the space after it. With the
        // blank line found at 60 and a length of 20, the answer is complete at 60 + 4 + 20 = 84
        // bytes.
        const std::size_t length = std::stoul(answer.substr(length_at + 15));
        if (answer.size() >= head_end + 4 + length) return answer.substr(0, head_end + 4 + length);
      }
    }
    if (!wait_ready(socket.fd(), POLLIN, deadline)) {
      throw std::runtime_error("the DevTools endpoint did not answer in time");
    }
    char chunk[4096];
    const ssize_t n = recv(socket.fd(), chunk, sizeof chunk, 0);
    // An orderly close ends the answer, which is how a body without Content-Length is delimited.
    if (n == 0) return answer;
    if (n < 0 && errno != EAGAIN) throw std::runtime_error("the DevTools endpoint failed");
    if (n > 0) answer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<DevToolsEndpoint> DevToolsEndpoint::wait_for(const std::string& profile,
                                                           std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    // "PORT\n/devtools/browser/ID\n", written once the endpoint listens.
    const std::string text = read_file(profile + "/DevToolsActivePort");
    // The newline shows that the number is complete: a partly written 9222 could otherwise be read
    // as port 92.
    if (text.find('\n') != std::string::npos) {
      try {
        return DevToolsEndpoint(std::stoi(text));
      } catch (const std::exception&) {
        // Half written; read again.
      }
    }
    // Tested after the read, so the file is looked at once even with a limit of zero.
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string DevToolsEndpoint::get(const std::string& path) const {
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  // The ten seconds cover connecting, sending and receiving together.
  const std::string answer = exchange(
      port_, "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n",
      Clock::now() + std::chrono::seconds(10));
  const auto head_end = answer.find("\r\n\r\n");
  // The status line must say 200 and the headers must have ended; otherwise the first line of the
  // answer goes into the message.
  if (!answer.starts_with("HTTP/1.1 200") || head_end == std::string::npos) {
    throw std::runtime_error("the DevTools endpoint refused " + path + ": " +
                             answer.substr(0, answer.find('\r')));
  }
  return answer.substr(head_end + 4);
}

std::vector<DevToolsTarget> DevToolsEndpoint::targets() const {
  // With exceptions switched off, malformed JSON gives a discarded value, which is no array and so
  // ends in the same error as a wrong type.
  const nlohmann::json list = nlohmann::json::parse(get("/json/list"), nullptr, false);
  if (!list.is_array()) throw std::runtime_error("the DevTools target list is not a list");
  std::vector<DevToolsTarget> targets;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    // A key that is absent becomes an empty string, so a sparse entry still yields a target.
    targets.push_back({item.value("id", ""), item.value("type", ""), item.value("url", ""),
                       item.value("title", "")});
  }
  return targets;
}

// The body is dropped; a refusal shows as the exception get throws for any status but 200.
void DevToolsEndpoint::close(const std::string& id) const { get("/json/close/" + id); }

}  // namespace dirudo::testing
