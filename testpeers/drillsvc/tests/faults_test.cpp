// Scripted faults as the raw client sees them: refusals, server messages,
// wrong item types, lying counts, short replies, delays and cut connections.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "drill_client.hpp"

namespace cvn::drillsvc::test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kLogin = "DSN=localhost;UID=drill;PWD=Fault-pass-1";

class DrillFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceOptions o;
        o.sample_password = "Fault-pass-1";
        o.rows_per_block = 5;
        svc_ = std::make_unique<Service>(o);
        std::string error;
        ASSERT_TRUE(svc_->start(error)) << error;
        key_ = login(port(), "drill", "Fault-pass-1");
        const auto entries = records_of(call(port(), kReqListReports, key_, {text("c")}));
        ASSERT_FALSE(entries.empty());
        ds_ = records_of(call(port(), kReqReportColumns, key_, {record(entries[0])}));
        ASSERT_EQ(ds_.size(), 6u);
    }
    std::uint16_t port() const { return svc_->port(); }
    Exchange first_data() {
        return call(port(), kReqReportData, key_, {record(head(101)), record(ds_[0]), record(ds_[3])});
    }

    std::unique_ptr<Service> svc_;
    std::uint32_t key_ = 0;
    std::vector<Bytes> ds_;
};

TEST_F(DrillFaults, RefusesWithAndWithoutItsText) {
    DrillFault f;
    f.request_code = kReqLogin;
    f.refuse_status = 17;
    f.refuse_text = "Service busy";
    svc_->add_fault(f);
    f.refuse_without_text = true;
    svc_->add_fault(f);

    const Exchange with = call(port(), kReqLogin, kNoSession, {text(kLogin)});
    EXPECT_EQ(with.status(), 17);
    EXPECT_EQ(with.text(), "Service busy");
    EXPECT_EQ(with.packets.at(0).expected, 2);
    const Exchange without = call(port(), kReqLogin, kNoSession, {text(kLogin)});
    EXPECT_EQ(without.status(), 17);
    EXPECT_EQ(without.reply.items.size(), 1u);
    EXPECT_EQ(without.packets.at(0).expected, 1);
    // Each fault hit once; the next login is served and gets a fresh id:
    // the refused ones opened no session.
    const Exchange ok = call(port(), kReqLogin, kNoSession, {text(kLogin)});
    EXPECT_EQ(ok.status(), 0);
    EXPECT_EQ(ok.reply.items.at(1).u32(), key_ + 1);
    EXPECT_EQ(svc_->log().back().refused, "");
}

TEST_F(DrillFaults, PutsAServerMessageAmongTheItemsOrInPlaceOfTheReply) {
    DrillFault note;
    note.request_code = kReqLogout;
    note.message = testserver::ScriptedMessage{1051099, 2, "first", "second", 1};
    svc_->add_fault(note);
    const Exchange x = call(port(), kReqLogout, key_, {});
    ASSERT_EQ(x.reply.items.size(), 2u);
    EXPECT_EQ(x.reply.items[0].type, 5);
    EXPECT_EQ(x.reply.items[1].type, 200);
    EXPECT_EQ(x.reply.items[1].u32(), 1051099u);
    EXPECT_EQ(x.reply.items[1].u16(2), 2) << "level";
    EXPECT_EQ(x.packets.at(0).expected, 1) << "a server message is not counted";

    DrillFault error;
    error.message = testserver::ScriptedMessage{1051098, 4, "broken", "", 0};
    svc_->add_fault(error);
    const Exchange e = call(port(), kReqListReports, key_, {text("c")});
    ASSERT_EQ(e.packets.size(), 1u);
    EXPECT_EQ(e.packets[0].status, 1051098u) << "the error's number in the header";
    ASSERT_EQ(e.reply.items.size(), 1u);
    EXPECT_EQ(e.reply.items[0].type, 200);
    EXPECT_EQ(e.reply.items[0].u32(), 1051098u);
}

