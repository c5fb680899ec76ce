// CvbAutoLogin: the direct login with its texts written back, and the login
// dialog, whose answers are copied back no longer than the caller's strings.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "basic_world.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi_autologin.h"
#include "pending_slot.hpp"

namespace cvn::basic::test {
namespace {

namespace ui = cvn::winui;

TEST(BasicAutoLogin, DirectLoginWritesBackItsTextsAndGetsASlot) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    BasicString server("127.0.0.1 ");
    BasicString user("admin");
    BasicString password(kAdminPassword);
    BasicString app("Acme  ");
    BasicString db("Plan");
    std::int16_t access = -1;
    std::int32_t ctx = 0;
    ASSERT_EQ(w.basic.call(CvbAutoLogin, Long{h}, server, user, password, app, db,
                           Integer{CVN_AUTOLOGIN_NO_DIALOG}, &access, &ctx),
              0);
    EXPECT_EQ(access, kAdminAccess);
    ASSERT_NE(BasicWorld::context(ctx), nullptr);
    EXPECT_NE(slot_of(*BasicWorld::context(ctx)), nullptr);
    EXPECT_EQ(server.text(), "127.0.0.1");
    EXPECT_EQ(user.text(), "Admin") << "the client API title-cases the user";
    EXPECT_EQ(app.text(), "Acme");
    EXPECT_EQ(db.text(), "Plan");
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);

    // Cancelled or refused: nothing written.
    BasicString none("");
    std::int32_t ctx2 = -1;
    EXPECT_EQ(w.basic.call(CvbAutoLogin, Long{h}, none, none, none, none, none,
                           Integer{CVN_AUTOLOGIN_NO_DIALOG}, &access, &ctx2),
              CVNAPI_LOGIN_INCOMPLETE);
    EXPECT_EQ(ctx2, -1);
}

// An application or database name over the 8 bytes its field keeps goes
// to the client API whole and is refused there in its words, quoted whole,
// with no login sent and the caller's text left as it was: directly, in
// no-dialog mode and before the dialog would show it cut. The server also
// holds the database the cut names would name. Names of 8 bytes (trailing
// blanks trimmed, one of two-byte letters) are made active and written
// back whole.
TEST(BasicAutoLogin, ApplicationAndDatabaseNamesAreUsedWholeOrRefusedWhole) {
    BasicWorld w;
    cvn::testserver::ServerOptions options;
    options.request_log = cvn::testserver::kTestRequestLog;
    cvn::testserver::Server& server = w.server(options);
    const std::string czech_app = "Účty24";  // 8 bytes in 6 letters
    const std::string czech_db = "Plánek1";
    {
        auto m = server.model();
        for (const auto& [app, db] : {std::pair<std::string, std::string>{"Acme1234", "Plan1234"},
                                      std::pair<std::string, std::string>{czech_app, czech_db}}) {
            ASSERT_TRUE(m->copy_application("Acme", app));
            ASSERT_TRUE(m->rename_database(app, "Plan", db));
        }
    }
    const std::int32_t h = w.start();
    const struct {
        std::string application, database, quoted, want_app, want_db;
    } kNames[] = {
        {"Acme1234X", "Plan1234", "Acme1234X", "", ""},
        {"Acme1234", "Plan1234X  ", "Plan1234X", "", ""},
        {"Účetní", "Plan1234", "Účetní", "", ""},  // 6 letters, 9 bytes
        {"Acme1234  ", "Plan1234", "", "Acme1234", "Plan1234"},
        {czech_app, czech_db, "", czech_app, czech_db},
    };
    for (const std::int32_t options_bits : {std::int32_t{CVN_AUTOLOGIN_NO_DIALOG}, std::int32_t{0}}) {
        for (const bool with_password : {true, false}) {
            if (options_bits != 0 && !with_password) continue;  // no dialog, no password: incomplete
            for (const auto& c : kNames) {
                SCOPED_TRACE(c.application + "/" + c.database + " options " + std::to_string(options_bits) +
                             (with_password ? "" : " through the dialog"));
                const std::size_t logins = server.requests(10004).size();
                ui::Driver d;
                d.when("LOGIN_DLG").set_text(103, kAdminPassword).press(ui::IDOK).press(ui::IDOK);
                BasicString srv("127.0.0.1");
                BasicString user("admin");
                BasicString password(with_password ? kAdminPassword : "");
                BasicString app(c.application.c_str());
                BasicString db(c.database.c_str());
                std::int16_t access = -1;
                std::int32_t ctx = -1;
                const std::int32_t rc = w.basic.call(CvbAutoLogin, Long{h}, srv, user, password, app, db,
                                                     Long{options_bits}, &access, &ctx);
                if (!c.quoted.empty()) {
                    EXPECT_EQ(rc, CVNAPI_NAME_TOO_LONG);
                    EXPECT_EQ(ctx, -1);
                    EXPECT_EQ(server.requests(10004).size(), logins) << "no login was sent";
                    for (const std::string& step : d.log())
                        EXPECT_EQ(step.rfind("open ", 0), std::string::npos) << "no dialog: " << step;
                    const BasicWorld::Popped m = w.pop(h);
                    EXPECT_EQ(m.number, CVNAPI_NAME_TOO_LONG);
                    EXPECT_NE(m.text.find("Name [" + c.quoted + "] is longer than its limit"),
                              std::string::npos)
                        << m.text;
                    EXPECT_EQ(app.text(), c.application.substr(0, c.application.find_last_not_of(' ') + 1));
                    EXPECT_EQ(db.text(), c.database.substr(0, c.database.find_last_not_of(' ') + 1));
                    continue;
                }
                ASSERT_EQ(rc, 0);
                EXPECT_EQ(app.text(), c.want_app);
                EXPECT_EQ(db.text(), c.want_db);
                ASSERT_NE(BasicWorld::context(ctx), nullptr);
                EXPECT_EQ(std::string(BasicWorld::context(ctx)->session->application), c.want_app);
                EXPECT_EQ(std::string(BasicWorld::context(ctx)->session->database), c.want_db);
                EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
            }
        }
    }
}

