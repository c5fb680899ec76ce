// The interactive login against the test server on loopback: the direct
// path and its options, the login dialog driven as a user would (cancel, a
// new server remembered in [Login], a password the server makes the user
// change), the [Login] section that results, and LOGIN_DLG as text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi.h"

using cvn::test::ApiWorld;
namespace ui = cvn::winui;

namespace {

constexpr const char* kAdminPassword = "Pw-admin-4711";
// The admin's access level in the sample data.
constexpr std::uint16_t kAdminAccess = 311;
constexpr const char* kOldPassword = "Pw-old-1";
constexpr const char* kNewPassword = "Pw-New-2";
constexpr const char* kSpacedPassword = "  Pw-lead-3";  // leading blanks are part of it

// The caller's buffers, of the sizes CvnAutoLogin documents.
struct Buffers {
    char server[31] = {};
    char user[31] = {};
    char password[101] = {};
    char application[9] = {};
    char database[9] = {};
    Buffers(const char* s = "", const char* u = "", const char* p = "", const char* a = "",
            const char* d = "") {
        std::strcpy(server, s);
        std::strcpy(user, u);
        std::strcpy(password, p);
        std::strcpy(application, a);
        std::strcpy(database, d);
    }
};

// An API world on the test server, with a clean window system and users
// "jan" (must change his password) and "spacey" (password with leading blanks).
class AutoLoginWorld : public ApiWorld {
public:
    AutoLoginWorld() : server_(options()) {
        ui::reset();
        ui::clear_ui_log();
        cvn::w32::clear_requests();
        EXPECT_TRUE(cvn::test::start_server_for(server_, sandbox));
        {
            auto m = server_.model();
            cvn::testserver::User jan;
            jan.name = "jan";
            jan.password = kOldPassword;
            jan.access = 2;
            jan.must_change_password = true;
            cvn::testserver::User spacey;
            spacey.name = "spacey";
            spacey.password = kSpacedPassword;
            spacey.access = 1;
            m->users.push_back(jan);
            m->users.push_back(spacey);
        }
        h = start_ok();
    }
    ~AutoLoginWorld() {
        end_all();
        ui::reset();
    }

    std::int32_t auto_login(Buffers& b, std::uint16_t options, CVN_HCTX* ctx,
                            std::uint16_t* access = nullptr) {
        return CvnAutoLogin(h, b.server, b.user, b.password, b.application, b.database, options, access, ctx);
    }

    void write_ini(const std::string& text) const { sandbox.dir().write("windows/corvane.ini", text); }
    std::string ini() const {
        const std::string path = sandbox.windows() + "/corvane.ini";
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return {};
        std::string out;
        char buf[512];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
        return out;
    }

    // No password may show in corvane.ini, a message, or the window log.
    void expect_no_password_anywhere() const {
        const std::string file = ini();
        for (const char* pw : {kAdminPassword, kOldPassword, kNewPassword, "Pw-lead-3"}) {
            EXPECT_EQ(file.find(pw), std::string::npos) << file;
            for (const auto& m : capture.messages()) EXPECT_EQ(m.text.find(pw), std::string::npos) << m.text;
            for (const std::string& line : ui::ui_log()) EXPECT_EQ(line.find(pw), std::string::npos) << line;
        }
    }

    std::size_t requests(std::uint16_t code) { return server_.requests(code).size(); }
    cvn::testserver::Server& server() { return server_; }
    CVN_HINSTANCE h = nullptr;

private:
    static cvn::testserver::ServerOptions options() {
        cvn::testserver::ServerOptions o;
        o.request_log = cvn::testserver::kTestRequestLog;  // the tests read what the server saw
        o.passwords.passwords = {{"admin", kAdminPassword}};
        return o;
    }
    cvn::testserver::Server server_;
};

bool dialog_opened(const ui::Driver& d) {
    for (const std::string& line : d.log())
        if (line.rfind("open ", 0) == 0) return true;
    return false;
}

void expect_clean(const ui::Driver& d) {
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
}

}  // namespace

