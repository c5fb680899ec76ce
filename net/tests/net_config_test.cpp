// The network keys of corvane.cfg read by nxNetInit: every clamp and
// default, the tokenizer's separators and limits, and the NodeName
// placeholder that must never become a connect target.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "cvnnet_msg.h"
#include "cvnutil_xcpt.h"
#include "cvn/test/other_user.hpp"
#include "transport_fixture.hpp"

using cvn::test::NetSession;
using cvn::test::node_of;

namespace {

// The eight numeric settings are compared as one value, so a case for one key also fails when that
// key disturbs another setting. settings_of and kDefaults fill the fields by position, so a change
// of their order here has to be made in both.
struct Settings {
    std::uint32_t buffer_size, delay, retry_count, pipe_timeout;
    std::uint16_t agent_port, port_begin, port_end, port_step;
    bool operator==(const Settings&) const = default;
};

// GoogleTest finds this operator through the namespace it shares with Settings and prints both
// sides of a failed EXPECT_EQ with it; without it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const Settings& s) {
    return os << "{buffer " << s.buffer_size << ", delay " << s.delay << ", retry " << s.retry_count
              << ", pipe " << s.pipe_timeout << ", ports " << s.agent_port << " " << s.port_begin << " "
              << s.port_end << " " << s.port_step << "}";
}

// Braces refuse a narrowing conversion, so a field of the session block that becomes wider than
// its counterpart in Settings stops the build here instead of being cut silently.
Settings settings_of(const CvnSessionBlock& sb) {
    return {sb.buffer_size,       sb.delay,           sb.retry_count, sb.pipe_connect_timeout, sb.agent_port,
            sb.server_port_begin, sb.server_port_end, sb.port_step};
}

const Settings kDefaults{4096, 200, 600, 30, 1423, 32768, 33768, 5};

// File bytes as written, NUL bytes included.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, hence N - 1. The length has to be passed: built from the
    // pointer alone, a string would end at the first NUL, and a text that starts with "\0zz" would
    // come out empty.
    return std::string(text, N - 1);
}

// The change is made on a copy, so a case states just the fields that its file moves away from the
// defaults and kDefaults itself stays as it is.
Settings with(std::function<void(Settings&)> change) {
    Settings s = kDefaults;
    change(s);
    return s;
}

}  // namespace

// No file is written before init, so the 0 it must return also shows that a missing corvane.cfg is
// no error.
TEST(NetConfig, NoFileGivesTheDefaults) {
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    EXPECT_EQ(settings_of(s.sb), kDefaults);
}

