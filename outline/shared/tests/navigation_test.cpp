// Navigation: first dimension, child, parent, neighbours, last child,
// dimension count, a member's dimension, the deepest leaf generation; the
// read-only refusal and missing arguments.
#include <gtest/gtest.h>

#include <string>

#include "engine_world.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

// Builds one small outline of three dimensions and checks what each navigation call hands back
// from chosen members. The fixture makes a new outline for each of its tests, so the one that sets
// read_only does not affect the others. Output variables usually start with a value the right
// answer cannot be, which shows that the call itself wrote the result. The last test works without
// an outline, on a single item whose links hold texts.
constexpr std::string_view kOutline =
    "Time dense time\n"
    "  Year\n"
    "    Qtr1\n"
    "      Jan\n"
    "      Feb\n"
    "    Qtr2\n"
    "Accounts accounts\n"
    "  Profit\n"
    "    Revenue\n"
    "    Cost\n"
    "Scenario\n";

// Turns a null member into a text, so that tables can list "(none)" as an expected result and a
// failure prints names instead of pointers.
std::string name(CVN_HMEMBER m) {
    return m == nullptr ? "(none)" : m->info.name;
}

// The order of the fields matters: the outline is built from the session, so it must be declared
// after it, and it is then destroyed before the session and the heap.
class Navigation : public ::testing::Test {
protected:
    TestHeap heap;
    TestSession session;
    OutlinePtr outline = build(*session, kOutline);
    CVN_HMEMBER m(const char* n) { return find(outline.get(), n); }
};

TEST_F(Navigation, WalksTheTree) {
    using Call = int32_t (*)(CVN_HOUTLINE, CVN_HMEMBER, CVN_HMEMBER*);
    // A null "from" stands for a null member argument, which only the last-child call takes here;
    // it means the root. The parent of a dimension is given as none, although the root lies above
    // it.
    const struct {
        const char* call_name;
        Call call;
        const char* from;
        const char* want;
    } kCases[] = {
        {"child of a dimension", nxShrOtlGetChild, "Time", "Year"},
        {"child of a leaf", nxShrOtlGetChild, "Jan", "(none)"},
        {"parent of a member", nxShrOtlGetParent, "Feb", "Qtr1"},
        {"parent of a generation-2 member", nxShrOtlGetParent, "Year", "Time"},
        {"parent of a dimension", nxShrOtlGetParent, "Accounts", "(none)"},
        {"parent of the root", nxShrOtlGetParent, "Database (undefined)", "(none)"},
        {"next sibling", nxShrOtlGetNextSibling, "Jan", "Feb"},
        {"next of the last", nxShrOtlGetNextSibling, "Feb", "(none)"},
        {"next dimension", nxShrOtlGetNextSibling, "Accounts", "Scenario"},
        {"previous sibling", nxShrOtlGetPrevSibling, "Qtr2", "Qtr1"},
        {"previous of the first", nxShrOtlGetPrevSibling, "Time", "(none)"},
        {"last child", nxShrOtlGetLastChild, "Year", "Qtr2"},
        {"last child of a leaf", nxShrOtlGetLastChild, "Cost", "(none)"},
        {"last child of the root", nxShrOtlGetLastChild, nullptr, "Scenario"},
        {"dimension of a deep member", nxShrOtlFindDim, "Feb", "Time"},
        {"dimension of a dimension", nxShrOtlFindDim, "Scenario", "Scenario"},
        {"dimension of the root", nxShrOtlFindDim, "Database (undefined)", "(none)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.call_name);
        CVN_HMEMBER from = c.from != nullptr ? m(c.from) : nullptr;
        // A name missing from the outline would otherwise reach the call as a null member and test
        // something else.
        ASSERT_TRUE(c.from == nullptr || from != nullptr);
        // No row expects Jan, so a call that returns 0 without writing its output fails.
        CVN_HMEMBER out = m("Jan");
        EXPECT_EQ(c.call(outline.get(), from, &out), 0);
        EXPECT_EQ(name(out), c.want);
    }
    CVN_HMEMBER first = nullptr;
    EXPECT_EQ(nxShrOtlGetFirstMember(outline.get(), &first), 0);
    EXPECT_EQ(name(first), "Time");
    std::uint16_t dims = 0;
    EXPECT_EQ(nxShrOtlCountDims(outline.get(), &dims), 0);
    EXPECT_EQ(dims, 3);
    // FindDim does not use the outline handle.
    CVN_HMEMBER dim = nullptr;
    EXPECT_EQ(nxShrOtlFindDim(nullptr, m("Cost"), &dim), 0);
    EXPECT_EQ(name(dim), "Accounts");
}

// The count takes in the starting member, its later siblings and everything below them, but no
// earlier sibling: from Qtr2 it is 3, although Qtr1 before it has leaves at 4.
TEST_F(Navigation, CountGensGivesTheDeepestLeafOfASiblingListAndBelow) {
    const struct {
        const char* from;
        std::uint16_t want;
    } kCases[] = {
        {"Qtr1", 4},                   // Jan and Feb at 4, Qtr2 a leaf at 3
        {"Qtr2", 3},                   // a leaf alone
        {"Profit", 3},                 // Revenue and Cost
        {"Accounts", 3},               // Accounts' subtree, then Scenario, a leaf at 1
        {"Scenario", 1}, {"Time", 4},  // every dimension
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.from);
        std::uint16_t gens = 99;
        // The outline handle may be null here, since the member alone leads the walk.
        EXPECT_EQ(nxShrOtlCountGens(nullptr, m(c.from), &gens), 0);
        EXPECT_EQ(gens, c.want);
    }
    std::uint16_t gens = 99;
    // A null member is no error: the call succeeds and writes 0 over the 99. Only a missing output
    // is refused.
    EXPECT_EQ(nxShrOtlCountGens(outline.get(), nullptr, &gens), 0);
    EXPECT_EQ(gens, 0);
    EXPECT_EQ(nxShrOtlCountGens(outline.get(), m("Time"), nullptr), CVNOTL_NULL_ARG);
}

