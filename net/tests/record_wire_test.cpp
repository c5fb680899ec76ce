// Records over the wire, through the test server: every record kind sent
// with nxNetSendStruct, read back by the server's own record code and
// returned, then received with nxNetReceiveStruct, in both byte orders; the
// packed and unpacked annexed object kinds exchanged both ways; lists of
// records; and records from a lying server refused without overrun.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/session.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnnet_msg.h"
#include "cvnnet_records.h"
#include "cvnnet_struct.h"
#include "framing_fixture.hpp"
#include "cvn/net/record_codec.hpp"
#include "cvn/net/record_layout.hpp"
#include "cvn/net/record_marshal.hpp"
#include "record_test_support.hpp"

using cvn::net::records::find_kind;
using cvn::net::records::test::RecordFiller;
using cvn::net::records::test::split_record;
using cvn::net::records::test::WireRecord;
using cvn::test::NetSession;
using cvn::test::to_hex;
using cvn::testserver::Exchange;
using cvn::testserver::Item;
using cvn::testserver::RecordBuilder;
using cvn::testserver::RecordItem;
using cvn::testserver::Reply;

namespace {

constexpr std::uint16_t kEchoRequest = 15310;      // each record returned as the server read it
constexpr std::uint16_t kExchangeRequest = 15311;  // ... with 85/88 and 86/89 relabelled
constexpr std::uint16_t kScriptedRequest = 15312;  // answered with the items a test scripts
constexpr std::uint32_t kLoginKey = 0x00010001;

std::uint16_t relabelled(std::uint16_t kind) {
    switch (kind) {
        case CVN_REC_PACKED_ANNEX:
            return CVN_REC_ANNEX;
        case CVN_REC_ANNEX:
            return CVN_REC_PACKED_ANNEX;
        case CVN_REC_PACKED_CELL_ADDRESS:
            return CVN_REC_CELL_ADDRESS;
        case CVN_REC_CELL_ADDRESS:
            return CVN_REC_PACKED_CELL_ADDRESS;
        default:
            return kind;
    }
}

// Answers with every record item of the request, parsed and rebuilt by the
// server's record code (the kind relabelled when `exchange`); a record it
// cannot parse fails the request.
void return_records(Exchange& ex, bool exchange) {
    Reply reply;
    for (const Item& item : ex.request().items) {
        RecordItem rec;
        std::string error;
        if (!cvn::testserver::parse_record(item, rec, error)) {
            ex.fail(cvn::testserver::kMsgMalformedRequest, 4, std::to_string(ex.request().request_code),
                    error);
            return;
        }
        if (exchange) rec.kind = relabelled(rec.kind);
        reply.add(cvn::testserver::make_record(rec));
    }
    ex.reply(reply);
}

// A test server on loopback with the record requests above, and a client
// session whose transport reports its level-6 messages.
class RecordServer {
public:
    explicit RecordServer(bool big_endian = false) : server_(options(big_endian)) {
        server_.handlers().add(kEchoRequest, "echo records", cvn::testserver::Service::Any,
                               [](Exchange& ex) { return_records(ex, false); });
        server_.handlers().add(kExchangeRequest, "exchange records", cvn::testserver::Service::Any,
                               [](Exchange& ex) { return_records(ex, true); });
        server_.handlers().add(kScriptedRequest, "scripted records", cvn::testserver::Service::Any,
                               [this](Exchange& ex) {
                                   Reply reply;
                                   for (const Item& item : scripted) reply.add(item);
                                   ex.reply(reply);
                               });
        std::string error;
        EXPECT_TRUE(server_.start(error)) << error;
        EXPECT_EQ(client.init(), 0);
        client.sb.transport->debug_report = 1;
        client.sb.agent_port = server_.agent_port();
        EXPECT_EQ(nxNetSetName(&client.sb, nullptr, "CORVANE0", nullptr, 0), 0);
    }

    cvn::testserver::Server& server() { return server_; }
    CvnSessionBlock& sb() { return client.sb; }

