// Kernel object handles: every synchronisation object and open file is reached through a
// HANDLE from the process-wide handle table and closed with CloseHandle.
#pragma once

#include <platform/base/errors.h>
#include <platform/base/win_types.h>

#include <memory>

BOOL CloseHandle(HANDLE handle);

namespace vex {

// Base of everything a HANDLE can name.
class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// Enters an object into the handle table and returns its new handle.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null when the handle is not open. The object stays alive
// while the caller holds the pointer, even when another thread closes the handle meanwhile.
std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle);

// The object behind a handle when it is of type T; otherwise null with the last error set to
// ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> LookUpHandleAs(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(LookUpHandle(handle));
    if (!object) SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return object;
}

}  // namespace vex
