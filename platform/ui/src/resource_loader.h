// Inside the resource loader: finding a module's compiled resources, and the version block.
#pragma once

#include <platform/ui/resource_data.h>

#include <optional>
#include <string>
#include <vector>

namespace vex::ui {

// The decoded resources of a loaded module (null: the program); null when the handle names no
// loaded module or the module has none. Decoded on first use, kept while the module stays.
std::shared_ptr<const ResourceSet> LoadedModuleResources(HINSTANCE module);

// The compiled resource bytes in a module file (its resource section). Without them: nullopt
// and *error ERROR_FILE_NOT_FOUND, ERROR_BAD_FORMAT (not a module file) or
// ERROR_RESOURCE_DATA_NOT_FOUND (a module without resources).
std::optional<std::vector<unsigned char>> ReadResourceSection(const std::string &path,
                                                              DWORD *error);

// The version block of a set (GetFileVersionInfo's form); empty without version information.
std::vector<unsigned char> BuildVersionBlock(const ResourceSet &set);

}  // namespace vex::ui
