// The exception barrier: no C++ exception crosses an interface boundary of the platform.
//
// Every COM method and every C-style entry point whose body may throw (it allocates, or calls
// code that does) runs that body through ExceptionBarrier, which turns an escaping exception
// into the HRESULT the caller expects:
//
//   HRESULT Stream::Write(const void *data, ULONG size, ULONG *written) {
//       return vex::ExceptionBarrier([&] { return WriteImpl(data, size, written); });
//   }
//
//   std::bad_alloc, std::length_error     E_OUTOFMEMORY
//   vex::HresultError                     its HRESULT (throw one to report STG_E_MEDIUMFULL ...)
//   std::system_error (errno category)    HRESULT_FROM_WIN32 of the matching Win32 error
//   anything else                         E_UNEXPECTED
//
// Win32ExceptionBarrier does the same for calls that return Win32 error codes (the registry).
// Every conversion is written to the "exceptions" trace channel.
#pragma once

#include <platform/base/win_types.h>

#include <exception>
#include <utility>

namespace vex {

// Thrown inside a barrier to report a particular HRESULT.
class HresultError : public std::exception {
public:
    explicit HresultError(HRESULT hr) : hr_(hr) {}
    HRESULT Result() const noexcept { return hr_; }
    const char *what() const noexcept override { return "HRESULT failure"; }

private:
    HRESULT hr_;
};

// The HRESULT for the exception being handled; call only inside a catch block.
HRESULT HresultFromCurrentException() noexcept;
// The Win32 error code for the exception being handled; call only inside a catch block.
LONG Win32ErrorFromCurrentException() noexcept;

template <class F>
HRESULT ExceptionBarrier(F &&body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return HresultFromCurrentException();
    }
}

template <class F>
LONG Win32ExceptionBarrier(F &&body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return Win32ErrorFromCurrentException();
    }
}

}  // namespace vex
