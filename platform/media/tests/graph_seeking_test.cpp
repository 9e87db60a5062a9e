// Seeking and frame stepping through the graph manager: a finite test source, a transform
// that passes seeking upstream, and a renderer.
#include <platform/media/cunknown.h>
#include <platform/media/renderer.h>
#include <platform/media/seeking.h>
#include <platform/media/transform.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

using namespace std::chrono_literals;

constexpr CLSID kTapClsid = vex::MakeGuid("0C5E7D21-93B4-4A6F-8E12-6D4B2F9A0E37");
constexpr CLSID kRecorderClsid = vex::MakeGuid("5B2E8C47-1D9A-4F30-A6E5-C7F81B3D2A94");
// Since 100 frames last 2.0 seconds (see MediaPositionSpeaksSeconds), one frame is 1/50 s.
constexpr REFERENCE_TIME kFrame = UNITS / 50;

// A 64x32 source of count frames. Count 0 is used as the endless source in the capabilities test.
TestVideoFormat Format(LONGLONG count) {
    TestVideoFormat f;
    f.width = 64;
    f.height = 32;
    f.frameTime = kFrame;
    f.sampleCount = count;
    return f;
}

// The frame numbers of the test source, as a filter saw them.
class FrameLog {
public:
    explicit FrameLog(const TestVideoFormat &format) : format_(format) {}
    // Decodes the frame number from the sample's bytes and reads its start time, which stays -1 if
    // GetTime does not set it. Both are appended under one lock, so frames_[i] and times_[i]
    // always belong to the same sample.
    void Add(IMediaSample *sample) {
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        const LONGLONG n = ReadTestFrameNumber(format_, data, sample->GetActualDataLength());
        REFERENCE_TIME start = -1, stop = -1;
        sample->GetTime(&start, &stop);
        std::lock_guard lock(mutex_);
        frames_.push_back(n);
        times_.push_back(start);
    }
    // Clear, Times and Frames take the same lock. The streaming thread adds while the test thread
    // reads copies.
    void Clear() {
        std::lock_guard lock(mutex_);
        frames_.clear();
        times_.clear();
    }
    std::vector<REFERENCE_TIME> Times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::vector<LONGLONG> Frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // Waits until at least `count` frames are logged.
    bool WaitFor(std::size_t count) const {
        // Polls every millisecond and gives false after about 5 seconds, so a stalled stream fails
        // the test instead of hanging it.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (Frames().size() < count)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(1ms);
        return true;
    }

private:
    TestVideoFormat format_;
    mutable std::mutex mutex_;
    std::vector<LONGLONG> frames_;
    std::vector<REFERENCE_TIME> times_;
};

// Passes every sample on and logs the frames since the last new segment.
class FrameTap final : public CTransInPlaceFilter {
public:
    explicit FrameTap(const TestVideoFormat &format)
        : CTransInPlaceFilter("Frame Tap", nullptr, kTapClsid), log(format) {}
    HRESULT CheckInputType(const CMediaType *in) override {
        return in->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample *sample) override {
        log.Add(sample);
        return S_OK;
    }
    // After a seek the log starts over, so its first entry is the first frame from the new
    // position; the call is then passed to the base class.
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        log.Clear();
        return CTransInPlaceFilter::NewSegment(start, stop, rate);
    }
    FrameLog log;
};

// A renderer that logs what it presents.
class FrameRecorder final : public CBaseRenderer {
public:
    explicit FrameRecorder(const TestVideoFormat &format)
        : CBaseRenderer("Frame Recorder", nullptr, kRecorderClsid), log(format) {}
    HRESULT CheckMediaType(const CMediaType *) override { return S_OK; }
    // Logs each sample as the renderer presents it, so the last entry is the frame on show.
    HRESULT DoRenderSample(IMediaSample *sample) override {
        log.Add(sample);
        return S_OK;
    }
    FrameLog log;
};

// A graph with the control, seeking and event interfaces the tests use.
struct SeekGraph {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IMediaControl> control = As<IMediaControl>(graph.Get());
    ComPtr<IMediaSeeking> seeking = As<IMediaSeeking>(graph.Get());
    ComPtr<IMediaEvent> events = As<IMediaEvent>(graph.Get());

