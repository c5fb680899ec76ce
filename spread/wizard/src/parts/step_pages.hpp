// The step pages: step 1 starts a new query or opens one, step 2 lays out
// the dimensions, step 5 chooses where the data goes and saves the query.
// Steps 3 and 4 are pages with the common buttons only.
#pragma once

#include <cstdint>
#include <string>

#include "layout_geometry.hpp"
#include "panel.hpp"
#include "wizard_page.hpp"

namespace cvn::wizard {

class CStartPage : public CWizardPage {
public:
    CStartPage(CWizardApp& wizard, winui::Hwnd parent);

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
    CLayoutPage(CWizardApp& wizard, winui::Hwnd parent);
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

class CFinishPage : public CWizardPage {
public:
    CFinishPage(CWizardApp& wizard, winui::Hwnd parent);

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
