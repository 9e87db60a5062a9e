// CPU time of the card stand-in: a 1080p59.94 capture through capture -> Smart Tee -> two Null
// Renderers on the graph's clock, measured as the process's CPU seconds per second of capture;
// beside it the cost of drawing one frame and of one update of the shared card state.
//
//   card_capture_bench [--seconds S] [--format NAME]
#include <platform/card/card_devices.h>
#include <platform/card/card_state.h>
#include <platform/card/picture.h>
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/media/pins.h>
#include <platform/media/stock_filters.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_clocks.h"

namespace {

using vex::bench::CpuSeconds;
using vex::bench::WallSeconds;

using vex::ComPtr;

// Looks up a pin by its name and ignores FindPin's HRESULT, so the caller gets whatever FindPin
// left in the pointer.
ComPtr<IPin> Pin(IBaseFilter *filter, const char16_t *name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.ReleaseAndGetAddressOf());
    return pin;
}

// Reads the frames that passed a pin through its IPinCounters interface; a pin without that
// interface reads as 0, and the dropped count is read but discarded.
LONGLONG Passed(IPin *pin) {
    ComPtr<vex::media::IPinCounters> counters;
    LONGLONG passed = 0, dropped = 0;
    if (SUCCEEDED(pin->QueryInterface(vex::media::IPinCounters::iid,
                                      counters.ReleaseAndGetVoidAddress())))
        counters->GetCounters(&passed, &dropped);
    return passed;
}

