// Server information against the test server on loopback: the request each
// call sends, the record that comes back (its entries at their strides), a
// hand-built record item read field by field, and the failures: missing
// out argument, server refusal, a reply without or with the wrong record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cvnapi.h"
#include "cvn/api/security_fixture.hpp"

using cvn::test::SecurityWorld;
using cvn::test::val;
using namespace cvn::testserver;

namespace {

// A text field of a record at a byte offset.
std::string text_at(const void* rec, std::size_t offset) {
    return std::string(static_cast<const char*>(rec) + offset);
}
std::uint16_t u16_at(const void* rec, std::size_t offset) {
    std::uint16_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(rec) + offset, sizeof v);
    return v;
}
std::uint32_t u32_at(const void* rec, std::size_t offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(rec) + offset, sizeof v);
    return v;
}

using Call = std::function<std::int32_t(CVN_HCTX, void**)>;

// The three calls, each with its request code, as calls on a void** out.
struct InfoCall {
    const char* name;
    std::uint16_t code;
    Call call;
};
const InfoCall kCalls[] = {
    {"CvnGetOSResources", 15018,
     [](CVN_HCTX c, void** out) { return CvnGetOSResources(c, reinterpret_cast<CvnSdOSResources**>(out)); }},
    {"CvnGetSysCfg", 15019,
     [](CVN_HCTX c, void** out) { return CvnGetSysCfg(c, reinterpret_cast<NxSysCfg**>(out)); }},
    {"CvnGetConfigValues", 15021,
     [](CVN_HCTX c, void** out) {
         return CvnGetConfigValues(c, reinterpret_cast<CvnUtilConfigValues**>(out));
     }},
};

}  // namespace

TEST(ServerInfo, EachCallSendsItsRequestAndReturnsItsRecord) {
    SecurityWorld w;
    CVN_HCTX ctx = w.viewer();  // reading needs no privilege
    ASSERT_NE(ctx, nullptr);
    // What each record must hold; offsets from the start of the record, so
    // that every entry is found at its stride.
    const std::function<void(const void*)> checks[] = {
        [](const void* rec) {
            EXPECT_EQ(text_at(rec, 0), "Windows NT");
            EXPECT_EQ(u32_at(rec, 140), 90061u);               // elapsed OS time
            EXPECT_EQ(u32_at(rec, 213), 268435456u);           // total physical memory
            EXPECT_EQ(text_at(rec, 229), "C:\\pagefile.sys");  // swap file names
            EXPECT_EQ(u32_at(rec, 497), 2u);                   // drive count
            EXPECT_EQ(u32_at(rec, 509), 3u);                   // drive 0: number
            EXPECT_EQ(text_at(rec, 509 + 4), "C:\\");
            EXPECT_EQ(u32_at(rec, 509 + 384), 4u);              // drive 1, 384 bytes on
            EXPECT_EQ(text_at(rec, 509 + 384 + 125), "DATA");   // its volume label
            EXPECT_EQ(u32_at(rec, 509 + 384 + 380), 6291456u);  // its free space, the entry's last field
            // The record's clock reads as the date text.
            char text[32];
            EXPECT_EQ(CvnGetTimeStr(&static_cast<const CvnSdOSResources*>(rec)->now, sizeof text, text), 0);
            EXPECT_STREQ(text, "Thu Oct  5 19:06:10 2000");
        },
        [](const void* rec) {
            EXPECT_EQ(u16_at(rec, 0), 5);   // version: major
            EXPECT_EQ(u16_at(rec, 4), 2);   // release
            EXPECT_EQ(u16_at(rec, 6), 34);  // module number
            EXPECT_EQ(text_at(rec, 8), "Corvane test server");
            EXPECT_EQ(text_at(rec, 135), "TCP/IP");
            EXPECT_EQ(u32_at(rec, 196), 2u);                     // environment entries in use
            EXPECT_EQ(text_at(rec, 200 + 123), "PEVRAMSGPATH");  // the second entry
            EXPECT_EQ(static_cast<const std::uint8_t*>(rec)[200 + 123 + 122], 1);  // its default flag
            EXPECT_EQ(text_at(rec, 200 + 2 * 123), "");                            // the third travels empty
            EXPECT_EQ(u32_at(rec, 569), 2u);                                       // module count
            EXPECT_EQ(text_at(rec, 573 + 238), "C:\\PEVRA\\BIN\\CVNNET.DLL");      // module 1, 238 bytes on
            EXPECT_EQ(u32_at(rec, 573 + 238 + 234), 2u);                           // its use count
        },
        [](const void* rec) {
            EXPECT_EQ(u32_at(rec, 0), 3u);
            EXPECT_EQ(text_at(rec, 4), "AgentPort");
            EXPECT_EQ(text_at(rec, 4 + 31), "1423");
            EXPECT_EQ(text_at(rec, 4 + 2 * 287), "PortInc");  // entry 2, 287 bytes apart
            EXPECT_EQ(text_at(rec, 4 + 2 * 287 + 31), "5");
        },
    };
    for (std::size_t i = 0; i < std::size(kCalls); ++i) {
        const InfoCall& c = kCalls[i];
        SCOPED_TRACE(c.name);
        w.server().clear_request_log();
        void* rec = nullptr;
        ASSERT_EQ(c.call(ctx, &rec), 0);
        ASSERT_NE(rec, nullptr);
        const LoggedRequest r = w.only(c.code);
        EXPECT_EQ(r.service, "CORVANE0");
        EXPECT_EQ(r.login_key, val(ctx->login_key));
        cvn::test::expect_request_items(r, {});
        checks[i](rec);
        EXPECT_EQ(CvnFree(w.h, rec), 0);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    }
}

