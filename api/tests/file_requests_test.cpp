// Reports, updates and calculations from a file against the test server on
// loopback: the client's file streamed from a local source context, or a
// server object named for the server to read.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cvn/save_target.hpp"
#include "cvn/test/cut_save.hpp"
#include "cvn/test/support.hpp"
#include "cvnapi.h"
#include "file_world.hpp"

using cvn::test::FileWorld;
using cvn::test::reported;
using cvn::test::sheet_fixture;

namespace {

// These are byte counts, not characters, which matters where a portion holds multi-byte text.
std::vector<std::size_t> lengths(const std::vector<std::string>& v) {
    std::vector<std::size_t> out;
    for (const auto& s : v) out.push_back(s.size());
    return out;
}

TEST(ReportFile, LocalScriptTravelsInPortionsCutAfterWhiteSpace) {
    const std::string euro = "\xE2\x82\xAC";  // one character of three bytes
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::size_t> portions;
    };
    // A portion holds at most 1000 bytes and ends after the last white space within them, if there
    // is any. In the fourth case the blank is byte 998 and the three-byte character would end at
    // byte 1001, so the cut falls at 998 and 3 + 2 = 5 bytes remain. In the fifth there is no
    // blank, so the cut at 1000 splits the character after two of its bytes.
    const Case kCases[] = {
        {"three short words", "one two three", {13}},
        {"a run of 1500 bytes without white space", std::string(1500, 'x'), {1000, 500}},
        {"the break after the last blank", std::string(900, 'a') + " " + std::string(300, 'b'), {901, 300}},
        // The character across byte 1000 goes whole into the next portion.
        {"a multi-byte character at byte 1000 after a blank",
         std::string(997, 'x') + " " + euro + "yy",
         {998, 5}},
        {"a run without blanks is cut where 1000 bytes end", std::string(998, 'x') + euro + "z", {1000, 2}},
        {"exactly 1000 bytes with a blank go whole",
         std::string(500, 'c') + " " + std::string(499, 'd'),
         {1000}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps its request log and connection apart from the case
        // before.
        FileWorld w;
        w.write("Acme/Plan/Rep.rep", c.script);
        ASSERT_EQ(CvnReportFile(w.ctx, w.local, "Acme", "Plan", "Rep", 0, 7), 0);
        const auto req = w.server().requests(10100);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].items_expected, 0xFFFF) << "open-ended";
        // Three fixed items come before the text: the object flag, then the last two arguments of
        // the call, here 0 and 7. That is why the portions are read from item 3 on.
        ASSERT_GE(req[0].items.size(), 3u);
        EXPECT_EQ(req[0].items[0].type, 4);
        EXPECT_EQ(req[0].items[0].u16(), 0) << "object flag: the text follows";
        EXPECT_EQ(req[0].items[1].type, 9);
        EXPECT_EQ(req[0].items[1].u8(), 0);
        EXPECT_EQ(req[0].items[2].type, 9);
        EXPECT_EQ(req[0].items[2].u8(), 7);
        const auto portions = w.strings_of(10100, 3);
        EXPECT_EQ(lengths(portions), c.portions);
        // The lengths alone would not show a byte lost or doubled at a cut; the joined text must
        // equal the file.
        std::string joined;
        for (const auto& p : portions) joined += p;
        EXPECT_EQ(joined, c.script);
        // Without output the one answer string is dropped and the
        // connection closed.
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
        EXPECT_FALSE(w.connected());
    }
}

TEST(ReportFile, OutputFlagLeavesTheReportToBeRead) {
    FileWorld w;
    w.write("Acme/Plan/Two.rep", "first line\nsecond line\n");
    ASSERT_EQ(CvnReportFile(w.ctx, w.local, "Acme", "Plan", "Two", 1, 0), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_STRINGS);
    std::vector<std::string> got;
    // The test server answers the script's lines as the report, so two strings and then a null are
    // expected. The limit of 5 ends the test even if the null never came.
    for (int i = 0; i < 5; ++i) {
        char* s = nullptr;
        ASSERT_EQ(CvnGetString(w.ctx, &s), 0);
        if (s == nullptr) break;
        got.emplace_back(s);
        CvnFree(w.h, s);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"first line", "second line"}));
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

