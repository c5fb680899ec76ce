// Steps 3 and 4 in whole runs against the test server's Acme/Plan (Time
// in the columns with Jan, Feb and Mar chosen: three data columns;
// Accounts in the rows): the counts and values the filter page takes, its
// restriction list, the pending questions and the checks when leaving,
// and the sort page's keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnwizard.h"
#include "step_pages.hpp"
#include "wizard_app.hpp"
#include "wizard_driving.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

using namespace cvn::winui;
using Names = std::vector<std::string>;

// Filter page controls.
constexpr int kTopBox = 409, kTopCount = 305, kLimitColumn = 608;
// The three radio buttons choose the kind of operand a restriction compares with: a typed value
// (kValue), another data column (kOther) or #Missing, which has no operand control. They match
// kinds 0, 1 and 2 in edit() below.
constexpr int kColumn = 605, kComparison = 603, kValueRadio = 214, kValue = 303, kOtherRadio = 215,
              kOther = 606, kMissingRadio = 216, kRestrictions = 504;
// Sort page controls.
constexpr int kDescending = 207, kAscending = 204, kSortColumn = 609, kSorts = 505;

// These texts repeat entries of the library's string table (57347, 62, 34, 24, 25, 26 and 17).
// Message boxes are matched by whole text, so a changed wording there has to be changed here too.
constexpr const char* kCountText = "Zadejte prosím celé číslo v rozsahu od 1 do 8000.";
constexpr const char* kNumberText = "Zadejte prosím číslo.";
constexpr const char* kIncomplete = "Před přidáním do seznamu musíte zadání filtrovací podmínky dokončit.";
constexpr const char* kAddFilters = "Chcete přidat filtrovací položky do seznamu?";
constexpr const char* kNoColumn = "Před výběrem horních/dolních řádků musíte vybrat sloupec.";
constexpr const char* kAddSorts = "Chcete přidat položky pro řazení do seznamu?";
constexpr const char* kSaveQuestion = "Chcete uložit tento dotaz?";

// A comparable copy of one list item of the model. Columns count from 1 here while the controls'
// indices count from 0, so picking index 1 gives column 2. The kind is 0 for a value, 1 for
// another column and 2 for #Missing; other is 0 when no other column was taken.
struct Restriction {
    std::string text;
    std::int32_t column, comparison, kind, other;
    std::string value;
    // Compares all the fields, so two restrictions that show the same line but differ in their
    // other column are unequal.
    bool operator==(const Restriction&) const = default;
};

// Takes a snapshot of the live model from inside a page step. The items are copied, so later edits
// in the same run do not change what was captured.
std::vector<Restriction> restrictions() {
    std::vector<Restriction> out;
    const CItemList& l = wizard().model.restrictions;
    for (std::size_t i = 0; i < l.size(); ++i) {
        const CListItem& r = *l.at(i);
        out.push_back({r.text, r.first, r.second, r.third, r.fourth, r.value});
    }
    return out;
}

// Reads what the list box displays, to be held against the model's own texts. The false passed to
// box_line goes with a list box; the combo box further down is read with true.
Names lines(Hwnd dlg, int id) {
    Names out;
    const Hwnd box = find_dialog_control(dlg, id);
    for (int i = 0; i < static_cast<int>(send_message(box, LB_GETCOUNT)); ++i)
        out.push_back(box_line(box, i, false));
    return out;
}

// A restriction typed into the controls: data column, comparison, kind
// and its operand (the value, or the other column's index).
void edit(DialogScript& s, int column, int comparison, int kind, const std::string& value = "",
          int other = -1) {
    // Both are indices into the lists, counted from 0. The comparison index is also the comparison
    // code the model stores.
    s.pick(kColumn, column).pick(kComparison, comparison);
    // The radio button is checked before its operand is filled in. Controls of the other kinds are
    // left as they were, which the list test below relies on.
    if (kind == 0) s.check(kValueRadio).set_text(kValue, value);
    if (kind == 1) s.check(kOtherRadio).pick(kOther, other);
    if (kind == 2) s.check(kMissingRadio);
}

