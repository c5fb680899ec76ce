// Alias combinations, copying alias tables and the DTS members' aliases:
// the refusal tables, the combination text through the public calls, the
// iteration with its end conditions and a long alias, copy with and
// without merge, and the hash checked after every step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aliases.hpp"
#include "combination_text.hpp"
#include "name_hash.hpp"
#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

// The member named b,c holds a comma, so it can only be named in a combination inside quotes.
// Member e already has a combination, and table Long starts without aliases.
constexpr std::string_view kProducts =
    "aliastable Long\n"
    "Product alias.Default=Prod\n"
    "  a alias.Default=A1\n"
    "  \"b,c\"\n"
    "  d\n"
    "  e combo.Default=E1=a,d\n";

// The combinations of a member in a table as "alias=text;...", walked with
// the public iteration.
std::string combinations(CVN_HOUTLINE o, CVN_HMEMBER m, const char* table) {
    // The buffer is both the position and the result: it starts empty, each call replaces it with
    // the next alias, and the same buffer goes into the next call.
    std::string out;
    char buffer[CVN_OTL_NAME_SIZE] = "";
    // The cap turns an iteration that never ends into a visible "endless" instead of a hanging
    // test.
    for (int guard = 0; guard < 20; ++guard) {
        char* text = nullptr;
        const std::int32_t rc = nxShrOtlGetNextAliasCombination(o, m, table, buffer, &text);
        if (rc != 0) return out + "error " + std::to_string(rc);
        if (text == nullptr) return out;
        out += std::string(buffer) + '=' + text + ';';
        // The returned text belongs to the caller, who must release it on each round.
        EXPECT_EQ(TestHeap::release(text), 0);
    }
    return out + "endless";
}

