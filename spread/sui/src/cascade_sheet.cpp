// suiCascadeDialog: the cascade property sheet over the layer's cascade
// record and member list, its three pages, the browse for the destination
// folder (the system's Open dialog on this library's template, with a hook
// that keeps OK for entering folders), and the record written on OK.
#include "cascade_sheet.hpp"

#include <cstring>
#include <new>

#include "cvn/export_guard.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "options_pages.hpp"
#include "sheetui_app.hpp"

namespace cvn::sheetui {
namespace {

using winui::Hwnd;
using winui::LParam;
using winui::WParam;

constexpr int kMemberList = 1110;
constexpr int kFirstLevelRadio = 1092;  // 1092..1098: level codes 0..6
constexpr int kLevelCount = 7;

constexpr int kDirectoryEdit = 1108;
constexpr int kBrowseButton = 1113;
constexpr int kOpenFilesCheck = 1105;
constexpr int kOverwriteCheck = 1106;
constexpr int kFirstDestinationRadio = 1116;  // 1116..1118
constexpr int kPrinterButton = 1200;
constexpr int kPrefixEdit = 1101;
constexpr int kSuffixEdit = 1102;
constexpr int kWorkbookEdit = 1103;
// The length limit of the folder edit. BrowseHookProc passes this value plus one as the size of
// the record's folder field, so that field must hold at least 129 bytes, the last one for the
// terminating zero.
constexpr std::size_t kDirectoryChars = 128;
constexpr std::size_t kNameChars = 8;

constexpr int kCopyFormattingCheck = 1104;
constexpr int kHeaderEdit = 1107;
constexpr int kFooterEdit = 1125;
constexpr int kSuppressMissingCheck = 1111;
constexpr int kContentsCheck = 1109;
constexpr std::size_t kHeaderChars = 80;

// The focus flags and the record of a running browse dialog.
constexpr const char* kPropRecord = "CvnCascadeRecord";
constexpr const char* kPropDirFocus = "CvnDirListFocus";
constexpr const char* kPropDriveFocus = "CvnDriveListFocus";

// Whether the browse dialog of the current browse reached its initialisation.
bool g_browse_shown = false;

// Centres a top-level window on the screen.
void centre_on_screen(Hwnd w) {
    // The window keeps its size and half of the remaining space goes to each side: 400 wide on a
    // screen 1000 wide starts 300 from the left edge. A window larger than the screen gets a
    // negative offset and overhangs on both sides.
    const winui::Rect r = winui::window_rect(w);
    const winui::Rect& s = winui::kScreen;
    winui::move_window(w, s.left + (s.width() - r.width()) / 2, s.top + (s.height() - r.height()) / 2,
                       r.width(), r.height());
}

}  // namespace

// ---- cascade information page ------------------------------------------------

CCascadeInfoPage::CCascadeInfoPage(CCascadeSheet&, CslCascadeMember* first)
    : PropertyPage(CSheetUiApp::get(), kCascadeInfoPage) {
    // The pointers lead to the caller's own nodes, so these must outlive the sheet. Line i of the
    // list box stands for nodes_[i] throughout the page, which holds while both keep the order of
    // the chain. A null first gives an empty list.
    for (CslCascadeMember* n = first; n != nullptr; n = n->next) nodes_.push_back(n);
    for (int k = 0; k < kLevelCount; ++k)
        on_command(kFirstLevelRadio + k, winui::BN_CLICKED, [this, k] { set_level(k); });
    on_command(kMemberList, winui::LBN_SELCHANGE, [this] { selection_changed(); });
}

// A code from 0 to 6 picks the string that many ids after kStrFirstLevel, so code 2 loads
// kStrFirstLevel + 2. With a code outside that range the line is the name alone, without a tab,
// and a null name counts as empty text.
std::string CCascadeInfoPage::line_of(const CslCascadeMember& node) const {
    std::string line = node.name != nullptr ? node.name : "";
    const std::int32_t code = node.level_code;
    if (code >= 0 && code < kLevelCount)
        line += "\t" + app().load_string(kStrFirstLevel + static_cast<std::uint32_t>(code));
    return line;
}

bool CCascadeInfoPage::on_init_dialog() {
    (void)CSheetUiApp::get().subclass_3d(hwnd());
    PropertyPage::on_init_dialog();
    const Hwnd list = item(kMemberList);
    // The text after a tab moves to the next stop on its right, so a name that ends past 10 has
    // its level text at 60. The stops are in dialog units, not pixels.
    const int stops[2] = {10, 60};
    winui::send_message(list, winui::LB_SETTABSTOPS, 2, reinterpret_cast<LParam>(stops));
    for (const CslCascadeMember* n : nodes_) {
        const std::string line = line_of(*n);
        winui::send_message(list, winui::LB_ADDSTRING, 0, reinterpret_cast<LParam>(line.c_str()));
    }
    // Selecting by message sends no LBN_SELCHANGE, so the radios are set by a direct call. With no
    // members the list reports no selection and selection_changed leaves the radios as they are.
    winui::send_message(list, winui::LB_SETCURSEL, 0);
    selection_changed();
    return true;
}

void CCascadeInfoPage::do_data_exchange(winui::DataExchange& dx) {
    dx.radio(kFirstLevelRadio, level);
}

// The selected node's level radio is checked (none for a code out of range).
void CCascadeInfoPage::selection_changed() {
    const auto sel = static_cast<int>(winui::send_dlg_item_message(hwnd(), kMemberList, winui::LB_GETCURSEL));
    if (sel < 0 || static_cast<std::size_t>(sel) >= nodes_.size()) return;
    const std::int32_t code = nodes_[static_cast<std::size_t>(sel)]->level_code;
    for (int k = 0; k < kLevelCount; ++k) check_item(kFirstLevelRadio + k, k == code);
}

// The selected node takes level code k at once; its line is made again in
// its place and selected.
void CCascadeInfoPage::set_level(int code) {
    const Hwnd list = item(kMemberList);
    const auto sel = static_cast<int>(winui::send_message(list, winui::LB_GETCURSEL));
    if (sel < 0 || static_cast<std::size_t>(sel) >= nodes_.size()) return;
    CslCascadeMember& node = *nodes_[static_cast<std::size_t>(sel)];
    // The code goes straight into the caller's node, so a later Cancel of the sheet does not take
    // it back.
    node.level_code = code;
    const std::string line = line_of(node);
    const auto at = static_cast<WParam>(sel);
    // A list box has no message that changes the text of a line, so the line is deleted and
    // inserted again at the same index. LB_INSERTSTRING does not sort, which keeps the lines in
    // step with nodes_, and the deletion drops the selection, so it is set anew.
    winui::send_message(list, winui::LB_DELETESTRING, at);
    winui::send_message(list, winui::LB_INSERTSTRING, at, reinterpret_cast<LParam>(line.c_str()));
    winui::send_message(list, winui::LB_SETCURSEL, at);
}

// ---- destination options page ------------------------------------------------

CDestinationPage::CDestinationPage(CCascadeSheet& sheet)
    : PropertyPage(CSheetUiApp::get(), kDestinationPage), sheet_(sheet) {
    for (int k = 0; k < 3; ++k)
        on_command(kFirstDestinationRadio + k, winui::BN_CLICKED, [this] { apply_rules(); });
    on_command(kBrowseButton, winui::BN_CLICKED, [this] { browse(); });
    on_command(kPrinterButton, winui::BN_CLICKED, [this] { print_setup(); });
}

bool CDestinationPage::on_init_dialog() {
    (void)CSheetUiApp::get().subclass_3d(hwnd());
    PropertyPage::on_init_dialog();
    // The rules read the checks of the destination radios, so they run after the base class has
    // set the page up.
    apply_rules();
    return true;
}

void CDestinationPage::do_data_exchange(winui::DataExchange& dx) {
    dx.text(kDirectoryEdit, directory, kDirectoryChars);
    dx.text(kPrefixEdit, prefix, kNameChars);
    dx.text(kSuffixEdit, suffix, kNameChars);
    dx.text(kWorkbookEdit, workbook, kNameChars);
    dx.check(kOpenFilesCheck, open_files);
    dx.check(kOverwriteCheck, overwrite);
    dx.radio(kFirstDestinationRadio, destination);
}

// Separate workbooks: the file controls only; one workbook: also its name;
// printer: the printer setup only.
void CDestinationPage::apply_rules() {
    // With the third radio checked, one_workbook is false and printer is true: the workbook name,
    // the folder, the browse button and both file checks go off, and the printer button goes on.
    // The prefix and suffix edits are not switched by any destination.
    const bool one_workbook = item_checked(kFirstDestinationRadio + 1);
    const bool printer = item_checked(kFirstDestinationRadio + 2);
    enable_item(kWorkbookEdit, one_workbook);
    enable_item(kPrinterButton, printer);
    for (int id : {kOpenFilesCheck, kOverwriteCheck, kDirectoryEdit, kBrowseButton})
        enable_item(id, !printer);
}

// The Open dialog on this library's template over the cascade record; its
// own result is not used. Afterwards the record's folder is the page's.
void CDestinationPage::browse() {
    CSheetUiApp& app = CSheetUiApp::get();
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(sizeof(winui::OpenFileBlock)), &block) != 0 || block == nullptr)
        return;
    // The allocator hands out raw memory, so the block is constructed in place before its fields
    // are set.
    auto* ofn = new (block) winui::OpenFileBlock;
    ofn->struct_size = sizeof(winui::OpenFileBlock);
    ofn->owner = winui::get_active_window();
    ofn->instance = &app.module();
    ofn->flags = winui::OFN_ENABLEHOOK | winui::OFN_ENABLETEMPLATE | winui::OFN_SHOWHELP;
    // The record travels to the hook in cust_data: the hook gets the block with WM_INITDIALOG and
    // keeps the record as a window property for the commands that follow.
    ofn->cust_data = reinterpret_cast<std::intptr_t>(&sheet_.record());
    ofn->hook = &BrowseHookProc;
    ofn->template_name = kBrowseTemplate;
    // The flag is cleared before each run and set in the hook's WM_INITDIALOG, so it tells a
    // dialog that was cancelled from one that never came up.
    g_browse_shown = false;
    (void)winui::get_open_file_name(ofn);
    CSLFree(block);
    if (!g_browse_shown) return;  // not shown: nothing changes
    // The hook writes the folder into the record on its own OK, before the sheet has ended. After
    // its Cancel the record still holds the earlier folder, and the page takes that one. Member
    // and edit are set together so that they do not drift apart.
    directory = field_text(sheet_.record().folder);
    set_item_text(kDirectoryEdit, directory);
}

