// Dimension builds on the test server over loopback: the rules name sent,
// the data of each source mode, the error file the server's text goes to,
// the temporary rules object, and the build preparation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cvn/test/other_user.hpp"
#include "cvnapi.h"
#include "file_world.hpp"
#include "cvn/api/load_fixture.hpp"

using cvn::test::FileWorld;
using cvn::test::reported;
using cvn::test::sheet_fixture;
namespace ts = cvn::testserver;

namespace {

using cvn::test::load::kRules;
using cvn::test::load::kText;

// Rules of a parent-child build of Region from fields 1 and 2, cut at commas.
std::vector<std::uint8_t> build_rules() {
    const auto fields =
        cvn::test::rules::rule_record(1, std::nullopt,
                                      {{18, cvn::test::Bytes().i16(1).i16(8).i16(0).text("Region")},
                                       {18, cvn::test::Bytes().i16(2).i16(9).i16(0).text("Region")}});
    return cvn::test::load::rules_file(',', {}, {fields});
}

class BuildWorld : public FileWorld {
public:
    BuildWorld() {
        const auto r = build_rules();
        write("Acme/Plan/pc.rul", r);
        server().model()->objects.push_back(
            {kRules, "Acme", "Plan", "pc", ts::Bytes(r.begin(), r.end()), {}});
    }
    std::size_t temporaries() { return cvn::test::load::temporaries(server()).size(); }
    // The children of a Region member in the server's outline.
    std::vector<std::string> children(const std::string& parent) {
        std::vector<std::string> out;
        auto m = server().model();
        for (const auto& d : m->find_database("Acme", "Plan")->dimensions) {
            if (d.name != "Region") continue;
            std::vector<const ts::Member*> stack;
            for (const auto& mm : d.members) stack.push_back(&mm);
            while (!stack.empty()) {
                const ts::Member* mm = stack.back();
                stack.pop_back();
                if (mm->name == parent)
                    for (const auto& c : mm->children) out.push_back(c.name);
                for (const auto& c : mm->children) stack.push_back(&c);
            }
        }
        return out;
    }
    std::string err_file() const { return sandbox.dir().path() + "/out.err"; }
    CvnObjectDef server_rules(const char* name = "pc") { return {ctx, kRules, "Acme", "Plan", name}; }
};

TEST(BuildDim, RulesNameSentAndArgumentChecks) {
    struct Case {
        const char* given;
        const char* sent;  // NULL: refused before anything is sent
        std::int32_t status;
    };
    const std::string long_name(121, 'r');
    const Case kCases[] = {
        {"dir\\load.rul", "load", 0}, {"load", "load", 0},  {"a.b\\load", "load", 0},
        {"x.rules", "x.rules", 0},    {"load.", "load", 0}, {long_name.c_str(), nullptr, 1030009},
    };
    BuildWorld w;
    w.write("Acme/Plan/d.txt", "Market,Reno\n");
    const CvnObjectDef data{w.local, kText, "Acme", "Plan", "d"};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.given);
        w.server().clear_request_log();
        const CvnObjectDef rules{w.ctx, kRules, "Acme", "Plan", c.given};
        const std::int32_t rc = CvnBuildDimension(w.ctx, &rules, &data, nullptr, nullptr);
        const auto req = w.server().requests(11050);
        if (c.sent == nullptr) {
            EXPECT_EQ(rc, c.status);
            EXPECT_TRUE(req.empty());
            continue;
        }
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].items[0].str(), c.sent);
    }
    // Records missing: position 2 or 3, under the call's name, nothing sent.
    w.server().clear_request_log();
    const CvnObjectDef rules = w.server_rules();
    w.capture.clear();
    EXPECT_EQ(CvnBuildDimension(w.ctx, nullptr, &data, nullptr, nullptr), 1030008);
    EXPECT_NE(reported(w.capture, 1030008).find("2"), std::string::npos);
    EXPECT_NE(reported(w.capture, 1030008).find("CvnBuildDimension"), std::string::npos);
    w.capture.clear();
    EXPECT_EQ(CvnBuildDimFile(w.ctx, &rules, nullptr, nullptr, nullptr, 0), 1030008);
    EXPECT_NE(reported(w.capture, 1030008).find("3"), std::string::npos);
    EXPECT_NE(reported(w.capture, 1030008).find("CvnBuildDimFile"), std::string::npos);
    EXPECT_TRUE(w.server().requests(11050).empty());
    EXPECT_TRUE(w.server().requests(11051).empty());
}

