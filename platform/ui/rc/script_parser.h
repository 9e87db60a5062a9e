// Compiling a resource script into the resources it describes (docs/resources.md).
#pragma once

#include <platform/ui/resource_data.h>

#include <string>
#include <vector>

#include "script_lexer.h"

namespace vex::rc {

struct CompiledScript {
    vex::ui::ResourceSet resources;
    std::vector<std::string> inputs;  // the script, its headers and image files
};

// Compiles script text named `name` (files it names are looked up beside it). Throws
// CompileError with the file and line of the first fault.
CompiledScript CompileScriptText(const std::string &text, const std::string &name,
                                 const std::vector<std::string> &includeDirs = {});
CompiledScript CompileScriptFile(const std::string &path,
                                 const std::vector<std::string> &includeDirs = {});

}  // namespace vex::rc
