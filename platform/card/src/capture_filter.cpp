/*
 * A capture filter for one card: two analog input pins and the video and audio capture pins, in
 * the fixed order GetPin reports, together with the device property set, the proc-amp values and
 * the analog decoder answers. Run, Pause and Stop keep base_ and pausedAt_ under timeMutex_, so
 * StreamNow yields stream time with or without a graph clock, frozen while paused. Card facts are
 * read afresh from the shared StateStore through CardRecord on each call, and the frame counters
 * flow back into it through FlushCounters. The helpers at the top (pin category, drifted times and
 * short waits) serve the pins.
 */
#include "capture_filter.h"

#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/media/clock.h>
#include <platform/media/errors.h>

#include <cstring>
#include <thread>

#include "capture_pins.h"
#include "card_trace.h"

namespace vex::card {

// The error for a card that is absent or unplugged, as an HRESULT made from the Win32 code.
HRESULT DeviceNotConnected() {
    return HRESULT_FROM_WIN32(static_cast<DWORD>(kErrorDeviceNotConnected));
}

// Checks run in the order set, id, buffer, length; a buffer shorter than a GUID gives
// E_UNEXPECTED, and returned may be null.
HRESULT GetPinCategory(const GUID &category, REFGUID set, DWORD id, LPVOID data, DWORD length,
                       DWORD *returned) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data) return E_POINTER;
    if (length < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(data, &category, sizeof(GUID));
    if (returned) *returned = sizeof(GUID);
    return S_OK;
}

namespace {
// A 128-bit product keeps index * units from overflowing: any index past about 922 billion,
// multiplied by 10 000 000, exceeds the 64-bit range.
__extension__ using Int128 = __int128;
}  // namespace

// Returns the truncated time of item index at count items per units. For example, index 480, units
// 10 000 000 and count 48000 give 100000; at +100 ppm this becomes 100000 * 1 000 000 / 1 000 100
// = 99990, and at -100 ppm it becomes 100010.
REFERENCE_TIME DriftedTime(LONGLONG index, LONGLONG units, LONGLONG count, int ppm) {
    const Int128 nominal = static_cast<Int128>(index) * units / count;
    if (ppm == 0) return static_cast<REFERENCE_TIME>(nominal);
    // A clock running fast reaches the sample's nominal time early.
    return static_cast<REFERENCE_TIME>(nominal * 1'000'000 / (1'000'000 + ppm));
}

void WaitIdle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// due and now are in 100-ns units, divided by 10 to get microseconds. The wait is capped at limit
// and never falls under 200 µs, even when due has passed: a due time 5 ms ahead with a 2 ms limit
// sleeps 2 ms.
void WaitShortly(REFERENCE_TIME now, REFERENCE_TIME due, std::chrono::milliseconds limit) {
    auto wait = std::chrono::microseconds((due - now) / 10);
    if (wait > limit) wait = limit;
    if (wait < std::chrono::microseconds(200)) wait = std::chrono::microseconds(200);
    std::this_thread::sleep_for(wait);
}

CaptureFilter::CaptureFilter(int card)
    : CSource("Vexmora Capture", nullptr, CLSID_VexmoraCapture), card_(card) {
    videoIn_ = new AnalogInputPin(this, u"Analog Video In", MEDIATYPE_AnalogVideo,
                                  &PIN_CATEGORY_ANALOGVIDEOIN);
    audioIn_ = new AnalogInputPin(this, u"Analog Audio In", MEDIATYPE_AnalogAudio, nullptr);
    video_ = new VideoCapturePin(this);
    audio_ = new AudioCapturePin(this);
}

CaptureFilter::~CaptureFilter() {
    delete videoIn_;
    delete audioIn_;
}

