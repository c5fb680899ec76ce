// Member information: the short and long records against hand-written
// bytes, the field rules of a change, the restore on an error and the kept
// warning, and single fields of queried and ordinary items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blocks.hpp"
#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"
#include "tree.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

// The stored child count of 7 differs on purpose from the two real children, Gross and Net, so a
// test can tell which of the two counts a record carries. Sales sits under an accounts dimension
// because its time balance, skip and flag-e fields are kept only there.
constexpr std::string_view kSales =
    "Accounts accounts dense\n"
    "  Sales - flag-t flag-e cc=1 currency=USD tb-last skip-zero never-share note=\"two words\" children=7\n"
    "    Gross\n"
    "    Net\n"
    "Market sparse\n";

// The record bytes of Sales, written by hand: name, level 1, generation 2,
// operator 1, T 1, E 1, conversion 1, currency, time balance 2, skip 2,
// storage 1, then zero dense/sparse, type and category.
std::vector<unsigned char> sales_head() {
    // The vector starts as all zeros, so a comparison with a real record also checks that every
    // field not set here is zero. The fields are packed without alignment: the level starts at the
    // odd offset 81, right behind the name.
    std::vector<unsigned char> b(184, 0);
    std::memcpy(&b[0], "Sales", 5);
    b[81] = 1;  // level
    b[83] = 2;  // generation
    b[85] = 1;  // consolidation operator
    b[87] = 1;  // T
    b[88] = 1;  // E
    b[89] = 1;  // currency conversion
    std::memcpy(&b[91], "USD", 3);
    b[172] = 2;  // time balance
    b[174] = 2;  // skip
    b[176] = 1;  // storage
    return b;
}

// Copies raw memory into a vector so that gtest can compare and print it. The caller must know
// that n bytes are readable, and must call this before the record is released.
std::vector<unsigned char> bytes(const void* p, std::size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    return {c, c + n};
}

// The record's form follows the version the session was opened with: 0x40000 is checked for the
// 184-byte head, 0x50200 for the full 444 bytes. The inner scope ends the first session and its
// outline before the second session starts.
TEST(MemberInfo, ShortAndLongRecordsByTheSessionsVersion) {
    TestHeap heap;
    {
        TestSession session(cvn::test::AllocStyle::Caller, 0x40000);
        OutlinePtr o = build(*session, kSales);
        CvnMemberInfo* info = nullptr;
        ASSERT_EQ(nxShrOtlGetMemberInfo(o.get(), find(o.get(), "Sales"), &info), 0);
        // Only the 184 bytes of the short record are read, because the note and the child count
        // are not part of what this session version is checked for.
        EXPECT_EQ(bytes(info, 184), sales_head());
        EXPECT_EQ(TestHeap::release(info), 0);
    }
    TestSession session(cvn::test::AllocStyle::Caller, 0x50200);
    OutlinePtr o = build(*session, kSales);
    CvnMemberInfo* info = nullptr;
    ASSERT_EQ(nxShrOtlGetMemberInfo(o.get(), find(o.get(), "Sales"), &info), 0);
    std::vector<unsigned char> want = sales_head();
    // The long record is the short one with a tail: the note fills offsets 184 to 439, which is
    // 256 bytes, and the four-byte child count follows at 440, low byte first.
    want.resize(444, 0);
    std::memcpy(&want[184], "two words", 9);
    want[440] = 2;  // the live count of children
    EXPECT_EQ(bytes(info, 444), want);
    EXPECT_EQ(TestHeap::release(info), 0);
    // A read-only outline gives the stored count.
    o->read_only = 1;
    ASSERT_EQ(nxShrOtlGetMemberInfo(o.get(), find(o.get(), "Sales"), &info), 0);
    EXPECT_EQ(val(info->child_count), 7u);
    EXPECT_EQ(TestHeap::release(info), 0);
}

