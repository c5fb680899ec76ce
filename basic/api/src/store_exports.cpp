// cvbapi's substitution variables, server objects, the local store and the
// server's logs. Each plain export is one row (forwarding.hpp does the
// rest); the variable exports, which build their C record from the Basic
// one, come first.
#include <cstring>

#include "cvbapi.h"
#include "cvnapi_objects.h"
#include "cvnapi_srvinfo.h"
#include "cvnapi_srvobj.h"
#include "forwarding.hpp"

using namespace cvn::basic;
using cvn::Status;

namespace {

// Which texts of the Basic variable record a call sends.
enum class Sends : std::uint8_t { All, NoValue, Scope };

// The C variable record from the Basic one: its texts trimmed in place and
// copied into a cleared record; the texts the call does not send stay empty.
// A NULL context or record gives NULL (the client API reports it).
const CvnVariableRec* variable_in(CvnContextRec* ctx, void* basic, Sends sends, CvnVariableRec& c) {
    // Returned before the Basic record is touched, so a bad context leaves its texts untrimmed.
    if (ctx == nullptr) return nullptr;
    // A non-NULL answer means that c has been filled; get_variable relies on this when it passes
    // &c itself.
    const CvnVariableRec* rec = record_in(kVariableMap, basic, c);
    if (rec == nullptr) return nullptr;
    // The unsent texts are wiped after the conversion, in the C record alone. The Basic record
    // keeps its value and name, though trimmed. NoValue leaves server, application, database and
    // name; Scope leaves the first three.
    if (sends != Sends::All) std::memset(c.value, 0, sizeof c.value);
    if (sends == Sends::Scope) std::memset(c.name, 0, sizeof c.name);
    return rec;
}

// Uses one record for both directions: c carries the server, application, database and name in,
// and the call puts its answer in the same record.
Status get_variable(CvnContextRec* ctx, void* basic) {
    CvnVariableRec c{};
    const CvnVariableRec* rec = variable_in(ctx, basic, Sends::NoValue, c);
    // Passes &c and not rec, because rec points to const and the call must be able to write its
    // answer.
    const std::int32_t rc = CvnGetVariable(ctx, rec != nullptr ? &c : nullptr);
    // to_basic clears the whole Basic record before filling it, so it must run on success alone;
    // after an error the program still has the record it sent, trimmed.
    if (rc == 0 && rec != nullptr) to_basic(kVariableMap, &c, basic, sizeof(BasicVariable));
    return rc;
}

// Lists the variables of a scope, given as a variable record whose name and value are ignored. The
// record c has to outlive list_out, since the lambda reads it through rec.
Status list_variables(CvnContextRec* ctx, void* scope, std::int16_t* n) {
    CvnVariableRec c{};
    const CvnVariableRec* rec = variable_in(ctx, scope, Sends::Scope, c);
    return list_out(ctx, 29, n,
                    [&](std::uint32_t* k, CvnVariableRec** a) { return CvnListVariables(ctx, rec, k, a); });
}

// The server's own log when the application name is empty.
const char* log_application(char* app) {
    // Trimmed before the test, so that a name of blanks alone counts as empty: "   " becomes ""
    // and then NULL. A NULL name stays NULL and so picks the server's log as well.
    trim_name(app);
    return app != nullptr && app[0] == '\0' ? nullptr : app;
}

}  // namespace

