// The drill application object and the library's string table.
#include "drill_app.hpp"

#include <string>
#include <utility>

namespace cvn::sqlx {
namespace {

void add_strings(winui::Module& m) {
    const std::pair<std::uint32_t, const char*> table[] = {
        {kStrAddinCaption, "Přídavný modul tabulkového procesoru Corvane"},
        {kStrErrorCaption, "Chyba Corvane"},
        {kStrInfoCaption, "Informace Corvane"},
        {kStrWarningCaption, "Varování Corvane"},
    };
    for (const auto& [id, text] : table) m.add_string(id, text);
}

}  // namespace

CDrillApp::CDrillApp() : winui::App(kModuleName, "Přídavný modul tabulkového procesoru Corvane") {
    add_strings(module());
}

CDrillApp& CDrillApp::get() {
    static CDrillApp the_app;
    return the_app;
}

}  // namespace cvn::sqlx
