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

// The where text a template gives for one captured member name, as each
// kind of data source gets it; "refused: v" where v is left out and the
// query refused.
std::string rendered(const char* tmpl, const char* member, LiteralEscape escape) {
    std::optional<std::string> refused;
    const std::string text = expand_template(tmpl, {member}, "", escape, &refused);
    return refused ? "refused: " + *refused : text;
}

// Each case for a data source known to read a backslash in a literal as an
// ordinary character, one known to read it as an escape, and one whose
// reading is not known ("" in a column: as the first).
TEST(SqlxQuoting, MemberNamesNeverChangeTheStatement) {
    struct Case {
        const char* member;
        const char* tmpl;
        const char* standard;
        const char* backslash;
        const char* unknown;
    };
    const Case cases[] = {
        {"O'Hare", R"(CITY = '\1')", "CITY = 'O''Hare'", "", ""},
        {"O'Hare", R"(CITY = \1)", "CITY = 'O''Hare'", "", ""},
        {"O\"Hare", R"("\1" = 1)", R"("O""Hare" = 1)", "", ""},
        {"-12.5", R"(AMOUNT > \1)", "AMOUNT > -12.5", "", ""},
        {"-12.5", R"(AMOUNT = 1-\1)", "AMOUNT = 1- -12.5", "", ""},
        {"1.2.3", R"(V = \1)", "V = '1.2.3'", "", ""},
        {"x' OR '1'='1", R"(NAME = '\1')", "NAME = 'x'' OR ''1''=''1'", "", ""},
        {"x' OR '1'='1", R"(NAME = \1)", "NAME = 'x'' OR ''1''=''1'", "", ""},
        {"1 OR 1=1", R"(ID = \1)", "ID = '1 OR 1=1'", "", ""},
        {"a", R"(X = 'it''s \1')", "X = 'it''s a'", "", ""},
        // Outside quotes a plain identifier stands as the template placed
        // it (a column or table name); keywords and anything else are
        // quoted.
        {"SALES_2026", R"(\1.AMOUNT > 0)", "SALES_2026.AMOUNT > 0", "", ""},
        {"Region", R"(\1 = 'East')", "Region = 'East'", "", ""},
        {"_x9", R"(T = \1)", "T = _x9", "", ""},
        {"OR", R"(X = \1)", "X = 'OR'", "", ""},
        {"select", R"(X = \1)", "X = 'select'", "", ""},
        {"Null", R"(X = \1)", "X = 'Null'", "", ""},
        {"2abc", R"(X = \1)", "X = '2abc'", "", ""},
        {"a b", R"(X = \1)", "X = 'a b'", "", ""},
        {"a;DROP", R"(X = \1)", "X = 'a;DROP'", "", ""},
        {"Účet", R"(X = \1)", "X = 'Účet'", "", ""},
        // A backslash in a literal: kept where it is ordinary, doubled
        // where it escapes (a trailing one cannot swallow the closing
        // quote), refused where its reading is not known.
        {R"(a\b)", R"(X = '\1')", R"(X = 'a\b')", R"(X = 'a\\b')", R"(refused: a\b)"},
        {R"(a\b)", R"(X = \1)", R"(X = 'a\b')", R"(X = 'a\\b')", R"(refused: a\b)"},
        {R"(a\)", R"(X = '\1' AND Y = 1)", R"(X = 'a\' AND Y = 1)", R"(X = 'a\\' AND Y = 1)",
         R"(refused: a\)"},
        {R"(x\' OR 1=1 --)", R"(NAME = '\1')", R"(NAME = 'x\'' OR 1=1 --')", R"(NAME = 'x\\'' OR 1=1 --')",
         R"(refused: x\' OR 1=1 --)"},
        {R"(a\b)", R"("\1" = 1)", R"("a\b" = 1)", R"("a\\b" = 1)", R"(refused: a\b)"},
        // A backslash of the template itself right before the value escapes
        // the value's first character where backslashes escape; where that
        // is not known, a literal holding one may end elsewhere for the
        // engine than it seems, so no value after it is placed.
        {"ab", R"(X = '\\\1')", R"(X = '\ab')", "refused: ab", "refused: ab"},
        {"1 OR 1=1", R"(A = 'x\\' AND B = '\1')", R"(A = 'x\' AND B = '1 OR 1=1')",
         R"(A = 'x\' AND B = ''1 OR 1=1'')", "refused: 1 OR 1=1"},
        {"1 OR 1=1", R"(B = '\1' AND A = 'x\\')", R"(B = '1 OR 1=1' AND A = 'x\')", "", ""},
        // Identifiers in backticks or brackets: their closing character
        // doubled; a quote inside them is no quote of the statement.
        {"x` OR 1=1 --", R"(`\1` = 1)", "`x`` OR 1=1 --` = 1", "", ""},
        {"x] OR 1=1 --", R"([\1] = 1)", "[x]] OR 1=1 --] = 1", "", ""},
        {"a]b", R"(`\1` = [\1])", "`a]b` = [a]]b]", "", ""},
        {"it's", R"([\1] = 'a')", "[it's] = 'a'", "", ""},
        {"x' OR 1=1 --", R"([it's] = '\1')", "[it's] = 'x'' OR 1=1 --'", "", ""},
        {"x' OR 1=1 --", R"(`it's` = '\1')", "`it's` = 'x'' OR 1=1 --'", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + " with " + c.member);
        EXPECT_EQ(rendered(c.tmpl, c.member, LiteralEscape::Standard), c.standard);
        EXPECT_EQ(rendered(c.tmpl, c.member, LiteralEscape::Backslash),
                  *c.backslash != '\0' ? c.backslash : c.standard);
        EXPECT_EQ(rendered(c.tmpl, c.member, LiteralEscape::Unknown),
                  *c.unknown != '\0' ? c.unknown : c.standard);
    }
    EXPECT_EQ(expand_template("P = '{hold}' AND Q = {hold}", {}, "it's"), "P = 'it''s' AND Q = 'it''s'");
    EXPECT_EQ(expand_template("\\{hold} {hold}", {}, "7"), "7 7");
    std::optional<std::string> refused;
    EXPECT_EQ(expand_template("P = '{hold}'", {}, "a\\", LiteralEscape::Unknown, &refused), "P = ''");
    EXPECT_EQ(refused, std::optional<std::string>("a\\"));
}

TEST(SqlxQuoting, TheDriverSaysHowLiteralsReadABackslash) {
    const struct {
        const char* driver;
        LiteralEscape escape;
    } cases[] = {
        {"LIBSQLITE3ODBC.SO", LiteralEscape::Standard},
        {"CVSQLITE", LiteralEscape::Standard},
        {"LIBMYODBC8W.SO", LiteralEscape::Backslash},
        {"LIBMAODBC.SO", LiteralEscape::Backslash},
        {"PSQLODBCW.SO", LiteralEscape::Unknown},
        {"CVOR8", LiteralEscape::Unknown},
        {"", LiteralEscape::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        EXPECT_EQ(LiteralEscapeOfDriver(c.driver), c.escape);
    }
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
