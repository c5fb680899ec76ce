// vicGetStyles: dialog 103 on a working copy of a database's style set.
// Kind check boxes with their Format... buttons, the dimension styles
// (list, enable, border, background colour in an owner-drawn colour list),
// live samples drawn into statics, and help at context 60008 from the Help
// button and from F1 through a message-filter hook that lives only while
// the dialog runs.
#include <memory>
#include <string>

#include "clues_app.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/draw.hpp"
#include "style_model.hpp"
#include "export_guard.hpp"

namespace cvn::clues {
namespace {

using namespace winui;

// Edits a style set on a private copy and gives it to the database only when the user presses OK.
// vicGetStyles makes the copy, runs StyleDialog under the F1 hook, then swaps the copy in and
// writes the profile. Inside the dialog, font and dimension changes go straight into the copy's
// records, while the kind check boxes live in flags_ and reach the mask only at the end. Samples
// are drawn directly onto static controls, which do not remember them, so each WM_PAINT posts
// kRepaintSamples to have them drawn again.
constexpr std::uint32_t kRepaintSamples = WM_USER + 1;

// Colour list positions: the colour index each stands for; position 0
// ("Žádná") is no background.
constexpr std::int32_t kListIndex[17] = {0, 1, 9, 10, 12, 11, 13, 14, 16, 15, 3, 4, 6, 5, 7, 8, 2};

// The reverse of kListIndex: index 9 is found at row 2. An index of 0, or one the table lacks,
// falls through to row 0, no background.
int position_of_index(std::int32_t index) {
    for (int p = 1; p < 17; ++p)
        if (kListIndex[p] == index) return p;
    return 0;
}

// The owner-drawn colour list: a swatch and the colour's name per line.
class ColorComboBox : public Wnd {
public:
    void measure_item(MeasureItemStruct& m) const {
        m.item_height = static_cast<std::uint32_t>(font_height(0));
    }

