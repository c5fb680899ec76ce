// nxShrScanObject: the dimension build's call, its record loop, finishing
// and clean-up, the error file and the outline engine's table it uses.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "cvn/save_target.hpp"
#include "cvn/session.hpp"
#include "apply.hpp"
#include "cvnnet_msg.h"
#include "dimbuild.hpp"
#include "share_internal.hpp"

namespace cvn::share {
namespace {

constexpr std::uint16_t kArgNumber = 6;
constexpr std::uint16_t kLevelError = 4;
// Covers what needed_size() does not count one by one: the record prefix, the line break after the
// message and the terminator that vsnprintf writes.
constexpr std::uint32_t kMessageSlack = 256;

// Guards g_engine, which is replaced as a whole by the setter and copied as a whole at the start
// of a build.
std::mutex g_engine_lock;
CvnOtlEngine g_engine{};

void write_bytes(BuildContext& c, const char* bytes, std::size_t n) noexcept {
    // A negative handle means no error file is open. The result of the write is dropped, so a
    // failing error file does not stop the build.
    if (c.error_file < 0 || n == 0) return;
    (void)file_ops().write(c.error_file, bytes, static_cast<std::uint32_t>(n));
}

// The size a line of that format and arguments needs.
std::size_t needed_size(const BuildContext& c, const char* format, va_list args) noexcept {
    // Measuring uses up an argument list, so it works on a copy; write_line() still needs the
    // original for the real formatting.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format failure counts as length 0. A 40-character message with a 10-character record text
    // gives 40 + 256 + 12 = 308 bytes, the 12 being the text and its line break.
    std::size_t need = (n > 0 ? static_cast<std::size_t>(n) : 0) + kMessageSlack;
    if (c.record_text != nullptr) need += std::strlen(c.record_text) + 2;
    return need;
}

// Frees the transactions and names of one record; the unknown members it
// added too when it was rejected.
Status end_record(BuildContext& c, CvnShrMbrUnknown* unknown_tail, bool rejected) noexcept {
    CvnSessionBlock& s = *c.session;
    // The first failure is kept while the remaining steps still run, so one failing free does not
    // leave the rest of the record behind.
    Status first = clear_names(s, c.record_names, false);
    if (const Status rc = cut_trans(s, c.trans, nullptr); first == 0) first = rc;
    if (rejected) {
        // `unknown_tail` is the list's tail from before this record. What follows it was added by
        // the record; a null tail means the list was empty, so the whole list was.
        CvnShrMbrUnknown* rest = unknown_tail != nullptr ? unknown_tail->next : c.unknown_head;
        // The names leave the table before the nodes are freed, because this loop reads them from
        // the nodes.
        for (CvnShrMbrUnknown* u = rest; u != nullptr; u = u->next) {
            if (const Status rc = remove_name(s, c.unknown_names, c.compare, u->name); first == 0) first = rc;
        }
        if (unknown_tail != nullptr) {
            // The list is cut before the nodes are freed, so the context keeps no pointer to them.
            unknown_tail->next = nullptr;
        } else {
            c.unknown_head = nullptr;
        }
        c.unknown_tail = unknown_tail;
        if (const std::int32_t rc = nxShrFreeMbrUnknown(&s, rest); first == 0) first = rc;
    }
    return first;
}

bool is_header_number(const BuildContext& c, std::int32_t record) noexcept {
    for (std::uint16_t h : c.header_numbers) {
        // An entry of 0 stands for a header record that is not set; records count from 1.
        if (h != 0 && record == h) return true;
    }
    return false;
}

// The record loop: 0 at the end of the data, else the status that ended it.
Status record_loop(BuildContext& c) {
    // Records up to this number were already read by header_records() during set-up, so the loop
    // replays them from the kept copies. With 3, records 1 and 2 come from entries 0 and 1, record
    // 3 is skipped as a header, and reading resumes at record 4. With 0, each record is read from
    // the source.
    const std::int32_t build_header = c.header_numbers[2];
    for (std::int32_t record = 1;; ++record) {
        CvnShrMbrUnknown* unknown_tail = c.unknown_tail;
        // While this is 0, write_line() puts no record number in its prefix; the number is set
        // only once the record is known to hold data.
        c.record_number = 0;
        if (record > build_header) {
            bool end = false;
            if (Status s = read_record(c.reader, end, true); !s.ok()) return s;
            if (end) return 0;
        }
        // The test follows the read, so a skipped header record still moves the source forward.
        if (is_header_number(c, record)) continue;
        if (record < build_header) {
            const HeaderRecord& h = c.header_records[record - 1];
            // Only borrowed: the kept header record owns its fields and text until clean_up()
            // frees them.
            c.fields = h.fields;
            c.record_text = h.text;
        } else {
            c.fields = c.reader.fields;
            c.record_text = c.reader.record;
        }
        for (std::uint32_t i = 0; i < c.dim_count; ++i) {
            DimEntry& d = c.dims[i];
            // Clears the previous record's path. The size must match the depth + 1 slots that
            // path_slots() allocated.
            if (d.slots != nullptr) std::memset(d.slots, 0, sizeof(PathSlot) * (d.depth + 1));
            if (d.chains != nullptr) std::memset(d.chains, 0, kNameSize * d.chain_count);
        }
        c.record_number = record;
        bool rejected = false;
        Status rc = build_fields(c, rejected);
        // Visits each dimension even after a failure or rejection, because the level counters must
        // be back at 0 for the next record. For methods 5 and 8 the path is completed only here,
        // once all fields of the record are in.
        for (std::uint32_t i = 0; i < c.dim_count; ++i) {
            DimEntry& d = c.dims[i];
            if (rc == 0 && !rejected && (d.method == 5 || d.method == 8))
                rc = finish_level_path(c, d, rejected);
            d.level_index = 0;
            d.level_start = 0;
        }
        if (rc == 0 && !rejected) rc = apply_transactions(c);
        // Runs after a failure too, so the record's transactions and names are freed. The build's
        // own status then takes precedence over the one from these frees.
        const Status end_rc = end_record(c, unknown_tail, rejected);
        if (Status s = rc; !s.ok()) return s;
        if (Status s = end_rc; !s.ok()) return s;
    }
}

// Sorts the children of every member below `member`, depth first, then
// the member's own.
Status sort_below(BuildContext& c, CVN_HMEMBER member, std::uint16_t descending) {
    CVN_HMEMBER child = nullptr;
    if (Status s = c.otl.get_child(c.outline, member, &child); !s.ok()) return s;
    if (child == nullptr) return 0;
    while (child != nullptr) {
        // The recursion and the step to the next sibling both come before this level is sorted, so
        // the walk does not run over a list whose order is changing.
        if (Status s = sort_below(c, child, descending); !s.ok()) return s;
        if (Status s = c.otl.get_next_sibling(c.outline, child, &child); !s.ok()) return s;
    }
    return c.otl.sort_children(c.outline, member, descending, nullptr, nullptr);
}

// Finishing after a successful loop: match tables, remove unspecified,
// sorts.
Status finish(BuildContext& c) {
    // Lines written from here on concern a whole dimension, so they must carry neither a record
    // number nor a record text.
    c.record_number = 0;
    c.record_text = nullptr;
    for (std::uint32_t i = 0; i < c.dim_count; ++i) {
        DimEntry& d = c.dims[i];
        if (d.method == 4) (void)c.otl.clean_match(c.outline);
        // Mode 3 may have been set by resolve_fields() from the global mode. A failure here ends
        // the build, while a failed sort below only writes a warning.
        if (d.update_mode == 3) {
            if (const std::int32_t rc = c.otl.delete_marked(c.outline, d.name); rc != 0) {
                write_line(c, "Remove Unspecified failed for Dimension %s", d.name);
                return rc;
            }
        }
        if (d.sort_order == 2 || d.sort_order == 3) {
            // Sort order 3 passes 1 as the descending flag, order 2 passes 0; other values leave
            // the members as they are.
            if (sort_below(c, d.member, d.sort_order == 3 ? 1 : 0) != 0) {
                write_line(c, "Warning: Sorting failed for Dimension %s", d.name);
            }
        }
    }
    return 0;
}

// Clean-up; answers the first failure of its frees.
Status clean_up(BuildContext& c, bool failed) noexcept {
    CvnSessionBlock& s = *c.session;
    Status first;
    auto keep = [&first](Status rc) {
        if (first.ok()) first = rc;
    };
    // 1. The error file, removed when empty, under the save rule's look:
    // another user's empty file in a folder others can write, or one
    // reached through a link another user can move, stays.
    if (c.error_file >= 0) {
        // Taken before the close, since it needs the open handle.
        const std::int32_t length = file_ops().length(c.error_file);
        (void)file_ops().close(c.error_file);
        // Turns later write_line() calls into no-ops instead of writes to a closed handle.
        c.error_file = -1;
        std::string why;
        if (length == 0 && c.error_path != nullptr) (void)cvn::sys::remove_saved_file(c.error_path, why);
    }
    // 2. What the build owns.
    keep(free_block(s, c.info));
    // The names inside the entries go before the table that holds them; the dimension and header
    // record tables below follow the same order.
    for (std::uint32_t i = 0; i < c.field_count; ++i) {
        keep(free_block(s, c.field_table[i].field_dimension));
        keep(free_block(s, c.field_table[i].header_dimension));
    }
    keep(free_block(s, c.field_table));
    for (std::uint32_t i = 0; i < c.dim_count; ++i) {
        keep(free_block(s, c.dims[i].name));
        keep(free_block(s, c.dims[i].parent));
        keep(free_block(s, c.dims[i].slots));
        keep(free_block(s, c.dims[i].chains));
    }
    keep(free_block(s, c.dims));
    // Counts only records that were completely kept, so a set-up that stopped halfway is freed
    // correctly.
    for (std::uint32_t i = 0; i < c.header_record_count; ++i) {
        keep(free_fields(s, c.header_records[i].fields));
        keep(free_block(s, c.header_records[i].text));
    }
    keep(free_block(s, c.header_records));
    while (c.share_queue != nullptr) {
        // Read before the node is freed.
        ShareNode* next = c.share_queue->next;
        keep(free_block(s, c.share_queue->text));
        keep(free_block(s, c.share_queue));
        c.share_queue = next;
    }
    // 3. The source, closed when it was opened, with the reader's record,
    // field list, rules and rule header.
    keep(finish_reader(c.reader));
    // 4. The lists a failed build does not hand over.
    keep(cut_trans(s, c.trans, nullptr));
    // After a successful build the list stays in the context, and scan_object() hands it over or
    // frees it.
    if (failed) {
        keep(nxShrFreeMbrUnknown(&s, c.unknown_head));
        c.unknown_head = c.unknown_tail = nullptr;
    }
    // 5. Name tables and message buffer (the context goes last).
    keep(clear_names(s, c.record_names, true));
    keep(clear_names(s, c.unknown_names, true));
    keep(free_block(s, c.message));
    c.message = nullptr;
    return first;
}

}  // namespace

// Formats the line into the context's message buffer, growing it when needed, and appends the
// current record text if there is one. Without an error file it does nothing.
void write_line(BuildContext& c, const char* format, ...) noexcept {
    if (c.error_file < 0) return;
    va_list args;
    va_start(args, format);
    const std::size_t need = needed_size(c, format, args);
    // session_realloc() takes a 32-bit size, so a larger need goes to the fallback below.
    if (need > c.message_size && need <= 0xFFFFFFFFu) {
        // The buffer pointer and its size change only together and only on success, so they stay
        // in step.
        void* block = c.message;
        if (cvn::net::session_realloc(*c.session, static_cast<std::uint32_t>(need), &block).ok()) {
            c.message = static_cast<char*>(block);
            c.message_size = static_cast<std::uint32_t>(need);
        }
    }
    char prefix[40] = "\\\\";
    // Record 12 yields two backslashes followed by "Record #12 - ". Even the largest 32-bit number
    // makes 23 characters, well within the 40.
    if (c.record_number > 0) std::snprintf(prefix, sizeof prefix, "\\\\Record #%d - ", c.record_number);
    if (c.message == nullptr || need > c.message_size) {
        // No room: the line goes out without its text.
        va_end(args);
        write_bytes(c, prefix, std::strlen(prefix));
        write_bytes(c, "\r\n", 2);
        if (c.record_text != nullptr) {
            write_bytes(c, c.record_text, std::strlen(c.record_text));
            write_bytes(c, "\r\n", 2);
        }
        return;
    }
    std::size_t at = std::strlen(prefix);
    std::memcpy(c.message, prefix, at);
    const int n = std::vsnprintf(c.message + at, c.message_size - at, format, args);
    va_end(args);
    at += n > 0 ? static_cast<std::size_t>(n) : 0;
    // Overwrites the terminator left by vsnprintf. The finished line has none and is written by
    // its length `at`.
    std::memcpy(c.message + at, "\r\n", 2);
    at += 2;
    if (c.record_text != nullptr) {
        const std::size_t t = std::strlen(c.record_text);
        std::memcpy(c.message + at, c.record_text, t);
        at += t;
        std::memcpy(c.message + at, "\r\n", 2);
        at += 2;
    }
    write_bytes(c, c.message, at);
}

Status report_text(BuildContext& c, std::uint32_t number, const char* text) noexcept {
    return report(c.session, number, text);
}

Status report_number(BuildContext& c, std::uint32_t number, std::int32_t value) noexcept {
    const std::int32_t rc = nxNetLocalMessage(c.session, number, kLevelError, &value, kArgNumber, nullptr, 0);
    // Once the message is issued, its number becomes the status, so the caller can return the
    // result directly as its failure. If issuing fails, that call's own code is returned.
    return rc == 0 ? static_cast<std::int32_t>(number) : rc;
}

namespace {

// Ends a build context that a throw left: its clean-up as for a failed
// build (the unknown member list is freed, not handed over), then its block.
struct EndBuild {
    void operator()(BuildContext* c) const noexcept {
        // Taken first, because the session is still needed to free the block after the context has
        // been destroyed.
        CvnSessionBlock& s = *c->session;
        (void)clean_up(*c, true);
        // The context was built by placement new in a session block, so it is destroyed explicitly
        // and its memory returned to the session; `delete` would use the wrong allocator.
        c->~BuildContext();
        (void)free_block(s, c);
    }
};

// Runs one build from start to end: context, set_up(), record_loop(), finish(), share queue,
// clean_up(). Until the release near the end, `owned` cleans up if anything throws; after it, the
// normal path does so itself.
Status scan_object(CvnSessionBlock& session, CvnOtlData* outline, const char* rules_path, bool sql_source,
                   CvnShrSourceFunc source, void* state, CvnShrMbrUnknown** unknown, const char* error_path) {
    // Cleared first, so the caller finds a null list after an early failure.
    if (unknown != nullptr) *unknown = nullptr;
    if (rules_path == nullptr || source == nullptr) return report(&session, CVNSHR_RULES_FILE, rules_path);
    // 1. The context.
    Block<void> block;
    if (Status s = alloc_zeroed(session, sizeof(BuildContext), block); !s.ok()) {
        (void)report(&session, CVNSHR_BUILD_MEMORY, nullptr);
        return s;
    }
    // The build's owner frees the block from here.
    std::unique_ptr<BuildContext, EndBuild> owned(new (block.get()) BuildContext{});
    static_cast<void>(block.release());
    BuildContext& c = *owned;
    c.session = &session;
    c.outline = outline;
    c.rules_path = rules_path;
    c.error_path = error_path;
    c.compare.locale = session.locale_handle;
    {
        // The build works on its own copy, so a table set while it runs affects only later builds.
        std::lock_guard<std::mutex> hold(g_engine_lock);
        c.otl = g_engine;
    }
    start_reader(c.reader, session, source, state);

    // A failed set-up skips the loop, the finishing and the share queue; clean_up() copes with a
    // context that is only partly filled.
    Status status = set_up(c, rules_path, error_path, sql_source);
    if (status.ok()) {
        status = record_loop(c);
        if (!status.ok()) {
            (void)report(&session, CVNSHR_BUILD_FAILED, nullptr);
        } else {
            status = finish(c);
        }
        // Also needed after a failed loop, which leaves the last record's number and text behind;
        // the queue is not tied to one record.
        c.record_number = 0;
        c.record_text = nullptr;
        apply_share_queue(c);
    }
    // The build is over: the clean-up below answers for the context now.
    (void)owned.release();
    const Status cleanup = clean_up(c, !status.ok());
    if (status.ok() && unknown != nullptr) {
        *unknown = c.unknown_head;
    } else if (status.ok()) {
        (void)nxShrFreeMbrUnknown(&session, c.unknown_head);
    }
    c.~BuildContext();
    // The destructor has run, but the address of `c` is still that of the session block to free.
    const Status freed = free_block(session, &c);
    // A build failure outranks a clean-up failure, which outranks that of the last free. The list
    // may already have been handed over when one of the latter two is returned.
    if (!status.ok()) return status;
    return !cleanup.ok() ? cleanup : freed;
}

}  // namespace

}  // namespace cvn::share