TEST(NetConfig, KeysClampsAndSeparators) {
    struct Case {
        const char* name;
        std::string file;
        Settings want;
    };
    // Two tokens here and 98 from the loop make 100. The line comes to 17 + 10 * 3 + 88 * 4 = 399
    // bytes, under the limit of 499, so the case tests the number of tokens and not the length of
    // the line.
    std::string hundred_tokens = "NetRetryCount 900";
    for (int i = 0; i < 98; ++i) hundred_tokens += " t" + std::to_string(i);
    // The long lines are built around the limit of 499 bytes. "; " and 497 letters fill it
    // exactly, so an "AgentPort 1" glued on starts at byte 500 and must be dropped, while a line
    // end in that place leaves the next line to be read normally. In the last case 2 + 494 bytes
    // put the NUL at byte 497 and "zz" at 498 and 499, so the line end again comes right after a
    // full buffer.
    const Case kCases[] = {
        {"NetDelay in small letters below the floor", "netdelay 50\n",
         with([](Settings& s) { s.delay = 100; })},
        {"NetDelay negative", "NetDelay -5\n", with([](Settings& s) { s.delay = 100; })},
        {"NetDelay kept", "NetDelay 250\n", with([](Settings& s) { s.delay = 250; })},
        {"NetBufferSize above the cap", "NetBufferSize 70000\n",
         with([](Settings& s) { s.buffer_size = 65534; })},
        {"NetBufferSize below the floor", "NetBufferSize 100\n",
         with([](Settings& s) { s.buffer_size = 2048; })},
        {"NetBufferSize negative is a large unsigned", "NetBufferSize -1\n",
         with([](Settings& s) { s.buffer_size = 65534; })},
        {"NetBufferSize kept", "NetBufferSize 8192\n", with([](Settings& s) { s.buffer_size = 8192; })},
        {"NetRetryCount below the floor", "NetRetryCount 10\n",
         with([](Settings& s) { s.retry_count = 300; })},
        {"NetRetryCount kept", "NetRetryCount 1000\n", with([](Settings& s) { s.retry_count = 1000; })},
        {"NetNPConnectTimeout below the floor", "NetNPConnectTimeout 2\n",
         with([](Settings& s) { s.pipe_timeout = 5; })},
        {"AgentPort after a comma", "AgentPort,2000\n", with([](Settings& s) { s.agent_port = 2000; })},
        {"AgentPort beyond 16 bits is refused, not cut to 4464", "AgentPort 70000\n", kDefaults},
        {"a refused port keeps the earlier line's", "AgentPort 2000\nAgentPort 70000\nAgentPort abc\n",
         with([](Settings& s) { s.agent_port = 2000; })},
        {"AgentPort 65535 is a port", "AgentPort 65535\n", with([](Settings& s) { s.agent_port = 65535; })},
        {"negative and glued ports are refused", "AgentPort -1\nAgentPort=1499\nPortInc abc\n", kDefaults},
        {"a port followed by letters is read as atol reads it",
         "AgentPort 1499abc\nServerPortBegin +40000x\n", with([](Settings& s) {
             // Reading stops at the first character that is no digit, after an optional sign:
             // "1499abc" gives 1499 and "+40000x" gives 40000. This differs from "abc", which has
             // no digits and leaves a port at its earlier value.
             s.agent_port = 1499;
             s.port_begin = 40000;
         })},
        {"a misspelt key sets nothing", "AgentPrt 1499\nNetDelays 900\n", kDefaults},
        {"the tail of a long line is no setting", "; " + std::string(497, 'c') + "AgentPort 1\n", kDefaults},
        {"a line that fills the buffer exactly ends there",
         "; " + std::string(497, 'c') + "\nAgentPort 2000\n", with([](Settings& s) { s.agent_port = 2000; })},
        {"AgentPort 0 leaves the default", "AgentPort 0\n", kDefaults},
        {"server ports and step", "ServerPortBegin 40000\nServerPortEnd\t41000\nPortInc 10\n",
         with([](Settings& s) {
             // The value of ServerPortEnd follows a tab, so this case covers the tab as a
             // separator along with the three keys.
             s.port_begin = 40000;
             s.port_end = 41000;
             s.port_step = 10;
         })},
        {"later lines override earlier ones", "NetDelay 300\nNetDelay 400\n",
         with([](Settings& s) { s.delay = 400; })},
        {"a key without a value reads as 0", "NetDelay\n", with([](Settings& s) { s.delay = 100; })},
        {"a port key without a value keeps the default", "AgentPort\n", kDefaults},
        {"leading blanks and control bytes are skipped, CRLF ends a line", "  \x01 NetDelay 500\r\n",
         with([](Settings& s) { s.delay = 500; })},
        {"a line of 100 tokens applies its key", hundred_tokens + "\n",
         with([](Settings& s) { s.retry_count = 900; })},
        {"other keys and comments are ignored", "; NetDelay 900\nNetDelayX 900\nFoo 1\n# PortInc 9\n",
         kDefaults},
        {"the last line needs no line end", "PortInc 7", with([](Settings& s) { s.port_step = 7; })},
        {"a NUL byte costs no following line", bytes("x\x01\xfe\xff\0zz\nAgentPort 2000\n"),
         with([](Settings& s) { s.agent_port = 2000; })},
        {"a NUL byte ends the text of its line", bytes("NetDelay 300\0PortInc 9\nNetRetryCount 900\0\n"),
         with([](Settings& s) {
             // "PortInc 9" stands behind the NUL on the same line and must not be applied, so
             // port_step stays 5 in the expected value; the line after it is read as usual.
             s.delay = 300;
             s.retry_count = 900;
         })},
        {"a NUL byte near the buffer's end", bytes("; ") + std::string(494, 'c') + bytes("\0zz\nPortInc 7\n"),
         with([](Settings& s) { s.port_step = 7; })},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new session for each case keeps a setting or a file of one case from reaching the
        // next. A failed ASSERT_EQ below leaves the whole test, so the cases after it do not run.
        NetSession s;
        s.write_config(c.file);
        ASSERT_EQ(s.init(), 0);
        EXPECT_EQ(settings_of(s.sb), c.want);
    }
}

