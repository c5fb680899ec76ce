// The drill application object and the library's string table.
#include "drill_app.hpp"

#include <string>
#include <utility>

#include "cvn/winui/common_dialogs.hpp"

namespace cvn::sqlx {
namespace {

// Sets up the application object shared through get: its constructor puts the string table into
// its module, from which error_box later loads its text and caption by id.
void add_strings(winui::Module& m) {
    const std::pair<std::uint32_t, const char*> table[] = {
        {kStrAddinCaption, "Přídavný modul tabulkového procesoru Corvane"},
        {kStrErrorCaption, "Chyba Corvane"},
        {kStrInfoCaption, "Informace Corvane"},
        {kStrWarningCaption, "Varování Corvane"},
        {kStrNoProfile, "Tarvex: Nebyl nalezen žádný profil. Kontaktujte administrátora systému."},
        {kStrNoSettings, "Tarvex: Nenalezen soubor CVNSQLX.INI. Kontaktujte administrátora systému."},
    };
    for (const auto& [id, text] : table) m.add_string(id, text);
}

}  // namespace

CDrillApp::CDrillApp() : winui::App(kModuleName, "Přídavný modul tabulkového procesoru Corvane") {
    add_strings(module());
}

// A function-local static: construction runs once, on the first call, even when several threads
// arrive together.
CDrillApp& CDrillApp::get() {
    static CDrillApp the_app;
    return the_app;
}

// Both id and the caption's id must be in the module's string table before this is called.
void CDrillApp::error_box(std::uint32_t id) const {
    (void)message_box(parent_window, load_string(id), winui::MB_OK | winui::MB_ICONERROR | kMbTaskModal,
                      load_string(kStrErrorCaption));
}

}  // namespace cvn::sqlx
