/*
 * Evaluates integer expressions over a token vector by recursive descent. EvalExpression reads one
 * operand, then folds any run of |, &, + and - strictly left to right with no precedence.
 * EvalOperand reads one number, one symbol resolved through the caller's callback, one
 * parenthesised expression (recursing back into EvalExpression), or a unary - or ~ applied to
 * another operand. Both functions advance the shared pos past what they consume and throw
 * CompileError with the file and line of the offending token.
 */
#include "script_expr.h"

namespace vex::rc {
namespace {

[[noreturn]] void FailAt(const std::vector<Token> &tokens, std::size_t pos,
                         const std::string &message) {
    // pos may point past the end, so the last token is used instead; the vector must not be empty.
    const Token &t = tokens[pos < tokens.size() ? pos : tokens.size() - 1];
    throw CompileError(t.file ? *t.file : std::string("?"), t.line, message);
}

bool IsPunct(const std::vector<Token> &tokens, std::size_t pos, char c) {
    // Only the first character is compared, because the lexer makes every punctuation token
    // exactly one character long.
    return pos < tokens.size() && tokens[pos].kind == Token::kPunct && tokens[pos].text[0] == c;
}

}  // namespace

std::int64_t EvalOperand(const std::vector<Token> &tokens, std::size_t &pos,
                         const SymbolLookup &lookup) {
    if (pos >= tokens.size()) FailAt(tokens, pos, "a number is missing");
    const Token &t = tokens[pos];
    if (t.kind == Token::kNumber) {
        ++pos;
        return t.value;
    }
    if (t.kind == Token::kIdentifier) {
        auto value = lookup(t.text);
        if (!value) FailAt(tokens, pos, "unknown symbol '" + t.text + "'");
        ++pos;
        return *value;
    }
    if (IsPunct(tokens, pos, '(')) {
        ++pos;
        const auto v = EvalExpression(tokens, pos, lookup);
        if (!IsPunct(tokens, pos, ')')) FailAt(tokens, pos, "')' is missing");
        ++pos;
        return v;
    }
    if (IsPunct(tokens, pos, '-')) {
        ++pos;
        return -EvalOperand(tokens, pos, lookup);
    }
    if (IsPunct(tokens, pos, '~')) {
        ++pos;
        // The complement is taken on 32 bits and widened back without sign extension, so ~0 gives
        // 4294967295 rather than -1.
        return static_cast<std::int64_t>(
            ~static_cast<std::uint32_t>(EvalOperand(tokens, pos, lookup)));
    }
    if (t.kind == Token::kEnd) FailAt(tokens, pos, "a number is missing at the end");
    FailAt(tokens, pos,
           "a number is expected, not '" + (t.kind == Token::kString ? "\"...\"" : t.text) + "'");
}

std::int64_t EvalExpression(const std::vector<Token> &tokens, std::size_t &pos,
                            const SymbolLookup &lookup) {
    std::int64_t value = EvalOperand(tokens, pos, lookup);
    // The loop stops at the first token that is not one of the four operators, such as ',' or ')',
    // and leaves pos on it for the caller. Example: 1 + 2 | 4 is read as (1 + 2) | 4 = 7.
    while (pos < tokens.size() && tokens[pos].kind == Token::kPunct) {
        const char op = tokens[pos].text[0];
        if (op != '|' && op != '&' && op != '+' && op != '-') break;
        ++pos;
        const std::int64_t rhs = EvalOperand(tokens, pos, lookup);
        switch (op) {
            case '|':
                value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) |
                                                  static_cast<std::uint64_t>(rhs));
                break;
            case '&':
                value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) &
                                                  static_cast<std::uint64_t>(rhs));
                break;
            case '+':
                value += rhs;
                break;
            default:
                value -= rhs;
                break;
        }
    }
    return value;
}

}  // namespace vex::rc
