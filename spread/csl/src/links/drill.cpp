// The double-click on a sheet cell: a member zooms, a data cell with links
// opens the object manager, whose choice the layer carries out (drill into
// a linked region, attach a new object, show a drill-through report).
#include <strings.h>

#include <cstring>

#include "export_guard.hpp"
#include "neighbours.hpp"
#include "connection.hpp"
#include "cvn/winui/window.hpp"
#include "drill_through.hpp"
#include "free_form.hpp"
#include "layer_state.hpp"
#include "link_answer.hpp"
#include "link_requests.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "operation_steps.hpp"
#include "sheets.hpp"
#include "table_answer.hpp"
#include "table_request.hpp"
#include "timers.hpp"

namespace cvn::sheet {

namespace {

// Takes a double-click from the grid read to its result on the sheet. cslDrill calls
// cslBeginDrill, which either writes a zoom answer and is done, or returns the cell's links; the
// object manager then picks one and cslDrill carries out the choice. For a linked region
// cslDrillaCube opens a new sheet, asks for the region's view over the source sheet's connection,
// logs the new sheet in and retrieves the view there. Tables, answers and links change owner on
// the way, and holder objects free what was not handed on.
constexpr std::uint16_t kStrZoomInCancelled = 92;
constexpr std::uint16_t kStrNoLinksInFreeForm = 110;
constexpr std::uint16_t kCmdDrillLinked = 177;

// Drill flags.
constexpr std::uint16_t kDrillBit0 = 0x1;
// Bit 1 makes a free-form sheet refuse the drill with a message. Together with bit 0 it also keeps
// the retrieve option out of the command's option word.
constexpr std::uint16_t kDrillBit1 = 0x2;

// Command options of 176.
constexpr std::uint16_t kOptIncludeSelection = 0x1000;
// Each option is a separate bit of one 16-bit word, so they combine with or: within group and zoom
// across give 0x10 | 0x20 = 0x30.
constexpr std::uint16_t kOptWithinGroup = 0x10;
constexpr std::uint16_t kOptRemoveUnselected = 0x100;
constexpr std::uint16_t kOptZoomAcross = 0x20;
constexpr std::uint16_t kOptDrillBit0 = 0x800;
constexpr std::uint16_t kOptRetrieveOnDoubleClick = 0x200;
constexpr std::uint16_t kOptPreserveZoom = 0x8000;

constexpr std::int32_t kNewSheetFlags = 0x1200;
constexpr std::size_t kSheetNameSize = 256;

// The anxObjectManager actions the layer carries out.
constexpr std::uint16_t kActionDrillRegion = 1;
// A choice that matches none of these three actions, or comes without a chosen entry, ends the
// drill with success and nothing done.
constexpr std::uint16_t kActionAttach = 2;
constexpr std::uint16_t kActionReport = 7;

// Read from the global state at each call, so a changed option counts from the next drill. Without
// a global state the answer is no.
bool retrieve_on_double_click() {
    const GlobalState* g = global_state();
    return g != nullptr && g->options.retrieve_dblclk != 0;
}

bool redizaroz_on() {
    const GlobalState* g = global_state();
    return g != nullptr && g->options.redizaroz != 0;
}

// The level record's code character of a zoom level.
char drill_level_code(std::uint16_t level) {
    // The codes do not follow the order of the levels: 2 gives '1', 3 gives '2', 4 to 6 give their
    // own digit, and 7 gives '3'. Other values, 0 and 1 included, give '0'.
    switch (level) {
        case 2:
            return '1';
        case 3:
            return '2';
        case 4:
            return '4';
        case 5:
            return '5';
        case 6:
            return '6';
        case 7:
            return '3';
        default:
            return '0';
    }
}

// The option word of command 176.
std::uint16_t drill_options(const CslInstance& inst, const CslSheetConnection& s, std::uint16_t zoom,
                            std::uint16_t drill_flags) {
    const CslSheetOptions& o = s.options;
    std::uint16_t options = 0;
    if (o.include_selection != 0) options |= kOptIncludeSelection;
    if (o.within_group != 0) options |= kOptWithinGroup;
    if (o.remove_unselected != 0) options |= kOptRemoveUnselected;
    if ((zoom & CSL_OP_ZOOM_ACROSS) != 0) options |= kOptZoomAcross;
    if ((drill_flags & kDrillBit0) != 0) options |= kOptDrillBit0;
    // Only the two bits together hold back the retrieve option. With retrieve on double-click set,
    // drill flags 0x1 give 0x800 | 0x200 = 0xA00, while 0x3 gives 0x800 alone.
    const bool both = (drill_flags & (kDrillBit0 | kDrillBit1)) == (kDrillBit0 | kDrillBit1);
    if (retrieve_on_double_click() && !both) options |= kOptRetrieveOnDoubleClick;
    // Needs both sheet options. The same bit is tested again when the zoom answer is read, where
    // it decides whether layout instructions are expected.
    if (o.preserve_retrieve != 0 && o.preserve_zoom != 0) options |= kOptPreserveZoom;
    return common_attributes(inst, s, options);
}

// The zoom answer of a cell without links, written as a zoom writes it.
Status write_zoom_answer(CslInstance& inst, CslSheetConnection& s, const char* sheet, const CslRange& grid,
                         const AnswerBlock& answer, std::uint16_t options, std::uint32_t flags) {
    // A fresh reader starts again from the beginning of the block, because the caller's reader has
    // already moved past the echo.
    AnswerReader reader;
    CslRange answer_range{};
    Status rc =
        start_answer(answer.bytes, answer.length, inst.maxRows, inst.maxColumns, reader, answer_range);
    if (!rc.ok()) return rc;
    InstructionsPtr instructions;
    std::int32_t mode = 0;
    // The layout instructions stand before the cells in the answer, so they have to be read off
    // first or decode_answer would start at the wrong place.
    if ((options & kOptPreserveZoom) != 0) {
        std::uint16_t echoed = 0;
        std::uint16_t count = 0;
        CslLayoutInstruction** raw = nullptr;
        rc = read_layout_instructions(reader, &echoed, &count, &raw);
        if (!rc.ok()) return rc;
        // The deleter keeps the count along with the array; the write below takes it back from
        // there.
        instructions = InstructionsPtr(raw, InstructionsFree{count});
        // Mode 3 is for formula fill and 1 for the instructions alone; it stays 0 when no
        // instructions were read.
        mode = s.options.formula_fill != 0 ? 3 : 1;
    }
    CslCellTable decoded = nullptr;
    // Statuses 0 and 1 both come with a table to write. Any other status is returned as it is,
    // with the sheet untouched.
    rc = decode_answer(inst, s, reader, answer_range, &decoded, kStrZoomInCancelled, flags);
    // write_answer takes the decoded table.
    if (rc == 0 || rc == 1)
        rc = write_answer(inst, sheet, s, grid, answer_range, decoded, mode, instructions.get_deleter().count,
                          instructions.get(), AnswerFit::Whole);
    return rc;
}

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;
using cvn::Status;

CVNSHEET_API int32_t cslBeginDrill(uint16_t number, const char* sheet, CslRange* grid, CslRange* cell,
                                   uint16_t zoom, int32_t flags, uint16_t drill_flags, int16_t* has_links,
                                   uint32_t* link_count, CslLinkEntry** entries, int32_t* member_count,
                                   char*** members, CslCellTable* table, uint8_t* table_kept) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        // The outputs are cleared before anything can fail, so a caller may look at or free them
        // whatever the status. Each pointer is optional.
        if (has_links != nullptr) *has_links = 0;
        if (link_count != nullptr) *link_count = 0;
        if (entries != nullptr) *entries = nullptr;
        if (member_count != nullptr) *member_count = 0;
        if (members != nullptr) *members = nullptr;
        if (table != nullptr) *table = nullptr;
        if (table_kept != nullptr) *table_kept = 0;
        const auto uflags = static_cast<std::uint32_t>(flags);
        OperationScope operation;
        CslInstance* inst = nullptr;
        CslSheetConnection* sp = nullptr;
        cvn::Status rc = prologue(number, sheet, true, false, &inst, &sp, uflags);
        if (rc != 0) return rc;
        if (grid == nullptr || cell == nullptr) return CSL_BAD_ITEM;
        CslSheetConnection& s = *sp;
        // Only drills with bit 1 are refused in free-form mode; the others go on to the free-form
        // hand-off below.
        if ((drill_flags & kDrillBit1) != 0 && s.options.free_form != 0) {
            show_layer_text(inst, kStrNoLinksInFreeForm, kLevelError);
            return CSL_FREE_FORM;
        }
        // The destructor runs on every return from here on, failures and user breaks included, so
        // no exit needs its own call.
        struct Rearm {
            ~Rearm() { rearm_unknown_members(); }
        } rearm;
        // Asked before the grid is read, so a break here leaves no table to free.
        if (user_break(*inst, sheet, kStrZoomInCancelled, uflags)) return CSL_USER_BREAK;

