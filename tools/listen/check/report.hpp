// dirudo-listen --check: what works on this desktop, one fact a line, with
// the fix beside whatever is missing, and the exit status that sums it up.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dirudo::listen::check {

enum class Verdict {
  Ok,       // works
  Note,     // worth knowing, but a meeting is still fully handled
  Missing,  // a meeting would not be fully handled until `fix` is done
};

struct Fact {
  std::string topic;  // "sound server", "display", "Google Chrome (pid 42)", ...
  Verdict verdict = Verdict::Ok;
  std::string text;   // what was found
  std::string fix;    // what to do about it; empty when there is nothing to do
};

// "  ok       sound server: ..." and, for a fix, an indented "fix: ..." line
// under it; ends in a newline.
std::string format_fact(const Fact& fact);

// 0 when a meeting would be fully handled (nothing missing), 1 otherwise.
int check_exit_status(const std::vector<Fact>& facts);

// Every fact, then one closing line that says whether a meeting would be
// fully handled here.
void print_report(const std::vector<Fact>& facts, std::ostream& out);

}  // namespace dirudo::listen::check
