// The add-in's conversions against the host stand-in, with the spy layer's
// allocator and message function: cell addresses, counted and C copies,
// the argument readers, and the scratch pool.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "addin_state.hpp"
#include "conversions.hpp"
#include "cvn/excel/host.hpp"
#include "cvn/excel/spy_layer.hpp"
#include "layer_imports.hpp"
#include "xl_call.hpp"

namespace cvn::excel {
namespace {

// Wraps each test in a bound layer and ends with a leak check. The host is a member, so it exists
// before SetUp() binds the layer and is destroyed after TearDown() has looked at it.
class ConversionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The final 1 overwrites a value inherited from the environment. The variable is set ahead
        // of bind_layer() so that it is in place when the layer is bound.
        setenv("CVN_SHEET_LIBRARY", CVNEXCEL_SPY_FILE, 1);
        spy::reset();
        ASSERT_TRUE(bind_layer());
        // These are zero-based last indexes. The whole-row and whole-column references checked
        // further down must end exactly here, at column 255 and row 16369.
        state().last_row = 16369;
        state().last_column = 255;
    }
    void TearDown() override {
        unbind_layer();
        // A test must release whatever it takes: host results through their HostValue, layer
        // blocks through layer_free(). Otherwise it fails here even if its own checks passed.
        EXPECT_EQ(host.outstanding_results(), 0u);
        EXPECT_TRUE(spy::layer().live.empty());
    }
    Host host;
};

TEST_F(ConversionsTest, CellAddressesUseBijectiveLetters) {
    struct Row {
        std::uint32_t row, col;
        const char* want;
    };
    const Row rows[] = {{0, 0, "A1"},    {0, 25, "Z1"},    {0, 26, "AA1"},      {0, 255, "IV1"},
                        {0, 701, "ZZ1"}, {0, 702, "AAA1"}, {65535, 1, "B65536"}};
    for (const Row& r : rows) EXPECT_EQ(cell_address(r.row, r.col), r.want) << r.row << "," << r.col;
}

TEST_F(ConversionsTest, CountedCopyCutsAt255BytesOnACharacterBoundary) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t want;
    };
    // After 254 letters the two-byte character would need bytes 255 and 256, so the cut drops it
    // whole and leaves 254. After 253 letters it ends exactly on byte 255 and stays, and only the
    // x is lost.
    const Row rows[] = {
        {"empty", "", 0},
        {"255 bytes kept whole", std::string(255, 'a'), 255},
        {"300 bytes give 255", std::string(300, 'b'), 255},
        {"a two-byte character on bytes 255 and 256", std::string(254, 'c') + "\xc4\x8d" + "tail", 254},
        {"a two-byte character ending on byte 255", std::string(253, 'd') + "\xc4\x8d" + "x", 255},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        unsigned char* c = counted_copy(r.text.c_str());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c[0], r.want);
        EXPECT_EQ(std::memcmp(c + 1, r.text.data(), r.want), 0);
        // The copy carries both a length byte and a closing zero. For a text of 255 bytes the zero
        // sits at index 256, so the block needs 257 bytes.
        EXPECT_EQ(c[r.want + 1], 0);
        layer_free(c);
    }
}

TEST_F(ConversionsTest, CCopyReadsTheLengthByteUnsigned) {
    // 200 does not fit a signed char, where it would read as -56. The array holds the length byte,
    // 200 characters and one spare zero.
    unsigned char counted[202] = {200};
    std::memset(counted + 1, 'x', 200);
    char* c = c_copy(counted);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c), std::string(200, 'x'));
    layer_free(c);
    // Counting stops at the first other character, so the space between a and b is not included.
    const unsigned char spaced[] = {5, ' ', ' ', 'a', ' ', 'b'};
    EXPECT_EQ(leading_spaces(spaced), 2);
    // No terminator follows the two spaces, so the length byte alone has to end the scan. In the
    // empty text below, not even one character may be read.
    const unsigned char blank[] = {2, ' ', ' '};
    EXPECT_EQ(leading_spaces(blank), 2);
    const unsigned char none[] = {0};
    EXPECT_EQ(leading_spaces(none), 0);
}

// Records of each kind a reader may meet.
XlValue num(double d) {
    XlValue v{};
    v.kind = XLK_NUM;
    v.val.num = d;
    return v;
}
XlValue boolean(bool b) {
    XlValue v{};
    v.kind = XLK_BOOL;
    v.val.boolean = b ? 1 : 0;
    return v;
}
XlValue integer(std::int16_t w) {
    XlValue v{};
    v.kind = XLK_INT;
    v.val.w = w;
    return v;
}
XlValue error(std::uint16_t e) {
    XlValue v{};
    v.kind = XLK_ERR;
    v.val.err = e;
    return v;
}
// For kinds that carry no value, such as a missing or an empty argument; the value stays zeroed.
XlValue kind_only(std::uint16_t k) {
    XlValue v{};
    v.kind = k;
    return v;
}
// The record points at the caller's bytes and copies nothing, so they must outlive it.
XlValue text(unsigned char* counted) {
    XlValue v{};
    v.kind = XLK_STR;
    v.val.str = counted;
    return v;
}

