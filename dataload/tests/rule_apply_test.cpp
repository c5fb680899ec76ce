// Rule application: cutting records, the field operations, replacing,
// numbers, criteria and dimension build header fields, each as a table;
// and every allocation failing in turn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "apply_support.hpp"

namespace {

using cvn::share::test::fields;
using cvn::share::test::RuleMaker;
using cvn::share::test::texts;
using cvn::test::Bytes;
using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;
namespace rules = cvn::test::rules;
using Strings = std::vector<std::string>;

// Applies rules to field lists and compares the texts that come out with a table of expected ones.
// Lists handed to keep stay registered until the test ends, when the destructor frees them and
// checks the status, while the allocation test frees its own lists because it counts blocks inside
// its loop.
class RuleApply : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the session is still there for the frees.
    ~RuleApply() override {
        for (CvnShrField* f : lists_) EXPECT_EQ(cvn::share::free_fields(*session, f).code(), 0);
    }
    // Returns the stored slot itself, so a rule that changes the head of the list updates what the
    // destructor will free. The reference holds only until the next keep, since push_back may move
    // the vector's storage.
    CvnShrField*& keep(CvnShrField* head) {
        lists_.push_back(head);
        return lists_.back();
    }

    TestHeap heap;
    TestSession session;
    TempDir dir;
    // Takes the session and the directory, so both must be declared above it.
    RuleMaker make{*session, dir};
    std::vector<CvnShrField*> lists_;
};