TEST(MemberInfo, ALongNoteIsCutAtACharacterBoundary) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "D\n  m\n");
    CvnOtlItem* m = find(o.get(), "m");
    std::string note;
    for (int i = 0; i < 100; ++i) note += "\xE2\x82\xAC";  // 300 bytes
    // The note is put straight into the item, because the 256-byte note slot of a record could not
    // carry 300 bytes in.
    ASSERT_EQ(copy_text(*session, note.c_str(), &m->note).code(), 0);
    CvnMemberInfo* info = nullptr;
    ASSERT_EQ(nxShrOtlGetMemberInfo(o.get(), m, &info), 0);
    // The slot holds 255 bytes and a terminator. Each character takes three bytes, so 85 whole
    // characters fill exactly 255. Building the string from the slot stops at the first zero, so
    // equality also proves that the terminator is there.
    EXPECT_EQ(std::string(info->note), note.substr(0, 255));
    EXPECT_EQ(TestHeap::release(info), 0);
}

// A queried item gives a record only if its field mask has bit 0x8000; any other bit, such as
// 0x10000, leads to a refusal. The second half makes allocations fail and checks that no record
// and no block is left behind.
TEST(MemberInfo, QueriedItemsAndAllocationFailures) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kSales);
    CvnOtlItem* item = nullptr;
    ASSERT_EQ(otlNewItem(session.get(), &item), 0);
    item->queried = 1;
    item->field_mask1 = 0x10000;
    // The pointer starts as a non-null value that is never followed, so the null check after the
    // refusal proves that the call itself cleared it.
    CvnMemberInfo* info = reinterpret_cast<CvnMemberInfo*>(&heap);
    EXPECT_EQ(nxShrOtlGetMemberInfo(o.get(), item, &info), CVNOTL_FIELD_NOT_AVAILABLE);
    EXPECT_EQ(info, nullptr);
    item->field_mask1 = 0x8000;
    EXPECT_EQ(nxShrOtlGetMemberInfo(o.get(), item, &info), 0);
    EXPECT_EQ(TestHeap::release(info), 0);
    // The item was made on its own and never linked into the outline, so freeing the outline would
    // not free it.
    EXPECT_EQ(otlFreeItem(session.get(), item, 1), 0);
    // Counted after the queried item is gone, so the number covers just the blocks that must
    // survive a failed call.
    const std::size_t base = heap.live_blocks();
    // Each round refuses the n-th allocation of the call. A status of 0 means the call needed
    // fewer than n allocations, and the loop stops there. With one allocation, round 1 fails and
    // round 2 succeeds.
    for (std::size_t n = 1; n < 3; ++n) {
        heap.fail_at(n, kHeapRefused);
        const std::int32_t rc = nxShrOtlGetMemberInfo(o.get(), find(o.get(), "Sales"), &info);
        // Failing is switched off before the status is looked at, so that nothing after this call
        // is refused.
        heap.fail_at(0);
        if (rc == 0) {
            EXPECT_EQ(TestHeap::release(info), 0);
            break;
        }
        EXPECT_EQ(rc, kHeapRefused);
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(heap.live_blocks(), base);
    }
}

// A record of the member with some fields changed.
CvnMemberInfo record_of(CVN_HOUTLINE o, const char* name) {
    CvnMemberInfo* info = nullptr;
    EXPECT_EQ(nxShrOtlGetMemberInfo(o, find(o, name), &info), 0);
    CvnMemberInfo copy{};
    // This copies the full structure, so it relies on a session whose version gives the long
    // record, as the default one here must.
    if (info != nullptr) std::memcpy(&copy, info, sizeof copy);
    EXPECT_EQ(TestHeap::release(info), 0);
    return copy;
}

