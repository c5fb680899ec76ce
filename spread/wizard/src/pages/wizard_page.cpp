/*
 * Builds the dialog templates of the five steps and gives their pages a common frame: navigation
 * buttons, placement, help and login display. Each template takes a page's own controls first and
 * then the shared button row. When a page button is pressed, its handler records the page result
 * in the shared WizardRun and then runs the OK step that may close the dialog. Next and Back both
 * end the dialog through an OK path, so the recorded result is what tells them apart, and it has
 * to be written first.
 */
#include "wizard_page.hpp"

#include <string>
#include <utility>

#include "api_memory.hpp"
#include "step_pages.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/window.hpp"
#include "wizard_run.hpp"

namespace cvn::wizard {

namespace {

using winui::ItemTemplate;

constexpr const char* B = "button";
constexpr const char* S = "static";
constexpr std::uint32_t kPush = winui::BS_PUSHBUTTON | winui::WS_TABSTOP;

std::string step_caption(int step) {
    return "Průvodce pro získávání dat - krok " + std::to_string(step) + " z 5";
}

// A page's template: its own controls, then the page buttons along the
// bottom (Back disabled on the first page, Next on the last).
winui::DialogTemplate page_template(int id, int step, std::vector<ItemTemplate> items) {
    winui::DialogTemplate t;
    t.id = id;
    t.caption = step_caption(step);
    t.style = winui::WS_POPUP | winui::WS_CAPTION | winui::WS_SYSMENU | winui::DS_MODALFRAME;
    t.cx = 310;
    t.cy = 200;
    // The page's own controls go in first, because the Tab key follows template order and should
    // reach the page buttons last.
    t.items = std::move(items);
    const std::uint32_t back = kPush | (step == 1 ? winui::WS_DISABLED : 0u);
    // Next is the default button, so Enter moves forward. On step 5 it is disabled and plain, and
    // no button of the row is the default there.
    const std::uint32_t next =
        (step == 5 ? kPush | winui::WS_DISABLED : winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP);
    t.items.push_back(ItemTemplate{kBackButton, B, "< Předchozí", back, 70, 180, 50, 14});
    t.items.push_back(ItemTemplate{kNextButton, B, "Další >", next, 120, 180, 50, 14});
    t.items.push_back(ItemTemplate{kFinishButton, B, "&Hotovo", kPush, 175, 180, 40, 14});
    t.items.push_back(ItemTemplate{winui::IDCANCEL, B, "Zrušit", kPush, 220, 180, 40, 14});
    t.items.push_back(ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 265, 180, 40, 14});
    return t;
}

// The connection group of the first and last pages.
void add_login_group(std::vector<ItemTemplate>& items, int y) {
    // Everything is placed relative to y: with y = 68 the frame runs from 68 to 118 and the three
    // rows stand at 79, 91 and 103.
    items.push_back(
        ItemTemplate{winui::IDC_STATIC, B, "Informace o připojení:", winui::BS_GROUPBOX, 170, y, 133, 50});
    items.push_back(ItemTemplate{winui::IDC_STATIC, S, "Server:", 0, 176, y + 11, 40, 8});
    items.push_back(ItemTemplate{kLoginServer, S, "", 0, 220, y + 11, 80, 8});
    items.push_back(ItemTemplate{winui::IDC_STATIC, S, "Aplikace:", 0, 176, y + 23, 40, 8});
    items.push_back(ItemTemplate{kLoginApplication, S, "", 0, 220, y + 23, 80, 8});
    items.push_back(ItemTemplate{winui::IDC_STATIC, S, "Databáze:", 0, 176, y + 35, 40, 8});
    items.push_back(ItemTemplate{kLoginDatabase, S, "", 0, 220, y + 35, 80, 8});
}

}  // namespace

