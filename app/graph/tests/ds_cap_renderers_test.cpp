// CDSCap's renderer operations: the letterbox rule, the placement each renderer type gets, the
// mute levels, the sizes, and the graph events forwarded to the frame.
#include <app/graph/ds_cap.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>
#include <platform/media/graph.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/window.h>

#include <array>
#include <optional>
#include <vector>

// RECT compared and printed by the tests.
inline bool operator==(const RECT &a, const RECT &b) {
    // Field-by-field equality, so EXPECT_EQ can compare a placement the code produced with a
    // hand-written expected rectangle.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream &operator<<(std::ostream &out, const RECT &r) {
    // Printed as (left, top, right, bottom), so a failed EXPECT_EQ shows both rectangles in the
    // same order as the literals in the cases.
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// One object standing in for the windowless controls of both mixing renderers and the EVR's
// display control: it reports the sizes it is given and keeps the placement it is told.
class FakeDisplay final : public IVMRWindowlessControl,
                          public IVMRWindowlessControl9,
                          public IMFVideoDisplayControl,
                          public IBasicAudio {
public:
    // The native size returned by both GetNativeVideoSize overloads and written into both
    // GetCurrentImage headers; a zero here is what the size tests use as "no size".
    LONG nativeW = 0, nativeH = 0;
    // Returned only by the EVR overload of GetNativeVideoSize; the windowless controls have no
    // aspect output, so VMR cases ignore it.
    SIZE aspect{0, 0};
    // Makes both GetNativeVideoSize overloads fail with E_FAIL before writing anything, for the
    // cases where a renderer cannot report a native size.
    bool failSizes = false;
    // source is set only by the VMR overload, because the EVR overload takes a normalised
    // rectangle; destination stays empty until some SetVideoPosition call passes one, which lets
    // tests check that no placement happened.
    std::optional<RECT> source, destination;
    // Overwritten on every SetVideoPosition call, so it reflects only the most recent placement.
    bool sourceWasNull = false;
    // Counted by both RepaintVideo overloads, so one counter serves every renderer type.
    int repaints = 0;
    // Written by both SetVideoClippingWindow and SetVideoWindow, so the window test reads the same
    // field for the VMR and the EVR.
    HWND window = nullptr;
    // Each put_Volume value is appended in call order, so a test can check both the levels and
    // their sequence.
    std::vector<LONG> volumes;

    // IUnknown goes to the IVMRWindowlessControl base, so every IUnknown query yields the same
    // pointer; each successful query adds a reference, as COM requires.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (riid == IUnknown::iid || riid == IVMRWindowlessControl::iid)
            *object = static_cast<IVMRWindowlessControl *>(this);
        else if (riid == IVMRWindowlessControl9::iid)
            *object = static_cast<IVMRWindowlessControl9 *>(this);
        else if (riid == IMFVideoDisplayControl::iid)
            *object = static_cast<IMFVideoDisplayControl *>(this);
        else if (riid == IBasicAudio::iid)
            *object = static_cast<IBasicAudio *>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The count only moves up and down; it starts at 1 and no Release ever deletes the object.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // lives on the test's stack

    // Both windowless controls.
    HRESULT GetNativeVideoSize(LONG *w, LONG *h, LONG *, LONG *) override {
        // Fails before writing to w and h, so the caller's variables keep their previous values.
        if (failSizes) return E_FAIL;
        *w = nativeW;
        *h = nativeH;
        return S_OK;
    }
    HRESULT GetMinIdealVideoSize(LONG *, LONG *) override { return E_NOTIMPL; }
    HRESULT GetMaxIdealVideoSize(LONG *, LONG *) override { return E_NOTIMPL; }
    HRESULT SetVideoPosition(const RECT *s, const RECT *d) override {
        sourceWasNull = s == nullptr;
        if (s) source = *s;
        if (d) destination = *d;
        return S_OK;
    }
    HRESULT GetVideoPosition(RECT *, RECT *) override { return E_NOTIMPL; }
    HRESULT GetAspectRatioMode(DWORD *) override { return E_NOTIMPL; }
    HRESULT SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    HRESULT SetVideoClippingWindow(HWND w) override {
        window = w;
        return S_OK;
    }
    HRESULT RepaintVideo(HWND, HDC) override {
        ++repaints;
        return S_OK;
    }
    HRESULT DisplayModeChanged() override { return S_OK; }
    // Returns a bare header allocated with CoTaskMemAlloc, carrying only biSize and the native
    // width and height, which is all that GetRendererImageSize needs to read the size.
    HRESULT GetCurrentImage(BYTE **dib) override {
        // Value-initialising the header zeroes every field that is not set explicitly below.
        auto *header = static_cast<BITMAPINFOHEADER *>(CoTaskMemAlloc(sizeof(BITMAPINFOHEADER)));
        *header = BITMAPINFOHEADER{};
        header->biSize = sizeof *header;
        header->biWidth = nativeW;
        header->biHeight = nativeH;
        *dib = reinterpret_cast<BYTE *>(header);
        return S_OK;
    }
    HRESULT SetBorderColor(COLORREF) override { return S_OK; }
    HRESULT GetBorderColor(COLORREF *) override { return S_OK; }
    HRESULT SetColorKey(COLORREF) override { return S_OK; }
    HRESULT GetColorKey(COLORREF *) override { return S_OK; }

    // The EVR's display control.
    HRESULT GetNativeVideoSize(SIZE *video, SIZE *ar) override {
        // Fails before writing either output, like the windowless overload.
        if (failSizes) return E_FAIL;
        *video = SIZE{nativeW, nativeH};
        *ar = aspect;
        return S_OK;
    }
    HRESULT GetIdealVideoSize(SIZE *, SIZE *) override { return E_NOTIMPL; }
    // Only the destination is recorded; a non-null normalised source still clears sourceWasNull,
    // which the tests use to tell a whole-source EVR placement from a cropped one.
    HRESULT SetVideoPosition(const MFVideoNormalizedRect *s, const RECT *d) override {
        sourceWasNull = s == nullptr;
        if (d) destination = *d;
        return S_OK;
    }
    HRESULT GetVideoPosition(MFVideoNormalizedRect *, RECT *) override { return E_NOTIMPL; }
    HRESULT SetVideoWindow(HWND w) override {
        window = w;
        return S_OK;
    }
    HRESULT GetVideoWindow(HWND *w) override {
        *w = window;
        return S_OK;
    }
    HRESULT RepaintVideo() override {
        ++repaints;
        return S_OK;
    }
    // Unlike the windowless form, the caller supplies the header, sets biSize and receives
    // separate pixel data; here that data is a four-byte CoTaskMemAlloc block.
    HRESULT GetCurrentImage(BITMAPINFOHEADER *header, BYTE **dib, DWORD *size,
                            LONGLONG *) override {
        // Rejects a header whose biSize the caller has not set to the header's own size.
        if (header->biSize != sizeof(BITMAPINFOHEADER)) return E_INVALIDARG;
        header->biWidth = nativeW;
        header->biHeight = nativeH;
        *dib = static_cast<BYTE *>(CoTaskMemAlloc(4));
        *size = 4;
        return S_OK;
    }
    HRESULT SetRenderingPrefs(DWORD) override { return S_OK; }
    HRESULT GetRenderingPrefs(DWORD *) override { return S_OK; }
    HRESULT SetFullscreen(BOOL) override { return S_OK; }
    HRESULT GetFullscreen(BOOL *) override { return S_OK; }

    // IBasicAudio, for the mute levels.
    HRESULT GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, void **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    // IDispatch is part of IBasicAudio but is not needed for volume changes, so every IDispatch
    // method fails.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, void *, VARIANT *, void *, UINT *) override {
        return E_NOTIMPL;
    }
    // Only the volume setter works; the tests read the levels back from volumes rather than
    // through get_Volume.
    HRESULT put_Volume(LONG v) override {
        volumes.push_back(v);
        return S_OK;
    }
    HRESULT get_Volume(LONG *) override { return E_NOTIMPL; }
    HRESULT put_Balance(LONG) override { return E_NOTIMPL; }
    HRESULT get_Balance(LONG *) override { return E_NOTIMPL; }

private:
    ULONG refs_ = 1;
};

