// Identifiers, layouts, media types and the CUnknown base.
#include <gtest/gtest.h>
#include <platform/base/error_names.h>
#include <platform/media/cunknown.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/guids.h>
#include <platform/media/interfaces.h>
#include <platform/media/media_type.h>

#include <cstring>

namespace {

// Each identifier is compared as its canonical braced text, so a wrong value or byte order in any
// field shows up as a different string.
TEST(MediaDeclarations, IdentifiersHaveThePlatformValues) {
    EXPECT_EQ(vex::GuidText(MEDIATYPE_Video), "{73646976-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(vex::GuidText(MEDIASUBTYPE_YUY2), "{32595559-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(vex::GuidText(MEDIASUBTYPE_UYVY), "{59565955-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(vex::GuidText(MEDIASUBTYPE_MJPG), "{47504A4D-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(vex::GuidText(MEDIASUBTYPE_PCM), "{00000001-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(vex::GuidText(MEDIATYPE_Audio), "{73647561-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(vex::GuidText(IBaseFilter::iid), "{56A86895-0AD4-11CE-B03A-0020AF0BA770}");
    EXPECT_EQ(vex::GuidText(CLSID_FilterGraph), "{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
    EXPECT_EQ(vex::GuidText(IAMCrossbar::iid), "{C6E13380-30AC-11D0-A18C-00A0C9118956}");
    EXPECT_EQ(vex::GuidText(IKsPropertySet::iid), "{31EFAC30-515C-11D0-A9AA-00AA0061BE93}");
}

TEST(MediaDeclarations, HresultsHaveNames) {
    // The media codes are registered before HresultName and HresultText are asked to map them.
    vex::media::RegisterMediaHresultNames();
    EXPECT_EQ(vex::HresultName(VFW_E_NOT_CONNECTED), "VFW_E_NOT_CONNECTED");
    EXPECT_EQ(vex::HresultName(VFW_S_STATE_INTERMEDIATE), "VFW_S_STATE_INTERMEDIATE");
    EXPECT_EQ(static_cast<DWORD>(VFW_E_TYPE_NOT_ACCEPTED), 0x8004022Au);
    EXPECT_EQ(vex::HresultText(VFW_E_NOT_COMMITTED), "allocator not committed");
}

// Builds a complete YUY2 VideoInfo type at 16 bits per pixel. The image size is width × height ×
// 2, for example 720 × 480 × 2 = 691200, and it also becomes the sample size. Describe shows this
// frame time as 29.97fps.
CMediaType Yuy2(LONG width, LONG height) {
    CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    mt.SetFormatType(FORMAT_VideoInfo);
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    vih->AvgTimePerFrame = 333667;
    vih->bmiHeader = {40, width, height, 1, 16, MEDIASUBTYPE_YUY2.Data1, ULONG(width * height * 2),
                      0,  0,     0,      0};
    mt.SetSampleSize(vih->bmiHeader.biSizeImage);
    return mt;
}

TEST(MediaType, CopiesCompareAndPrint) {
    CMediaType a = Yuy2(720, 480);
    // b is equal to a by value but has its own format buffer. Changing b's width therefore leaves
    // a untouched and makes the two unequal.
    CMediaType b = a;
    EXPECT_EQ(a, b);
    EXPECT_NE(a.Format(), b.Format());
    reinterpret_cast<VIDEOINFOHEADER *>(b.Format())->bmiHeader.biWidth = 640;
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.Describe(), "Video/YUY2 VideoInfo 720x480 16bpp 29.97fps size 691200");

    // CreateMediaType gives a heap copy that compares equal to a plain AM_MEDIA_TYPE and is freed
    // with DeleteMediaType.
    AM_MEDIA_TYPE *raw = CreateMediaType(&a);
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(a == *raw);
    DeleteMediaType(raw);

    // A type with only the major type set is a pattern: a matches it, audio does not, and the
    // pattern alone is not fully specified.
    CMediaType partial(MEDIATYPE_Video);
    EXPECT_TRUE(a.MatchesPartial(partial));
    EXPECT_FALSE(a.MatchesPartial(CMediaType(MEDIATYPE_Audio)));
    EXPECT_FALSE(partial.IsFullySpecified());
    EXPECT_TRUE(a.IsFullySpecified());
    // The move takes b's format block and leaves b with a null format.
    CMediaType moved = std::move(b);
    EXPECT_EQ(b.Format(), nullptr);
    EXPECT_EQ(moved.Bitmap()->biWidth, 640);

    // A type given (a part of) its own format block keeps the bytes.
    moved.SetFormat(moved.Format(), moved.FormatLength());
    EXPECT_EQ(moved.Bitmap()->biWidth, 640);
}

// A test-only interface with its own IID. The protected destructor stops callers from deleting
// through IProbe, so lifetime goes through Release.
struct IProbe : IUnknown {
    static constexpr IID iid = vex::MakeGuid("3D2B0F9E-1C4A-4E55-8A6B-7F0C9D1E2A33");
    virtual int Value() = 0;

protected:
    ~IProbe() = default;
};

class Probe : public CUnknown, public IProbe {
public:
    explicit Probe(IUnknown *outer) : CUnknown("probe", outer) {}
    // QueryInterface, AddRef and Release all forward to GetOwner. When aggregated, every interface
    // the probe hands out therefore counts on, and answers for, the outer object.
    HRESULT QueryInterface(REFIID riid, void **p) override {
        return GetOwner()->QueryInterface(riid, p);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    // Only IProbe is added here. Every other IID, IUnknown included, falls through to the CUnknown
    // base.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **p) override {
        if (riid == IProbe::iid) return GetInterface(static_cast<IProbe *>(this), p);
        return CUnknown::NonDelegatingQueryInterface(riid, p);
    }
    int Value() override { return 7; }
};

// An outer object aggregating a Probe: the probe's interfaces count on the outer object.
class Outer : public vex::ComObject<IUnknown> {
public:
    // The inner probe is held by its non-delegating count; its delegating AddRef would raise the
    // outer's own count and keep the outer alive through its own member.
    Outer() : inner_(new Probe(this)) { inner_->NonDelegatingAddRef(); }
    ~Outer() override { inner_->NonDelegatingRelease(); }
    HRESULT QueryInterface(REFIID riid, void **p) override {
        // IProbe comes from the inner object's non-delegating query, but the pointer returned
        // still counts on the outer through Probe::AddRef.
        if (riid == IProbe::iid) return inner_->NonDelegatingQueryInterface(riid, p);
        return ComObject::QueryInterface(riid, p);
    }
    Probe *inner_;
};

TEST(CUnknownBase, AggregatesAndCountsObjects) {
    // The active count rises by one while Outer is alive, and CanUnloadModule reports S_FALSE
    // meanwhile. After the last Release the count is back to its starting value.
    const LONG before = vex::media::ActiveObjectCount();
    auto *outer = new Outer;
    EXPECT_EQ(vex::media::ActiveObjectCount(), before + 1);
    EXPECT_EQ(vex::media::CanUnloadModule(), S_FALSE);
    {
        vex::ComPtr<IProbe> probe;
        ASSERT_EQ(outer->QueryInterface(IProbe::iid, probe.ReleaseAndGetVoidAddress()), S_OK);
        EXPECT_EQ(probe->Value(), 7);
        // IUnknown through the inner object's interface is the outer identity.
        vex::ComPtr<IUnknown> identity;
        // Asking the inner interface for IUnknown reaches the outer object, so both give one
        // identity.
        ASSERT_EQ(probe->QueryInterface(IUnknown::iid, identity.ReleaseAndGetVoidAddress()), S_OK);
        EXPECT_EQ(identity.Get(), static_cast<IUnknown *>(outer));
    }
    outer->Release();
    EXPECT_EQ(vex::media::ActiveObjectCount(), before);

    // With no outer object the probe stands alone. The reference from NonDelegatingQueryInterface
    // is expected to be its only one.
    auto *alone = new Probe(nullptr);
    vex::ComPtr<IProbe> p;
    ASSERT_EQ(alone->NonDelegatingQueryInterface(IProbe::iid, p.ReleaseAndGetVoidAddress()), S_OK);
    p.Reset();  // the last reference deletes it
    EXPECT_EQ(vex::media::ActiveObjectCount(), before);
}

}  // namespace
