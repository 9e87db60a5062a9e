// The filter mapper, the system device enumerator, its monikers and property bags, against a
// registry of the test's own.
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/com/runtime.h>
#include <platform/media/device_enum.h>
#include <platform/media/filter_mapper.h>
#include <platform/storage/storage.h>
#include <platform/testing/temp_folder.h>

#include <string>
#include <vector>

#include "device_moniker.h"

namespace {

using vex::ComPtr;

// The mapper and enumerator see only these media-type and class identifiers; the three class ids
// are registered as creatable classes in SetUp.
constexpr GUID kVideo = vex::MakeGuid("73646976-0000-0010-8000-00AA00389B71");
constexpr GUID kYuy2 = vex::MakeGuid("32595559-0000-0010-8000-00AA00389B71");
constexpr GUID kRgb32 = vex::MakeGuid("E436EB7E-524F-11CE-9F53-0020AF0BA770");
constexpr CLSID kFirst = vex::MakeGuid("0A000001-0000-0000-0000-000000000001");
constexpr CLSID kSecond = vex::MakeGuid("0A000001-0000-0000-0000-000000000002");
constexpr CLSID kThird = vex::MakeGuid("0A000001-0000-0000-0000-000000000003");

// A creatable class standing in for a filter: an object that says which class made it.
struct Made final : vex::ComObject<IPersist> {
    // Reports, through GetClassID, the class it was made for, so a bound moniker shows which
    // factory or provider created it.
    explicit Made(const CLSID &c) : clsid(c) {}
    HRESULT GetClassID(CLSID *out) override { return *out = clsid, S_OK; }
    CLSID clsid;
};

class Registration : public ::testing::Test {
protected:
    // COM starts first, then each of the three class ids gets a factory creating Made for that id,
    // then the mapper and enumerator are created. folder and env are fields, so the registry
    // directory is already set before SetUp runs.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        for (const CLSID &c : {kFirst, kSecond, kThird})
            vex::com::RegisterBuiltinClass(c, [c](IUnknown *, REFIID riid, void **object) {
                ComPtr<IPersist> made;
                made.Attach(new Made(c));
                return made->QueryInterface(riid, object);
            });
        ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                   IFilterMapper2::iid, mapper.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                   ICreateDevEnum::iid, devices.ReleaseAndGetVoidAddress()),
                  S_OK);
    }
    // Both COM pointers are released before the classes are unregistered and COM shuts down, so
    // neither outlives the runtime.
    void TearDown() override {
        mapper.Reset();
        devices.Reset();
        for (const CLSID &c : {kFirst, kSecond, kThird}) vex::com::UnregisterBuiltinClass(c);
        CoUninitialize();
    }

    // A transform: video in, the given subtype out.
    HRESULT Register(const CLSID &clsid, const char16_t *name, DWORD merit, const CLSID *category,
                     const GUID &outSubtype, const char16_t *instance = nullptr) {
        // Every registration has one input pin taking YUY2 video and one output pin producing
        // outSubtype, in version-2 filter data. When instance is given, it names the registry
        // entry apart from the friendly name.
        const REGPINTYPES in{&kVideo, &kYuy2};
        const REGPINTYPES out{&kVideo, &outSubtype};
        const REGFILTERPINS2 pins[] = {{0, 1, 1, &in, 0, nullptr, nullptr},
                                       {REG_PINFLAG_B_OUTPUT, 1, 1, &out, 0, nullptr, nullptr}};
        REGFILTER2 data{};
        data.dwVersion = 2;
        data.dwMerit = merit;
        data.cPins2 = 2;
        data.rgPins2 = pins;
        return mapper->RegisterFilter(clsid, name, nullptr, category, instance, &data);
    }

    struct Seen {
        std::u16string name;
        CLSID clsid;
    };
    // Enumerates a category; for each moniker it reads FriendlyName from its property bag and
    // binds the object to learn its class id. If binding yields nothing, clsid stays GUID_NULL.
    // When no enumerator comes back, as for an empty category, the list is empty.
    std::vector<Seen> List(const CLSID &category, DWORD flags = 0, HRESULT expected = S_OK) {
        std::vector<Seen> seen;
        ComPtr<IEnumMoniker> monikers;
        EXPECT_EQ(
            devices->CreateClassEnumerator(category, monikers.ReleaseAndGetAddressOf(), flags),
            expected);
        if (!monikers) return seen;
        ComPtr<IMoniker> m;
        // Monikers are fetched one at a time, and the loop ends on the first result other than
        // S_OK.
        while (monikers->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            ComPtr<IPropertyBag> bag;
            EXPECT_EQ(m->BindToStorage(nullptr, nullptr, IPropertyBag::iid,
                                       bag.ReleaseAndGetVoidAddress()),
                      S_OK);
            VARIANT v;
            VariantInit(&v);
            EXPECT_EQ(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
            // The name is copied into the u16string before VariantClear frees the BSTR.
            Seen s{v.bstrVal, GUID_NULL};
            VariantClear(&v);
            ComPtr<IPersist> filter;
            EXPECT_EQ(
                m->BindToObject(nullptr, nullptr, IPersist::iid, filter.ReleaseAndGetVoidAddress()),
                S_OK);
            if (filter) filter->GetClassID(&s.clsid);
            seen.push_back(s);
        }
        return seen;
    }

    // Each test gets a fresh temporary registry folder, so registrations from one test never
    // appear in another.
    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};
    ComPtr<IFilterMapper2> mapper;
    ComPtr<ICreateDevEnum> devices;
};

