#include <fcntl.h>
#include <platform/base/errors.h>
#include <platform/base/paths.h>
#include <platform/base/text.h>
#include <platform/profile/profile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>

#include "ini_document.h"

using vex::profile::IniDocument;
using vex::profile::IniLine;

namespace {

std::optional<std::string> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::optional<IniDocument> LoadDocument(LPCWSTR fileName) {
    const auto path = vex::MapPath(fileName);
    if (!path) return std::nullopt;
    auto bytes = ReadFileBytes(*path);
    if (!bytes) return std::nullopt;
    return vex::profile::ParseIni(*bytes);
}

// The value of section/key: the first matching key in the sections of that name.
std::optional<std::u16string> FindValue(const IniDocument &doc, std::u16string_view section,
                                        std::u16string_view key) {
    bool inSection = false;
    for (const auto &line : doc.lines) {
        if (line.kind == IniLine::kSection)
            inSection = vex::EqualsNoCase(line.name, section);
        else if (inSection && line.kind == IniLine::kEntry && vex::EqualsNoCase(line.name, key))
            return line.value;
    }
    return std::nullopt;
}

std::u16string Unquote(const std::u16string &value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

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
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    std::u16string all;
    for (const auto &n : names) all += n + u'\0';
    if (all.size() + 1 <= size) {
        all.copy(buffer, all.size());
        buffer[all.size()] = 0;
        return static_cast<DWORD>(all.empty() ? 0 : all.size());
    }
    all.copy(buffer, size - 2);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

}  // namespace

DWORD GetPrivateProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                              DWORD size, LPCWSTR fileName) {
    const auto doc = LoadDocument(fileName);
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
    std::u16string fallback(vex::WideView(defaultValue));
    while (!fallback.empty() && fallback.back() == u' ') fallback.pop_back();
    return CopyOut(fallback, buffer, size);
}

UINT GetPrivateProfileInt(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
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
            if (c < u'0' || c > u'9') break;
            result = result * 10 + static_cast<std::uint32_t>(c - u'0');
        }
    }
    return negative ? 0u - result : result;
}

BOOL WritePrivateProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    if (section == nullptr) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    DWORD mapError = 0;
    const auto path = vex::MapPath(fileName, &mapError);
    if (!path) {
        SetLastError(mapError);
        return FALSE;
    }
    const auto slash = path->find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path->substr(0, slash);
    // Writers of files in the same folder take turns; readers see the old or the new file.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        SetLastError(errno == ENOENT ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND)
                                     : Win32ErrorFromErrno(errno));
        return FALSE;
    }
    ::flock(folderFd, LOCK_EX);
    auto finish = [&](BOOL ok, DWORD error) {
        ::flock(folderFd, LOCK_UN);
        ::close(folderFd);
        if (!ok) SetLastError(error);
        return ok;
    };

    IniDocument doc;
    if (auto bytes = ReadFileBytes(*path)) doc = vex::profile::ParseIni(*bytes);
    const std::u16string sectionName(vex::WideView(section));
    const std::u16string keyName(vex::WideView(key));

    // Find the (first) section and, in it, the key.
    std::ptrdiff_t sectionAt = -1, sectionEnd = -1, keyAt = -1;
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

    if (key == nullptr) {
        if (sectionAt < 0) return finish(TRUE, 0);
        doc.lines.erase(doc.lines.begin() + sectionAt, doc.lines.begin() + sectionEnd);
    } else if (value == nullptr) {
        if (keyAt < 0) return finish(TRUE, 0);
        doc.lines.erase(doc.lines.begin() + keyAt);
    } else {
        const IniLine entry =
            vex::profile::ParseLine(keyName + u"=" + std::u16string(vex::WideView(value)));
        if (keyAt >= 0) {
            doc.lines[static_cast<std::size_t>(keyAt)] = entry;
        } else if (sectionAt >= 0) {
            // After the section's last entry, before blank lines that separate sections.
            std::ptrdiff_t at = sectionEnd;
            while (at > sectionAt + 1 &&
                   doc.lines[static_cast<std::size_t>(at - 1)].kind == IniLine::kOther &&
                   doc.lines[static_cast<std::size_t>(at - 1)].text.find_first_not_of(u" \t") ==
                       std::u16string::npos)
                --at;
            doc.lines.insert(doc.lines.begin() + at, entry);
        } else {
            doc.lines.push_back(vex::profile::ParseLine(u"[" + sectionName + u"]"));
            doc.lines.push_back(entry);
        }
    }

    const std::string bytes = vex::profile::SerialiseIni(doc);
    const std::string temporary = *path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return finish(FALSE, Win32ErrorFromErrno(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const DWORD error = Win32ErrorFromErrno(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return finish(FALSE, error);
        }
        done += static_cast<std::size_t>(n);
    }
    struct stat st {};
    if (::stat(path->c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    ::fsync(fd);
    ::close(fd);
    if (::rename(temporary.c_str(), path->c_str()) != 0) {
        const DWORD error = Win32ErrorFromErrno(errno);
        ::unlink(temporary.c_str());
        return finish(FALSE, error);
    }
    return finish(TRUE, 0);
}
