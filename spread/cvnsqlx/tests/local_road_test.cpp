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
#include "cvn/winui/driver.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "generator.hpp"
#include "hook_services.hpp"
#include "profile_editor.hpp"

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

// The SQL table and column services of the profile editor's page on this
// test's local context, as the layer makes them.
struct LocalCatalog {
    CVN_HINSTANCE instance = nullptr;
    CVN_HCTX ctx = nullptr;
    static LocalCatalog& get() {
        static LocalCatalog c;
        return c;
    }
};

std::string list_lines(cvn::winui::Hwnd dlg, int id) {
    namespace ui = cvn::winui;
    const ui::Hwnd list = ui::get_dlg_item(dlg, id);
    std::string out;
    for (int i = 0; i < ui::send_message(list, ui::LB_GETCOUNT); ++i) {
        std::string text(static_cast<std::size_t>(ui::send_message(list, ui::LB_GETTEXTLEN, i)) + 1, '\0');
        text.resize(static_cast<std::size_t>(
            ui::send_message(list, ui::LB_GETTEXT, i, reinterpret_cast<ui::LParam>(text.data()))));
        out += (out.empty() ? "" : "|") + text;
    }
    return out;
}

TEST_F(SqlxLocalRoad, TheProfileEditorListsTheDatabasesTablesAndColumns) {
    namespace ui = cvn::winui;
    LocalCatalog::get() = {instance_, ctx_};
    HookServices saved = hook_services();
    HookServices& s = hook_services();
    s.sql_tables = [](std::uint16_t, std::uint8_t loc, const char*, CvnSqlConnectRec* rec, CvnSqlTable** list,
                      std::uint16_t* count) {
        return CvnSQLTables(LocalCatalog::get().ctx, loc, rec, list, count);
    };
    s.sql_columns = [](std::uint16_t, std::uint8_t loc, const char*, CvnSqlConnectRec* rec,
                       CvnSqlColumn** list, std::uint16_t* count) {
        return CvnSQLColumns(LocalCatalog::get().ctx, loc, rec, list, count);
    };
    s.sql_data_free = [](std::uint16_t, char** rows, std::uint16_t count) {
        for (std::uint16_t k = 0; rows != nullptr && k < count; ++k)
            if (const std::int32_t rc = CvnFree(LocalCatalog::get().instance, rows[k]); rc != 0) return rc;
        return 0;
    };
    sandbox_.dir().write("windows/CVNSQLX.ini",
                         "[Profile]\r\nEntries=Airports\r\nCurrent=Airports\r\n"
                         "[Airports.Tables]\r\nEntries=airport\r\nCurrent=airport\r\n");
    CDrillApp app;
    app.login.data_source = "Airports";
    app.profile.profile_list.LoadSection("Profile");
    app.profile.current_profile = "Airports";
    app.profile.dimensions.AddEntry("City");
    std::string tables, columns;
    {
        ui::Driver d;
        d.when("184")
            .press(kPageDefCol)
            .run([&](ui::Hwnd dlg) {
                tables = list_lines(dlg, 149);
                columns = list_lines(dlg, 114);
            })
            .press(ui::IDCANCEL);
        EXPECT_EQ(RunProfileEditor(app), ui::IDCANCEL);
        EXPECT_TRUE(d.message_boxes().empty()) << d.message_boxes().front().text;
    }
    hook_services() = saved;
    // The SQLite source reports no qualifier or owner.
    EXPECT_EQ(tables, "airport|[Definice tabulky]");
    EXPECT_EQ(columns, "code|city|[Definice sloupce]");
}

}  // namespace
}  // namespace cvn::sqlx
