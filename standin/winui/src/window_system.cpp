// Classes, windows, window words, geometry, focus and properties.
#include <algorithm>

#include "cvn/lasting.hpp"
#include "cvn/status.hpp"
#include "cvn/w32/profile.hpp"
#include "desktop.hpp"

namespace cvn::winui {

// The one Desktop behind the functions here. The standard classes are added once, on the first
// call; they are handed d because calling desktop() from inside that initialisation would enter
// the same static again.
Desktop& desktop() {
    Desktop& d = cvn::lasting<Desktop>();
    static const bool standard = (register_standard_classes(d), true);
    (void)standard;
    return d;
}

// Turns a handle into its window, or null for a null, unknown or destroyed one. The window is on
// the heap, so the pointer survives changes to the map but not the destruction of the window;
// after a send_message, look it up again.
Window* find(Hwnd w) {
    if (w == nullptr) return nullptr;
    auto& ws = desktop().windows;
    const auto it = ws.find(reinterpret_cast<std::uintptr_t>(w));
    return it == ws.end() ? nullptr : it->second.get();
}

ClassRec* find_class(std::string_view name) {
    for (auto& c : desktop().classes)
        if (w32::same_name(c->info.name, name)) return c.get();
    return nullptr;
}

// Takes ownership of data in either case; for an unknown window it is freed on return.
void set_control(Hwnd w, std::unique_ptr<ControlData> data) {
    if (Window* win = find(w)) win->control = std::move(data);
}

void register_standard_classes(Desktop& d) {
    struct Std {
        std::string_view name;
        WndProc proc;
        std::uint32_t style;
    };
    const Std list[] = {
        {"static", static_proc(), 0},
        {"button", button_proc(), CS_DBLCLKS},
        {"edit", edit_proc(), CS_DBLCLKS},
        {"listbox", listbox_proc(), CS_DBLCLKS},
        {"combobox", combobox_proc(), CS_DBLCLKS},
        {"scrollbar", scrollbar_proc(), 0},
        {"progress", progress_proc(), 0},
        {"dialog", dialog_proc(), 0},
        {"tabcontrol", tab_control_proc(), 0},
        {"treeview", tree_view_proc(), CS_DBLCLKS},
        {"listview", list_view_proc(), CS_DBLCLKS},
    };
    auto& classes = d.classes;
    for (const Std& s : list) {
        auto rec = std::make_unique<ClassRec>();
        rec->info = ClassInfo{std::string(s.name), s.proc, s.style | CS_GLOBALCLASS, 0};
        // The mark keeps the class from unregister_class and from the sweep in reset().
        rec->standard = true;
        classes.push_back(std::move(rec));
    }
}

bool register_class(const ClassInfo& info) {
    // A taken name is refused, standard names included, so a class cannot be replaced while
    // windows point to it.
    if (info.name.empty() || info.proc == nullptr || info.extra_bytes < 0 || find_class(info.name))
        return false;
    auto rec = std::make_unique<ClassRec>();
    rec->info = info;
    desktop().classes.push_back(std::move(rec));
    return true;
}

bool unregister_class(std::string_view name) {
    ClassRec* c = find_class(name);
    if (c == nullptr || c->standard) return false;
    // Windows keep a raw pointer to their class, so erasing one in use would leave them dangling.
    for (auto& [h, win] : desktop().windows)
        if (win->cls == c) return false;  // still in use
    std::erase_if(desktop().classes, [&](const auto& p) { return p.get() == c; });
    return true;
}

WndProc class_proc(std::string_view name) {
    ClassRec* c = find_class(name);
    return c ? c->info.proc : nullptr;
}

bool class_registered(std::string_view name) {
    return find_class(name) != nullptr;
}

// Adds the window to the desktop before any message goes out, so that its procedure can already
// use the handle. A child needs a living parent; without WS_CHILD, parent is an owner and may be
// null.
Hwnd create_window(std::string_view class_name, std::string_view text, std::uint32_t style, int x, int y,
                   int width, int height, Hwnd parent, int id, void* create_param, std::uint32_t ex_style) {
    Desktop& d = desktop();
    ClassRec* cls = find_class(class_name);
    if (cls == nullptr) return nullptr;
    Window* par = find(parent);
    if ((style & WS_CHILD) && par == nullptr) return nullptr;
    if (parent != nullptr && par == nullptr) return nullptr;

    auto win = std::make_unique<Window>();
    const Hwnd h = reinterpret_cast<Hwnd>(d.next_handle);
    d.next_handle += 4;
    win->handle = h;
    win->cls = cls;
    win->class_name = cls->info.name;
    win->proc = cls->info.proc;
    win->text = std::string(text);
    win->style = style;
    win->ex_style = ex_style;
    win->parent = parent;
    // Position and size become edges: x = 10 with width 50 gives a right edge of 60. A negative
    // size counts as 0.
    win->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    win->id = id;
    // One slot for each 4 bytes asked for, rounded up: 10 bytes give (10 + 3) / 4 = 3 slots.
    win->extra.assign(static_cast<std::size_t>((cls->info.extra_bytes + 3) / 4), 0);
    win->invalid = true;
    d.windows.emplace(reinterpret_cast<std::uintptr_t>(h), std::move(win));
    // Listed in one place only: children under their parent, owned and free windows in top_level,
    // where destroy_tree looks for owned ones.
    if ((style & WS_CHILD) && par)
        par->children.push_back(h);
    else
        d.top_level.push_back(h);

    // Copies, because the view in text need not end in a zero, and a handler may destroy the
    // window and unregister its class while cs is still in use.
    const std::string cls_name = cls->info.name;
    const std::string text_copy(text);
    CreateStruct cs{create_param,      parent,           id,      x, y, width, height, style,
                    text_copy.c_str(), cls_name.c_str(), ex_style};
    // WM_NCCREATE first (a window object may attach itself there), then
    // WM_CREATE; -1 from either destroys the window.
    if (send_message(h, WM_NCCREATE, 0, reinterpret_cast<LParam>(&cs)) == -1 ||
        (is_window(h) && send_message(h, WM_CREATE, 0, reinterpret_cast<LParam>(&cs)) == -1)) {
        destroy_window(h);
        return nullptr;
    }
    // A handler may have destroyed the window without returning -1.
    return is_window(h) ? h : nullptr;
}

namespace {

// The order is owned windows, WM_DESTROY, children, WM_NCDESTROY, then timers, queued messages and
// the record itself. So a parent gets WM_DESTROY while its children still exist, and WM_NCDESTROY
// after they were taken down.
void destroy_tree(Hwnd h) {
    Window* w = find(h);
    if (w == nullptr || w->destroying) return;
    // The flag stops a handler that calls destroy_window on the same window from starting the work
    // a second time.
    w->destroying = true;
    Desktop& d = desktop();
    // Owned top-level windows go first, as their owner is about to vanish.
    std::vector<Hwnd> owned;
    for (Hwnd t : d.top_level)
        if (Window* tw = find(t); tw && tw->parent == h) owned.push_back(t);
    for (Hwnd o : owned) destroy_tree(o);
    // Cleared before the messages, so a WM_DESTROY handler does not find the dying window focused
    // or active.
    if (d.focus == h) d.focus = nullptr;
    if (d.active == h) d.active = nullptr;
    send_message(h, WM_DESTROY);
    // Handlers run arbitrary code, even reset(), which drops the windows, so the pointer must be
    // fetched anew.
    w = find(h);
    if (w == nullptr) return;
    // A copy, since each child removes itself from the list.
    const std::vector<Hwnd> kids = w->children;
    for (Hwnd k : kids) destroy_tree(k);
    send_message(h, WM_NCDESTROY);
    {
        // Purged after the last message, so that timers and messages a handler still added go as
        // well. The two locks are taken one at a time and are not held here while handlers run.
        std::lock_guard lock(d.timer_lock);
        std::erase_if(d.timers, [&](const Timer& t) { return t.hwnd == h; });
    }
    {
        std::lock_guard lock(d.queue_lock);
        std::erase_if(d.queue, [&](const Msg& m) { return m.hwnd == h; });
    }
    w = find(h);
    if (w == nullptr) return;
    if (Window* p = find(w->parent); p && (w->style & WS_CHILD)) std::erase(p->children, h);
    std::erase(d.top_level, h);
    d.windows.erase(reinterpret_cast<std::uintptr_t>(h));
}

}  // namespace

bool destroy_window(Hwnd w) {
    if (find(w) == nullptr) return false;
    destroy_tree(w);
    return true;
}

bool is_window(Hwnd w) {
    return find(w) != nullptr;
}

Hwnd get_parent(Hwnd w) {
    Window* win = find(w);
    return win ? win->parent : nullptr;
}

// Looks at direct children only; with equal ids the one created first wins.
Hwnd get_dlg_item(Hwnd parent, int id) {
    Window* p = find(parent);
    if (p == nullptr) return nullptr;
    for (Hwnd c : p->children)
        if (Window* cw = find(c); cw && cw->id == id) return c;
    return nullptr;
}

int get_dlg_ctrl_id(Hwnd w) {
    Window* win = find(w);
    return win ? win->id : 0;
}

std::vector<Hwnd> children(Hwnd w) {
    Window* win = find(w);
    return win ? win->children : std::vector<Hwnd>{};
}

std::vector<Hwnd> top_level_windows() {
    return desktop().top_level;
}

std::string class_name(Hwnd w) {
    Window* win = find(w);
    return win ? win->class_name : std::string();
}

std::string get_window_text(Hwnd w) {
    if (find(w) == nullptr) return {};
    const LResult len = send_message(w, WM_GETTEXTLENGTH);
    if (len <= 0) return {};
    std::string buf(static_cast<std::size_t>(len) + 1, '\0');
    const LResult got = send_message(w, WM_GETTEXT, buf.size(), reinterpret_cast<LParam>(buf.data()));
    // The procedure may report fewer characters than promised, or a negative result; clamping
    // keeps the size between 0 and len and cuts the closing zero.
    buf.resize(static_cast<std::size_t>(std::clamp<LResult>(got, 0, len)));
    return buf;
}

bool set_window_text(Hwnd w, std::string_view text) {
    if (find(w) == nullptr) return false;
    // WM_SETTEXT carries a plain char pointer, so the view is copied to get a closing zero.
    const std::string copy(text);
    return send_message(w, WM_SETTEXT, 0, reinterpret_cast<LParam>(copy.c_str())) != 0;
}

std::intptr_t get_window_long(Hwnd w, int index) {
    Window* win = find(w);
    if (win == nullptr) return 0;
    switch (index) {
        case GWL_WNDPROC:
            return reinterpret_cast<std::intptr_t>(win->proc);
        case GWL_STYLE:
            return static_cast<std::intptr_t>(win->style);
        case GWL_EXSTYLE:
            return static_cast<std::intptr_t>(win->ex_style);
        case GWL_ID:
            return win->id;
        case GWL_USERDATA:
            return win->user_data;
        case GWL_HWNDPARENT:
            return reinterpret_cast<std::intptr_t>(win->parent);
        default:
            break;
    }
    // Other indexes are byte offsets into the extra words: 8 reads slot 2, while 6 or an offset
    // past the last slot gives 0.
    if (index < 0 || index % 4 != 0 || static_cast<std::size_t>(index / 4) >= win->extra.size()) return 0;
    return win->extra[static_cast<std::size_t>(index / 4)];
}

std::intptr_t set_window_long(Hwnd w, int index, std::intptr_t value) {
    Window* win = find(w);
    if (win == nullptr) return 0;
    // Read first, as a successful change returns the old value; a result of 0 can thus mean
    // failure or an old value of 0.
    const std::intptr_t old = get_window_long(w, index);
    switch (index) {
        case GWL_WNDPROC:
            if (value == 0) return 0;
            win->proc = reinterpret_cast<WndProc>(value);
            return old;
        case GWL_STYLE:
            win->style = static_cast<std::uint32_t>(value);
            return old;
        case GWL_EXSTYLE:
            win->ex_style = static_cast<std::uint32_t>(value);
            return old;
        case GWL_ID:
            win->id = static_cast<int>(value);
            return old;
        case GWL_USERDATA:
            win->user_data = value;
            return old;
        case GWL_HWNDPARENT:
            return 0;  // reparenting is not offered
        default:
            break;
    }
    if (index < 0 || index % 4 != 0 || static_cast<std::size_t>(index / 4) >= win->extra.size()) return 0;
    win->extra[static_cast<std::size_t>(index / 4)] = value;
    return old;
}

// The caller must keep the returned procedure if it wants to pass messages on through
// call_window_proc; the window does not remember it.
WndProc subclass_window(Hwnd w, WndProc proc) {
    Window* win = find(w);
    if (win == nullptr || proc == nullptr) return nullptr;
    const WndProc old = win->proc;
    win->proc = proc;
    return old;
}

WndProc get_window_proc(Hwnd w) {
    Window* win = find(w);
    return win ? win->proc : nullptr;
}

// Calls proc directly, so a subclass can reach the old procedure without coming back to itself
// through win->proc.
LResult call_window_proc(WndProc proc, Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (proc == nullptr || find(w) == nullptr) return 0;
    return proc(w, msg, wp, lp);
}

// Gives the default answers for messages; text and font live in the Window itself. 0 is the result
// for unknown windows and for messages without a case.
LResult def_window_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    Window* win = find(w);
    if (win == nullptr) return 0;
    switch (msg) {
        case WM_SETTEXT:
            win->text = lp ? reinterpret_cast<const char*>(lp) : "";
            invalidate(w);
            return 1;
        case WM_GETTEXTLENGTH:
            return static_cast<LResult>(win->text.size());
        case WM_GETTEXT: {
            char* buf = reinterpret_cast<char*>(lp);
            if (buf == nullptr || wp == 0) return 0;
            // wp counts the closing zero too: the text hello with wp = 4 copies 3 characters, hel,
            // and returns 3.
            const std::size_t n = std::min<std::size_t>(win->text.size(), wp - 1);
            win->text.copy(buf, n);
            buf[n] = '\0';
            return static_cast<LResult>(n);
        }
        case WM_SETFONT:
            win->font = static_cast<FontHandle>(wp);
            if (low_word(static_cast<std::uintptr_t>(lp))) invalidate(w);
            return 0;
        case WM_GETFONT:
            return static_cast<LResult>(win->font);
        case WM_CLOSE:
            // win may be gone after this call, so it must not be used below.
            destroy_window(w);
            return 0;
        case WM_PAINT:
            begin_paint(w);
            end_paint(w);
            return 0;
        default:
            return 0;
    }
}

