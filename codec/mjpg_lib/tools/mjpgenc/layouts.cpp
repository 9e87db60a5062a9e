/*
 * Holds the fixed table of input layouts mjpgenc accepts and looks entries up by name. Each entry
 * ties a --layout name to a pixel format for reading the frame, a FOURCC code for the public entry
 * point and a layout code for the internal one. Entries with FOURCC 0 can only go through the
 * internal entry point. find_layout prefers an exact match and falls back to a case-insensitive
 * one only when it is unique, so the pairs that differ only in case stay selectable.
 */
#include "layouts.h"

#include <algorithm>
#include <cctype>

#include "pl_enc_mjpg.h"

namespace vex::tools::mjpgenc {

namespace {

using vex::mjpg::picture::PixelFormat;

// layout_names lists the names in this order. YuYv and UyVy share pixel formats with YUYV and UYVY
// but carry their own ALT layout codes.
constexpr LayoutInfo kLayouts[] = {
    {"YUY2", PixelFormat::YUYV, MJPG_FOURCC('Y', 'U', 'Y', '2'), MJPG_LAYOUT_YUY2,
     "4:2:2, bytes Y0 Cb Y1 Cr"},
    {"YUYV", PixelFormat::YUYV, MJPG_FOURCC('Y', 'U', 'Y', 'V'), MJPG_LAYOUT_YUY2,
     "same bytes as YUY2"},
    {"YuYv", PixelFormat::YUYV, MJPG_FOURCC('Y', 'u', 'Y', 'v'), MJPG_LAYOUT_YUY2_ALT,
     "same bytes as YUY2"},
    {"UYVY", PixelFormat::UYVY, MJPG_FOURCC('U', 'Y', 'V', 'Y'), MJPG_LAYOUT_UYVY,
     "4:2:2, bytes Cb Y0 Cr Y1"},
    {"UyVy", PixelFormat::UYVY, MJPG_FOURCC('U', 'y', 'V', 'y'), MJPG_LAYOUT_UYVY_ALT,
     "same bytes as UYVY"},
    {"VYUY", PixelFormat::VYUY, MJPG_FOURCC('V', 'Y', 'U', 'Y'), MJPG_LAYOUT_VYUY,
     "4:2:2, bytes Cr Y0 Cb Y1"},
    {"BGR3", PixelFormat::BGR24, MJPG_FOURCC('B', 'G', 'R', '3'), MJPG_LAYOUT_BGR24,
     "24-bit, bytes B G R"},
    {"BGR4", PixelFormat::BGRX32, MJPG_FOURCC('B', 'G', 'R', '4'), MJPG_LAYOUT_BGRX32,
     "32-bit, bytes B G R X (X ignored)"},
    {"BGRA", PixelFormat::BGRA32, MJPG_FOURCC('B', 'G', 'R', 'A'), MJPG_LAYOUT_BGRA32,
     "32-bit, bytes B G R A (alpha with --alpha)"},
    {"R555", PixelFormat::RGB555, MJPG_FOURCC('R', '5', '5', '5'), MJPG_LAYOUT_RGB555,
     "16-bit words, R bits 14-10, G 9-5, B 4-0"},
    {"R565", PixelFormat::RGB565, MJPG_FOURCC('R', '5', '6', '5'), MJPG_LAYOUT_RGB565,
     "16-bit words, R bits 15-11, G 10-5, B 4-0"},
    {"BGR3-full", PixelFormat::BGR24, 0, MJPG_LAYOUT_BGR24_FULL,
     "as BGR3, full range (internal entry)"},
    {"BGR4-full", PixelFormat::BGRX32, 0, MJPG_LAYOUT_BGRX32_FULL,
     "as BGR4, full range (internal entry)"},
    {"BGRA-full", PixelFormat::BGRA32, 0, MJPG_LAYOUT_BGRA32_FULL,
     "as BGRA, full range (internal entry)"},
};

// The four-iterator std::equal returns false when the lengths differ. Each char goes through
// unsigned char because tolower on a negative char is undefined.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::span<const LayoutInfo> all_layouts() {
    return kLayouts;
}

// Example: "YUYV" matches exactly in the first loop. "yuyv" has no exact match, and it matches
// both YUYV and YuYv without regard to case, so the result is null. "bgra" matches only BGRA,
// since BGRA-full is longer, so BGRA is returned.
const LayoutInfo *find_layout(std::string_view name) {
    for (const LayoutInfo &l : kLayouts) {
        if (l.name == name) return &l;
    }
    const LayoutInfo *found = nullptr;
    for (const LayoutInfo &l : kLayouts) {
        if (!same_ignoring_case(l.name, name)) continue;
        // A second case-insensitive hit makes the name ambiguous, so null is returned rather than
        // either entry.
        if (found) return nullptr;
        found = &l;
    }
    return found;
}

std::string layout_names() {
    std::string out;
    for (const LayoutInfo &l : kLayouts) {
        if (!out.empty()) out += ", ";
        out += l.name;
    }
    return out;
}

}  // namespace vex::tools::mjpgenc
