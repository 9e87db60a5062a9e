// The test video source: frames of a chosen layout, size and rate that a test can check. Each
// frame carries its number as 32 bright or dark cells across its first 16 lines and, below
// them, a luma ramp that moves 4 columns a frame with an 8-column bright bar moving 8 a frame.
//
// The filter takes its format from a property bag (IPersistPropertyBag: width, height, rate or
// fps, layout, interlaced, count) and saves it in a graph (IPersistStream), while stopped and
// unconnected.
#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>
#include <platform/media/property_bag_persist.h>
#include <platform/media/seeking.h>
#include <platform/media/source.h>
#include <platform/media/stock_filters.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "bag_settings.h"

namespace vex::media {
namespace {

// The top 16 lines of each frame hold the frame number, and the bar and the ramp fill the lines
// below, so a frame of 16 lines or fewer is all code.
constexpr LONG kCodeLines = 16;
// Only the low 32 bits of the frame number are drawn, one cell per bit from the left, with bit 0
// first.
constexpr int kCodeBits = 32;
// 16 and 235 are the ends of studio-range luma. ReadTestFrameNumber accepts a code cell only at
// exactly one of them, so any change to these pixels makes the number unreadable.
constexpr BYTE kBright = 235;
constexpr BYTE kDark = 16;

// How a subtype stores pixels: YUY2 and UYVY pack two pixels into four bytes that share one U and
// one V, and RGB32 uses four bytes per pixel.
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

// A YUV width must be even because a pixel pair shares its chroma. The 16384 limits keep ImageSize
// inside a 32-bit LONG, since 16384 × 16384 × 4 bytes is 2^30. A frame time above zero keeps the
// divisions by it defined. A sample count of zero means an endless stream.
bool ValidFormat(const TestVideoFormat &format, Layout &layout) {
    return LayoutOf(format.subtype, layout) && format.width > 0 && format.height > 0 &&
           format.frameTime > 0 && !(layout.yuv && format.width % 2 != 0) &&
           format.width <= 16384 && format.height <= 16384 && format.sampleCount >= 0;
}

// 640 columns give 20-pixel cells. Below 32 columns each cell is 1 pixel. At 650 columns the cell
// is still 20, so the last 10 columns fall past bit 31 and stay dark.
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
    // The luma of pixels 0 and 1 of a pair sits at bytes 0 and 2 in YUY2 (Y U Y V) and at bytes 1
    // and 3 in UYVY (U Y V Y).
    return pixel * 2 + (l.lumaFirst ? 0 : 1);
}

// A finite source seeks (IMediaSeeking on its pin, in media time or frames): a seek flushes
// downstream and pushes again from the frame that holds the new start, with times counted from
// it. An endless one answers IMediaSeeking with no capabilities.
class TestVideoStream final : public CSourceStream, public CSourceSeeking {
public:
    TestVideoStream(CSource *filter, const TestVideoFormat &format, const Layout &layout)
        : CSourceStream("test video output", filter, u"Output"), format_(format), layout_(layout) {
        UpdateDuration();
    }

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IMediaSeeking::iid)
            return GetInterface(static_cast<IMediaSeeking *>(this), object);
        return CSourceStream::NonDelegatingQueryInterface(riid, object);
    }

    // The pin offers only this one type. For YUY2 and UYVY the compression field is the subtype's
    // Data1, which holds the FOURCC. RGB32 is BI_RGB with a positive height, which marks a
    // bottom-up image as LumaOffset expects.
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
        // The bit rate is the image in bits per second, capped at 32 bits. For example, 640 × 480
        // YUY2 is 614400 bytes, and at a frame time of 333333 that is 4915200 × 10^7 / 333333,
        // about 147.5 million.
        const DWORD bitRate = static_cast<DWORD>(std::min<LONGLONG>(
            0xFFFFFFFF, static_cast<LONGLONG>(size) * 8 * UNITS / format_.frameTime));
        if (format_.interlaced) {
            type->SetFormatType(FORMAT_VideoInfo2);
            auto *vih = reinterpret_cast<VIDEOINFOHEADER2 *>(
                type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
            vih->rcSource = vih->rcTarget = rect;
            vih->dwBitRate = bitRate;
            vih->AvgTimePerFrame = format_.frameTime;
            // The fields are flagged as interlaced, field 1 first, in a regular pattern. The
            // picture aspect is width to height, which means square pixels.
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

    // Asks for at least three buffers, each large enough for one whole frame, and returns E_FAIL
    // if the allocator grants smaller buffers.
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

    // Runs as the streaming thread starts, and picks the frame whose interval holds the start.
    // With a frame time of 400000 and a start of 1000000, frame_ is 2, which covers 800000 to
    // 1200000, so its sample starts at −200000 relative to the segment.
    HRESULT OnThreadCreate() override {
        segmentStart_ = StartTime();
        frame_ = segmentStart_ / format_.frameTime;
        firstFrame_ = frame_;
        return S_OK;
    }

    HRESULT FillBuffer(IMediaSample *sample) override {
        // S_FALSE ends the stream. Only a finite source stops, either after its count of frames or
        // once a frame would begin at or after the stop position.
        if (format_.sampleCount > 0 && frame_ >= format_.sampleCount) return S_FALSE;
        if (format_.sampleCount > 0 && frame_ * format_.frameTime >= StopTime()) return S_FALSE;
        const LONG size = ImageSize(format_, layout_);
        if (sample->GetSize() < size) return VFW_E_BUFFER_OVERFLOW;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        Draw(data, frame_);
        sample->SetActualDataLength(size);
        // Times count from the segment's start, at the segment's rate.
        const double rate = Rate();
        // At rate 2.0, frame 5 with a frame time of 400000 and a segment start of 0 gets 1000000
        // to 1200000 instead of 2000000 to 2400000.
        auto scaled = [&](REFERENCE_TIME t) {
            return rate == 1.0 ? t : static_cast<REFERENCE_TIME>(static_cast<double>(t) / rate);
        };
        REFERENCE_TIME start = scaled(frame_ * format_.frameTime - segmentStart_);
        REFERENCE_TIME stop = scaled((frame_ + 1) * format_.frameTime - segmentStart_);
        sample->SetTime(&start, &stop);
        LONGLONG mediaStart = frame_, mediaStop = frame_ + 1;
        sample->SetMediaTime(&mediaStart, &mediaStop);
        // Every frame is a whole picture and therefore a sync point. Only the first frame of a
        // segment is marked as a discontinuity.
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(frame_ == firstFrame_);
        ++frame_;
        return S_OK;
    }

private:
    void Draw(BYTE *data, LONGLONG frame) const {
        const LONG cell = CellWidth(format_.width);
        // The bar moves right 8 columns a frame and wraps with the width; near the right edge it
        // is clipped rather than split. At width 640, frame 81 puts it at column 8.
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
                    // Each pixel also sets the chroma byte beside its luma. In YUY2, pixels 0 and
                    // 1 write bytes 1 and 3, and in UYVY they write bytes 0 and 2, so every U and
                    // V of a pair ends up 128.
                    data[layout_.lumaFirst ? at + 1 : at - 1] = 128;  // chroma: grey
                } else {
                    data[at] = data[at + 1] = data[at + 2] = luma;
                    data[at + 3] = 255;
                }
            }
        }
    }

