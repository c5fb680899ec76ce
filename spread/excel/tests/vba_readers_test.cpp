// The VBA exports' VARIANT readers, R1C1 parser and writers against the host
// stand-in (its Range objects give the addresses) with the spy layer's
// allocator and message function: every VARIANT type against each reader,
// BSTRs as ANSI bytes and as UTF-16, the address forms the host produces
// and the ones refused, and the writers' BSTRs and arrays.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addin_state.hpp"
#include "cvn/excel/host.hpp"
#include "cvn/excel/spy_layer.hpp"
#include "cvn/ole/ole.hpp"
#include "layer_imports.hpp"
#include "vba_readers.hpp"

namespace cvn::excel {
namespace {

// "Čeština" in UTF-8.
const std::string kCzech =
    "\xc4\x8c"
    "e\xc5\xa1tina";

// A VARIANT that frees what it holds.
struct Var {
    // The braces zero the payload as well as the type. The "a null object" row depends on this: it
    // sets only vt to VT_DISPATCH and expects the pointer to be null.
    VARIANT v{};
    Var() { VariantInit(&v); }
    // VariantClear picks what to free from vt, so a test must keep vt and the payload in step. A
    // destructor cannot report a failure, hence the dropped result.
    ~Var() { (void)VariantClear(&v); }
    // Copying is deleted because two holders of the same BSTR, object or array would both free it.
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
};

// Like the setters below, this overwrites type and payload without clearing them first, so it
// needs a fresh VARIANT; an earlier BSTR or object would leak.
void set_i2(VARIANT& v, std::int16_t i) {
    v.vt = VT_I2;
    v.iVal = i;
}
void set_i4(VARIANT& v, std::int32_t i) {
    v.vt = VT_I4;
    v.lVal = i;
}
void set_r8(VARIANT& v, double d) {
    v.vt = VT_R8;
    v.dblVal = d;
}
// Takes the raw 16 bits, not a bool, so that a row can store a value such as 5 that is neither
// VARIANT_TRUE (-1) nor VARIANT_FALSE (0).
void set_bool(VARIANT& v, std::int16_t b) {
    v.vt = VT_BOOL;
    v.boolVal = b;
}
// A BSTR of ANSI bytes, as a declared-function caller passes a string.
void set_ansi(VARIANT& v, const std::string& bytes) {
    v.vt = VT_BSTR;
    // The length is given in bytes and kept as it is, so "x" makes a BSTR of one byte, and the
    // five bytes of "ab\0cd" keep their embedded NUL.
    v.bstrVal = SysAllocStringByteLen(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}
void set_wide(VARIANT& v, const std::u16string& text) {
    v.vt = VT_BSTR;
    // Here the length counts UTF-16 units: u"Plan" is 4 units, which makes 8 bytes.
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

using Fill = std::function<void(VARIANT&)>;

const Fill kEmpty = [](VARIANT& v) { v.vt = VT_EMPTY; };
const Fill kNull = [](VARIANT& v) { v.vt = VT_NULL; };
const Fill kMissing = [](VARIANT& v) {
    v.vt = VT_ERROR;
    // The cast is needed because scode is signed and 0x80020004 lies above the largest signed
    // 32-bit value.
    v.scode = static_cast<std::int32_t>(0x80020004);
};

// Builds the exact text the reader must report, so a reworded message in the add-in fails the
// tests. wrong_type("level", "Number") gives "Parametr [level] není datového typu [Number].".
std::string wrong_type(const char* name, const char* type) {
    return "Parametr [" + std::string(name) + "] není datového typu [" + type + "].";
}
std::string out_of_range(const char* name, int lo, int hi) {
    return "Hodnota parametru [" + std::string(name) + "] není v rozsahu od " + std::to_string(lo) + " do " +
           std::to_string(hi);
}
// The address is quoted in the R1C1 form the parser was given, for example R1:R3, not in A1 form.
std::string bad_range(const char* name, const char* address) {
    return "Parametr [" + std::string(name) + "] je v neplatném objektu rozsahu [" + address + "]";
}

// An empty result means nothing was reported, and two reports come out joined by "; ", so a
// duplicate fails a comparison with a single text. The list is not cleared here; the loops clear
// it before the call they check.
std::string messages() {
    std::string out;
    for (const spy::Message& m : spy::layer().messages) out += (out.empty() ? "" : "; ") + m.text;
    return out;
}

// First row and column count from 0, followed by the number of rows and columns: B2:D4 is
// "1,1,3,3".
std::string range_text(const CslRange& r) {
    return std::to_string(r.first_row) + "," + std::to_string(r.first_column) + "," + std::to_string(r.rows) +
           "," + std::to_string(r.columns);
}

// Binds the add-in to the spy layer for one test and checks afterwards that nothing was left
// allocated. Tests therefore need no leak checks of their own, but must free every text, list and
// VARIANT they receive.
class VbaReadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before bind_layer is called; the final 1 replaces a value the environment already
        // has.
        setenv("CVN_SHEET_LIBRARY", CVNEXCEL_SPY_FILE, 1);
        spy::reset();
        // A failed assertion here ends SetUp and the test body is skipped, but TearDown still
        // runs.
        ASSERT_TRUE(bind_layer());
        // A baseline rather than zero, so that allocations alive before the test do not count as
        // its leaks.
        ole_live_ = cvn::ole::live_allocations();
        use_version("5.0");
    }
    // The locals of the test body are already destroyed, so each Var has been cleared by now,
    // while host is a member and still alive. What the counts show beyond the baseline was leaked
    // by a reader, a writer or the test.
    void TearDown() override {
        unbind_layer();
        EXPECT_EQ(host.outstanding_results(), 0u);
        EXPECT_TRUE(spy::layer().live.empty());
        EXPECT_EQ(cvn::ole::live_allocations(), ole_live_);
        // The add-in state outlives the fixture, so the version is put back for the next test.
        state().version = 0;
    }
    // The version lives in two places, the host and the add-in state, and both must change
    // together. The state keeps the leading digit: "5.0" gives 5 and "10.0" gives 1, so code that
    // looks at the state sees version 10 as 1.
    void use_version(const char* text) {
        host.set_version(text);
        state().version = text[0] - '0';
        if (text[1] != '.') state().version = 1;  // "10.0"
    }
    // A VARIANT holding a new Range object of the active sheet.
    void set_range(VARIANT& v, const std::vector<Area>& areas) {
        v.vt = VT_DISPATCH;
        // The new object's reference passes to the VARIANT without an AddRef; clearing the VARIANT
        // gives it up.
        v.pdispVal = host.make_range("", areas);
        // A fatal assertion in a helper leaves only the helper; the calling test goes on with the
        // null object.
        ASSERT_NE(v.pdispVal, nullptr);
    }

    Host host;
    long ole_live_ = 0;
};

// A BSTR does not say whether it holds ANSI bytes or UTF-16, so most rows probe how the reader
// tells them apart. A search for zero bytes is not enough: u"ČŘ" is the units 010C 0158, four
// bytes with no zero among them, and its UTF-8 form is also four bytes long.
TEST_F(VbaReadersTest, TextReaderTakesEachVariantType) {
    struct Row {
        const char* what;
        Fill fill;
        int status;
        const char* text;  // null: no text
        // Left empty, the row expects silence. That includes the lone surrogate, which returns a
        // failure without a message.
        std::string message = {};
    };
    // Asked of the OLE layer instead of written as a number, so the row checks the conversion to
    // an HRESULT and not a particular code.
    const std::uint32_t bad_text = cvn::ole::invalid_text_error();
    const std::vector<Row> rows = {
        {"empty is left out", kEmpty, 0, nullptr},
        {"null is left out", kNull, 0, nullptr},
        {"a left-out argument", kMissing, 0, nullptr},
        {"one ANSI character is copied", [](VARIANT& v) { set_ansi(v, "x"); }, 0, "x"},
        {"UTF-16 ASCII is converted", [](VARIANT& v) { set_wide(v, u"Plan"); }, 0, "Plan"},
        {"UTF-16 Czech is converted", [](VARIANT& v) { set_wide(v, u"Čeština"); }, 0, kCzech.c_str()},
        {"UTF-16 beginning above U+00FF is converted", [](VARIANT& v) { set_wide(v, u"Žatec"); }, 0,
         "\xc5\xbd"
         "atec"},
        {"UTF-16 Czech without a zero byte is converted", [](VARIANT& v) { set_wide(v, u"ČŘ"); }, 0,
         "\xc4\x8c\xc5\x98"},
        {"UTF-16 Chinese is converted", [](VARIANT& v) { set_wide(v, u"中文"); }, 0,
         "\xe4\xb8\xad\xe6\x96\x87"},
        {"ANSI (UTF-8) Czech is copied", [](VARIANT& v) { set_ansi(v, kCzech); }, 0, kCzech.c_str()},
        {"ANSI (UTF-8) Czech of even length is copied", [](VARIANT& v) { set_ansi(v, "\xc4\x8c\xc5\x98"); },
         0, "\xc4\x8c\xc5\x98"},
        {"ANSI bytes with a tab are copied", [](VARIANT& v) { set_ansi(v, "a\tbc"); }, 0, "a\tbc"},
        {"ANSI bytes of even length are copied", [](VARIANT& v) { set_ansi(v, "East"); }, 0, "East"},
        {"ANSI bytes end at their NUL", [](VARIANT& v) { set_ansi(v, std::string("ab\0cd", 5)); }, 0, "ab"},
        {"an empty BSTR is an empty text", [](VARIANT& v) { set_ansi(v, ""); }, 0, ""},
        {"a lone surrogate gives the conversion's HRESULT",
         [](VARIANT& v) { set_wide(v, std::u16string(u"a") + char16_t(0xD800)); },
         hresult_from_error(bad_text), nullptr},
        {"a number is refused", [](VARIANT& v) { set_i4(v, 5); }, -15, nullptr,
         wrong_type("sheetName", "String")},
        {"a Boolean is refused", [](VARIANT& v) { set_bool(v, VARIANT_TRUE); }, -15, nullptr,
         wrong_type("sheetName", "String")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The same row must give the same answer directly and through links, so following links
        // may change neither the status nor the message.
        for (bool by_reference : {false, true}) {
            SCOPED_TRACE(by_reference ? "through two type 12 links" : "direct");
            spy::layer().messages.clear();
            // Only inner owns the value. middle and outer are plain VARIANTs that are never
            // cleared, so the BSTR is freed once.
            Var inner;
            r.fill(inner.v);
            // outer points to middle and middle to inner, so a reader that follows a single link
            // would find another VT_VARIANT and fail.
            VARIANT middle{};
            middle.vt = VT_VARIANT;
            middle.pvarVal = &inner.v;
            VARIANT outer{};
            outer.vt = VT_VARIANT;
            outer.pvarVal = &middle;
            char* text = nullptr;
            EXPECT_EQ(vba_text(by_reference ? outer : inner.v, &text, 501).code(), r.status);
            // Null and "" are different answers: a left-out argument gives no text, an empty BSTR
            // gives an allocated empty one.
            if (r.text == nullptr) {
                EXPECT_EQ(text, nullptr);
            } else {
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(std::string(text), r.text);
            }
            // The text belongs to the caller. Rows without a text pass null here.
            layer_free(text);
            EXPECT_EQ(messages(), r.message);
        }
    }
}

// The same kind of BSTR is read differently by version, so use_version must run before the reader.
// ANSI bytes are tried on version 5 only; the table says nothing about them on 8 or 9.
TEST_F(VbaReadersTest, MemberNameReaderDecidesByHostVersion) {
    struct Row {
        const char* version;
        Fill fill;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"5.0", [](VARIANT& v) { set_ansi(v, kCzech); }, kCzech.c_str()},
        {"5.0", [](VARIANT& v) { set_ansi(v, "x"); }, "x"},
        // Version 5 never converts: UTF-16 "Plan" stops at its first zero.
        {"5.0", [](VARIANT& v) { set_wide(v, u"Plan"); }, "P"},
        {"8.0", [](VARIANT& v) { set_wide(v, u"Čeština"); }, kCzech.c_str()},
        {"8.0", [](VARIANT& v) { set_wide(v, u"A"); }, "A"},
        {"9.0", [](VARIANT& v) { set_wide(v, u"Plan"); }, "Plan"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        use_version(r.version);
        Var v;
        r.fill(v.v);
        char* text = nullptr;
        ASSERT_EQ(vba_member_name(v.v, &text, 549).code(), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), r.text);
        layer_free(text);
    }
}

// One table drives both readers, since a value good for one is refused by the other. The holders
// start at 77 and 9, values no row expects as a result, so an untouched holder is recognisable
// after a refusal.
TEST_F(VbaReadersTest, IntegerAndBooleanReaders) {
    struct Row {
        const char* what;
        Fill fill;
        // With true, a left-out or empty argument yields the default passed in the calls below, 3
        // for the integer and 1 for the Boolean; with false it is a wrong type.
        bool allow_left_out;
        int status;
        std::int32_t integer;  // integer reader's value (holder starts at 77)
        int boolean_status;
        // VBA True is stored as 1, not as VARIANT_TRUE's -1. A raw value of 5 returns 0 but leaves
        // the 9, so status 0 alone does not prove that the holder was written.
        std::int16_t boolean;  // Boolean reader's holder (starts at 9)
        std::string integer_message = {};
        std::string boolean_message = {};
    };
    const std::string no_number = wrong_type("level", "Number");
    const std::string no_boolean = wrong_type("level", "Boolean");
    const std::vector<Row> rows = {
        {"16-bit is sign-extended", [](VARIANT& v) { set_i2(v, -5); }, true, 0, -5, -15, 9, "", no_boolean},
        {"32-bit", [](VARIANT& v) { set_i4(v, 70000); }, true, 0, 70000, -15, 9, "", no_boolean},
        {"a Double is refused", [](VARIANT& v) { set_r8(v, 2); }, true, -15, 77, -15, 9, no_number,
         no_boolean},
        {"VBA True", [](VARIANT& v) { set_bool(v, VARIANT_TRUE); }, true, -15, 77, 0, 1, no_number},
        {"VBA False", [](VARIANT& v) { set_bool(v, VARIANT_FALSE); }, true, -15, 77, 0, 0, no_number},
        {"another Boolean value leaves the holder", [](VARIANT& v) { set_bool(v, 5); }, true, -15, 77, 0, 9,
         no_number},
        {"a text is refused", [](VARIANT& v) { set_ansi(v, "1"); }, true, -15, 77, -15, 9, no_number,
         no_boolean},
        {"left out with a default", kMissing, true, 0, 3, 0, 1},
        {"empty with a default", kEmpty, true, 0, 3, 0, 1},
        {"left out without a default", kMissing, false, -15, 77, -15, 9, no_number, no_boolean},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Var inner;
        r.fill(inner.v);
        VARIANT ref{};
        ref.vt = VT_VARIANT;
        ref.pvarVal = &inner.v;
        for (const VARIANT* v : {static_cast<const VARIANT*>(&inner.v), static_cast<const VARIANT*>(&ref)}) {
            spy::layer().messages.clear();
            std::int32_t i = 77;
            EXPECT_EQ(vba_integer(*v, &i, 3, r.allow_left_out, 506).code(), r.status);
            EXPECT_EQ(i, r.integer);
            EXPECT_EQ(messages(), r.integer_message);
            // Cleared again between the two readers; otherwise the integer reader's message would
            // be joined to the Boolean reader's.
            spy::layer().messages.clear();
            std::int16_t b = 9;
            EXPECT_EQ(vba_boolean(*v, &b, 1, r.allow_left_out, 506).code(), r.boolean_status);
            EXPECT_EQ(b, r.boolean);
            EXPECT_EQ(messages(), r.boolean_message);
        }
    }
}

// Tries the upper edge 7 and the values just outside, 0 and 8. A left-out level becomes 1, and a
// refused one leaves the holder at 99.
TEST_F(VbaReadersTest, LevelReaderTakesOneToSeven) {
    struct Row {
        Fill fill;
        int status;
        std::uint16_t level;
        std::string message;
    };
    const std::vector<Row> rows = {
        {kMissing, 0, 1, ""},
        {[](VARIANT& v) { set_i2(v, 7); }, 0, 7, ""},
        {[](VARIANT& v) { set_i2(v, 0); }, -15, 99, out_of_range("level", 1, 7)},
        {[](VARIANT& v) { set_i4(v, 8); }, -15, 99, out_of_range("level", 1, 7)},
        {[](VARIANT& v) { set_r8(v, 2); }, -15, 99, wrong_type("level", "Number")},
    };
    for (const Row& r : rows) {
        spy::layer().messages.clear();
        Var v;
        r.fill(v.v);
        std::uint16_t level = 99;
        EXPECT_EQ(vba_level(v.v, &level, 506).code(), r.status);
        EXPECT_EQ(level, r.level);
        EXPECT_EQ(messages(), r.message);
    }
}

// A left-out name and an empty one are not the same: the first gives the active sheet's full name,
// the second stays "".
TEST_F(VbaReadersTest, SheetReaderFallsBackToTheActiveSheet) {
    char* name = nullptr;
    Var left_out;
    kMissing(left_out.v);
    ASSERT_EQ(vba_sheet(left_out.v, &name, 501).code(), 0);
    EXPECT_EQ(std::string(name), "[Book1]Sheet1");
    layer_free(name);

    Var empty;
    set_ansi(empty.v, "");
    ASSERT_EQ(vba_sheet(empty.v, &name, 501).code(), 0);
    EXPECT_EQ(std::string(name), "");
    layer_free(name);

    // Makes the host refuse to name the active sheet, so the left-out argument has nothing to fall
    // back to.
    host.fail_call(XLS_SHEET_ID, 1, XLR_FAILED);
    EXPECT_EQ(vba_sheet(left_out.v, &name, 501).code(), -21);
    // name still held the pointer freed above, so this proves that the reader writes null on
    // failure and a caller may free the result without freeing twice.
    EXPECT_EQ(name, nullptr);
    // Nothing was cleared in this test, so a count of one also shows that the two successful calls
    // reported nothing. It guards the index 0 below as well.
    ASSERT_EQ(spy::layer().messages.size(), 1u);
    EXPECT_EQ(spy::layer().messages[0].text, "Nelze určit aktivní list.");
    EXPECT_EQ(static_cast<std::int32_t>(spy::layer().messages[0].number), -21);
    EXPECT_EQ(spy::layer().messages[0].level, 4);
}

// Addresses count from 1 and the result from 0: R2C2:R4C4 starts at 1,1 and has 4 - 2 + 1 = 3
// rows. Backward ranges are refused, not swapped, and a row number too long for 32 bits must not
// wrap into a valid one.
TEST_F(VbaReadersTest, R1C1ParserTakesTheHostsFormsAndRefusesTheRest) {
    struct Row {
        const char* address;
        // Bounds the row numbers: R16385C1 is refused with 16384, while R65536C256 passes with
        // 65536. A whole column still comes out as 16384 rows on a sheet of 65536.
        int sheet_rows;
        std::string areas;  // "r,c,rows,cols; ..." or "refused"
    };
    const std::vector<Row> rows = {
        {"R2C2:R4C4", 16384, "1,1,3,3"},
        {"R3C2", 16384, "2,1,1,1"},
        {"C3", 16384, "0,2,16384,1"},
        {"C3", 65536, "0,2,16384,1"},
        {"C2:C4", 65536, "0,1,16384,3"},
        {"R1", 16384, "0,0,1,256"},
        {"R2C1:C3", 16384, "1,0,1,3"},
        {"R1C1:R2C2,R4C4:R5C5", 16384, "0,0,2,2; 3,3,2,2"},
        {"R65536C256", 65536, "65535,255,1,1"},
        {"R1:R3", 16384, "refused"},
        {"R0C1", 16384, "refused"},
        {"R1C0", 16384, "refused"},
        {"R99999999999C1", 65536, "refused"},
        {"R16385C1", 16384, "refused"},
        {"R1C257", 65536, "refused"},
        {"R5C1:R2C1", 16384, "refused"},
        {"R1C3:R1C1", 16384, "refused"},
        {"C4:C2", 16384, "refused"},
        {"R1C1;", 16384, "refused"},
        {"R1C1,", 16384, "refused"},
        {"R1C1:R2", 16384, "refused"},
        {"R[1]C1", 16384, "refused"},
        {"$A$1", 16384, "refused"},
        {"", 16384, "refused"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        std::vector<CslRange> areas;
        // Set beforehand, so a parse that succeeds without areas gives "" and matches no row.
        std::string got = "refused";
        if (parse_r1c1(r.address, r.sheet_rows, &areas)) {
            got.clear();
            for (const CslRange& a : areas) got += (got.empty() ? "" : "; ") + range_text(a);
        } else {
            // In "R1C1," the first area is valid and the failure comes after it; the list must be
            // empty even then, so a caller never sees half an address.
            EXPECT_TRUE(areas.empty());
        }
        EXPECT_EQ(got, r.areas);
    }
}

// Runs the whole path from a Range object through its address and the parser to the records. Three
// readers share the table, and version 10 repeats the main cases.
TEST_F(VbaReadersTest, RangeReadersOnTheHostsRangeObjects) {
    enum Reader { kSingle, kList, kGrid };
    struct Row {
        const char* what;
        const char* version;
        Reader reader;
        std::vector<Area> areas;  // empty: the argument is left out
        int status;
        std::string result;  // a range, an area list "[..]" or "-"
        std::string message = {};
        // Non-zero only where the grid reader was given a range. A left-out one falls back to the
        // used range and leaves the flag clear.
        std::uint32_t flags = 0;
    };
    // First row, last row, first column, last column, from 0 with the last included; column C of a
    // 16384-row sheet is 0, 16383, 2, 2.
    const Area b2d4{1, 3, 1, 3};
    const Area a1b2{0, 1, 0, 1};
    const Area d4e5{3, 4, 3, 4};
    // On version 8 column C spans rows 0 to 65535, yet the expected result has 16384 rows, the
    // parser's limit for whole columns.
    const std::vector<Row> rows = {
        {"B2:D4 as a single range", "5.0", kSingle, {b2d4}, 0, "1,1,3,3"},
        {"B2:D4 as a single range on 8", "8.0", kSingle, {b2d4}, 0, "1,1,3,3"},
        {"column C", "5.0", kSingle, {{0, 16383, 2, 2}}, 0, "0,2,16384,1"},
        {"column C on 8", "8.0", kSingle, {{0, 65535, 2, 2}}, 0, "0,2,16384,1"},
        {"row 1", "5.0", kSingle, {{0, 0, 0, 255}}, 0, "0,0,1,256"},
        {"two areas as a single range give the first", "5.0", kSingle, {a1b2, d4e5}, 0, "0,0,2,2"},
        {"two areas as a list give both and the zero record",
         "9.0",
         kList,
         {a1b2, d4e5},
         0,
         "[0,0,2,2;3,3,2,2;0,0,0,0]"},
        {"rows 1 to 3 are refused",
         "5.0",
         kList,
         {{0, 2, 0, 255}},
         -15,
         "-",
         bad_range("selection", "R1:R3")},
        {"a left-out cell is the active cell", "5.0", kSingle, {}, 0, "2,1,1,1"},
        {"a left-out selection is the host's", "5.0", kList, {}, 0, "[2,1,1,1;0,0,0,0]"},
        {"a grid range adds 0x8", "5.0", kGrid, {b2d4}, 0, "1,1,3,3", "", CSL_OP_RANGE_GIVEN},
        {"a left-out grid range is the used range from A1", "5.0", kGrid, {}, 0, "0,0,3,3"},
        // Version 10 answers Address as the method the reader calls there.
        {"B2:D4 as a single range on 10", "10.0", kSingle, {b2d4}, 0, "1,1,3,3"},
        {"column C on 10", "10.0", kSingle, {{0, 65535, 2, 2}}, 0, "0,2,16384,1"},
        {"two areas as a list on 10", "10.0", kList, {a1b2, d4e5}, 0, "[0,0,2,2;3,3,2,2;0,0,0,0]"},
        {"a grid range on 10 adds 0x8", "10.0", kGrid, {b2d4}, 0, "1,1,3,3", "", CSL_OP_RANGE_GIVEN},
    };
    // The only filled cell, so the used range ends at C3. The left-out grid range still begins at
    // A1 and becomes "0,0,3,3".
    host.type("C3", "x");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        use_version(r.version);
        // B3 is row 2, column 1 from 0, the "2,1,1,1" that left-out cells and selections expect.
        host.select("B3");
        spy::layer().messages.clear();
        Var v;
        if (r.areas.empty())
            kMissing(v.v);
        else
            set_range(v.v, r.areas);
        std::string got = "-";
        std::uint32_t flags = 0;
        if (r.reader == kList) {
            CslRange* list = nullptr;
            EXPECT_EQ(vba_area_list(v.v, true, 504, &list).code(), r.status);
            if (list != nullptr) {
                got = "[";
                const CslRange* a = list;
                // The list carries no count: it ends at the record with 0 rows. That record is
                // added to the text too, so its other fields are checked as zero.
                for (; a->rows != 0; ++a) got += range_text(*a) + ";";
                got += range_text(*a) + "]";
            }
            layer_free(list);
        } else {
            // Filled with -1, which no valid range holds, so a reader that returns 0 without
            // writing the range fails the comparison.
            CslRange range{-1, -1, -1, -1};
            const int s = r.reader == kSingle
                              ? vba_single_range(v.v, 504, &range).code()
                              : vba_grid_range(v.v, "[Book1]Sheet1", 544, &range, &flags).code();
            EXPECT_EQ(s, r.status);
            if (s == 0) got = range_text(range);
        }
        EXPECT_EQ(got, r.result);
        EXPECT_EQ(flags, r.flags);
        EXPECT_EQ(messages(), r.message);
    }
}

// Whatever is wrong with the argument, the caller gets the same message. The one row that succeeds
// also leaves the address null, so callers must test for null and not only the status.
TEST_F(VbaReadersTest, RangeReaderRefusesWhatIsNoRangeObject) {
    struct Row {
        const char* what;
        Fill fill;
        bool allow_left_out;
        int status;
    };
    const std::vector<Row> rows = {
        {"a number", [](VARIANT& v) { set_i4(v, 1); }, true, -15},
        {"an address text", [](VARIANT& v) { set_ansi(v, "R1C1"); }, true, -15},
        {"a null object", [](VARIANT& v) { v.vt = VT_DISPATCH; }, true, -15},
        {"left out where it is required", kMissing, false, -15},
        {"left out where allowed", kMissing, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        spy::layer().messages.clear();
        Var v;
        r.fill(v.v);
        char* address = nullptr;
        EXPECT_EQ(vba_address(v.v, &address, r.allow_left_out, 544).code(), r.status);
        EXPECT_EQ(address, nullptr);
        EXPECT_EQ(messages(), r.status == 0 ? "" : wrong_type("range", "Range Object"));
    }
    // An Application object has no Address member.
    Var app;
    app.v.vt = VT_DISPATCH;
    app.v.pdispVal = host.application();
    // The Var releases one reference when it is destroyed; without this AddRef it would give up
    // the host's own.
    app.v.pdispVal->AddRef();
    char* address = nullptr;
    spy::layer().messages.clear();
    EXPECT_EQ(vba_address(app.v, &address, true, 544).code(), -15);
    EXPECT_EQ(messages(), wrong_type("range", "Range Object"));
}

// The returned VARIANTs are assigned to fresh Vars, which take over what they hold and free it at
// the end of the block.
TEST_F(VbaReadersTest, WritersHandOutBstrsAndArraysTheCallerFrees) {
    {
        Var s;
        s.v = vba_string(kCzech.c_str());
        ASSERT_EQ(s.v.vt, VT_BSTR);
        EXPECT_EQ(std::u16string(cvn::ole::view(s.v.bstrVal)), u"Čeština");
        Var na;
        na.v = vba_error_text(624);
        EXPECT_EQ(std::u16string(cvn::ole::view(na.v.bstrVal)), u"#N/A");
        Var bad;
        bad.v = vba_string("\xc4");  // a cut UTF-8 sequence
        // A text that cannot be converted gives an empty VARIANT, so there is nothing to free.
        EXPECT_EQ(bad.v.vt, VT_EMPTY);
    }
    BSTR b = nullptr;
    EXPECT_EQ(vba_ansi_to_bstr("\xff", &b), hresult_from_error(cvn::ole::invalid_text_error()));
    EXPECT_EQ(b, nullptr);

    // Any non-zero value is written as VARIANT_TRUE, whereas the Boolean reader does not accept 5
    // as true.
    EXPECT_EQ(vba_bool(5).boolVal, VARIANT_TRUE);
    EXPECT_EQ(vba_bool(0).boolVal, VARIANT_FALSE);
    EXPECT_EQ(vba_bool(0).vt, VT_BOOL);

    // The first byte is the length, 4. The literal is split because E and a are hex digits and
    // would otherwise be read as part of the escape.
    unsigned char east[] =
        "\x04"
        "East";
    // The length counts UTF-8 bytes, not characters: the 7 letters take 9 bytes, so 10 of the 16
    // are used and no terminator is needed.
    unsigned char czech[16] = {static_cast<unsigned char>(kCzech.size())};
    std::memcpy(czech + 1, kCzech.data(), kCzech.size());
    unsigned char* names[] = {east, czech};
    Var list;
    ASSERT_TRUE(vba_name_array(names, 2, &list.v));
    ASSERT_EQ(list.v.vt, VT_ARRAY | VT_BSTR);
    EXPECT_EQ(SafeArrayGetDim(list.v.parray), 1u);
    // Bounds start at -1, so a call that fails to write them cannot pass for the expected 0 and 1.
    std::int32_t lo = -1;
    std::int32_t hi = -1;
    SafeArrayGetLBound(list.v.parray, 1, &lo);
    SafeArrayGetUBound(list.v.parray, 1, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    for (std::int32_t i = 0; i < 2; ++i) {
        BSTR e = nullptr;
        ASSERT_EQ(SafeArrayGetElement(list.v.parray, &i, &e), S_OK);
        EXPECT_EQ(std::u16string(cvn::ole::view(e)), i == 0 ? u"East" : u"Čeština");
        // The element handed out is the test's own to free; the array keeps its strings until list
        // is cleared.
        SysFreeString(e);
    }
    // An array that cannot be made leaves nothing behind.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // Fails the first, second and third allocation in turn, so the writer is stopped at
        // different stages of building the array for two names.
        cvn::ole::fail_allocation(n);
        Var failed;
        EXPECT_FALSE(vba_name_array(names, 2, &failed.v));
        // With VT_EMPTY the Var frees nothing, so the writer itself must have released what it had
        // built; TearDown's count would show a remainder.
        EXPECT_EQ(failed.v.vt, VT_EMPTY);
        // Switched off before the next pass, so the failure cannot hit an allocation outside this
        // check.
        cvn::ole::fail_allocation(0);
    }
}

}  // namespace
}  // namespace cvn::excel