// A row gives the export's name, its parameter list and the expression that yields its status;
// ctx, T and B come from the forwarding macros. Rows that need a local C record use a lambda
// called on the spot, which keeps the record alive through the call. Application and database
// names go through T, while object names and paths are passed as they came, except in
// CvbGetObjectInfo, whose object name takes T too. CvbGetLogFile uses log_application instead, so
// an empty name means the server's log there; CvbDeleteLogFile has no such rule.
#define CVB_STORE_EXPORTS(X)                                                                                \
    X(CvbCreateVariable, (int32_t c, void* v), [&] {                                                        \
        CvnVariableRec r{};                                                                                 \
        return CvnCreateVariable(ctx, variable_in(ctx, v, Sends::All, r));                                  \
    }())                                                                                                    \
    X(CvbDeleteVariable, (int32_t c, void* v), [&] {                                                        \
        CvnVariableRec r{};                                                                                 \
        return CvnDeleteVariable(ctx, variable_in(ctx, v, Sends::NoValue, r));                              \
    }())                                                                                                    \
    X(CvbGetVariable, (int32_t c, void* v), get_variable(ctx, v))                                           \
    X(CvbListVariables, (int32_t c, void* scope, int16_t* n), list_variables(ctx, scope, n))                \
    X(CvbGetLocalPath,                                                                                      \
      (int32_t c, int32_t type, char* app, char* db, char* object, int32_t create, char* buf, int32_t len), \
      text_out_of(ctx, buf, len, [&](char** p) {                                                            \
          return CvnGetLocalPath(ctx, static_cast<uint32_t>(type), T(app), T(db), object, B(create), p);    \
      }))                                                                                                   \
    X(CvbListObjects, (int32_t c, int32_t type, char* app, char* db, int16_t* n),                           \
      list_out(ctx, 6, n, [&](uint16_t* k, CvnObjectInfo** a) {                                             \
          return CvnListObjects(ctx, static_cast<uint32_t>(type), T(app), T(db), k, a);                     \
      }))                                                                                                   \
    X(CvbGetObjectInfo, (int32_t c, int32_t type, char* app, char* db, char* object, void* record),         \
      record_out<CvnObjectInfo>(ctx, kObjectMap, record, sizeof(BasicObject), [&](CvnObjectInfo** r) {      \
          return CvnGetObjectInfo(ctx, static_cast<uint32_t>(type), T(app), T(db), T(object), r);           \
      }))                                                                                                   \
    X(CvbGetObject, (int32_t c, int32_t type, char* app, char* db, char* object, char* path, int32_t lock), \
      CvnGetObject(ctx, static_cast<uint32_t>(type), T(app), T(db), object, path, B(lock)))                 \
    X(CvbPutObject,                                                                                         \
      (int32_t c, int32_t type, char* app, char* db, char* object, char* path, int32_t unlock),             \
      CvnPutObject(ctx, static_cast<uint32_t>(type), T(app), T(db), object, path, B(unlock)))               \
    X(CvbLockObject, (int32_t c, int32_t type, char* app, char* db, char* object),                          \
      CvnLockObject(ctx, static_cast<uint32_t>(type), T(app), T(db), object))                               \
    X(CvbUnlockObject, (int32_t c, int32_t type, char* app, char* db, char* object),                        \
      CvnUnlockObject(ctx, static_cast<uint32_t>(type), T(app), T(db), object))                             \
    X(CvbCreateObject, (int32_t c, int32_t type, char* app, char* db, char* object),                        \
      CvnCreateObject(ctx, static_cast<uint32_t>(type), T(app), T(db), object))                             \
    X(CvbDeleteObject, (int32_t c, int32_t type, char* app, char* db, char* object),                        \
      CvnDeleteObject(ctx, static_cast<uint32_t>(type), T(app), T(db), object))                             \
    X(CvbRenameObject, (int32_t c, int32_t type, char* app, char* db, char* from, char* to),                \
      CvnRenameObject(ctx, static_cast<uint32_t>(type), T(app), T(db), from, to))                           \
    X(CvbCopyObject,                                                                                        \
      (int32_t c, int32_t destination, int32_t type, char* app_from, char* app_to, char* db_from,           \
       char* db_to, char* from, char* to),                                                                  \
      CvnCopyObject(ctx, source_context(destination), static_cast<uint32_t>(type), T(app_from), T(app_to),  \
                    T(db_from), T(db_to), from, to))                                                        \
    X(CvbGetLogFile, (int32_t c, char* app, int32_t value, char* path),                                     \
      CvnGetLogFile(ctx, log_application(app), static_cast<uint32_t>(value), path))                         \
    X(CvbDeleteLogFile, (int32_t c, char* app), CvnDeleteLogFile(ctx, T(app)))                              \
    X(CvbWriteToLogFile, (int32_t c, int32_t flag, char* text),                                             \
      CvnWriteToLogFile(ctx, static_cast<uint8_t>(flag), text))

// Turns the rows into function definitions, so a new export needs one more row and no code here. A
// comma inside a row must stand within parentheses, because the preprocessor does not count braces
// as grouping and would split the row there. A row that is not the last must end in a backslash.
CVB_STORE_EXPORTS(CVB_DEFINE_EXPORT)
