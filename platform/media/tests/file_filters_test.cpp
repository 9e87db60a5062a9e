// The File Writer and the File Source (Async): bytes written where the samples say, failures of
// the disk reported through the graph, and files read back through IAsyncReader.
#include <platform/base/errors.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/allocator.h>
#include <platform/media/async_reader.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/testing/filter_harness.h>
#include <platform/testing/temp_folder.h>
#include <sys/mount.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <thread>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using Bytes = std::vector<BYTE>;

std::u16string Wide(const std::filesystem::path &path) {
    return Utf8ToUtf16(path.string());
}

Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes ReadAll(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from their neighbours and from a shifted copy of themselves.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>((i * 7 + i / 251) % 256);
    return bytes;
}

struct Event {
    LONG code;
    LONG_PTR param1;
};

// The next event within `timeout`, or code 0.
Event NextEvent(IGraphBuilder *graph, LONG timeoutMs) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (As<IMediaEvent>(graph)->GetEvent(&code, &p1, &p2, timeoutMs) != S_OK) return {0, 0};
    return {code, p1};
}

ComPtr<IBaseFilter> NewWriter(const std::filesystem::path &path, DWORD mode = 0) {
    ComPtr<IBaseFilter> writer = NewFilter(CreateFileWriter);
    EXPECT_EQ(As<IFileSinkFilter2>(writer.Get())->SetMode(mode), S_OK);
    EXPECT_EQ(As<IFileSinkFilter>(writer.Get())->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    return writer;
}

const CMediaType kStream(MEDIATYPE_Stream, MEDIASUBTYPE_Avi);

// --- File Writer -----------------------------------------------------------------------------

TEST(FileWriter, WritesEachSampleAtItsOffsetAndAppendsUntimedOnes) {
    // Each case gets its own TempFolder, so the output file starts absent and is removed when the
    // test ends.
    vex::testing::TempFolder folder;
    const auto path = folder / "out.bin";
    ComPtr<IBaseFilter> writer = NewWriter(path);
    FilterHarness h(writer.Get());
    // Connecting with kStream, the Stream/Avi type, gives the writer the kind of stream it is
    // shown to accept in TakesStreamsOfAnySubtypeOnly.
    ASSERT_EQ(h.Connect(kStream), S_OK);
    ASSERT_TRUE(Started(h.Run()));

    // As a multiplexer does: the body first, the header at 0 once it is known.
    EXPECT_EQ(h.Push(Text("BBBB"), 8), S_OK);
    // Bytes 0..7 are filled after 8..11, so the file ends up as "AAAAAAAABBBB" whatever order the
    // samples came in.
    EXPECT_EQ(h.Push(Text("AAAAAAAA"), 0), S_OK);
    EXPECT_EQ(h.Push(Text("CC")), S_OK);  // no time: after the furthest byte (12)
    // A timed sample past the end leaves a hole. Here bytes 14..19 stay zero, because the furthest
    // byte was 13 after "CC".
    EXPECT_EQ(h.Push(Text("DD"), 20), S_OK);
    EXPECT_EQ(h.Push(Text("EE")), S_OK);     // after 22
    // This overwrite lands inside data already written and does not move the furthest byte (24).
    // It gives bytes 8..11 "BabB".
    EXPECT_EQ(h.Push(Text("ab"), 9), S_OK);  // over bytes already written
    EXPECT_EQ(h.PushEndOfStream(), S_OK);

    // EC_COMPLETE comes only after the end of stream is pushed while running. The file is checked
    // straight after it, before Stop.
    const Event complete = NextEvent(h.Graph(), 5000);
    EXPECT_EQ(complete.code, EC_COMPLETE);
    // Closed at the end of stream: the file is complete before the graph stops.
    Bytes expected = Text("AAAAAAAABabBCC");
    // The hole from 14 to 19 is zero in the file, so the expected bytes are padded with zeros up
    // to offset 20.
    expected.resize(20, 0);
    for (BYTE b : Text("DDEE")) expected.push_back(b);
    EXPECT_EQ(ReadAll(path), expected);
    // The count is six: one for each data sample, with none for the end of stream.
    EXPECT_EQ(CountersOf(h.FilterInput()).passed, 6);
    EXPECT_EQ(h.Stop(), S_OK);
    // This second read shows that Stop neither truncates nor rewrites the finished file.
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(FileWriter, EndOfStreamWhilePausedCompletesOnRunAndAFlushOpensTheFileAgain) {
    vex::testing::TempFolder folder;
    const auto path = folder / "out.bin";
    ComPtr<IBaseFilter> writer = NewWriter(path);
    FilterHarness h(writer.Get());
    ASSERT_EQ(h.Connect(kStream), S_OK);
    // In Paused the writer already takes samples and writes them. The next line's data reaches the
    // file with no Run.
    ASSERT_TRUE(Started(h.Pause()));
    EXPECT_EQ(h.Push(Text("abcd"), 0), S_OK);
    EXPECT_EQ(h.PushEndOfStream(), S_OK);
    EXPECT_EQ(ReadAll(path), Text("abcd"));
    // An end of stream received while paused must hold its EC_COMPLETE back. 100 ms with no event
    // shows that it does.
    EXPECT_EQ(NextEvent(h.Graph(), 100).code, 0);  // not before the graph runs
    ASSERT_TRUE(Started(h.Run()));
    EXPECT_EQ(NextEvent(h.Graph(), 5000).code, EC_COMPLETE);

    // After a flush (a seek) the stream goes on into the same file, which is not emptied.
    EXPECT_EQ(h.Push(Text("x"), 9), VFW_E_SAMPLE_REJECTED_EOS);
    EXPECT_EQ(h.Flush(), S_OK);
    // "ef" at 4 extends "abcd" in place. The flush leaves the old bytes alone, and the furthest
    // byte becomes 6.
    EXPECT_EQ(h.Push(Text("ef"), 4), S_OK);
    EXPECT_EQ(h.Push(Text("gh")), S_OK);  // after the furthest byte, 6
    EXPECT_EQ(h.PushEndOfStream(), S_OK);
    EXPECT_EQ(ReadAll(path), Text("abcdefgh"));
}

// Past several stretches of write-behind, with a rewrite of the start while the file is
// written back behind the writer and a gap left and filled later: every byte where it was sent.
TEST(FileWriter, ALargeFileWrittenBehindTheWriterReadsBackWhole) {
    // 40 blocks of 1 MiB give a 40 MiB file. Block 17 is left as a gap until the end, and block 0
    // is rewritten after block 30.
    vex::testing::TempFolder folder;
    const auto path = folder / "large.bin";
    ComPtr<IBaseFilter> writer = NewWriter(path);
    FilterHarness h(writer.Get());
    ASSERT_EQ(h.Connect(kStream), S_OK);
    ASSERT_TRUE(Started(h.Run()));

    constexpr std::size_t kBlock = 1 << 20, kBlocks = 40, kGap = 17;
    Bytes expected(kBlock * kBlocks);
    // blockAt(n, salt) returns kBlock bytes of Pattern starting at index n, XORed with salt. It
    // also copies them into expected at n * kBlock, so a later call for the same n overwrites what
    // the file should hold. Example: byte 0 of block 1 is 7, of block 0 is 0, and of the rewritten
    // block 0 is 0 ^ 0x5A = 0x5A.
    auto blockAt = [&](std::size_t n, BYTE salt) {
        Bytes block = Pattern(kBlock + n);
        // Dropping the first n bytes shifts each block's content. A block written at the wrong
        // offset then shows up as a mismatch, where identical blocks would hide it.
        block.erase(block.begin(), block.begin() + static_cast<long>(n));
        for (BYTE &b : block) b = static_cast<BYTE>(b ^ salt);
        std::copy(block.begin(), block.end(), expected.begin() + static_cast<long>(n * kBlock));
        return block;
    };
    for (std::size_t n = 0; n < kBlocks; ++n) {
        if (n == kGap) continue;
        ASSERT_EQ(h.Push(blockAt(n, 0), static_cast<LONGLONG>(n * kBlock)), S_OK);
        if (n == 30) {
            // The first megabyte is sent again, with different content, after 31 megabytes. The
            // rewrite must land at offset 0 and not be lost behind the data the writer has already
            // taken.
            ASSERT_EQ(h.Push(blockAt(0, 0x5A), 0), S_OK);
        }
    }
    // The skipped block is filled last at its own offset. Until then the file has a one-megabyte
    // hole there.
    ASSERT_EQ(h.Push(blockAt(kGap, 0xC3), static_cast<LONGLONG>(kGap * kBlock)), S_OK);
    ASSERT_EQ(h.PushEndOfStream(), S_OK);
    EXPECT_EQ(NextEvent(h.Graph(), 5000).code, EC_COMPLETE);
    const Bytes written = ReadAll(path);
    // Comparing sizes first gives a short message on a mismatch. EXPECT_TRUE(==) keeps gtest from
    // printing two 40 MiB vectors.
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(h.Stop(), S_OK);
}

TEST(FileWriter, WritingToTheNullDeviceCompletes) {
    // The test needs the system null device and is skipped where none exists.
    if (!std::filesystem::exists("/dev/null")) GTEST_SKIP() << "no /dev/null on this machine";
    // The null device cannot be flushed; that is no failure of the stream.
    ComPtr<IBaseFilter> writer = NewWriter("/dev/null");
    FilterHarness h(writer.Get());
    ASSERT_EQ(h.Connect(kStream), S_OK);
    ASSERT_TRUE(Started(h.Run()));
    EXPECT_EQ(h.Push(Pattern(4096), 0), S_OK);
    // An untimed sample after a timed one is appended. On the null device that only has to
    // succeed.
    EXPECT_EQ(h.Push(Pattern(4096)), S_OK);
    EXPECT_EQ(h.PushEndOfStream(), S_OK);
    EXPECT_EQ(NextEvent(h.Graph(), 5000).code, EC_COMPLETE);
    EXPECT_EQ(h.Stop(), S_OK);
    // After Stop no second event comes, so EC_COMPLETE was sent just once.
    EXPECT_EQ(NextEvent(h.Graph(), 100).code, 0);
}

TEST(FileWriter, ModeDecidesWhetherAnExistingFileIsEmptiedFirst) {
    struct Case {
        DWORD mode;
        std::string expected;
    };
    // Mode 0 keeps the old contents and overwrites only the first three bytes, giving
    // "new-old-old-old". AM_FILE_OVERWRITE empties the file first, so only "new" remains.
    for (const Case &c : {Case{0, "new-old-old-old"}, Case{AM_FILE_OVERWRITE, "new"}}) {
        SCOPED_TRACE(c.mode);
        vex::testing::TempFolder folder;
        const auto path = folder / "existing.bin";
        WriteAll(path, Text("old-old-old-old"));
        ComPtr<IBaseFilter> writer = NewWriter(path, c.mode);
        // The 99 is preset so that GetMode has to store the mode, not leave the variable alone.
        DWORD mode = 99;
        EXPECT_EQ(As<IFileSinkFilter2>(writer.Get())->GetMode(&mode), S_OK);
        EXPECT_EQ(mode, c.mode);
        FilterHarness h(writer.Get());
        ASSERT_EQ(h.Connect(kStream), S_OK);
        ASSERT_TRUE(Started(h.Run()));
        EXPECT_EQ(h.Push(Text("new"), 0), S_OK);
        // Stop comes without an end of stream, yet the bytes pushed so far are on disk afterwards.
        EXPECT_EQ(h.Stop(), S_OK);
        EXPECT_EQ(ReadAll(path), Text(c.expected));
    }
    // This is a fresh writer with no file name, so the refusal of 0x2 depends on the mode value
    // alone.
    ComPtr<IBaseFilter> writer = NewFilter(CreateFileWriter);
    EXPECT_EQ(As<IFileSinkFilter2>(writer.Get())->SetMode(0x2), E_INVALIDARG);
}

TEST(FileWriter, SetFileNameRefusesNamesThatCannotBeWritten) {
    vex::testing::TempFolder folder;
    // good is the name set first. Every later refused name must leave it, with its media type, as
    // the current file.
    const std::u16string good = Wide(folder / "good.avi");
    const std::u16string missingFolder = Wide(folder / "missing" / "out.avi");
    const std::u16string aFolder = Wide(folder.path());
    struct Case {
        const char16_t *name;
        HRESULT expected;
    };
    const Case cases[] = {
        {nullptr, E_POINTER},
        {u"", E_INVALIDARG},
        {missingFolder.c_str(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {u"Q:\\capture.avi", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},  // no such drive
        {aFolder.c_str(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
    };
    ComPtr<IBaseFilter> writer = NewFilter(CreateFileWriter);
    auto sink = As<IFileSinkFilter>(writer.Get());
    // A non-null sentinel is put in name to show that a failing GetCurFile sets the pointer to
    // nullptr.
    LPWSTR name = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(sink->GetCurFile(&name, nullptr), E_FAIL);  // nothing set yet
    EXPECT_EQ(name, nullptr);

    // good is set with kStream. That is why GetCurFile later reports Stream and Avi as the type.
    ASSERT_EQ(sink->SetFileName(good.c_str(), &kStream), S_OK);
    // Each case is checked against the same writer. A refusal must come at SetFileName, not later
    // at Run.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? Utf16ToUtf8(c.name) : "(null)");
        EXPECT_EQ(sink->SetFileName(c.name, nullptr), c.expected) << Name(c.expected);
    }
    // A refused name leaves the one set before.
    AM_MEDIA_TYPE type{};
    // GetCurFile gives the caller a string to free with CoTaskMemFree and a type whose format is
    // freed with FreeMediaType. Both are freed below.
    ASSERT_EQ(sink->GetCurFile(&name, &type), S_OK);
    EXPECT_EQ(std::u16string(name), good);
    EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_Avi);
    CoTaskMemFree(name);
    FreeMediaType(type);

    // The file cannot change under a running stream.
    FilterHarness h(writer.Get());
    ASSERT_EQ(h.Connect(kStream), S_OK);
    ASSERT_TRUE(Started(h.Run()));
    // Once the graph runs the name is fixed, and a new one is refused with VFW_E_NOT_STOPPED.
    EXPECT_EQ(sink->SetFileName(Wide(folder / "other.avi").c_str(), nullptr), VFW_E_NOT_STOPPED);
}

TEST(FileWriter, StartFailsWhenTheFileCannotBeOpened) {
    vex::testing::TempFolder folder;
    const auto locked = folder / "locked";
    // locked is an empty folder. Its permissions are taken away for each case and given back at
    // the end of it.
    std::filesystem::create_directory(locked);
    struct Case {
        const char *what;
        std::optional<std::filesystem::path> path;
        HRESULT expected;
    };
    const Case cases[] = {
        {"no file name", std::nullopt, E_UNEXPECTED},
        {"read-only folder", locked / "out.avi", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first case has no file name at all. The second sets a name in locked while that
        // folder can still be written.
        ComPtr<IBaseFilter> writer = c.path ? NewWriter(*c.path) : NewFilter(CreateFileWriter);
        // Permissions are removed after SetFileName has accepted the name. The failure then has to
        // come from opening the file at Run.
        std::filesystem::permissions(
            locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        FilterHarness h(writer.Get());
        ASSERT_EQ(h.Connect(kStream), S_OK);
        EXPECT_EQ(h.Run(), c.expected) << Name(c.expected);
        // The state is preset to Running so that GetState has to report Stopped.
        FILTER_STATE state = State_Running;
        EXPECT_EQ(writer->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped);
        // Stop after a failed Run still succeeds.
        EXPECT_EQ(h.Stop(), S_OK);
        // Write permission is restored so that the next case and the TempFolder cleanup can use
        // the folder.
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    }
}

TEST(FileWriter, TakesStreamsOfAnySubtypeOnly) {
    const GUID someSubtype = vex::MakeGuid("3C4F2A19-6B7E-4D11-9A0C-5E2D8F1B7A63");
    struct Case {
        CMediaType type;
        HRESULT expected;
    };
    // The major type decides: any Stream subtype connects, including MEDIASUBTYPE_NULL and an
    // arbitrary GUID, and a video type is refused.
    const Case cases[] = {
        {CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_NULL), S_OK},
        {CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi), S_OK},
        {CMediaType(MEDIATYPE_Stream, someSubtype), S_OK},
        {CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2), VFW_E_NO_ACCEPTABLE_TYPES},
    };
    vex::testing::TempFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.Describe());
        // Each case uses a new writer, so a connection left from an earlier case cannot change the
        // result.
        ComPtr<IBaseFilter> writer = NewWriter(folder / "out.bin");
        FilterHarness h(writer.Get());
        EXPECT_EQ(h.Connect(c.type), c.expected) << Name(c.expected);
        ComPtr<IPin> peer;
        // ConnectedTo succeeds exactly when the connection was expected to succeed. A refused type
        // leaves the pin unconnected.
        EXPECT_EQ(h.FilterInput()->ConnectedTo(peer.ReleaseAndGetAddressOf()) == S_OK,
                  c.expected == S_OK);
    }
}

// Fills `path` until the disk refuses; the failure must come back from Receive, reach the graph
// as EC_ERRORABORT with that failure, and close the writer to further samples.
void ExpectFullDiskHandled(const std::filesystem::path &path) {
    ComPtr<IBaseFilter> writer = NewWriter(path);
    FilterHarness h(writer.Get());
    ASSERT_EQ(h.Connect(kStream), S_OK);
    ASSERT_TRUE(Started(h.Run()));
    // The samples are untimed, so each 16 KiB block is appended after the last.
    const Bytes block = Pattern(16 * 1024);
    HRESULT failure = S_OK;
    // At most 64 blocks, 1 MiB, are pushed, and the loop stops at the first failure. If the disk
    // never fills, failure stays S_OK and the next check fails.
    for (int i = 0; i < 64 && failure == S_OK; ++i) failure = h.Push(block);
    EXPECT_EQ(failure, HRESULT_FROM_WIN32(ERROR_DISK_FULL)) << Name(failure);

    const Event abort = NextEvent(h.Graph(), 5000);
    EXPECT_EQ(abort.code, EC_ERRORABORT);
    // The event's first parameter carries the HRESULT that Receive returned.
    EXPECT_EQ(static_cast<HRESULT>(abort.param1), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    LONG completion = 0;
    // A zero wait is enough because the abort has already been raised. The completion code must be
    // EC_ERRORABORT, not EC_COMPLETE.
    EXPECT_EQ(As<IMediaEvent>(h.Graph())->WaitForCompletion(0, &completion), S_OK);
    EXPECT_EQ(completion, EC_ERRORABORT);

    // After the failure, untimed, timed and end-of-stream input are all refused with
    // VFW_E_RUNTIME_ERROR.
    EXPECT_EQ(h.Push(block), VFW_E_RUNTIME_ERROR);
    EXPECT_EQ(h.Push(Text("x"), 0), VFW_E_RUNTIME_ERROR);
    EXPECT_EQ(h.PushEndOfStream(), VFW_E_RUNTIME_ERROR);
    // Reported once, and no completion for a stream that was not written.
    EXPECT_EQ(NextEvent(h.Graph(), 100).code, 0);
    EXPECT_EQ(h.Stop(), S_OK);
}

TEST(FileWriterFullDisk, DeviceThatIsAlwaysFull) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    ExpectFullDiskHandled("/dev/full");
}

TEST(FileWriterFullDisk, SmallFileSystemRunsFull) {
    vex::testing::TempFolder folder;
    const auto mountPoint = folder / "small";
    std::filesystem::create_directory(mountPoint);
    // Mounting needs privileges, and the test skips where it is not allowed. A 64 KiB tmpfs fills
    // after about four 16 KiB blocks, well within the 64 pushes.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (" << std::strerror(errno)
                     << "): the full-disk case runs only where mounting is allowed";
    // Unmount is declared after folder, so it is destroyed first. The file system is gone before
    // the TempFolder removes the mount point. If a plain unmount fails, a lazy detach is used.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() {
            if (::umount(at.c_str()) != 0) ::umount2(at.c_str(), MNT_DETACH);
        }
    } unmount{mountPoint};
    ExpectFullDiskHandled(mountPoint / "capture.avi");
    // What fitted is on the disk, whole blocks of it.
    const auto written = std::filesystem::file_size(mountPoint / "capture.avi");
    EXPECT_GT(written, 0u);
    const Bytes block = Pattern(16 * 1024);
    const Bytes data = ReadAll(mountPoint / "capture.avi");
    // Every full 16 KiB stretch of the file must equal the block that was sent. A partial tail, if
    // any, is not compared.
    for (std::size_t at = 0; at + block.size() <= data.size(); at += block.size())
        EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin() + static_cast<long>(at)));
}

