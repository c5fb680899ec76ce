// Cell links and annexed cell objects: the executors of the link
// operations and the calls on one link of the grid's link table.
#include "links.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "cvngrid.h"
#include "cvnsheet.h"
#include "guard.hpp"
#include "registry.hpp"
#include "report.hpp"

namespace cvn::grid {

namespace {

// A layer result of a delete of every object of the cells: the number of
// objects the server deleted (a count, not a failure), a negative layer
// code, or a message number.
constexpr std::int32_t kFirstMessageNumber = 1000000;

// An operation without member ranges gives a zeroed range, so callers need no check of their own
// before taking its address.
CslRange first_range(const Operation& op) noexcept {
    return op.member_ranges.empty() ? CslRange{} : op.member_ranges[0];
}

// The layer's entries of one drill, freed when the drill is done with them.
struct LayerLinks {
    // The fields start as zero and null because the destructor runs even when the drill fails
    // before filling them.
    std::uint32_t count = 0;
    CslLinkEntry* entries = nullptr;
    std::int32_t member_count = 0;
    char** members = nullptr;
    // Frees the entries on every way out of the drill, including an exception while the grid's own
    // links are being made.
    ~LayerLinks() { free_layer_links(entries, count, member_count, members); }
};

bool object_kind(std::uint16_t kind) noexcept {
    return kind == CVNG_LINK_NOTE || kind == CVNG_LINK_FILE || kind == CVNG_LINK_URL;
}

// A text of the grid's own into a zero-filled block of the layer's
// allocator; null when it cannot be had.
char* layer_copy(const std::string& text) noexcept {
    void* block = nullptr;
    // The extra byte is the closing NUL, which the zero fill supplies and the copy below leaves
    // alone. An empty text therefore still gets a block of one byte.
    if (CSLAlloc(static_cast<std::int32_t>(text.size() + 1), &block) != 0 || block == nullptr) return nullptr;
    std::memcpy(block, text.data(), text.size());
    return static_cast<char*>(block);
}

// Frees the first count names and then the list, so it also serves for a list that was filled only
// in part.
void free_names(char** names, std::size_t count) noexcept {
    if (names == nullptr) return;
    for (std::size_t i = 0; i < count; ++i) (void)CSLFree(names[i]);
    (void)CSLFree(names);
}

void free_results(CvnGCellLinkResult* entries, std::uint32_t count) noexcept {
    // Each entry's member list is a separate allocation and must go before the array that holds
    // the pointers to it.
    for (std::uint32_t i = 0; entries != nullptr && i < count; ++i)
        free_names(entries[i].members, entries[i].member_count);
    (void)CSLFree(entries);
}

// A copy of the names in the layer's allocator; false when memory ran out
// (nothing kept).
bool copy_names(const std::vector<std::string>& names, char*** out) noexcept {
    *out = nullptr;
    // No names is a success with a null list, which the caller must tell apart from the false of
    // an allocation failure.
    if (names.empty()) return true;
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(names.size() * sizeof(char*)), &block) != 0 || block == nullptr)
        return false;
    auto** list = static_cast<char**>(block);
    for (std::size_t i = 0; i < names.size(); ++i) {
        list[i] = layer_copy(names[i]);
        if (list[i] == nullptr) {
            // Only the i names already copied are freed along with the list; the one that failed
            // has nothing to free.
            free_names(list, i);
            return false;
        }
    }
    *out = list;
    return true;
}

template <std::size_t N>
void put_out(char* to, std::size_t size, const Field<N>& from) noexcept {
    // Clears the caller's whole field, then copies at most size - 1 characters. A size of 5 takes
    // "Sales" as "Sale" and a NUL.
    std::memset(to, 0, size);
    std::size_t n = 0;
    while (n + 1 < size && n < N && from[n] != '\0') ++n;
    std::memcpy(to, from.data(), n);
}

