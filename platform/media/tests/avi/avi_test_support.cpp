/*
 * Builds the pieces the AVI tests drive: a libjpeg encoder whose pictures can carry a frame number
 * in a comment marker, a clockless source filter that pushes those pictures as timed MJPG samples,
 * a recording graph from sources through the AVI Mux into the File Writer, and a playback graph
 * from the file source through the AVI Splitter into counting sinks. RunUntilDone runs recording
 * graphs until the graph reports completion or an abort. PlayToEnd runs playback graphs until each
 * sink has its end of stream. ParseFile reads the written file back through ParseAviFile over an
 * ifstream, and Probe reads it through the ffprobe command line.
 */
#include "avi_test_support.h"

#include <gtest/gtest.h>
#include <platform/base/text.h>
#include <platform/media/async_reader.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/source.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "media_test_support.h"

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace vex::media::test {

// Compresses a width x height RGB picture in memory: libjpeg grows the buffer behind out and size,
// which is copied into the returned vector and then freed. Each byte of each row is either the low
// byte of shade or, when noisy, the low byte of a Mersenne Twister seeded with shade. The same
// arguments therefore give the same picture, and noise makes it large because random pixels
// compress poorly.
Bytes EncodeJpeg(LONG width, LONG height, int shade, bool noisy, const std::string &comment,
                 int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // An empty comment writes no comment marker at all.
    if (!comment.empty())
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET *>(comment.data()),
                          static_cast<unsigned>(comment.size()));
    std::vector<BYTE> row(static_cast<std::size_t>(width) * 3);
    std::mt19937 random(static_cast<unsigned>(shade));
    while (info.next_scanline < info.image_height) {
        for (auto &b : row)
            b = static_cast<BYTE>(noisy ? random() & 0xFF : static_cast<unsigned>(shade) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // The bytes are copied out before the compressor is destroyed, and the buffer libjpeg
    // allocated is released with free.
    jpeg_finish_compress(&info);
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// Scans the first 512 bytes for a comment marker (0xFF 0xFE) and reads its big-endian length,
// which counts the two length bytes themselves. It then parses the number after "frame " in the
// text. For example, a marker holding "frame 12" has length 10, so the text is the 8 bytes from i
// + 4 and the result is 12. Only the first marker found is examined.
LONGLONG JpegFrameNumber(const BYTE *data, std::size_t length) {
    static const char kTag[] = "frame ";
    // i + 4 < length keeps both length bytes inside the buffer before they are read.
    for (std::size_t i = 0; i + 4 < length && i < 512; ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xFE) {
            const std::size_t size = static_cast<std::size_t>(data[i + 2] << 8 | data[i + 3]);
            // A size under 2 cannot cover its own length field, and one running past length would
            // read beyond the buffer.
            if (size < 2 || i + 2 + size > length) return -1;
            const std::string text(reinterpret_cast<const char *>(data + i + 4), size - 2);
            if (text.rfind(kTag, 0) != 0) return -1;
            // sizeof kTag counts the terminating null, so the number starts right after the six
            // tag characters.
            return std::stoll(text.substr(sizeof kTag - 1));
        }
    }
    return -1;
}

namespace {

class JpegSource;

// The single output pin of JpegSource, sending one frame per FillBuffer call until FillBuffer
// returns S_FALSE.
class JpegStream final : public CSourceStream {
public:
    JpegStream(CSource *filter, JpegSourceFormat format)
        : CSourceStream("jpeg source", filter, u"Output"), format_(std::move(format)) {}

    // Announces MJPG video with a VIDEOINFOHEADER. biSizeImage is the uncompressed 24-bit size,
    // for example 1280 x 720 x 3 = 2,764,800, while SetVariableSize marks each sample's length as
    // its own.
    HRESULT GetMediaType(CMediaType *type) override {
        VIDEOINFOHEADER vih{};
        vih.AvgTimePerFrame = format_.frameTime;
        vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih.bmiHeader.biWidth = format_.width;
        vih.bmiHeader.biHeight = format_.height;
        vih.bmiHeader.biPlanes = 1;
        vih.bmiHeader.biBitCount = 24;
        vih.bmiHeader.biCompression = MakeFourcc('M', 'J', 'P', 'G');
        vih.bmiHeader.biSizeImage = static_cast<DWORD>(format_.width * format_.height * 3);
        *type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MJPG);
        type->formattype = FORMAT_VideoInfo;
        type->SetFormat(&vih, sizeof vih);
        type->SetVariableSize();
        return S_OK;
    }
    // Asks for at least four buffers, each no smaller than 64 KiB and no smaller than the biggest
    // prepared picture plus 16 bytes, so that each prepared picture fits a sample.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        std::size_t largest = 64 * 1024;
        for (const auto &p : format_.pictures) largest = std::max(largest, p.size() + 16);
        ALLOCATOR_PROPERTIES want = *request, actual{};
        want.cBuffers = std::max<LONG>(want.cBuffers, 4);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(largest));
        if (want.cbAlign <= 0) want.cbAlign = 1;
        return allocator->SetProperties(&want, &actual);
    }
    // Listed frame numbers are skipped first, so a skipped frame leaves a gap in the timestamps
    // instead of shifting later frames. With skipFrames {2} at 25 frames a second, frames 0, 1 and
    // 3 go out at 0, 40 ms and 120 ms. The count compares frame numbers, not samples sent.
    // Pictures are taken in turn by frame number, or encoded on the way with comment "frame N" and
    // shade N * 9 mod 256.
    HRESULT FillBuffer(IMediaSample *sample) override {
        while (std::find(format_.skipFrames.begin(), format_.skipFrames.end(), frame_) !=
               format_.skipFrames.end())
            ++frame_;
        // S_FALSE ends the stream, and a count of 0 never ends it.
        if (format_.count > 0 && frame_ >= format_.count) return S_FALSE;
        Bytes made;
        const Bytes *picture = nullptr;
        if (format_.pictures.empty()) {
            made = EncodeJpeg(format_.width, format_.height, static_cast<int>(frame_ * 9 % 256),
                              false, "frame " + std::to_string(frame_), 75);
            picture = &made;
        } else {
            picture = &format_.pictures[static_cast<std::size_t>(frame_) % format_.pictures.size()];
        }
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        // A picture larger than the sample fails the stream instead of being cut short.
        if (static_cast<std::size_t>(sample->GetSize()) < picture->size()) return E_FAIL;
        std::memcpy(data, picture->data(), picture->size());
        sample->SetActualDataLength(static_cast<LONG>(picture->size()));
        REFERENCE_TIME start = frame_ * format_.frameTime, stop = start + format_.frameTime;
        sample->SetTime(&start, &stop);
        // Each JPEG stands alone, so each sample is a sync point.
        sample->SetSyncPoint(TRUE);
        ++frame_;
        return S_OK;
    }

private:
    JpegSourceFormat format_;
    // Number of the next frame to send; it sets the start time and picks the picture.
    LONGLONG frame_ = 0;
};