TEST(AutoLogin, RefusesBadHandlesAndMissingContextArgument) {
    AutoLoginWorld w;
    Buffers b("127.0.0.1", "admin", kAdminPassword);
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(CvnAutoLogin(nullptr, b.server, b.user, b.password, nullptr, nullptr, 0, nullptr, &ctx),
              CVNAPI_BAD_INSTANCE);
    EXPECT_EQ(w.auto_login(b, 0, nullptr), CVNAPI_MISSING_ARG);
    CVN_HCTX stale = reinterpret_cast<CVN_HCTX>(&b);  // not a context
    EXPECT_EQ(w.auto_login(b, 0, &stale), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(w.requests(10004), 0u) << "nothing reaches the server";
}

// The direct path: no dialog whenever server, user and password are given.
TEST(AutoLogin, DirectPathAndItsOptions) {
    struct Case {
        const char* name;
        std::uint16_t options;
        Buffers in;
        std::int32_t want;
        bool want_context;
        std::uint16_t want_access;
        std::size_t want_logins, want_set_active, want_logouts;
        bool remembered;  // [Login] Server and User written: the login itself succeeded
    };
    const Case kCases[] = {
        {"all five given",
         0,
         {"127.0.0.1", "admin", kAdminPassword, "Acme", "Plan"},
         0,
         true,
         kAdminAccess,
         1,
         1,
         0,
         true},
        {"login only",
         CVN_AUTOLOGIN_LOGIN_ONLY,
         {"127.0.0.1", " admin ", kAdminPassword},
         0,
         true,
         0,
         1,
         0,
         0,
         true},
        {"no dialog, empty password",
         CVN_AUTOLOGIN_NO_DIALOG,
         {"127.0.0.1", "admin", "", "Acme", "Plan"},
         CVNAPI_LOGIN_INCOMPLETE,
         false,
         0,
         0,
         0,
         0,
         false},
        {"no dialog, no database",
         CVN_AUTOLOGIN_NO_DIALOG,
         {"127.0.0.1", "admin", kAdminPassword, "Acme"},
         CVNAPI_LOGIN_INCOMPLETE,
         false,
         0,
         1,
         0,
         1,
         true},
        {"no dialog, unknown database",
         CVN_AUTOLOGIN_NO_DIALOG,
         {"127.0.0.1", "admin", kAdminPassword, "Acme", "Nope"},
         -1,
         false,
         0,
         1,
         1,
         1,
         true},
        {"wrong password",
         0,
         {"127.0.0.1", "admin", "wrong", "Acme", "Plan"},
         1051005,
         false,
         0,
         1,
         0,
         0,
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        AutoLoginWorld w;
        ui::Driver d;
        Buffers b = c.in;
        CVN_HCTX ctx = nullptr;
        std::uint16_t access = 0;
        const std::int32_t rc = w.auto_login(b, c.options, &ctx, &access);
        if (c.want >= 0)
            EXPECT_EQ(rc, c.want);
        else
            EXPECT_GT(rc, 1) << "the server's refusal";
        EXPECT_EQ(ctx != nullptr, c.want_context);
        EXPECT_EQ(access, c.want_access);
        EXPECT_FALSE(dialog_opened(d));
        EXPECT_EQ(w.requests(10004), c.want_logins);
        EXPECT_EQ(w.requests(10011), c.want_set_active);
        EXPECT_EQ(w.requests(10001), c.want_logouts)
            << "a context the call made and did not hand over is logged out";
        if (c.remembered) {
            EXPECT_STREQ(b.user, "Admin") << "trimmed and title-cased in place";
            EXPECT_EQ(w.ini(), "[Login]\r\nServer=127.0.0.1\r\nUser=Admin\r\n");
        } else {
            EXPECT_EQ(w.ini(), "");
        }
        if (ctx != nullptr) {
            EXPECT_EQ(CvnLogout(ctx), 0);
        }
        w.expect_no_password_anywhere();
    }
}

// A home others can write, where another user made .corvane first with a
// corvane.ini of his: the login dialog offers none of his servers or
// users, and a login remembers nothing in his file.
TEST(AutoLogin, AProfileInASettingsFolderAnotherUserMadeIsNeitherReadNorWritten) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    AutoLoginWorld w;
    const std::string home = w.sandbox.dir().file("shared-home");
    const std::string corvane = home + "/.corvane";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(home.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(w.sandbox.dir().path().c_str(), 0755), 0);
    const std::string his = "[Login]\r\nServer1=his.example\r\nServer=his.example\r\nUser=Him\r\n";
    ASSERT_EQ(cvn::test::as_other_user([&] {
                  if (::mkdir(corvane.c_str(), 0755) != 0) return 1;
                  std::ofstream(corvane + "/corvane.ini", std::ios::binary) << his;
                  return 0;
              }),
              0);
    cvn::test::ScopedEnv windir("WINDIR", std::nullopt);
    cvn::test::ScopedEnv h("HOME", home);
    cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    const auto his_file = [&] {
        std::ifstream in(corvane + "/corvane.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    {
        ui::Driver d;
        d.when("LOGIN_DLG")
            .run([](ui::Hwnd dlg) {
                EXPECT_EQ(ui::get_dlg_item_text(dlg, 101), "") << "no last server of his";
                EXPECT_EQ(ui::get_dlg_item_text(dlg, 102), "") << "no user of his";
                EXPECT_EQ(ui::send_dlg_item_message(dlg, 101, ui::CB_GETCOUNT), 0);
            })
            .press(ui::IDCANCEL);
        Buffers b;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(w.auto_login(b, 0, &ctx), 1);
        expect_clean(d);
    }
    Buffers b{"127.0.0.1", "admin", kAdminPassword, "Acme", "Plan"};
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(w.auto_login(b, 0, &ctx), 0);
    EXPECT_EQ(CvnLogout(ctx), 0);
    EXPECT_EQ(his_file(), his) << "the user's server and user are not written into his file";
}

TEST(AutoLogin, WithoutDriverTheDialogIsCancelled) {
    AutoLoginWorld w;
    Buffers b;
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(w.auto_login(b, 0, &ctx), 1);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(w.requests(10004), 0u);
}

// The user types a server not yet remembered: after the login it joins the
// list and every entry is written back title-cased, with the last server and
// user; the database is chosen from the list.
TEST(AutoLogin, DialogLoginRemembersANewServer) {
    AutoLoginWorld w;
    w.write_ini("[Login]\r\nServer1=alpha\r\nServer2=BETA one\r\nServer=alpha\r\n");
    ui::Driver d;
    d.when("LOGIN_DLG")
        .run([](ui::Hwnd dlg) {
            EXPECT_EQ(ui::get_dlg_item_text(dlg, 101), "alpha") << "the last server";
            EXPECT_FALSE(ui::is_window_enabled(ui::get_dlg_item(dlg, ui::IDOK)));
            EXPECT_FALSE(ui::is_window_enabled(ui::get_dlg_item(dlg, 104)));
            EXPECT_EQ(ui::get_focus(), ui::get_dlg_item(dlg, 102)) << "the first empty field";
        })
        .set_text(101, "127.0.0.1")
        .set_text(102, "admin")
        .set_text(103, kAdminPassword)
        .press(ui::IDOK)  // logs in and lists the pairs
        .run([](ui::Hwnd dlg) {
            EXPECT_EQ(ui::send_dlg_item_message(dlg, 105, ui::LB_GETCOUNT), 1);
            EXPECT_EQ(ui::send_dlg_item_message(dlg, 105, ui::LB_GETCURSEL), 0);
            EXPECT_EQ(ui::send_dlg_item_message(dlg, 101, ui::CB_GETCOUNT), 3);
            EXPECT_TRUE(ui::is_window_enabled(ui::get_dlg_item(dlg, 104)));
            EXPECT_TRUE(ui::is_window_enabled(ui::get_dlg_item(dlg, 107)));
        })
        .press(998)
        .press(ui::IDOK);  // makes the selected pair active
    Buffers b;
    CVN_HCTX ctx = nullptr;
    std::uint16_t access = 0;
    ASSERT_EQ(w.auto_login(b, 0, &ctx, &access), 0);
    expect_clean(d);
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(b.server, "127.0.0.1");
    EXPECT_STREQ(b.user, "admin");
    EXPECT_STREQ(b.password, kAdminPassword) << "the caller's buffer gets what was typed";
    EXPECT_STREQ(b.application, "Acme");
    EXPECT_STREQ(b.database, "Plan");
    EXPECT_EQ(access, kAdminAccess);
    EXPECT_STREQ(ctx->session->application, "Acme");
    EXPECT_EQ(w.ini(),
              "[Login]\r\nServer1=Alpha\r\nServer2=Beta One\r\nServer=127.0.0.1\r\nServer3=127.0.0.1\r\n"
              "User=Admin\r\n");
    ASSERT_EQ(cvn::w32::help_requests().size(), 1u);
    EXPECT_EQ(cvn::w32::help_requests()[0].data, 49153u);
    w.expect_no_password_anywhere();
    EXPECT_EQ(CvnLogout(ctx), 0);
}

// A remembered server longer than a server name may be (31 bytes, written
// by hand) is listed whole, never cut into another machine's name, and kept
// whole when the list is written back after a login; a name of 30 bytes of
// two-byte letters is listed whole beside it.
TEST(AutoLogin, DialogListsRememberedServersWhole) {
    const std::string long_name = "Longserver.example.com.abcdefg";  // 30 bytes, then one more
    const std::string too_long = long_name + "h";
    const std::string czech30 =
        "\u0160\u010d\u0159\u017e\u00fd\u00e1\u00ed\u00e9\u00fa\u016f\u011b\u0148\u0165\u010f\u00f3";
    ASSERT_EQ(too_long.size(), 31u);
    ASSERT_EQ(czech30.size(), 30u);
    AutoLoginWorld w;
    w.write_ini("[Login]\r\nServer1=" + too_long + "\r\nServer2=" + czech30 + "\r\n");
    const auto listed = [](ui::Hwnd dlg, int index) {
        const auto at = static_cast<ui::WParam>(index);
        const ui::LResult len = ui::send_dlg_item_message(dlg, 101, ui::CB_GETLBTEXTLEN, at);
        std::string text(static_cast<std::size_t>(len < 0 ? 0 : len) + 1, '\0');
        ui::send_dlg_item_message(dlg, 101, ui::CB_GETLBTEXT, at, reinterpret_cast<ui::LParam>(text.data()));
        text.resize(std::strlen(text.c_str()));
        return text;
    };
    ui::Driver d;
    d.when("LOGIN_DLG")
        .run([&](ui::Hwnd dlg) {
            ASSERT_EQ(ui::send_dlg_item_message(dlg, 101, ui::CB_GETCOUNT), 2);
            EXPECT_EQ(listed(dlg, 0), too_long);
            EXPECT_EQ(listed(dlg, 1), czech30);
            ui::send_dlg_item_message(dlg, 101, ui::CB_SETCURSEL, 0);
        })
        .set_text(102, "admin")
        .set_text(103, kAdminPassword)
        .press(ui::IDOK)  // the long one picked: refused whole, nothing sent
        .run([&](ui::Hwnd dlg) {
            EXPECT_EQ(ui::get_dlg_item_text(dlg, 101), too_long);
            bool refused = false;
            for (const auto& m : w.capture.messages())
                refused = refused ||
                          (m.number == CVNAPI_NAME_TOO_LONG && m.text.find(too_long) != std::string::npos);
            EXPECT_TRUE(refused) << "the picked name is refused with its whole text";
        })
        .set_text(101, "127.0.0.1")
        .set_text(102, "admin")
        .set_text(103, kAdminPassword)
        .press(ui::IDOK)
        .press(998)
        .press(ui::IDOK);
    Buffers b;
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(w.auto_login(b, 0, &ctx), 0);
    expect_clean(d);
    EXPECT_NE(w.ini().find("Server1=" + too_long + "\r\n"), std::string::npos) << w.ini();
    EXPECT_NE(w.ini().find("Server3=127.0.0.1\r\n"), std::string::npos) << w.ini();
    if (ctx != nullptr) EXPECT_EQ(CvnLogout(ctx), 0);
}

// When the active pair cannot be set directly, the dialog opens with the
// context already made and its pairs listed.
TEST(AutoLogin, DirectLoginWithAnUnknownDatabaseContinuesInTheDialog) {
    AutoLoginWorld w;
    ui::Driver d;
    d.when("LOGIN_DLG")
        .run([](ui::Hwnd dlg) {
            EXPECT_TRUE(ui::is_window_enabled(ui::get_dlg_item(dlg, 104)));
            EXPECT_EQ(ui::get_focus(), ui::get_dlg_item(dlg, 105));
            EXPECT_EQ(ui::send_dlg_item_message(dlg, 105, ui::LB_GETCOUNT), 1);
        })
        .press(ui::IDOK);
    Buffers b("127.0.0.1", "admin", kAdminPassword, "Acme", "Nope");
    CVN_HCTX ctx = nullptr;
    std::uint16_t access = 0;
    ASSERT_EQ(w.auto_login(b, 0, &ctx, &access), 0);
    expect_clean(d);
    EXPECT_STREQ(b.database, "Plan");
    EXPECT_EQ(access, kAdminAccess);
    EXPECT_EQ(w.requests(10004), 1u) << "the dialog keeps the direct login";
    EXPECT_EQ(CvnLogout(ctx), 0);
}

TEST(AutoLogin, LoginOnlyDialogShowsTheUpperPartAndEndsAtTheLogin) {
    AutoLoginWorld w;
    ui::Driver d;
    d.when("LOGIN_DLG")
        .run([](ui::Hwnd dlg) {
            EXPECT_EQ(ui::window_rect(dlg).height(), ui::dlu_y(198) * 2 / 5 - 5);
            EXPECT_EQ(ui::get_focus(), ui::get_dlg_item(dlg, 103));
        })
        .set_text(103, kAdminPassword)
        .press(ui::IDOK);
    Buffers b("127.0.0.1", "admin");
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(w.auto_login(b, CVN_AUTOLOGIN_LOGIN_ONLY, &ctx), 0);
    expect_clean(d);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(w.requests(10011), 0u) << "no database is chosen";
    EXPECT_EQ(CvnLogout(ctx), 0);
}

// The dialog filled as an outside program fills it (texts set whole, past
// the fields' typing limits): a server name, a user name or a password
// longer than the login record keeps is refused with the client API's
// words, the dialog stays open with the focus on that field, and nothing is
// sent; 30 bytes of two-byte letters and a password of 100 log in. The
// direct path refuses the same texts the same way.
TEST(AutoLogin, TheDialogRefusesWhatItsRecordCannotKeepAndSendsNothing) {
    AutoLoginWorld w;
    const std::string czech30 = "Ščřžýáíéúůěňťďó";  // 15 x 2 bytes
    std::string password100;
    for (int i = 0; i < 50; ++i) password100 += "ř";
    {
        auto m = w.server().model();
        cvn::testserver::User u;
        u.name = czech30;
        u.password = password100;
        u.access = 1;
        m->users.push_back(u);
    }
    const std::string spaced = "127.0.0.1" + std::string(21, ' ') + "db-02.lan";
    const std::string dotted = "db-server-01.analytics.example.com";
    const std::string long_user = czech30 + "x";
    const std::string long_password = password100 + "x";
    const auto refused_at = [&w](int id, std::size_t messages) {
        return [&w, id, messages](ui::Hwnd dlg) {
            EXPECT_TRUE(ui::is_window_visible(dlg)) << "the dialog stays";
            EXPECT_EQ(ui::get_focus(), ui::get_dlg_item(dlg, id));
            EXPECT_EQ(w.capture.size(), messages);
        };
    };
    ui::Driver d;
    d.when("LOGIN_DLG")
        .set_text(101, spaced)
        .run([&](ui::Hwnd dlg) {
            ui::set_dlg_item_text(dlg, 102, czech30);
            ui::set_dlg_item_text(dlg, 103, password100);
        })
        .press(ui::IDOK)
        .run(refused_at(101, 1))
        .set_text(101, dotted)
        .press(ui::IDOK)
        .run(refused_at(101, 2))
        .set_text(101, "127.0.0.1")
        .run([&](ui::Hwnd dlg) { ui::set_dlg_item_text(dlg, 102, long_user); })
        .press(ui::IDOK)
        .run(refused_at(102, 3))
        .run([&](ui::Hwnd dlg) {
            ui::set_dlg_item_text(dlg, 102, czech30);
            ui::set_dlg_item_text(dlg, 103, long_password);
        })
        .press(ui::IDOK)
        .run(refused_at(103, 4))
        .run([&](ui::Hwnd dlg) {
            EXPECT_EQ(w.requests(10004), 0u) << "nothing was sent";
            ui::set_dlg_item_text(dlg, 103, password100);
        })
        .press(ui::IDOK);
    Buffers b;
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(w.auto_login(b, CVN_AUTOLOGIN_LOGIN_ONLY, &ctx), 0);
    expect_clean(d);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(w.requests(10004), 1u);
    EXPECT_STREQ(ctx->session->user, czech30.c_str());
    EXPECT_EQ(CvnLogout(ctx), 0);
    const auto messages = w.capture.messages();
    ASSERT_EQ(messages.size(), 4u);
    const char* kLimit =
        "] is longer than its limit (8 bytes for an application or database name, 30 for a server, user or "
        "group name, 31 for a latest-period member, 50 for an alias table name, 80 for a member or dimension "
        "name, 120 for a file name)";
    EXPECT_EQ(messages[0].text, "Name [" + spaced + kLimit);
    EXPECT_EQ(messages[1].text, "Name [" + dotted + kLimit);
    EXPECT_EQ(messages[2].text, "Name [" + long_user + kLimit);
    EXPECT_EQ(messages[3].text, "Password is longer than its limit of 100 bytes");
    for (const auto& m : messages) EXPECT_EQ(m.text.find(password100), std::string::npos);

    // The direct path, and the dialog path before the dialog opens.
    const struct {
        std::string server, user, password;
        std::int32_t want;
    } kDirect[] = {
        {dotted, "admin", kAdminPassword, CVNAPI_NAME_TOO_LONG},
        {"127.0.0.1", long_user, kAdminPassword, CVNAPI_NAME_TOO_LONG},
        {"127.0.0.1", "admin", long_password, CVNAPI_PASSWORD_TOO_LONG},
        {"", long_user, "", CVNAPI_NAME_TOO_LONG},
    };
    for (const auto& c : kDirect) {
        SCOPED_TRACE(c.server + "/" + c.user);
        ui::Driver none;
        std::string server = c.server, user = c.user, password = c.password;
        char application[9] = "Acme", database[9] = "Plan";
        CVN_HCTX made = nullptr;
        EXPECT_EQ(CvnAutoLogin(w.h, server.data(), user.data(), password.data(), application, database, 0,
                               nullptr, &made),
                  c.want);
        EXPECT_EQ(made, nullptr);
        EXPECT_FALSE(dialog_opened(none));
    }
    EXPECT_EQ(w.requests(10004), 1u) << "nothing more was sent";
}

// An application or database name longer than the 8 bytes its fields keep
// is refused whole in the API's words, before anything is sent and before
// the dialog would show it cut, on the direct path, in no-dialog mode and
// on the dialog's road; the server also holds the database the cut names
// would make active. Names of 8 bytes, one of two-byte letters among them,
// are made active whole on each road.
TEST(AutoLogin, ApplicationAndDatabaseNamesAreUsedWholeOrRefusedWhole) {
    AutoLoginWorld w;
    const std::string czech_app = "Účty24";  // 8 bytes in 6 letters
    const std::string czech_db = "Plánek1";  // 8 bytes
    {
        auto m = w.server().model();
        for (const auto& [app, db] : {std::pair<std::string, std::string>{"Acme1234", "Plan1234"},
                                      std::pair<std::string, std::string>{czech_app, czech_db}}) {
            ASSERT_TRUE(m->copy_application("Acme", app));
            ASSERT_TRUE(m->rename_database(app, "Plan", db));
        }
    }
    enum class Road { Direct, NoDialog, Dialog };
    const struct {
        std::string application, database;
        std::string refused;  // the name quoted, empty when the pair is made active
    } kNames[] = {
        {"Acme1234X", "Plan1234", "Acme1234X"}, {"Acme1234", "Plan1234X", "Plan1234X"},
        {"Účetní", "Plan1234", "Účetní"},  // 6 letters, 9 bytes
        {"Acme1234", "Plan1234", ""},           {czech_app, czech_db, ""},
    };
    const char* kLimit =
        "] is longer than its limit (8 bytes for an application or database name, 30 for a server, user or "
        "group name, 31 for a latest-period member, 50 for an alias table name, 80 for a member or dimension "
        "name, 120 for a file name)";
    for (const Road road : {Road::Direct, Road::NoDialog, Road::Dialog}) {
        for (const auto& c : kNames) {
            SCOPED_TRACE(c.application + "/" + c.database + " road " +
                         std::to_string(static_cast<int>(road)));
            w.capture.clear();
            const std::size_t logins = w.requests(10004);
            ui::Driver d;
            // On the dialog's road the user types the password, logs in and
            // takes the pair the dialog selected.
            d.when("LOGIN_DLG").set_text(103, kAdminPassword).press(ui::IDOK).press(ui::IDOK);
            char server[64] = "127.0.0.1", user[64] = "admin", password[128] = {};
            if (road != Road::Dialog) std::strcpy(password, kAdminPassword);
            char application[64] = {}, database[64] = {};
            std::strcpy(application, c.application.c_str());
            std::strcpy(database, c.database.c_str());
            CVN_HCTX ctx = nullptr;
            const std::uint16_t options = road == Road::NoDialog ? CVN_AUTOLOGIN_NO_DIALOG : 0;
            const std::int32_t rc =
                CvnAutoLogin(w.h, server, user, password, application, database, options, nullptr, &ctx);
            if (!c.refused.empty()) {
                EXPECT_EQ(rc, CVNAPI_NAME_TOO_LONG);
                EXPECT_EQ(ctx, nullptr);
                EXPECT_FALSE(dialog_opened(d));
                EXPECT_EQ(w.requests(10004), logins) << "no login was sent";
                const auto messages = w.capture.messages();
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0].text, "Name [" + c.refused + kLimit);
                EXPECT_STREQ(application, c.application.c_str()) << "the caller's names stay whole";
                EXPECT_STREQ(database, c.database.c_str());
                continue;
            }
            ASSERT_EQ(rc, 0);
            if (road == Road::Dialog) expect_clean(d);
            ASSERT_NE(ctx, nullptr);
            EXPECT_STREQ(ctx->session->application, c.application.c_str());
            EXPECT_STREQ(ctx->session->database, c.database.c_str());
            EXPECT_STREQ(application, c.application.c_str());
            EXPECT_STREQ(database, c.database.c_str());
            EXPECT_EQ(CvnLogout(ctx), 0);
        }
    }
}

