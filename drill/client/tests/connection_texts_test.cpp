// The connection texts of a drill-through link as one table: keyword
// fields, prompt flags, entry lookup and removal (entries match only at the
// start or behind a ";"), and the login information read from and written
// into a context's texts.
#include "connection_texts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "cvn/drillsvc/service.hpp"
#include "cvn/dtapi/drill_sample.hpp"
#include "cvn/test/support.hpp"
#include "report_context.hpp"

namespace cvn::dtapi {
namespace {

// The connection string of the example: a context text, the service text
// with host, user and password, the prompt flags 2 and the data-source text
// with data source, user and password, separated by line feeds.
const std::string kExample =
    "Sales->East->Jan\n@@SYSSERVER=DSN=drillhost;UID=drill;PWD=svc-pw\n@@SYSDTPROMPT=2\n"
    "@@SYSSOURCE=DSN=Warehouse;UID=ann;PWD=src-pw;";

TEST(ConnectionTexts, KeywordFieldsAndPromptFlags) {
    struct Case {
        const char* name;
        std::string connection;
        std::string service;
        std::string source;
        std::uint16_t prompt;
    };
    const std::vector<Case> cases = {
        {"the example", kExample, "DSN=drillhost;UID=drill;PWD=svc-pw", "DSN=Warehouse;UID=ann;PWD=src-pw;",
         2},
        {"no keywords", "just text", "", "", 0},
        {"keywords in another order", "@@SYSSOURCE=S;@@SYSSERVER=H", "H", "S", 0},
        {"a keyword right behind another", "@@SYSSERVER=@@SYSSOURCE=x", "", "x", 0},
        {"a separator of two bytes is dropped whole", "@@SYSSERVER=h\xc3\xa9@@SYSDTPROMPT=1", "h", "", 1},
        {"prompt 12abc", "@@SYSDTPROMPT=12abc", "", "", 12},
        {"prompt without digits", "@@SYSDTPROMPT=x", "", "", 0},
        {"prompt 70000 keeps its low 16 bits", "@@SYSDTPROMPT=70000", "", "", 70000 & 0xFFFF},
        {"prompt beyond 32 bits", "@@SYSDTPROMPT=99999999999999999999", "", "", 0xFFFF},
        {"a keyword at the very end", "@@SYSSERVER=", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyword_field(c.connection, kServerKeyword), c.service);
        EXPECT_EQ(keyword_field(c.connection, kSourceKeyword), c.source);
        EXPECT_EQ(prompt_flags(c.connection), c.prompt);
    }
}

// The host asked for replaces the host entry alone; a text that is a bare
// host keeps the user and password entries it has.
TEST(ConnectionTexts, ReplacingTheHostEntryKeepsTheOthers) {
    struct Case {
        const char* name;
        std::string text;
        std::string replaced;
    };
    const std::vector<Case> cases = {
        {"host first", "DSN=a;UID=b;PWD=c", "DSN=h;UID=b;PWD=c"},
        {"host last", "UID=b;PWD=c;DSN=a", "UID=b;PWD=c;DSN=h"},
        {"host alone", "DSN=a", "DSN=h"},
        {"empty host value", "DSN=;UID=b", "DSN=h;UID=b"},
        {"no host entry: user and password kept", "UID=b;PWD=c;X=1", "DSN=h;UID=b;PWD=c"},
        {"a bare host", "somehost", "DSN=h"},
        {"empty text", "", "DSN=h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replace_entry(c.text, "DSN=", "h"), c.replaced);
    }
}

// A text that goes into a message shows no password value.
TEST(ConnectionTexts, MaskedTextsShowNoPasswordValue) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"host", "host"},
        {"PWD=secret", "PWD=***"},
        {"h;PWD=secret;UID=u", "h;PWD=***;UID=u"},
        {"h;pwd=a;Pwd=b", "h;pwd=***;Pwd=***"},
        {"PWD=", "PWD=***"},
        {"xPWD=y", "xPWD=***"},
        {"PW", "PW"},
        // A braced value is one value, its ";" and "}}" included; a brace
        // never closed runs to the end.
        {"h;PWD={a;b};UID=u", "h;PWD=***;UID=u"},
        {"PWD={a}}b;c};UID=u", "PWD=***;UID=u"},
        {"PWD= {a;b", "PWD=***"},
        // Both password keywords, in any case.
        {"h;PASSWORD=secret;Password={x;y}", "h;PASSWORD=***;Password=***"},
        // Blanks between the keyword and its "=", as the field's text drops
        // such an entry.
        {"h; PASSWORD ={secret;x};UID=u", "h; PASSWORD =***;UID=u"},
        {"h;pwd  =secret", "h;pwd  =***"},
        {"h;PWD x=y", "h;PWD x=y"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(masked(text), shown) << text;
}

TEST(ConnectionTexts, EntriesMatchAtTheStartOrBehindASemicolon) {
    struct Case {
        const char* name;
        std::string text;
        std::string name_;
        std::string value;
        std::string removed;
    };
    const std::vector<Case> cases = {
        {"first entry", "DSN=a;UID=b;PWD=c", "DSN=", "a", "UID=b;PWD=c"},
        {"password in the middle", "DSN=a;PWD=c;UID=b", "PWD=", "c", "DSN=a;UID=b"},
        {"password last, ended by ;", "DSN=a;UID=b;PWD=c;", "PWD=", "c", "DSN=a;UID=b;"},
        {"password last, not ended", "DSN=a;UID=b;PWD=c", "PWD=", "c", "DSN=a;UID=b;"},
        {"missing", "DSN=a;UID=b", "PWD=", "", "DSN=a;UID=b"},
        {"inside another name", "XDSN=a;DSN=b", "DSN=", "b", "XDSN=a;"},
        {"blanks behind the ;", "DSN=a; UID=b", "UID=", "b", "DSN=a; "},
        {"inside another entry's value", "UID=xPWD=y;DSN=h", "PWD=", "", "UID=xPWD=y;DSN=h"},
        {"empty value", "DSN=;UID=b", "DSN=", "", "UID=b"},
        {"empty text", "", "DSN=", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry_value(c.text, c.name_), c.value);
        EXPECT_EQ(remove_entry(c.text, c.name_), c.removed);
    }
}

std::string field(const char* f, std::size_t width) {
    return std::string(f, strnlen(f, width));
}

TEST(ConnectionTexts, ContextTextsAndLoginInformation) {
    ReportContext ctx(ContextSettings{});
    EXPECT_FALSE(ctx.transport_started());

    // Before a connection is set the record stays as it was.
    CvnDTInfo info{};
    std::strcpy(info.host, "untouched");
    ctx.get_info(info);
    EXPECT_STREQ(info.host, "untouched");

    ASSERT_TRUE(ctx.set_connection(std::vector<std::string>{"Sales", "East"}, kExample).ok());
    EXPECT_EQ(ctx.connection(), kExample);
    EXPECT_EQ(ctx.service_text(), "DSN=drillhost;UID=drill;PWD=svc-pw");
    EXPECT_EQ(ctx.prompt(), 2);
    EXPECT_EQ(ctx.source_text(), "DSN=Warehouse;UID=ann;");
    ctx.get_info(info);
    EXPECT_EQ(field(info.host, 31), "drillhost");
    EXPECT_EQ(field(info.source, 31), "Warehouse");
    EXPECT_EQ(field(info.user, 31), "ann");
    EXPECT_EQ(field(info.password, 31), "");
    EXPECT_EQ(info.prompt, 2);

    // Prompt flags 2: the user and password entries replaced.
    CvnDTInfo answers{};
    std::strcpy(answers.user, "bob");
    std::strcpy(answers.password, "bob-pw");
    ASSERT_TRUE(ctx.set_info(answers).ok());
    EXPECT_EQ(ctx.source_text(), "DSN=Warehouse;;UID=bob;PWD=bob-pw");
    EXPECT_EQ(ctx.service_text(), "DSN=drillhost;UID=drill;PWD=svc-pw");
    // An empty user keeps the user entry; the password entry is replaced
    // (the ";" that ended the entry before it stays).
    std::strcpy(answers.user, "");
    ASSERT_TRUE(ctx.set_info(answers).ok());
    EXPECT_EQ(ctx.source_text(), "DSN=Warehouse;;UID=bob;;PWD=bob-pw");

    // Prompt flags 1: the host entry of the service text is replaced, its
    // user and password entries stay. A second connection appends its
    // member strings.
    ASSERT_TRUE(ctx.set_connection(std::vector<std::string>{"Jan"},
                                   "@@SYSSERVER=DSN=h1;UID=u;PWD=p\n@@SYSDTPROMPT=1\n@@SYSSOURCE=DSN=s;PWD=q")
                    .ok());
    EXPECT_EQ(ctx.members(), (std::vector<std::string>{"Sales", "East", "Jan"}));
    EXPECT_EQ(ctx.source_text(), "DSN=s;PWD=q");
    std::strcpy(answers.host, "otherhost");
    ASSERT_TRUE(ctx.set_info(answers).ok());
    EXPECT_EQ(ctx.service_text(), "DSN=otherhost;UID=u;PWD=p");
    EXPECT_EQ(ctx.source_text(), "DSN=s;PWD=q");

    // A service text without DSN= and UID= is the host itself, cut to 30
    // characters in the record.
    ASSERT_TRUE(ctx.set_connection(std::vector<std::string>{}, "@@SYSSERVER=" + std::string(40, 'h')).ok());
    ctx.get_info(info);
    EXPECT_EQ(field(info.host, 31), std::string(30, 'h'));

    // Close empties everything but the last-error record.
    ctx.record_error(17, "kept");
    ctx.close();
    EXPECT_EQ(ctx.flags(), 0u);
    EXPECT_TRUE(ctx.members().empty());
    EXPECT_TRUE(ctx.connection().empty());
    EXPECT_TRUE(ctx.service_text().empty());
    EXPECT_EQ(ctx.prompt(), 0);
    EXPECT_EQ(ctx.last_error().text, "kept");
}

// The host field of the login dialog shows the host entry, or the whole
// service text when it has none, but never a password; a host typed with a
// ";" (which would add entries of its own to the service text) is refused
// and leaves the text as it was.
TEST(ConnectionTexts, TheHostShownHasNoPasswordAndATypedHostNoSemicolon) {
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"UID=drill;PWD=svc-pw", "UID=drill"},
        {"drillhost;pwd=svc-pw;UID=u", "drillhost;UID=u"},
        {"PWD=svc-pw", ""},
        {"h; PWD=a;PWD=b;", "h;"},
        {"DSN=h;PWD=svc-pw", "h"},
        {"plainhost", "plainhost"},
        {"drillhost;PWD={a;svc-pw};UID=u", "drillhost;UID=u"},
        {"drillhost;PWD={a}}b;svc-pw}", "drillhost"},
        {"drillhost;Password=svc-pw;UID=u", "drillhost;UID=u"},
        {"drillhost; PASSWORD ={svc-pw;x}", "drillhost"},
        {"drillhost;PASSWORDS=x", "drillhost;PASSWORDS=x"},
    };
    for (const auto& [text, host] : shown) {
        SCOPED_TRACE(text);
        EXPECT_EQ(without_passwords(text).find("svc-pw"), std::string::npos);
        ReportContext ctx(ContextSettings{});
        ASSERT_TRUE(
            ctx.set_connection(std::vector<std::string>{"Jan"}, "@@SYSSERVER=" + text + "\n@@SYSDTPROMPT=1")
                .ok());
        CvnDTInfo info{};
        ctx.get_info(info);
        EXPECT_EQ(field(info.host, 31), host);
    }