TEST_F(RuleApply, CuttingRecords) {
    struct Case {
        const char* record;
        // A width other than 0 cuts by byte count and ignores the delimiter; 0 cuts at the
        // delimiter.
        std::uint16_t width;
        // 255 cuts at runs of blanks and tabs, and leading or trailing runs make no field.
        std::uint8_t delimiter;
        Strings fields;
    };
    // An empty field between two delimiters is kept, but a trailing delimiter makes none: "a,b,"
    // gives two fields. A backslash before a quote yields the quote alone, while two backslashes
    // at the start make the whole record a comment. With width 3, "ab" stops one byte short
    // because the next character needs two; with width 1 a two-byte character still comes out
    // whole.
    const Case cases[] = {
        {"a,,b", 0, ',', {"a", "", "b"}},
        {"a,b,", 0, ',', {"a", "b"}},
        {"a,\"b,c\",d", 0, ',', {"a", "b,c", "d"}},
        {"a,x\\\"y,b", 0, ',', {"a", "x\"y", "b"}},
        {"a b ,c", 0, ',', {"a b ", "c"}},  // blanks are kept
        {"a,\"\"", 0, ',', {"a"}},          // an empty quoted last field is not made
        {"  a   b  ", 0, 255, {"a", "b"}},
        {"\"\" a", 0, 255, {"", "a"}},  // an empty quoted text before a blank
        {"a\t\"b c\"  d", 0, 255, {"a", "b c", "d"}},
        {"\\\\ a comment,b", 0, ',', {}},
        {"\\a,b", 0, ',', {"\\a", "b"}},
        {"", 0, ',', {}},
        {"abcdefgh", 3, 0, {"abc", "def", "gh"}},
        {"a,\"b", 3, ',', {"a,\"", "b"}},  // no meaning to quotes or delimiters
        // A two-byte character on a width boundary begins the next field.
        {"ab\xc3\xa9"
         "cd",
         3,
         0,
         {"ab",
          "\xc3\xa9"
          "c",
          "d"}},
        {"\xc3\xa9\xc3\xa9", 1, 0, {"\xc3\xa9", "\xc3\xa9"}},
        {"x\xe2\x82\xac,y", 0, ',', {"x\xe2\x82\xac", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // Neither this pointer nor the 99 is a valid answer, so the call has to store both
        // outputs, even for a record that yields no fields.
        CvnShrField* head = reinterpret_cast<CvnShrField*>(0x1);
        std::uint16_t n = 99;
        EXPECT_EQ(nxShrApplyDelim(session.get(), c.record, &head, c.width, c.delimiter, &n, 0), 0);
        keep(head);
        EXPECT_EQ(texts(head), c.fields);
        EXPECT_EQ(n, c.fields.size());
    }
}

TEST_F(RuleApply, FieldsKeepAtMost8191Bytes) {
    // The last 809 of the 9000 bytes are dropped, yet cutting resumes at the comma, so "y" is the
    // second field and not a tail of the first.
    const std::string record = std::string(9000, 'x') + ",y";
    CvnShrField* head = nullptr;
    std::uint16_t n = 0;
    ASSERT_EQ(nxShrApplyDelim(session.get(), record.c_str(), &head, 0, ',', &n, 0), 0);
    keep(head);
    EXPECT_EQ(texts(head), (Strings{std::string(8191, 'x'), "y"}));
}

TEST_F(RuleApply, FieldOperations) {
    struct Case {
        const char* name;
        // The bar separates the fields of the starting list.
        std::string fields;
        std::int32_t type;
        // Starts with the field number where the operation has a target, counted from 1; the joins
        // also carry a count and that many source fields.
        Bytes payload;
        Strings result;
    };
    // Join lists its target first: 3, 1, 4 on a|b|c|d appends a and d to c, and removes both
    // sources, leaving b and "cad". Create joined field keeps its sources: 3 and 1 inserted at
    // position 2 give a, "ca", b, c. In a move, 0 means the first place and a number past the end
    // means the last. An operation whose target field does not exist leaves the list unchanged and
    // still answers 0.
    const Case cases[] = {
        {"trim", " \ta b\t |c", 3, Bytes().i16(1), {"a b", "c"}},
        {"trim position 0 is the first", "  a |c", 3, Bytes().i16(0), {"a", "c"}},
        {"trim beyond the last field", "a|b", 3, Bytes().i16(3), {"a", "b"}},
        {"spaces to underscores", "a|b c  d", 4, Bytes().i16(2), {"a", "b_c__d"}},
        {"split", "abcdef|x", 5, Bytes().i16(1).i16(2), {"ab", "cdef", "x"}},
        {"split longer than the field", "abc", 5, Bytes().i16(1).i16(9), {"abc", ""}},
        {"split of an empty field", "a||b", 5, Bytes().i16(2).i16(1), {"a", "", "b"}},
        {"join", "a|b|c|d", 6, Bytes().u16(3).i16(3).i16(1).i16(4), {"b", "cad"}},  // 4, then 1 removed
        {"join with missing fields", "a|b", 6, Bytes().u16(3).i16(1).i16(7).i16(2), {"ab"}},
        {"join whose first field is missing", "a|b|c", 6, Bytes().u16(2).i16(9).i16(2), {"a", "c"}},
        {"join listing no field", "a|b", 6, Bytes().u16(0), {"a", "b"}},
        {"create joined field", "a|b|c", 7, Bytes().i16(2).u16(2).i16(3).i16(1), {"a", "ca", "b", "c"}},
        {"create joined before a missing field", "a|b", 7, Bytes().i16(5).u16(1).i16(1), {"a", "b"}},
        {"replace", "abab|x", 9, Bytes().i16(1).u8(1).u8(0).u8(1).text("ab").text("x"), {"xx", "x"}},
        {"replace whole word",
         "q|ab abc ab",
         9,
         Bytes().i16(2).u8(1).u8(1).u8(1).text("ab").text("x"),
         {"q", "x abc x"}},
        {"prefix", "a|b", 12, Bytes().i16(2).text("P-"), {"a", "P-b"}},
        {"prefix of an empty field", "a||b", 12, Bytes().i16(2).text("P-"), {"a", "", "b"}},
        {"suffix", "a|b", 13, Bytes().i16(1).text("-S"), {"a-S", "b"}},
        {"suffix without text", "a|b", 13, Bytes().i16(1).no_text(), {"a", "b"}},
        {"upper case", "ab\xc3\xa9z|c", 14, Bytes().i16(1), {"AB\xc3\xa9Z", "c"}},
        {"lower case", "AB\xc3\x89Z", 15, Bytes().i16(1), {"ab\xc3\x89z"}},
        {"move to 9", "a|b|c", 22, Bytes().i16(1).i16(9), {"b", "c", "a"}},
        {"move to 1", "a|b|c", 22, Bytes().i16(3).i16(1), {"c", "a", "b"}},
        {"move to 0", "a|b|c", 22, Bytes().i16(2).i16(0), {"b", "a", "c"}},
        {"move to 2", "a|b|c", 22, Bytes().i16(1).i16(2), {"b", "a", "c"}},
        {"move in a one-field list", "a", 22, Bytes().i16(1).i16(3), {"a"}},
        {"move of a missing field", "a|b", 22, Bytes().i16(5).i16(1), {"a", "b"}},
        {"create field with text", "a|b", 25, Bytes().i16(1).text("new"), {"new", "a", "b"}},
        {"create field without text", "a|b", 25, Bytes().i16(2).no_text(), {"a", "", "b"}},
        {"create field before a missing field", "a", 25, Bytes().i16(2).text("new"), {"a"}},
        {"a setting item does nothing", "a|b", 17, Bytes().i16(1).text("D"), {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference matters here: moving field 3 to place 1, or creating a field at 1, gives
        // the list another head.
        CvnShrField*& head = keep(fields(*session, c.fields));
        const CvnShrRule* rule = make.op(c.type, c.payload);
        EXPECT_EQ(nxShrApplyRule(session.get(), &head, rule), 0);
        EXPECT_EQ(texts(head), c.result);
    }
}

TEST_F(RuleApply, RulesWithAndWithoutAKindRecord) {
    CvnShrField*& head = keep(fields(*session, "a b"));
    // Item type 4 turns blanks into underscores, so the text shows whether the rule ran.
    CvnShrRule* rule = make.op(4, Bytes().i16(1));
    // A criterion kind is no field operation.
    rule->kind->kind = 6;
    EXPECT_EQ(nxShrApplyRule(session.get(), &head, rule), 0);
    EXPECT_EQ(texts(head), Strings{"a b"});
    // Without a kind record (a caller built it) it is one.
    CvnShrRuleKindRec* kind = rule->kind;
    rule->kind = nullptr;
    EXPECT_EQ(nxShrApplyRule(session.get(), &head, rule), 0);
    EXPECT_EQ(texts(head), Strings{"a_b"});
    // Puts the kind record back with its field operation kind, so the rule is whole again and the
    // record can still be reached through it.
    rule->kind = kind;
    rule->kind->kind = 1;
}

TEST_F(RuleApply, Replacing) {
    struct Case {
        const char* text;
        // In order: 1 compares letters exactly, 1 skips a match inside a longer word such as
        // "abc", and 1 replaces every match where 0 stops after the first.
        std::uint8_t match_case, whole_word, every;
        const char* search;
        const char* with;  // nullptr: none
        const char* result;
    };
    // In "aaa" with "aa" for "a", the search resumes behind the inserted text, so three matches
    // give six letters; searching the replacement again would never end. Whole-word deletion
    // removes only the word, so the blanks on both sides of "abc" remain.
    const Case cases[] = {
        {"abab", 1, 0, 1, "ab", "x", "xx"},
        {"abab", 1, 0, 0, "ab", "x", "xab"},
        {"ABab", 1, 0, 1, "ab", "x", "ABx"},
        {"ABab", 0, 0, 1, "ab", "x", "xx"},
        {"aaa", 1, 0, 1, "a", "aa", "aaaaaa"},   // goes on after the replacement
        {"abcab", 1, 0, 1, "ab", nullptr, "c"},  // deletion
        {"abcab", 1, 0, 1, "ab", "", "c"},
        {"xyz", 1, 0, 1, "", "q", "xyz"},  // an empty search text changes nothing
        {"\xc3\xa9"
         "ab\xc3\xa9",
         0, 0, 1, "AB", "-", "\xc3\xa9-\xc3\xa9"},
        {"ab abc ab", 1, 1, 1, "ab", "x", "x abc x"},
        {"ab abc ab", 1, 1, 0, "ab", "x", "x abc ab"},
        {"AB abc ab", 1, 1, 1, "ab", "x", "AB abc x"},
        {"AB abc ab", 0, 1, 1, "ab", "x", "x abc x"},
        {"ab abc ab", 1, 1, 1, "ab", nullptr, " abc "},
        {"abc", 1, 1, 1, "ab", "x", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.search);
        CvnShrField*& head = keep(fields(*session, c.text));
        // The bytes must follow the payload's order: field, the three flags, search text,
        // replacement.
        Bytes payload = Bytes().i16(1).u8(c.match_case).u8(c.whole_word).u8(c.every).text(c.search);
        // A missing replacement and an empty one are written differently, and both must delete the
        // match.
        if (c.with != nullptr) {
            payload.text(c.with);
        } else {
            payload.no_text();
        }
        EXPECT_EQ(nxShrApplyRule(session.get(), &head, make.op(9, payload)), 0);
        EXPECT_EQ(texts(head), Strings{c.result});
    }
}

TEST_F(RuleApply, Numbers) {
    struct Case {
        const char* text;
        bool number;
        double value;
        // parse_number rewrites the text in place: parentheses become a minus sign, and commas, a
        // dollar sign, a percent sign and a leading plus are dropped.
        const char* normal;  // the text afterwards, for numbers
    };
    // The percent sign does not scale: "12%" is 12. A lone "-" counts as 0 and keeps its text,
    // while a lone "$" is refused. The exponent limits are tight: 1e+307 is taken, 1e+308 and
    // 1e-308 are not. "#M" is too short for the missing value; "#MI" is enough.
    const Case cases[] = {
        {"(1,234.5)", true, -1234.5, "-1234.5"},
        {"-", true, 0, "-"},
        {"$x", true, 0, ""},
        {"$", false, 0, nullptr},
        {"#missing", true, CVNSHR_MISSING_VALUE, "#missing"},
        {"#MI", true, CVNSHR_MISSING_VALUE, "#MI"},
        {"#Mx", false, 0, nullptr},
        {"#M", false, 0, nullptr},
        {"1e+308", false, 0, nullptr},
        {"1e-308", false, 0, nullptr},
        {"1e+307", true, 1e307, "1e+307"},
        {"1e999", false, 0, nullptr},
        {"12%", true, 12, "12"},
        {"+5", true, 5, "5"},
        {"--5", false, 0, nullptr},
        {"1.2.3", false, 0, nullptr},
        {"12a", false, 0, nullptr},
        {"abc", false, 0, nullptr},
        {".5", true, 0.5, ".5"},
        {"$1,000", true, 1000, "1000"},
        {"", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A writable copy, because the parser edits the text and the table holds string literals.
        std::string text = c.text;
        // No case expects 42, so a number that was accepted but never stored would be noticed.
        double v = 42;
        EXPECT_EQ(cvn::share::parse_number(text.data(), v), c.number);
        if (c.number) {
            EXPECT_EQ(v, c.value);
            EXPECT_STREQ(text.c_str(), c.normal);
        }
    }
}

TEST_F(RuleApply, Criteria) {
    struct Case {
        const char* name;
        std::string record;
        // Kind 6 compares as numbers, kind 5 as strings.
        std::int32_t kind;
        // Holds the field number, the code that combines the conditions, and the conditions. Each
        // condition has an operator, a match-case flag and a text to compare with.
        rules::Criterion criterion;
        std::uint16_t result;
        // Null where the text afterwards is not checked.
        const char* field_after = nullptr;  // the field's text afterwards
    };
    using C = rules::Condition;
    // Operators seen here are 1 equal, 2 not equal, 3 greater, 4 less, 6 less or equal, 7 contains
    // and 8 does not contain. In "condition not a number stops", 5 > 1 sets the result to 1, "x"
    // ends the evaluation, and 5 < 1 is never reached; going on would give 0. A missing or
    // non-numeric field gives 0 even for "not equal". Strings compare as unsigned bytes, so 0xC3
    // (195) ranks above "z" (122).
    const Case cases[] = {
        {"(1,234.5) compares as -1234.5", "(1,234.5)", 6, {1, 1, {C{1, 0, "-1234.5"}}}, 1, "-1234.5"},
        {"greater", "150", 6, {1, 1, {C{3, 0, "100"}}}, 1},
        {"not greater", "50", 6, {1, 1, {C{3, 0, "100"}}}, 0},
        {"less or equal", "100", 6, {1, 1, {C{6, 0, "100.0"}}}, 1},
        {"not equal", "1", 6, {1, 1, {C{2, 0, "2"}}}, 1},
        {"tiny values count as 0", "0.0000000000001", 6, {1, 1, {C{1, 0, "0"}}}, 1},
        {"the missing value is not 0", "#Missing", 6, {1, 1, {C{1, 0, "0"}}}, 0},
        {"the missing value equals itself", "#mi", 6, {1, 1, {C{1, 0, "#MISSING"}}}, 1},
        {"field not a number", "abc", 6, {1, 1, {C{2, 0, "1"}}}, 0},
        {"missing field", "1", 6, {3, 1, {C{2, 0, "1"}}}, 0},
        {"no conditions", "1", 6, {1, 1, {}}, 0},
        {"code 1: AND of the conditions", "5", 6, {1, 1, {C{3, 0, "1"}, C{4, 0, "3"}}}, 0},
        {"code 1: both met", "5", 6, {1, 1, {C{3, 0, "1"}, C{4, 0, "9"}}}, 1},
        {"code 2: OR of the conditions", "5", 6, {1, 2, {C{4, 0, "1"}, C{3, 0, "3"}}}, 1},
        {"code 2: none met", "5", 6, {1, 2, {C{4, 0, "1"}, C{1, 0, "3"}}}, 0},
        {"other code: the last counts", "5", 6, {1, 3, {C{3, 0, "1"}, C{4, 0, "1"}}}, 0},
        {"other code: the last counts (met)", "5", 6, {1, 3, {C{4, 0, "1"}, C{3, 0, "1"}}}, 1},
        {"condition not a number stops", "5", 6, {1, 3, {C{3, 0, "1"}, C{4, 0, "x"}, C{4, 0, "1"}}}, 1},
        {"unknown operator keeps the result", "5", 6, {1, 3, {C{3, 0, "1"}, C{99, 0, "1"}}}, 1},
        {"numeric contains", "(1,234)", 6, {1, 1, {C{7, 0, "23"}}}, 1, "-1234"},
        {"numeric does not contain", "1234", 6, {1, 1, {C{8, 0, "5"}}}, 1},
        {"string equal with case", "East", 5, {1, 1, {C{1, 1, "East"}}}, 1},
        {"string equal, case differs", "EAST", 5, {1, 1, {C{1, 1, "East"}}}, 0},
        {"string equal without case", "EAST", 5, {1, 1, {C{1, 0, "east"}}}, 1},
        {"string greater as unsigned bytes", "\xc3\xa9", 5, {1, 1, {C{3, 1, "z"}}}, 1},
        {"string less", "abc", 5, {1, 1, {C{4, 0, "abd"}}}, 1},
        {"contains with case", "New York", 5, {1, 1, {C{7, 1, "w Y"}}}, 1},
        {"contains, case differs", "New York", 5, {1, 1, {C{7, 1, "W Y"}}}, 0},
        {"contains without case", "New York", 5, {1, 1, {C{7, 0, "W Y"}}}, 1},
        {"contains on multi-byte text", "Caf\xc3\xa9 Noir", 5, {1, 1, {C{7, 0, "\xc3\xa9 n"}}}, 1},
        {"does not contain", "abc", 5, {1, 1, {C{8, 0, "x"}}}, 1},
        {"empty field contains nothing", "a||b", 5, {2, 1, {C{7, 0, "x"}}}, 0},
        {"second field", "a|b", 5, {2, 1, {C{1, 1, "b"}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvnShrField*& head = keep(fields(*session, c.record));
        const CvnShrRule* rule = make.make(c.kind, c.criterion, {{21, Bytes()}});
        // 7 is neither answer, so the result must be written even when the criterion cannot be
        // evaluated.
        std::uint16_t result = 7;
        EXPECT_EQ(nxShrApplyCriteria(session.get(), head, rule, &result), 0);
        EXPECT_EQ(result, c.result);
        // A numeric criterion normalizes the text in the list itself, so whoever reads the field
        // later sees "-1234.5" and not "(1,234.5)".
        if (c.field_after != nullptr) {
            EXPECT_STREQ(head->text, c.field_after);
        }
    }
}

TEST_F(RuleApply, HeaderFields) {
    struct Case {
        const char* text;
        std::int32_t status;
        std::uint16_t type, number;
        const char* dimension;
    };
    // A field is a keyword in capitals, a number, a comma and a dimension name that is not empty.
    // Keywords that begin alike must be told apart: DUPGENALIAS3 is type 10, not DUPGEN, which is
    // 2. Leading blanks are skipped, and so is anything between the number and the comma, as in
    // "GEN2x,M".
    const Case cases[] = {
        {"GEN2,Product", 0, 1, 2, "Product"},
        {"DUPGENALIAS3,Market", 0, 10, 3, "Market"},
        {"DUPGEN4,Market", 0, 2, 4, "Market"},
        {"  LEVEL0,Year Tot", 0, 6, 0, "Year Tot"},
        {"DUPLEVALIAS1,M", 0, 11, 1, "M"},
        {"DUPLEVEL12,M", 0, 7, 12, "M"},
        {"PARENT1,M", 0, 8, 1, "M"},
        {"CHILD2,M", 0, 9, 2, "M"},
        {"ALIAS3,M", 0, 3, 3, "M"},
        {"ATTRIB1,M", 0, 4, 1, "M"},
        {"FORMULA0,M", 0, 5, 0, "M"},
        {"CURNAME1,M", 0, 12, 1, "M"},
        {"CURCAT1,M", 0, 13, 1, "M"},
        {"USERATTRIB5,M", 0, 14, 5, "M"},
        {"GEN2x,M", 0, 1, 2, "M"},
        {"GEN,Product", 1, 0, 0, nullptr},
        {"GENx2,Product", 1, 0, 0, nullptr},
        {"GEN2 Product", 1, 0, 0, nullptr},
        {"GEN2,", 1, 0, 0, nullptr},
        {"gen2,Product", 1, 0, 0, nullptr},
        {"NAME2,Product", 1, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compared again after the call, to show that parsing leaves the caller's text as it was.
        const std::string before = c.text;
        // The first word belongs to the caller; its value must survive both success and refusal.
        CvnShrHeaderField h{0x4242, 0, 0, nullptr};
        EXPECT_EQ(nxShrParseDBHeader(session.get(), before.c_str(), &h), c.status);
        EXPECT_EQ(before, c.text);
        // The plus passes EXPECT_EQ a temporary value instead of a reference to the struct member.
        EXPECT_EQ(+h.caller_word, 0x4242);
        if (c.status == 0) {
            EXPECT_EQ(+h.type, c.type);
            EXPECT_EQ(+h.number, c.number);
            EXPECT_STREQ(h.dimension, c.dimension);
            // The name is a heap block of its own, which the caller has to release.
            EXPECT_EQ(TestHeap::release(h.dimension), 0);
        } else {
            EXPECT_EQ(+h.dimension, nullptr);
        }
    }
}

TEST_F(RuleApply, EveryAllocationFailingInTurn) {
    const std::string long_text(700, 'q');
    struct Step {
        const char* name;
        std::int32_t type;
        Bytes payload;
    };
    // Each payload names only fields the record really has, so every operation gets as far as its
    // real work.
    const Step steps[] = {
        {"join", 6, Bytes().u16(3).i16(1).i16(2).i16(3)},
        {"create joined", 7, Bytes().i16(1).u16(2).i16(2).i16(3)},
        {"replace", 9, Bytes().i16(2).u8(0).u8(0).u8(1).text("b").text("xyz")},
        {"whole word", 9, Bytes().i16(2).u8(0).u8(1).u8(1).text("b").text("xyz")},
        {"prefix", 12, Bytes().i16(1).text("p")},
        {"split", 5, Bytes().i16(1).i16(2)},
        {"create text", 25, Bytes().i16(1).text("t")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const CvnShrRule* rule = make.op(step.type, step.payload);
        bool succeeded = false;
        // Fails allocation 1, then 2, and so on. Once n exceeds the number of allocations the two
        // calls make, nothing fails and the loop ends; the limit of 100 only stops a run that
        // never succeeds.
        for (std::size_t n = 1; n < 100 && !succeeded; ++n) {
            // Taken anew each round and compared with the count afterwards, because the rule made
            // above may hold blocks of its own.
            const std::size_t before = heap.live_blocks();
            heap.fail_at(n, 5151);
            CvnShrField* head = nullptr;
            std::uint16_t count = 0;
            const std::string record = long_text + ",b b,c";
            std::int32_t rc = nxShrApplyDelim(session.get(), record.c_str(), &head, 0, ',', &count, 0);
            // The count runs on across both calls, so small values of n fail the cutting and
            // larger ones the rule. The rule is applied only to a list that was cut in full.
            if (rc == 0) rc = nxShrApplyRule(session.get(), &head, rule);
            // Disarmed before the list is read and freed, so those steps cannot hit the planned
            // failure.
            heap.fail_at(0);
            if (rc == 0) {
                succeeded = true;
            } else {
                // The allocator's own status must come through unchanged.
                EXPECT_EQ(rc, 5151);
            }
            // Whatever happened, the list is whole and freeable.
            (void)texts(head);
            EXPECT_EQ(cvn::share::free_fields(*session, head).code(), 0);
            EXPECT_EQ(heap.live_blocks(), before);
        }
        // Guards against a loop that ran out of tries, in which case the checks above would have
        // seen failures only.
        EXPECT_TRUE(succeeded);
    }
}

}  // namespace
