// The name rule, the trimming routine, and the engine's inline comparisons
// against the locale comparison they stand in for.
#include <gtest/gtest.h>

#include <string>

#include "mbtext32.h"
#include "name_compare.hpp"
#include "name_rule.hpp"

namespace cvn::outline::test {
namespace {

// Runs tables of texts through the validity check, the trimmer and the comparisons, with a trace
// label on each row. The two comparison tests pair each text with every text of the same list, so
// both orders and equal pairs come up. The first holds compare_nocase and compare_exact to
// GCStrcmp; the second holds compare_keyed to compare_nocase, so its result is worth only as much
// as the first. The tests share nothing but constant texts.
std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kEacute = "\xC3\xA9";         // two bytes
const std::string kWideBlank = "\xE3\x80\x80";  // ideographic space, three bytes

TEST(NameRule, OneTableOfNames) {
    struct Case {
        std::string name;
        std::string text;
        bool valid;
    };
    // The limit counts characters, not bytes: 80 two-byte characters make 160 bytes and pass,
    // while 81 ASCII bytes fail. The reserved words fail in either case but only as whole names,
    // so #Missing2 passes.
    std::vector<Case> cases = {
        {"80 characters", std::string(80, 'a'), true},
        {"81 characters", std::string(81, 'a'), false},
        {"80 two-byte characters", times(kEacute, 80), true},
        {"81 two-byte characters", times(kEacute, 81), false},
        {"one character", "a", true},
        {"empty", "", false},
        {"a double quote inside", "a\"b", false},
        {"a leading ASCII blank", " a", false},
        {"a leading wide blank", kWideBlank + "a", false},
        {"a trailing ASCII blank", "a ", false},
        {"a trailing wide blank", "a" + kWideBlank, true},
        {"a blank inside", "a b", true},
        {"#MISSING", "#MISSING", false},
        {"#missing", "#missing", false},
        {"$$$universe$$$", "$$$universe$$$", false},
        {"#Missing2", "#Missing2", true},
        {"forbidden later", "a@=_+-{}().|\\',<", true},
    };
    // These fifteen characters are refused only in first place; the "forbidden later" row holds
    // the same fifteen after an 'a' and is valid.
    for (char c : std::string("@=_+-{}().|\\',<"))
        cases.push_back({std::string("first ") + c, std::string(1, c) + "x", false});
    // Seventeen rows above plus fifteen generated ones; a row or character lost in an edit stops
    // the test here.
    ASSERT_EQ(cases.size(), 17u + 15u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_valid(0, c.text.c_str()), c.valid);
    }
    EXPECT_FALSE(name_valid(0, nullptr));
}

// The trimmer cuts wide blanks at both ends, although the name rule above accepts a name that ends
// in one.
TEST(NameRule, TrimmingCutsBlanksAtBothEnds) {
    const struct {
        std::string text;
        std::string want;
    } kCases[] = {
        {"  a b  ", "a b"},       {kWideBlank + "x" + kWideBlank + " ", "x"}, {"   ", ""}, {"", ""},
        {kEacute + " ", kEacute},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        // Trimming writes into its argument, so each row works on a copy.
        std::string buffer = c.text;
        trim_blanks(0, buffer.data());
        // Going through c_str() ends the text at the first null byte; the string object keeps its
        // old length, and comparing it directly would take in what lies behind the trimmed text.
        EXPECT_EQ(std::string(buffer.c_str()), c.want);
    }
}

TEST(NameCompare, TheInlineOrdersAreTheLocaleComparisons) {
    // '[', '_' and '`' lie between 'Z' and 'a', so their order against letters shows whether
    // folding goes up or down.
    const char* const kTexts[] = {"",    "a",   "A",    "ab",   "AB",    "aB",       "b",
                                  "_",   "Z",   "[",    "`",    "{",     "\xC3\xA9", "\xC3\x89",
                                  "Abc", "abd", "abc1", "Qtr1", "qtr10", "@"};
    // The comparisons under test return exactly -1, 0 or 1, so the locale result is reduced to its
    // sign first.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const char* a : kTexts) {
        for (const char* b : kTexts) {
            SCOPED_TRACE(std::string(a) + " / " + b);
            EXPECT_EQ(compare_nocase(a, b),
                      sign(static_cast<std::int16_t>(GCStrcmp(0, a, -1, b, -1, 0x80000040u))));
            EXPECT_EQ(compare_exact(a, b), sign(static_cast<std::int16_t>(GCStrcmp(0, a, -1, b, -1, 0))));
            // Texts whose folded prefixes differ order as the prefixes do.
            if (folded_prefix(a) != folded_prefix(b)) {
                // Only unequal prefixes decide an order; equal ones, as texts alike in their first
                // bytes may have, leave it to the full comparison.
                EXPECT_EQ(folded_prefix(a) < folded_prefix(b) ? -1 : 1, compare_nocase(a, b));
            }
        }
    }
}

// The hash's entry keys hold fourteen folded bytes: texts that end before,
// at and after the key, that differ just inside or just past it, in case
// only, or by a byte from 0x80, order as the texts do without case.
TEST(NameCompare, HashKeysOrderAsTheTextsWithoutCase) {
    // "Member 0000010" is exactly fourteen bytes. "Member 0000011" differs from it in the last
    // byte of the key, while "Member 00000100" and "Member 00000101" differ in byte fifteen, so
    // their keys are equal and the texts must decide.
    const char* const kTexts[] = {"",
                                  "a",
                                  "Member 00000",
                                  "Member 000001",
                                  "MEMBER 000001",
                                  "Member 0000010",
                                  "member 0000010",
                                  "Member 0000011",
                                  "Member 00000100",
                                  "Member 00000101",
                                  "MEMBER 00000101",
                                  "Member 0000010a",
                                  "Member 0000010B",
                                  "Member 0000010[",
                                  "Member 0000010\xC3\xA9",
                                  "Member 000001\xC3",
                                  "Member 000001\x7F",
                                  "Member 00000100000000000000000000",
                                  "Member 00000100000000000000000001",
                                  "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"};
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const char* a : kTexts) {
        for (const char* b : kTexts) {
            SCOPED_TRACE(std::string(a) + " / " + b);
            CvnOtlHashEntry e{};
            e.text = b;
            // Key and text must come from the same string, since compare_keyed may need both.
            set_entry_key(e, name_key(b));
            EXPECT_EQ(compare_keyed(a, name_key(a), e), sign(compare_nocase(a, b)));
        }
    }
}

}  // namespace
}  // namespace cvn::outline::test
