// The window system's state: classes, windows, queue, timers, hooks. One
// process-wide instance, used from the user-interface thread only (the
// posted-message queue and the timers have their own locks).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cvn/winui/window.hpp"

namespace cvn::winui {

// Per-window state of a standard control.
struct ControlData {
    virtual ~ControlData() = default;
    // The control's state for the dump, e.g. `checked` or `items=3 sel=[1]`.
    virtual std::string describe(Hwnd w) const = 0;
};

struct ScrollBar {
    int min = 0, max = 0, pos = 0;
};

struct ClassRec {
    ClassInfo info;
    bool standard = false;
};

struct Window {
    Hwnd handle = nullptr;
    ClassRec* cls = nullptr;
    std::string class_name;
    WndProc proc = nullptr;
    std::string text;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    Hwnd parent = nullptr;  // parent (child window) or owner
    std::vector<Hwnd> children;
    Rect rect;
    int id = 0;
    std::vector<std::intptr_t> extra;
    std::intptr_t user_data = 0;
    std::map<std::string, std::intptr_t> props;
    ScrollBar hscroll, vscroll;
    FontHandle font = 0;
    bool invalid = false;
    bool destroying = false;
    bool painting = false;  // between begin_paint and end_paint
    std::vector<DrawOp> display;
    std::unique_ptr<DrawContext> dc;
    std::unique_ptr<ControlData> control;
};

struct Timer {
    Hwnd hwnd = nullptr;
    std::uintptr_t id = 0;
    std::uint32_t period = 0;
    std::uint32_t due = 0;
    TimerProc proc = nullptr;
    // A timer without a window belongs to the thread that set it: only that
    // thread's message loop takes it.
    std::thread::id thread{};
};

struct Hook {
    Hhook handle = nullptr;
    int kind = 0;
    HookProc proc = nullptr;
};

struct Desktop {
    std::vector<std::unique_ptr<ClassRec>> classes;
    std::unordered_map<std::uintptr_t, std::unique_ptr<Window>> windows;
    std::vector<Hwnd> top_level;
    std::uintptr_t next_handle = 0x10010;
    // Timers are set, killed and taken from any thread: the list and the
    // id counter are guarded by their own lock, never held across a call
    // out of the window system.
    std::mutex timer_lock;
    std::vector<Timer> timers;
    std::uintptr_t next_timer_id = 0x7F00;
    std::vector<Hook> hooks;  // newest first
    std::uintptr_t next_hook = 1;
    std::vector<std::string> registered_messages;
    std::mutex queue_lock;
    std::deque<Msg> queue;
    Hwnd focus = nullptr;
    Hwnd active = nullptr;
    // The one caret: its window (null: none) and how many hides it has
    // outstanding (shown at 0).
    Hwnd caret_owner = nullptr;
    int caret_hides = 0;
    int quit = 0;
    std::map<int, bool> keys;
    IdleHandler idle;
    std::vector<ResetCallback> reset_callbacks;  // kept across reset()
    // Pointer: the window that captured the mouse (null: none) and the
    // screen rectangle the cursor is confined to.
    Hwnd capture = nullptr;
    std::optional<Rect> cursor_clip;
    // The clipboard: who has it open (null with open set: the thread),
    // whether another owner holds it, and its contents by format.
    bool clipboard_open = false;
    Hwnd clipboard_owner = nullptr;
    bool clipboard_held_elsewhere = false;
    std::map<std::uint32_t, std::string> clipboard;
};

Desktop& desktop();
Window* find(Hwnd w);
ClassRec* find_class(std::string_view name);
void register_standard_classes(Desktop& d);

// Control data of type T of the window, or null.
template <class T>
T* control(Hwnd w) {
    Window* win = find(w);
    return win ? dynamic_cast<T*>(win->control.get()) : nullptr;
}
void set_control(Hwnd w, std::unique_ptr<ControlData> data);

WndProc static_proc();
WndProc button_proc();
WndProc edit_proc();
WndProc listbox_proc();
WndProc combobox_proc();
WndProc scrollbar_proc();
WndProc progress_proc();
WndProc dialog_proc();
WndProc tab_control_proc();
WndProc tree_view_proc();
WndProc list_view_proc();
// Clears the state the dialog extensions keep (ui log, wait cursor).
void reset_dialog_state();
// Clears menus, cursors, the foreground window, the double-click time and
// the invalidation record.
void reset_window_services();

// Mouse input (queued as input, not posted) taken from the queue goes where the user's pointer sends it:
// its position is clamped to the cursor confinement, and moves and
// releases go to the capturing window, in that window's coordinates.
void route_pointer(Msg& m);

// Quoted text for the dump: "..." with \t, \n, \" and \\ escaped.
std::string quote(std::string_view s);

}  // namespace cvn::winui
