// The extended member query against the test server on loopback, Acme/Plan
// active: what is sent, queried items that hold only the fields their masks
// name, the answer table with its texts cut on character boundaries, and
// replies that lie about their counts or break off, each of which must leave
// nothing allocated and no connection open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvn/test/test_session.hpp"
#include "cvn/testserver/record_item.hpp"
#include "cvnnet_transport.h"
#include "outline_world.hpp"

namespace cvn::otlapi::test {
namespace {

namespace ts = cvn::testserver;

// The request code under which the tests look up the extended query in the server's log, and to
// which the scripted faults are tied.
constexpr std::uint16_t kQueryEx = 10804;
// The status expected when a reply's items do not bear out the counts it announced, and also when
// a record is of another kind than the query asks for.
constexpr std::int32_t kShortReply = 1040004;
constexpr std::uint32_t kScriptedFault = 1053999;

// Hands a field to EXPECT_EQ as a copy. The macro takes its operands by reference, and a field of
// a packed record cannot be bound to one.
template <class T>
T val(T v) {
    return v;
}

// The flag starts at 0, so if the call itself fails the answer is "not connected", with that
// failure recorded as well. A test that expects false therefore still fails.
bool connected(CVN_HCTX ctx) {
    std::uint8_t flag = 0;
    EXPECT_EQ(nxNetIsConnected(ctx->session, &flag), 0);
    return flag != 0;
}

// One queried item's field as text (NULL: "(none)").
std::string field_text(CVN_HOUTLINE o, CVN_HMEMBER m, std::uint32_t code) {
    // The three outcomes become distinct strings, so one comparison tells them apart: a refused
    // field gives "status 1060080", a field without a value gives "(none)", and otherwise the text
    // itself comes back. The text is copied before its block is freed. Use it for codes whose
    // value is zero-terminated text, as the value is read as a C string.
    void* value = nullptr;
    const std::int32_t rc = CvnOtlGetMemberField(o, m, code, &value);
    if (rc != 0) return "status " + std::to_string(rc);
    if (value == nullptr) return "(none)";
    std::string out(static_cast<const char*>(value));
    (void)CvnFree(o->context->instance, value);
    return out;
}

// Reads four bytes from the value, so the code must name a 32-bit field; a one-byte field would be
// read past its end. A NULL value gives 0, which the result alone cannot tell from a stored 0.
std::uint32_t field_number(CVN_HOUTLINE o, CVN_HMEMBER m, std::uint32_t code) {
    void* value = nullptr;
    EXPECT_EQ(CvnOtlGetMemberField(o, m, code, &value), 0);
    std::uint32_t n = 0;
    if (value != nullptr) std::memcpy(&n, value, sizeof n);
    (void)CvnFree(o->context->instance, value);
    return n;
}

// Each test starts with an open query outline on the active context. The tests that change the
// context or the outline must put it back before they end, because TearDown closes the outline
// through the same handles.
class QueryEx : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = w.active_admin();
        const CvnObjectDef def{ctx_, CVN_OTL_OBJECT_TYPE, "Acme", "Plan", "Plan"};
        ASSERT_EQ(CvnOtlOpenOutlineQuery(ctx_, &def, &o_), 0);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no outline to
        // close.
        if (o_ != nullptr) {
            EXPECT_EQ(CvnOtlCloseOutline(o_), 0);
        }
    }

    struct Result {
        // Not 0, so that a result no query has filled cannot pass for a success.
        std::int32_t status = -1;
        std::uint32_t count = 0;
        CVN_HMEMBER* members = nullptr;
        CvnOtlQueryAnswers* answers = nullptr;
    };
    // One extended query with text1 as the member names and text2 as the hex masks. The count goes
    // both ways: it enters with the in value, which is sent to the server, and comes back as the
    // number of members. The caller passes a successful result to release.
    Result run(const char* text1, const char* text2, std::uint32_t in = 0) {
        Result r;
        r.count = in;
        // The address of w is a mark that is not NULL. A call that returned without setting its
        // out pointers would leave it there, and the tests that expect nullptr would notice.
        r.members = reinterpret_cast<CVN_HMEMBER*>(&w);  // must be replaced
        r.answers = reinterpret_cast<CvnOtlQueryAnswers*>(&w);
        r.status = CvnOtlQueryMembersEx(o_, text1, text2, &r.count, &r.members, &r.answers);
        return r;
    }
    // Members go back through the outline and need the count the query returned, so a test must
    // not change r.count before this. The entries are a block of their own and are freed before
    // the table, which holds the only pointer to them.
    void release(Result& r) {
        if (r.members != nullptr) {
            EXPECT_EQ(CvnOtlFreeMembers(o_, r.count, r.members), 0);
        }
        if (r.answers != nullptr) {
            EXPECT_EQ(CvnFree(w.h, r.answers->entries), 0);
            EXPECT_EQ(CvnFree(w.h, r.answers), 0);
        }
        // With the pointers NULL again, a second release of the same result does nothing.
        r = Result{};
    }

