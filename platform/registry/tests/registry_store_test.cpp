/*
 * Exercises the registry's on-disk store across processes and under failure. Forked children write
 * at once, are killed by SIGKILL from the before-commit hook, or open a read-only store afresh,
 * and the parent then checks what survived. Other tests damage the database file, point
 * VEX_REGISTRY_DIR at another folder, make the hook throw, or hold changes in a WriteBatch, and
 * check the error each call returns. The FreshRegistry fixture gives each test an empty folder
 * through VEX_REGISTRY_DIR. SetBeforeCommitHook is process-wide, so a test that sets it in this
 * process clears it before calls that must commit normally.
 */
#include <platform/base/trace.h>
#include <platform/registry/batch.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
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
    // The child runs body and leaves through _exit with its result, so it never returns into the
    // test framework or runs the parent's destructors and exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit gives the body's result, and death by a signal gives 128 plus the signal
    // number, so a child killed with SIGKILL reports 128 + SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Builds a distinct name per writer and index as w<digit>_<upper><lower>: writer 2 and index 27
// give 27 / 26 = 1 and 27 % 26 = 1, so "w2_Bb". Indexes up to 675 stay distinct.
std::u16string Name(int writer, int index) {
    const char16_t name[] = {u'w',
                             static_cast<char16_t>(u'0' + writer),
                             u'_',
                             static_cast<char16_t>(u'A' + index / 26),
                             static_cast<char16_t>(u'a' + index % 26),
                             0};
    return name;
}

// Four processes each write 60 DWORD values into the same key at once; exactly one of them must
// create the key, and all 240 values must be present afterwards.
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
            // Every child races to create the same key, and disposition reports whether this call
            // made it or found it already there; the exit code passes that back.
            if (RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Shared\\Key", 0, nullptr, 0,
                               KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
                ::_exit(100);
            for (int i = 0; i < kValues; ++i) {
                // Each value encodes its writer and index (writer 3, index 59 stores 3059), so the
                // parent can tell whose write survived.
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
        // Codes 50 and 100 both fail this check, which leaves only 0 (opened) and 1 (created) to
        // add up.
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
    // No write of any process may be lost: 4 times 60 gives 240 values.
    EXPECT_EQ(values, static_cast<DWORD>(kWriters * kValues));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValues; i += 7) {
            const auto v = GetValue(key, Name(w, i).c_str());
            const DWORD expected = static_cast<DWORD>(w * 1000 + i);
            // REG_DWORD bytes are little-endian, and every expected value is below 65536, so two
            // bytes carry it; 3059 = 0x0BF3 gives F3 0B 00 00.
            EXPECT_EQ(v.data, Bytes({static_cast<int>(expected & 0xFF),
                                     static_cast<int>(expected >> 8), 0, 0}));
        }
    RegCloseKey(key);
}

// A child that dies after preparing a change but before committing it must leave the store exactly
// as before, and still writable.
TEST_F(Store, WriterKilledBeforeCommitLeavesThePreviousState) {
    // Builds Tree with subkeys A\One, A\Two and B, each holding v = "kept", plus a DWORD top = 1
    // on Tree itself.
    HKEY tree = CreateKey(HKEY_CURRENT_USER, u"Tree");
    for (const char16_t *sub : {u"A\\One", u"A\\Two", u"B"}) {
        HKEY k = CreateKey(tree, sub);
        SetValue(k, u"v", REG_SZ, WideBytes(u"kept"));
        RegCloseKey(k);
    }
    SetValue(tree, u"top", REG_DWORD, Bytes({1, 0, 0, 0}));

    // The hook runs just before the commit, so raising SIGKILL there kills the child with the
    // whole tree deletion prepared but not committed.
    const int deleting = RunInChild([] {
        vex::registry::SetBeforeCommitHook([] { ::raise(SIGKILL); });
        RegDeleteTree(HKEY_CURRENT_USER, u"Tree");
        return 0;
    });
    // Death by SIGKILL proves the hook was reached, so the deletion really was in flight when the
    // process died.
    EXPECT_EQ(deleting, 128 + SIGKILL);
    // The same again for a plain overwrite of top from 1 to 2.
    const int overwriting = RunInChild([] {
        vex::registry::SetBeforeCommitHook([] { ::raise(SIGKILL); });
        HKEY k = nullptr;
        RegOpenKeyEx(HKEY_CURRENT_USER, u"Tree", 0, KEY_ALL_ACCESS, &k);
        const DWORD two = 2;
        RegSetValueEx(k, u"top", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&two), 4);
        return 0;
    });
    EXPECT_EQ(overwriting, 128 + SIGKILL);

    // Neither interrupted change is visible: top is still 1 and the subtree is still there.
    EXPECT_EQ(GetValue(tree, u"top").data, Bytes({1, 0, 0, 0}));
    HKEY one = nullptr;
    ASSERT_EQ(RegOpenKeyEx(tree, u"A\\One", 0, KEY_READ, &one), ERROR_SUCCESS);
    EXPECT_EQ(GetValue(one, u"v").data, WideBytes(u"kept"));
    RegCloseKey(one);
    // The store is still writable after the killed writers.
    EXPECT_EQ(SetValue(tree, u"after", REG_DWORD, Bytes({3, 0, 0, 0})), ERROR_SUCCESS);
    // This deletion, unlike the child's, commits, and it clears the tree away.
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"Tree"), ERROR_SUCCESS);
    RegCloseKey(tree);
}

