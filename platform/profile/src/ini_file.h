// The file side of INI files: reading, the checks before a write, and the atomic replacement.
// Functions return a Win32 error code, ERROR_SUCCESS when they succeed.
#pragma once

#include <platform/base/win_types.h>

#include <string>

namespace vex::profile {

// The folder part of a path ("." for a bare name).
std::string ParentFolder(const std::string &path);

// Follows symbolic links at the end of `path` to the file they lead to, which need not exist
// yet; relative links are taken from the link's own folder.
DWORD ResolveLinks(std::string &path);

// The whole file; ERROR_FILE_NOT_FOUND when there is none.
DWORD ReadWholeFile(const std::string &path, std::string &bytes);

// ERROR_ACCESS_DENIED when the caller may not change the file at `path` (a file without a
// write permission bit, as a read-only file refuses the superuser too; a folder; a file the
// caller's rights do not allow), or may not create it in its folder.
DWORD CheckWritable(const std::string &path);

// Replaces the file with `bytes` through a temporary file beside it: readers see either the
// old or the new file, and a failure leaves the old one. Keeps the old file's permissions.
DWORD ReplaceFile(const std::string &path, const std::string &bytes);

}  // namespace vex::profile
