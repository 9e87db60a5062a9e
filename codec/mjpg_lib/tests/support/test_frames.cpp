/*
 * Builds deterministic synthetic RGB pictures and derives the 4:2:2 Y/Cb/Cr planes an encoder
 * should reproduce from them. It also packs pictures or planes into source frames of each input
 * layout, with optional extra bytes per line and bottom-up storage. MakeLayoutCase ties this
 * together by pairing each layout's packed frame with its expected planes: full-range planes for
 * the full layouts, and planes of a bit-truncated picture for the 16-bit ones. FieldOf and Psnr
 * serve the checking side, cutting expected planes into fields and scoring decoded planes against
 * them.
 */
#include "test_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "pl_enc_mjpg.h"

namespace vex::mjpg::test {

namespace {

// Rounds, then clamps: 255.6 gives 255 and -0.4 gives 0.
uint8_t Clamp8(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// A linear congruential generator; Next drops the low 8 bits, whose period is short in such
// generators, and Uniform maps 16 bits onto 0..1 inclusive.
struct Lcg {
    uint32_t s;
    uint32_t Next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    double Uniform() { return (Next() & 0xFFFF) / 65535.0; }
};

// x and y must lie inside the picture, because nothing here checks them.
void Put(RgbPicture &p, int x, int y, double r, double g, double b) {
    uint8_t *px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    px[0] = Clamp8(r);
    px[1] = Clamp8(g);
    px[2] = Clamp8(b);
}

// Only gradients and sines, so there are no edges; values stay inside 0..255 before clamping.
void Smooth(RgbPicture &p) {
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const double fx = double(x) / p.width, fy = double(y) / p.height;
            Put(p, x, y, 40 + 170 * fx + 20 * std::sin(fy * 6.0),
                60 + 140 * fy + 25 * std::sin(fx * 5.0 + fy * 3.0), 200 - 150 * fx * fy);
        }
    }
}

void Detailed(RgbPicture &p, uint32_t seed) {
    Lcg rng{seed};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // Texture: fine waves of varying direction.
            double v = 128 + 40 * std::sin(x * 0.9 + y * 0.3) * std::cos(y * 0.7 - x * 0.11);
            v += 25 * std::sin((x * x + y * y) * 0.0009);
            // Hard edges: a checker of 37x29 tiles and a ring.
            if (((x / 37) + (y / 29)) % 2 == 0) v += 45;
            const double dx = x - p.width * 0.6, dy = y - p.height * 0.4;
            const double d = std::sqrt(dx * dx + dy * dy);
            // Rings 12 pixels wide repeat every 80 pixels around a point at 60 % of the width and
            // 40 % of the height.
            if (std::fmod(d, 80.0) < 12) v -= 70;
            // Sensor noise.
            const double n = (rng.Uniform() + rng.Uniform() + rng.Uniform() - 1.5) * 16;
            // The channels get different offsets and noise weights, so chroma carries detail as
            // well as luma.
            Put(p, x, y, v + n + 20 * std::sin(y * 0.05), v + n * 0.8,
                v + n * 1.1 - 30 * std::cos(x * 0.02));
        }
    }
}

void Bars(RgbPicture &p) {
    static const uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                        {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                        {16, 16, 235},   {16, 16, 16}};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // For width 100, x from 0 to 12 gives bar 0, and x = 13 gives 104 / 100 = bar 1.
            const uint8_t *c = kBars[std::min(7, x * 8 / p.width)];
            Put(p, x, y, c[0], c[1], c[2]);
        }
    }
}

Planes MakePlanes(const RgbPicture &p, bool full_range) {
    Planes out;
    out.width = p.width;
    out.height = p.height;
    const int cw = out.chroma_width();
    out.y.resize(static_cast<size_t>(p.width) * p.height);
    out.cb.resize(static_cast<size_t>(cw) * p.height);
    out.cr.resize(static_cast<size_t>(cw) * p.height);
    for (int y = 0; y < p.height; ++y) {
        for (int cx = 0; cx < cw; ++cx) {
            double cb = 0, cr = 0;
            int n = 0;
            // Covers 2cx and 2cx + 1 while inside the width; for an odd width the last pair has
            // one pixel, so n = 1.
            for (int x = 2 * cx; x < std::min(2 * cx + 2, p.width); ++x, ++n) {
                const uint8_t *px = p.at(x, y);
                const double r = px[0], g = px[1], b = px[2];
                const double l = 0.299 * r + 0.587 * g + 0.114 * b;
                if (full_range) {
                    out.y[static_cast<size_t>(y) * p.width + x] = Clamp8(l);
                    cb += 128 + (b - l) / 1.772;
                    cr += 128 + (r - l) / 1.402;
                } else {
                    out.y[static_cast<size_t>(y) * p.width + x] = Clamp8(16 + l * 219 / 255);
                    cb += 128 + (b - l) * 224 / (255 * 1.772);
                    cr += 128 + (r - l) * 224 / (255 * 1.402);
                }
            }
            out.cb[static_cast<size_t>(y) * cw + cx] = Clamp8(cb / n);
            out.cr[static_cast<size_t>(y) * cw + cx] = Clamp8(cr / n);
        }
    }
    return out;
}