// Selects which reader the table loop in ReadersAnswerByKind calls for a row.
enum class Reader { Bool, Number, Text, Item, Ref };

// What a reader did, as the tables write it: -1 taken, -2 defaulted, else
// the failure's answer.
int outcome(ArgRead r) {
    if (r.was_taken()) return -1;
    if (r.was_defaulted()) return -2;
    // A result that is neither taken nor defaulted must report failure. The two negative codes
    // cannot be confused with a failure's answer, since the answers expected here are 0 or above.
    EXPECT_TRUE(r.has_failed());
    return r.answer();
}

// One reader call and all it should leave behind. A want_value of 9 means the destination was not
// written, because the loop presets it to 9.
struct ReaderRow {
    const char* name;
    Reader reader;
    XlValue value;
    // Handed to the reader as it is. When true, a missing argument is reported as taken instead of
    // defaulted, though the value written is still the default 0.
    bool missing_given;
    int want;
    double want_value;  // bool, number or item destination
    // Looked at for text rows only; null means the reader must leave the destination pointer null.
    const char* want_text;
    const char* want_message;  // null: none
};

TEST_F(ConversionsTest, ReadersAnswerByKind) {
    // The literal is split because a, b and c are hex digits: written as one piece, the \x03
    // escape would swallow them.
    static unsigned char abc[] =
        "\x03"
        "abc";
    static unsigned char empty_text[] = "\x00";
    // Comparisons with NaN are false, so a check that only rejects values below 1 or above 7 would
    // let it through. The range has to be tested so that NaN fails.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The word in brackets belongs to name id 540, which the reader calls in the loop pass.
    const char* kNotBoolean = "Parametr [item] není datového typu [Boolean].";
    const char* kNotNumber = "Parametr [item] není datového typu [Number].";
    const char* kNotString = "Parametr [item] není datového typu [String].";
    const char* kNotRange = "Parametr [item] není datového typu [Range].";
    const char* kRange17 = "Hodnota parametru [item] není v rozsahu od 1 do 7";
    // A wrong kind answers 15 and an item out of range 36, while an error value is answered with
    // its own code. Items are cut to whole numbers, so 7.9 gives 7. 1e300 does not fit the 16-bit
    // destination, so the range must be checked before narrowing.
    const ReaderRow rows[] = {
        {"Boolean TRUE", Reader::Bool, boolean(true), false, -1, 1, nullptr, nullptr},
        {"Boolean refuses the number 1", Reader::Bool, num(1), false, 15, 9, nullptr, kNotBoolean},
        {"Boolean missing takes the default", Reader::Bool, kind_only(XLK_MISSING), false, -2, 0, nullptr,
         nullptr},
        {"Boolean missing counted as given", Reader::Bool, kind_only(XLK_MISSING), true, -1, 0, nullptr,
         nullptr},
        {"Boolean empty", Reader::Bool, kind_only(XLK_NIL), false, -2, 0, nullptr, nullptr},
        {"Boolean error value", Reader::Bool, error(XLE_NA), false, XLE_NA, 9, nullptr, kNotBoolean},
        {"number", Reader::Number, num(2.5), false, -1, 2.5, nullptr, nullptr},
        {"number from an integer", Reader::Number, integer(-7), false, -1, -7, nullptr, nullptr},
        {"number refuses TRUE", Reader::Number, boolean(true), false, 15, 9, nullptr, kNotNumber},
        {"number refuses a text", Reader::Number, text(abc), false, 15, 9, nullptr, kNotNumber},
        {"number missing", Reader::Number, kind_only(XLK_MISSING), false, -2, 0, nullptr, nullptr},
        {"text", Reader::Text, text(abc), false, -1, 0, "abc", nullptr},
        {"text empty", Reader::Text, text(empty_text), false, -1, 0, "", nullptr},
        {"text missing gives an empty text", Reader::Text, kind_only(XLK_MISSING), false, -2, 0, "", nullptr},
        {"text refuses a number", Reader::Text, num(3), false, 15, 0, nullptr, kNotString},
        {"item 3", Reader::Item, num(3), false, -1, 3, nullptr, nullptr},
        {"item 7.9 is 7", Reader::Item, num(7.9), false, -1, 7, nullptr, nullptr},
        {"item 0.5 out of range", Reader::Item, num(0.5), false, 36, 9, nullptr, kRange17},
        {"item 8 out of range", Reader::Item, num(8), false, 36, 9, nullptr, kRange17},
        {"item 1e300 out of range", Reader::Item, num(1e300), false, 36, 9, nullptr, kRange17},
        {"item NaN out of range", Reader::Item, num(nan), false, 36, 9, nullptr, kRange17},
        {"item missing leaves the destination", Reader::Item, kind_only(XLK_MISSING), false, -2, 9, nullptr,
         nullptr},
        {"item refuses TRUE", Reader::Item, boolean(true), false, 15, 9, nullptr, kNotNumber},
        {"reference refuses a number", Reader::Ref, num(1), false, 15, 0, nullptr, kNotRange},
    };
    for (const ReaderRow& r : rows) {
        SCOPED_TRACE(r.name);
        // Messages pile up in the spy layer, and the check below counts those of one row only.
        spy::layer().messages.clear();
        const XlValue v = r.value;
        int got = 0;
        // 9 differs from the default 0, so a destination that was defaulted can be told from one
        // left alone.
        double value = 9;
        char* t = nullptr;
        switch (r.reader) {
            case Reader::Bool: {
                // The reader writes 16 bits; the result is widened into value so that one
                // comparison serves the three numeric readers.
                std::int16_t b = 9;
                got = outcome(read_bool(&v, &b, 0, r.missing_given, 540));
                value = b;
                break;
            }
            case Reader::Number:
                got = outcome(read_number(&v, &value, 0, r.missing_given, 540));
                break;
            case Reader::Text:
                got = outcome(read_text(&v, &t, r.missing_given, 540));
                break;
            case Reader::Item: {
                std::int16_t i = 9;
                got = outcome(read_item(&v, &i, 1, r.missing_given, 540));
                value = i;
                break;
            }
            case Reader::Ref: {
                XlValue* copy = nullptr;
                got = outcome(read_ref(&v, &copy, 540));
                layer_free(copy);
                break;
            }
        }
        EXPECT_EQ(got, r.want);
        if (r.reader == Reader::Text) {
            if (r.want_text != nullptr) {
                ASSERT_NE(t, nullptr);
                EXPECT_STREQ(t, r.want_text);
            } else {
                EXPECT_EQ(t, nullptr);
            }
            // In the refused rows t is still null here, so the loop relies on layer_free()
            // accepting null.
            layer_free(t);
        } else if (r.reader != Reader::Ref) {
            EXPECT_EQ(value, r.want_value);
        }
        if (r.want_message != nullptr) {
            ASSERT_EQ(spy::layer().messages.size(), 1u);
            EXPECT_EQ(spy::layer().messages[0].text, r.want_message);
            // Number and level are the same for each refusal in the table, whether the answer was
            // 15, 36 or the argument's own error code.
            EXPECT_EQ(static_cast<std::int32_t>(spy::layer().messages[0].number), -15);
            EXPECT_EQ(spy::layer().messages[0].level, 4);
        } else {
            EXPECT_TRUE(spy::layer().messages.empty());
        }
    }
}