    ReportContext ctx(ContextSettings{});
    ASSERT_TRUE(
        ctx.set_connection(std::vector<std::string>{"Jan"}, "@@SYSSERVER=DSN=h1;UID=u;PWD=p\n@@SYSDTPROMPT=1")
            .ok());
    CvnDTInfo answers{};
    std::strcpy(answers.host, "h2;UID=admin;PWD=x");
    const Status s = ctx.set_info(answers);
    EXPECT_EQ(s.code(), CVNDT_NOT_ALLOWED);
    EXPECT_EQ(ctx.failure().text, "The Brevane Server name cannot contain \";\".");
    EXPECT_EQ(ctx.service_text(), "DSN=h1;UID=u;PWD=p");
    // A host typed with a leading brace or quote goes whole, braced: it
    // never runs on over the user and password entries after it.
    for (const char* typed : {"{h2", "\"h2", " {h2}"}) {
        SCOPED_TRACE(typed);
        std::strcpy(answers.host, typed);
        ASSERT_TRUE(ctx.set_info(answers).ok());
        EXPECT_EQ(entry_value(ctx.service_text(), "DSN="), typed);
        EXPECT_EQ(entry_value(ctx.service_text(), "UID="), "u");
        EXPECT_EQ(entry_value(ctx.service_text(), "PWD="), "p");
        EXPECT_TRUE(connection_text_fault(ctx.service_text()).empty());
    }
    // Without the host prompt the host is not taken, so nothing is refused.
    ASSERT_TRUE(ctx.set_connection(std::vector<std::string>{},
                                   "@@SYSSERVER=DSN=h1\n@@SYSDTPROMPT=2\n@@SYSSOURCE=DSN=s")
                    .ok());
    EXPECT_TRUE(ctx.set_info(answers).ok());
    EXPECT_EQ(ctx.service_text(), "DSN=h1");
}