// PASSWORD_DLG refuses a new password that no later login could send, in
// the client API's words, and stays open; one of 100 bytes is set.
TEST(AutoLogin, ThePasswordDialogRefusesANewPasswordNoLoginCanSend) {
    AutoLoginWorld w;
    std::string password100;
    for (int i = 0; i < 50; ++i) password100 += "ř";
    const std::string too_long = password100 + "x";
    ui::Driver d;
    d.when("LOGIN_DLG")
        .set_text(101, "127.0.0.1")
        .set_text(102, "jan")
        .set_text(103, kOldPassword)
        .press(ui::IDOK);  // 1051090: PASSWORD_DLG
    d.when("PASSWORD_DLG")
        .run([&](ui::Hwnd dlg) {
            ui::set_dlg_item_text(dlg, 303, too_long);
            ui::set_dlg_item_text(dlg, 304, too_long);
        })
        .press(ui::IDOK)
        .run([&](ui::Hwnd dlg) {
            EXPECT_TRUE(ui::is_window_visible(dlg)) << "the dialog stays";
            EXPECT_EQ(w.requests(15024), 0u) << "nothing was sent";
            ui::set_dlg_item_text(dlg, 303, password100);
            ui::set_dlg_item_text(dlg, 304, password100);
        })
        .press(ui::IDOK);
    Buffers b;
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(w.auto_login(b, CVN_AUTOLOGIN_LOGIN_ONLY, &ctx), 0);
    expect_clean(d);
    EXPECT_EQ(w.requests(15024), 1u);
    {
        auto m = w.server().model();
        EXPECT_EQ(m->find_user("jan")->password, password100);
    }
    EXPECT_STREQ(b.password, password100.c_str());
    bool told = false;
    for (const auto& m : w.capture.messages())
        told = told || (m.number == CVNAPI_PASSWORD_TOO_LONG &&
                        m.text == "Password is longer than its limit of 100 bytes");
    EXPECT_TRUE(told);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(CvnLogout(ctx), 0);
}

