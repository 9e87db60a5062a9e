// IMediaSeeking and IMediaPosition of the graph manager, over the renderers that seek.
//
// The seekers are the renderers (a connected input, no connected output) that answer
// IMediaSeeking and report capabilities; transforms pass the calls upstream (CPosPassThru) to
// the source. The graph's capabilities are those every seeker has, plus the current position,
// which the graph keeps itself: the media time of stream time 0 (where the last seek put the
// stream) plus the stream time reached, times the rate, up to the stop position. Positions are
// handed to the seekers in media time; the graph converts its own time format (media time, or
// frames where every seeker supports them) with the first seeker. A seek of a running graph
// pauses it, seeks and runs it again; a stopped graph keeps the position it reached, so that
// Run carries on from there.
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/graph_walk.h>
#include <platform/media/trace.h>

#include <algorithm>
#include <cmath>

#include "filter_graph.h"

namespace vex::media {
namespace {

// The starting value for ANDing the seekers' capability masks: with every bit set, the first AND
// yields exactly the first seeker's bits.
constexpr DWORD kAllCapabilities = 0xFFFFFFFF;

}  // namespace

// The caller must hold graphLock_. Seekers come in filters_ order, so front() is always the first
// seeking renderer, which is used for stop positions and format conversion. A renderer counts only
// if both the QueryInterface and GetCapabilities succeed; the capability value itself is
// discarded.
std::vector<ComPtr<IMediaSeeking>> FilterGraph::SeekersLocked() const {
    std::vector<ComPtr<IMediaSeeking>> seekers;
    for (const Entry &e : filters_) {
        if (!IsRendererFilter(e.filter.Get())) continue;
        ComPtr<IMediaSeeking> seeking;
        DWORD capabilities = 0;
        if (SUCCEEDED(
                e.filter->QueryInterface(IMediaSeeking::iid, seeking.ReleaseAndGetVoidAddress())) &&
            SUCCEEDED(seeking->GetCapabilities(&capabilities)))
            seekers.push_back(seeking);
    }
    return seekers;
}

// When paused, this is the frozen pausedStreamTime_. When stopped, or with no clock, it is 0. When
// running, it is the clock minus startTime_, clamped at 0 so that a start time still in the future
// reads as 0.
REFERENCE_TIME FilterGraph::StreamTimeLocked() const {
    if (state_ == State_Paused) return pausedStreamTime_;
    if (state_ != State_Running || !clock_) return 0;
    REFERENCE_TIME now = 0;
    clock_->GetTime(&now);
    return std::max<REFERENCE_TIME>(0, now - startTime_);
}

// Example: segmentStart_ at 10 s, 4 s of stream time at rate 2 gives 10 + 8 = 18 s. If the first
// seeker's stop is 15 s, the result is 15 s. If GetStopPosition fails, there is no cap. Fractional
// units are truncated toward zero by the cast.
REFERENCE_TIME FilterGraph::CurrentMediaTimeLocked() {
    const double played = static_cast<double>(StreamTimeLocked()) * rate_;
    REFERENCE_TIME position = segmentStart_ + static_cast<REFERENCE_TIME>(played);
    const auto seekers = SeekersLocked();
    LONGLONG stop = 0;
    if (!seekers.empty() && SUCCEEDED(seekers.front()->GetStopPosition(&stop)))
        position = std::min(position, stop);
    return position;
}

// Converts a value in the graph's time format to media time. Media time passes straight through;
// any other format needs the first seeker, and with no seekers the result is VFW_E_NO_TIME_FORMAT.
HRESULT FilterGraph::ToMediaTimeLocked(LONGLONG value, REFERENCE_TIME &time) {
    if (timeFormat_ == TIME_FORMAT_MEDIA_TIME) {
        time = value;
        return S_OK;
    }
    const auto seekers = SeekersLocked();
    if (seekers.empty()) return VFW_E_NO_TIME_FORMAT;
    return seekers.front()->ConvertTimeFormat(&time, &TIME_FORMAT_MEDIA_TIME, value, &timeFormat_);
}

// The reverse of ToMediaTimeLocked, with the same pass-through and the same no-seeker failure.
HRESULT FilterGraph::FromMediaTimeLocked(REFERENCE_TIME time, LONGLONG &value) {
    if (timeFormat_ == TIME_FORMAT_MEDIA_TIME) {
        value = time;
        return S_OK;
    }
    const auto seekers = SeekersLocked();
    if (seekers.empty()) return VFW_E_NO_TIME_FORMAT;
    return seekers.front()->ConvertTimeFormat(&value, &timeFormat_, time, &TIME_FORMAT_MEDIA_TIME);
}

// Acts only if every seeker answers S_OK to absolute seeking; otherwise neither segmentStart_ nor
// any seeker changes. Each seeker then gets an absolute seek of its current position to reached,
// and their results are not checked.
void FilterGraph::KeepPositionLocked(REFERENCE_TIME reached) {
    const auto seekers = SeekersLocked();
    if (seekers.empty()) return;
    DWORD capabilities = AM_SEEKING_CanSeekAbsolute;
    for (const auto &s : seekers)
        if (s->CheckCapabilities(&capabilities) != S_OK) return;
    segmentStart_ = reached;
    for (const auto &s : seekers) {
        LONGLONG at = reached;
        s->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
}

// The result is the AND of every seeker's mask. A seeker whose GetCapabilities fails leaves its
// value at 0 and so clears every bit. CanGetCurrentPos is always added because the graph computes
// the current position itself. With no seekers the result is E_NOTIMPL and 0.
HRESULT FilterGraph::GetCapabilities(DWORD *capabilities) {
    if (!capabilities) return E_POINTER;
    *capabilities = 0;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        const auto seekers = SeekersLocked();
        if (seekers.empty()) return E_NOTIMPL;
        DWORD all = kAllCapabilities;
        for (const auto &s : seekers) {
            DWORD one = 0;
            s->GetCapabilities(&one);
            all &= one;
        }
        *capabilities = all | AM_SEEKING_CanGetCurrentPos;
        return S_OK;
    });
}

