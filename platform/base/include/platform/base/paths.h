// Path mapping: the suite's paths are written as designed for a drive-letter system ("C:\",
// backslash joins). Both '\' and '/' separate; the drive prefix "C:" names the user's home
// folder; a plain Linux path passes through unchanged.
#pragma once

#include <platform/base/win_types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vex {

// The user's home folder ($HOME, else the password database), without a trailing '/'.
std::string HomeFolder();

// Maps a path to a Linux path (UTF-8). A drive other than C: does not exist: the result is
// empty and *error (when given) is ERROR_PATH_NOT_FOUND. An empty path gives ERROR_PATH_NOT_FOUND.
std::optional<std::string> MapPath(std::u16string_view path, DWORD *error = nullptr);

// Same, for a zero-terminated wide path (null gives ERROR_INVALID_PARAMETER).
std::optional<std::string> MapPath(LPCWSTR path, DWORD *error = nullptr);

}  // namespace vex
