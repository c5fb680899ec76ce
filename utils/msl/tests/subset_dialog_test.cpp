// The subset dialog as the user works it through the Driver: the condition
// types a rule offers, adding conditions with AND, OR and NOT, the
// parenthesis check, the condition limit, OK, Cancel and Preview; and the
// rule list's subset command that puts the dialog's result into the list.
#include <gtest/gtest.h>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "msl_app.hpp"
#include "small_dialogs.hpp"
#include "rule_list_world.hpp"
#include "subset_dialog.hpp"

namespace cvn::msl::test {
namespace {

// These ids also stand after the # in the expected dumps, and "1056" and "1057" are searched for
// as text in the driver's errors, so a changed id has to be changed in those places too.
constexpr int kTypeCombo = 1051;
constexpr int kValueCombo = 1053;
constexpr int kPatternEdit = 1064;
constexpr int kNot = 1036;
constexpr int kAddAnd = 1057;
constexpr int kAddOr = 1056;
constexpr int kConditions = 1058;
constexpr int kRemoveItem = 1059;
constexpr int kOpenParen = 1060;
constexpr int kCloseParen = 1061;
constexpr int kPreview = 1034;
// Entries of the type combo for a member or relationship rule.
constexpr int kAttributeEntry = 0;
constexpr int kGenerationEntry = 1;
// Entry 2, between generation and pattern, is the level name. The index holds only for the
// four-entry combo: a generation rule offers just attribute and pattern, so there the pattern
// would be entry 1.
constexpr int kPatternEntry = 3;

// A sub-item with parentheses.
std::unique_ptr<CConditionItem> bracketed(std::uint32_t type, const char* text, std::uint16_t link,
                                          std::uint32_t open, std::uint32_t close) {
    auto it = item(type, text, link);
    it->open_parens = open;
    it->close_parens = close;
    return it;
}

// A test first queues its steps on a ui::Driver under template "110", then calls run, which blocks
// in the modal dialog while the script plays. Checks on the outcome therefore come after run, and
// whatever a step writes to must live until then. Link codes in the expected chains read 2 for the
// first condition, 3 for AND and 4 for OR.
class SubsetDialog : public RuleListFixture {
protected:
    SubsetDialog() {
        // The value combo is filled from these lists, so their order fixes the picks: value 1 of
        // the generations is Gen3, and the preselected attribute is Big.
        owner.own_dim.generation_names = {"Gen2", "Gen3"};
        owner.own_dim.level_names = {"Lev0"};
        owner.own_dim.user_attributes = {"Big", "Small"};
        north = rules.at(1);
    }

    // Runs the dialog for head; answers its end code and keeps its result.
    std::intptr_t run(CConditionItem* head) {
        CSubsetDlg dlg(head, list.hwnd());
        dlg.owner = &owner;
        const std::intptr_t code = dlg.do_modal();
        // The result has to be taken while dlg still exists. The assignment also drops the result
        // of an earlier run, so a cancelled run leaves null here and not the previous chain.
        result = dlg.TakeResult();
        return code;
    }
    // The condition list's selected line, read in a step of the script.
    std::function<void(ui::Hwnd)> read_selection(int* out) {
        // The pointer is copied into the step, which runs later inside do_modal, so the int it
        // points to must outlive the dialog.
        return [out](ui::Hwnd dlg) {
            *out = static_cast<int>(ui::send_dlg_item_message(dlg, kConditions, ui::LB_GETCURSEL));
        };
    }
    // The user removes the condition on line 0, times times.
    static ui::DialogScript& remove_first(ui::DialogScript& script, int times) {
        for (int i = 0; i < times; ++i) script.pick(kConditions, 0).press(kRemoveItem);
        return script;
    }
    // The texts along the result chain, each with its link code.
    std::vector<std::string> result_chain() {
        std::vector<std::string> out;
        if (result == nullptr) return out;
        // The first item must have nothing before it: the result is a chain of its own, not one
        // still hanging on the rule.
        EXPECT_EQ(result->previous(), nullptr);
        out.push_back(result->text + "/" + std::to_string(result->link));
        // chain_of lists only what follows the item it is given, which is why the first item is
        // written out separately above, in the same text/link form, such as Big/2.
        for (const std::string& s : chain_of(result.get())) out.push_back(s);
        return out;
    }

