// IGraphBuilder::RenderFile and AddSourceFilter: the source filter is chosen by the file's bytes
// (check-bytes patterns registered under Media Type), by its extension, or is the File Source
// (Async).
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/filter_mapper.h>
#include <platform/media/source.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>

#include <filesystem>
#include <fstream>

#include "filter_registry.h"
#include "media_test_support.h"

namespace vex::media::test {
namespace {

// The class that both the check-bytes entries and the extension entry name as their Source Filter;
// SetUp registers its factory with the COM runtime, and each case compares the created filter's
// class ID with it.
constexpr CLSID kClipSourceClsid = vex::MakeGuid("4F1D2A63-8B7C-4E05-9A3D-E6C2B1F04A58");
// The subtype the patterns are registered under; a ClipSource is expected to report it back
// through GetCurFile, whether its bytes or its extension chose it.
constexpr GUID kClipSubtype = vex::MakeGuid("9A2C4E61-3B5D-4F78-8C1E-2D7B6A0F9E43");

// A file source that pushes three small video samples, whatever the file holds, and remembers
// what it was loaded with.
class ClipSource final : public CSource, public IFileSourceFilter {
public:
    // The output pin is created against this filter; no pointer to it is kept in this class.
    ClipSource() : CSource("Clip Source", nullptr, kClipSourceClsid) { new Stream(this); }

    // The three IUnknown methods forward to the owner object; interfaces are answered by
    // NonDelegatingQueryInterface, which adds IFileSourceFilter to those CSource answers.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IFileSourceFilter::iid)
            return GetInterface(static_cast<IFileSourceFilter *>(this), object);
        return CSource::NonDelegatingQueryInterface(riid, object);
    }
    // Loading only records the name and the subtype; the file is never opened, so the samples are
    // the same whatever the file holds. A null type records GUID_NULL.
    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE *type) override {
        file_ = fileName;
        subtype_ = type ? type->subtype : GUID_NULL;
        return S_OK;
    }
    // The name is returned in a CoTaskMemAlloc block sized for the terminator too (6 WCHARs for
    // "a.bin"), which the caller frees with CoTaskMemFree. The type, when asked for, is rebuilt as
    // video with the recorded subtype and no format block.
    HRESULT GetCurFile(LPWSTR *fileName, AM_MEDIA_TYPE *type) override {
        if (!fileName) return E_POINTER;
        *fileName = static_cast<LPWSTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(WCHAR)));
        std::copy(file_.c_str(), file_.c_str() + file_.size() + 1, *fileName);
        if (type) {
            *type = AM_MEDIA_TYPE{};
            type->majortype = MEDIATYPE_Video;
            type->subtype = subtype_;
        }
        return S_OK;
    }

private:
    class Stream final : public CSourceStream {
    public:
        explicit Stream(CSource *filter) : CSourceStream("clip output", filter, u"Output") {}
        // Every sample is offered as 16-byte YUY2 video, matching the 16-byte buffer asked for
        // below and the length FillBuffer sets.
        HRESULT GetMediaType(CMediaType *type) override {
            *type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
            type->SetSampleSize(16);
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *) override {
            // One buffer of 16 bytes, alignment 1, no prefix; what the allocator actually grants
            // lands in got and is not checked.
            ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
            return allocator->SetProperties(&want, &got);
        }
        // Runs as the streaming thread starts, so each run counts its samples from zero again.
        HRESULT OnThreadCreate() override {
            sent_ = 0;
            return S_OK;
        }
        HRESULT FillBuffer(IMediaSample *sample) override {
            // The post-increment lets the calls with sent_ at 0, 1 and 2 deliver a sample; the
            // fourth returns S_FALSE, which ends the stream, so each run sends three samples and
            // then ends.
            if (sent_++ == 3) return S_FALSE;
            return sample->SetActualDataLength(16);
        }

    private:
        int sent_ = 0;
    };

    std::u16string file_;
    GUID subtype_{};
};

