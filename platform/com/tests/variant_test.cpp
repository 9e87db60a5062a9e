/*
 * Checks VARIANT type conversion, copying and clearing, and SAFEARRAY vectors through fixed cases.
 * Small helpers build variants of a given kind, and each test clears what it creates so that
 * strings, object references and arrays are released. The table-driven test checks the result code
 * of each conversion and, on success, reads the field that belongs to the target type.
 */
#include <gtest/gtest.h>
#include <platform/com/variant.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace {

VARIANT Int(VARTYPE vt, long long v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = vt;
    x.llVal = v;  // the low bytes carry the narrower kinds
    return x;
}
VARIANT Real(double d) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = d;
    return x;
}
// The returned variant owns a new BSTR, which the caller must release with VariantClear.
VARIANT Text(const char16_t *s) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocString(s);
    return x;
}

// Worked expectations in the table: "2.5" and 2.5 both round to 2 while 3.5 rounds to 4, because
// halves go to the even integer. "True" and VARIANT_TRUE become -1, an unsigned maximum does not
// fit a signed type, EMPTY converts to 0, and NULL does not convert.
TEST(VariantChangeType, ConvertsToIntegersByThePlatformRules) {
    const struct {
        const char *what;
        VARIANT in;
        VARTYPE to;
        HRESULT hr;
        long long value;
    } cases[] = {
        {"text 1", Text(u"1"), VT_INT, S_OK, 1},
        {"text with blanks", Text(u"  -42 "), VT_I4, S_OK, -42},
        {"text fraction rounds", Text(u"2.5"), VT_I4, S_OK, 2},
        {"text not a number", Text(u"abc"), VT_INT, DISP_E_TYPEMISMATCH, 0},
        {"empty text", Text(u""), VT_INT, DISP_E_TYPEMISMATCH, 0},
        {"text too big", Text(u"2147483648"), VT_INT, DISP_E_OVERFLOW, 0},
        {"text huge", Text(u"99999999999999999999999"), VT_I8, DISP_E_OVERFLOW, 0},
        {"text negative to unsigned", Text(u"-1"), VT_UI4, DISP_E_OVERFLOW, 0},
        {"text true", Text(u"True"), VT_I4, S_OK, -1},
        {"I4 to UI1 in range", Int(VT_I4, 255), VT_UI1, S_OK, 255},
        {"I4 to UI1 out of range", Int(VT_I4, 256), VT_UI1, DISP_E_OVERFLOW, 0},
        {"I4 to I2 out of range", Int(VT_I4, -40000), VT_I2, DISP_E_OVERFLOW, 0},
        {"UI4 max to I4", Int(VT_UI4, 0xFFFFFFFF), VT_I4, DISP_E_OVERFLOW, 0},
        {"I8 to INT", Int(VT_I8, 1LL << 40), VT_INT, DISP_E_OVERFLOW, 0},
        {"UI8 to I8", Int(VT_UI8, -1), VT_I8, DISP_E_OVERFLOW, 0},
        {"R8 half to even down", Real(2.5), VT_I4, S_OK, 2},
        {"R8 half to even up", Real(3.5), VT_I4, S_OK, 4},
        {"R8 negative half", Real(-2.5), VT_I4, S_OK, -2},
        {"R8 too big", Real(3e9), VT_I4, DISP_E_OVERFLOW, 0},
        {"BOOL true", Int(VT_BOOL, VARIANT_TRUE), VT_I4, S_OK, -1},
        {"EMPTY", Int(VT_EMPTY, 0), VT_INT, S_OK, 0},
        {"NULL", Int(VT_NULL, 0), VT_INT, DISP_E_TYPEMISMATCH, 0},
        {"INT to UINT", Int(VT_INT, 7), VT_UINT, S_OK, 7},
    };
    // Each case is copied, so clearing c.in frees that case's BSTR exactly once.
    for (auto c : cases) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &c.in, 0, c.to), c.hr) << c.what;
        if (c.hr == S_OK) {
            EXPECT_EQ(out.vt, c.to) << c.what;
            long long got = 0;
            // The value is read from the field that matches the target type; VT_I4 and VT_INT both
            // fall to lVal.
            switch (c.to) {
                case VT_UI1:
                    got = out.bVal;
                    break;
                case VT_I2:
                    got = out.iVal;
                    break;
                case VT_I8:
                    got = out.llVal;
                    break;
                case VT_UINT:
                    got = out.uintVal;
                    break;
                default:
                    got = out.lVal;
                    break;
            }
            EXPECT_EQ(got, c.value) << c.what;
        } else {
            EXPECT_EQ(out.vt, VT_EMPTY) << c.what;  // a failed conversion leaves dest alone
        }
        VariantClear(&out);
        VariantClear(&c.in);
    }
}

