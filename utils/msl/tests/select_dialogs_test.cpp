// The main member selection dialogs 102 and 104 run from mslDisplayDialog
// against the test server, scripted with a Driver: the deferred setup,
// adding and removing rules, Formula and Preview, the pick dialog's
// preselection and OK, what OK keeps and what every other end restores,
// the routing by version and selection flag, F1 help and Alt+B.
#include <gtest/gtest.h>

#include <functional>

#include "cvn/test/test_session.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnoutlist.h"
#include "msl_app.hpp"
#include "small_dialogs.hpp"
#include "msl_server_world.hpp"
#include "rule_list_box.hpp"
#include "select_dialogs.hpp"
#include "select_dialog_steps.hpp"

namespace cvn::msl::test {
namespace {

namespace ui = cvn::winui;

// Geo with named generations and a member with a last formula; Year with
// two months.
constexpr std::string_view kData = R"(
user admin access=3 password-default=unused
user viewer access=1 password-default=unused
application Acme
database Acme Plan
aliastable Acme Plan Default
aliastable Acme Plan Czech
dimension Acme Plan Geo sparse gen.2=Region gen.3=City
  World
    North last-formula="Oslo + Bergen;"
      Oslo alias.Czech=Osla
      Bergen
    South
      Rome alias.Czech=Řím
dimension Acme Plan Year dense time
  H1
    Jan
    Feb
)";

using namespace frame_ids;
using namespace select_ids;

// Fixture for the tests below: it hands kData to SelectDialogTest as the outline served by the
// test server. Both sample dimensions are small enough to count by hand: Geo has 7 members (Geo,
// World, North, Oslo, Bergen, South, Rome) and Year has 4. The totals in the expected dumps come
// from these counts, so a change to kData means changing them too.
class SelectDialogs : public SelectDialogTest {
protected:
    // item_bytes: the largest string item of the server's report output.
    explicit SelectDialogs(std::size_t item_bytes = 1000) : SelectDialogTest(item_bytes, kData) {}

    // Runs the dialog for the fixture's selection m and gives back how it ended. The call is
    // modal, so a test must have its Driver script ready before it gets here.
    std::int32_t display(std::uint32_t version = 4) {
        // 99 is none of the results the tests compare with (IDOK, IDCANCEL, -1), so a call that
        // returns 0 without writing the result still fails the test.
        std::int32_t result = 99;
        EXPECT_EQ(mslDisplayDialog(m, parent, version, &result), 0);
        // Checked after each run, whichever way the dialog ended: the hook for F1 help must not
        // outlive the dialog that installed it.
        EXPECT_FALSE(help_hook_installed());
        return result;
    }
    // ASSERT_EQ needs a void function and leaves only this helper when it fails; the calling test
    // records the failure and goes on.
    static void set(MSL_HANDLE m, const char* dimension, std::vector<const char*> names) {
        ASSERT_EQ(mslSetListFromDim(m, dimension, names.data(), static_cast<std::uint32_t>(names.size())), 0);
    }
};

// Dialog 102 after its deferred setup with the defaults: the default
// dimension's tree, both combos filled, outside spreadsheet mode the layout
// group and Formula hidden, the buttons off while nothing is selected.
constexpr std::string_view kSetup102 = R"dump(dialog #0 "Výběr členů Corvane" template=102
  static #-1 "Zde &vyberte členy:"
  CvnOutlineListbox #1000 ""
    listbox #1 "" [focus] items=2 sel=[] caret=-1 top=0
        "" drawn: <OLB_BMP_MINUS> "Geo    (1)"
        "" drawn: <OLB_BMP_PLUS> "World    (2)"
  static #1016 "0 vybráno, 7 celkem"
  static #-1 "Dimen&ze:"
  combobox #1001 "Geo" items=2 sel=0
      "Geo"
      "Year"
  button #-1 "Metoda zobrazení"
  button #1002 "Podle &jména člena" [x]
  button #1003 "Podle jména &generace" [ ]
  button #1004 "Podle jména ú&rovně" [ ]
  button #1005 "-> &Přidat ->" [disabled]
  button #1006 "O&debrat <-" [disabled]
  button #1015 "Ode&brat vše <-" [disabled]
  button #1014 "-> S&mazat vše" [disabled]
  button #1034 "Ná&hled... <-"
  button #1007 "Podmnožina...<-" [hidden]
  button #1013 "-> Vz&orec..." [disabled] [hidden]
  static #-1 "Pravidla pro výběr č&lenů:"
  listbox #1010 "" items=0 sel=[] caret=-1 top=0
  static #-1 "Klepnete-li pravým tlačítkem myši na člena, můžete dále omezit výběr."
  button #-1 "Volby výstupu"
  button #1008 "Použít al&iasy" [ ]
  combobox #1018 "Default" items=2 sel=0
      "Default"
      "Czech"
  button #1035 "Potlačit &sdílené členy" [ ]
  button #1021 "Rozvržení členů" [hidden]
  button #1011 "&Umístit na list pod sebe" [hidden] [ ]
  button #1012 "Vložit s&eznam před aktivní buňku" [hidden] [ ]
  button #1 "OK" [default]
  button #2 "Zrušit"
  button #1079 "&Nápověda"
  button #4 "Otevřít..." [hidden]
  button #5 "Uložit..." [hidden]
)dump";

TEST_F(SelectDialogs, Setup102) {
    ui::Driver d;
    std::string dump;
    // The steps run in order while display() is blocked in the modal loop. The dump is therefore
    // taken after the deferred setup and before Cancel takes the dialog down.
    d.when("102").capture(&dump).press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(dump, kSetup102);
}

