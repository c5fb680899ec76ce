// Name checks and edits: trimming, refusals of server, user, application,
// database and file names and of passwords, object types, title case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvn/api/api_fixture.hpp"
#include "call_checks.hpp"

using cvn::test::ApiWorld;

namespace {

// A world with one local context whose session block the checks report to.
class NameChecks : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use h and ctx
    // without checking them.
    void SetUp() override {
        h = w.start_ok();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
    }
    // Valid once SetUp has made the context.
    CvnSessionBlock& sb() { return *ctx->session; }
    ApiWorld w;
    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = nullptr;
};

}  // namespace

// Leading and trailing white space goes, and a run inside becomes one blank: "\ta \t b\n" turns
// into "a b". Text of white space alone ends empty, and the bytes of multi-byte letters stay as
// they are.
TEST_F(NameChecks, TrimName) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case kCases[] = {
        {"  my   server  ", "my server"},
        {"plain", "plain"},
        {"   ", ""},
        {"", ""},
        {"\ta \t b\n", "a b"},
        {"\xC3\xA9t\xC3\xA9  x", "\xC3\xA9t\xC3\xA9 x"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in);
        // The edit is made in place, so each input is copied to a writable buffer; a new case must
        // fit in 64 bytes with its NUL.
        char buf[64];
        std::strcpy(buf, c.in);
        cvn::api::trim_name(&sb(), buf);
        EXPECT_STREQ(buf, c.want);
        std::strcpy(buf, c.in);
        // The session block is optional here: without one the result must be the same.
        cvn::api::trim_name(nullptr, buf);
        EXPECT_STREQ(buf, c.want);
    }
}