        // The grid read as a zoom reads it, kept as the undo copy with
        // RedizAroz on.
        const bool redizaroz = redizaroz_on();
        CslCellTable cells = nullptr;
        rc = read_grid(*inst, s, sheet, *grid, redizaroz, cells);
        if (!rc.ok()) return rc;
        // True means the sheet now holds the table as its undo copy, and neither this call nor its
        // caller may free it.
        const bool is_copy = keep_redizaroz_copy(*inst, s, cells, *grid, redizaroz, uflags);

        // The free-form hand-off takes a list of ranges: the clicked cell, followed by an empty
        // one.
        const CslRange cell_list[2] = {*cell, {}};
        if (s.options.free_form != 0) {
            const bool across = (zoom & CSL_OP_ZOOM_ACROSS) != 0;
            // Returns before the caller's table variable is set. It stays null, so cslDrill has no
            // table to free on this road.
            return free_form_handoff(*inst, s, sheet, *grid, cell_list, cells, is_copy, 0,
                                     across ? kFreeZoomAcross : kFreeZoomIn, uflags | CSL_OP_DOUBLE_CLICK);
        }
        // From here the caller holds the table (the sheet holds the copy).
        if (table != nullptr) {
            *table = cells;
            // Tells the caller whether it must free the table: 1 means the sheet holds it.
            if (table_kept != nullptr) *table_kept = is_copy ? 1 : 0;
        }
        // Freed here unless the caller or the sheet's undo copy holds it.
        const CellTablePtr free_table((table == nullptr && !is_copy) ? cells : nullptr,
                                      CellTableFree{*grid, 0});