    // Connects, sends an open-ended request of `code` with these records
    // (ended by a NULL record) and reads the response's first packet.
    std::int32_t ask(std::uint16_t code,
                     std::initializer_list<std::pair<const void*, std::uint16_t>> records) {
        server_.clear_request_log();
        if (std::int32_t rc = nxNetConnect(&client.sb, "127.0.0.1", "CORVANE0"); rc != 0) return rc;
        EXPECT_EQ(nxNetSendRequest(&client.sb, code, -1, kLoginKey), 0);
        for (const auto& [record, kind] : records) EXPECT_EQ(nxNetSendStruct(&client.sb, record, kind), 0);
        EXPECT_EQ(nxNetSendStruct(&client.sb, nullptr, 0), 0);
        return nxNetReceiveResponse(&client.sb);
    }

    // The one record item of the request just answered, as the server read it.
    Item logged_record() {
        const auto log = server_.request_log();
        if (log.empty() || log[0].items.size() != 1) {
            ADD_FAILURE() << "the server read no request with one item";
            return {};
        }
        EXPECT_EQ(log[0].refused, "");
        return log[0].items[0];
    }

    std::vector<Item> scripted;
    NetSession client;

private:
    static cvn::testserver::ServerOptions options(bool big_endian) {
        cvn::testserver::ServerOptions o;
        o.request_log = cvn::testserver::kTestRequestLog;  // the tests read what the server saw
        o.data_file = "-";
        o.big_endian_replies = big_endian;
        return o;
    }
    cvn::testserver::Server server_;
};

// A received record that the test owns and frees through the session.
struct Received {
    std::int32_t status = -1;
    void* record = nullptr;
    CvnSessionBlock* sb = nullptr;
    std::uint16_t kind = 0;
    Received() = default;
    Received(const Received&) = delete;
    Received& operator=(const Received&) = delete;
    ~Received() {
        if (record != nullptr) {
            EXPECT_EQ(cvn::net::records::free_struct(*sb, record, kind).code(), 0);
        }
    }
    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(record); }
};
void receive(CvnSessionBlock& sb, std::uint16_t kind, Received& out) {
    out.sb = &sb;
    out.kind = kind;
    out.status = nxNetReceiveStruct(&sb, &out.record, kind);
}

// The field items of a record item's data, as hex, one per item.
std::vector<std::string> field_items(const std::vector<std::uint8_t>& data) {
    std::vector<std::string> out;
    for (const auto& item : split_record(data).items)
        out.push_back(std::to_string(item.type) + ": " + to_hex(item.data));
    return out;
}

// The items a received record sends again (for kinds that hold pointers or
// whose received layout is another kind's).
std::vector<std::string> resent_items(const Received& r, std::uint32_t api) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(cvn::net::records::encode_record(*find_kind(r.kind), r.record, api, bytes).code(), 0);
    return field_items(bytes);
}

