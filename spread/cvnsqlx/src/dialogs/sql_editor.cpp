// The SQL editor dialog: the three SQL parts and their checks.
#include "sql_editor.hpp"

#include <string>

#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"

namespace cvn::sqlx {
namespace {

// Lets the user edit the select, from and where texts on a private copy of the application's SQL
// parts. Opening the dialog moves the copy into the three boxes; OK moves the boxes back into the
// copy, checks it and only then hands it to the application. A refused check leaves the dialog
// open with the focus on the box at fault, and Cancel drops the copy, so the application never
// holds a half-checked query.
constexpr int kIdSelect = 162;
constexpr int kIdFrom = 163;
constexpr int kIdWhere = 165;
constexpr int kIdHelp = 192;

class CSqlEditorDlg : public winui::Dialog {
public:
    explicit CSqlEditorDlg(CDrillApp& app)
        : Dialog(app, kSqlEditorTemplate, winui::get_active_window()), drill_(app), parts_(app.sql) {
        on_command(kIdHelp, winui::BN_CLICKED, [this] { (void)drill_.win_help(hwnd(), kSqlEditorHelp); });
    }

protected:
    bool on_init_dialog() override {
        drill_.help_context = kSqlEditorHelp;
        (void)update_data(false);
        return true;
    }
    void do_data_exchange(winui::DataExchange& dx) override {
        dx.text(kIdSelect, parts_.select_text, kSqlPartChars);
        dx.text(kIdFrom, parts_.from_text, kSqlPartChars);
        dx.text(kIdWhere, parts_.where_text, kSqlPartChars);
    }
    void on_ok() override {
        // A failed exchange keeps the dialog open, and nothing has reached the application yet.
        if (!update_data(true)) return;
        // The character is looked for anywhere in the text, so COUNT(*) and price * 2 are refused
        // just as a plain * is, unless the profile allows it.
        if (drill_.profile.allow_star == 0 && parts_.select_text.find('*') != std::string::npos) {
            refuse(kIdSelect, kStrStarRefused);
            return;
        }
        if (parts_.select_text.empty()) {
            refuse(kIdSelect, kStrFieldEmpty);
            return;
        }
        if (parts_.from_text.empty()) {
            refuse(kIdFrom, kStrFieldEmpty);
            return;
        }
        // A where text the user changed is the user's own: nothing of it
        // was refused. One left as it was still lacks the refused member.
        if (parts_.where_text != drill_.sql.where_text) drill_.refused_value.reset();
        // Has to follow the where comparison: once the parts are copied, old and new text are
        // equal and a user's change could no longer be told.
        drill_.sql = parts_;
        end_dialog(winui::IDOK);
    }

private:
    // The message, then the focus on the box to correct.
    void refuse(int id, std::uint32_t message) {
        drill_.error_text(hwnd(), drill_.load_string(message));
        goto_item(id);
    }

    CDrillApp& drill_;
    SqlParts parts_;  // the texts being edited; the application's only on OK
};

}  // namespace

// The ids given to the three edit boxes are the ones do_data_exchange and refuse address, so a box
// and its id have to change together.
void AddSqlEditorTemplate(winui::Module& m) {
    using namespace winui;
    constexpr std::uint32_t kBox = WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE;
    m.add_dialog({kSqlEditorTemplate,
                  "Úprava generovaného dotazu SQL",
                  WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                  0,
                  0,
                  300,
                  200,
                  {{-1, "static", "SELECT", SS_LEFT, 8, 8, 40, 10},
                   {kIdSelect, "edit", "", kBox, 50, 8, 242, 48},
                   {-1, "static", "FROM", SS_LEFT, 8, 62, 40, 10},
                   {kIdFrom, "edit", "", kBox, 50, 62, 242, 48},
                   {-1, "static", "WHERE", SS_LEFT, 8, 116, 40, 10},
                   {kIdWhere, "edit", "", kBox, 50, 116, 242, 48},
                   {IDOK, "button", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 176, 55, 14},
                   {IDCANCEL, "button", "&Zrušit", BS_PUSHBUTTON | WS_TABSTOP, 123, 176, 55, 14},
                   {kIdHelp, "button", "&Nápověda", BS_PUSHBUTTON | WS_TABSTOP, 186, 176, 55, 14}}});
}

std::intptr_t RunSqlEditor(CDrillApp& app) {
    CSqlEditorDlg dlg(app);
    return dlg.do_modal();
}

}  // namespace cvn::sqlx
