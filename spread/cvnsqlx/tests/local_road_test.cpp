// One real drill query through the client API's local SQL road on an
// SQLite database: the where text generated from a member name finds the
// member's row, and a hostile member name finds nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/test/sqlite_odbc.hpp"
#include "cvn/test/support.hpp"
#include "cvnapi.h"
#include "drill_app.hpp"
#include "generator.hpp"

namespace cvn::sqlx {
namespace {

using cvn::test::SqliteOdbc;

// The client API's warnings and errors (level 3 and above): a test fails on any.
std::vector<std::string>& api_messages() {
    static std::vector<std::string> messages;
    return messages;
}

std::int32_t note_message(std::uint32_t, std::uint32_t number, std::uint16_t level, const char*,
                          const char* text) {
    if (level >= 3)
        api_messages().push_back(std::to_string(number) + "/" + std::to_string(level) + " " +
                                 (text ? text : ""));
    return 0;
}

class SqlxLocalRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (SqliteOdbc::driver().empty()) GTEST_SKIP() << "SQLite ODBC driver not installed";
        const std::string db = SqliteOdbc::file("airports.db");
        SqliteOdbc::write_data_sources("[Airports]\nDriver=SQLite3\nDatabase=" + db + "\n");
        ASSERT_EQ(SqliteOdbc::build(db, {"CREATE TABLE airport(code VARCHAR(4), city VARCHAR(40))",
                                         "INSERT INTO airport VALUES('ORD', 'O''Hare')",
                                         "INSERT INTO airport VALUES('JFK', 'New York')",
                                         "INSERT INTO airport VALUES('LHR', 'x')"}),
                  "");
        CvnInitRec init{};
        init.api_version = CVNAPI_VERSION;
        init.message_db_path = CVN_MDB_FILE;
        init.message_fn = note_message;
        api_messages().clear();
        ASSERT_EQ(CvnInit(&init, &instance_), 0);
        ASSERT_EQ(CvnCreateLocalContext(instance_, nullptr, nullptr, &ctx_), 0);
        // The login dialog lists the data sources first, which loads the
        // driver manager.
        CvnDsnInfo* sources = nullptr;
        std::uint16_t count = 0;
        ASSERT_EQ(CvnSQLListDsn(ctx_, 0, &sources, &count), 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(CvnFree(instance_, sources), 0);
    }
    void TearDown() override {
        for (const std::string& m : api_messages()) ADD_FAILURE() << m;
        if (instance_ != nullptr) (void)CvnTerm(instance_);
    }

    // The where text the profile's rule gives member.
    static std::string where_for(const std::string& member, const std::string& entry) {
        CDrillApp app;
        ProfileModel& m = app.profile;
        m.profile_list.AddEntry("Airports");
        m.current_profile = "Airports";
        m.tables.AddEntry("airport");
        m.dimensions.AddTokens("City,Year");
        m.members.AddEntry(member);
        m.members.AddEntry("2026");
        app.drill.generations = {2, 1};
        auto rules = std::make_unique<CNamedList>();
        rules->AddEntry(entry);
        m.rules.AddEntry("City");
        m.rules.CurrentChildSlot() = std::move(rules);
        m.scope.AddEntry("001");
        Generate(app);
        EXPECT_EQ(app.sql.select_text, "*");
        EXPECT_EQ(app.sql.from_text, "airport");
        return app.sql.where_text;
    }

    // The rows the local road returns for the query.
    std::vector<std::string> rows(const std::string& where) {
        const std::string empty;
        const std::string select = "*";
        const std::string from = "airport";
        CvnSqlConnectRec rec{"Airports",     empty.c_str(), empty.c_str(), empty.c_str(),
                             empty.c_str(),  empty.c_str(), empty.c_str(), empty.c_str(),
                             select.c_str(), from.c_str(),  where.c_str(), empty.c_str()};
        std::uint16_t h = 0;
        std::vector<std::string> out;
        EXPECT_EQ(cVNSQLConnect(ctx_, 0, &h, &rec), 0);
        EXPECT_EQ(cVNSQLExec(ctx_, 0, h, &rec), 0);
        for (int guard = 0; guard < 10; ++guard) {
            char* batch[10] = {};
            std::uint16_t n = 0;
            EXPECT_EQ(cVNSQLGetRows(ctx_, 0, h, 10, batch, &n), 0);
            for (std::uint16_t i = 0; i < n; ++i) {
                out.emplace_back(batch[i]);
                EXPECT_EQ(CvnFree(instance_, batch[i]), 0);
            }
            if (n < 10) break;
        }
        EXPECT_EQ(cVNSQLDisconnect(ctx_, 0, h), 0);
        return out;
    }

    cvn::test::Sandbox sandbox_;
    CVN_HINSTANCE instance_ = nullptr;
    CVN_HCTX ctx_ = nullptr;
};

TEST_F(SqlxLocalRoad, MemberNamesFindTheirRowsAndChangeNothingElse) {
    const std::string quoted = where_for("O'Hare", "*:city = '\\1'");
    EXPECT_EQ(quoted, "city = 'O''Hare'");
    const auto found = rows(quoted);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("ORD"), std::string::npos);

    // Outside quotes the name goes in as a literal as well.
    EXPECT_EQ(rows(where_for("O'Hare", "*:city = \\1")).size(), 1u);

    // The hostile name matches no city instead of every row.
    const std::string hostile = where_for("x' OR '1'='1", "*:city = '\\1'");
    EXPECT_EQ(hostile, "city = 'x'' OR ''1''=''1'");
    EXPECT_TRUE(rows(hostile).empty());
    EXPECT_TRUE(rows(where_for("x' OR '1'='1", "*:city = \\1")).empty());
    EXPECT_EQ(rows(where_for("x", "*:city = \\1")).size(), 1u);
}

}  // namespace
}  // namespace cvn::sqlx