// CDSCap with its renderer fields reachable, as the builders would fill them.
class Cap : public CDSCap {
public:
    // Types 2, 3 and 4 put the fake into the windowless control, the VMR-9 control and the EVR
    // display field respectively; any other type only sets the type and the state. The pointer is
    // stored without AddRef.
    void UseDisplay(int type, FakeDisplay *display, int state = kPlaying) {
        m_nVideoRendererType = type;
        m_nGraphState = state;
        if (type == 2) m_pVMRWindowless = display;
        if (type == 3) m_pVMRWindowless9 = display;
        if (type == 4) m_pEVRDisplay = display;
    }
    // Changes only the state, which lets a test move one renderer between the previewing, playing
    // and device-open states.
    void SetState(int state) { m_nGraphState = state; }
    // Plain pointer assignment with no reference taken, so tests reset both graphs to null before
    // the objects behind them go away.
    void SetGraphs(IGraphBuilder *capture, IGraphBuilder *playback) {
        m_pCaptureGraph = capture;
        m_pPlaybackGraph = playback;
    }
    void SetAudioRenderer(IBaseFilter *filter) { m_pAudioRenderer = filter; }
    void SetWindow(HWND window) { m_hVideoWnd = window; }
};

// The expected values all follow one rule: the picture is fitted inside the area by its ratio,
// then each offset is half the area minus half the picture, each half truncated separately.
TEST(Letterbox, PlacesThePictureByTheSinglePrecisionRule) {
    // w and h give the area; pw and ph give the picture's shape, as a pixel size or an aspect.
    struct Case {
        LONG w, h, pw, ph;
        RECT expected;
    } cases[] = {
        // 640 / 1.7777778 comes out just below 360 and is truncated to 359.
        {640, 480, 1920, 1080, {0, 61, 640, 420}},
        {1280, 720, 720, 480, {100, 0, 1180, 720}},  // the native ratio 1.5
        {1280, 720, 4, 3, {160, 0, 1120, 720}},      // an aspect of 4:3
        {800, 600, 640, 480, {0, 0, 800, 600}},      // the same shape: the whole area
        {1280, 720, 721, 480, {100, 0, 1181, 720}},  // 640 - 1081 / 2, not (1280 - 1081) / 2
        {1281, 720, 4, 3, {160, 0, 1120, 720}},      // odd halves each rounded toward zero
    };
    // Trace for 640x480 with 1920:1080: the height is 640 / 1.7777778 = 359.99…, truncated to 359;
    // top = 240 - 359/2 = 240 - 179 = 61 and bottom = 61 + 359 = 420.
    for (const auto &c : cases) {
        RECT r{};
        // ASSERT stops the loop at the first rejected case, so a wrong expected rectangle is never
        // compared against a result that was not written.
        ASSERT_TRUE(LetterboxRect(c.w, c.h, c.pw, c.ph, &r));
        EXPECT_EQ(r, c.expected) << c.w << "x" << c.h << " picture " << c.pw << ":" << c.ph;
    }
    // A minimised window or an unknown picture has no place (and no division by zero).
    RECT untouched{1, 2, 3, 4};
    // Each tuple has exactly one zero dimension: area width, area height, picture width or picture
    // height.
    for (auto [w, h, pw, ph] : {std::array<LONG, 4>{0, 480, 640, 480},
                                {640, 0, 640, 480},
                                {640, 480, 0, 480},
                                {640, 480, 640, 0}}) {
        EXPECT_FALSE(LetterboxRect(w, h, pw, ph, &untouched));
    }
    // On rejection the output must keep its earlier contents, not be zeroed.
    EXPECT_EQ(untouched, (RECT{1, 2, 3, 4}));
}

