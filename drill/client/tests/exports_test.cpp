// The thirteen CvnDTAPI exports against the drill-through test service:
// the export table in the built library, the state gates, the display list
// as the service logged it, paging, the edge list, executing a second
// report, and the lifetime of handles.
#include "cvndtapi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <filesystem>
#include <functional>

#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "drill_world.hpp"
#include "cvn/dtapi/export_world.hpp"
#include "session_callbacks.hpp"

namespace cvn::dtapi::test {
namespace {

const char* const kNotInit = "Connection is not initalized";
const char* const kNotAllowed = "Cannot perform the requested operation.";
const char* const kOpen = "The report is open, cannot perform the requested operation.";
const char* const kNoReport = "There is no report executed, cannot perform the operation.";
const char* const kFilterFirst = "Cannot perform the operation, process all filter data first.";
const char* const kDataFirst = "Cannot perform the operation, process all report data first.";

TEST(Exports, OrdinalTableMatchesTheBuiltLibrary) {
    void* lib = dlopen(CVNDTAPI_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Lookup = const CvnDTOrdinalEntry* (*)(std::uint16_t);
    auto lookup = reinterpret_cast<Lookup>(dlsym(lib, "CvnDTAPIOrdinalEntry"));
    ASSERT_NE(lookup, nullptr);
    const char* const names[] = {"CvnDTAPIClose",      "CvnDTAPIConnect",       "CvnDTAPIExecuteReport",
                                 "CvnDTAPIExit",       "CvnDTAPIGetColumns",    "CvnDTAPIGetData",
                                 "CvnDTAPIGetError",   "CvnDTAPIGetFilterData", "CvnDTAPIGetInfo",
                                 "CvnDTAPIGetReports", "CvnDTAPIInit",          "CvnDTAPISetConnection",
                                 "CvnDTAPISetInfo"};
    for (std::uint16_t ordinal = 1; ordinal <= 13; ++ordinal) {
        const CvnDTOrdinalEntry* e = lookup(ordinal);
        ASSERT_NE(e, nullptr) << ordinal;
        EXPECT_EQ(e->ordinal, ordinal);
        EXPECT_STREQ(e->name, names[ordinal - 1]);
        EXPECT_EQ(reinterpret_cast<void*>(e->address), dlsym(lib, names[ordinal - 1])) << e->name;
    }
    EXPECT_EQ(lookup(0), nullptr);
    EXPECT_EQ(lookup(14), nullptr);
    dlclose(lib);
}

// A packed record's field, read by value (the test macros bind references).
template <class T>
T val(T v) {
    return v;
}

enum class State { Fresh, Set, Connected, Executed, DataPending, FilterPending, Closed };

void reach(ExportWorld& w, State s) {
    static const CvnDTColumnInfo first{};
    switch (s) {
        case State::Fresh:
            return;
        case State::Set:
            ASSERT_EQ(w.set(), 0);
            return;
        case State::Connected:
            w.connected();
            return;
        case State::Executed:
            w.executed();
            return;
        case State::DataPending:
            w.executed();
            ASSERT_GT(w.data().rows, 0);
            return;
        case State::FilterPending: {
            w.executed();
            std::int32_t n = 0;
            ASSERT_EQ(w.filter(&first, &n), 0);
            ASSERT_GT(n, 0);
            return;
        }
        case State::Closed:
            w.connected();
            ASSERT_EQ(CvnDTAPIClose(w.h), 0);
            return;
    }
}

TEST(Exports, StateGates) {
    static const CvnDTColumnInfo first{};
    using Call = std::function<std::int32_t(ExportWorld&)>;
    const std::vector<std::pair<const char*, Call>> calls = {
        {"Connect", [](ExportWorld& w) { return CvnDTAPIConnect(w.h); }},
        {"GetReports",
         [](ExportWorld& w) {
             CvnDTReport** r = nullptr;
             std::int32_t n = 0;
             return CvnDTAPIGetReports(w.h, &r, &n);
         }},
        {"ExecuteReport", [](ExportWorld& w) { return CvnDTAPIExecuteReport(w.h, 0); }},
        {"GetColumns",
         [](ExportWorld& w) {
             CvnDTColumnInfo** i = nullptr;
             std::int32_t n = 0;
             return CvnDTAPIGetColumns(w.h, &i, &n);
         }},
        {"GetData", [](ExportWorld& w) { return w.data().status; }},
        {"GetFilterData", [](ExportWorld& w) { return w.filter(&first); }},
    };
    const std::vector<State> states = {State::Fresh,    State::Set,         State::Connected,
                                       State::Executed, State::DataPending, State::FilterPending,
                                       State::Closed};
    // Expected text per call and state; "" is success.
    const std::vector<std::vector<const char*>> expected = {
        {kNotInit, "", kOpen, kOpen, kOpen, kOpen, kNotInit},
        {kNotAllowed, kNotAllowed, "", "", "", "", kNotAllowed},
        {kNotAllowed, kNotAllowed, "", "", "", "", kNotAllowed},
        {kNoReport, kNoReport, kNoReport, "", "", "", kNoReport},
        {kNoReport, kNoReport, kNoReport, "", "", kFilterFirst, kNoReport},
        {kNoReport, kNoReport, kNoReport, "", kDataFirst, "", kNoReport},
    };
    for (std::size_t c = 0; c < calls.size(); ++c)
        for (std::size_t s = 0; s < states.size(); ++s) {
            SCOPED_TRACE(std::string(calls[c].first) + " in state " + std::to_string(s));
            ExportWorld w;
            reach(w, states[s]);
            const std::int32_t rc = calls[c].second(w);
            const std::string want = expected[c][s];
            if (want.empty()) {
                EXPECT_EQ(rc, 0) << w.error();
            } else {
                EXPECT_EQ(rc, CVNDT_NOT_ALLOWED);
                EXPECT_EQ(w.error(), "900007 " + want);
            }
        }
}

TEST(Exports, DisplayListAsTheServiceReadIt) {
    // Without GetColumns: the descriptors as received.
    {
        ExportWorld w;
        w.executed();
        ASSERT_EQ(w.data().status, 0) << w.error();
        EXPECT_EQ(w.sent_descriptors().size(), 6u);  // behind the head
    }
    struct Case {
        const char* name;
        std::vector<std::int32_t> orders;  // per column
        const char* error;
    };
    const std::vector<Case> refused = {
        {"orders 1 and 3", {1, 3, 0, 0, 0, 0}, "900007 Invalid display order"},
        {"all orders 0", {0, 0, 0, 0, 0, 0}, "900007 There are no columns in a display list"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ExportWorld w;
        w.executed();
        auto infos = w.columns();
        for (std::size_t i = 0; i < infos.size(); ++i) infos[i]->display_order = c.orders[i];
        infos[5]->filter_only = 1;
        std::strcpy(infos[5]->condition, "SALES.remark like '%a%'");
        EXPECT_EQ(w.data().status, CVNDT_NOT_ALLOWED);
        EXPECT_EQ(w.error(), c.error);
        EXPECT_EQ(w.service.requests(drillsvc::kReqReportData).size(), 0u);
    }

    // Shown: amount first, then region; the filter-only region of a hidden
    // column after them, with sort and condition changed.
    ExportWorld w;
    w.executed();
    auto infos = w.columns();
    ASSERT_EQ(infos.size(), 6u);
    for (CvnDTColumnInfo* i : infos) i->display_order = 0;
    infos[4]->display_order = 1;
    infos[4]->sort_position = 1;
    infos[4]->sort_direction = 2;
    infos[0]->display_order = 2;
    infos[2]->filter_only = 1;
    std::strcpy(infos[2]->condition, "SALES.customer <> 'Nobody'");
    const ExportWorld::Block b = w.data();
    ASSERT_EQ(b.status, 0) << w.error();
    EXPECT_EQ(b.columns, 2);
    const auto sent = w.sent_descriptors();
    ASSERT_EQ(sent.size(), 3u);
    // Each descriptor: the column's fixed bytes (its name at 93), then the
    // caller's choices from 184 on.
    const std::vector<std::size_t> from = {4, 0, 2};
    for (std::size_t k = 0; k < from.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<std::uint8_t>& d = sent[k];
        ASSERT_EQ(d.size(), 456u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[93])), infos[from[k]]->column);
        std::int32_t order = 0, sort = 0, direction = 0;
        std::uint32_t filter_only = 0;
        std::memcpy(&order, &d[184], 4);
        std::memcpy(&sort, &d[188], 4);
        std::memcpy(&direction, &d[192], 4);
        std::memcpy(&filter_only, &d[196], 4);
        EXPECT_EQ(order, val(infos[from[k]]->display_order));
        EXPECT_EQ(sort, val(infos[from[k]]->sort_position));
        EXPECT_EQ(direction, val(infos[from[k]]->sort_direction));
        EXPECT_EQ(filter_only, k == 2 ? 1u : 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[200])), infos[from[k]]->condition);
    }
}

