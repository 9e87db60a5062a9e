// Round trip of a SendMessage to a window of another thread, in nanoseconds, beside a
// same-thread send (a direct call) for scale.
//
//   build/bin/platform_ui_send_bench [round trips]
#include <platform/base/handles.h>
#include <platform/base/sync.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/thread.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The reply is wParam + lParam, so each send of (1, 1) returns 2, and TimeSends can check a run's
// sum against 2 * count.
constexpr UINT kEcho = WM_APP + 1;

LRESULT EchoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kEcho) return static_cast<LRESULT>(wParam) + lParam;
    return DefWindowProc(window, message, wParam, lParam);
}

// The class is registered once per process by the static initializer; later calls only create
// windows. HWND_MESSAGE gives a message-only window with no size or display, which is enough for
// SendMessage.
HWND MakeEchoWindow() {
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = EchoProc;
        windowClass.lpszClassName = u"VexSendBench";
        return RegisterClass(&windowClass) != 0;
    }();
    (void)registered;
    return CreateWindowEx(0, u"VexSendBench", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                          nullptr);
}

// Median of several runs of `count` sends, in ns per send.
double TimeSends(HWND window, long count) {
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        LRESULT sum = 0;
        for (long i = 0; i < count; ++i) sum += SendMessage(window, kEcho, 1, 1);
        const auto took = std::chrono::steady_clock::now() - start;
        if (sum != 2 * count) std::fprintf(stderr, "wrong results\n");
        runs.push_back(std::chrono::duration<double, std::nano>(took).count() /
                       static_cast<double>(count));
    }
    // Five runs sorted, and element 5 / 2 = 2 is the median, so one slow or fast outlier run does
    // not move the result.
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 20000;
    // main waits on the semaphore until the owner thread has created its window and stored
    // `target`, so no send is made to a null handle.
    HANDLE ready = CreateSemaphore(nullptr, 0, 1, nullptr);
    HWND target = nullptr;
    vex::ui::UiThread owner([&] {
        target = MakeEchoWindow();
        ReleaseSemaphore(ready, 1, nullptr);
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);

    // The warm-up result is discarded.
    TimeSends(target, count / 10);  // warm up
    const double crossThread = TimeSends(target, count);
    // `own` is created on the main thread, so its sends are direct calls. They run ten times as
    // many sends because each is much cheaper.
    HWND own = MakeEchoWindow();
    const double sameThread = TimeSends(own, count * 10);
    DestroyWindow(own);
    std::printf("SendMessage round trip, %ld sends, median of 5 runs:\n", count);
    std::printf("  to another thread's window   %10.0f ns\n", crossThread);
    std::printf("  to the calling thread's own  %10.1f ns\n", sameThread);

    // WM_QUIT makes the owner's GetMessage return 0 and ends its loop, before the thread is
    // joined.
    PostThreadMessage(owner.Id(), WM_QUIT, 0, 0);
    owner.JoinPumping();
    return 0;
}
