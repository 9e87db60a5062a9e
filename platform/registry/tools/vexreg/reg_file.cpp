/*
 * Writes a key and everything below it as .reg text, and reads such text back into the registry.
 * Export walks the tree with ExportTree, turns each value into a line with ValueLine (quoted text,
 * dword: or hex forms wrapped by HexData), and ExportKey adds the header and a UTF-16LE byte-order
 * mark. Import decodes the file, joins continued lines and parses every line into an Operation. It
 * runs Check over all of them before anything is written, then applies them in file order inside
 * one WriteBatch that is committed at the end; any earlier return leaves the batch uncommitted.
 */
#include "reg_file.h"

#include <platform/base/error_names.h>
#include <platform/base/text.h>
#include <platform/registry/batch.h>
#include <platform/registry/registry.h>

#include <charconv>
#include <cstdio>
#include <optional>

#include "value_text.h"

namespace vex::tools::vexreg {
namespace {

// The first non-blank line of an imported file must equal this exactly, and export writes it
// first.
constexpr char16_t kHeader[] = u"Windows Registry Editor Version 5.00";

std::u16string Quote(const std::u16string &text) {
    std::u16string out = u"\"";
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"') out.push_back(u'\\');
        out.push_back(c);
    }
    out.push_back(u'"');
    return out;
}

// The text of a REG_SZ value when it can be written as "..." and read back to the same bytes.
std::optional<std::u16string> CleanText(const std::vector<BYTE> &data) {
    // UTF-16 needs an even number of bytes, and at least one unit for the terminator.
    if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    std::u16string text =
        DecodeUtf16Le(std::string_view(reinterpret_cast<const char *>(data.data()), data.size()));
    // The data must end in a NUL, which the quoted form drops; anything else is written in the hex
    // form instead.
    if (text.back() != 0) return std::nullopt;
    text.pop_back();
    // An inner NUL or a line break cannot be carried by a one-line quoted string.
    for (char16_t c : text)
        if (c == 0 || c == u'\r' || c == u'\n') return std::nullopt;
    // A UTF-8 round trip changes text that holds unpaired surrogates, so such text falls back to
    // hex too.
    if (Utf8ToUtf16(Utf16ToUtf8(text)) != text) return std::nullopt;  // lone surrogates
    return text;
}

// Writes each byte as two lower-case hex digits separated by commas. Once the column passes 76
// after a comma, the line continues with a backslash, CRLF and a two-space indent, and the count
// restarts at 2. No comma follows the last byte, so the data never ends on a continuation.
std::u16string HexData(const std::u16string &prefix, const std::vector<BYTE> &data) {
    std::u16string out = prefix;
    std::size_t column = out.size();
    for (std::size_t i = 0; i < data.size(); ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        out += Utf8ToUtf16(buf);
        column += 2;
        if (i + 1 < data.size()) {
            out.push_back(u',');
            ++column;
            if (column > 76) {
                out += u"\\\r\n  ";
                column = 2;
            }
        }
    }
    return out;
}

std::u16string ValueLine(const std::u16string &name, DWORD type, const std::vector<BYTE> &data) {
    std::u16string line = name.empty() ? u"@" : Quote(name);
    line.push_back(u'=');
    if (type == REG_SZ) {
        if (auto text = CleanText(data)) return line + Quote(*text);
    }
    // Only a four-byte REG_DWORD uses the dword: form; any other length falls through to the
    // hex(...) form.
    if (type == REG_DWORD && data.size() == 4) {
        char buf[16];
        std::snprintf(
            buf, sizeof buf, "dword:%08x",
            data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24));
        return line + Utf8ToUtf16(buf);
    }
    if (type == REG_BINARY) return HexData(line + u"hex:", data);
    char prefix[24];
    // Every other type keeps its code in hex, e.g. type 0x1234 gives hex(1234):, so an import can
    // restore it.
    std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
    return HexData(line + Utf8ToUtf16(prefix), data);
}

