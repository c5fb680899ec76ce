// The layout page in whole runs against the test server's Acme/Plan (Time
// in the columns, Accounts in the rows, Region, Item and Version on the
// page): tiles dragged within and between the areas, the checks of Next,
// Back without checks, and member selection from a tile.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvn/test/golden.hpp"
#include "cvnoutlist.h"
#include "cvnwizard.h"
#include "panel.hpp"
#include "wizard_driving.hpp"
#include "wizard_app.hpp"
#include "wizard_page.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

using namespace cvn::winui;
using Names = std::vector<std::string>;

// Each test scripts the wizard's pages with a Driver first and then calls run(), which plays the
// scripts and returns when the wizard closes; a run ended by cancel returns 1. Page state has to
// be copied out inside a scripted step, while the dialog still exists. The member order matters:
// out keeps a pointer into buffer, so buffer is declared before it and must not be resized
// afterwards.
class LayoutPage : public ::testing::Test {
protected:
    LayoutPage() : w(true), buffer(65000, '\0'), out{buffer.data(), 65000, 5} { reset(); }
    std::int32_t run() { return CvnDataWizard(w.ctx, nullptr, nullptr, nullptr, nullptr, 0, &out, nullptr); }

    WizardWorld w;
    std::vector<char> buffer;
    CslWizardOutput out;
};

