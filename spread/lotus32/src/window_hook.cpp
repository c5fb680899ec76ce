// The window hook and the frame procedure of 1-2-3's document frames.
// ExternCInitCvnHook subclasses every document frame and sets a
// WH_CALLWNDPROCRET hook through which frames titled later are subclassed
// and destroyed frames are reported to the macro runner; ExternCTermCvnHook
// removes the hook and gives the frames their procedures back. The frame
// procedure turns mouse messages over the arrow cursor into gestures: each
// runs a host macro, whose sub then calls the add-in like any script.
#include "window_hook.hpp"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "addin.hpp"
#include "addin_object.hpp"
#include "cvn/export_guard.hpp"
#include "cvn/loaded_file.hpp"
#include "cvn/utf8_cut.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnlotus.h"
#include "cvnlotusole.h"
#include "cvnsheet.h"
#include "documents.hpp"
#include "layer.hpp"

namespace cvn::lotus32 {

namespace w = cvn::winui;

namespace seams {
SetHookFn set_hook = &w::set_windows_hook;
}  // namespace seams

namespace {

// Layer ordinals of the drag bracket.
constexpr std::uint16_t kOrdPivotStart = 8;
constexpr std::uint16_t kOrdPivotEnd = 9;

// The member of a sheet that answers the one-cell range at its cell pointer.
constexpr std::uint32_t kPointerRange = 0x01181613;

// Class names are read into 128 bytes, 80 in the hook procedure.
constexpr std::size_t kClassBuffer = 128;
constexpr std::size_t kHookClassBuffer = 80;

constexpr const char* kPivoting = " Pivoting ";

// What the hook's entry points and window procedures answer for anything
// thrown: 1 (a window procedure's answer is dropped; the message goes on).
constexpr cvn::GuardCodes kWindowCodes{1, 1};

bool class_is(w::Hwnd win, const char* name, std::size_t buffer = kClassBuffer) {
    std::string have = w::class_name(win);
    if (have.size() > buffer - 1) have.resize(buffer - 1);
    return have == name;
}

w::Hwnd first_child_of_class(w::Hwnd parent, const char* name) {
    for (w::Hwnd c : w::children(parent)) {
        if (class_is(c, name)) return c;
    }
    return nullptr;
}

// The document frames: the first main window, its first MDI client, and
// that client's frame children in order.
std::vector<w::Hwnd> document_frames() {
    w::Hwnd main = nullptr;
    for (w::Hwnd t : w::top_level_windows()) {
        if (class_is(t, kMainClass)) {
            main = t;
            break;
        }
    }
    const w::Hwnd client = main != nullptr ? first_child_of_class(main, kClientClass) : nullptr;
    std::vector<w::Hwnd> frames;
    if (client == nullptr) return frames;
    for (w::Hwnd c : w::children(client)) {
        if (class_is(c, kFrameClass)) frames.push_back(c);
    }
    return frames;
}

std::int32_t run_macro(std::int32_t code) {
    return OleRunCvn123Macro(code);
}

// A frame handle as the macro runner takes it: the frame to forget.
std::int32_t frame_code(w::Hwnd frame) {
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(frame));
}

SubclassedFrame* entry_of(w::Hwnd frame) {
    for (SubclassedFrame& e : frame_hook().previous) {
        if (e.frame == frame) return &e;
    }
    return nullptr;
}

void forget_frame(w::Hwnd frame) {
    std::erase_if(frame_hook().previous, [&](const SubclassedFrame& e) { return e.frame == frame; });
}

// Subclasses a frame once: its procedure is kept in the add-in's table and
// the bind timer started. A frame already in the table has our procedure
// in its chain, whatever procedure it shows now: one subclassed after ours
// calls ours in turn, so taking it as the previous one would make the two
// call each other without end. Such a frame is only taken back when the
// unhook had to leave it.
void subclass_frame(w::Hwnd frame) {
    const w::WndProc current = w::get_window_proc(frame);
    if (current == nullptr) return;
    if (SubclassedFrame* e = entry_of(frame); e != nullptr) {
        if (!e->released) return;
        e->released = false;
        (void)w::set_timer(frame, kBindTimer, kBindDelayMs);
        return;
    }
    if (current == &frame_proc) return;
    frame_hook().previous.push_back({frame, current});
    (void)w::subclass_window(frame, &frame_proc);
    (void)w::set_timer(frame, kBindTimer, kBindDelayMs);
}

// The gestures act only over the arrow cursor; the cursor is taken away
// to see which one was shown.
bool over_arrow() {
    const w::Hcursor had = w::set_cursor(nullptr);
    return had != nullptr && had == w::load_cursor("", "ARROW");
}

bool key_down(int vk) {
    return w::get_key_state(vk) < 0;
}

void show_tip() {
    const FrameHookRecord::Tip& t = frame_hook().tip;
    if (t.window == nullptr) return;
    (void)w::invalidate(t.window);
    (void)w::move_window(t.window, t.x, t.y, t.width, t.height);
    (void)w::show_window(t.window, true);
    (void)w::send_message(t.window, w::WM_PAINT);
}

void hide_tip() {
    const FrameHookRecord::Tip& t = frame_hook().tip;
    if (t.window != nullptr) (void)w::show_window(t.window, false);
}

void stop_pivot_timer() {
    FrameHookRecord& h = frame_hook();
    if (h.pivot_timer == 0) return;
    (void)w::kill_timer(nullptr, h.pivot_timer);
    h.pivot_timer = 0;
}

// The right button was held past the double-click time: the drag starts
// with a new tip at the press.
void pivot_start_timer(w::Hwnd, std::uint32_t, std::uintptr_t, std::uint32_t) {
    // A timer has no one to answer: a failed start leaves no drag.
    (void)cvn::guard(kWindowCodes, [&]() -> Status {
        FrameHookRecord& h = frame_hook();
        if (h.pivot_timer == 0) return Status();
        stop_pivot_timer();
        FrameHookRecord::Tip& t = h.tip;
        t.window = w::create_window("static", "", w::WS_CHILD | w::WS_VISIBLE | w::WS_BORDER, t.x, t.y, 0, 0,
                                    t.parent, 0);
        t.width = 0;
        t.height = 0;
        t.text[0] = '\0';
        (void)call_layer<decltype(cslPivotStart)>(kOrdPivotStart);
        (void)run_macro(kMacroPivot);
        h.dragging = 1;
        return Status();
    });
}

w::LResult on_right_down(w::Hwnd frame, w::WndProc previous, w::WParam wp, w::LParam lp) {
    // 1-2-3 moves its cell pointer to the press as for a left click.
    (void)w::call_window_proc(previous, frame, w::WM_LBUTTONDOWN, wp, lp);
    (void)w::call_window_proc(previous, frame, w::WM_LBUTTONUP, wp, lp);
    FrameHookRecord& h = frame_hook();
    stop_pivot_timer();
    h.pivot_timer = w::set_timer(nullptr, 0, w::double_click_time(), &pivot_start_timer);
    h.tip.parent = frame;
    h.tip.x = w::point_x(lp);
    h.tip.y = w::point_y(lp);
    return 0;
}

// A right release: a drag ends with the pivot at the release; a pivot-start
// timer still running is stopped either way.
bool on_right_up(w::Hwnd frame, w::WndProc previous, w::LParam lp) {
    FrameHookRecord& h = frame_hook();
    bool ended = false;
    if (h.dragging != 0) {
        (void)call_layer<decltype(cslPivotEnd)>(kOrdPivotEnd);
        (void)w::call_window_proc(previous, frame, w::WM_LBUTTONDOWN, w::MK_LBUTTON, lp);
        (void)w::call_window_proc(previous, frame, w::WM_LBUTTONUP, 0, lp);
        (void)run_macro(kMacroPivot);
        h.dragging = 0;
        hide_tip();
        ended = true;
    }
    stop_pivot_timer();
    return ended;
}

// One message of a subclassed frame; false when it goes on to the previous
// procedure.
bool frame_message(w::Hwnd frame, w::WndProc previous, std::uint32_t message, w::WParam wp, w::LParam lp) {
    FrameHookRecord& h = frame_hook();
    const Extension& x = extension();
    switch (message) {
        case w::WM_TIMER:
            if (wp == kBindTimer) {
                (void)w::kill_timer(frame, kBindTimer);
                (void)run_macro(kMacroBind);
            }
            return false;
        case w::WM_MOUSEMOVE:
            if (h.dragging == 0) return false;
            h.tip.x = w::point_x(lp);
            h.tip.y = w::point_y(lp);
            show_tip();
            return true;
        case w::WM_LBUTTONDBLCLK:
            if (x.double_click == 0 || !over_arrow()) return false;
            (void)run_macro(key_down(w::VK_MENU) ? kMacroZoomAcross : kMacroZoomIn);
            return true;
        case w::WM_RBUTTONDOWN:
            if (x.right_mouse == 0 || key_down(w::VK_SHIFT) || !over_arrow()) return false;
            (void)on_right_down(frame, previous, wp, lp);
            return true;
        case w::WM_RBUTTONUP:
            return on_right_up(frame, previous, lp);
        case w::WM_RBUTTONDBLCLK:
            if (x.double_click == 0 || !over_arrow()) return false;
            (void)run_macro(kMacroZoomOut);
            return true;
        default:
            return false;
    }
}

// The hook sees each message after its window handled it: a frame titled
// is subclassed (frames opened later), a frame destroyed is forgotten by
// the macro runner. Every later hook in the chain still sees the message.
w::LResult hook_proc(int code, w::WParam wp, w::LParam lp) {
    FrameHookRecord& h = frame_hook();
    if (code < 0 || lp == 0) return w::call_next_hook(h.hook, code, wp, lp);
    // The hook answers nothing of its own: a failure here only leaves the
    // frame as it was, and the chain goes on.
    (void)cvn::guard(kWindowCodes, [&]() -> Status {
        const auto* c = reinterpret_cast<const w::CallWndProcRet*>(lp);
        if (class_is(c->hwnd, kFrameClass, kHookClassBuffer)) {
            if (c->message == w::WM_DESTROY)
                (void)run_macro(frame_code(c->hwnd));
            else if (c->message == w::WM_SETTEXT)
                subclass_frame(c->hwnd);
        }
        return Status();
    });
    return w::call_next_hook(h.hook, code, wp, lp);
}

}  // namespace

