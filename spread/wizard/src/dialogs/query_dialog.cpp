// The open/save dialog: server, local store or file; the checks of OK.
#include "query_dialog.hpp"

#include <cstring>

#include "cvn/util/text_file.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/window.hpp"
#include "item_list.hpp"
#include "mbtext32.h"
#include "query_records.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

using winui::ItemTemplate;

// The same object type goes into the listing and into the lookup before a save, so the overwrite
// check concerns the kind of object the list shows.
constexpr std::uint32_t kQueryObject = 0x10000;
constexpr std::uint32_t kHelpOpen = 60009;
constexpr std::uint32_t kHelpSave = 60002;
// One limit for typed, picked and preset names: the edit control, the data exchange and each
// cut_text call in this dialog use it, so a change here reaches them all.
constexpr std::size_t kNameChars = 8;
constexpr int kServerRadio = 201;
constexpr int kClientRadio = 202;
constexpr int kNameEdit = 301;
constexpr int kObjectList = 501;
constexpr int kAppCombo = 601;
constexpr int kDbCombo = 602;
constexpr int kLoginServer = 803;
constexpr int kLoginApp = 801;
constexpr int kLoginDb = 802;
// One check box with two meanings: the lock option when opening, the report script option when
// saving. on_init_dialog sets its text by mode.
constexpr int kOptionBox = 1064;
constexpr int kFileButton = 706;
constexpr int kHelpButton = 102;

}  // namespace

void add_dialog_templates(winui::Module& m) {
    using winui::IDC_STATIC;
    constexpr const char* B = "button";
    constexpr const char* S = "static";
    constexpr const char* E = "edit";
    constexpr const char* L = "listbox";
    constexpr const char* C = "combobox";
    constexpr std::uint32_t kPush = winui::BS_PUSHBUTTON | winui::WS_TABSTOP;
    constexpr std::uint32_t kRadio = winui::BS_AUTORADIOBUTTON | winui::WS_TABSTOP;
    // Sorting suits the application list only. The database combo takes this style without
    // CBS_SORT, because its first line must stay the "all databases" entry, which other methods
    // recognise by index 0.
    constexpr std::uint32_t kCombo =
        winui::CBS_DROPDOWNLIST | winui::CBS_SORT | winui::WS_VSCROLL | winui::WS_TABSTOP;
    winui::DialogTemplate t;
    t.id = kQueryFileDialog;
    t.caption = "Průvodce pro získávání dat Corvane";
    t.style = winui::WS_POPUP | winui::WS_CAPTION | winui::WS_SYSMENU | winui::DS_MODALFRAME;
    t.cx = 280;
    t.cy = 200;
    // WS_GROUP on the server radio and again on the name edit encloses exactly the two radios, so
    // they switch each other off and their order gives the exchange 0 for server and 1 for client.
    t.items = {
        ItemTemplate{IDC_STATIC, B, "Umístění", winui::BS_GROUPBOX, 7, 4, 130, 26},
        ItemTemplate{kServerRadio, B, "&Server", kRadio | winui::WS_GROUP, 13, 15, 50, 10},
        ItemTemplate{kClientRadio, B, "&Klient", kRadio, 75, 15, 50, 10},
        ItemTemplate{IDC_STATIC, S, "Jméno dotazu:", 0, 7, 37, 60, 8},
        ItemTemplate{kNameEdit, E, "",
                     winui::ES_AUTOHSCROLL | winui::WS_BORDER | winui::WS_TABSTOP | winui::WS_GROUP, 70, 35,
                     67, 13},
        ItemTemplate{IDC_STATIC, S, "Objekty dotazu:", 0, 7, 53, 60, 8},
        ItemTemplate{
            kObjectList, L, "",
            winui::LBS_NOTIFY | winui::LBS_SORT | winui::WS_VSCROLL | winui::WS_BORDER | winui::WS_TABSTOP, 7,
            63, 130, 70},
        ItemTemplate{IDC_STATIC, S, "Aplikace:", 0, 7, 141, 50, 8},
        ItemTemplate{kAppCombo, C, "", kCombo, 60, 139, 77, 80},
        ItemTemplate{IDC_STATIC, S, "Databáze:", 0, 7, 157, 50, 8},
        ItemTemplate{kDbCombo, C, "", kCombo & ~winui::CBS_SORT, 60, 155, 77, 80},
        ItemTemplate{IDC_STATIC, B, "Informace o připojení", winui::BS_GROUPBOX, 145, 4, 128, 50},
        ItemTemplate{kLoginServer, S, "", 0, 151, 15, 118, 8},
        ItemTemplate{kLoginApp, S, "", 0, 151, 27, 118, 8},
        ItemTemplate{kLoginDb, S, "", 0, 151, 39, 118, 8},
        ItemTemplate{kOptionBox, B, "", winui::BS_AUTOCHECKBOX | winui::WS_TABSTOP, 7, 175, 130, 10},
        ItemTemplate{winui::IDOK, B, "OK", winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP, 223, 64, 50, 14},
        ItemTemplate{winui::IDCANCEL, B, "Zrušit", kPush, 223, 81, 50, 14},
        ItemTemplate{kFileButton, B, "Souborový systém...", kPush, 193, 98, 80, 14},
        ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 223, 115, 50, 14},
    };
    m.add_dialog(std::move(t));
}

