// How the settings store puts numbers and text into registry values and reads them back.
#pragma once

#include <platform/registry/registry.h>

#include <optional>
#include <string>
#include <string_view>

namespace vex::settings {

// Bytes read for a number and for a text value; data that does not fit counts as missing.
inline constexpr DWORD kNumberReadBytes = 80;
inline constexpr DWORD kTextReadBytes = 512;
// Bytes written for a number: its text, terminator and zero padding.
inline constexpr DWORD kNumberWriteBytes = 40;

// Parses leading blanks, an optional sign and decimal digits, stopping at the first other
// character; beyond the signed 32-bit range the result saturates at INT_MAX / INT_MIN.
// No digits read as 0.
int ParseSaturating(std::u16string_view text);

// A number: the value's data read as text; the missing-value sentinel (-9999) when the value is
// missing, unreadable or longer than the read buffer. The stored type is not looked at.
int ReadNumber(HKEY key, const char16_t *name, int missing);

// A text value (at most 255 characters); nothing when the value is missing, unreadable or
// longer than the read buffer.
std::optional<std::u16string> ReadText(HKEY key, const char16_t *name);

// Writes a number as the decimal text of its unsigned 32-bit value in 40 bytes of REG_SZ.
// Failures are ignored.
void WriteNumber(HKEY key, const char16_t *name, int value);

// Writes text with its terminator as REG_SZ. Failures are ignored.
void WriteText(HKEY key, const char16_t *name, const std::u16string &text);

}  // namespace vex::settings