// Example: asking for CanSeekAbsolute|CanSeekForwards when only forwards is supported leaves just
// forwards and gives S_FALSE. With none supported the result is E_FAIL, and asking for 0 gives
// S_OK.
HRESULT FilterGraph::CheckCapabilities(DWORD *capabilities) {
    if (!capabilities) return E_POINTER;
    DWORD have = 0;
    const HRESULT hr = GetCapabilities(&have);
    if (FAILED(hr)) {
        *capabilities = 0;
        return hr;
    }
    const DWORD asked = *capabilities;
    *capabilities &= have;
    if (*capabilities == asked) return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

// Media time is always supported. Any other format needs S_OK from every seeker, and with no
// seekers it gives S_FALSE.
HRESULT FilterGraph::IsFormatSupported(const GUID *format) {
    if (!format) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        if (*format == TIME_FORMAT_MEDIA_TIME) return S_OK;
        const auto seekers = SeekersLocked();
        if (seekers.empty()) return S_FALSE;
        for (const auto &s : seekers)
            if (s->IsFormatSupported(format) != S_OK) return S_FALSE;
        return S_OK;
    });
}

// Always media time, whatever the seekers support.
HRESULT FilterGraph::QueryPreferredFormat(GUID *format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID *format) {
    if (!format) return E_POINTER;
    std::lock_guard lock(graphLock_);
    *format = timeFormat_;
    return S_OK;
}

HRESULT FilterGraph::IsUsingTimeFormat(const GUID *format) {
    if (!format) return E_POINTER;
    std::lock_guard lock(graphLock_);
    return *format == timeFormat_ ? S_OK : S_FALSE;
}

HRESULT FilterGraph::SetTimeFormat(const GUID *format) {
    if (!format) return E_POINTER;
    return ExceptionBarrier([&] {
        // An unsupported format gives E_INVALIDARG and keeps the current format. The check runs
        // before this method takes the lock.
        if (IsFormatSupported(format) != S_OK) return E_INVALIDARG;
        std::lock_guard lock(graphLock_);
        timeFormat_ = *format;
        return S_OK;
    });
}

// The first seeker that fails ends the call with its failure. Otherwise the longest duration is
// converted into the graph's time format.
HRESULT FilterGraph::GetDuration(LONGLONG *duration) {
    if (!duration) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        const auto seekers = SeekersLocked();
        if (seekers.empty()) return E_NOTIMPL;
        // The longest stream makes the duration.
        REFERENCE_TIME longest = 0;
        for (const auto &s : seekers) {
            LONGLONG one = 0;
            const HRESULT hr = s->GetDuration(&one);
            if (FAILED(hr)) return hr;
            longest = std::max(longest, one);
        }
        return FromMediaTimeLocked(longest, *duration);
    });
}

