// Byte arrays for compound files: in memory, and a file on disk; and writing a new content
// into any byte array, all or nothing.
#pragma once

#include <platform/storage/storage.h>

#include <string>
#include <vector>

namespace vex::storage {

// A file opened with the platform's CreateFile at path (a Linux path) with the given sharing;
// the handle is closed with the last reference.
ILockBytes *NewFileLockBytes(HANDLE file, std::string path, DWORD shareMode);
ILockBytes *NewMemoryLockBytes();

// Reads the whole content of a byte array.
HRESULT ReadContent(ILockBytes *source, std::vector<BYTE> &out);

// Makes bytes the whole content of target. When it fails the old content is left as it was:
// our own arrays replace it at once (a file by writing beside it, flushing and renaming over
// it); another ILockBytes is written in place and its old content written back on failure.
HRESULT ReplaceContent(ILockBytes *target, const std::vector<BYTE> &bytes);

}  // namespace vex::storage