// A value that a child writes and commits is read by the parent through a separate open.
TEST_F(Store, ChangesOfOneProcessAreSeenByAnother) {
    const int child = RunInChild([] {
        HKEY k = nullptr;
        if (RegCreateKeyEx(HKEY_CLASSES_ROOT, u"CLSID\\{X}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &k, nullptr) != ERROR_SUCCESS)
            return 1;
        // A null name sets the key's default value; the child returns 1 or 2 to say which step
        // failed.
        return SetValue(k, nullptr, REG_SZ, WideBytes(u"from child")) == ERROR_SUCCESS ? 0 : 2;
    });
    ASSERT_EQ(child, 0);
    HKEY k = nullptr;
    // The lower-case path still finds the key created as CLSID\{X}, because key names are matched
    // without regard to case.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"clsid\\{x}", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(GetValue(k, nullptr).data, WideBytes(u"from child"));
    RegCloseKey(k);
}

// A registry.db that is not the registry's database must make calls fail with ERROR_BADDB and must
// not be rewritten.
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
    // Reads the whole file back to prove it is byte for byte as written.
    std::ifstream in(folder / "registry.db", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);

    // Another program's SQLite database is not taken over either.
    vex::testing::TempFolder other;
    // Declared after other, so the variable is restored before that folder is removed at the end
    // of the test.
    vex::testing::ScopedEnv env2("VEX_REGISTRY_DIR", other.path().string());
    sqlite3 *db = nullptr;
    // A valid SQLite file holding only a table of its own; the registry must still refuse it.
    ASSERT_EQ(sqlite3_open((other / "registry.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE notes(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_BADDB);
}

// The folder variable names a regular file, so no database can be created under it, and both reads
// and writes report ERROR_CANTOPEN.
TEST_F(Store, UnopenableStoreGivesCantOpen) {
    std::ofstream(folder / "not-a-folder") << "x";
    vex::testing::ScopedEnv env2("VEX_REGISTRY_DIR", (folder / "not-a-folder").string());
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_CANTOPEN);
    EXPECT_EQ(SetValue(HKEY_CURRENT_USER, u"v", REG_SZ, WideBytes(u"x")), ERROR_CANTOPEN);
}

// The store is found from VEX_REGISTRY_DIR at each use: changing the variable changes the store,
// and handles from one store are refused by another.
TEST_F(Store, FollowsTheFolderVariableAndRefusesHandlesOfAnotherStore) {
    HKEY first = CreateKey(HKEY_CURRENT_USER, u"InFirst");
    EXPECT_EQ(vex::registry::DatabasePath(), (folder / "registry.db").string());
    {
        vex::testing::TempFolder second;
        // Until the end of this block, calls go to the empty second folder; env2 is destroyed
        // before second, so the variable is restored before that folder goes away.
        vex::testing::ScopedEnv env2("VEX_REGISTRY_DIR", second.path().string());
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"InFirst", 0, KEY_READ, &key),
                  ERROR_FILE_NOT_FOUND);
        // first was opened in the other store, so it is refused as a handle rather than read from
        // the wrong database.
        EXPECT_EQ(GetValue(first, u"v").status, ERROR_INVALID_HANDLE);
    }
    HKEY again = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"InFirst", 0, KEY_READ, &again), ERROR_SUCCESS);
    RegCloseKey(again);
    RegCloseKey(first);
}

