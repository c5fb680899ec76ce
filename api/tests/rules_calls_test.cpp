// The rule calls under a context: a rules file written through the client
// API against a hand-built fixture and read back, the context check that
// comes before the data-load library, and the member error list writer's
// bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnapi.h"
#include "stream_world.hpp"

using cvn::test::ApiWorld;
using cvn::test::hex;
using cvn::test::StreamWorld;
using cvn::test::TestHeap;

namespace {

// The rules file the test writes: the container start, an object header of
// file type 900, a rule list of a delimiter rule and a prefix rule, and the
// end record.
constexpr const char* kRulesFile =
    "51 5a 54 4d 31 00 01 01"              // magic, format bytes
    "64 00 01 00 0e 00 00 00 84 03"        // header 100 v1 L=14, file type 900
    "00 00 00 00 00 00 00 00 00 00 00 00"  // four empty names, value 0
    "c7 0b 02 00 2c 00 00 00"              // 3015 v2 L=44
    "02 00 00 00"                          // two rules
    "11 00 00 00 01 00 00 00 01 00 00 00"  // L=17, kind 1, one item
    "01 00 00 00 2c"                       //   delimiter ','
    "17 00 00 00 01 00 00 00 01 00 00 00"  // L=23, kind 1, one item
    "0c 00 00 00 02 00 03 00 50 5f 00"     //   prefix: field 2, "P_"
    "7a 0d 01 00 00 00 00 00";             // 3450 v1 L=0

class RulesWorld : public ApiWorld {
public:
    RulesWorld() {
        init.alloc_fn = &TestHeap::allocate;
        init.realloc_fn = &TestHeap::reallocate;
        init.free_fn = &TestHeap::release;
        h = start_ok();
        EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &local), 0);
        baseline = heap.live_blocks();
    }
    // The instance ends before the heap it allocates from.
    ~RulesWorld() { (void)end(h); }
    std::string path(const char* name) const { return dir.file(name); }
    std::vector<std::uint8_t> bytes(const char* name) const {
        const std::string t = dir.read(name);
        return {t.begin(), t.end()};
    }

    TestHeap heap;
    cvn::test::TempDir dir;
    CVN_HINSTANCE h = nullptr;
    CVN_HCTX local = nullptr;
    std::size_t baseline = 0;
};