w::LResult frame_proc(w::Hwnd frame, std::uint32_t message, w::WParam wp, w::LParam lp) {
    const SubclassedFrame* e = entry_of(frame);
    if (e == nullptr) return w::def_window_proc(frame, message, wp, lp);
    const w::WndProc previous = e->previous;
    // A released frame only passes its messages on: the hook is off.
    // A gesture that fails leaves the message to the previous procedure.
    bool handled = false;
    if (!e->released) {
        (void)cvn::guard(kWindowCodes, [&]() -> Status {
            handled = frame_message(frame, previous, message, wp, lp);
            return Status();
        });
    }
    if (handled) return 0;
    const w::LResult result = w::call_window_proc(previous, frame, message, wp, lp);
    // The frame's last message: its entry goes (a later window may get the
    // same handle).
    if (message == w::WM_NCDESTROY) forget_frame(frame);
    return result;
}

void set_tip_text(std::string_view text) {
    FrameHookRecord::Tip& t = frame_hook().tip;
    if (!text.empty()) {
        const std::string_view kept = cvn::cut_at_character(text, kTipTextMax);
        std::memcpy(t.text, kept.data(), kept.size());
        t.text[kept.size()] = '\0';
    }
    if (t.window != nullptr) {
        w::DrawContext* dc = w::get_dc(t.window);
        if (dc != nullptr) {
            const w::Point size = dc->text_extent(t.text);
            w::release_dc(t.window, dc);
            t.width = size.x + 4;
            t.height = size.y + 2;
        }
        (void)w::set_window_text(t.window, t.text);
    }
    show_tip();
}

