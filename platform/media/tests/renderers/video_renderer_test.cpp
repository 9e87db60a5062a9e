// The video renderers: the layouts they take and the aspect each reports, frame stepping and the
// end of a finite stream, the current image, and a window destroyed under a running renderer.
#include <platform/com/runtime.h>
#include <platform/media/allocator.h>
#include <platform/media/testing/filter_harness.h>
#include <platform/media/video_renderers.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/window.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "../media_test_support.h"
#include "stock/renderers/video_frame.h"
#include "stock/renderers/video_window.h"

namespace vex::media::test {
namespace {

using namespace std::chrono_literals;

CMediaType VideoType(const GUID &subtype, LONG width, LONG height, bool info2, DWORD ax = 0,
                     DWORD ay = 0) {
    CMediaType type;
    type.SetType(MEDIATYPE_Video);
    type.SetSubtype(subtype);
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = width;
    bih.biHeight = height;
    if (info2) {
        VIDEOINFOHEADER2 vih{};
        vih.bmiHeader = bih;
        vih.AvgTimePerFrame = UNITS / 30;
        vih.dwPictAspectRatioX = ax;
        vih.dwPictAspectRatioY = ay;
        type.SetFormatType(FORMAT_VideoInfo2);
        type.SetFormat(&vih, sizeof vih);
    } else {
        VIDEOINFOHEADER vih{};
        vih.bmiHeader = bih;
        vih.AvgTimePerFrame = UNITS / 30;
        type.SetFormatType(FORMAT_VideoInfo);
        type.SetFormat(&vih, sizeof vih);
    }
    return type;
}

TEST(VideoLayout, TakesTheThreeLayoutsAndTheAspectTheTypeCarries) {
    struct Case {
        const char *what;
        CMediaType type;
        bool accepted;
        LONG aspectX, aspectY;
        bool bottomUp;
    } cases[] = {
        {"YUY2 flagged 4:3", VideoType(MEDIASUBTYPE_YUY2, 720, 480, true, 4, 3), true, 4, 3, false},
        {"UYVY without aspect", VideoType(MEDIASUBTYPE_UYVY, 720, 480, false), true, 720, 480,
         false},
        {"RGB32 bottom-up", VideoType(MEDIASUBTYPE_RGB32, 64, 48, false), true, 64, 48, true},
        {"RGB32 top-down", VideoType(MEDIASUBTYPE_RGB32, 64, -48, false), true, 64, 48, false},
        {"YUY2 of odd width", VideoType(MEDIASUBTYPE_YUY2, 719, 480, false), false, 0, 0, false},
        {"zero height", VideoType(MEDIASUBTYPE_YUY2, 720, 0, false), false, 0, 0, false},
        {"a huge size", VideoType(MEDIASUBTYPE_RGB32, 100000, 480, false), false, 0, 0, false},
        {"PCM", VideoType(MEDIASUBTYPE_PCM, 720, 480, false), false, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        detail::VideoLayout layout;
        ASSERT_EQ(detail::VideoLayoutOf(&c.type, &layout), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(layout.aspectX, c.aspectX);
        EXPECT_EQ(layout.aspectY, c.aspectY);
        EXPECT_EQ(layout.bottomUp, c.bottomUp);
    }
}

// A colour through the conversion and the scaling: RGB32 comes out the same (top row first,
// opaque), YUY2 and UYVY white and black come out white and black, and a flat picture stays flat
// when it shrinks, grows or keeps its size (into rows wider than the picture).
TEST(VideoLayout, ConvertsAndScalesToRgb32) {
    detail::VideoLayout rgb;
    const CMediaType rgbType = VideoType(MEDIASUBTYPE_RGB32, 4, 2, false);
    ASSERT_TRUE(detail::VideoLayoutOf(&rgbType, &rgb));
    // Bottom-up: the first row in memory is the picture's last.
    const BYTE rgbData[32] = {10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0,
                              1,  2,  3,  0, 1,  2,  3,  0, 1,  2,  3,  0, 1,  2,  3,  0};
    std::vector<uint8_t> out;
    ASSERT_TRUE(detail::ToRgb32(rgb, rgbData, &out));
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[0], 1);  // top row first
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[16], 10);
    EXPECT_EQ(out[19], 255);

    for (const GUID &subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY}) {
        detail::VideoLayout yuv;
        const CMediaType yuvType = VideoType(subtype, 16, 16, false);
        ASSERT_TRUE(detail::VideoLayoutOf(&yuvType, &yuv));
        const bool lumaFirst = subtype == MEDIASUBTYPE_YUY2;
        for (auto [y, expected] : {std::pair<BYTE, int>{235, 255}, {16, 0}}) {
            std::vector<BYTE> frame(16 * 16 * 2);
            for (std::size_t i = 0; i < frame.size(); i += 2) {
                frame[lumaFirst ? i : i + 1] = y;
                frame[lumaFirst ? i + 1 : i] = 128;
            }
            ASSERT_TRUE(detail::ToRgb32(yuv, frame.data(), &out));
            for (auto [w, h] : {std::pair{40, 30}, {6, 4}, {16, 16}}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " from luma " << int{y});
                const int stride = w * 4 + 8;
                std::vector<uint8_t> scaled(static_cast<std::size_t>(stride * h), 77);
                ASSERT_TRUE(detail::ScaleRgb32(out.data(), 16, 16, scaled.data(), w, h, stride));
                for (int row = 0; row < h; ++row) {
                    const uint8_t *p = scaled.data() + row * stride;
                    for (int i = 0; i < w * 4; i += 4) {
                        ASSERT_NEAR(p[i], expected, 2) << row << "," << i / 4;
                        ASSERT_NEAR(p[i + 1], expected, 2) << row << "," << i / 4;
                        ASSERT_EQ(p[i + 3], 255);
                    }
                    EXPECT_EQ(p[w * 4], 77) << "row " << row << ": written past the width";
                }
            }
        }
    }
    EXPECT_FALSE(detail::ScaleRgb32(out.data(), 16, 16, out.data(), 0, 4, 0));
}

