// The result-string readers over a report's output from the test server
// (which answers a script it does not run with the script, one string a
// line): CvbGetString line by line, CvbGetStringBuf as much as fits, the
// two taking the slot over from each other, and nothing leaked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic_world.hpp"
#include "cvnapi_stream.h"

namespace cvn::basic::test {
namespace {

struct ReportWorld {
    explicit ReportWorld(BasicWorld& w, bool counted = false) : world(w) {
        w.server();
        if (counted) {
            h = heap_instance(inst);
            w.forget(h);
        } else {
            h = w.start();
        }
        ctx = w.login(h);
        BasicString app("Acme");
        BasicString db("Plan");
        std::int16_t access = 0;
        EXPECT_EQ(w.basic.call(CvbSetActive, Long{ctx}, app, db, &access), 0);
    }
    // Runs a report whose output is the script's lines.
    void report(const char* script) { ASSERT_EQ(CvnReport(BasicWorld::context(ctx), 1, 0, script), 0); }
    std::int32_t line(std::string& out, std::int16_t length = 40) {
        BasicString buffer(spaces(static_cast<std::size_t>(length)));
        const std::int32_t rc = world.basic.call(CvbGetString, Long{ctx}, buffer, Integer{length});
        out = buffer.text();
        return rc;
    }
    std::int32_t fill(std::string& out, std::int16_t length) {
        BasicString buffer(spaces(static_cast<std::size_t>(length)));
        const std::int32_t rc = world.basic.call(CvbGetStringBuf, Long{ctx}, buffer, Integer{length});
        out = buffer.text();
        return rc;
    }
    BasicWorld& world;
    CVN_HINSTANCE inst = nullptr;
    std::int32_t h = 0;
    std::int32_t ctx = 0;
};

TEST(BasicStrings, LinesWithAnEmptyOneThenTheEnd) {
    BasicWorld w;
    ReportWorld r(w);
    r.report("A\r\n\r\nB\r\n");
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i) {
        std::string s;
        ASSERT_EQ(r.line(s), 0);
        got.push_back(s);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"A", " ", "B", ""}));
}

TEST(BasicStrings, LongLineCutAndTinyBuffer) {
    // A long line is cut to the buffer; a length below 2 gives a NUL at
    // once and reads nothing.
    BasicWorld w;
    ReportWorld r(w);
    CvnContextRec* c = BasicWorld::context(r.ctx);
    ASSERT_EQ(CvnBeginReport(c, 1, 0), 0);
    ASSERT_EQ(CvnSendString(c, "one\r\n"), 0);
    ASSERT_EQ(CvnSendString(c, "two three four"), 0);
    ASSERT_EQ(CvnEndReport(c), 0);
    std::string s;
    BasicString tiny("xy");
    EXPECT_EQ(w.basic.call(CvbGetString, Long{r.ctx}, tiny, Integer{1}), 0);
    EXPECT_EQ(tiny.whole(), std::string("\0y", 2));
    ASSERT_EQ(r.line(s), 0);
    EXPECT_EQ(s, "one");
    ASSERT_EQ(r.line(s, 6), 0);
    EXPECT_EQ(s, "two t");
    ASSERT_EQ(r.line(s), 0);
    EXPECT_EQ(s, "");
}

TEST(BasicStrings, BufferFilledAcrossTexts) {
    // A 3-character text and a 4-character one read with length 5: "abc"
    // and the first character of the second, then its last 3 and the next
    // text's first.
    BasicWorld w;
    ReportWorld r(w);
    r.report("abc\ndefg\nhij\n");
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
        std::string s;
        ASSERT_EQ(r.fill(s, 5), 0);
        got.push_back(s);
    }
    // The third call met the end of the output: the buffer is not full.
    EXPECT_EQ(got, (std::vector<std::string>{"abcd", "efgh", "ij"}));
    // After the end: 0 and an empty buffer, every time.
    for (int i = 0; i < 2; ++i) {
        std::string s = "x";
        EXPECT_EQ(r.fill(s, 5), 0);
        EXPECT_EQ(s, "");
    }
}

TEST(BasicStrings, BufferFilledExactlyByTheLastText) {
    // The last text fills the buffer to the byte: the next call meets the
    // end with 0 and an empty buffer.
    BasicWorld w;
    ReportWorld r(w);
    r.report("abcd\n");
    std::string s;
    ASSERT_EQ(r.fill(s, 5), 0);
    EXPECT_EQ(s, "abcd");
    EXPECT_EQ(r.fill(s, 5), 0);
    EXPECT_EQ(s, "");
}

TEST(BasicStrings, SwitchingReadersMidStreamLeaksNothing) {
    BasicWorld w;
    cvn::test::TestHeap heap;
    {
        ReportWorld r(w, true);
        r.report("abc\ndefg\nhij\nklm\n");
        std::string s;
        // CvbGetString holds "abc" with its line table; CvbGetStringBuf
        // releases both and reads on from the next text, not inside the
        // text CvbGetString cut up.
        ASSERT_EQ(r.line(s), 0);
        EXPECT_EQ(s, "abc");
        ASSERT_EQ(r.fill(s, 3), 0);
        EXPECT_EQ(s, "de");
        // The other way: the rest of "defg" held by CvbGetStringBuf goes,
        // and CvbGetString reads whole lines again.
        ASSERT_EQ(r.line(s), 0);
        EXPECT_EQ(s, "hij");
        ASSERT_EQ(r.fill(s, 10), 0);
        EXPECT_EQ(s, "klm");
        EXPECT_EQ(w.basic.call(CvbLogout, Long{r.ctx}), 0);
        EXPECT_EQ(w.basic.call(CvbTerm, Long{r.h}), 0);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(BasicStrings, NoContextOrNoSlot) {
    BasicWorld w;
    BasicString buffer(spaces(8));
    EXPECT_EQ(w.basic.call(CvbGetString, Long{0}, buffer, Integer{8}), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(buffer.whole(), std::string(8, '\0')) << "cleared";
    EXPECT_EQ(w.basic.call(CvbGetStringBuf, Long{0}, buffer, Integer{8}), CVNAPI_BAD_CONTEXT);

    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    const std::int32_t h = heap_instance(inst);
    heap.fail_at(1, CVNSD_NO_MEMORY);
    std::int32_t ctx = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &ctx), 0);
    // Without a slot the readers behave as over an empty one: the client
    // API's own answer (a local context has no report output).
    char* text = nullptr;
    const std::int32_t own = CvnGetString(BasicWorld::context(ctx), &text);
    ASSERT_NE(own, 0);
    ASSERT_NE(own, CVNSD_NO_MEMORY);
    EXPECT_EQ(w.basic.call(CvbGetString, Long{ctx}, buffer, Integer{8}), own);
    EXPECT_EQ(w.basic.call(CvbGetStringBuf, Long{ctx}, buffer, Integer{8}), own);
    EXPECT_EQ(w.basic.call(CvbDeleteLocalContext, Long{ctx}), 0);
    EXPECT_EQ(w.basic.call(CvbTerm, Long{h}), 0);
}

}  // namespace
}  // namespace cvn::basic::test
