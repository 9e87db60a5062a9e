/*
 * Decides from three environment variables whether Qt can show a window. CurrentDisplayEnvironment
 * reads them, and WhyNoDisplay returns either an empty string or a reason meant for the user. A
 * plugin named in QT_QPA_PLATFORM decides first. Without one, DISPLAY or WAYLAND_DISPLAY alone is
 * enough.
 */
#include "display_check.h"

#include <cstdlib>
#include <string_view>

namespace vexutil {

namespace {

// An unset (null) variable and one set to the empty string both count as not set.
bool Set(const char *value) {
    return value && *value;
}

// The part before the first ':' (QT_QPA_PLATFORM may carry options: "xcb:foo=1").
std::string_view PluginName(const char *platform) {
    // With no ':' find returns npos and substr keeps the whole text, so "xcb" stays "xcb" and
    // "xcb:nograb" gives "xcb".
    const std::string_view text(platform);
    return text.substr(0, text.find(':'));
}

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment() {
    return {std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")};
}

std::string WhyNoDisplay(const DisplayEnvironment &environment) {
    if (Set(environment.qpaPlatform)) {
        const std::string_view plugin = PluginName(environment.qpaPlatform);
        // These plugins need no display server, so they never refuse, whatever the other two
        // variables hold.
        if (plugin == "offscreen" || plugin == "minimal" || plugin == "vnc" || plugin == "eglfs" ||
            plugin == "linuxfb")
            return {};
        if (plugin == "xcb")
            return Set(environment.x11Display)
                       ? std::string{}
                       : "QT_QPA_PLATFORM is xcb but DISPLAY is not set: no X server to show the "
                         "window on";
        // starts_with also accepts variants such as "wayland-egl", which are checked against
        // WAYLAND_DISPLAY like plain "wayland".
        if (plugin.starts_with("wayland"))
            return Set(environment.waylandDisplay)
                       ? std::string{}
                       : "QT_QPA_PLATFORM is wayland but WAYLAND_DISPLAY is not set: no Wayland "
                         "compositor to show the window on";
        return {};  // another plugin: Qt decides
    }
    // With no platform chosen either server will do; DISPLAY ":0" alone or WAYLAND_DISPLAY
    // "wayland-0" alone returns empty.
    if (Set(environment.x11Display) || Set(environment.waylandDisplay)) return {};
    return "no display server: neither DISPLAY nor WAYLAND_DISPLAY is set (start it from a "
           "desktop session, or set QT_QPA_PLATFORM=offscreen to run without a screen)";
}

}  // namespace vexutil
