// The headless window system: classes, windows, messages, the message loop,
// timers on the drivable tick clock (cvn::w32::tick_count), window hooks,
// painting into recorded display lists, input injection and a text dump of
// the window tree.
//
// Threads: the window system belongs to one user-interface thread at a
// time. Every call except post_message must be made on it; post_message may
// be called from any thread (the queue has its own lock). State is process-
// wide, as a desktop is; reset() puts it back to the start (tests call it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/messages.hpp"

namespace cvn::winui {

// ---- classes ---------------------------------------------------------------

struct ClassInfo {
    std::string name;  // compared without regard to ASCII case
    WndProc proc = nullptr;
    std::uint32_t style = 0;  // CS_*
    int extra_bytes = 0;      // window extra bytes, in 4-byte words (see get_window_long)
};

// Registers a class. False when the name is empty, already registered or
// proc is null. The standard control classes ("static", "button", "edit",
// "listbox", "combobox", "scrollbar", "progress") are always registered.
CVNWINUI_EXPORT bool register_class(const ClassInfo& info);
CVNWINUI_EXPORT bool unregister_class(std::string_view name);
// The class's window procedure (null when unknown): what a subclasser saves
// to call on.
CVNWINUI_EXPORT WndProc class_proc(std::string_view name);
CVNWINUI_EXPORT bool class_registered(std::string_view name);

// ---- windows ---------------------------------------------------------------

// lParam of WM_CREATE: the creation arguments.
struct CreateStruct {
    void* create_param = nullptr;
    Hwnd parent = nullptr;
    int id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t style = 0;
    const char* text = "";
    const char* class_name = "";
    std::uint32_t ex_style = 0;
};

// Creates a window: WM_NCCREATE, then WM_CREATE (lParam = CreateStruct*
// for both) are sent; -1 from either destroys the window and answers null. A child (WS_CHILD) needs a parent;
// a window with a parent and no WS_CHILD is owned by it. Answers null for
// an unknown class or a bad parent.
CVNWINUI_EXPORT Hwnd create_window(std::string_view class_name, std::string_view text, std::uint32_t style,
                                   int x, int y, int width, int height, Hwnd parent, int id,
                                   void* create_param = nullptr, std::uint32_t ex_style = 0);
// Destroys the window, its children and owned windows: WM_DESTROY to the
// window, then to its children (depth first), then WM_NCDESTROY. The handle
// is invalid afterwards. False for an invalid handle.
CVNWINUI_EXPORT bool destroy_window(Hwnd w);
CVNWINUI_EXPORT bool is_window(Hwnd w);

CVNWINUI_EXPORT Hwnd get_parent(Hwnd w);                 // parent of a child, owner of an owned window
CVNWINUI_EXPORT Hwnd get_dlg_item(Hwnd parent, int id);  // first child with the id
CVNWINUI_EXPORT int get_dlg_ctrl_id(Hwnd w);
CVNWINUI_EXPORT std::vector<Hwnd> children(Hwnd w);     // in creation order
CVNWINUI_EXPORT std::vector<Hwnd> top_level_windows();  // in creation order
CVNWINUI_EXPORT std::string class_name(Hwnd w);         // as registered

CVNWINUI_EXPORT std::string get_window_text(Hwnd w);                  // WM_GETTEXT
CVNWINUI_EXPORT bool set_window_text(Hwnd w, std::string_view text);  // WM_SETTEXT

// Window words. Index >= 0: the extra bytes, in steps of 4; each 4-byte
// word holds a pointer-sized value, so a class that reserves 4 bytes for a
// pointer keeps working on 64-bit. Negative indexes: GWL_*. Setting answers
// the old value. Out-of-range indexes answer 0 and change nothing.
CVNWINUI_EXPORT std::intptr_t get_window_long(Hwnd w, int index);
CVNWINUI_EXPORT std::intptr_t set_window_long(Hwnd w, int index, std::intptr_t value);
// Subclassing: installs proc and answers the previous one (null on error).
CVNWINUI_EXPORT WndProc subclass_window(Hwnd w, WndProc proc);
CVNWINUI_EXPORT WndProc get_window_proc(Hwnd w);
// Calls a saved procedure (the previous one of a subclass chain).
CVNWINUI_EXPORT LResult call_window_proc(WndProc proc, Hwnd w, std::uint32_t msg, WParam wp, LParam lp);
// The default procedure: keeps the text, answers focus, font, enable, show
// and close; 0 for everything else.
CVNWINUI_EXPORT LResult def_window_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp);

