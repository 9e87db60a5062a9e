/*
 * Exercises the profile functions end to end on a real file in a fresh temporary folder. The tests
 * cover integer and string reads, buffer cutting, UTF-16 files, edits that keep untouched lines
 * byte for byte, writes through symbolic links, refusals for unwritable paths and for names that
 * would not read back, and the trace output. The helpers write and read the file as raw bytes, so
 * encodings and line ends are compared exactly.
 */
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/base/text.h>
#include <platform/base/trace.h>
#include <platform/profile/profile.h>
#include <platform/testing/temp_folder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each test gets its own folder. file holds the UTF-16 path of the INI file inside it, which Write
// and Contents handle as raw bytes.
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
        // The buffer is filled with '#' so that a missing terminator would show as extra
        // characters. The result is the text up to the first terminator in the buffer.
        std::u16string buffer(size, u'#');
        const DWORD n =
            GetPrivateProfileString(section, key, def, buffer.data(), size, file.c_str());
        if (count) *count = n;
        return std::u16string(buffer.c_str());
    }
};

std::string Utf16Le(std::u16string_view text) {
    return "\xFF\xFE" + vex::EncodeUtf16Le(text);
}

// Big-endian text is written by hand, high byte first, after its own byte-order mark.
std::string Utf16Be(std::u16string_view text) {
    std::string out = "\xFE\xFF";
    for (char16_t c : text)
        out.push_back(static_cast<char>(c >> 8)), out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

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
    // Lookups ignore case in both section and key. The stray text line and "[broken" do not end
    // [Lang], since keys after them are still found. 0x1F reads as 31 and "55zz" as 55. Lang01Code
    // reads as 0 because it exists but holds "JPN"; only a missing key gives the default.
    const struct {
        const char16_t *key;
        int value;
    } ints[] = {{u"count", 2},     {u"SELECT", 1},     {u"Hex", 31},       {u"Neg", -3},
                {u"Trailing", 55}, {u"Lang01Code", 0}, {u"Missing", -9999}};
    for (const auto &c : ints)
        EXPECT_EQ(static_cast<int>(GetPrivateProfileInt(u"LANG", c.key, -9999, file.c_str())),
                  c.value)
            << vex::Utf16ToUtf8(c.key);
    // An unknown section and a missing file both give the default.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt(u"Nope", u"Count", -9999, file.c_str())),
              -9999);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt(u"Lang", u"Count", -9999, u"/no/such.ini")),
              -9999);

    EXPECT_EQ(Get(u"Lang", u"lang01code", u"JPN"), u"JPN");
    EXPECT_EQ(Get(u"Lang", u"Lang02Name", u" "), u"English ");  // quotes removed, blank kept
    EXPECT_EQ(Get(u"Lang", u"Lang03Name", u"x  "), u"x");       // default loses trailing blanks
    // A null default gives an empty string.
    EXPECT_EQ(Get(u"Lang", u"Lang03Name", nullptr), u"");
}

TEST_F(Profile, CutsToTheBufferAsThePlatformDoes) {
    Write("[Lang]\nLang01Name=0123456789\nA=1\nB=2\n[Z]\n");
    DWORD n = 0;
    // Size 5 leaves room for four characters and the terminator; the count leaves out the
    // terminator.
    EXPECT_EQ(Get(u"Lang", u"Lang01Name", u"", 5, &n), u"0123");
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(Get(u"Lang", u"Lang01Name", u"", 80, &n), u"0123456789");
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(Get(u"Lang", u"Lang09Code", u"JPN", 3, &n), u"JP");
    EXPECT_EQ(n, 2u);

    WCHAR list[64];
    n = GetPrivateProfileString(u"Lang", nullptr, u"", list, 64, file.c_str());
    // The keys of [Lang] come in file order, each terminated. The count, 15, leaves out the list's
    // final terminator, which list[n] holds.
    EXPECT_EQ(std::u16string(list, n), std::u16string(u"Lang01Name\0A\0B\0", 15));
    EXPECT_EQ(list[n], 0);
    n = GetPrivateProfileString(nullptr, nullptr, u"", list, 64, file.c_str());
    // A null section gives the section names alone; [Z] is listed though it holds nothing.
    EXPECT_EQ(std::u16string(list, n), std::u16string(u"Lang\0Z\0", 7));
    n = GetPrivateProfileString(u"Lang", nullptr, u"", list, 8, file.c_str());
    EXPECT_EQ(n, 6u);  // cut: size - 2, ending in two terminators
    EXPECT_EQ(list[6], 0);
    EXPECT_EQ(list[7], 0);
}

