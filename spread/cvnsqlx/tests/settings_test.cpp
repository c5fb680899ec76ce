// The run-time settings against hand-written cvnsqlx.ini fixtures: the
// defaults of a missing file, section and key, the length cuts, the
// current profile with its qualifier strip, the two message boxes and the
// key-by-key writers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cvn/w32/profile.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "ini_world.hpp"
#include "list_names.hpp"
#include "settings.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::crlf;
using testing::IniWorld;

using testing::names;

// Appends the smallest profile that loads, one entry with one table. Without it a case about
// [Login] or [Output] would end in the no-profile box and the result 1. There is no Current key,
// so the reader has to settle on Sales by itself.
std::string with_profile(std::string text) {
    return text + crlf({"", "[Profile]", "Entries=Sales", "", "[Sales.Tables]", "Entries=SALES"});
}

// The whole line logged for one box: caption, text and answer. The tests compare it in full, so a
// change of wording in the message has to be made here as well.
constexpr const char* kNoFile =
    "message box \"Chyba Corvane\": \"Tarvex: Nenalezen soubor CVNSQLX.INI. Kontaktujte administrátora "
    "systému.\" -> OK";
constexpr const char* kNoProfile =
    "message box \"Chyba Corvane\": \"Tarvex: Nebyl nalezen žádný profil. Kontaktujte administrátora "
    "systému.\" -> OK";

// One fixture and what reading it must give. A null file_name leaves the text unused.
struct SettingsCase {
    const char* what;
    const char* file_name;  // null: no file at all
    std::string text;
    int result;
    const char* box;  // the one message box shown, or null
    // Runs whatever the result was, so a failing read is also held to the values it leaves behind.
    std::function<void(const CDrillApp&)> check;
};

// The window log and hooks are reached through free functions and shared by the tests, so they are
// reset on both sides of each one.
class SqlxSettings : public ::testing::Test {
protected:
    void SetUp() override { ui::reset(); }
    void TearDown() override { ui::reset(); }
};