// The refusing calls also clear their output, so a caller that ignores the code gets null and not
// an old member.
TEST_F(Navigation, AReadOnlyOutlineRefusesNavigationButCountsAndGivesLastChildren) {
    outline->read_only = 1;
    CVN_HMEMBER out = m("Jan");
    EXPECT_EQ(nxShrOtlGetFirstMember(outline.get(), &out), CVNOTL_READ_ONLY);
    EXPECT_EQ(out, nullptr);
    using Call = int32_t (*)(CVN_HOUTLINE, CVN_HMEMBER, CVN_HMEMBER*);
    for (Call call : {nxShrOtlGetChild, nxShrOtlGetParent, nxShrOtlGetNextSibling, nxShrOtlGetPrevSibling}) {
        // Set again on each pass, because the call before has left it null.
        out = m("Jan");
        EXPECT_EQ(call(outline.get(), m("Qtr1"), &out), CVNOTL_READ_ONLY);
        EXPECT_EQ(out, nullptr);
    }
    // Last child, dimension count and dimension lookup do not check the flag and answer as on a
    // writable outline.
    EXPECT_EQ(nxShrOtlGetLastChild(outline.get(), m("Qtr1"), &out), 0);
    EXPECT_EQ(name(out), "Feb");
    std::uint16_t dims = 0;
    EXPECT_EQ(nxShrOtlCountDims(outline.get(), &dims), 0);
    EXPECT_EQ(dims, 3);
    EXPECT_EQ(nxShrOtlFindDim(outline.get(), m("Jan"), &out), 0);
    EXPECT_EQ(name(out), "Time");
}

TEST_F(Navigation, MissingOutlineOrArguments) {
    using Call = int32_t (*)(CVN_HOUTLINE, CVN_HMEMBER, CVN_HMEMBER*);
    CVN_HMEMBER out = nullptr;
    for (Call call : {nxShrOtlGetChild, nxShrOtlGetParent, nxShrOtlGetNextSibling, nxShrOtlGetPrevSibling,
                      nxShrOtlGetLastChild}) {
        EXPECT_EQ(call(nullptr, m("Qtr1"), &out), CVNOTL_NO_OUTLINE);
        EXPECT_EQ(call(outline.get(), m("Qtr1"), nullptr), CVNOTL_NULL_ARG);
    }
    // The last-child call is left out of this list because a null member is valid there and means
    // the root.
    for (Call call : {nxShrOtlGetChild, nxShrOtlGetParent, nxShrOtlGetNextSibling, nxShrOtlGetPrevSibling}) {
        EXPECT_EQ(call(outline.get(), nullptr, &out), CVNOTL_NULL_ARG);
    }
    EXPECT_EQ(nxShrOtlGetFirstMember(nullptr, &out), CVNOTL_NO_OUTLINE);
    EXPECT_EQ(nxShrOtlGetFirstMember(outline.get(), nullptr), CVNOTL_NULL_ARG);
    std::uint16_t n = 0;
    EXPECT_EQ(nxShrOtlCountDims(nullptr, &n), CVNOTL_NO_OUTLINE);
    EXPECT_EQ(nxShrOtlCountDims(outline.get(), nullptr), CVNOTL_NULL_ARG);
    // With both handles null the answer is the argument error, not CVNOTL_NO_OUTLINE, as this call
    // never needs an outline.
    EXPECT_EQ(nxShrOtlFindDim(nullptr, nullptr, &out), CVNOTL_NULL_ARG);
    EXPECT_EQ(nxShrOtlFindDim(nullptr, m("Jan"), nullptr), CVNOTL_NULL_ARG);
}

// In a queried item the four links carry name texts where other items link to items. Taking such a
// text for an item would read its letters as a structure, so the dimension comes back as none and
// the generation count as 0.
TEST(NavigationQueried, AQueriedItemsNameTextsAreNeverFollowed) {
    TestHeap heap;
    TestSession session;
    CvnOtlItem* item = nullptr;
    ASSERT_EQ(otlNewItem(session.get(), &item), 0);
    item->queried = 1;
    const char* texts[] = {"Feb", "Dec", "Qtr1", "Week1"};
    CvnOtlLink* links[] = {&item->next, &item->prev, &item->parent, &item->child};
    for (int i = 0; i < 4; ++i) {
        void* block = nullptr;
        // The texts come from the test heap because the item takes them over: otlFreeItem releases
        // them, and the heap counts them. Eight bytes hold the longest, "Week1", with its null.
        ASSERT_EQ(TestHeap::allocate(8, &block), 0);
        std::snprintf(static_cast<char*>(block), 8, "%s", texts[i]);
        links[i]->name = static_cast<char*>(block);
    }
    // Starts as the item itself, so the null below must have been written by the call.
    CVN_HMEMBER out = item;
    EXPECT_EQ(nxShrOtlFindDim(nullptr, item, &out), 0);
    EXPECT_EQ(out, nullptr);
    std::uint16_t gens = 9;
    EXPECT_EQ(nxShrOtlCountGens(nullptr, item, &gens), 0);
    EXPECT_EQ(gens, 0);
    // Freeing the item frees the four texts too.
    EXPECT_EQ(otlFreeItem(session.get(), item, 10), 0);
    // A text left behind by otlFreeItem would keep this count above zero.
    EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
}  // namespace cvn::outline::test
