// Record marshalling cost per record: a realistic record encoded as its
// record item and the item decoded back, as a client sends a record and a
// server's answer is received. User info (kind 51) and member information
// (kind 83) for an API 5.0 caller, and request activity (kind 73) with 1,
// 16 and 256 request entries. Then the whole road through a connection:
// 10,000 member information records sent with nxNetSendStruct by one
// session and received with nxNetReceiveStruct by another, over a loopback
// socket pair, reported per record.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <thread>

#include "cvn/session.hpp"
#include "cvn/session_node.hpp"
#include "cvnnet_framing.h"
#include "cvnnet_records.h"
#include "cvnnet_struct.h"
#include "cvnnet_transport.h"
#include "loopback_pair.hpp"
#include "cvn/net/record_codec.hpp"
#include "cvn/net/record_layout.hpp"

namespace {

using namespace cvn::net::records;

// strncpy writes at most N - 1 characters, so the last byte is never touched and the field has to
// be zeroed beforehand to end in a zero. With N = 4, "USD" fills bytes 0 to 2 and byte 3 keeps its
// zero.
template <std::size_t N>
void text(char (&field)[N], const char* value) {
    std::strncpy(field, value, N - 1);
}

// Only time follows the argument; the other fields are fixed and are not derived from it.
CvnSdLocalTime local_time(std::uint32_t calendar) {
    CvnSdLocalTime t{};
    t.time = calendar;
    t.sec = 10;
    t.min = 6;
    t.hour = 19;
    t.mday = 5;
    t.mon = 9;
    t.year = 100;
    t.wday = 4;
    return t;
}

std::vector<std::uint8_t> user_info() {
    CvnUserInfo u{};
    text(u.name, "jnovak");
    text(u.name9_31, "Sample");
    text(u.name9_40, "Basic");
    u.flag49 = 1;
    u.word50 = 50;
    u.dword58 = 3600;
    u.dword62 = 120;
    text(u.text72, "Budget planning and forecast");
    text(u.text152, "Finance");
    std::vector<std::uint8_t> out(sizeof u);
    std::memcpy(out.data(), &u, sizeof u);
    return out;
}

std::vector<std::uint8_t> member_info() {
    CvnMemberInfo m{};
    text(m.head.name, "Qtr1 Actual Sales East");
    m.head.level = 1;
    m.head.generation = 3;
    m.head.consolidation = 0x0102;
    m.head.flag_t = 1;
    text(m.head.currency, "USD");
    m.head.skip = 11;
    m.head.storage = 22;
    m.head.dense_sparse = 33;
    m.head.dimension_type = 44;
    m.head.dimension_category = 55;
    text(m.note, "Sales of the eastern region in the first quarter, before returns and allowances");
    m.child_count = 3;
    std::vector<std::uint8_t> out(sizeof m);
    std::memcpy(out.data(), &m, sizeof m);
    return out;
}

std::vector<std::uint8_t> request_activity(std::uint32_t entries) {
    // Room for one entry is kept even when entries is 0, and that slot then stays zero.
    const std::size_t size =
        offsetof(CvnReqActivity, entries) + sizeof(CvnReqStatusEntry) * (entries < 1 ? 1 : entries);
    std::vector<std::uint8_t> out(size);
    CvnReqActivity head{};
    text(head.server, "CORVANE01");
    text(head.application, "Sample");
    head.snapshot = local_time(0x39d85a80);
    head.threads_total = 20;
    head.threads_available = 12;
    head.requests_total = 98231;
    head.requests_last_minute = 42;
    head.min_per_minute = 0.5;
    head.max_per_minute = 311.25;
    head.average = 17.75;
    head.weighted_average = 21.125;
    head.entry_count = entries;
    // Stops short of the entries array, so that only the fixed part of head is copied. The entries
    // go in by byte offset below, which does not tie their number to the bound of the array in the
    // struct.
    std::memcpy(out.data(), &head, offsetof(CvnReqActivity, entries));
    for (std::uint32_t i = 0; i < entries; ++i) {
        CvnReqStatusEntry e{};
        text(e.database, "Basic");
        text(e.user, "jnovak");
        text(e.request, "Spreadsheet retrieve");
        e.request_code = static_cast<std::uint16_t>(i);
        e.thread_id = static_cast<std::int32_t>(1000 + i);
        e.start = local_time(0x39d85a00 + i);
        e.end = local_time(0xFFFFFFFF);
        std::memcpy(out.data() + offsetof(CvnReqActivity, entries) + i * sizeof e, &e, sizeof e);
    }
    return out;
}

void round_trip(benchmark::State& state, std::uint16_t kind, const std::vector<std::uint8_t>& record) {
    const KindLayout* layout = find_kind(kind);
    if (layout == nullptr) {
        state.SkipWithError("kind not in the catalogue");
        return;
    }
    // Both buffers outlive the iterations, so later rounds can reuse their storage.
    std::vector<std::uint8_t> item;
    DecodedRecord decoded;
    for (auto _ : state) {
        // Both halves take the same API version, and decoding is reached only when encoding
        // succeeded, so it reads the item just written.
        if (!encode_record(*layout, record.data(), CVN_API_50, item).ok() ||
            !decode_record(item, kind, CVN_API_50, decoded).ok()) {
            state.SkipWithError("record did not round-trip");
            return;
        }
        benchmark::DoNotOptimize(decoded.bytes.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["item_bytes"] = static_cast<double>(item.size());
}

void BM_UserInfoRoundTrip(benchmark::State& state) {
    round_trip(state, CVN_REC_USER_INFO, user_info());
}
BENCHMARK(BM_UserInfoRoundTrip);

void BM_MemberInfoRoundTrip(benchmark::State& state) {
    round_trip(state, CVN_REC_MEMBER_INFO, member_info());
}
BENCHMARK(BM_MemberInfoRoundTrip);

void BM_RequestActivityRoundTrip(benchmark::State& state) {
    round_trip(state, CVN_REC_REQ_ACTIVITY, request_activity(static_cast<std::uint32_t>(state.range(0))));
}
BENCHMARK(BM_RequestActivityRoundTrip)->Arg(1)->Arg(16)->Arg(256);

std::int32_t quiet(std::uint32_t, std::uint32_t, std::uint16_t, const char*, const char*) {
    return 0;
}

// A started transport whose session's node uses a socket of ours as its
// connection.
class Endpoint {
public:
    // The block is filled before nxNetInit gets it, and a session is opened only when that
    // returned 0. ok_ keeps the outcome for attach, since a constructor cannot return it.
    Endpoint() {
        cvn::net::use_builtin_allocator(sb_);
        sb_.status_pair = &pair_;
        sb_.message_fn = &quiet;
        sb_.api_version = CVN_API_50;
        ok_ = nxNetInit(&sb_, CVN_MDB_FILE) == 0 && nxNetNewSession(&sb_) == 0;
    }
    ~Endpoint() { (void)nxNetTerm(&sb_); }
    // sb_ points at pair_ inside the same object, so a copy would still refer to the status of the
    // original.
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // The node takes fd over (it closes it when it goes).
    bool attach(int fd) {
        // Every failure returns before the node is touched, so on false the caller still owns fd.
        if (!ok_) return false;
        void* slot = nullptr;
        // The node holds its socket through a pointer, so the descriptor needs a slot of its own,
        // taken from the session's allocator.
        if (!cvn::net::session_alloc(sb_, sizeof(std::int32_t), &slot).ok()) return false;
        CvnNetSession* node = sb_.session_node;
        node->socket_slot = static_cast<std::int32_t*>(slot);
        *node->socket_slot = fd;
        node->connected = 1;
        return true;
    }
    CvnSessionBlock& session() { return sb_; }

private:
    CvnSdStatus pair_{};
    CvnSessionBlock sb_{};
    bool ok_ = false;
};

constexpr int kSessionRecords = 10000;

// One open-ended message of kSessionRecords member information records.
bool send_records(CvnSessionBlock& sb, const std::vector<std::uint8_t>& record) {
    // The first failing call ends the sending. The null record after the last one is what
    // receive_records waits for, as it is not told how many records to expect.
    if (nxNetSendRequest(&sb, 10001, -1, 0) != 0) return false;
    for (int i = 0; i < kSessionRecords; ++i) {
        if (nxNetSendStruct(&sb, record.data(), CVN_REC_MEMBER_INFO) != 0) return false;
    }
    return nxNetSendStruct(&sb, nullptr, CVN_REC_MEMBER_INFO) == 0;  // ends the message
}

// Reads the records of that message; the number read.
int receive_records(CvnSessionBlock& sb) {
    std::uint16_t code = 0, count = 0;
    std::uint32_t key = 0;
    if (nxNetReceiveRequest(&sb, &code, &count, &key) != 0) return -1;
    int n = 0;
    // Runs until the null record, so the count comes from what arrived; -1 marks a failed call,
    // apart from 0 for an empty message. Each record is freed before the next is asked for, so
    // 10,000 of them are not held at once.
    for (;;) {
        void* rec = nullptr;
        if (nxNetReceiveStruct(&sb, &rec, CVN_REC_MEMBER_INFO) != 0) return -1;
        if (rec == nullptr) return n;
        (void)cvn::net::session_free(sb, rec);
        ++n;
    }
}

void BM_MemberInfoThroughSession(benchmark::State& state) {
    const std::vector<std::uint8_t> record = member_info();
    cvn::bench::LoopbackPair pair;
    Endpoint sender;
    Endpoint receiver;
    if (!pair.ok() || !sender.attach(pair.client)) {
        state.SkipWithError("no connection");
        return;
    }
    pair.client = -1;  // the sender's node owns it now
    if (!receiver.attach(pair.server)) {
        state.SkipWithError("no connection");
        return;
    }
    pair.server = -1;
    for (auto _ : state) {
        // Written by the writer thread and read after the join, which orders the two accesses, so
        // a plain bool is enough.
        bool sent = false;
        // The sender needs a thread of its own: a socket buffers only so much, and sending the
        // whole message before reading it on the same thread could block for good.
        std::thread writer([&] { sent = send_records(sender.session(), record); });
        const int got = receive_records(receiver.session());
        // Joined before any way out of the iteration, since destroying a thread that is still
        // joinable ends the program.
        writer.join();
        if (!sent || got != kSessionRecords) {
            state.SkipWithError("the records did not all arrive");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSessionRecords);
    // Seconds per record, send and receive together.
    state.counters["per_record"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSessionRecords,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall-clock time is used because the CPU time measured by default covers just the thread that
// runs the benchmark, which would leave out the writer's work.
BENCHMARK(BM_MemberInfoThroughSession)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