// Each test first scripts the pages and answers on a Driver and then calls run(), which plays
// them. Lambdas given to a page therefore execute inside run(), and the locals they capture by
// reference have to live until it returns.
class FilterSortPages : public ::testing::Test {
protected:
    // The output record points into the buffer, so the buffer is built first and must not be
    // resized afterwards.
    FilterSortPages() : w(true), buffer(65000, '\0'), out{buffer.data(), 65000, 5} { reset(); }
    std::int32_t run() {
        clear_ui_log();
        // Answers 0 when the wizard is finished and 1 when it is cancelled, as the expectations
        // below show.
        return CvnDataWizard(w.ctx, nullptr, nullptr, nullptr, nullptr, 0, &out, nullptr);
    }
    // Steps 1 and 2 of a new query with Jan, Feb and Mar chosen for Time.
    static void to_step_3(Driver& d) {
        // The members are put straight into the model while step 2 is shown, before Next is
        // pressed. Three chosen months make three data columns, so column indices 0 to 2 are valid
        // on the later pages.
        d.when("1201").press(kNextButton);
        d.when("1202")
            .run([](Hwnd) {
                choose_members(wizard().model, "Time", {"Jan", "Feb", "Mar"});
            })
            .press(kNextButton);
    }
    // Reduces the recorded message boxes to their texts in order of appearance, so that one
    // comparison checks wording, number and order.
    static std::vector<std::string> boxes(const Driver& d) {
        std::vector<std::string> out;
        for (const auto& b : d.message_boxes()) out.push_back(b.text);
        return out;
    }

    WizardWorld w;
    // Has to stay declared before out: members are initialized in order of declaration, and out
    // takes buffer.data().
    std::vector<char> buffer;
    CslWizardOutput out;
};

TEST(FilterPageInput, CountsAndValuesAsTyped) {
    struct Count {
        const char* text;
        bool ok;
        std::int32_t want;
    };
    // Accepted counts run from 1 to 8000, both ends included. Blanks and tabs around the digits
    // are tolerated, but trailing letters as in "12x" are not.
    const Count counts[] = {{"0", false, 0}, {"8001", false, 0},  {"abc", false, 0},
                            {"", false, 0},  {"12x", false, 0},   {"8000", true, 8000},
                            {"1", true, 1},  {" 25\t", true, 25}, {"-3", false, 0}};
    for (const Count& c : counts) {
        SCOPED_TRACE(c.text);
        std::int32_t got = 0;
        EXPECT_EQ(parse_count(c.text, got), c.ok);
        // The output is compared just for accepted texts, so what a refused text leaves in it
        // stays open.
        if (c.ok) {
            EXPECT_EQ(got, c.want);
        }
    }
    struct Value {
        const char* text;
        bool ok;
        double want;
    };
    // The whole text has to be a number: "0x" and "1 2" are refused for what follows the digits.
    // "1e999" is beyond the range of a double, "inf" is no typed number, and the decimal sign is a
    // point. A zero with a blank before it is refused although " 12.5" passes.
    const Value values[] = {
        {"0", true, 0},         {" 12.5\t", true, 12.5}, {"0x", false, 0},    {"1 2", false, 0},
        {"abc", false, 0},      {"", false, 0},          {" 0", false, 0},    {"0.000", true, 0},
        {"-7.25", true, -7.25}, {"+3", true, 3},         {"1e3", true, 1000}, {"1e999", false, 0},
        {"inf", false, 0},      {"12,5", false, 0},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(v.text);
        // Starts at -1, which no case expects, so an accepted "0" has to be written to pass.
        double got = -1;
        EXPECT_EQ(parse_value(v.text, got), v.ok);
        if (v.ok) {
            EXPECT_EQ(got, v.want);
        }
    }
}

