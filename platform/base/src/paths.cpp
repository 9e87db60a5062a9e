/*
 * Turns wide paths in drive-letter form into host paths. Backslashes become slashes, and a C:
 * prefix is replaced by the user's home folder, while other drive letters are refused. HomeFolder
 * supplies that folder from HOME or, failing that, the password database.
 */
#include <platform/base/errors.h>
#include <platform/base/paths.h>
#include <platform/base/text.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vex {

std::string HomeFolder() {
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == 0) {
        const passwd *pw = getpwuid(getuid());
        home = (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "/";
    }
    std::string_view view(home);
    while (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
    return std::string(view);
}

std::optional<std::string> MapPath(std::u16string_view path, DWORD *error) {
    auto fail = [&](LONG code) -> std::optional<std::string> {
        if (error) *error = static_cast<DWORD>(code);
        return std::nullopt;
    };
    if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
    std::u16string p(path);
    for (auto &c : p)
        if (c == u'\\') c = u'/';
    std::string mapped;
    if (p.size() >= 2 && p[1] == u':' &&
        ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'))) {
        if (p[0] != u'C' && p[0] != u'c') return fail(ERROR_PATH_NOT_FOUND);
        const std::string home = HomeFolder();
        const std::string rest = Utf16ToUtf8(std::u16string_view(p).substr(2));
        const bool needsSlash = rest.empty() || rest.front() != '/';
        // A home of / adds nothing, so C:\x maps to /x rather than //x. With home /home/a,
        // C:\data\x maps to /home/a/data/x and a bare C: maps to /home/a/.
        for (char c : home)
            if (home.size() > 1) mapped.push_back(c);
        if (needsSlash) mapped.push_back('/');
        for (char c : rest) mapped.push_back(c);
    } else {
        mapped = Utf16ToUtf8(p);
    }
    if (error) *error = ERROR_SUCCESS;
    return mapped;
}

std::optional<std::string> MapPath(LPCWSTR path, DWORD *error) {
    if (path == nullptr) {
        if (error) *error = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    return MapPath(WideView(path), error);
}

}  // namespace vex