// The cell note's description: string 3026 of the grid's string table.
void note_description(char* to, std::size_t size) noexcept {
    std::memset(to, 0, size);
    (void)LoadResString(own_module(), 0, static_cast<std::uint16_t>(Text::CellNote), to,
                        static_cast<std::int32_t>(size));
    // The last byte is forced to NUL whatever the string load wrote, so size must be at least 1.
    to[size - 1] = '\0';
}

// Gives the caller its own copy of the link table in the layer's allocator and notes it in
// handed_out, so that CvnGFreeCellLinkResults can later free it with the right count.
Status get_results(Grid& g, std::uint8_t* reserved, std::uint32_t* count, CvnGCellLinkResult** out,
                   CslRange* range, std::int16_t* has_links) {
    constexpr const char* kName = "CvnGGetCellLinkResults";
    const Reporter& reporter = g.owner->reporter;
    // The last argument of each report is the position in the public call, counting the grid as 1.
    // Position 5, the range, may be null and so has no check.
    if (reserved == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 2);
    if (count == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 3);
    if (out == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 4);
    if (has_links == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 6);
    Operation& op = g.op;
    if (op.kind != OpKind::DrillOrLink) return report(reporter, CVNG_BAD_STATE, Text::CellLinkOnly, kName);
    // Only the state Performed passes, and the line after this check moves on from it, so the
    // results can be fetched once for each performed operation.
    if (op.state != OpState::Performed || op.failed)
        return report(reporter, CVNG_BAD_STATE, Text::PerformBeforeResults, kName);
    op.state = OpState::ResultsGiven;
    const auto n = static_cast<std::uint32_t>(g.links.size());
    // Room for the record is made before anything is allocated. The push_back at the end then
    // cannot throw and lose an array the caller has already been given.
    g.handed_out.reserve(g.handed_out.size() + 1);
    CvnGCellLinkResult* entries = nullptr;
    if (n != 0) {
        void* block = nullptr;
        if (CSLAlloc(static_cast<std::int32_t>(n * sizeof(CvnGCellLinkResult)), &block) != 0 ||
            block == nullptr)
            return CSL_NO_MEMORY;
        entries = static_cast<CvnGCellLinkResult*>(block);
    }
    // The outputs are written only after this loop, so a failure inside it leaves the caller's
    // variables untouched.
    for (std::uint32_t i = 0; i < n; ++i) {
        const Link& l = g.links[i];
        CvnGCellLinkResult& e = entries[i];
        e.number = l.number;
        e.kind = l.kind;
        // The description depends on the kind: a partition shows its partition text, a note a
        // fixed string from the resources, and a file or URL its own description.
        if (l.kind == CVNG_LINK_PARTITION) put_out(e.description, sizeof e.description, l.partition_text);
        if (l.kind == CVNG_LINK_NOTE) note_description(e.description, sizeof e.description);
        if (l.kind == CVNG_LINK_FILE || l.kind == CVNG_LINK_URL)
            put_out(e.description, sizeof e.description, l.description);
        // Only partitions, notes, files and URLs carry member names here. A drill-through link
        // gets no list, although the grid's own link holds the report's strings.
        if (l.kind >= CVNG_LINK_PARTITION && l.kind <= CVNG_LINK_URL) {
            // The record is byte-packed: its pointer is written whole.
            char** names = nullptr;
            if (!copy_names(l.members, &names)) {
                // Entry i has no list yet, so the i entries before it are freed with theirs, and
                // then the array.
                free_results(entries, i);
                return CSL_NO_MEMORY;
            }
            e.members = names;
            e.member_count = static_cast<std::uint32_t>(l.members.size());
        }
    }
    *reserved = 0;
    *count = n;
    *out = entries;
    // drill_or_link sets rows_too to 0, so after such an operation the caller's range stays as it
    // was.
    if (g.rows_too != 0 && range != nullptr) *range = op.result_rows.range();
    *has_links = 1;
    // An empty table gives the caller a null array, which needs no record because freeing null
    // does nothing.
    if (entries != nullptr) g.handed_out.push_back({entries, n});
    return CVNG_OK;
}

