// The Style page: the member-kind, dimension and cell-kind check lists,
// the colour swatch list, border and Format... buttons working on the
// style-set copy, and the previews drawn into their statics.
#include "style_page.hpp"

#include <cstddef>
#include <cstring>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/draw.hpp"
#include "cvnsheet.h"
#include "sheetui_app.hpp"

namespace cvn::sheetui {
namespace {

using namespace winui;

// The eleven number fields of a cell style record after the face name, in
// record order; the layer's header names only those the adapters read.
enum class Field : int {
    Height = 0,
    PointSize,
    Bold,
    Italic,
    Underline,
    StrikeOut,
    TextColor,
    TextColorIndex,
    BackColor,
    BackColorIndex,
    Border
};
// The number fields start at reserved4 and are taken as consecutive 4-byte slots, so a field's
// offset is kFirstField plus four times its enumerator. Border is 10 and therefore lies 40 bytes
// past the start, which the assertion below ties to the real member. Inserting or reordering an
// enumerator shifts the ones after it.
constexpr std::size_t kFirstField = offsetof(CslCellStyle, reserved4);
static_assert(offsetof(CslCellStyle, border) == kFirstField + 4 * static_cast<int>(Field::Border), "border");

// The value is copied out with memcpy, so neither the record's alignment nor the declared type of
// the bytes at that offset matters.
std::int32_t get(const CslCellStyle* s, Field f) {
    std::int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(s) + kFirstField + 4 * static_cast<int>(f), sizeof v);
    return v;
}
// The counterpart of get, with the same offset arithmetic. It writes straight into the record, so
// a style taken from the set copy changes at once.
void set(CslCellStyle* s, Field f, std::int32_t v) {
    std::memcpy(reinterpret_cast<char*>(s) + kFirstField + 4 * static_cast<int>(f), &v, sizeof v);
}

// The set's entry pointers sit in a packed record: read bytewise.
VicStyleEntry* entry_at(const VicStyleSet* s, std::size_t offset) {
    VicStyleEntry* e = nullptr;
    std::memcpy(&e, reinterpret_cast<const char*>(s) + offset, sizeof e);
    return e;
}

constexpr int kCheckWidth = 16;  // the check image, and the toggling zone
constexpr std::uint32_t kRedrawPreviews = WM_USER + 1;

// The text of a line of a list or combo box (the length and text messages).
std::string line_text(Hwnd w, std::uint32_t length_msg, std::uint32_t text_msg, int line) {
    const LResult len = send_message(w, length_msg, static_cast<WParam>(line));
    if (len < 0) return {};
    std::string name(static_cast<std::size_t>(len) + 1, '\0');
    send_message(w, text_msg, static_cast<WParam>(line), reinterpret_cast<LParam>(name.data()));
    name.resize(static_cast<std::size_t>(len));
    return name;
}

FontSpec font_of(const CslCellStyle* s) {
    FontSpec f;
    f.height = get(s, Field::Height);
    // The record holds bold as a flag, not a weight, so it is widened here to 700 or 400. format()
    // turns 700 back into 1.
    f.weight = get(s, Field::Bold) != 0 ? 700 : 400;
    f.italic = get(s, Field::Italic) != 0;
    f.underline = get(s, Field::Underline) != 0;
    f.strike_out = get(s, Field::StrikeOut) != 0;
    if (s->font_name != nullptr) f.face = s->font_name;
    return f;
}

}  // namespace

// The row number is also the line number in combo 1074, so rows cannot be moved without moving the
// combo's lines. Each row holds string id, colour and colour index. Row 0 stands for no colour:
// its index is 0 and its colour of -1 is passed over by the lookups below, which start at row 1.
const SwatchColor kSwatchColors[17] = {
    {100, -1, 0},
    {101, rgb(0, 0, 0), 1},
    {102, rgb(128, 0, 0), 9},
    {103, rgb(0, 128, 0), 10},
    {104, rgb(128, 128, 0), 12},
    {105, rgb(0, 0, 128), 11},
    {106, rgb(128, 0, 128), 13},
    {107, rgb(0, 128, 128), 14},
    {108, rgb(128, 128, 128), 16},
    {109, rgb(192, 192, 192), 15},
    {110, rgb(255, 0, 0), 3},
    {111, rgb(0, 255, 0), 4},
    {112, rgb(255, 255, 0), 6},
    {113, rgb(0, 0, 255), 5},
    {114, rgb(255, 0, 255), 7},
    {115, rgb(0, 255, 255), 8},
    {116, rgb(255, 255, 255), 2},
};

