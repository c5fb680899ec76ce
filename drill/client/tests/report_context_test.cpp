// Report contexts made from the machine's settings against the
// drill-through test service: win.ini's SERVERNAME and PORT, the message
// database under PEVRAPATH or BRHOME (or none), the service login from the
// connection string, close and destroy, and two contexts beside a client
// API login.
#include "report_context.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "drill_world.hpp"

namespace cvn::dtapi::test {
namespace {

// Puts one entry on each line. The service login (UID=drill) and the data source login (UID=ann)
// have different passwords, and no entry names a port, so the port has to come from win.ini.
std::string link_for(const std::string& password = kPassword) {
    return std::string("Sales->East\n@@SYSSERVER=DSN=127.0.0.1;UID=drill;PWD=") + password +
           "\n@@SYSDTPROMPT=0\n@@SYSSOURCE=DSN=Warehouse;UID=ann;PWD=src-pw";
}

// A sandbox with the message database under <dir>/bin and win.ini naming
// the service's port.
class ContextWorld {
public:
    // With nullopt no win.ini is written, 0 stands for the started service's own port, and another
    // value is written as given. The service starts before the file is written so that
    // service.port() can be put into it. EXPECT is used because gtest's ASSERT macros return from
    // the function and do not compile in a constructor.
    explicit ContextWorld(std::optional<std::uint16_t> port) : service(sample_options()) {
        std::string error;
        EXPECT_TRUE(service.start(error)) << error;
        install_message_db(sandbox.pevra());
        if (port)
            sandbox.dir().write(
                "windows/win.ini",
                "[DRILLSVC]\r\nPORT=" + std::to_string(port == 0u ? service.port() : *port) + "\r\n");
    }
    // The secret check waits until the end of the test, so it covers the texts login() noted as
    // well as those a test pushed into seen itself.
    ~ContextWorld() {
        for (const std::string& t : seen) expect_no_secret(t);
    }
    // Static and given a directory, so that a test can also fill BRHOME, a long path or another
    // fixture's sandbox. Installing twice into one directory is allowed, because the copy
    // overwrites.
    static void install_message_db(const std::string& dir) {
        std::filesystem::create_directories(dir + "/bin");
        std::filesystem::copy_file(CVN_MDB_FILE, dir + "/bin/corvane.mdb",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Runs the service login, noting the failure texts.
    std::int32_t login(ReportContext& ctx) {
        // A failed login must leave the same number in the context's failure as in the returned
        // status. It notes two texts, the context's first and then the session's, so seen[0] is
        // the context's text after a first failed login; a successful login notes the session's
        // text alone.
        const Status s = ctx.service_login();
        if (!s.ok()) {
            EXPECT_EQ(ctx.failure().number, s.code());
            seen.push_back(ctx.failure().text);
        }
        seen.push_back(ctx.session().failure().text);
        return s.code();
    }

    cvn::test::Sandbox sandbox;
    drillsvc::Service service;
    std::vector<std::string> seen;
};

TEST(ReportContext, SettingsAndTheTransport) {
    // pevra and brhome say which variables are set. started is the expected result for three
    // things at once: a message database is found, the transport starts and the login succeeds.
    struct Case {
        const char* name;
        bool pevra;
        bool brhome;
        bool long_path;
        bool started;
    };
    const std::vector<Case> cases = {
        {"PEVRAPATH", true, false, false, true},
        {"BRHOME alone", false, true, false, true},
        {"neither", false, false, false, false},
        {"a message database path over 120 characters is taken whole", true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextWorld w(0);
        const std::string brhome = w.sandbox.dir().file("brhome");
        // The database is installed under both directories in every case, even when no variable
        // points there. The "neither" case therefore fails because of the missing variables and
        // not because of missing files.
        ContextWorld::install_message_db(brhome);
        std::string pevra = w.sandbox.pevra();
        // The two directory names alone give 110 + 1 + 100 = 211 characters, well over 120, while
        // each name stays below the usual limit of 255 for one path component.
        if (c.long_path) {
            // A TMPDIR of 80 characters and more gives such a path.
            pevra = w.sandbox.dir().file(std::string(110, 'p') + "/" + std::string(100, 'q'));
            ContextWorld::install_message_db(pevra);
        }
        // Both variables have to be in place before read_context_settings() runs, and they last
        // until the end of this pass of the loop.
        cvn::test::ScopedEnv pevra_env("PEVRAPATH", c.pevra ? std::optional(pevra) : std::nullopt);
        cvn::test::ScopedEnv brhome_env("BRHOME", c.brhome ? std::optional(brhome) : std::nullopt);
        const ContextSettings settings = read_context_settings();
        EXPECT_EQ(settings.service_name, "DRILLSVC");
        EXPECT_EQ(settings.port, w.service.port());
        EXPECT_EQ(settings.message_db.empty(), !c.started);
        if (c.long_path) EXPECT_EQ(settings.message_db, pevra + "\\bin\\corvane.mdb");
        // Declared after w, so the context is destroyed first and can still log out from a running
        // service.
        ReportContext ctx(settings);
        EXPECT_EQ(ctx.transport_started(), c.started);
        // Setting the connection works even without a started transport; the failure shows at the
        // login.
        ASSERT_TRUE(ctx.set_connection(std::vector<std::string>{"East"}, link_for()).ok());
        EXPECT_EQ(w.login(ctx), c.started ? 0 : CVNDT_LOGIN_FAILED);
        if (!c.started) {
            EXPECT_EQ(w.seen[0], "Login to Talvorin Brevane Server(\"127.0.0.1\") failed.");
            // The login failed before a connection was opened, although the service was running
            // and its port was known.
            EXPECT_EQ(w.service.connections(), 0u);
        }
    }
}

// The first block has no win.ini and shows the defaults. The second world writes its own files to
// check the name's length limit and then a login under another service name.
TEST(ReportContext, WinIniNamesTheServiceAndItsPort) {
    {
        ContextWorld w(std::nullopt);
        const ContextSettings defaults = read_context_settings();
        EXPECT_EQ(defaults.service_name, "DRILLSVC");
        EXPECT_EQ(defaults.port, 3388);
    }
    ContextWorld w(std::nullopt);
    // The section is found although its name is in mixed case, and a SERVERNAME of 40 characters
    // is cut to 30.
    w.sandbox.dir().write("windows/win.ini", "[DrillSvc]\r\nSERVERNAME=" + std::string(40, 'S') +
                                                 "\r\nPORT=" + std::to_string(w.service.port()) + "\r\n");
    EXPECT_EQ(read_context_settings().service_name, std::string(30, 'S'));
    w.sandbox.dir().write("windows/win.ini", "[DRILLSVC]\r\nSERVERNAME=DTSVC\r\nPORT=" +
                                                 std::to_string(w.service.port()) + "\r\n");
    // Settings are read again after the file was rewritten; the ones read earlier would still hold
    // the old name.
    const ContextSettings settings = read_context_settings();
    EXPECT_EQ(settings.service_name, "DTSVC");
    ReportContext ctx(settings);
    EXPECT_EQ(ctx.session().service_name(), "DTSVC");
    ASSERT_TRUE(ctx.set_connection(std::vector<std::string>{"East"}, link_for()).ok());
    EXPECT_EQ(w.login(ctx), 0);
    EXPECT_EQ(w.service.requests(drillsvc::kReqLogin).size(), 1u);
}

TEST(ReportContext, ServiceLoginFailures) {
    ContextWorld w(0);
    const std::string kNoServer =
        "Login to Talvorin Brevane Server failed: a connection text without a server entry holds a password, "
        "which is never sent as a server name.";
    // number is expected both as the returned code and as the failure's number, and text is the
    // complete failure text.
    struct Case {
        const char* name;
        std::string connection;
        std::int32_t number;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no service text", "@@SYSSOURCE=DSN=x", CVNDT_EMPTY_SERVICE,
         "Talvorin Brevane name cannot be empty string."},
        {"a wrong password", link_for("wrong"), CVNDT_LOGIN_FAILED,
         "Login to Talvorin Brevane Server(\"127.0.0.1\") failed."},
        {"a whole-text host with a ;: named as given", "@@SYSSERVER=127.0.0.1;X=1", CVNDT_LOGIN_FAILED,
         "Login to Talvorin Brevane Server(\"127.0.0.1;X=1\") failed."},
        {"a whole-text host with a password entry: refused, no name quoted",
         std::string("@@SYSSERVER=127.0.0.1;PWD=") + kPassword + ";pwd=x", CVNDT_LOGIN_FAILED, kNoServer},
        {"only a password entry, never sent as the host's name",
         std::string("@@SYSSERVER=PWD=") + kPassword + "\n@@SYSDTPROMPT=0", CVNDT_LOGIN_FAILED, kNoServer},
        {"only a braced password entry", std::string("@@SYSSERVER= pwd = {") + kPassword + "}",
         CVNDT_LOGIN_FAILED, kNoServer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context for each case, so no failure text or login state carries over. It is
        // destroyed at the end of the pass, before the request counts below are taken.
        ReportContext ctx(read_context_settings());
        ASSERT_TRUE(ctx.set_connection(std::vector<std::string>{"East"}, c.connection).ok());
        EXPECT_EQ(ctx.service_login().code(), c.number);
        EXPECT_EQ(ctx.failure().number, c.number);
        EXPECT_EQ(ctx.failure().text, c.text);
        // service_login() is called directly here and not through w.login(), so the text has to be
        // noted by hand for the secret check.
        w.seen.push_back(ctx.failure().text);
    }
    // Only the wrong password reached the service; destroying a context
    // whose login failed sends nothing more.
    EXPECT_EQ(w.service.request_count(), 1u);
    EXPECT_EQ(w.service.closing_requests(), 1u);
}

TEST(ReportContext, CloseLogsOutAndDestroyEndsTheTransport) {
    ContextWorld w(0);
    // Held by pointer so that the test can destroy it midway and still ask the service what it
    // received.
    auto ctx = std::make_unique<ReportContext>(read_context_settings());
    ASSERT_TRUE(ctx->set_connection(std::vector<std::string>{"East"}, link_for()).ok());
    ASSERT_EQ(w.login(*ctx), 0);
    EXPECT_NE(ctx->session().session_id(), kNoSessionId);
    ctx->close();
    EXPECT_EQ(w.service.requests(drillsvc::kReqLogout).size(), 1u);
    // close() ends the login but not the context: the same object takes a connection and logs in
    // again below.
    EXPECT_EQ(ctx->session().session_id(), kNoSessionId);

    // A context destroyed while logged in logs out first.
    ASSERT_TRUE(ctx->set_connection(std::vector<std::string>{"East"}, link_for()).ok());
    ASSERT_EQ(w.login(*ctx), 0);
    ctx.reset();
    EXPECT_EQ(w.service.requests(drillsvc::kReqLogout).size(), 2u);
    // Logins and logouts alike were each followed by a closing request, also for the logout sent
    // during destruction.
    EXPECT_EQ(w.service.closing_requests(), w.service.request_count());
}

TEST(ReportContext, TwoContextsBesideAClientApiLogin) {
    cvn::test::ApiWorld api;
    testserver::ServerOptions o;
    o.passwords.passwords = {{"admin", "Api-admin-pw-3"}};
    testserver::Server server(o);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    drillsvc::Service service(sample_options());
    ASSERT_TRUE(service.start(error)) << error;
    // Both files go into the API fixture's sandbox and must be there before the first
    // read_context_settings().
    api.sandbox.dir().write("windows/win.ini",
                            "[DRILLSVC]\r\nPORT=" + std::to_string(service.port()) + "\r\n");
    ContextWorld::install_message_db(api.sandbox.pevra());

    // Context a logs in before the client API starts and b after it, so both orders are covered.
    auto a = std::make_unique<ReportContext>(read_context_settings());
    ASSERT_TRUE(a->transport_started());
    ASSERT_TRUE(a->set_connection(std::vector<std::string>{"East"}, link_for()).ok());
    ASSERT_TRUE(a->service_login().ok());
    CVN_HINSTANCE h = nullptr;
    CVN_HCTX api_ctx = api.start_and_login(server.agent_port(), "Api-admin-pw-3", "Acme", "Plan", h);
    ASSERT_NE(api_ctx, nullptr);
    // Declared after the service, so b is destroyed while the service still runs and its logout
    // can be answered.
    ReportContext b(read_context_settings());
    ASSERT_TRUE(b.set_connection(std::vector<std::string>{"West"}, link_for()).ok());
    ASSERT_TRUE(b.service_login().ok());
    EXPECT_NE(a->session_block(), b.session_block());

    std::vector<WireEntry> out;
    ASSERT_TRUE(a->session().list_reports(a->connection(), a->members(), nullptr, out).ok());
    EXPECT_EQ(out.size(), 2u);
    // The same vector held two entries from East; a size of 1 shows that the list is replaced, not
    // appended to.
    ASSERT_TRUE(b.session().list_reports(b.connection(), b.members(), nullptr, out).ok());
    EXPECT_EQ(out.size(), 1u);
    std::uint16_t access = 0;
    // The API login must still work while both contexts are logged in.
    EXPECT_EQ(CvnSetActive(api_ctx, "Acme", "Plan", &access), 0);

    // Each context ends its own transport only.
    a.reset();
    ASSERT_TRUE(b.session().list_reports(b.connection(), b.members(), nullptr, out).ok());
    EXPECT_EQ(CvnLogout(api_ctx), 0);
    // The log covers the requests of both contexts: none was refused, and no logged item shows the
    // service password.
    for (const auto& e : service.log()) {
        EXPECT_EQ(e.refused, "");
        for (const auto& item : e.items) EXPECT_EQ(item.text().find(kPassword), std::string::npos);
    }
}

}  // namespace
}  // namespace cvn::dtapi::test
