// Calculations and the server processes they start, on an application
// service: calculation at once (10302) or as a process (10301), the default
// calculation (run 10305, read 10304, set 10303), calculation statistics
// (10306), the process state poll (10500) and cancel (10501); archive mode
// on the agent (11104, 11105); the member name check (11012), the storage
// statistics (15400) and the test, exception-test and performance requests
// (15300, 15301, 15500).
//
// A calculation's script is its strings, or (object flag 1) a stored
// calculation script the login's calculation list allows
// (source_objects.hpp).
//
// A process started by a login answers "running" to as many polls as its
// script asks with a word "running=N" (none: it has ended at the first
// poll), so that tests script the length of a process. Lines of the script
// that begin "print " make it a process whose output is a report: the poll
// that finds it ended is followed by a second response holding those lines
// (without the word), one string each. Default scripts are kept per
// application and database.
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "source_objects.hpp"
#include "process_poll.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kCalcProcess = 10301;
constexpr std::uint16_t kCalc = 10302;
constexpr std::uint16_t kSetDefaultCalc = 10303;
constexpr std::uint16_t kGetDefaultCalc = 10304;
constexpr std::uint16_t kDefaultCalc = 10305;
constexpr std::uint16_t kCalcStats = 10306;
constexpr std::uint16_t kProcessState = 10500;
constexpr std::uint16_t kCancelProcess = 10501;
constexpr std::uint16_t kArchiveBegin = 11104;
constexpr std::uint16_t kArchiveEnd = 11105;
constexpr std::uint16_t kCheckMemberName = 11012;
constexpr std::uint16_t kTestDriver = 15300;
constexpr std::uint16_t kTestXcpt = 15301;
constexpr std::uint16_t kPerfCommand = 15500;
constexpr std::uint16_t kSMStats = 15400;
constexpr std::uint16_t kSMStatsEntryKind = 78;
constexpr std::uint16_t kSMStatsEntrySize = 298;
constexpr std::uint16_t kSMStatsSummaryKind = 79;
constexpr std::uint16_t kSMStatsSummarySize = 18;
constexpr std::uint16_t kProcessStateKind = 59;
constexpr std::uint16_t kProcessStateSize = 14;
constexpr const char* kDefaultScript = "CALC ALL;";

struct Process {
    int running_polls = 0;
    std::vector<std::string> output;  // report output, sent after the end
};

struct Processes {
    std::mutex mutex;
    std::map<std::uint32_t, Process> running;            // by login key
    std::map<std::string, std::string> default_scripts;  // by "app/db"
};

// One table for every server of the process: login keys and database
// names of two servers may meet, which only tests of one server at a time
// could notice, and they never share logins.
Processes& processes() {
    static Processes p;
    return p;
}

int polls_asked(const std::string& script) {
    const std::size_t at = script.find("running=");
    return at == std::string::npos ? 0 : std::atoi(script.c_str() + at + 8);
}

std::vector<std::string> printed_lines(const std::string& script) {
    constexpr std::string_view kPrint = "print ";
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < script.size()) {
        std::size_t nl = script.find('\n', at);
        if (nl == std::string::npos) nl = script.size();
        const std::string_view line = std::string_view(script).substr(at, nl - at);
        if (line.starts_with(kPrint)) out.emplace_back(line.substr(kPrint.size()));
        at = nl + 1;
    }
    return out;
}

void start_process(std::uint32_t key, const std::string& script) {
    std::lock_guard lock(processes().mutex);
    processes().running[key] = Process{polls_asked(script), printed_lines(script)};
}

// Object flag (4) and the script strings, or the names of a stored
// calculation script (source_objects.hpp); false after a refusal. A named
// script must be in the login's calculation list for its database.
bool read_script(Exchange& ex, const Login& login, std::string& script) {
    SourceName source;
    if (!read_source_script(ex, 1, kCalcScriptType, script, source)) return false;
    if (source.named && ex.request().request_code != kSetDefaultCalc) {
        bool allowed = false;
        {
            auto m = ex.model();
            allowed = calc_script_allowed(*m, login, source.app, source.db, source.name);
        }
        if (!allowed) {
            ex.fail(kMsgNotPermitted, kLevelError, "calculation script " + source.name);
            return false;
        }
    }
    return true;
}

void calc(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::string script;
    if (!read_script(ex, login, script)) return;
    if (ex.request().request_code == kCalcProcess) start_process(login.key, script);
    ex.reply(Reply{});
}

std::string db_key(const Login& login) {
    return login.app + "/" + login.db;
}

void default_calc(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    std::string script = kDefaultScript;
    {
        std::lock_guard lock(processes().mutex);
        if (auto it = processes().default_scripts.find(db_key(login));
            it != processes().default_scripts.end())
            script = it->second;
    }
    if (ex.request().request_code == kDefaultCalc) {
        start_process(login.key, script);
        ex.reply(Reply{});
    } else {
        ex.reply(Reply().str(script));
    }
}

void set_default_calc(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::string script;
    if (!read_script(ex, login, script)) return;
    std::lock_guard lock(processes().mutex);
    processes().default_scripts[db_key(login)] = script;
}

void calc_stats(Exchange& ex) {
    // statistics block (12); a block whose first word is 1024 gets the
    // server's block: the same bytes back.
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kBinary12})) return;
    const Bytes& block = ex.item(0)->data;
    Reply r;
    if (block.size() >= 2 && block[0] == 0x00 && block[1] == 0x04) r.binary(block);
    ex.reply(r);
}

