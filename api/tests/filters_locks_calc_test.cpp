// Data locks and calculation lists against the test server on loopback: the
// items each request carries, the 41-byte lock entries (pinned by hand-built
// record bytes), both forms of a calculation list, the server's checks and
// the strict name rule of a list that changes an account's rights.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvn/api/security_fixture.hpp"

using cvn::test::hex;
using cvn::test::SecurityWorld;
using cvn::test::val;

namespace {

constexpr std::int32_t kNotPermitted = 1051040;
constexpr std::int32_t kUnknownUser = 1051012;
constexpr std::int32_t kUnknownDatabase = 1051031;
constexpr std::int32_t kObjectMissing = 1053014;

// Lock info records (kind 62) as record items, built by hand.
constexpr std::string_view kLockBob =
    "ff 00 3e 00 8d 00"         // off 0  marker, kind 62, declared 41 + 100
    "0a 00 04 00 62 6f 62 00"   // off 6  user "bob"
    "04 00 02 00 07 00"         // off 14 word31 7
    "06 00 04 00 01 00 01 00"   // off 20 dword33 0x00010001
    "06 00 04 00 2c 01 00 00";  // off 28 dword37 300
constexpr std::string_view kLockAnn =
    "ff 00 3e 00 8d 00"         // off 0  marker, kind 62, declared 41 + 100
    "0a 00 04 00 61 6e 6e 00"   // off 6  user "ann"
    "04 00 02 00 ff ff"         // off 14 word31 0xFFFF
    "06 00 04 00 78 56 34 12"   // off 20 dword33 0x12345678
    "06 00 04 00 00 00 00 80";  // off 28 dword37 0x80000000
// The two as the caller's 41-byte entries, one after the other.
constexpr std::string_view kLockEntries =
    "62 6f 62 00 00 00 00 00 00 00 00 00 00 00 00 00"  // off 0  user "bob", 31 bytes
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "07 00"                                            // off 31 word31
    "01 00 01 00"                                      // off 33 dword33
    "2c 01 00 00"                                      // off 37 dword37
    "61 6e 6e 00 00 00 00 00 00 00 00 00 00 00 00 00"  // off 41 user "ann", 31 bytes
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "ff ff"         // off 72 word31
    "78 56 34 12"   // off 74 dword33
    "00 00 00 80";  // off 78 dword37

// A calculation script list of 9-byte fields.
std::string script_block(const std::vector<std::string>& names) {
    std::string block(names.size() * CVN_CALC_LIST_ENTRY, '\0');
    for (std::size_t i = 0; i < names.size(); ++i)
        block.replace(i * CVN_CALC_LIST_ENTRY, names[i].size(), names[i]);
    return block;
}

std::vector<std::string> names_of(const char* block, std::uint16_t count) {
    std::vector<std::string> out;
    for (std::uint16_t i = 0; i < count; ++i) out.emplace_back(block + i * CVN_CALC_LIST_ENTRY);
    return out;
}

}  // namespace

