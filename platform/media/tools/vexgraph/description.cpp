/*
 * Turns a vexgraph text description into a GraphDescription of filter entries and links, or into a
 * ParseError carrying the column to point at. Tokenise splits the text into words, removing quotes
 * and backslash escapes, and makes each unquoted "!" and ";" a token of its own. ParseDescription
 * groups the tokens into chains of elements and turns each element into either a filter entry or a
 * LABEL.PIN reference. Only after every filter, and so every label, is known does it resolve the
 * references and add one Link for each neighbouring pair in a chain. Explain prints the text with
 * a caret under the error's column.
 */
#include "description.h"

#include <platform/base/text.h>

#include <map>

namespace vex::tools::vexgraph {
namespace {

// One word of the description with its quotes and escapes removed. Column is the offset in the
// input where the word began, and errors point there.
struct Token {
    std::string text;
    std::size_t column = 0;
    bool link = false;                       // an unquoted "!"
    bool chainEnd = false;                   // an unquoted ";"
    // An index into text after unescaping; a quoted or escaped "=" never sets it.
    std::size_t equals = std::string::npos;  // the first unquoted "=", if any
    bool quoted = false;                     // some part was quoted
};

std::variant<std::vector<Token>, ParseError> Tokenise(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        // Only space and tab separate words.
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        Token t;
        t.column = i;
        // "!" and ";" need no spaces around them: "a!b" gives three tokens.
        if (text[i] == '!' || text[i] == ';') {
            t.text = std::string(1, text[i]);
            t.link = text[i] == '!';
            t.chainEnd = text[i] == ';';
            tokens.push_back(t);
            ++i;
            continue;
        }
        bool inQuotes = false;
        std::size_t quoteStart = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (inQuotes) {
                if (c == '"') {
                    inQuotes = false;
                } else if (c == '\\' && i + 1 < text.size()) {
                    t.text.push_back(text[++i]);
                } else {
                    t.text.push_back(c);
                }
                ++i;
                continue;
            }
            // Quoted and unquoted parts run together into one word: "a b"c gives the word a bc.
            if (c == ' ' || c == '\t' || c == '!' || c == ';') break;
            if (c == '"') {
                inQuotes = true;
                t.quoted = true;
                quoteStart = i;
            } else if (c == '\\' && i + 1 < text.size()) {
                t.text.push_back(text[++i]);
            } else {
                if (c == '=' && t.equals == std::string::npos) t.equals = t.text.size();
                t.text.push_back(c);
            }
            ++i;
        }
        // The error points at the quote that opened the unclosed part.
        if (inQuotes) return ParseError{"this quote is never closed", quoteStart};
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// The first character must be a letter or "_"; later ones may also be digits or "-". So "cam-2" is
// a label, but "2cam" and "-a" are not.
bool IsLabel(std::string_view s) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = (c >= '0' && c <= '9') || c == '-';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

// An element as written: one reference candidate or a filter.
struct RawElement {
    std::vector<Token> words;  // name words and settings
    std::size_t column = 0;
};

}  // namespace

std::variant<GraphDescription, ParseError> ParseDescription(std::string_view text) {
    auto tokenised = Tokenise(text);
    if (auto *error = std::get_if<ParseError>(&tokenised)) return *error;
    const auto &tokens = std::get<std::vector<Token>>(tokenised);
    // Also reached when the text is only spaces and tabs.
    if (tokens.empty()) return ParseError{"the description is empty", 0};

    // Split into chains of elements. "!" joins two elements. Names have several words, so
    // without a ";" only a reference (LABEL. or LABEL.PIN) can start a further chain: a
    // reference after a finished element begins one. After ";" any element does.
    std::vector<std::vector<RawElement>> chains;
    std::vector<RawElement> chain;
    RawElement element;
    // True at the start and right after "!" or ";", and false once the current element has a word.
    bool expectElement = true;  // at the start or after "!"
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token &t = tokens[k];
        // A ";" with no element before it chooses its message by context: "a ! ;" reports the "!"
        // with no filter after it, while a leading ";" or ";;" reports the ";".
        if (t.chainEnd) {
            if (element.words.empty())
                return ParseError{expectElement && !chain.empty()
                                      ? "\"!\" needs a filter after it"
                                      : "\";\" needs a filter before it",
                                  t.column};
            chain.push_back(std::move(element));
            chains.push_back(std::move(chain));
            chain = {};
            element = {};
            expectElement = true;
            continue;
        }
        // Catches a leading "!" and two "!" in a row.
        if (t.link) {
            if (element.words.empty())
                return ParseError{"\"!\" needs a filter before it", t.column};
            chain.push_back(std::move(element));
            element = {};
            expectElement = true;
            continue;
        }
        // The word is unquoted, has no "=", and has a label before its first ".". So "t.src"
        // qualifies, but "file=a.b" and "1.5" do not.
        const bool looksLikeReference = !t.quoted && t.equals == std::string::npos &&
                                        t.text.find('.') != std::string::npos &&
                                        IsLabel(t.text.substr(0, t.text.find('.')));
        // For example, "tee name=t ! sink t. ! other" splits into the chains [tee, sink] and [t.,
        // other].
        if (looksLikeReference && !element.words.empty() && !expectElement) {
            // A reference after a finished element starts a new chain.
            chain.push_back(std::move(element));
            chains.push_back(std::move(chain));
            chain = {};
            element = {};
        }
        if (element.words.empty()) element.column = t.column;
        element.words.push_back(t);
        expectElement = false;
    }
    // A trailing ";" leaves element and chain empty while chains already holds the chain it ended;
    // that is accepted. A trailing "!" leaves chain non-empty and is reported at the end of the
    // text.
    if (element.words.empty()) {
        // A ";" may end the description; a "!" may not.
        if (!chain.empty() || chains.empty())
            return ParseError{"\"!\" needs a filter after it", text.size()};
    } else {
        chain.push_back(std::move(element));
        chains.push_back(std::move(chain));
    }

