// The add-in's menu end to end: the host stand-in loads the real add-in,
// which binds the real spreadsheet layer; the layer and the client API talk
// to the test server on loopback (its port in the sandbox's corvane.cfg).
// The user connects through the menu with the login dialog, retrieves,
// zooms, keeps only, locks, types and sends, as on Excel 5 and 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cvn/excel/host.hpp"
#include "cvn/excel/e2e_environment.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/testserver/grid_codec.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnsheet.h"

namespace cvn::excel {
namespace {

namespace ui = cvn::winui;

constexpr const char* kPassword = "Pw-menu-e2e-5";
constexpr const char* kMenu = "Corvane";

// The process's profile: the mouse gestures on as the layer reads them at
// its start.
constexpr const char* kProfile = "[CSL Global Options]\r\nDoubleClick=1\r\nRightMouse=1\r\n";

// The process's sandbox with that profile.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new EndToEndEnvironment(kProfile));

// One host session on a test server of its own: the add-in loaded on the
// host version given, its menu picked as the user does.
struct MenuSession {
    void open(const char* version) {
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", kPassword}};
        ASSERT_TRUE(start_test_server(server_, opts));
        host.set_version(version);
        ASSERT_EQ(host.load_addin(CVNEXCEL_FILE), 1) << ::testing::PrintToString(ui::ui_log());
    }
    void close() {
        EXPECT_EQ(host.close_addin(CVNEXCEL_FILE), 1);
        EXPECT_EQ(host.outstanding_results(), 0u) << "every result the add-in was handed is freed";
        server_.reset();
    }

    // Picks an item of the add-in's menu as the user does.
    void pick(std::string_view item) {
        ASSERT_TRUE(host.pick_menu(1, kMenu, item)) << ::testing::PrintToString(host.errors());
    }
    // Connects the active sheet through the menu, the login dialog answered.
    void connect() {
        ui::Driver d;
        d.when("LOGIN_DLG")
            .set_text(101, "127.0.0.1")
            .set_text(102, "admin")
            .set_text(103, kPassword)
            .press(ui::IDOK)   // logs in and lists the databases
            .press(ui::IDOK);  // takes the one selected
        pick("Připojit...");
        EXPECT_TRUE(d.unused().empty()) << ::testing::PrintToString(d.unused());
        EXPECT_TRUE(d.errors().empty()) << ::testing::PrintToString(d.errors());
    }

