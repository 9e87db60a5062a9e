// BMP decoding: 24-bit and 32-bit variants built here byte by byte, and
// malformed or unsupported files rejected with a message naming the problem.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>
#include <vector>

#include "damage.h"
#include "mjpg_picture_io.h"

namespace {

using vex::mjpg::picture::decode_bmp;
using vex::mjpg::picture::Error;
using vex::mjpg::picture::Picture;

using Rgba = std::array<uint8_t, 4>;

// Writes the low 16 bits little-endian, low byte first, as BMP header fields are stored.
void put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    put16(v, at, x & 0xFFFF);
    put16(v, at + 2, x >> 16);
}

// An 8-bit value placed in the bit field `mask` (wider fields repeat the top bits).
uint32_t field(uint8_t value, uint32_t mask) {
    // A zero mask, such as an absent alpha mask, contributes nothing to the word.
    if (mask == 0) return 0;
    const int bits = std::popcount(mask);
    // For fields of 8 bits or more, the value moves to the top of the field and its own top bits
    // fill the low end. For a 10-bit field, 0x80 gives (0x80 << 2) | (0x80 >> 6) = 0x202. Narrower
    // fields keep only the top bits: for 2 bits, 0xAA gives 2.
    const uint32_t v = bits >= 8 ? (uint32_t{value} << (bits - 8)) | (value >> (16 - bits))
                                 : uint32_t{value} >> (8 - bits);
    return (v << std::countr_zero(mask)) & mask;
}

// The defaults describe an uncompressed file with a 40-byte info header and no masks.
struct BmpShape {
    BmpShape(int32_t w, int32_t h, uint16_t bits, uint32_t comp = 0, uint32_t info = 40,
             std::vector<uint32_t> m = {})
        : width(w),
          height(h),
          bit_count(bits),
          compression(comp),
          info_size(info),
          masks(std::move(m)) {}
    int32_t width;
    int32_t height;  // negative: stored top-down
    uint16_t bit_count;
    uint32_t compression;
    uint32_t info_size;
    std::vector<uint32_t> masks;  // R, G, B [, A]; empty: plain B G R (X)
};

// `pixels` top line first.
std::vector<uint8_t> make_bmp(const BmpShape &s, const std::vector<Rgba> &pixels) {
    const size_t w = static_cast<size_t>(s.width);
    const size_t h = static_cast<size_t>(s.height < 0 ? -s.height : s.height);
    // Rows are padded to a multiple of 4 bytes: a width of 3 at 24 bits takes 9 bytes, stored in
    // 12.
    const size_t row = (w * s.bit_count / 8 + 3) / 4 * 4;
    const size_t masks_after_header = s.info_size == 40 ? s.masks.size() * 4 : 0;
    const size_t offset = 14 + s.info_size + masks_after_header;
    std::vector<uint8_t> f(offset + row * h, 0);
    f[0] = 'B';
    f[1] = 'M';
    // The total file size goes at byte 2 and the pixel data offset at byte 10.
    put32(f, 2, static_cast<uint32_t>(f.size()));
    put32(f, 10, static_cast<uint32_t>(offset));
    put32(f, 14, s.info_size);
    // The 12-byte core header has 16-bit width and height and no compression field.
    if (s.info_size == 12) {
        put16(f, 18, static_cast<uint32_t>(s.width));
        put16(f, 20, static_cast<uint32_t>(s.height));
        put16(f, 22, 1);
        put16(f, 24, s.bit_count);
    } else {
        put32(f, 18, static_cast<uint32_t>(s.width));
        put32(f, 22, static_cast<uint32_t>(s.height));
        put16(f, 26, 1);
        put16(f, 28, s.bit_count);
        put32(f, 30, s.compression);
        for (size_t i = 0; i < s.masks.size(); ++i) put32(f, 54 + 4 * i, s.masks[i]);
    }
    for (size_t y = 0; y < h; ++y) {
        // Bottom-up files store the top line last. Top-down files, those with a negative height,
        // store it first.
        const size_t stored = s.height < 0 ? y : h - 1 - y;
        uint8_t *dst = f.data() + offset + stored * row;
        for (size_t x = 0; x < w; ++x) {
            const Rgba &p = pixels[y * w + x];
            // Plain 24- and 32-bit pixels are written B G R, and 32-bit ones get a zero fourth
            // byte. Because the expected result is opaque, the decoder must not read that byte as
            // alpha.
            if (s.bit_count == 24) {
                *dst++ = p[2], *dst++ = p[1], *dst++ = p[0];
            } else if (s.masks.empty()) {
                *dst++ = p[2], *dst++ = p[1], *dst++ = p[0], *dst++ = 0x00;  // X must be ignored
            } else {
                // Each channel goes into its mask, and the word is written little-endian.
                uint32_t word =
                    field(p[0], s.masks[0]) | field(p[1], s.masks[1]) | field(p[2], s.masks[2]);
                if (s.masks.size() > 3) word |= field(p[3], s.masks[3]);
                for (int b = 0; b < 4; ++b) *dst++ = static_cast<uint8_t>(word >> (8 * b));
            }
        }
    }
    return f;
}