TEST(RuleCalls, RulesFileWrittenThroughTheApiMatchesFixtureAndReadsBack) {
    RulesWorld w;
    CvnShrRuleKindRec field_op{1, nullptr};
    CvnShrPayDelimiter comma{','};
    CvnShrRuleItem delim_item{1, &comma};
    CvnShrRule delim{&field_op, 1, {&delim_item}};
    char prefix_text[] = "P_";
    CvnShrPayAffix prefix{prefix_text, 2};
    CvnShrRuleItem prefix_item{12, &prefix};
    CvnShrRule prefixed{&field_op, 1, {&prefix_item}};

    std::int32_t fd = -1;
    ASSERT_EQ(cVNCreateFile(w.local, &fd, w.path("load.rul").c_str()), 0);
    CvnObjectHeader header{};
    ASSERT_EQ(cVNWriteHeader(w.local, fd, 900, &header), 0);
    std::int32_t at = 0;
    ASSERT_EQ(cVNBeginOpcode(w.local, fd, 3015, 2, &at), 0);
    const std::uint8_t count[4] = {2, 0, 0, 0};
    ASSERT_EQ(cVNWrite(w.local, fd, count, 4), 0);
    ASSERT_EQ(cVNWriteRule(w.local, fd, &delim), 0);
    ASSERT_EQ(cVNWriteRule(w.local, fd, &prefixed), 0);
    ASSERT_EQ(cVNEndOpcode(w.local, fd, at), 0);
    ASSERT_EQ(cVNWriteOpcode(w.local, fd, 3450, 1), 0);
    ASSERT_EQ(cVNCloseFile(w.local, fd), 0);
    EXPECT_EQ(w.bytes("load.rul"), hex(kRulesFile));

    ASSERT_EQ(cVNOpenFile(w.local, &fd, w.path("load.rul").c_str()), 0);
    ASSERT_EQ(cVNReadHeader(w.local, fd, 900, &header), 0);
    std::uint16_t opcode = 0, version = 0;
    std::uint32_t length = 0;
    ASSERT_EQ(cVNReadOpcode(w.local, fd, &opcode, &version, &length), 0);
    EXPECT_EQ(opcode, 3015);
    std::uint8_t got_count[4] = {};
    ASSERT_EQ(cVNRead(w.local, fd, got_count, 4), 0);
    EXPECT_EQ(got_count[0], 2);
    CvnShrRule* first = nullptr;
    CvnShrRule* second = nullptr;
    ASSERT_EQ(cVNReadRule(w.local, fd, &first, version), 0);
    ASSERT_EQ(cVNReadRule(w.local, fd, &second, version), 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_GT(w.heap.live_blocks(), w.baseline) << "the rules come from the context's allocator";
    EXPECT_EQ(cvn::test::val(first->kind->kind), 1);
    ASSERT_EQ(cvn::test::val(first->item_count), 1u);
    EXPECT_EQ(cvn::test::val(first->items[0]->type), 1);
    EXPECT_EQ(static_cast<CvnShrPayDelimiter*>(first->items[0]->payload)->delimiter, ',');
    ASSERT_EQ(cvn::test::val(second->item_count), 1u);
    const auto* affix = static_cast<CvnShrPayAffix*>(second->items[0]->payload);
    EXPECT_STREQ(cvn::test::val(affix->text), "P_");
    EXPECT_EQ(cvn::test::val(affix->field), 2);
    (void)cVNCloseFile(w.local, fd);

    // Applied through the context: "a,b" split at the comma, field 2 prefixed.
    CvnShrField* fields = nullptr;
    std::uint16_t n = 0;
    ASSERT_EQ(cVNApplyDelim(w.local, "a,b", &fields, 0, ',', &n, 0), 0);
    ASSERT_EQ(n, 2);
    ASSERT_EQ(cVNApplyRule(w.local, &fields, second), 0);
    ASSERT_NE(fields, nullptr);
    ASSERT_NE(cvn::test::val(fields->next), nullptr);
    EXPECT_STREQ(cvn::test::val(fields->next->text), "P_b");
    CvnShrField* f = fields;
    while (f != nullptr) {  // the field list is the caller's to free
        CvnShrField* next = f->next;
        EXPECT_EQ(CvnFree(w.h, f->text), 0);
        EXPECT_EQ(CvnFree(w.h, f), 0);
        f = next;
    }
    EXPECT_EQ(cVNFreeRule(w.local, first), 0);
    EXPECT_EQ(cVNFreeRule(w.local, second), 0);
    EXPECT_EQ(w.heap.live_blocks(), w.baseline) << "nothing left live";
}

// Every rule call with the context first and harmless arguments after it.
struct RuleCall {
    const char* name;
    std::function<std::int32_t(CVN_HCTX)> call;
};

std::vector<RuleCall> rule_calls(std::int32_t fd) {
    static CvnShrRuleKindRec kind{1, nullptr};
    static CvnShrPayDelimiter comma{','};
    static CvnShrRuleItem item{1, &comma};
    static CvnShrRule rule{&kind, 1, {&item}};
    return {
        {"CvnWriteRule", [fd](CVN_HCTX c) { return cVNWriteRule(c, fd, &rule); }},
        {"CvnReadRule",
         [fd](CVN_HCTX c) {
             CvnShrRule* r = nullptr;
             return cVNReadRule(c, fd, &r, 2);
         }},
        {"CvnApplyRule",
         [](CVN_HCTX c) {
             CvnShrField* head = nullptr;
             return cVNApplyRule(c, &head, &rule);
         }},
        {"CvnReplaceSubString", [](CVN_HCTX c) { return cVNReplaceSubString(c, nullptr, nullptr); }},
        {"CvnReplaceWholeWord", [](CVN_HCTX c) { return cVNReplaceWholeWord(c, nullptr, nullptr); }},
        {"CvnFreeRule", [](CVN_HCTX c) { return cVNFreeRule(c, nullptr); }},
        {"CvnParseDBHeader",
         [](CVN_HCTX c) {
             CvnShrHeaderField h{};
             return cVNParseDBHeader(c, "GEN2,Time", &h);
         }},
        {"CvnApplyDelim",
         [](CVN_HCTX c) {
             CvnShrField* head = nullptr;
             std::uint16_t n = 0;
             return cVNApplyDelim(c, "a b", &head, 0, 255, &n, 0);
         }},
        {"CvnFreeMbrTrans", [](CVN_HCTX c) { return cVNFreeMbrTrans(c, nullptr); }},
        {"CvnFreeMbrUnknown", [](CVN_HCTX c) { return cVNFreeMbrUnknown(c, nullptr); }},
        {"CvnFreeMbrErr", [](CVN_HCTX c) { return CvnFreeMbrErr(c, nullptr); }},
        {"CvnWriteMbrErr",
         [](CVN_HCTX c) { return cVNWriteMbrErr(c, "/nonexistent-dir/never.err", nullptr, 0); }},
    };
}

TEST(RuleCalls, BadOrBusyContextIsRefusedBeforeTheLibrary) {
    StreamWorld w;
    cvn::test::TempDir dir;
    std::int32_t fd = -1;
    ASSERT_EQ(cVNCreateFile(w.ctx, &fd, dir.file("busy.rul").c_str()), 0);
    // A stream is open: the context is busy.
    ASSERT_EQ(CvnBeginUpdate(w.ctx, 1, 0), 0);
    for (const RuleCall& c : rule_calls(fd)) {
        SCOPED_TRACE(c.name);
        CvnContextRec bogus{};
        EXPECT_EQ(c.call(&bogus), 1030001) << "not a live context";
        EXPECT_EQ(c.call(w.ctx), 1030002);
    }
    (void)cVNCloseFile(nullptr, fd);
    EXPECT_EQ(dir.read("busy.rul").size(), 8u) << "no rule was written";
    EXPECT_EQ(CvnEndUpdate(w.ctx), 0);
}

// A member error node.
CvnShrMbrErr node(std::uint16_t reason, const char* name, const char* record, CvnShrMbrErr* next = nullptr) {
    return CvnShrMbrErr{next, reason, const_cast<char*>(name), const_cast<char*>(record)};
}

TEST(WriteMbrErr, GoldenBytes) {
    // Every reason line, a node without record text, a NULL member name
    // where the line names it, and a reason without a line.
    CvnShrMbrErr n12 = node(9999, "x", "unknown reason");
    CvnShrMbrErr n11 = node(3303, nullptr, "null name", &n12);
    CvnShrMbrErr n10 = node(3337, "m", nullptr, &n11);
    CvnShrMbrErr n9 = node(3335, "m", "r9", &n10);
    CvnShrMbrErr n8 = node(3334, "m", "r8", &n9);
    CvnShrMbrErr n7 = node(3333, "m", "r7", &n8);
    CvnShrMbrErr n6 = node(3305, "Bad Name", "r6", &n7);
    CvnShrMbrErr n5 = node(3304, "m", "r5", &n6);
    CvnShrMbrErr n4 = node(3303, "Nowhere", "Jan Nowhere 5", &n5);
    CvnShrMbrErr n3 = node(3302, "Qtr1", "r3", &n4);
    CvnShrMbrErr n2 = node(3301, "Jan", "r2", &n3);
    const std::string all =
        "\\\\ Member Jan In Wrong Column For Dimension\nr2\n\n"
        "\\\\ Member Qtr1 In Wrong Column For Generation\nr3\n\n"
        "\\\\ Member Nowhere Not Found In Database\nJan Nowhere 5\n\n"
        "\\\\ Incorrect Access To Store Record\nr5\n\n"
        "\\\\ Incorrect Syntax For Member Bad Name\nr6\n\n"
        "\\\\ Invalid number in data column\nr7\n\n"
        "\\\\ Record rejected because of null column(s)\nr8\n\n"
        "\\\\ Duplicate Members From Same Dimension On Data Record\nr9\n\n"
        "\\\\ Member in data file cannot be from the same dimension as members in Header Name of the rules "
        "file\n"
        "\\\\ Member  Not Found In Database\nnull name\n\n"
        "unknown reason\n\n";
    CvnShrMbrErr one = node(3333, "m", "7 7");
    const std::string one_text = "\\\\ Invalid number in data column\n7 7\n\n";
    struct Case {
        const char* name;
        const char* before;  // NULL: no file
        const CvnShrMbrErr* list;
        std::uint8_t append;
        std::string after;
    };
    const Case kCases[] = {
        {"a new file", nullptr, &n2, 0, all},
        {"an existing file replaced", "old text\n", &one, 0, one_text},
        {"appended to an existing file", "old text\n", &one, 1, "old text\n" + one_text},
        {"appended to no file", nullptr, &one, 1, one_text},
        {"an empty list truncates", "old text\n", nullptr, 0, ""},
    };
    ApiWorld w;
    const CVN_HINSTANCE h = w.start_ok();
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &local), 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::TempDir dir;
        if (c.before != nullptr) dir.write("out.err", c.before);
        EXPECT_EQ(cVNWriteMbrErr(local, dir.file("out.err").c_str(), c.list, c.append), 0);
        EXPECT_EQ(dir.read("out.err"), c.after);
    }
}

