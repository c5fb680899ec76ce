// Outline change files against the test server on loopback: change files
// read from hand-built item streams into trees, lying streams refused, long
// texts cut, trees sent back as the exact stream, file lists with their real
// count, the apply, purge and reset requests with their checks, and the
// change arena: block growth, rounding, zeroing, and one arena per context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi_active.h"
#include "cvnapi_context.h"
#include "cvnapi_login.h"
#include "cvnapi_otlchg.h"
#include "cvnapi_process.h"
#include "cvnnet_status.h"

using cvn::test::ApiWorld;
using cvn::test::hex;
using cvn::test::to_hex;
using cvn::test::val;
namespace ts = cvn::testserver;

namespace {

constexpr const char* kPassword = "Pw-otlchg-77";
constexpr std::uint32_t kServerNoChangeFile = 1053014;

// ---- fixtures --------------------------------------------------------------
// Change streams as the server sends them: items of {u16 type, u16 data
// length, data}, little-endian. Item types: 2 and 9 one byte, 3 i16, 4 u16,
// 6 u32, 10 string.

// A change file with one name map and one dimension change holding one
// generation name, both property blocks, and one member change with an
// attribute block (one name map in list A) and property block A.
constexpr const char* kFileHead =
    "06 00 04 00 44 33 22 11"     //   0: u32 file value 0x11223344
    "06 00 04 00 01 00 00 00"     //   8: u32 name map count 1
    "04 00 02 00 07 00"           //  16: map: u16 value 7
    "0a 00 04 00 4f 6c 64 00"     //  22: map: first name "Old"
    "0a 00 04 00 4e 65 77 00"     //  30: map: second name "New"
    "06 00 04 00 01 00 00 00"     //  38: u32 dimension change count 1
    "04 00 02 00 11 00"           //  46: dim: u16 flags 0x11 (blocks A and B)
    "04 00 02 00 02 00"           //  52: dim: u16 value 2
    "04 00 02 00 03 00"           //  58: dim: u16 value 3
    "06 00 04 00 05 00 00 00"     //  64: dim: u32 value 5
    "06 00 04 00 06 00 00 00"     //  72: dim: u32 value 6
    "06 00 04 00 01 00 00 00"     //  80: dim: u32 generation count 1
    "04 00 02 00 01 00"           //  88: gen: u16 number 1
    "03 00 02 00 ff ff"           //  94: gen: i16 value -1
    "0a 00 05 00 47 65 6e 31 00"  // 100: gen: name "Gen1"
    "06 00 04 00 00 00 00 00"     // 109: dim: u32 level count 0
    "0a 00 05 00 59 65 61 72 00"  // 117: dim: text 1 "Year"
    "0a 00 01 00 00"              // 126: dim: text 2 ""
    "0a 00 03 00 54 33 00";       // 131: dim: text 3 "T3"
constexpr const char* kFileDimBlocks =
    "02 00 01 00 00"                       // 138: dim block A: kind 0 = 0
    "02 00 01 00 02"                       // 143: dim block A: kind 1 = 2
    "0a 00 03 00 50 31 00"                 // 148: dim block A: text 1 "P1"
    "02 00 01 00 00  02 00 01 00 00"       // 155: dim block A: kinds 2, 3 = 0
    "02 00 01 00 00  02 00 01 00 00"       // 165: dim block A: kinds 4, 5 = 0
    "02 00 01 00 00  02 00 01 00 00"       // 175: dim block A: kinds 6, 7 = 0
    "02 00 01 00 00  02 00 01 00 00"       // 185: dim block A: kinds 8, 9 = 0
    "02 00 01 00 03"                       // 195: dim block A: kind 10 = 3
    "0a 00 04 00 50 31 30 00"              // 200: dim block A: text 10 "P10"
    "02 00 01 00 01  02 00 01 00 01"       // 208: dim block B: kinds 0, 1 = 1
    "02 00 01 00 01  02 00 01 00 01"       // 218: dim block B: kinds 2, 3 = 1
    "02 00 01 00 01  02 00 01 00 01"       // 228: dim block B: kinds 4, 5 = 1
    "02 00 01 00 01  02 00 01 00 01"       // 238: dim block B: kinds 6, 7 = 1
    "02 00 01 00 01  02 00 01 00 01"       // 248: dim block B: kinds 8, 9 = 1
    "02 00 01 00 01"                       // 258: dim block B: kind 10 = 1
    "06 00 04 00 01 00 00 00"              // 263: dim 1: u32 member change count 1
    "06 00 04 00 10 00 00 00"              // 271: mbr: u32 flags 0x10 (block A only)
    "0a 00 04 00 4a 61 6e 00"              // 279: mbr: text 1 "Jan"
    "0a 00 05 00 51 74 72 31 00"           // 287: mbr: text 2 "Qtr1"
    "0a 00 01 00 00"                       // 296: mbr: text 3 ""
    "0a 00 01 00 00"                       // 301: mbr: text 4 ""
    "06 00 04 00 09 00 00 00"              // 306: mbr: u32 value 9
    "04 00 02 00 04 00"                    // 314: attr: u16 value 4 (kept as u32)
    "03 00 02 00 fe ff"                    // 320: attr: i16 -2
    "03 00 02 00 03 00"                    // 326: attr: i16 3
    "0a 00 08 00 46 6f 72 6d 75 6c 61 00"  // 332: attr: text 1 "Formula"
    "03 00 02 00 05 00"                    // 344: attr: i16 5
    "04 00 02 00 06 00"                    // 350: attr: u16 6
    "09 00 01 00 01"                       // 356: attr: byte 1
    "0a 00 01 00 00"                       // 361: attr: text 2 "" (kept as NULL)
    "04 00 02 00 01 00"                    // 366: attr: u16 map count A 1
    "04 00 02 00 08 00"                    // 372: attr map: u16 value 8
    "0a 00 02 00 61 00"                    // 378: attr map: first "a"
    "0a 00 02 00 62 00"                    // 384: attr map: second "b"
    "04 00 02 00 00 00";                   // 390: attr: u16 map count B 0
constexpr const char* kFileMbrBlock =
    "02 00 01 00 00  02 00 01 00 00"  // 396: mbr block A: kinds 0, 1 = 0
    "02 00 01 00 00  02 00 01 00 00"  // 406: mbr block A: kinds 2, 3 = 0
    "02 00 01 00 00  02 00 01 00 00"  // 416: mbr block A: kinds 4, 5 = 0
    "02 00 01 00 00  02 00 01 00 00"  // 426: mbr block A: kinds 6, 7 = 0
    "02 00 01 00 00  02 00 01 00 00"  // 436: mbr block A: kinds 8, 9 = 0
    "02 00 01 00 00";                 // 446: mbr block A: kind 10 = 0; 451 bytes

std::string full_file() {
    return std::string(kFileHead) + kFileDimBlocks + kFileMbrBlock;
}

// The same tree as the client sends it back (after the file name item):
// the apply value first, and a byte item (type 9, never received, so 0)
// after the dimension's texts and after the member's attribute block.
std::string sent_stream(const char* apply_value_hex) {
    const std::string head(kFileHead);
    return std::string("06 00 04 00 ") + apply_value_hex  //   0: u32 apply value
           + head.substr(head.find("06 00 04 00 01"))     //   8: the file from its map count
           + "09 00 01 00 00"                             // 138: dim: byte after the texts
           + kFileDimBlocks                               //      blocks, members, attributes
           + "09 00 01 00 00"                             // 401: mbr: byte after the attributes
           + kFileMbrBlock;
}

// An empty change file: value, no name maps, no dimension changes.
constexpr const char* kEmptyFile =
    "06 00 04 00 01 00 00 00"   //  0: u32 file value 1
    "06 00 04 00 00 00 00 00"   //  8: u32 name map count 0
    "06 00 04 00 00 00 00 00";  // 16: u32 dimension change count 0

// Items in the stream layout, from what the server logged.
std::string items_hex(const std::vector<ts::Item>& items, std::size_t first) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = first; i < items.size(); ++i) {
        const ts::Item& it = items[i];
        const std::uint16_t n = static_cast<std::uint16_t>(it.data.size());
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(it.type & 0xFF), static_cast<std::uint8_t>(it.type >> 8),
                    static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)});
        out.insert(out.end(), it.data.begin(), it.data.end());
    }
    return to_hex(out);
}

