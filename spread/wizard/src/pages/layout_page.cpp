// Step 2: the dimensions laid out as tiles in the page, column and row
// areas; dragging tiles between and within the areas; members chosen by
// double-clicking a tile.
#include <algorithm>
#include <cstring>

#include "api_memory.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "member_selection.hpp"
#include "step_pages.hpp"
#include "wizard_run.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

constexpr const char* kDragCursor = "284";
constexpr int kPageArea = 1014;
constexpr int kColumnArea = 1015;
constexpr int kRowArea = 1016;
constexpr int kPageAreaBack = 1400;
constexpr int kRowBack = 1401;
constexpr int kColumnUp = 1402;
constexpr int kColumnDown = 1403;
constexpr int kPageAreaForward = 1404;
constexpr int kRowForward = 1405;
constexpr int kPageFrame = 1061;
constexpr int kPageButtonsFrame = 1062;
// Pairs of a control's id and the id of the string it shows; the texts are set in on_init_dialog.
constexpr std::uint32_t kDescriptions[][2] = {{1065, 27}, {1066, 28}, {1067, 29}, {1068, 31}};
constexpr std::uint32_t kStrNoRowNoColumn = 11;
constexpr std::uint32_t kStrNoRow = 9;
constexpr std::uint32_t kStrNoColumn = 10;
constexpr std::uint32_t kStrTooManyColumns = 39;
constexpr std::uint32_t kStrUnknownDimension = 63;

// The old entries go first, so the list ends up with just these names, in this order.
void fill(CItemList& list, const std::vector<std::string>& names) {
    while (!list.is_empty()) list.remove_last();
    for (const std::string& n : names) list.add(n);
}

std::vector<std::string> texts(const CItemList& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.at(i)->text);
    return out;
}

}  // namespace

// The areas, their frames and the scroll buttons are created at the origin, because place_controls
// moves them once the size of the page is known.
void add_layout_items(std::vector<winui::ItemTemplate>& items) {
    using winui::ItemTemplate;
    constexpr const char* B = "button";
    constexpr const char* S = "static";
    constexpr std::uint32_t kPush = winui::BS_PUSHBUTTON | winui::WS_TABSTOP;
    items.push_back(ItemTemplate{winui::IDC_STATIC, S,
                                 "Upravte rozvržení pohledu přetažením panelů dimenzí na příslušné pozice", 0,
                                 7, 4, 296, 8});
    items.push_back(ItemTemplate{kPageFrame, B, "", winui::BS_GROUPBOX, 0, 0, 160, 17});
    items.push_back(ItemTemplate{kPageButtonsFrame, B, "", winui::BS_GROUPBOX, 0, 0, 10, 10, true});
    items.push_back(ItemTemplate{kPageArea, kPanelClass, "", 0, 0, 0, 158, 12});
    items.push_back(ItemTemplate{kColumnArea, kPanelClass, "", 0, 0, 0, 40, 48});
    items.push_back(ItemTemplate{kRowArea, kPanelClass, "", 0, 0, 0, 48, 40});
    items.push_back(ItemTemplate{kPageAreaBack, B, "<", kPush, 0, 0, 12, 14});
    items.push_back(ItemTemplate{kPageAreaForward, B, ">", kPush, 0, 0, 12, 14});
    items.push_back(ItemTemplate{kRowBack, B, "<", kPush, 0, 0, 12, 12});
    items.push_back(ItemTemplate{kRowForward, B, ">", kPush, 0, 0, 12, 12});
    items.push_back(ItemTemplate{kColumnUp, B, "COL_SCROLL_UP", kPush, 0, 0, 12, 12});
    items.push_back(ItemTemplate{kColumnDown, B, "COL_SCROLL_DOWN", kPush, 0, 0, 12, 12});
    for (const auto& d : kDescriptions)
        items.push_back(ItemTemplate{static_cast<int>(d[0]), S, "", 0, 200, 0, 100, 16});
    items.push_back(ItemTemplate{901, B, "", winui::BS_PUSHBUTTON, 7, 150, 20, 20});
}

