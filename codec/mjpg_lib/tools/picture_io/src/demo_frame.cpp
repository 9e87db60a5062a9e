// The built-in demonstration picture. Laid out in proportion to its size:
//   top 55 %   seven 75 % colour bars with a title box,
//   next 10 %  a grey ramp from black to white,
//   next 10 %  a hue sweep at full saturation,
//   last 25 %  fine detail: line gratings (1, 2 and 4 pixels), a checkerboard,
//              a zone plate and lines of small text.
#include <algorithm>
#include <cmath>
#include <string>

#include "mjpg_picture_io.h"

namespace vex::mjpg::picture {

namespace {

void fill(Picture &p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t b, uint8_t g,
          uint8_t r) {
    x0 = std::clamp(x0, 0, p.width);
    x1 = std::clamp(x1, 0, p.width);
    y0 = std::clamp(y0, 0, p.height);
    y1 = std::clamp(y1, 0, p.height);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            uint8_t *px = p.pixel(x, y);
            px[0] = b, px[1] = g, px[2] = r;
        }
    }
}

void set_grey(Picture &p, int32_t x, int32_t y, int v) {
    uint8_t *px = p.pixel(x, y);
    px[0] = px[1] = px[2] = static_cast<uint8_t>(std::clamp(v, 0, 255));
}

void colour_bars(Picture &p, int32_t y1) {
    // White, yellow, cyan, green, magenta, red, blue at 75 % (191).
    static constexpr uint8_t kBars[7][3] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0},
                                            {0, 191, 0},     {191, 0, 191}, {0, 0, 191},
                                            {191, 0, 0}};
    for (int32_t i = 0; i < 7; ++i) {
        fill(p, p.width * i / 7, 0, p.width * (i + 1) / 7, y1, kBars[i][0], kBars[i][1],
             kBars[i][2]);
    }
}

void grey_ramp(Picture &p, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            set_grey(p, x, y, p.width > 1 ? x * 255 / (p.width - 1) : 128);
        }
    }
}

void hue_sweep(Picture &p, int32_t y0, int32_t y1) {
    for (int32_t x = 0; x < p.width; ++x) {
        // Hue 0..6 in sextants, full saturation and value.
        const int32_t h = static_cast<int32_t>(int64_t{x} * 6 * 255 / std::max(1, p.width));
        const int sextant = std::min(h / 255, 5);
        const int f = h - sextant * 255;
        int r = 0, g = 0, b = 0;
        switch (sextant) {
            case 0:
                r = 255, g = f, b = 0;
                break;
            case 1:
                r = 255 - f, g = 255, b = 0;
                break;
            case 2:
                r = 0, g = 255, b = f;
                break;
            case 3:
                r = 0, g = 255 - f, b = 255;
                break;
            case 4:
                r = f, g = 0, b = 255;
                break;
            default:
                r = 255, g = 0, b = 255 - f;
                break;
        }
        fill(p, x, y0, x + 1, y1, static_cast<uint8_t>(b), static_cast<uint8_t>(g),
             static_cast<uint8_t>(r));
    }
}

void detail(Picture &p, int32_t y0, int32_t y1) {
    const int32_t w = p.width;
    const int32_t band = y1 - y0;
    // Left half in six patches: vertical gratings of period 2, 4 and 8 pixels,
    // horizontal gratings of the same periods (these differ between fields).
    const int32_t patch_w = std::max(1, w / 12);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = 0; x < std::min(w, 6 * patch_w); ++x) {
            const int32_t patch = x / patch_w;
            const int32_t period = 1 << (patch % 3);
            const int32_t t = patch < 3 ? x : y;
            set_grey(p, x, y, (t / period) % 2 ? 235 : 16);
        }
    }
    // Then a checkerboard of 3-pixel squares and a zone plate.
    const int32_t checker_x0 = 6 * patch_w;
    const int32_t checker_x1 = std::min(w, checker_x0 + patch_w);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = checker_x0; x < checker_x1; ++x) {
            set_grey(p, x, y, ((x / 3 + y / 3) % 2) ? 200 : 40);
        }
    }
    const int32_t zone_x0 = checker_x1;
    const int32_t zone_w = std::min(w - zone_x0, std::max(1, band));
    const double cx = zone_x0 + zone_w / 2.0;
    const double cy = y0 + band / 2.0;
    const double k = 3.14159265358979 / std::max(1, std::max(zone_w, band));
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = zone_x0; x < zone_x0 + zone_w; ++x) {
            const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            set_grey(p, x, y, 128 + static_cast<int>(std::lround(100.0 * std::cos(k * d2))));
        }
    }
    // Text on dark grey to the right.
    const int32_t text_x0 = zone_x0 + zone_w;
    fill(p, text_x0, y0, w, y1, 40, 40, 40);
    static constexpr const char *kLines[] = {
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
        "0123456789 +-=/%:.,()",
        "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS",
        "SPHINX OF BLACK QUARTZ, JUDGE MY VOW",
    };
    // Lines of up to 43 characters (6 x 10 font dots each) repeated down the band.
    const int32_t scale = std::max(1, std::min(band / 42, (w - text_x0) / (6 * 44)));
    for (int32_t i = 0, ty = y0 + scale * 2; ty + 8 * scale <= y1; ++i, ty += 10 * scale) {
        draw_text(p, text_x0 + scale * 3, ty, kLines[i % 4], scale, 230, 230, 230);
    }
}

void title(Picture &p, int32_t bars_height) {
    const std::string text =
        "MJPGENC DEMONSTRATION FRAME " + std::to_string(p.width) + "X" + std::to_string(p.height);
    // As large as fits in four fifths of the width.
    const int32_t scale = std::max(
        1, std::min(bars_height / 20, p.width * 4 / 5 / (6 * static_cast<int32_t>(text.size()))));
    const int32_t text_w = 6 * scale * static_cast<int32_t>(text.size()) - scale;
    const int32_t x = (p.width - text_w) / 2;
    const int32_t y = bars_height / 2 - 7 * scale / 2;
    fill(p, x - 2 * scale, y - 2 * scale, x + text_w + 2 * scale, y + 9 * scale, 16, 16, 16);
    draw_text(p, x, y, text, scale, 235, 235, 235);
}

}  // namespace

Picture make_demo_picture(int32_t width, int32_t height) {
    if (width < 16 || height < 16) {
        throw Error("the demonstration frame needs at least 16x16 pixels");
    }
    Picture p = Picture::blank(width, height);
    const int32_t bars_end = height * 55 / 100;
    const int32_t grey_end = height * 65 / 100;
    const int32_t hue_end = height * 75 / 100;
    colour_bars(p, bars_end);
    grey_ramp(p, bars_end, grey_end);
    hue_sweep(p, grey_end, hue_end);
    detail(p, hue_end, height);
    title(p, bars_end);
    p.format = "demonstration frame";
    return p;
}

}  // namespace vex::mjpg::picture
