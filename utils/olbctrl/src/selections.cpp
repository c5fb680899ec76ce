// What the host reads and asks of the selection: the selected names and
// member handles, the selection name blocks of OLB_GETSELECTIONS, a
// member found on the server and selected (OLB_SELECTMATCH), a DTS line
// selected by name (OLB_SELECTNAME) and whole subtrees expanded
// (OLB_EXPAND).
#include <cstring>

#include "cvn/w32/global_memory.hpp"
#include "cvn/winui/dialog.hpp"
#include "outline_list.hpp"

namespace cvn::olb {

using namespace cvn::winui;

namespace {

// Pre-order over one dimension: the item, then its children's subtrees.
template <class F>
void walk_items(Item* it, F&& f) {
    for (; it != nullptr; it = it->next) {
        f(*it);
        walk_items(it->first_child, f);
    }
}

// Every selected text of a dimension in walk order (mode 0: display texts;
// modes 1, 2: names; mode 3: DTS display texts).
template <class F>
void selected_texts(Instance& in, DimNode& d, F&& f) {
    if (in.mode == 0) {
        Item* dim = d.item;
        Item* saved = dim->next;
        dim->next = nullptr;  // one dimension only
        walk_items(dim, [&](Item& it) {
            if (it.selected) f(it.display[0] != '\0' ? it.display : it.name, &it);
        });
        dim->next = saved;
    } else if (in.mode == 1 || in.mode == 2) {
        const std::uint32_t n = in.mode == 1 ? d.gen_count : d.lev_count;
        NameEntry* e = in.mode == 1 ? d.gen_entries : d.lev_entries;
        for (std::uint32_t i = 0; i < n; ++i)
            if (e[i].selected) f(e[i].record->name, nullptr);
    } else {
        for (std::uint16_t i = 0; i < d.dts_count; ++i)
            if (d.dts_entries[i].selected) f(d.dts_entries[i].display, nullptr);
    }
}

// Appends one entry (length byte and text) to a selection name block:
// a new block of the combined size, the old one freed. False when no
// block can be had (the old one stays).
bool append_entry(std::uint32_t& block, const char* text) {
    const std::size_t len = strnlen(text, kNameSize - 1);
    const std::size_t old_size = block != 0 ? w32::GlobalSize(block) : 0;
    const std::size_t old_used = old_size != 0 ? old_size - 1 : 0;  // without the closing zero
    const w32::Hglobal fresh = w32::GlobalAlloc(w32::GPTR, old_used + 1 + len + 1);
    if (fresh == 0) return false;
    auto* dst = static_cast<unsigned char*>(w32::GlobalLock(fresh));
    if (block != 0) {
        std::memcpy(dst, w32::GlobalLock(block), old_used);
        w32::GlobalUnlock(block);
        w32::GlobalFree(block);
    }
    dst[old_used] = static_cast<unsigned char>(len);
    std::memcpy(dst + old_used + 1, text, len);
    dst[old_used + 1 + len] = 0;
    w32::GlobalUnlock(fresh);
    block = fresh;
    return true;
}

// The line of the first item at or after `from` whose member name (or,
// for the member itself, display text) equals the text byte for byte.
int find_line(Instance& in, int from, const char* text, bool display_too) {
    const int n = line_count(in);
    for (int i = from; i < n; ++i) {
        const auto* it = reinterpret_cast<const Item*>(line_data(in, i));
        if (it == nullptr) continue;
        if (std::strcmp(it->name, text) == 0) return i;
        if (display_too && std::strcmp(it->display, text) == 0) return i;
    }
    return -1;
}

// Expands the line's item and every item below it. False when an item's
// children could not be fetched or shown: that item's subtree stops there,
// its siblings' subtrees are still expanded.
bool expand_subtree(Instance& in, Item& it, int line) {
    if (!has_children(it)) return true;
    if (it.first_child == nullptr || !it.first_child->shown) {
        if (insert_children(in, it, line) != 0) return false;
    }
    bool expanded = true;
    int at = line + 1;
    for (Item* c = it.first_child; c != nullptr; c = c->next) {
        if (!expand_subtree(in, *c, at)) expanded = false;
        at += 1 + shown_descendants(*c);  // past the child and its shown lines
    }
    return expanded;
}

}  // namespace

LResult get_sel_names(Instance& in, std::size_t max, char** buffers) {
    if (buffers == nullptr) return 0;
    std::size_t n = 0;
    for_each_shown_dim(in, [&](DimNode& d) {
        selected_texts(in, d, [&](const char* text, Item*) {
            if (max != 0 && n >= max) return;
            char* dst = buffers[n++];
            if (dst == nullptr) return;
            const std::size_t len = strnlen(text, kNameSize - 1);
            std::memcpy(dst, text, len);
            dst[len] = '\0';
        });
    });
    return static_cast<LResult>(n);
}

LResult get_sel_handles(Instance& in, std::size_t max, CVN_HMEMBER* out) {
    if (in.mode != 0) return -1;
    if (out == nullptr) return 0;
    std::size_t n = 0;
    for_each_shown_dim(in, [&](DimNode& d) {
        selected_texts(in, d, [&](const char*, Item* it) {
            if (max != 0 && n >= max) return;
            out[n++] = it->member;
        });
    });
    return static_cast<LResult>(n);
}

LResult get_selections(Instance& in, CvnOlbDimSelection* records) {
    if (records == nullptr) return 0;
    std::size_t k = 0;
    bool ok = true;
    for_each_shown_dim(in, [&](DimNode& d) {
        CvnOlbDimSelection& r = records[k++];
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.dimension, d.item->name, strnlen(d.item->name, kNameSize - 1));
        if (!ok) return;
        selected_texts(in, d, [&](const char* text, Item*) {
            if (!ok) return;
            std::uint32_t block = r.block;
            if (!append_entry(block, text)) {
                ok = false;
                return;
            }
            r.block = block;
            ++r.count;
        });
    });
    if (!ok) {
        // Nothing half-built goes back: every block made here is freed.
        for (std::size_t i = 0; i < k; ++i) {
            if (records[i].block != 0) w32::GlobalFree(records[i].block);
            records[i].block = 0;
            records[i].count = 0;
        }
        return 0;
    }
    return in.mode == 0 ? reinterpret_cast<LResult>(records) : 0;
}

