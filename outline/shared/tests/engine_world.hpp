// What the engine's tests share: a counting heap with a session block in
// either allocator style, and a loop that runs an operation failing each
// allocating call in turn.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cvn/test/test_session.hpp"
#include "cvn/outline/hash_check.hpp"
#include "cvn/outline/outline_text.hpp"

namespace cvn::outline::test {

// A field of a packed record by value, for the test macros (which bind
// references, and a packed field may sit at any address).
template <class T>
T val(T v) {
    return v;
}

// A status no allocator of the suite uses, so a test sees that the
// engine returns the allocator's status unchanged.
constexpr std::int32_t kHeapRefused = 1130777;

constexpr cvn::test::AllocStyle kBothStyles[] = {cvn::test::AllocStyle::Caller,
                                                 cvn::test::AllocStyle::Builtin};

// Runs op with the first, second, ... allocating call failing until it
// succeeds. Every failing run must answer kHeapRefused and leave no block
// live but the `base` blocks live before (an outline's, say) once `cleanup`
// has run on what op reported; returns the number of allocating calls of
// the successful run.
inline std::size_t fail_each_allocation(cvn::test::TestHeap& heap, const std::function<std::int32_t()>& op,
                                        const std::function<void()>& cleanup, std::size_t base = 0) {
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        heap.fail_at(n, kHeapRefused);
        const std::int32_t rc = op();
        if (rc == 0) {
            const std::size_t calls = heap.calls();
            heap.fail_at(0);
            cleanup();
            EXPECT_EQ(heap.live_blocks(), base);
            EXPECT_LT(calls, n) << "the successful run made the failing call";
            return calls;
        }
        EXPECT_EQ(rc, kHeapRefused);
        cleanup();
        EXPECT_EQ(heap.live_blocks(), base);
        if (rc != kHeapRefused || n > 10000) return 0;
    }
}

// Runs op with the first, second, ... allocating call failing until it
// succeeds (at most `limit` times): every failing run must answer
// kHeapRefused and leave the outline's dump and name hash as they were.
inline void fail_each_step_unchanged(cvn::test::TestHeap& heap, const CvnOtlData* outline,
                                     const std::function<std::int32_t()>& op, std::size_t limit = 40) {
    const std::string before = dump(outline);
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        heap.fail_at(n, kHeapRefused);
        const std::int32_t rc = op();
        heap.fail_at(0);
        if (rc == 0) return;
        EXPECT_EQ(rc, kHeapRefused);
        EXPECT_EQ(dump(outline), before);
        EXPECT_EQ(check_hash(outline), "");
        ASSERT_LT(n, limit);
    }
}

// The member named name as dump_item shows it, without its "gen=" and
// "lev=" words.
inline std::string fields_of(const CvnOtlData* outline, std::string_view name) {
    const std::string item = dump_item(outline, find(outline, name));
    const std::size_t cut = item.find(" gen=");
    const std::size_t rest = item.find(' ', item.find(" lev=") + 1);
    return item.substr(0, cut) + (rest == std::string::npos ? "" : item.substr(rest));
}

// n two-byte characters (n x 2 bytes).
inline std::string two_byte_chars(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xC3\xA9";
    return s;
}

// The edit log as text, oldest first: "A|D|M|R gen1 gen2 text,text,...; "
// with "-" for an absent text.
inline std::string edit_log(const CvnOtlData* outline) {
    std::string out;
    for (const CvnOtlEdit* e = outline->first_edit; e != nullptr; e = e->next) {
        out += std::string(1, " ADMR"[e->kind <= 4 ? e->kind : 0]) + " " + std::to_string(e->generation1) +
               " " + std::to_string(e->generation2) + " ";
        for (std::uint16_t t = 0; t < cvn_otl_edit_texts(e->kind); ++t)
            out += std::string(t ? "," : "") + (e->texts[t] ? e->texts[t] : "-");
        out += "; ";
    }
    return out;
}

// The name hash bucket by bucket: each entry's item (by its name and its
// parent's), table and text, in bucket order.
inline std::string hash_entries(const CvnOtlData* outline) {
    std::string out;
    for (int k = 0; k < CVN_OTL_HASH_BUCKETS; ++k) {
        const CvnOtlHashBucket& b = outline->hash[k];
        for (std::uint32_t i = 0; i < b.count; ++i) {
            const CvnOtlHashEntry& e = b.entries[i];
            const CvnOtlItem* parent = e.item != nullptr ? e.item->parent.item : nullptr;
            out += std::to_string(k) + ": " + (e.item != nullptr ? e.item->info.name : "(none)") + "/" +
                   (parent != nullptr ? parent->info.name : "-") + " " + std::to_string(e.table) + " " +
                   e.text + "\n";
        }
    }
    return out;
}

}  // namespace cvn::outline::test
