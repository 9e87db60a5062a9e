// Commit is all-or-nothing: a file that was good stays good when writing its new content fails.
#include <gtest/gtest.h>
#include <platform/com/runtime.h>
#include <platform/storage/storage.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage_test_support.h"

namespace {

using vex::ComPtr;
using namespace vex::storage::test;

// What a failed commit may do to the file: nothing, or it happens at release.
enum class Failure { kCommit, kRelease };

// Three ways a change reaches the file: Commit in transacted mode, Commit in direct mode, and
// direct mode with no Commit, where the write is left to the release of root at the end of the
// caller's scope.
const struct {
    const char *what;
    DWORD mode;
    Failure failure;
} kFailingCommits[] = {
    {"transacted Commit", kRW | STGM_TRANSACTED, Failure::kCommit},
    {"direct Commit", kRW, Failure::kCommit},
    {"direct release", kRW, Failure::kRelease},
};

// Opens root, adds a stream too large for the medium and commits (or releases).
void AddTooMuch(IStorage *root, Failure failure, HRESULT expected) {
    // 400 KiB is more than the 128 KiB tmpfs and more than the 100 KiB SmallMedium allows beyond
    // the old bytes, so the new content can never fit.
    const auto big = Pattern(400 * 1024, 9);
    ComPtr<IStream> s;
    ASSERT_EQ(root->CreateStream(u"Big", kRW, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(s->Write(big.data(), static_cast<ULONG>(big.size()), nullptr), S_OK);
    // With Failure::kRelease no result is checked here; the caller judges only what the medium
    // holds after root is released.
    if (failure == Failure::kCommit) {
        EXPECT_EQ(root->Commit(0), expected);
    }
}

// A folder on a tmpfs of 128 KiB, to fill the disk for real (needs the right to mount).
class FullDisk : public StorageTest {
protected:
    // The tmpfs is mounted inside the test's folder. Without the right to mount, the test is
    // skipped and mounted stays false, so TearDown leaves the folder alone.
    void SetUp() override {
        mountPoint = folder / "small";
        std::filesystem::create_directory(mountPoint);
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=128k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "): the disk-full commit is not checked on a real file system";
        mounted = true;
    }
    void TearDown() override {
        // MNT_DETACH unmounts even while something still holds the mount open.
        if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
    std::filesystem::path mountPoint;
    bool mounted = false;
};

TEST_F(FullDisk, FailedCommitKeepsTheOldFile) {
    const auto old = Pattern(1000, 3);
    for (const auto &c : kFailingCommits) {
        SCOPED_TRACE(c.what);
        // Every case uses the same path: each round creates the file, writes 1000 bytes as Old and
        // commits before trying the failing change.
        const std::u16string path = vex::Utf8ToUtf16((mountPoint / "f.stg").string());
        {
            ComPtr<IStorage> root;
            ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreateRW, 0, root.ReleaseAndGetAddressOf()),
                      S_OK);
            ComPtr<IStream> s;
            ASSERT_EQ(root->CreateStream(u"Old", kRW, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_EQ(s->Write(old.data(), static_cast<ULONG>(old.size()), nullptr), S_OK);
            ASSERT_EQ(root->Commit(0), S_OK);
        }
        {
            ComPtr<IStorage> root;
            ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, c.mode, nullptr, 0,
                                     root.ReleaseAndGetAddressOf()),
                      S_OK);
            AddTooMuch(root.Get(), c.failure, STG_E_MEDIUMFULL);
            if (c.failure == Failure::kCommit) {  // the open root still works and can commit
                // Removing Big and committing a new stream shows the root still works after a
                // failed Commit; New is then removed again so the final check sees only Old.
                ASSERT_EQ(root->DestroyElement(u"Big"), S_OK);
                ComPtr<IStream> s;
                ASSERT_EQ(root->CreateStream(u"New", kRW, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
                ASSERT_EQ(root->Commit(0), S_OK);
                // The stream open on New is released before New is destroyed.
                s.Reset();
                ASSERT_EQ(root->DestroyElement(u"New"), S_OK);
                ASSERT_EQ(root->Commit(0), S_OK);
            }
        }
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadOnly, nullptr, 0,
                                 root.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_EQ(ElementNames(root.Get()), std::vector<std::u16string>{u"Old"});
        ComPtr<IStream> s;
        ASSERT_EQ(root->OpenStream(u"Old", nullptr, kReadOnly, 0, s.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_EQ(ReadAll(s.Get()), old);
        // Only f.stg may remain in the mount, so a failed commit must leave no partial or
        // temporary file beside it.
        std::vector<std::string> files;
        for (const auto &entry : std::filesystem::directory_iterator(mountPoint))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"f.stg"});  // nothing left beside it
    }
}

// A byte array on a medium of fixed capacity: writing past it stores what fits and fails, as
// a full disk does. Growing the size alone takes no room (a sparse file), so it succeeds.
class SmallMedium final : public vex::ComObject<ILockBytes> {
public:
    // data is the medium's content and capacity its room; SIZE_MAX leaves it unlimited until a
    // test lowers it.
    std::vector<BYTE> data;
    std::size_t capacity = SIZE_MAX;

    // A read at or past the end returns S_OK with fewer bytes, or none.
    HRESULT ReadAt(ULARGE_INTEGER offset, void *buffer, ULONG size, ULONG *read) override {
        ULONG n = 0;
        if (offset.QuadPart < data.size())
            n = static_cast<ULONG>(std::min<ULONGLONG>(size, data.size() - offset.QuadPart));
        if (n > 0) std::memcpy(buffer, data.data() + offset.QuadPart, n);
        if (read) *read = n;
        return S_OK;
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void *buffer, ULONG size,
                    ULONG *written) override {
        if (written) *written = 0;
        // With capacity 1000, offset 900 and size 200, end is 1100 and fits is 1000, so 100 bytes
        // are stored and STG_E_MEDIUMFULL is returned. An offset at or past capacity stores
        // nothing, though data may still grow to capacity.
        const std::size_t end = offset.QuadPart + size;
        const std::size_t fits = std::min(end, capacity);
        if (fits > data.size()) data.resize(fits);
        if (fits > offset.QuadPart) {
            std::memcpy(data.data() + offset.QuadPart, buffer, fits - offset.QuadPart);
            if (written) *written = static_cast<ULONG>(fits - offset.QuadPart);
        }
        return fits == end ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT Flush() override { return S_OK; }
    // Also cuts data when shrinking, with no capacity check either way.
    HRESULT SetSize(ULARGE_INTEGER size) override {
        data.resize(size.QuadPart);
        return S_OK;
    }
    // Only the type and size are filled; the flag argument is ignored.
    HRESULT Stat(STATSTG *stat, DWORD) override {
        *stat = {};
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize.QuadPart = data.size();
        return S_OK;
    }
};

// The same over a caller's ILockBytes that runs out of room while the new content is written.
TEST(FullMedium, FailedCommitKeepsTheOldBytes) {
    // Each case starts from a fresh, unlimited medium, creates Old with 20000 bytes and leaves
    // their writing to the release of root.
    for (const auto &c : kFailingCommits) {
        SCOPED_TRACE(c.what);
        ComPtr<SmallMedium> medium;
        medium.Attach(new SmallMedium);
        {
            ComPtr<IStorage> root;
            ASSERT_EQ(StgCreateDocfileOnILockBytes(medium.Get(), kCreateRW, 0,
                                                   root.ReleaseAndGetAddressOf()),
                      S_OK);
            ComPtr<IStream> s;
            ASSERT_EQ(root->CreateStream(u"Old", kRW, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
            const auto old = Pattern(20000, 1);
            ASSERT_EQ(s->Write(old.data(), static_cast<ULONG>(old.size()), nullptr), S_OK);
        }
        const std::vector<BYTE> before = medium->data;
        // The file is copied whole first; the room then left is 100 KiB, less than the 400 KiB
        // added.
        medium->capacity = before.size() + 100 * 1024;
        {
            ComPtr<IStorage> root;
            ASSERT_EQ(StgOpenStorageOnILockBytes(medium.Get(), nullptr, c.mode, nullptr, 0,
                                                 root.ReleaseAndGetAddressOf()),
                      S_OK);
            AddTooMuch(root.Get(), c.failure, STG_E_MEDIUMFULL);
        }
        // After root is released, both the bytes and the length must be as before, whichever way
        // the commit failed.
        EXPECT_EQ(medium->data, before);
    }
}

// The file is replaced whole, yet a symbolic link to it stays a link, the file keeps its
// permissions and the open root keeps it locked.
TEST_F(StorageTest, CommitKeepsLinksPermissionsAndTheLock) {
    const std::u16string target = Path("target.stg");
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(target.c_str(), kCreateRW, 0, root.ReleaseAndGetAddressOf()),
                  S_OK);
    }
    ASSERT_EQ(::chmod((folder / "target.stg").c_str(), 0640), 0);
    // The link names the target relatively, and both modes below open the file only through it.
    std::filesystem::create_symlink("target.stg", folder / "link.stg");
    const std::u16string link = Path("link.stg");
    // The transacted round runs first and adds T, the direct round adds D. After each Commit, a
    // read-only open of the target must still be refused while root is open.
    for (const DWORD mode : {kRW | STGM_TRANSACTED, kRW}) {
        ComPtr<IStorage> root;
        ASSERT_EQ(
            StgOpenStorage(link.c_str(), nullptr, mode, nullptr, 0, root.ReleaseAndGetAddressOf()),
            S_OK);
        ComPtr<IStream> s;
        const char16_t *name = mode & STGM_TRANSACTED ? u"T" : u"D";
        ASSERT_EQ(root->CreateStream(name, kRW, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(s->Write("x", 1, nullptr), S_OK);
        ASSERT_EQ(root->Commit(0), S_OK);
        ComPtr<IStorage> other;
        EXPECT_EQ(StgOpenStorage(target.c_str(), nullptr, kReadOnly, nullptr, 0,
                                 other.ReleaseAndGetAddressOf()),
                  STG_E_SHAREVIOLATION);
        ASSERT_EQ(root->Revert(), S_OK);  // reads the committed file back
        // Revert reloads the committed file: 1 element after the transacted round, 2 after the
        // direct round since T is already there.
        EXPECT_EQ(ElementNames(root.Get()).size(), mode & STGM_TRANSACTED ? 1u : 2u);
    }
    // After both commits link.stg is still a link, the target keeps mode 0640 and holds both
    // streams, and the folder holds no other file.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.stg"));
    struct stat st {};
    ASSERT_EQ(::stat((folder / "target.stg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ComPtr<IStorage> back;
    ASSERT_EQ(StgOpenStorage(target.c_str(), nullptr, kReadOnly, nullptr, 0,
                             back.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(ElementNames(back.Get()), (std::vector<std::u16string>{u"D", u"T"}));
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"link.stg", "target.stg"}));
}

// Where the file cannot be replaced by renaming, it is written in place and stays one file:
// another hard link sees the new content, a folder we may not write in keeps working.
TEST_F(StorageTest, CommitWritesInPlaceWhereRenamingWouldNotDo) {
    // Each case makes replacing the file by a new one unsuitable. A hard link would keep pointing
    // at the old content under g.stg, and a folder at 0555 allows no new file in it.
    const struct {
        const char *what;
        std::function<void()> prepare;
        const char *otherName;  // a second name to read the file through
    } cases[] = {
        {"a second hard link",
         [&] { std::filesystem::create_hard_link(folder / "in/f.stg", folder / "in/g.stg"); },
         "in/g.stg"},
        {"a folder that cannot be written",
         [&] { ASSERT_EQ(::chmod((folder / "in").c_str(), 0555), 0); }, "in/f.stg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is made anew each round and removed at its end, so the two cases do not
        // affect each other.
        std::filesystem::create_directory(folder / "in");
        const std::u16string path = Path("in/f.stg");
        {
            ComPtr<IStorage> root;
            ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreateRW, 0, root.ReleaseAndGetAddressOf()),
                      S_OK);
        }
        // prepare runs after the file exists and before it is opened for the commit.
        c.prepare();
        {
            ComPtr<IStorage> root;
            ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRW | STGM_TRANSACTED, nullptr, 0,
                                     root.ReleaseAndGetAddressOf()),
                      S_OK);
            ComPtr<IStream> s;
            ASSERT_EQ(root->CreateStream(u"New", kRW, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_EQ(root->Commit(0), S_OK);
        }
        ComPtr<IStorage> back;
        // Opening through the other name shows whether the commit reached the same file that name
        // refers to.
        ASSERT_EQ(StgOpenStorage(Path(c.otherName).c_str(), nullptr, kReadOnly, nullptr, 0,
                                 back.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_EQ(ElementNames(back.Get()), std::vector<std::u16string>{u"New"});
        back.Reset();
        ::chmod((folder / "in").c_str(), 0755);
        std::filesystem::remove_all(folder / "in");
    }
}

}  // namespace