std::string numbered_lines(const char* word, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += std::string(word) + " line " + std::to_string(i) + "\n";
    return out;
}

// A report script with a second name is saved in place; a save of a longer
// script over it killed at its 3rd, 10th or 30th write, then the script
// run from the client's file: the report runs the earlier script whole
// (every one of its lines comes back), and the file holds it again.
TEST(ReportFile, AScriptSaveKilledPartWayRunsTheEarlierScriptWhole) {
    // The 200 earlier lines make 3292 bytes and the 603 newer ones 8937, so both need more than
    // one portion, and a mixture of the two would differ from either in content.
    const std::string earlier = numbered_lines("earlier", 200);
    const std::string newer = numbered_lines("newer", 603);
    for (const int kill_at : {3, 10, 30}) {
        SCOPED_TRACE("killed at write " + std::to_string(kill_at));
        FileWorld w;
        w.write("Acme/Plan/Rep.rep", earlier);
        const std::string path = w.sandbox.dir().file("pevra/client/Acme/Plan/Rep.rep");
        // The hard link gives the file its second name. Renaming a new file over the path would
        // separate the two names, which is why such a file is saved in place.
        ASSERT_EQ(::link(path.c_str(), w.sandbox.dir().file("pevra/client/Acme/Plan/Second.rep").c_str()), 0);
        ASSERT_TRUE(cvn::test::cut_save(path, newer, kill_at));

        // No separate repair step is called: the report request itself has to bring the earlier
        // script back before reading it, and the file is looked at only afterwards.
        ASSERT_EQ(CvnReportFile(w.ctx, w.local, "Acme", "Plan", "Rep", 1, 0), 0);
        std::string sent;
        for (const auto& portion : w.strings_of(10100, 3)) sent += portion;
        // Comparing inside EXPECT_TRUE makes a failure print the byte count instead of two texts
        // of several thousand bytes.
        EXPECT_TRUE(sent == earlier) << "the script sent holds " << sent.size() << " bytes";
        std::string ran;
        // The string is freed in the loop's last clause, after the body has copied it and before
        // the next one overwrites the pointer. The lines arrive without their line ends, so these
        // are put back for the comparison.
        for (char* s = nullptr; CvnGetString(w.ctx, &s) == 0 && s != nullptr; CvnFree(w.h, s))
            ran += std::string(s) + "\n";
        EXPECT_TRUE(ran == earlier) << "the report gave " << ran.size() << " bytes";
        EXPECT_TRUE(w.sandbox.dir().read("pevra/client/Acme/Plan/Rep.rep") == earlier);
    }
}

