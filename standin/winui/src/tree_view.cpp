// The tree control: items with text and item data under a hidden root,
// expansion, one selected item, the TVN_* notifications and a dump of the
// visible items.
#include <algorithm>
#include <map>

#include "cvn/w32/profile.hpp"
#include "cvn/winui/common_controls.hpp"
#include "desktop.hpp"

namespace cvn::winui {
namespace {

// Keeps a tree of items in a map from key to node, where key 0 is a hidden root and an item handle
// is simply its key cast to a pointer. Parent and kids refer to each other by key, and insertion
// and erase() must update both sides. Selecting and expanding first ask the parent, then fetch the
// control's data again, since the parent's code may have changed or destroyed it, and report the
// change afterwards. The same nodes feed the painting, the text dump and the lookup by path.
struct Node {
    std::string text;
    LParam param = 0;
    std::uintptr_t parent = 0;  // 0: the root
    // Keys of the children in display order.
    std::vector<std::uintptr_t> kids;
    bool expanded = false;
};

struct TreeData final : ControlData {
    std::map<std::uintptr_t, Node> nodes;  // 0 is the hidden root
    // Only ever counts up, so the handle of a deleted item is not given to a later one. Starting
    // at 1 keeps 0 free for the root and for "no item".
    std::uintptr_t next = 1;
    // Key of the selected item, 0 for none.
    std::uintptr_t sel = 0;
    // The root must exist from the start: nodes.at(0) and the counts that subtract one rely on it.
    TreeData() { nodes[0] = Node{}; }