TEST(CombinationText, SplitsOnCommasAndArrowsKeepingQuotedParts) {
    // Blanks around an item are cut and those inside it kept, empty items between separators
    // vanish, and separators inside quotes are plain characters.
    const struct {
        const char* text;
        std::vector<std::string> items;
    } kCases[] = {
        {"a,\"b,c\"->d", {"a", "b,c", "d"}},
        {"  x y  ,, -> z", {"x y", "z"}},
        {"\"p->q\"", {"p->q"}},
        {"", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> got;
        split_combination(0, c.text, [&](const char* item) {
            got.emplace_back(item);
            return true;
        });
        EXPECT_EQ(got, c.items);
    }
    // An item keeps 100 bytes of whole characters: 50 three-byte characters
    // (150 bytes) keep 33 of them.
    std::string long_item;
    // Each character takes three bytes, so 33 of them make 99 bytes and a 34th would reach 102,
    // past the 100 allowed. The cut must not split a character, and the item after the long one
    // must still be read whole.
    for (int i = 0; i < 50; ++i) long_item += "\xE2\x82\xAC";
    std::vector<std::string> got;
    split_combination(0, (long_item + ",z").c_str(), [&](const char* item) {
        got.emplace_back(item);
        return true;
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], long_item.substr(0, 99));
    EXPECT_EQ(got[1], "z");
}

TEST(AliasCombination, AddAndDeleteRefusals) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kProducts);
    CvnOtlItem* a = find(o.get(), "a");
    CvnOtlItem* d = find(o.get(), "d");
    o->verified = 1;
    using Call = std::function<std::int32_t(CVN_HOUTLINE)>;
    // The rows run in order on one outline, and later ones rely on earlier ones: the first adds
    // "Combo", which a later row finds in use and the delete rows search for. Moving or dropping a
    // row can change the results below it.
    const struct {
        const char* name;
        Call call;
        std::int32_t want;
    } kCases[] = {
        {"a quoted item holding a comma",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, d, nullptr, "Combo", "a,\"b,c\"->d"); },
         0},
        {"the same items unquoted do not all name members",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, d, nullptr, "Combo2", "a,b,c->d"); },
         CVNOTL_BAD_COMBO_TEXT},
        {"items by alias of any table",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, d, "LONG", "Both", "A1->Prod"); }, 0},
        {"an alias that is another member's name",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, d, nullptr, "E", "a"); },
         CVNOTL_ALIAS_IN_USE},
        {"the member's own alias",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, a, "default", "a1", "d"); },
         CVNOTL_ALIAS_IN_USE},
        {"the member's own name",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, a, nullptr, "A", "d"); },
         CVNOTL_ALIAS_IN_USE},
        {"another combination's alias",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, a, nullptr, "combo", "d"); },
         CVNOTL_ALIAS_IN_USE},
        {"an alias of another table is free",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, a, "Long", "Combo", "d"); }, 0},
        {"an alias breaking the name rule",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, a, nullptr, "(x)", "d"); },
         CVNOTL_BAD_COMBO_ALIAS},
        {"an empty alias",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, a, nullptr, "", "d"); }, 1},
        {"an empty text", [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, a, nullptr, "Q", ""); },
         1},
        {"an absent member",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, nullptr, nullptr, "Q", "d"); }, 1},
        {"an unknown table",
         [&](CVN_HOUTLINE x) { return nxShrOtlAddAliasCombination(x, a, "Nope", "Q", "d"); },
         CVNOTL_NO_ALIAS_TABLE},
        {"delete: an absent member",
         [&](CVN_HOUTLINE x) { return nxShrOtlDeleteAliasCombination(x, nullptr, nullptr, "Combo"); }, 1},
        {"delete: an empty alias",
         [&](CVN_HOUTLINE x) { return nxShrOtlDeleteAliasCombination(x, d, nullptr, ""); }, 1},
        {"delete: no such combination",
         [&](CVN_HOUTLINE x) { return nxShrOtlDeleteAliasCombination(x, d, nullptr, "Nope"); },
         CVNOTL_NO_COMBINATION},
        {"delete: an unknown table",
         [&](CVN_HOUTLINE x) { return nxShrOtlDeleteAliasCombination(x, d, "Nope", "Combo"); },
         CVNOTL_NO_ALIAS_TABLE},
        {"delete: in other capitals",
         [&](CVN_HOUTLINE x) { return nxShrOtlDeleteAliasCombination(x, a, "long", "COMBO"); }, 0},
        {"unchecked: an absent member",
         [&](CVN_HOUTLINE x) { return otlAddAliasCombo(x->session, x, nullptr, 0, "Z", "d", nullptr); }, 1},
        {"unchecked: an empty alias",
         [&](CVN_HOUTLINE x) { return otlAddAliasCombo(x->session, x, a, 0, "", "d", nullptr); }, 1},
        {"unchecked: an empty text",
         [&](CVN_HOUTLINE x) { return otlAddAliasCombo(x->session, x, a, 0, "Z", nullptr, nullptr); }, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string before = dump(o.get());
        const std::int32_t rc = c.call(o.get());
        EXPECT_EQ(rc, c.want);
        // A refused call must change nothing. The full dump is compared, so the outline-wide
        // fields are covered as well as the members.
        if (rc != 0) {
            EXPECT_EQ(dump(o.get()), before);
        }
        EXPECT_EQ(check_hash(o.get()), "");
    }
    // Set to 1 before the rows, so the successful calls must have cleared it.
    EXPECT_EQ(o->verified, 0);
    // What the rows leave behind: d keeps one combination in each table, and a has none in Long
    // because the row with other capitals deleted the one added before it. The text comes back as
    // given, quotes included.
    EXPECT_EQ(combinations(o.get(), d, nullptr), "Combo=a,\"b,c\"->d;");
    EXPECT_EQ(combinations(o.get(), d, "Long"), "Both=A1->Prod;");
    EXPECT_EQ(combinations(o.get(), a, "Long"), "");
    CVN_HMEMBER found = nullptr;
    // Other capitals than those stored, so the lookup must ignore case for combination aliases
    // too.
    EXPECT_EQ(nxShrOtlFindAlias(o.get(), "BOTH", nullptr, &found), 0);
    EXPECT_EQ(found, d) << "a combination alias finds its member";
    // Read-only outlines refuse both.
    o->read_only = 1;
    EXPECT_EQ(nxShrOtlAddAliasCombination(o.get(), a, nullptr, "R", "d"), CVNOTL_READ_ONLY);
    EXPECT_EQ(nxShrOtlDeleteAliasCombination(o.get(), d, nullptr, "Combo"), CVNOTL_READ_ONLY);
}