drillsvc::ServiceOptions fifteen_rows() {
    drillsvc::ServiceOptions o = sample_options();
    o.catalogue = drillsvc::sample_catalogue(kPassword);
    o.catalogue->reports[0].rows.resize(15);
    o.rows_per_block = 10;
    return o;
}

TEST(Exports, Paging) {
    ExportWorld w(fifteen_rows());
    w.executed();
    std::vector<std::int32_t> rows;
    for (int block = 0; block < 3; ++block) {
        const ExportWorld::Block b = w.data();
        ASSERT_EQ(b.status, 0) << w.error();
        if (block < 2) {
            EXPECT_EQ(b.rows, block == 0 ? 10 : 5);
        } else {
            EXPECT_EQ(b.rows, 0);
        }
        for (const CvnDTDataCell& c : b.cells)
            if (c.column == 0) rows.push_back(c.row);
    }
    ASSERT_EQ(rows.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rows[i], i + 1);
    // After the empty block the next call starts the report again.
    ASSERT_EQ(w.data().rows, 10);
    const auto requests = w.service.requests(drillsvc::kReqReportData);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].items_expected, 7);
    EXPECT_EQ(requests[1].items_expected, 0);
    EXPECT_EQ(requests[3].items_expected, 7);

    // A refusal of a later block turns data pending off: filter values may
    // be read, and the next GetData is a first call again.
    drillsvc::DrillFault f;
    f.request_code = drillsvc::kReqReportData;
    f.refuse_status = 44;
    f.refuse_text = "Block lost";
    w.service.add_fault(f);
    EXPECT_EQ(w.data().status, 44);
    EXPECT_EQ(w.error(), "44 [OLAPBRSV] 44: Block lost.");
    CvnDTColumnInfo outside{};
    outside.index = 6;
    EXPECT_EQ(w.filter(&outside), CVNDT_NOT_ALLOWED);
    EXPECT_EQ(w.error(), "900007 Invalid column");
    EXPECT_EQ(w.filter(nullptr), CVNDT_NOT_ALLOWED);
    auto infos = w.columns();
    std::int32_t n = 0;
    ASSERT_EQ(w.filter(infos[0], &n), 0) << w.error();
    ASSERT_GT(n, 0);
    EXPECT_EQ(w.data().status, CVNDT_NOT_ALLOWED);
    EXPECT_EQ(w.error(), std::string("900007 ") + kFilterFirst);
    while (n > 0) ASSERT_EQ(w.filter(infos[0], &n), 0);
    EXPECT_EQ(w.data().rows, 10);
    EXPECT_EQ(w.service.requests(drillsvc::kReqReportData).back().items_expected, 7);
}

