// The encoder in a running graph: every accepted input layout, bottom-up RGB included,
// progressive and interlaced, through source -> encoder -> renderer; each delivered frame
// decodes with libjpeg-turbo to its source picture (fields in the right order), frames that
// cannot be coded are dropped and reported upstream, and a format change mid-stream is taken
// or refused cleanly.
#include <gtest/gtest.h>
#include <pl_enc_mjpg.h>
#include <platform/media/errors.h>

#include <random>
#include <string>
#include <vector>

#include "decoders.h"
#include "encoder_test_support.h"
#include "graph_support.h"
#include "jpeg_stream.h"
#include "test_frames.h"

namespace vex::mjpgfilter::test {
namespace {

using namespace vex::mjpg::test;
namespace P = MJPGEncParam;

// The library's decode tests' floor: a wrong line order, swapped chroma or fields in the wrong
// order fall far below it.
constexpr double kMinPsnr = 38.0;

struct LayoutRow {
    const char *name;
    GUID subtype;
    uint32_t layout;
    WORD bitCount;
    bool bottomUp;  // RGB stored last line first, positive height
    int extra;      // bytes of padding per line
};

const LayoutRow kLayouts[] = {
    {"YUY2", MEDIASUBTYPE_YUY2, MJPG_LAYOUT_YUY2, 16, false, 0},
    {"UYVY", MEDIASUBTYPE_UYVY, MJPG_LAYOUT_UYVY, 16, false, 0},
    {"YUYV", MEDIASUBTYPE_YUYV, MJPG_LAYOUT_YUY2, 16, false, 0},
    {"RGB24 bottom-up", MEDIASUBTYPE_RGB24, MJPG_LAYOUT_BGR24, 24, true, 0},
    {"RGB24 top-down", MEDIASUBTYPE_RGB24, MJPG_LAYOUT_BGR24, 24, false, 0},
    {"RGB32 bottom-up", MEDIASUBTYPE_RGB32, MJPG_LAYOUT_BGRX32, 32, true, 0},
    {"ARGB32 bottom-up", MEDIASUBTYPE_ARGB32, MJPG_LAYOUT_BGRA32, 32, true, 0},
    {"RGB24 bottom-up, padded lines", MEDIASUBTYPE_RGB24, MJPG_LAYOUT_BGR24, 24, true, 2},
};

struct Source {
    CMediaType type;
    std::vector<SourceFrame> frames;
    std::vector<Planes> expected;
};

// Two frames of different pictures in the row's layout, and the type that describes them.
Source MakeSource(const LayoutRow &row, int width, int height, bool interlaced) {
    Source s;
    for (uint32_t seed : {1u, 2u}) {
        const LayoutCase c = MakeLayoutCase(MakePicture(Content::kDetailed, width, height, seed),
                                            row.layout, row.extra, row.bottomUp);
        s.frames.push_back({c.frame.bytes, {}});
        s.expected.push_back(c.expected);
    }
    const bool rgb = row.bitCount != 16;
    const LONG signedHeight = rgb && !row.bottomUp ? -height : height;
    s.type = MakeVideoType({row.subtype, width, signedHeight, row.bitCount, interlaced,
                            static_cast<DWORD>(s.frames[0].bytes.size())});
    return s;
}

void ExpectDecodesTo(const Image &image, const Planes &expected, const std::string &what) {
    Planes decoded;
    std::string error;
    ASSERT_TRUE(DecodeWithLibjpeg(image.bytes, &decoded, &error)) << what << ": " << error;
    ASSERT_EQ(decoded.width, expected.width) << what;
    ASSERT_EQ(decoded.height, expected.height) << what;
    EXPECT_GE(Psnr(expected, decoded), kMinPsnr) << what;
}

class EncoderGraph : public ::testing::Test {
protected:
    void SetUp() override {
        ClearEncoderSettings();
        encoder_ = NewEncoder();
        config_ = ConfigOf(encoder_.Get());
    }
    vex::ComPtr<IBaseFilter> encoder_;
    vex::ComPtr<ModuleConfig::IModuleConfig> config_;
};

TEST_F(EncoderGraph, EveryLayoutProgressiveDecodesToItsSource) {
    ASSERT_EQ(CommitParams(config_.Get(), {{P::Quality, 95}}), S_OK);
    for (const LayoutRow &row : kLayouts) {
        SCOPED_TRACE(row.name);
        const Source s = MakeSource(row, 90, 50, false);
        const GraphRun run = RunEncoderGraph(encoder_.Get(), s.type, s.frames);
        ASSERT_EQ(run.connect, S_OK);
        EXPECT_EQ(run.completion, EC_COMPLETE);
        ASSERT_EQ(run.samples.size(), 2u);
        for (std::size_t i = 0; i < run.samples.size(); ++i) {
            EXPECT_EQ(run.samples[i].start, static_cast<REFERENCE_TIME>(i) * 400000);
            EXPECT_TRUE(run.samples[i].syncPoint);
            const auto images = SplitImages(run.samples[i].bytes);
            ASSERT_EQ(images.size(), 1u);
            ExpectDecodesTo(images[0], s.expected[i], "frame " + std::to_string(i));
        }
    }
}

// Interlaced input coded as two fields: the first image holds the odd lines unless the field
// order is inverted.
TEST_F(EncoderGraph, EveryLayoutInterlacedDecodesToItsFieldsInOrder) {
    for (bool invertOrder : {false, true}) {
        ASSERT_EQ(CommitParams(config_.Get(), {{P::Quality, 95},
                                               {P::UseInterlace, 1},
                                               {P::InvertFieldOrder, invertOrder ? 1 : 0}}),
                  S_OK);
        const int firstLine = invertOrder ? 0 : 1;
        for (const LayoutRow &row : kLayouts) {
            SCOPED_TRACE(std::string(row.name) + (invertOrder ? ", field order inverted" : ""));
            const Source s = MakeSource(row, 96, 64, true);
            const GraphRun run = RunEncoderGraph(encoder_.Get(), s.type, s.frames);
            ASSERT_EQ(run.connect, S_OK);
            ASSERT_EQ(run.samples.size(), 2u);
            for (std::size_t i = 0; i < run.samples.size(); ++i) {
                const auto images = SplitImages(run.samples[i].bytes);
                ASSERT_EQ(images.size(), 2u);
                ExpectDecodesTo(images[0], FieldOf(s.expected[i], firstLine), "first field");
                ExpectDecodesTo(images[1], FieldOf(s.expected[i], 1 - firstLine), "second field");
            }
        }
    }
}

// A frame the output buffer cannot hold (noise at the finest quantiser) is dropped, counted
// and reported upstream; the frames around it go through, and no empty sample is delivered.
TEST_F(EncoderGraph, AFrameTooBigForItsBufferIsDroppedAndReported) {
    ASSERT_EQ(CommitParams(config_.Get(), {{P::Quality, 100}}), S_OK);
    const LayoutRow &yuy2 = kLayouts[0];
    Source s = MakeSource(yuy2, 256, 128, false);
    std::vector<BYTE> noise(s.frames[0].bytes.size());
    std::mt19937 random(7);
    for (BYTE &b : noise) b = static_cast<BYTE>(random());
    s.frames.insert(s.frames.begin() + 1, SourceFrame{noise, {}});

    const GraphRun run = RunEncoderGraph(encoder_.Get(), s.type, s.frames);
    ASSERT_EQ(run.connect, S_OK);
    EXPECT_EQ(run.completion, EC_COMPLETE);
    ASSERT_EQ(run.samples.size(), 2u);
    EXPECT_EQ(run.samples[0].start, 0);
    EXPECT_EQ(run.samples[1].start, 800000);
    for (const RenderedSample &sample : run.samples) EXPECT_FALSE(sample.bytes.empty());
    EXPECT_EQ(run.dropped, 1);
    ASSERT_EQ(run.qualityMessages.size(), 1u);
    EXPECT_EQ(run.qualityMessages[0].Type, Famine);
    EXPECT_EQ(run.qualityMessages[0].TimeStamp, 400000);
    EXPECT_LT(run.qualityMessages[0].Proportion, 1000);
}

// A sample carrying a new size: the output follows (the next output sample carries the new
// type, the renderer having accepted it), and the frames decode at their own sizes.
TEST_F(EncoderGraph, AFormatChangeMidStreamIsPassedOn) {
    ASSERT_EQ(CommitParams(config_.Get(), {{P::Quality, 95}}), S_OK);
    const LayoutRow &uyvy = kLayouts[1];
    Source big = MakeSource(uyvy, 96, 64, false);
    const Source small = MakeSource(uyvy, 64, 32, false);
    big.frames[1] = small.frames[0];
    big.frames[1].newType = small.type;
    big.frames.push_back(small.frames[1]);

    const GraphRun run = RunEncoderGraph(encoder_.Get(), big.type, big.frames);
    ASSERT_EQ(run.connect, S_OK);
    EXPECT_EQ(run.completion, EC_COMPLETE);
    ASSERT_EQ(run.samples.size(), 3u);
    EXPECT_FALSE(run.samples[0].type.has_value());
    ASSERT_TRUE(run.samples[1].type.has_value());
    EXPECT_EQ(run.samples[1].type->subtype, MEDIASUBTYPE_dmb1);
    EXPECT_EQ(run.samples[1].type->Bitmap()->biWidth, 64);
    EXPECT_EQ(run.samples[1].type->Bitmap()->biHeight, 32);
    EXPECT_FALSE(run.samples[2].type.has_value());
    const Planes *expected[] = {&big.expected[0], &small.expected[0], &small.expected[1]};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto images = SplitImages(run.samples[i].bytes);
        ASSERT_EQ(images.size(), 1u);
        ExpectDecodesTo(images[0], *expected[i], "frame " + std::to_string(i));
    }
}

// A change to a layout the encoder cannot code stops the stream with an error; nothing of the
// refused frame is delivered.
TEST_F(EncoderGraph, AFormatChangeItCannotCodeStopsTheStreamCleanly) {
    const LayoutRow &yuy2 = kLayouts[0];
    Source s = MakeSource(yuy2, 64, 32, false);
    s.frames[1].newType = MakeVideoType({MEDIASUBTYPE_RGB555, 64, 32, 16});
    const GraphRun run = RunEncoderGraph(encoder_.Get(), s.type, s.frames);
    ASSERT_EQ(run.connect, S_OK);
    EXPECT_EQ(run.completion, EC_ERRORABORT);
    ASSERT_EQ(run.samples.size(), 1u);
    EXPECT_EQ(SplitImages(run.samples[0].bytes).size(), 1u);
}

}  // namespace
}  // namespace vex::mjpgfilter::test