Rect window_rect(Hwnd w) {
    Window* win = find(w);
    return win ? win->rect : Rect{};
}

// Same size as the window, with its corner at 0, 0: no frame is taken off.
Rect client_rect(Hwnd w) {
    Window* win = find(w);
    return win ? Rect{0, 0, win->rect.width(), win->rect.height()} : Rect{};
}

bool move_window(Hwnd w, int x, int y, int width, int height) {
    Window* win = find(w);
    if (win == nullptr) return false;
    // Stored before the messages, so WM_MOVE and WM_SIZE handlers already read the new rectangle.
    // Both are sent even when nothing changed.
    win->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    send_message(w, WM_MOVE, 0, make_lparam(x, y));
    send_message(w, WM_SIZE, 0, make_lparam(std::max(0, width), std::max(0, height)));
    invalidate(w);
    return true;
}

// Returns whether the window was enabled before; no message or redraw follows when the state stays
// the same.
bool enable_window(Hwnd w, bool enable) {
    Window* win = find(w);
    if (win == nullptr) return false;
    const bool was = !(win->style & WS_DISABLED);
    if (was == enable) return was;
    if (enable)
        win->style &= ~WS_DISABLED;
    else
        win->style |= WS_DISABLED;
    // A window being disabled gives up the focus, before WM_ENABLE goes out.
    if (!enable && desktop().focus == w) desktop().focus = nullptr;
    send_message(w, WM_ENABLE, enable ? 1 : 0);
    invalidate(w);
    return was;
}

