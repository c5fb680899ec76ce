// The pending codes as a state machine: each row brings a fresh context
// into a state by real calls against the test server, makes one call, and
// checks its status, the pending code after it, and whether the connection
// is open (the context's view) or was closed (the server's view).
#include <gtest/gtest.h>

#include <functional>

#include "cvnapi.h"
#include "stream_world.hpp"

using cvn::test::StreamWorld;

namespace {

// Sent by both the table setup and the send_table call, each with a literal length of 5, so a
// change of size has to reach both. The contents don't matter, because the default StreamWorld
// server echoes table blocks.
const std::uint8_t kBlock[5] = {1, 2, 3, 4, 5};

// Setups: the state a row starts from.
void idle(StreamWorld&) {}
void stream(StreamWorld& w) {
    ASSERT_EQ(CvnBeginReport(w.ctx, 1, 0), 0);
}
// Two lines of output are needed: the "get string" row reads "a" and still expects code 2 and an
// open connection, as "b" is left to read.
void strings(StreamWorld& w) {
    ASSERT_EQ(CvnReport(w.ctx, 1, 0, "a\nb\n"), 0);
}
// The process has to outlast one poll: "poll a running process" expects code 3 to remain
// afterwards.
void process(StreamWorld& w) {
    ASSERT_EQ(CvnCalc(w.ctx, 1, "CALC ALL; running=2"), 0);
}
// Unlike process, this one is found ended by the first report poll, which moves the context on to
// its output, code 2.
void report_process(StreamWorld& w) {
    ASSERT_EQ(CvnCalc(w.ctx, 1, "print a\nprint b"), 0);
}
void table(StreamWorld& w) {
    ASSERT_EQ(cVNSendTable(w.ctx, kBlock, 5, 0), 0);
}
// A nonzero return stops the retrieval; the string already read is still handed out.
int stop_at_once(CVN_HCTX, uint32_t) {
    return 1;
}
// Reads one string with the stopping callback set, which leaves the context idle and unconnected
// although "b" was never read.
void stopped(StreamWorld& w) {
    ASSERT_EQ(CvnReport(w.ctx, 1, 0, "a\nb\n"), 0);
    ASSERT_EQ(CvnSetRetrieveCallback(&stop_at_once), 0);
    char* s = nullptr;
    const std::int32_t rc = CvnGetString(w.ctx, &s);
    // The callback is set without a context, so it is cleared before rc is checked: a failed
    // assertion returns from this function and would leave it set for later tests.
    ASSERT_EQ(CvnSetRetrieveCallback(nullptr), 0);
    ASSERT_EQ(rc, 0);
    ASSERT_STREQ(s, "a");
    ASSERT_EQ(CvnFree(w.h, s), 0);
}

std::int32_t get_string(StreamWorld& w) {
    char* s = nullptr;
    const std::int32_t rc = CvnGetString(w.ctx, &s);
    if (s != nullptr) (void)CvnFree(w.h, s);
    return rc;
}
// The flag 0 gives up the connection after the read, hence the closed connection in the "get
// table" row.
std::int32_t get_table(StreamWorld& w) {
    void* b = nullptr;
    const std::int32_t rc = cVNGetTable(w.ctx, &b, 0);
    if (b != nullptr) (void)CvnFree(w.h, b);
    return rc;
}
std::int32_t poll(StreamWorld& w) {
    CvnProcessState st{};
    return CvnGetProcessState(w.ctx, &st);
}
std::int32_t poll_report(StreamWorld& w) {
    CvnProcessState st{};
    return CvnGetProcessStateReport(w.ctx, &st);
}

// setup is a plain function pointer, not a std::function, because the loop compares it with idle
// and stopped.
struct Row {
    const char* name;
    void (*setup)(StreamWorld&);
    std::function<std::int32_t(StreamWorld&)> call;
    std::int32_t status;
    std::uint16_t pending_after;
    bool open_after;
};

// Codes in the rows: 0 idle, 1 open report stream, 2 strings pending, 3 process, 4 table transfer.
// A refused call returns CVNAPI_CONTEXT_BUSY and must leave code and connection as they were.
TEST(StreamState, CallsByPendingCode) {
    const auto abort = [](StreamWorld& w) { return cVNAbort(w.ctx); };
    const auto send_string = [](StreamWorld& w) { return CvnSendString(w.ctx, "x"); };
    const auto end_report = [](StreamWorld& w) { return CvnEndReport(w.ctx); };
    const auto cancel = [](StreamWorld& w) { return CvnCancelProcess(w.ctx); };
    const auto cancel_report = [](StreamWorld& w) { return CvnCancelProcessReport(w.ctx); };
    const auto send_table = [](StreamWorld& w) { return cVNSendTable(w.ctx, kBlock, 5, 0); };
    const auto begin_calc = [](StreamWorld& w) { return CvnBeginCalc(w.ctx, 1); };
    const auto cell_end = [](StreamWorld& w) { return cVNCellEnd(w.ctx); };
    const auto default_calc = [](StreamWorld& w) { return CvnDefaultCalc(w.ctx); };
    const Row kRows[] = {
        // cVNAbort ends every state at once.
        {"abort idle", idle, abort, 0, 0, false},
        {"abort stream", stream, abort, 0, 0, false},
        {"abort strings", strings, abort, 0, 0, false},
        {"abort process", process, abort, 0, 0, false},
        {"abort table", table, abort, 0, 0, false},
        {"abort stopped", stopped, abort, 0, 0, false},
        // Streams.
        {"send string in stream", stream, send_string, 0, 1, true},
        {"send string with strings pending", strings, send_string, CVNAPI_CONTEXT_BUSY, 2, true},
        {"end report with output", stream, end_report, 0, 2, true},
        {"get string", strings, get_string, 0, 2, true},
        {"get string in stream", stream, get_string, CVNAPI_CONTEXT_BUSY, 1, true},
        {"get string in table transfer", table, get_string, CVNAPI_CONTEXT_BUSY, 4, true},
        {"get string after the callback stopped", stopped, get_string, 0, 0, false},
        {"begin calc with strings pending", strings, begin_calc, CVNAPI_CONTEXT_BUSY, 2, true},
        {"default calc", idle, default_calc, 0, 3, true},
        // Processes.
        {"poll a running process", process, poll, 0, 3, true},
        {"poll an idle, unconnected context", idle, poll, -1, 0, false},
        {"poll in table transfer", table, poll, CVNAPI_CONTEXT_BUSY, 4, true},
        {"cancel a process", process, cancel, 0, 0, false},
        {"cancel in stream", stream, cancel, CVNAPI_CONTEXT_BUSY, 1, true},
        {"report poll of an ended process", report_process, poll_report, 0, 2, true},
        {"report poll with strings pending", strings, poll_report, CVNAPI_CONTEXT_BUSY, 2, true},
        {"cancel report output", strings, cancel_report, 0, 0, false},
        {"cancel report while a process runs", process, cancel_report, CVNAPI_CONTEXT_BUSY, 3, true},
        // Table transfer.
        {"send table while a process runs", process, send_table, CVNAPI_CONTEXT_BUSY, 3, true},
        {"get table", table, get_table, 0, 0, false},
        {"get table with strings pending", strings, get_table, CVNAPI_CONTEXT_BUSY, 2, true},
        {"cell end with strings pending", strings, cell_end, 0, 0, false},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        // Each row gets its own server and login, so no state carries over from the row before.
        StreamWorld w;
        r.setup(w);
        // A failed ASSERT in a setup leaves only that setup, so the loop checks for it here and
        // ends the test. Failed EXPECTs below let the remaining rows run.
        if (::testing::Test::HasFatalFailure()) return;
        // Counted after the setup, so connections closed during login or setup are not credited to
        // the call.
        const std::uint64_t closed = w.server().closed_connections();
        EXPECT_EQ(r.call(w), r.status);
        EXPECT_EQ(w.pending(), r.pending_after);
        EXPECT_EQ(w.connected(), r.open_after);
        // A connection the setup had open and the call ended is seen closed
        // by the server too.
        if (r.setup != idle && r.setup != stopped && !r.open_after) {
            // idle never connected and stopped has already lost its connection, so neither has one
            // for the call to close. The wait polls up to 500 times at 2 ms, about a second, since
            // the server may notice the close after the call returns.
            EXPECT_GE(w.closed_at_least(closed + 1), closed + 1);
        }
    }
}

TEST(StreamState, AbortChecksItsHandle) {
    StreamWorld w;
    table(w);
    EXPECT_EQ(cVNAbort(nullptr), 0);
    // A pointer that is not a context is left alone: nothing is read or
    // written through it.
    CvnContextRec fake{};
    fake.instance = w.h;
    // The copy carries the real session and a table code, so an abort that acted on it would close
    // the real connection, which the checks below would show. The status can't tell, as it is 0
    // either way.
    fake.session = w.ctx->session;
    fake.pending = CVN_PENDING_TABLE;
    EXPECT_EQ(cVNAbort(&fake), 0);
    EXPECT_EQ(cvn::test::val(fake.pending), CVN_PENDING_TABLE);
    EXPECT_TRUE(w.connected()) << "the real context's connection is untouched";
    EXPECT_EQ(w.pending(), CVN_PENDING_TABLE);
    // The same call on the real handle does end the transfer, so the unchanged state above came
    // from the handle check.
    EXPECT_EQ(cVNAbort(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

}  // namespace