class RenderFile : public ::testing::Test {
protected:
    // Each test gets its own COM initialisation and a fresh registration of the clip source
    // factory; TearDown undoes both in reverse order.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        RegisterMediaClasses();
        com::RegisterBuiltinClass(kClipSourceClsid, [](IUnknown *, REFIID riid, void **object) {
            ComPtr<IBaseFilter> made(new ClipSource);
            return made->QueryInterface(riid, object);
        });
        // The Null Renderer renders any video, so that RenderFile can finish a graph.
        ComPtr<IFilterMapper2> mapper;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                   IFilterMapper2::iid, mapper.ReleaseAndGetVoidAddress()),
                  S_OK);
        // GUID_NULL as the subtype stands for any subtype, so this single pin type covers the YUY2
        // video ClipSource sends.
        const REGPINTYPES any{&MEDIATYPE_Video, &GUID_NULL};
        // One renderer input pin, one instance, one media type and no mediums.
        const REGFILTERPINS2 pin{REG_PINFLAG_B_RENDERER, 1, 1, &any, 0, nullptr, nullptr};
        REGFILTER2 data{};
        // Version 2 selects the rgPins2 form of the pin list.
        data.dwVersion = 2;
        data.dwMerit = MERIT_UNLIKELY;
        data.cPins2 = 1;
        data.rgPins2 = &pin;
        ASSERT_EQ(mapper->RegisterFilter(CLSID_NullRenderer, u"Null Renderer", nullptr, nullptr,
                                         nullptr, &data),
                  S_OK);
        // Clips: "VEX1" at 0, or "A?" at 4 (the mask drops the second byte), or "END!" as the
        // last four bytes; and the extension ".vexclip".
        const std::u16string subtypeKey =
            u"Media Type\\" + GuidString(MEDIATYPE_Video) + u"\\" + GuidString(kClipSubtype);
        // Each numbered value is one pattern: offset, length, mask and value in hex. An empty mask
        // compares every bit; a negative offset counts back from the end of the file. A file that
        // matches any one pattern gets the named source: in "masked.bin" the mask's zero byte
        // ignores the 'Z' after the 'A' at offset 4.
        WriteValues(subtypeKey, {{u"Source Filter", GuidString(kClipSourceClsid)},
                                 {u"0", u"0,4,,56455831"},
                                 {u"1", u"4, 2, FF00, 4100"},
                                 {u"2", u"-4,4,FFFFFFFF,454E4421"},
                                 {u"3", u"0,4,,zz"}});  // damaged: never matches
        // Consulted when no pattern matched: "plain.vexclip" holds only "anything" and still gets
        // the clip source, with the subtype given here.
        WriteValues(u"Media Type\\Extensions\\.vexclip",
                    {{u"Source Filter", GuidString(kClipSourceClsid)},
                     {u"Media Type", GuidString(MEDIATYPE_Video)},
                     {u"Subtype", GuidString(kClipSubtype)}});
    }
    void TearDown() override {
        com::UnregisterBuiltinClass(kClipSourceClsid);
        CoUninitialize();
    }

    // Braced GUID text, 38 characters plus the terminator, so 40 WCHARs is enough.
    static std::u16string GuidString(const GUID &g) {
        WCHAR text[40];
        StringFromGUID2(g, text, 40);
        return text;
    }
    static void WriteValues(
        const std::u16string &path,
        std::initializer_list<std::pair<const char16_t *, std::u16string>> values) {
        UniqueHKey key;
        // RegCreateKeyEx also opens a key that already exists, so writing the same values again
        // overwrites them and does not fail.
        ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        // An ASSERT failing here ends only this helper; the caller carries on unless it checks for
        // a fatal failure.
        for (const auto &[name, text] : values)
            ASSERT_EQ(detail::WriteText(key.Get(), name, text), S_OK);
    }
    // Writes the bytes unchanged (binary mode) into the temporary folder and returns the path as
    // UTF-16, the form the graph calls take. The unnamed stream closes at the end of its
    // statement, so the file is complete before the path is returned.
    std::u16string File(const char *name, std::string_view bytes) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return Utf8ToUtf16(path.string());
    }

    vex::testing::TempFolder folder;
    // Initialised from folder's path, so it must stay declared after folder; members are destroyed
    // in reverse order, so it goes before the folder does.
    vex::testing::ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};
};