// Server and user names too long are refused with their text, and the
// caller's text is left as it was: cut, they could name another machine or
// another user. Only the blanks around a name are not counted; blanks inside
// it made one would turn a long name into a shorter one.
TEST_F(NameChecks, ServerAndUserNamesTooLongAreRefusedWhole) {
    // Each row runs through both the server and the user check, so the two must agree on the limit
    // of 30 bytes and on what counts towards it.
    struct Case {
        const char* name;
        std::string in;
        std::string want;  // the name as it passes, trimmed
        bool too_long;
        std::string quoted;  // a refused name as its message quotes it
    };
    // 15 + 3 + 14 bytes. With the inner blanks made one it would be 30 and pass, so this row
    // proves that the length is taken before any such shortening.
    const std::string inner_blanks = std::string(15, 'a') + "   " + std::string(14, 'b');  // 32 bytes
    // Fifteen letters but thirty bytes: the limit counts bytes, not characters.
    const std::string czech30 = "Ščřžýáíéúůěňťďó";                                         // 15 x 2 bytes
    // In the row "a character over the limit" the two bytes of the accented letter are bytes 30
    // and 31, across the limit. The message must quote the whole name, with no half letter.
    const Case kCases[] = {
        {"30 characters pass", std::string(30, 's'), std::string(30, 's'), false, ""},
        {"31 are too many", std::string(31, 's'), "", true, std::string(31, 's')},
        {"blanks around the name are not counted", "  " + std::string(30, 'a') + " \t ", std::string(30, 'a'),
         false, ""},
        {"blanks inside a name are", "  " + inner_blanks + "  ", "", true, inner_blanks},
        {"a character over the limit", std::string(29, 'u') + "\xC3\xA9x", "", true,
         std::string(29, 'u') + "\xC3\xA9x"},
        {"Czech at the limit passes", "Účetní-server-" + std::string(13, 'x'),
         "Účetní-server-" + std::string(13, 'x'), false, ""},
        {"thirty bytes of two-byte letters pass", czech30, czech30, false, ""},
        {"one byte over them is refused", czech30 + "x", "", true, czech30 + "x"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Runs the same row as server name, then as user name.
        for (int user = 0; user < 2; ++user) {
            SCOPED_TRACE(user ? "user" : "server");
            // Cleared for each check, so that the count below belongs to this one call.
            w.capture.clear();
            // A fresh copy each time, because a name that passes is trimmed in the caller's
            // buffer.
            std::string buf = c.in;
            const cvn::Status s = user ? cvn::api::check_user_name(sb(), buf.data(), "CvnLogin", 3)
                                       : cvn::api::check_server_name(sb(), buf.data(), "CvnLogin", 2);
            ASSERT_EQ(w.capture.size(), c.too_long ? 1u : 0u);
            if (!c.too_long) {
                EXPECT_EQ(s.code(), 0);
                // Read through c_str(): trimming moves the NUL forward but does not change the
                // length the std::string holds, so comparing buf itself would fail.
                EXPECT_EQ(std::string(buf.c_str()), c.want);
                continue;
            }
            const auto m = w.capture.messages()[0];
            EXPECT_EQ(s.code(), CVNAPI_NAME_TOO_LONG);
            EXPECT_EQ(m.number, static_cast<std::uint32_t>(CVNAPI_NAME_TOO_LONG));
            // The outer blanks must still be there, although the message below quotes the name
            // without them.
            EXPECT_EQ(std::string(buf.c_str()), c.in) << "the name is not cut";
            EXPECT_EQ(m.level, CVN_MSG_ERROR);
            EXPECT_EQ(m.text,
                      "Name [" + c.quoted +
                          "] is longer than its limit (8 bytes for an application or database name, "
                          "30 for a server, user or group name, 31 for a latest-period member, 50 for an "
                          "alias table name, 80 for a member or dimension name, 120 for a file name)");
        }
    }
    w.capture.clear();
    // A null name has a code of its own, and the message takes the argument number and function
    // name from the last two parameters.
    EXPECT_EQ(cvn::api::check_server_name(sb(), nullptr, "CvnLogin", 2).code(), CVNAPI_MISSING_ARG);
    EXPECT_EQ(w.capture.messages().at(0).text, "Argument 2 of CvnLogin is missing");
}

// A password passes up to the 100 bytes every login keeps and sends; a
// longer one is refused in words that never quote it.
TEST_F(NameChecks, PasswordsLongerThanALoginCanSendAreRefused) {
    // Fifty two-byte letters make exactly 100 bytes, so this limit too is counted in bytes.
    std::string two_byte;
    for (int i = 0; i < 50; ++i) two_byte += "ř";
    // Unlike names, passwords are not trimmed: a blank, 99 letters and a blank are 101 bytes and
    // refused.
    const struct {
        const char* name;
        std::string password;
        bool refused;
    } kCases[] = {
        {"100 bytes", std::string(100, 'p'), false},
        {"101 bytes", std::string(101, 'p'), true},
        {"100 bytes of two-byte letters", two_byte, false},
        {"one byte more", two_byte + "x", true},
        {"blanks count", " " + std::string(99, 'p') + " ", true},
        {"empty", "", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        w.capture.clear();
        const cvn::Status s = cvn::api::check_password(sb(), c.password.c_str(), "CvnSetPassword", 3);
        if (!c.refused) {
            EXPECT_EQ(s.code(), 0);
            EXPECT_EQ(w.capture.size(), 0u);
            continue;
        }
        // The password has its own code, apart from the one for names that are too long.
        EXPECT_EQ(s.code(), CVNAPI_PASSWORD_TOO_LONG);
        ASSERT_EQ(w.capture.size(), 1u);
        const auto m = w.capture.messages()[0];
        EXPECT_EQ(m.level, CVN_MSG_ERROR);
        // The whole text is compared, so any piece of the password in it would fail the test.
        EXPECT_EQ(m.text, "Password is longer than its limit of 100 bytes");
    }
    w.capture.clear();
    // Null is a missing argument, whereas the empty password in the table passes.
    EXPECT_EQ(cvn::api::check_password(sb(), nullptr, "CvnSetPassword", 3).code(), CVNAPI_MISSING_ARG);
    EXPECT_EQ(w.capture.messages().at(0).text, "Argument 3 of CvnSetPassword is missing");
}

// The two checks differ in more than length, 8 bytes against 120: a file name may hold a full
// stop, a colon and backslashes, which make up a path, while an application or database name may
// hold neither full stop nor slash. A blank inside is refused by both.
TEST_F(NameChecks, ApplicationDatabaseAndFileNames) {
    struct Case {
        const char* name;
        bool file;
        const char* in;
        std::int32_t want;
    };
    // An empty application name counts as missing, just like null. For the last two rows null
    // means that the name is built in the loop.
    const Case kCases[] = {
        {"8 letters", false, "Abcdefgh", 0},
        {"9 letters", false, "Abcdefghi", CVNAPI_NAME_TOO_LONG},
        {"empty", false, "", CVNAPI_MISSING_ARG},
        {"NULL", false, nullptr, CVNAPI_MISSING_ARG},
        {"inner blank", false, "Ac me", CVNAPI_NAME_BLANK},
        {"full stop", false, "Ac.me", CVNAPI_NAME_BAD_CHAR},
        {"backslash", false, "Ac\\me", CVNAPI_NAME_BAD_CHAR},
        {"slash", false, "Ac/me", CVNAPI_NAME_BAD_CHAR},
        {"control character", false, "Ac\x01me", CVNAPI_NAME_BAD_CHAR},
        {"multi-byte letters", false, "\xC3\xA9t\xC3\xA9", 0},
        {"file name", true, "budget.txt", 0},
        {"file path", true, "C:\\data\\budget.txt", 0},
        {"file with blank", true, "my file", CVNAPI_NAME_BLANK},
        {"file with question mark", true, "a?b", CVNAPI_NAME_BAD_CHAR},
        {"file of 120 bytes", true, nullptr, 0},
        {"file of 121 bytes", true, nullptr, CVNAPI_NAME_TOO_LONG},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        w.capture.clear();
        // Declared outside the if because in points into it until the check has run.
        std::string storage;
        const char* in = c.in;
        if (c.file && in == nullptr) {
            // The length comes from the row's label: one with "121" in it gives 121 bytes, any
            // other 120. Changing the label can therefore change what is tested.
            storage = std::string(std::strstr(c.name, "121") ? 121 : 120, 'f');
            in = storage.c_str();
        }
        const cvn::Status s = c.file ? cvn::api::check_file_name(sb(), in, "CvnTest", 2)
                                     : cvn::api::check_app_db_name(sb(), in, "CvnTest", 2);
        EXPECT_EQ(s.code(), c.want);
        // A refusal must report exactly one error, not one for each fault found.
        if (c.want != 0) {
            ASSERT_EQ(w.capture.size(), 1u);
            EXPECT_EQ(w.capture.messages()[0].level, CVN_MSG_ERROR);
        }
    }
}

// Types are bits, and the flag says whether several may be set. 6 is 4 + 2, so it passes with the
// flag and is refused without it, while 0 names no type and is refused both ways. 0x8000000 is the
// highest single type accepted here; the next bit, 0x10000000, passes only with the flag.
TEST_F(NameChecks, ObjectTypes) {
    struct Case {
        std::uint32_t type;
        bool several;
        std::int32_t want;
    };
    const Case kCases[] = {
        {4, false, 0},
        {6, false, CVNAPI_SEVERAL_OBJECT_TYPES},
        {6, true, 0},
        {0, false, CVNAPI_BAD_OBJECT_TYPE},
        {0, true, CVNAPI_BAD_OBJECT_TYPE},
        {0x8000000, false, 0},
        {0x10000000, false, CVNAPI_BAD_OBJECT_TYPE},
        {0x10000000, true, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(cvn::api::check_object_type(sb(), c.type, c.several, "CvnTest", 2).code(), c.want);
    }
}

// The first letter of each word becomes upper case and the others lower, whatever they were
// before. The last row shows that accented letters follow the same rule; both cases of that letter
// take two bytes, so the text keeps its length in the buffer.
TEST_F(NameChecks, TitleCase) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case kCases[] = {
        {"hello world", "Hello World"},
        {"hELLO wORLD", "Hello World"},
        {"a", "A"},
        {"", ""},
        {"\xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89", "\xC3\x89t\xC3\xA9 \xC3\x89t\xC3\xA9"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in);
        char buf[64];
        std::strcpy(buf, c.in);
        cvn::api::title_case_name(&sb(), buf);
        EXPECT_STREQ(buf, c.want);
    }
}
