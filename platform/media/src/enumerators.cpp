/*
 * Implements the pin and media-type enumerators of a filter. PinEnumerator snapshots the filter's
 * pins along with its pin version. Next and Skip then fail with VFW_E_ENUM_OUT_OF_SYNC once that
 * version changes, until Reset takes a new snapshot. MediaTypeEnumerator keeps no list and asks
 * the pin for the type at its position on each step.
 */
#include "enumerators.h"

#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>

namespace vex::media {

PinEnumerator::PinEnumerator(CBaseFilter *filter) : filter_(filter), base_(filter) {
    Reset();
}

HRESULT PinEnumerator::Reset() {
    return ExceptionBarrier([&] {
        // The snapshot is taken under the filter's state lock so that the pin count, the pins and
        // the version agree.
        std::lock_guard lock(base_->StateLock());
        pins_.clear();
        version_ = base_->PinVersion();
        for (int i = 0; i < base_->GetPinCount(); ++i)
            if (CBasePin *pin = base_->GetPin(i)) pins_.emplace_back(pin);
        position_ = 0;
        return S_OK;
    });
}

HRESULT PinEnumerator::Next(ULONG count, IPin **pins, ULONG *fetched) {
    if (!pins) return E_POINTER;
    if (count != 1 && !fetched) return E_POINTER;
    if (version_ != base_->PinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG n = 0;
    while (n < count && position_ < pins_.size()) pins_[position_++].CopyTo(&pins[n++]);
    if (fetched) *fetched = n;
    // With 3 pins at position 2, Next(2) returns one pin, sets fetched to 1 and gives S_FALSE.
    return n == count ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG count) {
    if (version_ != base_->PinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    const std::size_t left = pins_.size() - position_;
    // Skipping past the end parks at the end: with 3 pins at position 1, Skip(5) leaves position 3
    // and returns S_FALSE.
    if (count > left) {
        position_ = pins_.size();
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins **clone) {
    if (!clone) return E_POINTER;
    return ExceptionBarrier([&] {
        auto *copy = new PinEnumerator(base_);
        // The copy's constructor already took a fresh snapshot and version, so only the position
        // is carried over.
        copy->position_ = position_;
        *clone = copy;
        return S_OK;
    });
}

MediaTypeEnumerator::MediaTypeEnumerator(CBasePin *pin, int position)
    : pinRef_(pin), pin_(pin), position_(position) {}

HRESULT MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) {
    if (!types) return E_POINTER;
    if (count != 1 && !fetched) return E_POINTER;
    return ExceptionBarrier([&] {
        ULONG n = 0;
        while (n < count) {
            CMediaType type;
            // Any result other than S_OK ends the list.
            if (pin_->GetMediaType(position_, &type) != S_OK) break;
            ++position_;
            types[n] = CreateMediaType(&type);
            if (!types[n]) {
                // Types made so far in this call are freed before failing.
                for (ULONG i = 0; i < n; ++i) DeleteMediaType(types[i]);
                return E_OUTOFMEMORY;
            }
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    });
}

HRESULT MediaTypeEnumerator::Skip(ULONG count) {
    return ExceptionBarrier([&] {
        for (ULONG i = 0; i < count; ++i) {
            CMediaType type;
            if (pin_->GetMediaType(position_, &type) != S_OK) return S_FALSE;
            ++position_;
        }
        return S_OK;
    });
}

HRESULT MediaTypeEnumerator::Reset() {
    position_ = 0;
    return S_OK;
}

HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes **clone) {
    if (!clone) return E_POINTER;
    return ExceptionBarrier([&] {
        *clone = new MediaTypeEnumerator(pin_, position_);
        return S_OK;
    });
}

}  // namespace vex::media