// Only the first seeker's stop position is reported.
HRESULT FilterGraph::GetStopPosition(LONGLONG *stop) {
    if (!stop) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        const auto seekers = SeekersLocked();
        if (seekers.empty()) return E_NOTIMPL;
        LONGLONG at = 0;
        const HRESULT hr = seekers.front()->GetStopPosition(&at);
        if (FAILED(hr)) return hr;
        return FromMediaTimeLocked(at, *stop);
    });
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG *current) {
    if (!current) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        // The graph's own computed position, not any seeker's, converted to the graph's format.
        return FromMediaTimeLocked(CurrentMediaTimeLocked(), *current);
    });
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                       const GUID *sourceFormat) {
    if (!target) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        // A null format stands for the graph's current format. When both sides are equal the value
        // is copied without needing any seeker.
        const GUID from = sourceFormat ? *sourceFormat : timeFormat_;
        const GUID to = targetFormat ? *targetFormat : timeFormat_;
        if (from == to) {
            *target = source;
            return S_OK;
        }
        const auto seekers = SeekersLocked();
        if (seekers.empty()) return VFW_E_NO_TIME_FORMAT;
        return seekers.front()->ConvertTimeFormat(target, &to, source, &from);
    });
}

HRESULT FilterGraph::SetPositionsLocked(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                                        DWORD stopFlags) {
    // Only the positioning bits choose the kind of move; the other flag bits are modifiers.
    const DWORD currentPositioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopPositioning = stopFlags & AM_SEEKING_PositioningBitsMask;
    // A pointer is required only for a side that is actually being moved.
    if ((currentPositioning && !current) || (stopPositioning && !stop)) return E_POINTER;
    if (currentPositioning == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
    const auto seekers = SeekersLocked();
    if (seekers.empty()) return E_NOTIMPL;
    // A call that moves nothing succeeds without touching the seekers, but still fails with
    // E_NOTIMPL when there are no seekers.
    if (!currentPositioning && !stopPositioning) return S_OK;
    // CheckCapabilities narrows the mask in place, so once one seeker lacks absolute seeking the
    // mask is 0 and the call fails.
    DWORD capabilities = AM_SEEKING_CanSeekAbsolute;
    for (const auto &s : seekers)
        if (FAILED(s->CheckCapabilities(&capabilities)) || !capabilities) return E_NOTIMPL;

    // Everything goes to the seekers as absolute media times.
    REFERENCE_TIME newCurrent = CurrentMediaTimeLocked(), newStop = 0;
    if (currentPositioning) {
        REFERENCE_TIME t = 0;
        if (HRESULT hr = ToMediaTimeLocked(*current, t); FAILED(hr)) return hr;
        // Example: at 5 s, a relative current of 2 s gives 7 s.
        newCurrent = currentPositioning == AM_SEEKING_AbsolutePositioning ? t : newCurrent + t;
    }
    if (stopPositioning) {
        REFERENCE_TIME t = 0;
        if (HRESULT hr = ToMediaTimeLocked(*stop, t); FAILED(hr)) return hr;
        LONGLONG oldStop = 0;
        seekers.front()->GetStopPosition(&oldStop);
        // An absolute stop is taken as given, a relative stop is added to the first seeker's old
        // stop, and an incremental stop is added to newCurrent. Example: with newCurrent at 7 s
        // and an incremental stop of 3 s, the stop becomes 10 s.
        newStop = stopPositioning == AM_SEEKING_AbsolutePositioning   ? t
                  : stopPositioning == AM_SEEKING_RelativePositioning ? oldStop + t
                                                                      : newCurrent + t;
    }
    // Negative targets are refused before any state changes.
    if ((currentPositioning && newCurrent < 0) || (stopPositioning && newStop < 0))
        return E_INVALIDARG;

    const FILTER_STATE before = state_;
    // Only moving the current position pauses a running graph; a stop-only change is passed on
    // while it runs.
    if (currentPositioning && before == State_Running) {
        const HRESULT hr = PauseLocked();
        if (FAILED(hr)) return hr;
    }
    // Only these caller flags are passed through. ReturnTime is always set so that each seeker
    // reports where it actually landed.
    const DWORD passed = AM_SEEKING_SeekToKeyFrame | AM_SEEKING_NoFlush | AM_SEEKING_Segment;
    const DWORD currentOut =
        currentPositioning
            ? AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime | (currentFlags & passed)
            : AM_SEEKING_NoPositioning;
    const DWORD stopOut = stopPositioning ? AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime |
                                                (stopFlags & passed)
                                          : AM_SEEKING_NoPositioning;
    HRESULT result = S_OK;
    LONGLONG reachedCurrent = newCurrent, reachedStop = newStop;
    // Every seeker is given the same absolute times even after one fails; the first failure
    // becomes the result. The landing point is taken from the first seeker, and only if it
    // succeeded.
    for (std::size_t i = 0; i < seekers.size(); ++i) {
        LONGLONG c = newCurrent, s = newStop;
        const HRESULT hr = seekers[i]->SetPositions(currentPositioning ? &c : nullptr, currentOut,
                                                    stopPositioning ? &s : nullptr, stopOut);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        if (i == 0 && SUCCEEDED(hr)) {
            reachedCurrent = c;
            reachedStop = s;
        }
    }
    if (currentPositioning) {
        // The stream starts again at stream time 0 from the new position, and every renderer
        // completes anew.
        segmentStart_ = reachedCurrent;
        pausedStreamTime_ = 0;
        // Completion is reset only for a paused or running graph. The count covers every renderer
        // in filters_, including those that do not seek.
        if (before != State_Stopped) {
            std::size_t renderers = 0;
            for (const Entry &e : filters_)
                if (IsRendererFilter(e.filter.Get())) ++renderers;
            ResetCompletion(renderers);
        }
        if (before == State_Running) {
            // A failed restart is reported only if every seek succeeded.
            const HRESULT hr = RunLocked(0, false);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    // If the current position was moved, the returned value is where the first seeker landed;
    // otherwise it is the graph's computed position. Any conversion failure is ignored.
    if (current && (currentFlags & AM_SEEKING_ReturnTime))
        FromMediaTimeLocked(currentPositioning ? reachedCurrent : CurrentMediaTimeLocked(),
                            *current);
    // A stop value is written back only if the stop was moved.
    if (stop && (stopFlags & AM_SEEKING_ReturnTime) && stopPositioning)
        FromMediaTimeLocked(reachedStop, *stop);
    kMediaTrace.Call(result, "IMediaSeeking::SetPositions", newCurrent, newStop);
    return result;
}

HRESULT FilterGraph::SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                                  DWORD stopFlags) {
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        // EndStepLocked runs under the same lock hold, before any seeking.
        EndStepLocked();
        return SetPositionsLocked(current, currentFlags, stop, stopFlags);
    });
}

