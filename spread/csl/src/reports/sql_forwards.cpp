// SQL pass-through for add-ins: the SSSQL exports find the sheet's
// connection with the operation prologue (no automatic connection) and
// forward to the client API's SQL calls on the sheet's context. SSSQLExec
// also waits for the query (mode 1) or hands it to the process poll timer
// (mode 2); SSSQLDataReady turns the process state into a ready flag.
#include "export_guard.hpp"
#include "cvnapi_sqlsrv.h"
#include "messages.hpp"
#include "sheets.hpp"
#include "timers.hpp"

namespace cvn::sheet {

namespace {

// SSSQLExec's answer to a mode outside 1 to 3.
constexpr std::int32_t kBadExecMode = -25;
// SSSQLExec checks a mode against the first and the last of these three, so their values must stay
// contiguous and in this order.
constexpr std::uint16_t kModeWait = 1;
constexpr std::uint16_t kModeBackground = 2;
constexpr std::uint16_t kModeCallerPolls = 3;

// The prologue, then the call on the sheet's record.
template <class Forward>
Status on_sheet(std::uint16_t number, const char* sheet, Forward&& forward) {
    // The scope object lives until forward has returned, so it covers the client API call as well
    // as the prologue.
    OperationScope operation;
    // Stays null until the prologue fills it, which is why forward, taking a reference, runs only
    // after a good status.
    CslSheetConnection* s = nullptr;
    const Status rc = prologue(number, sheet, false, false, nullptr, &s);
    // A refusal goes back unchanged and forward never runs, so the caller's output arguments keep
    // what they held.
    if (!rc.ok()) return rc;
    return forward(*s);
}

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;
using cvn::Status;

// The connection number is unsigned 16-bit in the client API but handed out signed: 40000 reaches
// the caller as -25536. The exports that take it back as int32_t cast it to 16 unsigned bits,
// which gives 40000 again.
CVNSHEET_API int32_t SSSQLConnect(uint16_t number, uint8_t where, const char* sheet, CvnSqlConnectRec* record,
                                  int16_t* connection) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            // Starts at 0, and is copied out whatever the status, so a connect that fails without
            // setting a handle gives the caller 0.
            std::uint16_t handle = 0;
            const Status rc = cVNSQLConnect(s.context, where, &handle, record);
            if (connection != nullptr) *connection = static_cast<std::int16_t>(handle);
            return rc;
        });
    });
}

CVNSHEET_API int32_t SSSQLDisconnect(uint16_t number, uint8_t where, int32_t connection, const char* sheet) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            return cVNSQLDisconnect(s.context, where, static_cast<std::uint16_t>(connection));
        });
    });
}

CVNSHEET_API int32_t SSSQLExec(uint16_t number, uint8_t where, int32_t connection, const char* sheet,
                               CvnSqlConnectRec* record, uint16_t mode) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        // Tested before the prologue, so a bad mode starts no query and is answered the same
        // whether or not the sheet is connected.
        if (mode < kModeWait || mode > kModeCallerPolls) return kBadExecMode;
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            Status rc = cVNSQLExec(s.context, where, static_cast<std::uint16_t>(connection), record);
            // A query that did not start is neither waited for nor given to the timer.
            if (rc != 0) return rc;
            switch (mode) {
                case kModeWait: {
                    CvnProcessState state{};
                    // Seeded as running so that the loop body is entered and the server is asked
                    // at least once.
                    state.running = 1;
                    // The pause comes between polls and not before the first, so a query that is
                    // already done returns without delay. One that is done at the third poll has
                    // waited twice.
                    for (bool first = true; state.running != 0; first = false) {
                        if (!first) wait_between_polls();
                        rc = cVNSQLDataReady(s.context, where, &state);
                        // A failed poll ends the wait with its own status; the query is not
                        // cancelled here.
                        if (rc != 0) return rc;
                    }
                    return 0;
                }
                case kModeBackground:
                    // The sheet is marked before its timer starts. disconnect_sheet reads the same
                    // field to decide whether a running process stands in the way of a disconnect.
                    s.async_state = kAsyncSql;
                    start_poll_timer(s, kFirstPollMs);
                    // Here 0 says that the query was started, not that it has finished.
                    return 0;
                // Only mode 3 gets here, because the range check turned away the rest. No timer is
                // started and async_state stays as it was; the caller asks through SSSQLDataReady.
                default:
                    return 0;
            }
        });
    });
}

