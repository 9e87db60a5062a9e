/*
 * Tests the UTF-8/UTF-16 conversions, including replacement of malformed input, case-insensitive
 * name comparison, integer formatting into resource strings, and the Win32-to-HRESULT macros.
 */
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/base/text.h>

#include <vector>

namespace {

TEST(Utf16Text, RoundTripsEveryEncodingLength) {
    // The cases cover UTF-8 sequences of every length from empty to four bytes. The four-byte one
    // becomes a surrogate pair in UTF-16.
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"AVI Mux", u"AVI Mux"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE9\x9D\x9E\xE5\x9C\xA7\xE7\xB8\xAE", u"\u975E\u5727\u7E2E"},
        {"\xF0\x9F\x8E\xA5", u"\U0001F3A5"},
    };
    for (const auto &[utf8, utf16] : cases) {
        EXPECT_EQ(vex::Utf8ToUtf16(utf8), utf16) << utf8;
        EXPECT_EQ(vex::Utf16ToUtf8(utf16), utf8) << utf8;
    }
}

// Each malformed sequence is replaced by one U+FFFD, and the valid characters around it are kept.
TEST(Utf16Text, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(vex::Utf8ToUtf16("a\xFF"
                               "b"),
              u"a\uFFFDb");
    EXPECT_EQ(vex::Utf8ToUtf16("a\xE9\x9D"), u"a\uFFFD");        // cut short
    EXPECT_EQ(vex::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");          // overlong
    EXPECT_EQ(vex::Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");      // encoded surrogate
    // A lone surrogate cannot be encoded, so the output holds the three-byte UTF-8 form of U+FFFD.
    EXPECT_EQ(vex::Utf16ToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // lone surrogate
}

// Folding covers Latin-1 and Cyrillic letters as well as ASCII. Strings of different lengths never
// match.
TEST(Utf16Text, FoldsCaseForNames) {
    EXPECT_TRUE(vex::EqualsNoCase(u"Software\\Orvel", u"SOFTWARE\\ORVEL"));
    EXPECT_TRUE(vex::EqualsNoCase(u"\u00E9cran", u"\u00C9CRAN"));
    EXPECT_TRUE(vex::EqualsNoCase(u"\u0434\u0430", u"\u0414\u0410"));
    EXPECT_FALSE(vex::EqualsNoCase(u"General", u"Generals"));
    EXPECT_FALSE(vex::EqualsNoCase(u"\u00F7", u"\u00D7"));  // division sign is not a letter
}

// Resource strings formatted with numbers: widths, zero padding, signs, and format strings
// that ask for more than they are given or for conversions that are not numbers.
TEST(Utf16Text, FormatsIntegersIntoResourceStrings) {
    struct Case {
        const char16_t *format;
        std::vector<int> args;
        const char16_t *expected;
    };
    // In "[%4d|%04d]" with -7, width 4 pads with spaces to "  -7", and the zero flag pads after
    // the sign to "-007". Conversions other than %d are copied literally and consume no argument.
    // A %d with no argument left also stays as written.
    const Case cases[] = {
        {u"Version %d.%02d.%02d.%02d", {0, 1, 0, 1}, u"Version 0.01.00.01"},
        {u"[%4d|%04d]", {-7, -7}, u"[  -7|-007]"},
        {u"100%% %d", {5}, u"100% 5"},
        {u"%d and %d", {1}, u"1 and %d"},
        {u"%s %x %d", {3}, u"%s %x 3"},
        {u"ends with %", {}, u"ends with %"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vex::FormatIntegers(c.format, c.args), c.expected) << vex::Utf16ToUtf8(c.format);
}

TEST(Win32Errors, HresultFormUsesFacilityWin32) {
    // Win32 code 5 gets the failure bit and facility 7, giving 0x80070005. Zero stays zero, so
    // success maps to S_OK.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), 0);
    EXPECT_EQ(HRESULT_FACILITY(HRESULT_FROM_WIN32(ERROR_MORE_DATA)), 7u);
    // HRESULT_CODE recovers the original Win32 code 234 from the low 16 bits.
    EXPECT_EQ(HRESULT_CODE(HRESULT_FROM_WIN32(ERROR_MORE_DATA)), 234u);
}

}  // namespace
