// Sheet, workbook, selection and screen callbacks of the init record.
#include "sheet_callbacks.hpp"

#include <cstring>
#include <string>

#include "addin_state.hpp"
#include "conversions.hpp"
#include "cvn/utf8_cut.hpp"
#include "layer_imports.hpp"
#include "ranges.hpp"
#include "sheets.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace {

// Carries out sheet, workbook, selection and screen requests by sending Excel macro commands and
// functions through xl_command and xl. Names and texts pass through counted first. Where the
// extent of a sheet matters, as in new_sheet, clear_sheet and get_selection, used_range finds it
// and the result is turned into a start cell or a CslRange. Several callbacks act on whatever
// sheet, selection or workbook is active, so the caller has to make the right one active
// beforehand. No data is kept here between calls; what lasts is the state of the host.
constexpr std::int32_t kBadArgument = -3;
constexpr std::int32_t kNoMemory = -13;

constexpr std::int32_t kFlagAlertsOff = 0x200;
constexpr std::int32_t kFlagCopySource = 0x400;
constexpr std::int32_t kFlagPasteAll = 0x2000;
constexpr std::int32_t kFlagNewWorkbook = 0x4000;

int select_cell(int row, int col) {
    return xl_command(XLC_SELECT, {xl_cell(row, col)});
}

}  // namespace

// The cells go in where the host's selection stands, not at the range passed in, so the selection
// has to be set first, for example with select_range. Direction 1 is passed on as 1 and any other
// value as 2.
std::int32_t insert_cells(std::int32_t direction, CslRange*) {
    return xl_command(XLC_INSERT, {xl_num(direction == 1 ? 1 : 2)});
}

// Only the top left cell is selected, whatever the size of the range, and it is selected on the
// active sheet.
std::int32_t select_range(CslRange* range) {
    if (range == nullptr) return kBadArgument;
    return select_cell(range->first_row, range->first_column);
}

// The steps depend on their order: the source is copied before the new sheet exists, because
// creating it changes the active sheet. A failed copy does not end the call; the sheet is then
// created without a paste. A failed creation skips paste and save but still reaches step 6.
std::int32_t new_sheet(const char* file_name, const char* source_sheet, std::int32_t flags) {
    const bool alerts_off = (flags & kFlagAlertsOff) != 0;
    const bool copy = (flags & kFlagCopySource) != 0 && source_sheet != nullptr;
    // 1. Alerts as the flags ask.
    (void)xl_command(XLC_ERROR, {xl_bool(alerts_off ? 0 : 1)});
    // 2. The source sheet's used range copied.
    XlValue used{};
    // used points into area once used_range has filled them, so both must live until the copy is
    // made. The top left cell in area is needed once more for the paste.
    XlAreaList area{};
    bool copied = false;
    if (copy && used_range(source_sheet, &used, &area).goes_on()) {
        bool echo_was_on = false;
        LayerText previous;
        const int switched = switch_to(source_sheet, &echo_was_on, &previous);
        // Both commands must succeed, otherwise step 4 would paste whatever the clipboard held
        // before.
        copied = xl_command(XLC_SELECT, {&used}) == XLR_OK && xl_command(XLC_COPY, {}) == XLR_OK;
        (void)select_cell(0, 0);
        switch_back(switched, echo_was_on, &previous);
    }
    // 3. A new workbook, or a new sheet in the active one; it becomes active.
    const bool new_book = (flags & kFlagNewWorkbook) != 0 || state().version == 4;
    // Version 4 has no sheets inside a workbook to insert into, so it gets a new document even
    // without the flag.
    int rc = new_book ? xl_command(XLC_NEW, {xl_num(1)}) : xl_command(XLC_WORKBOOK_INSERT, {xl_num(1)});
    if (rc == XLR_OK) {
        // 4. The copy pasted where it stood on the source sheet.
        if (copied) {
            (void)select_cell(area.areas[0].first_row, area.areas[0].first_col);
            (void)xl_command(XLC_PASTE_SPECIAL, {xl_num((flags & kFlagPasteAll) != 0 ? 1 : 4)});
        }
        // 5. Saved under the file name, which follows the caller's
        // placeholder character; a save that fails fails the call.
        if (file_name != nullptr) {
            // The placeholder is skipped because counted puts its own leading character in front.
            // The text must therefore hold at least the placeholder.
            std::string name = counted(file_name + 1);
            HostValue saved;
            rc = xl(XLC_SAVE_AS, saved,
                    {xl_str(name.data()), xl_num(1), xl_missing(), xl_bool(0), xl_missing(), xl_bool(0)});
            // The host answers a save it could not make with FALSE.
            if (rc == XLR_OK &&
                (saved->kind == XLK_ERR || (saved->kind == XLK_BOOL && saved->val.boolean == 0)))
                rc = kHostFailed;
        }
    }
    // 6. The cursor home and the alerts back.
    if (copy) (void)select_cell(0, 0);
    // Without flag 0x200 step 1 has already asked for alerts on, so in both cases the call leaves
    // them on, also after a failed insert or save.
    if (alerts_off) (void)xl_command(XLC_ERROR, {xl_bool(1)});
    return rc;
}

