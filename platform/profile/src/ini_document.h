// An INI file as lines, read and written with its encoding and line ends kept. A rewrite gives
// back every line it did not change byte for byte, whatever those bytes are.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vex::profile {

struct IniLine {
    enum Kind { kSection, kEntry, kOther } kind = kOther;
    std::u16string text;   // the line as text, without its line end
    std::u16string name;   // section or key name
    std::u16string value;  // entry value, blanks trimmed
    // The line's bytes as read from the file, without the line end; none for a new line,
    // which is written from `text`.
    std::optional<std::string> bytes;
    // The line end's bytes as read (empty for a last line without one); none for the file's
    // usual line end.
    std::optional<std::string> ending;
};

struct IniDocument {
    enum Encoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be } encoding = kUtf8;
    bool crlf = false;  // new lines end in CR LF
    std::vector<IniLine> lines;
    // A UTF-16 file's odd last byte, which is no character; written back at the end.
    std::string oddByte;
};

IniDocument ParseIni(const std::string &bytes);
std::string SerialiseIni(const IniDocument &doc);

// Classifies one line of text.
IniLine ParseLine(const std::u16string &text);

// Whether `text` survives being written in the document's encoding and read back.
bool Encodable(const IniDocument &doc, std::u16string_view text);

}  // namespace vex::profile