    OutlineWorld w;
    CVN_HCTX ctx_ = nullptr;
    CVN_HOUTLINE o_ = nullptr;
};

TEST_F(QueryEx, NothingAskedGivesNoArrayAndNoTable) {
    Result r = run("", "", 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(r.members, nullptr);
    EXPECT_EQ(r.answers, nullptr);
    // The query closes its connection on return, after a success as well as after a failure.
    EXPECT_FALSE(connected(ctx_));
    // The request: the context's login key, the in value, then the second and the first text.
    const auto log = w.server().requests(kQueryEx);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].login_key, val(ctx_->login_key));
    ASSERT_EQ(log[0].items.size(), 3u);
    EXPECT_EQ(log[0].items[0].type, 6);
    EXPECT_EQ(log[0].items[0].u32(), 0u);
    EXPECT_EQ(log[0].items[1].str(), "");
    EXPECT_EQ(log[0].items[2].str(), "");
}

TEST_F(QueryEx, SendsTheInValueAndBothTextsInTheirOrder) {
    Result r = run("Jan,Feb,Mar", "1", 2);
    ASSERT_EQ(r.status, 0);
    // at(0) throws when no such request was logged, so the test fails there instead of reading
    // past an empty log.
    const auto item = w.server().requests(kQueryEx).at(0).items;
    EXPECT_EQ(item.at(0).u32(), 2u);
    EXPECT_EQ(item.at(1).str(), "1");
    EXPECT_EQ(item.at(2).str(), "Jan,Feb,Mar");
    // This server takes the in value as a maximum.
    ASSERT_EQ(r.count, 2u);
    EXPECT_STREQ(r.members[0]->info.name, "Jan");
    EXPECT_STREQ(r.members[1]->info.name, "Feb");
    release(r);
}

TEST_F(QueryEx, AQueriedItemHoldsOnlyTheFieldsItsMasksName) {
    // Names only: no aliases, no combinations, no formula, no member information.
    Result r = run("Jan", "1");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.count, 1u);
    CVN_HMEMBER jan = r.members[0];
    EXPECT_EQ(val(jan->queried), 1);
    // The mask sent as the text "1" comes back on the item, and decides below which getters answer
    // and which refuse.
    EXPECT_EQ(val(jan->field_mask1), 1u);
    EXPECT_STREQ(jan->info.name, "Jan");
    char* text = nullptr;
    EXPECT_EQ(CvnOtlGetMemberAlias(o_, jan, "LongNames", &text), CVNOTL_FIELD_NOT_AVAILABLE);
    char alias[81] = "";
    EXPECT_EQ(CvnOtlGetNextAliasCombination(o_, jan, nullptr, alias, &text), CVNOTL_FIELD_NOT_AVAILABLE);
    EXPECT_EQ(CvnOtlGetMemberFormula(o_, jan, &text), CVNOTL_FIELD_NOT_AVAILABLE);
    // The field was not asked for, so the getter refuses it. That differs from "(none)", which
    // means a field that was asked for and is empty.
    EXPECT_EQ(field_text(o_, jan, 0x100000), "status 1060080");
    release(r);

    // The same member from a plain member query is complete.
    CvnMemberQueryRec q{11, 0, "Time", "Jan", nullptr};
    // The same alias getter that refused above succeeds on this item, so the refusal came from the
    // queried item's masks and not from the member lacking an alias.
    CvnMemberQueryCounts counts{};
    CVN_HMEMBER* plain = nullptr;
    ASSERT_EQ(CvnOtlQueryMembersByName(o_, nullptr, &q, &counts, &plain), 0);
    ASSERT_EQ(val(counts.returned), 1u);
    ASSERT_EQ(CvnOtlGetMemberAlias(o_, plain[0], "LongNames", &text), 0);
    EXPECT_STREQ(text, "January");
    EXPECT_EQ(CvnFree(w.h, text), 0);
    EXPECT_EQ(CvnOtlFreeMembers(o_, 1, plain), 0);
}

