// The first records of a data file or SQL source, for a client that
// prepares a load: cVNReadRecords (the client's file on a local context,
// the agent's reading of a stored object on a server one),
// cVNReadSQLRecords (the active application runs the query) and
// cVNFreeRecords.
#include <cstring>
#include <string>
#include <vector>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "object_store.hpp"
#include "cvn/session.hpp"
#include "cvnapi_files.h"
#include "cvnsys_file.h"
#include "file_source.hpp"
#include "record_reading.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// The SQL request's item count is built from kSqlTexts: 2 numbers and 12 texts make 14. A text
// added to the array in read_sql_records has to raise it as well.
constexpr std::uint16_t kReadRecordsRequest = 10707;
constexpr std::uint16_t kReadSqlRecordsRequest = 10709;
constexpr std::uint16_t kSqlTexts = 12;

// A record list under construction: room for a number of strings, each its
// own block of the session's allocator. Whatever is not released is freed.
class RecordList {
public:
    explicit RecordList(CvnSessionBlock& session) noexcept : session_(session) {}
    // Runs on every early return of the reading functions, so a failure halfway gives back the
    // strings added so far and then the array that held them. The statuses are dropped because a
    // destructor has nobody to report them to.
    ~RecordList() {
        for (std::uint16_t i = 0; i < count_; ++i) (void)net::session_free(session_, list_[i]);
        if (list_ != nullptr) (void)net::session_free(session_, list_);
    }
    // A copy would hold the same blocks and free them a second time.
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    // Room for `room` strings; none is allocated for 0.
    Status reserve(std::uint16_t room) {
        // If the allocation below fails, list_ stays NULL and count_ 0, so the destructor has
        // nothing to free. With room 0 the list is full from the start and is handed out as a
        // count of 0 and NULL.
        room_ = room;
        if (room == 0) return Status();
        void* block = nullptr;
        if (Status s = net::session_alloc(session_, static_cast<std::uint32_t>(room * sizeof(char*)), &block);
            !s.ok())
            return s;
        list_ = static_cast<char**>(block);
        // Slots that are never filled stay NULL. When 5 are asked for and 2 records exist, the
        // caller gets a count of 2 and an array of 5 slots, the last three NULL.
        std::memset(list_, 0, room * sizeof(char*));
        return Status();
    }
    bool full() const noexcept { return count_ >= room_; }
    // A copy of text as the next string.
    Status add(std::string_view text) {
        // The callers keep within the room themselves: they test full() first, or stop after as
        // many records as were reserved.
        if (CVN_NEVER(full())) return Status(CVNAPI_TOO_BIG);
        void* block = nullptr;
        // One byte more than the text, for the NUL: "abc" takes 4 bytes. The text itself may be a
        // view that is not terminated.
        if (Status s = net::session_alloc(session_, static_cast<std::uint32_t>(text.size() + 1), &block);
            !s.ok())
            return s;
        std::memcpy(block, text.data(), text.size());
        static_cast<char*>(block)[text.size()] = '\0';
        // The count goes up only once the string is complete, so the destructor frees exactly the
        // strings that were stored.
        list_[count_++] = static_cast<char*>(block);
        return Status();
    }
    // Hands the list out: NULL when it has no room.
    void release(std::uint16_t* count, char*** out) noexcept {
        *count = count_;
        *out = list_;
        // Ownership has passed to the caller. Without this reset the destructor would free the
        // strings the caller was just given.
        count_ = 0;
        list_ = nullptr;
    }

private:
    CvnSessionBlock& session_;
    char** list_ = nullptr;
    std::uint16_t room_ = 0;
    std::uint16_t count_ = 0;
};

// A client file as a source of bytes by position.
class FileBytes final : public RecordBytes {
public:
    explicit FileBytes(std::int32_t fd) noexcept : fd_(fd) {}
    std::size_t read_at(std::uint64_t pos, char* buf, std::size_t n) override {
        CvnSdStatus pair{};
        // The seek takes a signed 32-bit offset, so a position above 2,147,483,647 is answered as
        // the end of the data instead of being narrowed to a wrong one.
        if (pos > 0x7FFFFFFF || CvnSdFileLSeek(&pair, fd_, static_cast<std::int32_t>(pos), 0, nullptr) != 0)
            return 0;
        std::int32_t got = 0;
        // A failed read and the end of the file both give 0, which read_text_records takes as the
        // end. The records read before it are therefore kept and no error is reported.
        if (CvnSdFileRead(&pair, fd_, buf, static_cast<std::uint32_t>(n), &got) != 0 || got <= 0) return 0;
        return static_cast<std::size_t>(got);
    }

private:
    // Borrowed, not closed here. In read_local the LocalFile is declared before this reader and so
    // outlives it.
    std::int32_t fd_;
};