// Each kind, API version and entry count: the field items and size field
// that go over the wire, the size of the record received, and whether the
// record item is too big for one packet.
struct WireCase {
    std::uint16_t kind;
    std::uint32_t api;
    std::uint32_t entries;
    std::size_t items;
    std::uint16_t size_field;
    std::size_t received;
    bool large = false;
};
const WireCase kWireCases[] = {
    {CVN_REC_USER_INFO, CVN_API_40, 0, 12, 174, 72},
    {CVN_REC_USER_INFO, CVN_API_50, 0, 16, 334, 234},
    {CVN_REC_USER_INFO, CVN_API_501, 0, 16, 334, 234},
    {CVN_REC_OBJECT_INFO, CVN_API_501, 0, 16, 189, 89},
    {CVN_REC_GLOBAL_STATE, CVN_API_40, 0, 8, 125, 17},
    {CVN_REC_GLOBAL_STATE, CVN_API_50, 0, 12, 125, 25},
    {CVN_REC_APP_INFO, CVN_API_50, 1, 7, 159, 59},
    {CVN_REC_APP_INFO, CVN_API_50, 3, 9, 177, 77},
    {CVN_REC_APP_STATE, CVN_API_40, 0, 9, 196, 96},
    {CVN_REC_APP_STATE, CVN_API_50, 0, 10, 196, 96},
    {CVN_REC_DB_INFO, CVN_API_50, 0, 74, 778, 678},
    {CVN_REC_DB_STATS, CVN_API_50, 0, 22, 349, 349},
    {CVN_REC_DB_STATS, CVN_API_50, 2, 30, 531, 531},
    {CVN_REC_DB_STATE, CVN_API_40, 0, 16, 299, 199},
    {CVN_REC_DB_STATE, CVN_API_50, 1, 29, 598, 498},
    {CVN_REC_DB_STATE, CVN_API_501, 5, 45, 1678, 1578},
    {CVN_REC_PROCESS_STATE, CVN_API_50, 0, 5, 114, 14},
    {CVN_REC_APP_ACCESS, CVN_API_40, 0, 4, 144, 44},
    {CVN_REC_DB_ACCESS, CVN_API_50, 0, 6, 184, 84},
    {CVN_REC_LOCK_INFO, CVN_API_501, 0, 4, 141, 41},
    {CVN_REC_APP_DB, CVN_API_50, 0, 2, 118, 18},
    {CVN_REC_CURRENCY_RATE_INFO, CVN_API_50, 0, 5, 505, 405},
    {CVN_REC_SERVER_MEMBER_INFO, CVN_API_50, 0, 16, 766, 666},
    {CVN_REC_DSN_INFO, CVN_API_50, 0, 5, 299, 199},
    {CVN_REC_SQL_TABLE, CVN_API_50, 0, 4, 489, 389},
    {CVN_REC_SQL_COLUMN, CVN_API_50, 0, 11, 757, 657},
    {CVN_REC_OS_RESOURCES, CVN_API_50, 1, 34, 993, 893},
    {CVN_REC_OS_RESOURCES, CVN_API_50, 8, 97, 3681, 3581, true},
    {CVN_REC_SYS_CFG, CVN_API_50, 2, 43, 1149, 1049},
    {CVN_REC_APP_CFG, CVN_API_50, 2, 28, 642, 542},
    {CVN_REC_REQ_ACTIVITY, CVN_API_50, 1, 40, 363, 253},
    {CVN_REC_REQ_ACTIVITY, CVN_API_50, 3, 82, 669, 539},
    {CVN_REC_DIM_INFO, CVN_API_50, 0, 7, 277, 177},
    {CVN_REC_APP_INFO_EX, CVN_API_50, 0, 5, 148, 48},
    {CVN_REC_FILE_INFO, CVN_API_50, 0, 8, 259, 159},
    {CVN_REC_CONFIG_VALUES, CVN_API_50, 2, 5, 678, 578},
    {CVN_REC_SM_STATS_ENTRY, CVN_API_50, 0, 3, 398, 298},
    {CVN_REC_SM_STATS_SUMMARY, CVN_API_50, 0, 8, 118, 18},
    {CVN_REC_DB_STATUS, CVN_API_50, 0, 4, 122, 22},
    {CVN_REC_MEMBER_QUERY, CVN_API_50, 0, 8, 448, 348},
    {CVN_REC_OUTLINE_INFO, CVN_API_50, 2, 6, 416, 99},
    {CVN_REC_MEMBER_INFO, CVN_API_40, 0, 14, 284, 184},
    {CVN_REC_MEMBER_INFO, CVN_API_50, 0, 16, 544, 444},
    {CVN_REC_PARTITION_INFO, CVN_API_50, 0, 11, 169, 69},
};

// Every flat kind goes to the server and back, from a server of either byte
// order: the server reads the record item the size field and item count
// say, and the client gets the record it sent.
TEST(RecordWire, EveryKindTravelsThroughTheServerAndBack) {
    for (const bool big_endian : {false, true}) {
        RecordServer f(big_endian);
        for (const WireCase& c : kWireCases) {
            SCOPED_TRACE(testing::Message()
                         << (big_endian ? "big-endian" : "little-endian") << " kind " << c.kind << " api "
                         << std::hex << c.api << std::dec << " entries " << c.entries);
            const cvn::net::records::KindLayout* layout = find_kind(c.kind);
            ASSERT_NE(layout, nullptr);
            std::vector<std::uint8_t> rec(8192, 0);
            RecordFiller(rec, c.api, c.entries).fill(layout->steps, 0);
            f.sb().api_version = c.api;

            ASSERT_EQ(f.ask(kEchoRequest, {{rec.data(), c.kind}}), 0);
            Received got;
            receive(f.sb(), c.kind, got);
            Received end;
            receive(f.sb(), c.kind, end);
            EXPECT_EQ(nxNetDisconnect(&f.sb()), 0);

            const Item sent = f.logged_record();
            EXPECT_EQ(sent.type, 50);
            EXPECT_EQ(sent.large, c.large);
            const WireRecord wire = split_record(sent.data);
            EXPECT_EQ(wire.marker, 0x00FF);
            EXPECT_EQ(wire.kind, c.kind);
            EXPECT_EQ(wire.size_field, c.size_field);
            EXPECT_EQ(wire.items.size(), c.items);

            ASSERT_EQ(got.status, 0);
            ASSERT_NE(got.record, nullptr);
            EXPECT_EQ(to_hex(std::vector<std::uint8_t>(got.bytes(), got.bytes() + c.received)),
                      to_hex(std::vector<std::uint8_t>(rec.begin(), rec.begin() + c.received)));
            // The response holds nothing more: the end of the list.
            EXPECT_EQ(end.status, 0);
            EXPECT_EQ(end.record, nullptr);
        }
        EXPECT_EQ(f.client.capture.size(), 0u);
    }
}

