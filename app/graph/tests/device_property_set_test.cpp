// The device property set through IKsPropertySet: against the card stand-in, whose values live
// in the shared card state, and against a recording fake that checks how the buffer is passed.
#include <app/graph/device_property_set.h>
#include <app/graph/ds_base.h>
#include <platform/com/unknown.h>

#include <cstring>

#include "graph_test_support.h"

namespace graph_test {
namespace {

// Open finds a card's capture filter by its name and asks it for IKsPropertySet. On failure it
// records an expectation failure and returns an empty pointer, so later calls are handed null.
class PropertySet : public GraphTest {
protected:
    ComPtr<IKsPropertySet> Open(int card = 0) {
        ComPtr<IBaseFilter> capture;
        capture.Attach(CDSBase().FindDeviceFilter(CLSID_VideoInputDeviceCategory, FALSE,
                                                  vex::card::CaptureFilterName(card).c_str(), 0));
        EXPECT_TRUE(capture);
        ComPtr<IKsPropertySet> set;
        if (capture) {
            EXPECT_EQ(capture->QueryInterface(IKsPropertySet::iid, set.ReleaseAndGetVoidAddress()),
                      S_OK);
        }
        return set;
    }
    // Reloads the stored card state on each call, so it sees what was written through a filter.
    vex::card::CardState Card(int index = 0) {
        return *vex::card::StateStore(folder.path().string()).Load().Find(index);
    }
};

TEST_F(PropertySet, ReadsWhatTheDriverHolds) {
    ChangeCard(0, [](vex::card::CardState &c) { c.audioRateCode = 2; });
    ComPtr<IKsPropertySet> set = Open();
    DWORD version = 0;
    ASSERT_TRUE(DevicePropertySet::GetDriverVersion(set.Get(), &version));
    EXPECT_GE(version, DevicePropertySet::kMinimumDriverVersion);
    EXPECT_EQ(DevicePropertySet::GetAudioRateCode(set.Get()), 2u);
    DevicePropertySet::CaptureStatus status;
    // The 77 shows that GetCaptureStatus overwrites the counter rather than leaving it as it was.
    status.firstCounter = 77;
    ASSERT_TRUE(DevicePropertySet::GetCaptureStatus(set.Get(), &status));
    EXPECT_EQ(status.elapsedSeconds, 0.0);  // not running
    EXPECT_EQ(status.firstCounter, 0u);

    // Changed after Open: the set already open reads the new value, so reads reach the shared
    // state rather than a copy taken at open.
    ChangeCard(0, [](vex::card::CardState &c) { c.driverVersion = 3; });
    ASSERT_TRUE(DevicePropertySet::GetDriverVersion(set.Get(), &version));
    EXPECT_EQ(version, 3u);
    // A null set or a null output makes each call fail, and the rate code falls back to 0.
    EXPECT_FALSE(DevicePropertySet::GetDriverVersion(nullptr, &version));
    EXPECT_FALSE(DevicePropertySet::GetCaptureStatus(nullptr, &status));
    EXPECT_FALSE(DevicePropertySet::GetCaptureStatus(set.Get(), nullptr));
    EXPECT_EQ(DevicePropertySet::GetAudioRateCode(nullptr), 0u);
}

TEST_F(PropertySet, WidthAndOpenWordReachTheSharedStateAndReadBack) {
    ComPtr<IKsPropertySet> set = Open();
    DWORD word = 99;
    // Passing true stores width word 0 and false stores 1, as the reads of the shared state below
    // show.
    ASSERT_TRUE(DevicePropertySet::SetAudioSampleWidth(set.Get(), true));
    ASSERT_TRUE(DevicePropertySet::GetAudioSampleWidth(set.Get(), &word));
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(Card().widthWord, 0u);
    ASSERT_TRUE(DevicePropertySet::SetAudioSampleWidth(set.Get(), false));
    EXPECT_EQ(Card().widthWord, 1u);
    // Another filter of the same card (another program) sees the value.
    ASSERT_TRUE(DevicePropertySet::GetAudioSampleWidth(Open().Get(), &word));
    EXPECT_EQ(word, 1u);

    ASSERT_TRUE(DevicePropertySet::SetOpenWord(set.Get(), DevicePropertySet::kOpenCode));
    EXPECT_EQ(Card().openWord, DevicePropertySet::kOpenCode);
    ASSERT_TRUE(DevicePropertySet::SetOpenWord(set.Get(), 0));
    EXPECT_EQ(Card().openWord, 0u);
    // The open word is written only.
    EXPECT_FALSE(DevicePropertySet::GetDword(set.Get(), DevicePropertySet::kOpenWord, &word));
}

// Unplugging after Open makes the wrappers return false and the rate read 0. The stored width
// stays 1, although the refused true would have written 0.
TEST_F(PropertySet, AnUnpluggedCardRefusesEveryAccessAndKeepsItsValues) {
    ComPtr<IKsPropertySet> set = Open();
    ChangeCard(0, [](vex::card::CardState &c) { c.plugged = false; });
    DWORD word = 0;
    EXPECT_FALSE(DevicePropertySet::SetAudioSampleWidth(set.Get(), true));
    EXPECT_FALSE(DevicePropertySet::GetAudioSampleWidth(set.Get(), &word));
    EXPECT_FALSE(DevicePropertySet::GetDriverVersion(set.Get(), &word));
    EXPECT_EQ(DevicePropertySet::GetAudioRateCode(set.Get()), 0u);
    DWORD buffer = 0;
    // Calling Set directly shows the HRESULT that the wrappers turn into false.
    EXPECT_EQ(set->Set(DevicePropertySet::kSetId, DevicePropertySet::kAudioSampleWidth, &buffer, 4,
                       &buffer, 4),
              vex::card::DeviceNotConnected());
    EXPECT_EQ(Card().widthWord, 1u);
}

// Records every call: the buffer must be passed as instance and property data alike.
class RecordingSet final : public vex::ComObject<IKsPropertySet> {
public:
    ULONGLONG runningTime = 0;
    // Stays true only while every recorded call passes the same pointer and length as both
    // instance and data.
    bool sameBuffer = true;
    int calls = 0;
    HRESULT Set(REFGUID, DWORD, LPVOID instance, DWORD instanceLength, LPVOID data,
                DWORD length) override {
        Note(instance, instanceLength, data, length);
        return S_OK;
    }
    HRESULT Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                DWORD length, DWORD *returned) override {
        Note(instance, instanceLength, data, length);
        // Only the running time, 8 bytes, and the first counter, 4 bytes and always 12, are
        // answered; any other set or id fails.
        if (set != DevicePropertySet::kSetId) return E_PROP_SET_UNSUPPORTED;
        if (id == DevicePropertySet::kRunningTime) {
            if (length != 8) return E_INVALIDARG;
            std::memcpy(data, &runningTime, 8);
        } else if (id == DevicePropertySet::kFirstCounter) {
            const DWORD v = 12;
            std::memcpy(data, &v, 4);
        } else {
            return E_PROP_ID_UNSUPPORTED;  // the second counter cannot be read
        }
        // The whole requested length is reported as returned.
        if (returned) *returned = length;
        return S_OK;
    }
    HRESULT QuerySupported(REFGUID, DWORD, DWORD *) override { return E_NOTIMPL; }

private:
    void Note(LPVOID instance, DWORD instanceLength, LPVOID data, DWORD length) {
        ++calls;
        sameBuffer = sameBuffer && instance == data && instanceLength == length;
    }
};

TEST(PropertySetCalls, PassOneBufferTwiceAndConvertTheRunningTimeAsUnsigned) {
    ComPtr<RecordingSet> set;
    set.Attach(new RecordingSet);
    struct Case {
        ULONGLONG units;
        double seconds;
    };
    // The expected seconds divide the units by 1e7, so 36,000,000,000 gives 3600. The second value
    // has only the top bit set. Read as signed it would be negative, while as unsigned it gives
    // about 922,337,203,685.48 s, which the positive check below requires.
    const Case cases[] = {{36'000'000'000ULL, 3600.0},
                          {0x8000000000000000ULL, 9223372036854775808.0 / 1e7}};
    for (const Case &c : cases) {
        set->runningTime = c.units;
        DevicePropertySet::CaptureStatus status;
        ASSERT_TRUE(DevicePropertySet::GetCaptureStatus(set.Get(), &status));
        EXPECT_DOUBLE_EQ(status.elapsedSeconds, c.seconds);
        EXPECT_GT(status.elapsedSeconds, 0);
        EXPECT_EQ(status.firstCounter, 12u);
        EXPECT_EQ(status.secondCounter, 0u);  // unreadable: left 0
    }
    // The call count then includes the width setter's calls, and sameBuffer covers every call made
    // in the test.
    DevicePropertySet::SetAudioSampleWidth(set.Get(), true);
    EXPECT_GT(set->calls, 6);
    EXPECT_TRUE(set->sameBuffer);
}

}  // namespace
}  // namespace graph_test
