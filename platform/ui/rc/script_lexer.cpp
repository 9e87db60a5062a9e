/*
 * Turns resource script text into a flat token list plus a table of numeric defines. A Lexer
 * strips comments from each file and splits the text into lines. Lines starting with # go to
 * directive handling, and the other lines are tokenized, except in headers. An #include recurses
 * into File as a header, where only directives count. Defines gathered so far resolve symbols in
 * later #define values, and Take appends the closing kEnd token. Every token holds a shared
 * pointer to its file name, so errors name the file and line.
 */
#include "script_lexer.h"

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>

#include "script_expr.h"

namespace vex::rc {

std::optional<std::string> ReadFileBytes(const std::string &path) {
    // Binary mode hands the bytes over unchanged, including \r line ends, which File strips later.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each lead byte fixes how many continuation bytes follow, and the payload is gathered six bits at
// a time. Any bad lead or continuation byte, truncated sequence, overlong form, surrogate or value
// above 0x10FFFF makes the whole result nullopt. Empty input gives an empty string.
std::optional<std::u16string> DecodeUtf8(const std::string &bytes) {
    std::u16string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        std::uint32_t code = 0;
        std::size_t extra = 0;
        if (b0 < 0x80) {
            code = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            code = b0 & 0x1F;
            extra = 1;
        } else if ((b0 & 0xF0) == 0xE0) {
            code = b0 & 0x0F;
            extra = 2;
        } else if ((b0 & 0xF8) == 0xF0) {
            code = b0 & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        // The last continuation byte must be a valid index, so a lead byte that needs more bytes
        // than remain fails.
        if (i + extra >= bytes.size()) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (b & 0x3F);
        }
        // Overlong forms and surrogates are not UTF-8.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Example: the bytes C0 80 decode to 0, which is below kMin[1] = 0x80, so they are
        // rejected as overlong.
        if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        // Example: U+1F600 minus 0x10000 is 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D and
        // the low unit is 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return out;
}

namespace {

using FileName = std::shared_ptr<const std::string>;

[[noreturn]] void Fail(const FileName &file, int line, const std::string &message) {
    throw CompileError(*file, line, message);
}

// Replaces comments by spaces (keeping line breaks) outside string literals.
std::string StripComments(const std::string &text, const FileName &file) {
    // The function works on a copy and blanks comment characters in place, so columns and line
    // breaks stay where they were for the later line splitting. line is counted only to report an
    // unclosed block comment at the line where it opened.
    std::string out = text;
    std::size_t i = 0;
    int line = 1;
    while (i < out.size()) {
        const char c = out[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '"') {
            ++i;
            while (i < out.size() && out[i] != '"' && out[i] != '\n') {
                if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] != '\n') ++i;
                ++i;
            }
            if (i < out.size() && out[i] == '"') ++i;
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            const int startLine = line;
            out[i] = out[i + 1] = ' ';
            i += 2;
            while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/')) {
                // Line breaks inside a block comment are kept so that the lines after it keep
                // their numbers.
                if (out[i] == '\n') {
                    ++line;
                } else {
                    out[i] = ' ';
                }
                ++i;
            }
            if (i >= out.size()) Fail(file, startLine, "comment is not closed");
            out[i] = out[i + 1] = ' ';
            i += 2;
        } else {
            ++i;
        }
    }
    return out;
}

// The value is taken as given, without the range checks that DecodeUtf8 applies.
void AppendCodePoint(std::u16string &out, std::uint32_t code) {
    if (code >= 0x10000) {
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(code));
    }
}

// Decodes the string literal starting at line[i] (the opening quote); i ends after it.
std::u16string ReadString(const std::string &line, std::size_t &i, const FileName &file,
                          int lineNo) {
    std::string raw;  // UTF-8 with escapes resolved to UTF-8 too
    std::u16string out;
    auto flush = [&] {
        auto decoded = DecodeUtf8(raw);
        if (!decoded) Fail(file, lineNo, "text is not UTF-8");
        out += *decoded;
        raw.clear();
    };
    ++i;
    for (;;) {
        if (i >= line.size()) Fail(file, lineNo, "string is not closed on its line");
        const char c = line[i];
        if (c == '"') {
            // A doubled quote inside a literal stands for one quote character, and the literal
            // continues.
            if (i + 1 < line.size() && line[i + 1] == '"') {  // "" is one quote
                raw.push_back('"');
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        if (c != '\\') {
            raw.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= line.size()) Fail(file, lineNo, "string is not closed on its line");
        const char e = line[i + 1];
        i += 2;
        switch (e) {
            case 'n':
                raw.push_back('\n');
                break;
            case 't':
                raw.push_back('\t');
                break;
            case 'r':
                raw.push_back('\r');
                break;
            case 'a':
                raw.push_back('\a');
                break;
            case '0':
                raw.push_back('\0');
                break;
            case '\\':
                raw.push_back('\\');
                break;
            case '"':
                raw.push_back('"');
                break;
            case '\'':
                raw.push_back('\'');
                break;
            case 'x':
            case 'u': {
                const std::size_t digits = e == 'u' ? 4 : 2;
                std::uint32_t code = 0;
                for (std::size_t k = 0; k < digits; ++k, ++i) {
                    if (i >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i])))
                        Fail(file, lineNo,
                             std::string("\\") + e + " needs " + std::to_string(digits) +
                                 " hex digits");
                    code = code * 16 + static_cast<std::uint32_t>(
                                           std::stoi(std::string(1, line[i]), nullptr, 16));
                }
                // Flushing before appending keeps the text and the escaped characters in their
                // written order.
                flush();
                AppendCodePoint(out, code);
                break;
            }
            default:
                Fail(file, lineNo, std::string("unknown escape \\") + e);
        }
    }
    // This flushes the text after the last escape, or the whole literal if it has no escapes.
    flush();
    return out;
}