TEST_F(Registration, CategoriesListByFriendlyNameInRegistrationOrder) {
    // With nothing registered the call returns S_FALSE and no enumerator, so List returns empty.
    List(CLSID_VideoCompressorCategory, 0, S_FALSE);  // empty: S_FALSE and no enumerator
    // Instance names sort the other way round than the registrations came.
    ASSERT_EQ(Register(kSecond, u"Same Name", MERIT_DO_NOT_USE, &CLSID_VideoCompressorCategory,
                       kRgb32, u"Z Same Name"),
              S_OK);
    ASSERT_EQ(Register(kFirst, u"Same Name", MERIT_NORMAL, &CLSID_VideoCompressorCategory, kRgb32,
                       u"A Same Name"),
              S_OK);
    ASSERT_EQ(Register(kThird, u"Other", MERIT_NORMAL, &CLSID_VideoCompressorCategory, kRgb32),
              S_OK);
    // Expected order is kSecond, kFirst, kThird, as registered.
    const auto seen = List(CLSID_VideoCompressorCategory);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, u"Same Name");
    EXPECT_EQ(seen[0].clsid, kSecond);  // first registered, whatever its class id
    EXPECT_EQ(seen[1].name, u"Same Name");
    EXPECT_EQ(seen[1].clsid, kFirst);
    EXPECT_EQ(seen[2].name, u"Other");

    // Re-registering keeps the place; the merit floor leaves out what must not be used.
    ASSERT_EQ(Register(kSecond, u"Same Name", MERIT_DO_NOT_USE, &CLSID_VideoCompressorCategory,
                       kRgb32, u"Z Same Name"),
              S_OK);
    // Registering kSecond again under the same instance keeps it first instead of moving it to the
    // end.
    EXPECT_EQ(List(CLSID_VideoCompressorCategory)[0].clsid, kSecond);
    // The floor leaves out kSecond, the only entry at MERIT_DO_NOT_USE, so three become two.
    EXPECT_EQ(List(CLSID_VideoCompressorCategory, CDEF_MERIT_ABOVE_DO_NOT_USE).size(), 2u);

    EXPECT_EQ(vex::media::CategoryName(CLSID_VideoCompressorCategory), u"Video Compressors");
    const auto known = vex::media::KnownCategories();
    EXPECT_NE(std::find(known.begin(), known.end(), CLSID_VideoCompressorCategory), known.end());

    // Removal: present entries go, absent ones say so.
    EXPECT_EQ(mapper->UnregisterFilter(&CLSID_VideoCompressorCategory, u"Z Same Name", kSecond),
              S_OK);
    // Removing the same entry a second time reports HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
    EXPECT_EQ(mapper->UnregisterFilter(&CLSID_VideoCompressorCategory, u"Z Same Name", kSecond),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(List(CLSID_VideoCompressorCategory).size(), 2u);
}

