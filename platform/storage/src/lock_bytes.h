// Byte arrays for compound files: in memory, and a file on disk.
#pragma once

#include <platform/storage/storage.h>

namespace vex::storage {

// A file opened with the platform's CreateFile; the handle is closed with the last reference.
ILockBytes *NewFileLockBytes(HANDLE file);
ILockBytes *NewMemoryLockBytes();

}  // namespace vex::storage
