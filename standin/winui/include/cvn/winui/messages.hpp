// Message numbers, styles, notification codes and key codes of the headless
// window system. The values are this system's own, except those the
// suite's libraries rely on: WM_USER is 0x400 (private messages are
// WM_USER + n) and registered messages lie in 0xC000..0xFFFF.
#pragma once

#include <cstdint>

namespace cvn::winui {

using Msg32 = std::uint32_t;

// Window messages.
inline constexpr Msg32 WM_NULL = 0x0000;
inline constexpr Msg32 WM_CREATE = 0x0001;
inline constexpr Msg32 WM_DESTROY = 0x0002;
// The number does not follow the order of sending at creation, where WM_NCCREATE (0x0081) comes
// before WM_CREATE (0x0001), but at the end this is the last message a window gets.
// Wnd::on_final_message runs after it, with the object already unbound.
inline constexpr Msg32 WM_NCDESTROY = 0x0003;
// Sent before WM_CREATE with the same CreateStruct; -1 ends the creation.
inline constexpr Msg32 WM_NCCREATE = 0x0081;
inline constexpr Msg32 WM_MOVE = 0x0004;
inline constexpr Msg32 WM_SIZE = 0x0005;
inline constexpr Msg32 WM_ACTIVATE = 0x0006;
inline constexpr Msg32 WM_SETFOCUS = 0x0007;
inline constexpr Msg32 WM_KILLFOCUS = 0x0008;
inline constexpr Msg32 WM_ENABLE = 0x0009;
inline constexpr Msg32 WM_SETREDRAW = 0x000A;
inline constexpr Msg32 WM_SETTEXT = 0x000B;
inline constexpr Msg32 WM_GETTEXT = 0x000C;
inline constexpr Msg32 WM_GETTEXTLENGTH = 0x000D;
inline constexpr Msg32 WM_PAINT = 0x000E;
// A number copied from the Windows headers can mean another message here: WM_CLOSE is 0x0010 on
// Windows, and in this table 0x0010 is WM_QUIT. Go by the names, also in stored data and tests.
inline constexpr Msg32 WM_CLOSE = 0x000F;
inline constexpr Msg32 WM_QUIT = 0x0010;
inline constexpr Msg32 WM_SHOWWINDOW = 0x0011;
inline constexpr Msg32 WM_SETCURSOR = 0x0012;
inline constexpr Msg32 WM_SETFONT = 0x0013;
inline constexpr Msg32 WM_GETFONT = 0x0014;
inline constexpr Msg32 WM_DRAWITEM = 0x0015;
inline constexpr Msg32 WM_MEASUREITEM = 0x0016;
inline constexpr Msg32 WM_DELETEITEM = 0x0017;
inline constexpr Msg32 WM_COMPAREITEM = 0x0018;
inline constexpr Msg32 WM_GETDLGCODE = 0x0019;
// Dialog looks up its handlers by the pair of control id and notification code. The codes of
// different kinds of control may therefore share a number, as BN_DOUBLECLICKED, LBN_KILLFOCUS and
// CBN_EDITCHANGE share 5.
inline constexpr Msg32 WM_COMMAND = 0x001A;
inline constexpr Msg32 WM_TIMER = 0x001B;
inline constexpr Msg32 WM_HSCROLL = 0x001C;
inline constexpr Msg32 WM_VSCROLL = 0x001D;
inline constexpr Msg32 WM_INITDIALOG = 0x001E;
// Dialog::on_notify takes the code of this message as a signed 32-bit number, unlike the unsigned
// codes of WM_COMMAND, so negative codes are possible.
inline constexpr Msg32 WM_NOTIFY = 0x001F;
inline constexpr Msg32 WM_CTLCOLOR = 0x0020;
// The five keyboard messages are consecutive, 0x0040 to 0x0044; a new one placed elsewhere would
// escape a test of that range.
inline constexpr Msg32 WM_KEYDOWN = 0x0040;
inline constexpr Msg32 WM_KEYUP = 0x0041;
inline constexpr Msg32 WM_CHAR = 0x0042;
inline constexpr Msg32 WM_SYSKEYDOWN = 0x0043;
inline constexpr Msg32 WM_SYSKEYUP = 0x0044;
// The mouse messages fill 0x0060 to 0x0066. Their lParam holds signed coordinates, to be read with
// point_x and point_y and not with low_word and high_word.
inline constexpr Msg32 WM_MOUSEMOVE = 0x0060;
inline constexpr Msg32 WM_LBUTTONDOWN = 0x0061;
inline constexpr Msg32 WM_LBUTTONUP = 0x0062;
inline constexpr Msg32 WM_LBUTTONDBLCLK = 0x0063;
inline constexpr Msg32 WM_RBUTTONDOWN = 0x0064;
inline constexpr Msg32 WM_RBUTTONUP = 0x0065;
inline constexpr Msg32 WM_RBUTTONDBLCLK = 0x0066;
// The message numbers above and the control messages below stay under this value, so WM_USER + n
// cannot meet them. To stay clear of the registered messages as well, n must be less than 0xBC00
// (0xC000 - 0x0400).
inline constexpr Msg32 WM_USER = 0x0400;
inline constexpr Msg32 kFirstRegisteredMessage = 0xC000;
// Inclusive end of the range, which leaves room for 0x4000 (16384) registered messages.
inline constexpr Msg32 kLastRegisteredMessage = 0xFFFF;

// Class styles.
inline constexpr std::uint32_t CS_DBLCLKS = 0x0001;
inline constexpr std::uint32_t CS_GLOBALCLASS = 0x0002;
inline constexpr std::uint32_t CS_HREDRAW = 0x0004;
inline constexpr std::uint32_t CS_VREDRAW = 0x0008;

// Window styles (high 16 bits); control styles use the low 16 bits.
inline constexpr std::uint32_t WS_CHILD = 0x0001'0000;
inline constexpr std::uint32_t WS_POPUP = 0x0002'0000;
inline constexpr std::uint32_t WS_VISIBLE = 0x0004'0000;
inline constexpr std::uint32_t WS_DISABLED = 0x0008'0000;
inline constexpr std::uint32_t WS_BORDER = 0x0010'0000;
inline constexpr std::uint32_t WS_DLGFRAME = 0x0020'0000;
// A bit of its own. On Windows WS_CAPTION is WS_BORDER and WS_DLGFRAME together; here a window
// with a caption need not have either of those bits set, and each has to be tested separately.
inline constexpr std::uint32_t WS_CAPTION = 0x0040'0000;
inline constexpr std::uint32_t WS_SYSMENU = 0x0080'0000;
inline constexpr std::uint32_t WS_VSCROLL = 0x0100'0000;
inline constexpr std::uint32_t WS_HSCROLL = 0x0200'0000;
inline constexpr std::uint32_t WS_TABSTOP = 0x0400'0000;
// Ends the radio group before it: DataExchange::radio counts from its first button up to the next
// control with this style. Three buttons followed by such a control give the indexes 0 to 2;
// without the style there, the count would run on past them.
inline constexpr std::uint32_t WS_GROUP = 0x0800'0000;
inline constexpr std::uint32_t WS_MINIMIZE = 0x1000'0000;
inline constexpr std::uint32_t WS_MAXIMIZE = 0x2000'0000;

// Indexes of get_window_long / set_window_long besides the extra bytes.
inline constexpr int GWL_WNDPROC = -1;
// These indexes are negative so that they cannot collide with the offsets of a window's extra
// bytes, which start at 0. A new index has to be negative and unused too.
inline constexpr int GWL_STYLE = -2;
inline constexpr int GWL_EXSTYLE = -3;
inline constexpr int GWL_ID = -4;
inline constexpr int GWL_USERDATA = -5;
inline constexpr int GWL_HWNDPARENT = -6;

// Mouse key flags (wParam of mouse messages).
inline constexpr std::uintptr_t MK_LBUTTON = 0x01;
inline constexpr std::uintptr_t MK_RBUTTON = 0x02;
// The flags combine: the left button held together with Shift gives 0x05, so test single bits and
// do not compare the whole value.
inline constexpr std::uintptr_t MK_SHIFT = 0x04;
inline constexpr std::uintptr_t MK_CONTROL = 0x08;

// Virtual keys. Letters and digits are their upper-case ASCII codes.
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;  // Alt
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
// A key code is not a character: 0x25 is also the code of '%', and VK_DELETE (0x2E) that of '.'.
// Keep the two apart when handling WM_KEYDOWN and WM_CHAR.
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_F1 = 0x70;

// Hooks.
inline constexpr int WH_MSGFILTER = 1;
inline constexpr int WH_GETMESSAGE = 2;
inline constexpr int WH_CALLWNDPROCRET = 3;
// The same number as MSGF_DIALOGBOX, so a hook code has a meaning only together with the kind of
// hook that received it.
inline constexpr int HC_ACTION = 0;
inline constexpr int MSGF_DIALOGBOX = 0;  // WH_MSGFILTER code of a dialog's modal loop
inline constexpr int MSGF_MENU = 2;
inline constexpr std::uintptr_t PM_NOREMOVE = 0;
inline constexpr std::uintptr_t PM_REMOVE = 1;

// Owner-draw.
inline constexpr std::uint32_t ODT_LISTBOX = 1;
// The owner-draw types are one lower than on Windows, where 1 stands for a menu and a combo box is
// 3; here 3 is a button.
inline constexpr std::uint32_t ODT_COMBOBOX = 2;
inline constexpr std::uint32_t ODT_BUTTON = 3;
inline constexpr std::uint32_t ODA_DRAWENTIRE = 0x1;
inline constexpr std::uint32_t ODA_SELECT = 0x2;
inline constexpr std::uint32_t ODA_FOCUS = 0x4;
// The ODS bits give the state to draw the item in, while the ODA bits tell why drawing was asked
// for. An item both selected and focused has the state 0x11.
inline constexpr std::uint32_t ODS_SELECTED = 0x01;
inline constexpr std::uint32_t ODS_DISABLED = 0x04;
inline constexpr std::uint32_t ODS_FOCUS = 0x10;

// Scroll bars.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
// WM_HSCROLL / WM_VSCROLL requests (low word of wParam; the high word
// carries the position of SB_THUMBPOSITION).
inline constexpr std::uint32_t SB_LINELEFT = 0;
inline constexpr std::uint32_t SB_LINERIGHT = 1;
inline constexpr std::uint32_t SB_PAGELEFT = 2;
inline constexpr std::uint32_t SB_PAGERIGHT = 3;
// The position has just 16 bits in the high word, so 0 to 65535 survive the packing; 70000 would
// arrive as 4464.
inline constexpr std::uint32_t SB_THUMBPOSITION = 4;
inline constexpr std::uint32_t SB_THUMBTRACK = 5;
inline constexpr std::uint32_t SB_LEFT = 6;
inline constexpr std::uint32_t SB_RIGHT = 7;
// The same requests by their vertical names.
inline constexpr std::uint32_t SB_LINEUP = SB_LINELEFT;
// Being equal to the horizontal name, it cannot stand beside it as a case label in one switch; a
// handler serving both directions needs one of the two names.
inline constexpr std::uint32_t SB_LINEDOWN = SB_LINERIGHT;
inline constexpr std::uint32_t SB_PAGEUP = SB_PAGELEFT;
inline constexpr std::uint32_t SB_PAGEDOWN = SB_PAGERIGHT;
inline constexpr std::uint32_t SB_TOP = SB_LEFT;
inline constexpr std::uint32_t SB_BOTTOM = SB_RIGHT;

// Static.
inline constexpr std::uint32_t SS_LEFT = 0x0000;
inline constexpr std::uint32_t SS_CENTER = 0x0001;
inline constexpr std::uint32_t SS_RIGHT = 0x0002;
inline constexpr std::uint32_t SS_NOPREFIX = 0x0080;

// Buttons: the kind is the low 4 bits.
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr std::uint32_t BS_CHECKBOX = 0x2;
// The AUTO kinds change their own check state when clicked; with the plain kinds the parent has to
// do it on BN_CLICKED.
inline constexpr std::uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr std::uint32_t BS_RADIOBUTTON = 0x4;
inline constexpr std::uint32_t BS_AUTORADIOBUTTON = 0x5;
inline constexpr std::uint32_t BS_GROUPBOX = 0x6;
inline constexpr std::uint32_t BS_3STATE = 0x7;
inline constexpr std::uint32_t BS_AUTO3STATE = 0x8;
// A push button its parent draws (WM_DRAWITEM, ODT_BUTTON).
inline constexpr std::uint32_t BS_OWNERDRAW = 0xB;
// The kinds are numbers and not flags: BS_AUTOCHECKBOX (0x3) contains the bits of BS_CHECKBOX
// (0x2) and BS_DEFPUSHBUTTON (0x1). Mask the style with this first and then compare for equality.
inline constexpr std::uint32_t BS_TYPEMASK = 0xF;
inline constexpr Msg32 BM_GETCHECK = 0x0140;
inline constexpr Msg32 BM_SETCHECK = 0x0141;
inline constexpr Msg32 BM_GETSTATE = 0x0142;
inline constexpr Msg32 BM_SETSTATE = 0x0143;
inline constexpr Msg32 BM_SETSTYLE = 0x0144;
inline constexpr Msg32 BM_CLICK = 0x0145;
inline constexpr std::uintptr_t BST_UNCHECKED = 0;
inline constexpr std::uintptr_t BST_CHECKED = 1;
// The check states 0 to 2 are values, while BST_PUSHED and BST_FOCUS are bits that can be added to
// them: checked with the focus is 9. Dialog::item_checked compares with BST_CHECKED, so an
// indeterminate box counts as not checked.
inline constexpr std::uintptr_t BST_INDETERMINATE = 2;
inline constexpr std::uintptr_t BST_PUSHED = 4;
inline constexpr std::uintptr_t BST_FOCUS = 8;
inline constexpr std::uint32_t BN_CLICKED = 0;
inline constexpr std::uint32_t BN_DOUBLECLICKED = 5;

// Edit.
inline constexpr std::uint32_t ES_MULTILINE = 0x0004;
inline constexpr std::uint32_t ES_UPPERCASE = 0x0008;
inline constexpr std::uint32_t ES_PASSWORD = 0x0020;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr std::uint32_t ES_READONLY = 0x0800;
inline constexpr Msg32 EM_GETSEL = 0x0100;
inline constexpr Msg32 EM_SETSEL = 0x0101;
inline constexpr Msg32 EM_REPLACESEL = 0x0102;
inline constexpr Msg32 EM_LIMITTEXT = 0x0103;
inline constexpr Msg32 EM_GETLIMITTEXT = 0x0104;
inline constexpr Msg32 EM_SETREADONLY = 0x0105;
inline constexpr Msg32 EM_SETPASSWORDCHAR = 0x0106;
inline constexpr Msg32 EM_GETPASSWORDCHAR = 0x0107;
inline constexpr Msg32 EM_GETMODIFY = 0x0108;
inline constexpr Msg32 EM_SETMODIFY = 0x0109;
inline constexpr Msg32 EM_GETLINECOUNT = 0x010A;
// Notification codes and messages are numbered independently: 0x100 is also EM_GETSEL.
inline constexpr std::uint32_t EN_SETFOCUS = 0x100;
inline constexpr std::uint32_t EN_KILLFOCUS = 0x200;
inline constexpr std::uint32_t EN_CHANGE = 0x300;
inline constexpr std::uint32_t EN_UPDATE = 0x400;
inline constexpr std::uint32_t EN_MAXTEXT = 0x501;

// List box.
inline constexpr std::uint32_t LBS_NOTIFY = 0x0001;
inline constexpr std::uint32_t LBS_SORT = 0x0002;
inline constexpr std::uint32_t LBS_MULTIPLESEL = 0x0008;
inline constexpr std::uint32_t LBS_OWNERDRAWFIXED = 0x0010;
inline constexpr std::uint32_t LBS_OWNERDRAWVARIABLE = 0x0020;
// Has the list box keep the item strings although the parent draws the items; an owner-drawn list
// without it works with the item data alone.
inline constexpr std::uint32_t LBS_HASSTRINGS = 0x0040;
inline constexpr std::uint32_t LBS_USETABSTOPS = 0x0080;
inline constexpr std::uint32_t LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr std::uint32_t LBS_EXTENDEDSEL = 0x0800;
inline constexpr Msg32 LB_ADDSTRING = 0x0180;
inline constexpr Msg32 LB_INSERTSTRING = 0x0181;
inline constexpr Msg32 LB_DELETESTRING = 0x0182;
inline constexpr Msg32 LB_SELITEMRANGE = 0x0183;
inline constexpr Msg32 LB_RESETCONTENT = 0x0184;
// Selects or clears one item of a multiple-selection list; LB_SETCURSEL is the counterpart for a
// list with a single selection.
inline constexpr Msg32 LB_SETSEL = 0x0185;
inline constexpr Msg32 LB_SETCURSEL = 0x0186;
inline constexpr Msg32 LB_GETSEL = 0x0187;
inline constexpr Msg32 LB_GETCURSEL = 0x0188;
inline constexpr Msg32 LB_GETTEXT = 0x0189;
inline constexpr Msg32 LB_GETTEXTLEN = 0x018A;
inline constexpr Msg32 LB_GETCOUNT = 0x018B;
inline constexpr Msg32 LB_SELECTSTRING = 0x018C;
inline constexpr Msg32 LB_DIR = 0x018D;
inline constexpr Msg32 LB_GETTOPINDEX = 0x018E;
inline constexpr Msg32 LB_FINDSTRING = 0x018F;
inline constexpr Msg32 LB_GETSELCOUNT = 0x0190;
inline constexpr Msg32 LB_GETSELITEMS = 0x0191;
inline constexpr Msg32 LB_SETTABSTOPS = 0x0192;
inline constexpr Msg32 LB_GETHORIZONTALEXTENT = 0x0193;
inline constexpr Msg32 LB_SETHORIZONTALEXTENT = 0x0194;
inline constexpr Msg32 LB_SETCOLUMNWIDTH = 0x0195;
inline constexpr Msg32 LB_SETTOPINDEX = 0x0197;
inline constexpr Msg32 LB_GETITEMRECT = 0x0198;
inline constexpr Msg32 LB_GETITEMDATA = 0x0199;
inline constexpr Msg32 LB_SETITEMDATA = 0x019A;
inline constexpr Msg32 LB_SETCARETINDEX = 0x019E;
inline constexpr Msg32 LB_GETCARETINDEX = 0x019F;
inline constexpr Msg32 LB_SETITEMHEIGHT = 0x01A0;
inline constexpr Msg32 LB_GETITEMHEIGHT = 0x01A1;
inline constexpr Msg32 LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr Msg32 LB_ITEMFROMPOINT = 0x01A9;
inline constexpr std::intptr_t LB_OKAY = 0;
// Signed like a message result, so it can be compared directly. Test for it before using a result
// as an index or a length: converted to an unsigned size, -1 becomes the largest value.
inline constexpr std::intptr_t LB_ERR = -1;
inline constexpr std::intptr_t LB_ERRSPACE = -2;
// LB_ERRSPACE cut to 16 bits (-2 & 0xFFFF), the form in which low_word and high_word give a code
// back; comparing such a code with -2 would fail.
inline constexpr std::uint32_t LBN_ERRSPACE = 0xFFFE;
inline constexpr std::uint32_t LBN_SELCHANGE = 1;
inline constexpr std::uint32_t LBN_DBLCLK = 2;
inline constexpr std::uint32_t LBN_SELCANCEL = 3;
inline constexpr std::uint32_t LBN_SETFOCUS = 4;
inline constexpr std::uint32_t LBN_KILLFOCUS = 5;

// Combo box.
inline constexpr std::uint32_t CBS_SIMPLE = 0x0001;
inline constexpr std::uint32_t CBS_DROPDOWN = 0x0002;
inline constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003;
// CBS_DROPDOWNLIST (3) has the bits of both CBS_SIMPLE and CBS_DROPDOWN, so the kind must be
// masked out and compared as a number. Testing the CBS_DROPDOWN bit alone would take a drop-down
// list for a combo box with an edit.
inline constexpr std::uint32_t CBS_KINDMASK = 0x0003;
inline constexpr std::uint32_t CBS_OWNERDRAWFIXED = 0x0010;
inline constexpr std::uint32_t CBS_OWNERDRAWVARIABLE = 0x0020;
inline constexpr std::uint32_t CBS_AUTOHSCROLL = 0x0040;
inline constexpr std::uint32_t CBS_SORT = 0x0100;
inline constexpr std::uint32_t CBS_HASSTRINGS = 0x0200;
inline constexpr std::uint32_t CBS_NOINTEGRALHEIGHT = 0x0400;
inline constexpr Msg32 CB_GETEDITSEL = 0x01C0;
inline constexpr Msg32 CB_LIMITTEXT = 0x01C1;
inline constexpr Msg32 CB_SETEDITSEL = 0x01C2;
inline constexpr Msg32 CB_ADDSTRING = 0x01C3;
inline constexpr Msg32 CB_DELETESTRING = 0x01C4;
inline constexpr Msg32 CB_GETCOUNT = 0x01C6;
inline constexpr Msg32 CB_GETCURSEL = 0x01C7;
inline constexpr Msg32 CB_GETLBTEXT = 0x01C8;
inline constexpr Msg32 CB_GETLBTEXTLEN = 0x01C9;
inline constexpr Msg32 CB_INSERTSTRING = 0x01CA;
inline constexpr Msg32 CB_RESETCONTENT = 0x01CB;
inline constexpr Msg32 CB_FINDSTRING = 0x01CC;
inline constexpr Msg32 CB_SELECTSTRING = 0x01CD;
inline constexpr Msg32 CB_SETCURSEL = 0x01CE;
inline constexpr Msg32 CB_SHOWDROPDOWN = 0x01CF;
inline constexpr Msg32 CB_GETITEMDATA = 0x01D0;
inline constexpr Msg32 CB_SETITEMDATA = 0x01D1;
inline constexpr Msg32 CB_SETITEMHEIGHT =
    0x01D3;  // wParam: -1 the closed field, else the line; lParam: height
inline constexpr Msg32 CB_GETITEMHEIGHT = 0x01D4;
inline constexpr Msg32 CB_GETDROPPEDSTATE = 0x01D7;
// Needs the whole entry to match, where CB_FINDSTRING is content with its beginning: looking for
// "10" may stop at "100" there, but not here.
inline constexpr Msg32 CB_FINDSTRINGEXACT = 0x01D8;
// The extended keyboard interface: the down arrow opens a closed list.
inline constexpr Msg32 CB_SETEXTENDEDUI = 0x0155;
// This pair lies outside the block of the other combo box messages (0x01C0 to 0x01D8), so a test
// of that range misses it.
inline constexpr Msg32 CB_GETEXTENDEDUI = 0x0156;
inline constexpr std::intptr_t CB_ERR = -1;
inline constexpr std::uint32_t CBN_SELCHANGE = 1;
inline constexpr std::uint32_t CBN_DBLCLK = 2;
inline constexpr std::uint32_t CBN_SETFOCUS = 3;
// The list box and combo box codes do not run in parallel: 4 is the loss of focus here but
// LBN_SETFOCUS for a list box.
inline constexpr std::uint32_t CBN_KILLFOCUS = 4;
inline constexpr std::uint32_t CBN_EDITCHANGE = 5;
inline constexpr std::uint32_t CBN_EDITUPDATE = 6;
inline constexpr std::uint32_t CBN_DROPDOWN = 7;
inline constexpr std::uint32_t CBN_CLOSEUP = 8;
inline constexpr std::uint32_t CBN_SELENDOK = 9;

// Scroll bar control.
inline constexpr std::uint32_t SBS_HORZ = 0x0000;
inline constexpr std::uint32_t SBS_VERT = 0x0001;
inline constexpr Msg32 SBM_SETPOS = 0x0220;
inline constexpr Msg32 SBM_GETPOS = 0x0221;
inline constexpr Msg32 SBM_SETRANGE = 0x0222;
// The two ends come back through the pointers, so both must point to live ints during the call;
// PBM_SETRANGE packs its pair into one parameter instead.
inline constexpr Msg32 SBM_GETRANGE = 0x0223;  // wParam, lParam: int* min, int* max

// Progress bar.
inline constexpr Msg32 PBM_SETRANGE = 0x0240;  // lParam: low word min, high word max; answers the old pair
inline constexpr Msg32 PBM_SETPOS = 0x0241;    // answers the old position
inline constexpr Msg32 PBM_DELTAPOS = 0x0242;
// Sets the distance that each PBM_STEPIT moves the bar; PBM_DELTAPOS carries its own distance and
// does not need it.
inline constexpr Msg32 PBM_SETSTEP = 0x0243;
inline constexpr Msg32 PBM_STEPIT = 0x0244;
inline constexpr Msg32 PBM_GETPOS = 0x0245;

// Packing of two 16-bit halves, as message parameters carry them.
constexpr std::uintptr_t make_wparam(std::uint32_t low, std::uint32_t high) {
    // Each half is cut to 16 bits so that an oversized low part cannot spill into the high one:
    // make_wparam(0x1F005, 2) gives 0x2F005.
    return (low & 0xFFFF) | ((high & 0xFFFF) << 16);
}
// Takes signed halves, so negative coordinates can be packed; point_x and point_y restore them if
// they lie within -32768 to 32767.
constexpr std::intptr_t make_lparam(int low, int high) {
    // The halves are shifted as unsigned numbers, which avoids shifting a negative one. Going
    // through int32_t then extends the sign to the full width: make_lparam(5, -1) builds
    // 0xFFFF0005 and returns -65531 with 32-bit and 64-bit pointers alike.
    return static_cast<std::intptr_t>(static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(low) & 0xFFFF) | ((static_cast<std::uint32_t>(high) & 0xFFFF) << 16)));
}
// The result is unsigned, 0 to 65535, so a packed -1 reads as 65535.
constexpr std::uint32_t low_word(std::uintptr_t v) {
    return static_cast<std::uint32_t>(v & 0xFFFF);
}
// Takes bits 16 to 31, not the upper half of a 64-bit value; bits above them, such as those of an
// extended sign, are dropped.
constexpr std::uint32_t high_word(std::uintptr_t v) {
    return static_cast<std::uint32_t>((v >> 16) & 0xFFFF);
}
// The signed x and y of a mouse message's lParam.
constexpr int point_x(std::intptr_t l) {
    // The cast to int16_t brings the sign back: make_lparam(-3, 7) has the low half 0xFFFD, which
    // is 65533 as a plain number and -3 here.
    return static_cast<std::int16_t>(l & 0xFFFF);
}
constexpr int point_y(std::intptr_t l) {
    // The mask after the shift removes the copies of the sign bit that a negative l brings in. A y
    // of 40000 does not fit into the signed half and reads back as -25536.
    return static_cast<std::int16_t>((l >> 16) & 0xFFFF);
}

}  // namespace cvn::winui
