// Application and database administration against the test server on
// loopback: the request and items of every call, the lists and their
// failures, the upkeep of the active names, the member query's pending
// strings, and the checks that refuse a call before anything is sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cvn/api/security_fixture.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/record_item.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi_active.h"
#include "cvnapi_apps.h"
#include "cvnapi_context.h"
#include "cvnapi_login.h"
#include "cvnapi_stream.h"

using cvn::test::ApiWorld;
using cvn::test::val;
using cvn::testserver::LoggedRequest;

namespace {

// Both passwords go to the fixture's constructor, and login() sends one of them back to the
// server, so the two uses have to stay in step.
constexpr const char* kAdminPassword = "Pw-admin-5150";
constexpr const char* kViewerPassword = "Pw-viewer-5150";
constexpr std::int32_t kServerUnknownApplication = 1051030;
constexpr std::int32_t kServerNotPermitted = 1051040;
// The handlers that provoke this status set none themselves; they only send fewer entries than
// they announce, so the number comes from reading the reply.
constexpr std::int32_t kShortReply = 1040004;

// A caller's allocator that counts its live blocks and fails the n-th
// allocation after it is armed.
struct CountingAllocator {
    // The counters are static because the three functions are handed over as plain function
    // pointers with no object behind them. All worlds in the process therefore share them, and the
    // AppsWorld constructor has to reset them.
    static inline int live = 0;
    // A countdown: with 3, two allocations succeed (3 to 2, 2 to 1) and the third fails as it
    // reaches 0. From then on allocations work again, and the 0 left behind tells a test that the
    // failure took place.
    static inline int until_failure = 0;  // 0: never fails
    static std::int32_t alloc(std::uint32_t size, void** block) {
        // The first half of the condition keeps an unarmed counter at 0; without it the counter
        // would go negative and no longer read as "never armed or already fired".
        if (until_failure > 0 && --until_failure == 0) {
            *block = nullptr;
            return CVNSD_NO_MEMORY;
        }
        *block = std::malloc(size);
        // The live count goes up after this check, so a failed allocation adds no block that
        // nobody could free.
        if (*block == nullptr) return CVNSD_NO_MEMORY;
        ++live;
        return 0;
    }
    // A resized block is still one block, so the live count stays as it is, and the countdown
    // applies to alloc alone. On failure *block keeps the old pointer, which realloc leaves valid.
    static std::int32_t realloc(std::uint32_t size, void** block) {
        void* p = std::realloc(*block, size);
        if (p == nullptr) return CVNSD_NO_MEMORY;
        *block = p;
        return 0;
    }
    static std::int32_t free(void* block) {
        // Freeing NULL does nothing, so it must not lower the count; otherwise it could hide a
        // real leak.
        if (block != nullptr) --live;
        std::free(block);
        return 0;
    }
};

// The server fixture plus what these tests share: a login that returns a context, and a view of
// the request log. A test takes log_size() before a call and passes it to since() afterwards to
// see what that call sent.
class AppsWorld : public cvn::test::ServerApiWorld {
public:
    // The lambda edits the init record. Without the flag it leaves the record as it came; with it,
    // the counters go back to 0 first, so blocks or a countdown from an earlier test do not carry
    // over.
    explicit AppsWorld(bool counting_allocator = false)
        : ServerApiWorld(kAdminPassword, kViewerPassword, [counting_allocator](CvnInitRec& init) {
              if (!counting_allocator) return;
              CountingAllocator::live = 0;
              CountingAllocator::until_failure = 0;
              init.alloc_fn = &CountingAllocator::alloc;
              init.realloc_fn = &CountingAllocator::realloc;
              init.free_fn = &CountingAllocator::free;
          }) {}

    // Logs in and returns the context, which the caller uses for its calls. It checks with EXPECT
    // because gtest's ASSERT macros return without a value and do not compile in a function that
    // returns one.
    CVN_HCTX login(const char* user = "admin") {
        char server[32] = "127.0.0.1";
        char name[32];
        // The array holds 31 bytes and the NUL, so user must not be longer; the tests pass "admin"
        // and "viewer".
        std::strcpy(name, user);
        std::uint16_t n = 0;
        CvnAppDb* list = nullptr;
        CVN_HCTX ctx = nullptr;
        // Any name but "admin" gets the viewer's password, so a third user would need a branch of
        // its own here.
        const char* pw = std::strcmp(user, "admin") == 0 ? kAdminPassword : kViewerPassword;
        EXPECT_EQ(CvnLogin(h, server, name, pw, &n, &list, &ctx), 0);
        // The tests have no use for the database list that comes with a login, but the caller owns
        // it. It goes back through CvnFree, so that under the counting allocator the block leaves
        // the live count too.
        if (list != nullptr) {
            EXPECT_EQ(CvnFree(h, list), 0);
        }
        return ctx;
    }