// Each case reads a member's record, changes it, writes the whole record back and compares the
// member's fields as text. A field that does not belong to the member is dropped without an error:
// the status is 0 in every case.
TEST(MemberInfo, FieldsAreTakenOnlyWhereTheyBelong) {
    TestHeap heap;
    TestSession session;
    const struct {
        const char* name;
        const char* member;
        void (*change)(CvnMemberInfo&);
        const char* after;
    } kCases[] = {
        {"a time-balance code outside accounts stores 0", "East",
         [](CvnMemberInfo& r) {
             // East is in Market, which is no accounts dimension, so all four of these values are
             // dropped and the text shows the bare member name.
             r.head.time_balance = 2;
             r.head.skip = 1;
             r.head.currency_conversion = 1;
             r.head.flag_e = 1;
         },
         "East"},
        {"a currency outside accounts and country dimensions is emptied", "East",
         [](CvnMemberInfo& r) { std::strcpy(r.head.currency, "EUR"); }, "East"},
        {"a currency of a country member is kept", "France",
         [](CvnMemberInfo& r) { std::strcpy(r.head.currency, "EUR"); }, "France currency=EUR"},
        {"dimension fields of a non-dimension are 0", "Sales",
         [](CvnMemberInfo& r) {
             // Sales lies below its dimension, so these three values are stored as 0 although the
             // call succeeds.
             r.head.dense_sparse = 1;
             r.head.dimension_type = 2;
             r.head.dimension_category = 3;
         },
         "Sales"},
        {"accounts fields in accounts", "Sales",
         [](CvnMemberInfo& r) {
             // All four are taken inside accounts: time balance 1 reads back as tb-first, skip 3
             // as skip-both, and operator 2 as the asterisk.
             r.head.time_balance = 1;
             r.head.skip = 3;
             r.head.flag_e = 1;
             r.head.consolidation = 2;
         },
         "Sales * tb-first skip-both flag-e"},
        {"name, level and generation are never taken; note and children are", "Sales",
         [](CvnMemberInfo& r) {
             std::strcpy(r.head.name, "Other");
             r.head.level = 9;
             r.head.generation = 9;
             std::strcpy(r.note, "a note");
             r.child_count = 4;
         },
         "Sales children=4 note=\"a note\""},
        {"dimension fields of a dimension", "Market",
         [](CvnMemberInfo& r) {
             // Market starts sparse and 0 makes it dense. The expected children=1 comes from the
             // round trip: the record read holds the live count, one for East, and writing it back
             // stores that number.
             r.head.dense_sparse = 0;
             r.head.dimension_category = 3;
         },
         "Market dense category=3 children=1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new outline for each case keeps the change of one case out of the next.
        OutlinePtr o = build(*session,
                             "Accounts accounts\n  Sales\nMarket sparse\n  East\nGeo country\n  France\n"
                             "Year time\n");
        // Set by hand, because a freshly built outline could not show that the change cleared the
        // flag.
        o->verified = 1;
        CvnMemberInfo r = record_of(o.get(), c.member);
        c.change(r);
        EXPECT_EQ(nxShrOtlSetMemberInfo(o.get(), find(o.get(), c.member), &r, 0), 0);
        // The flag is cleared even in the cases where every changed field was dropped and the
        // member reads the same as before.
        EXPECT_EQ(o->verified, 0);
        EXPECT_EQ(fields_of(o.get(), c.member), c.after);
    }
}

// Status and outcome are listed apart because they do not go together: the generation-name case
// returns a non-zero status and still keeps the change, while the other non-zero cases restore
// every field.
TEST(MemberInfo, ChangesThatFailPutEveryFieldBack) {
    TestHeap heap;
    TestSession session;
    const struct {
        const char* name;
        const char* member;
        void (*change)(CvnMemberInfo&);
        std::int32_t want;
        bool kept;
    } kCases[] = {
        {"shared to normal", "Copy", [](CvnMemberInfo& r) { r.head.storage = 0; }, CVNOTL_DUPLICATE_NAME,
         false},
        {"an error flag (label-only without children)", "Leaf",
         [](CvnMemberInfo& r) {
             // The operator and the note would be acceptable alone. They are changed along with
             // the storage to show that the refusal puts back the whole record and not just the
             // field at fault.
             r.head.storage = 2;
             r.head.consolidation = 3;
             std::strcpy(r.note, "lost");
         },
         CVNOTL_LABEL_ONLY_CHILD, false},
        {"category 12 on a dimension", "Market", [](CvnMemberInfo& r) { r.head.dimension_category = 12; },
         CVNOTL_VERIFY_CATEGORY, false},
        {"a warning only is kept", "Dyn",
         [](CvnMemberInfo& r) {
             // Both a field in the head and the note are changed, and the status stays 0, so a
             // warning is neither reported in the status nor a reason to restore.
             r.head.consolidation = 2;
             std::strcpy(r.note, "kept");
         },
         0, true},
        {"a member named like a generation name: kept with 1060066", "Quarter",
         [](CvnMemberInfo& r) { r.head.consolidation = 1; }, CVNOTL_NAME_IS_GEN_NAME, true},
    };
    // The text prepares each case: generation 3 of Market is named Quarter while a member has that
    // name too, and Copy is shared here with its ordinary namesake under Other, so turning it to
    // normal would make a duplicate.
    std::string text =
        "Market sparse gen.3=Quarter\n  Leaf\n  Copy shared\n  Quarter\n  Mid\n    Y\n    Dyn "
        "dynamic-store\n";
    // The six spaces put C0 to C100 below Dyn, which gives the member of the warning case 101
    // children.
    for (int i = 0; i < 101; ++i) text += "      C" + std::to_string(i) + "\n";
    text += "Other\n  Copy\n";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OutlinePtr o = build(*session, text);
        o->verified = 1;
        CvnMemberInfo r = record_of(o.get(), c.member);
        c.change(r);
        // Taken after the record was altered, which touches only the local copy, so the dump shows
        // the outline just before the call.
        const std::string before = dump(o.get());
        CvnOtlItem* member = nullptr;
        // The body runs at most once, so member is simply the first item found, the same one that
        // record_of read.
        for (CvnOtlItem* i = find(o.get(), c.member); i != nullptr; i = nullptr) member = i;
        EXPECT_EQ(nxShrOtlSetMemberInfo(o.get(), member, &r, 0), c.want);
        if (c.kept) {
            // A kept change must show in the dump and clear the verified flag; a restored one must
            // leave both as they were.
            EXPECT_NE(dump(o.get()), before);
            EXPECT_EQ(o->verified, 0);
        } else {
            EXPECT_EQ(dump(o.get()), before);
            EXPECT_EQ(o->verified, 1);
        }
    }
    OutlinePtr o = build(*session, text);
    CvnMemberInfo r = record_of(o.get(), "Leaf");
    // The root stands above the dimensions and takes no member record, whatever the record holds.
    EXPECT_EQ(nxShrOtlSetMemberInfo(o.get(), o->root, &r, 0), CVNOTL_NO_DIMENSION);
    // A failing note copy changes nothing.
    std::strcpy(r.note, "new note");
    const std::string before = dump(o.get());
    // The first allocation of the call is refused, and its heap status comes back unchanged as the
    // result of the call.
    heap.fail_at(1, kHeapRefused);
    EXPECT_EQ(nxShrOtlSetMemberInfo(o.get(), find(o.get(), "Leaf"), &r, 0), kHeapRefused);
    heap.fail_at(0);
    EXPECT_EQ(dump(o.get()), before);
    o->read_only = 1;
    EXPECT_EQ(nxShrOtlSetMemberInfo(o.get(), find(o.get(), "Leaf"), &r, 0), CVNOTL_READ_ONLY);
}

