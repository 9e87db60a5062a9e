// One valid value of a parameter and its label: CParamLimit holds the label, CLimitImpl the
// typed value.
#pragma once

#include <platform/com/variant.h>

#include <string>

namespace ModuleConfig {

class CParamLimit {
public:
    explicit CParamLimit(std::u16string label) : label_(std::move(label)) {}
    virtual ~CParamLimit() = default;

    const std::u16string &Label() const { return label_; }

    // Writes the value and/or a new BSTR with the label; either output may be null.
    virtual HRESULT Get(VARIANT *value, BSTR *label) const = 0;
    // Whether the value, converted to this entry's kind, equals this entry's value. A value
    // that does not convert equals nothing. The caller's value is left as it is.
    virtual bool Equals(const VARIANT *value) const = 0;

protected:
    HRESULT GetLabel(BSTR *label) const;

private:
    std::u16string label_;
};

template <class T>
class CLimitImpl;

template <>
class CLimitImpl<int> : public CParamLimit {
public:
    CLimitImpl(int value, std::u16string label) : CParamLimit(std::move(label)), value_(value) {}

    int Value() const { return value_; }

    HRESULT Get(VARIANT *value, BSTR *label) const override;
    bool Equals(const VARIANT *value) const override;

private:
    int value_;
};

}  // namespace ModuleConfig