// Geometry: rect relative to the parent's client area (screen for a top-
// level window); the client area is the whole window.
CVNWINUI_EXPORT Rect window_rect(Hwnd w);
CVNWINUI_EXPORT Rect client_rect(Hwnd w);  // (0, 0, width, height)
// Moves and sizes; sends WM_MOVE and WM_SIZE (lParam = make_lparam(width, height)).
CVNWINUI_EXPORT bool move_window(Hwnd w, int x, int y, int width, int height);

CVNWINUI_EXPORT bool enable_window(Hwnd w, bool enable);  // sends WM_ENABLE on a change
CVNWINUI_EXPORT bool is_window_enabled(Hwnd w);
CVNWINUI_EXPORT bool show_window(Hwnd w, bool show);  // sends WM_SHOWWINDOW on a change
CVNWINUI_EXPORT bool is_window_visible(Hwnd w);       // the window and all its parents

// Focus: WM_KILLFOCUS (wParam = the new window) to the old one, then
// WM_SETFOCUS (wParam = the old one) to the new. Answers the old focus.
CVNWINUI_EXPORT Hwnd set_focus(Hwnd w);
CVNWINUI_EXPORT Hwnd get_focus();
CVNWINUI_EXPORT Hwnd set_active_window(Hwnd w);
CVNWINUI_EXPORT Hwnd get_active_window();

// Per-window named values (the window's properties).
CVNWINUI_EXPORT bool set_prop(Hwnd w, std::string_view name, std::intptr_t value);
CVNWINUI_EXPORT std::intptr_t get_prop(Hwnd w, std::string_view name);
CVNWINUI_EXPORT std::intptr_t remove_prop(Hwnd w, std::string_view name);

// Scroll bars of a window (SB_HORZ, SB_VERT) or of a scroll bar control (SB_CTL).
CVNWINUI_EXPORT bool set_scroll_range(Hwnd w, int bar, int min, int max);
CVNWINUI_EXPORT bool get_scroll_range(Hwnd w, int bar, int* min, int* max);
CVNWINUI_EXPORT int set_scroll_pos(Hwnd w, int bar, int pos);  // clamped; answers the old position
CVNWINUI_EXPORT int get_scroll_pos(Hwnd w, int bar);

// ---- messages --------------------------------------------------------------

struct Msg {
    Hwnd hwnd = nullptr;
    std::uint32_t message = 0;
    WParam wparam = 0;
    LParam lparam = 0;
    std::uint32_t time = 0;  // tick count when queued
    Point pt;                // mouse position (the window's client coordinates for mouse input)
    bool input = false;      // queued as user input: mouse input follows capture and confinement
};

// lParam of WH_CALLWNDPROCRET hooks.
struct CallWndProcRet {
    LResult result = 0;
    LParam lparam = 0;
    WParam wparam = 0;
    std::uint32_t message = 0;
    Hwnd hwnd = nullptr;
};

// Calls the window's procedure now and answers its result (0 for an
// invalid window); then the WH_CALLWNDPROCRET hooks see the call.
CVNWINUI_EXPORT LResult send_message(Hwnd w, std::uint32_t msg, WParam wp = 0, LParam lp = 0);
// Queues the message; a null window is a message for the thread. False for
// an invalid window.
CVNWINUI_EXPORT bool post_message(Hwnd w, std::uint32_t msg, WParam wp = 0, LParam lp = 0);
CVNWINUI_EXPORT void post_quit_message(int code);

// The number of a registered message: the same name (ignoring ASCII case)
// always gives the same number, from kFirstRegisteredMessage up; 0 for an
// empty name or when the range is used up.
CVNWINUI_EXPORT std::uint32_t register_window_message(std::string_view name);