CVNSHEET_API int32_t SSSQLGetRows(uint16_t number, uint8_t where, uint16_t connection, const char* sheet,
                                  int32_t max_rows, char** rows, int16_t* received) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            std::uint16_t n = 0;
            const Status rc =
                cVNSQLGetRows(s.context, where, connection, static_cast<std::uint16_t>(max_rows), rows, &n);
            if (received != nullptr) *received = static_cast<std::int16_t>(n);
            return rc;
        });
    });
}

// The third argument has no effect: the state is asked for the sheet's context and where, not for
// a single connection.
CVNSHEET_API int32_t SSSQLDataReady(uint16_t number, uint8_t where, int32_t unused, const char* sheet,
                                    int32_t* ready) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        (void)unused;
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            CvnProcessState state{};
            const Status rc = cVNSQLDataReady(s.context, where, &state);
            // The flag is the reverse of the state: running 0 gives 1, and any other value gives
            // 0.
            if (ready != nullptr) *ready = state.running == 0 ? 1 : 0;
            return rc;
        });
    });
}

CVNSHEET_API int32_t SSSQLListDsn(uint16_t number, uint8_t where, const char* sheet, CvnDsnInfo** list,
                                  uint16_t* count) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            // The list and its count are handed on as the client API sets them; nothing is copied
            // or freed here.
            return CvnSQLListDsn(s.context, where, list, count);
        });
    });
}

CVNSHEET_API int32_t SSSQLGetDsn(uint16_t number, uint8_t where, const char* sheet, const CvnDsnInfo* source,
                                 CvnDsnInfo** list, uint16_t* count) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            return CvnSQLGetDsn(s.context, where, source, list, count);
        });
    });
}

// Unlike the other SQL exports this one takes no where argument, as the client API call behind it
// has none.
CVNSHEET_API int32_t SSSQLDatabases(uint16_t number, const char* sheet, CvnSqlConnectRec* record,
                                    char** names, uint16_t* count) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            return CvnSQLDatabases(s.context, record, names, count);
        });
    });
}

CVNSHEET_API int32_t SSSQLTables(uint16_t number, uint8_t where, const char* sheet, CvnSqlConnectRec* record,
                                 CvnSqlTable** list, uint16_t* count) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            return CvnSQLTables(s.context, where, record, list, count);
        });
    });
}

CVNSHEET_API int32_t SSSQLColumns(uint16_t number, uint8_t where, const char* sheet, CvnSqlConnectRec* record,
                                  CvnSqlColumn** list, uint16_t* count) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            return CvnSQLColumns(s.context, where, record, list, count);
        });
    });
}

CVNSHEET_API int32_t SSGetNumSQLColumns(uint16_t number, uint8_t where, int32_t connection, const char* sheet,
                                        int16_t* columns, uint8_t* multi_table) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            std::uint16_t n = 0;
            // multi_table is passed on as given, while the column count goes through a local so
            // that columns may be null.
            const Status rc = CvnGetNumSQLColumns(s.context, where, static_cast<std::uint16_t>(connection),
                                                  &n, multi_table);
            if (columns != nullptr) *columns = static_cast<std::int16_t>(n);
            return rc;
        });
    });
}

CVNSHEET_API int32_t SSGetSQLColumnDesc(uint16_t number, uint8_t where, int32_t connection, const char* sheet,
                                        int32_t column, CvnSqlColumn* description) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return on_sheet(number, sheet, [&](CslSheetConnection& s) -> Status {
            // Connection and column both narrow to the 16-bit numbers the client API takes, and
            // the description is written directly into the caller's record.
            return CvnGetSQLColumnDesc(s.context, where, static_cast<std::uint16_t>(connection),
                                       static_cast<std::uint16_t>(column), description);
        });
    });
}