// The lock record has one form for every API version.
TEST(Locks, ListAndRemoveByApiVersion) {
    for (const std::uint32_t version : {0x40000u, CVNAPI_VERSION}) {
        SCOPED_TRACE(version);
        SecurityWorld w(version);
        CVN_HCTX admin = w.admin();
        CVN_HCTX viewer = w.viewer();
        ASSERT_NE(admin, nullptr);
        ASSERT_NE(viewer, nullptr);
        const std::uint32_t admin_key = val(admin->login_key);
        const std::uint32_t viewer_key = val(viewer->login_key);
        {
            auto m = w.server().model();
            m->locks.push_back({"Acme", "Plan", "admin", 3, admin_key, 60});
            m->locks.push_back({"Acme", "Plan", "viewer", 1, viewer_key, 0xFFFFFFFF});
        }
        std::uint16_t count = 0;
        CvnLockInfo* locks = nullptr;
        w.server().clear_request_log();
        ASSERT_EQ(CvnListLocks(viewer, "Acme", "Plan", &count, &locks), 0);
        cvn::test::expect_request_items(w.only(11200), {{10, "Acme"}, {10, "Plan"}});
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(locks[0].user, "admin");
        EXPECT_EQ(val(locks[0].word31), 3);
        EXPECT_EQ(val(locks[0].dword33), admin_key);
        EXPECT_EQ(val(locks[0].dword37), 60u);
        EXPECT_STREQ(locks[1].user, "viewer");
        EXPECT_EQ(val(locks[1].dword37), 0xFFFFFFFFu);
        EXPECT_EQ(CvnFree(w.h, locks), 0);

        // A viewer removes its own locks only.
        EXPECT_EQ(CvnRemoveLocks(viewer, "Acme", "Plan", admin_key), kNotPermitted);
        w.server().clear_request_log();
        ASSERT_EQ(CvnRemoveLocks(viewer, "Acme", "Plan", viewer_key), 0);
        cvn::test::expect_request_items(w.only(11201), {{10, "Acme"}, {10, "Plan"}, {6, "", viewer_key}});
        ASSERT_EQ(CvnListLocks(admin, "Acme", "Plan", &count, &locks), 0);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(locks[0].user, "admin");
        EXPECT_EQ(CvnFree(w.h, locks), 0);

        // 0 removes every lock: an empty list is count 0 and NULL.
        ASSERT_EQ(CvnRemoveLocks(admin, "Acme", "Plan", 0), 0);
        locks = reinterpret_cast<CvnLockInfo*>(&count);
        ASSERT_EQ(CvnListLocks(admin, "Acme", "Plan", &count, &locks), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(locks, nullptr);
        EXPECT_EQ(CvnListLocks(admin, "Acme", "Nope", &count, &locks), kUnknownDatabase);
    }
}

// Replies built by hand: the records land in 41-byte entries; a reply with
// fewer records than its count, or a record of another kind, fails with
// count 0 and NULL.
TEST(Locks, HandBuiltRecords) {
    using namespace cvn::testserver;
    struct Case {
        const char* name;
        std::uint16_t count;
        std::vector<std::string_view> records;
        std::int32_t want;
    };
    const std::string_view kAppAccess =
        "ff 00 3c 00 90 00"   // marker, kind 60, declared 44 + 100
        "0a 00 02 00 61 00"   // user "a"
        "0a 00 02 00 62 00"   // application "b"
        "04 00 02 00 01 00"   // access word
        "04 00 02 00 02 00";  // access word
    const Case cases[] = {
        {"two records", 2, {kLockBob, kLockAnn}, 0},
        {"fewer records than the count", 3, {kLockBob, kLockAnn}, 1040004},
        {"a record of another kind", 2, {kLockBob, kAppAccess}, -1},
    };
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server().handlers().add(11200, "hand-built locks", Service::Agent, [&](Exchange& ex) {
            Reply r;
            r.u16s(kShort4, {c.count});
            for (std::string_view rec : c.records) r.add(make_item(kRecord50, hex(rec)));
            ex.reply(r);
        });
        std::uint16_t count = 9;
        CvnLockInfo* locks = reinterpret_cast<CvnLockInfo*>(&count);
        const std::int32_t rc = CvnListLocks(ctx, "Acme", "Plan", &count, &locks);
        if (c.want == -1) {
            EXPECT_NE(rc, 0);
        } else {
            EXPECT_EQ(rc, c.want);
        }
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
        if (c.want != 0) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(locks, nullptr);
            continue;
        }
        ASSERT_EQ(count, 2);
        static_assert(sizeof(CvnLockInfo) == 41);
        EXPECT_EQ(cvn::test::to_hex(locks, 2 * sizeof(CvnLockInfo)), cvn::test::to_hex(hex(kLockEntries)));
        EXPECT_EQ(CvnFree(w.h, locks), 0);
    }
}

// Both forms of a list for a user and a group; the flag, the count and the
// list are sent whatever the flag.
TEST(CalcLists, SetAndGetBothForms) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    struct Case {
        const char* name;
        const char* account;  // as the caller gives it
        const char* trimmed;
        std::uint8_t flag;
        std::vector<std::string> scripts;
        std::vector<std::string> listed;  // what a read gives back
    };
    const Case cases[] = {
        {"named scripts of a user", "  viewer ", "viewer", 0, {"CalcAll"}, {"CalcAll"}},
        {"every script, the list still sent", "viewer", "viewer", 1, {"CalcAll"}, {}},
        {"no script", "viewer", "viewer", 0, {}, {}},
        {"every script of a group", "planners", "planners", 7, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char account[32];
        std::strcpy(account, c.account);
        const std::string block = script_block(c.scripts);
        w.server().clear_request_log();
        ASSERT_EQ(
            CvnSetCalcList(ctx, account, "Acme", "Plan", c.flag, static_cast<std::uint16_t>(c.scripts.size()),
                           c.scripts.empty() ? nullptr : block.data()),
            0);
        EXPECT_STREQ(account, c.trimmed);
        const auto sent = w.only(15014);
        ASSERT_EQ(sent.items.size(), 6u);
        auto head = sent;
        head.items.resize(5);
        head.items_expected = 5;
        cvn::test::expect_request_items(head, {{10, c.trimmed},
                                               {10, "Acme"},
                                               {10, "Plan"},
                                               {9, "", c.flag},
                                               {4, "", static_cast<std::uint32_t>(c.scripts.size())}});
        EXPECT_EQ(sent.items[5].type, 10);
        EXPECT_EQ(std::string(sent.items[5].data.begin(), sent.items[5].data.end()),
                  block);  // count x 9 bytes

        std::strcpy(account, c.account);
        std::uint8_t flag = 0xEE;
        std::uint16_t count = 99;
        char* scripts = account;  // must be cleared
        w.server().clear_request_log();
        ASSERT_EQ(CvnGetCalcList(ctx, account, "Acme", "Plan", &flag, &count, &scripts), 0);
        cvn::test::expect_request_items(w.only(15013), {{10, c.trimmed}, {10, "Acme"}, {10, "Plan"}});
        EXPECT_EQ(flag, c.flag);
        if (c.listed.empty()) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(scripts, nullptr);
        } else {
            ASSERT_NE(scripts, nullptr);
            EXPECT_EQ(names_of(scripts, count), c.listed);
            EXPECT_EQ(CvnFree(w.h, scripts), 0);
        }
    }
}