// What a user sees of a line that cannot be read as written: one warning
// (level 3, the start goes on) naming the file and the line, and the line
// itself; lines of other readers' keys and comments say nothing.
TEST(NetConfig, UnreadableLinesAreReportedWithFileAndLine) {
    struct Case {
        const char* name;
        std::string file;
        std::uint32_t number;  // 0: no warning
        std::string text;      // after "<file>, line "
    };
    const Case kCases[] = {
        {"a key glued to its value", "NetDelay 300\nAgentPort=1499\n", 1040024,
         "2: [AgentPort=1499] is no setting (a key, a blank and its value) and is ignored"},
        {"a junk line", "AgentPort 1499\n\n  !!! what is this\r\n", 1040024,
         "3: [!!! what is this] is no setting (a key, a blank and its value) and is ignored"},
        {"a port that is not a number", "AgentPort abc\n", 1040025,
         "1: [AgentPort abc] is ignored: a port is a number from 1 to 65535"},
        {"a port beyond 16 bits", "agentport 70000\n", 1040025,
         "1: [agentport 70000] is ignored: a port is a number from 1 to 65535"},
        {"a server port below 0", "ServerPortEnd -5\n", 1040025,
         "1: [ServerPortEnd -5] is ignored: a port is a number from 1 to 65535"},
        {"a port key without a value", "PortInc\n", 1040025,
         "1: [PortInc] is ignored: a port is a number from 1 to 65535"},
        {"a delay that is not wholly a number", "NetDelay 2s\n", 1040026,
         "1: the value of [NetDelay 2s] is not wholly a number: its leading digits are read (none: 0)"},
        {"a port followed by letters", "NetDelay 300\nAgentPort 1499abc\n", 1040026,
         "2: the value of [AgentPort 1499abc] is not wholly a number: its leading digits are read (none: 0)"},
        {"a misspelt key", "NetDelay 300\nAgentPrt 1499\n", 1040041,
         "2: [AgentPrt 1499] is ignored: is its key a misspelling of AgentPort?"},
        {"a misspelt long key", "ServrPortBegn 40000\n", 1040041,
         "1: [ServrPortBegn 40000] is ignored: is its key a misspelling of ServerPortBegin?"},
        {"a line that starts with a number", "1499\n", 1040024,
         "1: [1499] is no setting (a key, a blank and its value) and is ignored"},
        {"a line of bytes no token is made of", "AgentPort 1499\n\x01\xff\xfe\n", 1040024,
         "2: [\\x01\\xff\\xfe] is no setting (a key, a blank and its value) and is ignored"},
        {"a NUL byte", bytes("NetDelay 300\n; \0zz\nAgentPort 2000\n"), 1040046,
         "2: character 3 is a NUL byte, which ends what is read of the line; the rest of the line is "
         "ignored"},
        {"other readers' keys, comments and blank lines",
         "ServerOnlyKey 12\n; note\n# note\n\nAgentPort 0\nAGENTDESC x\nPort 9\n", 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NetSession s;
        s.write_config(c.file);
        ASSERT_EQ(s.init(), 0);
        const auto got = s.capture.messages();
        if (c.number == 0) {
            // The streamed part is evaluated only when the expectation fails, that is when got
            // holds a message, so front() is not called on an empty list.
            EXPECT_TRUE(got.empty()) << got.front().text;
            continue;
        }
        // Exactly one message is required: a second warning for the same line would be an error as
        // well, and the checks below index got[0], which needs the list not to be empty.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].number, c.number);
        EXPECT_EQ(got[0].level, CVN_MSG_WARNING);
        EXPECT_EQ(got[0].text, s.sandbox.dir().path() + "/pevra/bin/corvane.cfg, line " + c.text);
        // The header has to carry the severity as a word next to the number, for example
        // "/Warning(1040024)".
        EXPECT_NE(got[0].header.find("/Warning(" + std::to_string(c.number) + ")"), std::string::npos)
            << got[0].header;
    }
}

// A line is shown as a terminal can show it: a control character (below
// 32, 127, U+0080 to U+009F) and each byte that makes no UTF-8 character as
// \xNN, so that nothing in the file moves the cursor, clears the screen or
// starts a terminal's command; tabs and well-formed characters (Czech
// letters up to the line's limit of 499 bytes) stand as they are, and a
// character the limit splits is left out.
TEST(NetConfig, ALineIsShownWithItsControlBytesEscaped) {
    // "ř" takes two bytes in UTF-8, so the line is 1 + 249 * 2 = 499 bytes long. The leading "="
    // makes it a line that is no setting, which is what gets it quoted in a warning.
    const std::string czech = "=" + [] {
        std::string t;
        for (int i = 0; i < 249; ++i) t += "ř";
        return t;
    }();  // 499 bytes: the line's limit
    struct Case {
        const char* name;
        std::string line;
        std::string shown;
    };
    // The doubled backslashes in the expected texts stand for the visible characters \xNN, not for
    // the byte itself. The C1 case splits its literal before "2J" because a hex escape takes in
    // all hex digits that follow: "\x9b2J" would be read as the escape \x9b2.
    const Case kCases[] = {
        {"an escape sequence that clears the screen", "Agent\x1b[2J\x1b[HPort=1499",
         "Agent\\x1b[2J\\x1b[HPort=1499"},
        {"a bell, a backspace and DEL", "=\a\bx\x7f", "=\\x07\\x08x\\x7f"},
        {"a carriage return inside the line", "=ab\rcd", "=ab\\x0dcd"},
        {"C1 controls as UTF-8 (CSI, NEL)",
         "=\xc2\x9b"
         "2J\xc2\x85",
         "=\\xc2\\x9b2J\\xc2\\x85"},
        {"invalid UTF-8: a stray continuation, an overlong slash, a surrogate, a cut sequence",
         "=\x80/\xc0\xaf/\xed\xa0\x80/\xe2\x82", "=\\x80/\\xc0\\xaf/\\xed\\xa0\\x80/\\xe2\\x82"},
        {"Czech and a tab stand as they are", "=žluťoučký\tkůň", "=žluťoučký\tkůň"},
        {"four-byte characters stand as they are", "=\xf0\x9f\x98\x80", "=\xf0\x9f\x98\x80"},
        {"Czech at the line's limit", czech, czech},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NetSession s;
        // A CR LF line end, but for the line at the limit, which its CR
        // would take past it.
        s.write_config("NetDelay 300\n" + c.line + (c.line.size() < 499 ? "\r\n" : "\n"));
        ASSERT_EQ(s.init(), 0);
        const auto got = s.capture.messages();
        // One message also means that the CR of the line end and the escaped bytes cause no
        // warning of their own.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].number, 1040024u);
        EXPECT_EQ(got[0].text, s.sandbox.pevra() + "/bin/corvane.cfg, line 2: [" + c.shown +
                                   "] is no setting (a key, a blank and its value) and is ignored");
    }

    // Past the limit, the character the 499th byte splits is not shown.
    NetSession s;
    s.write_config("=" + czech + "\n");
    ASSERT_EQ(s.init(), 0);
    const auto got = s.capture.messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].number, 1040045u);
    // Of the 499 bytes read, 498 are shown: the added "=", then 497 bytes of czech, which are its
    // own "=" and 248 whole letters. The warning about the length comes first, the one about the
    // form second.
    EXPECT_EQ(got[1].text, s.sandbox.pevra() + "/bin/corvane.cfg, line 1: [=" + czech.substr(0, 497) +
                               "] is no setting (a key, a blank and its value) and is ignored");
}

