// Frames per second of the Motion-JPEG encoder filter in a graph (source -> encoder -> Null
// Renderer, no clock) against the bare compression call on the same frames, in one run.
// 1080i YUY2 (1920x1080), coded as two fields at quality 75, as a capture would.
//
//   build/bin/mjpg_filter_bench [--frames N] [--rounds R]
//
// The source fills each of its buffers once with one of the prepared frames and sends them
// again and again, so that the graph's figure holds the encoder, the sample traffic and the
// renderer, not the drawing of frames; the bare loop codes the same frames in the same order.
// Rounds alternate between the two; the best of each is reported, and the median of the
// rounds' ratios (each pair ran back to back, under much the same load from elsewhere). Both are
// timed in the steady state, after the first frames (the graph's start-up, its allocators' first
// touch of their memory, is left out), in wall-clock time and in the processor time of the
// thread doing the work, which a busy machine disturbs much less.
#include <pl_enc_mjpg.h>
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/media/source.h>
#include <platform/media/stock_filters.h>
#include <platform/testing/temp_folder.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "mjpg_video_encoder.h"
#include "test_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
using vex::ComPtr;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameCount = 4;  // distinct frames, one per source buffer
constexpr REFERENCE_TIME kFrameTime = 400000;

constexpr CLSID kSourceClsid = vex::MakeGuid("6E2B0A91-5C47-4D3F-8A16-0F9C3B7E2D48");

constexpr LONGLONG kWarmUpFrames = 2 * kFrameCount;  // not timed

// A point in time: the wall clock and the processor time of the calling thread.
struct Stamp {
    Clock::time_point wall;
    double cpu = 0;
    static Stamp Now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return {Clock::now(),
                static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9};
    }
};

struct Timing {
    double wall = -1;
    double cpu = -1;
    static Timing Between(const Stamp &a, const Stamp &b) {
        return {std::chrono::duration<double>(b.wall - a.wall).count(), b.cpu - a.cpu};
    }
};

template <class T>
ComPtr<T> As(IUnknown *object) {
    ComPtr<T> out;
    if (object) object->QueryInterface(T::iid, out.ReleaseAndGetVoidAddress());
    return out;
}

ComPtr<IPin> FirstPin(IBaseFilter *filter, PIN_DIRECTION wanted) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.ReleaseAndGetAddressOf());
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == wanted) return pin;
    }
    return {};
}

CMediaType Yuy2Type() {
    CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    type.SetFormatType(FORMAT_VideoInfo2);
    auto *vih =
        reinterpret_cast<VIDEOINFOHEADER2 *>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    vih->rcSource = vih->rcTarget = RECT{0, 0, kWidth, kHeight};
    vih->AvgTimePerFrame = kFrameTime;
    vih->dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_FieldPatBothRegular;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = kWidth;
    vih->bmiHeader.biHeight = kHeight;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 16;
    vih->bmiHeader.biCompression = MJPG_FOURCC('Y', 'U', 'Y', '2');
    vih->bmiHeader.biSizeImage = kWidth * kHeight * 2;
    type.SetSampleSize(kWidth * kHeight * 2);
    return type;
}

// Sends the prepared frames: each buffer gets its frame the first time it is seen.
class PreparedStream final : public CSourceStream {
public:
    PreparedStream(CSource *filter, const std::vector<std::vector<BYTE>> &frames, LONGLONG count)
        : CSourceStream("prepared frames", filter, u"Output"), frames_(frames), count_(count) {}