// A new list replaces the file through the save rule: in a folder other
// users can write, neither a link another user planted at the name (to a
// private file of the user's) nor another user's file is written; each is
// refused in words and left as it was.
TEST(WriteMbrErr, ANewListNeverWritesThroughAnotherUsersLinkOrIntoHisFile) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as another user";
    ApiWorld w;
    const CVN_HINSTANCE h = w.start_ok();
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &local), 0);
    CvnShrMbrErr n = node(3303, "Nowhere", "Jan Nowhere 5");
    cvn::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::vector<std::string> shared = cvn::test::folders_others_can_write(dir);
    ASSERT_EQ(shared.size(), 2u);
    for (const std::string& folder : shared) {
        SCOPED_TRACE(folder);
        const std::string secret = dir.file("private.txt");
        dir.write("private.txt", "the user's own");
        ASSERT_EQ(cvn::test::plant_link_and_file(folder + "/out.err", secret, folder + "/his.err"), 0);
        for (const std::string& path : {folder + "/out.err", folder + "/his.err"}) {
            w.capture.clear();
            EXPECT_EQ(cVNWriteMbrErr(local, path.c_str(), &n, 0), 1030213) << path;
            const auto messages = w.capture.messages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(cvn::test::says_why(messages[0].text, path)) << messages[0].text;
        }
        EXPECT_EQ(dir.read("private.txt"), "the user's own");
        EXPECT_EQ(dir.read(folder.substr(dir.path().size() + 1) + "/his.err"), "his");
    }
}

