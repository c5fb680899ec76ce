// The rule list box: line texts, filling from a rule list, deleting lines
// with their dependants, parentheses, and the right-click menus and their
// commands as the user works them through the Driver.
#include <gtest/gtest.h>

#include "cvn/winui/driver.hpp"
#include "msl_app.hpp"
#include "rule_list_world.hpp"

namespace cvn::msl::test {
namespace {

using RuleListBox = RuleListFixture;

TEST_F(RuleListBox, LineTexts) {
    struct Case {
        const char* name;
        // Owning the item makes the case move-only, which is why the loop below goes over the
        // array by reference.
        std::unique_ptr<CConditionItem> item;
        int indent;
        const char* line;
        const char* connector;
    };
    // Takes the item over, sets the NOT flag and the number of parentheses on each side, and hands
    // it back, so it can wrap item() inside the table.
    auto negated = [](std::unique_ptr<CConditionItem> it, std::uint32_t open, std::uint32_t close) {
        it->not_flag = 1;
        it->open_parens = open;
        it->close_parens = close;
        return it;
    };
    // The number after the name gives the item's place in its rule: 1 is a head, 2 the first
    // sub-item, 3 a sub-item joined by AND, 4 one joined by OR. Just 3 and 4 yield a connector
    // text. The indent setting moves sub-items by five spaces but leaves heads alone, while the
    // latest-period line has its margin even with the setting at 0.
    Case cases[] = {
        {"relationship head", item(MSL_RULE_RELATIONSHIP, "North", 1, 3), 0, "North, Všechny následníky", ""},
        {"relationship without caption", item(MSL_RULE_RELATIONSHIP, "North", 1, 9), 0, "North, ", ""},
        {"member head, indented list", item(MSL_RULE_MEMBER, "Oslo", 1), 1, "Oslo", ""},
        {"NOT generation with parentheses", negated(item(MSL_RULE_GENERATION, "Gen2", 2), 1, 2), 0,
         "( NOT  Generace = Gen2 ) )", ""},
        {"the same indented", negated(item(MSL_RULE_GENERATION, "Gen2", 2), 1, 2), 1,
         "     ( NOT  Generace = Gen2 ) )", ""},
        {"AND level", item(MSL_RULE_LEVEL, "Lev0", 3), 0, "Úroveň = Lev0", kAndLine},
        {"OR pattern", item(MSL_RULE_PATTERN, "B*", 4), 0, "Odpovídající vzorku B*", kOrLine},
        {"attribute", item(MSL_RULE_ATTRIBUTE, "Big", 2), 0, "Atribut = Big", ""},
        {"sub-item without label", item(MSL_RULE_MEMBER, "Oslo", 4), 0, "Oslo", kOrLine},
        {"latest period, list not indented", item(MSL_RULE_LATEST, "Feb", 2), 0,
         "     Použití aktuální kalkulace pro  \"Feb\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.indent = c.indent;
        EXPECT_EQ(list.LineText(*c.item), c.line);
        EXPECT_EQ(list.ConnectorText(*c.item), c.connector);
    }

    // A string the text needs that the table lacks gives an empty text.
    ui::Module partial("MSL-RULES-PARTIAL");
    // With the generation label as the sole entry, each check below shows which further string a
    // text depends on. The negated generation finds its label but still comes out empty, because
    // one missing piece empties the whole line.
    partial.add_string(kStrGenerationLabel, "Generace = ");
    list.strings = &partial;
    list.indent = 0;
    EXPECT_EQ(list.LineText(*cases[0].item), "");
    EXPECT_EQ(list.LineText(*cases[3].item), "");  // no NOT
    EXPECT_EQ(list.LineText(*cases[5].item), "");  // no level label
    EXPECT_EQ(list.LineText(*cases[9].item), "");
    EXPECT_EQ(list.ConnectorText(*cases[5].item), "");
    // A plain generation needs just the one string that is present.
    EXPECT_EQ(list.LineText(*item(MSL_RULE_GENERATION, "Gen2", 2)), "Generace = Gen2");
    EXPECT_EQ(list.LineText(*cases[2].item), "Oslo");  // a head needs no string
}

TEST_F(RuleListBox, InsertRulesShowsEveryConditionWithItsConnectors) {
    // Passed by reference and moved past the inserted lines: the nine sample lines take it from 0
    // to 9.
    int pos = 0;
    list.InsertRules(pos, &rules);
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(lines(), kSampleLines);
    // A dash marks a connector line, which carries no item.
    EXPECT_EQ(items(),
              (std::vector<std::string>{"Oslo", "North", "Gen3", "-", "Big", "-", "B*", "Jan", "Feb"}));
    EXPECT_EQ(list.item_at(1), rules.at(1));
    EXPECT_EQ(list.item_at(4), rules.at(1)->next()->next());
    EXPECT_EQ(list.selection(), 0);
    EXPECT_EQ(list.widest, widest_line());
    // The control's scroll range has to follow the widest line, or long texts could not be
    // scrolled into view.
    EXPECT_EQ(list.send(ui::LB_GETHORIZONTALEXTENT), list.widest);

    // Filling again in front of what is there, with the key head selected
    // and the sub-items indented; a key not among the heads selects the
    // starting line.
    list.indent = 1;
    pos = 0;
    EXPECT_EQ(list.FillRules(pos, &rules, rules.at(2)), 7);
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(list.selection(), 7);
    EXPECT_EQ(list.line_text(2), "     Generace = Gen3");
    // Connector lines are not indented, although the sub-items around them now are.
    EXPECT_EQ(list.line_text(3), kAndLine);
    // The old first line has been pushed down by the nine new ones.
    EXPECT_EQ(list.line_text(9), "Oslo");
    EXPECT_EQ(list.count(), 18);
    pos = 9;
    const CConditionItem stranger;
    // An item that is in no list cannot match a head, so the result falls back to the starting
    // position, 9.
    EXPECT_EQ(list.FillRules(pos, &rules, &stranger), 9);
    EXPECT_EQ(list.selection(), 9);

    // Nothing for position -1, a null list or a position past the end.
    pos = -1;
    EXPECT_EQ(list.FillRules(pos, &rules, nullptr), -1);
    pos = 0;
    EXPECT_EQ(list.FillRules(pos, nullptr, nullptr), -1);
    const int before = list.count();
    pos = before + 1;
    // Inserting at the count itself would still append; one beyond it leaves the list as it was.
    list.InsertItem(pos, rules.at(0));
    EXPECT_EQ(list.count(), before);
}

TEST_F(RuleListBox, DeleteLineTakesTheLinesThatDependOnIt) {
    struct Case {
        const char* name;
        int line;
        bool head;  // the caller releases the head from its list
        std::vector<std::string> lines;
        int selected;
        // The chain of North after the deletion, as value and place in the rule. When Gen3 goes,
        // Big moves up to first and changes from 3 to 2, and the connector that stood before it
        // disappears as well.
        std::vector<std::string> north;
    };
    const auto& s = kSampleLines;
    const std::vector<std::string> whole_north = {"Gen3/2", "Big/3", "B*/4"};
    const Case cases[] = {
        {"first sub-item with more after it",
         2,
         false,
         {s[0], s[1], s[4], s[5], s[6], s[7], s[8]},
         2,
         {"Big/2", "B*/4"}},
        {"AND sub-item: the connector above goes",
         4,
         false,
         {s[0], s[1], s[2], s[5], s[6], s[7], s[8]},
         3,
         {"Gen3/2", "B*/4"}},
        {"OR sub-item, the rule's last",
         6,
         false,
         {s[0], s[1], s[2], s[3], s[4], s[7], s[8]},
         5,
         {"Gen3/2", "Big/3"}},
        {"head: every line to the next head", 1, true, {s[0], s[7], s[8]}, 1, {}},
        {"the last head: the last line selected",
         7,
         true,
         {s[0], s[1], s[2], s[3], s[4], s[5], s[6]},
         6,
         whole_north},
        {"a connector line", 3, false, s, 0, whole_north},
        {"past the end", 9, false, s, 0, whole_north},
        {"no line", -1, false, s, 0, whole_north},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)list.send(ui::LB_RESETCONTENT);
        // A deletion changes the chain as well as the lines, so each case starts from fresh rules.
        // The list box is emptied first, so no line keeps a pointer to an item of the old rules.
        rules = sample_rules();
        fill();
        CConditionItem* north = rules.at(1);
        if (c.head) {
            const std::size_t at = c.line == 1 ? 1 : 2;
            (void)rules.Remove(at).release();
        }
        list.DeleteLine(c.line);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(list.selection(), c.selected);
        // In that case North itself was the deleted head, so its chain must not be read any more.
        if (!(c.head && c.line == 1)) {
            EXPECT_EQ(chain_of(north), c.north);
        }
        EXPECT_EQ(list.widest, widest_line());
        EXPECT_EQ(list.send(ui::LB_GETHORIZONTALEXTENT), list.widest);
    }
}

TEST_F(RuleListBox, DeletingTheFirstOfSeveralSubItemsMakesTheNextTheFirst) {
    fill();
    list.DeleteLine(2);
    list.DeleteLine(2);  // Big, now the first
    EXPECT_EQ(lines(), (std::vector<std::string>{kSampleLines[0], kSampleLines[1], "Odpovídající vzorku B*",
                                                 kSampleLines[7], kSampleLines[8]}));
    EXPECT_EQ(chain_of(rules.at(1)), (std::vector<std::string>{"B*/2"}));
    // The latest period of Jan: the line after it is the end of the list.
    list.DeleteLine(4);
    // Jan stays as a head without sub-items, and the selection steps back to it because no line
    // follows the deleted one.
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(rules.at(2)->next(), nullptr);
    EXPECT_EQ(list.selection(), 3);
}

TEST_F(RuleListBox, Parentheses) {
    fill();
    ui::Driver d;
    // Prepared for the one refusal below; the check that no answer is left unused proves that the
    // message really appeared.
    d.answer_message_box(ui::IDOK, "Nadbytečné závorky");
    CConditionItem* gen = rules.at(1)->next();
    EXPECT_EQ(list.AddOpenParen(2), 1);
    // Parentheses of the same kind add up on one item, each shown as its own sign in the text.
    EXPECT_EQ(list.AddOpenParen(2), 1);
    EXPECT_EQ(list.line_text(2), "( ( Generace = Gen3");
    // Changing the text must not lose the item stored with the line.
    EXPECT_EQ(list.item_at(2), gen);
    EXPECT_EQ(gen->open_parens, 2u);

    // A closing one on an opened item is refused with the message, and
    // nothing changes.
    list.select(2);
    EXPECT_EQ(list.AddCloseParen(2), 0);
    EXPECT_EQ(list.line_text(2), "( ( Generace = Gen3");
    EXPECT_EQ(gen->close_parens, 0u);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(list.selection(), 2);

    EXPECT_EQ(list.AddCloseParen(6), 1);
    EXPECT_EQ(list.line_text(6), "Odpovídající vzorku B* )");
    EXPECT_EQ(list.widest, widest_line());
    list.RemoveParen(2);
    EXPECT_EQ(list.line_text(2), "( Generace = Gen3");
    list.RemoveParen(6);
    EXPECT_EQ(list.line_text(6), "Odpovídající vzorku B*");
    // Gives a second line something to clear; the two ClearParens calls then have to restore the
    // sample texts exactly.
    list.AddOpenParen(4);
    list.ClearParens(2);
    list.ClearParens(4);
    EXPECT_EQ(lines(), kSampleLines);
    EXPECT_EQ(list.selection(), 2);

    // Connector lines and lines out of range take none.
    EXPECT_EQ(list.AddOpenParen(3), 0);
    EXPECT_EQ(list.AddCloseParen(-1), 0);
    EXPECT_EQ(list.AddOpenParen(9), 0);
    EXPECT_TRUE(d.errors().empty());
}

TEST_F(RuleListBox, RightClickMenus) {
    TestOwner owner;
    rules.Append(item(MSL_RULE_GENERATION, "Gen2", 1));
    fill();
    // The part shared by member and relationship heads. An owner decides what follows it: with one
    // the subset command is offered, without one the pattern command.
    const std::string relationships =
        "Všechny &synovské členy #32775\n"
        "Tento člen a &všechny synovské #32776\n"
        "Všechny &následníky #32777\n"
        "Tento člen a všechny nás&ledníky #32778\n";
    struct Case {
        const char* name;
        bool owned;
        int line;
        std::string menu;  // empty: none
    };
    const Case cases[] = {
        {"member head, no owner", false, 0, relationships + "Vybrat p&odle vzorku... #32783\n"},
        {"member head, owner", true, 0, relationships + "&Podmnožina... #32779\n"},
        {"relationship head", true, 1, relationships + "&Podmnožina... #32779\n"},
        {"generation head", true, 9, "&Podmnožina... #32779\n"},
        {"generation sub-item, no owner", false, 2, "Vybrat p&odle vzorku... #32783\n"},
        {"dynamic time series", false, 7, "Určit &poslední... #32784\n"},
        {"latest period", true, 8, ""},
        {"connector line", true, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.owner = c.owned ? &owner : nullptr;
        // Reset for each case so that the count shows the updates of a single click.
        owner.button_updates = 0;
        ui::Driver d;
        // An answer is queued only where a menu is expected, so the check for unused answers also
        // fails if an expected menu does not open.
        if (!c.menu.empty()) d.pick_menu(0);
        right_click_line(c.line);
        // The click selects the line and has the owner refresh its buttons even when the line
        // offers no menu.
        EXPECT_EQ(list.selection(), c.line);
        EXPECT_EQ(owner.button_updates, c.owned ? 1 : 0);
        if (c.menu.empty()) {
            EXPECT_TRUE(d.menus_shown().empty());
        } else {
            ASSERT_EQ(d.menus_shown().size(), 1u);
            EXPECT_EQ(d.menus_shown()[0], c.menu);
        }
        EXPECT_TRUE(d.unused().empty());
    }

    // Below the last line: no menu and the selection stays.
    list.owner = &owner;
    list.select(4);
    owner.button_updates = 0;
    ui::Driver d;
    // The count as a line index is the empty space directly under the last line.
    right_click_line(list.count());
    EXPECT_TRUE(d.menus_shown().empty());
    EXPECT_EQ(list.selection(), 4);
    EXPECT_EQ(owner.button_updates, 0);

    // Without the menu flag nothing happens at all.
    list.menu_flag = 0;
    right_click_line(0);
    EXPECT_EQ(list.selection(), 4);
    EXPECT_TRUE(d.menus_shown().empty());
}

TEST_F(RuleListBox, RelationshipCommandsChangeAHeadInPlace) {
    fill();
    CConditionItem* oslo = rules.at(0);
    const char* const captions[] = {"Všechny synovské členy", "Tento člen a všechny synovské",
                                    "Všechny následníky", "Tento člen a všechny následníky"};
    // The four commands have consecutive ids in the order of their relationship values, so value 3
    // picks kCmdAllChildren + 2 and must show the third caption.
    for (int value = 1; value <= 4; ++value) {
        SCOPED_TRACE(value);
        ui::Driver d;
        d.pick_menu(kCmdAllChildren + value - 1);
        right_click_line(0);
        EXPECT_TRUE(d.unused().empty());
        // Oslo starts as a plain member head; the first pass turns it into a relationship, and the
        // later ones just change its value.
        EXPECT_EQ(oslo->rule_type, static_cast<std::uint32_t>(MSL_RULE_RELATIONSHIP));
        ASSERT_NE(oslo->value, nullptr);
        EXPECT_EQ(oslo->value->value, static_cast<std::uint32_t>(value));
        EXPECT_EQ(list.line_text(0), std::string("Oslo, ") + captions[value - 1]);
        // The line keeps the same item, so pointers to the head held elsewhere stay valid.
        EXPECT_EQ(list.item_at(0), oslo);
        EXPECT_EQ(list.selection(), 0);
        EXPECT_EQ(list.count(), 9);
    }
    EXPECT_EQ(list.widest, widest_line());

    // A sub-item is left alone.
    list.select(2);
    (void)list.send(ui::WM_COMMAND, ui::make_wparam(kCmdAllChildren, 0), 0);
    // The menu of a sub-item does not offer this command, so it was sent directly; the type has to
    // be checked in the handler too.
    EXPECT_EQ(list.item_at(2)->rule_type, static_cast<std::uint32_t>(MSL_RULE_GENERATION));
    EXPECT_EQ(lines()[2], kSampleLines[2]);
}

TEST_F(RuleListBox, PatternCommandAppendsToTheChain) {
    // The rule list without owner shows a rule's pattern lines without
    // connector lines.
    rules.DeleteAll();
    // Append returns a plain pointer while the rule list keeps the item, so these pointers last as
    // long as the rules do.
    CConditionItem* oslo = rules.Append(item(MSL_RULE_MEMBER, "Oslo", 1));
    CConditionItem* rome = rules.Append(item(MSL_RULE_MEMBER, "Rome", 1));
    CConditionItem* r1 = rome->AppendSubItem(item(MSL_RULE_PATTERN, "R*", 2));
    CConditionItem* r2 = rome->AppendSubItem(item(MSL_RULE_PATTERN, "Ro*", 4));
    const std::pair<const char*, CConditionItem*> shown[] = {
        {"Oslo", oslo},
        {"Rome", rome},
        {"    R*", r1},
        {"    Ro*", r2},
        {"Bergen", rules.Append(item(MSL_RULE_MEMBER, "Bergen", 1))}};
    // Adds text and item by hand, because InsertRules would put a connector line between the two
    // patterns.
    for (const auto& [text, it] : shown) {
        const auto at = list.send(ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LParam>(text));
        (void)list.send(ui::LB_SETITEMDATA, static_cast<ui::WParam>(at), reinterpret_cast<ui::LParam>(it));
    }

    struct Case {
        const char* name;
        int line;
        const char* pattern;
        int new_line;
        const CConditionItem* head;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {"head without sub-items", 0, "O*", 1, oslo, {"O*/2"}},
        {"the pattern line just added: joined by OR", 1, "Os*", 2, oslo, {"O*/2", "Os*/4"}},
        {"head with a chain: after its lines", 3, "", 6, rome, {"R*/2", "Ro*/4", "/4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Driver d;
        d.pick_menu(kCmdPattern);
        // Types the pattern into the dialog's field and confirms, as a user would.
        d.when("109").set_text(1022, c.pattern).press(ui::IDOK);
        right_click_line(c.line);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        EXPECT_EQ(list.line_text(c.new_line), std::string("     ") + c.pattern);
        EXPECT_EQ(list.item_at(c.new_line)->rule_type, static_cast<std::uint32_t>(MSL_RULE_PATTERN));
        // The chain must match the lines: the first pattern of a head gets 2, and each one added
        // after it gets 4 for OR.
        EXPECT_EQ(chain_of(c.head), c.chain);
    }
    EXPECT_EQ(items(), (std::vector<std::string>{"Oslo", "O*", "Os*", "Rome", "R*", "Ro*", "", "Bergen"}));
    // Five spaces and three letters make eight characters, the longest line present.
    EXPECT_EQ(list.widest, ui::char_count("     Os*") * ui::kSystemFontWidth);

    // Cancel changes nothing.
    ui::Driver d;
    d.pick_menu(kCmdPattern);
    d.when("109").set_text(1022, "X*").press(ui::IDCANCEL);
    right_click_line(0);
    EXPECT_EQ(list.count(), 8);
    // Still O* and Os*, without the cancelled X*.
    EXPECT_EQ(chain_of(oslo).size(), 2u);
}

TEST_F(RuleListBox, LatestPeriodCommand) {
    TestOwner owner;
    owner.object->SetLatestDTSMbr("Feb");
    list.owner = &owner;
    list.indent = 1;
    // Jan with its latest period, then Oslo.
    CConditionList dts;
    CConditionItem* jan = dts.Append(item(MSL_RULE_DTS, "Jan", 1));
    jan->AppendSubItem(item(MSL_RULE_LATEST, "Feb", 2));
    dts.Append(item(MSL_RULE_MEMBER, "Oslo", 1));
    int pos = 0;
    list.InsertRules(pos, &dts);

    // The dialog lists the level-0 months of the outline; here the user's
    // choice is put into its list by hand.
    const auto choose = [](const char* month) {
        // Returns the step that runs inside the dialog. Selecting index 0 picks the added month as
        // long as it is the first entry of the combo box.
        return [month](ui::Hwnd dlg) {
            (void)ui::send_dlg_item_message(dlg, 1033, ui::CB_ADDSTRING, 0,
                                            reinterpret_cast<ui::LParam>(month));
            (void)ui::send_dlg_item_message(dlg, 1033, ui::CB_SETCURSEL, 0);
        };
    };
    // The latest-period line removed: the command adds one line after the
    // rule and leaves the next rule alone.
    list.DeleteLine(1);
    ASSERT_EQ(list.count(), 2);
    {
        ui::Driver d;
        d.pick_menu(kCmdLatestPeriod);
        // The month has to be in place before OK is pressed, so the order of these steps matters.
        d.when("112").run(choose("Mar")).press(ui::IDOK);
        right_click_line(0);
        EXPECT_TRUE(d.unused().empty());
    }
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"Jan", "     Použití aktuální kalkulace pro  \"Mar\"", "Oslo"}));
    // With the old latest period deleted, the new one is again the first sub-item of Jan and gets
    // 2.
    EXPECT_EQ(chain_of(jan), (std::vector<std::string>{"Mar/2"}));
    EXPECT_EQ(list.item_at(1)->rule_type, static_cast<std::uint32_t>(MSL_RULE_LATEST));
    // Oslo has moved down a line but keeps its own item.
    EXPECT_EQ(list.item_at(2), dts.at(1));

    // Chosen again: the old latest period is replaced.
    {
        ui::Driver d;
        d.pick_menu(kCmdLatestPeriod);
        d.when("112").run(choose("Apr")).press(ui::IDOK);
        right_click_line(0);
    }
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"Jan", "     Použití aktuální kalkulace pro  \"Apr\"", "Oslo"}));
    // One entry, not two: the choice takes the place of Mar instead of being appended after it.
    EXPECT_EQ(chain_of(jan), (std::vector<std::string>{"Apr/2"}));

    // Cancel leaves everything.
    {
        ui::Driver d;
        d.pick_menu(kCmdLatestPeriod);
        d.when("112").press(ui::IDCANCEL);
        right_click_line(0);
    }
    // Both the chain and the line count are compared, since a cancelled dialog could leave either
    // one changed.
    EXPECT_EQ(chain_of(jan), (std::vector<std::string>{"Apr/2"}));
    EXPECT_EQ(list.count(), 3);
}

}  // namespace
}  // namespace cvn::msl::test
