// Message boxes (a modal dialog answered by the Driver, or its default
// button), the common file, font and print dialogs and popup menus
// (answered by the Driver, else cancelled), all logged.
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/printer.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "dialog_internal.hpp"

namespace cvn::winui {
namespace {

// Czech labels, used both on the box's buttons and in the log lines about the answer. An id
// outside the list is shown as a question mark.
const char* button_text(int id) {
    switch (id) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Storno";
        case IDABORT:
            return "Přerušit";
        case IDRETRY:
            return "Opakovat";
        case IDIGNORE:
            return "Přeskočit";
        case IDYES:
            return "Ano";
        case IDNO:
            return "Ne";
        default:
            return "?";
    }
}

const char* icon_name(std::uint32_t type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            return "[error]";
        case MB_ICONQUESTION:
            return "[question]";
        case MB_ICONWARNING:
            return "[warning]";
        case MB_ICONINFORMATION:
            return "[information]";
        default:
            return "";
    }
}

LResult box_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam) {
    // WM_COMMAND carries the notification code in the high word and the button's id in the low
    // word. That id becomes the dialog's result, so a click and a Driver's answer end the box in
    // the same way.
    if (msg == WM_COMMAND && high_word(wp) == BN_CLICKED) {
        end_dialog(w, static_cast<std::intptr_t>(low_word(wp)));
        return 1;
    }
    return msg == WM_INITDIALOG ? 1 : 0;
}

constexpr int kIconId = 20;
constexpr int kTextId = 0xFFFF;

}  // namespace

// The order matters twice: message_box lays the buttons out from left to right in it, and
// message_box_default indexes it. An unknown type gets a single OK button.
std::vector<int> message_box_buttons(std::uint32_t type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {IDOK};
    }
}

int message_box_default(std::uint32_t type) {
    const std::vector<int> b = message_box_buttons(type);
    // The default button is stored in steps of 0x100, so the shift yields an index from zero.
    // MB_YESNO with MB_DEFBUTTON2 gives 1, which is IDNO. An index beyond the last button falls
    // back to the first.
    const std::size_t at = (type & MB_DEFMASK) >> 8;
    return at < b.size() ? b[at] : b.front();
}

