/*
 * Drives the vexreg command in-process through RunVexreg and checks its exit status, output and
 * messages against registry state read and written directly. Put writes exact bytes without going
 * through vexreg. Walk copies a whole subtree into a Snapshot, so a test can compare before and
 * after with one equality check. The fixture points VEX_REGISTRY_DIR at a folder inside a fresh
 * temporary folder. The round-trip tests point it at a second folder before importing and expect
 * the exported tree to reappear there. The Import fixture seeds a key and two values that every
 * refused or interrupted import must leave exactly as they were.
 */
#include <gtest/gtest.h>
#include <platform/base/text.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "database.h"
#include "vexreg_command.h"

namespace {

using vex::testing::ScopedEnv;
using vex::testing::TempFolder;

// Exit status of RunVexreg, with everything it wrote to its output and error streams.
struct Result {
    int status;
    std::string out;
    std::string err;
};

Result Vexreg(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = vex::tools::vexreg::RunVexreg(args, out, err);
    return {status, out.str(), err.str()};
}

// Every key below a root path with its values (name -> type and bytes), for comparisons.
using Snapshot =
    std::map<std::u16string, std::map<std::u16string, std::pair<DWORD, std::vector<BYTE>>>>;

// Records path and its values, then recurses into each subkey with the path extended by a
// backslash and the child's name. Being a std::map, the snapshot compares equal regardless of
// enumeration order. The test fails if any key along the way cannot be opened.
void Walk(HKEY root, const std::u16string &path, Snapshot &snap) {
    vex::UniqueHKey owner;
    ASSERT_EQ(RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, owner.Put()), ERROR_SUCCESS);
    HKEY key = owner.Get();
    auto &values = snap[path];
    for (DWORD i = 0;; ++i) {
        WCHAR name[512];
        DWORD nameSize = 512, type = 0, size = 0;
        // The first call passes no data buffer, so it only reports the value's type and byte size;
        // a failure here, normally ERROR_NO_MORE_ITEMS, ends the list.
        if (RegEnumValue(key, i, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        std::vector<BYTE> data(size);
        // The first call overwrote nameSize with the name's length, so it is reset to the buffer
        // size before the call that fetches the data.
        nameSize = 512;
        RegEnumValue(key, i, name, &nameSize, nullptr, &type, data.data(), &size);
        values[std::u16string(name, nameSize)] = {type, data};
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD size = 256;
        if (RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        Walk(root, path + u"\\" + std::u16string(name, size), snap);
    }
}

// Creates path under HKEY_CURRENT_USER, with any missing parents, and stores data under name with
// the given type exactly as passed, whatever the type expects.
void Put(const std::u16string &path, const std::u16string &name, DWORD type,
         std::vector<BYTE> data) {
    vex::UniqueHKey key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, key.Put(), nullptr),
              ERROR_SUCCESS);
    // An empty name with REG_NONE and no data only creates the key, as for "Empty Key", so that
    // key has no default value. Otherwise an empty name sets the default value, passed as a null
    // name.
    if (!name.empty() || type != REG_NONE || !data.empty())
        RegSetValueEx(key.Get(), name.empty() ? nullptr : name.c_str(), 0, type, data.data(),
                      static_cast<DWORD>(data.size()));
}

// UTF-16LE bytes of s plus a two-byte zero terminator, the form a well-formed REG_SZ holds.
std::vector<BYTE> Text(std::u16string_view s) {
    const std::string bytes = vex::EncodeUtf16Le(s);
    std::vector<BYTE> out(bytes.begin(), bytes.end());
    out.push_back(0), out.push_back(0);
    return out;
}

// A key path of `levels` names below the root.
std::u16string DeepPath(std::size_t levels) {
    // For example, DeepPath(3) is "Deep\k\k": the first name counts as one level and each "\k"
    // adds one.
    std::u16string path = u"Deep";
    for (std::size_t i = 1; i < levels; ++i) path += u"\\k";
    return path;
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs body in a child process and returns its exit status (or 128 + signal).
template <class Body>
int RunInChild(Body body) {
    // The child leaves through _exit with body's result, so it never returns into the test
    // framework or runs exit handlers. A child killed by SIGKILL (signal 9) gives 137.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Vexreg_ : public ::testing::Test {
protected:
    TempFolder folder;
    // Declared after folder, so it is built from the folder's path once the folder exists.
    ScopedEnv env{"VEX_REGISTRY_DIR", (folder / "first").string()};
};

TEST_F(Vexreg_, SetThenQueryShowsEachTypeOnOneLine) {
    const struct {
        const char *name, *type, *data, *shown;
    } cases[] = {
        {"Path", "REG_SZ", "C:\\Videos", "C:\\Videos"},
        {"Exp", "REG_EXPAND_SZ", "%HOME%", "%HOME%"},
        {"Multi", "REG_MULTI_SZ", "one\\0two", "one\\0two"},
        {"Dw", "REG_DWORD", "4294967295", "0xffffffff"},
        {"DwHex", "reg_dword", "0x1F", "0x1f"},
        {"Qw", "REG_QWORD", "0x100000000", "0x100000000"},
        {"Bin", "REG_BINARY", "00ff10", "00FF10"},
        {"None", "REG_NONE", "", ""},
        {"(Default)", "REG_SZ", "dflt", "dflt"},
    };
    // Stores every case first, so each query below reads from a key that already holds all nine
    // values.
    for (const auto &c : cases)
        ASSERT_EQ(Vexreg({"set", "HKCU\\Software\\T", c.name, c.type, c.data}).status, 0) << c.name;
    for (const auto &c : cases) {
        // A value line is four spaces, the name, four spaces, the type name, four spaces, then the
        // data; the checks match the name and the shown data at the end of the line. "reg_dword"
        // shows that type names match ignoring case, 4294967295 comes back as 0xffffffff, and
        // binary comes back as upper-case hex.
        const auto r = Vexreg({"query", "HKEY_CURRENT_USER\\Software\\T", c.name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("    ") + c.name + "    "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("    ") + c.shown + "\n"), std::string::npos) << r.out;
    }
    // Software has no values of its own, so its listing is its name, an empty line, then its one
    // subkey.
    const auto all = Vexreg({"query", "HKCU\\Software"});
    EXPECT_EQ(all.out, "HKEY_CURRENT_USER\\Software\n\nHKEY_CURRENT_USER\\Software\\T\n");
}

TEST_F(Vexreg_, BadInputIsRefusedWithAMessageAndChangesNothing) {
    // In order: one over the 32-bit maximum, trailing letters, a minus sign, an odd number of hex
    // digits, an unknown type, a root other than HKCU or HKCR, a missing key, deleting a root, and
    // an unknown command.
    const std::vector<std::vector<std::string>> bad = {
        {"set", "HKCU\\A", "v", "REG_DWORD", "4294967296"},
        {"set", "HKCU\\A", "v", "REG_DWORD", "12abc"},
        {"set", "HKCU\\A", "v", "REG_QWORD", "-1"},
        {"set", "HKCU\\A", "v", "REG_BINARY", "abc"},
        {"set", "HKCU\\A", "v", "REG_FLOAT", "1"},
        {"set", "HKLM\\A", "v", "REG_SZ", "x"},
        {"query", "HKCU\\A"},
        {"delete", "HKCU"},
        {"frobnicate", "HKCU\\A"},
    };
    for (const auto &args : bad) {
        const auto r = Vexreg(args);
        EXPECT_NE(r.status, 0) << args[0] << " " << args.back();
        EXPECT_FALSE(r.err.empty());
    }
    vex::UniqueHKey key;
    // None of the commands may have created the key, including the refused set commands that named
    // it.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, key.Put()), ERROR_FILE_NOT_FOUND);
}

TEST_F(Vexreg_, DeleteRemovesOneValueOrAWholeKey) {
    // Sub holds a subkey of its own, so the later delete of Sub must remove a key that is not
    // empty.
    Put(u"D\\Sub\\Deep", u"x", REG_DWORD, {1, 0, 0, 0});
    Put(u"D", u"keep", REG_DWORD, {1, 0, 0, 0});
    Put(u"D", u"drop", REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(Vexreg({"delete", "HKCU\\D", "drop"}).status, 0);
    EXPECT_NE(Vexreg({"query", "HKCU\\D", "drop"}).status, 0);
    EXPECT_EQ(Vexreg({"query", "HKCU\\D", "keep"}).status, 0);
    EXPECT_EQ(Vexreg({"delete", "HKCU\\D\\Sub"}).status, 0);
    EXPECT_NE(Vexreg({"query", "HKCU\\D\\Sub\\Deep"}).status, 0);
}

TEST_F(Vexreg_, ExportThenImportIntoAnEmptyRegistryGivesBackEveryByte) {
    // padded holds the text followed by zero bytes up to 40, data past the terminator. The values
    // below also cover a quote and a backslash in a name, a two-byte DWORD, a one-byte REG_SZ, 300
    // bytes of binary, empty and unknown-type values, and a key with no values.
    std::vector<BYTE> padded = Text(u"4294967295");
    padded.resize(40, 0);
    std::vector<BYTE> longBinary(300);
    // i * 7 wraps modulo 256, so the 300 bytes run through many different values instead of
    // repeating one byte.
    for (std::size_t i = 0; i < longBinary.size(); ++i) longBinary[i] = static_cast<BYTE>(i * 7);
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0\\General", u"iXPos", REG_SZ, padded);
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0\\EncMux", u"DefAudioCodec", REG_SZ,
        Text(u"\u975E\u5727\u7E2E"));
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"iRegDBVer", REG_SZ, Text(u"4"));
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"", REG_SZ, Text(u"default \"quoted\" C:\\"));
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"we\"ird\\name", REG_DWORD, {1, 2, 3, 4});
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"short dword", REG_DWORD, {1, 2});
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"two lines", REG_SZ, Text(u"a\r\nb"));
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"odd", REG_SZ, {0x41});
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"bin", REG_BINARY, longBinary);
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"empty bin", REG_BINARY, {});
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"none", REG_NONE, {5});
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"multi", REG_MULTI_SZ, {0x61, 0, 0, 0, 0, 0});
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8});
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0", u"custom", 0x4321, {9, 9});
    Put(u"SOFTWARE\\ORVEL\\ZN4\\Dev0\\Empty Key", u"", REG_NONE, {});
    Snapshot before;
    Walk(HKEY_CURRENT_USER, u"SOFTWARE\\ORVEL", before);

    const std::string file = (folder / "out.reg").string();
    ASSERT_EQ(Vexreg({"export", "HKCU\\SOFTWARE\\ORVEL", file}).status, 0);
    {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GE(bytes.size(), 2u);
        // The exported file must start with the UTF-16LE byte-order mark FF FE.
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    }
    // The import goes into the registry under a different folder, so everything found there
    // afterwards came from the file.
    ScopedEnv second("VEX_REGISTRY_DIR", (folder / "second").string());
    const auto imported = Vexreg({"import", file});
    ASSERT_EQ(imported.status, 0) << imported.err;
    Snapshot after;
    Walk(HKEY_CURRENT_USER, u"SOFTWARE\\ORVEL", after);
    EXPECT_EQ(before, after);
    // A key without values must still be created by the import, not only keys that carry data.
    EXPECT_EQ(after.count(u"SOFTWARE\\ORVEL\\ZN4\\Dev0\\Empty Key"), 1u);
}

