// The selection object dialog against the test server: open and save at
// the server, the file-system route, all databases, failing lists and the
// local context of the client location.
#include <gtest/gtest.h>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "small_dialogs.hpp"
#include "msl_server_world.hpp"

namespace cvn::msl::test {
namespace {

namespace ui = cvn::winui;
namespace ts = cvn::testserver;

// Runs CSelObjectDlg modally and checks what it hands back. Each test fills a cvn_objdefex_t,
// which is both the dialog's input and its result, queues clicks and message box answers on a
// Driver, and then calls do_modal. The queueing has to come first, because do_modal returns only
// once the dialog has closed. Afterwards the tests compare the returned button id with the
// definition, the lock flag, the recorded help requests and the steps the Driver has left over.
// The fixture supplies the server and the login context that the definitions start from.
constexpr std::uint16_t kListDatabases = 11000;

// Two databases with selection objects.
constexpr std::string_view kData = R"(
user admin access=3 password-default=unused
user viewer access=1 password-default=unused
application Acme
database Acme Plan
database Acme Fold
dimension Acme Plan Year dense time
  Jan
dimension Acme Fold Year dense time
  Jan
object 67108864 Acme Plan SelA ""
object 67108864 Acme Plan SelB ""
object 67108864 Acme Fold SelC ""
)";

// Value-initialised, so whatever is not set here stays zero. An empty name or server leaves an
// empty string in its field; the server text matters where a test reads it back from control 1058
// or checks that it was cleared.
cvn_objdefex_t definition(CVN_HCTX ctx, const char* db, const char* name, const char* server = "") {
    cvn_objdefex_t def{};
    def.context = ctx;
    def.type = MSL_SELECTION_OBJECT;
    std::strcpy(def.server, server);
    std::strcpy(def.application, "Acme");
    std::strcpy(def.database, db);
    std::strcpy(def.name, name);
    return def;
}

class SelObjectDialog : public ::testing::Test {
protected:
    // The window state and the recorded requests are cleared before the login, so help() reports
    // only what the current test caused. FewContexts passes a context limit; the other tests leave
    // it at 0.
    explicit SelObjectDialog(std::uint16_t max_contexts = 0) : w(1000, kData, max_contexts) {
        ui::reset();
        cvn::w32::clear_requests();
        ctx = w.login();
    }
    // A destructor body runs before the members are destroyed, so the windows are reset while w
    // still exists.
    ~SelObjectDialog() override { ui::reset(); }

    // Writes the owner straight into the server's model, without a client request. It matches by
    // name alone in all databases, which is enough because the names in kData are unique; an
    // unknown name changes nothing.
    void lock(const std::string& name, const std::string& user) {
        for (auto& obj : w.server().model()->objects)
            if (obj.name == name) obj.locked_by = user;
    }
    // Help topics in the order they were requested, accumulated over the whole test rather than
    // per dialog.
    std::vector<std::uintptr_t> help() const {
        std::vector<std::uintptr_t> out;
        for (const auto& r : cvn::w32::help_requests()) out.push_back(r.data);
        return out;
    }

