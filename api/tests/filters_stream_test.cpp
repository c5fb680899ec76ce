// The filter row streams against the test server on loopback: a filter
// written row by row in one open-ended request and read back row by row
// across packets, rows verified, hand-built replies, the pending codes that
// hold the context meanwhile, and connections cut in the middle.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvnnet_transport.h"
#include "cvn/api/security_fixture.hpp"

using cvn::test::hex;
using cvn::test::SecurityWorld;
using cvn::test::val;

namespace {

constexpr std::int32_t kNotPermitted = 1051040;
constexpr std::int32_t kObjectMissing = 1053014;
constexpr std::int32_t kUnknownMember = 1053031;

struct Row {
    std::string text;
    std::uint16_t access;
    bool operator==(const Row&) const = default;
};

bool connected(CVN_HCTX ctx) {
    std::uint8_t c = 0;
    (void)nxNetIsConnected(ctx->session, &c);
    return c != 0;
}

// Enough rows to fill several packets, and one row longer than a packet,
// which travels as fragments both ways.
std::vector<Row> many_rows() {
    std::vector<Row> rows = {{"Jan", 1}, {"Qtr1, \"Profit\"", 2}};
    for (std::uint16_t i = 0; i < 150; ++i)
        rows.push_back({"Feb, Mar, Revenue", static_cast<std::uint16_t>(100 + i)});
    std::string long_row = "Jan";
    for (int i = 0; i < 800; ++i) long_row += ", Feb";
    rows.push_back({long_row, 0xFFFF});
    rows.push_back({"Year", 3});
    return rows;
}

// Reads every row of the open filter stream; `status` gets the status of
// the call that ended it.
std::vector<Row> read_rows(SecurityWorld& w, CVN_HCTX ctx, std::int32_t& status) {
    std::vector<Row> rows;
    for (;;) {
        char* text = reinterpret_cast<char*>(&rows);  // must be cleared
        std::uint16_t access = 77;
        status = CvnGetFilterRow(ctx, &text, &access);
        if (status != 0 || text == nullptr) {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(access, 0);
            return rows;
        }
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_STRINGS);
        rows.push_back({text, access});
        EXPECT_EQ(CvnFree(w.h, text), 0);
    }
}

void seed_filter(SecurityWorld& w, const std::string& name, std::vector<cvn::testserver::FilterRow> rows) {
    auto m = w.server().model();
    m->filters.push_back(cvn::testserver::Filter{"Acme", "Plan", name, 2, 5, std::move(rows), {}});
}

}  // namespace

// Written with either ending row and read back whole; the context is held
// while a stream is open and idle and closed after it.
TEST(FilterStreams, WrittenRowsAreReadBackAcrossPackets) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    const std::vector<Row> rows = many_rows();
    struct Case {
        const char* name;
        const char* filter;
        const char* end;  // the ending row
    };
    const Case cases[] = {{"ended by NULL", "north", nullptr}, {"ended by an empty row", "south", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server().clear_request_log();
        ASSERT_EQ(CvnSetFilter(ctx, "Acme", "Plan", c.filter, 1, 0x0203), 0);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_STREAM);
        EXPECT_TRUE(connected(ctx));
        for (const Row& r : rows) ASSERT_EQ(CvnSetFilterRow(ctx, r.text.c_str(), r.access), 0);
        // Any other call on the context waits for the stream's end.
        std::uint16_t count = 0;
        char* names = nullptr;
        EXPECT_EQ(CvnListFilters(ctx, "Acme", "Plan", &count, &names), CVNAPI_CONTEXT_BUSY);
        ASSERT_EQ(CvnSetFilterRow(ctx, c.end, 9), 0);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
        EXPECT_FALSE(connected(ctx));

        // One open-ended message: the definition, then a string and a
        // 16-bit item per row.
        const auto sent = w.only(15102);
        EXPECT_TRUE(sent.refused.empty()) << sent.refused;
        EXPECT_EQ(sent.items_expected, 0xFFFF);
        ASSERT_EQ(sent.items.size(), 5 + 2 * rows.size());
        auto head = sent;
        head.items.resize(5);
        head.items_expected = 5;
        cvn::test::expect_request_items(
            head, {{10, "Acme"}, {10, "Plan"}, {10, c.filter}, {9, "", 1}, {4, "", 0x0203}});
        EXPECT_TRUE(sent.items[5 + 2 * (rows.size() - 2)].large) << "the long row travels as fragments";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(sent.items[5 + 2 * i].type, 10);
            EXPECT_EQ(sent.items[5 + 2 * i].data.size(), rows[i].text.size() + 1);
            EXPECT_EQ(sent.items[6 + 2 * i].type, 4);
            EXPECT_EQ(sent.items[6 + 2 * i].data.size(), 2u);
        }

        std::uint8_t flag = 0;
        std::uint16_t access = 0;
        w.server().clear_request_log();
        ASSERT_EQ(CvnGetFilter(ctx, "Acme", "Plan", c.filter, &flag, &access), 0);
        cvn::test::expect_request_items(w.only(15101), {{10, "Acme"}, {10, "Plan"}, {10, c.filter}});
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(access, 0x0203);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_STRINGS);
        EXPECT_EQ(CvnSetFilter(ctx, "Acme", "Plan", "east", 0, 0), CVNAPI_CONTEXT_BUSY);
        std::int32_t end = -5;
        EXPECT_EQ(read_rows(w, ctx, end), rows);
        EXPECT_EQ(end, 0);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
        EXPECT_FALSE(connected(ctx));
    }
}