std::string text(const char* t) {
    return t != nullptr ? t : "(null)";
}

// An allocator that hands out blocks filled with 0xAB, records every size,
// and fails the allocation whose number (from 1) is fail_at.
struct Tracker {
    std::vector<std::uint32_t> sizes;
    std::set<void*> live;
    std::size_t count = 0;
    std::size_t fail_at = 0;
    std::uint32_t fail_min_size = 0;

    static Tracker& get() {
        static Tracker t;
        return t;
    }
    static std::int32_t alloc(std::uint32_t size, void** block) {
        Tracker& t = get();
        if (size >= t.fail_min_size && ++t.count == t.fail_at) return CVNSD_NO_MEMORY;
        void* p = std::malloc(size == 0 ? 1 : size);
        if (p == nullptr) return CVNSD_NO_MEMORY;
        std::memset(p, 0xAB, size);
        t.sizes.push_back(size);
        t.live.insert(p);
        *block = p;
        return 0;
    }
    static std::int32_t realloc(std::uint32_t size, void** block) {
        Tracker& t = get();
        void* grown = std::realloc(*block, size == 0 ? 1 : size);
        if (grown == nullptr) return CVNSD_NO_MEMORY;
        t.live.erase(*block);
        t.live.insert(grown);
        *block = grown;
        return 0;
    }
    static std::int32_t free(void* block) {
        get().live.erase(block);
        std::free(block);
        return 0;
    }
    // Sizes of the arena's blocks: the allocations of at least its first
    // block's size.
    std::vector<std::uint32_t> blocks() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t s : sizes)
            if (s >= cvn_first_block) out.push_back(s);
        return out;
    }
    static constexpr std::uint32_t cvn_first_block = 10240;
};

class OtlChgTest : public ::testing::Test {
protected:
    OtlChgTest() : server_(options()) {
        Tracker::get() = Tracker{};
        EXPECT_TRUE(cvn::test::start_server_for(server_, world_.sandbox));
    }
    ~OtlChgTest() override { Tracker::get() = Tracker{}; }

    // Starts the instance with the tracking allocator (before login()).
    void use_tracker() {
        world_.init.alloc_fn = &Tracker::alloc;
        world_.init.realloc_fn = &Tracker::realloc;
        world_.init.free_fn = &Tracker::free;
    }

    // A login with Acme:Plan active.
    CVN_HCTX login() {
        if (h_ == nullptr) h_ = world_.start_ok();
        char server[32] = "127.0.0.1";
        char user[32] = "admin";
        std::uint16_t n = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnLogin(h_, server, user, kPassword, &n, &pairs, &ctx), 0);
        if (pairs != nullptr) {
            EXPECT_EQ(CvnFree(h_, pairs), 0);
        }
        std::uint16_t access = 0;
        EXPECT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);
        return ctx;
    }

    void add_file(const std::string& name, const std::string& stream_hex, const std::string& host = "hostB",
                  const std::string& app = "Sales", const std::string& db = "East") {
        auto m = server_.model();
        m->outline_changes.push_back(ts::OutlineChangeFile{name, host, app, db, hex(stream_hex)});
    }

    std::int32_t read(CVN_HCTX ctx, const char* name, CvnOtlChgHeader& header,
                      std::uint32_t* value = nullptr) {
        CvnOtlChgFileRequest req{name, {1, 2, 3, 4}};
        CvnOtlChgResult result{&header, 0};
        const std::int32_t rc = CvnPartitionReadOtlChangeFile(ctx, &req, &result);
        if (value != nullptr) *value = result.value;
        return rc;
    }

    bool reported(std::uint32_t number) const {
        for (const auto& m : world_.capture.messages())
            if (m.number == number) return true;
        return false;
    }
    std::string last_text() const {
        const auto msgs = world_.capture.messages();
        return msgs.empty() ? "" : msgs.back().text;
    }

    static ts::ServerOptions options() {
        ts::ServerOptions o;
        o.request_log = ts::kTestRequestLog;  // the tests read what the server saw
        o.passwords.passwords = {{"admin", kPassword}};
        return o;
    }

    ts::Server server_;
    ApiWorld world_;
    CVN_HINSTANCE h_ = nullptr;
};

