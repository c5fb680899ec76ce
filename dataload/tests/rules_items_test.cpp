// Rule records item by item: every item type read from its file form,
// checked in its memory form and written back to the same bytes; criterion
// rules; the version-1 replace item; header edge cases; quote stripping;
// the data-preparation skip; and what the writer refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cvn/test/rules_file_builder.hpp"
#include "cvnshare_rules.h"
#include "share_test_util.hpp"

namespace {

using cvn::share::test::ReadFile;
using cvn::test::Bytes;
using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;
namespace rules = cvn::test::rules;

// Copies the fixed part of a payload into a T. Texts are not copied: a char pointer in the result
// still points into the rule's memory, so it must be used before nxShrFreeRule. The payload must
// not be null, which is why items without one are checked by no_payload instead.
template <class T>
T get(const void* payload) {
    T v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}

// Reads the n 16-bit field numbers that start at the given byte offset of a payload. Callers pass
// offsetof of the list member and the count they expect, not the count stored in the payload, so
// that count needs its own check.
std::vector<std::int16_t> fields_of(const void* payload, std::size_t offset, std::uint16_t n) {
    std::vector<std::int16_t> out(n);
    std::memcpy(out.data(), static_cast<const std::uint8_t*>(payload) + offset, 2u * n);
    return out;
}

// gtest builds a new fixture object for each test, so the heap counters start afresh and the
// checks for 0 blocks or 0 calls cover one test alone.
class RulesItems : public ::testing::Test {
protected:
    // Reads one record from bytes; the rule or null.
    std::int32_t read(const Bytes& record, CvnShrRule** rule, std::uint16_t version = 2) {
        // The record goes through a real file because the reader takes a descriptor. The offset is
        // kept in position_ even when the read fails, as the file is gone once this returns.
        ReadFile f(dir, "rule.bin", record.data());
        const std::int32_t rc = nxShrReadRule(session.get(), f.fd(), rule, version);
        position_ = f.position();
        return rc;
    }
    // Writes the rule; the bytes written.
    std::string write(const CvnShrRule* rule, std::int32_t* status = nullptr) {
        const std::string out = dir.file("out.bin");
        // O_TRUNC matters because the tests write to the same name repeatedly; without it a
        // shorter record would keep the tail of the one before. The file exists before the writer
        // runs, so a refused rule shows as an empty string.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::int32_t rc = nxShrWriteRule(session.get(), fd, rule);
        if (status != nullptr) *status = rc;
        ::close(fd);
        return dir.read("out.bin");
    }
    // Built from iterators, not from a C string, so the NUL bytes inside a record are kept and the
    // result compares directly with that of write().
    static std::string str(const Bytes& b) { return std::string(b.data().begin(), b.data().end()); }