// The destination is the letterbox of the area for the renderer's own shape: the VMR types always
// use the native size, and the EVR uses the aspect it reports.
TEST(DSCapPosition, EachRendererTypeGetsItsLetterbox) {
    struct Case {
        const char *what;
        int type;
        LONG nw, nh;
        SIZE aspect;
        LONG w, h;
        // expected is the destination rectangle; for VMR types the source must also be the whole
        // native frame.
        RECT expected;
        bool wholeSource;  // EVR: no source rectangle
    } cases[] = {
        {"VMR-9 16:9 in 4:3", 3, 1920, 1080, {0, 0}, 640, 480, {0, 61, 640, 420}, false},
        {"VMR-7 uses the native ratio", 2, 720, 480, {0, 0}, 1280, 720, {100, 0, 1180, 720}, false},
        {"VMR-9 uses the native ratio", 3, 720, 480, {4, 3}, 1280, 720, {100, 0, 1180, 720}, false},
        {"EVR uses the aspect it reports",
         4,
         720,
         480,
         {4, 3},
         1280,
         720,
         {160, 0, 1120, 720},
         true},
    };
    // A fresh fake and Cap per case, so destination and sourceWasNull hold only this case's
    // placement.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisplay display;
        display.nativeW = c.nw;
        display.nativeH = c.nh;
        display.aspect = c.aspect;
        Cap cap;
        cap.UseDisplay(c.type, &display);
        EXPECT_TRUE(cap.SetVideoPosition(c.w, c.h));
        ASSERT_TRUE(display.destination.has_value());
        EXPECT_EQ(*display.destination, c.expected);
        // The EVR is given a null source, meaning the whole frame; the VMR types receive an
        // explicit source rectangle.
        EXPECT_EQ(display.sourceWasNull, c.wholeSource);
        if (!c.wholeSource) {
            // The VMR source runs from the origin to the native size, e.g. (0, 0, 1920, 1080) in
            // the first case.
            EXPECT_EQ(*display.source, (RECT{0, 0, c.nw, c.nh}));
        }
        // Called while the fake is still on the stack, so the Cap stops referring to it before the
        // fake is destroyed.
        cap.ReleaseRenderers();
    }
}

