// The active database's members, dimensions and currency rates, its alias
// tables, outline replacement and restructure against the test server:
// items, records from hand-built bytes, counts the reply does not back,
// and the restructure's server process polled until it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "cvnapi.h"
#include "cvn/api/dbinfo_fixture.hpp"

using cvn::test::DbInfoWorld;
using cvn::test::item_hex;
using cvn::test::record_item;
using cvn::test::str_hex;
using cvn::test::val;
using cvn::test::WantItem;

namespace {

// The tests call the client API on contexts from a DbInfoWorld and compare results with the
// server's model or with replies built by hand. A reply set for a request code takes the place of
// the model's answer to it. After a call the request log shows which service was addressed and
// which items were sent. Calls that hand back a list or text allocate it, and the test releases it
// with CvnFree. Log clears and the order of calls matter, since later steps use tables, settings
// and pending states left by earlier ones.
constexpr std::int32_t kUnexpectedItem = 1040004;
// This and the next two are the server's own refusals, so the request has been sent when they come
// back. The 1030 numbers used below come from the client itself.
constexpr std::int32_t kNotPermitted = 1051040;
constexpr std::int32_t kUnknownMember = 1051060;
constexpr std::int32_t kUnknownAliasTable = 1051051;

// The tables come as one block of fixed-size slots, so slot i starts i slot sizes in. The copy
// stops at the first NUL, and i is not checked against the count.
std::string slot(const char* tables, int i) {
    return std::string(tables + i * CVN_ALIAS_TABLE_SLOT);
}

}  // namespace