    // The requests logged since `from`, without the transport's own.
    std::vector<LoggedRequest> since(std::size_t from) const {
        std::vector<LoggedRequest> out;
        const auto log = server_.request_log();
        // The start is an index into the raw log: with from = 5 and 7 entries, entries 5 and 6 are
        // looked at. Entries without a request block and the codes 10001 and 10040 are dropped
        // here, after indexing.
        for (std::size_t i = from; i < log.size(); ++i) {
            if (log[i].has_request_block && log[i].code != 10001 && log[i].code != 10040)
                out.push_back(log[i]);
        }
        return out;
    }
    // Counts raw entries, including those since() drops, because since() indexes the same
    // unfiltered log. The size of a since() result would be the wrong starting point.
    std::size_t log_size() const { return server_.request_log().size(); }
};

// An item as "type:value": strings as text, 16-bit items as numbers.
std::string render(const cvn::testserver::Item& item) {
    if (item.type == 10) return "10:" + item.str();
    if (item.type == 4) return "4:" + std::to_string(item.u16());
    // An item of another type still yields an entry, for example "7:?", so an unexpected item
    // makes the comparison fail instead of vanishing from it.
    return std::to_string(item.type) + ":?";
}

// Keeps the order and number of the items, so one comparison catches swapped, missing and extra
// items alike.
std::vector<std::string> rendered_items(const LoggedRequest& r) {
    std::vector<std::string> out;
    for (const auto& item : r.items) out.push_back(render(item));
    return out;
}

// With n = 0 the loop does not touch pairs, so a NULL list gives an empty result.
std::vector<std::string> pairs_text(const CvnAppDb* pairs, std::uint16_t n) {
    std::vector<std::string> out;
    for (std::uint16_t i = 0; i < n; ++i)
        out.push_back(std::string(pairs[i].application) + "/" + pairs[i].database);
    return out;
}

// The record starts zeroed, so if the call fails the names read as empty strings rather than as
// stray bytes.
CvnActiveLogin active_of(CVN_HCTX ctx) {
    CvnActiveLogin a{};
    EXPECT_EQ(CvnGetActiveEx(ctx, &a), 0);
    return a;
}

}  // namespace

