// VidProc: passes YUY2 and UYVY through, deinterlaces on request, grabs one frame, and keeps
// its control methods in their fixed order.
#include <platform/card/video_proc.h>
#include <platform/media/testing/filter_harness.h>

#include "card_test_support.h"

namespace vex::card::test {
namespace {

using vex::ComPtr;

// A 16 by 8 frame at 16 bits per pixel is 256 bytes, small enough to check every line.
constexpr LONG kWidth = 16, kHeight = 8;
// Sixteen deinterlace parameters, the count SetDeinterlace accepts; the tests only check that they
// are taken and returned unchanged.
constexpr LONG kParams[16] = {600, 300, 625, 73, 100, 4, 15, 900, 103, 105, 106, 1, 0, 0, 0, 0};

CMediaType VideoType(const GUID &subtype, WORD bits = 16) {
    CMediaType type(MEDIATYPE_Video, subtype);
    type.SetFormatType(FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = kWidth;
    vih.bmiHeader.biHeight = kHeight;
    vih.bmiHeader.biBitCount = bits;
    // 16 × 8 × 16 / 8 = 256 bytes for the default 16 bits; 32 bits gives 512 for the RGB32 type.
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(kWidth * kHeight * bits / 8);
    // One frame's duration in 100-nanosecond units; the pushes below use it and its multiples as
    // start and stop times.
    vih.AvgTimePerFrame = 333667;
    type.SetFormat(&vih, sizeof vih);
    type.SetSampleSize(vih.bmiHeader.biSizeImage);
    return type;
}

// A combed frame: even lines bright, odd lines dark, as a moving edge between two fields.
std::vector<BYTE> Combed() {
    std::vector<BYTE> frame(static_cast<std::size_t>(kWidth * kHeight * 2));
    for (LONG y = 0; y < kHeight; ++y)
        std::fill_n(frame.begin() + y * kWidth * 2, kWidth * 2, y % 2 == 0 ? BYTE{200} : BYTE{40});
    return frame;
}

ComPtr<IBaseFilter> NewVidProc() {
    ComPtr<IBaseFilter> filter;
    // ReleaseAndGetVoidAddress drops any held pointer and gives CoCreateInstance the slot to fill;
    // a failure is recorded by the expectation, but the function still returns.
    EXPECT_EQ(CoCreateInstance(CLSID_VidProc, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                               filter.ReleaseAndGetVoidAddress()),
              S_OK);
    return filter;
}

class VidProc : public CardTest {};

TEST_F(VidProc, PassesPackedVideoThroughAndBlendsFieldsWhenAsked) {
    for (const GUID *subtype : {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY}) {
        ComPtr<IBaseFilter> filter = NewVidProc();
        EXPECT_TRUE(PinOf(filter.Get(), u"XForm In") && PinOf(filter.Get(), u"XForm Out"));
        vex::media::test::FilterHarness h(filter.Get());
        ASSERT_EQ(h.Connect(VideoType(*subtype)), S_OK);
        ASSERT_EQ(h.Run(), S_OK);
        const std::vector<BYTE> combed = Combed();
        ASSERT_EQ(h.Push(combed, 0, 333667), S_OK);
        // Deinterlacing is off at first, so the frame passes through byte for byte.
        EXPECT_EQ(h.Sink().LastData(), combed);

        ComPtr<VideoProcControl> control = As<VideoProcControl>(filter.Get());
        // A parameter count of 15 is refused; the next call shows that 16 is accepted.
        EXPECT_EQ(control->SetDeinterlace(TRUE, 0, kParams, 15), E_INVALIDARG);
        ASSERT_EQ(control->SetDeinterlace(TRUE, 0, kParams, 16), S_OK);
        ASSERT_EQ(h.Push(combed, 333667, 667334), S_OK);
        const std::vector<BYTE> out = h.Sink().LastData();
        ASSERT_EQ(out.size(), combed.size());
        // Inner lines: (40 + 2 * 200 + 40) / 4 = 120 and (200 + 80 + 200) / 4 = 120; the edges
        // average with their one neighbour.
        for (LONG y = 0; y < kHeight; ++y)
            EXPECT_EQ(out[static_cast<std::size_t>(y * kWidth * 2 + 3)], 120) << "line " << y;
        LONG params[16] = {};
        // The parameters read back are equal to those that were set.
        ASSERT_EQ(control->GetDeinterlaceParams(params, 16), S_OK);
        EXPECT_TRUE(std::equal(params, params + 16, kParams));
        // Turning deinterlacing off needs no parameters, and the next frame passes through
        // unchanged again.
        ASSERT_EQ(control->SetDeinterlace(FALSE, 0, nullptr, 0), S_OK);
        ASSERT_EQ(h.Push(combed, 667334, 1001001), S_OK);
        EXPECT_EQ(h.Sink().LastData(), combed);
        EXPECT_EQ(h.Stop(), S_OK);
    }
}

TEST_F(VidProc, RefusesOtherLayouts) {
    ComPtr<IBaseFilter> filter = NewVidProc();
    vex::media::test::FilterHarness h(filter.Get());
    // RGB32 is neither of the two packed layouts, so the connection fails.
    EXPECT_TRUE(FAILED(h.Connect(VideoType(MEDIASUBTYPE_RGB32, 32))));
}

TEST_F(VidProc, GrabsOneFrameIntoTheArmedBuffer) {
    ComPtr<IBaseFilter> filter = NewVidProc();
    ComPtr<VideoProcControl> control = As<VideoProcControl>(filter.Get());
    std::vector<BYTE> buffer(static_cast<std::size_t>(kWidth * kHeight * 2), 0xEE);
    // Arming needs a connected input; before the connection the call returns VFW_E_NOT_CONNECTED.
    EXPECT_EQ(control->ArmGrab(buffer.data(), 1), VFW_E_NOT_CONNECTED);
    vex::media::test::FilterHarness h(filter.Get());
    ASSERT_EQ(h.Connect(VideoType(MEDIASUBTYPE_YUY2)), S_OK);
    LONG w = 0, hh = 0, bits = 0, stride = 0;
    ASSERT_EQ(control->GetFrameGeometry(&w, &hh, &bits, &stride), S_OK);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(hh, kHeight);
    EXPECT_EQ(bits, 16);
    // The stride is two bytes per pixel times 16 pixels, 32 bytes per line.
    EXPECT_EQ(stride, kWidth * 2);
    ASSERT_EQ(h.Run(), S_OK);

    LONG grabbed = -1;
    ASSERT_EQ(control->ArmGrab(buffer.data(), 1), S_OK);
    ASSERT_EQ(control->GetGrabbedFrames(&grabbed), S_OK);
    // Arming alone grabs nothing.
    EXPECT_EQ(grabbed, 0);
    const std::vector<BYTE> first = Combed();
    std::vector<BYTE> second = first;
    // The second frame differs in its first byte, so the buffer shows which of the two frames was
    // kept.
    second[0] = 1;
    ASSERT_EQ(h.Push(first, 0, 1), S_OK);
    ASSERT_EQ(h.Push(second, 1, 2), S_OK);
    ASSERT_EQ(control->GetGrabbedFrames(&grabbed), S_OK);
    EXPECT_EQ(grabbed, 1);
    EXPECT_EQ(buffer, first);  // one frame only: the first after arming
    // Cancelled: nothing more is written.
    ASSERT_EQ(control->ArmGrab(nullptr, 0), S_OK);
    ASSERT_EQ(control->GetGrabbedFrames(&grabbed), S_OK);
    EXPECT_EQ(grabbed, 0);
    ASSERT_EQ(h.Push(second, 2, 3), S_OK);
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(control->ArmGrab(nullptr, 1), E_POINTER);
    EXPECT_EQ(h.Stop(), S_OK);
}

TEST_F(VidProc, ControlMethodsSitInTheirSlots) {
    // Called through the table of the interface as a caller that knows only the slot numbers
    // would: third, fourth, fifth and seventh after the three IUnknown methods.
    ComPtr<IBaseFilter> filter = NewVidProc();
    vex::media::test::FilterHarness h(filter.Get());
    ASSERT_EQ(h.Connect(VideoType(MEDIASUBTYPE_YUY2)), S_OK);
    ComPtr<VideoProcControl> control = As<VideoProcControl>(filter.Get());
    // The interface pointer's first word is its method table; entries 0 to 2 belong to IUnknown,
    // so table[3 + n] is VideoProcControl's method n, counted from 0.
    void **table = *reinterpret_cast<void ***>(control.Get());
    using Count = HRESULT (*)(void *, LONG *);
    using Arm = HRESULT (*)(void *, BYTE *, LONG);
    using Geometry = HRESULT (*)(void *, LONG *, LONG *, LONG *, LONG *);
    using Deinterlace = HRESULT (*)(void *, BOOL, LONG, const LONG *, LONG);
    LONG count = -1, w = 0, hh = 0, bits = 0, fourth = 0;
    // Slot 3 + 4 is the geometry call; its last out value is the stride.
    EXPECT_EQ(reinterpret_cast<Geometry>(table[3 + 4])(control.Get(), &w, &hh, &bits, &fourth),
              S_OK);
    EXPECT_EQ(w, kWidth);
    // The buffer is sized from the geometry just read: 16 × 8 × 16 / 8 = 256 bytes.
    std::vector<BYTE> buffer(static_cast<std::size_t>(w * hh * bits / 8));
    EXPECT_EQ(reinterpret_cast<Arm>(table[3 + 3])(control.Get(), buffer.data(), 1), S_OK);
    EXPECT_EQ(reinterpret_cast<Count>(table[3 + 2])(control.Get(), &count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reinterpret_cast<Deinterlace>(table[3 + 6])(control.Get(), TRUE, 0, kParams, 16),
              S_OK);
    BOOL on = FALSE;
    // Reading the state back through the typed method shows that the call through slot 3 + 6
    // reached SetDeinterlace.
    ASSERT_EQ(control->GetDeinterlace(&on), S_OK);
    EXPECT_TRUE(on);
}

}  // namespace
}  // namespace vex::card::test
