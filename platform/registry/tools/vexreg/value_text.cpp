/*
 * Converts registry value data between raw bytes and the text vexreg reads and prints. One type
 * table serves both TypeName and ParseTypeName, so the table's names are printed and accepted
 * alike. FormatData turns bytes into one display line and falls back to upper-case hex when the
 * type is not text or the size does not fit a number. ParseData goes the other way for set: it
 * builds terminated UTF-16LE strings and little-endian numbers, and gives a message on bad input.
 */
#include "value_text.h"

#include <platform/base/text.h>
#include <platform/registry/registry.h>

#include <cctype>
#include <charconv>
#include <cstdio>

namespace vex::tools::vexreg {
namespace {

const struct {
    DWORD type;
    const char *name;
} kTypes[] = {
    {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

std::u16string TextOf(const std::vector<BYTE> &data) {
    return DecodeUtf16Le(
        std::string_view(reinterpret_cast<const char *>(data.data()), data.size()));
}

// Two upper-case digits per byte with no separator: {0x00, 0xFF, 0x10} gives "00FF10".
std::string Hex(const std::vector<BYTE> &data) {
    std::string out;
    char buf[3];
    for (BYTE b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

// Hex needs at least one digit after the 0x prefix; "0x" alone is read as decimal and fails at the
// x. from_chars into an unsigned type refuses a sign, trailing characters and anything beyond 64
// bits, and maximum narrows the range further. For example, "0x1F" gives 31, while "4294967296"
// exceeds the DWORD maximum.
std::optional<std::uint64_t> ParseNumber(const std::string &text, std::uint64_t maximum) {
    if (text.empty()) return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *begin = text.data() + (hex ? 2 : 0);
    const char *end = text.data() + text.size();
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
    if (ec != std::errc() || ptr != end || value > maximum) return std::nullopt;
    return value;
}

}  // namespace

// An unknown type is named by its hex number, so 0x4321 gives "REG_0x4321"; ParseTypeName does not
// accept that form back.
std::string TypeName(DWORD type) {
    for (const auto &t : kTypes)
        if (t.type == type) return t.name;
    char buf[32];
    std::snprintf(buf, sizeof buf, "REG_0x%X", type);
    return buf;
}

// Upper-cases the input first, so "reg_dword" matches REG_DWORD.
std::optional<DWORD> ParseTypeName(const std::string &name) {
    std::string upper;
    for (char c : name)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    for (const auto &t : kTypes)
        if (upper == t.name) return t.type;
    return std::nullopt;
}

std::vector<BYTE> TextBytes(const std::u16string &text) {
    const std::string bytes = EncodeUtf16Le(text);
    std::vector<BYTE> out(bytes.begin(), bytes.end());
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::string FormatData(DWORD type, const std::vector<BYTE> &data) {
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::u16string text = TextOf(data);
            // Stops at the first NUL, so bytes after the terminator are not shown.
            text = text.substr(0, text.find(u'\0'));
            return Utf16ToUtf8(text);
        }
        case REG_MULTI_SZ: {
            std::u16string text = TextOf(data);
            while (!text.empty() && text.back() == 0) text.pop_back();
            std::string out;
            std::size_t start = 0;
            for (;;) {
                const auto end = text.find(u'\0', start);
                out += Utf16ToUtf8(text.substr(start, end - start));
                if (end == std::u16string::npos) break;
                out += "\\0";
                start = end + 1;
            }
            return out;
        }
        case REG_DWORD:
            if (data.size() == 4) {
                char buf[16];
                // Little-endian. The top byte is cast to DWORD before the shift by 24, so the
                // shift is not done on a promoted int.
                std::snprintf(buf, sizeof buf, "0x%x",
                              data[0] | (data[1] << 8) | (data[2] << 16) |
                                  (static_cast<DWORD>(data[3]) << 24));
                return buf;
            }
            break;
        case REG_QWORD:
            if (data.size() == 8) {
                std::uint64_t v = 0;
                for (int i = 7; i >= 0; --i) v = (v << 8) | data[static_cast<std::size_t>(i)];
                char buf[24];
                std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
                return buf;
            }
            break;
        default:
            break;
    }
    // DWORD and QWORD data of the wrong size also end up here and are shown as hex bytes.
    return Hex(data);
}

// With commas, every comma must close a group of exactly two digits. Without commas, each run of
// digits between separators is split into pairs and must have even length, so "abc" fails. Empty
// text gives no bytes.
std::optional<std::vector<BYTE>> ParseHexBytes(const std::string &text, bool commas) {
    std::vector<BYTE> out;
    std::string digits;
    auto flush = [&]() -> bool {
        if (digits.empty()) return true;
        if (digits.size() % 2 != 0) return false;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            unsigned v = 0;
            if (std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16).ec != std::errc())
                return false;
            out.push_back(static_cast<BYTE>(v));
        }
        digits.clear();
        return true;
    };
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c);
            if (commas && digits.size() > 2) return std::nullopt;
        } else if (c == ',' || c == ' ' || c == '\t') {
            if (commas && c == ',' && digits.size() != 2) return std::nullopt;
            if (!flush()) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!flush()) return std::nullopt;
    return out;
}

std::optional<std::vector<BYTE>> ParseData(DWORD type, const std::string &text,
                                           std::string &error) {
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            return TextBytes(Utf8ToUtf16(text));
        case REG_MULTI_SZ: {
            std::vector<BYTE> out;
            std::size_t start = 0;
            for (;;) {
                // Splits on the two characters backslash and zero. "one\0two" gives one, NUL NUL,
                // two, NUL NUL, then the final NUL NUL list terminator. A trailing separator is
                // allowed; an empty string before or between separators is refused.
                const auto end = text.find("\\0", start);
                const std::string part = text.substr(start, end - start);
                if (!part.empty() || end != std::string::npos) {
                    if (part.empty()) {
                        error = "REG_MULTI_SZ cannot hold an empty string";
                        return std::nullopt;
                    }
                    auto bytes = TextBytes(Utf8ToUtf16(part));
                    out.insert(out.end(), bytes.begin(), bytes.end());
                }
                if (end == std::string::npos) break;
                start = end + 2;
            }
            out.push_back(0);
            out.push_back(0);
            return out;
        }
        case REG_DWORD:
        case REG_QWORD: {
            const bool dword = type == REG_DWORD;
            // Stored little-endian, so 0x1F becomes 1F 00 00 00.
            const auto v = ParseNumber(text, dword ? 0xFFFFFFFFull : ~0ull);
            if (!v) {
                error = "not a " + std::string(dword ? "32" : "64") +
                        "-bit unsigned number (decimal or 0x hex): " + text;
                return std::nullopt;
            }
            std::vector<BYTE> out;
            for (int i = 0; i < (dword ? 4 : 8); ++i)
                out.push_back(static_cast<BYTE>(*v >> (8 * i)));
            return out;
        }
        default: {
            // Every other type, including REG_BINARY and REG_NONE, takes hex bytes; empty text
            // gives empty data.
            auto bytes = ParseHexBytes(text, false);
            if (!bytes) error = "not hex bytes: " + text;
            return bytes;
        }
    }
}

}  // namespace vex::tools::vexreg
