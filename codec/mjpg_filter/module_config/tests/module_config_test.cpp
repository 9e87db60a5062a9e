// IModuleConfig of the Motion-JPEG configuration and of the framework: listing, setting,
// committing, discarding, defaults and sinks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "recording_sink.h"
#include "test_owner.h"

namespace module_config_test {
namespace {

using ModuleConfig::IModuleConfig;

// Used as an identifier that neither the Motion-JPEG owner nor the framework owner lists.
constexpr GUID kUnknownId = vex::MakeGuid("00000000-1111-2222-3333-444444444444");

// The sink is destroyed before the owner, because members go in reverse order, so TearDown
// unregisters it first.
class ModuleConfigTest : public ::testing::Test {
protected:
    TestOwner owner;
    RecordingSink sink;
    IModuleConfig *config = &owner;

    void SetUp() override { ASSERT_EQ(config->AddCallback(&sink), S_OK); }
    void TearDown() override { config->RemoveCallback(&sink); }

    // The VARIANT is local because SetValue may convert it in place; only the result is passed
    // back.
    HRESULT Set(const GUID &id, int value) {
        VARIANT v = IntValue(value);
        return config->SetValue(&id, &v);
    }
    // Reads the committed value. After a pending Set it still shows the old one, as
    // SetValueIsPendingUntilCommitted checks with 75.
    int Get(const GUID &id) {
        VARIANT v;
        EXPECT_EQ(config->GetValue(&id, &v), S_OK);
        EXPECT_EQ(v.vt, VT_INT);
        return v.intVal;
    }
};

TEST_F(ModuleConfigTest, EnumParamsReportsTheCountThenTheIdentifiersInTableOrder) {
    // Each array is allocated with exactly the count passed in, so that a write past it is
    // caught by the sanitizer build.
    const struct {
        const char *what;
        LONG count;
        bool array;
        HRESULT expected;
        bool filled;
    } cases[] = {
        {"asking for the count", 0, false, S_FALSE, false},
        {"a null array with a count", 7, false, S_FALSE, false},
        {"one too small", 6, true, S_FALSE, false},
        {"exactly the right size, as a caller passes after asking", 7, true, S_OK, true},
        {"room to spare", 8, true, S_OK, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Unused slots stay GUID_NULL, so an unwanted fill, or a write past the seven identifiers,
        // shows up in the check below.
        std::vector<GUID> ids(static_cast<std::size_t>(c.count), GUID_NULL);
        LONG count = c.count;
        EXPECT_EQ(config->EnumParams(&count, c.array ? ids.data() : nullptr), c.expected);
        // The count is always rewritten to the full seven. S_FALSE marks an array that is missing
        // or too small, and such an array is left untouched.
        EXPECT_EQ(count, 7);
        for (std::size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ids[i], c.filled && i < kAllIds.size() ? kAllIds[i] : GUID_NULL) << i;
    }

    GUID one[1];
    // A null count is refused outright, even when an array is given.
    EXPECT_EQ(config->EnumParams(nullptr, one), E_POINTER);
}

TEST_F(ModuleConfigTest, AnExceptionInTheApplyHookIsAResultAndKeepsTheValuePending) {
    struct Case {
        std::function<void()> raise;
        HRESULT expected;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {[] { throw std::runtime_error("refused"); }, E_UNEXPECTED},
    };
    for (const auto &c : cases) {
        // onApply runs inside the apply hook. Each case throws a different exception that
        // CommitChanges must turn into its own HRESULT.
        owner.onApply = c.raise;
        ASSERT_EQ(Set(MJPGEncParam::Quality, 42), S_OK);
        EXPECT_EQ(config->CommitChanges(nullptr), c.expected);
        EXPECT_NE(owner.Committed(kQualityIndex), 42);
        owner.onApply = nullptr;
        EXPECT_EQ(config->CommitChanges(nullptr), S_OK);  // still pending, so applied now
        EXPECT_EQ(owner.Committed(kQualityIndex), 42);
        // Resetting to 75 and committing gives the next case the same committed state to start
        // from.
        ASSERT_EQ(Set(MJPGEncParam::Quality, 75), S_OK);
        ASSERT_EQ(config->CommitChanges(nullptr), S_OK);
    }
}

TEST_F(ModuleConfigTest, SetValueIsPendingUntilCommitted) {
    // 150 is outside quality's range, so SetValue refuses it before the working value is touched.
    EXPECT_EQ(Set(MJPGEncParam::Quality, 150), E_INVALIDARG);
    EXPECT_EQ(owner.Working(MJPGEncParam::Quality), 75) << "a refused value never reaches it";

    EXPECT_EQ(Set(MJPGEncParam::Quality, 50), S_OK);
    EXPECT_EQ(owner.Working(MJPGEncParam::Quality), 50);
    EXPECT_EQ(Get(MJPGEncParam::Quality), 75);
    // applied records each hook call with the identifiers it received; none so far.
    EXPECT_TRUE(owner.applied.empty());

    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_EQ(Get(MJPGEncParam::Quality), 50);
    EXPECT_EQ(owner.Committed(kQualityIndex), 50);
    ASSERT_EQ(owner.applied.size(), 1u);
    // The hook receives only the parameter that changed, not the whole table.
    EXPECT_EQ(owner.applied[0], std::vector<GUID>{MJPGEncParam::Quality});
}

// The Motion-JPEG configuration narrows SetValue: identifiers must be known and switch values
// must have a label. Values are converted in the caller's VARIANT.
TEST_F(ModuleConfigTest, NarrowedSetValue) {
    struct Case {
        const char *what;
        const GUID *id;
        const char16_t *text;  // a VT_BSTR value, or null for the integer below
        int number;
        bool nullValue;
        HRESULT expected;
        int working;  // the parameter's working value afterwards
    };
    const GUID &interlace = MJPGEncParam::UseInterlace;
    const GUID &quality = MJPGEncParam::Quality;
    // A working value of -1 marks a case with no known parameter to inspect afterwards.
    const Case cases[] = {
        {"switch value without a label", &interlace, nullptr, 2, false, E_FAIL, 0},
        {"switch value as text", &interlace, u"1", 0, false, S_OK, 1},
        {"switch text that is no number", &interlace, u"Yes", 0, false, E_FAIL, 0},
        {"null value for a switch", &interlace, nullptr, 0, true, E_POINTER, 0},
        {"quality as text", &quality, u"80", 0, false, S_OK, 80},
        {"quality out of range", &quality, nullptr, 0, false, E_INVALIDARG, 75},
        {"null value for quality", &quality, nullptr, 0, true, E_POINTER, 75},
        {"unknown identifier", &kUnknownId, nullptr, 1, false, E_FAIL, -1},
        {"null identifier", nullptr, nullptr, 1, false, E_FAIL, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own owner, so a value accepted in one case cannot leak into the next.
        TestOwner fresh;
        VARIANT value = IntValue(c.number);
        if (c.text) {
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(c.text);
        }
        IModuleConfig *module = &fresh;
        EXPECT_EQ(module->SetValue(c.id, c.nullValue ? nullptr : &value), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(value.vt, VT_INT) << "converted in place";
            EXPECT_EQ(value.intVal, c.working);
        }
        // Checked even on failure, to show that a refused value left the default in place: 0 for a
        // switch, 75 for quality.
        if (c.working >= 0) {
            EXPECT_EQ(fresh.Working(*c.id), c.working);
        }
        // Clears whatever the case left in value, whether it is still text or already converted.
        VariantClear(&value);
    }
}

TEST_F(ModuleConfigTest, FrameworkSetValueAndGetValueResults) {
    GenericOwner generic;
    IModuleConfig *module = &generic;
    VARIANT v = IntValue(3);
    // The framework owner does not narrow SetValue: an unknown identifier is E_UNEXPECTED here,
    // where the Motion-JPEG owner gives E_FAIL.
    EXPECT_EQ(module->SetValue(&kUnknownId, &v), E_UNEXPECTED);
    EXPECT_EQ(module->SetValue(nullptr, &v), E_POINTER);
    EXPECT_EQ(module->SetValue(&GenericParam::Level, nullptr), E_POINTER);
    EXPECT_EQ(module->SetValue(&GenericParam::Level, &v), S_OK);

    VARIANT out;
    // out starts as a VT_I4 holding 123, so the test can see that a failing GetValue still empties
    // it.
    out.vt = VT_I4;
    out.lVal = 123;
    EXPECT_EQ(module->GetValue(&kUnknownId, &out), E_INVALIDARG);
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_EQ(out.llVal, 0) << "the output is cleared first";
    EXPECT_EQ(module->GetValue(nullptr, &out), E_POINTER);
    EXPECT_EQ(module->GetValue(&GenericParam::Level, nullptr), E_POINTER);
}

TEST_F(ModuleConfigTest, GetParamConfigAndIsSupported) {
    ComPtr<IParamConfig> param;
    // raw starts as a non-null dummy, so the test can see the failing call set it to null.
    IParamConfig *raw = reinterpret_cast<IParamConfig *>(&sink);  // must be overwritten
    EXPECT_EQ(config->GetParamConfig(&kUnknownId, &raw), E_INVALIDARG);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(config->GetParamConfig(&MJPGEncParam::Quality, nullptr), E_POINTER);
    EXPECT_EQ(config->GetParamConfig(&MJPGEncParam::Quality, param.ReleaseAndGetAddressOf()), S_OK);
    GUID id{};
    EXPECT_EQ(param->GetParamID(&id), S_OK);
    EXPECT_EQ(id, MJPGEncParam::Quality);

    EXPECT_EQ(config->IsSupported(&MJPGEncParam::InvertAVI1Order), S_OK);
    EXPECT_EQ(config->IsSupported(&kUnknownId), S_FALSE);
    EXPECT_EQ(config->IsSupported(nullptr), E_POINTER);
}

TEST_F(ModuleConfigTest, RefusedCommitNotifiesKeepsValuesPendingAndCanBeRetriedOrDiscarded) {
    ASSERT_EQ(Set(MJPGEncParam::UseInterlace, 1), S_OK);
    ASSERT_EQ(Set(MJPGEncParam::Quality, 60), S_OK);
    // With running set, this owner refuses commits with E_FAIL.
    owner.running = true;

    VARIANT reason = IntValue(9);
    EXPECT_EQ(config->CommitChanges(&reason), E_FAIL);
    EXPECT_EQ(reason.vt, VT_INT) << "the reason is cleared only on success";
    const std::vector<GUID> pending{MJPGEncParam::UseInterlace, MJPGEncParam::Quality};
    // Sinks are told about the pending identifiers even when the commit is refused: one call
    // listing both.
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], pending);
    EXPECT_EQ(Get(MJPGEncParam::Quality), 75);

    // Still pending: a later commit while stopped applies the same two.
    owner.running = false;
    EXPECT_EQ(config->CommitChanges(&reason), S_OK);
    EXPECT_EQ(reason.vt, VT_EMPTY);
    EXPECT_EQ(owner.applied.back(), pending);
    EXPECT_EQ(Get(MJPGEncParam::UseInterlace), 1);
    EXPECT_EQ(Get(MJPGEncParam::Quality), 60);
    // The successful retry notifies again, making two calls in all.
    EXPECT_EQ(sink.calls.size(), 2u);

    // And a refused one can be discarded instead.
    ASSERT_EQ(Set(MJPGEncParam::Quality, 30), S_OK);
    owner.running = true;
    EXPECT_EQ(config->CommitChanges(nullptr), E_FAIL);
    // Counts are taken after the refused commit, to show that discarding adds to neither.
    const std::size_t applyCalls = owner.applied.size();
    const std::size_t notifications = sink.calls.size();
    EXPECT_EQ(config->DiscardChanges(), S_OK);
    // Discarding returns the working value to the last committed 60, not to the default 75.
    EXPECT_EQ(owner.Working(MJPGEncParam::Quality), 60);
    EXPECT_EQ(owner.applied.size(), applyCalls) << "discarding calls no hook";
    EXPECT_EQ(sink.calls.size(), notifications) << "and tells no sink";

    owner.running = false;
    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_EQ(owner.applied.size(), applyCalls) << "nothing is pending any more";
    EXPECT_EQ(sink.calls.size(), notifications);
}

TEST_F(ModuleConfigTest, SetDefaultStateAppliesAllDefaultsAtOnceWithoutNotifying) {
    owner.Commit(MJPGEncParam::UseInterlace, 1);
    owner.Commit(MJPGEncParam::StrongBitrateControl, 1);
    owner.Commit(MJPGEncParam::Quality, 20);
    ASSERT_EQ(Set(MJPGEncParam::OneFieldOnly, 1), S_OK);  // pending
    // Emptied here, so the two entries expected below come only from the SetDefaultState calls.
    owner.applied.clear();

    owner.running = true;
    EXPECT_EQ(config->SetDefaultState(), E_FAIL);
    EXPECT_EQ(owner.Committed(kQualityIndex), 20);
    EXPECT_EQ(owner.Working(MJPGEncParam::Quality), 75) << "defaults wait as pending values";

    owner.running = false;
    EXPECT_EQ(config->SetDefaultState(), S_OK);
    // Every switch goes back to 0, including the pending OneFieldOnly, and quality goes back to
    // 75.
    EXPECT_EQ(owner.Store(), (std::array<INT, 7>{0, 0, 0, 0, 0, 0, 75}));
    ASSERT_EQ(owner.applied.size(), 2u);
    // The final apply receives every identifier, in table order.
    EXPECT_EQ(owner.applied.back(), std::vector<GUID>(kAllIds.begin(), kAllIds.end()));
    // Unlike a commit, restoring defaults calls no sink.
    EXPECT_TRUE(sink.calls.empty());

    // Everything is settled.
    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_EQ(owner.applied.size(), 2u);
}

TEST_F(ModuleConfigTest, NothingPendingMeansNoApplyAndNoNotification) {
    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_TRUE(owner.applied.empty());
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(ModuleConfigTest, NeverDirtyAndNamesItsClass) {
    owner.Commit(MJPGEncParam::Quality, 33);
    EXPECT_EQ(config->IsDirty(), S_FALSE);
    CLSID clsid{};
    EXPECT_EQ(config->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_MJPGVideoEncoder);
    EXPECT_EQ(config->GetClassID(nullptr), E_POINTER);
}

TEST_F(ModuleConfigTest, SinksAreCalledInOrderAndRemovedByEveryOccurrence) {
    RecordingSink second;
    std::vector<int> order;
    // during runs inside each sink's notification, so order records the sequence of calls.
    sink.during = [&] { order.push_back(1); };
    second.during = [&] { order.push_back(2); };
    ASSERT_EQ(config->AddCallback(&second), S_OK);
    // Adding the same sink twice registers it twice, so it is called twice in one round.
    ASSERT_EQ(config->AddCallback(&second), S_OK);
    ASSERT_EQ(Set(MJPGEncParam::Quality, 10), S_OK);
    ASSERT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));

