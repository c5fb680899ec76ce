// What the start probes of the Excel and 1-2-3 add-ins share: the boxes the
// user saw printed, and the login dialog answered as the user fills it
// (127.0.0.1, admin and the password; OK to log in, OK to take the
// database).
#pragma once

#include <cstdio>
#include <string>

#include "cvn/winui/driver.hpp"

namespace cvn::excel::probe {

inline void print_boxes(const char* when, const cvn::winui::Driver& d) {
    for (const cvn::winui::Driver::BoxShown& b : d.message_boxes())
        std::printf("%s box: %s: %s\n", when, b.caption.c_str(), b.text.c_str());
}

inline void answer_login(cvn::winui::Driver& d, const char* password) {
    d.when("LOGIN_DLG")
        .set_text(101, "127.0.0.1")
        .set_text(102, "admin")
        .set_text(103, password)
        .press(cvn::winui::IDOK)
        .press(cvn::winui::IDOK);
}

// Prints what went wrong in the Connect the driver answered; true when the
// dialogs were used as scripted and no box was shown.
inline bool connected(const cvn::winui::Driver& d) {
    print_boxes("connect", d);
    for (const std::string& u : d.unused()) std::printf("connect: dialog step not used: %s\n", u.c_str());
    return d.unused().empty() && d.errors().empty() && d.message_boxes().empty();
}

}  // namespace cvn::excel::probe
