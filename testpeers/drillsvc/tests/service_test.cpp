// The service seen by a raw client on loopback: a whole drill-through
// session with the sample catalogue, the checks every request passes, the
// request log and broken framing.
#include "cvn/drillsvc/service.hpp"

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "drill_client.hpp"

namespace cvn::drillsvc::test {
namespace {

using cvn::test::hex;

constexpr const char* kPassword = "Test-pass-1";

ServiceOptions sample_options() {
    ServiceOptions o;
    o.sample_password = kPassword;
    o.rows_per_block = 12;
    o.values_per_block = 3;
    return o;
}

std::string zeros(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "00 ";
    return s;
}

// Every packet of a reply within 2048 bytes, the more flag on all but the
// last, items expected in the first packet only, and the items counted.
void expect_sound_packets(const Exchange& x) {
    ASSERT_FALSE(x.packets.empty());
    std::size_t counted = 0;
    for (std::size_t i = 0; i < x.packets.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        const RawPacket& p = x.packets[i];
        EXPECT_EQ(p.marker, 0x00FF);
        EXPECT_LE(p.bytes.size(), 2048u);
        EXPECT_EQ(p.more, i + 1 < x.packets.size() ? 1 : 0);
        EXPECT_EQ(p.expected, i == 0 ? x.reply.items.size() : 0u);
        counted += p.count;
    }
    EXPECT_EQ(counted, x.reply.items.size());
}

TEST(DrillService, ServesAWholeSessionOneConnectionPerRequest) {
    Service svc(sample_options());
    std::string error;
    ASSERT_TRUE(svc.start(error)) << error;
    const std::uint16_t port = svc.port();

    // Login: the status and the new session id, in one 32-byte packet.
    const Exchange in =
        call(port, kReqLogin, kNoSession, {text(std::string("DSN=localhost;UID=drill;PWD=") + kPassword)});
    ASSERT_EQ(in.packets.size(), 1u);
    EXPECT_EQ(in.packets[0].bytes,
              hex("ff 00 10 00 00 00 00 00 00 00 00 00 02 00 02 00"  // header: 16 bytes, 2 items
                  "05 00 04 00 00 00 00 00"                          // status 0
                  "0b 00 04 00 01 00 02 00"));                       // session id 0x00020001
    const std::uint32_t key = 0x00020001;

    // Reports: both for a cell with "East", with the data-source text last.
    const Exchange reports = call(port, kReqListReports, key,
                                  {text("@@SYSSERVER=DSN=localhost;UID=drill;PWD=x\n@@SYSDTPROMPT=2"),
                                   text("Qtr1"), text("East"), text("@@SYSSOURCE=DSN=src;UID=u;PWD=p\n")});
    const std::vector<Bytes> entries = records_of(reports);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], hex("65 00 00 00"  // id 101
                              "53 61 6c 65 73 20 64 65 74 61 69 6c " +
                              zeros(72) +                   // "Sales detail"
                              "01 00 00 00"                 // customisable
                              "01 00 1e 5a 02 00 1e 5a"));  // opaque values
    EXPECT_EQ(get32(entries[1], 0), 102u);
    // Without "East" only the report that needs no member string applies.
    EXPECT_EQ(records_of(call(port, kReqListReports, key, {text("conn"), text("Qtr1")})).size(), 1u);
    EXPECT_EQ(records_of(call(port, kReqListReports, key, {text("conn")})).size(), 1u);

