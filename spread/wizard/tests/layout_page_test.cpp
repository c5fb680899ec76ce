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
#include "cvnwizard.h"
#include "panel.hpp"
#include "wizard_app.hpp"
#include "wizard_page.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

using namespace cvn::winui;
using Names = std::vector<std::string>;

constexpr int kPageArea = 1014;
constexpr int kColumnArea = 1015;
constexpr int kRowArea = 1016;

CPanel& panel(Hwnd dlg, int id) {
    CPanel* p = CPanel::from(find_dialog_control(dlg, id));
    EXPECT_NE(p, nullptr);
    return *p;
}

int tile_index(const CPanel& p, const std::string& name) {
    for (int i = 0; i < p.count(); ++i)
        if (p.tile(i).dimension() == name) return i;
    ADD_FAILURE() << "no tile " << name;
    return 0;
}

// A drag as the user makes it: the button pressed on the tile named
// `name` of area `from`, released at `at` in area `to`'s client
// coordinates (to 0: at `at` in the page's).
void drag(DialogScript& s, int from, const std::string& name, int to, Point at) {
    s.run([=](Hwnd dlg) {
        CPanel& p = panel(dlg, from);
        mouse_input(p.tile(tile_index(p, name)).hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, {5, 5});
    });
    s.run([=](Hwnd dlg) {
        const Hwnd target = to != 0 ? find_dialog_control(dlg, to) : dlg;
        mouse_input(target, WM_LBUTTONUP, 0, at);
    });
}

class LayoutPage : public ::testing::Test {
protected:
    LayoutPage() : w(true), buffer(65000, '\0'), out{buffer.data(), 65000, 5} { reset(); }
    std::int32_t run() { return CvnDataWizard(w.ctx, nullptr, nullptr, nullptr, nullptr, 0, &out, nullptr); }

    WizardWorld w;
    std::vector<char> buffer;
    CslWizardOutput out;
};

TEST_F(LayoutPage, DragsWithinAndBetweenTheAreas) {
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
             drag(s, kPageArea, "Region", kColumnArea, {10, 80});
         },
         {"Item", "Version"},
         {"Time", "Region"},
         {"Accounts"},
         {0, 1}},
        {"within the page area, after the last",
         [](DialogScript& s) {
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
            d.when("1201").press(IDCANCEL);
            EXPECT_EQ(run(), 1);
            EXPECT_TRUE(d.unused().empty());
            EXPECT_TRUE(d.message_boxes().empty());
        }
    }
}

TEST_F(LayoutPage, TheInsertionMarkerAndTheHighlightWhileDragging) {
    // Over the lower half of the column tile the marker (106) sits at its
    // bottom edge, over the upper half at its top; outside every area it
    // goes; the dropped tile gets the frame 109.
    Driver d;
    std::vector<std::string> seen;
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
            mouse_input(p.tile(1).hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, {5, 5});
        })
        .run([](Hwnd dlg) {
            mouse_input(find_dialog_control(dlg, kColumnArea), WM_MOUSEMOVE, MK_LBUTTON, {10, 20});
        })
        .run(page_marks)
        .run([](Hwnd dlg) {
            mouse_input(find_dialog_control(dlg, kColumnArea), WM_MOUSEMOVE, MK_LBUTTON, {10, 5});
        })
        .run(page_marks)
        .run([](Hwnd dlg) {
            mouse_input(dlg, WM_MOUSEMOVE, MK_LBUTTON, {3, 3});
        })
        .run(page_marks)
        .run([](Hwnd dlg) {
            mouse_input(find_dialog_control(dlg, kColumnArea), WM_LBUTTONUP, 0, {10, 20});
        })
        .run(page_marks)
        .press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"106 and 12;", "106 and -12;", "", "109 24;"}));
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
        drag(s, kPageArea, "Region", kColumnArea, {10, 80});
        drag(s, kPageArea, "Item", kColumnArea, {10, 80});
        s.run([&](Hwnd) {
            QueryModel& m = wizard().model;
            const auto choose = [&](const char* dim, const Names& names, std::size_t n) {
                if (n == 0) return;
                std::vector<const char*> list;
                for (std::size_t i = 0; i < n; ++i) list.push_back(names[i].c_str());
                ASSERT_EQ(mslSetListFromDim(m.msl, dim, list.data(), static_cast<std::uint32_t>(n)), 0);
                msl_data5_t* chain = nullptr;
                ASSERT_EQ(mslGetSelectionFromDim(m.msl, dim, &chain), 0);
                m.options_for(dim)->set_selection(chain);
            };
            choose("Time", months, c.time);
            choose("Region", cities, c.region);
            choose("Item", items, c.item);
        });
        s.press(kNextButton);
        if (c.refused) {
            s.press(IDCANCEL);
            d.answer_message_box(IDOK,
                                 "Váš dotaz definuje více než 255 sloupců. Vyberte prosím méně sloupců.");
        } else {
            d.when("1206").press(IDCANCEL);
        }
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        EXPECT_EQ(d.message_boxes().size(), c.refused ? 1u : 0u);
    }
}

