// Application and database information, state and notes against the test
// server on loopback: the items each request carries, the records that
// come back (also from hand-built record bytes), the record bytes the
// client sends, the checks that run before any connection, and the
// server's refusals.
#include <gtest/gtest.h>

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

constexpr std::int32_t kUnknownApplication = 1051030;
constexpr std::int32_t kUnknownDatabase = 1051031;
constexpr std::int32_t kNotPermitted = 1051040;

// Application state record (kind 55) of an API 5.x caller, as it travels.
const std::string kAppState50 = std::string("ff 00 37 00 c4 00 ")  // marker, kind 55, declared 96 + 100
                                + str_hex("Plan app")              // off 0  description
                                + item_hex(9, "01")                // off 80 flag80
                                + item_hex(9, "00")                // off 81 flag81
                                + item_hex(4, "34 12")             // off 82 word82
                                + item_hex(9, "01") + item_hex(9, "00") + item_hex(9, "02") +
                                item_hex(9, "00")              // off 84 flag84 .. flag87
                                + item_hex(6, "78 56 34 12")   // off 88 dword88
                                + item_hex(6, "00 08 00 00");  // off 92 attachment limit 2048 KB

CvnAppState sample_state() {
    CvnAppState s{};
    std::strcpy(s.description, "Plan app");
    s.flag80 = 1;
    s.word82 = 0x1234;
    s.flag84 = 1;
    s.flag86 = 2;
    s.dword88 = 0x12345678;
    s.attach_limit_kb = 2048;
    return s;
}

}  // namespace