public:
    // Only while the filter is stopped and the pin unconnected (the filter checks).
    void SetFormat(const TestVideoFormat &format, const Layout &layout) {
        format_ = format;
        layout_ = layout;
        UpdateDuration();
    }
    const TestVideoFormat &Format() const { return format_; }

protected:
    HRESULT ChangeStart() override {
        return RestartStreaming([] {}, StartTime(), StopTime(), Rate());
    }
    // A new rate starts the segment again, so that the times stay continuous within it.
    HRESULT ChangeRate() override { return ChangeStart(); }
    REFERENCE_TIME FrameTime() const override { return format_.frameTime; }

private:
    // The stream is finite and seekable only if its count is above zero and count × frame time
    // fits in a LONGLONG. At a frame time of 333333 the count must stay below about 2.77 × 10^13.
    // Otherwise the duration is 0 and no seeking capability is reported.
    void UpdateDuration() {
        constexpr DWORD kSeekable = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                    AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                    AM_SEEKING_CanGetDuration;
        const bool finite =
            format_.sampleCount > 0 &&
            format_.sampleCount < std::numeric_limits<LONGLONG>::max() / format_.frameTime;
        SetDuration(finite ? format_.sampleCount * format_.frameTime : 0, finite ? kSeekable : 0);
    }

    TestVideoFormat format_;
    Layout layout_;
    // Only the streaming thread touches these.
    LONGLONG frame_ = 0;
    LONGLONG firstFrame_ = 0;
    // The segment's start position. Sample times are measured from it, so a start inside a frame
    // gives that frame a negative start time.
    REFERENCE_TIME segmentStart_ = 0;
};

