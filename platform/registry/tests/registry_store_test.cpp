#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "database.h"
#include "registry_test_support.h"

namespace {

using vex::testing::Bytes;
using vex::testing::CreateKey;
using vex::testing::GetValue;
using vex::testing::SetValue;
using vex::testing::WideBytes;
using Store = vex::testing::FreshRegistry;

// Runs body in a child process and returns its exit status (or 128 + signal).
template <class Body>
int RunInChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::u16string Name(int writer, int index) {
    const char16_t name[] = {u'w',
                             static_cast<char16_t>(u'0' + writer),
                             u'_',
                             static_cast<char16_t>(u'A' + index / 26),
                             static_cast<char16_t>(u'a' + index % 26),
                             0};
    return name;
}

TEST_F(Store, ConcurrentWritersFromSeveralProcessesLoseNothing) {
    constexpr int kWriters = 4;
    constexpr int kValues = 60;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int failures = 0;
            DWORD disposition = 0;
            HKEY key = nullptr;
            if (RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Shared\\Key", 0, nullptr, 0,
                               KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
                ::_exit(100);
            for (int i = 0; i < kValues; ++i) {
                const DWORD v = static_cast<DWORD>(w * 1000 + i);
                if (RegSetValueEx(key, Name(w, i).c_str(), 0, REG_DWORD,
                                  reinterpret_cast<const BYTE *>(&v), 4) != ERROR_SUCCESS)
                    ++failures;
            }
            RegCloseKey(key);
            // Exit code: 1 when this process created the key, 0 when it opened it; 50+ on errors.
            ::_exit(failures ? 50 : disposition == REG_CREATED_NEW_KEY ? 1 : 0);
        }
        children.push_back(pid);
    }
    int created = 0;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_LT(WEXITSTATUS(status), 2);
        created += WEXITSTATUS(status);
    }
    EXPECT_EQ(created, 1);  // exactly one process created the key
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Shared\\Key", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                    nullptr, nullptr, nullptr);
    EXPECT_EQ(values, static_cast<DWORD>(kWriters * kValues));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValues; i += 7) {
            const auto v = GetValue(key, Name(w, i).c_str());
            const DWORD expected = static_cast<DWORD>(w * 1000 + i);
            EXPECT_EQ(v.data, Bytes({static_cast<int>(expected & 0xFF),
                                     static_cast<int>(expected >> 8), 0, 0}));
        }
    RegCloseKey(key);
}

TEST_F(Store, WriterKilledBeforeCommitLeavesThePreviousState) {
    HKEY tree = CreateKey(HKEY_CURRENT_USER, u"Tree");
    for (const char16_t *sub : {u"A\\One", u"A\\Two", u"B"}) {
        HKEY k = CreateKey(tree, sub);
        SetValue(k, u"v", REG_SZ, WideBytes(u"kept"));
        RegCloseKey(k);
    }
    SetValue(tree, u"top", REG_DWORD, Bytes({1, 0, 0, 0}));

    const int deleting = RunInChild([] {
        vex::registry::SetBeforeCommitHook([] { ::raise(SIGKILL); });
        RegDeleteTree(HKEY_CURRENT_USER, u"Tree");
        return 0;
    });
    EXPECT_EQ(deleting, 128 + SIGKILL);
    const int overwriting = RunInChild([] {
        vex::registry::SetBeforeCommitHook([] { ::raise(SIGKILL); });
        HKEY k = nullptr;
        RegOpenKeyEx(HKEY_CURRENT_USER, u"Tree", 0, KEY_ALL_ACCESS, &k);
        const DWORD two = 2;
        RegSetValueEx(k, u"top", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&two), 4);
        return 0;
    });
    EXPECT_EQ(overwriting, 128 + SIGKILL);

    EXPECT_EQ(GetValue(tree, u"top").data, Bytes({1, 0, 0, 0}));
    HKEY one = nullptr;
    ASSERT_EQ(RegOpenKeyEx(tree, u"A\\One", 0, KEY_READ, &one), ERROR_SUCCESS);
    EXPECT_EQ(GetValue(one, u"v").data, WideBytes(u"kept"));
    RegCloseKey(one);
    // The store is still writable after the killed writers.
    EXPECT_EQ(SetValue(tree, u"after", REG_DWORD, Bytes({3, 0, 0, 0})), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"Tree"), ERROR_SUCCESS);
    RegCloseKey(tree);
}

TEST_F(Store, ChangesOfOneProcessAreSeenByAnother) {
    const int child = RunInChild([] {
        HKEY k = nullptr;
        if (RegCreateKeyEx(HKEY_CLASSES_ROOT, u"CLSID\\{X}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &k, nullptr) != ERROR_SUCCESS)
            return 1;
        return SetValue(k, nullptr, REG_SZ, WideBytes(u"from child")) == ERROR_SUCCESS ? 0 : 2;
    });
    ASSERT_EQ(child, 0);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"clsid\\{x}", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(GetValue(k, nullptr).data, WideBytes(u"from child"));
    RegCloseKey(k);
}

TEST_F(Store, DamagedOrForeignDatabaseGivesAnErrorAndIsLeftAlone) {
    const std::string garbage(8192, 'x');
    {
        std::ofstream out(folder / "registry.db", std::ios::binary);
        out << garbage;
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_BADDB);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, u"x").status, ERROR_BADDB);
    std::ifstream in(folder / "registry.db", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);

    // Another program's SQLite database is not taken over either.
    vex::testing::TempFolder other;
    vex::testing::ScopedEnv env2("VEX_REGISTRY_DIR", other.path().string());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((other / "registry.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE notes(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_BADDB);
}

TEST_F(Store, UnopenableStoreGivesCantOpen) {
    std::ofstream(folder / "not-a-folder") << "x";
    vex::testing::ScopedEnv env2("VEX_REGISTRY_DIR", (folder / "not-a-folder").string());
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_CANTOPEN);
    EXPECT_EQ(SetValue(HKEY_CURRENT_USER, u"v", REG_SZ, WideBytes(u"x")), ERROR_CANTOPEN);
}

TEST_F(Store, FollowsTheFolderVariableAndRefusesHandlesOfAnotherStore) {
    HKEY first = CreateKey(HKEY_CURRENT_USER, u"InFirst");
    EXPECT_EQ(vex::registry::DatabasePath(), (folder / "registry.db").string());
    {
        vex::testing::TempFolder second;
        vex::testing::ScopedEnv env2("VEX_REGISTRY_DIR", second.path().string());
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"InFirst", 0, KEY_READ, &key),
                  ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(GetValue(first, u"v").status, ERROR_INVALID_HANDLE);
    }
    HKEY again = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"InFirst", 0, KEY_READ, &again), ERROR_SUCCESS);
    RegCloseKey(again);
    RegCloseKey(first);
}

}  // namespace