// A save of the script in place killed part way, then the script written
// again by another program: the report runs the newer script whole, the
// file keeps it, and the message callback is told once, as a warning, that
// the earlier content was not put back; a second run has nothing to say.
TEST(ReportFile, AScriptWrittenSinceACutSaveRunsAsItIsAndIsToldOnce) {
    FileWorld w;
    w.write("Acme/Plan/Rep.rep", numbered_lines("earlier", 200));
    const std::string path = w.sandbox.dir().file("pevra/client/Acme/Plan/Rep.rep");
    ASSERT_EQ(::link(path.c_str(), w.sandbox.dir().file("pevra/client/Acme/Plan/Second.rep").c_str()), 0);
    ASSERT_TRUE(cvn::test::cut_save(path, numbered_lines("newer", 603), 10));
    // A third text, different from both the earlier and the newer one, shows which content was
    // run. Its 50 lines make 691 bytes.
    const std::string since = numbered_lines("since", 50);
    w.write("Acme/Plan/Rep.rep", since);

    // Messages from the preparation are dropped, so the count below covers this run alone.
    w.capture.clear();
    ASSERT_EQ(CvnReportFile(w.ctx, w.local, "Acme", "Plan", "Rep", 1, 0), 0);
    std::string sent;
    for (const auto& portion : w.strings_of(10100, 3)) sent += portion;
    EXPECT_EQ(sent, since);
    // The report is read to its end so that no strings are pending when the second run starts.
    for (char* s = nullptr; CvnGetString(w.ctx, &s) == 0 && s != nullptr; CvnFree(w.h, s)) {
    }
    EXPECT_EQ(w.sandbox.dir().read("pevra/client/Acme/Plan/Rep.rep"), since);
    // All messages are walked and counted, since finding one would not show that the warning came
    // a single time.
    int told = 0;
    for (const auto& m : w.capture.messages()) {
        if (m.number != CVNSD_SAVE_LEFT_AS_IS) continue;
        ++told;
        EXPECT_EQ(m.level, CVN_MSG_WARNING);
        EXPECT_NE(m.text.find(path + ": a save of it was cut short, and the file has been written since"),
                  std::string::npos)
            << m.text;
    }
    EXPECT_EQ(told, 1);

    // Both logs are emptied, so a warning found below could come only from the second run.
    w.capture.clear();
    w.server().clear_request_log();
    ASSERT_EQ(CvnReportFile(w.ctx, w.local, "Acme", "Plan", "Rep", 1, 0), 0);
    for (char* s = nullptr; CvnGetString(w.ctx, &s) == 0 && s != nullptr; CvnFree(w.h, s)) {
    }
    EXPECT_EQ(reported(w.capture, CVNSD_SAVE_LEFT_AS_IS), "(none)");
}

TEST(ReportFile, ServerSourceNamesTheObjectAsGiven) {
    FileWorld w;
    // The sample's report script "Sample"; the name goes without extension.
    ASSERT_EQ(CvnReportFile(w.ctx, w.ctx, "Acme", "Plan", "Sample", 1, 0), 0);
    const auto req = w.server().requests(10100);
    ASSERT_EQ(req.size(), 1u);
    // The same three leading items as with a local file, followed by application, database and
    // object name in place of the text portions.
    ASSERT_EQ(req[0].items.size(), 6u);
    EXPECT_EQ(req[0].items[0].u16(), 1) << "object flag: the object is named";
    EXPECT_EQ(req[0].items[3].str(), "Acme");
    EXPECT_EQ(req[0].items[4].str(), "Plan");
    EXPECT_EQ(req[0].items[5].str(), "Sample");
    // The server ran the object's content as the script: the Sample data
    // report's rows, one per item.
    char* s = nullptr;
    ASSERT_EQ(CvnGetString(w.ctx, &s), 0);
    ASSERT_NE(s, nullptr);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // string begins with that row. The line end before the other names and the tab after them tie
    // those matches to the first cell of a row.
    EXPECT_EQ(std::string(s).rfind("Hardware\t", 0), 0u) << s;
    EXPECT_NE(std::string(s).find("\nGarden\t"), std::string::npos) << s;
    EXPECT_NE(std::string(s).find("\nPaint\t"), std::string::npos) << s;
    // Frees the string read above first, then reads on until the null that ends the report, so the
    // next request starts with nothing pending.
    while (s != nullptr) {
        CvnFree(w.h, s);
        ASSERT_EQ(CvnGetString(w.ctx, &s), 0);
    }

    // NULL application and database travel as empty strings; a missing
    // object is the server's refusal.
    w.server().clear_request_log();
    EXPECT_EQ(CvnReportFile(w.ctx, w.ctx, "Acme", "Plan", "Nothing", 0, 0), 1053014);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    // A refused request also closes the connection, although no report was started.
    EXPECT_FALSE(w.connected());
}

