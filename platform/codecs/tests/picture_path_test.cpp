// The way of a picture into the video encoders: the packed 4:2:2 to 4:2:0 conversion (its
// vector code against a plain reference, the chroma of interlaced fields) and pictures that are
// converted ahead into the encoder's pool and encoded later, as the encoder filter queues them.
#include <gtest/gtest.h>
#include <platform/media/testing/filter_harness.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media_formats.h"
#include "pixel_convert.h"
#include "video_encoder_core.h"
#include "video_encoder_filter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace codecs_test {
namespace {

using vex::codecs::PackedToPlanar420;

struct Planes {
    int yStride, cStride;
    std::vector<uint8_t> y, u, v;
    Planes(int width, int height, int padding, uint8_t fill)
        : yStride(width + padding),
          cStride(width / 2 + padding),
          y(static_cast<size_t>(yStride * height), fill),
          u(static_cast<size_t>(cStride * (height / 2)), fill),
          v(static_cast<size_t>(cStride * (height / 2)), fill) {}
    vex::codecs::PlanarPicture Out() {
        return {y.data(), u.data(), v.data(), yStride, cStride, cStride};
    }
};

// The conversion written out plainly: luma as it is, each chroma sample the rounded-up mean of
// two lines (the two lines of a pair, or two neighbouring lines of the same field).
void Reference(const std::vector<uint8_t> &packed, int width, int height, bool uyvy,
               bool interlaced, Planes &out) {
    const auto at = [&](int row, int x, int offset) {
        return packed[static_cast<size_t>(row * width * 2 + 4 * x + offset)];
    };
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            out.y[static_cast<size_t>(row * out.yStride + x)] =
                at(row, x / 2, (x % 2) * 2 + (uyvy ? 1 : 0));
    for (int crow = 0; crow < height / 2; ++crow) {
        int a = 2 * crow, b = 2 * crow + 1;
        if (interlaced) {
            a = 4 * (crow / 2) + crow % 2;
            b = a + 2 < height ? a + 2 : a;
        }
        for (int x = 0; x < width / 2; ++x) {
            const int uAt = uyvy ? 0 : 1, vAt = uyvy ? 2 : 3;
            out.u[static_cast<size_t>(crow * out.cStride + x)] =
                static_cast<uint8_t>((at(a, x, uAt) + at(b, x, uAt) + 1) / 2);
            out.v[static_cast<size_t>(crow * out.cStride + x)] =
                static_cast<uint8_t>((at(a, x, vAt) + at(b, x, vAt) + 1) / 2);
        }
    }
}

TEST(PixelConvert, MatchesThePlainConversionForEveryLayoutSizeAndScan) {
    struct Case {
        int width, height;
    };
    // Widths below, at and past the vector step (16 pixels) with tails; heights whose last
    // field line has no partner when interlaced (6, 10).
    const Case sizes[] = {{2, 2}, {14, 4}, {16, 6}, {34, 10}, {48, 8}, {1920, 12}};
    unsigned seed = 7;
    for (const Case &c : sizes) {
        std::vector<uint8_t> packed(static_cast<size_t>(c.width * c.height * 2));
        for (auto &b : packed) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
        for (bool uyvy : {false, true}) {
            for (bool interlaced : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << c.width << "x" << c.height << (uyvy ? " UYVY" : " YUY2")
                             << (interlaced ? " interlaced" : " progressive"));
                Planes want(c.width, c.height, 5, 0xEE);
                Planes got(c.width, c.height, 5, 0xEE);
                Reference(packed, c.width, c.height, uyvy, interlaced, want);
                PackedToPlanar420(packed.data(), c.width, c.height, uyvy, interlaced, got.Out());
                // Equal planes, padding included: nothing written past a row's end.
                EXPECT_EQ(got.y, want.y);
                EXPECT_EQ(got.u, want.u);
                EXPECT_EQ(got.v, want.v);
            }
        }
    }
}

