// The stand-in 1-2-3's menu bar, application settings and host script: items
// and separators at positions, engine strings and narrow texts, check
// marks; an extension started by the host script builds its menu, and
// picking an item runs the sub that calls Cvndispatch with its code.
#include "product_fixture.hpp"

namespace cvn::lotus::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The tests drive the menu bar from two sides and compare it as dumped text. MenuTest sends member
// calls as an extension would, adding, checking and removing items. HostScriptTest starts an
// add-in that builds its own menu, then picks items and runs subs and reads the results in the
// script log, the cells and the call list. The hook test makes its own 1-2-3 so that it can end
// it. The constant is the bar before anything is added, which a removed menu or a stopped add-in
// must bring back exactly.
constexpr const char* kPlainBar = "&File\n&Edit\n&View\n&Create\n&Range\n&Sheet\n&Window\n&Help\n";

class MenuTest : public ProductTest {
protected:
    // Sends the arguments in the order the member expects: position, text, status text,
    // application object, sub name. Refusals number them from 1, so the status text is argument 3.
    std::int32_t add(LsxObjectRef menu, std::int32_t position, LsxArg text, LsxArg status, LsxArg sub) {
        return call(menu, member::kAddItem,
                    {long_arg(position), text, status, object_arg(app.application()), sub})
            .status;
    }
};

TEST_F(MenuTest, ItemsAndSeparatorsAtPositions) {
    EXPECT_EQ(app.dump_menu_bar(), kPlainBar);
    const LsxObjectRef bar = object(app.application(), LSX_CM_GET, member::kMenuBar);
    // Negative positions count from the end as it is after the insertion: -1 is the last place and
    // -2 the one before it. The new menu therefore lands just before Help.
    ASSERT_EQ(add(bar, -2, engine_text("Cor&vane"), engine_text("Access to Corvane"), engine_text("")), 0);
    // After the insertion, -2 names the new item itself, so this fetches its menu.
    const LsxObjectRef menu = object(bar, LSX_CM_CALL, member::kItemMenu, {long_arg(-2)});
    ASSERT_NE(menu.object_word, 0u);
    // Positions for adding count from 0, while the dump numbers lines from 1: n = 0 gives "1 Item
    // 1".
    for (int n = 0; n < 8; ++n) {
        const std::string text = "Item " + std::to_string(n + 1);
        ASSERT_EQ(
            add(menu, n, engine_text(text), engine_text(" tip"), engine_text("Sub" + std::to_string(n + 1))),
            0);
    }
    EXPECT_EQ(call(menu, member::kAddSeparator, {long_arg(2)}).status, 0);
    EXPECT_EQ(add(menu, -1, narrow("Last"), narrow(" tip"), narrow("SubLast")), 0);
    EXPECT_EQ(add(menu, -2, narrow("Before last"), engine_text(" tip"), narrow("SubBefore")), 0);
    EXPECT_EQ(call(menu, member::kCheckItem, {long_arg(7)}).status, 0);
    EXPECT_NE(call(menu, member::kCheckItem, {long_arg(0)}).status, 0);
    EXPECT_NE(call(menu, member::kCheckItem, {long_arg(12)}).status, 0);
    EXPECT_NE(add(menu, -3, narrow("Before the start"), narrow(""), narrow("")), 0);
    // The engine strings are released before the dump, which must still show the texts: the menu
    // may not depend on the caller's strings.
    release_made();
    EXPECT_EQ(app.dump_menu_bar(),
              "&File\n&Edit\n&View\n&Create\n&Range\n&Sheet\n&Window\n"
              "Cor&vane (Access to Corvane)\n"
              "  1 Item 1 ( tip) -> Sub1\n"
              "  2 Item 2 ( tip) -> Sub2\n"
              "  3 ----\n"
              "  4 Item 3 ( tip) -> Sub3\n"
              "  5 Item 4 ( tip) -> Sub4\n"
              "  6 Item 5 ( tip) -> Sub5\n"
              "  7 Item 6 [checked] ( tip) -> Sub6\n"
              "  8 Item 7 ( tip) -> Sub7\n"
              "  9 Item 8 ( tip) -> Sub8\n"
              "  10 Before last ( tip) -> SubBefore\n"
              "  11 Last ( tip) -> SubLast\n"
              "&Help\n");
    // A position past the end appends.
    EXPECT_EQ(add(menu, 13, narrow("Far"), narrow(""), narrow("")), 0);
    EXPECT_THAT(app.dump_menu_bar(), HasSubstr("  11 Last ( tip) -> SubLast\n  12 Far\n&Help\n"));
    EXPECT_EQ(call(menu, member::kUncheckItem, {long_arg(7)}).status, 0);
    EXPECT_THAT(app.dump_menu_bar(), Not(HasSubstr("[checked]")));
    // -2 names the same top-level place for removing.
    EXPECT_EQ(call(bar, member::kRemoveItem, {long_arg(-2)}).status, 0);
    // Removing the top-level item takes its whole menu with it.
    EXPECT_EQ(app.dump_menu_bar(), kPlainBar);
}

