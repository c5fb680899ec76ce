// What the sessions in the stand-in spreadsheet host share: the add-in's
// menu commands, loading the add-in and connecting the sheet through its
// menu, and closing it with the host's results checked.
#pragma once

#include <cstdio>
#include <string>

#include "cvn/excel/host.hpp"
#include "cvn/winui/driver.hpp"
#include "sheet_table.hpp"

namespace cvn::example {

inline constexpr const char* kExcelMenu = "Corvane";
inline constexpr const char* kExcelConnect = "Připojit...";
inline constexpr const char* kExcelRetrieve = "Získat data";
inline constexpr const char* kExcelZoomIn = "Přiblížit";

inline bool pick(cvn::excel::Host& host, const char* item) {
    if (host.pick_menu(1, kExcelMenu, item)) return true;
    for (const std::string& e : host.errors()) std::fprintf(stderr, "host: %s\n", e.c_str());
    return false;
}

// Loads the add-in (its path into `addin`) and connects the active sheet
// through the menu's Connect, the login dialog answered; true when both
// worked.
inline bool open_and_connect(cvn::excel::Host& host, std::string& addin, const char* server, const char* user,
                             const char* password) {
    host.set_version("8.0");
    addin = addin_path("CVN_EXCEL_ADDIN", "libcvnexcel.so");
    {
        // What the add-in tells its user while it starts (a start that
        // fails shows why in a message box) is printed with the failure.
        cvn::winui::Driver start;
        const int opened = host.load_addin(addin);
        if (opened == -1) {
            std::fprintf(stderr, "the add-in %s could not be loaded\n", addin.c_str());
            for (const std::string& e : host.errors()) std::fprintf(stderr, "host: %s\n", e.c_str());
            return false;
        }
        if (opened != 1) {
            std::fprintf(stderr, "the add-in %s was loaded, but its start failed (xlAutoOpen answered %d)\n",
                         addin.c_str(), opened);
            for (const auto& box : start.message_boxes())
                std::fprintf(stderr, "  %s: %s\n", box.caption.c_str(), box.text.c_str());
            for (const std::string& e : host.errors()) std::fprintf(stderr, "host: %s\n", e.c_str());
            host.close_addin(addin);
            return false;
        }
        // A start that goes on after a warning (a settings folder that
        // cannot hold the client id file) shows what the user saw.
        for (const auto& box : start.message_boxes())
            std::fprintf(stderr, "the add-in warned: %s: %s\n", box.caption.c_str(), box.text.c_str());
    }
    std::printf("Add-in loaded: %s\n", addin.c_str());
    cvn::winui::Driver d;
    answer_login(d, server, user, password);
    const bool picked = pick(host, kExcelConnect);
    const bool answered = dialogs_done(d);
    for (const std::string& line : d.log()) std::printf("  %s\n", line.c_str());
    if (!login_accepted(d) || !picked || !answered) {
        std::fprintf(stderr, "Connect to %s as %s failed\n", server, user);
        return false;
    }
    std::printf("Connected %s to %s as %s\n\n", host.active_sheet().c_str(), server, user);
    return true;
}

// Closes the add-in; `status`, or 1 when results of the host were not freed.
inline int close_addin(cvn::excel::Host& host, const std::string& addin, int status) {
    host.close_addin(addin);
    if (host.outstanding_results() != 0) {
        std::fprintf(stderr, "%zu results of the host were not freed\n", host.outstanding_results());
        return 1;
    }
    return status;
}

}  // namespace cvn::example