        // Removing the two flag bits leaves the zoom level alone. A level of 0 means none was
        // asked for, and the sheet's own option is used.
        std::uint16_t level = static_cast<std::uint16_t>(zoom & ~(CSL_OP_ZOOM_ACROSS | CSL_OP_DOUBLE_CLICK));
        if (level == 0) level = static_cast<std::uint16_t>(s.options.zoom_level);
        const std::uint16_t options = drill_options(*inst, s, zoom, drill_flags);
        rc = begin_link_request(*inst, s, *grid, *cell, kCmdDrill, options, false);
        // The level goes out as a character code, not as a number: level 3 becomes '2', which is
        // byte 50.
        if (rc == 0) rc = add_link_kind(*inst, static_cast<std::uint8_t>(drill_level_code(level)), 0);
        // A second chance to break, after the request is built. The break goes into rc instead of
        // returning, so finish_link_request receives it just as it would a failed build.
        if (rc == 0 && user_break(*inst, sheet, kStrZoomInCancelled, uflags)) rc = CSL_USER_BREAK;
        AnswerBlock answer;
        rc = finish_link_request(*inst, s, rc, *grid, cells, answer);
        if (rc != 0) return rc;
        // Keeps the answer until this call returns, which covers both the zoom answer written
        // below and the reading of the links.
        AnswerHolder hold(answer);

        AnswerReader reader;
        std::int16_t links = 0;
        rc = start_link_answer(answer.bytes, answer.length, reader);
        if (rc == 0) rc = read_command_echo(reader, &links, nullptr);
        if (rc != 0) return rc;
        // An echo other than 1 means the cell has no links and the answer is a zoom. has_links
        // stays 0, which is how cslDrill knows that the work is done.
        if (links != 1) return write_zoom_answer(*inst, s, sheet, *grid, answer, options, uflags);

