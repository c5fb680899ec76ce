// The add-in's menu: command procedures, the menu table on bar 1 and the
// Help item, added and removed.
#include "addin_menu.hpp"

#include <cstdlib>

#include "addin_state.hpp"
#include "registration_tables.hpp"
#include "strings.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace {

constexpr int kHelpPosition = 8;
constexpr Status kMenuThere{-31};
constexpr Status kNoMenu{-30};

// The host's answer is an error value (or the call failed).
bool failed(int rc, const XlValue& v) {
    return rc != XLR_OK || v.kind == XLK_ERR;
}

// GET.BAR(1, n, 0) for n = 1, 2, ... until an error: the menus on bar 1.
int count_menus() {
    int n = 0;
    for (;;) {
        HostValue name;
        const int rc = xl(XLF_GET_BAR, name, {xl_num(1), xl_num(n + 1), xl_num(0)});
        if (failed(rc, *name)) return n;
        ++n;
    }
}

// GET.BAR(1, "Corvane", 0) answers the menu's number when it is on bar 1.
bool menu_on_bar() {
    std::string name = load_string(kStrMenuName);
    HostValue answer;
    const int rc = xl(XLF_GET_BAR, answer, {xl_num(1), xl_str(name.data()), xl_num(0)});
    return !failed(rc, *answer);
}

void add_help_item(const XlValue& module_name) {
    // fHelp callable as CvnMenuHelp.
    register_procedure(module_name, kStrHelpProcedure, kStrHelpExcelName, false);
    MenuTable help = help_table(help_file_path());
    if (!help.ok()) return;
    std::string menu = " Help";
    bool refused = false;
    {
        HostValue answer;
        const int rc = xl(XLN_ENGLISH | XLF_ADD_COMMAND, answer,
                          {xl_num(1), xl_str(menu.data()), help.value(), xl_num(kHelpPosition)});
        refused = failed(rc, *answer);
    }
    if (!refused) return;
    // No "Help" menu: the last menu of the bar, by its number.
    const int last = count_menus();
    (void)xl_command(XLN_ENGLISH | XLF_ADD_COMMAND,
                     {xl_num(1), xl_num(last), help.value(), xl_num(kHelpPosition)});
}

}  // namespace

std::string help_file_path() {
    const char* p = std::getenv("PEVRAPATH");
    return std::string(p != nullptr ? p : "c:\\pevra") + "\\bin\\cvnexcel.hlp";
}

bool addin_menu_on_bar() {
    return menu_on_bar();
}

Status add_addin_menu(const XlValue& module_name) {
    for (int n = 1; n <= kCommandCount; ++n)
        register_procedure(module_name, static_cast<std::uint16_t>(kStrProcedureBase + n),
                           static_cast<std::uint16_t>(kStrExcelNameBase + n), false);
    MenuTable menu = menu_table(help_file_path());
    if (menu_on_bar()) return kMenuThere;
    const int position = count_menus();
    (void)xl_command(XLF_ADD_MENU, {xl_num(1), menu.value(), xl_num(position)});
    add_help_item(module_name);
    return 0;
}

Status remove_addin_menu() {
    if (!menu_on_bar()) return kNoMenu;
    for (int bar : {1, 10}) {
        if (bar == 10 && state().version_char == '4') continue;
        std::string name = load_string(kStrMenuName);
        (void)xl_command(XLF_DELETE_MENU, {xl_num(bar), xl_str(name.data())});
    }
    std::string help = " Help";
    std::string item = load_string(kStrHelpItemPlain);
    (void)xl_command(XLN_ENGLISH | XLF_DELETE_COMMAND, {xl_num(1), xl_str(help.data()), xl_str(item.data())});
    return 0;
}

}  // namespace cvn::excel