TEST(BuildDim, DataOfEachSourceMode) {
    BuildWorld w;
    const CvnObjectDef rules = w.server_rules();
    // A text file in 4095-byte portions, each with its NUL.
    std::string text;
    while (text.size() < 10000) text += "Market,Reno" + std::to_string(text.size() % 7) + "\n";
    text.resize(10000);
    w.write("Acme/Plan/big.txt", text);
    CvnObjectDef data{w.local, kText, "Acme", "Plan", "big"};
    EXPECT_EQ(CvnBuildDimension(w.ctx, &rules, &data, nullptr, nullptr), 0);
    const auto portions = w.strings_of(11050, 2);
    ASSERT_EQ(portions.size(), 3u);
    EXPECT_EQ(portions[0].size(), 4095u);
    EXPECT_EQ(portions[1].size(), 4095u);
    EXPECT_EQ(portions[2].size(), 1810u);
    EXPECT_EQ(w.server().requests(11050)[0].items[1].u16(), 0);

    // A spreadsheet: its leading blank rows read as lone line feeds, so
    // they are sent, and every row after them.
    w.server().clear_request_log();
    w.write("Acme/Plan/s.xls", sheet_fixture("biff3.hex"));
    data = {w.local, 0x100, "Acme", "Plan", "s"};
    (void)CvnBuildDimension(w.ctx, &rules, &data, nullptr, nullptr);
    const auto rows = w.strings_of(11050, 2);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], "\n");
    EXPECT_EQ(rows[2], "\n");
    EXPECT_EQ(rows[7].back(), '\n');

    // Mode 1: the server's data named; mode 2: user and password, empty for NULL.
    w.server().clear_request_log();
    w.server().model()->objects.push_back(
        {kText, "Acme", "Plan", "srvdata", ts::Bytes{'M', ',', 'Z', '\n'}, {}});
    data = {w.ctx, kText, "Acme", "Plan", "srvdata"};
    (void)CvnBuildDimFile(w.ctx, &rules, &data, nullptr, nullptr, 0);
    auto req = w.server().requests(11051);
    ASSERT_EQ(req.size(), 1u);
    ASSERT_EQ(req[0].items.size(), 3u);
    EXPECT_EQ(req[0].items[1].u16(), 1);
    EXPECT_EQ(req[0].items[2].str(), "srvdata.txt");
    w.server().clear_request_log();
    const CvnSqlLogin login{"scott", nullptr};
    (void)CvnBuildDimFile(w.ctx, &rules, &data, &login, nullptr, 0);
    req = w.server().requests(11051);
    ASSERT_EQ(req.size(), 1u);
    ASSERT_EQ(req[0].items.size(), 4u);
    EXPECT_EQ(req[0].items[1].u16(), 2);
    EXPECT_EQ(req[0].items[2].str(), "scott");
    EXPECT_EQ(req[0].items[3].type, 10);
    EXPECT_EQ(req[0].items[3].str(), "");
    // A password given never reaches the server's request log.
    w.server().clear_request_log();
    const CvnSqlLogin tiger{"scott", "tiger"};
    (void)CvnBuildDimension(w.ctx, &rules, &data, &tiger, nullptr);
    req = w.server().requests(11050);
    ASSERT_EQ(req.size(), 1u);
    ASSERT_EQ(req[0].items.size(), 4u);
    EXPECT_EQ(req[0].items[3].str(), "***");
}

