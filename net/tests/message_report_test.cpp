// Message reporting: texts and arguments, the header line, the level rules,
// the callback and the error stream, against the database the build makes
// and against hostile databases.
#include <gtest/gtest.h>

#include <regex>

#include "cvn/message_capture.hpp"
#include "cvnsys_mem.h"
#include "cvn/message_db.hpp"
#include "cvn/session.hpp"
#include "cvn/test/support.hpp"
#include "cvn/transport_state.hpp"
#include "cvnnet_msg.h"
#include "mdb_table.hpp"

using cvn::net::MessageCapture;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A session block on the built-in allocator, optionally with a transport on
// the database the build made.
struct Session {
    CvnSessionBlock sb{};
    // Has to live as long as sb, whose status_pair points here. A copied Session would still point
    // at the original's pair and would end the same transport a second time.
    CvnSdStatus pair{};
    explicit Session(const char* mdb = nullptr) {
        cvn::net::use_builtin_allocator(sb);
        sb.status_pair = &pair;
        // EXPECT rather than ASSERT, since GoogleTest's fatal checks return from the function and
        // cannot be used in a constructor. A failed start is recorded and the test body still
        // runs.
        if (mdb != nullptr) {
            EXPECT_EQ(cvn::net::start_transport(sb, mdb).code(), 0);
        }
    }
    // Also runs for sessions whose transport was not started or failed to start, so end_transport
    // has to accept a block with a null transport.
    ~Session() { cvn::net::end_transport(sb); }
    std::string build(std::uint32_t number, const void* a1 = nullptr, std::uint16_t t1 = 0,
                      const void* a2 = nullptr, std::uint16_t t2 = 0) {
        char* text = nullptr;
        const std::int32_t rc = nxBuildMessage(&sb, number, a1, t1, a2, t2, &text);
        EXPECT_EQ(rc, 0);
        std::string out = text != nullptr ? text : "<none>";
        EXPECT_EQ(cvn::net::session_free(sb, text).code(), 0);
        return out;
    }
};

CvnNetTransport* read_transport(const CvnSessionBlock& sb) {
    return sb.transport;
}

// A database of one message, 1001000, written by the build tool's writer.
std::string one_message_db(const cvn::test::TempDir& dir, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // Goes straight to the writer, past the checks parse_table makes on a table line. The 4 is the
    // message level, which the file does not store.
    EXPECT_TRUE(cvn::mdb::write_database({{1001000, 4, text}}, bytes, error)) << error;
    dir.write("one.mdb", bytes);
    return dir.file("one.mdb");
}

// "[Thu Oct 05 19:06:10 2000]" as a pattern.
const std::string kDate = R"(\[[A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4}\])";

}  // namespace

