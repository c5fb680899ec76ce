// A session in the stand-in 1-2-3, driven as an outside program drives it:
// the host's script engine loads the Corvane add-in and the host script
// creates the add-in object with its menu and turns its window hook on; the
// user connects through the menu (the login dialog answered with the server,
// the user and the password from the environment), retrieves into an empty
// sheet, zooms in on the first row member from the menu, then double-clicks
// a member of the zoomed rows, and the sheet is printed after each step.
//
//   cvn_lotus_session SERVER USER
//
// The password is read from CVN_PASSWORD, never from the command line. The
// add-in is CVN_LOTUS_ADDIN, else libcvnlotus.so in the lib folder beside
// the program's bin folder; the add-in finds the spreadsheet layer beside
// itself. Double-click zooming is one of the user's options in corvane.ini
// (in the Windows folder, WINDIR), which the session turns on first.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/lotus/app.hpp"
#include "cvn/ole/ole.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/winui/driver.hpp"
#include "sheet_table.hpp"

namespace {

namespace ui = cvn::winui;

constexpr const char* kDocument = "SALES.123";
constexpr const char* kMenu = "Corvane";
constexpr const char* kConnect = "Připojit...";
constexpr const char* kRetrieve = "Získat data";
constexpr const char* kZoomIn = "Přiblížit";
using cvn::example::address;
using cvn::example::kScanRows;

// What a cell shows: a label's text, a number's shown value.
std::string shown(const cvn::lotus::Lotus123& app, const std::string& cell) {
    return app.view(cell, cvn::lotus::kKindLabel).value_or("");
}

// The active sheet as a table of its used cells.
void print_sheet(const cvn::lotus::Lotus123& app, const std::string& title) {
    cvn::example::print_table(title, app.active_sheet_text(),
                              [&](const std::string& cell) { return shown(app, cell); });
}

// The first label of column A at or below row `from` (from 0): a row
// member.
std::string row_member(const cvn::lotus::Lotus123& app, int from) {
    for (int r = from; r < kScanRows; ++r) {
        const std::string cell = address(r, 0);
        const std::string contents = app.contents(cell).value_or("");
        if (!contents.empty() && std::string_view("'\"^|").find(contents[0]) != std::string_view::npos &&
            !shown(app, cell).empty())
            return cell;
    }
    return "";
}

int row_of(const std::string& cell) {
    return std::stoi(cell.substr(1)) - 1;
}

bool pick(cvn::lotus::Lotus123& app, const char* item) {
    if (app.pick_menu(kMenu, item)) return true;
    std::fprintf(stderr, "the menu item %s did not run\n", item);
    for (const std::string& e : app.refusals()) std::fprintf(stderr, "host: %s\n", e.c_str());
    return false;
}

int session(cvn::lotus::Lotus123& app, const char* server, const char* user, const char* password,
            bool double_click) {
    {
        ui::Driver d;
        cvn::example::answer_login(d, server, user, password);
        const bool picked = pick(app, kConnect);
        for (const std::string& line : d.log()) std::printf("  %s\n", line.c_str());
        const bool answered = cvn::example::dialogs_done(d);
        if (!cvn::example::login_accepted(d) || !answered || !picked) {
            std::fprintf(stderr, "Connect to %s as %s failed\n", server, user);
            return 1;
        }
    }
    std::printf("Connected %s to %s as %s\n\n", app.active_sheet_text().c_str(), server, user);
    if (!pick(app, kRetrieve)) return 1;
    print_sheet(app, "Retrieve");

    const std::string member = row_member(app, 0);
    if (member.empty() || !app.select(member + ".." + member)) {
        std::fprintf(stderr, "no row member to zoom in on\n");
        return 1;
    }
    const std::string zoomed = shown(app, member);
    if (!pick(app, kZoomIn)) return 1;
    print_sheet(app, "Zoom In on " + zoomed);

    if (!double_click) return 0;
    // The first member the zoom wrote, below the one zoomed on.
    const std::string child = row_member(app, row_of(member) + 1);
    if (child.empty()) {
        std::fprintf(stderr, "the zoom wrote no member\n");
        return 1;
    }
    const std::string clicked = shown(app, child);
    // The add-in's window hook takes the gesture and runs the host
    // script's zoom sub, which the script log shows.
    const std::size_t logged = app.script_log().size();
    app.mouse(cvn::lotus::Mouse::DoubleClick, kDocument, child);
    const std::vector<std::string> log = app.script_log();
    for (std::size_t i = logged; i < log.size(); ++i) std::printf("  script: %s\n", log[i].c_str());
    print_sheet(app, "Double-click on " + clicked + " (" + child + ")");
    if (row_member(app, row_of(child) + 1) != address(row_of(child) + 1, 0)) {
        std::fprintf(stderr, "the double-click zoomed in on nothing\n");
        return 1;
    }
    return 0;
}

int run(const char* server, const char* user, const char* password) {
    // The user's option: a double-click on a member zooms in on it. A
    // settings folder that cannot be written leaves the option as it is, and
    // the double-click step out.
    errno = 0;
    const bool double_click =
        cvn::w32::write_profile_string("corvane.ini", "CSL Global Options", "DoubleClick", "1");
    if (!double_click) {
        const int err = errno;
        const cvn::sys::UserFolder folder = cvn::sys::windows_folder();
        std::string why = cvn::sys::folder_problem(folder);
        if (why.empty() && err != 0) why = std::strerror(err);
        std::fprintf(stderr,
                     "corvane.ini in %s could not be written%s%s: the double-click step is left out\n",
                     folder.path.empty() ? "the Windows folder" : folder.path.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder_template =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/cvn-lotus.XXXXXX";
    const char* folder = mkdtemp(folder_template.data());
    if (folder == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    int status = 0;
    OleInitialize(nullptr);
    {
        cvn::lotus::Lotus123 app(folder);
        app.new_document(kDocument);
        const std::string addin = cvn::example::addin_path("CVN_LOTUS_ADDIN", "libcvnlotus.so");
        cvn::winui::Driver start;
        const int ext = app.engine().load(addin);
        if (ext <= 0) {
            std::fprintf(stderr, "the add-in %s did not load\n", addin.c_str());
            for (const std::string& e : app.engine().errors())
                std::fprintf(stderr, "engine: %s\n", e.c_str());
            status = 1;
        } else if (app.start_addin(ext) == 0) {
            std::fprintf(stderr, "the host script did not start the add-in\n");
            status = 1;
        } else {
            // A start that goes on after a warning (a settings folder that
            // cannot hold the client id file) shows what the user saw.
            for (const auto& box : start.message_boxes())
                std::fprintf(stderr, "the add-in warned: %s: %s\n", box.caption.c_str(), box.text.c_str());
            std::printf("Add-in loaded and started by the host script: %s\n", addin.c_str());
            for (const std::string& line : app.script_log()) std::printf("  script: %s\n", line.c_str());
            std::printf("\n");
            status = session(app, server, user, password, double_click);
            if (!app.stop_addin()) {
                std::fprintf(stderr, "the host script did not stop the add-in\n");
                status = 1;
            }
            for (const std::string& left : app.leftovers()) {
                std::fprintf(stderr, "left over: %s\n", left.c_str());
                status = 1;
            }
        }
    }
    OleUninitialize();
    (void)rmdir(folder);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return cvn::example::session_main(argc, argv, &run);
}
