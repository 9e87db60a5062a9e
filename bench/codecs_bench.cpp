// The video encoder filters at 1920x1080 interlaced 29.97 (YUY2 input, default settings)
// against libavcodec alone encoding the same frames with the same settings, in one run. Both
// sides do the same work on each picture:
//   filter:  the test harness copies the picture into a media sample (where a card's capture
//            writes it), the filter's Receive converts it to 4:2:0 into a pooled frame and
//            queues it, the filter's thread encodes it and delivers the packets to a sink;
//   library: the picture is copied into a buffer (the same copy), converted by the same
//            converter into a pooled frame, and encoded on the calling thread.
// The codec gets the same options and thread count on both sides. Rounds alternate between
// the two; the best round of each counts, so that other load on the machine hurts both alike.
// CPU time per frame (all threads of the process) is the measure that other load disturbs
// least; wall-clock rates are printed beside it. The conversion alone is timed against
// libswscale's YUY2 to 4:2:0 (which takes the chroma of one line only).
//
//   build/bin/codecs_bench [--frames N] [--rounds R] [--speed N]
//
// --speed sets the H.264 encoder's Speed parameter (0 fastest ... 9) on both sides.
#include <codecs/codec_ids.h>
#include <module_config/interfaces.h>
#include <platform/media/media_type.h>
#include <platform/media/testing/filter_harness.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_clocks.h"
#include "media_formats.h"
#include "pixel_convert.h"
#include "video_encoder_filter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

using vex::bench::CpuSeconds;

using Clock = std::chrono::steady_clock;

// One measurement: frames per second of wall time, and CPU seconds spent per frame.
struct Rate {
    double fps = 0;
    double cpuPerFrame = 1e9;
};

Rate Measure(int count, Clock::time_point start, double cpuStart) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {count / seconds, (CpuSeconds() - cpuStart) / count};
}

Rate Best(const Rate &a, const Rate &b) {
    return {std::max(a.fps, b.fps), std::min(a.cpuPerFrame, b.cpuPerFrame)};
}
using vex::codecs::CVideoEncoderFilter;
using vex::codecs::VideoEncoderSettings;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr REFERENCE_TIME kFrameTime = 333'667;

// Distinct pictures with moving detail, so that the encoders have real work.
std::vector<std::vector<uint8_t>> MakeFrames(int count) {
    std::vector<std::vector<uint8_t>> frames(static_cast<size_t>(count));
    unsigned seed = 12345;
    for (int f = 0; f < count; ++f) {
        auto &p = frames[static_cast<size_t>(f)];
        p.resize(static_cast<size_t>(kWidth) * kHeight * 2);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; x += 2) {
                seed = seed * 1103515245u + 12345u;
                const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 2;
                const int luma = ((x + 4 * f) ^ (y + 2 * f)) & 0xFF;
                p[at] = static_cast<uint8_t>(16 + luma * 219 / 255);
                p[at + 1] = static_cast<uint8_t>(128 + ((x / 64 + f) % 32) - 16);
                p[at + 2] = static_cast<uint8_t>(
                    16 + ((luma + static_cast<int>(seed >> 28)) & 0xFF) * 219 / 255);
                p[at + 3] = static_cast<uint8_t>(128 + ((y / 64 + f) % 32) - 16);
            }
    }
    return frames;
}

CMediaType InputType() {
    CMediaType type = vex::codecs::Yuy2VideoType(kWidth, kHeight, kFrameTime, true, true);
    return type;
}

// A 4:2:0 frame whose planes come from `pool` (one buffer per picture), as the filter makes
// them: the codec may keep a reference while the next picture is converted.
AVFrame *PooledFrame(AVBufferPool *pool) {
    AVFrame *frame = av_frame_alloc();
    frame->buf[0] = av_buffer_pool_get(pool);
    uint8_t *base = frame->buf[0]->data;
    base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
    frame->data[0] = base;
    frame->data[1] = base + kWidth * kHeight;
    frame->data[2] = base + kWidth * kHeight * 5 / 4;
    frame->linesize[0] = kWidth;
    frame->linesize[1] = frame->linesize[2] = kWidth / 2;
    frame->width = kWidth;
    frame->height = kHeight;
    frame->format = AV_PIX_FMT_YUV420P;
    return frame;
}