// The address and type code of each value go in as the first argument, and the text must show the
// value converted by that type.
TEST(MessageReport, BuildsTextsWithTypedArguments) {
    cvn::test::TempDir dir;
    Session s;
    ASSERT_EQ(cvn::net::start_transport(s.sb, one_message_db(dir, "[%s] [%s]"), 1).code(), 0);
    // The unsigned values lie above the signed range of their width, so a conversion with the
    // wrong sign would show: 200 would print as -56, 65535 as -1 and 4000000000 as -294967296.
    // Likewise -70000 does not fit in 16 bits.
    const std::uint8_t u8 = 200;
    const std::int16_t i16 = -12;
    const std::uint16_t u16 = 65535;
    const std::int32_t i32 = -70000;
    const std::uint32_t u32 = 4000000000u;
    const float f = 2.5f;
    const std::uint8_t no = 0;
    // Not 1, to show that a flag counts as set for a nonzero value other than 1.
    const std::uint8_t yes = 3;
    struct Case {
        const char* name;
        const void* arg;
        std::uint16_t type;
        const char* want;
    };
    // The last two rows have nothing printable: a null pointer and an unlisted type code both
    // become an empty string, and the build still answers 0.
    const Case cases[] = {
        {"string", "Sample", CVN_ARG_STRING, "Sample"},
        {"locale string", "Zá\xc5\x99\xc3\xad", CVN_ARG_MBSTRING, "Zá\xc5\x99\xc3\xad"},
        {"byte", &u8, CVN_ARG_UINT8, "200"},
        {"short", &i16, CVN_ARG_INT16, "-12"},
        {"unsigned short", &u16, CVN_ARG_UINT16, "65535"},
        {"long", &i32, CVN_ARG_INT32, "-70000"},
        {"unsigned long", &u32, CVN_ARG_UINT32, "4000000000"},
        {"float", &f, CVN_ARG_FLOAT, "2.5"},
        {"float too", &f, CVN_ARG_FLOAT2, "2.5"},
        {"flag off", &no, CVN_ARG_BOOL, "False"},
        {"flag on", &yes, CVN_ARG_BOOL, "True"},
        {"NULL pointer", nullptr, CVN_ARG_STRING, ""},
        {"unknown type", "x", 11, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed second argument shows that an empty first one still uses up its "%s": the NULL
        // row must give "[] [end]", not "[end] []".
        std::string want = std::string("[") + c.want + "] [end]";
        EXPECT_EQ(s.build(1001000, c.arg, c.type, "end", CVN_ARG_STRING), want);
    }
}

// A number that cannot be looked up still builds successfully, with a substitute text that names
// the number and leaves out the argument passed along.
TEST(MessageReport, FallsBackForMissingMessages) {
    struct Case {
        const char* name;
        bool with_db;
        std::uint32_t number;
        const char* want;
    };
    // The group is the thousands above 1000000, so 1050001 is in group 50 and 1999999 in group
    // 999, while 17 lies below group 0. Without a database 1040007 has a wording of its own,
    // because it is the message that reports the database as not found.
    const Case cases[] = {
        {"group missing", true, 1050001, "No message for message #1050001 in message database"},
        {"message missing in its group", true, 1040001,
         "No message for message #1040001 in message database"},
        {"beyond the table", true, 1999999, "No message for message #1999999 in message database"},
        {"below every group", true, 17, "No message for message #17 in message database"},
        {"no database", false, 1040002, "No message for message #1040002 in message database"},
        {"no database, 1040007", false, 1040007, "Error 1040007. Cannot find message database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.with_db ? CVN_MDB_FILE : nullptr);
        EXPECT_EQ(s.build(c.number, "arg", CVN_ARG_STRING), c.want);
    }
}

// The answer depends on the level alone: 0 up to level 3, the message number from level 4 on.
// Delivery is separate, so level 6 answers 1040002 even when the callback is not reached.
TEST(MessageReport, AnswersByLevel) {
    struct Case {
        std::uint16_t level;
        std::int32_t answer;
        bool reaches_callback;  // with a transport whose debug switch is off
        const char* word;
    };
    // With the debug switch off only levels 1 and 6 are held back. Levels 5 and 9 have no word of
    // their own but are delivered and answered like errors.
    const Case cases[] = {
        {1, 0, false, "Debug"},
        {2, 0, true, "Info"},
        {3, 0, true, "Warning"},
        {4, 1040002, true, "Error"},
        {5, 1040002, true, "Unknown"},
        {6, 1040002, false, "Internal Error"},
        {7, 1040002, true, "Serious Error"},
        {8, 1040002, true, "Fatal Error"},
        {9, 1040002, true, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Session s(CVN_MDB_FILE);
        MessageCapture capture;
        capture.install(s.sb);
        EXPECT_EQ(nxNetLocalMessage(&s.sb, 1040002, c.level, nullptr, 0, nullptr, 0), c.answer);
        ASSERT_EQ(capture.size(), c.reaches_callback ? 1u : 0u);

        // With the debug switch on every level reaches the callback.
        s.sb.transport->debug_report = 1;
        // Drops what the first call may have delivered, so that the count of 1 below belongs to
        // the second call alone.
        capture.clear();
        EXPECT_EQ(nxNetLocalMessage(&s.sb, 1040002, c.level, nullptr, 0, nullptr, 0), c.answer);
        ASSERT_EQ(capture.size(), 1u);
        const auto m = capture.messages()[0];
        EXPECT_EQ(m.number, 1040002u);
        EXPECT_EQ(m.level, c.level);
        EXPECT_EQ(m.user_context, capture.id());
        // With no names set, the server shows as "Local" and the application, database and user
        // stay empty between their slashes, hence four slashes in a row. regex_match covers the
        // whole header, so a trailing newline would fail.
        EXPECT_TRUE(std::regex_match(m.header, std::regex(kDate + "Local////" + c.word + "\\(1040002\\)")))
            << m.header;
    }
}

// Level 6 is dropped when a transport has its debug switch off, but a session without a transport
// has no switch to consult. With no callback either, the report ends on stderr.
TEST(MessageReport, InternalErrorWithoutTransportGoesToErrorStream) {
    Session s;  // no transport: every level is reported
    CaptureStderr();
    EXPECT_EQ(nxNetLocalMessage(&s.sb, 1040002, CVN_MSG_INTERNAL, nullptr, 0, nullptr, 0), 1040002);
    const std::string err = GetCapturedStderr();
    // The output is exactly two lines, header and text, each ended by a newline. The text is the
    // substitute one because no database is open.
    EXPECT_TRUE(
        std::regex_match(err, std::regex(kDate + "Local////Internal Error\\(1040002\\)\n"
                                                 "No message for message #1040002 in message database\n")))
        << err;
}

TEST(MessageReport, HeaderNamesServerApplicationDatabaseAndUser) {
    Session s(CVN_MDB_FILE);
    MessageCapture capture;
    capture.install(s.sb);
    // sizeof gives the capacity of the name field, which holds only while these fields are arrays
    // inside the block and not pointers.
    cvn::net::set_session_name(s.sb.server, sizeof s.sb.server, "olap1");
    cvn::net::set_session_name(s.sb.application, sizeof s.sb.application, "Sample");
    cvn::net::set_session_name(s.sb.database, sizeof s.sb.database, "Basic");
    cvn::net::set_session_name(s.sb.user, sizeof s.sb.user, "admin");
    EXPECT_EQ(nxNetLocalMessage(&s.sb, 1042015, CVN_MSG_ERROR, "CORVANE0", CVN_ARG_STRING, nullptr, 0),
              1042015);
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_TRUE(std::regex_match(capture.messages()[0].header,
                                 std::regex(kDate + "olap1/Sample/Basic/admin/Error\\(1042015\\)")))
        << capture.messages()[0].header;
    EXPECT_NE(capture.messages()[0].text.find("CORVANE0"), std::string::npos);
}

// A callback that answers 0 has handled the message and nothing is printed. After any other
// answer, or without a callback, the level decides.
TEST(MessageReport, CallbackAnswerDecidesTheErrorStream) {
    struct Case {
        const char* name;
        bool callback;
        std::int32_t answer;
        std::uint16_t level;
        bool printed;
    };
    // Of the levels tried here, only 4 and 7 are printed when unhandled. Level 5 stays silent
    // although it is answered like an error.
    const Case cases[] = {
        {"handled error", true, 0, 4, false},         {"unhandled error", true, 1042003, 4, true},
        {"unhandled warning", true, 1, 3, false},     {"unhandled level 5", true, 1, 5, false},
        {"unhandled serious", true, 1, 7, true},      {"no callback, error", false, 0, 4, true},
        {"no callback, level 5", false, 0, 5, false}, {"no callback, info", false, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(CVN_MDB_FILE);
        MessageCapture capture;
        if (c.callback) capture.install(s.sb);
        capture.set_answer(c.answer);
        // Passed by address, so it has to stay alive until the call returns.
        const std::int32_t syserr = 11001;
        CaptureStderr();
        (void)nxNetLocalMessage(&s.sb, 1042003, c.level, &syserr, CVN_ARG_INT32, "nowhere", CVN_ARG_STRING);
        // Fetched before the continue below, because GoogleTest allows one stderr capture at a
        // time and the next round starts a new one.
        const std::string err = GetCapturedStderr();
        if (!c.printed) {
            EXPECT_EQ(err, "");
            continue;
        }
        // The word class accepts both "Error" and "Serious Error". The second line is checked only
        // for the string argument, not for the number 11001.
        EXPECT_TRUE(std::regex_match(
            err, std::regex(kDate + "Local////[A-Za-z ]+\\(1042003\\)\n[^\n]*nowhere[^\n]*\n")))
            << err;
    }
}

// Without a session, the local report and the build answer CVNNET_NULL_SESSION, while
// nxNetSendMessage answers -1, the same as it does for a session without a transport.
TEST(MessageReport, NullSessionAndTransportRules) {
    EXPECT_EQ(nxNetLocalMessage(nullptr, 1040002, 4, nullptr, 0, nullptr, 0), CVNNET_NULL_SESSION);
    char* text = nullptr;
    EXPECT_EQ(nxBuildMessage(nullptr, 1040002, nullptr, 0, nullptr, 0, &text), CVNNET_NULL_SESSION);
    EXPECT_EQ(nxNetSendMessage(nullptr, 1040002, 4, nullptr, 0, nullptr, 0), -1);

    Session bare;  // no transport
    EXPECT_EQ(nxNetSendMessage(&bare.sb, 1040002, 4, nullptr, 0, nullptr, 0), -1);

    // With a transport but no connection: reported locally, answered by level.
    Session s(CVN_MDB_FILE);
    MessageCapture capture;
    capture.install(s.sb);
    EXPECT_EQ(nxNetSendMessage(&s.sb, 1042012, 2, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(nxNetSendMessage(&s.sb, 1042012, 4, nullptr, 0, nullptr, 0), 1042012);
    EXPECT_EQ(nxNetSendMessage(&s.sb, 1042012, 6, nullptr, 0, nullptr, 0), 1042012);  // dropped
    EXPECT_EQ(nxNetSendMessage(&s.sb, 1042012, 1, nullptr, 0, nullptr, 0), 0);        // dropped
    s.sb.local_output = 1;
    EXPECT_EQ(nxNetSendMessage(&s.sb, 1042012, 7, nullptr, 0, nullptr, 0), 1042012);
    // The three entries come from the sends at levels 2, 4 and 7. The dropped ones at levels 6 and
    // 1 were still answered by level.
    EXPECT_EQ(capture.numbers(), (std::vector<std::uint32_t>{1042012, 1042012, 1042012}));
}

TEST(MessageReport, UnknownArgumentTypeReports1040010) {
    Session s(CVN_MDB_FILE);
    MessageCapture capture;
    capture.install(s.sb);
    s.sb.transport->debug_report = 1;  // let the level-6 report through
    EXPECT_EQ(nxNetLocalMessage(&s.sb, 1042015, CVN_MSG_ERROR, "x", 42, nullptr, 0), 1042015);
    // The complaint about type 42 comes first, since the arguments are converted before the
    // message itself is delivered. The caller still gets the answer for 1042015.
    EXPECT_EQ(capture.numbers(), (std::vector<std::uint32_t>{1040010, 1042015}));
}

TEST(MessageReport, AllocatorFailureEndsAsInternalError) {
    // Every allocation fails: no text, no header line; the header's status is answered.
    struct Failing {
        // Leaves the output pointer untouched, so the caller may rely on the status alone.
        static std::int32_t alloc(std::uint32_t, void**) { return 777; }
        static std::int32_t free(void*) { return 0; }
    };
    // A plain block instead of Session, whose constructor would install the built-in allocator.
    // Its status_pair stays null, so these calls must also work without one.
    CvnSessionBlock sb{};
    sb.alloc_fn.caller = Failing::alloc;
    sb.free_fn.caller = Failing::free;
    char* text = nullptr;
    EXPECT_EQ(nxBuildMessage(&sb, 1040002, nullptr, 0, nullptr, 0, &text), 777);
    EXPECT_EQ(text, nullptr);
    // The allocator's 777 takes the place of 1040002, which level 4 would otherwise answer.
    EXPECT_EQ(nxNetLocalMessage(&sb, 1040002, CVN_MSG_ERROR, nullptr, 0, nullptr, 0), 777);
}

TEST(MessageReport, StartTransportReportsAMissingDatabase) {
    cvn::test::TempDir dir;
    Session s;
    MessageCapture capture;
    // Installed before the start, since the failure is reported through the callback while the
    // transport is being started.
    capture.install(s.sb);
    const std::string path = dir.file("absent.mdb");
    EXPECT_EQ(cvn::net::start_transport(s.sb, path).code(), CVNNET_MSGDB_OPEN);
    // A failed start leaves no transport behind, so the same session can try again below and its
    // destructor has nothing to end.
    EXPECT_EQ(read_transport(s.sb), nullptr);
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(capture.messages()[0].text, "Error 1040007. Cannot find message database");
    EXPECT_EQ(cvn::net::start_transport(s.sb, "").code(), CVNNET_NO_MSGDB_NAME);
    EXPECT_EQ(capture.size(), 1u);  // not reported
}

// Database texts are data: printf conversions in them are printed as they
// stand, and only the first two "%s" take the arguments.
TEST(MessageReport, HostileDatabaseTextsArePrintedLiterally) {
    // The first present group offset, 8, is also the table size: two groups of 4 bytes. Two
    // entries of 8 bytes follow, so the texts begin at 8 + 16 = 24, and the first, 14 characters
    // and its NUL, ends at 39.
    const std::string mdb =
        "ff ff ff 7f"                                   // off  0 group 0: none
        "08 00 00 00"                                   // off  4 group 1: entries at 8
        "0f 00 00 00 18 00 00 00"                       // off  8 1001000: 15 bytes at 24
        "05 00 00 00 27 00 00 00"                       // off 16 1001001: 5 bytes at 39
        "25 6e 25 73 25 78 25 73 25 73 25 25 25 64 00"  // off 24 "%n%s%x%s%s%%%d"
        "25 6e 25 6e 00";                               // off 39 "%n%n"
    cvn::test::TempDir dir;
    dir.write("hostile.mdb", cvn::test::hex(mdb));
    // Group 1 serves the texts from the cache and -1 reads them from the file; both ways must give
    // the same result.
    for (int group : {1, -1}) {
        SCOPED_TRACE(group);
        Session s;
        ASSERT_EQ(cvn::net::start_transport(s.sb, dir.file("hostile.mdb"), group).code(), 0);
        // Only "%s" is replaced, and only twice: A and B go in, the third "%s" stays, and "%%" is
        // not reduced to one percent sign.
        EXPECT_EQ(s.build(1001000, "A", CVN_ARG_STRING, "B", CVN_ARG_STRING), "%nA%xB%s%%%d");
        EXPECT_EQ(s.build(1001001, "A", CVN_ARG_STRING), "%n%n");
        MessageCapture capture;
        capture.install(s.sb);
        // The argument looks like a conversion itself. It must be inserted as it is and not
        // scanned again, giving "%n" from the text followed by "%n" from the argument.
        EXPECT_EQ(nxNetLocalMessage(&s.sb, 1001000, 4, "%n", CVN_ARG_STRING, nullptr, 0), 1001000);
        ASSERT_EQ(capture.size(), 1u);
        EXPECT_EQ(capture.messages()[0].text, "%n%n%x%s%%%d");  // second argument empty
    }
}

TEST(MessageReport, UnreadableTextEndsAsUnnumberedInternalError) {
    // 1001000's text lies past the end of the file.
    const std::string mdb =
        "ff ff ff 7f"              // off 0 group 0: none
        "08 00 00 00"              // off 4 group 1: entries at 8
        "04 00 00 00 10 00 00 00"  // off 8 1001000: 4 bytes at 16
        "41 42";                   // off 16 two bytes only
    // The file ends at 18, while the entry claims 4 bytes from 16, up to 20. Table and entry are
    // intact, so the open succeeds and the damage shows only at lookup.
    cvn::test::TempDir dir;
    dir.write("short.mdb", cvn::test::hex(mdb));
    Session s;
    ASSERT_EQ(cvn::net::start_transport(s.sb, dir.file("short.mdb"), -1).code(), 0);
    // A text that cannot be read gets different wording from a missing message, and build also
    // checks that the call still answers 0.
    EXPECT_EQ(s.build(1001000), "Error reading message 1001000 in message database");
}
