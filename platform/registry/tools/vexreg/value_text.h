// Registry values as command-line text: type names, data shown on one line, and data parsed
// from the form people type.
#pragma once

#include <platform/base/win_types.h>

#include <optional>
#include <string>
#include <vector>

namespace vex::tools::vexreg {

// "REG_SZ" ... for the known types, "REG_0x<hex>" for others.
std::string TypeName(DWORD type);
std::optional<DWORD> ParseTypeName(const std::string &name);

// One-line form: text up to its terminator, MULTI_SZ strings joined by "\0", numbers as 0x
// hex, anything else (and numbers of the wrong size) as upper-case hex bytes.
std::string FormatData(DWORD type, const std::vector<BYTE> &data);

// Parses DATA of "vexreg set": text for the string types (MULTI_SZ split at "\0"), decimal or
// 0x hex for REG_DWORD and REG_QWORD, hex bytes for REG_BINARY and REG_NONE. Gives an error
// message on bad input.
std::optional<std::vector<BYTE>> ParseData(DWORD type, const std::string &text, std::string &error);

// Little-endian UTF-16 bytes of text, with a zero terminator.
std::vector<BYTE> TextBytes(const std::u16string &text);

// Parses hex digits ("01AB", "01,ab") into bytes; spaces and commas between bytes allowed.
std::optional<std::vector<BYTE>> ParseHexBytes(const std::string &text, bool commas);

}  // namespace vex::tools::vexreg