CLayoutPage::CLayoutPage(WizardRun& wizard, winui::Hwnd parent)
    : CWizardPage(wizard, kLayoutPageDialog, kFirstPageHelp + 1, parent) {
    // The panel is looked up at the click, not here, because the panel pointers are set only in
    // on_init_dialog. An area without a panel ignores its buttons.
    const auto scroll = [this](int id, AreaKind kind, bool forward) {
        on_command(id, winui::BN_CLICKED, [this, kind, forward] {
            if (CPanel* p = area(kind)) p->scroll(forward);
        });
    };
    scroll(kPageAreaBack, AreaKind::kPage, false);
    scroll(kPageAreaForward, AreaKind::kPage, true);
    scroll(kRowBack, AreaKind::kRow, false);
    scroll(kRowForward, AreaKind::kRow, true);
    scroll(kColumnUp, AreaKind::kColumn, false);
    scroll(kColumnDown, AreaKind::kColumn, true);
}

// A null result for kNone is how track and drop recognise a point outside the areas.
CPanel* CLayoutPage::area(AreaKind kind) const {
    switch (kind) {
        case AreaKind::kPage:
            return page_;
        case AreaKind::kRow:
            return row_;
        case AreaKind::kColumn:
            return column_;
        default:
            return nullptr;
    }
}

// Works in pixels of the page. The three rectangles are kept for area_at and for drawing the
// marks, so they must match the size and place given to the panel windows; each has room for four
// tiles, 4 * 79 = 316 in the page area and 4 * 24 = 96 in the others.
void CLayoutPage::place_controls() {
    const winui::Rect client = winui::client_rect(hwnd());
    // Centres the frame: a client width of 600 gives 140, so the frame covers 140 to 460 and the
    // page area inside it 142 to 458.
    const int frame_x = (client.width() - 320) / 2;
    const int frame_y = 40;
    (void)winui::move_window(item(kPageFrame), frame_x, frame_y, 320, 34);
    page_rect_ = {frame_x + 2, frame_y + 8, frame_x + 2 + 316, frame_y + 8 + 24};
    (void)winui::move_window(item(kPageArea), page_rect_.left, page_rect_.top, 316, 24);
    (void)winui::move_window(item(kPageAreaBack), frame_x - 26, frame_y + 3, 24, 28);
    (void)winui::move_window(item(kPageAreaForward), frame_x + 322, frame_y + 3, 24, 28);
    (void)winui::move_window(item(kPageButtonsFrame), frame_x - 28, frame_y, 376, 34);
    const int column_x = client.width() / 2;
    const int column_y = 100;
    column_rect_ = {column_x, column_y, column_x + 79, column_y + 96};
    (void)winui::move_window(item(kColumnArea), column_x, column_y, 79, 96);
    (void)winui::move_window(item(kColumnUp), column_x + 79, column_y, 24, 24);
    (void)winui::move_window(item(kColumnDown), column_x + 79, column_y + 72, 24, 24);
    // The row area ends 10 pixels to the left of the column area and starts 10 below it: 106 is
    // the 96 of the four tiles plus that gap.
    const int row_x = column_x - 106;
    const int row_y = column_y + 106;
    row_rect_ = {row_x, row_y, row_x + 96, row_y + 79};
    (void)winui::move_window(item(kRowArea), row_x, row_y, 96, 79);
    (void)winui::move_window(item(kRowBack), row_x, row_y + 79, 24, 24);
    (void)winui::move_window(item(kRowForward), row_x + 72, row_y + 79, 24, 24);
}

bool CLayoutPage::on_init_dialog() {
    const bool focus = CWizardPage::on_init_dialog();
    QueryModel& model = wizard_.model;
    // Opening the page is enough to mark the model, whether or not a tile is moved later.
    model.dirty = 1;
    for (const auto& d : kDescriptions) set_item_text(static_cast<int>(d[0]), wizard_.load_string(d[1]));
    place_controls();
    page_ = CPanel::from(item(kPageArea));
    column_ = CPanel::from(item(kColumnArea));
    row_ = CPanel::from(item(kRowArea));
    struct Setup {
        CPanel* panel;
        AreaKind kind;
        bool vertical, upright;
        int back, forward;
        const CItemList* list;
    };
    const Setup setups[] = {
        {page_, AreaKind::kPage, false, false, kPageAreaBack, kPageAreaForward, &model.page},
        {column_, AreaKind::kColumn, true, false, kColumnUp, kColumnDown, &model.column},
        {row_, AreaKind::kRow, true, true, kRowBack, kRowForward, &model.row},
    };
    for (const Setup& s : setups) {
        // A panel that could not be had is left out here, and the other methods test the pointers
        // again before use.
        if (s.panel == nullptr) continue;
        s.panel->kind = s.kind;
        s.panel->vertical = s.vertical;
        s.panel->upright = s.upright;
        s.panel->back_button = item(s.back);
        s.panel->forward_button = item(s.forward);
        // Mouse messages of the tiles come to the page, because a drag can cross from one panel
        // into another. The handler holds this, so it must not be called after the page is gone.
        s.panel->on_tile_mouse = [this](CTile& t, std::uint32_t msg, winui::Point p) {
            tile_mouse(t, msg, p);
        };
        // Tiles are added in the order of the model's list, which rebuild_list later reads back
        // from the panel.
        for (const std::string& name : texts(*s.list)) s.panel->add_tile(name);
        s.panel->reset_window();
    }
    return focus;
}