// A one-area reference on the active sheet's id.
struct Ref {
    // The record v points into this same object, so a copied Ref would still refer to the list of
    // its source, and a Ref must outlive any record copied from it.
    XlAreaList list{};
    XlValue v{};
    // Takes first and last row, then first and last column, zero-based and inclusive: 0, 0, 0, 1
    // is A1:B1.
    Ref(Host& h, int r0, int r1, int c0, int c1) {
        list.count = 1;
        list.areas[0] = XlArea{static_cast<std::uint16_t>(r0), static_cast<std::uint16_t>(r1),
                               static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c1)};
        v.kind = XLK_REF;
        v.val.ref.areas = &list;
        v.val.ref.sheet_id = h.sheet_id(h.active_sheet());
    }
};

TEST_F(ConversionsTest, ReadersConvertReferencesOfOneCell) {
    host.type("A1", "hello");
    host.type("B1", "4");
    Ref one(host, 0, 0, 0, 0);
    char* t = nullptr;
    EXPECT_EQ(outcome(read_text(&one.v, &t, false, 0)), -1);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "hello");
    layer_free(t);
    t = nullptr;
    // Two cells are refused; no name id, no message.
    Ref two(host, 0, 0, 0, 1);
    EXPECT_EQ(outcome(read_text(&two.v, &t, false, 0)), 15);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(spy::layer().messages.empty());
    // B1 alone, whose typed 4 must come back as item 4, so the item reader has to fetch the cell's
    // value before it checks the range.
    Ref four(host, 0, 0, 1, 1);
    std::int16_t item = 0;
    EXPECT_EQ(outcome(read_item(&four.v, &item, 1, false, 540)), -1);
    EXPECT_EQ(item, 4);
    // The reference reader keeps the record itself.
    XlValue* copy = nullptr;
    EXPECT_EQ(outcome(read_ref(&two.v, &copy, 548)), -1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind, XLK_REF);
    // Only the record is copied, and the area list is shared with the source. Freeing the copy
    // must therefore leave the list alone, which here lives on the stack.
    EXPECT_EQ(copy->val.ref.areas, &two.list);
    layer_free(copy);
    // A conversion the host answers with 64 ends the reader with 0.
    host.fail_call(XLS_COERCE, 1, XLR_UNCALCED);
    double d = 0;
    // outcome() also checks has_failed(), so the 0 is a failure's answer and not a number read
    // from the cell.
    EXPECT_EQ(outcome(read_number(&one.v, &d, 0, false, 540)), 0);
}