int message_box(Hwnd owner, std::string_view text, std::string_view caption, std::uint32_t type) {
    const std::vector<int> buttons = message_box_buttons(type);
    const int def = message_box_default(type);
    // The box is a dialog: a line per text line, the buttons below.
    DialogTemplate t;
    t.id = "MessageBox";
    t.caption = std::string(caption);
    t.style = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    // Finds the line count and the longest line, counted in bytes: "ab\ncde" gives 2 lines and a
    // width of 3. Empty text still counts as one line.
    int lines = 1, width = 0, col = 0;
    for (char c : text) {
        if (c == '\n') {
            ++lines;
            col = 0;
        } else {
            width = std::max(width, ++col);
        }
    }
    // Sizes are in dialog units, where an average character is 4 wide and 8 high. A longest line
    // of 30 bytes asks for 120; short texts get the minimum of 60.
    const int text_cx = std::max(60, width * 4);
    // Each button takes 54 units: 50 for itself and 4 for the gap.
    const int buttons_cx = static_cast<int>(buttons.size()) * 54;
    t.cx = std::max(text_cx + 40, buttons_cx + 10);
    t.cy = lines * 8 + 40;
    if (const char* icon = icon_name(type); *icon)
        t.items.push_back({kIconId, "static", icon, 0, 7, 7, 20, 20});
    t.items.push_back({kTextId, "static", std::string(text), SS_NOPREFIX, 32, 8, text_cx, lines * 8});
    // Centres the row, with half a gap at each end. Two buttons need 108; in a box 118 wide they
    // start at 7 and 61, and the last ends at 111, leaving 7 on the right as well.
    int x = (t.cx - buttons_cx) / 2 + 2;
    for (int id : buttons) {
        t.items.push_back(
            {id, "button", button_text(id),
             static_cast<std::uint32_t>((id == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP), x,
             lines * 8 + 18, 50, 14});
        x += 54;
    }
    const Hwnd box = create_dialog_window(&t, is_window(owner) ? owner : nullptr, box_proc, 0, true);
    // 0 reports that no box could be made; it cannot be mistaken for an answer, as button ids
    // start at 1.
    if (box == nullptr) return 0;
    if (Hwnd b = get_dlg_item(box, def)) set_focus(b);
    const std::string line = "message box \"" + std::string(caption) + "\": \"" + std::string(text) + "\"";
    const std::intptr_t r = run_modal_with(box, [&](Hwnd dlg) {
        // Starts as the default button, so a Driver that declines without touching it leaves the
        // default as the answer.
        int answer = def;
        Driver* drv = current_driver();
        if (drv && drv->on_message_box(caption, text, type, answer)) {
            drv->note(line + " -> " + button_text(answer));
        } else {
            const std::string why = drv ? "no answer scripted" : "no driver";
            if (drv)
                drv->note(line + " -> " + button_text(answer) + " (" + why + ", default)");
            else
                log_ui(line + " -> " + button_text(answer) + " (" + why + ", default)");
        }
        end_dialog(dlg, answer);
        return true;
    });
    return static_cast<int>(r);
}

namespace {

bool run_file_dialog(bool save, FileDialog& f) {
    Driver* drv = current_driver();
    if (drv == nullptr) {
        log_ui(std::string(save ? "save" : "open") + " file dialog: no driver, cancelled");
        return false;
    }
    // The Driver works on the caller's structure directly, so the proposed name is kept and put
    // back if it cancels.
    const std::string proposed = f.file;
    if (!drv->on_file(save, f)) {
        f.file = proposed;
        return false;
    }
    // A chosen name without an extension gets the default one.
    const std::size_t base = f.file.find_last_of("\\/");
    // The dot is looked for in the last path component alone, so a dot in a folder name does not
    // count: "C:\v1.2\report" with the default "txt" becomes "C:\v1.2\report.txt".
    const std::string leaf = base == std::string::npos ? f.file : f.file.substr(base + 1);
    if (!f.default_ext.empty() && leaf.find('.') == std::string::npos) f.file += "." + f.default_ext;
    return true;
}

}  // namespace

bool get_open_file_name(FileDialog& f) {
    return run_file_dialog(false, f);
}
bool get_save_file_name(FileDialog& f) {
    return run_file_dialog(true, f);
}

bool choose_font(FontDialog& f) {
    Driver* drv = current_driver();
    if (drv == nullptr) {
        log_ui("font dialog: no driver, cancelled");
        return false;
    }
    // Restores the whole font if the Driver declines, even when it has already changed some
    // fields.
    const FontSpec before = f.font;
    if (drv->on_font(f)) {
        // The dialog reports the size both ways: a height in pixels and tenths of a point.
        if (f.font.point_size == 0 && f.font.height != 0)
            f.font.point_size = std::abs(f.font.height) * 10 * 3 / 4;
        // Only a missing size is derived, and the two formulas are inverses at 96 pixels per inch:
        // a height of -16 gives 120 tenths of a point, and 120 gives -16. A negative height means
        // character height, as in LOGFONT. If both are zero, both stay zero.
        if (f.font.height == 0 && f.font.point_size != 0) f.font.height = -(f.font.point_size * 4 / 30);
        return true;
    }
    f.font = before;
    return false;
}

bool print_dialog(PrintDialog& p) {
    if (p.flags != 0) {
        char flags[32];
        std::snprintf(flags, sizeof flags, "0x%08X", static_cast<unsigned>(p.flags));
        log_ui(std::string("print dialog flags ") + flags);
    }
    Driver* drv = current_driver();
    if (drv == nullptr) {
        log_ui("print dialog: no driver, cancelled");
        return false;
    }
    if (!drv->on_print(p)) return false;
    // Flags are read after the Driver has run, so its changes count. A setup-only dialog yields no
    // device context even when one was requested.
    if ((p.flags & PD_RETURNDC) != 0 && !p.setup_only) {
        const PrinterSettings& s = printer_settings();
        p.device = s.device;
        // Drops any context left from an earlier call, so a printer set to give none returns null
        // and not the old one.
        p.dc.reset();
        if (!s.no_context) p.dc = std::make_shared<PrinterDC>(p.printer, p.device);
        log_ui(p.dc != nullptr ? "print dialog: device context for \"" + p.printer + "\""
                               : std::string("print dialog: no device context"));
    }
    return true;
}

namespace {

// Writes one line per item, indented two spaces per level, and recurses into submenus. An item
// with neither id, text nor submenu is a separator. Items that open a submenu are printed without
// an id, as they are not commands.
void dump_items(const std::vector<MenuItem>& items, int depth, std::string& out) {
    for (const MenuItem& it : items) {
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        if (it.id == 0 && it.text.empty() && it.submenu.empty()) {
            out += "----\n";
            continue;
        }
        out += it.text;
        if (it.submenu.empty()) out += " #" + std::to_string(it.id);
        if (it.checked) out += " [x]";
        if (it.disabled) out += " [disabled]";
        out += "\n";
        dump_items(it.submenu, depth + 1, out);
    }
}

// The enabled command item with that id, searching submenus.
const MenuItem* find_command(const std::vector<MenuItem>& items, int id) {
    for (const MenuItem& it : items) {
        if (!it.submenu.empty()) {
            // A disabled submenu hides all the commands below it. A disabled command itself is
            // still returned, so that track_popup_menu can report it as disabled and not as
            // absent.
            if (it.disabled) continue;
            if (const MenuItem* in = find_command(it.submenu, id)) return in;
        } else if (it.id == id && !(it.id == 0 && it.text.empty())) {
            return &it;
        }
    }
    return nullptr;
}

}  // namespace

std::string dump_menu(const std::vector<MenuItem>& items) {
    std::string out;
    dump_items(items, 0, out);
    return out;
}

int track_popup_menu(const std::vector<MenuItem>& items, std::uint32_t flags, Point at, Hwnd owner) {
    (void)at;
    Driver* drv = current_driver();
    int id = 0;
    if (drv == nullptr) {
        log_ui("popup menu: no driver, dismissed");
        return 0;
    }
    // An id of 0 counts as dismissal even if the Driver says it made a choice.
    if (!drv->on_menu(items, id) || id == 0) {
        drv->note("popup menu: dismissed");
        return 0;
    }
    const MenuItem* item = find_command(items, id);
    if (item == nullptr || item->disabled) {
        drv->error("popup menu: item " + std::to_string(id) +
                   (item ? " is disabled" : " is not in the menu"));
        return 0;
    }
    drv->note("popup menu: " + item->text + " #" + std::to_string(id));
    // With TPM_RETURNCMD the id itself is the result and no message goes out. Otherwise the result
    // is just 1, and unless TPM_NONOTIFY is set the command is posted, so the owner handles it
    // later from its queue and not inside this call.
    if (flags & TPM_RETURNCMD) return id;
    if (!(flags & TPM_NONOTIFY))
        post_message(owner, WM_COMMAND, make_wparam(static_cast<std::uint32_t>(id), 0), 0);
    return 1;
}

}  // namespace cvn::winui