// A clipped scale makes exactly that part of the whole result: a destination larger than the
// window is drawn as the window shows it, for the cost of the window.
TEST(VideoLayout, ScalesOnlyThePartAsked) {
    std::vector<uint8_t> picture(24 * 16 * 4);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 37 % 251);
    for (auto [w, h] : {std::pair{36, 24}, {16, 10}, {24, 16}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<uint8_t> whole(static_cast<std::size_t>(w * h * 4));
        ASSERT_TRUE(detail::ScaleRgb32(picture.data(), 24, 16, whole.data(), w, h, w * 4));
        const RECT clip{5, 3, w - 2, h - 1};
        const int cw = static_cast<int>(clip.right - clip.left);
        const int ch = static_cast<int>(clip.bottom - clip.top);
        std::vector<uint8_t> part(static_cast<std::size_t>(cw * ch * 4));
        ASSERT_TRUE(detail::ScaleRgb32(picture.data(), 24, 16, w, h, clip, part.data(), cw * 4));
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw * 4; ++x)
                ASSERT_EQ(part[static_cast<std::size_t>(y * cw * 4 + x)],
                          whole[static_cast<std::size_t>((y + 3) * w * 4 + 5 * 4 + x)])
                    << y << "," << x;
        const RECT outside{w - 4, 0, w + 1, 4};
        EXPECT_FALSE(detail::ScaleRgb32(picture.data(), 24, 16, w, h, outside, part.data(), 20));
    }
}

struct Renderer {
    const char *name;
    HRESULT (*create)(IUnknown *, REFIID, void **);
};
const Renderer kRenderers[] = {{"Video Renderer", CreateVideoRenderer},
                               {"VMR-7", CreateVmr7},
                               {"VMR-9", CreateVmr9},
                               {"EVR", CreateEvr}};

struct Playback {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> renderer;
};

