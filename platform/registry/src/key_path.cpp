/*
 * Checks registry key paths and value names against the length and depth limits. A path is first
 * split into its key names, and CheckKeyPath then compares the number of names with the depth
 * limit.
 */
#include "key_path.h"

#include <platform/base/errors.h>

namespace vex::registry {

LONG SplitKeyPath(std::u16string_view path, std::vector<std::u16string> &names) {
    names.clear();
    // Only one trailing backslash is dropped: "A\" gives the single name "A", while "A\\" fails
    // because its last name is empty.
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    if (path.empty()) return ERROR_SUCCESS;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(u'\\', start);
        const std::u16string_view name = path.substr(
            start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (name.empty()) return ERROR_BAD_PATHNAME;
        if (name.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        names.emplace_back(name);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

LONG CheckKeyPath(std::u16string_view path) {
    std::vector<std::u16string> names;
    const LONG status = SplitKeyPath(path, names);
    if (status != ERROR_SUCCESS) return status;
    // Depth counts names: "A\B\C" has depth 3.
    return names.size() > kMaxKeyDepth ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

LONG CheckValueName(std::u16string_view name) {
    return name.size() > kMaxValueNameLength ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

}  // namespace vex::registry