TEST(FilterStreams, FilterWithoutRowsEndsAtTheFirstRow) {
    SecurityWorld w;
    CVN_HCTX ctx = w.viewer();  // reading needs no rights
    ASSERT_NE(ctx, nullptr);
    seed_filter(w, "empty", {});
    std::uint8_t flag = 0;
    std::uint16_t access = 0;
    ASSERT_EQ(CvnGetFilter(ctx, "Acme", "Plan", "empty", &flag, &access), 0);
    EXPECT_EQ(flag, 2);
    EXPECT_EQ(access, 5);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_STRINGS);
    std::int32_t end = -5;
    EXPECT_TRUE(read_rows(w, ctx, end).empty());
    EXPECT_EQ(end, 0);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    EXPECT_FALSE(connected(ctx));

    // An opening the server refuses leaves nothing open.
    flag = 9;
    access = 9;
    EXPECT_EQ(CvnGetFilter(ctx, "Acme", "Plan", "west", &flag, &access), kObjectMissing);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(access, 0);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    EXPECT_FALSE(connected(ctx));
}

// The server's verdict on the rows is the status of the ending row; a
// filter written with a row the server refuses keeps its old rows, and a
// viewer's write is refused whole.
TEST(FilterStreams, VerdictOfTheEndingRow) {
    SecurityWorld w;
    CVN_HCTX admin = w.admin();
    CVN_HCTX viewer = w.viewer();
    ASSERT_NE(admin, nullptr);
    ASSERT_NE(viewer, nullptr);
    seed_filter(w, "north", {{"Jan", 1}});
    struct Case {
        const char* name;
        CVN_HCTX ctx;
        bool verify;  // else written to "north"
        std::vector<std::string> rows;
        std::int32_t want;
    };
    const Case cases[] = {
        {"sound rows", admin, true, {"Jan", "Qtr1, \"Profit\"", "Time"}, 0},
        {"no rows", viewer, true, {}, 0},
        {"an unknown member", viewer, true, {"Jan", "Mars, Feb"}, kUnknownMember},
        {"written with an unknown member", admin, false, {"Feb", "Mars"}, kUnknownMember},
        {"written by a viewer", viewer, false, {"Feb"}, kNotPermitted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server().clear_request_log();
        ASSERT_EQ(c.verify ? CvnVerifyFilter(c.ctx, "Acme", "Plan")
                           : CvnSetFilter(c.ctx, "Acme", "Plan", "north", 0, 4),
                  0);
        EXPECT_EQ(val(c.ctx->pending), CVN_PENDING_STREAM);
        for (const std::string& r : c.rows)
            ASSERT_EQ(c.verify ? CvnVerifyFilterRow(c.ctx, r.c_str()) : CvnSetFilterRow(c.ctx, r.c_str(), 1),
                      0);
        EXPECT_EQ(c.verify ? CvnVerifyFilterRow(c.ctx, nullptr) : CvnSetFilterRow(c.ctx, nullptr, 0), c.want);
        EXPECT_EQ(val(c.ctx->pending), CVN_PENDING_IDLE);
        EXPECT_FALSE(connected(c.ctx));
        if (c.verify) {
            // Application, database, then each row as a string alone.
            std::vector<cvn::test::WantItem> want = {{10, "Acme"}, {10, "Plan"}};
            for (const std::string& r : c.rows) want.push_back({10, r});
            auto sent = w.only(15109);
            EXPECT_EQ(sent.items_expected, 0xFFFF);
            sent.items_expected = static_cast<std::uint16_t>(want.size());
            cvn::test::expect_request_items(sent, want);
        }
    }
    auto m = w.server().model();
    const auto* north = m->find_filter("Acme", "Plan", "north");
    ASSERT_NE(north, nullptr);
    ASSERT_EQ(north->rows.size(), 1u);
    EXPECT_EQ(north->rows[0].text, "Jan");
    EXPECT_EQ(north->access, 5);
}

// The row calls continue only their own stream; on an idle context they
// send and read nothing.
TEST(FilterStreams, RowCallsNeedTheirOwnStream) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    seed_filter(w, "north", {{"Jan", 1}, {"Feb", 2}});
    char* text = nullptr;
    std::uint16_t access = 0;
    std::uint8_t flag = 0;
    const auto reading = [&] { ASSERT_EQ(CvnGetFilter(ctx, "Acme", "Plan", "north", &flag, &access), 0); };
    const auto writing = [&] { ASSERT_EQ(CvnSetFilter(ctx, "Acme", "Plan", "north", 0, 0), 0); };
    const auto idle = [] {};
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<std::int32_t()> call;
        std::int32_t want;
        std::uint16_t pending_after;
    };
    const Case cases[] = {
        {"read a row while idle", idle, [&] { return CvnGetFilterRow(ctx, &text, &access); }, -1,
         CVN_PENDING_IDLE},
        {"write a row while idle", idle, [&] { return CvnSetFilterRow(ctx, "Jan", 1); }, -1,
         CVN_PENDING_IDLE},
        {"end a write while idle", idle, [&] { return CvnSetFilterRow(ctx, nullptr, 0); }, -1,
         CVN_PENDING_IDLE},
        {"verify a row while idle", idle, [&] { return CvnVerifyFilterRow(ctx, "Jan"); }, -1,
         CVN_PENDING_IDLE},
        {"write a row while reading", reading, [&] { return CvnSetFilterRow(ctx, "Jan", 1); },
         CVNAPI_CONTEXT_BUSY, CVN_PENDING_STRINGS},
        {"verify a row while reading", reading, [&] { return CvnVerifyFilterRow(ctx, "Jan"); },
         CVNAPI_CONTEXT_BUSY, CVN_PENDING_STRINGS},
        {"read a row into nothing", reading, [&] { return CvnGetFilterRow(ctx, nullptr, &access); },
         CVNAPI_MISSING_ARG, CVN_PENDING_STRINGS},
        // Last: the write replaces the filter's rows.
        {"read a row while writing", writing, [&] { return CvnGetFilterRow(ctx, &text, &access); },
         CVNAPI_CONTEXT_BUSY, CVN_PENDING_STREAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        w.server().clear_request_log();
        EXPECT_EQ(c.call(), c.want);
        EXPECT_EQ(val(ctx->pending), c.pending_after);
        EXPECT_TRUE(w.server().request_log().empty());
        if (c.pending_after == CVN_PENDING_STRINGS) {
            // The stream is intact: its rows still come, then its end.
            std::int32_t end = -5;
            EXPECT_EQ(read_rows(w, ctx, end), (std::vector<Row>{{"Jan", 1}, {"Feb", 2}}));
            EXPECT_EQ(end, 0);
        } else if (c.pending_after == CVN_PENDING_STREAM) {
            EXPECT_EQ(CvnSetFilterRow(ctx, "Mar", 3), 0);
            EXPECT_EQ(CvnSetFilterRow(ctx, "", 0), 0);
        }
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
        EXPECT_FALSE(connected(ctx));
    }
    auto m = w.server().model();
    EXPECT_EQ(m->find_filter("Acme", "Plan", "north")->rows.size(), 1u);  // the last write: "Mar"
}