// Version-1 pin data names each pin and the pin it connects to. No category is given, and the
// display name below shows the legacy filter category.
TEST_F(Registration, PropertyBagsGiveTextRecordsAndConversions) {
    ComPtr<IMoniker> moniker;
    const REGPINTYPES type{&kVideo, nullptr};
    const REGFILTERPINS pins[] = {
        {const_cast<LPWSTR>(u"Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 1, &type},
        {const_cast<LPWSTR>(u"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 1, &type}};
    REGFILTER2 data{};
    data.dwVersion = 1;
    data.dwMerit = MERIT_DO_NOT_USE;
    data.cPins = 2;
    data.rgPins = pins;
    // The out-parameter receives a moniker for the new entry.
    ASSERT_EQ(mapper->RegisterFilter(kFirst, u"Encoder", moniker.ReleaseAndGetAddressOf(), nullptr,
                                     nullptr, &data),
              S_OK);
    ASSERT_TRUE(moniker);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(
        moniker->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.ReleaseAndGetVoidAddress()),
        S_OK);
    VARIANT v;
    VariantInit(&v);
    // CLSID reads back as the braced text that FormatGuid produces.
    ASSERT_EQ(bag->Read(u"CLSID", &v, nullptr), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), vex::FormatGuid(kFirst));
    VariantClear(&v);
    // FilterData is stored as a byte array and decodes to the registered merit and pins. The null
    // subtype given at registration reads back as GUID_NULL.
    ASSERT_EQ(bag->Read(u"FilterData", &v, nullptr), S_OK);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    const auto decoded = vex::media::DecodeFilterData(static_cast<const BYTE *>(v.parray->pvData),
                                                      v.parray->rgsabound[0].cElements);
    VariantClear(&v);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->merit, MERIT_DO_NOT_USE);
    ASSERT_EQ(decoded->pins.size(), 2u);
    EXPECT_EQ(decoded->pins[0].name, u"Input");
    EXPECT_EQ(decoded->pins[0].connectsToPin, u"Output");
    EXPECT_EQ(decoded->pins[1].flags, REG_PINFLAG_B_OUTPUT);
    ASSERT_EQ(decoded->pins[1].types.size(), 1u);
    EXPECT_EQ(decoded->pins[1].types[0].first, kVideo);
    EXPECT_EQ(decoded->pins[1].types[0].second, GUID_NULL);

    v.vt = VT_I4;  // asking for another kind converts
    // The CLSID text cannot become an integer, so the read fails with DISP_E_TYPEMISMATCH.
    EXPECT_EQ(bag->Read(u"CLSID", &v, nullptr), DISP_E_TYPEMISMATCH);
    VariantInit(&v);
    // A value that is not present gives E_INVALIDARG.
    EXPECT_EQ(bag->Read(u"NoSuchValue", &v, nullptr), E_INVALIDARG);
    v.vt = VT_I4;
    v.lVal = 42;
    EXPECT_EQ(bag->Write(u"Extra", &v), S_OK);
    VariantInit(&v);
    v.vt = VT_BSTR;
    // The integer 42, written and then read with VT_BSTR requested, converts to the text "42".
    ASSERT_EQ(bag->Read(u"Extra", &v, nullptr), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), u"42");
    VariantClear(&v);

    // The display name, equality and a moniker saved and loaded again.
    LPOLESTR name = nullptr;
    // The display name is "@device:sw:", the category and the class id, joined by a backslash.
    ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"@device:sw:" + vex::FormatGuid(CLSID_LegacyAmFilterCategory) +
                                        u"\\" + vex::FormatGuid(kFirst));
    CoTaskMemFree(name);
    ComPtr<ILockBytes> bytes;
    // The moniker is saved into a stream of an in-memory compound file, rewound, and loaded into a
    // moniker made for other values. IsEqual goes from S_FALSE to S_OK only because of the load.
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(),
                                           STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                           storage.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(u"m", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    stream.ReleaseAndGetAddressOf()),
              S_OK);
    ASSERT_EQ(moniker->Save(stream.Get(), TRUE), S_OK);
    stream->Seek({}, STREAM_SEEK_SET, nullptr);
    ComPtr<IMoniker> loaded;
    loaded.Attach(vex::media::detail::NewRegistryMoniker(GUID_NULL, u"x"));
    EXPECT_EQ(loaded->IsEqual(moniker.Get()), S_FALSE);
    ASSERT_EQ(loaded->Load(stream.Get()), S_OK);
    EXPECT_EQ(loaded->IsEqual(moniker.Get()), S_OK);
    ComPtr<IPersist> filter;
    ASSERT_EQ(
        loaded->BindToObject(nullptr, nullptr, IPersist::iid, filter.ReleaseAndGetVoidAddress()),
        S_OK);

    // An entry removed under a moniker: binding says there is no object.
    ASSERT_EQ(mapper->UnregisterFilter(nullptr, nullptr, kFirst), S_OK);
    // A null category and instance remove the entry by class id alone. The loaded moniker then
    // fails to bind with MK_E_NOOBJECT because the entry it names is gone.
    EXPECT_EQ(
        loaded->BindToObject(nullptr, nullptr, IPersist::iid, filter.ReleaseAndGetVoidAddress()),
        vex::media::detail::MK_E_NOOBJECT);
}