// The option is worked on as a copy, 0 when the caller passes no address. The caller's flag is
// written only by on_ok and file_system, so a run that is cancelled before either gets that far
// leaves it as it was.
CQueryFileDialog::CQueryFileDialog(QueryLocation* loc, bool open_mode, std::int32_t* option, CVN_HCTX login,
                                   winui::Hwnd parent)
    : Dialog(wizard_app(), kQueryFileDialog, parent),
      loc_(loc),
      open_mode_(open_mode),
      option_address_(option),
      option_(option != nullptr ? *option : 0),
      login_(login) {
    // The results of the refill methods are dropped in these handlers: a refill that fails has
    // already ended the dialog through cancel_run, and nothing follows it here.
    on_command(kServerRadio, winui::BN_CLICKED, [this] { to_server(); });
    on_command(kClientRadio, winui::BN_CLICKED, [this] { (void)to_client(); });
    on_command(kFileButton, winui::BN_CLICKED, [this] { file_system(); });
    on_command(kHelpButton, winui::BN_CLICKED,
               [this] { (void)app().win_help(hwnd(), open_mode_ ? kHelpOpen : kHelpSave); });
    on_command(kAppCombo, winui::CBN_SELCHANGE, [this] { (void)application_changed(); });
    on_command(kDbCombo, winui::CBN_SELCHANGE, [this] { (void)fill_objects(); });
    on_command(kObjectList, winui::LBN_SELCHANGE, [this] { object_picked(); });
}

CQueryFileDialog::~CQueryFileDialog() = default;

// Carries the name, the option and the place between controls and members. object_picked and
// typing change only the edit control, so name_ is current only after update_data(true).
void CQueryFileDialog::do_data_exchange(winui::DataExchange& dx) {
    dx.text(kNameEdit, name_, kNameChars);
    dx.check(kOptionBox, option_);
    dx.radio(kServerRadio, place_);
}

void CQueryFileDialog::centre() {
    // As the step pages: the client rectangle widened by 10 and heightened
    // by 29 pixels, centred on the desktop.
    const winui::Rect r = winui::client_rect(hwnd());
    const int width = r.width() + 10;
    const int height = r.height() + 29;
    (void)winui::move_window(hwnd(), (winui::kScreen.width() - width) / 2,
                             (winui::kScreen.height() - height) / 2, width, height);
}

// Prepares the controls from the login, then fills the lists in a chain: applications, databases,
// objects. A false from one of the fills means cancel_run has already ended the dialog, so each is
// checked before going on.
bool CQueryFileDialog::on_init_dialog() {
    centre();
    winui::set_window_text(hwnd(), load_text(open_mode_ ? kStrOpenCaption : kStrSaveCaption));
    set_item_text(kOptionBox, load_text(open_mode_ ? kStrLockOption : kStrScriptOption));
    // Has to come before any listing: active_.instance is what the lists are freed with and what a
    // local context is created from, and the login's application is the one preselected.
    if (CvnGetActiveEx(login_, &active_) != 0) {
        cancel_run();
        return false;
    }
    set_item_text(kLoginServer, field_text(active_.server, sizeof active_.server));
    set_item_text(kLoginApp, field_text(active_.application, sizeof active_.application));
    set_item_text(kLoginDb, field_text(active_.database, sizeof active_.database));
    place_ = 0;
    // The listing methods ask whatever context the location holds, so it is set to the login
    // before the first fill.
    loc_->context = login_;
    enable_item(kFileButton, false);
    (void)winui::send_message(item(kNameEdit), winui::EM_LIMITTEXT, kNameChars);
    (void)update_data(false);
    const std::string login_app = field_text(active_.application, sizeof active_.application);
    const std::string login_db = field_text(active_.database, sizeof active_.database);
    const std::string loc_app = field_text(loc_->application, sizeof loc_->application);
    const std::string loc_db = field_text(loc_->database, sizeof loc_->database);
    const bool object = is_object_location(*loc_);
    const std::string loc_name = field_text(loc_->name, sizeof loc_->name);
    if (!fill_applications()) return false;
    std::string app = login_app;
    std::string db = login_db;
    // Opening starts at the login's application and database. Saving prefers those of the
    // location, so a query goes back to where it came from unless the user chooses otherwise.
    if (!open_mode_) {
        if (!loc_app.empty() && loc_app != login_app) app = loc_app;
        if (!loc_db.empty()) db = loc_db;
    }
    // fill_applications has already selected the login's application and filled what depends on
    // it, so this is repeated only for another application or when the selected line differs from
    // the wanted text, if only in case: with "acme" wanted and "Acme" selected, the step runs
    // again.
    if (app != login_app || combo_text(kAppCombo) != app) {
        (void)select_in_combo(kAppCombo, app);
        if (!application_changed()) return false;
    }
    (void)select_in_combo(kDbCombo, db);
    // The database was selected by code, so the object list is refilled here. If the name was not
    // in the combo, the selection stays on the first line and the objects of all databases are
    // listed.
    if (!fill_objects()) return false;
    // Must follow the last fill, since fill_objects empties the name and the edit control.
    if (!open_mode_ && object) {
        name_ = cut_text(loc_name, kNameChars);
        set_item_text(kNameEdit, name_);
    }
    return true;
}