TEST_F(Vexreg_, ImportReadsUtf8FilesWithDeletionsAndRefusesBrokenFilesWhole) {
    Put(u"Imp\\Old", u"v", REG_DWORD, {1, 0, 0, 0});
    Put(u"Imp", u"gone", REG_DWORD, {1, 0, 0, 0});
    const std::string good = (folder / "good.reg").string();
    // Written in text mode with no byte-order mark and LF line ends, so this file takes the UTF-8
    // path. It deletes a key with [-...], deletes a value with =-, and continues a hex line with a
    // trailing backslash.
    std::ofstream(good) << "Windows Registry Editor Version 5.00\n\n"
                           "; a comment\n"
                           "[-HKEY_CURRENT_USER\\Imp\\Old]\n\n"
                           "[HKEY_CURRENT_USER\\Imp]\n"
                           "\"gone\"=-\n"
                           "\"n\"=dword:0000002a\n"
                           "\"h\"=hex:01,02,\\\n  03\n";
    ASSERT_EQ(Vexreg({"import", good}).status, 0);
    EXPECT_NE(Vexreg({"query", "HKCU\\Imp\\Old"}).status, 0);
    EXPECT_NE(Vexreg({"query", "HKCU\\Imp", "gone"}).status, 0);
    EXPECT_NE(Vexreg({"query", "HKCU\\Imp", "n"}).out.find("0x2a"), std::string::npos);
    EXPECT_NE(Vexreg({"query", "HKCU\\Imp", "h"}).out.find("010203"), std::string::npos);

    const std::string broken = (folder / "broken.reg").string();
    std::ofstream(broken) << "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_CURRENT_USER\\Imp]\n"
                             "\"n\"=dword:00000001\n"
                             "\"bad\"=dword:xyz\n";
    const auto r = Vexreg({"import", broken});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("line 5"), std::string::npos) << r.err;
    EXPECT_NE(Vexreg({"query", "HKCU\\Imp", "n"}).out.find("0x2a"), std::string::npos);
}

