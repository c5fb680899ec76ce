// Sending and receiving records over a session: the item that reaches the
// sink, the record the caller gets from the session's allocator, the end
// of a message and of a list, the level-6 reports of the marshaller's own
// refusals, and allocation failures at every step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>

#include "cvn/message_capture.hpp"
#include "cvn/session.hpp"
#include "cvn/test/support.hpp"
#include "cvn/transport_state.hpp"
#include "cvnnet_msg.h"
#include "cvnnet_records.h"
#include "record_test_support.hpp"
#include "cvnnet_status.h"
#include "cvn/net/record_marshal.hpp"

using namespace cvn::net::records;
using cvn::Status;
using cvn::net::MessageCapture;
using cvn::net::records::test::as;
using cvn::net::records::test::val;
using cvn::test::hex;
using cvn::test::to_hex;

namespace {

// A caller's allocator that tracks live blocks and can fail its n-th call.
struct Heap {
    // Maps each live block to its requested size, so a test can prove both that nothing leaked and
    // how large a returned record is.
    static inline std::map<void*, std::uint32_t> live;
    static inline int calls = 0;
    // Counts alloc and realloc calls together. calls is incremented before the comparison, so it
    // is at least 1 there and a fail_at of 0 matches no call.
    static inline int fail_at = 0;  // 1-based allocation to fail; 0 never
    // Forgets the tracked blocks without freeing them; their holders still have to release them.
    static void reset(int fail = 0) {
        live.clear();
        calls = 0;
        fail_at = fail;
    }
    static std::int32_t alloc(std::uint32_t size, void** block) {
        // A refused call still counts and leaves *block as it was.
        if (++calls == fail_at) return CVNSD_NO_MEMORY;
        *block = std::malloc(size);
        live[*block] = size;
        return 0;
    }
    static std::int32_t realloc(std::uint32_t size, void** block) {
        if (++calls == fail_at) return CVNSD_NO_MEMORY;
        // The old address goes first because realloc may move the block. The refusal above returns
        // earlier, so a failed call keeps the old block listed as live.
        live.erase(*block);
        *block = std::realloc(*block, size);
        live[*block] = size;
        return 0;
    }
    // Erasing an address that is not in the map does nothing, so blocks allocated before a reset
    // can still be freed here.
    static std::int32_t free(void* block) {
        live.erase(block);
        std::free(block);
        return 0;
    }
};

// A session block on the tracking heap, with a transport whose debug report
// switch is on so that level-6 reports reach the capture.
struct Session {
    CvnSessionBlock sb{};
    MessageCapture capture;
    // The callbacks and API version are set before start_transport receives the block, and
    // debug_report can only be set once the transport exists. Since the constructor resets Heap, a
    // test that wants a failing allocation must call Heap::reset(n) after building its Session.
    explicit Session(std::uint32_t api = CVN_API_50) {
        Heap::reset();
        sb.alloc_fn.caller = Heap::alloc;
        sb.realloc_fn.caller = Heap::realloc;
        sb.free_fn.caller = Heap::free;
        sb.api_version = api;
        EXPECT_EQ(cvn::net::start_transport(sb, CVN_MDB_FILE).code(), 0);
        sb.transport->debug_report = 1;
        capture.install(sb);
        Heap::reset();  // the transport's own blocks are not the marshaller's
    }
    // The body runs before the members are destroyed, so the transport ends while capture and sb
    // still exist.
    ~Session() { cvn::net::end_transport(sb); }
};

// Records what the marshaller hands over and answers both calls with the preset status. The bytes
// are copied because the span views the sender's buffer, which is freed by the time send_struct
// returns. An item is recorded even when the status is a failure.
struct BufferSink final : ItemSink {
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> items;
    int ends = 0;
    Status status;
    Status send_item(std::uint16_t type, std::span<const std::uint8_t> data) override {
        items.emplace_back(type, std::vector<std::uint8_t>(data.begin(), data.end()));
        return status;
    }
    Status end_message() override {
        ++ends;
        return status;
    }
};

// Plays back queued items with three outcomes: a failing status, an item with present true, or,
// once the queue is empty, status zero with present false, which stands for the end of the
// message.
struct BufferSource final : ItemSource {
    std::deque<std::vector<std::uint8_t>> items;
    std::vector<std::uint16_t> asked;
    Status status;
    Status receive_item(std::uint16_t expected_type, std::vector<std::uint8_t>& data,
                        bool& present) override {
        // Logged before the status check, so a request that fails is recorded too.
        asked.push_back(expected_type);
        present = false;
        if (!status.ok()) return status;
        if (items.empty()) return Status();
        data = std::move(items.front());
        items.pop_front();
        present = true;
        return Status();
    }
};

// Database access record (kind 61), little-endian.
constexpr std::string_view kDbAccess =
    "ff 00 3d 00 b8 00"         // off 0  marker, kind 61, size 84 + 100
    "0a 00 03 00 62 6f 00"      // off 6  user "bo"
    "0a 00 04 00 41 70 70 00"   // off 13 application "App"
    "0a 00 03 00 44 62 00"      // off 21 database "Db"
    "04 00 02 00 01 00"         // off 28 access word 1
    "04 00 02 00 02 00"         // off 34 access word 2
    "0a 00 04 00 46 6c 74 00";  // off 40 filter "Flt"

// Compares the whole item byte for byte: a 6-byte header, four texts whose lengths count the NUL
// (3 for "bo") and two words, 48 bytes in all.
TEST(RecordSend, AppendsOneRecordItemAndFreesItsBuffer) {
    Session s;
    CvnDbAccess rec{};
    std::strcpy(rec.user, "bo");
    std::strcpy(rec.application, "App");
    std::strcpy(rec.database, "Db");
    rec.access49 = 1;
    rec.access51 = 2;
    std::strcpy(rec.filter, "Flt");
    BufferSink sink;
    ASSERT_EQ(send_struct(s.sb, sink, &rec, CVN_REC_DB_ACCESS).code(), 0);
    ASSERT_EQ(sink.items.size(), 1u);
    EXPECT_EQ(sink.items[0].first, 50);
    EXPECT_EQ(to_hex(sink.items[0].second), to_hex(hex(kDbAccess)));
    EXPECT_EQ(sink.ends, 0);
    EXPECT_EQ(Heap::calls, 1);  // the send buffer, and nothing left behind
    EXPECT_TRUE(Heap::live.empty());
    EXPECT_EQ(s.capture.size(), 0u);
}

// A null record takes the end_message path instead of send_item. The sink's failing status shows
// that the result of end_message is what the caller gets back.
TEST(RecordSend, NullRecordEndsTheMessage) {
    Session s;
    BufferSink sink;
    sink.status = Status(CVNNET_SOCK_SEND);
    EXPECT_EQ(send_struct(s.sb, sink, nullptr, CVN_REC_DB_ACCESS).code(), CVNNET_SOCK_SEND);
    EXPECT_EQ(sink.ends, 1);
    EXPECT_TRUE(sink.items.empty());
}

TEST(RecordSend, RefusalsAreReportedAtLevelSixAndSendNothing) {
    const struct {
        const char* name;
        std::uint16_t kind;
        bool unterminated;
        std::int32_t want;
    } kCases[] = {
        {"kind outside the catalogue", 87, false, CVNNET_BAD_RECORD_KIND},
        {"string field without its NUL", CVN_REC_LOCK_INFO, true, CVNNET_RECORD_FIELD_TYPE},
    };
    // A fresh Session for each row keeps the expected count of one report from including the
    // previous row's.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Session s;
        CvnLockInfo rec{};
        // Fills the field to its last byte, leaving no NUL inside it.
        if (c.unterminated) std::memset(rec.user, 'u', sizeof rec.user);
        BufferSink sink;
        EXPECT_EQ(send_struct(s.sb, sink, &rec, c.kind).code(), c.want);
        EXPECT_TRUE(sink.items.empty());
        EXPECT_TRUE(Heap::live.empty());  // the report's own texts are freed too
        ASSERT_EQ(s.capture.size(), 1u);
        EXPECT_EQ(s.capture.messages()[0].number, static_cast<std::uint32_t>(c.want));
        EXPECT_EQ(s.capture.messages()[0].level, CVN_MSG_INTERNAL);
    }
}

