// BSTR, VARIANT and SAFEARRAY life cycles (nothing leaks, VariantClear
// frees a BSTR array and its strings), allocation failures, and the
// conversions between UTF-8 and UTF-16.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "cvn/ole/ole.hpp"

namespace cvn::ole {
namespace {

// Checks that strings, arrays and variants give back what they allocate, and that text conversion
// is strict in both directions. The fixture records the number of live allocations before a test
// and expects the same number after it, so a test that forgets one free fails in TearDown. Bstr
// and Arrays are aliases of it that only give the suites their names. The Variant and Conversion
// tests run without it. Copies are the rule to remember: putting an element into an array or
// getting one out leaves the caller with its own string to free.
class Leaks : public ::testing::Test {
protected:
    void SetUp() override { base_ = live_allocations(); }
    void TearDown() override {
        // Disarms a failure the test did not use up, so that it cannot hit a later allocation.
        fail_allocation(0);
        EXPECT_EQ(live_allocations(), base_);
    }
    long base_ = 0;
};

using Bstr = Leaks;
using Arrays = Leaks;

TEST_F(Bstr, LengthsAndLayout) {
    BSTR s = SysAllocString(u"Kč");
    ASSERT_NE(s, nullptr);
    // Lengths count UTF-16 units: two here, so 4 bytes, although the same text takes 3 in UTF-8.
    EXPECT_EQ(SysStringLen(s), 2u);
    EXPECT_EQ(SysStringByteLen(s), 4u);
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<unsigned char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 4u);  // the byte length before the text
    // The terminator lies after the text and is not part of either length.
    EXPECT_EQ(s[2], 0);
    EXPECT_EQ(view(s), u"Kč");
    SysFreeString(s);

    // Bytes as a declared-function caller passes them: "ab" is 2 bytes.
    BSTR b = SysAllocStringByteLen("ab", 2);
    EXPECT_EQ(SysStringByteLen(b), 2u);
    // Two bytes make one 16-bit unit.
    EXPECT_EQ(SysStringLen(b), 1u);
    // Four bytes are compared to include the two-byte terminator.
    EXPECT_EQ(std::memcmp(b, "ab\0\0", 4), 0);
    SysFreeString(b);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    // A null source with a length gives that many zero units; the length comes from the prefix, so
    // the zeros do not end the string.
    BSTR z = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(view(z), std::u16string(3, u'\0'));
    SysFreeString(z);
}

TEST_F(Bstr, AllocationCanBeMadeToFail) {
    // Counts from here: the second allocation fails, once, and the third works again. This relies
    // on a string taking a single allocation.
    fail_allocation(2);
    BSTR a = SysAllocString(u"one");
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(SysAllocString(u"two"), nullptr);
    BSTR c = SysAllocString(u"three");
    EXPECT_NE(c, nullptr);
    SysFreeString(a);
    SysFreeString(c);
}

TEST_F(Arrays, VariantClearFreesABstrArrayAndItsStrings) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 3);
    ASSERT_NE(a, nullptr);
    const char16_t* names[] = {u"East", u"West", u"Sever"};
    for (std::int32_t i = 0; i < 3; ++i) {
        BSTR s = SysAllocString(names[i]);
        // For a BSTR array the element argument is the string pointer itself; SafeArrayGetElement
        // below takes the address of one.
        EXPECT_EQ(SafeArrayPutElement(a, &i, s), S_OK);
        SysFreeString(s);  // the array keeps its own copy
    }
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    // v owns the array from here on, so VariantClear takes the place of SafeArrayDestroy.
    v.parray = a;
    std::int32_t lb = -1, ub = -1;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
    EXPECT_EQ(lb, 0);
    EXPECT_EQ(ub, 2);
    // Dimensions are numbered from 1, and this array has one.
    EXPECT_EQ(SafeArrayGetLBound(a, 2, &lb), OLE_E_BADINDEX);
    std::int32_t i = 1;
    BSTR got = nullptr;
    EXPECT_EQ(SafeArrayGetElement(a, &i, &got), S_OK);
    EXPECT_EQ(view(got), u"West");
    SysFreeString(got);
    // One past the upper bound of 2.
    i = 3;
    EXPECT_EQ(SafeArrayGetElement(a, &i, &got), OLE_E_BADINDEX);

    VARIANT copy;
    VariantInit(&copy);
    // The copy has its own array and strings, so both variants are cleared, and the source may go
    // first.
    EXPECT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST_F(Arrays, TwoDimensionsOfVariantsWithLowerBounds) {
    // Each bound is a count and a lower bound: the first index runs from 1 to 2, the second from
    // -1 to 1.
    const SAFEARRAYBOUND b[2] = {{2, 1}, {3, -1}};
    SAFEARRAY* a = SafeArrayCreate(VT_VARIANT, 2, b);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 2u);
    VARIANT s;
    VariantInit(&s);
    s.vt = VT_BSTR;
    s.bstrVal = SysAllocString(u"cell");
    const std::int32_t at[2] = {2, 1};
    EXPECT_EQ(SafeArrayPutElement(a, at, &s), S_OK);
    // The array holds its own copy of the string, so the source is freed at once.
    VariantClear(&s);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(SafeArrayGetElement(a, at, &out), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(view(out.bstrVal), u"cell");
    VariantClear(&out);
    // The first index is below its lower bound of 1, while the second is valid.
    const std::int32_t off[2] = {0, 1};
    EXPECT_EQ(SafeArrayGetElement(a, off, &out), OLE_E_BADINDEX);
    // Also frees the string held by the cell, or the fixture's count would be off.
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, b), nullptr);  // only BSTR and VARIANT elements
    // b has only two bounds, so the dimension count must be refused before they are read.
    EXPECT_EQ(SafeArrayCreate(VT_BSTR, 3, b), nullptr);
}

