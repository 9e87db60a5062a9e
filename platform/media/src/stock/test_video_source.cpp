// The test video source: frames of a chosen layout, size and rate that a test can check. Each
// frame carries its number as 32 bright or dark cells across its first 16 lines and, below
// them, a luma ramp that moves 4 columns a frame with an 8-column bright bar moving 8 a frame.
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/source.h>
#include <platform/media/stock_filters.h>

#include <cstring>

namespace vex::media {
namespace {

constexpr LONG kCodeLines = 16;
constexpr int kCodeBits = 32;
constexpr BYTE kBright = 235;
constexpr BYTE kDark = 16;

struct Layout {
    int bytesPerPixel;
    bool yuv;
    bool lumaFirst;  // YUY2: Y U Y V; UYVY: U Y V Y
};

bool LayoutOf(const GUID &subtype, Layout &layout) {
    if (subtype == MEDIASUBTYPE_YUY2)
        layout = {2, true, true};
    else if (subtype == MEDIASUBTYPE_UYVY)
        layout = {2, true, false};
    else if (subtype == MEDIASUBTYPE_RGB32)
        layout = {4, false, false};
    else
        return false;
    return true;
}

LONG CellWidth(LONG width) {
    return std::max<LONG>(1, width / kCodeBits);
}

LONG ImageSize(const TestVideoFormat &f, const Layout &l) {
    return f.width * f.height * l.bytesPerPixel;
}

// The byte offset of pixel (x, y) of the picture (y = 0 the top line) and of its luma.
std::size_t LumaOffset(const TestVideoFormat &f, const Layout &l, LONG x, LONG y) {
    const LONG row = l.yuv ? y : f.height - 1 - y;  // RGB is stored bottom line first
    const std::size_t pixel = static_cast<std::size_t>(row) * static_cast<std::size_t>(f.width) +
                              static_cast<std::size_t>(x);
    if (!l.yuv) return pixel * 4;
    return pixel * 2 + (l.lumaFirst ? 0 : 1);
}

class TestVideoStream final : public CSourceStream {
public:
    TestVideoStream(CSource *filter, const TestVideoFormat &format, const Layout &layout)
        : CSourceStream("test video output", filter, u"Output"), format_(format), layout_(layout) {}