TEST(DbMembers, ReadsGoToTheApplicationService) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    std::size_t dims = 0;
    {
        // The dimension count is taken from the model, so the test need not know it. The block
        // drops the model handle before the first client call.
        auto m = w.server().model();
        dims = m->find_database("Acme", "Plan")->dimensions.size();
    }
    // A case pairs a call, which checks its own results, with the request code and items that must
    // then be found in the log.
    struct Case {
        const char* name;
        std::uint16_t code;
        std::vector<WantItem> items;
        std::function<void()> call;
    };
    // The lambdas capture by reference, which holds because they run inside this test while its
    // locals are alive.
    const Case cases[] = {
        {"member info",
         11029,
         {{10, "Qtr1"}},
         [&] {
             CvnServerMemberInfo* info = nullptr;
             ASSERT_EQ(CvnGetMemberInfo(ctx, "Qtr1", &info), 0);
             EXPECT_STREQ(info->name, "Qtr1");
             EXPECT_STREQ(info->name81_85, "Time");
             EXPECT_EQ(CvnFree(w.h, info), 0);
         }},
        {"dimension info of every dimension",
         11031,
         {{10, ""}},
         [&] {
             std::uint32_t n = 0;
             CvnDimInfo* list = nullptr;
             // A NULL member name travels as the empty string and asks for the whole list.
             ASSERT_EQ(CvnGetDimensionInfo(ctx, nullptr, &n, &list), 0);
             ASSERT_EQ(n, dims);
             EXPECT_STREQ(list[0].name, "Time");
             EXPECT_EQ(CvnFree(w.h, list), 0);
         }},
        {"dimension info of a member's dimension",
         11031,
         {{10, "Cost"}},
         [&] {
             std::uint32_t n = 0;
             CvnDimInfo* list = nullptr;
             // A member that is not itself a dimension yields the one dimension it belongs to,
             // here Accounts for Cost.
             ASSERT_EQ(CvnGetDimensionInfo(ctx, "Cost", &n, &list), 0);
             ASSERT_EQ(n, 1u);
             EXPECT_STREQ(list[0].name, "Accounts");
             EXPECT_EQ(CvnFree(w.h, list), 0);
         }},
        {"member calculation texts in the order sent",
         11030,
         {{10, "Profit"}},
         [&] {
             char* first = nullptr;
             char* second = nullptr;
             // The two texts are separate allocations and are freed one by one. A missing second
             // text comes back as an empty string, not as NULL, so it is freed as well.
             ASSERT_EQ(CvnGetMemberCalc(ctx, "Profit", &first, &second), 0);
             EXPECT_STREQ(first, "Revenue - Cost;");
             EXPECT_STREQ(second, "");
             EXPECT_EQ(CvnFree(w.h, first), 0);
             EXPECT_EQ(CvnFree(w.h, second), 0);
         }},
        {"currency rates of a database without any",
         11405,
         {},
         [&] {
             // The count starts at 5 so that the 0 below must have been written by the call.
             std::int32_t n = 5;
             CvnCurrencyRateInfo* list = nullptr;
             ASSERT_EQ(CvnGetCurrencyRateInfo(ctx, &n, &list), 0);
             EXPECT_EQ(n, 0);
             EXPECT_EQ(list, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases send 11031, so without the clear the second would find the request of the
        // first in the log too.
        w.server().clear_request_log();
        c.call();
        const auto r = w.only(c.code);
        EXPECT_EQ(r.service, "Acme");
        cvn::test::expect_request_items(r, c.items);
    }
    CvnServerMemberInfo* info = nullptr;
    EXPECT_EQ(CvnGetMemberInfo(ctx, "Nowhere", &info), kUnknownMember);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(CvnGetMemberInfo(ctx, nullptr, &info), 1030008);
    char* text = nullptr;
    // Both output pointers are required; giving just the first is refused.
    EXPECT_EQ(CvnGetMemberCalc(ctx, "Revenue", &text, nullptr), 1030008);
}

// Member, dimension and currency rate records from hand-built bytes.
TEST(DbMembers, RecordsDecodeFromHandBuiltBytes) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    // Server member info (kind 65), declared 666.
    const std::string member = std::string("ff 00 41 00 fe 02 ") + str_hex("Jan")  // off 0 member
                               + item_hex(6, "01 00 00 00")                        // off 81
                               + str_hex("Qtr1")                                   // off 85
                               + item_hex(6, "02 00 00 00")                        // off 166
                               + item_hex(4, "03 00")                              // off 170
                               + item_hex(3, "fe ff") + item_hex(3, "05 00") +
                               item_hex(3, "06 00")    // 172..176
                               + item_hex(4, "07 00")  // off 178
                               + item_hex(9, "01")     // off 180
                               + str_hex("a") + str_hex("b") + str_hex("c") + str_hex("d") + str_hex("e") +
                               str_hex("f");  // off 181 .. 585
    // Dimension info (kind 74), declared 177.
    const std::string dim = std::string("ff 00 4a 00 15 01 ") + str_hex("Time") + item_hex(6, "11 00 00 00") +
                            item_hex(4, "01 00") + item_hex(4, "02 00") + item_hex(6, "03 00 00 00") +
                            item_hex(6, "04 00 00 00") + str_hex("months");
    // Currency rate info (kind 64), declared 405: five member names.
    const std::string rate = std::string("ff 00 40 00 f9 01 ") + str_hex("USD") + str_hex("Jan") +
                             str_hex("Act") + str_hex("Rate") + str_hex("P1");
    // The last two header bytes of these records hold the declared size plus 100, low byte first:
    // 666 + 100 is 766, or 02fe in hex. A member reply is a bare record, while the two list
    // replies start with their count.
    w.reply_with(11029, {record_item(member)});
    w.reply_with(11031, {cvn::testserver::make_u32(6, 1), record_item(dim)});
    w.reply_with(11405, {cvn::testserver::make_u32(5, 2), record_item(rate), record_item(rate)});

    CvnServerMemberInfo* info = nullptr;
    ASSERT_EQ(CvnGetMemberInfo(ctx, "Jan", &info), 0);
    // The last number in such a field name is its offset in the record, so this is the string
    // marked off 85 above.
    EXPECT_STREQ(info->name81_85, "Qtr1");
    EXPECT_EQ(val(info->dword166), 2u);
    // The bytes fe ff form 65534, which read as a signed 16-bit value is -2.
    EXPECT_EQ(val(info->short172), -2);
    EXPECT_EQ(val(info->flag180), 1);
    EXPECT_STREQ(info->text80_262, "b");
    EXPECT_STREQ(info->name81_585, "f");
    EXPECT_EQ(CvnFree(w.h, info), 0);

    std::uint32_t n = 0;
    CvnDimInfo* dims = nullptr;
    ASSERT_EQ(CvnGetDimensionInfo(ctx, "Time", &n, &dims), 0);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(val(dims[0].dword81), 17u);
    EXPECT_EQ(val(dims[0].word87), 2);
    // The offset adds up from the fields before it: 81 + 4 + 2 + 2 + 4 + 4 is 97, and the 80 bytes
    // of text end at the declared 177.
    EXPECT_STREQ(dims[0].text80_97, "months");
    EXPECT_EQ(CvnFree(w.h, dims), 0);

    std::int32_t rates_n = 0;
    CvnCurrencyRateInfo* rates = nullptr;
    ASSERT_EQ(CvnGetCurrencyRateInfo(ctx, &rates_n, &rates), 0);
    ASSERT_EQ(rates_n, 2);
    // Looking at the second element shows that the records are stored one structure apart and that
    // the last of the five names is reached.
    EXPECT_STREQ(rates[1].members[0], "USD");
    EXPECT_STREQ(rates[1].members[4], "P1");
    EXPECT_EQ(CvnFree(w.h, rates), 0);
}

// Counts from the server: a negative currency count is handed back with no
// list; a count the reply does not back is a failure with count 0 and no
// list, whatever size it claims.
TEST(DbMembers, CountsTheReplyDoesNotBack) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    // This builds the same record as the hand-written dimension info above: kind 74, declared size
    // 177, and the fields in the same order.
    cvn::testserver::RecordBuilder dim(74, 177);
    dim.str("Time").u32(6, 0).u16(4, 0).u16(4, 0).u32(6, 0).u32(6, 0).str("");
    // The cast sends -3 as fffffffd in hex, and the client reads it back as signed.
    w.reply_with(11405, {cvn::testserver::make_u32(5, static_cast<std::uint32_t>(-3))});
    std::int32_t n = 0;
    CvnCurrencyRateInfo* rates = nullptr;
    // The call succeeds here, so a caller must test for a count above 0 before touching the list.
    EXPECT_EQ(CvnGetCurrencyRateInfo(ctx, &n, &rates), 0);
    EXPECT_EQ(n, -3);
    EXPECT_EQ(rates, nullptr);

    // The reply holds one record, so both claims are too high: one by two records, the other by
    // far more than could be allocated on trust of the count.
    for (const std::uint32_t claimed : {3u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(claimed);
        w.reply_with(11031, {cvn::testserver::make_u32(6, claimed), dim.item()});
        // Starting from 9 proves that the failing call resets the count to 0.
        std::uint32_t count = 9;
        CvnDimInfo* list = nullptr;
        EXPECT_EQ(CvnGetDimensionInfo(ctx, nullptr, &count, &list), kUnexpectedItem);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(list, nullptr);
        // A failed read must not leave the context busy, or the next call on it would be refused.
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    }
}

TEST(AliasTables, ListGetSetLoadDisplayRemoveClear) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    {
        // This stores the text that CvnLoadAlias reads further down under the name names: one line
        // per pair, the member first and its alias after a space.
        auto m = w.server().model();
        cvn::testserver::StoredObject o;
        o.type = 16;
        o.app = "Acme";
        o.db = "Plan";
        o.name = "names";
        const std::string text = "Jan January\nFeb February\n";
        o.content.assign(text.begin(), text.end());
        m->objects.push_back(o);
    }
    std::uint16_t n = 0;
    char* tables = nullptr;
    ASSERT_EQ(CvnListAliases(ctx, &n, &tables), 0);
    cvn::test::expect_request_items(w.only(11501), {});
    ASSERT_EQ(n, 2);
    EXPECT_EQ(slot(tables, 0), "Default");
    EXPECT_EQ(slot(tables, 1), "LongNames");
    EXPECT_EQ(CvnFree(w.h, tables), 0);

    // The outline's own aliases of a table.
    char* pairs = nullptr;
    ASSERT_EQ(CvnDisplayAlias(ctx, "Default", &n, &pairs), 0);
    ASSERT_GE(n, 2);
    // The Default table may hold more pairs than these two lines of checks know of, so the wanted
    // pair is searched for rather than expected at an index. Within a pair the member comes first
    // and the alias starts CVN_ALIAS_FIELD bytes later.
    bool q1 = false;
    for (int i = 0; i < n; ++i)
        q1 = q1 || (std::string(pairs + i * CVN_ALIAS_PAIR) == "Qtr1" &&
                    std::string(pairs + i * CVN_ALIAS_PAIR + CVN_ALIAS_FIELD) == "Q1");
    EXPECT_TRUE(q1) << "Qtr1 is Q1 in the Default table";
    EXPECT_EQ(CvnFree(w.h, pairs), 0);

    char* active = nullptr;
    ASSERT_EQ(CvnGetAlias(ctx, &active), 0);
    EXPECT_STREQ(active, "Default");
    EXPECT_EQ(CvnFree(w.h, active), 0);
    ASSERT_EQ(CvnSetAlias(ctx, "LongNames"), 0);
    cvn::test::expect_request_items(w.only(11504), {{10, "LongNames"}});
    // Reading the name back shows that the server kept the change.
    ASSERT_EQ(CvnGetAlias(ctx, &active), 0);
    EXPECT_STREQ(active, "LongNames");
    EXPECT_EQ(CvnFree(w.h, active), 0);

    // The display of the Default table already logged an 11505 request, which would make the
    // single-request check on that code below fail.
    w.server().clear_request_log();
    ASSERT_EQ(CvnLoadAlias(ctx, "Months", "names"), 0);
    const auto load = w.only(11500);
    EXPECT_EQ(load.service, "Acme");
    cvn::test::expect_request_items(load, {{10, "Months"}, {10, "names"}});
    // The pairs come back in the order of the lines in the stored text, so Jan is at the start and
    // Feb one pair size further on.
    ASSERT_EQ(CvnDisplayAlias(ctx, "Months", &n, &pairs), 0);
    cvn::test::expect_request_items(w.only(11505), {{10, "Months"}});
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(pairs, "Jan");
    EXPECT_STREQ(pairs + CVN_ALIAS_FIELD, "January");
    EXPECT_STREQ(pairs + CVN_ALIAS_PAIR, "Feb");
    EXPECT_STREQ(pairs + CVN_ALIAS_PAIR + CVN_ALIAS_FIELD, "February");
    EXPECT_EQ(CvnFree(w.h, pairs), 0);

    ASSERT_EQ(CvnRemoveAlias(ctx, "Months"), 0);
    cvn::test::expect_request_items(w.only(11502), {{10, "Months"}});
    ASSERT_EQ(CvnClearAliases(ctx), 0);
    cvn::test::expect_request_items(w.only(11506), {});
    // The pointer is set to some non-null address, never read, so that the NULL below must come
    // from the call.
    tables = reinterpret_cast<char*>(&n);
    ASSERT_EQ(CvnListAliases(ctx, &n, &tables), 0);
    // Clearing removes the outline's own two tables as well, and for a count of 0 nothing is
    // allocated.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(tables, nullptr);
}

