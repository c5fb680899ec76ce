// Send and post, the queue and the message loop, registered messages,
// timers, hooks and painting.
#include <algorithm>
#include <mutex>
#include <thread>

#include "cvn/w32/clock.hpp"
#include "cvn/w32/profile.hpp"
#include "desktop.hpp"

namespace cvn::winui {
namespace {

// Calls the hooks of a kind from the newest; a hook decides whether to go
// on with call_next_hook.
LResult call_hooks(int kind, int code, WParam wp, LParam lp) {
    // set_windows_hook inserts at the front, so the first match is the newest hook.
    for (const Hook& h : desktop().hooks)
        if (h.kind == kind) return h.proc(code, wp, lp);
    return 0;
}

bool has_hooks(int kind) {
    const auto& hooks = desktop().hooks;
    return std::any_of(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.kind == kind; });
}

// The first window (depth first, parents before children) that needs
// painting and is visible.
Hwnd find_invalid(const std::vector<Hwnd>& list) {
    for (Hwnd h : list) {
        Window* w = find(h);
        // A hidden window is skipped together with its children, whatever their own flags say.
        if (w == nullptr || !(w->style & WS_VISIBLE)) continue;
        if (w->invalid) return h;
        if (Hwnd c = find_invalid(w->children)) return c;
    }
    return nullptr;
}

// Ticks passed from a to b on the wrapping 32-bit clock; negative when b is before a.
std::int32_t ticks_between(std::uint32_t a, std::uint32_t b) {
    // The unsigned difference survives the wrap: from 0xFFFFFFF0 to 0x10 it is 32. The sign is
    // right as long as the two times lie less than half the clock's range apart.
    return static_cast<std::int32_t>(b - a);
}

// Which messages a take looks at: first..last, both 0 for all.
struct Filter {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool takes(std::uint32_t msg) const { return (first == 0 && last == 0) || (msg >= first && msg <= last); }
};

// Takes the next pending message the filter lets through, without hooks;
// false when none.
bool next_pending(Msg& out, bool remove, Filter filter = {}) {
    // Queued messages come first, then painting, then timers, so a timer fires only when neither
    // of the others has anything for the filter.
    Desktop& d = desktop();
    {
        std::lock_guard lock(d.queue_lock);
        for (auto it = d.queue.begin(); it != d.queue.end(); ++it) {
            if (!filter.takes(it->message)) continue;
            out = *it;
            if (remove) d.queue.erase(it);
            route_pointer(out);
            return true;
        }
    }
    if (filter.takes(WM_PAINT)) {
        if (Hwnd h = find_invalid(d.top_level)) {
            // This message is made up on the spot and nothing is removed for it. The same window
            // is found again until its invalid flag is cleared by painting or validate.
            out = Msg{h, WM_PAINT, 0, 0, w32::tick_count(), {}};
            return true;
        }
    }
    if (!filter.takes(WM_TIMER)) return false;
    const std::uint32_t now = w32::tick_count();
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard lock(d.timer_lock);
    Timer* due = nullptr;
    for (Timer& t : d.timers) {
        if (t.hwnd == nullptr && t.thread != me) continue;  // another thread's timer
        // Among the timers that are due, the one waiting longest wins: at time 120, one due at 80
        // goes before one due at 100.
        if (ticks_between(t.due, now) >= 0 && (due == nullptr || ticks_between(t.due, due->due) > 0))
            due = &t;
    }
    if (due) {
        out = Msg{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LParam>(due->proc), now, {}};
        // The next period counts from now, so periods missed in a busy loop shrink to a single
        // message.
        if (remove) due->due = now + due->period;
        return true;
    }
    return false;
}

// The hook gets a pointer to the message and can alter it before the caller sees it. It runs after
// next_pending has returned, when the queue and timer locks are free again, so it may post
// messages or set timers.
bool take(Msg& out, std::uintptr_t remove, Filter filter = {}) {
    if (!next_pending(out, remove == PM_REMOVE, filter)) return false;
    if (has_hooks(WH_GETMESSAGE))
        call_hooks(WH_GETMESSAGE, HC_ACTION, remove, reinterpret_cast<LParam>(&out));
    return true;
}

}  // namespace

// Calls the window procedure directly on the calling thread, past the queue. The hook sees the
// result afterwards but cannot change what is returned. It gets the handle and not win, because
// the procedure may have destroyed the window.
LResult send_message(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    Window* win = find(w);
    if (win == nullptr || win->proc == nullptr) return 0;
    const LResult r = win->proc(w, msg, wp, lp);
    if (has_hooks(WH_CALLWNDPROCRET)) {
        CallWndProcRet ret{r, lp, wp, msg, w};
        call_hooks(WH_CALLWNDPROCRET, HC_ACTION, 0, reinterpret_cast<LParam>(&ret));
    }
    return r;
}

