// The one request/response layer's shared reader of "count, then N
// records": a reply that announces more records than it carries, ends
// early or carries something else where a record belongs gets the same
// clean failure, whichever family reads it; the families that list records
// read through it and answer the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cvn/api/call.hpp"
#include "cvn/testserver/record_item.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi_apps.h"
#include "cvnapi_filters.h"
#include "cvnapi_security.h"
#include "cvnnet_records.h"
#include "cvnnet_status.h"
#include "cvn/api/security_fixture.hpp"

namespace {

using cvn::api::Call;
using cvn::api::EarlyEnd;
using cvn::api::Endpoint;
using cvn::test::SecurityWorld;
using cvn::testserver::Exchange;
using cvn::testserver::Item;
using cvn::testserver::Reply;
namespace ts = cvn::testserver;

constexpr std::uint16_t kProbeRequest = 19999;  // no family uses it
constexpr std::int32_t kShortReply = CVNNET_UNEXPECTED_ITEM;
constexpr std::int32_t kBadRecord = 1040013;

// A kind-63 record item whose data is cut inside its first field.
Item broken_pair() {
    Item item = ts::make_app_db_pair("Acme", "Plan");
    item.data.resize(9);
    return item;
}

struct Case {
    const char* name;
    std::uint16_t announced;
    std::vector<Item> records;  // what follows the count
    std::int32_t want;
    std::uint32_t want_received;  // under EarlyEnd::Accept
};

std::vector<Case> cases() {
    const Item a = ts::make_app_db_pair("Acme", "Plan");
    const Item b = ts::make_app_db_pair("Acme", "Sales");
    return {
        {"as many as announced", 2, {a, b}, 0, 2},
        {"none announced", 0, {}, 0, 0},
        {"count larger than what arrives", 3, {a, b}, kShortReply, 2},
        {"ends right after the count", 2, {}, kShortReply, 0},
        {"a huge count and one record", 0xFFFF, {a}, kShortReply, 1},
        {"a string where a record belongs", 2, {a, ts::make_string("Acme")}, kShortReply, 1},
        {"a record of another kind", 1, {ts::RecordBuilder(60, 100).str("x").item()}, kShortReply, 0},
        {"a record cut inside a field", 1, {broken_pair()}, kBadRecord, 0},
    };
}

void serve(SecurityWorld& w, const Case& c) {
    w.server().handlers().add(kProbeRequest, "count then records", ts::Service::Agent, [c](Exchange& ex) {
        Reply reply;
        reply.u16s(ts::kShort4, {c.announced});
        for (const Item& item : c.records) reply.add(item);
        ex.reply(reply);
    });
}

TEST(CallRecords, MalformedCountedRepliesFailTheSameWay) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    for (const EarlyEnd early : {EarlyEnd::Refuse, EarlyEnd::Accept}) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + (early == EarlyEnd::Accept ? " (early end accepted)" : ""));
            serve(w, c);
            Call call(*ctx);
            std::uint16_t count = 0;
            std::vector<CvnAppDb> pairs;
            call.connect(Endpoint::Agent).request(kProbeRequest, 0).response().read_u16(count);
            call.receive_records(CVN_REC_APP_DB, count, pairs, early);
            const std::int32_t got = call.finish().code();
            // An early end is the one failure a caller may choose to accept.
            const bool early_end = c.want == kShortReply && c.want_received == c.records.size();
            if (early == EarlyEnd::Accept && early_end) {
                EXPECT_EQ(got, 0);
                EXPECT_EQ(pairs.size(), c.want_received);
            } else {
                EXPECT_EQ(got, c.want);
                EXPECT_EQ(pairs.size(), c.want == 0 ? c.want_received : 0u);  // nothing handed out on failure
            }
            if (got == 0 && !pairs.empty()) {
                EXPECT_STREQ(pairs[0].application, "Acme");
                EXPECT_STREQ(pairs[0].database, "Plan");
            }
            EXPECT_EQ(static_cast<std::uint16_t>(ctx->pending), CVN_PENDING_IDLE);
        }
    }
}

// The reader appends each record at the stride asked and zero-fills behind
// a record that is narrower than its slot.
TEST(CallRecords, KeepsTheRecordBytesAtTheirStride) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    serve(w, cases()[0]);
    Call call(*ctx);
    std::uint16_t count = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t received = 0;
    call.connect(Endpoint::Agent).request(kProbeRequest, 0).response().read_u16(count);
    call.receive_records(CVN_REC_APP_DB, count, 24, 9, EarlyEnd::Refuse, bytes, received);
    ASSERT_EQ(call.finish().code(), 0);
    ASSERT_EQ(received, 2u);
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "Acme");
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 9, bytes.begin() + 24),
              std::vector<std::uint8_t>(15, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 24)), "Acme");
}

// Families that list records answer a reply shorter than its count alike:
// the short-reply status, and the caller's count and list stay cleared.
TEST(CallRecords, FamiliesRefuseShortCountedRepliesAlike) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    struct Family {
        const char* name;
        std::uint16_t code;
        std::function<std::int32_t(std::uint16_t*, void**)> call;
    };
    const Family families[] = {
        {"database list", 11000,
         [&](std::uint16_t* n, void** list) {
             return CvnListDatabases(ctx, "Acme", n, reinterpret_cast<CvnAppDb**>(list));
         }},
        {"lock list", 11200,
         [&](std::uint16_t* n, void** list) {
             return CvnListLocks(ctx, "Acme", "Plan", n, reinterpret_cast<CvnLockInfo**>(list));
         }},
        {"user list", 15000,
         [&](std::uint16_t* n, void** list) {
             return CvnListUsers(ctx, "Acme", "Plan", n, reinterpret_cast<CvnUserInfo**>(list));
         }},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        // Three announced, none sent.
        w.server().handlers().add(f.code, "short counted list", ts::Service::Agent,
                                  [](Exchange& ex) { ex.reply(Reply().u16s(ts::kShort4, {3})); });
        std::uint16_t n = 7;
        void* list = reinterpret_cast<void*>(&n);
        EXPECT_EQ(f.call(&n, &list), kShortReply);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(static_cast<std::uint16_t>(ctx->pending), CVN_PENDING_IDLE);
    }
}

}  // namespace
