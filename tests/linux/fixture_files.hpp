// Small file and process helpers that the test desktop's pieces (the sound
// server, the X desktop) share.
#pragma once

#include <string>

namespace dirudo::testing {

// A new private directory under the temporary directory, named
// "dirudo-<what>-XXXXXX".
std::string make_directory(const std::string& what);
void write_file(const std::string& path, const std::string& text);
// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
bool on_path(const std::string& program);
// Throws a runtime_error naming the Debian package when `program` is not on
// PATH.
void require_program(const std::string& program, const std::string& package);
// Makes this process the reaper of what its children leave behind, so that
// detached servers and buses can still be ended by their IDs.
void adopt_orphans();
// Ends and reaps every child of this process that no live ChildProcess owns:
// what the fixtures' programs started and left behind.
void end_adopted_processes();
// The same, but the desktop's accessibility bus (its launcher and registry)
// stays: whichever app asked for it first had it started, and the apps that
// come later share it.
void end_adopted_processes_but_accessibility_bus();
// Removes `directory`, retrying while a server's last files settle; says so
// on standard error when it stays.
void remove_directory(const std::string& directory);

// A make_directory that is removed again at the end of its scope.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& what) : path_(make_directory(what)) {}
  ~TempDirectory() { remove_directory(path_); }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace dirudo::testing