LResult select_match(Instance& in, WParam form, LParam lp) {
    if (in.mode != 0 || in.root == nullptr) return 1;
    const char* text = nullptr;
    const char* dimension = in.root->item->name;
    std::uint32_t locked = 0;
    if (form == 0) {
        text = reinterpret_cast<const char*>(lp);
        if (text == nullptr || text[0] == '\0') return -1;
    } else {
        const auto* rec = reinterpret_cast<const CvnOlbDimSelection*>(lp);
        if (rec == nullptr) return -1;
        text = static_cast<const char*>(w32::GlobalLock(rec->block));
        if (text == nullptr) return -1;
        locked = rec->block;
        dimension = rec->dimension;
    }
    // The searched text as a bounded copy: the block is the caller's.
    char searched[kNameSize] = {};
    std::memcpy(
        searched, text,
        strnlen(text, locked != 0 ? std::min(kNameSize - 1, w32::GlobalSize(locked)) : kNameSize - 1));
    char dim_name[kNameSize] = {};
    std::memcpy(dim_name, dimension, strnlen(dimension, kNameSize - 1));
    if (locked != 0) w32::GlobalUnlock(locked);

    CvnMemberQueryRec q{11, 4, dim_name, searched, nullptr};
    CvnMemberQueryCounts counts{};
    CVN_HMEMBER* found = nullptr;
    std::int32_t rc = CvnOtlQueryMembers(in.outline, nullptr, &q, &counts, &found);
    if (rc != 0) return rc;
    if (counts.returned == 0 || found == nullptr) {
        if (found != nullptr) (void)CvnOtlFreeMembers(in.outline, counts.returned, found);
        return 1;
    }
    CvnMemberQueryRec aq{14, 0, nullptr, nullptr, nullptr};
    CvnMemberQueryCounts acounts{};
    CVN_HMEMBER* ancestors = nullptr;
    rc = CvnOtlQueryMembers(in.outline, found[0], &aq, &acounts, &ancestors);
    std::vector<std::string> names;  // top ancestor first
    for (std::uint32_t i = acounts.returned; rc == 0 && i-- > 0;) {
        CvnMemberInfo* info = nullptr;
        rc = CvnOtlGetMemberInfo(in.outline, ancestors[i], &info);
        if (rc == 0 && info != nullptr) {
            names.emplace_back(info->head.name, strnlen(info->head.name, kNameSize - 1));
            (void)CvnFree(in.api, info);
        }
    }
    std::int32_t result = rc;
    if (rc == 0) {
        int pos = 0;
        for (const std::string& name : names) {
            const int line = find_line(in, pos, name.c_str(), false);
            if (line < 0) continue;
            pos = line;
            auto* it = reinterpret_cast<Item*>(line_data(in, line));
            if (has_children(*it) && (it->first_child == nullptr || !it->first_child->shown)) {
                if (insert_children(in, *it, line) != 0) {
                    result = 2;
                    break;
                }
            }
        }
        // Re-shown lines may carry hidden selections again: the visible
        // selection is taken anew before the selection change counts it,
        // as after an expand by double-click, so none is counted twice.
        rebuild_visible(in, false);
        if (result == 0) {
            const int line = find_line(in, pos, searched, true);
            if (line >= 0) {
                select_line(in, line);
                selection_changed(in);
                notify(in, OLBN_SELCHANGE, line);
            }
        }
    }
    if (ancestors != nullptr) (void)CvnOtlFreeMembers(in.outline, acounts.returned, ancestors);
    (void)CvnOtlFreeMembers(in.outline, counts.returned, found);
    return result;
}

LResult select_name(Instance& in, const char* name) {
    if (in.mode != 3 || name == nullptr) return 1;
    const int n = line_count(in);
    for (int i = 0; i < n; ++i) {
        const auto* e = reinterpret_cast<const DtsEntry*>(line_data(in, i));
        if (e == nullptr) continue;
        if (std::strcmp(e->record->name, name) != 0 && std::strcmp(e->display, name) != 0) continue;
        select_line(in, i);
        selection_changed(in);
        notify(in, OLBN_SELCHANGE, i);
        return 0;
    }
    return 1;
}

void expand_lines(Instance& in, std::intptr_t line) {
    if (in.mode != 0) return;
    begin_wait_cursor();
    std::vector<int> lines;
    if (line == -1) {
        if (!is_single_selection(in)) {
            const int n = line_count(in);
            for (int i = n - 1; i >= 0; --i)
                if (call_window_proc(state().list_proc, in.head.list, LB_GETSEL, static_cast<WParam>(i), 0) >
                    0)
                    lines.push_back(i);
        }
    } else if (line >= 0 && line < line_count(in)) {
        lines.push_back(static_cast<int>(line));
    }
    // The notice follows the last line expanded, as it always has.
    bool expanded = true;
    for (int l : lines) {
        auto* it = reinterpret_cast<Item*>(line_data(in, l));
        if (it != nullptr) expanded = expand_subtree(in, *it, l);
    }
    if (!lines.empty()) rebuild_visible(in, false);
    if (!expanded) notify(in, OLBN_EXPANDFAILED, reinterpret_cast<LParam>(in.head.control));
    end_wait_cursor();
}

}  // namespace cvn::olb