TEST(AliasCombination, EachFailingAllocationOfAnAddLeavesTheMemberAsItWas) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kProducts);
    CvnOtlItem* d = find(o.get(), "d");
    const std::string before = dump(o.get());
    // Table Long is empty for d at the start, so the add has to create the first pair of that
    // list.
    fail_each_step_unchanged(heap, o.get(),
                             [&] { return nxShrOtlAddAliasCombination(o.get(), d, "Long", "Dee", "a->e"); });
    // The combination is there once and complete, so the tries that failed left no half-made pairs
    // in the list.
    EXPECT_EQ(combinations(o.get(), d, "Long"), "Dee=a->e;");
}

TEST(AliasCombination, TheIterationEndsAtTheLastAndAtAnUnknownAlias) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "D\n  m combo.Default=X=D combo.Default=Y=D\n");
    CvnOtlItem* m = find(o.get(), "m");
    char buffer[CVN_OTL_NAME_SIZE] = "";
    char* text = nullptr;
    ASSERT_EQ(nxShrOtlGetNextAliasCombination(o.get(), m, nullptr, buffer, &text), 0);
    EXPECT_STREQ(buffer, "X");
    EXPECT_STREQ(text, "D");
    EXPECT_EQ(TestHeap::release(text), 0);
    // The position is given in other capitals: "y" must match the stored Y, the last one, and so
    // end the iteration.
    std::strcpy(buffer, "y");
    // Any pointer other than NULL will do here. It shows that the call itself sets the result to
    // NULL at the end, rather than leaving what was there.
    text = reinterpret_cast<char*>(buffer);
    EXPECT_EQ(nxShrOtlGetNextAliasCombination(o.get(), m, nullptr, buffer, &text), 0);
    EXPECT_EQ(text, nullptr) << "the last alias ends the iteration";
    // At the end the buffer keeps what the caller put in, not the stored spelling.
    EXPECT_STREQ(buffer, "y");
    std::strcpy(buffer, "Other");
    EXPECT_EQ(nxShrOtlGetNextAliasCombination(o.get(), m, nullptr, buffer, &text), 0);
    EXPECT_EQ(text, nullptr) << "an alias not in the list ends it";
    EXPECT_EQ(nxShrOtlGetNextAliasCombination(o.get(), m, "Nope", buffer, &text), CVNOTL_NO_ALIAS_TABLE);
    // A queried item needs field code 0x10000000.
    CvnOtlItem* item = nullptr;
    ASSERT_EQ(otlNewItem(session.get(), &item), 0);
    // This item stands alone, outside the outline, so the test frees it itself below.
    item->queried = 1;
    // A mask without the needed bit gives the error and a NULL text. With the bit set, the same
    // item gives success and NULL, because it has no combinations.
    item->field_mask1 = 0x80000;
    buffer[0] = '\0';
    text = reinterpret_cast<char*>(buffer);
    EXPECT_EQ(nxShrOtlGetNextAliasCombination(o.get(), item, nullptr, buffer, &text),
              CVNOTL_FIELD_NOT_AVAILABLE);
    EXPECT_EQ(text, nullptr);
    item->field_mask1 = 0x10000000;
    EXPECT_EQ(nxShrOtlGetNextAliasCombination(o.get(), item, nullptr, buffer, &text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(otlFreeItem(session.get(), item, 1), 0);
}

TEST(AliasCombination, ALongAliasIsListedCutAndTheIterationGoesOn) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "D\n  m\n");
    CvnOtlItem* m = find(o.get(), "m");
    // 40 three-byte characters: 120 bytes, within the name rule.
    std::string alias;
    for (int i = 0; i < 40; ++i) alias += "\xE2\x82\xAC";
    CvnMemberPair* node = nullptr;
    // Added through the unchecked call, which also hands back the new pair, so the test can see
    // that the whole alias is stored.
    ASSERT_EQ(otlAddAliasCombo(session.get(), o.get(), m, 0, alias.c_str(), "D", &node), 0);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->first, alias.c_str());
    ASSERT_EQ(otlAddAliasCombo(session.get(), o.get(), m, 0, "After", "m", nullptr), 0);
    // The caller's buffer is shorter than the 120-byte alias and takes whole characters only: 26
    // of them make 78 bytes, and a 27th would need 81 and a closing zero byte. The next call gets
    // this cut text as its position and must still go on to "After" instead of stopping or
    // repeating.
    EXPECT_EQ(combinations(o.get(), m, nullptr), alias.substr(0, 78) + "=D;After=m;");
    EXPECT_EQ(check_hash(o.get()), "");
}