HRESULT CaptureFilter::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IKsPropertySet::iid)
        return GetInterface(static_cast<IKsPropertySet *>(this), object);
    if (riid == IAMVideoProcAmp::iid)
        return GetInterface(static_cast<IAMVideoProcAmp *>(this), object);
    if (riid == IAMAnalogVideoDecoder::iid)
        return GetInterface(static_cast<IAMAnalogVideoDecoder *>(this), object);
    return CSource::NonDelegatingQueryInterface(riid, object);
}

// The count must match GetPin: indexes 0-1 are the inputs and 2-3 the outputs.
int CaptureFilter::GetPinCount() {
    return 4;
}

CBasePin *CaptureFilter::GetPin(int n) {
    switch (n) {
        case 0:
            return videoIn_;
        case 1:
            return audioIn_;
        case 2:
            return video_;
        case 3:
            return audio_;
        default:
            return nullptr;
    }
}

// A running stream's time is kept first, so the running-time property still reads where the stream
// stopped. The counters are then written at once, and the lost-device report is rearmed for the
// next run.
HRESULT CaptureFilter::Stop() {
    {
        std::lock_guard lock(timeMutex_);
        if (Running()) pausedAt_ = StreamNowLocked();
    }
    const HRESULT hr = CSource::Stop();
    FlushCounters(true);
    kCardTrace.Call(hr, "Vexmora Capture::Stop", card_);
    lostReported_ = false;
    return hr;
}

HRESULT CaptureFilter::Pause() {
    {
        std::lock_guard lock(timeMutex_);
        if (Running()) pausedAt_ = StreamNowLocked();
        // Leaving Stop starts a new run. Running time starts from 0, and frames are counted from
        // the video pin's current total, so DeliveredFrames and the dropped count start at zero;
        // the flushed totals reset with them. flushMutex_ is taken inside timeMutex_.
        if (IsStopped()) {
            pausedAt_ = 0;
            LONGLONG passed = 0, dropped = 0;
            video_->GetCounters(&passed, &dropped);
            deliveredBase_ = passed;
            dropped_ = 0;
            std::lock_guard flush(flushMutex_);
            flushedDelivered_ = flushedDropped_ = 0;
        }
    }
    return CSource::Pause();
}

HRESULT CaptureFilter::Run(REFERENCE_TIME start) {
    {
        std::lock_guard lock(timeMutex_);
        const vex::ComPtr<IReferenceClock> clock = Clock();
        haveClock_ = clock.Get() != nullptr;
        // Without a clock stream time starts at 0, or goes on from where a pause left it.
        const REFERENCE_TIME resumeAt = IsStopped() ? 0 : pausedAt_;
        // With a clock, stream time is the clock minus start. Without one, base_ makes
        // StreamNowLocked return resumeAt at this moment: if the filter was paused at 50 000 000
        // (5 s), the time runs on from 5 s.
        base_ = haveClock_ ? start : vex::media::SystemClock::Now() - resumeAt;
    }
    const HRESULT hr = CSource::Run(start);
    kCardTrace.Call(hr, "Vexmora Capture::Run", card_, start);
    return hr;
}

HRESULT CaptureFilter::GetState(DWORD milliseconds, FILTER_STATE *state) {
    const HRESULT hr = CSource::GetState(milliseconds, state);
    // Paused reports VFW_S_CANT_CUE, the answer of a live source, so the graph does not wait for
    // samples before running.
    if (SUCCEEDED(hr) && *state == State_Paused) return VFW_S_CANT_CUE;
    return hr;
}

REFERENCE_TIME CaptureFilter::StreamNow() {
    std::lock_guard lock(timeMutex_);
    return StreamNowLocked();
}

// The caller must hold timeMutex_. The system clock stands in when there was no clock at Run, or
// when the graph no longer has one.
REFERENCE_TIME CaptureFilter::StreamNowLocked() {
    REFERENCE_TIME now = vex::media::SystemClock::Now();
    if (haveClock_) {
        const vex::ComPtr<IReferenceClock> clock = Clock();
        if (clock) clock->GetTime(&now);
    }
    return now - base_;
}

