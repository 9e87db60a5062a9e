// Validators of parameter values: CValueValidator, and CParamRange, the closed interval
// minimum..maximum with a step that describes the parameter (the step is not enforced).
#pragma once

#include <platform/com/variant.h>

namespace ModuleConfig {

class CValueValidator {
public:
    virtual ~CValueValidator() = default;

    // Converts the caller's value in place to the validator's kind and checks it: S_OK,
    // E_INVALIDARG when it lies outside, or the conversion's error.
    virtual HRESULT Check(VARIANT *value) const = 0;
    // Writes the bounds and the step; any output may be null.
    virtual HRESULT GetRange(VARIANT *minimum, VARIANT *maximum, VARIANT *step) const = 0;
};

template <class T>
class CParamRange;

template <>
class CParamRange<int> : public CValueValidator {
public:
    CParamRange(int minimum, int maximum, int step)
        : minimum_(minimum), maximum_(maximum), step_(step) {}

    HRESULT Check(VARIANT *value) const override;
    HRESULT GetRange(VARIANT *minimum, VARIANT *maximum, VARIANT *step) const override;

    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    int Step() const { return step_; }

private:
    int minimum_;
    int maximum_;
    int step_;
};

}  // namespace ModuleConfig