// Each case changes settings through the API before the dialog opens and then looks for a few
// lines in the setup dump, so that parts it does not name may differ from kSetup102.
TEST_F(SelectDialogs, SetupFollowsTheObjectsSettings) {
    struct Case {
        const char* what;
        std::function<void(MSL_HANDLE)> settings;
        // These are searched as substrings. An entry ending in \n also pins the end of its line,
        // which proves that no further marker such as [hidden] follows.
        std::vector<std::string> present;  // lines the setup dump must hold
    };
    // In the first case the mask 1 | 4 disables the member and level buttons but not the
    // generation one, and the member button stays checked although it is disabled. In the last
    // case the total is 4 because Year holds Year, H1, Jan and Feb.
    const Case cases[] = {
        {"disallowed member and level modes",
         [](MSL_HANDLE h) { (void)mslDisallowMode(h, 1 | 4); },
         {"button #1002 \"Podle &jména člena\" [disabled] [x]", "button #1003 \"Podle jména &generace\" [ ]",
          "button #1004 \"Podle jména ú&rovně\" [disabled] [ ]"}},
        {"no dimension changes",
         [](MSL_HANDLE h) { (void)mslSetChangeDims(h, 0); },
         {"combobox #1001 \"Geo\" [disabled] items=2 sel=0"}},
        {"spreadsheet mode and the start mode of levels",
         [](MSL_HANDLE h) {
             (void)mslSetSSMode(h, 1);
             (void)mslSetStartMode(h, 2);
         },
         {"button #1013 \"-> Vz&orec...\" [disabled]\n", "button #1021 \"Rozvržení členů\"\n",
          "button #1011 \"&Umístit na list pod sebe\" [x]", "button #1004 \"Podle jména ú&rovně\" [x]"}},
        {"the default dimension and its options",
         [](MSL_HANDLE h) {
             (void)mslSetDefaultDim(h, "Year");
             (void)mslSetUseAliases(h, 1);
             (void)mslSetSuppressShared(h, 1);
             (void)mslSetAliasTable(h, "Czech");
         },
         {"combobox #1001 \"Year\" items=2 sel=1", "button #1008 \"Použít al&iasy\" [x]",
          "combobox #1018 \"Czech\" items=2 sel=1", "button #1035 \"Potlačit &sdílené členy\" [x]",
          "static #1016 \"0 vybráno, 4 celkem\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new selection for each case keeps the settings of one case out of the next.
        MSL_HANDLE h = w.selection(ctx);
        c.settings(h);
        ui::Driver d;
        std::string dump;
        d.when("102").capture(&dump).press(ui::IDCANCEL);
        std::int32_t result = 0;
        EXPECT_EQ(mslDisplayDialog(h, parent, 4, &result), 0);
        EXPECT_EQ(result, ui::IDCANCEL);
        for (const std::string& line : c.present)
            EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }
}

TEST_F(SelectDialogs, DoubleClickAddsAMemberRuleAndDeselectsIt) {
    ui::Driver d;
    std::string dump;
    d.when("102").run(double_click_line(1)).capture(&dump).press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty());
    // rules_of gives one string per rule: type, link, then text. "1 1 World" is a member rule
    // (type 1) at the head of a condition (link 1).
    EXPECT_EQ(rules_of(m, "Geo"), std::vector<std::string>{"1 1 World"});
    // The added member is no longer selected in the outline and the count is back at 0, so
    // pressing Add next would have nothing to add.
    EXPECT_NE(dump.find("items=2 sel=[]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("static #1016 \"0 vybráno, 7 celkem\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("listbox #1010 \"\" items=1 sel=[] caret=-1 top=0\n      \"World\""),
              std::string::npos)
        << dump;
    // The line break right after the caption means the button carries neither [disabled] nor
    // [hidden]: Remove all becomes available with the first rule.
    EXPECT_NE(dump.find("button #1015 \"Ode&brat vše <-\"\n"), std::string::npos) << dump;
}

// With the generation button checked the outline lists generations instead of members. Geo is four
// levels deep (Geo, World, North, Oslo), hence a total of 4, and the second and third show the
// names kData gives them.
TEST_F(SelectDialogs, AddInGenerationModeGivesGenerationRules) {
    ui::Driver d;
    std::string selected, added;
    // The first click selects alone and the next two extend the selection with Ctrl held down.
    // Ctrl is released before Add so that the later steps run without it.
    d.when("102")
        .check(1003)
        .run(click_line(0))
        .run(click_line(1, true))
        .run(click_line(2, true))
        .run(release_ctrl())
        .capture(&selected)
        .press(kAdd)
        .capture(&added)
        .press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty());
    EXPECT_NE(selected.find("static #1016 \"3 vybráno, 4 celkem\""), std::string::npos) << selected;
    EXPECT_NE(selected.find("button #1013 \"-> Vz&orec...\" [disabled]"), std::string::npos) << selected;
    // Type 2 is a generation rule. The rules keep the order of the outline, and generation 1,
    // which has no name in kData, is stored under its default name "Gen1,Geo".
    EXPECT_EQ(rules_of(m, "Geo"), (std::vector<std::string>{"2 1 Gen1,Geo", "2 1 Region", "2 1 City"}));
    EXPECT_NE(added.find("static #1016 \"0 vybráno, 4 celkem\""), std::string::npos) << added;
    EXPECT_NE(
        added.find("listbox #1010 \"\" items=3 sel=[] caret=-1 top=0\n      \"Gen1,Geo\"\n      \"Region\"\n"
                   "      \"City\"\n"),
        std::string::npos)
        << added;
}

// Geo's rules: North with three pattern sub-items (first, OR, AND), then
// a relationship rule on South.
void set_chain(MSL_HANDLE m) {
    // The nodes and relation are locals, so the pointers in the chain hold only until this
    // function returns; the call at the end must run while they are alive.
    msl_data5_t n[5] = {};
    std::uint32_t relation = 3;
    rule_node(n[0], MSL_RULE_MEMBER, MSL_LINK_HEAD, "North");
    rule_node(n[1], MSL_RULE_PATTERN, MSL_LINK_FIRST, "O*");
    rule_node(n[2], MSL_RULE_PATTERN, 4, "B*");
    rule_node(n[3], MSL_RULE_PATTERN, 3, "*n");
    rule_node(n[4], MSL_RULE_RELATIONSHIP, MSL_LINK_HEAD, "South");
    n[4].value = &relation;
    // Links n[0] to n[3] both ways: next_item leads from North through O* and B* to *n, and
    // previous leads back.
    for (int i = 0; i < 3; ++i) {
        n[i].next_item = &n[i + 1];
        n[i + 1].previous = &n[i];
    }
    // The second condition hangs on the head of the first, not on its last sub-item. A walk over
    // the conditions follows next_condition from head to head and a walk within one follows
    // next_item.
    n[0].next_condition = &n[4];
    ASSERT_EQ(mslSetSelectionFromDim(m, "Geo", n), 0);
}

// The rule list shows one line per node, sub-items indented, while the object holds a chain. The
// test removes a sub-item and then a head and compares lines and rules each time, because the two
// must stay in step.
TEST_F(SelectDialogs, RemoveTakesSubItemLinesWithTheirHead) {
    set_chain(m);
    ui::Driver d;
    std::string filled;
    std::vector<std::string> after_sub, after_head, rules_after_sub;
    d.when("102")
        .capture(&filled)
        .pick(kRuleList, 1)
        .press(kRemove)
        .run([&](ui::Hwnd dlg) {
            // Read while the dialog is still open: Remove changes the object's rules at once and
            // does not wait for OK.
            after_sub = list_lines(dlg, kRuleList);
            rules_after_sub = rules_of(m, "Geo");
        })
        .pick(kRuleList, 0)
        .press(kRemove)
        .run([&](ui::Hwnd dlg) { after_head = list_lines(dlg, kRuleList); })
        .press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty());
    EXPECT_NE(
        filled.find("listbox #1010 \"\" items=5 sel=[] caret=-1 top=0\n      \"North\"\n      \"    O*\"\n"
                    "      \"    B*\"\n      \"    *n\"\n      \"South, Všechny následníky\"\n"),
        std::string::npos)
        << filled;
    // The first sub-item went: the next one is first now.
    EXPECT_EQ(after_sub,
              (std::vector<std::string>{"North", "    B*", "    *n", "South, Všechny následníky"}));
    // B* was set with link 4 and now has link 2, the link of a first sub-item, which O* had
    // before. *n keeps link 3, since it still follows another pattern.
    EXPECT_EQ(rules_after_sub, (std::vector<std::string>{"1 1 North", "  5 2 B*", "  5 3 *n", "4 1 South"}));
    // The head took its sub-items' lines along.
    EXPECT_EQ(after_head, std::vector<std::string>{"South, Všechny následníky"});
    // Only the condition whose head was removed is gone; the relationship rule on South keeps its
    // type and becomes the first condition.
    EXPECT_EQ(rules_of(m, "Geo"), std::vector<std::string>{"4 1 South"});
}