// ---- reading change files ----------------------------------------------------

TEST_F(OtlChgTest, ReadsAChangeFileIntoATree) {
    add_file("chg001", full_file());
    CVN_HCTX ctx = login();
    server_.clear_request_log();
    CvnOtlChgHeader h;
    std::memset(&h, 0x5A, sizeof h);
    std::uint32_t value = 0;
    ASSERT_EQ(read(ctx, "chg001", h, &value), 0);
    EXPECT_EQ(value, 0x11223344u);

    // The request: the file name and the four values, as given.
    const auto reqs = server_.requests(15715);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].service, "Acme");
    ASSERT_EQ(reqs[0].items.size(), 5u);
    EXPECT_EQ(reqs[0].items[0].str(), "chg001");
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(reqs[0].items[i].type, 6);
        EXPECT_EQ(reqs[0].items[i].u32(), i);
    }

    ASSERT_EQ(val(h.name_map_count), 1u);
    const CvnOtlChgNameMap* map = h.name_maps;
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(val(map->value), 7);
    EXPECT_STREQ(map->first, "Old");
    EXPECT_STREQ(map->second, "New");
    EXPECT_EQ(val(map->next), nullptr);

    ASSERT_EQ(val(h.dimension_count), 1u);
    const CvnOtlChgDimChg* dim = h.dimensions;
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(val(dim->flags), 0x11);
    EXPECT_EQ(val(dim->value1), 2);
    EXPECT_EQ(val(dim->value2), 3);
    EXPECT_EQ(val(dim->value3), 5u);
    EXPECT_EQ(val(dim->value4), 6u);
    ASSERT_EQ(val(dim->generation_count), 1u);
    ASSERT_NE(val(dim->generations), nullptr);
    EXPECT_EQ(val(dim->generations->number), 1);
    EXPECT_EQ(val(dim->generations->value), -1);
    EXPECT_STREQ(dim->generations->name, "Gen1");
    EXPECT_EQ(val(dim->generations->next), nullptr);
    EXPECT_EQ(val(dim->level_count), 0u);
    EXPECT_EQ(val(dim->levels), nullptr);
    EXPECT_STREQ(dim->texts[0], "Year");
    EXPECT_STREQ(dim->texts[1], "");
    EXPECT_STREQ(dim->texts[2], "T3");
    EXPECT_EQ(val(dim->extra), 0);
    EXPECT_EQ(val(dim->next), nullptr);

    // Flags 0x11: both blocks. Texts only where the kind is 2 or 3.
    ASSERT_NE(val(dim->props_a), nullptr);
    ASSERT_NE(val(dim->props_b), nullptr);
    for (std::size_t i = 0; i < CVN_OTLCHG_PROPS; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t want_a = i == 1 ? 2 : i == 10 ? 3 : 0;
        EXPECT_EQ(dim->props_a->kinds[i], want_a);
        EXPECT_EQ(text(dim->props_a->texts[i]), i == 1 ? "P1" : i == 10 ? "P10" : "(null)");
        EXPECT_EQ(dim->props_b->kinds[i], 1);
        EXPECT_EQ(val(dim->props_b->texts[i]), nullptr);
    }

    ASSERT_EQ(val(dim->member_count), 1u);
    const CvnOtlChgMbrChg* mbr = dim->members;
    ASSERT_NE(mbr, nullptr);
    EXPECT_EQ(val(mbr->flags), 0x10u);
    EXPECT_STREQ(mbr->texts[0], "Jan");
    EXPECT_STREQ(mbr->texts[1], "Qtr1");
    EXPECT_STREQ(mbr->texts[2], "");
    EXPECT_STREQ(mbr->texts[3], "");
    EXPECT_EQ(val(mbr->value), 9u);
    EXPECT_EQ(val(mbr->next), nullptr);
    // Flags 0x10: block A only.
    ASSERT_NE(val(mbr->props_a), nullptr);
    EXPECT_EQ(val(mbr->props_b), nullptr);

    const CvnOtlChgMbrAttr* attr = mbr->attributes;
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(val(attr->value1), 4u);
    EXPECT_EQ(val(attr->value2), -2);
    EXPECT_EQ(val(attr->value3), 3);
    EXPECT_STREQ(attr->text1, "Formula");
    EXPECT_EQ(val(attr->value4), 5);
    EXPECT_EQ(val(attr->value5), 6);
    EXPECT_EQ(val(attr->value6), 1);
    EXPECT_EQ(val(attr->text2), nullptr) << "an empty text is kept as NULL";
    ASSERT_NE(val(attr->maps_a), nullptr);
    ASSERT_EQ(val(attr->maps_a->count), 1);
    ASSERT_NE(val(attr->maps_a->first), nullptr);
    EXPECT_EQ(val(attr->maps_a->first->value), 8);
    EXPECT_STREQ(attr->maps_a->first->first, "a");
    EXPECT_STREQ(attr->maps_a->first->second, "b");
    ASSERT_NE(val(attr->maps_b), nullptr);
    EXPECT_EQ(val(attr->maps_b->count), 0);
    EXPECT_EQ(val(attr->maps_b->first), nullptr);

    // The exchange has ended: the context is idle and reads again.
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    CvnOtlChgHeader again{};
    EXPECT_EQ(read(ctx, "chg001", again), 0);
    EXPECT_EQ(CvnPartitionFreeOtlChanges(ctx), 0);
}