// Every call sends its request code with its items in order to the agent,
// and the server's catalogue follows: a new application and database go
// through load, unload, rename, copy and delete.
TEST(Apps, EachCallSendsItsRequestAndItemsAndChangesTheCatalogue) {
    AppsWorld w;
    CVN_HCTX ctx = w.login();
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        std::uint16_t code;
        std::vector<std::string> items;
    };
    // The rows form a chain and must keep their order. Sales/Fcst becomes Sales/Budget, which is
    // copied to Acme/Budget2; Sales becomes Market, which is copied to Market2; then Market2 loses
    // Budget and is deleted. The lambdas hold each call back until the loop reaches its row.
    const Case kCases[] = {
        {"create application", [&] { return CvnCreateApplication(ctx, "Sales"); }, 12006, {"10:Sales"}},
        {"create database",
         [&] { return CvnCreateDatabase(ctx, "Sales", "Fcst", 2); },
         11007,
         {"10:Sales", "10:Fcst", "4:2"}},
        {"load application", [&] { return CvnLoadApplication(ctx, "Sales"); }, 12004, {"10:Sales"}},
        {"load database",
         [&] { return CvnLoadDatabase(ctx, "Sales", "Fcst"); },
         11005,
         {"10:Sales", "10:Fcst"}},
        {"unload database",
         [&] { return CvnUnloadDatabase(ctx, "Sales", "Fcst"); },
         11006,
         {"10:Sales", "10:Fcst"}},
        {"unload application", [&] { return CvnUnloadApplication(ctx, "Sales"); }, 12005, {"10:Sales"}},
        {"rename database",
         [&] { return CvnRenameDatabase(ctx, "Sales", "Fcst", "Budget"); },
         11009,
         {"10:Sales", "10:Fcst", "10:Budget"}},
        // Source application, target application, source database, target database.
        {"copy database",
         [&] { return CvnCopyDatabase(ctx, 77, "Sales", "Acme", "Budget", "Budget2"); },
         11010,
         {"10:Sales", "10:Acme", "10:Budget", "10:Budget2"}},
        {"rename application",
         [&] { return CvnRenameApplication(ctx, "Sales", "Market"); },
         12008,
         {"10:Sales", "10:Market"}},
        {"copy application",
         [&] { return CvnCopyApplication(ctx, 77, "Market", "Market2"); },
         12009,
         {"10:Market", "10:Market2"}},
        {"delete database",
         [&] { return CvnDeleteDatabase(ctx, "Market2", "Budget"); },
         11008,
         {"10:Market2", "10:Budget"}},
        {"delete application", [&] { return CvnDeleteApplication(ctx, "Market2"); }, 12007, {"10:Market2"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::size_t from = w.log_size();
        // A fatal check, since the later rows work on what this call has made or renamed.
        ASSERT_EQ(c.call(), 0);
        const auto sent = w.since(from);
        // Exactly one request per call: a second one, such as a lookup sent beforehand, would fail
        // here. The check also guards the sent[0] below.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].service, "CORVANE0");
        EXPECT_EQ(sent[0].code, c.code);
        // Compares the number of items the request announces; the next check compares the items
        // that came.
        EXPECT_EQ(sent[0].items_expected, c.items.size());
        // The 77 given to both copy calls stands in no expected list, so this also holds that the
        // argument is not sent.
        EXPECT_EQ(rendered_items(sent[0]), c.items);
    }
    auto m = w.server().model();
    // Acme has its own Plan and the copied Budget2. Market is the renamed Sales, and nothing of
    // Market2 is left.
    EXPECT_EQ(m->app_db_pairs(), (std::vector<std::pair<std::string, std::string>>{
                                     {"Acme", "Plan"}, {"Acme", "Budget2"}, {"Market", "Budget"}}));
    // The type 2 given when Sales/Fcst was created has to survive the rename of the database and
    // then that of its application.
    EXPECT_EQ(m->find_database("Market", "Budget")->type, 2);
    // Sales was loaded and unloaded before it was renamed, so Market must show the unloaded state.
    EXPECT_FALSE(m->find_application("Market")->loaded);
}

// Lists: applications as 9-byte fields, databases as pairs of one or every
// application (NULL and "" both send ""), currency databases; an empty list
// is count 0 and NULL; a server refusal leaves the same.
TEST(Apps, ListsHandBackOneBlockOrNothing) {
    AppsWorld w;
    CVN_HCTX ctx = w.login();
    {
        auto m = w.server().model();
        // An application without databases shows up in the application list but adds no pair to
        // the database list, which lets the cases below tell the two apart.
        cvn::testserver::Application empty;
        empty.name = "Empty";
        m->applications.push_back(empty);
        cvn::testserver::Database rates;
        rates.name = "Rates";
        // Acme now holds one ordinary and one currency database. The plain list must return both,
        // the currency list just Rates.
        rates.currency = true;
        m->find_application("Acme")->databases.push_back(rates);
    }
    // A start value that no expected result has, so a call that leaves the count untouched is
    // noticed.
    std::uint16_t n = 99;
    CvnAppName* apps = nullptr;
    ASSERT_EQ(CvnListApplications(ctx, &n, &apps), 0);
    ASSERT_EQ(n, 2);
    ASSERT_NE(apps, nullptr);
    EXPECT_STREQ(apps[0].name, "Acme");
    EXPECT_STREQ(apps[1].name, "Empty");
    EXPECT_EQ(CvnFree(w.h, apps), 0);
    EXPECT_EQ(w.server().requests(12000).back().items.size(), 0u);

    struct Case {
        const char* name;
        const char* app;
        bool currency;
        std::int32_t want;
        std::string sent;
        std::vector<std::string> pairs;
    };
    // The name goes out as the caller typed it, while the pairs carry the server's spelling:
    // "acme" is sent and "Acme/Plan" comes back.
    const Case kCases[] = {
        {"NULL lists every application", nullptr, false, 0, "", {"Acme/Plan", "Acme/Rates"}},
        {"empty string the same", "", false, 0, "", {"Acme/Plan", "Acme/Rates"}},
        {"one application", "acme", false, 0, "acme", {"Acme/Plan", "Acme/Rates"}},
        {"application without databases", "Empty", false, 0, "Empty", {}},
        {"unknown application", "Nowhere", false, kServerUnknownApplication, "Nowhere", {}},
        {"currency databases", "Acme", true, 0, "Acme", {"Acme/Rates"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        n = 99;
        // The address only serves as a non-NULL start value and is not read through. Had pairs
        // started as NULL, the cases with no pairs would pass even if the call never stored
        // anything.
        CvnAppDb* pairs = reinterpret_cast<CvnAppDb*>(&n);  // must be cleared
        const std::int32_t rc = c.currency ? CvnListCurrencyDatabases(ctx, c.app, &n, &pairs)
                                           : CvnListDatabases(ctx, c.app, &n, &pairs);
        EXPECT_EQ(rc, c.want);
        // The two lists have different request codes, and back() picks the newest request of that
        // code, the one this row has just sent.
        const auto sent = w.server().requests(c.currency ? 11400 : 11000).back();
        ASSERT_EQ(sent.items.size(), 1u);
        EXPECT_EQ(sent.items[0].type, 10);
        EXPECT_EQ(sent.items[0].str(), c.sent);
        EXPECT_EQ(pairs_text(pairs, n), c.pairs);
        // NULL exactly when there are no pairs: an empty result must not come as an empty block
        // that the caller would have to free.
        EXPECT_EQ(pairs == nullptr, c.pairs.empty());
        if (pairs != nullptr) {
            EXPECT_EQ(CvnFree(w.h, pairs), 0);
        }
    }
}

// A reply that announces more entries than it carries fails with the
// short-reply status, and the caller gets no list.
TEST(Apps, ListsRefuseRepliesShorterThanTheirCount) {
    AppsWorld w;
    CVN_HCTX ctx = w.login();
    using cvn::testserver::Exchange;
    using cvn::testserver::Reply;
    w.server().handlers().add(
        12000, "short application list", cvn::testserver::Service::Agent, [](Exchange& ex) {
            // Four letters and five zero bytes make the full 9 bytes of a name field. The one
            // entry is well formed, so the announced count of 2 is all that is wrong with the
            // reply.
            const cvn::testserver::Bytes one_field = {'A', 'c', 'm', 'e', 0, 0, 0, 0, 0};
            ex.reply(Reply()
                         .u16s(cvn::testserver::kShort4, {2})
                         .add(cvn::testserver::make_item(cvn::testserver::kString10, one_field)));
        });
    w.server().handlers().add(11000, "short database list", cvn::testserver::Service::Agent,
                              [](Exchange& ex) {
                                  // Announces three pairs and carries one; the valid first pair
                                  // must not reach the caller as a partial list.
                                  ex.reply(Reply()
                                               .u16s(cvn::testserver::kShort4, {3})
                                               .add(cvn::testserver::make_app_db_pair("Acme", "Plan")));
                              });
    // Not 0 to begin with, so the check below shows that the failing call resets the count.
    std::uint16_t n = 7;
    CvnAppName* apps = nullptr;
    EXPECT_EQ(CvnListApplications(ctx, &n, &apps), kShortReply);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(apps, nullptr);
    CvnAppDb* pairs = nullptr;
    n = 7;
    EXPECT_EQ(CvnListDatabases(ctx, "Acme", &n, &pairs), kShortReply);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pairs, nullptr);
    // The context is still usable.
    w.server().handlers().add(
        12000, "empty application list", cvn::testserver::Service::Agent, [](Exchange& ex) {
            // The count of 0 decides, not the items: the empty string that comes with it must not
            // turn into an entry. This handler now answers code 12000 in place of the short one
            // above.
            ex.reply(Reply().u16s(cvn::testserver::kShort4, {0}).add(cvn::testserver::make_string("")));
        });
    n = 7;
    EXPECT_EQ(CvnListApplications(ctx, &n, &apps), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(apps, nullptr);
}

// After a successful unload, delete or rename the active names follow by
// name alone and without regard to case; a refused call changes nothing.
TEST(Apps, ActiveNamesFollowUnloadDeleteAndRename) {
    AppsWorld w;
    CVN_HCTX ctx = w.login();
    // A second application with a database also called Plan, so that a call on Other/Plan can show
    // whether the application's name matters for the match.
    ASSERT_EQ(CvnCreateApplication(ctx, "Other"), 0);
    ASSERT_EQ(CvnCreateDatabase(ctx, "Other", "Plan", 0), 0);
    std::uint16_t access = 0;
    // An ASSERT inside a lambda ends the lambda, not the test, so after a failed activation the
    // test runs on and the next comparison of names reports it as well.
    auto activate = [&] { ASSERT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0); };
    auto expect_active = [&](const char* app, const char* db) {
        const CvnActiveLogin a = active_of(ctx);
        EXPECT_STREQ(a.application, app);
        EXPECT_STREQ(a.database, db);
    };

    activate();
    EXPECT_EQ(CvnUnloadDatabase(ctx, "Other", "Plan"), 0);  // same name, other application
    // Unloading Other/Plan clears the active database although Acme/Plan was active; the active
    // application stays.
    expect_active("Acme", "");
    activate();
    EXPECT_EQ(CvnUnloadApplication(ctx, "ACME"), 0);
    // Unloading an application clears only its own name and leaves the database name standing.
    // Deleting one, at the end of this test, clears both.
    expect_active("", "Plan");
    activate();
    // "plan" matches the active "Plan", and the active name then takes the new name just as the
    // caller spelled it.
    EXPECT_EQ(CvnRenameDatabase(ctx, "Acme", "plan", "Plan2"), 0);
    expect_active("Acme", "Plan2");
    EXPECT_EQ(CvnRenameApplication(ctx, "acme", "Acme2"), 0);
    expect_active("Acme2", "Plan2");
    // The active database is Plan2 by now, so the same call that cleared the name at the start
    // finds no match.
    EXPECT_EQ(CvnUnloadDatabase(ctx, "Other", "Plan"), 0) << "another name leaves the active one";
    expect_active("Acme2", "Plan2");
    EXPECT_EQ(CvnRenameApplication(ctx, "Nowhere", "Else"), kServerUnknownApplication);
    expect_active("Acme2", "Plan2");
    EXPECT_EQ(CvnDeleteDatabase(ctx, "Acme2", "Plan2"), 0);
    expect_active("Acme2", "");
    // Acme2 has no database left, since its Plan was renamed to Plan2 and deleted, so a new one is
    // needed to activate. activate() cannot be used, as it names Acme.
    ASSERT_EQ(CvnCreateDatabase(ctx, "Acme2", "Plan", 0), 0);
    ASSERT_EQ(CvnSetActive(ctx, "Acme2", "Plan", &access), 0);
    EXPECT_EQ(CvnDeleteApplication(ctx, "Acme2"), 0);
    expect_active("", "");
    // access holds the level from the last CvnSetActive, and the context still reports it after
    // both names are gone.
    EXPECT_EQ(val(active_of(ctx).access_level), access) << "the access level is never changed";
}

// Checks refuse a call before anything is sent: names by the name rule,
// missing results, a local context on a server-only call, a busy context.
TEST(Apps, ChecksRefuseBeforeAnythingIsSent) {
    AppsWorld w;
    CVN_HCTX ctx = w.login();
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    std::uint16_t n = 0;
    CvnAppDb* pairs = nullptr;
    CvnAppName* apps = nullptr;
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        std::int32_t want;
    };
    // NULL and empty names share the status 1030008. The two commit rows show the order of the
    // checks: a local context is refused as such with 1030013 before the call's own 1030106 is
    // reached.
    const Case kCases[] = {
        {"9-byte application", [&] { return CvnCreateApplication(ctx, "Abcdefghi"); }, 1030009},
        {"empty application", [&] { return CvnLoadApplication(ctx, ""); }, 1030008},
        {"blank in a database", [&] { return CvnLoadDatabase(ctx, "Acme", "Pl an"); }, 1030010},
        {"dot in a new name", [&] { return CvnRenameApplication(ctx, "Acme", "Ac.me"); }, 1030011},
        {"target database of a copy",
         [&] { return CvnCopyDatabase(ctx, 0, "Acme", "Acme", "Plan", nullptr); }, 1030008},
        {"currency list checks its application",
         [&] { return CvnListCurrencyDatabases(ctx, "A*", &n, &pairs); }, 1030011},
        {"no count", [&] { return CvnListApplications(ctx, nullptr, &apps); }, 1030008},
        {"no list", [&] { return CvnListDatabases(ctx, nullptr, &n, nullptr); }, 1030008},
        {"load on a local context", [&] { return CvnLoadApplication(local, "Acme"); }, 1030013},
        {"currency list on a local context",
         [&] { return CvnListCurrencyDatabases(local, "Acme", &n, &pairs); }, 1030013},
        {"clear on a local context", [&] { return CvnClearDatabase(local); }, 1030013},
        {"commit on a local context", [&] { return CvnCommitDatabase(local); }, 1030013},
        {"commit is never supported", [&] { return CvnCommitDatabase(ctx); }, 1030106},
        {"no context", [&] { return CvnDeleteApplication(nullptr, "Acme"); }, 1030001},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each row, so that a request sent by mistake is charged to the row that
        // sent it.
        const std::size_t from = w.log_size();
        w.capture.clear();
        EXPECT_EQ(c.call(), c.want);
        EXPECT_TRUE(w.since(from).empty());
        // Argument checks report at level 4; the context check's level 6
        // reaches the callback only with the transport's debug reports on.
        if (c.want != 1030001 && c.want != 1030013) {
            // The refusal is reported once, under the same number the call returns. The check is
            // fatal because the next line reads the first message.
            ASSERT_EQ(w.capture.numbers(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.want)});
            EXPECT_EQ(w.capture.messages()[0].level, 4);
        }
    }
    // Commit is called once more with a cleared capture, so the text taken is this call's message
    // and not one left over from the table. at(0) throws if nothing was reported.
    const auto commit = [&] {
        w.capture.clear();
        (void)CvnCommitDatabase(ctx);
        return w.capture.messages().at(0).text;
    }();
    EXPECT_NE(commit.find("CvnCommitDatabase"), std::string::npos) << commit;
}

