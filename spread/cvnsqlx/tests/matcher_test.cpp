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

// The where text a template gives for one captured member name, for a
// data source of that driver; "refused: v" where v is left out and the
// query refused.
std::string rendered(const char* tmpl, const char* member, const char* driver) {
    std::optional<std::string> refused;
    const std::string text = expand_template(tmpl, {member}, "", SqlDialectOfDriver(driver), &refused);
    return refused ? "refused: " + *refused : text;
}

// The drivers of the engines the dialects know, and one they do not.
constexpr const char* kDrivers[] = {"LIBSQLITE3ODBC.SO", "LIBMYODBC8W.SO", "PSQLODBCW.SO",
                                    "LIBMSODBCSQL-18.SO", "CVOR8"};

// Each case for SQLite, MySQL, PostgreSQL, SQL Server and an engine not
// known (a column left out or "": as the one before it; "R": refused).
TEST(SqlxQuoting, MemberNamesNeverChangeTheStatement) {
    struct Case {
        const char* member;
        const char* tmpl;
        const char* by_driver[5];
    };
    const Case cases[] = {
        // Literals: the quote doubled.
        {"O'Hare", R"(CITY = '\1')", {"CITY = 'O''Hare'"}},
        {"x' OR '1'='1", R"(NAME = '\1')", {"NAME = 'x'' OR ''1''=''1'"}},
        {"a", R"(X = 'it''s \1')", {"X = 'it''s a'"}},
        // Outside quotes a value stands as the template placed it only as
        // a plain number or a plain identifier that is no keyword (a column
        // or table name); anything else is refused, never quoted in the
        // template's stead.
        {"-12.5", R"(AMOUNT > \1)", {"AMOUNT > -12.5"}},
        {"-12.5", R"(AMOUNT = 1-\1)", {"AMOUNT = 1- -12.5"}},
        {"SALES_2026", R"(\1.AMOUNT > 0)", {"SALES_2026.AMOUNT > 0"}},
        {"_x9", R"(T = \1)", {"T = _x9"}},
        {"O'Hare", R"(CITY = \1)", {"R"}},
        {"1 OR 1=1", R"(ID = \1)", {"R"}},
        {"1.2.3", R"(V = \1)", {"R"}},
        {"OR", R"(X = \1)", {"R"}},
        {"Null", R"(X = \1)", {"R"}},
        {"current_user", R"(X = \1)", {"R"}},
        {"Current_Schema", R"(X = \1)", {"R"}},
        {"utc_date", R"(X = \1)", {"R"}},
        {"2abc", R"(X = \1)", {"R"}},
        {"Účet", R"(X = \1)", {"R"}},
        // ... nor run into the text around it: a sign after an operand, a
        // prefix before a quote, a minus after "--".
        {"-5", R"(X = 10\1)", {"R"}},
        {"-5", R"(X = COL\1)", {"R"}},
        {"E", R"(X = \1'a')", {"R"}},
        {"-5", R"(X = 1 --\1)", {"X = 1 ---5", "R", "X = 1 ---5", "", "R"}},
        // "--" before other than a blank is a comment for most engines, code
        // for MySQL's: an engine not known may read it either way.
        {"x OR 1=1", R"(X = 1 --\1)", {"X = 1 --x OR 1=1", "R", "X = 1 --x OR 1=1", "", "R"}},
        {"x' OR 1=1 #",
         R"(A = 5--2 AND B = '\1')",
         {"A = 5--2 AND B = 'x' OR 1=1 #'", "A = 5--2 AND B = 'x'' OR 1=1 #'",
          "A = 5--2 AND B = 'x' OR 1=1 #'", "", "R"}},
        // A backslash in a literal: kept where it is ordinary, doubled
        // where it escapes, refused where its reading is not known.
        {R"(a\b)", R"(X = '\1')", {R"(X = 'a\b')", R"(X = 'a\\b')", "R", R"(X = 'a\b')", "R"}},
        {R"(x\' OR 1=1 --)",
         R"(NAME = '\1')",
         {R"(NAME = 'x\'' OR 1=1 --')", R"(NAME = 'x\\'' OR 1=1 --')", "R", R"(NAME = 'x\'' OR 1=1 --')",
          "R"}},
        // A backslash after a byte above 0x7F may be the second byte of a
        // character in the client's character set (Shift-JIS, GBK, Big5):
        // no escape for engines that read in it, and the doubled one then
        // escapes the quote. A member ending in such a byte would take in a
        // backslash of the template after it.
        {"\x83\\' OR 1=1 #",
         R"(NAME = '\1')",
         {"NAME = '\x83\\'' OR 1=1 #'", "R", "R", "NAME = '\x83\\'' OR 1=1 #'", "R"}},
        {"\x83", "X = '\\1\\\\\\\\' AND Y = 'b'", {"R"}},
        {"a",
         "X = '\x95\\\\\\\\' AND Y = '\\1'",
         {"X = '\x95\\\\' AND Y = 'a'", "R", "R", "X = '\x95\\\\' AND Y = 'a'", "R"}},
        // A backslash of the template: one that escapes the value's first
        // character, or one that escapes a quote (which a server mode may
        // read as closing the literal), refuses the values after it.
        {"ab", R"(X = '\\\1')", {R"(X = '\ab')", "R", "R", R"(X = '\ab')", "R"}},
        {"1 OR 1=1",
         R"(A = 'x\\' AND B = '\1')",
         {R"(A = 'x\' AND B = '1 OR 1=1')", "R", "R", R"(A = 'x\' AND B = '1 OR 1=1')", "R"}},
        {"1 OR 1=1", R"(B = '\1' AND A = 'x\\')", {R"(B = '1 OR 1=1' AND A = 'x\')"}},
        // A template backslash every reading agrees on keeps the values.
        {"Bo", R"(X LIKE 'a\\_%' AND Y = '\1')", {R"(X LIKE 'a\_%' AND Y = 'Bo')"}},
        // Brackets quote names only where the engine says so: elsewhere
        // they are code, and a literal inside them is a literal.
        {"x' OR 1=1 --", R"(M = ANY(ARRAY['\1']))", {"R", "M = ANY(ARRAY['x'' OR 1=1 --'])", "", "R", "R"}},
        {"Region", R"([\1] = 1)", {"[Region] = 1", "", "", "", "R"}},
        {"x] OR 1=1 --", R"([\1] = 1)", {"R"}},
        {"x' OR 1=1 --",
         R"([it's] = '\1')",
         {"[it's] = 'x'' OR 1=1 --'", "R", "R", "[it's] = 'x'' OR 1=1 --'", "R"}},
        // "]]" is a bracket of the name for SQL Server, the end of it for SQLite.
        {"x' OR 1=1 --",
         R"([a]]'x] = 1 AND N = '\1')",
         {"R", "", "", "[a]]'x] = 1 AND N = 'x'' OR 1=1 --'", "R"}},
        // Backticks likewise.
        {"Region", R"(`\1` = 1)", {"`Region` = 1", "", "R", "R", "R"}},
        {"x` OR 1=1 --", R"(`\1` = 1)", {"R"}},
        {"x' OR 1=1 --", R"(`it's` = '\1')", {"`it's` = 'x'' OR 1=1 --'", "", "R", "R", "R"}},
        // "..." holds a name (MySQL: a literal); SQLite, and so an engine
        // not known, may read it as a name or a literal by whether such a
        // column exists, so nothing goes in.
        {"NAME", R"(NAME = "\1")", {"R", R"(NAME = "NAME")", "", "", "R"}},
        {"New York", R"(NAME = "\1")", {"R", R"(NAME = "New York")", "R"}},
        {R"(O"Hare)", R"(NAME = "\1")", {"R", R"(NAME = "O""Hare")", "R"}},
        // Comments: a quote in them is no quote; a value in them cannot end them.
        {"1 OR 1=1", R"(/* it's */ NAME = \1)", {"R"}},
        {"7", R"(/* it's */ NAME = \1)", {"/* it's */ NAME = 7"}},
        {" OR 1=1 OR N='", R"(/* it's */ N = '\1')", {"/* it's */ N = ' OR 1=1 OR N='''"}},
        {" OR 1=1 OR N='", "-- it's\nN = '\\1'", {"-- it's\nN = ' OR 1=1 OR N='''"}},
        {"East", R"(X = 1 /* \1 */)", {"X = 1 /* East */"}},
        {"*/ OR 1=1 --", R"(X = 1 /* \1 */)", {"R"}},
        {"East", R"(X = 1 -- \1)", {"X = 1 -- East"}},
        {"a\nOR 1=1", R"(X = 1 -- \1)", {"R"}},
        // "#" comments for MySQL only; nested comments where they nest;
        // "/*!" holds statement text for MySQL.
        {"x' OR 1=1 --", "X = 1 # it's\nAND N = '\\1'", {"R", "X = 1 # it's\nAND N = 'x'' OR 1=1 --'", "R"}},
        {"x' OR 1=1 --",
         R"(/* a /* b */ it's */ N = '\1')",
         {"R", "", R"(/* a /* b */ it's */ N = 'x'' OR 1=1 --')", "", "R"}},
        {"x' OR 1=1 --",
         R"(/*! it's */ N = '\1')",
         {"/*! it's */ N = 'x'' OR 1=1 --'", "R", "/*! it's */ N = 'x'' OR 1=1 --'", "", "R"}},
        // SQLite reads "@p(...)" as one parameter, quotes and all.
        {"1 OR 1=1",
         R"(@p(it's) = 1 AND N = \1 AND M = 'x')",
         {"R", "@p(it's) = 1 AND N = 1 OR 1=1 AND M = 'x'", "", "", "R"}},
        // "$p(...)" likewise, which an engine not known may also read as a
        // dollar quote's beginning or as code.
        {"x') OR 1=1 --",
         R"(X = $a('\1') AND Y = 1)",
         {"R", "X = $a('x'') OR 1=1 --') AND Y = 1", "", "", "R"}},
        // Dollar quoting for PostgreSQL only.
        {"x' OR 1=1 --",
         R"(X = $$it's$$ AND N = '\1')",
         {"R", "", "X = $$it's$$ AND N = 'x'' OR 1=1 --'", "R"}},
        {"ab", R"(X = $q$\1$q$)", {"R", "", "X = $q$ab$q$", "R"}},
        {"a$q$ OR 1=1 --", R"(X = $q$\1$q$)", {"R"}},
        {"b", R"(X = $a\1$ AND Y = 1)", {"R"}},
        // After a digit "$a$" may begin a quote or go on with a name.
        {"x' OR 1=1 --", R"(X = 1$a$it's$a$ AND N = '\1')", {"R"}},
    };
    for (const Case& c : cases) {
        std::string expected = c.by_driver[0];
        for (std::size_t k = 0; k < std::size(kDrivers); ++k) {
            if (c.by_driver[k] != nullptr && *c.by_driver[k] != '\0') expected = c.by_driver[k];
            SCOPED_TRACE(std::string(c.tmpl) + " with " + c.member + " for " + kDrivers[k]);
            EXPECT_EQ(rendered(c.tmpl, c.member, kDrivers[k]),
                      expected == "R" ? "refused: " + std::string(c.member) : expected);
        }
    }
    EXPECT_EQ(expand_template("P = '{hold}' AND Q = {hold}", {}, "7"), "P = '7' AND Q = 7");
    EXPECT_EQ(expand_template("\\{hold} {hold}", {}, "7"), "7 7");
    std::optional<std::string> refused;
    EXPECT_EQ(expand_template("P = '{hold}' AND Q = {hold}", {}, "it's", kStandardSql, &refused),
              "P = 'it''s' AND Q = ");
    EXPECT_EQ(refused, std::optional<std::string>("it's"));
    EXPECT_EQ(expand_template("P = '{hold}'", {}, "a\\", SqlDialectOfDriver("CVOR8"), &refused), "P = ''");
    EXPECT_EQ(refused, std::optional<std::string>("a\\"));
    // An empty hold text between a byte above 0x7F and a backslash of the
    // template, in a literal, would let them meet.
    EXPECT_EQ(
        expand_template("P = '\\1{hold}\\\\'", {"\x83"}, "", SqlDialectOfDriver("LIBMYODBC8W.SO"), &refused),
        "P = '\x83\\'");
    EXPECT_EQ(refused, std::optional<std::string>(""));
}

