// The output options dialog: destinations, browsing, the limit and OK.
#include "output_options.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/framework.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "hook_services.hpp"
#include "settings.hpp"

namespace cvn::sqlx {
namespace {

constexpr int kIdDestination = 127;
constexpr int kIdName = 128;
constexpr int kIdBrowse = 107;
constexpr int kIdColumnNames = 138;
constexpr int kIdLimitOutput = 145;
constexpr int kIdLimit = 146;
constexpr int kIdHelp = 192;
constexpr std::size_t kNameChars = 255;
constexpr int kLimitMax = 65535;

// The order is the destination number less one: entry 0 is destination 1, entry 2 is destination
// 3. selected() and show_destination() convert between the two by adding or taking 1, so a
// reordered table would change what a stored number means.
constexpr std::uint32_t kDestinationTexts[] = {kStrDestFile, kStrDestPrinter, kStrDestSheet};

// The file dialog's filters, in order, for a file (d 1) or a sheet.
std::vector<std::uint32_t> filters_for(int d) {
    // choose_file() joins these strings in list order into one filter and adds no separator
    // between them.
    if (d == 1) return {kStrFilterText, kStrFilterCharts, kStrFilterExcel, kStrFilterData, kStrFilterAll};
    return {kStrFilterExcel, kStrFilterLotus, kStrFilterCharts,
            kStrFilterData,  kStrFilterText,  kStrFilterAll};
}

// Works on two levels. The check boxes and the limit live in the fields below until on_ok() copies
// them out, while the names are written straight into the application object by browse(). name_ is
// just the shown copy of the current destination's name.
class COutputOptionsDlg : public winui::Dialog {
public:
    explicit COutputOptionsDlg(CDrillApp& app)
        : Dialog(app, kOutputOptionsTemplate, winui::get_active_window()), drill_(app) {
        // The combo box already holds the new choice when this arrives, so selected() gives the
        // destination to switch to, not the one being left.
        on_command(kIdDestination, winui::CBN_SELCHANGE, [this] { show_destination(selected()); });
        on_command(kIdBrowse, winui::BN_CLICKED, [this] { browse(); });
        on_command(kIdLimitOutput, winui::BN_CLICKED, [this] { limit_changed(); });
        on_command(kIdHelp, winui::BN_CLICKED, [this] { (void)drill_.win_help(hwnd(), kOutputOptionsHelp); });
    }

protected:
    // Fills the combo box first, as show_destination() selects an entry in it, and then the
    // fields, as the same call ends by copying them to the controls.
    bool on_init_dialog() override {
        drill_.help_context = kOutputOptionsHelp;
        (void)winui::send_message(item(kIdName), winui::WM_SETFONT, drill_.dialog_font, 1);
        const winui::Hwnd combo = item(kIdDestination);
        for (std::uint32_t id : kDestinationTexts) {
            const std::string text = drill_.load_string(id);
            (void)winui::send_message(combo, winui::CB_ADDSTRING, 0,
                                      reinterpret_cast<winui::LParam>(text.c_str()));
        }
        include_ = drill_.output.include_column_names;
        limit_on_ = drill_.output.limit_output;
        limit_ = drill_.output.output_limit;
        const int d = drill_.output.destination;
        // A stored destination outside 1 to 3 falls back to 1. Passing false skips reading the
        // controls, which are still blank and would overwrite the three fields just set.
        show_destination(d >= 1 && d <= 3 ? d : 1, false);
        enable_item(kIdLimit, limit_on_ != 0);
        return true;
    }
    void do_data_exchange(winui::DataExchange& dx) override {
        dx.text(kIdName, name_, kNameChars);
        dx.check(kIdColumnNames, include_);
        dx.check(kIdLimitOutput, limit_on_);
        dx.text(kIdLimit, limit_);
        // The range is tied to the edit alone and not to limit_on_, so it also covers a limit that
        // is switched off.
        dx.int_range(kIdLimit, limit_, 1, kLimitMax);
    }
    // A failed exchange leaves the dialog open with nothing written. The three names come from the
    // application object and not from name_, because name_ holds the current destination's name
    // alone and browse() may have changed several.
    void on_ok() override {
        if (!update_data(true)) return;
        const int destination = selected();
        (void)WriteOutputKey(OutputKey::Destination, destination);
        (void)WriteOutputKey(OutputKey::IncludeColumnNames, include_);
        (void)WriteOutputKey(OutputKey::LimitOutput, limit_on_);
        (void)WriteOutputKey(OutputKey::OutputLimit, limit_);
        (void)WriteOutputName(1, drill_.output.name1);
        (void)WriteOutputName(2, drill_.output.name2);
        (void)WriteOutputName(3, drill_.output.name3);
        drill_.output.limit_output = limit_on_;
        drill_.output.output_limit = limit_;
        drill_.output.include_column_names = include_;
        drill_.output.destination = destination;
        end_dialog(winui::IDOK);
    }

private:
    int selected() const {
        const auto sel = winui::send_message(item(kIdDestination), winui::CB_GETCURSEL);
        // The combo box answers -1 when nothing is selected, and that counts as destination 1.
        // Index 2 gives destination 3.
        return sel >= 0 && sel < 3 ? static_cast<int>(sel) + 1 : 1;
    }
    // Returns a reference into the application object, so an assignment through it changes the
    // setting itself. Any number other than 2 or 3 means name1.
    std::string& name_of(int d) {
        return d == 2 ? drill_.output.name2 : d == 3 ? drill_.output.name3 : drill_.output.name1;
    }
    // The sheet limits apply (positive) to the sheet destination only.
    void limits_for(int d) {
        // The sign is the on/off mark and the size is kept. With a limit of 500, choosing
        // destination 1 makes it -500 and going back to 3 makes it 500 again. Repeating a choice
        // changes nothing, and 0 stays 0.
        auto flip = [d](std::int32_t& v) {
            if ((d == 3 && v < 0) || (d != 3 && v > 0)) v = -v;
        };
        flip(drill_.max_rows);
        flip(drill_.max_columns);
    }
    // Reading the controls first keeps the check boxes and the limit the user has just entered,
    // since the refresh at the end writes all the fields back. name_ is replaced after that read,
    // or the old destination's name would return.
    void show_destination(int d, bool take = true) {
        if (take) (void)update_data(true);
        (void)winui::send_message(item(kIdDestination), winui::CB_SETCURSEL,
                                  static_cast<winui::WParam>(d - 1));
        name_ = name_of(d);
        limits_for(d);
        set_item_text(kIdBrowse, drill_.load_string(d == 2 ? kStrChoosePrinter : kStrBrowse));
        (void)update_data(false);
    }
    void limit_changed() {
        (void)update_data(true);
        // The edit follows the check box itself, so it opens or closes with the click, before
        // anything is saved.
        enable_item(kIdLimit, item_checked(kIdLimitOutput));
        (void)update_data(false);
    }
    void browse() {
        (void)update_data(true);
        const int d = selected();
        if (d == 2) {
            // The print dialog's data is made on first use and belongs to the application object,
            // so a later visit starts from the same printer setup.
            if (drill_.print_setup == nullptr) drill_.print_setup = std::make_unique<winui::PrintDialog>();
            winui::PrintDialog& pd = *drill_.print_setup;
            pd.owner = hwnd();
            pd.setup_only = true;
            (void)winui::enable_window(hwnd(), false);
            // This dialog is disabled while the print dialog is up and enabled again before it
            // asks for the focus, because a disabled window can't take it.
            const bool chosen = winui::print_dialog(pd);
            (void)winui::enable_window(hwnd(), true);
            (void)winui::set_focus(hwnd());
            if (chosen) name_ = pd.printer;
            drill_.output.name2 = name_;
        } else if (const std::string path = choose_file(d); !path.empty()) {
            name_ = path;
            // Stored at once, as switching the destination reloads name_ from here. An empty path
            // means the user cancelled, and the old name stays.
            name_of(d) = path;
        }
        (void)update_data(false);
    }
    // The save dialog for a file (d 1) or sheet (d 3) name; "" when cancelled.
    std::string choose_file(int d) {
        winui::FileDialog f;
        f.owner = hwnd();
        for (const std::uint32_t id : filters_for(d)) f.filter += drill_.load_string(id);
        f.default_ext = "txt";
        if (d == 3) {
            SheetInfoRecord info{};
            // A return of 0 means the record was filled; otherwise "txt" remains. The extension is
            // read with a bounded length because it may fill its array with no terminating zero.
            if (hook_services().get_ss_info(static_cast<std::uint16_t>(drill_.instance), &info) == 0)
                f.default_ext =
                    std::string(info.fileExtension, ::strnlen(info.fileExtension, sizeof info.fileExtension));
        }
        f.title = drill_.load_string(d == 1 ? kStrFileTitle : kStrSheetTitle);
        f.flags = winui::OFN_HIDEREADONLY | winui::OFN_OVERWRITEPROMPT;
        // The current name's folder and file go to the dialog itself: the
        // process's current folder stays as it is.
        const std::string& current = name_;
        const std::size_t slash = current.find_last_of("/\\");
        if (slash != std::string::npos) {
            // The folder keeps its last separator: "C:\out\rows.txt" splits into "C:\out\" and
            // "rows.txt". A name with no separator goes whole into the file field.
            f.initial_dir = current.substr(0, slash + 1);
            f.file = current.substr(slash + 1);
        } else {
            f.file = current;
        }
        // Asks again until the name is accepted or the user cancels. The dialog overwrites f.file,
        // so the proposal is saved before each round and put back after a refusal.
        while (true) {
            const std::string proposed = f.file;
            if (!winui::get_save_file_name(f)) return {};
            if (f.file.size() > kOutputNameMax) {
                // The settings keep no more bytes: a longer path would come
                // back cut at the next load and the rows go elsewhere.
                drill_.error_text(hwnd(), winui::format_string(drill_.load_string(kStrPathTooLong),
                                                               {std::to_string(kOutputNameMax)}));
            } else if (!RejectedFileName(f.file)) {
                return f.file;
            } else {
                drill_.error_text(hwnd(), drill_.load_string(kStrBadFileName));
            }
            f.file = proposed;
        }
    }

