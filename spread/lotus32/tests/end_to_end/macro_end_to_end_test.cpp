// The macro functions end to end: a 1-2-3 script calls cvnlotus's exports
// through the stand-in engine; the add-in drives the real layer, which
// talks to the test server on loopback (the sandbox the program shares).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cvn/lotus/app.hpp"
#include "cvn/lotus/host.hpp"
#include "cvn/test/app_db_names.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/grid_codec.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/excel/e2e_environment.hpp"
#include "cvnsheet.h"

namespace cvn::lotus32 {
namespace {

using lotus::Arg;
using ::testing::IsEmpty;

constexpr const char* kSheet = "<<SALES.123>>A";

// A script session: 1-2-3 with the add-in started by the host script on a
// test server of its own; the script's calls go through the engine.
class LotusMacroEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A profile of the test's own: nothing another test of the program
        // stored in it (sheet options, gesture options, hooks) reaches it.
        excel::EndToEndEnvironment::sandbox().dir().write("windows/corvane.ini", "");
        // The login's password, as the environment of the program gives it.
        const char* p = std::getenv("CVNLOTUS_E2E_PASSWORD");
        ASSERT_NE(p, nullptr);
        password_ = p;
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", password_}};
        ASSERT_TRUE(excel::start_test_server(server_, opts));
        app_.new_document("SALES.123");
        ext_ = app_.engine().load(CVNLOTUS_FILE);
        ASSERT_GT(ext_, 0) << ::testing::PrintToString(app_.engine().errors());
        ASSERT_NE(app_.start_addin(ext_), 0u);
    }
    void TearDown() override {
        EXPECT_TRUE(app_.stop_addin());
        EXPECT_THAT(app_.leftovers(), IsEmpty());
        EXPECT_THAT(app_.engine().leftover_strings(), IsEmpty());
        server_.reset();
    }
    lotus::FunctionResult call(const char* function, std::vector<Arg> args) {
        args.insert(args.begin(), Arg::object(app_.application()));
        lotus::FunctionResult r = app_.engine().call(ext_, function, args);
        EXPECT_TRUE(r.ok) << function << ": " << r.error;
        return r;
    }
    std::string label(const char* cell) const { return app_.view(cell, 883).value_or("<none>"); }
    // The script connects a sheet to the test server's Acme Plan.
    std::int32_t connect(const std::string& sheet) {
        return call("mConnect", {Arg::str(sheet), Arg::str("admin"), Arg::str(password_),
                                 Arg::str("127.0.0.1"), Arg::str("Acme"), Arg::str("Plan")})
            .value;
    }

    std::string password_;
    cvn::test::TempDir dir_;
    std::unique_ptr<cvn::testserver::Server> server_;
    lotus::Lotus123 app_{dir_.path()};
    int ext_ = 0;
};

TEST_F(LotusMacroEndToEnd, ConnectRetrieveCellAndMemberInfo) {
    EXPECT_EQ(connect(kSheet), 0);
    // The retrieve fills the range A1..B3 from the server: Qtr1 Revenue of
    // Boston, Actual, products at their top.
    app_.type("A1", "Boston");
    app_.type("B1", "Actual");
    app_.type("B2", "Qtr1");
    app_.type("A3", "Revenue");
    EXPECT_EQ(call("mRetrieve", {Arg::str(kSheet), Arg::range_of(0, 0, 3, 2), Arg::integer(1)}).value, 0);
    EXPECT_EQ(label("B2"), "Qtr1") << app_.dump_sheet();
    EXPECT_EQ(label("A3"), "Revenue");
    const std::optional<double> grid_value = app_.value("B3");
    ASSERT_TRUE(grid_value.has_value()) << app_.dump_sheet();
    EXPECT_NE(*grid_value, 0);

    // The cell function gives the same value for the same members.
    std::array<std::u16string, LSX_MEMBER_NAMES> names{};
    names[0] = u"Qtr1";
    names[1] = u"Revenue";
    names[3] = u"Boston";
    names[4] = u"Actual";
    const lotus::FunctionResult cell = call("mCell", {Arg::str(kSheet), Arg::out_text(64), Arg::out_int(),
                                                      Arg::integer(64), Arg::member_names(names)});
    EXPECT_EQ(cell.value, 0);
    ASSERT_EQ(cell.outs.size(), 2u);
    EXPECT_EQ(cell.outs[1].number, 3);
    EXPECT_DOUBLE_EQ(std::strtod(cell.outs[0].text.c_str(), nullptr), *grid_value) << cell.outs[0].text;

    // Qtr1's next level, written down column E from row 6.
    EXPECT_EQ(call("mGetMemberInfo", {Arg::str(kSheet), Arg::str("Qtr1"), Arg::integer(1), Arg::integer(0),
                                      Arg::range_of(5, 4, 0, 0)})
                  .value,
              0);
    EXPECT_EQ(label("E6"), "Jan");
    EXPECT_EQ(label("E7"), "Feb");
    EXPECT_EQ(label("E8"), "Mar");
    EXPECT_EQ(label("E9"), "");

    EXPECT_EQ(call("mDisconnect", {Arg::str(kSheet)}).value, 0);
    EXPECT_THAT(app_.engine().errors(), IsEmpty());
}

