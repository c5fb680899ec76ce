// The edit control: text with a selection, a length limit, read-only and
// password modes, typing and the change notifications.
#include <algorithm>

#include "cvn/winui/controls.hpp"
#include "cvn/winui/window_services.hpp"
#include "desktop.hpp"
#include "text_units.hpp"

namespace cvn::winui {
namespace {

// Holds the text of an edit control and changes it in answer to window messages. Typing, deleting
// and EM_REPLACESEL all go through replace_selection, which applies the style rules and the limit,
// and then through changed, which repaints and tells the parent. WM_SETTEXT and the text given at
// creation go around the limit. Selection positions are byte offsets into the text, and the
// per-window state exists from WM_CREATE on.
constexpr std::size_t kDefaultLimit = 30000;

struct EditData final : ControlData {
    std::string text;
    // Both stay within the text, but start may lie after end, as EM_SETSEL does not sort them;
    // replace_selection does.
    std::size_t sel_start = 0, sel_end = 0;
    std::size_t limit = kDefaultLimit;  // in bytes
    TypedChar typing;                   // a character typed byte by byte
    // The character shown in place of each typed one; 0 shows the text itself.
    char password = 0;
    bool modified = false;
    std::string describe(Hwnd w) const override {
        std::string s;
        if (get_window_long(w, GWL_STYLE) & ES_READONLY) s += "[readonly] ";
        if (password) s += "[password] ";
        s += "sel=" + std::to_string(sel_start) + ".." + std::to_string(sel_end);
        return s;
    }
};

std::uint32_t style_of(Hwnd w) {
    return static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE));
}

// Called after the text has been stored, so a parent that reads it while handling either
// notification gets the new text.
void changed(Hwnd w) {
    invalidate(w);
    notify_parent(w, EN_UPDATE);
    notify_parent(w, EN_CHANGE);
}

// Replaces the selection with text as far as the limit (in bytes, as the
// field the text goes into holds it) allows, never cutting inside a
// character; answers false when something
// had to be cut (EN_MAXTEXT is sent then).
bool replace_selection(Hwnd w, EditData& e, std::string_view text) {
    // From here on lo to hi is the range to replace, whichever way round it was selected.
    const std::size_t lo = std::min(e.sel_start, e.sel_end), hi = std::max(e.sel_start, e.sel_end);
    std::string add(text);
    // A single-line edit drops line breaks instead of refusing the text: "a\r\nb" goes in as "ab".
    if (!(style_of(w) & ES_MULTILINE)) std::erase_if(add, [](char c) { return c == '\r' || c == '\n'; });
    if (style_of(w) & ES_UPPERCASE)
        for (char& c : add)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    const std::size_t kept = e.text.size() - (hi - lo);
    // Taking the smaller value first keeps the unsigned subtraction from wrapping when WM_SETTEXT
    // has left more text than the limit. With limit 10 and 8 bytes of which 2 are selected, kept
    // is 6 and room 4; 5 plain letters lose the last one and EN_MAXTEXT follows.
    const std::size_t room = e.limit - std::min(e.limit, kept);
    const std::size_t fits = whole_chars_within(add, room);
    const bool cut = fits < add.size();
    add.resize(fits);
    e.text.replace(lo, hi - lo, add);
    e.sel_start = e.sel_end = lo + add.size();
    e.modified = true;
    if (cut) notify_parent(w, EN_MAXTEXT);
    return !cut;
}

