// vexgraph show: prints a saved graph file, read as data (no filter is made, so a graph whose
// filters are not installed here still shows).
#include <platform/base/error_names.h>
#include <platform/base/text.h>
#include <platform/media/graph_file.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "filter_lookup.h"

namespace vex::tools::vexgraph {
namespace {

// Makes a DOT string literal: quotes and backslashes get a backslash, and a newline becomes the
// two characters \n, which DOT shows as a line break; a"b becomes "a\"b".
std::string DotQuoted(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// One line per filter with its index, quoted graph name, class id and the friendly name known
// here, then each connection by filter names and pins followed by its media type.
void PrintText(const media::SavedGraph &graph, const std::map<CLSID, std::string> &friendly) {
    std::printf("filters:\n");
    for (std::size_t i = 0; i < graph.filters.size(); ++i) {
        const auto &f = graph.filters[i];
        const auto known = friendly.find(f.clsid);
        std::printf("  %zu  %-28s %s  %s", i, ("\"" + Utf16ToUtf8(f.name) + "\"").c_str(),
                    GuidText(f.clsid).c_str(),
                    known != friendly.end() ? known->second.c_str() : "(not registered)");
        // Only the size of a filter's saved settings is shown, not their content.
        if (f.hasData) std::printf("  [%zu bytes of settings]", f.data.size());
        std::printf("\n");
    }
    std::printf("connections:\n");
    for (const auto &c : graph.connections) {
        std::printf("  %s.%s -> %s.%s\n", Utf16ToUtf8(graph.filters[c.outFilter].name).c_str(),
                    Utf16ToUtf8(c.outPin).c_str(),
                    Utf16ToUtf8(graph.filters[c.inFilter].name).c_str(),
                    Utf16ToUtf8(c.inPin).c_str());
        std::printf("      %s\n", c.type.Describe().c_str());
    }
}

// Nodes are named f plus the filter's index, which the connection edges use; a node's label adds
// the friendly name on a second line only when it differs from the graph name.
void PrintDot(const media::SavedGraph &graph, const std::map<CLSID, std::string> &friendly) {
    std::printf("digraph graph_file {\n  rankdir=LR;\n  node [shape=box];\n");
    for (std::size_t i = 0; i < graph.filters.size(); ++i) {
        const auto &f = graph.filters[i];
        const auto known = friendly.find(f.clsid);
        std::string label = Utf16ToUtf8(f.name);
        if (known != friendly.end() && known->second != label) label += "\n" + known->second;
        std::printf("  f%zu [label=%s];\n", i, DotQuoted(label).c_str());
    }
    for (const auto &c : graph.connections)
        std::printf("  f%u -> f%u [label=%s];\n", static_cast<unsigned>(c.outFilter),
                    static_cast<unsigned>(c.inFilter),
                    DotQuoted(Utf16ToUtf8(c.outPin) + " -> " + Utf16ToUtf8(c.inPin) + "\n" +
                              c.type.Describe())
                        .c_str());
    std::printf("}\n");
}

}  // namespace

// Exits with 1 when the file cannot be read and 0 otherwise; dot picks the Graphviz output over
// the text listing.
int ShowCommand(const std::string &path, bool dot) {
    media::SavedGraph graph;
    const HRESULT hr = media::ReadGraphFile(Utf8ToUtf16(path).c_str(), graph);
    if (FAILED(hr)) {
        // The storage layer answers "file exists" for a file that is not a compound file.
        const std::string why =
            hr == STG_E_FILEALREADYEXISTS ? "not a graph file" : HresultText(hr);
        std::fprintf(stderr, "vexgraph: cannot read the graph file %s: %s\n", path.c_str(),
                     why.c_str());
        return 1;
    }
    // Used only for labels; a class id missing from it still shows, as "(not registered)" in the
    // text listing.
    const auto friendly = FriendlyNames();
    if (dot)
        PrintDot(graph, friendly);
    else
        PrintText(graph, friendly);
    return 0;
}

}  // namespace vex::tools::vexgraph
