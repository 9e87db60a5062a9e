// A VARIANT that clears itself.
#pragma once

#include <platform/com/variant.h>

#include <utility>

namespace ModuleConfig::detail {

class VariantHolder {
public:
    VariantHolder() { VariantInit(&value_); }
    ~VariantHolder() { VariantClear(&value_); }
    // The moved-from holder is reset to empty, so only this holder will clear whatever the value
    // owns.
    VariantHolder(VariantHolder &&other) noexcept : value_(other.value_) {
        VariantInit(&other.value_);
    }
    VariantHolder &operator=(VariantHolder &&other) noexcept {
        // Swapping hands this holder's old value to the other one, whose destructor then clears
        // it.
        std::swap(value_, other.value_);
        return *this;
    }
    VariantHolder(const VariantHolder &) = delete;
    VariantHolder &operator=(const VariantHolder &) = delete;

    VARIANT *get() { return &value_; }
    const VARIANT *get() const { return &value_; }
    VARIANT *operator->() { return &value_; }
    const VARIANT *operator->() const { return &value_; }

private:
    VARIANT value_;
};

}  // namespace ModuleConfig::detail
