// The step pages: step 1 starts a new query or opens one, step 2 lays out
// the dimensions, step 3 sets top and bottom rows and value restrictions,
// step 4 the sort keys, step 5 chooses where the data goes and saves the
// query.
#pragma once

#include <cstdint>
#include <string>

#include <string_view>
#include <vector>

#include "items_page.hpp"
#include "layout_geometry.hpp"
#include "panel.hpp"
#include "wizard_page.hpp"

namespace cvn::wizard {

class CStartPage : public CWizardPage {
public:
    CStartPage(WizardRun& wizard, winui::Hwnd parent);

protected:
    bool on_init_dialog() override;
    // Next and Finish: the query model built from the choice.
    void on_ok() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    void open_clicked();
    void choice_clicked();
    bool build_model();
    std::string location_text() const;

    std::string query_name_;
    int choice_ = 0;  // 0 new query, 1 open a query
    std::int32_t open_option_ = 1;
    bool query_chosen_ = false;
};

class CLayoutPage : public CWizardPage {
public:
    CLayoutPage(WizardRun& wizard, winui::Hwnd parent);
    // The page's area of that kind (null before the page is shown).
    CPanel* area(AreaKind kind) const;

protected:
    // Showing the layout counts as changing the query; a tile per
    // dimension of the page, column and row lists.
    bool on_init_dialog() override;
    // Next and Finish: the area lists rebuilt from the tiles, then the
    // layout checked; the page stays when a check fails.
    void on_ok() override;

private:
    void place_controls();
    void rebuild_list(const CPanel& area);
    bool check_layout();
    bool column_limit_passed();
    void tile_mouse(CTile& tile, std::uint32_t msg, winui::Point p);
    void drop(winui::Point at);
    AreaKind area_at(winui::Point p) const;
    void select_members(CTile& tile);
    // The insertion marker while dragging over `at` (page coordinates).
    void track(winui::Point at);
    void erase_marks();
    void highlight(CTile& tile);
    winui::Rect area_rect(AreaKind kind) const;

    CPanel* page_ = nullptr;
    CPanel* column_ = nullptr;
    CPanel* row_ = nullptr;
    winui::Rect page_rect_, row_rect_, column_rect_;
    bool dragging_ = false;
    CTile* dragged_ = nullptr;
    // The marker shown: its tile and whether at the far edge (-1: none).
    int marker_tile_ = -1;
    bool marker_far_ = false;
    AreaKind marker_area_ = AreaKind::kNone;
};

// A top or bottom count as typed: an integer from 1 to 8000, blanks and
// tabs around it allowed.
bool parse_count(std::string_view text, std::int32_t& count);

// The two pages' own controls.
void add_filter_items(std::vector<winui::ItemTemplate>& items);
void add_sort_items(std::vector<winui::ItemTemplate>& items);

class CFilterPage : public CItemsPage {
public:
    CFilterPage(WizardRun& wizard, winui::Hwnd parent);

protected:
    bool on_init_dialog() override;
    // Next and Finish: a pending restriction offered (string 24), the
    // controls read and the limits stored; the page stays when that fails.
    void on_ok() override;
    // Back: as Next.
    void on_back() override;
    // Add: string 34 (and pending) for an incomplete restriction, string
    // 62 for a value that is not a number.
    bool add_edited() override;
    void load_item(const CListItem& restriction) override;
    bool edited_complete() const override;

private:
    struct Limits {
        bool top = false, bottom = false;
        std::int32_t top_count = 0, bottom_count = 0;
    };
    // Operand kind of the radios: 0 value, 1 other column, 2 missing, -1.
    int kind() const;
    void set_kind(int kind) const;
    void enable_operand() const;
    void enable_limits() const;
    void clear_edited();
    // The counts of checked boxes (string 57347) and, unless the user is
    // still editing it, the value (string 62).
    bool read_controls(Limits& out) const;
    bool leave();

    // Set while the user edits the restriction: the value is not checked
    // as a number until it is added.
    bool quiet_ = false;
};

class CSortPage : public CItemsPage {
public:
    CSortPage(WizardRun& wizard, winui::Hwnd parent);

protected:
    bool on_init_dialog() override;
    // Next asks string 26 for a pending key, Finish does not; both store
    // the dimension sorted across.
    void on_ok() override;
    void on_back() override;
    // An incomplete key is not added, silently.
    bool add_edited() override;
    void load_item(const CListItem& key) override;
    bool edited_complete() const override;

private:
    // 0 descending, 1 ascending, -1 none chosen.
    int order() const;
    void set_order(int order) const;
    bool leave(bool finishing);
};

class CFinishPage : public CWizardPage {
public:
    CFinishPage(WizardRun& wizard, winui::Hwnd parent);

protected:
    bool on_init_dialog() override;
    // Finish: the destination stored; a query that was opened or named and
    // not saved in this run asks whether to save it first.
    void on_ok() override;
    void on_back() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    void save_clicked();

    int destination_ = 0;
};

}  // namespace cvn::wizard
