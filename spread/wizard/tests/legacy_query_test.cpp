// Query files below version 4: no options records ("Default" options) and
// legacy selection records turned into selection chains.
#include <gtest/gtest.h>

#include "query_file.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

using cvn::test::val;

TEST(LegacyQuery, VersionZeroGetsDefaultOptionsAndLegacyChains) {
    WizardWorld w;
    const std::size_t before = w.heap.live_blocks();
    {
        auto m = w.model();
        ASSERT_EQ(read_bytes(w, *m, fixture("v0_legacy")).code(), 0);
        EXPECT_EQ(m->dim_count, 3);
        ASSERT_EQ(m->page.size(), 1u);
        EXPECT_EQ(m->page.at(0)->text, "Time");
        EXPECT_EQ(m->column.at(0)->text, "Region");
        EXPECT_EQ(m->row.at(0)->text, "Item");
        EXPECT_EQ(m->edited, (std::vector<std::int32_t>{0, 1, 0}));
        ASSERT_EQ(m->options.size(), 3u);
        for (const auto& o : m->options) {
            SCOPED_TRACE(o->name);
            EXPECT_EQ(o->use_aliases, 0);
            EXPECT_EQ(o->alias_table, "Default");
            EXPECT_EQ(o->suppress_shared, 0);
        }
        EXPECT_EQ(val(m->options_for("Time")->selection), nullptr);
        EXPECT_EQ(val(m->options_for("Item")->selection), nullptr);

        // East; West with its pattern item W*; the relationship item of
        // West; the relationship item of North (North itself, all of whose
        // items were relationships, is not in the chain).
        struct Want {
            std::uint32_t type;
            const char* text;
            std::uint16_t link;
            std::int64_t value;  // -1: no value block
        };
        const Want heads[] = {{1, "East", 1, -1}, {2, "West", 1, -1}, {4, "West", 1, 3}, {4, "North", 1, 1}};
        const msl_data5_t* node = m->options_for("Region")->selection;
        const msl_data5_t* previous = nullptr;
        for (const Want& want : heads) {
            SCOPED_TRACE(want.text);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(val(node->type), want.type);
            EXPECT_STREQ(node->text, want.text);
            EXPECT_EQ(val(node->link), want.link);
            EXPECT_EQ(val(node->previous), previous);
            if (want.value < 0) {
                EXPECT_EQ(val(node->value), nullptr);
            } else {
                ASSERT_NE(val(node->value), nullptr);
                EXPECT_EQ(*val(node->value), static_cast<std::uint32_t>(want.value));
            }
            previous = node;
            node = node->next_condition;
        }
        EXPECT_EQ(node, nullptr);
        const msl_data5_t* west = m->options_for("Region")->selection->next_condition;
        ASSERT_NE(val(west->next_item), nullptr);
        EXPECT_EQ(val(west->next_item->type), 5u);
        EXPECT_STREQ(west->next_item->text, "W*");
        EXPECT_EQ(val(west->next_item->link), 2);
        EXPECT_EQ(val(west->next_item->previous), west);
        EXPECT_EQ(val(west->next_item->next_item), nullptr);
    }
    // North's node and its value block went when it was left out.
    EXPECT_EQ(w.heap.live_blocks(), before);
}

TEST(LegacyQuery, LaterItemsOfAConditionFollowTheFirst) {
    WizardWorld w;
    std::vector<std::uint8_t> bytes = fixture("v0_legacy");
    // West's second item (condition type at file offset 964) made a
    // generation: a second item of West, after W*, with flags word 4.
    ASSERT_EQ(bytes[964], 4);
    bytes[964] = 2;
    auto m = w.model();
    ASSERT_EQ(read_bytes(w, *m, bytes).code(), 0);
    const msl_data5_t* west = m->options_for("Region")->selection->next_condition;
    ASSERT_NE(west, nullptr);
    const msl_data5_t* first = west->next_item;
    ASSERT_NE(first, nullptr);
    const msl_data5_t* second = first->next_item;
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->text, "Wx");
    EXPECT_EQ(val(second->type), 5u);
    EXPECT_EQ(val(second->link), 4);
    EXPECT_EQ(val(second->previous), first);
    EXPECT_EQ(val(second->value), nullptr);
    // Then North's relationship item.
    ASSERT_NE(val(west->next_condition), nullptr);
    EXPECT_STREQ(west->next_condition->text, "North");
}

TEST(LegacyQuery, DamagedLegacyRunsAreRefusedWithoutLeaks) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        int width;
    };
    const Case cases[] = {
        {"a legacy count past the records", 609, 9, 2},
        {"a legacy count of every record there could be", 609, 0xFFFF, 2},
        {"an item count past the dimension's records", 790, 5, 4},
        {"an item count of a lifetime", 790, 0xFFFFFFFF, 4},
        {"a legacy record of a type no legacy record has", 612, 2, 2},
        // Member names go into the report script between quotes.
        {"a member name that ends its quotes", 615, '"', 1},
        {"a pattern item with a line break", 797, '\n', 1},
    };
    WizardWorld w;
    const std::size_t before = w.heap.live_blocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = fixture("v0_legacy");
        for (int i = 0; i < c.width; ++i) bytes[c.offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        auto m = w.model();
        EXPECT_EQ(read_bytes(w, *m, bytes).code(), 1);
        m.reset();
        EXPECT_EQ(w.heap.live_blocks(), before);
    }
}

TEST(LegacyQuery, AllocationFailuresGiveCode4AndLeaveNothing) {
    WizardWorld w;
    const std::vector<std::uint8_t> bytes = fixture("v0_legacy");
    sweep_read_allocations(w, bytes, {kNoMemory});
}

}  // namespace
}  // namespace cvn::wizard::test
