// Request activity: the agent's record of the server or one application
// (from the model and from hand-built bytes), the names the client fills
// in, and the sort of its entries by database, user and request code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvn/api/dbinfo_fixture.hpp"

using cvn::test::DbInfoWorld;
using cvn::test::item_hex;
using cvn::test::record_item;
using cvn::test::str_hex;
using cvn::test::val;
using cvn::test::zero_time_hex;

namespace {

constexpr std::uint16_t kActivity = 12014;

// Request activity record (kind 73) with one entry; declared 253 + 10.
const std::string kOneEntry = std::string("ff 00 49 00 6b 01 ")  // marker, kind 73, declared 263 + 100
                              + str_hex("srv")                   // off 0   server (the client overwrites it)
                              + str_hex("Acme")                  // off 31  application
                              + zero_time_hex("10 00 00 00")     // off 40  snapshot
                              + item_hex(6, "08 00 00 00")       // off 58  request threads
                              + item_hex(6, "07 00 00 00")       // off 62  available
                              + item_hex(6, "e8 03 00 00")       // off 66  total requests 1000
                              + item_hex(6, "0c 00 00 00")       // off 70  last minute 12
                              + item_hex(8, "00 00 00 00 00 00 f0 3f")  // off 74  minimum 1.0
                              + item_hex(8, "00 00 00 00 00 00 24 40")  // off 82  maximum 10.0
                              + item_hex(8, "00 00 00 00 00 00 14 40")  // off 90  average 5.0
                              + item_hex(8, "00 00 00 00 00 00 10 40")  // off 98  weighted 4.0
                              + item_hex(6, "01 00 00 00")              // off 106 one entry
                              + str_hex("Plan")                         // off 110 database
                              + str_hex("ann")                          // off 119 user
                              + str_hex("Calculate")                    // off 150 request name
                              + item_hex(4, "be 28")                    // off 211 request code 10430
                              + item_hex(5, "2a 00 00 00")              // off 213 thread 42
                              + zero_time_hex("20 00 00 00")            // off 217 start
                              + zero_time_hex("ff ff ff ff");           // off 235 end: pending

CvnReqStatusEntry entry(const char* db, const char* user, std::uint16_t code) {
    CvnReqStatusEntry e{};
    std::strcpy(e.database, db);
    std::strcpy(e.user, user);
    e.request_code = code;
    return e;
}

}  // namespace

TEST(ReqActivity, OneApplicationFromTheModel) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    CVN_HCTX viewer = w.viewer();
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(viewer, "Acme", "Plan", &access), 0);
    w.server().clear_request_log();

    CvnReqActivity* act = nullptr;
    ASSERT_EQ(CvnGetReqActivity(ctx, "Acme", &act), 0);
    cvn::test::expect_request_items(w.only(kActivity), {{10, "Acme"}});
    ASSERT_NE(act, nullptr);
    EXPECT_STREQ(act->server, "127.0.0.1");
    EXPECT_STREQ(act->application, "Acme");
    ASSERT_EQ(val(act->entry_count), 2u);
    std::vector<std::string> users = {act->entries[0].user, act->entries[1].user};
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"admin", "viewer"}));
    EXPECT_STREQ(act->entries[0].database, "Plan");
    EXPECT_EQ(val(act->entries[0].end.time), 0xFFFFFFFFu);
    EXPECT_EQ(CvnFree(w.h, act), 0);
}

// The record decodes from hand-built bytes; the server name is always the
// client's, the application name only when one was asked for.
TEST(ReqActivity, RecordFromHandBuiltBytes) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    w.reply_with(kActivity, {record_item(kOneEntry)});
    struct Case {
        const char* name;
        const char* app;
        const char* want_app;
    };
    const Case cases[] = {
        {"named application", "Beta", "Beta"},
        {"empty name: the server's field stays", "", "Acme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvnReqActivity* act = nullptr;
        ASSERT_EQ(CvnGetReqActivity(ctx, c.app, &act), 0);
        EXPECT_STREQ(act->server, "127.0.0.1");
        EXPECT_STREQ(act->application, c.want_app);
        EXPECT_EQ(val(act->snapshot.time), 16u);
        EXPECT_EQ(val(act->threads_total), 8u);
        EXPECT_EQ(val(act->requests_total), 1000u);
        EXPECT_EQ(val(act->max_per_minute), 10.0);
        EXPECT_EQ(val(act->weighted_average), 4.0);
        ASSERT_EQ(val(act->entry_count), 1u);
        const CvnReqStatusEntry& e = act->entries[0];
        EXPECT_STREQ(e.database, "Plan");
        EXPECT_STREQ(e.user, "ann");
        EXPECT_STREQ(e.request, "Calculate");
        EXPECT_EQ(val(e.request_code), 10430);
        EXPECT_EQ(val(e.thread_id), 42);
        EXPECT_EQ(val(e.start.time), 32u);
        EXPECT_EQ(val(e.end.time), 0xFFFFFFFFu);
        EXPECT_EQ(CvnFree(w.h, act), 0);
    }
}

