// cvbapi's applications and databases, aliases and members, and report,
// update and calculation streams. Each plain export is one row: its Basic
// arguments and the C call made of them (forwarding.hpp does the rest).
// The exports that copy a record's sub-list, read before they write, or
// return two texts follow the rows.
#include <algorithm>
#include <cstring>

#include "cvbapi.h"
#include "cvnapi_apps.h"
#include "cvnapi_dbinfo.h"
#include "cvnapi_files.h"
#include "cvnapi_load.h"
#include "cvnapi_process.h"
#include "cvnapi_stream.h"
#include "cvn/api_checks.hpp"
#include "forwarding.hpp"

using namespace cvn::basic;
using cvn::Status;

namespace {

// A send, End or cancel call goes to the client API only when something
// was begun on a server context: the client API lets an idle context
// through to a transport with no open exchange, which answers a transport
// failure; a call out of order gets the client API's state error for one
// instead, with its message. (A busy or local context is refused by the
// client API itself.)
template <class Fn>
Status begun(CvnContextRec* ctx, const char* function, Fn&& fn) {
    // The NULL test comes first because the two after it read the context. A NULL context, a local
    // one, or one with something pending drops through to fn, and the client API gives its own
    // answer. Example: CvbEndReport on a server context with nothing begun returns the
    // CVNAPI_CONTEXT_BUSY refusal, with "CvnEndReport" as the message's argument, and fn is not
    // run.
    if (ctx != nullptr && ctx->local == 0 && ctx->pending == CVN_PENDING_IDLE)
        return cvn::api::report_refusal(ctx, CVNAPI_CONTEXT_BUSY, CVN_MSG_ERROR, function, CVN_ARG_STRING);
    return fn();
}

// The client API archives and restores by context alone: the names are
// trimmed as every export's are, the value and the flag go nowhere.
Status by_context_alone(CvnContextRec* ctx, char* app, char* db, std::int32_t (*fn)(CVN_HCTX)) {
    // Both trims run before the context is looked at, so the caller's name buffers are trimmed
    // even when the handle gives a NULL context.
    trim_name(app);
    trim_name(db);
    // fn gets the context and nothing else, so app and db do not choose what is archived or
    // restored.
    return fn(ctx);
}

// A record's sub-list: its kind, count and bytes.
struct SubList {
    // The number the pending list is filed under when it reaches produce_list: 10 for databases,
    // 25 for requests and 15 for dimensions in the exports below.
    std::uint16_t kind;
    // Entries, not bytes. It has to agree with bytes, since the two are handed on separately and
    // nothing here checks one against the other.
    std::uint32_t count;
    // Borrowed from the C record, so it is good only while record_with_list still holds that
    // record.
    const void* from;
    // Zero means there is nothing to copy; from is then not read.
    std::size_t bytes;
};

// A record going out with a sub-list: the record is cleared, filled by the
// map, and its sub-list copied into a pending list of its own (the count
// written to *n); the C record is freed. The copy's allocation failing
// returns its number, with nothing kept.
template <class CRecord, class Call, class Sub>
Status record_with_list(CvnContextRec* ctx, RecordMap map, void* basic, std::size_t basic_size,
                        std::int16_t* n, Call&& call, Sub&& sub) {
    // Starts as NULL so that a call which succeeds without handing over a record can be told apart
    // further down.
    CRecord* handed = nullptr;
    // The call is made for a NULL context too, so that the client API supplies the error number
    // for it.
    const std::int32_t rc = call(&handed);
    // On a failure neither the Basic record nor *n has been touched, so the caller's old values
    // stay. The ctx test also guards the ctx->instance read that follows.
    if (rc != 0 || ctx == nullptr) return rc;
    // Ownership is taken before anything else can return, so the record is released on each path
    // below, a failed allocation included.
    const InstanceBlock<CRecord> record = owned(ctx->instance, handed);
    // Clearing first gives zeros in whatever the map does not fill, and a wholly cleared record
    // when the call succeeded but handed nothing over.
    if (basic != nullptr) std::memset(basic, 0, basic_size);
    // Set to zero this early so that the two early returns below, no record and no memory, both
    // report an empty list.
    if (n != nullptr) *n = 0;
    // Success without a record is not an error here: the caller gets the cleared record and a
    // count of 0, and no pending list is made.
    if (record == nullptr) return Status();
    if (basic != nullptr) to_basic(map, record.get(), basic, basic_size);
    // The list is described by pointer, not copied, so record must stay alive until the memcpy is
    // done.
    const SubList list = sub(*record);
    // Stays NULL for an empty sub-list. An application with no databases gives 0 * 9 = 0 bytes, so
    // nothing is allocated and produce_list gets a NULL block with a count of 0.
    void* copy = nullptr;
    if (list.bytes != 0) {
        // A failure here comes after the Basic record was filled, so the caller can see a complete
        // record together with an error number and a count of 0.
        if (const Status s = alloc_cleared(*ctx->instance, list.bytes, 1, &copy); !s.ok()) return s;
        // A real copy is needed because the pending list is still wanted after this function
        // returns, while the bytes at list.from go when the record is freed.
        std::memcpy(copy, list.from, list.bytes);
    }
    std::uint32_t answer = 0;
    // The block is handed over with this call and not freed here afterwards. The plain Status()
    // passed in says that the fetch itself worked, which the rc test above has already settled.
    const Status result = produce_list(*ctx, Status(), list.kind, list.count, copy, &answer);
    // Written whether or not result is a success; answer began at 0, so that is what goes out if
    // produce_list leaves it alone. The cast is there because Basic receives the count as a 16-bit
    // Integer.
    if (n != nullptr) *n = static_cast<std::int16_t>(answer);
    return result;
}

}  // namespace

