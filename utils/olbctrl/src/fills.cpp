// The list's lines: the tree fills of mode 0 (first fill and refill),
// the name fills of modes 1 and 2, the DTS fill of mode 3, expansion and
// collapse of a branch, and the selection bookkeeping that follows the
// list box's own selection (hidden selections, the Ctrl rule, the visible
// selection).
#include <cstring>

#include "outline_list.hpp"

namespace cvn::olb {

using namespace cvn::winui;

namespace {

// Messages to the list box itself, past the control's subclass procedure.
LResult lb(const Instance& in, std::uint32_t msg, WParam wp = 0, LParam lp = 0) {
    return call_window_proc(state().list_proc, in.head.list, msg, wp, lp);
}

// Cuts the text to kNameSize - 1 bytes and always ends it with a zero, so dst must have room for
// kNameSize bytes.
void copy_text(char* dst, const char* src) {
    const std::size_t n = strnlen(src, kNameSize - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Inserts a line carrying data; selects it when `selected`, counting it.
bool insert_line(Instance& in, int line, std::intptr_t data, bool selected, std::int32_t& count) {
    // An owner-drawn list box without LBS_HASSTRINGS stores this value itself as the item data.
    // That is how line_data gets the pointer back, and why the item or entry must outlive its
    // line.
    const LResult at = lb(in, LB_INSERTSTRING, static_cast<WParam>(line), data);
    if (at < 0) return false;
    if (selected) {
        if (in.multiple) {
            lb(in, LB_SETSEL, 1, at);
            ++count;
        } else {
            // A single-selection list has one current line, so a later selected item replaces the
            // earlier one and the count stays at 1.
            lb(in, LB_SETCURSEL, static_cast<WParam>(at));
            count = 1;
        }
    }
    return true;
}

bool insert_item(Instance& in, Item& it, int line, std::int32_t& count) {
    // The member name is the fallback: it stays when the alias lookup fails or gives an empty
    // alias. The text is built anew on each insertion, so a refill picks up a changed alias
    // setting.
    copy_text(it.display, it.name);
    if (in.use_aliases) {
        char* alias = nullptr;
        if (CvnOtlGetMemberAlias(in.outline, it.member, in.alias_table, &alias) == 0 && alias != nullptr) {
            if (alias[0] != '\0') copy_text(it.display, alias);
            (void)CvnFree(in.api, alias);
        }
    }
    if (!insert_line(in, line, reinterpret_cast<std::intptr_t>(&it), it.selected != 0, count)) return false;
    // Set after the line exists, since the hidden-selection counts and collapse take this flag to
    // mean that the item has a line.
    it.shown = 1;
    return true;
}

// Inserts the item and, when its children were shown, its shown subtree.
bool insert_shown(Instance& in, Item& it, int& line, std::int32_t& count) {
    if (!insert_item(in, it, line++, count)) return false;
    // Siblings are shown and hidden together, so the first child's flag answers for the whole
    // chain.
    if (it.first_child == nullptr || !it.first_child->shown) return true;
    for (Item* c = it.first_child; c != nullptr; c = c->next)
        if (!insert_shown(in, *c, line, count)) return false;
    return true;
}

// Selected items that have no line, below and including `first`'s chain.
std::int32_t hidden_below(Item* first) {
    std::int32_t n = 0;
    for (Item* it = first; it != nullptr; it = it->next) {
        if (it->selected && !it->shown) ++n;
        n += hidden_below(it->first_child);
    }
    return n;
}

std::int32_t hidden_selections(Instance& in) {
    // With a root set, the root's item is tested by itself and the walk starts at its children.
    // Passing the item to hidden_below would also follow its next chain.
    if (in.root != nullptr) {
        Item* dim = in.root->item;
        return (dim->selected && !dim->shown ? 1 : 0) + hidden_below(dim->first_child);
    }
    std::int32_t n = 0;
    for (DimNode* d = in.nodes; d != nullptr; d = d->next) {
        if (d->item->selected && !d->item->shown) ++n;
        n += hidden_below(d->item->first_child);
    }
    return n;
}

// Deselects selected items without a line; answers how many.
std::int32_t drop_hidden_below(Item* first) {
    std::int32_t n = 0;
    for (Item* it = first; it != nullptr; it = it->next) {
        if (it->selected && !it->shown) {
            it->selected = 0;
            ++n;
        }
        n += drop_hidden_below(it->first_child);
    }
    return n;
}

std::int32_t drop_hidden(Instance& in) {
    std::int32_t n = 0;
    for_each_shown_dim(in, [&](DimNode& d) {
        if (d.item->selected && !d.item->shown) {
            d.item->selected = 0;
            ++n;
        }
        n += drop_hidden_below(d.item->first_child);
    });
    return n;
}

// Clears the flag on shown and hidden items alike and answers how many were set, so that the
// caller can lower its counter by that number.
std::int32_t deselect_below(Item* first) {
    std::int32_t n = 0;
    for (Item* it = first; it != nullptr; it = it->next) {
        if (it->selected) ++n;
        it->selected = 0;
        n += deselect_below(it->first_child);
    }
    return n;
}

// A first fill shows a root with its direct children, or one line per dimension when no root is
// set. A refill repeats the branches that were open, going by the shown flags. The answer is 0 on
// success and 1 on failure.
std::int32_t tree_fill(Instance& in, bool first) {
    std::int32_t count = 0;
    int line = 0;
    if (in.root != nullptr) {
        Item& dim = *in.root->item;
        if (first) {
            // The first fill under a root starts with the dimension itself deselected.
            dim.selected = 0;
            if (!insert_item(in, dim, line++, count)) return 1;
            if (has_children(dim)) {
                if (fetch_children(in, dim) != 0) return 1;
                for (Item* c = dim.first_child; c != nullptr; c = c->next)
                    if (!insert_item(in, *c, line++, count)) return 1;
            }
        } else if (!insert_shown(in, dim, line, count)) {
            return 1;
        }
    } else {
        for (DimNode* d = in.nodes; d != nullptr; d = d->next) {
            const bool ok =
                first ? insert_item(in, *d->item, line++, count) : insert_shown(in, *d->item, line, count);
            if (!ok) return 1;
        }
    }
    // count covers the selected items that received a line. Those in closed branches are added: 2
    // inserted and 3 hidden give 5.
    selected_count(in) = count + hidden_selections(in);
    return 0;
}

std::int32_t name_fill(Instance& in, bool levels) {
    std::int32_t count = 0;
    std::int32_t rc = 0;
    for_each_shown_dim(in, [&](DimNode& d) {
        // The walk over the dimensions cannot be left from inside this function, so after an error
        // the remaining ones are passed over here.
        if (rc != 0) return;
        std::uint32_t& n = levels ? d.lev_count : d.gen_count;
        CvnOtlNameRecord*& recs = levels ? d.levs : d.gens;
        NameEntry*& entries = levels ? d.lev_entries : d.gen_entries;
        // The records are fetched once and kept in the node. Later fills reuse the entries, which
        // also keep their selected flags.
        if (recs == nullptr) {
            std::uint32_t got = 0;
            CvnOtlNameRecord* fresh = nullptr;
            rc = levels ? CvnOtlGetLevelNames(in.outline, d.item->name, 0, &got, &fresh)
                        : CvnOtlGetGenNames(in.outline, d.item->name, 0, &got, &fresh);
            if (rc != 0) return;
            // The entries are built before the node is touched, so a failed allocation frees the
            // fresh records and leaves the node as it was.
            NameEntry* built = make_array<NameEntry>(got);
            if (built == nullptr) {
                if (fresh != nullptr) (void)CvnFree(in.api, fresh);
                rc = 1;
                return;
            }
            // Entry i points into the record array, so the two arrays must be replaced and
            // released together.
            for (std::uint32_t i = 0; i < got; ++i) built[i].record = &fresh[i];
            delete[] entries;
            entries = built;
            recs = fresh;
            n = got;
        }
        // Inserting at the current line count appends, which puts the names of several dimensions
        // one after another.
        for (std::uint32_t i = 0; i < n && rc == 0; ++i)
            if (!insert_line(in, line_count(in), reinterpret_cast<std::intptr_t>(&entries[i]),
                             entries[i].selected != 0, count))
                rc = 1;
    });
    selected_count(in) = count;
    return rc;
}

std::int32_t dts_fill(Instance& in) {
    std::int32_t count = 0;
    std::int32_t rc = 0;
    for_each_shown_dim(in, [&](DimNode& d) {
        if (rc != 0) return;
        if (d.dts == nullptr) {
            std::uint16_t got = 0;
            CvnOtlDtsRecord* fresh = nullptr;
            rc = CvnOtlGetEnabledDTSMembers(in.outline, &got, &fresh);
            if (rc != 0) return;
            DtsEntry* built = make_array<DtsEntry>(got);
            if (built == nullptr) {
                if (fresh != nullptr) (void)CvnFree(in.api, fresh);
                rc = 1;
                return;
            }
            for (std::uint16_t i = 0; i < got; ++i) built[i].record = &fresh[i];
            delete[] d.dts_entries;
            d.dts_entries = built;
            d.dts = fresh;
            d.dts_count = got;
        }
        for (std::uint16_t i = 0; i < d.dts_count && rc == 0; ++i) {
            DtsEntry& e = d.dts_entries[i];
            // The display text is rebuilt even when the records are already cached, so that it
            // follows the current alias setting and table.
            copy_text(e.display, e.record->name);
            if (in.use_aliases) {
                char* alias = nullptr;
                if (CvnOtlGetDTSMemberAlias(in.outline, e.record->name, in.alias_table, &alias) == 0 &&
                    alias != nullptr) {
                    if (alias[0] != '\0') copy_text(e.display, alias);
                    (void)CvnFree(in.api, alias);
                }
            }
            if (!insert_line(in, line_count(in), reinterpret_cast<std::intptr_t>(&e), e.selected != 0, count))
                rc = 1;
        }
    });
    selected_count(in) = count;
    return rc;
}

void hide_below(Item* first) {
    for (Item* c = first; c != nullptr; c = c->next) {
        // Goes down only through levels that are shown. The selected flags are left alone, which
        // turns selected items of a closed branch into hidden selections.
        if (c->first_child != nullptr && c->first_child->shown) hide_below(c->first_child);
        c->shown = 0;
    }
}

// The entries of the shown dimensions in modes 1 to 3, as one list.
template <class F>
void for_each_entry(Instance& in, F&& f) {
    for_each_shown_dim(in, [&](DimNode& d) {
        if (in.mode == 1)
            for (std::uint32_t i = 0; i < d.gen_count; ++i) f(d.gen_entries[i].selected);
        else if (in.mode == 2)
            for (std::uint32_t i = 0; i < d.lev_count; ++i) f(d.lev_entries[i].selected);
        else
            for (std::uint16_t i = 0; i < d.dts_count; ++i) f(d.dts_entries[i].selected);
    });
}

// The lines the list box has selected: all of a multiple-selection list,
// the current line of a single-selection one.
std::vector<int> selected_lines(const Instance& in) {
    std::vector<int> out;
    // The selection kind is read from the list box's real style, not from in.multiple.
    const auto style = static_cast<std::uint32_t>(get_window_long(in.head.list, GWL_STYLE));
    if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
        const int n = line_count(in);
        for (int i = 0; i < n; ++i)
            if (lb(in, LB_GETSEL, static_cast<WParam>(i)) > 0) out.push_back(i);
    } else if (const LResult cur = lb(in, LB_GETCURSEL); cur >= 0) {
        out.push_back(static_cast<int>(cur));
    }
    return out;
}

bool single_selection(const Instance& in) {
    const auto style = static_cast<std::uint32_t>(get_window_long(in.head.list, GWL_STYLE));
    return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) == 0;
}

}  // namespace

// Counts the lines beneath an item, not its own. Two shown children, the first with three shown
// leaves, give (1 + 3) + 1 = 5.
int shown_descendants(const Item& it) {
    int n = 0;
    if (it.first_child == nullptr || !it.first_child->shown) return 0;
    for (const Item* c = it.first_child; c != nullptr; c = c->next) n += 1 + shown_descendants(*c);
    return n;
}

// Each root keeps its own counter, and total_selected serves the view without a root. Since a
// reference is returned, in.root must already be the intended one when the count is changed.
std::int32_t& selected_count(Instance& in) {
    return in.root != nullptr ? in.root->selected : in.total_selected;
}

int line_count(const Instance& in) {
    return in.head.list != nullptr ? static_cast<int>(lb(in, LB_GETCOUNT)) : 0;
}

// Answers 0 for a line out of range or a list box error, so callers can test the result as a null
// pointer.
std::intptr_t line_data(const Instance& in, int line) {
    if (line < 0 || line >= line_count(in)) return 0;
    const LResult d = lb(in, LB_GETITEMDATA, static_cast<WParam>(line));
    return d == LB_ERR ? 0 : d;
}

void empty_list(Instance& in) {
    // Removes the lines only. The items keep their shown and selected flags, and the next fill
    // depends on them.
    if (in.head.list != nullptr) lb(in, LB_RESETCONTENT);
}

std::int32_t fill(Instance& in, bool first) {
    if (in.head.list == nullptr) return 1;
    switch (in.mode) {
        case 0:
            return tree_fill(in, first);
        case 1:
        case 2:
            return name_fill(in, in.mode == 2);
        default:
            return dts_fill(in);
    }
}

std::int32_t insert_children(Instance& in, Item& it, int line) {
    if (fetch_children(in, it) != 0) return 1;
    // Children that were selected while hidden are already part of selected_count, so the number
    // found during insertion is thrown away rather than added twice.
    std::int32_t ignored = 0;
    int at = line + 1;
    for (Item* c = it.first_child; c != nullptr; c = c->next) {
        if (!insert_item(in, *c, at++, ignored)) return 1;
    }
    return 0;
}

int collapse(Instance& in, Item& it, int line) {
    // Must be counted before hide_below clears the flags it is counted from.
    const int n = shown_descendants(it);
    for (int i = 0; i < n; ++i) lb(in, LB_DELETESTRING, static_cast<WParam>(line + 1));
    hide_below(it.first_child);
    return n;
}

// Changes the list box's selection only; the item flags and the counter are left to the caller.
void select_line(Instance& in, int line) {
    if (in.multiple)
        lb(in, LB_SETSEL, 1, line);
    else
        lb(in, LB_SETCURSEL, static_cast<WParam>(line));
}

// Brings the stored visible selection in line with the list box, in mode 0 only, because the line
// data is read as items. With adjust_counts the flags and the counter follow a changed selection.
// Without it, lines have merely come or gone, and flags and counter already hold.
void rebuild_visible(Instance& in, bool adjust_counts) {
    std::vector<Item*> now;
    const std::vector<int> lines = selected_lines(in);
    // An empty visible list means that an earlier selection can only be hidden. The subtraction
    // further down works on visible items and would miss it, so it is cleared here.
    if (single_selection(in) && in.visible.empty() && adjust_counts) {
        // A single selection replaces every earlier one, hidden ones too.
        if (in.root != nullptr) {
            if (in.root->selected != 0) {
                if (in.root->item->selected) {
                    in.root->item->selected = 0;
                    in.root->selected -= 1;
                } else {
                    in.root->selected -= deselect_below(in.root->item->first_child);
                }
            }
        } else if (in.total_selected != 0) {
            for (DimNode* d = in.nodes; d != nullptr; d = d->next) {
                if (d->item->selected) in.total_selected -= 1;
                d->item->selected = 0;
                in.total_selected -= deselect_below(d->item->first_child);
            }
        }
    }
    for (int line : lines)
        if (const std::intptr_t d = line_data(in, line); d != 0) now.push_back(reinterpret_cast<Item*>(d));
    if (adjust_counts) {
        // Old flags are cleared before new ones are set, so an item that is in both lists ends up
        // selected.
        for (Item* it : in.visible) it->selected = 0;
        for (Item* it : now) it->selected = 1;
        // Only the difference is applied, which keeps hidden selections counted. Going from three
        // visible selections to one changes the counter by -2.
        selected_count(in) +=
            static_cast<std::int32_t>(now.size()) - static_cast<std::int32_t>(in.visible.size());
    }
    in.visible = std::move(now);
    in.visible_count = static_cast<std::int32_t>(in.visible.size());
}

void selection_changed(Instance& in) {
    if (in.mode == 0) {
        // The flag comes from the last button press and is used up here. With Ctrl the selections
        // in closed branches survive; without it they are dropped and counted out.
        if (in.ctrl)
            in.ctrl = 0;
        else
            selected_count(in) -= drop_hidden(in);
        rebuild_visible(in, true);
        return;
    }
    // Modes 1 to 3 have no hidden lines, so flags and counter are rebuilt entirely from the list
    // box.
    for_each_entry(in, [](std::int32_t& flag) { flag = 0; });
    std::int32_t n = 0;
    for (int line : selected_lines(in)) {
        if (std::int32_t* flag = entry_flag(in, line)) {
            *flag = 1;
            ++n;
        }
    }
    selected_count(in) = n;
}

void refill_after_change(Instance& in) {
    empty_list(in);
    in.head.widest = 0;
    // A root whose children have not been fetched gets the first fill, which fetches and shows
    // them. Otherwise the shown flags left from before the list was emptied decide which branches
    // reopen.
    const bool first = in.mode == 0 && in.root != nullptr && in.root->item->first_child == nullptr;
    (void)fill(in, first);
    // The fill has already counted the selected items, so the visible list is rebuilt without
    // touching the counter.
    if (in.mode == 0) rebuild_visible(in, false);
}

// For modes 1 to 3 only; in mode 0 the line data is an item. Modes 1 and 2 share one entry type.
std::int32_t* entry_flag(Instance& in, int line) {
    const std::intptr_t data = line_data(in, line);
    if (data == 0 || data == -1) return nullptr;
    if (in.mode == 3) return &reinterpret_cast<DtsEntry*>(data)->selected;
    return &reinterpret_cast<NameEntry*>(data)->selected;
}

bool is_single_selection(const Instance& in) {
    return single_selection(in);
}

void clear_entries(Instance& in) {
    // The counter is not touched; clear_selection sets it to 0 afterwards.
    for_each_entry(in, [](std::int32_t& flag) { flag = 0; });
}

}  // namespace cvn::olb