int swatch_position(std::int32_t color_index) {
    for (int p = 1; p < 17; ++p)
        if (kSwatchColors[p].index == color_index) return p;
    return 0;
}

// Needs an exact colour match: rgb(255, 0, 0) gives 3, while rgb(254, 0, 0) matches no row and
// gives 0. A result of 0 therefore means that the colour is not in the table, and the exact value
// has to be kept beside the index.
std::int32_t color_index_of(std::int32_t color) {
    for (int p = 1; p < 17; ++p)
        if (kSwatchColors[p].rgb == color) return kSwatchColors[p].index;
    return 0;
}

// ---- CStyleCheckList ----------------------------------------------------------

bool CStyleCheckList::checked(int index) const {
    // The check lives in the line's item data. Comparing with exactly 1 makes the control's error
    // answer of -1 read as unchecked.
    return send(LB_GETITEMDATA, static_cast<WParam>(index)) == 1;
}

void CStyleCheckList::set_checked(int index, bool on) const {
    send(LB_SETITEMDATA, static_cast<WParam>(index), on ? 1 : 0);
}

// Returns -1 when the point hits no line, which also covers an empty list, since no index is below
// a count of 0.
int CStyleCheckList::item_from_point(Point p) const {
    const int count = static_cast<int>(send(LB_GETCOUNT));
    int index = -1;
    if (CSheetUiApp::get().native_3d != 0) {
        const LResult r = send(LB_ITEMFROMPOINT, 0, make_lparam(p.x, p.y));
        // The high word is nonzero when the point lies outside the client area. The low word then
        // names merely the nearest line, which must not be toggled.
        if (high_word(static_cast<WParam>(r)) != 0) return -1;
        index = static_cast<int>(low_word(static_cast<WParam>(r)));
    } else {
        const int height = static_cast<int>(send(LB_GETITEMHEIGHT));
        if (height <= 0 || p.y < 0) return -1;
        index = p.y / height + static_cast<int>(send(LB_GETTOPINDEX));
    }
    return index >= 0 && index < count ? index : -1;
}

// The page's handlers for LBN_SELCHANGE look at the current selection, not at this index, so the
// toggled line must be the selected one. Both callers see to that: a click lets the list select
// first, and Space takes the index from LB_GETCURSEL. Setting item data sends no notification by
// itself, hence the explicit one.
void CStyleCheckList::toggle(int index) const {
    set_checked(index, !checked(index));
    invalidate(hwnd());
    // The page's kind flag follows the check.
    notify_parent(hwnd(), LBN_SELCHANGE);
}

LResult CStyleCheckList::window_proc(std::uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
        case WM_LBUTTONDOWN: {
            const LResult r = default_proc(msg, wp, lp);  // the list selects first
            const Point p{point_x(lp), point_y(lp)};
            const int index = item_from_point(p);
            // The zone takes in x = 0 to 16. A click further right, on the text, selects the line
            // without changing its check.
            if (index >= 0 && p.x <= kCheckWidth) toggle(index);
            return r;
        }
        case WM_KEYDOWN:
            // Space is consumed here even when nothing is selected. The character message that
            // follows it is swallowed below, so the list does not also treat it as typed text.
            if (wp == VK_SPACE) {
                const LResult sel = send(LB_GETCURSEL);
                if (sel >= 0) toggle(static_cast<int>(sel));
                return 0;
            }
            break;
        case WM_CHAR:
            if (wp == ' ') return 0;  // Space was the toggle
            break;
        default:
            break;
    }
    return default_proc(msg, wp, lp);
}