// Turns the decoded BGRA pixels back into R G B A, top line first, to match the order of the input
// lists.
std::vector<Rgba> rgba_of(const Picture &p) {
    std::vector<Rgba> out;
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            const uint8_t *px = p.pixel(x, y);
            out.push_back({px[2], px[1], px[0], px[3]});
        }
    }
    return out;
}

// Six pixels fill 3x2, 2x3, 1x6 and 6x1 shapes. The alpha values differ, so dropping or keeping
// alpha shows in the result.
const std::vector<Rgba> kSix = {{255, 0, 0, 255},      {0, 255, 0, 0},      {0, 0, 255, 0xAA},
                                {255, 255, 255, 0x55}, {0x80, 1, 254, 255}, {0, 0, 0, 0}};

// The expected pixels for a decoder that reports no alpha: every alpha becomes 255.
std::vector<Rgba> opaque(std::vector<Rgba> v) {
    for (auto &p : v) p[3] = 255;
    return v;
}

// Bytes written out by hand: 2x2, 24-bit, bottom-up, rows padded to 8 bytes.
TEST(BmpDecode, ReadsAHandWrittenBottomUpFile) {
    // The file is 14 + 40 + 16 = 70 bytes, and the pixel data starts at 54. Each 2-pixel line
    // takes 6 bytes, padded to 8. The bottom line is stored first.
    const std::vector<uint8_t> file = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file
                                                         // header
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,
        0,  // size, w, h, planes, bits, BI_RGB
        16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x00, 0x00,
        0xFF, 0xFF, 0xFF, 0, 0,                    // bottom line:
                                                   // blue, white
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0,  // top line: red, green
    };
    const Picture p = decode_bmp(file);
    ASSERT_EQ(p.width, 2);
    ASSERT_EQ(p.height, 2);
    EXPECT_FALSE(p.has_alpha);
    const std::vector<Rgba> want = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    // Red and green come first, taken from the last stored line.
    EXPECT_EQ(rgba_of(p), want);
}

struct VariantCase {
    const char *name;
    BmpShape shape;
    bool alpha;  // the decoded picture keeps the alpha values
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const VariantCase &c, std::ostream *os) {
    *os << c.name;
}

class BmpDecode : public testing::TestWithParam<VariantCase> {};

// Builds each file from the same kSix pixels. Only the header shape changes from case to case.
TEST_P(BmpDecode, GivesThePixels) {
    const VariantCase &c = GetParam();
    const auto file = make_bmp(c.shape, kSix);
    const Picture p = decode_bmp(file);
    ASSERT_EQ(p.width, c.shape.width);
    // The decoded height is always positive, whichever way the lines are stored.
    ASSERT_EQ(p.height, c.shape.height < 0 ? -c.shape.height : c.shape.height);
    EXPECT_EQ(p.has_alpha, c.alpha);
    EXPECT_EQ(rgba_of(p), c.alpha ? kSix : opaque(kSix));
}

