// CParamImpl: a parameter with typed values. Its committed value lives in the module owner's
// parameter store and changes only when the owner applies it; the working value is the one set
// and awaiting commit.
#pragma once

#include <module_config/base_param.h>

namespace ModuleConfig {

template <class T>
class CParamImpl;

// A parameter of 32-bit signed integers, exchanged as VT_INT.
template <>
class CParamImpl<int> : public CBaseParam {
public:
    // Writes the default into the committed value and starts the working value from it.
    CParamImpl(CModuleConfig *owner, const GUID &paramId, bool readOnly, int defaultValue,
               INT *committed, LPCOLESTR name, bool visible);

    HRESULT SetValue(VARIANT *value, BOOL commit) override;
    HRESULT GetValue(VARIANT *value, BOOL committed) override;
    HRESULT GetDefaultValue(VARIANT *value) override;

    // Replaces the valid values (count 0 removes the list). The values are converted to
    // VT_INT; when one cannot be, the list is left as it was and the conversion's error
    // returned.
    HRESULT SetValidValues(LONG count, const VARIANT *values, const LPCOLESTR *labels);
    void SetRange(int minimum, int maximum, int step);

    ULONG SizeMax() const override { return kSizeMax; }
    void RestoreCommitted() override;

    // 16 identifier + 2 type + 4 value + 4 visible flag, with room to spare.
    static constexpr ULONG kSizeMax = 36;

protected:
    void OnDetach() override { committed_ = nullptr; }

private:
    INT *committed_;
    int working_;
    int default_;
};

}  // namespace ModuleConfig