bool CaptureFilter::CardRecord(CardState &state) {
    const CardTable table = StateStore::Shared().Load();
    const CardState *c = table.Find(card_);
    // Loads the whole table on every call; when the answer is false, state is left untouched.
    if (!c || !c->plugged) return false;
    state = *c;
    return true;
}

void CaptureFilter::ReportDeviceLost() {
    // exchange lets only the first caller in a run report the loss, whichever pin sees it first;
    // Stop clears the flag.
    if (lostReported_.exchange(true)) return;
    kCardTrace.Write("card ", card_, " unplugged while streaming: EC_DEVICE_LOST, EC_ERRORABORT");
    // EC_DEVICE_LOST carries the filter and 0, the value that means the device was removed.
    NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this)), 0);
    NotifyEvent(EC_ERRORABORT, DeviceNotConnected(), 0);
}

LONGLONG CaptureFilter::DeliveredFrames() {
    LONGLONG passed = 0, dropped = 0;
    video_->GetCounters(&passed, &dropped);
    // Frames passed by the video pin since the last Pause out of Stop.
    return passed - deliveredBase_.load();
}

void CaptureFilter::FlushCounters(bool now) {
    std::lock_guard lock(flushMutex_);
    const auto t = std::chrono::steady_clock::now();
    // Unless forced, there is at most one write a second; the time is recorded even when the write
    // then fails.
    if (!now && t - lastFlush_ < std::chrono::seconds(1)) return;
    lastFlush_ = t;
    // Only the increase since the last flush is added, and the flushed totals advance only after
    // Update returns, so the shared counters never receive the same frames twice.
    const LONGLONG d = DeliveredFrames() - flushedDelivered_;
    const LONGLONG x = dropped_.load() - flushedDropped_;
    if (d == 0 && x == 0) return;
    try {
        StateStore::Shared().Update([&](CardTable &table) {
            CardState *c = table.Find(card_);
            if (!c) return false;
            // The shared counters are 32-bit and wrap around.
            c->framesDelivered += static_cast<uint32_t>(d);
            c->framesDropped += static_cast<uint32_t>(x);
            return true;
        });
        flushedDelivered_ += d;
        flushedDropped_ += x;
    } catch (const std::exception &) {
        // The counters are diagnostics: a state folder that cannot be written loses them.
    }
}

// The device property set. Every access passes one buffer as instance and property data.
HRESULT CaptureFilter::Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD length) {
    const HRESULT hr = SetDeviceProperty(set, id, data, length);
    if (kCardTrace.Enabled()) {
        DWORD value = 0;
        // The trace shows the first four bytes of the data as the value.
        if (data && length >= 4) std::memcpy(&value, data, 4);
        kCardTrace.Call(hr, "IKsPropertySet::Set", card_, id, value);
    }
    return hr;
}

HRESULT CaptureFilter::SetDeviceProperty(REFGUID set, DWORD id, LPVOID data, DWORD length) {
    return vex::ExceptionBarrier([&]() -> HRESULT {
        if (set != kDevicePropertySet) return E_PROP_SET_UNSUPPORTED;
        if (id != kPropOpenWord && id != kPropAudioWidth) return E_PROP_ID_UNSUPPORTED;
        if (!data) return E_POINTER;
        if (length < sizeof(DWORD)) return E_INVALIDARG;
        DWORD value;
        std::memcpy(&value, data, sizeof value);
        bool present = false;
        // The update answers false, leaving the table as it was, for an absent or unplugged card
        // and for a value equal to the stored one; the second case still returns S_OK.
        StateStore::Shared().Update([&](CardTable &table) {
            CardState *c = table.Find(card_);
            present = c && c->plugged;
            if (!present) return false;
            if (id == kPropOpenWord) {
                if (c->openWord == value) return false;
                c->openWord = value;
            } else {
                if (c->widthWord == value) return false;
                c->widthWord = value;
            }
            return true;
        });
        return present ? S_OK : DeviceNotConnected();
    });
}