// NULL names go as the empty string (and the server decides); NULL where a
// name must be given is refused before anything is sent.
TEST(AliasTables, NullNames) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    w.server().clear_request_log();
    // The unknown-table code comes from the server, and the item check below confirms that the
    // empty name was sent.
    EXPECT_EQ(CvnSetAlias(ctx, nullptr), kUnknownAliasTable);
    cvn::test::expect_request_items(w.only(11504), {{10, ""}});
    EXPECT_EQ(CvnRemoveAlias(ctx, nullptr), kUnknownAliasTable);
    cvn::test::expect_request_items(w.only(11502), {{10, ""}});
    // With the log emptied here, the check after the four refusals sees just what those calls
    // sent, which must be nothing.
    w.server().clear_request_log();
    std::uint16_t n = 0;
    char* pairs = nullptr;
    EXPECT_EQ(CvnLoadAlias(ctx, nullptr, "names"), 1030008);
    EXPECT_EQ(CvnLoadAlias(ctx, "Months", nullptr), 1030008);
    EXPECT_EQ(CvnDisplayAlias(ctx, nullptr, &n, &pairs), 1030008);
    EXPECT_EQ(CvnListAliases(ctx, nullptr, nullptr), 1030008);
    EXPECT_TRUE(w.codes().empty());
    // A viewer may read but not change the tables.
    CVN_HCTX viewer = w.viewer();
    // The viewer has a context of its own and has to select the database there before using its
    // alias tables.
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(viewer, "Acme", "Plan", &access), 0);
    EXPECT_EQ(CvnClearAliases(viewer), kNotPermitted);
    // Choosing the active table is open to a viewer, since it leaves the tables themselves as they
    // are.
    EXPECT_EQ(CvnSetAlias(viewer, "LongNames"), 0);
}

