// Outline data: creation, a new outline and its root, freeing, the outline
// information record against hand-written bytes, allocation failure at
// every call, and the engine table handed to the client API.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvn/test/support.hpp"
#include "engine_world.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::AllocStyle;
using cvn::test::TestHeap;
using cvn::test::TestSession;

// An outline information record with room for three table names.
struct InfoRecord {
    // The record is read as one run of bytes: head ends in room for one 31-byte table name, and
    // more supplies the second and third right behind it. The order of the two fields therefore
    // matters, since a reader of three names steps from head into more.
    CvnOutlineInfo head{};
    char more[2][31] = {};
};

// The checks go from the plain fields to the tables the data owns, and a single free call ends the
// test. The block count of zero after it shows that this call also reaches the alias table array,
// the bucket array and the eight slots.
TEST(OutlineData, CreatedWithDefaultTableEmptyHashAndTheEightDtsSlots) {
    TestHeap heap;
    TestSession session;
    CvnOtlData* data = nullptr;
    ASSERT_EQ(otlCreateOutlineData(session.get(), &data), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->session, session.get());
    EXPECT_EQ(data->root, nullptr);
    EXPECT_EQ(data->context, nullptr);
    ASSERT_EQ(data->alias_table_count, 1);
    EXPECT_STREQ(data->alias_tables[0], "Default");
    // Slot 0 holds "Default", so the scan of unused slots starts at 1. They must be null and not
    // merely unset, because the array has its full size from the start, whatever alias_table_count
    // says.
    for (int t = 1; t < CVN_OTL_MAX_ALIAS_TABLES; ++t) EXPECT_EQ(data->alias_tables[t], nullptr);
    ASSERT_NE(data->hash, nullptr);
    // The bucket array is allocated at creation, but the buckets in it own nothing until an entry
    // is added: count, capacity and entries are all zero.
    EXPECT_TRUE(heap.is_live(data->hash));
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) {
        EXPECT_EQ(data->hash[b].count, 0u);
        EXPECT_EQ(data->hash[b].capacity, 0u);
        EXPECT_EQ(data->hash[b].entries, nullptr);
    }
    // The order of these rows is the slot index: row i is compared with data->dts[i], so H-T-D
    // must stay slot 0 and D-T-D slot 7.
    const struct {
        const char* member;
        const char* generation;
    } kSlots[] = {{"H-T-D", "History"}, {"Y-T-D", "Year"},  {"S-T-D", "Season"}, {"P-T-D", "Period"},
                  {"Q-T-D", "Quarter"}, {"M-T-D", "Month"}, {"W-T-D", "Week"},   {"D-T-D", "Day"}};
    for (int i = 0; i < CVN_OTL_DTS_SLOTS; ++i) {
        SCOPED_TRACE(kSlots[i].member);
        const CvnDtsSlot* slot = data->dts[i];
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->enabled, 0);
        EXPECT_EQ(val(slot->generation), 0);
        EXPECT_STREQ(slot->member_name, kSlots[i].member);
        EXPECT_STREQ(slot->generation_name, kSlots[i].generation);
        for (const auto& alias : slot->aliases) EXPECT_EQ(alias[0], '\0');
    }
    EXPECT_EQ(data->dts_enabled_count, 0);
    EXPECT_EQ(otlFreeOutlineData(session.get(), data), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(OutlineData, NewOutlineHoldsTheRootOnly) {
    TestHeap heap;
    TestSession session;
    // Flag bytes 2 and 0 and three table names: flags 1 and 0, "Default" only.
    InfoRecord rec;
    // A flag byte other than zero counts as set and is stored as 1: the 2 given here shows up as
    // case=1 in the dump below.
    rec.head.case_sensitive = 2;
    rec.head.outline_type = 1;
    rec.head.auto_dense_sparse = 0;
    // The record announces three names, yet the tables line of the dump has just one, so neither
    // the count nor the names in more reach the new outline.
    rec.head.alias_count = 3;
    std::strcpy(rec.head.alias_tables[0], "Default");
    std::strcpy(rec.more[0], "Long Names");
    std::strcpy(rec.more[1], "Codes");
    CVN_HOUTLINE outline = nullptr;
    ASSERT_EQ(nxShrOtlNewOutline(session.get(), &rec.head, &outline), 0);
    EXPECT_EQ(dump(outline),
              "outline type=1 case=1 auto-dense-sparse=0 flag2=0 read-only=0 verified=0 tracking=0 sort=0 "
              "dts-enabled=0 match-tables=0 edits=no\n"
              "tables Default\n"
              "\"Database (undefined)\" gen=0 lev=0\n");
    ASSERT_NE(outline->root, nullptr);
    EXPECT_EQ(outline->root->next.item, nullptr);
    EXPECT_EQ(outline->root->prev.item, nullptr);
    EXPECT_EQ(outline->root->parent.item, nullptr);
    // The root is never in the name hash.
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) EXPECT_EQ(outline->hash[b].count, 0u);

    // The handle starts as a stray non-null address, so the null found afterwards must have been
    // written by the call. An outline with nothing under its root answers status 0 and a null
    // member, not an error. The dimension count below starts at 99 for the same reason.
    CVN_HMEMBER first = reinterpret_cast<CVN_HMEMBER>(&rec);
    EXPECT_EQ(nxShrOtlGetFirstMember(outline, &first), 0);
    EXPECT_EQ(first, nullptr);
    std::uint16_t dims = 99;
    EXPECT_EQ(nxShrOtlCountDims(outline, &dims), 0);
    EXPECT_EQ(dims, 0);
    EXPECT_EQ(nxShrOtlCloseOutline(outline), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(OutlineData, NewOutlineRefusesAnUnknownTypeAndLeavesNothing) {
    TestHeap heap;
    TestSession session;
    // Types 0 and 1 are the accepted range. The refused values are 2, the first one past it, and
    // 0xFFFF, the largest the 16-bit field can hold.
    const struct {
        const char* name;
        std::uint16_t type;
        std::int32_t want;
    } kCases[] = {{"normal", 0, 0},
                  {"currency", 1, 0},
                  {"two", 2, CVNOTL_BAD_OUTLINE_TYPE},
                  {"all bits", 0xFFFF, CVNOTL_BAD_OUTLINE_TYPE}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CvnOutlineInfo rec{};
        rec.outline_type = c.type;
        CVN_HOUTLINE outline = reinterpret_cast<CVN_HOUTLINE>(&rec);
        // This counts allocator calls and not live blocks, so a block taken and given back before
        // the refusal would show as well.
        const std::size_t calls_before = heap.calls();
        EXPECT_EQ(nxShrOtlNewOutline(session.get(), &rec, &outline), c.want);
        if (c.want != 0) {
            EXPECT_EQ(outline, nullptr);
            EXPECT_EQ(heap.calls(), calls_before) << "nothing is allocated before the type check";
        }
        EXPECT_EQ(nxShrOtlCloseOutline(c.want == 0 ? outline : nullptr), 0);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

TEST(OutlineData, MissingArgumentsAndNullHandles) {
    TestHeap heap;
    TestSession session;
    CvnOutlineInfo rec{};
    CVN_HOUTLINE outline = nullptr;
    CvnOtlData* data = nullptr;
    CvnOutlineInfo* info = nullptr;
    EXPECT_EQ(nxShrOtlNewOutline(nullptr, &rec, &outline), CVNOTL_NULL_ARG);
    EXPECT_EQ(nxShrOtlNewOutline(session.get(), nullptr, &outline), CVNOTL_NULL_ARG);
    EXPECT_EQ(nxShrOtlNewOutline(session.get(), &rec, nullptr), CVNOTL_NULL_ARG);
    EXPECT_EQ(otlCreateOutlineData(nullptr, &data), CVNOTL_NULL_ARG);
    EXPECT_EQ(otlCreateOutlineData(session.get(), nullptr), CVNOTL_NULL_ARG);
    // A null outline handle has a status of its own, CVNOTL_NO_OUTLINE, where the missing
    // arguments above give CVNOTL_NULL_ARG. The close and free calls below take null and answer 0,
    // so cleanup code can pass on whatever a failed creation left it.
    EXPECT_EQ(nxShrOtlGetOutlineInfo(nullptr, &info), CVNOTL_NO_OUTLINE);
    EXPECT_EQ(nxShrOtlCloseOutline(nullptr), 0);
    EXPECT_EQ(otlFreeOutlineData(session.get(), nullptr), 0);
    EXPECT_EQ(otlFreeItem(session.get(), nullptr, 10), 0);
    EXPECT_EQ(heap.calls(), 0u);
}

// Outline information record of an outline with three alias tables:
// 6 + 3 x 31 = 99 bytes.
constexpr std::string_view kThreeTableInfo =
    "01"     // off 0  case-sensitive flag
    "01 00"  // off 1  outline type: currency
    "01"     // off 3  automatic dense/sparse flag
    "03 00"  // off 4  three alias tables
    // off 6  "Default"
    "44 65 66 61 75 6c 74 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    // off 37 "Long Names"
    "4c 6f 6e 67 20 4e 61 6d 65 73 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    // off 68 "Codes"
    "43 6f 64 65 73 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

TEST(OutlineInfo, ThreeTablesGiveNinetyNineBytes) {
    TestHeap heap;
    TestSession session;
    // The two aliastable lines add to the "Default" table an outline starts with, which makes
    // three tables. The record must list them in the order Default, Long Names, Codes.
    OutlinePtr outline = build(*session,
                               "outline case-sensitive currency auto-dense-sparse\n"
                               "aliastable \"Long Names\"\n"
                               "aliastable Codes\n");
    ASSERT_TRUE(outline);
    CvnOutlineInfo* info = nullptr;
    // Taken after the outline is built, so the difference below is the size of the record's block
    // alone.
    const std::size_t live_before = heap.live_bytes();
    ASSERT_EQ(nxShrOtlGetOutlineInfo(outline.get(), &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(heap.live_bytes() - live_before, 99u);
    const std::vector<std::uint8_t> want = cvn::test::hex(kThreeTableInfo);
    // Guards the hand-written constant itself: a byte pair left out or doubled in the hex text
    // fails here, before the comparison of contents.
    ASSERT_EQ(want.size(), 99u);
    EXPECT_EQ(cvn::test::to_hex(info, 99), cvn::test::to_hex(want));
    // The fields by value.
    EXPECT_EQ(info->case_sensitive, 1);
    EXPECT_EQ(val(info->outline_type), 1);
    EXPECT_EQ(info->auto_dense_sparse, 1);
    EXPECT_EQ(val(info->alias_count), 3);
    EXPECT_STREQ(info->alias_tables[0], "Default");
    // The record is a block of the caller's, apart from the outline, and closing the outline is
    // not what frees it. It has to go back before info is used again for the second outline.
    EXPECT_EQ(TestHeap::release(info), 0);

    // A new outline has one table: 37 bytes.
    TestSession other;
    CvnOutlineInfo rec{};
    CVN_HOUTLINE fresh = nullptr;
    ASSERT_EQ(nxShrOtlNewOutline(other.get(), &rec, &fresh), 0);
    const std::size_t before = heap.live_bytes();
    ASSERT_EQ(nxShrOtlGetOutlineInfo(fresh, &info), 0);
    // The size follows the number of tables: 6 bytes of fixed fields and one name of 31 give 37,
    // against 99 for three names.
    EXPECT_EQ(heap.live_bytes() - before, 37u);
    EXPECT_EQ(TestHeap::release(info), 0);
    EXPECT_EQ(nxShrOtlCloseOutline(fresh), 0);
}

TEST(OutlineData, EveryAllocationFailureIsReturnedAndLeavesNothing) {
    for (AllocStyle style : kBothStyles) {
        SCOPED_TRACE(style == AllocStyle::Caller ? "caller's functions" : "built-in form");
        TestHeap heap;
        TestSession session(style);
        CvnOtlData* data = nullptr;
        // The operation runs with a failure placed at its allocating calls in turn, and the number
        // of those calls comes back. That number is checked too, so an allocation added to or
        // dropped from the creation shows up here even when its failure is handled well.
        const std::size_t create_calls = fail_each_allocation(
            heap, [&] { return otlCreateOutlineData(session.get(), &data); },
            [&] {
                (void)otlFreeOutlineData(session.get(), data);
                // Cleared so that a later pass cannot free the same data a second time.
                data = nullptr;
            });
        // Data, table array, "Default", buckets, eight DTS slots.
        EXPECT_EQ(create_calls, 12u);

        CVN_HOUTLINE outline = nullptr;
        CvnOutlineInfo rec{};
        const std::size_t new_calls = fail_each_allocation(
            heap, [&] { return nxShrOtlNewOutline(session.get(), &rec, &outline); },
            [&] {
                EXPECT_EQ(nxShrOtlCloseOutline(outline), 0);
                outline = nullptr;
            });
        // One call more than the twelve of the bare outline data: a new outline also has its root
        // item.
        EXPECT_EQ(new_calls, 13u);
    }
}

TEST(OutlineData, InformationRecordAllocationFailure) {
    TestHeap heap;
    TestSession session(AllocStyle::Builtin);
    OutlinePtr outline = build(*session, "aliastable Codes\n");
    ASSERT_TRUE(outline);
    // Armed only after the outline is built, so the first allocation from here on, the record's
    // own, is the one refused.
    heap.fail_at(1, kHeapRefused);
    CvnOutlineInfo* info = reinterpret_cast<CvnOutlineInfo*>(&heap);
    EXPECT_EQ(nxShrOtlGetOutlineInfo(outline.get(), &info), kHeapRefused);
    EXPECT_EQ(info, nullptr);
    // In the built-in form the allocator's status reaches the caller in two ways, as the return
    // value and in the session's status pair. The cast is needed because the pair holds it
    // unsigned.
    EXPECT_EQ(val(session->status_pair->status), static_cast<std::uint32_t>(kHeapRefused));
}

TEST(EngineTable, TheEngineHandsItsCallsToTheClientApi) {
    CvnOtlEngine held{};
    cVNGetOutlineEngine(&held);
    EXPECT_EQ(held.size, sizeof held);
    EXPECT_EQ(held.new_outline, &nxShrOtlNewOutline);
    EXPECT_EQ(held.close_outline, &nxShrOtlCloseOutline);
    EXPECT_EQ(held.get_outline_info, &nxShrOtlGetOutlineInfo);
    EXPECT_EQ(held.count_dims, &nxShrOtlCountDims);
    EXPECT_EQ(held.get_first_member, &nxShrOtlGetFirstMember);
    EXPECT_EQ(held.get_child, &nxShrOtlGetChild);
    EXPECT_EQ(held.get_parent, &nxShrOtlGetParent);
    EXPECT_EQ(held.get_next_sibling, &nxShrOtlGetNextSibling);
    EXPECT_EQ(held.get_prev_sibling, &nxShrOtlGetPrevSibling);
    EXPECT_EQ(held.get_last_child, &nxShrOtlGetLastChild);
    EXPECT_EQ(held.find_dim, &nxShrOtlFindDim);
    EXPECT_EQ(held.open_outline, &nxShrOtlOpenOutline);
    EXPECT_EQ(held.write_outline, &nxShrOtlWriteOutline);
}

// A fake engine whose one call counts; every other slot answers "not
// supported" until the real engine is put back.
int g_fake_calls = 0;
// Ignores the handle, so the test can pass null, and answers a count no empty outline would give.
// The counter shows that the call arrived here once.
int32_t fake_count_dims(CVN_HOUTLINE, uint16_t* count) {
    ++g_fake_calls;
    *count = 7;
    return 0;
}

// The registered table is shared by the whole process, so a fake left in place would answer the
// tests that run after this one. The real table is therefore read first and put back at the end,
// and the checks between are EXPECT, which do not leave the function early.
TEST(EngineTable, TestsInstallFakesAndPutTheEngineBack) {
    CvnOtlEngine real{};
    cVNGetOutlineEngine(&real);
    CvnOtlEngine fake{};
    fake.size = sizeof fake;
    // The other function slots stay null from the empty initializer. The registered table still
    // offers something callable for them: close_outline below answers CVNAPI_NOT_SUPPORTED instead
    // of being a null pointer.
    fake.count_dims = fake_count_dims;
    cVNRegisterOutlineEngine(&fake);
    CvnOtlEngine held{};
    cVNGetOutlineEngine(&held);
    std::uint16_t n = 0;
    EXPECT_EQ(held.count_dims(nullptr, &n), 0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(g_fake_calls, 1);
    EXPECT_EQ(held.close_outline(nullptr), CVNAPI_NOT_SUPPORTED);
    // A table shorter than ours fills only the slots it covers.
    CvnOtlEngine older = real;
    older.size = offsetof(CvnOtlEngine, write_outline);
    cVNRegisterOutlineEngine(&older);
    cVNGetOutlineEngine(&held);
    EXPECT_EQ(held.close_outline(nullptr), CVNAPI_NOT_SUPPORTED);
    cVNRegisterOutlineEngine(&real);
    cVNGetOutlineEngine(&held);
    EXPECT_EQ(held.close_outline, &nxShrOtlCloseOutline);
    cVNGetOutlineEngine(nullptr);  // ignored
}

}  // namespace
}  // namespace cvn::outline::test
