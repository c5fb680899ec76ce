// The assign, note, URL and file dialogs of annexed objects.
#include "attach_dialogs.hpp"

#include <sys/stat.h>

#include <cstring>

#include "cvn/sys_paths.hpp"
#include "cvn/winui/controls.hpp"
#include "mbtext32.h"
#include "strings.hpp"

namespace cvn::anx {

using winui::Hwnd;

namespace {

// A message box of these dialogs: the library's caption, an exclamation icon.
void warn(const winui::App& app, Hwnd owner, std::uint32_t text) {
    app.message_box(owner, app.load_string(text), winui::MB_OK | winui::MB_ICONWARNING,
                    app.load_string(kStrCaption));
}

// A limited edit reports that typing reached its limit: the rest is cut.
void on_overflow(winui::Dialog& dlg, std::initializer_list<int> ids) {
    // The handler holds a reference to the dialog it is registered on, so it must not be kept
    // beyond that dialog's life.
    for (int id : ids)
        dlg.on_command(id, winui::EN_MAXTEXT, [&dlg] { warn(dlg.app(), dlg.hwnd(), kStrTextTooLong); });
}

// The last component of a path as the system spells it.
std::string_view leaf_of(std::string_view path) {
    // The colon separates too: "C:\docs\a.txt" and "C:a.txt" both give "a.txt". A path that ends
    // in a separator gives an empty name.
    const std::size_t at = path.find_last_of("\\/:");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

// A file path the assign dialog accepts: its name and extension are not
// wildcard patterns and the file's status can be read.
bool file_found(const std::string& path) {
    const std::string_view leaf = leaf_of(path);
    const std::size_t dot = leaf.rfind('.');
    // The split is at the last dot, so "a.b.txt" gives "a.b" and "txt". Without a dot, substr
    // takes npos as "to the end" and the whole leaf is the name.
    const std::string_view name = leaf.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : leaf.substr(dot + 1);
    // Just a leading star counts: "*.txt" and "a.*" are refused here, while "a*.txt" goes on to
    // the status check.
    if ((!name.empty() && name.front() == '*') || (!ext.empty() && ext.front() == '*')) return false;
    struct stat st {};
    return ::stat(sys::map_path(path).c_str(), &st) == 0;
}

// Writes a path or URL and its description into the descriptor.
void put_path(CvnAnxDescriptor& d, std::uint16_t kind, const std::string& text,
              const std::string& description) {
    d.kind = kind;
    put_text(text_area(d), kPathField, text, kPathChars);
    put_text(description_area(d), kDescriptionField, description, kDescriptionChars);
}

}  // namespace

std::string filter_list(const winui::Module& module) {
    std::string list = module.string(kStrFileFilter);
    // Each bar is overwritten in place and the search goes on behind it: "Text|*.txt|" becomes
    // "Text", NUL, "*.txt", NUL. The length stays the same, and for a string that ends in a bar
    // the string's own closing NUL is the empty text that ends the list.
    for (char* at = list.data(); (at = GCStrchr(0, at, -1, "|", 0)) != nullptr;) *at++ = '\0';
    return list;
}

// ---- assign dialog ----------------------------------------------------------

AnxAssignDlg::AnxAssignDlg(winui::App& app, std::string member_combination, CvnAnxDescriptor* desc,
                           Hwnd parent)
    : Dialog(app, kDlgAssign, parent), combination(std::move(member_combination)), desc_(desc) {
    const std::pair<int, int> radios[] = {{kIdRadioNote, 0}, {kIdRadioFile, 1}, {kIdRadioUrl, 2}};
    for (const auto& [id, k] : radios) {
        // The capture copies k because radios is a local of the constructor and the handler runs
        // later.
        on_command(id, winui::BN_CLICKED, [this, k = k] {
            kind = k;
            show_kind();
        });
    }
    on_command(kIdBrowse, winui::BN_CLICKED, [this] { browse(); });
    on_command(kIdAssignHelp, winui::BN_CLICKED, [this] { this->app().win_help(hwnd(), kHelpAssign); });
    on_overflow(*this, {kIdNoteEdit, kIdPathEdit, kIdFileDescription, kIdUrlEdit, kIdUrlDescription});
}

// The fields of all three kinds are exchanged, the hidden ones too; on_ok then checks and stores
// just those of the current kind. The radio value is the same 0, 1 or 2 that show_kind compares.
void AnxAssignDlg::do_data_exchange(winui::DataExchange& dx) {
    dx.radio(kIdRadioNote, kind);
    dx.text(kIdNoteEdit, note, kTextChars);
    dx.text(kIdPathEdit, path, kPathChars);
    dx.text(kIdFileDescription, file_description, kDescriptionChars);
    dx.text(kIdUrlEdit, url, kPathChars);
    dx.text(kIdUrlDescription, url_description, kDescriptionChars);
    dx.text(kIdCombination, combination);
}

bool AnxAssignDlg::on_init_dialog() {
    winui::center_window(hwnd());
    Dialog::on_init_dialog();
    show_kind();
    return true;
}

// Goes by the kind member alone and does not read the radios, so kind has to be set before the
// call. A control added for one kind needs a row here, or it stays visible for the other kinds as
// well.
void AnxAssignDlg::show_kind() {
    struct Part {
        int id;
        int kind;
    };
    static const Part kParts[] = {
        {kIdNoteLabel, 0},       {kIdNoteEdit, 0},
        {kIdPathLabel, 1},       {kIdPathEdit, 1},
        {kIdBrowse, 1},          {kIdFileDescriptionLabel, 1},
        {kIdFileDescription, 1}, {kIdUrlLabel, 2},
        {kIdUrlEdit, 2},         {kIdUrlDescriptionLabel, 2},
        {kIdUrlDescription, 2},
    };
    for (const Part& p : kParts) show_item(p.id, p.kind == kind);
}

void AnxAssignDlg::browse() {
    // Brings the members up to date with the controls before the file dialog opens; a failed
    // exchange leaves the path as it was.
    if (!update_data(true)) return;
    AnxDlgFileOpen open(app(), hwnd());
    if (!open.run()) return;
    path = open.path();
    // Just this edit is written back, as the other controls already show what the user typed.
    set_item_text(kIdPathEdit, path);
}

void AnxAssignDlg::on_ok() {
    if (!update_data(true)) return;
    // Warns and moves the focus, but does not end the dialog, so the user can correct the input
    // and press OK again.
    auto refuse = [this](std::uint32_t text, int focus) {
        warn(app(), hwnd(), text);
        goto_item(focus);
    };
    switch (kind) {
        case 0:
            if (note.empty()) return refuse(kStrEmptyNote, kIdNoteEdit);
            // Without a descriptor the input is still checked and the dialog still ends with OK;
            // nothing is stored.
            if (desc_ != nullptr) {
                desc_->kind = kObjNote;
                put_text(text_area(*desc_), kTextField, note, kTextChars);
            }
            break;
        case 1:
            if (path.empty()) return refuse(kStrNoFileName, kIdPathEdit);
            if (!file_found(path)) return refuse(kStrFileNotFound, kIdPathEdit);
            if (desc_ != nullptr) put_path(*desc_, kObjFile, path, file_description);
            break;
        case 2:
            if (url.empty()) return refuse(kStrEmptyUrl, kIdUrlEdit);
            if (desc_ != nullptr) put_path(*desc_, kObjUrl, url, url_description);
            break;
        // A kind outside 0 to 2 has nothing to store, and the dialog stays open.
        default:
            return;
    }
    end_dialog(winui::IDOK);
}

// ---- note dialog --------------------------------------------------------------

AnxNoteDlg::AnxNoteDlg(winui::App& app, CvnAnxDescriptor* desc, bool view, Hwnd parent)
    : Dialog(app, view ? kDlgNoteView : kDlgNoteEdit, parent), desc_(desc) {
    // Picked here and captured by value, since the dialog keeps no member that says whether it
    // edits or views.
    const std::uint32_t help = view ? kHelpNoteView : kHelpNoteEdit;
    on_command(kIdNoteHelp, winui::BN_CLICKED, [this, help] { this->app().win_help(hwnd(), help); });
    on_overflow(*this, {kIdNoteEdit});
}

void AnxNoteDlg::do_data_exchange(winui::DataExchange& dx) {
    dx.text(kIdNoteEdit, note, kTextChars);
    dx.text(kIdCombination, combination);
}

bool AnxNoteDlg::on_init_dialog() {
    // The code below and on_ok use the descriptor unchecked, so the dialog has to end here when
    // there is none.
    if (desc_ == nullptr) {
        end_dialog(winui::IDCANCEL);
        return true;
    }
    winui::center_window(hwnd());
    // The members are loaded from the descriptor before the base class initialises the dialog;
    // on_init_dialog of the URL dialog keeps the same order.
    combination = join_member_names(*desc_, app().load_string(kStrMemberSeparator));
    note = std::string(field_text(text_area(*desc_), kTextField));
    return Dialog::on_init_dialog();
}

void AnxNoteDlg::on_ok() {
    if (!update_data(true)) return;
    if (note.empty()) {
        warn(app(), hwnd(), kStrEmptyNote);
        goto_item(kIdNoteEdit);
        return;
    }
    // Reached in view mode too; there view_objects passed a temporary copy and drops it
    // afterwards.
    put_text(text_area(*desc_), kTextField, note, kTextChars);
    end_dialog(winui::IDOK);
}

// ---- URL dialog ---------------------------------------------------------------

AnxUrlDlg::AnxUrlDlg(winui::App& app, CvnAnxDescriptor* desc, Hwnd parent)
    : Dialog(app, kDlgUrl, parent), desc_(desc) {
    on_command(kIdUrlHelp, winui::BN_CLICKED, [this] { this->app().win_help(hwnd(), kHelpUrl); });
    on_overflow(*this, {kIdUrlEdit, kIdUrlDescription});
}

void AnxUrlDlg::do_data_exchange(winui::DataExchange& dx) {
    dx.text(kIdUrlEdit, url, kPathChars);
    dx.text(kIdUrlDescription, description, kDescriptionChars);
    dx.text(kIdCombination, combination);
}

bool AnxUrlDlg::on_init_dialog() {
    if (desc_ == nullptr) {
        end_dialog(winui::IDCANCEL);
        return true;
    }
    winui::center_window(hwnd());
    combination = join_member_names(*desc_, app().load_string(kStrMemberSeparator));
    url = std::string(field_text(text_area(*desc_), kPathField));
    description = std::string(field_text(description_area(*desc_), kDescriptionField));
    return Dialog::on_init_dialog();
}

void AnxUrlDlg::on_ok() {
    if (!update_data(true)) return;
    if (url.empty()) {
        warn(app(), hwnd(), kStrEmptyUrl);
        goto_item(kIdUrlEdit);
        return;
    }
    // Passing the descriptor's own kind keeps it unchanged while the texts are replaced.
    put_path(*desc_, desc_->kind, url, description);
    end_dialog(winui::IDOK);
}

// ---- file dialogs ---------------------------------------------------------------

namespace {

constexpr std::uint32_t kOpenFlags =
    winui::OFN_HIDEREADONLY | winui::OFN_FILEMUSTEXIST | winui::OFN_OVERWRITEPROMPT;

}  // namespace

int& AnxDlgFileOpen::filter_index() {
    // A function-local static, so each new dialog object starts with the filter chosen last.
    // Callers get a reference and can write to it.
    static int index = 1;
    return index;
}

bool AnxDlgFileOpen::run() {
    winui::FileDialog f;
    f.owner = owner_;
    f.title = app_.load_string(kStrBrowseTitle);
    f.filter = app_.load_string(kStrFileFilter);  // the dialog's own "|" form
    f.filter_index = filter_index();
    f.flags = kOpenFlags;
    const bool ok = winui::get_open_file_name(f);
    // Kept after a cancel as well; the path is taken over just on success.
    filter_index() = f.filter_index;
    if (ok) path_ = f.file;
    return ok;
}

namespace {

// The re-assign dialog being shown (the dialogs are modal: one at a time).
AnxExtDlgFileOpen* g_reassign = nullptr;

}  // namespace

// Copies what it needs from desc, which is not used again after construction. The file edit starts
// with the bare file name, without the folder the old path had.
AnxExtDlgFileOpen::AnxExtDlgFileOpen(winui::App& app, const CvnAnxDescriptor& desc, Hwnd owner)
    : app_(app),
      owner_(owner),
      initial_name_(leaf_of(field_text(text_area(desc), kPathField))),
      description_(field_text(description_area(desc), kDescriptionField)) {}

int& AnxExtDlgFileOpen::filter_index() {
    static int index = 1;
    return index;
}

std::uintptr_t AnxExtDlgFileOpen::hook(Hwnd dlg, std::uint32_t msg, winui::WParam wp, winui::LParam lp) {
    if (msg == winui::WM_INITDIALOG) {
        const auto* block = reinterpret_cast<const winui::OpenFileBlock*>(lp);
        // The hook is a static function without an object argument, so the first message hands
        // over the object through the block's custom data. Later messages find it in g_reassign.
        g_reassign = reinterpret_cast<AnxExtDlgFileOpen*>(block->cust_data);
        winui::send_dlg_item_message(dlg, kIdFileDescription, winui::EM_LIMITTEXT, kDescriptionChars);
        winui::set_dlg_item_text(dlg, kIdFileDescription, g_reassign->description_);
        return 1;
    }
    AnxExtDlgFileOpen* self = g_reassign;
    // Messages can arrive before WM_INITDIALOG, when no object is known yet; they are left to the
    // dialog.
    if (self == nullptr) return 0;
    if (msg == winui::WM_COMMAND) {
        const int id = static_cast<int>(winui::low_word(wp));
        const std::uint32_t code = winui::high_word(wp);
        if (id == kIdFileDescription && code == winui::EN_MAXTEXT) {
            warn(self->app_, dlg, kStrTextTooLong);
            return 1;
        }
        // The text is read while the edit still exists. The command itself is not consumed, so the
        // open dialog can check the file name and may stay open.
        if (id == winui::IDOK && code == winui::BN_CLICKED)
            self->description_ = winui::get_dlg_item_text(dlg, kIdFileDescription);
        return 0;  // the dialog goes on with it
    }
    // Last chance to read the edit, whichever way the dialog closes. After a cancel the new text
    // does no harm because run() returns false and edit_objects then ignores it.
    if (msg == winui::WM_DESTROY) self->description_ = winui::get_dlg_item_text(dlg, kIdFileDescription);
    return 0;
}

bool AnxExtDlgFileOpen::run() {
    const std::string filter = filter_list(app_.module());
    const std::string title = app_.load_string(kStrReassignTitle);
    // The dialog reads the start name from this buffer and writes the chosen path back into it, so
    // it has to live until the path is copied below.
    char file[kPathField] = {};
    put_text(file, sizeof file, initial_name_, kPathChars);
    winui::OpenFileBlock b;
    b.struct_size = sizeof b;
    b.owner = owner_;
    b.instance = &app_.module();
    b.filter = filter.c_str();
    b.filter_index = static_cast<std::uint32_t>(filter_index());
    b.file = file;
    b.max_file = sizeof file;
    b.title = title.c_str();
    // The template flag makes the dialog use template_name, and the hook flag makes it call hook;
    // without them both fields are ignored.
    b.flags = kOpenFlags | winui::OFN_ENABLETEMPLATE | winui::OFN_ENABLEHOOK;
    b.cust_data = reinterpret_cast<std::intptr_t>(this);
    b.hook = &AnxExtDlgFileOpen::hook;
    // A resource id passed as a pointer value, which is how Win32 names a template by number. It
    // must not be read as text.
    b.template_name = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(kDlgReassignFile));
    const bool ok = winui::get_open_file_name(&b);
    // Cleared as soon as the dialog returns, because the object it points to may be gone before
    // the next opening.
    g_reassign = nullptr;
    filter_index() = static_cast<int>(b.filter_index);
    if (ok) path_ = field_text(file, sizeof file);
    return ok;
}

}  // namespace cvn::anx