bool post_message(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    Desktop& d = desktop();
    // Handles are checked on the UI thread only: a window may be destroyed
    // before the message arrives, and then the message is dropped.
    if (w != nullptr && find(w) == nullptr) return false;
    std::lock_guard lock(d.queue_lock);
    d.queue.push_back(Msg{w, msg, wp, lp, w32::tick_count(), {}});
    return true;
}

// The request waits its turn in the queue, so messages posted earlier are still handled. The null
// window is part of how the loops recognize it.
void post_quit_message(int code) {
    Desktop& d = desktop();
    std::lock_guard lock(d.queue_lock);
    d.queue.push_back(Msg{nullptr, WM_QUIT, static_cast<WParam>(code), 0, w32::tick_count(), {}});
}

// Equal names get the same number, which is the first registered number plus the position in the
// list. Entries must therefore keep their places. An empty name or a full range gives 0.
std::uint32_t register_window_message(std::string_view name) {
    if (name.empty()) return 0;
    auto& names = desktop().registered_messages;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (w32::same_name(names[i], name)) return kFirstRegisteredMessage + static_cast<std::uint32_t>(i);
    if (names.size() > kLastRegisteredMessage - kFirstRegisteredMessage) return 0;
    names.emplace_back(name);
    return kFirstRegisteredMessage + static_cast<std::uint32_t>(names.size() - 1);
}

void set_idle_handler(IdleHandler handler) {
    desktop().idle = std::move(handler);
}

// Returns false on a quit message, or with quit code -1 when nothing is pending and the idle
// handler is absent or returns false. While that handler returns true the loop looks again, so it
// should do so only when more may follow.
bool get_message(Msg& out) {
    Desktop& d = desktop();
    for (;;) {
        if (take(out, PM_REMOVE)) {
            if (out.message == WM_QUIT && out.hwnd == nullptr) {
                d.quit = static_cast<int>(out.wparam);
                return false;
            }
            return true;
        }
        // A copy runs: the handler may install another one (a modal loop
        // it starts does), which must not destroy the one running.
        const IdleHandler idle = d.idle;
        if (!idle || !idle()) {
            d.quit = -1;
            return false;
        }
    }
}

bool peek_message(Msg& out, std::uintptr_t remove) {
    return take(out, remove);
}

// Messages outside the range stay in the queue, and that includes WM_QUIT.
bool peek_message(Msg& out, std::uintptr_t remove, std::uint32_t first, std::uint32_t last) {
    return take(out, remove, Filter{first, last});
}

int quit_code() {
    return desktop().quit;
}

LResult dispatch_message(const Msg& m) {
    // A timer with a callback bypasses the window procedure. If its window has gone since the
    // message was taken, the callback is not run.
    if (m.message == WM_TIMER && m.lparam != 0) {
        if (m.hwnd != nullptr && find(m.hwnd) == nullptr) return 0;
        reinterpret_cast<TimerProc>(m.lparam)(m.hwnd, WM_TIMER, m.wparam, m.time);
        return 0;
    }
    if (m.message == WM_PAINT) {
        const LResult r = send_message(m.hwnd, WM_PAINT);
        if (Window* w = find(m.hwnd)) w->invalid = false;  // a procedure that did not paint still validates
        return r;
    }
    return send_message(m.hwnd, m.message, m.wparam, m.lparam);
}

// True means that a hook has claimed the message and the caller should not process it further.
bool call_msg_filter(Msg& m, int code) {
    if (!has_hooks(WH_MSGFILTER)) return false;
    return call_hooks(WH_MSGFILTER, code, 0, reinterpret_cast<LParam>(&m)) != 0;
}

int run_message_loop() {
    Msg m;
    while (get_message(m)) dispatch_message(m);
    return quit_code();
}

// Handles what is pending, including messages that arrive meanwhile, but does not call the idle
// handler. The quit message ends it and is not counted.
int pump_messages() {
    int n = 0;
    Msg m;
    while (peek_message(m, PM_REMOVE)) {
        if (m.message == WM_QUIT && m.hwnd == nullptr) {
            desktop().quit = static_cast<int>(m.wparam);
            break;
        }
        dispatch_message(m);
        ++n;
    }
    return n;
}