// The provider adds one device entry with its own create function. Registered filters are listed
// first, then provider devices, and made counts how often create runs.
TEST_F(Registration, ProvidersAddDevicesAfterRegisteredFilters) {
    int made = 0;
    // The returned cookie is what RemoveDeviceProvider takes to drop this provider.
    const int cookie = vex::media::AddDeviceProvider(CLSID_VideoInputDeviceCategory, [&made] {
        vex::media::DeviceEntry card;
        card.friendlyName = u"Card 0";
        card.clsid = kThird;
        card.instance = u"card0";
        card.properties = {{u"DevicePath", u"/dev/card0"}};
        // create makes Made(kSecond) although the entry's clsid is kThird, so the class id read
        // after binding shows that binding went through create.
        card.create = [&made](REFIID riid, void **object) {
            ++made;
            ComPtr<IPersist> filter;
            filter.Attach(new Made(kSecond));
            return filter->QueryInterface(riid, object);
        };
        return std::vector{card};
    });
    ASSERT_EQ(
        Register(kFirst, u"Registered", MERIT_DO_NOT_USE, &CLSID_VideoInputDeviceCategory, kRgb32),
        S_OK);
    auto seen = List(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, u"Registered");
    EXPECT_EQ(seen[1].name, u"Card 0");
    EXPECT_EQ(seen[1].clsid, kSecond);  // made by the provider's own creator
    // List binds each moniker once, so create has run exactly once.
    EXPECT_EQ(made, 1);
    // Each flag narrows the list to one of the two entries; the PNP flag gives the card, as the
    // bag read below shows.
    EXPECT_EQ(List(CLSID_VideoInputDeviceCategory, CDEF_DEVMON_PNP_DEVICE).size(), 1u);
    EXPECT_EQ(List(CLSID_VideoInputDeviceCategory, CDEF_DEVMON_FILTER).size(), 1u);

    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(
        devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory,
                                       monikers.ReleaseAndGetAddressOf(), CDEF_DEVMON_PNP_DEVICE),
        S_OK);
    ComPtr<IMoniker> card;
    ASSERT_EQ(monikers->Next(1, card.ReleaseAndGetAddressOf(), nullptr), S_OK);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(
        card->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.ReleaseAndGetVoidAddress()),
        S_OK);
    VARIANT v;
    VariantInit(&v);
    // Property names match without regard to case, so "devicepath" finds DevicePath.
    ASSERT_EQ(bag->Read(u"devicepath", &v, nullptr), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), u"/dev/card0");
    VariantClear(&v);
    // The device's bag refuses writes with E_ACCESSDENIED.
    EXPECT_EQ(bag->Write(u"DevicePath", &v), E_ACCESSDENIED);

    vex::media::RemoveDeviceProvider(cookie);
    // After removal only the registered filter is listed.
    EXPECT_EQ(List(CLSID_VideoInputDeviceCategory).size(), 1u);
    EXPECT_EQ(card->BindToObject(nullptr, nullptr, IPersist::iid, bag.ReleaseAndGetVoidAddress()),
              S_OK)
        << "a moniker in hand keeps the device it was made for";
}

