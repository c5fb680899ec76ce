// The outline list's name and DTS modes and its aliases against the test
// server: generation, level and DTS lines, alias tables (over-long, the
// current one, another one), OLB_SELECTNAME, and the selection name
// blocks of OLB_GETSELECTIONS compared with hand-written bytes.
#include <gtest/gtest.h>

#include "olb_world.hpp"

namespace cvn::olb::test {
namespace {

using OutlineModes = OlbWorld;

// A selection name block's bytes; the block is freed.
std::vector<std::uint8_t> take_block(std::uint32_t block) {
    // Copies the whole allocation, not only the part up to a zero byte, so the comparisons below
    // also check the block's exact size and its terminator.
    std::vector<std::uint8_t> out;
    // A zero handle stands for no selection and gives an empty vector, with nothing to lock or
    // free.
    if (block == 0) return out;
    const auto* p = static_cast<const std::uint8_t*>(w32::GlobalLock(block));
    out.assign(p, p + w32::GlobalSize(block));
    w32::GlobalUnlock(block);
    // GlobalFree answers 0 on success, so this also checks that the block was the caller's to
    // free. Each block can therefore be taken only once.
    EXPECT_EQ(w32::GlobalFree(block), 0u);
    return out;
}

// Takes a string_view because the expected bytes hold a zero: callers pass the length, since a
// plain C string would stop at that zero.
std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST_F(OutlineModes, ModesShowNamesAndDtsMembersWithAliasesOn) {
    dialog(LBS_EXTENDEDSEL);
    setup("Year", 0, 1);  // aliases of the Default table
    EXPECT_EQ(lines(), (std::vector<std::string>{"Year", "Q1", "Q2"}));
    struct Case {
        std::uint32_t mode;
        std::vector<std::string> want;
    };
    // All cases run on one control, so each switch starts from the previous mode's lines; the last
    // returns to the tree. Only generation 2 and level 0 have names of their own, so the others
    // show as Gen1,Year or Lev1,Year.
    const Case cases[] = {
        {1, {"Gen1,Year", "Quarters", "Gen3,Year"}},
        {2, {"Months", "Lev1,Year", "Lev2,Year"}},
        // A query outline gives no DTS aliases: the names show.
        {3, {"H-T-D", "Q-T-D"}},
        {0, {"Year", "Q1", "Q2"}},
    };
    for (const Case& c : cases) {
        send_message(control, OLB_SETMODE, 0, c.mode);
        EXPECT_EQ(lines(), c.want) << "mode " << c.mode;
        // The tree counts the whole dimension, collapsed members included: Year, two quarters and
        // four months make 7. The other modes count just their lines.
        EXPECT_EQ(send_message(control, OLB_GETMEMBERCOUNT),
                  static_cast<LResult>(c.mode == 0 ? 7 : c.want.size()));
    }
    // Mode 1 as the user sees it.
    send_message(control, OLB_SETMODE, 0, 1);
    // The dump shows drawn text, so the pending paint has to run first. Name lines carry neither a
    // mark nor a child count.
    pump_messages();
    EXPECT_EQ(dump(control),
              "CvnOutlineListbox #1000 \"\"\n"
              "  listbox #1 \"\" items=3 sel=[] caret=-1 top=0\n"
              "      \"\" drawn: \"Gen1,Year\"\n"
              "      \"\" drawn: \"Quarters\"\n"
              "      \"\" drawn: \"Gen3,Year\"\n");
}

TEST_F(OutlineModes, AliasTableChangesOnlyForAnotherValidName) {
    dialog(LBS_EXTENDEDSEL);
    setup("Year", 0, 1);
    // The caret moves to -1 whenever the list is emptied and refilled.
    const auto refilled = [&] {
        const bool was = send_message(control, LB_GETCARETINDEX) == -1;
        send_message(control, LB_SETCARETINDEX, 2);
        return was;
    };
    // Arms the first check; without it the caret would still be at -1 from setup and look like a
    // refill.
    send_message(control, LB_SETCARETINDEX, 2);
    const std::string too_long(31, 'T');
    send_message(control, OLB_SETALIASTABLE, 0, reinterpret_cast<LParam>(too_long.c_str()));
    EXPECT_FALSE(refilled());
    // Differs from "Default" only in case, and still counts as the same table.
    send_message(control, OLB_SETALIASTABLE, 0, reinterpret_cast<LParam>("default"));  // the current one
    EXPECT_FALSE(refilled());
    send_message(control, OLB_SETALIASTABLE, 0, 0);  // null is "Default" too
    EXPECT_FALSE(refilled());
    EXPECT_EQ(lines(), (std::vector<std::string>{"Year", "Q1", "Q2"}));
    send_message(control, OLB_SETALIASTABLE, 0, reinterpret_cast<LParam>("LongNames"));
    EXPECT_TRUE(refilled());
    // Qtr2 has no alias in LongNames, so its member name shows instead.
    EXPECT_EQ(lines(), (std::vector<std::string>{"Year", "First Quarter", "Qtr2"}));
    send_message(control, OLB_SETALIASES, 0, 0);
    EXPECT_TRUE(refilled());
    EXPECT_EQ(lines(), (std::vector<std::string>{"Year", "Qtr1", "Qtr2"}));
    send_message(control, OLB_SETALIASES, 0, 0);  // unchanged
    EXPECT_FALSE(refilled());
}

TEST_F(OutlineModes, SetupNeverWritesAnOverLongTableName) {
    dialog(LBS_EXTENDEDSEL);
    const std::string forty(40, 'L');
    setup("Year", 0, 1, forty.c_str());
    EXPECT_EQ(lines(), (std::vector<std::string>{"Year", "Q1", "Q2"}));  // "Default" kept
}

TEST_F(OutlineModes, SelectNameFindsDtsLinesByNameOnly) {
    dialog(LBS_EXTENDEDSEL);
    setup("Year", 3, 1);
    // Drops what setup and focus may have posted, so the empty check below covers just the two
    // failed searches.
    take_notes();
    EXPECT_EQ(send_message(control, OLB_SELECTNAME, 0, reinterpret_cast<LParam>("Y-T-D")), 1);
    // HalfToDate is the alias of H-T-D, which is a line here, yet only the name is searched.
    EXPECT_EQ(send_message(control, OLB_SELECTNAME, 0, reinterpret_cast<LParam>("HalfToDate")), 1);
    EXPECT_TRUE(take_notes().empty());
    EXPECT_EQ(send_message(control, OLB_SELECTNAME, 0, reinterpret_cast<LParam>("Q-T-D")), 0);
    // The notification's lParam is the line number: Q-T-D is the second line, so 1.
    EXPECT_EQ(take_notes(), (std::vector<Note>{{OLBN_SELCHANGE, 1000, 1}}));
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 1);
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"Q-T-D"}));
    // Other modes answer 1.
    send_message(control, OLB_SETMODE, 0, 0);
    EXPECT_EQ(send_message(control, OLB_SELECTNAME, 0, reinterpret_cast<LParam>("Q-T-D")), 1);
}

