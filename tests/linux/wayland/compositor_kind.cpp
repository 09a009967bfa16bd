/*
 * Maps each enumerator to a string literal; a value outside the enumeration falls past the switch
 * and yields "?".
 */
#include "compositor_kind.hpp"

namespace dirudo::testing {

const char* compositor_name(CompositorKind kind) {
  switch (kind) {
    case CompositorKind::Sway:
      return "Sway";
    case CompositorKind::GnomeShell:
      return "GnomeShell";
    case CompositorKind::Kwin:
      return "Kwin";
    case CompositorKind::MutterXwayland:
      return "MutterXwayland";
  }
  return "?";
}

}  // namespace dirudo::testing
