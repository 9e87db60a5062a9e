/*
 * Picks the source filter for a file in three steps. First it reads up to kCheckedBytes from each
 * end of the file and tests those bytes against check-bytes patterns registered under HKCR\Media
 * Type. Next it tries the file's extension. If neither matches, the File Source (Async) choice
 * stays in place. ChooseFileSource does the file reading and the registry walk, and
 * MatchesCheckBytes tests one pattern using the small text parsers above it. The file is read once
 * and closed before the registry is touched, so every pattern is tested only against the head and
 * tail buffers.
 */
#include "file_source_choice.h"

#include <platform/base/files.h>
#include <platform/base/handles.h>
#include <platform/com/guid.h>
#include <platform/media/guids.h>
#include <platform/registry/registry.h>

#include <optional>

#include "filter_registry.h"

namespace vex::media::detail {
namespace {

// Bytes looked at, at each end of the file: patterns beyond them do not match.
constexpr DWORD kCheckedBytes = 64 * 1024;

// Strips spaces and tabs only, from both ends, so patterns written as "0, 4, , 1234" still parse;
// a string of blanks becomes empty.
std::u16string Trim(std::u16string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && (text[a] == u' ' || text[a] == u'\t')) ++a;
    while (b > a && (text[b - 1] == u' ' || text[b - 1] == u'\t')) --b;
    return std::u16string(text.substr(a, b - a));
}

// Accepts an optional leading minus, then 1 to 12 decimal digits. Anything else gives nullopt: a
// plus sign, inner spaces, or a lone "-". Twelve digits keep v below 10^12, far from overflowing
// long long. "-16" reads 16 and returns -16.
std::optional<long long> ParseDecimal(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = text[0] == u'-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 12) return std::nullopt;
    long long v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    return negative ? -v : v;
}

// Expects exactly count bytes, two hex digits each, in either case: "0aFF" with count 2 gives
// {0x0A, 0xFF}. A wrong length or any non-hex character gives nullopt.
std::optional<std::vector<BYTE>> ParseHex(std::u16string_view text, std::size_t count) {
    if (text.size() != count * 2) return std::nullopt;
    std::vector<BYTE> bytes(count);
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<BYTE>(hi * 16 + lo);
    }
    return bytes;
}

// Splits on every comma and keeps empty parts. "0,4,,1234" gives four parts, the third empty (an
// all-ones mask). A trailing comma yields an empty last part, which then fails to parse.
std::vector<std::u16string> SplitCommas(std::u16string_view text) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(u',', start);
        // When no comma is left, comma is npos, and substr clamps the length to the end of the
        // text.
        parts.push_back(Trim(text.substr(start, comma - start)));
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    return parts;
}