// Each case reads one fixture into a fresh CDrillApp and compares the result, the boxes shown and
// the fields. Result 0 goes with no box at all, and result 1 with exactly one.
TEST_F(SqlxSettings, FixturesLoadWithTheirDefaultsAndCuts) {
    const std::string long_text(300, 'x');
    // 253 single bytes, then a two-byte character straddling the 254th byte.
    const std::string split = std::string(253, 'a') + "éb";
    const std::vector<SettingsCase> cases = {
        {"no file", nullptr, "", 1, kNoFile,
         [](const CDrillApp& a) {
             // With no file the defaults for missing keys are not applied: Security stays 0 here,
             // while a file that merely lacks [Login] gives 1, as the next case shows.
             EXPECT_EQ(a.settings.security, 0);
             EXPECT_EQ(a.settings.supervisor, 0);
             EXPECT_EQ(a.settings.sql_location, 0);
             EXPECT_EQ(a.output.destination, 0);
             EXPECT_EQ(a.output.name1, "");
             EXPECT_EQ(a.output.name3, "");
             EXPECT_EQ(a.output.output_limit, 0);
             EXPECT_TRUE(a.profile.profile_list.IsEmpty());
         }},
        {"no [Login]", "CVNSQLX.ini", with_profile(crlf({"[Output]", "Destination=2"})), 0, nullptr,
         [](const CDrillApp& a) {
             EXPECT_EQ(a.settings.security, 1);
             EXPECT_EQ(a.settings.supervisor, 0);
             EXPECT_EQ(a.settings.sql_location, 1);
             // A missing [Login] does not stop [Output] from being read.
             EXPECT_EQ(a.output.destination, 2);
         }},
        {"no [Output]", "CVNSQLX.ini", with_profile(crlf({"[Login]", "Security=0", "Supervisor=1"})), 0,
         nullptr,
         [](const CDrillApp& a) {
             // A 0 written in the file wins over the default of 1, so a missing key and a zero
             // must stay distinguishable.
             EXPECT_EQ(a.settings.security, 0);
             EXPECT_EQ(a.settings.supervisor, 1);
             // These are the defaults used when the file exists but the section does not:
             // destination 1, a file name, a sheet name and a limit of 200 rows.
             EXPECT_EQ(a.output.destination, 1);
             EXPECT_EQ(a.output.name1, "cvnsqlx.txt");
             EXPECT_EQ(a.output.name2, "");
             EXPECT_EQ(a.output.name3, "sheet1");
             EXPECT_EQ(a.output.include_column_names, 1);
             EXPECT_EQ(a.output.limit_output, 1);
             EXPECT_EQ(a.output.output_limit, 200);
             EXPECT_EQ(a.user_exit.f_pre, 0);
             EXPECT_EQ(a.user_exit.user_dll, "");
         }},
        {"Destination=4 takes the file", "CVNSQLX.ini", with_profile(crlf({"[Output]", "Destination=4"})), 0,
         nullptr, [](const CDrillApp& a) { EXPECT_EQ(a.output.destination, 1); }},
        {"Destination=0 takes the file", "CVNSQLX.ini", with_profile(crlf({"[Output]", "Destination=0x3"})),
         0, nullptr, [](const CDrillApp& a) { EXPECT_EQ(a.output.destination, 1); }},
        {"numbers as the profile rules read them", "CVNSQLX.ini",
         with_profile(crlf({"[Output]", "OutputLimit=12rows", "LimitOutput=abc", "IncludeColumnNames=-0",
                            "[Login]", "Supervisor=99999999999"})),
         0, nullptr,
         [](const CDrillApp& a) {
             // Reading stops at the first character that is no digit, so "12rows" gives 12.
             EXPECT_EQ(a.output.output_limit, 12);
             // "abc" gives 0, not the default 1: the default stands in for a missing key, not for
             // an unreadable value.
             EXPECT_EQ(a.output.limit_output, 0);
             EXPECT_EQ(a.output.include_column_names, 0);
             // 99999999999 does not fit in 32 bits and is held at the largest signed value instead
             // of wrapping round.
             EXPECT_EQ(a.settings.supervisor, 2147483647);
         }},
        {"over-long texts are cut", "CVNSQLX.ini",
         with_profile(crlf({"[Output]", "Name1=" + long_text, "Name2=" + split, "Name3=" + long_text, "",
                            "[UserExit]", "UserDll=" + long_text, "PreFunction=" + long_text,
                            "PostFunction=\" " + long_text + "\"", "fPre=1", "fPost=1"})),
         0, nullptr,
         [](const CDrillApp& a) {
             EXPECT_EQ(a.output.name1, std::string(254, 'x'));
             // The two bytes of é would be the 254th and 255th. Cutting at 254 would leave half a
             // character, so the text ends after 253 bytes and the b behind it goes too.
             EXPECT_EQ(a.output.name2, std::string(253, 'a'));
             EXPECT_EQ(a.output.name3.size(), 254u);
             // The limits differ by key: from 300 bytes the DLL path keeps 120 and a function name
             // 31.
             EXPECT_EQ(a.user_exit.user_dll, std::string(120, 'x'));
             EXPECT_EQ(a.user_exit.pre_function, std::string(31, 'x'));
             // The quotes protect the leading space and are not part of the value. The space
             // counts towards the 31 bytes, which leaves room for 30 x.
             EXPECT_EQ(a.user_exit.post_function, " " + std::string(30, 'x'));
             EXPECT_EQ(a.user_exit.f_pre, 1);
             EXPECT_EQ(a.user_exit.f_post, 1);
         }},
        {"no profile", "CVNSQLX.ini",
         crlf({"[Login]", "Supervisor=1", "", "[Output]", "Destination=3", "", "[Profile]", "Entries="}), 1,
         kNoProfile,
         [](const CDrillApp& a) {
             // The missing profile is reported with result 1, yet [Login] and [Output] have been
             // read by then and keep their values.
             EXPECT_EQ(a.settings.supervisor, 1);
             EXPECT_EQ(a.output.destination, 3);
             EXPECT_TRUE(a.profile.profile_list.IsEmpty());
             EXPECT_EQ(a.profile.current_profile, "");
         }},
        {"one table strips the qualifiers", "CVNSQLX.ini",
         crlf({"[Profile]", "Entries=Costs,Sales", "Current=Sales", "", "[Sales.Tables]", "Entries=DB.SALES",
               "", "[Sales.Columns]", "Entries=SALES.AMOUNT+,QTY-,A.B.C+", "AllowStar=1", "StarFlag=1"}),
         0, nullptr,
         [](const CDrillApp& a) {
             // Current picks the second entry, so the profile is chosen by name and not by
             // position.
             EXPECT_EQ(a.profile.current_profile, "Sales");
             // With a single table everything up to the last dot is dropped: A.B.C+ becomes C+.
             // The trailing + or - stays, and QTY-, which has no qualifier, is unchanged.
             EXPECT_EQ(a.profile.columns.JoinEntries(), "AMOUNT+,QTY-,C+");
             EXPECT_EQ(a.profile.allow_star, 1);
             EXPECT_EQ(a.profile.star_flag, 1);
         }},
        {"two tables keep the qualifiers", "CVNSQLX.ini",
         crlf({"[Profile]", "Entries=Sales", "", "[Sales.Tables]", "Entries=SALES,REGION", "",
               "[Sales.Columns]", "Entries=SALES.AMOUNT+,QTY-"}),
         0, nullptr,
         [](const CDrillApp& a) {
             // With two tables the qualifier tells whose column is meant, so SALES.AMOUNT+ must
             // keep it.
             EXPECT_EQ(a.profile.columns.JoinEntries(), "SALES.AMOUNT+,QTY-");
             EXPECT_EQ(a.profile.allow_star, 0);
         }},
        {"the Scope current entry follows the Rules one", "CVNSQLX.ini",
         crlf({"[Profile]", "Entries=Sales", "", "[Sales.Rules]", "Entries=Year,Market,Product",
               "Current=Product", "", "[Sales.Scope]", "Entries=001,1015,1115", "Current=001", "",
               "[Sales.Links]", "1=SALES.RID = REGION.RID"}),
         0, nullptr,
         [](const CDrillApp& a) {
             // Product is the third rule, index 2 counted from zero. Scope then takes its own
             // third entry, 1115, although its section names 001 as current; the two lists run in
             // parallel by index.
             EXPECT_EQ(a.profile.rules.GetCurrentIndex(), 2);
             EXPECT_EQ(a.profile.scope.GetCurrentName(), "1115");
             EXPECT_EQ(names(a.profile.links), (std::vector<std::string>{"SALES.RID = REGION.RID"}));
         }},
        {"the file named in lower case", "cvnsqlx.ini", with_profile(crlf({"[Login]", "Supervisor=1"})), 0,
         nullptr, [](const CDrillApp& a) { EXPECT_EQ(a.settings.supervisor, 1); }},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case, so that no file from the case before is found by the "no
        // file" one.
        IniWorld w;
        if (c.file_name != nullptr) w.put(c.text, c.file_name);
        // Cleared so that the log compared below holds only what this read shows.
        ui::clear_ui_log();
        CDrillApp app;
        EXPECT_EQ(ReadSettings(app), c.result);
        const std::vector<std::string> log = ui::ui_log();
        // No driver is installed here, so the box closes with its default answer. The log must
        // hold its opening, its text and its end with 1 and nothing more, which also rules out a
        // second box.
        if (c.box != nullptr) {
            EXPECT_EQ(log, (std::vector<std::string>{"open MessageBox",
                                                     std::string(c.box) + " (no driver, default)",
                                                     "end MessageBox 1"}));
        } else {
            EXPECT_TRUE(log.empty());
        }
        c.check(app);
    }
}

