/*
 * Implements GetPrivateProfileString, GetPrivateProfileInt and WritePrivateProfileString over
 * IniDocument, the file parsed into lines. Reads load and parse the whole file on every call and
 * walk its lines, matching names without regard to case. A write refuses names and values that
 * would not read back, follows links, locks the folder and checks it may write. It then re-reads,
 * edits the lines and passes the serialised document to ReplaceFile. Each exported function runs
 * inside Win32ExceptionBarrier, reports failure through SetLastError and logs to the "profile"
 * trace channel when it is on.
 */
#include <fcntl.h>
#include <platform/base/error_names.h>
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/paths.h>
#include <platform/base/text.h>
#include <platform/base/trace.h>
#include <platform/profile/profile.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "ini_document.h"
#include "ini_file.h"

using vex::profile::IniDocument;
using vex::profile::IniLine;

namespace {

const vex::TraceChannel kProfileTrace{"profile"};

// An argument as the trace shows it: quoted text, or null.
std::string Shown(LPCWSTR text) {
    return text == nullptr ? "null" : "\"" + vex::Utf16ToUtf8(vex::WideView(text)) + "\"";
}

// Any failure gives nullopt, whether the name cannot be mapped to a path or the file is missing or
// unreadable. The readers treat nullopt like an empty file: defaults for values, empty lists for
// names.
std::optional<IniDocument> LoadDocument(LPCWSTR fileName) {
    const auto path = vex::MapPath(fileName);
    if (!path) return std::nullopt;
    std::string bytes;
    if (vex::profile::ReadWholeFile(*path, bytes) != ERROR_SUCCESS) return std::nullopt;
    return vex::profile::ParseIni(bytes);
}

// The value of section/key: the first matching key in the sections of that name.
std::optional<std::u16string> FindValue(const IniDocument &doc, std::u16string_view section,
                                        std::u16string_view key) {
    // Set by each header line. A later section of the same name turns it on again, so a key
    // missing from the first such section is still found in a second one. Entries before any
    // header never match.
    bool inSection = false;
    for (const auto &line : doc.lines) {
        if (line.kind == IniLine::kSection)
            inSection = vex::EqualsNoCase(line.name, section);
        else if (inSection && line.kind == IniLine::kEntry && vex::EqualsNoCase(line.name, key))
            return line.value;
    }
    return std::nullopt;
}

// Strips one pair of matching outer quotes, double or single. "\"English \"" gives "English " with
// its blank, while "'x\"" or a lone quote stays as it is.
std::u16string Unquote(const std::u16string &value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Copies at most size - 1 characters, always terminates, and returns the count without the
// terminator. With "0123456789" and size 5, n = min(10, 4) = 4, giving "0123". A null buffer or a
// zero size writes nothing and returns 0.
DWORD CopyOut(const std::u16string &text, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(text.size(), size - 1));
    text.copy(buffer, n);
    buffer[n] = 0;
    return n;
}

// A list of names, each terminated, ended by one more terminator.
DWORD CopyList(const std::vector<std::u16string> &names, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    // A one-character buffer has room only for the terminator that ends the empty list.
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    std::u16string all;
    for (const auto &n : names) all += n + u'\0';
    // The list fits, so each name keeps its own terminator and one more ends the list. The count
    // includes the names' terminators but not the last one: Lang01Name, A and B give 15, with 16
    // characters written.
    if (all.size() + 1 <= size) {
        all.copy(buffer, all.size());
        buffer[all.size()] = 0;
        return static_cast<DWORD>(all.empty() ? 0 : all.size());
    }
    // The list is too long, so it is cut to size - 2 characters, possibly inside a name, and ended
    // with two terminators. Size 8 returns 6.
    all.copy(buffer, size - 2);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

DWORD GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                LPCWSTR fileName) {
    const auto doc = LoadDocument(fileName);
    // A null section lists the section names. A null key with a section lists the keys of every
    // section of that name, one per entry line.
    if (section == nullptr || key == nullptr) {
        std::vector<std::u16string> names;
        if (doc) {
            bool inSection = false;
            for (const auto &line : doc->lines) {
                if (line.kind == IniLine::kSection) {
                    inSection =
                        section != nullptr && vex::EqualsNoCase(line.name, vex::WideView(section));
                    if (section == nullptr) names.push_back(line.name);
                } else if (inSection && line.kind == IniLine::kEntry) {
                    names.push_back(line.name);
                }
            }
        }
        return CopyList(names, buffer, size);
    }
    std::optional<std::u16string> value;
    if (doc) value = FindValue(*doc, vex::WideView(section), vex::WideView(key));
    if (value) return CopyOut(Unquote(*value), buffer, size);
    // The default is used only when no line matches. It loses trailing spaces but not tabs, so "x
    // " gives "x".
    std::u16string fallback(vex::WideView(defaultValue));
    while (!fallback.empty() && fallback.back() == u' ') fallback.pop_back();
    return CopyOut(fallback, buffer, size);
}

UINT GetInt(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    const auto doc = LoadDocument(fileName);
    if (!doc || section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
    const auto value = FindValue(*doc, vex::WideView(section), vex::WideView(key));
    if (!value) return static_cast<UINT>(defaultValue);
    std::u16string_view t = *value;
    bool negative = false;
    if (!t.empty() && (t[0] == u'-' || t[0] == u'+')) {
        negative = t[0] == u'-';
        t.remove_prefix(1);
    }
    std::uint32_t result = 0;
    // Hex needs at least one character after "0x". A bare "0x" takes the decimal path and stops at
    // the 'x', giving 0.
    if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
        for (char16_t c : t.substr(2)) {
            const int d = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
            if (d < 0) break;
            result = result * 16 + static_cast<std::uint32_t>(d);
        }
    } else {
        for (char16_t c : t) {
            // Parsing stops at the first non-digit. "55zz" gives 55, and a key that exists but
            // holds "JPN" gives 0, not the default.
            if (c < u'0' || c > u'9') break;
            result = result * 10 + static_cast<std::uint32_t>(c - u'0');
        }
    }
    // The sign is applied in unsigned arithmetic: "-3" gives 0u - 3 = 0xFFFFFFFD, which a cast to
    // INT turns back into -3.
    return negative ? 0u - result : result;
}

bool HasLineBreak(std::u16string_view text) {
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// Whether a write of section/key=value gives lines that read back as the same section, key and
// value. A key with '=', one that starts like a comment or a section, or a blank one would be
// read as something else, and a line break in any of them would start a line of its own.
bool ReadsBack(const std::u16string &section, const std::u16string &key,
               const std::u16string &value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    // Both lines go through the same ParseLine the reader uses. A name it would read differently
    // fails the comparison, as the tests show for " A" or "a]b" as a section name.
    const IniLine header = vex::profile::ParseLine(u"[" + section + u"]");
    // The key is tried with the fixed value "x", so only the key decides the result. The value
    // needs nothing beyond the line-break check.
    const IniLine entry = vex::profile::ParseLine(key + u"=x");
    return header.kind == IniLine::kSection && header.name == section &&
           entry.kind == IniLine::kEntry && entry.name == key;
}

// Applies the write to the document; false when nothing changes.
bool Edit(IniDocument &doc, const std::u16string &sectionName, LPCWSTR key, LPCWSTR value) {
    const std::u16string keyName(vex::WideView(key));
    // Find the (first) section and, in it, the key.
    std::ptrdiff_t sectionAt = -1, sectionEnd = -1, keyAt = -1;
    // One pass finds three things: the first header of that name, the next header after it, and
    // the first matching entry between them. Later sections of the same name are left alone,
    // though FindValue reads them.
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const auto &line = doc.lines[i];
        if (line.kind == IniLine::kSection) {
            if (sectionAt >= 0 && sectionEnd < 0) sectionEnd = static_cast<std::ptrdiff_t>(i);
            if (sectionAt < 0 && vex::EqualsNoCase(line.name, sectionName))
                sectionAt = static_cast<std::ptrdiff_t>(i);
        } else if (sectionAt >= 0 && sectionEnd < 0 && keyAt < 0 && key != nullptr &&
                   line.kind == IniLine::kEntry && vex::EqualsNoCase(line.name, keyName)) {
            keyAt = static_cast<std::ptrdiff_t>(i);
        }
    }
    if (sectionAt >= 0 && sectionEnd < 0)
        sectionEnd = static_cast<std::ptrdiff_t>(doc.lines.size());

    // A null key removes the header and every line up to the next header, comments and blank lines
    // included.
    if (key == nullptr) {
        if (sectionAt < 0) return false;
        doc.lines.erase(doc.lines.begin() + sectionAt, doc.lines.begin() + sectionEnd);
        return true;
    }
    // A null value removes only the first matching entry line. An absent key or section returns
    // false, so no file is written.
    if (value == nullptr) {
        if (keyAt < 0) return false;
        doc.lines.erase(doc.lines.begin() + keyAt);
        return true;
    }
    // The entry is built by parsing "key=value", so it has the same fields as a line read from the
    // file. The key keeps the caller's case, as when select=2 replaces Select=1.
    IniLine entry = vex::profile::ParseLine(keyName + u"=" + std::u16string(vex::WideView(value)));
    if (keyAt >= 0) {
        auto &old = doc.lines[static_cast<std::size_t>(keyAt)];
        entry.ending = old.ending;  // a replaced line keeps its own line end
        old = std::move(entry);
    } else if (sectionAt >= 0) {
        // After the section's last entry, before blank lines that separate sections.
        std::ptrdiff_t at = sectionEnd;
        // Walks back over lines holding only spaces or tabs, but never past the header. In
        // "[Lang]\nCount=2\ngarbage line\n\n[Other]" the new entry lands after "garbage line".
        while (at > sectionAt + 1 &&
               doc.lines[static_cast<std::size_t>(at - 1)].kind == IniLine::kOther &&
               doc.lines[static_cast<std::size_t>(at - 1)].text.find_first_not_of(u" \t") ==
                   std::u16string::npos)
            --at;
        doc.lines.insert(doc.lines.begin() + at, std::move(entry));
    } else {
        doc.lines.push_back(vex::profile::ParseLine(u"[" + sectionName + u"]"));
        doc.lines.push_back(std::move(entry));
    }
    return true;
}

// Holds an exclusive lock on a folder: writers of files in the same folder take turns.
class FolderLock {
public:
    // The folder itself is opened and locked with flock, an advisory lock, so only writers that
    // also take it wait. O_CLOEXEC keeps the descriptor, and with it the lock, out of programs
    // started by exec.
    explicit FolderLock(const std::string &folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // A folder that does not exist maps to ERROR_PATH_NOT_FOUND, so a write into it fails here
        // before any file is touched.
        if (fd_ < 0)
            error_ = errno == ENOENT ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND)
                                     : Win32ErrorFromErrno(errno);
        else
            ::flock(fd_, LOCK_EX);
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    // ERROR_SUCCESS once the lock is held.
    DWORD Error() const { return error_; }

private:
    int fd_;
    DWORD error_ = ERROR_SUCCESS;
};

DWORD WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    if (section == nullptr) return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    const std::u16string sectionName(vex::WideView(section));
    // A null key deletes the section whatever the value; a null value deletes the key.
    const bool adds = key != nullptr && value != nullptr;
    // Names are judged before the path is touched, so a refused write leaves the file byte for
    // byte as it was.
    if (adds && !ReadsBack(sectionName, std::u16string(vex::WideView(key)),
                           std::u16string(vex::WideView(value))))
        return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    DWORD error = 0;
    auto path = vex::MapPath(fileName, &error);
    if (!path) return error;
    // A link is written through: the file it leads to is replaced, the link stays.
    if ((error = vex::profile::ResolveLinks(*path)) != ERROR_SUCCESS) return error;

