// The AVI filters and the RIFF/AVI reading and writing they are built on.
//
//   AVI Mux           (CLSID_AviDest)          inputs "Input 00", "Input 01", ... (a free one is
//                                              always offered), output "AVI Out" (MEDIATYPE_Stream,
//                                              MEDIASUBTYPE_Avi) for the File Writer.
//                                              IConfigAviMux, IConfigInterleaving, IMediaSeeking
//                                              (position only).
//   AVI Splitter      (CLSID_AviSplitter)      input "input pin" (IAsyncReader), outputs
//                                              "Stream 00", ... once connected; IMediaSeeking on
//                                              every output.
//   AVI Decompressor  (CLSID_AviDecompressor)  "XForm In" / "XForm Out": MJPG to YUY2, RGB32 or
//                                              RGB24; YUY2 and UYVY to RGB32 or RGB24.
//
// The file layout, the interleaving modes and what a cut or damaged file keeps are described in
// docs/avi.md.
#pragma once

#include <platform/media/interfaces.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr CLSID CLSID_AviSplitter = vex::MakeGuid("1B544C20-FD0B-11CE-8C63-00AA0044B51E");
inline constexpr CLSID CLSID_AviDecompressor =
    vex::MakeGuid("CF49D4E0-1115-11CE-B03A-0020AF0BA770");

namespace vex::media {

HRESULT CreateAviMux(IUnknown *outer, REFIID riid, void **object);
HRESULT CreateAviSplitter(IUnknown *outer, REFIID riid, void **object);
HRESULT CreateAviDecompressor(IUnknown *outer, REFIID riid, void **object);
// Writes (TRUE) or removes (FALSE) the registry entries of the AVI Splitter and the AVI
// Decompressor in the DirectShow filter category, with a normal merit, so that automatic graph
// building uses them (playing a recording with Render or RenderStream). Set-up calls it once; the
// stock listing alone (by name) leaves them to be added by hand.
HRESULT RegisterAviFilters(BOOL registerThem);
// The size at which the AVI Mux starts a new RIFF (1 GiB by default; at least 64 KiB): small
// values let tests and tools make many-RIFF files quickly. VFW_E_NOT_STOPPED while it runs.
HRESULT SetAviMuxRiffLimit(IBaseFilter *mux, std::uint64_t bytes);

// What a stream of an AVI file is: its stream header fields and its format block ('strf').
struct AviStreamDescription {
    std::uint32_t type = 0;     // 'vids' or 'auds'
    std::uint32_t handler = 0;  // the codec's FourCC for video ('MJPG'), 0 for PCM
    std::uint32_t scale = 1;    // time of one unit = scale / rate seconds
    std::uint32_t rate = 1;
    std::uint32_t sampleSize = 0;  // bytes per unit for audio (the block), 0 for video
    std::uint32_t initialFrames = 0;
    std::vector<BYTE> format;  // BITMAPINFOHEADER or WAVEFORMATEX (with its extra bytes)
    LONG width = 0, height = 0;
};

// Where the writer's bytes go: appended data and rewrites of earlier bytes alike arrive with
// their file offset. False stops the writer (the failure is kept by the sink).
class AviByteSink {
public:
    virtual bool Write(std::uint64_t offset, const BYTE *data, std::size_t length) = 0;

protected:
    ~AviByteSink() = default;
};

struct AviWriterOptions {
    std::uint64_t riffLimit = 1u << 30;     // bytes per RIFF before an 'AVIX' RIFF starts
    bool legacyIndex = true;                // 'idx1' after the first RIFF's data
    bool interleaved = false;               // sets the file's interleaved flag
    std::uint32_t superIndexEntries = 256;  // room per stream for per-RIFF index chunks
};

// Writes an OpenDML (AVI 2.0) file: the header, then chunks in the order given, a standard
// index chunk per stream and RIFF, a super index per stream in the header and the legacy index
// in the first RIFF. Each RIFF is closed (its sizes and indexes written, the header rewritten
// with the counts so far) when it reaches the limit, so that a recording cut off later keeps
// every closed RIFF whole.
class AviWriter {
public:
    AviWriter(AviByteSink &sink, std::vector<AviStreamDescription> streams,
              AviWriterOptions options);
    ~AviWriter();
    AviWriter(const AviWriter &) = delete;
    AviWriter &operator=(const AviWriter &) = delete;

