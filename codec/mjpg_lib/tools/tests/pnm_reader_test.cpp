// PPM/PGM decoding: each variant on a tiny fixture, and malformed files
// rejected with a message that says what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "damage.h"
#include "mjpg_picture_io.h"

namespace {

using vex::mjpg::picture::decode_pnm;
using vex::mjpg::picture::Error;
using vex::mjpg::picture::Picture;
using namespace std::string_literals;

// Copies every character, including the NUL bytes that the s literals keep.
std::vector<uint8_t> bytes_of(const std::string &s) {
    return {s.begin(), s.end()};
}

// Pixels as R G B, top line first.
std::vector<uint8_t> rgb_of(const Picture &p) {
    // Pixels are stored B, G, R, A, so the channels are reversed into R G B, and every decoded
    // pixel must be opaque.
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            const uint8_t *px = p.pixel(x, y);
            out.insert(out.end(), {px[2], px[1], px[0]});
            EXPECT_EQ(px[3], 255);
        }
    }
    return out;
}

struct PnmCase {
    const char *name;
    std::string file;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> rgb;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PnmCase &c, std::ostream *os) {
    *os << c.name;
}

class PnmDecode : public testing::TestWithParam<PnmCase> {};

TEST_P(PnmDecode, GivesThePixels) {
    const PnmCase &c = GetParam();
    const Picture p = decode_pnm(bytes_of(c.file));
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(rgb_of(p), c.rgb);
}

// A 2x2 binary RGB file; the s suffix keeps the zero bytes in the string.
const std::string kP6 = "P6\n2 2\n255\n\x01\x02\x03\xff\x00\x80\x10\x20\x30\x00\x00\x00"s;

// The expected samples show scaling to 0..255, rounded: with maxval 15, 7 becomes 7*255/15 = 119.
// 16-bit samples are big-endian, so 0x8000 becomes 128 and 0x00FF becomes 1. In the last case '*'
// is byte 42, and the bytes past the raster are ignored.
INSTANTIATE_TEST_SUITE_P(
    Variants, PnmDecode,
    testing::Values(
        PnmCase{"P6", kP6, 2, 2, {1, 2, 3, 255, 0, 128, 16, 32, 48, 0, 0, 0}},
        PnmCase{"P5", "P5 3 1 255\n\x00\x7f\xff"s, 3, 1, {0, 0, 0, 127, 127, 127, 255, 255, 255}},
        PnmCase{"P3WithComments",
                "P3 # colour\n#size next\n 2 1\n# max\n255\n255 0 0\n0 0 255\n",
                2,
                1,
                {255, 0, 0, 0, 0, 255}},
        PnmCase{"P2",
                "P2\n2 2\n255\n0 64\n128\t255",
                2,
                2,
                {0, 0, 0, 64, 64, 64, 128, 128, 128, 255, 255, 255}},
        PnmCase{
            "P2Maxval15Scaled", "P2 3 1 15 0 7 15", 3, 1, {0, 0, 0, 119, 119, 119, 255, 255, 255}},
        PnmCase{"P6Maxval65535", "P6 1 1 65535\n\xff\xff\x80\x00\x00\xff"s, 1, 1, {255, 128, 1}},
        PnmCase{"P5CommentBeforeMaxvalAndTrailingBytes",
                "P5\n1 1\n#c\n255\n*extra"s,
                1,
                1,
                {42, 42, 42}}),
    [](const auto &test) { return std::string(test.param.name); });

struct BadCase {
    const char *name;
    std::string file;
    const char *message;  // part of the error text
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadCase &c, std::ostream *os) {
    *os << c.name;
}

class PnmReject : public testing::TestWithParam<BadCase> {};

// Each malformed file must throw Error with the fragment in its text.
TEST_P(PnmReject, ThrowsWithAClearMessage) {
    const BadCase &c = GetParam();
    try {
        decode_pnm(bytes_of(c.file));
        FAIL() << "accepted";
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// A maxval above 255 means two-byte samples, so 300 needs 4 raster bytes where 3 are given, and
// 0x0400 = 1024 is above 1000. HugeButPlausibleSize passes the size limits and fails only because
// no raster follows.
INSTANTIATE_TEST_SUITE_P(
    Malformed, PnmReject,
    testing::Values(
        BadCase{"NoSignature", "Q6 1 1 255\n", "not a PPM/PGM"},
        BadCase{"OnlySignature", "P6", "whitespace"},
        BadCase{"HeaderEnds", "P6 2 2", "ends before the maximum value"},
        BadCase{"TruncatedRaster", "P6 2 1 255\n\x01\x02\x03\x04"s, "truncated"},
        BadCase{"SixteenBitTruncated", "P5 2 1 300\n\x01\x02\x03"s, "truncated"},
        BadCase{"ZeroWidth", "P5 0 1 255\n", "empty"},
        BadCase{"HugeWidth", "P5 99999999999999999999 1 255\n", "larger than 65535"},
        BadCase{"HugeButPlausibleSize", "P6 65535 65535 255\n", "truncated"},
        BadCase{"MaxvalZero", "P5 1 1 0\n\x00", "maximum value is 0"},
        BadCase{"MaxvalTooBig", "P5 1 1 65536\n\x00", "larger than 65535"},
        BadCase{"LetterInNumber", "P5 1x 1 255\n\x00", "unexpected character"},
        BadCase{"SampleAboveMaxval", "P2 1 1 100 101", "above the maximum value"},
        BadCase{"SampleAboveMaxval16", "P5 1 1 1000\n\x04\x00"s, "above the maximum"},
        BadCase{"PlainTooFewSamples", "P3 2 1 255 1 2 3 4 5                 ", "found 5 of 6"},
        BadCase{"PlainNotANumber", "P2 2 1 255 1 x                 ", "expected a number"},
        BadCase{"Bitmap", "P4 8 1\n\x00", "P1/P4"}, BadCase{"Pam", "P7\nWIDTH 1\n", "P7"}),
    [](const auto &test) { return std::string(test.param.name); });

// Every shorter prefix of a binary file lacks pixel data and must be refused.
TEST(PnmDecode, EveryTruncationOfABinaryFileIsRejected) {
    // Every shorter prefix must throw, from the empty one to the one missing only the last byte.
    // The full file must decode, which shows that each byte is needed.
    for (const std::string &file : {kP6, "P5 3 1 65535\n\x00\x01\x02\x03\x04\x05"s}) {
        const auto bytes = bytes_of(file);
        for (size_t n = 0; n < bytes.size(); ++n) {
            EXPECT_THROW(decode_pnm(std::span(bytes).first(n)), Error) << "prefix of " << n;
        }
        EXPECT_NO_THROW(decode_pnm(bytes));
    }
}

// Binary 8-bit, binary 16-bit, plain with comments, and plain with a small maxval each go through
// random damage.
TEST(PnmDecode, RandomDamageIsDecodedOrRejected) {
    for (const std::string &file :
         {kP6, "P5 3 1 65535\n\x00\x01\x02\x03\x04\x05"s,
          "P3 # c\n2 2 255\n1 2 3 4 5 6\n7 8 9 10 11 12\n"s, "P2 3 1 15 0 7 15\n"s}) {
        vex::mjpg::test::expect_damage_handled(bytes_of(file),
                                               [](const auto &b) { return decode_pnm(b); });
    }
}

}  // namespace