    void draw_item(const DrawItemStruct& d) const {
        DrawContext* dc = d.dc;
        if (dc == nullptr) return;
        // A pure focus change draws just the rectangle and leaves the row as it is. The test is
        // for equality, so an action that combines focus with other bits goes on to the full
        // drawing.
        if (d.item_action == ODA_FOCUS) {
            dc->draw_focus_rect(d.rect);
            return;
        }
        const bool selected =
            (d.item_state & ODS_SELECTED) != 0 && (d.item_action & (ODA_DRAWENTIRE | ODA_SELECT)) != 0;
        const Color text = selected ? 0xFFFFFF : sys_color(SysColor::WindowText);
        const Color back = selected ? sys_color(SysColor::Highlight) : 0xFFFFFF;
        dc->fill_rect(d.rect, back);
        // Item -1 stands for an empty selection: the background is filled, but there is no row to
        // fetch a name for.
        if (d.item_id == -1) return;
        // Row 0 means no colour and on_init_dialog gives it no item data, so it gets no swatch.
        if (d.item_id != 0) {
            // In a row from (0, 0) with bottom 16, the swatch covers x 2 to 25 and y 2 to 12; the
            // name starts at x 30, clear of it.
            const Rect swatch{d.rect.left + 2, d.rect.top + 2, d.rect.left + 25, d.rect.bottom - 4};
            dc->fill_rect(swatch, static_cast<Color>(d.item_data));
            dc->line({swatch.left, swatch.top}, {swatch.right, swatch.top});
            dc->line({swatch.right, swatch.top}, {swatch.right, swatch.bottom});
            dc->line({swatch.right, swatch.bottom}, {swatch.left, swatch.bottom});
            dc->line({swatch.left, swatch.bottom}, {swatch.left, swatch.top});
        }
        const LResult len = send_message(d.hwnd_item, CB_GETLBTEXTLEN, static_cast<WParam>(d.item_id));
        // CB_GETLBTEXT also writes a closing zero, so a name of 5 bytes needs a buffer of 6, cut
        // back to 5 afterwards. On an error the length is negative, the text is not requested and
        // the name stays empty.
        std::string name(static_cast<std::size_t>(len > 0 ? len : 0) + 1, '\0');
        if (len >= 0)
            send_message(d.hwnd_item, CB_GETLBTEXT, static_cast<WParam>(d.item_id),
                         reinterpret_cast<LParam>(name.data()));
        name.resize(static_cast<std::size_t>(len > 0 ? len : 0));
        const Color old_text = dc->set_text_color(text);
        const Color old_back = dc->set_back_color(back);
        dc->text_out(d.rect.left + 30, d.rect.top + 2, name);
        dc->set_text_color(old_text);
        dc->set_back_color(old_back);
    }
};

// Bold maps to weight 700 and anything else to 0; choose_style_font maps back by testing for
// exactly 700. Point size and text colour are not carried over, so callers handle colour
// themselves. A null record gives the default font with weight 0.
FontSpec style_to_font(const CslCellStyle* s) {
    FontSpec f;
    f.weight = 0;
    if (s == nullptr) return f;
    f.height = get(s, Field::Height);
    f.weight = get(s, Field::Bold) != 0 ? 700 : 0;
    f.italic = get(s, Field::Italic) != 0;
    f.underline = get(s, Field::Underline) != 0;
    f.strike_out = get(s, Field::StrikeOut) != 0;
    if (s->font_name != nullptr) f.face = s->font_name;
    return f;
}

// The five kind flags exchanged with the check boxes.
struct StyleFlags {
    // Filled from the mask at construction and from the check boxes on each click. Until OK they
    // are the only place where a changed kind choice is held.
    int parent = 0, child = 0, shared = 0, read_only = 0, read_write = 0;
};

// One row ties a kind's three controls to its entry, given as a byte offset into VicStyleSet, and
// to its member of StyleFlags, so the same handlers serve every kind.
struct KindControls {
    int check;
    int format;
    int sample;
    const char* text;
    std::size_t entry;
    int StyleFlags::*flag;
};

const KindControls kKindControls[] = {
    {1000, 1007, 1016, "Parent", offsetof(VicStyleSet, parent), &StyleFlags::parent},
    {1004, 1012, 1017, "Child", offsetof(VicStyleSet, child), &StyleFlags::child},
    {1003, 1011, 1019, "Shared", offsetof(VicStyleSet, shared), &StyleFlags::shared},
    {1001, 1009, 1021, "Read Only", offsetof(VicStyleSet, readOnly), &StyleFlags::read_only},
    {1002, 1010, 1022, "Read/Write", offsetof(VicStyleSet, readWrite), &StyleFlags::read_write},
};

class StyleDialog : public Dialog {
public:
    StyleDialog(VicStyleSet& set, std::string title, Hwnd owner)
        : Dialog(cvn::clues::app(), kStyleDialog, owner), set_(set), title_(std::move(title)) {
        flags_.parent = (set.mask & VIC_PARENT) != 0;
        flags_.child = (set.mask & VIC_CHILD) != 0;
        flags_.shared = (set.mask & VIC_SHARED) != 0;
        flags_.read_only = (set.mask & VIC_READ_ONLY) != 0;
        flags_.read_write = (set.mask & VIC_READ_WRITE) != 0;
        for (const KindControls& k : kKindControls) {
            // The handlers keep a reference to k, which is valid because k names an element of the
            // static table; rows from a local table would be gone by the time of a click.
            on_command(k.check, BN_CLICKED, [this, &k] { kind_clicked(k); });
            on_command(k.format, BN_CLICKED, [this, &k] {
                // Unlike a dimension, a kind without a record is not given one here; the button
                // then does nothing.
                const VicStyleEntry* e = entry_at(&set_, k.entry);
                if (e != nullptr && e->style != nullptr) choose_style_font(e->style, k.sample, k.text);
            });
        }
        on_command(1005, BN_CLICKED, [this] { dimension_on_off(); });
        on_command(1006, BN_CLICKED, [this] { border_clicked(); });
        on_command(1013, BN_CLICKED, [this] { dimension_format(); });
        on_command(1014, CBN_SELCHANGE, [this] { dimension_selected(); });
        on_command(1015, CBN_SELCHANGE, [this] { color_selected(); });
        on_command(1100, BN_CLICKED, [this] { (void)app().win_help(hwnd(), kHelpContext); });
        // The begin and end pair marks the dialog as painted; without it WM_PAINT would keep
        // coming. The samples wait for a posted message, handled on a later turn of the message
        // loop.
        on_message(WM_PAINT, [this](WParam, LParam) {
            (void)begin_paint(hwnd());
            end_paint(hwnd());
            post_message(hwnd(), kRepaintSamples);
            return LResult{0};
        });
        on_message(kRepaintSamples, [this](WParam, LParam) {
            repaint_samples();
            return LResult{0};
        });
        // Windows sends the measure and draw requests of an owner-drawn control to its parent, so
        // the dialog passes them on to colors_ by control id.
        on_message(WM_MEASUREITEM, [this](WParam, LParam lp) {
            auto* m = reinterpret_cast<MeasureItemStruct*>(lp);
            if (m != nullptr && m->ctl_id == 1015) colors_.measure_item(*m);
            return LResult{1};
        });
        on_message(WM_DRAWITEM, [this](WParam, LParam lp) {
            const auto* d = reinterpret_cast<const DrawItemStruct*>(lp);
            if (d != nullptr && d->ctl_id == 1015) colors_.draw_item(*d);
            return LResult{1};
        });
    }