bool is_window_enabled(Hwnd w) {
    Window* win = find(w);
    return win && !(win->style & WS_DISABLED);
}

bool show_window(Hwnd w, bool show) {
    Window* win = find(w);
    if (win == nullptr) return false;
    const bool was = win->style & WS_VISIBLE;
    if (was == show) return was;
    if (show)
        win->style |= WS_VISIBLE;
    else
        win->style &= ~WS_VISIBLE;
    send_message(w, WM_SHOWWINDOW, show ? 1 : 0);
    invalidate(w);
    return was;
}

bool is_window_visible(Hwnd w) {
    // Climbs while the window is a child, so a hidden ancestor hides it; the owner of a top-level
    // window is not asked.
    for (Window* win = find(w); win; win = (win->style & WS_CHILD) ? find(win->parent) : nullptr)
        if (!(win->style & WS_VISIBLE)) return false;
    // The loop does not run for an unknown window, which must give false.
    return find(w) != nullptr;
}

Hwnd set_focus(Hwnd w) {
    Desktop& d = desktop();
    const Hwnd old = d.focus;
    if (w != nullptr && find(w) == nullptr) return nullptr;
    if (w == old) return old;
    d.focus = w;
    if (old && find(old)) send_message(old, WM_KILLFOCUS, reinterpret_cast<WParam>(w));
    // A WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed w; in both cases w
    // must not be told that it has the focus.
    if (w && d.focus == w) send_message(w, WM_SETFOCUS, reinterpret_cast<WParam>(old));
    return old;
}