// The extended member information record with its strings, groups (one of
// them empty) and name list, under different masks.
class MemberInfoExRecord {
public:
    MemberInfoExRecord(std::uint32_t mask_a, std::uint32_t mask_b) {
        for (int i = 0; i < 16; ++i) std::snprintf(s_[i], sizeof s_[i], "t%d", i);
        std::strcpy(rec.info.head.name, "Member");
        rec.info.head.level = 2;
        rec.info.head.generation = 3;
        std::strcpy(rec.info.head.currency, "Cur");
        std::strcpy(rec.info.note, "note");
        rec.info.child_count = 4;
        rec.str444 = s_[0];
        rec.str452 = s_[1];
        rec.group_count = 3;
        rec.pair_counts[0] = 2;
        rec.pair_counts[2] = 1;
        pairs_[0] = {s_[2], s_[3], &pairs_[1]};
        pairs_[1] = {s_[4], s_[5], nullptr};
        pairs_[2] = {s_[6], s_[7], nullptr};
        rec.groups[0] = {s_[8], &pairs_[0]};
        rec.groups[1] = {s_[9], nullptr};
        rec.groups[2] = {s_[10], &pairs_[2]};
        rec.name_count = 2;
        names_[0] = {s_[11], &names_[1]};
        names_[1] = {s_[12], nullptr};
        rec.names = &names_[0];
        rec.dword588 = 588;
        rec.dword594 = 594;
        rec.str602 = s_[13];
        rec.str618 = s_[14];
        rec.mask_a = mask_a;
        rec.mask_b = mask_b;
        rec.dword630 = 630;
        rec.flag634 = 1;
    }
    CvnMemberInfoEx rec{};

private:
    char s_[16][8] = {};
    CvnMemberPair pairs_[3] = {};
    CvnNameNode names_[2] = {};
};

TEST(RecordWire, MemberInfoExTravelsWithItsStringsAndListsAndIsFreed) {
    // Declared size (2 x 3 pairs + 2 names) x 31 + 9294, whatever the masks.
    constexpr std::uint16_t kSizeField = 8 * 31 + 9294 + 100;
    const struct {
        const char* name;
        std::uint32_t mask_a, mask_b;
        std::size_t items;
    } kCases[] = {
        // Masks, 16 of the member, 3 strings, groups (1 + 3 names + 3 counts
        // + 6 strings), 4 strings, names (1 + 2), strings, numbers, flag.
        {"every field", 0x7FFFFFFF, 0x1, 2 + 16 + 3 + 13 + 4 + 3 + 3 + 3},
        {"mask A bit 0: name and child count", 0x1, 0, 4},
        {"mask A bit 15: child count alone", 0x8000, 0, 3},
        {"no field", 0, 0, 2},
    };
    for (const bool big_endian : {false, true}) {
        RecordServer f(big_endian);
        f.sb().api_version = CVN_API_50;
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << (big_endian ? "big-endian " : "little-endian ") << c.name);
            const MemberInfoExRecord caller(c.mask_a, c.mask_b);
            ASSERT_EQ(f.ask(kEchoRequest, {{&caller.rec, CVN_REC_MEMBER_INFO_EX}}), 0);
            Received got;
            receive(f.sb(), CVN_REC_MEMBER_INFO_EX, got);
            EXPECT_EQ(nxNetDisconnect(&f.sb()), 0);

            const Item sent = f.logged_record();
            EXPECT_EQ(sent.type, 50);
            EXPECT_EQ(split_record(sent.data).size_field, kSizeField);
            EXPECT_EQ(split_record(sent.data).items.size(), c.items);
            ASSERT_EQ(got.status, 0);
            ASSERT_NE(got.record, nullptr);
            // The record received sends the very items that came.
            EXPECT_EQ(resent_items(got, CVN_API_50), field_items(sent.data));
            // Freeing it (by the Received) frees every string and node; the
            // leak checker sees anything left over.
        }
    }
}

