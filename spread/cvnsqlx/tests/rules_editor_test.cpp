// Rule entries and the rules editor: the entry forms read and composed,
// member names escaped so that they match only themselves, and dialog 188
// driven over the recording fake (forms and enabling per comparison, the
// member box, the preview, the refusals, Cancel, help).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "fake_hook_services.hpp"
#include "matcher.hpp"
#include "rules_editor.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::FakeHookServices;

TEST(SqlxRuleEntries, FormsAreReadAndComposedBack) {
    struct Case {
        const char* entry;
        Comparison comparison;
        const char* operand;
        const char* clause;
    };
    const Case cases[] = {
        {"East:region = 'East'", Comparison::Equals, "East", "region = 'East'"},
        {"Q*:qtr = '\\1'", Comparison::Matches, "Q*", "qtr = '\\1'"},
        {"!Q*:x = 1", Comparison::NotMatches, "Q*", "x = 1"},
        {"{hold1}A:y", Comparison::Matches, "{hold1}A", "y"},
        {"a|b:c:d", Comparison::Matches, "a|b", "c:d"},  // the first ":" splits
        {"plain", Comparison::Equals, "plain", "plain"},
        {"A\\\\B:z", Comparison::Equals, "A\\B", "z"},  // an escaped value reads back unescaped
        {"A\\*B:z", Comparison::Equals, "A*B", "z"},    // an escaped pattern character is no pattern
        {"\\{hold1}x\\|y:z", Comparison::Equals, "{hold1}x|y", "z"},
        {"A\\**:z", Comparison::Matches, "A\\**", "z"},  // one not escaped is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const RuleParts p = ParseRuleEntry(c.entry);
        EXPECT_EQ(p.comparison, c.comparison);
        EXPECT_EQ(p.operand, c.operand);
        EXPECT_EQ(p.clause, c.clause);
        if (std::string(c.entry) != "plain") {
            EXPECT_EQ(ComposeRuleEntry(p), std::optional<std::string>(c.entry));
        }
    }
    EXPECT_EQ(ScopeEntry(1, 1, 5), "115");
    EXPECT_EQ(ScopeEntry(0, 0, 1), "001");
}

TEST(SqlxRuleEntries, AMemberNameComposedAsAValueMatchesOnlyItself) {
    const std::vector<std::string> names = {"Qtr1", "*", "{", "|", "!Sales", "a\\b", "Q?", "x*y", "{hold1}"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::optional<std::string> entry = ComposeRuleEntry({Comparison::Equals, name, "c = 1"});
        ASSERT_TRUE(entry.has_value());
        const std::string first = entry->substr(0, entry->find(':'));
        for (const std::string& other : names) {
            Captures captures;
            std::string hold;
            EXPECT_EQ(MatchRule(other, first, captures, hold), other == name ? 1 : 0)
                << first << " vs " << other;
        }
    }
    EXPECT_EQ(ComposeRuleEntry({Comparison::Equals, "a:b", "c"}), std::nullopt);
}

class SqlxRulesEditor : public ::testing::Test {
protected:
    void SetUp() override {
        app.instance = 5;
        app.sheet_name = "Sheet1";
        app.set_help_file("CVNSQLX.HLP");
        app.profile.dimensions.AddEntry("Region");
        app.profile.dimensions.AddEntry("Time");
        app.profile.dimensions.SetCurrentIndex(1);
        app.profile.members.AddEntry("Boston");
        app.profile.members.AddEntry("Qtr1");
    }
    void members(std::vector<std::string> names, std::int32_t result = 0) {
        fake.script("SLXMemberInfo", {result, std::move(names), 0, 0});
    }
    void TearDown() override {
        EXPECT_EQ(fake.live_arrays(), 0u);
        EXPECT_EQ(fake.bad_frees(), 0);
    }

    FakeHookServices fake;
    CDrillApp app;
};

struct FormState {
    bool members_shown, pattern_shown, insert_enabled, codes_enabled;
    std::string label, hint;
    bool operator==(const FormState&) const = default;
};

FormState form_of(ui::Hwnd dlg) {
    auto c = [&](int id) { return ui::find_dialog_control(dlg, id); };
    return {ui::is_window_visible(c(158)), ui::is_window_visible(c(147)),   ui::is_window_enabled(c(110)),
            ui::is_window_enabled(c(155)), ui::get_dlg_item_text(dlg, 143), ui::get_dlg_item_text(dlg, 144)};
}

