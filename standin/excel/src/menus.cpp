// Menu bars and their menus: the default English bars 1 and 10, ADD.MENU,
// ADD.COMMAND, CHECK.COMMAND, DELETE.MENU, DELETE.COMMAND and GET.BAR.
// Menu and item names compare with the accelerator mark "&" ignored and
// letter case kept; with the English-names flag a menu is found by its
// English name.
#include "host_impl.hpp"

namespace cvn::excel {

namespace {

// Builds one default menu. The text doubles as the English name, so it is copied into text first
// and only then moved into english. Items start with id 0 and become usable commands only when
// default_bars numbers them.
MenuData menu(std::string text, std::initializer_list<const char*> items) {
    MenuData m;
    m.text = text;
    m.english = std::move(text);
    for (const char* i : items) m.items.push_back(MenuItemData{MenuItemInfo{0, i, "", "", "", "", false}, 0});
    return m;
}

// Each call builds a fresh set, so bars 1 and 10 own separate copies and a change to one leaves
// the other alone. The item "-" is stored like the others and takes up a position: in the Edit
// menu "Cu&t" is item 3, not 2.
std::vector<MenuData> default_menus() {
    return {
        menu("&File", {"&New...", "&Open...", "&Close", "&Save", "Save &As...", "-", "&Print...", "E&xit"}),
        menu("&Edit", {"&Undo", "-", "Cu&t", "&Copy", "&Paste", "Paste &Special...", "&Delete..."}),
        menu("&View", {"&Formula Bar", "&Status Bar", "&Toolbars..."}),
        menu("&Insert", {"&Cells...", "&Rows", "&Columns", "&Worksheet", "&Name"}),
        menu("F&ormat", {"C&ells...", "&Row", "&Column", "&Sheet", "&Style..."}),
        menu("&Tools", {"&Spelling...", "&Add-Ins...", "&Options..."}),
        menu("&Data", {"&Sort...", "&Filter", "&Form..."}),
        menu("&Window", {"&New Window", "&Arrange...", "&Hide"}),
        menu("&Help", {"&Contents", "&Search for Help on...", "&Index", "&Quick Preview",
                       "&Examples and Demos", "&Technical Support", "-", "&About"}),
    };
}

// A menu position (0-based) from a number (1-based) or a name.
std::optional<std::size_t> find_menu(const MenuBar& b, const Operand& o, bool english, Host::Impl& h) {
    if (o.kind != Operand::Kind::Value) return std::nullopt;
    // Numbers are checked against 1..size before the cast and fractions are cut off: with 9 menus,
    // 2.7 gives index 1, while 0 and 10 give no menu.
    if (o.value.kind == Value::Kind::Number) {
        const double n = o.value.num;
        if (n < 1 || n > static_cast<double>(b.menus.size())) return std::nullopt;
        return static_cast<std::size_t>(n) - 1;
    }
    if (o.value.kind != Value::Kind::Text) return std::nullopt;
    // Both sides pass through menu_key, so "File" finds "&File". The first match wins when two
    // menus share a name.
    const std::string key = menu_key(o.value.text);
    for (std::size_t i = 0; i < b.menus.size(); ++i) {
        if (menu_key(english ? b.menus[i].english : b.menus[i].text) == key) return i;
    }
    (void)h;
    return std::nullopt;
}

// Same rules as find_menu, but items carry no separate English name, so the language flag has no
// part here.
std::optional<std::size_t> find_item(const MenuData& m, const Operand& o) {
    if (o.kind != Operand::Kind::Value) return std::nullopt;
    if (o.value.kind == Value::Kind::Number) {
        const double n = o.value.num;
        if (n < 1 || n > static_cast<double>(m.items.size())) return std::nullopt;
        return static_cast<std::size_t>(n) - 1;
    }
    if (o.value.kind != Value::Kind::Text) return std::nullopt;
    const std::string key = menu_key(o.value.text);
    for (std::size_t i = 0; i < m.items.size(); ++i) {
        if (menu_key(m.items[i].info.text) == key) return i;
    }
    return std::nullopt;
}

// The rows of a menu table: an array, or the cells of a reference.
std::optional<std::vector<std::vector<std::string>>> table_rows(Call& c, std::size_t i) {
    const Operand& o = c.arg(i);
    std::vector<std::vector<std::string>> rows;
    if (o.kind == Operand::Kind::Array) {
        for (int r = 0; r < o.rows; ++r) {
            std::vector<std::string> row;
            for (int col = 0; col < o.cols; ++col) {
                // Array items are stored row after row: in a table 3 columns wide, row 1, column 2
                // is item 1 * 3 + 2 = 5.
                row.push_back(o.items[static_cast<std::size_t>(r * o.cols + col)].show());
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    if (o.kind == Operand::Kind::Ref && o.ref.areas.size() == 1) {
        const Sheet* s = c.host.sheet_by_id(o.ref.sheet_id);
        if (s == nullptr) return std::nullopt;
        const Area& a = o.ref.areas[0];
        // Both ends of an area are inclusive, hence the <= in the two loops.
        for (int r = a.first_row; r <= a.last_row; ++r) {
            std::vector<std::string> row;
            for (int col = a.first_col; col <= a.last_col; ++col)
                row.push_back(c.host.cell_value(*s, r, col).show());
            rows.push_back(std::move(row));
        }
        return rows;
    }
    return std::nullopt;
}

// Maps columns by position: text, macro, shortcut, status, help. A short row is allowed and its
// absent columns become empty text, so a one-column table gives items with a text and no macro.
// The id is left for the caller to set.
MenuItemData item_of(const std::vector<std::string>& row) {
    MenuItemData it;
    auto col = [&](std::size_t i) { return i < row.size() ? row[i] : std::string(); };
    it.info.text = col(0);
    it.info.macro = col(1);
    it.info.shortcut = col(2);
    it.info.status = col(3);
    it.info.help = col(4);
    return it;
}

}  // namespace

// Drops all changes made to the bars, including pointers obtained earlier from bar(). Ids run on
// across both bars: bar 1 takes 45 of them and bar 10 the next 45, so the same item has a
// different id in each bar. The counter is not reset here, so a second call hands out new ids.
void Host::Impl::default_bars() {
    bars.clear();
    bars.push_back(MenuBar{1, default_menus()});
    bars.push_back(MenuBar{10, default_menus()});
    for (MenuBar& b : bars) {
        for (MenuData& m : b.menus) {
            for (MenuItemData& it : m.items) it.id = next_command_id++;
        }
    }
    active_bar = 1;
}

// Searches by id, not by position, as the ids 1 and 10 are not indexes. The pointer refers to the
// element inside bars and null means there is no such bar.
MenuBar* Host::Impl::bar(int id) {
    for (auto& b : bars) {
        if (b.id == id) return &b;
    }
    return nullptr;
}

namespace {

int menu_call(Call& c) {
    Host::Impl& h = c.host;
    // GET.BAR without arguments asks for the number of the active bar, so it must be answered
    // before the bar lookup below, which needs argument 0.
    if (c.fn == XLF_GET_BAR && !c.given(0)) return c.ok_num(h.active_bar);
    // Filters out foreign function codes before argument 0 is read as a bar number. Without it, an
    // unrelated call would get an error value as its answer instead of -1.
    switch (c.fn) {
        case XLF_ADD_MENU:
        case XLF_ADD_COMMAND:
        case XLF_CHECK_COMMAND:
        case XLF_DELETE_MENU:
        case XLF_DELETE_COMMAND:
        case XLF_GET_BAR:
            break;
        default:
            return -1;
    }
    const auto bar_id = c.num(0);
    MenuBar* b = bar_id ? h.bar(static_cast<int>(*bar_id)) : nullptr;
    // An unknown bar gives XLE_VALUE for all six functions; GET.BAR uses XLE_NA only for a menu or
    // item it can't find.
    if (b == nullptr) return c.ok_err(XLE_VALUE);
    switch (c.fn) {
        case XLF_ADD_MENU: {
            auto rows = table_rows(c, 1);
            // The first cell of the first row names the menu and must not be empty. The tests run
            // in this order so that no element is read before it is known to exist.
            if (!rows || rows->empty() || (*rows)[0].empty() || (*rows)[0][0].empty())
                return c.ok_err(XLE_VALUE);
            MenuData m;
            m.text = (*rows)[0][0];
            m.english = m.text;
            // Row 0 was the menu's name, so items start at row 1. A table with a single row makes
            // a menu without items.
            for (std::size_t r = 1; r < rows->size(); ++r) {
                m.items.push_back(item_of((*rows)[r]));
                m.items.back().id = h.next_command_id++;
            }
            // The default place is the end. A position that finds a menu inserts before it; a
            // number outside the range keeps the default, so 20 on a bar with 9 menus appends and
            // returns 10.
            std::size_t at = b->menus.size();
            if (c.given(2)) {
                const auto pos = find_menu(*b, c.arg(2), c.english, h);
                if (!pos) {
                    const auto n = c.num(2);
                    if (!n) return c.ok_err(XLE_VALUE);  // a named menu that is not there
                } else {
                    at = *pos;
                }
            }
            b->menus.insert(b->menus.begin() + static_cast<std::ptrdiff_t>(at), std::move(m));
            return c.ok_num(static_cast<double>(at + 1));
        }
        case XLF_ADD_COMMAND: {
            const auto mi = find_menu(*b, c.arg(1), c.english, h);
            if (!mi) return c.ok_err(XLE_VALUE);
            auto rows = table_rows(c, 2);
            if (!rows || rows->empty()) return c.ok_err(XLE_VALUE);
            MenuData& m = b->menus[*mi];
            // Same placing rule as in ADD.MENU: before the item found, at the end for a number out
            // of range, and an error for a name that isn't in the menu.
            std::size_t at = m.items.size();
            if (c.given(3)) {
                if (const auto pos = find_item(m, c.arg(3)))
                    at = *pos;
                else if (!c.num(3))
                    return c.ok_err(XLE_VALUE);
            }
            // Unlike in ADD.MENU, row 0 is already an item. Inserting at at + r keeps the table's
            // order: two rows placed before item 3 land at indexes 2 and 3, and the call returns
            // 3, the position of the first.
            for (std::size_t r = 0; r < rows->size(); ++r) {
                MenuItemData it = item_of((*rows)[r]);
                it.id = h.next_command_id++;
                m.items.insert(m.items.begin() + static_cast<std::ptrdiff_t>(at + r), std::move(it));
            }
            return c.ok_num(static_cast<double>(at + 1));
        }
        case XLF_CHECK_COMMAND: {
            const auto mi = find_menu(*b, c.arg(1), c.english, h);
            if (!mi) return c.ok_err(XLE_VALUE);
            const auto ii = find_item(b->menus[*mi], c.arg(2));
            const auto on = c.boolean(3);
            // Both the item and the flag must be good before anything is written, so a refused
            // call leaves the old check mark.
            if (!ii || !on) return c.ok_err(XLE_VALUE);
            b->menus[*mi].items[*ii].info.checked = *on;
            return c.ok_bool(true);
        }
        case XLF_DELETE_MENU: {
            const auto mi = find_menu(*b, c.arg(1), c.english, h);
            if (!mi) return c.ok_err(XLE_VALUE);
            // Later menus move up by one: after menu 3 is deleted, the former menu 4 answers to
            // position 3. Positions kept by a caller go stale.
            b->menus.erase(b->menus.begin() + static_cast<std::ptrdiff_t>(*mi));
            return c.ok_bool(true);
        }
        case XLF_DELETE_COMMAND: {
            const auto mi = find_menu(*b, c.arg(1), c.english, h);
            if (!mi) return c.ok_err(XLE_VALUE);
            MenuData& m = b->menus[*mi];
            const auto ii = find_item(m, c.arg(2));
            if (!ii) return c.ok_err(XLE_VALUE);
            m.items.erase(m.items.begin() + static_cast<std::ptrdiff_t>(*ii));
            return c.ok_bool(true);
        }
        case XLF_GET_BAR: {
            const auto mi = find_menu(*b, c.arg(1), c.english, h);
            if (!mi) return c.ok_err(XLE_NA);
            const MenuData& m = b->menus[*mi];
            const Operand& item = c.arg(2);
            // Item 0 means the same as no item: the question is about the menu itself.
            const bool whole_menu = item.kind == Operand::Kind::Missing ||
                                    (item.kind == Operand::Kind::Value &&
                                     item.value.kind == Value::Kind::Number && item.value.num == 0);
            if (whole_menu) {
                // The answer is the opposite of what was given: a name yields its position, a
                // position yields the text. On the default bar 1, "File" gives 1 and 2 gives
                // "&Edit". Reading value directly is sound because find_menu succeeds only for
                // plain values.
                if (c.arg(1).value.kind == Value::Kind::Text) return c.ok_num(static_cast<double>(*mi + 1));
                return c.ok_text(m.text);
            }
            const auto ii = find_item(m, item);
            if (!ii) return c.ok_err(XLE_NA);
            // Same exchange for items: in the default File menu "Save" gives 4, and 4 gives
            // "&Save" with its mark.
            if (item.value.kind == Value::Kind::Text) return c.ok_num(static_cast<double>(*ii + 1));
            return c.ok_text(m.items[*ii].info.text);
        }
        default:
            return -1;
    }
}

}  // namespace

// Runs the call first and then syncs, so the window shows the new state. The sync happens for the
// five changing functions whatever the result; GET.BAR only reads and skips it. The -1 for a
// foreign function passes through unchanged.
int handle_menus(Call& c) {
    const int rc = menu_call(c);
    switch (c.fn) {
        case XLF_ADD_MENU:
        case XLF_ADD_COMMAND:
        case XLF_CHECK_COMMAND:
        case XLF_DELETE_MENU:
        case XLF_DELETE_COMMAND:
            c.host.sync_menu_bar();  // the main window's menu follows bar 1
            break;
        default:
            break;
    }
    return rc;
}

}  // namespace cvn::excel