// One failing fake shared by two Caps shows the split: a VMR gives up when it cannot get a native
// size, the EVR reports success without placing, and a Cap with no renderer refuses every
// operation.
TEST(DSCapPosition, FailuresAndMissingInterfaces) {
    FakeDisplay display;
    display.failSizes = true;
    Cap vmr;
    vmr.UseDisplay(3, &display);
    EXPECT_FALSE(vmr.SetVideoPosition(640, 480));  // VMR: no native size, no placement
    Cap evr;
    evr.UseDisplay(4, &display);
    EXPECT_TRUE(evr.SetVideoPosition(640, 480));  // EVR: keeps its place and goes on
    // The EVR's success came from keeping its current placement, not from setting a new one.
    EXPECT_FALSE(display.destination.has_value());
    Cap none;
    // A default Cap has no renderer field set, so every call below must fail without touching
    // anything.
    EXPECT_FALSE(none.SetVideoPosition(640, 480));
    EXPECT_FALSE(none.RepaintVideo(nullptr));
    EXPECT_FALSE(none.SetVideoWindow(reinterpret_cast<HWND>(0x10001)));
    EXPECT_FALSE(none.RefreshVideo());
    LONG w = 0, h = 0;
    float rate = 0;
    // Set to playing so that GetNativeVideoSize fails because there is no renderer, not because of
    // the state rule.
    none.SetState(CDSCap::kPlaying);
    EXPECT_FALSE(none.GetNativeVideoSize(&w, &h));
    EXPECT_FALSE(none.GetPlaybackFrameRate(&rate));
    EXPECT_FALSE(none.GetRendererImageSize(&w, &h));
    vmr.ReleaseRenderers();
    evr.ReleaseRenderers();
}

// Runs the same checks for all three renderer types with a 720x576 native size.
TEST(DSCapSizes, NativeSizeInPlaybackOnlyAndImageSizeFromTheCurrentImage) {
    for (int type : {2, 3, 4}) {
        SCOPED_TRACE(type);
        FakeDisplay display;
        display.nativeW = 720;
        display.nativeH = 576;
        Cap cap;
        cap.UseDisplay(type, &display, CDSCap::kPreviewing);
        LONG w = 0, h = 0;
        // In the previewing state the native size is refused even though the renderer could report
        // one.
        EXPECT_FALSE(cap.GetNativeVideoSize(&w, &h));  // playback only
        // The image size is read from the current image header, which is allowed while previewing.
        EXPECT_TRUE(cap.GetRendererImageSize(&w, &h));
        EXPECT_EQ(w, 720);
        EXPECT_EQ(h, 576);
        cap.SetState(CDSCap::kPlaying);
        w = h = 0;
        EXPECT_TRUE(cap.GetNativeVideoSize(&w, &h));
        EXPECT_EQ(w, 720);
        cap.SetState(CDSCap::kDeviceOpen);
        EXPECT_FALSE(cap.GetRendererImageSize(&w, &h));  // states 4, 5, 6 only
        // A zero native width makes the playing-state call fail, so callers never get a 0xN size.
        display.nativeW = 0;
        cap.SetState(CDSCap::kPlaying);
        EXPECT_FALSE(cap.GetNativeVideoSize(&w, &h));  // a zero dimension is no size
        cap.ReleaseRenderers();
    }
}