    // Adds each filter and connects it to the one before. The previous filter's last output pin
    // joins this filter's last input pin, because later matches replace earlier ones. Chain can be
    // called again to put a second, separate chain in the same graph.
    void Chain(std::initializer_list<IBaseFilter *> filters) {
        IBaseFilter *previous = nullptr;
        for (IBaseFilter *f : filters) {
            EXPECT_EQ(graph->AddFilter(f, nullptr), S_OK);
            if (previous) {
                ComPtr<IPin> out, in;
                for (const auto &pin : {std::pair{previous, &out}, std::pair{f, &in}}) {
                    ComPtr<IEnumPins> pins;
                    pin.first->EnumPins(pins.ReleaseAndGetAddressOf());
                    ComPtr<IPin> p;
                    while (pins->Next(1, p.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
                        PIN_DIRECTION d;
                        p->QueryDirection(&d);
                        // When filling out, only output pins match; when filling in, only input
                        // pins match.
                        if ((d == PINDIR_OUTPUT) == (pin.second == &out)) *pin.second = p;
                    }
                }
                EXPECT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
            }
            previous = f;
        }
    }
    // Stops the graph before the members are released.
    ~SeekGraph() { control->Stop(); }
};

TEST(GraphSeeking, SeekThroughATransformSetsTheNextFrameInEveryState) {
    struct Case {
        const char *name;
        FILTER_STATE state;  // of the graph when it seeks
        bool frames;         // positions in TIME_FORMAT_FRAME, else media time
        LONGLONG target;     // frame
        // When clock is false, the graph's sync source is removed below, so the renderer presents
        // each sample at once.
        bool clock = false;  // frames presented at their time, else at once
    };
    const Case cases[] = {
        {"stopped, media time", State_Stopped, false, 40},
        {"stopped, frames", State_Stopped, true, 7},
        {"paused, media time", State_Paused, false, 63},
        {"paused, frames, backwards to 0", State_Paused, true, 0},
        {"running, frames", State_Running, true, 90},
        {"running on the clock", State_Running, false, 85, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TestVideoFormat format = Format(100);
        auto *tap = new FrameTap(format);
        ComPtr<IBaseFilter> source = NewTestSource(format), tapFilter(tap),
                            renderer = NewFilter(CreateNullRenderer);
        SeekGraph g;
        g.Chain({source.Get(), tapFilter.Get(), renderer.Get()});
        if (!c.clock) {
            ASSERT_EQ(As<IMediaFilter>(g.graph.Get())->SetSyncSource(nullptr), S_OK);
        }

        DWORD capabilities = 0;
        ASSERT_EQ(g.seeking->GetCapabilities(&capabilities), S_OK);
        EXPECT_TRUE(capabilities & AM_SEEKING_CanSeekAbsolute);
        EXPECT_TRUE(capabilities & AM_SEEKING_CanGetCurrentPos);
        LONGLONG duration = 0;
        ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
        // 100 frames in media time, or simply 100 once TIME_FORMAT_FRAME is set.
        EXPECT_EQ(duration, 100 * kFrame);
        if (c.frames) {
            ASSERT_EQ(g.seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
            ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
            EXPECT_EQ(duration, 100);
        }

        if (c.state == State_Paused) {
            ASSERT_PRED1(Started, g.control->Pause());
            OAFilterState state;
            ASSERT_EQ(g.control->GetState(5000, &state), S_OK);
        } else if (c.state == State_Running) {
            ASSERT_PRED1(Started, g.control->Run());
            // A running graph must already be moving when it seeks. With the clock it waits for 5
            // frames, otherwise for 1.
            ASSERT_TRUE(tap->log.WaitFor(c.clock ? 5 : 1));
        }
        // The target in the current time format. For example, frame 40 is 40 * kFrame in media
        // time, and frame 7 stays 7 in frame format.
        LONGLONG at = c.frames ? c.target : c.target * kFrame;
        ASSERT_EQ(g.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning),
                  S_OK);
        // Clears anything in the log before the run, so the checks below see only frames from that
        // run.
        if (c.state == State_Stopped) tap->log.Clear();
        if (c.state != State_Running) {
            // Nothing has moved yet: the position is where the seek put it.
            LONGLONG current = -1;
            ASSERT_EQ(g.seeking->GetCurrentPosition(&current), S_OK);
            EXPECT_EQ(current, c.frames ? c.target : c.target * kFrame);
            ASSERT_PRED1(Started, g.control->Run());
        }
        ASSERT_TRUE(tap->log.WaitFor(1));
        // The first frame after the seek is the target in every state, including the backward seek
        // to 0 while paused.
        EXPECT_EQ(tap->log.Frames().front(), c.target);

        // The stream ends at the source's end, whatever the start.
        LONG code = 0;
        ASSERT_EQ(As<IMediaEvent>(g.graph.Get())->WaitForCompletion(5000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        // Whatever the start, the last frame is the source's last, 99.
        EXPECT_EQ(tap->log.Frames().back(), 99);
    }
}

TEST(GraphSeeking, StopKeepsThePositionAndAStopPositionEndsTheStream) {
    const TestVideoFormat format = Format(100);
    auto *tap = new FrameTap(format);
    ComPtr<IBaseFilter> source = NewTestSource(format), tapFilter(tap),
                        renderer = NewFilter(CreateNullRenderer);
    SeekGraph g;
    g.Chain({source.Get(), tapFilter.Get(), renderer.Get()});
    ASSERT_EQ(As<IMediaFilter>(g.graph.Get())->SetSyncSource(nullptr), S_OK);
    ASSERT_PRED1(Started, g.control->Pause());
    // Start at frame 20 and stop at frame 30, both in media time.
    LONGLONG at = 20 * kFrame, stop = 30 * kFrame;
    ASSERT_EQ(g.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, &stop,
                                      AM_SEEKING_AbsolutePositioning),
              S_OK);
    // Stopped while paused at frame 20: the next run starts there, not at 0.
    ASSERT_EQ(g.control->Stop(), S_OK);
    tap->log.Clear();
    ASSERT_PRED1(Started, g.control->Run());
    LONG code = 0;
    ASSERT_EQ(As<IMediaEvent>(g.graph.Get())->WaitForCompletion(5000, &code), S_OK);
    const auto frames = tap->log.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), 20);
    EXPECT_EQ(frames.back(), 29);  // the stop position is exclusive
    LONGLONG gotStop = 0;
    ASSERT_EQ(g.seeking->GetStopPosition(&gotStop), S_OK);
    EXPECT_EQ(gotStop, 30 * kFrame);
    // The position does not run past the stop.
    LONGLONG current = 0;
    ASSERT_EQ(g.seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_LE(current, 30 * kFrame);
}

TEST(GraphSeeking, RepeatedSeeksWhileRunningLandEachOnItsFrame) {
    // Each seek flushes the chain while frames are in flight and starts the source's thread
    // again: none may hang, and each lands on its frame.
    const TestVideoFormat format = Format(1000);
    auto *tap = new FrameTap(format);
    ComPtr<IBaseFilter> source = NewTestSource(format), tapFilter(tap),
                        renderer = NewFilter(CreateNullRenderer);
    SeekGraph g;
    g.Chain({source.Get(), tapFilter.Get(), renderer.Get()});
    ASSERT_PRED1(Started, g.control->Run());
    for (LONGLONG i = 0; i < 200; ++i) {
        // 397 steps through many spots of 0 to 999, forward and backward. For example, i = 1, 2, 3
        // give 397, 794 and 191.
        const LONGLONG target = (i * 397) % 1000;
        LONGLONG at = target * kFrame;
        ASSERT_EQ(g.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning),
                  S_OK);
        // FrameTap clears its log on each new segment, so the first entry here belongs to this
        // seek.
        ASSERT_TRUE(tap->log.WaitFor(1)) << i;
        ASSERT_EQ(tap->log.Frames().front(), target) << i;
    }
    ASSERT_EQ(g.control->Stop(), S_OK);
}

TEST(GraphSeeking, SamplesAreTimedFromTheNewPositionAtTheRate) {
    const TestVideoFormat format = Format(100);
    auto *tap = new FrameTap(format);
    ComPtr<IBaseFilter> source = NewTestSource(format), tapFilter(tap),
                        renderer = NewFilter(CreateNullRenderer);
    SeekGraph g;
    g.Chain({source.Get(), tapFilter.Get(), renderer.Get()});
    ASSERT_EQ(As<IMediaFilter>(g.graph.Get())->SetSyncSource(nullptr), S_OK);
    LONGLONG at = 50 * kFrame;
    ASSERT_EQ(g.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                      AM_SEEKING_NoPositioning),
              S_OK);
    // Rate 2 is kept. Rate 0 is refused and the rate read back stays 2.0.
    ASSERT_EQ(g.seeking->SetRate(2.0), S_OK);
    double rate = 0;
    ASSERT_EQ(g.seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);
    EXPECT_EQ(g.seeking->SetRate(0), E_INVALIDARG);
    tap->log.Clear();
    ASSERT_PRED1(Started, g.control->Run());
    ASSERT_TRUE(tap->log.WaitFor(3));
    const auto times = tap->log.Times();
    EXPECT_EQ(tap->log.Frames().front(), 50);
    // Stream time 0 is the new position; at rate 2 a frame lasts half as long.
    EXPECT_EQ(times[0], 0);
    // Frame 51 starts at kFrame / 2, and frame 52 at kFrame.
    EXPECT_EQ(times[1], kFrame / 2);
    EXPECT_EQ(times[2], kFrame);
}