TEST_F(MenuTest, TextsComeAsEngineStringsOrNarrowTextAndNothingElse) {
    const LsxObjectRef bar = object(app.application(), LSX_CM_GET, member::kMenuBar);
    // -1 is the last top-level item, Help.
    const LsxObjectRef help = object(bar, LSX_CM_CALL, member::kItemMenu, {long_arg(-1)});
    ASSERT_EQ(
        add(help, 0, engine_text("Získat &data"), engine_text(" Získání dat"), engine_text("LSXCvnRetrieve")),
        0);
    ASSERT_EQ(add(help, 1, narrow("Získat &data"), narrow(" Získání dat"), narrow("LSXCvnRetrieve")), 0);
    release_made();
    // Both kinds of text must give the same line, accents included.
    EXPECT_EQ(app.dump_menu_bar(), std::string(kPlainBar) +
                                       "  1 Získat &data ( Získání dat) -> LSXCvnRetrieve\n"
                                       "  2 Získat &data ( Získání dat) -> LSXCvnRetrieve\n");
    EXPECT_EQ(add(help, 0, long_arg(5), narrow(""), narrow("")), LSX_ERR_BAD_TYPE);
    // The status argument is a zeroed LsxArg, which has no text type. An omitted text is thus
    // refused and not read as empty.
    EXPECT_EQ(add(help, 0, narrow("x"), LsxArg{}, narrow("")), LSX_ERR_BAD_TYPE);
    EXPECT_THAT(app.refusals().back(), HasSubstr("argument 3 is no text"));
    // A released engine string is no text either.
    const LsxArg dead = engine_text("gone");
    // Releases the string just made, while dead still carries its number. The add below must
    // notice this.
    release_made();
    EXPECT_NE(add(help, 0, dead, narrow(""), narrow("")), 0);
}

TEST_F(MenuTest, ApplicationSettingsAndVersion) {
    const LsxObjectRef a = app.application();
    EXPECT_EQ(text_of(get(a, member::kVersion)), "9.8");
    app.set_version(u"9.5.1");
    // text_of releases the string of each answer, which the check for leftover strings at the end
    // of the test needs.
    EXPECT_EQ(text_of(get(a, member::kVersion)), "9.5.1");
    EXPECT_EQ(long_of(get(a, member::kAppSetting32)), 1);
    LsxArg v16{};
    v16.type = LSX_T_INTEGER;
    v16.value.i16 = 137;
    EXPECT_EQ(send(a, LSX_CM_PUT, member::kAppSetting16, {v16}).status, 0);
    EXPECT_EQ(send(a, LSX_CM_PUT, member::kAppSetting32, {long_arg(0)}).status, 0);
    EXPECT_EQ(get(a, member::kAppSetting16).value.value.i16, 137);
    // Reads the value on the application's own side, so the put is shown to have reached the
    // setting itself.
    EXPECT_EQ(app.setting16(), 137);
    EXPECT_EQ(app.setting32(), 0);
    EXPECT_EQ(call(a, member::kAppRefresh).status, 0);
    // Exactly one entry: the gets and puts before the refresh are not logged as calls.
    EXPECT_THAT(app.calls(), ElementsAre("0x01301B00"));
    EXPECT_EQ(get(a, 0x01999999).status, LSX_ERR_FAILED);
    EXPECT_THAT(app.refusals().back(), HasSubstr("unknown member"));
}

// Adds nothing to ProductTest; it only gives these tests a suite name of their own.
class HostScriptTest : public ProductTest {};