TEST_F(FilterSortPages, TheTopCountIsCheckedWhenThePageIsLeft) {
    struct Case {
        const char* count;
        bool refused;
    };
    // The values just outside the range, a text, and the upper limit itself.
    const Case cases[] = {{"0", true}, {"8001", true}, {"abc", true}, {"8000", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Driver d;
        to_step_3(d);
        std::int32_t top = -1;
        Hwnd focus = nullptr, count_edit = nullptr;
        // The script is held by reference so that further steps can be added to the same page
        // after the case has been decided.
        DialogScript& s = d.when("1206");
        // A limit column is picked as well, so the count is the only thing the page can object to.
        s.check(kTopBox).set_text(kTopCount, c.count).pick(kLimitColumn, 0).press(kNextButton);
        if (c.refused) {
            d.answer_message_box(IDOK, kCountText);
            // Runs after the message box, with the page still open, so the handles belong to live
            // controls. The refused count has to have the focus again.
            s.run([&](Hwnd dlg) {
                 focus = get_focus();
                 count_edit = find_dialog_control(dlg, kTopCount);
             }).press(IDCANCEL);
        } else {
            // Reaching page 1207 shows that the count was accepted; the model is read there, after
            // the filter page has handed its values over.
            d.when("1207").run([&](Hwnd) { top = wizard().model.top_count; }).press(IDCANCEL);
        }
        // Both paths end with Cancel, hence 1 for refused and accepted counts alike.
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        if (c.refused) {
            ASSERT_EQ(d.message_boxes().size(), 1u);
            EXPECT_EQ(d.message_boxes()[0].type & MB_ICONMASK, MB_ICONERROR);
            EXPECT_EQ(focus, count_edit);
        } else {
            EXPECT_TRUE(d.message_boxes().empty());
            EXPECT_EQ(top, 8000);
        }
    }
}

TEST_F(FilterSortPages, AddTakesANumberAndBuildsTheLine) {
    struct Case {
        const char* value;
        bool refused;
        const char* line;
    };
    const Case cases[] = {
        {"0", false, "Sloupec 2\tMenší než <\t0"},
        {" 12.5\t", false, "Sloupec 2\tMenší než <\t12.5"},
        {"0x", true, ""},
        {"1 2", true, ""},
        {"abc", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Driver d;
        to_step_3(d);
        std::vector<Restriction> got;
        Names shown;
        DialogScript& s = d.when("1206");
        // Column index 1 and comparison 1 give "Sloupec 2" and "Menší než <", the first two parts
        // of the expected line.
        edit(s, 1, 1, 0, c.value);
        s.press(kAddButton)
            .run([&](Hwnd dlg) {
                got = restrictions();
                shown = lines(dlg, kRestrictions);
            })
            .press(IDCANCEL);
        // Queued after the page's steps, but still in time, because nothing is played before
        // run().
        if (c.refused) d.answer_message_box(IDOK, kNumberText);
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        if (c.refused) {
            EXPECT_EQ(boxes(d), Names{kNumberText});
            EXPECT_TRUE(got.empty());
        } else {
            EXPECT_TRUE(d.message_boxes().empty());
            // The model keeps the text without the blanks around it: " 12.5\t" becomes "12.5".
            // Looking at the first character is enough, as just the two accepted cases get here.
            const std::string value = c.value[0] == '0' ? "0" : "12.5";
            EXPECT_EQ(got, (std::vector<Restriction>{{c.line, 2, 1, 0, 0, value}}));
            EXPECT_EQ(shown, Names{c.line});
        }
    }
}

TEST_F(FilterSortPages, AValueTooLongForTheQueryFileCannotBeTyped) {
    // The query file keeps 19 bytes of a value: what the edit shows, the
    // list shows and the model keeps are those, and nothing is cut later.
    Driver d;
    to_step_3(d);
    std::string typed;
    std::vector<Restriction> got;
    Names shown;
    DialogScript& s = d.when("1206");
    // The text has 22 characters. The first 19, "1234567.12345678901", are what may remain.
    edit(s, 1, 1, 0, "1234567.12345678901234");
    // Reads the edit before Add is pressed, which shows that the limit works on typing and not
    // when the restriction is built.
    s.run([&](Hwnd dlg) { typed = get_window_text(find_dialog_control(dlg, kValue)); })
        .press(kAddButton)
        .run([&](Hwnd dlg) {
            got = restrictions();
            shown = lines(dlg, kRestrictions);
        })
        .press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(typed, "1234567.12345678901");
    const std::string line = "Sloupec 2\tMenší než <\t1234567.12345678901";
    EXPECT_EQ(got, (std::vector<Restriction>{{line, 2, 1, 0, 0, "1234567.12345678901"}}));
    EXPECT_EQ(shown, Names{line});
}

TEST_F(FilterSortPages, TheListOfRestrictions) {
    // Every operand kind; Replace moves the changed restriction to the end;
    // of two identical lines, deleting the second removes the first item
    // of that text (its other column told them apart).
    Driver d;
    to_step_3(d);
    std::vector<Restriction> added, replaced, deleted;
    Names after_replace, after_delete;
    DialogScript& s = d.when("1206");
    edit(s, 0, 0, 0, "100");
    s.press(kAddButton);
    // Other column index 0 is stored as column 1 and shown as "Sloupec 1"; the value stays empty
    // for this kind.
    edit(s, 2, 5, 1, "", 0);
    s.press(kAddButton);
    edit(s, 1, 2, 2);
    s.press(kAddButton).run([&](Hwnd) { added = restrictions(); });
    // Just the comparison is changed after the line is picked, yet the result has column 1 and
    // value 100. Picking a line thus has to load it into the controls, which still held the third
    // restriction.
    s.pick(kRestrictions, 0).pick(kComparison, 3).press(kReplaceButton).run([&](Hwnd dlg) {
        replaced = restrictions();
        after_replace = lines(dlg, kRestrictions);
    });
    // The same line twice: the first with the other column 3 left chosen.
    s.check(kOtherRadio).pick(kOther, 2);
    // Switches back to a value, but the model still records other column 3 for this item. The
    // line's text does not show it.
    edit(s, 0, 4, 0, "5");
    s.press(kAddButton);
    edit(s, 0, 4, 0, "5");
    // The list now holds second, third, changed and the same line at indices 3 and 4. Index 4 is
    // picked, but the item removed is the one at index 3, so the survivor is the one whose other
    // column is 0.
    s.press(kAddButton).pick(kRestrictions, 4).press(kDeleteButton).run([&](Hwnd dlg) {
        deleted = restrictions();
        after_delete = lines(dlg, kRestrictions);
    });
    s.press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    // The message after << is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.message_boxes().empty());
    const Restriction first{"Sloupec 1\tVětší než >\t100", 1, 0, 0, 0, "100"};
    const Restriction second{"Sloupec 3\tRůzné !=\tSloupec 1", 3, 5, 1, 1, ""};
    const Restriction third{"Sloupec 2\tRovno =\t#Missing", 2, 2, 2, 0, ""};
    EXPECT_EQ(added, (std::vector<Restriction>{first, second, third}));
    const Restriction changed{"Sloupec 1\tVětší nebo rovno >=\t100", 1, 3, 0, 0, "100"};
    EXPECT_EQ(replaced, (std::vector<Restriction>{second, third, changed}));
    EXPECT_EQ(after_replace, (Names{second.text, third.text, changed.text}));
    const Restriction same{"Sloupec 1\tMenší nebo rovno <=\t5", 1, 4, 0, 0, "5"};
    EXPECT_EQ(deleted, (std::vector<Restriction>{second, third, changed, same}));
    EXPECT_EQ(after_delete, (Names{second.text, third.text, changed.text, same.text}));
}

TEST_F(FilterSortPages, APendingRestrictionIsOfferedWhenThePageIsLeft) {
    // stays tells whether the filter page is still open after the answer, and kept is the number
    // of restrictions then in the model.
    struct Case {
        const char* name;
        std::function<void(DialogScript&)> complete;  // after the failed Add
        int answer;
        bool stays;
        std::size_t kept;
    };
    const Case cases[] = {
        {"Yes adds a completed restriction", [](DialogScript& s) { s.check(kMissingRadio); }, IDYES, false,
         1},
        {"Yes stays while it is incomplete", [](DialogScript&) {}, IDYES, true, 0},
        {"No leaves without it", [](DialogScript& s) { s.check(kMissingRadio); }, IDNO, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        to_step_3(d);
        // Starts at 99 because 0 is a wanted result: a page step that never ran would otherwise
        // pass unnoticed.
        std::size_t kept = 99;
        DialogScript& s = d.when("1206");
        // Complete, so that Add comes on; then the value operand with no
        // value: incomplete again.
        s.pick(kColumn, 0).pick(kComparison, 0).check(kMissingRadio).check(kValueRadio).press(kAddButton);
        // Checking #Missing completes the restriction without a value; the middle case leaves it
        // incomplete.
        c.complete(s);
        s.press(kNextButton);
        // Two boxes in this order: the failed Add reports the incomplete restriction, then Next
        // asks whether to add what is pending.
        d.answer_message_box(IDOK, kIncomplete).answer_message_box(c.answer, kAddFilters);
        if (c.stays) {
            // Yes tries the Add again, which fails for the same reason, so the message comes a
            // second time and the page stays.
            d.answer_message_box(IDOK, kIncomplete);
            s.run([&](Hwnd) { kept = wizard().model.restrictions.size(); }).press(IDCANCEL);
        } else {
            d.when("1207").run([&](Hwnd) { kept = wizard().model.restrictions.size(); }).press(IDCANCEL);
        }
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        Names want{kIncomplete, kAddFilters};
        if (c.stays) want.push_back(kIncomplete);
        EXPECT_EQ(boxes(d), want);
        // Stops the case here if a box is missing, since the next line reads the second one.
        ASSERT_GE(d.message_boxes().size(), 2u);
        EXPECT_EQ(d.message_boxes()[1].type, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(FilterSortPages, TopWithoutADataColumnAsksForOne) {
    Driver d;
    to_step_3(d);
    Hwnd focus = nullptr, list = nullptr;
    // The count 2 is valid and no limit column is picked, so the missing column is the only
    // complaint. The focus then has to be on the column list.
    d.when("1206")
        .check(kTopBox)
        .set_text(kTopCount, "2")
        .press(kNextButton)
        .run([&](Hwnd dlg) {
            focus = get_focus();
            list = find_dialog_control(dlg, kLimitColumn);
        })
        .press(IDCANCEL);
    d.answer_message_box(IDOK, kNoColumn);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(boxes(d), Names{kNoColumn});
    EXPECT_EQ(d.message_boxes()[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(focus, list);
}

TEST_F(FilterSortPages, SortKeys) {
    struct Case {
        const char* name;
        std::function<void(DialogScript&)> edit;
        int button;        // how the page is left
        int answer;        // to string 26, 0: not asked
        Names want_lines;  // the model's sorts after the page
    };
    const Case cases[] = {
        {"an order without a column is not added, silently (nor pending then)",
         [](DialogScript& s) {
             // Add is off until both are chosen: the command as Enter or a
             // shortcut would send it.
             s.check(kDescending).run([](Hwnd dlg) {
                 (void)send_message(dlg, WM_COMMAND, make_wparam(kAddButton, BN_CLICKED),
                                    reinterpret_cast<LParam>(find_dialog_control(dlg, kAddButton)));
             });
         },
         kNextButton,
         0,
         {}},
        {"Next asks for a pending key, No leaves without it",
         [](DialogScript& s) { s.check(kAscending).pick(kSortColumn, 1); },
         kNextButton,
         IDNO,
         {}},
        {"Back asks too, Yes adds it",
         [](DialogScript& s) { s.check(kAscending).pick(kSortColumn, 1); },
         kBackButton,
         IDYES,
         {"Sloupec 2\tVzestupně"}},
        {"Finish never asks",
         [](DialogScript& s) { s.check(kDescending).pick(kSortColumn, 0); },
         kFinishButton,
         0,
         {}},
        {"added keys in order, Replace moves one to the end",
         [](DialogScript& s) {
             // Adds column 3 descending, then column 1 ascending. Replacing the first line with an
             // ascending order removes it and appends the new one, which leaves column 1 before
             // column 3.
             s.check(kDescending).pick(kSortColumn, 2).press(kAddButton);
             s.check(kAscending).pick(kSortColumn, 0).press(kAddButton);
             s.pick(kSorts, 0).check(kAscending).press(kReplaceButton);
         },
         kNextButton,
         0,
         {"Sloupec 1\tVzestupně", "Sloupec 3\tVzestupně"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        to_step_3(d);
        // The filter page is left untouched, so it has nothing pending and asks nothing.
        d.when("1206").press(kNextButton);
        // Starts with a line no case wants, because an empty list is a valid result that a step
        // never run must not imitate.
        Names got{"none"};
        DialogScript& s = d.when("1207");
        c.edit(s);
        // Read just before the button is pressed. For Finish this is the final snapshot, as no
        // later page follows; for Next and Back the reading on the page reached replaces it.
        s.run([&](Hwnd) {
             got.clear();
             for (std::size_t i = 0; i < wizard().model.sorts.size(); ++i)
                 got.push_back(wizard().model.sorts.at(i)->text);
         }).press(c.button);
        if (c.answer != 0) d.answer_message_box(c.answer, kAddSorts);
        // Finishing before the last step asks whether to save the query.
        if (c.button == kFinishButton) d.answer_message_box(IDNO, kSaveQuestion);
        // Reads the sorts on the page reached, after the answer to the pending question has taken
        // effect.
        const auto sorts_now = [&got](Hwnd) {
            got.clear();
            for (std::size_t i = 0; i < wizard().model.sorts.size(); ++i)
                got.push_back(wizard().model.sorts.at(i)->text);
        };
        if (c.button == kNextButton) d.when("1208").run(sorts_now).press(IDCANCEL);
        if (c.button == kBackButton) d.when("1206").run(sorts_now).press(IDCANCEL);
        const bool finished = c.button == kFinishButton;
        EXPECT_EQ(run(), finished ? 0 : 1);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        EXPECT_EQ(got, c.want_lines);
        // The boxes expected: the pending-key question when it was answered, the save question
        // after Finish, otherwise none.
        const Names asked = c.answer != 0 ? Names{kAddSorts} : finished ? Names{kSaveQuestion} : Names{};
        EXPECT_EQ(boxes(d), asked);
        if (finished) {
            // The pending key was dropped without a question, so the generated script must not
            // sort by it.
            EXPECT_EQ(std::string(buffer.data()).find("ORDERBY"), std::string::npos);
        }
    }
}

TEST_F(FilterSortPages, TopRowsFixTheDimensionSortedAcross) {
    // Region moved to the rows before Accounts: the filter page's Accounts
    // is the one the sort page shows, and cannot be changed there.
    Driver d;
    d.when("1201").press(kNextButton);
    DialogScript& layout = d.when("1202");
    // Dropped near the top left of the row area, which puts Region ahead of Accounts. The
    // dimension list then has Region at index 0 and Accounts at 1.
    drag(layout, kPageArea, "Region", kRowArea, {5, 5});
    layout.run([](Hwnd) {
              choose_members(wizard().model, "Time", {"Jan", "Feb", "Mar"});
          })
        .press(kNextButton);
    Names dims;
    d.when("1206")
        .run([&](Hwnd dlg) {
            const Hwnd box = find_dialog_control(dlg, kDimensionList);
            for (int i = 0; i < static_cast<int>(send_message(box, CB_GETCOUNT)); ++i)
                dims.push_back(box_line(box, i, true));
        })
        .check(kTopBox)
        .set_text(kTopCount, "2")
        .pick(kLimitColumn, 0)
        .pick(kDimensionList, 1)
        .press(kNextButton);
    // Starts as the opposite of what is expected, so the check fails if the sort page never opens.
    bool enabled = true;
    std::string shown;
    d.when("1207")
        .run([&](Hwnd dlg) {
            enabled = is_window_enabled(find_dialog_control(dlg, kDimensionList));
            shown = get_window_text(find_dialog_control(dlg, kDimensionList));
        })
        .press(kNextButton);
    std::string stored;
    // Read one page later, to show that leaving the sort page kept the dimension chosen on the
    // filter page.
    d.when("1208").run([&](Hwnd) { stored = wizard().model.filter_dim; }).press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    // Has to hold before dims[1] is read below.
    ASSERT_EQ(dims.size(), 2u);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(shown, dims[1]);
    EXPECT_EQ(stored, dims[1]);
}

}  // namespace
}  // namespace cvn::wizard::test