TEST(BasicAutoLogin, DialogAnswersAreCopiedBackNoLongerThanTheCallersStrings) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    ui::Driver d;
    d.when("LOGIN_DLG")
        .set_text(101, "127.0.0.1")
        .set_text(102, "admin")
        .set_text(103, kAdminPassword)
        .press(ui::IDOK)  // logs in and lists the pairs
        .press(998)
        .press(ui::IDOK);  // makes the selected pair active
    // Short Basic strings: the dialog's answers are longer than they are.
    BasicString server("");
    BasicString user("ab");
    BasicString password("");
    BasicString app("A");
    BasicString db("");
    std::int16_t access = -1;
    std::int32_t ctx = 0;
    ASSERT_EQ(w.basic.call(CvbAutoLogin, Long{h}, server, user, password, app, db, Integer{0}, &access, &ctx),
              0);
    EXPECT_EQ(access, kAdminAccess);
    ASSERT_NE(BasicWorld::context(ctx), nullptr);
    EXPECT_EQ(server.whole(), "");
    EXPECT_EQ(user.whole(), "ad");
    EXPECT_EQ(app.whole(), "A");
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);

    // A Czech name typed into the dialog comes back cut at a character
    // boundary, never inside a character.
    {
        auto m = w.server().model();
        cvn::testserver::User u;
        u.name = "Šéfová";  // 9 bytes
        u.password = kAdminPassword;
        u.access = static_cast<std::uint16_t>(kAdminAccess);
        m->users.push_back(u);
    }
    ui::Driver czech;
    czech.when("LOGIN_DLG")
        .set_text(101, "127.0.0.1")
        .set_text(102, "Šéfová")
        .set_text(103, kAdminPassword)
        .press(ui::IDOK)
        .press(998)
        .press(ui::IDOK);
    BasicString short_user("abc");  // 3 bytes: "Š" and half of "é"
    BasicString no_password("");
    BasicString no_server("");
    BasicString no_app("");
    BasicString no_db("");
    ctx = 0;
    ASSERT_EQ(w.basic.call(CvbAutoLogin, Long{h}, no_server, short_user, no_password, no_app, no_db,
                           Integer{0}, &access, &ctx),
              0);
    ASSERT_NE(BasicWorld::context(ctx), nullptr);
    EXPECT_STREQ(BasicWorld::context(ctx)->session->user, "Šéfová") << "logged in with the whole name";
    EXPECT_EQ(short_user.text(), "Š");
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
}

}  // namespace
}  // namespace cvn::basic::test
