// Colour conversion and the alpha block, end to end: flat frames code
// exactly, so the decoded samples show the converters' arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decoders.h"
#include "jpeg_stream.h"
#include "pl_enc_mjpg.h"

namespace vex::mjpg::test {
namespace {

constexpr uint32_t kBgr4 = MJPG_FOURCC('B', 'G', 'R', '4');
// BGRA encodes exactly like BGR4 unless MJPG_FLAG_ALPHA is set, as BgraWithoutTheAlphaFlagIsBgr4
// checks.
constexpr uint32_t kBgra = MJPG_FOURCC('B', 'G', 'R', 'A');

// Encodes at quality 100 and decodes with libjpeg-turbo.
Planes EncodeDecode(const std::vector<uint8_t> &src, int stride, int w, int h, uint32_t fourcc) {
    // Eight bytes per pixel plus slack is far more than a flat frame needs at quality 100. A
    // buffer that is too small makes CompressBuffer_MJPG return 0, as the Capacity test shows.
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h * 8 + 10000);
    // Quality 100, no flags and no rate-control record. The returned count bounds the span handed
    // to the decoder.
    const int32_t n = CompressBuffer_MJPG(src.data(), stride, dst.data(), int32_t(dst.size()), w, h,
                                          100, 0, fourcc, 0, nullptr);
    EXPECT_GT(n, 0);
    Planes p;
    std::string error;
    // EXPECT rather than ASSERT, so a failed decode still returns the planes, possibly empty.
    // ExpectFlat then stops on its empty-plane assertion.
    EXPECT_TRUE(DecodeWithLibjpeg({dst.data(), size_t(n)}, &p, &error)) << error;
    return p;
}

// A plane is flat when both its minimum and its maximum equal value. Checking only the two
// extremes reports the outlying sample rather than every mismatch.
void ExpectFlat(const std::vector<uint8_t> &plane, int value, const char *what) {
    ASSERT_FALSE(plane.empty());
    const auto [lo, hi] = std::minmax_element(plane.begin(), plane.end());
    EXPECT_EQ(*lo, value) << what;
    EXPECT_EQ(*hi, value) << what;
}

// Repeats one pixel's bytes w*h times with no row padding, so the stride is w times the pixel
// size. For packed YUV the "pixel" is a 4-byte pair, which is why callers pass w / 2.
std::vector<uint8_t> FlatPixels(int w, int h, std::vector<uint8_t> pixel) {
    std::vector<uint8_t> v;
    for (int i = 0; i < w * h; ++i) v.insert(v.end(), pixel.begin(), pixel.end());
    return v;
}

TEST(Picture, FlatYuvPassesThroughUnchanged) {
    const int w = 48, h = 24;
    // YUY2 orders bytes Y U Y V, so 200, 60, 200, 180 gives both lumas 200, Cb 60 and Cr 180, with
    // two bytes per pixel.
    const Planes p = EncodeDecode(FlatPixels(w / 2, h, {200, 60, 200, 180}), w * 2, w, h,
                                  MJPG_FOURCC('Y', 'U', 'Y', '2'));
    ExpectFlat(p.y, 200, "Y");
    ExpectFlat(p.cb, 60, "Cb");
    ExpectFlat(p.cr, 180, "Cr");
    // The same picture as UYVY and VYUY.
    const Planes u = EncodeDecode(FlatPixels(w / 2, h, {60, 200, 180, 200}), w * 2, w, h,
                                  MJPG_FOURCC('U', 'Y', 'V', 'Y'));
    // UYVY orders bytes U Y V Y, so 60, 200, 180, 200 is the same picture and must decode sample
    // for sample.
    EXPECT_EQ(u.y, p.y);
    EXPECT_EQ(u.cb, p.cb);
    EXPECT_EQ(u.cr, p.cr);
    // VYUY puts V first and U third, so 180 and 60 trade places relative to UYVY.
    const Planes v = EncodeDecode(FlatPixels(w / 2, h, {180, 200, 60, 200}), w * 2, w, h,
                                  MJPG_FOURCC('V', 'Y', 'U', 'Y'));
    EXPECT_EQ(v.cb, p.cb);
    EXPECT_EQ(v.cr, p.cr);
}

TEST(Picture, StudioRangeLevels) {
    struct Case {
        const char *name;
        uint32_t fourcc;
        std::vector<uint8_t> pixel;
        int y, cb, cr;
    };
    // Studio range maps BGR 255 to Y 235 and 0 to Y 16, with neutral chroma 128. In 5-5-5, 0xFF
    // 0x7F (little-endian 0x7FFF) sets all fifteen colour bits. Each field scales by 8 to 248, so
    // white only reaches Y 229.
    const Case cases[] = {
        {"white", kBgr4, {255, 255, 255, 0}, 235, 128, 128},
        {"black", kBgr4, {0, 0, 0, 0}, 16, 128, 128},
        {"white BGR3", MJPG_FOURCC('B', 'G', 'R', '3'), {255, 255, 255}, 235, 128, 128},
        {"white 5-5-5", MJPG_FOURCC('R', '5', '5', '5'), {0xFF, 0x7F}, 229, 128, 128},
        // 0xFFFF is R 248, G 252, B 248 (no bit replication), not white.
        {"white 5-6-5", MJPG_FOURCC('R', '5', '6', '5'), {0xFF, 0xFF}, 231, 127, 127},
    };
    for (const Case &c : cases) {
        const int w = 32, h = 16;
        // The pixel size, 4, 3 or 2 bytes, also sets the stride.
        const int bpp = int(c.pixel.size());
        const Planes p = EncodeDecode(FlatPixels(w, h, c.pixel), w * bpp, w, h, c.fourcc);
        ExpectFlat(p.y, c.y, c.name);
        ExpectFlat(p.cb, c.cb, c.name);
        ExpectFlat(p.cr, c.cr, c.name);
    }
}

TEST(Picture, ChromaOfAPixelPairIsTheMeanOfBoth) {
    // Red and blue columns: alone they give Cr 240 / 110 and Cb 90 / 240.
    const int w = 32, h = 16;
    std::vector<uint8_t> src;
    for (int i = 0; i < w * h; ++i) {
        const bool red = i % 2 == 0;
        // Even pixels are pure red (B 0, G 0, R 255) and odd pixels pure blue. Each chroma sample
        // covers one pair, so Cr = (240 + 110) / 2 = 175 and Cb = (90 + 240) / 2 = 165.
        src.insert(src.end(), {uint8_t(red ? 0 : 255), 0, uint8_t(red ? 255 : 0), 0});
    }
    const Planes p = EncodeDecode(src, w * 4, w, h, kBgr4);
    ExpectFlat(p.cr, 175, "Cr");
    ExpectFlat(p.cb, 165, "Cb");
}

TEST(Picture, BgraWithoutTheAlphaFlagIsBgr4) {
    const int w = 70, h = 33;
    std::mt19937 rng(3);
    std::vector<uint8_t> src(static_cast<size_t>(w) * h * 4);
    for (auto &b : src) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> a(1 << 16), b(1 << 16);
    // Checked both plain and with fields plus DHT. The random fourth byte must not change a single
    // output byte.
    for (uint32_t flags : {0u, MJPG_FLAG_FIELDS | MJPG_FLAG_DHT}) {
        const int32_t na = CompressBuffer_MJPG(src.data(), w * 4, a.data(), int32_t(a.size()), w, h,
                                               80, flags, kBgra, 0, nullptr);
        const int32_t nb = CompressBuffer_MJPG(src.data(), w * 4, b.data(), int32_t(b.size()), w, h,
                                               80, flags, kBgr4, 0, nullptr);
        ASSERT_GT(na, 0);
        EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + na),
                  std::vector<uint8_t>(b.begin(), b.begin() + nb));
    }
}

