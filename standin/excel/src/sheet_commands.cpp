// Cell, selection and sheet commands: ROW, COLUMN, ACTIVE.CELL, SELECTION,
// SELECT, SELECT.LAST.CELL, FORMULA.FIND, FORMULA, GET.FORMULA, GET.CELL,
// GET.DOCUMENT, INSERT, EDIT.DELETE, COPY, PASTE, PASTE.SPECIAL,
// CANCEL.COPY, COLUMN.WIDTH, BORDER, PATTERNS, FORMAT.FONT, ACTIVATE and
// the workbook commands (NEW, WORKBOOK.*, SAVE, SAVE.AS, CLOSE, PRINT,
// PAGE.SETUP), which are also recorded for tests.
#include <algorithm>

#include "host_impl.hpp"

namespace cvn::excel {

namespace {

// Writes the command name and its described arguments as one line, such as "SAVE.AS a, b". The
// handlers call this before they check anything, so a command that then fails is recorded too.
void record(Call& c, std::string_view name) {
    std::string line(name);
    for (std::size_t i = 0; i < c.args.size(); ++i) line += (i == 0 ? " " : ", ") + describe(c.args[i]);
    c.host.recorded.push_back(std::move(line));
}

Ref selection_ref(const Sheet& s) {
    return Ref{s.id, s.selection};
}

bool whole_rows(const Host::Impl&, const Area& a) {
    return a.first_col == 0 && a.last_col == kColumns - 1;
}
// The height comes from the host at run time, unlike the fixed kColumns, so the same area can be a
// whole column under one row limit and not under another.
bool whole_cols(const Host::Impl& h, const Area& a) {
    return a.first_row == 0 && a.last_row == h.row_limit() - 1;
}

// The cells of an area that formatting reaches: a very tall area (a whole
// column) stops at the sheet's last cell so that formatting it does not
// make 65536 cells.
Area format_reach(const Sheet& s, Area a) {
    // The difference of the two ends is tested, so an area of 4096 rows passes unchanged and one
    // of 4097 rows is trimmed.
    if (a.last_row - a.first_row < 4096) return a;
    const auto last = s.last_cell();
    // The bottom never rises above the area's first row, so at least one row is left to format.
    // With the last cell in row 9 a whole column becomes rows 0 to 9; on a sheet with no last cell
    // it becomes row 0 alone.
    const int bottom = last ? std::max(last->first, a.first_row) : a.first_row;
    a.last_row = std::min(a.last_row, bottom);
    return a;
}

// Applies f to the format of each cell in each selected area, after format_reach has trimmed the
// tall ones. A cell covered by two overlapping areas is visited twice, so f should set values and
// not accumulate them.
template <class F>
void each_selected(Sheet& s, F&& f) {
    for (const Area& raw : s.selection) {
        const Area a = format_reach(s, raw);
        for (int r = a.first_row; r <= a.last_row; ++r) {
            for (int col = a.first_col; col <= a.last_col; ++col) {
                CellData& d = s.at(r, col);
                // Marks the cell as carrying a format of its own; paste copies this flag together
                // with the format when it pastes formats alone.
                d.cell.formatted = true;
                f(d.cell.format);
            }
        }
    }
}

// Replaces the whole selection with one cell and moves the active cell there, which keeps the two
// in step.
void select_cell(Sheet& s, int row, int col) {
    s.selection = {Area{row, row, col, col}};
    s.active_row = row;
    s.active_col = col;
}

// Makes one pass over the stored cells, keeping both the nearest match beyond the active cell and
// the outermost match of the sheet to wrap to. On success the match becomes the selection; when
// nothing matches the answer is false and the selection stays as it was.
int find_content(Call& c, Sheet& s) {
    const auto what = c.text(0).value_or("*");
    const int in = static_cast<int>(c.num(1).value_or(1));
    const bool whole = c.num(2).value_or(2) == 1;
    const bool by_cols = c.num(3).value_or(1) == 2;
    const bool backwards = c.num(4).value_or(1) == 2;
    auto matches = [&](const CellData& d) {
        if (!d.has_content()) return false;
        if (what == "*") return true;
        // With the second argument at 1, its default, a formula cell is searched by its formula
        // text. Otherwise, and for plain cells, the shown value is searched.
        const std::string text = (in == 1 && !d.cell.formula.empty()) ? d.cell.formula : d.cell.value.show();
        return whole ? iequal(text, what) : upper(text).find(upper(what)) != std::string::npos;
    };
    // Pairs compare by their first member, so swapping row and column switches the search order.
    // From B2 with matches in A3 and C1, a forward search by rows reaches A3, as (2,0) is after
    // (1,1); by columns it reaches C1, as (2,0) is then the key of C1.
    auto key = [&](int r, int col) { return by_cols ? std::make_pair(col, r) : std::make_pair(r, col); };
    const auto here = key(s.active_row, s.active_col);
    std::optional<std::pair<int, int>> best, wrap;
    for (const auto& [k, d] : s.cells) {
        if (!matches(d)) continue;
        const auto kk = key(k.first, k.second);
        if (backwards) {
            // The comparison with the active cell is strict, so a match in that cell itself can be
            // found only through the wrap, after the other candidates in this direction have run
            // out.
            if (kk < here && (!best || kk > *best)) best = kk;
            if (!wrap || kk > *wrap) wrap = kk;
        } else {
            if (kk > here && (!best || kk < *best)) best = kk;
            if (!wrap || kk < *wrap) wrap = kk;
        }
    }
    // Nothing before the active cell: the search wraps round the sheet.
    const auto found = best ? best : wrap;
    if (!found) return c.ok_bool(false);
    // The keys of a search by columns hold the column first, so they are swapped back here.
    if (by_cols)
        select_cell(s, found->second, found->first);
    else
        select_cell(s, found->first, found->second);
    return c.ok_bool(true);
}

// Works on the first area of the selection and ignores further ones. The selection's shape
// overrides the argument: whole rows or whole columns go to the row or column routines whatever
// shift was asked for.
int insert_or_delete(Call& c, Sheet& s, bool insert) {
    Host::Impl& h = c.host;
    if (s.selection.empty()) return XLR_FAILED;
    const Area a = s.selection[0];
    int shift = static_cast<int>(c.num(0).value_or(2));
    // Rows are tested first, so a selection of the entire sheet is handled as rows.
    if (whole_rows(h, a))
        shift = 3;
    else if (whole_cols(h, a))
        shift = 4;
    const int rows = a.last_row - a.first_row + 1;
    const int cols = a.last_col - a.first_col + 1;
    switch (shift) {
        case 1:
            h.shift_cells(s, a, false, insert);
            break;
        case 2:
            h.shift_cells(s, a, true, insert);
            break;
        case 3:
            if (insert)
                h.insert_rows(s, a.first_row, rows);
            else
                h.delete_rows(s, a.first_row, rows);
            break;
        case 4:
            if (insert)
                h.insert_cols(s, a.first_col, cols);
            else
                h.delete_cols(s, a.first_col, cols);
            break;
        default:
            return XLR_FAILED;
    }
    // Does not recalculate in calculation mode 3, nor while a recalculation is already under way,
    // so a command called from within one does not start another.
    if (h.calc_mode != 3 && h.recalc_depth == 0) h.recalc();
    return c.ok_bool(true);
}

// Copies the clipboard's cells to the target's top left: everything, or
// (formats_only) the formats alone.
int paste(Call& c, Sheet& s, int what) {
    Host::Impl& h = c.host;
    if (!h.clipboard || h.clipboard->areas.empty()) return XLR_FAILED;
    const Sheet* from = h.sheet_by_id(h.clipboard->sheet_id);
    if (from == nullptr) return XLR_FAILED;
    const Area src = h.clipboard->areas[0];
    // The active cell is the default target. Only a plain paste reads argument 0 as a target
    // reference, since for PASTE.SPECIAL that argument is the kind of paste.
    int top = s.active_row, left = s.active_col;
    if (const Ref* t = c.ref(0); t != nullptr && what == 0) {
        top = t->areas[0].first_row;
        left = t->areas[0].first_col;
    }
    // The source is copied out in full before anything is written, because source and target may
    // overlap on one sheet and writing directly would then read cells already replaced.
    std::vector<std::pair<CellKey, CellData>> copied;
    for (int r = src.first_row; r <= src.last_row; ++r) {
        for (int col = src.first_col; col <= src.last_col; ++col) {
            const CellData* d = from->find(r, col);
            // Source B2:C3 pasted at D5 puts C3 (row 2, column 2) at row 4 + 2 - 1 = 5, column 3 +
            // 2 - 1 = 4, which is E6. A source cell that is not stored is copied as an empty one,
            // so it clears its target.
            copied.emplace_back(CellKey{top + r - src.first_row, left + col - src.first_col},
                                d != nullptr ? *d : CellData{});
        }
    }
    for (auto& [key, d] : copied) {
        // Cells that would land beyond the sheet's edge are left out, and the rest of the block is
        // still pasted.
        if (key.first >= h.row_limit() || key.second >= kColumns) continue;
        CellData& t = s.at(key.first, key.second);
        // Kind 4 takes the format and leaves the target's content alone. The other kinds that
        // reach here, 0 and 1, replace the whole cell.
        if (what == 4) {
            t.cell.format = d.cell.format;
            t.cell.formatted = d.cell.formatted;
        } else {
            t = d;
            if (!t.cell.formula.empty()) {
                // The formula is rewritten for the distance moved, 3 rows and 2 columns in the B2
                // to D5 case. The cell is marked dirty because the value copied with it was worked
                // out at the old place.
                t.cell.formula =
                    pasted_formula(t.cell.formula, top - src.first_row, left - src.first_col, h.row_limit());
                t.state = CalcState::Dirty;
                s.has_formulas = true;
            }
        }
        s.drop_empty(key.first, key.second);
    }
    h.mark_all_dirty(s);
    if (h.calc_mode != 3 && h.recalc_depth == 0) h.recalc();
    return c.ok_bool(true);
}

// Drops a leading "[Book1]" so that a qualified name yields the sheet's own name; a name without
// ']' comes back unchanged.
std::string bare_sheet_name(std::string_view name) {
    const auto close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(close + 1);
    return std::string(name);
}

}  // namespace

// Dispatches in two steps: NEW and ACTIVATE run first because they need no active sheet, and the
// rest use the active sheet s. A result of -1 tells the caller that the function code is not one
// handled here, as distinct from XLR_FAILED for a command that was recognised but could not run.
int handle_sheet(Call& c) {
    Host::Impl& h = c.host;
    Sheet* s = h.active_sheet();
    // Commands that work without an active sheet.
    switch (c.fn) {
        case XLC_NEW:
            record(c, "NEW");
            h.add_workbook();
            return c.ok_bool(true);
        case XLC_ACTIVATE: {
            // Without a name there is nothing to look up, and the reply is the one set beforehand
            // in activate_answer; no sheet or workbook changes.
            if (!c.given(0)) {
                switch (h.activate_answer) {
                    case ActivateAnswer::True:
                        return c.ok_bool(true);
                    case ActivateAnswer::False:
                        return c.ok_bool(false);
                    case ActivateAnswer::Fail:
                        return XLR_FAILED;
                }
            }
            const auto name = c.text(0);
            Sheet* t = name ? h.sheet_by_name(*name) : nullptr;
            if (t == nullptr) return XLR_FAILED;
            Workbook* b = h.book_of(t);
            // Two indexes have to move together: the host's active workbook and that workbook's
            // active sheet. Setting one alone would leave a different sheet active.
            for (std::size_t i = 0; i < h.books.size(); ++i) {
                if (h.books[i].get() == b) h.active_book = i;
            }
            for (std::size_t i = 0; i < b->sheets.size(); ++i) {
                if (b->sheets[i].get() == t) b->active = i;
            }
            return c.ok_bool(true);
        }
        default:
            break;
    }
    // This list repeats the codes of the switch below, so that with no sheet open they fail while
    // unknown codes still give -1. A case added below belongs here as well.
    if (s == nullptr) {
        switch (c.fn) {
            case XLF_ROW:
            case XLF_COLUMN:
            case XLF_ACTIVE_CELL:
            case XLF_SELECTION:
            case XLF_GET_FORMULA:
            case XLF_GET_CELL:
            case XLF_GET_DOCUMENT:
            case XLC_SELECT:
            case XLC_SELECT_LAST_CELL:
            case XLC_FORMULA_FIND:
            case XLC_FORMULA:
            case XLC_INSERT:
            case XLC_EDIT_DELETE:
            case XLC_COPY:
            case XLC_PASTE:
            case XLC_PASTE_SPECIAL:
            case XLC_CANCEL_COPY:
            case XLC_COLUMN_WIDTH:
            case XLC_BORDER:
            case XLC_PATTERNS:
            case XLC_FORMAT_FONT:
            case XLC_WORKBOOK_INSERT:
            case XLC_WORKBOOK_MOVE:
            case XLC_WORKBOOK_NAME:
            case XLC_SAVE:
            case XLC_SAVE_AS:
            case XLC_CLOSE:
            case XLC_PRINT:
            case XLC_PAGE_SETUP:
                return XLR_FAILED;
            default:
                return -1;
        }
    }
    switch (c.fn) {
        case XLF_ROW:
        case XLF_COLUMN: {
            const Ref* r = c.ref(0);
            const int row = r != nullptr ? r->areas[0].first_row : s->active_row;
            const int col = r != nullptr ? r->areas[0].first_col : s->active_col;
            // Rows and columns are counted from 0 inside the host and from 1 in the answer, so the
            // active cell C5 gives ROW 5 and COLUMN 3.
            return c.ok_num((c.fn == XLF_ROW ? row : col) + 1);
        }
        case XLF_ACTIVE_CELL:
            h.put_ref(c.result,
                      Ref{s->id, {Area{s->active_row, s->active_row, s->active_col, s->active_col}}});
            return XLR_OK;
        case XLF_SELECTION:
            h.put_ref(c.result, selection_ref(*s));
            return XLR_OK;
        case XLF_GET_FORMULA: {
            const Ref* r = c.ref(0);
            const Sheet* t = r != nullptr ? h.sheet_by_id(r->sheet_id) : s;
            if (t == nullptr) return XLR_FAILED;
            const int row = r != nullptr ? r->areas[0].first_row : s->active_row;
            const int col = r != nullptr ? r->areas[0].first_col : s->active_col;
            const CellData* d = t->find(row, col);
            // A cell that is not stored counts as empty text, not as a failure. A stored cell
            // without a formula answers with its shown value.
            if (d == nullptr) return c.ok_text("");
            return c.ok_text(d->cell.formula.empty() ? d->cell.value.show() : d->cell.formula);
        }
        case XLF_GET_CELL: {
            const auto type = c.num(0);
            const Ref* r = c.ref(1);
            const Sheet* t = r != nullptr ? h.sheet_by_id(r->sheet_id) : s;
            if (!type || t == nullptr) return c.ok_err(XLE_VALUE);
            const int row = r != nullptr ? r->areas[0].first_row : s->active_row;
            const int col = r != nullptr ? r->areas[0].first_col : s->active_col;
            const CellData* d = t->find(row, col);
            // An unstored cell is read as a default one, so each supported type has an answer for
            // blank cells too.
            const Cell cell = d != nullptr ? d->cell : Cell{};
            switch (static_cast<int>(*type)) {
                case 5:
                    return c.ok(cell.value);
                case 18:
                    return c.ok_text(cell.format.font);
                case 19:
                    return c.ok_num(cell.format.size);
                case 48:
                    return c.ok_bool(!cell.formula.empty());
                default:
                    return c.ok_err(XLE_VALUE);
            }
        }
        case XLF_GET_DOCUMENT: {
            const auto type = c.num(0);
            const Sheet* t = s;
            if (c.given(1)) {
                const auto name = c.text(1);
                t = name ? h.sheet_by_name(*name) : nullptr;
            }
            if (!type || t == nullptr) return c.ok_err(XLE_VALUE);
            // The used area is missing on a sheet with nothing in use, and types 9 to 12 then give
            // 0. Real bounds start at 1, so 0 cannot be mistaken for one.
            const auto used = t->used_area();
            switch (static_cast<int>(*type)) {
                case 9:
                    return c.ok_num(used ? used->first_row + 1 : 0);
                case 10:
                    return c.ok_num(used ? used->last_row + 1 : 0);
                case 11:
                    return c.ok_num(used ? used->first_col + 1 : 0);
                case 12:
                    return c.ok_num(used ? used->last_col + 1 : 0);
                case 14:
                    return c.ok_num(h.calc_mode);
                case 68:
                    return c.ok_text(h.book_of(t)->name);
                case 87: {
                    const Workbook* b = h.book_of(t);
                    for (std::size_t i = 0; i < b->sheets.size(); ++i) {
                        if (b->sheets[i].get() == t) return c.ok_num(static_cast<double>(i + 1));
                    }
                    return c.ok_err(XLE_VALUE);
                }
                default:
                    return c.ok_err(XLE_VALUE);
            }
        }
        case XLC_SELECT: {
            const Ref* r = c.ref(0);
            // The reference must lie on the active sheet; selecting on another sheet fails until
            // that sheet is activated.
            if (r == nullptr || r->sheet_id != s->id) return XLR_FAILED;
            // Each area is checked before the first assignment, so a refused SELECT leaves the old
            // selection and active cell untouched.
            for (const Area& a : r->areas) {
                if (!h.area_ok(a)) return XLR_FAILED;
            }
            s->selection = r->areas;
            // The active cell starts at the top left of the first area, and a second reference on
            // the same sheet then overrides it.
            s->active_row = r->areas[0].first_row;
            s->active_col = r->areas[0].first_col;
            if (const Ref* act = c.ref(1); act != nullptr && act->sheet_id == s->id) {
                s->active_row = act->areas[0].first_row;
                s->active_col = act->areas[0].first_col;
            }
            return c.ok_bool(true);
        }
        case XLC_SELECT_LAST_CELL: {
            const auto last = s->last_cell();
            select_cell(*s, last ? last->first : 0, last ? last->second : 0);
            return c.ok_bool(true);
        }
        case XLC_FORMULA_FIND:
            return find_content(c, *s);
        case XLC_FORMULA: {
            const auto v = c.value(0);
            const Ref* r = c.ref(1);
            Sheet* t = r != nullptr ? h.sheet_by_id(r->sheet_id) : s;
            if (!v || t == nullptr) return XLR_FAILED;
            const int row = r != nullptr ? r->areas[0].first_row : s->active_row;
            const int col = r != nullptr ? r->areas[0].first_col : s->active_col;
            // The value goes in as the text a user would type, so the number 5 is entered as "5"
            // and text that is a formula is passed on as one.
            h.enter(*t, row, col, v->show());
            return c.ok_bool(true);
        }
        case XLC_INSERT:
            return insert_or_delete(c, *s, true);
        case XLC_EDIT_DELETE:
            return insert_or_delete(c, *s, false);
        case XLC_COPY: {
            const Ref* r = c.ref(0);
            // The clipboard holds a reference and not the cells, so paste reads whatever the
            // source contains at the time of pasting.
            h.clipboard = r != nullptr ? *r : selection_ref(*s);
            return c.ok_bool(true);
        }
        case XLC_PASTE:
            return paste(c, *s, 0);
        case XLC_PASTE_SPECIAL: {
            const int what = static_cast<int>(c.num(0).value_or(1));
            if (what != 1 && what != 4) return XLR_FAILED;
            return paste(c, *s, what);
        }
        case XLC_CANCEL_COPY:
            h.clipboard.reset();
            return c.ok_bool(true);
        case XLC_COLUMN_WIDTH: {
            const Ref* r = c.ref(1);
            Sheet* t = r != nullptr ? h.sheet_by_id(r->sheet_id) : s;
            if (t == nullptr) return XLR_FAILED;
            const std::vector<Area> areas = r != nullptr ? r->areas : s->selection;
            const int type = static_cast<int>(c.num(3).value_or(0));
            for (const Area& a : areas) {
                for (int col = a.first_col; col <= a.last_col; ++col) {
                    if (type == 3) {
                        // Fitted to the longest text the area shows in the column.
                        std::size_t longest = 0;
                        // Stored cells are ordered by row and then column, so the scan starts at
                        // the area's first row and stops past its last. Cells outside those rows
                        // do not affect the width.
                        for (auto it = t->cells.lower_bound({a.first_row, 0});
                             it != t->cells.end() && it->first.first <= a.last_row; ++it) {
                            if (it->first.second == col)
                                longest = std::max(longest, it->second.cell.value.show().size());
                        }
                        // A column with nothing to show keeps its former width instead of
                        // shrinking to zero.
                        if (longest > 0) t->widths[col] = static_cast<double>(longest);
                    } else if (const auto w = c.num(0)) {
                        if (*w < 0 || *w > 255) return XLR_FAILED;
                        t->widths[col] = *w;
                    }
                }
            }
            return c.ok_bool(true);
        }
        case XLC_BORDER: {
            each_selected(*s, [&](Format& f) {
                for (int i = 0; i < 5; ++i) {
                    // Arguments 0 to 4 set the five borders and 6 to 10 their colours; argument 5
                    // is not read. An argument without a number leaves that part of the format as
                    // it is, so a call can change one border alone.
                    if (const auto v = c.num(static_cast<std::size_t>(i)))
                        f.borders[i] = static_cast<int>(*v);
                    if (const auto v = c.num(static_cast<std::size_t>(6 + i)))
                        f.border_colors[i] = static_cast<int>(*v);
                }
            });
            return c.ok_bool(true);
        }
        case XLC_PATTERNS: {
            each_selected(*s, [&](Format& f) {
                if (const auto v = c.num(0)) f.pattern = static_cast<int>(*v);
                if (const auto v = c.num(1)) f.pattern_color = static_cast<int>(*v);
            });
            return c.ok_bool(true);
        }
        case XLC_FORMAT_FONT: {
            each_selected(*s, [&](Format& f) {
                if (const auto v = c.text(0); v && !v->empty()) f.font = *v;
                if (const auto v = c.num(1)) f.size = *v;
                if (const auto v = c.boolean(2)) f.bold = *v;
                if (const auto v = c.boolean(3)) f.italic = *v;
                if (const auto v = c.boolean(4)) f.underline = *v;
                if (const auto v = c.boolean(5)) f.strike = *v;
                if (const auto v = c.num(6)) f.text_color = static_cast<int>(*v);
            });
            return c.ok_bool(true);
        }
        case XLC_WORKBOOK_INSERT: {
            record(c, "WORKBOOK.INSERT");
            Workbook* b = h.book_of(s);
            int n = 1;
            // Finds the lowest free number within this workbook: with Sheet1 and Sheet3 present
            // the new sheet is Sheet2. The lookup is qualified with the workbook so that sheets of
            // the same name elsewhere do not count.
            for (;;) {
                const std::string name = "Sheet" + std::to_string(n);
                if (h.sheet_by_name("[" + b->name + "]" + name) == nullptr) break;
                ++n;
            }
            h.add_sheet(*b, "Sheet" + std::to_string(n), b->active);
            return c.ok_bool(true);
        }
        case XLC_WORKBOOK_MOVE: {
            record(c, "WORKBOOK.MOVE");
            const auto name = c.text(0);
            const auto book_name = c.text(1);
            const auto pos = c.num(2);
            Sheet* t = name ? h.sheet_by_name(*name) : nullptr;
            Workbook* to = book_name ? h.book(*book_name) : h.book_of(t);
            if (t == nullptr || to == nullptr || !pos || *pos < 1) return XLR_FAILED;
            Workbook* from = h.book_of(t);
            // Remembered by pointer, since moving a sheet shifts the indexes; the sheet object
            // itself stays at its address while its owner is handed over.
            const Sheet* active_before = h.active_sheet();
            std::unique_ptr<Sheet> moving;
            for (auto it = from->sheets.begin(); it != from->sheets.end(); ++it) {
                if (it->get() == t) {
                    moving = std::move(*it);
                    from->sheets.erase(it);
                    break;
                }
            }
            // The position counts from 1 and applies after the sheet has been taken out. Moving
            // the first of three sheets to position 3 gives index min(2, 2) = 2, the end, and a
            // larger position ends up there too.
            const std::size_t at = std::min(static_cast<std::size_t>(*pos) - 1, to->sheets.size());
            to->sheets.insert(to->sheets.begin() + static_cast<std::ptrdiff_t>(at), std::move(moving));
            for (auto* b : {from, to}) {
                // Clamps the index to the last sheet, or to 0 in an emptied workbook, before the
                // loop points it back at the previously active sheet wherever that now lies.
                b->active = std::min(b->active, b->sheets.size() - (b->sheets.empty() ? 0 : 1));
                for (std::size_t i = 0; i < b->sheets.size(); ++i) {
                    if (b->sheets[i].get() == active_before) b->active = i;
                }
            }
            return c.ok_bool(true);
        }
        case XLC_WORKBOOK_NAME: {
            record(c, "WORKBOOK.NAME");
            const auto old_name = c.text(0);
            const auto new_name = c.text(1);
            Sheet* t = old_name ? h.sheet_by_name(*old_name) : nullptr;
            if (t == nullptr || !new_name) return XLR_FAILED;
            const std::string bare = bare_sheet_name(*new_name);
            const Workbook* b = h.book_of(t);
            // An empty name or one already taken in the same workbook is refused; the same name in
            // another workbook is allowed.
            if (bare.empty() || h.sheet_by_name("[" + b->name + "]" + bare) != nullptr) return XLR_FAILED;
            t->name = bare;
            return c.ok_bool(true);
        }
        case XLC_SAVE:
            record(c, "SAVE");
            return c.ok_bool(true);
        case XLC_SAVE_AS: {
            record(c, "SAVE.AS");
            const std::optional<std::string> name = c.text(0);
            // A refused save or a missing name answers false instead of failing the call, so the
            // caller can tell it from an error. Nothing is written.
            return c.ok_bool(!h.saves_refused && name.has_value() && !name->empty());
        }
        case XLC_CLOSE: {
            record(c, "CLOSE");
            const Workbook* b = h.book_of(s);
            for (auto it = h.books.begin(); it != h.books.end(); ++it) {
                if (it->get() == b) {
                    h.books.erase(it);
                    break;
                }
            }
            // Must follow the erase: the lookup by id then finds nothing if the copied sheet went
            // with the workbook, and the clipboard is emptied. From the erase on, s and b no
            // longer point to live objects.
            if (h.clipboard && h.sheet_by_id(h.clipboard->sheet_id) == nullptr) h.clipboard.reset();
            // The last remaining workbook becomes active, and the index falls back to 0 when none
            // is left.
            h.active_book = h.books.empty() ? 0 : h.books.size() - 1;
            return c.ok_bool(true);
        }
        case XLC_PRINT:
            record(c, "PRINT");
            // The request has been recorded by now, so tests see it even when there is no printer
            // and the command fails.
            return h.printer ? c.ok_bool(true) : XLR_FAILED;
        case XLC_PAGE_SETUP:
            record(c, "PAGE.SETUP");
            return h.printer ? c.ok_bool(true) : XLR_FAILED;
        default:
            return -1;
    }
}

}  // namespace cvn::excel
