// The add-in's VBA exports end to end: the host stand-in loads the real
// add-in, which binds the real spreadsheet layer; the layer and the client
// API talk to the test server on loopback (its port in the sandbox's
// corvane.cfg). A script connects with BSTR arguments, retrieves into a
// Range object's cells, asks for the sheet's context and for one value.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cvn/excel/host.hpp"
#include "cvn/excel/e2e_environment.hpp"
#include "cvn/ole/ole.hpp"
#include "cvn/test/app_db_names.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::excel {
namespace {

namespace ui = cvn::winui;

constexpr const char* kPassword = "Pw-vba-e2e-8";

// The process's sandbox, made before the layer's first start-up.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new EndToEndEnvironment());

using ConnectFn = std::int32_t(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT);
using RetrieveFn = std::int32_t(VARIANT, VARIANT, VARIANT);
using HctxFn = std::intptr_t(VARIANT);
using CellFn = VARIANT(VARIANT, SAFEARRAY**);

VARIANT missing() {
    VARIANT v{};
    v.vt = VT_ERROR;
    v.scode = static_cast<std::int32_t>(0x80020004);
    return v;
}

// A BSTR VARIANT the test clears: UTF-16, or ANSI bytes as a declared
// function receives a VBA String on hosts before 8.
struct Text {
    VARIANT v{};
    Text(const std::string& s, bool wide) {
        v.vt = VT_BSTR;
        if (wide) {
            const std::u16string w = cvn::ole::wide(s);
            v.bstrVal = SysAllocStringLen(w.data(), static_cast<std::uint32_t>(w.size()));
        } else {
            v.bstrVal = SysAllocStringByteLen(s.data(), static_cast<std::uint32_t>(s.size()));
        }
    }
    ~Text() { (void)VariantClear(&v); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
};

class VbaEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", kPassword}};
        ASSERT_TRUE(start_test_server(server_, opts));
        host.set_version(GetParam());
        ASSERT_EQ(host.load_addin(CVNEXCEL_FILE), 1) << ::testing::PrintToString(ui::ui_log());
        // The copy the host loaded.
        addin_ = dlopen(CVNEXCEL_FILE, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(addin_, nullptr);
        live_ = cvn::ole::live_allocations();
    }
    void TearDown() override {
        EXPECT_EQ(cvn::ole::live_allocations(), live_) << "every BSTR and array handed out is freed";
        if (addin_ != nullptr) dlclose(addin_);
        EXPECT_EQ(host.close_addin(CVNEXCEL_FILE), 1);
        EXPECT_EQ(host.outstanding_results(), 0u);
        server_.reset();
    }
    template <class F>
    F* fn(const char* name) {
        auto* f = reinterpret_cast<F*>(dlsym(addin_, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Connects the active sheet to Acme/Plan on the test server as admin.
    void connect_sample() {
        Text user("admin", true);
        Text password(kPassword, false);
        Text server("127.0.0.1", true);
        Text application("Acme", true);
        Text database("Plan", false);
        ASSERT_EQ(
            fn<ConnectFn>("CvnVConnect")(missing(), user.v, password.v, server.v, application.v, database.v),
            0);
    }

    std::unique_ptr<cvn::testserver::Server> server_;
    Host host;
    void* addin_ = nullptr;
    long live_ = 0;
};

TEST_P(VbaEndToEnd, ConnectRetrieveIntoARangeAndAskForTheContext) {
    const bool wide = std::string(GetParam()) != "5.0";
    ASSERT_NO_FATAL_FAILURE(connect_sample());
    host.type("A1", "Boston");
    host.type("B1", "Tools");
    host.type("C1", "Actual");
    host.type("B2", "Jan");
    host.type("C2", "Feb");
    host.type("A3", "Revenue");
    host.type("D3", "outside");
    VARIANT range{};
    range.vt = VT_DISPATCH;
    range.pdispVal = host.make_range("", {Area{0, 2, 0, 2}});
    ASSERT_NE(range.pdispVal, nullptr);
    EXPECT_EQ(fn<RetrieveFn>("CvnVRetrieve")(missing(), range, missing()), 0);
    (void)VariantClear(&range);
    EXPECT_EQ(host.value("B3"), Value::number(120));
    EXPECT_EQ(host.value("C3").kind, Value::Kind::Number);
    EXPECT_EQ(host.value("D3").text, "outside") << "the cells beyond the range stay";
    EXPECT_EQ(server_->requests(10105).size(), 1u);

    EXPECT_NE(fn<HctxFn>("CvnVGetHctxFromSheet")(missing()), 0);
    {
        Text other("[Book1]Sheet2", true);
        EXPECT_EQ(fn<HctxFn>("CvnVGetHctxFromSheet")(other.v), 0) << "an unconnected sheet has none";
    }

    // One value through the sheet's connection, the names as the host
    // passes them.
    const char* names[] = {"Jan", "Revenue", "Boston", "Tools", "Actual"};
    SAFEARRAY* members = SafeArrayCreateVector(VT_VARIANT, 0, 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        Text t(names[i], wide);
        ASSERT_EQ(SafeArrayPutElement(members, &i, &t.v), S_OK);
    }
    VARIANT value = fn<CellFn>("CvnVCell")(missing(), &members);
    EXPECT_EQ(value.vt, VT_R8);
    EXPECT_EQ(value.dblVal, 120);
    (void)VariantClear(&value);
    (void)SafeArrayDestroy(members);
}

// A password change the layer refuses without sending it says why: the
// sheet's kept password goes only to its own server as its own user, and
// a sheet that keeps none needs the old password given.
TEST_P(VbaEndToEnd, ARefusedPasswordChangeSaysWhy) {
    using SetPasswordFn = std::int32_t(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT);
    ASSERT_NO_FATAL_FAILURE(connect_sample());
    const std::size_t logins = server_->requests(15024).size();
    struct Case {
        const char* what;
        const char* sheet;  // "" for the active, connected sheet
        const char* server;
        const char* user;
        const char* new_password;
        const char* text;
    } cases[] = {
        {"another server", "", "other.example", "", "Nove-heslo-1",
         "Do [CvnVLoginSetPassword] nebylo předáno staré heslo: uložené heslo listu patří jinému serveru"},
        {"another user", "", "", "someone", "Nove-heslo-1",
         "Do [CvnVLoginSetPassword] nebylo předáno staré heslo: uložené heslo listu patří jinému uživateli"},
        {"a sheet that keeps none", "[Book1]Sheet2", "127.0.0.1", "admin", "Nove-heslo-1",
         "Do [CvnVLoginSetPassword] nebylo předáno staré heslo a list žádné uložené nemá"},
        {"no server or user", "[Book1]Sheet2", "", "", "Nove-heslo-1",
         "Do [CvnVLoginSetPassword] nebyl předán server nebo uživatel a list žádného nemá"},
        {"no new password", "", "", "", "", "Do [CvnVLoginSetPassword] nebylo předáno nové heslo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::Driver d;
        d.answer_message_box(ui::IDOK, "CvnVLoginSetPassword");
        Text sheet(c.sheet, true);
        Text new_password(c.new_password, true);
        Text server(c.server, true);
        Text user(c.user, true);
        EXPECT_EQ(fn<SetPasswordFn>("CvnVLoginSetPassword")(c.sheet[0] != '\0' ? sheet.v : missing(),
                                                            new_password.v, missing(), server.v, user.v),
                  -15);
        ASSERT_EQ(d.message_boxes().size(), 1u) << ::testing::PrintToString(ui::ui_log());
        EXPECT_EQ(d.message_boxes()[0].text, c.text);
        EXPECT_TRUE(d.unused().empty()) << ::testing::PrintToString(d.unused());
    }
    EXPECT_EQ(server_->requests(15024).size(), logins) << "nothing was sent";
}

// A server name longer than its 30 bytes is refused whole, in the client
// API's words, by the connect and by the password change: cut, the first
// would be 127.0.0.1 and the second another machine, and the change would
// send both passwords there. Nothing reaches the server; the name that
// fits connects.
TEST_P(VbaEndToEnd, AServerNameTooLongIsRefusedWhole) {
    using SetPasswordFn = std::int32_t(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT);
    const std::string kTooLong[] = {"127.0.0.1" + std::string(21, ' ') + "db-02.lan",  // 39 bytes
                                    "db-server-01.analytics.example.com"};
    for (const std::string& name : kTooLong) {
        SCOPED_TRACE(name);
        const std::string quoted = "Name [" + name + "] is longer than its limit";
        {
            ui::Driver d;
            d.answer_message_box(ui::IDOK, "longer than its limit");
            Text user("admin", true);
            Text password(kPassword, false);
            Text server(name, true);
            Text application("Acme", true);
            Text database("Plan", false);
            EXPECT_EQ(fn<ConnectFn>("CvnVConnect")(missing(), user.v, password.v, server.v, application.v,
                                                   database.v),
                      1030009);
            ASSERT_EQ(d.message_boxes().size(), 1u) << ::testing::PrintToString(ui::ui_log());
            EXPECT_EQ(d.message_boxes()[0].text.rfind(quoted, 0), 0u) << d.message_boxes()[0].text;
            EXPECT_EQ(fn<HctxFn>("CvnVGetHctxFromSheet")(missing()), 0) << "the sheet is not connected";
        }
        {
            ui::Driver d;
            d.answer_message_box(ui::IDOK, "longer than its limit");
            Text new_password("Nove-heslo-1", true);
            Text old_password(kPassword, true);
            Text server(name, true);
            Text user("admin", true);
            EXPECT_EQ(fn<SetPasswordFn>("CvnVLoginSetPassword")(missing(), new_password.v, old_password.v,
                                                                server.v, user.v),
                      1030009);
            ASSERT_EQ(d.message_boxes().size(), 1u) << ::testing::PrintToString(ui::ui_log());
            EXPECT_EQ(d.message_boxes()[0].text.rfind(quoted, 0), 0u) << d.message_boxes()[0].text;
        }
    }
    EXPECT_TRUE(server_->request_log().empty()) << "nothing was sent";
    ASSERT_NO_FATAL_FAILURE(connect_sample());
    EXPECT_EQ(server_->requests(10004).size(), 1u);
}

// An application or database name longer than the 8 bytes a connection
// keeps is refused whole in the client API's words, the name quoted, with
// no login sent and the sheet left unconnected, though the server holds
// the database the cut names would name (a Send would write there). Names
// of 8 bytes, one of two-byte letters, connect whole.
TEST_P(VbaEndToEnd, AnApplicationOrDatabaseNameTooLongIsRefusedWhole) {
    {
        auto m = server_->model();
        ASSERT_TRUE(cvn::test::add_fitting_app_db_names(m));
    }
    const std::vector<cvn::test::AppDbName> kNames = cvn::test::app_db_names();
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.application + "/" + c.database);
        const std::size_t logins = server_->requests(10004).size();
        ui::Driver d;
        d.answer_message_box(ui::IDOK, "longer than its limit");
        Text user("admin", true);
        Text password(kPassword, false);
        Text server("127.0.0.1", true);
        Text application(c.application, true);
        Text database(c.database, true);
        const std::int32_t rc =
            fn<ConnectFn>("CvnVConnect")(missing(), user.v, password.v, server.v, application.v, database.v);
        if (!c.quoted.empty()) {
            EXPECT_EQ(rc, 1030009);
            ASSERT_EQ(d.message_boxes().size(), 1u) << ::testing::PrintToString(ui::ui_log());
            EXPECT_EQ(d.message_boxes()[0].text.rfind("Name [" + c.quoted + "] is longer than its limit", 0),
                      0u)
                << d.message_boxes()[0].text;
            EXPECT_EQ(fn<HctxFn>("CvnVGetHctxFromSheet")(missing()), 0) << "the sheet is not connected";
            EXPECT_EQ(server_->requests(10004).size(), logins) << "no login was sent";
            continue;
        }
        ASSERT_EQ(rc, 0) << ::testing::PrintToString(ui::ui_log());
        EXPECT_NE(fn<HctxFn>("CvnVGetHctxFromSheet")(missing()), 0);
        bool active = false;  // the server made that very database active
        {
            auto m = server_->model();
            for (const auto& [key, login] : m->logins())
                active = active || (login.app == c.application && login.db == c.database);
        }
        EXPECT_TRUE(active);
        EXPECT_EQ(fn<std::int32_t(VARIANT)>("CvnVDisconnect")(missing()), 0);
    }
}

// From the spreadsheet, a new password longer than the 100 bytes a connect
// can send is refused in the client API's words before anything is sent:
// set, every later connect would fail. One of 100 bytes of two-byte
// letters is set and connects; so is a 30-byte user refused one byte over.
TEST_P(VbaEndToEnd, ANewPasswordNoConnectCanSendIsRefused) {
    using SetPasswordFn = std::int32_t(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT);
    ASSERT_NO_FATAL_FAILURE(connect_sample());
    server_->clear_request_log();
    std::string password100;
    for (int i = 0; i < 50; ++i) password100 += "ř";
    {
        ui::Driver d;
        d.answer_message_box(ui::IDOK, "longer than its limit");
        Text new_password(password100 + "x", true);
        EXPECT_EQ(fn<SetPasswordFn>("CvnVLoginSetPassword")(missing(), new_password.v, missing(), missing(),
                                                            missing()),
                  1030021);
        ASSERT_EQ(d.message_boxes().size(), 1u) << ::testing::PrintToString(ui::ui_log());
        EXPECT_EQ(d.message_boxes()[0].text.rfind("Password is longer than its limit of 100 bytes", 0), 0u)
            << d.message_boxes()[0].text;
    }
    {
        ui::Driver d;
        d.answer_message_box(ui::IDOK, "longer than its limit");
        Text new_password("Nove-heslo-1", true);
        Text user(std::string(31, 'u'), true);
        Text server("127.0.0.1", true);
        Text old_password(kPassword, true);
        EXPECT_EQ(fn<SetPasswordFn>("CvnVLoginSetPassword")(missing(), new_password.v, old_password.v,
                                                            server.v, user.v),
                  1030009);
        ASSERT_EQ(d.message_boxes().size(), 1u) << ::testing::PrintToString(ui::ui_log());
    }
    EXPECT_TRUE(server_->request_log().empty()) << "nothing was sent";
    Text new_password(password100, true);
    ASSERT_EQ(
        fn<SetPasswordFn>("CvnVLoginSetPassword")(missing(), new_password.v, missing(), missing(), missing()),
        0);
    EXPECT_EQ(server_->requests(15024).size(), 1u);
    EXPECT_EQ(server_->model()->find_user("admin")->password, password100);
    Text user("admin", true);
    Text password(password100, true);
    Text server("127.0.0.1", true);
    Text application("Acme", true);
    Text database("Plan", false);
    EXPECT_EQ(
        fn<ConnectFn>("CvnVConnect")(missing(), user.v, password.v, server.v, application.v, database.v), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, VbaEndToEnd, ::testing::Values("5.0", "8.0"));

}  // namespace
}  // namespace cvn::excel