// What an import of the files below starts from: a key it deletes, a value it deletes and a
// value it overwrites, all of which must survive a refused import.
class Import : public Vexreg_ {
protected:
    // The snapshot is taken after seeding, so before holds exactly the state ExpectUnchanged
    // compares against.
    void SetUp() override {
        Put(u"Imp\\Old", u"v", REG_DWORD, {1, 0, 0, 0});
        Put(u"Imp", u"gone", REG_DWORD, {2, 0, 0, 0});
        Put(u"Imp", u"n", REG_DWORD, {3, 0, 0, 0});
        Walk(HKEY_CURRENT_USER, u"Imp", before);
    }

    // Lines that parse and would change all three, then `last`.
    std::string FileEndingWith(const std::string &last) const {
        return "Windows Registry Editor Version 5.00\n\n"
               "[-HKEY_CURRENT_USER\\Imp\\Old]\n\n"
               "[HKEY_CURRENT_USER\\Imp]\n"
               "\"gone\"=-\n"
               "\"n\"=dword:0000002a\n\n" +
               last;
    }

    void ExpectUnchanged() {
        Snapshot after;
        Walk(HKEY_CURRENT_USER, u"Imp", after);
        EXPECT_EQ(after, before);
    }

    Snapshot before;
};

TEST_F(Import, LinesTheRegistryRefusesLeaveEverythingAsItWas) {
    const std::string longName(256, 'n');
    const std::string longValueName(16384, 'v');
    const std::string deep = vex::Utf16ToUtf8(DeepPath(513));
    const struct {
        std::string lines;
        const char *message;
    } cases[] = {
        {"[HKEY_CURRENT_USER\\Imp\\\\Empty]\n",
         "line 9: HKEY_CURRENT_USER\\Imp\\\\Empty: bad path"},
        {"[HKEY_CURRENT_USER\\Imp\\" + longName + "]\n", "invalid parameter"},
        {"[HKEY_CURRENT_USER\\Imp]\n\"" + longValueName + "\"=dword:00000001\n",
         "invalid parameter"},
        {"[HKEY_CURRENT_USER\\" + deep + "]\n", "invalid parameter"},
    };
    for (const auto &c : cases) {
        const std::string file = (folder / "refused.reg").string();
        WriteFile(file, FileEndingWith(c.lines));
        const auto r = Vexreg({"import", file});
        // Expects exit status 1 and the expected error text, and the earlier lines of the file
        // must not have been applied.
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 300);
        ExpectUnchanged();
        // No prefix of the deep path may remain after the refusal.
        EXPECT_NE(Vexreg({"query", "HKCU\\Deep"}).status, 0);
    }
}

