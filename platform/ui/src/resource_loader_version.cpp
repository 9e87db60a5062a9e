// Version information: the block GetFileVersionInfo hands out and VerQueryValue reads.
//
// Block layout (native byte order, every part 4-byte aligned):
//   0  "VEXVER01"            8  u32 size of the block
//   12 u16 language, u16 code page (the translation)
//   16 VS_FIXEDFILEINFO      68 u32 count of string values
//   72 per value: u32 key units, u32 value units (both with terminator), key, value, padding
#include <platform/base/errors.h>
#include <platform/base/module.h>
#include <platform/base/paths.h>
#include <platform/ui/resources.h>

#include <cstring>

#include "resource_loader.h"

namespace vex::ui {
namespace {

// Every block starts with these eight bytes, and VerQueryValue refuses any block that doesn't.
constexpr char kVersionMagic[8] = {'V', 'E', 'X', 'V', 'E', 'R', '0', '1'};
constexpr std::size_t kTranslationOffset = 12;
constexpr std::size_t kFixedOffset = 16;
// With a 52-byte VS_FIXEDFILEINFO this comes to 68, as the layout above has it, and kValuesOffset
// comes to 72, the smallest size a block may claim.
constexpr std::size_t kCountOffset = kFixedOffset + sizeof(VS_FIXEDFILEINFO);
constexpr std::size_t kValuesOffset = kCountOffset + 4;

// Appends raw bytes in native byte order.
void Put(std::vector<unsigned char> &out, const void *data, std::size_t size) {
    const std::size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}

void PutU32(std::vector<unsigned char> &out, std::uint32_t v) {
    Put(out, &v, sizeof v);
}

// Writes the text with its terminator, size() + 1 units, matching the unit counts that
// BuildVersionBlock stores.
void PutText(std::vector<unsigned char> &out, const std::u16string &text) {
    Put(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

// memcpy reads the value even when p is not 4-byte aligned.
std::uint32_t GetU32(const unsigned char *p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Folds case only for ASCII A to Z; every other character must match exactly.
bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) {
            return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Returns four lowercase hex digits, high digit first: 0x0409 gives "0409".
std::u16string Hex4(WORD v) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string out;
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(v >> shift) & 0xF]);
    return out;
}

}  // namespace

std::vector<unsigned char> BuildVersionBlock(const ResourceSet &set) {
    const auto &info = set.fixedVersion;
    if (!info.present) return {};
    std::vector<unsigned char> out;
    Put(out, kVersionMagic, sizeof kVersionMagic);
    PutU32(out, 0);  // size, set at the end
    const WORD translation[2] = {info.language, info.codePage};
    Put(out, translation, sizeof translation);
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = 0xFEEF04BD;
    fixed.dwStrucVersion = 0x00010000;
    fixed.dwFileVersionMS = static_cast<DWORD>(info.fileVersion[0]) << 16 | info.fileVersion[1];
    fixed.dwFileVersionLS = static_cast<DWORD>(info.fileVersion[2]) << 16 | info.fileVersion[3];
    fixed.dwProductVersionMS =
        static_cast<DWORD>(info.productVersion[0]) << 16 | info.productVersion[1];
    fixed.dwProductVersionLS =
        static_cast<DWORD>(info.productVersion[2]) << 16 | info.productVersion[3];
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileFlags = info.fileFlags;
    fixed.dwFileOS = 0x00040004;
    fixed.dwFileType = info.fileType;
    Put(out, &fixed, sizeof fixed);
    PutU32(out, static_cast<std::uint32_t>(set.version.size()));
    // Each entry is 8 bytes of counts followed by both texts in UTF-16 units. Key "ab" (3 units)
    // and value "x" (2 units) take 8 + 10 = 18 bytes, padded to 20 so the next entry starts
    // aligned; VerQueryValue steps by the same rounding.
    for (const auto &[key, value] : set.version) {
        PutU32(out, static_cast<std::uint32_t>(key.size() + 1));
        PutU32(out, static_cast<std::uint32_t>(value.size() + 1));
        PutText(out, key);
        PutText(out, value);
        while (out.size() % 4 != 0) out.push_back(0);
    }
    const auto size = static_cast<std::uint32_t>(out.size());
    // The finished size goes at offset 8, right after the magic.
    std::memcpy(out.data() + sizeof kVersionMagic, &size, sizeof size);
    return out;
}

namespace {

// The version block of a module file, or empty with the error set.
std::vector<unsigned char> FileVersionBlock(LPCWSTR fileName) {
    DWORD error = 0;
    const auto path = vex::MapPath(fileName, &error);
    if (!path) {
        // MapPath may fail without setting an error, so a zero falls back to ERROR_FILE_NOT_FOUND.
        SetLastError(error == 0 ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : error);
        return {};
    }
    auto data = ReadResourceSection(*path, &error);
    if (!data) {
        // A file with no resource section reports ERROR_RESOURCE_TYPE_NOT_FOUND, the same as a
        // file whose resources hold no version info; other errors pass through as
        // ReadResourceSection set them.
        SetLastError(error == static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND)
                         ? static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND)
                         : error);
        return {};
    }
    const auto set = DecodeResourceData(data->data(), data->size());
    if (!set) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_DATA));
        return {};
    }
    auto block = BuildVersionBlock(*set);
    if (block.empty()) SetLastError(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    return block;
}

}  // namespace
}  // namespace vex::ui