// A line longer than the reader takes: one warning naming it and the
// limit, its tail no line of its own, the lines after it counted on.
TEST(NetConfig, ALongLineIsReportedOnceAndItsTailIgnored) {
    NetSession s;
    // The tail holds a complete "AgentPort 1" after a blank, so a reader that took the tail for a
    // new line would set port 1. The long line is a comment, so its length is the one thing to
    // report about it.
    s.write_config("NetDelay 300\n; " + std::string(600, 'x') + " AgentPort 1\nAgentPort 99999\n");
    ASSERT_EQ(s.init(), 0);
    // The default shows that neither the 1 in the tail nor the 99999 of the next line was taken.
    EXPECT_EQ(s.sb.agent_port, 1423);
    const auto got = s.capture.messages();
    const std::string file = s.sandbox.pevra() + "/bin/corvane.cfg";
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].number, 1040045u);
    EXPECT_EQ(got[0].level, CVN_MSG_WARNING);
    EXPECT_EQ(got[0].text,
              file + ", line 2: only the first 499 characters of the line are read; the rest is ignored");
    EXPECT_EQ(got[1].text,
              file + ", line 3: [AgentPort 99999] is ignored: a port is a number from 1 to 65535");
}

// Where no file is read, what the user may have meant is named: PEVRAPATH
// naming no folder, the file beside bin instead of in it, and a file that
// is there but cannot be read (a folder of that name) is not taken as missing.
TEST(NetConfig, AFileNotReadIsNamed) {
    // arrange prepares the folders or the environment of a session that exists but has not been
    // initialised. text builds the expected message from the sandbox's path, which is known only
    // at run time.
    struct Case {
        const char* name;
        std::function<void(const NetSession&)> arrange;
        std::uint32_t number;  // 0: no warning
        std::function<std::string(const std::string& pevra)> text;
    };
    const Case kCases[] = {
        {"no file at all says nothing", [](const NetSession&) {}, 0, nullptr},
        {"the file beside bin",
         [](const NetSession& s) { s.sandbox.dir().write("pevra/corvane.cfg", "AgentPort 1499\n"); }, 1040042,
         [](const std::string& p) {
             return p + "/corvane.cfg is not read: the settings are read from " + p + "/bin/corvane.cfg";
         }},
        {"PEVRAPATH naming a missing folder",
         [](const NetSession& s) { ::setenv("PEVRAPATH", (s.sandbox.pevra() + "/missing").c_str(), 1); },
         1040043,
         [](const std::string& p) {
             // The value set above ends without a slash, yet the message shows "/missing/]": the
             // folder is named with the slash that is added to it.
             return "PEVRAPATH names [" + p + "/missing/], which is no folder: no settings are read from " +
                    p + "/missing/bin/corvane.cfg";
         }},
        {"corvane.cfg a folder",
         [](const NetSession& s) { ::mkdir((s.sandbox.pevra() + "/bin/corvane.cfg").c_str(), 0755); },
         1040044,
         [](const std::string& p) {
             // Error 21 is EISDIR on Linux, the error for reading a folder as if it were a file.
             return p +
                    "/bin/corvane.cfg cannot be read, and the settings' defaults are used: system error 21 "
                    "(Is a directory)";
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NetSession s;
        c.arrange(s);
        ASSERT_EQ(s.init(), 0);
        // The defaults are expected in all four cases; for the file beside bin this means that its
        // AgentPort 1499 is reported but not applied.
        EXPECT_EQ(settings_of(s.sb), kDefaults);
        const auto got = s.capture.messages();
        if (c.number == 0) {
            EXPECT_TRUE(got.empty()) << got.front().text;
            // The case without a warning has no text function, and calling an empty std::function
            // throws, so the loop has to move on before the comparison below.
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].number, c.number);
        EXPECT_EQ(got[0].level, CVN_MSG_WARNING);
        EXPECT_EQ(got[0].text, c.text(s.sandbox.pevra()));
    }
}

// A corvane.cfg another user cannot read is named with what stops it: the
// file's owner and mode and the user reading, never taken as missing.
TEST(NetConfig, AFileTheUserCannotReadIsNamedWithItsOwnerAndMode) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to become a second user";
    NetSession s;
    s.write_config("AgentPort 1499\n");
    // The second user must be able to pass through each folder on the way. With a closed folder
    // the lookup itself would fail, and the test would no longer depend on the mode of the file.
    for (const std::string& dir : {s.sandbox.dir().path(), s.sandbox.pevra(), s.sandbox.pevra() + "/bin"})
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string file = s.sandbox.pevra() + "/bin/corvane.cfg";
    // Mode 0600 leaves reading to the owner, which is user 0 because the test runs as root when it
    // creates the file.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const std::string want =
        file +
        " cannot be read, and the settings' defaults are used: system error 13 (Permission "
        "denied); the file is owner 0's, mode 0600, and this user is " +
        std::to_string(cvn::test::kOtherUid);
    // The numbers returned tell which step failed: 2 when nxNetInit fails, 3 when the warning is
    // missing or worded differently, 4 when the port of the unreadable file was applied after all.
    const int rc = cvn::test::as_other_user([&] {
        // A static variable can be used in the message callback without a capture, which keeps
        // that lambda convertible to a plain function pointer.
        static std::string seen;
        CvnSessionBlock sb{};
        // This session block is set up by hand, without the fixture's init. Allocator, status pair
        // and message function have to be in place before nxNetInit, because the warning is raised
        // while it runs.
        cvn::net::use_builtin_allocator(sb);
        CvnSdStatus pair{};
        sb.status_pair = &pair;
        sb.message_fn = [](std::uint32_t, std::uint32_t number, std::uint16_t, const char*,
                           const char* text) {
            if (number == 1040044) seen = text;
            return 0;
        };
        if (nxNetInit(&sb, CVN_MDB_FILE) != 0) return 2;
        // The port is looked at before nxNetTerm, so the result does not depend on what the block
        // holds after the session has ended.
        const bool defaults = sb.agent_port != 1499;
        (void)nxNetTerm(&sb);
        if (seen != want) {
            std::fprintf(stderr, "seen: [%s]\n", seen.c_str());
            return 3;
        }
        return defaults ? 0 : 4;
    });
    EXPECT_EQ(rc, 0);
}