// The packed and unpacked annexed object descriptor and cell address: a
// record sent as one kind is received as the other, whoever relabels it,
// and a record of the expected kind itself is refused.
TEST(RecordWire, PackedAndUnpackedAnnexKindsAreExchangedBothWays) {
    const struct {
        std::uint16_t sent;
        std::uint16_t request;
        std::uint16_t expected;
        std::int32_t status;
    } kCases[] = {
        {CVN_REC_ANNEX, kEchoRequest, CVN_REC_PACKED_ANNEX, 0},
        {CVN_REC_ANNEX, kExchangeRequest, CVN_REC_ANNEX, 0},
        {CVN_REC_ANNEX, kEchoRequest, CVN_REC_ANNEX, CVNNET_UNEXPECTED_ITEM},
        {CVN_REC_PACKED_ANNEX, kEchoRequest, CVN_REC_ANNEX, 0},
        {CVN_REC_PACKED_ANNEX, kExchangeRequest, CVN_REC_PACKED_ANNEX, 0},
        {CVN_REC_PACKED_ANNEX, kExchangeRequest, CVN_REC_ANNEX, CVNNET_UNEXPECTED_ITEM},
        {CVN_REC_CELL_ADDRESS, kEchoRequest, CVN_REC_PACKED_CELL_ADDRESS, 0},
        {CVN_REC_CELL_ADDRESS, kExchangeRequest, CVN_REC_CELL_ADDRESS, 0},
        {CVN_REC_CELL_ADDRESS, kEchoRequest, CVN_REC_CELL_ADDRESS, CVNNET_UNEXPECTED_ITEM},
        {CVN_REC_PACKED_CELL_ADDRESS, kEchoRequest, CVN_REC_CELL_ADDRESS, 0},
        {CVN_REC_PACKED_CELL_ADDRESS, kExchangeRequest, CVN_REC_PACKED_CELL_ADDRESS, 0},
        {CVN_REC_PACKED_CELL_ADDRESS, kEchoRequest, CVN_REC_PACKED_CELL_ADDRESS, CVNNET_UNEXPECTED_ITEM},
    };
    for (const bool big_endian : {false, true}) {
        RecordServer f(big_endian);
        f.sb().api_version = CVN_API_50;
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << (big_endian ? "big-endian" : "little-endian") << " sent "
                                            << c.sent << (c.request == kExchangeRequest ? " relabelled" : "")
                                            << " expected " << c.expected);
            std::vector<std::uint8_t> rec(4096, 0);
            RecordFiller(rec, CVN_API_50, 0).fill(find_kind(c.sent)->steps, 0);
            f.client.capture.clear();
            ASSERT_EQ(f.ask(c.request, {{rec.data(), c.sent}}), 0);
            Received got;
            receive(f.sb(), c.expected, got);
            EXPECT_EQ(nxNetDisconnect(&f.sb()), 0);

            const Item sent = f.logged_record();
            EXPECT_EQ(split_record(sent.data).kind, c.sent);
            ASSERT_EQ(got.status, c.status);
            if (c.status != 0) {
                EXPECT_EQ(got.record, nullptr);
                ASSERT_EQ(f.client.capture.size(), 1u);
                EXPECT_EQ(f.client.capture.messages()[0].number, static_cast<std::uint32_t>(c.status));
                EXPECT_EQ(f.client.capture.messages()[0].level, CVN_MSG_INTERNAL);
                continue;
            }
            ASSERT_NE(got.record, nullptr);
            EXPECT_EQ(resent_items(got, CVN_API_50), field_items(sent.data));
        }
    }
}

// A login's application database pairs: a count item, then one record per
// pair, built by the server's own record code; reading past the last gives
// the end of the list.
TEST(RecordWire, ListOfRecordsEndsWithANullRecord) {
    RecordServer f;
    f.scripted = {cvn::testserver::make_u16s(4, {2}), cvn::testserver::make_app_db_pair("Sample", "Basic"),
                  cvn::testserver::make_app_db_pair("Demo", "Sales")};
    ASSERT_EQ(f.ask(kScriptedRequest, {}), 0);
    const auto count = cvn::test::read_item(f.sb(), 4, 2);
    ASSERT_EQ(count.status, 0);
    std::vector<std::string> pairs;
    for (;;) {
        Received r;
        receive(f.sb(), CVN_REC_APP_DB, r);
        ASSERT_EQ(r.status, 0);
        if (r.record == nullptr) break;
        const char* p = static_cast<const char*>(r.record);
        pairs.push_back(std::string(p) + "/" + std::string(p + 9));
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"Sample/Basic", "Demo/Sales"}));
    EXPECT_EQ(nxNetDisconnect(&f.sb()), 0);
}

