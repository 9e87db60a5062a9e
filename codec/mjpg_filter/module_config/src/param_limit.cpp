/*
 * Holds one entry of a parameter's list of allowed values: a label and an integer. Get returns the
 * value and a new BSTR copy of the label, each only when asked for. Equals tells whether a variant
 * matches the value.
 */
#include <module_config/param_limit.h>

namespace ModuleConfig {

// The caller frees the returned BSTR. label must not be null; Get checks this before calling.
HRESULT CParamLimit::GetLabel(BSTR *label) const {
    *label = SysAllocStringLen(label_.data(), static_cast<UINT>(label_.size()));
    return *label != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLimitImpl<int>::Get(VARIANT *value, BSTR *label) const {
    if (label != nullptr) {
        const HRESULT hr = GetLabel(label);
        if (FAILED(hr)) return hr;
    }
    if (value != nullptr) {
        VariantInit(value);
        value->vt = VT_INT;
        value->intVal = value_;
    }
    return S_OK;
}

// Any other type is compared after converting a copy, so the caller's variant is unchanged. A
// VT_BSTR "10" matches 10, and a value that cannot convert never matches.
bool CLimitImpl<int>::Equals(const VARIANT *value) const {
    if (value == nullptr) return false;
    if (value->vt == VT_INT) return value->intVal == value_;
    VARIANT converted;
    VariantInit(&converted);
    const bool equal =
        SUCCEEDED(VariantChangeType(&converted, value, 0, VT_INT)) && converted.intVal == value_;
    VariantClear(&converted);
    return equal;
}

}  // namespace ModuleConfig