// The plain exports: name, Basic parameters (the context first, named c),
// the C call (ctx is the context, NULL for a NULL or dead handle).
#define CVB_PLAIN_EXPORTS(X)                                                                                \
    X(CvbListApplications, (int32_t c, int16_t * n),                                                        \
      list_out(ctx, 9, n, [&](uint16_t* k, CvnAppName** a) { return CvnListApplications(ctx, k, a); }))     \
    X(CvbListDatabases, (int32_t c, char* app, int16_t* n),                                                 \
      list_out(ctx, 7, n, [&](uint16_t* k, CvnAppDb** a) { return CvnListDatabases(ctx, T(app), k, a); }))  \
    X(CvbListCurrencyDatabases, (int32_t c, char* app, int16_t* n),                                         \
      list_out(ctx, 8, n,                                                                                   \
               [&](uint16_t* k, CvnAppDb** a) { return CvnListCurrencyDatabases(ctx, T(app), k, a); }))     \
    X(CvbLoadApplication, (int32_t c, char* app), CvnLoadApplication(ctx, T(app)))                          \
    X(CvbUnloadApplication, (int32_t c, char* app), CvnUnloadApplication(ctx, T(app)))                      \
    X(CvbCreateApplication, (int32_t c, char* app), CvnCreateApplication(ctx, T(app)))                      \
    X(CvbDeleteApplication, (int32_t c, char* app), CvnDeleteApplication(ctx, T(app)))                      \
    X(CvbLoadDatabase, (int32_t c, char* app, char* db), CvnLoadDatabase(ctx, T(app), T(db)))               \
    X(CvbUnloadDatabase, (int32_t c, char* app, char* db), CvnUnloadDatabase(ctx, T(app), T(db)))           \
    X(CvbDeleteDatabase, (int32_t c, char* app, char* db), CvnDeleteDatabase(ctx, T(app), T(db)))           \
    X(CvbValidateDB, (int32_t c, char* app, char* db), CvnValidateDB(ctx, T(app), T(db)))                   \
    X(CvbArchiveEnd, (int32_t c, char* app, char* db), CvnArchiveEnd(ctx, T(app), T(db)))                   \
    X(CvbRenameApplication, (int32_t c, char* from, char* to), CvnRenameApplication(ctx, T(from), T(to)))   \
    X(CvbCopyApplication, (int32_t c, int32_t r, char* from, char* to),                                     \
      CvnCopyApplication(ctx, static_cast<uint32_t>(r), T(from), T(to)))                                    \
    X(CvbCreateDatabase, (int32_t c, char* app, char* db, int32_t type),                                    \
      CvnCreateDatabase(ctx, T(app), T(db), I(type)))                                                       \
    X(CvbRenameDatabase, (int32_t c, char* app, char* from, char* to),                                      \
      CvnRenameDatabase(ctx, T(app), T(from), T(to)))                                                       \
    X(CvbArchiveBegin, (int32_t c, char* app, char* db, char* file),                                        \
      CvnArchiveBegin(ctx, T(app), T(db), T(file)))                                                         \
    X(CvbCopyDatabase, (int32_t c, int32_t r, char* app_from, char* app_to, char* db_from, char* db_to),    \
      CvnCopyDatabase(ctx, static_cast<uint32_t>(r), T(app_from), T(app_to), T(db_from), T(db_to)))         \
    X(CvbClearDatabase, (int32_t c), CvnClearDatabase(ctx))                                                 \
    X(CvbCommitDatabase, (int32_t c), CvnCommitDatabase(ctx))                                               \
    X(CvbQueryDatabaseMembers, (int32_t c, char* query), CvnQueryDatabaseMembers(ctx, query))               \
    X(CvbArchive, (int32_t c, char* app, char* db, char* /*value*/, int32_t /*flag*/),                      \
      by_context_alone(ctx, app, db, CvnArchive))                                                           \
    X(CvbRestore, (int32_t c, char* app, char* db, char* /*value*/, int32_t /*flag*/),                      \
      by_context_alone(ctx, app, db, CvnRestore))                                                           \
    X(CvbExport, (int32_t c, char* app, char* db, char* path, int32_t option, int32_t flag),                \
      CvnExport(ctx, T(app), T(db), path, I(option), B(flag)))                                              \
    X(CvbGetApplicationState, (int32_t c, char* app, void* state),                                          \
      record_out<CvnAppState>(ctx, kAppStateMap, state, sizeof(BasicAppState),                              \
                              [&](CvnAppState** s) { return CvnGetApplicationState(ctx, T(app), s); }))     \
    X(CvbGetApplicationInfoEx, (int32_t c, char* app, int16_t* n),                                          \
      list_out(ctx, 24, n,                                                                                  \
               [&](uint16_t* k, CvnAppInfoEx** a) { return CvnGetApplicationInfoEx(ctx, T(app), k, a); }))  \
    X(CvbGetDatabaseState, (int32_t c, char* app, char* db, void* state),                                   \
      record_out<CvnDbState>(ctx, kDbStateMap, state, sizeof(BasicDbState),                                 \
                             [&](CvnDbState** s) { return CvnGetDatabaseState(ctx, T(app), T(db), s); }))   \
    X(CvbGetDimensionInfo, (int32_t c, char* member, int16_t* n),                                           \
      list_out(                                                                                             \
          ctx, 26, n,                                                                                       \
          [&](uint32_t* k, CvnDimInfo** a) { return CvnGetDimensionInfo(ctx, T(member), k, a); }, true))    \
    X(CvbGetDatabaseNote, (int32_t c, char* app, char* db, char* buf, int32_t len),                         \
      text_out_of(ctx, buf, len, [&](char** t) { return CvnGetDatabaseNote(ctx, T(app), T(db), t); }))      \
    X(CvbSetDatabaseNote, (int32_t c, char* app, char* db, char* note),                                     \
      CvnSetDatabaseNote(ctx, T(app), T(db), note))                                                         \
    X(CvbLoadAlias, (int32_t c, char* table, char* source), CvnLoadAlias(ctx, table, source))               \
    X(CvbRemoveAlias, (int32_t c, char* table), CvnRemoveAlias(ctx, table))                                 \
    X(CvbSetAlias, (int32_t c, char* table), CvnSetAlias(ctx, table))                                       \
    X(CvbClearAliases, (int32_t c), CvnClearAliases(ctx))                                                   \
    X(CvbListAliases, (int32_t c, int16_t * n),                                                             \
      list_out(ctx, 18, n, [&](uint16_t* k, char** a) { return CvnListAliases(ctx, k, a); }))               \
    X(CvbDisplayAlias, (int32_t c, char* table, int16_t* n),                                                \
      list_out(ctx, 19, n, [&](uint16_t* k, char** a) { return CvnDisplayAlias(ctx, table, k, a); }))       \
    X(CvbGetAlias, (int32_t c, char* buf, int32_t len),                                                     \
      text_out_of(ctx, buf, len, [&](char** t) { return CvnGetAlias(ctx, t); }))                            \
    X(CvbGetMemberInfo, (int32_t c, char* member, void* info),                                              \
      record_out<CvnServerMemberInfo>(                                                                      \
          ctx, kServerMemberMap, info, sizeof(BasicServerMember),                                           \
          [&](CvnServerMemberInfo** i) { return CvnGetMemberInfo(ctx, T(member), i); }))                    \
    X(CvbGetCurrencyRateInfo, (int32_t c, int16_t * n),                                                     \
      list_out(ctx, 20, n,                                                                                  \
               [&](int32_t* k, CvnCurrencyRateInfo** a) { return CvnGetCurrencyRateInfo(ctx, k, a); }))     \
    X(CvbReport, (int32_t c, int32_t output, int32_t flag, char* script),                                   \
      CvnReport(ctx, B(output), B(flag), script))                                                           \
    X(CvbUpdate, (int32_t c, int32_t store, int32_t unlock, char* script),                                  \
      CvnUpdate(ctx, B(store), B(unlock), script))                                                          \
    X(CvbBeginReport, (int32_t c, int32_t output, int32_t flag), CvnBeginReport(ctx, B(output), B(flag)))   \
    X(CvbBeginUpdate, (int32_t c, int32_t store, int32_t unlock), CvnBeginUpdate(ctx, B(store), B(unlock))) \
    X(CvbEndReport, (int32_t c), begun(ctx, "CvnEndReport", [&] { return CvnEndReport(ctx); }))             \
    X(CvbEndUpdate, (int32_t c), begun(ctx, "CvnEndUpdate", [&] { return CvnEndUpdate(ctx); }))             \
    X(CvbSendString, (int32_t c, char* text),                                                               \
      begun(ctx, "CvnSendString", [&] { return CvnSendString(ctx, text); }))                                \
    X(CvbCalc, (int32_t c, int32_t server_process, char* script), CvnCalc(ctx, B(server_process), script))  \
    X(CvbBeginCalc, (int32_t c, int32_t server_process), CvnBeginCalc(ctx, B(server_process)))              \
    X(CvbEndCalc, (int32_t c), begun(ctx, "CvnEndCalc", [&] { return CvnEndCalc(ctx); }))                   \
    X(CvbDefaultCalc, (int32_t c), CvnDefaultCalc(ctx))                                                     \
    X(CvbSetDefaultCalc, (int32_t c, char* script), CvnSetDefaultCalc(ctx, script))                         \
    X(CvbGetDefaultCalc, (int32_t c, char* buf, int32_t len),                                               \
      text_out_of(ctx, buf, len, [&](char** t) { return CvnGetDefaultCalc(ctx, t); }))                      \
    X(CvbCancelProcess, (int32_t c), begun(ctx, "CvnCancelProcess", [&] { return CvnCancelProcess(ctx); })) \
    X(CvbReportFile,                                                                                        \
      (int32_t c, int32_t source, char* app, char* db, char* script, int32_t output, int32_t flag),         \
      CvnReportFile(ctx, source_context(source), T(app), T(db), script, B(output), B(flag)))                \
    X(CvbUpdateFile,                                                                                        \
      (int32_t c, int32_t source, char* app, char* db, char* file, int32_t store, int32_t unlock),          \
      CvnUpdateFile(ctx, source_context(source), T(app), T(db), file, B(store), B(unlock)))                 \
    X(CvbCalcFile, (int32_t c, int32_t source, char* app, char* db, char* script, int32_t server_process),  \
      CvnCalcFile(ctx, source_context(source), T(app), T(db), script, B(server_process)))                   \
    X(CvbSetDefaultCalcFile, (int32_t c, int32_t source, char* app, char* db, char* script),                \
      CvnSetDefaultCalcFile(ctx, source_context(source), T(app), T(db), script))                            \
    X(CvbBuildDimStart, (int32_t c), CvnBuildDimStart(ctx))

