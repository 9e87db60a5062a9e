/*
 * Generates test pictures for a video format and reads back the numbers drawn into them.
 * PictureGenerator renders colour bars once at construction. Each Draw copies the bars, draws a
 * binary field-number code on the lines from kCodeTop and a square that moves each field, then
 * writes the format name, frame number and time code. The reader functions decode that code from a
 * captured frame, so a receiver can tell which frame arrived and whether its fields are in order.
 * Pixels are packed two bytes each, with luma first.
 */
#include <platform/card/picture.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace vex::card {
namespace {

constexpr BYTE kBright = 235;
constexpr BYTE kDark = 16;

struct Yuv {
    BYTE y, u, v;
};
// 75% bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<Yuv, 8> kBars{{{180, 128, 128},
                                    {162, 44, 142},
                                    {131, 156, 44},
                                    {112, 72, 58},
                                    {84, 184, 198},
                                    {65, 100, 212},
                                    {35, 212, 114},
                                    {16, 128, 128}}};

// A 3 x 5 font for the characters the overlays use; each row is 3 bits, left bit first.
struct Glyph {
    char c;
    std::array<BYTE, 5> rows;
};
// A row value of 7 sets all three dots and 2 sets only the middle one. For example, '1' starts
// with a single centre dot above a row of 6, the two left dots.
constexpr std::array<Glyph, 15> kGlyphs{{
    {'0', {7, 5, 5, 5, 7}},
    {'1', {2, 6, 2, 2, 7}},
    {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}},
    {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}},
    {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}},
    {'i', {2, 0, 2, 2, 2}},
    {'p', {7, 5, 7, 4, 4}},
    {'.', {0, 0, 0, 0, 2}},
    {':', {0, 2, 0, 2, 0}},
    {' ', {0, 0, 0, 0, 0}},
}};
constexpr LONG kScale = 4;               // pixels per font dot
constexpr LONG kCharWidth = 4 * kScale;  // 3 dots and a gap
constexpr LONG kCharHeight = 5 * kScale;
// Side length of the moving square, in pixels.
constexpr LONG kMarkerSize = 32;

const Glyph *FindGlyph(char c) {
    for (const Glyph &g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

// Writes luma into the pixel's first byte and 128 into its second, which neutralises that pixel's
// chroma byte; runs of touched pixels therefore come out grey.
void SetLuma(BYTE *data, LONG width, LONG x, LONG y, BYTE luma) {
    BYTE *p = data + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)) *
                         2;
    p[0] = luma;
    p[1] = 128;
}

// The line parity that carries the first field: odd lines (1) for bottom-first video, even lines
// (0) otherwise.
LONG FirstParity(const VideoFormat &f) {
    return f.fields == FieldOrder::BottomFirst ? 1 : 0;
}

}  // namespace

// Builds one line of eight equal bars, two pixels at a time in Y U Y V order, then copies it to
// every row. With width 720, x * 8 / w makes each bar 90 pixels wide, so x = 90 gives index 1,
// yellow.
PictureGenerator::PictureGenerator(const VideoFormat &format) : format_(&format) {
    const LONG w = format.width, h = format.height;
    bars_.resize(static_cast<std::size_t>(format.ImageSize()));
    std::vector<BYTE> line(static_cast<std::size_t>(w) * 2);
    for (LONG x = 0; x < w; x += 2) {
        const Yuv c = kBars[static_cast<std::size_t>(x * 8 / w)];
        BYTE *p = line.data() + static_cast<std::size_t>(x) * 2;
        p[0] = c.y;
        p[1] = c.u;
        p[2] = c.y;
        p[3] = c.v;
    }
    for (LONG y = 0; y < h; ++y)
        std::memcpy(bars_.data() + static_cast<std::size_t>(y) * line.size(), line.data(),
                    line.size());
}

// Fields are numbered twice the frame number and one more. Frame 5 of top-first video therefore
// puts 10 on the even lines and 11 on the odd lines, while progressive frames use the frame number
// on every line.
void PictureGenerator::Draw(BYTE *data, LONGLONG frame) const {
    std::memcpy(data, bars_.data(), bars_.size());
    const VideoFormat &f = *format_;
    if (f.Interlaced()) {
        const LONG first = FirstParity(f);
        DrawField(data, first, frame * 2, frame);
        DrawField(data, 1 - first, frame * 2 + 1, frame);
    } else {
        DrawField(data, -1, frame, frame);
    }

    // Text: the format name, the frame number and the time code, on dark boxes.
    char text[64];
    std::snprintf(text, sizeof text, "%s %lld %s", f.name, static_cast<long long>(frame),
                  TimeCode(f, frame).c_str());
    // The text sits 8 lines below the code lines. The dark box reaches one font dot past the text
    // on each side and is clipped to the picture.
    const LONG top = kCodeTop + kCodeLines + 8;
    const LONG left = 8;
    const LONG chars = static_cast<LONG>(std::strlen(text));
    const LONG boxRight = std::min(f.width, left + chars * kCharWidth + kScale);
    for (LONG y = top - kScale; y < top + kCharHeight + kScale && y < f.height; ++y)
        for (LONG x = left - kScale; x < boxRight; ++x) SetLuma(data, f.width, x, y, kDark);
    for (LONG i = 0; i < chars; ++i) {
        const Glyph *g = FindGlyph(text[i]);
        // A character without a glyph leaves a blank dark cell.
        if (!g) continue;
        const LONG cx = left + i * kCharWidth;
        for (LONG row = 0; row < 5; ++row)
            for (LONG col = 0; col < 3; ++col) {
                // Bit 2 - col selects the dot, so column 0 reads the row's highest bit.
                if (!((g->rows[static_cast<std::size_t>(row)] >> (2 - col)) & 1)) continue;
                for (LONG dy = 0; dy < kScale; ++dy)
                    for (LONG dx = 0; dx < kScale; ++dx) {
                        const LONG x = cx + col * kScale + dx, y = top + row * kScale + dy;
                        if (x < f.width && y < f.height) SetLuma(data, f.width, x, y, kBright);
                    }
            }
    }
}