// Selects the first matching line and answers true. Without a match the selection stays as it was.
bool CQueryFileDialog::select_in_combo(int id, const std::string& text) {
    // The whole name, as the server matches names: letter case does not
    // count ("acme" is "Acme"), but a name that merely begins with the text
    // ("Plan2" for "Plan") is another database.
    const winui::Hwnd combo = item(id);
    const int count = static_cast<int>(winui::send_message(combo, winui::CB_GETCOUNT));
    for (int i = 0; i < count; ++i) {
        const std::string line = box_line(combo, i, true);
        if (GCStrcmp(0, line.c_str(), -1, text.c_str(), -1, GC_CMP_IGNORE_CASE) != 0) continue;
        (void)winui::send_message(combo, winui::CB_SETCURSEL, static_cast<winui::WParam>(i));
        return true;
    }
    return false;
}

// The local context is kept, not deleted, so that switching back to the client finds it again. The
// location's context changes before the refill because the listings read it.
void CQueryFileDialog::to_server() {
    place_ = 0;
    loc_->context = login_;
    enable_item(kFileButton, false);
    (void)fill_applications();
}

bool CQueryFileDialog::local_context() {
    if (local_ != nullptr) return true;
    // One local context a run, used again by every later switch and file
    // choice: each new one would take a context slot of the instance.
    return CvnCreateLocalContext(active_.instance, nullptr, nullptr, &local_) == 0 && local_ != nullptr;
}

// If the location still points at the local context, it is put back on the login first, so the
// caller is not left with a deleted handle. Clearing local_ makes a second call harmless and lets
// local_context create a new one.
void CQueryFileDialog::drop_local_context() {
    if (local_ != nullptr) {
        if (loc_->context == local_) loc_->context = login_;
        (void)CvnDeleteLocalContext(local_);
    }
    local_ = nullptr;
}

// Without a local context there is nothing to list, so the whole dialog ends as cancelled rather
// than staying at the server.
bool CQueryFileDialog::to_client() {
    if (!local_context()) {
        cancel_run();
        return false;
    }
    place_ = 1;
    loc_->context = local_;
    enable_item(kFileButton, true);
    return fill_applications();
}

// An empty string stands for no selection (a negative index); the callers take it as "no
// application chosen".
std::string CQueryFileDialog::combo_text(int id) const {
    const winui::LResult at = winui::send_message(item(id), winui::CB_GETCURSEL);
    return at < 0 ? std::string() : box_line(item(id), static_cast<int>(at), true);
}

// Refills the applications of the location's context and, through application_changed, the
// databases and objects below. If the login's application is not listed, nothing is selected and
// the two lower lists end up empty.
bool CQueryFileDialog::fill_applications() {
    const winui::Hwnd combo = item(kAppCombo);
    (void)winui::send_message(combo, winui::CB_RESETCONTENT);
    std::uint16_t count = 0;
    CvnAppName* names = nullptr;
    if (CvnListApplications(loc_->context, &count, &names) != 0) {
        cancel_run();
        return false;
    }
    for (std::uint16_t i = 0; names != nullptr && i < count; ++i) {
        const std::string name = field_text(names[i].name, sizeof names[i].name);
        (void)winui::send_message(combo, winui::CB_ADDSTRING, 0,
                                  reinterpret_cast<winui::LParam>(name.c_str()));
    }
    if (names != nullptr) (void)CvnFree(active_.instance, names);
    (void)select_in_combo(kAppCombo, field_text(active_.application, sizeof active_.application));
    return application_changed();
}

