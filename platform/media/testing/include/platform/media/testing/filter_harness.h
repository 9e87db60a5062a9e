// A harness that pushes samples through one filter, for the tests of every filter:
//
//   vex::media::test::FilterHarness h(myFilter);
//   ASSERT_EQ(h.Connect(inputType), S_OK);      // push pin -> filter -> counting sink
//   ASSERT_EQ(h.Run(), S_OK);                    // in a graph without a clock
//   EXPECT_EQ(h.Push(bytes, 0, 333667), S_OK);   // the filter's Receive result
//   EXPECT_EQ(h.Sink().Count(), 1);
//
// The filter's first input pin and first output pin are used (a filter without an output pin
// is connected to the push pin only).
#pragma once

#include <platform/media/allocator.h>
#include <platform/media/testing/counting_sink.h>

#include <memory>
#include <vector>

namespace vex::media::test {

class PushSource;

class FilterHarness {
public:
    explicit FilterHarness(IBaseFilter *filter, CountingSink::Options sinkOptions = {});
    ~FilterHarness();
    FilterHarness(const FilterHarness &) = delete;
    FilterHarness &operator=(const FilterHarness &) = delete;

    // Connects the push pin to the filter's input with `inputType` (offered as the only type)
    // and, when the filter has an output pin, that pin to the sink (with `outputType` when
    // given). The first failing HRESULT.
    HRESULT Connect(const CMediaType &inputType, const AM_MEDIA_TYPE *outputType = nullptr);
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();

    // One sample of these bytes with these times (no times when start < 0), delivered to the
    // filter on the calling thread; the filter's Receive result.
    HRESULT Push(const std::vector<BYTE> &data, REFERENCE_TIME start = -1,
                 REFERENCE_TIME stop = -1);
    HRESULT PushEndOfStream();
    // BeginFlush then EndFlush on the filter's input; the first failure.
    HRESULT Flush();
    HRESULT BeginFlush();
    HRESULT EndFlush();

    CountingSink &Sink() { return *sink_; }
    IGraphBuilder *Graph() { return graph_.Get(); }
    IPin *FilterInput() { return filterInput_.Get(); }
    IPin *FilterOutput() { return filterOutput_.Get(); }

private:
    vex::ComPtr<IGraphBuilder> graph_;
    vex::ComPtr<IBaseFilter> filter_;
    vex::ComPtr<IPin> filterInput_;
    vex::ComPtr<IPin> filterOutput_;
    PushSource *source_;
    vex::ComPtr<IBaseFilter> sourceRef_;
    CountingSink *sink_;
    vex::ComPtr<IBaseFilter> sinkRef_;
};

}  // namespace vex::media::test
