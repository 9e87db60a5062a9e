// Processor time of showing 1080p59.94 YUY2 in a 1280x720 window through the EVR (conversion,
// scaling and the hand-over to the window's widget, painting included), against libswscale alone
// doing the same conversion and scaling (same flags, same sizes, one reused output buffer) of the
// same number of frames.
//   build/bin/video_render_bench [seconds] [rounds]
// The renderer's share is the process's processor time with the EVR minus that with a Null
// Renderer behind the same source, so that making the frames is not counted. The source copies
// prepared frames, which keeps that baseline small and steady. Each round measures all three;
// the ratio compares processor time per frame drawn. When ffmpeg is on the path, each round
// also times `ffmpeg ... -vf scale=1280:720:flags=bilinear,format=bgra -f null -` on the same
// frames (its reading of the file taken off) and prints that ratio too.
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/media/source.h>
#include <platform/media/stock_filters.h>
#include <platform/media/video_renderers.h>
#include <platform/ui/window.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

vex::ComPtr<IPin> FirstPin(IBaseFilter *filter) {
    vex::ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.ReleaseAndGetAddressOf());
    vex::ComPtr<IPin> pin;
    pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr);
    return pin;
}

struct Run {
    double cpu = 0;
    double wall = 0;
    int drawn = 0;
    int dropped = 0;
    LONGLONG frames = 0;
};

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
constexpr REFERENCE_TIME kFrameTime = UNITS * 1001 / 60000;
constexpr LONG kFrameBytes = kWidth * kHeight * 2;
const GUID kBenchSourceClsid = {
    0x5c1f0e21, 0x7d4b, 0x4a57, {0x9a, 0x1e, 0x3b, 0x60, 0x2d, 0x8f, 0x41, 0x17}};

// A few YUY2 frames made once: a grey ramp with a bar that moves from frame to frame.
std::vector<std::vector<BYTE>> PreparedFrames() {
    std::vector<std::vector<BYTE>> frames(8, std::vector<BYTE>(kFrameBytes));
    for (std::size_t f = 0; f < frames.size(); ++f) {
        BYTE *p = frames[f].data();
        const LONG bar = static_cast<LONG>(f) * kWidth / 8;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x, p += 2) {
                p[0] = x >= bar && x < bar + 64 ? 235 : static_cast<BYTE>(16 + x * 219 / kWidth);
                p[1] = static_cast<BYTE>(x % 2 ? 128 + y % 64 : 128 - y % 64);
            }
    }
    return frames;
}

class PreparedStream final : public CSourceStream {
public:
    PreparedStream(CSource *filter, const std::vector<std::vector<BYTE>> *frames, LONGLONG count)
        : CSourceStream("prepared frames", filter, u"Output"), frames_(frames), count_(count) {}

    HRESULT GetMediaType(CMediaType *type) override {
        type->SetType(MEDIATYPE_Video);
        type->SetSubtype(MEDIASUBTYPE_YUY2);
        type->SetSampleSize(kFrameBytes);
        type->SetFormatType(FORMAT_VideoInfo);
        auto *vih =
            reinterpret_cast<VIDEOINFOHEADER *>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        *vih = VIDEOINFOHEADER{};
        vih->AvgTimePerFrame = kFrameTime;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = kWidth;
        vih->bmiHeader.biHeight = kHeight;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 16;
        vih->bmiHeader.biCompression = MEDIASUBTYPE_YUY2.Data1;
        vih->bmiHeader.biSizeImage = kFrameBytes;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request;
        want.cBuffers = std::max<LONG>(want.cBuffers, 3);
        want.cbBuffer = std::max(want.cbBuffer, kFrameBytes);
        if (want.cbAlign <= 0) want.cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer >= kFrameBytes ? S_OK : E_FAIL;
    }
    HRESULT OnThreadCreate() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT FillBuffer(IMediaSample *sample) override {
        if (next_ >= count_) return S_FALSE;
        BYTE *data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < kFrameBytes) return E_FAIL;
        const auto &frame = (*frames_)[static_cast<std::size_t>(next_) % frames_->size()];
        std::memcpy(data, frame.data(), frame.size());
        sample->SetActualDataLength(kFrameBytes);
        REFERENCE_TIME start = next_ * kFrameTime, stop = start + kFrameTime;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        ++next_;
        return S_OK;
    }

private:
    const std::vector<std::vector<BYTE>> *frames_;
    LONGLONG count_;
    LONGLONG next_ = 0;
};