    // The lock is held across the check, the read and the replace. Without it, two writers in the
    // folder could both read the old file, and one writer's change would be lost under the
    // other's.
    const FolderLock lock(vex::profile::ParentFolder(*path));
    if (lock.Error() != ERROR_SUCCESS) return lock.Error();
    // Checked on the resolved path, so a link to a read-only file is refused like the file itself.
    if ((error = vex::profile::CheckWritable(*path)) != ERROR_SUCCESS) return error;

    std::string bytes;
    error = vex::profile::ReadWholeFile(*path, bytes);
    // A missing file is parsed as an empty document, and the write creates it.
    if (error != ERROR_SUCCESS && error != static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) return error;
    IniDocument doc = vex::profile::ParseIni(bytes);
    // Whether text can be encoded depends on the encoding of the existing file, so it is checked
    // only after the read. A lone surrogate cannot go into a UTF-8 file.
    if (adds) {
        for (LPCWSTR text : {section, key, value})
            if (!vex::profile::Encodable(doc, vex::WideView(text)))
                return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    }
    // A write that changes nothing, such as deleting an absent key, succeeds without rewriting the
    // file.
    if (!Edit(doc, sectionName, key, value)) return ERROR_SUCCESS;
    return vex::profile::ReplaceFile(*path, vex::profile::SerialiseIni(doc));
}

}  // namespace