Hwnd get_focus() {
    return desktop().focus;
}

// Null deactivates without a successor. Setting the window that is active already sends nothing.
Hwnd set_active_window(Hwnd w) {
    Desktop& d = desktop();
    const Hwnd old = d.active;
    if (w != nullptr && find(w) == nullptr) return nullptr;
    d.active = w;
    if (old && old != w && find(old)) send_message(old, WM_ACTIVATE, 0, reinterpret_cast<LParam>(w));
    if (w && old != w) send_message(w, WM_ACTIVATE, 1, reinterpret_cast<LParam>(old));
    return old;
}

Hwnd get_active_window() {
    return desktop().active;
}

bool set_prop(Hwnd w, std::string_view name, std::intptr_t value) {
    Window* win = find(w);
    if (win == nullptr || name.empty()) return false;
    win->props[std::string(name)] = value;
    return true;
}

// 0 stands for a missing property as well as for a stored 0.
std::intptr_t get_prop(Hwnd w, std::string_view name) {
    Window* win = find(w);
    if (win == nullptr) return 0;
    const auto it = win->props.find(std::string(name));
    return it == win->props.end() ? 0 : it->second;
}

std::intptr_t remove_prop(Hwnd w, std::string_view name) {
    Window* win = find(w);
    if (win == nullptr) return 0;
    const auto it = win->props.find(std::string(name));
    if (it == win->props.end()) return 0;
    const std::intptr_t v = it->second;
    win->props.erase(it);
    return v;
}

