// The spreadsheet file reader's calls: opening and kind detection, the row
// text of each read, closing; and the buffered file input under them.
#include <fcntl.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cvn/stg/storage.hpp"
#include "share_internal.hpp"
#include "sheet_internal.hpp"

namespace cvn::share::sheet {

// ---- Input ----

Status StreamSource::seek(std::uint64_t to) noexcept {
    std::uint64_t at = 0;
    return stream_->seek(static_cast<std::int64_t>(to), cvn::stg::Stream::Origin::Set, at) ==
                   cvn::stg::StgStatus::Ok
               ? 0
               : kUnreadable;
}

Status StreamSource::read(std::uint8_t* into, std::size_t n, std::size_t& got) noexcept {
    std::uint32_t count = 0;
    if (stream_->read(std::span<std::uint8_t>(into, n), count) != cvn::stg::StgStatus::Ok) return kUnreadable;
    got = count;
    return 0;
}

Input::Input(const CvnShrSheetState& state) noexcept
    : file_(state.file),
      stream_(static_cast<cvn::stg::Stream*>(state.stream)),
      reader_(state.stream != nullptr ? static_cast<ReadSource&>(stream_) : file_) {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    if (state.stream != nullptr) {
        auto* stream = static_cast<cvn::stg::Stream*>(state.stream);
        size = stream->size();
        pos = std::min(stream->position(), size);
    } else if (!file_.where(pos, size).ok() || pos > size) {
        status_ = kUnreadable;
        return;
    }
    reader_.start(pos, size);
}

Status read_head(Input& in, Record& rec) noexcept {
    rec.start = in.position();
    if (Status s = in.read(rec.type); !s.ok()) return s;
    if (Status s = in.read(rec.length); !s.ok()) return s;
    return rec.length <= in.left() ? 0 : kUnreadable;
}

Status read_fixed(Input& in, const Record& rec, std::uint8_t* out, std::size_t n) noexcept {
    if (rec.length < n) return kUnreadable;
    return in.read(out, n);
}

// ---- Work buffer and texts ----

Status ensure_work(Context& c, std::size_t n) noexcept {
    if (n > kWorkLimit) return kUnreadable;
    if (c.state.work != nullptr && n <= c.state.work_size) return 0;
    const std::size_t size =
        std::max<std::size_t>({n, std::size_t{4096}, std::size_t{c.state.work_size} * 2});
    const std::size_t want = std::min(size, kWorkLimit);
    // The old contents are not kept: free first, so a failure leaves none.
    if (!free_block(c.session, c.state.work).ok()) return kUnreadable;
    c.state.work = nullptr;
    c.state.work_size = 0;
    Block<char> block;
    if (!alloc_raw(c.session, want, block).ok()) return kUnreadable;
    c.state.work = block.release();
    c.state.work_size = static_cast<std::uint16_t>(want);
    return 0;
}

Status read_text(Context& c, std::size_t n, Cell& cell) noexcept {
    if (Status s = ensure_work(c, n == 0 ? 1 : n); !s.ok()) return s;
    if (Status s = c.in.read(c.state.work, n); !s.ok()) return s;
    cell.kind = CellKind::Text;
    cell.text = c.state.work;
    cell.text_length = strnlen(c.state.work, n);
    return 0;
}

namespace {

constexpr const char* kKindNames[] = {"Unable To Determine", "Excel 3.0", "Excel 4.0", "Excel 5.0",
                                      "Lotus WK1",           "Lotus WK3", "Lotus WK4"};

const char* kind_name(std::uint16_t kind) {
    return kind < std::size(kKindNames) ? kKindNames[kind] : kKindNames[0];
}

// 1090010 with the file name and the current kind's name; the data ends.
Status unreadable(CvnSessionBlock* session, CvnShrSheetState& state) {
    state.end = 1;
    return report(session, CVNSHR_SS_UNREADABLE, state.file_name, kind_name(state.kind));
}

// 1090009 with the file name; nothing more is read from the file.
Status protected_file(CvnSessionBlock* session, CvnShrSheetState& state) {
    state.end = 1;
    return report(session, CVNSHR_SS_PASSWORD, state.file_name);
}

Status fail(CvnSessionBlock* session, CvnShrSheetState& state, Status rc) {
    return rc == kPassword ? protected_file(session, state) : unreadable(session, state);
}

// Closes the file when this reader opened it.
void close_file(CvnShrSheetState& state) {
    if (state.opened != 0 && state.file >= 0) (void)file_ops().close(state.file);
    if (state.opened != 0) state.file = -1;
    state.opened = 0;
}

// Frees every block the state holds; the first failing free's status.
Status free_buffers(CvnSessionBlock& session, CvnShrSheetState& state) {
    Status first;
    // A block whose free failed is not the reader's to free again either.
    auto drop = [&](void* block) {
        const Status rc = free_block(session, block);
        if (!rc.ok() && first.ok()) first = rc;
    };
    drop(state.work);
    state.work = nullptr;
    state.work_size = 0;
    if (state.blocks != nullptr) drop(state.blocks->positions);
    drop(state.blocks);
    state.blocks = nullptr;
    drop(state.strings);
    state.strings = nullptr;
    drop(state.continue_positions);
    state.continue_positions = nullptr;
    state.continue_count = 0;
    if (state.converter != nullptr) {
        (void)iconv_close(static_cast<iconv_t>(state.converter));
        state.converter = nullptr;
    }
    return first;
}

// The iconv name of a Windows code page number.
void code_page_name(std::uint16_t page, char (&name)[24]) {
    switch (page) {
        case 0:
        case 1252:
        case 32769:  // the Windows code page under its Macintosh-era number
            std::snprintf(name, sizeof name, "CP1252");
            break;
        case 367:
            std::snprintf(name, sizeof name, "ASCII");
            break;
        case 10000:
        case 32768:
            std::snprintf(name, sizeof name, "MACINTOSH");
            break;
        case 1361:
            std::snprintf(name, sizeof name, "JOHAB");
            break;
        default:
            std::snprintf(name, sizeof name, "CP%u", static_cast<unsigned>(page));
            break;
    }
}

// A row's text in the caller's buffer: each cell followed by a tab.
class RowText {
public:
    explicit RowText(char* out) : out_(out) { out_[0] = '\0'; }

