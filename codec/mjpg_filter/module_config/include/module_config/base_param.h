// CBaseParam: what every parameter of a module shares (identity, name, flags, range and valid
// values) and its reference counting. The typed parameter (CParamImpl) adds the values.
//
// A parameter is a COM object of its own: queries, AddRef and Release on its IParamConfig act
// on the parameter. Its module holds one reference; when the module goes away it detaches its
// parameters, and a client that still holds one may keep using what the parameter owns (name,
// flags, range, valid values, default and working value); whatever needs the module (the
// committed value, commits, notifications) then answers E_UNEXPECTED.
#pragma once

#include <module_config/interfaces.h>
#include <module_config/valid_values.h>
#include <module_config/value_validator.h>

#include <atomic>
#include <memory>
#include <string>

namespace ModuleConfig {

class CModuleConfig;

// Parameters of this copy of the library that are alive now. Each module links its own copy, so
// this counts one module's parameters: a client may hold an IParamConfig after its module
// object has gone, and the module must stay loaded (DllCanUnloadNow) until it is released.
LONG LiveParamCount();

class CBaseParam : public IParamConfig {
public:
    // Starts with one reference, which the creator hands to the module (CModuleConfig::AddParam).
    CBaseParam(CModuleConfig *owner, const GUID &paramId, bool readOnly, LPCOLESTR name,
               bool visible);
    virtual ~CBaseParam();
    CBaseParam(const CBaseParam &) = delete;
    CBaseParam &operator=(const CBaseParam &) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IParamConfig: the operations that do not depend on the kind of value.
    HRESULT SetVisible(BOOL visible) override;
    HRESULT GetVisible(BOOL *visible) override;
    HRESULT GetParamID(GUID *paramId) override;
    HRESULT GetName(BSTR *name) override;
    HRESULT GetReadOnly(BOOL *readOnly) override;
    HRESULT GetFullInfo(VARIANT *value, BSTR *label, BSTR *name, BOOL *readOnly,
                        BOOL *visible) override;
    HRESULT GetRange(VARIANT *minimum, VARIANT *maximum, VARIANT *step) override;
    HRESULT GetValidValues(LONG *count, VARIANT *values, BSTR *labels) override;
    HRESULT ValueToLabel(const VARIANT *value, BSTR *label) override;
    HRESULT LabelToValue(LPCOLESTR label, VARIANT *value) override;

    // For the module.
    const GUID &ParamId() const { return paramId_; }
    const std::u16string &Name() const { return name_; }
    bool IsReadOnly() const { return readOnly_; }
    bool IsVisible() const { return visible_; }
    bool IsPending() const { return pending_; }
    void SetPending(bool pending) { pending_ = pending; }
    // Sets the visible flag without marking the parameter pending or telling anyone.
    void SetVisibleFlag(bool visible) { visible_ = visible; }
    // The most bytes the parameter's record takes in a stream image.
    virtual ULONG SizeMax() const = 0;
    // Makes the working value the committed one again.
    virtual void RestoreCommitted() = 0;
    // The module is going away: forget it and everything of it.
    void Detach();

protected:
    CModuleConfig *Owner() const { return owner_; }
    const CValueValidator *Range() const { return range_.get(); }
    CValidValues *ValidValues() const { return validValues_.get(); }
    void SetRangeValidator(std::unique_ptr<CValueValidator> range) { range_ = std::move(range); }
    void SetValidValueList(std::unique_ptr<CValidValues> list) { validValues_ = std::move(list); }
    // Asks the module's owner to apply this parameter's working value; clears the pending flag
    // when it agrees and sets it when it refuses (so that a later commit retries).
    HRESULT ApplyNow();
    // Called by Detach before the module is forgotten.
    virtual void OnDetach() {}

private:
    std::atomic<ULONG> refs_{1};
    CModuleConfig *owner_;
    GUID paramId_;
    bool pending_ = false;
    bool readOnly_;
    std::u16string name_;
    bool visible_;
    std::unique_ptr<CValidValues> validValues_;
    std::unique_ptr<CValueValidator> range_;
};

}  // namespace ModuleConfig
