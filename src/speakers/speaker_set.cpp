#include "speakers/speaker_set.hpp"

#include <algorithm>

namespace dirudo::speakers {

bool SpeakerSet::update(std::vector<std::string> names) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned: "Ann" < "Anna" < "Bob" < "Émile".
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names == names_) return false;
  names_ = std::move(names);
  return true;
}

}  // namespace dirudo::speakers