// Config values records as a sender lays them out: the count, then each
// entry's key and value; 291 bytes declared for fewer than two entries.
constexpr std::string_view kConfigOneEntry =
    "ff 00"                                   // off 0  marker
    "4d 00"                                   // off 2  kind 77
    "87 01"                                   // off 4  declared size 291 + 100
    "06 00 04 00 01 00 00 00"                 // off 6  count 1 (item 6)
    "0a 00 09 00 4e 6f 64 65 4e 61 6d 65 00"  // off 14 key "NodeName" (item 10)
    "0a 00 06 00 6f 6c 61 70 31 00";          // off 27 value "olap1"
constexpr std::string_view kConfigNoEntry =
    "ff 00 4d 00 87 01"         // off 0  marker, kind 77, 291 + 100
    "06 00 04 00 00 00 00 00";  // off 6  count 0: no entry travels

TEST(ServerInfo, ConfigValuesFromHandBuiltRecordItems) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    struct Case {
        const char* name;
        std::string_view item;
        std::uint32_t count;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"one entry", kConfigOneEntry, 1, "NodeName", "olap1"},
        // Received with room for one entry, left empty.
        {"no entry", kConfigNoEntry, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Item item = make_item(kRecord50, cvn::test::hex(c.item));
        w.server().handlers().add(15021, "fixture", Service::Agent,
                                  [item](Exchange& ex) { ex.reply(Reply().add(item)); });
        CvnUtilConfigValues* rec = nullptr;
        ASSERT_EQ(CvnGetConfigValues(ctx, &rec), 0);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(val(rec->count), c.count);
        EXPECT_STREQ(rec->entries[0].key, c.key);
        EXPECT_STREQ(rec->entries[0].value, c.value);
        EXPECT_EQ(CvnFree(w.h, rec), 0);
    }
}

// A machine without drives still gets the whole 893-byte record: the one
// drive entry is there, empty (AddressSanitizer checks the block's size).
TEST(ServerInfo, OSResourcesWithoutDrives) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    w.server().handlers().add(15018, "no drives", Service::Agent, [](Exchange& ex) {
        RecordBuilder b(69, 893);
        const std::uint16_t parts[7] = {0, 0, 0, 1, 0, 101, 1};
        b.str("os").str("1").local_time(978307200, parts);
        for (int i = 0; i < 3; ++i) b.u32(kLong6, 7);  // elapsed time, processors, processor type
        b.str("cpu");
        for (int i = 0; i < 4; ++i) b.u32(kLong6, 0);  // memory, swap flags
        b.str("");
        for (int i = 0; i < 3; ++i) b.u32(kLong6, 0);    // swap space
        b.u32(kLong6, 0).u32(kLong6, 0).u32(kLong6, 0);  // no drives
        ex.reply(Reply().add(b.item()));
    });
    CvnSdOSResources* rec = nullptr;
    ASSERT_EQ(CvnGetOSResources(ctx, &rec), 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->cpu_name, "cpu");
    EXPECT_EQ(val(rec->drive_count), 0u);
    EXPECT_EQ(val(rec->drives[0].total_kb), 0u);
    EXPECT_EQ(val(rec->drives[0].free_kb), 0u);  // the record's last field
    char text[32];
    EXPECT_EQ(CvnGetTimeStr(&rec->now, sizeof text, text), 0);
    EXPECT_STREQ(text, "Mon Jan  1 00:00:00 2001");
    EXPECT_EQ(CvnFree(w.h, rec), 0);
}

TEST(ServerInfo, FailuresLeaveNoRecord) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    for (const InfoCall& c : kCalls) {
        SCOPED_TRACE(c.name);
        // A missing out argument is refused before any connection.
        w.server().clear_request_log();
        w.capture.clear();
        EXPECT_EQ(c.call(ctx, nullptr), CVNAPI_MISSING_ARG);
        EXPECT_TRUE(w.server().request_log().empty());
        ASSERT_EQ(w.capture.size(), 1u);
        EXPECT_NE(w.capture.messages()[0].text.find("2"), std::string::npos);
        EXPECT_NE(w.capture.messages()[0].text.find(c.name), std::string::npos);
        // So is a context that is no context.
        void* rec = &rec;
        EXPECT_EQ(c.call(nullptr, &rec), CVNAPI_BAD_CONTEXT);
    }

    struct Case {
        const char* name;
        Handler reply;  // the agent's answer to 15019; none: a scripted refusal
        std::int32_t want;
    };
    const Case cases[] = {
        {"server refusal", nullptr, 1051040},
        {"no record", [](Exchange& ex) { ex.reply(Reply()); }, 1040004},
        {"a count instead of the record", [](Exchange& ex) { ex.reply(Reply().u32(kLong6, 1)); }, 1040004},
        {"a record of another kind",
         [](Exchange& ex) { ex.reply(Reply().add(make_item(kRecord50, cvn::test::hex(kConfigOneEntry)))); },
         1040004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) {
            w.server().handlers().add(15019, "fault", Service::Agent, c.reply);
        } else {
            ScriptedMessage m;
            m.number = 1051040;
            w.server().add_fault(Fault{15019, 1, m, std::nullopt, {}});
        }
        NxSysCfg* rec = reinterpret_cast<NxSysCfg*>(&w);
        EXPECT_EQ(CvnGetSysCfg(ctx, &rec), c.want);
        EXPECT_EQ(rec, nullptr);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    }
}
