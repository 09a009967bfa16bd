/*
 * Starts the local server of the meeting page and builds the page's address and the command that
 * opens it. The server's first output line is its address, to which the constructor adds the
 * options as a query. Participant names are joined with commas and then escaped as one value.
 */
#include "meeting_page.hpp"

#include <stdexcept>

#include "fixture_files.hpp"

namespace dirudo::testing {

namespace {

const std::string kPageDirectory = DIRUDO_MEETING_PAGE_DIR;

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    // query_escape leaves commas alone, so "A,B" would reach the page looking like two
    // participants.
    if (name.find(',') != std::string::npos) {
      throw std::invalid_argument("a participant name with a comma: " + name);
    }
    out += (out.empty() ? "" : ",") + name;
  }
  return out;
}

// Names go into the query as they are, apart from the characters a query
// gives a meaning to.
std::string query_escape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Taking bytes as unsigned keeps the table index within 0 to 15 for non-ASCII text too: the
  // UTF-8 bytes C3 A9 become "%C3%A9".
  for (const unsigned char c : text) {
    if (c == '%' || c == '&' || c == '#' || c == '+' || c == '=' || c <= ' ' || c >= 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

MeetingPageServer::MeetingPageServer(const MeetingPageOptions& options,
                                     const std::string& log_path) {
  require_program("python3", "python3");
  server_ = ChildProcess::start({kPageDirectory + "/serve_page"}, {}, log_path);
  const std::optional<std::string> address = server_.read_line(std::chrono::seconds(20));
  if (!address || address->empty()) {
    throw std::runtime_error("the meeting page's server did not start: " + read_file(log_path));
  }
  // The default options give "?names=Alice,Bob,Carol&switch=4&end=0&tone=440"; both times are in
  // seconds.
  url_ = *address + "?names=" + query_escape(join(options.participants)) +
         "&switch=" + std::to_string(options.speaker_turn.count()) +
         "&end=" + std::to_string(options.leave_after.count()) +
         "&tone=" + std::to_string(options.tone_hz);
}

std::string MeetingPageServer::title() {
  const std::string html = read_file(kPageDirectory + "/index.html");
  const auto open = html.find("<title>");
  const auto close = html.find("</title>");
  if (open == std::string::npos || close == std::string::npos || close < open) {
    throw std::runtime_error("no <title> in " + kPageDirectory + "/index.html");
  }
  // 7 is the length of "<title>". With the tags found at 10 and 21, the title is the 4 characters
  // from 17.
  return html.substr(open + 7, close - open - 7);
}

std::vector<std::string> open_in_chromium_command(const std::string& profile,
                                                  const std::string& url,
                                                  const MeetingPageOptions& options) {
  std::vector<std::string> argv{kPageDirectory + "/open_in_chromium", profile, url};
  // The browser command comes last, after the launcher's two fixed arguments; an empty one adds
  // nothing.
  argv.insert(argv.end(), options.browser_command.begin(), options.browser_command.end());
  return argv;
}

}  // namespace dirudo::testing
