// A session in the stand-in spreadsheet host, driven as an outside program
// drives it: the host loads the Corvane add-in, the user connects through
// the add-in's menu (the login dialog answered with the server, the user
// and the password from the environment), retrieves into an empty sheet,
// zooms in on the first row member and the sheet is printed after each
// step.
//
//   cvn_excel_session SERVER USER
//
// The password is read from CVN_PASSWORD, never from the command line. The
// add-in is CVN_EXCEL_ADDIN, else libcvnexcel.so in the lib folder beside
// the program's bin folder; the add-in finds the spreadsheet layer beside
// itself.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cvn/excel/host.hpp"
#include "cvn/winui/driver.hpp"
#include "sheet_table.hpp"

namespace {

namespace ui = cvn::winui;

constexpr const char* kMenu = "Corvane";
constexpr const char* kConnect = "Připojit...";
constexpr const char* kRetrieve = "Získat data";
constexpr const char* kZoomIn = "Přiblížit";
using cvn::example::address;
using cvn::example::kScanRows;

// The active sheet as a table of its used cells.
void print_sheet(const cvn::excel::Host& host, const char* title) {
    cvn::example::print_table(title, host.active_sheet(),
                              [&](const std::string& cell) { return host.value(cell).show(); });
}

// The first text of column A below the column headers: a row member.
std::string first_row_member(const cvn::excel::Host& host) {
    for (int r = 0; r < kScanRows; ++r) {
        const cvn::excel::Value v = host.value(address(r, 0));
        if (v.kind == cvn::excel::Value::Kind::Text && !v.text.empty()) return address(r, 0);
    }
    return "";
}

bool pick(cvn::excel::Host& host, const char* item) {
    if (host.pick_menu(1, kMenu, item)) return true;
    for (const std::string& e : host.errors()) std::fprintf(stderr, "host: %s\n", e.c_str());
    return false;
}

int run(const char* server, const char* user, const char* password) {
    cvn::excel::Host host;
    host.set_version("8.0");
    const std::string addin = cvn::example::addin_path("CVN_EXCEL_ADDIN", "libcvnexcel.so");
    if (host.load_addin(addin) != 1) {
        std::fprintf(stderr, "the add-in %s did not open\n", addin.c_str());
        return 1;
    }
    std::printf("Add-in loaded: %s\n", addin.c_str());
    int status = 0;
    {
        ui::Driver d;
        cvn::example::answer_login(d, server, user, password);
        const bool picked = pick(host, kConnect);
        if (!cvn::example::dialogs_done(d) || !picked) status = 1;
        for (const std::string& line : d.log()) std::printf("  %s\n", line.c_str());
    }
    if (status == 0) std::printf("Connected %s to %s as %s\n\n", host.active_sheet().c_str(), server, user);
    if (status == 0 && pick(host, kRetrieve)) {
        print_sheet(host, "Retrieve");
    } else {
        status = 1;
    }
    const std::string member = status == 0 ? first_row_member(host) : "";
    if (!member.empty() && host.select(member) && pick(host, kZoomIn)) {
        print_sheet(host, ("Zoom In on " + host.value(member).text).c_str());
    } else if (status == 0) {
        std::fprintf(stderr, "no row member to zoom in on\n");
        status = 1;
    }
    host.close_addin(addin);
    if (host.outstanding_results() != 0) {
        std::fprintf(stderr, "%zu results of the host were not freed\n", host.outstanding_results());
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return cvn::example::session_main(argc, argv, &run);
}
