// Synthetic pictures for the tests and the benchmark, and the source frames
// made from them in every input layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoders.h"

namespace vex::mjpg::test {

enum class Content {
    kSmooth,    // gradients and slow waves
    kDetailed,  // texture, hard edges and noise, like camera footage
    kBars,      // colour bars
};

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // R G B per pixel, rows packed
    const uint8_t *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

RgbPicture MakePicture(Content content, int width, int height, uint32_t seed = 1);

// Studio-range BT.601 Y/Cb/Cr 4:2:2 of a picture, in floating point and
// rounded: chroma is the mean of each horizontal pixel pair.
Planes StudioPlanes(const RgbPicture &p);
// Full-range (JFIF) counterpart.
Planes FullRangePlanes(const RgbPicture &p);

// A source frame: bytes with `stride` bytes per line (|stride| at least the
// packed line), line 0 first in memory for a positive stride, last for a
// negative one. `origin` is what the encoder gets as the pointer to line 0.
struct Frame {
    std::vector<uint8_t> bytes;
    ptrdiff_t stride = 0;
    size_t origin_offset = 0;
    const uint8_t *origin() const { return bytes.data() + origin_offset; }
};

// Packs 4:2:2 planes as a YUV layout (layout code), or a picture as an RGB
// layout. extra: bytes added to each line beyond the packed size.
Frame PackYuv(const Planes &planes, uint32_t layout, int extra = 0, bool bottom_up = false);
Frame PackRgb(const RgbPicture &p, uint32_t layout, int extra = 0, bool bottom_up = false);

// The source of `layout` for a picture, and the planes the encoder should
// reproduce (what a decoder should give back, apart from quantisation).
struct LayoutCase {
    Frame frame;
    Planes expected;
};
LayoutCase MakeLayoutCase(const RgbPicture &p, uint32_t layout, int extra = 0,
                          bool bottom_up = false);

// Picture lines of one field: every second line from `first` (0 or 1).
Planes FieldOf(const Planes &planes, int first);

// Peak signal-to-noise ratio of a decoded image against the expected planes,
// over all three components (chroma at its own resolution), in dB.
double Psnr(const Planes &expected, const Planes &decoded);

uint32_t BytesPerPixel(uint32_t layout);

}  // namespace vex::mjpg::test