// Both pointers are optional, and the stop is not read if reading the current position failed.
HRESULT FilterGraph::GetPositions(LONGLONG *current, LONGLONG *stop) {
    HRESULT hr = S_OK;
    if (current) hr = GetCurrentPosition(current);
    if (SUCCEEDED(hr) && stop) hr = GetStopPosition(stop);
    return hr;
}

// The earliest position is always 0 and the latest is the duration in the graph's format. With
// latest null, the result is S_OK.
HRESULT FilterGraph::GetAvailable(LONGLONG *earliest, LONGLONG *latest) {
    if (earliest) *earliest = 0;
    if (latest) return GetDuration(latest);
    return S_OK;
}

HRESULT FilterGraph::SetRate(double rate) {
    // Written as !(rate > 0) so that zero, negative rates and NaN are all refused.
    if (!(rate > 0)) return E_INVALIDARG;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        const auto seekers = SeekersLocked();
        if (seekers.empty()) return E_NOTIMPL;
        // The stream starts again from where it is, at the new rate.
        const FILTER_STATE before = state_;
        if (before == State_Running)
            if (HRESULT hr = PauseLocked(); FAILED(hr)) return hr;
        // Taken after pausing and before rate_ changes, so it is measured at the old rate.
        // Example: paused at 4 s of stream time at rate 1 gives 4 s, which becomes segmentStart_
        // for the new rate.
        const REFERENCE_TIME position = CurrentMediaTimeLocked();
        HRESULT result = S_OK;
        for (const auto &s : seekers) {
            const HRESULT hr = s->SetRate(rate);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        // The graph's own rate and segment change only if every seeker accepted the rate.
        if (SUCCEEDED(result)) {
            rate_ = rate;
            segmentStart_ = position;
            pausedStreamTime_ = 0;
        }
        if (before == State_Running) {
            const HRESULT hr = RunLocked(0, false);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        return result;
    });
}

HRESULT FilterGraph::GetRate(double *rate) {
    if (!rate) return E_POINTER;
    std::lock_guard lock(graphLock_);
    *rate = rate_;
    return S_OK;
}