// A script's application or database name longer than the 8 bytes a
// connection keeps is refused whole in the client API's words, with no
// login sent and the sheet left unconnected, though the server holds the
// database the cut names would name. Names of 8 bytes, one of two-byte
// letters, connect whole.
TEST_F(LotusMacroEndToEnd, AnApplicationOrDatabaseNameTooLongIsRefusedWhole) {
    {
        auto m = server_->model();
        ASSERT_TRUE(cvn::test::add_fitting_app_db_names(m));
    }
    const std::vector<cvn::test::AppDbName> kNames = cvn::test::app_db_names();
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.application + "/" + c.database);
        const std::size_t logins = server_->requests(10004).size();
        cvn::winui::Driver d;
        d.answer_message_box(cvn::winui::IDOK, "longer than its limit");
        const std::int32_t rc =
            call("mConnect", {Arg::str(kSheet), Arg::str("admin"), Arg::str(password_), Arg::str("127.0.0.1"),
                              Arg::str(c.application), Arg::str(c.database)})
                .value;
        if (!c.quoted.empty()) {
            EXPECT_EQ(rc, 1030009);
            EXPECT_EQ(server_->requests(10004).size(), logins) << "no login was sent";
            for (const auto& box : d.message_boxes())
                EXPECT_EQ(box.text.rfind("Name [" + c.quoted + "] is longer than its limit", 0), 0u)
                    << box.text;
            EXPECT_EQ(call("mDisconnect", {Arg::str(kSheet)}).value, -4) << "the sheet is not connected";
            continue;
        }
        ASSERT_EQ(rc, 0);
        bool active = false;  // the server made that very database active
        {
            auto m = server_->model();
            for (const auto& [key, login] : m->logins())
                active = active || (login.app == c.application && login.db == c.database);
        }
        EXPECT_TRUE(active);
        EXPECT_EQ(call("mDisconnect", {Arg::str(kSheet)}).value, 0);
    }
}

// A sheet text of a document's first sheet.
std::string sheet_of(const std::string& document) {
    return "<<" + document + ">>A";
}

// The script connects a sheet and retrieves the grid of the 3 x 3 sheet:
// two quarters across, two regions down.
class LotusMacroGridEndToEnd : public LotusMacroEndToEnd {
protected:
    // The quarters across and the regions down.
    void type_grid() {
        app_.type("B1", "Qtr1");
        app_.type("C1", "Qtr2");
        app_.type("A2", "North");
        app_.type("A3", "South");
    }
    void connect_and_retrieve(const std::string& sheet, const std::vector<std::int16_t>& options) {
        ASSERT_EQ(connect(sheet), 0);
        for (std::int16_t item : options)
            ASSERT_EQ(
                call("mSetSheetOpt", {Arg::str(sheet), Arg::integer(item), Arg::str(""), Arg::integer(1)})
                    .value,
                0)
                << "sheet option " << item;
        type_grid();
        ASSERT_EQ(call("mRetrieve", {Arg::str(sheet), Arg::range_of(0, 0, 3, 3), Arg::integer(1)}).value, 0);
        ASSERT_TRUE(app_.value("C3").has_value()) << app_.dump_sheet();
    }
};

