// Reports and updates on an application service: a report (10100) and an
// update (10701) arrive as an object flag, two flags and any number of
// strings, which together are the script, or (object flag 1) the names of
// the stored report script or data object that is (source_objects.hpp). A
// member-selection report (one that begins with "{SUPHEADING} {NOINDENTGEN}
// {TABDELIM}"), a wizard's report (one that begins with a "//" comment) and
// a data report (one that begins with <PAGE, <COLUMN, <ROW or { SUPMISSING })
// are run by the report engines over the login's active database: their
// output goes back as string items of at most
// ServerOptions::report_item_bytes bytes, cut anywhere, and a script an
// engine refuses is answered with kMsgReportRefused. Any other report's output is its script echoed one
// line per string. A template-mode script (one that begins with "<SETUP")
// is run by the template engine (template_report.hpp): its second flag
// locks the blocks of its grid. Without output the answer is one string.
// An update is acknowledged with an empty answer; a template send (a line
// of more than one data cell) is stored as a grid, any other text by the
// free-form loader; with its unlock flag it releases the data locks the
// login holds in its active database.
#include <algorithm>
#include <string>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/server.hpp"
#include "outline_nodes.hpp"
#include "cvn/testserver/free_form_load.hpp"
#include "cvn/testserver/report_engine.hpp"
#include "source_objects.hpp"
#include "cvn/testserver/template_report.hpp"
#include "cvn/testserver/wizard_report.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kReport = 10100;
constexpr std::uint16_t kUpdate = 10701;

// Object flag (4), two flags (9), then the script: its text as strings,
// or the stored object they name (`type`); the script, or false after
// refusing the request.
bool read_flagged(Exchange& ex, std::uint32_t type, std::string& text) {
    const auto& items = ex.request().items;
    if (items.size() < 3 || items[1].type != kFlag9 || items[2].type != kFlag9) {
        ex.expect_items({kShort4, kFlag9, kFlag9, kString10});  // refuses with the reason
        return false;
    }
    SourceName source;
    return read_source_script(ex, 3, type, text, source);
}

// Runs a member-selection or data report; false after refusing it.
bool run_engine(Exchange& ex, const Login& login, const std::string& script, std::string& output) {
    Database db;
    if (!copy_active_database(ex, login, db)) return false;
    ReportRun run = is_selection_report(script) ? run_selection_report(db, script)
                    : is_wizard_report(script)  ? run_wizard_report(db, script)
                                                : run_data_report(db, script);
    if (!run.ok) {
        ex.fail(kMsgReportRefused, kLevelError, run.word, run.fault);
        return false;
    }
    output = std::move(run.output);
    return true;
}

// Output text as string items of at most report_item_bytes bytes.
void add_output(Exchange& ex, Reply& r, const std::string& text) {
    const std::size_t cut = std::max<std::size_t>(1, ex.options().report_item_bytes);
    for (std::size_t at = 0; at < text.size(); at += cut) r.str(std::string_view(text).substr(at, cut));
}

void template_report(Exchange& ex, const Login& login, const std::string& script, bool output, bool lock) {
    TemplateRun run;
    {
        auto m = ex.model();
        run = run_template_report(*m, login, script, lock);
    }
    if (!run.ok) {
        ex.fail(kMsgReportRefused, kLevelError, run.refusal.word, run.refusal.fault);
        return;
    }
    Reply r;
    for (const grid::EngineNote& n : run.notes) r.note(n.number, n.level, n.arg1, n.arg2);
    if (output)
        add_output(ex, r, run.output);
    else
        r.str("");
    ex.reply(r);
}

void report(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::string script;
    if (!read_flagged(ex, kReportScriptType, script)) return;
    const bool output = ex.item(1)->u8() != 0;
    if (is_template_report(script)) {
        template_report(ex, login, script, output, ex.item(2)->u8() != 0);
        return;
    }
    Reply r;
    if (is_selection_report(script) || is_wizard_report(script) || is_data_report(script)) {
        std::string text;
        if (!run_engine(ex, login, script, text)) return;
        if (!output)
            r.str("");
        else
            add_output(ex, r, text);
    } else if (!output) {
        r.str("");
    } else {
        std::size_t at = 0;
        while (at < script.size()) {
            std::size_t nl = script.find('\n', at);
            if (nl == std::string::npos) nl = script.size();
            if (nl > at) r.str(std::string_view(script).substr(at, nl - at));
            at = nl + 1;
        }
    }
    ex.reply(r);
}

// An update's records go into the login's active database (when it has
// one); what they cannot store is passed over. A template send answers
// its warnings.
std::vector<grid::EngineNote> load_update(Exchange& ex, const Login& login, const std::string& script) {
    auto m = ex.model();
    if (is_template_send(script)) return store_template_send(*m, login, script);
    Database* db = m->find_database(login.app, login.db);
    if (db != nullptr) (void)load_free_form(*db, login, script, RecordCut{});
    return {};
}

void update(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::string script;
    if (!read_flagged(ex, kDataObjectType, script)) return;
    const std::vector<grid::EngineNote> notes = load_update(ex, login, script);
    if (ex.item(2)->u8() != 0) {
        auto m = ex.model();
        std::erase_if(m->locks, [&](const DataLock& l) {
            return l.login_key == login.key && same_name(l.app, login.app) && same_name(l.db, login.db);
        });
    }
    Reply r;
    for (const grid::EngineNote& n : notes) r.note(n.number, n.level, n.arg1, n.arg2);
    ex.reply(r);
}

}  // namespace

void register_report_requests(HandlerRegistry& registry) {
    registry.add(kReport, "report", Service::Application, report);
    registry.add(kUpdate, "update", Service::Application, update);
}

}  // namespace cvn::testserver
