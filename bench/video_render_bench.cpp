// Processor time per second of showing 1080p59.94 YUY2 in a 1280x720 window through the EVR
// (conversion, scaling and the hand-over to the window's widget), against libswscale alone doing
// the same conversion and scaling of the same number of frames.
//   build/bin/video_render_bench [seconds]
// The renderer's share is the graph's processor time minus that of the same source feeding a Null
// Renderer, so that making the test frames is not counted.
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/media/stock_filters.h>
#include <platform/media/video_renderers.h>
#include <platform/ui/window.h>
#include <sys/resource.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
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
};

// Plays `frames` frames of the source on the graph clock into `renderer`, pumping Qt meanwhile.
Run Play(IBaseFilter *renderer, LONGLONG frames) {
    vex::ComPtr<IGraphBuilder> graph;
    vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid, graph.ReleaseAndGetVoidAddress());
    vex::media::TestVideoFormat format;
    format.width = 1920;
    format.height = 1080;
    format.frameTime = UNITS * 1001 / 60000;
    format.sampleCount = frames;
    vex::ComPtr<IBaseFilter> source;
    vex::media::CreateTestVideoSource(format, IBaseFilter::iid, source.ReleaseAndGetVoidAddress());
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

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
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

    vex::ComPtr<IBaseFilter> null;
    vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid, null.ReleaseAndGetVoidAddress());
    const Run baseline = Play(null.Get(), frames);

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
    const Run rendered = Play(evr.Get(), frames);

    // The same conversion and scaling with libswscale alone, frame after frame.
    std::vector<uint8_t> yuy2(1920 * 1080 * 2, 128), bgra(1280 * 720 * 4);
    SwsContext *sws = sws_getContext(1920, 1080, AV_PIX_FMT_YUYV422, 1280, 720, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    const double cpu0 = ProcessorSeconds();
    for (LONGLONG i = 0; i < frames; ++i) {
        yuy2[static_cast<std::size_t>(i) % yuy2.size()] = static_cast<uint8_t>(i);
        const uint8_t *src[4] = {yuy2.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {1920 * 2, 0, 0, 0};
        uint8_t *dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {1280 * 4, 0, 0, 0};
        sws_scale(sws, src, srcStride, 0, 1080, dst, dstStride);
    }
    const double swsCpu = ProcessorSeconds() - cpu0;
    sws_freeContext(sws);

    const double streamSeconds = static_cast<double>(frames) * 1001 / 60000;
    const double ours = (rendered.cpu - baseline.cpu) / streamSeconds;
    const double bare = swsCpu / streamSeconds;
    std::printf("1080p59.94 YUY2 into 1280x720, %lld frames (%.1f s of video)\n",
                static_cast<long long>(frames), streamSeconds);
    std::printf("  source + Null Renderer      %6.3f s CPU per second (wall %.2f s)\n",
                baseline.cpu / streamSeconds, baseline.wall);
    std::printf(
        "  source + EVR                %6.3f s CPU per second (wall %.2f s), drawn %d, dropped "
        "%d\n",
        rendered.cpu / streamSeconds, rendered.wall, rendered.drawn, rendered.dropped);
    std::printf("  renderer's share            %6.3f s CPU per second\n", ours);
    std::printf("  libswscale alone            %6.3f s CPU per second\n", bare);
    std::printf("  ratio renderer / libswscale %6.2f\n", bare > 0 ? ours / bare : 0.0);
    // Per frame shown, since a loaded machine makes the renderer drop late frames.
    if (rendered.drawn > 0)
        std::printf("  per frame drawn: renderer %.2f ms, libswscale %.2f ms\n",
                    (rendered.cpu - baseline.cpu) * 1000 / rendered.drawn,
                    swsCpu * 1000 / static_cast<double>(frames));
    DestroyWindow(window);
    CoUninitialize();
    return 0;
}