        LinkAnswer decoded;
        rc = read_link_records(reader, decoded);
        if (rc != 0) return rc;
        if (has_links != nullptr) *has_links = 1;
        // Owns the decoded links until release, so they are freed when the caller cannot take
        // them.
        LinkAnswerHold held(decoded);
        // The links are handed over only when all four outputs are given, since an array without
        // its count could not be walked or freed. has_links is already set, so a caller may ask
        // just whether links exist.
        if (entries == nullptr || link_count == nullptr || members == nullptr || member_count == nullptr)
            return 0;
        // The links are the caller's now.
        const LinkAnswer given = held.release();
        *entries = given.entries;
        *link_count = given.count;
        *members = given.members;
        *member_count = given.member_count;
        return 0;
    });
}

CVNSHEET_API int32_t cslDrill(uint16_t number, const char* sheet, CslRange* grid, CslRange* cell,
                              uint16_t zoom, int32_t flags, uint16_t drill_flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        // Stays open across the nested calls, each of which opens a scope of its own.
        OperationScope operation;
        std::int16_t has_links = 0;
        LinkAnswer links;
        CslCellTable table = nullptr;
        std::uint8_t kept = 0;
        Status rc =
            cslBeginDrill(number, sheet, grid, cell, zoom, flags, drill_flags, &has_links, &links.count,
                          &links.entries, &links.member_count, &links.members, &table, &kept);
        // Set up before the status is tested, so each return below frees the links.
        const LinkAnswerHold held_links(links);
        // The table goes back when the call ends unless the sheet keeps it
        // as its undo copy (the attach below may read it anew).
        struct FreeUnlessKept {
            // References, not copies: the attach below may change both the table and the kept
            // flag, and the destructor must act on their final values.
            CslCellTable& table;
            std::uint8_t& kept;
            const CslRange* grid;
            ~FreeUnlessKept() {
                if (table != nullptr && kept == 0 && grid != nullptr) (void)CSLFreeSSInfo(table, grid, 0);
            }
        } free_table{table, kept, grid};
        // Ends here on a failure and also when there were no links, as the zoom has then been
        // written already.
        if (rc != 0 || has_links != 1) return rc;

        // cslBeginDrill does not hand out the records it used, so the instance and the sheet are
        // looked up by number and name.
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        CslSheetConnection* s = find_sheet(*inst, sheet);
        if (s == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (s->options.free_form != 0) return 0;

        // Gives the object manager what an attach needs, with cslANXCreateLink as the function to
        // call. The table goes in by address, so an attach made through this record shares the
        // grid already read.
        CslAnxCallbackRecord callback{};
        callback.instance = number;
        callback.sheet = sheet;
        callback.grid = grid;
        callback.cell = cell;
        callback.zero = 0;
        callback.create_link = &cslANXCreateLink;
        callback.table = &table;
        CslLinkEntry* chosen = nullptr;
        std::uint16_t action = 0;
        // chosen and action start out empty, so a manager that sets neither leads to the plain
        // success at the end.
        rc = neighbours().anxObjectManager(s->context, &chosen, links.entries,
                                           static_cast<std::uint16_t>(links.count), cell, &action,
                                           links.member_count, links.members, 2, &callback);
        if (rc != 0) return rc;
        if (action == kActionDrillRegion && chosen != nullptr && chosen->kind == CSL_LINK_PARTITION)
            return cslDrillaCube(number, sheet, nullptr, grid, cell, flags, chosen);
        if (action == kActionAttach && chosen != nullptr) {
            // The attach reads the grid into the table variable when it is
            // empty; the table is then this call's to free.
            const CslCellTable before = table;
            rc = cslANXCreateLink(number, sheet, grid, cell, 0, chosen, &table);
            if (table != before) kept = 0;
            return rc;
        }
        if (action == kActionReport && chosen != nullptr && chosen->kind == CSL_LINK_DRILL_THROUGH &&
            chosen->record != nullptr) {
            const auto* d = static_cast<const CslLinkDrillThrough*>(chosen->record);
            std::int32_t count = 0;
            CslDrillCell* raw = nullptr;
            rc = fetch_drill_cells(d->context_count, d->context_strings, d->connection, &count, &raw);
            // Takes the cells before rc is tested, so they are freed on failure too. The report
            // call below only borrows them.
            const CslBlockPtr<CslDrillCell> cells(raw);
            if (rc == 0) rc = brvShowDTData(number, sheet, nullptr, flags, count, cells.get());
            return rc;
        }
        return 0;
    });
}

