// Resources into the compiled form of resource_format.h, and that form into C++ source.
#pragma once

#include <platform/ui/resource_data.h>

#include <string>
#include <vector>

namespace vex::rc {

std::vector<unsigned char> EncodeResources(const vex::ui::ResourceSet &resources);

// A C++ source defining the data as the exported C symbol kResourceSymbol in the section
// kResourceSection. `origin` names the script in the file's first comment.
std::string WriteCppSource(const std::vector<unsigned char> &data, const std::string &origin);

}  // namespace vex::rc
