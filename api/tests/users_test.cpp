// Users, passwords, access and the global state against the test server on
// loopback: the items each request carries, the records and lists that
// come back, the server's refusals and the name checks that run first.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cvnapi.h"
#include "cvn/api/security_fixture.hpp"

using cvn::test::SecurityWorld;
using cvn::test::val;
using cvn::test::WantItem;

namespace {

// Expected in six of the seven rows of ViewerIsRefusedChanges. The client API hands the server's
// number back as its own result, so the test can compare it directly.
constexpr std::uint32_t kNotPermitted = 1051040;  // the test server's refusal
// One constant serves the call that sets the password, the login that proves it arrived and the
// search of the messages at the end, so the three cannot drift apart.
constexpr const char* kNewPassword = "Pw-new-secret-77";

}  // namespace

// The steps form one chain on a single account: it is created as "ann lee", changed, renamed to
// "ann", given a new password, reset and deleted. Each step needs the state the one before it
// left, so the calls cannot be reordered, and a failed call stops the test through ASSERT_EQ.
TEST(Users, CreateSetGetRenamePasswordResetDeleteEndToEnd) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);

    // Blanks around and a run of three inside: trimmed in the caller's string.
    char user[64] = "  ann   lee  ";
    ASSERT_EQ(CvnCreateUser(ctx, user, "Pw-first-12"), 0);
    EXPECT_STREQ(user, "ann lee");
    cvn::test::expect_request_items(
        w.only(15003), {{4, "", 1}, {10, "ann lee"}, {10, "***"}});  // the password masked in the log

    CvnUserInfo* info = nullptr;
    ASSERT_EQ(CvnGetUser(ctx, user, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "ann lee");
    // A new user starts with 0 here, so the 0xA1B2C3D4 read back further down can only come from
    // CvnSetUser.
    EXPECT_EQ(val(info->dword68), 0u);
    // Every field passes through the server unchanged.
    info->flag49 = 1;
    // The bytes of this value differ from one another, so a swapped order shows: 0x1234 would come
    // back as 0x3412. The same holds for dword68 below.
    info->word56 = 0x1234;
    info->dword68 = 0xA1B2C3D4;
    std::strcpy(info->text72, "planning lead");
    info->flag233 = 7;
    // The record sent is the one CvnGetUser returned, so the name and the fields not touched above
    // go back as they came.
    ASSERT_EQ(CvnSetUser(ctx, info), 0);
    const auto set = w.only(15002);
    ASSERT_EQ(set.items.size(), 1u);
    EXPECT_EQ(set.items[0].type, 50);
    // Records are released through the instance handle, not the context. This must happen before
    // the pointer is reused for the second read, or the first record would be lost.
    EXPECT_EQ(CvnFree(w.h, info), 0);
    info = nullptr;
    // Reads the user again into a new record, so the checks below compare what the server kept and
    // not the caller's own copy.
    ASSERT_EQ(CvnGetUser(ctx, user, &info), 0);
    EXPECT_EQ(val(info->flag49), 1);
    EXPECT_EQ(val(info->word56), 0x1234);
    EXPECT_EQ(val(info->dword68), 0xA1B2C3D4u);
    EXPECT_STREQ(info->text72, "planning lead");
    EXPECT_EQ(val(info->flag233), 7);
    EXPECT_EQ(CvnFree(w.h, info), 0);

    // From here on new_name is the account's name; user still holds "ann lee", which no longer
    // exists after the rename.
    char new_name[32] = "ann";
    ASSERT_EQ(CvnRenameUser(ctx, user, new_name), 0);
    cvn::test::expect_request_items(w.only(15005), {{10, "ann lee"}, {10, "ann"}});
    ASSERT_EQ(CvnSetPassword(ctx, new_name, kNewPassword), 0);
    // Masked in the server's log; the login with it below shows it arrived.
    cvn::test::expect_request_items(w.only(15006), {{10, "ann"}, {10, "***"}});
    EXPECT_NE(w.login("ann", kNewPassword), nullptr);

    ASSERT_EQ(CvnResetUser(ctx, new_name), 0);
    cvn::test::expect_request_items(w.only(15023), {{10, "ann"}});
    ASSERT_EQ(CvnDeleteUser(ctx, new_name), 0);
    cvn::test::expect_request_items(w.only(15004), {{10, "ann"}});
    // The pointer still holds the address of the record freed above. Without this reset the NULL
    // check after the failing read would see that stale address.
    info = nullptr;
    EXPECT_EQ(CvnGetUser(ctx, new_name, &info), 1051012);  // unknown user
    EXPECT_EQ(info, nullptr);
    w.expect_no_secret_in_messages({"Pw-first-12", kNewPassword, cvn::test::kSecAdminPassword});
}