    // Columns: six descriptors, 2768 bytes of items over two packets.
    const Exchange cols = call(port, kReqReportColumns, key, {record(entries[0])});
    expect_sound_packets(cols);
    EXPECT_EQ(cols.packets.size(), 2u);
    const std::vector<Bytes> ds = records_of(cols);
    ASSERT_EQ(ds.size(), 6u);
    for (const Bytes& d : ds) ASSERT_EQ(d.size(), 456u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ds[0][12])), "SALES");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ds[0][93])), "region");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ds[0][174])), "<C>");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ds[3][174])), "<N>");
    EXPECT_EQ(get32(ds[0], kDisplayAt), 1u);

    // Data: the first call (head and the six descriptors as received, two
    // packets of request) and three blocks of 12, 12 and 6 rows, then N = 0.
    std::vector<RawItem> first{record(head(101))};
    for (const Bytes& d : ds) first.push_back(record(d));
    std::vector<Block> blocks;
    Exchange x = call(port, kReqReportData, key, first);
    for (;;) {
        expect_sound_packets(x);
        blocks.push_back(block_of(x));
        if (blocks.back().n == 0 || blocks.size() > 5) break;
        x = call(port, kReqReportData, key, {});
    }
    ASSERT_EQ(blocks.size(), 4u);
    const std::int32_t rows[] = {12, 12, 6};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(blocks[i].n, rows[i] * 6 + 1);
        EXPECT_EQ(blocks[i].c, 6);
        EXPECT_EQ(blocks[i].texts.size(), static_cast<std::size_t>(rows[i] * 6));
    }
    EXPECT_EQ(blocks[3].c, -1) << "N = 0 comes alone";
    EXPECT_EQ(std::vector<std::string>(blocks[0].texts.begin(), blocks[0].texts.begin() + 6),
              (std::vector<std::string>{"East", "Cola", "O'Hara", "1", "12", "remark 1"}));
    EXPECT_EQ(blocks[0].texts[7 * 6 + 5], std::string(300, 'x')) << "the 300-character remark of row 8";

    // Filter values of SALES.region: ascending, three a block, then none.
    std::vector<Block> values;
    for (int i = 0; i < 3; ++i)
        values.push_back(block_of(call(port, kReqFilterValues, key, {record(ds[0])})));
    EXPECT_EQ(values[0].n, 4);
    EXPECT_EQ(values[0].c, 1);
    EXPECT_EQ(values[0].texts, (std::vector<std::string>{"East", "North", "South"}));
    EXPECT_EQ(values[1].n, 2);
    EXPECT_EQ(values[1].texts, (std::vector<std::string>{"West"}));
    EXPECT_EQ(values[2].n, 0);

    // Logout: the status alone; the session id is gone afterwards.
    const Exchange out = call(port, kReqLogout, key, {});
    EXPECT_EQ(out.status(), 0);
    EXPECT_EQ(out.reply.items.size(), 1u);
    EXPECT_EQ(call(port, kReqListReports, key, {text("conn")}).status(), kDsInvalidSession);

    const std::uint64_t calls = 1 + 3 + 1 + blocks.size() + values.size() + 1 + 1;
    EXPECT_EQ(svc.connections(), calls);
    EXPECT_EQ(svc.request_count(), calls);
    EXPECT_EQ(svc.closing_requests(), calls);
}

