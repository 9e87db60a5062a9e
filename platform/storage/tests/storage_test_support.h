// Helpers shared by the storage tests.
#pragma once

#include <gtest/gtest.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/storage/storage.h>
#include <platform/testing/temp_folder.h>

#include <string>
#include <vector>

namespace vex::storage::test {

// Byte i is (i * 13 + seed) cut to 8 bits, so seed 0 gives 0, 13, 26 and wraps after 255. Two
// seeds give different contents of the same size, so tests can tell one stream's data from
// another's.
inline std::vector<BYTE> Pattern(std::size_t size, int seed) {
    std::vector<BYTE> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<BYTE>(i * 13 + seed);
    return out;
}

// Seeks to offset 0 before reading, so the whole stream is returned wherever its seek pointer
// stood. The vector is trimmed to the count Read reports, so a short read yields fewer bytes
// rather than trailing zeros.
inline std::vector<BYTE> ReadAll(IStream *stream) {
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<BYTE> out(stat.cbSize.QuadPart);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    EXPECT_EQ(stream->Read(out.data(), static_cast<ULONG>(out.size()), &read), S_OK);
    out.resize(read);
    return out;
}

// Names come back in enumeration order. Each pwcsName is copied and then freed with CoTaskMemFree.
// A failed EnumElements is recorded by the expectation and then yields an empty list.
inline std::vector<std::u16string> ElementNames(IStorage *storage) {
    vex::ComPtr<IEnumSTATSTG> e;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, e.ReleaseAndGetAddressOf()), S_OK);
    std::vector<std::u16string> names;
    if (!e) return names;
    STATSTG stat{};
    while (e->Next(1, &stat, nullptr) == S_OK) {
        names.emplace_back(stat.pwcsName);
        CoTaskMemFree(stat.pwcsName);
    }
    return names;
}

// Every byte of a byte array.
inline std::vector<BYTE> Contents(ILockBytes *bytes) {
    STATSTG stat{};
    EXPECT_EQ(bytes->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<BYTE> out(stat.cbSize.QuadPart);
    ULONG read = 0;
    // ReadAt takes an explicit offset of zero, so unlike ReadAll no seek is needed and no seek
    // pointer moves.
    EXPECT_EQ(bytes->ReadAt(ULARGE_INTEGER{}, out.data(), static_cast<ULONG>(out.size()), &read),
              S_OK);
    out.resize(read);
    return out;
}

class StorageTest : public ::testing::Test {
protected:
    vex::testing::TempFolder folder;
    std::u16string Path(const std::string &name) {
        return vex::Utf8ToUtf16((folder / name).string());
    }
};

inline constexpr DWORD kCreateRW = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kReadOnly = STGM_READ | STGM_SHARE_EXCLUSIVE;

// A fresh compound file in memory, its root opened with mode.
inline vex::ComPtr<IStorage> NewMemoryFile(DWORD mode, vex::ComPtr<ILockBytes> &memory) {
    // TRUE lets the lock bytes own and free their memory on final release. The caller keeps
    // `memory`, so a test can inspect the raw compound-file bytes with Contents.
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, memory.ReleaseAndGetAddressOf()), S_OK);
    vex::ComPtr<IStorage> root;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(memory.Get(), mode, 0, root.ReleaseAndGetAddressOf()),
              S_OK);
    return root;
}

}  // namespace vex::storage::test