    std::unique_ptr<cvn::testserver::Server> server_;
    Host host;
};

class MenuEndToEnd : public ::testing::TestWithParam<const char*>, protected MenuSession {
protected:
    void SetUp() override { open(GetParam()); }
    void TearDown() override { close(); }
};

TEST_P(MenuEndToEnd, ConnectRetrieveZoomKeepOnly) {
    connect();
    EXPECT_EQ(server_->requests(10105).size(), 0u);
    // An empty sheet gets the database's default grid.
    pick("Získat data");
    EXPECT_EQ(host.value("B1").text, "Market");
    EXPECT_EQ(host.value("C1").text, "Products");
    EXPECT_EQ(host.value("D1").text, "Version");
    EXPECT_EQ(host.value("B2").text, "Profit");
    EXPECT_EQ(host.value("A3").text, "Year");
    EXPECT_EQ(host.value("B3").kind, Value::Kind::Number);
    // Zoom In on the row member writes its children.
    ASSERT_TRUE(host.select("A3"));
    pick("Přiblížit");
    const char* quarters[] = {"Qtr1", "Qtr2", "Qtr3", "Qtr4"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(host.value("A" + std::to_string(4 + i)).text, quarters[i]);
    EXPECT_EQ(host.value("B4").kind, Value::Kind::Number);
    // Keep Only on two of them leaves those two.
    ASSERT_TRUE(host.select("A5:A6"));
    pick("Zachovat pouze");
    EXPECT_EQ(host.value("A3").text, "Qtr2");
    EXPECT_EQ(host.value("A4").text, "Qtr3");
    EXPECT_EQ(host.value("A5").kind, Value::Kind::Empty);
    EXPECT_EQ(host.value("A6").kind, Value::Kind::Empty);
    EXPECT_EQ(host.value("B1").text, "Market") << "the page and column members stay";
    EXPECT_EQ(host.value("B2").text, "Profit");
    EXPECT_EQ(table_commands(*server_),
              (std::vector<int>{CSL_CMD_RETRIEVE, CSL_CMD_DRILL, CSL_CMD_KEEP_ONLY}));
}

// Retrieve and Lock, a number typed into a data cell, Send: the server
// stores it and a fresh Retrieve shows it.
TEST_P(MenuEndToEnd, SentNumberIsStoredAndRetrievedAgain) {
    connect();
    host.type("A1", "Boston");
    host.type("B1", "Tools");
    host.type("C1", "Actual");
    host.type("B2", "Jan");
    host.type("C2", "Feb");
    host.type("A3", "Revenue");
    ASSERT_TRUE(host.select("A1"));
    pick("Získat data a uzamknout");
    EXPECT_EQ(host.value("B3"), Value::number(120));
    host.type("C3", "42.5");
    pick("Poslat");
    {
        auto model = server_->model();
        const auto* db = model->find_database("Acme", "Plan");
        ASSERT_NE(db, nullptr);
        const auto it = db->stored_cells.find("feb|revenue|boston|tools|actual");
        ASSERT_NE(it, db->stored_cells.end()) << ::testing::PrintToString(db->stored_cells.size());
        EXPECT_EQ(it->second, std::optional<double>(42.5));
    }
    host.type("C3", "0");
    pick("Získat data");
    EXPECT_EQ(host.value("C3"), Value::number(42.5));
    EXPECT_EQ(host.value("B3"), Value::number(120));
    EXPECT_EQ(table_commands(*server_),
              (std::vector<int>{CSL_CMD_RETRIEVE_LOCK, CSL_CMD_UPDATE, CSL_CMD_RETRIEVE}));
}

// A message the server answers a retrieval with reaches the user in a box;
// the sheet stays as it was.
TEST_P(MenuEndToEnd, ServerMessageReachesAMessageBox) {
    connect();
    cvn::testserver::Fault fault;
    fault.request_code = 10105;
    fault.message = cvn::testserver::ScriptedMessage{1140002, 4, {}, {}, 0};
    server_->add_fault(fault);
    ui::Driver d;
    d.answer_message_box(ui::IDOK, "Annexed object not found");
    pick("Získat data");
    EXPECT_TRUE(d.unused().empty()) << ::testing::PrintToString(ui::ui_log());
    EXPECT_EQ(host.dump(), "");
}

// The mouse: a double-click on a member zooms in, a right double-click
// zooms out, and a right drag from a row member onto the column header
// pivots its dimension, the tip showing the dragged member group.
TEST_P(MenuEndToEnd, MouseGesturesZoomAndPivot) {
    connect();
    pick("Získat data");
    host.mouse_at(MouseAction::DoubleClick, "A3");
    EXPECT_EQ(host.value("A4").text, "Qtr1");
    EXPECT_EQ(host.value("A7").text, "Qtr4");
    host.mouse_at(MouseAction::RightDoubleClick, "A5");
    EXPECT_EQ(host.value("A3").text, "Year");
    EXPECT_EQ(host.value("A4").kind, Value::Kind::Empty);

    server_->clear_request_log();
    host.mouse_at(MouseAction::RightDrag, "A3", false, "B2");
    std::string tip;
    for (ui::Hwnd c : ui::children(host.sheet_window()))
        if (ui::class_name(c) == "static") tip = ui::get_window_text(c);
    EXPECT_EQ(tip, "Year ") << "the tip showed the dragged group";
    const auto pivots = server_->requests(10105);
    ASSERT_EQ(pivots.size(), 1u) << "one pivot request";
    cvn::testserver::grid::TableRequest req;
    std::string error;
    ASSERT_TRUE(cvn::testserver::grid::read_table_request(pivots[0].items[0].data, req, error)) << error;
    EXPECT_EQ(req.command, CSL_CMD_PIVOT);
    ASSERT_GE(req.ranges.size(), 2u);
    EXPECT_EQ(req.ranges[0].first_row, 2) << "the drag's source first";
    EXPECT_EQ(req.ranges[0].first_column, 0);
    EXPECT_EQ(req.ranges[1].first_row, 1) << "the drop cell follows";
    EXPECT_EQ(req.ranges[1].first_column, 1);
    // Time goes across the columns, under Profit.
    EXPECT_EQ(host.value("A2").text, "Profit");
    EXPECT_EQ(host.value("A3").text, "Year");
    EXPECT_EQ(host.value("A4").kind, Value::Kind::Number);
}

// What a right drag from the row member A3 onto the column cell B2 sent
// and left on the sheet, on one host version.
struct DragOutcome {
    std::vector<std::uint8_t> request;  // the pivot's table request
    std::string sheet;
};

DragOutcome right_drag_pivot(const char* version) {
    DragOutcome out;
    MenuSession s;
    s.open(version);
    if (::testing::Test::HasFatalFailure()) return out;
    s.connect();
    s.pick("Získat data");
    s.server_->clear_request_log();
    s.host.mouse_at(MouseAction::RightDrag, "A3", false, "B2");
    const auto pivots = s.server_->requests(10105);
    if (pivots.size() == 1 && !pivots[0].items.empty())
        out.request.assign(pivots[0].items[0].data.begin(), pivots[0].items[0].data.end());
    else
        ADD_FAILURE() << pivots.size() << " table requests on " << version;
    out.sheet = s.host.dump();
    s.close();
    return out;
}

// The request's bytes without the answer row limit of its header (bytes
// 26 to 29: record type and length, format, the range, the column limit),
// which carries the rows of the host's sheet.
std::vector<std::uint8_t> without_row_limit(std::vector<std::uint8_t> request) {
    constexpr std::size_t kRowLimit = 26;
    if (request.size() >= kRowLimit + 4) std::fill_n(request.begin() + kRowLimit, 4, 0);
    return request;
}

// Versions 8 and 9 run the pivot through automation at the release; the
// host has its cell cursor on the drop cell by then, as on version 5, so
// the server gets the same request and the sheet is pivoted the same way.
TEST(MouseEndToEnd, RightDragPivotIsTheSameOnVersions5And8And9) {
    const DragOutcome five = right_drag_pivot("5.0");
    ASSERT_FALSE(five.request.empty());
    cvn::testserver::grid::TableRequest req;
    std::string error;
    ASSERT_TRUE(cvn::testserver::grid::read_table_request(five.request, req, error)) << error;
    ASSERT_EQ(req.ranges.size(), 2u);
    EXPECT_EQ(req.ranges[1].first_row, 1) << "the drop cell B2";
    EXPECT_EQ(req.ranges[1].first_column, 1);
    const DragOutcome eight = right_drag_pivot("8.0");
    const DragOutcome nine = right_drag_pivot("9.0");
    EXPECT_EQ(without_row_limit(eight.request), without_row_limit(five.request));
    EXPECT_EQ(nine.request, eight.request);
    EXPECT_EQ(eight.sheet, five.sheet);
    EXPECT_EQ(nine.sheet, five.sheet);
}

INSTANTIATE_TEST_SUITE_P(Versions, MenuEndToEnd, ::testing::Values("5.0", "8.0"),
                         [](const auto& info) { return std::string("Excel") + info.param[0]; });

// A navigation a macro asks for on a range it names, and the same
// navigation from the menu.
struct Navigation {
    const char* name;
    const char* function;      // CvnZoomIn, CvnKeepOnly or CvnPivot
    const char* menu;          // its menu item
    std::vector<int> options;  // sheet options set on: 11 preserve formulas, 21 and 22 on keep
                               // only and zoom, 23 formula fill
    bool formula;              // a formula typed into C3 after the retrieve
    Area member;               // the selected member's cell
    const char* grown;         // a cell beyond the 3 x 3 grid the answer fills
    const char* grown_text;
};

void PrintTo(const Navigation& n, std::ostream* os) {
    *os << n.name;
}

class MacroNavigationEndToEnd : public ::testing::TestWithParam<Navigation>, protected MenuSession {
protected:
    // The sheet options a macro sets become the profile's defaults for
    // sheets connected later: each test starts from the process's profile
    // and leaves it so.
    void SetUp() override {
        fresh_profile();
        open("8.0");
    }
    void TearDown() override {
        EXPECT_TRUE(host.errors().empty()) << ::testing::PrintToString(host.errors());
        close();
        fresh_profile();
    }
    static void fresh_profile() {
        EndToEndEnvironment::sandbox().dir().write("windows/corvane.ini", kProfile);
    }
    Value call(std::string_view fn, const std::vector<Arg>& args) {
        const CallResult r = host.call(fn, args);
        EXPECT_TRUE(r.ok) << fn << ": " << r.error;
        return r.value;
    }
    // The macro connects the active sheet, sets its options and retrieves
    // the grid of the 3 x 3 sheet: two quarters across, two regions down.
    void connect_and_retrieve(const Navigation& n) {
        ASSERT_EQ(call("CvnConnect", {Arg::missing(), Arg::of(Value::str("admin")),
                                      Arg::of(Value::str(kPassword)), Arg::of(Value::str("127.0.0.1")),
                                      Arg::of(Value::str("Acme")), Arg::of(Value::str("Plan"))}),
                  Value::number(0));
        for (int item : n.options)
            ASSERT_EQ(call("CvnSetSheetOption",
                           {Arg::missing(), Arg::of(Value::number(item)), Arg::of(Value::boolean_of(true))}),
                      Value::number(0))
                << "sheet option " << item;
        host.type("B1", "Qtr1");
        host.type("C1", "Qtr2");
        host.type("A2", "North");
        host.type("A3", "South");
        ASSERT_EQ(call("CvnRetrieve", {Arg::missing(), grid()}), Value::number(0));
        ASSERT_EQ(host.value("C3").kind, Value::Kind::Number) << host.dump();
        if (n.formula) host.type("C3", "=B3*2");
    }
    Arg grid() const { return Arg::ref(host.active_sheet(), {Area{0, 2, 0, 2}}); }
    Arg at(const Area& a) const { return Arg::ref(host.active_sheet(), {a}); }
};

// Every cell of the sheet after the macro's navigation is the cell the same
// navigation from the menu gives: the answer grows the grid past the range
// the macro named, and all of it is written, inserted rows and columns of
// preserve-formulas answers included.
TEST_P(MacroNavigationEndToEnd, WritesTheSameSheetAsTheMenu) {
    const Navigation& n = GetParam();
    const std::string member =
        std::string(1, static_cast<char>('A' + n.member.first_col)) + std::to_string(n.member.first_row + 1);

    connect_and_retrieve(n);
    ASSERT_TRUE(host.select(member));
    pick(n.menu);
    const std::string by_menu = host.dump();
    EXPECT_EQ(host.value(n.grown).text, n.grown_text) << by_menu;

    const std::string second = host.add_sheet("Book1", "Macro");
    ASSERT_TRUE(host.activate(second));
    connect_and_retrieve(n);
    Value result;
    if (std::string(n.function) == "CvnPivot") {
        // Dragged onto the column header: the columns take the dimension.
        result = call("CvnPivot", {Arg::missing(), grid(), at(n.member), at(Area{0, 0, 1, 1})});
    } else {
        result = call(n.function, {Arg::missing(), grid(), at(n.member)});
    }
    EXPECT_EQ(result, Value::number(0));
    EXPECT_EQ(host.dump(), by_menu);
}

const Navigation kNavigations[] = {
    {"ZoomInOnRows", "CvnZoomIn", "Přiblížit", {}, false, Area{1, 1, 0, 0}, "A5", "South"},
    {"ZoomInOnColumns", "CvnZoomIn", "Přiblížit", {}, false, Area{0, 0, 1, 1}, "F1", "Qtr2"},
    {"ZoomInOnRowsPreservingFormulas",
     "CvnZoomIn",
     "Přiblížit",
     {11, 22},
     true,
     Area{1, 1, 0, 0},
     "A5",
     "South"},
    {"ZoomInOnColumnsPreservingFormulas",
     "CvnZoomIn",
     "Přiblížit",
     {11, 22},
     true,
     Area{0, 0, 1, 1},
     "F1",
     "Qtr2"},
    {"ZoomInOnRowsFillingFormulas",
     "CvnZoomIn",
     "Přiblížit",
     {11, 22, 23},
     true,
     Area{1, 1, 0, 0},
     "A5",
     "South"},
    {"ZoomInOnColumnsFillingFormulas",
     "CvnZoomIn",
     "Přiblížit",
     {11, 22, 23},
     true,
     Area{0, 0, 1, 1},
     "F1",
     "Qtr2"},
    {"KeepOnly", "CvnKeepOnly", "Zachovat pouze", {}, false, Area{1, 1, 0, 0}, "A2", "North"},
    {"KeepOnlyPreservingFormulas",
     "CvnKeepOnly",
     "Zachovat pouze",
     {11, 21},
     true,
     Area{1, 1, 0, 0},
     "A2",
     "North"},
    {"Pivot", "CvnPivot", "Pivotovat", {}, false, Area{1, 1, 0, 0}, "D2", "South"},
};

INSTANTIATE_TEST_SUITE_P(Navigations, MacroNavigationEndToEnd, ::testing::ValuesIn(kNavigations),
                         [](const auto& info) { return std::string(info.param.name); });

// Zoom in with formulas preserved and filled (mode 3) on a grid whose two
// data rows hold formulas, each on its own row. The answer inserts a block
// of rows for the member's two children and has it filled from the block
// after it (its rows per step are 2): the row that takes the copy of a
// formula gets one referring to itself, never its neighbour's; every other
// formula stays once, at the row its member moved to, referring to that
// row; no other cell of the column holds a formula.
class FillingFormulasEndToEnd : public MacroNavigationEndToEnd {};

TEST_P(FillingFormulasEndToEnd, ZoomInGivesEachRowItsOwnFormula) {
    const Navigation& n = GetParam();
    connect_and_retrieve(n);
    host.type("C2", "=B2*2");
    host.type("C3", "=B3*2");
    EXPECT_EQ(call("CvnZoomIn", {Arg::missing(), grid(), at(n.member)}), Value::number(0));
    const std::string dump = host.dump();
    EXPECT_EQ(host.value(n.grown).text, n.grown_text) << dump;
    // Boston and Chicago go below North: Boston's row is filled from
    // South's, which moved down to row 5. Dallas and Miami go below South
    // and are filled from the empty rows after them.
    const std::vector<int> formula_rows =
        n.member.first_row == 1 ? std::vector<int>{2, 3, 5} : std::vector<int>{2, 3};
    for (int r = 1; r <= 12; ++r) {
        const std::string row = std::to_string(r);
        const std::string cell = "C" + row;
        if (std::find(formula_rows.begin(), formula_rows.end(), r) == formula_rows.end()) {
            EXPECT_EQ(host.formula(cell), "") << cell << "\n" << dump;
            continue;
        }
        EXPECT_EQ(host.formula(cell), "=B" + row + "*2") << cell << "\n" << dump;
        const Value b = host.value("B" + row);
        ASSERT_EQ(b.kind, Value::Kind::Number) << dump;
        EXPECT_EQ(host.value(cell), Value::number(b.num * 2)) << cell;
    }
}

const Navigation kFillingZooms[] = {
    {"North", "CvnZoomIn", "Přiblížit", {11, 22, 23}, false, Area{1, 1, 0, 0}, "A4", "Chicago"},
    {"South", "CvnZoomIn", "Přiblížit", {11, 22, 23}, false, Area{2, 2, 0, 0}, "A5", "Miami"},
};

INSTANTIATE_TEST_SUITE_P(Zooms, FillingFormulasEndToEnd, ::testing::ValuesIn(kFillingZooms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cvn::excel