TEST(AliasCombination, OneMembersAliasAndCombinationAliasOfEqualTextLeaveTheHashRight) {
    TestHeap heap;
    TestSession session;
    // The alias and the combination's alias differ only in capitals and belong to the same member
    // and table, so their two hash entries compare as equal. Deleting either text must remove the
    // entry pointing at it and leave the other; check_hash sees a mix-up because it compares
    // addresses.
    OutlinePtr o = build(*session, "D\n  m alias.Default=Same\n");
    CvnOtlItem* m = find(o.get(), "m");
    ASSERT_EQ(otlAddAliasCombo(session.get(), o.get(), m, 0, "SAME", "D", nullptr), 0);
    EXPECT_EQ(nxShrOtlDeleteMemberAlias(o.get(), m, nullptr), 0);
    EXPECT_EQ(check_hash(o.get()), "");
    // The same again the other way round: the alias is set while the combination is there, and
    // then the combination goes.
    EXPECT_EQ(nxShrOtlSetMemberAlias(o.get(), m, nullptr, "same", 0), 0);
    EXPECT_EQ(nxShrOtlDeleteAliasCombination(o.get(), m, nullptr, "Same"), 0);
    EXPECT_EQ(check_hash(o.get()), "");
}

// Chosen for a copy from Default to Short: p has texts in both tables that must be replaced, q has
// texts only in the destination, and r only in the source.
constexpr std::string_view kTwoTables =
    "aliastable Short\n"
    "D\n"
    "  p alias.Default=P0 alias.Short=ps combo.Default=PC=q combo.Short=PC=D\n"
    "  q alias.Short=qs combo.Short=QS=p\n"
    "  r alias.Default=R0\n";

TEST(AliasTableCopy, WithAndWithoutMerge) {
    TestHeap heap;
    TestSession session;
    // Only q tells the two modes apart. It has nothing in Default, so merge 0 empties its Short
    // slot and merge 1 leaves it alone. For p the source wins in both modes: ps becomes P0, and
    // PC=D becomes PC=q.
    const struct {
        const char* name;
        std::uint8_t merge;
        const char* p;
        const char* q;
        const char* r;
    } kCases[] = {
        {"merge 0 keeps only what the source holds", 0,
         "p alias.Default=P0 combo.Default=PC=q alias.Short=P0 combo.Short=PC=q", "q",
         "r alias.Default=R0 alias.Short=R0"},
        {"merge 1 keeps destination aliases without a source alias", 1,
         "p alias.Default=P0 combo.Default=PC=q alias.Short=P0 combo.Short=PC=q",
         "q alias.Short=qs combo.Short=QS=p", "r alias.Default=R0 alias.Short=R0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, since the copy changes the destination table.
        OutlinePtr o = build(*session, kTwoTables);
        o->verified = 1;
        // The table names are given in other capitals than stored, so the lookup must ignore case.
        ASSERT_EQ(nxShrOtlCopyAliasTable(o.get(), "DEFAULT", "short", c.merge), 0);
        EXPECT_EQ(check_hash(o.get()), "");
        EXPECT_EQ(o->verified, 0);
        EXPECT_EQ(fields_of(o.get(), "p"), c.p);
        EXPECT_EQ(fields_of(o.get(), "q"), c.q);
        EXPECT_EQ(fields_of(o.get(), "r"), c.r);
        CVN_HMEMBER m = nullptr;
        // The copied alias must be found through the destination table, not only be present in the
        // member.
        EXPECT_EQ(nxShrOtlFindAlias(o.get(), "R0", "Short", &m), 0);
        EXPECT_EQ(m, find(o.get(), "r"));
    }
}

TEST(AliasTableCopy, RefusalsAndACreatedDestination) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kTwoTables);
    EXPECT_EQ(nxShrOtlCopyAliasTable(o.get(), "short", "SHORT", 1), CVNOTL_COPY_ONTO_ITSELF);
    EXPECT_EQ(nxShrOtlCopyAliasTable(o.get(), "", "Default", 1), CVNOTL_COPY_ONTO_ITSELF);
    EXPECT_EQ(nxShrOtlCopyAliasTable(o.get(), "Nope", "Short", 1), CVNOTL_NO_ALIAS_TABLE);
    // A name of 31 bytes is refused, and the unchanged count below shows that no table was added
    // first.
    EXPECT_EQ(nxShrOtlCopyAliasTable(o.get(), "Short", std::string(31, 'x').c_str(), 1),
              CVNOTL_TABLE_NAME_LENGTH);
    EXPECT_EQ(o->alias_table_count, 2);
    // A destination that does not exist yet is created by the copy, so the count goes from 2 to 3.
    ASSERT_EQ(nxShrOtlCopyAliasTable(o.get(), "Short", "Fresh", 0), 0);
    EXPECT_EQ(o->alias_table_count, 3);
    CVN_HMEMBER m = nullptr;
    EXPECT_EQ(nxShrOtlFindAlias(o.get(), "qs", "fresh", &m), 0);
    EXPECT_EQ(m, find(o.get(), "q"));
    EXPECT_EQ(check_hash(o.get()), "");
    o->read_only = 1;
    EXPECT_EQ(nxShrOtlCopyAliasTable(o.get(), "Short", "Fresh", 0), CVNOTL_READ_ONLY);
}

