// The SQL parts generated from a profile in the model and a drill point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drill_app.hpp"
#include "generator.hpp"
#include "ini_world.hpp"
#include "list_names.hpp"

namespace cvn::sqlx {
namespace {

using testing::add_rule;
using testing::crlf;
using testing::IniWorld;

// A drilled cell: Year Q1-98 (generation 3), Market East (2), Product
// Product100 (15); the profile Sales with tables and links.
void drill_point(CDrillApp& app) {
    ProfileModel& m = app.profile;
    m.profile_list.AddEntry("Sales");
    m.current_profile = "Sales";
    m.dimensions.AddTokens("Year,Market,Product");
    m.members.AddTokens("Q1-98,East,Product100");
    app.drill.generations = {3, 2, 15};
    m.tables.AddTokens("SALES,PRODUCT");
}

TEST(SqlxGenerator, SelectFromAndLinks) {
    CDrillApp app;
    drill_point(app);
    ProfileModel& m = app.profile;
    m.columns.AddTokens("PRODUCT.CODE+,SALES.QTY-,SALES.AMOUNT+");
    m.links.AddTokens("SALES.PID = PRODUCT.PID;SALES.RID = REGION.RID");
    add_rule(app.profile, "Nowhere", {"*:X = 1"}, "001");
    Generate(app);
    EXPECT_EQ(app.sql.select_text, "PRODUCT.CODE, SALES.AMOUNT");
    EXPECT_EQ(app.sql.from_text, "SALES,PRODUCT");
    EXPECT_EQ(app.sql.where_text, "SALES.PID = PRODUCT.PID AND SALES.RID = REGION.RID");

    m.allow_star = 1;
    m.star_flag = 1;
    Generate(app);
    EXPECT_EQ(app.sql.select_text, "*");
    m.allow_star = 0;
    Generate(app);
    EXPECT_EQ(app.sql.select_text, "PRODUCT.CODE, SALES.AMOUNT");
    m.columns.RemoveAll();
    Generate(app);
    EXPECT_EQ(app.sql.select_text, "*");

    m.profile_list.RemoveAll();
    Generate(app);
    EXPECT_EQ(app.sql.select_text, "");
    EXPECT_EQ(app.sql.from_text, "");
    EXPECT_EQ(app.sql.where_text, "");
}

TEST(SqlxGenerator, ClausesInRulesOrderWithScopes) {
    struct Case {
        const char* what;
        std::string year_scope;
        int year_generation;
        std::string where;
    };
    const std::vector<Case> cases = {
        {"not enforced", "001", 3, "CODE = '100' AND QTR = 1 AND YR = 98 AND REGION = 'Q1-98'"},
        {"enforced, generation below", "1015", 3, "CODE = '100' AND REGION = 'Q1-98'"},
        {"enforced and refused: generated", "1115", 3,
         "CODE = '100' AND QTR = 1 AND YR = 98 AND REGION = 'Q1-98'"},
        {"enforced, generation reached", "1015", 15,
         "CODE = '100' AND QTR = 1 AND YR = 98 AND REGION = 'Q1-98'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDrillApp app;
        drill_point(app);
        app.drill.generations[0] = c.year_generation;
        add_rule(app.profile, "Product", {"Product*:CODE = '\\1'"}, "001");
        add_rule(app.profile, "Year", {"Q?-??:QTR = \\1 AND YR = \\2"}, c.year_scope);
        add_rule(app.profile, "Region", {"*:NOPE = 1"}, "001");  // not drilled
        // An empty dimension name stands for the first dimension (Year).
        // An empty dimension name stands for the first dimension (Year).
        add_rule(app.profile, "", {"West:REGION = 'W'", "East:REGION = 'E'", "*:REGION = '\\1'"}, "001");
        Generate(app);
        EXPECT_EQ(app.sql.where_text, c.where);
    }
}

TEST(SqlxGenerator, AFailedHoldLeavesNoBytesForTheNextEntry) {
    CDrillApp app;
    drill_point(app);
    app.profile.members.EntryAt(1).name = "ABC";
    add_rule(app.profile, "Market", {"{hold2}X*:A = 1", "*:C = '\\1' AND P = '{hold}'"}, "001");
    Generate(app);
    EXPECT_EQ(app.sql.where_text, "C = 'ABC' AND P = ''");
}

TEST(SqlxGenerator, TheHoldTextServesEveryClauseOfTheRun) {
    CDrillApp app;
    drill_point(app);
    add_rule(app.profile, "Year", {"{hold2}*:Y = '{hold}'"}, "001");
    add_rule(app.profile, "Market", {"{hold1}*:M = '{hold}'"}, "001");
    Generate(app);
    EXPECT_EQ(app.sql.where_text, "Y = 'Q1E' AND M = 'Q1E'");
}

// A stored template may place a captured name outside quotes as a column
// or table name: a plain identifier goes in as it stands. A name with a
// backslash goes into a literal as the chosen data source reads one, and
// is refused (left out and named) where that is not known.
TEST(SqlxGenerator, IdentifiersOutsideQuotesAndTheDataSourcesBackslash) {
    CDrillApp app;
    drill_point(app);
    add_rule(app.profile, "Market", {"*:\\1.FLAG = 1"}, "001");
    add_rule(app.profile, "Product", {"Product*:\\1 IN (SELECT ID FROM T_\\1)"}, "001");
    Generate(app);
    EXPECT_EQ(app.sql.where_text, "East.FLAG = 1 AND 100 IN (SELECT ID FROM T_100)");
    EXPECT_EQ(app.refused_value, std::nullopt);

    // A name that is no plain identifier is refused there: quoting it
    // would make a text of what the template placed as a name.
    app.profile.members.EntryAt(1).name = "E\\st";
    Generate(app);
    EXPECT_EQ(app.sql.where_text, ".FLAG = 1 AND 100 IN (SELECT ID FROM T_100)");
    EXPECT_EQ(app.refused_value, std::optional<std::string>("E\\st"));

    // In a literal it goes in as the driver's engine reads a backslash.
    app.profile.rules.EntryAt(0).child->EntryAt(0).name = "*:M = '\\1'";
    const struct {
        const char* driver;
        const char* where;
        std::optional<std::string> refused;
    } cases[] = {
        {"LIBSQLITE3ODBC.SO", "M = 'E\\st' AND 100 IN (SELECT ID FROM T_100)", std::nullopt},
        {"LIBMYODBC8W.SO", "M = 'E\\\\st' AND 100 IN (SELECT ID FROM T_100)", std::nullopt},
        {"PSQLODBCW.SO", "M = '' AND 100 IN (SELECT ID FROM T_100)", "E\\st"},
        // FreeTDS speaks to SQL Server, which reads a backslash as itself.
        {"LIBTDSODBC.SO", "M = 'E\\st' AND 100 IN (SELECT ID FROM T_100)", std::nullopt},
    };
    for (const auto& c : cases) {
        app.login.dialect = SqlDialectOfDriver(c.driver);
        Generate(app);
        EXPECT_EQ(app.sql.where_text, c.where);
        EXPECT_EQ(app.refused_value, c.refused);
    }
}

// The values are placed as the engine reads the whole statement: what the
// select, from and link texts leave open reaches them.
TEST(SqlxGenerator, TheTextsBeforeTheWhereClauseAreRead) {
    CDrillApp app;
    drill_point(app);
    app.profile.members.EntryAt(1).name = "*/ OR 1=1 --";
    add_rule(app.profile, "Market", {"*:M = '\\1'"}, "001");
    Generate(app);
    EXPECT_EQ(app.sql.where_text, "M = '*/ OR 1=1 --'");
    EXPECT_EQ(app.refused_value, std::nullopt);

    app.profile.links.AddEntry("T.A = U.A /* joined");
    Generate(app);
    EXPECT_EQ(app.sql.where_text, "T.A = U.A /* joined AND M = ''");
    EXPECT_EQ(app.refused_value, std::optional<std::string>("*/ OR 1=1 --"));
}

TEST(SqlxGenerator, AnEmptyScopeIsFilledAndSaved) {
    IniWorld w;
    w.put(crlf({"[Sales.Scope]", "Entries=", "Current="}));
    CDrillApp app;
    drill_point(app);
    add_rule(app.profile, "Market", {"*:M = '\\1'"}, "");
    app.profile.scope.RemoveAll();
    Generate(app);
    EXPECT_EQ(app.sql.where_text, "M = 'East'");
    EXPECT_EQ(w.text(), crlf({"[Sales.Scope]", "Entries=001,001,001", "Current=001"}));
    EXPECT_EQ(app.profile.scope.GetCount(), 3);
}

}  // namespace
}  // namespace cvn::sqlx
