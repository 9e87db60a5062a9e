/*
 * Two IMediaSeeking implementations. CPosPassThru answers every call by finding the pin connected
 * to its input and forwarding to that pin's IMediaSeeking, looking it up afresh each time.
 * CSourceSeeking keeps start, stop, duration, rate, capabilities and time format under seekLock_,
 * all in reference time; positions pass through ToMediaTime and FromMediaTime, which accept media
 * time, and frames when FrameTime is positive. After a change it calls ChangeStart, ChangeStop or
 * ChangeRate outside the lock, and SetDuration is how the owner reports length and capabilities.
 */
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/seeking.h>

#include <algorithm>
#include <limits>

using vex::ComPtr;

// --- CPosPassThru -----------------------------------------------------------------------------

CPosPassThru::CPosPassThru(const char *name, IUnknown *outer, IPin *input)
    : CUnknown(name, outer), input_(input) {}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IMediaSeeking::iid) return GetInterface(static_cast<IMediaSeeking *>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// An unconnected pin gives VFW_E_NOT_CONNECTED, a peer without IMediaSeeking gives E_NOTIMPL.
HRESULT CPosPassThru::Upstream(ComPtr<IMediaSeeking> &seeking) {
    ComPtr<IPin> peer;
    if (!input_ || FAILED(input_->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer)
        return VFW_E_NOT_CONNECTED;
    if (FAILED(peer->QueryInterface(IMediaSeeking::iid, seeking.ReleaseAndGetVoidAddress())))
        return E_NOTIMPL;
    return S_OK;
}

// Expands to the lookup plus a forwarded call whose result is returned unchanged.
#define VEX_PASS_THROUGH(call)                                  \
    ComPtr<IMediaSeeking> upstream;                             \
    if (HRESULT hr = Upstream(upstream); FAILED(hr)) return hr; \
    return upstream->call

// Arguments are passed through untouched, so pointer checks are left to the upstream object.
HRESULT CPosPassThru::GetCapabilities(DWORD *capabilities) {
    VEX_PASS_THROUGH(GetCapabilities(capabilities));
}
HRESULT CPosPassThru::CheckCapabilities(DWORD *capabilities) {
    VEX_PASS_THROUGH(CheckCapabilities(capabilities));
}
HRESULT CPosPassThru::IsFormatSupported(const GUID *format) {
    VEX_PASS_THROUGH(IsFormatSupported(format));
}
HRESULT CPosPassThru::QueryPreferredFormat(GUID *format) {
    VEX_PASS_THROUGH(QueryPreferredFormat(format));
}
HRESULT CPosPassThru::GetTimeFormat(GUID *format) {
    VEX_PASS_THROUGH(GetTimeFormat(format));
}
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID *format) {
    VEX_PASS_THROUGH(IsUsingTimeFormat(format));
}
HRESULT CPosPassThru::SetTimeFormat(const GUID *format) {
    VEX_PASS_THROUGH(SetTimeFormat(format));
}
HRESULT CPosPassThru::GetDuration(LONGLONG *duration) {
    VEX_PASS_THROUGH(GetDuration(duration));
}
HRESULT CPosPassThru::GetStopPosition(LONGLONG *stop) {
    VEX_PASS_THROUGH(GetStopPosition(stop));
}
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG *current) {
    VEX_PASS_THROUGH(GetCurrentPosition(current));
}
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                        const GUID *sourceFormat) {
    VEX_PASS_THROUGH(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
HRESULT CPosPassThru::SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                                   DWORD stopFlags) {
    VEX_PASS_THROUGH(SetPositions(current, currentFlags, stop, stopFlags));
}
HRESULT CPosPassThru::GetPositions(LONGLONG *current, LONGLONG *stop) {
    VEX_PASS_THROUGH(GetPositions(current, stop));
}
HRESULT CPosPassThru::GetAvailable(LONGLONG *earliest, LONGLONG *latest) {
    VEX_PASS_THROUGH(GetAvailable(earliest, latest));
}
HRESULT CPosPassThru::SetRate(double rate) {
    VEX_PASS_THROUGH(SetRate(rate));
}
HRESULT CPosPassThru::GetRate(double *rate) {
    VEX_PASS_THROUGH(GetRate(rate));
}
HRESULT CPosPassThru::GetPreroll(LONGLONG *preroll) {
    VEX_PASS_THROUGH(GetPreroll(preroll));
}

#undef VEX_PASS_THROUGH

// --- CSourceSeeking ---------------------------------------------------------------------------

HRESULT CSourceSeeking::ChangeStop() {
    return S_OK;
}
HRESULT CSourceSeeking::ChangeRate() {
    return S_OK;
}
// Zero means no frame length, which turns TIME_FORMAT_FRAME off everywhere below.
REFERENCE_TIME CSourceSeeking::FrameTime() const {
    return 0;
}

// A stop at the old duration follows the new one: duration 100 and stop 100 becoming duration 200
// gives stop 200, while stop 50 stays 50. Start and stop are then clamped to the new duration.
void CSourceSeeking::SetDuration(REFERENCE_TIME duration, DWORD capabilities) {
    std::lock_guard lock(seekLock_);
    if (stop_ == duration_) stop_ = duration;
    duration_ = duration;
    stop_ = std::min(stop_, duration_);
    start_ = std::min(start_, duration_);
    capabilities_ = capabilities;
}

REFERENCE_TIME CSourceSeeking::StartTime() const {
    std::lock_guard lock(seekLock_);
    return start_;
}
REFERENCE_TIME CSourceSeeking::StopTime() const {
    std::lock_guard lock(seekLock_);
    return stop_;
}
double CSourceSeeking::Rate() const {
    std::lock_guard lock(seekLock_);
    return rate_;
}

// Frames convert by multiplying by FrameTime: with 400000 units per frame, 25 frames become
// 10000000. Products that would overflow LONGLONG are E_INVALIDARG, as is any other format.
HRESULT CSourceSeeking::ToMediaTime(LONGLONG value, const GUID &format,
                                    REFERENCE_TIME &time) const {
    if (format == TIME_FORMAT_MEDIA_TIME) {
        time = value;
        return S_OK;
    }
    const REFERENCE_TIME frame = FrameTime();
    if (format == TIME_FORMAT_FRAME && frame > 0) {
        if (value > std::numeric_limits<LONGLONG>::max() / frame ||
            value < std::numeric_limits<LONGLONG>::min() / frame)
            return E_INVALIDARG;
        time = value * frame;
        return S_OK;
    }
    return E_INVALIDARG;
}

// Division truncates toward zero: 1000000 units at 400000 per frame is frame 2.
HRESULT CSourceSeeking::FromMediaTime(REFERENCE_TIME time, const GUID &format,
                                      LONGLONG &value) const {
    if (format == TIME_FORMAT_MEDIA_TIME) {
        value = time;
        return S_OK;
    }
    const REFERENCE_TIME frame = FrameTime();
    if (format == TIME_FORMAT_FRAME && frame > 0) {
        value = time / frame;
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT CSourceSeeking::GetCapabilities(DWORD *capabilities) {
    if (!capabilities) return E_POINTER;
    std::lock_guard lock(seekLock_);
    *capabilities = capabilities_;
    return S_OK;
}

// Keeps only the supported bits: asking for three where two are supported leaves those two and
// returns S_FALSE; none supported is E_FAIL; all, or asking for none, is S_OK.
HRESULT CSourceSeeking::CheckCapabilities(DWORD *capabilities) {
    if (!capabilities) return E_POINTER;
    std::lock_guard lock(seekLock_);
    const DWORD asked = *capabilities;
    *capabilities &= capabilities_;
    if (*capabilities == asked) return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT CSourceSeeking::IsFormatSupported(const GUID *format) {
    if (!format) return E_POINTER;
    if (*format == TIME_FORMAT_MEDIA_TIME) return S_OK;
    // Frames are supported only when FrameTime reports a positive length.
    return *format == TIME_FORMAT_FRAME && FrameTime() > 0 ? S_OK : S_FALSE;
}

HRESULT CSourceSeeking::QueryPreferredFormat(GUID *format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CSourceSeeking::GetTimeFormat(GUID *format) {
    if (!format) return E_POINTER;
    std::lock_guard lock(seekLock_);
    *format = timeFormat_;
    return S_OK;
}

HRESULT CSourceSeeking::IsUsingTimeFormat(const GUID *format) {
    if (!format) return E_POINTER;
    std::lock_guard lock(seekLock_);
    return *format == timeFormat_ ? S_OK : S_FALSE;
}

// Only a format IsFormatSupported accepts with S_OK is stored; S_FALSE becomes E_INVALIDARG.
HRESULT CSourceSeeking::SetTimeFormat(const GUID *format) {
    if (!format) return E_POINTER;
    if (IsFormatSupported(format) != S_OK) return E_INVALIDARG;
    std::lock_guard lock(seekLock_);
    timeFormat_ = *format;
    return S_OK;
}

// Reported in the current time format, and only when the capabilities include
// AM_SEEKING_CanGetDuration.
HRESULT CSourceSeeking::GetDuration(LONGLONG *duration) {
    if (!duration) return E_POINTER;
    std::lock_guard lock(seekLock_);
    if (!(capabilities_ & AM_SEEKING_CanGetDuration)) return E_NOTIMPL;
    return FromMediaTime(duration_, timeFormat_, *duration);
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG *stop) {
    if (!stop) return E_POINTER;
    std::lock_guard lock(seekLock_);
    if (!(capabilities_ & AM_SEEKING_CanGetStopPos)) return E_NOTIMPL;
    return FromMediaTime(stop_, timeFormat_, *stop);
}

HRESULT CSourceSeeking::GetCurrentPosition(LONGLONG *current) {
    // The renderer knows what has been presented; the source knows only where it started.
    if (current) *current = 0;
    return E_NOTIMPL;
}

// Null format pointers mean the current time format; conversion always goes through media time.
HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat,
                                          LONGLONG source, const GUID *sourceFormat) {
    if (!target) return E_POINTER;
    GUID from, to;
    {
        std::lock_guard lock(seekLock_);
        from = sourceFormat ? *sourceFormat : timeFormat_;
        to = targetFormat ? *targetFormat : timeFormat_;
    }
    REFERENCE_TIME time = 0;
    if (HRESULT hr = ToMediaTime(source, from, time); FAILED(hr)) return hr;
    return FromMediaTime(time, to, *target);
}

// Flags outside AM_SEEKING_PositioningBitsMask do not count as positioning, and any positioning
// needs AM_SEEKING_CanSeekAbsolute. Incremental start is rejected; an incremental stop is measured
// from the new start, a relative one from the old stop: current absolute 10 and stop incremental 5
// give start 10, stop 15.
HRESULT CSourceSeeking::SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                                     DWORD stopFlags) {
    const DWORD currentPositioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopPositioning = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentPositioning && !current) || (stopPositioning && !stop)) return E_POINTER;
    if (currentPositioning == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
    bool startChanged = false, stopChanged = false;
    {
        std::lock_guard lock(seekLock_);
        if ((currentPositioning || stopPositioning) &&
            !(capabilities_ & AM_SEEKING_CanSeekAbsolute))
            return E_NOTIMPL;
        // Works on copies so a failure leaves the stored range unchanged.
        REFERENCE_TIME start = start_, end = stop_;
        if (currentPositioning) {
            REFERENCE_TIME t = 0;
            if (HRESULT hr = ToMediaTime(*current, timeFormat_, t); FAILED(hr)) return hr;
            start = currentPositioning == AM_SEEKING_AbsolutePositioning ? t : start_ + t;
        }
        if (stopPositioning) {
            REFERENCE_TIME t = 0;
            if (HRESULT hr = ToMediaTime(*stop, timeFormat_, t); FAILED(hr)) return hr;
            end = stopPositioning == AM_SEEKING_AbsolutePositioning   ? t
                  : stopPositioning == AM_SEEKING_RelativePositioning ? stop_ + t
                                                                      : start + t;
        }
        // Negatives are rejected, both ends are clamped to the duration, and an inverted range is
        // rejected, all before anything is stored.
        if (start < 0 || end < 0) return E_INVALIDARG;
        end = std::min(end, duration_);
        start = std::min(start, duration_);
        if (start > end) return E_INVALIDARG;
        // Any start positioning counts as a change even to the same time; stop counts only when
        // its value moves.
        startChanged = currentPositioning != 0;
        stopChanged = end != stop_;
        start_ = start;
        stop_ = end;
        // With AM_SEEKING_ReturnTime the stored, clamped values are written back in the current
        // format.
        if (current && (currentFlags & AM_SEEKING_ReturnTime))
            FromMediaTime(start_, timeFormat_, *current);
        if (stop && (stopFlags & AM_SEEKING_ReturnTime)) FromMediaTime(stop_, timeFormat_, *stop);
    }
    // Hooks run after seekLock_ is released; a start change calls ChangeStart and not ChangeStop.
    if (startChanged) return ChangeStart();
    if (stopChanged) return ChangeStop();
    return S_OK;
}

// Start and stop in the current format; null pointers are skipped.
HRESULT CSourceSeeking::GetPositions(LONGLONG *current, LONGLONG *stop) {
    std::lock_guard lock(seekLock_);
    if (current) FromMediaTime(start_, timeFormat_, *current);
    if (stop) FromMediaTime(stop_, timeFormat_, *stop);
    return S_OK;
}

// The whole length counts as available: earliest 0, latest the duration.
HRESULT CSourceSeeking::GetAvailable(LONGLONG *earliest, LONGLONG *latest) {
    std::lock_guard lock(seekLock_);
    if (earliest) *earliest = 0;
    if (latest) FromMediaTime(duration_, timeFormat_, *latest);
    return S_OK;
}

// !(rate > 0) also rejects NaN. Any nonzero capability set allows a rate change, which ChangeRate
// then acts on after the lock is released.
HRESULT CSourceSeeking::SetRate(double rate) {
    if (!(rate > 0)) return E_INVALIDARG;
    {
        std::lock_guard lock(seekLock_);
        if (!capabilities_) return E_NOTIMPL;
        rate_ = rate;
    }
    return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double *rate) {
    if (!rate) return E_POINTER;
    std::lock_guard lock(seekLock_);
    *rate = rate_;
    return S_OK;
}

HRESULT CSourceSeeking::GetPreroll(LONGLONG *preroll) {
    if (!preroll) return E_POINTER;
    *preroll = 0;
    return S_OK;
}
