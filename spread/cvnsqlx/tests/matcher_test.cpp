// The rule matcher and the clause templates: the rules' examples, the
// quoting of member names, captures kept whole, the hold text.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "clause_text.hpp"
#include "generator.hpp"
#include "matcher.hpp"
#include "cvn/sqlx/reference_matcher.hpp"

namespace cvn::sqlx {
namespace {

// The clause a rule entry gives for a member, or nullopt when it does not match.
std::optional<std::string> clause(const std::string& member, const std::string& entry) {
    const auto [pattern, tmpl] = split_entry(entry);
    Captures captures;
    std::string hold;
    if (MatchRule(member, pattern, captures, hold) == 0) return std::nullopt;
    return expand_template(tmpl, captured_values(captures), hold);
}

struct ClauseCase {
    const char* member;
    const char* entry;
    std::optional<std::string> clause;
};

TEST(SqlxMatcher, RuleExamples) {
    const std::vector<ClauseCase> cases = {
        {"East", "East:REGION = 'E'", "REGION = 'E'"},
        {"East", "*:REGION = '\\1'", "REGION = 'East'"},
        {"Q1-98", "Q?-??:QTR = \\1 AND YR = \\2", "QTR = 1 AND YR = 98"},
        {"Product100", "Product*:CODE = '\\1'", "CODE = '100'"},
        {"Sales", "!Total*:FLAG = 1 \\1", "FLAG = 1 "},
        {"Total Sales", "!Total*:FLAG = 1", std::nullopt},
        {"x", "x:NAME = '\\x'", "NAME = 'x'"},
        {"x", "x:NAME = 'x' \\", "NAME = 'x' \\"},
        {"AB123", "{hold2}???:CODE = '\\1' AND PFX = '{hold}'", "CODE = '123' AND PFX = 'AB'"},
        {"North", "North|South:AREA = '\\1'", "AREA = 'North'"},
        {"South", "North|South:AREA = '\\1'", "AREA = ''"},
        {"Q1", "Q?:A = \\1 \\5 [\\2] [\\0] \\\\", "A = 1 5 [] [] \\"},
        {"Q1", "Q?:A = \\1\\3", "A = 13"},  // three or more above the count: the digit
        {"Škoda Favorit", "Škoda*:M = '\\1'", "M = ' Favorit'"},
        {"ŠŠ", "*Š:M = '\\1'", "M = 'Š'"},
        {"a-b-c", "*-*:L = '\\1' AND R = '\\2'", "L = 'a' AND R = 'b-c'"},  // the shortest first
        {"a|b", "a\\|b:X = 1", "X = 1"},
        {"ab", "a\\b:X = 1", "X = 1"},
        {"", "*:E = 1", "E = 1"},
        {"", "x:E = 1", std::nullopt},
        {"West", "East", std::nullopt},
        {"East", "East", "East"},  // no ":": the entry is pattern and template
        {"AB", "{hold5}*:X = '{hold}'", std::nullopt},
        {"ABC", "{hold-2}ABC:X = '{hold}'", "X = ''"},
        {"12", "{hold 1}?:X = {hold} + \\1", "X = 1 + 2"},
        {"Smith, J", "*:NAME = '\\1'", "NAME = 'Smith, J'"},
        {"a;b", "?;?:X = '\\1' AND Y = '\\2'", "X = 'a' AND Y = 'b'"},
    };
    for (const ClauseCase& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " / " + c.entry);
        EXPECT_EQ(clause(c.member, c.entry), c.clause);
    }
}

TEST(SqlxMatcher, CapturesAreAListInPatternOrder) {
    Captures c;
    std::string hold;
    ASSERT_EQ(MatchRule("x1-22-y", "x*-?\?-*", c, hold), 1);
    EXPECT_EQ(c, (Captures{"1", "22", "y"}));
    EXPECT_EQ(join_captures(c), "1,22,y");
    ASSERT_EQ(MatchRule("-22-", "*-?\?-*", c, hold), 1);
    EXPECT_EQ(join_captures(c), ",22");  // a last star meeting the end captures nothing
    EXPECT_EQ(captured_values(c), (std::vector<std::string>{"22"}));
    ASSERT_EQ(MatchRule("zz", "!a*", c, hold), 1);
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(hold, "");
}

TEST(SqlxMatcher, AFailedMatchLeavesTheHoldTextAsItWas) {
    std::string hold = "run";
    Captures c;
    EXPECT_EQ(MatchRule("ABC", "{hold2}X*", c, hold), 0);
    EXPECT_EQ(hold, "run");
    // A star whose sub-match holds passes the held bytes on.
    EXPECT_EQ(MatchRule("pAB", "p*{hold2}", c, hold), 1);
    EXPECT_EQ(hold, "runAB");
}

TEST(SqlxMatcher, ManyStarsStayPolynomial) {
    // Exponential without the remembered failures; the results are those
    // of the plain recursion.
    const std::string member(80, 'a');
    Captures c;
    std::string hold;
    EXPECT_EQ(MatchRule(member + "b", "*a*a*a*a*a*a*a*a*a*a*a*c", c, hold), 0);
    ASSERT_EQ(MatchRule(member, "*a*a*a*a*a*a*a*a*a*a*a*", c, hold), 1);
    EXPECT_EQ(c.size(), 12u);
    EXPECT_EQ(c.back(), std::string(69, 'a'));
}

TEST(SqlxMatcher, AgreesWithThePlainRecursion) {
    // Patterns and names over an alphabet of the elements, UTF-8 included.
    const std::vector<std::string> pattern_parts = {"a",   "b",       "*",      "?", "|", "\\",
                                                    "\\|", "{hold1}", "{hold}", "é", "!", "\\*"};
    const std::vector<std::string> name_parts = {"a", "b", "é", "|", "*", "?", "\\"};
    std::mt19937 rng(20261215);
    for (int round = 0; round < 4000; ++round) {
        std::string p;
        std::string m;
        for (int i = static_cast<int>(rng() % 7); i > 0; --i)
            p += pattern_parts[rng() % pattern_parts.size()];
        for (int i = static_cast<int>(rng() % 7); i > 0; --i) m += name_parts[rng() % name_parts.size()];
        SCOPED_TRACE(m + " / " + p);
        Captures c1;
        Captures c2;
        std::string h1 = "h";
        std::string h2 = "h";
        ASSERT_EQ(MatchRule(m, p, c1, h1), reference::match_rule(m, p, c2, h2));
        ASSERT_EQ(c1, c2);
        ASSERT_EQ(h1, h2);
    }
}

// Each case rendered for a data source of standard SQL literals and for
// one that reads a backslash in a literal as an escape.
TEST(SqlxQuoting, MemberNamesNeverChangeTheStatement) {
    struct Case {
        const char* member;
        const char* tmpl;
        const char* clause;            // standard literals
        const char* backslash_clause;  // "" the same
    };
    const Case cases[] = {
        {"O'Hare", "CITY = '\\1'", "CITY = 'O''Hare'", ""},
        {"O'Hare", "CITY = \\1", "CITY = 'O''Hare'", ""},
        {"O\"Hare", "\"\\1\" = 1", "\"O\"\"Hare\" = 1", ""},
        {"-12.5", "AMOUNT > \\1", "AMOUNT > -12.5", ""},
        {"-12.5", "AMOUNT = 1-\\1", "AMOUNT = 1- -12.5", ""},
        {"1.2.3", "V = \\1", "V = '1.2.3'", ""},
        {"x' OR '1'='1", "NAME = '\\1'", "NAME = 'x'' OR ''1''=''1'", ""},
        {"x' OR '1'='1", "NAME = \\1", "NAME = 'x'' OR ''1''=''1'", ""},
        {"1 OR 1=1", "ID = \\1", "ID = '1 OR 1=1'", ""},
        {"a", "X = 'it''s \\1'", "X = 'it''s a'", ""},
        // Outside quotes a plain identifier stands as the template placed
        // it (a column or table name); keywords and anything else are
        // quoted.
        {"SALES_2026", "\\1.AMOUNT > 0", "SALES_2026.AMOUNT > 0", ""},
        {"Region", "\\1 = 'East'", "Region = 'East'", ""},
        {"_x9", "T = \\1", "T = _x9", ""},
        {"OR", "X = \\1", "X = 'OR'", ""},
        {"select", "X = \\1", "X = 'select'", ""},
        {"Null", "X = \\1", "X = 'Null'", ""},
        {"2abc", "X = \\1", "X = '2abc'", ""},
        {"a b", "X = \\1", "X = 'a b'", ""},
        {"a;DROP", "X = \\1", "X = 'a;DROP'", ""},
        {"Účet", "X = \\1", "X = 'Účet'", ""},
        // A backslash is doubled only where the data source reads it as an
        // escape: there a trailing backslash cannot swallow the closing quote.
        {"a\\b", "X = '\\1'", "X = 'a\\b'", "X = 'a\\\\b'"},
        {"a\\b", "X = \\1", "X = 'a\\b'", "X = 'a\\\\b'"},
        {"a\\", "X = '\\1' AND Y = 1", "X = 'a\\' AND Y = 1", "X = 'a\\\\' AND Y = 1"},
        {"x\\' OR 1=1 --", "X = '\\1'", "X = 'x\\'' OR 1=1 --'", "X = 'x\\\\'' OR 1=1 --'"},
        {"a\\b", "\"\\1\" = 1", "\"a\\b\" = 1", "\"a\\\\b\" = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(expand_template(c.tmpl, {c.member}, ""), c.clause);
        EXPECT_EQ(expand_template(c.tmpl, {c.member}, "", LiteralEscape::Backslash),
                  *c.backslash_clause != '\0' ? c.backslash_clause : c.clause);
    }
    EXPECT_EQ(expand_template("P = '{hold}' AND Q = {hold}", {}, "it's"), "P = 'it''s' AND Q = 'it''s'");
    EXPECT_EQ(expand_template("\\{hold} {hold}", {}, "7"), "7 7");
}

TEST(SqlxGenerator, ScopeEntries) {
    const struct {
        const char* entry;
        int enforce, refuse, min;
    } cases[] = {{"001", 0, 0, 1}, {"1015", 1, 0, 15}, {"1115", 1, 1, 15}, {"x1", 0, 1, 0},
                 {"1", 1, 0, 0},   {"", 0, 0, 0},      {"10x", 1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const Scope s = parse_scope(c.entry);
        EXPECT_EQ(s.enforce, c.enforce);
        EXPECT_EQ(s.refuse, c.refuse);
        EXPECT_EQ(s.min_generation, c.min);
    }
}

}  // namespace
}  // namespace cvn::sqlx