TEST(Exports, EdgeList) {
    {
        ExportWorld w;
        // A fresh context: number 0 and the default text.
        EXPECT_EQ(w.error(), "0 Error Number = 0, No message string available.");
        // A 10-byte buffer takes 9 characters.
        char small[10];
        std::int32_t number = 0;
        EXPECT_EQ(CvnDTAPIGetError(w.h, &number, small, sizeof small), 0);
        EXPECT_STREQ(small, "Error Num");
        EXPECT_EQ(CvnDTAPIGetError(w.h, &number, small, 0), 0);
        EXPECT_EQ(CvnDTAPIConnect(w.h), CVNDT_NOT_ALLOWED);
        EXPECT_EQ(w.error(), std::string("900007 ") + kNotInit);
        const char* one[] = {"Sales"};
        EXPECT_EQ(CvnDTAPISetConnection(w.h, one, 0, link_for().c_str()), CVNDT_NOT_ALLOWED);
        EXPECT_EQ(w.error(), "900007 Invalid Parameters in CvnDTAPISetConnection()");
        EXPECT_EQ(CvnDTAPISetConnection(w.h, nullptr, 1, link_for().c_str()), CVNDT_NULL_ARGUMENT);
        EXPECT_EQ(w.error(), "900001 NULL pointer received.");
        EXPECT_EQ(CvnDTAPISetInfo(w.h, nullptr), CVNDT_NULL_ARGUMENT);
        EXPECT_EQ(w.error(), "900001 NULL pointer received.");
        EXPECT_EQ(CvnDTAPIGetInfo(w.h, nullptr), CVNDT_NULL_ARGUMENT);
        // SetConnection twice: the report list carries both calls' strings.
        ASSERT_EQ(w.set({"Sales"}), 0);
        ASSERT_EQ(w.set({"East"}), 0);
        ASSERT_EQ(CvnDTAPIConnect(w.h), 0) << w.error();
        const auto list = w.service.requests(drillsvc::kReqListReports);
        ASSERT_EQ(list.size(), 1u);
        ASSERT_EQ(list[0].items.size(), 3u);
        EXPECT_EQ(list[0].items[1].text(), "Sales");
        EXPECT_EQ(list[0].items[2].text(), "East");
        // A second Connect: refused, and the column infos are dropped.
        ASSERT_EQ(CvnDTAPIExecuteReport(w.h, 0), 0);
        w.columns()[0]->display_order = 9;
        EXPECT_EQ(CvnDTAPIConnect(w.h), CVNDT_NOT_ALLOWED);
        EXPECT_EQ(w.error(), std::string("900007 ") + kOpen);
        EXPECT_NE(val(w.columns()[0]->display_order), 9);
    }
    {
        // An empty report list: index 0 and -1 are out of range.
        drillsvc::ServiceOptions o = sample_options();
        o.catalogue = drillsvc::sample_catalogue(kPassword);
        o.catalogue->reports[0].required_members = {"Sales"};
        ExportWorld w(o);
        ASSERT_EQ(w.set({"Nowhere"}), 0);
        ASSERT_EQ(CvnDTAPIConnect(w.h), 0) << w.error();
        CvnDTReport** reports = nullptr;
        std::int32_t count = -1;
        ASSERT_EQ(CvnDTAPIGetReports(w.h, &reports, &count), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(reports, nullptr);
        for (std::int32_t index : {0, -1}) {
            EXPECT_EQ(CvnDTAPIExecuteReport(w.h, index), CVNDT_BAD_INDEX);
            EXPECT_EQ(w.error(), "900008 Illegal index value supplied.");
        }
    }
    // Prompt flags 0, 1 and 2: the report list's item count and last item.
    for (std::uint16_t prompt : {0, 1, 2}) {
        SCOPED_TRACE(prompt);
        ExportWorld w;
        ASSERT_EQ(w.set({"Sales", "East"}, prompt), 0);
        ASSERT_EQ(CvnDTAPIConnect(w.h), 0) << w.error();
        const auto list = w.service.requests(drillsvc::kReqListReports);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].items_expected, prompt == 2 ? 4 : 3);
        EXPECT_EQ(list[0].items.back().text(),
                  prompt == 2 ? std::string("@@SYSSOURCE=DSN=Warehouse;UID=ann;\n") : std::string("East"));
    }
}