// Writes the key and every key below it, parents before children and siblings in the order
// the registry enumerates them. The keys still to visit are kept on a list of their own, not
// on the call stack, so the depth of the tree costs no stack.
LONG ExportTree(const KeyName &top, std::u16string &out) {
    std::vector<std::u16string> pending{top.path};  // the next key to write is at the back
    std::vector<WCHAR> nameBuffer(registry::kMaxValueNameLength + 1);
    std::vector<std::u16string> children;
    while (!pending.empty()) {
        const KeyName name{top.root, std::move(pending.back())};
        pending.pop_back();
        UniqueHKey key;
        LONG status = RegOpenKeyEx(name.root, name.path.c_str(), 0, KEY_READ, key.Put());
        // A key that cannot be opened or enumerated stops the whole export with its error, and
        // ExportKey then leaves fileBytes untouched.
        if (status != ERROR_SUCCESS) return status;
        out += u"[" + FullKeyName(name) + u"]\r\n";
        // Each value is enumerated twice: once with no buffer to learn its data size, then into a
        // buffer of that size. nameSize is reset before each call because the call overwrites it.
        for (DWORD i = 0;; ++i) {
            auto nameSize = static_cast<DWORD>(nameBuffer.size());
            DWORD type = 0, size = 0;
            status = RegEnumValue(key.Get(), i, nameBuffer.data(), &nameSize, nullptr, &type,
                                  nullptr, &size);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS) return status;
            std::vector<BYTE> data(size);
            nameSize = static_cast<DWORD>(nameBuffer.size());
            status = RegEnumValue(key.Get(), i, nameBuffer.data(), &nameSize, nullptr, &type,
                                  data.data(), &size);
            if (status != ERROR_SUCCESS) return status;
            data.resize(size);
            out += ValueLine({nameBuffer.data(), nameSize}, type, data) + u"\r\n";
        }
        out += u"\r\n";
        children.clear();
        for (DWORD i = 0;; ++i) {
            WCHAR child[registry::kMaxKeyNameLength + 1];
            DWORD size = registry::kMaxKeyNameLength + 1;
            status = RegEnumKeyEx(key.Get(), i, child, &size, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS) return status;
            children.push_back(name.path + (name.path.empty() ? u"" : u"\\") +
                               std::u16string(child, size));
        }
        // Children are pushed in reverse, so the first one enumerated sits at the back and is
        // written next, with its whole subtree before its next sibling; for children A and B,
        // pending ends with B, A.
        pending.insert(pending.end(), std::make_move_iterator(children.rbegin()),
                       std::make_move_iterator(children.rend()));
    }
    return ERROR_SUCCESS;
}

// An FF FE mark means UTF-16LE; otherwise the bytes are read as UTF-8, skipping a UTF-8 byte-order
// mark if there is one.
std::u16string DecodeFile(const std::string &bytes) {
    if (bytes.size() >= 2 && static_cast<BYTE>(bytes[0]) == 0xFF &&
        static_cast<BYTE>(bytes[1]) == 0xFE)
        return DecodeUtf16Le(std::string_view(bytes).substr(2));
    std::string_view view(bytes);
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    return Utf8ToUtf16(view);
}

// One change read from the file, kept until every line has been parsed and checked; name is empty
// for the default value.
struct Operation {
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue } kind;
    KeyName key;
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    int line = 0;  // where the file asks for it
};

// Reads a quoted string with \\ and \" escapes starting at text[pos] == '"'.
std::optional<std::u16string> ReadQuoted(const std::u16string &text, std::size_t &pos) {
    std::u16string out;
    // A backslash makes the next character literal, and a backslash at the very end is kept as
    // itself. On success pos points just past the closing quote; nullopt means the text ended
    // first.
    for (++pos; pos < text.size(); ++pos) {
        const char16_t c = text[pos];
        if (c == u'"') {
            ++pos;
            return out;
        }
        if (c == u'\\' && pos + 1 < text.size()) ++pos;
        out.push_back(text[pos]);
    }
    return std::nullopt;
}

bool ParseValueData(const std::u16string &text, Operation &op) {
    if (text == u"-") {
        op.kind = Operation::kDeleteValue;
        return true;
    }
    op.kind = Operation::kSetValue;
    if (!text.empty() && text[0] == u'"') {
        std::size_t pos = 0;
        auto value = ReadQuoted(text, pos);
        // The closing quote must end the data; anything after it makes the line malformed.
        if (!value || pos != text.size()) return false;
        op.type = REG_SZ;
        op.data = TextBytes(*value);
        return true;
    }
    const std::string ascii = Utf16ToUtf8(text);
    if (ascii.rfind("dword:", 0) == 0) {
        const std::string digits = ascii.substr(6);
        DWORD v = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
        // Takes one to eight hex digits and nothing else, and from_chars also rejects a value too
        // large for a DWORD.
        if (digits.empty() || digits.size() > 8 || ec != std::errc() ||
            ptr != digits.data() + digits.size())
            return false;
        op.type = REG_DWORD;
        // Stored little-endian, so dword:00000102 gives 02 01 00 00.
        op.data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                   static_cast<BYTE>(v >> 24)};
        return true;
    }
    std::string hex;
    if (ascii.rfind("hex:", 0) == 0) {
        op.type = REG_BINARY;
        hex = ascii.substr(4);
    } else if (ascii.rfind("hex(", 0) == 0) {
        // hex(code): carries the type number in hex between the parentheses.
        const auto close = ascii.find("):");
        if (close == std::string::npos) return false;
        const std::string code = ascii.substr(4, close - 4);
        const auto [ptr, ec] = std::from_chars(code.data(), code.data() + code.size(), op.type, 16);
        if (code.empty() || ec != std::errc() || ptr != code.data() + code.size()) return false;
        hex = ascii.substr(close + 2);
    } else {
        return false;
    }
    // The rest, possibly spread over joined continuation lines, must be hex bytes separated by
    // commas.
    auto bytes = ParseHexBytes(hex, true);
    if (!bytes) return false;
    op.data = std::move(*bytes);
    return true;
}