// A name over its limit is told with its own name and the application's
// limit of 8 bytes, not a file name's: "Účetní" is 6 letters but 9 bytes,
// "Účty12" 8 bytes and passes the check.
TEST(Apps, TooLongApplicationNameIsToldWithItsEightByteLimit) {
    AppsWorld w;
    CVN_HCTX ctx = w.login();
    w.capture.clear();
    // In UTF-8 Ú, č and í take two bytes each and the other three letters one: 3 * 2 + 3 = 9, one
    // over the limit. In "Účty12" two letters take two bytes: 2 * 2 + 4 = 8.
    EXPECT_EQ(CvnCreateApplication(ctx, "Účetní"), 1030009);
    ASSERT_EQ(w.capture.numbers(), std::vector<std::uint32_t>{1030009});
    const std::string text = w.capture.messages()[0].text;
    // The name must be quoted whole; cut to the 8 bytes of the limit it would lose part of its
    // last letter.
    EXPECT_NE(text.find("[Účetní]"), std::string::npos) << text;
    EXPECT_NE(text.find("8 bytes for an application"), std::string::npos) << text;
    w.capture.clear();
    (void)CvnLoadApplication(ctx, "Účty12");
    // The status of the load does not matter here, as the server need not know the application.
    // What counts is that no message about the length appears.
    for (const std::uint32_t n : w.capture.numbers()) EXPECT_NE(n, 1030009u);
}