HRESULT CaptureFilter::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD length,
                           DWORD *returned) {
    const HRESULT hr = vex::ExceptionBarrier([&]() -> HRESULT {
        if (set != kDevicePropertySet) return E_PROP_SET_UNSUPPORTED;
        return GetDeviceProperty(id, data, length, returned);
    });
    kCardTrace.Call(hr, "IKsPropertySet::Get", card_, id);
    return hr;
}

HRESULT CaptureFilter::GetDeviceProperty(DWORD id, LPVOID data, DWORD length, DWORD *returned) {
    // Running time is 8 bytes and the others are 4. The id is checked before the buffer, and the
    // buffer before the card.
    const DWORD size = id == kPropRunningTime ? 8 : 4;
    switch (id) {
        case kPropDriverVersion:
        case kPropRunningTime:
        case kPropFramesDelivered:
        case kPropFramesDropped:
        case kPropAudioRateCode:
        case kPropAudioWidth:
            break;
        default:
            return E_PROP_ID_UNSUPPORTED;
    }
    if (!data) return E_POINTER;
    if (length < size) return E_INVALIDARG;
    CardState c;
    if (!CardRecord(c)) return DeviceNotConnected();
    ULONGLONG value = 0;
    switch (id) {
        case kPropDriverVersion:
            value = c.driverVersion;
            break;
        case kPropRunningTime: {
            std::lock_guard lock(timeMutex_);
            // Gives the live stream time while running and the frozen pausedAt_ otherwise, never
            // below 0: with a clock, the time before the start given to Run is negative.
            value = static_cast<ULONGLONG>(
                std::max<REFERENCE_TIME>(0, Running() ? StreamNowLocked() : pausedAt_));
            break;
        }
        case kPropFramesDelivered:
            // Reported modulo 2^32, like the shared counters.
            value = static_cast<ULONGLONG>(DeliveredFrames()) & 0xFFFFFFFF;
            break;
        case kPropFramesDropped:
            value = static_cast<ULONGLONG>(dropped_.load()) & 0xFFFFFFFF;
            break;
        case kPropAudioRateCode:
            // Without a locked signal the rate code reads 0, whatever the card holds.
            value = c.signal == kNoSignal ? 0 : static_cast<ULONGLONG>(c.audioRateCode);
            break;
        case kPropAudioWidth:
            value = c.widthWord;
            break;
    }
    if (size == 8) {
        std::memcpy(data, &value, 8);
    } else {
        const DWORD v32 = static_cast<DWORD>(value);
        std::memcpy(data, &v32, 4);
    }
    if (returned) *returned = size;
    return S_OK;
}

// The open word is write-only, the audio width is read-write, and the rest are read-only.
HRESULT CaptureFilter::QuerySupported(REFGUID set, DWORD id, DWORD *support) {
    if (!support) return E_POINTER;
    if (set != kDevicePropertySet) return E_PROP_SET_UNSUPPORTED;
    switch (id) {
        case kPropDriverVersion:
        case kPropRunningTime:
        case kPropFramesDelivered:
        case kPropFramesDropped:
        case kPropAudioRateCode:
            *support = KSPROPERTY_SUPPORT_GET;
            return S_OK;
        case kPropOpenWord:
            *support = KSPROPERTY_SUPPORT_SET;
            return S_OK;
        case kPropAudioWidth:
            *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
            return S_OK;
        default:
            return E_PROP_ID_UNSUPPORTED;
    }
}

namespace {
struct AmpRange {
    LONG min, max, def;
};
// Minimum, maximum and default for VideoProcAmp_Brightness, Contrast, Hue, Saturation and
// Sharpness, which are properties 0-4.
constexpr AmpRange kAmpRanges[5] = {
    {-100, 100, 0}, {0, 200, 100}, {-180, 180, 0}, {0, 200, 100}, {0, 100, 50}};
}  // namespace

