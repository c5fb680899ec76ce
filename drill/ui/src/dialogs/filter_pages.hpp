// The filter pages of the report customisation wizard: the wizard's filter
// page with one row per column and its condition, the filter sheet in which
// one column's condition is built, and the value list the filter sheet
// offers the column's distinct values in, read from the service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/winui/framework.hpp"
#include "filter_rules.hpp"
#include "list_views.hpp"
#include "report_session.hpp"

namespace cvn::dt {

class CDFFiltersPage : public winui::PropertyPage {
public:
    explicit CDFFiltersPage(ReportSession& session);

protected:
    bool on_init_dialog() override;
    bool on_set_active() override;

private:
    std::vector<int> selected() const;
    void show_condition(int row);
    void add();
    void clear();
    void clear_all();

    ReportSession& session_;
};

// The page of the filter sheet (dialog 134) for one column.
class CDTFilter : public winui::PropertyPage {
public:
    CDTFilter(ReportSession& session, CvnDTColumnInfo& info);
    // The condition being built: the column's at the start, 1022's after OK.
    std::string filter_text;
    Join join = Join::Or;
    // A term was added in this sheet.
    bool changed = false;

protected:
    bool on_init_dialog() override;
    bool on_kill_active() override;

private:
    void fill_operators();
    std::string chosen_operator() const;
    void update_add();
    void add_term_pressed();
    void value_list();

    ReportSession& session_;
    CvnDTColumnInfo& info_;
    std::vector<std::string> operators_;
};

// The filter sheet: CDTFilter alone, without Apply, with Help (context 51).
class CDFPropertySheet : public winui::PropertySheet {
public:
    CDFPropertySheet(ReportSession& session, CvnDTColumnInfo& info, winui::Hwnd parent);
    CDTFilter page;
};

// The value list (dialog 136): the caller's title and values, sorted
// ascending, one or many selected; OK only with a selection.
class ValueListDialog : public ListDialog {
public:
    ValueListDialog(std::string title, std::vector<std::string> values, bool multiple, winui::Hwnd parent);
    // The chosen values in the list's order, after IDOK.
    std::vector<std::string> chosen;

protected:
    bool on_init_dialog() override;
    void on_ok() override;

private:
    std::vector<std::string> values_;
    bool multiple_;
};

}  // namespace cvn::dt
