// The query options dialog, the add profile dialog and the column choice.
#include "query_options.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "cvn/w32/profile.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "dialog_lists.hpp"
#include "drill_app.hpp"
#include "mbtext32.h"
#include "named_list.hpp"
#include "profile_editor.hpp"
#include "profile_model.hpp"

namespace cvn::sqlx {
namespace {

using winui::Hwnd;
using winui::LParam;
using winui::LResult;
using winui::WParam;

constexpr int kIdProfile = 153;
constexpr int kIdColumns = 151;
constexpr int kIdUseAsDefault = 169;
constexpr int kIdAddProfile = 126;
constexpr int kIdDeleteProfile = 125;
constexpr int kIdEditProfile = 103;
constexpr int kIdHelp = 192;
// Same value as kIdProfile. The two controls sit in different dialogs, and an id has to be unique
// only within its own template.
constexpr int kIdNewName = 153;
constexpr int kIdCopyCurrent = 1162;

constexpr const char* kProfileSection = "Profile";

// LB_GETSEL answers a positive number for a selected line, 0 for an unselected one and LB_ERR (-1)
// for a line that does not exist, so a missing line counts as not selected.
bool line_selected(Hwnd list, int i) {
    return message_to(list, winui::LB_GETSEL, static_cast<WParam>(i)) > 0;
}

// The dialog works directly on the application's ProfileModel and not on a copy: a change of
// profile or of columns is in the model at once, and Esc does not take it back. The profile
// change, add and edit paths call store_default() first, which puts the UseAsDefault flag in the
// file before anything reads it again.
class CQueryOptionsDlg : public winui::Dialog {
public:
    explicit CQueryOptionsDlg(CDrillApp& app)
        : Dialog(app, kQueryOptionsTemplate, winui::get_active_window()), drill_(app), m_(app.profile) {
        // When CBN_SELCHANGE arrives the combo already shows the new profile while the model still
        // holds the old one's columns. store_default() has to run first: refresh() reads
        // UseAsDefault back from the file and loads the new profile into the model, so a check not
        // yet written would be lost.
        on_command(kIdProfile, winui::CBN_SELCHANGE, [this] {
            store_default();
            refresh();
        });
        on_command(kIdColumns, winui::LBN_SELCHANGE, [this] {
            (void)update_data(true);
            // Keeps the model in step with the list box after a click. on_cancel() depends on
            // this, since choice_allowed() looks at the model and Esc does not read the list
            // again.
            read_choice();
            (void)update_data(false);
        });
        on_command(kIdAddProfile, winui::BN_CLICKED, [this] { add_profile(); });
        on_command(kIdDeleteProfile, winui::BN_CLICKED, [this] { delete_profile(); });
        on_command(kIdEditProfile, winui::BN_CLICKED, [this] { edit_profile(); });
        on_command(kIdHelp, winui::BN_CLICKED, [this] { (void)drill_.win_help(hwnd(), kQueryOptionsHelp); });
    }

protected:
    bool on_init_dialog() override {
        drill_.help_context = kQueryOptionsHelp;
        refresh();
        (void)message_to(item(kIdProfile), winui::CB_SETEXTENDEDUI, 1);
        for (const int id : {kIdAddProfile, kIdDeleteProfile, kIdEditProfile}) show_item(id, supervisor());
        // Editing and deleting need a profile to work on, while adding stays enabled so that a
        // first one can be made. add_profile() enables both buttons again, and delete_profile()
        // disables them when the last profile goes.
        if (m_.profile_list.IsEmpty()) {
            enable_item(kIdEditProfile, false);
            enable_item(kIdDeleteProfile, false);
        }
        (void)update_data(false);
        return true;
    }
    // The profile combo is filled from the profile list, never from a text:
    // only its text is taken, within the longest name.
    void do_data_exchange(winui::DataExchange& dx) override {
        // A name of 101 characters fails the exchange and leaves profile_name_ as it was, so
        // collect() returns false and the command that called it stops. A name of 100 still
        // passes.
        if (dx.saving() && !dx.failed()) {
            std::string name = item_text(kIdProfile);
            if (GCNumChars(0, name.c_str(), -1, 0) > kProfileNameChars)
                dx.fail(kIdProfile, winui::format_string(dx.message_text(winui::kStrTextTooLong),
                                                         {std::to_string(kProfileNameChars)}));
            else
                profile_name_ = std::move(name);
        }
        dx.check(kIdUseAsDefault, use_default_);
    }
    // "Zavřít".
    void on_ok() override {
        if (message_to(item(kIdColumns), winui::LB_GETCOUNT) == 1) m_.star_flag = 1;
        // collect() has to come before choice_allowed(), which judges the model and not the
        // controls. Both come before the first write, so a refused choice leaves the file as it
        // was.
        if (!collect()) return;
        if (!choice_allowed()) return;
        // With an empty profile list there is no profile section to write to. The dialog still
        // ends with 1, and the choice lives in the model alone.
        if (!m_.profile_list.IsEmpty()) {
            store_default();
            m_.profile_list.SaveSection(kProfileSection, refused_);
            // The columns and StarFlag go to the file just when the choice is to be the default.
            // Otherwise the choice serves from the model, and this path leaves the profile's
            // stored columns alone.
            if (item_checked(kIdUseAsDefault)) {
                const std::string section = profile_section(m_.current_profile, "Columns");
                m_.columns.SaveSection(section, refused_);
                WriteProfileKey(section, "StarFlag", std::to_string(m_.star_flag), refused_);
            }
        }
        drill_.report_refused(hwnd(), refused_);
        end_dialog(1);
    }
    // Esc stores nothing more, but the choice made so far is the one the
    // next query takes: an empty one is refused here too.
    void on_cancel() override {
        if (!choice_allowed()) return;
        drill_.report_refused(hwnd(), refused_);
        end_dialog(winui::IDCANCEL);
    }

private:
    // The profile buttons are a supervisor's: hidden from other users, and
    // a command sent to them all the same does nothing.
    bool supervisor() const { return drill_.settings.supervisor != 0; }
    // Loads the chosen profile and shows its lists and default flag.
    void refresh() {
        (void)update_data(true);
        // The order matters: the list supplies the current name, LoadProfile() brings that profile
        // into the model, UnqualifyColumnsOfOneTable() works on the loaded columns, and
        // fill_choice() shows the outcome. Filling earlier would show the previous profile's
        // columns.
        m_.profile_list.FillComboBox(item(kIdProfile));
        m_.current_profile = m_.profile_list.GetCurrentName();
        m_.LoadProfile(m_.current_profile);
        m_.UnqualifyColumnsOfOneTable();
        fill_choice();
        // Replaces what update_data(true) took from the check box above. A missing key counts as
        // 0, and the following update_data(false) shows the value.
        use_default_ = w32::get_profile_int(kSettingsFile, kProfileSection, "UseAsDefault", 0);
        (void)update_data(false);
    }
    void fill_choice() {
        if (m_.allow_star != 0)
            FillColumnChoice(item(kIdColumns), m_.columns, m_.star_flag);
        else
            m_.columns.FillListBox(item(kIdColumns));
    }
    // The column choice of the list box into the Columns list.
    void read_choice() {
        if (m_.allow_star != 0)
            ReadColumnChoice(item(kIdColumns), m_.columns, m_.star_flag);
        else
            m_.columns.ReadListBox(item(kIdColumns));
    }
    // The profile and the column choice into the model; false when the
    // profile's name is too long.
    bool collect() {
        if (!update_data(true)) return false;
        m_.profile_list.ReadComboBox(item(kIdProfile));
        // profile_name_ is current here because update_data(true) has just filled it; without that
        // call the model would take the name from an earlier exchange.
        m_.current_profile = profile_name_;
        read_choice();
        return true;
    }
    // [Profile] UseAsDefault from 169 (or 1 when forced on); the column
    // choice goes into the Columns list when it is the default.
    void store_default(bool force_on = false) {
        m_.profile_list.ReadComboBox(item(kIdProfile));
        // Reads the check box itself, not use_default_, so no exchange is needed beforehand.
        // edit_profile() passes force_on after a confirmed edit, which writes 1 whatever the box
        // shows.
        const bool on = force_on || item_checked(kIdUseAsDefault);
        if (on) read_choice();
        WriteProfileKey(kProfileSection, "UseAsDefault", on ? "1" : "0", refused_);
    }
    // Without "SELECT *" the output needs at least one column: an empty
    // choice is refused (the query would fail when it runs).
    bool choice_allowed() {
        // With allow_star 0 and four columns of which none is selected, JoinSelected() is empty
        // and the choice is refused; one selected column is enough to pass. An empty Columns list
        // passes too, as it offers nothing to select.
        if (m_.allow_star != 0 || m_.columns.IsEmpty() || !m_.columns.JoinSelected().empty()) return true;
        drill_.error_text(hwnd(), drill_.load_string(kStrNoColumnChosen));
        (void)winui::set_focus(item(kIdColumns));
        return false;
    }
    void add_profile() {
        if (!supervisor()) return;
        // collect() sets m_.current_profile from the combo, and that is the profile the add dialog
        // copies from. Pending refusals are reported before the other dialog opens, which keeps a
        // list of its own.
        if (!collect()) return;
        store_default();
        drill_.report_refused(hwnd(), refused_);
        std::string name;
        if (RunAddProfile(drill_, hwnd(), name) == 1) {
            // The add dialog has already put the new entry in the model's list and in the file, so
            // refilling the combo and refreshing is enough; the returned name is not needed.
            m_.profile_list.FillComboBox(item(kIdProfile));
            refresh();
            enable_item(kIdEditProfile, true);
            enable_item(kIdDeleteProfile, true);
        }
        // The add dialog set the help context to its own topic, whether it was confirmed or not.
        drill_.help_context = kQueryOptionsHelp;
    }
    void delete_profile() {
        if (!supervisor()) return;
        const Hwnd combo = item(kIdProfile);
        // CB_ERR (-1) when no line is selected, hence the test for a negative value.
        const LResult sel = message_to(combo, winui::CB_GETCURSEL);
        if (sel < 0) {
            drill_.error_text(hwnd(), drill_.load_string(kStrNoProfileChosen));
            return;
        }
        if (drill_.message_box(hwnd(), drill_.load_string(kStrDeleteProfile),
                               winui::MB_YESNO | winui::MB_ICONQUESTION,
                               drill_.load_string(kStrDeleteCaption)) != winui::IDYES)
            return;
        const LResult len = message_to(combo, winui::CB_GETLBTEXTLEN, static_cast<WParam>(sel));
        // One byte more than the text, for the terminating null that CB_GETLBTEXT writes. For
        // "Sales" the length is 5, the buffer 6 bytes, and the resize below cuts it back to 5. The
        // clamp keeps a failed call's -1 from becoming a huge size.
        std::string name(static_cast<std::size_t>(std::max<LResult>(len, 0)) + 1, '\0');
        const LResult got = message_to(combo, winui::CB_GETLBTEXT, static_cast<WParam>(sel),
                                       reinterpret_cast<LParam>(name.data()));
        name.resize(static_cast<std::size_t>(std::clamp<LResult>(got, 0, std::max<LResult>(len, 0))));
        m_.DeleteProfileSections(name);
        (void)message_to(combo, winui::CB_DELETESTRING, static_cast<WParam>(sel));
        (void)message_to(combo, winui::CB_SETCURSEL, static_cast<WParam>(sel > 0 ? sel - 1 : 0));
        m_.profile_list.ReadComboBox(combo);
        if (m_.profile_list.IsEmpty()) {
            enable_item(kIdEditProfile, false);
            enable_item(kIdDeleteProfile, false);
        }
        m_.profile_list.SaveSection(kProfileSection, refused_);
        drill_.report_refused(hwnd(), refused_);
        (void)update_data(false);
        refresh();
    }
    void edit_profile() {
        if (!supervisor()) return;
        if (!collect()) return;
        store_default();
        // A profile_editor_dialog set on the application takes the place of the built-in editor;
        // both answer 1 for a confirmed edit.
        const int result =
            drill_.profile_editor_dialog ? drill_.profile_editor_dialog(drill_) : RunProfileEditor(drill_);
        // The list is filled straight from the model as the editor left it. refresh() is not used
        // here, since it would load the profile again.
        if (result == 1) {
            m_.profile_edited = 1;
            m_.profile_list.AddEntryIfAbsent(m_.current_profile);
            m_.profile_list.FillComboBox(item(kIdProfile));
            fill_choice();
            store_default(true);
        }
        drill_.report_refused(hwnd(), refused_);
        drill_.help_context = kQueryOptionsHelp;
    }

