/*
 * Converts GUIDs to and from the braced 38-character text. ParseGuid checks the shape, the dashes
 * and the hex digits, then packs eleven numeric fields into the struct. FormatGuid prints
 * upper-case text through snprintf and widens it to UTF-16. StringFromGUID2, CLSIDFromString,
 * IIDFromString, GuidText and operator<< are all built on these two functions.
 */
#include <platform/base/hresult.h>
#include <platform/base/text.h>
#include <platform/com/guid.h>

#include <cstdio>
#include <ostream>

namespace vex {

std::optional<GUID> ParseGuid(std::u16string_view text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return std::nullopt;
    const std::u16string_view body = text.substr(1, 36);
    std::uint64_t fields[11] = {};
    // Offsets are into the body without its brace: fields 3 and 4 are the two bytes before the
    // last dash, and the six at 24 to 34 are the bytes after it.
    const int starts[] = {0, 9, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    const int widths[] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
    // The hex loop skips the dash positions, so they are checked here.
    for (int dash : {8, 13, 18, 23})
        if (body[static_cast<std::size_t>(dash)] != u'-') return std::nullopt;
    for (int f = 0; f < 11; ++f) {
        for (int i = 0; i < widths[f]; ++i) {
            const char16_t c = body[static_cast<std::size_t>(starts[f] + i)];
            // Non-ASCII characters are rejected before narrowing, so that, for example, U+0141
            // cannot truncate to 0x41 and pass as 'A'.
            const int h = c < 0x80 ? detail::HexValue(static_cast<char>(c)) : -1;
            if (h < 0) return std::nullopt;
            fields[f] = (fields[f] << 4) | static_cast<std::uint64_t>(h);
        }
    }
    GUID g{};
    g.Data1 = static_cast<DWORD>(fields[0]);
    g.Data2 = static_cast<WORD>(fields[1]);
    g.Data3 = static_cast<WORD>(fields[2]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(fields[3 + i]);
    return g;
}

std::u16string FormatGuid(const GUID &g) {
    // Holds the 38 characters plus snprintf's terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return Utf8ToUtf16(buf);
}

}  // namespace vex

int StringFromGUID2(REFGUID guid, LPWSTR buffer, int size) {
    // 38 characters plus the terminator need 39 places.
    if (buffer == nullptr || size < 39) return 0;
    const std::u16string text = vex::FormatGuid(guid);
    // copy writes no terminator, so the next line adds one.
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return 39;
}

HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid) {
    if (clsid == nullptr) return E_INVALIDARG;
    const auto guid = vex::ParseGuid(vex::WideView(text));
    if (!guid) return CO_E_CLASSSTRING;
    *clsid = *guid;
    return NOERROR;
}

HRESULT IIDFromString(LPCWSTR text, IID *iid) {
    if (iid == nullptr) return E_INVALIDARG;
    const auto guid = vex::ParseGuid(vex::WideView(text));
    // Bad text gives E_INVALIDARG here, where CLSIDFromString gives CO_E_CLASSSTRING.
    if (!guid) return E_INVALIDARG;
    *iid = *guid;
    return S_OK;
}

namespace vex {

std::string GuidText(const GUID &guid) {
    return Utf16ToUtf8(FormatGuid(guid));
}

}  // namespace vex

std::ostream &operator<<(std::ostream &out, const GUID &guid) {
    return out << vex::GuidText(guid);
}