TEST(AliasTableCopy, AFailingAllocationKeepsTheHashRight) {
    TestHeap heap;
    TestSession session;
    // Makes the first allocation of the copy fail, then the second, and so on, until a copy needs
    // fewer than n and succeeds. Each try has its own outline, so a copy that stopped halfway
    // cannot affect the next.
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        OutlinePtr o = build(*session, kTwoTables);
        // The failure is set only after the build, so the build's own allocations are not counted.
        // It is set back to 0 before the check, which may have to build the hash.
        heap.fail_at(n, kHeapRefused);
        const std::int32_t rc = nxShrOtlCopyAliasTable(o.get(), "Default", "Short", 1);
        heap.fail_at(0);
        EXPECT_EQ(check_hash(o.get()), "");
        if (rc == 0) break;
        EXPECT_EQ(rc, kHeapRefused);
        // Stops the test if the copy keeps failing, instead of looping for ever.
        ASSERT_LT(n, 40u);
    }
}

TEST(MemberAliasCopy, CopiesEveryTableAndCountsCombinations) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kTwoTables);
    const CvnOtlItem* p = find(o.get(), "p");
    EXPECT_EQ(combination_count(p, 0), 1u);
    EXPECT_EQ(combination_count(p, 1), 1u);
    EXPECT_EQ(combination_count(nullptr, 0), 0u);
    // Taken before the first copy is made; after each failed try the count must be back at this
    // value, or something was not freed.
    const std::size_t base = heap.live_blocks();
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        CvnOtlItem* copy = nullptr;
        ASSERT_EQ(otlNewItem(session.get(), &copy), 0);
        std::strcpy(copy->info.name, "p2");
        heap.fail_at(n, kHeapRefused);
        const Status s = copy_member_aliases(*session, *o, copy, p);
        heap.fail_at(0);
        if (s.ok()) {
            // The text of the second table is checked, so copying only the first would not pass.
            EXPECT_STREQ(copy->aliases[1].alias, "ps");
            EXPECT_EQ(combination_count(copy, 1), 1u);
            CVN_HMEMBER m = nullptr;
            // The copies are in the hash: the original is found first.
            EXPECT_EQ(nxShrOtlFindAlias(o.get(), "P0", nullptr, &m), 0);
            EXPECT_NE(m, nullptr);
            // The copy is in the hash but not in the tree, so its entries must go before it is
            // freed; otherwise the hash would point at freed memory. The 2 below is the number of
            // alias tables.
            hash_remove_item(*o, copy);
            EXPECT_EQ(otlFreeItem(session.get(), copy, 2), 0);
            break;
        }
        EXPECT_EQ(s.code(), kHeapRefused);
        // After a failure the copy must hold no aliases at all, including those copied before the
        // failing step.
        for (const CvnSrvAliasSlot& slot : copy->aliases) {
            EXPECT_EQ(slot.alias, nullptr);
            EXPECT_EQ(slot.combinations, nullptr);
        }
        EXPECT_EQ(check_hash(o.get()), "");
        EXPECT_EQ(otlFreeItem(session.get(), copy, 2), 0);
        EXPECT_EQ(heap.live_blocks(), base);
        ASSERT_LT(n, 40u);
    }
}