// The system's print setup, owned by the sheet; its answer is not kept.
void CDestinationPage::print_setup() {
    winui::PrintDialog p;
    p.owner = sheet_.hwnd();
    p.setup_only = true;
    (void)winui::print_dialog(p);
}

// ---- format options page ------------------------------------------------------

CFormatPage::CFormatPage() : PropertyPage(CSheetUiApp::get(), kFormatPage) {}

bool CFormatPage::on_init_dialog() {
    (void)CSheetUiApp::get().subclass_3d(hwnd());
    return PropertyPage::on_init_dialog();
}

void CFormatPage::do_data_exchange(winui::DataExchange& dx) {
    dx.check(kCopyFormattingCheck, copy_formatting);
    dx.text(kHeaderEdit, header, kHeaderChars);
    dx.text(kFooterEdit, footer, kHeaderChars);
    dx.check(kSuppressMissingCheck, suppress_missing);
    dx.check(kContentsCheck, contents);
}

// ---- the sheet -------------------------------------------------------------------

CCascadeSheet::CCascadeSheet(CslCascadeRecord& record, CslCascadeMember* first, Hwnd parent)
    : PropertySheet(CSheetUiApp::get(), CSheetUiApp::get().load_string(kStrCascadeCaption), parent, 1),
      info(*this, first),
      destination(*this),
      record_(record) {}