    // One removal drops both registrations of second; the next removal finds nothing.
    EXPECT_EQ(config->RemoveCallback(&second), S_OK);
    EXPECT_EQ(config->RemoveCallback(&second), S_OK) << "absent: still S_OK";
    EXPECT_EQ(config->AddCallback(nullptr), E_POINTER);
    order.clear();
    ASSERT_EQ(Set(MJPGEncParam::Quality, 11), S_OK);
    ASSERT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_EQ(order, std::vector<int>{1});
}

TEST_F(ModuleConfigTest, SinkMayChangeTheSinkListWhileBeingCalled) {
    RecordingSink second, third;
    ASSERT_EQ(config->AddCallback(&second), S_OK);
    // The first sink removes itself and the second one, and adds a third.
    sink.during = [&] {
        config->RemoveCallback(&sink);
        config->RemoveCallback(&second);
        config->AddCallback(&third);
    };
    ASSERT_EQ(Set(MJPGEncParam::Quality, 10), S_OK);
    ASSERT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_EQ(sink.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty()) << "removed before its turn";
    EXPECT_TRUE(third.calls.empty()) << "added during the round";

    ASSERT_EQ(Set(MJPGEncParam::Quality, 12), S_OK);
    ASSERT_EQ(config->CommitChanges(nullptr), S_OK);
    // The first sink removed itself, so in this round only the third is called.
    EXPECT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(third.calls.size(), 1u);
    config->RemoveCallback(&third);
}

TEST_F(ModuleConfigTest, ReadOnlyParametersAreNotifiedButNeverApplied) {
    GenericOwner generic;
    IModuleConfig *module = &generic;
    RecordingSink genericSink;
    module->AddCallback(&genericSink);

    // With nothing set, the commit still notifies the read-only Serial parameter but applies
    // nothing.
    EXPECT_EQ(module->CommitChanges(nullptr), S_OK);
    EXPECT_TRUE(generic.applied.empty());
    ASSERT_EQ(genericSink.calls.size(), 1u);
    EXPECT_EQ(genericSink.calls[0], std::vector<GUID>{GenericParam::Serial});

    VARIANT v = IntValue(7);
    ASSERT_EQ(module->SetValue(&GenericParam::Level, &v), S_OK);
    EXPECT_EQ(module->CommitChanges(nullptr), S_OK);
    ASSERT_EQ(generic.applied.size(), 1u);
    EXPECT_EQ(generic.applied[0], std::vector<GUID>{GenericParam::Level});
    ASSERT_EQ(genericSink.calls.size(), 2u);
    // Sinks get the applied Level followed by Serial, which is notified on each of these commits.
    EXPECT_EQ(genericSink.calls[1], (std::vector<GUID>{GenericParam::Level, GenericParam::Serial}));
    module->RemoveCallback(&genericSink);
}

TEST(ModuleConfigLifetime, ParameterHeldPastItsConfigurationStaysUsable) {
    auto owner = std::make_unique<TestOwner>();
    ComPtr<IParamConfig> param = owner->Param(MJPGEncParam::Quality);
    owner->Commit(MJPGEncParam::Quality, 40);
    // The parameter keeps its own reference, so it outlives the owner that created it.
    owner.reset();

    BSTR name = nullptr;
    EXPECT_EQ(param->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Quality");
    SysFreeString(name);
    VARIANT v;
    EXPECT_EQ(param->GetValue(&v, FALSE), S_OK);
    EXPECT_EQ(v.intVal, 40);
    EXPECT_EQ(param->GetValue(&v, TRUE), E_UNEXPECTED) << "the committed value went with it";
    v = IntValue(41);
    // Setting the committed value fails for the same reason, while SetVisible still succeeds.
    EXPECT_EQ(param->SetValue(&v, TRUE), E_UNEXPECTED);
    EXPECT_EQ(param->SetVisible(FALSE), S_OK);
}

}  // namespace
}  // namespace module_config_test