class JpegSource final : public CSource {
public:
    explicit JpegSource(JpegSourceFormat format) : CSource("jpeg source", nullptr, GUID_NULL) {
        new JpegStream(this, std::move(format));  // the filter owns its streams
    }
};

}  // namespace

// Creates the filter through HandOutNewObject and hands it out as IBaseFilter. A failure is
// reported with EXPECT_EQ but does not stop the caller.
ComPtr<IBaseFilter> NewJpegSource(const JpegSourceFormat &format) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(HandOutNewObject(nullptr, IBaseFilter::iid, filter.ReleaseAndGetVoidAddress(),
                               [&] { return new JpegSource(format); }),
              S_OK);
    return filter;
}

// The path's narrow string is converted as UTF-8.
std::u16string WidePath(const std::filesystem::path &path) {
    return Utf8ToUtf16(path.string());
}

// The graph gets no sync source, so samples are written as fast as the sources make them. The mux
// output is connected to the writer first, then each source goes to its own mux input. Every step
// is checked with EXPECT_EQ, so a failed step is reported while the half-built graph is still
// returned.
Recording BuildRecording(const std::vector<ComPtr<IBaseFilter>> &sources,
                         const std::filesystem::path &file) {
    Recording r;
    r.graph = NewGraph();
    r.mux = NewFilter(CreateAviMux);
    r.writer = NewFilter(CreateFileWriter);
    EXPECT_EQ(As<IFileSinkFilter>(r.writer.Get())->SetFileName(WidePath(file).c_str(), nullptr),
              S_OK);
    EXPECT_EQ(As<IMediaFilter>(r.graph.Get())->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(r.graph->AddFilter(r.mux.Get(), u"AVI Mux"), S_OK);
    EXPECT_EQ(r.graph->AddFilter(r.writer.Get(), u"File Writer"), S_OK);
    EXPECT_EQ(r.graph->ConnectDirect(Pin(r.mux.Get(), u"AVI Out").Get(),
                                     Pin(r.writer.Get(), u"in").Get(), nullptr),
              S_OK);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(r.graph->AddFilter(sources[i].Get(), nullptr), S_OK);
        std::u16string input = u"Input 00";
        // The last digit becomes the source index, so source 1 connects to "Input 01".
        input[7] = static_cast<char16_t>(u'0' + i);
        EXPECT_EQ(r.graph->ConnectDirect(Pin(sources[i].Get(), u"Output").Get(),
                                         Pin(r.mux.Get(), input.c_str()).Get(), nullptr),
                  S_OK);
    }
    return r;
}

