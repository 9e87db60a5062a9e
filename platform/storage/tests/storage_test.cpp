/*
 * Checks compound files made through the storage API, on disk in the fixture's temporary folder
 * and in memory through ILockBytes. Most tests write in one scope, release everything, then open
 * the file again, so what a new open reads is compared with what the first one wrote. Transacted
 * roots keep changes until Commit, and direct roots write them when released. Error tests compare
 * HRESULTs for bad modes, names, paths and sharing, and the last test hands a file to a Python
 * script using olefile and reads a file made by gsf.
 */
#include <gtest/gtest.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/storage/storage.h>
#include <platform/testing/temp_folder.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "storage_test_support.h"

namespace {

using vex::ComPtr;

using vex::storage::test::ElementNames;
using vex::storage::test::Pattern;
using vex::storage::test::ReadAll;
using Storage = vex::storage::test::StorageTest;

constexpr DWORD kGraphFileMode = 0x11012;   // create, transacted, read-write, exclusive
constexpr DWORD kGraphStreamMode = 0x1011;  // create, write, exclusive

TEST_F(Storage, GraphFileIsWrittenAtCommitAndReadBack) {
    // 10000 bytes, above the 4096-byte cutoff, so the stream is kept in regular sectors rather
    // than the mini stream.
    const auto data = Pattern(10000, 1);
    {
        ComPtr<IStorage> file;
        ASSERT_EQ(StgCreateDocfile(Path("graph.grf").c_str(), kGraphFileMode, 0,
                                   file.ReleaseAndGetAddressOf()),
                  S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(file->CreateStream(u"ActiveMovieGraph", kGraphStreamMode, 0, 0,
                                     stream.ReleaseAndGetAddressOf()),
                  S_OK);
        ULONG written = 0;
        ASSERT_EQ(stream->Write(data.data(), static_cast<ULONG>(data.size()), &written), S_OK);
        EXPECT_EQ(written, data.size());
        EXPECT_EQ(stream->Read(nullptr, 0, nullptr), STG_E_ACCESSDENIED);  // write-only stream
        // The file was created transacted, so nothing of the stream is on disk until this Commit.
        ASSERT_EQ(file->Commit(STGC_DEFAULT), S_OK);
    }
    ComPtr<IStorage> file;
    ASSERT_EQ(StgOpenStorage(Path("graph.grf").c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                             nullptr, 0, file.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(ElementNames(file.Get()), std::vector<std::u16string>{u"ActiveMovieGraph"});
    ComPtr<IStream> stream;
    // The lowercase name opens the stream created with capitals, because element names match
    // without regard to letter case.
    ASSERT_EQ(file->OpenStream(u"activemoviegraph", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                               stream.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(ReadAll(stream.Get()), data);
    ULONG written = 0;
    // Opened with STGM_READ, so writing is refused.
    EXPECT_EQ(stream->Write("x", 1, &written), STG_E_ACCESSDENIED);
}

TEST_F(Storage, TransactedChangesNeedCommitAndDirectOnesAreKeptAtRelease) {
    // The first mode is transacted and the second direct; STGM_CREATE lets the second run replace
    // the file left by the first.
    for (const DWORD mode : {STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED,
                             STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE}) {
        {
            ComPtr<IStorage> file;
            ASSERT_EQ(
                StgCreateDocfile(Path("t.stg").c_str(), mode, 0, file.ReleaseAndGetAddressOf()),
                S_OK);
            ComPtr<IStream> s;
            ASSERT_EQ(
                file->CreateStream(u"data", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   0, s.ReleaseAndGetAddressOf()),
                S_OK);
            // No Commit follows: the transacted file is released with its stream uncommitted,
            // while the direct one has written it.
            s->Write("abc", 3, nullptr);
        }
        ComPtr<IStorage> back;
        ASSERT_EQ(StgOpenStorage(Path("t.stg").c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                 nullptr, 0, back.ReleaseAndGetAddressOf()),
                  S_OK);
        const bool transacted = (mode & STGM_TRANSACTED) != 0;
        // Zero elements in the transacted case shows that release without Commit discards the
        // changes.
        EXPECT_EQ(ElementNames(back.Get()).size(), transacted ? 0u : 1u);
    }
}

TEST_F(Storage, RevertDropsChangesAndDeadensOpenElements) {
    ComPtr<IStorage> file;
    ASSERT_EQ(
        StgCreateDocfile(Path("r.stg").c_str(),
                         STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, 0,
                         file.ReleaseAndGetAddressOf()),
        S_OK);
    ComPtr<IStream> kept, dropped;
    file->CreateStream(u"kept", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                       kept.ReleaseAndGetAddressOf());
    kept->Write("1", 1, nullptr);
    // Commit makes kept part of the state that Revert returns to.
    ASSERT_EQ(file->Commit(0), S_OK);
    file->CreateStream(u"dropped", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                       dropped.ReleaseAndGetAddressOf());
    // Revert goes back to the last Commit, dropping the stream created after it.
    ASSERT_EQ(file->Revert(), S_OK);
    EXPECT_EQ(ElementNames(file.Get()), std::vector<std::u16string>{u"kept"});
    // The open stream belongs to discarded state, so its Write fails with STG_E_REVERTED.
    EXPECT_EQ(dropped->Write("x", 1, nullptr), STG_E_REVERTED);
}

TEST_F(Storage, CreationAndOpeningErrorsAreReported) {
    ComPtr<IStorage> s;
    std::ofstream(folder / "text.txt") << "not a compound file";
    // Each call runs while the array is built, in the listed order, with s reused for every out
    // pointer. Opening a file that exists but is not a compound file reports
    // STG_E_FILEALREADYEXISTS, the same code as creating over an existing file without
    // STGM_CREATE.
    const struct {
        const char *what;
        HRESULT got;
        HRESULT expected;
    } cases[] = {
        {"exists without create",
         StgCreateDocfile(Path("text.txt").c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                          s.ReleaseAndGetAddressOf()),
         STG_E_FILEALREADYEXISTS},
        {"not a compound file",
         StgOpenStorage(Path("text.txt").c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                        nullptr, 0, s.ReleaseAndGetAddressOf()),
         STG_E_FILEALREADYEXISTS},
        {"missing",
         StgOpenStorage(Path("none.stg").c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                        nullptr, 0, s.ReleaseAndGetAddressOf()),
         STG_E_FILENOTFOUND},
        {"missing folder",
         StgCreateDocfile(Path("no/dir.stg").c_str(),
                          STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                          s.ReleaseAndGetAddressOf()),
         STG_E_PATHNOTFOUND},
        {"read-only create",
         StgCreateDocfile(Path("ro.stg").c_str(), STGM_CREATE | STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                          s.ReleaseAndGetAddressOf()),
         STG_E_INVALIDFLAG},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

    // The folder is then made read and execute only, so no file can be created in it, which gives
    // STG_E_ACCESSDENIED.
    std::filesystem::create_directory(folder / "locked");
    ::chmod((folder / "locked").c_str(), 0555);
    EXPECT_EQ(StgCreateDocfile(Path("locked/x.stg").c_str(),
                               STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                               s.ReleaseAndGetAddressOf()),
              STG_E_ACCESSDENIED);

    ComPtr<IStorage> holder;
    // holder keeps held.stg open exclusively for the rest of the test, so a further open fails
    // with a share violation even when it denies nothing to others.
    ASSERT_EQ(StgCreateDocfile(Path("held.stg").c_str(),
                               STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                               holder.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(StgOpenStorage(Path("held.stg").c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE,
                             nullptr, 0, s.ReleaseAndGetAddressOf()),
              STG_E_SHAREVIOLATION);
}

TEST_F(Storage, StreamsSeekGrowShrinkAndFollowTheSharingRules) {
    ComPtr<ILockBytes> memory;
    // TRUE lets the byte array free its memory when released; this storage exists only in memory.
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, memory.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IStorage> stg;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(memory.Get(),
                                           STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                           stg.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IStream> s;
    ASSERT_EQ(stg->CreateStream(u"S", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                s.ReleaseAndGetAddressOf()),
              S_OK);
    LARGE_INTEGER move{};
    move.QuadPart = 10;
    ULARGE_INTEGER pos{};
    // Seeking past the end is allowed; the gap up to position 10 is filled by the write that
    // follows.
    ASSERT_EQ(s->Seek(move, STREAM_SEEK_SET, &pos), S_OK);
    ASSERT_EQ(s->Write("xy", 2, nullptr), S_OK);
    auto all = ReadAll(s.Get());
    // The 10 skipped bytes plus "xy" give 12, and the skipped ones read back as zero.
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(all[11], 'y');
    move.QuadPart = -13;
    // From the end of 12 bytes, -13 would land at -1, before the start.
    EXPECT_EQ(s->Seek(move, STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
    ULARGE_INTEGER size{};
    size.QuadPart = 4;
    // Shrinks the 12-byte stream to its first 4 bytes.
    ASSERT_EQ(s->SetSize(size), S_OK);
    EXPECT_EQ(ReadAll(s.Get()).size(), 4u);
    BYTE buf[8];
    ULONG read = 99;
    EXPECT_EQ(s->Read(buf, 8, &read), S_OK);  // at the end: nothing, and success
    EXPECT_EQ(read, 0u);

    ComPtr<IStream> other;
    // S is still held by s, and "s" names the same stream without regard to letter case.
    EXPECT_EQ(stg->OpenStream(u"s", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                              other.ReleaseAndGetAddressOf()),
              STG_E_ACCESSDENIED);  // already open
    // Streams inside a storage must be opened exclusively, so STGM_SHARE_DENY_NONE is a bad flag.
    EXPECT_EQ(stg->CreateStream(u"T", STGM_READWRITE | STGM_SHARE_DENY_NONE, 0, 0,
                                other.ReleaseAndGetAddressOf()),
              STG_E_INVALIDFLAG);
    EXPECT_EQ(stg->CreateStream(u"S", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                other.ReleaseAndGetAddressOf()),
              STG_E_FILEALREADYEXISTS);
    // Refused names: empty, containing '/', '\', ':' or '!', and one of 34 characters, longer than
    // the 31 a compound-file entry name can hold.
    for (const char16_t *bad :
         {u"", u"a/b", u"a\\b", u"a:b", u"a!b", u"0123456789012345678901234567890123"})
        EXPECT_EQ(stg->CreateStream(bad, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    other.ReleaseAndGetAddressOf()),
                  STG_E_INVALIDNAME);
    EXPECT_EQ(stg->OpenStream(u"missing", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                              other.ReleaseAndGetAddressOf()),
              STG_E_FILENOTFOUND);
}

TEST_F(Storage, InMemoryCompoundFileKeepsItsStreamsAcrossReopening) {
    ComPtr<ILockBytes> memory;
    CreateILockBytesOnHGlobal(nullptr, TRUE, memory.ReleaseAndGetAddressOf());
    // 206 bytes, under the 4096-byte cutoff, so this stream goes to the mini stream.
    const auto image = Pattern(206, 7);
    {
        ComPtr<IStorage> stg;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(memory.Get(),
                                               STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                               0, stg.ReleaseAndGetAddressOf()),
                  S_OK);
        ComPtr<IStream> s;
        ASSERT_EQ(stg->CreateStream(u"SaveToRegistry",
                                    STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    s.ReleaseAndGetAddressOf()),
                  S_OK);
        s->Write(image.data(), static_cast<ULONG>(image.size()), nullptr);
        ComPtr<IStorage> sub;
        ASSERT_EQ(stg->CreateStorage(u"Nested", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     sub.ReleaseAndGetAddressOf()),
                  S_OK);
        ASSERT_EQ(stg->Commit(0), S_OK);
    }
    ComPtr<IStorage> stg;
    ASSERT_EQ(
        StgOpenStorageOnILockBytes(memory.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                   nullptr, 0, stg.ReleaseAndGetAddressOf()),
        S_OK);
    ComPtr<IEnumSTATSTG> e;
    ASSERT_EQ(stg->EnumElements(0, nullptr, 0, e.ReleaseAndGetAddressOf()), S_OK);
    STATSTG items[3] = {};
    ULONG fetched = 0;
    // Asking for three elements when two exist returns S_FALSE, with fetched set to 2.
    EXPECT_EQ(e->Next(3, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    // Nested comes before SaveToRegistry, although SaveToRegistry was created first.
    EXPECT_EQ(std::u16string(items[0].pwcsName), u"Nested");
    EXPECT_EQ(items[0].type, STGTY_STORAGE);
    EXPECT_EQ(std::u16string(items[1].pwcsName), u"SaveToRegistry");
    EXPECT_EQ(items[1].type, STGTY_STREAM);
    // The size survives reopening: all 206 bytes written before Commit.
    EXPECT_EQ(items[1].cbSize.QuadPart, 206u);
    // Each name Next returns is allocated for the caller and has to be freed.
    for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(items[i].pwcsName);
    ComPtr<IStream> s;
    ASSERT_EQ(stg->OpenStream(u"SaveToRegistry", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                              s.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(ReadAll(s.Get()), image);
}

// Other compound-file tools read what we write and write what we read.
TEST_F(Storage, OutsideToolsReadOurFilesAndWeReadTheirs) {
    // 5000 bytes go to regular sectors and 100 to the mini stream, so the outside reader checks
    // both ways a stream is stored.
    const auto big = Pattern(5000, 3);
    const auto small = Pattern(100, 4);
    {
        ComPtr<IStorage> file;
        ASSERT_EQ(StgCreateDocfile(Path("ours.stg").c_str(),
                                   STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   file.ReleaseAndGetAddressOf()),
                  S_OK);
        ComPtr<IStream> s;
        // The file is direct and never committed, so this content reaches disk when the scope
        // releases it.
        file->CreateStream(u"Big", STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                           s.ReleaseAndGetAddressOf());
        s->Write(big.data(), static_cast<ULONG>(big.size()), nullptr);
        ComPtr<IStorage> sub;
        file->CreateStorage(u"Sub", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                            sub.ReleaseAndGetAddressOf());
        sub->CreateStream(u"Small", STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                          s.ReleaseAndGetAddressOf());
        s->Write(small.data(), static_cast<ULONG>(small.size()), nullptr);
    }
    const std::string script = (folder / "check.py").string();
    // The script rebuilds both patterns as (i * 13 + seed) % 256, the bytes Pattern(5000, 3) and
    // Pattern(100, 4) are expected to hold, and treats defects at the DEFECT_INCORRECT level as
    // errors. It exits 0 only if both contents match and the stream list is exactly Big and
    // Sub/Small.
    std::ofstream(script)
        << "import olefile, sys\n"
           "f = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
           "big = f.openstream('Big').read()\n"
           "small = f.openstream('Sub/Small').read()\n"
           "ok = big == bytes((i * 13 + 3) % 256 for i in range(5000)) and "
           "small == bytes((i * 13 + 4) % 256 for i in range(100))\n"
           "sys.exit(0 if ok and sorted(f.listdir()) == [['Big'], ['Sub', 'Small']] else 1)\n";
    EXPECT_EQ(
        std::system(("/usr/bin/python3 " + script + " " + (folder / "ours.stg").string()).c_str()),
        0);

    {
        std::ofstream(folder / "alpha") << std::string(6000, 'a');
        std::ofstream(folder / "beta") << "b";
    }
    const std::string make =
        "cd " + folder.path().string() + " && gsf createole theirs.stg alpha beta";
    // gsf makes theirs.stg from the two files, as streams alpha of 6000 bytes and beta of 1 byte,
    // again one on each side of the 4096-byte cutoff.
    ASSERT_EQ(std::system(make.c_str()), 0);
    ComPtr<IStorage> file;
    ASSERT_EQ(StgOpenStorage(Path("theirs.stg").c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                             nullptr, 0, file.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IStream> s;
    ASSERT_EQ(file->OpenStream(u"alpha", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                               s.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(ReadAll(s.Get()), std::vector<BYTE>(6000, 'a'));
    ASSERT_EQ(file->OpenStream(u"beta", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                               s.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(ReadAll(s.Get()), std::vector<BYTE>{'b'});
}

}  // namespace
