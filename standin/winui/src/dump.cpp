// The window tree as indented text.
#include "cvn/w32/profile.hpp"
#include "cvn/winui/window_services.hpp"
#include "desktop.hpp"

namespace cvn::winui {

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

namespace {

void dump_one(Hwnd h, int depth, std::string& out) {
    Window* w = find(h);
    if (w == nullptr) return;
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    // The text as the control reports it (edits and combo boxes keep their
    // own); a password edit shows its mask characters, never the password.
    std::string text = get_window_text(h);
    if (const LResult mask = send_message(h, EM_GETPASSWORDCHAR);
        mask != 0 && w32::same_name(w->class_name, "edit"))
        text = std::string(static_cast<std::size_t>(char_count(text)), static_cast<char>(mask));
    out += w->class_name + " #" + std::to_string(w->id) + " " + quote(text);
    if (w->style & WS_DISABLED) out += " [disabled]";
    if (!(w->style & WS_VISIBLE)) out += " [hidden]";
    if (desktop().focus == h) out += " [focus]";
    if (caret_window() == h && caret_visible()) out += " [caret]";
    if (w->control) {
        // Lines of the state after the first (list items) go under the window.
        const std::string indent = "\n" + std::string(static_cast<std::size_t>(depth) * 2, ' ');
        std::string state = w->control->describe(h);
        for (std::size_t at = state.find('\n'); at != std::string::npos;
             at = state.find('\n', at + indent.size()))
            state.replace(at, 1, indent);
        if (!state.empty()) out += " " + state;
    }
    out += "\n";
    for (Hwnd c : w->children) dump_one(c, depth + 1, out);
}

}  // namespace

std::string dump(Hwnd w) {
    std::string out;
    dump_one(w, 0, out);
    return out;
}

}  // namespace cvn::winui
