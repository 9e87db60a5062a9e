// CModuleConfig: the parameter list, the sinks, and setting, committing and discarding values.
#include <module_config/module_config.h>
#include <platform/base/exception_barrier.h>

#include <algorithm>

namespace ModuleConfig {

// The destructor must not run while another thread uses the list. The configuration owns one
// reference to each listed parameter. Detach is called before Release on each one.
CModuleConfig::CModuleConfig(const CLSID &classId, DWORD version)
    : settingsVersion(version), classId_(classId) {}

CModuleConfig::~CModuleConfig() {
    for (CBaseParam *param : params_) {
        param->Detach();
        param->Release();
    }
    params_.clear();
    std::lock_guard guard(sinkLock_);
    sinks_.clear();
}

// Takes over the caller's reference. A null pointer is ignored. If the list cannot grow, the
// parameter is detached and released here before the exception goes on, so the caller must not
// release it as well.
void CModuleConfig::AddParam(CBaseParam *param) {
    if (param == nullptr) return;
    try {
        params_.push_back(param);
    } catch (...) {
        param->Detach();
        param->Release();
        throw;
    }
}

// Searches in the order the parameters were added, so when two share an id the first one added is
// found. Returns a borrowed pointer with no AddRef.
CBaseParam *CModuleConfig::FindParam(const GUID &paramId) const {
    const auto it = std::find_if(params_.begin(), params_.end(),
                                 [&](const CBaseParam *p) { return p->ParamId() == paramId; });
    return it != params_.end() ? *it : nullptr;
}

// Excludes no parameter. Save and the readable registry code ask it about each parameter before
// saving or loading that parameter.
bool CModuleConfig::IsParamExcluded(const GUID &) {
    return false;
}

HRESULT CModuleConfig::GetClassID(CLSID *classId) {
    if (classId == nullptr) return E_POINTER;
    *classId = classId_;
    return S_OK;
}

HRESULT CModuleConfig::IsDirty() {
    // Nothing marks the configuration dirty: a host saves it whenever it saves.
    return dirty_ ? S_OK : S_FALSE;
}

HRESULT CModuleConfig::SetValue(const GUID *paramId, VARIANT *value) {
    if (paramId == nullptr || value == nullptr) return E_POINTER;
    CBaseParam *param = FindParam(*paramId);
    if (param == nullptr) return E_UNEXPECTED;
    // Stages the value as pending without applying it (commit FALSE). It takes effect on
    // CommitChanges or is undone by DiscardChanges. An unknown id gives E_UNEXPECTED, where
    // GetValue gives E_INVALIDARG.
    return param->SetValue(value, FALSE);
}

HRESULT CModuleConfig::GetValue(const GUID *paramId, VARIANT *value) {
    if (paramId == nullptr || value == nullptr) return E_POINTER;
    // The output is initialized before the lookup, so an unknown id still leaves an empty variant
    // behind.
    VariantInit(value);
    CBaseParam *param = FindParam(*paramId);
    if (param == nullptr) return E_INVALIDARG;
    // Reads the committed value, so a change still pending is not seen here until it is committed.
    return param->GetValue(value, TRUE);
}

HRESULT CModuleConfig::GetParamConfig(const GUID *paramId, IParamConfig **paramConfig) {
    if (paramConfig == nullptr) return E_POINTER;
    *paramConfig = nullptr;
    CBaseParam *param = paramId != nullptr ? FindParam(*paramId) : nullptr;
    if (param == nullptr) return E_INVALIDARG;
    // The caller gets its own reference and must release it.
    param->AddRef();
    *paramConfig = param;
    return S_OK;
}

HRESULT CModuleConfig::IsSupported(const GUID *paramId) {
    if (paramId == nullptr) return E_POINTER;
    return FindParam(*paramId) != nullptr ? S_OK : S_FALSE;
}

HRESULT CModuleConfig::EnumParams(LONG *count, GUID *paramIds) {
    if (count == nullptr) return E_POINTER;
    const auto n = static_cast<LONG>(params_.size());
    // Works as a two-call size query: with no buffer, or one too small, only the needed count
    // comes back, with S_FALSE. With three parameters and *count of 2, *count becomes 3 and
    // nothing is written.
    if (paramIds == nullptr || *count < n) {
        *count = n;
        return S_FALSE;
    }
    for (LONG i = 0; i < n; ++i) paramIds[i] = params_[i]->ParamId();
    *count = n;
    return S_OK;
}

HRESULT CModuleConfig::SetDefaultState() {
    return vex::ExceptionBarrier([&] {
        std::vector<GUID> ids;
        std::vector<CBaseParam *> set;
        // Holds the result of the last parameter tried. When no default could be set, that result
        // is returned as it stands: a failure, or S_OK when every parameter is read-only or the
        // list is empty.
        HRESULT last = S_OK;
        for (CBaseParam *param : params_) {
            if (param->IsReadOnly()) continue;
            VARIANT value;
            VariantInit(&value);
            last = param->GetDefaultValue(&value);
            if (SUCCEEDED(last)) last = param->SetValue(&value, FALSE);
            VariantClear(&value);
            if (FAILED(last)) continue;
            ids.push_back(param->ParamId());
            set.push_back(param);
        }
        if (ids.empty()) return last;
        const HRESULT hr = ApplyParams(static_cast<LONG>(ids.size()), ids.data(), nullptr);
        // Pending marks are cleared only when ApplyParams accepts the whole batch; otherwise the
        // defaults stay staged.
        if (SUCCEEDED(hr))
            for (CBaseParam *param : set) param->SetPending(false);
        return hr;
    });
}

HRESULT CModuleConfig::CommitChanges(VARIANT *reason) {
    return vex::ExceptionBarrier([&] {
        std::vector<GUID> notify;
        std::vector<GUID> apply;
        std::vector<CBaseParam *> applied;
        for (CBaseParam *param : params_) {
            // A read-only parameter is always reported to the sinks but never applied. A writable
            // one is reported and applied only when pending.
            if (!param->IsPending() && !param->IsReadOnly()) continue;
            notify.push_back(param->ParamId());
            if (param->IsReadOnly()) continue;
            apply.push_back(param->ParamId());
            applied.push_back(param);
        }
        HRESULT hr = S_OK;
        if (!apply.empty()) {
            hr = ApplyParams(static_cast<LONG>(apply.size()), apply.data(), reason);
            if (SUCCEEDED(hr)) {
                for (CBaseParam *param : applied) param->SetPending(false);
                // On success the reason variant is cleared, so the caller gets it back empty.
                if (reason != nullptr) VariantClear(reason);
            }
        }
        // The sinks hear of the commit whether or not it was accepted.
        if (!notify.empty()) NotifyParamsChanged(static_cast<LONG>(notify.size()), notify.data());
        return hr;
    });
}

HRESULT CModuleConfig::DiscardChanges() {
    for (CBaseParam *param : params_) {
        if (!param->IsPending()) continue;
        // A pending writable parameter falls back to its committed value. A read-only one only
        // loses its pending mark.
        if (!param->IsReadOnly()) param->RestoreCommitted();
        param->SetPending(false);
    }
    return S_OK;
}

HRESULT CModuleConfig::AddCallback(IConfigNotify *sink) {
    if (sink == nullptr) return E_POINTER;
    return vex::ExceptionBarrier([&] {
        std::lock_guard guard(sinkLock_);
        // Adding the same sink twice lists it twice, and it is then called twice per change.
        sinks_.push_back(sink);
        return S_OK;
    });
}

HRESULT CModuleConfig::RemoveCallback(IConfigNotify *sink) {
    if (sink == nullptr) return E_POINTER;
    std::lock_guard guard(sinkLock_);
    // Removes every copy of the sink. A sink that was never added is not an error.
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
    return S_OK;
}

void CModuleConfig::NotifyParamsChanged(LONG count, const GUID *paramIds) {
    std::lock_guard guard(sinkLock_);
    // The lock is recursive, so a sink may change the list from inside its call: walk a copy
    // and skip any sink that is no longer registered when its turn comes.
    std::vector<IConfigNotify *> snapshot;
    try {
        snapshot = sinks_;
    } catch (...) {
        // If the copy cannot be made, no sink hears of the change and the failure is not reported.
        return;
    }
    for (IConfigNotify *sink : snapshot) {
        if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) continue;
        try {
            sink->OnParamsChanged(count, paramIds);
        } catch (...) {
            // A sink's result is ignored, and so is a sink that throws.
        }
    }
}

}  // namespace ModuleConfig