    bool Start();
    // One chunk of stream `stream`; `units` is how many units it holds (1 per video frame,
    // length / block for audio). An empty video chunk is a dropped frame.
    bool WriteChunk(int stream, const BYTE *data, std::uint32_t length, bool keyFrame,
                    std::uint32_t units);
    // Closes the last RIFF and rewrites the header with the final counts.
    bool Finish();
    // Changes a stream's timing before Finish (the master stream's duration decides).
    void SetTiming(int stream, std::uint32_t scale, std::uint32_t rate);

    std::uint64_t BytesWritten() const { return position_; }
    std::uint64_t Units(int stream) const;
    int RiffCount() const { return riffCount_; }
    bool Failed() const { return failed_; }

private:
    struct StdEntry {
        std::uint64_t offset;  // of the chunk's data
        std::uint32_t size;    // bit 31: not a key frame
    };
    struct SuperEntry {
        std::uint64_t offset;
        std::uint32_t size;
        std::uint32_t duration;
    };
    struct Stream {
        AviStreamDescription description;
        std::uint32_t chunkId = 0;
        std::uint64_t units = 0;
        std::uint64_t unitsInFirstRiff = 0;
        std::uint32_t largestChunk = 0;
        std::vector<StdEntry> segment;  // this RIFF's entries
        std::uint64_t segmentUnits = 0;
        std::vector<SuperEntry> superIndex;
    };
    struct LegacyEntry {
        std::uint32_t id, flags, offset, size;
    };

    bool Put(const void *data, std::size_t length);  // appends through the buffer
    bool FlushBuffer();
    bool Patch(std::uint64_t offset, const std::vector<BYTE> &bytes);
    std::vector<BYTE> BuildHeader() const;
    bool OpenRiff();
    bool CloseRiff();
    std::uint64_t PendingIndexBytes() const;

    AviByteSink &sink_;
    AviWriterOptions options_;
    std::vector<Stream> streams_;
    std::size_t headerSize_ = 0;
    std::uint64_t position_ = 0;  // the end of the file so far
    std::vector<BYTE> buffer_;    // appended bytes not yet given to the sink
    std::uint64_t bufferStart_ = 0;
    std::uint64_t riffStart_ = 0, moviStart_ = 0;  // of the current RIFF and its movi LIST
    int riffCount_ = 0;
    std::vector<LegacyEntry> legacy_;
    std::uint64_t firstRiffEnd_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

// One chunk of a parsed file.
struct AviChunk {
    std::uint64_t offset = 0;  // of its data
    std::uint32_t size = 0;
    bool keyFrame = true;
    std::uint64_t unit = 0;  // the stream's unit count before this chunk
};

struct AviStream {
    AviStreamDescription description;
    std::vector<AviChunk> chunks;  // in stream order
    std::uint64_t units = 0;       // total, from the chunks found
    REFERENCE_TIME TimeOfUnit(std::uint64_t unit) const;
    REFERENCE_TIME Duration() const { return TimeOfUnit(units); }
    // The chunk to start from for time t: for video the last key frame at or before t.
    std::size_t ChunkAt(REFERENCE_TIME t) const;
};

struct AviFile {
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t totalFrames = 0;  // as the main header says (first RIFF only in OpenDML)
    std::uint32_t odmlTotalFrames = 0;
    std::vector<AviStream> streams;
    int riffCount = 0;
    std::string indexSource;  // "odml", "idx1", "scan", plus "+scan" when the tail was scanned
    REFERENCE_TIME Duration() const;
};

// Reads `length` bytes at `offset`; answers the count read (short at the end of the data).
using AviReadFunction =
    std::function<std::size_t(std::uint64_t offset, BYTE *buffer, std::size_t length)>;

// Parses an AVI file of `fileSize` bytes. Chunks that lie (partly) beyond the file or outside
// its data lists are left out; a file without a usable index is indexed by walking its chunks,
// and chunks after the last indexed one (a recording that was cut off) are found the same way.
// VFW_E_INVALID_FILE_FORMAT when it is not an AVI file or has no stream header.
HRESULT ParseAviFile(const AviReadFunction &read, std::uint64_t fileSize, AviFile *file);

}  // namespace vex::media