    MslServerWorld w;
    CVN_HCTX ctx = nullptr;
};

TEST_F(SelObjectDialog, OpenOffersLockAndAcceptsOnlyListedObjects) {
    cvn_objdefex_t def = definition(ctx, "Plan", "", "127.0.0.1");
    std::int32_t lock_flag = 0;
    ui::Driver d;
    std::string first;
    // Belongs to the first OK: "Nope" is not in the list, so this box appears and the dialog stays
    // open. Picking entry 1 of list 1049 then selects SelB, and the second OK succeeds.
    d.answer_message_box(ui::IDOK, "Objekt s výběrem není platný.");
    d.when("113")
        .capture(&first)
        .press(1042)
        .set_text(1047, "Nope")
        .press(ui::IDOK)
        .pick(1049, 1)
        .press(ui::IDOK);
    // The fourth argument selects the mode: 1 opens, 0 saves.
    CSelObjectDlg dlg(w.h, "admin", &def, 1, &lock_flag, nullptr);
    EXPECT_EQ(dlg.do_modal(), ui::IDOK);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    // Captured before the first press, so this is the state right after setup. Database entry 2 is
    // selected because the definition came in with "Plan", and the file system button is off while
    // the server location is chosen.
    EXPECT_EQ(first,
              "dialog #0 \"Otevření objektu s výběrem\" template=113\n"
              "  button #-1 \"Umístění\"\n"
              "  button #1044 \"&Server\" [focus] [x]\n"
              "  button #1045 \"&Klient\" [ ]\n"
              "  static #-1 \"&Aplikace:\"\n"
              "  combobox #1052 \"Acme\" items=1 sel=0\n"
              "      \"Acme\"\n"
              "  static #-1 \"&Databáze:\"\n"
              "  combobox #1053 \"Plan\" items=3 sel=2\n"
              "      \"(všechny databáze)\"\n"
              "      \"Fold\"\n"
              "      \"Plan\"\n"
              "  static #-1 \"&Objekty:\"\n"
              "  listbox #1049 \"\" items=2 sel=[] caret=-1 top=0\n"
              "      \"SelA\"\n"
              "      \"SelB\"\n"
              "  static #-1 \"&Jméno objektu:\"\n"
              "  edit #1047 \"\" sel=0..0\n"
              "  button #1061 \"&Uzamknout\" [x]\n"
              "  button #1062 \"S&loučit\" [ ]\n"
              "  button #-1 \"Informace o připojení\"\n"
              "  static #1058 \"127.0.0.1\"\n"
              "  static #1059 \"Acme\"\n"
              "  static #1060 \"Plan\"\n"
              "  button #1 \"OK\" [default]\n"
              "  button #2 \"Zrušit\"\n"
              "  button #1040 \"Souborový sys&tém...\" [disabled]\n"
              "  button #1042 \"&Nápověda\"\n");
    EXPECT_STREQ(def.name, "SelB");
    EXPECT_STREQ(def.application, "Acme");
    EXPECT_STREQ(def.database, "Plan");
    EXPECT_EQ(def.context, ctx);
    // The flag went in as 0 and comes back as 1, because check box 1061 starts checked and the
    // script leaves it alone. Box 1062 starts unchecked, hence merge() is 0.
    EXPECT_EQ(lock_flag, 1);
    EXPECT_EQ(dlg.merge(), 0);
    EXPECT_EQ(help(), std::vector<std::uintptr_t>{70003});
}

TEST_F(SelObjectDialog, SaveChecksTheLockOfAnExistingObject) {
    lock("SelB", "viewer");
    // Upper case on purpose: the dialog is given "admin", so the SelC case passes only if user
    // names are compared without regard to case.
    lock("SelC", "ADMIN");
    struct Case {
        const char* db;
        const char* name;
        std::vector<std::pair<int, const char*>> answers;  // message boxes in order
        std::intptr_t result;
    };
    const Case kCases[] = {
        // Unlocked: asked; No keeps the dialog (then cancelled), Yes saves.
        {"Plan", "SelA", {{ui::IDNO, "není uzamčen. Chcete jej přepsat?"}}, ui::IDCANCEL},
        {"Plan", "SelA", {{ui::IDYES, "není uzamčen. Chcete jej přepsat?"}}, ui::IDOK},
        // Another user's lock: refused; the same user in other letter case
        // passes; a new name asks nothing.
        {"Plan", "SelB", {{ui::IDOK, "uzamčen jiným uživatelem"}}, ui::IDCANCEL},
        {"Fold", "SelC", {}, ui::IDOK},
        {"Plan", "New1", {}, ui::IDOK},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.result));
        cvn_objdefex_t def = definition(ctx, k.db, "", "127.0.0.1");
        std::int32_t lock_flag = 0;
        ui::Driver d;
        std::string first;
        for (const auto& [button, text] : k.answers) d.answer_message_box(button, text);
        // Kept as a reference so that a further step can be appended to the same script. After a
        // refusal or a No the dialog is still open and needs the Cancel press to end.
        auto& script = d.when("113").capture(&first).set_text(1047, k.name).press(ui::IDOK);
        if (k.result == ui::IDCANCEL) script.press(ui::IDCANCEL);
        CSelObjectDlg dlg(w.h, "admin", &def, 0, &lock_flag, nullptr);
        EXPECT_EQ(dlg.do_modal(), k.result);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_NE(first.find("dialog #0 \"Uložení objektu s výběrem\""), std::string::npos) << first;
        EXPECT_NE(first.find("button #1061 \"&Uzamknout\" [hidden]"), std::string::npos) << first;
        EXPECT_NE(first.find("button #1062 \"S&loučit\" [hidden]"), std::string::npos) << first;
        // The definition is compared only after OK; for a cancelled case just the button id
        // counts.
        if (k.result == ui::IDOK) {
            EXPECT_STREQ(def.name, k.name);
            EXPECT_STREQ(def.database, k.db);
        }
    }
}

