// The profile editor: its pages, the SQLGEN rules and scope, the USRXIT
// user-exit fields, OK and Cancel.
#include "profile_editor.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "dialog_lists.hpp"
#include "drill_app.hpp"
#include "profile_model.hpp"
#include "rules_editor.hpp"
#include "settings.hpp"
#include "table_columns.hpp"

namespace cvn::sqlx {
namespace {

using winui::Hwnd;
using winui::LParam;
using winui::LResult;
using winui::WParam;

constexpr int kIdSource = 1153;
constexpr int kIdDatabase = 118;
constexpr int kIdProfile = 153;
// One control for each string in Page::instructions, paired by index in show_page().
constexpr int kIdInstructions[] = {140, 141, 142};
constexpr int kIdDimensionLabel = 129;
constexpr int kIdDimension = 131;
constexpr int kIdRestrict = 135;
constexpr int kIdGeneration = 136;
constexpr int kIdNoWhere = 133;
constexpr int kIdRefuse = 132;
constexpr int kIdRulesLabel = 160;
constexpr int kIdRules = 137;
constexpr int kIdNewRule = 150;
constexpr int kIdEditRule = 134;
constexpr int kIdRemoveRule = 126;
constexpr int kIdDllLabel = 177;
constexpr int kIdDll = 171;
constexpr int kIdBrowse = 111;
constexpr int kIdPre = 113;
constexpr int kIdPreLabel = 178;
constexpr int kIdPreFunction = 175;
constexpr int kIdPost = 112;
constexpr int kIdPostLabel = 179;
constexpr int kIdPostFunction = 173;
constexpr int kIdHelp = 192;

// One page: its button, bitmap stem, instruction strings, help context and controls.
struct Page {
    int button;
    const char* stem;
    std::array<std::uint32_t, 3> instructions;
    std::uint32_t help;
    std::vector<int> controls;
};
// The constructor builds bitmaps_ in this order and draw_page_button() uses one index for both, so
// the two must stay in step. A control missing from its page's list would not be shown or hidden
// when the page changes.
const Page kPages[] = {
    {kPageSqlGen,
     "SQLGEN",
     {1012, 1015, 1019},
     50103,
     {kIdDimensionLabel, kIdDimension, kIdRestrict, kIdGeneration, kIdNoWhere, kIdRefuse, kIdRulesLabel,
      kIdRules, kIdNewRule, kIdEditRule, kIdRemoveRule}},
    {kPageDefCol,
     "DEFCOL",
     {1013, 1016, 1018},
     kDefColHelp,
     std::vector<int>(DefColPage::kControls, DefColPage::kControls + DefColPage::kControlCount)},
    {kPageUsrXit,
     "USRXIT",
     {1014, 1017, 1020},
     50105,
     {kIdDllLabel, kIdDll, kIdBrowse, kIdPre, kIdPreLabel, kIdPreFunction, kIdPost, kIdPostLabel,
      kIdPostFunction}},
};

const Page& page_of(int button) {
    for (const Page& p : kPages)
        if (p.button == button) return p;
    // An unknown button falls back to the first page, so callers always get a valid reference.
    return kPages[0];
}

// A generation the edit holds that the scope takes (1 to 300).
bool valid_generation(const std::string& text) {
    int value = 0;
    // The number must fill the whole text: "12" passes, while "12a", " 12" and an empty text fail.
    // A number too large for int is reported through ec and fails too.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= kMinGeneration &&
           value <= kMaxScopeGeneration;
}

// Edits the application's profile in place and keeps copies for Cancel. Values go from the
// controls to the fields by update_data(true), and from the fields to the Scope list and the
// user-exit settings by store_page_values(). The rules go from the list box to the profile by
// rebuild_rules(). Most handlers run inside act(), which does the exchange around them.
class CProfileEditorDlg : public winui::Dialog {
public:
    // The copies are taken here, before on_init_dialog() reloads the profile and adds entries, so
    // Cancel returns to the state before any of that. The DEFCOL page receives act() as a
    // callback, which puts its actions through the same exchange and checks as those of this
    // class.
    explicit CProfileEditorDlg(CDrillApp& app)
        : Dialog(app, kProfileEditorTemplate, winui::get_active_window()),
          drill_(app),
          m_(app.profile),
          kept_exit_(app.user_exit),
          kept_scope_(app.profile.scope.Clone()),
          kept_tables_(app.profile.tables.Clone()),
          defcol_(*this, app, [this](std::function<void()> action) { act(std::move(action)); }) {
        for (const Page& p : kPages) {
            on_command(p.button, winui::BN_CLICKED,
                       [this, id = p.button] { act([this, id] { show_page(id); }); });
            // Pushed in kPages order, the "X" picture first and the "D" picture second, as
            // draw_page_button() expects.
            bitmaps_.push_back(
                {winui::create_bitmap(std::string(p.stem) + "X", kPageBitmapWidth, kPageBitmapHeight),
                 winui::create_bitmap(std::string(p.stem) + "D", kPageBitmapWidth, kPageBitmapHeight)});
        }
        on_message(winui::WM_DRAWITEM, [this](WParam, LParam lp) { return draw_page_button(lp); });
        on_command(kIdDimension, winui::CBN_SELCHANGE, [this] { act([this] { dimension_chosen(); }); });
        for (const int id : {kIdRestrict, kIdNoWhere, kIdRefuse})
            on_command(id, winui::BN_CLICKED, [this] { act([this] { store_page_values(); }); });
        // Leaving the generation stores it when it is valid; an invalid one is
        // reported by the next action, which it blocks.
        on_command(kIdGeneration, winui::EN_KILLFOCUS, [this] {
            if (valid_generation(item_text(kIdGeneration))) act([this] { store_page_values(); });
        });
        on_command(kIdNewRule, winui::BN_CLICKED, [this] { act([this] { new_rule(); }); });
        on_command(kIdEditRule, winui::BN_CLICKED, [this] { act([this] { edit_rule(); }); });
        on_command(kIdRules, winui::LBN_DBLCLK, [this] { act([this] { edit_rule(); }); });
        // A new selection changes no stored value. It just decides whether the edit and remove
        // buttons are open, so no exchange is made.
        on_command(kIdRules, winui::LBN_SELCHANGE, [this] { update_states(); });
        on_command(kIdRemoveRule, winui::BN_CLICKED, [this] { act([this] { remove_rule(); }); });
        on_command(kIdBrowse, winui::BN_CLICKED, [this] { act([this] { browse(); }); });
        on_command(kIdHelp, winui::BN_CLICKED,
                   [this] { (void)drill_.win_help(hwnd(), page_of(page_).help); });
    }

protected:
    bool on_init_dialog() override {
        page_ = kPageSqlGen;
        drill_.help_context = page_of(page_).help;
        for (const int id : {kIdSource, kIdDatabase, kIdProfile})
            (void)message_to(item(id), winui::WM_SETFONT, drill_.dialog_font, 1);
        set_item_text(kIdSource, drill_.login.data_source);
        // The database name is shown only when the login flags say that one is in use and it isn't
        // empty; otherwise the text stays blank as in the template.
        if ((drill_.login.flags & kFlagDatabase) != 0 && !drill_.login.database.empty())
            set_item_text(kIdDatabase, drill_.login.database);
        set_item_text(kIdProfile, m_.current_profile);

        // Loading comes before the loop below, which compares the loaded Rules names with the
        // drill point's dimensions and adds those that are missing.
        m_.LoadProfile(m_.current_profile);
        // Every dimension of the drill point gets a Rules entry, unrestricted.
        for (int i = 0; i < m_.dimensions.GetCount(); ++i) {
            const std::string name = m_.dimensions.GetNameAt(i);
            // Rules and Scope are parallel lists: the entry at one index in both belongs to the
            // same dimension. A name is therefore added together with its Scope entry, and a name
            // already present gets neither.
            if (m_.rules.IndexOf(name) >= 0) continue;
            (void)m_.rules.AddName(name);
            (void)m_.scope.AddEntry(ScopeEntry(0, 0, 1));
        }
        (void)m_.dimensions.SetCurrentIndex(0);

        // The fields must hold the current settings before the first update_data(false). Otherwise
        // the page would show blanks, and the next store_page_values() would save those blanks as
        // the user-exit settings.
        user_dll_ = drill_.user_exit.user_dll;
        pre_function_ = drill_.user_exit.pre_function;
        post_function_ = drill_.user_exit.post_function;
        f_pre_ = drill_.user_exit.f_pre;
        f_post_ = drill_.user_exit.f_post;

        defcol_.set_up();
        m_.dimensions.FillComboBox(item(kIdDimension));
        // Sets the three scope fields from the current entry, so that the exchange on the next
        // line has real values to show.
        scope_to_controls();
        (void)update_data(false);
        show_page(kPageSqlGen);
        return true;
    }
    void do_data_exchange(winui::DataExchange& dx) override {
        dx.check(kIdRestrict, restrict_);
        dx.text(kIdGeneration, generation_);
        // This check runs in every exchange from the controls, whichever page is shown, so an
        // invalid generation also stops actions on the other pages.
        dx.int_range(kIdGeneration, generation_, kMinGeneration, kMaxScopeGeneration);
        // The radio value is the position in the group that starts at 133: 0 for 133 and 1 for
        // 132. It relies on the template keeping the two buttons next to each other, with WS_GROUP
        // on the first and on the control after the second.
        dx.radio(kIdNoWhere, action_);
        dx.text(kIdDll, user_dll_);
        dx.check(kIdPre, f_pre_);
        dx.text(kIdPreFunction, pre_function_);
        dx.check(kIdPost, f_post_);
        dx.text(kIdPostFunction, post_function_);
    }
    // The order matters: the exchange fills the fields, store_page_values() moves them into the
    // Scope list and the user-exit settings, and rebuild_rules() takes over the list box. Only
    // then do the saves below see the latest state.
    void on_ok() override {
        if (!update_data(true)) return;
        store_page_values();
        rebuild_rules();
        // One record collects the refusals of all the sections, so the user gets a single report
        // at the end. The dialog closes after it even when something was refused.
        RefusedWrites refused;
        m_.rules.SaveSection(profile_section(m_.current_profile, "Rules"), refused);
        m_.scope.SaveSection(profile_section(m_.current_profile, "Scope"), refused);
        defcol_.save(refused);
        const UserExitSettings& u = drill_.user_exit;
        // The results go into an array so that all five writes are made. Joined with && they would
        // stop at the first refusal and leave the later values unwritten.
        const bool written[] = {WriteUserExitText(UserExitText::UserDll, u.user_dll),
                                WriteUserExitText(UserExitText::PreFunction, u.pre_function),
                                WriteUserExitText(UserExitText::PostFunction, u.post_function),
                                WriteUserExitFlag(UserExitFlag::Pre, u.f_pre),
                                WriteUserExitFlag(UserExitFlag::Post, u.f_post)};
        if (std::find(std::begin(written), std::end(written), false) != std::end(written))
            NoteRefused(refused, "UserExit");
        drill_.report_refused(hwnd(), refused);
        end_dialog(1);
    }
    // Nothing is written; the rules come back from the file, the pending
    // links go, and the scope and user-exit settings taken from the
    // controls are put back as they were before the editor opened, so that
    // a cancelled library change is never loaded; the tables list goes
    // back to the profile's, so no table of a dropped link joins the query.
    void on_cancel() override {
        m_.rules.LoadSection(profile_section(m_.current_profile, "Rules"));
        if (m_.links_edited != 0) {
            m_.links_edited = 0;
            m_.pending_links.RemoveAll();
        }
        // The saved copies are moved out and not cloned again, which is fine once, as the dialog
        // ends right after.
        m_.scope = std::move(kept_scope_);
        m_.tables = std::move(kept_tables_);
        drill_.user_exit = kept_exit_;
        end_dialog(winui::IDCANCEL);
    }

private:
    // Takes the values (an invalid generation stops here with its
    // message), runs the action, shows the values again.
    void act(const std::function<void()>& action) {
        // Without this early return an action would run on fields that don't match the controls,
        // and the refresh after it would wipe what the user typed.
        if (!update_data(true)) return;
        action();
        (void)update_data(false);
        // Comes last because the action and the refresh can change the check box and the list
        // selection that the enabled states depend on.
        update_states();
    }
    void show_page(int button) {
        // Set before anything is redrawn: draw_page_button() and update_states() both compare
        // against page_.
        page_ = button;
        const Page& p = page_of(button);
        drill_.help_context = p.help;
        for (std::size_t i = 0; i < 3; ++i)
            set_item_text(kIdInstructions[i], drill_.load_string(p.instructions[i]));
        for (const Page& other : kPages) {
            for (const int id : other.controls) show_item(id, other.button == button);
            // All three buttons are repainted, since the page being left must change its picture
            // as well as the one being opened.
            winui::invalidate(item(other.button));
        }
        if (button == kPageSqlGen) {
            set_item_text(kIdDimensionLabel, drill_.load_string(kStrDimensionLabel));
            const Hwnd combo = item(kIdDimension);
            // Starting at -1 searches the whole list. If the current Rules name isn't among the
            // drill point's dimensions, the first entry is selected instead.
            const LResult at = message_to(combo, winui::CB_FINDSTRINGEXACT, static_cast<WParam>(-1),
                                          reinterpret_cast<LParam>(m_.rules.GetCurrentName().c_str()));
            (void)message_to(combo, winui::CB_SETCURSEL, static_cast<WParam>(at < 0 ? 0 : at));
            const Hwnd list = item(kIdRules);
            // A dimension with no rules may have no list at all. The list box is then emptied by
            // hand and its scroll width reset, or the previous dimension's rules would remain on
            // view. The box is always refilled from the profile here, so an edit not passed
            // through rebuild_rules() would be lost.
            if (const std::unique_ptr<CNamedList>& rules = m_.rules.CurrentChildSlot(); rules != nullptr) {
                rules->FillListBox(list);
            } else {
                (void)message_to(list, winui::LB_RESETCONTENT);
                (void)message_to(list, winui::LB_SETHORIZONTALEXTENT, 0);
            }
            scope_to_controls();
            (void)message_to(list, winui::LB_SETCURSEL,
                             static_cast<WParam>(message_to(list, winui::LB_GETCOUNT) > 0 ? 0 : -1));
        } else if (button == kPageDefCol) {
            defcol_.show();
        } else if (button == kPageUsrXit) {
            set_item_text(kIdDimensionLabel, drill_.load_string(kStrDimension));
        }
        (void)update_data(false);
        // Runs after the exchange and the list selection above, because it reads both from the
        // controls and not from the fields.
        update_states();
        (void)winui::set_focus(item(winui::IDOK));
    }
    // The page buttons: the shown page's "X" bitmap, the others' "D".
    LResult draw_page_button(LParam lp) {
        auto* d = reinterpret_cast<winui::DrawItemStruct*>(lp);
        // Returning 0 leaves the message unhandled, and 1 says that the button has been drawn.
        // Other owner-drawn controls fall through to 0.
        if (d == nullptr || d->ctl_type != winui::ODT_BUTTON) return 0;
        for (std::size_t i = 0; i < std::size(kPages); ++i) {
            if (static_cast<int>(d->ctl_id) != kPages[i].button) continue;
            const winui::BitmapHandle b = kPages[i].button == page_ ? bitmaps_[i].first : bitmaps_[i].second;
            d->dc->draw_bitmap(b, d->rect.left, d->rect.top, kPageBitmapWidth, kPageBitmapHeight);
            return 1;
        }
        return 0;
    }
    // The Scope entry at the Rules list's current index into 135, 136, 133/132.
    void scope_to_controls() {
        // The Rules index picks the Scope entry, and the Scope list's own current index is moved
        // to match, so both lists point at the same dimension.
        const std::string entry = m_.scope.GetNameAt(m_.rules.GetCurrentIndex());
        (void)m_.scope.SetCurrentIndex(m_.rules.GetCurrentIndex());
        // An entry is two flag characters followed by the generation. "105" gives a ticked
        // restriction, action 0 and generation 5; "0112" gives no restriction, action 1 and
        // generation 12. Any character but '0' counts as set.
        restrict_ = !entry.empty() && entry[0] != '0' ? winui::BST_CHECKED : winui::BST_UNCHECKED;
        action_ = entry.size() > 1 && entry[1] != '0' ? 1 : 0;
        int generation = 0;
        if (entry.size() > 2)
            (void)std::from_chars(entry.data() + 2, entry.data() + entry.size(), generation);
        generation_ = generation;
    }
    // Copies the fields out and doesn't read the controls, so it has to follow a successful
    // update_data(true). The user-exit settings are replaced as a whole, whichever page is open.
    void store_page_values() {
        drill_.user_exit = {user_dll_, pre_function_, post_function_, f_pre_, f_post_};
        const int at = m_.rules.GetCurrentIndex();
        // The index check covers a Rules list with no current entry and a Scope list shorter than
        // Rules; the scope values are then not stored. The action and generation are stored even
        // when the restriction is off, so they return when it is ticked again.
        if (at >= 0 && at < m_.scope.GetCount())
            m_.scope.EntryAt(at).name =
                ScopeEntry(restrict_ == winui::BST_CHECKED ? 1 : 0, action_ == 1 ? 1 : 0, generation_);
    }
    void update_states() {
        const bool sqlgen = page_ == kPageSqlGen;
        // Read from the control, so the generation and the two choices follow the tick directly.
        // On the other pages all of them are disabled as well as hidden.
        const bool restricted = item_checked(kIdRestrict);
        for (const int id : {kIdGeneration, kIdNoWhere, kIdRefuse}) enable_item(id, sqlgen && restricted);
        const bool selected = message_to(item(kIdRules), winui::LB_GETCURSEL) >= 0;
        enable_item(kIdEditRule, sqlgen && selected);
        enable_item(kIdRemoveRule, sqlgen && selected);
        defcol_.update_states(page_ == kPageDefCol);
    }
    // Nothing of the dimension being left is stored here. Its check boxes were stored by their
    // clicks and its generation when the edit lost the focus, so scope_to_controls() can overwrite
    // the fields. FindEntry() is called to move the Rules list to the new name, and it must come
    // first, as the scope and the rules shown both follow that list's current index.
    void dimension_chosen() {
        const LResult sel = message_to(item(kIdDimension), winui::CB_GETCURSEL);
        (void)m_.dimensions.SetCurrentIndex(static_cast<int>(sel));
        (void)m_.rules.FindEntry(m_.dimensions.GetCurrentName());
        scope_to_controls();
        (void)update_data(false);
        show_page(kPageSqlGen);
    }
    // The current dimension's rule list from 137 (made when it has none).
    void rebuild_rules() {
        // This is a reference to the slot inside the Rules list, so a list made here belongs to
        // the profile at once. The box's whole content is read again after each change, which
        // keeps the two in the same order.
        std::unique_ptr<CNamedList>& rules = m_.rules.CurrentChildSlot();
        if (rules == nullptr) rules = std::make_unique<CNamedList>();
        rules->ReadListBox(item(kIdRules));
    }
    // The rule dialogs are given the application object and not a dimension, so the profile's
    // current dimension is matched to the combo box before they open.
    void choose_dimension() {
        (void)m_.dimensions.SetCurrentIndex(
            static_cast<int>(message_to(item(kIdDimension), winui::CB_GETCURSEL)));
    }
    void new_rule() {
        choose_dimension();
        const std::optional<std::string> entry = NewRule(drill_);
        const Hwnd list = item(kIdRules);
        if (entry) {
            // The new rule goes right after the selected one: with index 1 selected it lands at 2.
            // With no selection it goes to the top.
            const LResult sel = message_to(list, winui::LB_GETCURSEL);
            (void)message_to(list, winui::LB_INSERTSTRING, static_cast<WParam>(sel >= 0 ? sel + 1 : 0),
                             reinterpret_cast<LParam>(entry->c_str()));
            // A list box doesn't widen its horizontal scroll range for longer lines by itself, so
            // a long rule could otherwise not be scrolled into view.
            widen_extent(list, *entry);
            rebuild_rules();
        }
        const LResult count = message_to(list, winui::LB_GETCOUNT);
        if (count > 0) (void)message_to(list, winui::LB_SETCURSEL, static_cast<WParam>(count - 1));
        // Set again after the rule dialog, so that help leads to the page now in front.
        drill_.help_context = page_of(page_).help;
    }
    void edit_rule() {
        const Hwnd list = item(kIdRules);
        const LResult sel = message_to(list, winui::LB_GETCURSEL);
        // A double click can arrive with no rule selected, so the check is needed although the
        // edit button is disabled in that case.
        if (sel < 0) return;
        choose_dimension();
        std::string entry = line_text(list, static_cast<int>(sel));
        // A list box has no message to replace a line, so the old one is deleted and the new one
        // inserted at the same index. Deleting drops the selection, which is why it is set again.
        // If the dialog returns false, the list and the profile stay as they are.
        if (EditRule(drill_, entry)) {
            (void)message_to(list, winui::LB_DELETESTRING, static_cast<WParam>(sel));
            (void)message_to(list, winui::LB_INSERTSTRING, static_cast<WParam>(sel),
                             reinterpret_cast<LParam>(entry.c_str()));
            widen_extent(list, entry);
            (void)message_to(list, winui::LB_SETCURSEL, static_cast<WParam>(sel));
            rebuild_rules();
        }
        drill_.help_context = page_of(page_).help;
    }
    void remove_rule() {
        const Hwnd list = item(kIdRules);
        const LResult sel = message_to(list, winui::LB_GETCURSEL);
        if (sel < 0) return;
        (void)message_to(list, winui::LB_DELETESTRING, static_cast<WParam>(sel));
        rebuild_rules();
        // The selection moves to the rule above: after removing index 2 it is 1, and after
        // removing index 0 it stays at 0. An emptied list gets no selection, and the
        // update_states() call in act() then closes the edit and remove buttons.
        if (message_to(list, winui::LB_GETCOUNT) > 0)
            (void)message_to(list, winui::LB_SETCURSEL, static_cast<WParam>(sel > 0 ? sel - 1 : 0));
    }
    void browse() {
        winui::FileDialog f;
        f.owner = hwnd();
        f.default_ext = "dll";
        f.file = "*.dll";
        f.filter = drill_.load_string(kStrDllFilter) + drill_.load_string(kStrFilterAll);
        f.flags = winui::OFN_HIDEREADONLY;
        // Only the field is set; act() copies it to the edit afterwards. The user-exit settings
        // take the new library at the next store_page_values(), which on_ok() calls before saving.
        if (winui::get_open_file_name(f)) user_dll_ = f.file;
    }

