/*
 * Turns text such as HKCU\Software\X into a root handle and a path, accepting short and long root
 * names in any case, and writes a key back with the long root name.
 */
#include "key_names.h"

#include <platform/base/text.h>

namespace vex::tools::vexreg {

std::optional<KeyName> ParseKeyName(const std::u16string &text) {
    const auto slash = text.find(u'\\');
    const std::u16string root = text.substr(0, slash);
    KeyName key{};
    if (EqualsNoCase(root, u"HKCU") || EqualsNoCase(root, u"HKEY_CURRENT_USER"))
        key.root = HKEY_CURRENT_USER;
    else if (EqualsNoCase(root, u"HKCR") || EqualsNoCase(root, u"HKEY_CLASSES_ROOT"))
        key.root = HKEY_CLASSES_ROOT;
    else
        return std::nullopt;
    if (slash != std::u16string::npos) key.path = text.substr(slash + 1);
    while (!key.path.empty() && key.path.back() == u'\\') key.path.pop_back();
    return key;
}

std::u16string FullKeyName(const KeyName &key) {
    // Anything other than HKEY_CURRENT_USER is written as HKEY_CLASSES_ROOT, the only other root
    // ParseKeyName yields.
    std::u16string name =
        key.root == HKEY_CURRENT_USER ? u"HKEY_CURRENT_USER" : u"HKEY_CLASSES_ROOT";
    if (!key.path.empty()) name += u"\\" + key.path;
    return name;
}

}  // namespace vex::tools::vexreg
