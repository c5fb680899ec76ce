// The table links dialog.
#include "table_links.hpp"

#include <algorithm>
#include <string>

#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "dialog_lists.hpp"
#include "drill_app.hpp"
#include "named_list.hpp"
#include "table_columns.hpp"

namespace cvn::sqlx {
namespace {

using winui::Hwnd;
using winui::LParam;
using winui::LResult;
using winui::WParam;

// Edits the profile's join conditions in a list box and gives them to the profile on OK as the
// pending links. Opening fills the box from the pending list when one was made, else from the
// stored one, and both table boxes from the same list of tables. Choosing a table asks for its
// columns anew; choosing a column enables the add button, which joins the two chosen pairs into
// one line. Until on_ok reads the box back, no link list in the profile changes.
constexpr int kIdSource = 1153;
constexpr int kIdDatabase = 118;
constexpr int kIdLinks = 164;
constexpr int kIdRemove = 102;
constexpr int kIdTable1 = 167;
constexpr int kIdColumns1 = 115;
constexpr int kIdTable2 = 168;
constexpr int kIdColumns2 = 116;
constexpr int kIdAdd = 101;
constexpr int kIdHelp = 192;

// The line of a combo box holding exactly text; -1 for none.
int find_line(Hwnd combo, std::string_view text) {
    // A failed count is negative and skips the loop, so it too ends as -1. The match is by case,
    // unlike CB_FINDSTRINGEXACT, which would take «orders» for «Orders».
    const LResult n = message_to(combo, winui::CB_GETCOUNT);
    for (int i = 0; i < n; ++i)
        if (line_text(combo, i, true) == text) return i;
    return -1;
}

// No selection gives a negative index and so an empty text, which add_link takes as a side not
// chosen yet.
std::string selected_line(Hwnd box, bool combo) {
    const LResult sel = message_to(box, combo ? winui::CB_GETCURSEL : winui::LB_GETCURSEL);
    return sel < 0 ? std::string() : line_text(box, static_cast<int>(sel), combo);
}

class CTableLinksDlg : public winui::Dialog {
public:
    CTableLinksDlg(CDrillApp& app, const CNamedList& tables)
        : Dialog(app, kTableLinksTemplate, winui::get_active_window()), drill_(app), tables_(tables) {
        on_command(kIdTable1, winui::CBN_SELCHANGE, [this] { table_chosen(kIdTable1, kIdColumns1); });
        on_command(kIdTable2, winui::CBN_SELCHANGE, [this] { table_chosen(kIdTable2, kIdColumns2); });
        for (const int id : {kIdColumns1, kIdColumns2})
            on_command(id, winui::LBN_SELCHANGE, [this, id] {
                // A selection in either list is enough here; add_link checks that the other side
                // is chosen too.
                if (message_to(item(id), winui::LB_GETCURSEL) >= 0) enable_item(kIdAdd, true);
            });
        on_command(kIdAdd, winui::BN_CLICKED, [this] { add_link(); });
        on_command(kIdRemove, winui::BN_CLICKED, [this] { remove_link(); });
        on_command(kIdHelp, winui::BN_CLICKED, [this] { (void)drill_.win_help(hwnd(), kTableLinksHelp); });
    }

protected:
    bool on_init_dialog() override {
        drill_.help_context = kTableLinksHelp;
        for (const int id : {kIdSource, kIdDatabase})
            (void)message_to(item(id), winui::WM_SETFONT, drill_.dialog_font, 1);
        set_item_text(kIdSource, drill_.login.data_source);
        const bool database = (drill_.login.flags & kFlagDatabase) != 0 && !drill_.login.database.empty();
        set_item_text(kIdDatabase, database ? drill_.login.database : std::string());
        const ProfileModel& m = drill_.profile;
        // The flag decides, not the list's length: after every link was removed the pending list
        // is empty, and the stored links must not come back.
        const CNamedList& links = m.links_edited != 0 ? m.pending_links : m.links;
        links.FillListBox(item(kIdLinks));
        if (links.IsEmpty()) enable_item(kIdRemove, false);
        enable_item(kIdAdd, false);
        // Both sides open on the table whose columns the page holds, so
        // that a column is paired with its own table; when that table is
        // not among them, on the first table with its columns asked anew.
        int held = -1;
        for (const int id : {kIdTable1, kIdTable2}) {
            tables_.FillComboBox(item(id));
            // The boxes sort their lines, so the table is found by its text, not by its index in
            // the table list. Both hold the same lines, so the result of the last pass stands for
            // both.
            held = m.table_columns_of.empty() ? -1 : find_line(item(id), m.table_columns_of);
            if (!tables_.IsEmpty()) (void)message_to(item(id), winui::CB_SETCURSEL, held >= 0 ? held : 0);
        }
        if (held >= 0) {
            // The profile model already holds this table's columns, so no SQL call is made; an
            // empty list leaves both column boxes empty.
            if (!m.table_columns.IsEmpty()) {
                for (const int id : {kIdColumns1, kIdColumns2}) {
                    m.table_columns.FillListBox(item(id));
                    (void)message_to(item(id), winui::LB_SETCURSEL, 0);
                }
            }
        } else if (!tables_.IsEmpty()) {
            CNamedList names;
            if (FetchColumns(drill_, selected_line(item(kIdTable1), true), names)) {
                for (const int id : {kIdColumns1, kIdColumns2}) {
                    names.FillListBox(item(id));
                    (void)message_to(item(id), winui::LB_SETCURSEL, 0);
                }
            } else {
                // The dialog still opens after the message, so links already listed can be removed
                // without any columns at hand.
                drill_.error_text(hwnd(), drill_.load_string(kStrNoColumns));
            }
        }
        return true;
    }
    void on_ok() override {
        drill_.profile.pending_links.ReadListBox(item(kIdLinks));
        drill_.profile.links_edited = 1;
        end_dialog(winui::IDOK);
    }

private:
    void table_chosen(int combo, int list) {
        const std::string table = selected_line(item(combo), true).substr(0, 511);
        // The old columns and the scroll width go before the fetch, so that a failure leaves an
        // empty list rather than the former table's columns.
        const Hwnd columns = item(list);
        (void)message_to(columns, winui::LB_RESETCONTENT);
        (void)message_to(columns, winui::LB_SETHORIZONTALEXTENT, 0);
        // Emptying the list drops its selection, so a column must be picked again before a link
        // can be added.
        enable_item(kIdAdd, false);
        CNamedList names;
        if (!FetchColumns(drill_, table, names)) {
            drill_.error_text(hwnd(), drill_.load_string(kStrNoColumns));
            return;
        }
        for (int i = 0; i < names.GetCount(); ++i) {
            (void)message_to(columns, winui::LB_ADDSTRING, 0,
                             reinterpret_cast<LParam>(names.GetNameAt(i).c_str()));
            widen_extent(columns, names.GetNameAt(i));
        }
    }
    void add_link() {
        const std::string t1 = selected_line(item(kIdTable1), true);
        const std::string t2 = selected_line(item(kIdTable2), true);
        const std::string c1 = selected_line(item(kIdColumns1), false);
        const std::string c2 = selected_line(item(kIdColumns2), false);
        if (t1.empty() || t2.empty() || c1.empty() || c2.empty()) return;
        // Table Orders with column Id and table Items with column OrderId give «Orders.Id =
        // Items.OrderId».
        const std::string link = t1 + "." + c1 + " = " + t2 + "." + c2;
        const Hwnd list = item(kIdLinks);
        // The whole text is compared without regard to ASCII case, so «ORDERS.ID = ITEMS.ORDERID»
        // counts as the same link and is not added a second time.
        for (int i = 0; i < message_to(list, winui::LB_GETCOUNT); ++i)
            if (same_ascii_case(line_text(list, i), link)) return;
        (void)message_to(list, winui::LB_ADDSTRING, 0, reinterpret_cast<LParam>(link.c_str()));
        widen_extent(list, link);
        (void)drill_.profile.tables.AddEntryIfAbsent(t1);
        (void)drill_.profile.tables.AddEntryIfAbsent(t2);
        enable_item(kIdRemove, message_to(list, winui::LB_GETCOUNT) > 0);
    }
    void remove_link() {
        const Hwnd list = item(kIdLinks);
        const LResult sel = message_to(list, winui::LB_GETCURSEL);
        if (sel < 0) return;
        (void)message_to(list, winui::LB_DELETESTRING, static_cast<WParam>(sel));
        if (message_to(list, winui::LB_GETCOUNT) == 0) enable_item(kIdRemove, false);
    }