// A real 800x600 window gives a client rectangle that RepaintVideo and RefreshVideo measure.
TEST(DSCapRepaint, VmrRepaintsAndReplacesEvrOnlyRepaintsAndRefreshGrowsThenFits) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"DSCapTestVideo";
    // Registering the class again in a later run fails harmlessly; CreateWindowEx only needs the
    // class to exist.
    RegisterClass(&wc);
    HWND window = CreateWindowEx(0, u"DSCapTestVideo", u"video", 0, 0, 0, 800, 600, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    RECT client{};
    // The client size is what placements are measured from; it can be smaller than the 800x600
    // outer size because of the window's frame.
    GetClientRect(window, &client);

    FakeDisplay vmrDisplay;
    vmrDisplay.nativeW = 1920;
    vmrDisplay.nativeH = 1080;
    Cap vmr;
    // Previewing is one of the states in which repainting is allowed, so it also tests the lower
    // bound of that range.
    vmr.UseDisplay(3, &vmrDisplay, CDSCap::kPreviewing);
    vmr.SetWindow(window);
    EXPECT_TRUE(vmr.RepaintVideo(nullptr));
    EXPECT_EQ(vmrDisplay.repaints, 1);
    RECT expected{};
    // The expected placement is computed with the same letterbox rule, so the check holds whatever
    // client size the window gets.
    LetterboxRect(client.right, client.bottom, 1920, 1080, &expected);
    ASSERT_TRUE(vmrDisplay.destination.has_value());
    EXPECT_EQ(*vmrDisplay.destination, expected);
    vmr.SetState(CDSCap::kDeviceOpen);
    // Outside the allowed states the call fails before repainting, as the unchanged counter shows.
    EXPECT_FALSE(vmr.RepaintVideo(nullptr));  // nothing to repaint outside states 4-6
    EXPECT_EQ(vmrDisplay.repaints, 1);

    FakeDisplay evrDisplay;
    // The native size stays 0x0, so only the aspect is known.
    evrDisplay.aspect = SIZE{16, 9};
    Cap evr;
    evr.UseDisplay(4, &evrDisplay, CDSCap::kPlaying);
    evr.SetWindow(window);
    EXPECT_TRUE(evr.RepaintVideo(nullptr));
    EXPECT_EQ(evrDisplay.repaints, 1);
    // The EVR repaint does not place the picture.
    EXPECT_FALSE(evrDisplay.destination.has_value());
    EXPECT_TRUE(evr.RefreshVideo());
    // RefreshVideo leaves the EVR filling the whole client area, which the existing comment says
    // comes after a rectangle grown by one pixel.
    EXPECT_EQ(*evrDisplay.destination, client);  // after the rectangle grown by one pixel
    // Refresh is refused for a VMR Cap, while the same window refreshes fine for the EVR Cap.
    EXPECT_FALSE(vmr.RefreshVideo());            // the EVR's only

    // A new video window is measured from then on, for each renderer type.
    HWND other = CreateWindowEx(0, u"DSCapTestVideo", u"other", 0, 0, 0, 320, 200, nullptr, nullptr,
                                nullptr, nullptr);
    // A null window is refused.
    EXPECT_FALSE(evr.SetVideoWindow(nullptr));
    EXPECT_TRUE(evr.SetVideoWindow(other));
    EXPECT_EQ(evrDisplay.window, other);
    EXPECT_TRUE(evr.RefreshVideo());
    // From now on the new 320x200 window is what gets measured.
    EXPECT_EQ(*evrDisplay.destination, (RECT{0, 0, 320, 200}));
    EXPECT_TRUE(vmr.SetVideoWindow(other));
    EXPECT_EQ(vmrDisplay.window, other);
    // Both Caps drop their renderer fields before the windows and fakes are destroyed.
    vmr.ReleaseRenderers();
    evr.ReleaseRenderers();
    DestroyWindow(other);
    DestroyWindow(window);
}

// Each test gets its own COM initialisation, undone in TearDown, so the graphs and filters it
// creates do not outlive it.
class MediaTest : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, 0); }
    void TearDown() override { CoUninitialize(); }
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // if creation fails the caller gets an empty pointer.
    static vex::ComPtr<IGraphBuilder> NewGraph() {
        vex::ComPtr<IGraphBuilder> graph;
        EXPECT_EQ(vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid,
                                                graph.ReleaseAndGetVoidAddress()),
                  S_OK);
        return graph;
    }
};

