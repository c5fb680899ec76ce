// Owner-drawn combo boxes: fixed and variable line heights, with and
// without strings; what the owner is asked to measure and draw (the closed
// field and the dropped-down lines), item data, and the dump.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

using OwnerCombo = WinuiTest;

// Takes owner-drawn combo boxes through creation, filling, closed painting and dropped-down
// painting, and compares the parent's log and the recorded draw operations with exact
// expectations. The recording parent from the shared fixture answers each measure request with 20
// and paints "data N", which is where the heights and texts expected here come from. Because
// take_log empties the log, a check sees just what arrived since the one before it, so moving a
// call across a take_log changes the result.
int count_of(const std::vector<std::string>& log, const std::string& line) {
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

TEST_F(OwnerCombo, MeasuresDrawsAndKeepsItemData) {
    // A fixed-height box asks for measures twice while being created and not again for added
    // lines. A variable one asks once at creation and once for each added line, so two lines give
    // 2 * 1 = 2 requests.
    const struct {
        const char* name;
        std::uint32_t style;
        int measures_at_create;
        int measures_per_item;
        bool strings;
    } cases[] = {
        {"fixed without strings", CBS_OWNERDRAWFIXED, 2, 0, false},
        {"fixed with strings", CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 2, 0, true},
        {"variable without strings", CBS_OWNERDRAWVARIABLE, 1, 1, false},
        {"variable with strings", CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the fixture or the previous case logged, so the count after creation covers
        // creation alone.
        take_log();
        const Hwnd combo = child(kComboBoxClass, "", CBS_DROPDOWNLIST | c.style, 7);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(count_of(take_log(), "measureitem #7"), c.measures_at_create);
        // Without strings the lParam of an added line is its item data.
        const char* texts[] = {"alpha", "beta"};
        for (int i = 0; i < 2; ++i) {
            const LParam lp = c.strings ? reinterpret_cast<LParam>(texts[i]) : LParam{11 * (i + 1)};
            EXPECT_EQ(send_message(combo, CB_ADDSTRING, 0, lp), i);
        }
        // With strings the lParam carried the text, so the data is set separately to the same 11
        // and 22; from here on the four cases share one set of painting checks.
        if (c.strings) {
            send_message(combo, CB_SETITEMDATA, 0, 11);
            send_message(combo, CB_SETITEMDATA, 1, 22);
        }
        EXPECT_EQ(count_of(take_log(), "measureitem #7"), 2 * c.measures_per_item);
        EXPECT_EQ(send_message(combo, CB_GETITEMDATA, 1), 22);
        EXPECT_EQ(send_message(combo, CB_GETITEMHEIGHT, static_cast<WParam>(-1)), 20);  // the field
        EXPECT_EQ(send_message(combo, CB_GETITEMHEIGHT, 1), 20);
        // Without strings CB_GETLBTEXT writes the item data itself and returns its size, so the
        // buffer must hold a whole intptr_t.
        if (!c.strings) {
            std::intptr_t data = 0;
            EXPECT_EQ(send_message(combo, CB_GETLBTEXT, 1, reinterpret_cast<LParam>(&data)),
                      static_cast<LResult>(sizeof data));
            EXPECT_EQ(data, 22);
        }
        // Closed: the owner draws the field with the selection.
        send_message(combo, CB_SETCURSEL, 1);
        update_window(combo);
        EXPECT_EQ(take_log(), (std::vector<std::string>{"drawitem #7 item 1 state 0"}));
        // "data 22" is 7 characters of 8 pixels, so the text runs from 2 to 58; it is 16 high,
        // from 1 to 17.
        EXPECT_EQ(to_text(painted(combo)),
                  "fill (0,0)-(184,20) ffffff\ntext (2,1)-(58,17) \"data 22\" 000000 on ffffff\n");
        // Dropped down: the field, then every line below it, the selection selected.
        send_message(combo, CB_SHOWDROPDOWN, 1);
        update_window(combo);
        // In "command 7 #7" the first 7 is the notification code from the high word of wParam, the
        // second the control's id.
        EXPECT_EQ(take_log(),
                  (std::vector<std::string>{"command 7 #7", "drawitem #7 item 1 state 0",
                                            "drawitem #7 item 0 state 0", "drawitem #7 item 1 state 1"}));
        const std::string list = to_text(painted(combo));
        EXPECT_NE(list.find("fill (0,20)-(200,40) ffffff\ntext (2,21)-(58,37) \"data 11\""),
                  std::string::npos)
            << list;
        EXPECT_NE(list.find("fill (0,40)-(200,60) 800000\ntext (2,41)-(58,57) \"data 22\""),
                  std::string::npos)
            << list;
        const std::string d = dump(combo);
        EXPECT_NE(d.find("ownerdraw field=20"), std::string::npos) << d;
        EXPECT_NE(d.find(c.strings ? "\"beta\" data=22 height=20" : "- data=22 height=20"), std::string::npos)
            << d;
        destroy_window(combo);
    }
}

// Focus is what changes the closed field: without it the selected line is drawn with state 0, with
// it the state is ODS_SELECTED | ODS_FOCUS, that is 1 + 16 = 17. The log must hold this one line,
// so the field is drawn just once.
TEST_F(OwnerCombo, FocusedFieldIsDrawnSelected) {
    const Hwnd combo = child(kComboBoxClass, "", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 9);
    send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<LParam>("one"));
    send_message(combo, CB_SETCURSEL, 0);
    set_focus(combo);
    take_log();
    update_window(combo);
    const auto log = take_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "drawitem #9 item 0 state " + std::to_string(ODS_SELECTED | ODS_FOCUS));
}

}  // namespace
}  // namespace cvn::winui::test