TEST(UpdateFile, TextTravelsInThousandBytePortionsEachWithItsNul) {
    FileWorld w;
    std::string data;
    while (data.size() < 2300) data += "\"Jan\" \"Sales\" 10\n";
    w.write("Acme/Plan/data.txt", data);
    // "data" with an application opens "data.txt".
    ASSERT_EQ(CvnUpdateFile(w.ctx, w.local, "Acme", "Plan", "data", 1, 0), 0);
    const auto req = w.server().requests(10701);
    ASSERT_EQ(req.size(), 1u);
    // The flag says that text follows, and the last two arguments of the call, 1 and 0, come next
    // in that order.
    EXPECT_EQ(req[0].items[0].u16(), 0);
    EXPECT_EQ(req[0].items[1].u8(), 1);
    EXPECT_EQ(req[0].items[2].u8(), 0);
    const auto portions = w.strings_of(10701, 3);
    EXPECT_EQ(lengths(portions), (std::vector<std::size_t>{1000, 1000, data.size() - 2000}));
    std::string joined;
    for (const auto& p : portions) joined += p;
    EXPECT_EQ(joined, data);
    EXPECT_FALSE(w.connected());
}

TEST(UpdateFile, SpreadsheetsGoRowByRowWithTheirEmptyRows) {
    FileWorld w;
    w.write("Acme/Plan/sheet.wk1", sheet_fixture("wk1.hex"));
    ASSERT_EQ(CvnUpdateFile(w.ctx, w.local, "Acme", "Plan", "sheet.wk1", 0, 1), 0);
    // One string per row, with tabs between the cells. The three empty rows at the top travel as
    // bare line ends, and empty cells before a value keep their tabs, so the values stay in their
    // columns. Text is quoted and sent as UTF-8; numbers come either as integers or with 15
    // decimals.
    const std::vector<std::string> rows = {"\n",
                                           "\n",
                                           "\n",
                                           "\t\t2.500000000000000\t\"abc\"\t#Missing\n",
                                           "\t\t\t7\t-5\n",
                                           "42.000000000000000\t\"xyz\"\t1.000000000000000\n",
                                           "\"\xC3\xA9\"\t#MI\n"};
    EXPECT_EQ(w.strings_of(10701, 3), rows);
}

TEST(UpdateFile, ServerSourceSendsTheExtendedName) {
    FileWorld w;
    {
        auto m = w.server().model();
        const std::string text = "cell Sales 1\n";
        // The object is stored as "data" while the request names "data.txt", so the update
        // succeeds only if the server drops the extension when it looks the object up.
        m->objects.push_back({0x800, "Acme", "Plan", "data", {text.begin(), text.end()}, {}});
    }
    // Found under the name without its extension.
    ASSERT_EQ(CvnUpdateFile(w.ctx, w.ctx, "Acme", "Plan", "data", 1, 0), 0);
    const auto req = w.server().requests(10701);
    ASSERT_EQ(req.size(), 1u);
    ASSERT_EQ(req[0].items.size(), 6u);
    EXPECT_EQ(req[0].items[0].u16(), 1);
    EXPECT_EQ(req[0].items[5].str(), "data.txt");
    EXPECT_EQ(CvnUpdateFile(w.ctx, w.ctx, "Acme", "Plan", "none", 1, 0), 1053014);
}