TEST_F(LayoutPage, DragsWithinAndBetweenTheAreas) {
    // The two flags start as true, the wrong answer, so a run that never reaches the reading step
    // fails the checks on them.
    struct Seen {
        Names page, column, row;
        VisibleWindow page_window;
        bool captured = true, confined = true;
    };
    struct Case {
        const char* name;
        std::function<void(DialogScript&)> drags;
        Names page, column, row;
        VisibleWindow page_window;
    };
    const Case cases[] = {
        {"a page tile onto the lower half of a column tile",
         [](DialogScript& s) {
             // The column area's tiles are 24 pixels high and the halves meet at 12. A drop at y
             // 20 on "Time" lands behind it, and one at y 5, in the next case, in front of it.
             drag(s, kPageArea, "Item", kColumnArea, {10, 20});
         },
         {"Region", "Version"},
         {"Time", "Item"},
         {"Accounts"},
         {0, 1}},
        {"onto its upper half",
         [](DialogScript& s) {
             drag(s, kPageArea, "Item", kColumnArea, {10, 5});
         },
         {"Region", "Version"},
         {"Item", "Time"},
         {"Accounts"},
         {0, 1}},
        {"onto an area's background",
         [](DialogScript& s) {
             // "Time" alone covers the first 24 pixels of the column area, so y 80 is background
             // and the tile is appended.
             drag(s, kPageArea, "Region", kColumnArea, {10, 80});
         },
         {"Item", "Version"},
         {"Time", "Region"},
         {"Accounts"},
         {0, 1}},
        {"within the page area, after the last",
         [](DialogScript& s) {
             // Page tiles are 79 pixels wide: x 218 lies 60 pixels into the third tile, past its
             // middle, so "Region" goes behind "Version".
             drag(s, kPageArea, "Region", kPageArea, {79 * 2 + 60, 5});
         },
         {"Item", "Version", "Region"},
         {"Time"},
         {"Accounts"},
         {0, 2}},
        {"released outside every area",
         [](DialogScript& s) {
             drag(s, kPageArea, "Item", 0, {3, 3});
         },
         {"Region", "Item", "Version"},
         {"Time"},
         {"Accounts"},
         {0, 2}},
        {"a fifth tile into an area of four moves the window",
         [](DialogScript& s) {
             // Three page tiles end at x 237, so the first drop at 300 hits the background. The
             // fourth tile then covers 237 to 315, and the second drop at 300 hits its right half.
             // Both therefore append, and the fifth tile moves the window from 0 to 3 on to 1 to
             // 4.
             drag(s, kColumnArea, "Time", kPageArea, {300, 5});
             drag(s, kRowArea, "Accounts", kPageArea, {300, 5});
         },
         {"Region", "Item", "Version", "Time", "Accounts"},
         {},
         {},
         {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        Driver d;
        d.when("1201").press(kNextButton);
        DialogScript& s = d.when("1202");
        c.drags(s);
        s.run([&](Hwnd dlg) {
             seen.page = panel(dlg, kPageArea).dimensions();
             seen.column = panel(dlg, kColumnArea).dimensions();
             seen.row = panel(dlg, kRowArea).dimensions();
             seen.page_window = panel(dlg, kPageArea).window;
             // A drag holds the mouse capture and confines the cursor. Both must be let go however
             // it ended, also when the tile was released outside the areas and nothing moved.
             seen.captured = get_capture() != nullptr;
             Rect r;
             seen.confined = get_clip_cursor(&r);
         }).press(IDCANCEL);
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(d.errors().empty());
        EXPECT_EQ(seen.page, c.page);
        EXPECT_EQ(seen.column, c.column);
        EXPECT_EQ(seen.row, c.row);
        EXPECT_EQ(seen.page_window, c.page_window);
        EXPECT_FALSE(seen.captured);
        EXPECT_FALSE(seen.confined);
    }
}

TEST_F(LayoutPage, NextChecksTheRowsAndColumnsAndBackDoesNot) {
    struct Case {
        const char* name;
        std::function<void(DialogScript&)> drags;
        const char* message;
    };
    // With both areas empty the message for both must come, not one of the single ones. In the
    // last case "Time" joins "Accounts" in the rows: x 90 lies beyond that one tile of 24 pixels,
    // so it is appended.
    const Case cases[] = {
        {"no row and no column",
         [](DialogScript& s) {
             drag(s, kColumnArea, "Time", kPageArea, {300, 5});
             drag(s, kRowArea, "Accounts", kPageArea, {300, 5});
         },
         "Je třeba zadat alespoň jednu řádkovou a jednu sloupcovou dimenzi."},
        {"no row",
         [](DialogScript& s) {
             drag(s, kRowArea, "Accounts", kPageArea, {300, 5});
         },
         "Je třeba zadat alespoň jednu řádkovou dimenzi."},
        {"no column",
         [](DialogScript& s) {
             drag(s, kColumnArea, "Time", kRowArea, {90, 5});
         },
         "Je třeba zadat alespoň jednu sloupcovou dimenzi."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Next: the message, the page stays, the lists already hold the tiles.
        {
            Driver d;
            bool written = false;
            d.when("1201").press(kNextButton);
            DialogScript& s = d.when("1202");
            c.drags(s);
            // The steps after Next belong to the same page's script, so they can only run if the
            // refusal has left the page open. They compare the model's three lists with the tiles
            // on show.
            s.press(kNextButton)
                .run([&](Hwnd dlg) {
                    const QueryModel& m = wizard().model;
                    written = item_texts(m.page) == panel(dlg, kPageArea).dimensions() &&
                              item_texts(m.column) == panel(dlg, kColumnArea).dimensions() &&
                              item_texts(m.row) == panel(dlg, kRowArea).dimensions();
                })
                .press(IDCANCEL);
            d.answer_message_box(IDOK, c.message);
            EXPECT_EQ(run(), 1);
            // An answer or a step still waiting here would mean that the message never came or
            // that the page closed too early.
            EXPECT_TRUE(d.unused().empty());
            ASSERT_EQ(d.message_boxes().size(), 1u);
            EXPECT_EQ(d.message_boxes()[0].caption, "Průvodce pro získávání dat Corvane");
            EXPECT_EQ(d.message_boxes()[0].type & MB_ICONMASK, MB_ICONERROR);
            EXPECT_TRUE(written) << "the lists are rebuilt before the checks";
        }
        // Back: no check, step 1 again.
        {
            Driver d;
            d.when("1201").press(kNextButton);
            DialogScript& s = d.when("1202");
            c.drags(s);
            s.press(kBackButton);
            // The second script for step 1 is used up only if Back really returns there, which the
            // check for unused scripts then proves.
            d.when("1201").press(IDCANCEL);
            EXPECT_EQ(run(), 1);
            EXPECT_TRUE(d.unused().empty());
            EXPECT_TRUE(d.message_boxes().empty());
        }
    }
}

TEST_F(LayoutPage, TheInsertionMarkerAndTheHighlightWhileDragging) {
    // The tile taken up gets the frame 109 at once; over the lower half of
    // the column tile the marker (106) sits at its bottom edge, over the
    // upper half at its top; outside every area it goes; the dropped tile
    // gets the frame 109.
    Driver d;
    std::vector<std::string> seen;
    // Lists the bitmaps painted as number, "and" for those drawn with SRCAND, and the top edge
    // measured from the column area's top. Measuring from there keeps the expected texts free of
    // the dialog's place on the screen.
    const auto page_marks = [&](Hwnd dlg) {
        std::string marks;
        for (const DrawOp& op : painted(dlg))
            if (op.kind == DrawOp::Bitmap)
                marks +=
                    op.text + (op.rop == SRCAND ? " and " : " ") +
                    std::to_string(op.rect.top - window_rect(find_dialog_control(dlg, kColumnArea)).top) +
                    ";";
        seen.push_back(marks);
    };
    d.when("1201").press(kNextButton);
    d.when("1202")
        .run([](Hwnd dlg) {
            CPanel& p = panel(dlg, kPageArea);
            // Tile 1 of the page area is "Item". The button stays down over the next steps, so
            // every move until the release belongs to one drag.
            mouse_input(p.tile(1).hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, {5, 5});
        })
        .run(page_marks)
        .run([](Hwnd dlg) {
            mouse_input(find_dialog_control(dlg, kColumnArea), WM_MOUSEMOVE, MK_LBUTTON, {10, 20});
        })
        .run(page_marks)
        .run([](Hwnd dlg) {
            // From y 20 to y 5 the pointer crosses the marker's threshold of 11. The marker goes
            // from 12 to -12, which is one tile height of 24 pixels.
            mouse_input(find_dialog_control(dlg, kColumnArea), WM_MOUSEMOVE, MK_LBUTTON, {10, 5});
        })
        .run(page_marks)
        .run([](Hwnd dlg) {
            mouse_input(dlg, WM_MOUSEMOVE, MK_LBUTTON, {3, 3});
        })
        .run(page_marks)
        .run([](Hwnd dlg) {
            // Released at y 20, the tile goes behind "Time" to index 1, so its frame is last seen
            // at 1 * 24 = 24.
            mouse_input(find_dialog_control(dlg, kColumnArea), WM_LBUTTONUP, 0, {10, 20});
        })
        .run(page_marks)
        .press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.errors().empty());
    // The page tile lies 52 pixels above the column area.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"109 -52;", "109 -52;106 and 12;", "106 and -12;", "", "109 24;"}));
}

TEST_F(LayoutPage, ADragShowsTheDragCursor) {
    Driver d;
    Hcursor during = nullptr;
    d.when("1201").press(kNextButton);
    d.when("1202")
        .run([](Hwnd dlg) {
            CPanel& p = panel(dlg, kPageArea);
            mouse_input(p.tile(1).hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, {5, 5});
        })
        .run([](Hwnd dlg) {
            // The cursor is read in a step of its own between this move and the release, since the
            // drag cursor is wanted only while the button is down.
            mouse_input(find_dialog_control(dlg, kColumnArea), WM_MOUSEMOVE, MK_LBUTTON, {10, 20});
        })
        .run([&](Hwnd) { during = get_cursor(); })
        .run([](Hwnd dlg) {
            mouse_input(find_dialog_control(dlg, kColumnArea), WM_LBUTTONUP, 0, {10, 20});
        })
        .press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.errors().empty());
    // Ruled out first, because a cursor that failed to load on both sides would otherwise compare
    // as equal.
    ASSERT_NE(during, nullptr);
    EXPECT_EQ(during, load_cursor("CVNWIZARD.DLL", "284"));
}

TEST_F(LayoutPage, TheColumnLimit) {
    // Columns: Time, Region and Item with the members each case chooses
    // (none: no selection, one column); Accounts the one row dimension.
    const Names months = {"Jan", "Feb", "Mar", "Apr",  "May",  "Jun",  "Jul",  "Aug", "Sep",
                          "Oct", "Nov", "Dec", "Qtr1", "Qtr2", "Qtr3", "Qtr4", "Year"};
    const Names cities = {"Boston", "Chicago", "Dallas", "Miami", "Atlanta"};
    const Names items = {"Tools", "Seeds", "Interior"};
    struct Case {
        const char* name;
        std::size_t time, region, item;  // members chosen
        bool refused;
    };
    // The members of the column dimensions are multiplied and the number of row dimensions is
    // added; more than 255 is refused. 17 * 5 * 3 = 255 and one row make 256, while 16 * 5 * 3 + 1
    // = 241 passes. With Region unselected the sum is 17 * 1 * 3 + 1 = 52.
    const Case cases[] = {
        {"17 by 5 by 3 and one row: 256", 17, 5, 3, true},
        {"16 by 5 by 3 and one row: 241", 16, 5, 3, false},
        {"a dimension without a selection counts one", 17, 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.when("1201").press(kNextButton);
        DialogScript& s = d.when("1202");
        // Both drops at y 80 fall on the background, below one tile and then below two (48
        // pixels), so the columns read Time, Region, Item.
        drag(s, kPageArea, "Region", kColumnArea, {10, 80});
        drag(s, kPageArea, "Item", kColumnArea, {10, 80});
        s.run([&](Hwnd) {
            // The members go straight into the model, after the tiles are placed and before Next
            // counts them, so no member dialog is opened.
            QueryModel& m = wizard().model;
            const auto first = [](const Names& names, std::size_t n) {
                return Names(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n));
            };
            choose_members(m, "Time", first(months, c.time));
            choose_members(m, "Region", first(cities, c.region));
            choose_members(m, "Item", first(items, c.item));
        });
        s.press(kNextButton);
        if (c.refused) {
            s.press(IDCANCEL);
            d.answer_message_box(IDOK,
                                 "Váš dotaz definuje více než 255 sloupců. Vyberte prosím méně sloupců.");
        } else {
            // An accepted layout shows itself by the next page opening; its script is left unused,
            // and the test fails, if Next was refused.
            d.when("1206").press(IDCANCEL);
        }
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        EXPECT_EQ(d.message_boxes().size(), c.refused ? 1u : 0u);
    }
}

// A database "Wide" in Acme made active on the world's login: "Across"
// (the time dimension, so it starts in the columns) and "Down" with twenty
// members each, then fifteen dimensions "R01" to "R15" of one member.
void use_wide_database(WizardWorld& w) {
    namespace ts = cvn::testserver;
    const auto members = [](const std::string& prefix, int n) {
        std::vector<ts::Member> out;
        for (int i = 1; i <= n; ++i) {
            ts::Member m;
            // Numbers below ten get a leading zero. The test builds its member names and the "R"
            // names in the same way, and the two must agree for the choices and drags to find
            // them.
            m.name = prefix + (i < 10 ? "0" : "") + std::to_string(i);
            out.push_back(m);
        }
        return out;
    };
    ts::Database db;
    db.name = "Wide";
    db.loaded = true;
    db.dimensions.push_back(ts::Dimension{"Across", {"time"}, members("A", 20), {}});
    db.dimensions.push_back(ts::Dimension{"Down", {}, members("D", 20), {}});
    for (int i = 1; i <= 15; ++i) {
        const std::string name = std::string("R") + (i < 10 ? "0" : "") + std::to_string(i);
        db.dimensions.push_back(ts::Dimension{name, {}, members(name + "m", 1), {}});
    }
    // The application takes a copy of db, so the database has to be complete before this line. It
    // must also be there before the login is switched to it below.
    w.server_->model()->find_application("Acme")->databases.push_back(db);
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(w.ctx, "Acme", "Wide", &access), 0);
}

