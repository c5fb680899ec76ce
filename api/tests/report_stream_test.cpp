// Report and update streams against the test server on loopback, and the
// cutting of report scripts into portions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvnapi.h"
#include "report_stream_portion.hpp"
#include "stream_world.hpp"

using cvn::test::StreamWorld;

namespace {

// Each case pairs a text with the portion lengths it must give. The window is 1000 bytes: the cut
// falls after the last white space in it, or at its end if there is none. White space as the very
// first byte doesn't count as a break, so one blank and 1200 letters give 1000 and 201, not 1 and
// the rest.
TEST(ReportPortions, CutAfterWhiteSpaceWithinAThousandBytes) {
    const std::string word9 = "abcdefgh ";  // 9 bytes, ends in a blank
    // The loop stops at 278 words, 2502 bytes. 111 whole words fill 999 bytes and a 112th would
    // pass 1000, so the portions are 999, 999 and 504.
    std::string words;
    while (words.size() < 2500) words += word9;
    const std::string euro = "\xE2\x82\xAC";  // one character, three bytes
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> lengths;
    };
    const Case kCases[] = {
        {"empty", "", {}},
        {"three short words", "one two three", {13}},
        {"exactly a thousand bytes", std::string(1000, 'x'), {1000}},
        {"no white space in the first thousand", std::string(1500, 'x'), {1000, 500}},
        {"cut after the last blank", std::string(990, 'x') + " " + std::string(20, 'y'), {991, 20}},
        {"a tab or line end is white space too",
         std::string(995, 'x') + "\n" + std::string(9, 'y'),
         {996, 9}},
        {"words of nine bytes", words, {999, 999, words.size() - 1998}},
        // A three-byte character across the thousandth byte goes whole into
        // the next portion, after the blank before it.
        {"multi-byte character at the edge", std::string(997, 'x') + " " + euro + "yy", {998, 5}},
        // Without white space the window is cut where 1000 bytes end.
        {"multi-byte run without a break", std::string(998, 'x') + euro, {1000, 1}},
        // Bytes of multi-byte characters never count as white space.
        {"multi-byte characters only",
         [&] {
             // 400 characters, 1200 bytes. 333 of them end at byte 999, so the cut at 1000 leaves
             // one byte of the next character in the first portion and two in the second.
             std::string s;
             while (s.size() < 1200) s += euro;
             return s;
         }(),
         {1000, 200}},
        {"blank only at the start is no break", " " + std::string(1200, 'x'), {1000, 201}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto portions = cvn::api::report_portions(0, c.text);
        std::vector<std::size_t> lengths;
        std::string joined;
        for (auto p : portions) {
            lengths.push_back(p.size());
            joined += p;
        }
        // Lengths alone would not notice bytes that were skipped or doubled, so the joined text is
        // compared as well.
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(joined, c.text) << "the portions join to the script";
    }
}

// With output asked for, the context goes from STREAM to STRINGS at the end call, and to IDLE only
// when a read gives a NULL string. The connection is closed by then too.
TEST(ReportStream, OutputIsReadStringByStringThenTheContextIsIdle) {
    StreamWorld w;
    ASSERT_EQ(CvnBeginReport(w.ctx, 1, 0), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_STREAM);
    EXPECT_EQ(CvnSendString(w.ctx, "first line\nsecond"), 0);
    EXPECT_EQ(CvnSendString(w.ctx, nullptr), 0);
    // The list is built from its tail because a node needs the address of the next. The strings
    // sent join to "first line\nsecond", two empty ones and " line\n", which is why two lines come
    // back although the second was sent in pieces.
    const CvnStringNode third{" line\n", nullptr};
    const CvnStringNode second{nullptr, const_cast<CvnStringNode*>(&third)};
    EXPECT_EQ(cVNSendLinkedList(w.ctx, &second), 0);
    EXPECT_EQ(cVNSendLinkedList(w.ctx, nullptr), 0) << "an empty list sends nothing";
    ASSERT_EQ(CvnEndReport(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_STRINGS);

    const auto req = w.server().requests(10100);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].items_expected, 0xFFFF) << "open-ended";
    // Three parameters, then one item for each string: one call with text, one with NULL and two
    // list nodes. The empty list adds none.
    ASSERT_EQ(req[0].items.size(), 7u);
    EXPECT_EQ(req[0].items[0].type, 4);
    EXPECT_EQ(req[0].items[0].u16(), 0);
    EXPECT_EQ(req[0].items[1].u8(), 1);
    EXPECT_EQ(req[0].items[2].u8(), 0);
    EXPECT_EQ(req[0].items[4].str(), "") << "NULL is sent as an empty string";
    EXPECT_EQ(req[0].items[4].data.size(), 1u);
    EXPECT_EQ(req[0].items[5].str(), "");

    std::vector<std::string> got;
    // A NULL string with status 0 marks the end. The bound of ten keeps the test from running on
    // if that end never comes.
    for (int i = 0; i < 10; ++i) {
        char* s = nullptr;
        ASSERT_EQ(CvnGetString(w.ctx, &s), 0);
        if (s == nullptr) break;
        got.emplace_back(s);
        EXPECT_EQ(CvnFree(w.h, s), 0);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"first line", "second line"}));
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
    char* s = nullptr;
    // An idle context passes the check, and the read finds no connection.
    EXPECT_EQ(CvnGetString(w.ctx, &s), -1);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

// The callback is a plain function pointer and can capture nothing, so its counter and its limit
// live at file scope.
int g_stop_at = 0;
int g_calls = 0;
int stop_at_third(CVN_HCTX, uint32_t) {
    // Nonzero asks for the stop. The comparison is for equality, so the callback asks once, at the
    // call numbered g_stop_at, and returns 0 before and after it.
    return ++g_calls == g_stop_at ? 1 : 0;
}