TEST_F(Arrays, FailedAllocationsLeaveNothingBehind) {
    // Fails each allocation in turn: 1 is the array header, 2 its data, 3 the string copy made by
    // SafeArrayPutElement. With n = 2 the header already exists and must be freed by the failing
    // create.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // Allocated before the failure is armed, so it does not shift the count.
        BSTR s = SysAllocString(u"x");
        fail_allocation(n);
        SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
        if (a != nullptr) {  // else the header or the data failed
            std::int32_t i = 0;
            EXPECT_EQ(SafeArrayPutElement(a, &i, s), n == 3 ? OLE_E_OUTOFMEMORY : S_OK);
            SafeArrayDestroy(a);
        } else {
            EXPECT_LE(n, 2);
        }
        SysFreeString(s);
    }
}

TEST(Variant, ClearRefusesAnUnknownTypeAndFollowsNothingItDoesNotOwn) {
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_I4;
    inner.lVal = 7;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_VARIANT;
    ref.pvarVal = &inner;
    // Clearing succeeds without touching the variant pointed to, which still holds 7 below.
    EXPECT_EQ(VariantClear(&ref), S_OK);
    EXPECT_EQ(inner.lVal, 7);
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = 77;
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
}

TEST(Conversion, TableOfTexts) {
    struct Case {
        const char* name;
        std::string ansi;
        std::u16string wide;
        bool ok;
    };
    // Valid rows must survive the round trip unchanged; the others are refused outright, not
    // repaired with a replacement character.
    const Case kCases[] = {
        {"ASCII", "Sales", u"Sales", true},
        {"empty", "", u"", true},
        {"Czech letters", "P\xc5\x99\xc3\xadjem \xc4\x8d\xc3\xadsla", u"Příjem čísla", true},
        {"a 4-byte character", "\xf0\x9f\x98\x80!", u"\U0001F600!", true},
        {"invalid UTF-8 byte", "ab\xff", u"", false},
        {"truncated sequence", "\xc5", u"", false},
        {"overlong form", "\xc0\xaf", u"", false},
        {"encoded surrogate", "\xed\xa0\x80", u"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A marker that shows whether a failed conversion left the output alone.
        std::u16string w = u"keep";
        std::uint32_t err = 0;
        EXPECT_EQ(ansi_to_wide(c.ansi, w, err), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.wide);
            std::string back;
            EXPECT_TRUE(wide_to_ansi(w, back, err));
            EXPECT_EQ(back, c.ansi);
        } else {
            EXPECT_EQ(err, static_cast<std::uint32_t>(EILSEQ));
            EXPECT_EQ(w, u"keep");
        }
    }
    // A high surrogate with nothing after it, then a low one with no high one before it.
    for (const std::u16string& lone : {std::u16string(1, u'\xD800'), std::u16string(u"a") + u'\xDC00'}) {
        std::string out = "keep";
        std::uint32_t err = 0;
        EXPECT_FALSE(wide_to_ansi(lone, out, err));
        EXPECT_EQ(err, invalid_text_error());
        EXPECT_EQ(out, "keep");
    }
    // The error code sits in the low 16 bits under 0x8007: ENOENT, which is 2, would give
    // 0x80070002.
    EXPECT_EQ(hresult_from_error(EILSEQ), static_cast<HRESULT>(0x80070000u + EILSEQ));
    EXPECT_FALSE(system_message(EILSEQ).empty());
    // The HRESULT form of an error gives the same text as the plain code.
    EXPECT_EQ(system_message(static_cast<std::uint32_t>(hresult_from_error(ENOENT))), system_message(ENOENT));
    // The second argument caps the length of the text.
    EXPECT_LE(system_message(ENOENT, 5).size(), 5u);
    EXPECT_EQ(system_message(0), "");
}

}  // namespace
}  // namespace cvn::ole