// The link of number in the table: 1100020 (text 3028) without a table,
// 1100031 outside 1 to the count.
Status described_link(const Grid& g, std::uint32_t number, const char* name, const Link** link) {
    if (g.links.empty()) return report(g.owner->reporter, CVNG_BAD_STATE, Text::LinkNotFound, name);
    // Numbers start at 1 while the vector starts at 0. In a table of 3 links, number 3 is element
    // 2, and 0 and 4 are both turned away.
    if (number == 0 || number > g.links.size()) return CVNG_BAD_LINK_NUMBER;
    *link = &g.links[number - 1];
    return CVNG_OK;
}

// The link of number for a call on its object: 1100031 outside 1 to the
// count, 1100032 when there is no such link.
Status object_link(Grid& g, std::uint32_t number, Link** link) {
    // Unlike described_link, this has no separate answer for an empty table: every number is then
    // out of range, and nothing is reported.
    if (number == 0 || number > g.links.size()) return CVNG_BAD_LINK_NUMBER;
    *link = &g.links[number - 1];
    return CVNG_OK;
}

// Serves two public calls that differ only in the name passed for error reports. Nothing is
// written to desc until the link has been found and its kind checked.
Status partition_desc(Grid& g, std::uint32_t number, CvnGPartitionDesc* desc, const char* name) {
    if (desc == nullptr) return report(g.owner->reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, name, 3);
    const Link* l = nullptr;
    if (Status s = described_link(g, number, name, &l); !s.ok()) return s;
    // Only a linked partition has these texts.
    if (l->kind != CVNG_LINK_PARTITION) return CVNG_BAD_LINK_KIND;
    put_out(desc->area, sizeof desc->area, l->area);
    put_out(desc->application, sizeof desc->application, l->application);
    put_out(desc->database, sizeof desc->database, l->database);
    put_out(desc->user, sizeof desc->user, l->user);
    put_out(desc->password, sizeof desc->password, l->password);
    return CVNG_OK;
}

Status object_desc(Grid& g, std::uint32_t number, CvnGAnnexedObject* desc) {
    constexpr const char* kName = "CvnGGetLRODesc";
    if (desc == nullptr) return report(g.owner->reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 3);
    const Link* l = nullptr;
    if (Status s = described_link(g, number, kName, &l); !s.ok()) return s;
    // The kind is written for every link found. For a partition or a drill-through link the call
    // stops after it with CVNG_OK, so the caller must read the kind before any other field.
    desc->kind = l->kind;
    if (!object_kind(l->kind)) return CVNG_OK;
    put_out(desc->creator, sizeof desc->creator, l->creator);
    desc->object_number = l->object_number;
    if (l->kind == CVNG_LINK_NOTE) {
        put_out(desc->text.note, sizeof desc->text.note, l->note);
    } else {
        put_out(desc->text.file.name, sizeof desc->text.file.name, l->name);
        put_out(desc->text.file.description, sizeof desc->text.file.description, l->description);
    }
    return CVNG_OK;
}

// Looks only at the grid's own flag and does not ask the server, so a connection lost since then
// shows up in the layer call that follows.
Status connected(const Grid& g, const char* name) {
    if (!g.connected) return report(g.owner->reporter, CVNG_NOT_CONNECTED, Text::NotConnected, name);
    return CVNG_OK;
}

Status fetch_object(Grid& g, std::uint32_t number, const char* file) {
    constexpr const char* kName = "CvnGGetLRO";
    if (file == nullptr) return report(g.owner->reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 3);
    if (Status s = connected(g, kName); !s.ok()) return s;
    Link* l = nullptr;
    if (Status s = object_link(g, number, &l); !s.ok()) return s;
    if (!object_kind(l->kind)) return CVNG_BAD_LINK_KIND;
    // The stored key names the object to the server, and the layer gets the caller's file name as
    // it is. Its own code comes back here, whereas the update and delete below answer
    // CVNG_LAYER_FAILED.
    return cslLRORetrieve(g.owner->layer_instance, g.sheet.c_str(), l->key.data(), file, CSL_OP_QUIET);
}

