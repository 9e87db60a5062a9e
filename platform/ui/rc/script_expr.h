// Integer expressions of resource scripts: numbers, symbols, ( ), unary - and ~, and
// | & + - taken left to right.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script_lexer.h"

namespace vex::rc {

using SymbolLookup = std::function<std::optional<std::int64_t>(const std::string &)>;

// Evaluates the expression starting at tokens[pos]; pos ends after it. Throws CompileError.
std::int64_t EvalExpression(const std::vector<Token> &tokens, std::size_t &pos,
                            const SymbolLookup &lookup);
// One operand: a number, a symbol, a parenthesised expression or a unary - / ~ of one.
std::int64_t EvalOperand(const std::vector<Token> &tokens, std::size_t &pos,
                         const SymbolLookup &lookup);

}  // namespace vex::rc