TEST_F(LayoutPage, TheColumnLimitOnWideDimensions) {
    // Columns Across and Down with the members each case chooses; rows
    // R15 and as many more as the case asks (none: R15 goes to the page).
    use_wide_database(w);
    // The cases keep bare pointers into this string, so it has to outlive them.
    const std::string too_many = "Váš dotaz definuje více než 255 sloupců. Vyberte prosím méně sloupců.";
    struct Case {
        const char* name;
        int across, down, rows;
        const char* message;  // none: accepted
    };
    // The limit is 255 for the product plus the rows: 15 * 17 + 2 = 257 is refused and 12 * 20 +
    // 15 = 255 is the largest layout that passes. 16 by 16 without a row breaks two rules, and the
    // missing row must be the one reported, so that check comes before the count.
    const Case cases[] = {
        {"16 by 16 and one row", 16, 16, 1, too_many.c_str()},
        {"16 by 16 without a row: the missing row first", 16, 16, 0,
         "Je třeba zadat alespoň jednu řádkovou dimenzi."},
        {"15 by 17 and two rows", 15, 17, 2, too_many.c_str()},
        {"12 by 20 and fifteen rows", 12, 20, 15, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        std::size_t rows_seen = 0;
        d.when("1201").press(kNextButton);
        DialogScript& s = d.when("1202");
        drag(s, kPageArea, "Down", kColumnArea, {10, 80});
        if (c.rows == 0) drag(s, kRowArea, "R15", kPageArea, {300, 5});
        // R15 is in the rows already, so the loop adds one fewer than the case asks: for fifteen
        // rows, R01 to R14. With more row tiles x 90 can hit a tile instead of the background, so
        // their order may vary; only their number is checked.
        for (int i = 1; i < c.rows; ++i)
            drag(s, kPageArea, std::string("R") + (i < 10 ? "0" : "") + std::to_string(i), kRowArea, {90, 5});
        s.run([&](Hwnd dlg) {
            rows_seen = panel(dlg, kRowArea).dimensions().size();
            QueryModel& m = wizard().model;
            const auto names = [](const char* prefix, int n) {
                Names out;
                for (int i = 1; i <= n; ++i)
                    out.push_back(prefix + std::string(i < 10 ? "0" : "") + std::to_string(i));
                return out;
            };
            choose_members(m, "Across", names("A", c.across));
            choose_members(m, "Down", names("D", c.down));
        });
        s.press(kNextButton);
        if (c.message != nullptr) {
            s.press(IDCANCEL);
            d.answer_message_box(IDOK, c.message);
        } else {
            d.when("1206").press(IDCANCEL);
        }
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(rows_seen, static_cast<std::size_t>(c.rows));
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        EXPECT_EQ(d.message_boxes().size(), c.message != nullptr ? 1u : 0u);
    }
}

TEST_F(LayoutPage, TheScrollButtonsFollowTheWindow) {
    Driver d;
    // Each flag starts as the opposite of what is expected, so a step that does not run cannot
    // pass.
    bool back_before = true, forward_before = false, back_after = false, forward_after = true;
    VisibleWindow after;
    d.when("1201").press(kNextButton);
    DialogScript& s = d.when("1202");
    drag(s, kColumnArea, "Time", kPageArea, {300, 5});
    drag(s, kRowArea, "Accounts", kPageArea, {300, 5});
    // The two drags leave five tiles with the window at 1 to 4. Back brings 0 to 3, where only
    // forward is enabled; forward brings 1 to 4 again, where only back is.
    s.press(1400)  // back to the first tile
        .run([&](Hwnd dlg) {
            back_before = is_window_enabled(find_dialog_control(dlg, 1400));
            forward_before = is_window_enabled(find_dialog_control(dlg, 1404));
        })
        .press(1404)
        .run([&](Hwnd dlg) {
            back_after = is_window_enabled(find_dialog_control(dlg, 1400));
            forward_after = is_window_enabled(find_dialog_control(dlg, 1404));
            after = panel(dlg, kPageArea).window;
        })
        .press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.errors().empty());
    EXPECT_FALSE(back_before);
    EXPECT_TRUE(forward_before);
    EXPECT_TRUE(back_after);
    EXPECT_FALSE(forward_after);
    EXPECT_EQ(after, (VisibleWindow{1, 4}));
}

