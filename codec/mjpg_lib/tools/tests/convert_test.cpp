// Laying pictures out in the encoder's pixel formats, and the demonstration
// picture.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "mjpg_picture_io.h"

namespace {

using vex::mjpg::picture::convert_picture;
using vex::mjpg::picture::Error;
using vex::mjpg::picture::Frame;
using vex::mjpg::picture::Picture;
using vex::mjpg::picture::PixelFormat;

// Picture from R G B A quadruples, top line first.
Picture picture_of(int32_t width, int32_t height, const std::vector<std::array<uint8_t, 4>> &px) {
    Picture p = Picture::blank(width, height);
    for (size_t i = 0; i < px.size(); ++i) {
        uint8_t *d = p.bgra.data() + 4 * i;
        d[0] = px[i][2], d[1] = px[i][1], d[2] = px[i][0], d[3] = px[i][3];
    }
    return p;
}

std::vector<uint8_t> line_bytes(const Frame &f, int32_t y) {
    const uint8_t *line = f.line0() + static_cast<ptrdiff_t>(y) * f.stride;
    return {line, line + f.width * vex::mjpg::picture::bytes_per_pixel(f.format)};
}

// Distinct values in every channel, so that any exchange of channels shows.
const Picture kTwo = picture_of(2, 1, {{255, 128, 1, 0x40}, {8, 4, 252, 0xC0}});

struct RgbCase {
    const char *name;
    PixelFormat format;
    std::vector<uint8_t> bytes;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RgbCase &c, std::ostream *os) {
    *os << c.name;
}

class ConvertRgb : public testing::TestWithParam<RgbCase> {};

TEST_P(ConvertRgb, PacksTheChannels) {
    const Frame f = convert_picture(kTwo, GetParam().format);
    EXPECT_EQ(line_bytes(f, 0), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ConvertRgb,
    testing::Values(RgbCase{"BGR24", PixelFormat::BGR24, {1, 128, 255, 252, 4, 8}},
                    RgbCase{"BGRX32", PixelFormat::BGRX32, {1, 128, 255, 255, 252, 4, 8, 255}},
                    RgbCase{"BGRA32", PixelFormat::BGRA32, {1, 128, 255, 0x40, 252, 4, 8, 0xC0}},
                    // R 31, G 16, B 0 and R 1, G 0, B 31 in 5-5-5.
                    RgbCase{"RGB555", PixelFormat::RGB555, {0x00, 0x7E, 0x1F, 0x04}},
                    // R 31, G 32, B 0 and R 1, G 1, B 31 in 5-6-5.
                    RgbCase{"RGB565", PixelFormat::RGB565, {0x00, 0xFC, 0x3F, 0x08}}),
    [](const auto &test) { return std::string(test.param.name); });

// BT.601 studio range in floating point, the reference for the 4:2:2 formats.
double ref_y(double r, double g, double b) {
    return 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
}
double ref_cb(double r, double g, double b) {
    return 128 + (-37.797 * r - 74.203 * g + 112 * b) / 255;
}
double ref_cr(double r, double g, double b) {
    return 128 + (112 * r - 93.786 * g - 18.214 * b) / 255;
}

struct YuvCase {
    const char *name;
    PixelFormat format;
    std::array<int, 4> at;  // byte of Y0, Cb, Y1, Cr within a pixel pair's group
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const YuvCase &c, std::ostream *os) {
    *os << c.name;
}

class ConvertYuv : public testing::TestWithParam<YuvCase> {};

// An odd width on packed lines: the lone last pixel's group is cut at the end
// of the line and must not spill into the next line.
TEST_P(ConvertYuv, MatchesBt601StudioRange) {
    const YuvCase &c = GetParam();
    const Picture p = picture_of(3, 2,
                                 {{255, 255, 255, 255},
                                  {0, 0, 0, 255},
                                  {255, 0, 0, 255},
                                  {0, 255, 0, 255},
                                  {0, 0, 255, 255},
                                  {200, 60, 180, 255}});
    const Frame f = convert_picture(p, c.format);
    ASSERT_EQ(f.stride, 6);
    for (int32_t y = 0; y < 2; ++y) {
        const auto line = line_bytes(f, y);
        for (int32_t x = 0; x < 3; x += 2) {
            const uint8_t *p0 = p.pixel(x, y);
            const uint8_t *p1 = x + 1 < 3 ? p.pixel(x + 1, y) : p0;
            const double r = (p0[2] + p1[2]) / 2.0, g = (p0[1] + p1[1]) / 2.0,
                         b = (p0[0] + p1[0]) / 2.0;
            const double want[4] = {ref_y(p0[2], p0[1], p0[0]), ref_cb(r, g, b),
                                    ref_y(p1[2], p1[1], p1[0]), ref_cr(r, g, b)};
            for (int k = 0; k < 4; ++k) {
                const size_t at = static_cast<size_t>(x) * 2 + static_cast<size_t>(c.at[k]);
                if (at >= line.size()) continue;  // beyond the odd width
                EXPECT_NEAR(line[at], want[k], 1.0)
                    << "line " << y << " pixel " << x << " sample " << k;
            }
        }
    }
    // Exact anchors: white and black at studio levels, neutral chroma.
    EXPECT_EQ(
        line_bytes(convert_picture(picture_of(2, 1, {{255, 255, 255, 255}, {255, 255, 255, 255}}),
                                   c.format),
                   0)[static_cast<size_t>(c.at[0])],
        235);
    EXPECT_EQ(
        line_bytes(convert_picture(picture_of(2, 1, {{0, 0, 0, 255}, {0, 0, 0, 255}}), c.format),
                   0)[static_cast<size_t>(c.at[1])],
        128);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertYuv,
                         testing::Values(YuvCase{"YUYV", PixelFormat::YUYV, {0, 1, 2, 3}},
                                         YuvCase{"UYVY", PixelFormat::UYVY, {1, 0, 3, 2}},
                                         YuvCase{"VYUY", PixelFormat::VYUY, {1, 2, 3, 0}}),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(ConvertFrame, StrideSetsTheLineDistanceAndDirection) {
    const Picture p = picture_of(3, 2,
                                 {{1, 2, 3, 255},
                                  {4, 5, 6, 255},
                                  {7, 8, 9, 255},
                                  {10, 11, 12, 255},
                                  {13, 14, 15, 255},
                                  {16, 17, 18, 255}});
    const std::vector<uint8_t> top = {3, 2, 1, 6, 5, 4, 9, 8, 7};
    const std::vector<uint8_t> bottom = {12, 11, 10, 15, 14, 13, 18, 17, 16};

    const Frame down = convert_picture(p, PixelFormat::BGR24, 12);
    EXPECT_EQ(down.first_line, 0u);
    EXPECT_EQ(std::vector<uint8_t>(down.bytes.begin(), down.bytes.begin() + 9), top);
    EXPECT_EQ(std::vector<uint8_t>(down.bytes.begin() + 12, down.bytes.begin() + 21), bottom);

    const Frame up = convert_picture(p, PixelFormat::BGR24, -12);
    EXPECT_EQ(up.first_line, 12u);
    EXPECT_EQ(std::vector<uint8_t>(up.bytes.begin(), up.bytes.begin() + 9), bottom);
    EXPECT_EQ(std::vector<uint8_t>(up.bytes.begin() + 12, up.bytes.begin() + 21), top);
    EXPECT_EQ(vex::mjpg::picture::frame_bytes(3, 2, -12, PixelFormat::BGR24), 21u);
    EXPECT_GE(up.bytes.size(), 21u + vex::mjpg::picture::kFrameSlack);

    for (int32_t stride : {8, -8}) {
        EXPECT_THROW(convert_picture(p, PixelFormat::BGR24, stride), Error) << stride;
    }
}

TEST(DemoPicture, IsDeterministicAndBuiltToAnySize) {
    const Picture a = vex::mjpg::picture::make_demo_picture(1920, 1080);
    const Picture b = vex::mjpg::picture::make_demo_picture(1920, 1080);
    EXPECT_EQ(a.bgra, b.bgra);
    // First bar: 75 % white; last bar: 75 % blue.
    EXPECT_EQ(std::vector<uint8_t>(a.pixel(0, 0), a.pixel(0, 0) + 4),
              (std::vector<uint8_t>{191, 191, 191, 255}));
    EXPECT_EQ(std::vector<uint8_t>(a.pixel(1919, 0), a.pixel(1919, 0) + 4),
              (std::vector<uint8_t>{191, 0, 0, 255}));
    for (auto [w, h] : {std::pair{16, 16}, {17, 31}, {720, 480}}) {
        const Picture p = vex::mjpg::picture::make_demo_picture(w, h);
        EXPECT_EQ(p.bgra.size(), static_cast<size_t>(w) * h * 4);
    }
    EXPECT_THROW(vex::mjpg::picture::make_demo_picture(15, 16), Error);
}

}  // namespace
