// Database statistics: the requested pair is made active for the call and
// the earlier pair made active again, as the server's request log shows;
// a failed restore is the call's failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvn/api/dbinfo_fixture.hpp"

using cvn::test::DbInfoWorld;
using cvn::test::val;

namespace {

constexpr std::uint16_t kSetActive = 10011;
constexpr std::uint16_t kClearActive = 10012;
constexpr std::uint16_t kStats = 11017;
constexpr std::uint16_t kStatus = 11035;

// A second application with one database, for switching away from Acme.
void add_beta(DbInfoWorld& w) {
    auto m = w.server().model();
    cvn::testserver::Application beta;
    beta.name = "Beta";
    cvn::testserver::Database ops;
    ops.name = "Ops";
    beta.databases.push_back(ops);
    m->applications.push_back(beta);
}

// The database status list of every request answered with this status word.
void status_word(DbInfoWorld& w, std::uint16_t word20) {
    cvn::testserver::RecordBuilder r(80, 22);
    r.str("Acme").str("Plan").u16(4, 0).u16(4, word20);
    w.reply_with(kStatus, {cvn::testserver::make_u16s(4, {1}), r.item()});
}

}  // namespace

TEST(DbStats, SwitchesToThePairAndRestoresTheEarlierOne) {
    struct Case {
        const char* name;
        const char* before_app;  // nullptr: no pair active
        const char* before_db;
        const char* app;
        const char* db;
        int status_word;  // -1: the server's own status list
        std::vector<std::uint16_t> codes;
        std::string after;
    };
    const Case cases[] = {
        {"no pair before: none after",
         nullptr,
         nullptr,
         "Acme",
         "Plan",
         -1,
         {kClearActive, kSetActive, kStats, kClearActive},
         "/"},
        {"another application before",
         "Beta",
         "Ops",
         "Acme",
         "Plan",
         -1,
         {kClearActive, kSetActive, kStats, kClearActive, kSetActive},
         "Beta/Ops"},
        {"the same pair in other letter case: no clear",
         "Acme",
         "Plan",
         "ACME",
         "plan",
         -1,
         {kStatus, kStats, kStatus},
         "Acme/Plan"},
        {"the same pair whose status asks to be made active again",
         "Acme",
         "Plan",
         "Acme",
         "Plan",
         0,
         {kStatus, kSetActive, kStats, kStatus, kSetActive},
         "Acme/Plan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbInfoWorld w;
        add_beta(w);
        if (c.status_word >= 0) status_word(w, static_cast<std::uint16_t>(c.status_word));
        CVN_HCTX ctx = w.admin();
        ASSERT_NE(ctx, nullptr);
        std::uint16_t access = 0;
        if (c.before_app != nullptr) {
            ASSERT_EQ(CvnSetActive(ctx, c.before_app, c.before_db, &access), 0);
        }
        w.server().clear_request_log();

        CvnUtilDbStats* stats = nullptr;
        ASSERT_EQ(CvnGetDatabaseStats(ctx, c.app, c.db, &stats), 0);
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(w.codes(), c.codes);
        EXPECT_EQ(w.active_pair(ctx), c.after);
        // Asked of Acme's own service with the names as given.
        const auto r = w.only(kStats);
        EXPECT_EQ(r.service, "Acme");
        cvn::test::expect_request_items(r, {{10, c.app}, {10, c.db}});
        EXPECT_EQ(CvnFree(w.h, stats), 0);
    }
}

// The statistics record of the sample database: one entry per dimension.
TEST(DbStats, RecordHasOneEntryPerDimension) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    std::size_t dims = 0;
    std::string first;
    {
        auto m = w.server().model();
        const auto* d = m->find_database("Acme", "Plan");
        dims = d->dimensions.size();
        first = d->dimensions.front().name;
    }
    CvnUtilDbStats* stats = nullptr;
    ASSERT_EQ(CvnGetDatabaseStats(ctx, "Acme", "Plan", &stats), 0);
    ASSERT_EQ(val(stats->dimension_count), dims);
    EXPECT_STREQ(stats->dimensions[0].name, first.c_str());
    EXPECT_EQ(CvnFree(w.h, stats), 0);
}

// The earlier pair cannot be made active again (its application went away
// during the call): the call fails with that status and hands back no
// record, and no pair is left active, so later data calls fail visibly
// instead of going to the statistics database.
TEST(DbStats, FailedRestoreIsReported) {
    DbInfoWorld w;
    add_beta(w);
    auto original = w.server().handlers().find(kStats);
    ASSERT_TRUE(original.has_value());
    w.server().handlers().add(kStats, "stats, then Beta goes", cvn::testserver::Service::Application,
                              [original](cvn::testserver::Exchange& ex) {
                                  original->handler(ex);
                                  auto m = ex.model();
                                  std::erase_if(m->applications,
                                                [](const auto& a) { return a.name == "Beta"; });
                              });
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(ctx, "Beta", "Ops", &access), 0);
    w.server().clear_request_log();

    CvnUtilDbStats* stats = nullptr;
    EXPECT_EQ(CvnGetDatabaseStats(ctx, "Acme", "Plan", &stats), 1051030);
    EXPECT_EQ(stats, nullptr);
    EXPECT_EQ(w.codes(),
              (std::vector<std::uint16_t>{kClearActive, kSetActive, kStats, kClearActive, kSetActive}));
    EXPECT_EQ(w.active_pair(ctx), "/");
}

// A failing statistics request still restores the earlier pair, and its
// own status is the call's.
TEST(DbStats, FailedRequestStillRestores) {
    DbInfoWorld w;
    add_beta(w);
    cvn::testserver::Fault refuse;
    refuse.request_code = kStats;
    refuse.message = cvn::testserver::ScriptedMessage{1051099, 4, "busy", ""};
    w.server().add_fault(refuse);
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(ctx, "Beta", "Ops", &access), 0);
    CvnUtilDbStats* stats = nullptr;
    EXPECT_EQ(CvnGetDatabaseStats(ctx, "Acme", "Plan", &stats), 1051099);
    EXPECT_EQ(stats, nullptr);
    EXPECT_EQ(w.active_pair(ctx), "Beta/Ops");
}

// A switch that fails ends the call before the statistics request, and
// the earlier pair is not touched again.
TEST(DbStats, FailedSwitchSendsNoRequest) {
    DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    ASSERT_NE(ctx, nullptr);
    w.server().clear_request_log();
    CvnUtilDbStats* stats = nullptr;
    EXPECT_EQ(CvnGetDatabaseStats(ctx, "Zeta", "Plan", &stats), 1051030);
    EXPECT_EQ(stats, nullptr);
    EXPECT_EQ(w.codes(), (std::vector<std::uint16_t>{kClearActive, kSetActive}));
    EXPECT_EQ(w.active_pair(ctx), "/");
}