// The hash entries carry a copy of the shared kind: a member made shared
// must be passed over by the lookups from then on, verification must see
// the new kind, and a refused change must put the copy back.
TEST(MemberInfo, ASharedKindChangeReachesTheLookups) {
    TestHeap heap;
    TestSession session;
    const struct {
        const char* name;
        const char* text;
        std::int32_t want;
        // A list only so that it can be compared with a one-element vector; each case expects
        // exactly one parent.
        std::vector<std::string> find;    // FindMember("NY"): the parent of the member found
        std::vector<std::string> shared;  // parents of the shared members found through the hash
    } kCases[] = {
        {"the second of two becomes shared",
         "Market\n  East\n    NY\n  West\n    NY\n",
         0,
         {"East"},
         {"West"}},
        {"the only one cannot: no member to share",
         "Market\n  East\n  West\n    NY\n",
         CVNOTL_SHARED_WITHOUT_BASE,
         {"West"},
         {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OutlinePtr o = build(*session, c.text);
        // West's NY is reached by position, because a lookup by name could give East's member of
        // the same name.
        CvnOtlItem* west_ny = first_child(find(o.get(), "West"));
        CvnMemberInfo* r = nullptr;
        ASSERT_EQ(nxShrOtlGetMemberInfo(o.get(), west_ny, &r), 0);
        r->head.storage = 3;
        EXPECT_EQ(nxShrOtlSetMemberInfo(o.get(), west_ny, r, 0), c.want);
        EXPECT_EQ(TestHeap::release(r), 0);
        EXPECT_EQ(check_hash(o.get()), "");
        CVN_HMEMBER found = nullptr;
        // The lower-case name shows that the lookup ignores case. In the refused case West's NY
        // must still be found, which would fail if its hash entry had kept the shared kind.
        ASSERT_EQ(nxShrOtlFindMember(o.get(), "ny", &found), 0);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(std::vector<std::string>{parent_of(found)->info.name}, c.find);
        std::vector<std::string> shared;
        CVN_HMEMBER next = nullptr;
        // The search starts at -1 and is continued one position after each hit, so the same entry
        // is not met again. It ends on an error or on a null member.
        for (std::int32_t at = -1;
             nxShrOtlGetNextSharedMemberUsingHash(o.get(), "NY", &next, &at) == 0 && next != nullptr; ++at)
            shared.emplace_back(parent_of(next)->info.name);
        EXPECT_EQ(shared, c.shared);
    }
}

// A field as text: numbers in decimal, texts as they are, "(none)".
std::string field(CVN_HOUTLINE o, CVN_HMEMBER m, std::uint32_t code) {
    void* value = nullptr;
    const std::int32_t rc = nxShrOtlGetMemberField(o, m, code, &value);
    if (rc != 0) return "error " + std::to_string(rc);
    if (value == nullptr) return "(none)";
    std::string out;
    switch (code) {
        case 0x10000:
        case 0x40000:
        case 0x80000001u: {
            std::uint32_t n = 0;
            // Copied with memcpy because the value arrives as an untyped pointer; these codes give
            // four bytes, while 0x40000000 gives a single byte.
            std::memcpy(&n, value, 4);
            out = std::to_string(n);
            break;
        }
        case 0x40000000:
            out = std::to_string(*static_cast<unsigned char*>(value));
            break;
        default:
            out = static_cast<char*>(value);
    }
    EXPECT_EQ(TestHeap::release(value), 0);
    return out;
}

// An ordinary item answers the neighbour codes from its links in the tree. A queried item answers
// from values stored in it, and only for codes whose mask bit is set.
TEST(MemberField, OrdinaryAndQueriedItems) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "Market\n  East\n    NY\n  West\n");
    CvnOtlItem* east = find(o.get(), "East");
    CvnOtlItem* market = find(o.get(), "Market");
    const struct {
        CvnOtlItem* member;
        std::uint32_t code;
        const char* want;
    } kOrdinary[] = {
        {east, 0x100000, "West"},
        {east, 0x200000, "(none)"},
        {east, 0x400000, "Market"},
        {east, 0x800000, "NY"},
        {market, 0x400000, "Database (undefined)"},
        {east, 0, "error 1060080"},
        {east, 0x80000011u, "error 1060080"},
        {east, 0x1, "error 1060080"},
    };
    for (const auto& c : kOrdinary) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(field(o.get(), c.member, c.code), c.want);
    }
    CvnOtlItem* q = nullptr;
    ASSERT_EQ(otlNewItem(session.get(), &q), 0);
    q->queried = 1;
    // The bit 0x40000 is left out although the dimension number is filled in below, so the refusal
    // of that code shows that the mask decides and not the value.
    q->field_mask1 = 0x10000 | 0x20000 | 0x400000 | 0x2000000 | 0x8000000;
    // The second mask has its own codes: this bit is what lets code 0x80000001 return the query
    // number 77.
    q->field_mask2 = 0x1;
    q->member_index = 42;
    q->dim_number = 3;
    q->query_number = 77;
    q->query_byte = 5;
    std::strcpy(q->query_text, "server text");
    // A queried item keeps its parent as a text instead of a link, and code 0x400000 returns this
    // text.
    ASSERT_EQ(copy_text(*session, "Parent From Server", &q->parent.name).code(), 0);
    ASSERT_EQ(copy_text(*session, "a formula", &q->formula).code(), 0);
    ASSERT_EQ(copy_text(*session, "a comment", &q->comment).code(), 0);
    const struct {
        std::uint32_t code;
        const char* want;
    } kQueried[] = {
        {0x10000, "42"},
        {0x20000, "server text"},
        {0x40000, "error 1060080"},
        {0x400000, "Parent From Server"},
        {0x100000, "error 1060080"},
        {0x80000001u, "77"},
        {0x40000000, "error 1060080"},
    };
    for (const auto& c : kQueried) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(field(o.get(), q, c.code), c.want);
    }
    // The text getters need their own codes.
    const struct {
        const char* name;
        std::int32_t (*get)(CVN_HOUTLINE, CVN_HMEMBER, char**);
        const char* want;
    } kTexts[] = {
        {"formula 0x2000000", nxShrOtlGetMemberFormula, "a formula"},
        {"last formula 0x4000000", nxShrOtlGetMemberLastFormula, "error 1060080"},
        {"comment 0x8000000", nxShrOtlGetMemberCommentEx, "a comment"},
    };
    for (const auto& c : kTexts) {
        SCOPED_TRACE(c.name);
        char* text = nullptr;
        const std::int32_t rc = c.get(o.get(), q, &text);
        EXPECT_EQ(rc != 0 ? "error " + std::to_string(rc) : std::string(text ? text : "(none)"), c.want);
        EXPECT_EQ(TestHeap::release(text), 0);
    }
    // The count starts at 9 so that the zero afterwards proves the refused call reset it.
    std::uint16_t count = 9;
    char* attributes = nullptr;
    EXPECT_EQ(nxShrOtlGetUserAttributes(o.get(), q, &count, &attributes), CVNOTL_FIELD_NOT_AVAILABLE);
    EXPECT_EQ(count, 0u);
    // Only mask bits are added, no values: the dimension number, the query byte and the
    // attributes, all refused or not asked for before, now become readable.
    q->field_mask1 |= 0x1000000 | 0x4000000 | 0x40000 | 0x40000000;
    EXPECT_EQ(field(o.get(), q, 0x40000), "3");
    EXPECT_EQ(field(o.get(), q, 0x40000000), "5");
    char* text = nullptr;
    EXPECT_EQ(nxShrOtlGetMemberLastFormula(o.get(), q, &text), 0);
    EXPECT_STREQ(text, "a formula") << "no last formula: the formula";
    EXPECT_EQ(TestHeap::release(text), 0);
    // With the bit set, having no attributes is a success with a null pointer, not an error.
    EXPECT_EQ(nxShrOtlGetUserAttributes(o.get(), q, &count, &attributes), 0);
    EXPECT_EQ(attributes, nullptr);
    EXPECT_EQ(otlFreeItem(session.get(), q, 1), 0);
}

}  // namespace
}  // namespace cvn::outline::test
