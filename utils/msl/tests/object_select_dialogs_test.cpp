// Dialogs 103 and 105 run from mslDisplayDialog with version 5 against the
// test server's sample database (Time with its dynamic-time-series
// members), scripted with a Driver.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "cvn/test/cut_save.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnoutlist.h"
#include "handle_registry.hpp"
#include "msl_app.hpp"
#include "small_dialogs.hpp"
#include "msl_server_world.hpp"
#include "rule_list_box.hpp"
#include "select_dialog_steps.hpp"
#include "object_select_dialogs.hpp"

namespace cvn::msl::test {
namespace {

namespace ts = cvn::testserver;
using namespace frame_ids;
using namespace select5_ids;

// Dialog 113: the object list, the lock and merge checks, the name.
constexpr int kObjects = 1049;
constexpr int kLockCheck = 1061;
constexpr int kMergeCheck = 1062;
constexpr int kObjectName = 1047;
constexpr std::uint16_t kPutObject = 11303;

// Time's rules: Jan; Y-T-D with its latest period Feb; Qtr1.
void set_time_rules(MSL_HANDLE m, const char* latest = "Feb") {
    msl_data5_t n[4] = {};
    rule_node(n[0], MSL_RULE_MEMBER, MSL_LINK_HEAD, "Jan");
    rule_node(n[1], MSL_RULE_DTS, MSL_LINK_HEAD, "Y-T-D");
    rule_node(n[2], MSL_RULE_LATEST, MSL_LINK_FIRST, latest);
    rule_node(n[3], MSL_RULE_MEMBER, MSL_LINK_HEAD, "Qtr1");
    n[1].next_item = &n[2];
    n[2].previous = &n[1];
    n[0].next_condition = &n[1];
    n[1].next_condition = &n[3];
    ASSERT_EQ(mslSetSelectionFromDim(m, "Time", n), 0);
}

// The text form that rules_of gives: rule type, link, text, with sub-items indented by two spaces.
// Y-T-D is type 7 with the head link 1, and its latest period is type 8 with link 2.
const std::vector<std::string> kTimeRules = {"1 1 Jan", "7 1 Y-T-D", "  8 2 Feb", "1 1 Qtr1"};

// A selection object definition of Acme/Plan.
cvn_objdefex_t definition(CVN_HCTX ctx, const std::string& name) {
    // The zeroed struct leaves the fields not set here at 0 and keeps a null behind the name,
    // which is cut one byte short of its field.
    cvn_objdefex_t def{};
    def.context = ctx;
    def.type = MSL_SELECTION_OBJECT;
    std::strcpy(def.server, "127.0.0.1");
    std::strcpy(def.application, "Acme");
    std::strcpy(def.database, "Plan");
    std::strncpy(def.name, name.c_str(), sizeof def.name - 1);
    return def;
}

// Adds to the shared dialog steps a display call for version 5 and helpers that place selection
// objects on the server with a chosen lock and read them back. item_bytes is handed down to the
// base so that a derived fixture can make the server cut its report output.
class SelectDialogs5 : public SelectDialogTest {
protected:
    explicit SelectDialogs5(std::size_t item_bytes = 1000) : SelectDialogTest(item_bytes) {}

    // 99 is neither IDOK (1) nor IDCANCEL (2), so a call that leaves result untouched cannot pass
    // for a closed dialog. Without an argument the fixture's own selection m is shown.
    std::int32_t display(MSL_HANDLE h = nullptr) {
        std::int32_t result = 99;
        EXPECT_EQ(mslDisplayDialog(h != nullptr ? h : m, parent, 5, &result), 0);
        return result;
    }

    CMemberSelect5& object() { return *find_object(m); }

    // A selection object on the server holding `rules` (Time's rules of a
    // selection made for it), locked by `locked_by`.
    void add_object(const std::string& name, const std::vector<const char*>& members = {},
                    const std::string& locked_by = {}) {
        // The rules are built in a selection of their own, so m keeps its rules, dirty flag and
        // locks. With an empty member list the object is stored with whatever a new selection
        // holds for Time.
        MSL_HANDLE source = w.selection(ctx);
        if (!members.empty()) {
            ASSERT_EQ(
                mslSetListFromDim(source, "Time", members.data(), static_cast<std::uint32_t>(members.size())),
                0);
        }
        ASSERT_EQ(mslSetSelectedMember(source, ""), 0);
        CMemberSelect5& o = *find_object(source);
        // The selection is first written to a file record and then saved to the server under def;
        // rec carries the file from one call to the next. The lock is set last and straight in the
        // server's model, which lets a test name a holder such as viewer without a second login.
        msl_selobj_t* rec = nullptr;
        ASSERT_EQ(o.CreateSelFile(nullptr, nullptr, &rec).code(), 0);
        ASSERT_EQ(o.WriteSelObject(static_cast<std::int32_t>(rec->file), "Time").code(), 0);
        const cvn_objdefex_t def = definition(ctx, name);
        ASSERT_EQ(o.SaveSelectionObj(nullptr, &def, &rec, 1).code(), 0);
        set_lock(name, locked_by);
    }
    void set_lock(const std::string& name, const std::string& user) {
        for (auto& obj : w.server().model()->objects)
            if (obj.name == name) obj.locked_by = user;
    }
    std::string lock_of(const std::string& name) {
        // Gives an empty string for an object that exists and is not locked, and (missing) for one
        // that is not stored, so a test can tell the two apart.
        for (const auto& obj : w.server().model()->objects)
            if (obj.type == MSL_SELECTION_OBJECT && obj.name == name) return obj.locked_by;
        return "(missing)";
    }
    // Time's rules as a stored object holds them.
    std::vector<std::string> rules_in_object(const std::string& name) {
        // A new selection does the reading, so the result comes from the stored object and not
        // from rules that m still has in memory. A failed open returns a marker line, since there
        // is no file record to read from.
        MSL_HANDLE reader = w.selection(ctx);
        CMemberSelect5& o = *find_object(reader);
        const cvn_objdefex_t def = definition(ctx, name);
        msl_selobj_t* rec = nullptr;
        EXPECT_EQ(o.OpenSelectionObj(nullptr, &def, 0, &rec).code(), 0);
        if (rec == nullptr) return {"(not opened)"};
        std::string active;
        EXPECT_EQ(o.ReadSelObject(static_cast<std::int32_t>(rec->file), 0, active).code(), 0);
        EXPECT_EQ(o.CloseSelFile(&def, &rec).code(), 0);
        return rules_of(reader, "Time");
    }
};

// Dialog 103 after its deferred setup with the defaults: Time (with
// dynamic-time-series members, so 1045 is on), member names: Find on,
// suppress shared off; the rule list empty, so its buttons and Preview
// off; the layout checks off outside spreadsheet mode.
constexpr std::string_view kSetup103 = R"dump(dialog #0 "Výběr členů Corvane" template=103
  static #1080 "Členo&vé"
  CvnOutlineListbox #1000 ""
    listbox #1 "" [focus] items=2 sel=[] caret=-1 top=0
        "" drawn: <OLB_BMP_MINUS> "Time    (1)"
        "" drawn: <OLB_BMP_PLUS> "Year    (4)"
  static #1016 "0 vybráno, 18 celkem"
  static #1032 "Dimen&ze:"
  combobox #1001 "Time" items=5 sel=0
      "Time"
      "Accounts"
      "Region"
      "Item"
      "Version"
  button #1082 "Metod&a zobrazení"
  button #1042 "Podle jména člena" [x]
  button #1043 "Podle jména generace" [ ]
  button #1044 "Podle jména úrovně" [ ]
  button #1045 "Podle dynamických časových řad" [ ]
  button #1005 "&Přidat -->" [disabled]
  button #1033 "&Hledat..."
  button #9 "Rozbalit následník&y" [disabled]
  button #8 "S&mazat" [disabled]
  button #10 "&Informace o členu..." [disabled]
  static #1037 "P&ravidla:"
  listbox #1010 "" items=0 sel=[] caret=-1 top=0
  static #1050 "Poznámka: Pomocí pravého tlačítka myši můžete použít rozšířená pravidla pro výběr."
  button #7 "Posunout polož&ku nahoru" [disabled]
  button #1006 "Ode&brat položku" [disabled]
  button #1083 "Posunout položku &dolů" [disabled]
  button #1015 "Odebrat vš&e" [disabled]
  button #1048 "Volby výst&upu"
  button #1008 "Použít aliasy" [ ]
  combobox #1018 "Default" items=2 sel=0
      "Default"
      "LongNames"
  button #1035 "Potlačit sdílené členy" [disabled] [ ]
  button #1081 "Umístit na list pod sebe" [disabled] [ ]
  button #1084 "Vložit seznam před aktivní buňku" [disabled] [ ]
  button #1 "OK" [default]
  button #2 "Zrušit"
  button #3 "&Otevřít..."
  button #4 "Uloži&t..."
  button #1034 "Náh&led..." [disabled]
  button #1079 "&Nápověda"
)dump";

// Dialog 105 after its setup: generation and level modes off, Latest
// off in member-name mode, Expand off until a selection is reported.
constexpr std::string_view kSetup105 = R"dump(dialog #0 "Výběr členů Corvane" template=105
  static #-1 "&Výběr členů (počet synovských členů)"
  CvnOutlineListbox #1000 ""
    listbox #1 "" [focus] items=2 sel=[] caret=-1 top=0
        "" drawn: <OLB_BMP_MINUS> "Time    (1)"
        "" drawn: <OLB_BMP_PLUS> "Year    (4)"
  static #1016 "0 vybráno, 18 celkem"
  static #-1 "&Dimenze:"
  combobox #1001 "Time" items=5 sel=0
      "Time"
      "Accounts"
      "Region"
      "Item"
      "Version"
  button #1033 "&Hledat..."
  button #1080 "Rozbalit následník&y" [disabled]
  button #1034 "&Poslední..." [disabled]
  button #1020 "&Informace o členu..." [disabled]
  button #-1 "Metod&a zobrazení"
  button #1002 "Podle jména člena" [x]
  button #1003 "Podle jména generace" [disabled] [ ]
  button #1004 "Podle jména úrovně" [disabled] [ ]
  button #1009 "Podle dynamických časových řad" [ ]
  button #1008 "P&oužít aliasy" [ ]
  combobox #1018 "Default" items=2 sel=0
      "Default"
      "LongNames"
  button #1 "OK" [default]
  button #2 "Zrušit"
  button #1079 "&Nápověda"
)dump";