TEST_F(DrillFaults, SendsAnItemOfAnotherType) {
    DrillFault f;
    f.request_code = kReqLogin;
    f.retype_item = 1;
    f.retype_to = 6;
    svc_->add_fault(f);
    const Exchange x = call(port(), kReqLogin, kNoSession, {text(kLogin)});
    ASSERT_EQ(x.reply.items.size(), 2u);
    EXPECT_EQ(x.reply.items[1].type, 6) << "the session id as a type-6 item";
}

TEST_F(DrillFaults, SendsCountsThatDisagreeWithTheTexts) {
    DrillFault f;
    f.request_code = kReqReportData;
    f.item_count = 99;
    f.column_count = 4;
    svc_->add_fault(f);
    const Block b = block_of(first_data());
    EXPECT_EQ(b.n, 99);
    EXPECT_EQ(b.c, 4);
    EXPECT_EQ(b.texts.size(), 10u) << "five rows of two texts, whatever the counts say";
}

TEST_F(DrillFaults, EndsTheReplyAfterTheStatusOrAfterN) {
    DrillFault f;
    f.request_code = kReqReportData;
    f.cut = ReplyCut::AfterStatus;
    svc_->add_fault(f);
    f.cut = ReplyCut::AfterCount;
    svc_->add_fault(f);
    const Exchange a = first_data();
    EXPECT_EQ(a.status(), 0);
    EXPECT_EQ(a.reply.items.size(), 1u);
    const Exchange b = call(port(), kReqReportData, key_, {});
    ASSERT_EQ(b.reply.items.size(), 2u);
    EXPECT_EQ(int_of(b.reply.items[1]), 11) << "N of five rows of two columns";
}

TEST_F(DrillFaults, HoldsTheReplyBack) {
    DrillFault f;
    f.request_code = kReqLogout;
    f.delay = milliseconds(300);
    svc_->add_fault(f);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(call(port(), kReqLogout, key_, {}).status(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, milliseconds(300));
}

TEST_F(DrillFaults, CutsTheReplyAndDropsTheConnection) {
    DrillFault f;
    f.request_code = kReqLogin;
    f.drop_after_bytes = 20;
    svc_->add_fault(f);
    LoopbackClient c(port());
    c.send(request_bytes(kReqLogin, kNoSession, {text(kLogin)}));
    const Bytes got = c.read_bytes(32);
    EXPECT_EQ(got.size(), 20u) << "16 bytes of header and the status item's first 4";
    EXPECT_TRUE(c.at_eof());
}

TEST_F(DrillFaults, HitsTheClosingRequestOnlyWhenNamed) {
    DrillFault any;
    any.times = -1;
    any.retype_item = 0;
    any.retype_to = 6;
    svc_->add_fault(any);
    // call() checks that the closing request still gets its empty answer.
    EXPECT_EQ(call(port(), kReqFilterValues, key_, {record(ds_[0])}).reply.items.at(0).type, 6);
    EXPECT_EQ(call(port(), kReqListReports, key_, {text("c")}).reply.items.at(0).type, 6);
    svc_->clear_faults();

    DrillFault closing;
    closing.request_code = kReqClosing;
    closing.drop_after_bytes = 0;
    svc_->add_fault(closing);
    LoopbackClient c(port());
    c.send(request_bytes(kReqListReports, key_, {text("c")}));
    EXPECT_EQ(int_of(parse_packets(read_packets(c)).items.at(0)), 0);
    c.send(closing_bytes());
    EXPECT_TRUE(c.at_eof()) << "no answer to the closing request";
}

TEST_F(DrillFaults, StopDropsAHeldReply) {
    DrillFault f;
    f.request_code = kReqLogout;
    f.delay = std::chrono::seconds(60);
    svc_->add_fault(f);
    LoopbackClient c(port());
    c.send(request_bytes(kReqLogout, key_, {}));
    ASSERT_TRUE(svc_->wait_for_requests(kReqLogout, 1, std::chrono::seconds(5)));
    svc_->stop();
    EXPECT_TRUE(c.at_eof()) << "the held reply is never sent";
}

}  // namespace
}  // namespace cvn::drillsvc::test