namespace {

// SB_CTL is served for scrollbar controls alone and shares their vscroll record, so SB_VERT on
// such a control reaches the same values.
ScrollBar* scroll_bar(Hwnd w, int bar) {
    Window* win = find(w);
    if (win == nullptr) return nullptr;
    switch (bar) {
        case SB_HORZ:
            return &win->hscroll;
        case SB_VERT:
            return &win->vscroll;
        case SB_CTL:
            return w32::same_name(win->class_name, "scrollbar") ? &win->vscroll : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

bool set_scroll_range(Hwnd w, int bar, int min, int max) {
    ScrollBar* s = scroll_bar(w, bar);
    if (s == nullptr || min > max) return false;
    s->min = min;
    s->max = max;
    // Keeps pos inside the range: 80 becomes 50 when the range shrinks to 0 to 50.
    s->pos = std::clamp(s->pos, min, max);
    return true;
}

bool get_scroll_range(Hwnd w, int bar, int* min, int* max) {
    ScrollBar* s = scroll_bar(w, bar);
    if (s == nullptr) return false;
    if (min) *min = s->min;
    if (max) *max = s->max;
    return true;
}

// Returns the position before the call, not the clamped new one.
int set_scroll_pos(Hwnd w, int bar, int pos) {
    ScrollBar* s = scroll_bar(w, bar);
    if (s == nullptr) return 0;
    const int old = s->pos;
    s->pos = std::clamp(pos, s->min, s->max);
    return old;
}

int get_scroll_pos(Hwnd w, int bar) {
    ScrollBar* s = scroll_bar(w, bar);
    return s ? s->pos : 0;
}

// Tells the parent by WM_COMMAND, with id and code packed in the first parameter and the control's
// handle in the second. The parent's handler may destroy the control, so callers should look it up
// again afterwards.
LResult notify_parent(Hwnd control, std::uint32_t code) {
    Window* win = find(control);
    if (win == nullptr || win->parent == nullptr) return 0;
    return send_message(win->parent, WM_COMMAND, make_wparam(static_cast<std::uint32_t>(win->id), code),
                        reinterpret_cast<LParam>(control));
}

void reset() {
    Desktop& d = desktop();
    // A copy, since destroy_window edits top_level; owned windows already taken down with their
    // owner are skipped by its check.
    const std::vector<Hwnd> tops = d.top_level;
    for (Hwnd t : tops) destroy_window(t);
    d.windows.clear();
    d.top_level.clear();
    {
        std::lock_guard lock(d.timer_lock);
        d.timers.clear();
    }
    d.hooks.clear();
    d.registered_messages.clear();
    {
        std::lock_guard lock(d.queue_lock);
        d.queue.clear();
    }
    d.focus = nullptr;
    d.active = nullptr;
    d.caret_owner = nullptr;
    d.caret_hides = 0;
    d.quit = 0;
    d.keys.clear();
    d.idle = nullptr;
    d.capture = nullptr;
    d.cursor_clip.reset();
    d.clipboard_open = false;
    d.clipboard_owner = nullptr;
    d.clipboard_held_elsewhere = false;
    d.clipboard.clear();
    reset_dialog_state();
    reset_window_services();
    // Done after the windows are gone, as they point to these records. Standard classes stay,
    // because desktop() registers them just once.
    std::erase_if(d.classes, [](const auto& c) { return !c->standard; });
    const std::vector<ResetCallback> callbacks = d.reset_callbacks;  // a callback may remove itself
    // Runs last, so callbacks find the state above already cleared.
    for (ResetCallback cb : callbacks) cb();
}

// A repeated callback is kept once, so it runs once per reset. The list itself survives resets.
void add_reset_callback(ResetCallback callback) {
    auto& list = desktop().reset_callbacks;
    if (callback != nullptr && std::find(list.begin(), list.end(), callback) == list.end())
        list.push_back(callback);
}

void remove_reset_callback(ResetCallback callback) {
    std::erase(desktop().reset_callbacks, callback);
}

}  // namespace cvn::winui
