// Storages below the root, DestroyElement, SetClass, Stat and the element enumerator.
#include <gtest/gtest.h>
#include <platform/com/runtime.h>
#include <platform/storage/storage.h>

#include <functional>
#include <string>
#include <vector>

#include "compound_file.h"
#include "storage_test_support.h"

namespace {

using vex::ComPtr;
using namespace vex::storage::test;

// The elements a byte array holds (paths joined with '/'), as another reader sees them.
std::vector<std::u16string> StoredPaths(ILockBytes *bytes) {
    // Parses the bytes with ReadCompoundFile instead of going through an IStorage, so the result
    // shows what reached the byte array rather than what an open storage reports.
    vex::storage::Node root;
    EXPECT_EQ(vex::storage::ReadCompoundFile(Contents(bytes), root), S_OK);
    std::vector<std::u16string> out;
    // A std::function is needed because the lambda calls itself for each child; each child is
    // listed before its own children, prefixed with its parent's path and a '/'.
    std::function<void(const vex::storage::Node &, const std::u16string &)> walk =
        [&](const vex::storage::Node &n, const std::u16string &prefix) {
            for (const auto &c : n.children) {
                out.push_back(prefix + c->name);
                walk(*c, prefix + c->name + u"/");
            }
        };
    walk(root, u"");
    // Sorting removes any dependence on the order children are kept in, so expected lists are
    // written alphabetically, e.g. {"Sub", "Sub/Nested", "Sub/Nested/Data"}.
    std::sort(out.begin(), out.end());
    return out;
}

// Commit on a storage or stream below the root writes nothing: only the root's Commit does.
TEST(StorageBelowTheRoot, CommitLeavesTheFileToTheRoot) {
    // Each of the three committers runs against both root modes, which gives six scoped runs that
    // each start from a fresh memory file.
    const struct {
        const char *what;
        DWORD rootMode;
    } modes[] = {{"transacted", kCreateRW | STGM_TRANSACTED}, {"direct", kCreateRW}};
    const struct {
        const char *what;
        std::function<HRESULT(IStorage *sub, IStorage *nested, IStream *stream)> commit;
    } committers[] = {
        {"storage", [](IStorage *sub, IStorage *, IStream *) { return sub->Commit(0); }},
        {"nested storage", [](IStorage *, IStorage *n, IStream *) { return n->Commit(0); }},
        {"stream", [](IStorage *, IStorage *, IStream *s) { return s->Commit(0); }},
    };
    for (const auto &mode : modes) {
        for (const auto &committer : committers) {
            SCOPED_TRACE(std::string(mode.what) + " root, " + committer.what + " commits");
            ComPtr<ILockBytes> memory;
            ComPtr<IStorage> root = NewMemoryFile(mode.rootMode, memory);
            // Snapshot of the bytes right after the root is created; a write by any lower Commit
            // would make the later comparison differ, in direct mode as well as transacted.
            const auto before = Contents(memory.Get());
            ComPtr<IStorage> sub, nested;
            ComPtr<IStream> stream;
            ASSERT_EQ(root->CreateStorage(u"Sub", kRW, 0, 0, sub.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_EQ(sub->CreateStorage(u"Nested", kRW, 0, 0, nested.ReleaseAndGetAddressOf()),
                      S_OK);
            ASSERT_EQ(nested->CreateStream(u"Data", kRW, 0, 0, stream.ReleaseAndGetAddressOf()),
                      S_OK);
            ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
            // Only one of sub, nested or stream is committed per run, and the other two stay open
            // and uncommitted.
            EXPECT_EQ(committer.commit(sub.Get(), nested.Get(), stream.Get()), S_OK);
            EXPECT_EQ(Contents(memory.Get()), before);
            // Only this Commit writes the three levels, including the three bytes put into Data.
            ASSERT_EQ(root->Commit(0), S_OK);
            EXPECT_EQ(StoredPaths(memory.Get()),
                      (std::vector<std::u16string>{u"Sub", u"Sub/Nested", u"Sub/Nested/Data"}));
        }
    }
}

// DestroyElement removes the named element (and all below it) and nothing else; the change is
// written by a direct-mode root when it is released.
TEST(StorageElements, DestroyElement) {
    // Every case builds the same file A, B, B/C, D, then reopens it with D held open for reading;
    // left is the path list read from the bytes after that second root is released. The lowercase
    // "a" still removes "A", so names match without regard to letter case, and a read-only root
    // refuses even an element that is not open.
    const struct {
        const char *what;
        const char16_t *name;
        bool readOnly;
        HRESULT expected;
        std::vector<std::u16string> left;
    } cases[] = {
        {"a stream, named in another case", u"a", false, S_OK, {u"B", u"B/C", u"D"}},
        {"a storage with its contents", u"B", false, S_OK, {u"A", u"D"}},
        {"a stream that is open", u"D", false, STG_E_ACCESSDENIED, {u"A", u"B", u"B/C", u"D"}},
        {"a missing element", u"X", false, STG_E_FILENOTFOUND, {u"A", u"B", u"B/C", u"D"}},
        {"in a read-only root", u"A", true, STG_E_ACCESSDENIED, {u"A", u"B", u"B/C", u"D"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<ILockBytes> memory;
        {
            // The file is built and committed, and the root and its streams are released at the
            // scope's end, so the second scope opens a complete file with nothing else open.
            ComPtr<IStorage> root = NewMemoryFile(kCreateRW, memory);
            ComPtr<IStream> s;
            ComPtr<IStorage> b;
            root->CreateStream(u"A", kRW, 0, 0, s.ReleaseAndGetAddressOf());
            root->CreateStorage(u"B", kRW, 0, 0, b.ReleaseAndGetAddressOf());
            // Reusing s releases A's stream before C is created; only b and the last stream stay
            // held until the scope ends.
            b->CreateStream(u"C", kRW, 0, 0, s.ReleaseAndGetAddressOf());
            root->CreateStream(u"D", kRW, 0, 0, s.ReleaseAndGetAddressOf());
            ASSERT_EQ(root->Commit(0), S_OK);
        }
        {
            ComPtr<IStorage> root;
            // Opened without STGM_TRANSACTED, so an accepted DestroyElement reaches the bytes when
            // this root is released at the scope's end, with no Commit.
            ASSERT_EQ(
                StgOpenStorageOnILockBytes(memory.Get(), nullptr, c.readOnly ? kReadOnly : kRW,
                                           nullptr, 0, root.ReleaseAndGetAddressOf()),
                S_OK);
            ComPtr<IStream> open;
            // D is held open in every case, including the read-only root, and this is what makes
            // the "a stream that is open" case fail with STG_E_ACCESSDENIED.
            ASSERT_EQ(root->OpenStream(u"D", nullptr, kReadOnly, 0, open.ReleaseAndGetAddressOf()),
                      S_OK);
            EXPECT_EQ(root->DestroyElement(c.name), c.expected);
        }
        // For refused calls the list equals the one the file was built with, showing that a failed
        // DestroyElement changes nothing.
        EXPECT_EQ(StoredPaths(memory.Get()), c.left);
    }
}

// SetClass is seen by Stat at once and kept in the file, at the root and below it.
TEST(StorageElements, SetClassIsReportedAndKept) {
    // Two different class ids, so the root and the storage below it can be told apart after
    // reopening.
    const CLSID rootClass = vex::MakeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const CLSID subClass = vex::MakeGuid("11111111-2222-3333-4444-555555555555");
    ComPtr<ILockBytes> memory;
    {
        ComPtr<IStorage> root = NewMemoryFile(kCreateRW, memory);
        ComPtr<IStorage> sub;
        ASSERT_EQ(root->CreateStorage(u"Sub", kRW, 0, 0, sub.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(root->SetClass(rootClass), S_OK);
        ASSERT_EQ(sub->SetClass(subClass), S_OK);
        STATSTG stat{};
        // STATFLAG_NONAME skips the name, so no string is allocated and none has to be freed.
        ASSERT_EQ(sub->Stat(&stat, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(stat.clsid, subClass);
        // The commit writes rootClass, but the reset below replaces it, because this root was not
        // opened transacted and writes its changes when it is released.
        ASSERT_EQ(root->Commit(0), S_OK);
        ASSERT_EQ(root->SetClass(CLSID{}), S_OK);  // changed after Commit: kept at release
    }
    // Reopened read-only, so both storages must refuse SetClass.
    ComPtr<IStorage> root, sub;
    ASSERT_EQ(StgOpenStorageOnILockBytes(memory.Get(), nullptr, kReadOnly, nullptr, 0,
                                         root.ReleaseAndGetAddressOf()),
              S_OK);
    ASSERT_EQ(
        root->OpenStorage(u"Sub", nullptr, kReadOnly, nullptr, 0, sub.ReleaseAndGetAddressOf()),
        S_OK);
    const struct {
        const char *what;
        IStorage *storage;
        CLSID expected;
    } cases[] = {{"root", root.Get(), CLSID{}}, {"storage below", sub.Get(), subClass}};
    for (const auto &c : cases) {
        STATSTG stat{};
        ASSERT_EQ(c.storage->Stat(&stat, STATFLAG_NONAME), S_OK) << c.what;
        EXPECT_EQ(stat.clsid, c.expected) << c.what;
        // A refused SetClass must leave the stored id as it was, which the second Stat checks.
        EXPECT_EQ(c.storage->SetClass(rootClass), STG_E_ACCESSDENIED) << c.what;
        ASSERT_EQ(c.storage->Stat(&stat, STATFLAG_NONAME), S_OK) << c.what;
        EXPECT_EQ(stat.clsid, c.expected) << c.what;
    }
}

using StorageStat = StorageTest;

// Stat of a storage reports its name (the path for a root on disk), type, open mode and times.
TEST_F(StorageStat, ReportsNameTypeModeAndTimes) {
    // A file on disk, so the root's Stat name is the full path and not an element name.
    const std::u16string path = Path("stat.stg");
    const DWORD rootMode = kCreateRW | STGM_TRANSACTED;
    ComPtr<IStorage> root, sub;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), rootMode, 0, root.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(root->CreateStorage(u"Inner", kRW, 0, 0, sub.ReleaseAndGetAddressOf()), S_OK);
    // Times are checked only for the storage below; the root's cases set timed to false.
    const struct {
        const char *what;
        IStorage *storage;
        DWORD flag;
        const char16_t *name;  // null: none expected
        DWORD mode;
        bool timed;
    } cases[] = {
        {"root", root.Get(), STATFLAG_DEFAULT, path.c_str(), rootMode, false},
        {"root without name", root.Get(), STATFLAG_NONAME, nullptr, rootMode, false},
        {"storage below", sub.Get(), STATFLAG_DEFAULT, u"Inner", kRW, true},
        {"storage below without name", sub.Get(), STATFLAG_NONAME, nullptr, kRW, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        STATSTG stat{};
        // A non-null value no real name could have, so a NONAME call that left pwcsName untouched
        // fails the null check instead of passing by chance.
        stat.pwcsName = reinterpret_cast<LPWSTR>(&stat);  // must be overwritten
        ASSERT_EQ(c.storage->Stat(&stat, c.flag), S_OK);
        if (c.name) {
            ASSERT_NE(stat.pwcsName, nullptr);
            EXPECT_EQ(std::u16string(stat.pwcsName), c.name);
        } else {
            EXPECT_EQ(stat.pwcsName, nullptr);
        }
        // Freed in every case; CoTaskMemFree accepts null, so the NONAME cases need no separate
        // branch.
        CoTaskMemFree(stat.pwcsName);
        EXPECT_EQ(stat.type, STGTY_STORAGE);
        // A storage has no data of its own, so its cbSize is zero.
        EXPECT_EQ(stat.cbSize.QuadPart, 0u);
        EXPECT_EQ(stat.grfMode, c.mode);
        if (c.timed) {
            // A nonzero high part shows a time was set, without depending on its exact value.
            EXPECT_NE(stat.ctime.dwHighDateTime, 0u);
            EXPECT_NE(stat.mtime.dwHighDateTime, 0u);
        }
        EXPECT_EQ(c.storage->Stat(nullptr, c.flag), STG_E_INVALIDPOINTER);
    }
}

// Skip, Reset and Clone move through the elements a, b, c, d like Next does.
TEST(StorageEnumerator, SkipResetAndClone) {
    // Each case drives one enumerator through a list of Steps; kClone makes current a new clone
    // and kBack points current at the original again, so later steps act on whichever was chosen
    // last.
    enum Op { kNext, kSkip, kReset, kClone, kBack };  // kClone works on a clone, kBack returns
    struct Step {
        Op op;
        ULONG count;
        HRESULT hr;
        const char16_t *name;  // what kNext gives (null: nothing)
    };
    // In "skip past the end", after Next has taken a, three elements remain, so Skip(4) stops at
    // the end and returns S_FALSE, as does Skip(9) from the start. In "the original moves on its
    // own", the clone made after Skip(3) is reset, yet the original still yields d.
    const struct {
        const char *what;
        std::vector<Step> steps;
    } cases[] = {
        {"skip some", {{kSkip, 2, S_OK, nullptr}, {kNext, 1, S_OK, u"c"}}},
        {"skip to the end", {{kSkip, 4, S_OK, nullptr}, {kNext, 1, S_FALSE, nullptr}}},
        {"skip past the end",
         {{kNext, 1, S_OK, u"a"}, {kSkip, 4, S_FALSE, nullptr}, {kNext, 1, S_FALSE, nullptr}}},
        {"skip nothing", {{kSkip, 0, S_OK, nullptr}, {kNext, 1, S_OK, u"a"}}},
        {"reset after the end",
         {{kSkip, 9, S_FALSE, nullptr}, {kReset, 0, S_OK, nullptr}, {kNext, 1, S_OK, u"a"}}},
        {"reset in the middle",
         {{kNext, 1, S_OK, u"a"},
          {kNext, 1, S_OK, u"b"},
          {kReset, 0, S_OK, nullptr},
          {kNext, 1, S_OK, u"a"}}},
        {"a clone starts where the original is",
         {{kSkip, 1, S_OK, nullptr}, {kClone, 0, S_OK, nullptr}, {kNext, 1, S_OK, u"b"}}},
        {"a clone moves on its own",
         {{kSkip, 1, S_OK, nullptr},
          {kClone, 0, S_OK, nullptr},
          {kSkip, 2, S_OK, nullptr},
          {kNext, 1, S_OK, u"d"},
          {kBack, 0, S_OK, nullptr},
          {kNext, 1, S_OK, u"b"}}},
        {"the original moves on its own",
         {{kClone, 0, S_OK, nullptr},
          {kBack, 0, S_OK, nullptr},
          {kSkip, 3, S_OK, nullptr},
          {kClone, 0, S_OK, nullptr},
          {kReset, 0, S_OK, nullptr},
          {kBack, 0, S_OK, nullptr},
          {kNext, 1, S_OK, u"d"}}},
    };
    ComPtr<ILockBytes> memory;
    ComPtr<IStorage> root = NewMemoryFile(kCreateRW, memory);
    // Created in the order d, b, a and then storage c, yet Next yields a, b, c, d, so the
    // enumerator's order does not follow creation order.
    for (const char16_t *name : {u"d", u"b", u"a"}) {
        ComPtr<IStream> s;
        ASSERT_EQ(root->CreateStream(name, kRW, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
    }
    ComPtr<IStorage> c;
    ASSERT_EQ(root->CreateStorage(u"c", kRW, 0, 0, c.ReleaseAndGetAddressOf()), S_OK);
    // Every case gets a fresh enumerator from the same root, so no case depends on another's
    // position.
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        ComPtr<IEnumSTATSTG> original, clone;
        ASSERT_EQ(root->EnumElements(0, nullptr, 0, original.ReleaseAndGetAddressOf()), S_OK);
        IEnumSTATSTG *current = original.Get();
        for (const Step &step : test.steps) {
            switch (step.op) {
                case kNext: {
                    STATSTG stat{};
                    // The 99 shows whether Next writes fetched: at the end it must be set to 0,
                    // not left as it was.
                    ULONG fetched = 99;
                    EXPECT_EQ(current->Next(step.count, &stat, &fetched), step.hr);
                    EXPECT_EQ(fetched, step.name ? 1u : 0u);
                    if (step.name && stat.pwcsName) {
                        EXPECT_EQ(std::u16string(stat.pwcsName), step.name);
                    }
                    CoTaskMemFree(stat.pwcsName);
                    break;
                }
                case kSkip:
                    EXPECT_EQ(current->Skip(step.count), step.hr);
                    break;
                case kReset:
                    EXPECT_EQ(current->Reset(), step.hr);
                    break;
                case kClone:
                    // ReleaseAndGetAddressOf drops any earlier clone, so a second kClone in one
                    // case replaces the first.
                    ASSERT_EQ(current->Clone(clone.ReleaseAndGetAddressOf()), step.hr);
                    current = clone.Get();
                    break;
                case kBack:
                    current = original.Get();
                    break;
            }
        }
        // Checked on the original after every case; a null out pointer is refused.
        EXPECT_EQ(original->Clone(nullptr), STG_E_INVALIDPOINTER);
    }
}

}  // namespace
