// Damaged rules files: every cut of the fixture, lying counts and lengths,
// and every allocation failing in turn. Each gives a status, never a crash,
// and everything read before the refusal is freed without a leak.
#include <gtest/gtest.h>

#include <string>

#include "cvn/test/rules_file_builder.hpp"
#include "cvnshare_rules.h"
#include "share_test_util.hpp"

const std::vector<std::uint8_t>& rules_fixture_version2();

namespace {

using cvn::share::test::ReadFile;
using cvn::share::test::RulesRead;
using cvn::test::AllocStyle;
using cvn::test::Bytes;
using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;
namespace rules = cvn::test::rules;

class RulesDamage : public ::testing::Test {
protected:
    TestHeap heap;
    TestSession session;
    TempDir dir;
};

TEST_F(RulesDamage, EveryCutOfTheFixtureIsRefusedWithoutALeak) {
    const auto& whole = rules_fixture_version2();
    cvn::share::test::MessageLog log(*session);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        dir.write("cut.rul",
                  std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        RulesRead read;
        const std::int32_t rc = cvn::share::test::read_rules_file(session.get(), dir.file("cut.rul"), read);
        EXPECT_NE(rc, 0);
        EXPECT_FALSE(read.ended);
        EXPECT_EQ(read.release(), 0);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

// A record or section with one lying field, and what reading it answers.
struct Lie {
    const char* name;
    bool header;  // a rule header section (version 2), else a rule record
    Bytes bytes;
    std::int32_t status;
};

std::vector<Lie> lies() {
    rules::HeaderV2 ok;
    ok.field_count = 2;
    ok.text = "t";
    ok.names = {"n"};
    rules::DimV2 dim;
    dim.name = "D";
    dim.generations = {{2, "G"}};
    ok.dims = {dim};
    auto header_with = [&](auto change) {
        rules::HeaderV2 h = ok;
        change(h);
        return rules::header_v2(h);
    };
    std::vector<Lie> out;
    out.push_back({"header text of 40000 bytes", true, Bytes().u16(2).u16(40000).raw(std::string(100, 'x')),
                   CVNSHR_BAD_LENGTH});
    out.push_back(
        {"header text longer than the file", true, Bytes().u16(2).u16(500).raw("abc"), CVNSHR_SHORT_FILE});
    out.push_back({"skip name of 81 bytes", true,
                   header_with([](rules::HeaderV2& h) { h.skip_names = {std::string(80, 's')}; }),
                   CVNSHR_BAD_LENGTH});
    out.push_back({"skip name of 80 bytes is fine", true,
                   header_with([](rules::HeaderV2& h) { h.skip_names = {std::string(79, 's')}; }), 0});
    out.push_back({"skip name count beyond the file", true,
                   Bytes().u16(2).no_text().u16(0).u16(60000).text("a"), CVNSHR_SHORT_FILE});
    out.push_back({"name array count beyond the file", true,
                   Bytes()
                       .u16(2)
                       .no_text()
                       .u16(0)
                       .u16(0)
                       .zeros(10)
                       .no_text()
                       .no_text()
                       .u16(0)
                       .no_text()
                       .u16(0)
                       .u16(40000)
                       .text("a"),
                   CVNSHR_SHORT_FILE});
    out.push_back({"dimension count beyond the file", true,
                   Bytes()
                       .u16(2)
                       .no_text()
                       .u16(0)
                       .u16(0)
                       .zeros(10)
                       .no_text()
                       .no_text()
                       .u16(0)
                       .no_text()
                       .u16(0)
                       .u16(0)
                       .u16(3)
                       .zeros(100),
                   CVNSHR_SHORT_FILE});
    {
        // The generation name count of the one dimension lies.
        Bytes h = header_with([](rules::HeaderV2& x) {
            x.dims[0].generations.clear();
            x.dims[0].levels.clear();
        });
        std::vector<std::uint8_t> b = h.data();
        b[b.size() - 4] = 0xFF;  // generation names: 0xFF00 + 0
        b[b.size() - 3] = 0xFF;
        out.push_back({"generation count beyond the file", true, Bytes().raw(std::string(b.begin(), b.end())),
                       CVNSHR_SHORT_FILE});
    }
    out.push_back({"item count below 0", false, Bytes().i32(12).i32(1).i32(-1), CVNSHR_BAD_LENGTH});
    out.push_back({"item count beyond the file", false, Bytes().i32(30000).i32(1).i32(1000000).i32(3),
                   CVNSHR_SHORT_FILE});
    // 9000 items of at least 4 bytes cannot fit a record of 32768 bytes,
    // though the file holds them.
    out.push_back({"item count beyond the greatest record", false,
                   Bytes().i32(20).i32(1).i32(9000).zeros(40000), CVNSHR_BAD_LENGTH});
    out.push_back({"condition count beyond the file", false,
                   Bytes().i32(30).i32(6).u16(1).u16(1).u16(60000).zeros(40), CVNSHR_SHORT_FILE});
    out.push_back({"join count beyond the file", false,
                   Bytes().i32(22).i32(1).i32(1).i32(6).u16(30000).zeros(100), CVNSHR_SHORT_FILE});
    out.push_back({"text inside a rule longer than the file", false,
                   Bytes().i32(22).i32(1).i32(1).i32(12).i16(1).u16(200).zeros(100), CVNSHR_SHORT_FILE});
    out.push_back({"condition text of 33000 bytes", false,
                   Bytes().i32(30000).i32(5).u16(1).u16(1).u16(1).u16(1).u8(0).u16(33000).zeros(200),
                   CVNSHR_BAD_LENGTH});
    return out;
}

TEST_F(RulesDamage, LyingCountsAndLengthsAreRefusedWithoutALeak) {
    for (const Lie& lie : lies()) {
        SCOPED_TRACE(lie.name);
        ReadFile f(dir, "lie.bin", lie.bytes.data());
        if (lie.header) {
            CvnShrRuleHeader* h = nullptr;
            EXPECT_EQ(nxShrReadRuleHeader(session.get(), f.fd(), &h, 2), lie.status);
            EXPECT_EQ(nxShrFreeHdrStruct(session.get(), &h), 0);
        } else {
            CvnShrRule* rule = nullptr;
            EXPECT_EQ(nxShrReadRule(session.get(), f.fd(), &rule, 2), lie.status);
            EXPECT_EQ(nxShrFreeRule(session.get(), rule), 0);
        }
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

// A rule record whose stored length says anything at all: the length field
// is passed over, the record is read by what its fields hold, and the next
// record follows right after it. A record whose fields run past 32768
// bytes (its length field included) is refused while the file goes on.
TEST_F(RulesDamage, ARuleRecordIsBoundedByItsFieldsNotItsLengthField) {
    // A create-text item (25) at position 2 with a text of n characters: a
    // record of 20 + n + 1 bytes.
    auto create_text = [](std::int32_t stored_length, std::size_t n) {
        return Bytes()
            .i32(stored_length)          // off 0  record length (not checked)
            .i32(1)                      // off 4  rule kind: field operation
            .i32(1)                      // off 8  item count
            .i32(25)                     // off 12 item type: create field with text
            .i16(2)                      // off 16 position
            .text(std::string(n, 't'));  // off 18 u16 length with the NUL, text
    };
    // The record that follows: one upper-case item (14) on field 3.
    const Bytes next = Bytes().i32(16).i32(1).i32(1).i32(14).i16(3);
    struct Case {
        const char* name;
        Bytes record;
        std::int32_t status;
    };
    const Case kCases[] = {
        {"length 40000", create_text(40000, 3), 0},
        {"length below 0", create_text(-4, 3), 0},
        {"length 0", create_text(0, 3), 0},
        {"length shorter than the record", create_text(8, 3), 0},
        {"length over the record", create_text(24 + 3, 3), 0},
        {"record of exactly 32768 bytes", create_text(32768, 32767 - 20), 0},
        {"record of 32769 bytes", create_text(32769, 32767 - 19), CVNSHR_BAD_LENGTH},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::size_t record_bytes = c.record.data().size();
        ReadFile f(dir, "rec.bin", Bytes().raw(c.record).raw(next).zeros(40000).data());
        CvnShrRule* rule = nullptr;
        ASSERT_EQ(nxShrReadRule(session.get(), f.fd(), &rule, 2), c.status);
        if (c.status == 0) {
            EXPECT_EQ(f.position(), static_cast<long>(record_bytes));
            ASSERT_NE(rule, nullptr);
            EXPECT_EQ(rule->kind->kind, CVNSHR_RULE_FIELD_OP);
            ASSERT_EQ(rule->item_count, 1u);
            EXPECT_EQ(rule->items[0]->type, CVNSHR_ITEM_CREATE_TEXT);
            const auto* p = static_cast<const CvnShrPayCreateText*>(rule->items[0]->payload);
            EXPECT_EQ(std::string(p->text).size(), record_bytes - 21);
            EXPECT_EQ(nxShrFreeRule(session.get(), rule), 0);
            rule = nullptr;
            ASSERT_EQ(nxShrReadRule(session.get(), f.fd(), &rule, 2), 0);
            ASSERT_EQ(rule->item_count, 1u);
            EXPECT_EQ(rule->items[0]->type, CVNSHR_ITEM_UPPER);
        }
        EXPECT_EQ(nxShrFreeRule(session.get(), rule), 0);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

TEST_F(RulesDamage, FieldsThatCrossTheReadBufferReadWhole) {
    // A create-text item whose text length shifts everything after it, then
    // 700 upper-case items of 6 bytes: past the first 4096 bytes of the
    // record, for each shift a different piece of some item's type word or
    // field number is read before the rest.
    constexpr std::int32_t kUpper = 700;
    for (std::size_t shift = 0; shift < 6; ++shift) {
        SCOPED_TRACE(shift);
        Bytes record;
        record.i32(0).i32(1).i32(1 + kUpper).i32(25).i16(2).text(std::string(shift + 1, 't'));
        for (std::int32_t i = 0; i < kUpper; ++i) record.i32(14).i16(static_cast<std::int16_t>(i + 1));
        const std::size_t record_bytes = record.data().size();
        ReadFile f(dir, "wide.bin", Bytes().raw(record).zeros(8).data());
        CvnShrRule* rule = nullptr;
        ASSERT_EQ(nxShrReadRule(session.get(), f.fd(), &rule, 2), 0);
        EXPECT_EQ(f.position(), static_cast<long>(record_bytes));
        ASSERT_EQ(rule->item_count, static_cast<std::uint32_t>(1 + kUpper));
        for (std::int32_t i = 0; i < kUpper; ++i) {
            const CvnShrRuleItem* item = rule->items[1 + i];
            ASSERT_EQ(item->type, CVNSHR_ITEM_UPPER) << i;
            EXPECT_EQ(static_cast<const CvnShrPayField*>(item->payload)->field, i + 1) << i;
        }
        EXPECT_EQ(nxShrFreeRule(session.get(), rule), 0);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

class RulesAllocation : public ::testing::TestWithParam<AllocStyle> {
protected:
    TestHeap heap;
    TestSession session{GetParam()};
    TempDir dir;
};

TEST_P(RulesAllocation, EveryAllocationFailingInTurnGivesTheAllocatorsStatus) {
    dir.write("f.rul", rules_fixture_version2());
    // Also a version-1 header and every item type with a payload.
    rules::HeaderV1 v1;
    v1.skip_names = {"a", "b"};
    v1.names = {"n1"};
    v1.dims = {{1, "\"D\"", "P"}};
    const Bytes items = rules::rule_record(1, std::nullopt,
                                           {{1, Bytes().u8(',')},
                                            {2, Bytes().i16(1).i16(2)},
                                            {5, Bytes().i16(1).i16(2)},
                                            {6, Bytes().u16(1).i16(1)},
                                            {7, Bytes().i16(1).u16(1).i16(2)},
                                            {9, Bytes().i16(1).u8(0).u8(0).u8(0).text("a").text("b")},
                                            {10, Bytes().i16(1)},
                                            {12, Bytes().i16(1).text("p")},
                                            {16, Bytes().i16(1).i32(2).i32(3)},
                                            {17, Bytes().i16(1).text("d")},
                                            {18, Bytes().i16(1).i16(1).i16(1).text("d")},
                                            {22, Bytes().i16(1).i16(2)},
                                            {25, Bytes().i16(1).text("t")}});
    const Bytes file = Bytes()
                           .raw(rules::container_start())
                           .raw(rules::object_header(900, "s", "a", "d", "u", 0))
                           .raw(rules::opcode(rules::kRuleHeader, 1, rules::header_v1(v1)))
                           .raw(rules::opcode(rules::kRuleList, 2, rules::rule_list({items})))
                           .raw(rules::opcode(rules::kEnd, 1, Bytes()));
    dir.write("g.rul", file.data());

    for (const char* name : {"f.rul", "g.rul"}) {
        SCOPED_TRACE(name);
        bool succeeded = false;
        for (std::size_t n = 1; n < 500 && !succeeded; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            heap.fail_at(n, 4242);
            RulesRead read;
            const std::int32_t rc = cvn::share::test::read_rules_file(session.get(), dir.file(name), read);
            heap.fail_at(0);
            if (rc == 0) {
                succeeded = true;
            } else {
                EXPECT_EQ(rc, 4242);
            }
            EXPECT_EQ(read.release(), 0);
            EXPECT_EQ(heap.live_blocks(), 0u);
        }
        EXPECT_TRUE(succeeded);
    }

    // Writing: the buffer's allocation failing writes nothing.
    RulesRead read;
    ASSERT_EQ(cvn::share::test::read_rules_file(session.get(), dir.file("g.rul"), read), 0);
    const std::string out = dir.file("out.bin");
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    heap.fail_at(1, 4343);
    EXPECT_EQ(nxShrWriteRule(session.get(), fd, read.rules[0]), 4343);
    heap.fail_at(0);
    ::close(fd);
    EXPECT_EQ(dir.read("out.bin"), "");
    EXPECT_EQ(read.release(), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_P(RulesAllocation, AFailingFreeStopsTheRelease) {
    dir.write("f.rul", rules_fixture_version2());
    RulesRead read;
    ASSERT_EQ(cvn::share::test::read_rules_file(session.get(), dir.file("f.rul"), read), 0);
    const std::size_t live = heap.live_blocks();
    heap.fail_free_at(2, 777);
    EXPECT_EQ(nxShrFreeRule(session.get(), read.rules[1]), 777);
    // One block went before the failing free; nothing after it.
    EXPECT_EQ(heap.live_blocks(), live - 1);
    heap.fail_free_at(0);
}

INSTANTIATE_TEST_SUITE_P(BothAllocatorStyles, RulesAllocation,
                         ::testing::Values(AllocStyle::Caller, AllocStyle::Builtin));

}  // namespace