Playback Connect(const Renderer &r, const TestVideoFormat &format) {
    Playback p;
    p.graph = NewGraph();
    auto source = NewTestSource(format);
    p.renderer = NewFilter(r.create);
    EXPECT_EQ(p.graph->AddFilter(source.Get(), u"Source"), S_OK);
    EXPECT_EQ(p.graph->AddFilter(p.renderer.Get(), u"Renderer"), S_OK);
    ComPtr<IEnumPins> pins;
    p.renderer->EnumPins(pins.ReleaseAndGetAddressOf());
    ComPtr<IPin> in;
    pins->Next(1, in.ReleaseAndGetAddressOf(), nullptr);
    EXPECT_EQ(p.graph->ConnectDirect(Pin(source.Get(), u"Output").Get(), in.Get(), nullptr), S_OK);
    // These tests step the renderer itself: the graph must not pause on EC_STEP_COMPLETE.
    EXPECT_EQ(As<IMediaEvent>(p.graph.Get())->CancelDefaultHandling(EC_STEP_COMPLETE), S_OK);
    return p;
}

// Waits for the event code on the graph's queue (other events are passed over).
bool WaitForEvent(IGraphBuilder *graph, LONG wanted, std::chrono::milliseconds within) {
    auto events = As<IMediaEvent>(graph);
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 20))) {
            events->FreeEventParams(code, p1, p2);
            if (code == wanted) return true;
        }
    }
    return false;
}

TEST(VideoRenderers, StepFramesThenPlayToTheEndOfAFiniteSource) {
    for (const auto &r : kRenderers) {
        SCOPED_TRACE(r.name);
        TestVideoFormat format;
        format.sampleCount = 12;
        Playback p = Connect(r, format);
        auto step = As<IVideoFrameStep>(p.renderer.Get());
        auto quality = As<IQualProp>(p.renderer.Get());
        EXPECT_EQ(step->CanStep(0, nullptr), S_OK);
        EXPECT_EQ(step->CanStep(1, nullptr), S_OK);
        auto control = As<IMediaControl>(p.graph.Get());
        control->Pause();
        ASSERT_EQ(step->Step(2, nullptr), S_OK);
        ASSERT_TRUE(Started(control->Run()));
        ASSERT_TRUE(WaitForEvent(p.graph.Get(), EC_STEP_COMPLETE, 3000ms));
        std::this_thread::sleep_for(100ms);  // held: no more frames come
        int drawn = 0;
        quality->get_FramesDrawn(&drawn);
        EXPECT_EQ(drawn, 2);
        ASSERT_EQ(step->Step(1, nullptr), S_OK);
        ASSERT_TRUE(WaitForEvent(p.graph.Get(), EC_STEP_COMPLETE, 3000ms));
        quality->get_FramesDrawn(&drawn);
        EXPECT_EQ(drawn, 3);
        EXPECT_EQ(step->CancelStep(), S_OK);
        EXPECT_TRUE(WaitForEvent(p.graph.Get(), EC_COMPLETE, 5000ms));
        int dropped = 0;
        quality->get_FramesDrawn(&drawn);
        quality->get_FramesDroppedInRenderer(&dropped);
        EXPECT_EQ(drawn + dropped, 12);
        control->Stop();
    }
}

// The end of a finite stream is reported when the clock reaches the end of its last frame, not
// when that frame is handed over: five frames of 100 ms end 500 ms after the run began.
TEST(VideoRenderers, CompleteComesAtTheEndOfTheLastFrame) {
    TestVideoFormat format;
    format.frameTime = UNITS / 10;
    format.sampleCount = 5;
    Playback p = Connect(kRenderers[3], format);
    auto control = As<IMediaControl>(p.graph.Get());
    const auto running = std::chrono::steady_clock::now();
    ASSERT_TRUE(Started(control->Run()));
    ASSERT_TRUE(WaitForEvent(p.graph.Get(), EC_COMPLETE, 5000ms));
    const auto elapsed = std::chrono::steady_clock::now() - running;
    EXPECT_GE(elapsed, 495ms);
    EXPECT_LT(elapsed, 2000ms);
    control->Stop();
}