std::uintptr_t set_timer(Hwnd w, std::uintptr_t id, std::uint32_t ms, TimerProc proc) {
    Desktop& d = desktop();
    if (w != nullptr && find(w) == nullptr) return 0;
    const std::uint32_t now = w32::tick_count();
    // A thread timer is its thread's; a window's timer goes to whichever
    // loop runs the window.
    const std::thread::id owner = w == nullptr ? std::this_thread::get_id() : std::thread::id{};
    std::lock_guard lock(d.timer_lock);
    // Without a window the given id is ignored and a fresh one handed out; kill_timer needs that
    // returned value.
    if (w == nullptr) id = d.next_timer_id++;
    for (Timer& t : d.timers) {
        // Setting an existing timer again replaces it and restarts its period, so there is one
        // entry per window and id.
        if (t.hwnd == w && t.id == id) {
            t = Timer{w, id, ms, now + ms, proc, owner};
            return id;
        }
    }
    d.timers.push_back(Timer{w, id, ms, now + ms, proc, owner});
    return id;
}

bool kill_timer(Hwnd w, std::uintptr_t id) {
    Desktop& d = desktop();
    std::lock_guard lock(d.timer_lock);
    const auto before = d.timers.size();
    std::erase_if(d.timers, [&](const Timer& t) { return t.hwnd == w && t.id == id; });
    return d.timers.size() != before;
}

Hhook set_windows_hook(int kind, HookProc proc) {
    if (proc == nullptr || (kind != WH_GETMESSAGE && kind != WH_MSGFILTER && kind != WH_CALLWNDPROCRET))
        return nullptr;
    Desktop& d = desktop();
    // The handle is a running number in pointer form and must not be dereferenced.
    const Hhook h = reinterpret_cast<Hhook>(d.next_hook++);
    d.hooks.insert(d.hooks.begin(), Hook{h, kind, proc});
    return h;
}

bool unhook_windows_hook(Hhook h) {
    auto& hooks = desktop().hooks;
    const auto before = hooks.size();
    std::erase_if(hooks, [&](const Hook& k) { return k.handle == h; });
    return hooks.size() != before;
}

// Continues behind the given hook with the next older one of the same kind. At the end of the
// chain, or when the hook has already been removed, the result is 0.
LResult call_next_hook(Hhook h, int code, WParam wp, LParam lp) {
    const auto& hooks = desktop().hooks;
    const auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& k) { return k.handle == h; });
    if (it == hooks.end()) return 0;
    const int kind = it->kind;
    for (auto next = it + 1; next != hooks.end(); ++next)
        if (next->kind == kind) return next->proc(code, wp, lp);
    return 0;
}

// Only sets a flag; the painting happens when the message loop finds the window or update_window
// is called.
bool invalidate(Hwnd w) {
    Window* win = find(w);
    if (win == nullptr) return false;
    win->invalid = true;
    return true;
}

bool validate(Hwnd w) {
    Window* win = find(w);
    if (win == nullptr) return false;
    win->invalid = false;
    return true;
}

bool update_window(Hwnd w) {
    Window* win = find(w);
    if (win == nullptr) return false;
    if (win->invalid) {
        send_message(w, WM_PAINT);
        // Looked up again because the procedure may have destroyed the window. The flag is cleared
        // even if it painted nothing.
        if ((win = find(w))) win->invalid = false;
    }
    return true;
}

// Starts an empty display list, so that painted shows only the latest picture. The window owns the
// context, and creating a new one ends any that get_dc gave out before. The pointer is good until
// end_paint.
DrawContext* begin_paint(Hwnd w) {
    Window* win = find(w);
    if (win == nullptr) return nullptr;
    win->invalid = false;
    win->painting = true;
    win->display.clear();
    win->dc = std::make_unique<DrawContext>(&win->display, win->font);
    return win->dc.get();
}

void end_paint(Hwnd w) {
    if (Window* win = find(w)) {
        win->painting = false;
        win->dc.reset();
    }
}

// During painting this returns the context already in use. Otherwise new drawing is added to the
// display list and the old content stays.
DrawContext* get_dc(Hwnd w) {
    Window* win = find(w);
    if (win == nullptr) return nullptr;
    if (!win->dc) win->dc = std::make_unique<DrawContext>(&win->display, win->font);
    return win->dc.get();
}

void release_dc(Hwnd w, DrawContext* dc) {
    Window* win = find(w);
    // The context of a running paint is left for end_paint to release, and a pointer that is not
    // the window's own is ignored.
    if (win && !win->painting && win->dc.get() == dc) win->dc.reset();
}

std::vector<DrawOp> painted(Hwnd w) {
    Window* win = find(w);
    return win ? win->display : std::vector<DrawOp>{};
}

}  // namespace cvn::winui
