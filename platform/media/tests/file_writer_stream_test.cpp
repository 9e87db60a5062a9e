// The File Writer's IStream: a multiplexer writes its body as positioned samples and then goes
// back through IStream on the writer's input pin to write the header it could only know at the
// end.
#include <platform/base/text.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/transform.h>
#include <platform/storage/storage.h>
#include <platform/testing/temp_folder.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

// Class id the transform base is constructed with.
constexpr CLSID kMuxClsid = vex::MakeGuid("2E8B5C14-6F3A-4D97-B1C0-8A4E7D2F5B69");
// Sizes in bytes. "FRM nnnn" is exactly kRecord = 8 characters, and "HDR frames=nnnn" plus a
// newline is exactly kHeader = 16.
constexpr LONG kHeader = 16, kRecord = 8;

// Writes "FRM nnnn" per video frame after a 16-byte header, which it writes last, through the
// writer's IStream: at the end of the stream or from its Stop.
class TinyMux final : public CTransformFilter {
public:
    // headerOnStop picks where WriteHeader runs. When true it runs from Stop, otherwise from
    // EndOfStream; the test runs both.
    explicit TinyMux(bool headerOnStop)
        : CTransformFilter("Tiny Mux", nullptr, kMuxClsid), headerOnStop_(headerOnStop) {}
    HRESULT CheckInputType(const CMediaType *in) override {
        return in->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Only a byte-stream output is accepted, the type the file writer's input pin connects with.
    HRESULT CheckTransform(const CMediaType *, const CMediaType *out) override {
        return out->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // One output type is offered, at position 0: MEDIATYPE_Stream with a null subtype. Position 1
    // and beyond end the list, and negative positions are refused.
    HRESULT GetMediaType(int position, CMediaType *out) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *out = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_NULL);
        return S_OK;
    }
    // The downstream request is ignored. Two buffers of kRecord bytes with alignment 1 mean each
    // output sample holds exactly one record. The result of SetProperties is passed back
    // unchanged.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *) override {
        ALLOCATOR_PROPERTIES want{2, kRecord, 1, 0}, got{};
        return allocator->SetProperties(&want, &got);
    }
    // frames_ restarts at 0 each time streaming begins, so records are numbered and placed from
    // the start of the body on every run.
    HRESULT StartStreaming() override {
        frames_ = 0;
        return S_OK;
    }
    // The input's content is ignored, and each input frame becomes one record. snprintf needs the
    // ninth byte for its NUL, but only the eight characters are copied into the sample.
    HRESULT Transform(IMediaSample *, IMediaSample *out) override {
        BYTE *data = nullptr;
        out->GetPointer(&data);
        char text[kRecord + 1];
        std::snprintf(text, sizeof text, "FRM %04d", frames_);
        std::copy(text, text + kRecord, data);
        // Sample times are byte offsets past the header. For example, frame 3 gets start 16 + 8*3
        // = 40 and stop 48, so the first 16 bytes stay free for the header.
        REFERENCE_TIME start = kHeader + kRecord * frames_, stop = start + kRecord;
        out->SetTime(&start, &stop);  // a file offset, as multiplexers stamp them
        ++frames_;
        return out->SetActualDataLength(kRecord);
    }
    // The header is written before the base class passes end of stream on to the writer.
    HRESULT EndOfStream() override {
        if (!headerOnStop_) headerResult = WriteHeader();
        return CTransformFilter::EndOfStream();
    }
    // The base Stop runs first, and its result is returned whatever the header gives; the header's
    // own result goes to headerResult. Without frames nothing is written. Resetting frames_ keeps
    // a later Stop with no streaming from writing a header again.
    HRESULT Stop() override {
        const HRESULT hr = CTransformFilter::Stop();
        if (headerOnStop_ && frames_ > 0) {
            headerResult = WriteHeader();
            frames_ = 0;
        }
        return hr;
    }

    // Stays E_UNEXPECTED if WriteHeader never ran. The test expects S_OK, which shows that the
    // chosen path wrote the header.
    HRESULT headerResult = E_UNEXPECTED;  // until it is written
    // The stream length found at the end seek just before the header is written.
    ULONGLONG sizeSeen = 0;