// Every form a password entry takes in a link, read by one rule: the
// prompt for the data-source login takes every password entry out of the
// data-source text whole (";", "}}" and a doubled quote inside), and
// neither the host shown nor a message holds any piece of it.
TEST(ConnectionTexts, EveryPasswordFormIsTakenOutWholeAndNeverShown) {
    const char* const pieces[] = {"alpha", "bravo", "charlie", "delta"};
    struct Case {
        const char* name;
        std::string entry;
        bool pwd;  // the entry the login reads
    };
    const std::vector<Case> cases = {
        {"braced", "PWD={alpha;bravo}}charlie\"delta}", true},
        {"braced after blanks, lower case", "pwd= {alpha;bravo}}charlie\"delta}", true},
        {"a tab before the =", "PWD\t={alpha;bravo}}charlie\"delta}", true},
        {"blanks and a tab around the name", " \tPwd \t= {alpha;bravo}}charlie\"delta}", true},
        {"quoted", "PWD=\"alpha;bravo}charlie\"\"delta\"", true},
        {"PASSWORD, quoted", "Password=\"alpha;bravo}charlie\"\"delta\"", false},
        {"AuthPassword", "AuthPassword={alpha;bravo}}charlie\"delta}", false},
        {"ENCRYPTED_PWD with a tab", "ENCRYPTED_PWD\t={alpha;bravo}}charlie\"delta}", false},
    };
    const auto no_piece = [&](const std::string& text) {
        for (const char* p : pieces) EXPECT_EQ(text.find(p), std::string::npos) << text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry_value(c.entry, "PWD="), c.pwd ? "alpha;bravo}charlie\"delta" : "");
        no_piece(masked("h;" + c.entry));

        // The host shown: the whole service text, without the password.
        ReportContext shown(ContextSettings{});
        ASSERT_TRUE(shown
                        .set_connection(std::vector<std::string>{"East"},
                                        "@@SYSSERVER=drillhost;" + c.entry + ";UID=u\n@@SYSDTPROMPT=1")
                        .ok());
        CvnDTInfo info{};
        shown.get_info(info);
        EXPECT_EQ(field(info.host, 31), "drillhost;UID=u");

        // The data-source text when the user is asked for the password: the
        // link's password goes whole, and the one typed is the only one.
        ReportContext asked(ContextSettings{});
        ASSERT_TRUE(
            asked
                .set_connection(std::vector<std::string>{"East"},
                                "@@SYSSERVER=DSN=h\n@@SYSDTPROMPT=2\n@@SYSSOURCE=DSN=s;" + c.entry + ";UID=u")
                .ok());
        // What stood before the entry's name stays, as the entry's own
        // white space before it.
        const std::string lead = c.entry.substr(0, c.entry.find_first_not_of(" \t"));
        EXPECT_EQ(asked.source_text(), "DSN=s;" + lead + "UID=u");
        CvnDTInfo typed{};
        std::strcpy(typed.password, "typed");
        ASSERT_TRUE(asked.set_info(typed).ok());
        EXPECT_EQ(entry_value(asked.source_text(), "PWD="), "typed");
        no_piece(asked.source_text());
    }
}