TEST(DrillService, RefusesRequestsThatFailItsChecks) {
    ServiceOptions o = sample_options();
    Service svc(o);
    std::string error;
    ASSERT_TRUE(svc.start(error)) << error;
    const std::uint16_t port = svc.port();
    const std::uint32_t key = login(port, "drill", kPassword);
    const std::vector<Bytes> entries =
        records_of(call(port, kReqListReports, key, {text("c"), text("East")}));
    ASSERT_EQ(entries.size(), 2u);
    const std::vector<Bytes> ds = records_of(call(port, kReqReportColumns, key, {record(entries[0])}));
    ASSERT_EQ(ds.size(), 6u);

    Bytes short_entry(entries[0].begin(), entries[0].end() - 1);
    Bytes renamed = entries[0];
    renamed[4] = 'T';
    Bytes unknown_report = entries[0];
    set32(unknown_report, 0, 999);
    Bytes changed = ds[1];
    changed[100] ^= 1;  // inside the column name
    Bytes opaque_changed = ds[1];
    opaque_changed[8] ^= 1;
    Bytes dirty_head = head(101);
    dirty_head[300] = 1;
    Bytes unterminated = ds[0];
    for (std::size_t i = kConditionAt; i < 456; ++i) unterminated[i] = 'x';
    Bytes no_nul{'D', 'S', 'N'};

    struct Case {
        const char* name;
        Bytes request;
        std::int32_t status;
    };
    const Case cases[] = {
        {"more items than the request takes",
         request_bytes(kReqReportColumns, key, {record(entries[0]), record(entries[1])}),
         kDsMalformedRequest},
        {"header announces more items than sent", request_bytes(kReqLogout, key, {}, 1), kDsMalformedRequest},
        {"header announces fewer items than sent",
         request_bytes(kReqListReports, key, {text("c"), text("East")}, 1), kDsMalformedRequest},
        {"open-ended item count", request_bytes(kReqListReports, key, {text("c")}, 0xFFFF),
         kDsMalformedRequest},
        {"login text as a binary item", request_bytes(kReqLogin, kNoSession, {RawItem{12, no_nul}}),
         kDsMalformedRequest},
        {"text without its NUL", request_bytes(kReqLogin, kNoSession, {RawItem{10, no_nul}}),
         kDsMalformedRequest},
        {"report entry of 99 bytes", request_bytes(kReqReportColumns, key, {record(short_entry)}),
         kDsMalformedRequest},
        {"descriptor of 455 bytes",
         request_bytes(kReqFilterValues, key, {record(Bytes(ds[0].begin(), ds[0].end() - 1))}),
         kDsMalformedRequest},
        {"entry where a descriptor belongs", request_bytes(kReqFilterValues, key, {record(entries[0])}),
         kDsMalformedRequest},
        {"login with a session's key",
         request_bytes(kReqLogin, key, {text(std::string("DSN=localhost;UID=drill;PWD=") + kPassword)}),
         kDsInvalidSession},
        {"login with key 0",
         request_bytes(kReqLogin, 0, {text(std::string("DSN=localhost;UID=drill;PWD=") + kPassword)}),
         kDsInvalidSession},
        {"request with an unknown key", request_bytes(kReqReportColumns, 0x0BADBEEF, {record(entries[0])}),
         kDsInvalidSession},
        {"request with the login's key -1", request_bytes(kReqLogout, kNoSession, {}), kDsInvalidSession},
        {"unknown host", request_bytes(kReqLogin, kNoSession, {text("DSN=elsewhere;UID=drill;PWD=x")}),
         kDsUnknownHost},
        {"unknown user", request_bytes(kReqLogin, kNoSession, {text("DSN=localhost;UID=nobody;PWD=x")}),
         kDsLoginRefused},
        {"wrong password", request_bytes(kReqLogin, kNoSession, {text("DSN=localhost;UID=drill;PWD=wrong")}),
         kDsLoginRefused},
        {"login text in another order",
         request_bytes(kReqLogin, kNoSession,
                       {text(std::string("UID=drill;DSN=localhost;PWD=") + kPassword)}),
         kDsBadConnectionText},
        {"data-source text without its line feed",
         request_bytes(kReqListReports, key, {text("c"), text("East"), text("@@SYSSOURCE=DSN=src;UID=u")}),
         kDsBadConnectionText},
        {"entry with another name", request_bytes(kReqReportColumns, key, {record(renamed)}),
         kDsUnknownReport},
        {"entry of an unknown report", request_bytes(kReqReportColumns, key, {record(unknown_report)}),
         kDsUnknownReport},
        {"data request for an unknown report",
         request_bytes(kReqReportData, key, {record(head(999)), record(ds[0])}), kDsUnknownReport},
        {"data request head with more than an id",
         request_bytes(kReqReportData, key, {record(dirty_head), record(ds[0])}), kDsMalformedRequest},
        {"a byte below offset 184 changed",
         request_bytes(kReqReportData, key, {record(head(101)), record(changed)}), kDsUnknownColumn},
        {"an opaque value changed",
         request_bytes(kReqReportData, key, {record(head(101)), record(opaque_changed)}), kDsUnknownColumn},
        {"descriptor of another report",
         request_bytes(kReqReportData, key, {record(head(102)), record(ds[0])}), kDsUnknownColumn},
        {"condition without its terminator",
         request_bytes(kReqReportData, key, {record(head(101)), record(unterminated)}), kDsMalformedRequest},
        {"filter values of a changed descriptor",
         request_bytes(kReqFilterValues, key, {record(choose(ds[0], 3))}), kDsUnknownColumn},
        {"no column displayed",
         request_bytes(kReqReportData, key, {record(head(101)), record(choose(ds[0], 0))}),
         kDsNoDisplayColumn},
        {"head alone", request_bytes(kReqReportData, key, {record(head(101))}), kDsNoDisplayColumn},
        {"later data request without a first", request_bytes(kReqReportData, key, {}), kDsNoDataPending},
        {"unknown request code", request_bytes(20050, key, {}), kDsUnknownRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svc.clear_log();
        const std::uint64_t closing = svc.closing_requests();
        const Exchange x = call_raw(port, c.request);
        EXPECT_EQ(x.status(), c.status);
        ASSERT_EQ(x.reply.items.size(), 2u);
        EXPECT_EQ(x.reply.items[1].type, 10);
        EXPECT_EQ(x.text(), status_text(c.status));
        // The closing request after the refusal was answered (call_raw) and counted.
        EXPECT_EQ(svc.closing_requests(), closing + 1);
        const std::vector<DrillLogEntry> log = svc.log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].status, c.status);
        EXPECT_FALSE(log[0].refused.empty()) << "a refusal is logged with its reason";
        EXPECT_EQ(log[1].code, kReqClosing);
        EXPECT_TRUE(log[1].refused.empty());
    }
}