    CDrillApp& drill_;
    std::string name_;
    int include_ = 0;
    int limit_on_ = 0;
    int limit_ = 0;
};

}  // namespace

// Slashes and colons pass, since a full path is tested here. The cast matters where char is
// signed: an accented letter's byte would be negative there and count as a control character.
bool RejectedFileName(std::string_view path) {
    if (path.empty()) return true;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 32 ||
            std::string_view("<>|\"*?").find(c) != std::string_view::npos)
            return true;
    return false;
}

void AddOutputOptionsTemplate(winui::Module& m) {
    using namespace winui;
    // The name is a static text, so it changes through the browse button and not by typing. The
    // combo box height includes its dropped list.
    m.add_dialog({kOutputOptionsTemplate,
                  "Volby výstupu",
                  WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                  0,
                  0,
                  230,
                  120,
                  {{kIdDestination, "combobox", "", CBS_DROPDOWNLIST | WS_TABSTOP, 50, 8, 100, 60},
                   {-1, "static", "Výstup:", SS_LEFT, 8, 10, 40, 10},
                   {-1, "static", "Jméno:", SS_LEFT, 8, 28, 40, 10},
                   {kIdName, "static", "", SS_LEFT, 50, 28, 170, 10},
                   {kIdBrowse, "button", "Procházet...", BS_PUSHBUTTON | WS_TABSTOP, 155, 7, 65, 14},
                   {kIdColumnNames, "button", "Zahrnout do výstupu jména sloupců",
                    BS_AUTOCHECKBOX | WS_TABSTOP, 8, 46, 200, 10},
                   {kIdLimitOutput, "button", "Omezit výstup na prvních", BS_AUTOCHECKBOX | WS_TABSTOP, 8, 62,
                    110, 10},
                   {kIdLimit, "edit", "", WS_TABSTOP | ES_AUTOHSCROLL, 120, 60, 40, 12},
                   {-1, "static", "řádků", SS_LEFT, 165, 62, 30, 10},
                   {IDOK, "button", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 96, 55, 14},
                   {IDCANCEL, "button", "&Zrušit", BS_PUSHBUTTON | WS_TABSTOP, 88, 96, 55, 14},
                   {kIdHelp, "button", "&Nápověda", BS_PUSHBUTTON | WS_TABSTOP, 156, 96, 55, 14}}});
}

std::intptr_t RunOutputOptions(CDrillApp& app) {
    COutputOptionsDlg dlg(app);
    return dlg.do_modal();
}

}  // namespace cvn::sqlx
