// The storage library's trace channel and the guard every COM method body runs through.
#pragma once

#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/base/trace.h>

#include <ostream>
#include <string_view>
#include <utility>

namespace vex::storage {

inline const vex::TraceChannel kStorageTrace{"storage"};

// Arguments for the trace, converted only when a line is written.
struct WideArg {
    const WCHAR *text;
};
inline std::ostream &operator<<(std::ostream &out, WideArg arg) {
    return out << (arg.text ? vex::Utf16ToUtf8(vex::WideView(arg.text)) : "(null)");
}
struct HexArg {
    unsigned long long value;
};
inline std::ostream &operator<<(std::ostream &out, HexArg arg) {
    return out << "0x" << std::hex << arg.value << std::dec;
}

// Runs a method's body inside the exception barrier (no exception leaves the library) and
// traces the call with its result. Arguments must be cheap to copy: they are written out only
// when the channel is on.
template <class Body, class... Args>
HRESULT Guarded(std::string_view method, Body &&body, const Args &...args) noexcept {
    const HRESULT hr = vex::ExceptionBarrier(std::forward<Body>(body));
    try {
        if constexpr (sizeof...(Args) == 0)
            kStorageTrace.Call(hr, method, std::string_view{});  // "Method() -> S_OK"
        else
            kStorageTrace.Call(hr, method, args...);
    } catch (...) {
    }
    return hr;
}

}  // namespace vex::storage
