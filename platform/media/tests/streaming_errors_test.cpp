// A source stream's errors reach the graph as EC_ERRORABORT and Stop still returns; format
// changes carried by samples (IMediaSample::SetMediaType) are checked by the input pin and,
// once taken, reported by both pins of the connection.
#include <chrono>
#include <thread>

#include "scripted_source.h"

namespace vex::media::test {
namespace {

using namespace std::chrono_literals;

// An in-place transform that changes nothing.
class PassInPlace final : public CTransInPlaceFilter {
public:
    PassInPlace() : CTransInPlaceFilter("Pass In Place", nullptr, kCopyTransformClsid) {}
    HRESULT CheckInputType(const CMediaType *in) override {
        return in->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample *) override { return S_OK; }
};

// source [-> middle] -> counting sink, connected, without a clock.
struct Chain {
    // Builds the source, the optional middle filter and the sink, then connects each pair with
    // ConnectDirect and no media type, so each pair of pins agrees a type itself. The source
    // offers StreamBytes(4), the 4-byte sample size that the format test later expects to find
    // unchanged.
    Chain(SampleScript script, IBaseFilter *middle, CountingSink::Options sinkOptions = {}) {
        source = new ScriptedSource(StreamBytes(4), std::move(script));
        // The raw pointers source and sink are kept to reach ScriptedSource's and CountingSink's
        // own members; the ComPtrs are what is handed to the graph and used as filters.
        sourceRef = ComPtr<IBaseFilter>(static_cast<IBaseFilter *>(source));
        sink = new CountingSink(std::move(sinkOptions));
        sinkRef = ComPtr<IBaseFilter>(static_cast<IBaseFilter *>(sink));
        middleRef = middle;
        graph->AddFilter(sourceRef.Get(), u"Source");
        graph->AddFilter(sinkRef.Get(), u"Sink");
        IPin *out = Pin(sourceRef.Get(), u"Output").Get();
        // Kept so the format test can read the connection type of the source's output after
        // streaming.
        sourceOut = out;
        // With a middle filter, the source connects to its input, and out moves to the middle
        // filter's output, so the sink is always connected to the last filter in the chain.
        if (middle) {
            graph->AddFilter(middle, u"Middle");
            EXPECT_EQ(graph->ConnectDirect(out, Pin(middle, u"XForm In").Get(), nullptr), S_OK);
            middleOut = Pin(middle, u"XForm Out");
            out = middleOut.Get();
        }
        EXPECT_EQ(graph->ConnectDirect(out, sink->InputPin(), nullptr), S_OK);
        // The graph runs with no reference clock, so nothing in the chain waits on one.
        As<IMediaFilter>(graph.Get())->SetSyncSource(nullptr);
    }
    // Stops the graph before the members are released, including when a test leaves early through
    // an ASSERT.
    ~Chain() { As<IMediaControl>(graph.Get())->Stop(); }
    HRESULT Run() { return As<IMediaControl>(graph.Get())->Run(); }
    // Stop, timed.
    std::chrono::milliseconds Stop(HRESULT *hr) {
        // Measures the wall time of Stop with steady_clock so that a test can show Stop returns
        // promptly; Stop's own result comes back through hr.
        const auto begin = std::chrono::steady_clock::now();
        *hr = As<IMediaControl>(graph.Get())->Stop();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begin);
    }