// A drop changes the panels alone. The model's list for an area follows when this runs, which
// on_ok does for the three areas and select_members for the area of its tile.
void CLayoutPage::rebuild_list(const CPanel& area) {
    QueryModel& model = wizard_.model;
    CItemList& list = area.kind == AreaKind::kPage  ? model.page
                      : area.kind == AreaKind::kRow ? model.row
                                                    : model.column;
    fill(list, area.dimensions());
}

// The lists are rebuilt before the check, since check_layout reads the model and not the panels.
// The panels are cleared only after it has passed, so a refused layout stays on the page to be
// changed.
void CLayoutPage::on_ok() {
    const winui::Hcursor kept = begin_wait();
    for (CPanel* p : {page_, row_, column_})
        if (p != nullptr) rebuild_list(*p);
    const bool passed = check_layout();
    end_wait(kept);
    if (!passed) return;
    for (CPanel* p : {page_, row_, column_})
        if (p != nullptr) p->clear();
    end_dialog(winui::IDOK);
}

// At least one row and one column dimension are needed, while the page area may be empty. This
// simple test comes first, so the member lists are not fetched for a layout that fails anyway.
bool CLayoutPage::check_layout() {
    const QueryModel& model = wizard_.model;
    const bool no_row = model.row.is_empty();
    const bool no_column = model.column.is_empty();
    const std::uint32_t style = winui::MB_OK | winui::MB_ICONERROR;
    if (no_row || no_column) {
        const std::uint32_t text = no_row && no_column ? kStrNoRowNoColumn
                                   : no_row            ? kStrNoRow
                                                       : kStrNoColumn;
        (void)wizard_.message(hwnd(), text, kStrAppTitle, style);
        return false;
    }
    return column_limit_passed();
}

// Multiplies the number of chosen members of the column dimensions. The loop ends once the product
// is above 255, because the layout is then refused whatever follows, and this saves fetching
// further lists. A dimension without options adds no factor.
bool CLayoutPage::column_limit_passed() {
    const QueryModel& model = wizard_.model;
    std::vector<std::uint32_t> counts;
    std::uint64_t product = 1;
    for (std::size_t i = 0; i < model.column.size() && product <= 255; ++i) {
        const std::string& name = model.column.at(i)->text;
        const CDimOptions* o = model.options_for(name);
        if (o == nullptr) continue;
        char** list = nullptr;
        std::uint32_t n = 0;
        (void)mslSetDefaultDim(model.msl, name.c_str());
        (void)mslSetSelectionFromDim(model.msl, name.c_str(), o->selection);
        const std::int32_t st = mslGetListFromDim(model.msl, name.c_str(), &list, &n);
        // Only the count is needed. The names and the array are released before the status is
        // tested, so the early return leaves nothing allocated.
        if (list != nullptr) {
            for (std::uint32_t k = 0; k < n; ++k) model.memory.release(list[k]);
            model.memory.release(list);
        }
        // A list that cannot be had keeps the page without a message.
        if (st != 0) return false;
        counts.push_back(n);
        // An empty list counts as one, the same rule as in too_many_columns, so both products
        // agree.
        product *= n == 0 ? 1 : n;
    }
    // Columns of 25 and 10 members give 250: five row dimensions make 255 and pass, six make 256
    // and are refused.
    if (!too_many_columns(counts, model.row.size())) return true;
    (void)wizard_.message(hwnd(), kStrTooManyColumns, kStrAppTitle, winui::MB_OK | winui::MB_ICONERROR);
    return false;
}

// The rectangles are in the page's client coordinates, so the point has to be converted to those
// first.
AreaKind CLayoutPage::area_at(winui::Point p) const {
    if (page_rect_.contains(p)) return AreaKind::kPage;
    if (row_rect_.contains(p)) return AreaKind::kRow;
    if (column_rect_.contains(p)) return AreaKind::kColumn;
    return AreaKind::kNone;
}