TEST_F(SelectDialogs5, Setup) {
    struct Case {
        const char* dialog;
        int multiple;
        std::string_view dump;
    };
    // The multiple-select setting chooses the dialog: 1 gives 103, 0 gives 105. The dump is taken
    // from the open dialog before Cancel and compared whole, so a change in one control's text,
    // state or position is enough to fail.
    for (const Case& c : {Case{"103", 1, kSetup103}, Case{"105", 0, kSetup105}}) {
        SCOPED_TRACE(c.dialog);
        (void)mslSetMultipleSelect(m, c.multiple);
        ui::Driver d;
        std::string dump;
        d.when(c.dialog).capture(&dump).press(ui::IDCANCEL);
        EXPECT_EQ(display(), ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty());
        EXPECT_EQ(dump, c.dump);
    }
}

// ---- dialog 103: rules ----

TEST_F(SelectDialogs5, DtsAddGivesTheHeadAndAnEmptyLatestPeriod) {
    ui::Driver d;
    std::vector<std::string> lines;
    d.when("103")
        .press(kModeDts)
        .run(click_line(1))
        .press(kAdd)
        .run([&](ui::Hwnd dlg) { lines = list_lines(dlg, kRuleList); })
        .press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_EQ(lines, (std::vector<std::string>{"Q-T-D", "     Použití aktuální kalkulace pro  \"\""}));
    EXPECT_EQ(object().IsDirty(), 1);
}

TEST_F(SelectDialogs5, MovesCarryTheSubItemsAndLeaveTheObjectClean) {
    set_time_rules(m);
    ui::Driver d;
    std::vector<std::string> up, down, rules_up;
    int selected_up = -2;
    d.when("103")
        .pick(kRuleList, 1)
        .press(kMoveUp)
        .run([&](ui::Hwnd dlg) {
            up = list_lines(dlg, kRuleList);
            rules_up = rules_of(m, "Time");
            selected_up = static_cast<int>(ui::send_dlg_item_message(dlg, kRuleList, ui::LB_GETCURSEL));
        })
        .press(kMoveDown)
        .press(kMoveDown)
        .run([&](ui::Hwnd dlg) { down = list_lines(dlg, kRuleList); })
        .press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    const std::string feb = "     Použití aktuální kalkulace pro  \"Feb\"";
    EXPECT_EQ(up, (std::vector<std::string>{"Y-T-D", feb, "Jan", "Qtr1"}));
    EXPECT_EQ(rules_up, (std::vector<std::string>{"7 1 Y-T-D", "  8 2 Feb", "1 1 Jan", "1 1 Qtr1"}));
    EXPECT_EQ(selected_up, 0);
    EXPECT_EQ(down, (std::vector<std::string>{"Jan", "Qtr1", "Y-T-D", feb}));
    EXPECT_EQ(object().IsDirty(), 0);
}