TEST_F(LayoutPage, ATileOpensTheMemberSelection) {
    // A page tile opens the single-member dialog, a row tile the multiple
    // one; a cancelled dialog keeps the options and marks the dimension
    // edited; a dimension the database lacks shows string 63.
    Driver d;
    std::vector<std::int32_t> edited;
    d.when("1201").press(kNextButton);
    d.when("1202")
        .run([](Hwnd dlg) {
            double_click(panel(dlg, kPageArea).tile(0).hwnd(), {5, 5});
        })
        .run([](Hwnd dlg) {
            double_click(panel(dlg, kRowArea).tile(0).hwnd(), {5, 5});
        })
        .run([](Hwnd dlg) {
            CPanel& p = panel(dlg, kPageArea);
            // The tile is put into the panel directly, since no drag can bring in a dimension the
            // database lacks. The window is worked out anew so that the fourth tile is in view for
            // the double click.
            p.add_tile("Nowhere");
            p.reset_window();
            double_click(p.tile(p.count() - 1).hwnd(), {5, 5});
        })
        .run([&](Hwnd) { edited = wizard().model.edited; })
        .press(IDCANCEL);
    d.answer_message_box(IDOK, "Výběr členů: Neplatné jméno dimenze");
    // Emptied just before the run, so that the "open" lines picked out below come from this run
    // alone.
    clear_ui_log();
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    Names opened;
    for (const std::string& line : ui_log())
        if (line.rfind("open ", 0) == 0) opened.push_back(line.substr(5));
    // Stops the test before the fixed indexes below could read past the end.
    ASSERT_GE(opened.size(), 5u);
    EXPECT_EQ(opened[2], "105") << "a page tile: one member";
    EXPECT_EQ(opened[3], "103") << "a row tile: several members";
    // Region (page) and Accounts (row) are edited; Time, Item, Version not.
    EXPECT_EQ(edited, (std::vector<std::int32_t>{0, 1, 1, 0, 0}));
    ASSERT_FALSE(d.message_boxes().empty());
    EXPECT_EQ(d.message_boxes().back().caption, "Chyba Corvane");
}

