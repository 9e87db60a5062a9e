/*
 * Input pins standing for the card's analog connectors. Each accepts and offers only its own major
 * type, with no format block, and refuses every sample because the signal never arrives as
 * samples. When built with a category, the pin answers the pin-category property through
 * IKsPropertySet. CaptureFilter builds the video input with a category and the audio input without
 * one.
 */
#include <platform/media/errors.h>

#include "capture_pins.h"

namespace vex::card {

AnalogInputPin::AnalogInputPin(CaptureFilter *filter, const char16_t *name, const GUID &majorType,
                               const GUID *category)
    : CBaseInputPin("card analog input", filter, name),
      majorType_(majorType),
      category_(category) {}

HRESULT AnalogInputPin::NonDelegatingQueryInterface(REFIID riid, void **object) {
    // Get reads *category_ without a check, so the interface is handed out only when a category
    // exists.
    if (riid == IKsPropertySet::iid && category_)
        return GetInterface(static_cast<IKsPropertySet *>(this), object);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, object);
}

HRESULT AnalogInputPin::CheckMediaType(const CMediaType *type) {
    return type->majortype == majorType_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Position 0 is the single type, positions 1 and beyond end the list, and negative positions are
// refused.
HRESULT AnalogInputPin::GetMediaType(int position, CMediaType *type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(majorType_);
    type->SetFormatType(FORMAT_None);
    return S_OK;
}

HRESULT AnalogInputPin::Receive(IMediaSample *) {
    return E_UNEXPECTED;  // the signal reaches the card by wire, not in samples
}

HRESULT AnalogInputPin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
    return E_NOTIMPL;
}

HRESULT AnalogInputPin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD length,
                            DWORD *returned) {
    return GetPinCategory(*category_, set, id, data, length, returned);
}

HRESULT AnalogInputPin::QuerySupported(REFGUID set, DWORD id, DWORD *support) {
    if (!support) return E_POINTER;
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

}  // namespace vex::card