void CStyleCheckList::draw_item(const DrawItemStruct& d) const {
    DrawContext* dc = d.dc;
    // An owner-drawn list can ask for drawing with item -1, for instance to show the focus while
    // it is empty. There is no line to read then.
    if (dc == nullptr || d.item_id < 0) return;
    const bool selected = (d.item_state & ODS_SELECTED) != 0;
    const Color back = selected ? sys_color(SysColor::Highlight) : sys_color(SysColor::Window);
    const Color text = selected ? sys_color(SysColor::HighlightText) : sys_color(SysColor::WindowText);
    dc->fill_rect(d.rect, back);
    const bool on = d.item_data == 1;
    const std::string image = std::to_string(on ? kBitmapChecked : kBitmapUnchecked);
    dc->draw_bitmap(create_bitmap(image, kCheckWidth, kCheckWidth), d.rect.left, d.rect.top, kCheckWidth,
                    kCheckWidth);
    const std::string name = line_text(hwnd(), LB_GETTEXTLEN, LB_GETTEXT, d.item_id);
    // The colours are put back after the text because the drawing context belongs to the caller.
    const Color old_text = dc->set_text_color(text);
    const Color old_back = dc->set_back_color(back);
    dc->text_out(d.rect.left + kCheckWidth + 2, d.rect.top, name);
    dc->set_text_color(old_text);
    dc->set_back_color(old_back);
    // The focus rectangle comes last, since the background fill would cover it.
    if ((d.item_state & ODS_FOCUS) != 0) dc->draw_focus_rect(d.rect);
}

// ---- CColorSwatchCombo --------------------------------------------------------

void CColorSwatchCombo::measure_item(MeasureItemStruct& m) {
    m.item_height = static_cast<std::uint32_t>(font_height(0));
}

void CColorSwatchCombo::draw_item(const DrawItemStruct& d) const {
    DrawContext* dc = d.dc;
    if (dc == nullptr) return;
    const bool selected = (d.item_state & ODS_SELECTED) != 0;
    const Color text = selected ? rgb(255, 255, 255) : sys_color(SysColor::WindowText);
    const Color back = selected ? sys_color(SysColor::Highlight) : rgb(255, 255, 255);
    dc->fill_rect(d.rect, back);
    // With no line chosen the item is -1. The background is still filled, so the text of an
    // earlier choice is wiped.
    if (d.item_id < 0) return;
    int x = d.rect.left + 2;
    if (d.item_id > 0) {
        const int height = d.rect.bottom - d.rect.top - 6;
        const Rect swatch{d.rect.left + 2, d.rect.top + 2, d.rect.left + 2 + 23, d.rect.top + 2 + height};
        dc->fill_rect(swatch, static_cast<Color>(d.item_data));
        dc->line({swatch.left, swatch.top}, {swatch.right, swatch.top});
        dc->line({swatch.right, swatch.top}, {swatch.right, swatch.bottom});
        dc->line({swatch.right, swatch.bottom}, {swatch.left, swatch.bottom});
        dc->line({swatch.left, swatch.bottom}, {swatch.left, swatch.top});
        x = swatch.right + 5;
    }
    const std::string name = line_text(hwnd(), CB_GETLBTEXTLEN, CB_GETLBTEXT, d.item_id);
    const Color old_text = dc->set_text_color(text);
    const Color old_back = dc->set_back_color(back);
    dc->text_out(x, d.rect.top, name);
    dc->set_text_color(old_text);
    dc->set_back_color(old_back);
}

// ---- CStylePage -------------------------------------------------------------------

// A member or cell kind of the lists: its string, enable bit and entry.
struct CStylePage::Kind {
    std::uint32_t string;
    std::uint32_t bit;
    // Byte offset of the kind's entry pointer within VicStyleSet, for entry_at.
    std::size_t entry;
    // Control id of the Format... button that is enabled along with the check.
    int format;
    // Control id of the static that the sample is drawn into. Kinds of one list share it, so it
    // shows the selected kind.
    int preview;
};