TEST_F(SelectDialogs, RuleListMenuTurnsARuleIntoARelationship) {
    set(m, "Geo", {"North", "Rome"});
    ui::Driver d;
    // The answer is queued beforehand because the menu opens inside the right-click step and waits
    // there for a choice.
    d.pick_menu(kCmdAllDescendants);
    std::vector<std::string> lines;
    d.when("102")
        .run(right_click_rule(0))
        .run([&](ui::Hwnd dlg) { lines = list_lines(dlg, kRuleList); })
        .press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty());
    // An answer nobody asked for would be left in unused(), so this proves that the menu really
    // came up and took the command.
    EXPECT_TRUE(d.unused().empty());
    ASSERT_FALSE(d.menus_shown().empty());
    // Still two lines: the command turns the chosen rule into another type and adds none.
    EXPECT_EQ(lines.size(), 2u);
    // North went from type 1 to type 4 and kept its link and its place before Rome.
    EXPECT_EQ(rules_of(m, "Geo"), (std::vector<std::string>{"4 1 North", "1 1 Rome"}));
}

TEST_F(SelectDialogs, FormulaOnlyForOneMemberInMemberMode) {
    (void)mslSetSSMode(m, 1);
    ui::Driver d;
    std::string one, two, generations, shown;
    d.when("102")
        .run(expand(1))
        .run(click_line(2))
        .capture(&one)
        .run(click_line(3, true))
        .run(release_ctrl())
        .capture(&two)
        .run(click_line(2))
        .press(kFormula)
        .check(1003)
        .capture(&generations)
        .press(ui::IDCANCEL);
    // Dialog 106 opens on top of 102 while the Formula press is being handled, so its script must
    // be registered before display() as well.
    d.when("106").capture(&shown).press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty());
    EXPECT_TRUE(d.unused().empty());
    // The caption is followed directly by the line break, so the button is enabled, and visible
    // too, which needs the spreadsheet mode set at the top.
    EXPECT_NE(one.find("button #1013 \"-> Vz&orec...\"\n"), std::string::npos) << one;
    EXPECT_NE(two.find("button #1013 \"-> Vz&orec...\" [disabled]"), std::string::npos) << two;
    EXPECT_NE(generations.find("button #1013 \"-> Vz&orec...\" [disabled]"), std::string::npos)
        << generations;
    // North is the member in kData that has a last formula, and the dialog shows that text
    // unchanged, semicolon included.
    EXPECT_NE(shown.find("static #1020 \"Poslední použitý vzorec pro North:\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("edit #1019 \"Oslo + Bergen;\""), std::string::npos) << shown;
}

// Alias use, alias table and shared-member suppression are changed in the dialog's controls only.
// The preview has to work with those choices although the object's global values still say
// otherwise.
TEST_F(SelectDialogs, PreviewUsesTheDialogsChoicesAndLeavesTheGlobals) {
    set(m, "Geo", {"Oslo", "Rome"});
    CMemberSelect5* o = find_object(m);
    ui::Driver d;
    std::string shown;
    d.when("102")
        .check(kUseAliases)
        .pick(kAliasTables, 1)
        .check(kSuppressShared)
        .press(kPreview)
        .press(ui::IDCANCEL);
    d.when("111").capture(&shown).press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty());
    EXPECT_TRUE(d.unused().empty());
    // Oslo and Rome come out under their Czech aliases, one name to a line; the dump prints the
    // line ends as \r\n in escaped form.
    EXPECT_NE(shown.find("edit #1033 \"Osla\\r\\nŘím\\r\\n\""), std::string::npos) << shown;
    const std::vector<std::string> scripts = w.report_scripts();
    // One preview sends one report, and its script names the table chosen in the dialog, not the
    // global "Default".
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("Czech"), std::string::npos) << scripts[0];
    EXPECT_EQ(o->global_alias_table(), "Default");
    EXPECT_EQ(o->global_use_aliases(), 0);
    EXPECT_EQ(o->global_sup_shared(), 0);
}