// Builds a new current link from the caller's description and the old link's identity, drops the
// link table and sends the new link to the layer.
Status update_object(Grid& g, std::uint32_t number, const CvnGAnnexedObject* desc) {
    constexpr const char* kName = "CvnGUpdateLRO";
    if (desc == nullptr) return report(g.owner->reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 3);
    if (Status s = connected(g, kName); !s.ok()) return s;
    if (!object_kind(desc->kind)) return CVNG_BAD_LINK_KIND;
    // This test comes before object_link, which would answer an empty table with
    // CVNG_BAD_LINK_NUMBER instead.
    if (g.links.empty()) return CVNG_NO_LINK;
    Link* l = nullptr;
    if (Status s = object_link(g, number, &l); !s.ok()) return s;
    // The creator is the user of the present connection; the one in the caller's description is
    // not used.
    auto current = std::make_unique<Link>(link_of(*desc, connection_user(g).c_str()));
    // The key tells the layer which object to update. Everything needed from the old link must be
    // copied before drop_links, which leaves l pointing at freed storage.
    current->key = l->key;
    current->number = l->number;
    current->members = l->members;
    g.op.current_link = std::move(current);
    // The table goes whether or not the update succeeds, so the numbers from the last drill are no
    // longer valid and a new drill is needed to get links again.
    drop_links(g);
    // The entry points into current_link, which must not be replaced before the layer call
    // returns.
    LayerLink entry(*g.op.current_link);
    const std::int32_t rc =
        cslLROUpdateLink(g.owner->layer_instance, g.sheet.c_str(), entry.entry(), CSL_OP_QUIET);
    return rc != 0 ? Status(CVNG_LAYER_FAILED) : Status(CVNG_OK);
}

Status delete_object(Grid& g, std::uint32_t number) {
    constexpr const char* kName = "CvnGDeleteLRO";
    if (Status s = connected(g, kName); !s.ok()) return s;
    Link* l = nullptr;
    if (Status s = object_link(g, number, &l); !s.ok()) return s;
    // The table is left as it is, so the other links keep their numbers.
    const std::int32_t rc =
        cslLRODeleteLinkID(g.owner->layer_instance, g.sheet.c_str(), l->key.data(), CSL_OP_QUIET);
    return rc != 0 ? Status(CVNG_LAYER_FAILED) : Status(CVNG_OK);
}

}  // namespace

void drop_links(Grid& g) noexcept {
    // Clearing runs each link's destructor, which wipes its password. Pointers to links of this
    // table are invalid afterwards.
    g.links.clear();
    g.links.shrink_to_fit();
}

std::string connection_user(const Grid& g) {
    // The zeroed buffer makes the result an empty string when the layer writes nothing; its return
    // code is ignored.
    char user[256] = {};
    (void)cslGetConnectInfo(g.owner->layer_instance, g.sheet.c_str(), user, nullptr, nullptr, nullptr,
                            nullptr);
    user[sizeof user - 1] = '\0';
    return user;
}

// Asks the layer for the links of one cell and replaces the grid's table with copies of them. The
// old table is dropped even when the call fails, so old links cannot be taken for the new cell's.
Status drill_or_link(Grid& g) {
    Operation& op = g.op;
    // The perform's flags, which are always 0: no rows with the links.
    g.rows_too = 0;
    CslRange range = op.send_rows.range();
    CslRange cell = first_range(op);
    std::int16_t has_links = 0;
    LayerLinks layer;
    CslCellTable table = nullptr;
    std::uint8_t kept = 0;
    const std::int32_t rc =
        cslBeginDrill(g.owner->layer_instance, g.sheet.c_str(), &range, &cell, 1, CSL_OP_QUIET,
                      static_cast<std::uint16_t>(g.rows_too), &has_links, &layer.count, &layer.entries,
                      &layer.member_count, &layer.members, &table, &kept);
    // The cell table is freed here unless the layer set kept. This stands before the test of rc,
    // so a failed call does not leave a table behind.
    if (table != nullptr && kept == 0) (void)CSLFreeSSInfo(table, &range, CSL_OP_QUIET);
    drop_links(g);
    if (rc != 0) return CVNG_LAYER_FAILED;
    // If memory runs out here the grid's table stays empty, and the layer's entries are still
    // freed by LayerLinks.
    g.links = convert_links(layer.entries, layer.count, layer.member_count, layer.members);
    return CVNG_OK;
}

