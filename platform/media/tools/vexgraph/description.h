// The one-line graph descriptions of `vexgraph run`.
//
//   DESCRIPTION  := CHAIN { [ ";" ] CHAIN } [ ";" ]
//   CHAIN        := ELEMENT { "!" ELEMENT }
//   ELEMENT      := FILTER | REFERENCE
//   FILTER       := NAME { SETTING }          NAME: friendly name words, or "{class id}"
//   SETTING      := KEY "=" VALUE             name=LABEL, file=PATH, or a filter parameter
//   REFERENCE    := LABEL "." [ PIN ]         a filter labelled with name=LABEL
//
// Words are separated by blanks; double quotes keep blanks, "!" and ";" inside a word ("Use
// Interlace"=Yes, file="my video.avi"); a backslash escapes the next character. The words of a
// name that are not settings are joined by single blanks, so Null Renderer needs no quotes.
// "a ! b" connects an output of a to an input of b; a reference starts a further branch from
// a labelled filter (t.Preview ! ...) or ends one into it (... ! mux.Input). A chain that starts
// with a filter (a second source) follows a ";".
#pragma once

#include <platform/com/guid.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vex::tools::vexgraph {

struct Setting {
    std::string key;
    std::string value;
};

struct FilterEntry {
    std::string name;               // friendly name; empty when a class id is given
    std::optional<GUID> clsid;      // "{...}"
    std::string label;              // name=LABEL
    std::string file;               // file=PATH
    std::vector<Setting> settings;  // everything else, in order
    std::size_t column = 0;         // where it starts in the description (for messages)
};

struct Endpoint {
    std::size_t filter = 0;  // index into GraphDescription::filters
    std::string pin;         // empty: any free pin of the right direction
};

struct Link {
    Endpoint from;  // an output
    Endpoint to;    // an input
};

struct GraphDescription {
    std::vector<FilterEntry> filters;
    std::vector<Link> links;
};

struct ParseError {
    std::string message;
    std::size_t column = 0;  // 0-based position in the description
};

std::variant<GraphDescription, ParseError> ParseDescription(std::string_view text);

// The message with the description and a caret under the place: for the terminal.
std::string Explain(const ParseError &error, std::string_view text);

}  // namespace vex::tools::vexgraph