// The saved form (IPersistStream), little-endian: u32 version 1, GUID subtype (16 bytes as in
// memory order of its fields: u32, u16, u16, 8 bytes), i32 width, i32 height, i64 frame time,
// u32 interlaced, i64 sample count.
constexpr ULONG kSavedSize = 4 + 16 + 4 + 4 + 8 + 4 + 8;

void PutLe(BYTE *&at, ULONGLONG v, int size) {
    for (int i = 0; i < size; ++i) *at++ = static_cast<BYTE>(v >> (8 * i));
}

ULONGLONG GetLe(const BYTE *&at, int size) {
    ULONGLONG v = 0;
    for (int i = 0; i < size; ++i) v |= ULONGLONG{*at++} << (8 * i);
    return v;
}

class TestVideoSource final : public CSource, public IPersistPropertyBag, public IPersistStream {
public:
    TestVideoSource(IUnknown *outer, const TestVideoFormat &format, const Layout &layout)
        : CSource("Test Video Source", outer, CLSID_VexTestVideoSource),
          stream_(new TestVideoStream(this, format, layout)) {}  // the pin is owned by the filter

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IPersistPropertyBag::iid)
            return GetInterface(static_cast<IPersistPropertyBag *>(this), object);
        if (riid == IPersistStream::iid)
            return GetInterface(static_cast<IPersistStream *>(this), object);
        return CSource::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT GetClassID(CLSID *classId) override { return CSource::GetClassID(classId); }

    // IPersistPropertyBag
    HRESULT InitNew() override { return S_OK; }
    // Starts from the current format, so a bag holding only some names changes only those. Each
    // value is checked as it is read, and the first bad one returns E_INVALIDARG with nothing
    // applied. The format is applied in one step at the end, under StateLock.
    HRESULT Load(IPropertyBag *bag, IErrorLog *) override {
        if (!bag) return E_POINTER;
        return ExceptionBarrier([&] {
            std::lock_guard lock(StateLock());
            TestVideoFormat f = stream_->Format();
            HRESULT hr = S_OK;
            if (auto t = ReadSetting(bag, u"width", hr)) {
                const auto v = ParseInteger(*t);
                if (!v || *v <= 0 || *v > 16384) return E_INVALIDARG;
                f.width = static_cast<LONG>(*v);
            }
            if (auto t = ReadSetting(bag, u"height", hr)) {
                const auto v = ParseInteger(*t);
                if (!v || *v <= 0 || *v > 16384) return E_INVALIDARG;
                f.height = static_cast<LONG>(*v);
            }
            // rate and fps mean the same, and if both are present, fps is read last and wins. A
            // value of 29.97 gives llround(10^7 / 29.97) = 333667. The range 0.01 to 10000 keeps
            // the frame time between 10^9 and 1000.
            for (const char16_t *name : {u"rate", u"fps"}) {
                if (auto t = ReadSetting(bag, name, hr)) {
                    const auto v = ParseNumber(*t);
                    if (!v || *v < 0.01 || *v > 10000) return E_INVALIDARG;
                    f.frameTime = static_cast<REFERENCE_TIME>(std::llround(UNITS / *v));
                }
            }
            if (auto t = ReadSetting(bag, u"layout", hr)) {
                std::string upper = *t;
                for (auto &c : upper)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (upper == "YUY2")
                    f.subtype = MEDIASUBTYPE_YUY2;
                else if (upper == "UYVY")
                    f.subtype = MEDIASUBTYPE_UYVY;
                else if (upper == "RGB32")
                    f.subtype = MEDIASUBTYPE_RGB32;
                else
                    return E_INVALIDARG;
            }
            if (auto t = ReadSetting(bag, u"interlaced", hr)) {
                const auto v = ParseFlag(*t);
                if (!v) return E_INVALIDARG;
                f.interlaced = *v;
            }
            if (auto t = ReadSetting(bag, u"count", hr)) {
                const auto v = ParseInteger(*t);
                if (!v || *v < 0) return E_INVALIDARG;
                f.sampleCount = *v;
            }
            if (FAILED(hr)) return hr;
            return ApplyLocked(f);
        });
    }
    HRESULT Save(IPropertyBag *bag, BOOL, BOOL) override {
        if (!bag) return E_POINTER;
        return ExceptionBarrier([&] {
            std::lock_guard lock(StateLock());
            const TestVideoFormat &f = stream_->Format();
            const std::string layout = f.subtype == MEDIASUBTYPE_YUY2   ? "YUY2"
                                       : f.subtype == MEDIASUBTYPE_UYVY ? "UYVY"
                                                                        : "RGB32";
            char fps[32];
            // The rate is written with six significant digits, so a reload can give a slightly
            // different frame time. For example, 333667 is written as 29.97 and loads back as
            // 333667.
            std::snprintf(fps, sizeof fps, "%.6g",
                          static_cast<double>(UNITS) / static_cast<double>(f.frameTime));
            const std::pair<const char16_t *, std::string> values[] = {
                {u"width", std::to_string(f.width)},
                {u"height", std::to_string(f.height)},
                {u"fps", fps},
                {u"layout", layout},
                {u"interlaced", f.interlaced ? "yes" : "no"},
                {u"count", std::to_string(f.sampleCount)}};
            for (const auto &[name, text] : values) {
                const HRESULT hr = WriteSetting(bag, name, text);
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        });
    }

    // IPersistStream
    HRESULT IsDirty() override { return S_OK; }
    // Reads exactly 48 bytes. A short read gives VFW_E_FILE_TOO_SHORT, and any version but 1 gives
    // VFW_E_INVALID_FILE_VERSION. The bytes are decoded before the lock is taken, and the lock is
    // held only while the format is applied.
    HRESULT Load(IStream *stream) override {
        if (!stream) return E_POINTER;
        return ExceptionBarrier([&] {
            BYTE data[kSavedSize];
            ULONG read = 0;
            HRESULT hr = stream->Read(data, kSavedSize, &read);
            if (FAILED(hr)) return hr;
            if (read != kSavedSize) return VFW_E_FILE_TOO_SHORT;
            const BYTE *at = data;
            if (GetLe(at, 4) != 1) return VFW_E_INVALID_FILE_VERSION;
            TestVideoFormat f;
            f.subtype.Data1 = static_cast<DWORD>(GetLe(at, 4));
            f.subtype.Data2 = static_cast<WORD>(GetLe(at, 2));
            f.subtype.Data3 = static_cast<WORD>(GetLe(at, 2));
            for (auto &b : f.subtype.Data4) b = *at++;
            // Width and height come back as 32-bit values, so a stored value above 2^31 − 1 turns
            // negative and ValidFormat rejects it.
            f.width = static_cast<LONG>(static_cast<DWORD>(GetLe(at, 4)));
            f.height = static_cast<LONG>(static_cast<DWORD>(GetLe(at, 4)));
            f.frameTime = static_cast<REFERENCE_TIME>(GetLe(at, 8));
            const ULONGLONG interlaced = GetLe(at, 4);
            f.sampleCount = static_cast<LONGLONG>(GetLe(at, 8));
            if (interlaced > 1) return VFW_E_INVALID_FILE_FORMAT;
            f.interlaced = interlaced == 1;
            std::lock_guard lock(StateLock());
            hr = ApplyLocked(f);
            // An invalid format is reported as a bad file, while not being stopped or being
            // connected keeps its own error.
            return hr == E_INVALIDARG ? VFW_E_INVALID_FILE_FORMAT : hr;
        });
    }
    // Copies the format under the lock and encodes it after the lock is released. The GUID is
    // written field by field, so its bytes follow the in-memory order on a little-endian machine.
    HRESULT Save(IStream *stream, BOOL) override {
        if (!stream) return E_POINTER;
        TestVideoFormat f;
        {
            std::lock_guard lock(StateLock());
            f = stream_->Format();
        }
        BYTE data[kSavedSize];
        BYTE *at = data;
        PutLe(at, 1, 4);
        PutLe(at, f.subtype.Data1, 4);
        PutLe(at, f.subtype.Data2, 2);
        PutLe(at, f.subtype.Data3, 2);
        for (BYTE b : f.subtype.Data4) *at++ = b;
        PutLe(at, static_cast<DWORD>(f.width), 4);
        PutLe(at, static_cast<DWORD>(f.height), 4);
        PutLe(at, static_cast<ULONGLONG>(f.frameTime), 8);
        PutLe(at, f.interlaced ? 1 : 0, 4);
        PutLe(at, static_cast<ULONGLONG>(f.sampleCount), 8);
        ULONG written = 0;
        const HRESULT hr = stream->Write(data, kSavedSize, &written);
        if (FAILED(hr)) return hr;
        return written == kSavedSize ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER *size) override {
        if (!size) return E_POINTER;
        size->QuadPart = kSavedSize;
        return S_OK;
    }

private:
    // The caller holds StateLock. The format changes only while the filter is stopped and the pin
    // is unconnected, so an agreed connection type never changes underneath downstream.
    // ValidFormat also yields the Layout that is handed to the pin.
    HRESULT ApplyLocked(const TestVideoFormat &format) {
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        if (stream_->IsConnected()) return VFW_E_ALREADY_CONNECTED;
        Layout layout{};
        if (!ValidFormat(format, layout)) return E_INVALIDARG;
        stream_->SetFormat(format, layout);
        return S_OK;
    }

    TestVideoStream *stream_;
};