// The rate the renderer reports is what it really draws, and a stop with a held step returns.
TEST(VideoRenderers, ReportsTheRealFrameRateAndStopsWhileAStepHolds) {
    TestVideoFormat format;
    format.frameTime = UNITS / 25;
    Playback p = Connect(kRenderers[2], format);
    auto control = As<IMediaControl>(p.graph.Get());
    ASSERT_TRUE(Started(control->Run()));
    std::this_thread::sleep_for(1500ms);
    int rate = 0;
    As<IQualProp>(p.renderer.Get())->get_AvgFrameRate(&rate);
    EXPECT_NEAR(rate, 2500, 150);
    As<IVideoFrameStep>(p.renderer.Get())->Step(1, nullptr);
    std::this_thread::sleep_for(200ms);
    const auto stopping = std::chrono::steady_clock::now();
    control->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
    // The stop ended the step: the next run plays on.
    int before = 0, after = 0;
    auto quality = As<IQualProp>(p.renderer.Get());
    ASSERT_TRUE(Started(control->Run()));
    std::this_thread::sleep_for(300ms);
    quality->get_FramesDrawn(&before);
    std::this_thread::sleep_for(300ms);
    quality->get_FramesDrawn(&after);
    EXPECT_GT(after, before + 3);
    control->Stop();
}