// Refills the databases of the selected application, selects the first line and goes on to the
// objects. With no application selected the combo stays empty, which fill_objects sees as a
// negative index.
bool CQueryFileDialog::application_changed() {
    const winui::Hwnd combo = item(kDbCombo);
    (void)winui::send_message(combo, winui::CB_RESETCONTENT);
    const std::string application = combo_text(kAppCombo);
    if (!application.empty()) {
        std::uint16_t count = 0;
        CvnAppDb* pairs = nullptr;
        if (CvnListDatabases(loc_->context, application.c_str(), &count, &pairs) != 0) {
            cancel_run();
            return false;
        }
        // Added before the real databases so that it takes index 0. fill_objects and on_ok turn
        // that index into an empty database name and never pass on the text of the line.
        const std::string all = load_text(kStrAllDatabases);
        (void)winui::send_message(combo, winui::CB_ADDSTRING, 0,
                                  reinterpret_cast<winui::LParam>(all.c_str()));
        for (std::uint16_t i = 0; pairs != nullptr && i < count; ++i) {
            const std::string db = field_text(pairs[i].database, sizeof pairs[i].database);
            (void)winui::send_message(combo, winui::CB_ADDSTRING, 0,
                                      reinterpret_cast<winui::LParam>(db.c_str()));
        }
        if (pairs != nullptr) (void)CvnFree(active_.instance, pairs);
        (void)winui::send_message(combo, winui::CB_SETCURSEL, 0);
    }
    return fill_objects();
}

// Lists the query objects of the selected application and database; index 0 asks with an empty
// database name. With either combo unselected the list is just emptied.
bool CQueryFileDialog::fill_objects() {
    const winui::Hwnd list = item(kObjectList);
    (void)winui::send_message(list, winui::LB_RESETCONTENT);
    const std::string application = combo_text(kAppCombo);
    const winui::LResult db_at = winui::send_message(item(kDbCombo), winui::CB_GETCURSEL);
    if (!application.empty() && db_at >= 0) {
        const std::string database = db_at == 0 ? std::string() : combo_text(kDbCombo);
        std::uint16_t count = 0;
        CvnObjectInfo* infos = nullptr;
        if (CvnListObjects(loc_->context, kQueryObject, application.c_str(), database.c_str(), &count,
                           &infos) != 0) {
            cancel_run();
            return false;
        }
        for (std::uint16_t i = 0; infos != nullptr && i < count; ++i) {
            const std::string name = field_text(infos[i].name, sizeof infos[i].name);
            (void)winui::send_message(list, winui::LB_ADDSTRING, 0,
                                      reinterpret_cast<winui::LParam>(name.c_str()));
        }
        if (infos != nullptr) (void)CvnFree(active_.instance, infos);
    }
    // A name left from the previous list could belong to another place, so each refill drops it. A
    // caller that wants a name preset has to set it afterwards.
    name_.clear();
    set_item_text(kNameEdit, "");
    return true;
}

void CQueryFileDialog::object_picked() {
    const winui::LResult at = winui::send_message(item(kObjectList), winui::LB_GETCURSEL);
    if (at >= 0)
        set_item_text(kNameEdit,
                      cut_text(box_line(item(kObjectList), static_cast<int>(at), false), kNameChars));
}

// Shows the message and leaves the dialog open. A focus of 0 leaves the focus alone, and a caption
// of 0 passes an empty caption.
void CQueryFileDialog::warn(std::uint32_t message, int focus, std::uint32_t caption) {
    (void)app().message_box(hwnd(), load_text(message), winui::MB_OK | winui::MB_ICONWARNING,
                            caption != 0 ? load_text(caption) : std::string());
    if (focus != 0) goto_item(focus);
}

