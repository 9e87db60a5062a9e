// Every layout, header style and field mode, with and without rate control,
// decodes with libjpeg-turbo and with FFmpeg to the source picture.
//
// PSNR floor, over Y, Cb and Cr against the exact floating-point planes of
// the source: these pictures measure 43.8 to 54 dB (smooth content at quality
// 75 or a 5000-byte target, detailed content at quality 95). 38 dB leaves
// room for the fixed-point colour conversion and for scales rate control may
// pick, while a wrong block order, swapped chroma, mixed-up fields or a lost
// line all fall far below it (10 to 25 dB).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders.h"
#include "jpeg_stream.h"
#include "pl_enc_mjpg.h"
#include "test_frames.h"

namespace vex::mjpg::test {
namespace {

// Runs each pixel layout in kLayouts through the encoder, splits the output into its JPEG images
// and checks each image against expected planes with two independent decoders. MakeLayoutCase
// turns one RGB picture into a source frame in the layout under test, together with the planes
// that frame should decode to; FieldOf picks the lines of one field from those planes. The first
// test walks header styles 0 to 8, every entry of kModes and each on/off combination of rate
// control and Huffman tables. The second encodes a bottom-up frame of detailed content. Both go
// through Encode, which picks the entry point by the layout's fourcc.
constexpr double kMinPsnr = 38.0;

struct LayoutParam {
    const char *name;
    uint32_t fourcc;  // 0: internal layout only
    uint32_t layout;
};

const LayoutParam kLayouts[] = {
    {"YUY2", MJPG_FOURCC('Y', 'U', 'Y', '2'), MJPG_LAYOUT_YUY2},
    {"YUYV", MJPG_FOURCC('Y', 'U', 'Y', 'V'), MJPG_LAYOUT_YUY2},
    {"YuYv", MJPG_FOURCC('Y', 'u', 'Y', 'v'), MJPG_LAYOUT_YUY2_ALT},
    {"UYVY", MJPG_FOURCC('U', 'Y', 'V', 'Y'), MJPG_LAYOUT_UYVY},
    {"UyVy", MJPG_FOURCC('U', 'y', 'V', 'y'), MJPG_LAYOUT_UYVY_ALT},
    {"VYUY", MJPG_FOURCC('V', 'Y', 'U', 'Y'), MJPG_LAYOUT_VYUY},
    {"BGR3", MJPG_FOURCC('B', 'G', 'R', '3'), MJPG_LAYOUT_BGR24},
    {"BGR4", MJPG_FOURCC('B', 'G', 'R', '4'), MJPG_LAYOUT_BGRX32},
    {"BGRA", MJPG_FOURCC('B', 'G', 'R', 'A'), MJPG_LAYOUT_BGRA32},
    {"R555", MJPG_FOURCC('R', '5', '5', '5'), MJPG_LAYOUT_RGB555},
    {"R565", MJPG_FOURCC('R', '5', '6', '5'), MJPG_LAYOUT_RGB565},
    {"BGR24_FULL", 0, MJPG_LAYOUT_BGR24_FULL},
    {"BGRX32_FULL", 0, MJPG_LAYOUT_BGRX32_FULL},
    {"BGRA32_FULL", 0, MJPG_LAYOUT_BGRA32_FULL},
};

struct Mode {
    const char *name;
    uint32_t flags;
};

const Mode kModes[] = {
    {"single", 0},
    {"fields", MJPG_FLAG_FIELDS},
    {"fields, even first", MJPG_FLAG_FIELDS | MJPG_FLAG_FIELD_ORDER},
    {"fields, swapped", MJPG_FLAG_FIELDS | MJPG_FLAG_SWAP_POLARITY},
    {"one field", MJPG_FLAG_FIELDS | MJPG_FLAG_ONE_FIELD | MJPG_FLAG_FIELD_ORDER},
};

// Layouts with a fourcc go through CompressBuffer_MJPG; the rest go through
// CompressBufferMJPEGInternal, whose argument order differs: destination first, then the layout,
// with quality last.
int32_t Encode(const LayoutParam &l, const Frame &f, int w, int h, int32_t quality, uint32_t flags,
               std::vector<uint8_t> &dst, int32_t *state) {
    if (l.fourcc != 0) {
        return CompressBuffer_MJPG(f.origin(), int32_t(f.stride), dst.data(), int32_t(dst.size()),
                                   w, h, quality, flags, l.fourcc, 0, state);
    }
    // The internal entry is always handed a state array here, so a null state is replaced by this
    // local one initialised to {256, 0}; it lives only for this call.
    int32_t local[2] = {256, 0};
    return CompressBufferMJPEGInternal(dst.data(), int32_t(dst.size()), f.origin(),
                                       int32_t(f.stride), w, h, flags, l.layout,
                                       state != nullptr ? state : local, quality);
}

// Decodes the same bytes once per decoder and requires each result to reach kMinPsnr. A failed
// ASSERT returns from this helper only, so the caller's loops go on to the next case.
void ExpectDecodes(const Image &image, const Planes &expected, const std::string &what) {
    Planes a, b;
    std::string error;
    ASSERT_TRUE(DecodeWithLibjpeg(image.bytes, &a, &error)) << what << ": " << error;
    EXPECT_GE(Psnr(expected, a), kMinPsnr) << what << " (libjpeg-turbo)";
    ASSERT_TRUE(DecodeWithFfmpeg(image.bytes, &b, &error)) << what << ": " << error;
    EXPECT_GE(Psnr(expected, b), kMinPsnr) << what << " (FFmpeg)";
}

class DecodeTest : public ::testing::TestWithParam<LayoutParam> {};

TEST_P(DecodeTest, EveryStyleAndModeDecodesToTheSource) {
    const LayoutParam &l = GetParam();
    // Neither dimension a multiple of 16 or 8; odd line count for fields.
    const int w = 90, h = 75;
    const RgbPicture picture = MakePicture(Content::kSmooth, w, h);
    const LayoutCase c = MakeLayoutCase(picture, l.layout, 6);
    // 1 MiB is many times the raw size of a 90 x 75 frame, so a non-positive return is read as a
    // failure, not as a full buffer.
    std::vector<uint8_t> dst(1 << 20);

    // 9 styles x 5 modes x 2 x 2 gives 180 encodes per layout, each labelled in `what` so a
    // failure names its exact combination.
    for (int style = 0; style <= 8; ++style) {
        for (const Mode &mode : kModes) {
            for (bool rate : {false, true}) {
                for (bool dht : {false, true}) {
                    uint32_t flags = mode.flags | MJPG_HEADER_STYLE(style);
                    // With rate control the quality argument becomes the byte target 5000, and
                    // retry is switched on together with it.
                    if (rate) flags |= MJPG_FLAG_RATE_CONTROL | MJPG_FLAG_RETRY;
                    if (dht) flags |= MJPG_FLAG_DHT;
                    const std::string what = std::string(l.name) + ", style " +
                                             std::to_string(style) + ", " + mode.name +
                                             (rate ? ", rate control" : "") + (dht ? ", DHT" : "");
                    const int32_t n =
                        Encode(l, c.frame, w, h, rate ? 5000 : 75, flags, dst, nullptr);
                    ASSERT_GT(n, 0) << what;
                    const auto images = SplitImages({dst.data(), size_t(n)});
                    const bool fields = (flags & MJPG_FLAG_FIELDS) != 0;
                    const bool one = (flags & MJPG_FLAG_ONE_FIELD) != 0;
                    // Field mode yields one image per field, two in all, except with ONE_FIELD,
                    // which yields one; without the field flag there is a single whole-frame
                    // image.
                    ASSERT_EQ(images.size(), fields && !one ? 2u : 1u) << what;
                    if (!fields) {
                        ExpectDecodes(images[0], c.expected, what);
                        continue;
                    }
                    // Works out which field comes first. FIELD_ORDER sets p to 1, SWAP_POLARITY
                    // flips it, and p == 1 puts field 0 first. For example, FIELDS | FIELD_ORDER
                    // gives p = 1 and first = 0; adding SWAP_POLARITY gives p = 0 and first = 1.
                    int p = (flags & MJPG_FLAG_FIELD_ORDER) ? 1 : 0;
                    if (flags & MJPG_FLAG_SWAP_POLARITY) p ^= 1;
                    const int first = p ? 0 : 1;
                    // With ONE_FIELD only this first field is encoded, so images[0] is the only
                    // image checked.
                    ExpectDecodes(images[0], FieldOf(c.expected, first), what + ", first field");
                    if (!one) {
                        ExpectDecodes(images[1], FieldOf(c.expected, 1 - first),
                                      what + ", second field");
                    }
                }
            }
        }
    }
}

TEST_P(DecodeTest, BottomUpFramesAndDetailedContent) {
    const LayoutParam &l = GetParam();
    // 133 x 47 again avoids multiples of 8 and 16. The frame is stored bottom-up and encoded at
    // quality 95 with no flags.
    const int w = 133, h = 47;
    const RgbPicture picture = MakePicture(Content::kDetailed, w, h, 7);
    const LayoutCase c = MakeLayoutCase(picture, l.layout, 0, /*bottom_up=*/true);
    std::vector<uint8_t> dst(1 << 20);
    const int32_t n = Encode(l, c.frame, w, h, 95, 0, dst, nullptr);
    ASSERT_GT(n, 0);
    const auto images = SplitImages({dst.data(), size_t(n)});
    ASSERT_EQ(images.size(), 1u);
    ExpectDecodes(images[0], c.expected, l.name);
}

// The name generator makes each instantiation's test name the layout name, e.g.
// Layouts/DecodeTest.BottomUpFramesAndDetailedContent/BGRA.
INSTANTIATE_TEST_SUITE_P(Layouts, DecodeTest, ::testing::ValuesIn(kLayouts),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vex::mjpg::test