namespace {

// A missing user or password is passed as an empty string; the server, application and database go
// through as the region gives them.
Status connect_region(std::uint16_t number, const char* sheet, const char* user, const char* password,
                      const CslLinkPartition& p, std::uint32_t flags) {
    return connect_sheet(number, sheet, user != nullptr ? user : "", password != nullptr ? password : "",
                         p.server, p.application, p.database, flags);
}

// Logs the new sheet in to the linked region: with the source sheet's user
// and password only when the region is on the source sheet's own server
// (a password is never sent to another server), then with the region's
// own, then, unless no dialog may be shown, with what the user types into
// the region login dialog. The last login's status.
Status login_to_region(std::uint16_t number, CslInstance& inst, const CslSheetConnection& source,
                       const char* sheet, CslLinkEntry& entry, std::uint32_t flags) {
    auto* p = static_cast<CslLinkPartition*>(entry.record);
    // The attempts run quiet whatever the caller asked. The caller's own flags are kept apart,
    // because they decide below whether the dialog may be shown.
    const std::uint32_t quiet = flags | CSL_OP_QUIET;
    Status rc = CSL_DIALOG_FAILED;
    // The comparison ignores case, so "Main" and "MAIN" count as the same server. A region without
    // a server name skips this attempt.
    if (p->server != nullptr && ::strcasecmp(p->server, source.server) == 0) {
        rc = connect_region(number, sheet, source.user, source.password, *p, quiet);
        if (rc == 0) return 0;
    }
    rc = connect_region(number, sheet, p->user, p->password, *p, quiet);
    if (rc == 0) return 0;
    // With no one to ask, the failure of the region's own login is the result.
    if (inst.adapterMode == CSL_MODE_NO_UI || (flags & (CSL_OP_MACRO | CSL_OP_QUIET)) != 0) return rc;
    const std::int32_t dialog = neighbours().suiLRegLoginDlg(&entry, cvn::winui::get_active_window());
    // A dialog result of 1 gives back the status of the login before it; any other nonzero result
    // counts as a dialog failure.
    if (dialog != 0) return dialog == 1 ? rc : CSL_DIALOG_FAILED;
    // The dialog was given the entry's address and may have put in another record, so the pointer
    // is taken again.
    p = static_cast<CslLinkPartition*>(entry.record);
    return connect_region(number, sheet, p->user, p->password, *p, quiet);
}

}  // namespace