// The server checks every list; a name longer than 30 bytes never reaches
// it from a call that changes rights, while a read goes on with the cut
// name after a warning.
TEST(CalcLists, ServerChecksAndNameRules) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    const std::string nope = script_block({"Nope"});
    const std::string calc_all = script_block({"CalcAll"});
    const std::string long_name(40, 'a');  // its first 30 bytes could be another account
    char name[64];
    struct Case {
        const char* name;
        const char* account;
        std::function<std::int32_t()> call;
        std::int32_t want;
        bool sent;  // a request reached the server
    };
    const Case cases[] = {
        {"a script the database lacks", "viewer",
         [&] { return CvnSetCalcList(ctx, name, "Acme", "Plan", 0, 1, nope.data()); }, kObjectMissing, true},
        {"an unknown account", "nobody",
         [&] { return CvnSetCalcList(ctx, name, "Acme", "Plan", 0, 1, calc_all.data()); }, kUnknownUser,
         true},
        {"an unknown database", "viewer",
         [&] { return CvnSetCalcList(ctx, name, "Acme", "Nope", 0, 1, calc_all.data()); }, kUnknownDatabase,
         true},
        {"an over-long name is refused", long_name.c_str(),
         [&] { return CvnSetCalcList(ctx, name, "Acme", "Plan", 1, 0, nullptr); }, CVNAPI_NAME_TOO_LONG,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::strcpy(name, c.account);
        w.server().clear_request_log();
        w.capture.clear();
        EXPECT_EQ(c.call(), c.want);
        EXPECT_EQ(w.server().request_log().empty(), !c.sent);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    }
    EXPECT_TRUE(w.reported(CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR));
    EXPECT_EQ(std::string(name), long_name);  // not cut
    {
        auto m = w.server().model();
        EXPECT_TRUE(m->calc_lists.empty());
    }

    // Reading refuses it too: cut, it would read another account's list.
    std::strcpy(name, long_name.c_str());
    w.capture.clear();
    w.server().clear_request_log();
    std::uint8_t flag = 0;
    std::uint16_t count = 0;
    char* scripts = nullptr;
    EXPECT_EQ(CvnGetCalcList(ctx, name, "Acme", "Plan", &flag, &count, &scripts), CVNAPI_NAME_TOO_LONG);
    EXPECT_TRUE(w.reported(CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR));
    EXPECT_TRUE(w.server().request_log().empty());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(scripts, nullptr);
}

// Replies built by hand: a nonzero flag ends the reply; with flag 0 the
// count and one block follow, which must hold count names.
TEST(CalcLists, HandBuiltReplies) {
    using namespace cvn::testserver;
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::int32_t want;
        std::uint8_t flag;
        std::vector<std::string> scripts;
    };
    const Case cases[] = {
        {"every script", {make_item(kFlag9, hex("01"))}, 0, 1, {}},
        {"two names",
         {make_item(kFlag9, hex("00")), make_item(kShort4, hex("02 00")),
          make_item(kString10, hex("43 61 6c 63 41 6c 6c 00 00"      // "CalcAll"
                                   "52 65 76 00 00 00 00 00 00"))},  // "Rev"
         0,
         0,
         {"CalcAll", "Rev"}},
        {"none", {make_item(kFlag9, hex("00")), make_item(kShort4, hex("00 00"))}, 0, 0, {}},
        {"a block shorter than its count",
         {make_item(kFlag9, hex("00")), make_item(kShort4, hex("02 00")),
          make_item(kString10, hex("43 61 6c 63 41 6c 6c 00 00"))},
         1040004,
         0,
         {}},
        {"no count after flag 0", {make_item(kFlag9, hex("00"))}, 1040004, 0, {}},
        {"no flag", {}, 1040004, 0, {}},
    };
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server().handlers().add(15013, "hand-built calculation list", Service::Agent, [&](Exchange& ex) {
            Reply r;
            for (const Item& it : c.items) r.add(it);
            ex.reply(r);
        });
        char name[32] = "viewer";
        std::uint8_t flag = 0xEE;
        std::uint16_t count = 99;
        char* scripts = name;
        EXPECT_EQ(CvnGetCalcList(ctx, name, "Acme", "Plan", &flag, &count, &scripts), c.want);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
        if (c.want == 0) {
            EXPECT_EQ(flag, c.flag);
        }
        if (c.scripts.empty()) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(scripts, nullptr);
            continue;
        }
        ASSERT_EQ(count, c.scripts.size());
        EXPECT_EQ(names_of(scripts, count), c.scripts);
        EXPECT_EQ(CvnFree(w.h, scripts), 0);
    }
}