HRESULT FilterGraph::GetPreroll(LONGLONG *preroll) {
    if (!preroll) return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// --- IMediaPosition: seconds, whatever the IMediaSeeking time format ---------------------------

namespace {

// REFERENCE_TIME counts 100 ns units (UNITS per second), so 15,000,000 becomes 1.5.
REFTIME Seconds(REFERENCE_TIME t) {
    return static_cast<REFTIME>(t) / static_cast<REFTIME>(UNITS);
}
HRESULT Units(REFTIME seconds, REFERENCE_TIME &t) {
    const double units = seconds * static_cast<double>(UNITS);
    // Infinite, NaN, or out-of-range values, beyond about 9.2e18 units and so near the 64-bit
    // limit, are refused before llround. Other values are rounded to the nearest unit.
    if (!std::isfinite(units) || std::fabs(units) > 9.2e18) return E_INVALIDARG;
    t = static_cast<REFERENCE_TIME>(std::llround(units));
    return S_OK;
}

}  // namespace

HRESULT FilterGraph::get_Duration(REFTIME *length) {
    if (!length) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        // The format is switched to media time for the duration of the call so that GetDuration
        // returns units whatever format the caller chose. The lock is held across the switch and
        // the restore.
        const GUID saved = timeFormat_;
        timeFormat_ = TIME_FORMAT_MEDIA_TIME;
        LONGLONG d = 0;
        const HRESULT hr = GetDuration(&d);
        timeFormat_ = saved;
        if (SUCCEEDED(hr)) *length = Seconds(d);
        return hr;
    });
}

HRESULT FilterGraph::get_CurrentPosition(REFTIME *time) {
    if (!time) return E_POINTER;
    std::lock_guard lock(graphLock_);
    *time = Seconds(CurrentMediaTimeLocked());
    return S_OK;
}

HRESULT FilterGraph::put_CurrentPosition(REFTIME time) {
    REFERENCE_TIME t = 0;
    // Seconds are converted before locking, and an out-of-range value gives E_INVALIDARG. The seek
    // itself uses the same temporary switch to media time as get_Duration.
    if (HRESULT hr = Units(time, t); FAILED(hr)) return hr;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        const GUID saved = timeFormat_;
        timeFormat_ = TIME_FORMAT_MEDIA_TIME;
        LONGLONG at = t;
        const HRESULT hr =
            SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        timeFormat_ = saved;
        return hr;
    });
}

HRESULT FilterGraph::get_StopTime(REFTIME *time) {
    if (!time) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        const auto seekers = SeekersLocked();
        if (seekers.empty()) return E_NOTIMPL;
        LONGLONG at = 0;
        // The first seeker's stop is already in media time, so there is no format conversion.
        const HRESULT hr = seekers.front()->GetStopPosition(&at);
        if (SUCCEEDED(hr)) *time = Seconds(at);
        return hr;
    });
}

HRESULT FilterGraph::put_StopTime(REFTIME time) {
    REFERENCE_TIME t = 0;
    if (HRESULT hr = Units(time, t); FAILED(hr)) return hr;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        const GUID saved = timeFormat_;
        timeFormat_ = TIME_FORMAT_MEDIA_TIME;
        LONGLONG at = t;
        const HRESULT hr =
            SetPositions(nullptr, AM_SEEKING_NoPositioning, &at, AM_SEEKING_AbsolutePositioning);
        timeFormat_ = saved;
        return hr;
    });
}

HRESULT FilterGraph::get_PrerollTime(REFTIME *time) {
    if (!time) return E_POINTER;
    *time = 0;
    return S_OK;
}

HRESULT FilterGraph::put_PrerollTime(REFTIME) {
    // Preroll always reads as 0 and cannot be set.
    return E_NOTIMPL;
}

HRESULT FilterGraph::put_Rate(double rate) {
    return SetRate(rate);
}

HRESULT FilterGraph::get_Rate(double *rate) {
    return GetRate(rate);
}

HRESULT FilterGraph::CanSeekForward(LONG *canSeek) {
    if (!canSeek) return E_POINTER;
    DWORD capabilities = AM_SEEKING_CanSeekForwards;
    *canSeek = CheckCapabilities(&capabilities) == S_OK ? -1 : 0;  // OATRUE / OAFALSE
    return S_OK;
}

HRESULT FilterGraph::CanSeekBackward(LONG *canSeek) {
    if (!canSeek) return E_POINTER;
    DWORD capabilities = AM_SEEKING_CanSeekBackwards;
    *canSeek = CheckCapabilities(&capabilities) == S_OK ? -1 : 0;
    return S_OK;
}

}  // namespace vex::media