TEST_F(SqlxRulesEditor, EachComparisonHasItsFormAndRefillsTheMembers) {
    const std::string hint = "(kde '*' odpovídá libovolnému řetězci a '?' libovolnému znaku)";
    const FormState value{true, false, false, false, "následující specifické hodnotě dimenze", ""};
    const FormState match{false, true, true, true, "následujícímu vzorku", hint};
    const FormState no_match{false, true, false, false, "následujícímu vzorku", hint};
    std::vector<FormState> seen;
    for (int i = 0; i < 5; ++i) members({"Year", "Qtr1", "Qtr2"});
    ui::Driver driver;
    auto note = [&](ui::Hwnd dlg) { seen.push_back(form_of(dlg)); };
    driver.when("188").run(note).pick(148, 1).run(note).pick(148, 2).run(note).pick(148, 0).run(note).press(
        ui::IDCANCEL);
    EXPECT_EQ(NewRule(app), std::nullopt);  // Cancel adds nothing
    EXPECT_EQ(seen, (std::vector<FormState>{value, match, no_match, value}));
    EXPECT_EQ(fake.calls("SLXMemberInfo"), 4u);  // at opening and at every change
    EXPECT_EQ(fake.log()[0], "SLXMemberInfo(5, Sheet1, Time, 0, 2)");
    EXPECT_EQ(fake.calls("SLXDataFree"), 4u);
}

