#include "platform/linux/wayland/kwin_window_script.hpp"

namespace dirudo::platform::linux_backend {

namespace {

// @SERVICE@ and @PATH@ are replaced; @INTERFACE@ and @METHOD@ too. The
// client geometry (without KWin's decoration) is what the X11 side lists;
// Plasma 5 names the signals of the workspace client*, Plasma 6 window*.
constexpr std::string_view kScript = R"js(
function geometry(w) {
    var g = w.clientGeometry ? w.clientGeometry : w.frameGeometry;
    return g ? {x: g.x, y: g.y, width: g.width, height: g.height} : null;
}
function describe(w) {
    return JSON.stringify({
        id: String(w.internalId), title: String(w.caption), pid: w.pid,
        resourceClass: String(w.resourceClass), desktopFile: String(w.desktopFileName || ""),
        geometry: geometry(w), minimized: !!w.minimized,
        normal: !!(w.normalWindow || w.dialog), x11: w.x11Client === undefined ? null : !!w.x11Client
    });
}
function report(kind, w) {
    callDBus("@SERVICE@", "@PATH@", "@INTERFACE@", "@METHOD@", kind, describe(w));
}
function follow(w) {
    var changed = function () { report("changed", w); };
    var signals = ["captionChanged", "minimizedChanged", "frameGeometryChanged", "clientGeometryChanged"];
    for (var i = 0; i < signals.length; i++) {
        if (w[signals[i]] && w[signals[i]].connect) w[signals[i]].connect(changed);
    }
}
var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; i++) { follow(windows[i]); report("present", windows[i]); }
callDBus("@SERVICE@", "@PATH@", "@INTERFACE@", "@METHOD@", "listed", "{}");
var added = workspace.windowAdded ? workspace.windowAdded : workspace.clientAdded;
var removed = workspace.windowRemoved ? workspace.windowRemoved : workspace.clientRemoved;
added.connect(function (w) { follow(w); report("added", w); });
removed.connect(function (w) { report("removed", w); });
)js";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string kwin_window_script(std::string_view service, std::string_view path) {
  std::string script(kScript);
  replace_all(script, "@SERVICE@", service);
  replace_all(script, "@PATH@", path);
  replace_all(script, "@INTERFACE@", kKwinReportInterface);
  replace_all(script, "@METHOD@", kKwinReportMethod);
  return script;
}

}  // namespace dirudo::platform::linux_backend
