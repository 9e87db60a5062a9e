/*
 * Checks the GUID helpers and the BSTR and task-memory functions against fixed expected results.
 * The tests cover GUIDs built from text at compile time, conversion to and from the braced
 * 39-character form, rejection of malformed strings, ordering and hashing, length-prefixed strings
 * with embedded zeros, and reallocation that keeps its contents. Each test frees what it
 * allocates.
 */
#include <gtest/gtest.h>
#include <platform/com/bstr.h>
#include <platform/com/guid.h>
#include <platform/com/runtime.h>

namespace {

// Being constexpr, this proves MakeGuid parses at compile time; the later tests compare every
// other form against it.
constexpr CLSID kFilter = vex::MakeGuid("743F2291-B762-42FC-9C0C-3014A5A628FE");

TEST(Guid, ParsesAndFormatsTheBracedRegistryForm) {
    EXPECT_EQ(kFilter.Data1, 0x743F2291u);
    EXPECT_EQ(kFilter.Data2, 0xB762);
    EXPECT_EQ(kFilter.Data4[0], 0x9C);
    EXPECT_EQ(kFilter.Data4[7], 0xFE);
    EXPECT_EQ(vex::FormatGuid(kFilter), u"{743F2291-B762-42FC-9C0C-3014A5A628FE}");
    CLSID parsed{};
    // Lowercase hex is accepted on input, while formatting always produces uppercase.
    EXPECT_EQ(CLSIDFromString(u"{743f2291-b762-42fc-9c0c-3014a5a628fe}", &parsed), NOERROR);
    EXPECT_EQ(parsed, kFilter);
    WCHAR buffer[39];
    // 38 characters plus the terminator fill 39 slots, and the returned count includes the
    // terminator.
    EXPECT_EQ(StringFromGUID2(kFilter, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{743F2291-B762-42FC-9C0C-3014A5A628FE}");
    // One slot short of 39 makes the whole conversion fail with 0 rather than truncate.
    EXPECT_EQ(StringFromGUID2(kFilter, buffer, 38), 0);

    // The bad strings have no braces, one digit missing, a non-hex digit, a wrong separator, no
    // text, and empty braces; each must give the class-string error.
    for (const char16_t *bad :
         {u"743F2291-B762-42FC-9C0C-3014A5A628FE", u"{743F2291-B762-42FC-9C0C-3014A5A628F}",
          u"{743F2291-B762-42FC-9C0C-3014A5A628FG}", u"{743F2291+B762-42FC-9C0C-3014A5A628FE}", u"",
          u"{}"})
        EXPECT_EQ(CLSIDFromString(bad, &parsed), CO_E_CLASSSTRING);
}

TEST(Guid, InterfaceIdsParseWithTheirOwnErrorAndOrderAndHashWithoutText) {
    IID iid{};
    EXPECT_EQ(IIDFromString(u"{743F2291-B762-42FC-9C0C-3014A5A628FE}", &iid), S_OK);
    EXPECT_EQ(iid, kFilter);
    // The same malformed text that CLSIDFromString rejects with CO_E_CLASSSTRING gives
    // E_INVALIDARG here, as do null arguments.
    EXPECT_EQ(IIDFromString(u"{743F2291-B762-42FC-9C0C-3014A5A628F}", &iid), E_INVALIDARG);
    EXPECT_EQ(IIDFromString(nullptr, &iid), E_INVALIDARG);
    EXPECT_EQ(IIDFromString(u"{743F2291-B762-42FC-9C0C-3014A5A628FE}", nullptr), E_INVALIDARG);

    // Each field decides the order before the later ones; equal GUIDs hash alike.
    constexpr GUID a = vex::MakeGuid("00000001-FFFF-FFFF-FFFF-FFFFFFFFFFFF");
    constexpr GUID b = vex::MakeGuid("00000002-0000-0000-0000-000000000000");
    constexpr GUID c = vex::MakeGuid("00000002-0000-0000-0000-000000000001");
    constexpr GUID d = vex::MakeGuid("00000002-0000-0001-0000-000000000000");
    // a has every later field at its maximum yet still sorts before b on Data1. c < d shows that
    // Data3 (0 against 1) outranks the last Data4 byte (1 against 0).
    EXPECT_TRUE(a < b && b < c && c < d);
    EXPECT_FALSE(b < b);
    const std::hash<GUID> hash;
    // Hashing uses the GUID's value, so a second GUID parsed from the same text hashes the same.
    EXPECT_EQ(hash(kFilter), hash(vex::MakeGuid("743F2291-B762-42FC-9C0C-3014A5A628FE")));
    EXPECT_NE(hash(b), hash(c));
    EXPECT_NE(hash(c), hash(d));
}

TEST(Bstr, KeepsLengthAndEmbeddedZerosAndHandlesNull) {
    BSTR s = SysAllocString(u"Quality");
    EXPECT_EQ(SysStringLen(s), 7u);
    // The byte length is twice the character length: 7 characters give 14 bytes.
    EXPECT_EQ(SysStringByteLen(s), 14u);
    // A terminator follows the counted characters even though the length is stored.
    EXPECT_EQ(s[7], 0);
    SysFreeString(s);

    // The explicit length of 3 keeps the embedded zero and the 'b' after it.
    BSTR withZero = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(withZero), 3u);
    EXPECT_EQ(withZero[2], u'b');
    SysFreeString(withZero);

    // A null source still allocates the requested length of 4 characters.
    BSTR blank = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(blank), 4u);
    SysFreeString(blank);

    BSTR bytes = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    // An odd byte length of 3 counts as one whole character (3 / 2 rounded down).
    EXPECT_EQ(SysStringLen(bytes), 1u);
    SysFreeString(bytes);

    // A null source gives a null BSTR, and the length and free calls accept null.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(TaskMemory, AllocatesReallocatesAndFrees) {
    auto *p = static_cast<char *>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    p[0] = 'x';
    p = static_cast<char *>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    // Growing from 4 to 4096 bytes keeps the byte already written.
    EXPECT_EQ(p[0], 'x');
    CoTaskMemFree(p);
    // Freeing null must be a no-op.
    CoTaskMemFree(nullptr);
}

}  // namespace