// The library alone: the same copy and conversion as the filter, then the codec with the
// filter's settings, all on the calling thread.
Rate LibraryFps(const VideoEncoderSettings &s, const std::vector<std::vector<uint8_t>> &frames,
                int count) {
    const AVCodec *codec = s.codec == AV_CODEC_ID_H264 ? avcodec_find_encoder_by_name("libx264")
                                                       : avcodec_find_encoder(s.codec);
    AVCodecContext *c = avcodec_alloc_context3(codec);
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->framerate = {30000, 1001};
    c->time_base = {1001, 30000};
    c->sample_aspect_ratio = {1, 1};
    c->bit_rate = s.bitRate;
    c->gop_size = s.gopLength;
    c->max_b_frames = s.bFrames;
    c->thread_count = s.threads;
    if (s.maxBitRate > 0) {
        c->rc_max_rate = s.maxBitRate;
        c->rc_buffer_size = s.maxBitRate;
    }
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    c->field_order = AV_FIELD_TT;
    AVDictionary *options = nullptr;
    if (s.codec == AV_CODEC_ID_H264) {
        static const char *const presets[] = {"ultrafast", "superfast", "veryfast", "faster",
                                              "fast",      "medium",    "slow",     "slower",
                                              "veryslow",  "placebo"};
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_dict_set(&options, "preset", presets[s.speed], 0);
        av_dict_set(&options, "profile", "high", 0);
    } else {
        c->profile = s.profile;
        c->level = s.level;
        c->thread_type = FF_THREAD_SLICE;
    }
    if (avcodec_open2(c, codec, &options) < 0) return {};
    av_dict_free(&options);
    AVBufferPool *pool = av_buffer_pool_init(kWidth * kHeight * 3 / 2 + 64, av_buffer_alloc);
    std::vector<uint8_t> captured(static_cast<size_t>(kWidth) * kHeight * 2);
    AVPacket *packet = av_packet_alloc();
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    for (int i = 0; i <= count; ++i) {
        if (i < count) {
            const auto &picture = frames[static_cast<size_t>(i) % frames.size()];
            std::memcpy(captured.data(), picture.data(), picture.size());
            AVFrame *frame = PooledFrame(pool);
            vex::codecs::PackedToPlanar420(
                captured.data(), kWidth, kHeight, false, true,
                {frame->data[0], frame->data[1], frame->data[2], frame->linesize[0],
                 frame->linesize[1], frame->linesize[2]});
            frame->pts = i;
            frame->interlaced_frame = 1;
            frame->top_field_first = 1;
            avcodec_send_frame(c, frame);
            av_frame_free(&frame);
        } else {
            avcodec_send_frame(c, nullptr);
        }
        while (avcodec_receive_packet(c, packet) == 0) av_packet_unref(packet);
    }
    const Rate rate = Measure(count, start, cpuStart);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    av_buffer_pool_uninit(&pool);
    return rate;
}

// Milliseconds per picture of our converter and of libswscale's, best of several.
struct ConvertCost {
    double ours = 1e9;
    double swscale = 1e9;
};

