// The service session against the drill-through test service: the edge
// list of the protocol as one table, server messages, cut connections and
// a silent service, the reply mends (more or fewer texts than rows x C, a
// huge C), logins that would add entries, and the requests on the wire.
#include "service_session.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "cvn/test/support.hpp"
#include "cvnnet_status.h"
#include "cvndtapi.h"
#include "drill_world.hpp"

namespace cvn::dtapi::test {
namespace {

using drillsvc::DrillFault;
using drillsvc::ReplyCut;

// Ties a fault to one kind of request and leaves the other fields at their defaults, for the
// caller to fill in.
DrillFault fault(std::uint16_t code) {
    DrillFault f;
    f.request_code = code;
    return f;
}

// Overrides the numbers N and C that a data reply announces, not the texts it carries, so the two
// can be made to disagree. N counts one item more than the cells: 7 with C = 3 means 6 cells, or 2
// rows.
DrillFault counts(std::optional<std::int32_t> n, std::optional<std::int32_t> c) {
    DrillFault f = fault(kReportData);
    f.item_count = n;
    f.column_count = c;
    return f;
}

// refusals_scripted marks the cases that make the service refuse on purpose; for them the check
// for an empty refused text is left out.
struct EdgeCase {
    const char* name;
    std::function<void(DrillWorld&)> run;
    bool refusals_scripted = false;
};

TEST(ServiceSession, EdgeList) {
    const std::vector<EdgeCase> cases = {
        {"logout without login sends nothing; the port is 3388 again",
         [](DrillWorld& w) {
             // Logging out while not logged in is a success, not an error, and opens no
             // connection.
             EXPECT_TRUE(w.note(w.session->logout()).ok());
             EXPECT_EQ(w.service.connections(), 0u);
             EXPECT_EQ(w.session->port(), kDefaultPort);
             ASSERT_TRUE(w.login().ok());
             // The session's port follows the login: the default before it, the service's port
             // during it and the default again after logout, when the host, user and session id
             // are cleared too.
             EXPECT_EQ(w.session->port(), w.service.port());
             EXPECT_EQ(w.session->user(), kUser);
             ASSERT_TRUE(w.note(w.session->logout()).ok());
             EXPECT_EQ(w.session->port(), kDefaultPort);
             EXPECT_EQ(w.session->session_id(), kNoSessionId);
             EXPECT_TRUE(w.session->host().empty());
             EXPECT_TRUE(w.session->user().empty());
             // One request for two logout() calls, since the first call came before any login.
             EXPECT_EQ(w.service.requests(kLogout).size(), 1u);
         }},
        {"a second login sends nothing and keeps the id",
         [](DrillWorld& w) {
             ASSERT_TRUE(w.login().ok());
             const std::int32_t id = w.session->session_id();
             EXPECT_NE(id, kNoSessionId);
             // The other user and password are neither checked nor sent: the call succeeds because
             // the session is already logged in.
             EXPECT_TRUE(w.login("other", "other-pw").ok());
             EXPECT_EQ(w.session->session_id(), id);
             ASSERT_EQ(w.service.requests(kLogin).size(), 1u);
             const auto login = w.service.requests(kLogin)[0];
             // The login request carries the fixed key, while later requests carry the session id
             // in the same field. The log shows *** in place of the password.
             EXPECT_EQ(login.login_key, kLoginKey);
             ASSERT_EQ(login.items.size(), 1u);
             EXPECT_EQ(login.items[0].text(), "DSN=127.0.0.1;UID=drill;PWD=***");
         }},
        {"refusal 17 gives 17 and the service's text",
         [](DrillWorld& w) {
             ASSERT_TRUE(w.login().ok());
             DrillFault f = fault(kListReports);
             f.refuse_status = 17;
             f.refuse_text = "Report list closed";
             w.service.add_fault(f);
             std::vector<WireEntry> out;
             EXPECT_EQ(
                 w.note(w.session->list_reports("c", std::vector<std::string>{"m"}, nullptr, out)).code(),
                 17);
             EXPECT_EQ(w.session->failure().number, 17);
             // The service sent the bare text; the prefix with the number and the final full stop
             // are added to it.
             EXPECT_EQ(w.session->failure().text, "[OLAPBRSV] 17: Report list closed.");
         },
         true},
        {"a refusal without its text keeps the earlier text",
         [](DrillWorld& w) {
             ASSERT_TRUE(w.login().ok());
             DrillFault f = fault(kListReports);
             f.refuse_status = 17;
             f.refuse_text = "First";
             // Two faults are queued, and the first request meets the first one, 17 with a text.
             w.service.add_fault(f);
             f.refuse_status = 18;
             f.refuse_without_text = true;
             w.service.add_fault(f);
             std::vector<WireEntry> out;
             const std::vector<std::string> members{"m"};
             EXPECT_EQ(w.note(w.session->list_reports("c", members, nullptr, out)).code(), 17);
             // Clearing first leaves the refusal with 18 as the sole fault for the second request.
             // The number then moves on to 18 while the text still reads "17: First.", so number
             // and text can belong to different refusals.
             w.service.clear_faults();
             w.service.add_fault(f);
             EXPECT_EQ(w.note(w.session->list_reports("c", members, nullptr, out)).code(), 18);
             EXPECT_EQ(w.session->failure().number, 18);
             EXPECT_EQ(w.session->failure().text, "[OLAPBRSV] 17: First.");
         },
         true},
        {"the data-source item ends in a line feed",
         [](DrillWorld& w) {
             ASSERT_TRUE(w.login().ok());
             const std::string source = "DSN=Warehouse;UID=ann;";
             std::vector<WireEntry> out;
             const std::vector<std::string> members{"Sales", "East"};
             ASSERT_TRUE(w.note(w.session->list_reports("@@SYSSERVER=x", members, &source, out)).ok());
             EXPECT_EQ(out.size(), 2u);
             const auto list = w.service.requests(kListReports);
             ASSERT_EQ(list.size(), 1u);
             // The connection, two members and the data source make 1 + 2 + 1 = 4 items. The
             // source comes last and is wrapped as @@SYSSOURCE= plus the given text plus a line
             // feed.
             EXPECT_EQ(list[0].items_expected, 4);
             EXPECT_EQ(list[0].login_key, static_cast<std::uint32_t>(w.session->session_id()));
             ASSERT_EQ(list[0].items.size(), 4u);
             EXPECT_EQ(list[0].items[0].text(), "@@SYSSERVER=x");
             EXPECT_EQ(list[0].items[2].text(), "East");
             EXPECT_EQ(list[0].items[3].text(), "@@SYSSOURCE=DSN=Warehouse;UID=ann;\n");
         }},
        {"N = 0, C = 0 and N = 1 give no rows",
         [](DrillWorld& w) {
             const auto display = w.ready(3);
             // N = 1 leaves 1 - 1 = 0 cells, N = 0 must not turn into a negative count, and C = 0
             // gives no columns to divide the texts into. All three are successful empty blocks,
             // and the running row stays at 0.
             for (const DrillFault& f : {counts(0, std::nullopt), counts(7, 0), counts(1, 3)}) {
                 w.service.add_fault(f);
                 DataBlock block;
                 ASSERT_TRUE(w.data(display, true, block).ok());
                 EXPECT_EQ(block.rows, 0);
                 EXPECT_TRUE(block.cells.empty());
                 EXPECT_EQ(w.running_row, 0);
             }
         }},
        {"N = 7, C = 3 give rows r and r + 1",
         [](DrillWorld& w) {
             const auto display = w.ready(3);
             DataBlock block;
             ASSERT_TRUE(w.data(display, true, block).ok());
             EXPECT_EQ(block.rows, 10);
             EXPECT_EQ(w.running_row, 10);
             // The first block came without a fault and moved the running row to 10. This reply
             // announces 7 - 1 = 6 cells in rows of 3, so rows 11 and 12 follow.
             w.service.add_fault(counts(7, 3));
             ASSERT_TRUE(w.data(display, false, block).ok());
             EXPECT_EQ(block.rows, 2);
             EXPECT_EQ(block.columns, 3);
             ASSERT_EQ(block.cells.size(), 6u);
             for (std::size_t k = 0; k < 6; ++k) {
                 // Cells lie row by row, with rows counted from 1 across blocks and columns from
                 // 0. For k = 4 the row is 11 + 1 = 12 and the column is 1.
                 EXPECT_EQ(block.cells[k].row, 11 + static_cast<int>(k / 3));
                 EXPECT_EQ(block.cells[k].column, static_cast<int>(k % 3));
             }
             EXPECT_EQ(w.running_row, 12);
             // Later requests carry no items.
             const auto data = w.service.requests(kReportData);
             ASSERT_EQ(data.size(), 2u);
             EXPECT_EQ(data[0].items_expected, 4);
             EXPECT_EQ(data[1].items_expected, 0);
         }},
        {"a 300-character text arrives cut to 255",
         [](DrillWorld& w) {
             const auto display = w.ready();
             std::size_t longest = 0;
             DataBlock block;
             // Blocks are fetched until one comes back with no rows, which is how the end of the
             // data shows. Passing first as true just once matters, since that request starts the
             // report.
             for (bool first = true;; first = false) {
                 ASSERT_TRUE(w.data(display, first, block).ok());
                 if (block.rows == 0) break;
                 for (const CvnDTDataCell& c : block.cells) longest = std::max(longest, std::strlen(c.text));
             }
             EXPECT_EQ(longest, 255u);
             EXPECT_EQ(w.running_row, 30);
         }},
        {"a reply without N, or without C, counts it as 0",
         [](DrillWorld& w) {
             const auto display = w.ready(3);
             // AfterStatus drops both numbers, and AfterCount keeps N but drops C. Either way the
             // call succeeds with an empty block, which a caller cannot tell from the end of the
             // data.
             for (ReplyCut cut : {ReplyCut::AfterStatus, ReplyCut::AfterCount}) {
                 DrillFault f = fault(kReportData);
                 f.cut = cut;
                 w.service.add_fault(f);
                 DataBlock block;
                 ASSERT_TRUE(w.data(display, true, block).ok());
                 EXPECT_EQ(block.rows, 0);
                 EXPECT_TRUE(block.cells.empty());
             }
         }},
        {"filter values of one column",
         [](DrillWorld& w) {
             const auto display = w.ready();
             std::vector<std::string> values;
             ASSERT_TRUE(w.note(w.session->filter_values(&display[0], values)).ok());
             EXPECT_FALSE(values.empty());
             // A null column is turned down before anything is sent, so the count below stays at
             // the one request of the valid call.
             EXPECT_EQ(w.note(w.session->filter_values(nullptr, values)).code(), CVNDT_NULL_ARGUMENT);
             EXPECT_EQ(w.session->failure().text, "Null data passed, cannot set drill through filter data.");
             EXPECT_EQ(w.service.requests(kFilterValues).size(), 1u);
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new sandbox, service and session, so faults, request counts and row
        // numbers start afresh. The sandbox is declared first and so outlives the world that runs
        // in it.
        cvn::test::Sandbox sandbox;
        DrillWorld w;
        c.run(w);
        // Every request, refused ones too, ends with the closing request,
        // and the service's checks never fire on what the client sends.
        EXPECT_EQ(w.service.closing_requests(), w.service.request_count());
        for (const auto& e : w.service.log())
            if (!c.refusals_scripted) {
                EXPECT_EQ(e.refused, "") << e.code;
            }
    }
}

TEST(ServiceSession, ServerMessagesCutsAndSilence) {
    cvn::test::Sandbox sandbox;
    DrillWorld w;
    ASSERT_TRUE(w.login().ok());
    std::vector<WireEntry> out;
    const std::vector<std::string> members{"Sales"};

    // Level 2 among the reply's items: recorded, and the request goes on.
    DrillFault f = fault(kListReports);
    f.message = testserver::ScriptedMessage{1051001, 2, "Low disk", "", 1};
    w.service.add_fault(f);
    ASSERT_TRUE(w.note(w.session->list_reports("c", members, nullptr, out)).ok());
    EXPECT_EQ(out.size(), 1u);
    // The request succeeded and its list is complete, yet the failure holds the message's number.
    // A filled failure alone therefore does not mean that a request failed; the status decides.
    EXPECT_EQ(w.session->failure().number, 1051001);
    EXPECT_TRUE(w.session->failure().text.starts_with("{CVNNET MESSAGE} ")) << w.session->failure().text;

    // Level 4 ends the request with its number.
    f.message = testserver::ScriptedMessage{1051002, 4, "Service stopping", "", 0};
    w.service.add_fault(f);
    EXPECT_EQ(w.note(w.session->list_reports("c", members, nullptr, out)).code(), 1051002);
    EXPECT_EQ(w.session->failure().number, 1051002);

    // A connection cut in the middle of the reply: the transport's number.
    DrillFault cut = fault(kListReports);
    cut.drop_after_bytes = 40;
    w.service.add_fault(cut);
    // The exact number is left open and just has to match the recorded failure. The list must be
    // empty, so a partly received reply is never handed on.
    const Status s = w.note(w.session->list_reports("c", members, nullptr, out));
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(w.session->failure().number, s.code());
    EXPECT_FALSE(w.session->failure().text.empty());
    EXPECT_TRUE(out.empty());

    // A service that never answers: the transport's bounded wait (its
    // settings shortened on the context's block).
    CvnSessionBlock* block = w.transport->block();
    // The shortened wait has to run out well before the 3000 ms after which the service would
    // answer; otherwise the request would succeed and the case would test nothing.
    block->delay = 20;
    block->retry_count = 10;
    DrillFault silent = fault(kListReports);
    silent.delay = std::chrono::milliseconds(3000);
    w.service.add_fault(silent);
    EXPECT_EQ(w.note(w.session->list_reports("c", members, nullptr, out)).code(), CVNNET_SOCK_RECEIVE_SHORT);
    EXPECT_EQ(w.session->failure().number, CVNNET_SOCK_RECEIVE_SHORT);
    // The session is still logged in and the next request works.
    ASSERT_TRUE(w.note(w.session->list_reports("c", members, nullptr, out)).ok());
}

TEST(ServiceSession, BlocksGiveExactlyRowsTimesColumnsCells) {
    cvn::test::Sandbox sandbox;
    drillsvc::ServiceOptions options = sample_options();
    // 7 rows of 3 columns put 21 texts in every reply, whatever N and C the faults announce.
    options.rows_per_block = 7;
    DrillWorld w(options);
    const auto display = w.ready(3);
    // rows is the expected result. N = 4 asks for 3 cells, so 1 row is kept and 18 texts are
    // dropped. N = 100 asks for 33 rows of 3, but 21 texts fill just 7. With C = 2 the 21 texts
    // need 11 rows, or 22 cells.
    struct Case {
        const char* name;
        DrillFault fault;
        std::int32_t rows;
    };
    // The service sends 7 rows of 3 texts.
    const std::vector<Case> cases = {
        {"more texts than rows x C", counts(4, 3), 1},
        {"fewer texts than rows x C", counts(100, 3), 7},
        {"fewer texts, the last row cut short", counts(100, 2), 11},
    };
    // Row numbers run on across the three cases, which makes their order matter: row 1, then rows
    // 2 to 8, then rows 9 to 19.
    std::int32_t expected_row = 0;
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.service.add_fault(c.fault);
        DataBlock block;
        ASSERT_TRUE(w.data(display, first, block).ok());
        first = false;
        EXPECT_EQ(block.rows, c.rows);
        // The cell count is exact even when texts are missing, so a caller may index by row times
        // columns plus column.
        ASSERT_EQ(block.cells.size(), static_cast<std::size_t>(c.rows * block.columns));
        EXPECT_EQ(block.cells.front().row, expected_row + 1);
        EXPECT_EQ(block.cells.back().row, expected_row + c.rows);
        // 21 texts in rows of 2: the last row's second cell is empty.
        if (block.columns == 2) {
            // Cell 20 holds the 21st and last text; cell 21 has no text of its own and is filled
            // up with an empty one.
            EXPECT_STRNE(block.cells[20].text, "");
            EXPECT_STREQ(block.cells[21].text, "");
        }
        expected_row += c.rows;
        EXPECT_EQ(w.running_row, expected_row);
    }
}

TEST(ServiceSession, ColumnCountAboveTheDisplayListIsMalformed) {
    cvn::test::Sandbox sandbox;
    DrillWorld w;
    const auto display = w.ready(3);
    // These numbers fit each other, (2000000001 - 1) / 1000000000 = 2 rows, so a check of N
    // against C would pass them. Comparing C with the 3 displayed columns is what refuses the
    // reply, before any cells are made.
    w.service.add_fault(counts(2000000001, 1000000000));
    DataBlock block;
    EXPECT_EQ(w.data(display, true, block).code(), CVNNET_UNEXPECTED_ITEM);
    // The message database's text, not the bare number.
    EXPECT_EQ(w.session->failure().text, "{CVNNET MESSAGE} Item of another type than expected");
    EXPECT_TRUE(block.cells.empty());

    // A filter-only column goes out with the display list but never comes
    // back: a block one column wider than the columns shown is refused, not
    // spread over the wrong columns.
    std::vector<DescriptorBytes> with_filter(display.begin(), display.begin() + 2);
    const std::vector<DescriptorBytes> all = w.columns(w.first);
    with_filter.push_back(with_choices(all[2], {0, 0, 1, true, "SALES.customer <> 'Nobody'"}));
    // 31 - 1 = 30 cells would make 10 even rows of 3, so the count alone looks right. The limit
    // has to be the columns shown, not the length of the list sent.
    w.service.add_fault(counts(31, 3));
    EXPECT_EQ(w.data(with_filter, true, block).code(), CVNNET_UNEXPECTED_ITEM);
    EXPECT_TRUE(block.cells.empty());
    w.service.clear_faults();
    // With the fault gone the same list works in the same session: a refused reply does not end
    // the login.
    ASSERT_TRUE(w.data(with_filter, true, block).ok()) << w.session->failure().text;
    EXPECT_EQ(block.columns, 2);
    EXPECT_EQ(block.rows, 10);
}

TEST(ServiceSession, LoginsThatWouldAddEntriesSendNothing) {
    cvn::test::Sandbox sandbox;
    DrillWorld w;
    struct Case {
        std::string host, user, password;
    };
    // In each case a different one of the three values holds a semicolon, which separates entries
    // in the DSN=...;UID=...;PWD=... text. Sent as it is, it would end its own entry and begin
    // another.
    for (const Case& c : std::vector<Case>{{"127.0.0.1;X=1", kUser, kPassword},
                                           {kHost, "drill;DSN=other", kPassword},
                                           {kHost, kUser, "pw;UID=admin"}}) {
        EXPECT_EQ(w.login(c.user, c.password, c.host).code(), CVNDT_NOT_ALLOWED);
        EXPECT_EQ(w.session->session_id(), kNoSessionId);
        EXPECT_EQ(w.session->failure().text, "Corvane Error #900007.");
        // The text may quote none of the three values, not even the two ordinary ones, so it gives
        // just the number.
        for (const std::string* v : {&c.host, &c.user, &c.password})
            EXPECT_EQ(w.session->failure().text.find(*v), std::string::npos);
    }
    EXPECT_EQ(w.service.connections(), 0u);
}

TEST(ServiceSession, FailedLoginsResetTheSession) {
    cvn::test::Sandbox sandbox;
    DrillWorld w;
    // The number comes from the service, which did receive this login, unlike the logins turned
    // down by the client itself.
    EXPECT_EQ(w.login(kUser, "wrong-password").code(), drillsvc::kDsLoginRefused);
    EXPECT_EQ(w.session->failure().text, "Corvane Error #105.");
    EXPECT_EQ(w.session->session_id(), kNoSessionId);
    EXPECT_EQ(w.session->port(), kDefaultPort);
    // A failed login leaves the session as it was before: no id, the default port and no host.
    EXPECT_TRUE(w.session->host().empty());

    // Without a transport nothing is sent.
    ServiceSession alone;
    // This session was never given a transport, so even a correct login has to fail. The request
    // count stays at 1, the refused login above.
    EXPECT_FALSE(alone.login(kHost, w.service.port(), kUser, kPassword).ok());
    w.seen.push_back(alone.failure().text);
    EXPECT_EQ(w.service.request_count(), 1u);
}

}  // namespace
}  // namespace cvn::dtapi::test