    CDrillApp& drill_;
    // Held by reference: the caller's list must outlive the dialog, which the modal run in
    // RunTableLinks ensures.
    const CNamedList& tables_;
};

}  // namespace

// The class relies on some of these styles: without LBS_NOTIFY a column list sends no
// LBN_SELCHANGE and the add button is never enabled, and WS_HSCROLL lets long lines scroll. A
// combo box's height of 80 includes its dropped list. The server and database texts are replaced
// when the dialog opens.
void AddTableLinksTemplate(winui::Module& m) {
    using namespace winui;
    m.add_dialog({kTableLinksTemplate,
                  "Propojení tabulek",
                  WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                  0,
                  0,
                  300,
                  230,
                  {{-1, "static", "Zdroj dat:", SS_LEFT, 8, 8, 50, 10},
                   {kIdSource, "static", "Server", SS_LEFT, 60, 8, 230, 10},
                   {-1, "static", "Databáze:", SS_LEFT, 8, 20, 50, 10},
                   {kIdDatabase, "static", "Jméno databáze", SS_LEFT, 60, 20, 230, 10},
                   {-1, "static", "Propojení tabulek", SS_LEFT, 8, 36, 200, 10},
                   {kIdLinks, "listbox", "", LBS_SORT | LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL, 8,
                    48, 220, 50},
                   {kIdRemove, "button", "O&dstranit", BS_PUSHBUTTON | WS_TABSTOP, 234, 48, 58, 14},
                   {-1, "button", "Nové propojení", BS_GROUPBOX, 8, 104, 284, 96},
                   {-1, "static", "Tabulka 1", SS_LEFT, 14, 116, 100, 10},
                   {kIdTable1, "combobox", "", CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP | WS_VSCROLL, 14, 128,
                    110, 80},
                   {-1, "static", "Sloupce", SS_LEFT, 14, 144, 100, 10},
                   {kIdColumns1, "listbox", "", LBS_SORT | LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL,
                    14, 156, 110, 40},
                   {-1, "static", "Tabulka 2", SS_LEFT, 130, 116, 100, 10},
                   {kIdTable2, "combobox", "", CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP | WS_VSCROLL, 130,
                    128, 110, 80},
                   {-1, "static", "Sloupce", SS_LEFT, 130, 144, 100, 10},
                   {kIdColumns2, "listbox", "", LBS_SORT | LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL,
                    130, 156, 110, 40},
                   {kIdAdd, "button", "&Přidat propojení", BS_PUSHBUTTON | WS_TABSTOP, 246, 128, 42, 28},
                   {IDOK, "button", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 208, 55, 14},
                   {IDCANCEL, "button", "&Zrušit", BS_PUSHBUTTON | WS_TABSTOP, 123, 208, 55, 14},
                   {kIdHelp, "button", "&Nápověda", BS_PUSHBUTTON | WS_TABSTOP, 186, 208, 55, 14}}});
}

std::intptr_t RunTableLinks(CDrillApp& app, const CNamedList& tables) {
    CTableLinksDlg dlg(app, tables);
    return dlg.do_modal();
}

}  // namespace cvn::sqlx