// One byte per report output item: the output spans many packets, so a
// connection dropped in the middle has delivered some names.
class SelectDialogsSmallItems : public SelectDialogs {
protected:
    // The base class takes 1000 bytes unless told otherwise; 1 gives the smallest string items.
    SelectDialogsSmallItems() : SelectDialogs(1) {}
};

// Drops the connection at three points of the report, so that the preview fails with differing
// amounts of output received. Names already received must be freed, no preview may open, and the
// global alias settings must be as they were.
TEST_F(SelectDialogsSmallItems, APreviewWhoseReportFailsShowsNothingAndLeaksNothing) {
    const std::vector<const char*> months = many_months();
    ASSERT_EQ(mslSetListFromDim(m, "Year", months.data(), static_cast<std::uint32_t>(months.size())), 0);
    ASSERT_EQ(mslSetDefaultDim(m, "Year"), 0);
    CMemberSelect5* o = find_object(m);
    for (std::size_t cut : {100, 2100, 3000}) {
        SCOPED_TRACE("dropped after " + std::to_string(cut) + " bytes");
        w.server().add_fault(report_dropped_after(cut));
        ui::Driver d;
        // The two start out different, so the comparison below fails if the steps that fill them
        // do not run.
        std::size_t before = 0, after = 1;
        d.when("102")
            .check(kUseAliases)
            .run([&](ui::Hwnd) { before = w.heap.live_blocks(); })
            .press(kPreview)
            .run([&](ui::Hwnd) { after = w.heap.live_blocks(); })
            .press(ui::IDCANCEL);
        EXPECT_EQ(display(), ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty());
        EXPECT_EQ(after, before);
        // No script was given for 111, and none is needed: a failed report must not lead to the
        // preview dialog, not even with the part that arrived.
        EXPECT_FALSE(opened(d, "111"));
        EXPECT_EQ(o->global_use_aliases(), 0);
        EXPECT_EQ(o->global_alias_table(), "Default");
    }
}

// The two checks relate to their flags differently. "Place down" is checked when the across flag
// is 0, while "insert before" is checked when the insert flag is 1. For across 0 and insert 1 both
// start checked; the script clears both, and OK stores across 1 and insert 0.
TEST_F(SelectDialogs, LayoutChecksAreTheFlagsInverted) {
    struct Case {
        int across, insert;
    };
    // The four pairs cover each combination, so a check wired to the wrong flag shows up.
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE("across " + std::to_string(c.across) + " insert " + std::to_string(c.insert));
        MSL_HANDLE h = w.selection(ctx);
        (void)mslSetSSMode(h, 1);
        (void)mslSetSSAcross(h, c.across);
        (void)mslSetSSInsert(h, c.insert);
        ui::Driver d;
        bool down_checked = false, insert_checked = false;
        d.when("102")
            .run([&](ui::Hwnd dlg) {
                // Read before the script changes the checks, so these are the states the setup
                // made from the flags.
                down_checked = ui::is_dlg_button_checked(dlg, kPlaceDown) == ui::BST_CHECKED;
                insert_checked = ui::is_dlg_button_checked(dlg, kInsertBefore) == ui::BST_CHECKED;
            })
            .check(kPlaceDown, c.across != 0)
            .check(kInsertBefore, c.insert == 0)
            .press(ui::IDOK);
        std::int32_t result = 0;
        EXPECT_EQ(mslDisplayDialog(h, parent, 4, &result), 0);
        EXPECT_EQ(result, ui::IDOK);
        EXPECT_EQ(down_checked, c.across == 0);
        EXPECT_EQ(insert_checked, c.insert != 0);
        // 9 is no value of either flag, which shows up a getter that returns 0 without writing.
        std::uint8_t across = 9, insert = 9;
        EXPECT_EQ(mslGetSSAcross(h, &across), 0);
        EXPECT_EQ(mslGetSSInsert(h, &insert), 0);
        // The script set each check to the opposite of its starting state, so after OK both flags
        // have changed over.
        EXPECT_EQ(across, c.across == 0 ? 1 : 0);
        EXPECT_EQ(insert, c.insert == 0 ? 1 : 0);
    }
}