TEST_F(HostScriptTest, TheScriptStartsTheAddinAndItsMenuRunsItsSubs) {
    app.new_document("SALES.123");
    const int ext = app.engine().load(kAddin);
    ASSERT_EQ(ext, 1) << ::testing::PrintToString(app.engine().errors());
    const std::uint32_t addin = app.start_addin(ext);
    ASSERT_NE(addin, 0u);
    // The order matters: the object exists before its menu is built, the dispatch of 100 carries
    // the current sheet, and the hook is turned on last.
    EXPECT_THAT(app.script_log(),
                ElementsAre(HasSubstr("create add-in object -> "), "Getmenu -> status 0",
                            "Cvndispatch 100 \"<<SALES.123>>A\" -> status 0", "ExternCInitCvnHook -> 0"));
    EXPECT_EQ(app.dump_menu_bar(),
              "&File\n&Edit\n&View\n&Create\n&Range\n&Sheet\n&Window\n"
              "Cor&vane (Access to Corvane)\n"
              "  1 Získat &data ( Získání dat podle aktuálního pohledu) -> LSXCvnRetrieve\n"
              "  2 ----\n"
              "  3 Navi&gace bez dat [checked] ( Navigace s daty nebo bez dat) -> LSXCvnNavWOData\n"
              "&Help\n");
    // The add-in holds its menu while it exists.
    EXPECT_THAT(app.leftovers(), ElementsAre(HasSubstr("menu")));

    // The names match with or without the ampersand: this pick leaves it out, the next one writes
    // it.
    EXPECT_TRUE(app.pick_menu("Corvane", "Získat data"));
    EXPECT_EQ(app.script_log().back(), "Cvndispatch 101 \"<<SALES.123>>A\" -> status 0");
    EXPECT_EQ(app.contents("A1"), "'code 101");
    EXPECT_TRUE(app.pick_menu("Cor&vane", "Navi&gace bez dat"));
    EXPECT_EQ(app.script_log().back(), "Cvndispatch 123 \"<<SALES.123>>A\" -> status 0");
    EXPECT_EQ(app.contents("A1"), "'code 123");
    // An unknown item and an unknown menu both answer false.
    EXPECT_FALSE(app.pick_menu("Corvane", "Nothing"));
    EXPECT_FALSE(app.pick_menu("Nothing", "Získat data"));

    // Macro subs.
    EXPECT_TRUE(app.run_sub("SubCvnZoomAcross"));
    EXPECT_EQ(app.script_log().back(), "Cvndispatch 120 \"<<SALES.123>>A\" -> status 0");
    // Sub names are matched without regard to case.
    EXPECT_TRUE(app.run_sub("subcvnpivot"));
    EXPECT_EQ(app.script_log().back(), "Cvndispatch 105 \"<<SALES.123>>A\" -> status 0");
    EXPECT_TRUE(app.run_sub("SubCvnPrintActiveDoc"));
    EXPECT_THAT(app.calls(), Contains("print SALES.123"));
    EXPECT_TRUE(app.run_sub("LSXCustomFunc153"));
    EXPECT_EQ(app.script_log().back(), "Cvndispatch 153 \"<<SALES.123>>A\" -> status 0");
    EXPECT_FALSE(app.run_sub("SubNothing"));

    EXPECT_TRUE(app.stop_addin());
    EXPECT_EQ(app.dump_menu_bar(), kPlainBar);
    EXPECT_FALSE(app.engine().object_alive(addin));
    // Kept in one local so that both iterators below belong to the same vector. The start alone
    // wrote four entries, so stepping back three is within range.
    const std::vector<std::string> log = app.script_log();
    // Stopping undoes the start in reverse: hook off, menu deleted, object released.
    EXPECT_THAT(
        std::vector<std::string>(log.end() - 3, log.end()),
        ElementsAre("ExternCTermCvnHook -> 0", "Deletemenu -> status 0", HasSubstr("release add-in object")));
}

// Not on the fixture's 1-2-3: this one ends inside the test.
TEST(HostScriptHook, IsTurnedOnAtEachStartAndOffAtEachStopOrWhen123Ends) {
    cvn::test::TempDir dir;
    // Declared outside the inner block so that it outlives the session, whose end still writes to
    // the hook log.
    cvn::test::ScopedEnv log_env{"CVN123_TEST_HOOK_LOG", dir.file("hook.log")};
    {
        Lotus123 session(dir.file("session"));
        const int ext = session.engine().load(kAddin);
        ASSERT_EQ(ext, 1);
        ASSERT_NE(session.start_addin(ext), 0u);
        ASSERT_TRUE(session.stop_addin());
        // The extension can be started again after a stop without loading it anew.
        ASSERT_NE(session.start_addin(ext), 0u);
        EXPECT_EQ(session.script_log().back(), "ExternCInitCvnHook -> 0");
        // 1-2-3 ends with the add-in still started.
    }
    // The second "off" is written when the session is destroyed, so the file is read only after
    // the block.
    EXPECT_EQ(dir.read("hook.log"), "on\noff\non\noff\n");
}

TEST_F(HostScriptTest, AnExtensionWithoutTheAddinClassIsNotStarted) {
    const int other = app.engine().load(CVN123_TEST_EXTENSION);
    ASSERT_EQ(other, 1);
    EXPECT_EQ(app.start_addin(other), 0u);
    // The creation is refused with 23, so there is no add-in object and nothing for stop_addin to
    // stop.
    EXPECT_EQ(app.script_log().back(), "create add-in object -> 0 status 23");
    EXPECT_FALSE(app.stop_addin());
}

TEST_F(HostScriptTest, WithoutADocumentTheStartHasAnEmptySheetText) {
    const int ext = app.engine().load(kAddin);
    ASSERT_EQ(ext, 1);
    // No document: the start goes with an empty sheet text.
    ASSERT_NE(app.start_addin(ext), 0u);
    EXPECT_THAT(app.script_log(), Contains("Cvndispatch 100 \"\" -> status 0"));
    EXPECT_TRUE(app.stop_addin());
    EXPECT_FALSE(app.stop_addin());
    // A sub without an add-in object is logged, not run.
    EXPECT_TRUE(app.run_sub("LSXCvnRetrieve"));
    // run_sub answered true although nothing ran: its result tells that the sub exists, not that
    // it did its work.
    EXPECT_EQ(app.script_log().back(), "LSXCvnRetrieve: no add-in object");
}

}  // namespace
}  // namespace cvn::lotus::test