// The rows turn into functions at this point, so begun and by_context_alone have to be declared
// above it. To add a plain export, add a row. A row is split at commas outside parentheses: the
// parameter list needs its own parentheses, and a call such as one with two template arguments in
// angle brackets would have to be wrapped in another pair.
CVB_PLAIN_EXPORTS(CVB_DEFINE_EXPORT)

CVBAPI_API int32_t CvbGetProcessState(int32_t c, void* state) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        // The client API fills a record on this stack frame, so unlike the exports that are handed
        // a block there is nothing to free. The braces zero it before the call.
        CvnProcessState s{};
        const std::int32_t rc = CvnGetProcessState(ctx, &s);
        // The Basic record is written on success alone; after a failure it keeps what the caller
        // had in it.
        if (rc == 0 && ctx != nullptr && state != nullptr)
            to_basic(kProcessStateMap, &s, state, sizeof(BasicProcessState));
        return rc;
    });
}

// Gives two separate answers: the return value says whether the check could be made, and *valid
// says what the check found. A caller should read *valid only after a return of 0, because it is
// left unchanged otherwise.
CVBAPI_API int32_t CvbCheckMemberName(int32_t c, char* member, int16_t* valid) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        std::uint8_t flag = 0;
        const std::int32_t rc = CvnCheckMemberName(ctx, T(member), &flag);
        // The C call answers in a byte while Basic passed a 16-bit variable, so the flag goes
        // through boolean_out and is not stored directly.
        if (rc == 0 && ctx != nullptr && valid != nullptr) *valid = boolean_out(flag);
        return rc;
    });
}

