// Outline items: a fully populated item built and freed with every
// allocation failing in turn, the attribute and name list primitives, and
// the builder and dump that the outline tests share.
#include <gtest/gtest.h>

#include <string>

#include "engine_world.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::AllocStyle;
using cvn::test::TestHeap;
using cvn::test::TestSession;

// One dimension with every text, list and alias an item can own.
constexpr std::string_view kFullItem =
    "aliastable Long\n"
    "Accounts dense accounts flag-t flag-e cc=1 currency=USD tb-last skip-zero category=3 children=4 "
    "note=\"Net of tax\" formula=\"A + B;\" last-formula=\"A;\" comment=\"Checked in June\" "
    "alias.Default=Acc alias.Long=\"All accounts\" combo.Default=AccX=Accounts,Actual "
    "combo.Default=AccY=Accounts,Plan combo.Long=AccZ=Accounts,Budget uda=Flow uda=Balance "
    "gen.2=Lines lev.0=Leaves gen.1=Top\n";

TEST(OutlineItem, AFullyPopulatedItemSurvivesEachFailingAllocation) {
    for (AllocStyle style : kBothStyles) {
        SCOPED_TRACE(style == AllocStyle::Caller ? "caller's functions" : "built-in form");
        TestHeap heap;
        TestSession session(style);
        CvnOtlData* outline = nullptr;
        // The exact sum is 46, so an allocation added or dropped in the builder or the item code
        // shows here even when each failure is still cleaned up. The last 6 stands for the item's
        // name, two aliases and three combination aliases, each in a bucket of its own. Changing
        // one of those texts in kFullItem can put two into one bucket and alter the sum.
        const std::size_t calls = fail_each_allocation(
            heap, [&] { return build_outline(*session, kFullItem, &outline).code(); },
            [&] {
                // The build hands back a raw pointer, so the outline is closed by hand, and the
                // pointer is cleared so that nothing later reaches a closed outline through it.
                EXPECT_EQ(nxShrOtlCloseOutline(outline), 0);
                outline = nullptr;
            });
        // Outline and root (13), table name, item, 3 note/formula texts + comment,
        // 2 aliases, 3 combinations x 3 blocks, 2 attributes x 2, 3 names x 2,
        // then the entry arrays of the six hash buckets the name and aliases go to.
        EXPECT_EQ(calls, 13u + 1 + 1 + 4 + 2 + 9 + 4 + 6 + 6);
    }
}

TEST(OutlineItem, TheDumpShowsEveryFieldListAndAlias) {
    TestHeap heap;
    TestSession session;
    OutlinePtr outline = build(*session, kFullItem);
    ASSERT_TRUE(outline);
    // The output order is not the input order. Names are sorted by number, so gen.2 lev.0 gen.1
    // prints as lev.0 gen.1 gen.2, while the attributes stay as given. Aliases are grouped by
    // table, which puts Default's two combinations before alias.Long. Text with a space is quoted,
    // so last-formula=A; stands bare.
    EXPECT_EQ(
        dump(outline.get()),
        "outline type=0 case=0 auto-dense-sparse=0 flag2=0 read-only=0 verified=0 tracking=0 sort=0 "
        "dts-enabled=0 match-tables=0 edits=no\n"
        "tables Default Long\n"
        "\"Database (undefined)\" gen=0 lev=1\n"
        "Accounts gen=1 lev=0 dense accounts tb-last skip-zero flag-t flag-e cc=1 category=3 currency=USD "
        "children=4 note=\"Net of tax\" formula=\"A + B;\" last-formula=A; comment=\"Checked in June\" "
        "alias.Default=Acc combo.Default=AccX=Accounts,Actual combo.Default=AccY=Accounts,Plan "
        "alias.Long=\"All accounts\" combo.Long=AccZ=Accounts,Budget uda=Flow uda=Balance "
        "lev.0=Leaves gen.1=Top gen.2=Lines\n");
}

