// The byte-exact facts of the marker stream: quantiser tables, segment order
// and lengths per header style, polarity bytes, AVI1 size fields, padding,
// field line counts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "jpeg_constants.h"
#include "jpeg_stream.h"
#include "pl_enc_mjpg.h"
#include "test_frames.h"

namespace vex::mjpg::test {
namespace {

// Encodes a synthetic YUY2 frame through EncodeGray and inspects the marker segments of the result
// with SplitImages and FindSegment. The tests pin the quantiser tables for several qualities and
// the segment order and APP0 contents per header style. They also cover the optional DHT, the
// polarity byte and size fields of field images, field heights, and the 0xFF padding that aligns
// each image to 8 bytes from the start of the output. Every expected value is a literal, so any
// change in the header bytes shows up here.
constexpr uint32_t kYuy2 = MJPG_FOURCC('Y', 'U', 'Y', '2');

std::vector<uint8_t> EncodeGray(int w, int h, int32_t quality, uint32_t flags,
                                int32_t *state = nullptr) {
    // Odd bytes (chroma) are 128 and even bytes (luma) follow a repeating ramp from 16 to 215, so
    // luma varies while chroma stays neutral.
    std::vector<uint8_t> src(static_cast<size_t>(w) * h * 2);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i % 2 ? 128 : (i * 7) % 200 + 16);
    // Room of 4 bytes per pixel plus 100000 is well above what a frame needs. The vector is then
    // cut to the returned count, or emptied when the count is not positive.
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h * 4 + 100000);
    const int32_t n = CompressBuffer_MJPG(src.data(), w * 2, dst.data(), int32_t(dst.size()), w, h,
                                          quality, flags, kYuy2, 0, state);
    EXPECT_GT(n, 0);
    dst.resize(static_cast<size_t>(std::max(n, 0)));
    return dst;
}

// The DQT of an image as two tables in natural order.
std::array<std::array<int, 64>, 2> Tables(const Image &image) {
    // 0xDB is DQT. Its length 132 is 2 length bytes plus two tables of one id byte and 64 8-bit
    // entries each: 2 + 2 x 65.
    const Segment *dqt = FindSegment(image, 0xDB);
    EXPECT_NE(dqt, nullptr);
    EXPECT_EQ(dqt->length, 132);
    std::array<std::array<int, 64>, 2> t{};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dqt->payload[65 * i], i);  // precision 0, table id i
        // Entries come in zigzag order; kZigzagToNatural puts each back at its row-major position,
        // so Row0 reads the first row.
        for (int k = 0; k < 64; ++k) t[i][kZigzagToNatural[k]] = dqt->payload[65 * i + 1 + k];
    }
    return t;
}

std::array<int, 8> Row0(const std::array<int, 64> &t) {
    std::array<int, 8> r{};
    for (int i = 0; i < 8; ++i) r[i] = t[i];
    return r;
}

TEST(Markers, QuantiserTablesFollowTheQualityRule) {
    auto tables = [](int32_t q) { return Tables(SplitImages(EncodeGray(32, 16, q, 0))[0]); };
    const auto q75 = tables(75);
    EXPECT_EQ(Row0(q75[0]), (std::array<int, 8>{8, 6, 6, 8, 12, 20, 26, 31}));
    EXPECT_EQ(Row0(q75[1]), (std::array<int, 8>{9, 9, 12, 24, 50, 50, 50, 50}));
    const auto q50 = tables(50);
    EXPECT_EQ(Row0(q50[0]), (std::array<int, 8>{16, 12, 13, 19, 30, 52, 70, 87}));
    EXPECT_EQ(Row0(q50[1]), (std::array<int, 8>{17, 19, 27, 55, 124, 130, 136, 142}));

    // At quality 100 both tables are 1 everywhere except natural positions 55 and 62 (2) and 63
    // (3).
    const auto q100 = tables(100);
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 64; ++k) {
            const int expected = k == 63 ? 3 : (k == 55 || k == 62) ? 2 : 1;
            EXPECT_EQ(q100[t][k], expected) << "table " << t << " position " << k;
        }
    }
    const auto q10 = tables(10);
    EXPECT_EQ(q10[0][0], 80);
    EXPECT_EQ(q10[0][7], 255);  // 61 x 1243 clamps

    // Out-of-range qualities act as their limits.
    EXPECT_EQ(tables(0), tables(1));
    EXPECT_EQ(tables(-5), tables(1));
    EXPECT_EQ(tables(101), q100);
    EXPECT_EQ(tables(1000), q100);
}