TEST_F(QueryEx, EveryFieldWithNeighbourNamesAndServerNumbers) {
    Result r = run("Jan,Cost,Time", "ffffffff,1");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.count, 3u);
    // All three names are found, so there is nothing to report and no table is made. An unknown
    // name would add an entry, as in the test of the cut texts.
    EXPECT_EQ(r.answers, nullptr);
    CVN_HMEMBER jan = r.members[0];
    CVN_HMEMBER cost = r.members[1];
    CVN_HMEMBER time = r.members[2];

    // Neighbours are the names the server sent, owned by the member.
    EXPECT_EQ(field_text(o_, jan, 0x100000), "Feb");
    EXPECT_EQ(field_text(o_, jan, 0x200000), "(none)");
    EXPECT_EQ(field_text(o_, jan, 0x400000), "Qtr1");
    EXPECT_EQ(field_text(o_, jan, 0x800000), "(none)");
    EXPECT_EQ(field_text(o_, cost, 0x200000), "Revenue");
    EXPECT_EQ(field_text(o_, time, 0x100000), "Accounts");
    EXPECT_EQ(field_text(o_, time, 0x800000), "Year");
    // The server's numbers and text: outline position, dimension number,
    // dimension name, alias count, the dimension byte.
    EXPECT_EQ(field_number(o_, jan, 0x10000), 4u);
    EXPECT_EQ(field_number(o_, cost, 0x40000), 2u);
    EXPECT_EQ(field_text(o_, cost, 0x20000), "Accounts");
    EXPECT_EQ(field_number(o_, jan, 0x80000001), 1u);
    // This value is a single byte, so it is read here directly; field_number would copy four bytes
    // from it.
    void* byte = nullptr;
    ASSERT_EQ(CvnOtlGetMemberField(o_, time, 0x40000000, &byte), 0);
    EXPECT_EQ(*static_cast<std::uint8_t*>(byte), 1);
    EXPECT_EQ(CvnFree(w.h, byte), 0);

    // Aliases, combinations, attributes and member information.
    char* text = nullptr;
    ASSERT_EQ(CvnOtlGetMemberAlias(o_, jan, "LongNames", &text), 0);
    EXPECT_STREQ(text, "January");
    EXPECT_EQ(CvnFree(w.h, text), 0);
    char alias[81] = "";
    ASSERT_EQ(CvnOtlGetNextAliasCombination(o_, jan, nullptr, alias, &text), 0);
    EXPECT_STREQ(alias, "JanAct");
    EXPECT_STREQ(text, "Jan,Actual");
    EXPECT_EQ(CvnFree(w.h, text), 0);
    std::uint16_t n = 0;
    char* attributes = nullptr;
    ASSERT_EQ(CvnOtlGetUserAttributes(o_, cost, &n, &attributes), 0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(attributes, "Flow");
    // The attributes lie in one block in slots of 81 bytes, so the second of the two starts at
    // offset 81 and a single free releases both.
    EXPECT_STREQ(attributes + 81, "Expense");
    EXPECT_EQ(CvnFree(w.h, attributes), 0);
    CvnMemberInfo* info = nullptr;
    ASSERT_EQ(CvnOtlGetMemberInfo(o_, time, &info), 0);
    EXPECT_EQ(val(info->head.dimension_type), 2);
    EXPECT_EQ(val(info->child_count), 1u);
    EXPECT_EQ(CvnFree(w.h, info), 0);
    release(r);
}