// Appends the tokens of one line to out, each stamped with file and line. Every token kind except
// kEnd comes from here, and a string literal must close on its own line.
void TokenizeLine(const std::string &line, int lineNo, const FileName &file,
                  std::vector<Token> &out) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        Token t;
        t.file = file;
        t.line = lineNo;
        // An L before a quote is dropped, and the literal is read like any other.
        if (c == '"' || (c == 'L' && i + 1 < line.size() && line[i + 1] == '"')) {
            if (c == 'L') ++i;
            t.kind = Token::kString;
            t.str = ReadString(line, i, file, lineNo);
            // Adjacent literals join into one.
            if (!out.empty() && out.back().kind == Token::kString && out.back().line == lineNo &&
                out.back().file == file) {
                out.back().str += t.str;
                continue;
            }
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t end = i;
            while (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end]))) ++end;
            std::string digits = line.substr(i, end - i);
            while (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l' ||
                                       digits.back() == 'U' || digits.back() == 'u'))
                digits.pop_back();
            std::size_t used = 0;
            try {
                // Base 0 accepts decimal, 0x hex and leading-0 octal. Leftover characters or an
                // out-of-range value make the number bad. Example: for 12abc, stoull stops at 'a',
                // and used 2 differs from the size 5.
                t.value = static_cast<std::int64_t>(std::stoull(digits, &used, 0));
            } catch (const std::exception &) {
                used = 0;
            }
            if (used == 0 || used != digits.size())
                Fail(file, lineNo, "bad number '" + line.substr(i, end - i) + "'");
            // 4294967295 passes and 4294967296 is refused. Negative values come from the unary
            // minus in expressions, not from here.
            if (t.value > 0xFFFFFFFFLL)
                Fail(file, lineNo, "number '" + digits + "' does not fit 32 bits");
            t.kind = Token::kNumber;
            t.text = line.substr(i, end - i);
            i = end;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t end = i;
            while (end < line.size() &&
                   (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
                ++end;
            t.kind = Token::kIdentifier;
            t.text = line.substr(i, end - i);
            i = end;
        } else if (std::string_view(",|+-(){}~&").find(c) != std::string_view::npos) {
            t.kind = Token::kPunct;
            t.text = std::string(1, c);
            ++i;
        } else {
            Fail(file, lineNo, std::string("unexpected character '") + c + "'");
        }
        out.push_back(std::move(t));
    }
}