// Cancel after a login in the dialog: the call answers 1 and the context it
// made is logged out.
TEST(AutoLogin, CancelLogsOutTheContextTheDialogMade) {
    AutoLoginWorld w;
    ui::Driver d;
    d.when("LOGIN_DLG")
        .set_text(101, "127.0.0.1")
        .set_text(102, "admin")
        .set_text(103, kAdminPassword)
        .press(ui::IDOK)
        .press(ui::IDCANCEL);
    Buffers b;
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(w.auto_login(b, 0, &ctx), 1);
    expect_clean(d);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(w.requests(10004), 1u);
    EXPECT_EQ(w.requests(10001), 1u);
    EXPECT_STREQ(b.password, "") << "nothing is copied back on cancel";
}

// A refused login keeps the dialog open with the focus on the field to fix.
TEST(AutoLogin, RefusedLoginsPutTheFocusOnTheFieldToFix) {
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        int focus;
    };
    const Case kCases[] = {
        {"unknown user", "nobody", "x", 102},
        {"wrong password", "admin", "wrong", 103},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        AutoLoginWorld w;
        ui::Driver d;
        const int focus = c.focus;
        d.when("LOGIN_DLG")
            .set_text(101, "127.0.0.1")
            .set_text(102, c.user)
            .set_text(103, c.password)
            .press(ui::IDOK)
            .run([focus](ui::Hwnd dlg) {
                EXPECT_EQ(ui::get_focus(), ui::get_dlg_item(dlg, focus));
                EXPECT_FALSE(ui::is_window_enabled(ui::get_dlg_item(dlg, 104)));
                EXPECT_EQ(ui::send_dlg_item_message(dlg, 105, ui::LB_GETCOUNT), 0);
            })
            .press(ui::IDCANCEL);
        Buffers b;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(w.auto_login(b, 0, &ctx), 1);
        expect_clean(d);
        EXPECT_EQ(w.ini(), "") << "nothing is remembered of a refused login";
        w.expect_no_password_anywhere();
    }
}