HRESULT CaptureFilter::GetRange(LONG property, LONG *min, LONG *max, LONG *step, LONG *defaultValue,
                                LONG *flags) {
    if (!min || !max || !step || !defaultValue || !flags) return E_POINTER;
    if (property < 0 || property > 4) return E_PROP_ID_UNSUPPORTED;
    const AmpRange &r = kAmpRanges[property];
    *min = r.min;
    *max = r.max;
    *step = 1;
    *defaultValue = r.def;
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
}

HRESULT CaptureFilter::Set(LONG property, LONG value, LONG flags) {
    if (property < 0 || property > 4) return E_PROP_ID_UNSUPPORTED;
    // Only manual control within the property's range is accepted; amp_ is shared with Get under
    // ampMutex_.
    if (flags != VideoProcAmp_Flags_Manual) return E_INVALIDARG;
    const AmpRange &r = kAmpRanges[property];
    if (value < r.min || value > r.max) return E_INVALIDARG;
    std::lock_guard lock(ampMutex_);
    amp_[property] = value;
    return S_OK;
}

HRESULT CaptureFilter::Get(LONG property, LONG *value, LONG *flags) {
    if (!value || !flags) return E_POINTER;
    if (property < 0 || property > 4) return E_PROP_ID_UNSUPPORTED;
    std::lock_guard lock(ampMutex_);
    *value = amp_[property];
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
}

// The decoder: digital formats only, so no analog TV standard is offered.
HRESULT CaptureFilter::get_AvailableTVFormats(LONG *formats) {
    if (!formats) return E_POINTER;
    *formats = 0;
    return S_OK;
}
HRESULT CaptureFilter::put_TVFormat(LONG format) {
    // Only 0, meaning no analog standard, is accepted.
    return format == 0 ? S_OK : E_INVALIDARG;
}
HRESULT CaptureFilter::get_TVFormat(LONG *format) {
    if (!format) return E_POINTER;
    *format = 0;
    return S_OK;
}

HRESULT CaptureFilter::get_HorizontalLocked(LONG *locked) {
    return vex::ExceptionBarrier([&]() -> HRESULT {
        if (!locked) return E_POINTER;
        *locked = 0;
        // *locked is already 0 before the card is read, so an unplugged card still leaves a
        // defined value.
        CardState c;
        if (!CardRecord(c)) return DeviceNotConnected();
        *locked = c.signal != kNoSignal ? 1 : 0;
        return S_OK;
    });
}

HRESULT CaptureFilter::put_VCRHorizontalLocking(LONG locking) {
    vcrLocking_ = locking;
    return S_OK;
}
HRESULT CaptureFilter::get_VCRHorizontalLocking(LONG *locking) {
    if (!locking) return E_POINTER;
    *locking = vcrLocking_;
    return S_OK;
}

HRESULT CaptureFilter::get_NumberOfLines(LONG *lines) {
    return vex::ExceptionBarrier([&]() -> HRESULT {
        if (!lines) return E_POINTER;
        *lines = 0;
        CardState c;
        if (!CardRecord(c)) return DeviceNotConnected();
        // No signal gives VFW_E_NO_CAPTURE_HARDWARE. A locked unknown format reports the line
        // count held in the card state, a listed format reports its line code, and any other id
        // gives E_FAIL.
        if (c.signal == kNoSignal) return VFW_E_NO_CAPTURE_HARDWARE;
        if (c.signal == kUnknownFormat) {
            *lines = c.unknownLines;
            return S_OK;
        }
        const VideoFormat *f = FindVideoFormat(c.signal);
        *lines = f ? f->lineCode : 0;
        return f ? S_OK : E_FAIL;
    });
}

HRESULT CaptureFilter::put_OutputEnable(LONG enable) {
    outputEnable_ = enable;
    return S_OK;
}
HRESULT CaptureFilter::get_OutputEnable(LONG *enable) {
    if (!enable) return E_POINTER;
    *enable = outputEnable_;
    return S_OK;
}

}  // namespace vex::card
