/*
 * Maps a role through a switch, where roles in one case group share a name, and asks libatspi to
 * name those the switch does not list.
 */
#include "platform/linux/accessibility/atspi_roles.hpp"

namespace dirudo::platform::linux_backend {

std::string ax_role_name(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return "AXMenuItem";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
      return "AXStaticText";
    case ATSPI_ROLE_APPLICATION:
      return "AXApplication";
    // A dialog comes out the same as a frame, so a caller comparing names cannot tell them apart.
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
      return "AXWindow";
    case ATSPI_ROLE_MENU:
      return "AXMenu";
    case ATSPI_ROLE_MENU_BAR:
      return "AXMenuBar";
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
      return "AXButton";
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
      return "AXGroup";
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
      return "AXList";
    case ATSPI_ROLE_IMAGE:
      return "AXImage";
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
      return "AXTextField";
    case ATSPI_ROLE_DOCUMENT_WEB:
      return "AXWebArea";
    case ATSPI_ROLE_SLIDER:
      return "AXSlider";
    default:
      break;
  }
  // The returned string is the caller's to free: it is copied into out first, and g_free accepts
  // null.
  gchar* name = atspi_role_get_name(role);
  std::string out = name != nullptr ? name : "unknown";
  g_free(name);
  return out;
}

}  // namespace dirudo::platform::linux_backend