// Takes the reply's string items as records (each up to its NUL, without
// trailing line feeds and carriage returns) until none is left; once the
// list is full the rest of the reply is read and dropped.
void receive_records(Call& call, RecordList& list) {
    std::vector<std::uint8_t> item;
    bool arrived = false;
    // A read that fails ends the loop just as the end of the items does. The failure stays with
    // the call, and the callers get it from call.finish().
    while (call.read_item(ItemType::String, item, &arrived).ok() && arrived) {
        if (list.full()) continue;
        const char* text = reinterpret_cast<const char*>(item.data());
        // The item's size bounds the search, so an item without a NUL is not read past its end.
        // "abc\r\n" becomes "abc", and an item of line ends alone still counts as an empty record.
        std::string_view record(text, strnlen(text, item.size()));
        while (!record.empty() && (record.back() == '\n' || record.back() == '\r')) record.remove_suffix(1);
        if (Status s = list.add(record); !s.ok()) {
            call.fail(s);
            return;
        }
    }
}

bool given(const char* s) noexcept {
    return s != nullptr && *s != '\0';
}

// Tries the file as a spreadsheet first and falls back to text records. Both branches number
// records from 1, skip those below first and stop once the list is full.
Status read_local(CvnContextRec& ctx, std::uint32_t type, const char* app, const char* db, const char* name,
                  std::uint16_t max, std::uint16_t first, RecordList& list) {
    CvnSessionBlock& sb = *ctx.session;
    std::string path;
    if (given(app)) {
        // Nothing is created for a read: a missing application or database folder is reported
        // instead.
        if (Status s = build_object_path(ctx, type, app, db, name, false, path); !s.ok()) return s;
    } else {
        path = name;
    }
    const std::uint32_t first_number = first == 0 ? 1 : first;
    SheetReader sheet(sb);
    if (Status s = sheet.open(path); !s.ok()) return s;
    if (sheet.is_sheet()) {
        // sheet.read is given no length, so the buffer itself has to have room for the longest
        // row.
        std::string row(CVNSHR_SHEET_RECORD_MAX, '\0');
        std::uint32_t number = 0;
        while (!list.full() && !sheet.at_end()) {
            if (Status s = sheet.read(row.data()); !s.ok()) return s;
            // The end can show only after a read. An empty row that comes with it is no record,
            // while a last row with text still counts.
            if (sheet.at_end() && row[0] == '\0') break;
            // The row is counted before the test. With first 3, rows 1 and 2 are skipped and row 3
            // is the first one added.
            if (++number < first_number) continue;
            if (Status s = list.add(sheet_record(row.c_str())); !s.ok()) return s;
        }
        return Status();
    }
    // The file is no spreadsheet. The sheet reader lets go of it before the same path is opened
    // again as text.
    sheet.close();
    LocalFile file;
    if (Status s = open_local_file(ctx, app, db, path.c_str(), file.fd()); !s.ok()) return s;
    FileBytes bytes(file.get());
    // The list was reserved for max strings and the reader stops after handing over max records,
    // so add does not run out of room here.
    return read_text_records(bytes, first, max, [&](std::string_view record) { return list.add(record); });
}

Status read_records(CvnContextRec* handle, std::uint32_t type, const char* app, const char* db,
                    const char* name, std::uint16_t max, std::uint16_t first, std::uint16_t* count,
                    char*** records) {
    constexpr const char* kFn = "CvnReadRecords";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_object_type(sb, type, false, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, app, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, db, kFn, 4); !s.ok()) return s;
    // With an application or a database the name is an object's and only has to be present. With
    // neither it names a file of the client and goes through the file name check.
    if (given(app) || given(db)) {
        if (Status s = check_arg_present(sb, name, kFn, 4); !s.ok()) return s;
    } else {
        if (Status s = check_file_name(sb, name, kFn, 4); !s.ok()) return s;
    }
    // Both outputs are checked before they are cleared. From then on a failure leaves the caller
    // with a count of 0 and a NULL list, since they are filled only at the very end.
    if (Status s = check_arg_present(sb, count, kFn, 7); !s.ok()) return s;
    if (Status s = check_arg_present(sb, records, kFn, 8); !s.ok()) return s;
    *count = 0;
    *records = nullptr;
    RecordList list(sb);
    // Room is made before a file is opened or a request sent, so running out of memory costs no
    // exchange.
    if (Status s = list.reserve(max); !s.ok()) return s;
    if (ctx->local != 0) {
        if (Status s = read_local(*ctx, type, app, db, name, max, first, list); !s.ok()) return s;
        list.release(count, records);
        return Status();
    }
    Call call(*ctx);
    // The 6 is the number of items that follow: type, application, database, name, max and first.
    // It has to change together with them.
    call.connect(Endpoint::Agent)
        .request(kReadRecordsRequest, 6)
        .u32(ItemType::U32, type)
        .text(app)
        .text(db)
        .text(name)
        .u16(max)
        .u16(first)
        .response();
    receive_records(call, list);
    // The chain above is not tested on its own; its failure comes out here too. The list is
    // released only after this, so a broken reply hands out no partial records.
    if (Status s = call.finish(); !s.ok()) return s;
    list.release(count, records);
    return Status();
}