// The file names of a folder, to see that nothing was created or removed.
std::vector<std::string> FolderEntries(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so that two listings compare equal whatever order the directory is read in.
    std::sort(names.begin(), names.end());
    return names;
}

// A store copied into `to` with its log folded into the file, the way it is left when the
// last program using it has ended.
void CopyClosedStore(const std::filesystem::path &from, const std::filesystem::path &to) {
    // A TRUNCATE checkpoint moves everything in the write-ahead log into registry.db and empties
    // the log, so copying that one file carries all committed data. A failing ASSERT returns only
    // from this helper.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((from / "registry.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::filesystem::create_directories(to);
    std::filesystem::copy_file(from / "registry.db", to / "registry.db");
}

// Both the store this process has open and a closed copy must answer reads but refuse every kind
// of write with ERROR_ACCESS_DENIED while file and folder are read-only, and must create or remove
// no file.
TEST_F(Store, AReadOnlyStoreCanBeQueriedAndRefusesWrites) {
    {
        vex::UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Settings"));
        SetValue(key.Get(), u"v", REG_SZ, WideBytes(u"kept"));
    }
    vex::testing::TempFolder other;
    CopyClosedStore(folder.path(), other / "closed");
    // The store in use (its log beside it), and one nobody has open (no log).
    for (const auto &dir : {folder.path(), other / "closed"}) {
        ::chmod((dir / "registry.db").c_str(), 0444);
        ::chmod(dir.c_str(), 0555);
        const auto entries = FolderEntries(dir);
        // A new process opens the store afresh (this one keeps its connection).
        const int child = RunInChild([&] {
            vex::testing::ScopedEnv env2("VEX_REGISTRY_DIR", dir.string());
            // Each return code from 1 to 7 names the step that went wrong, and the parent prints
            // dir beside it.
            vex::UniqueHKey key;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Settings", 0, KEY_ALL_ACCESS, key.Put()) !=
                ERROR_SUCCESS)
                return 1;
            if (GetValue(key.Get(), u"v").data != WideBytes(u"kept")) return 2;
            // Setting a value, creating a key, deleting a tree and starting a batch must each
            // report ERROR_ACCESS_DENIED.
            if (SetValue(key.Get(), u"v", REG_SZ, WideBytes(u"new")) != ERROR_ACCESS_DENIED)
                return 3;
            vex::UniqueHKey created;
            if (RegCreateKeyEx(HKEY_CURRENT_USER, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               created.Put(), nullptr) != ERROR_ACCESS_DENIED)
                return 4;
            if (RegDeleteTree(HKEY_CURRENT_USER, u"Settings") != ERROR_ACCESS_DENIED) return 5;
            vex::registry::WriteBatch batch;
            if (batch.Status() != ERROR_ACCESS_DENIED) return 6;
            return GetValue(key.Get(), u"v").data == WideBytes(u"kept") ? 0 : 7;
        });
        EXPECT_EQ(child, 0) << dir;
        // No journal, lock or other file was added to the read-only folder, and none was taken
        // from it.
        EXPECT_EQ(FolderEntries(dir), entries);
        ::chmod(dir.c_str(), 0700);
        ::chmod((dir / "registry.db").c_str(), 0600);
    }
}

// An exception thrown inside a registry call, here from the before-commit hook, becomes that
// call's error code, and its change is undone.
TEST_F(Store, AnExceptionInsideACallBecomesItsErrorAndRollsBack) {
    vex::UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Barrier"));
    SetValue(key.Get(), u"v", REG_DWORD, Bytes({1, 0, 0, 0}));
    // Pairs each throwing hook with the error it must turn into: std::bad_alloc gives
    // ERROR_NOT_ENOUGH_MEMORY and any other exception gives ERROR_GEN_FAILURE.
    const struct {
        void (*hook)();
        LONG expected;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, ERROR_NOT_ENOUGH_MEMORY},
        {[] { throw std::runtime_error("unexpected"); }, ERROR_GEN_FAILURE},
    };
    for (const auto &c : cases) {
        vex::registry::SetBeforeCommitHook(c.hook);
        EXPECT_EQ(SetValue(key.Get(), u"v", REG_DWORD, Bytes({2, 0, 0, 0})), c.expected);
        // The tree deletion is rolled back too, so key is still a usable handle for the checks
        // below.
        EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"Barrier"), c.expected);
        // The hook is cleared so that the read below and later writes in this test commit
        // normally.
        vex::registry::SetBeforeCommitHook(nullptr);
        EXPECT_EQ(GetValue(key.Get(), u"v").data, Bytes({1, 0, 0, 0}));
    }
    // The store is not left inside a transaction.
    EXPECT_EQ(SetValue(key.Get(), u"v", REG_DWORD, Bytes({3, 0, 0, 0})), ERROR_SUCCESS);
    EXPECT_EQ(GetValue(key.Get(), u"v").data, Bytes({3, 0, 0, 0}));
}

