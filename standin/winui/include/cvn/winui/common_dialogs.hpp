// Message boxes, the common file-open and save, font and print dialogs, and
// popup menus. Without a display they are answered by the installed Driver
// (driver.hpp): a message box without a driver answers its default button,
// the other dialogs and menus answer "cancelled"; each event is logged
// (ui_log()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"
#include "cvn/winui/dialog.hpp"

namespace cvn::winui {

// ---- message boxes ---------------------------------------------------------

inline constexpr std::uint32_t MB_OK = 0x0;
inline constexpr std::uint32_t MB_OKCANCEL = 0x1;
inline constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr std::uint32_t MB_YESNO = 0x4;
inline constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr std::uint32_t MB_TYPEMASK = 0xF;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t MB_ICONMASK = 0xF0;
inline constexpr std::uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr std::uint32_t MB_DEFMASK = 0xF00;

// The buttons of a message box type in order (e.g. {IDYES, IDNO}).
CVNWINUI_EXPORT std::vector<int> message_box_buttons(std::uint32_t type);
// The default button of a message box type.
CVNWINUI_EXPORT int message_box_default(std::uint32_t type);

// Shows a modal message box owned by owner (may be null) as a dialog named
// "MessageBox": the text, the icon and the buttons of the type. Answers
// the id of the button pressed. Its message loop runs the WH_MSGFILTER
// hooks with MSGF_DIALOGBOX like any modal dialog.
CVNWINUI_EXPORT int message_box(Hwnd owner, std::string_view text, std::string_view caption,
                                std::uint32_t type);

// ---- file dialogs ----------------------------------------------------------

inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x0002;
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x0004;
inline constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x0800;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;

struct FileDialog {
    Hwnd owner = nullptr;
    std::string title;     // empty: "Open" or "Save As"
    std::string filter;    // pairs "text|pattern|text|pattern"
    int filter_index = 1;  // 1-based; the driver may change it
    std::string initial_dir;
    std::string default_ext;  // added to a chosen name without an extension
    std::string file;         // in: the proposed name; out: the chosen path
    std::uint32_t flags = 0;  // OFN_*
};

// True with f.file set when the user chose a file; false when cancelled.
CVNWINUI_EXPORT bool get_open_file_name(FileDialog& f);
CVNWINUI_EXPORT bool get_save_file_name(FileDialog& f);

// ---- the Open dialog with the caller's template and hook ------------------

inline constexpr std::uint32_t OFN_SHOWHELP = 0x0010;
inline constexpr std::uint32_t OFN_ENABLEHOOK = 0x0020;
inline constexpr std::uint32_t OFN_ENABLETEMPLATE = 0x0040;

// The standard parts a caller's template may hold; the dialog fills them.
inline constexpr int kOpenDirList = 1121;    // the folders of the current path and its subfolders
inline constexpr int kOpenDirText = 1088;    // the current folder, as the system spells it
inline constexpr int kOpenDriveList = 1137;  // the drives
inline constexpr int kOpenHelp = 1038;       // the Help button
inline constexpr int kOpenFileName = 1152;   // the file name edit
inline constexpr int kOpenFileTypes = 1136;  // the file types (the filter's names)
inline constexpr int kOpenReadOnly = 1040;   // the read-only check box

// The hook sees every message of the dialog first (WM_INITDIALOG with the
// parameter block in lParam); non-zero: handled.
using OpenHookProc = std::uintptr_t (*)(Hwnd, std::uint32_t, WParam, LParam);

// The parameter block, its fields in the order callers lay them out (76
// bytes in the 32-bit layout; pointers are native here).
struct OpenFileBlock {
    std::uint32_t struct_size = 0;  // 76, or sizeof(OpenFileBlock)
    Hwnd owner = nullptr;
    const Module* instance = nullptr;  // the module holding template_name
    const char* filter = nullptr;
    char* custom_filter = nullptr;
    std::uint32_t max_custom_filter = 0;
    std::uint32_t filter_index = 0;
    char* file = nullptr;  // out: the current folder on OK when given
    std::uint32_t max_file = 0;
    char* file_title = nullptr;
    std::uint32_t max_file_title = 0;
    const char* initial_dir = nullptr;  // the starting folder (mapped); null: the working folder
    const char* title = nullptr;        // the dialog's caption when given
    std::uint32_t flags = 0;            // OFN_*
    std::uint16_t file_offset = 0;
    std::uint16_t file_extension = 0;
    const char* default_ext = nullptr;
    std::intptr_t cust_data = 0;
    OpenHookProc hook = nullptr;          // with OFN_ENABLEHOOK
    const char* template_name = nullptr;  // with OFN_ENABLETEMPLATE
};

// Runs the caller's template modally (a Driver scripts it by the template's
// name): fills the directory list, the current-folder text and the drive
// list from the starting folder, enters a folder on a double-click of the
// directory list, and hands every message to the hook first. True when it
// ended with OK; false when cancelled or when it could not be shown (no
// template flag, a bad block size, a missing template). A template_name
// below 0x10000 is a template number (as a resource number is passed).
//
// A template with a file name edit choosing a file: the edit starts with
// the block's file, the file types list with the names of the filter (a
// list of NUL-ended name and pattern pairs, ended by an empty text) and
// filter_index selected; picking a type writes its index to the block at
// once (so a cancelled dialog leaves the user's pick there); OK writes the
// chosen path (the typed name, within the current folder unless it names a
// folder itself) to file with file_offset and file_extension. Without that
// edit OK writes the current folder to file.
CVNWINUI_EXPORT bool get_open_file_name(OpenFileBlock* block);

// ---- font dialog -----------------------------------------------------------

inline constexpr std::uint32_t CF_SCREENFONTS = 0x0001;
inline constexpr std::uint32_t CF_EFFECTS = 0x0100;
inline constexpr std::uint32_t CF_INITTOLOGFONTSTRUCT = 0x0040;

struct FontSpec {
    std::string face;
    int height = 0;    // character height in pixels, negative as in a font request
    int weight = 400;  // 700 is bold
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    int point_size = 0;  // tenths of a point, as the dialog reports it
    Color color = 0;     // with CF_EFFECTS
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// A font as a font request describes it: the face, height (as requested)
// and weight it was made with. The system font (and an unknown handle)
// gives the face "System" at the system font's height.
CVNWINUI_EXPORT FontSpec font_spec(FontHandle f);

struct FontDialog {
    Hwnd owner = nullptr;
    std::uint32_t flags = CF_SCREENFONTS;
    FontSpec font;  // in: the initial font (with CF_INITTOLOGFONTSTRUCT); out: the chosen one
};

CVNWINUI_EXPORT bool choose_font(FontDialog& f);

// ---- print dialog ----------------------------------------------------------

class PrinterDC;  // cvn/winui/printer.hpp

// Print dialog flags (the flags word of PrintDialog; the ui log shows it
// when it is not 0).
inline constexpr std::uint32_t PD_NOSELECTION = 0x00000004;
inline constexpr std::uint32_t PD_NOPAGENUMS = 0x00000008;
inline constexpr std::uint32_t PD_PRINTSETUP = 0x00000040;
inline constexpr std::uint32_t PD_SHOWHELP = 0x00000800;
inline constexpr std::uint32_t PD_USEDEVMODECOPIESANDCOLLATE = 0x00040000;
inline constexpr std::uint32_t PD_HIDEPRINTTOFILE = 0x00100000;

struct PrintDialog {
    Hwnd owner = nullptr;
    std::uint32_t flags = 0;  // PD_ flags
    std::string printer;      // out: the chosen printer
    int copies = 1;
    int from_page = 0, to_page = 0;  // 0: all pages
    bool setup_only = false;         // the print-setup form of the dialog
    // With PD_RETURNDC in the print form: out, the printer's device name
    // and its device context (none when the printer gives none).
    std::string device;
    std::shared_ptr<PrinterDC> dc;
};

CVNWINUI_EXPORT bool print_dialog(PrintDialog& p);

// ---- popup menus -----------------------------------------------------------

inline constexpr std::uint32_t TPM_RETURNCMD = 0x0100;
inline constexpr std::uint32_t TPM_NONOTIFY = 0x0080;

// Shows a popup menu at a screen point. With TPM_RETURNCMD answers the id
// chosen (0 when dismissed); otherwise posts WM_COMMAND (id) to owner and
// answers 1 for a choice, 0 when dismissed. A choice of a disabled item, a
// separator or an id not in the menu counts as dismissed (and is logged).
CVNWINUI_EXPORT int track_popup_menu(const std::vector<MenuItem>& items, std::uint32_t flags, Point at,
                                     Hwnd owner);

// The menu as text, one item a line ("&Copy #12 [x] [disabled]").
CVNWINUI_EXPORT std::string dump_menu(const std::vector<MenuItem>& items);

}  // namespace cvn::winui