    // Initialised before the constructor body runs, which is what lets the body add filters to it.
    ComPtr<IGraphBuilder> graph = NewGraph();
    ScriptedSource *source;
    ComPtr<IBaseFilter> sourceRef, middleRef, sinkRef;
    ComPtr<IPin> sourceOut, middleOut;
    CountingSink *sink;
};

TEST(SourceStreamErrors, AFailureWhileStreamingIsReportedAndStopReturns) {
    // One failure per case: expected is the HRESULT the error event should carry, delivered is the
    // number of samples the sink should have counted, and threadCreate is injected into the
    // source's streaming thread.
    struct Case {
        const char *name;
        SampleScript script;
        bool throughCopy;  // a copy transform that fails on its sample
        HRESULT expected;
        int delivered = 3;
        HRESULT threadCreate = S_OK;
    };
    const Case cases[] = {
        {"FillBuffer fails", [](int i, IMediaSample *) { return i == 3 ? E_OUTOFMEMORY : S_OK; },
         false, E_OUTOFMEMORY},
        {"Deliver fails downstream",
         [](int i, IMediaSample *s) {
             // The script index starts at 0, so samples 0, 1 and 2 pass unchanged and sample 3
             // carries kFailByte, which makes the copy transform fail. That leaves 3 delivered,
             // the default.
             BYTE *p = nullptr;
             s->GetPointer(&p);
             if (i == 3) p[0] = CopyTransform::kFailByte;
             return S_OK;
         },
         true, E_FAIL},
        {"OnThreadCreate fails", [](int, IMediaSample *) { return S_OK; }, false, E_ACCESSDENIED, 0,
         E_ACCESSDENIED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IBaseFilter> copy;
        if (c.throughCopy)
            copy = ComPtr<IBaseFilter>(static_cast<IBaseFilter *>(new CopyTransform));
        Chain chain(c.script, copy.Get());
        // Set before Run, which starts the streaming thread that reports this value. With
        // E_ACCESSDENIED the thread never streams, so the case expects 0 samples.
        chain.source->Stream()->threadCreateResult = c.threadCreate;
        ASSERT_PRED1(Started, chain.Run());
        LONG_PTR p1 = 0, p2 = 0;
        // p1 carries the failing HRESULT and p2 the filter that raised the event. In every case
        // that is the source, including the downstream failure, which reaches the source as
        // Deliver's result.
        ASSERT_TRUE(WaitForEvent(chain.graph.Get(), EC_ERRORABORT, 5000, &p1, &p2));
        // Compared by name so that a failure prints readable codes rather than numbers.
        EXPECT_EQ(Name(static_cast<HRESULT>(p1)), Name(c.expected));
        EXPECT_EQ(p2, reinterpret_cast<LONG_PTR>(chain.sourceRef.Get()));
        EXPECT_EQ(chain.sink->Count(), c.delivered);
        EXPECT_TRUE(chain.sink->WaitForEndOfStream(2s));  // nothing waits for more
        // The graph has no default handling for the event: it keeps running until its
        // application stops it.
        OAFilterState state = State_Stopped;
        // A timeout of 0 reads the current state without waiting for a transition.
        As<IMediaControl>(chain.graph.Get())->GetState(0, &state);
        EXPECT_EQ(state, State_Running);
        EXPECT_EQ(As<IMediaEvent>(chain.graph.Get())->CancelDefaultHandling(EC_ERRORABORT),
                  E_INVALIDARG);
        HRESULT stopped = E_FAIL;
        // Stop must both return S_OK and return within 2 s, even though the streaming thread ended
        // on an error.
        EXPECT_LT(chain.Stop(&stopped), 2s);
        EXPECT_EQ(stopped, S_OK);
    }
}

// With a 2 ms sink and 15 ms of running, each of the 20 runs delivers about seven samples at most,
// so most stops land while a Receive is in progress. The same Chain is run and stopped again each
// time.
TEST(SourceStreamErrors, StoppingWhileStreamingReportsNoError) {
    // Endless samples into a slow sink, behind a transform whose allocator the stop
    // decommits under a running Receive.
    ComPtr<IBaseFilter> copy(static_cast<IBaseFilter *>(new CopyTransform));
    CountingSink::Options slow;
    slow.receiveTime = 2ms;
    Chain chain([](int, IMediaSample *) { return S_OK; }, copy.Get(), slow);
    for (int i = 0; i < 20; ++i) {
        ASSERT_PRED1(Started, chain.Run());
        std::this_thread::sleep_for(15ms);
        HRESULT stopped = E_FAIL;
        EXPECT_LT(chain.Stop(&stopped), 2s);
        ASSERT_EQ(stopped, S_OK);
    }
    // Shows that samples did flow at some point, so the runs were not all stopped before
    // streaming.
    EXPECT_GT(chain.sink->Count(), 0);
    LONG_PTR p1 = 0, p2 = 0;
    // A timeout of 0 only reads events that are already queued. If one is there, its HRESULT is
    // printed.
    EXPECT_FALSE(WaitForEvent(chain.graph.Get(), EC_ERRORABORT, 0, &p1, &p2))
        << Name(static_cast<HRESULT>(p1));
}

TEST(FormatChange, ATypeCarriedByASampleIsCheckedThenReportedByBothPins) {
    // The sink takes stream types of any size but 99.
    CountingSink::Options picky;
    // Compares lSampleSize only, so every case's type is a stream type and only size 99 is
    // refused.
    picky.accept = [](const CMediaType &t) {
        return t.majortype == MEDIATYPE_Stream && t.lSampleSize != 99;
    };
    struct Case {
        const char *name;
        ULONG newSize;
        bool inPlaceBetween;
        bool accepted;
    };
    const Case cases[] = {
        {"taken by the sink", 8, false, true},
        {"refused by the sink", 99, false, false},
        {"passed on by an in-place transform", 8, true, true},
        {"refused downstream of an in-place transform", 99, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ULONG newSize = c.newSize;
        // Sample 2 (the third, counting from 0) carries a new type; samples 0 to 4 return S_OK and
        // sample 5 returns S_FALSE, which ends the stream after five samples.
        SampleScript script = [newSize](int i, IMediaSample *s) {
            if (i == 2) {
                CMediaType changed = StreamBytes(newSize);
                s->SetMediaType(&changed);
            }
            return i < 5 ? S_OK : S_FALSE;
        };
        ComPtr<IBaseFilter> middle;
        if (c.inPlaceBetween)
            middle = ComPtr<IBaseFilter>(static_cast<IBaseFilter *>(new PassInPlace));
        Chain chain(script, middle.Get(), picky);
        ASSERT_PRED1(Started, chain.Run());
        // 4 is the size the chain connected with, from StreamBytes(4); a refused change must leave
        // it in place.
        const ULONG expectedSize = c.accepted ? newSize : 4;
        if (c.accepted) {
            ASSERT_TRUE(chain.sink->WaitForEndOfStream(5s));
            EXPECT_EQ(chain.sink->Count(), 5);
        } else {
            LONG_PTR p1 = 0, p2 = 0;
            ASSERT_TRUE(WaitForEvent(chain.graph.Get(), EC_ERRORABORT, 5000, &p1, &p2));
            EXPECT_EQ(Name(static_cast<HRESULT>(p1)), Name(VFW_E_INVALIDMEDIATYPE));
            // Only samples 0 and 1 arrive; sample 2, which carries the refused type, is not
            // counted.
            EXPECT_EQ(chain.sink->Count(), 2);
        }
        // Both ends of each connection are checked, the sink's own record too, so a change that is
        // taken has to show up everywhere and a refused one nowhere.
        EXPECT_EQ(ConnectionType(chain.sourceOut.Get()).lSampleSize, expectedSize);
        EXPECT_EQ(ConnectionType(chain.sink->InputPin()).lSampleSize, expectedSize);
        EXPECT_EQ(chain.sink->ConnectionType().lSampleSize, expectedSize);
        if (c.inPlaceBetween) {
            EXPECT_EQ(ConnectionType(chain.middleOut.Get()).lSampleSize, expectedSize);
        }
    }
}

}  // namespace
}  // namespace vex::media::test