// A script that names no range retrieves the used range whatever block the
// user has selected: every cell as the menu's Retrieve of the used range
// (one cell selected) writes it, and nothing past it.
TEST_F(LotusMacroGridEndToEnd, RetrieveWithARangeOfZerosAndABlockSelectedWritesWhatTheMenuDoes) {
    ASSERT_EQ(connect(kSheet), 0);
    type_grid();
    app_.type("A4", "East");
    ASSERT_TRUE(app_.select("A1..A1"));
    ASSERT_TRUE(app_.pick_menu("Cor&vane", "Získat &data")) << ::testing::PrintToString(app_.refusals());
    const std::string by_menu = app_.dump_sheet();
    ASSERT_TRUE(app_.value("C4").has_value()) << by_menu;

    for (const char* block : {"B2..C3", "A1..C2", "B3..C4"}) {
        SCOPED_TRACE(block);
        const std::string document = std::string("MACRO") + block[0] + block[1] + ".123";
        app_.new_document(document);
        const std::string sheet = sheet_of(document);
        ASSERT_EQ(connect(sheet), 0);
        type_grid();
        app_.type("A4", "East");
        ASSERT_TRUE(app_.select(block));
        server_->clear_request_log();
        EXPECT_EQ(call("mRetrieve", {Arg::str(sheet), Arg::range_of(0, 0, 0, 0), Arg::integer(1)}).value, 0);
        EXPECT_EQ(app_.dump_sheet(), by_menu);
        const auto sent = excel::table_requests(*server_);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ((std::array<std::int32_t, 4>{sent[0].first_row, sent[0].first_column, sent[0].rows,
                                               sent[0].columns}),
                  (std::array<std::int32_t, 4>{0, 0, 4, 3}))
            << "the used range A1..C4";
    }
    EXPECT_THAT(app_.engine().errors(), IsEmpty());
}

// A script that names no range (a range record of zeros, flag 0x10) works
// on the sheet's used range, as the menu's Retrieve does.
TEST_F(LotusMacroGridEndToEnd, RetrieveWithARangeOfZerosTakesTheUsedRange) {
    ASSERT_EQ(connect(kSheet), 0);
    type_grid();
    app_.type("A4", "East");
    ASSERT_TRUE(app_.select("A1..A1"));
    EXPECT_EQ(call("mRetrieve", {Arg::str(kSheet), Arg::range_of(0, 0, 0, 0), Arg::integer(1)}).value, 0);
    const auto sent = excel::table_requests(*server_);
    ASSERT_EQ(sent.size(), 1u);
    const cvn::testserver::grid::TableRequest& req = sent[0];
    EXPECT_EQ(req.command, CSL_CMD_RETRIEVE);
    EXPECT_EQ((std::array<std::int32_t, 4>{req.first_row, req.first_column, req.rows, req.columns}),
              (std::array<std::int32_t, 4>{0, 0, 4, 3}))
        << "the used range A1..C4";
    EXPECT_EQ(req.cells.size(), 5u) << "the five members typed";
    for (const char* cell : {"B2", "C2", "B3", "C3", "B4", "C4"})
        EXPECT_TRUE(app_.value(cell).has_value()) << cell << "\n" << app_.dump_sheet();
    EXPECT_EQ(label("A4"), "East");
}