// Muting sets -10000 and unmuting -1 (not 0), on the playback graph's renderer in state 6 and
// on the capture graph's otherwise; without an audio renderer nothing is set.
TEST_F(MediaTest, MuteLevelsGoToTheGraphInUse) {
    // Each fake stands for one graph; the volume log of each shows which graph a mute went to.
    FakeDisplay capture, playback;
    // The fakes answer IBasicAudio as a graph forwarding to its renderer would.
    Cap cap;
    // The fakes are cast to IGraphBuilder only to fill the graph fields; the muting code reaches
    // them through IBasicAudio queries, which the fakes answer.
    cap.SetGraphs(
        reinterpret_cast<IGraphBuilder *>(static_cast<IVMRWindowlessControl *>(&capture)),
        reinterpret_cast<IGraphBuilder *>(static_cast<IVMRWindowlessControl *>(&playback)));
    cap.SetState(CDSCap::kPreviewing);
    EXPECT_TRUE(cap.SetMute(true));
    // With no audio renderer, SetMute still succeeds but sets no level.
    EXPECT_TRUE(capture.volumes.empty());  // no audio renderer yet
    vex::ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(vex::media::CreateWaveOutRenderer(nullptr, IBaseFilter::iid,
                                                renderer.ReleaseAndGetVoidAddress()),
              S_OK);
    // Any real filter will do here: the level is set through the graph, so the renderer only has
    // to exist.
    cap.SetAudioRenderer(renderer.Get());
    EXPECT_TRUE(cap.SetMute(true));
    EXPECT_TRUE(cap.SetMute(false));
    // While previewing, the capture graph gets both levels in order and the playback graph gets
    // none.
    EXPECT_EQ(capture.volumes, (std::vector<LONG>{-10000, -1}));
    cap.SetState(CDSCap::kPlaying);
    EXPECT_TRUE(cap.SetMute(true));
    EXPECT_EQ(playback.volumes, (std::vector<LONG>{-10000}));
    // Clears the fake graphs before they leave the stack.
    cap.SetGraphs(nullptr, nullptr);
}

TEST_F(MediaTest, AudioRendererTypesNamesAndCodes) {
    auto graph = NewGraph();
    Cap cap;
    // Only types 1 and 2 are valid; 0, 3 and a negative value are all refused with E_FAIL.
    for (int bad : {0, 3, -1}) EXPECT_EQ(cap.CreateAudioRenderer(graph.Get(), bad), E_FAIL);
    struct Case {
        int type;
        const char16_t *name;
    } cases[] = {{1, u"WaveOut Renderer"}, {2, u"DSound Renderer"}};
    for (const auto &c : cases) {
        // A successful creation must also leave the last graph error at zero.
        ASSERT_EQ(cap.CreateAudioRenderer(graph.Get(), c.type), S_OK);
        EXPECT_EQ(cap.GetLastGraphError(), 0u);
        vex::ComPtr<IBaseFilter> found;
        // The renderer has to be added to the graph under exactly this name for the lookup to find
        // it.
        EXPECT_EQ(graph->FindFilterByName(c.name, found.ReleaseAndGetAddressOf()), S_OK);
    }
    // Without a graph the creation step's code is recorded.
    EXPECT_EQ(cap.CreateAudioRenderer(nullptr, 2), E_POINTER);
    // A null graph fails with E_POINTER and records this step code, which the error getter returns
    // afterwards.
    EXPECT_EQ(cap.GetLastGraphError(), 0x40001501u);
}