// --- File Source (Async) ---------------------------------------------------------------------

ComPtr<IBaseFilter> LoadedSource(const std::filesystem::path &path,
                                 const AM_MEDIA_TYPE *type = nullptr) {
    // With a null type, Load chooses the output type from the file's contents. A type passed in is
    // used instead.
    ComPtr<IBaseFilter> source = NewFilter(CreateAsyncFileSource);
    EXPECT_EQ(As<IFileSourceFilter>(source.Get())->Load(Wide(path).c_str(), type), S_OK);
    return source;
}

ComPtr<IAsyncReader> ReaderOf(IBaseFilter *source) {
    // The reader is the output pin's IAsyncReader, taken straight from the pin without any
    // connection.
    return As<IAsyncReader>(Pin(source, u"Output").Get());
}

// PinCount walks the enumerator one pin at a time, releasing each pin. It returns 0 for a source
// that has loaded nothing.
int PinCount(IBaseFilter *filter) {
    ComPtr<IEnumPins> pins;
    EXPECT_EQ(filter->EnumPins(pins.ReleaseAndGetAddressOf()), S_OK);
    int count = 0;
    IPin *pin = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &pin, &fetched) == S_OK) {
        pin->Release();
        ++count;
    }
    return count;
}

TEST(FileSource, OffersOnePullPinOfTheFilesType) {
    vex::testing::TempFolder folder;
    Bytes avi = Text("RIFF\x10\0\0\0AVI LIST"sv);
    Bytes wave = Text("RIFF\x10\0\0\0WAVEfmt "sv);
    struct Case {
        const char *name;
        Bytes contents;
        GUID subtype;
    };
    // Only the first header maps to a subtype. A header-like start of another kind, a two-byte
    // file and an empty file all give MEDIASUBTYPE_NULL, and Load still succeeds for them.
    const Case cases[] = {
        {"clip.avi", avi, MEDIASUBTYPE_Avi},
        {"sound.wav", wave, MEDIASUBTYPE_NULL},
        {"tiny.bin", Text("RI"), MEDIASUBTYPE_NULL},
        {"empty.bin", {}, MEDIASUBTYPE_NULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(folder / c.name, c.contents);
        ComPtr<IBaseFilter> source = LoadedSource(folder / c.name);
        ASSERT_EQ(PinCount(source.Get()), 1);
        ComPtr<IPin> output = Pin(source.Get(), u"Output");
        PIN_DIRECTION direction = PINDIR_INPUT;
        EXPECT_EQ(output->QueryDirection(&direction), S_OK);
        EXPECT_EQ(direction, PINDIR_OUTPUT);
        // A pull pin: no samples are pushed, so no allocator transport is asked of the peer.
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(output->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
        AM_MEDIA_TYPE *type = nullptr;
        ULONG fetched = 0;
        ASSERT_EQ(types->Next(1, &type, &fetched), S_OK);
        EXPECT_EQ(type->majortype, MEDIATYPE_Stream);
        EXPECT_EQ(type->subtype, c.subtype);
        // DeleteMediaType frees the structure the enumerator allocated as well as its format. The
        // stack copy from GetCurFile below needs only FreeMediaType.
        DeleteMediaType(type);

        LPWSTR name = nullptr;
        AM_MEDIA_TYPE current{};
        ASSERT_EQ(As<IFileSourceFilter>(source.Get())->GetCurFile(&name, &current), S_OK);
        EXPECT_EQ(std::u16string(name), Wide(folder / c.name));
        EXPECT_EQ(current.subtype, c.subtype);
        CoTaskMemFree(name);
        FreeMediaType(current);
    }
    // A type given to Load is taken as it is.
    const CMediaType given(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_VIDEO);
    // clip.avi would give MEDIASUBTYPE_Avi on its own. Here the MPEG-2 type passed in wins.
    ComPtr<IBaseFilter> source = LoadedSource(folder / "clip.avi", &given);
    AM_MEDIA_TYPE current{};
    LPWSTR name = nullptr;
    ASSERT_EQ(As<IFileSourceFilter>(source.Get())->GetCurFile(&name, &current), S_OK);
    EXPECT_EQ(current.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
    CoTaskMemFree(name);
    FreeMediaType(current);
}

TEST(FileSource, LoadReportsWhyTheFileCannotBeOpened) {
    vex::testing::TempFolder folder;
    const std::u16string missingFile = Wide(folder / "missing.avi");
    const std::u16string missingFolder = Wide(folder / "nowhere" / "clip.avi");
    struct Case {
        const char16_t *name;
        HRESULT expected;
    };
    // An empty name fails as a path that is not found, not as an invalid argument.
    const Case cases[] = {
        {missingFile.c_str(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {missingFolder.c_str(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {u"", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {nullptr, E_POINTER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? Utf16ToUtf8(c.name) : "(null)");
        ComPtr<IBaseFilter> source = NewFilter(CreateAsyncFileSource);
        EXPECT_EQ(As<IFileSourceFilter>(source.Get())->Load(c.name, nullptr), c.expected)
            << Name(c.expected);
        // Nothing loaded: no pin, no current file.
        EXPECT_EQ(PinCount(source.Get()), 0);
        // The non-null sentinel shows that GetCurFile clears name when nothing is loaded.
        LPWSTR name = reinterpret_cast<LPWSTR>(1);
        EXPECT_EQ(As<IFileSourceFilter>(source.Get())->GetCurFile(&name, nullptr), E_FAIL);
        EXPECT_EQ(name, nullptr);
    }
}

TEST(AsyncReader, SyncReadsAndLength) {
    vex::testing::TempFolder folder;
    const Bytes data = Pattern(10000);
    WriteAll(folder / "data.bin", data);
    ComPtr<IBaseFilter> source = LoadedSource(folder / "data.bin");
    ComPtr<IAsyncReader> reader = ReaderOf(source.Get());

    LONGLONG total = 0, available = 0;
    EXPECT_EQ(reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 10000);
    EXPECT_EQ(available, 10000);

    struct Case {
        LONGLONG position;
        LONG length;
        HRESULT expected;
        LONG valid;  // bytes expected to be read
    };
    // Example for the third case: 100 bytes asked for at 9990 of a 10000-byte file gives S_FALSE
    // with 10 bytes read. A start at or beyond the end reads nothing and reports end of file.
    const Case cases[] = {
        {0, 100, S_OK, 100},
        {4321, 1000, S_OK, 1000},
        {9990, 100, S_FALSE, 10},  // runs past the end: what is there
        {10000, 1, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), 0},
        {20000, 1, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), 0},
        {-1, 1, E_INVALIDARG, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        // The buffer is prefilled with 0xEE. Only the first valid bytes are compared, since a read
        // may fill fewer.
        Bytes buffer(static_cast<std::size_t>(c.length), 0xEE);
        EXPECT_EQ(reader->SyncRead(c.position, c.length, buffer.data()), c.expected)
            << Name(c.expected);
        for (LONG i = 0; i < c.valid; ++i)
            ASSERT_EQ(buffer[static_cast<std::size_t>(i)],
                      data[static_cast<std::size_t>(c.position + i)]);
    }
    EXPECT_EQ(reader->SyncRead(0, 1, nullptr), E_POINTER);
}

// A consumer's view: the reader's allocator, committed, and samples asking for byte ranges.
struct Requests {
    ComPtr<IMemAllocator> allocator;
    explicit Requests(IAsyncReader *reader, LONG buffers, LONG size) {
        // The fields are 10 or 17 buffers, the size given, an alignment of 1 and no prefix. The
        // reader may give more or larger buffers, so the checks below use GE.
        ALLOCATOR_PROPERTIES want{buffers, size, 1, 0};
        EXPECT_EQ(reader->RequestAllocator(nullptr, &want, allocator.ReleaseAndGetAddressOf()),
                  S_OK);
        ALLOCATOR_PROPERTIES got{};
        EXPECT_EQ(allocator->GetProperties(&got), S_OK);
        EXPECT_GE(got.cBuffers, buffers);
        EXPECT_GE(got.cbBuffer, size);
        // The allocator must be committed before GetBuffer hands out samples.
        EXPECT_EQ(allocator->Commit(), S_OK);
    }
    ~Requests() { allocator->Decommit(); }
    ComPtr<IMediaSample> Sample(LONGLONG first, LONGLONG end) {
        ComPtr<IMediaSample> sample;
        EXPECT_EQ(allocator->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
        // Sample times are byte positions times UNITS. Sample(4096, 8192), for example, asks for
        // bytes 4096..8191.
        REFERENCE_TIME start = first * UNITS, stop = end * UNITS;
        sample->SetTime(&start, &stop);
        return sample;
    }
};

Bytes Contents(IMediaSample *sample) {
    BYTE *p = nullptr;
    sample->GetPointer(&p);
    // Contents copies only the actual data length the reader set, which can be shorter than the
    // buffer.
    return Bytes(p, p + sample->GetActualDataLength());
}

TEST(AsyncReader, RequestsCompleteInOrderWithTheirUserValues) {
    // The object count is taken before the block and compared after it. Every COM object made
    // inside must be released when its references go.
    const LONG before = ActiveObjectCount();
    {
        vex::testing::TempFolder folder;
        const Bytes data = Pattern(30000);
        WriteAll(folder / "data.bin", data);
        ComPtr<IBaseFilter> source = LoadedSource(folder / "data.bin");
        ComPtr<IAsyncReader> reader = ReaderOf(source.Get());
        // Eight buffers are held by the requests in the loop. The other two serve the sample at
        // the refused requests and the one re-created for the synchronous read.
        Requests requests(reader.Get(), 10, 4096);  // 8 out at once, 2 more

        std::vector<ComPtr<IMediaSample>> samples;
        for (LONGLONG i = 0; i < 8; ++i) {
            samples.push_back(requests.Sample(i * 4096, (i + 1) * 4096));
            ASSERT_EQ(reader->Request(samples.back().Get(), static_cast<DWORD_PTR>(100 + i)), S_OK);
        }
        for (std::size_t i = 0; i < 8; ++i) {
            IMediaSample *done = nullptr;
            DWORD_PTR user = 0;
            // WaitForNext hands back samples in the order they were requested, each with the user
            // value given to Request (100 + i).
            const HRESULT hr = reader->WaitForNext(5000, &done, &user);
            ASSERT_EQ(done, samples[i].Get());
            EXPECT_EQ(user, 100 + i);
            const std::size_t first = i * 4096;
            // The last range runs past the 30000-byte file. Its end is cut to the file size: 30000
            // - 28672 = 1328 bytes.
            const std::size_t end = std::min<std::size_t>(first + 4096, data.size());
            EXPECT_EQ(Contents(done), Bytes(data.begin() + static_cast<long>(first),
                                            data.begin() + static_cast<long>(end)));
            if (i < 7) {
                EXPECT_EQ(hr, S_OK);
            } else {
                // 28672..32768 asked for, 30000 there: short, with the stop time cut.
                EXPECT_EQ(hr, S_FALSE);
                REFERENCE_TIME start = 0, stop = 0;
                EXPECT_EQ(done->GetTime(&start, &stop), S_OK);
                EXPECT_EQ(stop, 30000 * UNITS);
            }
        }
        // A sentinel that WaitForNext has to overwrite with nullptr.
        IMediaSample *none = reinterpret_cast<IMediaSample *>(1);
        DWORD_PTR user = 0;
        // With nothing outstanding, a zero wait returns VFW_E_TIMEOUT at once.
        EXPECT_EQ(reader->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);
        EXPECT_EQ(none, nullptr);

        // Requests the reader refuses at once.
        ComPtr<IMediaSample> sample = requests.Sample(0, 1);
        // Clearing the times leaves a sample with no range, and it is refused before any read.
        sample->SetTime(nullptr, nullptr);
        EXPECT_EQ(reader->Request(sample.Get(), 0), VFW_E_SAMPLE_TIME_NOT_SET);
        struct Case {
            REFERENCE_TIME start, stop;
            HRESULT expected;
        };
        // The cases are a start at the end of the file; a start of half a byte, which is not a
        // whole byte position; 4097 bytes, one more than the 4096-byte buffer asked for; and a
        // stop before the start.
        const Case cases[] = {
            {30000 * UNITS, 30001 * UNITS, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
            {UNITS / 2, 10 * UNITS, VFW_E_BADALIGN},
            {0, 4097 * UNITS, VFW_E_BUFFER_OVERFLOW},
            {10 * UNITS, 5 * UNITS, E_INVALIDARG},
        };
        for (const Case &c : cases) {
            REFERENCE_TIME start = c.start, stop = c.stop;
            sample->SetTime(&start, &stop);
            EXPECT_EQ(reader->Request(sample.Get(), 0), c.expected) << Name(c.expected);
            // SyncReadAligned applies the same checks as Request and gives the same result for
            // each bad range.
            EXPECT_EQ(reader->SyncReadAligned(sample.Get()), c.expected) << Name(c.expected);
        }
        // The same range read on the calling thread.
        sample = requests.Sample(5000, 5100);
        EXPECT_EQ(reader->SyncReadAligned(sample.Get()), S_OK);
        EXPECT_EQ(Contents(sample.Get()), Bytes(data.begin() + 5000, data.begin() + 5100));
    }
    // Every sample, allocator, pin and filter is gone with the queue's references.
    EXPECT_EQ(ActiveObjectCount(), before);
}

TEST(AsyncReader, FlushCancelsRequestsAndReleasesAWaitingReader) {
    vex::testing::TempFolder folder;
    const Bytes data = Pattern(64 * 1024);
    WriteAll(folder / "data.bin", data);
    ComPtr<IBaseFilter> source = LoadedSource(folder / "data.bin");
    ComPtr<IAsyncReader> reader = ReaderOf(source.Get());
    // Sixteen buffers carry the requests. The seventeenth is the temporary sample refused during
    // the flush, and then the one re-created after the flush.
    Requests requests(reader.Get(), 17, 4096);  // 16 out at once, 1 more

    // A parser's thread waiting with nothing outstanding is let go by the flush.
    auto waiting = std::async(std::launch::async, [&] {
        IMediaSample *sample = reinterpret_cast<IMediaSample *>(1);
        DWORD_PTR user = 0;
        const HRESULT hr = reader->WaitForNext(INFINITE, &sample, &user);
        return std::make_pair(hr, sample);
    });
    // With nothing requested, WaitForNext(INFINITE) blocks. After 100 ms the thread must still be
    // waiting.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    ASSERT_EQ(reader->BeginFlush(), S_OK);
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    const auto released = waiting.get();
    // The flush wakes the waiter with VFW_E_TIMEOUT and a null sample, not with an error for a
    // request.
    EXPECT_EQ(released.first, VFW_E_TIMEOUT);
    EXPECT_EQ(released.second, nullptr);
    ASSERT_EQ(reader->EndFlush(), S_OK);

    // Requests outstanding at a flush come back cancelled, read or not, and nothing after them.
    std::vector<ComPtr<IMediaSample>> samples;
    for (LONGLONG i = 0; i < 16; ++i) {
        samples.push_back(requests.Sample(i * 4096, (i + 1) * 4096));
        ASSERT_EQ(reader->Request(samples.back().Get(), static_cast<DWORD_PTR>(i)), S_OK);
    }
    ASSERT_EQ(reader->BeginFlush(), S_OK);
    // Between BeginFlush and EndFlush new requests are refused. The temporary sample is released
    // at the end of this statement.
    EXPECT_EQ(reader->Request(requests.Sample(0, 10).Get(), 99), VFW_E_WRONG_STATE);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        IMediaSample *sample = nullptr;
        DWORD_PTR user = 0;
        // Each outstanding request comes back once, in request order and with its user value,
        // marked VFW_E_WRONG_STATE whether its read had finished or not.
        EXPECT_EQ(reader->WaitForNext(0, &sample, &user), VFW_E_WRONG_STATE);
        EXPECT_EQ(sample, samples[i].Get());
        EXPECT_EQ(user, i);
    }
    IMediaSample *sample = reinterpret_cast<IMediaSample *>(1);
    DWORD_PTR user = 0;
    // While flushing with nothing left, even an infinite wait returns VFW_E_TIMEOUT at once
    // instead of blocking.
    EXPECT_EQ(reader->WaitForNext(INFINITE, &sample, &user), VFW_E_TIMEOUT);  // at once
    EXPECT_EQ(sample, nullptr);
    // The cancelled samples are released before EndFlush, so their buffers are free for the
    // request below.
    samples.clear();
    ASSERT_EQ(reader->EndFlush(), S_OK);

    // Reading goes on after the flush.
    ComPtr<IMediaSample> again = requests.Sample(100, 200);
    ASSERT_EQ(reader->Request(again.Get(), 7), S_OK);
    EXPECT_EQ(reader->WaitForNext(5000, &sample, &user), S_OK);
    EXPECT_EQ(sample, again.Get());
    EXPECT_EQ(user, 7u);
    EXPECT_EQ(Contents(again.Get()), Bytes(data.begin() + 100, data.begin() + 200));
}

// A downstream filter of the pull model: its input pin takes the stream and reads it through
// the IAsyncReader of the pin it connects to (no IMemInputPin on either side).
class PullConsumer final : public CBaseFilter {
public:
    // GUID_NULL is the class id, since the filter is made with new and never through
    // CoCreateInstance.
    PullConsumer() : CBaseFilter("Pull Consumer", nullptr, GUID_NULL), pin_(this) {}
    int GetPinCount() override { return 1; }
    // Pin 0 is the only pin, and any other index gives nullptr.
    CBasePin *GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    // Reader is null until a connection completes, and again after it breaks.
    IAsyncReader *Reader() { return pin_.reader.Get(); }

private:
    struct Input final : CBasePin {
        explicit Input(PullConsumer *f) : CBasePin("pull input", f, u"Input", PINDIR_INPUT) {}
        HRESULT CheckMediaType(const CMediaType *type) override {
            // Any Stream major type is accepted, whatever its subtype, and every other major type
            // is refused.
            return type->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
        }
        HRESULT CompleteConnect(IPin *peer) override {
            // If the peer has no IAsyncReader, the failed QueryInterface fails the connection.
            return peer->QueryInterface(IAsyncReader::iid, reader.ReleaseAndGetVoidAddress());
        }
        // Dropping the reader here means a broken connection keeps no reference to the source's
        // pin.
        HRESULT BreakConnect() override {
            reader.Reset();
            return S_OK;
        }
        // Nothing is pushed to a pull pin. End of stream and flushes need no work and just
        // succeed.
        HRESULT EndOfStream() override { return S_OK; }
        HRESULT BeginFlush() override { return S_OK; }
        HRESULT EndFlush() override { return S_OK; }
        ComPtr<IAsyncReader> reader;
    };
    Input pin_;
};

TEST(FileFilters, WhatTheWriterWroteReadsBackThroughTheSourceInAGraph) {
    // The multithreaded apartment and RegisterMediaClasses let CoCreateInstance find both filters
    // by class id.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    RegisterMediaClasses();
    vex::testing::TempFolder folder;
    const auto path = folder / "roundtrip.avi";
    // The file is a 12-byte header followed by 50000 pattern bytes, 50012 bytes in all.
    Bytes expected = Text("RIFF\0\0\0\0AVI "sv);
    const Bytes body = Pattern(50000);
    expected.insert(expected.end(), body.begin(), body.end());
    {
        // Both filters come by class id, as the capture graph builder makes them.
        ComPtr<IBaseFilter> writer;
        ASSERT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER,
                                   IBaseFilter::iid, writer.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(As<IFileSinkFilter>(writer.Get())->SetFileName(Wide(path).c_str(), nullptr),
                  S_OK);
        FilterHarness h(writer.Get());
        ASSERT_EQ(h.Connect(kStream), S_OK);
        ASSERT_TRUE(Started(h.Run()));
        // Body in pieces after a reserved header, the header last.
        for (std::size_t at = 0; at < body.size(); at += 7000) {
            const std::size_t end = std::min(at + 7000, body.size());
            EXPECT_EQ(h.Push(Bytes(body.begin() + static_cast<long>(at),
                                   body.begin() + static_cast<long>(end)),
                             static_cast<REFERENCE_TIME>(12 + at)),
                      S_OK);
        }
        // The header goes to offset 0 last, into the 12 bytes the body left free.
        EXPECT_EQ(h.Push(Bytes(expected.begin(), expected.begin() + 12), 0), S_OK);
        EXPECT_EQ(h.PushEndOfStream(), S_OK);
        // The writer closes the file at the end of stream. The inner block then releases the
        // writer before the source opens the file.
        EXPECT_EQ(NextEvent(h.Graph(), 5000).code, EC_COMPLETE);
        EXPECT_EQ(h.Stop(), S_OK);
    }
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                               source.ReleaseAndGetVoidAddress()),
              S_OK);
    ASSERT_EQ(As<IFileSourceFilter>(source.Get())->Load(Wide(path).c_str(), nullptr), S_OK);
    // consumerRef owns the new filter. consumer is an uncounted pointer used only to reach Reader.
    ComPtr<IBaseFilter> consumerRef(new PullConsumer);
    auto *consumer = static_cast<PullConsumer *>(consumerRef.Get());
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(consumerRef.Get(), u"Parser"), S_OK);
    // ConnectDirect with a null type makes the source offer its own type, the one Load chose from
    // the header.
    ASSERT_EQ(graph->ConnectDirect(Pin(source.Get(), u"Output").Get(),
                                   Pin(consumerRef.Get(), u"Input").Get(), nullptr),
              S_OK);
    ASSERT_NE(consumer->Reader(), nullptr);
    // The connection carries the type the source guessed from the header the writer put last.
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(Pin(consumerRef.Get(), u"Input")->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_Avi);
    FreeMediaType(type);
    // Loading another file under a connected pin is refused.
    EXPECT_EQ(As<IFileSourceFilter>(source.Get())->Load(Wide(path).c_str(), nullptr),
              VFW_E_ALREADY_CONNECTED);

    LONGLONG total = 0, available = 0;
    ASSERT_EQ(consumer->Reader()->Length(&total, &available), S_OK);
    ASSERT_EQ(total, static_cast<LONGLONG>(expected.size()));
    Bytes read(expected.size());
    // The whole file is read in one call. The range ends exactly at the end, so the result is
    // S_OK, not S_FALSE.
    EXPECT_EQ(consumer->Reader()->SyncRead(0, static_cast<LONG>(read.size()), read.data()), S_OK);
    EXPECT_EQ(read, expected);

    // References are released graph first, then the filters, so that none outlives CoUninitialize.
    graph.Reset();
    source.Reset();
    consumerRef.Reset();
    CoUninitialize();
}

}  // namespace
}  // namespace vex::media::test
