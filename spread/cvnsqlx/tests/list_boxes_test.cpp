// The named list in list and combo boxes: filling and reading back names,
// selection marks, the current entry and the horizontal extent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/winui/controls.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "ini_world.hpp"
#include "list_names.hpp"
#include "named_list.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;

class SqlxListBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        ui::reset();
        parent = ui::create_window("static", "Parent", ui::WS_VISIBLE, 0, 0, 400, 300, nullptr, 0);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { ui::reset(); }
    ui::Hwnd child(std::string_view cls, std::uint32_t style, int id) {
        return ui::create_window(cls, "", ui::WS_CHILD | ui::WS_VISIBLE | style, 10, 10, 100, 100, parent,
                                 id);
    }
    static std::string marks(ui::Hwnd list) {
        std::string s;
        const auto n = ui::send_message(list, ui::LB_GETCOUNT);
        for (ui::LParam i = 0; i < n; ++i)
            s += ui::send_message(list, ui::LB_GETSEL, static_cast<ui::WParam>(i)) ? '1' : '0';
        return s;
    }
    ui::Hwnd parent = nullptr;
};

TEST_F(SqlxListBoxes, MultipleSelectionRoundTripsItsMarks) {
    CNamedList columns;
    columns.AddTokens("ID+,NAME-,CITY+,A_MUCH_LONGER_COLUMN_NAME-");
    const ui::Hwnd list = child("listbox", ui::LBS_MULTIPLESEL, 101);
    columns.FillListBox(list);
    EXPECT_EQ(ui::send_message(list, ui::LB_GETCOUNT), 4);
    EXPECT_EQ(marks(list), "1010");
    const auto extent = ui::send_message(list, ui::LB_GETHORIZONTALEXTENT);
    EXPECT_GT(extent, 0);

    // The user takes NAME in; the list read back carries the new marks.
    ui::send_message(list, ui::LB_SETSEL, 1, 1);
    CNamedList back;
    back.AddEntry("stale");
    back.ReadListBox(list);
    EXPECT_TRUE(back.selection_mode());
    EXPECT_EQ(back.JoinEntries(), "ID+,NAME+,CITY+,A_MUCH_LONGER_COLUMN_NAME-");
    EXPECT_EQ(back.JoinSelected(), "ID, NAME, CITY");

    // Filling again from an empty list clears the box and its extent.
    CNamedList().FillListBox(list);
    EXPECT_EQ(ui::send_message(list, ui::LB_GETCOUNT), 0);
    EXPECT_EQ(ui::send_message(list, ui::LB_GETHORIZONTALEXTENT), 0);
}

TEST_F(SqlxListBoxes, SingleSelectionGivesTheCurrentEntry) {
    CNamedList tables;
    tables.AddTokens("SALES,COSTS,REGION");
    tables.SetCurrentIndex(2);
    const ui::Hwnd list = child("listbox", ui::LBS_NOTIFY, 102);
    tables.FillListBox(list);
    EXPECT_EQ(ui::send_message(list, ui::LB_GETCURSEL), 2);

    ui::send_message(list, ui::LB_SETCURSEL, 1);
    CNamedList back;
    back.ReadListBox(list);
    EXPECT_FALSE(back.selection_mode());
    EXPECT_EQ(back.GetCurrentName(), "COSTS");

    // Nothing selected: the first item is current.
    ui::send_message(list, ui::LB_SETCURSEL, static_cast<ui::WParam>(-1));
    back.ReadListBox(list);
    EXPECT_EQ(back.GetCurrentIndex(), 0);
    EXPECT_EQ(back.GetCurrentName(), "SALES");
}

// A list rebuilt from its box takes each item whole: a rule, table or
// column ending in "+" or "-" keeps that character, and the box's own
// selection (not the name's last character) marks the selected entries.
// Saved and read back in a fresh load, the names are the same.
TEST_F(SqlxListBoxes, ItemsEndingInAMarkAreTakenWhole) {
    IniWorld w;
    const ui::Hwnd single = child("listbox", ui::LBS_NOTIFY, 104);
    const ui::Hwnd multi = child("listbox", ui::LBS_MULTIPLESEL, 105);
    for (const char* item : {"65+:AGE = 65", "T-", "plain"}) {
        ui::send_message(single, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LParam>(item));
        ui::send_message(multi, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LParam>(item));
    }
    ui::send_message(multi, ui::LB_SETSEL, 1, 1);
    CNamedList rules;
    rules.ReadListBox(single);
    EXPECT_EQ(testing::names(rules), (std::vector<std::string>{"65+:AGE = 65", "T-", "plain"}));
    EXPECT_FALSE(rules.selection_mode());
    CNamedList columns;
    columns.ReadListBox(multi);
    EXPECT_EQ(columns.JoinEntries(), "65+:AGE = 65-,T-+,plain-");
    EXPECT_EQ(columns.JoinSelected(), "T-");

    RefusedWrites refused;
    rules.SaveSection("P.Rules.D", refused);
    columns.SaveSection("P.Columns", refused);
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(w.text(), testing::crlf({"[P.Rules.D]", "1=65+:AGE = 65", "2=T-", "3=plain", "", "[P.Columns]",
                                       "1=65+:AGE = 65", "2=T-", "3=plain"}));
    CNamedList rules_back;
    rules_back.LoadSection("P.Rules.D");
    EXPECT_EQ(testing::names(rules_back), testing::names(rules));
}

TEST_F(SqlxListBoxes, ComboWithoutSelectionHasNoCurrentEntry) {
    CNamedList profiles;
    profiles.AddTokens("Sales,Costs");
    profiles.SetCurrentIndex(1);
    const ui::Hwnd combo = child("combobox", ui::CBS_DROPDOWNLIST, 103);
    profiles.FillComboBox(combo);
    EXPECT_EQ(ui::send_message(combo, ui::CB_GETCOUNT), 2);
    EXPECT_EQ(ui::send_message(combo, ui::CB_GETCURSEL), 1);

    CNamedList back;
    back.ReadComboBox(combo);
    EXPECT_EQ(back.GetCurrentName(), "Costs");

    ui::send_message(combo, ui::CB_SETCURSEL, static_cast<ui::WParam>(-1));
    back.ReadComboBox(combo);
    EXPECT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetCurrentIndex(), -1);
    EXPECT_EQ(back.GetCurrentName(), "");
}

}  // namespace
}  // namespace cvn::sqlx
