// An INI file as lines, read and written with its encoding and line ends kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vex::profile {

struct IniLine {
    enum Kind { kSection, kEntry, kOther } kind = kOther;
    std::u16string text;   // the line as it was (kept for kOther lines on rewrite)
    std::u16string name;   // section or key name
    std::u16string value;  // entry value, blanks trimmed
};

struct IniDocument {
    enum Encoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be } encoding = kUtf8;
    bool crlf = false;
    std::vector<IniLine> lines;
};

IniDocument ParseIni(const std::string &bytes);
std::string SerialiseIni(const IniDocument &doc);

// Classifies one line of text.
IniLine ParseLine(const std::u16string &text);

}  // namespace vex::profile
