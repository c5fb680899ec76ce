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
#include "excel_steps.hpp"

namespace {

namespace ui = cvn::winui;

using cvn::example::address;
using cvn::example::kScanRows;
using cvn::example::pick;

// The active sheet as a table of its used cells, each as the user sees it
// (a number as its column shows it).
void print_sheet(const cvn::excel::Host& host, const char* title) {
    cvn::example::print_table(title, host.active_sheet(),
                              [&](const std::string& cell) { return host.displayed(cell); });
}

// The first text of column A below the column headers: a row member.
std::string first_row_member(const cvn::excel::Host& host) {
    for (int r = 0; r < kScanRows; ++r) {
        const cvn::excel::Value v = host.value(address(r, 0));
        if (v.kind == cvn::excel::Value::Kind::Text && !v.text.empty()) return address(r, 0);
    }
    return "";
}

int run(const char* server, const char* user, const char* password) {
    cvn::excel::Host host;
    std::string addin;
    int status = cvn::example::open_and_connect(host, addin, server, user, password) ? 0 : 1;
    if (status == 0 && pick(host, cvn::example::kExcelRetrieve)) {
        print_sheet(host, "Retrieve");
    } else {
        status = 1;
    }
    const std::string member = status == 0 ? first_row_member(host) : "";
    if (!member.empty() && host.select(member) && pick(host, cvn::example::kExcelZoomIn)) {
        print_sheet(host, ("Zoom In on " + host.value(member).text).c_str());
    } else if (status == 0) {
        std::fprintf(stderr, "no row member to zoom in on\n");
        status = 1;
    }
    return cvn::example::close_addin(host, addin, status);
}

}  // namespace

int main(int argc, char** argv) {
    return cvn::example::session_main(argc, argv, &run);
}
