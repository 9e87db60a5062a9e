/*
 * Builds the seeking-test playback graph: a file source loads the file, then the `mp4` flag picks
 * either the MP4 or the MPEG demultiplexer and decoders, and a video and an audio SegmentTap sit
 * between each decoder and its null renderer. Every filter is added to the graph before any link
 * is made. Links are tried in stream order, and the first failure is kept in `linked` rather than
 * stopping the build. Control, event and seeking interfaces are then taken from the graph for the
 * caller to run and seek it.
 */
#include "playback_graph.h"

#include <codecs/codec_ids.h>
#include <gtest/gtest.h>
#include <platform/base/text.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/stock_filters.h>

namespace codecs_test {

using namespace vex::codecs;

PlaybackGraph BuildPlayback(const std::filesystem::path &file, bool mp4, bool clock) {
    PlaybackGraph p;
    p.graph = NewGraph();
    // Without a clock the graph passes samples as fast as the filters take them.
    if (!clock) NoClock(p.graph.Get());
    ComPtr<IBaseFilter> source, videoRenderer, audioRenderer;
    EXPECT_EQ(vex::media::CreateAsyncFileSource(nullptr, IBaseFilter::iid,
                                                source.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid,
                                             videoRenderer.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(vex::media::CreateNullRenderer(nullptr, IBaseFilter::iid,
                                             audioRenderer.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IFileSourceFilter> load;
    source.As(load);
    // The file source takes a UTF-16 path, so the UTF-8 path string is converted.
    EXPECT_EQ(load->Load(vex::Utf8ToUtf16(file.string()).c_str(), nullptr), S_OK);
    ComPtr<IBaseFilter> demux = Create(mp4 ? CLSID_Mp4Demultiplexer : CLSID_MpegDemultiplexer);
    ComPtr<IBaseFilter> videoDecoder = Create(mp4 ? CLSID_Mp4VideoDecoder : CLSID_MpegVideoDecoder);
    ComPtr<IBaseFilter> audioDecoder = Create(mp4 ? CLSID_Mp4AudioDecoder : CLSID_MpegAudioDecoder);
    // The raw pointers give typed access to the taps' recorded times, while the ComPtr copies
    // below hold the references that keep the taps alive with the PlaybackGraph.
    p.videoTap = new SegmentTap(true);
    p.audioTap = new SegmentTap(false);
    p.videoTapRef = p.videoTap;
    p.audioTapRef = p.audioTap;
    IGraphBuilder *g = p.graph.Get();
    g->AddFilter(source.Get(), u"File Reader");
    g->AddFilter(demux.Get(), u"Demux");
    g->AddFilter(videoDecoder.Get(), u"Video Decoder");
    g->AddFilter(audioDecoder.Get(), u"Audio Decoder");
    g->AddFilter(p.videoTap, u"Video Tap");
    g->AddFilter(p.audioTap, u"Audio Tap");
    g->AddFilter(videoRenderer.Get(), u"Video Renderer");
    g->AddFilter(audioRenderer.Get(), u"Audio Renderer");
    p.linked = S_OK;
    // Keeps only the first failure: if the video link fails and then the audio one also fails,
    // `linked` still holds the video result.
    const auto link = [&](IBaseFilter *from, IBaseFilter *to, const char16_t *out,
                          const char16_t *in) {
        const HRESULT hr = Link(g, from, to, out, in);
        if (SUCCEEDED(p.linked) && FAILED(hr)) p.linked = hr;
    };
    link(source.Get(), demux.Get(), u"Output", u"Input");
    // The demultiplexer's output pins are picked by name, so each decoder gets its own stream.
    link(demux.Get(), videoDecoder.Get(), u"Video", nullptr);
    link(videoDecoder.Get(), p.videoTap, nullptr, nullptr);
    link(p.videoTap, videoRenderer.Get(), nullptr, nullptr);
    link(demux.Get(), audioDecoder.Get(), u"Audio", nullptr);
    link(audioDecoder.Get(), p.audioTap, nullptr, nullptr);
    link(p.audioTap, audioRenderer.Get(), nullptr, nullptr);
    p.graph.As(p.control);
    p.graph.As(p.events);
    p.graph.As(p.seeking);
    return p;
}

}  // namespace codecs_test