    TestOwner owner;
    CConditionItem* north = nullptr;
    std::unique_ptr<CConditionItem> result;
};

TEST_F(SubsetDialog, GenerationRuleOffersAttributesAndPatterns) {
    // The attributes come from the outline the first time they are needed.
    MslWorld world;
    // This owner starts without the name lists the fixture fills in, so the dialog has to ask the
    // outline. That is also why the test builds the dialog itself: run would give it the fixture's
    // owner.
    TestOwner from_outline;
    from_outline.object = world.object();
    from_outline.dim = from_outline.object->GetDimInfoFromDimName("Market");
    ASSERT_NE(from_outline.dim, nullptr);
    CConditionItem* head = rules.Append(item(MSL_RULE_GENERATION, "Gen2", 1));
    head->AppendSubItem(bracketed(MSL_RULE_PATTERN, "B*", 2, 1, 0));
    head->AppendSubItem(bracketed(MSL_RULE_ATTRIBUTE, "Small", 3, 0, 1));

    ui::Driver d;
    std::string dump;
    d.when("110").capture(&dump).press(kHelpButton).press(ui::IDCANCEL);
    CSubsetDlg dlg(head, list.hwnd());
    dlg.owner = &from_outline;
    EXPECT_EQ(dlg.do_modal(), ui::IDCANCEL);
    EXPECT_EQ(dump, R"dump(dialog #0 "Výběr podmnožiny" template=110
  static #1055 "Výběr členů generace Gen2, pro které platí:"
  static #-1 "&Typ podmínky:"
  combobox #1051 "Uživatelský atribut" [focus] items=2 sel=0
      "Uživatelský atribut"
      "Vzorek"
  static #-1 "&Hodnota:"
  combobox #1053 "Big" items=2 sel=0
      "Big"
      "Small"
  edit #1064 "" [hidden] sel=0..0
  button #1036 "&NOT" [ ]
  button #1057 "Přidat jako &AND"
  button #1056 "Přidat jako &OR"
  static #-1 "&Podmínky:"
  listbox #1058 "" items=3 sel=[0] caret=0 top=0
      "( Odpovídající vzorku B*"
      "        AND "
      "Atribut = Small )"
  button #1060 "Přidat &levou závorku"
  button #1061 "Přidat p&ravou závorku" [disabled]
  button #1062 "Odebrat &závorky"
  button #1063 "Odebrat &všechny závorky"
  button #1059 "Odebrat &položku"
  button #1 "OK" [default]
  button #2 "Zrušit"
  button #1034 "Náh&led..."
  button #1079 "&Nápověda"
)dump");
    // One attribute query serves the whole dialog. The generation names are not queried at all, as
    // a generation rule offers no generation condition.
    EXPECT_EQ(world.fake().attribute_calls, 1u);
    EXPECT_EQ(world.fake().gen_calls, 0u);
    ASSERT_FALSE(cvn::w32::help_requests().empty());
    EXPECT_EQ(cvn::w32::help_requests().back().file, "CVNMSL.HLP");
    EXPECT_EQ(cvn::w32::help_requests().back().data, 70005u);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
}

TEST_F(SubsetDialog, AddsConditionsWithAndOrAndNot) {
    CConditionItem* oslo = rules.at(0);
    ui::Driver d;
    std::string dump;
    // The first condition can only go in with the AND button, yet it gets link 2, not 3. Gen3 then
    // follows with OR as 4 and B* with AND as 3. NOT is checked for Gen3 alone and unchecked
    // before the pattern.
    d.when("110")
        .press(kAddOr)  // disabled while the list is empty
        .press(kAddAnd)
        .check(kNot)
        .pick(kTypeCombo, kGenerationEntry)
        .pick(kValueCombo, 1)
        .press(kAddOr)
        .check(kNot, false)
        .pick(kTypeCombo, kPatternEntry)
        .press(kAddAnd)  // no pattern typed: nothing to add
        .set_text(kPatternEdit, "B*")
        .press(kAddAnd)
        .capture(&dump)
        .press(ui::IDOK);
    EXPECT_EQ(run(oslo), ui::IDOK);
    EXPECT_EQ(dump, R"dump(dialog #0 "Výběr podmnožiny" template=110
  static #1055 "Výběr člena Oslo a jeho následníků, pro které platí:"
  static #-1 "&Typ podmínky:"
  combobox #1051 "Vzorek" items=4 sel=3
      "Uživatelský atribut"
      "Jméno generace"
      "Jméno úrovně"
      "Vzorek"
  static #-1 "&Hodnota:"
  combobox #1053 "Gen2" [hidden] items=2 sel=0
      "Gen2"
      "Gen3"
  edit #1064 "B*" sel=2..2
  button #1036 "&NOT" [ ]
  button #1057 "Přidat jako &AND" [focus]
  button #1056 "Přidat jako &OR"
  static #-1 "&Podmínky:"
  listbox #1058 "" items=5 sel=[4] caret=4 top=0
      "Atribut = Big"
      "        OR"
      "NOT  Generace = Gen3"
      "        AND "
      "Odpovídající vzorku B*"
  button #1060 "Přidat &levou závorku"
  button #1061 "Přidat p&ravou závorku"
  button #1062 "Odebrat &závorky" [disabled]
  button #1063 "Odebrat &všechny závorky" [disabled]
  button #1059 "Odebrat &položku"
  button #1 "OK" [default]
  button #2 "Zrušit"
  button #1034 "Náh&led..."
  button #1079 "&Nápověda"
)dump");
    // The two presses on disabled buttons are recorded as errors in script order and the script
    // goes on: first OR on the empty list, then AND with an empty pattern.
    ASSERT_EQ(d.errors().size(), 2u);
    EXPECT_NE(d.errors()[0].find("1056"), std::string::npos);
    EXPECT_NE(d.errors()[1].find("1057"), std::string::npos);
    EXPECT_EQ(result_chain(), (std::vector<std::string>{"Big/2", "Gen3/4", "B*/3"}));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->rule_type, static_cast<std::uint32_t>(MSL_RULE_ATTRIBUTE));
    EXPECT_EQ(result->not_flag, 0);
    EXPECT_EQ(result->next()->not_flag, 1);
    EXPECT_EQ(result->next()->rule_type, static_cast<std::uint32_t>(MSL_RULE_GENERATION));
    EXPECT_EQ(result->next()->next()->rule_type, static_cast<std::uint32_t>(MSL_RULE_PATTERN));
    // The rule itself is the caller's to change.
    EXPECT_EQ(oslo->next(), nullptr);
}

// A pattern that the selection texts could not quote (a double quote, a
// carriage return, a line feed) is not added: a message names the character
// and the focus goes back to the pattern.
TEST_F(SubsetDialog, APatternItsTextsCannotQuoteIsNotAdded) {
    CConditionItem* oslo = rules.at(0);
    ui::Driver d;
    int focused = 0;
    // The focus is read right after the first refusal. The final B* comes out with link 2, the
    // code of a first condition, which shows that neither refused pattern left an item behind.
    d.when("110")
        .pick(kTypeCombo, kPatternEntry)
        .set_text(kPatternEdit, "B\"*")
        .press(kAddAnd)
        .run([&focused](ui::Hwnd) { focused = ui::get_dlg_ctrl_id(ui::get_focus()); })
        // A line break, which typing drops, put into the edit as its text.
        .run([](ui::Hwnd dlg) { ui::set_window_text(ui::get_dlg_item(dlg, kPatternEdit), "B*\r\n"); })
        .press(kAddAnd)
        .set_text(kPatternEdit, "B*")
        .press(kAddAnd)
        .press(ui::IDOK);
    d.answer_message_box(ui::IDOK, "Vzorek nesmí obsahovat uvozovky (\").");
    // The text put in holds both a carriage return and a line feed; the one message expected for
    // it names the carriage return, which comes first.
    d.answer_message_box(ui::IDOK, "Vzorek nesmí obsahovat znak návratu vozíku (CR).");
    EXPECT_EQ(run(oslo), ui::IDOK);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(focused, kPatternEdit);
    EXPECT_EQ(result_chain(), (std::vector<std::string>{"B*/2"}));
}

TEST_F(SubsetDialog, ParenthesisCheck) {
    struct Sub {
        const char* text;
        std::uint16_t link;
        std::uint32_t open, close;
    };
    struct Case {
        const char* name;
        std::vector<Sub> subs;
        int pick_before;  // the line the user selects before OK
        int buttons;      // 1: parentheses added with the buttons on lines 0 and 2
        bool passes;
        int selected_after;  // after a failed OK
    };
    const Case cases[] = {
        {"( A then B )", {{"A*", 2, 1, 0}, {"B*", 4, 0, 1}}, 0, 0, true, 0},
        {"C, B ) then ( A: fails on B", {{"C*", 2, 0, 0}, {"B*", 3, 0, 1}, {"A*", 4, 1, 0}}, 0, 0, false, 2},
        {"one ( alone: fails at once", {{"C*", 2, 0, 0}, {"A*", 4, 1, 0}}, 2, 0, false, 2},
        {"added with the buttons", {{"A*", 2, 0, 0}, {"B*", 3, 0, 0}}, 2, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConditionItem* head = rules.Append(item(MSL_RULE_MEMBER, "Rome", 1));
        for (const Sub& sub : c.subs)
            head->AppendSubItem(bracketed(MSL_RULE_PATTERN, sub.text, sub.link, sub.open, sub.close));
        ui::Driver d;
        // LB_GETCURSEL gives -1 when nothing is selected, so -2 still tells apart a step that did
        // not run.
        int selected = -2;
        ui::DialogScript& script = d.when("110");
        if (c.buttons) script.pick(kConditions, 0).press(kOpenParen).pick(kConditions, 2).press(kCloseParen);
        script.pick(kConditions, c.pick_before).press(ui::IDOK);
        // The message box answer is queued only for failing cases. The dialog stays open after the
        // message, so the script must still read the selection and cancel, or the modal loop would
        // not end.
        if (!c.passes) {
            d.answer_message_box(ui::IDOK, "Neodpovídající si závorky");
            script.run(read_selection(&selected)).press(ui::IDCANCEL);
        }
        EXPECT_EQ(run(head), c.passes ? ui::IDOK : ui::IDCANCEL);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        if (c.passes) {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->open_parens, 1u);
            EXPECT_EQ(result->next()->close_parens, 1u);
        } else {
            EXPECT_EQ(selected, c.selected_after);
            EXPECT_EQ(result, nullptr);
        }
    }
}

TEST_F(SubsetDialog, FiftyConditionsAtMost) {
    ui::Driver d;
    d.answer_message_box(ui::IDOK, "Byl zadán maximální počet podmínek.");
    int lines = 0;
    auto& script = d.when("110").pick(kTypeCombo, kPatternEntry).set_text(kPatternEdit, "X*");
    // The even presses use AND, so the first one meets the enabled button on the empty list.
    for (int i = 0; i < 50; ++i) script.press(i % 2 == 0 ? kAddAnd : kAddOr);
    script.press(kAddAnd)
        .press(kAddOr)
        .run([&lines](ui::Hwnd dlg) {
            lines = static_cast<int>(ui::send_dlg_item_message(dlg, kConditions, ui::LB_GETCOUNT));
        })
        .press(ui::IDCANCEL);
    EXPECT_EQ(run(rules.at(0)), ui::IDCANCEL);
    EXPECT_TRUE(d.unused().empty());
    // Both add buttons are tried after the fiftieth condition, and each press gives one error,
    // while the limit message is answered once.
    EXPECT_EQ(d.errors().size(), 2u);  // the 51st cannot be added
    // Fifty conditions with a link line between neighbours make 99 lines.
    EXPECT_EQ(lines, 50 + 49);
    EXPECT_EQ(rules.at(0)->next(), nullptr);
}

TEST_F(SubsetDialog, NotHiddenWhenTheSelectionObjectHasNoNot) {
    // The setting has to be made before the dialog opens.
    owner.object->SetNot(0);
    ui::Driver d;
    // Starts as true so that the check below can only pass if the step ran and found the control
    // hidden.
    bool visible = true;
    d.when("110")
        .run([&visible](ui::Hwnd dlg) { visible = ui::is_window_visible(ui::get_dlg_item(dlg, kNot)); })
        .press(kAddAnd)
        .press(ui::IDOK);
    EXPECT_EQ(run(rules.at(0)), ui::IDOK);
    EXPECT_FALSE(visible);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->not_flag, 0);
    EXPECT_EQ(result->text, "Big");
}