// parity -1: every line (a progressive frame).
void PictureGenerator::DrawField(BYTE *data, LONG parity, LONGLONG fieldNumber,
                                 LONGLONG frame) const {
    (void)frame;
    const VideoFormat &f = *format_;
    // Each of the kCodeBits cells is width / kCodeBits pixels wide. Bit 0 is the leftmost cell,
    // and columns past cell * kCodeBits keep the bars.
    const LONG cell = f.width / kCodeBits;
    auto inField = [&](LONG y) { return parity < 0 || (y & 1) == parity; };
    for (LONG y = kCodeTop; y < kCodeTop + kCodeLines; ++y) {
        if (!inField(y)) continue;
        for (LONG x = 0; x < cell * kCodeBits; ++x) {
            const LONG bit = x / cell;
            SetLuma(data, f.width, x, y,
                    (static_cast<ULONGLONG>(fieldNumber) >> bit) & 1 ? kBright : kDark);
        }
    }
    // The marker moves 8 columns a field (a frame for progressive video).
    const LONG span = f.width - kMarkerSize;
    // The square wraps within width - kMarkerSize, so it stays inside the picture: with width 720,
    // field 100 gives 800 % 688 = 112.
    const LONG mx = static_cast<LONG>((fieldNumber * 8) % span);
    const LONG my = f.height * 3 / 4;
    for (LONG y = my; y < my + kMarkerSize; ++y) {
        // On interlaced video each field draws only its own lines of the square.
        if (!inField(y)) continue;
        for (LONG x = mx; x < mx + kMarkerSize; ++x) SetLuma(data, f.width, x, y, kBright);
    }
}

// Samples the centre of each cell: luma of 200 or more is a 1, and 60 or less is a 0. Anything in
// between makes the line unreadable and returns -1. The drawn levels of 235 and 16 fall inside
// these bands.
LONGLONG ReadCode(const BYTE *data, LONG width, LONG height, LONG line) {
    if (line < 0 || line >= height || width < kCodeBits) return -1;
    const LONG cell = width / kCodeBits;
    ULONGLONG value = 0;
    for (int bit = 0; bit < kCodeBits; ++bit) {
        const LONG x = bit * cell + cell / 2;
        const BYTE luma = data[(static_cast<std::size_t>(line) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                               2];
        if (luma >= 200)
            value |= 1ULL << bit;
        else if (luma > 60)
            return -1;
    }
    return static_cast<LONGLONG>(value);
}

// Every code line of the given parity must hold the same value. A mismatch, an unreadable line, or
// no line of that parity in range gives -1.
LONGLONG ReadFieldNumber(const BYTE *data, LONG width, LONG height, LONG parity) {
    LONGLONG first = -1;
    for (LONG y = kCodeTop + parity; y < kCodeTop + kCodeLines; y += 2) {
        const LONGLONG v = ReadCode(data, width, height, y);
        if (v < 0 || (first >= 0 && v != first)) return -1;
        first = v;
    }
    return first;
}

// Progressive frames need both parities to be equal. Interlaced frames need an even first-field
// number with the second one greater by one: frame 7 drawn top-first reads 14 on even lines and 15
// on odd lines, giving 7.
LONGLONG ReadFrameNumber(const VideoFormat &format, const BYTE *data) {
    const LONGLONG top = ReadFieldNumber(data, format.width, format.height, 0);
    const LONGLONG bottom = ReadFieldNumber(data, format.width, format.height, 1);
    if (top < 0 || bottom < 0) return -1;
    if (!format.Interlaced()) return top == bottom ? top : -1;
    const LONGLONG first = FirstParity(format) == 0 ? top : bottom;
    const LONGLONG second = FirstParity(format) == 0 ? bottom : top;
    return first % 2 == 0 && second == first + 1 ? first / 2 : -1;
}

// Counts frames at the rounded rate, so 29.97 video uses 30. Frame 1801 then gives 60 seconds and
// 1 frame, 00:01:00:01, and hours wrap at 24.
std::string TimeCode(const VideoFormat &format, LONGLONG frame) {
    const long long fps = std::llround(format.FrameRate());
    const long long ff = frame % fps, s = frame / fps;
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", (s / 3600) % 24, (s / 60) % 60,
                  s % 60, ff);
    return text;
}

}  // namespace vex::card
