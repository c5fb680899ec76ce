// The selection object dialog: the user picks an application, a database
// and a selection object on the server or in the local store, or a file,
// to open or to save; the choice is checked before the dialog ends.
#include <cstring>

#include "cvn/util/text_file.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi.h"
#include "msl_app.hpp"
#include "small_dialogs.hpp"

namespace cvn::msl {

namespace {

constexpr std::uint32_t kHelpOpen = 70003;
constexpr std::uint32_t kHelpSave = 70004;
// The longest object name the edit box takes; on_ok cuts the application and database names to the
// same length.
constexpr std::size_t kNameChars = 8;
// The values of location_, in the order of the radio buttons 1044 and 1045.
constexpr int kServer = 0;
constexpr int kClient = 1;

// A field that is full has no terminating zero, so the search stops at its width: "Sales" in 8
// bytes gives 5 characters, and a name of 8 characters gives all 8.
std::string field_of(const char* field, std::size_t width) {
    return std::string(field, ::strnlen(field, width));
}

template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
    // Cuts the text to leave room for a zero and clears the rest, so nothing of a longer old text
    // stays behind. In a field of 9, a text of 10 characters keeps its first 8.
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

}  // namespace

// The definition must not be null and must outlive the dialog, which writes the choice back into
// it. Its context is kept apart as server_context_, because def->context changes when the user
// switches to the local store. The lock flag may be null.
CSelObjectDlg::CSelObjectDlg(CVN_HINSTANCE instance, const std::string& user, cvn_objdefex_t* def,
                             int open_mode, std::int32_t* lock_flag, winui::Hwnd parent)
    : Dialog(cvn::msl::app(), kSelObjectDialog, parent),
      lock_(lock_flag != nullptr ? *lock_flag : 0),
      lock_address_(lock_flag),
      open_mode_(open_mode),
      object_(field_of(def->name, sizeof def->name)),
      server_(field_of(def->server, sizeof def->server)),
      application_(field_of(def->application, sizeof def->application)),
      database_(field_of(def->database, sizeof def->database)),
      user_(user),
      def_(def),
      instance_(instance),
      server_context_(def->context) {
    on_command(1044, winui::BN_CLICKED, [this] { to_server(); });
    on_command(1045, winui::BN_CLICKED, [this] { (void)to_client(); });
    on_command(1040, winui::BN_CLICKED, [this] { file_system(); });
    on_command(1042, winui::BN_CLICKED,
               [this] { (void)app().win_help(hwnd(), open_mode_ != 0 ? kHelpOpen : kHelpSave); });
    on_command(1052, winui::CBN_SELCHANGE, [this] { application_changed(); });
    on_command(1053, winui::CBN_SELCHANGE, [this] { fill_objects(); });
    on_command(1049, winui::LBN_SELCHANGE, [this] { object_picked(); });
    // The first click of a double click has already put the object's name into the edit box, so
    // on_ok finds it there.
    on_command(1049, winui::LBN_DBLCLK, [this] { on_ok(); });
}

CSelObjectDlg::~CSelObjectDlg() = default;

// Moves values both ways: update_data(true) reads the controls into the members and
// update_data(false) shows the members. on_ok and file_system therefore call the first before they
// use object_ or lock_.
void CSelObjectDlg::do_data_exchange(winui::DataExchange& dx) {
    dx.check(1062, merge_);
    dx.text(1047, object_, kNameChars);
    dx.check(1061, lock_);
    dx.radio(1044, location_);
    dx.text(1058, server_);
    dx.text(1059, application_);
    dx.text(1060, database_);
}

bool CSelObjectDlg::on_init_dialog() {
    if (open_mode_ != 0) {
        winui::set_window_text(hwnd(), load_string(kStrOpenCaption));
        // Opening starts with the lock box checked, whatever the caller's flag says. Saving hides
        // the box and keeps the caller's value.
        lock_ = 1;
    } else {
        winui::set_window_text(hwnd(), load_string(kStrSaveCaption));
        show_item(1061, false);
        show_item(1062, false);
    }
    // Must be set before to_server, which fills no lists until then.
    initialised_ = 1;
    (void)winui::send_message(item(1047), winui::EM_LIMITTEXT, kNameChars);
    // Opening starts at the server. Saving does so only when the definition names a server, else
    // it starts in the local store.
    const bool at_server = open_mode_ != 0 || !server_.empty();
    location_ = at_server ? kServer : kClient;
    if (at_server)
        to_server();
    else if (!to_client())
        return false;
    // The definition's database, or the first entry (all databases).
    const winui::Hwnd databases = item(1053);
    // The search starts at the top and wants the whole name. A database that is not in the list
    // falls back to entry 0.
    winui::LResult at =
        database_.empty()
            ? winui::CB_ERR
            : winui::send_message(databases, winui::CB_FINDSTRINGEXACT, static_cast<winui::WParam>(-1),
                                  reinterpret_cast<winui::LParam>(database_.c_str()));
    (void)winui::send_message(databases, winui::CB_SETCURSEL, at >= 0 ? static_cast<winui::WParam>(at) : 0);
    // Selecting by message sends no notification, so the objects are listed again for the chosen
    // database. This also empties the name box, which is why update_data(false) comes after it and
    // puts the definition's object name back.
    fill_objects();
    (void)update_data(false);
    return true;
}

void CSelObjectDlg::to_server() {
    // The list calls read the context from the definition, so it is switched before the lists are
    // filled. The file button 1040 works only for the local store.
    def_->context = server_context_;
    enable_item(1040, false);
    if (initialised_ != 0) fill_applications();
}

bool CSelObjectDlg::local_context() {
    if (local_ != nullptr) return true;
    // A local context needs the instance of the login, which is asked of the server context. A
    // failure of either call makes to_client end the dialog.
    CvnActiveLogin login{};
    if (CvnGetActiveEx(server_context_, &login) != 0) return false;
    // One local context a run, used again for every later switch.
    return CvnCreateLocalContext(login.instance, nullptr, nullptr, &local_) == 0 && local_ != nullptr;
}

void CSelObjectDlg::drop_local_context() {
    // The definition gets its server context back first, so it does not keep a pointer to a
    // deleted context. Without a local context only this assignment has an effect, so a repeated
    // call does no harm.
    def_->context = server_context_;
    if (local_ != nullptr) (void)CvnDeleteLocalContext(local_);
    local_ = nullptr;
}

bool CSelObjectDlg::to_client() {
    if (!local_context()) {
        // The dialog has already ended when this answers false; on_init_dialog only passes the
        // answer on.
        cancel_run();
        return false;
    }
    def_->context = local_;
    enable_item(1040, true);
    fill_applications();
    return true;
}

std::string CSelObjectDlg::combo_text(int id) const {
    const winui::Hwnd combo = item(id);
    const winui::LResult at = winui::send_message(combo, winui::CB_GETCURSEL);
    // No selection gives an empty text, which the callers take as nothing chosen.
    if (at < 0) return {};
    const winui::LResult length =
        winui::send_message(combo, winui::CB_GETLBTEXTLEN, static_cast<winui::WParam>(at));
    if (length < 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    (void)winui::send_message(combo, winui::CB_GETLBTEXT, static_cast<winui::WParam>(at),
                              reinterpret_cast<winui::LParam>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

void CSelObjectDlg::fill_applications() {
    const winui::Hwnd combo = item(1052);
    (void)winui::send_message(combo, winui::CB_RESETCONTENT);
    std::uint16_t count = 0;
    CvnAppName* names = nullptr;
    // When the applications cannot be listed, the whole dialog ends as cancelled. The lists of
    // databases and objects do the same.
    if (CvnListApplications(def_->context, &count, &names) != 0) return cancel_run();
    for (std::uint16_t i = 0; names != nullptr && i < count; ++i) {
        const std::string name = field_of(names[i].name, sizeof names[i].name);
        (void)winui::send_message(combo, winui::CB_ADDSTRING, 0,
                                  reinterpret_cast<winui::LParam>(name.c_str()));
    }
    if (names != nullptr) {
        (void)CvnFree(instance_, names);
        (void)winui::send_message(combo, winui::CB_SELECTSTRING, static_cast<winui::WParam>(-1),
                                  reinterpret_cast<winui::LParam>(application_.c_str()));
    }
    // Called directly because selecting by message sends no CBN_SELCHANGE. Databases and objects
    // then follow the application, even when none was found and both lists have to be empty.
    application_changed();
}

void CSelObjectDlg::application_changed() {
    const winui::Hwnd combo = item(1053);
    (void)winui::send_message(combo, winui::CB_RESETCONTENT);
    const std::string application = combo_text(1052);
    if (!application.empty()) {
        std::uint16_t count = 0;
        CvnAppDb* pairs = nullptr;
        if (CvnListDatabases(def_->context, application.c_str(), &count, &pairs) != 0) return cancel_run();
        // Stands for all databases and has to be entry 0: fill_objects and on_ok recognise it by
        // its position, not by its text, and use an empty database name for it.
        const std::string all = load_string(kStrAllDatabases);
        (void)winui::send_message(combo, winui::CB_ADDSTRING, 0,
                                  reinterpret_cast<winui::LParam>(all.c_str()));
        for (std::uint16_t i = 0; pairs != nullptr && i < count; ++i) {
            const std::string db = field_of(pairs[i].database, sizeof pairs[i].database);
            (void)winui::send_message(combo, winui::CB_ADDSTRING, 0,
                                      reinterpret_cast<winui::LParam>(db.c_str()));
        }
        if (pairs != nullptr) (void)CvnFree(instance_, pairs);
        (void)winui::send_message(combo, winui::CB_SETCURSEL, 0);
    }
    fill_objects();
}

void CSelObjectDlg::fill_objects() {
    const winui::Hwnd list = item(1049);
    (void)winui::send_message(list, winui::LB_RESETCONTENT);
    const std::string application = combo_text(1052);
    const winui::LResult db_at = winui::send_message(item(1053), winui::CB_GETCURSEL);
    // Without an application or a database entry the list just stays empty.
    if (!application.empty() && db_at >= 0) {
        const std::string database = db_at == 0 ? std::string() : combo_text(1053);
        std::uint16_t count = 0;
        CvnObjectInfo* infos = nullptr;
        if (CvnListObjects(def_->context, MSL_SELECTION_OBJECT, application.c_str(), database.c_str(), &count,
                           &infos) != 0)
            return cancel_run();
        for (std::uint16_t i = 0; infos != nullptr && i < count; ++i) {
            const std::string name = field_of(infos[i].name, sizeof infos[i].name);
            (void)winui::send_message(list, winui::LB_ADDSTRING, 0,
                                      reinterpret_cast<winui::LParam>(name.c_str()));
        }
        if (infos != nullptr) (void)CvnFree(instance_, infos);
    }
    // The name belonged to the old list, so it is cleared whenever the list is filled anew.
    set_item_text(1047, "");
}

void CSelObjectDlg::object_picked() {
    const winui::Hwnd list = item(1049);
    const winui::LResult at = winui::send_message(list, winui::LB_GETCURSEL);
    if (at < 0) return;
    const winui::LResult length =
        winui::send_message(list, winui::LB_GETTEXTLEN, static_cast<winui::WParam>(at));
    if (length < 0) return;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    (void)winui::send_message(list, winui::LB_GETTEXT, static_cast<winui::WParam>(at),
                              reinterpret_cast<winui::LParam>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    set_item_text(1047, text);
}

// The dialog stays open, with the focus on the control the user has to correct.
void CSelObjectDlg::warn(std::uint32_t message, int focus) {
    (void)app().message_box(hwnd(), load_string(message), winui::MB_OK | winui::MB_ICONWARNING,
                            load_string(kStrCaption));
    goto_item(focus);
}

void CSelObjectDlg::file_system() {
    winui::FileDialog f;
    f.owner = hwnd();
    f.filter = load_string(kStrFileFilter);
    // A typed name without extension becomes a selection file.
    f.default_ext = "sel";
    // Saving names a new file in an existing folder.
    f.flags = winui::OFN_HIDEREADONLY | winui::OFN_PATHMUSTEXIST;
    if (open_mode_ != 0) f.flags |= winui::OFN_FILEMUSTEXIST;
    const bool chosen = open_mode_ != 0 ? winui::get_open_file_name(f) : winui::get_save_file_name(f);
    if (!chosen) return;
    if (!update_data(true)) return;
    // The definition holds 255 bytes of path: a longer one is refused, not cut.
    if (f.file.size() >= sizeof def_->name) {
        warn(kStrPathTooLong, 1040);
        return;
    }
    if (!local_context()) return cancel_run();
    def_->context = local_;
    // A file is described by its path alone, in the name field. Application, database and server
    // are emptied so that no earlier choice remains next to it.
    put(def_->application, "");
    put(def_->database, "");
    put(def_->server, "");
    put(def_->name, f.file);
    if (lock_address_ != nullptr) *lock_address_ = lock_;
    end_dialog(winui::IDOK);
}

void CSelObjectDlg::on_ok() {
    if (!update_data(true)) return;
    if (object_.empty()) return warn(kStrNoObjectName, 1047);
    // An object to open must be in the list, so a typed name is compared with it as a whole. For
    // saving, a new name is allowed.
    if (open_mode_ != 0 &&
        winui::send_message(item(1049), winui::LB_FINDSTRINGEXACT, static_cast<winui::WParam>(-1),
                            reinterpret_cast<winui::LParam>(object_.c_str())) < 0)
        return warn(kStrNotAnObject, 1047);
    put(def_->name, object_);
    std::string application = combo_text(1052);
    if (application.size() > kNameChars) application.resize(kNameChars);
    if (application.empty()) return warn(kStrNoApplication, 1052);
    // Opening without the lock has to be confirmed. No returns to the dialog with all choices
    // kept.
    if (open_mode_ != 0 && lock_ == 0 &&
        app().message_box(hwnd(), load_string(kStrNotLockedOpen), winui::MB_YESNO | winui::MB_ICONQUESTION,
                          load_string(kStrCaption)) == winui::IDNO)
        return;
    put(def_->application, application);
    if (lock_address_ != nullptr) *lock_address_ = lock_;
    // Entry 0, all databases, is stored as an empty name. If nothing is selected, the index is
    // negative and combo_text answers an empty name as well.
    std::string database =
        winui::send_message(item(1053), winui::CB_GETCURSEL) == 0 ? std::string() : combo_text(1053);
    if (database.size() > kNameChars) database.resize(kNameChars);
    put(def_->database, database);

    if (open_mode_ == 0) {
        // Saving checks for an object of the same name. If the call fails or gives no information,
        // the name counts as free and the dialog ends without a question.
        CvnObjectInfo* info = nullptr;
        if (CvnGetObjectInfo(def_->context, MSL_SELECTION_OBJECT, application.c_str(), database.c_str(),
                             object_.c_str(), &info) == 0 &&
            info != nullptr) {
            // Both values are taken out before the information is freed below.
            const bool locked = info->flag35 != 0;
            const std::string holder = field_of(info->name31_36, sizeof info->name31_36);
            (void)CvnFree(instance_, info);
            // An unlocked object is overwritten only after a yes. One locked by somebody else is
            // refused, and one locked by this user is accepted without a question.
            if (!locked) {
                if (app().message_box(hwnd(), load_string(kStrOverwrite),
                                      winui::MB_YESNO | winui::MB_ICONQUESTION,
                                      load_string(kStrCaption)) == winui::IDNO)
                    return;
            } else if (!cvn::util::same_name(holder, user_)) {
                (void)app().message_box(hwnd(), load_string(kStrLockedByOther),
                                        winui::MB_OK | winui::MB_ICONWARNING, load_string(kStrCaption));
                return;
            }
        }
    }
    // At the server the local context is not needed any more.
    if (location_ == kServer) drop_local_context();
    // After a choice in the local store the local context stays alive, because the definition
    // still points to it when the dialog has ended.
    end_dialog(winui::IDOK);
}

void CSelObjectDlg::on_cancel() {
    cancel_run();
}

void CSelObjectDlg::cancel_run() {
    // Also reached when a list or a context cannot be had. The definition is back on the server
    // context before the dialog ends.
    drop_local_context();
    end_dialog(winui::IDCANCEL);
}

}  // namespace cvn::msl
