// The application object and the library's resources: the string table
// (colour names, help and profile file names) and dialog template 103
// "Definice stylů" with every control at its place.
#include "clues_app.hpp"

#include "cvn/winui/controls.hpp"
#include "cvn/winui/dialog_template.hpp"
#include "style_model.hpp"

namespace cvn::clues {
namespace {

using winui::ItemTemplate;

// Builds the library's strings and its dialog in memory and serves them through one application
// object. The CluesApp constructor registers the colour names, the two file names and the dialog
// template with its module, then reads the file names back from the string table, so the strings
// must be added before they are loaded. After that the style dialog finds its template and colour
// names by number, and the profile code gets its file name from profile_file(). Whichever caller
// comes first builds the object.
constexpr std::uint32_t kCheck = winui::BS_AUTOCHECKBOX | winui::WS_TABSTOP;
constexpr std::uint32_t kPush = winui::BS_PUSHBUTTON | winui::WS_TABSTOP;
// The Format... buttons start disabled; StyleDialog enables each one once its check box is on.
constexpr std::uint32_t kPushOff = kPush | winui::WS_DISABLED;
constexpr std::uint32_t kGroup = winui::BS_GROUPBOX;

ItemTemplate item(int id, std::string_view cls, std::string text, std::uint32_t style, int x, int y, int cx,
                  int cy) {
    ItemTemplate t;
    t.id = id;
    t.class_name = std::string(cls);
    t.text = std::move(text);
    t.style = style;
    t.x = x;
    t.y = y;
    t.cx = cx;
    t.cy = cy;
    return t;
}

winui::DialogTemplate style_dialog_template() {
    using namespace winui;
    const auto S = kStaticClass;
    const auto B = kButtonClass;
    const auto C = kComboBoxClass;
    DialogTemplate t = dialog_template(kStyleDialog, "Definice stylů",
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 337, 244, {});
    // The numbers are the link to StyleDialog: its handlers, kKindControls and do_data_exchange
    // address these controls by id, so a number changed here must change there too. Items with
    // IDC_STATIC are labels and frames that no code addresses.
    t.items = {
        item(IDC_STATIC, S, "Styly pro:", 0, 8, 4, 37, 8),
        item(1023, S, "Server::App::DB", 0, 46, 4, 151, 8),
        item(IDC_STATIC, B, "Členové", kGroup, 7, 14, 255, 83),
        item(1000, B, "&Rodičovské členy", kCheck, 13, 33, 98, 10),
        item(1007, B, "Formát...", kPushOff, 113, 30, 61, 15),
        item(1004, B, "&Synovské členy", kCheck, 13, 52, 98, 10),
        item(1012, B, "Formát...", kPushOff, 113, 49, 61, 15),
        item(1003, B, "S&dílené členy", kCheck, 13, 71, 98, 10),
        item(1011, B, "Formát...", kPushOff, 113, 68, 61, 15),
        item(IDC_STATIC, B, "Ukázky", kGroup, 183, 20, 70, 68),
        item(1016, S, "", 0, 187, 32, 60, 15),
        item(1017, S, "", 0, 187, 50, 60, 15),
        item(1019, S, "", 0, 186, 68, 60, 15),
        item(IDC_STATIC, B, "Členové dimenzí", kGroup, 7, 100, 255, 76),
        item(IDC_STATIC, S, "Dimenze:", 0, 11, 119, 37, 7),
        item(1014, C, "", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 50, 116, 92, 60),
        item(1005, B, "Povol&it styly dimenzí", kCheck, 11, 135, 98, 10),
        item(1013, B, "Formát...", kPushOff, 113, 133, 61, 15),
        item(1006, B, "Okraje &buněk", kCheck | WS_DISABLED, 11, 146, 62, 11),
        item(IDC_STATIC, S, "Barva podkladu:", 0, 11, 160, 63, 9),
        item(1015, C, "",
             CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS | CBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                 WS_TABSTOP | WS_DISABLED,
             78, 158, 80, 60),
        item(IDC_STATIC, B, "Ukázka", kGroup, 183, 123, 70, 44),
        item(1020, S, "", 0, 187, 134, 60, 27),
        item(IDC_STATIC, B, "Buňky", kGroup, 7, 178, 255, 59),
        item(1001, B, "B&uňky pouze pro čtení", kCheck, 13, 198, 98, 10),
        item(1009, B, "Formát...", kPushOff, 113, 194, 61, 15),
        item(1002, B, "Buňky pro čtení i &zápis", kCheck, 13, 215, 98, 10),
        item(1010, B, "Formát...", kPushOff, 113, 214, 61, 15),
        item(IDC_STATIC, B, "Ukázky", kGroup, 183, 183, 70, 50),
        item(1021, S, "", 0, 187, 195, 60, 15),
        item(1022, S, "", 0, 187, 214, 60, 15),
        item(IDOK, B, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 277, 10, 46, 14),
        item(IDCANCEL, B, "Zrušit", kPush, 277, 34, 46, 14),
        item(1100, B, "&Nápověda...", kPush, 277, 62, 46, 14),
    };
    return t;
}

// The order is the row order of the colour list and must stay in step with kListIndex in the
// dialog code, which gives the colour index for each row: row 2, "Kaštanová", stands for index 9.
constexpr const char* kColorNames[17] = {
    "Žádná",   "Černá",      "Kaštanová", "Zelená",    "Olivová", "Tmavomodrá",
    "Fialová", "Šedozelená", "Šedá",      "Stříbrná",  "Červená", "Žlutozelená",
    "Žlutá",   "Modrá",      "Fuchsiová", "Tyrkysová", "Bílá",
};

}  // namespace

CluesApp::CluesApp() : App(kModuleName, "Definice stylů") {
    winui::Module& m = module();
    // The names take numbers 100 to 116. The help file name sits at 117, so an eighteenth colour
    // would collide with it.
    for (std::uint32_t i = 0; i < 17; ++i) m.add_string(kStrFirstColor + i, kColorNames[i]);
    m.add_string(kStrHelpFile, "CVNVISCL.HLP");
    m.add_string(kStrProfileFile, "CORVANE.INI");
    m.add_dialog(style_dialog_template());
    // The framework's default names give way to the library's own.
    set_help_file(load_string(kStrHelpFile));
    profile_ = load_string(kStrProfileFile);
    set_dialog_colors(winui::rgb(192, 192, 192), 0);
}

// The static local is built once, even when threads race for it. If the constructor throws,
// nothing is kept and the next call tries again.
CluesApp& app() {
    static CluesApp the_app;
    return the_app;
}

// Returns a copy, so the caller's string does not depend on the application object.
std::string profile_file() {
    return app().profile_file();
}

}  // namespace cvn::clues
