// Menus of windows, the foreground window, the double-click time, cursors
// and the invalidation record. Handles are numbers from counters, never
// addresses, and are checked on every call.
#include <algorithm>
#include <map>
#include <memory>

#include "cvn/lasting.hpp"
#include "cvn/winui/window_services.hpp"
#include "desktop.hpp"

namespace cvn::winui {

namespace {

struct MenuRec;
// One entry of a menu. A non-null sub is a menu of its own in Services::menus, and the entry owns
// it: destroying the parent or removing the entry destroys it too.
struct ItemRec {
    MenuItem item;  // submenu field unused: sub holds it
    Hmenu sub = nullptr;
};
struct MenuRec {
    std::vector<ItemRec> items;
};

struct CursorRec {
    CursorShape shape;
    bool shared = false;
};

// All state of these functions, held in one object so that a reset can replace it whole. The maps
// own the records and handles are just their keys, so a handle whose record is gone fails its
// lookup instead of reaching freed memory.
struct Services {
    std::map<std::uintptr_t, MenuRec> menus;
    std::uintptr_t next_menu = 0x30010;
    std::map<Hwnd, Hmenu> window_menus;
    Hwnd foreground = nullptr;
    std::uint32_t dblclk = 500;
    std::map<std::uintptr_t, CursorRec> cursors;
    std::uintptr_t next_cursor = 0x40010;
    // Upper-cased module and name to a shared cursor. destroy_cursor leaves shared records in
    // place, so a handle stored here has a record until the next reset.
    std::map<std::pair<std::string, std::string>, Hcursor> named;
    Hcursor current = nullptr;
    std::vector<Invalidation> invalid;
};

Services& services() {
    return cvn::lasting<Services>();
}

MenuRec* menu(Hmenu m) {
    auto& ms = services().menus;
    const auto it = ms.find(reinterpret_cast<std::uintptr_t>(m));
    return it == ms.end() ? nullptr : &it->second;
}

Hmenu new_menu() {
    Services& s = services();
    const std::uintptr_t h = s.next_menu++;
    s.menus[h];
    return reinterpret_cast<Hmenu>(h);
}

// The returned pointer points into the items vector, so it is valid only until an entry is
// inserted into or erased from that menu.
ItemRec* item(Hmenu m, int pos) {
    MenuRec* r = menu(m);
    if (r == nullptr || pos < 0 || pos >= static_cast<int>(r->items.size())) return nullptr;
    return &r->items[static_cast<std::size_t>(pos)];
}

CursorRec* cursor(Hcursor c) {
    auto& cs = services().cursors;
    const auto it = cs.find(reinterpret_cast<std::uintptr_t>(c));
    return it == cs.end() ? nullptr : &it->second;
}

Hcursor add_cursor(const CursorShape& shape, bool shared) {
    Services& s = services();
    const std::uintptr_t h = s.next_cursor++;
    s.cursors[h] = CursorRec{shape, shared};
    return reinterpret_cast<Hcursor>(h);
}

// Changes a to z alone, whatever the locale; other bytes pass through. Both register_cursor and
// load_cursor build their keys with it, which makes lookups ignore ASCII case.
std::string upper_ascii(std::string_view v) {
    std::string out(v);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The standard arrow: a 32 x 32 cursor with its hot spot at the tip.
CursorShape arrow_shape() {
    CursorShape s;
    s.hot = {0, 0};
    // 32 rows of 4 bytes. An AND bit of 1 with an XOR bit of 0 leaves the screen as it is;
    // clearing the AND bit makes the pixel black.
    s.and_mask.assign(128, 0xFF);
    s.xor_mask.assign(128, 0x00);
    for (int row = 0; row < 16; ++row) {
        // A triangle widening by one pixel a row, from the top left.
        for (int col = 0; col <= row / 2 + 1; ++col) {
            // The leftmost pixel is the high bit. In row 15 the last column is 15 / 2 + 1 = 8, so
            // the byte is 15 * 4 + 1 = 61 and the bit 0x80, which leaves 0x7F there.
            s.and_mask[static_cast<std::size_t>(row * 4 + col / 8)] &=
                static_cast<std::uint8_t>(~(0x80 >> (col % 8)));
        }
    }
    return s;
}

// A 32 x 32 shape with its hot spot in the middle, drawn by a predicate
// that says which pixels are black.
template <class Pixel>
CursorShape centred_shape(Pixel black) {
    CursorShape s;
    s.hot = {16, 16};
    s.and_mask.assign(128, 0xFF);
    s.xor_mask.assign(128, 0x00);
    for (int row = 0; row < 32; ++row) {
        for (int col = 0; col < 32; ++col) {
            if (!black(row, col)) continue;
            s.and_mask[static_cast<std::size_t>(row * 4 + col / 8)] &=
                static_cast<std::uint8_t>(~(0x80 >> (col % 8)));
        }
    }
    return s;
}

// A double arrow along one axis: a bar three pixels thick from 4 to 27,
// with heads widening from each tip over four pixels. along is the
// position on the axis, across the distance from the axis.
bool double_arrow(int along, int across) {
    if (along < 4 || along > 27) return false;
    // Distance to the nearer tip. At along = 7 it is 3, so the head reaches 3 pixels to each side;
    // at along = 8 it is 4 and just the bar, across up to 1, remains.
    const int head = std::min(along - 4, 27 - along);
    return across <= 1 || (head < 4 && across <= head);
}

// The system cursors load_cursor knows without registration.
bool system_shape(std::string_view name, CursorShape& out) {
    auto dist = [](int a, int b) { return a > b ? a - b : b - a; };
    if (name == "ARROW") {
        out = arrow_shape();
    } else if (name == "SIZEWE") {
        out = centred_shape([&](int r, int c) { return double_arrow(c, dist(r, 16)); });
    } else if (name == "SIZENS") {
        out = centred_shape([&](int r, int c) { return double_arrow(r, dist(c, 16)); });
    } else if (name == "WAIT") {  // an hourglass
        // The half-width shrinks towards the waist: row 4 gives 12 + 1 = 13, columns 3 to 29, and
        // row 16 gives 1, columns 15 to 17.
        out = centred_shape([&](int r, int c) { return r >= 4 && r < 28 && dist(c, 16) <= dist(r, 16) + 1; });
    } else if (name == "APPSTARTING") {  // the arrow with a small hourglass at its lower right
        out = arrow_shape();
        for (int row = 16; row < 28; ++row) {
            for (int col = 18; col < 30; ++col) {
                if (dist(col, 24) > dist(row, 22) + 1) continue;
                out.and_mask[static_cast<std::size_t>(row * 4 + col / 8)] &=
                    static_cast<std::uint8_t>(~(0x80 >> (col % 8)));
            }
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

void reset_window_services() {
    Services& s = services();
    // Also sets the counters back, so the first menu after a reset is again 0x30010. Handles from
    // before the reset must not be used afterwards.
    s = Services{};
}

// ---- menus ----
Hmenu create_menu() {
    return new_menu();
}

// Takes down the menu, then its submenus by recursion, then each window's link to it. The windows
// themselves are left alone.
bool destroy_menu(Hmenu m) {
    MenuRec* r = menu(m);
    if (r == nullptr) return false;
    // The handles are copied because erasing the record frees the items that hold them.
    std::vector<Hmenu> subs;
    for (const ItemRec& i : r->items) {
        if (i.sub != nullptr) subs.push_back(i.sub);
    }
    services().menus.erase(reinterpret_cast<std::uintptr_t>(m));
    for (Hmenu s : subs) destroy_menu(s);
    for (auto it = services().window_menus.begin(); it != services().window_menus.end();) {
        it = it->second == m ? services().window_menus.erase(it) : std::next(it);
    }
    return true;
}

bool is_menu(Hmenu m) {
    return menu(m) != nullptr;
}

// A negative pos or one past the end appends: with 3 items, both -1 and 9 insert at index 3. A
// nested submenu is built first through append_menu_item, which calls back here, so a tree of
// items becomes one record per menu.
bool insert_menu_item(Hmenu m, int pos, const MenuItem& it) {
    if (menu(m) == nullptr) return false;
    ItemRec rec;
    rec.item = it;
    rec.item.submenu.clear();
    if (!it.submenu.empty()) {
        rec.sub = new_menu();
        for (const MenuItem& s : it.submenu) append_menu_item(rec.sub, s);
    }
    MenuRec* r = menu(m);  // the map may have grown
    const std::size_t at =
        pos < 0 ? r->items.size() : std::min<std::size_t>(static_cast<std::size_t>(pos), r->items.size());
    r->items.insert(r->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(rec));
    return true;
}

bool append_menu_item(Hmenu m, const MenuItem& it) {
    return insert_menu_item(m, -1, it);
}

bool remove_menu_item(Hmenu m, int pos) {
    ItemRec* i = item(m, pos);
    if (i == nullptr) return false;
    // Read before the erase, which destroys the entry i points to.
    const Hmenu sub = i->sub;
    MenuRec* r = menu(m);
    r->items.erase(r->items.begin() + pos);
    if (sub != nullptr) destroy_menu(sub);
    return true;
}

bool clear_menu(Hmenu m) {
    MenuRec* r = menu(m);
    if (r == nullptr) return false;
    while (!menu(m)->items.empty()) remove_menu_item(m, 0);
    return true;
}

// -1 marks an unknown menu, as 0 is the count of an empty one.
int menu_item_count(Hmenu m) {
    const MenuRec* r = menu(m);
    return r == nullptr ? -1 : static_cast<int>(r->items.size());
}

Hmenu sub_menu(Hmenu m, int pos) {
    const ItemRec* i = item(m, pos);
    return i == nullptr ? nullptr : i->sub;
}

// An entry that opens a submenu gives -1, like a missing one, whatever id it was inserted with.
int menu_item_id(Hmenu m, int pos) {
    const ItemRec* i = item(m, pos);
    return (i == nullptr || i->sub != nullptr) ? -1 : i->item.id;
}

std::string menu_item_text(Hmenu m, int pos) {
    const ItemRec* i = item(m, pos);
    return i == nullptr ? "" : i->item.text;
}

bool check_menu_item(Hmenu m, int pos, bool checked) {
    ItemRec* i = item(m, pos);
    if (i == nullptr) return false;
    i->item.checked = checked;
    return true;
}

bool menu_item_checked(Hmenu m, int pos) {
    const ItemRec* i = item(m, pos);
    return i != nullptr && i->item.checked;
}

// Rebuilds the nested tree from the separate records by recursion. The result is a copy, so
// changing it does not touch the menu.
std::vector<MenuItem> menu_items(Hmenu m) {
    std::vector<MenuItem> out;
    const MenuRec* r = menu(m);
    if (r == nullptr) return out;
    for (const ItemRec& i : r->items) {
        MenuItem it = i.item;
        if (i.sub != nullptr) it.submenu = menu_items(i.sub);
        out.push_back(std::move(it));
    }
    return out;
}

// Null detaches the menu. Neither that nor a replacement destroys the old one, and one menu may be
// set on several windows.
bool set_menu(Hwnd w, Hmenu m) {
    if (find(w) == nullptr || (m != nullptr && menu(m) == nullptr)) return false;
    if (m == nullptr)
        services().window_menus.erase(w);
    else
        services().window_menus[w] = m;
    return true;
}

Hmenu get_menu(Hwnd w) {
    if (find(w) == nullptr) return nullptr;
    const auto& wm = services().window_menus;
    const auto it = wm.find(w);
    return it == wm.end() ? nullptr : it->second;
}

// ---- foreground and double-click time ----
Hwnd get_foreground_window() {
    Services& s = services();
    // A destroyed window is forgotten here, on the next query, as destroy_tree does not touch this
    // record.
    if (s.foreground != nullptr && find(s.foreground) == nullptr) s.foreground = nullptr;
    return s.foreground;
}

bool set_foreground_window(Hwnd w) {
    Window* win = find(w);
    if (win == nullptr || (win->style & WS_CHILD) != 0) return false;
    services().foreground = w;
    // Comes last because WM_ACTIVATE handlers run inside it and may ask for the foreground window.
    set_active_window(w);
    return true;
}

std::uint32_t double_click_time() {
    return services().dblclk;
}
void set_double_click_time(std::uint32_t ms) {
    services().dblclk = ms == 0 ? 500 : ms;
}

// ---- cursors ----
void register_cursor(std::string_view module, std::string_view name, const CursorShape& shape) {
    Services& s = services();
    const auto key = std::make_pair(upper_ascii(module), upper_ascii(name));
    const auto it = s.named.find(key);
    if (it != s.named.end()) {
        // Changed in place, so handles already loaded under this name show the new shape. The
        // lookup cannot fail: named cursors are shared and stay in the map.
        cursor(it->second)->shape = shape;
        return;
    }
    s.named[key] = add_cursor(shape, true);
}

Hcursor load_cursor(std::string_view module, std::string_view name) {
    Services& s = services();
    const auto key = std::make_pair(upper_ascii(module), upper_ascii(name));
    // A built-in shape is registered on its first use, and just when module is empty and nothing
    // is registered under that name, so an earlier register_cursor wins.
    if (CursorShape shape; key.first.empty() && s.named.count(key) == 0 && system_shape(key.second, shape))
        register_cursor("", key.second, shape);
    const auto it = s.named.find(key);
    return it == s.named.end() ? nullptr : it->second;
}

Hcursor create_cursor(const CursorShape& shape) {
    // Rows are padded to 32 bits: width 32 gives 4 bytes, width 33 gives 64 / 32 * 4 = 8.
    const std::size_t row = static_cast<std::size_t>((shape.width + 31) / 32 * 4);
    const std::size_t bytes = row * static_cast<std::size_t>(shape.height);
    if (shape.width <= 0 || shape.height <= 0 || shape.width > 256 || shape.height > 256 ||
        shape.and_mask.size() != bytes || shape.xor_mask.size() != bytes) {
        return nullptr;
    }
    return add_cursor(shape, false);
}

// The copy is not shared even when its source is, so destroy_cursor really frees it.
Hcursor copy_cursor(Hcursor c) {
    const CursorRec* r = cursor(c);
    return r == nullptr ? nullptr : add_cursor(r->shape, false);
}

bool destroy_cursor(Hcursor c) {
    CursorRec* r = cursor(c);
    if (r == nullptr) return false;
    if (r->shared) return true;  // shared cursors stay
    services().cursors.erase(reinterpret_cast<std::uintptr_t>(c));
    if (services().current == c) services().current = nullptr;
    return true;
}

// Null means no cursor. An unknown handle changes nothing, and the previous cursor is returned in
// either case.
Hcursor set_cursor(Hcursor c) {
    Services& s = services();
    const Hcursor old = s.current;
    s.current = (c == nullptr || cursor(c) != nullptr) ? c : old;
    return old;
}

Hcursor get_cursor() {
    return services().current;
}

bool cursor_shape(Hcursor c, CursorShape& out) {
    const CursorRec* r = cursor(c);
    if (r == nullptr) return false;
    out = r->shape;
    return true;
}

std::vector<std::uint8_t> cursor_mask_bits(Hcursor c) {
    const CursorRec* r = cursor(c);
    if (r == nullptr) return {};
    std::vector<std::uint8_t> out = r->shape.and_mask;
    out.insert(out.end(), r->shape.xor_mask.begin(), r->shape.xor_mask.end());
    return out;
}

// Shared cursors are left out, so the count is 0 once each created or copied cursor has been
// destroyed.
std::size_t live_cursors() {
    std::size_t n = 0;
    for (const auto& [h, r] : services().cursors) n += r.shared ? 0 : 1;
    return n;
}

// ---- invalidations ----
bool invalidate_rect(Hwnd w, bool erase) {
    if (!invalidate(w)) return false;
    // Entries pile up in call order, repeats included, until clear_invalidations or a reset.
    services().invalid.push_back(Invalidation{w, erase});
    return true;
}

std::vector<Invalidation> invalidations() {
    return services().invalid;
}
void clear_invalidations() {
    services().invalid.clear();
}

}  // namespace cvn::winui