namespace {

// Member kinds (1066) and cell kinds (1081) in list order.
const CStylePage::Kind kMemberKinds[] = {
    {kStrParent, VIC_PARENT, offsetof(VicStyleSet, parent), 1068, 1024},
    {kStrParent + 1, VIC_CHILD, offsetof(VicStyleSet, child), 1068, 1024},
    {kStrParent + 2, VIC_SHARED, offsetof(VicStyleSet, shared), 1068, 1024},
    {kStrParent + 3, VIC_FORMULA, offsetof(VicStyleSet, formula), 1068, 1024},
    {kStrParent + 4, VIC_DYNAMIC, offsetof(VicStyleSet, dynamic), 1068, 1024},
};
const CStylePage::Kind kCellKinds[] = {
    {kStrAnnexed, VIC_ANNEXED, offsetof(VicStyleSet, annexed), 1085, 1025},
    {kStrDrillThrough, VIC_DRILL_THROUGH, offsetof(VicStyleSet, drillThrough), 1085, 1025},
    {kStrReadOnly, VIC_READ_ONLY, offsetof(VicStyleSet, readOnly), 1085, 1025},
    {kStrReadWrite, VIC_READ_WRITE, offsetof(VicStyleSet, readWrite), 1085, 1025},
};

// The list's line number is used as the index into these tables, so lines must stay in table order
// and the list boxes must not sort. An id other than 1066 gets the cell kinds.
const CStylePage::Kind* kinds_of(int list_id, std::size_t& count) {
    if (list_id == 1066) {
        count = std::size(kMemberKinds);
        return kMemberKinds;
    }
    count = std::size(kCellKinds);
    return kCellKinds;
}

}  // namespace

// The page edits in two ways. Kind checks are gathered in flags_, which starts from the copy's
// mask cut to this page's bits, or from 0 without a copy. Dimension checks and style changes go
// directly into the records that the copy points to. The handlers registered here look up the
// selected line when they run, so they hold no entry pointers that could become stale.
CStylePage::CStylePage(COptionsSheet& sheet, VicStyleSet* copy, std::string label)
    : COptionsPage(sheet, kStylePage, kStyleIndex),
      copy_(copy),
      label_(std::move(label)),
      flags_(copy != nullptr ? copy->mask & kStylePageBits : 0) {
    // This notification comes both from a new selection and from toggle(), so one handler serves
    // the two: it reads the check again and brings flag, controls and preview into line with it.
    on_command(1066, LBN_SELCHANGE, [this] { kind_selected(1066); });
    on_command(1081, LBN_SELCHANGE, [this] { kind_selected(1081); });
    on_command(1070, LBN_SELCHANGE, [this] { dimension_selected(); });
    on_command(1073, BN_CLICKED, [this] { border_clicked(); });
    on_command(1074, CBN_SELCHANGE, [this] { color_chosen(); });
    // The list id is captured by value, because the loop variable is gone by the time the button
    // is clicked.
    for (int list : {1066, 1081})
        on_command(list == 1066 ? 1068 : 1085, BN_CLICKED, [this, list] {
            const Kind* k = selected_kind(list);
            if (k == nullptr) return;
            const VicStyleEntry* e = entry_at(copy_, k->entry);
            // A kind without an entry or a style record has nothing to edit, and the click does
            // nothing.
            if (e != nullptr && e->style != nullptr)
                format(e->style, k->preview, app().load_string(k->string));
        });
    on_command(1072, BN_CLICKED, [this] {
        VicStyleEntry* e = selected_dimension();
        if (e != nullptr && e->style != nullptr) format(e->style, 1023, e->name != nullptr ? e->name : "");
    });
    // The begin and end pair clears the page's update region; without it WM_PAINT would keep
    // coming. The previews are drawn from a posted message, outside the paint itself, because they
    // go into the statics' own contexts and not into the page's.
    on_message(WM_PAINT, [this](WParam, LParam) {
        (void)begin_paint(hwnd());
        end_paint(hwnd());
        post_message(hwnd(), kRedrawPreviews);
        return LResult{0};
    });
    on_message(kRedrawPreviews, [this](WParam, LParam) {
        redraw_kind_preview(1066);
        redraw_dimension_preview();
        redraw_kind_preview(1081);
        return LResult{0};
    });
    on_message(WM_MEASUREITEM, [](WParam, LParam lp) {
        auto* m = reinterpret_cast<MeasureItemStruct*>(lp);
        if (m != nullptr && m->ctl_id == 1074) CColorSwatchCombo::measure_item(*m);
        return LResult{1};
    });
    // Owner-draw requests reach the parent, so the page passes them to the wrapper of the control
    // concerned. The answer 1 means drawn; a null record or an unknown control gives 0.
    on_message(WM_DRAWITEM, [this](WParam, LParam lp) {
        const auto* d = reinterpret_cast<const DrawItemStruct*>(lp);
        if (d == nullptr) return LResult{0};
        switch (d->ctl_id) {
            case 1066:
                members_.draw_item(*d);
                break;
            case 1070:
                dimensions_.draw_item(*d);
                break;
            case 1081:
                cells_.draw_item(*d);
                break;
            case 1074:
                colors_.draw_item(*d);
                break;
            default:
                return LResult{0};
        }
        return LResult{1};
    });
}