TEST_F(QueryEx, AnswerTextsAreCutOnACharacterBoundary) {
    // 62 + 2 + 15 + 2 bytes: the first text keeps 79 (the last "é" would
    // make 81); "no member named " and 62 bytes make 78, and the "é" after
    // them would pass the second text's 79.
    const std::string name = std::string(62, 'a') + "\xC3\xA9" + std::string(15, 'b') + "\xC3\xA9";
    const std::string names = "Jan," + name;
    Result r = run(names.c_str(), "1");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.count, 1u);
    ASSERT_NE(r.answers, nullptr);
    ASSERT_EQ(val(r.answers->count), 1u);
    const CvnOtlQueryAnswer& a = r.answers->entries[0];
    // The number is the name's place in the first text, counted from 1: "Jan" is 1 and the unknown
    // name after the comma is 2.
    EXPECT_EQ(val(a.number), 2u);
    EXPECT_EQ(std::string(a.text1), name.substr(0, 79));
    EXPECT_EQ(std::string(a.text2), "no member named " + std::string(62, 'a'));
    // Zero-filled behind the text.
    for (std::size_t i = 79; i < sizeof a.text1; ++i) EXPECT_EQ(a.text1[i], 0) << i;
    // Starts at byte 78, the one the cut left unused. A cut by bytes alone would have put the
    // first half of the "é" there.
    for (std::size_t i = 78; i < sizeof a.text2; ++i) EXPECT_EQ(a.text2[i], 0) << i;
    release(r);
}

TEST_F(QueryEx, Refusals) {
    std::uint32_t count = 0;
    CVN_HMEMBER* members = nullptr;
    CvnOtlQueryAnswers* answers = nullptr;
    EXPECT_EQ(CvnOtlQueryMembersEx(nullptr, "", "", &count, &members, &answers), CVNOTL_NO_OUTLINE);
    EXPECT_EQ(CvnOtlQueryMembersEx(o_, nullptr, "", &count, &members, &answers), CVNOTL_NULL_ARG);
    EXPECT_EQ(CvnOtlQueryMembersEx(o_, "", nullptr, &count, &members, &answers), CVNOTL_NULL_ARG);
    EXPECT_EQ(CvnOtlQueryMembersEx(o_, "", "", nullptr, &members, &answers), CVNOTL_NULL_ARG);
    EXPECT_EQ(CvnOtlQueryMembersEx(o_, "", "", &count, nullptr, &answers), CVNOTL_NULL_ARG);
    EXPECT_EQ(CvnOtlQueryMembersEx(o_, "", "", &count, &members, nullptr), CVNOTL_NULL_ARG);
    // A busy context keeps its connection: nothing is sent.
    ctx_->pending = 3;
    Result r = run("Jan", "1");
    // Put back before the checks, so that the later queries and the close in TearDown do not find
    // the context busy.
    ctx_->pending = 0;
    EXPECT_EQ(r.status, CVNAPI_CONTEXT_BUSY);
    // A refusal before sending also clears the out pointers, which run had set to the address of
    // w.
    EXPECT_EQ(r.members, nullptr);
    EXPECT_EQ(r.answers, nullptr);
    EXPECT_TRUE(w.server().requests(kQueryEx).empty());
    // An outline that belongs to a local context has no service to ask.
    o_->context = w.local();
    // The earlier result can be overwritten without a release, because the refused query handed
    // back no arrays.
    r = run("Jan", "1");
    o_->context = ctx_;
    EXPECT_EQ(r.status, CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(r.members, nullptr);
    EXPECT_TRUE(w.server().requests(kQueryEx).empty());
    // The server's refusal of its own texts.
    r = run("Jan", "not hex");
    // The server's own error number reaches the caller unchanged as the status.
    EXPECT_EQ(r.status, 1051003);
    EXPECT_EQ(r.members, nullptr);
    EXPECT_FALSE(connected(ctx_));
}

// ---- replies that lie or break off --------------------------------------

ts::Fault ex_fault() {
    // Tied to the one request code, so that other requests to the same server, such as those of
    // the login and the open, are answered normally.
    ts::Fault f;
    f.request_code = kQueryEx;
    return f;
}

// A well-formed record, so that a reply built from it fails for its counts or missing items and
// not for the record.
ts::Item jan_record() {
    ts::RecordBuilder rec(90, 9294);
    // Mask 0x1: the name, and the child count that code 0x8001 shares.
    rec.u32(ts::kLong6, 1).u32(ts::kLong6, 0).str("Jan").u32(ts::kLong6, 0);
    return rec.item();
}

// The same world with the client's allocator counted: every block the
// query takes must be back when it fails.
class QueryExHeap : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the instance starts, so that its blocks are taken from and returned to the
        // same counted heap.
        w.init.alloc_fn = &cvn::test::TestHeap::allocate;
        w.init.realloc_fn = &cvn::test::TestHeap::reallocate;
        w.init.free_fn = &cvn::test::TestHeap::release;
        h_ = w.start_ok();
        char host[32] = "127.0.0.1";
        char user[32] = "admin";
        std::uint16_t n = 0;
        CvnAppDb* pairs = nullptr;
        ASSERT_EQ(CvnLogin(h_, host, user, cvn::test::kSecAdminPassword, &n, &pairs, &ctx_), 0);
        if (pairs != nullptr) {
            EXPECT_EQ(CvnFree(h_, pairs), 0);
        }
        std::uint16_t access = 0;
        ASSERT_EQ(CvnSetActive(ctx_, "Acme", "Plan", &access), 0);
        const CvnObjectDef def{ctx_, CVN_OTL_OBJECT_TYPE, "Acme", "Plan", "Plan"};
        ASSERT_EQ(CvnOtlOpenOutlineQuery(ctx_, &def, &o_), 0);
    }
    void TearDown() override {
        if (o_ != nullptr) {
            EXPECT_EQ(CvnOtlCloseOutline(o_), 0);
        }
        // The order matters: the outline refers to its context and the context to its instance, so
        // they are ended in that order.
        EXPECT_EQ(CvnLogout(ctx_), 0);
        EXPECT_EQ(w.end(h_), 0);
    }

    // Members are destroyed in reverse order of declaration, so this must stay above w.
    cvn::test::TestHeap heap;  // outlives the world's instances
    OutlineWorld w;
    CVN_HINSTANCE h_ = nullptr;
    CVN_HCTX ctx_ = nullptr;
    CVN_HOUTLINE o_ = nullptr;
};

