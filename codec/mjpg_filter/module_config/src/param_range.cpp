/*
 * Checks an integer parameter's value against an inclusive minimum and maximum, and reports the
 * bounds and step as VT_INT variants.
 */
#include <module_config/value_validator.h>

namespace ModuleConfig {

namespace {

void WriteInt(VARIANT *out, int value) {
    if (out == nullptr) return;
    VariantInit(out);
    out->vt = VT_INT;
    out->intVal = value;
}

}  // namespace

HRESULT CParamRange<int>::Check(VARIANT *value) const {
    if (value == nullptr) return E_POINTER;
    // Converts the caller's own variant to VT_INT in place. With bounds 0 and 100, 100 passes and
    // 101 gives E_INVALIDARG.
    const HRESULT hr = VariantChangeType(value, value, 0, VT_INT);
    if (FAILED(hr)) return hr;
    return value->intVal >= minimum_ && value->intVal <= maximum_ ? S_OK : E_INVALIDARG;
}

HRESULT CParamRange<int>::GetRange(VARIANT *minimum, VARIANT *maximum, VARIANT *step) const {
    // WriteInt skips each null output, so a caller can ask for only some of the three.
    WriteInt(minimum, minimum_);
    WriteInt(maximum, maximum_);
    WriteInt(step, step_);
    return S_OK;
}

}  // namespace ModuleConfig