TEST_F(LayoutPage, AQueryFileNamingAMissingDimensionKeepsItsSelection) {
    // The saved query's column dimension renamed to one Acme/Plan lacks:
    // its tile opens no dialog, string 63 shows and the member rule stays.
    std::vector<std::uint8_t> bytes = fixture("v4_full");
    for (std::size_t at : {440u, 530u, 1484u}) {
        // Seven bytes are compared, so the closing NUL counts too and only a whole name matches.
        // If the fixture changes, the test stops here instead of altering some other byte.
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(&bytes[at]), 7), std::string("Region\0", 7));
        // Index 5 is the final "n", so "Region" becomes "Regiox". The length stays the same and
        // nothing behind the name in the file moves.
        bytes[at + 5] = 'x';
    }
    w.plant_query("q9", bytes);
    Driver d;
    Names columns;
    std::string kept;
    std::int32_t edited = -1;
    // Button 705 opens the file dialog scripted as "1209" while step 1 is still up; Next is
    // pressed only after that dialog has been confirmed.
    d.when("1201").check(205).press(705).press(kNextButton);
    d.when("1209").set_text(301, "q9").check(1064, true).press(IDOK);
    d.when("1202")
        .run([&](Hwnd dlg) {
            columns = panel(dlg, kColumnArea).dimensions();
            double_click(panel(dlg, kColumnArea).tile(0).hwnd(), {5, 5});
        })
        .run([&](Hwnd) {
            const CDimOptions* o = wizard().model.options_for("Regiox");
            if (o != nullptr && o->selection != nullptr) kept = o->selection->text;
            edited = wizard().model.edited_flag("Regiox");
        })
        .press(IDCANCEL);
    d.answer_message_box(IDOK, "Výběr členů: Neplatné jméno dimenze");
    clear_ui_log();
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(columns, Names{"Regiox"});
    for (const std::string& line : ui_log()) EXPECT_NE(line, "open 105") << "no member dialog";
    ASSERT_EQ(d.message_boxes().size(), 1u);
    EXPECT_EQ(d.message_boxes()[0].caption, "Chyba Corvane");
    // The rule read from the file is still there although its dimension is unknown, so the double
    // click has neither cleared nor replaced it.
    EXPECT_EQ(kept, "East");
    EXPECT_EQ(edited, 1) << "as the file left it";
}