// Data goes one way: the label is put into the dialog when it loads, and nothing is read back on
// saving.
void CStylePage::do_data_exchange(DataExchange& dx) {
    if (!dx.saving()) dx.text(1322, label_);
}

// The command is posted, not sent, so on_init_dialog can return before the sheet starts to close.
void CStylePage::end_sheet_cancelled() {
    // The sheet ends as with its Cancel button.
    if (sheet() != nullptr && sheet()->hwnd() != nullptr)
        post_message(sheet()->hwnd(), WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), 0);
}

bool CStylePage::on_init_dialog() {
    // Subclassing has to come first, since the selection handlers called further down read the
    // checks through these wrappers. If one of them fails, the rest of the initialisation is
    // skipped and the sheet is cancelled.
    if (!members_.subclass_dlg_item(1066, hwnd()) || !dimensions_.subclass_dlg_item(1070, hwnd()) ||
        !cells_.subclass_dlg_item(1081, hwnd()) || !colors_.subclass_dlg_item(1074, hwnd())) {
        end_sheet_cancelled();
        return true;
    }
    COptionsPage::on_init_dialog();
    for (int list : {1066, 1081}) {
        std::size_t count = 0;
        const Kind* kinds = kinds_of(list, count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string text = app().load_string(kinds[i].string);
            const LResult at =
                send_dlg_item_message(hwnd(), list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
            // The check must be stored before kind_selected runs, because that method copies the
            // check back into flags_. In the opposite order the selected kind's bit would be
            // cleared.
            send_dlg_item_message(hwnd(), list, LB_SETITEMDATA, static_cast<WParam>(at),
                                  (flags_ & kinds[i].bit) != 0 ? 1 : 0);
        }
        if (list == 1081) continue;
        send_dlg_item_message(hwnd(), list, LB_SETCURSEL, 0);
        // LB_SETCURSEL sends no LBN_SELCHANGE, so the handler is called by hand to set up the
        // buttons and the preview.
        kind_selected(list);
    }
    // The combo is filled before the dimensions because dimension_selected chooses one of its
    // lines.
    for (int p = 0; p < 17; ++p) {
        const std::string name = app().load_string(kSwatchColors[p].string);
        send_dlg_item_message(hwnd(), 1074, CB_ADDSTRING, 0, reinterpret_cast<LParam>(name.c_str()));
        send_dlg_item_message(hwnd(), 1074, CB_SETITEMDATA, static_cast<WParam>(p),
                              p == 0 ? 0 : static_cast<LParam>(kSwatchColors[p].rgb));
    }
    if (copy_ != nullptr && copy_->dimensions != nullptr && copy_->dimensionCount > 0) {
        for (std::uint32_t i = 0; i < copy_->dimensionCount; ++i) {
            const VicStyleEntry* e = copy_->dimensions[i];
            // A null entry or name still adds a line, with empty text. Leaving it out would shift
            // the later lines away from their indices in the dimensions array.
            const char* name = e != nullptr && e->name != nullptr ? e->name : "";
            const LResult at =
                send_dlg_item_message(hwnd(), 1070, LB_ADDSTRING, 0, reinterpret_cast<LParam>(name));
            send_dlg_item_message(hwnd(), 1070, LB_SETITEMDATA, static_cast<WParam>(at),
                                  e != nullptr && e->enabled != 0 ? 1 : 0);
        }
        send_dlg_item_message(hwnd(), 1070, LB_SETCURSEL, 0);
        dimension_selected();
    }
    send_dlg_item_message(hwnd(), 1081, LB_SETCURSEL, 0);
    kind_selected(1081);
    return true;
}

// Null when nothing is selected, as LB_GETCURSEL then answers -1. Otherwise the result points into
// a constant table and must not be freed.
const CStylePage::Kind* CStylePage::selected_kind(int list_id) const {
    std::size_t count = 0;
    const Kind* kinds = kinds_of(list_id, count);
    const LResult sel = send_dlg_item_message(hwnd(), list_id, LB_GETCURSEL);
    return sel >= 0 && static_cast<std::size_t>(sel) < count ? &kinds[sel] : nullptr;
}

// The line number is the index into the copy's dimensions array. The result may be null even for a
// valid line, when the array holds a null entry there, so callers test it.
VicStyleEntry* CStylePage::selected_dimension() const {
    const LResult sel = send_dlg_item_message(hwnd(), 1070, LB_GETCURSEL);
    if (sel < 0 || copy_ == nullptr || copy_->dimensions == nullptr ||
        static_cast<std::uint32_t>(sel) >= copy_->dimensionCount)
        return nullptr;
    return copy_->dimensions[sel];
}

void CStylePage::kind_selected(int list_id) {
    const Kind* k = selected_kind(list_id);
    if (k == nullptr) return;
    CStyleCheckList& list = list_id == 1066 ? members_ : cells_;
    const LResult sel = send_dlg_item_message(hwnd(), list_id, LB_GETCURSEL);
    const bool on = list.checked(static_cast<int>(sel));
    // The flag has to be updated before the redraw below, since redraw_kind_preview skips a kind
    // whose bit is clear.
    flags_ = on ? flags_ | k->bit : flags_ & ~k->bit;
    enable_items({k->format, k->preview}, on);
    // Done for both states: an unchecked kind is left with an empty preview, and a checked one
    // gets a clean surface to draw on.
    clear_preview(k->preview);
    if (on) redraw_kind_preview(list_id);
}

// Copies the check into the entry's enabled field and then sets the controls from its style.
// Switching a dimension off leaves its style record alone, so checking it again brings back the
// earlier settings.
void CStylePage::dimension_selected() {
    VicStyleEntry* e = selected_dimension();
    if (e == nullptr) return;
    const LResult sel = send_dlg_item_message(hwnd(), 1070, LB_GETCURSEL);
    e->enabled = dimensions_.checked(static_cast<int>(sel)) ? 1 : 0;
    clear_preview(1023);
    if (e->enabled == 0) {
        enable_items({1072, 1073}, false);
        send_dlg_item_message(hwnd(), 1074, CB_SETCURSEL, 0);
        enable_item(1074, false);
        return;
    }
    // A style record is made the first time a dimension without one is selected while checked. It
    // starts with text colour index 1, a border and height -13, where the minus sign means
    // character height, not cell height.
    if (e->style == nullptr) {
        void* block = nullptr;
        if (CSLAlloc(static_cast<std::int32_t>(sizeof(CslCellStyle)), &block) != 0 || block == nullptr)
            return;
        auto* s = static_cast<CslCellStyle*>(block);
        set(s, Field::TextColorIndex, 1);
        set(s, Field::Height, -13);
        set(s, Field::Border, 1);
        e->style = s;
    }
    enable_items({1072, 1073, 1074}, true);
    check_item(1073, get(e->style, Field::Border) != 0);
    send_dlg_item_message(hwnd(), 1074, CB_SETCURSEL,
                          static_cast<WParam>(swatch_position(get(e->style, Field::BackColorIndex))));
    redraw_dimension_preview();
}

// Stores the button's state and leaves the preview as it is, since draw_preview does not read the
// border field.
void CStylePage::border_clicked() {
    VicStyleEntry* e = selected_dimension();
    if (e == nullptr || e->style == nullptr) return;
    set(e->style, Field::Border, item_checked(1073) ? 1 : 0);
}

void CStylePage::color_chosen() {
    VicStyleEntry* e = selected_dimension();
    if (e == nullptr || e->style == nullptr) return;
    const LResult pos = send_dlg_item_message(hwnd(), 1074, CB_GETCURSEL);
    if (pos > 0 && pos < 17) {
        set(e->style, Field::BackColor, kSwatchColors[pos].rgb);
        set(e->style, Field::BackColorIndex, kSwatchColors[pos].index);
    } else {
        set(e->style, Field::BackColor, 0);
        set(e->style, Field::BackColorIndex, 0);
    }
    // Without clearing, a change to no colour would leave the old fill standing, as draw_preview
    // then fills nothing.
    clear_preview(1023);
    redraw_dimension_preview();
}

// Edits the record in place, so the caller has nothing to store afterwards. The face name is owned
// by the record and comes from CSLAlloc, to match the CSLFree that releases it on the next change.
void CStylePage::format(CslCellStyle* s, int preview, const std::string& label) {
    FontDialog fd;
    fd.owner = hwnd();
    fd.flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
    fd.font = font_of(s);
    // A text colour of 0 is not passed on, and the dialog then opens with the default colour of
    // its FontSpec.
    if (get(s, Field::TextColor) != 0) fd.font.color = static_cast<Color>(get(s, Field::TextColor));
    // Leaving the dialog without a choice returns before the record is touched.
    if (!choose_font(fd)) return;
    (void)CSLFree(s->font_name);
    // Cleared before the allocation, so that a failure there leaves a null name, which font_of
    // accepts, and not a pointer to freed memory.
    s->font_name = nullptr;
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(fd.font.face.size() + 1), &block) != 0 || block == nullptr) return;
    std::memcpy(block, fd.font.face.c_str(), fd.font.face.size() + 1);
    s->font_name = static_cast<char*>(block);
    set(s, Field::Height, fd.font.height);
    set(s, Field::PointSize, fd.font.point_size);
    set(s, Field::Bold, fd.font.weight == 700 ? 1 : 0);
    set(s, Field::Italic, fd.font.italic ? 1 : 0);
    set(s, Field::Underline, fd.font.underline ? 1 : 0);
    set(s, Field::StrikeOut, fd.font.strike_out ? 1 : 0);
    set(s, Field::TextColor, static_cast<std::int32_t>(fd.font.color));
    set(s, Field::TextColorIndex, color_index_of(static_cast<std::int32_t>(fd.font.color)));
    clear_preview(preview);
    // 1023 is the dimension preview, the one that also shows a background colour.
    draw_preview(preview, s, label, preview == 1023);
}