TEST(Exports, ASecondReportBringsItsOwnColumns) {
    ExportWorld w;
    w.executed(0);
    const auto a = w.columns();
    const std::string a_first = a[0]->column;
    ASSERT_EQ(CvnDTAPIExecuteReport(w.h, 1), 0) << w.error();
    const auto b = w.columns();
    ASSERT_FALSE(b.empty());
    EXPECT_NE(std::string(b[0]->column), a_first);
    EXPECT_EQ(b.size(), 3u);
    ASSERT_EQ(w.data().status, 0) << w.error();
    const auto sent = w.sent_descriptors();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[0][93])), b[0]->column);
    for (const auto& e : w.service.log()) EXPECT_EQ(e.refused, "");
}

// Executing a report ends what the one before it left pending: its next
// data request is a first call for the new report, and filter values of
// the old one do not hold its data back.
TEST(Exports, ExecutingAReportEndsWhatTheLastLeftPending) {
    ExportWorld w(fifteen_rows());
    w.executed(0);
    ASSERT_EQ(w.data().rows, 10);  // rows of report 0 pending
    ASSERT_EQ(CvnDTAPIExecuteReport(w.h, 1), 0) << w.error();
    const ExportWorld::Block b = w.data();
    ASSERT_EQ(b.status, 0) << w.error();
    EXPECT_EQ(b.columns, 3);
    EXPECT_EQ(b.rows, 5);
    ASSERT_FALSE(b.cells.empty());
    EXPECT_STREQ(b.cells[0].text, "New York");
    EXPECT_EQ(b.cells[0].row, 1);
    EXPECT_EQ(w.service.requests(drillsvc::kReqReportData).back().items_expected, 4);

    // Filter values pending from report 1, then report 0 again.
    ASSERT_EQ(w.data().rows, 0);
    std::int32_t n = 0;
    ASSERT_EQ(w.filter(w.columns()[0], &n), 0) << w.error();
    ASSERT_GT(n, 0);
    ASSERT_EQ(CvnDTAPIExecuteReport(w.h, 0), 0) << w.error();
    const ExportWorld::Block again = w.data();
    EXPECT_EQ(again.status, 0) << w.error();
    EXPECT_EQ(again.rows, 10);
    EXPECT_EQ(again.columns, 6);
}