TEST_F(SelectDialogs, AddWithAFailingAllocatorAddsNothing) {
    // Two members selected: the name array and two name buffers.
    for (std::size_t fail : {1, 2, 3}) {
        SCOPED_TRACE("allocation " + std::to_string(fail) + " fails");
        ui::Driver d;
        std::size_t before = 0, after = 1;
        // Starts with one entry so that the check for an empty list cannot pass unless the last
        // step really read the dialog.
        std::vector<std::string> lines{"?"};
        d.when("102")
            .run(click_line(0))
            .run(click_line(1, true))
            .run(release_ctrl())
            .run([&](ui::Hwnd) {
                // The count is taken and the failure armed just before Add; what the dialog
                // allocated while opening then neither counts towards the failing allocation nor
                // appears as a leak.
                before = w.heap.live_blocks();
                w.heap.fail_at(fail);
            })
            .press(kAdd)
            .run([&](ui::Hwnd dlg) {
                // The allocator works again before the list is read and before OK, so only the Add
                // step meets the failure.
                w.heap.fail_at(0);
                after = w.heap.live_blocks();
                lines = list_lines(dlg, kRuleList);
            })
            .press(ui::IDOK);
        EXPECT_EQ(display(), ui::IDOK);
        EXPECT_TRUE(d.errors().empty());
        // When the third allocation fails, the array and the first name buffer already exist;
        // equal counts prove that both were given back.
        EXPECT_EQ(after, before);
        EXPECT_TRUE(lines.empty());
        // Checked after OK, so a half-made rule cannot have been kept. It also means that the next
        // round starts from the same empty selection.
        EXPECT_TRUE(rules_of(m, "Geo").empty());
    }
}

TEST_F(SelectDialogs, ExpansionFailureIsReported) {
    ui::Driver d;
    // The outline list's notification is sent by hand, so the message is tested without running
    // the outline out of memory.
    d.when("102").run([this](ui::Hwnd dlg) { notify(dlg, m, OLBN_EXPANDFAILED, 0); }).press(ui::IDCANCEL);
    d.answer_message_box(ui::IDOK, "Pro rozbalení tohoto člena se nedostává paměť.");
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(logged({"Výběr členů Corvane", "nedostává paměť"})) << ::testing::PrintToString(ui::ui_log());
}

// ---- what OK keeps and every other end restores ----

