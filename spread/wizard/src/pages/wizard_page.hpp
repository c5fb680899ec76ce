// The step pages' common part: the page buttons that write the page
// result, the page's size and place, its help context, and the dialog
// templates of the five steps.
#pragma once

#include <cstdint>
#include <vector>

#include "cvn/winui/framework.hpp"

namespace cvn::wizard {

class WizardRun;

// Dialog templates of the steps.
inline constexpr int kStartPageDialog = 1201;
inline constexpr int kLayoutPageDialog = 1202;
inline constexpr int kFilterPageDialog = 1206;
inline constexpr int kSortPageDialog = 1207;
inline constexpr int kFinishPageDialog = 1208;

// Help contexts of steps 1 to 5 follow one another.
inline constexpr std::uint32_t kFirstPageHelp = 60003;

// Controls every page has.
inline constexpr int kBackButton = 1003;
inline constexpr int kNextButton = 1001;
inline constexpr int kFinishButton = 106;
inline constexpr int kHelpButton = 102;
inline constexpr int kStepPicture = 1028;
inline constexpr int kLoginServer = 803;
inline constexpr int kLoginApplication = 801;
inline constexpr int kLoginDatabase = 802;

// The step pages' templates into the module.
void add_page_templates(winui::Module& m);
// The layout page's own controls.
void add_layout_items(std::vector<winui::ItemTemplate>& items);

class CWizardPage : public winui::Dialog {
public:
    CWizardPage(WizardRun& wizard, int template_id, std::uint32_t help_context, winui::Hwnd parent);

protected:
    // The framework's initialisation, then the page sized to its client
    // area widened by 10 and heightened by 29 pixels, centred on the
    // desktop, and the page's help context made the current one.
    bool on_init_dialog() override;
    // "Zrušit" (and Escape): page result 2, the dialog ends as Cancel.
    void on_cancel() override;
    // "< Předchozí": wait cursor, page result 1003, the framework's OK.
    virtual void on_back();
    // "Další >": wait cursor, page result 1001, then the page's OK.
    virtual void on_next();
    // "&Hotovo": page result 106, then the page's OK.
    virtual void on_finish();

    // The framework's OK: the controls' data taken, the dialog ended when
    // it is valid.
    void framework_ok() { winui::Dialog::on_ok(); }
    // The login's server, application and database into the page.
    void show_login();

    WizardRun& wizard_;

private:
    std::uint32_t help_;
};

}  // namespace cvn::wizard
