// Step 5: where the data goes, and saving the query.
#include "cvn/winui/common_dialogs.hpp"
#include "query_dialog.hpp"
#include "query_route.hpp"
#include "step_pages.hpp"
#include "wizard_run.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

constexpr int kCurrentSheetRadio = 213;
constexpr int kSaveButton = 109;
constexpr std::uint32_t kReportObject = 4;

}  // namespace

CFinishPage::CFinishPage(WizardRun& wizard, winui::Hwnd parent)
    : CWizardPage(wizard, kFinishPageDialog, kFirstPageHelp + 4, parent) {
    on_command(kSaveButton, winui::BN_CLICKED, [this] { save_clicked(); });
}

// Runs in both directions: update_data(false) shows destination_ in the radio group,
// update_data(true) reads it back.
void CFinishPage::do_data_exchange(winui::DataExchange& dx) {
    dx.radio(kCurrentSheetRadio, destination_);
}

bool CFinishPage::on_init_dialog() {
    const bool focus = CWizardPage::on_init_dialog();
    show_login();
    // The member must be set before update_data(false), which shows it.
    destination_ = wizard_.model.destination;
    (void)update_data(false);
    return focus;
}

void CFinishPage::save_clicked() {
    QueryModel& model = wizard_.model;
    wizard_.point_location_at(wizard_.call().context);
    model.location.object_type = kReportObject;
    CQueryFileDialog dialog(&model.location, false, &model.report_script, wizard_.call().context, hwnd());
    if (dialog.do_modal() != winui::IDOK) return;
    // An accepted dialog with an empty name saves nothing.
    if (field_text(model.location.name, sizeof model.location.name).empty()) return;
    // The client API reports a refused write through its message callback.
    (void)save_chosen_query(model);
}

// The destination is stored before the question, so it is kept either way. The question comes only
// for a named query not yet saved; a yes leaves the page open, where the Save button is, and a no
// ends it.
void CFinishPage::on_ok() {
    if (!update_data(true)) return;
    QueryModel& model = wizard_.model;
    model.destination = destination_;
    const bool named = !field_text(model.location.name, sizeof model.location.name).empty();
    if (model.saved == 0 && named &&
        wizard_.message(hwnd(), kStrSaveQuestion, kStrAppTitle, winui::MB_YESNO | winui::MB_ICONQUESTION) ==
            winui::IDYES)
        return;
    end_dialog(winui::IDOK);
}

// Unlike on_ok, a failed read does not stop the step back; the model then keeps its former
// destination.
void CFinishPage::on_back() {
    if (update_data(true)) wizard_.model.destination = destination_;
    CWizardPage::on_back();
}

}  // namespace cvn::wizard
