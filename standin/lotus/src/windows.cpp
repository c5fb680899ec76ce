// 1-2-3's windows: the "LegoAppMDIView" main window in the foreground, its
// "MDIClient" child, and per open document a "LegoMdiFrame" child of the
// client, created and then titled (a sent WM_SETTEXT), destroyed with its
// document. A frame keeps its document in its GWL_USERDATA word and finds
// it there; a frame whose word another procedure took over finds it in the
// host's frame table. The frame's procedure takes the mouse over a fixed
// geometry; the host's message loop sets the cursor for the point before
// each mouse message reaches a frame, and runs the subs the automation
// object queued.
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window_services.hpp"
#include "app_impl.hpp"
#include "host_impl.hpp"

namespace cvn::lotus {

namespace w = cvn::winui;

namespace {

constexpr const char* kMainClass = "LegoAppMDIView";
constexpr const char* kClientClass = "MDIClient";
constexpr const char* kFrameClass = "LegoMdiFrame";
constexpr const char* kViewClass = "LegoView";
// The main window's private message: run the queued subs.
constexpr std::uint32_t kRunQueued = w::WM_USER + 0x123;

Lotus123::Impl* g_windows_owner = nullptr;

struct Hit {
    enum class Kind { Cell, RowHeader, ColumnHeader, Corner, Outside } kind = Kind::Outside;
    std::int32_t row = 0, col = 0;
};

Hit hit_test(w::Point p) {
    const int width = kRowHeaderWidth + kColumnsShown * kCellWidth;
    const int height = kColumnHeaderHeight + kRowsShown * kCellHeight;
    Hit h;
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return h;
    const bool in_rows = p.x < kRowHeaderWidth, in_columns = p.y < kColumnHeaderHeight;
    if (in_rows && in_columns) {
        h.kind = Hit::Kind::Corner;
    } else if (in_rows) {
        h.kind = Hit::Kind::RowHeader;
    } else if (in_columns) {
        h.kind = Hit::Kind::ColumnHeader;
    } else {
        h.kind = Hit::Kind::Cell;
        h.col = (p.x - kRowHeaderWidth) / kCellWidth;
        h.row = (p.y - kColumnHeaderHeight) / kCellHeight;
    }
    return h;
}

bool mouse_message(std::uint32_t m) {
    return m >= w::WM_MOUSEMOVE && m <= w::WM_RBUTTONDBLCLK;
}

w::LResult frame_proc(w::Hwnd wnd, std::uint32_t msg, w::WParam wp, w::LParam lp) {
    Lotus123::Impl* app = g_windows_owner;
    if (app == nullptr || !mouse_message(msg)) return w::def_window_proc(wnd, msg, wp, lp);
    Document* d = app->document_of_frame(wnd);
    const Hit h = hit_test({w::point_x(lp), w::point_y(lp)});
    if (d == nullptr || h.kind != Hit::Kind::Cell) return w::def_window_proc(wnd, msg, wp, lp);
    Sheet& s = *d->sheets[d->active];
    const std::string cell = cell_address(s.name, h.row, h.col);
    switch (msg) {
        case w::WM_LBUTTONDOWN:
            s.keep_selection = false;
            app->select(s, {h.row, h.col, h.row, h.col});
            app->window_events.push_back("select " + cell);
            return 0;
        case w::WM_LBUTTONDBLCLK:
            app->window_events.push_back("edit " + cell);
            return 0;
        case w::WM_RBUTTONDOWN:
            app->window_events.push_back("context " + cell);
            return 0;
        default:
            return w::def_window_proc(wnd, msg, wp, lp);
    }
}

w::LResult main_proc(w::Hwnd wnd, std::uint32_t msg, w::WParam wp, w::LParam lp) {
    Lotus123::Impl* app = g_windows_owner;
    if (app == nullptr || msg != kRunQueued) return w::def_window_proc(wnd, msg, wp, lp);
    std::vector<std::string> subs = std::move(app->queued_subs);
    app->queued_subs.clear();
    for (const std::string& sub : subs) app->run_sub(sub);
    return 0;
}

}  // namespace

void Lotus123::Impl::start_windows() {
    g_windows_owner = this;
    w::register_class(w::ClassInfo{kMainClass, &main_proc, 0, 0});
    w::register_class(w::ClassInfo{kClientClass, &w::def_window_proc, 0, 0});
    w::register_class(w::ClassInfo{kFrameClass, &frame_proc, w::CS_DBLCLKS, 0});
    w::register_class(w::ClassInfo{kViewClass, &w::def_window_proc, 0, 0});
    main = w::create_window(kMainClass, "Lotus 1-2-3", w::WS_VISIBLE, 0, 0, 1100, 700, nullptr, 0);
    client = w::create_window(kClientClass, "", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 1100, 680, main, 0);
    w::set_foreground_window(main);
}

void Lotus123::Impl::stop_windows() {
    if (main != nullptr && w::is_window(main)) w::destroy_window(main);
    if (other_window != nullptr && w::is_window(other_window)) w::destroy_window(other_window);
    main = client = other_window = nullptr;
    frames.clear();
    frame_titles.clear();
    views.clear();
    for (const char* c : {kMainClass, kClientClass, kFrameClass, kViewClass}) w::unregister_class(c);
    if (g_windows_owner == this) g_windows_owner = nullptr;
}

Document* Lotus123::Impl::document_of_frame(w::Hwnd wnd) {
    // The frame's own word first; it names a document only while no other
    // procedure has taken the word over.
    const auto word = static_cast<std::uint32_t>(w::get_window_long(wnd, w::GWL_USERDATA));
    const auto named = frames.find(word);
    if (named != frames.end() && named->second == wnd) return document(word);
    for (const auto& [id, hw] : frames) {
        if (hw == wnd) return document(id);
    }
    return nullptr;
}

void Lotus123::Impl::sync_windows() {
    if (client == nullptr) return;
    for (auto it = frames.begin(); it != frames.end();) {
        if (document(it->first) != nullptr) {
            ++it;
            continue;
        }
        const w::Hwnd gone = it->second;
        views.erase(it->first);
        frame_titles.erase(it->first);
        it = frames.erase(it);
        if (w::is_window(gone)) w::destroy_window(gone);
    }
    for (const auto& d : documents) {
        auto it = frames.find(d->id);
        if (it == frames.end()) {
            const w::Hwnd f = w::create_window(kFrameClass, "", w::WS_CHILD | w::WS_VISIBLE, 0, 0,
                                               kRowHeaderWidth + kColumnsShown * kCellWidth,
                                               kColumnHeaderHeight + kRowsShown * kCellHeight, client,
                                               static_cast<int>(d->id));
            w::set_window_long(f, w::GWL_USERDATA, static_cast<std::intptr_t>(d->id));
            views[d->id] = w::create_window(kViewClass, "", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 0, 0, f, 1);
            it = frames.emplace(d->id, f).first;
        }
        // The caption is read back only when the name differs from the one
        // the frame last showed: this runs after every product call, and
        // reading a caption is a message round trip.
        const auto shown = frame_titles.find(d->id);
        if (shown == frame_titles.end() || shown->second != d->name) {
            if (w::get_window_text(it->second) != d->name) w::set_window_text(it->second, d->name);
            frame_titles[d->id] = d->name;
        }
    }
    const auto view = views.find(active_document);
    if (view != views.end() && w::get_focus() != view->second) w::set_focus(view->second);
    sync_automation();
}

void Lotus123::Impl::queue_sub(std::string sub) {
    queued_subs.push_back(std::move(sub));
    if (main != nullptr) w::post_message(main, kRunQueued);
}

// ---- the driving interface ----

w::Hwnd Lotus123::main_window() const {
    return impl_->main;
}

w::Hwnd Lotus123::mdi_client() const {
    return impl_->client;
}

w::Hwnd Lotus123::frame(std::string_view document) const {
    const Document* d = impl_->document_named(document);
    if (d == nullptr) return nullptr;
    const auto it = impl_->frames.find(d->id);
    return it != impl_->frames.end() ? it->second : nullptr;
}

w::Point Lotus123::cell_point(std::string_view cell) {
    const auto a = parse_address(cell);
    if (!a) return {-1, -1};
    return {kRowHeaderWidth + a->second.c0 * kCellWidth + kCellWidth / 2,
            kColumnHeaderHeight + a->second.r0 * kCellHeight + kCellHeight / 2};
}

std::string Lotus123::hit(w::Point p) {
    const Hit h = hit_test(p);
    switch (h.kind) {
        case Hit::Kind::Cell:
            return "cell " + cell_address({}, h.row, h.col);
        case Hit::Kind::RowHeader:
            return "row header";
        case Hit::Kind::ColumnHeader:
            return "column header";
        case Hit::Kind::Corner:
            return "corner";
        case Hit::Kind::Outside:
            break;
    }
    return "outside";
}

void Lotus123::pump() {
    w::Msg m;
    while (w::peek_message(m, w::PM_REMOVE)) {
        if (mouse_message(m.message) && w::class_name(m.hwnd) == kFrameClass) {
            // As the system does through WM_SETCURSOR: the arrow over cells,
            // the sizing arrows over the headers.
            const Hit h = hit_test({w::point_x(m.lparam), w::point_y(m.lparam)});
            w::set_cursor(w::load_cursor("", h.kind == Hit::Kind::Cell        ? "ARROW"
                                             : h.kind == Hit::Kind::RowHeader ? "SIZENS"
                                                                              : "SIZEWE"));
        }
        w::dispatch_message(m);
    }
}

void Lotus123::mouse(Mouse action, std::string_view document, std::string_view cell, bool shift, bool alt,
                     std::string_view drag_to) {
    const w::Hwnd wnd = frame(document);
    if (wnd == nullptr) {
        impl_->refuse("mouse: no frame of " + std::string(document));
        return;
    }
    std::vector<w::Point> drag;
    if (!drag_to.empty()) drag.push_back(cell_point(drag_to));
    const w::GestureKeys keys{shift, alt};
    w::perform_gesture(wnd, action, cell_point(cell), drag, keys, [this] { pump(); });
}

std::vector<std::string> Lotus123::window_events() const {
    return impl_->window_events;
}

}  // namespace cvn::lotus