namespace {

// The drag cursor, resource 284 of the module: an arrow with a tile under
// it, black on the screen's own pixels. The module's cursor resources are
// registered with the window system on first use.
winui::Hcursor drag_cursor() {
    // This load fails until the shape has been registered, so the drawing below is needed on first
    // use and later calls return here.
    if (winui::Hcursor c = winui::load_cursor(kModuleName, kDragCursor)) return c;
    winui::CursorShape s;
    s.hot = {0, 0};
    constexpr int kRowBytes = 4;
    // A set AND bit with a clear XOR bit leaves the screen's pixel as it is, so the cursor starts
    // out fully transparent. Each row of 32 pixels takes 4 bytes.
    s.and_mask.assign(32 * kRowBytes, 0xFF);
    s.xor_mask.assign(32 * kRowBytes, 0x00);
    // Clearing the AND bit while XOR stays 0 makes the pixel black. For x 10 and y 2 that is byte
    // 2 * 4 + 1 = 9 and bit 0x80 >> 2 = 0x20.
    const auto black = [&](int x, int y) {
        s.and_mask[static_cast<std::size_t>(y * kRowBytes + x / 8)] &=
            static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
    };
    // The arrow widens by one pixel every two rows, from 1 in row 0 to 8 in row 15.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y / 2; ++x) black(x, y);
    // The outline of the tile runs from 4 to 19 across and from 18 to 27 down.
    for (int x = 4; x < 20; ++x) {
        black(x, 18);
        black(x, 27);
    }
    for (int y = 18; y < 28; ++y) {
        black(4, y);
        black(19, y);
    }
    winui::register_cursor(kModuleName, kDragCursor, s);
    return winui::load_cursor(kModuleName, kDragCursor);
}

}  // namespace

// Carries a drag from button down through the moves to button up. p is relative to the tile, while
// the areas are measured on the page, so it is converted by way of the screen. A plain click also
// passes through drop, where drop_index answers -1 for a tile let go on itself, and nothing moves.
void CLayoutPage::tile_mouse(CTile& tile, std::uint32_t msg, winui::Point p) {
    const winui::Point screen = winui::client_to_screen(tile.hwnd(), p);
    const winui::Point at = winui::screen_to_client(hwnd(), screen);
    switch (msg) {
        case winui::WM_LBUTTONDBLCLK:
            select_members(tile);
            return;
        case winui::WM_LBUTTONDOWN: {
            (void)winui::set_capture(tile.hwnd());
            // The tile has the capture from here on, so moves and the release reach it even when
            // the pointer is over another window.
            dragging_ = true;
            dragged_ = &tile;
            // The tile taken up shows the frame of the tile moved last.
            highlight(tile);
            // The pointer is confined to the page during the drag. The clipping rectangle is in
            // screen coordinates, hence the client size is added to the page's origin on the
            // screen.
            const winui::Rect client = winui::client_rect(hwnd());
            const winui::Point origin = winui::client_to_screen(hwnd(), {0, 0});
            const winui::Rect confine{origin.x, origin.y, origin.x + client.width(),
                                      origin.y + client.height()};
            (void)winui::clip_cursor(&confine);
            return;
        }
        case winui::WM_MOUSEMOVE:
            if (!dragging_) return;
            (void)winui::set_cursor(drag_cursor());
            track(at);
            return;
        case winui::WM_LBUTTONUP:
            if (!dragging_) return;
            // The drag state, the capture and the clipping are undone before the drop, so the
            // pointer is free whatever the drop does.
            dragging_ = false;
            (void)winui::release_capture();
            (void)winui::clip_cursor(nullptr);
            // The marks must go before the drop: repainting afterwards would wipe out the frame
            // that drop draws on the moved tile.
            erase_marks();
            drop(at);
            dragged_ = nullptr;
            return;
        default:
            return;
    }
}

winui::Rect CLayoutPage::area_rect(AreaKind kind) const {
    return kind == AreaKind::kPage ? page_rect_ : kind == AreaKind::kRow ? row_rect_ : column_rect_;
}

// The repaint is forced at once, because a mark drawn directly after this call would otherwise be
// lost to the paint still waiting.
void CLayoutPage::erase_marks() {
    // The marks are drawn over the page; painting it again takes them away.
    marker_tile_ = -1;
    marker_area_ = AreaKind::kNone;
    (void)winui::invalidate(hwnd());
    (void)winui::update_window(hwnd());
}