TEST(PixelConvert, InterlacedChromaKeepsEachFieldsColour) {
    // The top field blue-ish, the bottom field red-ish: an interlaced picture keeps the two
    // apart in alternate chroma rows, a progressive one mixes neighbouring lines.
    constexpr int kWidth = 32, kHeight = 8;
    std::vector<uint8_t> packed(kWidth * kHeight * 2);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth / 2; ++x) {
            uint8_t *p = &packed[static_cast<size_t>(row * kWidth * 2 + 4 * x)];
            const bool top = row % 2 == 0;
            p[0] = p[2] = 100;
            p[1] = top ? 200 : 60;  // U
            p[3] = top ? 90 : 180;  // V
        }
    Planes interlaced(kWidth, kHeight, 0, 0), progressive(kWidth, kHeight, 0, 0);
    PackedToPlanar420(packed.data(), kWidth, kHeight, false, true, interlaced.Out());
    PackedToPlanar420(packed.data(), kWidth, kHeight, false, false, progressive.Out());
    for (int crow = 0; crow < kHeight / 2; ++crow) {
        SCOPED_TRACE(crow);
        const bool top = crow % 2 == 0;
        EXPECT_EQ(interlaced.u[static_cast<size_t>(crow * interlaced.cStride + 3)], top ? 200 : 60);
        EXPECT_EQ(interlaced.v[static_cast<size_t>(crow * interlaced.cStride + 3)], top ? 90 : 180);
        EXPECT_EQ(progressive.u[static_cast<size_t>(crow * progressive.cStride + 3)], 130);
        EXPECT_EQ(progressive.v[static_cast<size_t>(crow * progressive.cStride + 3)], 135);
    }
}

// Decodes a whole stream and returns the centre's luma and chroma of each picture, in display
// order.
struct Sample {
    int y, u, v;
};
std::vector<Sample> DecodeCentres(AVCodecID codecId, const std::vector<uint8_t> &extradata,
                                  const std::vector<std::vector<uint8_t>> &packets) {
    std::vector<Sample> centres;
    const AVCodec *codec = avcodec_find_decoder(codecId);
    AVCodecContext *c = avcodec_alloc_context3(codec);
    if (!extradata.empty()) {
        c->extradata =
            static_cast<uint8_t *>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(extradata.begin(), extradata.end(), c->extradata);
        c->extradata_size = static_cast<int>(extradata.size());
    }
    EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const auto take = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            const int cx = frame->width / 2, cy = frame->height / 2;
            centres.push_back({frame->data[0][cy * frame->linesize[0] + cx],
                               frame->data[1][cy / 2 * frame->linesize[1] + cx / 2],
                               frame->data[2][cy / 2 * frame->linesize[2] + cx / 2]});
            av_frame_unref(frame);
        }
    };
    for (const auto &bytes : packets) {
        av_new_packet(packet, static_cast<int>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), packet->data);
        avcodec_send_packet(c, packet);
        av_packet_unref(packet);
        take();
    }
    avcodec_send_packet(c, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return centres;
}