// The owner of every message box shown while the hook is in.
std::vector<ui::Hwnd>& box_owners() {
    // The hook is a plain function and cannot capture a local of the test, so the list has static
    // storage and must be cleared before use.
    static std::vector<ui::Hwnd> owners;
    return owners;
}

// Kept at namespace scope because the hook procedure needs its own handle to pass the call on.
ui::Hhook box_hook = nullptr;

// Notes the parent of each message box as it is initialised, when the window already exists and
// its parent can be asked for. Other messages and dialogs are ignored, and each call goes on to
// the next hook.
ui::LResult note_box_owner(int code, ui::WParam wp, ui::LParam lp) {
    const auto* r = reinterpret_cast<const ui::CallWndProcRet*>(lp);
    if (r->message == ui::WM_INITDIALOG && ui::dialog_name(r->hwnd) == "MessageBox")
        box_owners().push_back(ui::get_parent(r->hwnd));
    return ui::call_next_hook(box_hook, code, wp, lp);
}

// Provokes both failures, first with no file and then with an empty profile list, and checks that
// each box belongs to the application's parent window.
TEST_F(SqlxSettings, TheBoxesAreCaptionedAndOwnedByTheParentWindow) {
    const ui::Hwnd parent = ui::create_window("static", "Host", ui::WS_VISIBLE, 0, 0, 300, 200, nullptr, 0);
    box_hook = ui::set_windows_hook(ui::WH_CALLWNDPROCRET, note_box_owner);
    box_owners().clear();
    for (bool with_file : {false, true}) {
        IniWorld w;
        if (with_file) w.put(crlf({"[Profile]", "Entries="}));
        ui::Driver driver;
        driver.answer_message_box(ui::IDOK, with_file ? "Nebyl nalezen" : "Nenalezen soubor");
        CDrillApp app;
        app.parent_window = parent;
        EXPECT_EQ(ReadSettings(app), 1);
        EXPECT_TRUE(driver.unused().empty());
        ASSERT_EQ(driver.log().size(), 1u);
        EXPECT_EQ(driver.log()[0], with_file ? std::string(kNoProfile) : std::string(kNoFile));
    }
    ui::unhook_windows_hook(box_hook);
    // One owner for each pass; a box opened without an owner, or a second box, would show up here.
    EXPECT_EQ(box_owners(), (std::vector<ui::Hwnd>{parent, parent}));
}

