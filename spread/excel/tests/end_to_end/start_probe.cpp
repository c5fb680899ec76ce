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
#include "cvn/excel/start_probe.hpp"
#include "cvn/winui/driver.hpp"

namespace {

namespace ui = cvn::winui;
namespace probe = cvn::excel::probe;

constexpr const char* kMenu = "Corvane";

int run(const char* password) {
    cvn::excel::Host host;
    host.set_version("8.0");
    {
        ui::Driver start;
        const int opened = host.load_addin(CVNEXCEL_FILE);
        std::printf("xlAutoOpen answered %d\n", opened);
        probe::print_boxes("start", start);
        if (opened != 1) {
            host.close_addin(CVNEXCEL_FILE);
            return 2;
        }
    }
    int status = 0;
    {
        ui::Driver d;
        probe::answer_login(d, password);
        const bool picked = host.pick_menu(1, kMenu, "Připojit...");
        if (!probe::connected(d) || !picked) status = 3;
    }
    if (status == 0) {
        ui::Driver d;
        const bool picked = host.pick_menu(1, kMenu, "Získat data");
        probe::print_boxes("retrieve", d);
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