TEST_F(Registration, MatchingFiltersByTypeAndMerit) {
    // kSecond is registered twice, once with no category and once among compressors, yet it is
    // matched as one candidate.
    ASSERT_EQ(Register(kFirst, u"Low", MERIT_UNLIKELY, nullptr, kRgb32), S_OK);
    ASSERT_EQ(Register(kSecond, u"High", MERIT_PREFERRED, nullptr, kRgb32), S_OK);
    ASSERT_EQ(Register(kThird, u"Never", MERIT_DO_NOT_USE, nullptr, kRgb32), S_OK);
    // The same class in a second category is one candidate.
    ASSERT_EQ(Register(kSecond, u"High", MERIT_PREFERRED, &CLSID_VideoCompressorCategory, kRgb32),
              S_OK);

    // in and out hold major/subtype pairs, so the pair count is half the vector's size. An empty
    // vector puts no type condition on that side, and bExact defaults to FALSE.
    auto names = [&](DWORD merit, std::vector<GUID> in, std::vector<GUID> out, BOOL exact = FALSE) {
        ComPtr<IEnumMoniker> found;
        EXPECT_EQ(mapper->EnumMatchingFilters(
                      found.ReleaseAndGetAddressOf(), 0, exact, merit, TRUE,
                      static_cast<DWORD>(in.size() / 2), in.data(), nullptr, nullptr, FALSE, TRUE,
                      static_cast<DWORD>(out.size() / 2), out.data(), nullptr, nullptr),
                  S_OK);
        std::vector<std::u16string> list;
        ComPtr<IMoniker> m;
        while (found->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            ComPtr<IPropertyBag> bag;
            m->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.ReleaseAndGetVoidAddress());
            VARIANT v;
            VariantInit(&v);
            bag->Read(u"FriendlyName", &v, nullptr);
            list.emplace_back(v.bstrVal);
            VariantClear(&v);
        }
        return list;
    };
    using Names = std::vector<std::u16string>;
    // Results come highest merit first: High, at MERIT_PREFERRED, before Low, at MERIT_UNLIKELY.
    // Never falls below the MERIT_DO_NOT_USE + 1 floor.
    EXPECT_EQ(names(MERIT_DO_NOT_USE + 1, {kVideo, kYuy2}, {kVideo, kRgb32}),
              (Names{u"High", u"Low"}));
    // The MERIT_NORMAL floor also drops Low.
    EXPECT_EQ(names(MERIT_NORMAL, {kVideo, kYuy2}, {}), (Names{u"High"}));
    // A GUID_NULL subtype matches any subtype, and a floor of 0 lets Never in.
    EXPECT_EQ(names(0, {kVideo, GUID_NULL}, {}), (Names{u"High", u"Low", u"Never"}));
    // No filter takes RGB32 in, and none puts YUY2 out, so both come back empty.
    EXPECT_EQ(names(0, {kVideo, kRgb32}, {}), Names{});
    EXPECT_EQ(names(0, {}, {kVideo, kYuy2}), Names{});

    // The older mapper: a filter built up pin by pin, found by its types.
    ComPtr<IFilterMapper> old;
    // The older interface is taken from the same mapper, and its registrations show up in the
    // newer matching below.
    ASSERT_EQ(mapper.As(old), S_OK);
    const CLSID kOld = vex::MakeGuid("0A000001-0000-0000-0000-000000000009");
    ASSERT_EQ(old->RegisterFilter(kOld, u"Old Style", MERIT_PREFERRED + 1), S_OK);
    ASSERT_EQ(old->RegisterPin(kOld, u"In", FALSE, FALSE, FALSE, FALSE, GUID_NULL, nullptr), S_OK);
    ASSERT_EQ(old->RegisterPin(kOld, u"Out", FALSE, TRUE, FALSE, FALSE, GUID_NULL, nullptr), S_OK);
    // Pin names match without regard to case, so "in" finds In. A pin that was never registered
    // gives file-not-found.
    ASSERT_EQ(old->RegisterPinType(kOld, u"in", kVideo, kYuy2), S_OK);
    ASSERT_EQ(old->RegisterPinType(kOld, u"Out", kVideo, kRgb32), S_OK);
    EXPECT_EQ(old->RegisterPinType(kOld, u"Missing", kVideo, kRgb32),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Old Style, at MERIT_PREFERRED + 1, outranks High.
    EXPECT_EQ(names(MERIT_NORMAL, {kVideo, kYuy2}, {kVideo, kRgb32}),
              (Names{u"Old Style", u"High"}));
    ComPtr<IEnumRegFilters> regs;
    // With the floor at MERIT_PREFERRED + 1, only Old Style qualifies; the second Next returns
    // S_FALSE.
    ASSERT_EQ(old->EnumMatchingFilters(regs.ReleaseAndGetAddressOf(), MERIT_PREFERRED + 1, TRUE,
                                       kVideo, kYuy2, FALSE, TRUE, kVideo, kRgb32),
              S_OK);
    REGFILTER *reg = nullptr;
    ASSERT_EQ(regs->Next(1, &reg, nullptr), S_OK);
    EXPECT_EQ(reg->Clsid, kOld);
    EXPECT_EQ(std::u16string(reg->Name), u"Old Style");
    CoTaskMemFree(reg);
    EXPECT_EQ(regs->Next(1, &reg, nullptr), S_FALSE);
    // "OUT" removes the Out pin whatever its case, and with it the RGB32 output, so Old Style no
    // longer matches.
    ASSERT_EQ(old->UnregisterPin(kOld, u"OUT"), S_OK);
    EXPECT_EQ(names(MERIT_NORMAL, {kVideo, kYuy2}, {kVideo, kRgb32}), (Names{u"High"}));
    EXPECT_EQ(old->UnregisterFilter(kOld), S_OK);
    // Once the filter is unregistered, adding a pin to its class reports file-not-found.
    EXPECT_EQ(old->RegisterPin(kOld, u"In", FALSE, FALSE, FALSE, FALSE, GUID_NULL, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// The data is encoded, decoded and re-encoded, and the bytes must come out identical. Every
// damaged form must be refused: each shorter prefix, a trailing extra byte, an inflated pin count,
// and a null, empty buffer.
TEST(FilterData, RoundTripsAndRefusesEveryDamagedForm) {
    vex::media::FilterData data;
    data.merit = MERIT_NORMAL;
    vex::media::FilterPinData pin;
    pin.name = u"Capture";
    pin.flags = REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY;
    pin.category = kThird;
    pin.types = {{kVideo, kYuy2}, {kVideo, GUID_NULL}};
    pin.mediums = {{kSecond, 1, 2}};
    // Two identical pins mean the second is read only if the first pin's length was decoded
    // correctly.
    data.pins = {pin, pin};
    const auto bytes = vex::media::EncodeFilterData(data);
    const auto back = vex::media::DecodeFilterData(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->merit, MERIT_NORMAL);
    ASSERT_EQ(back->pins.size(), 2u);
    EXPECT_EQ(back->pins[1].name, u"Capture");
    EXPECT_EQ(back->pins[1].category, kThird);
    EXPECT_EQ(back->pins[1].types, pin.types);
    EXPECT_EQ(back->pins[1].mediums[0].dw2, 2u);
    EXPECT_EQ(vex::media::EncodeFilterData(*back), bytes);

    // Each length from 0 to one short of the full size is a truncated block, and the failing
    // length is printed with the failure.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(vex::media::DecodeFilterData(bytes.data(), cut)) << cut;
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(vex::media::DecodeFilterData(longer.data(), longer.size()));
    auto huge = bytes;
    huge[16] = 0xFF;  // a pin count far beyond any filter
    EXPECT_FALSE(vex::media::DecodeFilterData(huge.data(), huge.size()));
    EXPECT_FALSE(vex::media::DecodeFilterData(nullptr, 0));
}

}  // namespace