// A condition set while its column was shown still filters once the
// column is hidden: it goes along as a filter-only column.
TEST(Exports, AConditionOnAHiddenColumnStaysApplied) {
    ExportWorld w;
    w.executed();
    auto infos = w.columns();
    ASSERT_EQ(infos.size(), 6u);
    std::strcpy(infos[2]->condition, "SALES.customer = 'Smith'");  // set while shown: filter-only 0
    for (CvnDTColumnInfo* i : infos) i->display_order = 0;
    infos[0]->display_order = 1;
    infos[1]->display_order = 2;
    const ExportWorld::Block b = w.data();
    ASSERT_EQ(b.status, 0) << w.error();
    EXPECT_EQ(b.columns, 2);
    EXPECT_EQ(b.rows, 5);  // rows 2, 8, 14, 20 and 26 of the 30
    const auto sent = w.sent_descriptors();
    ASSERT_EQ(sent.size(), 3u);
    std::uint32_t filter_only = 0;
    std::memcpy(&filter_only, &sent[2][196], 4);
    EXPECT_EQ(filter_only, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[2][200])), "SALES.customer = 'Smith'");
}

// A link that asks for the service host opens with the host given: the
// user and password of its service text stay for the login.
TEST(Exports, ALinkThatAsksForTheHostOpens) {
    ExportWorld w;
    const std::string link = std::string("Sales->East\n@@SYSSERVER=DSN=wronghost;UID=drill;PWD=") +
                             kPassword + "\n@@SYSDTPROMPT=1\n@@SYSSOURCE=DSN=Warehouse;UID=ann";
    const char* members[] = {"Sales", "East"};
    ASSERT_EQ(CvnDTAPISetConnection(w.h, members, 2, link.c_str()), 0);
    CvnDTInfo info{};
    ASSERT_EQ(CvnDTAPIGetInfo(w.h, &info), 0);
    EXPECT_STREQ(info.host, "wronghost");
    std::strcpy(info.host, "127.0.0.1");
    ASSERT_EQ(CvnDTAPISetInfo(w.h, &info), 0);
    ASSERT_EQ(CvnDTAPIConnect(w.h), 0) << w.error();
    const auto logins = w.service.requests(drillsvc::kReqLogin);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].items[0].text(), "DSN=127.0.0.1;UID=drill;PWD=***");
}