TEST(DtsAlias, GetSetDeleteAndRefusals) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "aliastable Long\nD\n");
    o->verified = 1;
    // The limit for an alias is 30 bytes: the first row just fits and the second is one too long.
    // The second aims at the same member and table as the first, so the check after the loop also
    // shows that a refused alias does not replace the stored one.
    const struct {
        const char* name;
        const char* member;
        const char* alias;
        const char* table;
        std::int32_t want;
    } kCases[] = {
        {"30 bytes", "q-t-d", "Quarter to date, the whole 30.", "Long", 0},
        {"31 bytes", "Q-T-D", "Quarter to date, the whole 31..", "Long", CVNOTL_BAD_ALIAS},
        {"breaking the name rule", "Q-T-D", "-q", nullptr, CVNOTL_BAD_ALIAS},
        {"empty", "Q-T-D", "", nullptr, CVNOTL_BAD_ALIAS},
        {"an unknown DTS member", "Q-T-X", "Q", nullptr, CVNOTL_NOT_DTS_MEMBER},
        {"an empty DTS member", "", "Q", nullptr, CVNOTL_NOT_DTS_MEMBER},
        {"an unknown table", "Q-T-D", "Q", "Nope", CVNOTL_NO_ALIAS_TABLE},
        {"the default table", "Y-T-D", "Year", "", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nxShrOtlSetDTSMemberAlias(o.get(), c.member, c.alias, c.table), c.want);
    }
    // The rows show the positions: slot 4 is Q-T-D and slot 1 is Y-T-D, and the inner index is the
    // alias table, with Long at 1.
    EXPECT_STREQ(o->dts[4]->aliases[1], "Quarter to date, the whole 30.");
    EXPECT_STREQ(o->dts[1]->aliases[0], "Year");
    char* text = nullptr;
    EXPECT_EQ(nxShrOtlGetDTSMemberAlias(o.get(), "Q-T-D", "LONG", &text), 0);
    EXPECT_STREQ(text, "Quarter to date, the whole 30.");
    EXPECT_EQ(TestHeap::release(text), 0);
    EXPECT_EQ(nxShrOtlGetDTSMemberAlias(o.get(), "Q-T-D", nullptr, &text), 0);
    // A member without an alias in the table is no error: the call succeeds and gives NULL. The
    // text got before it was a copy for the caller to release.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(nxShrOtlGetDTSMemberAlias(o.get(), nullptr, nullptr, &text), CVNOTL_NOT_DTS_MEMBER);
    EXPECT_EQ(nxShrOtlGetDTSMemberAlias(o.get(), "Q-T-D", "Nope", &text), CVNOTL_NO_ALIAS_TABLE);
    EXPECT_EQ(nxShrOtlDeleteDTSMemberAlias(o.get(), "W-T-D", "Nope"), CVNOTL_NO_ALIAS_TABLE);
    EXPECT_EQ(nxShrOtlDeleteDTSMemberAlias(o.get(), "nope", nullptr), CVNOTL_NOT_DTS_MEMBER);
    EXPECT_EQ(nxShrOtlDeleteDTSMemberAlias(o.get(), "q-t-d", "Long"), 0);
    // The aliases lie in fixed fields inside the slot, so a deleted one is an empty text, not a
    // NULL pointer.
    EXPECT_EQ(o->dts[4]->aliases[1][0], '\0');
    EXPECT_EQ(o->verified, 1) << "DTS aliases leave the verified flag";
    // No read-only check.
    o->read_only = 1;
    EXPECT_EQ(nxShrOtlSetDTSMemberAlias(o.get(), "D-T-D", "Day", nullptr), 0);
}

}  // namespace
}  // namespace cvn::outline::test
