// What steps 3 and 4 share: the sample grid of the data columns, the lists
// of data column numbers and row dimensions, and a list box of the items
// the page edits (restrictions or sort keys) with its Add, Replace and
// Delete buttons.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "item_list.hpp"
#include "wizard_page.hpp"

namespace cvn::wizard {

// The buttons that edit the list, and the row dimension list.
inline constexpr int kAddButton = 701;
inline constexpr int kReplaceButton = 702;
inline constexpr int kDeleteButton = 704;
inline constexpr int kDimensionList = 607;

class CItemsPage : public CWizardPage {
protected:
    // items: the model's list the page edits, shown in list box list_id.
    CItemsPage(WizardRun& wizard, int template_id, std::uint32_t help_context, winui::Hwnd parent,
               int grid_id, int list_id, CItemList& items);

    // Adds the item being edited to the model and the list box; false when
    // it was not added.
    virtual bool add_edited() = 0;
    // Puts an item of the list into the controls being edited.
    virtual void load_item(const CListItem& item) = 0;
    virtual bool edited_complete() const = 0;

    // Page state after the common initialisation: grid filled (n_), no
    // line selected, nothing pending, the list box's tab stops set and
    // filled from the items.
    void init_items(int tab_stop_1, int tab_stop_2);
    // "1" to N into the drop-down list id.
    void fill_columns(int id) const;
    // The index in `radios` of the one checked, -1 for none; and checking
    // the one at `index` alone (-1: none).
    int checked_radio(std::initializer_list<int> radios) const;
    void check_radio(std::initializer_list<int> radios, int index) const;
    // The row dimensions into the dimension list, showing `shown` (nothing
    // when empty or not among them).
    void fill_row_dimensions(const std::string& shown) const;
    int combo_index(int id) const;
    void set_combo_index(int id, int index) const;
    std::string combo_text(int id) const;
    // The list box refilled from the items, no line selected.
    void refill_list() const;
    // Add enabled when the item being edited is complete, Replace when it
    // is complete and a line is selected; neither is disabled here.
    void enable_add() const;
    // "Sloupec" and the 1-based column number.
    static std::string column_text(std::int32_t column);
    // A message box of the library's strings; errors are captioned with
    // the error caption, questions with the wizard's title.
    int error(std::uint32_t text_id, int focus_id) const;
    bool ask(std::uint32_t text_id) const;

    std::int32_t n_ = 0;  // data columns of the sample grid
    int selected_ = -1;   // the selected list line
    bool pending_ = false;
    CItemList& items_;

private:
    void line_selected();
    void replace_selected();
    void delete_selected();

    int grid_id_;
    int list_id_;
};

}  // namespace cvn::wizard
