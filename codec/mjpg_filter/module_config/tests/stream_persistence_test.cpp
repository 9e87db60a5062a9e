// The stream image: Save, GetSizeMax and Load, including refused and damaged images.
#include <gtest/gtest.h>

#include <string>

#include "image_builder.h"
#include "memory_stream.h"
#include "recording_sink.h"
#include "stream_image.h"
#include "test_owner.h"

namespace module_config_test {
namespace {

std::vector<BYTE> Hex(const std::string &text) {
    std::vector<BYTE> out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<BYTE>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::vector<BYTE> SaveImage(IPersistStream &config) {
    MemoryStream stream;
    EXPECT_EQ(config.Save(&stream, TRUE), S_OK);
    return stream.data;
}

HRESULT LoadImage(IPersistStream &config, const std::vector<BYTE> &image) {
    MemoryStream stream(image);
    return config.Load(&stream);
}

// An owner whose state differs from the defaults everywhere a load could change it.
void MakeDistinct(TestOwner &owner) {
    owner.Commit(MJPGEncParam::UseInterlace, 1);
    owner.Commit(MJPGEncParam::InvertAVI1Order, 1);
    owner.Commit(MJPGEncParam::Quality, 40);
    owner.Param(MJPGEncParam::OneFieldOnly)->SetVisible(FALSE);
    owner.CommitChanges(nullptr);
    VARIANT pending = IntValue(55);
    owner.Param(MJPGEncParam::Quality)->SetValue(&pending, FALSE);
}

TEST(StreamImage, DefaultsSaveTo206BytesExactly) {
    TestOwner owner;
    const std::string tail = " 16 00 00 00 00 00 01 00 00 00";
    const std::vector<BYTE> expected =
        Hex("93 A2 03 43 D4 A3 07 40 BD 8C DD 0E 09 0E 97 1B 03 00 00 00 07 00 00 00"
            " 0D 3F EB 8E 56 D3 FC 4C A3 48 FC 18 E4 5A 74 72" +
            tail + " 24 25 E1 89 E6 4E 0B 48 A6 0C B4 27 68 30 9B AF" + tail +
            " 86 A5 D9 81 7A 10 6B 43 A5 47 7B CC 11 25 5B F1" + tail +
            " 52 A8 6E 85 C4 E9 A0 4E AE E5 3F 03 FB 79 C6 EF" + tail +
            " 54 32 DC 84 EF 80 EB 42 A9 F6 38 F2 10 51 20 1C" + tail +
            " 5F 59 32 8C DD 02 F0 41 87 82 B6 B4 9E B5 4F F9" + tail +
            " CE 88 B2 83 4E BF CF 48 B1 8A BE 36 7A 70 6D 18 16 00 4B 00 00 00 01 00 00 00");
    ASSERT_EQ(expected.size(), 206u);
    EXPECT_EQ(SaveImage(owner), expected);

    ULARGE_INTEGER size{};
    EXPECT_EQ(owner.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 276u);
    EXPECT_EQ(owner.GetSizeMax(nullptr), E_POINTER);
}

TEST(StreamImage, SavesCommittedValuesOfWritableParametersOnly) {
    TestOwner owner;
    MakeDistinct(owner);  // Quality committed 40, 55 pending
    ImageBuilder expected;
    expected.Header(3, 7)
        .IntRecord(MJPGEncParam::UseInterlace, 1)
        .IntRecord(MJPGEncParam::OneFieldOnly, 0, false)
        .IntRecord(MJPGEncParam::InvertFieldOrder, 0)
        .IntRecord(MJPGEncParam::InvertAVI1Order, 1)
        .IntRecord(MJPGEncParam::EnabledBitrateControl, 0)
        .IntRecord(MJPGEncParam::StrongBitrateControl, 0)
        .IntRecord(MJPGEncParam::Quality, 40);
    EXPECT_EQ(SaveImage(owner), expected.bytes);

    // The read-only "Serial" stays out, "Hidden" when excluded; "Free" is saved invisible.
    GenericOwner generic;
    ULARGE_INTEGER size{};
    generic.GetSizeMax(&size);
    EXPECT_EQ(size.QuadPart, 24u + 3 * 36);
    generic.excludeHidden = true;
    ImageBuilder generic3;
    generic3.Header(1, 2).IntRecord(GenericParam::Level, 5).IntRecord(GenericParam::Free, 0, false);
    EXPECT_EQ(SaveImage(generic), generic3.bytes);
}

TEST(StreamImage, SaveReportsAStreamThatTakesNotEverything) {
    TestOwner owner;
    MemoryStream full;
    full.writeLimit = 100;
    EXPECT_EQ(owner.Save(&full, TRUE), STG_E_MEDIUMFULL);
    EXPECT_EQ(owner.Save(nullptr, TRUE), E_POINTER);
}

TEST(StreamImage, LoadRestoresValuesAndVisibilityAndCommitsOnce) {
    TestOwner source;
    MakeDistinct(source);
    const std::vector<BYTE> image = SaveImage(source);

    TestOwner target;
    RecordingSink sink;
    target.AddCallback(&sink);
    MemoryStream stream(image);
    stream.data.insert(stream.data.end(), {0xAA, 0xBB});  // whatever follows stays unread
    EXPECT_EQ(target.Load(&stream), S_OK);
    EXPECT_EQ(stream.position, image.size());
    EXPECT_EQ(target.Store(), source.Store());
    EXPECT_FALSE(target.Visible(MJPGEncParam::OneFieldOnly));
    EXPECT_TRUE(target.Visible(MJPGEncParam::Quality));
    ASSERT_EQ(target.applied.size(), 1u) << "one commit at the end";
    EXPECT_EQ(target.applied[0], std::vector<GUID>(kAllIds.begin(), kAllIds.end()));
    EXPECT_EQ(sink.calls.size(), 1u);
    target.RemoveCallback(&sink);
    EXPECT_EQ(target.Load(nullptr), E_POINTER);
}

TEST(StreamImage, LoadIntoARunningOwnerLeavesTheValuesPending) {
    TestOwner source;
    MakeDistinct(source);
    TestOwner target;
    target.running = true;
    EXPECT_EQ(LoadImage(target, SaveImage(source)), S_OK);
    EXPECT_EQ(target.Committed(kQualityIndex), 75);
    EXPECT_EQ(target.Working(MJPGEncParam::Quality), 40);
    target.running = false;
    EXPECT_EQ(target.CommitChanges(nullptr), S_OK);
    EXPECT_EQ(target.Store(), source.Store());
}

TEST(StreamImage, RecordsAreTakenOneByOne) {
    // An unknown parameter is skipped, a refused value leaves its parameter alone, and values
    // of other kinds are converted by the parameter.
    constexpr GUID unknown = vex::MakeGuid("11111111-2222-3333-4444-555555555555");
    ImageBuilder image;
    image.Header(3, 6)
        .IntRecord(unknown, 1)
        .IntRecord(MJPGEncParam::Quality, 150)
        .IntRecord(MJPGEncParam::UseInterlace, 7)
        .Guid(MJPGEncParam::OneFieldOnly)
        .U16(VT_I2)
        .U16(1)
        .U32(1)
        .TextRecord(MJPGEncParam::InvertFieldOrder, VT_BSTR, u"1")
        .TextRecord(MJPGEncParam::InvertAVI1Order, VT_DECIMAL, u"1");
    TestOwner owner;
    EXPECT_EQ(LoadImage(owner, image.bytes), S_OK);
    EXPECT_EQ(owner.Store(), (std::array<INT, 7>{0, 1, 1, 1, 0, 0, 75}));
}

TEST(StreamImage, OtherFormatsAndVersionsAreRefusedAndChangeNothing) {
    constexpr GUID otherFormat = vex::MakeGuid("4303A293-A3D4-4007-BD8C-DD0E090E971C");
    struct Case {
        const char *what;
        std::vector<BYTE> image;
    };
    const Case cases[] = {
        {"version 2", ImageBuilder().Header(2, 1).IntRecord(MJPGEncParam::Quality, 10).bytes},
        {"version 4", ImageBuilder().Header(4, 1).IntRecord(MJPGEncParam::Quality, 10).bytes},
        {"another format",
         ImageBuilder().Header(3, 1, otherFormat).IntRecord(MJPGEncParam::Quality, 10).bytes},
        {"empty stream", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestOwner owner;
        MakeDistinct(owner);
        const Snapshot before = Snapshot::Of(owner);
        EXPECT_EQ(LoadImage(owner, c.image), E_FAIL);
        EXPECT_EQ(Snapshot::Of(owner), before);
    }
}

TEST(StreamImage, TruncatedImagesAreRefusedAtEveryLength) {
    TestOwner source;
    source.Commit(MJPGEncParam::Quality, 90);
    const std::vector<BYTE> image = SaveImage(source);
    for (std::size_t length = 0; length < image.size(); ++length) {
        TestOwner owner;
        MakeDistinct(owner);
        const Snapshot before = Snapshot::Of(owner);
        EXPECT_EQ(LoadImage(owner, {image.begin(), image.begin() + length}), E_FAIL) << length;
        EXPECT_EQ(Snapshot::Of(owner), before) << length;
    }
}

TEST(StreamImage, ImpossibleTextRecordsAreRefused) {
    struct Case {
        const char *what;
        std::vector<BYTE> image;
    };
    auto withText = [](std::initializer_list<int> raw) {
        return ImageBuilder()
            .Header(3, 2)
            .IntRecord(MJPGEncParam::Quality, 10)
            .Guid(MJPGEncParam::UseInterlace)
            .U16(VT_BSTR)
            .Raw(raw)
            .U32(1)
            .bytes;
    };
    const Case cases[] = {
        {"odd length", withText({3, 0, 0, 0, '1', 0, 0})},
        {"length without room for the terminator", withText({1, 0, 0, 0, 0})},
        {"no terminator", withText({4, 0, 0, 0, '1', 0, '1', 0})},
        {"length beyond the stream", withText({0xF0, 0xFF, 0xFF, 0x7F, '1', 0, 0, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestOwner owner;
        const Snapshot before = Snapshot::Of(owner);
        EXPECT_EQ(LoadImage(owner, c.image), E_FAIL);
        EXPECT_EQ(Snapshot::Of(owner), before);
    }
}

TEST(StreamImage, TextValuesAreWrittenAsUtf16WithATerminatorAndReadBack) {
    using ModuleConfig::detail::AppendValue;
    const struct {
        const char *what;
        BSTR text;
        std::vector<BYTE> bytes;  // type code, length, characters, terminator
        bool readsBack;
    } cases[] = {
        {"beyond Latin",
         SysAllocString(u"\u65E5\u672C\u00E9"),
         {8, 0, 8, 0, 0, 0, 0xE5, 0x65, 0x2C, 0x67, 0xE9, 0, 0, 0},
         true},
        {"empty", SysAllocString(u""), {8, 0, 2, 0, 0, 0, 0, 0}, true},
        {"null", nullptr, {8, 0, 0, 0, 0, 0}, true},
        // Made from a byte count: written as it is, and then refused by the reader.
        {"odd byte length",
         SysAllocStringByteLen("abc", 3),
         {8, 0, 5, 0, 0, 0, 'a', 'b', 'c', 0, 0},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModuleConfig::detail::VariantHolder value;
        value->vt = VT_BSTR;
        value->bstrVal = c.text;
        std::vector<BYTE> written;
        AppendValue(written, *value.get());
        EXPECT_EQ(written, c.bytes);

        // One record: count, identifier, the value, visible.
        std::vector<BYTE> image = ImageBuilder().U32(1).Guid(MJPGEncParam::Quality).bytes;
        image.insert(image.end(), written.begin(), written.end());
        image.insert(image.end(), {1, 0, 0, 0});
        MemoryStream stream(image);
        std::vector<ModuleConfig::detail::ParamRecord> records;
        ASSERT_EQ(ModuleConfig::detail::ImageReader(&stream).ReadRecords(records), c.readsBack);
        if (!c.readsBack) continue;
        ASSERT_EQ(records.size(), 1u);
        const VARIANT &back = *records[0].value.get();
        EXPECT_EQ(back.vt, VT_BSTR);
        EXPECT_EQ(back.bstrVal == nullptr, c.text == nullptr);
        EXPECT_EQ(std::u16string(back.bstrVal ? back.bstrVal : u"", SysStringLen(back.bstrVal)),
                  std::u16string(c.text ? c.text : u"", SysStringLen(c.text)));
    }
}

TEST(StreamImage, PlatformStreamRoundTrip) {
    // The same image through a stream of an in-memory compound file.
    ComPtr<ILockBytes> bytes;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(),
                                           STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                           storage.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(u"Filter", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                    0, 0, stream.ReleaseAndGetAddressOf()),
              S_OK);
    TestOwner source;
    MakeDistinct(source);
    ASSERT_EQ(source.Save(stream.Get(), TRUE), S_OK);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    TestOwner target;
    EXPECT_EQ(target.Load(stream.Get()), S_OK);
    EXPECT_EQ(target.Store(), source.Store());
}

}  // namespace
}  // namespace module_config_test