    // Filters first (so that references may point forward), then the links.
    GraphDescription graph;
    // Maps each label to the index of its filter in graph.filters.
    std::map<std::string, std::size_t> labels;
    // One element of a chain after parsing: either a resolved filter index or a label and pin
    // still to resolve.
    struct Placed {
        bool reference;
        std::size_t filter;  // for filters
        std::string label, pin;
        std::size_t column;
    };
    std::vector<std::vector<Placed>> placed;
    for (const auto &c : chains) {
        std::vector<Placed> row;
        for (const auto &e : c) {
            const Token &first = e.words.front();
            const auto dot = first.text.find('.');
            // Only a single-word element can be a reference; with more words, a dotted first word
            // is simply part of a filter's name.
            if (e.words.size() == 1 && !first.quoted && first.equals == std::string::npos &&
                dot != std::string::npos && IsLabel(first.text.substr(0, dot))) {
                row.push_back(
                    {true, 0, first.text.substr(0, dot), first.text.substr(dot + 1), e.column});
                continue;
            }
            FilterEntry entry;
            entry.column = e.column;
            std::string name;
            for (const Token &w : e.words) {
                if (w.equals != std::string::npos) {
                    // The key is everything before the first "=" and the value everything after
                    // it, so the value may itself contain "=".
                    Setting s{w.text.substr(0, w.equals), w.text.substr(w.equals + 1)};
                    if (s.key.empty())
                        return ParseError{"a setting needs a name before \"=\"", w.column};
                    if (s.key == "name") {
                        if (!IsLabel(s.value))
                            return ParseError{"a label is letters, digits, \"_\" and \"-\"",
                                              w.column};
                        // Labels are recorded as each filter is finished, so a second filter using
                        // the same label is caught here.
                        if (labels.count(s.value))
                            return ParseError{"the label \"" + s.value + "\" is used twice",
                                              w.column};
                        entry.label = s.value;
                    } else if (s.key == "file") {
                        entry.file = s.value;
                    } else {
                        entry.settings.push_back(std::move(s));
                    }
                    continue;
                }
                // Name words must come first: "Tee name=t extra" fails at "extra".
                if (!entry.settings.empty() || !entry.label.empty() || !entry.file.empty())
                    return ParseError{"the filter's name must come before its settings", w.column};
                // The words of a name are joined with single spaces; quoting a word keeps the
                // spaces inside it.
                if (!name.empty()) name += ' ';
                name += w.text;
            }
            if (name.empty()) return ParseError{"a filter needs a name or a class id", e.column};
            // A name starting with "{" is taken as a class id rather than a filter name.
            if (name.front() == '{') {
                const auto clsid = ParseGuid(Utf8ToUtf16(name));
                if (!clsid) return ParseError{"\"" + name + "\" is not a class id", e.column};
                entry.clsid = clsid;
            } else {
                entry.name = name;
            }
            // Recorded before the push, so the index is the one this entry is about to take.
            if (!entry.label.empty()) labels[entry.label] = graph.filters.size();
            row.push_back({false, graph.filters.size(), {}, {}, e.column});
            graph.filters.push_back(std::move(entry));
        }
        placed.push_back(std::move(row));
    }
    // By this point every label is known, so a reference may name a filter defined later in the
    // text.
    for (auto &row : placed) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            auto &p = row[i];
            if (!p.reference) continue;
            const auto it = labels.find(p.label);
            if (it == labels.end())
                return ParseError{
                    "no filter is labelled \"" + p.label + "\" (name=" + p.label + ")", p.column};
            p.filter = it->second;
            // A reference in the middle of a chain may pass through a filter, but only the first
            // or last element may name a pin: "a ! t.out ! b" fails at "t.out".
            if (!p.pin.empty() && i != 0 && i + 1 != row.size())
                return ParseError{"a pin can be named only where a branch starts or ends",
                                  p.column};
        }
        // A chain needs at least two elements to produce a link.
        if (row.size() == 1 && row[0].reference)
            return ParseError{"a reference on its own connects nothing", row[0].column};
        // A chain of n elements gives n-1 links: "a ! b ! c" gives a to b and b to c.
        for (std::size_t i = 0; i + 1 < row.size(); ++i) {
            Link link;
            link.from.filter = row[i].filter;
            link.to.filter = row[i + 1].filter;
            if (row[i].reference) link.from.pin = row[i].pin;
            if (row[i + 1].reference) link.to.pin = row[i + 1].pin;
            graph.links.push_back(std::move(link));
        }
    }
    return graph;
}

std::string Explain(const ParseError &error, std::string_view text) {
    std::string out = std::string(text) + "\n";
    // The caret column is limited to the text's length, so an error at the end of the text points
    // just past its last character. Column 4, for example, gives four spaces, then "^ " and the
    // message.
    out += std::string(std::min(error.column, text.size()), ' ') + "^ " + error.message;
    return out;
}

}  // namespace vex::tools::vexgraph