// Returns two texts from one client call, each cut to its own buffer length. text_out_of serves
// the exports with a single text; here both blocks have to be taken over and copied out side by
// side.
CVBAPI_API int32_t CvbGetMemberCalc(int32_t c, char* member, char* formula, int32_t formula_length,
                                    char* last, int32_t last_length) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        // The lengths arrive as 32-bit Basic arguments and are brought to 16 bits first, so the
        // zero test below looks at the same values that text_out is given later.
        const std::uint16_t n1 = length_arg(formula_length);
        const std::uint16_t n2 = length_arg(last_length);
        // One zero length is enough to skip the client call for both texts. Example: with n1 = 256
        // and n2 = 0 both buffers become empty strings and the return is success, although the
        // formula had room. A buffer that is not NULL must have at least one byte, since the
        // terminator is written whatever its length says.
        if (n1 == 0 || n2 == 0) {
            if (formula != nullptr) formula[0] = '\0';
            if (last != nullptr) last[0] = '\0';
            return Status();
        }
        char* first = nullptr;
        char* second = nullptr;
        const std::int32_t rc = CvnGetMemberCalc(ctx, T(member), &first, &second);
        // After a failure both buffers keep their old contents; they are emptied only in the
        // zero-length case above.
        if (rc != 0 || ctx == nullptr) return rc;
        // Both blocks get an owner before either text is copied, so both are released on return.
        const InstanceBlock<char> calc = owned(ctx->instance, first);
        const InstanceBlock<char> last_calc = owned(ctx->instance, second);
        text_out(formula, n1, calc.get());
        text_out(last, n2, last_calc.get());
        return Status();
    });
}

