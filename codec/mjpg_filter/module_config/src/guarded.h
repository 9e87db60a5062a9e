// Keeps exceptions from leaving an interface call: out of memory becomes E_OUTOFMEMORY, anything
// else E_FAIL.
#pragma once

#include <platform/base/hresult.h>

#include <new>

namespace ModuleConfig::detail {

template <class F>
HRESULT Guarded(F &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace ModuleConfig::detail
