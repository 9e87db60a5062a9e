#include "settings_values.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace vex::settings {
namespace {

std::u16string TextFromBytes(const BYTE *data, DWORD size) {
    std::u16string text;
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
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
    const std::string digits = std::to_string(static_cast<std::uint32_t>(value));
    BYTE data[kNumberWriteBytes] = {};
    for (std::size_t i = 0; i < digits.size(); ++i) data[2 * i] = static_cast<BYTE>(digits[i]);
    RegSetValueEx(key, name, 0, REG_SZ, data, kNumberWriteBytes);
}

void WriteText(HKEY key, const char16_t *name, const std::u16string &text) {
    std::vector<BYTE> data;
    data.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        data.push_back(static_cast<BYTE>(c & 0xFF));
        data.push_back(static_cast<BYTE>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    RegSetValueEx(key, name, 0, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
}

}  // namespace vex::settings