TEST(Users, ListsSendTheirItemsAndReturnOneBlock) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    // Not used again by name, but it must stay logged in: the connections row expects both "admin"
    // and "viewer".
    CVN_HCTX second = w.viewer();
    ASSERT_NE(second, nullptr);
    using ListFn = std::function<std::int32_t(std::uint16_t*, CvnUserInfo**)>;
    // One row per list call: the request code and items it must send, and the names it must
    // return. The out pointers are supplied by the loop, so all rows go through the same checks.
    struct Case {
        const char* name;
        std::uint16_t code;
        ListFn call;
        std::vector<WantItem> items;
        // In the order the server returns them; the size of this vector is also the count
        // expected.
        std::vector<std::string> names;
    };
    // Users and groups share request code 15000 and differ in the first item, 1 against 2. A NULL
    // application or database is sent as an empty text, not left out, while the connections
    // request carries no items at all.
    const Case cases[] = {
        {"users, no application or database",
         15000,
         [&](std::uint16_t* n, CvnUserInfo** l) { return CvnListUsers(ctx, nullptr, nullptr, n, l); },
         {{4, "", 1}, {10, ""}, {10, ""}},
         {"admin", "viewer"}},
        {"extended users of a database",
         15025,
         [&](std::uint16_t* n, CvnUserInfo** l) { return CvnListExtUsers(ctx, "Acme", "Plan", n, l); },
         {{4, "", 1}, {10, "Acme"}, {10, "Plan"}},
         {"admin", "viewer"}},
        {"groups",
         15000,
         [&](std::uint16_t* n, CvnUserInfo** l) { return CvnListGroups(ctx, "Acme", nullptr, n, l); },
         {{4, "", 2}, {10, "Acme"}, {10, ""}},
         {"planners"}},
        {"connections",
         15017,
         [&](std::uint16_t* n, CvnUserInfo** l) { return CvnListConnections(ctx, n, l); },
         {},
         {"admin", "viewer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Code 15000 occurs in two rows, so without clearing, the groups row would find the users
        // request in the log as well.
        w.server().clear_request_log();
        // The count starts at 99 and the pointer at a non-NULL address that is no list, so the
        // checks pass only if the call writes both.
        std::uint16_t count = 99;
        CvnUserInfo* list = reinterpret_cast<CvnUserInfo*>(&count);
        ASSERT_EQ(c.call(&count, &list), 0);
        cvn::test::expect_request_items(w.only(c.code), c.items);
        // Must stop the test on a mismatch: the loop below indexes by the expected number of names
        // and would read past the end of a shorter list.
        ASSERT_EQ(count, c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(std::string(list[i].name), c.names[i]);
        // A single free releases all entries, since the list is one block.
        EXPECT_EQ(CvnFree(w.h, list), 0);
    }
}

// An API 4.0 caller gets 72-byte user records packed one after the other.
TEST(Users, Api40CallerGets72ByteEntries) {
    // The argument is the API version the caller claims, here 4.0.
    SecurityWorld w(0x40000);
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    std::uint16_t count = 0;
    CvnUserInfo* list = nullptr;
    ASSERT_EQ(CvnListUsers(ctx, nullptr, nullptr, &count, &list), 0);
    ASSERT_EQ(count, 2);
    // Looked at as bytes because list[1] would step by the full size of CvnUserInfo, while here
    // the second entry starts at byte 72.
    const char* bytes = reinterpret_cast<const char*>(list);
    EXPECT_STREQ(bytes, "admin");
    EXPECT_STREQ(bytes + CVN_USER_INFO_SIZE_40, "viewer");
    EXPECT_EQ(CvnFree(w.h, list), 0);
    // Groups always come at the full width.
    ASSERT_EQ(CvnListGroups(ctx, nullptr, nullptr, &count, &list), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0].name, "planners");
    EXPECT_EQ(CvnFree(w.h, list), 0);
}

// The server decides: a viewer may read but not change security, and may
// set only its own password.
TEST(Users, ViewerIsRefusedChanges) {
    SecurityWorld w;
    CVN_HCTX ctx = w.viewer();
    ASSERT_NE(ctx, nullptr);
    char user[32] = "mallory";
    char viewer[32] = "viewer";
    char admin[32] = "admin";
    // The viewer names itself, so the row shows that a user cannot raise its own access either.
    const CvnAppAccess grant{"viewer", "Acme", 3, 3};
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        std::int32_t want;
    };
    // CvnSetPassword appears twice, for admin and for the viewer itself, and only the second
    // returns 0: the refusal depends on whose password it is, not on the call.
    const Case cases[] = {
        {"create user", [&] { return CvnCreateUser(ctx, user, "x-password-1"); }, kNotPermitted},
        {"create group", [&] { return CvnCreateGroup(ctx, user); }, kNotPermitted},
        {"delete user", [&] { return CvnDeleteUser(ctx, admin); }, kNotPermitted},
        {"password of another", [&] { return CvnSetPassword(ctx, admin, "x-password-2"); }, kNotPermitted},
        {"own access", [&] { return CvnSetApplicationAccess(ctx, 1, &grant); }, kNotPermitted},
        {"add to group", [&] { return CvnAddToGroup(ctx, viewer, admin); }, kNotPermitted},
        {"own password", [&] { return CvnSetPassword(ctx, viewer, "x-password-3"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.want);
        // A refusal must leave the context idle as a success does, because the next row uses the
        // same context.
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    }
    std::uint16_t count = 0;
    CvnUserInfo* list = nullptr;
    EXPECT_EQ(CvnListUsers(ctx, nullptr, nullptr, &count, &list), 0);
    // Still the two users from the start: neither the refused creation nor the refused deletion
    // took effect.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(CvnFree(w.h, list), 0);
    // Looks into the server's own data instead of asking through the API, so a user left behind by
    // the refused call cannot be hidden by the list call.
    auto m = w.server().model();
    EXPECT_EQ(m->find_user("mallory"), nullptr);
}

// A name longer than 30 bytes is refused by every call that changes an
// account, before any connection, and the caller's string is not cut; a
// call that only reads cuts it with a warning and goes on.
TEST(Users, OverLongNameRefusedWhereAnAccountChanges) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    const std::string long_name(40, 'a');  // its first 30 bytes could be another account
    // Holds two blanks, 40 letters and the NUL, 43 bytes in all. The lambdas refer to this buffer,
    // so what the loop writes into it is what the next call receives.
    char name[64];
    // An existing user with a valid name, so in the calls that take two names only the long one
    // can cause the refusal.
    char other[32] = "viewer";
    // A group list is passed as 31-byte slots, 30 bytes of name and a NUL; this is one slot,
    // matching the count of 1 in the CvnSetGroupList row.
    const char block[31] = "planners";
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
    };
    const Case cases[] = {
        {"CvnCreateUser", [&] { return CvnCreateUser(ctx, name, "x-password-4"); }},
        {"CvnCreateExtUser", [&] { return CvnCreateExtUser(ctx, name, "ext"); }},
        {"CvnCreateGroup", [&] { return CvnCreateGroup(ctx, name); }},
        {"CvnDeleteUser", [&] { return CvnDeleteUser(ctx, name); }},
        {"CvnRenameUser old", [&] { return CvnRenameUser(ctx, name, other); }},
        {"CvnRenameUser new", [&] { return CvnRenameUser(ctx, other, name); }},
        {"CvnResetUser", [&] { return CvnResetUser(ctx, name); }},
        {"CvnSetPassword", [&] { return CvnSetPassword(ctx, name, "x-password-5"); }},
        {"CvnSetGroupList", [&] { return CvnSetGroupList(ctx, name, 1, block); }},
        {"CvnAddToGroup", [&] { return CvnAddToGroup(ctx, other, name); }},
        {"CvnDeleteFromGroup", [&] { return CvnDeleteFromGroup(ctx, name, other); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::strcpy(name, ("  " + long_name).c_str());
        w.server().clear_request_log();
        // Every row expects the same message number, so a message kept from an earlier row would
        // satisfy the check below.
        w.capture.clear();
        EXPECT_EQ(c.call(), CVNAPI_NAME_TOO_LONG);
        EXPECT_TRUE(w.reported(CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR));
        EXPECT_EQ(std::string(name), "  " + long_name);  // left as given, not cut
        EXPECT_TRUE(w.server().request_log().empty());
    }
    // Reading refuses it the same way: cut, it would read another account.
    std::strcpy(name, long_name.c_str());
    w.server().clear_request_log();
    w.capture.clear();
    CvnUserInfo* info = nullptr;
    EXPECT_EQ(CvnGetUser(ctx, name, &info), CVNAPI_NAME_TOO_LONG);
    EXPECT_TRUE(w.reported(CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR));
    EXPECT_EQ(info, nullptr);
    EXPECT_TRUE(w.server().request_log().empty());
}

// A password that no login can send (over 100 bytes) is refused before
// anything is sent, where a user is made and where a password is set; one
// of 100 bytes is set, and the user logs in with it.
TEST(Users, APasswordNoLoginCanSendIsRefused) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    std::string at_limit;
    for (int i = 0; i < 50; ++i) at_limit += "ř";  // 100 bytes
    // The limit counts bytes, not characters: 50 two-byte letters make 100 bytes, and the added
    // "x" makes 101 bytes in only 51 characters.
    const std::string over = at_limit + "x";
    char name[32] = "pavla";
    // The order matters: the first pass creates "pavla" with a short password, and the second
    // needs that user to exist when it sets the 100-byte one. The login after the loop uses the
    // password of the second pass.
    for (const bool create : {true, false}) {
        SCOPED_TRACE(create ? "CvnCreateUser" : "CvnSetPassword");
        w.server().clear_request_log();
        w.capture.clear();
        EXPECT_EQ(create ? CvnCreateUser(ctx, name, over.c_str()) : CvnSetPassword(ctx, name, over.c_str()),
                  CVNAPI_PASSWORD_TOO_LONG);
        EXPECT_TRUE(w.reported(CVNAPI_PASSWORD_TOO_LONG, CVN_MSG_ERROR));
        // The refused password begins with these 100 bytes, so the search finds it in a message
        // whether it was quoted whole or cut to the limit.
        for (const auto& m : w.capture.messages()) EXPECT_EQ(m.text.find(at_limit), std::string::npos);
        EXPECT_TRUE(w.server().request_log().empty()) << "nothing was sent";
        EXPECT_EQ(
            create ? CvnCreateUser(ctx, name, "Pw-first-1") : CvnSetPassword(ctx, name, at_limit.c_str()), 0);
    }
    char server[] = "127.0.0.1";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX own = nullptr;
    ASSERT_EQ(CvnLogin(w.h, server, name, at_limit.c_str(), &count, &pairs, &own), 0);
    // The list of application and database pairs may be NULL after a good login, so it is freed
    // only when there is one.
    if (pairs != nullptr) EXPECT_EQ(CvnFree(w.h, pairs), 0);
    EXPECT_EQ(CvnLogout(own), 0);
}

TEST(Users, ArgumentChecksNameTheirPosition) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    char name[32] = "viewer";
    std::uint16_t count = 0;
    CvnUserInfo* list = nullptr;
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
    };
    // Each row leaves out one required argument and keeps the rest valid. The NULL application and
    // database in the list rows are not the cause, as ListsSendTheirItemsAndReturnOneBlock passes
    // the same and gets 0. A NULL access list is refused here because its count is 2.
    const Case cases[] = {
        {"list count", [&] { return CvnListUsers(ctx, nullptr, nullptr, nullptr, &list); }},
        {"list out", [&] { return CvnListGroups(ctx, nullptr, nullptr, &count, nullptr); }},
        {"connections out", [&] { return CvnListConnections(ctx, &count, nullptr); }},
        {"get user name", [&] { return CvnGetUser(ctx, nullptr, &list); }},
        {"set user record", [&] { return CvnSetUser(ctx, nullptr); }},
        {"password", [&] { return CvnCreateUser(ctx, name, nullptr); }},
        {"set password", [&] { return CvnSetPassword(ctx, name, nullptr); }},
        {"access list with a count", [&] { return CvnSetDatabaseAccess(ctx, 2, nullptr); }},
        {"global state", [&] { return CvnSetGlobalState(ctx, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server().clear_request_log();
        EXPECT_EQ(c.call(), CVNAPI_MISSING_ARG);
        EXPECT_TRUE(w.server().request_log().empty());
    }
    // Kept out of the table because a NULL context has its own number, different from that of a
    // missing argument.
    EXPECT_EQ(CvnListUsers(nullptr, nullptr, nullptr, &count, &list), CVNAPI_BAD_CONTEXT);
}

TEST(Access, ApplicationAndDatabaseAccessRoundTrip) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);

    // An empty list sends the count alone.
    ASSERT_EQ(CvnSetApplicationAccess(ctx, 0, nullptr), 0);
    cvn::test::expect_request_items(w.only(12011), {{4, "", 0}});

    const CvnAppAccess apps[2] = {{"viewer", "Acme", 1, 2}, {"planners", "Acme", 3, 4}};
    // The empty list above already logged a request with code 12011, which would otherwise be
    // found together with this one.
    w.server().clear_request_log();
    ASSERT_EQ(CvnSetApplicationAccess(ctx, 2, apps), 0);
    const auto sent = w.only(12011);
    // The count item comes first, then one item of type 50 per record: two grants make three
    // items.
    ASSERT_EQ(sent.items.size(), 3u);
    EXPECT_EQ(sent.items[1].type, 50);
    EXPECT_EQ(sent.items[2].type, 50);

    std::uint16_t count = 0;
    CvnAppAccess* got = nullptr;
    w.server().clear_request_log();
    // Of the two grants just set, only the viewer's comes back, with 1 and 2; the planners' 3 and
    // 4 are filtered out by the user name. The NULL application goes out as an empty text and does
    // not narrow the result.
    ASSERT_EQ(CvnGetApplicationAccess(ctx, "viewer", nullptr, &count, &got), 0);
    cvn::test::expect_request_items(w.only(12010), {{10, "viewer"}, {10, ""}});
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(got[0].user, "viewer");
    EXPECT_STREQ(got[0].application, "Acme");
    EXPECT_EQ(val(got[0].access40), 1);
    EXPECT_EQ(val(got[0].access42), 2);
    EXPECT_EQ(CvnFree(w.h, got), 0);

    // A database grant without a filter still carries its filter field.
    const CvnDbAccess dbs[1] = {{"viewer", "Acme", "Plan", 5, 6, ""}};
    ASSERT_EQ(CvnSetDatabaseAccess(ctx, 1, dbs), 0);
    CvnDbAccess* dgot = nullptr;
    w.server().clear_request_log();
    // The reverse of the application query above: the user is left open, and the application and
    // database select the grant.
    ASSERT_EQ(CvnGetDatabaseAccess(ctx, nullptr, "Acme", "Plan", &count, &dgot), 0);
    cvn::test::expect_request_items(w.only(11019), {{10, ""}, {10, "Acme"}, {10, "Plan"}});
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(dgot[0].database, "Plan");
    EXPECT_EQ(val(dgot[0].access49), 5);
    EXPECT_EQ(val(dgot[0].access51), 6);
    EXPECT_STREQ(dgot[0].filter, "");
    EXPECT_EQ(CvnFree(w.h, dgot), 0);

    // Nothing granted: count 0 and NULL.
    dgot = reinterpret_cast<CvnDbAccess*>(&count);
    // The list pointer was just set to a non-NULL address and count is still 1 from the read
    // before, so both checks below need the call to write its outputs.
    ASSERT_EQ(CvnGetDatabaseAccess(ctx, "admin", nullptr, nullptr, &count, &dgot), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(dgot, nullptr);
}

// A reply whose records stop before its count: the access list keeps what
// came; a user list is refused and leaves count 0 and NULL.
TEST(Access, ShortRepliesEndListsAsTheirRulesSay) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    using namespace cvn::testserver;
    // The reply announces 3 entries but carries a single 44-byte record.
    w.server().handlers().add(12010, "short access list", Service::Agent, [](Exchange& ex) {
        ex.reply(
            Reply()
                .u16s(kShort4, {3})
                .add(RecordBuilder(60, 44).str("viewer").str("Acme").u16(kShort4, 1).u16(kShort4, 1).item()));
    });
    // The same fault for a user list: 2 announced, one record sent.
    w.server().handlers().add(15000, "short user list", Service::Agent, [](Exchange& ex) {
        ex.reply(Reply().u16s(kShort4, {2}).add(RecordBuilder(51, 234).str("only").item()));
    });
    std::uint16_t count = 0;
    CvnAppAccess* apps = nullptr;
    ASSERT_EQ(CvnGetApplicationAccess(ctx, nullptr, nullptr, &count, &apps), 0);
    // The count is corrected to the records that came, 1 and not the announced 3, so a caller
    // looping over it stays inside the list.
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(apps[0].user, "viewer");
    EXPECT_EQ(CvnFree(w.h, apps), 0);

    CvnUserInfo* users = nullptr;
    EXPECT_NE(CvnListUsers(ctx, nullptr, nullptr, &count, &users), 0);
    // The count was 1 from the access list, so 0 shows that the failing call reset it.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(users, nullptr);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
}