DWORD GetPrivateProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                              DWORD size, LPCWSTR fileName) {
    DWORD copied = 0;
    const LONG error = vex::Win32ExceptionBarrier([&]() -> LONG {
        copied = GetString(section, key, defaultValue, buffer, size, fileName);
        return ERROR_SUCCESS;
    });
    // Only an exception caught by the barrier reaches this branch. The buffer is emptied and 0
    // returned.
    if (error != ERROR_SUCCESS) {
        if (buffer != nullptr && size > 0) buffer[0] = 0;
        copied = 0;
        SetLastError(static_cast<DWORD>(error));
    }
    if (kProfileTrace.Enabled())
        kProfileTrace.Write("GetPrivateProfileString(", Shown(section), ", ", Shown(key), ", ",
                            Shown(defaultValue), ", ", size, ", ", Shown(fileName), ") -> ",
                            copied);
    return copied;
}

UINT GetPrivateProfileInt(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    // Starts at the default, so an exception in GetInt still returns the caller's default.
    UINT result = static_cast<UINT>(defaultValue);
    const LONG error = vex::Win32ExceptionBarrier([&]() -> LONG {
        result = GetInt(section, key, defaultValue, fileName);
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(error));
    if (kProfileTrace.Enabled())
        kProfileTrace.Write("GetPrivateProfileInt(", Shown(section), ", ", Shown(key), ", ",
                            defaultValue, ", ", Shown(fileName), ") -> ", static_cast<INT>(result));
    return result;
}

BOOL WritePrivateProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    // WriteString's own error code becomes the barrier's result, so refusals and exceptions both
    // arrive in error.
    const LONG error = vex::Win32ExceptionBarrier(
        [&] { return static_cast<LONG>(WriteString(section, key, value, fileName)); });
    if (kProfileTrace.Enabled()) {
        const std::string result =
            error == ERROR_SUCCESS
                ? "TRUE"
                : "FALSE (" + vex::Win32ErrorName(static_cast<DWORD>(error)) + ")";
        kProfileTrace.Write("WritePrivateProfileString(", Shown(section), ", ", Shown(key), ", ",
                            Shown(value), ", ", Shown(fileName), ") -> ", result);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    }
    return TRUE;
}
