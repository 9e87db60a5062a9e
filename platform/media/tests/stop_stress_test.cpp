// Stopping graphs while their threads push: no deadlock, nothing left alive.
#include <platform/media/cunknown.h>
#include <platform/media/testing/counting_sink.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

using namespace std::chrono_literals;

int Repeats() {
    const char *text = std::getenv("VEX_MEDIA_STOP_REPEATS");
    return text ? std::atoi(text) : 1000;
}

TEST(StopWhileStreaming, RepeatedStopsAt60SamplesPerSecond) {
    const LONG before = ActiveObjectCount();
    const int repeats = Repeats();
    const auto started = std::chrono::steady_clock::now();
    {
        TestVideoFormat f;
        f.width = 64;
        f.height = 48;
        f.frameTime = UNITS / 60;
        auto graph = NewGraph();
        auto control = As<IMediaControl>(graph.Get());
        auto source = NewTestSource(f);
        auto tee = NewFilter(CreateSmartTee);
        auto capture = NewFilter(CreateNullRenderer), preview = NewFilter(CreateNullRenderer);
        graph->AddFilter(source.Get(), u"Source");
        graph->AddFilter(tee.Get(), u"Smart Tee");
        graph->AddFilter(capture.Get(), u"Capture");
        graph->AddFilter(preview.Get(), u"Preview");
        ASSERT_EQ(graph->ConnectDirect(Pin(source.Get(), u"Output").Get(),
                                       Pin(tee.Get(), u"Input").Get(), nullptr),
                  S_OK);
        ASSERT_EQ(graph->ConnectDirect(Pin(tee.Get(), u"Capture").Get(),
                                       Pin(capture.Get(), u"In").Get(), nullptr),
                  S_OK);
        ASSERT_EQ(graph->ConnectDirect(Pin(tee.Get(), u"Preview").Get(),
                                       Pin(preview.Get(), u"In").Get(), nullptr),
                  S_OK);

        auto rendered = [&] { return CountersOf(Pin(capture.Get(), u"In").Get()).passed; };
        for (int i = 0; i < repeats; ++i) {
            ASSERT_PRED1(Started, control->Run()) << "repeat " << i;
            // Stop at varied points: as the thread starts, while it waits in the renderer for the
            // clock and (every 50th time) after samples have been presented.
            if (i % 50 == 0) {
                const LONGLONG was = rendered();
                const auto end = std::chrono::steady_clock::now() + 2s;
                while (rendered() < was + 2 && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(1ms);
                ASSERT_GE(rendered(), was + 2) << "repeat " << i;
            } else if (i % 3 == 1) {
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 7)));
            }
            ASSERT_EQ(control->Stop(), S_OK) << "repeat " << i;
        }
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("%d run/stop cycles in %.2f s\n", repeats, seconds);
    EXPECT_EQ(ActiveObjectCount(), before);  // every filter, pin owner, allocator and clock is gone
}

TEST(StopWhileStreaming, StopReleasesAThreadBlockedInTheAllocator) {
    const LONG before = ActiveObjectCount();
    {
        TestVideoFormat f;
        f.width = 32;
        f.height = 16;
        auto graph = NewGraph();
        auto source = NewTestSource(f);
        // The sink keeps every sample: after the allocator's three the push thread waits in
        // GetBuffer.
        auto *sink = new CountingSink(CountingSink::Options{nullptr, true});
        ComPtr<IBaseFilter> sinkRef(sink);
        graph->AddFilter(source.Get(), u"Source");
        graph->AddFilter(sink, u"Sink");
        ASSERT_EQ(
            graph->ConnectDirect(Pin(source.Get(), u"Output").Get(), sink->InputPin(), nullptr),
            S_OK);
        As<IMediaFilter>(graph.Get())->SetSyncSource(nullptr);
        auto control = As<IMediaControl>(graph.Get());
        ASSERT_PRED1(Started, control->Run());
        ASSERT_TRUE(sink->WaitForCount(3, 5s));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(sink->Count(), 3);  // blocked, not spinning

        // The samples stay held through Stop: only the decommit can free the thread.
        ASSERT_EQ(control->Stop(), S_OK);
        sink->ReleaseHeld();
        // And it runs again from a fresh start.
        ASSERT_PRED1(Started, control->Run());
        ASSERT_TRUE(sink->WaitForCount(6, 5s));
        ASSERT_EQ(control->Stop(), S_OK);
    }
    EXPECT_EQ(ActiveObjectCount(), before);
}

}  // namespace
}  // namespace vex::media::test
