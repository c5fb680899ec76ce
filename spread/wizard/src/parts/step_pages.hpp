// The step pages: step 1 starts a new query or opens one, step 2 lays out
// the dimensions, step 5 chooses where the data goes and saves the query.
// Steps 3 and 4 are pages with the common buttons only.
#pragma once

#include <cstdint>
#include <string>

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

protected:
    // Showing the layout counts as changing the query.
    bool on_init_dialog() override;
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