// Bits written most significant first, the last byte filled with zeros.
class Bits {
public:
    // Appends the low n bits of v, most significant first, one int per bit.
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
    }
    // Packs eight bits per byte, first bit in the top position. For example, 26 bits fill 4 bytes,
    // and the last 6 bits of the final byte stay 0.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i) out[i / 8] |= uint8_t(bits_[i] << (7 - i % 8));
        return out;
    }

private:
    std::vector<int> bits_;
};

// Encodes twice at quality 75, with and without MJPG_FLAG_ALPHA, and returns only the bytes the
// flag appends.
std::vector<uint8_t> AlphaBlockOf(const std::vector<uint8_t> &src, int w, int h, uint32_t flags) {
    std::vector<uint8_t> dst(1 << 20);
    const int32_t with = CompressBuffer_MJPG(src.data(), w * 4, dst.data(), int32_t(dst.size()), w,
                                             h, 75, flags | MJPG_FLAG_ALPHA, kBgra, 0, nullptr);
    std::vector<uint8_t> plain(1 << 20);
    const int32_t without = CompressBuffer_MJPG(
        src.data(), w * 4, plain.data(), int32_t(plain.size()), w, h, 75, flags, kBgra, 0, nullptr);
    EXPECT_GT(with, without);
    // The block follows the images unchanged.
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + without, dst.begin()));
    return {dst.begin() + without, dst.begin() + with};
}

