// The filter pages' rules apart from the dialogs: operators by data kind,
// terms joined within the condition's length, chosen values joined and
// quoted, setting a column's condition, and the failure text.
#include "filter_rules.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace cvn::dt {
namespace {

// Returns a copy, so that EXPECT_EQ, which takes its operands by reference, is bound to a
// temporary and not to a field inside the info record.
template <class T>
T val(T v) {
    return v;
}

// The order of the operators is checked as well as their presence, since whole vectors are
// compared. "like" and "not like" are offered for characters and not for numbers.
TEST(FilterRules, OperatorsByDataKind) {
    EXPECT_EQ(operators_for(CVNDT_KIND_NUMERIC),
              (std::vector<std::string>{"in", "not in", "=", "<>", "<", "<=", ">", ">="}));
    EXPECT_EQ(
        operators_for(CVNDT_KIND_CHARACTER),
        (std::vector<std::string>{"in", "not in", "like", "not like", "=", "<>", "<", "<=", ">", ">="}));
    // As many as for numbers, two fewer than for characters.
    EXPECT_EQ(operators_for(CVNDT_KIND_OTHER).size(), 8u);
    // The case of the letters does not matter, but the whole operator has to match: "inn" is not
    // taken for "in".
    for (const char* op : {"in", "IN", "Not In"}) EXPECT_TRUE(takes_list(op)) << op;
    for (const char* op : {"=", "like", "inn", ""}) EXPECT_FALSE(takes_list(op)) << op;
}

TEST(FilterRules, TermsAndJoins) {
    struct Case {
        const char* name;
        std::string current;
        Join join;
        std::optional<std::string> result;
    };
    // With the joining text of 6 characters and the term of 21, this would come to 277, past the
    // limit of 255.
    const std::string t250(250, 'x');
    const std::vector<Case> cases = {
        {"first term", "", Join::Or, "SALES.region = 'East'"},
        {"blanks only count as empty", "   ", Join::Or, "SALES.region = 'East'"},
        {"second term, OR", "SALES.units > 5", Join::Or, "SALES.units > 5 OR \r\nSALES.region = 'East'"},
        {"second term, AND; trailing blanks dropped", "SALES.units > 5  ", Join::And,
         "SALES.units > 5 AND \r\nSALES.region = 'East'"},
        {"250 characters refuse more", t250, Join::Or, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt as the expected result stands for a refused term, so one comparison covers both
        // outcomes.
        EXPECT_EQ(add_term(c.current, "SALES", "region", "=", "'East'", Join(c.join)), c.result);
    }
    // The limit itself: a result of 255 characters is taken, 256 is not.
    const std::string base(255 - 13, 'x');  // 13: " OR \r\nT.c = 1"
    // 242 characters and the 13 of join and term make exactly 255; one more in the base makes 256.
    EXPECT_EQ(add_term(base, "T", "c", "=", "1", Join::Or)->size(), 255u);
    EXPECT_FALSE(add_term(base + "x", "T", "c", "=", "1", Join::Or));
    // A first term alone: up to 255 characters.
    EXPECT_TRUE(add_term("", "T", "c", "=", std::string(255 - 6, 'v'), Join::Or));
    // "T.c = " takes 6 characters, so a value of 249 just fits and one of 250 does not. A first
    // term has no joining text to count.
    EXPECT_FALSE(add_term("", "T", "c", "=", std::string(256 - 6, 'v'), Join::Or));
}

TEST(FilterRules, ValuesJoinedAndQuoted) {
    struct Case {
        const char* name;
        std::vector<std::string> values;
        bool multiple;
        std::int16_t kind;
        std::string result;
    };
    // The multiple flag decides on the parentheses and the kind on the quotes, independently:
    // numbers for "in" get parentheses without quotes, a single text gets quotes without
    // parentheses.
    const std::vector<Case> cases = {
        {"in on characters", {"O'Hara", "Smith"}, true, CVNDT_KIND_CHARACTER, "('O''Hara','Smith')"},
        {"= on a number", {"120"}, false, CVNDT_KIND_NUMERIC, "120"},
        {"in on numbers", {"1", "2.5"}, true, CVNDT_KIND_NUMERIC, "(1,2.5)"},
        {"like on characters", {"East"}, false, CVNDT_KIND_CHARACTER, "'East'"},
        {"quotes cannot end the literal",
         {"x') OR ('1'='1"},
         false,
         CVNDT_KIND_CHARACTER,
         "'x'') OR (''1''=''1'"},
        {"kind 11 stays bare", {"a b"}, false, CVNDT_KIND_OTHER, "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(join_values(c.values, c.multiple, c.kind), c.result);
    }
}

// The flag is set when a column has a condition and its display order is zero or less. An empty
// text clears the condition and the flag together, even on an undisplayed column.
TEST(FilterRules, SettingAConditionAndItsFilterOnlyFlag) {
    struct Case {
        const char* name;
        std::int32_t display_order;
        std::string text;
        bool taken;
        std::string condition;
        std::uint8_t filter_only;
    };
    const std::vector<Case> cases = {
        {"displayed", 2, "SALES.region = 'East'", true, "SALES.region = 'East'", 0},
        {"undisplayed", 0, "SALES.region = 'East'", true, "SALES.region = 'East'", 1},
        {"hidden by a negative order", -1, "a", true, "a", 1},
        {"empty clears", 0, "", true, "", 0},
        {"255 characters", 1, std::string(255, 'c'), true, std::string(255, 'c'), 0},
        // Too long: nothing changes (the column keeps "old").
        {"256 characters", 0, std::string(256, 'c'), false, "old", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvnDTColumnInfo info{};
        info.display_order = c.display_order;
        // Each case starts from an old condition with the flag set, so both fields have to be
        // really written: the displayed case must bring the flag down to 0, and the refused one
        // must leave the two untouched.
        std::strcpy(info.condition, "old");
        info.filter_only = 1;
        EXPECT_EQ(set_condition(info, c.text), c.taken);
        EXPECT_EQ(condition_text(info), c.condition);
        EXPECT_EQ(val(info.filter_only), c.filter_only);
        // Zero from the initialisation above, and it must still be zero after the longest text
        // that is taken, 255 characters.
        EXPECT_EQ(val(info.condition_end), 0);
    }
}

TEST(FilterRules, FailureTexts) {
    // Tabs are trimmed along with blanks.
    EXPECT_EQ(trim_right("text  \t "), "text");
    // A text given by the caller goes first and is returned unchanged, so no context is needed for
    // it.
    EXPECT_EQ(failure_text(nullptr, "Given text"), "Given text");
    // No context: its error cannot be read, so the number 0 is shown.
    EXPECT_EQ(failure_text(nullptr, ""), "Drill-Through Error : 0");
    CVNDT_HANDLE h = nullptr;
    // An ASSERT, because the rest of the test needs the context.
    ASSERT_EQ(CvnDTAPIInit(0, &h), 0);
    // A fresh context: its default text.
    EXPECT_EQ(failure_text(h, ""), "Error Number = 0, No message string available.");
    // A failure recorded: its text.
    EXPECT_EQ(CvnDTAPIExecuteReport(h, 0), CVNDT_NOT_ALLOWED);
    EXPECT_EQ(failure_text(h, ""), "Cannot perform the requested operation.");
    EXPECT_EQ(CvnDTAPIExit(h), 0);
}

}  // namespace
}  // namespace cvn::dt