    // Reads flags_ and not the controls, so it still works after the dialog window has closed.
    std::uint32_t chosen_mask() const {
        return (flags_.parent ? VIC_PARENT : 0) | (flags_.child ? VIC_CHILD : 0) |
               (flags_.shared ? VIC_SHARED : 0) | (flags_.read_only ? VIC_READ_ONLY : 0) |
               (flags_.read_write ? VIC_READ_WRITE : 0);
    }

protected:
    // Runs in both directions: update_data(false) fills the controls and update_data(true) reads
    // them back. Boxes 1005 and 1006 are absent because they belong to the selected dimension and
    // are read directly.
    void do_data_exchange(DataExchange& dx) override {
        dx.check(1001, flags_.read_only);
        dx.check(1002, flags_.read_write);
        dx.check(1003, flags_.shared);
        dx.check(1000, flags_.parent);
        dx.check(1004, flags_.child);
        dx.text(1023, title_);
        dx.control(1015, colors_);
    }

    bool on_init_dialog() override {
        // Must come first: the loop below decides which buttons to enable from the check boxes
        // this call sets.
        update_data(false);
        for (const KindControls& k : kKindControls) enable_item(k.format, item_checked(k.check));
        const bool dim_on = item_checked(1005);
        for (int id : {1013, 1015, 1006}) enable_item(id, dim_on);
        // Rows 1 to 16 carry their RGB value as item data, which draw_item paints as the swatch
        // and color_selected stores in the record.
        for (std::uint32_t i = 0; i < 17; ++i) {
            const std::string name = app().load_string(kStrFirstColor + i);
            send_dlg_item_message(hwnd(), 1015, CB_INSERTSTRING, i, reinterpret_cast<LParam>(name.c_str()));
            if (i > 0)
                send_dlg_item_message(hwnd(), 1015, CB_SETITEMDATA, i,
                                      static_cast<LParam>(color_index_to_rgb(kListIndex[i])));
        }
        if (set_.dimensions != nullptr && set_.dimensionCount > 0) {
            for (std::uint32_t i = 0; i < set_.dimensionCount; ++i) {
                const VicStyleEntry* e = set_.dimensions[i];
                const char* name = e != nullptr && e->name != nullptr ? e->name : "";
                // Inserting at a given position bypasses the list's CBS_SORT style. The row number
                // must equal the index in set_.dimensions, because selected_entry uses it as one.
                send_dlg_item_message(hwnd(), 1014, CB_INSERTSTRING, i, reinterpret_cast<LParam>(name));
            }
            send_dlg_item_message(hwnd(), 1014, CB_SETCURSEL, 0);
            // CB_SETCURSEL sends no CBN_SELCHANGE, so the controls for the first dimension are
            // filled by a direct call.
            dimension_selected();
        }
        return true;
    }

private:
    // The selected dimension entry, null when none.
    VicStyleEntry* selected_entry() const {
        // With no selection the answer is CB_ERR, which is negative; the bounds are checked before
        // the row is used as an index.
        const LResult sel = send_dlg_item_message(hwnd(), 1014, CB_GETCURSEL);
        if (sel < 0 || set_.dimensions == nullptr || static_cast<std::uint32_t>(sel) >= set_.dimensionCount)
            return nullptr;
        return set_.dimensions[sel];
    }