// An APP1 marker (FF E1) and a length of 8 that counts itself, the four tag bytes and the two
// bytes after them. The bit-coded alpha follows.
const std::vector<uint8_t> kAlphaHeader = {0xFF, 0xE1, 0x00, 0x08, 'A', 'L', 'P', 'H', 0x01, 0x00};

TEST(Picture, AlphaBlockOfAnOpaqueFrame) {
    const int w = 720, h = 480;
    const auto src = FlatPixels(w, h, {10, 20, 30, 255});
    Bits bits;
    bits.Put(0b01, 2);  // 255 after 0
    // 720 * 480 = 345600 pixels. The first is coded alone, leaving 345599 to be covered by runs of
    // 255.
    int remaining = w * h - 1;
    // Runs hold at most 4096 pixels. Each is coded as prefix 111 plus a 12-bit length minus one,
    // so 345599 becomes 84 runs of 4096 and a last run of 1535, coded as 1534.
    while (remaining > 4096) {
        bits.Put((0b111 << 12) | 4095, 15);
        remaining -= 4096;
    }
    bits.Put((0b111u << 12) | uint32_t(remaining - 1), 15);
    std::vector<uint8_t> expected = kAlphaHeader;
    const auto coded = bits.Bytes();
    expected.insert(expected.end(), coded.begin(), coded.end());
    // Over the whole frame, also when the picture is coded as fields.
    EXPECT_EQ(AlphaBlockOf(src, w, h, 0), expected);
    EXPECT_EQ(AlphaBlockOf(src, w, h, MJPG_FLAG_FIELDS), expected);
}

TEST(Picture, AlphaBlockCodesEveryKindOfChange) {
    // Alpha per pixel, line by line (the previous value carries over lines).
    const int w = 6, h = 2;
    // The previous value starts at 0, so the first 0 is a run. Then come steps of +1, -1 and +200,
    // and eight unchanged 200s spanning both lines.
    const uint8_t alpha[w * h] = {0, 1, 0, 200, 200, 200, 200, 200, 200, 200, 200, 200};
    std::vector<uint8_t> src;
    for (uint8_t a : alpha) src.insert(src.end(), {1, 2, 3, a});
    Bits bits;
    bits.Put(0b110000, 6);            // run of 1 (the first 0)
    bits.Put(0b00, 2);                // +1
    bits.Put(0b01, 2);                // -1
    bits.Put((0b10 << 8) | 200, 10);  // +200
    bits.Put((0b110 << 3) | 7, 6);    // final run of 8, the short form
    std::vector<uint8_t> expected = kAlphaHeader;
    const auto coded = bits.Bytes();
    expected.insert(expected.end(), coded.begin(), coded.end());
    // The expected block is the header plus 6 + 2 + 2 + 10 + 6 = 26 bits, packed into 4 bytes.
    EXPECT_EQ(AlphaBlockOf(src, w, h, 0), expected);
}

}  // namespace
}  // namespace vex::mjpg::test