constexpr uint32_t kRgbaMasks[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

// Compression 3 and 6 carry masks. A V4 header whose alpha mask is zero must give an opaque
// picture. In the ten-bit case, alpha keeps only 2 bits, yet exact results are expected: 0xAA
// keeps 10, and repeating those bits gives 0xAA again.
INSTANTIATE_TEST_SUITE_P(
    Variants, BmpDecode,
    testing::Values(
        VariantCase{"Bits24BottomUpOddWidth", {3, 2, 24}, false},
        VariantCase{"Bits24TopDown", {2, -3, 24}, false},
        VariantCase{"Bits24CoreHeader", {3, 2, 24, 0, 12}, false},
        VariantCase{"Bits32RgbIgnoresFourthByte", {3, 2, 32}, false},
        VariantCase{"Bits32RgbTopDown", {1, -6, 32}, false},
        VariantCase{"Bits32MasksAfterHeaderInRgbxOrder",
                    {3, 2, 32, 3, 40, {0x000000FF, 0x0000FF00, 0x00FF0000}},
                    false},
        VariantCase{"Bits32AlphaBitfields",
                    {2, 3, 32, 6, 40, {kRgbaMasks[0], kRgbaMasks[1], kRgbaMasks[2], kRgbaMasks[3]}},
                    true},
        VariantCase{
            "Bits32V5HeaderWithAlphaMask",
            {3, -2, 32, 3, 124, {kRgbaMasks[0], kRgbaMasks[1], kRgbaMasks[2], kRgbaMasks[3]}},
            true},
        VariantCase{"Bits32V4HeaderWithoutAlphaMask",
                    {3, 2, 32, 3, 108, {kRgbaMasks[0], kRgbaMasks[1], kRgbaMasks[2], 0}},
                    false},
        VariantCase{"Bits32TenBitFieldsTwoBitAlpha",
                    {6, 1, 32, 3, 56, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
                    true}),
    [](const auto &test) { return std::string(test.param.name); });

struct BadCase {
    const char *name;
    std::vector<uint8_t> file;
    const char *message;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadCase &c, std::ostream *os) {
    *os << c.name;
}

// Overwrites one little-endian field of 2 or 4 bytes in a copy of the file.
std::vector<uint8_t> patched(std::vector<uint8_t> f, size_t at, uint32_t value, int width = 4) {
    if (width == 2) {
        put16(f, at, value);
    } else {
        put32(f, at, value);
    }
    return f;
}

// Drops the last n bytes.
std::vector<uint8_t> cut(std::vector<uint8_t> f, size_t n) {
    f.resize(f.size() - n);
    return f;
}

// 3x2 at 24 bits: 54 header bytes plus 2 rows of 12 bytes gives 78. kGood32 has three masks after
// the header, so its pixels start at 66 and the file is 90 bytes.
const auto kGood24 = make_bmp({3, 2, 24}, kSix);
const auto kGood32 =
    make_bmp({3, 2, 32, 3, 40, {kRgbaMasks[0], kRgbaMasks[1], kRgbaMasks[2]}}, kSix);

class BmpReject : public testing::TestWithParam<BadCase> {};

// Fails if the file is accepted. Otherwise it checks that the message contains the expected text.
TEST_P(BmpReject, ThrowsWithAClearMessage) {
    const BadCase &c = GetParam();
    try {
        decode_bmp(c.file);
        FAIL() << "accepted";
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// The patched offsets are the pixel offset at 10, header size at 14, width at 18, height at 22,
// planes at 26, bits at 28 and compression at 30. MasksMissing keeps 60 of kGood32's 90 bytes,
// ending inside the masks at 54..65. HeightBeyondData claims 65535 lines of 12 bytes.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BmpReject,
    testing::Values(
        BadCase{"NoSignature", {'B', 'A', 0, 0}, "not a BMP"},
        BadCase{"OnlySignature", {'B', 'M'}, "header is incomplete"},
        BadCase{"HeaderCut", cut(kGood24, kGood24.size() - 30), "header is incomplete"},
        BadCase{"UnknownHeaderSize", patched(kGood24, 14, 20), "header size 20"},
        BadCase{"EightBit", patched(kGood24, 28, 8, 2), "8 bits per pixel"},
        BadCase{"SixteenBit", patched(kGood24, 28, 16, 2), "16 bits per pixel"},
        BadCase{"Rle8", patched(kGood24, 30, 1), "RLE8"},
        BadCase{"Png", patched(kGood24, 30, 5), "PNG"},
        BadCase{"BitfieldsOn24Bit", patched(kGood24, 30, 3), "only uncompressed"},
        BadCase{"TwoPlanes", patched(kGood24, 26, 2, 2), "plane count is 2"},
        BadCase{"ZeroWidth", patched(kGood24, 18, 0), "unsupported BMP size 0x2"},
        BadCase{"TooWide", patched(kGood24, 18, 65536), "unsupported BMP size 65536x2"},
        BadCase{"MostNegativeHeight", patched(kGood24, 22, 0x80000000u), "unsupported BMP size"},
        BadCase{"OffsetIntoHeader", patched(kGood24, 10, 20), "points into the header"},
        BadCase{"OffsetPastEnd", patched(kGood24, 10, 0xFFFFFFF0u), "truncated"},
        BadCase{"PixelsCut", cut(kGood24, 4), "truncated"},
        BadCase{"HeightBeyondData", patched(kGood24, 22, 65535), "truncated"},
        BadCase{"MasksMissing", cut(kGood32, kGood32.size() - 60), "bit masks are missing"},
        BadCase{"SplitMask", patched(kGood32, 54, 0x00FF00FF), "red bit mask is not contiguous"},
        BadCase{"Os2HeaderWithBitfields",
                make_bmp({2, 1, 32, 3, 64, {}}, {{1, 2, 3, 4}, {5, 6, 7, 8}}), "OS/2"}),
    [](const auto &test) { return std::string(test.param.name); });

// Files whose rows need no padding: every shorter prefix lacks pixel data.
TEST(BmpDecode, EveryTruncationIsRejected) {
    // 4x1 at 24 bits and 2 pixels at 32 bits both give rows of exactly 12 or 8 bytes. So any
    // prefix, from empty to one byte short, cuts header or pixel data.
    const std::vector<Rgba> four(4, Rgba{10, 20, 30, 40});
    for (const auto &file :
         {make_bmp({4, 1, 24}, four), make_bmp({2, -2, 32}, four),
          make_bmp({2, 2, 32, 3, 40, {kRgbaMasks[0], kRgbaMasks[1], kRgbaMasks[2]}}, four)}) {
        for (size_t n = 0; n < file.size(); ++n) {
            EXPECT_THROW(decode_bmp(std::span(file).first(n)), Error) << "prefix of " << n;
        }
        EXPECT_NO_THROW(decode_bmp(file));
    }
}

TEST(BmpDecode, RandomDamageIsDecodedOrRejected) {
    // Four layouts are used: bottom-up and top-down 24-bit, a 124-byte header with an alpha mask,
    // and the 12-byte core header.
    for (const auto &file :
         {kGood24, make_bmp({3, -2, 24}, kSix),
          make_bmp({3, 2, 32, 3, 124, {kRgbaMasks[0], kRgbaMasks[1], kRgbaMasks[2], kRgbaMasks[3]}},
                   kSix),
          make_bmp({3, 2, 24, 0, 12}, kSix)}) {
        // Each decode goes through a lambda, so expect_damage_handled can apply it to every
        // damaged copy of the file.
        vex::mjpg::test::expect_damage_handled(file, [](const auto &b) { return decode_bmp(b); });
    }
}

}  // namespace