// What get_message does when nothing is pending: the handler may queue
// input (a test driver does); it answers false when it has nothing more to
// do. Without a handler, an empty queue ends get_message.
using IdleHandler = std::function<bool()>;
CVNWINUI_EXPORT void set_idle_handler(IdleHandler handler);

// Takes the next message: posted messages and input in order, then WM_PAINT
// for an invalid visible window, then WM_TIMER for a due timer. The
// WH_GETMESSAGE hooks see it (wParam PM_REMOVE, lParam Msg*) and may change
// it. Answers false on WM_QUIT (quit_code() holds its code) and when
// nothing is pending and the idle handler has nothing more (quit_code() -1).
CVNWINUI_EXPORT bool get_message(Msg& out);
// As get_message without waiting: false when nothing is pending. With
// PM_NOREMOVE the message stays queued (the hooks still see it).
CVNWINUI_EXPORT bool peek_message(Msg& out, std::uintptr_t remove = PM_REMOVE);
// As peek_message for the messages first to last only (both 0: all of
// them); the others stay queued in their order.
CVNWINUI_EXPORT bool peek_message(Msg& out, std::uintptr_t remove, std::uint32_t first, std::uint32_t last);
CVNWINUI_EXPORT int quit_code();
// Delivers a message taken from the queue: WM_TIMER with a timer procedure
// in lParam calls the procedure; all else goes to the window's procedure.
CVNWINUI_EXPORT LResult dispatch_message(const Msg& m);
// Runs the WH_MSGFILTER hooks (code, 0, &m); true when one of them
// handled the message, which the modal loop then skips.
CVNWINUI_EXPORT bool call_msg_filter(Msg& m, int code);
// get_message and dispatch until WM_QUIT or nothing is left; answers the
// quit code (-1 when the queue ran dry).
CVNWINUI_EXPORT int run_message_loop();
// Dispatches everything pending (no idle handler); answers how many.
CVNWINUI_EXPORT int pump_messages();

// ---- timers ----------------------------------------------------------------

// Starts (or restarts) timer id of the window, due every ms milliseconds on
// the tick clock. With a null window a new id is chosen and answered, and
// the timer belongs to the calling thread: only that thread's get_message
// and peek_message take it. proc, when given, is called by
// dispatch_message instead of the window procedure. Answers the id, 0 on
// error. A timer yields one WM_TIMER per get_message however many periods
// passed, then is due again ms after that moment. Timers may be set and
// killed from any thread.
CVNWINUI_EXPORT std::uintptr_t set_timer(Hwnd w, std::uintptr_t id, std::uint32_t ms,
                                         TimerProc proc = nullptr);
CVNWINUI_EXPORT bool kill_timer(Hwnd w, std::uintptr_t id);

// ---- hooks -----------------------------------------------------------------

// Installs a hook of kind WH_GETMESSAGE, WH_MSGFILTER or WH_CALLWNDPROCRET;
// the newest hook of a kind is called first. Null for another kind or null proc.
CVNWINUI_EXPORT Hhook set_windows_hook(int kind, HookProc proc);
CVNWINUI_EXPORT bool unhook_windows_hook(Hhook h);
// Calls the hook after h in its chain; 0 at the end of the chain.
CVNWINUI_EXPORT LResult call_next_hook(Hhook h, int code, WParam wp, LParam lp);

// ---- painting --------------------------------------------------------------

// Marks the window for WM_PAINT.
CVNWINUI_EXPORT bool invalidate(Hwnd w);
// Sends WM_PAINT now when the window is invalid.
CVNWINUI_EXPORT bool update_window(Hwnd w);
// Marks the window valid without painting it: what was drawn into it
// through get_dc stays until it is invalidated again.
CVNWINUI_EXPORT bool validate(Hwnd w);
// In WM_PAINT: starts a fresh display list for the window and answers a
// context drawing into it (valid until end_paint). Marks the window valid.
CVNWINUI_EXPORT DrawContext* begin_paint(Hwnd w);
CVNWINUI_EXPORT void end_paint(Hwnd w);
// A context appending to the window's current display list (outside WM_PAINT).
CVNWINUI_EXPORT DrawContext* get_dc(Hwnd w);
CVNWINUI_EXPORT void release_dc(Hwnd w, DrawContext* dc);
// The display list of the window's last paint and later drawing.
CVNWINUI_EXPORT std::vector<DrawOp> painted(Hwnd w);