// A record read without a place to put it is read past and freed; the next
// record is the one that follows.
TEST(RecordWire, RecordWithoutAnOutPointerIsReadPast) {
    RecordServer f;
    f.scripted = {cvn::testserver::make_app_db_pair("Sample", "Basic"),
                  cvn::testserver::make_app_db_pair("Demo", "Sales")};
    ASSERT_EQ(f.ask(kScriptedRequest, {}), 0);
    EXPECT_EQ(nxNetReceiveStruct(&f.sb(), nullptr, CVN_REC_APP_DB), 0);
    Received r;
    receive(f.sb(), CVN_REC_APP_DB, r);
    ASSERT_EQ(r.status, 0);
    ASSERT_NE(r.record, nullptr);
    EXPECT_STREQ(static_cast<const char*>(r.record), "Demo");
    EXPECT_EQ(nxNetDisconnect(&f.sb()), 0);
}

TEST(RecordWire, ExportsRefuseANullSessionAndKindsOutsideTheCatalogue) {
    CvnDbStatus rec{};
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(nxNetSendStruct(nullptr, &rec, CVN_REC_DB_STATUS), CVNNET_NULL_SESSION);
    EXPECT_EQ(nxNetReceiveStruct(nullptr, &out, CVN_REC_DB_STATUS), CVNNET_NULL_SESSION);
    EXPECT_EQ(out, nullptr);

    RecordServer f;
    f.scripted = {cvn::testserver::make_app_db_pair("Sample", "Basic")};
    ASSERT_EQ(nxNetConnect(&f.sb(), "127.0.0.1", "CORVANE0"), 0);
    ASSERT_EQ(nxNetSendRequest(&f.sb(), kScriptedRequest, -1, kLoginKey), 0);
    EXPECT_EQ(nxNetSendStruct(&f.sb(), &rec, 87), CVNNET_BAD_RECORD_KIND);
    EXPECT_EQ(nxNetSendStruct(&f.sb(), nullptr, 0), 0);
    ASSERT_EQ(nxNetReceiveResponse(&f.sb()), 0);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(nxNetReceiveStruct(&f.sb(), &out, 87), CVNNET_BAD_RECORD_KIND);
    EXPECT_EQ(out, nullptr);
    // Nothing was read: the record is still there.
    Received r;
    receive(f.sb(), CVN_REC_APP_DB, r);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.record, nullptr);
    EXPECT_EQ(nxNetDisconnect(&f.sb()), 0);
    EXPECT_EQ(f.client.capture.size(), 2u);
    // The server saw a request without the refused record.
    EXPECT_TRUE(f.server().requests(kScriptedRequest).at(0).items.empty());
}

// Application info record (kind 54) as a server sends it: application,
// name, three numbers, the database count n and n database names; its
// declared size is 59 for n < 2, 50 + 9n otherwise.
RecordBuilder app_info(std::uint16_t declared, std::uint16_t count, std::vector<std::string> names) {
    RecordBuilder b(CVN_REC_APP_INFO, declared);
    b.str("Sample").str("An application").u16(4, 1).u16(4, 2).u32(6, 3).u16(4, count);
    for (const auto& n : names) b.str(n);
    return b;
}

Item with_data(Item item, std::size_t keep) {
    item.data.resize(keep);
    return item;
}