TEST_F(RenderFile, TheSourceIsChosenByBytesThenExtension) {
    struct Case {
        const char *name;
        std::string_view bytes;
        // When false, the File Source (Async) is expected, CLSID_AsyncReader.
        bool clip;  // the clip source reads it (else the File Source (Async))
    };
    // "short.bin" has three bytes, too few for a four-byte pattern; "near.bin" differs from the
    // first pattern in its fourth byte; in "ending.bin" the last four bytes read are "6789", so
    // the tail pattern fails.
    const Case cases[] = {
        {"magic.bin", "VEX1 and more", true},
        {"masked.bin", "....AZ..", true},
        {"tail.bin", "0123456789END!", true},
        {"short.bin", "VEX", false},  // shorter than the pattern
        {"near.bin", "VEX2 and more", false},
        {"ending.bin", "END!0123456789", false},  // "END!" not at the end
        {"plain.vexclip", "anything", true},
        {"plain.bin", "anything", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = File(c.name, c.bytes);
        // A fresh graph for each case, so a filter from an earlier case can neither be reused nor
        // found by name.
        auto graph = NewGraph();
        ComPtr<IBaseFilter> source;
        ASSERT_EQ(graph->AddSourceFilter(path.c_str(), u"Source", source.ReleaseAndGetAddressOf()),
                  S_OK);
        CLSID clsid{};
        source->GetClassID(&clsid);
        EXPECT_EQ(clsid, c.clip ? kClipSourceClsid : CLSID_AsyncReader);
        LPWSTR loaded = nullptr;
        AM_MEDIA_TYPE type{};
        // Whichever source was chosen must expose IFileSourceFilter and report the exact path it
        // was given. The subtype is checked only for the clip source.
        ASSERT_EQ(As<IFileSourceFilter>(source.Get())->GetCurFile(&loaded, &type), S_OK);
        EXPECT_EQ(std::u16string(loaded), path);
        CoTaskMemFree(loaded);
        if (c.clip) {
            EXPECT_EQ(type.subtype, kClipSubtype);
        }
        // Releases any format block the source attached, so nothing leaks from one case to the
        // next.
        FreeMediaType(type);
        ComPtr<IBaseFilter> found;
        // AddSourceFilter must also add the filter to the graph under the name passed in.
        EXPECT_EQ(graph->FindFilterByName(u"Source", found.ReleaseAndGetAddressOf()), S_OK);
    }
}

TEST_F(RenderFile, RendersEveryOutputOrLeavesTheGraphAsItWas) {
    // A clip: its source and a renderer, and the stream plays to its end.
    {
        auto graph = NewGraph();
        const std::u16string path = File("clip.bin", "VEX1");
        // With a null playlist name, RenderFile adds the source under the file's path, which the
        // lookup below relies on. The renderer must be the Null Renderer registered in SetUp.
        ASSERT_EQ(graph->RenderFile(path.c_str(), nullptr), S_OK);
        ComPtr<IBaseFilter> source, renderer;
        EXPECT_EQ(graph->FindFilterByName(path.c_str(), source.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(graph->FindFilterByName(u"Null Renderer", renderer.ReleaseAndGetAddressOf()),
                  S_OK);
        auto control = As<IMediaControl>(graph.Get());
        ASSERT_PRED1(Started, control->Run());
        LONG code = 0;
        // The clip source's three samples end the stream, so EC_COMPLETE should arrive well inside
        // the 5000 ms wait.
        EXPECT_EQ(As<IMediaEvent>(graph.Get())->WaitForCompletion(5000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        control->Stop();
    }
    // Bytes nothing parses, and a missing file: refused, nothing left in the graph.
    const std::u16string unreadable = File("data.bin", "nothing known");
    const std::u16string missing = Utf8ToUtf16((folder / "missing.bin").string());
    // "data.bin" matches no pattern or extension and gets the async reader, which the graph then
    // cannot render. The missing file fails before any source loads. Either way RenderFile must
    // remove whatever it added.
    for (const auto &[path, expected] :
         {std::pair{unreadable, VFW_E_CANNOT_RENDER},
          std::pair{missing, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}}) {
        auto graph = NewGraph();
        EXPECT_EQ(graph->RenderFile(path.c_str(), nullptr), expected) << Name(expected);
        ComPtr<IEnumFilters> filters;
        ASSERT_EQ(graph->EnumFilters(filters.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IBaseFilter> any;
        // S_FALSE when asking for one filter means the enumeration is empty, so the failed call
        // left no filter behind.
        EXPECT_EQ(filters->Next(1, any.ReleaseAndGetAddressOf(), nullptr), S_FALSE);
    }
    // The application's form of the call.
    auto graph = NewGraph();
    const std::u16string path = File("again.bin", "VEX1");
    // IMediaControl::RenderFile takes a BSTR, so the path is copied into one and freed after the
    // call.
    BSTR file = SysAllocString(path.c_str());
    EXPECT_EQ(As<IMediaControl>(graph.Get())->RenderFile(file), S_OK);
    SysFreeString(file);
}

}  // namespace
}  // namespace vex::media::test
