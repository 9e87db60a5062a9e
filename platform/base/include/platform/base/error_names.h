// Names of HRESULTs and Win32 error codes, for messages and traces.
//
//   HresultName(E_OUTOFMEMORY)              "E_OUTOFMEMORY"
//   HresultName(HRESULT_FROM_WIN32(112))    "HRESULT_FROM_WIN32(ERROR_DISK_FULL)"
//   HresultName(0x80041234)                 "0x80041234"
//   Win32ErrorName(ERROR_DISK_FULL)         "ERROR_DISK_FULL"
//   Win32ErrorText(ERROR_DISK_FULL)         "disk full"
//   HresultText(STG_E_MEDIUMFULL)           "medium full"
//
// Libraries with codes of their own (the media runtime's VFW_E_* and events) add them once
// with RegisterHresultNames; a code registered twice keeps its first name.
#pragma once

#include <platform/base/win_types.h>

#include <span>
#include <string>

namespace vex {

struct HresultNameEntry {
    HRESULT code;
    const char *name;  // the symbol, "E_OUTOFMEMORY"
    const char *text;  // a few words for a person, "out of memory"; may be null
};

struct Win32ErrorNameEntry {
    DWORD code;
    const char *name;  // "ERROR_DISK_FULL"
    const char *text;  // "disk full"
};

// Adds names for codes the platform's base does not know. The entries must outlive every
// later lookup (static tables).
void RegisterHresultNames(std::span<const HresultNameEntry> entries);

// The symbol of `hr`, or its hexadecimal form "0x8xxxxxxx" when unknown.
std::string HresultName(HRESULT hr);
// A few words describing `hr` ("out of memory"), or its name when no text is known.
std::string HresultText(HRESULT hr);

// The symbol of a Win32 error ("ERROR_DISK_FULL"), or "error N" when unknown.
std::string Win32ErrorName(DWORD error);
// A few words ("disk full"), or "error N" when unknown.
std::string Win32ErrorText(DWORD error);

}  // namespace vex