TEST(GraphSeeking, CapabilitiesAreWhatEverySeekerHas) {
    // A finite source and an endless one: the graph cannot seek as a whole.
    {
        ComPtr<IBaseFilter> finite = NewTestSource(Format(10)), endless = NewTestSource(Format(0)),
                            r1 = NewFilter(CreateNullRenderer), r2 = NewFilter(CreateNullRenderer);
        SeekGraph g;
        g.Chain({finite.Get(), r1.Get()});
        g.Chain({endless.Get(), r2.Get()});
        DWORD capabilities = 0;
        ASSERT_EQ(g.seeking->GetCapabilities(&capabilities), S_OK);
        // Only reading the position is shared by both sources. So absolute seeks answer E_NOTIMPL
        // and the sample time format is refused.
        EXPECT_EQ(capabilities, AM_SEEKING_CanGetCurrentPos);
        LONGLONG at = 0;
        EXPECT_EQ(g.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0),
                  E_NOTIMPL);
        EXPECT_EQ(g.seeking->SetTimeFormat(&TIME_FORMAT_SAMPLE), E_INVALIDARG);
    }
    // Nothing that seeks: a source through the Smart Tee.
    {
        ComPtr<IBaseFilter> source = NewTestSource(Format(10)), tee = NewFilter(CreateSmartTee),
                            renderer = NewFilter(CreateNullRenderer);
        SeekGraph g;
        g.Chain({source.Get(), tee.Get(), renderer.Get()});
        // Starts at 1 to show the failing call still writes 0.
        DWORD capabilities = 1;
        EXPECT_EQ(g.seeking->GetCapabilities(&capabilities), E_NOTIMPL);
        EXPECT_EQ(capabilities, 0u);
        LONGLONG duration = 0;
        EXPECT_EQ(g.seeking->GetDuration(&duration), E_NOTIMPL);
    }
}