// Polls the event queue in 100 ms waits until the deadline. The first EC_COMPLETE, EC_ERRORABORT
// or EC_USERABORT stops the graph and is returned, with its first parameter in *param1 when asked.
// Other events are dropped. A failed Run returns 0, the same as a timeout.
LONG RunUntilDone(IGraphBuilder *graph, int timeoutMs, LONG_PTR *param1) {
    auto control = As<IMediaControl>(graph);
    if (FAILED(control->Run())) return 0;
    auto events = As<IMediaEvent>(graph);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Any return other than S_OK is taken as no event within this wait.
        if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            if (param1) *param1 = p1;
            control->Stop();
            return code;
        }
    }
    control->Stop();
    return 0;
}

// ParseAviFile reads through a callback at any offset. The stream state is cleared before each
// seek so a short read at the end of the file does not fail every later read. The callback returns
// the count actually read.
HRESULT ParseFile(const std::filesystem::path &file, AviFile *parsed) {
    std::ifstream in(file, std::ios::binary);
    const auto size = std::filesystem::file_size(file);
    AviReadFunction read = [&in](std::uint64_t offset, BYTE *buffer, std::size_t length) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char *>(buffer), static_cast<std::streamsize>(length));
        return static_cast<std::size_t>(in.gcount());
    };
    return ParseAviFile(read, size, parsed);
}

// ffprobe counts as installed when the shell runs "ffprobe -version" with exit status 0.
bool HaveProbe() {
    return std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

// Runs ffprobe with flat output, one key=value line per entry. Stream keys go under their stream
// index, format keys under -1, and surrounding quotes are removed. Other lines are skipped. An
// empty map comes back when the pipe cannot be opened.
std::map<int, std::map<std::string, std::string>> Probe(const std::filesystem::path &file) {
    std::map<int, std::map<std::string, std::string>> result;
    const std::string command =
        "ffprobe -v error -show_entries "
        "stream=index,codec_name,codec_tag_string,nb_frames,duration,width,height,sample_rate,"
        "channels:format=duration,format_name -of flat '" +
        file.string() + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const auto eq = text.find('=');
        if (eq == std::string::npos) continue;
        std::string key = text.substr(0, eq), value = text.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        int index = -1;
        if (key.rfind("streams.stream.", 0) == 0) {
            // 15 is the length of "streams.stream.", so the index runs from there to the next dot:
            // for streams.stream.1.codec_name the index is 1 and the key codec_name.
            const auto dot = key.find('.', 15);
            index = std::stoi(key.substr(15, dot - 15));
            key = key.substr(dot + 1);
        } else if (key.rfind("format.", 0) == 0) {
            key = key.substr(7);
        } else {
            continue;
        }
        result[index][key] = value;
    }
    pclose(pipe);
    return result;
}