// Both failures come from outside the marshaller, so their codes are returned unchanged and,
// unlike its own refusals, produce no report.
TEST(RecordSend, AllocationAndTransportFailuresPassThrough) {
    Session s;
    CvnLockInfo rec{};
    BufferSink sink;
    Heap::reset(1);
    EXPECT_EQ(send_struct(s.sb, sink, &rec, CVN_REC_LOCK_INFO).code(), CVNSD_NO_MEMORY);
    EXPECT_TRUE(sink.items.empty());
    // Disarms the failure so that the second send gets its buffer and reaches the sink, whose
    // error must still leave that buffer freed.
    Heap::reset();
    sink.status = Status(CVNNET_SOCK_SEND_SHORT);
    EXPECT_EQ(send_struct(s.sb, sink, &rec, CVN_REC_LOCK_INFO).code(), CVNNET_SOCK_SEND_SHORT);
    EXPECT_TRUE(Heap::live.empty());
    EXPECT_EQ(s.capture.size(), 0u);
}

TEST(RecordReceive, GivesTheCallerARecordFromTheSessionAllocator) {
    Session s;
    BufferSource source;
    source.items.push_back(hex(kDbAccess));
    void* out = nullptr;
    ASSERT_EQ(receive_struct(s.sb, source, &out, CVN_REC_DB_ACCESS).code(), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(source.asked, (std::vector<std::uint16_t>{50}));
    // One live block means the record is all that the receive leaves allocated. Its 84 bytes match
    // the header's size field: 0xb8 is 184, less 100.
    ASSERT_EQ(Heap::live.size(), 1u);
    EXPECT_EQ(Heap::live.at(out), 84u);
    const auto* rec = static_cast<const CvnDbAccess*>(out);
    EXPECT_STREQ(rec->filter, "Flt");
    EXPECT_EQ(val(rec->access51), 2);
    // The caller owns the record and gives it back through the session; the empty map afterwards
    // shows that this reached the session's free callback.
    EXPECT_EQ(cvn::net::session_free(s.sb, out).code(), 0);
    EXPECT_TRUE(Heap::live.empty());
}

TEST(RecordReceive, EndOfMessageGivesNullAndStatusZero) {
    Session s;
    BufferSource source;
    // Starts as a non-null dummy, so the null seen afterwards must have been written by
    // receive_struct. Status zero with a null record is how a caller tells the end of a message
    // from a record, and nothing is allocated for it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(receive_struct(s.sb, source, &out, CVN_REC_LOCK_INFO).code(), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Heap::calls, 0);
}

// Sends a record and feeds the resulting item back through the same session, so both directions
// use one API version. The size of the allocated block then shows which layout was chosen.
TEST(RecordReceive, ApiVersionOfTheSessionPicksTheLayout) {
    const struct {
        std::uint32_t api;
        std::uint32_t size;
    } kCases[] = {{CVN_API_40, 72}, {CVN_API_50, 234}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.api);
        Session s(c.api);
        CvnUserInfo rec{};
        std::strcpy(rec.name, "admin");
        std::strcpy(rec.text72, "text");
        BufferSink sink;
        ASSERT_EQ(send_struct(s.sb, sink, &rec, CVN_REC_USER_INFO).code(), 0);
        BufferSource source;
        source.items.push_back(sink.items.at(0).second);
        void* out = nullptr;
        ASSERT_EQ(receive_struct(s.sb, source, &out, CVN_REC_USER_INFO).code(), 0);
        EXPECT_EQ(Heap::live.at(out), c.size);
        EXPECT_STREQ(static_cast<CvnUserInfo*>(out)->name, "admin");
        // Under API 4.0 the block has only 72 bytes, so text72 is read only when the 234-byte form
        // was allocated.
        if (c.size == 234) {
            EXPECT_STREQ(static_cast<CvnUserInfo*>(out)->text72, "text");
        }
        EXPECT_EQ(cvn::net::session_free(s.sb, out).code(), 0);
    }
}

