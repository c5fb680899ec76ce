// Menus: what the add-in puts on bar 1 at open, every GET.BAR form,
// ADD.COMMAND by English name and its error, CHECK.COMMAND, DELETE.*,
// picking an item, and an item whose macro was removed.
#include "addin_fixture.hpp"

namespace cvn::excel::test {
namespace {

using Menus = AddinTest;

// Reduces a bar to its menu texts so that a test can compare the whole order at once.
std::vector<std::string> titles(const std::vector<MenuInfo>& bar) {
    std::vector<std::string> out;
    for (const MenuInfo& m : bar) out.push_back(m.text);
    return out;
}

TEST_F(Menus, OpenAddsTheMenuBeforeTheLastAndAHelpItem) {
    const auto bar = host.menus(1);
    // Nine default menus plus the add-in's own. Indexes here are 0-based while callback positions
    // are 1-based, so bar[8] is position 9.
    ASSERT_EQ(bar.size(), 10u);
    EXPECT_EQ(bar[8].text, "Cor&vane");
    EXPECT_EQ(bar[9].text, "&Help");
    ASSERT_EQ(bar[8].items.size(), 3u);
    EXPECT_EQ(bar[8].items[0].text, "&Hello");
    EXPECT_EQ(bar[8].items[0].macro, "TMenuHello");
    EXPECT_EQ(bar[8].items[0].status, "Says hello");
    EXPECT_EQ(bar[8].items[0].help, "help!1");
    EXPECT_EQ(bar[8].items[1].text, "-");
    // The Help item went before position 8, by the menu's English name.
    ASSERT_EQ(bar[9].items.size(), 9u);
    // The literal is split because a hex escape takes every hex digit that follows: "\x9b" joined
    // to "da" would be read as one oversized escape.
    EXPECT_EQ(bar[9].items[7].text,
              "N\xc3\xa1pov\xc4\x9b"
              "da &Corvane");
    EXPECT_EQ(bar[9].items[8].text, "&About");
    // Opened again while its menu is there, the add-in stops.
    EXPECT_EQ(host.load_addin(kAddin), 0);
    EXPECT_EQ(host.menus(1).size(), 10u);
}

TEST_F(Menus, GetBarForms) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        Value want;
    };
    // Positions are 1-based, and 0 as the third argument asks about the menu itself. A text asks
    // for a position and a number asks for a name. Matching ignores "&" but not case, and a
    // missing menu gives #N/A where an unknown bar gives #VALUE!.
    const Case kCases[] = {
        {"active bar", {}, Value::number(1)},
        {"position of a menu added with &", {num(1), str("Corvane"), num(0)}, Value::number(9)},
        {"name of a menu by position", {num(1), num(9), num(0)}, Value::str("Cor&vane")},
        {"past the last menu", {num(1), num(11), num(0)}, Value::err(XLE_NA)},
        {"missing menu", {num(1), str("Nope"), num(0)}, Value::err(XLE_NA)},
        {"item position", {num(1), str("Corvane"), str("Navigace bez dat")}, Value::number(3)},
        {"item name", {num(1), str("Corvane"), num(1)}, Value::str("&Hello")},
        {"case is kept", {num(1), str("corvane"), num(0)}, Value::err(XLE_NA)},
        {"bar 10 has the default menus", {num(10), str("Help"), num(0)}, Value::number(9)},
        {"unknown bar", {num(7), str("Help"), num(0)}, Value::err(XLE_VALUE)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xlv(XLF_GET_BAR, c.args), c.want);
    }
}