// The current image of the windowless controls (packed bitmap) and of the EVR (40-byte header
// plus bits), and the sizes each reports: the VMRs the native size, the EVR the picture aspect.
TEST(VideoRenderers, CurrentImageAndReportedSizes) {
    TestVideoFormat format;
    format.width = 720;
    format.height = 480;
    format.interlaced = true;  // a VIDEOINFOHEADER2
    for (const auto &r : kRenderers) {
        SCOPED_TRACE(r.name);
        Playback p = Connect(r, format);
        auto control = As<IMediaControl>(p.graph.Get());
        control->Pause();
        FILTER_STATE state{};
        control->GetState(2000, reinterpret_cast<OAFilterState *>(&state));
        LONG w = 0, h = 0;
        auto basic = As<IBasicVideo>(p.renderer.Get());
        EXPECT_EQ(basic->GetVideoSize(&w, &h), S_OK);
        EXPECT_EQ(w, 720);
        EXPECT_EQ(h, 480);
        LONG size = 0;
        // The paused picture is kept just after the pause is announced.
        for (int i = 0; i < 100 && basic->GetCurrentImage(&size, nullptr) != S_OK; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
        EXPECT_EQ(size, 40 + 720 * 480 * 4);
        ComPtr<IVMRWindowlessControl9> vmr9;
        if (SUCCEEDED(p.renderer->QueryInterface(IVMRWindowlessControl9::iid,
                                                 vmr9.ReleaseAndGetVoidAddress()))) {
            BYTE *dib = nullptr;
            ASSERT_EQ(vmr9->GetCurrentImage(&dib), S_OK);
            BITMAPINFOHEADER header;
            std::memcpy(&header, dib, sizeof header);
            EXPECT_EQ(header.biWidth, 720);
            EXPECT_EQ(header.biHeight, 480);
            EXPECT_EQ(header.biBitCount, 32);
            CoTaskMemFree(dib);
            EXPECT_EQ(vmr9->GetNativeVideoSize(&w, &h, nullptr, nullptr), S_OK);
            EXPECT_EQ(w, 720);
        }
        ComPtr<IMFGetService> services;
        if (SUCCEEDED(p.renderer->QueryInterface(IMFGetService::iid,
                                                 services.ReleaseAndGetVoidAddress()))) {
            ComPtr<IMFVideoDisplayControl> display;
            ASSERT_EQ(services->GetService(MR_VIDEO_RENDER_SERVICE, IMFVideoDisplayControl::iid,
                                           display.ReleaseAndGetVoidAddress()),
                      S_OK);
            BITMAPINFOHEADER header{};
            BYTE *dib = nullptr;
            DWORD bytes = 0;
            LONGLONG time = 0;
            EXPECT_EQ(display->GetCurrentImage(&header, &dib, &bytes, &time), E_INVALIDARG);
            header.biSize = 40;
            ASSERT_EQ(display->GetCurrentImage(&header, &dib, &bytes, &time), S_OK);
            EXPECT_EQ(header.biWidth, 720);
            EXPECT_EQ(bytes, 720u * 480u * 4u);
            CoTaskMemFree(dib);
            SIZE native{}, aspect{};
            ASSERT_EQ(display->GetNativeVideoSize(&native, &aspect), S_OK);
            EXPECT_EQ(native.cx, 720);
            EXPECT_GT(aspect.cx, 0);
        }
        control->Stop();
    }
}

// A window destroyed under a running renderer: the stream goes on, the graph hears of it once,
// and stopping works.
TEST(VideoRenderers, WindowDestroyedWhileRunning) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"VideoRendererTestWindow";
    RegisterClass(&wc);
    HWND window = CreateWindowEx(0, u"VideoRendererTestWindow", u"video", 0, 0, 0, 640, 360,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    TestVideoFormat format;
    Playback p = Connect(kRenderers[3], format);
    ComPtr<IMFVideoDisplayControl> display;
    As<IMFGetService>(p.renderer.Get())
        ->GetService(MR_VIDEO_RENDER_SERVICE, IMFVideoDisplayControl::iid,
                     display.ReleaseAndGetVoidAddress());
    ASSERT_EQ(display->SetVideoWindow(window), S_OK);
    auto control = As<IMediaControl>(p.graph.Get());
    ASSERT_TRUE(Started(control->Run()));
    std::this_thread::sleep_for(200ms);
    DestroyWindow(window);
    EXPECT_TRUE(WaitForEvent(p.graph.Get(), EC_WINDOW_DESTROYED, 2000ms));
    int before = 0, after = 0;
    auto quality = As<IQualProp>(p.renderer.Get());
    quality->get_FramesDrawn(&before);
    std::this_thread::sleep_for(300ms);
    quality->get_FramesDrawn(&after);
    EXPECT_GT(after, before);
    control->Stop();
}

// The classic renderer's own window: top-level and hidden once connected (shown as the graph
// pauses, unless AutoShow is off), a visible child of the application's window after the calls
// the capture layer makes (owner, drain, child style, position, visible), with the mouse going
// on to the drain; top-level again without an owner.
TEST(VideoRenderers, ClassicRendererWindowBecomesAChildOfItsOwner) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"VideoRendererOwnerWindow";
    RegisterClass(&wc);
    HWND owner = CreateWindowEx(0, u"VideoRendererOwnerWindow", u"owner", 0, 0, 0, 640, 360,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    TestVideoFormat format;
    format.width = 320;
    format.height = 240;
    Playback p = Connect(kRenderers[0], format);
    auto window = As<IVideoWindow>(p.renderer.Get());

    LONG visible = OATRUE, x = 0, y = 0, w = 0, h = 0;
    EXPECT_EQ(window->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OAFALSE);
    ASSERT_EQ(window->GetWindowPosition(&x, &y, &w, &h), S_OK);
    EXPECT_EQ(w, 320);  // a window of its own, of the picture's size
    EXPECT_EQ(h, 240);
    EXPECT_EQ(GetDlgItem(owner, detail::kVideoWindowId), nullptr);
    // AutoShow: the window shows itself when the graph pauses, unless turned off.
    auto control = As<IMediaControl>(p.graph.Get());
    for (LONG autoShow : {OAFALSE, OATRUE}) {
        ASSERT_EQ(window->put_AutoShow(autoShow), S_OK);
        control->Pause();
        control->Stop();
        EXPECT_EQ(window->get_Visible(&visible), S_OK);
        EXPECT_EQ(visible, autoShow);
    }
    ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);

    const auto ownerHandle = reinterpret_cast<OAHWND>(owner);
    ASSERT_EQ(window->put_Owner(ownerHandle), S_OK);
    ASSERT_EQ(window->put_MessageDrain(ownerHandle), S_OK);
    ASSERT_EQ(window->put_WindowStyle(static_cast<LONG>(WS_CHILD)), S_OK);
    ASSERT_EQ(window->SetWindowPosition(0, 0, 640, 360), S_OK);
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
    HWND child = GetDlgItem(owner, detail::kVideoWindowId);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), owner);
    EXPECT_TRUE(IsWindowVisible(child));
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 360);
    OAHWND got = 0;
    window->get_Owner(&got);
    EXPECT_EQ(got, ownerHandle);

    SendMessage(child, WM_LBUTTONDOWN, 0, MAKELPARAM(10, 20));
    SendMessage(child, WM_SIZE, 0, 0);  // not input: stays with the video window
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, owner, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_LBUTTONDOWN);
    EXPECT_EQ(msg.lParam, MAKELPARAM(10, 20));
    EXPECT_FALSE(PeekMessage(&msg, owner, 0, 0, PM_REMOVE));

    ASSERT_EQ(window->put_Owner(0), S_OK);
    EXPECT_EQ(GetDlgItem(owner, detail::kVideoWindowId), nullptr);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(window->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OATRUE);  // made again at the same visibility
    EXPECT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(child)), E_INVALIDARG);  // gone
    DestroyWindow(owner);
}