// In the third row the first item has type 6 where the user text, type 10, belongs. In the fourth
// the count says 1 but the record ends right after it. Each refusal must null the caller's
// pointer, free whatever was allocated and report exactly once.
TEST(RecordReceive, RefusalsAreReportedAndLeaveNoRecord) {
    const struct {
        const char* name;
        std::string fixture;
        std::uint16_t kind;
        std::int32_t want;
    } kCases[] = {
        {"expected kind outside the catalogue", std::string(kDbAccess), 87, CVNNET_BAD_RECORD_KIND},
        {"another kind arrives", std::string(kDbAccess), CVN_REC_APP_ACCESS, CVNNET_UNEXPECTED_ITEM},
        {"a field of the wrong type", "ff 00 3d 00 b8 00 06 00 04 00 00 00 00 00", CVN_REC_DB_ACCESS,
         CVNNET_RECORD_FIELD_TYPE},
        {"a count beyond the items", "ff 00 4d 00 87 01 06 00 04 00 00 00 01 00", CVN_REC_CONFIG_VALUES,
         CVNNET_RECORD_FIELD_TYPE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Session s;
        BufferSource source;
        source.items.push_back(hex(c.fixture));
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(receive_struct(s.sb, source, &out, c.kind).code(), c.want);
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(Heap::live.empty());
        ASSERT_EQ(s.capture.size(), 1u);
        EXPECT_EQ(s.capture.messages()[0].number, static_cast<std::uint32_t>(c.want));
        EXPECT_EQ(s.capture.messages()[0].level, CVN_MSG_INTERNAL);
    }
}

// The counterpart of the refusal test: errors from the source or the allocator keep their own
// codes, leave a null record and add nothing to the capture.
TEST(RecordReceive, TransportAndAllocationFailuresPassThroughUnreported) {
    Session s;
    BufferSource source;
    source.status = Status(CVNNET_SOCK_RECEIVE);
    void* out = nullptr;
    EXPECT_EQ(receive_struct(s.sb, source, &out, CVN_REC_DB_ACCESS).code(), CVNNET_SOCK_RECEIVE);
    EXPECT_EQ(out, nullptr);

    source.status = Status();
    source.items.push_back(hex(kDbAccess));
    // Armed only now, so the failure hits the first allocation of this receive.
    Heap::reset(1);
    EXPECT_EQ(receive_struct(s.sb, source, &out, CVN_REC_DB_ACCESS).code(), CVNSD_NO_MEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(Heap::live.empty());
    EXPECT_EQ(s.capture.size(), 0u);
}

}  // namespace