// The sheet the layer logs in to a linked region for a grid instance.
constexpr const char* kRegionSheet = "";

// Runs the current link's drill from this grid into a target grid, which may be the same one. On
// success the target's operation holds the answer and is ready for its rows to be read.
Status drill_across(Grid& g) {
    Operation& op = g.op;
    Grid* target = find_grid(op.target);
    // The target must be live and belong to the same instance, because the layer call uses one
    // layer instance for both sheets.
    if (target == nullptr || target->owner != g.owner) return CVNG_BAD_GRID;
    if (op.current_link == nullptr) return CVNG_NO_LINK;
    // The layer reads the cell's rows under the target's sheet name and
    // writes the linked partition's answer there.
    Operation& to = target != &g ? target->op : op;
    // Skipped when the grid is its own target, as its operation still supplies the link, rows and
    // ranges used below. Another target loses its former operation even if the drill then fails.
    if (target != &g) end_operation(to);
    // The range must be read before send_rows is moved to the target.
    const CslRange range = op.send_rows.range();
    CslRange grid_range = range;
    CslRange cell = first_range(op);
    if (target != &g) to.send_rows = std::move(op.send_rows);
    // Emptied first, so that a table found here after the call can only be this drill's answer.
    to.result_rows = OwnedTable();
    LayerLink entry(*op.current_link);
    const std::int32_t rc = cslDrillaCube(g.owner->layer_instance, target->sheet.c_str(), nullptr,
                                          &grid_range, &cell, CSL_OP_QUIET, entry.entry());
    // The layer logs the host's active sheet in to the linked region; a
    // grid instance has no active sheet, so that login is under the name ""
    // (never a grid's) and nothing uses it after the answer is written.
    (void)cslDisconnect(g.owner->layer_instance, kRegionSheet, CSL_OP_QUIET);
    if (target != &g) {
        // Rows the layer never took go back to the grid they came from.
        if (!to.send_rows_taken && to.send_rows.get() != nullptr) op.send_rows = std::move(to.send_rows);
        // A table the layer did take is not given back, and the target must not keep it as rows of
        // its own to send.
        to.send_rows = OwnedTable();
        to.send_rows_taken = false;
    }
    // A result of 0 is not enough: without an answer table there are no rows to read, so that
    // counts as a failure too.
    if (rc != 0 || to.result_rows.get() == nullptr) {
        to.result_rows = OwnedTable();
        return CVNG_LAYER_FAILED;
    }
    to.kind = OpKind::DrillAcross;
    to.state = OpState::ReadingRows;
    // Reading starts from the first row of the answer's own range, not from the range that was
    // sent.
    to.last_row_delivered = to.result_rows.range().first_row;
    return CVNG_OK;
}

// Attaches the current link to the cells of the member ranges. The link must have been set
// beforehand, since without one there is nothing to create.
Status create_link(Grid& g) {
    Operation& op = g.op;
    if (op.current_link == nullptr) return CVNG_LAYER_FAILED;
    CslRange range = op.send_rows.range();
    // The call works on local copies, so the operation's own ranges stay as they were whatever the
    // layer does with these.
    std::vector<CslRange> ranges = op.member_ranges;
    LayerLink entry(*op.current_link);
    CslCellTable table = nullptr;
    const std::int32_t rc = cslLROCreateLink(g.owner->layer_instance, g.sheet.c_str(), &range, ranges.data(),
                                             CSL_OP_QUIET, entry.entry(), &table);
    if (table != nullptr) (void)CSLFreeSSInfo(table, &range, CSL_OP_QUIET);
    if (rc != 0) return CVNG_LAYER_FAILED;
    // The layer writes the new object's number into the entry's record, not into the link, so it
    // is carried over by hand, and only after a success.
    op.current_link->object_number = entry.object_number();
    return CVNG_OK;
}