// The states are read, overlaid with the Basic fields and written, so that
// the C fields the Basic record does not carry keep the server's values; a
// failed read starts from a cleared record.
CVBAPI_API int32_t CvbSetApplicationState(int32_t c, char* app, void* state) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        // With no context there is no instance to read from or reset, so the read is skipped and
        // the client API's own answer for a NULL context is returned.
        if (ctx == nullptr) return CvnSetApplicationState(nullptr, app, nullptr);
        CvnAppState* handed = nullptr;
        // Zeroed, because this is what the Basic fields are laid over if the read below fails.
        CvnAppState out{};
        // The result of this read is not reported to the caller. It only decides whether the
        // server's values or the cleared record form the base for the write.
        const std::int32_t got = CvnGetApplicationState(ctx, T(app), &handed);
        // The block is owned for the length of this if statement and released right after it. That
        // is fine because the record is copied by value into out.
        if (const InstanceBlock<CvnAppState> read = owned(ctx->instance, handed); got == 0 && read != nullptr)
            out = *read;
        // Done after a good read as well as a failed one, and before the write, so that what the
        // helper read left on the instance's stack is not mixed with the outcome of the call the
        // caller asked for.
        reset_stack(ctx->instance);
        // The order matters: laid over the server's values, the mapped fields win and the rest
        // survive. Reading after this step would wipe out the caller's changes.
        if (state != nullptr) from_basic(kAppStateMap, state, &out);
        // With no Basic record the client API gets NULL, not the values just read, so the server's
        // own state is not sent back to it as if it were a change.
        return CvnSetApplicationState(ctx, app, state != nullptr ? &out : nullptr);
    });
}

