// The tab and tree controls and the WM_NOTIFY header their notifications
// carry. Notifications are sent to the parent as WM_NOTIFY (wParam: the
// control's id, lParam: NotifyHeader* or a record that begins with one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"
#include "cvn/winui/messages.hpp"

namespace cvn::winui {

inline constexpr std::string_view kTabControlClass = "tabcontrol";
inline constexpr std::string_view kTreeViewClass = "treeview";

struct NotifyHeader {
    Hwnd from = nullptr;
    std::uintptr_t id = 0;
    std::int32_t code = 0;
};

// Sends WM_NOTIFY with hdr (its from, id filled in) to the control's parent.
CVNWINUI_EXPORT LResult notify_parent_hdr(Hwnd control, NotifyHeader* hdr, std::int32_t code);

// Common notification codes.
inline constexpr std::int32_t NM_CLICK = -2;
inline constexpr std::int32_t NM_DBLCLK = -3;
inline constexpr std::int32_t NM_RCLICK = -5;

// ---- tab control -----------------------------------------------------------

inline constexpr Msg32 TCM_GETITEMCOUNT = 0x1304;
inline constexpr Msg32 TCM_GETITEM = 0x1305;  // wParam: index; lParam: TabItem*
inline constexpr Msg32 TCM_SETITEM = 0x1306;
inline constexpr Msg32 TCM_INSERTITEM = 0x1307;  // wParam: index; lParam: const TabItem*; answers the index
inline constexpr Msg32 TCM_DELETEITEM = 0x1308;
inline constexpr Msg32 TCM_DELETEALLITEMS = 0x1309;
inline constexpr Msg32 TCM_GETCURSEL = 0x130B;
inline constexpr Msg32 TCM_SETCURSEL = 0x130C;  // no notification; answers the old selection
inline constexpr std::int32_t TCN_SELCHANGE = -551;
inline constexpr std::int32_t TCN_SELCHANGING = -552;  // a non-zero answer keeps the old tab

struct TabItem {
    std::string text;
    LParam param = 0;
};

// The user clicks tab index: TCN_SELCHANGING (the parent may refuse), then
// the selection moves and TCN_SELCHANGE. False when refused or out of range.
CVNWINUI_EXPORT bool click_tab(Hwnd tab, int index);

// ---- tree control ----------------------------------------------------------

struct TreeItemTag;
using TreeItem = TreeItemTag*;  // an opaque number; null is "none"
inline const TreeItem TVI_ROOT = reinterpret_cast<TreeItem>(static_cast<std::uintptr_t>(-0x10000));
inline const TreeItem TVI_FIRST = reinterpret_cast<TreeItem>(static_cast<std::uintptr_t>(-0xFFFF));
inline const TreeItem TVI_LAST = reinterpret_cast<TreeItem>(static_cast<std::uintptr_t>(-0xFFFE));

inline constexpr std::uint32_t TVS_HASBUTTONS = 0x0001;
inline constexpr std::uint32_t TVS_HASLINES = 0x0002;
inline constexpr std::uint32_t TVS_LINESATROOT = 0x0004;
inline constexpr std::uint32_t TVS_SHOWSELALWAYS = 0x0020;

inline constexpr Msg32 TVM_INSERTITEM = 0x1100;  // lParam: const TreeInsert*; answers the TreeItem
inline constexpr Msg32 TVM_DELETEITEM = 0x1101;  // lParam: item (TVI_ROOT: all)
inline constexpr Msg32 TVM_EXPAND = 0x1102;      // wParam: TVE_*; lParam: item
inline constexpr Msg32 TVM_GETCOUNT = 0x1105;
inline constexpr Msg32 TVM_SELECTITEM = 0x110B;   // wParam: TVGN_CARET; lParam: item (null: none)
inline constexpr Msg32 TVM_GETNEXTITEM = 0x110A;  // wParam: TVGN_*; lParam: item
inline constexpr Msg32 TVM_GETITEM = 0x110C;      // lParam: TreeItemInfo* (item set by the caller)
inline constexpr Msg32 TVM_SETITEM = 0x110D;      // lParam: const TreeItemInfo*
inline constexpr std::uintptr_t TVE_COLLAPSE = 1;
inline constexpr std::uintptr_t TVE_EXPAND = 2;
inline constexpr std::uintptr_t TVE_TOGGLE = 3;
inline constexpr std::uintptr_t TVGN_ROOT = 0;
inline constexpr std::uintptr_t TVGN_NEXT = 1;
inline constexpr std::uintptr_t TVGN_PREVIOUS = 2;
inline constexpr std::uintptr_t TVGN_PARENT = 3;
inline constexpr std::uintptr_t TVGN_CHILD = 4;
inline constexpr std::uintptr_t TVGN_CARET = 9;
inline constexpr std::int32_t TVN_SELCHANGING = -401;  // a non-zero answer keeps the old selection
inline constexpr std::int32_t TVN_SELCHANGED = -402;
inline constexpr std::int32_t TVN_ITEMEXPANDING = -405;  // a non-zero answer refuses
inline constexpr std::int32_t TVN_ITEMEXPANDED = -406;
inline constexpr std::int32_t TVN_DELETEITEM = -409;

struct TreeItemInfo {
    TreeItem item = nullptr;
    std::string text;
    LParam param = 0;
    bool expanded = false;  // TVM_GETITEM only
    bool has_children = false;
};

struct TreeInsert {
    TreeItem parent = TVI_ROOT;
    TreeItem after = TVI_LAST;
    std::string text;
    LParam param = 0;
};

// lParam of the TVN_* notifications.
struct TreeNotify {
    NotifyHeader hdr;
    std::uintptr_t action = 0;  // TVE_* for expansion
    TreeItem old_item = nullptr;
    TreeItem new_item = nullptr;
    LParam old_param = 0;
    LParam new_param = 0;
};

// The user clicks an item (it becomes the selection, with the
// notifications) or double-clicks it (also toggles its expansion and sends
// NM_DBLCLK). False for a bad item.
CVNWINUI_EXPORT bool click_tree_item(Hwnd tree, TreeItem item);
CVNWINUI_EXPORT bool double_click_tree_item(Hwnd tree, TreeItem item);
// The item found by texts from the root down (ASCII case ignored), or null.
CVNWINUI_EXPORT TreeItem find_tree_item(Hwnd tree, const std::vector<std::string>& path);

// ---- list view control -----------------------------------------------------

// Items with a text, sub-item texts (one per further column) and item data;
// list style (texts only) or report style (columns with header texts and
// widths); single or multiple selection; kept sorted by text (ASCII case
// ignored) with LVS_SORTASCENDING. Selection changes are sent as
// LVN_ITEMCHANGED, user clicks as NM_CLICK and NM_DBLCLK (lParam:
// ListViewNotify*).
inline constexpr std::string_view kListViewClass = "listview";

inline constexpr std::uint32_t LVS_REPORT = 0x0001;
inline constexpr std::uint32_t LVS_LIST = 0x0003;
inline constexpr std::uint32_t LVS_TYPEMASK = 0x0003;
inline constexpr std::uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr std::uint32_t LVS_SHOWSELALWAYS = 0x0008;
inline constexpr std::uint32_t LVS_SORTASCENDING = 0x0010;

inline constexpr std::uint32_t LVIS_FOCUSED = 0x0001;
inline constexpr std::uint32_t LVIS_SELECTED = 0x0002;
inline constexpr std::uint32_t LVNI_ALL = 0x0000;
inline constexpr std::uint32_t LVNI_SELECTED = 0x0002;
inline constexpr LParam LVSCW_AUTOSIZE = -1;  // a column sized to its widest text

inline constexpr Msg32 LVM_GETITEMCOUNT = 0x1004;
inline constexpr Msg32 LVM_GETITEM = 0x1005;  // lParam: ListViewItem* (index, sub_item set); 1 or 0
inline constexpr Msg32 LVM_SETITEM = 0x1006;  // lParam: const ListViewItem*: text of (index, sub_item), and
                                              // for sub_item 0 the item data
inline constexpr Msg32 LVM_INSERTITEM = 0x1007;  // lParam: const ListViewItem*; answers the index, -1
inline constexpr Msg32 LVM_DELETEITEM = 0x1008;  // wParam: index
inline constexpr Msg32 LVM_DELETEALLITEMS = 0x1009;
inline constexpr Msg32 LVM_GETNEXTITEM = 0x100C;     // wParam: start (-1: from the first); lParam: LVNI_*
inline constexpr Msg32 LVM_FINDITEM = 0x100D;        // wParam: start (-1); lParam: const ListViewFind*
inline constexpr Msg32 LVM_GETCOLUMNWIDTH = 0x101D;  // wParam: column
inline constexpr Msg32 LVM_SETCOLUMNWIDTH = 0x101E;  // wParam: column; lParam: pixels or LVSCW_AUTOSIZE
inline constexpr Msg32 LVM_INSERTCOLUMN = 0x101B;    // wParam: index; lParam: const ListViewColumn*
inline constexpr Msg32 LVM_SETITEMSTATE =
    0x102B;  // wParam: index (-1: every item); lParam: const ListViewItem*
inline constexpr Msg32 LVM_GETITEMSTATE = 0x102C;  // wParam: index; lParam: mask
inline constexpr Msg32 LVM_GETSELECTEDCOUNT = 0x1032;
inline constexpr std::int32_t LVN_ITEMCHANGED = -101;

struct ListViewColumn {
    std::string text;
    int width = 0;
};

struct ListViewItem {
    int index = 0;
    int sub_item = 0;
    std::string text;
    LParam param = 0;
    std::uint32_t state = 0;       // LVIS_*
    std::uint32_t state_mask = 0;  // LVM_SETITEMSTATE: the bits of state that are set
};

// What LVM_FINDITEM looks for: the item data when by_param, else the text
// (exactly, or its beginning when partial; ASCII case ignored).
struct ListViewFind {
    bool by_param = false;
    LParam param = 0;
    std::string text;
    bool partial = false;
};

// lParam of LVN_ITEMCHANGED, NM_CLICK and NM_DBLCLK (item -1: no item).
struct ListViewNotify {
    NotifyHeader hdr;
    int item = -1;
    std::uint32_t new_state = 0;
    std::uint32_t old_state = 0;
    LParam param = 0;
};

// The user clicks item index (it becomes the only selection and the focus),
// Ctrl-clicks it (its selection toggles in a multiple-selection list; a
// click otherwise) or double-clicks it (a click, then NM_DBLCLK). False for
// a bad index or a disabled control.
CVNWINUI_EXPORT bool click_list_view_item(Hwnd list, int index, bool ctrl = false);
CVNWINUI_EXPORT bool double_click_list_view_item(Hwnd list, int index);
// The index of the item with exactly this text (ASCII case ignored), -1.
CVNWINUI_EXPORT int find_list_view_item(Hwnd list, std::string_view text);

}  // namespace cvn::winui