TEST(GraphSeeking, MediaPositionSpeaksSeconds) {
    ComPtr<IBaseFilter> source = NewTestSource(Format(100)),
                        renderer = NewFilter(CreateNullRenderer);
    SeekGraph g;
    g.Chain({source.Get(), renderer.Get()});
    auto position = As<IMediaPosition>(g.graph.Get());
    REFTIME seconds = 0;
    ASSERT_EQ(position->get_Duration(&seconds), S_OK);
    // 100 frames of 1/50 s each is 2.0 seconds.
    EXPECT_DOUBLE_EQ(seconds, 2.0);
    ASSERT_EQ(position->put_CurrentPosition(1.5), S_OK);
    ASSERT_EQ(position->get_CurrentPosition(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 1.5);
    LONG can = 0;
    ASSERT_EQ(position->CanSeekBackward(&can), S_OK);
    // -1 is the automation value for true.
    EXPECT_EQ(can, -1);
}

// --- frame stepping ---------------------------------------------------------------------------

TEST(FrameStep, StepsFramesThenPausesWithStepComplete) {
    // Step sizes 1 and 5 are each run on their own graph.
    for (const DWORD step : {1u, 5u}) {
        SCOPED_TRACE(step);
        const TestVideoFormat format = Format(100);
        auto *recorder = new FrameRecorder(format);
        ComPtr<IBaseFilter> source = NewTestSource(format), renderer(recorder);
        SeekGraph g;
        g.Chain({source.Get(), renderer.Get()});
        ASSERT_EQ(As<IMediaFilter>(g.graph.Get())->SetSyncSource(nullptr), S_OK);
        auto stepper = As<IVideoFrameStep>(g.graph.Get());
        EXPECT_EQ(stepper->CanStep(0, nullptr), S_OK);
        EXPECT_EQ(stepper->CanStep(1, nullptr), S_OK);

        // From stopped: the graph pauses on frame 0, then steps.
        LONGLONG shown = 0;
        // Two rounds of steps add up. With step 5 the renderer shows frame 5, then frame 10, and
        // the run afterwards starts at 11.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(stepper->Step(step, nullptr), S_OK);
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // With default handling, the step completes with EC_STEP_COMPLETE and leaves the graph
            // paused.
            ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 5000), S_OK);
            EXPECT_EQ(code, EC_STEP_COMPLETE);
            OAFilterState state = State_Running;
            ASSERT_EQ(g.control->GetState(5000, &state), S_OK);
            EXPECT_EQ(state, State_Paused);
            shown += step;
            // Give a renderer that does not hold the next frame a chance to show it.
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(recorder->log.Frames().back(), shown);
        }
        // Running again plays on from the frame after the last step.
        recorder->log.Clear();
        ASSERT_EQ(g.control->Run(), S_OK);
        ASSERT_TRUE(recorder->log.WaitFor(1));
        EXPECT_EQ(recorder->log.Frames().front(), shown + 1);
    }
}

