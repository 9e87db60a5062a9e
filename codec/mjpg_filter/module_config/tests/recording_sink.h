// A configuration sink that records what it is told.
#pragma once

#include <module_config/interfaces.h>

#include <functional>
#include <vector>

namespace module_config_test {

class RecordingSink : public ModuleConfig::IConfigNotify {
public:
    std::vector<std::vector<GUID>> calls;
    // Runs inside OnParamsChanged, after the call is recorded.
    std::function<void()> during;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IUnknown::iid || riid == ModuleConfig::IConfigNotify::iid) {
            *object = static_cast<ModuleConfig::IConfigNotify *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT OnParamsChanged(LONG count, const GUID *paramIds) override {
        calls.emplace_back(paramIds, paramIds + count);
        if (during) during();
        return E_FAIL;  // ignored by the module
    }
};

}  // namespace module_config_test