HRESULT MakeTestVideoSource(IUnknown *outer, const TestVideoFormat &format, REFIID riid,
                            void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    Layout layout{};
    if (!ValidFormat(format, layout)) return E_INVALIDARG;
    return HandOutNewObject(outer, riid, object,
                            [&] { return new TestVideoSource(outer, format, layout); });
}

// Creatable by class id (with the default format) once the library is loaded.
struct ClassRegistration {
    // Runs when the static object below is constructed, and registers a factory that builds the
    // source with a default-constructed TestVideoFormat.
    ClassRegistration() {
        com::RegisterBuiltinClass(
            CLSID_VexTestVideoSource, [](IUnknown *outer, REFIID riid, void **object) {
                return MakeTestVideoSource(outer, TestVideoFormat{}, riid, object);
            });
    }
};
const ClassRegistration gClassRegistration;

}  // namespace

// The result is (x + 4 × frame) mod 200 + 16, which spans 16 to 215. For example, x = 10 in frame
// 3 gives 38, and the ramp shifts left 4 columns a frame.
BYTE TestPatternLuma(LONG x, LONGLONG frame) {
    return static_cast<BYTE>(16 + (x + frame * 4) % 200);
}

// Returns −1 for a null buffer, an unknown subtype or a buffer shorter than one frame. Each bit is
// read at the centre of its cell on the top line, for example x = 70 for bit 3 at width 640. Any
// luma other than exactly 16 or 235 gives −1. Reading stops at the first centre at or past the
// width, which leaves the higher bits 0.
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
    return MakeTestVideoSource(nullptr, format, riid, object);
}

}  // namespace vex::media
