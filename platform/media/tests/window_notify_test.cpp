// Graph events reach a platform window as the message the application asked for.
#include <platform/ui/message_queue.h>
#include <platform/ui/window.h>

#include <chrono>
#include <vector>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

constexpr UINT kGraphNotify = 0x8000 + 17;  // WM_APP + 17
// The window procedure has nowhere else to record messages. It runs on this thread inside
// DispatchMessage, so no locking is needed.
std::vector<LPARAM> g_received;

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Records only the graph's message and still passes every message on to DefWindowProc.
    if (message == kGraphNotify) g_received.push_back(lParam);
    return DefWindowProc(window, message, wParam, lParam);
}

TEST(GraphEvents, ReachAPlatformWindowAsItsMessage) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.lpszClassName = u"VexGraphEventsTest";
    ASSERT_NE(RegisterClass(&windowClass), 0);
    // HWND_MESSAGE makes a message-only window, which is never shown but can still receive posted
    // messages.
    HWND window = CreateWindowEx(0, u"VexGraphEventsTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        TestVideoFormat format;
        format.sampleCount = 3;
        ComPtr<IGraphBuilder> graph = NewGraph();
        ComPtr<IBaseFilter> source = NewTestSource(format), sink = NewFilter(CreateNullRenderer);
        ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(sink.Get(), u"Sink"), S_OK);
        ASSERT_EQ(graph->Connect(Pin(source.Get(), u"Output").Get(), Pin(sink.Get(), u"In").Get()),
                  S_OK);
        auto events = As<IMediaEventEx>(graph.Get());
        // The graph posts kGraphNotify to the window with 77 as lParam; the test later finds 77
        // there.
        ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphNotify, 77),
                  S_OK);
        As<IMediaFilter>(graph.Get())->SetSyncSource(nullptr);
        auto control = As<IMediaControl>(graph.Get());
        ASSERT_TRUE(Started(control->Run()));

        // The streaming thread posts; this thread's loop dispatches to the window.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        MSG msg{};
        // Dispatches messages until the first notification arrives or 5 s pass. When the queue is
        // empty, MsgWaitForMultipleObjects with no handles waits up to 10 ms for input, so the
        // loop does not spin.
        while (g_received.empty() && std::chrono::steady_clock::now() < end) {
            if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
            else
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        ASSERT_FALSE(g_received.empty()) << "no notification reached the window";
        EXPECT_EQ(g_received.front(), 77);
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The message only says that events are waiting; the event itself is read from the graph's
        // queue with a timeout of 0. With three samples into a null renderer, the first event
        // expected is EC_COMPLETE.
        ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        // Frees whatever GetEvent allocated for the event's parameters.
        events->FreeEventParams(code, p1, p2);
        control->Stop();
    }
    // The inner block has already released the graph by the time the window is destroyed and its
    // class unregistered.
    DestroyWindow(window);
    UnregisterClass(u"VexGraphEventsTest", nullptr);
}

}  // namespace
}  // namespace vex::media::test
