/*
 * Maps four-character codes to layout codes, and layout codes to the converter and bytes per pixel
 * the picture path needs. LayoutFromFourcc searches a fixed table, and DescribeLayout switches
 * over the layout codes. Several codes share one converter. No four-character code in the table
 * maps to the full-range layouts, so they are reached only by passing their layout code directly.
 */
#include "layouts.h"

#include "pl_enc_mjpg.h"

namespace vex::mjpg {

uint32_t LayoutFromFourcc(uint32_t fourcc) {
    struct Entry {
        uint32_t fourcc;
        uint32_t layout;
    };
    static constexpr Entry kTable[] = {
        {MJPG_FOURCC('Y', 'U', 'Y', '2'), MJPG_LAYOUT_YUY2},
        {MJPG_FOURCC('Y', 'U', 'Y', 'V'), MJPG_LAYOUT_YUY2},
        {MJPG_FOURCC('Y', 'u', 'Y', 'v'), MJPG_LAYOUT_YUY2_ALT},
        {MJPG_FOURCC('U', 'Y', 'V', 'Y'), MJPG_LAYOUT_UYVY},
        {MJPG_FOURCC('U', 'y', 'V', 'y'), MJPG_LAYOUT_UYVY_ALT},
        {MJPG_FOURCC('V', 'Y', 'U', 'Y'), MJPG_LAYOUT_VYUY},
        {MJPG_FOURCC('B', 'G', 'R', '3'), MJPG_LAYOUT_BGR24},
        {MJPG_FOURCC('B', 'G', 'R', '4'), MJPG_LAYOUT_BGRX32},
        {MJPG_FOURCC('B', 'G', 'R', 'A'), MJPG_LAYOUT_BGRA32},
        {MJPG_FOURCC('R', '5', '5', '5'), MJPG_LAYOUT_RGB555},
        {MJPG_FOURCC('R', '5', '6', '5'), MJPG_LAYOUT_RGB565},
    };
    // Linear scan, first match wins; the match is case-sensitive, so 'YUYV' maps to
    // MJPG_LAYOUT_YUY2 while 'YuYv' maps to MJPG_LAYOUT_YUY2_ALT.
    for (const Entry &e : kTable) {
        if (e.fourcc == fourcc) return e.layout;
    }
    return 0;
}

bool DescribeLayout(uint32_t layout, LayoutInfo *info) {
    switch (layout) {
        case MJPG_LAYOUT_YUY2:
        // The alternate code takes the same converter and pixel size as the plain one.
        case MJPG_LAYOUT_YUY2_ALT:
            *info = {Converter::kYuyv, 2};
            return true;
        case MJPG_LAYOUT_UYVY:
        case MJPG_LAYOUT_UYVY_ALT:
            *info = {Converter::kUyvy, 2};
            return true;
        case MJPG_LAYOUT_VYUY:
            *info = {Converter::kVyuy, 2};
            return true;
        case MJPG_LAYOUT_BGR24:
            *info = {Converter::kBgr24, 3};
            return true;
        case MJPG_LAYOUT_BGRX32:
        // BGRA takes the kBgrx32 converter and the same 4-byte pixel as BGRX.
        case MJPG_LAYOUT_BGRA32:
            *info = {Converter::kBgrx32, 4};
            return true;
        // bytes_per_pixel is the step EdgeLines uses to repeat the last pixel of a partial MCU.
        case MJPG_LAYOUT_RGB555:
            *info = {Converter::kRgb555, 2};
            return true;
        case MJPG_LAYOUT_RGB565:
            *info = {Converter::kRgb565, 2};
            return true;
        case MJPG_LAYOUT_BGR24_FULL:
            *info = {Converter::kBgr24Full, 3};
            return true;
        case MJPG_LAYOUT_BGRX32_FULL:
        case MJPG_LAYOUT_BGRA32_FULL:
            *info = {Converter::kBgrx32Full, 4};
            return true;
        // On an unknown code, info is left unwritten, and EncodeFrame returns 0 before reading it.
        default:
            return false;
    }
}

}  // namespace vex::mjpg