LONG Apply(const Operation &op) {
    switch (op.kind) {
        case Operation::kDeleteKey: {
            // Deleting a key that is not there counts as done, so a [-key] line for a missing key
            // does not fail the import.
            const LONG status = RegDeleteTree(op.key.root, op.key.path.c_str());
            return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
        }
        case Operation::kCreateKey: {
            UniqueHKey key;
            return RegCreateKeyEx(op.key.root, op.key.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, key.Put(), nullptr);
        }
        default: {
            UniqueHKey key;
            // A value change creates its key first, so a value line works whether or not the key
            // already exists; deleting a missing value also counts as done.
            LONG status = RegCreateKeyEx(op.key.root, op.key.path.c_str(), 0, nullptr, 0,
                                         KEY_ALL_ACCESS, nullptr, key.Put(), nullptr);
            if (status != ERROR_SUCCESS) return status;
            if (op.kind == Operation::kDeleteValue) {
                status = RegDeleteValue(key.Get(), op.name.c_str());
                return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
            }
            return RegSetValueEx(key.Get(), op.name.c_str(), 0, op.type, op.data.data(),
                                 static_cast<DWORD>(op.data.size()));
        }
    }
    return ERROR_INVALID_PARAMETER;
}

// What the registry would refuse in an operation, judged before anything is applied.
LONG Check(const Operation &op) {
    // Runs the registry's own checks on the key path and value name so that such errors are found
    // before anything is written.
    const LONG status = registry::CheckKeyPath(op.key.path);
    if (status != ERROR_SUCCESS) return status;
    if (op.kind == Operation::kSetValue || op.kind == Operation::kDeleteValue)
        return registry::CheckValueName(op.name);
    return ERROR_SUCCESS;
}

// A name for a message: an over-long one is cut to its start.
std::string Shown(const std::u16string &name) {
    // Names up to 80 characters are shown whole; a 300-character name shows its first 80 followed
    // by "... (300 characters)".
    constexpr std::size_t kShown = 80;
    if (name.size() <= kShown) return Utf16ToUtf8(name);
    return Utf16ToUtf8(name.substr(0, kShown)) + "... (" + std::to_string(name.size()) +
           " characters)";
}

std::string Where(const Operation &op) {
    std::string where = "line " + std::to_string(op.line) + ": " + Shown(FullKeyName(op.key));
    if (op.kind == Operation::kSetValue || op.kind == Operation::kDeleteValue)
        where += op.name.empty() ? " (Default)" : " \"" + Shown(op.name) + "\"";
    return where;
}

}  // namespace

LONG ExportKey(const KeyName &key, std::string &fileBytes) {
    std::u16string text = std::u16string(kHeader) + u"\r\n\r\n";
    const LONG status = ExportTree(key, text);
    if (status != ERROR_SUCCESS) return status;
    // The FF FE mark lets DecodeFile recognise UTF-16LE when the file is read back.
    fileBytes = "\xFF\xFE" + EncodeUtf16Le(text);
    return ERROR_SUCCESS;
}

