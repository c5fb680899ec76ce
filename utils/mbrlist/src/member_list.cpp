// The member list control: the window procedure of "cVNMbrList", the
// subclass procedure of its list box, the parent queries behind every
// drawn line, measured width and mouse press, and the mark double-clicks
// turned into expand and collapse requests.
#include "member_list.hpp"

#include <algorithm>
#include <array>
#include <new>

#include "cvn/w32/global_memory.hpp"
#include "cvn/winui/dialog.hpp"

namespace cvn::mbrlist {

using namespace cvn::winui;
using listctl::ListHead;

namespace {

// Forwarded to the list box with the same arguments; selection messages
// go through, the parent selects with them.
constexpr std::array<std::uint32_t, 27> kForwarded{WM_SETREDRAW,
                                                   WM_GETFONT,
                                                   WM_GETDLGCODE,
                                                   LB_RESETCONTENT,
                                                   LB_SETSEL,
                                                   LB_SETCURSEL,
                                                   LB_GETSEL,
                                                   LB_GETCURSEL,
                                                   LB_GETCOUNT,
                                                   LB_SELECTSTRING,
                                                   LB_DIR,
                                                   LB_GETTOPINDEX,
                                                   LB_FINDSTRING,
                                                   LB_GETSELCOUNT,
                                                   LB_GETSELITEMS,
                                                   LB_SETTABSTOPS,
                                                   LB_GETHORIZONTALEXTENT,
                                                   LB_SETHORIZONTALEXTENT,
                                                   LB_SETCOLUMNWIDTH,
                                                   LB_SETTOPINDEX,
                                                   LB_GETITEMRECT,
                                                   LB_SELITEMRANGE,
                                                   LB_SETCARETINDEX,
                                                   LB_GETCARETINDEX,
                                                   LB_SETITEMHEIGHT,
                                                   LB_GETITEMHEIGHT,
                                                   LB_FINDSTRINGEXACT};
// Swallowed, answering 0: lines are added and read with the private messages.
constexpr std::array<std::uint32_t, 7> kSwallowed{LB_ADDSTRING,  LB_INSERTSTRING, LB_DELETESTRING, LB_GETTEXT,
                                                  LB_GETTEXTLEN, LB_GETITEMDATA,  LB_SETITEMDATA};

// The instance record lives in a movable global block locked for the
// control's life; the handle is kept in the record to free it.
struct Instance {
    ListHead head;
    w32::Hglobal block = 0;
};

// Window slot 0 holds the record's address from create until destroy clears it, so null means the
// control has no record and callers must test for it.
Instance* instance(Hwnd w) {
    return reinterpret_cast<Instance*>(get_window_long(w, 0));
}

// The parent's answer for a line.
CvnMlbQuery query(const Instance& in, int line) {
    // The zero fill matters: a parent that does not answer leaves text null, which the callers
    // take as a line of width 0 with nothing drawn and no mark to hit.
    CvnMlbQuery q{};
    q.control = in.head.control;
    // The parent has to fill q before this call returns, since q is a local. It may send messages
    // back to the control meanwhile, for example to read the line's item value, so the list box
    // must already hold the line.
    send_message(get_parent(in.head.control), state().select_message, static_cast<WParam>(line),
                 reinterpret_cast<LParam>(&q));
    return q;
}

// Zero and negative indents count as none. With 16-pixel marks an indent of 2 gives 32.
int indent_of(const CvnMlbQuery& q) {
    return q.indent > 0 ? q.indent * listctl::kMarkWidth : 0;
}
bool has_mark(const CvnMlbQuery& q) {
    return q.mark == MLB_MARK_COLLAPSE || q.mark == MLB_MARK_EXPAND;
}
// With 16-pixel marks, a marked line at indent 1 and an unmarked one at indent 2 both start their
// text at 32, so children line up with their parent's text.
int text_start(const CvnMlbQuery& q) {
    return (has_mark(q) ? listctl::kMarkWidth : 0) + indent_of(q);
}

// Leaves the mark's width out. insert_item and delete_item compare results of this function with
// head.widest, so both depend on the same measure.
int line_width(const Instance& in, int line) {
    const CvnMlbQuery q = query(in, line);
    if (q.text == nullptr) return 0;
    return indent_of(q) + listctl::text_width(in.head, q.text);
}

LResult insert_item(Instance& in, WParam wp, LParam lp) {
    // Goes straight to the list box's own procedure, because the control swallows LB_INSERTSTRING
    // sent to itself. The width is measured only afterwards, when the parent can look up the new
    // line.
    const LResult line = call_window_proc(state().list_proc, in.head.list, LB_INSERTSTRING, wp, lp);
    if (line < 0) return -1;
    const int width = line_width(in, static_cast<int>(line));
    if (width > in.head.widest) {
        in.head.widest = width;
        listctl::publish_widest(in.head);
    }
    return line;
}

LResult delete_item(Instance& in, WParam wp) {
    // The signed cast turns a wParam of -1 into line -1 instead of a huge index.
    const int line = static_cast<int>(static_cast<std::intptr_t>(wp));
    const LResult count_before = send_message(in.head.list, LB_GETCOUNT);
    // Measured before the deletion, while the parent can still be asked about the line. A line out
    // of range is not queried.
    const int width = line >= 0 && line < count_before ? line_width(in, line) : -1;
    const LResult left = call_window_proc(state().list_proc, in.head.list, LB_DELETESTRING, wp, 0);
    // The maximum can only fall when the deleted line was as wide as the widest. Then every
    // remaining line is queried again: with 112 gone and 16, 80 and 0 left, the new value is 80.
    if (left >= 0 && width == in.head.widest) {
        int widest = 0;
        for (int i = 0; i < left; ++i) widest = std::max(widest, line_width(in, i));
        in.head.widest = widest;
        listctl::publish_widest(in.head);
    }
    return left;
}

void draw_item(Instance& in, const DrawItemStruct& d) {
    // An owner-drawn list box reports item -1 when it is empty and only its focus is to be drawn.
    if (d.item_id < 0) return;
    const CvnMlbQuery q = query(in, d.item_id);
    if (q.text == nullptr) return;
    BitmapHandle mark = 0;
    if (q.mark == MLB_MARK_COLLAPSE) mark = state().marks.minus;
    if (q.mark == MLB_MARK_EXPAND) mark = state().marks.plus;
    listctl::draw_line(in.head, d, text_start(q), mark, q.text);
}

// Button-down and double-click in the list box.
LResult list_proc(Hwnd list, std::uint32_t msg, WParam wp, LParam lp) {
    const WndProc base = state().list_proc;
    // The list box is a child of the control, so the record is found through its parent window.
    Instance* in = instance(get_parent(list));
    if (in == nullptr || (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK))
        return call_window_proc(base, list, msg, wp, lp);
    const Point p{point_x(lp), point_y(lp)};
    const int line = listctl::line_at(in->head, p.y);
    // The parent is queried only for a line the list box holds; a press elsewhere counts as off
    // the mark.
    const bool exists = line >= 0 && line < send_message(list, LB_GETCOUNT);
    bool on_mark = false;
    if (exists) {
        const CvnMlbQuery q = query(*in, line);
        // A line without text draws no mark either, so it cannot be hit even if the parent names a
        // mark kind.
        on_mark = q.text != nullptr && has_mark(q) && listctl::on_mark(in->head, indent_of(q), p);
    }
    return listctl::press(in->head, base, msg, wp, lp, line, on_mark, false);
}

// Passes list box notifications on under the control's own id and handle, so the parent never
// deals with the inner list box.
void list_command(Instance& in, std::uint32_t code) {
    const Hwnd control = in.head.control;
    const auto id = static_cast<std::uint32_t>(get_dlg_ctrl_id(control));
    if (code == LBN_DBLCLK && in.head.mark_hit) {
        const CvnMlbQuery q = query(in, in.head.clicked);
        if (q.text != nullptr && has_mark(q)) {
            const std::uint32_t request = q.mark == MLB_MARK_COLLAPSE ? MLBN_COLLAPSE : MLBN_EXPAND;
            listctl::post_to_parent(control, WM_COMMAND, make_wparam(id, request), in.head.clicked);
        }
        return;
    }
    listctl::post_to_parent(control, WM_COMMAND, make_wparam(id, code), reinterpret_cast<LParam>(control));
}

// Every path returns 0, so window creation goes on even after a failure. Later messages recognise
// the failure by a null record or a null head.list.
LResult create(Hwnd w, const CreateStruct* cs) {
    set_window_long(w, 0, 0);
    const w32::Hglobal block = w32::GlobalAlloc(w32::GHND, sizeof(Instance));
    void* at = block != 0 ? w32::GlobalLock(block) : nullptr;
    if (at == nullptr) {
        if (block != 0) w32::GlobalFree(block);
        return 0;  // the control stays without a record
    }
    // Built in place inside the global block, so destroy has to call the destructor itself and
    // free the block by its handle.
    auto* in = new (at) Instance{};
    in->block = block;
    // Must come before create_list: the list box sends the control messages during its own
    // creation, and these need the record.
    set_window_long(w, 0, reinterpret_cast<std::intptr_t>(in));
    if (cs == nullptr || !listctl::create_list(in->head, w, *cs, list_proc, state().list_proc)) return 0;
    return 0;
}

void destroy(Hwnd w) {
    Instance* in = instance(w);
    if (in == nullptr) return;
    // The list box can outlive the record, so it gets its own procedure back first.
    if (in->head.list != nullptr && is_window(in->head.list))
        subclass_window(in->head.list, state().list_proc);
    // Cleared before the block is freed, so a later message finds no record instead of freed
    // memory.
    set_window_long(w, 0, 0);
    // Copied out first, since the record that holds the handle is destroyed next.
    const w32::Hglobal block = in->block;
    in->~Instance();
    w32::GlobalUnlock(block);
    w32::GlobalFree(block);
}

}  // namespace

LResult member_list_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_CREATE) return create(w, reinterpret_cast<const CreateStruct*>(lp));
    Instance* in = instance(w);
    // Relies on the three private message numbers being consecutive.
    const bool private_msg = msg >= MLB_INSERTITEM && msg <= MLB_GETITEMDATA;
    LResult result = 0;
    // The list box asks for its item height while it is being created.
    if (in != nullptr && listctl::common_message(in->head, w, msg, wp, lp, result)) return result;
    if (in == nullptr || in->head.list == nullptr) {
        // 0 would read as a valid line or count, so a control without a list box answers -1.
        if (private_msg) return -1;
        // destroy runs here too, because a record whose list box could not be made still has to be
        // freed.
        return msg == WM_DESTROY ? (destroy(w), 0) : def_window_proc(w, msg, wp, lp);
    }
    // A registered message number is known only at run time, so it cannot be a case label below.
    if (msg == state().select_message) return 0;
    if (listctl::listed(kForwarded, msg)) return send_message(in->head.list, msg, wp, lp);
    if (listctl::listed(kSwallowed, msg)) return 0;
    switch (msg) {
        case MLB_INSERTITEM:
            return insert_item(*in, wp, lp);
        case MLB_DELETEITEM:
            return delete_item(*in, wp);
        case MLB_GETITEMDATA:
            return call_window_proc(state().list_proc, in->head.list, LB_GETITEMDATA, wp, 0);
        case WM_DRAWITEM:
            if (auto* d = reinterpret_cast<const DrawItemStruct*>(lp); d != nullptr) draw_item(*in, *d);
            return 1;
        // wParam becomes the control's id in place of the inner list box's; the structure behind
        // lParam goes on unchanged.
        case WM_DELETEITEM: {
            // The parent frees its item value here.
            return send_message(get_parent(w), WM_DELETEITEM, static_cast<WParam>(get_dlg_ctrl_id(w)), lp);
        }
        case WM_COMMAND:
            // Commands from any other source are dropped with 0.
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

}  // namespace cvn::mbrlist