Frame AllocateFrame(int width, int height, int bpp, int extra, bool bottom_up) {
    Frame f;
    const ptrdiff_t line = static_cast<ptrdiff_t>(width) * bpp + extra;
    f.bytes.assign(static_cast<size_t>(line) * height, 0xA5);
    f.stride = bottom_up ? -line : line;
    f.origin_offset = bottom_up ? static_cast<size_t>(line) * (height - 1) : 0;
    return f;
}

// Valid for y in 0..height-1 under either stride sign.
uint8_t *LineOf(Frame &f, int y) {
    return f.bytes.data() + f.origin_offset + f.stride * y;
}

// The picture as the 5-5-5 or 5-6-5 path sees it: low bits dropped.
RgbPicture Truncate16(const RgbPicture &p, bool green6) {
    RgbPicture t = p;
    for (size_t i = 0; i < t.rgb.size(); i += 3) {
        t.rgb[i] &= 0xF8;
        // Only 5-6-5 keeps six bits of green.
        t.rgb[i + 1] &= green6 ? 0xFC : 0xF8;
        t.rgb[i + 2] &= 0xF8;
    }
    return t;
}

}  // namespace

// The seed only affects kDetailed; a Content value outside the three leaves the picture all zero.
RgbPicture MakePicture(Content content, int width, int height, uint32_t seed) {
    RgbPicture p;
    p.width = width;
    p.height = height;
    p.rgb.resize(static_cast<size_t>(width) * height * 3);
    switch (content) {
        case Content::kSmooth:
            Smooth(p);
            break;
        case Content::kDetailed:
            Detailed(p, seed);
            break;
        case Content::kBars:
            Bars(p);
            break;
    }
    return p;
}

Planes StudioPlanes(const RgbPicture &p) {
    return MakePlanes(p, false);
}
Planes FullRangePlanes(const RgbPicture &p) {
    return MakePlanes(p, true);
}

// Every other layout, including the YUV and 16-bit RGB ones, counts as 2 bytes.
uint32_t BytesPerPixel(uint32_t layout) {
    switch (layout) {
        case MJPG_LAYOUT_BGR24:
        case MJPG_LAYOUT_BGR24_FULL:
            return 3;
        case MJPG_LAYOUT_BGRX32:
        case MJPG_LAYOUT_BGRA32:
        case MJPG_LAYOUT_BGRX32_FULL:
        case MJPG_LAYOUT_BGRA32_FULL:
            return 4;
        default:
            return 2;
    }
}

// Both pixels of a pair read chroma entry x / 2. Even x stores Cb (Cr for VYUY) and odd x stores
// the other. A non-YUV layout throws on the first pixel.
Frame PackYuv(const Planes &planes, uint32_t layout, int extra, bool bottom_up) {
    Frame f = AllocateFrame(planes.width, planes.height, 2, extra, bottom_up);
    const int cw = planes.chroma_width();
    for (int y = 0; y < planes.height; ++y) {
        uint8_t *line = LineOf(f, y);
        for (int x = 0; x < planes.width; ++x) {
            const uint8_t luma = planes.y[static_cast<size_t>(y) * planes.width + x];
            const uint8_t cb = planes.cb[static_cast<size_t>(y) * cw + x / 2];
            const uint8_t cr = planes.cr[static_cast<size_t>(y) * cw + x / 2];
            uint8_t *px = line + 2 * x;
            const bool second = x % 2 == 1;
            switch (layout) {
                case MJPG_LAYOUT_YUY2:
                case MJPG_LAYOUT_YUY2_ALT:
                    px[0] = luma;
                    px[1] = second ? cr : cb;
                    break;
                case MJPG_LAYOUT_UYVY:
                case MJPG_LAYOUT_UYVY_ALT:
                    px[0] = second ? cr : cb;
                    px[1] = luma;
                    break;
                case MJPG_LAYOUT_VYUY:
                    px[0] = second ? cb : cr;
                    px[1] = luma;
                    break;
                default:
                    throw std::invalid_argument("not a YUV layout");
            }
        }
    }
    return f;
}