TEST_F(Profile, ReadsUtf16FilesWithByteOrderMark) {
    // A UTF-16LE file with a byte-order mark and CRLF line ends.
    Write(Utf16Le(u"[Lang]\r\nLang01Name=\u65E5\u672C\u8A9E\r\nCount=1\r\n"));
    EXPECT_EQ(Get(u"Lang", u"Lang01Name", u""), u"\u65E5\u672C\u8A9E");
    EXPECT_EQ(GetPrivateProfileInt(u"Lang", u"Count", 0, file.c_str()), 1u);
    // Rewriting keeps the encoding and line ends.
    ASSERT_TRUE(WritePrivateProfileString(u"Lang", u"Select", u"2", file.c_str()));
    const std::string after = Contents();
    ASSERT_GE(after.size(), 2u);
    // The rewritten file still starts with the UTF-16LE byte-order mark, and both the new value
    // and the old one read back.
    EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(GetPrivateProfileInt(u"Lang", u"Select", 0, file.c_str()), 2u);
    EXPECT_EQ(Get(u"Lang", u"Lang01Name", u""), u"\u65E5\u672C\u8A9E");
}

TEST_F(Profile, WritesCreateReplaceAndDeleteKeepingEverythingElse) {
    // With no file yet, the first write creates it holding just the header and the entry.
    ASSERT_TRUE(WritePrivateProfileString(u"Lang", u"Select", u"1", file.c_str()));
    EXPECT_EQ(Contents(), "[Lang]\nSelect=1\n");
    Write("; keep me\n[Lang]\nCount=2\nSelect=1\ngarbage line\n\n[Other]\nx=1\n");
    // Section and key match without regard to case. The replaced line takes the key as written in
    // this call, select, while the header keeps [Lang].
    ASSERT_TRUE(WritePrivateProfileString(u"LANG", u"select", u"2", file.c_str()));
    // A new key goes after the section's last non-blank line, "garbage line" included, and before
    // the blank line ahead of [Other].
    ASSERT_TRUE(WritePrivateProfileString(u"Lang", u"New", u"v", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString(u"Other", u"x", nullptr, file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString(u"Third", u"k", u"3", file.c_str()));
    EXPECT_EQ(
        Contents(),
        "; keep me\n[Lang]\nCount=2\nselect=2\ngarbage line\nNew=v\n\n[Other]\n[Third]\nk=3\n");
    // Deleting [Lang] removes its lines up to and including the blank line before [Other].
    ASSERT_TRUE(WritePrivateProfileString(u"Lang", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(Contents(), "; keep me\n[Other]\n[Third]\nk=3\n");
    // With a null key the value is ignored and the section is deleted.
    ASSERT_TRUE(WritePrivateProfileString(u"Third", nullptr, u"ignored", file.c_str()));
    EXPECT_EQ(Contents(), "; keep me\n[Other]\n");

    const std::u16string missing = vex::Utf8ToUtf16((folder / "no" / "x.ini").string());
    // A file in a folder that does not exist cannot be written.
    EXPECT_FALSE(WritePrivateProfileString(u"A", u"b", u"c", missing.c_str()));
}

TEST_F(Profile, RewritesChangeOnlyTheLinesTheyTouch) {
    const struct {
        const char *what;
        std::string before;
        const char16_t *section, *key, *value;
        std::string after;
    } cases[] = {
        {"legacy single-byte text elsewhere in the file", "[Lang]\nName=Caf\xE9\n[Other]\nx=1\n",
         u"Other", u"x", u"2", "[Lang]\nName=Caf\xE9\n[Other]\nx=2\n"},
        {"legacy bytes in the section written to",
         "[Lang]\r\nName=\x93\xFA\x96\x7B\r\n\x82\xA0 comment\r\n", u"Lang", u"Count", u"1",
         "[Lang]\r\nName=\x93\xFA\x96\x7B\r\n\x82\xA0 comment\r\nCount=1\r\n"},
        {"byte-order mark and a broken sequence", "\xEF\xBB\xBF[A]\nn=\xE6\x97\nk=1\n", u"A", u"k",
         u"\u65E5", "\xEF\xBB\xBF[A]\nn=\xE6\x97\nk=\xE6\x97\xA5\n"},
        {"mixed line ends; a replaced line keeps its own", "[A]\r\nk=1\nj=2\r\n", u"A", u"k", u"3",
         "[A]\r\nk=3\nj=2\r\n"},
        {"a last line without a line end", "[A]\nk=\xFF", u"B", u"x", u"1",
         "[A]\nk=\xFF\n[B]\nx=1\n"},
        {"UTF-16LE with an odd trailing byte", Utf16Le(u"[A]\r\nk=1\r\n") + "\x7A", u"A", u"k",
         u"2", Utf16Le(u"[A]\r\nk=2\r\n") + "\x7A"},
        {"UTF-16LE with a lone surrogate elsewhere", Utf16Le(u"[A]\r\nn=\xD800x\r\n"), u"A", u"k",
         u"v", Utf16Le(u"[A]\r\nn=\xD800x\r\nk=v\r\n")},
        {"UTF-16BE with an odd trailing byte", Utf16Be(u"[A]\nk=1\n") + "\x01", u"A", u"k", u"22",
         Utf16Be(u"[A]\nk=22\n") + "\x01"},
    };
    // In each case the other lines hold bytes or line ends the rewrite must keep exactly as they
    // are, and only the touched line may change. The read afterwards checks that the written value
    // comes back.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.before);
        ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, file.c_str()));
        EXPECT_EQ(Contents(), c.after);
        EXPECT_EQ(Get(c.section, c.key, u"missing"), c.value);
    }
}

TEST_F(Profile, WritesThroughSymbolicLinksToTheirTargets) {
    namespace fs = std::filesystem;
    // The real file lives in a subfolder, so a relative link must be resolved from the folder that
    // holds it.
    const fs::path target = folder / "real" / "target.ini";
    fs::create_directories(target.parent_path());
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links;  // link name, where it points
        bool targetExists;
    } cases[] = {
        {"absolute link", {{"VEXLang.ini", target.string()}}, true},
        {"relative link", {{"VEXLang.ini", "real/target.ini"}}, true},
        {"chain of links",
         {{"VEXLang.ini", "middle.ini"},
          {"middle.ini", (folder / "real" / "last.ini").string()},
          {"real/last.ini", "target.ini"}},
         true},
        {"link to a file not there yet", {{"VEXLang.ini", "real/target.ini"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The files and links of the previous case are removed, so each case starts with only what
        // it creates.
        for (const char *name : {"VEXLang.ini", "middle.ini", "real/last.ini", "real/target.ini"})
            fs::remove(folder / name);
        if (c.targetExists) std::ofstream(target, std::ios::binary) << "[A]\nk=old\n";
        // Link names are relative to the test folder, and targets are stored as given. In the
        // chain, real/last.ini points at target.ini beside it.
        for (const auto &[name, to] : c.links) fs::create_symlink(to, folder / name);

        ASSERT_TRUE(WritePrivateProfileString(u"A", u"k", u"new", file.c_str()));
        // Every link is still a link afterwards: the write replaced only the file at the end of
        // the chain.
        for (const auto &[name, to] : c.links)
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / name))) << name;
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[A]\nk=new\n");
        EXPECT_EQ(Get(u"A", u"k", u""), u"new");
        std::size_t files = 0;  // no temporary left behind
        for (const auto &entry : fs::recursive_directory_iterator(folder.path()))
            files += entry.is_regular_file() && !fs::is_symlink(entry.symlink_status());
        EXPECT_EQ(files, 1u);
    }
}