void process_state(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    std::uint16_t running = 0;
    std::vector<std::string> output;
    {
        std::lock_guard lock(processes().mutex);
        auto it = processes().running.find(login.key);
        if (it != processes().running.end()) {
            if (it->second.running_polls > 0) {
                running = 1;
                --it->second.running_polls;
            } else {
                output = std::move(it->second.output);
                processes().running.erase(it);
            }
        }
    }
    RecordBuilder rec(kProcessStateKind, kProcessStateSize);
    rec.u16(kShort4, 0).u16(kShort4, running).u16(kShort4, 0).u32(kLong6, 0).u32(kValue7, 0);
    ex.reply(Reply().add(rec.item()));
    if (output.empty()) return;
    // The report's own response: its lines, then the end of the message.
    Reply report;
    for (const std::string& line : output) report.str(line);
    ex.reply_more(report);
}

void cancel_process(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    {
        std::lock_guard lock(processes().mutex);
        processes().running.erase(login.key);
    }
    ex.reply(Reply().u32(kLong5, 0));
}

void archive(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    const bool begin = ex.request().request_code == kArchiveBegin;
    if (begin ? !ex.expect_items({kString10, kString10, kString10})
              : !ex.expect_items({kString10, kString10}))
        return;
    bool found = false;
    {
        auto m = ex.model();
        found = m->find_database(ex.item(0)->str(), ex.item(1)->str()) != nullptr;
    }
    if (!found) {
        ex.fail(kMsgUnknownDatabase, kLevelError, ex.item(0)->str(), ex.item(1)->str());
        return;
    }
    ex.reply(Reply{});
}

bool has_member(const std::vector<Member>& members, const std::string& name) {
    for (const Member& m : members)
        if (m.name == name || has_member(m.children, name)) return true;
    return false;
}

void check_member_name(Exchange& ex) {
    // name (10); answer (9): 1 when the active database has the member or
    // dimension of that name.
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    const std::string name = ex.item(0)->str();
    std::uint8_t found = 0;
    {
        auto m = ex.model();
        if (const Database* d = m->find_database(login.app, login.db)) {
            for (const Dimension& dim : d->dimensions)
                if (dim.name == name || has_member(dim.members, name)) found = 1;
        }
    }
    ex.reply(Reply().u8(kFlag9, found));
}

std::size_t member_count(const std::vector<Member>& members) {
    std::size_t n = members.size();
    for (const Member& m : members) n += member_count(m.children);
    return n;
}

void sm_stats(Exchange& ex) {
    // application, database (10); the summary (kind 79), the entry count
    // (4) and one kind-78 entry per line of statistics: the database's
    // dimensions, then the members of each dimension.
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    std::vector<std::pair<std::string, double>> lines;
    bool found = false;
    {
        auto m = ex.model();
        if (const Database* d = m->find_database(ex.item(0)->str(), ex.item(1)->str())) {
            found = true;
            lines.emplace_back("Number of dimensions", static_cast<double>(d->dimensions.size()));
            for (const Dimension& dim : d->dimensions)
                lines.emplace_back("Members in " + dim.name, static_cast<double>(member_count(dim.members)));
        }
    }
    if (!found) {
        ex.fail(kMsgUnknownDatabase, kLevelError, ex.item(0)->str(), ex.item(1)->str());
        return;
    }
    // Snapshot taken 2000-10-05 19:06:10 UTC, a Thursday.
    const std::uint16_t parts[7] = {10, 6, 19, 5, 9, 100, 4};
    RecordBuilder summary(kSMStatsSummaryKind, kSMStatsSummarySize);
    summary.local_time(0x39DCD122, parts);
    Reply r;
    r.add(summary.item()).u16s(kShort4, {static_cast<std::uint16_t>(lines.size())});
    for (std::size_t i = 0; i < lines.size(); ++i) {
        RecordBuilder entry(kSMStatsEntryKind, kSMStatsEntrySize);
        entry.u16(kShort4, static_cast<std::uint16_t>(i)).str(lines[i].first).f64(lines[i].second);
        r.add(entry.item());
    }
    ex.reply(r);
}

// The test, exception-test and performance requests are logged and
// acknowledged; what they would do is the server's own business.
void acknowledge(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    for (const Item& i : ex.request().items) {
        if (i.type != kString10 && i.type != kShort4) {
            ex.expect_items({kString10});
            return;
        }
    }
    ex.reply(Reply{});
}

}  // namespace

void register_process_requests(HandlerRegistry& registry) {
    registry.add(kCalcProcess, "calculate as a process", Service::Application, calc);
    registry.add(kCalc, "calculate", Service::Application, calc);
    registry.add(kSetDefaultCalc, "set default calculation", Service::Application, set_default_calc);
    registry.add(kGetDefaultCalc, "get default calculation", Service::Application, default_calc);
    registry.add(kDefaultCalc, "default calculation", Service::Application, default_calc);
    registry.add(kCalcStats, "calculation statistics", Service::Application, calc_stats);
    registry.add(kProcessState, "process state", Service::Application, process_state);
    registry.add(kCancelProcess, "cancel process", Service::Application, cancel_process);
    registry.add(kArchiveBegin, "archive begin", Service::Agent, archive);
    registry.add(kArchiveEnd, "archive end", Service::Agent, archive);
    registry.add(kCheckMemberName, "check member name", Service::Application, check_member_name);
    registry.add(kSMStats, "storage statistics", Service::Application, sm_stats);
    registry.add(kTestDriver, "test driver", Service::Application, acknowledge);
    registry.add(kTestXcpt, "exception test", Service::Agent, acknowledge);
    registry.add(kPerfCommand, "performance command", Service::Application, acknowledge);
}

void forget_calculation_processes(std::uint32_t login_key) {
    std::lock_guard lock(processes().mutex);
    processes().running.erase(login_key);
}

}  // namespace cvn::testserver
