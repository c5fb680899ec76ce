// The Style page of the options sheet: which member kinds, data-cell kinds
// and dimensions get a cell format, and each format's font, colours and
// border, edited in place in a working copy of the database's style set.
// Only the enable mask waits for OK.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/winui/controls.hpp"
#include "cvnclues.h"
#include "options_pages.hpp"

namespace cvn::sheetui {

// An owner-drawn list whose items carry a check state (item data 0 or 1):
// a press within the first 16 pixels of an item or Space toggles it.
class CStyleCheckList : public winui::Wnd {
public:
    void draw_item(const winui::DrawItemStruct& d) const;
    // The item under the point (client coordinates), -1 for none.
    int item_from_point(winui::Point p) const;
    bool checked(int index) const;
    void set_checked(int index, bool on) const;

protected:
    winui::LResult window_proc(std::uint32_t msg, winui::WParam wp, winui::LParam lp) override;

private:
    void toggle(int index) const;
};

// The owner-drawn colour list: a swatch and the colour's name per line.
class CColorSwatchCombo : public winui::Wnd {
public:
    static void measure_item(winui::MeasureItemStruct& m);
    void draw_item(const winui::DrawItemStruct& d) const;
};

// The 17 colours of the list: its position, string, colour and the host
// palette's colour index.
struct SwatchColor {
    std::uint32_t string;
    std::int32_t rgb;  // -1 for none
    std::int32_t index;
};
extern const SwatchColor kSwatchColors[17];
// The list position of a colour index (0 for 0 and unknown ones), and the
// colour index of a colour (0 for one not in the list).
int swatch_position(std::int32_t color_index);
std::int32_t color_index_of(std::int32_t rgb);

// The nine kinds of the page's enable bits.
inline constexpr std::uint32_t kStylePageBits = VIC_PARENT | VIC_CHILD | VIC_SHARED | VIC_READ_ONLY |
                                                VIC_READ_WRITE | VIC_FORMULA | VIC_DYNAMIC | VIC_ANNEXED |
                                                VIC_DRILL_THROUGH;

class CStylePage : public COptionsPage {
public:
    CStylePage(COptionsSheet& sheet, VicStyleSet* copy, std::string label);
    // The enable mask the page stands for: the bits of its nine flags.
    std::uint32_t mask() const { return flags_ & kStylePageBits; }
    // A member or cell kind of the lists.
    struct Kind;

protected:
    bool on_init_dialog() override;
    void do_data_exchange(winui::DataExchange& dx) override;
    void apply_rules(bool) override {}

private:
    void kind_selected(int list_id);
    void dimension_selected();
    VicStyleEntry* selected_dimension() const;
    const Kind* selected_kind(int list_id) const;
    void border_clicked();
    void color_chosen();
    void format(CslCellStyle* style, int preview, const std::string& label);
    void redraw_kind_preview(int list_id);
    void redraw_dimension_preview();
    void draw_preview(int preview, const CslCellStyle* style, const std::string& label, bool with_back) const;
    void clear_preview(int preview) const;
    void end_sheet_cancelled();

    VicStyleSet* copy_;
    std::string label_;
    std::uint32_t flags_;
    CStyleCheckList members_, dimensions_, cells_;
    CColorSwatchCombo colors_;
};

}  // namespace cvn::sheetui