using namespace cvn::share;

// Installs the engine table used by later builds. A null pointer installs an empty table, which
// outline_information() then refuses.
CVNSHARE_API void nxShrSetOutlineEngine(const CvnOtlEngine* engine) {
    (void)guarded([&]() -> cvn::Status {
        CvnOtlEngine t{};
        if (engine != nullptr) {
            // Copies no more than both sides have. A caller with a shorter table leaves the calls
            // at the end null, and a longer table is cut to the members known here.
            const std::size_t given = engine->size < sizeof t ? engine->size : sizeof t;
            if (given > sizeof t.size) {
                // Skips the size member, which must therefore stay the first one in the structure.
                std::memcpy(reinterpret_cast<char*>(&t) + sizeof t.size,
                            reinterpret_cast<const char*>(engine) + sizeof t.size, given - sizeof t.size);
            }
            t.size = sizeof t;
        }
        std::lock_guard<std::mutex> hold(g_engine_lock);
        g_engine = t;
        return cvn::Status();
    });
}

CVNSHARE_API int32_t nxShrScanObject(CvnSessionBlock* session, CvnOtlData* outline, const char* rules_path,
                                     int16_t sql_source, CvnShrSourceFunc source, void* state,
                                     CvnShrMbrUnknown** unknown, const char* error_path) {
    // Tested before scan_object(), which takes the session by reference and reports its messages
    // through it.
    if (session == nullptr) return 1040011;
    return guarded([&] {
        return scan_object(*session, outline, rules_path, sql_source != 0, source, state, unknown,
                           error_path);
    });
}