// The service login sends the password of the link's service text whole,
// in each form it may take; one holding a ";", which the login request
// cannot carry, is refused before anything is sent rather than cut, and
// the refusal says so.
TEST(ConnectionTexts, TheServiceLoginSendsThePasswordWhole) {
    const std::string secret = "alpha}bravo\"charlie delta";
    cvn::test::Sandbox sandbox;
    drillsvc::ServiceOptions options = test::sample_options();
    options.sample_password = secret;
    drillsvc::Service service(options);
    std::string error;
    ASSERT_TRUE(service.start(error)) << error;
    std::filesystem::create_directories(sandbox.pevra() + "/bin");
    std::filesystem::copy_file(CVN_MDB_FILE, sandbox.pevra() + "/bin/corvane.mdb",
                               std::filesystem::copy_options::overwrite_existing);
    sandbox.dir().write("windows/win.ini", "[DRILLSVC]\r\nPORT=" + std::to_string(service.port()) + "\r\n");

    const std::string kSemicolon =
        "Login to Talvorin Brevane Server(\"127.0.0.1\") failed: its password cannot "
        "contain \";\".";
    const struct {
        const char* name;
        std::string entry;
        std::int32_t status;
        std::string text;
    } cases[] = {
        {"braced", "PWD={alpha}}bravo\"charlie delta}", 0, ""},
        {"lower case, a tab before the =", "pwd\t= {alpha}}bravo\"charlie delta}", 0, ""},
        {"quoted", "PWD=\"alpha}bravo\"\"charlie delta\"", 0, ""},
        {"a ; inside braces", "PWD={alpha;bravo}", CVNDT_LOGIN_FAILED, kSemicolon},
        {"a ; inside quotes", "PWD=\"alpha;bravo\"", CVNDT_LOGIN_FAILED, kSemicolon},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.clear_log();
        ReportContext ctx(read_context_settings());
        ASSERT_TRUE(ctx.set_connection(std::vector<std::string>{"East"},
                                       "@@SYSSERVER=DSN=127.0.0.1;UID=drill;" + c.entry + "\n@@SYSDTPROMPT=0")
                        .ok());
        EXPECT_EQ(ctx.service_login().code(), c.status) << ctx.failure().text;
        if (c.status != 0) EXPECT_EQ(ctx.failure().text, c.text);
        EXPECT_EQ(service.requests(drillsvc::kReqLogin).size(), c.status == 0 ? 1u : 0u);
    }
}