TEST_F(Import, NamesWithANulCharacterAreRefusedNotCutShort) {
    using namespace std::string_literals;  // u"...\0..."s keeps the NUL
    const std::u16string header = u"Windows Registry Editor Version 5.00\r\n\r\n";
    const struct {
        std::u16string lines;
        const char *message;
    } cases[] = {
        {u"[HKEY_CURRENT_USER\\Imp]\r\n\"n\"=dword:00000009\r\n\"a\0b\"=dword:00000001\r\n"s,
         "line 5: value name with a NUL character"},
        {u"[HKEY_CURRENT_USER\\Imp]\r\n\"n\"=dword:00000009\r\n[HKEY_CURRENT_USER\\Imp\\a\0b]\r\n"s,
         "line 5: key name with a NUL character"},
    };
    for (const auto &c : cases) {
        const std::string file = (folder / "nul.reg").string();
        // Written as UTF-16LE with a byte-order mark and CRLF line ends, which lets a NUL sit
        // inside a name.
        WriteFile(file, "\xFF\xFE" + vex::EncodeUtf16Le(header + c.lines));
        const auto r = Vexreg({"import", file});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        ExpectUnchanged();
        // Neither a value nor a key named after the part before the NUL may exist.
        EXPECT_NE(Vexreg({"query", "HKCU\\Imp", "a"}).status, 0);
        EXPECT_NE(Vexreg({"query", "HKCU\\Imp\\a"}).status, 0);
    }
}

