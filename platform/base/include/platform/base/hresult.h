// HRESULT values used across the platform and the suite.
#pragma once

#include <platform/base/win_types.h>

namespace vex::detail {
// Reinterprets the bit pattern as a signed 32-bit value, so a code with the top bit set comes out
// negative: 0x80004005 becomes a negative HRESULT and reads as a failure.
constexpr HRESULT Hr(DWORD v) {
    return static_cast<HRESULT>(v);
}
}  // namespace vex::detail

// Only the sign decides: zero and every positive code succeed, so S_FALSE (1) passes SUCCEEDED
// even though it is not S_OK. Compare with S_OK when the difference matters.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
// True exactly for the negative codes, that is, those whose top (severity) bit is set.
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// NOERROR has the same value as S_OK, so the two compare equal.
inline constexpr HRESULT NOERROR = 0;

inline constexpr HRESULT E_NOTIMPL = vex::detail::Hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = vex::detail::Hr(0x80004002);
inline constexpr HRESULT E_POINTER = vex::detail::Hr(0x80004003);
inline constexpr HRESULT E_ABORT = vex::detail::Hr(0x80004004);
inline constexpr HRESULT E_FAIL = vex::detail::Hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = vex::detail::Hr(0x8000FFFF);
// These four carry the Win32 facility in their upper word and a Win32 error code in their low
// word, so HresultName can show them as wrapped Win32 errors when no registered entry matches.
inline constexpr HRESULT E_ACCESSDENIED = vex::detail::Hr(0x80070005);
inline constexpr HRESULT E_HANDLE = vex::detail::Hr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = vex::detail::Hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = vex::detail::Hr(0x80070057);

// Class creation.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = vex::detail::Hr(0x80040110);
// Like CLASS_E_NOAGGREGATION, these class and registration codes have the top bit set and so fail
// FAILED.
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = vex::detail::Hr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = vex::detail::Hr(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = vex::detail::Hr(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = vex::detail::Hr(0x80040151);
inline constexpr HRESULT SELFREG_E_CLASS = vex::detail::Hr(0x80040201);
inline constexpr HRESULT CO_E_NOTINITIALIZED = vex::detail::Hr(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = vex::detail::Hr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = vex::detail::Hr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = vex::detail::Hr(0x800401F9);
inline constexpr HRESULT RPC_E_CHANGED_MODE = vex::detail::Hr(0x80010106);

// Automation.
inline constexpr HRESULT DISP_E_BADVARTYPE = vex::detail::Hr(0x80020008);
// The automation codes are not in numeric order; this does not matter, because names are looked up
// by value.
inline constexpr HRESULT DISP_E_OVERFLOW = vex::detail::Hr(0x8002000A);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = vex::detail::Hr(0x80020005);

// Structured storage.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = vex::detail::Hr(0x80030001);
// The storage codes share one facility, so STG_E_ACCESSDENIED is a different value from
// E_ACCESSDENIED even though both have low word 5.
inline constexpr HRESULT STG_E_FILENOTFOUND = vex::detail::Hr(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = vex::detail::Hr(0x80030003);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = vex::detail::Hr(0x80030004);
inline constexpr HRESULT STG_E_ACCESSDENIED = vex::detail::Hr(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = vex::detail::Hr(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = vex::detail::Hr(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = vex::detail::Hr(0x80030009);
inline constexpr HRESULT STG_E_NOMOREFILES = vex::detail::Hr(0x80030012);
inline constexpr HRESULT STG_E_WRITEFAULT = vex::detail::Hr(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = vex::detail::Hr(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = vex::detail::Hr(0x80030020);
inline constexpr HRESULT STG_E_LOCKVIOLATION = vex::detail::Hr(0x80030021);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = vex::detail::Hr(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = vex::detail::Hr(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = vex::detail::Hr(0x80030070);
inline constexpr HRESULT STG_E_INVALIDHEADER = vex::detail::Hr(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = vex::detail::Hr(0x800300FC);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = vex::detail::Hr(0x800300FE);
inline constexpr HRESULT STG_E_INVALIDFLAG = vex::detail::Hr(0x800300FF);
inline constexpr HRESULT STG_E_REVERTED = vex::detail::Hr(0x80030102);
inline constexpr HRESULT STG_E_CANTSAVE = vex::detail::Hr(0x80030103);
inline constexpr HRESULT STG_E_OLDFORMAT = vex::detail::Hr(0x80030104);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = vex::detail::Hr(0x80030109);