// The caller's pointer after the workbook name and its cascade level stay.
void CCascadeSheet::write_record() const {
    CslCascadeRecord& r = record_;
    // A position of -1 means that no radio is on and counts as the first destination. Positions 0,
    // 1 and 2 are stored as 1, 2 and 3.
    const int position = destination.destination < 0 ? 0 : destination.destination;
    r.destination = static_cast<std::int16_t>(position + 1);
    // The page asks whether to open the files, the record whether to close them, so the value is
    // turned round: a checked box stores 0.
    r.close = destination.open_files != 0 ? 0 : 1;
    r.overwrite = destination.overwrite;
    copy_field(r.prefix, sizeof r.prefix, destination.prefix);
    copy_field(r.suffix, sizeof r.suffix, destination.suffix);
    copy_field(r.header, sizeof r.header, format.header);
    copy_field(r.footer, sizeof r.footer, format.footer);
    copy_field(r.workbook, sizeof r.workbook, destination.workbook);
    copy_field(r.folder, sizeof r.folder, destination.directory);
    r.copy_formatting = format.copy_formatting;
    r.suppress_missing = format.suppress_missing;
    r.contents_file = format.contents;
}

// ---- the browse dialog's hook -------------------------------------------------------

std::uintptr_t BrowseHookProc(Hwnd dlg, std::uint32_t msg, WParam wp, LParam lp) {
    // A return of 1 tells the dialog that the message is dealt with; 0 leaves it to the dialog's
    // own handling. The properties are set here, and a command that finds no record passes through
    // untouched.
    if (msg == winui::WM_INITDIALOG) {
        const auto* ofn = reinterpret_cast<const winui::OpenFileBlock*>(lp);
        winui::set_prop(dlg, kPropRecord, ofn != nullptr ? ofn->cust_data : 0);
        winui::set_prop(dlg, kPropDirFocus, 0);
        winui::set_prop(dlg, kPropDriveFocus, 0);
        centre_on_screen(dlg);
        g_browse_shown = true;
        return 1;
    }
    if (msg != winui::WM_COMMAND) return 0;
    auto* rec = reinterpret_cast<CslCascadeRecord*>(winui::get_prop(dlg, kPropRecord));
    if (rec == nullptr) return 0;
    const int id = static_cast<int>(winui::low_word(wp));
    const std::uint32_t code = winui::high_word(wp);
    switch (id) {
        case winui::IDOK:
            // Enter presses OK without moving the focus, so with the folder list focused the flag
            // is still 1 and OK opens the selected folder. A mouse click on OK moves the focus
            // first, LBN_KILLFOCUS clears the flag, and the dialog can end.
            if (winui::get_prop(dlg, kPropDirFocus) != 0) {
                // Enter the selected folder instead of ending.
                const Hwnd list = winui::get_dlg_item(dlg, winui::kOpenDirList);
                // The double click is posted, not sent, so it is handled after this command has
                // returned.
                winui::post_message(dlg, winui::WM_COMMAND,
                                    winui::make_wparam(winui::kOpenDirList, winui::LBN_DBLCLK),
                                    reinterpret_cast<LParam>(list));
            } else if (winui::get_prop(dlg, kPropDriveFocus) != 0) {
                // A wParam of 0 closes the drop-down list; the dialog itself stays open.
                winui::send_dlg_item_message(dlg, winui::kOpenDriveList, winui::CB_SHOWDROPDOWN, 0);
            } else {
                // The answer is kept in the record, 0 for OK and -9 for Cancel. Returning 1
                // afterwards keeps the dialog from treating OK as the choice of a file.
                rec->result = 0;
                copy_field(rec->folder, kDirectoryChars + 1,
                           winui::get_dlg_item_text(dlg, winui::kOpenDirText));
                winui::end_dialog(dlg, winui::IDOK);
            }
            return 1;
        case winui::IDCANCEL:
            rec->result = -9;
            winui::end_dialog(dlg, winui::IDCANCEL);
            return 1;
        case winui::kOpenHelp:
            if (code == winui::BN_CLICKED && rec->instance != nullptr) {
                const std::string file = field_text(rec->instance->help_file);
                if (!w32::win_help(reinterpret_cast<std::uintptr_t>(dlg), file, w32::HelpCommand::Context,
                                   kCascadeHelp))
                    (void)CSheetUiApp::get().message_box(dlg,
                                                         winui::framework_string(winui::kStrHelpNotStarted),
                                                         winui::MB_OK | winui::MB_ICONERROR);
            }
            return 1;
        case winui::kOpenDirList:
            // The focus change is merely noted; the 0 returned below lets the dialog go on
            // handling the list itself.
            if (code == winui::LBN_SETFOCUS) winui::set_prop(dlg, kPropDirFocus, 1);
            if (code == winui::LBN_KILLFOCUS) winui::set_prop(dlg, kPropDirFocus, 0);
            return 0;
        case winui::kOpenDriveList:
            if (code == winui::CBN_SETFOCUS) winui::set_prop(dlg, kPropDriveFocus, 1);
            if (code == winui::CBN_KILLFOCUS) winui::set_prop(dlg, kPropDriveFocus, 0);
            return 0;
        default:
            return 0;
    }
}

}  // namespace cvn::sheetui