TEST_F(Profile, RefusesFilesTheCallerMayNotWrite) {
    namespace fs = std::filesystem;
    const fs::path locked = folder / "locked";
    const fs::path readOnly = folder / "readonly.ini";
    fs::create_directories(locked);
    const std::string contents = "[A]\nk=old\n";
    std::ofstream(readOnly, std::ios::binary) << contents;
    ::chmod(readOnly.c_str(), 0444);
    fs::create_symlink(readOnly, folder / "link.ini");
    ::chmod(locked.c_str(), 0555);
    // The read-only file and the locked folder (0555, so nothing can be created in it) are set up
    // before the cases run.
    const struct {
        const char *what;
        fs::path path;
    } cases[] = {
        {"a read-only file", readOnly},
        {"a link to a read-only file", folder / "link.ini"},
        {"a new file in a read-only folder", locked / "new.ini"},
        {"a folder", folder.path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string name = vex::Utf8ToUtf16(c.path.string());
        // Cleared so the check sees the error of this call alone.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileString(u"A", u"k", u"new", name.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    // None of the refusals changed the file, replaced the link or created a file in the locked
    // folder.
    std::ifstream in(readOnly, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), contents);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "link.ini")));
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(Profile, RefusesNamesAndValuesThatCouldNotBeReadBack) {
    const std::string before = "[A]\nk=1\n";
    // Refused: a key with '=', a key starting with '[' or ';', and a key that is blank or starts
    // with a blank. Also refused: a line break in any part, a section with ']' or a leading blank,
    // and a key with a lone surrogate, which the UTF-8 file cannot hold. Accepted: ']' or ';'
    // inside a key, '[' or '=' as a value, and a blank inside a section name.
    const struct {
        const char16_t *section, *key, *value;
        bool accepted;
    } cases[] = {
        {u"A", u"a=b", u"1", false},
        {u"A", u"[x", u"1", false},
        {u"A", u"", u"1", false},
        {u"A", u"  ", u"1", false},
        {u"A", u" k", u"1", false},
        {u"A", u";c", u"1", false},
        {u"A", u"a\nb", u"1", false},
        {u"A", u"k", u"1\n[Evil]\nx=1", false},
        {u"A", u"k", u"1\r2", false},
        {u"a]b", u"k", u"1", false},
        {u"a\nb", u"k", u"1", false},
        {u" A", u"k", u"1", false},
        {u"A", u"k\xD800", u"1", false},  // no UTF-8 form in a UTF-8 file
        // Unusual but readable back.
        {u"A", u"a]b", u"1", true},
        {u"A", u"x;y", u"[v]", true},
        {u"A", u"eq", u"=", true},
        {u"B c", u"k", u"1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(vex::Utf16ToUtf8(std::u16string(c.section) + u"/" + c.key + u"=" + c.value));
        Write(before);
        SetLastError(0);
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, file.c_str()),
                  c.accepted ? TRUE : FALSE);
        if (c.accepted) {
            EXPECT_EQ(Get(c.section, c.key, u"missing"), c.value);
        } else {
            // A refused write sets ERROR_INVALID_PARAMETER and leaves the file byte for byte as it
            // was.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            EXPECT_EQ(Contents(), before);
        }
    }
}

