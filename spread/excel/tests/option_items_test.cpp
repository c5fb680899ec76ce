// The option item tables against the layer's change records: each item's
// slot must land on the record field that the layer reads for that option,
// the refusal rules and bounds must be the ones the functions apply, and the
// argument order of the multi-option function must give the right items.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "option_items.hpp"

namespace cvn::excel {
namespace {

// The record field each global item must reach, by item number.
const void* global_field(const CslGlobalOptionsChange& c, int item) {
    // The record holds pointers, so callers compare addresses and not values. An item outside 1 to
    // 11 gives null, which can never equal the marker's address: a table row added without a case
    // here fails the slot test.
    switch (item) {
        case 1:
            return c.right_mouse;
        case 2:
            return c.double_click;
        case 3:
            return c.redizaroz;
        case 4:
            return c.unused4;
        case 5:
            return c.message_level;
        case 6:
            return c.display_unknowns;
        case 7:
            return c.route_messages;
        case 8:
            return c.purge_log;
        case 9:
            return c.retrieve_dblclk;
        case 10:
            return c.save_prompt;
        case 11:
            return c.dataless_nav;
        default:
            return nullptr;
    }
}

// Each item gets a fresh change with the marker in the item's slot alone, and the record must
// point at that marker from the field global_field names. A slot wired to a neighbouring field
// fails here.
TEST(GlobalOptionItems, EachSlotFillsItsOwnFieldOfTheChangeRecord) {
    static const std::int32_t marker = 1;
    std::set<int> slots;
    for (const GlobalOptionItem& g : kGlobalOptionItems) {
        SCOPED_TRACE(g.item);
        GlobalChange change;
        change.set(g.slot, &marker);
        const CslGlobalOptionsChange r = change.record();
        EXPECT_EQ(global_field(r, g.item), &marker);
        EXPECT_TRUE(slots.insert(g.slot).second) << "slot used twice";
        // An item number is not its slot: items 1 to 11 take eleven different slots, and item 11
        // goes to slot 10, never to 11.
        EXPECT_NE(g.slot, 11);
    }
    // The fixed slots: persistent connection off, both retrieval options on.
    GlobalChange change;
    // The loop takes references because the change keeps the address it is given. A copy of the
    // entry would leave the record pointing at a value that is gone after its turn.
    for (const FixedGlobalSlot& f : kFixedGlobalSlots) change.set(f.slot, &f.value);
    const CslGlobalOptionsChange r = change.record();
    ASSERT_NE(r.persistent_connection, nullptr);
    ASSERT_NE(r.first_retrieval_option, nullptr);
    ASSERT_NE(r.second_retrieval_option, nullptr);
    EXPECT_EQ(*r.persistent_connection, 0);
    EXPECT_EQ(*r.first_retrieval_option, 1);
    EXPECT_EQ(*r.second_retrieval_option, 1);
}

TEST(GlobalOptionItems, KindsKeysAndInversion) {
    struct Case {
        int item;
        const char* argument;
        const char* key;
        OptionKind kind;
        bool inverted;
    };
    const Case cases[] = {
        {1, "rtMouse", "RightMouse", OptionKind::Boolean, false},
        {4, "mbrSelect", nullptr, OptionKind::Boolean, false},
        {5, "messLevel", "ErrorLevel", OptionKind::Number, false},
        {9, "enableANX", "RetrieveOnDblClk", OptionKind::Boolean, true},
        {11, "enableDatalessNav", "DatalessNav", OptionKind::Boolean, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const GlobalOptionItem* g = global_option_item(c.item);
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(g->argument, c.argument);
        if (c.key == nullptr) {
            EXPECT_EQ(g->ini_key, nullptr);
        } else {
            EXPECT_STREQ(g->ini_key, c.key);
        }
        EXPECT_EQ(g->kind, c.kind);
        EXPECT_EQ(g->inverted, c.inverted);
    }
    int inverted = 0;
    // The rows above sample five items; this count runs over the whole table, so a second inverted
    // item among the others fails too.
    for (const GlobalOptionItem& g : kGlobalOptionItems) inverted += g.inverted ? 1 : 0;
    EXPECT_EQ(inverted, 1) << "only enableANX is stored inverted";
    EXPECT_EQ(global_option_item(5)->low, 1);
    EXPECT_EQ(global_option_item(5)->high, 4);
    for (int item : {0, 12, -1}) EXPECT_EQ(global_option_item(item), nullptr) << item;
}

// The record field each sheet item must reach.
const void* sheet_field(const CslSheetOptionsChange& c, int item) {
    // Cases run from 1 to 30 without 20, so 29 items have a field. Item 20 gives null, like a
    // number beyond 30.
    switch (item) {
        case 1:
            return c.zoom_level;
        case 2:
            return c.include_selection;
        case 3:
            return c.within_group;
        case 4:
            return c.remove_unselected;
        case 5:
            return c.indent;
        case 6:
            return c.suppress_missing;
        case 7:
            return c.suppress_zero;
        case 8:
            return c.suppress_underscore;
        case 9:
            return c.missing_label;
        case 10:
            return c.update_mode;
        case 11:
            return c.preserve_retrieve;
        case 12:
            return c.adjust_columns;
        case 13:
            return c.use_aliases;
        case 14:
            return c.alias_table;
        case 15:
            return c.template_retrieval;
        case 16:
            return c.free_form;
        case 17:
            return c.sort_rows;
        case 18:
            return c.use_styles;
        case 19:
            return c.noaccess_label;
        case 21:
            return c.preserve_keep;
        case 22:
            return c.preserve_zoom;
        case 23:
            return c.formula_fill;
        case 24:
            return c.name_and_alias;
        case 25:
            return c.repeat_labels;
        case 26:
            return c.wizard_options;
        case 27:
            return c.latest_on;
        case 28:
            return c.latest_member;
        case 29:
            return c.carried1;
        case 30:
            return c.carried2;
        default:
            return nullptr;
    }
}

TEST(SheetOptionItems, EachSlotFillsItsOwnFieldOfTheChangeRecord) {
    static const char marker[] = "x";
    std::set<int> slots;
    for (const SheetOptionItem& s : kSheetOptionItems) {
        SCOPED_TRACE(s.item);
        // The table keeps a row for this number, but with kind None, and the lookup must hide it.
        // The loop moves on before the row's slot is used, so it is not counted below.
        if (s.item == kSheetItemMissing) {
            EXPECT_EQ(s.kind, OptionKind::None);
            EXPECT_EQ(sheet_option_item(s.item), nullptr);
            continue;
        }
        ASSERT_GE(s.slot, 0);
        SheetChange change;
        change.set(s.slot, marker);
        const CslSheetOptionsChange r = change.record();
        EXPECT_EQ(sheet_field(r, s.item), static_cast<const void*>(marker));
        EXPECT_TRUE(slots.insert(s.slot).second) << "slot used twice";
    }
    // Thirty numbers less the one missing leave 29 slots. The count also catches a row dropped
    // from the table, which the loop by itself would not notice.
    EXPECT_EQ(slots.size(), 29u);
}

TEST(SheetOptionItems, RefusalRulesAndBounds) {
    struct Rule {
        int item;
        std::array<std::uint16_t, 2> blocked_by;
        std::uint16_t message;
    };
    // The pair lists the items that block the change while they are on, with 0 filling an unused
    // second place. Order counts, as the arrays are compared place by place: item 22 must hold 24
    // and then 4, the order in which CvnSetSheetOption reads them.
    const Rule rules[] = {
        {4, {22, 0}, 654},  {6, {11, 0}, 648},  {7, {11, 0}, 649},   {11, {6, 7}, 655},
        {21, {24, 0}, 656}, {22, {24, 4}, 655}, {24, {22, 21}, 650},
    };
    std::set<int> ruled;
    for (const Rule& r : rules) {
        SCOPED_TRACE(r.item);
        const SheetOptionItem* s = sheet_option_item(r.item);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->blocked_by, r.blocked_by);
        EXPECT_EQ(s->refusal, r.message);
        ruled.insert(r.item);
    }
    // Items outside the rules must carry no message number, so a rule added to the table without a
    // line above fails.
    for (const SheetOptionItem& s : kSheetOptionItems) {
        if (ruled.count(s.item) == 0) {
            EXPECT_EQ(s.refusal, 0) << s.item;
        }
    }
    EXPECT_EQ(sheet_option_item(1)->kind, OptionKind::Level);
    EXPECT_EQ(sheet_option_item(1)->high, 7);
    EXPECT_EQ(sheet_option_item(5)->kind, OptionKind::Number);
    EXPECT_EQ(sheet_option_item(5)->high, 3);
    for (int item : {9, 14, 19, 28}) EXPECT_EQ(sheet_option_item(item)->kind, OptionKind::Text) << item;
    for (int item : {29, 30}) EXPECT_EQ(sheet_option_item(item)->kind, OptionKind::Carried) << item;
}

TEST(SheetOptionItems, ReadableAndSettableItems) {
    struct Case {
        int item;
        bool readable;
        bool settable;
    };
    // Items 29 and 30 can be read but not set, so the two functions differ there. Both refuse 20,
    // although it lies inside the range, just as they refuse 0, 31 and -5 outside it.
    const Case cases[] = {{0, false, false},  {1, true, true},    {19, true, true},
                          {20, false, false}, {28, true, true},   {29, true, false},
                          {30, true, false},  {31, false, false}, {-5, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(sheet_item_readable(c.item), c.readable) << c.item;
        EXPECT_EQ(sheet_item_settable(c.item), c.settable) << c.item;
    }
}

TEST(SheetOptionItems, MultiOptionArgumentsInOrder) {
    const char* const names[] = {"drLevel",      "incSel",     "selOnly",  "onlyMode",  "indent",
                                 "supMiss",      "supZero",    "supUnder", "missAlias", "updateMode",
                                 "preForms",     "adjustCols", "autoSort", "aliases",   "aliasTab",
                                 "tempRetrieve", "V2X"};
    // The names and the item array are walked with one index, so their sizes must agree before the
    // loop starts.
    ASSERT_EQ(std::size(names), kSheetOptionsArgumentItems.size());
    for (std::size_t i = 0; i < kSheetOptionsArgumentItems.size(); ++i) {
        const SheetOptionItem* s = sheet_option_item(kSheetOptionsArgumentItems[i]);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_STREQ(s->argument, names[i]) << i;
        // Messages name an argument in their own words, such as drillLevel for drLevel, so each
        // needs a name number besides the text above.
        EXPECT_NE(s->message_name, 0) << i;
    }
    // autoSort sets item 17, aliases item 13: the argument order differs
    // from the item order there.
    EXPECT_EQ(kSheetOptionsArgumentItems[12], 17);
    // A table in plain item order would hold 13 and 14 in these two places.
    EXPECT_EQ(kSheetOptionsArgumentItems[13], 13);
}

TEST(StyleItems, KindsBoundsAndTypes) {
    struct Case {
        int item;
        OptionKind kind;
        int low;
        int high;
    };
    const Case cases[] = {{1, OptionKind::Boolean, 0, 0}, {2, OptionKind::Text, 0, 0},
                          {3, OptionKind::Number, 8, 72}, {7, OptionKind::Boolean, 0, 0},
                          {8, OptionKind::Number, 1, 16}, {9, OptionKind::Number, 1, 16},
                          {10, OptionKind::Boolean, 0, 0}};
    for (const Case& c : cases) {
        const StyleItem* s = style_item(c.item);
        ASSERT_NE(s, nullptr) << c.item;
        EXPECT_EQ(s->kind, c.kind) << c.item;
        EXPECT_EQ(s->low, c.low) << c.item;
        EXPECT_EQ(s->high, c.high) << c.item;
    }
    EXPECT_EQ(style_item(0), nullptr);
    EXPECT_EQ(style_item(11), nullptr);
    // The range goes past both ends and through the gap: 9 and 10 are refused between the valid 8
    // and 11, as are -1, 12 and 13.
    for (int t = -1; t <= 13; ++t) {
        const bool valid = (t >= 0 && t <= 8) || t == 11;
        EXPECT_EQ(style_type_valid(t), valid) << t;
        // Type 0 alone needs a dimension; the other types tried, invalid ones included, must
        // answer false.
        EXPECT_EQ(style_type_needs_dimension(t), t == 0) << t;
    }
}

}  // namespace
}  // namespace cvn::excel