    // Gives an entry without a record the default of a new dimension
    // style; kVicFailed when memory runs out (the entry stays without).
    static Status ensure_record(VicStyleEntry& e) {
        if (e.style != nullptr) return {};
        e.style = new_style();
        if (e.style == nullptr) return kVicFailed;
        set_dimension_default(e.style);
        return {};
    }

    // Makes the static repaint itself at once, wiping the old sample. If the repaint were left
    // pending, it could come after a new sample was drawn and erase it.
    void clear_sample(int id) const {
        const Hwnd s = item(id);
        invalidate(s);
        update_window(s);
    }

    void draw_sample(const FontSpec& font, Color text, Color back, std::int32_t back_index, int id,
                     std::string_view label) const {
        const Hwnd s = item(id);
        if (s == nullptr) return;
        DrawContext* dc = get_dc(s);
        if (dc == nullptr) return;
        // The font must stay alive while it is selected, so the old one is put back before f goes
        // out of scope.
        const FontHandle f = create_font(font.height, font.weight, font.face);
        const FontHandle old_font = dc->select_font(f);
        const Color old_text = dc->set_text_color(text);
        const Rect r = client_rect(s);
        dc->set_transparent(true);
        // The index decides whether there is a background, not the colour, since an RGB value of 0
        // is also black.
        if (back_index != 0) dc->fill_rect(r, back);
        dc->draw_text(label, r, 0);
        // Marks the static as painted, so that a repaint already pending does not cover the
        // sample.
        validate(s);
        dc->select_font(old_font);
        dc->set_text_color(old_text);
        release_dc(s, dc);
    }

    // Kind samples are drawn without a background, matching their profile values, which store
    // none.
    void draw_record(const CslCellStyle* rec, int id, std::string_view label, bool with_back) const {
        if (rec == nullptr) return;
        draw_sample(style_to_font(rec), static_cast<Color>(get(rec, Field::TextColor)),
                    static_cast<Color>(get(rec, Field::BackColor)),
                    with_back ? get(rec, Field::BackColorIndex) : 0, id, label);
    }

    void draw_dimension_sample(const VicStyleEntry& e) const {
        draw_record(e.style, 1020, e.name != nullptr ? e.name : "", true);
    }

    void kind_clicked(const KindControls& k) {
        // Brings flags_ up to date before the flag is read through the member pointer.
        update_data(true);
        const bool on = flags_.*k.flag != 0;
        enable_item(k.format, on);
        const VicStyleEntry* e = entry_at(&set_, k.entry);
        if (on && e != nullptr)
            draw_record(e->style, k.sample, k.text, false);
        else
            clear_sample(k.sample);
    }

    void dimension_selected() {
        VicStyleEntry* e = selected_entry();
        if (e == nullptr) return;
        clear_sample(1020);
        // An entry without a record shows the border as checked. Any value but 0 counts as on, so
        // a stored 2 is checked as well.
        check_item(1006, e->style == nullptr || get(e->style, Field::Border) != 0);
        const std::int32_t index = e->style != nullptr ? get(e->style, Field::BackColorIndex) : 0;
        send_dlg_item_message(hwnd(), 1015, CB_SETCURSEL, static_cast<WParam>(position_of_index(index)));
        const bool on = e->enabled != 0;
        check_item(1005, on);
        for (int id : {1013, 1006, 1015}) enable_item(id, on);
        if (on && e->style != nullptr) draw_dimension_sample(*e);
    }

