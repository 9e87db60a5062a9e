/*
 * Answers seeking requests for a splitter. Position, seek and rate requests are passed on to
 * file_, while format questions are answered here. Only media time is supported, so time
 * conversion just copies the value, and the capabilities offered depend on Positionable().
 */
#include <platform/base/exception_barrier.h>
#include <platform/media/splitter_seeking.h>

namespace {

// The whole set is reported when the file is positionable; nothing at all otherwise.
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

}  // namespace

HRESULT CSplitterSeeking::GetCapabilities(DWORD *capabilities) {
    if (!capabilities) return E_POINTER;
    *capabilities = Positionable() ? kCapabilities : 0;
    return S_OK;
}

HRESULT CSplitterSeeking::CheckCapabilities(DWORD *capabilities) {
    if (!capabilities) return E_POINTER;
    DWORD mine = 0;
    GetCapabilities(&mine);
    const DWORD asked = *capabilities;
    *capabilities &= mine;
    if (*capabilities == asked) return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT CSplitterSeeking::IsFormatSupported(const GUID *format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSplitterSeeking::QueryPreferredFormat(GUID *format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CSplitterSeeking::GetTimeFormat(GUID *format) {
    return QueryPreferredFormat(format);
}

HRESULT CSplitterSeeking::IsUsingTimeFormat(const GUID *format) {
    return IsFormatSupported(format);
}

HRESULT CSplitterSeeking::SetTimeFormat(const GUID *format) {
    if (!format) return E_POINTER;
    // TIME_FORMAT_NONE is accepted as well, since media time is the only format in use.
    return *format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_NONE ? S_OK : E_INVALIDARG;
}

HRESULT CSplitterSeeking::GetDuration(LONGLONG *duration) {
    if (!duration) return E_POINTER;
    *duration = file_->Duration();
    // The duration is written either way; the return value alone says whether the file is
    // positionable.
    return Positionable() ? S_OK : E_NOTIMPL;
}

HRESULT CSplitterSeeking::GetStopPosition(LONGLONG *stop) {
    if (!stop) return E_POINTER;
    file_->Positions(nullptr, stop);
    return S_OK;
}

HRESULT CSplitterSeeking::GetCurrentPosition(LONGLONG *current) {
    if (!current) return E_POINTER;
    file_->Positions(current, nullptr);
    return S_OK;
}

HRESULT CSplitterSeeking::ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat,
                                            LONGLONG source, const GUID *sourceFormat) {
    if (!target) return E_POINTER;
    // A null format counts as media time; any other format is E_INVALIDARG, since no conversion
    // exists.
    if ((targetFormat && *targetFormat != TIME_FORMAT_MEDIA_TIME) ||
        (sourceFormat && *sourceFormat != TIME_FORMAT_MEDIA_TIME))
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT CSplitterSeeking::SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                                       DWORD stopFlags) {
    return vex::ExceptionBarrier(
        [&] { return file_->Seek(current, currentFlags, stop, stopFlags); });
}

HRESULT CSplitterSeeking::GetPositions(LONGLONG *current, LONGLONG *stop) {
    // Either pointer may be null, as GetStopPosition and GetCurrentPosition also pass one as null;
    // only both being null is an error.
    if (!current && !stop) return E_POINTER;
    file_->Positions(current, stop);
    return S_OK;
}

HRESULT CSplitterSeeking::GetAvailable(LONGLONG *earliest, LONGLONG *latest) {
    // Reports the whole file, from 0 to the duration, as available.
    if (earliest) *earliest = 0;
    if (latest) *latest = file_->Duration();
    return S_OK;
}

HRESULT CSplitterSeeking::SetRate(double rate) {
    return file_->SetRate(rate);
}

HRESULT CSplitterSeeking::GetRate(double *rate) {
    if (!rate) return E_POINTER;
    *rate = file_->Rate();
    return S_OK;
}

HRESULT CSplitterSeeking::GetPreroll(LONGLONG *preroll) {
    if (!preroll) return E_POINTER;
    *preroll = 0;
    return S_OK;
}
