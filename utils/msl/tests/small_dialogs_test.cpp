// The small dialogs of member selection, scripted with a Driver against the
// test server: find, pattern, preview, last formula, member information and
// latest period, each as it first shows and as the user works it.
#include <gtest/gtest.h>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "msl_app.hpp"
#include "small_dialogs.hpp"
#include "msl_server_world.hpp"

namespace cvn::msl::test {
namespace {

namespace ui = cvn::winui;
namespace ts = cvn::testserver;

// The request whose failure the find and latest period tests script; both dialogs get their
// members through it.
constexpr std::uint16_t kMemberQuery = 11603;

// Geo with members found by "B*", attributes, a formula, a note and the
// share settings 5 and 6; Year with two level-0 months.
constexpr std::string_view kData = R"(
user admin access=3 password-default=unused
user viewer access=1 password-default=unused
application Acme
database Acme Plan
aliastable Acme Plan Default
dimension Acme Plan Geo sparse
  World
    North note="Cold part" formula="Oslo + Bergen;" uda=Big uda=Old uda=Wet
      Oslo share=5
      Bergen share=6
      Boden
      Bodo alias.Default=Bodø
    South
      Rome share=4
dimension Acme Plan Year dense time
  H1
    Jan
    Feb
)";

// What reaches the parent of a dialog: the names the find dialog sends.
std::vector<std::string>& found_names() {
    // Shared through a function because the window procedure is a plain function and cannot reach
    // the fixture. It outlives a single test, so the fixture's constructor empties it.
    static std::vector<std::string> names;
    return names;
}

// The find dialog passes a pointer to the member's name in lp. The name is copied while the
// message is handled, so the list does not depend on how long the sender keeps its string. Other
// messages get the default handling.
ui::LResult parent_proc(ui::Hwnd w, std::uint32_t msg, ui::WParam wp, ui::LParam lp) {
    if (msg == kMsgSelectFoundMember) {
        found_names().push_back(*reinterpret_cast<const std::string*>(lp));
        return 0;
    }
    return ui::def_window_proc(w, msg, wp, lp);
}

// Gives the tests a server holding the outline above, a logged-in context, the selection object o
// and a parent window. Tests take the query outline from o and hand it to the dialog under test.
class SmallDialogs : public ::testing::Test {
protected:
    // The window state, the help requests and the found names outlive a test, so they are cleared
    // first. The class has to be registered before a window of that name is created, and the login
    // has to precede the selection made from its context.
    SmallDialogs() : w(1000, kData) {
        ui::reset();
        cvn::w32::clear_requests();
        found_names().clear();
        ui::register_class({"MslTestParent", parent_proc, 0, 0});
        parent = ui::create_window("MslTestParent", "Výběr", ui::WS_VISIBLE, 0, 0, 600, 400, nullptr, 0);
        ctx = w.login();
        o = find_object(w.selection(ctx));
    }
    // Runs while w and o are still usable, since data members are destroyed only after this body.
    // The queried members need the outline to be freed; a null entry stands for a query that gave
    // no array.
    ~SmallDialogs() override {
        for (CVN_HMEMBER* m : kept_)
            if (m != nullptr) (void)CvnOtlFreeMembers(o->outline(), 1, m);
        ui::reset();
    }

    // A member of the query outline by name.
    CVN_HMEMBER member(const char* dimension, const char* name) {
        // The query names both the dimension and the member, so exactly one hit is expected.
        const CvnMemberQueryRec q{11, 4, dimension, name, nullptr};
        CvnMemberQueryCounts counts{};
        CVN_HMEMBER* members = nullptr;
        EXPECT_EQ(CvnOtlQueryMembers(o->outline(), nullptr, &q, &counts, &members), 0);
        EXPECT_EQ(counts.returned, 1u);
        CVN_HMEMBER m = members != nullptr ? members[0] : nullptr;
        // The array is kept, not freed here, because the returned handle comes from it and must
        // stay usable while a dialog shows the member.
        kept_.push_back(members);
        return m;
    }
    // Reduces the recorded help requests to pairs of file and topic number, in the order they were
    // made.
    std::vector<std::pair<std::string, std::uintptr_t>> help() const {
        std::vector<std::pair<std::string, std::uintptr_t>> out;
        for (const auto& r : cvn::w32::help_requests()) out.emplace_back(r.file, r.data);
        return out;
    }