    std::size_t length() const { return length_; }

    // Places a cell at column: empty cells for the columns before it. A
    // column at or before the last cell's takes the next one.
    Status place(std::uint32_t column) {
        if (Status s = settle(); !s.ok()) return s;
        const std::uint32_t slot = std::max(column, next_column_);
        if (Status s = fill('\t', slot - next_column_); !s.ok()) return s;
        next_column_ = slot + 1;
        return 0;
    }
    // The placed cell's contents and its tab.
    Status finish_cell(const char* text, std::size_t n) {
        if (Status s = append(text, n); !s.ok()) return s;
        return fill('\t', 1);
    }
    // The placed cell waits for its text value (a formula's result).
    void hold() { pending_ = true; }
    bool holding() const { return pending_; }
    void release_hold() { pending_ = false; }
    // A held cell that got no text value stays empty.
    Status settle() {
        if (!pending_) return 0;
        pending_ = false;
        return fill('\t', 1);
    }
    // The last tab becomes a line feed (a row without cells: a lone one).
    Status end_row() {
        if (Status s = settle(); !s.ok()) return s;
        if (length_ > 0 && out_[length_ - 1] == '\t') --length_;
        if (Status s = fill('\n', 1); !s.ok()) return s;
        out_[length_] = '\0';
        return 0;
    }

    // Room for n more bytes, keeping one for the NUL.
    bool room(std::size_t n) const { return n < CVNSHR_SHEET_RECORD_MAX - length_; }
    char* tail() { return out_ + length_; }
    std::size_t tail_room() const { return CVNSHR_SHEET_RECORD_MAX - 1 - length_; }
    void grew(std::size_t n) { length_ += n; }

