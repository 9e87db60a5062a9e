/*
 * Checks ParseDescription against two tables: texts that parse, checked by the friendly name of
 * each filter and by the shape of the links, and texts that fail, checked by the error column and
 * by words in the message. Parse turns a parse failure into a test failure that carries Explain's
 * caret text. It then returns an empty description, so the caller's size assertion stops that case
 * instead of reading past the end. Shape flattens every link into one string, so a whole topology
 * is compared in a single expectation. Filters are numbered in the order they appear in the text,
 * starting at 0.
 */
#include "../description.h"

#include <gtest/gtest.h>

namespace {

using namespace vex::tools::vexgraph;

GraphDescription Parse(std::string_view text) {
    auto result = ParseDescription(text);
    if (auto *error = std::get_if<ParseError>(&result)) {
        ADD_FAILURE() << Explain(*error, text);
        // An empty description has no filters, so ASSERT_EQ on the filter count ends the case that
        // failed to parse.
        return {};
    }
    return std::get<GraphDescription>(result);
}

// "filter#:pin>filter#:pin" for every link, to compare shapes at a glance.
std::string Shape(const GraphDescription &g) {
    std::string out;
    for (const auto &l : g.links) {
        // Blanks go only between links, so a description with no links gives "", as the single
        // quoted filter case expects.
        if (!out.empty()) out += ' ';
        // An empty pin means any free pin, as Check prints it: "0:>1:" is filter 0's free output
        // into filter 1's free input.
        out += std::to_string(l.from.filter) + ":" + l.from.pin + ">" +
               std::to_string(l.to.filter) + ":" + l.to.pin;
    }
    return out;
}

TEST(Description, ChainsBranchesNamesAndSettings) {
    // Each case gives the text, the expected friendly names by filter index, and the expected
    // Shape.
    struct Case {
        const char *text;
        std::vector<std::string> names;
        std::string shape;
    } cases[] = {
        {"Vex Test Video Source ! Null Renderer",
         {"Vex Test Video Source", "Null Renderer"},
         "0:>1:"},
        {"Vex Test Video Source count=10 ! Smart Tee name=t t.Capture ! Null Renderer "
         "t.Preview ! Null Renderer",
         {"Vex Test Video Source", "Smart Tee", "Null Renderer", "Null Renderer"},
         "0:>1: 1:Capture>2: 1:Preview>3:"},
        {"Vex Test Video Source name=src ! Null Renderer src. ! Null Renderer",
         {"Vex Test Video Source", "Null Renderer", "Null Renderer"},
         "0:>1: 0:>2:"},
        // A branch may end in a named pin of a filter labelled further on.
        {"A ! Smart Tee name=t t.Capture ! B ! mux.In1 t.Preview ! C name=mux",
         {"A", "Smart Tee", "B", "C"},
         "0:>1: 1:Capture>2: 2:>3:In1 1:Preview>3:"},
        {"\"Null Renderer\"", {"Null Renderer"}, ""},
        {"A!B!C", {"A", "B", "C"}, "0:>1: 1:>2:"},
        // ";" lets a chain start with a filter: a second source into a labelled multiplexer.
        {"V ! AVI Mux name=m ! W ; Vex Test Audio Source count=4 ! m.",
         {"V", "AVI Mux", "W", "Vex Test Audio Source"},
         "0:>1: 1:>2: 3:>1:"},
        {"A;B ! C;", {"A", "B", "C"}, "1:>2:"},
        {"A file=\"x;y\" ! B", {"A", "B"}, "0:>1:"},
    };
    // In "A;B ! C;" the first ";" ends a chain that holds only A, so A has no link and the result
    // is "1:>2:". The trailing ";" is accepted.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Each case is checked under its own SCOPED_TRACE, so a failure names the text that caused
        // it.
        const auto g = Parse(c.text);
        ASSERT_EQ(g.filters.size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(g.filters[i].name, c.names[i]);
        EXPECT_EQ(Shape(g), c.shape);
    }

    // name=enc goes to the label and not to the settings, so filter 0 keeps two settings: Quality
    // and the quoted key. file= likewise goes to `file` and not to the settings.
    const auto g = Parse(
        "{743F2291-B762-42FC-9C0C-3014A5A628FE} Quality=50 \"Use Interlace\"=Yes name=enc "
        "! File Writer file=\"/tmp/my video.avi\" Note=a\\ b");
    ASSERT_EQ(g.filters.size(), 2u);
    // clsid is set only for a filter given in braces; a filter given by name leaves it empty and
    // keeps the name.
    ASSERT_TRUE(g.filters[0].clsid);
    EXPECT_EQ(*g.filters[0].clsid, vex::MakeGuid("743F2291-B762-42FC-9C0C-3014A5A628FE"));
    EXPECT_EQ(g.filters[0].label, "enc");
    ASSERT_EQ(g.filters[0].settings.size(), 2u);
    EXPECT_EQ(g.filters[0].settings[1].key, "Use Interlace");
    EXPECT_EQ(g.filters[0].settings[1].value, "Yes");
    EXPECT_EQ(g.filters[1].file, "/tmp/my video.avi");
    // Note is the File Writer's only setting because file= is held apart, and the backslash escape
    // leaves "a b" with a plain blank.
    EXPECT_EQ(g.filters[1].settings[0].value, "a b");
}

// column is the 0-based offset the error points at. For example, in "A ! ! B" the second "!" is at
// offset 4, and in "Null Renderer !" the end of the text is at 15.
TEST(Description, MistakesAreExplainedWhereTheyAre) {
    struct Case {
        const char *text;
        std::size_t column;
        const char *words;
    } cases[] = {
        {"", 0, "empty"},
        {"! Null Renderer", 0, "before it"},
        {"Null Renderer !", 15, "after it"},
        {"A ! ! B", 4, "before it"},
        {"A name=x ! B name=x", 13, "used twice"},
        {"A ! x.In", 4, "no filter is labelled \"x\""},
        {"A name=t B", 9, "name must come before"},
        {"A file=\"open", 7, "never closed"},
        {"{1234} ! B", 0, "not a class id"},
        {"A name=t t.", 9, "connects nothing"},
        {"A name=t ! B ! t.Out ! C", 15, "only where a branch"},
        {"=5 ! B", 0, "needs a name"},
        {"A name=a.b", 2, "letters, digits"},
        {"; A", 0, "before it"},
        {"A ! ; B", 4, "after it"},
        {"A ;; B", 3, "before it"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto result = ParseDescription(c.text);
        const auto *error = std::get_if<ParseError>(&result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->column, c.column);
        // Only a phrase of each message is required, so messages may be reworded around it.
        EXPECT_NE(error->message.find(c.words), std::string::npos) << error->message;
    }
    // Explain repeats the text, then starts a new line with `column` blanks and a caret: column 4
    // gives four blanks, then "^ " and the message.
    const ParseError e{"no filter is labelled \"x\"", 4};
    EXPECT_EQ(Explain(e, "A ! x.In"), "A ! x.In\n    ^ no filter is labelled \"x\"");
}

}  // namespace