void CStylePage::redraw_kind_preview(int list_id) {
    const Kind* k = selected_kind(list_id);
    // This check also keeps the posted redraw from filling the preview of a kind that is switched
    // off.
    if (k == nullptr || (flags_ & k->bit) == 0) return;
    const VicStyleEntry* e = entry_at(copy_, k->entry);
    if (e != nullptr && e->style != nullptr)
        draw_preview(k->preview, e->style, app().load_string(k->string), false);
}

void CStylePage::redraw_dimension_preview() {
    const VicStyleEntry* e = selected_dimension();
    if (e != nullptr && e->enabled != 0 && e->style != nullptr)
        draw_preview(1023, e->style, e->name != nullptr ? e->name : "", true);
}

// The update forces the static to paint itself now. Left pending, that paint could come after
// draw_preview and wipe out the sample.
void CStylePage::clear_preview(int preview) const {
    const Hwnd s = item(preview);
    invalidate(s);
    update_window(s);
}

// Paints directly over the static, so the sample is lost whenever the static repaints; the page's
// paint handler posts a redraw for that reason. The fill must come before the text, which is drawn
// transparently so that the background shows through.
void CStylePage::draw_preview(int preview, const CslCellStyle* s, const std::string& label,
                              bool with_back) const {
    const Hwnd w = item(preview);
    if (w == nullptr || s == nullptr) return;
    DrawContext* dc = get_dc(w);
    if (dc == nullptr) return;
    const FontSpec f = font_of(s);
    const FontHandle old_font = dc->select_font(create_font(f.height, f.weight, f.face));
    const Color old_text = dc->set_text_color(static_cast<Color>(get(s, Field::TextColor)));
    dc->set_transparent(true);
    if (with_back && get(s, Field::BackColorIndex) != 0)
        dc->fill_rect(client_rect(w), static_cast<Color>(get(s, Field::BackColor)));
    dc->text_out(0, 0, label);
    // Drops a paint still pending for the static, which would otherwise erase the sample just
    // drawn.
    validate(w);
    // The earlier font and text colour go back in before the context is released.
    dc->select_font(old_font);
    dc->set_text_color(old_text);
    release_dc(w, dc);
}

}  // namespace cvn::sheetui
