// Databases through the agent: state (read and write), information, the
// information and status lists, and the note; and the statistics of any
// database, which come from its application's own service while the pair is
// made active for the call and the earlier pair is made active again.
#include <cstring>

#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_active.h"
#include "cvnapi_dbinfo.h"
#include "dbinfo_call.hpp"
#include "call_names.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Calls on a database check the context and the names, clear their outputs, send one request and
// release the result to the caller only after the call has finished well. Single records go
// through db_record, lists through db_list, and both leave reading the reply to shared helpers.
// Statistics take a longer path: chk_set_active switches to the wanted pair, the request goes to
// the application's service, and a second chk_set_active switches back. That path depends on the
// active names in the session block, which are copied before anything can change them.
constexpr std::uint16_t kGetStateRequest = 11014;
constexpr std::uint16_t kSetStateRequest = 11015;
constexpr std::uint16_t kInfoRequest = 11016;
constexpr std::uint16_t kStatsRequest = 11017;
constexpr std::uint16_t kGetNoteRequest = 11026;
constexpr std::uint16_t kSetNoteRequest = 11027;
constexpr std::uint16_t kInfoExRequest = 11034;
constexpr std::uint16_t kStatusRequest = 11035;
// The status word of a database status record that needs no fresh
// set-active when the pair is already the active one.
constexpr std::uint16_t kStatusNoRefresh = 2;

// The context check and the two names of a call on one database.
Status db_call_start(CvnContextRec* handle, const char* function, const char* app, const char* db,
                     CvnContextRec** ctx) {
    // The names are checked here, before a request is built, so the helpers that start with this
    // call send app and db as they stand.
    return check_call(handle, ctx, CallRule::ServerOnly, function, {app, db});
}

// Record only sets the type of the final cast, while kind tells the reader which record to expect.
// Nothing compares the two, so a caller must pass a matching pair, such as CVN_REC_DB_STATE with a
// CvnDbState pointer.
template <class Record>
Status db_record(CvnContextRec* handle, const char* function, std::uint16_t code, std::uint16_t kind,
                 const char* app, const char* db, Record** out) {
    CvnContextRec* ctx = nullptr;
    if (Status s = db_call_start(handle, function, app, db, &ctx); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, out, function, 4); !s.ok()) return s;
    *out = nullptr;
    Call call(*ctx);
    // The steps are not tested one by one. take_record finishes the call and returns its status,
    // and on a failure *out stays null.
    call.connect(Endpoint::Agent).request(code, 2).text(app).text(db).response();
    void* rec = nullptr;
    if (Status s = take_record(call, kind, &rec); !s.ok()) return s;
    *out = static_cast<Record*>(rec);
    return Status();
}

Status set_state(CvnContextRec* handle, const char* app, const char* db, const CvnDbState* state) {
    constexpr const char* kFn = "CvnSetDatabaseState";
    CvnContextRec* ctx = nullptr;
    if (Status s = db_call_start(handle, kFn, app, db, &ctx); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, state, kFn, 4); !s.ok()) return s;
    Call call(*ctx);
    // The 3 counts the items that follow: two texts and one record. It has to change together with
    // them.
    return call.connect(Endpoint::Agent)
        .request(kSetStateRequest, 3)
        .text(app)
        .text(db)
        .record(state, CVN_REC_DB_STATE)
        .response()
        .finish();
}