std::vector<std::u16string> SubkeyNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        // Reset on every pass, because RegEnumKeyEx overwrites it with the name's length. The loop
        // ends at the first failing index, normally ERROR_NO_MORE_ITEMS.
        DWORD size = 256;
        if (RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

std::vector<std::u16string> ValueNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD size = 256;
        if (RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

// Folds case only for ASCII letters, which is enough for the fixed value name "Source Filter".
bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// nullopt when the value is missing or its text is not a GUID.
std::optional<CLSID> ReadClsid(HKEY key, LPCWSTR name) {
    const auto text = ReadText(key, name);
    if (!text) return std::nullopt;
    return ParseGuid(*text);
}

}  // namespace

// Every group of four parts must match. A group that does not parse fails the whole pattern; it is
// never skipped.
bool MatchesCheckBytes(std::u16string_view pattern, const std::vector<BYTE> &head,
                       const std::vector<BYTE> &tail, ULONGLONG size) {
    const auto parts = SplitCommas(pattern);
    // A part count that is not a multiple of four fails the pattern, for example three parts with
    // no value.
    if (parts.empty() || parts.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < parts.size(); i += 4) {
        const auto offset = ParseDecimal(parts[i]);
        const auto count = ParseDecimal(parts[i + 1]);
        // cb must be from 1 to kCheckedBytes, since no more than that many bytes are kept at
        // either end.
        if (!offset || !count || *count <= 0 || *count > kCheckedBytes) return false;
        const auto n = static_cast<std::size_t>(*count);
        const auto value = ParseHex(parts[i + 3], n);
        auto mask = parts[i + 2].empty() ? std::optional(std::vector<BYTE>(n, 0xFF))
                                         : ParseHex(parts[i + 2], n);
        if (!value || !mask) return false;
        // Where the bytes lie: from the start, or (negative offsets) from the end.
        const BYTE *at = nullptr;
        if (*offset >= 0) {
            const auto from = static_cast<ULONGLONG>(*offset);
            // Non-negative offsets count from the start, and the group must end inside head:
            // offset 8 with cb 4 needs at least 12 bytes read.
            if (from + n > head.size()) return false;
            at = head.data() + from;
        } else {
            const auto back = static_cast<ULONGLONG>(-*offset);
            // back is the distance from the end of the file to the first checked byte. So it must
            // cover the cb bytes and fit in both the file and tail. Offset -4 with cb 2 and a
            // 100-byte tail checks tail[96] and tail[97].
            if (back > size || back > tail.size() || back < n) return false;
            at = tail.data() + (tail.size() - back);
        }
        for (std::size_t k = 0; k < n; ++k)
            if ((at[k] & (*mask)[k]) != (*value)[k]) return false;
    }
    return true;
}

HRESULT ChooseFileSource(LPCWSTR file, FileSourceChoice &choice) {
    // The fallback is set first, so every early S_OK below leaves the File Source (Async) with no
    // type.
    choice = {CLSID_AsyncReader, GUID_NULL, GUID_NULL};
    HANDLE handle = CreateFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The only failing result is a file that cannot be opened; registry problems never fail the
    // call.
    if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    std::vector<BYTE> head(kCheckedBytes), tail;
    LARGE_INTEGER size{};
    DWORD read = 0;
    GetFileSizeEx(handle, &size);
    // A failed read counts as zero bytes. That leaves head empty, so no group with a non-negative
    // offset can match.
    if (!ReadFile(handle, head.data(), kCheckedBytes, &read, nullptr)) read = 0;
    head.resize(read);
    const auto total = static_cast<ULONGLONG>(size.QuadPart);
    // A file no longer than what was read is already whole in head. So tail is the same bytes, and
    // negative offsets count back from its end.
    if (total <= head.size()) {
        tail = head;
    } else {
        LARGE_INTEGER from{};
        // Starts kCheckedBytes before the end, so tail holds the file's last bytes, ending at its
        // size.
        from.QuadPart = static_cast<LONGLONG>(total - std::min<ULONGLONG>(total, kCheckedBytes));
        tail.resize(kCheckedBytes);
        if (!SetFilePointerEx(handle, from, nullptr, FILE_BEGIN) ||
            !ReadFile(handle, tail.data(), kCheckedBytes, &read, nullptr))
            read = 0;
        tail.resize(read);
    }
    CloseHandle(handle);

    UniqueHKey types;
    // Without the Media Type key there are no patterns and no extension entries either, so the
    // fallback stands.
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, u"Media Type", 0, KEY_READ, types.Put()) != ERROR_SUCCESS)
        return S_OK;
    for (const auto &majorName : SubkeyNames(types.Get())) {
        const auto major = ParseGuid(majorName);
        if (!major) continue;  // "Extensions"
        UniqueHKey majorKey;
        if (RegOpenKeyEx(types.Get(), majorName.c_str(), 0, KEY_READ, majorKey.Put()) !=
            ERROR_SUCCESS)
            continue;
        for (const auto &subName : SubkeyNames(majorKey.Get())) {
            const auto subtype = ParseGuid(subName);
            UniqueHKey subKey;
            if (!subtype || RegOpenKeyEx(majorKey.Get(), subName.c_str(), 0, KEY_READ,
                                         subKey.Put()) != ERROR_SUCCESS)
                continue;
            const auto source = ReadClsid(subKey.Get(), u"Source Filter");
            if (!source) continue;
            for (const auto &valueName : ValueNames(subKey.Get())) {
                // Every other value of a subtype key is a pattern. The first one that matches, in
                // registry enumeration order across all major types and subtypes, decides the
                // choice.
                if (SameText(valueName, u"Source Filter")) continue;
                const auto pattern = ReadText(subKey.Get(), valueName.c_str());
                if (pattern && MatchesCheckBytes(*pattern, head, tail, total)) {
                    choice = {*source, *major, *subtype};
                    return S_OK;
                }
            }
        }
    }

    // Reached only when no pattern matched.
    const std::u16string_view name(file);
    const std::size_t dot = name.rfind(u'.');
    const std::size_t slash = name.find_last_of(u"\\/");
    // A dot before the last separator belongs to a directory, as in dir.v2\clip, so such a file
    // has no extension.
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash))
        return S_OK;
    UniqueHKey extension;
    // The extension keeps its dot: clip.mpg looks up Extensions\.mpg under the Media Type key
    // opened above.
    const std::u16string path = u"Extensions\\" + std::u16string(name.substr(dot));
    if (RegOpenKeyEx(types.Get(), path.c_str(), 0, KEY_READ, extension.Put()) != ERROR_SUCCESS)
        return S_OK;
    // Without a Source Filter value the extension entry is ignored. With one, each type field
    // changes only if its value is present and parses; otherwise it stays GUID_NULL.
    if (const auto source = ReadClsid(extension.Get(), u"Source Filter")) {
        choice.source = *source;
        if (const auto major = ReadClsid(extension.Get(), u"Media Type")) choice.majorType = *major;
        if (const auto sub = ReadClsid(extension.Get(), u"Subtype")) choice.subtype = *sub;
    }
    return S_OK;
}

}  // namespace vex::media::detail