// Loads the file into the async file source and connects it to the splitter. Outputs are searched
// only after that connection, and not at all when it fails, in which case the result has no sinks
// and *connected holds the failure. Each output found gets a new counting sink in pin-number
// order, so sinks[0] serves the lowest-numbered stream.
Playback BuildPlayback(const std::filesystem::path &file, HRESULT *connected,
                       CountingSink::Options sinkOptions) {
    Playback p;
    p.graph = NewGraph();
    EXPECT_EQ(As<IMediaFilter>(p.graph.Get())->SetSyncSource(nullptr), S_OK);
    ComPtr<IBaseFilter> source = NewFilter(CreateAsyncFileSource);
    EXPECT_EQ(As<IFileSourceFilter>(source.Get())->Load(WidePath(file).c_str(), nullptr), S_OK);
    p.splitter = NewFilter(CreateAviSplitter);
    EXPECT_EQ(p.graph->AddFilter(source.Get(), u"File Reader"), S_OK);
    EXPECT_EQ(p.graph->AddFilter(p.splitter.Get(), u"AVI Splitter"), S_OK);
    const HRESULT hr = p.graph->ConnectDirect(Pin(source.Get(), u"Output").Get(),
                                              Pin(p.splitter.Get(), u"input pin").Get(), nullptr);
    if (connected) *connected = hr;
    if (FAILED(hr)) return p;
    // Names use two digits, so i = 12 gives "Stream 12". Numbers with no pin are passed over, so
    // gaps are allowed.
    for (int i = 0; i < 100; ++i) {
        std::u16string name = u"Stream 00";
        name[7] = static_cast<char16_t>(u'0' + i / 10);
        name[8] = static_cast<char16_t>(u'0' + i % 10);
        ComPtr<IPin> out;
        if (p.splitter->FindPin(name.c_str(), out.ReleaseAndGetAddressOf()) != S_OK) continue;
        auto *sink = new CountingSink(sinkOptions);
        ComPtr<IBaseFilter> sinkFilter(sink);
        EXPECT_EQ(p.graph->AddFilter(sinkFilter.Get(), nullptr), S_OK);
        EXPECT_EQ(p.graph->ConnectDirect(out.Get(), sink->InputPin(), nullptr), S_OK);
        p.sinks.push_back(sink);
        p.sinkFilters.push_back(std::move(sinkFilter));
    }
    return p;
}

// Waits on each sink in turn with the full timeout, so the total wait can reach the timeout times
// the number of sinks. The wait comes before && so later sinks are still waited on after one has
// timed out, and the graph is stopped either way.
bool PlayToEnd(Playback &playback, int timeoutMs) {
    auto control = As<IMediaControl>(playback.graph.Get());
    if (FAILED(control->Run())) return false;
    bool ended = true;
    for (auto *sink : playback.sinks)
        ended = sink->WaitForEndOfStream(std::chrono::milliseconds(timeoutMs)) && ended;
    control->Stop();
    return ended;
}

// The count of samples the named pin of the filter has passed on.
LONGLONG PassedOn(IBaseFilter *filter, const char16_t *pin) {
    return CountersOf(Pin(filter, pin).Get()).passed;
}

}  // namespace vex::media::test