TEST_F(OtlChgTest, AnEmptyChangeFileGivesZeroCountsAndNoLists) {
    add_file("empty", kEmptyFile);
    CVN_HCTX ctx = login();
    CvnOtlChgHeader h;
    std::memset(&h, 0x5A, sizeof h);
    std::uint32_t value = 0;
    ASSERT_EQ(read(ctx, "empty", h, &value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(val(h.name_map_count), 0u);
    EXPECT_EQ(val(h.name_maps), nullptr);
    EXPECT_EQ(val(h.dimension_count), 0u);
    EXPECT_EQ(val(h.dimensions), nullptr);
    EXPECT_EQ(CvnPartitionFreeOtlChanges(ctx), 0);
}

TEST_F(OtlChgTest, LyingStreamsAreRefused) {
    struct Case {
        const char* name;
        const char* stream;
    };
    const Case cases[] = {
        {"name map count beyond its maps",
         "06 00 04 00 00 00 00 00"    //  0: u32 file value
         "06 00 04 00 02 00 00 00"    //  8: u32 name map count 2
         "04 00 02 00 07 00"          // 16: map 1: u16
         "0a 00 02 00 61 00"          // 22: map 1: first
         "0a 00 02 00 62 00"          // 28: map 1: second
         "06 00 04 00 00 00 00 00"},  // 34: where map 2 should be: a u32
        {"a count of four billion name maps",
         "06 00 04 00 00 00 00 00"                       //  0: u32 file value
         "06 00 04 00 ff ff ff ff"                       //  8: u32 name map count 0xFFFFFFFF
         "04 00 02 00 07 00"                             // 16: map 1: u16
         "0a 00 02 00 61 00"                             // 22: map 1: first
         "0a 00 02 00 62 00"},                           // 28: map 1: second; then the end
        {"u32 item of two bytes", "06 00 02 00 01 00"},  //  0: u32 file value, 2 bytes long
        {"u16 item of one byte",
         "06 00 04 00 00 00 00 00"  //  0: u32 file value
         "06 00 04 00 01 00 00 00"  //  8: u32 name map count 1
         "04 00 01 00 07"},         // 16: map: u16 of 1 byte
        {"stream ends inside a dimension change",
         "06 00 04 00 00 00 00 00"  //  0: u32 file value
         "06 00 04 00 00 00 00 00"  //  8: u32 name map count 0
         "06 00 04 00 01 00 00 00"  // 16: u32 dimension change count 1
         "04 00 02 00 00 00"        // 24: dim: u16 flags 0
         "04 00 02 00 00 00"},      // 30: dim: u16 value; then the end
        {"member change count missing",
         "06 00 04 00 00 00 00 00"  //  0: u32 file value
         "06 00 04 00 00 00 00 00"  //  8: u32 name map count 0
         "06 00 04 00 01 00 00 00"  // 16: u32 dimension change count 1
         "04 00 02 00 00 00"        // 24: dim: u16 flags 0 (no blocks)
         "04 00 02 00 00 00"        // 30: dim: u16
         "04 00 02 00 00 00"        // 36: dim: u16
         "06 00 04 00 00 00 00 00"  // 42: dim: u32
         "06 00 04 00 00 00 00 00"  // 50: dim: u32
         "06 00 04 00 00 00 00 00"  // 58: dim: u32 generation count 0
         "06 00 04 00 00 00 00 00"  // 66: dim: u32 level count 0
         "0a 00 01 00 00"           // 74: dim: text 1
         "0a 00 01 00 00"           // 79: dim: text 2
         "0a 00 01 00 00"},         // 84: dim: text 3; no member count follows
        {"property kind of the wrong item type",
         "06 00 04 00 00 00 00 00"  //  0: u32 file value
         "06 00 04 00 00 00 00 00"  //  8: u32 name map count 0
         "06 00 04 00 01 00 00 00"  // 16: u32 dimension change count 1
         "04 00 02 00 10 00"        // 24: dim: u16 flags 0x10 (block A)
         "04 00 02 00 00 00"        // 30: dim: u16
         "04 00 02 00 00 00"        // 36: dim: u16
         "06 00 04 00 00 00 00 00"  // 42: dim: u32
         "06 00 04 00 00 00 00 00"  // 50: dim: u32
         "06 00 04 00 00 00 00 00"  // 58: dim: u32 generation count 0
         "06 00 04 00 00 00 00 00"  // 66: dim: u32 level count 0
         "0a 00 01 00 00"           // 74: dim: text 1
         "0a 00 01 00 00"           // 79: dim: text 2
         "0a 00 01 00 00"           // 84: dim: text 3
         "09 00 01 00 00"},         // 89: block A kind 0 as a type-9 item
    };
    CVN_HCTX ctx = login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        add_file(c.name, c.stream);
        CvnOtlChgHeader h{};
        EXPECT_EQ(read(ctx, c.name, h), CVNNET_UNEXPECTED_ITEM);
        // The exchange is dropped; the context serves the next call.
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
        // What was read stays in the arena until it is freed.
        EXPECT_EQ(CvnPartitionFreeOtlChanges(ctx), 0);
    }
    CvnOtlChgHeader h{};
    EXPECT_EQ(read(ctx, "no such file", h), static_cast<std::int32_t>(kServerNoChangeFile));
}

TEST_F(OtlChgTest, LongTextsAreCutAfter80BytesAtACharacterBoundary) {
    const std::string x100(100, 'x');
    // 79 bytes, then a two-byte character that would end at byte 81.
    const std::string x79e = std::string(79, 'y') + "\xC3\xA9" + "z";
    auto str_item = [](const std::string& s) {
        const std::size_t n = s.size() + 1;
        char head[32];
        std::snprintf(head, sizeof head, "0a 00 %02zx %02zx ", n & 0xFF, n >> 8);
        std::string out = head;
        for (unsigned char ch : s) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x ", ch);
            out += b;
        }
        return out + "00 ";
    };
    add_file("long",
             std::string("06 00 04 00 00 00 00 00"  // u32 file value
                         "06 00 04 00 01 00 00 00"  // u32 name map count 1
                         "04 00 02 00 01 00") +     // map: u16
                 str_item(x100) +
                 str_item(x79e) +             // map: first and second name
                 "06 00 04 00 00 00 00 00");  // u32 dimension change count 0
    CVN_HCTX ctx = login();
    CvnOtlChgHeader h{};
    ASSERT_EQ(read(ctx, "long", h), 0);
    ASSERT_NE(val(h.name_maps), nullptr);
    EXPECT_EQ(std::string(h.name_maps->first), std::string(80, 'x'));
    EXPECT_EQ(std::string(h.name_maps->second), std::string(79, 'y'));
    EXPECT_EQ(CvnPartitionFreeOtlChanges(ctx), 0);
}

// ---- sending trees back ------------------------------------------------------

