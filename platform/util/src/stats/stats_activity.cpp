// The request activity record (kind 73) and its two fill functions, one for
// an agent host's thread records and one for an application host's tables.
// No allocation and no lock: the exception log fills the record from its
// fault handler.
#include <cstring>

#include "cvnsys.h"
#include "cvnutil_host.h"
#include "cvnutil_stats.h"
#include "stats_clock.hpp"
#include "stats_state.hpp"

namespace {

constexpr std::uint32_t kRunning = 0xFFFFFFFFu;
constexpr std::uint32_t kHeadBytes = 110;
constexpr std::uint32_t kEntryBytes = 143;
constexpr std::uint32_t kSmallestRecord = 253;  // the head and one entry

std::uint32_t activity_size(std::uint32_t threads) {
    return threads < 2 ? kSmallestRecord : kHeadBytes + kEntryBytes * threads;
}

void local_time(std::uint32_t time, CvnSdLocalTime* out) {
    CvnSdLocalTime local{};
    CvnSdLocalTimeGet(nullptr, time, &local);
    static_assert(sizeof local == sizeof *out, "one local-time layout");
    std::memcpy(out, &local, sizeof local);
}

// Copies a text field, cut to keep its NUL.
void copy_name(char* to, std::size_t to_size, const char* from, std::size_t from_size) {
    const std::size_t n = strnlen(from, from_size < to_size ? from_size : to_size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// One entry from a thread request record; a missing record gives empty
// names, code 0 and both times from calendar time 0.
void fill_entry(CvnReqStatusEntry* entry, std::uint32_t thread_id, const CvnThdRequest* request) {
    std::memset(entry, 0, sizeof *entry);
    entry->thread_id = static_cast<int32_t>(thread_id);
    std::uint32_t start = 0, end = 0;
    if (request != nullptr) {
        copy_name(entry->database, sizeof entry->database, request->database, sizeof request->database);
        copy_name(entry->user, sizeof entry->user, request->user, sizeof request->user);
        copy_name(entry->request, sizeof entry->request, request->request, sizeof request->request);
        entry->request_code = request->request_code;
        start = request->start;
        end = request->end;
    }
    local_time(start, &entry->start);
    local_time(end, &entry->end);
}

// Finished requests first, by end time ascending; running ones after them.
bool ends_before(const CvnReqStatusEntry& a, const CvnReqStatusEntry& b) {
    const std::uint32_t ea = a.end.time, eb = b.end.time;
    if (ea == kRunning) return false;
    if (eb == kRunning) return true;
    return static_cast<int32_t>(ea) < static_cast<int32_t>(eb);
}

// Insertion sort in place: stable, allocation-free, and the lists are as
// short as the host's thread count.
void sort_by_end(CvnReqStatusEntry* entries, std::uint32_t n) {
    for (std::uint32_t i = 1; i < n; ++i) {
        CvnReqStatusEntry moving;
        std::memcpy(&moving, &entries[i], sizeof moving);
        std::uint32_t j = i;
        while (j > 0 && ends_before(moving, entries[j - 1])) {
            std::memcpy(&entries[j], &entries[j - 1], sizeof moving);
            --j;
        }
        std::memcpy(&entries[j], &moving, sizeof moving);
    }
}

}  // namespace

CVNUTIL_API void nxGetReqActivitySize(uint32_t* out) {
    if (out != nullptr) *out = activity_size(cvn::util::stats_block().threads_total);
}

CVNUTIL_API void nxGetReqActivity(uint32_t size, CvnReqActivity* record, const void* table,
                                  CvnReqStatusFill fill) {
    if (record == nullptr || table == nullptr) return;
    const CvnReqStats stats = cvn::util::stats_block();
    const std::uint32_t n = stats.threads_total;
    if (size < activity_size(n)) return;
    std::memset(record, 0, size);
    local_time(cvn::util::stats_calendar_now(), &record->snapshot);
    record->threads_total = stats.threads_total;
    record->threads_available = stats.threads_available;
    record->requests_total = stats.requests_total;
    record->requests_last_minute = stats.requests_last_minute;
    record->min_per_minute = stats.min_per_minute;
    record->max_per_minute = stats.max_per_minute;
    record->average = stats.average;
    record->weighted_average = stats.weighted_average;
    record->entry_count = n;
    if (fill == nullptr) return;
    CvnReqStatusEntry* entries = record->entries;  // n entries follow the head
    fill(table, n, entries);
    sort_by_end(entries, n);
}

CVNUTIL_API void nxGetReqStatusArrAgt(const void* table, uint32_t count, CvnReqStatusEntry* first) {
    if (first == nullptr) return;
    const auto* records = static_cast<const CvnThdAgentRecord*>(table);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (records == nullptr)
            fill_entry(&first[i], 0, nullptr);
        else
            fill_entry(&first[i], records[i].thread_id, &records[i].request);
    }
}

CVNUTIL_API void nxGetReqStatusArrSvr(const void* table, uint32_t count, CvnReqStatusEntry* first) {
    if (first == nullptr) return;
    const auto* host = static_cast<const CvnHostAppState*>(table);
    const CvnHostRequestContext* contexts = host != nullptr ? host->contexts : nullptr;
    const CvnHostThreadSlot* slots = host != nullptr ? host->slots : nullptr;
    // Slots 0 and 1 are the host's own threads; request threads follow. The
    // count comes from the statistics block, which can name more threads
    // than the host's tables hold: entries past them stay empty.
    const std::uint32_t held =
        host != nullptr && host->thread_n > 0 ? static_cast<std::uint32_t>(host->thread_n) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t slot = i + 2;
        const bool in_table = i < held;
        const std::uint32_t id = in_table && slots != nullptr ? slots[slot].thread_id : 0;
        fill_entry(&first[i], id, in_table && contexts != nullptr ? &contexts[slot].request : nullptr);
    }
}
