// Full key names as people write them: a root (HKCU, HKEY_CURRENT_USER, HKCR,
// HKEY_CLASSES_ROOT) and a path below it.
#pragma once

#include <platform/registry/registry.h>

#include <optional>
#include <string>

namespace vex::tools::vexreg {

struct KeyName {
    HKEY root;
    std::u16string path;  // below the root, without leading or trailing '\'
};

std::optional<KeyName> ParseKeyName(const std::u16string &text);

// "HKEY_CURRENT_USER\path" (the long root name, as in .reg files).
std::u16string FullKeyName(const KeyName &key);

}  // namespace vex::tools::vexreg
