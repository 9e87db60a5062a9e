// The capture pin. Its streaming thread follows the card's picture clock (CapturePacer): frame n
// of the signal starts at stream time T(n) (the format's frame times, shortened or stretched by
// the card's drift) and is delivered when it is complete, at T(n + 1). The card holds the last
// eight complete frames: a frame older than those when the thread gets to it (downstream held
// the buffers) is dropped and counted, as a card drops frames nobody took; a frame lost on the
// bus is counted too. The state of the card is read at each frame boundary: a signal change
// takes effect there, and with no signal, a signal of another size or rate than the connection's,
// or an unplugged card nothing is delivered.
#include <platform/base/exception_barrier.h>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>

#include <cstddef>
#include <cstring>

#include "capture_pins.h"
#include "card_trace.h"

namespace vex::card {
namespace {

// Frames the card holds for the driver; a frame older than these when the thread gets to it
// is dropped.
constexpr LONGLONG kRingFrames = 8;

}  // namespace

VideoCapturePin::VideoCapturePin(CaptureFilter *filter)
    : CSourceStream("card capture pin", filter, u"Capture"),
      card_(filter),
      pacer_(*filter, *this, kRingFrames, Pacing()) {}

CapturePacer::Stream VideoCapturePin::Pacing() {
    // The connected format is fixed while the pin is active.
    return {
        .fits =
            [this](const CardState &c) {
                const VideoFormat *signal = FindVideoFormat(c.signal);
                return signal && signal->width == connected_->width &&
                       signal->height == connected_->height &&
                       signal->FrameTime() == connected_->FrameTime();
            },
        .driftPpm = [](const CardState &c) { return c.videoDriftPpm; },
        .startOf =
            [this](LONGLONG n, int ppm) {
                return DriftedTime(n, 10'000'000LL * connected_->rateDen, connected_->rateNum, ppm);
            },
        .lost =
            [this](LONGLONG first, LONGLONG count, CapturePacer::Loss why) {
                // Frames nobody took in time are counted as a card counts them.
                card_->CountDropped(count);
                if (why == CapturePacer::Loss::Late)
                    kCardTrace.Write("card ", card_->Card(), " dropped late frames ", first, "-",
                                     first + count - 1);
            },
    };
}

HRESULT VideoCapturePin::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IKsPropertySet::iid)
        return GetInterface(static_cast<IKsPropertySet *>(this), object);
    if (riid == IAMStreamConfig::iid)
        return GetInterface(static_cast<IAMStreamConfig *>(this), object);
    return CSourceStream::NonDelegatingQueryInterface(riid, object);
}

CMediaType VideoCapturePin::TypeOf(const VideoFormat &f) {
    CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    type.SetFormatType(FORMAT_VideoInfo);
    type.SetSampleSize(static_cast<ULONG>(f.ImageSize()));
    type.SetTemporalCompression(FALSE);
    VIDEOINFOHEADER vih{};
    vih.rcSource = vih.rcTarget = RECT{0, 0, f.width, f.height};
    vih.AvgTimePerFrame = f.FrameTime();
    vih.dwBitRate = static_cast<DWORD>(static_cast<double>(f.ImageSize()) * 8 * f.FrameRate());
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = f.width;
    vih.bmiHeader.biHeight = f.height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 16;
    vih.bmiHeader.biCompression = MEDIASUBTYPE_YUY2.Data1;
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(f.ImageSize());
    type.SetFormat(&vih, sizeof vih);
    return type;
}

const VideoFormat &VideoCapturePin::Preferred() {
    if (chosen_) return *chosen_;
    CardState c;
    if (card_->CardRecord(c))
        if (const VideoFormat *f = FindVideoFormat(c.signal)) return *f;
    return *FindVideoFormat(11);
}

HRESULT VideoCapturePin::GetMediaType(CMediaType *type) {
    return vex::ExceptionBarrier([&] {
        std::lock_guard lock(Filter()->StateLock());
        *type = TypeOf(Preferred());
        return S_OK;
    });
}

namespace {
// The format a YUY2 video type asks for, or null.
const VideoFormat *FormatOfType(const AM_MEDIA_TYPE &type) {
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_YUY2 ||
        type.formattype != FORMAT_VideoInfo || type.cbFormat < sizeof(VIDEOINFOHEADER) ||
        !type.pbFormat)
        return nullptr;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, type.pbFormat, sizeof vih);
    if (vih.bmiHeader.biBitCount != 16 || vih.bmiHeader.biHeight < 0) return nullptr;
    return FindVideoFormatBySize(vih.bmiHeader.biWidth, vih.bmiHeader.biHeight,
                                 vih.AvgTimePerFrame);
}
}  // namespace

