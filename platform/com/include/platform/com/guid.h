// GUIDs: class and interface identifiers, and their braced upper-case text form
// "{743F2291-B762-42FC-9C0C-3014A5A628FE}" used in the registry.
#pragma once

#include <platform/base/win_types.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    friend constexpr bool operator==(const GUID &a, const GUID &b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    // Field by field, so that sorted containers and maps can key on GUIDs.
    friend constexpr bool operator<(const GUID &a, const GUID &b) {
        if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
        return false;
    }
};

// Hashing for unordered containers, straight from the bits.
template <>
struct std::hash<GUID> {
    std::size_t operator()(const GUID &g) const noexcept {
        std::uint64_t tail = 0;
        for (int i = 0; i < 8; ++i) tail = (tail << 8) | g.Data4[i];
        const std::uint64_t head =
            (std::uint64_t{g.Data1} << 32) | (std::uint64_t{g.Data2} << 16) | g.Data3;
        std::uint64_t h = head * 0x9E3779B97F4A7C15ull ^ tail;
        h ^= h >> 32;
        return static_cast<std::size_t>(h * 0xD6E8FEB86659FD93ull);
    }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID &;
using REFIID = const IID &;
using REFCLSID = const CLSID &;
using LPCLSID = CLSID *;

inline constexpr GUID GUID_NULL{};

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
constexpr bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

namespace vex {

namespace detail {
constexpr int HexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}
constexpr std::uint64_t HexField(const char *text, int digits) {
    std::uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int h = HexValue(text[i]);
        if (h < 0) throw "not a hex digit";  // compile-time error in constant evaluation
        v = (v << 4) | static_cast<std::uint64_t>(h);
    }
    return v;
}
}  // namespace detail

// A GUID from its text without braces, for constants:
// MakeGuid("743F2291-B762-42FC-9C0C-3014A5A628FE").
consteval GUID MakeGuid(const char (&text)[37]) {
    GUID g{};
    g.Data1 = static_cast<DWORD>(detail::HexField(text, 8));
    g.Data2 = static_cast<WORD>(detail::HexField(text + 9, 4));
    g.Data3 = static_cast<WORD>(detail::HexField(text + 14, 4));
    g.Data4[0] = static_cast<BYTE>(detail::HexField(text + 19, 2));
    g.Data4[1] = static_cast<BYTE>(detail::HexField(text + 21, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<BYTE>(detail::HexField(text + 24 + 2 * i, 2));
    return g;
}

// Parses the braced form (hex digits of either case); nothing for anything else.
std::optional<GUID> ParseGuid(std::u16string_view text);

// The braced, upper-case form (38 characters).
std::u16string FormatGuid(const GUID &guid);
// The same in UTF-8, for messages and traces.
std::string GuidText(const GUID &guid);

}  // namespace vex

// Writes the braced form (traces, test failure messages).
std::ostream &operator<<(std::ostream &out, const GUID &guid);

namespace vex {}  // namespace vex

// Writes the braced form with its terminator; returns the characters written including the
// terminator (39), or 0 when the buffer holds fewer than 39.
int StringFromGUID2(REFGUID guid, LPWSTR buffer, int size);

// Parse the braced form; CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCWSTR text, IID *iid);