// The ids given to page_template() are the ones the page constructors pass to Dialog, so a page
// and its template must agree on them.
void add_page_templates(winui::Module& m) {
    constexpr std::uint32_t kRadio = winui::BS_AUTORADIOBUTTON | winui::WS_TABSTOP;
    std::vector<ItemTemplate> start = {
        ItemTemplate{kStepPicture, B, "IDB_BM_STEP1", winui::BS_PUSHBUTTON, 7, 7, 60, 160},
        ItemTemplate{
            winui::IDC_STATIC, S,
            "Průvodce pro získávání dat vás vítá.\nTento průvodce vám pomůže s následujícími úlohami:", 0, 75,
            7, 228, 18},
        ItemTemplate{winui::IDC_STATIC, S,
                     "- Výběr rozvržení pohledu na data\n- Výběr databázových členů\n- Definice filtrovacích "
                     "podmínek\n- Definice podmínek pro řazení",
                     0, 85, 28, 218, 34},
        ItemTemplate{winui::IDC_STATIC, S, "Požadovaná akce:", 0, 75, 68, 90, 8},
        ItemTemplate{203, B, "Vytvořit nový dotaz", kRadio | winui::WS_GROUP, 80, 80, 85, 10},
        ItemTemplate{205, B, "Otevřít existující dotaz", kRadio, 80, 94, 85, 10},
        ItemTemplate{705, B, "Otevřít...", kPush | winui::WS_GROUP, 80, 108, 50, 14},
        ItemTemplate{302, "edit", "", winui::ES_READONLY | winui::ES_AUTOHSCROLL | winui::WS_BORDER, 75, 128,
                     228, 13},
    };
    // The frame starts level with the heading of the choices at 68 and ends at 118, clear of the
    // query name field at 128.
    add_login_group(start, 68);
    m.add_dialog(page_template(kStartPageDialog, 1, std::move(start)));
    std::vector<ItemTemplate> layout;
    add_layout_items(layout);
    m.add_dialog(page_template(kLayoutPageDialog, 2, std::move(layout)));
    std::vector<ItemTemplate> filter;
    add_filter_items(filter);
    m.add_dialog(page_template(kFilterPageDialog, 3, std::move(filter)));
    std::vector<ItemTemplate> sort;
    add_sort_items(sort);
    m.add_dialog(page_template(kSortPageDialog, 4, std::move(sort)));
    std::vector<ItemTemplate> finish = {
        ItemTemplate{kStepPicture, B, "IDB_BM_STEP5", winui::BS_PUSHBUTTON, 7, 7, 60, 160},
        ItemTemplate{winui::IDC_STATIC, S,
                     "Dokončili jste definici dotazu v systému Corvane! Svoji práci můžete uložit stisknutím "
                     "tlačítka Uložit.",
                     0, 75, 7, 228, 26},
        ItemTemplate{213, B, "Aktuální list (dojde k přepsání jeho obsahu)", kRadio | winui::WS_GROUP, 80, 40,
                     160, 10},
        ItemTemplate{209, B, "Nový list v aktuálním sešitu", kRadio, 80, 54, 160, 10},
        ItemTemplate{210, B, "Nový sešit", kRadio, 80, 68, 160, 10},
        ItemTemplate{109, B, "Uložit...", kPush | winui::WS_GROUP, 80, 90, 50, 14},
    };
    add_login_group(finish, 110);
    m.add_dialog(page_template(kFinishPageDialog, 5, std::move(finish)));
}

CWizardPage::CWizardPage(WizardRun& wizard, int template_id, std::uint32_t help_context, winui::Hwnd parent)
    : Dialog(wizard, template_id, parent), wizard_(wizard), help_(help_context) {
    // The handlers call virtual methods, so a page that overrides on_back() or on_ok() gets its
    // own version from these shared buttons.
    on_command(kBackButton, winui::BN_CLICKED, [this] { on_back(); });
    on_command(kNextButton, winui::BN_CLICKED, [this] { on_next(); });
    on_command(kFinishButton, winui::BN_CLICKED, [this] { on_finish(); });
    on_command(kHelpButton, winui::BN_CLICKED, [this] { (void)app().win_help(hwnd(), help_); });
}

bool CWizardPage::on_init_dialog() {
    const bool focus = Dialog::on_init_dialog();
    const winui::Rect r = winui::client_rect(hwnd());
    // The additions turn the client size into a window size, which is then centred. For example, a
    // client area of 620 by 400 gives 630 by 429, and on a 1024 by 768 screen the corner lands at
    // 197, 169.
    const int width = r.width() + 10;
    const int height = r.height() + 29;
    (void)winui::move_window(hwnd(), (winui::kScreen.width() - width) / 2,
                             (winui::kScreen.height() - height) / 2, width, height);
    // Shown only after the move, since the template style has no WS_VISIBLE; the page appears in
    // its final place.
    winui::show_window(hwnd(), true);
    (void)wizard_.ctl3d_subclass(hwnd(), 0xFFFF);
    // The run holds one current help context, so each page sets its own when it opens.
    wizard_.help_context = help_;
    return focus;
}

void CWizardPage::on_cancel() {
    // Nothing is read from the controls, so edits not yet taken over are lost.
    wizard_.page_result = kPageCancel;
    end_dialog(winui::IDCANCEL);
}

void CWizardPage::on_back() {
    const winui::Hcursor kept = begin_wait();
    wizard_.page_result = kPageBack;
    // Calls the framework's OK and not the virtual on_ok(), so going back skips the checks and
    // model building a page does for Next.
    framework_ok();
    end_wait(kept);
}

void CWizardPage::on_next() {
    const winui::Hcursor kept = begin_wait();
    // Written before on_ok(), which may read it, as the sort page does. If on_ok() refuses to
    // close, the value stays until another button replaces it.
    wizard_.page_result = kPageNext;
    on_ok();
    end_wait(kept);
}

void CWizardPage::on_finish() {
    wizard_.page_result = kPageFinish;
    on_ok();
}

void CWizardPage::show_login() {
    // Cut to 31, 9 and 9 characters for display only: a ten-letter application name loses its last
    // letter here, while the run keeps it whole. Shorter or empty names pass unchanged.
    set_item_text(kLoginServer, wizard_.server.substr(0, 31));
    set_item_text(kLoginApplication, wizard_.application.substr(0, 9));
    set_item_text(kLoginDatabase, wizard_.database.substr(0, 9));
}

}  // namespace cvn::wizard
