// Samples per second through source -> Smart Tee -> two Null Renderers, with small samples and
// no clock (every sample is rendered as it arrives), side by side with the same shape in
// GStreamer: fakesrc ! tee ! fakesink, fakesink (one streaming thread, like ours).
//
//   build/bin/media_graph_bench [--samples N] [--rounds R]
//
// The GStreamer figure comes from gst-launch-1.0 (scripts/install-bench-deps.sh installs it);
// the program's start-up is measured with a tiny pipeline and taken off.
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/media/pins.h>
#include <platform/media/stock_filters.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using vex::ComPtr;

template <class T>
ComPtr<T> As(IUnknown *object) {
    ComPtr<T> out;
    if (object) object->QueryInterface(T::iid, out.ReleaseAndGetVoidAddress());
    return out;
}

ComPtr<IPin> PinOf(IBaseFilter *filter, const char16_t *name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.ReleaseAndGetAddressOf());
    return pin;
}

LONGLONG Passed(IPin *pin) {
    LONGLONG passed = 0, dropped = 0;
    if (auto counters = As<vex::media::IPinCounters>(pin)) counters->GetCounters(&passed, &dropped);
    return passed;
}

struct Result {
    double seconds = 0;
    LONGLONG capture = 0, preview = 0;
};

// One run of the graph to the end of its stream.
Result RunOurs(LONGLONG samples) {
    vex::media::TestVideoFormat format;
    format.width = 8;  // 8x4 YUY2: 64-byte samples, as small as the source makes
    format.height = 4;
    format.sampleCount = samples;
    ComPtr<IGraphBuilder> graph;
    vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid, graph.ReleaseAndGetVoidAddress());
    ComPtr<IBaseFilter> source, tee, capture, preview;
    vex::media::CreateTestVideoSource(format, IBaseFilter::iid, source.ReleaseAndGetVoidAddress());
    vex::media::CreateSmartTee(nullptr, IBaseFilter::iid, tee.ReleaseAndGetVoidAddress());
    vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid, capture.ReleaseAndGetVoidAddress());
    vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid, preview.ReleaseAndGetVoidAddress());
    graph->AddFilter(source.Get(), u"Source");
    graph->AddFilter(tee.Get(), u"Smart Tee");
    graph->AddFilter(capture.Get(), u"Capture");
    graph->AddFilter(preview.Get(), u"Preview");
    HRESULT hr = graph->ConnectDirect(PinOf(source.Get(), u"Output").Get(),
                                      PinOf(tee.Get(), u"Input").Get(), nullptr);
    if (SUCCEEDED(hr))
        hr = graph->ConnectDirect(PinOf(tee.Get(), u"Capture").Get(),
                                  PinOf(capture.Get(), u"In").Get(), nullptr);
    if (SUCCEEDED(hr))
        hr = graph->ConnectDirect(PinOf(tee.Get(), u"Preview").Get(),
                                  PinOf(preview.Get(), u"In").Get(), nullptr);
    if (FAILED(hr)) {
        std::fprintf(stderr, "media_graph_bench: the graph does not connect (0x%08X)\n",
                     static_cast<unsigned>(hr));
        std::exit(1);
    }
    As<IMediaFilter>(graph.Get())->SetSyncSource(nullptr);  // no clock: as fast as it goes
    auto control = As<IMediaControl>(graph.Get());
    auto events = As<IMediaEvent>(graph.Get());
    const auto start = Clock::now();
    control->Run();
    LONG code = 0;
    events->WaitForCompletion(60000, &code);
    const auto end = Clock::now();
    control->Stop();
    Result r;
    r.seconds = std::chrono::duration<double>(end - start).count();
    r.capture = Passed(PinOf(capture.Get(), u"In").Get());
    r.preview = Passed(PinOf(preview.Get(), u"In").Get());
    return r;
}

double RunCommand(const std::string &command) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) return -1;
    return seconds;
}

// Both branches on the streaming thread: every buffer reaches both sinks.
std::string GstPipeline(LONGLONG samples) {
    return "gst-launch-1.0 -q fakesrc num-buffers=" + std::to_string(samples) +
           " sizetype=fixed sizemax=64 ! tee name=t ! fakesink async=false sync=false"
           " t. ! fakesink async=false sync=false >/dev/null 2>&1";
}

// The Smart Tee's shape: capture on the streaming thread, preview on a thread of its own behind
// two buffers, dropping what finds no room (a leaky queue).
std::string GstLeakyPipeline(LONGLONG samples) {
    return "gst-launch-1.0 -q fakesrc num-buffers=" + std::to_string(samples) +
           " sizetype=fixed sizemax=64 ! tee name=t ! fakesink async=false sync=false"
           " t. ! queue leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0"
           " ! fakesink async=false sync=false >/dev/null 2>&1";
}

}  // namespace

int main(int argc, char **argv) {
    LONGLONG samples = 300000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--samples") == 0) samples = std::atoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool haveGst = std::system("gst-launch-1.0 --version >/dev/null 2>&1") == 0;
    double bestOurs = 1e9, bestGst = 1e9, bestLeaky = 1e9, bestStartup = 1e9;
    Result last;
    for (int round = 0; round < rounds; ++round) {
        last = RunOurs(samples);
        bestOurs = std::min(bestOurs, last.seconds);
        if (haveGst) {
            bestStartup = std::min(bestStartup, RunCommand(GstPipeline(1)));
            const double s = RunCommand(GstPipeline(samples));
            if (s > 0) bestGst = std::min(bestGst, s);
            const double leaky = RunCommand(GstLeakyPipeline(samples));
            if (leaky > 0) bestLeaky = std::min(bestLeaky, leaky);
        }
    }
    const double ours = static_cast<double>(samples) / bestOurs;
    std::printf("source -> Smart Tee -> 2 Null Renderers, %lld samples of 64 bytes, best of %d\n",
                static_cast<long long>(samples), rounds);
    std::printf("  ours       %10.0f samples/s  (capture %lld, preview %lld rendered)\n", ours,
                static_cast<long long>(last.capture), static_cast<long long>(last.preview));
    if (!haveGst) {
        std::printf("  GStreamer  not installed (scripts/install-bench-deps.sh)\n");
        return 0;
    }
    const double gst = static_cast<double>(samples) / std::max(1e-6, bestGst - bestStartup);
    const double leaky = static_cast<double>(samples) / std::max(1e-6, bestLeaky - bestStartup);
    std::printf(
        "  GStreamer  %10.0f samples/s  (tee, preview behind a leaky 2-buffer queue: the "
        "Smart Tee's shape)\n",
        leaky);
    std::printf("  GStreamer  %10.0f samples/s  (tee, both sinks on the streaming thread)\n", gst);
    std::printf("  ratio      %10.2f  (ours / GStreamer, same shape)\n", ours / leaky);
    std::printf("  ratio      %10.2f  (ours / GStreamer, both on one thread)\n", ours / gst);
    std::printf("  (GStreamer's start-up, %.3f s, is taken off its times)\n", bestStartup);
    CoUninitialize();
    return 0;
}