// Names in the reply: one of 31 bytes or more is cut to 30 in its slot; a
// reply that ends before its names fails, and the count and the names read
// so far stay with the caller.
TEST(AliasTables, ReplyNamesCutAndShortReplies) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    const std::string long_name(40, 'x');
    // The count says 2 and two names follow, so the call succeeds although one name is too long
    // and the other empty.
    w.reply_with(11501, {cvn::testserver::make_u16s(4, {2}), cvn::testserver::make_string(long_name),
                         cvn::testserver::make_string("")});
    std::uint16_t n = 0;
    char* tables = nullptr;
    ASSERT_EQ(CvnListAliases(ctx, &n, &tables), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(slot(tables, 0), std::string(30, 'x'));
    EXPECT_EQ(slot(tables, 1), "");
    EXPECT_EQ(CvnFree(w.h, tables), 0);

    // Three names are announced and one is sent, so the read fails at the second.
    w.reply_with(11501, {cvn::testserver::make_u16s(4, {3}), cvn::testserver::make_string("Default")});
    EXPECT_EQ(CvnListAliases(ctx, &n, &tables), kUnexpectedItem);
    EXPECT_EQ(n, 3);
    // Unlike the dimension list above, the block is handed over despite the failure, so the caller
    // must free it. Slots that were not reached read as empty strings.
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(slot(tables, 0), "Default");
    EXPECT_EQ(slot(tables, 2), "");
    EXPECT_EQ(CvnFree(w.h, tables), 0);

    const std::string long_alias(100, 'y');
    // Two pairs need four strings and three are sent. The first pair is complete, with its alias
    // cut from 100 to 80 bytes, and the failure falls on the alias of Feb.
    w.reply_with(11505, {cvn::testserver::make_u16s(4, {2}), cvn::testserver::make_string("Jan"),
                         cvn::testserver::make_string(long_alias), cvn::testserver::make_string("Feb")});
    char* pairs = nullptr;
    EXPECT_EQ(CvnDisplayAlias(ctx, "Months", &n, &pairs), kUnexpectedItem);
    EXPECT_EQ(n, 2);
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(std::string(pairs + CVN_ALIAS_FIELD), std::string(80, 'y'));
    // The member name read before the failure is kept, and its alias is empty.
    EXPECT_STREQ(pairs + CVN_ALIAS_PAIR, "Feb");
    EXPECT_STREQ(pairs + CVN_ALIAS_PAIR + CVN_ALIAS_FIELD, "");
    EXPECT_EQ(CvnFree(w.h, pairs), 0);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
}

