// The thirteen CvnDTAPI exports: thin shells over the report context. Each
// checks its handle against the live contexts before touching it, runs one
// context operation inside the one guard, and returns the number the
// interface promises; a failure is recorded in the context's last-error
// record and no exception crosses the boundary.
#include <cstdint>
#include <cstring>
#include <memory>

#include "cvn/export_guard.hpp"
#include "cvn/live_handles.hpp"
#include "cvndtapi.h"
#include "report_context.hpp"

using cvn::Status;
using cvn::dtapi::ReportContext;

namespace {

// The contexts made by CvnDTAPIInit and not yet ended by CvnDTAPIExit, by
// handle: a handle ended is refused for good (cvn/live_handles.hpp).
cvn::LiveHandles<ReportContext>& live_contexts() {
    // A local static is made on first use, so the table is ready however early an export is
    // called, and its construction is thread-safe.
    static cvn::LiveHandles<ReportContext> contexts;
    return contexts;
}

// Only the handle's value is used, never what it points to, so a stale or invented handle can be
// looked up without touching memory.
std::uintptr_t number_of(CVNDT_HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

ReportContext* live(CVNDT_HANDLE handle) {
    return live_contexts().find(number_of(handle));
}

// Records a failure; a record that cannot be made gives 900005.
std::int32_t report(ReportContext& ctx, std::int32_t number, std::string text) noexcept {
    // Making the record may need memory for its text. The function is noexcept, so an exception
    // leaving it would end the process; it is turned into a number instead.
    try {
        ctx.record_error(number, std::move(text));
        return number;
    } catch (...) {
        return CVNDT_NO_ERROR_RECORD;
    }
}

// Close, GetInfo and SetInfo pass No, so an earlier failure can still be read after them; the
// other guarded functions start with an empty record.
enum class Clear { No, Yes };

// The one guard: the handle check, the last-error record cleared where the
// function does so, and every failure recorded. A failing step's status
// comes with the context's failure text. Memory that cannot be had is the
// out-of-memory status of the session block's allocator (with the default
// text); `unexpected` is the text of any other unexpected failure (null:
// the default text).
template <class Body>
std::int32_t guarded(CVNDT_HANDLE handle, Clear clear, const char* unexpected, Body&& body) noexcept {
    // Done ahead of the guard because without a live context there is no record to write a failure
    // to.
    ReportContext* ctx = live(handle);
    if (ctx == nullptr) return CVNDT_NULL_ARGUMENT;
    return cvn::guard(
        {cvn::dtapi::kOutOfMemory, CVNDT_UNEXPECTED},
        [&]() -> std::int32_t {
            // Cleared before the body runs, so that what the record holds afterwards comes from
            // this call.
            if (clear == Clear::Yes) ctx->clear_error();
            const Status s = body(*ctx);
            if (s.ok()) return 0;
            // The status carries only the number; the text is taken from the context, so a body
            // that fails has to leave its text there first.
            return report(*ctx, s.code(), ctx->failure().text);
        },
        [&](std::int32_t code) noexcept {
            if (code == cvn::dtapi::kOutOfMemory) return report(*ctx, code, "");
            // With no text given, record_error() fills in its default, here "Error Number =
            // 900004, No message string available."
            return report(*ctx, code, unexpected != nullptr ? unexpected : "");
        });
}

}  // namespace

CVNDTAPI_API int32_t CvnDTAPIInit(int32_t /*reserved*/, CVNDT_HANDLE* handle) {
    if (handle == nullptr) return CVNDT_NULL_ARGUMENT;
    *handle = nullptr;
    // No context to record a failure on: a context that cannot be made is
    // answered as the interface answers a null handle.
    return cvn::guard({CVNDT_NULL_ARGUMENT, CVNDT_NULL_ARGUMENT}, [handle] {
        // The table takes over the context, and the handle is written only once that has
        // succeeded; a failure on the way leaves the caller's handle null.
        auto ctx = std::make_unique<ReportContext>(cvn::dtapi::read_context_settings());
        *handle = reinterpret_cast<CVNDT_HANDLE>(live_contexts().enter(std::move(ctx)));
        return Status();
    });
}

CVNDTAPI_API int32_t CvnDTAPIExit(CVNDT_HANDLE handle) {
    // The handle leaves the table before the context is destroyed: a second call with it gets
    // 900001, and no look-up can reach a context that is being torn down.
    std::unique_ptr<ReportContext> ctx = live_contexts().take(number_of(handle));
    if (ctx == nullptr) return CVNDT_NULL_ARGUMENT;
    // The context closes what it still holds as it goes; the handle is
    // ended either way, and a fault there answers as elsewhere.
    return cvn::guard({cvn::dtapi::kOutOfMemory, CVNDT_UNEXPECTED}, [&] {
        // Destroyed here rather than at the end of the function, so that the work of the
        // destructor runs inside the guard.
        ctx.reset();
        return Status();
    });
}

CVNDTAPI_API int32_t CvnDTAPIClose(CVNDT_HANDLE handle) {
    // The context itself stays live and its handle valid: a new connection can be set on it. Only
    // CvnDTAPIExit ends the handle.
    return guarded(handle, Clear::No, "Caught unknown exception in CvnDTAPIClose().", [](ReportContext& ctx) {
        ctx.close();
        return Status();
    });
}

CVNDTAPI_API int32_t CvnDTAPIConnect(CVNDT_HANDLE handle) {
    return guarded(handle, Clear::Yes, "Caught unknown exception in CvnDTAPIConnect().",
                   [](ReportContext& ctx) { return ctx.connect(); });
}

CVNDTAPI_API int32_t CvnDTAPIExecuteReport(CVNDT_HANDLE handle, int32_t index) {
    // The index is handed on as it came; no range check is made at this level.
    return guarded(handle, Clear::Yes, "Caught unknown exception in CvnDTAPIExecuteReport().",
                   [index](ReportContext& ctx) { return ctx.execute_report(index); });
}

CVNDTAPI_API int32_t CvnDTAPIGetColumns(CVNDT_HANDLE handle, CvnDTColumnInfo*** infos, int32_t* count) {
    // The outputs are reset before the handle is checked, so a caller that ignores the result
    // finds null and 0 even after a refused handle.
    if (infos != nullptr) *infos = nullptr;
    if (count != nullptr) *count = 0;
    return guarded(handle, Clear::Yes, "Caught unknown exception in CvnDTAPIGetColumns().",
                   [infos, count](ReportContext& ctx) {
                       // Checked inside the guard rather than before it, so that the failure also
                       // lands in the context's last-error record.
                       if (infos == nullptr || count == nullptr) return ctx.fail(CVNDT_NULL_ARGUMENT, "");
                       std::span<CvnDTColumnInfo* const> list;
                       // The outputs are set only after success. The array and the infos stay the
                       // context's; the cast removes const because the interface lets the caller
                       // change some fields of an info.
                       if (Status s = ctx.columns(list); !s.ok()) return s;
                       *infos = const_cast<CvnDTColumnInfo**>(list.data());
                       *count = static_cast<int32_t>(list.size());
                       return Status();
                   });
}

CVNDTAPI_API int32_t CvnDTAPIGetData(CVNDT_HANDLE handle, CvnDTDataCell*** cells, int32_t* rows,
                                     int32_t* columns) {
    // Each output is reset on its own, since any of the three may be null at this point.
    if (cells != nullptr) *cells = nullptr;
    if (rows != nullptr) *rows = 0;
    if (columns != nullptr) *columns = 0;
    return guarded(handle, Clear::Yes, "Caught unknown exception in CvnDTAPIGetData().",
                   [cells, rows, columns](ReportContext& ctx) {
                       // All three outputs are required, and this is settled before get_data()
                       // runs, so a call that could not hand over a block does not ask for one.
                       if (cells == nullptr || rows == nullptr || columns == nullptr)
                           return ctx.fail(CVNDT_NULL_ARGUMENT, "");
                       ReportContext::Block block;
                       if (Status s = ctx.get_data(block); !s.ok()) return s;
                       *cells = block.cells;
                       *rows = block.rows;
                       *columns = block.columns;
                       return Status();
                   });
}

// Stands outside the guard, because it must report the record without changing it: reading it
// twice gives the same answer. Either output may be null when the caller wants only the other.
CVNDTAPI_API int32_t CvnDTAPIGetError(CVNDT_HANDLE handle, int32_t* number, char* text, int32_t size) {
    if (number != nullptr) *number = 0;
    if (text != nullptr && size > 0) text[0] = '\0';
    ReportContext* ctx = live(handle);
    if (ctx == nullptr) return CVNDT_NULL_ARGUMENT;
    if (number != nullptr) *number = ctx->last_error().number;
    // A size of 0 or less writes no text at all, while the number is still given. The test also
    // keeps the subtraction below from wrapping around.
    if (text != nullptr && size > 0) {
        const std::string& t = ctx->last_error().text;
        // With a size of 10 and a text of 56 characters, 9 bytes are copied and the terminator
        // goes to text[9]. The cut counts bytes, not characters.
        const std::size_t n = std::min(t.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(text, t.data(), n);
        text[n] = '\0';
    }
    return 0;
}

CVNDTAPI_API int32_t CvnDTAPIGetFilterData(CVNDT_HANDLE handle, const CvnDTColumnInfo* info, char*** values,
                                           int32_t* count) {
    if (values != nullptr) *values = nullptr;
    if (count != nullptr) *count = 0;
    return guarded(handle, Clear::Yes, "Caught unknown exception in CvnDTAPIGetFilterData().",
                   [info, values, count](ReportContext& ctx) {
                       // `info` is not tested here but passed to the context as it is; only the
                       // two outputs are checked.
                       if (values == nullptr || count == nullptr) return ctx.fail(CVNDT_NULL_ARGUMENT, "");
                       std::span<char* const> list;
                       // With no values the caller gets a null pointer and the count 0, not the
                       // address of an empty array.
                       if (Status s = ctx.get_filter_data(info, list); !s.ok()) return s;
                       *values = list.empty() ? nullptr : const_cast<char**>(list.data());
                       *count = static_cast<int32_t>(list.size());
                       return Status();
                   });
}

CVNDTAPI_API int32_t CvnDTAPIGetInfo(CVNDT_HANDLE handle, CvnDTInfo* info) {
    // A null record is answered without an entry in the last-error record, unlike in
    // CvnDTAPISetInfo, which records it.
    if (info == nullptr || live(handle) == nullptr) return CVNDT_NULL_ARGUMENT;
    return guarded(handle, Clear::No, nullptr, [info](ReportContext& ctx) {
        // Before a connection is set this leaves the caller's record as it was and the function
        // still returns 0, so success alone does not mean the record was filled.
        ctx.get_info(*info);
        return Status();
    });
}

CVNDTAPI_API int32_t CvnDTAPIGetReports(CVNDT_HANDLE handle, CvnDTReport*** reports, int32_t* count) {
    if (reports != nullptr) *reports = nullptr;
    if (count != nullptr) *count = 0;
    return guarded(handle, Clear::Yes, "Caught unknown exception in CvnDTAPIGetReports().",
                   [reports, count](ReportContext& ctx) {
                       // A missing output is recorded as a failure, after the guard has cleared
                       // the previous one.
                       if (reports == nullptr || count == nullptr) return ctx.fail(CVNDT_NULL_ARGUMENT, "");
                       std::span<CvnDTReport* const> list;
                       // As with filter values, an empty list is handed out as null with the count
                       // 0.
                       if (Status s = ctx.reports(list); !s.ok()) return s;
                       *reports = list.empty() ? nullptr : const_cast<CvnDTReport**>(list.data());
                       *count = static_cast<int32_t>(list.size());
                       return Status();
                   });
}

CVNDTAPI_API int32_t CvnDTAPISetConnection(CVNDT_HANDLE handle, const char* const* members, int32_t count,
                                           const char* connection) {
    return guarded(handle, Clear::Yes, "Caught unknown exception in CvnDTAPISetConnection.",
                   [members, count, connection](ReportContext& ctx) {
                       // Tested before the count, so a null array is reported as such even when
                       // the count is 0.
                       if (members == nullptr || connection == nullptr)
                           return ctx.fail(CVNDT_NULL_ARGUMENT, "NULL pointer received.");
                       if (count <= 0)
                           return ctx.fail(CVNDT_NOT_ALLOWED,
                                           "Invalid Parameters in CvnDTAPISetConnection()");
                       // The strings are copied, so the caller's array need not outlive the call.
                       std::vector<std::string> list;
                       for (int32_t i = 0; i < count; ++i) {
                           // A null member does not end the call: it is noted on the context and
                           // left out. {"a", null, "c"} with a count of 3 passes on two strings,
                           // so positions after the gap move up by one.
                           if (members[i] == nullptr) {
                               ctx.mark_member_missing();
                               continue;
                           }
                           list.emplace_back(members[i]);
                       }
                       return ctx.set_connection(list, connection);
                   });
}

CVNDTAPI_API int32_t CvnDTAPISetInfo(CVNDT_HANDLE handle, const CvnDTInfo* info) {
    // The earlier record is kept on success, but a null record given here replaces it with 900001.
    return guarded(handle, Clear::No, nullptr, [info](ReportContext& ctx) {
        if (info == nullptr) return ctx.fail(CVNDT_NULL_ARGUMENT, "NULL pointer received.");
        return ctx.set_info(*info);
    });
}

namespace {

using Address = void (*)();

// Brings exports of different signatures to one pointer type for the table. A caller has to cast
// an address back to the function's real type before calling through it.
template <class F>
Address address(F* f) {
    return reinterpret_cast<Address>(f);
}

// The rows stand in ordinal order without gaps, row i holding ordinal i + 1, because the look-up
// below indexes the table and does not search it. A new export goes at the end with the next
// number.
const CvnDTOrdinalEntry kOrdinals[] = {
    {1, "CvnDTAPIClose", address(&CvnDTAPIClose)},
    {2, "CvnDTAPIConnect", address(&CvnDTAPIConnect)},
    {3, "CvnDTAPIExecuteReport", address(&CvnDTAPIExecuteReport)},
    {4, "CvnDTAPIExit", address(&CvnDTAPIExit)},
    {5, "CvnDTAPIGetColumns", address(&CvnDTAPIGetColumns)},
    {6, "CvnDTAPIGetData", address(&CvnDTAPIGetData)},
    {7, "CvnDTAPIGetError", address(&CvnDTAPIGetError)},
    {8, "CvnDTAPIGetFilterData", address(&CvnDTAPIGetFilterData)},
    {9, "CvnDTAPIGetInfo", address(&CvnDTAPIGetInfo)},
    {10, "CvnDTAPIGetReports", address(&CvnDTAPIGetReports)},
    {11, "CvnDTAPIInit", address(&CvnDTAPIInit)},
    {12, "CvnDTAPISetConnection", address(&CvnDTAPISetConnection)},
    {13, "CvnDTAPISetInfo", address(&CvnDTAPISetInfo)},
};

}  // namespace

CVNDTAPI_API const CvnDTOrdinalEntry* CvnDTAPIOrdinalEntry(uint16_t ordinal) {
    // 0 has to be refused as well, since it would index the element before the table; 14 is past
    // the last row. Ordinal 4 gives row 3, CvnDTAPIExit. The entry is static, so the pointer stays
    // valid and is not to be freed.
    if (ordinal < 1 || ordinal > std::size(kOrdinals)) return nullptr;
    return &kOrdinals[ordinal - 1];
}