TEST_F(SelObjectDialog, AllDatabasesAndTheFileSystemRoute) {
    {
        // Entry 0 lists every database's objects and stores no database.
        cvn_objdefex_t def = definition(ctx, "Plan", "");
        std::int32_t lock_flag = 1;
        ui::Driver d;
        std::string listed;
        // Entry 0 puts SelA, SelB and SelC into one list, so index 2 is SelC. It belongs to Fold,
        // yet the database field comes back empty.
        d.when("113").pick(1053, 0).capture(&listed).pick(1049, 2).press(ui::IDOK);
        CSelObjectDlg dlg(w.h, "admin", &def, 1, &lock_flag, nullptr);
        EXPECT_EQ(dlg.do_modal(), ui::IDOK);
        EXPECT_NE(listed.find("listbox #1049 \"\" items=3"), std::string::npos) << listed;
        EXPECT_STREQ(def.name, "SelC");
        EXPECT_STREQ(def.database, "");
    }
    {
        // The file system, at the client location: the chosen path, no
        // application, database or server, and a local context.
        cvn::test::TempDir dir;
        const std::string path = dir.file("saved.sel");
        cvn_objdefex_t def = definition(ctx, "Plan", "", "127.0.0.1");
        std::int32_t lock_flag = 0;
        ui::Driver d;
        d.choose_file(path);
        // Client (1045) has to come first, since 1040 is disabled at the server location. Choosing
        // a file there ends the dialog with IDOK, so the script has no OK press.
        d.when("113").press(1045).press(1042).press(1040);
        CSelObjectDlg dlg(w.h, "admin", &def, 0, &lock_flag, nullptr);
        EXPECT_EQ(dlg.do_modal(), ui::IDOK);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_EQ(std::string(def.name), path);
        EXPECT_STREQ(def.application, "");
        EXPECT_STREQ(def.database, "");
        EXPECT_STREQ(def.server, "");
        // An assertion rather than an expectation: if the context were still the login's, the next
        // line would delete the one the fixture uses. The new local context is the caller's to
        // delete.
        ASSERT_NE(def.context, ctx);
        EXPECT_EQ(CvnDeleteLocalContext(def.context), 0);
        EXPECT_EQ(help(), std::vector<std::uintptr_t>{70004});
    }
    {
        // A path longer than the definition holds is refused; the dialog stays.
        cvn_objdefex_t def = definition(ctx, "Plan", "");
        std::int32_t lock_flag = 0;
        ui::Driver d;
        // 305 characters in all: the slash, 300 letters and ".sel".
        d.choose_file("/" + std::string(300, 'p') + ".sel");
        d.answer_message_box(ui::IDOK, "příliš dlouhá");
        d.when("113").press(1045).press(1040).press(ui::IDCANCEL);
        CSelObjectDlg dlg(w.h, "admin", &def, 0, &lock_flag, nullptr);
        EXPECT_EQ(dlg.do_modal(), ui::IDCANCEL);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        // Visiting the client location and failing there must leave the caller's context in place.
        EXPECT_EQ(def.context, ctx);
    }
}

TEST_F(SelObjectDialog, AFailingListEndsWithCancel) {
    ts::Fault fault;
    // Added after the fixture's login, so the fault is in place before the dialog makes its list
    // requests.
    fault.request_code = kListDatabases;
    fault.message = ts::ScriptedMessage{1051099, 4, "", "", 0};
    w.server().add_fault(fault);
    cvn_objdefex_t def = definition(ctx, "Plan", "");
    std::int32_t lock_flag = 0;
    ui::Driver d;
    // The only scripted press is OK, so the IDCANCEL below comes from the failed list and not from
    // the script.
    d.when("113").press(ui::IDOK);
    CSelObjectDlg dlg(w.h, "admin", &def, 1, &lock_flag, nullptr);
    EXPECT_EQ(dlg.do_modal(), ui::IDCANCEL);
    EXPECT_EQ(def.context, ctx);
}

class FewContexts : public SelObjectDialog {
protected:
    FewContexts() : SelObjectDialog(4) {}
};

// Three slots are free beside the login. If each run kept just one context, they would be gone
// after three runs, and the fourth could no longer switch to the client; ten runs leave a clear
// margin.
TEST_F(FewContexts, TheClientLocationDoesNotUseUpContexts) {
    // The login holds one of the four slots.
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        cvn_objdefex_t def = definition(ctx, "Plan", "");
        std::int32_t lock_flag = 0;
        ui::Driver d;
        std::string at_client;
        // Client, server and client again, so each run also covers leaving the location and coming
        // back to it.
        d.when("113").press(1045).press(1044).press(1045).capture(&at_client).press(ui::IDCANCEL);
        CSelObjectDlg dlg(w.h, "admin", &def, 1, &lock_flag, nullptr);
        EXPECT_EQ(dlg.do_modal(), ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        // The client location was reached: its file system button is on.
        EXPECT_NE(at_client.find("button #1040 \"Souborový sys&tém...\"\n"), std::string::npos) << at_client;
        EXPECT_EQ(def.context, ctx);
    }
}

}  // namespace
}  // namespace cvn::msl::test