TEST_F(Profile, TracesCallsOnTheProfileChannel) {
    const auto log = folder / "trace.log";
    {
        // Traces only the profile channel into a log file. The settings are reread so the channel
        // sees the variables.
        vex::testing::ScopedEnv channels("VEX_TRACE", "profile");
        vex::testing::ScopedEnv out("VEX_TRACE_FILE", log.string());
        vex::TraceChannel::ReloadSettings();
        WritePrivateProfileString(u"Lang", u"Select", u"2", file.c_str());
        // A refused write, so the log shows FALSE with the error's name.
        WritePrivateProfileString(u"Lang", u"a=b", u"2", file.c_str());
        GetPrivateProfileInt(u"Lang", u"Select", 0, file.c_str());
        Get(u"Lang", u"Select", u"");
    }
    // Reread once the scoped variables have gone out of scope, so later tests do not trace.
    vex::TraceChannel::ReloadSettings();
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // Fragments are searched rather than whole lines, since the lines also hold the file's path.
    for (const char *expected :
         {"vex[profile]", "WritePrivateProfileString(\"Lang\", \"Select\", \"2\", ", ") -> TRUE",
          ") -> FALSE (ERROR_INVALID_PARAMETER)", "GetPrivateProfileInt(", ") -> 2",
          "GetPrivateProfileString("})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

}  // namespace