    Status append(const char* text, std::size_t n) {
        if (!room(n)) return kUnreadable;
        std::memcpy(out_ + length_, text, n);
        length_ += n;
        return 0;
    }

private:
    Status fill(char ch, std::size_t n) {
        if (!room(n)) return kUnreadable;
        std::memset(out_ + length_, ch, n);
        length_ += n;
        return 0;
    }

    char* out_;
    std::size_t length_ = 0;
    std::uint32_t next_column_ = 0;
    bool pending_ = false;
};

// Appends text bytes of the file's code page as UTF-8.
Status append_converted(CvnShrSheetState& state, RowText& row, const char* text, std::size_t n) {
    const bool ascii =
        std::all_of(text, text + n, [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (ascii) return row.append(text, n);
    if (state.converter == nullptr) {
        char name[24];
        code_page_name(state.code_page, name);
        const iconv_t cd = iconv_open("UTF-8", name);
        if (cd == reinterpret_cast<iconv_t>(-1)) return kUnreadable;
        state.converter = cd;
    }
    const auto cd = static_cast<iconv_t>(state.converter);
    (void)iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text);
    std::size_t in_left = n;
    char* out = row.tail();
    std::size_t out_left = row.tail_room();
    const std::size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
    if (rc == static_cast<std::size_t>(-1) || in_left != 0) return kUnreadable;
    if (iconv(cd, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) return kUnreadable;
    row.grew(row.tail_room() - out_left);
    return 0;
}

bool starts_missing(const char* text, std::size_t n) {
    return n >= 3 && text[0] == '#' && (text[1] == 'M' || text[1] == 'm') &&
           (text[2] == 'I' || text[2] == 'i');
}

// A text cell's contents: empty, bare or in double quotes.
Status text_cell(CvnShrSheetState& state, RowText& row, const Cell& cell) {
    const char* text = cell.text;
    const std::size_t n = cell.text_length;
    if (std::all_of(text, text + n, [](char ch) { return ch == ' '; })) return row.finish_cell("", 0);
    const bool quoted = !starts_missing(text, n);
    if (quoted) {
        if (Status s = row.append("\"", 1); !s.ok()) return s;
    }
    if (Status s = cell.utf8 ? row.append(text, n) : append_converted(state, row, text, n); !s.ok()) return s;
    if (quoted) {
        if (Status s = row.append("\"", 1); !s.ok()) return s;
    }
    return row.finish_cell("", 0);
}

Status number_cell(RowText& row, double value) {
    char text[400];
    const int n = std::snprintf(text, sizeof text, "%.15f", value);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return kUnreadable;
    return row.finish_cell(text, static_cast<std::size_t>(n));
}

Status integer_cell(RowText& row, std::int32_t value) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", value);
    return row.finish_cell(text, static_cast<std::size_t>(n));
}

Status next_cell(Context& c, Cell& cell) {
    cell = Cell{};
    switch (c.state.kind) {
        case CVNSHR_SHEET_EXCEL3:
        case CVNSHR_SHEET_EXCEL4:
        case CVNSHR_SHEET_EXCEL5:
            return biff_next(c, cell);
        case CVNSHR_SHEET_WK1:
            return wk1_next(c, cell);
        case CVNSHR_SHEET_WK3:
        case CVNSHR_SHEET_WK4:
            return wk3_next(c, cell);
        default:
            return kUnreadable;
    }
}

// Builds the current row from the records at the file position.
Status build_row(Context& c, RowText& row) {
    CvnShrSheetState& st = c.state;
    for (;;) {
        Cell cell;
        const std::uint64_t start = c.in.position();
        if (Status s = next_cell(c, cell); !s.ok()) return s;
        switch (cell.kind) {
            case CellKind::None:
                continue;
            case CellKind::BlockEnd:
                if (Status s = biff_next_block(c, cell); !s.ok()) return s;
                if (cell.kind != CellKind::DataEnd) continue;
                [[fallthrough]];
            case CellKind::DataEnd:
                st.end = 1;
                return row.end_row();
            case CellKind::Result:
                if (row.holding()) {
                    row.release_hold();
                    if (Status s = text_cell(st, row, cell); !s.ok()) return s;
                }
                continue;
            default:
                break;
        }
        if (cell.row < st.current_row) return kUnreadable;  // rows must ascend
        if (cell.row > st.current_row) {
            // The row is complete: this cell starts a later one.
            if (Status s = c.in.seek(start); !s.ok()) return s;
            st.next_row = static_cast<std::uint16_t>(cell.row);
            return row.end_row();
        }
        if (Status s = row.place(cell.column); !s.ok()) return s;
        switch (cell.kind) {
            case CellKind::Number:
                if (Status s = number_cell(row, cell.number); !s.ok()) return s;
                break;
            case CellKind::Integer:
                if (Status s = integer_cell(row, cell.integer); !s.ok()) return s;
                break;
            case CellKind::Text:
                if (Status s = text_cell(st, row, cell); !s.ok()) return s;
                break;
            case CellKind::Pending:
                row.hold();
                break;
            default:
                if (Status s = row.finish_cell("", 0); !s.ok()) return s;
                break;
        }
    }
}

// The kind from the first record; kind 0 when none fits; compound for a
// compound document. A file too short for the tests (no whole record head,
// or a Lotus head without its version) is unreadable, as the reads of the
// tests fail on it.
Status detect(Input& in, std::uint16_t& kind, bool& compound) {
    static const std::uint8_t kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    kind = CVNSHR_SHEET_NONE;
    std::uint8_t head[8] = {};
    if (in.size() >= sizeof head) {
        if (Status s = in.read(head, sizeof head); !s.ok()) return s;
        compound = std::memcmp(head, kCompound, sizeof head) == 0;
        if (compound) return 0;
    }
    if (Status s = in.seek(0); !s.ok()) return s;
    Record rec;
    if (Status s = in.read(rec.type); !s.ok()) return s;
    if (Status s = in.read(rec.length); !s.ok()) return s;
    if (rec.type == 0x0209 || rec.type == 0x0409) {
        kind = rec.type == 0x0209 ? CVNSHR_SHEET_EXCEL3 : CVNSHR_SHEET_EXCEL4;
    } else if (rec.type == 0x0000) {
        std::uint16_t version = 0;
        if (Status s = in.read(version); !s.ok()) return s;
        if (version == 0x1000) kind = CVNSHR_SHEET_WK3;
        if (version == 0x1002) kind = CVNSHR_SHEET_WK4;
        if (version == 0x0404 || version == 0x0406) kind = CVNSHR_SHEET_WK1;
    }
    // The BOF body is passed over whole.
    if (kind != CVNSHR_SHEET_NONE) {
        if (Status s = in.seek(0); !s.ok()) return s;
    }
    return 0;
}

// Open steps after the kind is known: the sheet prepared for its first row.
Status prepare(Context& c) {
    CvnShrSheetState& st = c.state;
    st.current_row = 0;
    st.next_row = 0;
    st.end = 0;
    if (Status s = ensure_work(c, 4096); !s.ok()) return s;
    Record bof;
    if (Status s = read_head(c.in, bof); !s.ok()) return s;
    if (Status s = c.in.skip(bof.length); !s.ok()) return s;
    if (st.kind == CVNSHR_SHEET_EXCEL3 || st.kind == CVNSHR_SHEET_EXCEL4 || st.kind == CVNSHR_SHEET_EXCEL5)
        return biff_prepare(c);
    return 0;
}

}  // namespace
}  // namespace cvn::share::sheet

using namespace cvn::share::sheet;
using cvn::share::file_ops;
using cvn::share::report;

CVNSHARE_API int32_t nxShrOpenSS(CvnSessionBlock* session, const char* file_name, CvnShrSheetState* state) {
    return cvn::share::guarded([&]() -> Status {
        const char* name = file_name != nullptr ? file_name : "";
        if (session == nullptr || state == nullptr || file_name == nullptr ||
            std::strlen(file_name) > CVNSHR_SHEET_NAME_MAX)
            return report(session, CVNSHR_CANNOT_OPEN_FILE, name);
        // A state still holding an earlier open of this reader lets it go first.
        close_file(*state);
        workbook_release(*state);
        (void)free_buffers(*session, *state);
        state->kind = CVNSHR_SHEET_NONE;
        state->biff8 = 0;
        state->string_count = 0;
        state->blocks = nullptr;
        state->stream_start = state->next_sheet = state->strings_start = 0;
        state->code_page = 0;
        std::snprintf(state->file_name, sizeof state->file_name, "%s", file_name);

        errno = 0;
        const std::int32_t fd = file_ops().open(file_name, O_RDONLY, 0);
        if (fd < 0) return report(session, CVNSHR_CANNOT_OPEN_FILE, state->file_name);
        state->file = fd;
        state->opened = 1;

        Status rc;
        std::uint16_t kind = CVNSHR_SHEET_NONE;
        bool compound = false;
        {
            Input in(*state);
            Context c{*session, *state, in};
            rc = in.status() != 0 ? in.status() : detect(in, kind, compound);
            if (rc == 0 && !compound && kind == CVNSHR_SHEET_NONE) {
                // Not a spreadsheet: the caller reads it as text.
                close_file(*state);
                return 0;
            }
            if (rc == 0 && !compound) {
                state->kind = kind;
                rc = prepare(c);
            }
        }
        if (compound) {
            // A workbook: read through the structured-storage layer.
            close_file(*state);
            rc = workbook_open(*state);
            bool bof = false;
            if (rc == 0) {
                Input in(*state);
                Context c{*session, *state, in};
                bof = workbook_bof(c);
                if (bof) {
                    state->kind = CVNSHR_SHEET_EXCEL5;
                    rc = workbook_strings(c);
                    if (rc == 0) rc = prepare(c);
                }
            }
            if (rc == 0 && !bof) {
                // Not a workbook stream: everything goes at once.
                workbook_release(*state);
                rc = kUnreadable;
            }
        }
        return rc == 0 ? 0 : fail(session, *state, rc);
    });
}

CVNSHARE_API int32_t nxShrReadSSRecord(CvnSessionBlock* session, char* record, CvnShrSheetState* state) {
    return cvn::share::guarded([&]() -> Status {
        if (session == nullptr || record == nullptr || state == nullptr) {
            if (state != nullptr) state->end = 1;
            return report(session, CVNSHR_SS_UNREADABLE, state != nullptr ? state->file_name : "",
                          state != nullptr ? kind_name(state->kind) : kind_name(0));
        }
        record[0] = '\0';
        if (state->end != 0) return 0;
        if (state->current_row < state->next_row) {
            // An empty row before the next row with data.
            std::memcpy(record, "\n", 2);
            ++state->current_row;
            return 0;
        }
        Status rc;
        {
            Input in(*state);
            Context c{*session, *state, in};
            RowText row(record);
            rc = in.status() != 0 ? in.status() : build_row(c, row);
            if (rc != 0) record[0] = '\0';
        }
        if (rc != 0) return fail(session, *state, rc);
        // The last row a sheet can hold ends its data.
        if (state->current_row == 0xFFFF) state->end = 1;
        ++state->current_row;
        if (state->next_row < state->current_row) state->next_row = state->current_row;
        if (state->end != 0 && state->kind == CVNSHR_SHEET_EXCEL5) {
            // A workbook goes on with its next worksheet: the next read gives
            // that sheet's row 0.
            Input in(*state);
            Context c{*session, *state, in};
            rc = in.status() != 0 ? in.status() : workbook_next_sheet(c);
            if (rc == 1) {
                state->end = 1;  // no further worksheet
                return 0;
            }
            if (rc != 0) {
                record[0] = '\0';
                return fail(session, *state, rc);
            }
        }
        return 0;
    });
}

CVNSHARE_API int32_t nxShrCloseSS(CvnSessionBlock* session, CvnShrSheetState* state) {
    return cvn::share::guarded([&]() -> Status {
        if (state == nullptr) return 0;
        close_file(*state);
        workbook_release(*state);
        return session != nullptr ? free_buffers(*session, *state) : 0;
    });
}