TEST(BuildDim, BuildsMembersAndWritesTheErrorFile) {
    BuildWorld w;
    const CvnObjectDef rules{w.local, kRules, "Acme", "Plan", "pc"};
    w.write("Acme/Plan/d.txt", "North,Reno\nNowhere,Ghost\nWest,Fresno\n");
    w.write("Acme/Plan/clean.txt", "South,Tulsa\n");
    const CvnObjectDef data{w.local, kText, "Acme", "Plan", "d"};
    const CvnObjectDef clean{w.local, kText, "Acme", "Plan", "clean"};
    const std::string report =
        "\\\\Record #2 - Child Member Nowhere with no parent (3331)\r\nNowhere,Ghost\r\n";
    const std::string path = w.err_file();
    auto file = [&] { return w.sandbox.dir().read("out.err"); };
    auto exists = [&] { return ::access(path.c_str(), F_OK) == 0; };

    w.sandbox.dir().write("out.err", "old\n");
    ASSERT_EQ(CvnBuildDimension(w.ctx, &rules, &data, nullptr, path.c_str()), 0);
    EXPECT_EQ(file(), "old\n" + report) << "appended";
    EXPECT_EQ(w.children("North"), (std::vector<std::string>{"Boston", "Chicago", "Reno"}));
    EXPECT_EQ(w.children("West"), (std::vector<std::string>{"Denver", "Seattle", "Fresno"}));
    EXPECT_EQ(w.temporaries(), 0u);
    const auto req = w.server().requests(11050);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].items[0].str().size(), 8u) << "the temporary rules object named";

    ASSERT_EQ(CvnBuildDimFile(w.ctx, &rules, &data, nullptr, path.c_str(), 0), 0);
    EXPECT_EQ(file(), "old\n" + report + report) << "overwrite clear: appended";
    ASSERT_EQ(CvnBuildDimFile(w.ctx, &rules, &data, nullptr, path.c_str(), 1), 0);
    EXPECT_EQ(file(), report) << "overwrite set: replaced";

    // No error text: no file left, also where an empty one stood.
    w.sandbox.dir().write("out.err", "");
    ASSERT_EQ(CvnBuildDimFile(w.ctx, &rules, &clean, nullptr, path.c_str(), 0), 0);
    EXPECT_FALSE(exists());
    EXPECT_EQ(w.children("South"), (std::vector<std::string>{"Dallas", "Miami", "Tulsa"}));

    // The error path without its folder, or a device that is full: the
    // build stands, the reply is read to its end, the file's status answers.
    w.capture.clear();
    const std::string nowhere = w.sandbox.dir().path() + "/no-such-folder/x.err";
    EXPECT_EQ(CvnBuildDimension(w.ctx, &rules, &data, nullptr, nowhere.c_str()), 1030100);
    EXPECT_NE(reported(w.capture, 1030100).find("no-such-folder"), std::string::npos);
    w.capture.clear();
    // A name without a dot would get ".err": the full device under a name with one.
    const std::string full = w.sandbox.dir().path() + "/full.err";
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    EXPECT_EQ(CvnBuildDimension(w.ctx, &rules, &data, nullptr, full.c_str()), 1030213);
    EXPECT_NE(reported(w.capture, 1030213).find("full.err"), std::string::npos);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_EQ(w.temporaries(), 0u);

    // A transport failure before the response leaves the file untouched.
    w.sandbox.dir().write("out.err", "kept\n");
    ts::Fault cut;
    cut.request_code = 11050;
    cut.drop_after_bytes = 0;
    w.server().add_fault(cut);
    EXPECT_NE(CvnBuildDimension(w.ctx, &rules, &data, nullptr, path.c_str()), 0);
    EXPECT_EQ(file(), "kept\n");
    EXPECT_EQ(w.temporaries(), 0u);
}

