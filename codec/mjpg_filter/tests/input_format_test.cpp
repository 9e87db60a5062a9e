// The description of input types (strides, first line, sizes) and the output type built from
// it; refused input types.
#include "input_format.h"

#include <gtest/gtest.h>
#include <pl_enc_mjpg.h>

#include <vector>

#include "encoder_test_support.h"

namespace vex::mjpgfilter::test {
namespace {

// One input shape and what DescribeInput must make of it. The stride is negative for bottom-up
// RGB, where the first line read lies at the end of the buffer.
struct DescribeCase {
    const char *what;
    VideoTypeShape shape;
    uint32_t fourcc;
    int32_t stride;
    int32_t firstLine;
    int32_t frameBytes;
};

TEST(InputDescription, StridesFirstLineAndSizesFollowTheBitmapHeader) {
    // Worked values: YUY2 720 wide at 2 bytes per pixel gives a stride of 1440 and 1440*480 =
    // 691200 bytes. Bottom-up RGB24 640x480 gives a stride of -1920 and a first line at 1920*479 =
    // 919680. RGB32 16x4 gives -64 and 64*3 = 192. A negative height makes RGB top-down, while YUV
    // is top-down whatever the sign.
    const DescribeCase cases[] = {
        {"YUY2 720x480",
         {MEDIASUBTYPE_YUY2, 720, 480, 16},
         MJPG_FOURCC('Y', 'U', 'Y', '2'),
         1440,
         0,
         691200},
        {"UYVY, negative height stays top-down",
         {MEDIASUBTYPE_UYVY, 720, -480, 16},
         MJPG_FOURCC('U', 'Y', 'V', 'Y'),
         1440,
         0,
         691200},
        {"YUYV in VIDEOINFOHEADER2",
         {MEDIASUBTYPE_YUYV, 64, 32, 16, true},
         MJPG_FOURCC('Y', 'U', 'Y', 'V'),
         128,
         0,
         4096},
        {"RGB24 bottom-up",
         {MEDIASUBTYPE_RGB24, 640, 480, 24},
         MJPG_FOURCC('B', 'G', 'R', '3'),
         -1920,
         919680,
         921600},
        {"RGB24 top-down",
         {MEDIASUBTYPE_RGB24, 640, -480, 24},
         MJPG_FOURCC('B', 'G', 'R', '3'),
         1920,
         0,
         921600},
        {"RGB32 bottom-up",
         {MEDIASUBTYPE_RGB32, 16, 4, 32},
         MJPG_FOURCC('B', 'G', 'R', '4'),
         -64,
         192,
         256},
        {"ARGB32 bottom-up",
         {MEDIASUBTYPE_ARGB32, 16, 4, 32},
         MJPG_FOURCC('B', 'G', 'R', 'A'),
         -64,
         192,
         256},
        // Padded lines: the stride comes from the image size.
        {"YUY2 with padded lines",
         {MEDIASUBTYPE_YUY2, 10, 4, 16, false, 4 * 32},
         MJPG_FOURCC('Y', 'U', 'Y', '2'),
         32,
         0,
         80},
        // No image size: RGB lines are DWORD-aligned.
        {"RGB24 odd width without image size",
         {MEDIASUBTYPE_RGB24, 5, 2, 24, false, 1},
         MJPG_FOURCC('B', 'G', 'R', '3'),
         0,
         0,
         30},
    };
    // In the padded case the stride is the image size over the lines, 128/4 = 32, while frameBytes
    // counts pixel bytes only, 10*2*4 = 80.
    for (const DescribeCase &c : cases) {
        SCOPED_TRACE(c.what);
        VideoTypeShape shape = c.shape;
        CMediaType type = MakeVideoType(shape);
        // An image size of 1 marks the case whose header must say 0: the shape makes a valid type,
        // and then biSizeImage is zeroed. The cast to VIDEOINFOHEADER holds because that case does
        // not use VIDEOINFOHEADER2.
        if (shape.imageSize == 1)
            reinterpret_cast<VIDEOINFOHEADER *>(type.Format())->bmiHeader.biSizeImage = 0;
        InputDescription d;
        ASSERT_EQ(DescribeInput(type, &d), S_OK);
        EXPECT_EQ(d.format->fourcc, c.fourcc);
        // The case's own stride and first-line fields go unused here, and frameBytes stays
        // unpadded at 5*3*2 = 30.
        if (shape.imageSize == 1) {
            EXPECT_EQ(d.lineStride, -16);  // 15 bytes of pixels, padded to 16, bottom-up
            EXPECT_EQ(d.firstLineOffset, 16);
        } else {
            EXPECT_EQ(d.lineStride, c.stride);
            EXPECT_EQ(d.firstLineOffset, c.firstLine);
        }
        EXPECT_EQ(d.frameBytes, c.frameBytes);
        EXPECT_EQ(d.frameDuration, 400000);
        // Every line read lies inside the sample.
        const int64_t last = int64_t{d.firstLineOffset} + int64_t{d.lineStride} * (d.height - 1);
        EXPECT_GE(std::min<int64_t>(d.firstLineOffset, last), 0);
        EXPECT_LE(std::max<int64_t>(d.firstLineOffset, last) + d.width * (shape.bitCount / 8),
                  d.bytesNeeded);
    }
}

TEST(InputDescription, RefusesWhatTheEncoderCannotReadSafely) {
    struct Refused {
        const char *what;
        VideoTypeShape shape;
    };
    // The refused cases are: unsupported subtypes, a bit count that disagrees with the subtype,
    // and an odd width for packed YUV, where two pixels share one chroma pair. Also refused are
    // zero sizes, an image size of 100 bytes per line when 64 pixels need 128, and a width above
    // 65535, the most a JPEG frame header can hold.
    const Refused cases[] = {
        {"RGB555", {MEDIASUBTYPE_RGB555, 64, 32, 16}},
        {"NV12", {MEDIASUBTYPE_NV12, 64, 32, 12}},
        {"bit count of another layout", {MEDIASUBTYPE_RGB24, 64, 32, 32}},
        {"odd YUV width", {MEDIASUBTYPE_YUY2, 63, 32, 16}},
        {"zero height", {MEDIASUBTYPE_YUY2, 64, 0, 16, false, 4096}},
        {"zero width", {MEDIASUBTYPE_RGB32, 0, 32, 32, false, 4096}},
        {"image size too small for a line", {MEDIASUBTYPE_YUY2, 64, 32, 16, false, 32 * 100}},
        {"wider than a JPEG frame", {MEDIASUBTYPE_YUY2, 65536, 2, 16}},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.what);
        InputDescription d;
        EXPECT_EQ(DescribeInput(MakeVideoType(c.shape), &d), E_INVALIDARG);
    }