HRESULT VideoCapturePin::CheckMediaType(const CMediaType *type) {
    return FormatOfType(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoCapturePin::SetMediaType(const CMediaType *type) {
    const HRESULT hr = CSourceStream::SetMediaType(type);
    if (SUCCEEDED(hr)) connected_ = FormatOfType(*type);
    return hr;
}

HRESULT VideoCapturePin::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) {
    if (!connected_) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = std::max<LONG>(want.cBuffers, 4);
    want.cbBuffer = std::max(want.cbBuffer, connected_->ImageSize());
    if (want.cbAlign <= 0) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= connected_->ImageSize() ? S_OK : E_FAIL;
}

namespace {
// Marks how the frame's lines are ordered, for filters that look (deinterlacers, encoders).
void SetFieldFlags(IMediaSample *sample, const VideoFormat &format) {
    vex::ComPtr<IMediaSample2> sample2;
    if (FAILED(sample->QueryInterface(IMediaSample2::iid, sample2.ReleaseAndGetVoidAddress())))
        return;
    AM_SAMPLE2_PROPERTIES p{};
    constexpr DWORD size = offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags) + sizeof(DWORD);
    p.cbData = size;
    p.dwTypeSpecificFlags = format.fields == FieldOrder::Progressive ? kVideoFlagWeave
                            : format.fields == FieldOrder::TopFirst
                                ? kVideoFlagInterleavedFrame | kVideoFlagField1First
                                : kVideoFlagInterleavedFrame;
    sample2->SetProperties(size, reinterpret_cast<const BYTE *>(&p));
}
}  // namespace

HRESULT VideoCapturePin::OnThreadCreate() {
    pacer_.Restart(0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(card_->Card() + 1));
    painter_.reset();
    return S_OK;
}

HRESULT VideoCapturePin::OnThreadDestroy() {
    card_->FlushCounters(true);
    return S_OK;
}

HRESULT VideoCapturePin::FillBuffer(IMediaSample *sample) {
    const VideoFormat *format = connected_;  // fixed while the pin is active
    CardState c;
    if (!pacer_.WaitForUnit(c)) return S_FALSE;
    const VideoFormat *signal = FindVideoFormat(c.signal);  // the connection's size and rate
    if (sample->GetSize() < format->ImageSize()) return VFW_E_BUFFER_OVERFLOW;
    if (!painter_ || &painter_->Format() != signal)
        painter_ = std::make_unique<PictureGenerator>(*signal);
    const LONGLONG frame = pacer_.Unit();
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    painter_->Draw(data, frame);
    sample->SetActualDataLength(format->ImageSize());
    LONGLONG mediaStart = frame, mediaStop = frame + 1;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    SetFieldFlags(sample, *signal);
    pacer_.Delivered(sample);
    card_->FlushCounters(false);
    return S_OK;
}

HRESULT VideoCapturePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
    return E_NOTIMPL;
}

HRESULT VideoCapturePin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD length,
                             DWORD *returned) {
    return GetPinCategory(PIN_CATEGORY_CAPTURE, set, id, data, length, returned);
}

HRESULT VideoCapturePin::QuerySupported(REFGUID set, DWORD id, DWORD *support) {
    if (!support) return E_POINTER;
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

HRESULT VideoCapturePin::SetFormat(AM_MEDIA_TYPE *type) {
    return vex::ExceptionBarrier([&]() -> HRESULT {
        std::lock_guard lock(Filter()->StateLock());
        if (!Filter()->IsStopped()) return VFW_E_NOT_STOPPED;
        const VideoFormat *f = nullptr;
        if (type) {
            f = FormatOfType(*type);
            if (!f) return VFW_E_INVALIDMEDIATYPE;
        }
        if (IsConnected() && f != connected_) return VFW_E_ALREADY_CONNECTED;
        chosen_ = f;
        return S_OK;
    });
}

HRESULT VideoCapturePin::GetFormat(AM_MEDIA_TYPE **type) {
    if (!type) return E_POINTER;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        std::lock_guard lock(Filter()->StateLock());
        const CMediaType mt = TypeOf(IsConnected() && connected_ ? *connected_ : Preferred());
        *type = CreateMediaType(&mt);
        return *type ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT VideoCapturePin::GetNumberOfCapabilities(int *count, int *size) {
    if (!count || !size) return E_POINTER;
    *count = static_cast<int>(VideoFormats().size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT VideoCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) {
    if (!type || !caps) return E_POINTER;
    const VideoFormat *f = FindVideoFormat(index + 1);
    if (!f) return index < 0 ? E_INVALIDARG : S_FALSE;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        const CMediaType mt = TypeOf(*f);
        *type = CreateMediaType(&mt);
        if (!*type) return E_OUTOFMEMORY;
        VIDEO_STREAM_CONFIG_CAPS c{};
        c.guid = FORMAT_VideoInfo;
        const SIZE size{f->width, f->height};
        c.InputSize = c.MinCroppingSize = c.MaxCroppingSize = size;
        c.MinOutputSize = c.MaxOutputSize = size;
        c.CropGranularityX = c.CropGranularityY = c.CropAlignX = c.CropAlignY = 1;
        c.OutputGranularityX = c.OutputGranularityY = 1;
        c.MinFrameInterval = c.MaxFrameInterval = f->FrameTime();
        c.MinBitsPerSecond = c.MaxBitsPerSecond =
            static_cast<LONG>(std::min<double>(0x7FFFFFFF, f->ImageSize() * 8.0 * f->FrameRate()));
        std::memcpy(caps, &c, sizeof c);
        return S_OK;
    });
}

}  // namespace vex::card
