// Outlines between the test server, the local store and the engine: the
// sample outline as the server writes it reads as the engine's own builder
// makes it from the sample's lines (reader against an independent writer);
// an edit written back is taken in by the server's reader at restructure;
// a duplicate name stops a send but not a local write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cvnapi_dbinfo.h"
#include "cvnapi_process.h"
#include "cvn/outline/outline_text.hpp"
#include "cvn/test/other_user.hpp"
#include "outline_world.hpp"

namespace cvn::otlapi::test {
namespace {

using cvn::outline::test::OutlinePtr;

constexpr std::uint16_t kPut = 11303;

// Acme/Plan of the server's sample data, in the builder's words.
constexpr const char* kSamplePlan = R"(
aliastable LongNames
Time dense time gen.2=Quarters lev.0=Months
  Year alias.LongNames="Fiscal Year"
    Qtr1 alias.Default=Q1 alias.LongNames="First Quarter"
      Jan alias.LongNames=January combo.Default=JanAct=Jan,Actual
      Feb
      Mar
    Qtr2 alias.Default=Q2
      Apr
      May
      Jun
    Qtr3 alias.Default=Q3
      Jul
      Aug
      Sep
    Qtr4 alias.Default=Q4
      Oct
      Nov
      Dec
Accounts dense accounts
  Profit formula="Revenue - Cost;" note="Revenue less cost" alias.LongNames="Net Profit"
    Revenue + alias.Default=Sales uda=Flow
    Cost - alias.Default=Expenses uda=Flow uda=Expense
Region sparse
  Market
    North uda=Major
      Boston uda=Coastal
      Chicago
    South
      Dallas
      Miami uda=Coastal
    East
      Atlanta
      Philadelphia
    West uda=Major
      Denver
      Seattle uda=Coastal
Item sparse
  Products
    Hardware
      Tools
      Fasteners
    Garden
      Seeds
      Planters
    Paint
      Interior
      Exterior
Version sparse
  Actual
  Plan formula="Actual * 1.1;" last-formula="Actual;"
)";

// The dump without the items' bookkeeping of reading and writing files
// (record positions, numbering, stored verification flags).
std::string dump_of(const CvnOtlData* o) {
    std::string text = cvn::outline::test::dump(o);
    for (const char* word : {" filepos=", " num=", " verify="}) {
        for (std::size_t at; (at = text.find(word)) != std::string::npos;)
            text.erase(at, text.find_first_of(" \n", at + 1) - at);
    }
    return text;
}

// The same without the outline line (its verified flag changes with a
// write).
std::string tree_of(const CvnOtlData* o) {
    std::string text = dump_of(o);
    return text.erase(0, text.find('\n') + 1);
}

// The slots the sample's dts lines enable.
void enable_sample_dts(CvnOtlData* o) {
    CvnDtsSlot* ytd = o->dts[1];
    ytd->enabled = 1;
    ytd->generation = 2;
    CvnDtsSlot* qtd = o->dts[4];
    qtd->enabled = 1;
    qtd->generation = 3;
    std::strcpy(qtd->aliases[1], "Quarter to Date");
    o->dts_enabled_count = 2;
}

class RoundTrip : public ::testing::Test {
protected:
    CvnObjectDef plan(CVN_HCTX ctx) { return CvnObjectDef{ctx, CVN_OTL_OBJECT_TYPE, "Acme", "Plan", "Plan"}; }

    // The outline of def, opened for ctx; the test fails without one.
    CVN_HOUTLINE open(CVN_HCTX ctx, const CvnObjectDef& def, std::uint8_t lock = 0) {
        CVN_HOUTLINE o = nullptr;
        EXPECT_EQ(CvnOtlOpenOutline(ctx, &def, lock, 0, &o), 0);
        return o;
    }
    std::string expected_dump(CVN_HCTX ctx) {
        OutlinePtr built = cvn::outline::test::build(*ctx->session, kSamplePlan);
        if (!built) return "(not built)";
        enable_sample_dts(built.get());
        return dump_of(built.get());
    }
    CVN_HMEMBER member(CVN_HOUTLINE o, const char* name) {
        CVN_HMEMBER m = nullptr;
        EXPECT_EQ(CvnOtlFindMember(o, name, &m), 0);
        EXPECT_NE(m, nullptr) << name;
        return m;
    }