// An appended list is added under the save rule's look too: in a team's
// folder (2775), the user's own link another member renamed onto the name
// (to a private file of the user's), another member's file and a second
// name of the user's private file are each refused in words and left as
// they were; the user's own link in his own folder is still followed.
TEST(WriteMbrErr, AnAppendedListNeverWritesThroughALinkAnotherUserMovedOrIntoHisFile) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as another user";
    using cvn::test::kOtherGid;
    using cvn::test::kOtherUid;
    using cvn::test::kThirdGid;
    using cvn::test::kThirdUid;
    ApiWorld w;
    const CVN_HINSTANCE h = w.start_ok();
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &local), 0);
    CvnShrMbrErr n = node(3303, "Nowhere", "Jan Nowhere 5");
    cvn::test::TempDir dir;
    const std::string team = cvn::test::make_team_folder(dir, "team");
    ASSERT_FALSE(team.empty());
    dir.write("private/profile", "the user's own\n");
    ASSERT_EQ(::chown(dir.file("private").c_str(), kThirdUid, kThirdGid), 0);
    ASSERT_EQ(::chmod(dir.file("private").c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir.file("private/profile").c_str(), kThirdUid, kThirdGid), 0);
    ASSERT_EQ(::symlink("profile", dir.file("private/own.err").c_str()), 0);
    ASSERT_EQ(::lchown(dir.file("private/own.err").c_str(), kThirdUid, kThirdGid), 0);
    ASSERT_EQ(::symlink(dir.file("private/profile").c_str(), (team + "/mine.lnk").c_str()), 0);
    ASSERT_EQ(::lchown((team + "/mine.lnk").c_str(), kThirdUid, kThirdGid), 0);
    ASSERT_EQ(::link(dir.file("private/profile").c_str(), (team + "/second.err").c_str()), 0);
    dir.write("team/his.err", "his");
    ASSERT_EQ(::chown((team + "/his.err").c_str(), kOtherUid, cvn::test::kTeamGid), 0);
    ASSERT_EQ(::chmod((team + "/his.err").c_str(), 0666), 0);
    cvn::test::UserHome user(kThirdUid, kThirdGid);
    cvn::test::UserHome other(kOtherUid, kOtherGid);
    ASSERT_TRUE(user.ok() && other.ok());
    ASSERT_EQ(cvn::test::in_child_as_team_member(
                  kOtherUid, kOtherGid, other,
                  [&] { return ::rename((team + "/mine.lnk").c_str(), (team + "/out.err").c_str()); }),
              0);
    // 0: refused with the open's status and one message in words that name
    // the file; 0 also for a write that is expected (refused false).
    const auto append = [&](const std::string& path, bool refused) {
        return cvn::test::in_child_as_team_member(kThirdUid, kThirdGid, user, [&] {
            w.capture.clear();
            const std::int32_t rc = cVNWriteMbrErr(local, path.c_str(), &n, 1);
            if (!refused) return rc == 0 ? 0 : 1;
            if (rc == 0) return 2;
            const auto messages = w.capture.messages();
            return messages.size() == 1 && messages[0].text.find(path) != std::string::npos ? 0 : 3;
        });
    };
    EXPECT_EQ(append(team + "/out.err", true), 0) << "a link another member moved";
    EXPECT_EQ(append(team + "/his.err", true), 0) << "another member's file";
    EXPECT_EQ(append(team + "/second.err", true), 0) << "a second name of a private file";
    EXPECT_EQ(dir.read("private/profile"), "the user's own\n");
    EXPECT_EQ(dir.read("team/his.err"), "his");
    EXPECT_EQ(append(dir.file("private/own.err"), false), 0) << "his own link in his own folder";
    EXPECT_EQ(dir.read("private/profile"),
              "the user's own\n\\\\ Member Nowhere Not Found In Database\nJan Nowhere 5\n\n");
}

