// The graph manager driving real streams: test source -> Smart Tee -> renderers.
#include <platform/base/handles.h>
#include <platform/base/sync.h>
#include <platform/com/runtime.h>
#include <platform/media/allocator.h>
#include <platform/media/clock.h>
#include <platform/media/notify.h>
#include <platform/media/testing/counting_sink.h>
#include <platform/media/testing/filter_harness.h>

#include <chrono>
#include <thread>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

using namespace std::chrono_literals;

// Drives the filter graph with real streams, from a test source through a Smart Tee to the
// renderers on its Capture and Preview pins, and checks state changes, pacing on the clock,
// completion notices and how the tee drops preview samples. TeeGraph owns the graph and its
// control and event interfaces. Its constructor adds and directly connects the four filters, and
// its destructor stops the graph. Tests measure progress by polling the passed counter on a
// renderer's input pin, with a timeout. Other tests cover the test video source's formats and
// frame contents, the system clock's advises, and creating the media classes by class id.
constexpr OAHWND kWindow = 0x1234;
constexpr UINT kGraphMessage = 0x8001;  // WM_APP + 1

// Builds a 64x48 format whose frame time defaults to one sixtieth of a second (UNITS / 60). Tests
// that pass a count expect the source to end the stream after that many samples, as shown by the
// EC_COMPLETE that the clock test waits for.
TestVideoFormat Format(LONGLONG count = 0, REFERENCE_TIME frameTime = UNITS / 60) {
    TestVideoFormat f;
    f.width = 64;
    f.height = 48;
    f.frameTime = frameTime;
    f.sampleCount = count;
    return f;
}

// source -> Smart Tee -> (Capture, Preview) -> the two sinks given.
struct TeeGraph {
    // Members are initialized in declaration order, so graph exists before control and events
    // query it, and tee is made here while the other three filters come from the constructor's
    // initializer list.
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IMediaControl> control = As<IMediaControl>(graph.Get());
    ComPtr<IMediaEventEx> events = As<IMediaEventEx>(graph.Get());
    ComPtr<IBaseFilter> source, tee = NewFilter(CreateSmartTee), capture, preview;