TEST_F(QueryExHeap, LyingRepliesFailWithNothingAllocatedAndNoConnectionOpen) {
    struct Case {
        const char* what;
        ts::Fault fault;
        std::int32_t status;  // 0: any failure
    };
    // A reply holds the member count, the entry count, the member records, and then a number and
    // two texts for each entry. Here the counts say 3 and 0, but two records follow.
    ts::Fault three_with_two = ex_fault();
    three_with_two.reply =
        ts::Reply().u32(ts::kLong6, 3).u32(ts::kLong6, 0).add(jan_record()).add(jan_record());
    // Announces one member and two entries; the member and one whole entry follow, so the reader
    // runs out at the second entry.
    ts::Fault entries_missing = ex_fault();
    entries_missing.reply = ts::Reply()
                                .u32(ts::kLong6, 1)
                                .u32(ts::kLong6, 2)
                                .add(jan_record())
                                .u32(ts::kLong6, 1)
                                .str("a")
                                .str("b");
    ts::Fault text_missing = ex_fault();
    text_missing.reply = ts::Reply().u32(ts::kLong6, 0).u32(ts::kLong6, 1).u32(ts::kLong6, 1).str("a");
    ts::Fault counts_missing = ex_fault();
    counts_missing.reply = ts::Reply().u32(ts::kLong6, 0);
    // The count of one is true here; what is wrong is the record, built with 83 and 444 where
    // jan_record uses 90 and 9294.
    ts::Fault other_kind = ex_fault();
    other_kind.reply =
        ts::Reply().u32(ts::kLong6, 1).u32(ts::kLong6, 0).add(ts::RecordBuilder(83, 444).str("Jan").item());
    ts::Fault dropped = ex_fault();
    dropped.drop_after_bytes = 60;  // inside the first record
    ts::Fault message = ex_fault();
    message.message = ts::ScriptedMessage{kScriptedFault, 4, "scripted", ""};
    const Case cases[] = {
        {"three members announced, two sent", three_with_two, kShortReply},
        {"more entries announced than sent", entries_missing, kShortReply},
        {"an entry without its second text", text_missing, kShortReply},
        {"a reply without its entry count", counts_missing, kShortReply},
        {"a record of another kind", other_kind, kShortReply},
        {"the connection dropped inside a record", dropped, 0},
        {"a level-4 server message", message, static_cast<std::int32_t>(kScriptedFault)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.server().add_fault(c.fault);
        // Taken anew for each case, so a leak is charged to the case that caused it and does not
        // fail the ones after it.
        const std::size_t live = heap.live_blocks();
        std::uint32_t count = 0;
        CVN_HMEMBER* members = reinterpret_cast<CVN_HMEMBER*>(&w);
        CvnOtlQueryAnswers* answers = reinterpret_cast<CvnOtlQueryAnswers*>(&w);
        const std::int32_t rc = CvnOtlQueryMembersEx(o_, "Jan,Feb", "1", &count, &members, &answers);
        if (c.status != 0) {
            EXPECT_EQ(rc, c.status);
        } else {
            EXPECT_NE(rc, 0);
        }
        EXPECT_EQ(members, nullptr);
        EXPECT_EQ(answers, nullptr);
        EXPECT_EQ(heap.live_blocks(), live);
        EXPECT_FALSE(connected(ctx_));
        w.server().clear_faults();
    }
    // The context is idle and usable again.
    std::uint32_t count = 0;
    CVN_HMEMBER* members = nullptr;
    CvnOtlQueryAnswers* answers = nullptr;
    // "Jan" is found, so no answer table comes back and the members are all there is to free.
    ASSERT_EQ(CvnOtlQueryMembersEx(o_, "Jan", "1", &count, &members, &answers), 0);
    EXPECT_EQ(CvnOtlFreeMembers(o_, count, members), 0);
}

TEST_F(QueryExHeap, AnAllocationFailingAtEachStepLeavesNothing) {
    // Two known names and an unknown one, with the wide mask, so that the failing allocation
    // passes through the members, their fields and the answer table.
    const std::string names = "Jan,Cost,Nowhere";
    // Fails the first allocation, then the second, and so on, until the query gets through. If it
    // needs ten blocks, steps 1 to 10 must fail cleanly and step 11 succeeds and ends the loop.
    for (std::size_t step = 1;; ++step) {
        SCOPED_TRACE("allocation " + std::to_string(step));
        const std::size_t live = heap.live_blocks();
        heap.fail_at(step);
        std::uint32_t count = 0;
        CVN_HMEMBER* members = nullptr;
        CvnOtlQueryAnswers* answers = nullptr;
        const std::int32_t rc =
            CvnOtlQueryMembersEx(o_, names.c_str(), "ffffffff,1", &count, &members, &answers);
        // Switched off before the checks, so that a failure not yet used up cannot strike the
        // calls that follow.
        heap.fail_at(0);
        EXPECT_FALSE(connected(ctx_));
        if (rc == 0) {
            // Success at step 1 would mean that the first allocation's failure was ignored or
            // never took place.
            ASSERT_GT(step, 1u);
            ASSERT_EQ(count, 2u);
            ASSERT_NE(answers, nullptr);
            EXPECT_EQ(CvnOtlFreeMembers(o_, count, members), 0);
            EXPECT_EQ(CvnFree(h_, answers->entries), 0);
            EXPECT_EQ(CvnFree(h_, answers), 0);
            EXPECT_EQ(heap.live_blocks(), live);
            break;
        }
        EXPECT_EQ(members, nullptr);
        EXPECT_EQ(answers, nullptr);
        EXPECT_EQ(heap.live_blocks(), live);
        // The loop has no end condition of its own; this stops it if the query never succeeds.
        ASSERT_LT(step, 2000u);
    }
}

TEST_F(QueryExHeap, AnAllocationFailingAtEachStepOfTheOpenLeavesNoOutline) {
    for (std::size_t step = 1;; ++step) {
        SCOPED_TRACE("allocation " + std::to_string(step));
        // The fixture's own outline stays open throughout and is part of this count, so the
        // comparisons below concern the second outline alone.
        const std::size_t live = heap.live_blocks();
        heap.fail_at(step);
        const CvnObjectDef def{ctx_, CVN_OTL_OBJECT_TYPE, "Acme", "Plan", "Plan"};
        CVN_HOUTLINE o = reinterpret_cast<CVN_HOUTLINE>(&w);
        const std::int32_t rc = CvnOtlOpenOutlineQuery(ctx_, &def, &o);
        heap.fail_at(0);
        EXPECT_FALSE(connected(ctx_));
        if (rc == 0) {
            ASSERT_GT(step, 1u);
            ASSERT_NE(o, nullptr);
            // The open that succeeds must have built a tree with at least one item below the root,
            // not just returned a handle.
            EXPECT_EQ(o->root->child.item != nullptr, true);
            EXPECT_EQ(CvnOtlCloseOutline(o), 0);
            // Closing must give back everything the open took, so the same baseline serves the
            // successful step and the failed ones.
            EXPECT_EQ(heap.live_blocks(), live);
            break;
        }
        EXPECT_EQ(o, nullptr);
        EXPECT_EQ(heap.live_blocks(), live);
        ASSERT_LT(step, 5000u);
    }
}

}  // namespace
}  // namespace cvn::otlapi::test