TEST(NetConfig, NodeNameSetsTheLocalHostAndServerName) {
    NetSession s;
    // The name is longer than the 30 characters that are kept, so the test also covers the cut: 40
    // are written and 30 come back, from nxNetGetLocalHost and in the server field alike.
    s.write_config("NodeName " + std::string(40, 'n') + "\n");
    ASSERT_EQ(s.init(), 0);
    // Room for 30 characters and the closing NUL.
    char host[31] = {};
    ASSERT_EQ(nxNetGetLocalHost(&s.sb, host), 0);
    EXPECT_EQ(std::string(host), std::string(30, 'n'));
    EXPECT_EQ(std::string(s.sb.server), std::string(30, 'n'));
}

TEST(NetConfig, NodeNameWithoutValueIsThePlaceholderButNeverAConnectTarget) {
    NetSession s;
    s.write_config("NodeName\n");
    ASSERT_EQ(s.init(), 0);
    EXPECT_STREQ(s.sb.server, "xxxxx");
    s.fake_resolver({});
    ASSERT_EQ(nxNetSetName(&s.sb, nullptr, "CORVANE0", nullptr, 0), 0);
    // A copy, so that the name handed to nxNetConnect does not point into the session block the
    // call works on.
    const std::string server = s.sb.server;
    EXPECT_EQ(nxNetConnect(&s.sb, server.c_str(), "CORVANE0"), CVNNET_SOCK_RESOLVE);
    // The connect must fail before any name is looked up: an empty list means that the resolver
    // was not asked for "xxxxx".
    EXPECT_TRUE(s.resolved.empty());
    ASSERT_EQ(s.capture.size(), 1u);
    EXPECT_NE(s.capture.messages()[0].text.find("resolving host [xxxxx:"), std::string::npos);
    // The node exists after the refused connect but must not count as connected.
    EXPECT_EQ(node_of(s.sb)->connected, 0);
}

