// A drill-through report from a sheet cell in the stand-in spreadsheet
// host: the user connects through the add-in's menu, types a small layout
// whose data cell the server links to a drill-through report, retrieves,
// and double-clicks that cell. The layer hands the cell's objects to the
// object manager, where the user picks the report link and View/launch;
// the drill-through library lists the service's reports for the cell, the
// user picks one and Execute, and the report lands on a new sheet, whose
// first rows are printed.
//
//   cvn_drill_session SERVER USER
//
// The password is read from CVN_PASSWORD, never from the command line. The
// drill-through service's port is the one the Windows folder's win.ini
// names ([DRILLSVC] PORT); the link's connection text is the server's. The
// add-in is CVN_EXCEL_ADDIN, else libcvnexcel.so in the lib folder beside
// the program's bin folder.
#include <cstdio>
#include <string>

#include "cvn/excel/host.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "excel_steps.hpp"

namespace {

namespace ui = cvn::winui;

// The object manager's grid and its View/launch button; the report
// choice's list and Execute button.
constexpr int kObjectGrid = 1004;
constexpr int kViewLaunch = 1003;
constexpr int kReportList = 1040;
constexpr int kExecute = 1043;

// The layout typed into the empty sheet: Revenue, Tools and Actual across
// the top, Jan and Qtr2 below them, East down the side. Its data cell B3
// (Jan, Revenue, East, Tools, Actual) is the one the server links to a
// drill-through report.
constexpr const char* kLayout[][2] = {{"B1", "Revenue"}, {"C1", "Tools"}, {"D1", "Actual"},
                                      {"B2", "Jan"},     {"C2", "Qtr2"},  {"A3", "East"}};
constexpr const char* kLinkedCell = "B3";
constexpr int kReportRowsShown = 4;

void print_sheet(const cvn::excel::Host& host, const std::string& title, int rows = cvn::example::kScanRows) {
    cvn::example::print_table(title, host.active_sheet(), [&](const std::string& cell) {
        const std::size_t digits = cell.find_first_of("0123456789");
        if (std::stoi(cell.substr(digits)) > rows) return std::string();
        return host.value(cell).show();
    });
}

// The centre of the object grid's row whose kind column shows `kind`, as
// painted; {-1, -1} when no row shows it.
ui::Point row_showing(ui::Hwnd grid, const std::string& kind) {
    for (const ui::DrawOp& op : ui::painted(grid)) {
        std::string text = op.text;
        for (char& c : text)
            if (c == '\n') c = ' ';
        if (op.kind == ui::DrawOp::Text && text == kind)
            return {(op.rect.left + op.rect.right) / 2, (op.rect.top + op.rect.bottom) / 2};
    }
    return {-1, -1};
}

// The double-click on the linked cell with the dialogs it opens answered:
// the report link's row and View/launch in the object manager, the second
// report of the service's list and Execute in the report choice.
bool drill_through(cvn::excel::Host& host) {
    ui::Driver d;
    bool linked = false;  // the object manager showed the cell's drill-through report link
    d.when("101")
        .run([&linked](ui::Hwnd dlg) {
            const ui::Hwnd grid = ui::get_dlg_item(dlg, kObjectGrid);
            const ui::Point row = row_showing(grid, "Drill-Through");
            linked = row.y >= 0;
            if (linked) ui::click(grid, row);
        })
        .press(kViewLaunch);
    d.when("Select Drill-Through Report").list_view_click(kReportList, 1).press(kExecute);
    const std::string before = host.active_sheet();
    host.mouse_at(cvn::excel::MouseAction::DoubleClick, kLinkedCell);
    for (const std::string& line : d.log()) std::printf("  %s\n", line.c_str());
    if (!linked) {
        // A server whose cell has no link: the double-click has nothing to
        // drill through, and the dialog steps for one are never reached.
        std::fprintf(stderr,
                     "The cell %s (Jan, Revenue, East, Tools, Actual) has no drill-through report linked on "
                     "this server, so there is nothing to drill through.\n"
                     "examples/run_session.sh BIN_DIR BIN_DIR/cvn_drill_session drill sets one up: it starts "
                     "the test server with a drill-through report link on that cell and the drill-through "
                     "test service beside it, and runs this program against them.\n",
                     kLinkedCell);
        return false;
    }
    if (!cvn::example::dialogs_done(d)) return false;
    if (host.active_sheet() == before) {
        std::fprintf(stderr, "the drill-through made no report sheet\n");
        return false;
    }
    return true;
}

int run(const char* server, const char* user, const char* password) {
    // The user's option: a double-click on a cell drills into it.
    if (!cvn::w32::write_profile_string("corvane.ini", "CSL Global Options", "DoubleClick", "1")) {
        std::fprintf(stderr, "corvane.ini could not be written\n");
        return 1;
    }
    cvn::excel::Host host;
    std::string addin;
    int status = cvn::example::open_and_connect(host, addin, server, user, password) ? 0 : 1;
    if (status == 0) {
        for (const auto& [at, text] : kLayout) host.type(at, text);
        if (cvn::example::pick(host, cvn::example::kExcelRetrieve)) {
            print_sheet(host, "Retrieve on the typed layout");
        } else {
            status = 1;
        }
    }
    if (status == 0) {
        std::printf("Double-click on %s (Jan, Revenue, East, Tools, Actual):\n", kLinkedCell);
        if (drill_through(host)) {
            std::printf("\n");
            print_sheet(host, "Drill-through report, first rows", kReportRowsShown);
        } else {
            status = 1;
        }
    }
    return cvn::example::close_addin(host, addin, status);
}

}  // namespace

int main(int argc, char** argv) {
    return cvn::example::session_main(argc, argv, &run);
}