bool ImportFile(const std::string &fileBytes, std::string &error) {
    const std::u16string text = DecodeFile(fileBytes);
    // Split into logical lines, joining continuations ("\" at the end of a line).
    std::vector<std::pair<int, std::u16string>> lines;
    int number = 0;
    std::u16string pending;
    int pendingLine = 0;
    std::size_t start = 0;
    // Runs up to and including the end of the text so that a last line without a newline is still
    // read; the break below stops after that piece.
    while (start <= text.size()) {
        auto end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        if (!pending.empty()) {
            // Continuation lines lose their leading spaces and tabs, such as the two-space indent
            // that HexData writes.
            const auto first = line.find_first_not_of(u" \t");
            line = first == std::u16string::npos ? u"" : line.substr(first);
        } else {
            // A logical line is numbered by its first physical line, so an error in joined hex
            // data points at the line holding the value name.
            pendingLine = number;
        }
        // A trailing backslash starts a continuation only on a line containing =hex, so
        // "path"="C:\\" stays a single line. Once joining has begun, any trailing backslash
        // continues it.
        const bool continues = !line.empty() && line.back() == u'\\' &&
                               (!pending.empty() || line.find(u"=hex") != std::u16string::npos);
        if (continues) {
            line.pop_back();
            pending += line;
            continue;
        }
        lines.emplace_back(pendingLine, pending + line);
        pending.clear();
        if (end == text.size()) break;
    }

    std::vector<Operation> operations;
    std::optional<KeyName> current;
    bool sawHeader = false;
    for (const auto &[lineNo, raw] : lines) {
        const auto first = raw.find_first_not_of(u" \t");
        if (first == std::u16string::npos) continue;
        const std::u16string line = raw.substr(first);
        auto fail = [&, n = lineNo](const std::string &what) {
            error = "line " + std::to_string(n) + ": " + what;
            return false;
        };
        if (!sawHeader) {
            // The first non-blank line must be the header, already stripped of leading spaces.
            if (line != kHeader) return fail("not a registry file (expected the header line)");
            sawHeader = true;
            continue;
        }
        if (line[0] == u';') continue;
        if (line[0] == u'[') {
            if (line.back() != u']') return fail("key line without closing ']'");
            const bool remove = line.size() > 1 && line[1] == u'-';
            // Strips the brackets and any minus: [-HKCU\A] has 9 characters and gives substr(2, 6)
            // = HKCU\A.
            const std::u16string keyText =
                line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
            if (keyText.find(u'\0') != std::u16string::npos)
                return fail("key name with a NUL character");
            auto key = ParseKeyName(keyText);
            // A root on its own cannot be created or deleted from a file; there must be a path
            // below it.
            if (!key || key->path.empty()) return fail("unknown or missing key name");
            operations.push_back(
                {remove ? Operation::kDeleteKey : Operation::kCreateKey, *key, u"", 0, {}, lineNo});
            // After a deletion line no key is current, so any values that follow are refused until
            // the next key line.
            current = remove ? std::nullopt : key;
            continue;
        }
        if (!current) return fail("value outside a key");
        Operation op{Operation::kSetValue, *current, u"", 0, {}, lineNo};
        std::size_t pos = 0;
        // @ names the default value, which keeps the empty name.
        if (line[0] == u'@') {
            pos = 1;
        } else if (line[0] == u'"') {
            auto name = ReadQuoted(line, pos);
            if (!name) return fail("unterminated value name");
            if (name->find(u'\0') != std::u16string::npos)
                return fail("value name with a NUL character");
            op.name = *name;
        } else {
            return fail("unrecognised line");
        }
        // The = must follow the name directly, with no space between.
        if (pos >= line.size() || line[pos] != u'=') return fail("'=' expected after the name");
        if (!ParseValueData(line.substr(pos + 1), op)) return fail("malformed value data");
        operations.push_back(std::move(op));
    }
    // A file with no non-blank line never reached the header.
    if (!sawHeader) {
        error = "not a registry file (empty)";
        return false;
    }
    // Everything the registry would refuse is found before anything changes; what is left
    // (a full disk, a busy or read-only store) rolls the one transaction back.
    for (const auto &op : operations) {
        const LONG status = Check(op);
        if (status != ERROR_SUCCESS) {
            error = Where(op) + ": " + Win32ErrorText(static_cast<DWORD>(status));
            return false;
        }
    }
    // Every operation runs inside this one batch, and each early return below leaves it
    // uncommitted.
    registry::WriteBatch batch;
    if (batch.Status() != ERROR_SUCCESS) {
        error = Win32ErrorText(static_cast<DWORD>(batch.Status()));
        return false;
    }
    for (const auto &op : operations) {
        const LONG status = Apply(op);
        if (status != ERROR_SUCCESS) {
            error = Where(op) + ": " + Win32ErrorText(static_cast<DWORD>(status)) +
                    " (nothing was imported)";
            return false;
        }
    }
    const LONG committed = batch.Commit();
    if (committed != ERROR_SUCCESS) {
        error = Win32ErrorText(static_cast<DWORD>(committed)) + " (nothing was imported)";
        return false;
    }
    return true;
}

}  // namespace vex::tools::vexreg
