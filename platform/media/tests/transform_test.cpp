// The transform base classes through the one-filter harness.
#include <platform/media/testing/filter_harness.h>
#include <platform/media/transform.h>

#include <vector>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

// Also used by Incrementer; the tests construct both filters directly.
constexpr CLSID kInverterClsid = vex::MakeGuid("1D6F3B2C-7A48-4E19-9C05-B8E2A4D1F367");

// A stream type with no format block, differing only in its sample size.
CMediaType Bytes(ULONG size) {
    CMediaType type(MEDIATYPE_Stream, MEDIASUBTYPE_NULL);
    type.SetFormatType(FORMAT_None);
    type.SetSampleSize(size);
    return type;
}

// Inverts every byte into a new buffer; drops samples whose first byte is 0xFF.
class Inverter final : public CTransformFilter {
public:
    Inverter() : CTransformFilter("Inverter", nullptr, kInverterClsid) {}
    HRESULT CheckInputType(const CMediaType *in) override {
        return in->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The output type must equal the input type exactly.
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override {
        return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers one output type, the input's current type, so the output has nothing to offer until
    // the input is connected. OutputConnectsOnlyAfterItsInput expects E_UNEXPECTED in that state.
    HRESULT GetMediaType(int position, CMediaType *out) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *out = InputPin()->CurrentMediaType();
        return S_OK;
    }
    // Asks for one 64-byte buffer and keeps the request's other fields; the tests push at most
    // three bytes.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, got{};
        want.cBuffers = 1;
        want.cbBuffer = 64;
        return allocator->SetProperties(&want, &got);
    }
    HRESULT Transform(IMediaSample *in, IMediaSample *out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const LONG n = in->GetActualDataLength();
        // The length check keeps an empty sample from reading src[0]. S_FALSE makes
        // CTransformFilter drop the sample without delivering it, while Receive still returns
        // S_OK, as the push of {0xFF, 0} shows.
        if (n > 0 && src[0] == 0xFF) return S_FALSE;
        for (LONG i = 0; i < n; ++i) dst[i] = static_cast<BYTE>(~src[i]);
        // Makes the output length equal the input's, so the sink sees 3 bytes for a 3-byte push.
        return out->SetActualDataLength(n);
    }
    // Appends to calls so the test can check that start and stop each happen once, in that order.
    HRESULT StartStreaming() override {
        calls += "start;";
        return S_OK;
    }
    HRESULT StopStreaming() override {
        calls += "stop;";
        return S_OK;
    }
    std::string calls;
};

// Adds one to every byte where it is.
class Incrementer final : public CTransInPlaceFilter {
public:
    Incrementer() : CTransInPlaceFilter("Incrementer", nullptr, kInverterClsid) {}
    HRESULT CheckInputType(const CMediaType *) override { return S_OK; }
    HRESULT Transform(IMediaSample *sample) override {
        BYTE *p = nullptr;
        sample->GetPointer(&p);
        // The length is read again on each pass; Transform changes only the bytes, not the length.
        for (LONG i = 0; i < sample->GetActualDataLength(); ++i) ++p[i];
        return S_OK;
    }
};

TEST(TransformFilter, TransformsKeepsTimesDropsAndStops) {
    auto *inverter = new Inverter;
    ComPtr<IBaseFilter> filter(inverter);
    FilterHarness h(filter.Get());
    ASSERT_EQ(h.Connect(Bytes(4)), S_OK);
    ASSERT_EQ(h.Run(), S_OK);
    EXPECT_EQ(h.Push({1, 2, 3}, 1000, 2000), S_OK);
    EXPECT_EQ(h.Sink().LastData(), (std::vector<BYTE>{0xFE, 0xFD, 0xFC}));
    // Start time 1000 was pushed with the sample and comes out unchanged.
    EXPECT_EQ(h.Sink().StartTimes().back(), 1000);
    EXPECT_EQ(h.Push({0xFF, 0}), S_OK);  // dropped by the filter
    EXPECT_EQ(h.Sink().Count(), 1);
    EXPECT_EQ(h.PushEndOfStream(), S_OK);
    EXPECT_EQ(h.Sink().EndOfStreamCount(), 1);
    // After end of stream, further samples are refused until a flush or stop.
    EXPECT_EQ(Name(h.Push({1})), Name(VFW_E_SAMPLE_REJECTED_EOS));
    ASSERT_EQ(h.Stop(), S_OK);
    // One Run and one Stop give exactly one start and one stop.
    EXPECT_EQ(inverter->calls, "start;stop;");
}

TEST(TransformFilter, FlushingRefusesSamplesAndEndsTheEndOfStream) {
    ComPtr<IBaseFilter> filter(new Inverter);
    FilterHarness h(filter.Get());
    ASSERT_EQ(h.Connect(Bytes(4)), S_OK);
    ASSERT_PRED1(Started, h.Run());
    ASSERT_EQ(h.PushEndOfStream(), S_OK);
    EXPECT_EQ(Name(h.Push({1})), Name(VFW_E_SAMPLE_REJECTED_EOS));
    ASSERT_EQ(h.BeginFlush(), S_OK);
    // While flushing, a sample is accepted with S_FALSE and discarded.
    EXPECT_EQ(h.Push({1}), S_FALSE);  // flushing: taken and thrown away
    ASSERT_EQ(h.EndFlush(), S_OK);
    // After the flush the stream starts afresh, downstream too.
    EXPECT_EQ(h.Push({7}, 0, 1), S_OK);
    // ~7 is 0xF8. The count is 1 because the earlier pushes were refused or thrown away.
    EXPECT_EQ(h.Sink().LastData(), std::vector<BYTE>{0xF8});
    EXPECT_EQ(h.Sink().Count(), 1);
}

TEST(TransformFilter, OutputConnectsOnlyAfterItsInput) {
    ComPtr<IBaseFilter> filter(new Inverter);
    FilterHarness h(filter.Get());
    EXPECT_EQ(Name(h.Graph()->ConnectDirect(h.FilterOutput(), h.Sink().InputPin(), nullptr)),
              Name(E_UNEXPECTED));
    CMediaType video(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    video.SetFormatType(FORMAT_None);
    // CheckInputType refuses a video type, so no type can be agreed.
    EXPECT_EQ(Name(h.Connect(video)), Name(VFW_E_NO_ACCEPTABLE_TYPES));
}

TEST(TransInPlaceFilter, ChangesSamplesWhereTheyAre) {
    ComPtr<IBaseFilter> filter(new Incrementer);
    FilterHarness h(filter.Get());
    ASSERT_EQ(h.Connect(Bytes(8)), S_OK);
    ASSERT_EQ(h.Run(), S_OK);
    EXPECT_EQ(h.Push({1, 2, 3}, 0, 10), S_OK);
    // Each byte is incremented in the same buffer: {1,2,3} becomes {2,3,4}.
    EXPECT_EQ(h.Sink().LastData(), (std::vector<BYTE>{2, 3, 4}));
}

}  // namespace
}  // namespace vex::media::test