TEST(FileRequests, NamesAreCheckedAndExtendedBeforeAnythingIsSent) {
    FileWorld w;
    struct Case {
        const char* name;
        const char* app;
        const char* db;
        const char* file;
        std::int32_t want;
    };
    // With an application the name is checked as an object name; without application and database
    // it is checked as a file name, which has its own rule and status. A null name is refused
    // before either.
    const Case kCases[] = {
        {"object name too long for the name rule", "Acme", "Plan", "TooLongName", 1030009},
        {"object name with a blank", "Acme", "Plan", "a b", 1030010},
        {"file name with a forbidden character", nullptr, nullptr, "a;b", 1030011},
        {"no name", "Acme", nullptr, nullptr, 1030008},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        w.capture.clear();
        // The same bad name goes through both calls, which must answer with the same status. The
        // messages of both collect in one capture, cleared for each case.
        EXPECT_EQ(CvnReportFile(w.ctx, w.local, c.app, c.db, c.file, 0, 0), c.want);
        EXPECT_EQ(CvnCalcFile(w.ctx, w.local, c.app, c.db, c.file, 0), c.want);
        EXPECT_NE(reported(w.capture, c.want), "(none)");
    }
    // The destination must be a server context; the source may be local.
    EXPECT_EQ(CvnReportFile(w.local, w.ctx, "Acme", "Plan", "Sample", 0, 0), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(CvnCalcFile(w.ctx, nullptr, "Acme", "Plan", "CalcAll", 0), CVNAPI_BAD_CONTEXT);
    // The log was not cleared in this test, so it covers all the refused calls above, including
    // those with a wrong context.
    EXPECT_TRUE(w.server().request_log().empty());
}

TEST(FileRequests, ALocalFileThatCannotBeOpenedIsReportedWithItsName) {
    FileWorld w;
    struct Case {
        const char* name;
        // The calls take different arguments, so each case carries its own as a lambda. They refer
        // to the one world declared above, which therefore has to outlive them.
        std::function<std::int32_t()> call;
        std::int32_t want;
        const char* reported;
    };
    const Case kCases[] = {
        {"CvnReportFile", [&] { return CvnReportFile(w.ctx, w.local, nullptr, nullptr, "none.rep", 0, 0); },
         1030100, "none.rep"},
        {"CvnCalcFile", [&] { return CvnCalcFile(w.ctx, w.local, nullptr, nullptr, "none.csc", 1); }, 1030100,
         "none.csc"},
        {"CvnSetDefaultCalcFile",
         [&] { return CvnSetDefaultCalcFile(w.ctx, w.local, nullptr, nullptr, "none"); }, 1030100, "none"},
        // The spreadsheet reader is tried first and its status ends the call.
        {"CvnUpdateFile", [&] { return CvnUpdateFile(w.ctx, w.local, nullptr, nullptr, "none.txt", 1, 0); },
         1090004, "none.txt"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        w.capture.clear();
        EXPECT_EQ(c.call(), c.want);
        EXPECT_NE(reported(w.capture, c.want), "(none)");
        // The status alone does not say which file was meant, so the message has to contain the
        // name the caller gave.
        EXPECT_NE(reported(w.capture, c.want).find(c.reported), std::string::npos)
            << reported(w.capture, c.want);
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    }
    EXPECT_TRUE(w.server().request_log().empty()) << "nothing is sent";
}

TEST(CalcFile, ProcessFlagPicksTheRequestAndTheProcessIsPolled) {
    for (const std::uint8_t flag : {1, 0}) {
        SCOPED_TRACE(int(flag));
        FileWorld w;
        w.write("Acme/Plan/Big.csc", std::string(2500, 'c'));
        ASSERT_EQ(CvnCalcFile(w.ctx, w.local, "Acme", "Plan", "Big", flag), 0);
        // The flag changes the request code, not the content: 1 sends 10301 and 0 sends 10302. The
        // log of the other code must stay empty.
        const std::uint16_t code = flag ? 10301 : 10302;
        EXPECT_TRUE(w.server().requests(flag ? 10302 : 10301).empty());
        const auto req = w.server().requests(code);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].items[0].u16(), 0);
        // A calculation has a single item before its text, so the portions start at item 1. The
        // 2500 bytes hold no white space and are cut at 1000, 1000 and 500.
        EXPECT_EQ(lengths(w.strings_of(code, 1)), (std::vector<std::size_t>{1000, 1000, 500}));
        // Unlike a report without output, a calculation stays pending and keeps its connection
        // until it has been polled to the end.
        EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
        EXPECT_TRUE(w.connected());
        EXPECT_EQ(w.poll_to_end(), 1);
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    }
}