    void dimension_on_off() {
        VicStyleEntry* e = selected_entry();
        if (e == nullptr) return;
        const bool on = item_checked(1005);
        // Switching off changes only this flag. The record stays, so switching on again brings
        // back the same style.
        e->enabled = on ? 1 : 0;
        for (int id : {1013, 1015, 1006}) enable_item(id, on);
        clear_sample(1020);
        if (on && ensure_record(*e).ok()) draw_dimension_sample(*e);
    }

    // The sample does not show the border, so nothing is redrawn. After a click the record holds 1
    // or 0, even if it held 2 before.
    void border_clicked() {
        VicStyleEntry* e = selected_entry();
        if (e == nullptr || !ensure_record(*e).ok()) return;
        set(e->style, Field::Border, item_checked(1006) ? 1 : 0);
    }

    void color_selected() {
        VicStyleEntry* e = selected_entry();
        if (e == nullptr) return;
        // The old sample has to go first: with no background chosen, draw_sample fills nothing and
        // the previous colour would show through.
        clear_sample(1020);
        if (!ensure_record(*e).ok()) return;
        const LResult pos = send_dlg_item_message(hwnd(), 1015, CB_GETCURSEL);
        // Covers both row 0, "Žádná", and the negative answer for no selection.
        if (pos <= 0) {
            set(e->style, Field::BackColor, 0);
            set(e->style, Field::BackColorIndex, 0);
        } else {
            const auto rgb = static_cast<std::int32_t>(
                send_dlg_item_message(hwnd(), 1015, CB_GETITEMDATA, static_cast<WParam>(pos)));
            set(e->style, Field::BackColor, rgb);
            set(e->style, Field::BackColorIndex, rgb_to_color_index(rgb));
        }
        draw_dimension_sample(*e);
    }

    void dimension_format() {
        VicStyleEntry* e = selected_entry();
        // The font dialog starts from the record and writes back into it, so an entry without one
        // gets the default first.
        if (e == nullptr || !ensure_record(*e).ok()) return;
        choose_style_font(e->style, 1020, e->name != nullptr ? e->name : "");
    }

    void choose_style_font(CslCellStyle* rec, int sample, std::string_view label) {
        FontDialog fd;
        fd.owner = hwnd();
        // CF_INITTOLOGFONTSTRUCT opens the dialog on the record's current font; CF_EFFECTS adds
        // the underline, strikeout and colour choices.
        fd.flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
        fd.font = style_to_font(rec);
        // A text colour of 0 is not passed on; the dialog then starts with the default colour of
        // its font.
        if (get(rec, Field::TextColor) != 0) fd.font.color = static_cast<Color>(get(rec, Field::TextColor));
        if (!choose_font(fd)) return;
        // The record owns its name block, so the new copy is made first and the old block is then
        // freed and replaced.
        char* name = copy_text(fd.font.face);
        free_block(rec->font_name);
        rec->font_name = name;
        if (name == nullptr) return;  // no face name could be kept: nothing else changes
        set(rec, Field::PointSize, fd.font.point_size);
        set(rec, Field::Height, fd.font.height);
        set(rec, Field::Bold, fd.font.weight == 700 ? 1 : 0);
        set(rec, Field::Italic, fd.font.italic ? 1 : 0);
        set(rec, Field::Underline, fd.font.underline ? 1 : 0);
        set(rec, Field::StrikeOut, fd.font.strike_out ? 1 : 0);
        set(rec, Field::TextColor, static_cast<std::int32_t>(fd.font.color));
        set(rec, Field::TextColorIndex, rgb_to_color_index(static_cast<std::int32_t>(fd.font.color)));
        clear_sample(sample);
        draw_sample(fd.font, static_cast<Color>(get(rec, Field::TextColor)),
                    static_cast<Color>(get(rec, Field::BackColor)), get(rec, Field::BackColorIndex), sample,
                    label);
    }

    // Draws only what is switched on: the dimension by its enabled field, the kinds by flags_. A
    // kind entry may lack a record, which draw_record skips.
    void repaint_samples() {
        if (const VicStyleEntry* e = selected_entry(); e != nullptr && e->enabled != 0 && e->style != nullptr)
            draw_dimension_sample(*e);
        for (const KindControls& k : kKindControls) {
            const VicStyleEntry* e = entry_at(&set_, k.entry);
            if (flags_.*k.flag != 0 && e != nullptr) draw_record(e->style, k.sample, k.text, false);
        }
    }