// Every button state over the display modes, the selected count and the
// current line of the rule list: Jan (line 0), Y-T-D (a later
// dynamic-time-series head, line 1), its latest period (line 2), Qtr1 (the
// last head, line 3).
TEST_F(SelectDialogs5, ButtonStates) {
    set_time_rules(m);
    struct Line {
        const char* what;
        int line;
        bool up, down, remove;
    };
    // Up, down and remove depend on the current line alone. The first head cannot go up and the
    // last cannot go down; a sub-item can be neither moved nor removed by itself, since it goes
    // with its head; with no current line the three are off.
    const Line lines[] = {
        {"no current line", -1, false, false, false}, {"head on line 0", 0, false, true, true},
        {"last head", 3, true, false, true},          {"sub-item", 2, false, false, false},
        {"type-7 head", 1, true, true, true},
    };
    std::vector<std::string> wrong;
    ui::Driver d;
    // The loops just queue steps, which run later inside display(): 4 modes, 3 selected counts and
    // 5 lines make 60 states. For this reason the steps copy mode, count and l, while wrong is
    // held by reference and outlives the call.
    ui::DialogScript& s = d.when("103");
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        s.press(kModeMembers + static_cast<int>(mode));
        for (int count = 0; count < 3; ++count) {
            // The selection is cleared by message, then the dialog gets the change notification
            // with -1 for no line, so its count starts from 0 in this round.
            s.run([this](ui::Hwnd dlg) {
                (void)ui::send_dlg_item_message(dlg, kOutlineList, OLB_CLEARSEL);
                notify(dlg, m, OLBN_SELCHANGE, -1);
            });
            if (count >= 1) s.run(click_line(0));
            if (count == 2) s.run(click_line(1, true)).run(release_ctrl());
            for (const Line& l : lines) {
                // LB_SETCURSEL changes the line without sending LBN_SELCHANGE, so the notification
                // is added by hand. It is posted and handled after this step has returned, which
                // is why the button states are read in a step of their own.
                s.run([l](ui::Hwnd dlg) {
                    const ui::Hwnd list = ui::find_dialog_control(dlg, kRuleList);
                    (void)ui::send_message(list, ui::LB_SETCURSEL, static_cast<ui::WParam>(l.line));
                    (void)ui::post_message(dlg, ui::WM_COMMAND, ui::make_wparam(kRuleList, ui::LBN_SELCHANGE),
                                           reinterpret_cast<ui::LParam>(list));
                });
                s.run([&wrong, mode, count, l](ui::Hwnd dlg) {
                    // Add and Clear follow the selected count, the moves and Remove the current
                    // line, Find the member mode 0, and Suppress shared the modes 1 and 2. With
                    // one member selected in mode 1, Add and Suppress shared are on while member
                    // information, Find and Expand are off. Remove all and Preview stay on,
                    // because the rule list is not empty in this test.
                    const std::pair<int, bool> expected[] = {
                        {kAdd, count != 0},
                        {kClear, count != 0},
                        {kMoveUp, l.up},
                        {kMoveDown, l.down},
                        {kRemove, l.remove},
                        {kRemoveAll, true},
                        {kPreview, true},
                        {kMemberInfo, count >= 1 && mode == 0},
                        {kFind, mode == 0},
                        {kSuppressShared, mode == 1 || mode == 2},
                        {kExpandAll, count > 0 && mode == 0},
                    };
                    for (const auto& [id, on] : expected)
                        if (enabled(dlg, id) != on)
                            wrong.push_back("mode " + std::to_string(mode) + ", " + std::to_string(count) +
                                            " selected, " + l.what + ": button " + std::to_string(id) +
                                            (on ? " off" : " on"));
                });
            }
        }
    }
    s.press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST_F(SelectDialogs5, ADimensionWithoutDtsFallsBackToMemberNames) {
    ui::Driver d;
    std::string dts, accounts;
    // Entry 1 of the dimension combo is Accounts, which has no dynamic time series. The mode
    // chosen for Time cannot stay, so the dialog goes over to member names, switches the button
    // off and fills the outline list with Accounts members.
    d.when("103").press(kModeDts).capture(&dts).pick(kDimensions, 1).capture(&accounts).press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_NE(dts.find("button #1045 \"Podle dynamických časových řad\" [focus] [x]"), std::string::npos)
        << dts;
    EXPECT_NE(accounts.find("button #1042 \"Podle jména člena\" [x]"), std::string::npos) << accounts;
    EXPECT_NE(accounts.find("button #1045 \"Podle dynamických časových řad\" [disabled] [ ]"),
              std::string::npos)
        << accounts;
    EXPECT_NE(accounts.find("<OLB_BMP_PLUS> \"Profit    (2)\""), std::string::npos) << accounts;
}

TEST_F(SelectDialogs5, RemoveTakesTheConditionOutOfTheRulesAndTheList) {
    set_time_rules(m);
    ui::Driver d;
    std::vector<std::string> lines;
    d.when("103")
        .pick(kRuleList, 1)
        .press(kRemove)
        .run([&](ui::Hwnd dlg) { lines = list_lines(dlg, kRuleList); })
        .press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_EQ(lines, (std::vector<std::string>{"Jan", "Qtr1"}));
    EXPECT_EQ(rules_of(m, "Time"), (std::vector<std::string>{"1 1 Jan", "1 1 Qtr1"}));
}

