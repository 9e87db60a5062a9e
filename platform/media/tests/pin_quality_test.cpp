// What a transform's pins count, and quality messages travelling upstream: from a renderer
// that drops late samples, through a transform, to the source.
#include <platform/media/renderer.h>
#include <platform/media/testing/filter_harness.h>

#include <atomic>

#include "scripted_source.h"

namespace vex::media::test {
namespace {

// An in-place transform that drops samples whose first byte is 0xDD.
class DroppingInPlace final : public CTransInPlaceFilter {
public:
    // Reuses the copy transform's class id. Transform answers S_FALSE for a sample whose first
    // byte is the drop byte, which drops that sample. Empty samples are checked for length first,
    // so their first byte is never read.
    DroppingInPlace() : CTransInPlaceFilter("Dropping In Place", nullptr, kCopyTransformClsid) {}
    HRESULT CheckInputType(const CMediaType *) override { return S_OK; }
    HRESULT Transform(IMediaSample *sample) override {
        BYTE *p = nullptr;
        sample->GetPointer(&p);
        return sample->GetActualDataLength() > 0 && p[0] == CopyTransform::kDropByte ? S_FALSE
                                                                                     : S_OK;
    }
};

// The pin a filter author used to swap in to be counted still answers with its own counts.
class OwnCountingPin final : public CTransformOutputPin, public IPinCounters {
public:
    // The pin's IUnknown methods go to its owner, so its lifetime and interface queries follow the
    // filter's. Only NonDelegatingQueryInterface adds IPinCounters, which reports fixed numbers
    // that the runtime's own counting would never produce.
    explicit OwnCountingPin(CTransformFilter *filter) : CTransformOutputPin(filter) {}
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IPinCounters::iid)
            return GetInterface(static_cast<IPinCounters *>(this), object);
        return CTransformOutputPin::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override {
        *passed = 1234;
        *dropped = 5678;
        return S_OK;
    }
};

// Runs the same three pushes against a copying transform and an in-place one. The middle push
// carries the drop byte, so Transform drops it in both cases.
TEST(TransformPinCounters, InputCountsTakenAndDroppedOutputCountsDelivered) {
    struct Case {
        const char *name;
        bool inPlace;
    };
    for (const Case c : {Case{"copy", false}, Case{"in place", true}}) {
        SCOPED_TRACE(c.name);
        // For the copy case the raw pointer is kept for calling Drop, while the ComPtr below holds
        // the filter.
        auto *copy = c.inPlace ? nullptr : new CopyTransform;
        ComPtr<IBaseFilter> filter(c.inPlace ? static_cast<IBaseFilter *>(new DroppingInPlace)
                                             : static_cast<IBaseFilter *>(copy));
        FilterHarness h(filter.Get());
        ASSERT_EQ(h.Connect(StreamBytes(4)), S_OK);
        ASSERT_EQ(h.Run(), S_OK);
        EXPECT_EQ(h.Push({1}), S_OK);
        EXPECT_EQ(h.Push({CopyTransform::kDropByte}), S_OK);  // dropped by Transform
        EXPECT_EQ(h.Push({2}), S_OK);
        // Only the copy filter gets this extra drop, so the input's dropped count is 2 for copy
        // and 1 for in place.
        if (copy) copy->Drop();  // the filter counts one more drop of its own
        const Counters in = CountersOf(h.FilterInput());
        const Counters out = CountersOf(h.FilterOutput());
        // The input counts every sample it took, dropped or not (3). The output counts only the
        // two it delivered: the pushes with bytes 1 and 2.
        EXPECT_EQ(in.passed, 3);
        EXPECT_EQ(in.dropped, c.inPlace ? 1 : 2);
        EXPECT_EQ(out.passed, 2);
        EXPECT_EQ(out.dropped, 0);
        // Refused downstream (the sink is flushing): counted as dropped at the output.
        ASSERT_EQ(h.Sink().InputPin()->BeginFlush(), S_OK);
        EXPECT_EQ(h.Push({3}), S_FALSE);
        EXPECT_EQ(CountersOf(h.FilterOutput()).dropped, 1);
        h.Sink().InputPin()->EndFlush();
    }
}

// Swapping deletes the output pin the base class built and installs OwnCountingPin in its place.
// Looking up "XForm Out" must then reach that pin's own IPinCounters rather than counts supplied
// by the runtime.
TEST(TransformPinCounters, ASwappedInPinKeepsItsOwnCounts) {
    class Swapping final : public CTransInPlaceFilter {
    public:
        Swapping() : CTransInPlaceFilter("Swapping", nullptr, kCopyTransformClsid) {
            delete output_;
            output_ = new OwnCountingPin(this);
        }
        HRESULT CheckInputType(const CMediaType *) override { return S_OK; }
        HRESULT Transform(IMediaSample *) override { return S_OK; }
    };
    ComPtr<IBaseFilter> filter(new Swapping);
    const Counters c = CountersOf(Pin(filter.Get(), u"XForm Out").Get());
    EXPECT_EQ(c.passed, 1234);
    EXPECT_EQ(c.dropped, 5678);
}

// source -> copy transform -> counting sink, connected, not running.
struct QualityChain {
    // graph is already built by its default member initializer when this body runs and adds the
    // filters. The raw pointers give the tests typed access to each filter, and the ComPtr members
    // hold them for the chain's lifetime. The source's script answers S_FALSE for every sample.
    QualityChain() {
        source = new ScriptedSource(StreamBytes(4), [](int, IMediaSample *) { return S_FALSE; });
        sourceRef = ComPtr<IBaseFilter>(static_cast<IBaseFilter *>(source));
        transform = new CopyTransform;
        transformRef = ComPtr<IBaseFilter>(static_cast<IBaseFilter *>(transform));
        sink = new CountingSink;
        sinkRef = ComPtr<IBaseFilter>(static_cast<IBaseFilter *>(sink));
        graph->AddFilter(sourceRef.Get(), u"Source");
        graph->AddFilter(transformRef.Get(), u"Transform");
        graph->AddFilter(sinkRef.Get(), u"Sink");
        EXPECT_EQ(graph->ConnectDirect(Pin(sourceRef.Get(), u"Output").Get(), transform->InputPin(),
                                       nullptr),
                  S_OK);
        EXPECT_EQ(graph->ConnectDirect(transform->OutputPin(), sink->InputPin(), nullptr), S_OK);
    }
    ComPtr<IGraphBuilder> graph = NewGraph();
    ScriptedSource *source;
    ComPtr<IBaseFilter> sourceRef;
    CopyTransform *transform;
    ComPtr<IBaseFilter> transformRef;
    CountingSink *sink;
    ComPtr<IBaseFilter> sinkRef;
};

TEST(QualityControl, MessagesTravelFromTheRendererSideThroughTheTransformToTheSource) {
    // The fields are, in order, Type, Proportion, Late and TimeStamp, as compared below. The
    // famine has a proportion below 1000 and a positive lateness. The flood has a proportion of
    // 1000 and a negative lateness.
    const Quality famine{Famine, 700, 400'000, 1'000'000};
    const Quality flood{Flood, 1000, -20'000, 2'000'000};
    enum class Sender { DownstreamInput, TransformItself };
    struct Case {
        const char *name;
        Sender sender;
        Quality q;
        HRESULT alterQuality;  // what the transform answers
        bool reachesSource;
    };
    const Case cases[] = {
        {"downstream famine passed on", Sender::DownstreamInput, famine, S_FALSE, true},
        {"downstream flood passed on", Sender::DownstreamInput, flood, S_FALSE, true},
        {"kept by the transform", Sender::DownstreamInput, famine, S_OK, false},
        {"the transform's own famine", Sender::TransformItself, famine, S_OK, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QualityChain chain;
        // alterQuality is the transform's answer to a message from downstream. S_FALSE means it
        // did not handle the message, so it goes on upstream to the source. S_OK means the
        // transform keeps it.
        chain.transform->alterQuality = c.alterQuality;
        if (c.sender == Sender::DownstreamInput) {
            auto control = As<IQualityControl>(chain.sink->InputPin());
            ASSERT_TRUE(control);
            EXPECT_EQ(control->Notify(chain.sinkRef.Get(), c.q), S_OK);
            ASSERT_EQ(chain.transform->Seen().size(), 1u);
            EXPECT_EQ(chain.transform->Seen()[0].Type, c.q.Type);
        } else {
            // A message the transform sends itself goes straight upstream and is not recorded
            // among the messages it has seen.
            EXPECT_EQ(chain.transform->SendQuality(c.q), S_OK);
            EXPECT_TRUE(chain.transform->Seen().empty());
        }
        // The source stream's last quality stays empty when no message reached it.
        const std::optional<Quality> got = chain.source->Stream()->LastQuality();
        ASSERT_EQ(got.has_value(), c.reachesSource);
        if (!got) continue;
        EXPECT_EQ(got->Type, c.q.Type);
        EXPECT_EQ(got->Proportion, c.q.Proportion);
        EXPECT_EQ(got->Late, c.q.Late);
        EXPECT_EQ(got->TimeStamp, c.q.TimeStamp);
    }
}

TEST(QualityControl, ASinkSetOnAPinTakesTheMessagesInstead) {
    QualityChain chain;
    ComPtr<QualityRecorder> atSource, atInput;
    atSource.Attach(new QualityRecorder);
    atInput.Attach(new QualityRecorder);
    auto sourcePin = As<IQualityControl>(Pin(chain.sourceRef.Get(), u"Output").Get());
    // With a sink set on the source's output pin, messages that would reach the source stream go
    // to atSource instead.
    ASSERT_EQ(sourcePin->SetSink(atSource.Get()), S_OK);
    EXPECT_EQ(chain.transform->SendQuality({Famine, 500, 1, 2}), S_OK);
    EXPECT_FALSE(chain.source->Stream()->LastQuality());
    EXPECT_EQ(atSource->Messages().size(), 1u);

    // A sink on the transform's input stops messages there, before the source's pin.
    auto transformInput = As<IQualityControl>(static_cast<IPin *>(chain.transform->InputPin()));
    ASSERT_EQ(transformInput->SetSink(atInput.Get()), S_OK);
    // This message comes from the sink's input through the transform, which passes it upstream
    // from its input pin. The sink there catches it, so atSource keeps its single earlier message.
    EXPECT_EQ(As<IQualityControl>(chain.sink->InputPin())->Notify(nullptr, {Flood, 1000, 0, 3}),
              S_OK);
    EXPECT_EQ(atInput->Messages().size(), 1u);
    EXPECT_EQ(atSource->Messages().size(), 1u);
    // Both sinks are cleared before the recorders and the chain go out of scope.
    transformInput->SetSink(nullptr);
    sourcePin->SetSink(nullptr);
}

// A clock that stands where the test puts it.
class SetClock final : public ComObject<IReferenceClock> {
public:
    // Reports whatever the test last stored in now, read atomically. Advise and unadvise calls are
    // refused with E_NOTIMPL.
    HRESULT GetTime(REFERENCE_TIME *time) override {
        *time = now.load();
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR *) override {
        return E_NOTIMPL;
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR *) override {
        return E_NOTIMPL;
    }
    HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
    std::atomic<REFERENCE_TIME> now{0};
};

constexpr CLSID kLateRendererClsid = vex::MakeGuid("3C8E1F05-D26A-4B79-8E14-A05F7B3C2D96");

class LateRenderer final : public CBaseRenderer {
public:
    LateRenderer() : CBaseRenderer("Late Renderer", nullptr, kLateRendererClsid) {}
    HRESULT CheckMediaType(const CMediaType *) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample *) override { return S_OK; }
};

// With the clock one second past stream start, the three samples stamped near 0 are about a second
// late and the ten stamped at one second are on time. With tolerance -1 all 13 are presented. With
// 10 ms the three late ones are dropped (10 presented, 3 dropped), each drop reports Famine, and
// one Flood follows once samples are on time again.
TEST(RendererQuality, LateSamplesAreDroppedCountedAndReportedUpstream) {
    constexpr REFERENCE_TIME kSecond = 10'000'000;
    struct Case {
        const char *name;
        REFERENCE_TIME tolerance;
        LONGLONG presented, dropped;
        std::vector<QualityMessageType> messages;
    };
    const Case cases[] = {
        {"keeps every sample by default", -1, 13, 0, {}},
        {"drops beyond 10 ms", kSecond / 100, 10, 3, {Famine, Famine, Famine, Flood}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *renderer = new LateRenderer;
        ComPtr<IBaseFilter> filter(static_cast<IBaseFilter *>(renderer));
        renderer->SetLateSampleDrop(c.tolerance);
        FilterHarness h(filter.Get());
        ASSERT_EQ(h.Connect(StreamBytes(4)), S_OK);
        ComPtr<SetClock> clock;
        clock.Attach(new SetClock);
        // The clock is installed through the graph's IMediaFilter so the renderer measures
        // lateness against SetClock.
        ASSERT_EQ(As<IMediaFilter>(h.Graph())->SetSyncSource(clock.Get()), S_OK);
        ComPtr<QualityRecorder> upstream;
        upstream.Attach(new QualityRecorder);
        ASSERT_EQ(
            As<IQualityControl>(static_cast<IPin *>(renderer->InputPin()))->SetSink(upstream.Get()),
            S_OK);
        ASSERT_PRED1(Started, h.Run());
        // The stream start time is read only after Run, and the clock is placed one second past it
        // before any sample arrives.
        clock->now = renderer->StreamStartTime() + kSecond;
        for (int i = 0; i < 3; ++i)  // due a second ago
            EXPECT_EQ(h.Push({1}, i, i + 1), S_OK);
        for (int i = 0; i < 10; ++i)  // due now
            EXPECT_EQ(h.Push({2}, kSecond, kSecond + 1), S_OK);
        const Counters counted = CountersOf(renderer->InputPin());
        EXPECT_EQ(counted.passed, c.presented);
        EXPECT_EQ(counted.dropped, c.dropped);
        const std::vector<Quality> got = upstream->Messages();
        ASSERT_EQ(got.size(), c.messages.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].Type, c.messages[i]);
        if (!got.empty()) {
            // The first report is for the sample stamped 0, which is late by about one second. Its
            // proportion is below 1000, and the last report has it back at 1000.
            EXPECT_GE(got[0].Late, kSecond - 3);
            EXPECT_EQ(got[0].TimeStamp, 0);
            EXPECT_LT(got[0].Proportion, 1000);
            EXPECT_EQ(got.back().Proportion, 1000);
        }
        // The graph is stopped before the upstream sink is cleared, so no report can arrive after
        // the recorder is detached.
        h.Stop();
        As<IQualityControl>(static_cast<IPin *>(renderer->InputPin()))->SetSink(nullptr);
    }
}

}  // namespace
}  // namespace vex::media::test