std::string Trim(const std::string &s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The trailing slash is kept so a relative name can be appended directly; a path with no slash
// gives an empty folder.
std::string FolderOf(const std::string &path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class Lexer {
public:
    // includeDirs_ is a reference, so the vector passed in must outlive the Lexer; LexScript keeps
    // it alive for the whole run.
    Lexer(const std::vector<std::string> &includeDirs) : includeDirs_(includeDirs) {}

    // header is true for included files, whose non-directive lines are ignored. depth counts the
    // include nesting. More than 16 levels is an error, which also ends a file that includes
    // itself.
    void File(const std::string &text, const std::string &name, bool header, int depth) {
        if (depth > 16) throw CompileError(name, 1, "#include nests too deep");
        auto file = std::make_shared<const std::string>(name);
        // Every file read is recorded in inputs, including a header included more than once.
        result_.inputs.push_back(name);
        std::string body = text;
        // A UTF-8 byte-order mark at the start is dropped before the text is scanned.
        if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
        body = StripComments(body, file);
        std::istringstream lines(body);
        std::string line;
        int lineNo = 0;
        while (std::getline(lines, line)) {
            ++lineNo;
            // getline keeps the \r of CRLF text, so it is removed here and lines look the same
            // with either line ending.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string trimmed = Trim(line);
            // A directive is recognised by # as the first non-blank character of a line, and the #
            // is cut off before Directive sees the rest.
            if (!trimmed.empty() && trimmed[0] == '#') {
                Directive(trimmed.substr(1), file, lineNo, header, depth);
            } else if (!header) {
                TokenizeLine(line, lineNo, file, result_.tokens);
            }
        }
    }

    LexResult Take() {
        Token end;
        end.kind = Token::kEnd;
        if (!result_.tokens.empty()) {
            end.file = result_.tokens.back().file;
            end.line = result_.tokens.back().line;
        } else {
            end.file = std::make_shared<const std::string>(result_.inputs.front());
            end.line = 1;
        }
        result_.tokens.push_back(end);
        return std::move(result_);
    }

private:
    void Directive(const std::string &rest, const FileName &file, int lineNo, bool header,
                   int depth) {
        const std::string body = Trim(rest);
        std::size_t nameEnd = 0;
        while (nameEnd < body.size() && std::isalpha(static_cast<unsigned char>(body[nameEnd])))
            ++nameEnd;
        const std::string name = body.substr(0, nameEnd);
        // The directive name is its leading run of letters, and the trimmed remainder is its
        // argument.
        const std::string args = Trim(body.substr(nameEnd));
        if (name == "define") {
            Define(args, file, lineNo, header);
        } else if (name == "include") {
            Include(args, file, lineNo, depth);
        } else if (name == "undef") {
            // #undef erases by the exact argument text, and a name that is not defined is ignored.
            result_.defines.erase(args);
        } else if (name == "pragma" || header) {
            // Include guards and other preprocessor lines of headers do not concern resources.
        } else {
            // Only the main script reaches this line, because a header skips every other directive
            // above.
            Fail(file, lineNo, "unknown directive #" + name);
        }
    }

    // A define is kept only if it is object-like and its value evaluates to one number, which may
    // use earlier defines and builtin symbols. Repeating a define with the same value is allowed,
    // but a different value is an error.
    void Define(const std::string &args, const FileName &file, int lineNo, bool header) {
        std::size_t nameEnd = 0;
        while (nameEnd < args.size() &&
               (std::isalnum(static_cast<unsigned char>(args[nameEnd])) || args[nameEnd] == '_'))
            ++nameEnd;
        const std::string name = args.substr(0, nameEnd);
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
            Fail(file, lineNo, "#define needs a name");
        const bool functionLike = nameEnd < args.size() && args[nameEnd] == '(';
        std::vector<Token> value;
        try {
            // This is thrown as CompileError so that the header catch below also drops
            // function-like macros.
            if (functionLike) throw CompileError(*file, lineNo, "macros with arguments");
            TokenizeLine(args.substr(nameEnd), lineNo, file, value);
            if (value.empty()) throw CompileError(*file, lineNo, "#define " + name + " is empty");
            std::size_t pos = 0;
            const auto v = EvalExpression(
                value, pos, [this](const std::string &symbol) { return Lookup(symbol); });
            // Every value token must be consumed. Example: #define X 1 2 stops after 1 and is
            // refused.
            if (pos != value.size())
                throw CompileError(*file, lineNo, "#define " + name + " is not a number");
            auto [it, added] = result_.defines.emplace(name, v);
            if (!added && it->second != v)
                throw CompileError(*file, lineNo, "#define " + name + " changes its value");
        } catch (const CompileError &) {
            // A header may hold defines that are not numbers; they are of no use here.
            if (!header) throw;
        }
    }

    void Include(const std::string &args, const FileName &file, int lineNo, int depth) {
        if (args.size() < 2 || (args.front() != '"' && args.front() != '<') ||
            args.back() != (args.front() == '"' ? '"' : '>'))
            Fail(file, lineNo, "#include needs a \"file\"");
        const std::string wanted = args.substr(1, args.size() - 2);
        std::vector<std::string> candidates;
        if (!wanted.empty() && wanted[0] == '/') {
            candidates.push_back(wanted);
        } else {
            candidates.push_back(FolderOf(*file) + wanted);
            for (const auto &dir : includeDirs_) candidates.push_back(dir + "/" + wanted);
        }
        for (const auto &path : candidates) {
            if (auto text = ReadFileBytes(path)) {
                File(*text, path, true, depth + 1);
                return;
            }
        }
        Fail(file, lineNo, "cannot find #include \"" + wanted + "\"");
    }

    // A define shadows a builtin symbol of the same name.
    std::optional<std::int64_t> Lookup(const std::string &symbol) const {
        auto it = result_.defines.find(symbol);
        if (it != result_.defines.end()) return it->second;
        return BuiltinSymbol(symbol);
    }

    const std::vector<std::string> &includeDirs_;
    LexResult result_;
};

}  // namespace

// Runs one Lexer over the script as the non-header file at depth 0, then returns its result.
LexResult LexScript(const std::string &text, const std::string &name,
                    const std::vector<std::string> &includeDirs) {
    Lexer lexer(includeDirs);
    lexer.File(text, name, false, 0);
    return lexer.Take();
}

}  // namespace vex::rc
