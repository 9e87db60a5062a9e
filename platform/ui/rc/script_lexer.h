// Reading a resource script into tokens: comments removed, #define / #include handled, symbols
// kept for the parser. Errors name the file and line.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vex::rc {

// A compile error at file:line; what() is "file:line: error: message".
class CompileError : public std::runtime_error {
public:
    CompileError(const std::string &file, int line, const std::string &message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": error: " + message),
          file_(file),
          line_(line) {}
    const std::string &File() const { return file_; }
    int Line() const { return line_; }

private:
    std::string file_;
    int line_;
};

struct Token {
    enum Kind { kIdentifier, kNumber, kString, kPunct, kEnd };
    Kind kind = kEnd;
    std::string text;    // identifier or punctuation as written
    std::u16string str;  // string literal, decoded
    std::int64_t value = 0;
    std::shared_ptr<const std::string> file;
    int line = 0;
};

struct LexResult {
    std::vector<Token> tokens;  // ends with one kEnd token
    std::map<std::string, std::int64_t> defines;
    std::vector<std::string> inputs;  // every file read, the script first
};

// Reads a script (UTF-8) named `name`; #include "x.h" is looked up beside the including file,
// then in `includeDirs`. In included headers only #define and #include count; other lines (C++
// declarations, include guards) are skipped.
LexResult LexScript(const std::string &text, const std::string &name,
                    const std::vector<std::string> &includeDirs);

// The value of a symbol the scripts may use without defining it (WS_CHILD, BS_PUSHBUTTON,
// IDOK, VK_F1 ...), if there is one.
std::optional<std::int64_t> BuiltinSymbol(const std::string &name);

// UTF-8 to UTF-16; nullopt when the bytes are not UTF-8.
std::optional<std::u16string> DecodeUtf8(const std::string &bytes);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string &path);

}  // namespace vex::rc