TEST_F(OtlChgTest, ATreeReadAndSentBackMatchesItsStream) {
    add_file("chg001", full_file());
    CVN_HCTX ctx = login();
    CvnOtlChgHeader h{};
    ASSERT_EQ(read(ctx, "chg001", h), 0);
    server_.clear_request_log();

    CvnOtlChgApply apply{"target", &h, 0xA1B2C3D4};
    ASSERT_EQ(CvnPartitionApplyOtlChangeRecs(ctx, &apply), 0);
    const auto reqs = server_.requests(15716);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].items_expected, 0xFFFF) << "open-ended";
    ASSERT_FALSE(reqs[0].items.empty());
    EXPECT_EQ(reqs[0].items[0].type, 10);
    EXPECT_EQ(reqs[0].items[0].str(), "target");
    EXPECT_EQ(items_hex(reqs[0].items, 1), to_hex(hex(sent_stream("d4 c3 b2 a1"))));

    // A server process: the connection stays open until it has ended.
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_PROCESS);
    CvnProcessState st{};
    ASSERT_EQ(CvnGetProcessState(ctx, &st), 0);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    EXPECT_EQ(CvnPartitionFreeOtlChanges(ctx), 0);
}

TEST_F(OtlChgTest, ACallersTreeWithMissingPartsIsSentInStep) {
    // A dimension whose flags call for both blocks but has neither, and a
    // member without attribute block: zero kinds and zero values go, so the
    // stream keeps its shape.
    CvnOtlChgMbrChg mbr{};
    mbr.flags = 0x01;
    CvnOtlChgDimChg dim{};
    dim.flags = 0x02;
    dim.member_count = 1;
    dim.members = &mbr;
    CvnOtlChgHeader h{1, &dim, 0, nullptr};
    CVN_HCTX ctx = login();
    server_.clear_request_log();
    CvnOtlChgApply apply{"t", &h, 0};
    ASSERT_EQ(CvnPartitionApplyOtlChangeRecs(ctx, &apply), 0);
    const auto reqs = server_.requests(15716);
    ASSERT_EQ(reqs.size(), 1u);
    std::string kinds;
    for (int i = 0; i < 11; ++i) kinds += "02 00 01 00 00 ";
    const std::string want = std::string(
                                 "06 00 04 00 00 00 00 00"               // u32 apply value
                                 "06 00 04 00 00 00 00 00"               // u32 name map count 0
                                 "06 00 04 00 01 00 00 00"               // u32 dimension change count 1
                                 "04 00 02 00 02 00"                     // dim: u16 flags 0x02 (block A)
                                 "04 00 02 00 00 00  04 00 02 00 00 00"  // dim: two u16
                                 "06 00 04 00 00 00 00 00  06 00 04 00 00 00 00 00"  // dim: two u32
                                 "06 00 04 00 00 00 00 00"                         // dim: generation count 0
                                 "06 00 04 00 00 00 00 00"                         // dim: level count 0
                                 "0a 00 01 00 00  0a 00 01 00 00  0a 00 01 00 00"  // dim: three texts
                                 "09 00 01 00 00") +                               // dim: byte
                             kinds +                    // dim block A: eleven kinds 0
                             "06 00 04 00 01 00 00 00"  // u32 member change count 1
                             "06 00 04 00 01 00 00 00"  // mbr: u32 flags 0x01 (block B)
                             "0a 00 01 00 00  0a 00 01 00 00  0a 00 01 00 00  0a 00 01 00 00"  // mbr: texts
                             "06 00 04 00 00 00 00 00"                                  // mbr: u32 value
                             "04 00 02 00 00 00  03 00 02 00 00 00  03 00 02 00 00 00"  // attr: u16 i16 i16
                             "0a 00 01 00 00"                                           // attr: text 1
                             "03 00 02 00 00 00  04 00 02 00 00 00  09 00 01 00 00"     // attr: i16 u16 byte
                             "0a 00 01 00 00"                                           // attr: text 2
                             "04 00 02 00 00 00  04 00 02 00 00 00"  // attr: map counts A, B
                             "09 00 01 00 00" +                      // mbr: byte
                             kinds;                                  // mbr block B: eleven kinds 0
    EXPECT_EQ(items_hex(reqs[0].items, 1), to_hex(hex(want)));
    CvnProcessState st{};
    ASSERT_EQ(CvnGetProcessState(ctx, &st), 0);
}

TEST_F(OtlChgTest, ApplyRecordsRefusals) {
    CVN_HCTX ctx = login();
    CvnOtlChgMbrChg one{};
    CvnOtlChgDimChg dim{};
    dim.member_count = 2;  // but one member in the list
    dim.members = &one;
    CvnOtlChgHeader short_list{1, &dim, 0, nullptr};
    CvnOtlChgHeader empty{};
    struct Case {
        const char* name;
        CvnOtlChgApply apply;
        std::int32_t rc;
        const char* text;
    };
    const Case cases[] = {
        {"no file name",
         {nullptr, &empty, 0},
         CVNAPI_OTLCHG_ARG_MISSING,
         "Argument filename is missing (position 2)"},
        {"no tree", {"t", nullptr, 0}, CVNAPI_OTLCHG_ARG_MISSING, "Argument pOtlChg is missing (position 2)"},
        {"member list shorter than its count",
         {"t", &short_list, 0},
         CVNAPI_OTLCHG_ARG_MISSING,
         "Argument pOtlChg is missing (position 2)"},
    };
    server_.clear_request_log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CvnPartitionApplyOtlChangeRecs(ctx, &c.apply), c.rc);
        EXPECT_NE(last_text().find(c.text), std::string::npos) << last_text();
    }
    EXPECT_EQ(CvnPartitionApplyOtlChangeRecs(ctx, nullptr), CVNAPI_MISSING_ARG);
    EXPECT_TRUE(server_.requests(15716).empty()) << "nothing is sent for a refused call";
}

// ---- file lists, whole files, sites --------------------------------------------