// Returns the block's full size, or 0 with the last error set by FileVersionBlock. The file is
// read and decoded on each call, and again by GetFileVersionInfo.
DWORD GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle) {
    if (handle != nullptr) *handle = 0;
    const auto block = vex::ui::FileVersionBlock(fileName);
    return static_cast<DWORD>(block.size());
}

// The block is rebuilt from the file rather than taken over from GetFileVersionInfoSize, so the
// two calls agree only if the file does not change in between.
BOOL GetFileVersionInfo(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (data == nullptr || size == 0) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    auto block = vex::ui::FileVersionBlock(fileName);
    if (block.empty()) return FALSE;
    if (block.size() > size) {
        // Cut to the buffer; the block's own size says so, so that VerQueryValue never reads
        // past the buffer. Less than the fixed part is of no use.
        if (size < vex::ui::kValuesOffset) {
            SetLastError(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            return FALSE;
        }
        block.resize(size);
        const auto cut = static_cast<std::uint32_t>(size);
        // VerQueryValue checks every entry against this size field, so after the cut, entries past
        // the buffer fail instead of being read.
        std::memcpy(block.data() + 8, &cut, sizeof cut);
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

// Requires that block hold at least as many bytes as its size field claims, which
// GetFileVersionInfo keeps true. Outputs are cleared first, so a FALSE return leaves *buffer null
// and *length 0. Returned pointers point into the caller's block.
BOOL VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID *buffer, UINT *length) {
    using namespace vex::ui;
    if (buffer != nullptr) *buffer = nullptr;
    if (length != nullptr) *length = 0;
    if (block == nullptr || subBlock == nullptr || buffer == nullptr) return FALSE;
    const auto *bytes = static_cast<const unsigned char *>(block);
    if (std::memcmp(bytes, kVersionMagic, sizeof kVersionMagic) != 0) return FALSE;
    const std::uint32_t size = GetU32(bytes + 8);
    if (size < kValuesOffset) return FALSE;

    std::vector<std::u16string_view> parts;
    const std::u16string_view path(subBlock);
    std::size_t start = 0;
    // Splits on backslashes and drops empty parts: "\\" gives none and
    // "\\VarFileInfo\\Translation" gives two. Looping while start <= size takes the last part too:
    // for "a\\b" the parts are "a" and "b", then start reaches 4 and the loop ends.
    while (start <= path.size()) {
        auto end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    auto give = [&](const void *p, UINT n) {
        *buffer = const_cast<void *>(p);
        if (length != nullptr) *length = n;
        return TRUE;
    };
    // No parts means the root query, which is answered with the fixed info.
    if (parts.empty()) return give(bytes + kFixedOffset, sizeof(VS_FIXEDFILEINFO));
    WORD translation[2];
    std::memcpy(translation, bytes + kTranslationOffset, sizeof translation);
    if (parts.size() == 2 && SameText(parts[0], u"VarFileInfo") &&
        SameText(parts[1], u"Translation"))
        return give(bytes + kTranslationOffset, 4);
    // The middle part must name this block's translation: language 0x0409 with code page 0x04b0
    // must be written "040904b0", in either case.
    if (parts.size() != 3 || !SameText(parts[0], u"StringFileInfo") ||
        !SameText(parts[1], Hex4(translation[0]) + Hex4(translation[1])))
        return FALSE;
    const std::uint32_t count = GetU32(bytes + kCountOffset);
    std::size_t at = kValuesOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (size - at < 8) return FALSE;
        const std::uint32_t keyUnits = GetU32(bytes + at);
        const std::uint32_t valueUnits = GetU32(bytes + at + 4);
        // Computed in 64 bits so large unit counts cannot wrap before being compared with the
        // bytes left.
        const std::uint64_t entry = 8 + (std::uint64_t{keyUnits} + valueUnits) * 2;
        // Both counts include the terminator, so zero is refused; keyUnits - 1 below would
        // otherwise wrap.
        if (keyUnits == 0 || valueUnits == 0 || entry > size - at) return FALSE;
        const auto *key = reinterpret_cast<const char16_t *>(bytes + at + 8);
        if (SameText(std::u16string_view(key, keyUnits - 1), parts[2]))
            return give(key + keyUnits, valueUnits);
        // Steps to the next 4-byte boundary: an 18-byte entry advances by 20.
        at += static_cast<std::size_t>((entry + 3) / 4 * 4);
    }
    return FALSE;
}

namespace vex::ui {

// Returns empty on any failure, otherwise the four file version parts: dwFileVersionMS 0x00010002
// and dwFileVersionLS 0x00030004 give {1, 2, 3, 4}. It asks for the size first, then fills a
// buffer of exactly that size.
std::vector<int> ModuleFileVersion(const void *address) {
    const std::u16string path = vex::ModulePathFromAddress(address);
    if (path.empty()) return {};
    const DWORD size = GetFileVersionInfoSize(path.c_str(), nullptr);
    if (size == 0) return {};
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO *info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfo(path.c_str(), 0, size, block.data()) ||
        !VerQueryValue(block.data(), u"\\", reinterpret_cast<LPVOID *>(&info), &length) ||
        info == nullptr || length < sizeof(VS_FIXEDFILEINFO))
        return {};
    return {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
            HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
}

std::u16string LoadStringText(HINSTANCE module, UINT id) {
    LPCWSTR text = nullptr;
    // With a buffer length of 0, LoadString stores into text a pointer to the string itself and
    // returns its length instead of copying; the length, not a terminator, bounds the copy below.
    const int length = LoadString(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return {};
    return std::u16string(text, static_cast<std::size_t>(length));
}

}  // namespace vex::ui