    // Borrowed from the caller and changed as the user works, so it must outlive the dialog.
    // Cancel can discard the changes only because vicGetStyles passes a copy.
    VicStyleSet& set_;
    std::string title_;
    StyleFlags flags_;
    ColorComboBox colors_;
};

// The F1 hook: help at the dialog's context for F1 in the dialog's loop.
Hhook g_help_hook = nullptr;

LResult help_hook(int code, WParam wp, LParam lp) {
    // Windows requires a hook to pass negative codes on without acting on them.
    if (code < 0) return call_next_hook(g_help_hook, code, wp, lp);
    const auto* m = reinterpret_cast<const Msg*>(lp);
    if (code == MSGF_DIALOGBOX && m != nullptr && m->message == WM_KEYDOWN && m->wparam == VK_F1) {
        (void)app().win_help(m->hwnd, kHelpContext);
        // A nonzero answer marks the key as handled, so the dialog does not process it; the 0
        // below lets every other message through.
        return 1;
    }
    return 0;
}

// Installs the hook for the lifetime of the object.
class HelpHook {
public:
    // The handle is kept in one global, so only one such object may exist at a time. If the hook
    // cannot be set, the handle is null and the dialog runs without F1 help.
    HelpHook() { g_help_hook = set_windows_hook(WH_MSGFILTER, &help_hook); }
    ~HelpHook() {
        if (g_help_hook != nullptr) (void)unhook_windows_hook(g_help_hook);
        g_help_hook = nullptr;
    }
    HelpHook(const HelpHook&) = delete;
    HelpHook& operator=(const HelpHook&) = delete;
};

// A style set of the library's own, freed through vicFreeStyles.
struct StyleSetFree {
    // vicFreeStyles takes the address of a pointer; here that is the local parameter, so the
    // owner's own pointer is not touched.
    void operator()(void* set) const noexcept { (void)vicFreeStyles(&set); }
};
using StyleSetPtr = std::unique_ptr<void, StyleSetFree>;

}  // namespace
}  // namespace cvn::clues

using namespace cvn::clues;

// Answers 0 for both OK and Cancel and 1 for a failure, so the caller cannot tell from the answer
// whether the styles changed.
CVNCLUES_API int32_t vicGetStyles(void* owner, CslDatabaseRecord* database) {
    return guarded([&]() -> std::int32_t {
        if (database == nullptr || database->styles == nullptr) return 1;
        const std::string title = database_name(*database);
        void* made = nullptr;
        const std::int32_t copied = vicCopyWorkingStyles(database->styles, &made);
        StyleSetPtr copy(made);  // a copy not taken by the database is freed on every path
        if (copied != 0) return 1;
        std::intptr_t result = -1;
        std::uint32_t mask = 0;
        {
            StyleDialog dlg(*static_cast<VicStyleSet*>(copy.get()), title,
                            static_cast<cvn::winui::Hwnd>(owner));
            // Declared after the dialog, so the hook is removed before the dialog object is
            // destroyed, and also when do_modal throws.
            HelpHook hook;
            result = dlg.do_modal();
            mask = dlg.chosen_mask();
        }
        // Cancel leaves the database as it was, and the copy is freed by its owner. Any other
        // result, such as -1, is a failure.
        if (result != cvn::winui::IDOK) return result == cvn::winui::IDCANCEL ? 0 : 1;
        // Until now the copy carried the mask it was made with; the check boxes count only from
        // here.
        static_cast<VicStyleSet*>(copy.get())->mask = mask;
        (void)vicFreeStyles(&database->styles);
        // The old set was freed just before, so the field must be refilled before vicWriteStyles
        // reads it. Releasing the pointer keeps the new set from being freed on return.
        database->styles = copy.release();  // the database owns the chosen styles now
        (void)vicWriteStyles(database);
        // The result of the write is not looked at: 0 says that the record has the new styles, not
        // that the profile was saved.
        return 0;
    });
}
