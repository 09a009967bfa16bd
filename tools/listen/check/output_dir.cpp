#include "check/output_dir.hpp"

#include <unistd.h>

#include <system_error>

namespace dirudo::listen::check {

namespace fs = std::filesystem;

namespace {

bool writable_directory(const fs::path& dir) {
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

Fact output_dir_fact(const fs::path& dir) {
  Fact fact{"output directory", Verdict::Ok, {}, {}};
  std::error_code ec;
  fs::path shown = fs::absolute(dir, ec).lexically_normal();
  if (ec) shown = dir;
  if (!shown.has_filename() && shown.has_relative_path()) shown = shown.parent_path();
  const fs::file_status status = fs::status(shown, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      fact.verdict = Verdict::Missing;
      fact.text = quoted(shown) + " is not a directory";
      fact.fix = "give --output-dir a directory";
    } else if (!writable_directory(shown)) {
      fact.verdict = Verdict::Missing;
      fact.text = quoted(shown) + " cannot be written by this user";
      fact.fix = "give --output-dir a directory you can write, or make this one writable";
    } else {
      fact.text = quoted(shown) + " is writable";
    }
    return fact;
  }
  // Walk up to the nearest ancestor that exists: that is where the missing
  // directories would be made.
  fs::path ancestor = shown.parent_path();
  while (!ancestor.empty()) {
    const fs::file_status s = fs::status(ancestor, ec);
    if (fs::exists(s)) break;
    if (ancestor == ancestor.parent_path()) break;
    ancestor = ancestor.parent_path();
  }
  if (fs::is_directory(fs::status(ancestor, ec)) && writable_directory(ancestor)) {
    fact.text = quoted(shown) + " does not exist yet; it would be made in " + quoted(ancestor);
  } else {
    fact.verdict = Verdict::Missing;
    fact.text = quoted(shown) + " does not exist and cannot be made: " + quoted(ancestor) +
                (fs::is_directory(fs::status(ancestor, ec)) ? " cannot be written by this user"
                                                            : " is not a directory");
    fact.fix = "give --output-dir a directory you can write";
  }
  return fact;
}

}  // namespace dirudo::listen::check