// Records that lie about their size, counts or lengths. Each is followed
// by a sound record that must still be read: a refused record is consumed
// whole and the message stays in step.
TEST(RecordWire, LyingRecordsFromTheServerAreRefusedWithoutOverrun) {
    const Item good = app_info(59, 1, {"Basic"}).item();
    const Item three = app_info(77, 3, {"D1", "D2", "D3"}).item();
    const struct {
        const char* name;
        Item item;
        std::int32_t status;
    } kCases[] = {
        {"a size field too small for the names that come", app_info(59, 3, {"D1", "D2", "D3"}).item(), 0},
        {"a size field of zero", app_info(static_cast<std::uint16_t>(-100), 3, {"D1", "D2", "D3"}).item(), 0},
        {"more names counted than sent", app_info(59, 1000, {"D1"}).item(), CVNNET_RECORD_FIELD_TYPE},
        {"a name wider than its field", app_info(59, 1, {"A-long-name"}).item(), CVNNET_RECORD_FIELD_TYPE},
        {"a field of another item type",
         RecordBuilder(CVN_REC_APP_INFO, 59)
             .u32(6, 1)
             .str("x")
             .u16(4, 1)
             .u16(4, 2)
             .u32(6, 3)
             .u16(4, 0)
             .item(),
         CVNNET_RECORD_FIELD_TYPE},
        {"data ending inside a field item", with_data(three, three.data.size() - 2),
         CVNNET_RECORD_FIELD_TYPE},
        {"data ending inside a field header", with_data(three, 8), CVNNET_RECORD_FIELD_TYPE},
        {"data ending inside the record header", with_data(three, 3), CVNNET_RECORD_FIELD_TYPE},
        {"a record of another kind", cvn::testserver::make_app_db_pair("Sample", "Basic"),
         CVNNET_UNEXPECTED_ITEM},
        {"an item that is not a record", cvn::testserver::make_u32(6, 54), CVNNET_UNEXPECTED_ITEM},
    };
    RecordServer f;
    f.sb().api_version = CVN_API_50;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        f.scripted = {c.item, good};
        f.client.capture.clear();
        ASSERT_EQ(f.ask(kScriptedRequest, {}), 0);
        Received lying;
        receive(f.sb(), CVN_REC_APP_INFO, lying);
        EXPECT_EQ(lying.status, c.status);
        if (c.status == 0) {
            // Room for all three names, wherever the size field points.
            ASSERT_NE(lying.record, nullptr);
            const char* names = reinterpret_cast<const char*>(lying.bytes()) + 50;
            EXPECT_EQ(std::string(names) + std::string(names + 9) + std::string(names + 18), "D1D2D3");
        } else {
            EXPECT_EQ(lying.record, nullptr);
            ASSERT_EQ(f.client.capture.size(), 1u);
            EXPECT_EQ(f.client.capture.messages()[0].number, static_cast<std::uint32_t>(c.status));
        }
        // An item of another type stays unread; every record item is consumed.
        if (c.item.type != 50) (void)cvn::test::read_item(f.sb(), 0, 0);
        Received next;
        receive(f.sb(), CVN_REC_APP_INFO, next);
        ASSERT_EQ(next.status, 0);
        ASSERT_NE(next.record, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(next.bytes()) + 50, "Basic");
        EXPECT_EQ(nxNetDisconnect(&f.sb()), 0);
    }
}

// An annexed object descriptor whose size field says less than the
// descriptor: the record still holds a whole descriptor.
TEST(RecordWire, AnnexWithATooSmallSizeFieldStillHoldsAWholeDescriptor) {
    std::vector<std::uint8_t> rec(4096, 0);
    RecordFiller(rec, CVN_API_50, 0).fill(find_kind(CVN_REC_ANNEX)->steps, 0);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(
        cvn::net::records::encode_record(*find_kind(CVN_REC_ANNEX), rec.data(), CVN_API_50, bytes).code(), 0);
    for (const std::uint16_t size_field : {0, 1, 100, 200}) {
        SCOPED_TRACE(size_field);
        std::vector<std::uint8_t> lying = bytes;
        lying[4] = static_cast<std::uint8_t>(size_field);
        lying[5] = static_cast<std::uint8_t>(size_field >> 8);
        RecordServer f;
        f.sb().api_version = CVN_API_50;
        f.scripted = {cvn::testserver::make_item(50, lying)};
        ASSERT_EQ(f.ask(kScriptedRequest, {}), 0);
        Received got;
        receive(f.sb(), CVN_REC_PACKED_ANNEX, got);
        ASSERT_EQ(got.status, 0);
        ASSERT_NE(got.record, nullptr);
        CvnPackedAnnex whole;
        std::memcpy(&whole, got.record, sizeof whole);  // the sanitizer checks the block's size
        EXPECT_EQ(resent_items(got, CVN_API_50), field_items(bytes));
        EXPECT_EQ(nxNetDisconnect(&f.sb()), 0);
    }
}

}  // namespace