// Without a name the request asks about the whole server: it carries the
// one item it announces, the empty name, and the test server answers the
// whole-server record (every login with an active database). Names are
// checked before any connection.
TEST(ReqActivity, NullNameAndChecks) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    CvnReqActivity* act = nullptr;
    ASSERT_EQ(CvnGetReqActivity(ctx, nullptr, &act), 0);
    ASSERT_NE(act, nullptr);
    EXPECT_STREQ(act->server, "127.0.0.1");
    EXPECT_STREQ(act->application, "");
    EXPECT_EQ(val(act->entry_count), 1u);
    EXPECT_EQ(CvnFree(w.h, act), 0);
    act = nullptr;
    const auto r = w.server().requests(kActivity);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].items_expected, 1);
    ASSERT_EQ(r[0].items.size(), 1u);
    EXPECT_EQ(r[0].items[0].str(), "");
    EXPECT_TRUE(r[0].refused.empty());

    w.server().clear_request_log();
    EXPECT_EQ(CvnGetReqActivity(ctx, "Acme-long-", &act), 1030009);
    EXPECT_EQ(CvnGetReqActivity(ctx, "Acme", nullptr), 1030008);
    EXPECT_EQ(CvnGetReqActivity(nullptr, "Acme", &act), 1030001);
    EXPECT_TRUE(w.codes().empty());
    EXPECT_EQ(CvnGetReqActivity(ctx, "Zeta", &act), 1051030);
    EXPECT_EQ(act, nullptr);
}

TEST(ReqActivity, ComparisonsAreByteOrder) {
    struct Case {
        const char* name;
        int (*compare)(const void*, const void*);
        CvnReqStatusEntry a;
        CvnReqStatusEntry b;
        int want;
    };
    const Case cases[] = {
        {"database equal", CvnCmpReqStatusDbName, entry("Plan", "a", 1), entry("Plan", "b", 2), 0},
        {"database prefix is smaller", CvnCmpReqStatusDbName, entry("Pla", "", 0), entry("Plan", "", 0), -1},
        {"database larger", CvnCmpReqStatusDbName, entry("Sales", "", 0), entry("Plan", "", 0), 1},
        {"capital before lower case", CvnCmpReqStatusUser, entry("", "Bob", 0), entry("", "bob", 0), -1},
        {"byte above 127 is large", CvnCmpReqStatusUser, entry("", "\xc3\xa9", 0), entry("", "z", 0), 1},
        {"request codes differ by 202", CvnCmpReqStatusReqCode, entry("", "", 10100), entry("", "", 10302),
         -202},
        {"request codes unsigned", CvnCmpReqStatusReqCode, entry("", "", 65535), entry("", "", 1), 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.compare(&c.a, &c.b), c.want);
    }
}

TEST(ReqActivity, SortOrdersEntriesInPlace) {
    std::vector<CvnReqStatusEntry> e = {entry("Plan", "bob", 10302), entry("Fcst", "Bob", 10100),
                                        entry("Acme", "amy", 11017)};
    EXPECT_EQ(CvnSortReqStatus(static_cast<std::uint32_t>(e.size()), e.data(), CvnCmpReqStatusUser), 0);
    EXPECT_STREQ(e[0].user, "Bob");
    EXPECT_STREQ(e[1].user, "amy");
    EXPECT_STREQ(e[2].user, "bob");
    EXPECT_EQ(CvnSortReqStatus(3, e.data(), CvnCmpReqStatusDbName), 0);
    EXPECT_STREQ(e[0].database, "Acme");
    EXPECT_STREQ(e[2].database, "Plan");
    EXPECT_EQ(CvnSortReqStatus(3, e.data(), CvnCmpReqStatusReqCode), 0);
    EXPECT_EQ(val(e[0].request_code), 10100);
    EXPECT_EQ(val(e[2].request_code), 11017);

    // Counts 0 and 1, and missing arguments, leave the entries as they were.
    const std::vector<CvnReqStatusEntry> before = e;
    EXPECT_EQ(CvnSortReqStatus(0, e.data(), CvnCmpReqStatusUser), 0);
    EXPECT_EQ(CvnSortReqStatus(1, e.data(), CvnCmpReqStatusUser), 0);
    EXPECT_EQ(CvnSortReqStatus(3, nullptr, CvnCmpReqStatusUser), 0);
    EXPECT_EQ(CvnSortReqStatus(3, e.data(), nullptr), 0);
    EXPECT_EQ(std::memcmp(e.data(), before.data(), e.size() * sizeof e[0]), 0);
}