CVNSHEET_API int32_t cslDrillaCube(uint16_t number, const char* source, const char* name, CslRange* grid,
                                   CslRange* cell, int32_t flags, CslLinkEntry* entry) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        (void)name;  // the new sheet keeps the host's name
        OperationScope operation;
        const auto uflags = static_cast<std::uint32_t>(flags);
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        end_cell_session(*inst);
        // The address block is required here, unlike in an attach, because command 177 sends it to
        // name the region.
        if (grid == nullptr || cell == nullptr || entry == nullptr || entry->kind != CSL_LINK_PARTITION ||
            entry->record == nullptr || entry->address_block == nullptr)
            return CSL_BAD_ITEM;
        const CslCallbacks& cb = inst->callbacks;
        if (cb.newSheet == nullptr || cb.getActiveSheetName == nullptr) return CSL_DIALOG_FAILED;
        // The new sheet's name is learned only by asking for the active sheet afterwards, so the
        // callback must leave the new sheet active.
        Status rc = cb.newSheet(nullptr, source, flags + kNewSheetFlags);
        if (rc != 0) return rc;
        char sheet[kSheetNameSize] = {};
        rc = cb.getActiveSheetName(sheet, sizeof sheet);
        if (rc != 0) return rc;
        // Looked up after the two callbacks, so no record pointer is held while the adapter
        // changes its sheets.
        CslSheetConnection* src = find_sheet(*inst, source);
        if (src == nullptr) return CSL_NO_SHEET_RECORD;
        progress_cursor(*inst, 1);

        // 177 with the entry's address block: the region's view of the cell.
        CslCellTable raw_cells = nullptr;
        rc = read_grid(*inst, *src, source, *grid, redizaroz_on(), raw_cells);
        if (rc != 0) return rc;
        CellTablePtr cells(raw_cells, CellTableFree{*grid, 0});
        rc = begin_link_request(*inst, *src, *grid, *cell, kCmdDrillLinked, 0, true);
        if (rc == 0) rc = add_link_kind(*inst, 1, 1);
        if (rc == 0) rc = add_name_block(*inst, entry->address_block);
        AnswerBlock answer;
        // The request goes out on the source sheet's connection; the new sheet is not logged in
        // yet.
        rc = finish_link_request(*inst, *src, rc, *grid, cells.get(), answer);
        cells.reset();
        if (rc != 0) return rc;
        // The holder clears the block it refers to, which is this copy. Both blocks point to the
        // same bytes, so answer must not be freed as well.
        AnswerBlock first = answer;
        AnswerHolder hold(first);
        AnswerReader reader;
        CslRange answer_range{};
        // This answer starts with a range, as a grid answer does, and the echo follows it. The
        // links value is read only to move the reader on to the cells.
        rc = start_answer(first.bytes, first.length, inst->maxRows, inst->maxColumns, reader, answer_range);
        std::int16_t links = 0;
        if (rc == 0) rc = read_command_echo(reader, &links, nullptr);
        if (rc != 0) return rc;

        // The new sheet's record takes the region's dimensions.
        CslSheetConnection* target = find_sheet(*inst, sheet);
        // A record already present under the new sheet's name is used again; one is created only
        // when there is none.
        if (target == nullptr) target = create_sheet(*inst, sheet);
        if (target == nullptr) return CSL_NO_MEMORY;
        CslCellTable raw_decoded = nullptr;
        // Decoded against the new sheet's record, not the source's. As with a zoom, status 1 also
        // comes with a table.
        rc = decode_answer(*inst, *target, reader, answer_range, &raw_decoded, kStrZoomInCancelled, uflags);
        if (rc != 0 && rc != 1) return rc;
        CellTablePtr decoded(
            raw_decoded,
            CellTableFree{answer_range, inst->adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0u});

        // Comes after the decode, which needs only the source's answer. When the login fails, the
        // decoded table and the answer are freed on return.
        rc = login_to_region(number, *inst, *src, sheet, *entry, uflags);
        if (rc != 0) return rc;
        // The login may have moved records: look them up again.
        src = find_sheet(*inst, source);
        target = find_sheet(*inst, sheet);
        if (src == nullptr || target == nullptr) return CSL_NO_SHEET_RECORD;

        // Without a user interface the first answer is the final result: it is written under the
        // source sheet's name and record, and no second request is made.
        if (inst->adapterMode == CSL_MODE_NO_UI) {
            // write_answer hands the table to the adapter.
            return write_answer(*inst, source, *src, answer_range, answer_range, decoded.release(), 0, 0,
                                nullptr, AnswerFit::Whole);
        }
        // The region's view retrieved into the new sheet.
        rc = begin_request(*inst, answer_range, inst->maxRows, inst->maxColumns);
        // This request is made for the new sheet, with the region's login and that sheet's own
        // settings.
        if (rc == 0) rc = add_command(*inst, CSL_CMD_RETRIEVE, common_attributes(*inst, *target, 0));
        if (rc == 0) rc = add_sheet_settings(*inst, target->options);
        AnswerBlock second;
        // The table decoded from the first answer serves as the grid of this request. It is only
        // lent, and is freed when the call returns.
        rc = finish_link_request(*inst, *target, rc, answer_range, decoded.get(), second);
        if (rc != 0) return rc;
        AnswerHolder hold_second(second);
        AnswerReader r2;
        CslRange range2{};
        rc = start_answer(second.bytes, second.length, inst->maxRows, inst->maxColumns, r2, range2);
        if (rc != 0) return rc;
        CslCellTable view = nullptr;
        // The second answer has a range of its own, so the write below uses range2 and not the
        // range of the first answer.
        rc = decode_answer(*inst, *target, r2, range2, &view, kStrZoomInCancelled, uflags);
        if (rc != 0 && rc != 1) return rc;
        // write_answer takes the view's table.
        rc = write_answer(*inst, sheet, *target, range2, range2, view, 0, 0, nullptr, AnswerFit::Whole);
        if (rc != 0) return rc;
        // The view is already written by now, so the result of the move is ignored and an adapter
        // without this callback simply leaves the sheet where it is.
        if (cb.moveSheet != nullptr) (void)cb.moveSheet(sheet, source, 1, 0);
        return 0;
    });
}