void CQueryFileDialog::file_system() {
    set_field(loc_->name, sizeof loc_->name, load_text(kStrFilePattern));
    winui::FileDialog f;
    f.owner = hwnd();
    f.filter = load_text(kStrFileFilter);
    f.file = load_text(kStrFilePattern);
    f.flags = winui::OFN_HIDEREADONLY | winui::OFN_PATHMUSTEXIST | winui::OFN_FILEMUSTEXIST;
    const bool chosen = open_mode_ ? winui::get_open_file_name(f) : winui::get_save_file_name(f);
    if (!chosen) return;
    // The location keeps 255 bytes of a path: a longer one would send the
    // query and its script to another file.
    if (f.file.size() >= sizeof loc_->name) return warn(kStrPathTooLong, 0);
    // Brings the check box into option_, which is handed to the caller below.
    if (!update_data(true)) return;
    if (!local_context()) return cancel_run();
    loc_->context = local_;
    // A file is named by its path alone, so application, database and server are emptied; values
    // from an earlier attempt would otherwise stay beside the path.
    set_field(loc_->application, sizeof loc_->application, "");
    set_field(loc_->database, sizeof loc_->database, "");
    set_field(loc_->server, sizeof loc_->server, "");
    set_field(loc_->name, sizeof loc_->name, f.file);
    if (option_address_ != nullptr) *option_address_ = option_;
    // The local context is not dropped here: the location leaves the dialog holding it, and the
    // caller needs it alive.
    end_dialog(winui::IDOK);
}

// Checks the input, fills the location and, when saving, looks at what is already stored there.
// Each early return leaves the dialog open; location fields set by then are overwritten by the
// next OK.
void CQueryFileDialog::on_ok() {
    if (!update_data(true)) return;
    if (name_.empty()) return warn(kStrNoObjectName, kNameEdit, kStrAppTitle);
    // When opening, a typed name must match a whole line of the list; the start index of -1
    // searches it from the top.
    if (open_mode_ &&
        winui::send_message(item(kObjectList), winui::LB_FINDSTRINGEXACT, static_cast<winui::WParam>(-1),
                            reinterpret_cast<winui::LParam>(name_.c_str())) < 0)
        return warn(kStrNoSuchQuery, 0);
    set_field(loc_->server, sizeof loc_->server, "");
    set_field(loc_->name, sizeof loc_->name, name_);
    const std::string application = combo_text(kAppCombo);
    if (application.empty()) return warn(kStrNoApplication, kAppCombo);
    // Opening without the lock needs a confirmation; No returns to the dialog before the caller's
    // option is written.
    if (open_mode_ && option_ == 0 &&
        app().message_box(hwnd(), load_text(kStrNotLockedGoOn), winui::MB_YESNO | winui::MB_ICONWARNING) ==
            winui::IDNO)
        return;
    set_field(loc_->application, sizeof loc_->application, application);
    if (option_address_ != nullptr) *option_address_ = option_;
    const std::string database =
        winui::send_message(item(kDbCombo), winui::CB_GETCURSEL) == 0 ? std::string() : combo_text(kDbCombo);
    set_field(loc_->database, sizeof loc_->database, database);

    // An existing object has three outcomes. Not locked: the user is asked whether to overwrite.
    // Locked by the login's own user: the save goes on without a question. Locked by somebody
    // else: it is refused. When the lookup yields no object, there is nothing to ask.
    if (!open_mode_) {
        const std::string app_name = field_text(loc_->application, sizeof loc_->application);
        const std::string db_name = field_text(loc_->database, sizeof loc_->database);
        const std::string obj_name = field_text(loc_->name, sizeof loc_->name);
        CvnObjectInfo* info = nullptr;
        if (CvnGetObjectInfo(loc_->context, kQueryObject, app_name.c_str(), db_name.c_str(), obj_name.c_str(),
                             &info) == 0 &&
            info != nullptr) {
            // The lock flag and the holder's name are copied out first, because info is freed
            // before they are compared.
            const bool locked = info->flag35 != 0;
            const std::string holder = field_text(info->name31_36, sizeof info->name31_36);
            (void)CvnFree(active_.instance, info);
            const std::string user = field_text(active_.user, sizeof active_.user);
            if (!locked) {
                if (app().message_box(hwnd(), load_text(kStrNotLockedOverwrite),
                                      winui::MB_YESNO | winui::MB_ICONQUESTION,
                                      load_text(kStrErrorCaption)) == winui::IDNO)
                    return;
            } else if (!cvn::util::same_name(holder, user)) {
                return warn(kStrLockedByOther, 0);
            }
        }
    }
    // At the server the local context is not needed any more; at a local
    // location the location carries it.
    if (place_ == 0) drop_local_context();
    end_dialog(winui::IDOK);
}

// The emptied name is what sets the user's own cancel apart from a cancel_run after a failed call,
// which leaves the name alone.
void CQueryFileDialog::on_cancel() {
    set_field(loc_->name, sizeof loc_->name, "");
    cancel_run();
}

// The context is dropped before the dialog ends, so the location goes back to the caller with the
// login context. Methods that call this return at once, and the false they answer stops the chain
// of fills.
void CQueryFileDialog::cancel_run() {
    drop_local_context();
    end_dialog(winui::IDCANCEL);
}

}  // namespace cvn::wizard
