// Reports and updates on an application service: a report (10100) and an
// update (10701) arrive as a reserved word, two flags and any number of
// strings, which together are the script. A member-selection report (one
// that begins with "{SUPHEADING} {NOINDENTGEN} {TABDELIM}") is run by the
// report engine over the login's active database: its output goes back as
// string items of at most ServerOptions::report_item_bytes bytes, cut
// anywhere, and a script the engine refuses is answered with
// kMsgReportRefused. Any other report's output is its script echoed one
// line per string. Without output the answer is one string. An update is
// acknowledged with an empty answer; with its unlock flag it releases the
// data locks the login holds in its active database.
#include <algorithm>
#include <string>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/server.hpp"
#include "outline_nodes.hpp"
#include "report_engine.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kReport = 10100;
constexpr std::uint16_t kUpdate = 10701;

// Reserved word (4), two flags (9), then strings (10); the joined strings,
// or false after refusing the request.
bool read_flagged(Exchange& ex, std::string& text) {
    const auto& items = ex.request().items;
    bool ok =
        items.size() >= 3 && items[0].type == kShort4 && items[1].type == kFlag9 && items[2].type == kFlag9;
    for (std::size_t i = 3; ok && i < items.size(); ++i) {
        ok = items[i].type == kString10;
        if (ok) text += items[i].str();
    }
    if (!ok) ex.expect_items({kShort4, kFlag9, kFlag9, kString10});  // refuses with the reason
    return ok;
}

// Runs a member-selection report; false after refusing it.
bool run_engine(Exchange& ex, const Login& login, const std::string& script, std::string& output) {
    Database db;
    if (!copy_active_database(ex, login, db)) return false;
    ReportRun run = run_selection_report(db, script);
    if (!run.ok) {
        ex.fail(kMsgReportRefused, kLevelError, run.word, run.fault);
        return false;
    }
    output = std::move(run.output);
    return true;
}

void report(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::string script;
    if (!read_flagged(ex, script)) return;
    const bool output = ex.item(1)->u8() != 0;
    Reply r;
    if (is_selection_report(script)) {
        std::string text;
        if (!run_engine(ex, login, script, text)) return;
        if (!output) {
            r.str("");
        } else {
            const std::size_t cut = std::max<std::size_t>(1, ex.options().report_item_bytes);
            for (std::size_t at = 0; at < text.size(); at += cut)
                r.str(std::string_view(text).substr(at, cut));
        }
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

void update(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::string script;
    if (!read_flagged(ex, script)) return;
    if (ex.item(2)->u8() != 0) {
        auto m = ex.model();
        std::erase_if(m->locks, [&](const DataLock& l) {
            return l.login_key == login.key && same_name(l.app, login.app) && same_name(l.db, login.db);
        });
    }
    ex.reply(Reply{});
}

}  // namespace

void register_report_requests(HandlerRegistry& registry) {
    registry.add(kReport, "report", Service::Application, report);
    registry.add(kUpdate, "update", Service::Application, update);
}

}  // namespace cvn::testserver