TEST(Markers, SegmentOrderPerHeaderStyle) {
    struct Case {
        int style;
        const char *order;
        int app0_length;
        bool padded;
    };
    const Case cases[] = {
        {0, "SOI APP0 DRI DQT SOF0 SOS EOI", 16, true},
        {1, "SOI APP0 COM DQT SOF0 SOS EOI", 10, true},
        {2, "SOI APP0 DQT SOF0 SOS EOI", 10, true},
        {3, "SOI APP0 DQT SOF0 SOS EOI", 16, true},
        {4, "SOI APP0 DRI DQT SOF0 SOS EOI", 16, true},
        {5, "SOI APP0 DQT SOF0 SOS EOI", 16, false},
        {6, "SOI APP0 DRI DQT SOF0 SOS EOI", 16, true},  // unknown styles act as 0
        {7, "SOI APP0 DQT SOF0 SOS EOI", 16, false},
        {15, "SOI APP0 DRI DQT SOF0 SOS EOI", 16, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        const auto out = EncodeGray(40, 24, 75, MJPG_HEADER_STYLE(c.style));
        size_t end = 0;
        const auto images = SplitImages(out, &end);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(end, out.size());
        const Image &im = images[0];
        EXPECT_EQ(SegmentOrder(im), c.order);
        const Segment *app0 = FindSegment(im, 0xE0);
        ASSERT_NE(app0, nullptr);
        EXPECT_EQ(app0->length, c.app0_length);
        // Styles 6 and 15 are expected to behave as style 0, so s is the style whose content rules
        // apply below.
        const int s = (c.style == 6 || c.style == 15) ? 0 : c.style;
        // Styles 5 and 7 write a 16-byte JFIF APP0 (14 payload bytes) with no padding. They differ
        // only in the minor version byte: 0 for style 5, 2 for style 7.
        if (s == 5 || s == 7) {
            const std::vector<uint8_t> jfif = {'J', 'F', 'I', 'F', 0, 1, uint8_t(s == 5 ? 0 : 2),
                                               0,   0,   1,   0,   1, 0, 0};
            EXPECT_EQ(std::vector<uint8_t>(app0->payload.begin(), app0->payload.end()), jfif);
            EXPECT_EQ(im.padding, 0u);
        } else {
            // Every other style carries an AVI1 APP0 and ends with 8 to 15 bytes of padding that
            // bring the output to a multiple of 8.
            EXPECT_EQ(std::string(app0->payload.begin(), app0->payload.begin() + 4), "AVI1");
            EXPECT_EQ(app0->payload[4], 0);  // polarity of a single image
            EXPECT_GE(im.padding, 8u);
            EXPECT_LE(im.padding, 15u);
            EXPECT_EQ(out.size() % 8, 0u);
        }
        if (s == 1) {
            const Segment *com = FindSegment(im, 0xFE);
            EXPECT_EQ(std::vector<uint8_t>(com->payload.begin(), com->payload.end()),
                      (std::vector<uint8_t>{0x44, 0x43, 0x33, 0x30, 0x04, 0x01, 0x00, 0x00}));
        }
        // A DRI, where present, sets a restart interval of 0, so the scan has no restart markers.
        if (const Segment *dri = FindSegment(im, 0xDD)) {
            EXPECT_EQ(dri->length, 4);
            EXPECT_EQ(dri->payload[0], 0);
            EXPECT_EQ(dri->payload[1], 0);
        }
        const Segment *sof = FindSegment(im, 0xC0);
        // SOF0 holds 8-bit precision, 24 lines and 40 samples, then three components with ids 0, 1
        // and 2. The first is sampled 2x1 (0x21) with table 0; the other two are 1x1 with table 1.
        EXPECT_EQ(std::vector<uint8_t>(sof->payload.begin(), sof->payload.end()),
                  (std::vector<uint8_t>{8, 0, 24, 0, 40, 3, 0, 0x21, 0, 1, 0x11, 1, 2, 0x11, 1}));
        const Segment *sos = FindSegment(im, 0xDA);
        // SOS lists components 0, 1 and 2 with DC/AC table pairs 0/0, 1/1 and 1/1, then spectral
        // range 0 to 63 and no successive approximation.
        EXPECT_EQ(std::vector<uint8_t>(sos->payload.begin(), sos->payload.end()),
                  (std::vector<uint8_t>{3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0}));
    }
}

TEST(Markers, HuffmanTablesOnlyWithTheirFlag) {
    const auto plain_out = EncodeGray(32, 16, 75, 0);
    const auto plain = SplitImages(plain_out)[0];
    EXPECT_EQ(FindSegment(plain, 0xC4), nullptr);
    const auto with_out = EncodeGray(32, 16, 75, MJPG_FLAG_DHT);
    const auto with = SplitImages(with_out)[0];
    EXPECT_EQ(SegmentOrder(with), "SOI APP0 DRI DQT SOF0 DHT SOS EOI");
    const Segment *dht = FindSegment(with, 0xC4);
    // 418 = 2 length bytes + 4 class/id bytes + 4 x 16 count bytes + 12 + 162 + 12 + 162 symbol
    // bytes.
    ASSERT_EQ(dht->length, 418);
    // Class/id bytes of the four tables in order.
    const auto &p = dht->payload;
    EXPECT_EQ(p[0], 0x00);
    // Each table takes one class/id byte, 16 counts and its symbols (12 for DC, 162 for AC). That
    // puts the tables at offsets 0, 29, 208 and 237, in the order DC 0, AC 0, DC 1, AC 1.
    EXPECT_EQ(p[1 + 16 + 12], 0x10);
    EXPECT_EQ(p[2 * 17 + 12 + 162], 0x01);
    EXPECT_EQ(p[3 * 17 + 24 + 162], 0x11);
}

TEST(Markers, FieldImagesCarryPolarityAndSizeFields) {
    struct Case {
        uint32_t flags;
        uint8_t first, second;
    };
    // Polarity bytes 1 and 2 mark the two field images. FIELD_ORDER leaves them at 1 then 2, while
    // SWAP_POLARITY reverses them.
    const Case cases[] = {
        {MJPG_FLAG_FIELDS, 1, 2},
        {MJPG_FLAG_FIELDS | MJPG_FLAG_FIELD_ORDER, 1, 2},
        {MJPG_FLAG_FIELDS | MJPG_FLAG_SWAP_POLARITY, 2, 1},
    };
    for (const Case &c : cases) {
        const auto out = EncodeGray(720, 480, 75, c.flags);
        EXPECT_EQ(out.size() % 8, 0u);
        const auto images = SplitImages(out);
        ASSERT_EQ(images.size(), 2u);
        size_t offset = 0;
        const uint8_t polarity[2] = {c.first, c.second};
        for (int i = 0; i < 2; ++i) {
            const Image &im = images[i];
            const Segment *app0 = FindSegment(im, 0xE0);
            EXPECT_EQ(app0->payload[4], polarity[i]);
            // Size fields: this image alone, with and without its padding.
            const uint32_t padded = ReadBigEndian32(&app0->payload[6]);
            const uint32_t unpadded = ReadBigEndian32(&app0->payload[10]);
            EXPECT_EQ(unpadded, im.bytes.size());
            EXPECT_EQ(padded, im.bytes.size() + im.padding);
            EXPECT_EQ(static_cast<size_t>(im.bytes.data() - out.data()), offset);
            offset += padded;
            const Segment *sof = FindSegment(im, 0xC0);
            // A 480-line frame gives 240-line fields.
            EXPECT_EQ((sof->payload[1] << 8) | sof->payload[2], 240);
        }
        EXPECT_EQ(offset, out.size());
    }
}

TEST(Markers, FieldsOf1080LinesAre540LineImages) {
    // 1080 lines split evenly into two fields of 540 lines.
    const auto out = EncodeGray(1920, 1080, 75, MJPG_FLAG_FIELDS);
    const auto images = SplitImages(out);
    ASSERT_EQ(images.size(), 2u);
    for (const Image &im : images) {
        const Segment *sof = FindSegment(im, 0xC0);
        EXPECT_EQ((sof->payload[1] << 8) | sof->payload[2], 540);
        // 540 lines are coded as 68 MCU rows (544 lines): the decoder finds
        // exactly the data it needs.
        Planes p;
        std::string error;
        EXPECT_TRUE(DecodeWithLibjpeg(im.bytes, &p, &error)) << error;
        EXPECT_EQ(p.height, 540);
    }
    // One field only: a single image of half height with polarity 0.
    const auto one_out = EncodeGray(1920, 1080, 75, MJPG_FLAG_FIELDS | MJPG_FLAG_ONE_FIELD);
    const auto one = SplitImages(one_out);
    ASSERT_EQ(one.size(), 1u);
    const Segment *sof = FindSegment(one[0], 0xC0);
    EXPECT_EQ((sof->payload[1] << 8) | sof->payload[2], 540);
    // One-field output uses polarity 0, as a single whole-frame image does.
    EXPECT_EQ(FindSegment(one[0], 0xE0)->payload[4], 0);
}

TEST(Markers, PaddingCountsFromTheStartOfTheBuffer) {
    // Whatever the image sizes, every image ends on a multiple of 8 bytes from
    // the start of the output, after 8 to 15 bytes of 0xFF.
    for (int w : {16, 24, 40, 56, 72, 100}) {
        // Style 2 adds no DRI or COM, and widths from 16 to 100 give a range of image lengths for
        // the padding to make up.
        const auto out = EncodeGray(w, 30, 60, MJPG_FLAG_FIELDS | MJPG_HEADER_STYLE(2));
        const auto images = SplitImages(out);
        ASSERT_EQ(images.size(), 2u);
        for (const Image &im : images) {
            const size_t end = static_cast<size_t>(im.bytes.data() - out.data()) + im.bytes.size();
            // end is counted from the start of out, not from the image. This agrees with per-image
            // alignment only because each earlier image already ends on a multiple of 8.
            EXPECT_EQ((end + im.padding) % 8, 0u);
            EXPECT_GE(im.padding, 8u);
            EXPECT_LE(im.padding, 15u);
        }
    }
}

}  // namespace
}  // namespace vex::mjpg::test
