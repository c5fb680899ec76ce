// Two of the layer's own dialogs: the start-up banner STARTUP_DLG that an
// interactive cslInit shows while the display-banner option is on (with
// cslSetDisplayBanner), and cslDisconnect with the disconnect dialog
// DISCONNECT_DLG through which its interactive form lets the user pick the
// sheets to disconnect.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "export_guard.hpp"
#include "connection.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/window.hpp"
#include "instance_hooks.hpp"
#include "layer_dialogs.hpp"
#include "layer_state.hpp"
#include "messages.hpp"
#include "operation_steps.hpp"
#include "sheets.hpp"
#include "strings.hpp"

namespace cvn::sheet {

namespace {

using namespace cvn::winui;

// Shows the start-up banner and lets sheets be disconnected, by call or through a dialog. The
// banner runs from a hook registered at load for the opening of an instance, and a timer or a
// click ends it. The disconnect dialog lists the instance's connected sheets, and each button
// press or double click disconnects the selected one and removes its line. Both dialogs take their
// templates from one module and keep their state in a record on the stack of the function that
// runs them, reached through the dialog data.
constexpr const char* kBannerName = "STARTUP_DLG";
constexpr const char* kBannerBitmap = "STARTUP_BITMAP";
constexpr const char* kBuildText = "5.0.2 Patch13 (10/05/00)";
constexpr int kBannerBitmapWidth = 400;
constexpr int kBannerBitmapHeight = 240;
constexpr std::uint32_t kFirstBannerMs = 3500;
constexpr std::uint32_t kLaterBannerMs = 750;
// The identifier is local to the banner's window, so 0 can serve here, unlike with the windowless
// timers of the layer, where 0 means no timer.
constexpr std::uintptr_t kBannerTimer = 0;

constexpr const char* kDisconnectName = "DISCONNECT_DLG";
constexpr int kSheetList = 101;
constexpr int kDisconnectButton = IDOK;
constexpr int kCloseButton = IDCANCEL;
constexpr int kHelpButton = 998;
// Tab stop of the list, in quarters of the dialog base width.
constexpr int kTabStop = 29;
constexpr std::uint16_t kStrNoConnections = 57;
constexpr std::uint16_t kStrDisconnectCaption = 58;

// Only the first banner of the process stays long.
std::atomic<bool> g_banner_shown{false};

// Adds both templates in one go. The banner has no controls, and its size here is provisional:
// banner_proc sets the real one in pixels.
void add_templates() {
    constexpr std::uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    constexpr std::uint32_t kButton = WS_TABSTOP | BS_PUSHBUTTON;
    auto* m = reinterpret_cast<Module*>(own_module());
    m->add_dialog({kBannerName, "", WS_POPUP, 0, 0, 200, 120, {}});
    m->add_dialog(
        {kDisconnectName,
         "Odpojení Corvane",
         kModal,
         0,
         0,
         250,
         110,
         {
             {IDC_STATIC, "static", "&Připojené listy:", 0, 7, 7, 180, 8},
             {kSheetList, "listbox", "",
              LBS_NOTIFY | LBS_USETABSTOPS | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP, 7, 18, 180,
              85},
             {kDisconnectButton, "button", "Odpojit", WS_TABSTOP | BS_DEFPUSHBUTTON, 193, 18, 50, 14},
             {kCloseButton, "button", "Zavřít", kButton, 193, 35, 50, 14},
             {kHelpButton, "button", "Nápověda", kButton, 193, 52, 50, 14},
         }});
}

}  // namespace

// Whichever of the two dialogs comes first adds the templates; call_once keeps them from being
// added twice, also when two threads open dialogs at the same time.
const Module* layer_dialog_module() {
    static std::once_flag once;
    std::call_once(once, add_templates);
    return reinterpret_cast<const Module*>(own_module());
}

void open_instance_help(Hwnd dlg, const CslInstance& inst, std::uint32_t context) {
    // The help file's name sits in a fixed array, so its length is bounded by the array's size in
    // case no terminator fits.
    const std::string file(inst.help_file, strnlen(inst.help_file, sizeof inst.help_file));
    (void)w32::win_help(reinterpret_cast<std::uintptr_t>(dlg), file, w32::HelpCommand::Context, context);
}

namespace {

// ---- the start-up banner ---------------------------------------------------

struct Banner {
    BitmapHandle bitmap = 0;
    FontHandle font = 0;
};

// Stops the timer before the dialog ends, so that no further tick is due for a window that is
// closing.
void close_banner(Hwnd dlg, std::intptr_t result) {
    (void)kill_timer(dlg, kBannerTimer);
    (void)end_dialog(dlg, result);
}

void paint_banner(Hwnd dlg, const Banner& b) {
    DrawContext* dc = begin_paint(dlg);
    if (dc == nullptr) return;
    dc->draw_bitmap(b.bitmap, 0, 0, kBannerBitmapWidth, kBannerBitmapHeight);
    (void)dc->set_transparent(true);
    // The former font is kept and selected again before end_paint, so the drawing context goes
    // back as it came.
    const FontHandle previous = dc->select_font(b.font);
    const int height = font_height(b.font);
    // Right end one scroll-bar width in from the bitmap's right edge, top
    // two text heights above its bottom edge.
    const int right = kBannerBitmapWidth - kVScrollWidth;
    // With a text height of 14 the line starts at 240 - 28 = 212 and ends at 226, which leaves one
    // text height free below it.
    const int top = kBannerBitmapHeight - 2 * height;
    (void)dc->draw_text(kBuildText, Rect{0, top, right, top + height},
                        DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    (void)dc->select_font(previous);
    end_paint(dlg);
}

LResult banner_proc(Hwnd dlg, std::uint32_t msg, WParam wp, LParam lp) {
    (void)wp;
    if (msg == WM_INITDIALOG) {
        // The record has to be in place before the first paint or timer message, both of which
        // read it.
        set_dialog_data(dlg, lp);
        auto* b = reinterpret_cast<Banner*>(lp);
        b->bitmap = create_bitmap(kBannerBitmap, kBannerBitmapWidth, kBannerBitmapHeight);
        b->font = create_font(-11, 400, "Arial");
        // The window is two pixels wider and higher than the bitmap. On a screen of 1024 by 768
        // starting at 0, the 402 by 242 window goes to (1024 - 402) / 2 = 311 and (768 - 242) / 2
        // = 263.
        const int width = kBannerBitmapWidth + 2;
        const int height = kBannerBitmapHeight + 2;
        (void)move_window(dlg, kScreen.left + (kScreen.right - kScreen.left - width) / 2,
                          kScreen.top + (kScreen.bottom - kScreen.top - height) / 2, width, height);
        // exchange reads and sets the flag in one step, so when two threads start instances
        // together only one of them gets the long 3500 ms; the other gets 750 ms.
        const bool first = !g_banner_shown.exchange(true);
        (void)set_timer(dlg, kBannerTimer, first ? kFirstBannerMs : kLaterBannerMs);
        (void)invalidate(dlg);
        return 1;
    }
    auto* b = reinterpret_cast<Banner*>(dialog_data(dlg));
    // Messages sent before WM_INITDIALOG find no record and go to the default handling.
    if (b == nullptr) return 0;
    switch (msg) {
        case WM_PAINT:
            paint_banner(dlg, *b);
            return 1;
        // The end of the time and a click on the banner are treated alike.
        case WM_TIMER:
        case WM_LBUTTONDOWN:
            close_banner(dlg, IDOK);
            return 1;
        case WM_COMMAND:
            // The system's cancel (Escape, or a closed loop).
            if (low_word(wp) == IDCANCEL) {
                close_banner(dlg, IDCANCEL);
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

// ---- the disconnect dialog -------------------------------------------------

struct DisconnectRecord {
    CslInstance* instance = nullptr;
};

// Bounds the read by the array's size, since a name that fills its array may have no terminator.
std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

// Buttons and selection after the list changed.
void settle_list(Hwnd dlg) {
    const LResult count = send_dlg_item_message(dlg, kSheetList, LB_GETCOUNT);
    enable_window(get_dlg_item(dlg, kDisconnectButton), count > 0);
    if (count > 0)
        (void)send_dlg_item_message(dlg, kSheetList, LB_SETCURSEL, 0);
    else
        (void)set_focus(get_dlg_item(dlg, kCloseButton));
}

// Fills the list; false when no sheet of the instance is connected.
bool fill_sheets(Hwnd dlg, const CslInstance& inst) {
    const int dialog_base = kSystemFontWidth;
    // The tab stop in pixels, needed for the scroll width: with a font width of 8 it is 29 * 8 / 4
    // = 58.
    const int tab_pixels = kTabStop * dialog_base / 4;
    int stops[1] = {kTabStop};
    (void)send_dlg_item_message(dlg, kSheetList, LB_SETTABSTOPS, 1, reinterpret_cast<LParam>(stops));
    int widest = 0;
    for (const CslSheetConnection* s = inst.first_sheet; s != nullptr; s = s->next) {
        // A sheet record can exist without a connection; only those with a context are listed.
        if (s->context == nullptr) continue;
        // A line reads sheet, tab, then "server:application->database". disconnect_selected takes
        // the sheet's name back from the part before the tab, so the two must be changed together.
        const std::string line =
            field(s->sheet, sizeof s->sheet) + "\t" + field(s->server, sizeof s->server) + ":" +
            field(s->application, sizeof s->application) + "->" + field(s->database, sizeof s->database);
        (void)send_dlg_item_message(dlg, kSheetList, LB_ADDSTRING, 0, reinterpret_cast<LParam>(line.c_str()));
        // An estimate from the character count, with the tab's width added to the widest line
        // below: 40 characters at a width of 8 give 320, and with a tab of 58 the list scrolls
        // over 378 pixels.
        const int width = char_count(line) * kSystemFontWidth;
        if (width > widest) widest = width;
    }
    // With nothing listed, the buttons and the position are left alone, since the caller ends the
    // dialog at once.
    if (send_dlg_item_message(dlg, kSheetList, LB_GETCOUNT) <= 0) return false;
    (void)send_dlg_item_message(dlg, kSheetList, LB_SETHORIZONTALEXTENT,
                                static_cast<WParam>(widest + tab_pixels));
    settle_list(dlg);
    center_window(dlg);
    return true;
}

// Disconnects the sheet of the selected line. The list holds only text, so the record is looked up
// again by name each time instead of keeping pointers that could outlive their sheets.
void disconnect_selected(Hwnd dlg, DisconnectRecord& r) {
    const LResult at = send_dlg_item_message(dlg, kSheetList, LB_GETCURSEL);
    if (at == LB_ERR) return;
    const LResult length = send_dlg_item_message(dlg, kSheetList, LB_GETTEXTLEN, static_cast<WParam>(at));
    // One byte more than the text for the terminator; a failed length counts as 0 and leaves an
    // empty line.
    std::string line(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    (void)send_dlg_item_message(dlg, kSheetList, LB_GETTEXT, static_cast<WParam>(at),
                                reinterpret_cast<LParam>(line.data()));
    line.resize(std::strlen(line.c_str()));
    const std::string sheet = line.substr(0, line.find('\t'));
    const Cursor previous = wait_cursor_on(*r.instance);
    // Stays in force when the sheet is no longer found or has lost its context, in which case
    // nothing is disconnected.
    Status rc = CSL_NOT_CONNECTED;
    if (CslSheetConnection* s = find_sheet(*r.instance, sheet.c_str()); s != nullptr && s->context != nullptr)
        rc = disconnect_sheet(*r.instance, *s, true, false);
    restore_cursor(*r.instance, previous);
    // The line goes only after a successful disconnect, so a sheet that could not be disconnected
    // stays in the list for another try. The index still holds, as nothing changed the list since
    // it was read.
    if (rc == 0) (void)send_dlg_item_message(dlg, kSheetList, LB_DELETESTRING, static_cast<WParam>(at));
    settle_list(dlg);
}

// Fills the list at WM_INITDIALOG, or reports that there is no connection and ends the dialog.
// Afterwards only WM_COMMAND is handled; the dialog stays open after a disconnect, so several
// sheets can be disconnected in turn.
LResult disconnect_proc(Hwnd dlg, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_INITDIALOG) {
        set_dialog_data(dlg, lp);
        auto* r = reinterpret_cast<DisconnectRecord*>(lp);
        // A list that could not be filled shows no connection.
        bool any = false;
        if (!contained([&] { any = fill_sheets(dlg, *r->instance); }).ok()) any = false;
        if (!any) {
            (void)show_box(dlg, layer_string(kStrNoConnections), layer_string(kStrDisconnectCaption),
                           MB_OK | MB_ICONWARNING | kBoxTaskModal);
            (void)end_dialog(dlg, IDCANCEL);
        }
        return 1;
    }
    auto* r = reinterpret_cast<DisconnectRecord*>(dialog_data(dlg));
    if (r == nullptr || msg != WM_COMMAND) return 0;
    const int id = static_cast<int>(low_word(wp));
    const std::uint32_t code = high_word(wp);
    try {
        switch (id) {
            case kDisconnectButton:
                disconnect_selected(dlg, *r);
                return 1;
            case kSheetList:
                // The list also notifies of mere changes of the selection; only a double click
                // acts, like the button.
                if (code != LBN_DBLCLK) return 0;
                disconnect_selected(dlg, *r);
                return 1;
            case kCloseButton:
                (void)end_dialog(dlg, IDCANCEL);
                return 1;
            case kHelpButton:
                open_instance_help(dlg, *r->instance, CSL_HELP_DISCONNECT);
                return 1;
            default:
                return 0;
        }
    } catch (...) {
        // An exception must not leave the window procedure. The message counts as handled and the
        // dialog stays open, so the user can try again or close it.
        return 1;
    }
}

}  // namespace

// Blocks until the banner has ended. How it ended does not matter; the status tells only whether
// showing it failed.
Status show_banner() {
    return contained([] {
        Banner b;
        LookScope look;
        (void)dialog_box(layer_dialog_module(), kBannerName, nullptr, &banner_proc,
                         reinterpret_cast<LParam>(&b));
    });
}

namespace {

// An interactive start shows the banner when the global options ask for it.
const bool kHooked = register_instance_hook(InstanceEvent::Opening, [](CslInstance*, std::int32_t) {
    // A banner that cannot be shown is not worth stopping the start.
    (void)show_banner();
});

}  // namespace

Status run_disconnect_dialog(CslInstance& inst) {
    // Starts at -1, the value of a dialog that could not be created, so a failure before
    // dialog_box returns is reported in the same way.
    std::intptr_t shown = -1;
    const Status ran = contained([&] {
        DisconnectRecord r;
        r.instance = &inst;
        LookScope look;
        shown = dialog_box(layer_dialog_module(), kDisconnectName, get_active_window(), &disconnect_proc,
                           reinterpret_cast<LParam>(&r));
    });
    // Any dialog that was shown gives 0, whether the user disconnected sheets, just closed it, or
    // there was no connection to list.
    return !ran.ok() || shown == -1 ? CSL_DIALOG_FAILED : 0;
}

namespace testing {
// Makes the next banner count as the first of the process again, with the long display time.
void forget_banner_shown() noexcept {
    g_banner_shown = false;
}
}  // namespace testing

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t cslSetDisplayBanner(int32_t on) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        // Any value other than 0 is stored as 1. Without a global state nothing is stored, and the
        // call still returns 0.
        if (GlobalState* g = global_state()) g->options.display_banner = on != 0 ? 1 : 0;
        return 0;
    });
}

// Without the macro and the quiet flag the sheet argument is not used, as the user picks the
// sheets; with either flag exactly the named sheet is disconnected and no dialog appears.
CVNSHEET_API int32_t cslDisconnect(uint16_t number, const char* sheet, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        clear_status_text(*inst);
        // The interactive form lets the user pick the sheets in the dialog.
        if ((flags & (CSL_OP_MACRO | CSL_OP_QUIET)) == 0) {
            // The dialog needs an instance in interactive mode; in any other mode the call fails
            // here, before a window is opened.
            if (inst->adapterMode != CSL_MODE_INTERACTIVE) return CSL_DIALOG_FAILED;
            return run_disconnect_dialog(*inst);
        }
        CslSheetConnection* s = find_sheet(*inst, sheet);
        if (s == nullptr || s->context == nullptr) return CSL_NOT_CONNECTED;
        return disconnect_sheet(*inst, *s, false, false);
    });
}