// Works on the active workbook, since the name is not consulted. The TRUE given to the close
// command makes the host save changes while closing.
std::int32_t save_or_close_workbook(const char*, std::int32_t close) {
    (void)lookup_instance();
    return close != 0 ? xl_command(XLC_CLOSE, {xl_bool(1)}) : xl_command(XLC_SAVE, {});
}

std::int32_t get_active_sheet_name(char* buffer, std::int32_t size) {
    if (buffer == nullptr || size < 2) return kBadArgument;
    LayerText name;
    const Step r = active_sheet_name(&name);
    if (!r.goes_on()) {
        // An empty name: an empty text, never what the buffer held before.
        if (r.result() == 0) buffer[0] = '\0';
        return r.result();
    }
    // Two bytes are held back: a buffer of 32 takes at most 30 bytes of name, cut so that no
    // multibyte character is split. Both the byte after the text and the last byte of the buffer
    // are then zero.
    const std::size_t n = cvn::cut_at_character(name.get(), static_cast<std::size_t>(size - 2)).size();
    std::memcpy(buffer, name.get(), n);
    buffer[n] = '\0';
    buffer[size - 1] = '\0';
    return 0;
}

// Clears by writing a table of empty strings over everything from the first cell to the end of the
// used range. If the content lies in rows 2 to 9 and columns 1 to 3, counted from 0, the table has
// 10 rows and 4 columns.
std::int32_t clear_sheet(const char* sheet) {
    XlValue used{};
    XlAreaList area{};
    if (const Step u = used_range(sheet, &used, &area); !u.goes_on()) return u.result();
    CslRange range{};
    if (!range_of(used, &range, false).goes_on()) return kHostFailed;
    CslCellTable table = nullptr;
    if (call_layer<std::int32_t(std::uint32_t, std::int32_t, CslCellTable*)>(
            kOrdAlloc2Dim, static_cast<std::uint32_t>(range.rows), range.columns, &table) != 0 ||
        table == nullptr)
        return kNoMemory;
    for (std::int32_t r = 0; r < range.rows; ++r) {
        for (std::int32_t c = 0; c < range.columns; ++c) table[r][c].type = CSL_CELL_EMPTY_STRING;
    }
    const std::int32_t written = write_range(sheet, &range, table, "", "", 0, 0, 0, 0, nullptr);
    (void)call_layer<std::int32_t(std::uint32_t, std::uint32_t, CslCellTable)>(
        kOrdFree2Dim, 0u, static_cast<std::uint32_t>(range.rows), table);
    // The table is freed before this point whatever the write gave. Of the write's results only
    // lack of memory reaches the caller.
    return written == kNoMemory ? kNoMemory : 0;
}

// With current set, only the active cell is asked for and no sheet is switched. Otherwise
// used_range may move the selection for a while, but it puts it back before selection reads it.
std::int32_t get_selection(const char* sheet, CslRange* range, std::int32_t current) {
    if (range == nullptr) return kBadArgument;
    if (current != 0) {
        HostValue cell;
        if (const Step a = active_cell(&cell); !a.goes_on()) return a.result();
        const Step r = range_of(*cell, range, true);
        return r.goes_on() ? 0 : r.result();
    }
    XlValue used{};
    XlAreaList area{};
    if (const Step u = used_range(sheet, &used, &area); !u.goes_on()) return u.result();
    HostValue sel;
    if (const Step s = selection(&sel); !s.goes_on()) return s.result();
    // selection_or_used reports here which of the two it took; this callback passes on only the
    // range.
    std::uint32_t flags = 0;
    const Step r = selection_or_used(used, *sel, range, &flags);
    return r.goes_on() ? 0 : r.result();
}