// The lists of databases named by two optional names.
template <class Entry>
Status db_list(CvnContextRec* handle, const char* function, std::uint16_t code, std::uint16_t kind,
               const char* app, const char* db, std::uint16_t* count, Entry** list) {
    CvnContextRec* ctx = nullptr;
    // This start checks no names, unlike db_call_start, because both may be left out here.
    if (Status s = agent_context(handle, function, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_optional_name(sb, app, function, 2); !s.ok()) return s;
    if (Status s = check_optional_name(sb, db, function, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, function, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, function, 5); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    Call call(*ctx);
    call.connect(Endpoint::Agent).request(code, 2).text(app).text(db).response();
    void* block = nullptr;
    // The entry size comes from the same type as the cast below, so the block can be indexed as an
    // array of Entry. On failure count and list keep the 0 and null set above.
    if (Status s = take_list(call, kind, sizeof(Entry), count, &block); !s.ok()) return s;
    *list = static_cast<Entry*>(block);
    return Status();
}

Status get_note(CvnContextRec* handle, const char* app, const char* db, char** note) {
    constexpr const char* kFn = "CvnGetDatabaseNote";
    CvnContextRec* ctx = nullptr;
    if (Status s = db_call_start(handle, kFn, app, db, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, note, kFn, 4); !s.ok()) return s;
    *note = nullptr;
    Call call(*ctx);
    void* text = nullptr;
    call.connect(Endpoint::Agent).request(kGetNoteRequest, 2).text(app).text(db).response();
    call.read_block(ItemType::String, &text);
    // The string gets an owner before the call is finished, because finish can still fail after
    // the read; the block is then freed and *note stays null.
    cvn::net::SessionPtr<void> held(text, cvn::net::SessionFree{&sb});
    if (Status s = call.finish(); !s.ok()) return s;
    *note = static_cast<char*>(held.release());
    return Status();
}

Status set_note(CvnContextRec* handle, const char* app, const char* db, const char* note) {
    CvnContextRec* ctx = nullptr;
    if (Status s = db_call_start(handle, "CvnSetDatabaseNote", app, db, &ctx); !s.ok()) return s;
    Call call(*ctx);
    return call.connect(Endpoint::Agent)
        .request(kSetNoteRequest, 3)
        .text(app)
        .text(db)
        .text(note)
        .response()
        .finish();
}

// Copies a name into a 9-byte buffer (at most 8 bytes and a NUL).
void keep_name(char (&to)[CVN_SESS_APP_LEN], const char* field) noexcept {
    // The field is read with a length limit, so it does not depend on a terminator.
    const std::string_view name = cvn::net::session_name(field, CVN_SESS_APP_LEN);
    // Zeroing first provides the NUL, since copy writes none: "Main" gives 4 letters and 5 zero
    // bytes. The database buffer is passed here as well, so CVN_SESS_DB_LEN must equal
    // CVN_SESS_APP_LEN or the call does not compile.
    std::memset(to, 0, sizeof to);
    name.copy(to, sizeof to - 1);
}

// Makes target the context's active pair with as few requests as possible;
// was_app and was_db get the pair that was active before.
Status chk_set_active(CvnContextRec* handle, const char* app, const char* db,
                      char (&was_app)[CVN_SESS_APP_LEN], char (&was_db)[CVN_SESS_DB_LEN]) {
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, "CvnChkSetActive", &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // Both names are saved before any other step, because the set and clear calls below can change
    // the session block. The caller needs these copies to switch back.
    keep_name(was_app, sb.application);
    keep_name(was_db, sb.database);
    std::uint16_t access = 0;

    if (same_name_ascii(app, was_app) && same_name_ascii(db, was_db)) {
        // Already active: only a database whose status asks for it is made
        // active again. A failing or empty status query changes nothing.
        std::uint16_t n = 0;
        CvnDbStatus* list = nullptr;
        if (CvnGetDatabaseStatus(handle, app, db, &n, &list) != 0 || n == 0 || list == nullptr) {
            // A list can be present even when the count is 0, so it is freed on this path too.
            if (list != nullptr) cvn::net::SessionFree{&sb}(list);
            return Status();
        }
        // The word is copied out first because the list is gone after the next line. Only the
        // first record is looked at.
        const std::uint16_t word = list[0].word20;
        cvn::net::SessionFree{&sb}(list);
        if (word == kStatusNoRefresh) return Status();
        return Status(CvnSetActive(handle, app, db, &access));
    }
    // A move within one application needs just the set call; a change of application clears first.
    // From Sales/Main, going to Sales/Plan is one call, and going to Stock/Main is a clear
    // followed by a set.
    if (app[0] != '\0' && db[0] != '\0') {
        if (!same_name_ascii(app, was_app)) {
            if (Status s = Status(CvnClearActive(handle)); !s.ok()) return s;
        }
        return Status(CvnSetActive(handle, app, db, &access));
    }
    // An empty target name means that no pair should be active. This is how get_stats returns to a
    // session that had none: the pair it made active is cleared, and nothing is sent if none is
    // active.
    if (was_app[0] != '\0' && was_db[0] != '\0') return Status(CvnClearActive(handle));
    return Status();
}

// Order matters throughout: save and switch, ask, switch back, then decide what to return. The
// name check has to come first because chk_set_active reads app and db without testing for null.
Status get_stats(CvnContextRec* handle, const char* app, const char* db, CvnUtilDbStats** stats) {
    constexpr const char* kFn = "CvnGetDatabaseStats";
    CvnContextRec* ctx = nullptr;
    if (Status s = db_call_start(handle, kFn, app, db, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, stats, kFn, 4); !s.ok()) return s;
    *stats = nullptr;

    char kept_app[CVN_SESS_APP_LEN];
    char kept_db[CVN_SESS_DB_LEN];
    if (Status s = chk_set_active(handle, app, db, kept_app, kept_db); !s.ok()) return s;
    void* rec = nullptr;
    // The status is kept rather than returned at once, since the earlier pair must be restored
    // even when the statistics request fails.
    Status got;
    {
        // The inner block ends this Call before the restore starts calls of its own on the same
        // context.
        Call call(*ctx);
        call.connect(Endpoint::Application).request(kStatsRequest, 2).text(app).text(db).response();
        got = take_record(call, CVN_REC_DB_STATS, &rec);
    }
    // From here the record has an owner, so it is freed if the request or the restore turns out to
    // have failed.
    cvn::net::SessionPtr<void> held(rec, cvn::net::SessionFree{&sb});
    // These two only satisfy the parameters of chk_set_active; their contents are not used.
    char now_app[CVN_SESS_APP_LEN];
    char now_db[CVN_SESS_DB_LEN];
    // A restore that fails is the call's failure: the caller must learn that
    // the earlier pair is not active, or later data calls would silently go
    // to this database.
    const Status restored = chk_set_active(handle, kept_app, kept_db, now_app, now_db);
    // When both steps fail, the error of the statistics request is the one returned.
    if (!got.ok()) return got;
    if (!restored.ok()) return restored;
    *stats = static_cast<CvnUtilDbStats*>(held.release());
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnGetDatabaseState(CVN_HCTX context, const char* application, const char* database,
                                       CvnDbState** state) {
    return guarded([&] {
        return db_record(context, "CvnGetDatabaseState", kGetStateRequest, CVN_REC_DB_STATE, application,
                         database, state);
    });
}

CVNAPI_API int32_t CvnSetDatabaseState(CVN_HCTX context, const char* application, const char* database,
                                       const CvnDbState* state) {
    return guarded([&] { return set_state(context, application, database, state); });
}

CVNAPI_API int32_t CvnGetDatabaseInfo(CVN_HCTX context, const char* application, const char* database,
                                      CvnUtilDbInfo** info) {
    return guarded([&] {
        return db_record(context, "CvnGetDatabaseInfo", kInfoRequest, CVN_REC_DB_INFO, application, database,
                         info);
    });
}

CVNAPI_API int32_t CvnGetDatabaseInfoEx(CVN_HCTX context, const char* application, const char* database,
                                        uint16_t* count, CvnUtilDbInfo** list) {
    return guarded([&] {
        return db_list(context, "CvnGetDatabaseInfoEx", kInfoExRequest, CVN_REC_DB_INFO, application,
                       database, count, list);
    });
}

CVNAPI_API int32_t CvnGetDatabaseNote(CVN_HCTX context, const char* application, const char* database,
                                      char** note) {
    return guarded([&] { return get_note(context, application, database, note); });
}

CVNAPI_API int32_t CvnSetDatabaseNote(CVN_HCTX context, const char* application, const char* database,
                                      const char* note) {
    return guarded([&] { return set_note(context, application, database, note); });
}

CVNAPI_API int32_t CvnGetDatabaseStats(CVN_HCTX context, const char* application, const char* database,
                                       CvnUtilDbStats** stats) {
    return guarded([&] { return get_stats(context, application, database, stats); });
}

CVNAPI_API int32_t CvnGetDatabaseStatus(CVN_HCTX context, const char* application, const char* database,
                                        uint16_t* count, CvnDbStatus** list) {
    // chk_set_active also uses this function for its status query, so a change here affects the
    // statistics call as well.
    return guarded([&] {
        return db_list(context, "CvnGetDatabaseStatus", kStatusRequest, CVN_REC_DB_STATUS, application,
                       database, count, list);
    });
}