TEST_F(OtlChgTest, GetOtlChangesHandsBackTheRealCount) {
    add_file("chgA", kEmptyFile);
    add_file("chgOther", kEmptyFile, "hostC");
    add_file("chgB", kEmptyFile);
    CVN_HCTX ctx = login();
    server_.clear_request_log();
    CvnOtlChgQuery q{"hostB", "Sales", "East", 5, {10, 20, 30, 40}};
    CvnOtlChgFileList list{0xEEEE, nullptr};
    ASSERT_EQ(CvnPartitionGetOtlChanges(ctx, &q, &list), 0);
    ASSERT_EQ(val(list.count), 2);
    ASSERT_NE(val(list.names), nullptr);
    EXPECT_STREQ(list.names[0], "chgA");
    EXPECT_STREQ(list.names[1], "chgB");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(CvnFree(h_, list.names[i]), 0);
    EXPECT_EQ(CvnFree(h_, list.names), 0);

    const auto reqs = server_.requests(15711);
    ASSERT_EQ(reqs.size(), 1u);
    const std::vector<std::uint16_t> types = {10, 10, 10, 4, 6, 6, 6, 6};
    ASSERT_EQ(reqs[0].items.size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(reqs[0].items[i].type, types[i]) << i;
    EXPECT_EQ(reqs[0].items[0].str(), "hostB");
    EXPECT_EQ(reqs[0].items[3].u16(), 5);
    EXPECT_EQ(reqs[0].items[7].u32(), 40u);

    // None kept for a site: count 0 and no array.
    CvnOtlChgQuery none{"hostZ", "Sales", "East", 1, {}};
    list = {7, reinterpret_cast<char**>(&list)};
    ASSERT_EQ(CvnPartitionGetOtlChanges(ctx, &none, &list), 0);
    EXPECT_EQ(val(list.count), 0);
    EXPECT_EQ(val(list.names), nullptr);
}

TEST_F(OtlChgTest, GetOtlChangesWithAShortReplyFailsAndHandsBackNothing) {
    // The server announces three names and sends one.
    server_.handlers().add(15711, "short list", ts::Service::Application,
                           [](ts::Exchange& ex) { ex.reply(ts::Reply().u16s(4, {3}).str("only")); });
    CVN_HCTX ctx = login();
    CvnOtlChgQuery q{"h", "a", "d", 1, {}};
    CvnOtlChgFileList list{9, nullptr};
    EXPECT_EQ(CvnPartitionGetOtlChanges(ctx, &q, &list), CVNNET_UNEXPECTED_ITEM);
    EXPECT_EQ(val(list.count), 0);
    EXPECT_EQ(val(list.names), nullptr);
}

TEST_F(OtlChgTest, GetOtlChangesRefusals) {
    CVN_HCTX ctx = login();
    struct Case {
        const char* name;
        CvnOtlChgQuery q;
        std::int32_t rc;
        const char* text;
    };
    const Case cases[] = {
        {"no host", {nullptr, "a", "d", 1, {}}, CVNAPI_PART_MISSING, "CvnPartitionGetOtlChanges"},
        {"no database", {"h", "a", nullptr, 1, {}}, CVNAPI_PART_MISSING, "CvnPartitionGetOtlChanges"},
        {"kind mask 0", {"h", "a", "d", 0, {}}, CVNAPI_PART_KIND_MASK_ZERO, "mask is zero"},
        {"kind mask 8", {"h", "a", "d", 8, {}}, CVNAPI_PART_KIND_MASK_BIG, "mask 8 is too large"},
    };
    server_.clear_request_log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvnOtlChgFileList list{};
        EXPECT_EQ(CvnPartitionGetOtlChanges(ctx, &c.q, &list), c.rc);
        EXPECT_NE(last_text().find(c.text), std::string::npos) << last_text();
    }
    CvnOtlChgFileList list{};
    CvnOtlChgQuery q{"h", "a", "d", 1, {}};
    EXPECT_EQ(CvnPartitionGetOtlChanges(ctx, nullptr, &list), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnPartitionGetOtlChanges(ctx, &q, nullptr), CVNAPI_MISSING_ARG);
    EXPECT_TRUE(server_.requests(15711).empty());
}

TEST_F(OtlChgTest, ApplyWholeFiles) {
    CVN_HCTX ctx = login();
    server_.clear_request_log();
    const char* names[] = {"chg1", "chg2"};
    ASSERT_EQ(CvnPartitionApplyOtlChangeFile(ctx, 2, names), 0);
    const auto reqs = server_.requests(15713);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].items_expected, 3);
    ASSERT_EQ(reqs[0].items.size(), 3u);
    EXPECT_EQ(reqs[0].items[0].type, 4);
    EXPECT_EQ(reqs[0].items[0].u16(), 2);
    EXPECT_EQ(reqs[0].items[1].str(), "chg1");
    EXPECT_EQ(reqs[0].items[2].str(), "chg2");
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_PROCESS);
    CvnProcessState st{};
    ASSERT_EQ(CvnGetProcessState(ctx, &st), 0);

    server_.clear_request_log();
    const char* holed[] = {"chg1", nullptr};
    EXPECT_EQ(CvnPartitionApplyOtlChangeFile(ctx, 2, holed), CVNAPI_OTLCHG_ARG_MISSING);
    EXPECT_NE(last_text().find("Argument filename is missing (position 3)"), std::string::npos)
        << last_text();
    EXPECT_EQ(CvnPartitionApplyOtlChangeFile(ctx, 0, names), CVNAPI_OTLCHG_NO_FILES);
    EXPECT_NE(last_text().find("Count of argument 2 is zero"), std::string::npos) << last_text();
    EXPECT_EQ(CvnPartitionApplyOtlChangeFile(ctx, 1, nullptr), CVNAPI_MISSING_ARG);
    EXPECT_TRUE(server_.requests(15713).empty()) << "nothing is sent for a refused call";
}

TEST_F(OtlChgTest, PurgeAndResetSendTheSites) {
    CVN_HCTX ctx = login();
    server_.clear_request_log();
    CvnOtlChgSite a{4, 2, "hostA", "AppA", "DbA"};
    CvnOtlChgSite b{1, 3, "hostB", "AppB", "DbB"};
    ASSERT_EQ(CvnPartitionPurgeOtlChangeFile(ctx, &a, 777), 0);
    ASSERT_EQ(CvnPartitionResetOtlChangeTime(ctx, &a, &b), 0);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);

    const auto purge = server_.requests(15714);
    ASSERT_EQ(purge.size(), 1u);
    const auto& p = purge[0].items;
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0].str() + "/" + p[1].str() + "/" + p[2].str(), "hostA/AppA/DbA");
    EXPECT_EQ(p[3].type, 4);
    EXPECT_EQ(p[3].u16(), 4);
    EXPECT_EQ(p[4].type, 6);
    EXPECT_EQ(p[4].u32(), 777u);
    EXPECT_EQ(p[5].type, 4);
    EXPECT_EQ(p[5].u16(), 2);

    const auto reset = server_.requests(15717);
    ASSERT_EQ(reset.size(), 1u);
    const auto& r = reset[0].items;
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[0].str() + "/" + r[1].str() + "/" + r[2].str(), "hostA/AppA/DbA");
    EXPECT_EQ(r[3].u16(), 4);
    EXPECT_EQ(r[4].u16(), 2);
    EXPECT_EQ(r[5].str() + "/" + r[6].str() + "/" + r[7].str(), "hostB/AppB/DbB");
    EXPECT_EQ(r[8].u16(), 1);
    EXPECT_EQ(r[9].u16(), 3);
}