TEST_F(LayoutPage, ThePageTilesDialogOpensInTheViewOfItsFirstRule) {
    // A selection of one rule on a page tile: a member or pattern rule
    // opens the member tree, a generation rule the generations, a level
    // rule the levels, a time-series rule the time-series members (Time
    // moved to the page first); the outline list's first line shows which.
    struct Case {
        const char* dimension;
        std::uint32_t type;
        const char* text;
        const char* first_line;
    };
    // The first line tells the view, not the rule: the rule for "Gen2,Region" still shows
    // "Gen1,Region", where the generations begin, and "Q-T-D" shows "Y-T-D". The pattern "B*"
    // shows the tree's root, just as the member "East" does.
    const Case cases[] = {
        {"Region", 1, "East", "Region"},
        {"Region", 2, "Gen2,Region", "Gen1,Region"},
        {"Region", 3, "Lev0,Region", "Lev0,Region"},
        {"Region", 5, "B*", "Region"},
        {"Time", 7, "Q-T-D", "Y-T-D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Driver d;
        std::string first;
        d.when("1201").press(kNextButton);
        DialogScript& s = d.when("1202");
        // Dropped at x 10, on the left half of the first page tile, "Time" goes in front of the
        // others. That shifts the tiles, so the one to open is looked up by name below.
        if (std::string(c.dimension) == "Time") drag(s, kColumnArea, "Time", kPageArea, {10, 5});
        s.run([&](Hwnd dlg) {
             wizard().model.options_for(c.dimension)->set_selection(new_node(w.h, c.type, c.text, 0));
             CPanel& p = panel(dlg, kPageArea);
             double_click(p.tile(tile_index(p, c.dimension)).hwnd(), {5, 5});
         }).press(IDCANCEL);
        // This dialog opens while the step of "1202" above is still running. Scripts are matched
        // by the dialog's name, so the order in which they are written down here does not matter.
        d.when("105")
            .run([&](Hwnd dlg) {
                char line[81] = {};
                (void)send_message(find_dialog_control(dlg, 1000), OLB_GETITEMTEXT, 0,
                                   reinterpret_cast<LParam>(line));
                first = line;
            })
            .press(IDCANCEL);
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(first, c.first_line);
    }
}

TEST_F(LayoutPage, AChosenMemberComesBackIntoTheDimensionsOptions) {
    // Taken before the wizard starts, so that whatever the run allocates, the chosen rule
    // included, must be gone again when it returns.
    const std::size_t before = w.heap.live_blocks();
    Driver d;
    std::string chosen;
    std::int32_t edited = 0;
    d.when("1201").press(kNextButton);
    d.when("1202")
        .run([](Hwnd dlg) {
            double_click(panel(dlg, kPageArea).tile(0).hwnd(), {5, 5});
        })
        .run([&](Hwnd) {
            // This step runs after the double click has returned, and so after the member dialog
            // was confirmed and its choice handed over.
            const CDimOptions* o = wizard().model.options_for("Region");
            if (o != nullptr && o->selection != nullptr) chosen = o->selection->text;
            edited = wizard().model.edited_flag("Region");
        })
        .press(IDCANCEL);
    d.when("105")
        .run([](Hwnd dlg) {
            const Hwnd inner = get_dlg_item(find_dialog_control(dlg, 1000), 1);
            // The outline list draws in an inner window with id 1, so the click goes there. At y 8
            // it hits the first line, the dimension's own member "Region".
            click(inner, {150, 8});
        })
        .press(IDOK);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(chosen, "Region");
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(w.heap.live_blocks(), before) << "the chain and the report text are freed with the run";
}

// Each dimension keeps its own alias and shared-member options through a
// member selection: the member selection library's setters apply to every
// dimension, so the options another dimension set last must not come back
// into this one's when its dialog is confirmed.
TEST_F(LayoutPage, AMemberSelectionKeepsTheDimensionsOwnAliasOptions) {
    Driver d;
    std::int32_t use_aliases = -1, suppress_shared = -1;
    std::string table;
    d.when("1201").press(kNextButton);
    d.when("1202")
        .run([](Hwnd dlg) {
            CDimOptions* region = wizard().model.options_for("Region");
            // All three differ from the starting values of the locals they are read into later, so
            // the checks pass only if the reading step ran and found them.
            region->use_aliases = 1;
            region->alias_table = "LongNames";
            region->suppress_shared = 1;
            // Another dimension's options handed to the library last, as
            // reading a query file leaves them.
            const CDimOptions* time = wizard().model.options_for("Time");
            // The order is the point of the test: Time's options must be the last ones the library
            // was given when Region's dialog opens.
            ASSERT_EQ(time->make_current(), 0);
            double_click(panel(dlg, kPageArea).tile(tile_index(panel(dlg, kPageArea), "Region")).hwnd(),
                         {5, 5});
        })
        .run([&](Hwnd) {
            const CDimOptions* o = wizard().model.options_for("Region");
            use_aliases = o->use_aliases;
            table = o->alias_table;
            suppress_shared = o->suppress_shared;
        })
        .press(IDCANCEL);
    d.when("105")
        .run([](Hwnd dlg) {
            const Hwnd inner = get_dlg_item(find_dialog_control(dlg, 1000), 1);
            click(inner, {150, 8});
        })
        .press(IDOK);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(use_aliases, 1);
    EXPECT_EQ(table, "LongNames");
    EXPECT_EQ(suppress_shared, 1);
}

// A pattern typed in a tile's member selection goes into the query file and
// the report script between quotes: one holding a double quote is refused
// where it is typed, and the pattern typed next comes into the dimension's
// selection.
TEST_F(LayoutPage, APatternWithADoubleQuoteIsRefusedWhereItIsTyped) {
    constexpr int kRuleList = 1010;
    constexpr int kSubsetCommand = 32779;
    Driver d;
    std::vector<std::string> chain;
    // The choice is queued before the run, because the menu comes up in the middle of the right
    // click further down and has to be answered at once.
    d.pick_menu(kSubsetCommand);
    d.when("1201").press(kNextButton);
    d.when("1202")
        .run([&](Hwnd dlg) {
            // One member rule to start from: it gives the rule list a first line to click on, and
            // it must still stand first in the chain afterwards.
            wizard()
                .model.options_for("Accounts")
                ->set_selection(new_node(w.h, MSL_RULE_MEMBER, "Accounts", MSL_LINK_HEAD));
            CPanel& p = panel(dlg, kRowArea);
            double_click(p.tile(tile_index(p, "Accounts")).hwnd(), {5, 5});
        })
        .run([&](Hwnd) {
            const CDimOptions* o = wizard().model.options_for("Accounts");
            for (const msl_data5_t* n = o->selection; n != nullptr; n = n->next_item)
                chain.push_back(std::to_string(n->type) + " " + n->text);
        })
        .press(IDCANCEL);
    d.when("103")
        .run([](Hwnd dlg) {
            const Hwnd list = find_dialog_control(dlg, kRuleList);
            // Half of the item height hits the middle of the first line, whatever the font.
            const int height = static_cast<int>(send_message(list, LB_GETITEMHEIGHT, 0));
            right_click(list, {20, height / 2});
        })
        .press(IDOK);
    // The quoted pattern is refused when 1057 is pressed, and this dialog stays open for the
    // second try. Only "B*" is added, which gives one message and a chain of two rules.
    d.when("110")
        .pick(1051, 3)
        .set_text(1064, "B\"*")
        .press(1057)
        .set_text(1064, "B*")
        .press(1057)
        .press(IDOK);
    d.answer_message_box(IDOK, "Vzorek nesmí obsahovat uvozovky (\").");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(chain, (std::vector<std::string>{"1 Accounts", "5 B*"}));
}

// A confirmed member choice holding a name that a report script cannot
// quote (a member of the outline named with a double quote) is refused with
// the message that names the character: the dimension keeps its selection
// and is not marked edited.
TEST_F(LayoutPage, AMemberChoiceHoldingADoubleQuoteIsRefused) {
    {
        // The block ends the life of m and db before the wizard runs, so the test holds no hold on
        // the server's model while the wizard works with it.
        auto m = w.server_->model();
        cvn::testserver::Database* db = m->find_database("Acme", "Plan");
        ASSERT_NE(db, nullptr);
        cvn::testserver::Member quoted;
        quoted.name = "No\"rth";
        // Put in front of the other members, so that it is the line right below "Region" in the
        // outline and can be hit at a known place.
        for (cvn::testserver::Dimension& dim : db->dimensions)
            if (dim.name == "Region") dim.members.insert(dim.members.begin(), quoted);
    }
    Driver d;
    std::string kept;
    std::int32_t edited = -1;
    d.when("1201").press(kNextButton);
    d.when("1202")
        .run([&](Hwnd dlg) {
            // "East" is set as the selection beforehand, so that a refusal can be told from a
            // selection that was empty all along.
            wizard().model.options_for("Region")->set_selection(
                new_node(w.h, MSL_RULE_MEMBER, "East", MSL_LINK_HEAD));
            CPanel& p = panel(dlg, kPageArea);
            double_click(p.tile(tile_index(p, "Region")).hwnd(), {5, 5});
        })
        .run([&](Hwnd) {
            const CDimOptions* o = wizard().model.options_for("Region");
            if (o->selection != nullptr) kept = o->selection->text;
            edited = wizard().model.edited_flag("Region");
        })
        .press(IDCANCEL);
    std::string first_child;
    d.when("105")
        .run([&first_child](Hwnd dlg) {
            const Hwnd inner = get_dlg_item(find_dialog_control(dlg, 1000), 1);
            char line[81] = {};
            (void)send_message(find_dialog_control(dlg, 1000), OLB_GETITEMTEXT, 1,
                               reinterpret_cast<LParam>(line));
            // Kept to prove that the line clicked next, 16 pixels below the first one, is the
            // member with the quote and not one of its neighbours.
            first_child = line;
            click(inner, {150, 24});
        })
        .press(IDOK);
    d.answer_message_box(IDOK, "Dotaz nesmí obsahovat uvozovky (\").");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(first_child, "No\"rth");
    ASSERT_EQ(d.message_boxes().size(), 1u);
    EXPECT_EQ(d.message_boxes()[0].caption, "Chyba Corvane");
    EXPECT_EQ(kept, "East");
    // A cancelled dialog marks its dimension as edited, but a refused choice must not: the flag
    // stays at 0 along with the old selection.
    EXPECT_EQ(edited, 0);
}

TEST_F(LayoutPage, TheTilesAsTheyArePainted) {
    // Page tiles side by side, the column tile stacked, the row tile
    // upright with its text running upwards.
    Driver d;
    std::string seen;
    d.when("1201").press(kNextButton);
    d.when("1202")
        .run([&](Hwnd dlg) {
            // The golden text follows this order of the areas and the tiles' order within each, so
            // changing either changes the text.
            for (int id : {kPageArea, kColumnArea, kRowArea}) {
                CPanel& p = panel(dlg, id);
                seen += "area " + std::to_string(id) + "\n";
                for (int i = 0; i < p.count(); ++i) {
                    const Hwnd t = p.tile(i).hwnd();
                    (void)invalidate(t);
                    (void)update_window(t);
                    // The tile is repainted just before, so that the drawing steps listed are
                    // those of its present state. Its place and size go into the golden text too,
                    // so moving a control in the dialog changes it.
                    const Rect r = window_rect(t);
                    seen += "tile " + p.tile(i).dimension() + " at " + std::to_string(r.left) + "," +
                            std::to_string(r.top) + " " + std::to_string(r.width()) + "x" +
                            std::to_string(r.height()) + " text " + get_window_text(t) + "\n" +
                            to_text(painted(t));
                }
            }
        })
        .press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    cvn::test::expect_golden_file(CVN_WIZ_GOLDEN_DIR, "layout_tiles", seen);
    // Checked apart from the golden text, so that renewing that text cannot lose the upright
    // writing. Font angles count in tenths of a degree: 900 is a quarter turn, which makes the
    // text run upwards.
    EXPECT_NE(seen.find("\"Accounts\" 000000 angle=900/900"), std::string::npos) << seen;
}

}  // namespace
}  // namespace cvn::wizard::test
