#include "edge_lines.h"

#include <cstring>

namespace vex::mjpg {

namespace {

bool LumaAtOddBytes(Converter c) {
    return c == Converter::kUyvy || c == Converter::kVyuy;
}

// 4:2:2 line: pixels come in groups of two sharing one chroma pair.
void BuildYuvLine(const uint8_t *line, size_t offset, int pixels, bool luma_odd, uint8_t *dst) {
    const uint8_t *p = line + offset;
    const int whole = pixels / 2;
    std::memcpy(dst, p, static_cast<size_t>(4 * whole));
    const int y0 = luma_odd ? 1 : 0;  // byte of the first luminance in a group
    const int c0 = luma_odd ? 0 : 1;  // byte of the first chroma in a group
    uint8_t luma, chroma1, chroma2;
    if (pixels % 2 == 0) {
        const uint8_t *g = dst + 4 * (whole - 1);
        luma = g[y0 + 2];
        chroma1 = g[c0];
        chroma2 = g[c0 + 2];
    } else {
        // Half a group: its second chroma comes from the group before, if any.
        const uint8_t *g = p + 4 * whole;
        luma = g[y0];
        chroma1 = g[c0];
        chroma2 = (offset + 4 * static_cast<size_t>(whole) >= 4) ? g[c0 + 2 - 4] : 128;
    }
    uint8_t group[4];
    group[y0] = luma;
    group[y0 + 2] = luma;
    group[c0] = chroma1;
    group[c0 + 2] = chroma2;
    for (int i = whole; i < 8; ++i) std::memcpy(dst + 4 * i, group, 4);
}

void BuildPackedLine(const uint8_t *line, size_t offset, int pixels, int bpp, uint8_t *dst) {
    const size_t n = static_cast<size_t>(pixels * bpp);
    std::memcpy(dst, line + offset, n);
    for (int i = pixels; i < 16; ++i) std::memcpy(dst + i * bpp, dst + (pixels - 1) * bpp, bpp);
}

}  // namespace

void EdgeLines::Build(const uint8_t *const lines[8], size_t offset, int pixels,
                      const LayoutInfo &layout, const uint8_t *out[8]) {
    const bool yuv = layout.converter == Converter::kYuyv || LumaAtOddBytes(layout.converter);
    for (int i = 0; i < 8; ++i) {
        if (i > 0 && lines[i] == lines[i - 1]) {
            out[i] = out[i - 1];
            continue;
        }
        if (yuv) {
            BuildYuvLine(lines[i], offset, pixels, LumaAtOddBytes(layout.converter), buf_[i]);
        } else {
            BuildPackedLine(lines[i], offset, pixels, layout.bytes_per_pixel, buf_[i]);
        }
        out[i] = buf_[i];
    }
}

}  // namespace vex::mjpg