TEST_F(OtlChgTest, SiteRefusals) {
    CVN_HCTX ctx = login();
    const CvnOtlChgSite good{1, 1, "h", "a", "d"};
    struct Case {
        const char* name;
        bool reset;  // CvnPartitionResetOtlChangeTime with `site` second, else purge
        CvnOtlChgSite site;
        std::int32_t rc;
        const char* text;
    };
    const Case cases[] = {
        {"purge: no host",
         false,
         {1, 1, nullptr, "a", "d"},
         CVNAPI_OTLCHG_ARG_MISSING,
         "Argument pszHostName is missing (position 2)"},
        {"purge: no application", false, {1, 1, "h", nullptr, "d"}, CVNAPI_OTLCHG_ARG_MISSING, "pszAppName"},
        {"purge: no database", false, {1, 1, "h", "a", nullptr}, CVNAPI_OTLCHG_ARG_MISSING, "pszDbName"},
        {"purge: kind mask 0", false, {0, 1, "h", "a", "d"}, CVNAPI_PART_KIND_MASK_ZERO, "kind mask is zero"},
        {"purge: kind mask 9",
         false,
         {9, 1, "h", "a", "d"},
         CVNAPI_PART_KIND_MASK_BIG,
         "kind mask 9 is too large"},
        {"purge: second mask 0", false, {1, 0, "h", "a", "d"}, CVNAPI_PART_SECOND_MASK_ZERO, "mask is zero"},
        {"purge: second mask 4",
         false,
         {1, 4, "h", "a", "d"},
         CVNAPI_PART_SECOND_MASK_BIG,
         "mask 4 is too large"},
        {"reset: second site without database",
         true,
         {1, 1, "h", "a", nullptr},
         CVNAPI_OTLCHG_ARG_MISSING,
         "Argument pszDbName is missing (position 3)"},
        {"reset: second site's kind mask 0",
         true,
         {0, 1, "h", "a", "d"},
         CVNAPI_PART_KIND_MASK_BIG,
         "kind mask 0 is too large"},
        {"reset: second site's kind mask 8",
         true,
         {8, 1, "h", "a", "d"},
         CVNAPI_PART_KIND_MASK_BIG,
         "kind mask 8 is too large"},
        {"reset: second site's second mask 0",
         true,
         {1, 0, "h", "a", "d"},
         CVNAPI_PART_SECOND_MASK_BIG,
         "mask 0 is too large"},
    };
    server_.clear_request_log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t rc = c.reset ? CvnPartitionResetOtlChangeTime(ctx, &good, &c.site)
                                        : CvnPartitionPurgeOtlChangeFile(ctx, &c.site, 0);
        EXPECT_EQ(rc, c.rc);
        EXPECT_NE(last_text().find(c.text), std::string::npos) << last_text();
    }
    EXPECT_EQ(CvnPartitionPurgeOtlChangeFile(ctx, nullptr, 0), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnPartitionResetOtlChangeTime(ctx, &good, nullptr), CVNAPI_MISSING_ARG);
    EXPECT_TRUE(server_.requests(15714).empty());
    EXPECT_TRUE(server_.requests(15717).empty());
}

