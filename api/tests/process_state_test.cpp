// Calculations, server processes and their polls and cancellation, the
// default calculation, statistics blocks and archive mode, against the test
// server on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvn/testserver/record_item.hpp"
#include "stream_world.hpp"

using cvn::test::StreamWorld;
using cvn::test::val;
using cvn::testserver::Exchange;
using cvn::testserver::Fault;
using cvn::testserver::Reply;
using cvn::testserver::ScriptedMessage;

namespace {

// Reads strings with CvnGetString until the end of the output (NULL).
std::vector<std::string> read_all(StreamWorld& w) {
    std::vector<std::string> got;
    // The limit of 100 reads ends the loop even if the terminating NULL never comes, so a stream
    // that does not finish shows up as a wrong list and not as a hanging test.
    for (int i = 0; i < 100; ++i) {
        char* s = nullptr;
        EXPECT_EQ(CvnGetString(w.ctx, &s), 0);
        if (s == nullptr) break;
        got.emplace_back(s);
        // Each string is the caller's to free through the instance; its text is already copied
        // into got, so freeing it here is fine.
        EXPECT_EQ(CvnFree(w.h, s), 0);
    }
    return got;
}

// The script text drives the test server: running=2 makes it answer two polls with "still
// running", and the third reports the end. The calculation and its polls share one connection,
// which the context holds open until that last poll.
TEST(ProcessState, PollsUntilTheProcessEndsOnTheStartingConnection) {
    StreamWorld w;
    // Flag 1 leaves a process pending after CvnEndCalc, which then has to be polled or cancelled;
    // with flag 0 the context goes straight back to idle.
    ASSERT_EQ(CvnBeginCalc(w.ctx, 1), 0);
    ASSERT_EQ(CvnSendString(w.ctx, "CALC ALL; "), 0);
    ASSERT_EQ(CvnSendString(w.ctx, "running=2"), 0);
    ASSERT_EQ(CvnEndCalc(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    const auto calc = w.server().requests(10301);
    ASSERT_EQ(calc.size(), 1u);
    // The streamed form announces 0xFFFF where CvnCalc announces its real count of 2. Three items
    // arrive here: a 16-bit value, then one item for each of the two CvnSendString calls.
    EXPECT_EQ(calc[0].items_expected, 0xFFFF);
    ASSERT_EQ(calc[0].items.size(), 3u);
    EXPECT_EQ(calc[0].items[0].u16(), 0);

    CvnProcessState st{};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(CvnGetProcessState(w.ctx, &st), 0);
        EXPECT_NE(val(st.running), 0);
        EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
        EXPECT_TRUE(w.connected());
    }
    // This third poll gets the "ended" answer, and with it the context becomes idle and drops the
    // connection; no separate closing call is needed.
    ASSERT_EQ(CvnGetProcessState(w.ctx, &st), 0);
    EXPECT_EQ(val(st.running), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
    const auto polls = w.server().requests(10500);
    // Two "running" answers plus the final one make three requests, so each CvnGetProcessState
    // call sends exactly one.
    ASSERT_EQ(polls.size(), 3u);
    for (const auto& p : polls) EXPECT_EQ(p.connection, calc[0].connection) << "no new connection";
    EXPECT_EQ(CvnGetProcessState(w.ctx, nullptr), CVNAPI_MISSING_ARG);
}

// One context goes through the calculation forms in turn. Each stage relies on the one before it
// having left the context idle, except CvnDefrag, which is tried on purpose while the refused
// cancel still has its process pending.
TEST(ProcessState, CalcFormsAndCancel) {
    StreamWorld w;
    // At once: announced and sent as two items, closed afterwards.
    ASSERT_EQ(CvnCalc(w.ctx, 0, "CALC ALL;"), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
    const auto now = w.server().requests(10302);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].items_expected, 2);
    EXPECT_EQ(now[0].items.at(1).str(), "CALC ALL;");
    ASSERT_EQ(CvnBeginCalc(w.ctx, 0), 0);
    ASSERT_EQ(CvnEndCalc(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE) << "no process without the flag";
    EXPECT_FALSE(w.connected());
    EXPECT_EQ(CvnCalc(w.ctx, 1, nullptr), CVNAPI_MISSING_ARG);

    // A process cancelled: the server's answer 0 ends it.
    ASSERT_EQ(CvnCalc(w.ctx, 1, "running=50"), 0);
    // With running=50 no poll has been made and the process is far from its end, so the idle state
    // below can only come from the cancel.
    EXPECT_EQ(CvnCancelProcess(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());

    // A server that refuses to cancel: its value is the answer, the state stays.
    w.server().handlers().add(
        10501, "refuse", cvn::testserver::Service::Application,
        [](cvn::testserver::Exchange& ex) { ex.reply(cvn::testserver::Reply().u32(5, 7)); });
    ASSERT_EQ(CvnCalc(w.ctx, 1, "running=50"), 0);
    // The 7 in the scripted reply comes back as the return code. Any nonzero answer here means the
    // process was not given up, so the context must keep both its pending state and its
    // connection.
    EXPECT_EQ(CvnCancelProcess(w.ctx), 7);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    EXPECT_TRUE(w.connected());

    // Defrag only informs, in any case with a process running.
    w.capture.clear();
    EXPECT_EQ(CvnDefrag(w.ctx), 0);
    ASSERT_EQ(w.capture.messages().size(), 1u);
    EXPECT_EQ(w.capture.messages()[0].number, 1030602u);
    // The refused cancel left a process pending; aborting it is how a client gets out of that
    // state without the server's consent.
    EXPECT_EQ(cVNAbort(w.ctx), 0);
}

// The default calculation takes no flag, yet it leaves a process pending like a calculation
// started with flag 1. Its stored script says running=1, so the first poll finds it running and
// the second ends it.
TEST(ProcessState, DefaultCalculationStatisticsAndArchive) {
    StreamWorld w;
    char* script = nullptr;
    ASSERT_EQ(CvnSetDefaultCalc(w.ctx, "CALC DIM(Time); running=1"), 0);
    ASSERT_EQ(CvnGetDefaultCalc(w.ctx, &script), 0);
    EXPECT_STREQ(script, "CALC DIM(Time); running=1");
    EXPECT_EQ(CvnFree(w.h, script), 0);
    ASSERT_EQ(CvnDefaultCalc(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    CvnProcessState st{};
    ASSERT_EQ(CvnGetProcessState(w.ctx, &st), 0);
    EXPECT_NE(val(st.running), 0);
    ASSERT_EQ(CvnGetProcessState(w.ctx, &st), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);

    // Statistics: a block beginning 00 04 asks for the server's block.
    const std::uint8_t ask[6] = {0x00, 0x04, 9, 8, 7, 6};
    // Beginning with 04 00, this block only hands settings over, so no block comes back and the
    // answer pointer is set to null.
    const std::uint8_t tell[3] = {0x04, 0x00, 1};
    void* answer = reinterpret_cast<void*>(1);
    ASSERT_EQ(CvnCalcStats(w.ctx, ask, 6, &answer), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::memcmp(answer, ask, 6), 0);
    EXPECT_EQ(CvnFree(w.h, answer), 0);
    ASSERT_EQ(CvnCalcStats(w.ctx, tell, 3, &answer), 0);
    // Before the call answer still held the address freed above, so null here shows that the call
    // itself cleared it.
    EXPECT_EQ(answer, nullptr);
    // Both bad-argument cases give plain -1, not one of the CVNAPI codes the neighbouring calls
    // return.
    EXPECT_EQ(CvnCalcStats(w.ctx, nullptr, 3, &answer), -1);
    EXPECT_EQ(CvnCalcStats(nullptr, tell, 3, &answer), -1);
    EXPECT_FALSE(w.connected());

    ASSERT_EQ(CvnArchiveBegin(w.ctx, "Acme", "Plan", "arch.lst"), 0);
    ASSERT_EQ(CvnArchiveEnd(w.ctx, "Acme", "Plan"), 0);
    const auto begin = w.server().requests(11104);
    ASSERT_EQ(begin.size(), 1u);
    // Archive requests go to the CORVANE0 service, not to the application's own, although they
    // name an application and a database.
    EXPECT_EQ(begin[0].service, "CORVANE0");
    EXPECT_EQ(begin[0].items.at(2).str(), "arch.lst");
    // A blank inside a name is refused with a name error, while "Nope" is well formed and fails
    // only because there is no such database.
    EXPECT_EQ(CvnArchiveEnd(w.ctx, "Acme", "Pl an"), CVNAPI_NAME_BLANK);
    EXPECT_EQ(CvnArchiveEnd(w.ctx, "Acme", "Nope"), 1051031);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
}

TEST(ProcessState, DiagnosticRequestsSendWhatTheyAreGiven) {
    StreamWorld w;
    // Starting from 9, a value the call does not produce here, makes both results visible as
    // written: 1 for a known member and 0 for an unknown one.
    std::uint8_t valid = 9;
    ASSERT_EQ(CvnCheckMemberName(w.ctx, "Time", &valid), 0);
    EXPECT_EQ(valid, 1);
    ASSERT_EQ(CvnCheckMemberName(w.ctx, "Nowhere", &valid), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(CvnCheckMemberName(w.ctx, "Time", nullptr), CVNAPI_MISSING_ARG);

    // Null strings are left out and the rest close up: of four arguments two are given, so the
    // request holds the count 2, then "one" and "three", three items in all.
    ASSERT_EQ(CvnTestDriver(w.ctx, "one", nullptr, "three", nullptr), 0);
    const auto driver = w.server().requests(15300);
    ASSERT_EQ(driver.size(), 1u);
    EXPECT_EQ(driver[0].items_expected, 3);
    ASSERT_EQ(driver[0].items.size(), 3u);
    EXPECT_EQ(driver[0].items[0].u16(), 2);
    EXPECT_EQ(driver[0].items[1].str(), "one");
    EXPECT_EQ(driver[0].items[2].str(), "three");

    // Without an application name the request goes to CORVANE0 and carries an empty string in the
    // name's place, so the item positions stay the same.
    ASSERT_EQ(CvnTestXcpt(w.ctx, nullptr, "boom"), 0);
    const auto xcpt = w.server().requests(15301);
    ASSERT_EQ(xcpt.size(), 1u);
    EXPECT_EQ(xcpt[0].service, "CORVANE0");
    EXPECT_EQ(xcpt[0].items.at(0).str(), "");
    EXPECT_EQ(CvnTestXcpt(w.ctx, "Acme", nullptr), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnTestXcpt(w.ctx, "Ac.me", "boom"), CVNAPI_NAME_BAD_CHAR);

    ASSERT_EQ(CvnPerfCommand(w.ctx, "start", nullptr), 0);
    const auto perf = w.server().requests(15500);
    ASSERT_EQ(perf.size(), 1u);
    // Two items are sent even though the last argument is null, unlike CvnTestDriver, which drops
    // its null strings.
    EXPECT_EQ(perf[0].items.size(), 2u);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
}

// Each "print" line in the script becomes one output string. The poll that finds the process ended
// also reads the start of the output, so the context moves from process to strings on the same
// connection and not to idle.
TEST(ProcessState, ReportProcessOutputFollowsThePollThatEndsIt) {
    StreamWorld w;
    ASSERT_EQ(CvnCalc(w.ctx, 1, "running=1\nprint Sales 100\nprint Cost 40\n"), 0);
    ASSERT_EQ(w.pending(), CVN_PENDING_PROCESS);
    CvnProcessState st{};
    ASSERT_EQ(CvnGetProcessStateReport(w.ctx, &st), 0);
    EXPECT_NE(val(st.running), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    ASSERT_EQ(CvnGetProcessStateReport(w.ctx, &st), 0);
    EXPECT_EQ(val(st.running), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_STRINGS) << "the output's response was read";
    EXPECT_TRUE(w.connected());
    // Reading up to the NULL is what finishes the output; only then does the context become idle
    // and close its connection.
    EXPECT_EQ(read_all(w), (std::vector<std::string>{"Sales 100", "Cost 40"}));
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());

    // Both polls went on the starting connection, and nothing else was asked.
    const auto calc = w.server().requests(10301);
    ASSERT_EQ(calc.size(), 1u);
    const auto polls = w.server().requests(10500);
    ASSERT_EQ(polls.size(), 2u);
    for (const auto& p : polls) EXPECT_EQ(p.connection, calc[0].connection);
    EXPECT_EQ(CvnGetProcessStateReport(w.ctx, nullptr), CVNAPI_MISSING_ARG);
}

TEST(ProcessState, ReportPollFailuresLeaveTheContextIdleAndClosed) {
    struct Case {
        const char* name;
        Fault fault;
        std::int32_t want;
    };
    // Both faults are tied to request 10500, so the calculation itself succeeds and only the poll
    // fails: once with a server message whose number becomes the return code, once with a reply
    // cut after 20 bytes.
    Fault refused;
    refused.request_code = 10500;
    refused.message = ScriptedMessage{1051031, 4, "Acme", "Plan"};
    Fault cut;
    cut.request_code = 10500;
    cut.drop_after_bytes = 20;
    const Case kCases[] = {
        {"server refuses the poll", refused, 1051031},
        {"connection lost inside the reply", cut, CVNNET_SOCK_RECEIVE_SHORT},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StreamWorld w;
        // With no running= in the script, a successful poll would leave strings pending; the idle
        // state checked below therefore comes from the failure.
        ASSERT_EQ(CvnCalc(w.ctx, 1, "print never read"), 0);
        w.server().add_fault(c.fault);
        CvnProcessState st{};
        EXPECT_EQ(CvnGetProcessStateReport(w.ctx, &st), c.want);
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
        EXPECT_FALSE(w.connected());
    }
}

// Cancelling is allowed only once output is pending. Without running= in the script, the first
// poll already ends the process and brings the context there.
TEST(ProcessState, CancellingReportOutputDropsTheStringsLeft) {
    // Strings read before the cancel: none, or some of them.
    for (int read_first : {0, 2}) {
        SCOPED_TRACE(read_first);
        StreamWorld w;
        ASSERT_EQ(CvnCalc(w.ctx, 1, "print a\nprint b\nprint c\nprint d"), 0);
        CvnProcessState st{};
        ASSERT_EQ(CvnGetProcessStateReport(w.ctx, &st), 0);
        ASSERT_EQ(w.pending(), CVN_PENDING_STRINGS);
        // At most two of the four strings are read, so at least two are still unread when the
        // cancel is made.
        for (int i = 0; i < read_first; ++i) {
            char* s = nullptr;
            ASSERT_EQ(CvnGetString(w.ctx, &s), 0);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(CvnFree(w.h, s), 0);
        }
        EXPECT_EQ(CvnCancelProcessReport(w.ctx), 0);
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
        EXPECT_FALSE(w.connected());
        const auto cancels = w.server().requests(10501);
        ASSERT_EQ(cancels.size(), 1u);
        // The cancel travels on the connection that started the calculation, the same one the
        // unread strings were pending on.
        EXPECT_EQ(cancels[0].connection, w.server().requests(10301).at(0).connection);
    }

    StreamWorld w;
    // With a process running instead of output pending the call is refused.
    ASSERT_EQ(CvnCalc(w.ctx, 1, "running=3"), 0);
    EXPECT_EQ(CvnCancelProcessReport(w.ctx), CVNAPI_CONTEXT_BUSY);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    EXPECT_TRUE(w.connected());
    // The refused call changed nothing, so the running process must be aborted before CvnCalc can
    // start another on this context.
    ASSERT_EQ(cVNAbort(w.ctx), 0);

    // A server that refuses to cancel: its value, and the output stays pending.
    w.server().handlers().add(10501, "refuse", cvn::testserver::Service::Application,
                              [](Exchange& ex) { ex.reply(Reply().u32(5, 7)); });
    ASSERT_EQ(CvnCalc(w.ctx, 1, "print a\nprint b"), 0);
    CvnProcessState st{};
    ASSERT_EQ(CvnGetProcessStateReport(w.ctx, &st), 0);
    EXPECT_EQ(CvnCancelProcessReport(w.ctx), 7);
    EXPECT_EQ(w.pending(), CVN_PENDING_STRINGS);
    EXPECT_TRUE(w.connected());
    EXPECT_EQ(cVNAbort(w.ctx), 0);
}

TEST(ProcessState, StorageStatisticsOfADatabase) {
    StreamWorld w;
    CvnSdLocalTime summary{};
    std::uint16_t count = 0;
    CvnSMStatsEntry* entries = nullptr;
    ASSERT_EQ(CvnGetSMStats(w.ctx, "Acme", "Plan", &summary, &count, &entries), 0);
    // The fields agree with each other: 0x39DCD122 is 970772770 seconds, or 11235 days and 68770
    // seconds, and 68770 seconds are 19 h 6 min 10 s. The year counts from 1900 and the weekday
    // from Sunday as 0.
    EXPECT_EQ(val(summary.time), 0x39DCD122u);
    EXPECT_EQ(val(summary.sec), 10);
    EXPECT_EQ(val(summary.hour), 19);
    EXPECT_EQ(val(summary.year), 100);
    EXPECT_EQ(val(summary.wday), 4);
    // Two entries are the least the checks below index: the number of dimensions, then the members
    // of the first one.
    ASSERT_GE(count, 2);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(val(entries[0].word0), 0);
    EXPECT_STREQ(entries[0].text, "Number of dimensions");
    // The first entry counts the dimensions and the others follow it, so with 3 entries its number
    // is 2.0 and the last entry's word0 is 2.
    EXPECT_EQ(val(entries[0].number), static_cast<double>(count - 1));
    EXPECT_EQ(std::string(entries[1].text).rfind("Members in ", 0), 0u) << entries[1].text;
    EXPECT_GT(val(entries[1].number), 0.0);
    EXPECT_EQ(val(entries[count - 1].word0), count - 1);
    // The entries are one allocation, so a single CvnFree releases the whole array.
    EXPECT_EQ(CvnFree(w.h, entries), 0);
    const auto sent = w.server().requests(15400);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].service, "Acme");
    ASSERT_EQ(sent[0].items.size(), 2u);
    EXPECT_EQ(sent[0].items[0].str(), "Acme");
    EXPECT_EQ(sent[0].items[1].str(), "Plan");
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
}

TEST(ProcessState, StorageStatisticsFailuresClearTheOutputs) {
    // A reply that announces more entries than it holds, or entries of
    // another kind.
    const auto announce_three = [](Exchange& ex) {
        const std::uint16_t parts[7] = {};
        cvn::testserver::RecordBuilder summary(79, 18);
        summary.local_time(1, parts);
        cvn::testserver::RecordBuilder entry(78, 298);
        entry.u16(4, 0).str("only one").f64(1.0);
        ex.reply(Reply().add(summary.item()).u16s(4, {3}).add(entry.item()));
    };
    const auto wrong_kind = [](Exchange& ex) {
        const std::uint16_t parts[7] = {};
        cvn::testserver::RecordBuilder summary(79, 18);
        summary.local_time(1, parts);
        // The count promises one entry, but a second summary record (kind 79) follows where an
        // entry record (kind 78) belongs.
        ex.reply(Reply().add(summary.item()).u16s(4, {1}).add(summary.item()));
    };
    const auto no_count = [](Exchange& ex) {
        const std::uint16_t parts[7] = {};
        cvn::testserver::RecordBuilder summary(79, 18);
        summary.local_time(1, parts);
        ex.reply(Reply().add(summary.item()));
    };
    struct Case {
        const char* name;
        const char* app;
        const char* db;
        bool outputs;
        std::function<void(Exchange&)> handler;
        std::int32_t want;
    };
    const Case kCases[] = {
        {"unknown database", "Acme", "Nope", true, nullptr, 1051031},
        {"bad application name", "Ac.me", "Plan", true, nullptr, CVNAPI_NAME_BAD_CHAR},
        {"missing outputs", "Acme", "Plan", false, nullptr, CVNAPI_MISSING_ARG},
        {"fewer entries than announced", "Acme", "Plan", true, announce_three, CVNNET_UNEXPECTED_ITEM},
        {"entry of another kind", "Acme", "Plan", true, wrong_kind, CVNNET_UNEXPECTED_ITEM},
        {"no count", "Acme", "Plan", true, no_count, CVNNET_UNEXPECTED_ITEM},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StreamWorld w;
        // Cases without a handler keep the test server's own answer to 15400.
        if (c.handler) {
            w.server().handlers().add(15400, "scripted", cvn::testserver::Service::Application, c.handler);
        }
        CvnSdLocalTime summary{};
        // The outputs start with values that are neither zero nor null, so that clearing them can
        // be seen; entries points at summary merely to be non-null and is not read through.
        summary.time = 99;
        std::uint16_t count = 5;
        CvnSMStatsEntry* entries = reinterpret_cast<CvnSMStatsEntry*>(&summary);
        const std::int32_t rc = c.outputs ? CvnGetSMStats(w.ctx, c.app, c.db, &summary, &count, &entries)
                                          : CvnGetSMStats(w.ctx, c.app, c.db, &summary, &count, nullptr);
        EXPECT_EQ(rc, c.want);
        // The outputs are compared only where all of them were passed and the name got past the
        // client's check.
        if (c.outputs && c.want != CVNAPI_NAME_BAD_CHAR) {
            EXPECT_EQ(val(summary.time), 0u);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(entries, nullptr);
        }
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
        EXPECT_FALSE(w.connected());
    }
}

TEST(ProcessState, StorageStatisticsOnALocalContextFailWithoutConnecting) {
    StreamWorld w;
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    CvnSdLocalTime summary{};
    std::uint16_t count = 5;
    CvnSMStatsEntry* entries = nullptr;
    // It passes the context check, but a local context names no service.
    EXPECT_EQ(CvnGetSMStats(local, "Acme", "Plan", &summary, &count, &entries), CVNNET_SOCK_NO_SERVICE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(entries, nullptr);
    // The failure comes before anything is sent: the server has logged no statistics request.
    EXPECT_TRUE(w.server().requests(15400).empty());
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);
}

TEST(ProcessState, ConsoleCallsPassTheirArgumentsToTheSystemLayer) {
    ::testing::internal::CaptureStdout();
    // The third argument decides whether the text is shown; with 0 the call still succeeds but
    // writes nothing.
    EXPECT_EQ(LocalConsoleWrite(nullptr, 0, 1, "shown "), 0);
    EXPECT_EQ(LocalConsoleWrite(nullptr, 0, 0, "not shown"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "shown ");

    // A pipe stands in for standard input so that key presses can be scripted; the real descriptor
    // is kept in saved and put back at the end.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int saved = ::dup(0);
    ASSERT_GE(::dup2(fds[0], 0), 0);
    // Four bytes make two keys: the plain q, and the three-byte escape sequence a terminal sends
    // for the down arrow.
    ASSERT_EQ(::write(fds[1], "q\x1b[B", 4), 4);
    std::uint8_t key[2] = {9, 9};
    EXPECT_EQ(LocalConsoleKeyGet(nullptr, 0, 0, key), 0);
    EXPECT_EQ(key[0], 'q');
    EXPECT_EQ(LocalConsoleKeyGet(nullptr, 1, 0, key), 0);  // flag 1: the extended key's lead byte alone
    EXPECT_EQ(key[0], 0xE0);
    // No further input is consumed: the second byte of the same arrow key was held back by the
    // previous call and is delivered now, 0x50 after the lead byte 0xE0.
    EXPECT_EQ(LocalConsoleKeyGet(nullptr, 1, 0, key), 0);
    EXPECT_EQ(key[0], 0x50);
    ::dup2(saved, 0);
    ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