Status read_sql_records(CvnContextRec* handle, std::uint16_t max, std::uint16_t first, CvnSqlConnectRec* rec,
                        std::uint16_t* first_count, char*** first_list, std::uint16_t* count,
                        char*** records) {
    constexpr const char* kFn = "CvnReadSQLRecords";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, rec, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, first_count, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, first_list, kFn, 5); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 6); !s.ok()) return s;
    if (Status s = check_arg_present(sb, records, kFn, 7); !s.ok()) return s;
    *first_count = 0;
    *first_list = nullptr;
    *count = 0;
    *records = nullptr;
    // The record's NULL strings become empty ones in the caller's record.
    const char** texts[kSqlTexts] = {&rec->dsn,         &rec->user_id,    &rec->password,  &rec->server,
                                     &rec->application, &rec->database,   &rec->files,     &rec->dictionary,
                                     &rec->select_list, &rec->table_list, &rec->condition, &rec->for_clause};
    // This writes into the caller's own record, and the empty strings stay there after the call.
    for (const char** t : texts) {
        if (*t == nullptr) *t = "";
    }
    Call call(*ctx);
    call.connect(Endpoint::Application).request(kReadSqlRecordsRequest, 2 + kSqlTexts).u16(max).u16(first);
    // The order of the array is the order in which the texts are sent.
    for (const char** t : texts) call.text(*t);
    call.response();
    std::uint16_t names = 0;
    // The reply starts with a count, then come that many strings for the first list, then the
    // records until no item is left.
    call.read_u16(names);
    RecordList first_names(sb);
    RecordList list(sb);
    // The status goes to the call even when it is a success. The call stays usable then, and each
    // later step asks call.ok().
    if (call.ok()) call.fail(first_names.reserve(names));
    for (std::uint16_t i = 0; call.ok() && i < names; ++i) {
        std::string text;
        if (call.read_text(text).ok()) call.fail(first_names.add(text));
    }
    if (call.ok()) call.fail(list.reserve(max));
    if (call.ok()) receive_records(call, list);
    // Tested before either release, so the caller gets both lists or neither.
    if (Status s = call.finish(); !s.ok()) return s;
    first_names.release(first_count, first_list);
    list.release(count, records);
    return Status();
}

Status free_records(CvnContextRec* handle, std::uint16_t count, char** records) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, "CvnFreeRecords");
        !s.ok())
        return s;
    // NULL is what a read with max 0 hands out, so it is accepted, though only after the context
    // has been checked.
    if (records == nullptr) return Status();
    for (std::uint16_t i = 0; i < count; ++i) {
        if (records[i] == nullptr) continue;
        if (Status s = net::session_free(*ctx->session, records[i]); !s.ok()) return s;
        // If a later string cannot be freed, the call returns with the array still in place.
        // Clearing the slot lets a repeated call skip what is already gone.
        records[i] = nullptr;
    }
    return net::session_free(*ctx->session, records);
}

}  // namespace

CVNAPI_API int32_t cVNReadRecords(CVN_HCTX context, uint32_t object_type, const char* application,
                                  const char* database, const char* file_name, uint16_t max, uint16_t first,
                                  uint16_t* count, char*** records) {
    return guarded([&] {
        return read_records(context, object_type, application, database, file_name, max, first, count,
                            records);
    });
}

// The two lists are separate allocations. Each takes its own cVNFreeRecords call with its own
// count.
CVNAPI_API int32_t cVNReadSQLRecords(CVN_HCTX context, uint16_t max, uint16_t first, CvnSqlConnectRec* rec,
                                     uint16_t* first_count, char*** first_list, uint16_t* count,
                                     char*** records) {
    return guarded(
        [&] { return read_sql_records(context, max, first, rec, first_count, first_list, count, records); });
}

CVNAPI_API int32_t cVNFreeRecords(CVN_HCTX context, uint16_t count, char** records) {
    return guarded([&] { return free_records(context, count, records); });
}