// Each type creates its filters under the names the graph knows them by, with the interfaces
// the picture operations use; a playback graph also gets frame stepping.
TEST_F(MediaTest, VideoRendererTypesCreateTheirFiltersAndInterfaces) {
    struct Case {
        int type;
        bool forPlayback;
        std::vector<const char16_t *> names;
        // typeInUse is what VideoRendererType reports after creation; it differs from type only
        // for type 0.
        int typeInUse;
    } cases[] = {
        {1, false, {u"Overlay Mixer", u"Video Renderer"}, 1},
        {2, false, {u"VMR7"}, 2},
        {3, true, {u"VMR9"}, 3},
        {4, true, {u"EVR"}, 4},
        {0, true, {u"EVR"}, 4},  // a playback graph always gets a renderer
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        auto graph = NewGraph();
        Cap cap;
        // A new graph and Cap per case, so the name lookups see only this case's filters.
        ASSERT_EQ(cap.CreateVideoRenderer(graph.Get(), c.type, c.forPlayback), S_OK);
        EXPECT_EQ(cap.GetLastGraphError(), 0u);
        // Type 0 for playback becomes 4, matching the EVR name expected in that case.
        EXPECT_EQ(cap.VideoRendererType(), c.typeInUse);
        for (const char16_t *name : c.names) {
            vex::ComPtr<IBaseFilter> found;
            EXPECT_EQ(graph->FindFilterByName(name, found.ReleaseAndGetAddressOf()), S_OK);
        }
        // Frame stepping is set up only for playback graphs, whatever the renderer type.
        EXPECT_EQ(cap.CanStepFrames(), c.forPlayback);
        // Unconnected: no native size yet, so a mixing renderer places nothing and the EVR
        // keeps its place.
        EXPECT_EQ(cap.SetVideoPosition(640, 480), c.typeInUse == 4 || c.typeInUse == 1);
        cap.ReleaseRenderers();
        // After the release the Cap reports no renderer type.
        EXPECT_EQ(cap.VideoRendererType(), 0);
    }
    Cap cap;
    EXPECT_EQ(cap.CreateVideoRenderer(nullptr, 3, false), E_POINTER);
    // The VMR step code recorded when there is no graph to add to.
    EXPECT_EQ(cap.GetLastGraphError(), 0x40002800u);
}

// A graph whose frame-step interface says no: everything else goes to a real graph.
class NoStepGraph final : public IGraphBuilder, public IVideoFrameStep {
public:
    // Borrowed pointer: the NoStepGraph neither adds nor drops a reference to the real graph.
    explicit NoStepGraph(IGraphBuilder *graph) : graph_(graph) {}
    // Frame-step and graph-identity queries return this object, so the code under test calls the
    // failing Step and CanStep below; any other interface comes straight from the real graph.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (riid == IVideoFrameStep::iid) {
            *object = static_cast<IVideoFrameStep *>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IUnknown::iid || riid == IGraphBuilder::iid || riid == IFilterGraph::iid) {
            *object = static_cast<IGraphBuilder *>(this);
            AddRef();
            return S_OK;
        }
        // Whatever interface is returned here belongs to the real graph, not to this wrapper.
        return graph_->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return ++refs_; }
    // The count starts at 1 and is never used to delete the object.
    ULONG Release() override { return --refs_; }  // lives on the test's stack
    // The filter is added to the real graph, which is why the test finds VMR9 by asking real
    // rather than the wrapper.
    HRESULT AddFilter(IBaseFilter *f, LPCWSTR n) override { return graph_->AddFilter(f, n); }
    HRESULT RemoveFilter(IBaseFilter *f) override { return graph_->RemoveFilter(f); }
    HRESULT EnumFilters(IEnumFilters **e) override { return graph_->EnumFilters(e); }
    HRESULT FindFilterByName(LPCWSTR n, IBaseFilter **f) override {
        return graph_->FindFilterByName(n, f);
    }
    HRESULT ConnectDirect(IPin *o, IPin *i, const AM_MEDIA_TYPE *t) override {
        return graph_->ConnectDirect(o, i, t);
    }
    HRESULT Reconnect(IPin *p) override { return graph_->Reconnect(p); }
    HRESULT Disconnect(IPin *p) override { return graph_->Disconnect(p); }
    HRESULT SetDefaultSyncSource() override { return graph_->SetDefaultSyncSource(); }
    HRESULT Connect(IPin *o, IPin *i) override { return graph_->Connect(o, i); }
    HRESULT Render(IPin *o) override { return graph_->Render(o); }
    HRESULT RenderFile(LPCWSTR f, LPCWSTR p) override { return graph_->RenderFile(f, p); }
    HRESULT AddSourceFilter(LPCWSTR f, LPCWSTR n, IBaseFilter **o) override {
        return graph_->AddSourceFilter(f, n, o);
    }
    HRESULT SetLogFile(DWORD_PTR f) override { return graph_->SetLogFile(f); }
    HRESULT Abort() override { return graph_->Abort(); }
    HRESULT ShouldOperationContinue() override { return graph_->ShouldOperationContinue(); }
    // Both stepping calls fail, which is the frame-step refusal being tested.
    HRESULT Step(DWORD, IUnknown *) override { return E_FAIL; }
    HRESULT CanStep(LONG, IUnknown *) override { return E_FAIL; }
    HRESULT CancelStep() override { return S_OK; }

