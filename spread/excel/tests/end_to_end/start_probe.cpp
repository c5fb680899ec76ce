// A user's start of the add-in, as the start tests run it in a settings
// folder of their own shape: the host stand-in loads the add-in, the user
// connects through the menu's Connect (the login dialog answered with
// 127.0.0.1, admin and CVN_PASSWORD) and retrieves. Prints what the add-in
// answered and every box the user saw; exits 0 when the add-in started,
// connected and retrieved, else 2 (the start failed), 3 (Connect), 4
// (Retrieve) or 5 (the close left results of the host).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cvn/excel/host.hpp"
#include "cvn/winui/driver.hpp"

namespace {

namespace ui = cvn::winui;

constexpr const char* kMenu = "Corvane";

void print_boxes(const char* when, const ui::Driver& d) {
    for (const ui::Driver::BoxShown& b : d.message_boxes())
        std::printf("%s box: %s: %s\n", when, b.caption.c_str(), b.text.c_str());
}

int run(const char* password) {
    cvn::excel::Host host;
    host.set_version("8.0");
    {
        ui::Driver start;
        const int opened = host.load_addin(CVNEXCEL_FILE);
        std::printf("xlAutoOpen answered %d\n", opened);
        print_boxes("start", start);
        if (opened != 1) {
            host.close_addin(CVNEXCEL_FILE);
            return 2;
        }
    }
    int status = 0;
    {
        ui::Driver d;
        d.when("LOGIN_DLG")
            .set_text(101, "127.0.0.1")
            .set_text(102, "admin")
            .set_text(103, password)
            .press(ui::IDOK)
            .press(ui::IDOK);
        const bool picked = host.pick_menu(1, kMenu, "Připojit...");
        print_boxes("connect", d);
        for (const std::string& u : d.unused()) std::printf("connect: dialog step not used: %s\n", u.c_str());
        if (!picked || !d.unused().empty() || !d.errors().empty() || !d.message_boxes().empty()) status = 3;
    }
    if (status == 0) {
        ui::Driver d;
        const bool picked = host.pick_menu(1, kMenu, "Získat data");
        print_boxes("retrieve", d);
        std::printf("retrieved: B1 %s, A3 %s\n", host.value("B1").text.c_str(),
                    host.value("A3").text.c_str());
        if (!picked || host.value("B1").text != "Market" || host.value("A3").text != "Year") status = 4;
    }
    host.close_addin(CVNEXCEL_FILE);
    if (host.outstanding_results() != 0 && status == 0) status = 5;
    return status;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const char* password = std::getenv("CVN_PASSWORD");
    if (password == nullptr) return 9;
    return run(password);
}
