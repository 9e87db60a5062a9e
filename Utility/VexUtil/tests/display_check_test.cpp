/*
 * Runs WhyNoDisplay over a table of environments and compares only whether a reason is returned.
 * On a mismatch it prints the three variables and the reason.
 */
#include "display_check.h"

#include <gtest/gtest.h>

namespace {

// One environment and whether a window can be shown in it; null stands for an unset variable.
struct DisplayCase {
    const char *qpa;
    const char *display;
    const char *wayland;
    bool canShow;
};

TEST(DisplayCheck, RefusesOnlyWhenNoDisplayServerCanBeReached) {
    // The cases show that empty strings count as unset. They also show that a chosen xcb or
    // wayland plugin ignores the other server's variable, while a suffix after ':' or a wayland
    // variant is still recognised.
    const DisplayCase cases[] = {
        {nullptr, nullptr, nullptr, false},    {nullptr, "", "", false},
        {nullptr, ":0", nullptr, true},        {nullptr, nullptr, "wayland-0", true},
        {"offscreen", nullptr, nullptr, true}, {"minimal", nullptr, nullptr, true},
        {"xcb", nullptr, "wayland-0", false},  {"xcb:nograb", ":1", nullptr, true},
        {"wayland", ":0", nullptr, false},     {"wayland-egl", nullptr, "wayland-1", true},
    };
    for (const DisplayCase &c : cases) {
        const std::string why = vexutil::WhyNoDisplay({c.qpa, c.display, c.wayland});
        EXPECT_EQ(why.empty(), c.canShow)
            << "QT_QPA_PLATFORM=" << (c.qpa ? c.qpa : "(unset)")
            << " DISPLAY=" << (c.display ? c.display : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)") << ": " << why;
    }
}

}  // namespace
