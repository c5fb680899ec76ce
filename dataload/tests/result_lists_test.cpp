// The three result lists of a dimension build and a data load, freed with
// the counting allocator: one node of each transaction kind, empty lists,
// and a failing free that stops the walk.
#include <gtest/gtest.h>

#include <cstring>

#include "cvnshare.h"
#include "share_test_util.hpp"

namespace {

using cvn::test::AllocStyle;
using cvn::test::TestHeap;
using cvn::test::TestSession;

// Builds result lists by hand from counted heap blocks, hands them to the nxShrFree functions, and
// judges the outcome by status and by how many blocks are still live. The helpers chain together:
// text and block make the pieces, node links a detail record in front of a list. As every piece is
// a block of its own, a single missed free shows up in the count.
class ResultLists : public ::testing::TestWithParam<AllocStyle> {
protected:
    // The block is zeroed, so a pointer the test does not set is null and the free functions see
    // it as absent.
    template <class T>
    T* block() {
        void* p = nullptr;
        EXPECT_EQ(TestHeap::allocate(sizeof(T), &p), 0);
        std::memset(p, 0, sizeof(T));
        return static_cast<T*>(p);
    }
    // Copies the NUL too, so "Cola" takes a block of 5 bytes.
    char* text(const char* t) {
        void* p = nullptr;
        EXPECT_EQ(TestHeap::allocate(static_cast<std::uint32_t>(std::strlen(t) + 1), &p), 0);
        std::memcpy(p, t, std::strlen(t) + 1);
        return static_cast<char*>(p);
    }
    // Passing the current head as next puts the new node in front, so a list is walked in the
    // reverse of the order it was built.
    CvnShrMbrTrans* node(std::uint16_t kind, void* detail, CvnShrMbrTrans* next) {
        auto* n = block<CvnShrMbrTrans>();
        n->kind = kind;
        n->detail = detail;
        n->next = next;
        return n;
    }