TEST(FrameStep, WithoutDefaultHandlingTheGraphRunsOnAndTheRendererHolds) {
    const TestVideoFormat format = Format(100);
    auto *recorder = new FrameRecorder(format);
    ComPtr<IBaseFilter> source = NewTestSource(format), renderer(recorder);
    SeekGraph g;
    g.Chain({source.Get(), renderer.Get()});
    ASSERT_EQ(As<IMediaFilter>(g.graph.Get())->SetSyncSource(nullptr), S_OK);
    // With the step event's default handling cancelled, the graph is not paused after the step.
    ASSERT_EQ(g.events->CancelDefaultHandling(EC_STEP_COMPLETE), S_OK);
    // Stepping 2 from stopped shows frame 0 and then frame 2.
    ASSERT_EQ(As<IVideoFrameStep>(g.graph.Get())->Step(2, nullptr), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 5000), S_OK);
    EXPECT_EQ(code, EC_STEP_COMPLETE);
    OAFilterState state = State_Stopped;
    ASSERT_EQ(g.control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder->log.Frames().back(), 2);  // held, though the graph runs
}

// Forty rounds mix step sizes of 1 and 3 and sleeps of round % 7 ms on every fourth round. Every
// third round stops the graph during the step. The stepper and graph are then released. For
// example, round 0 steps 3 and stops, and round 1 steps 1 without stopping.
TEST(FrameStep, StopOrReleaseDuringAStepLeavesNothingWaiting) {
    const LONG objectsBefore = ActiveObjectCount();
    for (int round = 0; round < 40; ++round) {
        const TestVideoFormat format = Format(100);
        ComPtr<IBaseFilter> source = NewTestSource(format), renderer(new FrameRecorder(format));
        auto g = std::make_unique<SeekGraph>();
        g->Chain({source.Get(), renderer.Get()});
        auto stepper = As<IVideoFrameStep>(g->graph.Get());
        ASSERT_EQ(stepper->Step(round % 2 ? 1 : 3, nullptr), S_OK);
        if (round % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
        if (round % 3 == 0) {
            ASSERT_EQ(g->control->Stop(), S_OK);
        }
        stepper.Reset();
        g.reset();  // the graph goes, with its step worker
    }
    // The object count must be back where it started.
    EXPECT_EQ(ActiveObjectCount(), objectsBefore);  // every graph, filter and pin is gone
}

TEST(FrameStep, NothingToStepIsSaidSo) {
    // Audio reaches the renderer: it does not step.
    ComPtr<IBaseFilter> source, renderer = NewFilter(CreateNullRenderer);
    // Audio reaches the Null Renderer here instead of video.
    ASSERT_EQ(CreateTestAudioSource(TestAudioFormat{}, IBaseFilter::iid,
                                    source.ReleaseAndGetVoidAddress()),
              S_OK);
    SeekGraph g;
    g.Chain({source.Get(), renderer.Get()});
    auto stepper = As<IVideoFrameStep>(g.graph.Get());
    // CanStep answers S_FALSE. Step(1) reports frame stepping unsupported, and Step(0) is an
    // invalid argument. No call starts the graph, which stays stopped.
    EXPECT_EQ(stepper->CanStep(0, nullptr), S_FALSE);
    EXPECT_EQ(stepper->Step(1, nullptr), VFW_E_FRAME_STEP_UNSUPPORTED);
    EXPECT_EQ(stepper->Step(0, nullptr), E_INVALIDARG);
    OAFilterState state = State_Running;
    ASSERT_EQ(g.control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

}  // namespace
}  // namespace vex::media::test