    void describe_kids(std::uintptr_t n, int depth, std::string& s) const {
        for (std::uintptr_t k : nodes.at(n).kids) {
            const Node& node = nodes.at(k);
            // Top items are indented by 4 spaces and each level adds 2, so a grandchild of a top
            // item gets 8.
            s += "\n" + std::string(static_cast<std::size_t>(depth) * 2 + 4, ' ');
            s += node.kids.empty() ? "  " : node.expanded ? "- " : "+ ";
            s += quote(node.text);
            if (k == sel) s += " [selected]";
            // Children of a collapsed item are left out here, although the items= count includes
            // them.
            if (node.expanded) describe_kids(k, depth + 1, s);
        }
    }
    std::string describe(Hwnd) const override {
        std::string s = "items=" + std::to_string(nodes.size() - 1);
        describe_kids(0, 0, s);
        return s;
    }
};

// Handles are only converted back to keys and looked up, never followed as pointers.
std::uintptr_t key(TreeItem i) {
    return reinterpret_cast<std::uintptr_t>(i);
}
TreeItem item(std::uintptr_t k) {
    return k == 0 ? nullptr : reinterpret_cast<TreeItem>(k);
}

// The node of an item handle: TVI_ROOT is the root (0); nullopt-like -1 for a bad one.
bool resolve(const TreeData& t, TreeItem i, std::uintptr_t& out) {
    // A null handle also leaves 0 in out but answers false. An unknown handle leaves its own key
    // there, so out may be used as a node only after a true answer.
    if (i == TVI_ROOT || i == nullptr) {
        out = 0;
        return i == TVI_ROOT;
    }
    out = key(i);
    return t.nodes.count(out) != 0 && out != 0;
}

// A key of 0 gives a null handle and leaves the matching param at its default. Any other key must
// still be in nodes, as at() throws for a missing one.
TreeNotify make_notify(const TreeData& t, std::uintptr_t old_k, std::uintptr_t new_k) {
    TreeNotify n;
    n.old_item = item(old_k);
    n.new_item = item(new_k);
    if (old_k) n.old_param = t.nodes.at(old_k).param;
    if (new_k) n.new_param = t.nodes.at(new_k).param;
    return n;
}

// Selects item k, or clears the selection for 0. Choosing the current selection again succeeds
// without notifying the parent.
bool select(Hwnd w, std::uintptr_t k) {
    TreeData* t = control<TreeData>(w);
    if (t == nullptr) return false;
    if (t->sel == k) return true;
    TreeNotify n = make_notify(*t, t->sel, k);
    // A non-zero answer refuses the change; nothing has been altered yet at this point.
    if (notify_parent_hdr(w, &n.hdr, TVN_SELCHANGING) != 0) return false;
    t = control<TreeData>(w);
    // The parent may have deleted the very item it was asked about.
    if (t == nullptr || (k != 0 && t->nodes.count(k) == 0)) return false;
    // The path to the selection is expanded so that it can be seen.
    for (std::uintptr_t p = k ? t->nodes.at(k).parent : 0; p != 0; p = t->nodes.at(p).parent)
        t->nodes.at(p).expanded = true;
    t->sel = k;
    invalidate(w);
    n = make_notify(*t, n.old_item ? key(n.old_item) : 0, k);
    if (n.old_item && t->nodes.count(key(n.old_item)) == 0) n.old_item = nullptr;
    notify_parent_hdr(w, &n.hdr, TVN_SELCHANGED);
    return true;
}

bool expand(Hwnd w, std::uintptr_t k, std::uintptr_t action) {
    TreeData* t = control<TreeData>(w);
    if (t == nullptr || k == 0 || t->nodes.count(k) == 0) return false;
    // An action other than TVE_EXPAND or TVE_COLLAPSE flips the present state. If the item is
    // already in the wanted state, the next test returns true without notifications.
    const bool to = action == TVE_EXPAND ? true : action == TVE_COLLAPSE ? false : !t->nodes.at(k).expanded;
    if (t->nodes.at(k).expanded == to) return true;
    TreeNotify n = make_notify(*t, 0, k);
    n.action = to ? TVE_EXPAND : TVE_COLLAPSE;
    // The parent may refuse here, or use the moment to add the children before they are shown.
    if (notify_parent_hdr(w, &n.hdr, TVN_ITEMEXPANDING) != 0) return false;
    t = control<TreeData>(w);
    if (t == nullptr || t->nodes.count(k) == 0) return false;
    t->nodes.at(k).expanded = to;
    // Collapsing over the selection moves it to the collapsed item.
    if (!to)
        for (std::uintptr_t p = t->sel; p != 0; p = t->nodes.at(p).parent)
            if (p == k && t->sel != k) {
                // With A over B over C and C selected, collapsing A climbs C, B, A and selects A.
                // The value is set directly, without the selection notifications that select()
                // sends.
                t->sel = k;
                break;
            }
    invalidate(w);
    notify_parent_hdr(w, &n.hdr, TVN_ITEMEXPANDED);
    return true;
}

// Removes an item and all below it, children first: for A with children B and C the parent hears
// of B, C and then A. Key 0 empties the tree but keeps the root node.
void erase(Hwnd w, TreeData& t, std::uintptr_t k) {
    // A copy, because each child's own erase takes it out of the list being walked.
    const std::vector<std::uintptr_t> kids = t.nodes.at(k).kids;
    for (std::uintptr_t c : kids) erase(w, t, c);
    if (k == 0) {
        t.nodes.at(0).kids.clear();
        return;
    }
    // Built before the node goes, as it reads the param from it. The parent gets handle and param
    // once the item is out of the tree, which lets it release what param stands for.
    TreeNotify n = make_notify(t, k, 0);
    auto& siblings = t.nodes.at(t.nodes.at(k).parent).kids;
    std::erase(siblings, k);
    t.nodes.erase(k);
    if (t.sel == k) t.sel = 0;
    notify_parent_hdr(w, &n.hdr, TVN_DELETEITEM);
}

LResult tree_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_CREATE) {
        set_control(w, std::make_unique<TreeData>());
        return 0;
    }
    TreeData* tp = control<TreeData>(w);
    if (tp == nullptr) return def_window_proc(w, msg, wp, lp);
    TreeData& t = *tp;
    switch (msg) {
        case TVM_INSERTITEM: {
            const auto* ins = reinterpret_cast<const TreeInsert*>(lp);
            std::uintptr_t parent = 0;
            // A top item must name TVI_ROOT as its parent; a null or unknown parent is refused
            // with 0.
            if (ins == nullptr || !resolve(t, ins->parent, parent)) return 0;
            auto& kids = t.nodes.at(parent).kids;
            std::size_t at = kids.size();
            if (ins->after == TVI_FIRST)
                at = 0;
            else if (ins->after != TVI_LAST) {
                // The item to insert after must be a child of the same parent. With kids 4 and 7,
                // inserting 9 after 4 gives index 1 and the order 4, 9, 7.
                const auto it = std::find(kids.begin(), kids.end(), key(ins->after));
                if (it == kids.end()) return 0;
                at = static_cast<std::size_t>(it - kids.begin()) + 1;
            }
            const std::uintptr_t k = t.next++;
            t.nodes[k] = Node{ins->text, ins->param, parent, {}, false};
            auto& again = t.nodes.at(parent).kids;  // the map insert keeps references, but be plain
            again.insert(again.begin() + static_cast<std::ptrdiff_t>(at), k);
            invalidate(w);
            // The new handle; 0 is free to mean failure because keys start at 1.
            return static_cast<LResult>(k);
        }
        case TVM_DELETEITEM: {
            std::uintptr_t k = 0;
            // TVI_ROOT is accepted here and deletes all the items; a null or unknown handle
            // changes nothing.
            if (!resolve(t, reinterpret_cast<TreeItem>(lp), k)) return 0;
            erase(w, t, k);
            invalidate(w);
            return 1;
        }
        case TVM_EXPAND:
            // No resolve is needed, since expand itself refuses 0 and unknown keys.
            return expand(w, key(reinterpret_cast<TreeItem>(lp)), wp) ? 1 : 0;
        case TVM_GETCOUNT:
            return static_cast<LResult>(t.nodes.size() - 1);
        case TVM_SELECTITEM: {
            if (wp != TVGN_CARET) return 0;
            std::uintptr_t k = 0;
            // Both a null handle and TVI_ROOT leave k at 0, which clears the selection.
            if (lp != 0 && !resolve(t, reinterpret_cast<TreeItem>(lp), k)) return 0;
            return select(w, k) ? 1 : 0;
        }
        case TVM_GETNEXTITEM: {
            std::uintptr_t k = 0;
            // The result is kept rather than acted on, because TVGN_ROOT and TVGN_CARET do not use
            // the handle.
            const bool ok = resolve(t, reinterpret_cast<TreeItem>(lp), k);
            switch (wp) {
                case TVGN_ROOT:
                    return static_cast<LResult>(t.nodes.at(0).kids.empty() ? 0 : t.nodes.at(0).kids.front());
                case TVGN_CARET:
                    return static_cast<LResult>(t.sel);
                case TVGN_CHILD: {
                    // A null handle is let through with k at 0, so it gives the first top item, as
                    // TVI_ROOT does.
                    if (!ok && lp != 0) return 0;
                    const auto& kids = t.nodes.at(k).kids;
                    return static_cast<LResult>(kids.empty() ? 0 : kids.front());
                }
                case TVGN_PARENT:
                    // For a top item the parent key is 0, which the caller sees as a null handle.
                    return ok && k ? static_cast<LResult>(t.nodes.at(k).parent) : 0;
                case TVGN_NEXT:
                case TVGN_PREVIOUS: {
                    if (!ok || k == 0) return 0;
                    const auto& sibs = t.nodes.at(t.nodes.at(k).parent).kids;
                    // A node is listed among its parent's kids, so the search finds it; the first
                    // and last siblings answer 0 on their outer side.
                    const auto it = std::find(sibs.begin(), sibs.end(), k);
                    if (wp == TVGN_NEXT) return it + 1 == sibs.end() ? 0 : static_cast<LResult>(*(it + 1));
                    return it == sibs.begin() ? 0 : static_cast<LResult>(*(it - 1));
                }
                default:
                    return 0;
            }
        }
        case TVM_GETITEM: {
            auto* info = reinterpret_cast<TreeItemInfo*>(lp);
            std::uintptr_t k = 0;
            // The caller names the item in info->item and the other fields are filled in. The
            // hidden root has nothing to report and is refused.
            if (info == nullptr || !resolve(t, info->item, k) || k == 0) return 0;
            const Node& n = t.nodes.at(k);
            info->text = n.text;
            info->param = n.param;
            info->expanded = n.expanded;
            info->has_children = !n.kids.empty();
            return 1;
        }
        case TVM_SETITEM: {
            const auto* info = reinterpret_cast<const TreeItemInfo*>(lp);
            std::uintptr_t k = 0;
            if (info == nullptr || !resolve(t, info->item, k) || k == 0) return 0;
            // Text and param are both overwritten, while expanded and has_children are ignored; to
            // change one value, read the item with TVM_GETITEM first.
            t.nodes.at(k).text = info->text;
            t.nodes.at(k).param = info->param;
            invalidate(w);
            return 1;
        }
        case WM_LBUTTONDOWN:
            // A press only takes the focus; choosing an item goes through click_tree_item.
            set_focus(w);
            return 0;
        case WM_GETDLGCODE:
            return 0;
        case WM_PAINT: {
            DrawContext* dc = begin_paint(w);
            dc->fill_rect(client_rect(w), sys_color(SysColor::Window));
            dc->set_transparent(true);
            int y = 0;
            // The lambda receives itself as an argument so that it can recurse. All levels share
            // y, so rows follow one another down the visible items.
            auto draw = [&](auto&& self, std::uintptr_t n, int depth) -> void {
                for (std::uintptr_t k : t.nodes.at(n).kids) {
                    const Node& node = t.nodes.at(k);
                    dc->set_text_color(
                        sys_color(k == t.sel ? SysColor::HighlightText : SysColor::WindowText));
                    // The bar must be filled before the text is drawn over it. At depth 2 it
                    // starts at 48 and the text at 50.
                    if (k == t.sel)
                        dc->fill_rect({depth * 16 + 16, y, client_rect(w).right, y + kSystemFontHeight},
                                      sys_color(SysColor::Highlight));
                    dc->text_out(depth * 16 + 18, y, node.text);
                    y += kSystemFontHeight;
                    if (node.expanded) self(self, k, depth + 1);
                }
            };
            draw(draw, 0, 0);
            end_paint(w);
            return 0;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

}  // namespace

WndProc tree_view_proc() {
    return tree_wndproc;
}

// Acts as a user's click on an item: focus, then NM_CLICK, then selection. False for a disabled
// tree, a bad handle or the root, and also when the parent refuses the selection.
bool click_tree_item(Hwnd tree, TreeItem i) {
    TreeData* t = control<TreeData>(tree);
    std::uintptr_t k = 0;
    if (t == nullptr || !is_window_enabled(tree) || !resolve(*t, i, k) || k == 0) return false;
    set_focus(tree);
    NotifyHeader hdr;
    notify_parent_hdr(tree, &hdr, NM_CLICK);
    // Only the key is carried past the notification; select fetches the data again and checks that
    // the item still exists.
    return select(tree, k);
}

// The first click must succeed, or NM_DBLCLK is not sent. The answer stays true even if the parent
// then refuses the expansion.
bool double_click_tree_item(Hwnd tree, TreeItem i) {
    if (!click_tree_item(tree, i)) return false;
    NotifyHeader hdr;
    // A handled double click (non-zero) keeps the expansion as it is.
    if (notify_parent_hdr(tree, &hdr, NM_DBLCLK) == 0) {
        TreeData* t = control<TreeData>(tree);
        // The item is looked up again as the parent may have deleted it, and one without children
        // is not toggled.
        if (t && t->nodes.count(key(i)) && !t->nodes.at(key(i)).kids.empty())
            expand(tree, key(i), TVE_TOGGLE);
    }
    return true;
}

// Follows one name per level down from the root, taking the first sibling that matches. Collapsed
// items are found too. An empty path or a name without a match gives null.
TreeItem find_tree_item(Hwnd tree, const std::vector<std::string>& path) {
    TreeData* t = control<TreeData>(tree);
    if (t == nullptr || path.empty()) return nullptr;
    std::uintptr_t at = 0;
    for (const std::string& name : path) {
        std::uintptr_t found = 0;
        for (std::uintptr_t k : t->nodes.at(at).kids)
            if (w32::same_name(t->nodes.at(k).text, name)) {
                found = k;
                break;
            }
        if (found == 0) return nullptr;
        at = found;
    }
    return item(at);
}

}  // namespace cvn::winui