TEST_F(Import, AnImportKilledHalfWayLeavesNothingApplied) {
    const std::string file = (folder / "killed.reg").string();
    WriteFile(file, FileEndingWith("[HKEY_CURRENT_USER\\Imp\\New]\n\"x\"=dword:00000001\n"));
    // The child dies inside its third registry change, before that change is committed.
    const int child = RunInChild([&] {
        // The hook and its counter exist only in the child process, so the parent's later imports
        // run without them.
        vex::registry::SetBeforeCommitHook([] {
            static int writes = 0;
            if (++writes == 3) ::raise(SIGKILL);
        });
        return Vexreg({"import", file}).status;
    });
    // The child died from SIGKILL instead of exiting, and neither of the two changes it made
    // before that is visible.
    EXPECT_EQ(child, 128 + SIGKILL);
    ExpectUnchanged();
    EXPECT_NE(Vexreg({"query", "HKCU\\Imp\\New"}).status, 0);

    // The same file imports whole afterwards.
    ASSERT_EQ(Vexreg({"import", file}).status, 0);
    EXPECT_NE(Vexreg({"query", "HKCU\\Imp\\Old"}).status, 0);
    EXPECT_NE(Vexreg({"query", "HKCU\\Imp", "gone"}).status, 0);
    EXPECT_NE(Vexreg({"query", "HKCU\\Imp", "n"}).out.find("0x2a"), std::string::npos);
    EXPECT_EQ(Vexreg({"query", "HKCU\\Imp\\New", "x"}).status, 0);
}

TEST_F(Vexreg_, KeysAtTheDepthLimitExportAndImportWhole) {
    // 512 keys on the chain from Deep down, plus side under level 300, make the 513 keys expected
    // below.
    Put(DeepPath(512), u"leaf", REG_DWORD, {7, 0, 0, 0});
    Put(DeepPath(300) + u"\\side", u"", REG_SZ, Text(u"branch"));
    Snapshot before;
    Walk(HKEY_CURRENT_USER, u"Deep", before);
    const std::string file = (folder / "deep.reg").string();
    const auto exported = Vexreg({"export", "HKCU\\Deep", file});
    ASSERT_EQ(exported.status, 0) << exported.err;

    ScopedEnv second("VEX_REGISTRY_DIR", (folder / "second").string());
    const auto imported = Vexreg({"import", file});
    ASSERT_EQ(imported.status, 0) << imported.err;
    Snapshot after;
    Walk(HKEY_CURRENT_USER, u"Deep", after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.size(), 513u);
}

TEST_F(Vexreg_, MessagesNameTheError) {
    // The empty name between two backslashes is refused with status 1.
    const auto r = Vexreg({"set", "HKCU\\A\\\\B", "v", "REG_SZ", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexreg: bad path\n");
    const auto missing = Vexreg({"query", "HKCU\\Missing"});
    // ERROR_FILE_NOT_FOUND is shown in the tool's own wording, after the key's full root name.
    EXPECT_EQ(missing.err, "vexreg: HKEY_CURRENT_USER\\Missing: the key or value does not exist\n");
}

}  // namespace