// ExceptionLogOverwrite sets the exception log's mode: two crashes of
// processes that read the key each write a log, FALSE into the next free
// number, TRUE into log00001 again. Each child starts from the other mode,
// so only the key can make the difference.
TEST(NetConfig, ExceptionLogOverwriteSetsTheLogMode) {
    struct Case {
        const char* value;
        std::uint8_t before;  // the mode the child sets before nxNetInit
        bool want_second;     // log00002.xcp written by the second crash
    };
    // "false" and "True" show that the case of the letters does not matter. The mode set
    // beforehand is the opposite of the one the key asks for: 1 overwrites, 0 keeps earlier logs.
    const Case kCases[] = {
        {"FALSE", 1, true},
        {"false", 1, true},
        {"TRUE", 0, false},
        {"True", 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        NetSession s;
        s.write_config(std::string("ExceptionLogOverwrite ") + c.value + "\n");
        // Both crashes share the sandbox of one session, so the second process finds the log of
        // the first and has to choose between replacing it and taking the next number.
        for (int crash = 0; crash < 2; ++crash) {
            // Output still buffered at the fork would exist in both processes and could be written
            // twice.
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(STDOUT_FILENO);  // the handler's notes are not this test's output
                (void)nxXcptSetOverwrite(c.before);
                // The key is read in the child, after the opposite mode was set there; the parent
                // never calls init. _exit ends the child without the exit handlers and buffered
                // output inherited from the test program.
                if (s.init() != 0) ::_exit(2);
                nxXcptRegisterHandlerDiagProc();
                // This call must not return: the exit with 3 behind it is reached only if no fault
                // was raised.
                nxXcptTestAccess();
                ::_exit(3);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            // The child must still die of the signal once the handler has written its log. A
            // normal exit fails here and prints the raw status, on Linux 512 for exit code 2 and
            // 768 for 3.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        }
        struct stat st {};
        EXPECT_EQ(::stat((s.sandbox.pevra() + "/log00001.xcp").c_str(), &st), 0);
        // The second log exists only where the first was kept: with FALSE the two crashes leave
        // log00001 and log00002, with TRUE just log00001.
        EXPECT_EQ(::stat((s.sandbox.pevra() + "/log00002.xcp").c_str(), &st) == 0, c.want_second);
    }
}
