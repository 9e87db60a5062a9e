/*
 * Implements the integer parameter, which keeps a working value, a committed value in storage the
 * caller provides, and a default. SetValue checks a new value against the optional list of allowed
 * values and then the optional range, converting it to VT_INT. It then either stages the value as
 * pending or applies it at once. GetValue reads either the committed storage or the working value,
 * and RestoreCommitted copies the committed value back into the working value.
 */
#include <module_config/param_impl.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>

namespace ModuleConfig {

namespace {

void WriteInt(VARIANT *out, int value) {
    VariantInit(out);
    out->vt = VT_INT;
    out->intVal = value;
}

}  // namespace

// The committed pointer is written through here, so it must not be null at construction; it starts
// out holding the default.
CParamImpl<int>::CParamImpl(CModuleConfig *owner, const GUID &paramId, bool readOnly,
                            int defaultValue, INT *committed, LPCOLESTR name, bool visible)
    : CBaseParam(owner, paramId, readOnly, name, visible),
      committed_(committed),
      working_(defaultValue),
      default_(defaultValue) {
    *committed_ = defaultValue;
}

HRESULT CParamImpl<int>::SetValue(VARIANT *value, BOOL commit) {
    if (value == nullptr) return E_POINTER;
    if (IsReadOnly()) return E_ACCESSDENIED;
    // The checks convert the caller's value in place; what they refuse never reaches the
    // working value.
    if (const CValidValues *list = ValidValues()) {
        const HRESULT hr = VariantChangeType(value, value, 0, VT_INT);
        if (FAILED(hr)) return hr;
        if (!list->Contains(value)) return E_INVALIDARG;
    }
    if (const CValueValidator *range = Range()) {
        const HRESULT hr = range->Check(value);
        if (FAILED(hr)) return hr;
    }
    // The result is S_FALSE only when the value came in another type and neither check had already
    // converted it. A VT_BSTR "5" with no list or range is stored as 5 and gives S_FALSE.
    HRESULT result = S_OK;
    if (value->vt != VT_INT) {
        const HRESULT hr = VariantChangeType(value, value, 0, VT_INT);
        if (FAILED(hr)) return hr;
        result = S_FALSE;
    }
    working_ = value->intVal;
    if (!commit) {
        SetPending(true);
        return result;
    }
    // When the apply fails its error is returned, but working_ already holds the new value.
    const HRESULT hr = ApplyNow();
    return FAILED(hr) ? hr : result;
}

HRESULT CParamImpl<int>::GetValue(VARIANT *value, BOOL committed) {
    if (value == nullptr) return E_POINTER;
    // A read-only parameter always reports its committed storage, since SetValue never changes its
    // working value.
    if (committed || IsReadOnly()) {
        if (committed_ == nullptr) return E_UNEXPECTED;
        WriteInt(value, *committed_);
    } else {
        WriteInt(value, working_);
    }
    return S_OK;
}

HRESULT CParamImpl<int>::GetDefaultValue(VARIANT *value) {
    if (value == nullptr) return E_POINTER;
    WriteInt(value, default_);
    return S_OK;
}

HRESULT CParamImpl<int>::SetValidValues(LONG count, const VARIANT *values,
                                        const LPCOLESTR *labels) {
    if (count < 0) return E_INVALIDARG;
    if (count == 0) {
        SetValidValueList(nullptr);
        return S_OK;
    }
    if (values == nullptr || labels == nullptr) return E_POINTER;
    return vex::ExceptionBarrier([&] {
        // The entries are built in full before the list is touched. A null label or an
        // unconvertible value therefore returns early and leaves the current list unchanged.
        std::vector<std::unique_ptr<CParamLimit>> entries;
        for (LONG i = 0; i < count; ++i) {
            if (labels[i] == nullptr) return E_POINTER;
            VARIANT converted;
            VariantInit(&converted);
            const HRESULT hr = VariantChangeType(&converted, &values[i], 0, VT_INT);
            if (FAILED(hr)) return hr;
            entries.push_back(std::make_unique<CLimitImpl<int>>(
                converted.intVal, std::u16string(vex::WideView(labels[i]))));
        }
        // An existing list is kept and only its contents are replaced.
        if (ValidValues() == nullptr) SetValidValueList(std::make_unique<CValidValues>());
        ValidValues()->Assign(std::move(entries));
        return S_OK;
    });
}

// Check compares only against the minimum and maximum; GetRange reports the step.
void CParamImpl<int>::SetRange(int minimum, int maximum, int step) {
    SetRangeValidator(std::make_unique<CParamRange<int>>(minimum, maximum, step));
}

void CParamImpl<int>::RestoreCommitted() {
    // With no committed storage, the working value stays as it is.
    if (committed_ != nullptr) working_ = *committed_;
}

}  // namespace ModuleConfig
