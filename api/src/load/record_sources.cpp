// The record sources of a client dimension build: see record_sources.hpp.
#include "cvn/byte_fields.hpp"
#include "record_sources.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "api_guard.hpp"
#include "cvn/session.hpp"
#include "cvnsys_file.h"

namespace cvn::api {

namespace {

constexpr std::uint16_t kSqlRecordsRequest = 10709;
constexpr std::uint16_t kServerRecordsRequest = 10707;
// No maximum, and the first record: every record of the source.
constexpr std::uint16_t kNoMaximum = 0;
constexpr std::uint16_t kFirstRecord = 1;
// A text source's file: binary, read only.
constexpr std::int32_t kTextOpenFlags = CVNSD_O_BINARY;
// A record longer than this does not fit the source's 16-bit length.
constexpr std::size_t kLongestRecord = 0x7FFF;
// The text source's answer to an open that failed.
constexpr std::int32_t kOpenFailed = 1;

// The state's own empty text: the slots of an SQL state that the rules file
// did not fill point here.
char g_own_empty[1] = {'\0'};

Status free_buffer(CvnSessionBlock& session, char** buffer) noexcept {
    if (*buffer == nullptr) return Status();
    const Status s = net::session_free(session, *buffer);
    *buffer = nullptr;
    return s;
}

// The next non-empty string item of the reply as the record buffer. Where
// the reply ends the data ends (length 0).
Status next_reply_record(CvnShrRecordSource& source, ReplyRecords& reply, char** buffer) {
    CvnSessionBlock& session = *source.session;
    source.length = 0;
    if (const Status s = free_buffer(session, buffer); !s.ok()) return s;
    if (reply.ended || !reply.call) return Status();
    Call& call = *reply.call;
    std::vector<std::uint8_t> item;
    for (;;) {
        bool arrived = false;
        if (!call.read_item(ItemType::String, item, &arrived).ok()) return call.status();
        if (!arrived) {
            reply.ended = true;
            return Status();
        }
        const std::size_t length = strnlen(reinterpret_cast<const char*>(item.data()), item.size());
        // An empty record is no record: its length 0 would end the data.
        if (length == 0) continue;
        if (length > kLongestRecord) {
            const Status s = report(session, CVNAPI_TOO_BIG, CVN_MSG_ERROR);
            call.fail(s);
            return s;
        }
        void* block = nullptr;
        if (Status s = net::session_alloc(session, static_cast<std::uint32_t>(length + 1), &block); !s.ok())
            return s;
        std::memcpy(block, item.data(), length);
        static_cast<char*>(block)[length] = '\0';
        *buffer = static_cast<char*>(block);
        source.length = static_cast<std::int16_t>(length);
        return Status();
    }
}

// Reads and drops a counted first list of string items (the SQL column
// names); where the reply ends the data ends.
void drop_first_list(ReplyRecords& reply) {
    Call& call = *reply.call;
    std::vector<std::uint8_t> item;
    bool arrived = false;
    if (!call.read_item(ItemType::U16, item, &arrived).ok()) return;
    if (!arrived) {
        reply.ended = true;
        return;
    }
    std::uint16_t count = 0;
    if (item.size() < sizeof count) {
        call.fail(Status(CVNNET_UNEXPECTED_ITEM));
        return;
    }
    count = load_le<std::uint16_t>(item.data());
    for (std::uint16_t i = 0; i < count; ++i) {
        if (!call.read_item(ItemType::String, item, &arrived).ok()) return;
        if (!arrived) {
            reply.ended = true;
            return;
        }
    }
}

// Closes the reply's connection: cleanly when the reply was read to its
// end, else without the closing request (the peer may be mid-message).
std::int32_t close_reply(ReplyRecords& reply) noexcept {
    if (!reply.call) return 0;
    // A failure was answered where it happened.
    const bool was_ok = reply.call->ok();
    if (!reply.ended) reply.call->close_async();
    const Status s = reply.call->finish();
    reply.call.reset();
    reply.ended = false;
    return was_ok ? s.code() : 0;
}

// Frees the SQL slots the library filled (every one but the user and the
// password that no longer holds the state's own empty text) and puts the
// own empty text back. 0 or the first failing free's status.
std::int32_t free_sql_slots(CvnSessionBlock& session, SqlSourceState& state) noexcept {
    std::int32_t first = 0;
    for (int i = 0; i < CVNSHR_SQL_SLOTS; ++i) {
        if (i == kSqlUserSlot || i == kSqlPasswordSlot) continue;
        char*& slot = state.connect.slots[i];
        if (slot == nullptr || own_empty_slot(slot)) continue;
        const Status s = net::session_free(session, slot);
        if (first == 0) first = s.code();
        slot = g_own_empty;
    }
    return first;
}

// The operations of a server source: the open sends the request
// (`request` on a new call of the data context) and reads the reply's
// head; each read takes the reply's next record; the close frees the record
// buffer and lets `release` end the rest (the connection among it).
template <class Request, class Release>
std::int32_t reply_source(CvnShrRecordSource& source, char** buffer, CvnContextRec& context,
                          ReplyRecords& reply, Request&& request, Release&& release) {
    CvnSessionBlock& session = *source.session;
    switch (source.operation) {
        case CVNSHR_SOURCE_OPEN: {
            *buffer = nullptr;
            reply.ended = false;
            Call& call = reply.call.emplace(context);
            request(call);
            if (call.ok()) return 0;
            const Status s = call.status();
            (void)close_reply(reply);
            return s.code();
        }
        case CVNSHR_SOURCE_READ:
            return next_reply_record(source, reply, buffer).code();
        case CVNSHR_SOURCE_CLOSE: {
            const std::int32_t freed = free_buffer(session, buffer).code();
            const std::int32_t released = release(session);
            return freed != 0 ? freed : released;
        }
        default:
            return 0;
    }
}

}  // namespace

bool own_empty_slot(const char* slot) noexcept {
    return slot == g_own_empty;
}

void init_sql_state(SqlSourceState& state, CvnContextRec& context, const CvnSqlLogin* login) noexcept {
    for (char*& slot : state.connect.slots) slot = g_own_empty;
    // The library never writes these two; they stay the caller's texts.
    if (login != nullptr && login->user != nullptr)
        state.connect.slots[kSqlUserSlot] = const_cast<char*>(login->user);
    if (login != nullptr && login->password != nullptr)
        state.connect.slots[kSqlPasswordSlot] = const_cast<char*>(login->password);
    state.context = &context;
}

std::int32_t release_sql_state(CvnSessionBlock& session, SqlSourceState& state) noexcept {
    const std::int32_t freed = free_sql_slots(session, state);
    const std::int32_t closed = close_reply(state.reply);
    return freed != 0 ? freed : closed;
}

std::int32_t textFileRecordSource(CvnShrRecordSource* source, char** buffer) {
    auto& state = *static_cast<TextFileSourceState*>(source->state);
    CvnSessionBlock& session = *source->session;
    CvnSdStatus pair{};
    switch (source->operation) {
        case CVNSHR_SOURCE_OPEN: {
            *buffer = nullptr;
            std::int32_t fd = -1;
            if (CvnSdFileOpen(&pair, state.path, kTextOpenFlags, 0, &fd) != 0 || fd == -1) {
                state.file = -1;
                return kOpenFailed;
            }
            state.file = fd;
            void* block = nullptr;
            if (Status s = net::session_alloc(session, state.size + 1u, &block); !s.ok()) {
                (void)CvnSdFileClose(&pair, state.file);
                state.file = -1;
                return s.code();
            }
            *buffer = static_cast<char*>(block);
            return 0;
        }
        case CVNSHR_SOURCE_READ: {
            std::int32_t got = 0;
            const std::int32_t rc = CvnSdFileRead(&pair, state.file, *buffer, state.size, &got);
            if (rc != 0) got = -1;
            source->length = static_cast<std::int16_t>(got);
            if (got != -1) (*buffer)[got] = '\0';
            return rc;
        }
        case CVNSHR_SOURCE_CLOSE: {
            if (state.file != -1) (void)CvnSdFileClose(&pair, state.file);
            state.file = -1;
            return free_buffer(session, buffer).code();
        }
        default:
            return 0;
    }
}

std::int32_t sheetFileRecordSource(CvnShrRecordSource* source, char** buffer) {
    auto& state = *static_cast<CvnShrSheetState*>(source->state);
    CvnSessionBlock& session = *source->session;
    switch (source->operation) {
        case CVNSHR_SOURCE_OPEN: {
            *buffer = nullptr;
            void* block = nullptr;
            if (Status s = net::session_alloc(session, CVNSHR_SHEET_RECORD_MAX, &block); !s.ok())
                return s.code();
            *buffer = static_cast<char*>(block);
            (*buffer)[0] = '\0';
            return 0;
        }
        case CVNSHR_SOURCE_READ: {
            const std::int32_t rc = nxShrReadSSRecord(&session, *buffer, &state);
            const std::size_t length = strnlen(*buffer, CVNSHR_SHEET_RECORD_MAX);
            // An empty text with the end flag set ends the data; a row
            // without cells reads as a lone line feed.
            source->length =
                length == 0 && state.end != 0 ? std::int16_t{-1} : static_cast<std::int16_t>(length);
            return rc;
        }
        case CVNSHR_SOURCE_CLOSE: {
            const std::int32_t freed = free_buffer(session, buffer).code();
            const std::int32_t closed = nxShrCloseSS(&session, &state);
            return freed != 0 ? freed : closed;
        }
        default:
            return 0;
    }
}

std::int32_t sqlRecordSource(CvnShrRecordSource* source, char** buffer) {
    auto& state = *static_cast<SqlSourceState*>(source->state);
    return reply_source(
        *source, buffer, *state.context, state.reply,
        [&state](Call& call) {
            call.connect(Endpoint::Application)
                .request(kSqlRecordsRequest, 2 + CVNSHR_SQL_SLOTS)
                .u16(kNoMaximum)
                .u16(kFirstRecord);
            for (const char* slot : state.connect.slots) call.text(slot);
            call.response();
            // The column names come first; the records follow them.
            if (call.ok()) drop_first_list(state.reply);
        },
        [&state](CvnSessionBlock& session) { return release_sql_state(session, state); });
}

std::int32_t serverFileRecordSource(CvnShrRecordSource* source, char** buffer) {
    auto& state = *static_cast<ServerFileSourceState*>(source->state);
    return reply_source(
        *source, buffer, *state.context, state.reply,
        [&state](Call& call) {
            const CvnObjectDef& def = *state.object;
            call.connect(Endpoint::Agent)
                .request(kServerRecordsRequest, 6)
                .u32(ItemType::U32, def.type)
                .text(def.application)
                .text(def.database)
                .text(def.object)
                .u16(kNoMaximum)
                .u16(kFirstRecord)
                .response();
        },
        [&state](CvnSessionBlock&) { return close_reply(state.reply); });
}

}  // namespace cvn::api