private:
    // Goes from the output pin to its peer, the writer's input pin, and asks that pin for IStream.
    // It seeks to the end to read the size, seeks back to 0, writes the 16 header bytes and
    // commits. Any failing call's HRESULT is returned as it is, and a short write becomes E_FAIL.
    HRESULT WriteHeader() {
        ComPtr<IPin> writerPin;
        if (FAILED(OutputPin()->ConnectedTo(writerPin.ReleaseAndGetAddressOf()))) return E_FAIL;
        ComPtr<IStream> stream;
        HRESULT hr = writerPin->QueryInterface(IStream::iid, stream.ReleaseAndGetVoidAddress());
        if (FAILED(hr)) return hr;
        // Where the body ends, then the header at offset 0.
        ULARGE_INTEGER end{};
        hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end);
        if (FAILED(hr)) return hr;
        sizeSeen = end.QuadPart;
        hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr)) return hr;
        char header[kHeader + 1];
        // snprintf writes 15 characters and puts its NUL at index 15. Replacing that NUL with a
        // newline gives 16 bytes, for example "HDR frames=0005\n" after five frames.
        std::snprintf(header, sizeof header, "HDR frames=%04d", frames_);
        header[kHeader - 1] = '\n';
        ULONG written = 0;
        hr = stream->Write(header, kHeader, &written);
        if (FAILED(hr) || written != kHeader) return FAILED(hr) ? hr : E_FAIL;
        return stream->Commit(STGC_DEFAULT);
    }

    bool headerOnStop_;
    int frames_ = 0;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileWriterStream, AMultiplexerRewritesItsHeaderAtOffsetZeroAfterStreaming) {
    // Runs once with the header written at end of stream and once with it written from Stop, each
    // in a fresh folder.
    for (const bool onStop : {false, true}) {
        SCOPED_TRACE(onStop ? "header from the multiplexer's Stop" : "header at end of stream");
        vex::testing::TempFolder folder;
        const auto path = folder / "out.bin";
        // What a previous recording left: longer than the new one, kept beyond what is
        // written (mode 0), so the header's rewrite must not disturb the rest.
        std::ofstream(path, std::ios::binary) << std::string(100, 'x');

        TestVideoFormat format;
        format.width = 32;
        format.height = 16;
        // Five samples, so five records "FRM 0000" to "FRM 0004".
        format.sampleCount = 5;
        // muxFilter holds the filter's reference. mux stays a typed pointer so headerResult and
        // sizeSeen can be read after the run.
        auto *mux = new TinyMux(onStop);
        ComPtr<IBaseFilter> source = NewTestSource(format), muxFilter(mux),
                            writer = NewFilter(CreateFileWriter);
        // The file name is set before the graph runs.
        ASSERT_EQ(As<IFileSinkFilter>(writer.Get())
                      ->SetFileName(Utf8ToUtf16(path.string()).c_str(), nullptr),
                  S_OK);
        auto graph = NewGraph();
        ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(muxFilter.Get(), u"Mux"), S_OK);
        ASSERT_EQ(graph->AddFilter(writer.Get(), u"Writer"), S_OK);
        ASSERT_EQ(graph->ConnectDirect(Pin(source.Get(), u"Output").Get(),
                                       Pin(muxFilter.Get(), u"XForm In").Get(), nullptr),
                  S_OK);
        ASSERT_EQ(graph->ConnectDirect(Pin(muxFilter.Get(), u"XForm Out").Get(),
                                       Pin(writer.Get(), u"in").Get(), nullptr),
                  S_OK);
        auto control = As<IMediaControl>(graph.Get());
        ASSERT_PRED1(Started, control->Run());
        LONG code = 0;
        // Waits up to 5000 ms for the stream to complete.
        ASSERT_EQ(As<IMediaEvent>(graph.Get())->WaitForCompletion(5000, &code), S_OK);
        // In the header-on-Stop case, the header is written during this Stop.
        ASSERT_EQ(control->Stop(), S_OK);

        EXPECT_EQ(mux->headerResult, S_OK) << Name(mux->headerResult);
        EXPECT_EQ(mux->sizeSeen, 100u);  // the old file's length: nothing was cut
        // 16 header bytes plus 5 * 8 record bytes make 56. The old file's last 44 'x' bytes must
        // still be there to reach 100.
        std::string expected = "HDR frames=0005\n";
        for (int i = 0; i < 5; ++i) expected += "FRM 000" + std::to_string(i);
        expected += std::string(100 - expected.size(), 'x');
        EXPECT_EQ(ReadAll(path), expected);
    }
}

// Uses the pin's IStream directly, with no graph and no streaming.
TEST(FileWriterStream, SeeksReadsAndSizesTheFile) {
    vex::testing::TempFolder folder;
    const auto path = folder / "s.bin";
    ComPtr<IBaseFilter> writer = NewFilter(CreateFileWriter);
    ComPtr<IStream> stream = As<IStream>(Pin(writer.Get(), u"in").Get());
    ULONG n = 0;
    // No file name yet.
    EXPECT_EQ(stream->Write("ab", 2, &n), E_UNEXPECTED);
    ASSERT_EQ(
        As<IFileSinkFilter>(writer.Get())->SetFileName(Utf8ToUtf16(path.string()).c_str(), nullptr),
        S_OK);
    // After 11 bytes the position is 11. Moving -5 from the current position gives 6.
    ASSERT_EQ(stream->Write("hello world", 11, &n), S_OK);
    LARGE_INTEGER move{};
    move.QuadPart = -5;
    ULARGE_INTEGER at{};
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 6u);
    char buffer[16] = {};
    // Sixteen bytes are asked for at offset 6, but only 5 remain. The read returns S_FALSE with n
    // = 5.
    EXPECT_EQ(stream->Read(buffer, 16, &n), S_FALSE);  // short: the file ends
    EXPECT_EQ(std::string(buffer, n), "world");
    move.QuadPart = -1;
    // A negative absolute position is refused.
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    ULARGE_INTEGER size{};
    size.QuadPart = 5;
    // Cuts the file to its first five bytes, so only "hello" remains.
    ASSERT_EQ(stream->SetSize(size), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 5u);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.pwcsName, nullptr);
    ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);  // stopped: the file is let go
    EXPECT_EQ(ReadAll(path), "hello");
    // The pin is the stream's identity.
    ComPtr<IPin> pin;
    EXPECT_EQ(stream->QueryInterface(IPin::iid, pin.ReleaseAndGetVoidAddress()), S_OK);
}

}  // namespace
}  // namespace vex::media::test
