/*
 * Numbers and text are both stored as UTF-16LE REG_SZ data and read back through fixed-size stack
 * buffers. Numbers are parsed from their text with saturation.
 */
#include "settings_values.h"

#include <platform/base/text.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace vex::settings {
namespace {

// The UTF-16LE text in the data, up to its first zero character.
std::u16string TextFromBytes(const BYTE *data, DWORD size) {
    std::u16string text =
        DecodeUtf16Le(std::string_view(reinterpret_cast<const char *>(data), size));
    // Data with no zero character is kept whole.
    const auto end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    return text;
}

void SetText(HKEY key, const char16_t *name, const std::string &data) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.data()),
                  static_cast<DWORD>(data.size()));
}

}  // namespace

int ParseSaturating(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - u'0');
        // Capping at INT_MAX + 1 keeps the product inside 64 bits and still lets "-2147483648"
        // yield INT_MIN. For example, "-99999999999" caps at 2147483648 and returns INT_MIN.
        if (magnitude > static_cast<std::int64_t>(INT_MAX) + 1)
            magnitude = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negative) return magnitude > INT_MAX ? INT_MIN : -static_cast<int>(magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

int ReadNumber(HKEY key, const char16_t *name, int missing) {
    BYTE buffer[kNumberReadBytes] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    // A value larger than the buffer fails the query and so counts as missing.
    if (RegQueryValueEx(key, name, nullptr, &type, buffer, &size) != ERROR_SUCCESS) return missing;
    // The text ends at its terminator or at the end of the data, never beyond the buffer.
    return ParseSaturating(TextFromBytes(buffer, size));
}

std::optional<std::u16string> ReadText(HKEY key, const char16_t *name) {
    BYTE buffer[kTextReadBytes] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, buffer, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::u16string text = TextFromBytes(buffer, size);
    // Room is left for the terminator: at most 255 characters are taken.
    if (text.size() > kTextReadBytes / 2 - 1) text.resize(kTextReadBytes / 2 - 1);
    return text;
}

void WriteNumber(HKEY key, const char16_t *name, int value) {
    // Negative values are written in their unsigned form, so -1 is stored as "4294967295".
    const std::string digits = std::to_string(static_cast<std::uint32_t>(value));
    std::string data = EncodeUtf16Le(Utf8ToUtf16(digits));
    // At most ten digits, or 20 bytes, so 40 bytes always leaves room for the terminator.
    data.resize(kNumberWriteBytes, '\0');  // the terminator and zero padding
    SetText(key, name, data);
}

void WriteText(HKEY key, const char16_t *name, const std::u16string &text) {
    std::string data = EncodeUtf16Le(text);
    // Two zero bytes form one UTF-16 terminator.
    data.append(2, '\0');
    SetText(key, name, data);
}

}  // namespace vex::settings