// Follows the same read, overlay and write order as CvbSetApplicationState, but works inside the
// block the client API handed over. This record's entries can run on past the struct, and copying
// the struct by value would leave the later ones behind.
CVBAPI_API int32_t CvbSetDatabaseState(int32_t c, char* app, char* db, void* state) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        if (ctx == nullptr) return CvnSetDatabaseState(nullptr, app, db, nullptr);
        CvnDbState* handed = nullptr;
        CvnDbState cleared{};
        // Points at the zeroed local record until a successful read replaces it, so the lines
        // below need no separate case for a failed read.
        CvnDbState* out = &cleared;
        // Both conditions matter: a return of 0 with no block still falls back to the cleared
        // record.
        const bool have = CvnGetDatabaseState(ctx, T(app), T(db), &handed) == 0 && handed != nullptr;
        // Must stay in scope until CvnSetDatabaseState has returned, since out may point into this
        // block.
        const InstanceBlock<CvnDbState> read = owned(ctx->instance, handed);
        reset_stack(ctx->instance);
        if (have) out = read.get();
        // The record holds the entries the server sent (one at least): a
        // larger count from the Basic record would send bytes past its end.
        const std::uint32_t held = std::max<std::uint32_t>(out->entry_count, 1);
        // The number of entries held is noted before this line because the overlay can replace
        // entry_count with the caller's figure.
        if (state != nullptr) from_basic(kDbStateMap, state, out);
        // Example: the server sent 3 entries and the Basic record says 10, so held is 3 and the
        // count goes back to 3; a Basic count of 2 stays 2. After a failed read the cleared count
        // of 0 gives held = 1, the one entry the struct itself has room for, and a Basic count of
        // 5 becomes 1.
        if (out->entry_count > held) out->entry_count = held;
        return CvnSetDatabaseState(ctx, app, db, state != nullptr ? out : nullptr);
    });
}

// Records with a sub-list: the record goes out, the sub-list is copied into
// a pending list of its own, the C record is freed.
CVBAPI_API int32_t CvbGetApplicationInfo(int32_t c, char* app, void* info, int16_t* n) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        // The record type has to be spelled out, as it cannot be deduced from the two lambdas.
        return record_with_list<CvnAppInfo>(
            ctx, kAppInfoMap, info, sizeof(BasicAppInfo), n,
            [&](CvnAppInfo** r) { return CvnGetApplicationInfo(ctx, T(app), r); },
            [](const CvnAppInfo& r) {
                // A database entry takes 9 bytes, so 3 databases make a list of 27. The count is
                // widened to size_t before the multiplication so that the product is worked out at
                // full width.
                return SubList{10, r.db_count, r.databases, std::size_t{r.db_count} * 9};
            });
    });
}

// The caller gets the database's record in info and its requests as a separate pending list, whose
// count goes to *n.
CVBAPI_API int32_t CvbGetDatabaseInfo(int32_t c, char* app, char* db, void* info, int16_t* n) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        return record_with_list<CvnUtilDbInfo>(
            ctx, kDbInfoMap, info, sizeof(BasicDbInfo), n,
            [&](CvnUtilDbInfo** r) { return CvnGetDatabaseInfo(ctx, T(app), T(db), r); },
            [](const CvnUtilDbInfo& r) {
                // The number of requests is a constant, not a field of the record, so the whole
                // array is copied however much of it is in use. The sizeof is right only while
                // requests is an array member; if it became a pointer, it would give the pointer's
                // size.
                return SubList{25, NXUTIL_DBINFO_REQUESTS, r.requests, sizeof r.requests};
            });
    });
}

// Works like CvbGetDatabaseInfo, except that the length of the list depends on the database: there
// is one entry for each dimension the record counts.
CVBAPI_API int32_t CvbGetDatabaseStats(int32_t c, char* app, char* db, void* stats, int16_t* n) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        return record_with_list<CvnUtilDbStats>(
            ctx, kDbStatsMap, stats, sizeof(BasicDbStats), n,
            [&](CvnUtilDbStats** r) { return CvnGetDatabaseStats(ctx, T(app), T(db), r); },
            [](const CvnUtilDbStats& r) {
                // The entries are copied in their C layout, unlike the record itself, which goes
                // through kDbStatsMap. With 4 dimensions the block is 4 * sizeof(CvnUtilDimStats)
                // bytes, and a change to that struct changes what is put on the pending list.
                return SubList{15, r.dimension_count, r.dimensions,
                               std::size_t{r.dimension_count} * sizeof(CvnUtilDimStats)};
            });
    });
}