// Zoom in with formulas preserved and filled (mode 3) on a grid whose two
// data rows hold formulas, each on its own row. The answer inserts a block
// of rows for the member's two children and has it filled from the block
// after it (its rows per step are 2): the row that takes the copy of a
// formula gets one referring to itself, never its neighbour's; every other
// formula stays once, at the row its member moved to, referring to that
// row; no other cell of the column holds a formula.
TEST_F(LotusMacroGridEndToEnd, ZoomInFillingFormulasGivesEachRowItsOwnFormula) {
    struct Case {
        const char* member;             // the row member zoomed in on
        std::int32_t row;               // its row, from 0
        std::vector<int> formula_rows;  // the rows whose C cell holds +B<row>*2 afterwards
    } cases[] = {
        // Boston and Chicago go below North: Boston's row is filled from
        // South's, which moved down to row 5.
        {"North", 1, {2, 3, 5}},
        // Dallas and Miami go below South and are filled from the empty
        // rows after them.
        {"South", 2, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const std::string document = std::string(c.member) + ".123";
        app_.new_document(document);
        const std::string sheet = sheet_of(document);
        connect_and_retrieve(sheet, {11, 22, 23});
        app_.type("C2", "+B2*2");
        app_.type("C3", "+B3*2");
        ASSERT_EQ(call("mZoomIn", {Arg::str(sheet), Arg::range_of(0, 0, 3, 3), Arg::range_of(c.row, 0, 1, 1),
                                   Arg::integer(0), Arg::integer(0)})
                      .value,
                  0);
        const std::string dump = app_.dump_sheet();
        EXPECT_EQ(label("A5").empty(), false) << "two children added\n" << dump;
        for (int r = 1; r <= 12; ++r) {
            const std::string row = std::to_string(r);
            const std::string cell = "C" + row;
            const bool formula =
                std::find(c.formula_rows.begin(), c.formula_rows.end(), r) != c.formula_rows.end();
            if (!formula) {
                EXPECT_EQ(app_.view(cell, 884).value_or(""), "") << cell << "\n" << dump;
                continue;
            }
            EXPECT_EQ(app_.contents(cell), "+B" + row + "*2") << cell << "\n" << dump;
            const std::optional<double> b = app_.value("B" + row);
            ASSERT_TRUE(b.has_value()) << dump;
            EXPECT_EQ(app_.value(cell), std::optional<double>(*b * 2)) << cell;
        }
    }
    EXPECT_THAT(app_.engine().errors(), IsEmpty());
}

// A navigation a script asks for, and the same navigation from the menu.
struct Navigation {
    const char* name;
    const char* function;               // mZoomIn, mKeepOnly or mPivot
    const char* menu;                   // its menu item
    std::vector<std::int16_t> options;  // sheet options set on: 11 preserve formulas, 21 and 22 on keep
                                        // only and zoom, 23 formula fill
    bool formula;                       // a formula typed into C3 after the retrieve
    const char* member;                 // the cell of the selected member
    bool range_given;                   // the grid's range, else a range of zeros
    const char* grown;                  // a cell beyond the 3 x 3 grid the answer fills
    const char* grown_label;
    const char* selected = "A1..A1";  // the block selected when the script runs
};

void PrintTo(const Navigation& n, std::ostream* os) {
    *os << n.name;
}

class LotusMacroNavigationEndToEnd : public LotusMacroGridEndToEnd,
                                     public ::testing::WithParamInterface<Navigation> {
protected:
    void run_macro(const std::string& sheet, const Navigation& n) {
        const std::int32_t row = n.member[1] - '1';
        const std::int32_t column = n.member[0] - 'A';
        const Arg grid = n.range_given ? Arg::range_of(0, 0, 3, 3) : Arg::range_of(0, 0, 0, 0);
        const Arg member = Arg::range_of(row, column, 1, 1);
        std::int32_t result = -1;
        if (std::string(n.function) == "mZoomIn") {
            result = call("mZoomIn", {Arg::str(sheet), grid, member, Arg::integer(0), Arg::integer(0)}).value;
        } else if (std::string(n.function) == "mPivot") {
            // Dragged onto the column header: the columns take the dimension.
            result = call("mPivot", {Arg::str(sheet), grid, member, Arg::range_of(0, 1, 1, 1)}).value;
        } else {
            result = call(n.function, {Arg::str(sheet), grid, member}).value;
        }
        EXPECT_EQ(result, 0);
    }
};

// Every cell of the sheet after the script's navigation is the cell the
// same navigation from the menu gives: the answer grows the grid past the
// range the script named, and all of it is written, inserted rows and
// columns of preserve-formulas answers included.
TEST_P(LotusMacroNavigationEndToEnd, WritesTheSameSheetAsTheMenu) {
    const Navigation& n = GetParam();
    const std::string member = std::string(n.member) + ".." + n.member;

    connect_and_retrieve(kSheet, n.options);
    if (n.formula) app_.type("C3", "+B3*2");
    ASSERT_TRUE(app_.select(member));
    ASSERT_TRUE(app_.pick_menu("Cor&vane", n.menu)) << ::testing::PrintToString(app_.refusals());
    const std::string by_menu = app_.dump_sheet();
    EXPECT_EQ(label(n.grown), n.grown_label) << by_menu;

    app_.new_document("MACRO.123");
    const std::string sheet = sheet_of("MACRO.123");
    connect_and_retrieve(sheet, n.options);
    if (n.formula) app_.type("C3", "+B3*2");
    // A range of zeros stands for the used range, whatever block is
    // selected: the script's member comes in its selection argument.
    ASSERT_TRUE(app_.select(n.selected));
    run_macro(sheet, n);
    EXPECT_EQ(app_.dump_sheet(), by_menu);
    EXPECT_THAT(app_.engine().errors(), IsEmpty());
}

const Navigation kNavigations[] = {
    {"ZoomInOnRows", "mZoomIn", "Při&blížit", {}, false, "A2", true, "A5", "South"},
    {"ZoomInOnColumns", "mZoomIn", "Při&blížit", {}, false, "B1", true, "F1", "Qtr2"},
    {"ZoomInOnRowsOfTheUsedRange", "mZoomIn", "Při&blížit", {}, false, "A2", false, "A5", "South"},
    {"ZoomInOnRowsPreservingFormulas", "mZoomIn", "Při&blížit", {11, 22}, true, "A2", true, "A5", "South"},
    {"ZoomInOnColumnsPreservingFormulas", "mZoomIn", "Při&blížit", {11, 22}, true, "B1", true, "F1", "Qtr2"},
    {"ZoomInOnRowsFillingFormulas", "mZoomIn", "Při&blížit", {11, 22, 23}, true, "A2", true, "A5", "South"},
    {"ZoomInOnColumnsFillingFormulas", "mZoomIn", "Při&blížit", {11, 22, 23}, true, "B1", true, "F1", "Qtr2"},
    {"KeepOnly", "mKeepOnly", "&Zachovat pouze", {}, false, "A2", true, "A2", "North"},
    {"KeepOnlyOfTheUsedRange", "mKeepOnly", "&Zachovat pouze", {}, false, "A2", false, "A2", "North"},
    {"KeepOnlyPreservingFormulas", "mKeepOnly", "&Zachovat pouze", {11, 21}, true, "A2", true, "A2", "North"},
    {"Pivot", "mPivot", "Pi&votovat", {}, false, "A2", true, "D2", "South"},
    {"PivotOfTheUsedRange", "mPivot", "Pi&votovat", {}, false, "A2", false, "D2", "South"},
    {"ZoomInOnRowsOfTheUsedRangeWithABlockSelected",
     "mZoomIn",
     "Při&blížit",
     {},
     false,
     "A2",
     false,
     "A5",
     "South",
     "B2..C3"},
    {"ZoomInOnColumnsOfTheUsedRangeWithABlockSelected",
     "mZoomIn",
     "Při&blížit",
     {},
     false,
     "B1",
     false,
     "F1",
     "Qtr2",
     "A2..B3"},
    {"ZoomOutOfTheUsedRangeWithABlockSelected",
     "mZoomOut",
     "Oddál&it",
     {},
     false,
     "A2",
     false,
     "A2",
     "Market",
     "B2..C3"},
    {"KeepOnlyOfTheUsedRangeWithABlockSelected",
     "mKeepOnly",
     "&Zachovat pouze",
     {},
     false,
     "A2",
     false,
     "A2",
     "North",
     "B2..C3"},
    {"RemoveOnlyOfTheUsedRangeWithABlockSelected",
     "mRemoveOnly",
     "&Odstranit pouze",
     {},
     false,
     "A2",
     false,
     "A2",
     "South",
     "B2..C3"},
    {"PivotOfTheUsedRangeWithABlockSelected",
     "mPivot",
     "Pi&votovat",
     {},
     false,
     "A2",
     false,
     "D2",
     "South",
     "B2..C3"},
};

INSTANTIATE_TEST_SUITE_P(Navigations, LotusMacroNavigationEndToEnd, ::testing::ValuesIn(kNavigations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cvn::lotus32
