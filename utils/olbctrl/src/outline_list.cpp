// The outline list control's window procedure: creation and destruction,
// the private messages, the forwarded and swallowed list box messages,
// drawing a line, and the list box's mouse presses and commands turned
// into expansion, selection bookkeeping and notifications.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "cvn/winui/dialog.hpp"
#include "outline_list.hpp"

namespace cvn::olb {

using namespace cvn::winui;

namespace {

// Messages passed to the list box unchanged, with its answer returned to the sender. The size must
// match the list: spare elements would be 0, which is WM_NULL, and that message would then be
// forwarded too.
constexpr std::array<std::uint32_t, 22> kForwarded{
    WM_SETREDRAW,           WM_GETFONT,        WM_GETDLGCODE,    LB_RESETCONTENT,
    LB_GETCURSEL,           LB_GETCOUNT,       LB_SELECTSTRING,  LB_DIR,
    LB_GETTOPINDEX,         LB_FINDSTRING,     LB_SETTABSTOPS,   LB_GETHORIZONTALEXTENT,
    LB_SETHORIZONTALEXTENT, LB_SETCOLUMNWIDTH, LB_SETTOPINDEX,   LB_GETITEMRECT,
    LB_SELITEMRANGE,        LB_SETCARETINDEX,  LB_GETCARETINDEX, LB_SETITEMHEIGHT,
    LB_GETITEMHEIGHT,       LB_FINDSTRINGEXACT};
// The parent uses the private messages instead of these.
constexpr std::array<std::uint32_t, 12> kSwallowed{
    LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_SETSEL,      LB_SETCURSEL,   LB_GETSEL,
    LB_GETTEXT,   LB_GETTEXTLEN,   LB_GETSELCOUNT,  LB_GETSELITEMS, LB_GETITEMDATA, LB_SETITEMDATA};

// Null until the record is stored during WM_CREATE, after a failed allocation, and again once
// destroy has cleared the window word.
Instance* instance(Hwnd w) {
    return reinterpret_cast<Instance*>(get_window_long(w, 0));
}

// What a private message answers on a control without its record.
LResult no_control_answer(std::uint32_t msg) {
    // These messages report a number or a handle, so -1 tells a control without a record from one
    // whose answer is 0.
    switch (msg) {
        case OLB_GETCOUNT:
        case OLB_GETMEMBERCOUNT:
        case OLB_GETSELCOUNT:
        case OLB_GETSELNAMES:
        case OLB_GETSELHANDLES:
        case OLB_GETOUTLINE:
        case OLB_GETSELECTIONS:
        case OLB_GETROOTCOUNT:
            return -1;
        default:
            return 0;
    }
}

// Generation 1 stands at the left edge and each further one moves right by a mark width, so
// generation 3 starts two mark widths in.
int indentation(const Instance& in, const Item& it) {
    return (in.indent && it.generation > 1) ? (it.generation - 1) * listctl::kMarkWidth : 0;
}

// An item with children leaves one mark width for its mark. draw_line puts the mark one width left
// of the text, which is exactly at indentation, the same value the hit test in list_proc uses.
int text_start(const Instance& in, const Item& it) {
    return (has_children(it) ? listctl::kMarkWidth : 0) + indentation(in, it);
}

// The mode decides what the line data points to. A change of mode must therefore be followed by a
// refill before a line is read or drawn.
const char* line_text(const Instance& in, std::intptr_t data) {
    if (in.mode == 0) return reinterpret_cast<const Item*>(data)->display;
    if (in.mode == 3) return reinterpret_cast<const DtsEntry*>(data)->display;
    return reinterpret_cast<const NameEntry*>(data)->record->name;
}

void draw_item(Instance& in, const DrawItemStruct& d) {
    // The list box asks for item -1 when it is empty but has the focus, and then there is just a
    // focus rectangle to draw.
    if (d.item_id < 0 || d.item_data == 0) {
        if (d.item_action == ODA_FOCUS && d.dc != nullptr) d.dc->draw_focus_rect(d.rect);
        return;
    }
    const char* text = line_text(in, d.item_data);
    int start = 0;
    BitmapHandle mark = 0;
    std::string shown = text;
    if (in.mode == 0) {
        const auto& it = *reinterpret_cast<const Item*>(d.item_data);
        start = text_start(in, it);
        if (has_children(it))
            mark = (it.first_child != nullptr && it.first_child->shown) ? state().marks.minus
                                                                        : state().marks.plus;
        if (it.child_count != 0) shown += "    (" + std::to_string(it.child_count) + ")";
    }
    listctl::draw_line(in.head, d, start, mark, shown);
    // A focus change draws no text, so it cannot alter the widest line.
    if (d.item_action == ODA_FOCUS) return;
    const int width = start + listctl::text_width(in.head, text);
    // The horizontal extent grows as lines are drawn. It starts again from 0 when a refill resets
    // widest.
    in.head.widest = std::max(in.head.widest, width);
    listctl::publish_widest(in.head);
}

// The list box's presses: the Ctrl flag, the clicked line and the mark test.
LResult list_proc(Hwnd list, std::uint32_t msg, WParam wp, LParam lp) {
    const WndProc base = state().list_proc;
    // The record belongs to the control, which is the list box's parent.
    Instance* in = instance(get_parent(list));
    if (in == nullptr || (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK))
        return call_window_proc(base, list, msg, wp, lp);
    const Point p{point_x(lp), point_y(lp)};
    const int line = listctl::line_at(in->head, p.y);
    // line_data answers 0 for a point below the last line, so the item is null and the press
    // cannot count as a mark hit.
    const auto* it = in->mode == 0 ? reinterpret_cast<const Item*>(line_data(*in, line)) : nullptr;
    const bool on_mark =
        it != nullptr && has_children(*it) && listctl::on_mark(in->head, indentation(*in, *it), p);
    // Recorded before the press reaches the list box, so that both values are in place when it
    // reports a selection change. press itself stores the line only for a double-click.
    if (msg == WM_LBUTTONDOWN && in->mode == 0) {
        in->ctrl = (wp & MK_CONTROL) != 0;
        in->head.clicked = line;
    }
    return listctl::press(in->head, base, msg, wp, lp, line, on_mark, true);
}

void double_click(Instance& in) {
    if (in.mode != 0 || !in.head.mark_hit) {
        notify(in, OLBN_DBLCLK, in.head.clicked & 0xFFFF);
        return;
    }
    const int line = in.head.clicked;
    auto* it = reinterpret_cast<Item*>(line_data(in, line));
    if (it == nullptr) return;
    // A double-click on the mark toggles the branch: shown children are removed, otherwise they
    // are fetched if needed and inserted.
    if (it->first_child != nullptr && it->first_child->shown) {
        collapse(in, *it, line);
    } else if (insert_children(in, *it, line) != 0) {
        notify(in, OLBN_EXPANDFAILED, reinterpret_cast<LParam>(in.head.control));
    }
    // Opening or closing a branch changes which selected items have a line, not which items are
    // selected, so the counter stays.
    rebuild_visible(in, false);
}

void list_command(Instance& in, std::uint32_t code) {
    switch (code) {
        case LBN_SELCHANGE:
            // The flags and the counter are updated before the parent is told, so a query made in
            // response sees the new selection.
            selection_changed(in);
            notify(in, OLBN_SELCHANGE, in.head.clicked & 0xFFFF);
            return;
        case LBN_DBLCLK:
            double_click(in);
            return;
        default:
            notify(in, code, reinterpret_cast<LParam>(in.head.control));
    }
}

LResult create(Hwnd w, const CreateStruct* cs) {
    // Clears the window word first, so a message that arrives before the record exists finds null
    // and not a leftover value.
    set_window_long(w, 0, 0);
    Instance* in = make<Instance>();
    if (in == nullptr) return 0;  // every message answers as for no control
    // Stored before the list box is created, because its WM_MEASUREITEM arrives during creation
    // and is answered from this record.
    set_window_long(w, 0, reinterpret_cast<std::intptr_t>(in));
    // A failure leaves head.list null. The window still exists, and outline_list_proc then answers
    // private messages as for a control without a record.
    if (cs != nullptr) (void)listctl::create_list(in->head, w, *cs, list_proc, state().list_proc);
    State& s = state();
    if (s.live.size() < kMaxControls) s.live.push_back(w);
    return 0;
}

void destroy(Hwnd w) {
    Instance* in = instance(w);
    // Released whether or not the table of live controls holds it: the
    // table is bookkeeping only.
    std::erase(state().live, w);
    if (in == nullptr) return;
    // The list box outlives this call, since a parent receives WM_DESTROY before its children. Its
    // class procedure is restored so that list_proc no longer runs for it.
    if (in->head.list != nullptr && is_window(in->head.list))
        subclass_window(in->head.list, state().list_proc);
    release_all(*in);
    // Cleared before the record is freed, so later messages to this window find no record instead
    // of a dangling pointer.
    set_window_long(w, 0, 0);
    delete in;
}

LResult member_count(Instance& in) {
    if (in.mode != 0) return line_count(in);
    LResult sum = 0;
    bool failed = false;
    for_each_shown_dim(in, [&](DimNode& d) {
        if (failed) return;
        // 0 means not asked yet. The stored value is the total plus one, so a total of 40 becomes
        // 41 and a total of 0 becomes 1, which still reads as cached.
        if (d.member_count == 0) {
            CvnMemberQueryRec q{2, CVN_OTL_QUERY_COUNTS_ONLY, nullptr, nullptr, nullptr};
            CvnMemberQueryCounts counts{};
            CVN_HMEMBER* none = nullptr;
            if (CvnOtlQueryMembers(in.outline, d.item->member, &q, &counts, &none) != 0) {
                failed = true;
                return;
            }
            if (none != nullptr) (void)CvnOtlFreeMembers(in.outline, counts.returned, none);
            d.member_count = static_cast<std::int32_t>(counts.total + 1);
        }
        sum += d.member_count;
    });
    // One failed query makes the whole answer -1 rather than a partial sum. Counts already
    // obtained stay cached for the next call.
    return failed ? -1 : sum;
}

void deselect(Instance& in, std::intptr_t line) {
    if (line < 0 || line >= line_count(in)) return;
    const WndProc base = state().list_proc;
    // A single-selection list has no call to deselect one line, so the current line is removed,
    // whichever line was named.
    if (is_single_selection(in))
        call_window_proc(base, in.head.list, LB_SETCURSEL, static_cast<WParam>(-1), 0);
    else
        call_window_proc(base, in.head.list, LB_SETSEL, 0, line);
    if (in.mode == 0) {
        if (auto* it = reinterpret_cast<Item*>(line_data(in, static_cast<int>(line)))) it->selected = 0;
        // Still in the previous visible selection: the rebuild counts it out.
        rebuild_visible(in, true);
        return;
    }
    // The counter drops only if the entry was selected, so deselecting the same line twice counts
    // once.
    if (std::int32_t* flag = entry_flag(in, static_cast<int>(line)); flag != nullptr && *flag) {
        *flag = 0;
        selected_count(in) -= 1;
    }
}

// Reaches closed branches too. It does not count, because clear_selection sets the counter to 0
// itself.
void deselect_tree(Item* first) {
    for (Item* it = first; it != nullptr; it = it->next) {
        it->selected = 0;
        deselect_tree(it->first_child);
    }
}

void clear_selection(Instance& in) {
    const WndProc base = state().list_proc;
    if (is_single_selection(in))
        call_window_proc(base, in.head.list, LB_SETCURSEL, static_cast<WParam>(-1), 0);
    else
        call_window_proc(base, in.head.list, LB_SETSEL, 0, -1);
    if (in.mode == 0) {
        for_each_shown_dim(in, [](DimNode& d) {
            d.item->selected = 0;
            deselect_tree(d.item->first_child);
        });
        // Must go together with the flags, since the next rebuild subtracts the size of this list.
        // With three stale items and one new selection the counter would become 0 + 1 - 3 = -2.
        in.visible.clear();
        in.visible_count = 0;
    } else {
        clear_entries(in);
    }
    selected_count(in) = 0;
}

LResult private_message(Instance& in, std::uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
        case OLB_SETUP:
            if (lp != 0) (void)setup(in, *reinterpret_cast<const CvnOlbSetup*>(lp));
            return 0;
        case OLB_SETROOT: {
            const char* name = reinterpret_cast<const char*>(lp);
            // strnlen stops at kNameSize, so a name without a terminator in that range is refused
            // without reading further.
            if (name != nullptr && strnlen(name, kNameSize) >= kNameSize) return 0;
            DimNode* root = find_root(in, name);
            // An unknown name or the current root changes nothing. A null name is passed to
            // find_root like the others, but a null result for it is accepted and means no root.
            if ((name != nullptr && root == nullptr) || root == in.root) return 0;
            // Set before the refill, because both the choice of fill and the selection counter
            // depend on the root.
            in.root = root;
            refill_after_change(in);
            return 0;
        }
        case OLB_SETMODE:
            if (lp < 0 || lp > 3 || lp == in.mode) return 0;
            in.mode = static_cast<std::int32_t>(lp);
            refill_after_change(in);
            return 0;
        case OLB_SETALIASES:
            // Compares on and off rather than the values, so two different nonzero values do not
            // cause a refill.
            if ((lp != 0) == (in.use_aliases != 0)) return 0;
            in.use_aliases = lp != 0;
            in.head.widest = 0;
            if (in.mode == 0) refill_after_change(in);
            return 0;
        case OLB_SETALIASTABLE: {
            // A null pointer selects the table named Default. A name that does not fit with its
            // terminator, or equals the current one, is ignored.
            const char* name = lp != 0 ? reinterpret_cast<const char*>(lp) : "Default";
            const std::size_t len = strnlen(name, kTableNameSize);
            if (len >= kTableNameSize || same_name(in, name, in.alias_table)) return 0;
            std::memcpy(in.alias_table, name, len);
            in.alias_table[len] = '\0';
            in.head.widest = 0;
            // The table affects the lines only while aliases are in use; otherwise storing its
            // name is enough.
            if (in.mode == 0 && in.use_aliases) refill_after_change(in);
            return 0;
        }
        case OLB_GETCOUNT:
            return line_count(in);
        case OLB_GETMEMBERCOUNT:
            return member_count(in);
        case OLB_GETSELCOUNT:
            return selected_count(in);
        case OLB_GETITEMTEXT: {
            // The cast through a signed type lets a wp of -1 arrive as a negative line, which
            // line_data refuses.
            const std::intptr_t data = line_data(in, static_cast<int>(static_cast<std::intptr_t>(wp)));
            if (data == 0 || lp == 0) return 0;
            const char* text = line_text(in, data);
            // The caller's buffer must hold kNameSize bytes, terminator included. When the line
            // does not exist the buffer is left untouched, and the answer is 0 either way.
            const std::size_t len = strnlen(text, kNameSize - 1);
            std::memcpy(reinterpret_cast<char*>(lp), text, len);
            reinterpret_cast<char*>(lp)[len] = '\0';
            return 0;
        }
        case OLB_GETSELNAMES:
            return get_sel_names(in, wp, reinterpret_cast<char**>(lp));
        case OLB_DESELECT:
            deselect(in, lp);
            return 0;
        case OLB_CLEARSEL:
            clear_selection(in);
            return 0;
        case OLB_GETMEMBERINFO: {
            if (in.mode != 0) return 0;
            const auto* it = reinterpret_cast<const Item*>(line_data(in, static_cast<int>(lp)));
            CvnMemberInfo* info = nullptr;
            if (it == nullptr || CvnOtlGetMemberInfo(in.outline, it->member, &info) != 0) return 0;
            // The record is handed to the sender and is not freed here.
            return reinterpret_cast<LResult>(info);
        }
        case OLB_RESERVED:
            return 0;
        case OLB_GETSELHANDLES:
            return get_sel_handles(in, wp, reinterpret_cast<CVN_HMEMBER*>(lp));
        case OLB_GETOUTLINE:
            if (lp != 0) *reinterpret_cast<CVN_HOUTLINE*>(lp) = in.outline;
            return lp;
        case OLB_SELECTMATCH:
            return select_match(in, wp, lp);
        case OLB_GETSELECTIONS:
            return get_selections(in, reinterpret_cast<CvnOlbDimSelection*>(lp));
        case OLB_GETROOTCOUNT:
            return in.dim_count;
        case OLB_SELECTNAME:
            return select_name(in, reinterpret_cast<const char*>(lp));
        case OLB_EXPAND:
            expand_lines(in, lp);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

void notify(const Instance& in, std::uint32_t code, LParam lp) {
    // Laid out like WM_COMMAND, with the control's identifier in the low word and the code in the
    // high word. It is posted, so the parent handles it after the current message is done.
    const auto id = static_cast<std::uint32_t>(get_dlg_ctrl_id(in.head.control));
    listctl::post_to_parent(in.head.control, state().notify_message, make_wparam(id, code), lp);
}

LResult outline_list_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    // Handled before the window word is read, since the record does not exist yet.
    if (msg == WM_CREATE) return create(w, reinterpret_cast<const CreateStruct*>(lp));
    Instance* in = instance(w);
    LResult result = 0;
    // The list box asks for its item height while it is being created.
    if (in != nullptr && listctl::common_message(in->head, w, msg, wp, lp, result)) return result;
    // Depends on the private messages being numbered without foreign ones between OLB_SETUP and
    // OLB_EXPAND.
    const bool private_msg = msg >= OLB_SETUP && msg <= OLB_EXPAND;
    // Also covers a record whose list box could not be created. WM_DESTROY still goes to destroy
    // here, so that such a record is released.
    if (in == nullptr || in->head.list == nullptr) {
        if (msg == WM_DESTROY) {
            destroy(w);
            return 0;
        }
        if (private_msg) return no_control_answer(msg);
        return def_window_proc(w, msg, wp, lp);
    }
    if (private_msg) return private_message(*in, msg, wp, lp);
    if (listctl::listed(kForwarded, msg)) return send_message(in->head.list, msg, wp, lp);
    if (listctl::listed(kSwallowed, msg)) return 0;
    switch (msg) {
        case WM_DRAWITEM:
            if (auto* d = reinterpret_cast<const DrawItemStruct*>(lp); d != nullptr) draw_item(*in, *d);
            return 1;
        case WM_COMMAND:
            // Commands from other senders, such as a menu with lp 0, are ignored.
            if (reinterpret_cast<Hwnd>(lp) != in->head.list) return 0;
            list_command(*in, high_word(wp));
            return 0;
        case WM_DESTROY:
            destroy(w);
            return 0;
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

}  // namespace cvn::olb