    HRESULT GetMediaType(CMediaType *type) override {
        *type = Yuy2Type();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, actual{};
        want.cBuffers = kFrameCount;
        want.cbBuffer = static_cast<LONG>(frames_[0].size());
        if (want.cbAlign <= 0) want.cbAlign = 1;
        return allocator->SetProperties(&want, &actual);
    }
    HRESULT OnThreadCreate() override {
        sent_ = 0;
        return S_OK;
    }
    HRESULT FillBuffer(IMediaSample *sample) override {
        if (sent_ == kWarmUpFrames) begin_ = Stamp::Now();
        if (sent_ >= count_) {
            end_ = Stamp::Now();  // the last frame is through the encoder and the renderer
            return S_FALSE;
        }
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        auto [at, fresh] = filled_.try_emplace(data, filled_.size() % frames_.size());
        if (fresh) std::memcpy(data, frames_[at->second].data(), frames_[at->second].size());
        order_.push_back(at->second);
        sample->SetActualDataLength(static_cast<LONG>(frames_[0].size()));
        REFERENCE_TIME start = sent_ * kFrameTime, stop = start + kFrameTime;
        sample->SetTime(&start, &stop);
        ++sent_;
        return S_OK;
    }
    const std::vector<std::size_t> &Order() const { return order_; }
    Timing Timed() const { return Timing::Between(begin_, end_); }

private:
    const std::vector<std::vector<BYTE>> &frames_;
    LONGLONG count_;
    LONGLONG sent_ = 0;
    std::map<BYTE *, std::size_t> filled_;
    std::vector<std::size_t> order_;
    Stamp begin_, end_;
};

class PreparedSource final : public CSource {
public:
    PreparedSource(const std::vector<std::vector<BYTE>> &frames, LONGLONG count)
        : CSource("prepared source", nullptr, kSourceClsid),
          stream(new PreparedStream(this, frames, count)) {}
    PreparedStream *stream;  // owned by the filter
};

struct GraphResult {
    Timing time;
    LONGLONG passed = 0, dropped = 0;
    std::vector<std::size_t> order;
};

GraphResult RunGraph(const std::vector<std::vector<BYTE>> &frames, LONGLONG count) {
    GraphResult r;
    ComPtr<IGraphBuilder> graph;
    vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid, graph.ReleaseAndGetVoidAddress());
    auto *source = new PreparedSource(frames, count);
    ComPtr<IBaseFilter> sourceRef(source);
    auto *encoder = new CMJPGVideoEncoder(nullptr);
    ComPtr<IBaseFilter> encoderRef(encoder);
    ComPtr<IBaseFilter> renderer;
    vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid, renderer.ReleaseAndGetVoidAddress());

    // Two fields at quality 75.
    auto config = As<ModuleConfig::IModuleConfig>(encoderRef.Get());
    VARIANT yes;
    VariantInit(&yes);
    yes.vt = VT_INT;
    yes.intVal = 1;
    config->SetValue(&MJPGEncParam::UseInterlace, &yes);
    if (FAILED(config->CommitChanges(nullptr))) return r;

    graph->AddFilter(sourceRef.Get(), u"Source");
    graph->AddFilter(encoderRef.Get(), u"Encoder");
    graph->AddFilter(renderer.Get(), u"Null Renderer");
    HRESULT hr = graph->ConnectDirect(FirstPin(source, PINDIR_OUTPUT).Get(),
                                      FirstPin(encoder, PINDIR_INPUT).Get(), nullptr);
    if (SUCCEEDED(hr))
        hr = graph->ConnectDirect(FirstPin(encoder, PINDIR_OUTPUT).Get(),
                                  FirstPin(renderer.Get(), PINDIR_INPUT).Get(), nullptr);
    if (FAILED(hr)) {
        std::fprintf(stderr, "mjpg_filter_bench: the graph does not connect (0x%08X)\n",
                     static_cast<unsigned>(hr));
        return r;
    }
    As<IMediaFilter>(graph.Get())->SetSyncSource(nullptr);  // no clock: as fast as it goes
    auto control = As<IMediaControl>(graph.Get());
    auto events = As<IMediaEvent>(graph.Get());
    control->Run();
    LONG code = 0;
    events->WaitForCompletion(600000, &code);
    r.time = source->stream->Timed();
    control->Stop();
    if (auto counters = As<vex::media::IPinCounters>(FirstPin(encoder, PINDIR_OUTPUT).Get()))
        counters->GetCounters(&r.passed, &r.dropped);
    r.order = source->stream->Order();
    return r;
}

