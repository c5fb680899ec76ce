// The generic export table of the binding tests: one row per export (its
// call with fresh arguments and what it must send), run three ways: on a
// live context (blank-padded names reach the server trimmed and are trimmed
// in the caller's strings, data texts are left alone, Booleans -1 and 0
// arrive as 1 and 0), on a zero handle (the client API's NULL-handle error,
// every out-parameter and record as it was) and with every allocation
// failing in turn (a failure, nothing left). Args is the test's own set of
// fresh arguments; it holds a data text `data` of "Keep  ".
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "basic_world.hpp"

namespace cvn::basic::test {

namespace ts = cvn::testserver;

template <class Args>
struct ExportRow {
    const char* name;
    std::function<std::int32_t(BasicCaller&, Long, Args&)> call;
    std::vector<BasicString Args::*> trimmed = {};  // names trimmed in the caller's strings
    std::vector<std::string> texts = {};            // string items the call sends
    std::vector<std::uint16_t> flags = {};          // its flag and number items, in order
    std::uint16_t code = 0;                         // a request code the call sends (0: any)
    // Why an allocation may fail without failing the call (NULL: none may).
    const char* tolerates = nullptr;
};

// The texts and the flag and number items of the requests logged.
struct Sent {
    std::vector<std::string> texts;
    std::vector<std::uint16_t> numbers;
    std::vector<std::uint16_t> codes;
};
inline Sent sent(const std::vector<ts::LoggedRequest>& log) {
    Sent s;
    for (const ts::LoggedRequest& r : log) {
        if (r.has_request_block) s.codes.push_back(r.code);
        for (const ts::Item& item : r.items) {
            if (item.type == ts::kString10) s.texts.push_back(item.str());
            if (item.type == ts::kFlag9) s.numbers.push_back(item.u8());
            if (item.type == ts::kShort4 && item.u16_count() == 1) s.numbers.push_back(item.u16());
        }
    }
    return s;
}

inline bool has_subsequence(const std::vector<std::uint16_t>& all, const std::vector<std::uint16_t>& part) {
    if (part.empty()) return true;
    return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

struct TableWorld {
    TableWorld() {
        ts::ServerOptions options;
        options.request_log = ts::kTestRequestLog;
        w.server(std::move(options));
        // admin may run every calculation script of Acme/Plan.
        w.server().model()->calc_lists.push_back(ts::CalcList{"admin", "Acme", "Plan", 1, {}});
    }
    // A fresh context with Acme/Plan active.
    std::int32_t context(std::int32_t h) { return w.active_login(h); }
    BasicWorld w;
};

// Every row on a live context: its names trimmed in the caller's strings
// and sent trimmed, its data text untouched, Booleans as 1 or 0.
template <class Args>
void check_rows_sent(const std::vector<ExportRow<Args>>& rows) {
    TableWorld t;
    const std::int32_t h = t.w.start();
    for (const ExportRow<Args>& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t ctx = t.context(h);
        t.w.server().clear_request_log();
        Args a;
        (void)row.call(t.w.basic, Long{ctx}, a);
        for (BasicString Args::*name : row.trimmed) {
            const std::string text = (a.*name).text();
            EXPECT_FALSE(text.empty());
            EXPECT_NE(text.back(), ' ') << "trimmed in the caller's string: " << text;
        }
        EXPECT_EQ(a.data.whole(), "Keep  ") << "a data text is never trimmed";
        const Sent s = sent(t.w.server().request_log());
        for (const std::string& text : row.texts)
            EXPECT_NE(std::find(s.texts.begin(), s.texts.end(), text), s.texts.end()) << "sent: " << text;
        for (const std::string& text : s.texts) {
            if (text != "Keep  ") EXPECT_TRUE(text.empty() || text.back() != ' ') << "padded: " << text;
        }
        EXPECT_TRUE(has_subsequence(s.numbers, row.flags));
        for (std::uint16_t v : s.numbers)
            EXPECT_TRUE(v != 0xFF && v != 0xFFFF) << "a Boolean -1 went through";
        if (row.code != 0) {
            EXPECT_NE(std::find(s.codes.begin(), s.codes.end(), row.code), s.codes.end()) << row.code;
        }
    }
}

// Every row with the handle 0: the client API's NULL-context error, and
// `untouched` checks that nothing was written.
template <class Args>
void check_rows_zero_handle(const std::vector<ExportRow<Args>>& rows,
                            const std::function<void(const Args&)>& untouched) {
    TableWorld t;
    for (const ExportRow<Args>& row : rows) {
        SCOPED_TRACE(row.name);
        Args a;
        EXPECT_EQ(row.call(t.w.basic, Long{0}, a), CVNAPI_BAD_CONTEXT);
        untouched(a);
    }
}

// Every row with each of its allocations failing in turn on a counting
// heap: a call that succeeds otherwise fails with the allocation's number
// (one the server refuses anyway may answer with the refusal), and nothing
// is left behind.
template <class Args>
void check_rows_allocation_failures(const std::vector<ExportRow<Args>>& rows) {
    TableWorld t;
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    const std::int32_t h = heap_instance(inst);
    t.w.forget(h);
    // What the instance keeps from its first login (the transport's tables)
    // stays; everything else a context held goes with its logout.
    (void)t.w.basic.call(CvbLogout, Long{t.context(h)});
    constexpr std::int32_t kFailed = 1130203;
    std::vector<std::string> faults;
    // One run: the blocks a login, the call and a logout leave behind.
    const auto run = [&](const ExportRow<Args>& row, std::size_t k, std::int32_t& rc, bool& reached) {
        const std::size_t base = heap.live_blocks();
        const std::int32_t ctx = t.context(h);
        Args a;
        heap.fail_at(k, kFailed);
        rc = row.call(t.w.basic, Long{ctx}, a);
        reached = k != 0 && heap.calls() >= k;
        heap.fail_at(0);
        (void)t.w.basic.call(CvbLogout, Long{ctx});
        return static_cast<long>(heap.live_blocks()) - static_cast<long>(base);
    };
    for (const ExportRow<Args>& row : rows) {
        std::int32_t rc = 0;
        bool reached = false;
        const long kept = run(row, 0, rc, reached);
        const bool succeeds = rc == 0;
        for (std::size_t k = 1; k < 64; ++k) {
            const long left = run(row, k, rc, reached);
            if (!reached) break;
            const bool answer_ok = row.tolerates != nullptr || (succeeds ? rc == kFailed : rc != 0);
            if (left > kept || !answer_ok)
                faults.push_back(std::string(row.name) + " k=" + std::to_string(k) +
                                 " rc=" + std::to_string(rc) + " left=" + std::to_string(left) +
                                 " kept=" + std::to_string(kept));
        }
    }
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
    EXPECT_EQ(t.w.basic.call(CvbTerm, Long{h}), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace cvn::basic::test