ConvertCost ConversionMs(const std::vector<std::vector<uint8_t>> &frames) {
    ConvertCost cost;
    AVFrame *frame = av_frame_alloc();
    frame->width = kWidth;
    frame->height = kHeight;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 64);
    SwsContext *sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight,
                                     AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    for (int i = 0; i < 60; ++i) {
        const auto &picture = frames[static_cast<size_t>(i) % frames.size()];
        auto t0 = Clock::now();
        vex::codecs::PackedToPlanar420(
            picture.data(), kWidth, kHeight, false, true,
            {frame->data[0], frame->data[1], frame->data[2], frame->linesize[0], frame->linesize[1],
             frame->linesize[2]});
        auto t1 = Clock::now();
        cost.ours = std::min(cost.ours, std::chrono::duration<double, std::milli>(t1 - t0).count());
        const uint8_t *src[1] = {picture.data()};
        const int stride[1] = {kWidth * 2};
        t0 = Clock::now();
        sws_scale(sws, src, stride, 0, kHeight, frame->data, frame->linesize);
        t1 = Clock::now();
        cost.swscale =
            std::min(cost.swscale, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    return cost;
}

// Our filter, pushed through its input pin to a counting sink.
Rate FilterFps(bool h264, int speed, const std::vector<std::vector<uint8_t>> &frames, int count,
               VideoEncoderSettings *settings) {
    HRESULT hr = S_OK;
    CUnknown *object = h264 ? CVideoEncoderFilter::CreateH264(nullptr, &hr)
                            : CVideoEncoderFilter::CreateMpeg2(nullptr, &hr);
    vex::ComPtr<IBaseFilter> filter;
    object->NonDelegatingQueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress());
    if (h264) {
        vex::ComPtr<ModuleConfig::IModuleConfig> config;
        filter->QueryInterface(ModuleConfig::IModuleConfig::iid, config.ReleaseAndGetVoidAddress());
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_INT;
        v.intVal = speed;
        config->SetValue(&vex::codecs::CodecParam::Speed, &v);
        config->CommitChanges(nullptr);
    }
    *settings = static_cast<CVideoEncoderFilter *>(filter.Get())->Settings();
    vex::media::test::FilterHarness harness(filter.Get());
    if (harness.Connect(InputType()) != S_OK || harness.Run() != S_OK) return {};
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    for (int i = 0; i < count; ++i) {
        const REFERENCE_TIME t = i * kFrameTime;
        harness.Push(frames[static_cast<size_t>(i) % frames.size()], t, t + kFrameTime);
    }
    harness.PushEndOfStream();
    harness.Sink().WaitForEndOfStream(std::chrono::minutes(5));
    const Rate rate = Measure(count, start, cpuStart);
    harness.Stop();
    return rate;
}

}  // namespace

int main(int argc, char **argv) {
    int count = 120;
    int rounds = 3;
    int speed = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--speed") == 0) speed = std::atoi(argv[i + 1]);
    }
    av_log_set_level(AV_LOG_ERROR);
    const auto frames = MakeFrames(16);
    std::printf(
        "1920x1080 interlaced YUY2, %d frames per round, best of %d rounds, H.264 Speed %d\n",
        count, rounds, speed);
    const ConvertCost conversion = ConversionMs(frames);
    std::printf(
        "YUY2 -> 4:2:0 per picture: ours %.2f ms (field-aware chroma), libswscale %.2f ms\n",
        conversion.ours, conversion.swscale);
    std::printf("%-18s %10s %11s %9s %14s %15s %9s\n", "encoder", "filter fps", "library fps",
                "wall over", "filter cpu ms", "library cpu ms", "cpu over");
    bool withinGoal = true;
    for (bool h264 : {false, true}) {
        Rate filter, library;
        for (int r = 0; r < rounds; ++r) {
            VideoEncoderSettings settings;
            filter = Best(filter, FilterFps(h264, speed, frames, count, &settings));
            library = Best(library, LibraryFps(settings, frames, count));
        }
        // Overhead: how much more the filter costs than the library alone (negative: less).
        const double cpuOver = (filter.cpuPerFrame / library.cpuPerFrame - 1.0) * 100.0;
        withinGoal = withinGoal && cpuOver < 5.0;
        std::printf("%-18s %10.1f %11.1f %8.1f%% %14.1f %15.1f %8.1f%%\n",
                    h264 ? "H.264 (libx264)" : "MPEG-2", filter.fps, library.fps,
                    (library.fps / filter.fps - 1.0) * 100.0, filter.cpuPerFrame * 1e3,
                    library.cpuPerFrame * 1e3, cpuOver);
    }
    std::printf("filter CPU over the library alone: %s the 5%% goal for both encoders\n",
                withinGoal ? "within" : "NOT within");
    std::printf("cores needed for 1080i59.94 in real time = cpu ms per frame x 29.97 / 1000\n");
    return 0;
}