// Finds the area, the tile and the edge under the pointer and draws the insertion marker there.
// The marker's area, tile and edge are remembered, so the page is repainted only when one of them
// changes.
void CLayoutPage::track(winui::Point at) {
    const AreaKind kind = area_at(at);
    CPanel* p = area(kind);
    if (p == nullptr) {
        if (marker_area_ != AreaKind::kNone) erase_marks();
        return;
    }
    const winui::Rect r = area_rect(kind);
    const int pos = along(kind, at.x - r.left, at.y - r.top);
    int target = tile_at(kind, pos, p->window, p->count());
    bool far = marker_at_far_edge(kind, pos);
    if (target < 0) {
        // The background: behind the last visible tile (an empty area: at its start).
        target = p->window.last;
        far = target >= 0;
    }
    // No marker is shown on the tile being dragged.
    if (target >= 0 && &p->tile(target) == dragged_) {
        if (marker_area_ != AreaKind::kNone) erase_marks();
        return;
    }
    // The same marker is already on the page; going on would repaint it at each small move and
    // make it flicker.
    if (kind == marker_area_ && target == marker_tile_ && far == marker_far_) return;
    // erase_marks resets the remembered marker, so the new values have to be stored after it.
    if (marker_area_ != AreaKind::kNone) erase_marks();
    marker_area_ = kind;
    marker_tile_ = target;
    marker_far_ = far;
    // The marker straddles the tile's near or far edge, combined with AND:
    // 107 (25 by 32) in the page area, 108 (25 by 85) in the row area, 106
    // (85 by 25) in the column area.
    const int offset = target < 0 ? 0 : (target - p->window.first + (far ? 1 : 0)) * tile_extent(kind);
    winui::DrawContext* dc = winui::get_dc(hwnd());
    // Taking off 12 centres the 25-pixel thickness on the edge. The length sticks out evenly: 85
    // over 79 leaves 3 on each side, and 32 over 24 leaves 4.
    if (kind == AreaKind::kColumn) {
        dc->draw_bitmap(winui::create_bitmap("106", 85, 25), r.left - 3, r.top + offset - 12, 85, 25,
                        winui::SRCAND);
    } else if (kind == AreaKind::kRow) {
        dc->draw_bitmap(winui::create_bitmap("108", 25, 85), r.left + offset - 12, r.top - 3, 25, 85,
                        winui::SRCAND);
    } else {
        dc->draw_bitmap(winui::create_bitmap("107", 25, 32), r.left + offset - 12, r.top - 4, 25, 32,
                        winui::SRCAND);
    }
    winui::release_dc(hwnd(), dc);
}

// The frame is drawn straight onto the page and is not remembered, so the next repaint of that
// spot removes it.
void CLayoutPage::highlight(CTile& tile) {
    // The frame over the tile moved last: 109 (77 by 22), 110 (22 by 77) upright.
    const bool upright = tile.panel().upright;
    const winui::Point at = winui::screen_to_client(hwnd(), winui::client_to_screen(tile.hwnd(), {0, 0}));
    winui::DrawContext* dc = winui::get_dc(hwnd());
    dc->draw_bitmap(winui::create_bitmap(upright ? "110" : "109", upright ? 22 : 77, upright ? 77 : 22), at.x,
                    at.y, upright ? 22 : 77, upright ? 77 : 22);
    winui::release_dc(hwnd(), dc);
}