TEST(WriteMbrErr, FailedWriteReportsThePathAndAnswers1030213) {
    ApiWorld w;
    const CVN_HINSTANCE h = w.start_ok();
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &local), 0);
    CvnShrMbrErr n = node(3303, "Nowhere", "Jan Nowhere 5");
    // Appended to a file on a full disk: the open works, the write fails.
    cvn::test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("full").c_str(), 0755), 0);
    const std::string path = dir.file("full/out.err");
    const int full = cvn::test::on_small_disk(dir.file("full"), 0755, [&] {
        cvn::test::fill_disk(dir.file("full"));
        w.capture.clear();
        if (cVNWriteMbrErr(local, path.c_str(), &n, 1) != 1030213) return 1;
        if (w.capture.numbers() != std::vector<std::uint32_t>{1030213}) return 2;
        return w.capture.messages()[0].text.find(path) != std::string::npos ? 0 : 3;
    });
    if (full != cvn::test::kNoSmallDisk) EXPECT_EQ(full, 0);
    // A device is no file of the user's to append to: refused with the
    // open's status, in words.
    w.capture.clear();
    EXPECT_EQ(cVNWriteMbrErr(local, "/dev/full", &n, 1), CVNSD_FILE_OPEN);
    ASSERT_EQ(w.capture.numbers(), (std::vector<std::uint32_t>{1030213}));
    EXPECT_NE(w.capture.messages()[0].text.find("/dev/full"), std::string::npos);
    // A folder that does not exist: the open's own status, nothing written.
    EXPECT_NE(cVNWriteMbrErr(local, "/nonexistent-dir/x.err", &n, 1), 0);
}

}  // namespace
