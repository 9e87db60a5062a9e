// CValidValues: the ordered list of a parameter's valid values with their labels. Every
// operation takes the list's own lock, so a list may be read while another thread replaces it.
#pragma once

#include <module_config/param_limit.h>

#include <memory>
#include <mutex>
#include <vector>

namespace ModuleConfig {

class CValidValues {
public:
    LONG Size() const;
    // Replaces every entry.
    void Assign(std::vector<std::unique_ptr<CParamLimit>> entries);
    void Append(std::unique_ptr<CParamLimit> entry);
    void Clear();

    // Whether any entry equals the value.
    bool Contains(const VARIANT *value) const;
    // The label of the last entry equal to the value: S_OK, or E_UNEXPECTED when none is.
    HRESULT LabelOf(const VARIANT *value, BSTR *label) const;
    // The value of the last entry whose label equals the text exactly: S_OK or E_UNEXPECTED.
    HRESULT ValueOf(LPCOLESTR label, VARIANT *value) const;
    // Copies the first *count entries (at most all) into whichever arrays are given and sets
    // *count to the number copied. Labels are new BSTRs owned by the caller.
    HRESULT Copy(LONG *count, VARIANT *values, BSTR *labels) const;

private:
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<CParamLimit>> entries_;
};

}  // namespace ModuleConfig