class PreparedSource final : public CSource {
public:
    PreparedSource(const std::vector<std::vector<BYTE>> *frames, LONGLONG count)
        : CSource("prepared source", nullptr, kBenchSourceClsid) {
        new PreparedStream(this, frames, count);  // the filter owns its pin
    }
};

// Plays `frames` frames of the source on the graph clock into `renderer`, pumping Qt meanwhile.
Run Play(IBaseFilter *renderer, const std::vector<std::vector<BYTE>> &prepared, LONGLONG frames) {
    vex::ComPtr<IGraphBuilder> graph;
    vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid, graph.ReleaseAndGetVoidAddress());
    vex::ComPtr<IBaseFilter> source(new PreparedSource(&prepared, frames));
    graph->AddFilter(source.Get(), u"Source");
    graph->AddFilter(renderer, u"Renderer");
    vex::ComPtr<IPin> out;
    source->FindPin(u"Output", out.ReleaseAndGetAddressOf());
    graph->ConnectDirect(out.Get(), FirstPin(renderer).Get(), nullptr);
    vex::ComPtr<IMediaControl> control;
    graph->QueryInterface(IMediaControl::iid, control.ReleaseAndGetVoidAddress());
    vex::ComPtr<IMediaEvent> events;
    graph->QueryInterface(IMediaEvent::iid, events.ReleaseAndGetVoidAddress());
    Run run;
    run.frames = frames;
    const double cpu0 = ProcessorSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    control->Run();
    LONG code = 0;
    while (events->WaitForCompletion(5, &code) != S_OK) QApplication::processEvents();
    run.cpu = ProcessorSeconds() - cpu0;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    control->Stop();
    vex::ComPtr<IQualProp> quality;
    if (SUCCEEDED(renderer->QueryInterface(IQualProp::iid, quality.ReleaseAndGetVoidAddress()))) {
        quality->get_FramesDrawn(&run.drawn);
        quality->get_FramesDroppedInRenderer(&run.dropped);
    }
    return run;
}

struct Round {
    Run baseline, rendered;
    double swsCpu = 0;
    double Ratio() const {
        if (rendered.drawn <= 0 || swsCpu <= 0) return 0;
        return (rendered.cpu - baseline.cpu) / rendered.drawn /
               (swsCpu / static_cast<double>(rendered.frames));
    }
};

