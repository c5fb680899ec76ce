// The report customisation wizard: the sheet "Drill-Through Report" in
// wizard mode with its introduction, column and sort pages, and the choice
// dialog the sort page asks for a direction with. The pages work in place
// on the column infos of the session's executed report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "column_lists.hpp"
#include "cvn/winui/framework.hpp"
#include "filter_pages.hpp"
#include "list_views.hpp"
#include "report_session.hpp"

namespace cvn::dt {

// Result of the sheet when Finish ended it.
inline constexpr std::intptr_t kWizardFinished = winui::PropertySheet::kWizardFinishId;

// The introduction's fourteen lines, joined by CR LF.
std::string introduction_text();

class CInfoPage : public winui::PropertyPage {
public:
    CInfoPage();

protected:
    bool on_init_dialog() override;
    bool on_set_active() override;
};

class CDTSelectAttr : public winui::PropertyPage {
public:
    explicit CDTSelectAttr(ReportSession& session);
    // The selected columns, in display order.
    const ColumnList& entries() const { return list_; }
    std::string report_name;

protected:
    bool on_init_dialog() override;
    bool on_set_active() override;

private:
    void build_tree();
    // Refills the list box from the entries with `selection` selected.
    void show_list(const std::vector<int>& selection);
    std::vector<int> selection() const;
    void update_buttons();
    void add_selected();
    void add_all();
    void remove_selected();
    void remove_all();
    void move(bool up);

    ReportSession& session_;
    ColumnList list_;
};

class CDTOrderList : public winui::PropertyPage {
public:
    CDTOrderList(ReportSession& session, CDTSelectAttr& columns);
    const ColumnList& available() const { return available_; }
    const ColumnList& sorts() const { return sort_; }
    std::string report_name;

protected:
    bool on_init_dialog() override;
    bool on_set_active() override;

private:
    void show(const std::vector<int>& available_selection, const std::vector<int>& sort_selection);
    std::vector<int> selected(int id) const;
    void update_buttons();
    void choose_direction();

    CDTSelectAttr& columns_;
    ColumnList available_;
    ColumnList sort_;
};

class CDTAttrSheet : public winui::PropertySheet {
public:
    explicit CDTAttrSheet(ReportSession& session, winui::Hwnd parent = nullptr);
    // Puts the report name into the column and sort pages and runs the
    // sheet modally: kWizardFinished for Finish, IDCANCEL for Cancel.
    std::intptr_t run(const std::string& report_name);
    CInfoPage info;
    CDTSelectAttr columns;
    CDTOrderList order;
    CDFFiltersPage filters;
};

// Choice dialog 141: a single-selection list of texts under a caller's
// title, the caller's index preselected when it is within the list; OK (or
// a double click) only with an entry selected.
class ChoiceDialog : public ListDialog {
public:
    ChoiceDialog(std::string title, std::vector<std::string> texts, int preselect, winui::Hwnd parent);
    // The chosen index after IDOK.
    int chosen = -1;

protected:
    bool on_init_dialog() override;
    void on_ok() override;

private:
    std::vector<std::string> texts_;
    int preselect_;
};

}  // namespace cvn::dt
