#include "check/report.hpp"

#include <algorithm>

namespace dirudo::listen::check {

namespace {

const char* label(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok: return "ok      ";
    case Verdict::Note: return "note    ";
    case Verdict::Missing: return "MISSING ";
  }
  return "";
}

}  // namespace

std::string format_fact(const Fact& fact) {
  std::string line = label(fact.verdict) + fact.topic + ": " + fact.text + "\n";
  if (!fact.fix.empty()) line += "         fix: " + fact.fix + "\n";
  return line;
}

int check_exit_status(const std::vector<Fact>& facts) {
  const bool missing = std::any_of(facts.begin(), facts.end(),
                                   [](const Fact& f) { return f.verdict == Verdict::Missing; });
  return missing ? 1 : 0;
}

void print_report(const std::vector<Fact>& facts, std::ostream& out) {
  for (const Fact& fact : facts) out << format_fact(fact);
  const auto missing = std::count_if(facts.begin(), facts.end(),
                                     [](const Fact& f) { return f.verdict == Verdict::Missing; });
  if (missing == 0) {
    out << "a meeting on this desktop would be fully handled\n";
  } else {
    out << "a meeting on this desktop would not be fully handled: " << missing
        << (missing == 1 ? " thing is" : " things are") << " missing\n";
  }
}

}  // namespace dirudo::listen::check