// Leading blanks of the password are part of it; those of the names are not.
TEST(AutoLogin, DialogKeepsThePasswordAsTyped) {
    AutoLoginWorld w;
    ui::Driver d;
    d.when("LOGIN_DLG")
        .set_text(101, "  127.0.0.1")
        .set_text(102, "  spacey")
        .set_text(103, kSpacedPassword)
        .press(ui::IDOK)
        .press(ui::IDOK);
    Buffers b;
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(w.auto_login(b, 0, &ctx), 0);
    expect_clean(d);
    EXPECT_STREQ(b.server, "127.0.0.1");
    EXPECT_STREQ(b.user, "spacey");
    EXPECT_STREQ(b.password, kSpacedPassword);
    EXPECT_EQ(CvnLogout(ctx), 0);
}

// The server answers 1051090: PASSWORD_DLG asks for the new password (the
// two entries must match exactly), the login goes on with it, and the
// caller learns the new password whether the user then chooses a database
// or cancels.
TEST(AutoLogin, RequiredPasswordChangeLeadsThroughThePasswordDialog) {
    struct Case {
        const char* name;
        int last_button;
        std::int32_t want;
    };
    const Case kCases[] = {{"then a database", ui::IDOK, 0}, {"then cancel", ui::IDCANCEL, 1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        AutoLoginWorld w;
        ui::Driver d;
        d.when("LOGIN_DLG")
            .set_text(101, "127.0.0.1")
            .set_text(102, "jan")
            .set_text(103, kOldPassword)
            .press(ui::IDOK)  // 1051090: PASSWORD_DLG
            .run([](ui::Hwnd dlg) {
                EXPECT_EQ(ui::send_dlg_item_message(dlg, 105, ui::LB_GETCOUNT), 1);
                EXPECT_TRUE(ui::is_window_enabled(ui::get_dlg_item(dlg, 104)));
            })
            .press(c.last_button);
        d.when("PASSWORD_DLG")
            .run([](ui::Hwnd dlg) {
                EXPECT_EQ(ui::get_dlg_item_text(dlg, 301), "127.0.0.1");
                EXPECT_EQ(ui::get_dlg_item_text(dlg, 302), "jan");
            })
            .press(ui::IDOK)
            .set_text(303, kNewPassword)
            .press(ui::IDOK)
            .set_text(304, "pw-new-2")  // differs in case only
            .press(ui::IDOK)
            .set_text(304, kNewPassword)
            .press(ui::IDOK);
        d.answer_message_box(ui::IDOK, "Musíte zadat nové heslo")
            .answer_message_box(ui::IDOK, "Musíte zadat heslo znovu pro ověření")
            .answer_message_box(ui::IDOK, "Hesla si neodpovídají");
        Buffers b;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(w.auto_login(b, 0, &ctx), c.want);
        expect_clean(d);
        EXPECT_STREQ(b.password, kNewPassword);
        EXPECT_STREQ(b.server, "127.0.0.1");
        EXPECT_STREQ(b.user, "jan");
        EXPECT_EQ(w.requests(15024), 1u);
        {
            auto m = w.server().model();
            EXPECT_EQ(m->find_user("jan")->password, kNewPassword);
        }
        EXPECT_EQ(w.ini(), "[Login]\r\nServer1=127.0.0.1\r\nServer=127.0.0.1\r\nUser=Jan\r\n");
        bool told = false;
        for (const auto& m : w.capture.messages()) told = told || m.number == 1051090;
        EXPECT_TRUE(told) << "the server's demand reached the message callback";
        if (c.want == 0) {
            ASSERT_NE(ctx, nullptr);
            EXPECT_EQ(CvnLogout(ctx), 0);
        } else {
            EXPECT_EQ(ctx, nullptr);
        }
        w.expect_no_password_anywhere();
    }
}

// What the user sees when the dialog opens with remembered servers and the
// caller's user, and a password typed: compared as text (the password
// only as its mask). Without a context, typing enables OK and refresh.
TEST(AutoLogin, LoginDialogDumpMatchesTheTemplate) {
    AutoLoginWorld w;
    w.write_ini("[Login]\r\nServer1=Alpha\r\nServer2=Beta\r\n");
    ui::Driver d;
    std::string seen;
    d.when("LOGIN_DLG").set_text(103, "abc").capture(&seen);
    Buffers b("Gamma", "admin");
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(w.auto_login(b, 0, &ctx), 1);  // the script ends: cancelled
    const std::string golden = R"(dialog #0 "Přihlášení k systému Corvane" template=LOGIN_DLG
  static #-1 "&Server:"
  combobox #101 "Gamma" items=3 sel=2
      "Alpha"
      "Beta"
      "Gamma"
  static #-1 "J&méno uživatele:"
  edit #102 "admin" sel=0..0
  static #-1 "&Heslo:"
  edit #103 "***" [focus] [caret] [password] sel=3..3
  button #104 "&Změnit heslo..." [disabled]
  button #1 "OK" [default]
  button #2 "Zrušit"
  button #998 "Nápověda"
  static #-1 "&Aplikace/databáze:"
  listbox #105 "" items=0 sel=[] caret=-1 top=0
  button #106 "A&ktualizovat"
  button #107 "&Poznámka..." [disabled]
)";
    EXPECT_EQ(seen, golden);
}