// A build that leaves no error text takes away the earlier error file it
// would have replaced, but only where a new list could have replaced it:
// another user's file in a folder others can write stays, the user's own
// there goes.
TEST(BuildDim, AnEmptyErrorListLeavesAnotherUsersFileInASharedFolder) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to act as two users";
    BuildWorld w;
    const CvnObjectDef rules{w.local, kRules, "Acme", "Plan", "pc"};
    w.write("Acme/Plan/clean.txt", "South,Tulsa\n");
    const CvnObjectDef clean{w.local, kText, "Acme", "Plan", "clean"};
    const std::vector<std::string> shared = cvn::test::folders_others_can_write(w.sandbox.dir());
    ASSERT_EQ(shared.size(), 2u);
    const std::string group = shared[1];
    const struct {
        const char* name;
        uid_t owner;
        bool kept;
    } cases[] = {
        {"another user's", cvn::test::kOtherUid, true},
        {"the user's own", ::geteuid(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = group + "/out.err";
        w.sandbox.dir().write("group/out.err", "earlier\n");
        ASSERT_EQ(::chown(path.c_str(), c.owner, cvn::test::kOtherGid), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(CvnBuildDimFile(w.ctx, &rules, &clean, nullptr, path.c_str(), 1), 0);
        EXPECT_EQ(::access(path.c_str(), F_OK) == 0, c.kept);
        if (c.kept) EXPECT_EQ(w.sandbox.dir().read("group/out.err"), "earlier\n");
        (void)::unlink(path.c_str());
    }
}

// An appended error list is written where the file stands, under the save
// rule's look: in a folder others can write, another user's link at the
// name (to a private file of the user's) is not followed and his file
// there is not written; each is refused with 1030100 in words that name it,
// the build stands and both files stay as they were.
TEST(BuildDim, AnAppendedErrorListNeverWritesThroughAnotherUsersLinkOrIntoHisFile) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to act as two users";
    BuildWorld w;
    const CvnObjectDef rules{w.local, kRules, "Acme", "Plan", "pc"};
    w.write("Acme/Plan/d.txt", "North,Reno\nNowhere,Ghost\nWest,Fresno\n");
    const CvnObjectDef data{w.local, kText, "Acme", "Plan", "d"};
    const cvn::test::TempDir& dir = w.sandbox.dir();
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::vector<std::string> shared = cvn::test::folders_others_can_write(dir);
    ASSERT_EQ(shared.size(), 2u);
    for (const std::string& folder : shared) {
        SCOPED_TRACE(folder);
        dir.write("private.txt", "the user's own");
        ASSERT_EQ(
            cvn::test::plant_link_and_file(folder + "/out.err", dir.file("private.txt"), folder + "/his.err"),
            0);
        for (const std::string& path : {folder + "/out.err", folder + "/his.err"}) {
            w.capture.clear();
            EXPECT_EQ(CvnBuildDimFile(w.ctx, &rules, &data, nullptr, path.c_str(), 0), 1030100) << path;
            EXPECT_TRUE(cvn::test::says_why(reported(w.capture, 1030100), path))
                << reported(w.capture, 1030100);
        }
        EXPECT_EQ(dir.read("private.txt"), "the user's own");
        EXPECT_EQ(dir.read(folder.substr(dir.path().size() + 1) + "/his.err"), "his");
    }
    EXPECT_EQ(w.children("West"), (std::vector<std::string>{"Denver", "Seattle", "Fresno"}));
}

TEST(BuildDim, NoTemporaryObjectOutlivesAFailure) {
    ts::Fault dropped;
    dropped.request_code = 11050;
    dropped.drop_after_bytes = 20;
    for (const ts::Fault& fault :
         {cvn::test::load::refusal(11050), cvn::test::load::refusal(11303), dropped}) {
        SCOPED_TRACE(fault.request_code);
        BuildWorld w;
        w.write("Acme/Plan/d.txt", "Nowhere,Ghost\nNowhere,Ghost2\n");
        w.server().add_fault(fault);
        const CvnObjectDef rules{w.local, kRules, "Acme", "Plan", "pc"};
        const CvnObjectDef data{w.local, kText, "Acme", "Plan", "d"};
        EXPECT_NE(CvnBuildDimension(w.ctx, &rules, &data, nullptr, nullptr), 0);
        EXPECT_EQ(w.temporaries(), 0u);
        EXPECT_EQ(w.server().requests(11310).size(), 1u);
    }
}

TEST(BuildDim, StartNamesTheActiveDatabase) {
    BuildWorld w;
    ASSERT_EQ(CvnBuildDimStart(w.ctx), 0);
    const auto req = w.server().requests(11037);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].service, "CORVANE0");
    ASSERT_EQ(req[0].items.size(), 2u);
    EXPECT_EQ(req[0].items[0].str(), "Acme");
    EXPECT_EQ(req[0].items[1].str(), "Plan");
    EXPECT_TRUE(w.server().model()->remove_database("Acme", "Plan"));
    EXPECT_NE(CvnBuildDimStart(w.ctx), 0);
    EXPECT_FALSE(w.connected());
}

}  // namespace