using namespace cvn::sheetui;

CVNSHEETUI_API int32_t suiCascadeDialog(CslCascadeRecord* record, CslCascadeMember* first, void* parent) {
    if (record == nullptr) return SUI_CANCELLED;
    CSheetUiApp& app = CSheetUiApp::get();
    return cvn::guard({SUI_CANCELLED, SUI_CANCELLED}, [&]() -> std::int32_t {
        if (record->instance != nullptr) app.choose_help_file(record->instance->hostVersion);
        CCascadeSheet sheet(*record, first, static_cast<cvn::winui::Hwnd>(parent));
        sheet.add_page(&sheet.info);
        sheet.add_page(&sheet.destination);
        sheet.add_page(&sheet.format);
        sheet.set_help_button(true);
        sheet.set_apply_button(false);
        sheet.on_help = [&app, &sheet](int) { (void)app.win_help(sheet.hwnd(), kCascadeHelp); };
        // Declared after the sheet and so destroyed before it: the application object's pointer is
        // cleared while the sheet still exists, on a plain return and on an exception alike.
        struct Running {
            CSheetUiApp& app;
            ~Running() { app.cascade_sheet = nullptr; }
        } running{app};
        app.cascade_sheet = &sheet;
        (void)app.prepare_3d_look();
        // Any end but OK skips write_record. Level codes set on the first page and a folder
        // accepted in the browse dialog are in the caller's data by then and stay there.
        if (sheet.do_modal() != cvn::winui::IDOK) return SUI_CANCELLED;
        sheet.write_record();
        return SUI_CONFIRMED;
    });
}
