// Input layouts: four-character codes, layout codes and what the picture path
// needs to know about each.
#pragma once

#include <cstdint>

namespace vex::mjpg {

// How a layout's pixels become Y/Cb/Cr samples.
enum class Converter : uint8_t {
    kYuyv,        // Y0 Cb Y1 Cr
    kUyvy,        // Cb Y0 Cr Y1
    kVyuy,        // Cr Y0 Cb Y1
    kBgr24,       // B G R, studio range
    kBgrx32,      // B G R X, studio range
    kRgb555,      // 16-bit 5-5-5, studio range
    kRgb565,      // 16-bit 5-6-5, studio range
    kBgr24Full,   // B G R, full range
    kBgrx32Full,  // B G R X, full range
};

struct LayoutInfo {
    Converter converter;
    int bytes_per_pixel;
};

// Maps a four-character code to its layout code; 0 for an unknown code.
uint32_t LayoutFromFourcc(uint32_t fourcc);

// Describes a layout code; false for a code outside the table.
bool DescribeLayout(uint32_t layout, LayoutInfo *info);

}  // namespace vex::mjpg