// A password (and user) typed at the data-source prompt goes into the
// data-source text whole: one that would end its entry early or lose its
// first character is braced, a plain one stays as typed, and the text
// reads back what was typed.
TEST(ConnectionTexts, TypedDataSourceLoginsGoWhole) {
    const struct {
        const char* name;
        const char* typed;
        const char* entry;  // as it stands in the text
    } cases[] = {
        {"plain", "s3cret-pw", "s3cret-pw"},
        {"a ; inside", "ab;cd", "{ab;cd}"},
        {"an entry of its own after a ;", "ab;UID=admin", "{ab;UID=admin}"},
        {"a leading brace", "{ab", "{{ab}"},
        {"a leading brace and a closing one", "{ab}", "{{ab}}}"},
        {"a closing brace and a ;", "a}b;c", "{a}}b;c}"},
        {"a leading quote", "\"ab", "{\"ab}"},
        {"a blank, then a brace", " {ab", "{ {ab}"},
        {"a brace and a quote inside only", "a{b\"c}", "a{b\"c}"},
        {"Czech, with a ;", "heslo;žluťoučký", "{heslo;žluťoučký}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportContext ctx(ContextSettings{});
        ASSERT_TRUE(ctx.set_connection(
                           std::vector<std::string>{"East"},
                           "@@SYSSERVER=DSN=h\n@@SYSDTPROMPT=2\n@@SYSSOURCE=DSN=Warehouse;UID=ann;PWD=old")
                        .ok());
        CvnDTInfo typed{};
        std::strcpy(typed.user, c.typed);
        std::strcpy(typed.password, c.typed);
        ASSERT_TRUE(ctx.set_info(typed).ok());
        EXPECT_EQ(ctx.source_text(), std::string("DSN=Warehouse;;UID=") + c.entry + ";PWD=" + c.entry);
        EXPECT_EQ(entry_value(ctx.source_text(), "PWD="), c.typed);
        EXPECT_EQ(entry_value(ctx.source_text(), "UID="), c.typed);
        EXPECT_EQ(entry_value(ctx.source_text(), "DSN="), "Warehouse");
    }
}

TEST(ConnectionTexts, NewContextsStartWithTheDefaultErrorText) {
    ReportContext ctx(ContextSettings{});
    EXPECT_EQ(ctx.last_error().number, 0);
    EXPECT_EQ(ctx.last_error().text, "Error Number = 0, No message string available.");
    ctx.record_error(900004, "");
    EXPECT_EQ(ctx.last_error().text, "Error Number = 900004, No message string available.");
}

}  // namespace
}  // namespace cvn::dtapi
