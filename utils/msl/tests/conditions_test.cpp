// Selection conditions in both record forms: chains and arrays built by
// hand, converted into a dimension's rules and back.
#include <gtest/gtest.h>

#include <array>

#include "msl_world.hpp"

namespace cvn::msl::test {
namespace {

using cvn::test::val;

using Rules = std::vector<std::string>;

// Jan with a pattern and an attribute sub-item (the second joined by AND),
// then East's descendants, NOT and in parentheses.
void fill_sample(CConditionList& list) {
    // Append and AppendSubItem return the item they added, so flags and parentheses are set
    // through that pointer. The list ends up with two heads and four conditions in all: Jan, J*,
    // Big and East.
    CConditionItem* jan = list.Append(item(MSL_RULE_MEMBER, "Jan", MSL_LINK_HEAD));
    jan->AppendSubItem(item(MSL_RULE_PATTERN, "J*", MSL_LINK_FIRST));
    jan->AppendSubItem(item(MSL_RULE_ATTRIBUTE, "Big", MSL_LINK_AND))->not_flag = 1;
    CConditionItem* east = list.Append(item(MSL_RULE_RELATIONSHIP, "East", MSL_LINK_HEAD, 3));
    east->not_flag = 1;
    east->open_parens = 2;
    east->close_parens = 1;
}

// Walks the exported chain by hand before converting it back, so that a mistake made the same way
// in ToData5 and FromData5 cannot cancel itself out.
TEST(ConditionChain, HeadWithTwoSubItemsGivesThreeLinkedNodes) {
    MslWorld w;
    CConditionList list;
    fill_sample(list);
    // Taken after the list is filled, so the later difference counts only what ToData5 allocates.
    const std::size_t live_before = w.heap.live_blocks();

    msl_data5_t* first = nullptr;
    ASSERT_EQ(list.ToData5(&first, w.h).code(), 0);
    ASSERT_NE(first, nullptr);
    // The walk asserts each pointer before it goes on, because the checks below dereference all
    // four nodes.
    msl_data5_t* sub1 = first->next_item;
    ASSERT_NE(sub1, nullptr);
    msl_data5_t* sub2 = sub1->next_item;
    ASSERT_NE(sub2, nullptr);
    msl_data5_t* east = first->next_condition;
    ASSERT_NE(east, nullptr);

    // Links: heads along next_condition with previous heads, sub-items along
    // next_item with previous nodes; nothing else.
    EXPECT_EQ(val(first->previous), nullptr);
    EXPECT_EQ(val(sub1->previous), first);
    EXPECT_EQ(val(sub2->previous), sub1);
    EXPECT_EQ(val(sub2->next_item), nullptr);
    EXPECT_EQ(val(sub1->next_condition), nullptr);
    EXPECT_EQ(val(sub2->next_condition), nullptr);
    EXPECT_EQ(val(east->previous), first);
    EXPECT_EQ(val(east->next_item), nullptr);
    EXPECT_EQ(val(east->next_condition), nullptr);

    // Fields, and the value block of the relationship.
    EXPECT_STREQ(first->text, "Jan");
    // The numbers are the record's own values: type 1 is a member, 4 a relationship, 5 a pattern,
    // 6 an attribute; link 1 marks a head, 2 a first sub-item, 3 AND. Only the relationship
    // carries a value block; for the member the pointer stays null.
    EXPECT_EQ(val(first->type), 1u);
    EXPECT_EQ(val(first->link), 1u);
    EXPECT_EQ(val(first->value), nullptr);
    EXPECT_STREQ(sub1->text, "J*");
    EXPECT_EQ(val(sub1->link), 2u);
    EXPECT_EQ(val(sub2->type), 6u);
    EXPECT_EQ(val(sub2->link), 3u);
    EXPECT_EQ(val(sub2->not_flag), 1u);
    EXPECT_EQ(val(east->type), 4u);
    ASSERT_NE(val(east->value), nullptr);
    EXPECT_EQ(*val(east->value), 3u);
    EXPECT_TRUE(w.heap.is_live(east->value));
    EXPECT_EQ(val(east->not_flag), 1u);
    EXPECT_EQ(val(east->open_parens), 2u);
    EXPECT_EQ(val(east->close_parens), 1u);
    // Four nodes and one value block, all the instance's.
    EXPECT_EQ(w.heap.live_blocks(), live_before + 5);

    // Back into a list: the same conditions.
    CConditionList back;
    ASSERT_EQ(back.FromData5(first).code(), 0);
    EXPECT_EQ(describe(back), describe(list));
    // In describe's text a condition reads type:text=value/link, then "!" for NOT and
    // "(open,close)" for parentheses; " > " sets a head apart from its sub-items. So
    // "4:East=3/1!(2,1)" is a relationship of value 3, a head, negated, with two opening
    // parentheses and one closing.
    EXPECT_EQ(describe(back), (Rules{"1:Jan/1 > 5:J*/2 6:Big/3!", "4:East=3/1!(2,1)"}));

    // The count must return to its start while both lists are still alive, which shows that the
    // value block goes with its node and that neither list holds blocks of the instance.
    free_chain(w.h, first);
    EXPECT_EQ(w.heap.live_blocks(), live_before);
}

// Changes the source after the copy, at a sub-item and at a value block, since these hang off a
// head by pointer and a shallow copy would share them.
TEST(ConditionChain, CopiesAreDeepAndEmptyListsGiveNoChain) {
    MslWorld w;
    CConditionList list;
    fill_sample(list);
    CConditionList copy;
    copy.CopyFrom(list);
    // Sub-items count as elements too: Jan, J*, Big and East give 4, although the list has two
    // heads.
    EXPECT_EQ(copy.CountElements(), 4u);
    list.at(0)->next()->text = "K*";
    list.at(1)->value->value = 1;
    EXPECT_EQ(describe(copy), (Rules{"1:Jan/1 > 5:J*/2 6:Big/3!", "4:East=3/1!(2,1)"}));
    // The copy's links are its own.
    EXPECT_EQ(copy.at(0)->next()->previous(), copy.at(0));

    CConditionList empty;
    // A non-null start value shows that ToData5 itself writes the null; with a null start the
    // check would pass even if nothing were written. The pointer is never dereferenced.
    msl_data5_t* first = reinterpret_cast<msl_data5_t*>(&w);
    EXPECT_EQ(empty.ToData5(&first, w.h).code(), 0);
    EXPECT_EQ(first, nullptr);
}

// Through the object: the rules of one dimension from hand-built chains,
// and chains refused whole.
TEST(ConditionChain, SetSelectionTakesAChainOrNothing) {
    MslWorld w;
    auto o = w.object();
    ASSERT_EQ(o->SetList("Market", std::array<const char*, 1>{"East"}.data(), 1).code(), 0);

    std::uint32_t rel = 4;
    Chain c;
    msl_data5_t* a = c.node("Qtr1", MSL_RULE_MEMBER, 1);
    msl_data5_t* a1 = c.node("Q*", MSL_RULE_PATTERN, 2);
    msl_data5_t* b = c.node("West", MSL_RULE_RELATIONSHIP, 1, &rel);
    Chain::heads({a, b});
    Chain::items({a, a1});

    // Each case damages one node of an otherwise good chain. The lambdas capture nothing, so they
    // convert to the plain function pointer spoil.
    struct Case {
        const char* name;
        void (*spoil)(msl_data5_t* a, msl_data5_t* a1, msl_data5_t* b);
        std::int32_t want;
        Rules rules;
    };
    const Case cases[] = {
        {"whole chain",
         [](msl_data5_t*, msl_data5_t*, msl_data5_t*) {},
         0,
         {"1:Qtr1/1 > 5:Q*/2", "4:West=4/1"}},
        {"sub-item text without a NUL",
         [](msl_data5_t*, msl_data5_t* a1, msl_data5_t*) { std::memset(a1->text, 'x', sizeof a1->text); },
         1,
         {"1:East/1"}},
        {"relationship without a value",
         [](msl_data5_t*, msl_data5_t*, msl_data5_t* b) { b->value = nullptr; },
         1,
         {"1:East/1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // SetList appends, so without the clear East would be added to what the previous case
        // left, and the refused cases would not find exactly one rule.
        ASSERT_EQ(o->ClearDimension("Market").code(), 0);
        ASSERT_EQ(o->SetList("Market", std::array<const char*, 1>{"East"}.data(), 1).code(), 0);
        // The chain is built anew for every case because spoil writes into the nodes.
        Chain fresh;
        msl_data5_t* x = fresh.node("Qtr1", MSL_RULE_MEMBER, 1);
        msl_data5_t* x1 = fresh.node("Q*", MSL_RULE_PATTERN, 2);
        msl_data5_t* y = fresh.node("West", MSL_RULE_RELATIONSHIP, 1, &rel);
        Chain::heads({x, y});
        Chain::items({x, x1});
        k.spoil(x, x1, y);
        // Success replaces the rules, so East is gone after the whole chain. In the refused cases
        // good nodes come before the bad one, yet none of them may show up: the chain has to be
        // checked in full before the old rules are dropped.
        EXPECT_EQ(o->SetSelection("Market", x).code(), k.want);
        EXPECT_EQ(describe(o->GetDimInfoFromDimName("Market")->rules), k.rules);
    }
    // A null chain empties the rules; an unknown dimension is 33.
    EXPECT_EQ(o->SetSelection("Market", static_cast<const msl_data5_t*>(nullptr)).code(), 0);
    EXPECT_TRUE(o->GetDimInfoFromDimName("Market")->rules.empty());
    // The chain at a was never spoiled, so the 33 can come only from the dimension name.
    EXPECT_EQ(o->SetSelection("Nowhere", a).code(), 33);
}

TEST(ConditionChain, AddSelectionTakesTheNodeAloneAsAHead) {
    MslWorld w;
    auto o = w.object();
    std::uint32_t rel = 2;
    Chain c;
    // The node is given link 3 on purpose: AddSelection must store it as a head with link 1, as
    // the "/1" below shows.
    msl_data5_t* n = c.node("East", MSL_RULE_RELATIONSHIP, 3, &rel);
    n->not_flag = 1;
    n->open_parens = 1;
    n->close_parens = 2;
    // Both neighbours are linked in and must be ignored; following next_item or next_condition
    // would add E* or West to the rules.
    Chain::items({n, c.node("E*", MSL_RULE_PATTERN, 2)});
    Chain::heads({n, c.node("West", MSL_RULE_MEMBER, 1)});

    ASSERT_EQ(o->AddSelection("Market", *n).code(), 0);
    EXPECT_EQ(describe(o->GetDimInfoFromDimName("Market")->rules), (Rules{"4:East=2/1!(1,2)"}));

    // The rules still hold the one condition added above, so a size of 1 means that the refused
    // node left nothing behind.
    n->value = nullptr;
    EXPECT_EQ(o->AddSelection("Market", *n).code(), 1);
    EXPECT_EQ(o->GetDimInfoFromDimName("Market")->rules.size(), 1u);
    // The node still lacks its value here, yet the answer is 33 and not 1: the dimension name is
    // looked up, with its letter case, before the node is judged.
    EXPECT_EQ(o->AddSelection("market", *n).code(), 33);
}

// The array form: hand-built element arrays into a dimension's rules.
TEST(ConditionArray, ElementsBecomeConditions) {
    MslWorld w;
    auto o = w.object();
    struct Case {
        const char* name;
        std::vector<msl_data_t> elements;
        std::int32_t want;
        Rules rules;  // the rules afterwards (the earlier "Keep" when refused)
    };
    // The arguments of element are text, type, value and the count of following elements that
    // belong to it. In the fourth case East claims one element, the type-4 one. That adds no
    // condition of its own: it gives East type 4 and value 2, and its own count of 1 then claims
    // E* as a sub-item, so West starts a new head. In the fifth case the same kind of element
    // changes Gen2, the last sub-item, which keeps link 2.
    const Case cases[] = {
        {"type 0 becomes a member", {element("Jan", 0)}, 0, {"1:Jan/1"}},
        {"sub-items are joined by OR",
         {element("Jan", 1, 0, 2), element("J*", 5), element("Big", 6), element("Feb", 2)},
         0,
         {"1:Jan/1 > 5:J*/2 6:Big/4", "2:Feb/1"}},
        {"a relationship head keeps its value", {element("East", 4, 3)}, 0, {"4:East=3/1"}},
        {"a type-4 element turns the head into a relationship",
         {element("East", 1, 0, 1), element("", 4, 2, 1), element("E*", 5), element("West", 1)},
         0,
         {"4:East=2/1 > 5:E*/2", "1:West/1"}},
        {"a type-4 element turns the last sub-item into one",
         {element("East", 1, 0, 2), element("Gen2", 2), element("", 4, 1), element("West", 1)},
         0,
         {"1:East/1 > 4:Gen2=1/2", "1:West/1"}},
        {"a head whose count runs past the array",
         {element("Jan", 1, 0, 5), element("J*", 5)},
         1,
         {"1:Keep/1"}},
        {"a type-4 element whose count runs past the array",
         {element("East", 1, 0, 1), element("", 4, 2, 3), element("E*", 5)},
         1,
         {"1:Keep/1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const msl_data_t keep = element("Keep", 1);
        // SetSelection replaces what is there, so each case starts from the single rule Keep
        // without a clear.
        ASSERT_EQ(o->SetSelection("Market", &keep, 1).code(), 0);
        EXPECT_EQ(o->SetSelection("Market", k.elements.data(), static_cast<std::uint32_t>(k.elements.size()))
                      .code(),
                  k.want);
        EXPECT_EQ(describe(o->GetDimInfoFromDimName("Market")->rules), k.rules);
    }

    // A text without a NUL in its 81 bytes is refused before anything changes.
    msl_data_t bad[2] = {element("Jan", 1), element("Feb", 1)};
    // Only the second element is bad, so the refusal below also shows that the good first one is
    // not stored by itself.
    std::memset(bad[1].text, 'x', sizeof bad[1].text);
    EXPECT_EQ(o->SetSelection("Market", bad, 2).code(), 1);
    // Keep is still there from the last table case, which was refused as well.
    EXPECT_EQ(describe(o->GetDimInfoFromDimName("Market")->rules), (Rules{"1:Keep/1"}));
    EXPECT_EQ(o->AddSelection("Market", bad[1]).code(), 1);
    // With a count of 1 only the good element is passed, so 33 is about the name alone.
    EXPECT_EQ(o->SetSelection("Nowhere", bad, 1).code(), 33);
}

TEST(ConditionArray, GetSelectionWritesElementsAndRoundTripsToOr) {
    MslWorld w;
    auto o = w.object();
    // The rules are filled directly, since the array form could not bring in the AND link, the NOT
    // flags or the parentheses whose loss is checked below.
    fill_sample(o->GetDimInfoFromDimName("Market")->rules);

    msl_data_t* array = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(o->GetSelection("Market", &array, &count).code(), 0);
    ASSERT_EQ(count, 4u);
    // The array is one block of the instance's allocator and belongs to the caller, who frees it
    // with a single CvnFree further down.
    ASSERT_TRUE(w.heap.is_live(array));
    // The bytes of the first element: text, zero fill, type, value, count.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(array);
    // An element takes 93 bytes without padding: 81 of text, then three four-byte numbers at
    // offsets 81, 85 and 89, low byte first. The value at 85 stays 0 for a member.
    const std::uint8_t head[93] = {'J', 'a', 'n', 0, /* ... zero to 81 */};
    std::uint8_t want[93];
    std::memcpy(want, head, sizeof want);
    want[81] = 1;  // type 1
    want[89] = 2;  // two following elements
    EXPECT_EQ(std::memcmp(bytes, want, 93), 0);
    // The others.
    const msl_data_t expect[] = {element("Jan", 1, 0, 2), element("J*", 5), element("Big", 6),
                                 element("East", 4, 3)};
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Comparing whole elements also covers the bytes after each text's NUL, which a string
        // comparison would miss.
        EXPECT_EQ(std::memcmp(&array[i], &expect[i], sizeof(msl_data_t)), 0);
    }

    // Back: AND has become OR; NOT flags and parentheses are gone.
    ASSERT_EQ(o->SetSelection("Year", array, count).code(), 0);
    EXPECT_EQ(describe(o->GetDimInfoFromDimName("Year")->rules),
              (Rules{"1:Jan/1 > 5:J*/2 6:Big/4", "4:East=3/1"}));
    EXPECT_EQ(CvnFree(w.h, array), 0);

    // No rules: null and 0.
    array = reinterpret_cast<msl_data_t*>(&w);
    // Both out arguments start with wrong values, so the checks show that the call writes them
    // even when there is nothing to return.
    count = 7;
    ASSERT_EQ(o->GetSelection("Product", &array, &count).code(), 0);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(o->GetSelection("product", &array, &count).code(), 33);
}

TEST(ConditionArray, AddSelectionKeepsTypeZeroAndLinkZero) {
    MslWorld w;
    auto o = w.object();
    ASSERT_EQ(o->AddSelection("Year", element("Jan", 0)).code(), 0);
    // The count of 3 claims elements that a single-element call cannot have. AddSelection ignores
    // it, where SetSelection refuses a count that runs past its array.
    ASSERT_EQ(o->AddSelection("Year", element("Qtr1", 4, 1, 3)).code(), 0);
    EXPECT_EQ(describe(o->GetDimInfoFromDimName("Year")->rules), (Rules{"0:Jan/0", "4:Qtr1=1/0"}));
    // Through SetSelection the same type-0 element becomes a member rule.
    const msl_data_t jan = element("Jan", 0);
    // Replaces both rules added above, and also turns link 0 into the head link 1.
    ASSERT_EQ(o->SetSelection("Year", &jan, 1).code(), 0);
    EXPECT_EQ(describe(o->GetDimInfoFromDimName("Year")->rules), (Rules{"1:Jan/1"}));
}

TEST(ConditionList, SetListAppendsMemberHeads) {
    MslWorld w;
    auto o = w.object();
    // A null array is accepted when the count is 0.
    EXPECT_EQ(o->SetList("Year", nullptr, 0).code(), 0);
    EXPECT_TRUE(o->GetDimInfoFromDimName("Year")->rules.empty());
    const char* names[] = {"Jan", "Feb"};
    ASSERT_EQ(o->SetList("Year", names, 2).code(), 0);
    // One byte more than the 80 that a name may have.
    const std::string long_name(81, 'n');
    const char* with_long[] = {"Mar", long_name.c_str()};
    // Mar comes first and is valid, but must not be added: the names are all checked before the
    // first is appended.
    EXPECT_EQ(o->SetList("Year", with_long, 2).code(), 1);
    EXPECT_EQ(describe(o->GetDimInfoFromDimName("Year")->rules), (Rules{"1:Jan/1", "1:Feb/1"}));
    EXPECT_EQ(o->SetList("Nowhere", names, 2).code(), 33);
    EXPECT_EQ(o->ClearDimension("Year").code(), 0);
    EXPECT_TRUE(o->GetDimInfoFromDimName("Year")->rules.empty());
}

TEST(ConditionItem, TextEscapesBackslashesAndChainsUnlink) {
    CConditionItem head;
    // A raw string, so the backslashes count as written: one after a, two after b. Escaping
    // doubles each of them, giving two and four.
    head.text = R"(a\b\\c)";
    EXPECT_EQ(head.GetText(false), R"(a\b\\c)");
    EXPECT_EQ(head.GetText(true), R"(a\\b\\\\c)");

    head.AppendSubItem(item(2, "A", 2));
    head.AppendSubItem(item(3, "B", 4));
    head.AppendSubItem(item(5, "C", 4));
    // Only A leaves the chain, and the caller owns it. B moves up behind the head, so its previous
    // pointer has to be set to the head and A's next pointer cleared; otherwise deleting A could
    // take B and C with it.
    std::unique_ptr<CConditionItem> a = head.UnlinkNext();
    EXPECT_EQ(a->text, "A");
    EXPECT_EQ(a->next(), nullptr);
    EXPECT_EQ(head.next()->text, "B");
    EXPECT_EQ(head.next()->previous(), &head);
    EXPECT_EQ(head.last()->text, "C");
    // Removes B and C only; A was unlinked and lives on in its own pointer.
    head.DeleteSubItems();
    EXPECT_EQ(head.next(), nullptr);
}

}  // namespace
}  // namespace cvn::msl::test
