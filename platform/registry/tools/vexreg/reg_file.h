// The .reg text form ("Windows Registry Editor Version 5.00"): export of a key with everything
// below it, and import. Files are written as UTF-16LE with a byte-order mark and CRLF line
// ends; import reads that form and UTF-8 too. Every value keeps its exact bytes: text that is
// not a clean terminated string is written in hex(1) form, for example.
#pragma once

#include <platform/base/win_types.h>

#include <string>
#include <vector>

#include "key_names.h"

namespace vex::tools::vexreg {

// Writes the key and its subtree. Returns ERROR_SUCCESS or the registry's error.
LONG ExportKey(const KeyName &key, std::string &fileBytes);

// Reads the whole file first; on a syntax error nothing is changed and error names the line.
// Returns false with error set on failure.
bool ImportFile(const std::string &fileBytes, std::string &error);

}  // namespace vex::tools::vexreg