// Replies built by hand: the flag and level items may be missing; a row
// ends at a zero-length or empty text item or at the reply's end; a row
// without its level, or an item of another type, fails and closes.
TEST(FilterStreams, HandBuiltReplies) {
    using namespace cvn::testserver;
    const auto text = [](std::string_view s) {
        return make_item(kString10, std::vector<std::uint8_t>(s.begin(), s.end()));
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::int32_t open;  // CvnGetFilter's status
        std::uint8_t flag;
        std::uint16_t access;
        std::vector<Row> rows;
        std::int32_t end;  // the status of the last row call
    };
    const Case cases[] = {
        {"flag, level and two rows",
         {make_item(kFlag9, hex("01")), make_item(kShort4, hex("07 01")),  // flag 1, level 0x0107
          text(std::string("Jan\0", 4)), make_item(kShort4, hex("02 00")), text(std::string("Feb\0", 4)),
          make_item(kShort4, hex("03 00"))},
         0,
         1,
         0x0107,
         {{"Jan", 2}, {"Feb", 3}},
         0},
        {"no items at all", {}, 0, 0, 0, {}, 0},
        {"a text without its NUL",
         {make_item(kFlag9, hex("00")), make_item(kShort4, hex("00 00")), text("Qtr1"),
          make_item(kShort4, hex("04 00"))},
         0,
         0,
         0,
         {{"Qtr1", 4}},
         0},
        {"an empty text ends the rows",
         {make_item(kFlag9, hex("00")), make_item(kShort4, hex("01 00")), text(std::string("Jan\0", 4)),
          make_item(kShort4, hex("02 00")), text(std::string("\0", 1)), make_item(kShort4, hex("00 00")),
          text(std::string("Feb\0", 4)), make_item(kShort4, hex("03 00"))},
         0,
         0,
         1,
         {{"Jan", 2}},
         0},
        {"a zero-length text ends the rows",
         {make_item(kFlag9, hex("00")), make_item(kShort4, hex("01 00")), text("")},
         0,
         0,
         1,
         {},
         0},
        {"a row without its level",
         {make_item(kFlag9, hex("00")), make_item(kShort4, hex("01 00")), text(std::string("Jan\0", 4))},
         0,
         0,
         1,
         {},
         1040004},
        {"a row of another type",
         {make_item(kFlag9, hex("00")), make_item(kShort4, hex("01 00")),
          make_item(kLong6, hex("01 00 00 00"))},
         0,
         0,
         1,
         {},
         1040004},
        {"a flag of another type", {make_item(kShort4, hex("01 00"))}, 1040004, 0, 0, {}, 0},
        {"a level of one byte",
         {make_item(kFlag9, hex("01")), make_item(kShort4, hex("01"))},
         1040004,
         0,
         0,
         {},
         0},
    };
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server().handlers().add(15101, "hand-built filter", Service::Agent, [&](Exchange& ex) {
            Reply r;
            for (const Item& it : c.items) r.add(it);
            ex.reply(r);
        });
        std::uint8_t flag = 0xEE;
        std::uint16_t access = 0xEEEE;
        ASSERT_EQ(CvnGetFilter(ctx, "Acme", "Plan", "f", &flag, &access), c.open);
        if (c.open != 0) {
            EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
            EXPECT_FALSE(connected(ctx));
            continue;
        }
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(access, c.access);
        std::int32_t end = -5;
        EXPECT_EQ(read_rows(w, ctx, end), c.rows);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
        EXPECT_FALSE(connected(ctx));
    }
}