// Within one area the tile is moved; between areas a new tile is added to the target and the old
// one removed from its panel. The model's lists are not touched here.
void CLayoutPage::drop(winui::Point at) {
    const AreaKind to_kind = area_at(at);
    CPanel* to = area(to_kind);
    if (to == nullptr || dragged_ == nullptr) return;  // outside every area: nothing moves
    CPanel& from = dragged_->panel();
    const winui::Rect r = to_kind == AreaKind::kPage  ? page_rect_
                          : to_kind == AreaKind::kRow ? row_rect_
                                                      : column_rect_;
    const int pos = along(to_kind, at.x - r.left, at.y - r.top);
    if (&from == to) {
        const int index = to->index_of(*dragged_);
        // The tile's own index is passed, so the target already allows for the tile being taken
        // out of the list first.
        const int target = drop_index(to_kind, pos, to->window, to->count(), index);
        if (target < 0) return;
        to->move_tile(index, target);
        // The tile has to be scrolled into view before its frame is drawn, since highlight uses
        // its position on the screen.
        to->show_tile(target);
        highlight(to->tile(target));
        return;
    }
    // With -1 for a tile from elsewhere, a drop on the background gives the tile count, which
    // appends it.
    const int target = drop_index(to_kind, pos, to->window, to->count(), -1);
    // The name is copied out before remove_tile, after which the old tile is not used again.
    const std::string name = dragged_->dimension();
    (void)to->add_tile(name, target);
    from.remove_tile(from.index_of(*dragged_));
    // The pointer is cleared because the tile has left its panel.
    dragged_ = nullptr;
    // The area left keeps its window where it can, four tiles wide.
    VisibleWindow w{};
    // The window has to fit the smaller count. With {1, 4} of five tiles, losing one gives {1, 3};
    // an area left empty keeps the unset window of -1.
    if (from.count() > 0) {
        w.first = std::clamp(from.window.first, 0, from.count() - 1);
        w.last = std::clamp(from.window.last, w.first, from.count() - 1);
        w = window_showing(w, w.first, from.count());
    }
    from.window = w;
    from.set_buttons();
    from.arrange();
    to->show_tile(target);
    highlight(to->tile(std::min(target, to->count() - 1)));
}

// Fills a request from the dimension's options, runs the member selection and copies the answer
// back only if it succeeded without a refused character. The area's list is rebuilt first, so the
// model agrees with the tiles on the page.
void CLayoutPage::select_members(CTile& tile) {
    QueryModel& model = wizard_.model;
    CPanel& panel = tile.panel();
    rebuild_list(panel);
    const std::string name = tile.dimension();
    CDimOptions* options = model.options_for(name);
    MemberRequest r;
    r.context = wizard_.call().context;
    r.instance = wizard_.instance;
    r.msl = model.msl;
    r.owner = hwnd();
    // Copying one byte less than the field holds leaves its last byte alone; a longer name is cut.
    std::strncpy(r.dimension, name.c_str(), sizeof r.dimension - 1);
    r.alias_count = wizard_.state().alias_count;
    r.names = wizard_.state().names;
    // A dimension in the page area takes a single member, those in rows and columns may take
    // several.
    r.single_member = panel.kind == AreaKind::kPage ? 1 : 0;
    // The dimension's own table comes first, then the one given with the call, then the default.
    // The pointer may refer to the text inside options, which is copied into the request before
    // options is changed.
    const char* table = kDefaultAliasTable;
    if (options != nullptr) {
        r.selection = options->selection;
        r.use_aliases = options->use_aliases;
        r.suppress_shared = options->suppress_shared;
        table = options->alias_table.c_str();
    } else if (wizard_.call().alias_table != nullptr) {
        table = wizard_.call().alias_table;
    }
    std::strncpy(r.alias_table, table, sizeof r.alias_table - 1);
    const Status st = run_member_selection(r);
    // The report text is released ahead of the status tests, so the early returns need not do it.
    model.memory.release(r.report_text);
    if (st == kUnknownDimension) {
        (void)wizard_.message(hwnd(), kStrUnknownDimension, kStrErrorCaption,
                              winui::MB_OK | winui::MB_ICONWARNING);
        return;
    }
    // Other failures end here without a message from the page, and the options stay as they were.
    if (!st.ok()) return;
    if (r.refused != '\0') {
        (void)wizard_.message(hwnd(), refused_char_text(r.refused), kStrErrorCaption,
                              winui::MB_OK | winui::MB_ICONWARNING);
        return;
    }
    // With options the returned selection passes to them; without, there is nowhere to keep it, so
    // it is freed here.
    if (options != nullptr) {
        // The routine freed the old chain when it took a new one.
        options->selection = r.selection;
        options->alias_table = r.alias_table;
        options->use_aliases = r.use_aliases;
        options->suppress_shared = r.suppress_shared;
    } else if (r.selection != nullptr) {
        (void)mslFreeSelection(model.msl, r.selection);
    }
    // edited runs parallel to all_dims by index, and checking both sizes guards against a shorter
    // one. The mark is set even when the dimension has no options to store.
    for (std::size_t i = 0; i < model.all_dims.size() && i < model.edited.size(); ++i)
        if (model.all_dims.at(i)->text == name) model.edited[i] = 1;
}

}  // namespace cvn::wizard