    CDrillApp& drill_;
    // A reference to the application's own profile, so edits are visible outside the dialog before
    // OK.
    ProfileModel& m_;
    // What Cancel puts back.
    UserExitSettings kept_exit_;
    // A deep enough copy is needed because store_page_values() rewrites the Scope entries in
    // place.
    CNamedList kept_scope_;
    // The table links dialog adds the tables of a new link to the model's
    // list at once.
    CNamedList kept_tables_;
    DefColPage defcol_;
    std::vector<std::pair<winui::BitmapHandle, winui::BitmapHandle>> bitmaps_;  // "X", "D" per page
    int page_ = kPageSqlGen;
    // These fields mirror the controls through do_data_exchange(). The three scope values belong
    // to the current dimension and are reloaded by scope_to_controls() whenever it changes.
    int restrict_ = 0;
    int generation_ = 1;
    int action_ = 0;  // 0 no WHERE clause (133), 1 refuse (132)
    std::string user_dll_;
    std::string pre_function_;
    std::string post_function_;
    int f_pre_ = 0;
    int f_post_ = 0;
};

}  // namespace

void AddProfileEditorTemplate(winui::Module& m) {
    using namespace winui;
    // Owner-drawn buttons send WM_DRAWITEM to the dialog, which paints the page bitmaps; the
    // captions in the template are not drawn by the system.
    constexpr std::uint32_t kPageButton = BS_OWNERDRAW | WS_TABSTOP;
    // The controls of the three pages share the same area and overlap here. They become readable
    // when show_page() hides those of the other two pages, so a new page control also needs its id
    // in that page's list.
    m.add_dialog(
        {kProfileEditorTemplate,
         "Editor profilu",
         WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
         0,
         0,
         320,
         250,
         {{kPageSqlGen, "button", "SQLGEN", kPageButton, 8, 6, 72, 24},
          {kPageDefCol, "button", "DEFCOL", kPageButton, 84, 6, 72, 24},
          {kPageUsrXit, "button", "USRXIT", kPageButton, 160, 6, 72, 24},
          {-1, "static", "Zdroj dat:", SS_LEFT, 8, 36, 50, 10},
          {kIdSource, "static", "", SS_LEFT, 60, 36, 100, 10},
          {-1, "static", "Databáze:", SS_LEFT, 164, 36, 50, 10},
          {kIdDatabase, "static", "", SS_LEFT, 216, 36, 96, 10},
          {-1, "static", "Profil:", SS_LEFT, 8, 48, 50, 10},
          {kIdProfile, "static", "", SS_LEFT, 60, 48, 250, 10},
          {-1, "button", "Instrukce", BS_GROUPBOX, 8, 60, 304, 46},
          {kIdInstructions[0], "static", "", SS_LEFT, 14, 70, 292, 10},
          {kIdInstructions[1], "static", "", SS_LEFT, 14, 81, 292, 10},
          {kIdInstructions[2], "static", "", SS_LEFT, 14, 92, 292, 10},
          {kIdDimensionLabel, "static", "Dimenze: ", SS_LEFT, 8, 112, 50, 10},
          {kIdDimension, "combobox", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 60, 110, 120, 80},
          {kIdRestrict, "button", "Uživatel musí dosáhnout alespoň generace:", BS_AUTOCHECKBOX | WS_TABSTOP,
           8, 128, 170, 10},
          {kIdGeneration, "edit", "", WS_TABSTOP | WS_BORDER, 180, 126, 30, 12},
          {kIdNoWhere, "button", "Negenerovat klauzuli Where", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 16,
           142, 140, 10},
          {kIdRefuse, "button", "Nepovolit operaci Tarvex", BS_AUTORADIOBUTTON, 160, 142, 140, 10},
          {kIdRulesLabel, "static", "Pravidla pro generování SQL", SS_LEFT | WS_GROUP, 8, 158, 200, 10},
          {kIdRules, "listbox", "", LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL, 8, 170, 240, 50},
          {kIdNewRule, "button", "No&vé...", BS_PUSHBUTTON | WS_TABSTOP, 254, 170, 58, 14},
          {kIdEditRule, "button", "&Upravit...", BS_PUSHBUTTON | WS_TABSTOP, 254, 188, 58, 14},
          {kIdRemoveRule, "button", "O&dstranit", BS_PUSHBUTTON | WS_TABSTOP, 254, 206, 58, 14},
          {120, "static", "Tabulky v databázi", SS_LEFT, 8, 110, 96, 10},
          {149, "listbox", "", LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL, 8, 120, 96, 44},
          {103, "button", "&Kopírovat->", BS_PUSHBUTTON | WS_TABSTOP, 108, 124, 50, 14},
          {104, "button", "O&dstranit", BS_PUSHBUTTON | WS_TABSTOP, 108, 142, 50, 14},
          {121, "static", "Tabulky v profilu", SS_LEFT, 162, 110, 96, 10},
          {166, "listbox", "", LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL, 162, 120, 96, 44},
          {122, "static", "Sloupce ve vybrané tabulce", SS_LEFT, 8, 166, 96, 10},
          {114, "listbox", "", LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL, 8, 176, 96, 44},
          {101, "button", "Ko&pírovat->", BS_PUSHBUTTON | WS_TABSTOP, 108, 180, 50, 14},
          {102, "button", "Od&stranit", BS_PUSHBUTTON | WS_TABSTOP, 108, 198, 50, 14},
          {123, "static", "Seznam definovaných sloupců", SS_LEFT, 162, 166, 96, 10},
          {124, "listbox", "", LBS_MULTIPLESEL | LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL, 162, 176,
           96, 44},
          {1157, "button", "Povolit SELECT *", BS_AUTOCHECKBOX | WS_TABSTOP, 262, 120, 54, 20},
          {108, "button", "P&ropojení tabulek...", BS_PUSHBUTTON | WS_TABSTOP, 262, 146, 54, 20},
          {kIdDllLabel, "static", "Uživatelská knihovna DLL", SS_LEFT, 8, 112, 200, 10},
          {kIdDll, "edit", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 8, 124, 240, 12},
          {kIdBrowse, "button", "&Procházet...", BS_PUSHBUTTON | WS_TABSTOP, 254, 123, 58, 14},
          {kIdPre, "button", "Vyvolat uživatelskou proceduru před připojením", BS_AUTOCHECKBOX | WS_TABSTOP,
           8, 144, 240, 10},
          {kIdPreLabel, "static", "Funkce před připojením", SS_LEFT, 16, 158, 100, 10},
          {kIdPreFunction, "edit", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 120, 156, 128, 12},
          {kIdPost, "button", "Vyvolat uživatelskou proceduru po získání dat", BS_AUTOCHECKBOX | WS_TABSTOP,
           8, 176, 240, 10},
          {kIdPostLabel, "static", "Funkce po získání dat", SS_LEFT, 16, 190, 100, 10},
          {kIdPostFunction, "edit", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 120, 188, 128, 12},
          {IDOK, "button", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 96, 228, 60, 14},
          {IDCANCEL, "button", "&Zrušit", BS_PUSHBUTTON | WS_TABSTOP, 162, 228, 60, 14},
          {kIdHelp, "button", "&Nápověda", BS_PUSHBUTTON | WS_TABSTOP, 228, 228, 60, 14}}});
}

// Gives 1 after OK, also when some writes were refused, and IDCANCEL after Cancel. The dialog
// object must outlive do_modal(), as its handlers hold a pointer to it.
int RunProfileEditor(CDrillApp& app) {
    CProfileEditorDlg dlg(app);
    return static_cast<int>(dlg.do_modal());
}

}  // namespace cvn::sqlx