// A reply cut in the middle of the rows: the rows before the cut come, the
// read that meets the cut fails, and the context is idle and closed.
TEST(FilterStreams, ReadingCutMidReply) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    std::vector<cvn::testserver::FilterRow> rows;
    for (std::uint16_t i = 0; i < 300; ++i) rows.push_back({"Feb, Mar, Revenue", i});
    seed_filter(w, "north", rows);
    cvn::testserver::Fault cut;
    cut.request_code = 15101;
    cut.drop_after_bytes = 3000;  // inside the second packet
    w.server().add_fault(cut);
    std::uint8_t flag = 0;
    std::uint16_t access = 0;
    ASSERT_EQ(CvnGetFilter(ctx, "Acme", "Plan", "north", &flag, &access), 0);
    std::int32_t end = 0;
    const std::vector<Row> got = read_rows(w, ctx, end);
    EXPECT_NE(end, 0);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), rows.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].access, i);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    EXPECT_FALSE(connected(ctx));
    // The context works on.
    ASSERT_EQ(CvnGetFilter(ctx, "Acme", "Plan", "north", &flag, &access), 0);
    EXPECT_EQ(read_rows(w, ctx, end).size(), rows.size());
    EXPECT_EQ(end, 0);
}

// A write whose connection is cut before its end fails, leaves the context
// idle and closed, and leaves the filter as it was: the server applies
// only a whole message.
TEST(FilterStreams, WritingCutMidStream) {
    struct Case {
        const char* name;
        std::function<void(SecurityWorld&, CVN_HCTX)> cut;
    };
    const Case cases[] = {
        {"the server goes away", [](SecurityWorld& w, CVN_HCTX) { w.server().stop(); }},
        {"the client's connection drops",
         [](SecurityWorld&, CVN_HCTX ctx) { (void)nxNetAsyncDisconnect(ctx->session); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecurityWorld w;
        CVN_HCTX ctx = w.admin();
        ASSERT_NE(ctx, nullptr);
        seed_filter(w, "north", {{"Jan", 1}});
        ASSERT_EQ(CvnSetFilter(ctx, "Acme", "Plan", "north", 0, 0), 0);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(CvnSetFilterRow(ctx, "Feb, Mar, Revenue", 2), 0);
        c.cut(w, ctx);
        // Rows go on into the packet buffer until a send meets the cut; the
        // end meets it at the latest.
        std::int32_t rc = 0;
        for (int i = 0; i < 400 && rc == 0; ++i) rc = CvnSetFilterRow(ctx, "Feb, Mar, Revenue", 2);
        if (rc == 0) rc = CvnSetFilterRow(ctx, nullptr, 0);
        EXPECT_NE(rc, 0);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
        EXPECT_FALSE(connected(ctx));
        auto m = w.server().model();
        const auto* north = m->find_filter("Acme", "Plan", "north");
        ASSERT_NE(north, nullptr);
        ASSERT_EQ(north->rows.size(), 1u);
        EXPECT_EQ(north->rows[0].text, "Jan");
    }
}