// A link whose service or data-source text cannot be read as its writer
// meant it is refused whole, in words that quote nothing of it: before the
// refusal an unclosed brace in the user entry took the password typed at
// the prompt into the user's value, and a service text without a host
// entry showed its password in the host field. Nothing of a password is
// shown, nothing is sent, and a good link set afterwards works.
TEST(Exports, AMalformedLinkIsRefusedWholeAndShowsNoPassword) {
    const std::string kUnclosed = "a value that begins with \"{\" or a double quote is never closed.";
    const std::string kInside = "a password entry stands inside the name or value of another entry.";
    const struct {
        const char* name;
        std::string link;
        std::string text;  // after "The "
    } cases[] = {
        {"an unclosed brace in the data-source user",
         "Sales\n@@SYSSERVER=DSN=127.0.0.1\n@@SYSDTPROMPT=2\n@@SYSSOURCE=DSN=Warehouse;UID={ann",
         "data-source connection text of the drill-through link cannot be read: " + kUnclosed},
        {"an unclosed quote in the data-source user",
         "Sales\n@@SYSSERVER=DSN=127.0.0.1\n@@SYSDTPROMPT=2\n@@SYSSOURCE=DSN=Warehouse;UID=\"ann;PWD=src-"
         "secret",
         "data-source connection text of the drill-through link cannot be read: " + kUnclosed},
        {"a service text without a host entry, its user brace unclosed",
         "Sales\n@@SYSSERVER=UID={drill;PWD=svc-secret\n@@SYSDTPROMPT=1",
         "service connection text of the drill-through link cannot be read: " + kUnclosed},
        {"a service text without a host entry, its password behind a blank",
         "Sales\n@@SYSSERVER=drillhost PWD=svc-secret\n@@SYSDTPROMPT=1",
         "service connection text of the drill-through link cannot be read: " + kInside},
        {"a password entry inside a quoted user",
         "Sales\n@@SYSSERVER=UID=\"drill;PWD=svc-secret\"\n@@SYSDTPROMPT=1",
         "service connection text of the drill-through link cannot be read: " + kInside},
        {"an unclosed brace in the host entry", "Sales\n@@SYSSERVER=DSN={127.0.0.1;UID=drill;PWD=svc-secret",
         "service connection text of the drill-through link cannot be read: " + kUnclosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportWorld w;
        const char* members[] = {"Sales", "East"};
        EXPECT_EQ(CvnDTAPISetConnection(w.h, members, 2, c.link.c_str()), CVNDT_NOT_ALLOWED);
        EXPECT_EQ(w.error(), std::to_string(CVNDT_NOT_ALLOWED) + " The " + c.text);
        // No connection was set: the login information stays as it was,
        // and a login typed now goes nowhere.
        CvnDTInfo info{};
        std::strcpy(info.host, "untouched");
        ASSERT_EQ(CvnDTAPIGetInfo(w.h, &info), 0);
        EXPECT_STREQ(info.host, "untouched");
        std::strcpy(info.user, "ann");
        std::strcpy(info.password, "typed-secret");
        ASSERT_EQ(CvnDTAPISetInfo(w.h, &info), 0);
        CvnDTInfo after{};
        ASSERT_EQ(CvnDTAPIGetInfo(w.h, &after), 0);
        for (const char* field : {after.host, after.source, after.user, after.password})
            EXPECT_EQ(std::string(field).find("secret"), std::string::npos) << field;
        EXPECT_NE(CvnDTAPIConnect(w.h), 0);
        EXPECT_EQ(w.service.requests(drillsvc::kReqLogin).size(), 0u);
        // The handle takes a good link afterwards.
        ASSERT_EQ(w.set(), 0) << w.error();
        ASSERT_EQ(CvnDTAPIConnect(w.h), 0) << w.error();
    }
}

TEST(Exports, HandlesCloseAndExit) {
    ExportWorld w;
    w.connected();
    ASSERT_EQ(CvnDTAPIClose(w.h), 0);
    EXPECT_EQ(w.service.requests(drillsvc::kReqLogout).size(), 1u);
    w.connected();
    EXPECT_EQ(CvnDTAPIExit(w.h), 0);
    EXPECT_EQ(w.service.requests(drillsvc::kReqLogout).size(), 2u);
    // The handle after Exit and a pointer that never was a context.
    std::int32_t number = 5;
    char text[20] = "x";
    EXPECT_EQ(CvnDTAPIGetError(w.h, &number, text, sizeof text), CVNDT_NULL_ARGUMENT);
    EXPECT_EQ(number, 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(CvnDTAPIConnect(w.h), CVNDT_NULL_ARGUMENT);
    EXPECT_EQ(CvnDTAPIExit(w.h), CVNDT_NULL_ARGUMENT);
    int foreign = 0;
    EXPECT_EQ(CvnDTAPIClose(reinterpret_cast<CVNDT_HANDLE>(&foreign)), CVNDT_NULL_ARGUMENT);
    EXPECT_EQ(CvnDTAPIConnect(nullptr), CVNDT_NULL_ARGUMENT);
    w.h = nullptr;
}

// A handle ended by Exit stays refused, however many contexts are made
// after it: no later Init hands out the same handle again (a context's
// address can come back from the allocator; the handle does not).
TEST(Exports, AnEndedHandleIsNeverHandedOutAgain) {
    std::vector<CVNDT_HANDLE> ended;
    for (int i = 0; i < 3; ++i) {
        CVNDT_HANDLE h = nullptr;
        ASSERT_EQ(CvnDTAPIInit(0, &h), 0);
        ASSERT_EQ(CvnDTAPIExit(h), 0);
        ended.push_back(h);
    }
    std::vector<CVNDT_HANDLE> made;
    for (int i = 0; i < 64; ++i) {
        CVNDT_HANDLE h = nullptr;
        ASSERT_EQ(CvnDTAPIInit(0, &h), 0);
        made.push_back(h);
        for (CVNDT_HANDLE old : ended) EXPECT_NE(h, old);
        ASSERT_EQ(CvnDTAPIExit(h), 0);
    }
    for (CVNDT_HANDLE old : ended) {
        EXPECT_EQ(CvnDTAPIConnect(old), CVNDT_NULL_ARGUMENT);
        EXPECT_EQ(CvnDTAPIExit(old), CVNDT_NULL_ARGUMENT);
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end()) << "a handle handed out twice";
}

// A refusal without a text of its own is recorded with the default text:
// out-arguments passed as null, and a member string passed as null (the
// report list then fails).
TEST(Exports, RefusalsWithoutATextGetTheDefaultOne) {
    using Call = std::function<std::int32_t(ExportWorld&)>;
    const std::vector<std::pair<const char*, Call>> calls = {
        {"GetReports without a count",
         [](ExportWorld& w) {
             CvnDTReport** r = nullptr;
             return CvnDTAPIGetReports(w.h, &r, nullptr);
         }},
        {"GetColumns without a list",
         [](ExportWorld& w) {
             std::int32_t n = 0;
             return CvnDTAPIGetColumns(w.h, nullptr, &n);
         }},
        {"GetData without a column count",
         [](ExportWorld& w) {
             CvnDTDataCell** cells = nullptr;
             std::int32_t rows = 0;
             return CvnDTAPIGetData(w.h, &cells, &rows, nullptr);
         }},
        {"GetFilterData without values",
         [](ExportWorld& w) {
             std::int32_t n = 0;
             return CvnDTAPIGetFilterData(w.h, w.columns()[0], nullptr, &n);
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        ExportWorld w;
        w.executed();
        EXPECT_EQ(call(w), CVNDT_NULL_ARGUMENT);
        EXPECT_EQ(w.error(), "900001 Error Number = 900001, No message string available.");
    }
    ExportWorld w;
    const char* members[] = {"Sales", nullptr};
    ASSERT_EQ(CvnDTAPISetConnection(w.h, members, 2, link_for().c_str()), 0);
    EXPECT_EQ(CvnDTAPIConnect(w.h), CVNDT_BAD_INDEX);
    EXPECT_EQ(w.error(), "900008 Error Number = 900008, No message string available.");
}

TEST(Exports, AllocationFailingInsideGetData) {
    cvn::test::TestHeap heap;
    const HeapFunctions functions{&cvn::test::TestHeap::allocate, &cvn::test::TestHeap::reallocate,
                                  &cvn::test::TestHeap::release};
    set_heap_for_testing(&functions);
    {
        ExportWorld w;
        w.executed();
        heap.fail_at(3);
        const ExportWorld::Block b = w.data();
        heap.fail_at(0);
        EXPECT_EQ(b.status, kOutOfMemory);
        EXPECT_EQ(w.error(), "22016 Error Number = 22016, No message string available.");
        EXPECT_TRUE(b.cells.empty());
        // The context is still usable: the next call is a first call.
        const ExportWorld::Block again = w.data();
        EXPECT_EQ(again.status, 0) << w.error();
        EXPECT_EQ(again.rows, 10);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
    set_heap_for_testing(nullptr);
}

}  // namespace
}  // namespace cvn::dtapi::test