// With a login made in the dialog, "change password" sets a new one for
// the context's user, and a cancel afterwards still hands the new password
// to the caller.
TEST(AutoLogin, PasswordChangedFromTheDialogReachesTheCallerOnCancel) {
    AutoLoginWorld w;
    ui::Driver d;
    d.when("LOGIN_DLG")
        .set_text(101, "127.0.0.1")
        .set_text(102, "admin")
        .set_text(103, kAdminPassword)
        .press(ui::IDOK)
        .press(104)
        .press(ui::IDCANCEL);
    d.when("PASSWORD_DLG").set_text(303, kNewPassword).set_text(304, kNewPassword).press(ui::IDOK);
    Buffers b;
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(w.auto_login(b, 0, &ctx), 1);
    expect_clean(d);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_STREQ(b.password, kNewPassword);
    EXPECT_STREQ(b.server, "127.0.0.1");
    EXPECT_STREQ(b.user, "admin");
    {
        auto m = w.server().model();
        EXPECT_EQ(m->find_user("admin")->password, kNewPassword);
    }
    EXPECT_EQ(w.requests(15006), 1u);
    EXPECT_EQ(w.requests(10001), 1u) << "the call's login is logged out";
    w.expect_no_password_anywhere();
}

// The list shows application and database in two columns; NOTE_DLG shows
// the selected pair.
TEST(AutoLogin, ListColumnsAndTheNoteDialog) {
    AutoLoginWorld w;
    ui::Driver d;
    std::vector<ui::DrawOp> drawn;
    int list_width = 0;
    d.when("LOGIN_DLG")
        .set_text(101, "127.0.0.1")
        .set_text(102, "admin")
        .set_text(103, kAdminPassword)
        .press(ui::IDOK)
        .run([&](ui::Hwnd dlg) {
            const ui::Hwnd list = ui::get_dlg_item(dlg, 105);
            ui::invalidate(list);
            ui::update_window(list);
            drawn = ui::painted(list);
            list_width = ui::client_rect(list).width();
        })
        .press(107)
        .press(ui::IDCANCEL);
    d.when("NOTE_DLG")
        .run([](ui::Hwnd dlg) {
            EXPECT_EQ(ui::get_dlg_item_text(dlg, 201), "Acme");
            EXPECT_EQ(ui::get_dlg_item_text(dlg, 202), "Plan");
            EXPECT_EQ(ui::get_dlg_item_text(dlg, 203), "Nezavedeno");
            EXPECT_EQ(ui::get_dlg_item_text(dlg, 204), "");
            EXPECT_EQ(ui::get_focus(), ui::get_dlg_item(dlg, ui::IDOK));
        })
        .press(998)
        .press(ui::IDOK);
    Buffers b;
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(w.auto_login(b, 0, &ctx), 1);
    expect_clean(d);
    // The entry's background, then each column's text one pixel below its top.
    std::vector<ui::DrawOp> fills, texts;
    for (const ui::DrawOp& op : drawn) {
        if (op.kind == ui::DrawOp::FillRect) fills.push_back(op);
        if (op.kind == ui::DrawOp::Text) texts.push_back(op);
    }
    ASSERT_FALSE(fills.empty());
    ASSERT_EQ(texts.size(), 2u) << ui::to_text(drawn);
    const ui::Rect item = fills.back().rect;
    EXPECT_GT(item.width(), list_width / 2);
    EXPECT_EQ(texts[0].text, "Acme");
    EXPECT_EQ(texts[0].rect.left, item.left);
    EXPECT_EQ(texts[0].rect.top, item.top + 1);
    EXPECT_EQ(texts[1].text, "Plan");
    EXPECT_EQ(texts[1].rect.left, item.left + item.width() * 46 / 100);
    EXPECT_EQ(texts[0].color, ui::rgb(255, 255, 255)) << "the selected entry";
    ASSERT_EQ(cvn::w32::help_requests().size(), 1u);
    EXPECT_EQ(cvn::w32::help_requests()[0].data, 49154u);
}