// Reports a failed step with its HRESULT in hex and gives exit code 1, apart from the usage and
// argument errors, which exit with 2.
int Fail(const char *what, HRESULT hr) {
    std::fprintf(stderr, "card_capture_bench: %s failed (0x%08x)\n", what,
                 static_cast<unsigned>(hr));
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 5;
    std::string formatName = "1080p59.94";
    // A flag given as the last argument has no value, so it falls through to the usage message.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--format") && i + 1 < argc) {
            formatName = argv[++i];
        } else {
            std::fprintf(stderr, "usage: card_capture_bench [--seconds S] [--format NAME]\n");
            return 2;
        }
    }
    const vex::card::VideoFormat *format = vex::card::ParseVideoFormat(formatName);
    // A non-numeric --seconds parses as 0 through atof and is rejected here with an unknown
    // format.
    if (!format || seconds <= 0) {
        std::fprintf(stderr, "card_capture_bench: bad format or duration\n");
        return 2;
    }

    // A state folder of the bench's own, in memory when the machine has one.
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed;
    // afterwards the folder holds the created path.
    std::string folder = (base / "card_bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return Fail("mkdtemp", E_FAIL);
    ::setenv("VEX_CARD_DIR", folder.c_str(), 1);
    vex::card::StateStore store(folder);
    store.Update([&](vex::card::CardTable &t) {
        t.Find(0)->signal = format->id;
        return true;
    });

    // One frame drawn, best of many.
    vex::card::PictureGenerator painter(*format);
    std::vector<BYTE> frame(static_cast<std::size_t>(format->ImageSize()));
    double drawBest = 1e9;
    // The frame index changes the picture, and taking the minimum of 200 draws keeps scheduler
    // interruptions out of the figure.
    for (int i = 0; i < 200; ++i) {
        const double t0 = WallSeconds();
        painter.Draw(frame.data(), i);
        drawBest = std::min(drawBest, WallSeconds() - t0);
    }
    // One update of the shared state (lock, read, write beside, rename), average.
    const int updates = 200;
    const double u0 = WallSeconds();
    // Each update writes a different framesDropped value, so every write carries new content; the
    // time averages all 200 updates, slow ones included.
    for (int i = 0; i < updates; ++i)
        store.Update([&](vex::card::CardTable &t) {
            t.Find(0)->framesDropped = static_cast<uint32_t>(i);
            return true;
        });
    const double updateTime = (WallSeconds() - u0) / updates;
    const double l0 = WallSeconds();
    // Reads go through the shared store, not `store`, and the file does not change between them,
    // matching the "unchanged file" label in the output.
    for (int i = 0; i < updates; ++i) vex::card::StateStore::Shared().Load();
    const double loadTime = (WallSeconds() - l0) / updates;

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    vex::media::RegisterMediaClasses();
    vex::card::RegisterCardDevices();
    double cpu = 0, wall = 0, idle = 0;
    LONGLONG delivered = 0, dropped = 0, rendered = 0;
    {
        ComPtr<IGraphBuilder> graph;
        HRESULT hr = vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid,
                                                   graph.ReleaseAndGetVoidAddress());
        if (FAILED(hr)) return Fail("graph", hr);
        ComPtr<IBaseFilter> capture, tee, null1, null2;
        if (FAILED(hr = vex::card::CreateCaptureFilter(0, IBaseFilter::iid,
                                                       capture.ReleaseAndGetVoidAddress())))
            return Fail("capture filter", hr);
        vex::media::CreateSmartTee(nullptr, IBaseFilter::iid, tee.ReleaseAndGetVoidAddress());
        vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid, null1.ReleaseAndGetVoidAddress());
        vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid, null2.ReleaseAndGetVoidAddress());
        graph->AddFilter(capture.Get(), u"Vexmora Capture 0");
        graph->AddFilter(tee.Get(), u"Video Tee");
        graph->AddFilter(null1.Get(), u"Null 1");
        graph->AddFilter(null2.Get(), u"Null 2");
        if (FAILED(hr = graph->ConnectDirect(Pin(capture.Get(), u"Capture").Get(),
                                             Pin(tee.Get(), u"Input").Get(), nullptr)) ||
            FAILED(hr = graph->ConnectDirect(Pin(tee.Get(), u"Capture").Get(),
                                             Pin(null1.Get(), u"In").Get(), nullptr)) ||
            FAILED(hr = graph->ConnectDirect(Pin(tee.Get(), u"Preview").Get(),
                                             Pin(null2.Get(), u"In").Get(), nullptr)))
            return Fail("connection", hr);
        ComPtr<IMediaControl> control;
        graph->QueryInterface(IMediaControl::iid, control.ReleaseAndGetVoidAddress());
        ComPtr<IKsPropertySet> properties;
        capture->QueryInterface(IKsPropertySet::iid, properties.ReleaseAndGetVoidAddress());

        if (FAILED(hr = control->Run())) return Fail("run", hr);
        // The first 300 ms after Run are left out of the measurement.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the start
        // CpuSeconds counts every thread of the process, so cpu/wall can exceed 1 on several
        // cores; for example, 0.6 s CPU in 5 s of wall time prints 12.0% of one core.
        const double c0 = CpuSeconds(), w0 = WallSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        cpu = CpuSeconds() - c0;
        wall = WallSeconds() - w0;
        // One DWORD serves as both instance and output buffer of 4 bytes, so each 32-bit counter
        // is then widened to LONGLONG.
        DWORD value = 0, returned = 0;
        properties->Get(vex::card::kDevicePropertySet, vex::card::kPropFramesDelivered, &value, 4,
                        &value, 4, &returned);
        delivered = value;
        properties->Get(vex::card::kDevicePropertySet, vex::card::kPropFramesDropped, &value, 4,
                        &value, 4, &returned);
        dropped = value;
        // Only the preview branch is counted; Null 1 on the tee's Capture pin is not read.
        rendered = Passed(Pin(null2.Get(), u"In").Get());
        // The same graph with the signal gone: the card waits without spending time.
        store.Update([](vex::card::CardTable &t) {
            t.Find(0)->signal = vex::card::kNoSignal;
            return true;
        });
        // A 100 ms pause comes before the idle measurement, so the one-second window falls after
        // the state change.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double i0 = CpuSeconds(), iw0 = WallSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Idle is the CPU fraction of one core; for example, 0.002 s over 1.0 s prints 0.20%.
        idle = (CpuSeconds() - i0) / (WallSeconds() - iw0);
        control->Stop();
    }
    // COM is shut down only after the graph scope has released its objects.
    CoUninitialize();
    std::error_code ec;
    // The error_code keeps a failed cleanup of the state folder from throwing.
    std::filesystem::remove_all(folder, ec);

    std::printf("card stand-in, %s (%dx%d, %.3f frames/s)\n", format->name,
                static_cast<int>(format->width), static_cast<int>(format->height),
                format->FrameRate());
    std::printf(
        "  capture -> Smart Tee -> 2 Null Renderers: %.1f%% of one core "
        "(%.3f s CPU in %.3f s)\n",
        100.0 * cpu / wall, cpu, wall);
    std::printf("  frames: %lld delivered, %lld dropped, %lld through the preview\n",
                static_cast<long long>(delivered), static_cast<long long>(dropped),
                static_cast<long long>(rendered));
    std::printf("  the same graph without a signal: %.2f%% of one core\n", 100.0 * idle);
    // Best draw time times the frame rate gives the share of one core needed to draw in real time;
    // for example, 2 ms at 59.94 frames/s is 0.11988, which prints 12.0%.
    std::printf("  drawing one frame: %.3f ms (%.1f%% of one core at the frame rate)\n",
                drawBest * 1e3, 100.0 * drawBest * format->FrameRate());
    // base is printed rather than the folder, because the folder has already been removed by this
    // point.
    std::printf("  card state: update %.1f us, read (unchanged file) %.1f us, in %s\n",
                updateTime * 1e6, loadTime * 1e6, base.c_str());
    return 0;
}