TEST_F(OutlineModes, SelectionsComeAsLengthPrefixedBlocks) {
    dialog(LBS_EXTENDEDSEL);
    setup(nullptr);
    press_twice(mark_point(0));     // expand Year
    press_twice(mark_point(1, 2));  // and Qtr1
    press(text_point(1));           // Qtr1
    set_key_state(VK_CONTROL, true);
    press(text_point(2));  // and Jan
    set_key_state(VK_CONTROL, false);
    CvnOlbDimSelection recs[3];
    // Filled with a non-zero pattern so that the zero counts and blocks checked below must have
    // been written by the control.
    std::memset(recs, 0xAB, sizeof recs);
    // Without a root the control fills one record per dimension, in outline order, and answers the
    // array's address; with a root it fills one record and answers 0.
    EXPECT_EQ(send_message(control, OLB_GETSELECTIONS, 0, reinterpret_cast<LParam>(recs)),
              reinterpret_cast<LParam>(recs));
    EXPECT_STREQ(recs[0].dimension, "Year");
    EXPECT_EQ(cvn::test::val(recs[0].count), 2u);
    // Each name follows a byte holding its length, and a zero ends the list: 1+4 for Qtr1, 1+3 for
    // Jan and 1 for the end make 10.
    EXPECT_EQ(take_block(recs[0].block), bytes(std::string_view("\x04Qtr1\x03Jan\0", 10)));
    for (int i : {1, 2}) {
        EXPECT_EQ(cvn::test::val(recs[i].count), 0u);
        EXPECT_EQ(cvn::test::val(recs[i].block), 0u);
    }
    EXPECT_STREQ(recs[1].dimension, "Product");
    EXPECT_STREQ(recs[2].dimension, "Market");

    // Mode 1 with a root: the generation names, answered 0.
    send_message(control, OLB_SETROOT, 0, reinterpret_cast<LParam>("Year"));
    send_message(control, OLB_SETMODE, 0, 1);
    press(text_point(1));  // Quarters
    CvnOlbDimSelection one{};
    EXPECT_EQ(send_message(control, OLB_GETSELECTIONS, 0, reinterpret_cast<LParam>(&one)), 0);
    EXPECT_EQ(cvn::test::val(one.count), 1u);
    EXPECT_EQ(take_block(one.block), bytes(std::string_view("\x08Quarters\0", 10)));

    // Mode 3: the DTS lines' texts.
    send_message(control, OLB_SETMODE, 0, 3);
    send_message(control, OLB_SELECTNAME, 0, reinterpret_cast<LParam>("H-T-D"));
    // The record is reused: its old block was already freed by take_block, and the control
    // overwrites the handle.
    EXPECT_EQ(send_message(control, OLB_GETSELECTIONS, 0, reinterpret_cast<LParam>(&one)), 0);
    EXPECT_EQ(cvn::test::val(one.count), 1u);
    EXPECT_EQ(take_block(one.block), bytes(std::string_view("\x05H-T-D\0", 7)));
}

TEST_F(OutlineModes, DeselectAndClearInNameModes) {
    // With LBS_MULTIPLESEL each plain click toggles its own line, so two lines get selected
    // without the Ctrl key.
    dialog(LBS_MULTIPLESEL);
    setup("Year", 2);
    press(text_point(0));
    press(text_point(2));
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 2);
    send_message(control, OLB_DESELECT, 0, 0);
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 1);
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"Lev2,Year"}));
    send_message(control, OLB_CLEARSEL);
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 0);
    EXPECT_TRUE(selected_names().empty());
    // Asks the inner list box as well, since its own selection must be cleared along with the
    // control's.
    EXPECT_EQ(send_message(list, LB_GETSELCOUNT), 0);
    // Handles are for the tree only.
    CVN_HMEMBER handles[4] = {};
    EXPECT_EQ(send_message(control, OLB_GETSELHANDLES, 0, reinterpret_cast<LParam>(handles)), -1);
}

}  // namespace
}  // namespace cvn::olb::test