// Delivers one sample of `size` bytes that carries a new media type.
HRESULT PushTypeChange(IPin *input, const CMediaType &type, std::size_t size) {
    ComPtr<IMemInputPin> memInput = As<IMemInputPin>(input);
    std::vector<BYTE> buffer(size, 0x80);
    ComPtr<IMediaSample> sample(new CMediaSample(nullptr, buffer.data(), static_cast<LONG>(size)));
    CMediaType copy(type);
    sample->SetMediaType(&copy);
    return memInput->Receive(sample.Get());
}

// A type change in the stream: an acceptable one is taken up (the new size is reported), one the
// renderer cannot show ends the stream with an error event instead of drawing garbage.
TEST(VideoRenderers, MediaTypeChangeMidStream) {
    struct Case {
        const char *what;
        CMediaType type;
        std::size_t size;
        bool accepted;
    } cases[] = {
        {"to RGB32", VideoType(MEDIASUBTYPE_RGB32, 64, 48, false), 64 * 48 * 4, true},
        {"to UYVY flagged 16:9", VideoType(MEDIASUBTYPE_UYVY, 720, 576, true, 16, 9), 720 * 576 * 2,
         true},
        {"to an odd YUY2 width", VideoType(MEDIASUBTYPE_YUY2, 719, 480, false), 720 * 480 * 2,
         false},
        {"to audio", VideoType(MEDIASUBTYPE_PCM, 2, 2, false), 64, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto renderer = NewFilter(CreateEvr);
        FilterHarness h(renderer.Get());
        ASSERT_EQ(h.Connect(VideoType(MEDIASUBTYPE_YUY2, 320, 240, false)), S_OK);
        ASSERT_TRUE(Started(h.Run()));
        EXPECT_EQ(h.Push(std::vector<BYTE>(320 * 240 * 2, 0x80)), S_OK);
        const HRESULT hr = PushTypeChange(h.FilterInput(), c.type, c.size);
        LONG w = 0, h2 = 0;
        As<IBasicVideo>(renderer.Get())->GetVideoSize(&w, &h2);
        if (c.accepted) {
            EXPECT_EQ(hr, S_OK);
            detail::VideoLayout layout;
            detail::VideoLayoutOf(&c.type, &layout);
            EXPECT_EQ(w, layout.width);
            EXPECT_EQ(h2, layout.height);
            EXPECT_FALSE(WaitForEvent(h.Graph(), EC_ERRORABORT, 100ms));
        } else {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(w, 320);  // the old picture stays; the delivering source reports the error
        }
        h.Stop();
    }
}

}  // namespace
}  // namespace vex::media::test