TEST_F(ConversionsTest, FullPoolGivesNullRecordsAndIsStillEmptied) {
    int made = 0;
    while (xl_num(made) != nullptr) ++made;
    // Each number takes one record from the pool, so the count is the pool size divided by the
    // record size, rounded down. The missing record below draws on the same pool and gets null
    // too.
    EXPECT_EQ(made, static_cast<int>(kScratchBytes / sizeof(XlValue)));
    EXPECT_EQ(xl_missing(), nullptr);
    // The null goes to the host as it is; the pool is emptied afterwards.
    {
        HostValue r;
        (void)xl(XLF_GET_WORKSPACE, r, {xl_num(2)});
        // xl() empties the pool once the call is done, so pointers from xl_num() and its like must
        // not be kept across a call.
        EXPECT_EQ(scratch().used(), 0u);
    }
    // Drops whatever the host noted about the null argument, so that it does not mix with the
    // checks that follow.
    host.clear_errors();
    // Cell and whole row or column references on the active sheet.
    XlValue* cell = xl_cell(2, 3);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, XLK_REF);
    EXPECT_EQ(cell->val.ref.sheet_id, host.sheet_id("[Book1]Sheet1"));
    EXPECT_EQ(cell->val.ref.areas->areas[0].first_row, 2);
    EXPECT_EQ(cell->val.ref.areas->areas[0].first_col, 3);
    XlValue* row = xl_row(4);
    EXPECT_EQ(row->val.ref.areas->areas[0].last_col, 255);
    XlValue* col = xl_column(1);
    EXPECT_EQ(col->val.ref.areas->areas[0].last_row, 16369);
    // Each of the three references takes a record and an area list. Nothing was released between
    // them because no xl() call was made.
    EXPECT_EQ(scratch().used(), 3 * (sizeof(XlValue) + sizeof(XlAreaList)));
    // No xl() call follows to empty the pool, so it is done by hand; cell, row and col must not be
    // used after it.
    scratch().empty();
}

TEST_F(ConversionsTest, HostValueFreesWhatTheHostAnsweredOnce) {
    // A failed call leaves nothing owned: nothing is freed for it.
    host.fail_call(XLF_GET_WORKSPACE, 1, XLR_FAILED);
    {
        HostValue v;
        EXPECT_EQ(xl(XLF_GET_WORKSPACE, v, {xl_num(2)}), XLR_FAILED);
        EXPECT_FALSE(v.owned());
    }
    // Owned on XLR_OK: freed at the end of the owner, not before.
    {
        HostValue v;
        // The failure set up above was used up by the one call before, so the same function now
        // succeeds.
        ASSERT_EQ(xl(XLF_GET_WORKSPACE, v, {xl_num(2)}), XLR_OK);
        ASSERT_EQ(v->kind, XLK_STR);
        EXPECT_TRUE(v.owned());
        EXPECT_EQ(host.outstanding_results(), 1u);
        // A move hands the value over; the source holds nothing.
        HostValue moved(std::move(v));
        EXPECT_FALSE(v.owned());
        // Reading the moved-from owner is deliberate: a move must leave it as an empty record of
        // kind 0, so that its destructor frees nothing.
        EXPECT_EQ(v->kind, 0);
        EXPECT_EQ(moved->kind, XLK_STR);
        // A second answer into the same owner frees the first.
        ASSERT_EQ(xl(XLF_GET_WORKSPACE, moved, {xl_num(2)}), XLR_OK);
        // Still 1 and not 2: the first answer was released and the new one took its place.
        EXPECT_EQ(host.outstanding_results(), 1u);
        HostValue other;
        other = std::move(moved);
        EXPECT_EQ(host.outstanding_results(), 1u);
        other.reset();
        EXPECT_EQ(host.outstanding_results(), 0u);
        // A second reset on an emptied owner must do nothing; a repeated free would show in the
        // host's errors, compared with an empty list at the end.
        other.reset();
    }
    // No double free, no free of a pointer never handed out.
    EXPECT_EQ(host.errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace cvn::excel