TEST_F(OtlChgTest, LocalAndDeadContextsAreRefused) {
    h_ = world_.start_ok();
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h_, nullptr, nullptr, &local), 0);
    CvnOtlChgHeader h{};
    CvnOtlChgFileRequest req{"f", {}};
    CvnOtlChgResult result{&h, 0};
    EXPECT_EQ(CvnPartitionReadOtlChangeFile(local, &req, &result), CVNAPI_LOCAL_CONTEXT);
    void* block = nullptr;
    EXPECT_EQ(nxOtlChgGetMemory(local, 8, &block), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(CvnPartitionFreeOtlChanges(nullptr), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(nxOtlChgGetMemory(nullptr, 8, &block), CVNAPI_BAD_CONTEXT);
}

// ---- the change arena -----------------------------------------------------------

TEST_F(OtlChgTest, ArenaRoundsZeroesAndGrowsByDoubling) {
    use_tracker();
    CVN_HCTX ctx = login();
    Tracker::get().sizes.clear();
    auto take = [&](std::uint32_t n) {
        void* p = nullptr;
        EXPECT_EQ(nxOtlChgGetMemory(ctx, n, &p), 0);
        return static_cast<std::uint8_t*>(p);
    };
    // Pieces follow each other at multiples of 8, zeroed though the
    // allocator's blocks come filled with 0xAB.
    std::uint8_t* a = take(1);
    std::uint8_t* b = take(9);
    std::uint8_t* c = take(16);
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(c - b, 16);
    EXPECT_TRUE(std::all_of(a, a + 40, [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(Tracker::get().blocks(), std::vector<std::uint32_t>{10240});

    // The rest of the first block, to its last byte, then a second block
    // of twice the size.
    std::uint8_t* rest = take(10240 - 40);
    EXPECT_EQ(rest - a, 40);
    EXPECT_EQ(Tracker::get().blocks().size(), 1u);
    std::uint8_t* second = take(8);
    EXPECT_EQ(Tracker::get().blocks(), (std::vector<std::uint32_t>{10240, 20480}));
    EXPECT_TRUE(second < a || second >= a + 10240);

    // A request larger than the next block (40,960) gets a block of its
    // own; the current block stays current.
    std::uint8_t* big = take(50001);
    EXPECT_EQ(Tracker::get().blocks(), (std::vector<std::uint32_t>{10240, 20480, 50008}));
    EXPECT_TRUE(std::all_of(big, big + 50008, [](std::uint8_t v) { return v == 0; }));
    std::uint8_t* after = take(8);
    EXPECT_EQ(after - second, 8);
    // Growth goes on from the current block.
    take(20480 - 16);
    take(8);
    EXPECT_EQ(Tracker::get().blocks(), (std::vector<std::uint32_t>{10240, 20480, 50008, 40960}));

    EXPECT_EQ(CvnPartitionFreeOtlChanges(ctx), 0);
    // Freeing twice is harmless, and the next piece starts a new first block.
    EXPECT_EQ(CvnPartitionFreeOtlChanges(ctx), 0);
    Tracker::get().sizes.clear();
    take(8);
    EXPECT_EQ(Tracker::get().blocks(), std::vector<std::uint32_t>{10240});
    EXPECT_EQ(CvnPartitionFreeOtlChanges(ctx), 0);
    EXPECT_EQ(nxOtlChgGetMemory(ctx, 8, nullptr), CVNAPI_MISSING_ARG);
}

// 2,000 name maps: 16 + 88 + 88 bytes each, in blocks that double.
std::string many_maps_file(std::size_t count) {
    std::string s = "06 00 04 00 00 00 00 00";  // u32 file value
    char head[64];
    std::snprintf(head, sizeof head, "06 00 04 00 %02zx %02zx 00 00", count & 0xFF, count >> 8);
    s += head;  // u32 name map count
    for (std::size_t i = 0; i < count; ++i)
        s += "04 00 02 00 01 00  0a 00 02 00 61 00  0a 00 02 00 62 00";  // u16, "a", "b"
    return s + "06 00 04 00 00 00 00 00";                                // u32 dimension change count 0
}

TEST_F(OtlChgTest, ReadingManyNameMapsFillsDoublingBlocks) {
    use_tracker();
    add_file("many", many_maps_file(2000));
    CVN_HCTX ctx = login();
    Tracker::get().sizes.clear();
    CvnOtlChgHeader h{};
    ASSERT_EQ(read(ctx, "many", h), 0);
    EXPECT_EQ(Tracker::get().blocks(),
              (std::vector<std::uint32_t>{10240, 20480, 40960, 81920, 163840, 327680}));
    ASSERT_EQ(val(h.name_map_count), 2000u);
    std::size_t n = 0;
    for (const CvnOtlChgNameMap* m = h.name_maps; m != nullptr; m = m->next, ++n) {
        ASSERT_STREQ(m->first, "a");
        // Every text buffer came back zeroed past its text.
        ASSERT_TRUE(
            std::all_of(m->second + 1, m->second + CVN_OTLCHG_TEXT_SIZE, [](char v) { return v == 0; }));
    }
    EXPECT_EQ(n, 2000u);
    const std::size_t live = Tracker::get().live.size();
    EXPECT_EQ(CvnPartitionFreeOtlChanges(ctx), 0);
    EXPECT_EQ(Tracker::get().live.size(), live - 6) << "every block is freed";
}

TEST_F(OtlChgTest, AFailedAllocationFreesTheContextsArena) {
    use_tracker();
    add_file("many", many_maps_file(2000));
    CVN_HCTX ctx = login();
    // Earlier pieces in the arena go too.
    void* earlier = nullptr;
    ASSERT_EQ(nxOtlChgGetMemory(ctx, 8, &earlier), 0);
    const std::size_t live = Tracker::get().live.size();
    // The third arena block cannot be had.
    Tracker::get().count = 1;
    Tracker::get().fail_min_size = 10240;
    Tracker::get().fail_at = 3;
    CvnOtlChgHeader h{};
    EXPECT_EQ(read(ctx, "many", h), CVNSD_NO_MEMORY);
    EXPECT_EQ(val(h.name_map_count), 0u);
    EXPECT_EQ(val(h.name_maps), nullptr);
    EXPECT_EQ(Tracker::get().live.size(), live - 1) << "the arena's blocks are gone";
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
}

TEST_F(OtlChgTest, EachContextHasItsOwnArena) {
    add_file("chg001", full_file());
    CVN_HCTX first = login();
    CVN_HCTX second = login();
    CvnOtlChgHeader a{};
    CvnOtlChgHeader b{};
    ASSERT_EQ(read(first, "chg001", a), 0);
    ASSERT_EQ(read(second, "chg001", b), 0);
    EXPECT_NE(val(a.name_maps), val(b.name_maps));

    // Freeing the first context's trees leaves the second's intact (the
    // sanitizer would see a read of freed memory).
    ASSERT_EQ(CvnPartitionFreeOtlChanges(first), 0);
    EXPECT_STREQ(b.name_maps->first, "Old");
    EXPECT_STREQ(b.dimensions->members->attributes->text1, "Formula");
    EXPECT_STREQ(b.dimensions->props_a->texts[10], "P10");

    // The second tree still goes back whole.
    server_.clear_request_log();
    CvnOtlChgApply apply{"target", &b, 0x01020304};
    ASSERT_EQ(CvnPartitionApplyOtlChangeRecs(second, &apply), 0);
    const auto reqs = server_.requests(15716);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(items_hex(reqs[0].items, 1), to_hex(hex(sent_stream("04 03 02 01"))));
    CvnProcessState st{};
    ASSERT_EQ(CvnGetProcessState(second, &st), 0);
    EXPECT_EQ(CvnPartitionFreeOtlChanges(second), 0);
}

// A context that logs out with its trees unfreed takes its arena with it:
// every block goes back to the caller's allocator.
TEST_F(OtlChgTest, LogoutFreesTheContextsArena) {
    use_tracker();
    add_file("many", many_maps_file(2000));
    CVN_HCTX ctx = login();
    const std::set<void*> before = Tracker::get().live;
    CvnOtlChgHeader h{};
    ASSERT_EQ(read(ctx, "many", h), 0);
    ASSERT_GT(Tracker::get().live.size(), before.size());
    ASSERT_EQ(CvnLogout(ctx), 0);
    for (void* block : Tracker::get().live)
        EXPECT_TRUE(before.count(block)) << "a block of the tree outlived its context";
}

}  // namespace