TEST(Restructure, LeavesAProcessPolledUntilItEnds) {
    DbInfoWorld w;
    // The process runs for two polls.
    auto polls = std::make_shared<std::atomic<int>>(0);
    // This handler answers the state polls in place of the server's own. It holds a shared pointer
    // to the counter by value, so the counter lives as long as the handler does.
    w.server().handlers().add(10500, "two running polls", cvn::testserver::Service::Application,
                              [polls](cvn::testserver::Exchange& ex) {
                                  // The declared size is the sum of the fields added below: three
                                  // 2-byte words and two 4-byte values make 14.
                                  cvn::testserver::RecordBuilder r(59, 14);
                                  // The old value is compared before the increment: polls that
                                  // find 0 and 1 report running, and those from 2 on report ended.
                                  const std::uint16_t running = (*polls)++ < 2 ? 1 : 0;
                                  r.u16(4, 0).u16(4, running).u16(4, 0).u32(6, 0).u32(7, 0);
                                  ex.reply(cvn::testserver::Reply().add(r.item()));
                              });
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    // The NULL name goes out as an empty string and the option as a two-byte item, low byte first.
    ASSERT_EQ(cVNRestructure(ctx, nullptr, 2), 0);
    const auto r = w.only(11013);
    EXPECT_EQ(r.service, "Acme");
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[0].type, 10);
    EXPECT_EQ(r.items[0].data.size(), 1u);  // the empty string
    EXPECT_EQ(r.items[1].type, 3);
    EXPECT_EQ(cvn::test::to_hex(r.items[1].data), "02 00");
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_PROCESS);

    CvnUtilDbInfo* info = nullptr;
    // While the process is pending, another request on the same context is refused. The same call
    // succeeds once the polls have seen the end.
    EXPECT_EQ(CvnGetDatabaseInfo(ctx, "Acme", "Plan", &info), 1030002);
    // Polls 0 and 1 find the process running. Poll 2 finds it ended, and that answer is what sets
    // the context back to idle; without it the context would stay blocked.
    for (int poll = 0; poll < 3; ++poll) {
        SCOPED_TRACE(poll);
        CvnProcessState state{};
        ASSERT_EQ(CvnGetProcessState(ctx, &state), 0);
        EXPECT_EQ(val(state.running), poll < 2 ? 1 : 0);
        EXPECT_EQ(val(ctx->pending), poll < 2 ? CVN_PENDING_PROCESS : CVN_PENDING_IDLE);
    }
    ASSERT_EQ(CvnGetDatabaseInfo(ctx, "Acme", "Plan", &info), 0);
    EXPECT_EQ(CvnFree(w.h, info), 0);
}