TEST(DrillService, OneRequestPerConnectionAndAClosingRequestWithoutKeyOrItems) {
    Service svc(sample_options());
    std::string error;
    ASSERT_TRUE(svc.start(error)) << error;
    const std::string login_text = std::string("DSN=127.0.0.1;UID=DRILL;PWD=") + kPassword;
    {
        LoopbackClient c(svc.port());
        c.send(request_bytes(kReqLogin, kNoSession, {text(login_text)}));
        EXPECT_EQ(int_of(parse_packets(read_packets(c)).items.at(0)), 0)
            << "host and user in any letter case";
        c.send(request_bytes(kReqLogin, kNoSession, {text(login_text)}));
        const Message second = parse_packets(read_packets(c));
        EXPECT_EQ(int_of(second.items.at(0)), kDsSecondRequest);
    }
    {
        LoopbackClient c(svc.port());
        c.send(request_bytes(kReqClosing, 0x00020001, {}));
        const Message m = parse_packets(read_packets(c));
        EXPECT_EQ(int_of(m.items.at(0)), kDsMalformedRequest);
        EXPECT_TRUE(c.at_eof()) << "the connection ends after a closing request, also a refused one";
    }
    EXPECT_EQ(svc.closing_requests(), 1u);
    EXPECT_EQ(svc.request_count(), 2u);
}

TEST(DrillService, LogsEveryRequestWithPasswordsMasked) {
    Service svc(sample_options());
    std::string error;
    ASSERT_TRUE(svc.start(error)) << error;
    const std::uint32_t key = login(svc.port(), "drill", kPassword);
    call(svc.port(), kReqListReports, key,
         {text("@@SYSSERVER=DSN=localhost;UID=drill;PWD=Secret-1\n@@SYSSOURCE=DSN=s;PWD=Secret-2@@"
               "SYSDTPROMPT=2"),
          text("East"), text("@@SYSSOURCE=DSN=s;UID=u;PWD=Secret-3;\n")});

    const std::vector<DrillLogEntry> log = svc.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].connection, 1u);
    EXPECT_EQ(log[0].code, kReqLogin);
    EXPECT_EQ(log[0].login_key, kNoSession);
    EXPECT_EQ(log[0].items_expected, 1);
    ASSERT_EQ(log[0].items.size(), 1u);
    EXPECT_EQ(log[0].items[0].type, 10);
    EXPECT_EQ(log[0].items[0].length, 28 + std::string(kPassword).size() + 1) << "the length on the wire";
    EXPECT_EQ(log[0].items[0].text(), "DSN=localhost;UID=drill;PWD=***");
    EXPECT_EQ(log[1].code, kReqClosing);
    EXPECT_EQ(log[1].connection, 1u);

    EXPECT_EQ(log[2].connection, 2u);
    EXPECT_EQ(log[2].login_key, key);
    EXPECT_EQ(log[2].items_expected, 3);
    ASSERT_EQ(log[2].items.size(), 3u);
    EXPECT_EQ(log[2].items[0].text(),
              "@@SYSSERVER=DSN=localhost;UID=drill;PWD=***\n@@SYSSOURCE=DSN=s;PWD=***@@SYSDTPROMPT=2");
    EXPECT_EQ(log[2].items[1].text(), "East");
    EXPECT_EQ(log[2].items[2].text(), "@@SYSSOURCE=DSN=s;UID=u;PWD=***;\n");
    for (const DrillLogEntry& e : log)
        for (const LoggedItem& i : e.items) EXPECT_EQ(i.text().find("Secret"), std::string::npos);
}

TEST(DrillService, ABrokenFrameDropsTheConnection) {
    Service svc(sample_options());
    std::string error;
    ASSERT_TRUE(svc.start(error)) << error;
    LoopbackClient c(svc.port());
    Bytes bad = request_bytes(kReqLogout, 0x00020001, {});
    bad[0] = 0x12;  // not the marker
    c.send(bad);
    EXPECT_TRUE(c.at_eof());
    // The entry is logged before the connection is dropped.
    ASSERT_EQ(svc.log().size(), 1u);
    EXPECT_NE(svc.log().at(0).refused.find("broken frame"), std::string::npos);
}

}  // namespace
}  // namespace cvn::drillsvc::test