    CMediaType audio = MakeVideoType({MEDIASUBTYPE_YUY2, 64, 32, 16});
    audio.SetType(MEDIATYPE_Audio);
    CMediaType otherFormat = MakeVideoType({MEDIASUBTYPE_YUY2, 64, 32, 16});
    otherFormat.SetFormatType(FORMAT_MPEG2Video);
    CMediaType shortBlock = MakeVideoType({MEDIASUBTYPE_YUY2, 64, 32, 16, true});
    const std::vector<BYTE> block(shortBlock.Format(),
                                  shortBlock.Format() + shortBlock.FormatLength());
    shortBlock.SetFormat(block.data(), sizeof(VIDEOINFOHEADER2) - 1);
    CMediaType noBlock(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    // These types are refused before any layout is read: non-video, an unknown format type, a
    // VIDEOINFOHEADER2 block one byte short, and no format block at all.
    for (const CMediaType *type : {&audio, &otherFormat, &shortBlock, &noBlock}) {
        InputDescription d;
        EXPECT_EQ(DescribeInput(*type, &d), E_INVALIDARG) << type->FormatType()->Data1;
    }
}

TEST(OutputType, MotionJpegInVideoInfoWithTheInputSizeAndRate) {
    InputDescription d;
    // A VIDEOINFOHEADER2 RGB24 input still gets a plain VIDEOINFOHEADER output, sized like the raw
    // frame at 640*480*3 = 921600.
    ASSERT_EQ(DescribeInput(MakeVideoType({MEDIASUBTYPE_RGB24, 640, 480, 24, true}), &d), S_OK);
    CMediaType type;
    BuildOutputType(d, MEDIASUBTYPE_MJPG, &type);
    EXPECT_EQ(type.majortype, MEDIATYPE_Video);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_MJPG);
    EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
    EXPECT_FALSE(type.bTemporalCompression);
    EXPECT_EQ(type.lSampleSize, 921600u);
    ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
    const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(type.pbFormat);
    EXPECT_EQ(vih->rcSource.right, 640);
    EXPECT_EQ(vih->rcTarget.bottom, 480);
    EXPECT_EQ(vih->dwBitRate, 3600000u);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    EXPECT_EQ(vih->bmiHeader.biSize, 40u);
    EXPECT_EQ(vih->bmiHeader.biWidth, 640);
    EXPECT_EQ(vih->bmiHeader.biHeight, 480);
    EXPECT_EQ(vih->bmiHeader.biPlanes, 1);
    EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
    EXPECT_EQ(vih->bmiHeader.biCompression, MJPG_FOURCC('M', 'J', 'P', 'G'));
    EXPECT_EQ(vih->bmiHeader.biSizeImage, 921600u);
    EXPECT_GT(OutputBufferBytes(d), d.frameBytes);
}

}  // namespace
}  // namespace vex::mjpgfilter::test