std::int32_t pivot_feedback(const char* sheet_text) {
    return cvn::guard(kWindowCodes, [&]() -> Status {
        AddinObject* o = usable_object();
        if (o == nullptr || sheet_text == nullptr || *sheet_text == '\0') return 1;
        Ref document, sheet, pointer, first;
        if (const Status rc = find_document(*o, sheet_text, document); !rc.ok()) return rc;
        if (const Status rc = find_sheet(*o, document, sheet_text, sheet); !rc.ok()) return rc;
        std::string label;
        // The label of the first cell of the range at the pointer (which
        // may span more than one cell); none when it cannot be read.
        if (object_member(*o, sheet.get(), LSX_CM_GET, kPointerRange, nullptr, 0, pointer) == 0 &&
            cell_of(*o, pointer, 0, 0, first) == 0) {
            HostArray labels;
            if (read_array(*o, first, kContentLabel, 1, 1, labels) == 0) label = labels.text(0);
        }
        set_tip_text(std::string(kPivoting) + label);
        return Status();
    });
}

}  // namespace cvn::lotus32

namespace cvn::lotus32 {
namespace {

// A frame another add-in subclassed after us keeps our frame procedure in
// its chain after the unhook, and calls it for as long as the frame lives:
// the library must stay loaded that long, whatever the host does with its
// own load. So the loader is told to keep it for the rest of the process.
void pin_library() {
    const std::string self = cvn::loaded_file(reinterpret_cast<const void*>(&frame_proc));
    if (self.empty()) return;
    if (void* handle = ::dlopen(self.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
        (void)::dlclose(handle);
}

}  // namespace
}  // namespace cvn::lotus32

using cvn::Status;
using namespace cvn::lotus32;

CVNLOTUS_API int32_t ExternCInitCvnHook(void) {
    return cvn::guard(kWindowCodes, [&]() -> Status {
        for (cvn::winui::Hwnd frame : document_frames()) subclass_frame(frame);
        FrameHookRecord& h = frame_hook();
        if (h.installed != 0) return 0;
        h.installed = 1;
        h.frame_proc = &frame_proc;
        h.hook = seams::set_hook(cvn::winui::WH_CALLWNDPROCRET, &hook_proc);
        return h.hook != nullptr ? 0 : 1;
    });
}

CVNLOTUS_API int32_t ExternCTermCvnHook(void) {
    return cvn::guard(kWindowCodes, [&]() -> Status {
        FrameHookRecord& h = frame_hook();
        if (h.installed == 0) return 0;
        if (h.hook != nullptr) (void)cvn::winui::unhook_windows_hook(h.hook);
        h.hook = nullptr;
        h.installed = 0;
        const bool any_frame = !document_frames().empty();
        // The frames this library subclassed get their procedure back. A
        // frame subclassed by someone else after it keeps that procedure,
        // which still calls ours: its entry stays, released, so that ours
        // passes everything on and a later Init takes the frame back
        // without subclassing it again.
        std::vector<SubclassedFrame> kept;
        for (SubclassedFrame& e : h.previous) {
            if (!cvn::winui::is_window(e.frame)) continue;
            if (cvn::winui::get_window_proc(e.frame) == &frame_proc) {
                (void)cvn::winui::subclass_window(e.frame, e.previous);
                continue;
            }
            e.released = true;
            kept.push_back(e);
        }
        if (!kept.empty()) pin_library();
        h.previous = std::move(kept);
        return any_frame ? 0 : 1;
    });
}
