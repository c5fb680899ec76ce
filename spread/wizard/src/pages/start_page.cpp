// Step 1: a new query from the database's dimensions, or a query opened
// from the server, the local store or a file.
#include <cstring>

#include "cvn/winui/common_dialogs.hpp"
#include "new_query.hpp"
#include "query_dialog.hpp"
#include "memory_route.hpp"
#include "query_route.hpp"
#include "step_pages.hpp"
#include "wizard_run.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

// These ids appear as plain numbers in the start template of add_page_templates(); change both
// places together.
constexpr int kNewRadio = 203;
constexpr int kOpenRadio = 205;
constexpr int kOpenButton = 705;
constexpr int kQueryName = 302;
constexpr std::size_t kQueryNameChars = 257;
constexpr std::uint32_t kQueryObject = 0x10000;

// Lets the caller's query record have null fields: adding a null pointer to a std::string would be
// undefined behaviour.
const char* or_empty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

CStartPage::CStartPage(WizardRun& wizard, winui::Hwnd parent)
    : CWizardPage(wizard, kStartPageDialog, kFirstPageHelp, parent) {
    on_command(kNewRadio, winui::BN_CLICKED, [this] { choice_clicked(); });
    on_command(kOpenRadio, winui::BN_CLICKED, [this] { choice_clicked(); });
    on_command(kOpenButton, winui::BN_CLICKED, [this] { open_clicked(); });
}

void CStartPage::do_data_exchange(winui::DataExchange& dx) {
    dx.text(kQueryName, query_name_, kQueryNameChars);
    // The radio group maps to 0 for new and 1 for open. build_model() relies on choice_, so
    // on_ok() runs the exchange first.
    dx.radio(kNewRadio, choice_);
}

std::string CStartPage::location_text() const {
    // Gives server:application:database:name. The location's fields are fixed-size arrays, so each
    // is read with its size as the bound.
    const QueryLocation& loc = wizard_.model.location;
    return wizard_.server + ":" + field_text(loc.application, sizeof loc.application) + ":" +
           field_text(loc.database, sizeof loc.database) + ":" + field_text(loc.name, sizeof loc.name);
}

bool CStartPage::on_init_dialog() {
    const bool focus = CWizardPage::on_init_dialog();
    show_login();
    QueryModel& model = wizard_.model;
    query_name_.clear();
    open_option_ = 1;
    query_chosen_ = false;
    model.report_script = 0;
    // A query from the caller preselects the open choice and shows its name, but query_chosen_
    // stays false: build_model() accepts the open choice only after the dialog has ended with OK.
    if (const CvnWizardQuery* q = wizard_.call().query) {
        choice_ = 1;
        query_name_ = wizard_.server + ":" + or_empty(q->application) + ":" + or_empty(q->database) + ":" +
                      or_empty(q->name);
    } else {
        choice_ = 0;
        // Must come before the location is overwritten: it deletes a local context that is no
        // longer referred to, and the assignment would lose that handle.
        wizard_.point_location_at(nullptr);
        model.location = QueryLocation{};
    }
    enable_item(kOpenButton, choice_ == 1);
    // Dimensions are present when the user comes back to this step after a model was built; that
    // model is discarded.
    if (!model.all_dims.is_empty()) model.reset();
    (void)update_data(false);
    return focus;
}

void CStartPage::choice_clicked() {
    // Asks the control itself, since choice_ is not updated until the next data exchange.
    enable_item(kOpenButton, item_checked(kOpenRadio));
}

void CStartPage::open_clicked() {
    QueryLocation& loc = wizard_.model.location;
    // Copies are taken because the fields are overwritten below before the dialog runs; they are
    // put back if it is cancelled.
    const std::string kept_app = field_text(loc.application, sizeof loc.application);
    const std::string kept_db = field_text(loc.database, sizeof loc.database);
    const std::string kept_name = field_text(loc.name, sizeof loc.name);
    wizard_.point_location_at(wizard_.call().context);
    loc.object_type = kQueryObject;
    // The dialog starts at the caller's query, or else at the login's application and database
    // with no name.
    if (const CvnWizardQuery* q = wizard_.call().query) {
        set_field(loc.application, sizeof loc.application, or_empty(q->application));
        set_field(loc.database, sizeof loc.database, or_empty(q->database));
        set_field(loc.name, sizeof loc.name, or_empty(q->name));
    } else {
        set_field(loc.application, sizeof loc.application, wizard_.application);
        set_field(loc.database, sizeof loc.database, wizard_.database);
        set_field(loc.name, sizeof loc.name, "");
    }
    query_name_.clear();
    query_chosen_ = false;
    set_item_text(kQueryName, "");
    CQueryFileDialog dialog(&loc, true, &open_option_, wizard_.call().context, hwnd());
    if (dialog.do_modal() == winui::IDOK) {
        query_name_ = location_text();
        query_chosen_ = true;
        set_item_text(kQueryName, query_name_);
    } else {
        // Only the three names return to their old values; the shown name stays empty and
        // query_chosen_ false, so a query has to be chosen again.
        set_field(loc.application, sizeof loc.application, kept_app);
        set_field(loc.database, sizeof loc.database, kept_db);
        set_field(loc.name, sizeof loc.name, kept_name);
    }
}

void CStartPage::on_ok() {
    if (!update_data(true)) return;
    // A false result keeps the page open, with the model as build_model() left it.
    if (build_model()) end_dialog(winui::IDOK);
}

bool CStartPage::build_model() {
    QueryModel& model = wizard_.model;
    if (choice_ == 1) {
        if (!query_chosen_) {
            (void)wizard_.message(hwnd(), kStrNoQueryName, kStrErrorCaption,
                                  winui::MB_OK | winui::MB_ICONWARNING);
            return false;
        }
        // A read that failed part way left what it had read: start afresh.
        model.reset();
        // Set after reset() and before open_query(), which receives the model with the option in
        // it.
        model.lock_on_open = open_option_;
        if (!open_query(model).ok()) return false;
        model.dirty = 0;
        return true;
    }
    model.reset();
    winui::MemoryFile* file = wizard_.call().memory_file;
    // An empty memory file counts as none, and the query is then built new from the caller's
    // context.
    if (file != nullptr && file->length() > 0) {
        // A damaged query has shown its message; the page is left as
        // with any query the caller handed in.
        (void)load_from_memory_file(model, *file);
        return true;
    }
    return build_new_query(model, wizard_.call().context).ok();
}

}  // namespace cvn::wizard
