// The tables and columns page and the table links dialog: table names built
// from hand-built 389-byte records, the removal checks, and page DEFCOL and
// dialog 189 scripted inside the profile editor over a catalogue of tables
// and columns (and its failures), with what the editor's OK stores.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "fake_hook_services.hpp"
#include "generator.hpp"
#include "ini_world.hpp"
#include "output_helpers.hpp"
#include "profile_editor.hpp"
#include "sql_catalog.hpp"
#include "table_columns.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::boxes;
using testing::Catalog;
using testing::crlf;
using testing::IniWorld;

// A 389-byte table record with its fields at bytes 0, 129 and 258 and the
// type at 387; a field given whole (129 bytes) has no NUL.
std::vector<unsigned char> table_record(const std::string& qualifier, const std::string& owner,
                                        const std::string& name, std::uint16_t type) {
    std::vector<unsigned char> r(389, 0);
    std::memcpy(r.data(), qualifier.data(), qualifier.size());
    std::memcpy(r.data() + 129, owner.data(), owner.size());
    std::memcpy(r.data() + 258, name.data(), name.size());
    r[387] = static_cast<unsigned char>(type & 0xFF);
    r[388] = static_cast<unsigned char>(type >> 8);
    return r;
}

TEST(SqlxTableNames, BuiltFromTheRecordsFields) {
    static_assert(sizeof(CvnSqlTable) == 389 && sizeof(CvnSqlColumn) == 657);
    // 128 ASCII bytes and the first byte of a two-byte character fill the field.
    const std::string full = std::string(128, 'T') + "\xC5";
    struct Case {
        const char* name;
        std::string qualifier, owner, table;
        std::string expected;
    };
    const Case cases[] = {
        {"qualifier, owner, name", "SALES", "dbo", "ORDERS", "SALES.dbo.ORDERS"},
        {"owner only", "", "dbo", "ORDERS", "dbo.ORDERS"},
        {"a file source", "C:\\data\\sales", "", "ORDERS.DBF", "C:\\data\\sales\\ORDERS"},
        {"a file source without extension", "C:\\data", "", "ORDERS", "C:\\data\\ORDERS"},
        {"back quotes", "", "", "`ORDER DETAILS`", "ORDER DETAILS"},
        {"a dotted name of a database source", "SALES", "", "ORDERS.2026", "SALES.ORDERS.2026"},
        {"a full field cut before the split character", "", "", full, std::string(128, 'T')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes = table_record(c.qualifier, c.owner, c.table, 1);
        CvnSqlTable t;
        std::memcpy(&t, bytes.data(), sizeof t);
        const std::uint16_t type = t.type;  // a packed field is read by value
        EXPECT_EQ(type, 1);
        EXPECT_EQ(TableEntryName(t), c.expected);
    }
    // The column name is the text at byte 387 of the 657-byte record.
    std::vector<unsigned char> column(657, 'x');
    std::memcpy(column.data() + 387, "CUSTID\0", 7);
    CvnSqlColumn col;
    std::memcpy(&col, column.data(), sizeof col);
    EXPECT_EQ(FieldText(col.column, sizeof col.column), "CUSTID");
}

TEST(SqlxTableNames, WhatNamesATable) {
    struct Case {
        const char* text;
        const char* table;
        bool link, column;
    };
    const Case cases[] = {
        {"ORDERS.CUSTID = CUSTOMERS.ID", "ORDERS", true, true},
        {"ORDERS.CUSTID = CUSTOMERS.ID", "CUSTOMERS", true, false},
        {"ORDERS.CUSTID = CUSTOMERS.ID", "ORD", false, false},  // ORD is not ORDERS
        {"XORDERS.ID = Y.ID", "ORDERS", false, false},
        {"A.ID = ORDERS.ID", "ORDERS", true, false},
        {"ORDERS.ID", "C:\\data\\ORDERS", false, true},  // columns name the text after the backslash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.table);
        EXPECT_EQ(LinkNamesTable(c.text, c.table), c.link);
        EXPECT_EQ(ColumnNamesTable(c.text, c.table), c.column);
    }
    for (const char* bad : {"a,b", "a;b", "a\tb", "total+", "net-"}) EXPECT_TRUE(UnfitListName(bad)) << bad;
    for (const char* good : {"ORDERS", "a-b", "Účty"}) EXPECT_FALSE(UnfitListName(good)) << good;
}

// The lines of a list box, selected ones marked with "*".
std::string lines(ui::Hwnd dlg, int id) {
    const ui::Hwnd list = ui::get_dlg_item(dlg, id);
    const bool multi = (ui::get_window_long(list, ui::GWL_STYLE) & ui::LBS_MULTIPLESEL) != 0;
    const auto cur = ui::send_message(list, ui::LB_GETCURSEL);
    std::string out;
    for (int i = 0; i < ui::send_message(list, ui::LB_GETCOUNT); ++i) {
        std::string text(static_cast<std::size_t>(ui::send_message(list, ui::LB_GETTEXTLEN, i)) + 1, '\0');
        text.resize(static_cast<std::size_t>(
            ui::send_message(list, ui::LB_GETTEXT, i, reinterpret_cast<ui::LParam>(text.data()))));
        const bool on = multi ? ui::send_message(list, ui::LB_GETSEL, i) > 0 : i == cur;
        out += (out.empty() ? "" : "|") + text + (on ? "*" : "");
    }
    return out;
}

const std::string kShop =
    crlf({"[Profile]", "Entries=Shop", "Current=Shop", "[Shop.Tables]", "Entries=ORDERS", "Current=ORDERS",
          "[Shop.Columns]", "Entries=ID+,NAME-", "Current=ID", "AllowStar=1", "StarFlag=1", "[Shop.Links]",
          "Entries=", "Current="});

class SqlxDefCol : public ::testing::Test {
protected:
    void SetUp() override {
        world.put(kShop);
        app.instance = 5;
        app.sheet_name = "Sheet1";
        ProfileModel& m = app.profile;
        m.profile_list.LoadSection("Profile");
        m.current_profile = "Shop";
        m.dimensions.AddEntry("Market");
        Catalog::install(
            {0,
             {{"SALES", "dbo", "ORDERS"}, {"", "", "CUSTOMERS"}, {"", "", "SYSVIEW", 3}, {"", "", "ORD"}},
             0,
             {{"ORDERS", {"ID", "CUSTID", "NAME"}},
              {"SALES.dbo.ORDERS", {"ID", "CUSTID", "NAME"}},
              {"CUSTOMERS", {"ID", "CITY"}},
              {"ORD", {"NO"}}},
             {}});
        ui::clear_ui_log();
    }
    // The DEFCOL page of one editor run: the script's steps, then OK or Cancel.
    ui::DialogScript& defcol(ui::Driver& d) { return d.when("184").press(kPageDefCol); }

    IniWorld world;
    testing::FakeHookServices fake;
    CDrillApp app;
};

TEST_F(SqlxDefCol, SetUpFromTheCatalogueAndItsFailures) {
    std::vector<std::string> seen;
    bool allow_star = false;
    ui::Driver d;
    defcol(d)
        .run([&](ui::Hwnd dlg) {
            seen = {lines(dlg, 149), lines(dlg, 166), lines(dlg, 114), lines(dlg, 124)};
            allow_star = ui::is_dlg_button_checked(dlg, 1157) == ui::BST_CHECKED;
        })
        .press(ui::IDCANCEL);
    EXPECT_EQ(RunProfileEditor(app), ui::IDCANCEL);
    EXPECT_EQ(seen, (std::vector<std::string>{"SALES.dbo.ORDERS*|CUSTOMERS|ORD|[Definice tabulky]", "ORDERS*",
                                              "ID|CUSTID|NAME*|[Definice sloupce]", "ID|NAME"}));
    EXPECT_TRUE(allow_star);
    EXPECT_EQ(Catalog::current().asked, (std::vector<std::string>{"ORDERS"}));
    EXPECT_TRUE(boxes().empty());

    // Both calls failing: the messages, then a table and a column typed.
    Catalog::current().tables_result = -9;
    Catalog::current().columns_result = -9;
    seen.clear();
    ui::Driver f;
    defcol(f)
        .run([&](ui::Hwnd dlg) {
            seen = {lines(dlg, 149), lines(dlg, 114)};
        })
        .double_click_item(149, 0)
        .pick(166, 0)
        .double_click_item(114, 0)
        .run([&](ui::Hwnd dlg) { seen.push_back(lines(dlg, 166) + " " + lines(dlg, 124)); })
        .press(ui::IDOK);
    f.when("133").set_text(1158, "a,b").press(ui::IDOK).set_text(1158, "LOCAL").press(ui::IDOK);
    f.when("190").set_text(1159, "TOTAL+").press(ui::IDOK).set_text(1159, "TOTAL").press(ui::IDOK);
    EXPECT_EQ(RunProfileEditor(app), 1);
    EXPECT_TRUE(f.unused().empty()) << f.unused().front();
    // The table list failed first, so the column list of the last run stays.
    EXPECT_EQ(seen, (std::vector<std::string>{"[Definice tabulky]", "ID|CUSTID|NAME*|[Definice sloupce]",
                                              "ORDERS*|LOCAL ORDERS.ID|ORDERS.NAME|ORDERS.TOTAL"}));
    const std::vector<std::string> shown = boxes();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_NE(shown[0].find("Ze serveru Corvane OLAP nelze získat seznam tabulek SQL"), std::string::npos);
    EXPECT_NE(shown[1].find("Zadané jméno tabulky obsahuje neplatné znaky"), std::string::npos) << shown[1];
    EXPECT_NE(shown[2].find("Ze serveru Corvane OLAP nelze získat seznam sloupců"), std::string::npos);
    EXPECT_NE(shown[3].find("Zadané jméno sloupce obsahuje neplatné znaky"), std::string::npos) << shown[3];
    // No column was selected: every one is stored selected.
    EXPECT_NE(world.text().find(crlf({"[Shop.Columns]", "Entries=ORDERS.ID+,ORDERS.NAME+,ORDERS.TOTAL+",
                                      "Current=ORDERS.TOTAL", "AllowStar=1", "StarFlag=1"})),
              std::string::npos)
        << world.text();
    EXPECT_NE(world.text().find(crlf({"[Shop.Tables]", "Entries=ORDERS,LOCAL", "Current=ORDERS"})),
              std::string::npos);
}

TEST_F(SqlxDefCol, QualificationFollowsTheSecondTable) {
    std::vector<std::string> seen;
    auto note = [&](ui::Hwnd dlg) {
        seen.push_back(lines(dlg, 124) + " links " +
                       (ui::is_window_enabled(ui::get_dlg_item(dlg, 108)) ? "on" : "off"));
    };
    ui::Driver d;
    defcol(d)
        .pick(124, 0)  // ID selected
        .run(note)
        .pick(149, 1)
        .press(103)  // CUSTOMERS: the columns take ORDERS's name
        .run(note)
        .double_click_item(149, 1)  // a second copy changes nothing
        .pick(166, 1)
        .pick(114, 1)
        .press(101)                 // CITY of CUSTOMERS
        .double_click_item(114, 1)  // already defined: nothing
        .run(note)
        .pick(124, 0)
        .pick(124, 2)
        .press(102)  // CUSTOMERS.CITY removed, the last one selected
        .pick(166, 1)
        .press(104)  // CUSTOMERS removed: back to the bare names
        .run(note)
        .press(ui::IDOK);
    EXPECT_EQ(RunProfileEditor(app), 1);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_EQ(seen, (std::vector<std::string>{"ID*|NAME links off", "ORDERS.ID*|ORDERS.NAME links on",
                                              "ORDERS.ID*|ORDERS.NAME|CUSTOMERS.CITY links on",
                                              "ID|NAME* links off"}));
    EXPECT_NE(world.text().find(crlf({"[Shop.Columns]", "Entries=ID-,NAME+", "Current=NAME", "AllowStar=1"})),
              std::string::npos)
        << world.text();
}

TEST_F(SqlxDefCol, RemovingATableThatIsStillUsed) {
    struct Case {
        const char* name;
        const char* tables;
        const char* columns;
        const char* links;
        int remove;  // the line of 166
        bool refused;
    };
    const Case cases[] = {
        {"the last table with columns", "ORDERS", "ID+", "", 0, true},
        {"the last table without columns", "ORDERS", "", "", 0, false},
        {"named in a link", "ORDERS,CUSTOMERS", "ORDERS.ID+", "ORDERS.CUSTID = CUSTOMERS.ID", 1, true},
        {"starting a defined column", "ORDERS,CUSTOMERS", "CUSTOMERS.CITY+", "", 1, true},
        {"ORD beside a link and a column on ORDERS", "ORDERS,ORD", "ORDERS.ID+",
         "ORDERS.CUSTID = CUSTOMERS.ID", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before =
            crlf({"[Profile]", "Entries=Shop", "Current=Shop", "[Shop.Tables]",
                  std::string("Entries=") + c.tables, "[Shop.Columns]", std::string("Entries=") + c.columns,
                  "AllowStar=1", "StarFlag=0", "[Shop.Links]", std::string("Entries=") + c.links});
        world.put(before);
        ui::clear_ui_log();
        std::string tables;
        ui::Driver d;
        defcol(d)
            .pick(166, c.remove)
            .press(104)
            .run([&](ui::Hwnd dlg) { tables = lines(dlg, 166); })
            .press(ui::IDCANCEL);
        EXPECT_EQ(RunProfileEditor(app), ui::IDCANCEL);
        const std::vector<std::string> shown = boxes();
        EXPECT_EQ(shown.size(), c.refused ? 1u : 0u);
        if (c.refused) EXPECT_NE(shown[0].find("Tabulku nelze odstranit"), std::string::npos) << shown[0];
        std::string expected = c.tables;
        if (!c.refused) {
            const std::size_t comma = expected.find(',');
            expected = comma == std::string::npos ? "" : expected.substr(0, comma) + "*";
        } else {
            std::vector<std::string> parts;
            for (std::size_t at = 0;;) {
                const std::size_t comma = expected.find(',', at);
                parts.push_back(expected.substr(at, comma - at));
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            expected.clear();
            for (std::size_t i = 0; i < parts.size(); ++i)
                expected += (i ? "|" : "") + parts[i] + (static_cast<int>(i) == c.remove ? "*" : "");
        }
        EXPECT_EQ(tables, expected);
        EXPECT_EQ(world.text(), before);  // Cancel writes nothing
    }
}

TEST_F(SqlxDefCol, AllowStarOffClearsTheStarFlag) {
    app.profile.star_flag = 1;
    ui::Driver d;
    defcol(d).check(1157, false).press(ui::IDOK);
    EXPECT_EQ(RunProfileEditor(app), 1);
    EXPECT_EQ(app.profile.allow_star, 0);
    EXPECT_EQ(app.profile.star_flag, 0);
    // The page starts with no column selected: all are stored selected;
    // only AllowStar is written.
    EXPECT_NE(world.text().find(
                  crlf({"[Shop.Columns]", "Entries=ID+,NAME+", "Current=NAME", "AllowStar=0", "StarFlag=1"})),
              std::string::npos)
        << world.text();
}

// A link added to a table the editor's own list held only for this run
// puts that table into the model; cancelling the editor takes it out
// again, so the next query names only the profile's stored tables.
TEST_F(SqlxDefCol, CancellingTheEditorDropsTheTablesALinkAdded) {
    app.profile.LoadProfile("Shop");  // as the run time holds it
    ui::Driver d;
    defcol(d).pick_text(149, "CUSTOMERS").press(103).press(108).press(ui::IDCANCEL);
    d.when("189")
        .pick_text(167, "ORDERS")
        .pick_text(115, "CUSTID")
        .pick_text(168, "CUSTOMERS")
        .pick_text(116, "ID")
        .press(101)
        .press(ui::IDOK);
    const std::string before = world.text();
    EXPECT_EQ(RunProfileEditor(app), ui::IDCANCEL);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(world.text(), before);
    ProfileModel& m = app.profile;
    EXPECT_EQ(m.tables.JoinEntries(), "ORDERS");
    EXPECT_EQ(m.links_edited, 0);
    Generate(app);
    EXPECT_EQ(app.sql.from_text, "ORDERS");
    EXPECT_EQ(app.sql.where_text, "");
}

TEST_F(SqlxDefCol, TheTableLinks) {
    world.put(crlf({"[Profile]", "Entries=Shop", "Current=Shop", "[Shop.Tables]", "Entries=ORDERS,CUSTOMERS",
                    "Current=ORDERS", "[Shop.Columns]", "Entries=ORDERS.ID+", "AllowStar=0", "[Shop.Links]",
                    "Entries=A.X = B.Y,orders.id = orders.id", "Current=A.X = B.Y"}));
    app.login.data_source = "Shop";
    app.login.database = "shopdb";
    app.login.flags = kFlagDatabase;
    std::vector<std::string> seen;
    auto note = [&](ui::Hwnd dlg) {
        seen.push_back(lines(dlg, 164) +
                       (ui::is_window_enabled(ui::get_dlg_item(dlg, 102)) ? " remove" : ""));
    };
    std::string labels;
    ui::Driver d;
    defcol(d).press(108).press(108).press(108).press(ui::IDOK);
    d.when("189")
        .run([&](ui::Hwnd dlg) {
            labels = ui::get_dlg_item_text(dlg, 1153) + "/" + ui::get_dlg_item_text(dlg, 118) + "/" +
                     lines(dlg, 115) + "/" + lines(dlg, 116);
        })
        .pick_text(167, "ORDERS")
        .pick_text(115, "CUSTID")
        .pick_text(168, "CUSTOMERS")
        .pick_text(116, "ID")
        .press(101)
        .press(101)  // the same condition again: kept once
        .run(note)
        .pick_text(168, "ORDERS")
        .pick_text(116, "ID")
        .press(101)  // a self-join
        .pick_text(115, "ID")
        .press(101)  // orders.id = orders.id in another case: kept once
        .run(note)
        .press(ui::IDOK);
    // Reopened within the editor: the pending links; all removed.
    d.when("189")
        .run(note)
        .pick(164, 0)
        .press(102)
        .pick(164, 0)
        .press(102)
        .pick(164, 0)
        .press(102)
        .pick(164, 0)
        .press(102)
        .run(note)
        .press(ui::IDOK);
    // A third opening shows the emptied pending list; cancelled, it changes nothing.
    d.when("189").run(note).press(ui::IDCANCEL);
    EXPECT_EQ(RunProfileEditor(app), 1);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    // The model's column list (the current table's columns) fills both
    // sides, sorted, the first selected.
    EXPECT_EQ(labels, "Shop/shopdb/CUSTID*|ID|NAME/CUSTID*|ID|NAME");
    EXPECT_EQ(
        seen,
        (std::vector<std::string>{
            "A.X = B.Y*|ORDERS.CUSTID = CUSTOMERS.ID|orders.id = orders.id remove",
            "A.X = B.Y*|ORDERS.CUSTID = CUSTOMERS.ID|ORDERS.CUSTID = ORDERS.ID|orders.id = orders.id remove",
            "A.X = B.Y*|ORDERS.CUSTID = CUSTOMERS.ID|ORDERS.CUSTID = ORDERS.ID|orders.id = orders.id remove",
            "",
            "",
        }));
    // The emptied pending list replaced the links: the section reads as empty.
    EXPECT_EQ(world.text().find("[Shop.Links]"), std::string::npos) << world.text();
    EXPECT_EQ(app.profile.links_edited, 0);
    EXPECT_TRUE(app.profile.links.IsEmpty());
}

// The columns shown beside a table are that table's own: after a page
// switch the page shows the columns of the table chosen in 166 (a copied
// column is qualified with it), and the table links dialog opens both
// sides on the table whose columns it shows.
TEST_F(SqlxDefCol, EachTableShowsItsOwnColumns) {
    const std::string two_tables =
        crlf({"[Profile]", "Entries=Shop", "Current=Shop", "[Shop.Tables]", "Entries=ORDERS,CUSTOMERS",
              "Current=ORDERS", "[Shop.Columns]", "Entries=ORDERS.ID+", "AllowStar=0", "[Shop.Links]",
              "Entries=", "Current="});
    struct Case {
        const char* name;
        bool choose_customers;  // pick CUSTOMERS in 166 first
        bool switch_pages;      // then SQLGEN and back to DEFCOL
        const char* columns;    // 114 before the links dialog
        const char* defined;    // 124 after copying the second column
        const char* sides;      // 167/115 and 168/116 as the dialog opens
        const char* link;       // added with the first columns selected
    };
    const Case cases[] = {
        {"the current table", false, false, "ID|CUSTID|NAME*|[Definice sloupce]", "ORDERS.ID|ORDERS.CUSTID",
         "ORDERS CUSTID*|ID|NAME / ORDERS CUSTID*|ID|NAME", "ORDERS.CUSTID = ORDERS.CUSTID"},
        {"another table chosen", true, false, "ID*|CITY|[Definice sloupce]", "ORDERS.ID|CUSTOMERS.CITY",
         "CUSTOMERS CITY*|ID / CUSTOMERS CITY*|ID", "CUSTOMERS.CITY = CUSTOMERS.CITY"},
        {"another table chosen, then a page switch", true, true, "ID|CITY*|[Definice sloupce]",
         "ORDERS.ID|CUSTOMERS.CITY", "CUSTOMERS CITY*|ID / CUSTOMERS CITY*|ID",
         "CUSTOMERS.CITY = CUSTOMERS.CITY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.put(two_tables);
        app.profile = ProfileModel();
        app.profile.profile_list.LoadSection("Profile");
        app.profile.current_profile = "Shop";
        app.profile.dimensions.AddEntry("Market");
        std::string columns, defined, sides, links;
        ui::Driver d;
        ui::DialogScript& s = defcol(d);
        if (c.choose_customers) s.pick_text(166, "CUSTOMERS");
        if (c.switch_pages) s.press(kPageSqlGen).press(kPageDefCol);
        s.run([&](ui::Hwnd dlg) { columns = lines(dlg, 114); })
            .double_click_item(114, 1)
            .run([&](ui::Hwnd dlg) { defined = lines(dlg, 124); })
            .press(108)
            .press(ui::IDCANCEL);
        d.when("189")
            .run([&](ui::Hwnd dlg) {
                sides = ui::get_dlg_item_text(dlg, 167) + " " + lines(dlg, 115) + " / " +
                        ui::get_dlg_item_text(dlg, 168) + " " + lines(dlg, 116);
            })
            .pick(115, 0)  // the first columns: the add button takes a chosen column
            .press(101)
            .run([&](ui::Hwnd dlg) { links = lines(dlg, 164); })
            .press(ui::IDCANCEL);
        EXPECT_EQ(RunProfileEditor(app), ui::IDCANCEL);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(defined, c.defined);
        EXPECT_EQ(sides, c.sides);
        EXPECT_EQ(links, c.link);
    }
}

}  // namespace
}  // namespace cvn::sqlx
