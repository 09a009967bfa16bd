// The set of names a speaker monitor last reported: sorted by their bytes
// (unsigned, so a prefix sorts first), without repeats.
#pragma once

#include <string>
#include <vector>

namespace dirudo::speakers {

class SpeakerSet {
 public:
  // Takes one pass's names (any order, repeats allowed). Returns true when
  // the set differs from the current one, which it then replaces.
  bool update(std::vector<std::string> names);

  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

}  // namespace dirudo::speakers