    // Declared before the session, so it is constructed first and destroyed last.
    TestHeap heap;
    TestSession session{GetParam()};
};

TEST_P(ResultLists, EmptyListsCallNothing) {
    EXPECT_EQ(nxShrFreeMbrUnknown(session.get(), nullptr), 0);
    EXPECT_EQ(nxShrFreeMbrTrans(session.get(), nullptr), 0);
    EXPECT_EQ(nxShrFreeMbrErr(session.get(), nullptr), 0);
    EXPECT_EQ(heap.frees(), 0u);
}

TEST_P(ResultLists, UnknownMembersAndErrorsAreFreedWhole) {
    CvnShrMbrUnknown* unknown = nullptr;
    // Each node goes in front, so c, b, a gives the list a, b, c: three nodes and three names, six
    // blocks to free.
    for (const char* name : {"c", "b", "a"}) {
        auto* n = block<CvnShrMbrUnknown>();
        n->name = text(name);
        n->next = unknown;
        unknown = n;
    }
    EXPECT_EQ(nxShrFreeMbrUnknown(session.get(), unknown), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);

    // Either text may be missing.
    CvnShrMbrErr* errors = nullptr;
    // The four pairs hold four texts in all, which with four nodes makes eight blocks.
    const std::pair<const char*, const char*> texts[] = {
        {"m", "rec"}, {nullptr, "rec"}, {"m", nullptr}, {nullptr, nullptr}};
    for (const auto& [name, record] : texts) {
        auto* n = block<CvnShrMbrErr>();
        n->reason = CVNSHR_ERR_NOT_FOUND;
        n->name = name != nullptr ? text(name) : nullptr;
        n->record = record != nullptr ? text(record) : nullptr;
        n->next = errors;
        errors = n;
    }
    EXPECT_EQ(nxShrFreeMbrErr(session.get(), errors), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_P(ResultLists, OneTransactionOfEachKindIsFreedWithItsTexts) {
    CvnShrMbrTrans* list = nullptr;
    auto* add = block<CvnShrTransAdd>();
    add->name = text("Cola");
    add->parent = text("Drinks");
    add->flags = CVNSHR_ADD_SHARED;
    add->spare = text("spare");  // freed when set
    list = node(CVNSHR_TRANS_ADD, add, list);
    // spare stays null here, the counterpart of the record above that sets it.
    auto* add_bare = block<CvnShrTransAdd>();
    add_bare->name = text("Tea");
    add_bare->parent = text("Drinks");
    list = node(CVNSHR_TRANS_ADD, add_bare, list);
    auto* alias = block<CvnShrTransAlias>();
    alias->alias = text("Coke");
    alias->name = text("Cola");
    list = node(CVNSHR_TRANS_ALIAS, alias, list);
    auto* props = block<CvnShrTransProperties>();
    props->name = text("Cola");
    props->parent = text("Drinks");
    list = node(CVNSHR_TRANS_PROPERTIES, props, list);
    // These kinds share one detail type. Even kinds get a parent and odd ones do not, so kind 6
    // has three texts and kind 7 has two.
    for (std::uint16_t kind = CVNSHR_TRANS_FORMULA; kind <= CVNSHR_TRANS_CURRENCY_CATEGORY; ++kind) {
        auto* t = block<CvnShrTransText>();
        t->name = text("Cola");
        t->parent = kind % 2 == 0 ? text("Drinks") : nullptr;
        t->text = text("value");
        list = node(kind, t, list);
    }
    auto* move = block<CvnShrTransMove>();
    move->name = text("Cola");
    move->new_parent = text("Soda");
    list = node(CVNSHR_TRANS_MOVE, move, list);
    // No detail record: the node alone.
    list = node(CVNSHR_TRANS_FORMULA, nullptr, list);
    // A kind outside the table: its detail record and node only.
    list = node(2, block<CvnShrTransText>(), list);
    // Both details for unlisted kinds stay zeroed: they own no texts that could be left live.
    list = node(42, block<CvnShrTransMove>(), list);

    EXPECT_EQ(nxShrFreeMbrTrans(session.get(), list), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_P(ResultLists, AFailingFreeStopsTheWalk) {
    // Kind 6: member name, text, then parent name; the text's free fails.
    auto* t = block<CvnShrTransText>();
    t->name = text("Cola");
    t->parent = text("Drinks");
    t->text = text("formula");
    CvnShrMbrTrans* list = node(CVNSHR_TRANS_FORMULA, t, nullptr);
    // Saved before the call, so the checks below need not read through t, whose survival is itself
    // being tested.
    char* parent = t->parent;
    char* formula = t->text;
    heap.fail_free_at(2, 1130001);
    EXPECT_EQ(nxShrFreeMbrTrans(session.get(), list), 1130001);
    EXPECT_TRUE(heap.is_live(formula));
    EXPECT_TRUE(heap.is_live(parent));
    EXPECT_TRUE(heap.is_live(t));
    EXPECT_TRUE(heap.is_live(list));
    // Five blocks were made and only the member name went before the failure, which leaves four.
    EXPECT_EQ(heap.live_blocks(), 4u);

    auto* u = block<CvnShrMbrUnknown>();
    u->name = text("x");
    auto* u2 = block<CvnShrMbrUnknown>();
    u2->name = text("y");
    u->next = u2;
    // Arming restarts the count: frees 1 and 2 take the first node and its name, so the third
    // falls in the second node.
    heap.fail_free_at(3, 99);  // the second node's name
    EXPECT_EQ(nxShrFreeMbrUnknown(session.get(), u), 99);
    EXPECT_TRUE(heap.is_live(u2));
    EXPECT_FALSE(heap.is_live(u));
    heap.fail_free_at(0);
}

// Runs each of the four tests once per allocator style.
INSTANTIATE_TEST_SUITE_P(BothAllocatorStyles, ResultLists,
                         ::testing::Values(AllocStyle::Caller, AllocStyle::Builtin));

}  // namespace