    // Declared first and therefore destroyed last, after the members that refer to what it holds.
    MslServerWorld w;
    ui::Hwnd parent = nullptr;
    CVN_HCTX ctx = nullptr;
    CMemberSelect5* o = nullptr;
    std::vector<CVN_HMEMBER*> kept_;
};

TEST_F(SmallDialogs, FindSendsEachHitToItsParent) {
    ui::Driver d;
    std::string first, after_three, after_edit;
    // The steps are recorded now and played when do_modal shows the dialog with template 115. "B*"
    // fits Bergen, Boden and Bodo, so Find and two presses of Find next use up the hits. The
    // second Find sends Bergen again, and the new text is never searched for.
    d.when("115")
        .capture(&first)
        .set_text(1038, "B*")
        .press(1033)
        .press(1040)
        .press(1040)
        .capture(&after_three)
        .press(1033)
        .set_text(1038, "Bo*")
        .capture(&after_edit)
        .press(kHelpButton)
        .press(ui::IDCANCEL);
    // The outline, the instance and the dimension are plain fields, to be filled in before
    // do_modal.
    CFindMemberDlg dlg(parent);
    dlg.outline = o->outline();
    dlg.instance = w.h;
    dlg.dimension = "Geo";
    EXPECT_EQ(dlg.do_modal(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_EQ(first,
              "dialog #0 \"Hledání člena\" template=115\n"
              "  static #-1 \"&Najít:\"\n"
              "  edit #1038 \"\" [focus] [caret] sel=0..0\n"
              "  button #1033 \"&Hledat\" [default]\n"
              "  button #1040 \"Hledat &další\" [disabled]\n"
              "  button #2 \"&Zavřít\"\n"
              "  button #1079 \"&Nápověda\"\n");
    // The first hit at once, the next two by Find next, which is then off;
    // a new Find starts over, and editing the text turns Find next off.
    EXPECT_EQ(found_names(), (std::vector<std::string>{"Bergen", "Boden", "Bodo", "Bergen"}));
    EXPECT_NE(after_three.find("button #1040 \"Hledat &další\" [disabled]"), std::string::npos)
        << after_three;
    EXPECT_NE(after_edit.find("button #1040 \"Hledat &další\" [disabled]"), std::string::npos) << after_edit;
    EXPECT_EQ(help(), (std::vector<std::pair<std::string, std::uintptr_t>>{{"CVNMSL.HLP", 70006}}));
}

TEST_F(SmallDialogs, FindWithoutHitsOrWithAFailedQuery) {
    {
        // The braces end this driver before the second half sets up its own, so the scripts for
        // template 115 do not mix.
        ui::Driver d;
        // The expected box is registered with its text; the check that no answer is left unused
        // proves that it really appeared.
        d.answer_message_box(ui::IDOK, "Člen \"Zz*\" není v dimenzi");
        std::string after;
        d.when("115").set_text(1038, "Zz*").press(1033).capture(&after).press(ui::IDCANCEL);
        CFindMemberDlg dlg(parent);
        dlg.outline = o->outline();
        dlg.instance = w.h;
        dlg.dimension = "Geo";
        EXPECT_EQ(dlg.do_modal(), ui::IDCANCEL);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        // After a search without hits the text stays and the focus is back in the edit, ready for
        // another try.
        EXPECT_NE(after.find("edit #1038 \"Zz*\" [focus]"), std::string::npos) << after;
        EXPECT_NE(after.find("#1040 \"Hledat &další\" [disabled]"), std::string::npos) << after;
    }
    {
        // The server refuses the query: nothing is shown.
        ts::Fault fault;
        fault.request_code = kMemberQuery;
        fault.message = ts::ScriptedMessage{1051099, 4, "", "", 0};
        w.server().add_fault(fault);
        ui::Driver d;
        d.when("115").set_text(1038, "B*").press(1033).press(ui::IDCANCEL);
        CFindMemberDlg dlg(parent);
        dlg.outline = o->outline();
        dlg.instance = w.h;
        dlg.dimension = "Geo";
        // Emptied right before the dialog runs, so the search for message boxes below sees only
        // what this dialog logged.
        ui::clear_ui_log();
        EXPECT_EQ(dlg.do_modal(), ui::IDCANCEL);
        for (const std::string& line : ui::ui_log())
            EXPECT_EQ(line.find("message box"), std::string::npos) << line;
        // Covers both halves, as the list is not cleared between them: neither the empty nor the
        // failed search sent a name.
        EXPECT_TRUE(found_names().empty());
    }
}

TEST_F(SmallDialogs, PreviewShowsAtMostAThousandNames) {
    std::vector<std::string> texts;
    // The texts run from M0 to M1000. They are complete before the pointers are taken in the next
    // loop, because a growing vector moves its strings and would leave earlier pointers dangling.
    for (int i = 0; i < 1001; ++i) texts.push_back("M" + std::to_string(i));
    std::vector<const char*> names;
    for (const auto& t : texts) names.push_back(t.c_str());
    struct Case {
        std::uint32_t count;
        std::string tail;  // the end of the edit's text
        const char* line;
    };
    // The rows sit at the limit. 1000 names are all shown, M999 last; with 1001 the edit still
    // stops at M999 and adds a line of dots, while the sentence below gives the full 1001.
    const Case kCases[] = {
        {0, "", "Zvolená pravidla vedla k vrácení 0 členů."},
        {1000, "M998\r\nM999\r\n", "Zvolená pravidla vedla k vrácení 1000 členů."},
        {1001, "M999\r\n...\r\n", "Zvolená pravidla vedla k vrácení 1001 členů."},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.count);
        ui::Driver d;
        std::string text, line, dump;
        ui::Rect frame{};
        d.when("111")
            .capture(&dump)
            .run([&](ui::Hwnd dlg) {
                // Read from the control itself, so the comparison works on the real line breaks
                // and not on the dump's escaped form.
                text = ui::get_dlg_item_text(dlg, 1033);
                line = ui::get_dlg_item_text(dlg, 1077);
                frame = ui::window_rect(dlg);
            })
            .press(kHelpButton)
            .press(ui::IDOK);
        CPreviewDlg dlg(parent);
        // The dialog gets the same array in all three cases; the count alone says how many names
        // belong to the result.
        dlg.names = names.data();
        dlg.count = k.count;
        EXPECT_EQ(dlg.do_modal(), ui::IDOK);
        EXPECT_EQ(line, k.line);
        // Checked first because the sizes are unsigned: for a text shorter than the tail, the
        // subtraction below would wrap to a huge start position.
        ASSERT_GE(text.size(), k.tail.size());
        EXPECT_EQ(text.substr(text.size() - k.tail.size()), k.tail);
        // M1000 is the one name past the limit, so it must not show even when the count includes
        // it.
        EXPECT_EQ(text.find("M1000"), std::string::npos);
        // The template is 200 x 170 units (400 x 340 pixels): 10 and 29
        // more, centred on the 1024 x 768 screen.
        EXPECT_EQ(frame.right - frame.left, 410);
        EXPECT_EQ(frame.bottom - frame.top, 369);
        EXPECT_EQ(frame.left, (1024 - 410) / 2);
        // Whole-number division rounds down: (768 - 369) / 2 gives 199, and the left edge above is
        // 307.
        EXPECT_EQ(frame.top, (768 - 369) / 2);
        if (k.count == 0) {
            EXPECT_EQ(dump,
                      "dialog #0 \"Náhled na členy\" template=111\n"
                      "  edit #1033 \"\" [focus] [caret] [readonly] sel=0..0\n"
                      "  static #1077 \"Zvolená pravidla vedla k vrácení 0 členů.\"\n"
                      "  button #1 \"Zavřít\" [default]\n"
                      "  button #1079 \"&Nápověda\"\n");
        }
    }
    // Requests pile up over the loop, since only the fixture's constructor clears them: one press
    // of Help in each of three runs.
    EXPECT_EQ(help(), (std::vector<std::pair<std::string, std::uintptr_t>>{
                          {"CVNMSL.HLP", 50010}, {"CVNMSL.HLP", 50010}, {"CVNMSL.HLP", 50010}}));
}

TEST_F(SmallDialogs, PatternAndLastFormula) {
    // One driver serves both dialogs, because each script is tied to its own template number, 109
    // or 106.
    ui::Driver d;
    std::string pattern_dump, formula_dump;
    d.when("109").capture(&pattern_dump).press(kHelpButton).set_text(1022, "").press(ui::IDOK);
    d.when("106").capture(&formula_dump).press(kHelpButton).press(ui::IDOK);
    CPatternDlg pattern(parent);
    pattern.pattern = "J*";
    EXPECT_EQ(pattern.do_modal(), ui::IDOK);
    // An emptied edit is accepted by OK and replaces the preset "J*"; an empty pattern is a valid
    // result here.
    EXPECT_EQ(pattern.pattern, "");
    CLastFormulaDlg formula("Profit", parent);
    formula.formula = "Revenue - Cost;";
    // The label is put together from the name given to the constructor and can be read before the
    // dialog is shown.
    EXPECT_EQ(formula.label(), "Poslední použitý vzorec pro Profit:");
    EXPECT_EQ(formula.do_modal(), ui::IDOK);
    EXPECT_EQ(pattern_dump,
              "dialog #0 \"Výběr podle vzorku\" template=109\n"
              "  static #-1 \"&Vzorek:\"\n"
              "  edit #1022 \"J*\" [focus] [caret] sel=0..2\n"
              "  button #1 \"OK\" [default]\n"
              "  button #2 \"Zrušit\"\n"
              "  button #1079 \"&Nápověda\"\n");
    // The formula opens fully selected: "Revenue - Cost;" has 15 characters, hence sel=0..15.
    EXPECT_EQ(formula_dump,
              "dialog #0 \"Poslední použitý vzorec\" template=106\n"
              "  static #1020 \"Poslední použitý vzorec pro Profit:\"\n"
              "  edit #1019 \"Revenue - Cost;\" [focus] [caret] [readonly] sel=0..15\n"
              "  button #1 \"OK\" [default]\n"
              "  button #1079 \"&Nápověda\"\n");
    // Neither Help button has a topic.
    EXPECT_TRUE(help().empty());
}

// A pattern goes between the quotes of the report-script and
// calculation-script texts: one holding a double quote, a carriage return or
// a line feed is refused with a message naming that character, and the
// dialog stays until the user gives a pattern it can take. A double quote is
// typed; a line break, which typing into the edit drops, is put into the
// edit as its text.
TEST_F(SmallDialogs, PatternRefusesTheCharactersItsTextsCannotQuote) {
    struct Case {
        const char* given;
        // True sends the text through the driver as typing; false sets it as the window's text,
        // the only way here to get a line break into the edit.
        bool typed;
        const char* message;
    };
    // The last pattern holds all three refused characters, yet one message comes up and it names
    // the carriage return. The apostrophe and the backslash in the second row are not the reason
    // for its refusal: the pattern accepted below contains both.
    const Case cases[] = {
        {"B\"*", true, "Vzorek nesmí obsahovat uvozovky (\")."},
        {"B'\\\"", true, "Vzorek nesmí obsahovat uvozovky (\")."},
        {"B*\r", false, "Vzorek nesmí obsahovat znak návratu vozíku (CR)."},
        {"\nB*", false, "Vzorek nesmí obsahovat znak nového řádku (LF)."},
        {"B\r\n\"", false, "Vzorek nesmí obsahovat znak návratu vozíku (CR)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ui::Driver d;
        // Held by reference so that the steps added in either branch and those after it go into
        // the same script.
        ui::DialogScript& script = d.when("109");
        if (c.typed)
            script.set_text(1022, c.given);
        else
            script.run([&c](ui::Hwnd dlg) { ui::set_window_text(ui::get_dlg_item(dlg, 1022), c.given); });
        // The first OK is refused and leaves the dialog open, so the script can enter a new text
        // and press OK again. Had the first one closed it, the pattern would not be the second
        // text.
        script.press(ui::IDOK).set_text(1022, "Bø'd\\*").press(ui::IDOK);
        d.answer_message_box(ui::IDOK, c.message);
        CPatternDlg pattern(parent);
        EXPECT_EQ(pattern.do_modal(), ui::IDOK);
        EXPECT_EQ(pattern.pattern, "Bø'd\\*");
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        // Exactly one box: the refused pattern brings up a single message and the accepted one
        // none.
        ASSERT_EQ(d.message_boxes().size(), 1u);
        EXPECT_EQ(d.message_boxes()[0].text, c.message);
    }
}

TEST_F(SmallDialogs, MemberInformation) {
    struct Case {
        const char* name;
        // Parts of the dump, searched for one by one, so a row lists just the fields that matter
        // for its member.
        std::vector<std::string> lines;  // lines the dump shows
    };
    // Generations count down from the dimension and levels up from the leaves: Geo is 1, World 2,
    // North 3 and Bergen 4, while Bergen has level 0 and North 1. Oslo's share setting 5 has a
    // description; Bergen's 6 has none, and the field stays empty.
    const Case kCases[] = {
        {"North",
         {"static #1076 \"North:\"", "static #1071 \"Geo\"", "static #1072 \"3\"", "static #1073 \"1\"",
          "static #1074 \"Běžný\"", "edit #1078 \"Oslo + Bergen;\"",
          "edit #1070 \"Big\\r\\nOld\\r\\nWet\\r\\n\"", "edit #1075 \"Cold part\""}},
        {"Oslo",
         {"static #1074 \"Dynamicky kalkulovaný člen, neuložený\"", "edit #1078 \"\"", "edit #1070 \"\"",
          "edit #1075 \"\""}},
        {"Bergen", {"static #1074 \"\"", "static #1072 \"4\"", "static #1073 \"0\""}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        CVN_HMEMBER m = member("Geo", k.name);
        ui::Driver d;
        std::string dump, focused;
        // The first dump shows the dialog as it opens; the second is taken with the focus in the
        // formula edit, where an editable text would show a caret.
        d.when("114").capture(&dump).focus(1078).capture(&focused).press(kHelpButton).press(ui::IDOK);
        CMemberInfoDlg dlg(w.h, o->outline(), m, k.name, "Geo", parent);
        EXPECT_EQ(dlg.do_modal(), ui::IDOK);
        for (const std::string& line : k.lines)
            EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
        // North has a formula, a note and attributes, so its complete dump covers all the fields.
        // The attributes end with a line break each, the last one too.
        if (std::string(k.name) == "North") {
            EXPECT_EQ(dump,
                      "dialog #0 \"Informace o členu\" template=114\n"
                      "  static #-1 \"Informace o členu\"\n"
                      "  static #1076 \"North:\"\n"
                      "  static #-1 \"Dimenze:\"\n"
                      "  static #1071 \"Geo\"\n"
                      "  static #-1 \"Generace:\"\n"
                      "  static #1072 \"3\"\n"
                      "  static #-1 \"Úroveň:\"\n"
                      "  static #1073 \"1\"\n"
                      "  static #-1 \"Nastavení způsobu uložení:\"\n"
                      "  static #1074 \"Běžný\"\n"
                      "  static #-1 \"Vzorec:\"\n"
                      "  edit #1078 \"Oslo + Bergen;\" [focus] [readonly] sel=0..14\n"
                      "  static #-1 \"Uživatelské atributy:\"\n"
                      "  edit #1070 \"Big\\r\\nOld\\r\\nWet\\r\\n\" [readonly] sel=0..0\n"
                      "  static #-1 \"Poznámka pro člena:\"\n"
                      "  edit #1075 \"Cold part\" [readonly] sel=0..0\n"
                      "  button #1 \"OK\" [default]\n"
                      "  button #1079 \"&Nápověda\"\n");
        }
        // The read-only texts show no caret.
        EXPECT_NE(focused.find("edit #1078"), std::string::npos);
        EXPECT_EQ(focused.find("[caret]"), std::string::npos) << focused;
    }
    // One press of Help per member, three in all.
    EXPECT_EQ(help().size(), 3u);
    EXPECT_EQ(help().front(), (std::pair<std::string, std::uintptr_t>{"CVNMSL.HLP", 70007}));
}

TEST_F(SmallDialogs, MemberInformationStopsAtAFailedCall) {
    // Queried before a failure is armed, so this call's own allocations cannot meet it.
    CVN_HMEMBER m = member("Geo", "North");
    // The three calls read the query outline's member: only the instance's
    // allocator can fail them.
    struct Case {
        // Counts allocations from the moment it is armed. That happens after the dialog is
        // constructed, so 1, 2 and 3 fall on the calls made as it opens.
        std::size_t fail_at;  // 1 information, 2 formula, 3 attributes
        const char* formula;  // shown when the formula was read
    };
    for (const Case& k : {Case{1, ""}, Case{2, ""}, Case{3, "Oslo + Bergen;"}}) {
        SCOPED_TRACE(k.fail_at);
        ui::Driver d;
        d.answer_message_box(ui::IDOK, "Chyba při načítání vlastností pro tohoto člena.");
        std::string dump;
        d.when("114").capture(&dump).press(ui::IDOK);
        CMemberInfoDlg dlg(w.h, o->outline(), m, "North", "Geo", parent);
        w.heap.fail_at(k.fail_at);
        EXPECT_EQ(dlg.do_modal(), ui::IDOK);
        // Switched off again so that neither the next pass nor the fixture's clean-up runs into
        // the failure.
        w.heap.fail_at(0);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        // The name and the dimension come from the constructor's arguments, so they show whichever
        // call failed.
        EXPECT_NE(dump.find("static #1076 \"North:\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("static #1071 \"Geo\""), std::string::npos) << dump;
        // Blank in all three cases, even where the information call succeeded and a later one
        // failed. The formula is the one value that stays, when only the attributes could not be
        // read.
        EXPECT_NE(dump.find("static #1072 \"\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("edit #1070 \"\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("edit #1078 \"" + std::string(k.formula) + "\""), std::string::npos) << dump;
    }
}

TEST_F(SmallDialogs, LatestPeriod) {
    struct Case {
        const char* preset;
        const char* chosen;
    };
    // The list holds the level-0 members Jan and Feb. A preset found there stays chosen; H1, which
    // has children, is not listed, and like an empty preset it falls back to the first entry, Jan.
    for (const Case& k : {Case{"Feb", "Feb"}, Case{"H1", "Jan"}, Case{"", "Jan"}}) {
        SCOPED_TRACE(k.preset);
        ui::Driver d;
        std::string dump;
        d.when("112").capture(&dump).press(kHelpButton).press(ui::IDOK);
        CLatestPeriodDlg dlg(w.h, o->outline(), "Year", parent);
        dlg.member = k.preset;
        EXPECT_EQ(dlg.do_modal(), ui::IDOK);
        // The field works both ways: it carries the preset in and, after OK, the choice out.
        EXPECT_EQ(dlg.member, k.chosen);
        if (std::string(k.preset) == "Feb") {
            // The selection index starts at 0, so sel=1 is Feb, the second of the two items.
            EXPECT_EQ(dump,
                      "dialog #0 \"Výběr posledního období\" template=112\n"
                      "  static #-1 \"Poslední &období:\"\n"
                      "  combobox #1033 \"Feb\" [focus] items=2 sel=1\n"
                      "      \"Jan\"\n"
                      "      \"Feb\"\n"
                      "  button #1 \"OK\" [default]\n"
                      "  button #2 \"Zrušit\"\n"
                      "  button #1079 \"&Nápověda\"\n");
        }
    }
    EXPECT_EQ(help().back(), (std::pair<std::string, std::uintptr_t>{"CVNMSL.HLP", 70008}));

    // A failed query leaves the list empty; OK gives no member.
    ts::Fault fault;
    fault.request_code = kMemberQuery;
    fault.message = ts::ScriptedMessage{1051099, 4, "", "", 0};
    w.server().add_fault(fault);
    ui::Driver d;
    d.when("112").press(ui::IDOK);
    CLatestPeriodDlg dlg(w.h, o->outline(), "Year", parent);
    // Set although the list will stay empty, to show that OK overwrites the preset with what the
    // list offers and does not hand "Feb" back.
    dlg.member = "Feb";
    EXPECT_EQ(dlg.do_modal(), ui::IDOK);
    EXPECT_EQ(dlg.member, "");
}

}  // namespace
}  // namespace cvn::msl::test