// Every read of this family: its request code and items, and the record or
// list it hands back from the sample database.
TEST(DbInfo, ReadsSendTheirItemsAndReturnTheSampleRecords) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    {
        auto m = w.server().model();
        m->find_application("Acme")->state.attach_limit_kb = 512;
        m->find_database("Acme", "Plan")->note = "Budget 2027";
        m->find_database("Acme", "Plan")->loaded = true;  // the info record says 2, loaded
    }
    struct Case {
        const char* name;
        std::uint16_t code;
        std::vector<WantItem> items;
        std::function<void()> call;  // calls, checks the result and frees it
    };
    const Case cases[] = {
        {"application state",
         12001,
         {{10, "Acme"}},
         [&] {
             CvnAppState* s = nullptr;
             ASSERT_EQ(CvnGetApplicationState(ctx, "Acme", &s), 0);
             EXPECT_EQ(val(s->attach_limit_kb), 512u);
             EXPECT_EQ(CvnFree(w.h, s), 0);
         }},
        {"application info",
         12003,
         {{10, "Acme"}},
         [&] {
             CvnAppInfo* info = nullptr;
             ASSERT_EQ(CvnGetApplicationInfo(ctx, "Acme", &info), 0);
             EXPECT_STREQ(info->application, "Acme");
             ASSERT_EQ(val(info->db_count), 1);
             EXPECT_STREQ(info->databases[0], "Plan");
             EXPECT_EQ(CvnFree(w.h, info), 0);
         }},
        {"application info list, every application",
         12015,
         {{10, ""}},
         [&] {
             std::uint16_t n = 0;
             CvnAppInfoEx* list = nullptr;
             ASSERT_EQ(CvnGetApplicationInfoEx(ctx, nullptr, &n, &list), 0);
             ASSERT_EQ(n, 1);
             EXPECT_STREQ(list[0].application, "Acme");
             EXPECT_EQ(CvnFree(w.h, list), 0);
         }},
        {"application config",
         12013,
         {{10, "Acme"}},
         [&] {
             NxAppCfg* cfg = nullptr;
             ASSERT_EQ(CvnGetAppCfg(ctx, "Acme", &cfg), 0);
             // Both names are the client's: the server sent them empty.
             EXPECT_STREQ(cfg->server, "127.0.0.1");
             EXPECT_STREQ(cfg->application, "Acme");
             EXPECT_EQ(val(cfg->module_count), 0u);
             EXPECT_EQ(CvnFree(w.h, cfg), 0);
         }},
        {"database state",
         11014,
         {{10, "Acme"}, {10, "Plan"}},
         [&] {
             CvnDbState* s = nullptr;
             ASSERT_EQ(CvnGetDatabaseState(ctx, "Acme", "Plan", &s), 0);
             EXPECT_STREQ(s->description, "");
             EXPECT_EQ(val(s->entry_count), 0u);
             EXPECT_EQ(CvnFree(w.h, s), 0);
         }},
        {"database info",
         11016,
         {{10, "Acme"}, {10, "Plan"}},
         [&] {
             CvnUtilDbInfo* info = nullptr;
             ASSERT_EQ(CvnGetDatabaseInfo(ctx, "Acme", "Plan", &info), 0);
             EXPECT_STREQ(info->app_name, "Acme");
             EXPECT_STREQ(info->db_name, "Plan");
             EXPECT_EQ(val(info->status), 2);
             EXPECT_GE(val(info->dimension_count), 2u);
             EXPECT_EQ(CvnFree(w.h, info), 0);
         }},
        {"database info list, both names NULL",
         11034,
         {{10, ""}, {10, ""}},
         [&] {
             std::uint16_t n = 0;
             CvnUtilDbInfo* list = nullptr;
             ASSERT_EQ(CvnGetDatabaseInfoEx(ctx, nullptr, nullptr, &n, &list), 0);
             ASSERT_EQ(n, 1);
             EXPECT_STREQ(list[0].db_name, "Plan");
             EXPECT_EQ(CvnFree(w.h, list), 0);
         }},
        {"database status list of one application",
         11035,
         {{10, "Acme"}, {10, ""}},
         [&] {
             std::uint16_t n = 0;
             CvnDbStatus* list = nullptr;
             ASSERT_EQ(CvnGetDatabaseStatus(ctx, "Acme", "", &n, &list), 0);
             ASSERT_EQ(n, 1);
             EXPECT_STREQ(list[0].database, "Plan");
             EXPECT_EQ(CvnFree(w.h, list), 0);
         }},
        {"database note",
         11026,
         {{10, "Acme"}, {10, "Plan"}},
         [&] {
             char* note = nullptr;
             ASSERT_EQ(CvnGetDatabaseNote(ctx, "Acme", "Plan", &note), 0);
             EXPECT_STREQ(note, "Budget 2027");
             EXPECT_EQ(CvnFree(w.h, note), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server().clear_request_log();
        c.call();
        const auto r = w.only(c.code);
        EXPECT_EQ(r.service, "CORVANE0");
        cvn::test::expect_request_items(r, c.items);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    }
}

// A list the server answers with count 0 is count 0 and NULL.
TEST(DbInfo, EmptyListsAreCountZeroAndNull) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    w.reply_with(12015, {cvn::testserver::make_u16s(4, {0})});
    w.reply_with(11035, {cvn::testserver::make_u16s(4, {0})});
    std::uint16_t n = 7;
    CvnAppInfoEx* apps = reinterpret_cast<CvnAppInfoEx*>(&n);
    EXPECT_EQ(CvnGetApplicationInfoEx(ctx, "", &n, &apps), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(apps, nullptr);
    n = 7;
    CvnDbStatus* status = reinterpret_cast<CvnDbStatus*>(&n);
    EXPECT_EQ(CvnGetDatabaseStatus(ctx, nullptr, nullptr, &n, &status), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(status, nullptr);
}

// The application state record goes out as the hand-built bytes say, and
// comes back from them with the attachment limit at offset 92.
TEST(DbInfo, ApplicationStateRecordBytesBothWays) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    const CvnAppState state = sample_state();
    ASSERT_EQ(CvnSetApplicationState(ctx, "Acme", &state), 0);
    const auto sent = w.only(12002);
    ASSERT_EQ(sent.items.size(), 2u);
    EXPECT_EQ(sent.items[0].str(), "Acme");
    EXPECT_EQ(sent.items[1].type, 50);
    EXPECT_EQ(cvn::test::to_hex(sent.items[1].data), cvn::test::to_hex(cvn::test::hex(kAppState50)));
    {
        auto m = w.server().model();
        EXPECT_EQ(m->find_application("Acme")->state.attach_limit_kb, 2048u);
        EXPECT_EQ(m->find_application("Acme")->state.description, "Plan app");
    }

    w.reply_with(12001, {record_item(kAppState50)});
    CvnAppState* got = nullptr;
    ASSERT_EQ(CvnGetApplicationState(ctx, "Acme", &got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(got, &state, sizeof state), 0);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const char*>(got) + 92), 2048u);
    EXPECT_EQ(CvnFree(w.h, got), 0);
}

// An API 4.0 caller neither sends nor reads the attachment limit; the
// limit set before stays on the server.
TEST(DbInfo, Api40ApplicationStateHasNoAttachmentLimit) {
    DbInfoWorld w(0x40000);
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    {
        auto m = w.server().model();
        m->find_application("Acme")->state.attach_limit_kb = 64;
    }
    const CvnAppState state = sample_state();
    ASSERT_EQ(CvnSetApplicationState(ctx, "Acme", &state), 0);
    const std::string without_limit =
        kAppState50.substr(0, kAppState50.size() - item_hex(6, "00 08 00 00").size());
    EXPECT_EQ(cvn::test::to_hex(w.only(12002).items[1].data),
              cvn::test::to_hex(cvn::test::hex(without_limit)));
    CvnAppState* got = nullptr;
    ASSERT_EQ(CvnGetApplicationState(ctx, "Acme", &got), 0);
    EXPECT_STREQ(got->description, "Plan app");
    EXPECT_EQ(val(got->attach_limit_kb), 0u);
    EXPECT_EQ(CvnFree(w.h, got), 0);
    auto m = w.server().model();
    EXPECT_EQ(m->find_application("Acme")->state.attach_limit_kb, 64u);
}

// Hand-built replies of the other record kinds this family reads.
TEST(DbInfo, RecordsDecodeFromHandBuiltBytes) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    // Application info (kind 54), two databases: declared 50 + 18 = 68.
    const std::string app_info = std::string("ff 00 36 00 a8 00 ") + str_hex("Acme")  // off 0 application
                                 + str_hex("owner")                                   // off 9 name31_9
                                 + item_hex(4, "01 00") + item_hex(4, "02 00")        // off 40, 42
                                 + item_hex(6, "03 00 00 00")                         // off 44
                                 + item_hex(4, "02 00")                               // off 48 count 2
                                 + str_hex("Plan") + str_hex("Fcst");                 // off 50, 59
    // Extended application info (kind 75), declared 48.
    const std::string app_info_ex = std::string("ff 00 4b 00 94 00 ") + str_hex("Acme") + str_hex("") +
                                    item_hex(4, "01 00") + item_hex(4, "00 00") + item_hex(6, "09 00 00 00");
    // Database status (kind 80), declared 22.
    const std::string status = std::string("ff 00 50 00 7a 00 ") + str_hex("Acme") + str_hex("Plan") +
                               item_hex(4, "07 00")     // off 18 word18
                               + item_hex(4, "02 00");  // off 20 word20
    w.reply_with(12003, {record_item(app_info)});
    w.reply_with(12015, {cvn::testserver::make_u16s(4, {1}), record_item(app_info_ex)});
    w.reply_with(11035, {cvn::testserver::make_u16s(4, {1}), record_item(status)});

    CvnAppInfo* info = nullptr;
    ASSERT_EQ(CvnGetApplicationInfo(ctx, "Acme", &info), 0);
    EXPECT_STREQ(info->name31_9, "owner");
    EXPECT_EQ(val(info->word42), 2);
    EXPECT_EQ(val(info->dword44), 3u);
    ASSERT_EQ(val(info->db_count), 2);
    EXPECT_STREQ(info->databases[1], "Fcst");
    EXPECT_EQ(CvnFree(w.h, info), 0);

    std::uint16_t n = 0;
    CvnAppInfoEx* ex = nullptr;
    ASSERT_EQ(CvnGetApplicationInfoEx(ctx, "Acme", &n, &ex), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(val(ex[0].word40), 1);
    EXPECT_EQ(val(ex[0].dword44), 9u);
    EXPECT_EQ(CvnFree(w.h, ex), 0);

    CvnDbStatus* st = nullptr;
    ASSERT_EQ(CvnGetDatabaseStatus(ctx, "Acme", "Plan", &n, &st), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(val(st[0].word18), 7);
    EXPECT_EQ(val(st[0].word20), 2);
    EXPECT_EQ(CvnFree(w.h, st), 0);
}

// The database state record of an API 4.0 caller: its 16 fields go out as
// built by hand, and come back as a 199-byte record.
TEST(DbInfo, Api40DatabaseStateRecordBytes) {
    DbInfoWorld w(0x40000);
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    CvnDbState state{};
    std::strcpy(state.description, "d");
    state.flag81 = 1;
    state.dword90 = 5;
    std::strcpy(state.currency_db, "Rates");
    state.word188 = 0x0102;
    state.flag198 = 9;
    state.word199 = 0x7777;                                           // API 5.0 part: not sent
    const std::string want = std::string("ff 00 3a 00 2b 01 ")        // kind 58, declared 199 + 100
                             + str_hex("d")                           // off 0 description
                             + item_hex(9, "00") + item_hex(9, "01")  // off 80, 81
                             + item_hex(4, "00 00")                   // off 82
                             + item_hex(6, "00 00 00 00") + item_hex(6, "05 00 00 00")  // off 86, 90
                             + item_hex(9, "00") + item_hex(9, "00") + item_hex(9, "00") + item_hex(9, "00") +
                             str_hex("Rates")        // off 98 currency database
                             + str_hex("")           // off 107
                             + item_hex(4, "02 01")  // off 188
                             + item_hex(6, "00 00 00 00") + item_hex(6, "00 00 00 00")  // off 190, 194
                             + item_hex(9, "09");                                       // off 198
    ASSERT_EQ(CvnSetDatabaseState(ctx, "Acme", "Plan", &state), 0);
    const auto sent = w.only(11015);
    ASSERT_EQ(sent.items.size(), 3u);
    EXPECT_EQ(cvn::test::to_hex(sent.items[2].data), cvn::test::to_hex(cvn::test::hex(want)));

    w.server().clear_request_log();
    CvnDbState* got = nullptr;
    ASSERT_EQ(CvnGetDatabaseState(ctx, "Acme", "Plan", &got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(got, &state, CVN_DB_STATE_SIZE_40), 0);
    EXPECT_EQ(CvnFree(w.h, got), 0);
}

// A note set is read back; NULL sends the empty text; a viewer may read
// but not write.
TEST(DbInfo, NotesRoundTripAndNullIsEmpty) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(CvnSetDatabaseNote(ctx, "Acme", "Plan", "Closed for Q4"), 0);
    cvn::test::expect_request_items(w.only(11027), {{10, "Acme"}, {10, "Plan"}, {10, "Closed for Q4"}});
    CVN_HCTX viewer = w.viewer();
    char* note = nullptr;
    ASSERT_EQ(CvnGetDatabaseNote(viewer, "Acme", "Plan", &note), 0);
    EXPECT_STREQ(note, "Closed for Q4");
    EXPECT_EQ(CvnFree(w.h, note), 0);
    EXPECT_EQ(CvnSetDatabaseNote(viewer, "Acme", "Plan", "mine"), kNotPermitted);

    w.server().clear_request_log();
    ASSERT_EQ(CvnSetDatabaseNote(ctx, "Acme", "Plan", nullptr), 0);
    cvn::test::expect_request_items(w.only(11027), {{10, "Acme"}, {10, "Plan"}, {10, ""}});
    auto m = w.server().model();
    EXPECT_EQ(m->find_database("Acme", "Plan")->note, "");
}

// Checks that run before any connection, in argument order, and the
// server's refusals: each leaves the result NULL.
TEST(DbInfo, ChecksAndRefusalsLeaveNoResult) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    const std::string nine(9, 'a');
    struct Case {
        const char* name;
        std::function<std::int32_t(void**)> call;
        std::int32_t want;
        bool sent;
    };
    const auto state = [](CVN_HCTX c, const char* app) {
        return [c, app](void** out) {
            return CvnGetApplicationState(c, app, reinterpret_cast<CvnAppState**>(out));
        };
    };
    const auto info = [](CVN_HCTX c, const char* app, const char* db) {
        return [c, app, db](void** out) {
            return CvnGetDatabaseInfo(c, app, db, reinterpret_cast<CvnUtilDbInfo**>(out));
        };
    };
    const Case cases[] = {
        {"no context", state(nullptr, "Acme"), 1030001, false},
        {"local context", state(local, "Acme"), 1030013, false},
        {"NULL application", state(ctx, nullptr), 1030008, false},
        {"empty application", state(ctx, ""), 1030008, false},
        {"9-byte application", state(ctx, nine.c_str()), 1030009, false},
        {"blank in the name", state(ctx, "Ac me"), 1030010, false},
        {"bad character", state(ctx, "Ac*me"), 1030011, false},
        {"database checked after the application", info(ctx, "Acme", "P.an"), 1030011, false},
        {"unknown application", state(ctx, "Zeta"), kUnknownApplication, true},
        {"unknown database", info(ctx, "Acme", "Zeta"), kUnknownDatabase, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server().clear_request_log();
        void* out = &w;
        EXPECT_EQ(c.call(&out), c.want);
        // Results are cleared only once every check has passed.
        EXPECT_EQ(out == nullptr, c.sent);
        EXPECT_EQ(w.codes().empty(), !c.sent);
    }
    // A NULL result pointer is refused with its position.
    EXPECT_EQ(CvnGetDatabaseInfo(ctx, "Acme", "Plan", nullptr), 1030008);
    EXPECT_EQ(CvnSetApplicationState(ctx, "Acme", nullptr), 1030008);
    EXPECT_EQ(CvnSetDatabaseState(ctx, "Acme", "Plan", nullptr), 1030008);
    EXPECT_TRUE(w.reported(1030008, 4));
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);
}

// Without a name the application config request asks about the whole
// server: it carries the one item it announces, the empty name, and the
// test server (which refuses a message whose items fall short of its
// header) answers the whole-server record, as it does for "".
TEST(DbInfo, AppCfgWithoutNameAsksForTheWholeServer) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(name == nullptr ? "NULL" : "empty");
        w.server().clear_request_log();
        NxAppCfg* cfg = nullptr;
        ASSERT_EQ(CvnGetAppCfg(ctx, name, &cfg), 0);
        ASSERT_NE(cfg, nullptr);
        EXPECT_STREQ(cfg->server, "127.0.0.1");
        EXPECT_STREQ(cfg->application, "");
        EXPECT_EQ(CvnFree(w.h, cfg), 0);
        const auto r = w.server().requests(12013);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].items_expected, 1);
        ASSERT_EQ(r[0].items.size(), 1u);
        EXPECT_EQ(r[0].items[0].str(), "");
        EXPECT_TRUE(r[0].refused.empty());
    }
}

// A caller above API 4.0 writes and reads the whole database state record,
// its API 5.0 part and entries included.
TEST(DbInfo, DatabaseStateRoundTripsWithItsEntries) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    CvnDbState state{};
    std::strcpy(state.description, "nightly");
    state.flag97 = 1;
    state.word199 = 0x7777;
    state.int212 = -5;
    state.dword220 = 9;
    state.entry_count = 1;
    std::strcpy(state.entries[0].text, "cache");
    state.entries[0].number = 2.5;
    state.entries[0].dword = 77;
    ASSERT_EQ(CvnSetDatabaseState(ctx, "Acme", "Plan", &state), 0);
    CvnDbState* got = nullptr;
    ASSERT_EQ(CvnGetDatabaseState(ctx, "Acme", "Plan", &got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(got, &state, sizeof state), 0);
    EXPECT_EQ(CvnFree(w.h, got), 0);
}
