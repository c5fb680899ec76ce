// Calculations, server processes and their polls and cancellation, the
// default calculation, statistics blocks and archive mode, against the test
// server on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvnapi.h"
#include "stream_world.hpp"

using cvn::test::StreamWorld;
using cvn::test::val;

namespace {

TEST(ProcessState, PollsUntilTheProcessEndsOnTheStartingConnection) {
    StreamWorld w;
    ASSERT_EQ(CvnBeginCalc(w.ctx, 1), 0);
    ASSERT_EQ(CvnSendString(w.ctx, "CALC ALL; "), 0);
    ASSERT_EQ(CvnSendString(w.ctx, "running=2"), 0);
    ASSERT_EQ(CvnEndCalc(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    const auto calc = w.server().requests(10301);
    ASSERT_EQ(calc.size(), 1u);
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
    ASSERT_EQ(CvnGetProcessState(w.ctx, &st), 0);
    EXPECT_EQ(val(st.running), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
    const auto polls = w.server().requests(10500);
    ASSERT_EQ(polls.size(), 3u);
    for (const auto& p : polls) EXPECT_EQ(p.connection, calc[0].connection) << "no new connection";
    EXPECT_EQ(CvnGetProcessState(w.ctx, nullptr), CVNAPI_MISSING_ARG);
}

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
    EXPECT_EQ(CvnCancelProcess(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());

    // A server that refuses to cancel: its value is the answer, the state stays.
    w.server().handlers().add(10501, "refuse", cvn::testserver::Service::Application,
                              [](cvn::testserver::Exchange& ex) { ex.reply(cvn::testserver::Reply().u32(5, 7)); });
    ASSERT_EQ(CvnCalc(w.ctx, 1, "running=50"), 0);
    EXPECT_EQ(CvnCancelProcess(w.ctx), 7);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    EXPECT_TRUE(w.connected());

    // Defrag only informs, in any case with a process running.
    w.capture.clear();
    EXPECT_EQ(CvnDefrag(w.ctx), 0);
    ASSERT_EQ(w.capture.messages().size(), 1u);
    EXPECT_EQ(w.capture.messages()[0].number, 1030602u);
    EXPECT_EQ(cVNAbort(w.ctx), 0);
}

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
    const std::uint8_t tell[3] = {0x04, 0x00, 1};
    void* answer = reinterpret_cast<void*>(1);
    ASSERT_EQ(CvnCalcStats(w.ctx, ask, 6, &answer), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::memcmp(answer, ask, 6), 0);
    EXPECT_EQ(CvnFree(w.h, answer), 0);
    ASSERT_EQ(CvnCalcStats(w.ctx, tell, 3, &answer), 0);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(CvnCalcStats(w.ctx, nullptr, 3, &answer), -1);
    EXPECT_EQ(CvnCalcStats(nullptr, tell, 3, &answer), -1);
    EXPECT_FALSE(w.connected());

    ASSERT_EQ(CvnArchiveBegin(w.ctx, "Acme", "Plan", "arch.lst"), 0);
    ASSERT_EQ(CvnArchiveEnd(w.ctx, "Acme", "Plan"), 0);
    const auto begin = w.server().requests(11104);
    ASSERT_EQ(begin.size(), 1u);
    EXPECT_EQ(begin[0].service, "CORVANE0");
    EXPECT_EQ(begin[0].items.at(2).str(), "arch.lst");
    EXPECT_EQ(CvnArchiveEnd(w.ctx, "Acme", "Pl an"), CVNAPI_NAME_BLANK);
    EXPECT_EQ(CvnArchiveEnd(w.ctx, "Acme", "Nope"), 1051031);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
}

TEST(ProcessState, DiagnosticRequestsSendWhatTheyAreGiven) {
    StreamWorld w;
    std::uint8_t valid = 9;
    ASSERT_EQ(CvnCheckMemberName(w.ctx, "Time", &valid), 0);
    EXPECT_EQ(valid, 1);
    ASSERT_EQ(CvnCheckMemberName(w.ctx, "Nowhere", &valid), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(CvnCheckMemberName(w.ctx, "Time", nullptr), CVNAPI_MISSING_ARG);

    ASSERT_EQ(CvnTestDriver(w.ctx, "one", nullptr, "three", nullptr), 0);
    const auto driver = w.server().requests(15300);
    ASSERT_EQ(driver.size(), 1u);
    EXPECT_EQ(driver[0].items_expected, 3);
    ASSERT_EQ(driver[0].items.size(), 3u);
    EXPECT_EQ(driver[0].items[0].u16(), 2);
    EXPECT_EQ(driver[0].items[1].str(), "one");
    EXPECT_EQ(driver[0].items[2].str(), "three");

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
    EXPECT_EQ(perf[0].items.size(), 2u);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
}

}  // namespace