// Opening a rule and confirming it unchanged keeps the entry byte for
// byte: the value form offers the rule's own member exactly (never a
// prefix match or the last member), or none, and an escaped value reopens
// as the value it is.
TEST_F(SqlxRulesEditor, OpenAndOkWithoutChangesKeepsTheRule) {
    struct Case {
        const char* entry;
        std::vector<std::string> members;
        int comparison;     // shown in 148
        const char* shown;  // in 158 ("" none selected)
        bool round_trip;    // through a change of comparison and back
    };
    const Case cases[] = {
        {"Chicago:city = 'x'", {"Boston", "chicago", "Chicago2", "Chicago", "Denver"}, 0, "Chicago", false},
        {"CHI:city = 'x'", {"Boston", "chicago", "Denver"}, 0, "", false},
        {":empty = 1", {"Boston", "Denver"}, 0, "", false},
        {R"(A\*B:x = 1)", {"A", "A*B", "B"}, 0, "A*B", false},
        {R"(a\b:x = 1)", {"ab", "a\\b"}, 0, "ab", false},
        {"plain", {"plain", "x"}, 0, "plain", false},
        {"Denver:city = 'd'", {"Boston", "Denver", "Zurich"}, 0, "Denver", true},
        {"Q*:q = '\\1'", {"Qtr1"}, 1, "", false},
        {"!Q*:q = 1", {"Qtr1"}, 2, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        members(c.members);
        if (c.round_trip) {
            members(c.members);
            members(c.members);
        }
        int comparison = -1;
        std::string shown = "?";
        ui::Driver driver;
        ui::DialogScript& script = driver.when("188").run([&](ui::Hwnd dlg) {
            comparison =
                static_cast<int>(ui::send_message(ui::find_dialog_control(dlg, 148), ui::CB_GETCURSEL));
            shown = ui::get_dlg_item_text(dlg, 158);
        });
        if (c.round_trip) script.pick(148, 1).pick(148, 0);
        script.press(ui::IDOK);
        std::string entry = c.entry;
        EXPECT_TRUE(EditRule(app, entry));
        EXPECT_EQ(entry, c.entry);
        EXPECT_EQ(comparison, c.comparison);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(driver.errors().empty());
    }

    // Member names that cannot be read leave an edited value as it was.
    members({}, -3);
    ui::Driver driver;
    driver.answer_message_box(ui::IDOK, "získat jména členů");
    driver.when("188").press(ui::IDOK);
    std::string entry = "Boston:city = 'b'";
    EXPECT_TRUE(EditRule(app, entry));
    EXPECT_EQ(entry, "Boston:city = 'b'");
}

// A rule opened with a pattern has no value of its own: switched to the
// value form it is offered the first member, and OK writes what the box
// shows, never an empty value.
TEST_F(SqlxRulesEditor, APatternRuleSwitchedToAValueTakesTheMemberShown) {
    const struct {
        const char* entry;
        const char* shown;
        const char* written;
    } cases[] = {
        {"B*:city = '\\1'", "Boston", "Boston:city = '\\1'"},
        {"!B*:city = 'x'", "Boston", "Boston:city = 'x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        members({"Boston", "Chicago"});  // at opening
        members({"Boston", "Chicago"});  // at the change of comparison
        std::string shown = "?";
        ui::Driver driver;
        driver.when("188")
            .pick(148, 0)
            .run([&](ui::Hwnd dlg) { shown = ui::get_dlg_item_text(dlg, 158); })
            .press(ui::IDOK);
        std::string entry = c.entry;
        EXPECT_TRUE(EditRule(app, entry));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(entry, c.written);
        EXPECT_TRUE(driver.errors().empty());
    }
}

TEST_F(SqlxRulesEditor, ANewRulesValueFormOffersTheFirstMemberAndComposesTheEscapedValue) {
    std::string text;
    members({"Boston", "a*b"});
    ui::Driver driver;
    driver.when("188")
        .run([&](ui::Hwnd dlg) { text = ui::get_dlg_item_text(dlg, 158); })
        .pick(158, 1)
        .set_text(180, "k = 1")
        .press(ui::IDOK);
    EXPECT_EQ(NewRule(app), std::optional<std::string>("a\\*b:k = 1"));
    EXPECT_EQ(text, "Boston");

    // Another member picked while editing is written.
    members({"Boston", "Chicago"});
    driver.when("188").pick(158, 1).press(ui::IDOK);
    std::string entry = "Boston:city = 'x'";
    EXPECT_TRUE(EditRule(app, entry));
    EXPECT_EQ(entry, "Chicago:city = 'x'");

    // A name holding ":" is refused with a message; the dialog stays.
    members({"x:y"});
    driver.answer_message_box(ui::IDOK, "Jméno člena nesmí obsahovat dvojtečku");
    driver.when("188").press(ui::IDOK).press(ui::IDCANCEL);
    EXPECT_EQ(NewRule(app), std::nullopt);
    EXPECT_TRUE(driver.unused().empty());
}

// The entry splits at its first ":": a pattern holding one would read
// back as another pattern with another clause, so OK refuses it and the
// dialog stays for a correction.
TEST_F(SqlxRulesEditor, APatternHoldingAColonIsRefusedAtOk) {
    for (const int comparison : {1, 2}) {
        SCOPED_TRACE(comparison);
        members({"Qtr1"});
        members({"Qtr1"});
        ui::Driver driver;
        driver.answer_message_box(ui::IDOK, "Vzorek nesmí obsahovat dvojtečku");
        driver.when("188")
            .pick(148, comparison)
            .set_text(147, "10:3*")
            .set_text(180, "T = '\\1'")
            .press(ui::IDOK)
            .set_text(147, "10*")
            .press(ui::IDOK);
        EXPECT_EQ(NewRule(app),
                  std::optional<std::string>(comparison == 1 ? "10*:T = '\\1'" : "!10*:T = '\\1'"));
        EXPECT_TRUE(driver.unused().empty());
        EXPECT_TRUE(driver.errors().empty());
    }
    EXPECT_EQ(ComposeRuleEntry({Comparison::Matches, "10:3*", "x"}), std::nullopt);
    EXPECT_EQ(ComposeRuleEntry({Comparison::NotMatches, "a:b", "x"}), std::nullopt);
}

TEST_F(SqlxRulesEditor, AnEmptyPatternIsRefusedAndMemberFailuresLeaveThePatternFormsUsable) {
    members({}, -3);  // 1073 at opening
    members({}, -3);  // and again at the change
    ui::Driver driver;
    driver.answer_message_box(ui::IDOK, "získat jména členů")
        .answer_message_box(ui::IDOK, "získat jména členů");
    driver.answer_message_box(ui::IDOK, "Neplatný vzorek pro výběr");
    driver.when("188")
        .pick(148, 2)
        .set_text(180, "t = 0")
        .press(ui::IDOK)
        .set_text(147, "Q*")
        .press(ui::IDOK);
    EXPECT_EQ(NewRule(app), std::optional<std::string>("!Q*:t = 0"));
    EXPECT_TRUE(driver.unused().empty());
    EXPECT_TRUE(driver.errors().empty());

    // Cancel leaves an edited entry as it was.
    members({"Qtr1"});
    std::string entry = "Q*:q = 1";
    driver.when("188").set_text(147, "Z*").press(ui::IDCANCEL);
    EXPECT_FALSE(EditRule(app, entry));
    EXPECT_EQ(entry, "Q*:q = 1");
}

// The clause box takes several lines, the settings file one per key: a
// clause with a line break is refused at OK, whatever the comparison,
// and taken once it is on one line.
TEST_F(SqlxRulesEditor, AClauseWithALineBreakIsRefusedAtOk) {
    for (const char* brk : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(brk)));
        members({"Qtr1"});  // at opening
        members({"Qtr1"});  // at the change of comparison
        ui::Driver driver;
        driver.answer_message_box(ui::IDOK, "konec řádku");
        driver.when("188")
            .pick(148, 1)
            .set_text(147, "Q*")
            .set_text(180, std::string("q = '\\1'") + brk + "AND y = 1")
            .press(ui::IDOK)
            .set_text(180, "q = '\\1' AND y = 1")
            .press(ui::IDOK);
        EXPECT_EQ(NewRule(app), std::optional<std::string>("Q*:q = '\\1' AND y = 1"));
        EXPECT_TRUE(driver.unused().empty());
        EXPECT_TRUE(driver.errors().empty());
    }
}