TEST_F(Menus, AddCheckAndDeleteCommands) {
    // A table of rows on a sheet: text, macro, shortcut, status, help.
    host.type("[Book1]Sheet2!A1", "Extra");
    host.type("[Book1]Sheet2!B1", "TMenuHello");
    // The table is five columns wide though only text and macro are filled in; the blank cells
    // stand for no shortcut, status or help.
    const Arg table = cells("A1:E1", "[Book1]Sheet2");
    // The flag makes the menu be looked up by its English name. The item goes in before position 8
    // and so takes that number itself.
    EXPECT_EQ(xlv(XLF_ADD_COMMAND | XLN_ENGLISH, {num(1), str("Help"), table, num(8)}), Value::number(8));
    EXPECT_EQ(host.menus(1)[9].items[7].text, "Extra");
    EXPECT_EQ(xlv(XLF_ADD_COMMAND | XLN_ENGLISH, {num(1), str("Nope"), table, num(8)}),
              Value::err(XLE_VALUE));
    // Without a position the item is appended: the menu had 3 items, so the answer is 4.
    EXPECT_EQ(xlv(XLF_ADD_COMMAND, {num(1), str("Corvane"), table}), Value::number(4));

    // The "&" sits inside the word here, yet the item is still found, so it is dropped from both
    // texts before comparing.
    EXPECT_EQ(xlv(XLF_CHECK_COMMAND, {num(1), str("Corvane"), str("Navi&gace bez dat"), boolean(true)}),
              Value::boolean_of(true));
    EXPECT_TRUE(host.menus(1)[8].items[2].checked);
    EXPECT_EQ(xlv(XLF_CHECK_COMMAND, {num(1), str("Corvane"), num(3), boolean(false)}),
              Value::boolean_of(true));
    EXPECT_FALSE(host.menus(1)[8].items[2].checked);
    EXPECT_EQ(xlv(XLF_CHECK_COMMAND, {num(1), str("Corvane"), str("Nothing"), boolean(true)}),
              Value::err(XLE_VALUE));

    EXPECT_EQ(xlv(XLF_DELETE_COMMAND, {num(1), str("Corvane"), str("Hello")}), Value::boolean_of(true));
    // Three items from open plus the appended one, less "Hello", leaves 3.
    EXPECT_EQ(host.menus(1)[8].items.size(), 3u);
    EXPECT_EQ(xlv(XLF_DELETE_COMMAND | XLN_ENGLISH, {num(1), str("Help"), str("Extra")}),
              Value::boolean_of(true));
    EXPECT_EQ(xlv(XLF_DELETE_MENU, {num(1), str("Corvane")}), Value::boolean_of(true));
    EXPECT_EQ(xlv(XLF_GET_BAR, {num(1), str("Corvane"), num(0)}), Value::err(XLE_NA));
    // Deleting a missing menu gives #VALUE!, whereas asking GET.BAR for it just above gives #N/A.
    EXPECT_EQ(xlv(XLF_DELETE_MENU, {num(1), str("Corvane")}), Value::err(XLE_VALUE));
}

TEST_F(Menus, PickedItemRunsItsProcedureUntilItsNameIsRemoved) {
    // The picked procedure writes into the selection, so the selected cell shows whether it ran.
    host.select("C3");
    EXPECT_TRUE(host.pick_menu(1, "Corvane", "Hello"));
    EXPECT_EQ(host.value("C3"), Value::str("hello"));
    EXPECT_TRUE(host.errors().empty());

    // SET.NAME with a name and no value removes the name. The menu item stays, so picking it now
    // leads to a macro that cannot be found.
    EXPECT_EQ(xlv(XLF_SET_NAME, {str("TMenuHello")}), Value::boolean_of(true));
    // A fresh empty cell is selected so that any write by the procedure would be visible.
    host.select("D4");
    EXPECT_FALSE(host.pick_menu(1, "Cor&vane", "&Hello"));
    EXPECT_EQ(host.value("D4"), Value::empty());
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_NE(host.errors()[0].find("TMenuHello"), std::string::npos);
    EXPECT_FALSE(host.pick_menu(1, "Corvane", "No such item"));
}

TEST_F(Menus, CloseTakesTheMenuAndHelpItemAway) {
    EXPECT_EQ(host.close_addin(kAddin), 1);
    EXPECT_EQ(titles(host.menus(1)),
              (std::vector<std::string>{"&File", "&Edit", "&View", "&Insert", "F&ormat", "&Tools", "&Data",
                                        "&Window", "&Help"}));
    // With the add-in's menu gone, Help is back at index 8, and its 8 items show that the added
    // one was removed too.
    EXPECT_EQ(host.menus(1)[8].items.size(), 8u);
    ASSERT_EQ(host.load_addin(kAddin), 1);  // for TearDown
}

}  // namespace
}  // namespace cvn::excel::test