    // Declared before the session, so it is built first and destroyed last.
    TestHeap heap;
    TestSession session;
    TempDir dir;
    // File offset at which the last read() stopped; equal to the record's size when the reader
    // consumed exactly one record.
    long position_ = 0;
};

TEST_F(RulesItems, EveryItemTypeReadsAndWritesBack) {
    // One item type: its number, the bytes that follow that number in the file, and a check of
    // what the reader makes of them. Types 6 and 9 appear twice, for an empty field list and for
    // an absent replacement.
    struct Case {
        std::int32_t type;
        Bytes payload;
        std::function<void(const void*)> check;  // the memory form
    };
    // For types that are a number alone in the file; the reader must leave their payload pointer
    // null.
    auto no_payload = [](const void* p) { EXPECT_EQ(p, nullptr); };
    const Case cases[] = {
        {1, Bytes().u8(','), [](const void* p) { EXPECT_EQ(+get<CvnShrPayDelimiter>(p).delimiter, ','); }},
        {2, Bytes().i16(3).i16(10),
         [](const void* p) {
             EXPECT_EQ(+get<CvnShrPayWidth>(p).first_word, 3);
             EXPECT_EQ(+get<CvnShrPayWidth>(p).width, 10);
         }},
        {3, Bytes().i16(4), [](const void* p) { EXPECT_EQ(+get<CvnShrPayField>(p).field, 4); }},
        {4, Bytes().i16(-2), [](const void* p) { EXPECT_EQ(+get<CvnShrPayField>(p).field, -2); }},
        {5, Bytes().i16(2).i16(5),
         [](const void* p) {
             EXPECT_EQ(+get<CvnShrPaySplit>(p).field, 2);
             EXPECT_EQ(+get<CvnShrPaySplit>(p).length, 5);
         }},
        {6, Bytes().u16(3).i16(1).i16(4).i16(2),
         [](const void* p) {
             EXPECT_EQ(+get<CvnShrPayJoin>(p).count, 3);
             // The list has as many entries as count says, so it is compared in place in the
             // payload and not through the copy made by get().
             EXPECT_EQ(fields_of(p, offsetof(CvnShrPayJoin, fields), 3),
                       (std::vector<std::int16_t>{1, 4, 2}));
         }},
        {6, Bytes().u16(0), [](const void* p) { EXPECT_EQ(+get<CvnShrPayJoin>(p).count, 0); }},
        {7, Bytes().i16(9).u16(2).i16(5).i16(6),
         [](const void* p) {
             // In the file the position comes before the count, unlike type 6, which starts with
             // the count.
             EXPECT_EQ(+get<CvnShrPayCreateJoined>(p).position, 9);
             EXPECT_EQ(+get<CvnShrPayCreateJoined>(p).count, 2);
             EXPECT_EQ(fields_of(p, offsetof(CvnShrPayCreateJoined, fields), 2),
                       (std::vector<std::int16_t>{5, 6}));
         }},
        {8, Bytes(), no_payload},
        {9, Bytes().i16(3).u8(1).u8(1).u8(0).text("ab").text("x"),
         [](const void* p) {
             const auto r = get<CvnShrPayReplace>(p);
             EXPECT_EQ(+r.field, 3);
             EXPECT_EQ(+r.match_case, 1);
             EXPECT_EQ(+r.whole_word, 1);
             EXPECT_EQ(+r.every, 0);
             EXPECT_STREQ(r.search, "ab");
             EXPECT_STREQ(r.replacement, "x");
         }},
        {9, Bytes().i16(1).u8(0).u8(0).u8(1).text("gone").no_text(),
         [](const void* p) {
             EXPECT_STREQ(get<CvnShrPayReplace>(p).search, "gone");
             // A text of length 0 in the file becomes a null pointer, not an empty string, and
             // must go back out as length 0.
             EXPECT_EQ(+get<CvnShrPayReplace>(p).replacement, nullptr);
         }},
        {10, Bytes().i16(77), [](const void* p) { EXPECT_EQ(+get<CvnShrPayWord>(p).value, 77); }},
        {11, Bytes(), no_payload},
        {12, Bytes().i16(2).text("Pre-"),
         [](const void* p) {
             EXPECT_STREQ(get<CvnShrPayAffix>(p).text, "Pre-");
             EXPECT_EQ(+get<CvnShrPayAffix>(p).field, 2);
         }},
        {13, Bytes().i16(5).text("-Suf"),
         [](const void* p) {
             EXPECT_STREQ(get<CvnShrPayAffix>(p).text, "-Suf");
             EXPECT_EQ(+get<CvnShrPayAffix>(p).field, 5);
         }},
        {14, Bytes().i16(1), [](const void* p) { EXPECT_EQ(+get<CvnShrPayField>(p).field, 1); }},
        {15, Bytes().i16(6), [](const void* p) { EXPECT_EQ(+get<CvnShrPayField>(p).field, 6); }},
        {16, Bytes().i16(-1).i32(100000).i32(-5),
         [](const void* p) {
             // File order is c, a, b: the 16-bit -1 comes first, then the two 32-bit values.
             // 100000 does not fit in 16 bits, so a read of the wrong width would show.
             EXPECT_EQ(+get<CvnShrPay16>(p).a, 100000);
             EXPECT_EQ(+get<CvnShrPay16>(p).b, -5);
             EXPECT_EQ(+get<CvnShrPay16>(p).c, -1);
         }},
        {17, Bytes().i16(2).text("Market"),
         [](const void* p) {
             EXPECT_EQ(+get<CvnShrPayFieldDim>(p).field, 2);
             EXPECT_STREQ(get<CvnShrPayFieldDim>(p).name, "Market");
         }},
        {18, Bytes().i16(3).i16(1).i16(2).text("Product"),
         [](const void* p) {
             const auto b = get<CvnShrPayBuildDef>(p);
             EXPECT_EQ(+b.field, 3);
             EXPECT_EQ(+b.header_type, 1);
             EXPECT_EQ(+b.number, 2);
             EXPECT_STREQ(b.dimension, "Product");
         }},
        {19, Bytes(), no_payload},
        {20, Bytes(), no_payload},
        {21, Bytes(), no_payload},
        {22, Bytes().i16(1).i16(9),
         [](const void* p) {
             EXPECT_EQ(+get<CvnShrPayMove>(p).from, 1);
             EXPECT_EQ(+get<CvnShrPayMove>(p).to, 9);
         }},
        {23, Bytes().i16(7), [](const void* p) { EXPECT_EQ(+get<CvnShrPayField>(p).field, 7); }},
        {24, Bytes().i16(8), [](const void* p) { EXPECT_EQ(+get<CvnShrPayField>(p).field, 8); }},
        {25, Bytes().i16(4).text(""),
         [](const void* p) {
             EXPECT_EQ(+get<CvnShrPayCreateText>(p).position, 4);
             EXPECT_STREQ(get<CvnShrPayCreateText>(p).text, "");  // length 1: an empty text
         }},
        {99, Bytes(), no_payload},  // unknown: read as a type alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // The item between two others, so that its extent is checked too.
        const Bytes record = rules::rule_record(
            1, std::nullopt, {{3, Bytes().i16(1)}, {c.type, c.payload}, {14, Bytes().i16(2)}});
        CvnShrRule* rule = nullptr;
        ASSERT_EQ(read(record, &rule), 0);
        // The length field counts itself. For type 5 that gives 4 length, 4 kind, 4 item count,
        // then items of 6, 8 and 6 bytes, 32 in all.
        EXPECT_EQ(position_, static_cast<long>(record.size()));
        ASSERT_NE(rule, nullptr);
        ASSERT_EQ(+rule->item_count, 3u);
        EXPECT_EQ(+rule->items[1]->type, c.type);
        c.check(rule->items[1]->payload);
        // The last item holds field 2 only if the reader took exactly the right number of bytes
        // for the item before it.
        EXPECT_EQ(+get<CvnShrPayField>(rule->items[2]->payload).field, 2);
        // Written from the memory form alone, so anything the reader dropped or changed shows as a
        // difference from the original bytes.
        const std::string back = write(rule);
        EXPECT_EQ(cvn::test::to_hex(back.data(), back.size()),
                  cvn::test::to_hex(record.data().data(), record.size()));
        EXPECT_EQ(nxShrFreeRule(session.get(), rule), 0);
        // Checked inside the loop, so a leak is reported under the type that caused it.
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

TEST_F(RulesItems, CriterionRulesOfBothKinds) {
    // Each condition is operator, match-case flag and text. The second has no text, so a null
    // condition text must survive both directions.
    const Bytes strings = rules::rule_record(
        5, rules::Criterion{2, 2, {{1, 1, "East"}, {7, 0, std::nullopt}}}, {{20, Bytes()}});
    CvnShrRule* rule = nullptr;
    ASSERT_EQ(read(strings, &rule), 0);
    const CvnShrRuleKindRec kind = *rule->kind;
    EXPECT_EQ(+kind.kind, 5);
    const CvnShrCriterion c = *kind.detail;
    EXPECT_EQ(+c.field, 2);
    EXPECT_EQ(+c.combination, 2);
    ASSERT_EQ(+c.cond_count, 2);
    // conds is untyped; the rule kind decides the element type. Kind 5 holds CvnShrStringCond,
    // kind 6 CvnShrNumericCond, and a cast to the wrong one would misread the array.
    const auto* conds = static_cast<const CvnShrStringCond*>(c.conds);
    EXPECT_EQ(+conds[0].op, 1);
    EXPECT_EQ(+conds[0].match_case, 1);
    EXPECT_STREQ(conds[0].text, "East");
    EXPECT_EQ(+conds[1].op, 7);
    EXPECT_EQ(+conds[1].text, nullptr);
    EXPECT_EQ(write(rule), str(strings));
    EXPECT_EQ(nxShrFreeRule(session.get(), rule), 0);

    // No condition at all.
    const Bytes empty = rules::rule_record(6, rules::Criterion{1, 1, {}}, {{21, Bytes()}});
    // The pointer still holds the rule freed above; the read replaces it, and ASSERT_EQ ends the
    // test if that read fails.
    ASSERT_EQ(read(empty, &rule), 0);
    EXPECT_EQ(+rule->kind->detail->cond_count, 0);
    // A count of 0 goes with a null array, so code that walks the conditions must go by
    // cond_count.
    EXPECT_EQ(+rule->kind->detail->conds, nullptr);
    EXPECT_EQ(write(rule), str(empty));
    EXPECT_EQ(nxShrFreeRule(session.get(), rule), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(RulesItems, Version1ReplaceHasNoFlagBytesAndIsWrittenInVersion2Form) {
    // Version 1 stores only the match-case byte after the field number, then the two texts.
    const Bytes v1 = rules::rule_record(1, std::nullopt, {{9, Bytes().i16(2).u8(1).text("a").text("b")}});
    CvnShrRule* rule = nullptr;
    ASSERT_EQ(read(v1, &rule, 1), 0);
    EXPECT_EQ(position_, static_cast<long>(v1.size()));
    const auto r = get<CvnShrPayReplace>(rule->items[0]->payload);
    EXPECT_EQ(+r.field, 2);
    EXPECT_EQ(+r.match_case, 1);
    // The two flags that version 1 lacks are set to 0 in memory, not left undefined.
    EXPECT_EQ(+r.whole_word, 0);
    EXPECT_EQ(+r.every, 0);
    EXPECT_STREQ(r.search, "a");
    EXPECT_STREQ(r.replacement, "b");
    // nxShrWriteRule takes no version. The two added flag bytes also change the length field: the
    // record grows from 27 to 29 bytes.
    const Bytes v2 =
        rules::rule_record(1, std::nullopt, {{9, Bytes().i16(2).u8(1).u8(0).u8(0).text("a").text("b")}});
    EXPECT_EQ(write(rule), str(v2));
    EXPECT_EQ(nxShrFreeRule(session.get(), rule), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(RulesItems, HeaderVersion3AllocatesNothing) {
    ReadFile f(dir, "h.bin", rules::header_v2({}).data());
    // Starts as a non-null dummy, so the null check below proves that the reader clears the output
    // pointer even when it refuses the version.
    CvnShrRuleHeader* h = reinterpret_cast<CvnShrRuleHeader*>(0x1);
    EXPECT_EQ(nxShrReadRuleHeader(session.get(), f.fd(), &h, 3), CVNSHR_RULE_VERSION);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(heap.calls(), 0u);
    // The version is checked before any byte is read, so the caller's file position is unchanged.
    EXPECT_EQ(f.position(), 0);
    EXPECT_EQ(nxShrReadRuleHeader(session.get(), f.fd(), &h, 0xFFFF), CVNSHR_RULE_VERSION);
    EXPECT_EQ(heap.calls(), 0u);
}

TEST_F(RulesItems, TextLengthZeroIsNoTextAndOneIsAnEmptyText) {
    rules::HeaderV2 with_texts;
    with_texts.text = std::nullopt;
    // An empty text is stored as length 1 with just its NUL, while std::nullopt is stored as
    // length 0. The reader turns the first into an allocated "" and the second into null.
    with_texts.alias_table = "";
    ReadFile f(dir, "h.bin", rules::header_v2(with_texts).data());
    CvnShrRuleHeader* h = nullptr;
    ASSERT_EQ(nxShrReadRuleHeader(session.get(), f.fd(), &h, 2), 0);
    EXPECT_EQ(+h->header_text, nullptr);
    ASSERT_NE(+h->alias_table, nullptr);
    EXPECT_STREQ(h->alias_table, "");
    // Takes the address of the header pointer, whereas nxShrFreeRule takes the rule pointer
    // itself.
    EXPECT_EQ(nxShrFreeHdrStruct(session.get(), &h), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// Quotes are stripped only if the text starts with one. The first and the last quote go, and those
// between stay: "a"b"c becomes a"bc. An opening quote with no other quote after it gives status 1
// and leaves the text as it was.
TEST_F(RulesItems, QuoteStripping) {
    struct Case {
        const char* in;
        const char* out;
        std::int32_t status;
    };
    const Case cases[] = {
        {"\"Sales\"", "Sales", 0}, {"\"Sales", "\"Sales", 1},
        {"\"a\"b", "ab", 0},       {"Sales", "Sales", 0},
        {"\"\"", "", 0},           {"\"", "\"", 1},
        {"\"a\"b\"c", "a\"bc", 0}, {"", "", 0},
        {"a\"b\"", "a\"b\"", 0},   {"\"Qu\xc3\xa9\"", "Qu\xc3\xa9", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // A writable copy, since the function edits text in place and must not be handed a string
        // literal.
        std::string buffer = c.in;
        char* text = buffer.data();
        EXPECT_EQ(nxShrStripQuotes(&text), c.status);
        // Compared through text, not buffer, because the function receives the pointer's address
        // and may move it past the opening quote.
        EXPECT_STREQ(text, c.out);
    }
    // Both a null text and a null pointer to the text are accepted and count as nothing to strip.
    char* none = nullptr;
    EXPECT_EQ(nxShrStripQuotes(&none), 0);
    EXPECT_EQ(nxShrStripQuotes(nullptr), 0);
}

TEST_F(RulesItems, DataPreparationOfTwelveFieldsSkips96BytesAndItsFixedPart) {
    // Five texts are given and the other three of the eight are absent. The third is empty but
    // present, so it takes 3 bytes (length and NUL) where an absent one takes 2. The section comes
    // to 136 bytes.
    const Bytes section = rules::data_prep(12, {"a", "bb", "", "ccc", "d"});
    // The two bytes behind the section keep its end apart from the end of the file, so a skip that
    // simply ran to the end would be noticed.
    ReadFile f(dir, "dpe.bin", Bytes().raw(section).u16(0xBEEF).data());
    // 96 bytes of field entries, 4 words, 8 texts and 4 bytes.
    EXPECT_EQ(section.size(), 96u + 8 + 4 + (2 + 2) + (2 + 3) + (2 + 1) + (2 + 4) + (2 + 2) + 3 * 2);
    EXPECT_EQ(nxShrSkipRuleDPE(session.get(), f.fd(), 12, 1), 0);
    EXPECT_EQ(f.position(), static_cast<long>(section.size()));
    // With fewer fields than the section has, the position differs.
    ASSERT_EQ(::lseek(f.fd(), 0, SEEK_SET), 0);
    // 13 fields mean 104 bytes of entries instead of 96, so what follows is read 8 bytes too late.
    // The outcome depends on what lies there, hence the check accepts either an error or a wrong
    // position.
    const std::int32_t rc = nxShrSkipRuleDPE(session.get(), f.fd(), 13, 1);
    EXPECT_TRUE(rc != 0 || f.position() != static_cast<long>(section.size()));
    EXPECT_EQ(heap.calls(), 0u);
}

TEST_F(RulesItems, WriterRefusesRulesItCannotWrite) {
    // Type 9 needs a payload for its field, flags and texts, so a null one cannot be written.
    CvnShrRuleItem item{9, nullptr};
    CvnShrRule no_payload{};
    CvnShrRuleKindRec kind{1, nullptr};
    no_payload.kind = &kind;
    no_payload.item_count = 1;
    no_payload.items[0] = &item;

    // Value-initialised, so its kind pointer is null.
    CvnShrRule no_kind{};

    // Either text alone would fit the limit. With both, the record is 21 bytes of fixed fields and
    // two texts of 30003 bytes, 60027 in all.
    std::string big(30000, 'x');
    CvnShrPayReplace replace{};
    replace.field = 1;
    replace.search = big.data();
    replace.replacement = big.data();
    CvnShrRuleItem big_item{9, &replace};
    // These rules are built from locals, so they must not be given to nxShrFreeRule.
    CvnShrRule too_big{};
    too_big.kind = &kind;
    too_big.item_count = 1;
    too_big.items[0] = &big_item;

    // Kind 6 is a criterion and needs its detail record, unlike kind 1, where a null detail is
    // normal.
    CvnShrRuleKindRec criterion_kind{6, nullptr};
    CvnShrRule no_detail{};
    no_detail.kind = &criterion_kind;

    struct Case {
        const char* name;
        const CvnShrRule* rule;
    };
    const Case cases[] = {{"null rule", nullptr},
                          {"no kind record", &no_kind},
                          {"replace without payload", &no_payload},
                          {"record over 32768 bytes", &too_big},
                          {"criterion without detail", &no_detail}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t rc = 0;
        // An empty file means the writer refuses before it puts out any byte, so no partial record
        // is left for a reader to trip over.
        EXPECT_EQ(write(c.rule, &rc), "");
        EXPECT_EQ(rc, CVNSHR_RULE_DIMS);
        // The counter runs across the loop, so this also holds for the cases before it.
        EXPECT_EQ(heap.calls(), 0u);
    }

    // Just fits: 32768 bytes in all.
    // length, kind, count, type, field, three flags, search text, no
    // replacement: 26 bytes and the search text.
    std::string fits(32768 - 26, 'y');
    // big_item points to replace, so changing it here changes too_big as well. The search text now
    // has 32742 characters, and with the other 26 bytes the record is exactly at the limit.
    replace.search = fits.data();
    replace.replacement = nullptr;
    // Starts as -1 so that the 0 checked below must come from the writer.
    std::int32_t rc = -1;
    EXPECT_EQ(write(&too_big, &rc).size(), 32768u);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(RulesItems, ReadRulesLeaveTheFileAtTheNextRecord) {
    const Bytes a = rules::rule_record(1, std::nullopt, {{12, Bytes().i16(1).text("p")}});
    const Bytes b = rules::rule_record(6, rules::Criterion{1, 1, {{2, 0, "5"}}}, {{20, Bytes()}});
    // Two records back to back with nothing between them, as in a rule list.
    ReadFile f(dir, "two.bin", Bytes().raw(a).raw(b).data());
    CvnShrRule* first = nullptr;
    CvnShrRule* second = nullptr;
    ASSERT_EQ(nxShrReadRule(session.get(), f.fd(), &first, 2), 0);
    // The first record takes 22 bytes: 12 for length, kind and item count, 4 for the type, 2 for
    // the field and 4 for the text "p". The second read starts from there without a seek.
    EXPECT_EQ(f.position(), static_cast<long>(a.size()));
    ASSERT_EQ(nxShrReadRule(session.get(), f.fd(), &second, 2), 0);
    EXPECT_EQ(+second->kind->kind, 6);
    EXPECT_EQ(nxShrFreeRule(session.get(), first), 0);
    EXPECT_EQ(nxShrFreeRule(session.get(), second), 0);
    // Freeing a null rule succeeds and does nothing to the block count.
    EXPECT_EQ(nxShrFreeRule(session.get(), nullptr), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