TEST_F(SqlxRulesEditor, InsertCodeAndThePreviewOfTheDrilledMember) {
    members({"Qtr1"});
    std::string preview, back;
    ui::Driver driver;
    driver.when("188")
        .set_text(180, "q = '' AND r = '\\2\\0'")
        .run([](ui::Hwnd dlg) {
            ui::send_message(ui::find_dialog_control(dlg, 180), ui::EM_SETSEL, 5, 5);  // the caret inside ''
        })
        .press(110)
        .check(155, false)
        .run([&](ui::Hwnd dlg) { preview = ui::get_dlg_item_text(dlg, 180); })
        .check(155, true)
        .run([&](ui::Hwnd dlg) { back = ui::get_dlg_item_text(dlg, 180); })
        .check(155, false)
        .press(ui::IDOK);
    std::string entry = "Q*:";
    EXPECT_TRUE(EditRule(app, entry));
    EXPECT_EQ(preview, "q = 'tr1' AND r = ''");  // \1 the capture, \2 and \0 nothing
    EXPECT_EQ(back, "q = '\\1' AND r = '\\2\\0'");
    EXPECT_EQ(entry, "Q*:q = '\\1' AND r = '\\2\\0'");  // with the preview shown, the kept template
    EXPECT_TRUE(driver.errors().empty());
}

// The preview places the capture as the chosen source's engine reads the
// clause: a value it cannot take safely shows as refused where it would
// stand, not as a clause without it.
TEST_F(SqlxRulesEditor, ThePreviewShowsARefusedValueAsRefused) {
    const struct {
        const char* driver;
        const char* clause;
        const char* preview;
    } cases[] = {
        {"", "q = \"\\1\" AND r = '\\1'", "q = \"«odmítnuto: tr1»\" AND r = 'tr1'"},
        {"LIBMYODBC8W.SO", "q = \"\\1\" AND r = '\\1'", "q = \"tr1\" AND r = 'tr1'"},
        {"LIBSQLITE3ODBC.SO", "[\\1] = 1 OR q = `\\1` OR \"\\1\" = 1",
         "[tr1] = 1 OR q = `tr1` OR \"«odmítnuto: tr1»\" = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        app.login.dialect = SqlDialectOfDriver(c.driver);
        members({"Qtr1"});
        std::string preview;
        ui::Driver driver;
        driver.when("188")
            .set_text(180, c.clause)
            .check(155, false)
            .run([&](ui::Hwnd dlg) { preview = ui::get_dlg_item_text(dlg, 180); })
            .press(ui::IDCANCEL);
        std::string entry = "Q*:";
        EXPECT_FALSE(EditRule(app, entry));
        EXPECT_EQ(preview, c.preview);
        EXPECT_TRUE(driver.errors().empty());
    }
}

TEST_F(SqlxRulesEditor, HelpIsAskedAtTheEditorsContext) {
    members({"Qtr1"});
    cvn::w32::clear_requests();
    std::uint32_t context = 0;
    ui::Driver driver;
    driver.when("188").run([&](ui::Hwnd) { context = app.help_context; }).press(192).press(ui::IDCANCEL);
    EXPECT_EQ(NewRule(app), std::nullopt);
    EXPECT_EQ(context, 50106u);
    const std::vector<cvn::w32::HelpRequest> help = cvn::w32::help_requests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].data, 50106u);
    EXPECT_EQ(help[0].file, "CVNSQLX.HLP");
}

}  // namespace
}  // namespace cvn::sqlx