LResult edit_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    EditData* e = control<EditData>(w);
    // Messages that arrive before WM_CREATE has attached the state have nothing to work on and get
    // the default handling.
    if (e == nullptr && msg != WM_CREATE) return def_window_proc(w, msg, wp, lp);
    switch (msg) {
        case WM_CREATE: {
            auto data = std::make_unique<EditData>();
            const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
            if (cs && cs->text) data->text = cs->text;
            if (style_of(w) & ES_PASSWORD) data->password = '*';
            set_control(w, std::move(data));
            return 0;
        }
        // Notifies the parent just as typing does, but clears the modified flag, so that flag
        // tells the user's changes from the program's. A null lp empties the text.
        case WM_SETTEXT:
            // The limit is on what the user types: a program's text goes in whole.
            e->text = lp ? reinterpret_cast<const char*>(lp) : "";
            e->sel_start = e->sel_end = 0;
            e->modified = false;
            changed(w);
            return 1;
        case WM_GETTEXTLENGTH:
            return static_cast<LResult>(e->text.size());
        case WM_GETTEXT: {
            char* buf = reinterpret_cast<char*>(lp);
            if (buf == nullptr || wp == 0) return 0;
            // wp counts the closing zero: a buffer of 5 gets "hell" from "hello", and 4 is
            // returned.
            const std::size_t n = std::min<std::size_t>(e->text.size(), wp - 1);
            e->text.copy(buf, n);
            buf[n] = '\0';
            return static_cast<LResult>(n);
        }
        // Either pointer may be null; the positions are also packed into the result.
        case EM_GETSEL: {
            if (wp) *reinterpret_cast<std::uint32_t*>(wp) = static_cast<std::uint32_t>(e->sel_start);
            if (lp) *reinterpret_cast<std::uint32_t*>(lp) = static_cast<std::uint32_t>(e->sel_end);
            return static_cast<LResult>(make_wparam(static_cast<std::uint32_t>(e->sel_start),
                                                    static_cast<std::uint32_t>(e->sel_end)));
        }
        // Start 0 with end -1 selects everything, which the dialog script's set_text step relies
        // on before it replaces the text.
        case EM_SETSEL: {
            // -1 as start removes the selection; an end past the text (or -1) means the end.
            const auto start = static_cast<std::intptr_t>(wp);
            const std::size_t len = e->text.size();
            if (start < 0) {
                e->sel_start = e->sel_end = std::min(e->sel_end, len);
            } else {
                e->sel_start = std::min<std::size_t>(static_cast<std::size_t>(start), len);
                e->sel_end = lp < 0 ? len : std::min<std::size_t>(static_cast<std::size_t>(lp), len);
            }
            invalidate(w);
            return 0;
        }
        // Read-only is not looked at here, so a program can still change such an edit; the typing
        // and Delete branches test it themselves.
        case EM_REPLACESEL:
            replace_selection(w, *e, lp ? reinterpret_cast<const char*>(lp) : "");
            changed(w);
            return 0;
        // Text already longer than the new limit is left alone; 0 brings back the default.
        case EM_LIMITTEXT:
            e->limit = wp == 0 ? kDefaultLimit : static_cast<std::size_t>(wp);
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LResult>(e->limit);
        // Kept in the window style rather than in EditData, so the other branches ask the style
        // each time.
        case EM_SETREADONLY: {
            const std::uint32_t s = style_of(w);
            set_window_long(w, GWL_STYLE, wp ? (s | ES_READONLY) : (s & ~ES_READONLY));
            return 1;
        }
        case EM_SETPASSWORDCHAR:
            e->password = static_cast<char>(wp);
            invalidate(w);
            return 0;
        case EM_GETPASSWORDCHAR:
            return static_cast<unsigned char>(e->password);
        case EM_GETMODIFY:
            return e->modified ? 1 : 0;
        case EM_SETMODIFY:
            e->modified = wp != 0;
            return 0;
        // Counts line feeds plus one, so an empty text has 1 line and "a\r\nb" has 2.
        case EM_GETLINECOUNT:
            return 1 + std::count(e->text.begin(), e->text.end(), '\n');
        case WM_CHAR: {
            if (style_of(w) & ES_READONLY) return 0;
            const char c = static_cast<char>(wp);
            std::string typed;
            if (c == '\b') {
                // With nothing selected, the character before the insertion point is selected
                // first, so that one replacement with nothing serves both cases.
                if (e->sel_start == e->sel_end) e->sel_start = prev_char(e->text, e->sel_start);
                replace_selection(w, *e, "");
            } else if (c == '\r' || c == '\n') {
                if (!(style_of(w) & ES_MULTILINE)) return 0;
                replace_selection(w, *e, "\r\n");
            } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                return 0;
            } else if (e->typing.add(c, typed)) {
                replace_selection(w, *e, typed);
            } else {
                return 0;  // the rest of the character is still to come
            }
            changed(w);
            return 0;
        }
        // Moving keys start from sel_end and leave nothing selected. They step by whole
        // characters, so the position does not land inside one.
        case WM_KEYDOWN: {
            const std::size_t len = e->text.size();
            switch (static_cast<int>(wp)) {
                case VK_LEFT:
                    e->sel_start = e->sel_end = prev_char(e->text, e->sel_end);
                    break;
                case VK_RIGHT:
                    e->sel_start = e->sel_end = next_char(e->text, e->sel_end);
                    break;
                case VK_HOME:
                    e->sel_start = e->sel_end = 0;
                    break;
                case VK_END:
                    e->sel_start = e->sel_end = len;
                    break;
                case VK_DELETE:
                    if (style_of(w) & ES_READONLY) return 0;
                    // At the end of the text nothing is selected and the replacement removes
                    // nothing.
                    if (e->sel_start == e->sel_end && e->sel_end < len)
                        e->sel_end = next_char(e->text, e->sel_end);
                    replace_selection(w, *e, "");
                    changed(w);
                    break;
                default:
                    break;
            }
            invalidate(w);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            set_focus(w);
            // The 2 is the left margin used in WM_PAINT, and half a character rounds to the
            // nearest gap. If the width were 8, x = 13 would give 1 and x = 14 would give 2. A
            // click beyond the text goes to its end.
            const int col = std::max(0, (point_x(lp) - 2 + kSystemFontWidth / 2) / kSystemFontWidth);
            e->sel_start = e->sel_end = std::min(e->text.size(), static_cast<std::size_t>(col));
            invalidate(w);
            return 0;
        }
        case WM_SETFOCUS:
            // The insertion point shows while the edit has the focus.
            create_caret(w);
            show_caret(w);
            invalidate(w);
            notify_parent(w, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // Another window may have made its own caret by now, and that one must be left alone.
            if (caret_window() == w) destroy_caret();
            invalidate(w);
            notify_parent(w, EN_KILLFOCUS);
            return 0;
        case WM_GETDLGCODE:
            return 0;
        case WM_PAINT: {
            DrawContext* dc = begin_paint(w);
            const Rect r = client_rect(w);
            dc->fill_rect(r, sys_color(SysColor::Window));
            dc->set_text_color(sys_color(is_window_enabled(w) ? SysColor::WindowText : SysColor::GrayText));
            dc->set_transparent(true);
            // One mask character per character, not per byte, so the length shown matches what was
            // typed.
            const std::string shown =
                e->password ? std::string(static_cast<std::size_t>(char_count(e->text)), e->password)
                            : e->text;
            dc->draw_text(shown, {r.left + 2, r.top + 1, r.right - 2, r.bottom - 1}, DT_NOPREFIX);
            end_paint(w);
            return 0;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

}  // namespace

// Everything else here is local to this file; this function hands the window procedure to the
// outside.
WndProc edit_proc() {
    return edit_wndproc;
}

}  // namespace cvn::winui
