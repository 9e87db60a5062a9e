// Helpers for the AVI tests: a Motion-JPEG source, recording and playback graphs, the probe.
#pragma once

#include <platform/media/avi.h>
#include <platform/media/graph.h>
#include <platform/media/stock_filters.h>
#include <platform/media/testing/counting_sink.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vex::media::test {

using Bytes = std::vector<BYTE>;

// A JPEG picture: a grey level from `shade`, noise when `noisy` (big pictures), the text
// `comment` in a comment marker.
Bytes EncodeJpeg(LONG width, LONG height, int shade, bool noisy, const std::string &comment = {},
                 int quality = 85);

struct JpegSourceFormat {
    LONG width = 64;
    LONG height = 48;
    REFERENCE_TIME frameTime = UNITS / 25;
    LONGLONG count = 25;               // 0: endless
    std::vector<Bytes> pictures;       // sent in turn; empty: "frame N" pictures made on the way
    std::vector<LONGLONG> skipFrames;  // frame numbers not sent (a capture that drops frames)
};

// A source of MJPG samples (VIDEOINFOHEADER), no clock needed.
ComPtr<IBaseFilter> NewJpegSource(const JpegSourceFormat &format);

// The frame number a picture of the source carries in its comment, or -1.
LONGLONG JpegFrameNumber(const BYTE *data, std::size_t length);

std::u16string WidePath(const std::filesystem::path &path);

// source(s) -> AVI Mux -> File Writer, built and connected.
struct Recording {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> mux;
    ComPtr<IBaseFilter> writer;
};
Recording BuildRecording(const std::vector<ComPtr<IBaseFilter>> &sources,
                         const std::filesystem::path &file);

// Runs the graph until completion or an abort; the event code (0 on timeout).
LONG RunUntilDone(IGraphBuilder *graph, int timeoutMs, LONG_PTR *param1 = nullptr);

// The file parsed with ParseAviFile.
HRESULT ParseFile(const std::filesystem::path &file, AviFile *parsed);

// ffprobe's view: one map per stream (codec_name, nb_frames, duration, ...) and "format" keys
// under index -1. Empty when ffprobe is not installed.
std::map<int, std::map<std::string, std::string>> Probe(const std::filesystem::path &file);
bool HaveProbe();

// File Source -> AVI Splitter, every output to a counting sink (no clock: as fast as it goes).
struct Playback {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> splitter;
    std::vector<ComPtr<IBaseFilter>> sinkFilters;
    std::vector<CountingSink *> sinks;  // per splitter output, owned by sinkFilters
};
// HRESULT of the splitter's connection in *connected.
Playback BuildPlayback(const std::filesystem::path &file, HRESULT *connected = nullptr,
                       CountingSink::Options sinkOptions = {});
// Runs a playback until every sink has had its end of stream, then stops it; false on timeout.
bool PlayToEnd(Playback &playback, int timeoutMs);
LONGLONG PassedOn(IBaseFilter *filter, const char16_t *pin);

}  // namespace vex::media::test
