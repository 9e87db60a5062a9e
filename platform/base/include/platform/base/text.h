// UTF-16 text (the platform's wide strings) and its conversion to and from UTF-8.
#pragma once

#include <platform/base/win_types.h>

#include <span>
#include <string>
#include <string_view>

namespace vex {

// Converts UTF-8 to UTF-16. Malformed input becomes U+FFFD, one per bad sequence.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Converts UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Length of a zero-terminated wide string; 0 for a null pointer.
std::size_t WideLength(const WCHAR *text);

// A view of a zero-terminated wide string; empty for a null pointer.
inline std::u16string_view WideView(const WCHAR *text) {
    return {text, WideLength(text)};
}

// Upper-case form of one UTF-16 unit for case-insensitive names (ASCII, Latin-1, Latin
// Extended-A, Greek, Cyrillic and full-width Latin letters; other units are unchanged).
char16_t FoldCase(char16_t c);

// Upper-case form of a whole string, unit by unit (see FoldCase).
std::u16string FoldCase(std::u16string_view text);

// Case-insensitive equality in the sense of FoldCase.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// Formats `format` (a resource string such as "Version %d.%02d") with integer arguments: %d
// with an optional flag '0' and a width, and %%. Anything else is copied as it stands, and so is
// a conversion without an argument left, so a damaged format string never reads past `args`.
std::u16string FormatIntegers(std::u16string_view format, std::span<const int> args);

}  // namespace vex

namespace vex {

// UTF-16LE bytes as stored in files and binary values: two bytes per unit, low byte first.
// An odd trailing byte is not part of any unit and is left out of the result; callers that
// must keep it (a rewrite of a file) take it from `bytes` themselves.
std::u16string DecodeUtf16Le(std::string_view bytes);

// The UTF-16LE bytes of `text`, without a byte-order mark or terminator.
std::string EncodeUtf16Le(std::u16string_view text);

}  // namespace vex