// libswscale alone: the renderer's conversion and scaling (same flags), frame after frame into
// one reused buffer.
double ReferenceCpu(const std::vector<std::vector<BYTE>> &prepared, LONGLONG frames) {
    std::vector<uint8_t> bgra(1280 * 720 * 4);
    SwsContext *sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, 1280, 720,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const double cpu0 = ProcessorSeconds();
    for (LONGLONG i = 0; i < frames; ++i) {
        const auto &frame = prepared[static_cast<std::size_t>(i) % prepared.size()];
        const uint8_t *src[4] = {frame.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {kWidth * 2, 0, 0, 0};
        uint8_t *dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {1280 * 4, 0, 0, 0};
        sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
    }
    const double cpu = ProcessorSeconds() - cpu0;
    sws_freeContext(sws);
    return cpu;
}

double ChildrenProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The ffmpeg command line doing the same: the prepared frames read as raw YUY2 (looped), scaled
// by its scale filter with the same flags to 1280x720 BGRA, thrown away by the null muxer. The
// processor time of the same command without the filter (reading the file) is taken off.
// Milliseconds per frame, or a negative number when ffmpeg cannot be run.
double FfmpegMsPerFrame(const std::string &rawFile, LONGLONG frames) {
    auto run = [&](const char *filter) {
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -stream_loop -1 -f rawvideo -pix_fmt "
            "yuyv422 -s 1920x1080 -r 60000/1001 -i '" +
            rawFile + "' -frames:v " + std::to_string(frames) + " " + filter +
            " -f null - >/dev/null 2>&1";
        const double before = ChildrenProcessorSeconds();
        if (std::system(command.c_str()) != 0) return -1.0;
        return ChildrenProcessorSeconds() - before;
    };
    const double reading = run("");
    const double scaling = run("-vf scale=1280:720:flags=bilinear,format=bgra");
    if (reading < 0 || scaling < 0) return -1;
    return (scaling - reading) * 1000 / static_cast<double>(frames);
}

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const auto frames = static_cast<LONGLONG>(seconds * 60000 / 1001);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    CoInitializeEx(nullptr, 0);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"RenderBench";
    RegisterClass(&wc);
    HWND window = CreateWindowEx(0, u"RenderBench", u"bench", WS_POPUP | WS_VISIBLE, 0, 0, 1280,
                                 720, nullptr, nullptr, nullptr, nullptr);
    const auto prepared = PreparedFrames();
    const double streamSeconds = static_cast<double>(frames) * 1001 / 60000;
    std::printf(
        "1080p59.94 YUY2 into 1280x720 through the EVR, %lld frames (%.1f s of video) a "
        "round\n",
        static_cast<long long>(frames), streamSeconds);
    // The same frames in a file for ffmpeg.
    const std::string rawFile = "/tmp/video_render_bench_" + std::to_string(getpid()) + ".yuv";
    bool haveRawFile = false;
    if (FILE *raw = std::fopen(rawFile.c_str(), "wb")) {
        haveRawFile = true;
        for (const auto &frame : prepared)
            haveRawFile =
                haveRawFile && std::fwrite(frame.data(), 1, frame.size(), raw) == frame.size();
        haveRawFile = std::fclose(raw) == 0 && haveRawFile;
    }
    std::vector<double> ratios, ffmpegRatios;
    for (int r = 1; r <= rounds; ++r) {
        Round round;
        vex::ComPtr<IBaseFilter> null;
        vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid, null.ReleaseAndGetVoidAddress());
        round.baseline = Play(null.Get(), prepared, frames);

        vex::ComPtr<IBaseFilter> evr;
        vex::media::CreateEvr(nullptr, IBaseFilter::iid, evr.ReleaseAndGetVoidAddress());
        vex::ComPtr<IMFGetService> services;
        evr->QueryInterface(IMFGetService::iid, services.ReleaseAndGetVoidAddress());
        vex::ComPtr<IMFVideoDisplayControl> display;
        services->GetService(MR_VIDEO_RENDER_SERVICE, IMFVideoDisplayControl::iid,
                             display.ReleaseAndGetVoidAddress());
        display->SetVideoWindow(window);
        const RECT whole{0, 0, 1280, 720};
        display->SetVideoPosition(nullptr, &whole);
        round.rendered = Play(evr.Get(), prepared, frames);
        round.swsCpu = ReferenceCpu(prepared, round.rendered.frames);

        const double share = round.rendered.cpu - round.baseline.cpu;
        std::printf(
            "round %d: source+Null %.3f s CPU/s, source+EVR %.3f s CPU/s (drawn %d, dropped %d, "
            "wall %.2f s)\n",
            r, round.baseline.cpu / streamSeconds, round.rendered.cpu / streamSeconds,
            round.rendered.drawn, round.rendered.dropped, round.rendered.wall);
        if (round.rendered.drawn > 0)
            std::printf("  per frame: renderer %.2f ms, libswscale alone %.2f ms -> ratio %.2f\n",
                        share * 1000 / round.rendered.drawn,
                        round.swsCpu * 1000 / static_cast<double>(round.rendered.frames),
                        round.Ratio());
        ratios.push_back(round.Ratio());
        const double ffmpegMs = haveRawFile ? FfmpegMsPerFrame(rawFile, frames) : -1;
        if (ffmpegMs > 0 && round.rendered.drawn > 0) {
            const double ratio = share * 1000 / round.rendered.drawn / ffmpegMs;
            std::printf(
                "  ffmpeg -f null, scale=1280:720:flags=bilinear,format=bgra: %.2f ms per "
                "frame -> ratio %.2f\n",
                ffmpegMs, ratio);
            ffmpegRatios.push_back(ratio);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio renderer / libswscale (CPU per frame drawn), median of %d rounds: %.2f\n",
                rounds, ratios[ratios.size() / 2]);
    if (!ffmpegRatios.empty()) {
        std::sort(ffmpegRatios.begin(), ffmpegRatios.end());
        std::printf("ratio renderer / ffmpeg -f null (CPU per frame), median of %zu rounds: %.2f\n",
                    ffmpegRatios.size(), ffmpegRatios[ffmpegRatios.size() / 2]);
    } else {
        std::printf("ffmpeg not run (not found or failed)\n");
    }
    if (haveRawFile) std::remove(rawFile.c_str());
    DestroyWindow(window);
    CoUninitialize();
    return 0;
}