TEST(Access, GlobalStateByApiVersion) {
    for (const std::uint32_t version : {0x40000u, CVNAPI_VERSION}) {
        SCOPED_TRACE(version);
        // The version is fixed when the world is made, so each round needs a new one.
        SecurityWorld w(version);
        CVN_HCTX ctx = w.admin();
        ASSERT_NE(ctx, nullptr);
        CvnGlobalState state{};
        // The values of the three wider fields repeat the number in the field's name, such as
        // 0x0707 for word7, so a value that lands in the wrong field shows where it came from.
        state.flag0 = 1;
        state.word7 = 0x0707;
        state.dword13 = 0x13131313;
        state.word23 = 0x2323;
        ASSERT_EQ(CvnSetGlobalState(ctx, &state), 0);
        CvnGlobalState* got = nullptr;
        ASSERT_EQ(CvnGetGlobalState(ctx, &got), 0);
        cvn::test::expect_request_items(w.only(15007), {});
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(val(got->flag0), 1);
        EXPECT_EQ(val(got->word7), 0x0707);
        EXPECT_EQ(val(got->dword13), 0x13131313u);
        // Only callers from version 5.0 on are promised word23 back; for 0x40000 its value is not
        // checked.
        if (version >= 0x50000) {
            EXPECT_EQ(val(got->word23), 0x2323);
        }
        EXPECT_EQ(CvnFree(w.h, got), 0);
    }
}