    OutlineWorld w;
};

TEST_F(RoundTrip, TheServersOutlineReadsAsTheSampleDatabase) {
    CVN_HCTX ctx = w.active_admin();
    CVN_HOUTLINE o = open(ctx, plan(ctx));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(dump_of(o), expected_dump(ctx));
    EXPECT_TRUE(w.temp_files().empty());
    EXPECT_EQ(CvnOtlCloseOutline(o), 0);
}

TEST_F(RoundTrip, AnAddedMemberReachesTheServerThroughWriteAndRestructure) {
    CVN_HCTX ctx = w.active_admin();
    const CvnObjectDef def = plan(ctx);
    CVN_HOUTLINE o = open(ctx, def, 1);
    ASSERT_NE(o, nullptr);
    CvnMemberInfo info{};
    std::strcpy(info.head.name, "Tucson");
    CVN_HMEMBER added = nullptr;
    ASSERT_EQ(CvnOtlAddMember(o, &info, member(o, "West"), member(o, "Seattle"), &added), 0);
    ASSERT_EQ(CvnOtlWriteOutline(o, &def), 0);
    EXPECT_TRUE(w.temp_files().empty());

    ASSERT_EQ(CvnOtlRestructure(ctx, 1), 0);
    EXPECT_EQ(cvn::test::val(ctx->pending), CVN_PENDING_PROCESS);
    CvnProcessState state{};
    do {
        ASSERT_EQ(CvnGetProcessState(ctx, &state), 0);
    } while (state.running != 0);
    CvnServerMemberInfo* found = nullptr;
    ASSERT_EQ(CvnGetMemberInfo(ctx, "Tucson", &found), 0);
    EXPECT_EQ(CvnFree(w.h, found), 0);

    // The next open reads the outline the server now keeps.
    CVN_HOUTLINE again = open(ctx, def);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(tree_of(again), tree_of(o));
    EXPECT_EQ(CvnOtlCloseOutline(again), 0);
    EXPECT_EQ(CvnOtlCloseOutline(o), 0);
}

TEST_F(RoundTrip, ADuplicateNameStopsTheSendButNotALocalWrite) {
    CVN_HCTX ctx = w.active_admin();
    const CvnObjectDef def = plan(ctx);
    CVN_HOUTLINE o = open(ctx, def);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(CvnOtlRenameMember(o, member(o, "Boston"), "Chicago"), 0);
    const std::string before = tree_of(o);
    EXPECT_EQ(CvnOtlWriteOutline(o, &def), std::int32_t{CVNOTL_NOT_VERIFIED});
    EXPECT_EQ(w.count(kPut), 0u);
    EXPECT_TRUE(w.temp_files().empty());

    CVN_HCTX local = w.local();
    fs::create_directories(w.sandbox.pevra() + "/client/Acme/Plan");
    const CvnObjectDef stored = plan(local);
    ASSERT_EQ(CvnOtlWriteOutline(o, &stored), 0);
    EXPECT_TRUE(fs::exists(w.sandbox.pevra() + "/client/Acme/Plan/Plan.otl"));
    EXPECT_EQ(tree_of(o), before) << "the tree is as it was";
    EXPECT_EQ(CvnOtlCloseOutline(o), 0);
}

TEST_F(RoundTrip, TheLocalStoreAndARawPathOpenWhatWasWritten) {
    CVN_HCTX ctx = w.active_admin();
    CVN_HOUTLINE o = open(ctx, plan(ctx));
    ASSERT_NE(o, nullptr);
    CVN_HCTX local = w.local();
    fs::create_directories(w.sandbox.pevra() + "/client/Acme/Plan");
    const CvnObjectDef stored = plan(local);
    ASSERT_EQ(CvnOtlWriteOutline(o, &stored), 0);

    CVN_HOUTLINE from_store = open(local, stored);
    ASSERT_NE(from_store, nullptr);
    EXPECT_EQ(from_store->context, local);
    EXPECT_EQ(dump_of(from_store), expected_dump(ctx));

    const std::string path = w.sandbox.pevra() + "/client/Acme/Plan/Plan.otl";
    const CvnObjectDef raw{local, CVN_OTL_OBJECT_TYPE, "", nullptr, path.c_str()};
    CVN_HOUTLINE from_path = open(local, raw);
    ASSERT_NE(from_path, nullptr);
    EXPECT_EQ(dump_of(from_path), expected_dump(ctx));
    EXPECT_EQ(w.count(11311), 1u) << "only the first open asked the server";

    EXPECT_EQ(CvnOtlCloseOutline(from_path), 0);
    EXPECT_EQ(CvnOtlCloseOutline(from_store), 0);
    EXPECT_EQ(CvnOtlCloseOutline(o), 0);
}

// In a team's database folder of the local store (root's, writable by the
// team's group, 2775) the first user keeps an outline of his (0664); a
// teammate's write of an outline over it either rewrites it as it is (the
// first user still owns it, in the team's group, with its mode, and reads
// the new outline) or is refused in words with the file unchanged. A write
// through the user's own link in his own folder writes the file the link
// names and leaves the link.
TEST_F(RoundTrip, AWriteKeepsWhoOwnsAndMayReadTheOutlineItReplaces) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as two users";
    CVN_HCTX ctx = w.active_admin();
    CVN_HOUTLINE o = open(ctx, plan(ctx));
    ASSERT_NE(o, nullptr);
    CVN_HCTX local = w.local();
    // The store's folders, open to both users on the way.
    const std::string acme = w.sandbox.pevra() + "/client/Acme";
    fs::create_directories(acme + "/Ref");
    for (const std::string& folder :
         {w.sandbox.dir().path(), w.sandbox.pevra(), w.sandbox.pevra() + "/client", acme})
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;
    const auto in = [&](const char* db) {
        return CvnObjectDef{local, CVN_OTL_OBJECT_TYPE, "Acme", db, "Plan"};
    };
    // The bytes of this outline, as a write makes them.
    const CvnObjectDef reference = in("Ref");
    ASSERT_EQ(CvnOtlWriteOutline(o, &reference), 0);
    const std::string written = read_file(acme + "/Ref/Plan.otl");
    ASSERT_EQ(written.compare(0, 5, "QZTM1"), 0);

