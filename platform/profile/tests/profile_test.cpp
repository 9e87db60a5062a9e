#include <gtest/gtest.h>
#include <platform/base/text.h>
#include <platform/profile/profile.h>
#include <platform/testing/temp_folder.h>

#include <fstream>
#include <string>

namespace {

class Profile : public ::testing::Test {
protected:
    vex::testing::TempFolder folder;
    std::u16string file = vex::Utf8ToUtf16((folder / "VEXLang.ini").string());
    void Write(const std::string &bytes) {
        std::ofstream(folder / "VEXLang.ini", std::ios::binary) << bytes;
    }
    std::string Contents() {
        std::ifstream in(folder / "VEXLang.ini", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::u16string Get(const char16_t *section, const char16_t *key, const char16_t *def,
                       DWORD size = 80, DWORD *count = nullptr) {
        std::u16string buffer(size, u'#');
        const DWORD n =
            GetPrivateProfileString(section, key, def, buffer.data(), size, file.c_str());
        if (count) *count = n;
        return std::u16string(buffer.c_str());
    }
};

TEST_F(Profile, ReadsIntegersAndTextIgnoringCaseAndSkippingMalformedLines) {
    Write(
        "; language selection\n"
        "[Lang]\n"
        "Count = 2\n"
        "this line is not an entry\n"
        "[broken\n"
        "Select=1\n"
        "Lang01Code=JPN\n"
        "Lang02Name = \"English \"\n"
        "Hex=0x1F\n"
        "Neg=-3\n"
        "Trailing=55zz\n"
        "[Other]\n"
        "Count=9\n");
    const struct {
        const char16_t *key;
        int value;
    } ints[] = {{u"count", 2},     {u"SELECT", 1},     {u"Hex", 31},       {u"Neg", -3},
                {u"Trailing", 55}, {u"Lang01Code", 0}, {u"Missing", -9999}};
    for (const auto &c : ints)
        EXPECT_EQ(static_cast<int>(GetPrivateProfileInt(u"LANG", c.key, -9999, file.c_str())),
                  c.value)
            << vex::Utf16ToUtf8(c.key);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt(u"Nope", u"Count", -9999, file.c_str())),
              -9999);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt(u"Lang", u"Count", -9999, u"/no/such.ini")),
              -9999);

    EXPECT_EQ(Get(u"Lang", u"lang01code", u"JPN"), u"JPN");
    EXPECT_EQ(Get(u"Lang", u"Lang02Name", u" "), u"English ");  // quotes removed, blank kept
    EXPECT_EQ(Get(u"Lang", u"Lang03Name", u"x  "), u"x");       // default loses trailing blanks
    EXPECT_EQ(Get(u"Lang", u"Lang03Name", nullptr), u"");
}

TEST_F(Profile, CutsToTheBufferAsThePlatformDoes) {
    Write("[Lang]\nLang01Name=0123456789\nA=1\nB=2\n[Z]\n");
    DWORD n = 0;
    EXPECT_EQ(Get(u"Lang", u"Lang01Name", u"", 5, &n), u"0123");
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(Get(u"Lang", u"Lang01Name", u"", 80, &n), u"0123456789");
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(Get(u"Lang", u"Lang09Code", u"JPN", 3, &n), u"JP");
    EXPECT_EQ(n, 2u);

    WCHAR list[64];
    n = GetPrivateProfileString(u"Lang", nullptr, u"", list, 64, file.c_str());
    EXPECT_EQ(std::u16string(list, n), std::u16string(u"Lang01Name\0A\0B\0", 15));
    EXPECT_EQ(list[n], 0);
    n = GetPrivateProfileString(nullptr, nullptr, u"", list, 64, file.c_str());
    EXPECT_EQ(std::u16string(list, n), std::u16string(u"Lang\0Z\0", 7));
    n = GetPrivateProfileString(u"Lang", nullptr, u"", list, 8, file.c_str());
    EXPECT_EQ(n, 6u);  // cut: size - 2, ending in two terminators
    EXPECT_EQ(list[6], 0);
    EXPECT_EQ(list[7], 0);
}

TEST_F(Profile, ReadsUtf16FilesWithByteOrderMark) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : std::u16string(u"[Lang]\r\nLang01Name=\u65E5\u672C\u8A9E\r\nCount=1\r\n"))
        bytes.push_back(static_cast<char>(c & 0xFF)), bytes.push_back(static_cast<char>(c >> 8));
    Write(bytes);
    EXPECT_EQ(Get(u"Lang", u"Lang01Name", u""), u"\u65E5\u672C\u8A9E");
    EXPECT_EQ(GetPrivateProfileInt(u"Lang", u"Count", 0, file.c_str()), 1u);
    // Rewriting keeps the encoding and line ends.
    ASSERT_TRUE(WritePrivateProfileString(u"Lang", u"Select", u"2", file.c_str()));
    const std::string after = Contents();
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(GetPrivateProfileInt(u"Lang", u"Select", 0, file.c_str()), 2u);
    EXPECT_EQ(Get(u"Lang", u"Lang01Name", u""), u"\u65E5\u672C\u8A9E");
}

TEST_F(Profile, WritesCreateReplaceAndDeleteKeepingEverythingElse) {
    ASSERT_TRUE(WritePrivateProfileString(u"Lang", u"Select", u"1", file.c_str()));
    EXPECT_EQ(Contents(), "[Lang]\nSelect=1\n");
    Write("; keep me\n[Lang]\nCount=2\nSelect=1\ngarbage line\n\n[Other]\nx=1\n");
    ASSERT_TRUE(WritePrivateProfileString(u"LANG", u"select", u"2", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString(u"Lang", u"New", u"v", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString(u"Other", u"x", nullptr, file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString(u"Third", u"k", u"3", file.c_str()));
    EXPECT_EQ(
        Contents(),
        "; keep me\n[Lang]\nCount=2\nselect=2\ngarbage line\nNew=v\n\n[Other]\n[Third]\nk=3\n");
    ASSERT_TRUE(WritePrivateProfileString(u"Lang", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(Contents(), "; keep me\n[Other]\n[Third]\nk=3\n");

    const std::u16string missing = vex::Utf8ToUtf16((folder / "no" / "x.ini").string());
    EXPECT_FALSE(WritePrivateProfileString(u"A", u"b", u"c", missing.c_str()));
}

}  // namespace