// A viewer may list and load but not change the catalogue: the server's
// refusal is the call's status and nothing changes.
TEST(Apps, ServerRefusalsPassThrough) {
    AppsWorld w;
    CVN_HCTX viewer = w.login("viewer");
    EXPECT_EQ(CvnLoadApplication(viewer, "Acme"), 0);
    EXPECT_EQ(CvnCreateApplication(viewer, "Mine"), kServerNotPermitted);
    EXPECT_EQ(CvnDeleteApplication(viewer, "Acme"), kServerNotPermitted);
    auto m = w.server().model();
    // One application left means that "Mine" was not added and that Acme was not removed.
    EXPECT_EQ(m->applications.size(), 1u);
    EXPECT_TRUE(m->find_application("Acme")->loaded);
}

// The member query leaves the context with pending strings that
// CvnGetString reads to the end; meanwhile other calls find it busy. A
// refused query leaves it idle and closed. Clearing goes to the active
// application's service.
TEST(Apps, MemberQueryAndClearUseTheActiveApplication) {
    AppsWorld w;
    CVN_HCTX ctx = w.login();
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);

    // Success here means that the query has started, not that the names have arrived; they stay
    // pending on the context.
    ASSERT_EQ(CvnQueryDatabaseMembers(ctx, "Qtr1"), 0);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_STRINGS);
    EXPECT_EQ(CvnLoadApplication(ctx, "Acme"), 1030002);
    std::vector<std::string> got;
    // The end of the strings is a NULL with status 0, not an error. Each string is a block of its
    // own that the caller frees, and reading has to reach that NULL to bring the context back to
    // idle.
    for (;;) {
        char* text = nullptr;
        ASSERT_EQ(CvnGetString(ctx, &text), 0);
        if (text == nullptr) break;
        got.emplace_back(text);
        EXPECT_EQ(CvnFree(w.h, text), 0);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"Jan", "Feb", "Mar"}));
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    const auto query = w.server().requests(10800).back();
    // The query goes to the service named after the active application, unlike the catalogue
    // calls, which go to "CORVANE0".
    EXPECT_EQ(query.service, "Acme");
    EXPECT_EQ(rendered_items(query), std::vector<std::string>{"10:Qtr1"});

    EXPECT_EQ(CvnQueryDatabaseMembers(ctx, "NoSuchMember"), 1051032);
    // After a refusal there is nothing to read, so the context must be idle without a call of
    // CvnGetString.
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);

    ASSERT_EQ(CvnClearDatabase(ctx), 0);
    const auto clear = w.server().requests(11011);
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(clear[0].service, "Acme");
    // CvnClearDatabase takes no names and sends none; its target comes from what CvnSetActive
    // chose.
    EXPECT_TRUE(clear[0].items.empty());
    EXPECT_EQ(CvnLoadApplication(ctx, "Acme"), 0) << "the context is idle again";
}