    HRESULT GetMediaType(CMediaType *type) override {
        const LONG size = ImageSize(format_, layout_);
        type->SetType(MEDIATYPE_Video);
        type->SetSubtype(format_.subtype);
        type->SetSampleSize(static_cast<ULONG>(size));
        type->SetTemporalCompression(FALSE);
        BITMAPINFOHEADER bih{};
        bih.biSize = sizeof(BITMAPINFOHEADER);
        bih.biWidth = format_.width;
        bih.biHeight = format_.height;
        bih.biPlanes = 1;
        bih.biBitCount = static_cast<WORD>(layout_.bytesPerPixel * 8);
        bih.biCompression = layout_.yuv ? format_.subtype.Data1 : BI_RGB;
        bih.biSizeImage = static_cast<DWORD>(size);
        const RECT rect{0, 0, format_.width, format_.height};
        const DWORD bitRate = static_cast<DWORD>(std::min<LONGLONG>(
            0xFFFFFFFF, static_cast<LONGLONG>(size) * 8 * UNITS / format_.frameTime));
        if (format_.interlaced) {
            type->SetFormatType(FORMAT_VideoInfo2);
            auto *vih = reinterpret_cast<VIDEOINFOHEADER2 *>(
                type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
            vih->rcSource = vih->rcTarget = rect;
            vih->dwBitRate = bitRate;
            vih->AvgTimePerFrame = format_.frameTime;
            vih->dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First |
                                    AMINTERLACE_FieldPatBothRegular |
                                    AMINTERLACE_DisplayModeBobOrWeave;
            vih->dwPictAspectRatioX = static_cast<DWORD>(format_.width);
            vih->dwPictAspectRatioY = static_cast<DWORD>(format_.height);
            vih->bmiHeader = bih;
        } else {
            type->SetFormatType(FORMAT_VideoInfo);
            auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(
                type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
            vih->rcSource = vih->rcTarget = rect;
            vih->dwBitRate = bitRate;
            vih->AvgTimePerFrame = format_.frameTime;
            vih->bmiHeader = bih;
        }
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request;
        want.cBuffers = std::max<LONG>(want.cBuffers, 3);
        want.cbBuffer = std::max(want.cbBuffer, ImageSize(format_, layout_));
        if (want.cbAlign <= 0) want.cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
    }

    HRESULT OnThreadCreate() override {
        frame_ = 0;
        return S_OK;
    }

    HRESULT FillBuffer(IMediaSample *sample) override {
        if (format_.sampleCount > 0 && frame_ >= format_.sampleCount) return S_FALSE;
        const LONG size = ImageSize(format_, layout_);
        if (sample->GetSize() < size) return VFW_E_BUFFER_OVERFLOW;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        Draw(data, frame_);
        sample->SetActualDataLength(size);
        REFERENCE_TIME start = frame_ * format_.frameTime;
        REFERENCE_TIME stop = start + format_.frameTime;
        sample->SetTime(&start, &stop);
        LONGLONG mediaStart = frame_, mediaStop = frame_ + 1;
        sample->SetMediaTime(&mediaStart, &mediaStop);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(frame_ == 0);
        ++frame_;
        return S_OK;
    }

private:
    void Draw(BYTE *data, LONGLONG frame) const {
        const LONG cell = CellWidth(format_.width);
        const LONG barX = static_cast<LONG>((frame * 8) % format_.width);
        for (LONG y = 0; y < format_.height; ++y) {
            for (LONG x = 0; x < format_.width; ++x) {
                BYTE luma;
                if (y < kCodeLines) {
                    const LONG bit = x / cell;
                    luma = bit < kCodeBits && ((static_cast<ULONGLONG>(frame) >> bit) & 1) ? kBright
                                                                                           : kDark;
                } else if (x >= barX && x < barX + 8) {
                    luma = kBright;
                } else {
                    luma = TestPatternLuma(x, frame);
                }
                const std::size_t at = LumaOffset(format_, layout_, x, y);
                if (layout_.yuv) {
                    data[at] = luma;
                    data[layout_.lumaFirst ? at + 1 : at - 1] = 128;  // chroma: grey
                } else {
                    data[at] = data[at + 1] = data[at + 2] = luma;
                    data[at + 3] = 255;
                }
            }
        }
    }

    const TestVideoFormat format_;
    const Layout layout_;
    LONGLONG frame_ = 0;  // only the streaming thread touches it
};

class TestVideoSource final : public CSource {
public:
    TestVideoSource(const TestVideoFormat &format, const Layout &layout)
        : CSource("Test Video Source", nullptr, CLSID_VexTestVideoSource) {
        new TestVideoStream(this, format, layout);  // owned by the filter
    }
};

}  // namespace

BYTE TestPatternLuma(LONG x, LONGLONG frame) {
    return static_cast<BYTE>(16 + (x + frame * 4) % 200);
}

LONGLONG ReadTestFrameNumber(const TestVideoFormat &format, const BYTE *data, LONG length) {
    Layout layout{};
    if (!data || !LayoutOf(format.subtype, layout) || length < ImageSize(format, layout)) return -1;
    const LONG cell = CellWidth(format.width);
    ULONGLONG value = 0;
    for (int bit = 0; bit < kCodeBits; ++bit) {
        const LONG x = bit * cell + cell / 2;
        if (x >= format.width) break;
        const BYTE luma = data[LumaOffset(format, layout, x, 0)];
        if (luma == kBright)
            value |= 1ull << bit;
        else if (luma != kDark)
            return -1;
    }
    return static_cast<LONGLONG>(value);
}

HRESULT CreateTestVideoSource(const TestVideoFormat &format, REFIID riid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    Layout layout{};
    if (!LayoutOf(format.subtype, layout) || format.width <= 0 || format.height <= 0 ||
        format.frameTime <= 0 || (layout.yuv && format.width % 2 != 0) || format.width > 16384 ||
        format.height > 16384)
        return E_INVALIDARG;
    return ExceptionBarrier([&] {
        auto *filter = new TestVideoSource(format, layout);
        filter->NonDelegatingAddRef();
        const HRESULT hr = filter->NonDelegatingQueryInterface(riid, object);
        filter->NonDelegatingRelease();
        return hr;
    });
}

}  // namespace vex::media
