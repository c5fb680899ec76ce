// Message boxes, the common file-open and save, font and print dialogs, and
// popup menus. Without a display they are answered by the installed Driver
// (driver.hpp): a message box without a driver answers its default button,
// the other dialogs and menus answer "cancelled"; each event is logged
// (ui_log()).
#pragma once

#include <cstdint>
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

struct FontDialog {
    Hwnd owner = nullptr;
    std::uint32_t flags = CF_SCREENFONTS;
    FontSpec font;  // in: the initial font (with CF_INITTOLOGFONTSTRUCT); out: the chosen one
};

CVNWINUI_EXPORT bool choose_font(FontDialog& f);

// ---- print dialog ----------------------------------------------------------

struct PrintDialog {
    Hwnd owner = nullptr;
    std::string printer;  // out: the chosen printer
    int copies = 1;
    int from_page = 0, to_page = 0;  // 0: all pages
    bool setup_only = false;         // the print-setup form of the dialog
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