    CDrillApp& drill_;
    // A reference into the application object, so the model outlives the dialog and keeps its
    // changes.
    ProfileModel& m_;
    // The combo's text at the last exchange that accepted it.
    std::string profile_name_;
    int use_default_ = 0;
    // Writes the file refused since the last report.
    RefusedWrites refused_;
};

class CAddProfileDlg : public winui::Dialog {
public:
    CAddProfileDlg(CDrillApp& app, Hwnd parent) : Dialog(app, kAddProfileTemplate, parent), drill_(app) {
        on_command(kIdHelp, winui::BN_CLICKED, [this] { (void)drill_.win_help(hwnd(), kAddProfileHelp); });
    }
    std::string name;

protected:
    bool on_init_dialog() override {
        drill_.help_context = kAddProfileHelp;
        // Copying needs an existing profile. With an empty list the box is disabled and unchecked,
        // so on_ok() takes the CreateEmptyProfile() branch.
        const bool any = !drill_.profile.profile_list.IsEmpty();
        copy_ = any ? 1 : 0;
        enable_item(kIdCopyCurrent, any);
        (void)update_data(false);
        return true;
    }
    void do_data_exchange(winui::DataExchange& dx) override {
        dx.text(kIdNewName, name, kNewProfileNameChars);
        dx.check(kIdCopyCurrent, copy_);
    }
    void on_ok() override {
        if (!update_data(true)) return;
        ProfileModel& m = drill_.profile;
        // A refused name leaves the list and the file untouched, and the dialog stays open for
        // another try.
        if (const std::uint32_t refusal = ProfileNameRefusal(name, m.profile_list); refusal != 0) {
            drill_.error_text(hwnd(), drill_.load_string(refusal));
            return;
        }
        (void)m.profile_list.AddEntryIfAbsent(name);
        RefusedWrites refused;
        m.profile_list.SaveSection(kProfileSection, refused);
        if (copy_ == winui::BST_CHECKED) {
            // The copy goes through the model: the current profile is loaded into it and the same
            // model is then saved under the new name.
            m.LoadProfile(m.current_profile);
            m.SaveProfile(name, refused);
        } else {
            ProfileModel::CreateEmptyProfile(name, refused);
        }
        drill_.report_refused(hwnd(), refused);
        end_dialog(1);
    }

private:
    CDrillApp& drill_;
    int copy_ = 0;
};

}  // namespace

std::uint32_t ProfileNameRefusal(std::string_view name, const CNamedList& profiles) {
    // Has to come before front(), which is undefined on an empty view.
    if (name.empty()) return kStrEmptyProfileName;
    if (name.front() == ' ') return kStrBadProfileName;
    // GCByteLength() is given a plain pointer, and a string_view need not end in a null.
    const std::string text(name);
    // "[" and "]" cannot stand in the names of the profile's sections.
    constexpr std::string_view kRefused = "&+,-/:\\~;\t[]";
    // Steps by whole characters, so the second byte of a double-byte character is not mistaken for
    // a refused one: a trail byte of 0x5C is no "\". The step is at least 1, which keeps the loop
    // moving whatever length comes back.
    for (std::size_t at = 0; at < text.size();) {
        const auto len = static_cast<std::size_t>(std::max(1, GCByteLength(0, text.c_str() + at, 0)));
        if (len == 1 && kRefused.find(text[at]) != std::string_view::npos) return kStrBadProfileName;
        at += len;
    }
    // With "Sales" in the list, "SALES" is refused as a duplicate.
    for (int i = 0; i < profiles.GetCount(); ++i)
        if (same_ascii_case(profiles.EntryAt(i).name, name)) return kStrDuplicateProfile;
    return 0;
}

void FillColumnChoice(Hwnd list, const CNamedList& columns, int star_flag) {
    (void)message_to(list, winui::LB_RESETCONTENT);
    (void)message_to(list, winui::LB_SETHORIZONTALEXTENT, 0);
    (void)message_to(list, winui::LB_ADDSTRING, 0, reinterpret_cast<LParam>("*"));
    // The horizontal extent stays at 0 here, since "*" is the only line.
    if (star_flag != 0) {
        (void)message_to(list, winui::LB_SETSEL, 1, 0);
        return;
    }
    int widest = 0;
    winui::DrawContext* dc = winui::get_dc(list);
    // Column i lands on line i + 1, below "*". The widest name in pixels becomes the scroll range;
    // without a device context it stays 0 and the list does not scroll sideways.
    for (int i = 0; i < columns.GetCount(); ++i) {
        const std::string& name = columns.EntryAt(i).name;
        (void)message_to(list, winui::LB_ADDSTRING, 0, reinterpret_cast<LParam>(name.c_str()));
        if (dc != nullptr) widest = std::max(widest, dc->text_extent(name).x);
    }
    if (dc != nullptr) winui::release_dc(list, dc);
    (void)message_to(list, winui::LB_SETHORIZONTALEXTENT, static_cast<WParam>(widest));
    if (columns.selection_mode())
        for (const int i : columns.selected())
            (void)message_to(list, winui::LB_SETSEL, 1, static_cast<LParam>(i + 1));
    (void)message_to(list, winui::LB_SETCARETINDEX, 0);
}

void ReadColumnChoice(Hwnd list, CNamedList& columns, int& star_flag) {
    const int count = static_cast<int>(std::max<LResult>(message_to(list, winui::LB_GETCOUNT), 0));
    // "*" wins over columns selected along with it: the list shrinks to that line, and the Columns
    // list keeps its entries for a later return.
    if (count > 0 && line_selected(list, 0)) {
        star_flag = 1;
        FillColumnChoice(list, columns, 1);
        return;
    }
    // One line that is not selected means "*" alone was just switched off, so the columns are
    // listed again from the model.
    if (count == 1) {
        star_flag = 0;
        FillColumnChoice(list, columns, 0);
        return;
    }
    if (message_to(list, winui::LB_GETSELCOUNT) > 0) {
        columns.RemoveAll();
        columns.set_selection_mode(true);
        for (int i = 1; i < count; ++i) {
            (void)columns.AddName(line_text(list, i));
            if (line_selected(list, i)) columns.MarkSelected(i - 1);
        }
        return;
    }
    const LResult caret = message_to(list, winui::LB_GETCARETINDEX);
    if (caret >= 0) (void)message_to(list, winui::LB_SETSEL, 1, static_cast<LParam>(caret));
    // Reached when the last selected column was switched off: with three columns there are four
    // lines and none selected, so the choice becomes "*".
    star_flag = 1;
    FillColumnChoice(list, columns, 1);
}

void AddQueryOptionsTemplates(winui::Module& m) {
    using namespace winui;
    m.add_dialog(
        {kQueryOptionsTemplate,
         "Volby dotazu",
         WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
         0,
         0,
         250,
         180,
         {{-1, "static", "Profil výstupu:", SS_LEFT, 8, 10, 60, 10},
          {kIdProfile, "combobox", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 70, 8, 170, 80},
          {-1, "static", "Výběr sloupců, které mají být zahrnuty ve výstupu", SS_LEFT, 8, 28, 232, 10},
          {kIdColumns, "listbox", "", LBS_MULTIPLESEL | LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL, 8,
           40, 160, 100},
          {kIdUseAsDefault, "button", "Použít jako předvolbu", BS_AUTOCHECKBOX | WS_TABSTOP, 8, 146, 160, 10},
          {kIdAddProfile, "button", "&Přidat profil", BS_PUSHBUTTON | WS_TABSTOP, 176, 40, 66, 14},
          {kIdDeleteProfile, "button", "S&mazat profil", BS_PUSHBUTTON | WS_TABSTOP, 176, 58, 66, 14},
          {kIdEditProfile, "button", "&Upravit profil...", BS_PUSHBUTTON | WS_TABSTOP, 176, 76, 66, 14},
          {IDOK, "button", "&Zavřít", BS_DEFPUSHBUTTON | WS_TABSTOP, 176, 122, 66, 14},
          {kIdHelp, "button", "&Nápověda", BS_PUSHBUTTON | WS_TABSTOP, 176, 140, 66, 14}}});
    m.add_dialog({kAddProfileTemplate,
                  "Přidání nového profilu",
                  WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                  0,
                  0,
                  220,
                  90,
                  {{-1, "static", "Zadání jména nového profilu:", SS_LEFT, 8, 8, 200, 10},
                   {kIdNewName, "edit", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 8, 20, 204, 12},
                   {kIdCopyCurrent, "button", "&Použít hodnoty aktuálního profilu jako předvolbu",
                    BS_AUTOCHECKBOX | WS_TABSTOP, 8, 40, 204, 10},
                   {IDOK, "button", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 66, 55, 14},
                   {IDCANCEL, "button", "&Zrušit", BS_PUSHBUTTON | WS_TABSTOP, 83, 66, 55, 14},
                   {kIdHelp, "button", "&Nápověda", BS_PUSHBUTTON | WS_TABSTOP, 146, 66, 55, 14}}});
}

std::intptr_t RunQueryOptions(CDrillApp& app) {
    CQueryOptionsDlg dlg(app);
    return dlg.do_modal();
}

std::intptr_t RunAddProfile(CDrillApp& app, Hwnd parent, std::string& name) {
    CAddProfileDlg dlg(app, parent);
    const std::intptr_t result = dlg.do_modal();
    // The dialog's name can hold typed text even after a cancel, for example when OK was refused
    // first, so it is passed on for result 1 alone.
    name = result == 1 ? dlg.name : std::string();
    return result;
}

}  // namespace cvn::sqlx