TEST(VariantChangeType, ConvertsToBooleansFloatsAndText) {
    // The integer 5 is nonzero, so it becomes VARIANT_TRUE.
    VARIANT v = Int(VT_I4, 5), out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_BOOL), S_OK);
    EXPECT_EQ(out.boolVal, VARIANT_TRUE);
    // out still holds a BOOL, which owns nothing, so converting into it without clearing leaks
    // nothing.
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), u"5");
    VariantClear(&out);

    VARIANT r = Real(2.25);
    ASSERT_EQ(VariantChangeType(&out, &r, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), u"2.25");
    VariantClear(&out);
    VARIANT big = Real(1e300);
    // 1e300 is beyond the float range, so the conversion to R4 fails instead of giving infinity.
    EXPECT_EQ(VariantChangeType(&out, &big, 0, VT_R4), DISP_E_OVERFLOW);

    VARIANT b = Int(VT_BOOL, VARIANT_TRUE);
    ASSERT_EQ(VariantChangeType(&out, &b, 0, VT_BSTR), S_OK);
    // Without VARIANT_ALPHABOOL a boolean formats as its number, -1; with the flag it formats as
    // "True".
    EXPECT_EQ(std::u16string(out.bstrVal), u"-1");
    VariantClear(&out);
    ASSERT_EQ(VariantChangeType(&out, &b, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), u"True");
    VariantClear(&out);

    VARIANT t = Text(u"false");
    // Lowercase "false" parses, just as "True" did in the table.
    ASSERT_EQ(VariantChangeType(&out, &t, 0, VT_BOOL), S_OK);
    EXPECT_EQ(out.boolVal, VARIANT_FALSE);
    VariantClear(&t);

    VARIANT q = Int(VT_I8, -9000000000LL);
    ASSERT_EQ(VariantChangeType(&out, &q, 0, VT_BSTR), S_OK);
    // Values beyond 32 bits format in full.
    EXPECT_EQ(std::u16string(out.bstrVal), u"-9000000000");
    VariantClear(&out);
}

TEST(VariantChangeType, ConvertsInPlace) {
    VARIANT v = Text(u"75");
    // When source and destination are the same variant, the BSTR is replaced by the integer in
    // place.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_INT), S_OK);
    EXPECT_EQ(v.vt, VT_INT);
    EXPECT_EQ(v.intVal, 75);
    VARIANT bad = Text(u"x");
    EXPECT_EQ(VariantChangeType(&bad, &bad, 0, VT_INT), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(bad.vt, VT_BSTR);  // unchanged on failure
    VariantClear(&bad);
}

// Counts references without ever deleting, so it can live on the stack; the initial 1 stands for
// the test's own reference.
struct Tracked : IUnknown {
    std::atomic<ULONG> refs{1};
    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

TEST(Variant, CopyDuplicatesStringsAndReferencesObjects) {
    VARIANT a = Text(u"AVI Mux"), b;
    VariantInit(&b);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // Copying a string allocates a new BSTR, so b survives when a is cleared.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(std::u16string(b.bstrVal), u"AVI Mux");
    VariantClear(&a);
    EXPECT_EQ(std::u16string(b.bstrVal), u"AVI Mux");

    Tracked object;
    VARIANT u;
    VariantInit(&u);
    u.vt = VT_UNKNOWN;
    u.punkVal = &object;
    ASSERT_EQ(VariantCopy(&b, &u), S_OK);  // also frees the string b held
    // Copying an object variant adds one reference, and clearing that copy removes it.
    EXPECT_EQ(object.refs, 2u);
    VariantClear(&b);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(b.vt, VT_EMPTY);
}

}  // namespace

namespace {

TEST(SafeArray, ByteVectorsLockCopyAndTravelInVariants) {
    // A lower bound of 0 and 5 elements give an upper bound of 0 + 5 - 1 = 4.
    SAFEARRAY *array = SafeArrayCreateVector(VT_UI1, 0, 5);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array), 1u);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    LONG lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 4);
    // Only dimension 1 exists, so asking for dimension 2 is a bad index.
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);

    void *data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    std::memcpy(data, "abcde", 5);
    // While data access is held, the array cannot be destroyed.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    // Each unaccess must match an access, so a second one fails.
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);

    VARIANT v, copy;
    VariantInit(&v);
    VariantInit(&copy);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;  // the variant owns it now
    // Copying an array variant copies the array and its bytes rather than sharing the pointer.
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    ASSERT_NE(copy.parray, array);
    EXPECT_EQ(std::memcmp(copy.parray->pvData, "abcde", 5), 0);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);

    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr);
    // A lower bound of 1 and no elements give an upper bound of 1 + 0 - 1 = 0.
    SAFEARRAY *empty = SafeArrayCreateVector(VT_I4, 1, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &upper), S_OK);
    EXPECT_EQ(upper, 0);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

}  // namespace