// NOTE_DLG shows the database's load state and note as the server has them.
TEST(AutoLogin, NoteDialogShowsTheLoadStateAndTheNote) {
    struct Case {
        bool loaded;
        const char* note;
        const char* want_state;
    };
    const Case kCases[] = {
        {false, "", "Nezavedeno"},
        {true, "Plan for 2027\r\nfrozen after March", "Zavedeno"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.want_state);
        AutoLoginWorld w;
        {
            auto m = w.server().model();
            cvn::testserver::Database* db = m->find_database("Acme", "Plan");
            ASSERT_NE(db, nullptr);
            db->loaded = c.loaded;
            db->note = c.note;
        }
        ui::Driver d;
        d.when("LOGIN_DLG")
            .set_text(101, "127.0.0.1")
            .set_text(102, "admin")
            .set_text(103, kAdminPassword)
            .press(ui::IDOK)
            .press(107)
            .press(ui::IDCANCEL);
        d.when("NOTE_DLG")
            .run([&](ui::Hwnd dlg) {
                EXPECT_EQ(ui::get_dlg_item_text(dlg, 203), c.want_state);
                EXPECT_EQ(ui::get_dlg_item_text(dlg, 204), c.note);
            })
            .press(ui::IDOK);
        Buffers b;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(w.auto_login(b, 0, &ctx), 1);
        expect_clean(d);
        w.expect_no_password_anywhere();
    }
}