    // Uses EXPECT rather than ASSERT because a constructor cannot return early from the test. A
    // failed add or connect is recorded, and the test then fails at its first wait.
    TeeGraph(const TestVideoFormat &format, ComPtr<IBaseFilter> captureSink,
             ComPtr<IBaseFilter> previewSink)
        : source(NewTestSource(format)),
          capture(std::move(captureSink)),
          preview(std::move(previewSink)) {
        EXPECT_EQ(graph->AddFilter(source.Get(), u"Test Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(tee.Get(), u"Smart Tee"), S_OK);
        EXPECT_EQ(graph->AddFilter(capture.Get(), u"Capture Sink"), S_OK);
        EXPECT_EQ(graph->AddFilter(preview.Get(), u"Preview Sink"), S_OK);
        // A null media type lets the two pins agree on a type themselves, and ConnectDirect adds
        // no intermediate filter.
        EXPECT_EQ(graph->ConnectDirect(Pin(source.Get(), u"Output").Get(),
                                       Pin(tee.Get(), u"Input").Get(), nullptr),
                  S_OK);
        EXPECT_EQ(graph->ConnectDirect(Pin(tee.Get(), u"Capture").Get(),
                                       FirstInput(capture.Get()).Get(), nullptr),
                  S_OK);
        EXPECT_EQ(graph->ConnectDirect(Pin(tee.Get(), u"Preview").Get(),
                                       FirstInput(preview.Get()).Get(), nullptr),
                  S_OK);
    }
    // Stops streaming before the filters are released. The result is ignored because most tests
    // have already stopped the graph.
    ~TeeGraph() { control->Stop(); }

    // Looks up the pin named "In". If it is missing, records a failure and returns an empty
    // pointer.
    static ComPtr<IPin> FirstInput(IBaseFilter *f) {
        ComPtr<IPin> pin;
        if (f->FindPin(u"In", pin.ReleaseAndGetAddressOf()) != S_OK) ADD_FAILURE() << "no input";
        return pin;
    }
    LONGLONG Rendered(IBaseFilter *renderer) {
        return CountersOf(FirstInput(renderer).Get()).passed;
    }
    // Polls every 2 ms until the renderer has passed at least atLeast samples, and returns false
    // once the timeout is past. For example, 6 samples at 60 per second arrive after about 100 ms,
    // well inside the default 5 s.
    bool WaitRendered(IBaseFilter *renderer, LONGLONG atLeast,
                      std::chrono::milliseconds timeout = 5s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (Rendered(renderer) < atLeast)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(2ms);
        return true;
    }
};

TEST(FilterGraph, RunsPausesStopsAndRunsAgainWithBothBranchesCounted) {
    TeeGraph g(Format(), NewFilter(CreateNullRenderer), NewFilter(CreateNullRenderer));

    ASSERT_PRED1(Started, g.control->Run());
    ASSERT_TRUE(g.WaitRendered(g.capture.Get(), 6));
    ASSERT_TRUE(g.WaitRendered(g.preview.Get(), 6));
    OAFilterState state;
    EXPECT_EQ(g.control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Running);

    // Paused: the stream holds still (one sample may be in flight on each branch).
    const HRESULT paused = g.control->Pause();
    // Pause may return S_FALSE while the change is still completing, so the GetState below waits
    // up to 2 s for the final state.
    EXPECT_TRUE(paused == S_OK || paused == S_FALSE) << Name(paused);
    EXPECT_EQ(g.control->GetState(2000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    const LONGLONG atPause = g.Rendered(g.capture.Get());
    std::this_thread::sleep_for(100ms);
    // Allows for the one sample that may already have been in flight when the pause took effect.
    EXPECT_LE(g.Rendered(g.capture.Get()), atPause + 1);

    ASSERT_PRED1(Started, g.control->Run());
    // Requires 4 more samples than at the pause, which shows that streaming resumed.
    ASSERT_TRUE(g.WaitRendered(g.capture.Get(), atPause + 4));
    ASSERT_EQ(g.control->Stop(), S_OK);
    EXPECT_EQ(g.control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    // The waits for the rerun are counted from the total before it, so they need fresh samples and
    // not ones left from the earlier runs.
    const LONGLONG beforeRerun = g.Rendered(g.capture.Get());
    ASSERT_PRED1(Started, g.control->Run());
    ASSERT_TRUE(g.WaitRendered(g.capture.Get(), beforeRerun + 4));
    ASSERT_TRUE(g.WaitRendered(g.preview.Get(), beforeRerun + 4));
    ASSERT_EQ(g.control->Stop(), S_OK);

    // Smart Tee's own counters agree with what the renderer presented: a sample that a Stop
    // took from a waiting renderer is refused, not passed.
    EXPECT_EQ(CountersOf(Pin(g.tee.Get(), u"Capture").Get()).passed, g.Rendered(g.capture.Get()));
}

TEST(FilterGraph, RenderersPresentSamplesOnTheClock) {
    // 30 frames at 100 per second take about 300 ms on the clock, not as fast as possible.
    TeeGraph g(Format(30, UNITS / 100), NewFilter(CreateNullRenderer),
               NewFilter(CreateNullRenderer));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_PRED1(Started, g.control->Run());
    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(code, EC_COMPLETE);
    // Gives a 20 ms margin below the nominal 300 ms, so the test still catches a renderer that
    // does not wait for the clock.
    EXPECT_GE(elapsed, 280ms);
    EXPECT_EQ(g.Rendered(g.capture.Get()), 30);
}

TEST(FilterGraph, CompletionIsOneEventPostedToTheWindow) {
    // Posted graph messages go to this queue. The target is cleared only after the inner scope has
    // destroyed the graph, so nothing is posted to a queue that is gone.
    NotifyQueue window;
    SetNotifyTarget(&window);
    {
        TeeGraph g(Format(5), NewFilter(CreateNullRenderer), NewFilter(CreateNullRenderer));
        // The 77 passed here as the instance data comes back as the message's lParam, which is
        // checked below.
        ASSERT_EQ(g.events->SetNotifyWindow(kWindow, kGraphMessage, 77), S_OK);
        ASSERT_PRED1(Started, g.control->Run());

        NotifyQueue::Message m{};
        ASSERT_TRUE(window.Take(m, 5s));
        EXPECT_EQ(m.window, kWindow);
        EXPECT_EQ(m.message, kGraphMessage);
        EXPECT_EQ(m.lParam, 77);
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(p1, S_OK);
        // Each event taken with GetEvent has its parameters freed before the next one is taken.
        g.events->FreeEventParams(code, p1, p2);
        // Both renderers finished, yet the application hears of it once.
        EXPECT_EQ(g.events->GetEvent(&code, &p1, &p2, 100), E_ABORT);
        EXPECT_FALSE(window.Take(m, 50ms));

        // Without default handling each renderer's own EC_COMPLETE comes through.
        ASSERT_EQ(g.control->Stop(), S_OK);
        ASSERT_EQ(g.events->CancelDefaultHandling(EC_COMPLETE), S_OK);
        ASSERT_PRED1(Started, g.control->Run());
        std::set<LONG_PTR> senders;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 5000), S_OK);
            EXPECT_EQ(code, EC_COMPLETE);
            // p2 tells the senders apart, so two distinct values show that each renderer reported
            // on its own.
            senders.insert(p2);
        }
        EXPECT_EQ(senders.size(), 2u);
    }
    SetNotifyTarget(nullptr);
}

// With no sample yet, Pause returns S_FALSE, and a short GetState reports the intermediate result
// while the state already reads Paused.
TEST(FilterGraph, PauseWaitsForTheRendererToReceiveASample) {
    // A renderer alone behind the harness's push pin: nothing arrives until the test pushes.
    ComPtr<IBaseFilter> renderer = NewFilter(CreateNullRenderer);
    FilterHarness h(renderer.Get());
    // A byte-stream type with no format block is enough to connect the harness's push pin to the
    // Null Renderer.
    CMediaType bytes(MEDIATYPE_Stream);
    bytes.SetFormatType(FORMAT_None);
    ASSERT_EQ(h.Connect(bytes), S_OK);
    auto control = As<IMediaControl>(h.Graph());
    EXPECT_EQ(control->Pause(), S_FALSE);
    OAFilterState state;
    // Compares the names of the results so that a failure prints readable names.
    EXPECT_EQ(Name(control->GetState(50, &state)), Name(VFW_S_STATE_INTERMEDIATE));
    EXPECT_EQ(state, State_Paused);

    // Push blocks while the paused renderer holds the sample, so it runs on its own thread. The
    // GetState below completes once that sample has arrived.
    std::thread pusher([&] { h.Push({1, 2, 3}, 0, 1); });  // held by the paused renderer
    EXPECT_EQ(control->GetState(5000, &state), S_OK);
    EXPECT_EQ(control->StopWhenReady(), S_OK);  // releases the held sample
    // The thread is joined only after StopWhenReady has let Push return.
    pusher.join();
}

TEST(SmartTee, PreviewDropsRatherThanStallingCapture) {
    struct Case {
        const char *what;
        CountingSink::Options preview;
    };
    // One preview keeps the buffers it is given, and the other takes 20 ms to present each sample.
    // Either would stall capture if the tee waited on preview.
    const Case cases[] = {
        {"a preview that keeps its buffers", {nullptr, true, 0ms}},
        {"a preview slow to present", {nullptr, false, 20ms}},
    };
    for (const Case &c : cases) {
        // The raw pointers are handed to ComPtr inside TeeGraph, and they stay valid for this
        // iteration because g holds those references.
        auto *capture = new CountingSink;
        auto *preview = new CountingSink(c.preview);
        TeeGraph g(Format(40), ComPtr<IBaseFilter>(capture), ComPtr<IBaseFilter>(preview));
        // Removing the sync source makes samples flow as fast as they are produced, so any drops
        // come from the preview sink's behaviour and not from waiting on the clock.
        ASSERT_EQ(As<IMediaFilter>(g.graph.Get())->SetSyncSource(nullptr), S_OK);
        ASSERT_PRED1(Started, g.control->Run());
        ASSERT_TRUE(capture->WaitForEndOfStream(5s)) << c.what;
        ASSERT_TRUE(preview->WaitForEndOfStream(5s)) << c.what;
        EXPECT_EQ(capture->Count(), 40) << c.what;
        const Counters counters = CountersOf(Pin(g.tee.Get(), u"Preview").Get());
        EXPECT_EQ(counters.passed, preview->Count()) << c.what;
        // Each of the 40 source samples is either passed to preview or counted as dropped on the
        // tee's Preview pin.
        EXPECT_EQ(counters.passed + counters.dropped, 40) << c.what;
        EXPECT_GT(counters.dropped, 0) << c.what;
        // Preview copies carry no time stamps; capture keeps the source's.
        EXPECT_EQ(preview->StartTimes().front(), -1) << c.what;
        // The second capture sample starts one frame time in: index 1 times UNITS / 60.
        EXPECT_EQ(capture->StartTimes()[1], UNITS / 60) << c.what;
        g.control->Stop();
        // Releases the buffers a holding preview kept, after Stop and before g is destroyed at the
        // end of the iteration.
        preview->ReleaseHeld();
    }
}

TEST(TestVideoSource, FramesCarryTheirNumberAndAMovingPattern) {
    struct Case {
        GUID subtype;
        bool interlaced;
        const char *described;
    };
    // The sizes are width times height times bytes per pixel: 64*48*2 = 6144 for the 16-bit types
    // and 64*48*4 = 12288 for RGB32.
    const Case cases[] = {
        {MEDIASUBTYPE_YUY2, false, "Video/YUY2 VideoInfo 64x48 16bpp 60fps size 6144"},
        {MEDIASUBTYPE_UYVY, true, "Video/UYVY VideoInfo2 interlaced 64x48 16bpp 60fps size 6144"},
        {MEDIASUBTYPE_RGB32, false, "Video/RGB32 VideoInfo 64x48 32bpp 60fps size 12288"},
    };
    for (const Case &c : cases) {
        TestVideoFormat f = Format(6);
        f.subtype = c.subtype;
        f.interlaced = c.interlaced;
        auto graph = NewGraph();
        auto source = NewTestSource(f);
        auto *sink = new CountingSink;
        ComPtr<IBaseFilter> sinkRef(sink);
        graph->AddFilter(source.Get(), u"Source");
        graph->AddFilter(sink, u"Sink");
        ASSERT_EQ(
            graph->ConnectDirect(Pin(source.Get(), u"Output").Get(), sink->InputPin(), nullptr),
            S_OK);
        EXPECT_EQ(sink->ConnectionType().Describe(), c.described);
        As<IMediaFilter>(graph.Get())->SetSyncSource(nullptr);
        ASSERT_PRED1(Started, As<IMediaControl>(graph.Get())->Run());
        ASSERT_TRUE(sink->WaitForEndOfStream(5s));
        EXPECT_EQ(sink->Count(), 6);
        const std::vector<BYTE> last = sink->LastData();
        // Frames are numbered from 0, so the sixth and last frame reads 5.
        EXPECT_EQ(ReadTestFrameNumber(f, last.data(), static_cast<LONG>(last.size())), 5)
            << c.described;
        // Column 60 of line 30: the ramp (the bar is at columns 40..47 in frame 5).
        const std::size_t bpp = c.subtype == MEDIASUBTYPE_RGB32 ? 4 : 2;
        const std::size_t row = c.subtype == MEDIASUBTYPE_RGB32 ? 47 - 30 : 30;
        const std::size_t at = (row * 64 + 60) * bpp + (c.subtype == MEDIASUBTYPE_UYVY ? 1 : 0);
        EXPECT_EQ(last[at], TestPatternLuma(60, 5)) << c.described;
        As<IMediaControl>(graph.Get())->Stop();
    }
    // A width of 63 is refused with E_INVALIDARG, and none stays empty.
    ComPtr<IBaseFilter> none;
    TestVideoFormat odd = Format();
    odd.width = 63;
    EXPECT_EQ(CreateTestVideoSource(odd, IBaseFilter::iid, none.ReleaseAndGetVoidAddress()),
              E_INVALIDARG);
}

TEST(SystemClock, AdvisesReleaseTheSemaphoreAtTheirTime) {
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(CreateSystemClock(nullptr, IReferenceClock::iid, clock.ReleaseAndGetVoidAddress()),
              S_OK);
    HANDLE once = CreateSemaphore(nullptr, 0, 100, nullptr);
    HANDLE periodic = CreateSemaphore(nullptr, 0, 100, nullptr);
    REFERENCE_TIME now = 0;
    ASSERT_EQ(clock->GetTime(&now), S_OK);
    DWORD_PTR onceCookie = 0, periodicCookie = 0;
    // A one-shot advise at now plus 30 ms. It must not be signalled at once, must be signalled
    // within 2 s, and by then the clock must have moved at least 30 ms.
    ASSERT_EQ(
        clock->AdviseTime(now, 30 * MILLISECONDS, reinterpret_cast<HEVENT>(once), &onceCookie),
        S_OK);
    // The periodic advise releases the semaphore every 10 ms from now. Three waits show that it
    // repeats.
    ASSERT_EQ(clock->AdvisePeriodic(now, 10 * MILLISECONDS, reinterpret_cast<HSEMAPHORE>(periodic),
                                    &periodicCookie),
              S_OK);
    EXPECT_EQ(WaitForSingleObject(once, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(once, 2000), WAIT_OBJECT_0);
    REFERENCE_TIME after = 0;
    clock->GetTime(&after);
    EXPECT_GE(after - now, 30 * MILLISECONDS);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(periodic, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(clock->Unadvise(periodicCookie), S_OK);
    // The one-shot advise has already fired, so Unadvise finds nothing to cancel and returns
    // S_FALSE.
    EXPECT_EQ(clock->Unadvise(onceCookie), S_FALSE);  // already done
    // The clock is released before the handles are closed, so no advise can signal a closed
    // handle.
    clock.Reset();
    CloseHandle(once);
    CloseHandle(periodic);
}

TEST(MediaClasses, AreCreatableByClassId) {
    // Registers the media classes before COM starts, so CoCreateInstance can find each class id
    // below. GuidText names the class in a failure.
    RegisterMediaClasses();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    for (const CLSID &clsid : {CLSID_FilterGraph, CLSID_SmartTee, CLSID_NullRenderer,
                               CLSID_SystemClock, CLSID_MemoryAllocator}) {
        ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid,
                                   object.ReleaseAndGetVoidAddress()),
                  S_OK)
            << vex::GuidText(clsid);
    }
    ComPtr<IMediaControl> control;
    // Creating the graph by asking for IMediaControl directly also succeeds, not only the request
    // for IUnknown.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IMediaControl::iid,
                               control.ReleaseAndGetVoidAddress()),
              S_OK);
    CoUninitialize();
}

}  // namespace
}  // namespace vex::media::test
