// Sizes a stream accepts, errors instead of exceptions, and the storage trace channel.
#include <gtest/gtest.h>
#include <platform/base/trace.h>
#include <platform/com/runtime.h>
#include <platform/storage/storage.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compound_file.h"
#include "storage_test_support.h"

namespace {

using vex::ComPtr;
using namespace vex::storage::test;

// The largest size a stream may reach; every case is placed around this value.
constexpr ULONGLONG kLimit = vex::storage::kMaxStreamSize;

// Write and SetSize accept the same sizes: up to the limit, and STG_E_MEDIUMFULL beyond it
// with the stream unchanged, however far the position was moved.
TEST(StreamLimits, WriteAndSetSizeRefuseTheSameSizes) {
    // Every case starts from a ten-byte stream, so the expected size is 10 unless a SetSize
    // succeeds. In "Write across the limit" the write would end at kLimit + 1, one byte too many,
    // and none of the three bytes is written. (1 << 63) - 1 is the largest position a
    // LARGE_INTEGER can hold.
    const struct {
        const char *what;
        ULONGLONG position;  // Write at this position, or
        ULONGLONG size;      // SetSize to this size when position is 0
        ULONG count;
        HRESULT expected;
    } cases[] = {
        {"SetSize one past the limit", 0, kLimit + 1, 0, STG_E_MEDIUMFULL},
        {"SetSize far past the limit", 0, 1ull << 40, 0, STG_E_MEDIUMFULL},
        {"Write the byte after the limit", kLimit, 0, 1, STG_E_MEDIUMFULL},
        {"Write across the limit", kLimit - 2, 0, 3, STG_E_MEDIUMFULL},
        {"Write far past the end", 1ull << 40, 0, 1, STG_E_MEDIUMFULL},
        {"Write at the last position a seek reaches", (1ull << 63) - 1, 0, 1, STG_E_MEDIUMFULL},
        {"Write nothing far past the end", 1ull << 40, 0, 0, S_OK},
        {"SetSize within the limit", 0, 20, 0, S_OK},
    };
    ComPtr<ILockBytes> memory;
    ComPtr<IStorage> root = NewMemoryFile(kCreateRW, memory);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IStream> s;
        // kCreateRW replaces the S left by the previous case, so each case begins with a new
        // stream.
        ASSERT_EQ(root->CreateStream(u"S", kCreateRW, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(s->Write("0123456789", 10, nullptr), S_OK);
        if (c.position != 0) {
            LARGE_INTEGER move{};
            move.QuadPart = static_cast<LONGLONG>(c.position);
            ASSERT_EQ(s->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
            // The 99 shows that written is set to 0 on refusal rather than left alone.
            ULONG written = 99;
            const char data[3] = {'a', 'b', 'c'};
            EXPECT_EQ(s->Write(data, c.count, &written), c.expected);
            EXPECT_EQ(written, c.expected == S_OK ? c.count : 0u);
        } else {
            ULARGE_INTEGER size{};
            size.QuadPart = c.size;
            EXPECT_EQ(s->SetSize(size), c.expected);
        }
        STATSTG stat{};
        ASSERT_EQ(s->Stat(&stat, STATFLAG_NONAME), S_OK);
        // Seeking alone never grows the stream: "Write nothing far past the end" succeeds yet
        // still reports 10 bytes.
        EXPECT_EQ(stat.cbSize.QuadPart, c.expected == S_OK && c.size ? c.size : 10u);
    }
}

// CreateStorage nests storages as deep as a file may be read back, and refuses one more.
TEST(StorageLimits, StoragesNestUpToTheDepthAFileIsReadWith) {
    ComPtr<ILockBytes> memory;
    {
        ComPtr<IStorage> root = NewMemoryFile(kCreateRW, memory);
        // The vector keeps every level open so the loop can create the next one inside the last;
        // root is its first entry.
        std::vector<ComPtr<IStorage>> chain{root};
        for (std::size_t depth = 1; depth <= vex::storage::kMaxStorageDepth; ++depth) {
            ComPtr<IStorage> next;
            ASSERT_EQ(chain.back()->CreateStorage(u"N", kRW, 0, 0, next.ReleaseAndGetAddressOf()),
                      S_OK)
                << depth;
            chain.push_back(next);
        }
        ComPtr<IStorage> tooDeep;
        // One level more than kMaxStorageDepth is refused.
        EXPECT_EQ(chain.back()->CreateStorage(u"N", kRW, 0, 0, tooDeep.ReleaseAndGetAddressOf()),
                  STG_E_INVALIDFUNCTION);
        EXPECT_EQ(root->Commit(0), S_OK);
    }
    ComPtr<IStorage> root;
    // Reopening the committed file shows the deepest accepted level is also one the reader
    // accepts.
    EXPECT_EQ(StgOpenStorageOnILockBytes(memory.Get(), nullptr, kReadOnly, nullptr, 0,
                                         root.ReleaseAndGetAddressOf()),
              S_OK);
}

// A caller's byte array that claims more bytes than memory can hold.
class EndlessBytes final : public vex::ComObject<ILockBytes> {
public:
    // Reads succeed with zero bytes, and every write or resize is refused, so only the size from
    // Stat drives what the opener tries.
    HRESULT ReadAt(ULARGE_INTEGER, void *, ULONG, ULONG *read) override {
        if (read) *read = 0;
        return S_OK;
    }
    HRESULT WriteAt(ULARGE_INTEGER, const void *, ULONG, ULONG *) override {
        return STG_E_ACCESSDENIED;
    }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT Stat(STATSTG *stat, DWORD) override {
        *stat = {};
        // The largest possible size, far more than any allocation can hold.
        stat->cbSize.QuadPart = ~0ull;
        return S_OK;
    }
};

// An allocation that fails inside a method is its result, not the end of the process.
TEST(StorageErrors, AllocationFailureIsAResult) {
    ComPtr<ILockBytes> endless;
    endless.Attach(new EndlessBytes);
    ComPtr<IStorage> root;
    // Opening must report E_OUTOFMEMORY rather than end the process, and must leave the out
    // pointer null.
    EXPECT_EQ(StgOpenStorageOnILockBytes(endless.Get(), nullptr, kReadOnly, nullptr, 0,
                                         root.ReleaseAndGetAddressOf()),
              E_OUTOFMEMORY);
    EXPECT_EQ(root.Get(), nullptr);
}

// VEX_TRACE=storage logs the interface calls with their results.
TEST_F(StorageTest, TraceChannelLogsCallsAndResults) {
    const std::string log = (folder / "trace.log").string();
    {
        // The channel reads its settings only when reloaded, so ReloadSettings comes after both
        // variables are set.
        vex::testing::ScopedEnv channels("VEX_TRACE", "storage");
        vex::testing::ScopedEnv file("VEX_TRACE_FILE", log);
        vex::TraceChannel::ReloadSettings();
        ComPtr<ILockBytes> memory;
        ComPtr<IStorage> root = NewMemoryFile(kCreateRW, memory);
        ComPtr<IStream> s;
        root->CreateStream(u"Traced", kRW, 0, 0, s.ReleaseAndGetAddressOf());
        LARGE_INTEGER move{};
        move.QuadPart = 1ll << 40;
        s->Seek(move, STREAM_SEEK_SET, nullptr);
        s->Write("x", 1, nullptr);
    }
    // Reloaded after the scope has ended, so the settings follow the environment as it is then,
    // before the log is read.
    vex::TraceChannel::ReloadSettings();
    std::ostringstream text;
    text << std::ifstream(log).rdbuf();
    // 1099511627776 is the 1 << 40 seek, and the write after it fails with STG_E_MEDIUMFULL as in
    // WriteAndSetSizeRefuseTheSameSizes; the log must show both calls with their results.
    for (const char *expected :
         {"vex[storage]", "StgCreateDocfileOnILockBytes(", "IStorage::CreateStream(Traced",
          ") -> S_OK", "IStream::Seek(1099511627776", "IStream::Write(1) -> STG_E_MEDIUMFULL"})
        EXPECT_NE(text.str().find(expected), std::string::npos) << expected << "\n" << text.str();
}

}  // namespace