// ---- input -----------------------------------------------------------------

// Keys held down, as get_key_state reports them (true: down).
CVNWINUI_EXPORT void set_key_state(int vk, bool down);
// Negative (high bit set) when the key is down, else 0.
CVNWINUI_EXPORT std::int16_t get_key_state(int vk);
// The modifier flags (MK_SHIFT, MK_CONTROL) of the held keys.
CVNWINUI_EXPORT std::uintptr_t key_flags();

// Queue user input as the user makes it, to be taken by get_message. The
// point is in the window's client coordinates; held Shift and Ctrl are
// added to the mouse key flags. A double click is down, up, double-click,
// up for a class with CS_DBLCLKS, else two down-up pairs.
CVNWINUI_EXPORT void click(Hwnd w, Point p);
CVNWINUI_EXPORT void double_click(Hwnd w, Point p);
CVNWINUI_EXPORT void right_click(Hwnd w, Point p);
CVNWINUI_EXPORT void right_double_click(Hwnd w, Point p);
CVNWINUI_EXPORT void mouse_move(Hwnd w, Point p);
// One mouse message as the user makes it (a press or release alone, for
// drags); buttons are the MK_ flags held, Shift and Ctrl added.
CVNWINUI_EXPORT void mouse_input(Hwnd w, std::uint32_t msg, std::uintptr_t buttons, Point p);
// A mouse gesture of a host's driving interface, made on one window: the
// pointer moves to the point first (its messages delivered), then the
// gesture's input is queued. A right drag presses the right button, holds
// it past the double-click time (so timers the press started fire), moves
// with the button held through each drag point and releases at the last
// one (at the start when there is none). Shift and Alt, when asked, are
// held for the whole gesture. pump delivers the queued messages between
// the steps and at the end (pump_messages when empty): a host whose own
// loop does more per message passes that loop.
enum class Gesture { Move, Click, DoubleClick, RightClick, RightDoubleClick, RightDrag };
struct GestureKeys {
    bool shift = false;
    bool alt = false;
};
CVNWINUI_EXPORT void perform_gesture(Hwnd w, Gesture gesture, Point at, const std::vector<Point>& drag,
                                     GestureKeys keys = {}, const std::function<void()>& pump = {});
// WM_KEYDOWN, then WM_CHAR for printable keys, then WM_KEYUP, to the focus.
CVNWINUI_EXPORT void press_key(int vk);
// WM_CHAR per character (byte) of text to the focus.
CVNWINUI_EXPORT void type_text(std::string_view text);

// ---- whole system ------------------------------------------------------------

// Destroys every window, forgets queued messages, timers, hooks, props,
// registered classes (the standard ones stay), registered messages, key
// state and the idle handler.
CVNWINUI_EXPORT void reset();
// Callbacks run at the end of every reset(), in the order they were added:
// a library that registers its classes and messages when it is loaded
// registers them again there. Adding one twice keeps one entry.
using ResetCallback = void (*)();
CVNWINUI_EXPORT void add_reset_callback(ResetCallback callback);
CVNWINUI_EXPORT void remove_reset_callback(ResetCallback callback);

// The window and its children as indented text, one window a line:
//   class #id "text" [disabled] [hidden] [focus] [caret] <control state>
// ([caret]: the window's caret is shown).
CVNWINUI_EXPORT std::string dump(Hwnd w);

// Sends WM_COMMAND (id and code in wParam, the control in lParam) to the
// control's parent: how controls notify.
CVNWINUI_EXPORT LResult notify_parent(Hwnd control, std::uint32_t code);

}  // namespace cvn::winui