    ASSERT_EQ(::mkdir((acme + "/Team").c_str(), 0700), 0);
    ASSERT_EQ(::chown((acme + "/Team").c_str(), 0, cvn::test::kTeamGid), 0);
    ASSERT_EQ(::chmod((acme + "/Team").c_str(), 02775), 0);
    const std::string path = acme + "/Team/Plan.otl";
    const std::string his = "his own outline";
    ASSERT_TRUE(cvn::test::place_teammates_file(path, his));
    cvn::test::UserHome first(cvn::test::kThirdUid, cvn::test::kThirdGid);
    cvn::test::UserHome second(cvn::test::kOtherUid, cvn::test::kOtherGid);
    ASSERT_TRUE(first.ok() && second.ok());

    // 0: written; 10: refused with 1030201 in words that name the file and
    // what stops the save.
    const int answer =
        cvn::test::in_child_as_team_member(cvn::test::kOtherUid, cvn::test::kOtherGid, second, [&] {
            w.capture.clear();
            const CvnObjectDef def = in("Team");
            if (CvnOtlWriteOutline(o, &def) == 0) return 0;
            for (const auto& m : w.capture.messages())
                if (m.number == CVNAPI_LOCAL_WRITE && cvn::test::says_why(m.text, path)) return 10;
            return 21;
        });
    ASSERT_TRUE(answer == 0 || answer == 10) << answer;
    EXPECT_EQ(cvn::test::kept_for_teammate(path, answer == 0 ? written : his, first), "");
    struct stat st {};
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(acme + "/Team"))
        entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"Plan.otl"});

    // The user's own link, in his own folder, to a file of his beside it.
    fs::create_directories(acme + "/Mine");
    std::ofstream(acme + "/Mine/real.otl", std::ios::binary) << "earlier";
    ASSERT_EQ(::chmod((acme + "/Mine/real.otl").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.otl", (acme + "/Mine/Plan.otl").c_str()), 0);
    const CvnObjectDef through = in("Mine");
    ASSERT_EQ(CvnOtlWriteOutline(o, &through), 0);
    ASSERT_EQ(::lstat((acme + "/Mine/Plan.otl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    EXPECT_EQ(read_file(acme + "/Mine/real.otl"), written);
    ASSERT_EQ(::stat((acme + "/Mine/real.otl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(CvnOtlCloseOutline(o), 0);
}
}  // namespace
}  // namespace cvn::otlapi::test
