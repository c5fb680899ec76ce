// The drill-through bridge: a drill-through context for the first
// drill-through link of a grid's link table, and the client's report list,
// columns and rows re-laid into arrays of the layer's allocator.
#include <cstring>
#include <limits>
#include <vector>

#include "cvndtapi.h"
#include "cvngrid.h"
#include "dt_records.hpp"
#include "guard.hpp"

namespace cvn::grid {

namespace {

// A text of a fixed field into another, cut to fit with its NUL.
template <std::size_t N, std::size_t M>
void copy_text(char (&to)[N], const char (&from)[M]) noexcept {
    // Clearing the whole target first supplies the closing NUL and leaves no old bytes after the
    // text. With N = 4, the text "abcdef" goes in as "abc" and the fourth byte stays NUL.
    std::memset(to, 0, N);
    std::size_t n = 0;
    while (n + 1 < N && n < M && from[n] != '\0') ++n;
    // The scan stops at N - 1 characters, at the end of the source field or at its NUL, whichever
    // comes first, so a source field filled to its last byte is not read past its end.
    std::memcpy(to, from, n);
}

// An array of count records of the layer's allocator; null when it cannot
// be had.
template <class Record>
Record* new_array(std::int32_t count) noexcept {
    // A negative count must be turned away before the cast to unsigned would make it huge. The
    // second test keeps the byte size within the allocator's 32-bit argument: for a record of 100
    // bytes the largest count that passes is 21474836.
    if (count <= 0 ||
        static_cast<std::uint64_t>(count) > std::numeric_limits<std::int32_t>::max() / sizeof(Record))
        return nullptr;
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(count * sizeof(Record)), &block) != 0) return nullptr;
    return static_cast<Record*>(block);
}

// The copy of a client list of count records (pointers to them) into an
// array handed out with its count. Nothing from the client: NULL and 0.
template <class From, class To, class Fill>
Status hand_out(std::int32_t rc, From** list, std::int32_t count, To** out, std::int32_t* out_count,
                Fill fill) noexcept {
    *out = nullptr;
    *out_count = 0;
    // The client's own code goes back unchanged, and the outputs are already NULL and 0, so the
    // caller finds no array on a failure.
    if (rc != 0) return rc;
    if (list == nullptr || count <= 0) return CVNG_OK;
    To* array = new_array<To>(count);
    if (array == nullptr) return CVNG_NO_MEMORY;
    // The outputs are set only after every record is filled, so the caller never sees a
    // half-filled array. The client's list is only read here, not freed.
    for (std::int32_t i = 0; i < count; ++i) fill(list[i], array[i]);
    *out = array;
    *out_count = count;
    return CVNG_OK;
}

// Picks the first drill-through link of the table, opens a client context and gives it that link's
// members and connection. The steps that may throw come before the context is opened, so an
// exception cannot lose one.
Status request(Grid& g, CVNG_HDRILL* handle) {
    if (handle == nullptr) return CVNG_NULL_ARGUMENT;
    // A caller never takes what the variable held for a handle.
    *handle = nullptr;
    // A grid with an empty link table answers CVNG_NO_MEMORY, while a table that merely holds no
    // usable drill-through link answers CVNG_OK with a null handle.
    if (g.links.empty()) return CVNG_NO_MEMORY;
    g.op.state = OpState::Performed;
    const Link* link = nullptr;
    for (const Link& l : g.links)
        if (l.kind == CVNG_LINK_DRILL_THROUGH) {
            link = &l;
            break;
        }
    // A link without members or without a connection text counts as no link. The caller must
    // therefore test the handle as well as the status.
    if (link == nullptr || link->members.empty() || link->connection.empty()) return CVNG_OK;
    // These pointers borrow the text of the link's own strings, so the link table must stay
    // unchanged until the connection call below returns.
    std::vector<const char*> members;
    members.reserve(link->members.size());
    for (const std::string& m : link->members) members.push_back(m.c_str());
    CVNDT_HANDLE h = nullptr;
    // A result of 0 with no context still gives CVNG_OK, and the caller's handle stays null.
    if (const std::int32_t rc = CvnDTAPIInit(0, &h); rc != 0 || h == nullptr) return rc != 0 ? rc : CVNG_OK;
    *handle = h;
    // The handle is handed out before this call, so even when the connection is refused the caller
    // holds the context and can end it with CvnGDTEndDrillThrough.
    return CvnDTAPISetConnection(h, members.data(), static_cast<std::int32_t>(members.size()),
                                 link->connection.c_str());
}

}  // namespace

void fill_report(const CvnDTReport& from, CvnGDTReport& to) noexcept {
    to.id = from.id;
    copy_text(to.name, from.name);
    to.customisable = from.customisable;
    to.opaque1 = from.opaque1;
    to.opaque2 = from.opaque2;
}

void fill_column(const CvnDTColumnInfo& from, CvnGDTColumn& to) noexcept {
    to.index = from.index;
    copy_text(to.table, from.table);
    copy_text(to.column, from.column);
    // The grid's column record holds the kind in 16 bits, so only the low 16 bits of the client's
    // value are kept.
    to.kind = static_cast<std::uint16_t>(from.kind);
}

