// IParamConfig: the parameter table, ranges, valid values and labels, full information,
// visibility, and setting single values.
#include <gtest/gtest.h>

#include <string>

#include "recording_sink.h"
#include "test_owner.h"

namespace module_config_test {
namespace {

// Builds the string with the length from SysStringLen, so zero characters inside the text are kept
// and a null BSTR gives an empty string. It then frees the BSTR, so each label or name passed in
// must be one the caller owns and must not be used afterwards.
std::u16string TakeText(BSTR text) {
    std::u16string out(text ? text : u"", SysStringLen(text));
    SysFreeString(text);
    return out;
}

// Every test gets a fresh TestOwner, so commits and pending values from one test never reach
// another.
class ParamConfigTest : public ::testing::Test {
protected:
    TestOwner owner;
};

TEST_F(ParamConfigTest, TableOfParameters) {
    // One expected parameter. yesNo marks the parameters whose valid values must be exactly Yes
    // (1) and No (0). The others must report no list at all.
    struct Row {
        const char16_t *name;
        GUID id;
        int defaultValue;
        int minimum;
        int maximum;
        bool yesNo;
    };
    // The row order is part of the check: row i must sit at index i in the owner's table, as
    // IndexOf and Committed(i) are both compared against the loop index.
    const Row rows[] = {
        {u"Use Interlace", MJPGEncParam::UseInterlace, 0, 0, 1, true},
        {u"One Field Only", MJPGEncParam::OneFieldOnly, 0, 0, 1, true},
        {u"Invert Field Order", MJPGEncParam::InvertFieldOrder, 0, 0, 1, true},
        {u"Invert AVI1 Order", MJPGEncParam::InvertAVI1Order, 0, 0, 1, true},
        {u"Enabled Bitrate Control", MJPGEncParam::EnabledBitrateControl, 0, 0, 1, true},
        {u"Strong Bitrate Control", MJPGEncParam::StrongBitrateControl, 0, 0, 1, true},
        {u"Quality", MJPGEncParam::Quality, 75, 1, 100, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(i);
        ComPtr<IParamConfig> param = owner.Param(row.id);
        ASSERT_TRUE(param);
        EXPECT_EQ(CMJPGEncFilterConfig::IndexOf(row.id), static_cast<int>(i));

        BSTR name = nullptr;
        EXPECT_EQ(param->GetName(&name), S_OK);
        EXPECT_EQ(TakeText(name), row.name);
        // The flag starts at -1, which is neither TRUE nor FALSE, so a getter that returns S_OK
        // without writing its output fails the comparison.
        BOOL flag = -1;
        EXPECT_EQ(param->GetReadOnly(&flag), S_OK);
        EXPECT_EQ(flag, FALSE);
        EXPECT_EQ(param->GetVisible(&flag), S_OK);
        EXPECT_EQ(flag, TRUE);

        VARIANT v;
        EXPECT_EQ(param->GetDefaultValue(&v), S_OK);
        EXPECT_EQ(v.vt, VT_INT);
        EXPECT_EQ(v.intVal, row.defaultValue);
        // On a fresh owner the committed value equals the default, for example 75 for Quality at
        // index 6.
        EXPECT_EQ(owner.Committed(static_cast<int>(i)), row.defaultValue);

        VARIANT minimum, maximum, step;
        EXPECT_EQ(param->GetRange(&minimum, &maximum, &step), S_OK);
        EXPECT_EQ(minimum.vt, VT_INT);
        EXPECT_EQ(minimum.intVal, row.minimum);
        EXPECT_EQ(maximum.intVal, row.maximum);
        EXPECT_EQ(step.intVal, 1);

        // The count starts at 99 so the test can see that a parameter without a list resets it to
        // 0 when it returns E_UNEXPECTED.
        LONG count = 99;
        VARIANT values[2];
        BSTR labels[2] = {};
        if (!row.yesNo) {
            EXPECT_EQ(param->GetValidValues(&count, values, labels), E_UNEXPECTED);
            EXPECT_EQ(count, 0);
            continue;
        }
        EXPECT_EQ(param->GetValidValues(&count, values, labels), S_OK);
        // The order matters: Yes with value 1 comes first and No with value 0 second.
        ASSERT_EQ(count, 2);
        EXPECT_EQ(values[0].vt, VT_INT);
        EXPECT_EQ(values[0].intVal, 1);
        EXPECT_EQ(TakeText(labels[0]), u"Yes");
        EXPECT_EQ(values[1].intVal, 0);
        EXPECT_EQ(TakeText(labels[1]), u"No");
    }
}

// With count set and both arrays null, the call only reports the size (2) and returns S_FALSE
// rather than S_OK. Without a count pointer it fails with E_POINTER.
TEST_F(ParamConfigTest, GetValidValuesSizesAndPartialCopies) {
    ComPtr<IParamConfig> param = owner.Param(MJPGEncParam::InvertFieldOrder);
    LONG count = 0;
    EXPECT_EQ(param->GetValidValues(&count, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(param->GetValidValues(nullptr, nullptr, nullptr), E_POINTER);

    VARIANT values[2];
    // values[1] is preset to -7 so the test can prove that a count of 1 writes only values[0] and
    // leaves the rest of the array alone.
    values[1] = IntValue(-7);
    count = 1;
    EXPECT_EQ(param->GetValidValues(&count, values, nullptr), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(values[0].intVal, 1);
    EXPECT_EQ(values[1].intVal, -7) << "only the first count entries";

    BSTR labels[2] = {};
    count = 2;
    // Either array may be null on its own, so labels can be fetched without values.
    EXPECT_EQ(param->GetValidValues(&count, nullptr, labels), S_OK);
    EXPECT_EQ(TakeText(labels[0]), u"Yes");
    EXPECT_EQ(TakeText(labels[1]), u"No");
}

// Both conversions need an exact match against the list. The value 2 is not in the Yes/No list,
// and "yes" or "Yes " differ from "Yes" in case or by a trailing space. Quality has no list, so
// both directions fail for it.
TEST_F(ParamConfigTest, LabelsAndValuesConvertExactly) {
    ComPtr<IParamConfig> field = owner.Param(MJPGEncParam::OneFieldOnly);
    BSTR label = nullptr;
    VARIANT one = IntValue(1);
    EXPECT_EQ(field->ValueToLabel(&one, &label), S_OK);
    EXPECT_EQ(TakeText(label), u"Yes");
    VARIANT two = IntValue(2);
    EXPECT_EQ(field->ValueToLabel(&two, &label), E_UNEXPECTED);

    VARIANT value;
    EXPECT_EQ(field->LabelToValue(u"No", &value), S_OK);
    EXPECT_EQ(value.vt, VT_INT);
    EXPECT_EQ(value.intVal, 0);
    EXPECT_EQ(field->LabelToValue(u"yes", &value), E_UNEXPECTED) << "case matters";
    EXPECT_EQ(field->LabelToValue(u"Yes ", &value), E_UNEXPECTED);

    ComPtr<IParamConfig> quality = owner.Param(MJPGEncParam::Quality);
    EXPECT_EQ(quality->ValueToLabel(&one, &label), E_UNEXPECTED);
    EXPECT_EQ(quality->LabelToValue(u"Yes", &value), E_UNEXPECTED);
}

// Values {1,1,2} with labels {One,Uno,One}. Value 1 matches entries 0 and 1, and the later one
// wins, giving "Uno". Label "One" matches entries 0 and 2, and the later one wins, giving value 2.
TEST_F(ParamConfigTest, LookupsSearchFromTheLastEntry) {
    GenericOwner generic;
    auto *free = generic.Typed(GenericParam::Free);
    const VARIANT values[] = {IntValue(1), IntValue(1), IntValue(2)};
    const LPCOLESTR labels[] = {u"One", u"Uno", u"One"};
    ASSERT_EQ(free->SetValidValues(3, values, labels), S_OK);

    BSTR label = nullptr;
    VARIANT one = IntValue(1);
    EXPECT_EQ(free->ValueToLabel(&one, &label), S_OK);
    EXPECT_EQ(TakeText(label), u"Uno");
    VARIANT value;
    EXPECT_EQ(free->LabelToValue(u"One", &value), S_OK);
    EXPECT_EQ(value.intVal, 2);
}

// Once a list is set, SetValue refuses any value outside it: 5 is not 3 or 4, so it gets
// E_INVALIDARG.
TEST_F(ParamConfigTest, SetValidValuesReplacesOrRemovesTheList) {
    GenericOwner generic;
    auto *free = generic.Typed(GenericParam::Free);
    VARIANT values[] = {IntValue(3), IntValue(4)};
    const LPCOLESTR labels[] = {u"Three", u"Four"};
    ASSERT_EQ(free->SetValidValues(2, values, labels), S_OK);
    VARIANT five = IntValue(5);
    EXPECT_EQ(free->SetValue(&five, FALSE), E_INVALIDARG);

    // A value that does not convert leaves the list as it was.
    values[1].vt = VT_BSTR;
    // The BSTR "four" cannot convert to an integer. The whole call fails and the old two-entry
    // list stays, as the count check below confirms.
    values[1].bstrVal = SysAllocString(u"four");
    EXPECT_EQ(free->SetValidValues(2, values, labels), DISP_E_TYPEMISMATCH);
    // The VARIANT still owns the BSTR after the failed call, so it is cleared here before the test
    // reuses it.
    VariantClear(&values[1]);
    LONG count = 0;
    EXPECT_EQ(free->GetValidValues(&count, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(free->SetValidValues(1, nullptr, labels), E_POINTER);

    // A count of 0 with null arrays removes the list. After that GetValidValues answers
    // E_UNEXPECTED and SetValue accepts 5.
    EXPECT_EQ(free->SetValidValues(0, nullptr, nullptr), S_OK);
    EXPECT_EQ(free->GetValidValues(&count, nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(free->SetValue(&five, FALSE), S_OK);
}

TEST_F(ParamConfigTest, GetFullInfoFillsEverythingAndAnswersNotImplemented) {
    // Committed 1 with a pending working value of 0 lets the test show that GetFullInfo reports
    // the committed value and its label, not the working one.
    owner.Commit(MJPGEncParam::UseInterlace, 1);
    ComPtr<IParamConfig> interlace = owner.Param(MJPGEncParam::UseInterlace);
    VARIANT working = IntValue(0);
    ASSERT_EQ(interlace->SetValue(&working, FALSE), S_OK);

    VARIANT value;
    BSTR label = nullptr, name = nullptr;
    BOOL readOnly = -1, visible = -1;
    // GetFullInfo returns E_NOTIMPL even though it fills every output.
    EXPECT_EQ(interlace->GetFullInfo(&value, &label, &name, &readOnly, &visible), E_NOTIMPL);
    EXPECT_EQ(value.vt, VT_INT);
    EXPECT_EQ(value.intVal, 1) << "the committed value";
    EXPECT_EQ(TakeText(label), u"Yes");
    EXPECT_EQ(TakeText(name), u"Use Interlace");
    EXPECT_EQ(readOnly, FALSE);
    EXPECT_EQ(visible, TRUE);

    // Without valid values the label is left untouched.
    BSTR sentinel = SysAllocString(u"untouched");
    // Quality has no valid values, so the label pointer must still hold the sentinel afterwards.
    // The name, read-only and visible outputs may be null.
    label = sentinel;
    EXPECT_EQ(
        owner.Param(MJPGEncParam::Quality)->GetFullInfo(&value, &label, nullptr, nullptr, nullptr),
        E_NOTIMPL);
    EXPECT_EQ(label, sentinel);
    EXPECT_EQ(value.intVal, 75);
    SysFreeString(sentinel);
}

TEST_F(ParamConfigTest, SetVisibleNotifiesAndAwaitsCommit) {
    RecordingSink sink;
    owner.AddCallback(&sink);
    ComPtr<IParamConfig> param = owner.Param(MJPGEncParam::StrongBitrateControl);
    // Hiding a parameter notifies each callback once, with only the visibility-changed id, and the
    // new state can be read back at once.
    EXPECT_EQ(param->SetVisible(FALSE), S_OK);
    BOOL visible = TRUE;
    param->GetVisible(&visible);
    EXPECT_EQ(visible, FALSE);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], std::vector<GUID>{ModuleConfig::VisibilityChangedId});

    // Any nonzero BOOL counts as visible, so 7 reads back as TRUE.
    EXPECT_EQ(param->SetVisible(7), S_OK);
    param->GetVisible(&visible);
    EXPECT_EQ(visible, TRUE);

    // The visibility change also waits for CommitChanges, which applies it once under the
    // parameter's own id.
    EXPECT_EQ(owner.CommitChanges(nullptr), S_OK);
    ASSERT_EQ(owner.applied.size(), 1u);
    EXPECT_EQ(owner.applied[0], std::vector<GUID>{MJPGEncParam::StrongBitrateControl});
    owner.RemoveCallback(&sink);
}

TEST_F(ParamConfigTest, SetValueWithCommitAppliesAtOnceOrStaysPending) {
    ComPtr<IParamConfig> quality = owner.Param(MJPGEncParam::Quality);
    VARIANT v = IntValue(90);
    // With commit TRUE the value is applied straight away, so Committed shows 90 without calling
    // CommitChanges.
    EXPECT_EQ(quality->SetValue(&v, TRUE), S_OK);
    EXPECT_EQ(owner.Committed(kQualityIndex), 90);

    // Refused by the owner: the failure is reported and the value waits for the next commit.
    owner.running = true;
    v = IntValue(20);
    EXPECT_EQ(quality->SetValue(&v, TRUE), E_FAIL);
    EXPECT_EQ(owner.Committed(kQualityIndex), 90);
    EXPECT_EQ(owner.Working(MJPGEncParam::Quality), 20);
    owner.running = false;
    EXPECT_EQ(owner.CommitChanges(nullptr), S_OK);
    EXPECT_EQ(owner.Committed(kQualityIndex), 20);
}

TEST_F(ParamConfigTest, SetValueChecksReadOnlyNullAndConversions) {
    GenericOwner generic;
    auto *serial = generic.Typed(GenericParam::Serial);
    VARIANT v = IntValue(1);
    // The read-only check comes before conversion: any value gets E_ACCESSDENIED, while a null
    // pointer gets E_POINTER.
    EXPECT_EQ(serial->SetValue(&v, FALSE), E_ACCESSDENIED);
    EXPECT_EQ(serial->SetValue(nullptr, FALSE), E_POINTER);
    VARIANT out;
    EXPECT_EQ(serial->GetValue(&out, FALSE), S_OK);
    EXPECT_EQ(out.intVal, 42) << "read-only parameters always give the committed value";

    // Without checks, a converted value is reported with S_FALSE.
    auto *free = generic.Typed(GenericParam::Free);
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"12");
    // A parameter without checks converts the BSTR "12" in place to VT_INT 12. The S_FALSE result
    // signals that a conversion took place.
    EXPECT_EQ(free->SetValue(&text, FALSE), S_FALSE);
    EXPECT_EQ(text.vt, VT_INT);
    EXPECT_EQ(text.intVal, 12);

    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"twelve");
    // A failed conversion leaves the stored 12 unchanged. The BSTR is still in text, so it is
    // cleared.
    EXPECT_EQ(free->SetValue(&text, FALSE), DISP_E_TYPEMISMATCH);
    VariantClear(&text);
    EXPECT_EQ(free->GetValue(&out, FALSE), S_OK);
    EXPECT_EQ(out.intVal, 12);

    // A range check converts too, and refuses what does not convert.
    auto *level = generic.Typed(GenericParam::Level);
    VARIANT big;
    big.vt = VT_I8;
    big.llVal = 1LL << 40;
    // 2^40 (1099511627776) does not fit in an int, so the range check refuses it with
    // DISP_E_OVERFLOW before comparing against the range.
    EXPECT_EQ(level->SetValue(&big, FALSE), DISP_E_OVERFLOW);
    VARIANT real;
    real.vt = VT_R8;
    real.dblVal = 9.4;
    // 9.4 converts to the integer 9, passes the range check and is written back into real as
    // VT_INT.
    EXPECT_EQ(level->SetValue(&real, FALSE), S_OK);
    EXPECT_EQ(real.vt, VT_INT);
    EXPECT_EQ(real.intVal, 9);
}

}  // namespace
}  // namespace module_config_test