TEST_F(SubsetDialog, CancelLeavesTheRule) {
    const std::vector<std::string> before = chain_of(north);
    // The address is kept as well as the texts: an equal copy put in place of the original item
    // would pass the text comparison but not this one.
    const CConditionItem* first = north->next();
    ui::Driver d;
    d.when("110")
        .press(kAddAnd)
        .pick(kConditions, 0)
        .press(kOpenParen)
        .pick(kConditions, 2)
        .press(kRemoveItem)
        .press(ui::IDCANCEL);
    EXPECT_EQ(run(north), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(chain_of(north), before);
    EXPECT_EQ(north->next(), first);
    EXPECT_EQ(first->open_parens, 0u);
    EXPECT_EQ(result, nullptr);
}

TEST_F(SubsetDialog, OkOnAnEmptyListGivesNoSubItems) {
    ui::Driver d;
    remove_first(d.when("110"), 3).press(ui::IDOK);
    EXPECT_EQ(run(north), ui::IDOK);
    EXPECT_TRUE(d.errors().empty());
    // An empty list ends with IDOK and a null result, the same null that Cancel gives. A caller
    // has to go by the end code to tell "remove all conditions" from "change nothing".
    EXPECT_EQ(result, nullptr);
}

TEST_F(SubsetDialog, PreviewHandsTheOwnerTheRuleWithTheListedConditions) {
    ui::Driver d;
    ui::Hwnd dialog = nullptr;
    d.when("110")
        .run([&dialog](ui::Hwnd dlg) { dialog = dlg; })
        .pick(kConditions, 2)
        .press(kRemoveItem)  // the AND of Big
        .pick(kTypeCombo, kAttributeEntry)
        .press(kAddAnd)
        .press(kPreview)
        .pick(kConditions, 0)
        .press(kOpenParen)
        .press(kPreview)  // unbalanced: no preview
        .pick(kConditions, 4)
        .press(kCloseParen)
        .press(ui::IDOK);
    d.answer_message_box(ui::IDOK, "Neodpovídající si závorky");
    EXPECT_EQ(run(north), ui::IDOK);
    EXPECT_TRUE(d.unused().empty());
    // A single entry shows that the unbalanced Preview did not reach the owner.
    EXPECT_EQ(owner.previews, (std::vector<std::string>{"North[4] Gen3/2 B*/4 Big/3;"}));
    EXPECT_EQ(owner.preview_parent, dialog);
    // The items stayed with the list: OK hands them over in line order.
    EXPECT_EQ(result_chain(), (std::vector<std::string>{"Gen3/2", "B*/4", "Big/3"}));
    // The rule is still the caller's.
    EXPECT_EQ(chain_of(north), (std::vector<std::string>{"Gen3/2", "Big/3", "B*/4"}));
}

TEST_F(SubsetDialog, SubsetCommandReplacesTheRulesSubItems) {
    list.owner = &owner;
    list.indent = 1;
    fill();
    // Kept to show later that the rule after North is still the same item, only on another line.
    const CConditionItem* jan = rules.at(2);
    {
        // From a sub-item line the command works on its rule.
        ui::Driver d;
        // The menu choice and the dialog script must be queued before the right click, since the
        // click runs the menu and the dialog to their end.
        d.pick_menu(kCmdSubset);
        remove_first(d.when("110"), 3)
            .pick(kTypeCombo, kPatternEntry)
            .set_text(kPatternEdit, "C*")
            .press(kAddAnd)
            .set_text(kPatternEdit, "D*")
            .press(kAddOr)
            .press(ui::IDOK);
        right_click_line(4);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
    }
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"Oslo", "North, Všechny následníky", "     Odpovídající vzorku C*",
                                        kOrLine, "     Odpovídající vzorku D*", "Jan", kSampleLines[8]}));
    EXPECT_EQ(chain_of(north), (std::vector<std::string>{"C*/2", "D*/4"}));
    EXPECT_EQ(list.item_at(2), north->next());
    EXPECT_EQ(list.item_at(5), jan);
    EXPECT_EQ(list.selection(), 1);
    // The widest line must be measured again, as the replaced lines may have set the old value.
    EXPECT_EQ(list.widest, widest_line());

    // Cancel changes nothing; OK with every condition removed leaves the
    // rule alone on its line.
    {
        ui::Driver d;
        // Two menu choices and two dialog scripts are queued, one pair for each right click below,
        // and they are used in this order: first the cancelled dialog, then the one that empties
        // the list.
        d.pick_menu(kCmdSubset).pick_menu(kCmdSubset);
        d.when("110").press(kRemoveItem).press(ui::IDCANCEL);
        remove_first(d.when("110"), 2).press(ui::IDOK);
        right_click_line(1);
        // Checked between the clicks, because the second dialog removes both conditions and would
        // hide a change made by the cancelled one.
        EXPECT_EQ(chain_of(north).size(), 2u);
        right_click_line(1);
        EXPECT_TRUE(d.unused().empty());
    }
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"Oslo", "North, Všechny následníky", "Jan", kSampleLines[8]}));
    EXPECT_EQ(north->next(), nullptr);
    EXPECT_EQ(list.selection(), 1);
}

}  // namespace
}  // namespace cvn::msl::test