TEST(Restructure, RefusedRestructureLeavesTheContextIdle) {
    DbInfoWorld w;
    CVN_HCTX viewer = w.viewer();
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(viewer, "Acme", "Plan", &access), 0);
    EXPECT_EQ(cVNRestructure(viewer, "x", 1), kNotPermitted);
    // The pending mark may stay only after an accepted restructure. Left behind by a refusal, it
    // would block the context with no process to poll.
    EXPECT_EQ(val(viewer->pending), CVN_PENDING_IDLE);
}

TEST(ReplaceOutline, AgentRequestAndNameChecks) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    // No database is made active first, as the call names its target. The request goes to the
    // agent instead of the application, so both names travel as items.
    ASSERT_EQ(cVNReplaceOutline(ctx, "Acme", "Plan"), 0);
    const auto r = w.only(11024);
    EXPECT_EQ(r.service, "CORVANE0");
    cvn::test::expect_request_items(r, {{10, "Acme"}, {10, "Plan"}});
    w.server().clear_request_log();
    EXPECT_EQ(cVNReplaceOutline(ctx, "Acme", "Pl;an"), 1030011);
    EXPECT_EQ(cVNReplaceOutline(ctx, nullptr, "Plan"), 1030008);
    // This covers the two refusals above and must precede the last call, which is sent to the
    // server.
    EXPECT_TRUE(w.codes().empty());
    bool named = false;
    // One message naming the call is enough, whichever of the refusals above it came from.
    for (const auto& m : w.capture.messages())
        named = named || m.text.find("CvnReplaceOutline") != std::string::npos;
    EXPECT_TRUE(named) << "messages name the call as CvnReplaceOutline";
    // Zeta is a well-formed name, so it passes the client's check and the server is the one to
    // refuse it.
    EXPECT_EQ(cVNReplaceOutline(ctx, "Acme", "Zeta"), 1051031);
}