TEST(VideoEncoderCore, PicturesConvertedAheadAreEncodedAsThemselves) {
    // Flat pictures, each its own colour, all converted before the first is encoded (as the
    // encoder filter's queue holds them) and encoded with B-frames, which keep pictures
    // referenced inside the codec: every picture comes back with its own colour, in order.
    constexpr int kWidth = 320, kHeight = 240, kPictures = 12;
    struct Case {
        const char *name;
        AVCodecID codec;
    };
    for (const Case &c :
         {Case{"MPEG-2", AV_CODEC_ID_MPEG2VIDEO}, Case{"H.264", AV_CODEC_ID_H264}}) {
        SCOPED_TRACE(c.name);
        vex::codecs::VideoEncoderSettings settings;
        settings.codec = c.codec;
        settings.bitRate = 4'000'000;
        settings.maxBitRate = 8'000'000;
        settings.bFrames = 2;
        settings.speed = 0;
        vex::codecs::StreamFormat input;
        ASSERT_TRUE(vex::codecs::ReadStreamFormat(
            vex::codecs::Yuy2VideoType(kWidth, kHeight, 333'667, true, true), input));
        vex::codecs::VideoEncoderCore encoder;
        std::string error;
        ASSERT_TRUE(encoder.Open(input, settings, &error)) << error;
        const auto colour = [](int i) { return Sample{40 + 15 * i, 60 + 10 * i, 200 - 10 * i}; };
        std::vector<vex::codecs::PicturePtr> converted;
        for (int i = 0; i < kPictures; ++i) {
            const Sample s = colour(i);
            std::vector<uint8_t> packed(kWidth * kHeight * 2);
            for (size_t at = 0; at < packed.size(); at += 4) {
                packed[at] = packed[at + 2] = static_cast<uint8_t>(s.y);
                packed[at + 1] = static_cast<uint8_t>(s.u);
                packed[at + 3] = static_cast<uint8_t>(s.v);
            }
            converted.push_back(encoder.Convert(packed.data()));
            ASSERT_TRUE(converted.back());
        }
        std::vector<std::vector<uint8_t>> packets;
        const auto keep = [&](const AVPacket &p) {
            packets.emplace_back(p.data, p.data + p.size);
            return S_OK;
        };
        for (int i = 0; i < kPictures; ++i)
            ASSERT_EQ(
                encoder.Encode(std::move(converted[static_cast<size_t>(i)]), i * 333'667LL, keep),
                S_OK);
        ASSERT_EQ(encoder.Flush(keep), S_OK);
        const std::vector<Sample> decoded =
            DecodeCentres(c.codec, encoder.OutputFormat().extradata, packets);
        ASSERT_EQ(decoded.size(), static_cast<size_t>(kPictures));
        for (int i = 0; i < kPictures; ++i) {
            SCOPED_TRACE(i);
            const Sample want = colour(i), got = decoded[static_cast<size_t>(i)];
            EXPECT_LE(std::abs(got.y - want.y), 3);
            EXPECT_LE(std::abs(got.u - want.u), 3);
            EXPECT_LE(std::abs(got.v - want.v), 3);
        }
    }
}

TEST(VideoEncoder, EveryPictureReceivedIsEncodedOrCountedAsDropped) {
    // A picture shorter than its type (a broken sample) cannot be encoded: it is given up and
    // counted, so that received = encoded + dropped still holds.
    constexpr int kWidth = 320, kHeight = 240;
    HRESULT hr = S_OK;
    vex::ComPtr<IBaseFilter> filter;
    vex::codecs::CVideoEncoderFilter::CreateMpeg2(nullptr, &hr)
        ->NonDelegatingQueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress());
    vex::media::test::FilterHarness h(filter.Get());
    ASSERT_EQ(h.Connect(vex::codecs::Yuy2VideoType(kWidth, kHeight, 333'667, true, true)), S_OK);
    ASSERT_EQ(h.Run(), S_OK);
    const std::vector<BYTE> whole(kWidth * kHeight * 2, 0x80), short_(kWidth * kHeight, 0x80);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(h.Push(i == 2 ? short_ : whole, i * 333'667LL, (i + 1) * 333'667LL), S_OK);
    ASSERT_EQ(h.PushEndOfStream(), S_OK);
    ASSERT_TRUE(h.Sink().WaitForEndOfStream(std::chrono::seconds(10)));
    vex::ComPtr<vex::codecs::IEncoderStatistics> stats;
    filter->QueryInterface(vex::codecs::IEncoderStatistics::iid, stats.ReleaseAndGetVoidAddress());
    LONGLONG received = 0, encoded = 0, dropped = 0;
    stats->GetStatistics(&received, &encoded, &dropped);
    EXPECT_EQ(received, 4);
    EXPECT_EQ(encoded, 3);
    EXPECT_EQ(dropped, 1);
}

}  // namespace
}  // namespace codecs_test