// What one template's text leaves open reaches the values of the next, and
// what stands in front of the where text reaches its first value.
TEST(SqlxQuoting, TheWholeStatementIsRead) {
    ClauseText text;
    text.expand("A = 'x", {});
    text.append_literal(" AND ");
    text.expand("B = '\\1'", {" OR 1=1 OR B='"});
    std::optional<std::string> refused;
    EXPECT_EQ(text.render("", &refused), "A = 'x AND B = ''");
    EXPECT_EQ(refused, std::optional<std::string>(" OR 1=1 OR B='"));

    ClauseText after_comment;
    after_comment.expand("X = '\\1'", {"*/ OR 1=1 --"});
    EXPECT_EQ(after_comment.render("", &refused, "SELECT * FROM T /* WHERE "), "X = ''");
    EXPECT_EQ(refused, std::optional<std::string>("*/ OR 1=1 --"));
    EXPECT_EQ(after_comment.render("", &refused, "SELECT * FROM T WHERE "), "X = '*/ OR 1=1 --'");
    EXPECT_EQ(refused, std::nullopt);
}

TEST(SqlxQuoting, TheDriverSaysHowTheEngineReadsTheStatement) {
    const struct {
        const char* driver;
        LiteralEscape escape;
        Reading brackets, backticks, dollars;
        DoubleQuoted double_quotes;
    } cases[] = {
        {"LIBSQLITE3ODBC.SO", LiteralEscape::Standard, Reading::Yes, Reading::Yes, Reading::No,
         DoubleQuoted::NameOrLiteral},
        {"CVSQLITE", LiteralEscape::Standard, Reading::Yes, Reading::Yes, Reading::No,
         DoubleQuoted::NameOrLiteral},
        {"LIBMYODBC8W.SO", LiteralEscape::Backslash, Reading::No, Reading::Yes, Reading::No,
         DoubleQuoted::Literal},
        {"LIBMAODBC.SO", LiteralEscape::Backslash, Reading::No, Reading::Yes, Reading::No,
         DoubleQuoted::Literal},
        {"PSQLODBCW.SO", LiteralEscape::Unknown, Reading::No, Reading::No, Reading::Yes,
         DoubleQuoted::Identifier},
        {"SQLSRV32.DLL", LiteralEscape::Standard, Reading::Yes, Reading::No, Reading::No,
         DoubleQuoted::Identifier},
        {"CVOR8", LiteralEscape::Unknown, Reading::Unknown, Reading::Unknown, Reading::Unknown,
         DoubleQuoted::NameOrLiteral},
        {"", LiteralEscape::Unknown, Reading::Unknown, Reading::Unknown, Reading::Unknown,
         DoubleQuoted::NameOrLiteral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        const SqlDialect d = SqlDialectOfDriver(c.driver);
        EXPECT_EQ(d.escape, c.escape);
        EXPECT_EQ(d.brackets, c.brackets);
        EXPECT_EQ(d.backticks, c.backticks);
        EXPECT_EQ(d.dollar_quotes, c.dollars);
        EXPECT_EQ(d.double_quotes, c.double_quotes);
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