TEST_F(LayoutPage, TheScrollButtonsFollowTheWindow) {
    Driver d;
    bool back_before = true, forward_before = false, back_after = false, forward_after = true;
    VisibleWindow after;
    d.when("1201").press(kNextButton);
    DialogScript& s = d.when("1202");
    drag(s, kColumnArea, "Time", kPageArea, {300, 5});
    drag(s, kRowArea, "Accounts", kPageArea, {300, 5});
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
            p.add_tile("Nowhere");
            p.reset_window();
            double_click(p.tile(p.count() - 1).hwnd(), {5, 5});
        })
        .run([&](Hwnd) { edited = wizard().model.edited; })
        .press(IDCANCEL);
    d.answer_message_box(IDOK, "Výběr členů: Neplatné jméno dimenze");
    clear_ui_log();
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    Names opened;
    for (const std::string& line : ui_log())
        if (line.rfind("open ", 0) == 0) opened.push_back(line.substr(5));
    ASSERT_GE(opened.size(), 5u);
    EXPECT_EQ(opened[2], "105") << "a page tile: one member";
    EXPECT_EQ(opened[3], "103") << "a row tile: several members";
    // Region (page) and Accounts (row) are edited; Time, Item, Version not.
    EXPECT_EQ(edited, (std::vector<std::int32_t>{0, 1, 1, 0, 0}));
    ASSERT_FALSE(d.message_boxes().empty());
    EXPECT_EQ(d.message_boxes().back().caption, "Chyba Corvane");
}

TEST_F(LayoutPage, AChosenMemberComesBackIntoTheDimensionsOptions) {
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
            const CDimOptions* o = wizard().model.options_for("Region");
            if (o != nullptr && o->selection != nullptr) chosen = o->selection->text;
            edited = wizard().model.edited_flag("Region");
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
    EXPECT_EQ(chosen, "Region");
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(w.heap.live_blocks(), before) << "the chain and the report text are freed with the run";
}

TEST_F(LayoutPage, TheTilesAsTheyArePainted) {
    // Page tiles side by side, the column tile stacked, the row tile
    // upright with its text running upwards.
    Driver d;
    std::string seen;
    d.when("1201").press(kNextButton);
    d.when("1202")
        .run([&](Hwnd dlg) {
            for (int id : {kPageArea, kColumnArea, kRowArea}) {
                CPanel& p = panel(dlg, id);
                seen += "area " + std::to_string(id) + "\n";
                for (int i = 0; i < p.count(); ++i) {
                    const Hwnd t = p.tile(i).hwnd();
                    (void)invalidate(t);
                    (void)update_window(t);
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
    EXPECT_NE(seen.find("\"Accounts\" 000000 angle=900/900"), std::string::npos) << seen;
}

}  // namespace
}  // namespace cvn::wizard::test