// With the caller's context, the list holds the context's database listing
// (which sees databases made after the login); a failed listing drops the
// context and leaves the list empty.
TEST(AutoLogin, CallersContextListsItsDatabases) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "listing fails" : "listing works");
        AutoLoginWorld w;
        std::uint16_t count = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        Buffers login("127.0.0.1", "admin", kAdminPassword);
        ASSERT_EQ(CvnLogin(w.h, login.server, login.user, login.password, &count, &pairs, &ctx), 0);
        ASSERT_EQ(count, 1u);
        (void)CvnFree(w.h, pairs);
        {
            auto m = w.server().model();
            cvn::testserver::Database later;
            later.name = "Later";
            m->find_application("Acme")->databases.push_back(later);
        }
        if (fail) {
            cvn::testserver::Fault f;
            f.request_code = 11000;
            f.message = cvn::testserver::ScriptedMessage{1051004, 4, "", "", 0};
            w.server().add_fault(f);
        }
        ui::Driver d;
        d.when("LOGIN_DLG")
            .run([&](ui::Hwnd dlg) {
                const ui::Hwnd list = ui::get_dlg_item(dlg, 105);
                EXPECT_EQ(ui::send_message(list, ui::LB_GETCOUNT), fail ? 0 : 2);
                if (!fail) {
                    EXPECT_EQ(ui::get_focus(), list);
                }
                EXPECT_EQ(ui::is_window_enabled(ui::get_dlg_item(dlg, 107)), !fail);
            })
            .press(ui::IDCANCEL);
        // No password: the call does not log in again but shows the dialog
        // on the caller's context.
        CVN_HCTX inout = ctx;
        Buffers b("127.0.0.1", "admin");
        EXPECT_EQ(w.auto_login(b, 0, &inout), 1);
        expect_clean(d);
        EXPECT_EQ(w.requests(11000), 1u);
        EXPECT_EQ(inout, fail ? nullptr : ctx);
        EXPECT_EQ(w.requests(10001), 0u) << "the caller's context is never logged out";
        EXPECT_EQ(CvnLogout(ctx), 0);
    }
}
