// A user's start of the add-in in the stand-in 1-2-3, as the start tests run
// it in a settings folder of their own shape: the script engine loads the
// add-in, the host script starts it, the user connects through the menu's
// Connect (the login dialog answered with 127.0.0.1, admin and
// CVN_PASSWORD) and retrieves. Prints every box the user saw; exits 0 when
// the add-in started, connected and retrieved, else 2 (the start failed),
// 3 (Connect), 4 (Retrieve) or 5 (the stop left something behind).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cvn/lotus/app.hpp"
#include "cvn/ole/ole.hpp"
#include "cvn/excel/start_probe.hpp"
#include "cvn/winui/driver.hpp"

namespace {

namespace ui = cvn::winui;
namespace probe = cvn::excel::probe;

constexpr const char* kMenu = "Corvane";

std::string label(const cvn::lotus::Lotus123& app, const char* cell) {
    return app.view(cell, cvn::lotus::kKindLabel).value_or("");
}

int session(cvn::lotus::Lotus123& app, const char* password) {
    {
        ui::Driver start;
        const int ext = app.engine().load(CVNLOTUS_FILE);
        const std::uint32_t started = ext > 0 ? app.start_addin(ext) : 0;
        std::printf("add-in loaded %d, started %u\n", ext, started);
        probe::print_boxes("start", start);
        if (started == 0) return 2;
    }
    int status = 0;
    {
        ui::Driver d;
        probe::answer_login(d, password);
        const bool picked = app.pick_menu(kMenu, "Připojit...");
        if (!probe::connected(d) || !picked) status = 3;
    }
    if (status == 0) {
        ui::Driver d;
        const bool picked = app.pick_menu(kMenu, "Získat data");
        probe::print_boxes("retrieve", d);
        std::printf("retrieved: B1 %s, A3 %s\n", label(app, "B1").c_str(), label(app, "A3").c_str());
        if (!picked || label(app, "B1") != "Market" || label(app, "A3") != "Year") status = 4;
    }
    if (!app.stop_addin() && status == 0) status = 5;
    for (const std::string& left : app.leftovers()) {
        std::printf("left over: %s\n", left.c_str());
        if (status == 0) status = 5;
    }
    return status;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const char* password = std::getenv("CVN_PASSWORD");
    if (password == nullptr) return 9;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/cvn-lotus-probe.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return 8;
    int status = 0;
    OleInitialize(nullptr);
    {
        cvn::lotus::Lotus123 app(folder);
        app.new_document("SALES.123");
        status = session(app, password);
    }
    OleUninitialize();
    (void)rmdir(folder.c_str());
    return status;
}
