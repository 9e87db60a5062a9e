// Whether the program can open windows: a display server to talk to, or a Qt platform that
// needs none (offscreen, minimal) chosen through QT_QPA_PLATFORM.
#pragma once

#include <string>

namespace vexutil {

struct DisplayEnvironment {
    const char *qpaPlatform = nullptr;     // QT_QPA_PLATFORM
    const char *x11Display = nullptr;      // DISPLAY
    const char *waylandDisplay = nullptr;  // WAYLAND_DISPLAY
};

DisplayEnvironment CurrentDisplayEnvironment();

// Empty when windows can be shown; else the reason, for the user.
std::string WhyNoDisplay(const DisplayEnvironment &environment);

}  // namespace vexutil