// Changes made while a WriteBatch is alive are seen in this process but not by other connections.
// They vanish if the batch is destroyed uncommitted and reach everyone after Commit.
TEST_F(Store, ABatchKeepsAllItsChangesOrNone) {
    vex::UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Batch"));
    SetValue(key.Get(), u"v", REG_DWORD, Bytes({1, 0, 0, 0}));
    // What a connection of another program reads.
    const std::string path = (folder / "registry.db").string();
    // Opens its own read-only SQLite connection and returns the first data byte of the row named
    // v, or -1 when the file cannot be opened or has no such row. Only one value named v exists in
    // this fresh store.
    auto seenByAnotherProcess = [&path] {
        sqlite3 *db = nullptr;
        int value = -1;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *q = nullptr;
            sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE name = 'v'", -1, &q, nullptr);
            if (sqlite3_step(q) == SQLITE_ROW)
                value = static_cast<const unsigned char *>(sqlite3_column_blob(q, 0))[0];
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return value;
    };
    {
        vex::registry::WriteBatch batch;
        ASSERT_EQ(batch.Status(), ERROR_SUCCESS);
        EXPECT_EQ(SetValue(key.Get(), u"v", REG_DWORD, Bytes({2, 0, 0, 0})), ERROR_SUCCESS);
        // Reads in this process go through the batch and see the uncommitted 2.
        EXPECT_EQ(GetValue(key.Get(), u"v").data, Bytes({2, 0, 0, 0}));  // seen inside
        // A call that fails inside the batch undoes only itself.
        vex::UniqueHKey sub(CreateKey(key.Get(), u"Sub\\Leaf"));
        EXPECT_EQ(RegDeleteKey(key.Get(), u"Sub"), ERROR_ACCESS_DENIED);
        // The other connection still reads the committed 1.
        EXPECT_EQ(seenByAnotherProcess(), 1);
    }  // not committed
    // Destroying the batch without Commit dropped both the overwrite and the Sub\Leaf keys.
    EXPECT_EQ(GetValue(key.Get(), u"v").data, Bytes({1, 0, 0, 0}));
    vex::UniqueHKey sub;
    EXPECT_EQ(RegOpenKeyEx(key.Get(), u"Sub", 0, KEY_READ, sub.Put()), ERROR_FILE_NOT_FOUND);
    {
        vex::registry::WriteBatch batch;
        ASSERT_EQ(batch.Status(), ERROR_SUCCESS);
        EXPECT_EQ(SetValue(key.Get(), u"v", REG_DWORD, Bytes({4, 0, 0, 0})), ERROR_SUCCESS);
        // Commit makes 4 durable, and the batch's destruction at the end of the block must not
        // undo it.
        EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(seenByAnotherProcess(), 4);
}

// With the registry trace channel on and written to a file, a call is logged with its arguments
// and the name of its result.
TEST_F(Store, TheRegistryChannelTracesCallsWithTheirResults) {
    const std::string log = (folder / "trace.log").string();
    {
        vex::testing::ScopedEnv trace("VEX_TRACE", "registry");
        vex::testing::ScopedEnv file("VEX_TRACE_FILE", log);
        // Settings are read from the environment only when reloaded, so this call must come after
        // both ScopedEnv lines.
        vex::TraceChannel::ReloadSettings();
        vex::UniqueHKey key;
        RegOpenKeyEx(HKEY_CURRENT_USER, u"Nowhere", 0, KEY_READ, key.Put());
    }
    // Reloads again after the variables are restored, which turns tracing off for later tests.
    vex::TraceChannel::ReloadSettings();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("vex[registry]"), std::string::npos) << text;
    // The access mask is printed in hex: 0x20019 is the KEY_READ passed above.
    EXPECT_NE(text.find("RegOpenKeyEx(HKCU, \"Nowhere\", 0x20019) -> ERROR_FILE_NOT_FOUND"),
              std::string::npos)
        << text;
}

}  // namespace