// The same frames in the same order through the bare call, with the same flags and quality.
Timing RunBare(const std::vector<std::vector<BYTE>> &frames, const std::vector<std::size_t> &order,
               std::vector<BYTE> &out) {
    int32_t state[2] = {256, 0};
    Stamp begin = Stamp::Now();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i == static_cast<std::size_t>(kWarmUpFrames)) begin = Stamp::Now();
        const std::vector<BYTE> &frame = frames[order[i]];
        const int32_t n = CompressBuffer_MJPG(
            frame.data(), kWidth * 2, out.data(), static_cast<int32_t>(out.size()), kWidth, kHeight,
            75, MJPG_FLAG_FIELDS, MJPG_FOURCC('Y', 'U', 'Y', '2'), 0, state);
        if (n <= 0) return {};
    }
    return Timing::Between(begin, Stamp::Now());
}

}  // namespace

int main(int argc, char **argv) {
    LONGLONG count = 200;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) count = std::atoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    if (count <= kWarmUpFrames || rounds < 1) {
        std::fprintf(stderr,
                     "mjpg_filter_bench: --frames must be above %lld, --rounds at least 1\n",
                     static_cast<long long>(kWarmUpFrames));
        return 2;
    }
    // The filter loads and saves its settings per program: keep them out of the user's registry.
    vex::testing::TempFolder registry;
    ::setenv("VEX_REGISTRY_DIR", registry.path().string().c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    std::vector<std::vector<BYTE>> frames;
    for (uint32_t seed = 1; seed <= kFrameCount; ++seed) {
        using namespace vex::mjpg::test;
        frames.push_back(
            MakeLayoutCase(MakePicture(Content::kDetailed, kWidth, kHeight, seed), MJPG_LAYOUT_YUY2)
                .frame.bytes);
    }
    std::vector<BYTE> out(frames[0].size() + 4096);

    Timing bestGraph{1e30, 1e30}, bestBare{1e30, 1e30};
    std::vector<double> wallRatios, cpuRatios;
    GraphResult last;
    for (int round = 0; round < rounds; ++round) {
        last = RunGraph(frames, count);
        if (last.time.wall < 0 || last.passed != count) {
            std::fprintf(stderr, "mjpg_filter_bench: the graph passed %lld of %lld frames\n",
                         static_cast<long long>(last.passed), static_cast<long long>(count));
            return 1;
        }
        const Timing bare = RunBare(frames, last.order, out);
        if (bare.wall < 0) {
            std::fprintf(stderr, "mjpg_filter_bench: the bare call failed\n");
            return 1;
        }
        bestGraph = {std::min(bestGraph.wall, last.time.wall),
                     std::min(bestGraph.cpu, last.time.cpu)};
        bestBare = {std::min(bestBare.wall, bare.wall), std::min(bestBare.cpu, bare.cpu)};
        wallRatios.push_back(last.time.wall / bare.wall);
        cpuRatios.push_back(last.time.cpu / bare.cpu);
        std::printf(
            "round %d: graph %.1f fps (%.1f per processor second), bare call %.1f fps (%.1f)\n",
            round + 1, static_cast<double>(count) / last.time.wall,
            static_cast<double>(count) / last.time.cpu, static_cast<double>(count) / bare.wall,
            static_cast<double>(count) / bare.cpu);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double perRun = static_cast<double>(count - kWarmUpFrames);
    std::printf(
        "1080i YUY2, two fields, quality 75, %lld frames timed after %lld, best of %d rounds\n",
        static_cast<long long>(count - kWarmUpFrames), static_cast<long long>(kWarmUpFrames),
        rounds);
    std::printf(
        "                                              wall clock   per processor second\n");
    std::printf("  graph (source -> encoder -> Null Renderer)  %8.1f fps   %8.1f fps\n",
                perRun / bestGraph.wall, perRun / bestGraph.cpu);
    std::printf("  bare CompressBuffer_MJPG                    %8.1f fps   %8.1f fps\n",
                perRun / bestBare.wall, perRun / bestBare.cpu);
    std::printf("  the graph adds, best against best          %8.2f %%     %8.2f %%\n",
                (bestGraph.wall / bestBare.wall - 1.0) * 100.0,
                (bestGraph.cpu / bestBare.cpu - 1.0) * 100.0);
    std::printf("  the graph adds, median of the rounds       %8.2f %%     %8.2f %%\n",
                (median(wallRatios) - 1.0) * 100.0, (median(cpuRatios) - 1.0) * 100.0);
    CoUninitialize();
    return 0;
}