// Every allocation of a list can fail: the call then answers the
// allocator's status, hands back nothing and leaves no block behind.
TEST(Apps, ListsSurviveEachFailingAllocation) {
    AppsWorld w(true);
    CVN_HCTX ctx = w.login();
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    // Both catalogues need at least one entry, because the loop below expects a block from the run
    // that succeeds.
    ASSERT_EQ(CvnCreateApplication(ctx, "Second"), 0);
    ASSERT_EQ(CvnCreateDatabase(ctx, "Second", "Db", 0), 0);
    ASSERT_EQ(CvnCreateDatabase(local, "Loc", "Db", 0), 0);
    struct Case {
        const char* name;
        // The list comes back as void** so that one loop can drive calls with different record
        // types; the rows cast it to the type their call expects.
        std::function<std::int32_t(std::uint16_t*, void**)> call;
    };
    const Case kCases[] = {
        {"server databases",
         [&](std::uint16_t* n, void** out) {
             return CvnListDatabases(ctx, nullptr, n, reinterpret_cast<CvnAppDb**>(out));
         }},
        {"server applications",
         [&](std::uint16_t* n, void** out) {
             return CvnListApplications(ctx, n, reinterpret_cast<CvnAppName**>(out));
         }},
        {"local databases",
         [&](std::uint16_t* n, void** out) {
             return CvnListDatabases(local, nullptr, n, reinterpret_cast<CvnAppDb**>(out));
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Fails the first allocation, then the second, and so on until a run gets through. For a
        // call that makes three, runs 1 to 3 fail; run 4 leaves the countdown at 1, which shows
        // that nothing failed, and the loop ends.
        for (int fail_at = 1;; ++fail_at) {
            SCOPED_TRACE(fail_at);
            // The contexts hold blocks of their own, so leaks are measured against the count just
            // before the call and not against 0.
            const int live_before = CountingAllocator::live;
            CountingAllocator::until_failure = fail_at;
            std::uint16_t n = 9;
            void* list = nullptr;
            const std::int32_t rc = c.call(&n, &list);
            // Has to be read before the countdown is reset on the next line, since 0 means both
            // "fired" and "not armed". The reset keeps later allocations from failing.
            const bool failed = CountingAllocator::until_failure == 0;
            CountingAllocator::until_failure = 0;
            if (!failed) {
                ASSERT_EQ(rc, 0);
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(CvnFree(w.h, list), 0);
                EXPECT_EQ(CountingAllocator::live, live_before);
                break;
            }
            EXPECT_EQ(rc, CVNSD_NO_MEMORY);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(list, nullptr);
            // Blocks obtained before the failing one must have been freed by the call itself, as
            // the caller got no pointer to them.
            EXPECT_EQ(CountingAllocator::live, live_before);
            // Stops the test if a call never gets through, for instance because it allocates again
            // after each failure; without the bound the loop would not end.
            ASSERT_LT(fail_at, 50);
        }
    }
    // The same context went through all the failed server lists, and it must still be able to log
    // out properly.
    EXPECT_EQ(CvnLogout(ctx), 0);
}
