// nxGetDbInfo: the database info record of a request thread's database,
// from the host's description of its application process.
#include <strings.h>

#include <cstring>

#include "cvnutil_dbinfo.h"
#include "cvnutil_host.h"
#include "cvnutil_time.h"

namespace {

void copy_cut(char* dst, std::size_t width, const char* text) {
    if (text == nullptr) return;
    const std::size_t n = strnlen(text, width - 1);
    std::memcpy(dst, text, n);
}

bool same_name(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// The name of a currency member identifier; an identifier of 0 has none.
void member_name(const CvnHostRequestContext& ctx, CvnUtilMemberLookup lookup, const uint32_t& id,
                 char* dst) {
    if (id == 0) return;
    copy_cut(dst, NXUTIL_DBINFO_MEMBER_SIZE, lookup(&ctx, &id));
}

// unit x units x 8 is a byte count that outgrows 32 bits for caches of
// 512 MB and more; the record's field keeps the largest value it can.
uint32_t data_cache_size(const CvnHostDatabase& db) {
    if (db.data_cache == nullptr) return 0;
    const uint64_t units = uint64_t{db.data_cache->unit_bytes} * db.data_cache_units;  // fits 64 bits
    return units > 0xFFFFFFFFu / 8 ? 0xFFFFFFFFu : static_cast<uint32_t>(units * 8);
}

}  // namespace

CVNUTIL_API void nxGetDbInfo(const CvnHostRequestContext* context, CvnUtilDbInfo* record,
                             CvnUtilMemberLookup lookup) {
    if (context == nullptr || context->app_state == nullptr || context->database == nullptr ||
        record == nullptr || lookup == nullptr)
        return;
    const CvnHostAppState& app = *context->app_state;
    const CvnHostDatabase& db = *context->database;
    CvnUtilDbInfo out;
    std::memset(&out, 0, sizeof out);

    copy_cut(out.app_name, sizeof out.app_name, app.app_name);
    copy_cut(out.db_name, sizeof out.db_name, db.name);
    out.db_type = db.db_type;
    out.status = 2;  // a database a request thread works on is loaded

    // Entry 0 is the host's own thread; the others count when busy.
    uint16_t users = 0;
    uint32_t blocks = 0;
    if (app.thread_entries != nullptr) {
        for (uint16_t i = 1; i < app.thread_entry_count; ++i) {
            const CvnHostThreadEntry* t = app.thread_entries[i];
            if (t == nullptr || (t->flags & NXUTIL_HOST_THREAD_IDLE) != 0) continue;
            blocks += t->blocks_locked;
            if (t->database != nullptr && same_name(t->database->name, db.name)) ++users;
        }
    }
    out.users_connected = users;
    out.blocks_locked = static_cast<uint16_t>(blocks);
    out.dimension_count = db.dimension_count;
    out.data_status = db.data_status;

    member_name(*context, lookup, db.currency.country, out.country_member);
    member_name(*context, lookup, db.currency.time, out.time_member);
    member_name(*context, lookup, db.currency.category, out.category_member);
    member_name(*context, lookup, db.currency.type, out.type_member);
    member_name(*context, lookup, db.currency.partition, out.partition_member);

    uint32_t elapsed = 0;
    nxGetElapsedTime(db.start_stamp, &elapsed);
    out.elapsed_seconds = elapsed;
    out.data_cache_size = data_cache_size(db);
    if (db.index_cache != nullptr) {
        out.index_cache_size = db.index_cache->cache_size;
        out.index_page_size = db.index_cache->page_size;
    }
    std::memcpy(out.requests, db.requests, sizeof out.requests);
    std::memcpy(record, &out, sizeof out);
}