// Compares the file's text after the first writes, to show that the rest of the file is untouched,
// then reads everything back through ReadSettings.
TEST_F(SqlxSettings, WritersWriteEachKeyAloneAndAtOnce) {
    IniWorld w;
    const std::string start = with_profile(crlf({"[Login]", "Security=1", "Supervisor=0"}));
    w.put(start);

    ASSERT_TRUE(WriteOutputKey(OutputKey::Destination, 3));
    // A missing section is added at the end after a blank line, and the text before it stays byte
    // for byte.
    EXPECT_EQ(w.text(), start + crlf({"", "[Output]", "Destination=3"}));
    ASSERT_TRUE(WriteOutputName(3, " Výstup "));
    // The value is written in quotes because its outer spaces would be lost on reading; further
    // down it reads back with them.
    EXPECT_EQ(w.text(), start + crlf({"", "[Output]", "Destination=3", "Name3=\" Výstup \""}));
    // The output names are numbered 1 to 3. Another number is refused, and the next comparison of
    // the text shows that nothing was written for it.
    EXPECT_FALSE(WriteOutputName(4, "x"));
    ASSERT_TRUE(WriteOutputKey(OutputKey::Destination, 2));
    // An existing key is replaced where it stands, so Destination stays ahead of Name3 and is not
    // repeated.
    EXPECT_EQ(w.text(), start + crlf({"", "[Output]", "Destination=2", "Name3=\" Výstup \""}));

    ASSERT_TRUE(WriteOutputName(1, "c:\\out\\rows.txt"));
    ASSERT_TRUE(WriteOutputName(2, "LaserJet"));
    ASSERT_TRUE(WriteOutputKey(OutputKey::IncludeColumnNames, 0));
    ASSERT_TRUE(WriteOutputKey(OutputKey::LimitOutput, 0));
    ASSERT_TRUE(WriteOutputKey(OutputKey::OutputLimit, 5000));
    ASSERT_TRUE(WriteUserExitText(UserExitText::UserDll, "c:\\exits\\ux.dll"));
    ASSERT_TRUE(WriteUserExitText(UserExitText::PreFunction, "BeforeQuery"));
    ASSERT_TRUE(WriteUserExitText(UserExitText::PostFunction, "AfterQuery"));
    ASSERT_TRUE(WriteUserExitFlag(UserExitFlag::Pre, 1));
    ASSERT_TRUE(WriteUserExitFlag(UserExitFlag::Post, 0));
    const std::vector<std::pair<LoginField, std::string>> login = {
        {LoginField::DataSource, "Sklad"}, {LoginField::Server, "srv01"},   {LoginField::Database, "db"},
        {LoginField::Application, "app"},  {LoginField::Dictionary, "dic"}, {LoginField::FileName, "f.dbf"},
        {LoginField::Username, "novak"},
    };
    for (const auto& [field, value] : login) ASSERT_TRUE(WriteLoginField(field, value));

    CDrillApp app;
    // Result 0 depends on the Sales profile in the starting text, which the writers must have left
    // usable.
    ASSERT_EQ(ReadSettings(app), 0);
    EXPECT_EQ(app.output.destination, 2);
    EXPECT_EQ(app.output.name1, "c:\\out\\rows.txt");
    EXPECT_EQ(app.output.name2, "LaserJet");
    EXPECT_EQ(app.output.name3, " Výstup ");
    EXPECT_EQ(app.output.include_column_names, 0);
    EXPECT_EQ(app.output.limit_output, 0);
    EXPECT_EQ(app.output.output_limit, 5000);
    EXPECT_EQ(app.user_exit.user_dll, "c:\\exits\\ux.dll");
    EXPECT_EQ(app.user_exit.pre_function, "BeforeQuery");
    EXPECT_EQ(app.user_exit.post_function, "AfterQuery");
    EXPECT_EQ(app.user_exit.f_pre, 1);
    EXPECT_EQ(app.user_exit.f_post, 0);
    for (const auto& [field, value] : login) EXPECT_EQ(ReadLoginField(field), value);

    // No key of the file holds a password.
    for (const std::string& section : w32::profile_sections(kSettingsFile)) {
        // Only key names are looked at, not values. They are lowered first so that a spelling such
        // as "PassWord" is caught too; "heslo" is the Czech word for password.
        for (const std::string& key : w32::profile_keys(kSettingsFile, section)) {
            std::string lower;
            // tolower is undefined for negative values, which a plain char holding a non-ASCII
            // byte can be, hence the cast to unsigned char.
            for (char ch : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(lower.find("pwd"), std::string::npos) << key;
            EXPECT_EQ(lower.find("pass"), std::string::npos) << key;
            EXPECT_EQ(lower.find("heslo"), std::string::npos) << key;
        }
    }
}

// [Login] texts longer than the lengths the keys once had (254, 99 and 49
// bytes) read back whole: cut, they would name another server, database,
// file or user.
TEST_F(SqlxSettings, LoginFieldsReadBackWhole) {
    IniWorld w;
    // 298 bytes and a two-byte ž make 300, beyond the old limits of 254 and 99.
    const std::string long_text = std::string(298, 'y') + "ž";
    // 48 bytes and a two-byte ž make 50, so a cut at 49 would fall inside the last character.
    const std::string user = std::string(48, 'u') + "ž";
    w.put(crlf({"[Login]", "DataSourceCurrent=" + long_text, "ServerCurrent=" + long_text,
                "DatabaseCurrent=" + long_text, "Application=" + long_text, "DictName=" + long_text,
                "FileName=" + long_text, "Username=" + user}));
    for (LoginField f : {LoginField::DataSource, LoginField::Server, LoginField::Database,
                         LoginField::Application, LoginField::Dictionary, LoginField::FileName})
        EXPECT_EQ(ReadLoginField(f), long_text);
    EXPECT_EQ(ReadLoginField(LoginField::Username), user);
}

// The limit counts bytes of UTF-8. A character that would cross it is dropped whole, so the result
// may be shorter than the limit.
TEST(SqlxCutText, NeverSplitsACharacter) {
    EXPECT_EQ(cut_text("abc", 5), "abc");
    EXPECT_EQ(cut_text("abc", 2), "ab");
    // é takes bytes 2 and 3: a limit of 2 falls inside it and leaves "a", while 3 keeps it.
    EXPECT_EQ(cut_text("aé", 2), "a");
    EXPECT_EQ(cut_text("aé", 3), "aé");
    // € takes three bytes, so a limit of 2 leaves nothing at all.
    EXPECT_EQ(cut_text("€x", 2), "");
    EXPECT_EQ(cut_text("€x", 3), "€");
    EXPECT_EQ(cut_text("", 0), "");
}

}  // namespace
}  // namespace cvn::sqlx