// A host call that fails, or an answer that is no boolean, counts as no break, and the result is 0
// in either case.
std::int32_t check_user_break(const char*, std::int32_t* pressed) {
    HostValue v;
    bool on = false;
    if (xl(XLS_ABORT, v, {}) == XLR_OK) on = v->kind == XLK_BOOL && v->val.boolean != 0;
    if (pressed != nullptr) *pressed = on ? 1 : 0;
    return 0;
}

// Null hands the status bar back to the host, while an empty text keeps it taken and shows
// nothing.
std::int32_t set_status_text(const char* text) {
    if (text == nullptr) {
        (void)xl_command(XLC_MESSAGE, {xl_bool(0)});
        return 0;
    }
    std::string t = counted(text);
    (void)xl_command(XLC_MESSAGE, {xl_bool(1), xl_str(t.data())});
    return 0;
}

// The old state is read before the new one is set. If it cannot be read, *previous becomes 0.
std::int32_t set_screen_updating(std::int32_t on, std::int32_t* previous) {
    bool was_on = false;
    (void)read_flag(40, &was_on);
    if (previous != nullptr) *previous = was_on ? 1 : 0;
    echo(on != 0);
    return 0;
}

std::int32_t move_sheet(const char* sheet, const char*, std::int32_t after, std::int32_t position) {
    std::string name = counted(sheet);
    // This answer is not read here but handed on as the destination workbook of the move, so it
    // has to stay alive until that last command.
    HostValue book;
    int rc = xl(XLF_GET_DOCUMENT, book, {xl_num(68), xl_str(name.data())});
    if (rc != XLR_OK) return rc;
    double to = position;
    if (after != 0) {
        HostValue at;
        name = counted(sheet);
        rc = xl(XLF_GET_DOCUMENT, at, {xl_num(87), xl_str(name.data())});
        if (rc != XLR_OK) return rc;
        double here = 0;
        const ArgRead r = read_number(at.get(), &here, 0, false, 0);
        at.reset();
        if (!r.was_taken()) return r.answer();
        to = here + 1;
    }
    name = counted(sheet);
    (void)xl_command(XLC_WORKBOOK_MOVE, {xl_str(name.data()), book.get(), xl_num(to)});
    return 0;
}

// Both texts are named locals because the arguments point into them and they must outlast the host
// call.
std::int32_t rename_sheet(const char* old_name, const char* new_name) {
    std::string from = counted(old_name);
    std::string to = counted(new_name);
    return xl_command(XLC_WORKBOOK_NAME, {xl_str(from.data()), xl_str(to.data())});
}

std::int32_t print_sheet(const char*) {
    return xl_command(XLC_PRINT, {xl_num(1), xl_num(1), xl_num(1), xl_num(1), xl_bool(0), xl_bool(0),
                                  xl_num(1), xl_bool(0), xl_bool(0), xl_num(3)});
}

// If alerts cannot be switched off, nothing is set up. After the setup they are switched on even
// when it failed, and the setup's own code is the result.
std::int32_t set_page_header_footer(const char* header, const char* footer) {
    const int off = xl_command(XLC_ERROR, {xl_bool(0)});
    if (off != XLR_OK) return off;
    // The prefix &C centres the text and counts towards the limit of 255, which leaves 253 bytes
    // for the header. Null gives the prefix alone, an empty header.
    std::string h = counted((std::string("&C") + (header != nullptr ? header : "")).c_str());
    std::string f = counted((std::string("&C") + (footer != nullptr ? footer : "")).c_str());
    const int rc = xl_command(XLC_PAGE_SETUP, {xl_str(h.data()), xl_str(f.data())});
    (void)xl_command(XLC_ERROR, {xl_bool(1)});
    return rc;
}

}  // namespace cvn::excel