Status delete_links(Grid& g) {
    Operation& op = g.op;
    CslRange range = op.send_rows.range();
    std::vector<CslRange> ranges = op.member_ranges;
    // The result is a count as well as a code: 0 and 3 are successes, while -5 and 1000000 are
    // failures.
    const std::int32_t rc =
        cslLRODeleteLink(g.owner->layer_instance, g.sheet.c_str(), &range, ranges.data(), CSL_OP_QUIET);
    // The number of objects deleted is success, be it 0 or more.
    return rc >= 0 && rc < kFirstMessageNumber ? Status(CVNG_OK) : Status(CVNG_LAYER_FAILED);
}

}  // namespace cvn::grid

using namespace cvn::grid;

CVNGRID_API int32_t CvnGGetCellLinkResults(CVNG_HGRID grid, uint8_t* reserved, uint32_t* count,
                                           CvnGCellLinkResult** entries, CslRange* range,
                                           int16_t* has_links) {
    return on_grid(grid, "CvnGGetCellLinkResults",
                   [&](Grid& g) { return get_results(g, reserved, count, entries, range, has_links); });
}

CVNGRID_API int32_t CvnGFreeCellLinkResults(CVNG_HGRID grid, CvnGCellLinkResult* entries) {
    return on_grid(grid, "CvnGFreeCellLinkResults", [&](Grid& g) -> cvn::Status {
        if (entries == nullptr) return CVNG_OK;
        // Each array is freed by the count it was handed out with; one the
        // grid did not hand out is not touched.
        for (auto it = g.handed_out.begin(); it != g.handed_out.end(); ++it) {
            // The pointer is only compared with the recorded ones. A second call with the same
            // array finds no record, does nothing and still answers CVNG_OK.
            if (it->entries != entries) continue;
            free_results(it->entries, it->count);
            // Erasing makes the iterator invalid, so the loop must end here.
            g.handed_out.erase(it);
            break;
        }
        return CVNG_OK;
    });
}

CVNGRID_API int32_t CvnGGetLinkedPartitionDesc(CVNG_HGRID grid, uint32_t number, CvnGPartitionDesc* desc) {
    return on_grid(grid, "CvnGGetLinkedPartitionDesc",
                   [&](Grid& g) { return partition_desc(g, number, desc, "CvnGGetLinkedPartitionDesc"); });
}

// Works just as CvnGGetLinkedPartitionDesc does, apart from the name shown in error reports.
CVNGRID_API int32_t CvnGGetLROPartitionDesc(CVNG_HGRID grid, uint32_t number, CvnGPartitionDesc* desc) {
    return on_grid(grid, "CvnGGetLROPartitionDesc",
                   [&](Grid& g) { return partition_desc(g, number, desc, "CvnGGetLROPartitionDesc"); });
}

CVNGRID_API int32_t CvnGGetLRODesc(CVNG_HGRID grid, uint32_t number, CvnGAnnexedObject* desc) {
    return on_grid(grid, "CvnGGetLRODesc", [&](Grid& g) { return object_desc(g, number, desc); });
}

CVNGRID_API int32_t CvnGGetLRO(CVNG_HGRID grid, uint32_t number, const char* file, uint32_t reserved) {
    (void)reserved;
    return on_grid(grid, "CvnGGetLRO", [&](Grid& g) { return fetch_object(g, number, file); });
}

// After this call the link numbers the caller holds are void, as update_object drops the table;
// CvnGDeleteLRO below leaves them in place.
CVNGRID_API int32_t CvnGUpdateLRO(CVNG_HGRID grid, uint32_t number, const CvnGAnnexedObject* desc) {
    return on_grid(grid, "CvnGUpdateLRO", [&](Grid& g) { return update_object(g, number, desc); });
}

CVNGRID_API int32_t CvnGDeleteLRO(CVNG_HGRID grid, uint32_t number) {
    return on_grid(grid, "CvnGDeleteLRO", [&](Grid& g) { return delete_object(g, number); });
}