TEST(CalcFile, ServerScriptIsCheckedAgainstTheCalculationList) {
    struct Case {
        const char* name;
        std::uint8_t flag;
        std::vector<std::string> listed;
        const char* script;
        std::int32_t want;
    };
    // The flag allows all scripts even with an empty list. Without it the name must be listed, and
    // "calcall" matches "CalcAll".
    const Case kCases[] = {
        {"listed, without regard to case", 0, {"Other", "calcall"}, "CalcAll", 0},
        {"every script allowed", 1, {}, "CalcAll", 0},
        {"not listed", 0, {"Other"}, "CalcAll", 1030214},
        {"no list at all", 0, {}, "CalcAll", 1030214},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FileWorld w;
        // The last case skips this call, so it runs against a server that was given no list, not
        // against an empty one.
        if (c.flag != 0 || !c.listed.empty()) w.allow_scripts(c.flag, c.listed);
        w.capture.clear();
        EXPECT_EQ(CvnCalcFile(w.ctx, w.ctx, "Acme", "Plan", c.script, 1), c.want);
        EXPECT_EQ(w.server().requests(15013).size(), 1u) << "the list is asked first";
        if (c.want != 0) {
            EXPECT_TRUE(w.server().requests(10301).empty()) << "nothing is sent";
            // The refusal must name both the login and the script, so that the user can tell which
            // permission is absent.
            EXPECT_NE(reported(w.capture, c.want).find("admin"), std::string::npos);
            EXPECT_NE(reported(w.capture, c.want).find(c.script), std::string::npos);
            EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
            continue;
        }
        const auto req = w.server().requests(10301);
        ASSERT_EQ(req.size(), 1u);
        ASSERT_EQ(req[0].items.size(), 4u);
        EXPECT_EQ(req[0].items[0].u16(), 1);
        EXPECT_EQ(req[0].items[3].str(), c.script) << "the name as the caller gave it";
        EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
        // Ends the process started by this case before its world is torn down.
        w.poll_to_end();
    }
}

TEST(CalcFile, TheServerRefusesANamedScriptOutsideItsList) {
    FileWorld w;
    // The client's check passes (its list answer allows every script); the
    // server's own list has none for the login.
    w.server().handlers().add(
        15013, "every script", cvn::testserver::Service::Agent,
        [](cvn::testserver::Exchange& ex) { ex.reply(cvn::testserver::Reply().u8(9, 1)); });
    EXPECT_EQ(CvnCalcFile(w.ctx, w.ctx, "Acme", "Plan", "CalcAll", 0), 1051040);
    // The request did go out, and the status differs from the client's own 1030214, which shows
    // that the refusal came from the server.
    EXPECT_EQ(w.server().requests(10302).size(), 1u);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
}

TEST(SetDefaultCalcFile, SendsTheTextOrTheNameWithoutExtension) {
    FileWorld w;
    // The file is written without an extension and found under that plain name, where a report
    // would add ".rep".
    w.write("Acme/Plan/Dflt", "CALC DIM(Time);");
    ASSERT_EQ(CvnSetDefaultCalcFile(w.ctx, w.local, "Acme", "Plan", "Dflt"), 0);
    EXPECT_EQ(w.strings_of(10303, 1), (std::vector<std::string>{"CALC DIM(Time);"}));
    // Reading the default back shows that the server stored the text, not merely that the request
    // was sent.
    char* script = nullptr;
    ASSERT_EQ(CvnGetDefaultCalc(w.ctx, &script), 0);
    EXPECT_STREQ(script, "CALC DIM(Time);");
    CvnFree(w.h, script);

    // The first half logged a request with the same code, so without this the count below would be
    // 2.
    w.server().clear_request_log();
    ASSERT_EQ(CvnSetDefaultCalcFile(w.ctx, w.ctx, "Acme", "Plan", "CalcAll"), 0);
    const auto req = w.server().requests(10303);
    ASSERT_EQ(req.size(), 1u);
    // The flag, application, database and name; the fixed bytes that a report or an update carries
    // between flag and names are absent here.
    ASSERT_EQ(req[0].items.size(), 4u);
    EXPECT_EQ(req[0].items[0].u16(), 1);
    EXPECT_EQ(req[0].items[3].str(), "CalcAll");
    ASSERT_EQ(CvnGetDefaultCalc(w.ctx, &script), 0);
    EXPECT_STREQ(script, "CALC ALL;\n") << "the server read its stored script";
    CvnFree(w.h, script);
    EXPECT_FALSE(w.connected());
}

}  // namespace
