// The encoder filter driven sample by sample through the one-filter harness: connection hooks,
// identity, what committed parameters do to the next frame, rate control across frames, and
// samples that cannot be coded.
#include <gtest/gtest.h>
#include <pl_enc_mjpg.h>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>
#include <platform/media/testing/filter_harness.h>

#include <vector>

#include "encoder_names.h"
#include "encoder_test_support.h"
#include "jpeg_stream.h"
#include "mjpg_video_encoder.h"
#include "test_frames.h"

namespace vex::mjpgfilter::test {
namespace {

using ModuleConfig::IModuleConfig;
using vex::ComPtr;
using vex::media::test::FilterHarness;
namespace P = MJPGEncParam;

class EncoderFilter : public ::testing::Test {
protected:
    // Runs before the encoder is built, so whatever ClearEncoderSettings removes cannot reach the
    // new filter's starting state and each test begins from the same parameters.
    void SetUp() override {
        ClearEncoderSettings();
        encoder_ = new CMJPGVideoEncoder(nullptr);
        filter_ = ComPtr<IBaseFilter>(encoder_);
        config_ = ConfigOf(filter_.Get());
    }

    // Raw pointer to the same object as filter_, kept for calls to encoder members that no COM
    // interface exposes, such as GetMediaType, DecideBufferSize and CurrentArguments.
    CMJPGVideoEncoder *encoder_ = nullptr;
    ComPtr<IBaseFilter> filter_;
    ComPtr<IModuleConfig> config_;
};

// A YUY2 picture with detail in both fields, as sample bytes.
std::vector<BYTE> Yuy2Frame(int width, int height, uint32_t seed = 3) {
    using namespace vex::mjpg::test;
    const LayoutCase c =
        MakeLayoutCase(MakePicture(Content::kDetailed, width, height, seed), MJPG_LAYOUT_YUY2);
    return c.frame.bytes;
}

// What the compression library makes of the frame with these arguments.
std::vector<BYTE> LibraryFrame(const std::vector<BYTE> &frame, int width, int height,
                               uint32_t flags, int32_t quality, int32_t *state = nullptr) {
    // The output gets 4096 bytes of headroom over the raw frame, so the comparison never fails
    // only because the buffer was too small for the library.
    std::vector<BYTE> out(frame.size() + 4096);
    // The source stride is width * 2 because YUY2 holds two bytes per pixel, so a 64-pixel line is
    // 128 bytes.
    const int32_t n = CompressBuffer_MJPG(frame.data(), width * 2, out.data(),
                                          static_cast<int32_t>(out.size()), width, height, quality,
                                          flags, MJPG_FOURCC('Y', 'U', 'Y', '2'), 0, state);
    // A negative return from the library becomes an empty vector rather than a resize to a huge
    // size.
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

std::vector<vex::mjpg::test::Image> ImagesOf(const std::vector<BYTE> &data) {
    return vex::mjpg::test::SplitImages(data);
}

int SofHeight(const vex::mjpg::test::Image &image) {
    const auto *sof = vex::mjpg::test::FindSegment(image, 0xC0);
    // Per the JPEG standard, the SOF0 payload starts with the sample precision, followed by the
    // height as a big-endian 16-bit value; -1 means the image has no SOF0 segment.
    return sof == nullptr ? -1 : (sof->payload[1] << 8) | sof->payload[2];
}

// The polarity byte of the AVI1 segment (APP0 "AVI1" then the polarity).
int Polarity(const vex::mjpg::test::Image &image) {
    const auto *app0 = vex::mjpg::test::FindSegment(image, 0xE0);
    // Fewer than five payload bytes means there is no room for the polarity after the four "AVI1"
    // bytes.
    if (app0 == nullptr || app0->payload.size() < 5) return -1;
    return app0->payload[4];
}

TEST_F(EncoderFilter, OffersDmb1ThenMjpgOnceTheInputIsConnected) {
    CMediaType out;
    // Before the input is connected, the filter has no frame size, so both the type list and the
    // buffer negotiation refuse with E_UNEXPECTED.
    EXPECT_EQ(encoder_->GetMediaType(0, &out), E_UNEXPECTED);
    ALLOCATOR_PROPERTIES request{};
    EXPECT_EQ(encoder_->DecideBufferSize(nullptr, &request), E_UNEXPECTED);

    FilterHarness h(filter_.Get());
    ASSERT_EQ(h.Connect(MakeVideoType({MEDIASUBTYPE_YUY2, 720, 480, 16})), S_OK);
    EXPECT_EQ(h.Sink().ConnectionType().subtype, MEDIASUBTYPE_dmb1);
    ASSERT_EQ(encoder_->GetMediaType(0, &out), S_OK);
    EXPECT_EQ(out.subtype, MEDIASUBTYPE_dmb1);
    ASSERT_EQ(encoder_->GetMediaType(1, &out), S_OK);
    EXPECT_EQ(out.subtype, MEDIASUBTYPE_MJPG);
    // 720 * 480 * 2 bytes of YUY2 gives 691200, so a coded frame may be as large as the raw one.
    EXPECT_EQ(out.lSampleSize, 691200u);
    // Only indices 0 and 1 exist; a larger index reports the end of the list, and a negative index
    // is an argument error.
    EXPECT_EQ(encoder_->GetMediaType(2, &out), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(encoder_->GetMediaType(-1, &out), E_INVALIDARG);

    const CMediaType yuy2 = MakeVideoType({MEDIASUBTYPE_YUY2, 720, 480, 16});
    const CMediaType rgb555 = MakeVideoType({MEDIASUBTYPE_RGB555, 720, 480, 16});
    const CMediaType uncompressed = yuy2;
    EXPECT_EQ(encoder_->CheckTransform(&yuy2, &out), S_OK);
    // The input is checked first: RGB555 is refused as an argument, while an output type that is
    // not one of the offered compressed types is refused with E_UNEXPECTED.
    EXPECT_EQ(encoder_->CheckTransform(&rgb555, &out), E_INVALIDARG);
    EXPECT_EQ(encoder_->CheckTransform(&yuy2, &uncompressed), E_UNEXPECTED);
}

// An allocator that grants what it is told to, whatever is asked.
class StingyAllocator final : public vex::ComObject<IMemAllocator> {
public:
    StingyAllocator(LONG buffers, LONG bytes, HRESULT result)
        : buffers_(buffers), bytes_(bytes), result_(result) {}
    HRESULT SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override {
        asked = *request;
        *actual = *request;
        // Each limit is applied separately; the rest of the request is echoed back unchanged.
        actual->cBuffers = std::min(request->cBuffers, buffers_);
        actual->cbBuffer = std::min(request->cbBuffer, bytes_);
        return result_;
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }
    HRESULT Commit() override { return E_NOTIMPL; }
    HRESULT Decommit() override { return E_NOTIMPL; }
    HRESULT GetBuffer(IMediaSample **, REFERENCE_TIME *, REFERENCE_TIME *, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT ReleaseBuffer(IMediaSample *) override { return E_NOTIMPL; }
    ALLOCATOR_PROPERTIES asked{};

private:
    LONG buffers_, bytes_;
    HRESULT result_;
};

TEST_F(EncoderFilter, NeedsAtLeastOneBufferOfTheFrameSize) {
    FilterHarness h(filter_.Get());
    ASSERT_EQ(h.Connect(MakeVideoType({MEDIASUBTYPE_YUY2, 720, 480, 16})), S_OK);
    struct Grant {
        LONG buffers, bytes;
        HRESULT result, expected;
    };
    // The rows are: enough of both; no buffers; one byte short of 691200; and an allocator
    // failure, which is passed through as it stands.
    for (const Grant g :
         {Grant{4, 1 << 24, S_OK, S_OK}, Grant{0, 1 << 24, S_OK, E_FAIL},
          Grant{1, 691199, S_OK, E_FAIL}, Grant{1, 1 << 24, E_INVALIDARG, E_INVALIDARG}}) {
        StingyAllocator allocator(g.buffers, g.bytes, g.result);
        ALLOCATOR_PROPERTIES request{};
        EXPECT_EQ(encoder_->DecideBufferSize(&allocator, &request), g.expected);
        // Whatever the allocator grants, the request itself must already ask for at least one
        // buffer of a full frame.
        EXPECT_GE(allocator.asked.cBuffers, 1);
        EXPECT_GE(allocator.asked.cbBuffer, 691200);
    }
}

TEST_F(EncoderFilter, RefusesInputItCannotCode) {
    FilterHarness h(filter_.Get());
    // RGB555 and NV12 are not accepted input layouts, so the connection fails at the input pin.
    EXPECT_FALSE(SUCCEEDED(h.Connect(MakeVideoType({MEDIASUBTYPE_RGB555, 64, 32, 16}))));
    EXPECT_FALSE(SUCCEEDED(h.Connect(MakeVideoType({MEDIASUBTYPE_NV12, 64, 32, 12}))));
}

TEST_F(EncoderFilter, AnswersItsInterfacesAsOneObjectAndFindsPinsByShortId) {
    ComPtr<IUnknown> identity;
    ASSERT_EQ(filter_->QueryInterface(IUnknown::iid, identity.ReleaseAndGetVoidAddress()), S_OK);
    for (const IID &iid :
         {IPersist::iid, IPersistStream::iid, IModuleConfig::iid, ISpecifyPropertyPages::iid,
          IPersistPropertyBag::iid, IMediaFilter::iid}) {
        ComPtr<IUnknown> itf, back;
        ASSERT_EQ(filter_->QueryInterface(iid, itf.ReleaseAndGetVoidAddress()), S_OK);
        ASSERT_EQ(itf->QueryInterface(IUnknown::iid, back.ReleaseAndGetVoidAddress()), S_OK);
        // COM identity: querying IUnknown through any of the filter's interfaces must give back
        // the same pointer as querying the filter directly.
        EXPECT_EQ(back.Get(), identity.Get());
    }
    CLSID clsid{};
    ComPtr<IPersistStream> stream;
    filter_->QueryInterface(IPersistStream::iid, stream.ReleaseAndGetVoidAddress());
    ASSERT_EQ(stream->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_MJPGVideoEncoder);

    ComPtr<ISpecifyPropertyPages> pages;
    filter_->QueryInterface(ISpecifyPropertyPages::iid, pages.ReleaseAndGetVoidAddress());
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_VideoEncoderGeneralProperties);
    // The page array belongs to the caller and is freed with the COM task allocator.
    CoTaskMemFree(list.pElems);

    // Each pin answers to both its short and its long name, but no other name, as the "Input"
    // lookup shows.
    for (const char16_t *id : {u"In", u"Out", u"XForm In", u"XForm Out"}) {
        ComPtr<IPin> pin;
        EXPECT_EQ(filter_->FindPin(id, pin.ReleaseAndGetAddressOf()), S_OK);
    }
    ComPtr<IPin> none;
    EXPECT_EQ(filter_->FindPin(u"Input", none.ReleaseAndGetAddressOf()), VFW_E_NOT_FOUND);
}

// Each row commits parameters and checks the next frame: it is exactly the library's output
// for the flags and quality the parameters stand for, and it shows the intended effect.
TEST_F(EncoderFilter, CommittedParametersChangeTheNextFrame) {
    constexpr int kWidth = 64, kHeight = 48;
    const std::vector<BYTE> frame = Yuy2Frame(kWidth, kHeight);
    // Flags 0 and quality 75 are what the parameters stand for in their default state, so this
    // frame is the baseline for comparing quantisation tables.
    const std::vector<BYTE> defaultFrame = LibraryFrame(frame, kWidth, kHeight, 0, 75);
    const auto defaultDqt = ImagesOf(defaultFrame).at(0);

    struct Row {
        const char *what;
        std::vector<std::pair<GUID, int>> params;
        uint32_t flags;
        int quality;
        std::vector<int> heights;     // SOF height of each image
        std::vector<int> polarities;  // AVI1 polarity of each image
    };
    const Row rows[] = {
        {"defaults", {}, 0, 75, {48}, {0}},
        {"quality 30", {{P::Quality, 30}}, 0, 30, {48}, {0}},
        {"interlace", {{P::UseInterlace, 1}}, MJPG_FLAG_FIELDS, 75, {24, 24}, {1, 2}},
        {"interlace, AVI1 order inverted",
         {{P::UseInterlace, 1}, {P::InvertAVI1Order, 1}},
         MJPG_FLAG_FIELDS | MJPG_FLAG_SWAP_POLARITY,
         75,
         {24, 24},
         {2, 1}},
        {"interlace, field order inverted",
         {{P::UseInterlace, 1}, {P::InvertFieldOrder, 1}},
         MJPG_FLAG_FIELDS | MJPG_FLAG_FIELD_ORDER,
         75,
         {24, 24},
         {1, 2}},
        {"one field only",
         {{P::UseInterlace, 1}, {P::OneFieldOnly, 1}},
         MJPG_FLAG_FIELDS | MJPG_FLAG_ONE_FIELD,
         75,
         {24},
         {0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts from the defaults, so parameters committed for an earlier row cannot
        // carry into a later one.
        ASSERT_EQ(config_->SetDefaultState(), S_OK);
        ASSERT_EQ(CommitParams(config_.Get(), row.params), S_OK);
        // The committed parameters are checked as library arguments before any frame is pushed; a
        // frame then confirms that the same arguments reach the library.
        EXPECT_EQ(encoder_->CurrentArguments().flags, row.flags);
        EXPECT_EQ(encoder_->CurrentArguments().quality, row.quality);

        FilterHarness h(filter_.Get());
        ASSERT_EQ(h.Connect(MakeVideoType({MEDIASUBTYPE_YUY2, kWidth, kHeight, 16})), S_OK);
        ASSERT_EQ(h.Run(), S_OK);
        // The harness is connected and running before the frame is pushed, and it is stopped at
        // the end of each row so the next row can commit.
        ASSERT_EQ(h.Push(frame, 0, 400000), S_OK);
        ASSERT_EQ(h.Sink().Count(), 1);
        const std::vector<BYTE> coded = h.Sink().LastData();
        EXPECT_EQ(coded, LibraryFrame(frame, kWidth, kHeight, row.flags, row.quality));

        const auto images = ImagesOf(coded);
        // For interlaced rows there is one image per field, 48 / 2 = 24 lines each; for one field
        // only, there is a single 24-line image.
        ASSERT_EQ(images.size(), row.heights.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(SofHeight(images[i]), row.heights[i]);
            EXPECT_EQ(Polarity(images[i]), row.polarities[i]);
        }
        const auto *dqt = vex::mjpg::test::FindSegment(images[0], 0xDB);
        const auto *dqt75 = vex::mjpg::test::FindSegment(defaultDqt, 0xDB);
        ASSERT_TRUE(dqt != nullptr && dqt75 != nullptr);
        const bool sameTables = std::equal(dqt->payload.begin(), dqt->payload.end(),
                                           dqt75->payload.begin(), dqt75->payload.end());
        // The first image's DQT payload equals the default frame's exactly when the row's quality
        // is 75; at quality 30 it must differ.
        EXPECT_EQ(sameTables, row.quality == 75);
        EXPECT_EQ(h.Stop(), S_OK);
    }
}

TEST_F(EncoderFilter, CommitWhileRunningIsRefusedUntilTheFilterStops) {
    constexpr int kWidth = 32, kHeight = 16;
    const std::vector<BYTE> frame = Yuy2Frame(kWidth, kHeight);
    FilterHarness h(filter_.Get());
    ASSERT_EQ(h.Connect(MakeVideoType({MEDIASUBTYPE_YUY2, kWidth, kHeight, 16})), S_OK);
    ASSERT_EQ(h.Run(), S_OK);
    // While the filter runs, the commit is refused and the committed value stays 0, so the next
    // frame is still coded as one progressive image.
    EXPECT_EQ(CommitParams(config_.Get(), {{P::UseInterlace, 1}}), E_FAIL);
    EXPECT_EQ(CommittedValue(config_.Get(), P::UseInterlace), 0);
    ASSERT_EQ(h.Push(frame), S_OK);
    EXPECT_EQ(ImagesOf(h.Sink().LastData()).size(), 1u);

    ASSERT_EQ(h.Stop(), S_OK);
    // The refused value was kept as pending, so a plain commit after Stop applies it without
    // setting it again.
    EXPECT_EQ(config_->CommitChanges(nullptr), S_OK);  // still pending, applied now
    EXPECT_EQ(CommittedValue(config_.Get(), P::UseInterlace), 1);
    ASSERT_EQ(h.Run(), S_OK);
    ASSERT_EQ(h.Push(frame), S_OK);
    // After the restart the frame is split into two field images.
    EXPECT_EQ(ImagesOf(h.Sink().LastData()).size(), 2u);
}

// Rate control learns from each frame: the filter keeps the library's record from one sample
// to the next, so its frames are those of a caller holding one record.
TEST_F(EncoderFilter, RateControlCarriesItsRecordFromFrameToFrame) {
    constexpr int kWidth = 32, kHeight = 8;
    const std::vector<BYTE> frame = Yuy2Frame(kWidth, kHeight, 9);
    ASSERT_EQ(CommitParams(config_.Get(), {{P::EnabledBitrateControl, 1}, {P::Quality, 100}}),
              S_OK);
    FilterHarness h(filter_.Get());
    ASSERT_EQ(h.Connect(MakeVideoType({MEDIASUBTYPE_YUY2, kWidth, kHeight, 16})), S_OK);

    // Each run stops the filter and starts it again, and state is re-created for each run, so both
    // runs must match a fresh record.
    for (int run = 0; run < 2; ++run) {  // each run starts rate control afresh
        SCOPED_TRACE(run);
        ASSERT_EQ(h.Run(), S_OK);
        int32_t state[2] = {256, 0};
        std::vector<std::vector<BYTE>> frames;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(h.Push(frame), S_OK);
            frames.push_back(h.Sink().LastData());
            // The same state array is passed on each call, so frame i is compared against the
            // library's output after i earlier frames have updated it.
            EXPECT_EQ(frames.back(),
                      LibraryFrame(frame, kWidth, kHeight, MJPG_FLAG_RATE_CONTROL, 100, state))
                << "frame " << i;
        }
        // All four pushes carry the same picture, so a difference between the first two frames can
        // only come from the record the first frame left behind.
        EXPECT_NE(frames[0], frames[1]) << "the second frame did not learn from the first";
        ASSERT_EQ(h.Stop(), S_OK);
    }
}

TEST_F(EncoderFilter, ASampleShorterThanTheFrameIsDroppedUnread) {
    constexpr int kWidth = 32, kHeight = 16;
    std::vector<BYTE> frame = Yuy2Frame(kWidth, kHeight);
    FilterHarness h(filter_.Get());
    ASSERT_EQ(h.Connect(MakeVideoType({MEDIASUBTYPE_YUY2, kWidth, kHeight, 16})), S_OK);
    ASSERT_EQ(h.Run(), S_OK);
    // One byte short of the frame size: the sample is accepted without error but nothing reaches
    // the sink.
    frame.pop_back();
    EXPECT_EQ(h.Push(frame), S_OK);
    EXPECT_EQ(h.Sink().Count(), 0);
    // Restoring the full length makes the next sample codeable; the value of the added byte does
    // not matter.
    frame.push_back(0x80);
    EXPECT_EQ(h.Push(frame), S_OK);
    EXPECT_EQ(h.Sink().Count(), 1);

    ComPtr<vex::media::IPinCounters> counters;
    ASSERT_EQ(h.FilterOutput()->QueryInterface(vex::media::IPinCounters::iid,
                                               counters.ReleaseAndGetVoidAddress()),
              S_OK);
    LONGLONG passed = 0, dropped = 0;
    // The output pin's counters show the short sample as dropped and the full one as passed.
    ASSERT_EQ(counters->GetCounters(&passed, &dropped), S_OK);
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(dropped, 1);
}

}  // namespace
}  // namespace vex::mjpgfilter::test