private:
    IGraphBuilder *graph_;
    ULONG refs_ = 1;
};

// A frame-step query that fails on a VMR-9 playback leaves stepping unavailable, and the
// renderer is made all the same.
TEST_F(MediaTest, AFailingStepQueryLeavesSteppingUnavailable) {
    auto real = NewGraph();
    NoStepGraph graph(real.Get());
    Cap cap;
    // Creation still succeeds with no error code, even though the stepping query failed.
    EXPECT_EQ(cap.CreateVideoRenderer(&graph, 3, true), S_OK);
    EXPECT_EQ(cap.GetLastGraphError(), 0u);
    EXPECT_EQ(cap.VideoRendererType(), 3);
    EXPECT_FALSE(cap.CanStepFrames());
    vex::ComPtr<IBaseFilter> vmr;
    EXPECT_EQ(real->FindFilterByName(u"VMR9", vmr.ReleaseAndGetAddressOf()), S_OK);
    cap.ReleaseRenderers();
}

// EC_COMPLETE and EC_STEP_COMPLETE reach the notification window as 0x497 and 0x499; the queue
// is emptied and other events are only freed.
TEST_F(MediaTest, GraphEventsAreForwardedToTheNotificationWindow) {
    // Static so that the lambda, which captures nothing and so can serve as a window procedure,
    // can still record what arrives.
    static std::vector<UINT> received;
    received.clear();
    WNDCLASSW wc{};
    // Only the two forwarded messages are recorded; everything else goes to the default procedure
    // so the window works normally.
    wc.lpfnWndProc = [](HWND w, UINT message, WPARAM wp, LPARAM lp) -> LRESULT {
        if (message == WM_GRAPH_COMPLETE || message == WM_GRAPH_STEP_COMPLETE) {
            received.push_back(message);
            return 0;
        }
        return DefWindowProc(w, message, wp, lp);
    };
    wc.lpszClassName = u"DSCapTestNotify";
    RegisterClass(&wc);
    // A tiny hidden window; it only has to receive messages sent to it.
    HWND notify = CreateWindowEx(0, u"DSCapTestNotify", u"frame", 0, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    auto graph = NewGraph();
    Cap cap;
    cap.SetGraphs(graph.Get(), nullptr);
    cap.SetState(CDSCap::kPreviewing);
    cap.SetNotifyWindow(notify);
    // With nothing queued, processing succeeds and sends nothing.
    EXPECT_EQ(cap.ProcessGraphEvents(), S_OK);  // an empty queue
    vex::ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(graph->QueryInterface(IMediaEventSink::iid, sink.ReleaseAndGetVoidAddress()), S_OK);
    sink->Notify(EC_STEP_COMPLETE, 0, 0);
    // This event, placed between the two step events, must not appear in received.
    sink->Notify(0x0E /* a repaint request */, 0, 0);
    sink->Notify(EC_STEP_COMPLETE, 0, 0);
    // The graph handles EC_STEP_COMPLETE first (it pauses), then queues it for the application.
    for (int i = 0; i < 200 && received.size() < 2; ++i) {
        EXPECT_EQ(cap.ProcessGraphEvents(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Both step events arrive, in order, and nothing from the event in between.
    EXPECT_EQ(received, (std::vector<UINT>{WM_GRAPH_STEP_COMPLETE, WM_GRAPH_STEP_COMPLETE}));
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    vex::ComPtr<IMediaEvent> events;
    graph->QueryInterface(IMediaEvent::iid, events.ReleaseAndGetVoidAddress());
    // A zero timeout makes GetEvent fail at once when the queue is empty, so this shows every
    // event, forwarded or not, was taken off the queue.
    EXPECT_TRUE(FAILED(events->GetEvent(&code, &p1, &p2, 0)));  // nothing left
    // The Cap holds plain pointers, so they are cleared before the graph's last reference goes.
    cap.SetGraphs(nullptr, nullptr);
    DestroyWindow(notify);
}

}  // namespace