TEST(ReportStream, RetrievalCallbackStopsTheOutput) {
    StreamWorld w;
    // The counter outlives a test, so it has to start from zero here for the third call to be the
    // one that stops.
    g_calls = 0;
    g_stop_at = 3;
    ASSERT_EQ(CvnSetRetrieveCallback(&stop_at_third), 0);
    ASSERT_EQ(CvnReport(w.ctx, 1, 0, "a\nb\nc\nd\ne\n"), 0);
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
        char* s = nullptr;
        ASSERT_EQ(CvnGetString(w.ctx, &s), 0);
        ASSERT_NE(s, nullptr);
        got.emplace_back(s);
        EXPECT_EQ(CvnFree(w.h, s), 0);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"})) << "the third string is still delivered";
    // A stopped output has closed its connection but is not idle yet. It takes one more read,
    // which gives NULL with status 0, to bring the context back to idle.
    EXPECT_EQ(w.pending(), CVN_PENDING_STOPPED);
    EXPECT_FALSE(w.connected());
    // The pointer starts out non-NULL, so the NULL found below must have been written by the call.
    char* s = reinterpret_cast<char*>(1);
    EXPECT_EQ(CvnGetString(w.ctx, &s), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    // The callback is set without naming a context, so it is taken back here and not left in place
    // for later tests.
    EXPECT_EQ(CvnSetRetrieveCallback(nullptr), 0);
}

TEST(ReportStream, OneCallFormsAndTheKeptConnection) {
    StreamWorld w;
    // Without output: one answer string is read and dropped; idle, closed.
    ASSERT_EQ(CvnReport(w.ctx, 0, 1, "x\ny\n"), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
    const auto rep = w.server().requests(10100);
    ASSERT_EQ(rep.size(), 1u);
    // A one-call report knows its size, the three parameters and the script, so it states 4 items
    // where a stream states 0xFFFF.
    EXPECT_EQ(rep[0].items_expected, 4);
    EXPECT_EQ(rep[0].items[3].str(), "x\ny\n");

    // Updates, one call and stream; NULL sends an empty script.
    ASSERT_EQ(CvnUpdate(w.ctx, 1, 0, nullptr), 0);
    ASSERT_EQ(CvnBeginUpdate(w.ctx, 0, 1), 0);
    ASSERT_EQ(CvnSendString(w.ctx, "Jan Sales 10"), 0);
    ASSERT_EQ(CvnEndUpdate(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
    const auto upd = w.server().requests(10701);
    // The one-call form and the stream send the same request code, so both show up here in the
    // order they were made.
    ASSERT_EQ(upd.size(), 2u);
    EXPECT_EQ(upd[0].items_expected, 4);
    EXPECT_EQ(upd[0].items[3].str(), "");
    EXPECT_EQ(upd[1].items.size(), 4u);
    EXPECT_EQ(upd[1].items[2].u8(), 1);

    // cVNGetReptString keeps the connection after the last string.
    ASSERT_EQ(CvnReport(w.ctx, 1, 0, "only\n"), 0);
    char* s = nullptr;
    ASSERT_EQ(cVNGetReptString(w.ctx, &s, 1), 0);
    EXPECT_STREQ(s, "only");
    EXPECT_EQ(CvnFree(w.h, s), 0);
    ASSERT_EQ(cVNGetReptString(w.ctx, &s, 1), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_TRUE(w.connected());
    EXPECT_EQ(cVNCellEnd(w.ctx), 0);

    // Checks: missing arguments, wrong states.
    EXPECT_EQ(CvnReport(w.ctx, 1, 0, nullptr), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnGetString(w.ctx, nullptr), CVNAPI_MISSING_ARG);
    ASSERT_EQ(CvnBeginReport(w.ctx, 0, 0), 0);
    // Calls refused as busy must not disturb the open stream: it is still pending afterwards and
    // its end call succeeds.
    EXPECT_EQ(CvnReport(w.ctx, 0, 0, "z"), CVNAPI_CONTEXT_BUSY);
    EXPECT_EQ(CvnBeginUpdate(w.ctx, 0, 0), CVNAPI_CONTEXT_BUSY);
    EXPECT_EQ(w.pending(), CVN_PENDING_STREAM);
    ASSERT_EQ(CvnEndReport(w.ctx), 0);
    // No output was asked for, so the end call goes straight to idle and no string is left to
    // read.
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
}

TEST(ReportStream, AFailedStreamLeavesTheContextIdleAndClosed) {
    StreamWorld w;
    cvn::testserver::Fault refuse;
    // The fault is tied to this request code, so the update stream further down is not refused by
    // it.
    refuse.request_code = 10100;
    refuse.message = cvn::testserver::ScriptedMessage{1051099, 4, "bad report", ""};
    w.server().add_fault(refuse);
    ASSERT_EQ(CvnBeginReport(w.ctx, 1, 0), 0);
    ASSERT_EQ(CvnSendString(w.ctx, "x"), 0);
    // The server's refusal surfaces at the end call with the server's own number. The begin and
    // send calls before it still return 0.
    EXPECT_EQ(CvnEndReport(w.ctx), 1051099);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
    // A send on a closed stream connection fails and ends the stream.
    ASSERT_EQ(CvnBeginUpdate(w.ctx, 0, 0), 0);
    (void)nxNetAsyncDisconnect(w.ctx->session);
    std::string big(5000, 'q');
    EXPECT_NE(CvnSendString(w.ctx, big.c_str()), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

}  // namespace
