/*
 * Implements the part of a parameter that does not depend on its value type: identity, flags,
 * reference counting, the apply path through the module, and the range and valid-values queries.
 * Construction and destruction move a counter shared by the whole library copy, so LiveParamCount
 * reports parameters not yet deleted. Release deletes the object when the count reaches zero.
 * Detach clears the owner, after which ApplyNow fails and SetVisible stops notifying. Range and
 * valid-value queries forward to the validator and list that the typed subclass installs, and
 * answer E_UNEXPECTED when none was installed.
 */
#include <module_config/base_param.h>
#include <module_config/module_config.h>
#include <platform/base/text.h>

namespace ModuleConfig {
namespace {
// Atomic because construction and Release may run on different threads.
std::atomic<LONG> g_liveParams{0};
}  // namespace

LONG LiveParamCount() {
    return g_liveParams.load();
}

CBaseParam::CBaseParam(CModuleConfig *owner, const GUID &paramId, bool readOnly, LPCOLESTR name,
                       bool visible)
    : owner_(owner),
      paramId_(paramId),
      readOnly_(readOnly),
      name_(vex::WideView(name)),
      visible_(visible) {
    ++g_liveParams;
}

CBaseParam::~CBaseParam() {
    --g_liveParams;
}

HRESULT CBaseParam::QueryInterface(REFIID riid, void **object) {
    if (object == nullptr) return E_POINTER;
    if (riid == IUnknown::iid || riid == IParamConfig::iid) {
        *object = static_cast<IParamConfig *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CBaseParam::AddRef() {
    return ++refs_;
}

ULONG CBaseParam::Release() {
    // The decremented value is kept locally because refs_ no longer exists once the object deletes
    // itself. For example, 1 becomes 0, the object is deleted, and 0 is returned.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

void CBaseParam::Detach() {
    OnDetach();
    owner_ = nullptr;
}

HRESULT CBaseParam::ApplyNow() {
    // A detached parameter keeps its value pending and reports failure.
    if (owner_ == nullptr) {
        pending_ = true;
        return E_UNEXPECTED;
    }
    const HRESULT hr = owner_->ApplyParams(1, &paramId_, nullptr);
    pending_ = FAILED(hr);
    return hr;
}

HRESULT CBaseParam::SetVisible(BOOL visible) {
    visible_ = visible != FALSE;
    // The parameter becomes pending even though no value changed. Sinks hear VisibilityChangedId
    // rather than this parameter's identifier.
    pending_ = true;
    if (owner_ != nullptr) owner_->NotifyParamsChanged(1, &VisibilityChangedId);
    return S_OK;
}

HRESULT CBaseParam::GetVisible(BOOL *visible) {
    if (visible == nullptr) return E_POINTER;
    *visible = visible_ ? TRUE : FALSE;
    return S_OK;
}

HRESULT CBaseParam::GetParamID(GUID *paramId) {
    if (paramId == nullptr) return E_POINTER;
    *paramId = paramId_;
    return S_OK;
}

HRESULT CBaseParam::GetName(BSTR *name) {
    if (name == nullptr) return E_POINTER;
    *name = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
    // The length comes from the stored string; a null result can only mean the allocation failed.
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBaseParam::GetReadOnly(BOOL *readOnly) {
    if (readOnly == nullptr) return E_POINTER;
    *readOnly = readOnly_ ? TRUE : FALSE;
    return S_OK;
}

HRESULT CBaseParam::GetFullInfo(VARIANT *value, BSTR *label, BSTR *name, BOOL *readOnly,
                                BOOL *visible) {
    // A label is written only when the committed value was read and matches a valid value, so a
    // parameter without a list leaves *label untouched.
    if (value != nullptr && SUCCEEDED(GetValue(value, TRUE)) && label != nullptr) {
        BSTR found = nullptr;
        if (SUCCEEDED(ValueToLabel(value, &found))) *label = found;
    }
    if (name != nullptr) GetName(name);
    if (readOnly != nullptr) GetReadOnly(readOnly);
    if (visible != nullptr) GetVisible(visible);
    // The getters' results are ignored, and E_NOTIMPL is returned even when every output was
    // filled.
    return E_NOTIMPL;
}

HRESULT CBaseParam::GetRange(VARIANT *minimum, VARIANT *maximum, VARIANT *step) {
    if (!range_) return E_UNEXPECTED;
    return range_->GetRange(minimum, maximum, step);
}

HRESULT CBaseParam::GetValidValues(LONG *count, VARIANT *values, BSTR *labels) {
    if (count == nullptr) return E_POINTER;
    if (!validValues_) {
        *count = 0;
        return E_UNEXPECTED;
    }
    if (values == nullptr && labels == nullptr) {
        *count = validValues_->Size();
        return S_FALSE;
    }
    return validValues_->Copy(count, values, labels);
}

HRESULT CBaseParam::ValueToLabel(const VARIANT *value, BSTR *label) {
    if (!validValues_) return E_UNEXPECTED;
    // The list is checked before the pointers, so a parameter without a list answers E_UNEXPECTED
    // even for null arguments.
    if (value == nullptr || label == nullptr) return E_POINTER;
    return validValues_->LabelOf(value, label);
}

HRESULT CBaseParam::LabelToValue(LPCOLESTR label, VARIANT *value) {
    if (!validValues_) return E_UNEXPECTED;
    if (label == nullptr || value == nullptr) return E_POINTER;
    return validValues_->ValueOf(label, value);
}

}  // namespace ModuleConfig