struct Snapshot {
    // What a cancelled dialog must leave as it was: the rules of both dimensions, Geo's alias
    // table and two options, and the selected member. The -1 defaults are not flag values the
    // tests set.
    std::vector<std::string> geo, year;
    std::string table;
    int use = -1, shared = -1;
    std::string selected;
    // Compares member by member, so a field added here is compared without further changes,
    // provided snapshot() fills it.
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(MSL_HANDLE m) {
    Snapshot s;
    s.geo = rules_of(m, "Geo");
    s.year = rules_of(m, "Year");
    CMemberSelect5* o = find_object(m);
    EXPECT_EQ(o->GetAliasTableforDim("Geo", s.table).code(), 0);
    EXPECT_EQ(o->GetUseAliasesforDim("Geo", s.use).code(), 0);
    EXPECT_EQ(o->GetSupSharedforDim("Geo", s.shared).code(), 0);
    char name[81] = {};
    EXPECT_EQ(mslGetSelectedMember(m, name), 0);
    s.selected = name;
    return s;
}

// True when no dimension still holds rules saved for a restore. Both outcomes must end like this:
// a restore puts them back, an OK drops them.
bool backups_empty(MSL_HANDLE m) {
    CMemberSelect5* o = find_object(m);
    for (std::uint32_t i = 0; i < o->GetNumDimensions(); ++i)
        if (!o->GetDimInfoFromDimIndex(i)->backup_rules.empty()) return false;
    return true;
}

// Runs the same edits with three different ends, once for each dialog. Comparing whole snapshots
// catches a setting that Cancel forgets to put back.
TEST_F(SelectDialogs, EveryEndButOkRestoresAndOkKeeps) {
    struct Case {
        const char* what;
        int multiple;
        std::function<void(ui::DialogScript&)> edit;  // the user's edits
        std::function<void(ui::DialogScript&)> end;
        bool kept;
    };
    // The first four steps act on Geo, the dimension shown first. Only then does the script switch
    // to Year and add H1, so a restore has to cover both the dimension on show and the one left
    // behind.
    const auto edit102 = [](ui::DialogScript& s) {
        s.press(kRemoveAll)
            .check(kUseAliases, true)
            .pick(kAliasTables, 1)
            .check(kSuppressShared, true)
            .pick(kDimensions, 1)
            .run(double_click_line(1));
    };
    // In 104 a click only selects World; the rule and the selected member are written when the
    // dialog ends with OK.
    const auto edit104 = [](ui::DialogScript& s) {
        s.check(kUseAliases, true).pick(kAliasTables, 1).run(click_line(1));
    };
    const auto ok = [](ui::DialogScript& s) { s.press(ui::IDOK); };
    const auto cancel = [](ui::DialogScript& s) { s.press(ui::IDCANCEL); };
    const auto close_box = [](ui::DialogScript& s) {
        // Posted, not sent, so the step returns before the dialog handles the message, as it would
        // for a click on the close box.
        s.run([](ui::Hwnd dlg) { (void)ui::post_message(dlg, ui::WM_CLOSE); });
    };
    const Case cases[] = {
        {"102 Cancel", 1, edit102, cancel, false},
        {"102 close box", 1, edit102, close_box, false},
        {"102 OK", 1, edit102, ok, true},
        {"104 Cancel", 0, edit104, cancel, false},
        {"104 close box", 0, edit104, close_box, false},
        {"104 OK", 0, edit104, ok, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MSL_HANDLE h = w.selection(ctx);
        (void)mslSetMultipleSelect(h, c.multiple);
        set(h, "Geo", {"Oslo", "Rome"});
        set(h, "Year", {"Feb"});
        (void)mslSetSelectedMember(h, "Oslo");
        // Taken after the rules and the selected member are set up and before the dialog opens, so
        // it is the state a restore must reach.
        const Snapshot before = snapshot(h);
        ui::Driver d;
        // when() returns the script itself, and the edits and the end are appended to the same one
        // in that order.
        ui::DialogScript& s = d.when(c.multiple != 0 ? "102" : "104");
        c.edit(s);
        c.end(s);
        std::int32_t result = 0;
        EXPECT_EQ(mslDisplayDialog(h, parent, 4, &result), 0);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_EQ(result, c.kept ? ui::IDOK : ui::IDCANCEL);
        // Holds for kept and restored cases alike; leftovers could be put back by a later dialog
        // on the same selection.
        EXPECT_TRUE(backups_empty(h));
        const Snapshot after = snapshot(h);
        if (!c.kept) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(after.table, "Czech");
        EXPECT_EQ(after.use, 1);
        if (c.multiple != 0) {
            // Remove all emptied Geo, and OK leaves it without rules.
            EXPECT_TRUE(after.geo.empty());
            EXPECT_EQ(after.shared, 1);
            // H1 was added behind the rule that was already there; the dialog for several members
            // extends a list.
            EXPECT_EQ(after.year, (std::vector<std::string>{"1 1 Feb", "1 1 H1"}));
            char active[81] = {};
            EXPECT_EQ(mslGetActiveDim(h, active), 0);
            // The active dimension is the one on show when OK was pressed, not the one the dialog
            // started with.
            EXPECT_STREQ(active, "Year");
        } else {
            // Oslo and Rome are replaced by the one picked member, unlike in 102, where a new rule
            // joins the old ones.
            EXPECT_EQ(after.geo, std::vector<std::string>{"1 1 World"});
            EXPECT_EQ(after.selected, "World");
        }
    }
}

TEST_F(SelectDialogs, ADialogThatCannotBeMadeRestoresAsCancelDoes) {
    set(m, "Geo", {"Oslo"});
    (void)mslSetUseAliases(m, 1);
    (void)mslSetAliasTable(m, "Czech");
    const Snapshot before = snapshot(m);
    // Without the outline list's class the dialog cannot be made.
    ASSERT_TRUE(ui::unregister_class(CVN_OUTLIST_CLASS));
    ui::Driver d;
    // The call itself still returns 0, which display() checks; the failure to make the dialog is
    // reported only through the result, -1.
    EXPECT_EQ(display(), -1);
    // No button was pressed here, so the restore has to come from the code that starts the dialog.
    EXPECT_EQ(snapshot(m), before);
    EXPECT_TRUE(backups_empty(m));
}

// ---- dialog 104 ----

// A generation rule: dialog 104 preselects nothing for it.
void set_generation_rule(MSL_HANDLE m) {
    // Value initialisation leaves the link pointers null, which makes this a complete chain of one
    // rule.
    msl_data5_t n{};
    n.type = MSL_RULE_GENERATION;
    n.link = MSL_LINK_HEAD;
    std::snprintf(n.text, sizeof n.text, "%s", "Region");
    ASSERT_EQ(mslSetSelectionFromDim(m, "Geo", &n), 0);
}

TEST_F(SelectDialogs, PickPreselectsTheFirstMemberRule) {
    (void)mslSetMultipleSelect(m, 0);
    struct Case {
        const char* what;
        std::function<void()> rules;
        // Empty means that nothing may be selected; otherwise the dump must count one selected
        // member out of the 7 in Geo.
        std::string selected_line;  // "" for none
        const char* box;            // the message box expected, or null
    };
    const Case cases[] = {
        {"a member rule first",
         [this] {
             set(m, "Geo", {"Oslo", "Rome"});
         },
         "Oslo", nullptr},
        {"a generation rule first", [this] { set_generation_rule(m); }, "", nullptr},
        {"a member missing from the dimension", [this] { set(m, "Geo", {"Nowhere"}); }, "",
         "Člen \"Nowhere\" není v dimenzi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)find_object(m)->ClearDimension("Geo");
        // Runs right after the dimension is cleared, because the cases share one selection and
        // rules of an earlier case must not decide what is preselected.
        c.rules();
        ui::Driver d;
        std::string dump;
        d.when("104").capture(&dump).press(ui::IDCANCEL);
        if (c.box != nullptr) d.answer_message_box(ui::IDOK, c.box);
        EXPECT_EQ(display(), ui::IDCANCEL);
        // Proves that the warning came up in the case of the missing member, as an answer that was
        // not asked for would remain here.
        EXPECT_TRUE(d.unused().empty());
        if (c.selected_line.empty())
            EXPECT_NE(dump.find("sel=[]"), std::string::npos) << dump;
        else
            EXPECT_NE(dump.find("static #1016 \"1 vybráno, 7 celkem\""), std::string::npos) << dump;
    }
}

TEST_F(SelectDialogs, PickOkNeedsExactlyOneMember) {
    (void)mslSetMultipleSelect(m, 0);
    set_generation_rule(m);
    ui::Driver d;
    std::string open_after_ok;
    d.when("104").press(ui::IDOK).capture(&open_after_ok).run(expand(1)).run(click_line(2)).press(ui::IDOK);
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty());
    // rfind with position 0 looks only at the start of the string, so this says that the dump
    // begins with dialog 104.
    EXPECT_EQ(open_after_ok.rfind("dialog #0 \"Výběr členů Corvane\" template=104", 0), 0u);
    // The generation rule set at the start is gone; the pick takes its place.
    EXPECT_EQ(rules_of(m, "Geo"), std::vector<std::string>{"1 1 North"});
    char name[81] = {};
    EXPECT_EQ(mslGetSelectedMember(m, name), 0);
    EXPECT_STREQ(name, "North");
}

TEST_F(SelectDialogs, PickDoubleClickIsOk) {
    (void)mslSetMultipleSelect(m, 0);
    ASSERT_EQ(mslSetDefaultDim(m, "Year"), 0);
    set(m, "Year", {"Jan", "Feb"});
    ui::Driver d;
    // No button press follows: the double-click on H1 has to end the dialog by itself with the
    // result of OK.
    d.when("104").run(double_click_line(1));
    EXPECT_EQ(display(), ui::IDOK);
    EXPECT_TRUE(d.errors().empty());
    // The two months set before are replaced by the one picked member, just as with the OK button.
    EXPECT_EQ(rules_of(m, "Year"), std::vector<std::string>{"1 1 H1"});
    char name[81] = {}, active[81] = {};
    EXPECT_EQ(mslGetSelectedMember(m, name), 0);
    EXPECT_STREQ(name, "H1");
    EXPECT_EQ(mslGetActiveDim(m, active), 0);
    EXPECT_STREQ(active, "Year");
}

// An allocation fails while OK is being handled. The dialog must stay open with nothing changed,
// neither Geo's rules nor the selected member, so that Cancel is still there to end it.
TEST_F(SelectDialogs, PickOkWithAFailingAllocatorStaysOpen) {
    (void)mslSetMultipleSelect(m, 0);
    set(m, "Geo", {"Rome"});
    (void)mslSetSelectedMember(m, "Rome");
    for (std::size_t fail : {1, 2}) {
        SCOPED_TRACE("allocation " + std::to_string(fail) + " fails");
        ui::Driver d;
        std::string still_open;
        std::vector<std::string> rules;
        std::size_t before = 0, after = 1;
        d.when("104")
            .run(click_line(1))
            .run([&](ui::Hwnd) {
                before = w.heap.live_blocks();
                w.heap.fail_at(fail);
            })
            .press(ui::IDOK)
            .run([&](ui::Hwnd) {
                // Disarmed before the rules are read, so that the check itself cannot run into the
                // failure.
                w.heap.fail_at(0);
                after = w.heap.live_blocks();
                rules = rules_of(m, "Geo");
            })
            .capture(&still_open)
            .press(ui::IDCANCEL);
        EXPECT_EQ(display(), ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty());
        EXPECT_EQ(after, before);
        // Rome, not World: the old rule may not be dropped until the new one has been built.
        EXPECT_EQ(rules, std::vector<std::string>{"1 1 Rome"});
        EXPECT_FALSE(still_open.empty());
        char name[81] = {};
        EXPECT_EQ(mslGetSelectedMember(m, name), 0);
        EXPECT_STREQ(name, "Rome");
    }
}

// ---- routing, F1 and Alt+B ----

TEST_F(SelectDialogs, VersionAndSelectionFlagChooseTheDialog) {
    struct Case {
        std::uint32_t version;
        int multiple;
        const char* dialog;
    };
    // The selection flag picks 102 or 103 for several members and 104 or 105 for one. Versions 0
    // and 4 give the first of each pair, versions 5 and 6 the second.
    const Case cases[] = {{4, 1, "102"}, {4, 0, "104"}, {0, 1, "102"}, {5, 1, "103"}, {6, 0, "105"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " multiple " + std::to_string(c.multiple));
        (void)mslSetMultipleSelect(m, c.multiple);
        ui::clear_ui_log();
        ui::Driver d;
        bool waiting = false;
        // OK of 103 without rules asks first; No keeps it open.
        if (c.version >= 5 && c.multiple != 0)
            d.answer_message_box(ui::IDNO, "nebyly zadány žádné podmínky výběru");
        d.when(c.dialog)
            .run([&](ui::Hwnd) { waiting = ui::wait_cursor_shown(); })
            .press(ui::IDOK)
            .press(ui::IDCANCEL);
        const std::int32_t result = display(c.version);
        EXPECT_FALSE(ui::wait_cursor_shown());
        // The wait cursor is up while the dialog's steps run and gone once the call has returned.
        EXPECT_TRUE(waiting);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        // 102's OK ends it (its Cancel press is left); 104, 105 need a
        // member and 103 was kept open.
        if (c.version < 5 && c.multiple != 0)
            EXPECT_EQ(result, ui::IDOK);
        else
            EXPECT_EQ(result, ui::IDCANCEL);
    }
    // A null handle is refused with an error code before any dialog opens, and here the result
    // pointer is null as well.
    EXPECT_EQ(mslDisplayDialog(nullptr, parent, 4, nullptr), MSL_BAD_ARGUMENT);
}

// What reached the windows of the process while a hook listened.
std::vector<std::string>& delivered() {
    // A hook procedure gets no pointer of the caller's, so it shares this list with the test
    // through a static. The test empties it before each case.
    static std::vector<std::string> d;
    return d;
}
// Kept outside the test because the hook procedure needs its own handle to call the next hook.
ui::Hhook g_listener = nullptr;

ui::LResult listener(int code, ui::WParam wp, ui::LParam lp) {
    // For this kind of hook lp points to a record of a message that the window procedure has
    // already handled.
    const auto* r = reinterpret_cast<const ui::CallWndProcRet*>(lp);
    if (r->message == ui::WM_KEYDOWN && r->wparam == static_cast<ui::WParam>(ui::VK_F1))
        delivered().push_back("F1 to " + ui::class_name(r->hwnd));
    // The low word of wParam holds the command identifier; the high word tells where the command
    // came from and is left out of the comparison.
    if (r->message == ui::WM_COMMAND && ui::low_word(r->wparam) == kCmdAltB)
        delivered().push_back("command 6 to " + ui::dialog_name(r->hwnd));
    // Passed on so that other hooks of the same kind still see the message.
    return ui::call_next_hook(g_listener, code, wp, lp);
}

// F1 must be taken by the help hook and Alt+B turned into a command for the current dialog. The
// listener records both kinds of message where they reach a window, so the expected lists tell
// what was let through.
TEST_F(SelectDialogs, F1OpensHelpAtTheContextAndAltBGoesToTheCurrentDialog) {
    struct Case {
        int multiple;
        std::uint32_t context;
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {1, 0, {"command 6 to 102"}},
        {1, kHelpContextApp, {"command 6 to 102"}},
        {0, 0, {}},  // 104 is never the current dialog window: no accelerators
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("multiple " + std::to_string(c.multiple) + " context " + std::to_string(c.context));
        cvn::w32::clear_requests();
        delivered().clear();
        (void)mslSetMultipleSelect(m, c.multiple);
        // The context is not part of the selection, so it is set for each case and put back to 0
        // afterwards.
        set_help_context(c.context);
        g_listener = ui::set_windows_hook(ui::WH_CALLWNDPROCRET, &listener);
        ui::Driver d;
        bool hooked = false;
        // The focus is on a check box inside the dialog, so F1 is tried from a control. Alt is
        // held only around B; left down, it would change the keys and presses that follow.
        d.when(c.multiple != 0 ? "102" : "104")
            .run([&](ui::Hwnd) { hooked = help_hook_installed(); })
            .focus(kUseAliases)
            .key(ui::VK_F1)
            .run([](ui::Hwnd) { ui::set_key_state(ui::VK_MENU, true); })
            .key('B')
            .run([](ui::Hwnd) { ui::set_key_state(ui::VK_MENU, false); })
            .press(kHelpButton)
            .press(ui::IDCANCEL);
        EXPECT_EQ(display(), ui::IDCANCEL);
        (void)ui::unhook_windows_hook(g_listener);
        set_help_context(0);
        EXPECT_TRUE(hooked);
        EXPECT_TRUE(d.errors().empty());
        // None of the lists has an "F1 to" entry: the key is used up before a window gets it.
        EXPECT_EQ(delivered(), c.delivered);
        // F1 asked for help once; the Help button has no topic.
        const auto requests = cvn::w32::help_requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].file, "CVNMSL.HLP");
        EXPECT_EQ(requests[0].command, cvn::w32::HelpCommand::Context);
        // The context is passed on as it stands, also when it is 0.
        EXPECT_EQ(requests[0].data, c.context);
        EXPECT_EQ(current_dialog_window(), nullptr);
    }
    // The hook is gone: F1 in another dialog box does nothing now.
    EXPECT_FALSE(help_hook_installed());
}