Frame PackRgb(const RgbPicture &p, uint32_t layout, int extra, bool bottom_up) {
    const int bpp = static_cast<int>(BytesPerPixel(layout));
    Frame f = AllocateFrame(p.width, p.height, bpp, extra, bottom_up);
    for (int y = 0; y < p.height; ++y) {
        uint8_t *line = LineOf(f, y);
        for (int x = 0; x < p.width; ++x) {
            const uint8_t *c = p.at(x, y);
            uint8_t *px = line + bpp * x;
            // Words go out little-endian. In 5-6-5, (255, 128, 0) gives 0xF800 | 0x0400 = 0xFC00,
            // stored as 00 FC. In 5-5-5, bit 15 alternates with x, so a decoder of the frame must
            // ignore it.
            if (layout == MJPG_LAYOUT_RGB555 || layout == MJPG_LAYOUT_RGB565) {
                const bool g6 = layout == MJPG_LAYOUT_RGB565;
                const uint16_t w =
                    g6 ? static_cast<uint16_t>(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) |
                                               (c[2] >> 3))
                       : static_cast<uint16_t>(((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) |
                                               (c[2] >> 3) | ((x & 1) << 15));
                px[0] = static_cast<uint8_t>(w);
                px[1] = static_cast<uint8_t>(w >> 8);
            } else {
                // The 24- and 32-bit layouts store B, G, R.
                px[0] = c[2];
                px[1] = c[1];
                px[2] = c[0];
                if (bpp == 4) px[3] = static_cast<uint8_t>(x * 7 + y * 3);  // ignored unless alpha
            }
        }
    }
    return f;
}

// For YUV layouts the expected planes are exactly what was packed. For 16-bit layouts they come
// from the truncated picture, since the low bits never reach the encoder.
LayoutCase MakeLayoutCase(const RgbPicture &p, uint32_t layout, int extra, bool bottom_up) {
    switch (layout) {
        case MJPG_LAYOUT_YUY2:
        case MJPG_LAYOUT_YUY2_ALT:
        case MJPG_LAYOUT_UYVY:
        case MJPG_LAYOUT_UYVY_ALT:
        case MJPG_LAYOUT_VYUY: {
            Planes planes = StudioPlanes(p);
            Frame f = PackYuv(planes, layout, extra, bottom_up);
            return {std::move(f), std::move(planes)};
        }
        case MJPG_LAYOUT_RGB555:
            return {PackRgb(p, layout, extra, bottom_up), StudioPlanes(Truncate16(p, false))};
        case MJPG_LAYOUT_RGB565:
            return {PackRgb(p, layout, extra, bottom_up), StudioPlanes(Truncate16(p, true))};
        case MJPG_LAYOUT_BGR24_FULL:
        case MJPG_LAYOUT_BGRX32_FULL:
        case MJPG_LAYOUT_BGRA32_FULL:
            return {PackRgb(p, layout, extra, bottom_up), FullRangePlanes(p)};
        default:
            return {PackRgb(p, layout, extra, bottom_up), StudioPlanes(p)};
    }
}

Planes FieldOf(const Planes &planes, int first) {
    Planes f;
    f.width = planes.width;
    f.height = planes.height / 2;
    const int cw = planes.chroma_width();
    for (int y = 0; y < f.height; ++y) {
        const size_t src = static_cast<size_t>(2 * y + first);
        f.y.insert(f.y.end(), planes.y.begin() + src * planes.width,
                   planes.y.begin() + (src + 1) * planes.width);
        f.cb.insert(f.cb.end(), planes.cb.begin() + src * cw, planes.cb.begin() + (src + 1) * cw);
        f.cr.insert(f.cr.end(), planes.cr.begin() + src * cw, planes.cr.begin() + (src + 1) * cw);
    }
    return f;
}

// Sizes that differ give 0 rather than a score. With equal sizes the planes are read by the
// expected planes' lengths. A mean squared error of 1 gives 10 * log10(65025), about 48.13 dB.
double Psnr(const Planes &expected, const Planes &decoded) {
    if (expected.width != decoded.width || expected.height != decoded.height) return 0;
    double sum = 0;
    size_t n = 0;
    auto add = [&](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        for (size_t i = 0; i < a.size(); ++i) {
            const double d = double(a[i]) - double(b[i]);
            sum += d * d;
        }
        n += a.size();
    };
    add(expected.y, decoded.y);
    add(expected.cb, decoded.cb);
    add(expected.cr, decoded.cr);
    // Identical planes would divide by zero below, so they report infinity.
    if (sum == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

}  // namespace vex::mjpg::test