TEST(OutlineItem, NamesKeepAscendingNumbersAndAttributesTheirOrder) {
    TestHeap heap;
    TestSession session;
    CvnOtlItem* item = nullptr;
    ASSERT_EQ(otlNewItem(session.get(), &item), 0);
    const struct {
        const char* name;
        std::uint16_t number;
        std::uint8_t kind;
    } kAdds[] = {{"Three", 3, 1}, {"One", 1, 1}, {"LevThree", 3, 0}, {"Zero", 0, 0}, {"Two", 2, 1}};
    for (const auto& a : kAdds) EXPECT_EQ(otlAddName(session.get(), item, a.name, a.number, a.kind), 0);
    std::string order;
    for (const CvnLevelNameNode* n = item->names; n != nullptr; n = n->next) {
        order += std::string(n->name) + ":" + std::to_string(n->number) + ":" + std::to_string(n->kind) + " ";
    }
    // Each name goes in behind those with a lower or equal number, and the kind plays no part.
    // LevThree came after Three with the same 3 and so stays behind it, though one is a level name
    // and the other a generation name.
    EXPECT_EQ(order, "Zero:0:0 One:1:1 Two:2:1 Three:3:1 LevThree:3:0 ");
    for (const char* u : {"B", "A", "C"}) EXPECT_EQ(otlAddUserAttribute(session.get(), item, u), 0);
    std::string udas;
    for (const CvnNameNode* n = item->attributes; n != nullptr; n = n->next) udas += n->name;
    EXPECT_EQ(udas, "BAC");
    // A failing copy adds nothing.
    heap.fail_at(1, kHeapRefused);
    EXPECT_EQ(otlAddName(session.get(), item, "Four", 4, 1), kHeapRefused);
    // Attributes take two allocations each, so refusing the second makes the call give back a
    // block it already holds. The count of live blocks at the end would show one left behind.
    heap.fail_at(2, kHeapRefused);
    EXPECT_EQ(otlAddUserAttribute(session.get(), item, "D"), kHeapRefused);
    heap.fail_at(0);
    EXPECT_EQ(dump_item(nullptr, item),
              "\"\" gen=0 lev=0 uda=B uda=A uda=C lev.0=Zero gen.1=One gen.2=Two gen.3=Three lev.3=LevThree");
    EXPECT_EQ(otlAddName(nullptr, item, "X", 1, 1), CVNOTL_NULL_ARG);
    EXPECT_EQ(otlAddUserAttribute(session.get(), nullptr, "X"), CVNOTL_NULL_ARG);
    // This item was never linked into an outline, so no outline frees it and the test must do so
    // itself.
    EXPECT_EQ(otlFreeItem(session.get(), item, 1), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(OutlineBuilder, RefusesBadTextWithItsLineAndLeavesNothing) {
    const struct {
        const char* text;
        const char* error;
    } kCases[] = {
        {"D\n   M\n", "line 2: indentation is not a multiple of two"},
        {"D\n    M\n", "line 2: 'M' is indented past its parent"},
        {"D bogus\n", "line 1: unknown word 'bogus'"},
        {"D alias.Nope=x\n", "line 1: unknown alias table Nope"},
        {"D op=x\n", "line 1: bad number in 'op=x'"},
        {"D note=\"open\n", "line 1: unterminated quote"},
        {"outline fancy\n", "line 1: unknown outline setting 'fancy'"},
    };
    // All the text errors share one return code, so only the message tells them apart. A fresh
    // heap for each case ties a leaked block to the text that caused it.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        TestHeap heap;
        TestSession session;
        CvnOtlData* outline = nullptr;
        std::string error;
        EXPECT_EQ(build_outline(*session, c.text, &outline, &error).code(), CVNOTL_NULL_ARG);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(outline, nullptr);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

}  // namespace
}  // namespace cvn::outline::test
