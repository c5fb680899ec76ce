// The clipboard store: open, empty, set and get data by format, close.
#include "cvn/winui/clipboard.hpp"

#include "desktop.hpp"

namespace cvn::winui {

// One open state serves the whole desktop. Opening again succeeds when the same owner asks and
// keeps no count, so a single close ends it. A null owner is accepted and matches only another
// null.
bool open_clipboard(Hwnd owner) {
    Desktop& d = desktop();
    if (owner != nullptr && find(owner) == nullptr) return false;
    if (d.clipboard_held_elsewhere) return false;
    if (d.clipboard_open) return d.clipboard_owner == owner;
    d.clipboard_open = true;
    d.clipboard_owner = owner;
    return true;
}

bool close_clipboard() {
    Desktop& d = desktop();
    if (!d.clipboard_open) return false;
    d.clipboard_open = false;
    d.clipboard_owner = nullptr;
    return true;
}

bool empty_clipboard() {
    Desktop& d = desktop();
    if (!d.clipboard_open) return false;
    d.clipboard.clear();
    return true;
}

bool set_clipboard_data(std::uint32_t format, std::string_view bytes) {
    Desktop& d = desktop();
    if (!d.clipboard_open || format == 0) return false;
    // Setting a format again replaces its bytes; other formats keep theirs.
    d.clipboard[format] = std::string(bytes);
    return true;
}

// Reading does not require the clipboard to be open, unlike emptying and setting. A missing format
// gives nullopt, which differs from a stored empty string.
std::optional<std::string> get_clipboard_data(std::uint32_t format) {
    const auto& c = desktop().clipboard;
    const auto it = c.find(format);
    if (it == c.end()) return std::nullopt;
    return it->second;
}

bool is_clipboard_open() {
    return desktop().clipboard_open;
}

void hold_clipboard_elsewhere(bool held) {
    desktop().clipboard_held_elsewhere = held;
}

}  // namespace cvn::winui