TEST_F(SelectDialogs5, OptionChangesMarkTheObjectDirty) {
    struct Case {
        const char* what;
        std::function<void(ui::DialogScript&)> step;
        int dirty;
    };
    // Choosing an alias table counts as a change just while aliases are used; the second and third
    // rows differ in that check alone. Suppress shared first needs generation mode, as the check
    // is disabled among member names, and the last row proves that the mode switch by itself does
    // not set the flag.
    const Case cases[] = {
        {"use aliases", [](ui::DialogScript& s) { s.check(1008); }, 1},
        {"alias table without aliases", [](ui::DialogScript& s) { s.pick(1018, 1); }, 0},
        {"alias table with aliases", [](ui::DialogScript& s) { s.check(1008).pick(1018, 1); }, 1},
        {"suppress shared", [](ui::DialogScript& s) { s.press(1043).check(kSuppressShared); }, 1},
        {"remove all", [](ui::DialogScript& s) { s.press(kRemoveAll); }, 1},
        {"a display mode", [](ui::DialogScript& s) { s.press(1043); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_time_rules(m);
        // The cases share one object, so the flag is cleared before each of them. The step that
        // reads it runs while the dialog is open, right after the change.
        object().SetDirty(0);
        ui::Driver d;
        ui::DialogScript& s = d.when("103");
        c.step(s);
        int dirty = -1;
        s.run([&](ui::Hwnd) { dirty = object().IsDirty(); }).press(ui::IDCANCEL);
        EXPECT_EQ(display(), ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_EQ(dirty, c.dirty);
    }
    {
        // The layout checks in spreadsheet mode.
        (void)mslSetSSMode(m, 1);
        for (int id : {1081, 1084}) {
            object().SetDirty(0);
            ui::Driver d;
            int dirty = -1;
            d.when("103").press(id).run([&](ui::Hwnd) { dirty = object().IsDirty(); }).press(ui::IDCANCEL);
            EXPECT_EQ(display(), ui::IDCANCEL);
            EXPECT_TRUE(d.errors().empty()) << d.errors().front();
            EXPECT_EQ(dirty, 1) << id;
        }
    }
}

TEST_F(SelectDialogs5, LatestPeriodCommandOfTheRuleListGoesThroughTheOwner) {
    set_time_rules(m, "");
    ui::Driver d;
    d.pick_menu(kCmdLatestPeriod);
    std::vector<std::string> lines;
    d.when("103")
        .run(right_click_rule(1))
        .run([&](ui::Hwnd dlg) { lines = list_lines(dlg, kRuleList); })
        .press(ui::IDOK);
    d.when("112").pick(1033, 2).press(ui::IDOK);
    d.answer_message_box(ui::IDNO, "Chcete uložit podmínky výběru?");
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    ASSERT_EQ(d.menus_shown().size(), 1u);
    EXPECT_NE(d.menus_shown()[0].find("#32784"), std::string::npos) << d.menus_shown()[0];
    EXPECT_EQ(lines, (std::vector<std::string>{"Jan", "Y-T-D", "     Použití aktuální kalkulace pro  \"Mar\"",
                                               "Qtr1"}));
    EXPECT_EQ(rules_of(m, "Time"),
              (std::vector<std::string>{"1 1 Jan", "7 1 Y-T-D", "  8 2 Mar", "1 1 Qtr1"}));
}

TEST_F(SelectDialogs5, FindSelectsTheHitsInTheOutlineList) {
    ui::Driver d;
    std::string after;
    d.when("103").press(kFind).capture(&after).press(ui::IDCANCEL);
    d.when("115").set_text(1038, "Feb").press(1033).press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_NE(after.find("static #1016 \"1 vybráno, 18 celkem\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"Feb\""), std::string::npos) << after;
    // The searched text ends right after the closing quote, so it matches just when no [disabled]
    // follows: Add is on because of the hit.
    EXPECT_NE(after.find("button #1005 \"&Přidat -->\"\n"), std::string::npos) << after;
}

// A selection hidden by a collapse and shown again by Find is counted once:
// the count line says as many as are highlighted, Add makes one rule per
// selected member and no empty one, and OK closes with those rules.
TEST_F(SelectDialogs5, FindAfterAHiddenSelectionKeepsTheCountAndAddsNoBlankRule) {
    ui::Driver d;
    std::string hidden, found;
    std::vector<std::string> rules;
    auto collapse_time = [](ui::Hwnd dlg) {
        // A double-click on Time's mark (line 0, at the left edge).
        const ui::Hwnd inner = ui::get_dlg_item(ui::find_dialog_control(dlg, kOutlineListId), 1);
        ui::double_click(inner, {4, 8});
    };
    d.answer_message_box(ui::IDNO, "Chcete uložit podmínky výběru?");
    d.when("103")
        .run(click_line(1))
        .run(collapse_time)
        .capture(&hidden)
        .press(kFind)
        .capture(&found)
        .press(kAdd)
        .run([&](ui::Hwnd dlg) { rules = list_lines(dlg, kRuleList); })
        .press(ui::IDOK);
    d.when("115").set_text(1038, "Jan").press(1033).press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_NE(hidden.find("items=1 sel=[]"), std::string::npos) << hidden;
    EXPECT_NE(hidden.find("static #1016 \"1 vybráno, 18 celkem\""), std::string::npos) << hidden;
    // Year and Jan highlighted, and counted: two.
    EXPECT_NE(found.find("sel=[1,3]"), std::string::npos) << found;
    EXPECT_NE(found.find("static #1016 \"2 vybráno, 18 celkem\""), std::string::npos) << found;
    EXPECT_EQ(rules, (std::vector<std::string>{"Year", "Jan"}));
    EXPECT_EQ(rules_of(m, "Time"), (std::vector<std::string>{"1 1 Year", "1 1 Jan"}));
}

TEST_F(SelectDialogs5, AFoundNameMissingFromTheDimensionIsReportedOnlyIn105) {
    for (int multiple : {1, 0}) {
        SCOPED_TRACE(multiple);
        (void)mslSetMultipleSelect(m, multiple);
        ui::clear_ui_log();
        ui::Driver d;
        ui::LResult answer = 0;
        if (multiple == 0) d.answer_message_box(ui::IDOK, "Člen \"Nowhere\" není v dimenzi");
        d.when(multiple != 0 ? "103" : "105")
            .run([&](ui::Hwnd dlg) {
                // The message carries a pointer to a local string. That works because send_message
                // returns after the dialog has handled it; with a posted message the string would
                // be gone by then.
                std::string name = "Nowhere";
                answer = ui::send_message(dlg, kMsgSelectFoundMember, 0, reinterpret_cast<ui::LParam>(&name));
            })
            .press(ui::IDCANCEL);
        EXPECT_EQ(display(), ui::IDCANCEL);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_NE(answer, 0);
        EXPECT_EQ(logged({"není v dimenzi"}), multiple == 0);
    }
}

TEST_F(SelectDialogs5, HelpButtonsOpenTheirTopics) {
    for (int multiple : {1, 0}) {
        SCOPED_TRACE(multiple);
        // Help requests are collected outside the dialog, so they are cleared for each round and
        // exactly one is expected: topic 50006 from 103 and 50012 from 105. The F1 context is
        // checked for 103 alone.
        cvn::w32::clear_requests();
        (void)mslSetMultipleSelect(m, multiple);
        ui::Driver d;
        std::uint32_t f1_context = 0;
        d.when(multiple != 0 ? "103" : "105")
            .run([&](ui::Hwnd) { f1_context = help_context(); })
            .press(kHelpButton)
            .press(ui::IDCANCEL);
        EXPECT_EQ(display(), ui::IDCANCEL);
        const auto requests = cvn::w32::help_requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].file, "CVNMSL.HLP");
        EXPECT_EQ(requests[0].data, multiple != 0 ? 50006u : 50012u);
        if (multiple != 0) {
            EXPECT_EQ(f1_context, kHelpContextApp);
        }
    }
    // The help context outlives the dialogs, so it is set back to 0 for the tests that run later.
    set_help_context(0);
}

// ---- dialog 103: OK, selection objects and locks ----

TEST_F(SelectDialogs5, OkWithoutRulesAsksFirst) {
    // No returns to dialog 103, which must then still be there to be captured and cancelled; Yes
    // closes it as OK. The last check ties kept to that: it is filled after No and empty after
    // Yes.
    for (int answer : {ui::IDNO, ui::IDYES}) {
        SCOPED_TRACE(answer);
        ui::Driver d;
        std::string kept;
        d.answer_message_box(answer, "Pro aktuální dimenzi nebyly zadány žádné podmínky výběru.");
        auto& s = d.when("103").press(ui::IDOK);
        if (answer == ui::IDNO) s.capture(&kept).press(ui::IDCANCEL);
        EXPECT_EQ(display(), answer == ui::IDNO ? ui::IDCANCEL : ui::IDOK);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_EQ(kept.empty(), answer == ui::IDYES);
    }
}

TEST_F(SelectDialogs5, OkAfterAChangeAsksToSave) {
    struct Case {
        int answer;
        std::int32_t result;
        bool saved;
    };
    // Cancel goes back to the dialog, No closes it without saving, and Yes opens dialog 113 for
    // the name. After the Cancel answer dialog 103 is still open, so that row captures it and then
    // cancels it too.
    for (const Case c : {Case{ui::IDCANCEL, ui::IDCANCEL, false}, Case{ui::IDNO, ui::IDOK, false},
                         Case{ui::IDYES, ui::IDOK, true}}) {
        SCOPED_TRACE(c.answer);
        // Each case gets its own selection, because the rule added by the double-click and the
        // dirty flag would otherwise carry over into the next.
        MSL_HANDLE h = w.selection(ctx);
        const std::string name = "Sel" + std::to_string(c.answer);
        ui::Driver d;
        std::string kept;
        d.answer_message_box(c.answer, "Chcete uložit podmínky výběru?");
        auto& s = d.when("103").run(double_click_line(1)).press(ui::IDOK);
        if (c.answer == ui::IDCANCEL) s.capture(&kept).press(ui::IDCANCEL);
        if (c.saved) d.when("113").set_text(kObjectName, name).press(ui::IDOK);
        EXPECT_EQ(display(h), c.result);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_EQ(kept.empty(), c.answer != ui::IDCANCEL);
        if (c.saved) {
            EXPECT_EQ(rules_in_object(name), std::vector<std::string>{"1 1 Year"});
            EXPECT_EQ(find_object(h)->IsDirty(), 0);
            EXPECT_EQ(lock_of(name), "");
        } else {
            EXPECT_EQ(lock_of(name), "(missing)");
        }
    }
}

TEST_F(SelectDialogs5, SaveWithNoRulesAnywhereAsksFirst) {
    ui::Driver d;
    d.answer_message_box(ui::IDNO, "Nebyly zadány žádné podmínky výběru pro žádnou dimenzi.");
    d.when("103").press(kSave).press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_FALSE(opened(d, "113"));
}

TEST_F(SelectDialogs5, OpenWithoutMergeReleasesEveryLockEvenWhenTheOpenFails) {
    // SelA is locked by admin, the user of this selection, and SelB by viewer. The lock in the
    // server's model and the object's own list of held locks are separate, so AddLockInfo has to
    // enter SelA in the list as well.
    add_object("SelA", {"Jan"}, "admin");
    add_object("SelB", {"Feb"}, "viewer");
    const cvn_objdefex_t held = definition(ctx, "SelA");
    ASSERT_EQ(object().AddLockInfo(&held).code(), 0);
    set_time_rules(m);
    object().SetDirty(1);
    ui::Driver d;
    int dirty = -1;
    std::size_t locks = 9;
    std::string lock_a;
    std::vector<std::string> lines;
    // The lock on SelA and the dirty flag are given up although the open then fails on viewer's
    // lock. The rules are not replaced in that case: the list still has Time's 4 lines, and SelB
    // keeps its lock.
    d.when("103")
        .press(kOpen)
        .run([&](ui::Hwnd dlg) {
            dirty = object().IsDirty();
            locks = object().lock_count();
            lock_a = lock_of("SelA");
            lines = list_lines(dlg, kRuleList);
        })
        .press(ui::IDCANCEL);
    // SelB is locked by the viewer: opening it locked fails.
    d.when("113").pick(kObjects, 1).press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(locks, 0u);
    EXPECT_EQ(lock_a, "");
    EXPECT_EQ(lock_of("SelB"), "viewer");
    EXPECT_FALSE(logged({"Chyba při otevírání objektu s výběrem"}));
    EXPECT_EQ(lines.size(), 4u);
}

TEST_F(SelectDialogs5, OpenReplacesOrMergesTheRules) {
    add_object("SelA", {"Mar", "Qtr2"});
    struct Case {
        bool merge, lock;
        std::vector<std::string> lines;
        int dirty;
    };
    // Replacing leaves the two opened rules and a clean object. Merging puts them after Time's own
    // rules, 4 lines and 2 more, and leaves the object dirty. Opening without a lock is confirmed
    // in a message box first.
    const Case cases[] = {
        {false, true, {"Mar", "Qtr2"}, 0},
        {true,
         true,
         {"Jan", "Y-T-D", "     Použití aktuální kalkulace pro  \"Feb\"", "Qtr1", "Mar", "Qtr2"},
         1},
        {false, false, {"Mar", "Qtr2"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.merge ? "merge" : "replace") + (c.lock ? " locked" : " unlocked"));
        set_time_rules(m);
        object().SetDirty(1);
        object().SetNew(1);
        ui::Driver d;
        std::vector<std::string> lines;
        std::string lock;
        std::size_t locks = 9;
        d.when("103")
            .press(kOpen)
            .run([&](ui::Hwnd dlg) {
                lines = list_lines(dlg, kRuleList);
                // Read while the dialog is open: Cancel frees the lock, and the checks after
                // display() find it gone. The lock is looked at in two places, the server's model
                // and the object's list, which must agree.
                lock = lock_of("SelA");
                locks = object().lock_count();
            })
            .press(ui::IDCANCEL);
        if (!c.lock) d.answer_message_box(ui::IDYES, "Objekt není uzamčen.");
        auto& s = d.when("113").pick(kObjects, 0).check(kLockCheck, c.lock);
        if (c.merge) s.check(kMergeCheck);
        s.press(ui::IDOK);
        EXPECT_EQ(display(), ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(object().IsDirty(), c.dirty);
        EXPECT_EQ(object().IsNew(), 0);
        // Opened locked, the lock is the selection's until Cancel.
        EXPECT_EQ(lock, c.lock ? "admin" : "");
        EXPECT_EQ(locks, c.lock ? 1u : 0u);
        EXPECT_EQ(lock_of("SelA"), "");
        EXPECT_EQ(object().lock_count(), 0u);
    }
}

// Dialog 103 after an Open of SelA: the rule list holds the opened rules
// and the combo's dimension.
TEST_F(SelectDialogs5, AfterOpenTheListsShowTheOpenedRules) {
    add_object("SelA", {"Mar", "Qtr2"});
    ui::Driver d;
    std::string dump;
    d.when("103").press(kOpen).capture(&dump).press(ui::IDCANCEL);
    d.when("113").pick(kObjects, 0).press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_NE(dump.find("  combobox #1001 \"Time\" items=5 sel=0\n"), std::string::npos) << dump;
    // The lines are matched together with the one that follows the list, so a third rule or a
    // different order would not fit.
    EXPECT_NE(dump.find("  listbox #1010 \"\" items=2 sel=[0] caret=0 top=0\n"
                        "      \"Mar\"\n"
                        "      \"Qtr2\"\n"
                        "  static #1050"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("  button #7 \"Posunout polož&ku nahoru\" [disabled]\n"
                        "  button #1006 \"Ode&brat položku\"\n"
                        "  button #1083 \"Posunout položku &dolů\"\n"
                        "  button #1015 \"Odebrat vš&e\"\n"),
              std::string::npos)
        << dump;
}

TEST_F(SelectDialogs5, SaveProposesTheFirstLockedObject) {
    add_object("SelA", {"Jan"}, "admin");
    const cvn_objdefex_t held = definition(ctx, "SelA");
    ASSERT_EQ(object().AddLockInfo(&held).code(), 0);
    set_time_rules(m);
    ui::Driver d;
    std::string proposed;
    // Dialog 113 is confirmed as it opens, so the object is stored under the name it proposes.
    // SelA held Jan before and must hold Time's rules afterwards, which proves that the save went
    // over the locked object.
    d.when("103").press(kSave).press(ui::IDCANCEL);
    d.when("113").capture(&proposed).press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_NE(proposed.find("edit #1047 \"SelA\""), std::string::npos) << proposed;
    // Saved over the locked object, which keeps the selection's rules until
    // Cancel gave up the lock.
    EXPECT_EQ(rules_in_object("SelA"), kTimeRules);
    EXPECT_EQ(lock_of("SelA"), "");
}

TEST_F(SelectDialogs5, AFailedSaveLeavesTheObjectDirty) {
    set_time_rules(m);
    // The fault makes the server answer the store request with an error message. The object is
    // still dirty after the failed save, so OK asks about saving again, which is the second of the
    // two boxes.
    ts::Fault fault;
    fault.request_code = kPutObject;
    fault.message = ts::ScriptedMessage{1051099, 4, "", "", 0};
    w.server().add_fault(fault);
    ui::Driver d;
    int dirty = -1;
    d.answer_message_box(ui::IDOK, "Chyba při uzavírání objektu s výběrem");
    d.answer_message_box(ui::IDNO, "Chcete uložit podmínky výběru?");
    d.when("103")
        .pick(kRuleList, 0)
        .press(kRemove)
        .press(kSave)
        .run([&](ui::Hwnd) { dirty = object().IsDirty(); })
        .press(ui::IDOK);
    d.when("113").set_text(kObjectName, "Broken").press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(dirty, 1);
    EXPECT_TRUE(logged({"Chyba při uzavírání", "Výběr členů Corvane"}))
        << ::testing::PrintToString(ui::ui_log());
}

// A client file the save rule refuses (one the user made read-only) keeps
// its bytes, and the message names it with the rule's words.
TEST_F(SelectDialogs5, ARefusedClientFileIsNamedAndKept) {
    set_time_rules(m);
    cvn::test::TempDir dir;
    dir.write("kept.sel", std::string("earlier"));
    const std::string path = dir.file("kept.sel");
    // The message cites mode 0444, so the refusal comes from looking at the file's permission
    // bits. An attempt to write would not be enough of a test when run as root, since root may
    // write such a file.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ui::Driver d;
    d.choose_file(path);
    // Dialog 113 leads to the file chooser here, and choose_file has its answer ready. The
    // expected text of the box stops inside the parenthesis and leaves the rest of the reason
    // open.
    d.when("113").press(1045).press(1042).press(1040);
    d.answer_message_box(ui::IDOK,
                         "Chyba při uzavírání objektu s výběrem\n" + path + " cannot be written (mode 0444");
    d.when("103").press(kSave).press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(dir.read("kept.sel"), "earlier");
}

// A client file whose save fails (its disk full: a tmpfs of its own in a
// private mount namespace of a child, no room left) keeps its bytes, and
// the message names the file and says why and what to change, as a
// refusal does.
TEST_F(SelectDialogs5, AClientFileSaveOnAFullDiskSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system of its own";
    set_time_rules(m);
    cvn::test::TempDir dir;
    const std::string disk = dir.file("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    const std::string path = disk + "/kept.sel";
    // The body runs in a child process, where a failed EXPECT would not reach the parent's result.
    // It reports by return code instead: 1 the disk could not be filled, 2 the dialog ended
    // otherwise than by Cancel, 3 the driver met an error or had unused answers, 4 the file's
    // bytes changed.
    const int rc = cvn::test::on_small_disk(disk, 0755, [&] {
        {
            // The inner block closes the stream, so the earlier bytes are written out before
            // fill_disk takes the remaining room.
            std::ofstream out(path, std::ios::binary);
            out << "earlier";
        }
        if (cvn::test::fill_disk(disk) <= 0) return 1;
        ui::Driver d;
        d.choose_file(path);
        d.when("113").press(1045).press(1042).press(1040);
        d.answer_message_box(ui::IDOK, "Chyba při uzavírání objektu s výběrem\n" + path +
                                           ": the disk is full: the new content (");
        d.when("103").press(kSave).press(ui::IDCANCEL);
        if (display() != ui::IDCANCEL) return 2;
        if (!d.errors().empty() || !d.unused().empty()) return 3;
        std::ifstream in(path, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return now == "earlier" ? 0 : 4;
    });
    if (rc == cvn::test::kNoSmallDisk) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(rc, 0) << "the step that failed (over 100: killed by a signal)";
}

// A client file with a second name whose save in place was killed part way,
// then written again by another program (a whole selection file, in place):
// Open reads the rules it holds now and leaves it as it is, and the user is
// told once, in a warning box, that the earlier content of the cut save was
// not put back; a second Open tells nothing.
TEST_F(SelectDialogs5, AClientFileWrittenSinceACutSaveOpensAsItIsAndIsToldOnce) {
    set_time_rules(m);
    cvn::test::TempDir dir;
    {
        // A selection file of these rules, saved through the dialog.
        ui::Driver d;
        // This first pass obtains the bytes of a valid selection file; they are written to
        // mine.sel later, in the role of the other program's output.
        d.choose_file(dir.file("source.sel"));
        d.when("113").press(1045).press(1042).press(1040);
        d.when("103").press(kSave).press(ui::IDCANCEL);
        ASSERT_EQ(display(), ui::IDCANCEL);
        ASSERT_TRUE(d.unused().empty()) << d.unused().front();
    }
    const std::string since = dir.read("source.sel");
    ASSERT_FALSE(since.empty());
    const std::string path = dir.file("mine.sel");
    dir.write("mine.sel", std::string("earlier"));
    // Replacing the file by a rename would leave second.sel with the old content, so a file with
    // two names is one whose save has to go in place.
    ASSERT_EQ(::link(path.c_str(), dir.file("second.sel").c_str()), 0);
    // The order of these steps makes the case: earlier content, second name, a save cut short,
    // then a whole file written over it. With the last two swapped, nothing would have been
    // written since the cut save.
    ASSERT_TRUE(cvn::test::cut_save(path, std::string(100 * 1024, 'n'), 20));
    dir.write("mine.sel", since);
    const std::string told = path + ": a save of it was cut short, and the file has been written since";
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round);
        ui::Driver d;
        std::vector<std::string> lines;
        d.choose_file(path);
        // The first round alone scripts an answer to the warning. The loop below counts the
        // matching boxes as well, 1 and then 0, and checks that the box has the warning icon.
        if (round == 1) d.answer_message_box(ui::IDOK, told);
        d.when("103")
            .press(kOpen)
            .run([&](ui::Hwnd dlg) { lines = list_lines(dlg, kRuleList); })
            .press(ui::IDCANCEL);
        d.when("113").press(1045).press(1042).press(1040);
        EXPECT_EQ(display(), ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ(dir.read("mine.sel"), since);
        std::size_t warned = 0;
        for (const auto& box : d.message_boxes()) {
            if (box.text.find(told) == std::string::npos) continue;
            ++warned;
            EXPECT_NE(box.type & ui::MB_ICONWARNING, 0u);
        }
        EXPECT_EQ(warned, round == 1 ? 1u : 0u);
    }
}

TEST_F(SelectDialogs5, OkAndCancelLeaveNoLockHeld) {
    for (int end : {ui::IDOK, ui::IDCANCEL}) {
        SCOPED_TRACE(end);
        // Added anew for each ending, since the model's objects are cleared at the end of the
        // round. Opening without merge leaves the object clean, so OK closes with no question
        // about saving.
        add_object("SelA", {"Mar"});
        ui::Driver d;
        std::string held;
        d.when("103").press(kOpen).run([&](ui::Hwnd) { held = lock_of("SelA"); }).press(end);
        d.when("113").pick(kObjects, 0).press(ui::IDOK);
        EXPECT_EQ(display(), end);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_EQ(held, "admin");
        EXPECT_EQ(lock_of("SelA"), "");
        EXPECT_EQ(object().lock_count(), 0u);
        w.server().model()->objects.clear();
    }
}

TEST_F(SelectDialogs5, OkWhoseListFailsStaysOpenAndKeepsTheLocks) {
    add_object("SelA", {"Mar", "Qtr2"});
    ts::Fault fault;
    fault.request_code = kReportRequest;
    fault.message = ts::ScriptedMessage{1051099, 4, "", "", 0};
    w.server().add_fault(fault);
    ui::Driver d;
    // The starting values differ, so the comparison fails if the steps that fill them do not run.
    std::size_t before = 0, after = 1;
    std::string kept, lock;
    // The first OK runs into the fault on the report request and the dialog stays, with SelA still
    // locked and no block of the failed list left. The second OK finds the fault used up and
    // closes the dialog, after which the lock is free.
    d.when("103")
        .press(kOpen)
        .run([&](ui::Hwnd) { before = w.heap.live_blocks(); })
        .press(ui::IDOK)
        .run([&](ui::Hwnd) {
            after = w.heap.live_blocks();
            lock = lock_of("SelA");
        })
        .capture(&kept)
        .press(ui::IDOK);
    d.when("113").pick(kObjects, 0).press(ui::IDOK);
    const std::size_t before_run = w.heap.live_blocks();
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(lock, "admin");
    EXPECT_EQ(after, before);
    // The second OK's list went back too.
    EXPECT_EQ(w.heap.live_blocks(), before_run);
    EXPECT_EQ(lock_of("SelA"), "");
}

// ---- dialog 105 ----

TEST_F(SelectDialogs5, ADtsPickAsksForTheLatestPeriodAndStaysOpenWithoutOne) {
    (void)mslSetMultipleSelect(m, 0);
    ui::Driver d;
    std::vector<std::string> after_cancel;
    std::string still_open;
    d.when("105")
        .press(kPickDts)
        .run(click_line(0))
        .press(ui::IDOK)
        .run([&](ui::Hwnd) { after_cancel = rules_of(m, "Time"); })
        .capture(&still_open)
        .press(ui::IDOK);
    // The two scripts for dialog 112 are used in turn: the first OK meets Cancel, the second
    // chooses entry 2, Mar.
    d.when("112").press(ui::IDCANCEL);
    d.when("112").pick(1033, 2).press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    // The Y-T-D rule is already stored when dialog 112 is cancelled, without a sub-item. The
    // second OK ends with one head and Mar below it, not with a second Y-T-D head.
    EXPECT_EQ(after_cancel, std::vector<std::string>{"7 1 Y-T-D"});
    EXPECT_NE(still_open.find("template=105"), std::string::npos);
    EXPECT_EQ(rules_of(m, "Time"), (std::vector<std::string>{"7 1 Y-T-D", "  8 2 Mar"}));
    char name[81] = {}, active[81] = {};
    EXPECT_EQ(mslGetSelectedMember(m, name), 0);
    EXPECT_STREQ(name, "Y-T-D");
    EXPECT_EQ(mslGetActiveDim(m, active), 0);
    EXPECT_STREQ(active, "Time");
}

TEST_F(SelectDialogs5, PickPreselectsTheFirstRule) {
    (void)mslSetMultipleSelect(m, 0);
    struct Case {
        const char* what;
        std::function<void()> rules;
        const char* count_line;  // the count line after setup
        const char* box;         // the message box expected, or null
        const char* latest;      // the latest period dialog's choice, or null
    };
    // The total tells the mode: 18 among member names, 2 in dynamic time series, which start mode
    // 3 selects. The mode stays with the object, so the rows that need 3 set it and the last one
    // sets 0 again; the first row relies on running before them.
    const Case cases[] = {
        {"a member", [this] { set_time_rules(m); }, "1 vybráno, 18 celkem", nullptr, nullptr},
        {"a dynamic-time-series member with its latest period",
         [this] {
             msl_data5_t n[2] = {};
             n[0].type = MSL_RULE_DTS;
             n[0].link = MSL_LINK_HEAD;
             std::strcpy(n[0].text, "Q-T-D");
             n[1].type = MSL_RULE_LATEST;
             n[1].link = MSL_LINK_FIRST;
             std::strcpy(n[1].text, "Apr");
             n[0].next_item = &n[1];
             n[1].previous = &n[0];
             ASSERT_EQ(mslSetSelectionFromDim(m, "Time", n), 0);
             (void)mslSetStartMode(m, 3);
         },
         "1 vybráno, 2 celkem", nullptr, "Apr"},
        {"a dynamic-time-series member missing from the dimension",
         [this] {
             msl_data5_t n{};
             n.type = MSL_RULE_DTS;
             n.link = MSL_LINK_HEAD;
             std::strcpy(n.text, "W-T-D");
             ASSERT_EQ(mslSetSelectionFromDim(m, "Time", &n), 0);
             (void)mslSetStartMode(m, 3);
         },
         "0 vybráno, 2 celkem", "Člen \"W-T-D\" není v dimenzi", nullptr},
        {"a member missing from the dimension",
         [this] {
             const char* names[] = {"Nowhere"};
             ASSERT_EQ(mslSetListFromDim(m, "Time", names, 1), 0);
             (void)mslSetStartMode(m, 0);
         },
         "0 vybráno, 18 celkem", "Člen \"Nowhere\" není v dimenzi", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)object().ClearDimension("Time");
        c.rules();
        ui::Driver d;
        std::string dump, latest;
        auto& s = d.when("105").capture(&dump);
        if (c.latest != nullptr) {
            s.press(kLatest);
            d.when("112").capture(&latest).press(ui::IDCANCEL);
        }
        s.press(ui::IDCANCEL);
        if (c.box != nullptr) d.answer_message_box(ui::IDOK, c.box);
        EXPECT_EQ(display(), ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_NE(dump.find(std::string("static #1016 \"") + c.count_line + "\""), std::string::npos) << dump;
        if (c.latest != nullptr) {
            EXPECT_NE(latest.find(std::string("combobox #1033 \"") + c.latest + "\""), std::string::npos)
                << latest;
        }
    }
}

TEST_F(SelectDialogs5, PickExpandFollowsTheReportedLineInMemberMode) {
    (void)mslSetMultipleSelect(m, 0);
    struct Step {
        const char* what;
        std::function<void(ui::DialogScript&)> act;
        bool expand, info;
    };
    // Expand needs a line reported since the last change of mode or dimension, while member
    // information goes by the line selected in the outline list. Going back to member names shows
    // the difference: the earlier line is still selected, so information is on while Expand waits
    // for a new click.
    const Step steps[] = {
        {"after setup", [](ui::DialogScript&) {}, false, false},
        {"a line selected", [](ui::DialogScript& s) { s.run(click_line(1)); }, true, true},
        {"dynamic time series", [](ui::DialogScript& s) { s.press(kPickDts); }, false, false},
        {"a line selected there", [](ui::DialogScript& s) { s.run(click_line(0)); }, false, false},
        // The outline list still has the member line selected before.
        {"back to member names", [](ui::DialogScript& s) { s.press(kPickMembers); }, false, true},
        {"a line again", [](ui::DialogScript& s) { s.run(click_line(0)); }, true, true},
        {"another dimension", [](ui::DialogScript& s) { s.pick(kDimensions, 2); }, false, true},
    };
    std::vector<std::string> wrong;
    ui::Driver d;
    ui::DialogScript& s = d.when("105");
    for (const Step& step : steps) {
        step.act(s);
        s.run([&wrong, &step](ui::Hwnd dlg) {
            if (enabled(dlg, kExpandLine) != step.expand)
                wrong.push_back(std::string(step.what) + ": expand");
            if (enabled(dlg, kPickInfo) != step.info)
                wrong.push_back(std::string(step.what) + ": information");
            // Generation and level modes are never offered.
            if (enabled(dlg, 1003) || enabled(dlg, 1004)) wrong.push_back(std::string(step.what) + ": modes");
        });
    }
    s.press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// ---- the flows of the callers ----

// The spreadsheet layer's member selection command: defaults, spreadsheet
// mode, aliases, save prompt, latest period, version 5; the members of the
// chosen rules afterwards.
TEST_F(SelectDialogs5, TheSpreadsheetLayersFlow) {
    MSL_HANDLE h = nullptr;
    ASSERT_EQ(mslCreate(w.h, ctx, &h), 0);
    ASSERT_EQ(mslSetDefaultDim(h, "Region"), 0);
    ASSERT_EQ(mslSetSSMode(h, 1), 0);
    ASSERT_EQ(mslSetUseAliases(h, 1), 0);
    ASSERT_EQ(mslSetAliasTable(h, "Default"), 0);
    ASSERT_EQ(mslSetSavePrompt(h, 1), 0);
    ASSERT_EQ(mslSetLatestDTSMbr(h, "Mar"), 0);
    ASSERT_EQ(mslSetVersion(h, 5), 0);
    ui::Driver d;
    d.pick_menu(kCmdAllChildren);
    d.answer_message_box(ui::IDNO, "Chcete uložit podmínky výběru?");
    d.when("103").run(double_click_line(1)).run(right_click_rule(0)).check(1081).press(ui::IDOK);
    std::int32_t result = 0;
    EXPECT_EQ(mslDisplayDialog(h, parent, 5, &result), 0);
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    char active[81] = {};
    EXPECT_EQ(mslGetActiveDim(h, active), 0);
    EXPECT_STREQ(active, "Region");
    std::uint8_t across = 9;
    EXPECT_EQ(mslGetSSAcross(h, &across), 0);
    EXPECT_EQ(across, 0);
    char** names = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(mslGetListFromDim(h, "Region", &names, &count), 0);
    EXPECT_EQ(take_names(w.h, names, count), (std::vector<std::string>{"North", "South", "East", "West"}));
    EXPECT_EQ(mslDestroy(h), 0);
}

// The retrieval wizard: one dimension, no save prompt, one member, the
// start mode from the first stored rule; its selection and report text
// afterwards.
TEST_F(SelectDialogs5, TheWizardsFlow) {
    MSL_HANDLE h = w.selection(ctx);
    // With dimension changes off, the combo is disabled in the dump, and with the save prompt off
    // OK closes without a question although the rules changed.
    ASSERT_EQ(mslSetChangeDims(h, 0), 0);
    ASSERT_EQ(mslSetSavePrompt(h, 0), 0);
    ASSERT_EQ(mslSetMultipleSelect(h, 0), 0);
    set_time_rules(h);
    // The first stored rule is a member rule: member names.
    ASSERT_EQ(mslSetStartMode(h, 0), 0);
    ASSERT_EQ(mslSetVersion(h, 5), 0);
    ui::Driver d;
    std::string dump;
    d.when("105").capture(&dump).run(expand(0)).run(click_line(2)).press(ui::IDOK);
    std::int32_t result = 0;
    EXPECT_EQ(mslDisplayDialog(h, parent, 5, &result), 0);
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_NE(dump.find("combobox #1001 \"Time\" [disabled]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("static #1016 \"1 vybráno, 18 celkem\""), std::string::npos) << dump;
    EXPECT_EQ(rules_of(h, "Time"), std::vector<std::string>{"1 1 Qtr1"});
    char* report = nullptr;
    // The report text is allocated by the library and belongs to the caller, who frees it through
    // the instance.
    ASSERT_EQ(mslGetReportSpecFromDim(h, "Time", &report), 0);
    ASSERT_NE(report, nullptr);
    EXPECT_NE(std::string(report).find("Qtr1"), std::string::npos) << report;
    EXPECT_EQ(CvnFree(w.h, report), 0);
}

// ---- member information and preview ----

// Expanding line 1 (Year) shows its descendants: Qtr1 on line 2, Jan on
// line 3.

TEST_F(SelectDialogs5, MemberInformationShowsTheLastSelectedMember) {
    for (int multiple : {1, 0}) {
        SCOPED_TRACE(multiple);
        (void)mslSetMultipleSelect(m, multiple);
        ui::Driver d;
        std::string shown_info;
        std::size_t before = 0, after = 1;
        // In 103, Ctrl adds Jan to Qtr1 and the information shown is Jan's, the later selection;
        // 105 takes one member and shows Qtr1. The heap counts are taken around the button press,
        // so everything allocated for dialog 114 must have been given back by then.
        auto& s = d.when(multiple != 0 ? "103" : "105").run(expand(1)).run(click_line(2));
        if (multiple != 0) s.run(click_line(3, true)).run(release_ctrl());
        s.run([&](ui::Hwnd) { before = w.heap.live_blocks(); })
            .press(multiple != 0 ? kMemberInfo : kPickInfo)
            .run([&](ui::Hwnd) { after = w.heap.live_blocks(); })
            .press(ui::IDCANCEL);
        d.when("114").capture(&shown_info).press(ui::IDOK);
        EXPECT_EQ(display(), ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_NE(shown_info.find(std::string("static #1076 \"") + (multiple != 0 ? "Jan:" : "Qtr1:") + "\""),
                  std::string::npos)
            << shown_info;
        EXPECT_NE(shown_info.find("static #1071 \"Time\""), std::string::npos) << shown_info;
        EXPECT_EQ(after, before);
    }
}

TEST_F(SelectDialogs5, PreviewUsesTheDialogsChoices) {
    const char* names[] = {"Qtr1", "Qtr2"};
    ASSERT_EQ(mslSetListFromDim(m, "Time", names, 2), 0);
    ui::Driver d;
    std::string shown_names;
    // The aliases are checked in the dialog and not confirmed. Preview uses them at once and shows
    // Q1 and Q2 for Qtr1 and Qtr2, while the object's own setting is still 0 after Cancel.
    d.when("103").check(1008).press(kPreview).press(ui::IDCANCEL);
    d.when("111").capture(&shown_names).press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_NE(shown_names.find("edit #1033 \"Q1\\r\\nQ2\\r\\n\""), std::string::npos) << shown_names;
    EXPECT_EQ(object().global_use_aliases(), 0);
}

// One byte per report output item: a connection dropped in the middle of
// the output has delivered some names.
class SelectDialogs5SmallItems : public SelectDialogs5 {
protected:
    SelectDialogs5SmallItems() : SelectDialogs5(1) {}
};

TEST_F(SelectDialogs5SmallItems, APreviewWhoseListFailsLeaksNothing) {
    const std::vector<const char*> months = many_months();
    ASSERT_EQ(mslSetListFromDim(m, "Time", months.data(), static_cast<std::uint32_t>(months.size())), 0);
    // The second cut lies further into the output than the first, so the failure is tried at two
    // points of the read. In both rounds the heap must return to its count and dialog 111 must not
    // open on a partial list.
    for (std::size_t cut : {100, 2100}) {
        SCOPED_TRACE("dropped after " + std::to_string(cut) + " bytes");
        w.server().add_fault(report_dropped_after(cut));
        ui::Driver d;
        std::size_t before = 0, after = 1;
        d.when("103")
            .run([&](ui::Hwnd) { before = w.heap.live_blocks(); })
            .press(kPreview)
            .run([&](ui::Hwnd) { after = w.heap.live_blocks(); })
            .press(ui::IDCANCEL);
        EXPECT_EQ(display(), ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_EQ(after, before);
        EXPECT_FALSE(opened(d, "111"));
    }
}

// ---- the rule list's owner ----

TEST_F(SelectDialogs5, TheSubsetDialogsPreviewGoesThroughTheOwner) {
    const char* names[] = {"Qtr1"};
    ASSERT_EQ(mslSetListFromDim(m, "Time", names, 1), 0);
    ui::Driver d;
    // The menu answers are used in order: the first right-click changes the rule, the second opens
    // the subset dialog 110. Its button 1034 asks for the preview, which opens dialog 111 while
    // 110 is still there to be cancelled afterwards.
    d.pick_menu(kCmdAllChildren);
    d.pick_menu(kCmdSubset);
    std::string shown_names;
    d.when("103").run(right_click_rule(0)).run(right_click_rule(0)).press(ui::IDCANCEL);
    d.when("110").press(1034).press(ui::IDCANCEL);
    d.when("111").capture(&shown_names).press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    // Qtr1 turned into "all children" first, then previewed from the
    // subset dialog through the owner.
    EXPECT_NE(shown_names.find("edit #1033 \"Jan\\r\\nFeb\\r\\nMar\\r\\n\""), std::string::npos)
        << shown_names;
}

}  // namespace
}  // namespace cvn::msl::test