void fill_cell(const CvnDTDataCell* from, CvnGDTCell& to) noexcept {
    // A missing cell becomes all zeros, row and column included. Its place must be taken from its
    // index in the array, not from those two fields.
    if (from == nullptr) {
        std::memset(&to, 0, sizeof to);
        return;
    }
    to.row = from->row;
    to.column = from->column;
    copy_text(to.text, from->text);
}

}  // namespace cvn::grid

using namespace cvn::grid;

CVNGRID_API int32_t CvnGDTRequestDrillThrough(CVNG_HGRID grid, int32_t reserved1, int32_t reserved2,
                                              CVNG_HDRILL* handle) {
    (void)reserved1;
    (void)reserved2;
    // The look-up compares addresses only, so a stale handle gives CVNG_BAD_GRID without being
    // read.
    Grid* g = find_grid(grid);
    if (g == nullptr) return CVNG_BAD_GRID;
    return guarded(CVNG_NO_MEMORY, [&] { return request(*g, handle); });
}

// The handle goes to the client as it came, and the client's code comes back as the status. The
// calls down to CvnGDTEndDrillThrough work the same way and need no grid.
CVNGRID_API int32_t CvnGDTConnect(CVNG_HDRILL handle) {
    return guarded(CVNG_NO_MEMORY, [&] { return cvn::Status(CvnDTAPIConnect(handle)); });
}

CVNGRID_API int32_t CvnGDTGetInfo(CVNG_HDRILL handle, struct CvnDTInfo* info) {
    return guarded(CVNG_NO_MEMORY, [&] { return cvn::Status(CvnDTAPIGetInfo(handle, info)); });
}

CVNGRID_API int32_t CvnGDTSetInfo(CVNG_HDRILL handle, const struct CvnDTInfo* info) {
    return guarded(CVNG_NO_MEMORY, [&] { return cvn::Status(CvnDTAPISetInfo(handle, info)); });
}

CVNGRID_API int32_t CvnGDTExecuteReport(CVNG_HDRILL handle, int32_t index) {
    return guarded(CVNG_NO_MEMORY, [&] { return cvn::Status(CvnDTAPIExecuteReport(handle, index)); });
}

CVNGRID_API int32_t CvnGDTEndDrillThrough(CVNG_HDRILL handle) {
    return guarded(CVNG_NO_MEMORY, [&] { return cvn::Status(CvnDTAPIExit(handle)); });
}

CVNGRID_API int32_t CvnGDTListReports(CVNG_HDRILL handle, CvnGDTReport** reports, int32_t* count) {
    // These checks return before anything is written, so the caller's variables keep their old
    // values. Once past them, hand_out sets both outputs on success and failure alike.
    if (handle == nullptr) return CVNG_NO_DRILL_THROUGH;
    if (reports == nullptr || count == nullptr) return CVNG_NULL_ARGUMENT;
    return guarded(CVNG_NO_MEMORY, [&] {
        CvnDTReport** list = nullptr;
        std::int32_t n = 0;
        const std::int32_t rc = CvnDTAPIGetReports(handle, &list, &n);
        // On success the caller owns the array, which comes from CSLAlloc. The client's list is
        // separate storage and is not tied to it.
        return hand_out(rc, list, n, reports, count,
                        [](const CvnDTReport* from, CvnGDTReport& to) { fill_report(*from, to); });
    });
}

CVNGRID_API int32_t CvnGDTGetHeader(CVNG_HDRILL handle, CvnGDTColumn** columns, int32_t* count) {
    if (handle == nullptr) return CVNG_NO_DRILL_THROUGH;
    if (columns == nullptr || count == nullptr) return CVNG_NULL_ARGUMENT;
    return guarded(CVNG_NO_MEMORY, [&] {
        CvnDTColumnInfo** list = nullptr;
        std::int32_t n = 0;
        const std::int32_t rc = CvnDTAPIGetColumns(handle, &list, &n);
        return hand_out(rc, list, n, columns, count,
                        [](const CvnDTColumnInfo* from, CvnGDTColumn& to) { fill_column(*from, to); });
    });
}

CVNGRID_API int32_t CvnGDTGetData(CVNG_HDRILL handle, CvnGDTCell** cells, int32_t* count) {
    if (handle == nullptr) return CVNG_NO_DRILL_THROUGH;
    if (cells == nullptr || count == nullptr) return CVNG_NULL_ARGUMENT;
    return guarded(CVNG_NO_MEMORY, [&] {
        // The client gives a flat block of cell pointers. With 2 rows of 3 columns, the cell of
        // row 1, column 2 (both from 0) is element 1 * 3 + 2 = 5, and it keeps that index in the
        // array handed out.
        CvnDTDataCell** block = nullptr;
        std::int32_t rows = 0, columns = 0;
        const std::int32_t rc = CvnDTAPIGetData(handle, &block, &rows, &columns);
        // The block holds exactly rows x columns cells, row by row.
        std::int64_t n = rows > 0 && columns > 0 ? std::int64_t{rows} * columns : 0;
        // The product is formed in 64 bits so that it cannot wrap. For example, 100000 rows of
        // 30000 columns make 3000000000 cells, more than a 32-bit count can hold, and are handed
        // out as NULL and 0.
        if (n > std::numeric_limits<std::int32_t>::max()) n = 0;
        return hand_out(rc, block, static_cast<std::int32_t>(n), cells, count,
                        [](const CvnDTDataCell* from, CvnGDTCell& to) { fill_cell(from, to); });
    });
}