// Checks the module-wide object without running a dialog, so its values are those from before any
// dialog has set a state.
TEST_F(SelectDialogs, ApplicationObject) {
    const MslApp& a = app();
    EXPECT_EQ(a.help_file(), "CVNMSL.HLP");
    EXPECT_EQ(a.dialog_back(), 0xC0C0C0u);
    EXPECT_EQ(a.dialog_text(), 0u);
    const ui::AcceleratorTable* keys = a.module().accelerators(kAcceleratorTable);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->entries.size(), 1u);
    EXPECT_EQ(keys->entries[0].key, 'B');
    EXPECT_EQ(keys->entries[0].modifiers, ui::FALT);
    EXPECT_EQ(keys->entries[0].command, kCmdAltB);
    // Asked for without a dialog, help uses the application's own context.
    EXPECT_TRUE(a.help_command(parent));
    const auto requests = cvn::w32::help_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].data, kHelpContextApp);
    // Without a current dialog window no accelerator is taken.
    ui::Msg alt_b{parent, ui::WM_SYSKEYDOWN, 'B', 1, 0, {}};
    // False means that the filter did not use the message, which then goes on its normal way.
    EXPECT_FALSE(app().process_message_filter(ui::MSGF_DIALOGBOX, alt_b));
}

TEST_F(SelectDialogs, MemberNotFoundWarningIsOwnedByTheDialog) {
    CMemberSelect5* o = find_object(m);
    // No dialog runs in this test, so the window a dialog would register for its warnings is set
    // by hand.
    o->SetDialogWindow(parent);
    ui::Driver d;
    d.answer_message_box(ui::IDOK, "Člen \"Bodø\" není v dimenzi");
    o->MemberNotFoundMsg("Bodø");
    // Cleared again so that the object does not keep a window beyond the warning.
    o->SetDialogWindow(nullptr);
    EXPECT_TRUE(d.unused().empty());
    // The log must hold both the caption and the member's name, including its non-ASCII letter.
    EXPECT_TRUE(logged({"Varování", "Bodø"})) << ::testing::PrintToString(ui::ui_log());
}

}  // namespace
}  // namespace cvn::msl::test
