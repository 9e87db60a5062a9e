// Loading shared libraries ("modules") and the running program's own path.
#pragma once

#include <platform/base/win_types.h>

#include <string>

using FARPROC = void (*)();

// Loads a shared library (the path goes through the path mapping). Loading the same module
// again gives the same handle and counts a reference. Failure gives null with
// ERROR_MOD_NOT_FOUND (no such file) or ERROR_BAD_EXE_FORMAT (not loadable).
HMODULE LoadLibrary(LPCWSTR fileName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// Full path of a loaded module, or of the running program for a null module. When the buffer
// is too small the path is cut to size - 1 characters and terminated, the result is size and
// the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD size);

namespace vex {
// Full path of the loaded module (program or shared library) that contains the address; empty
// when none does. A module uses it with the address of one of its own functions.
std::u16string ModulePathFromAddress(const void *address);
}  // namespace vex
