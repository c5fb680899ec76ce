// The cascade: the server repeats one retrieval of a sheet's grid for every
// member the selection names, and the layer writes each result as a
// workbook file, as a sheet of one new workbook or as a printout, with a
// list file of what went where. cslCascadeEx and its older form cslCascade.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "export_guard.hpp"
#include "cascade_names.hpp"
#include "neighbours.hpp"
#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi_process.h"
#include "layer_state.hpp"
#include "link_requests.hpp"
#include "memory.hpp"
#include "local_clock.hpp"
#include "messages.hpp"
#include "operation_steps.hpp"
#include "sheet_options.hpp"
#include "sheets.hpp"
#include "strings.hpp"
#include "table_answer.hpp"
#include "table_request.hpp"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint16_t kStrListRule = 7;
constexpr std::uint16_t kStrListName = 8;
constexpr std::uint16_t kStrListDate = 9;
constexpr std::uint16_t kStrCaption = 74;
constexpr std::uint16_t kStrOtherApplication = 77;
constexpr std::uint16_t kStrNoListFile = 78;
constexpr std::uint16_t kStrCancelled = 95;
constexpr std::uint16_t kStrNoHeaderFooter = 111;

// Operation flags of a macro call (and 0x100 of every call).
constexpr std::uint32_t kOpNoAdjust = 0x100;
constexpr std::uint32_t kOpOverwrite = 0x200;
constexpr std::uint32_t kOpCopyFormatting = 0x400;
constexpr std::uint32_t kOpClose = 0x800;

// newSheet flags.
constexpr std::int32_t kSheetAlertsOff = 0x200;
constexpr std::int32_t kSheetCopySource = 0x400;
constexpr std::int32_t kSheetPasteAll = 0x2000;
constexpr std::int32_t kSheetNewWorkbook = 0x4000;
constexpr std::int32_t kSheetInsert = 0x1200;

// newSheet's file name: a placeholder character the adapter may use for the
// length, then the name. A blank, not a zero byte, so that an adapter that
// reads the name from the first byte on skips it and still finds the name.
std::string sheet_file_text(const std::string& file) {
    return " " + file;
}

// A result's workbook file name and the single workbook's name, at most.
constexpr std::size_t kResultNameMax = 8;
constexpr std::size_t kWorkbookNameMax = 32;
// The host version whose printSheet prints a whole workbook.
constexpr std::int16_t kHostPrintsWorkbook = 11;
constexpr std::int32_t kSheetNameBuffer = 256;
// What cVNGetCascadeTable answers after the last result.
constexpr std::int32_t kCascadeEnd = 1;

enum class Destination : std::int16_t { Files = 1, Sheets = 2, Printer = 3 };

std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

// The member entries of the selection's string cells, chained in the order
// the cells were read; every block from CSLAlloc, freed with the chain.
class MemberChain {
public:
    MemberChain() = default;
    MemberChain(const MemberChain&) = delete;
    MemberChain& operator=(const MemberChain&) = delete;
    ~MemberChain() {
        while (CslCascadeMember* m = first_) {
            first_ = m->next;
            (void)CSLFree(m->name);
            (void)CSLFree(m->cell);
            (void)CSLFree(m);
        }
    }
    CslCascadeMember* first() const { return first_; }
    std::size_t count() const { return count_; }

    // 0, or -13 with the chain as it was.
    Status add(std::string_view name, std::int32_t row, std::int32_t column) {
        void* entry = nullptr;
        void* text = nullptr;
        void* cell = nullptr;
        if (CSLAlloc(static_cast<std::int32_t>(sizeof(CslCascadeMember)), &entry) != 0) return CSL_NO_MEMORY;
        CslBlockPtr<CslCascadeMember> held_entry(static_cast<CslCascadeMember*>(entry));
        if (CSLAlloc(static_cast<std::int32_t>(name.size() + 1), &text) != 0) return CSL_NO_MEMORY;
        CslBlockPtr<char> held_text(static_cast<char*>(text));
        if (CSLAlloc(static_cast<std::int32_t>(sizeof(CslRange)), &cell) != 0) return CSL_NO_MEMORY;
        // The chain owns the three blocks from here.
        CslCascadeMember* m = held_entry.release();
        std::memcpy(text, name.data(), name.size());
        m->name = held_text.release();
        m->cell = static_cast<CslRange*>(cell);
        *m->cell = CslRange{row, column, 1, 1};
        (last_ != nullptr ? last_->next : first_) = m;
        last_ = m;
        ++count_;
        return 0;
    }
    void set_levels(std::int32_t code) {
        for (CslCascadeMember* m = first_; m != nullptr; m = m->next) m->level_code = code;
    }

private:
    CslCascadeMember* first_ = nullptr;
    CslCascadeMember* last_ = nullptr;
    std::size_t count_ = 0;
};

// A table read from the sheet of the instance, freed as its mode frees
// tables.
CellTablePtr read_table(const CslInstance& inst, CslCellTable table, const CslRange& range) {
    return CellTablePtr(table, CellTableFree{range, inst.adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0u});
}

// Every string cell of the selection's ranges whose text is not empty after
// its leading blanks becomes a member entry with its own cell.
Status collect_members(CslInstance& inst, const CslSheetConnection& s, const char* sheet,
                       const CslRange* selection, MemberChain& members) {
    if (selection == nullptr) return 0;
    if (inst.callbacks.readRange == nullptr) return CSL_DIALOG_FAILED;
    for (const CslRange* r = selection; r->rows != 0; ++r) {
        ReadLabels labels(s.options);
        CslRange range = *r;
        CslCellTable raw = nullptr;
        const Status rc = inst.callbacks.readRange(sheet, &range, &raw, labels.list, 0, 1);
        // A failed read hands back no table.
        if (!rc.ok()) return rc;
        const CellTablePtr read = read_table(inst, raw, range);
        if (read == nullptr) continue;
        for (std::int32_t row = 0; row < range.rows; ++row) {
            if (read.get()[row] == nullptr) continue;
            for (std::int32_t column = 0; column < range.columns; ++column) {
                std::string_view text = cell_text(read.get()[row][column]);
                while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
                if (text.empty()) continue;
                if (Status added = members.add(text, range.first_row + row, range.first_column + column);
                    !added.ok())
                    return added;
            }
        }
    }
    return 0;
}

// A result's name: prefix, number and suffix in at most max bytes. A name
// that does not fit loses the end of its prefix first, then of its suffix;
// the number is never cut, so every result keeps a name of its own.
std::string result_name(std::string_view prefix, std::uint32_t number, std::string_view suffix,
                        std::size_t max) {
    const std::string digits = std::to_string(number);
    std::size_t room = max > digits.size() ? max - digits.size() : 0;
    const std::size_t prefix_room = room > suffix.size() ? room - suffix.size() : 0;
    const std::string_view p = prefix.substr(0, cut_length(prefix, prefix_room));
    room -= p.size();
    const std::string_view x = suffix.substr(0, cut_length(suffix, room));
    std::string name(p);
    name += digits;
    name += x;
    return name;
}

// The list file: a header of four lines, then one line per result with
// member names.
class ListFile {
public:
    ListFile() = default;
    ListFile(const ListFile&) = delete;
    ListFile& operator=(const ListFile&) = delete;
    ~ListFile() {
        if (file_ != nullptr) (void)std::fclose(file_);
    }
    // False when the file cannot be made; why then holds the save rule's
    // words when the rule refuses it. The list is written under the rule
    // every save keeps (a link is followed only where nobody else can move
    // it, another user's file in a folder others can write is left alone);
    // note: empty, or the rule's warning that the record of an earlier save
    // cut short was dropped.
    bool open(const std::string& name, std::string& why, std::string& note) {
        const int fd = sys::open_save_stream(name, why, note);
        if (fd < 0) return false;
        file_ = ::fdopen(fd, "w");
        if (file_ == nullptr) {
            (void)::close(fd);
            return false;
        }
        const std::string rule = layer_string(kStrListRule);
        put(rule);
        put(layer_text_with(kStrListName, name));
        put(layer_text_with(kStrListDate, fixed_time_text(local_time_now())));
        put(rule);
        return true;
    }
    // "%s\t\t/*  %s" with the last name, ", %s" with each one before it,
    // then "  */".
    void result(std::string_view where, char** names, std::uint16_t count) {
        if (file_ == nullptr || count == 0 || names == nullptr) return;
        std::string line(where);
        line += "\t\t/*  ";
        for (std::uint16_t i = count; i-- > 0;) {
            if (i + 1u != count) line += ", ";
            line += names[i] != nullptr ? names[i] : "";
        }
        line += "  */";
        put(line);
    }

private:
    void put(const std::string& line) {
        (void)std::fputs(line.c_str(), file_);
        (void)std::fputc('\n', file_);
    }
    std::FILE* file_ = nullptr;
};

// The record, from CSLAlloc, with the block the dialog may hang on it.
struct CascadeRecordFree {
    void operator()(CslCascadeRecord* rec) const noexcept {
        (void)CSLFree(rec->block);
        (void)CSLFree(rec);
    }
};
using CascadeRecordPtr = std::unique_ptr<CslCascadeRecord, CascadeRecordFree>;

// One result's parts while it is written.
struct ResultParts {
    StringArrayPtr names;
    CellTablePtr cells;
    CslRange range{};
    std::uint16_t count() const { return static_cast<std::uint16_t>(names.get_deleter().count); }
};

// What one cascade holds from the request to its end.
struct Run {
    CslInstance& inst;
    CslSheetConnection& s;
    const char* sheet;
    CslCascadeRecord& rec;
    std::uint32_t flags;
    Destination destination = Destination::Files;
    std::string folder{}, prefix{}, suffix{}, extension{};
    std::int32_t sheet_flags = 0;
    bool headers = true;  // a failure answered with Yes switches them off
    ListFile list{};
    std::string workbook{};  // the single workbook's file (destinations 2 and 3)
    bool workbook_made = false;
    std::string current{};  // the sheet the result goes to
};

// The active sheet's name into run.current.
Status active_sheet(Run& run) {
    if (run.inst.callbacks.getActiveSheetName == nullptr) return CSL_DIALOG_FAILED;
    char buffer[kSheetNameBuffer] = {};
    const Status rc = run.inst.callbacks.getActiveSheetName(buffer, kSheetNameBuffer);
    if (rc != 0) return rc;
    run.current = field(buffer, sizeof buffer);
    return 0;
}

bool yes_to(std::uint16_t text_id) {
    const std::string text = layer_string(text_id);
    const std::string caption = layer_string(kStrCaption);
    return show_box(winui::get_active_window(), text, caption,
                    winui::MB_YESNO | winui::MB_ICONQUESTION | kBoxTaskModal) == winui::IDYES;
}

// Page header and footer of the active sheet. A failure on a new workbook
// asks whether to go on without them; one on a sheet inserted later ends the
// cascade. 0 to go on, else the callback's status.
Status header_footer(Run& run, bool new_workbook) {
    const std::string header = field(run.rec.header, sizeof run.rec.header);
    const std::string footer = field(run.rec.footer, sizeof run.rec.footer);
    if (!run.headers || (header.empty() && footer.empty())) return 0;
    if (run.inst.callbacks.setPageHeaderFooter == nullptr) return 0;
    const Status rc = run.inst.callbacks.setPageHeaderFooter(header.c_str(), footer.c_str());
    if (rc == 0) return 0;
    if (new_workbook && yes_to(kStrNoHeaderFooter)) {
        run.headers = false;
        return 0;
    }
    return rc;
}

// The name check of a file about to be made: with overwrite off, a file of
// that name is only replaced when the user says so; a file the user keeps
// stops the cascade (-9) rather than being written over.
Status check_name(Run& run, std::string& file, const std::string& leaf) {
    if (run.rec.overwrite != 0) return 0;
    return check_file_name(file, run.folder, leaf, run.extension, true) == NameCheck::Cancelled
               ? CSL_USER_BREAK
               : 0;
}

Status write_cells(Run& run, ResultParts& parts) {
    const CslCallbacks& cb = run.inst.callbacks;
    if (cb.writeRange == nullptr) return CSL_DIALOG_FAILED;
    const CslSheetOptions& o = run.s.options;
    const std::int32_t mode = run.rec.copy_formatting != 0 && o.preserve_retrieve != 0 ? 1 : 0;
    const std::int32_t adjust = (run.flags & kOpNoAdjust) != 0 ? 0 : o.adjust_columns;
    CslRange where = parts.range;
    // Without user interface the table goes to the adapter with the call.
    CslCellTable cells = run.inst.adapterMode == CSL_MODE_NO_UI ? parts.cells.release() : parts.cells.get();
    return cb.writeRange(run.current.c_str(), &where, cells, o.missing_label, o.noaccess_label, mode,
                         o.use_styles, adjust, 0, nullptr);
}

Status write_to_file(Run& run, std::uint32_t number, ResultParts& parts) {
    const CslCallbacks& cb = run.inst.callbacks;
    const std::string leaf =
        result_name(run.prefix, number, run.suffix, kResultNameMax) + "." + run.extension;
    std::string file = run.folder + leaf;
    if (Status rc = check_name(run, file, leaf); rc != 0) return rc;
    run.list.result(file, parts.names.get(), parts.count());
    if (cb.newSheet == nullptr) return CSL_DIALOG_FAILED;
    if (Status rc =
            cb.newSheet(sheet_file_text(file).c_str(), run.sheet, run.sheet_flags | kSheetNewWorkbook);
        rc != 0)
        return rc;
    if (Status rc = header_footer(run, true); rc != 0) return rc;
    if (Status rc = active_sheet(run); rc != 0) return rc;
    if (Status rc = write_cells(run, parts); rc != 0) return rc;
    if (cb.writeNamedValue != nullptr) {
        const std::string options = encode_sheet_options(run.s.options);
        const std::string name = layer_string(kStrNameOptions);
        (void)cb.writeNamedValue(run.current.c_str(), CSL_NAME_OPTIONS, name.c_str(), options.c_str());
    }
    if (cb.saveOrCloseWorkbook == nullptr) return CSL_DIALOG_FAILED;
    return cb.saveOrCloseWorkbook(run.current.c_str(), run.rec.close);
}

Status write_to_sheet(Run& run, std::uint32_t number, ResultParts& parts) {
    const CslCallbacks& cb = run.inst.callbacks;
    if (number == 1) {
        if (Status rc = active_sheet(run); rc != 0) return rc;
    } else {
        if (cb.newSheet == nullptr) return CSL_DIALOG_FAILED;
        if (Status rc =
                cb.newSheet(sheet_file_text(run.workbook).c_str(), run.sheet, run.sheet_flags | kSheetInsert);
            rc != 0)
            return rc;
        if (Status rc = active_sheet(run); rc != 0) return rc;
        if (Status rc = header_footer(run, false); rc != 0) return rc;
        if (cb.moveSheet != nullptr) (void)cb.moveSheet(run.current.c_str(), nullptr, 1, 0);
    }
    if (Status rc = write_cells(run, parts); rc != 0) return rc;
    const std::string name = run.prefix + std::to_string(number) + run.suffix;
    run.list.result(name, parts.names.get(), parts.count());
    if (cb.renameSheet != nullptr && cb.renameSheet(run.current.c_str(), name.c_str()) == 0)
        run.current = name;
    if (run.destination == Destination::Printer && run.inst.hostVersion != kHostPrintsWorkbook &&
        cb.printSheet != nullptr)
        (void)cb.printSheet(run.current.c_str());
    return 0;
}

// Decodes one result and writes it where the cascade sends its results.
Status write_result(Run& run, std::uint32_t number, const AnswerBlock& answer) {
    AnswerReader reader;
    ResultParts parts;
    Status rc =
        start_answer(answer.bytes, answer.length, run.inst.maxRows, run.inst.maxColumns, reader, parts.range);
    if (rc != 0) return rc;
    char** names = nullptr;
    std::uint16_t count = 0;
    rc = read_cascade_names(reader, &names, &count);
    parts.names = StringArrayPtr(names, StringArrayFree{count});
    if (rc.code() < 0) return rc;
    CslCellTable cells = nullptr;
    rc = decode_answer(run.inst, run.s, reader, parts.range, &cells, kStrCancelled, run.flags);
    parts.cells = read_table(run.inst, cells, parts.range);
    if (rc != 0 && rc != 1) return rc;
    return run.destination == Destination::Files ? write_to_file(run, number, parts)
                                                 : write_to_sheet(run, number, parts);
}

// Reads and frees the tables the server still has for the cascade.
void drain(CslInstance& inst, CslSheetConnection& s) {
    for (;;) {
        AnswerBlock block;
        const AnswerHolder held(block);
        if (receive_next_table(inst, s, block) != 0) return;
    }
}

// Destinations 2 and 3: the single workbook, made before the first result.
Status make_workbook(Run& run) {
    std::string name = field(run.rec.workbook, sizeof run.rec.workbook);
    if (name.empty()) name = run.prefix + "0" + run.suffix;
    name.resize(cut_length(name, kWorkbookNameMax));
    const std::string leaf = name + "." + run.extension;
    run.workbook = run.folder + leaf;
    if (Status rc = check_name(run, run.workbook, leaf); rc != 0) return rc;
    if (run.inst.callbacks.newSheet == nullptr) return CSL_DIALOG_FAILED;
    if (Status rc = run.inst.callbacks.newSheet(sheet_file_text(run.workbook).c_str(), run.sheet,
                                                run.sheet_flags | kSheetNewWorkbook);
        rc != 0)
        return rc;
    run.workbook_made = true;
    return header_footer(run, true);
}

// Destinations 2 and 3 after the last result: the workbook saved (and
// closed when asked), the sheets of destination 2 given header and footer
// unless a failure ended the cascade; for the printer, printed whole by a
// host that prints workbooks, and its file deleted. The save's status.
Status finish_workbook(Run& run, bool ended_well) {
    const CslCallbacks& cb = run.inst.callbacks;
    if (run.destination == Destination::Printer && run.inst.hostVersion == kHostPrintsWorkbook &&
        cb.printSheet != nullptr)
        (void)cb.printSheet(run.workbook.c_str());
    Status rc = active_sheet(run);
    if (rc == 0 && ended_well && run.destination == Destination::Sheets) (void)header_footer(run, false);
    if (rc == 0)
        rc = cb.saveOrCloseWorkbook != nullptr ? cb.saveOrCloseWorkbook(run.current.c_str(), run.rec.close)
                                               : CSL_DIALOG_FAILED;
    // The printed workbook is taken away from the folder the save rule's
    // look holds: a link another user moved onto a folder of the path never
    // turns the removal to a file of the user's elsewhere.
    if (run.destination == Destination::Printer) {
        std::string why;
        (void)sys::remove_saved_file(run.workbook, why);
    }
    return rc;
}

// Steps 5 and 6: the grid read (the RedizAroz copy kept) and the request
// built. 0 with the request ready for the exchange, else nothing is
// pending.
Status build_request_of(Run& run, const CslRange& grid, const CslRange* selection, const MemberChain& members,
                        bool send_members, bool own_suppress) {
    CslInstance& inst = run.inst;
    CslSheetConnection& s = run.s;
    const CslCallbacks& cb = inst.callbacks;
    if (cb.readRange == nullptr) return CSL_DIALOG_FAILED;
    const GlobalState* g = global_state();
    const bool redizaroz = g != nullptr && g->options.redizaroz != 0;
    ReadLabels labels(s.options);
    CslRange asked = grid;
    CslCellTable raw = nullptr;
    // A failed read hands back no table.
    if (Status rc = cb.readRange(run.sheet, &asked, &raw, labels.list, redizaroz ? 1 : 0, 1); rc != 0)
        return rc;
    CellTablePtr read = read_table(inst, raw, grid);
    if (user_break(inst, run.sheet, kStrCancelled, run.flags)) return CSL_USER_BREAK;
    const bool is_copy = keep_redizaroz_copy(inst, s, read.get(), grid, redizaroz, run.flags);
    CslCellTable cells = read.get();
    if (is_copy) (void)read.release();  // the sheet owns it now

    struct Discard {
        CslInstance& inst;
        bool keep = false;
        ~Discard() {
            if (!keep) discard_request(inst);
        }
    } discard{inst};
    static const CslRange kNoRanges[1] = {};
    CslSheetOptions options = s.options;
    if (own_suppress) options.suppress_missing = run.rec.suppress_missing != 0 ? 1 : 0;
    const std::size_t count = send_members ? members.count() : 0;
    if (count > 0xFFFF) return CSL_BAD_ITEM;
    Status rc = begin_request(inst, grid, inst.maxRows, inst.maxColumns);
    if (rc == 0) rc = add_command(inst, CSL_CMD_CASCADE, 0);
    if (rc == 0) rc = add_ranges(inst, selection != nullptr ? selection : kNoRanges);
    if (rc == 0)
        rc = add_cascade_members(inst, static_cast<std::uint16_t>(count),
                                 send_members ? members.first() : nullptr);
    if (rc == 0) rc = add_sheet_settings(inst, options);
    if (rc == 0) rc = encode_cells(inst, grid, cells);
    read.reset();
    if (rc != 0) return rc;
    if (user_break(inst, run.sheet, kStrCancelled, run.flags)) return CSL_USER_BREAK;
    discard.keep = true;  // the exchange sends and frees it
    return 0;
}

// Steps 7 to 12: the request sent and, with the context in the table
// transfer, every path ends the server's cascade. A failed send leaves
// nothing pending and is answered as it stands.
Status write_results(Run& run) {
    std::int32_t stop = 0;
    std::uint32_t written = 0;
    std::int32_t saved = 0;
    bool sent = false;
    Status unsent;  // the answer of a request that was never sent
    const Status ran = contained([&] {
        AnswerBlock first;
        const AnswerHolder held_first(first);
        const Status rc = exchange_table(run.inst, run.s, AnswerRoad::Cascade, first, [&]() -> Status {
            sent = true;
            const CslSheetOptions& o = run.s.options;
            if (run.rec.copy_formatting != 0) run.sheet_flags |= kSheetCopySource;
            if (run.rec.overwrite != 0) run.sheet_flags |= kSheetAlertsOff;
            if (o.preserve_retrieve != 0) run.sheet_flags |= kSheetPasteAll;

            // The folder ends with a backslash (its last character, not byte).
            run.folder = field(run.rec.folder, sizeof run.rec.folder);
            if (!run.folder.empty() &&
                run.folder.substr(cut_length(run.folder, run.folder.size() - 1)) != "\\")
                run.folder += '\\';
            run.prefix = field(run.rec.prefix, sizeof run.rec.prefix);
            run.suffix = field(run.rec.suffix, sizeof run.rec.suffix);
            run.extension = field(run.inst.file_extension, sizeof run.inst.file_extension);
            if (run.rec.contents_file != 0) {
                const std::string name = run.folder + run.prefix + "0" + run.suffix + ".lst";
                std::string why;
                std::string note;
                if (!run.list.open(name, why, note)) {
                    // A refusal's words begin with the file's name and say
                    // what stops it.
                    const std::string text = layer_text_with(kStrNoListFile, why.empty() ? name : why);
                    (void)display_message(&run.inst, 0, kLevelError, nullptr, text.c_str());
                } else if (!note.empty()) {
                    (void)display_message(&run.inst, 0, kLevelWarning, nullptr, note.c_str());
                }
            }
            return run.destination != Destination::Files ? make_workbook(run) : Status();
        });
        if (!sent) {
            unsent = rc;
            return;
        }
        stop = rc.code();

        for (std::uint32_t number = 1; stop == 0; ++number) {
            AnswerBlock answer;
            const AnswerHolder held(answer);
            if (number == 1) {
                std::swap(answer, first);  // freed with this result, as every later one
            } else {
                stop = receive_next_table(run.inst, run.s, answer).code();
                if (stop != 0) break;
            }
            if (user_break(run.inst, run.sheet, kStrCancelled, run.flags)) {
                stop = CSL_USER_BREAK;
                break;
            }
            stop = write_result(run, number, answer).code();
            if (stop == 0) ++written;
        }
        if (run.workbook_made) saved = finish_workbook(run, stop == kCascadeEnd).code();
    });
    // Anything thrown (-13) ends the cascade as running out of memory does.
    if (!ran.ok()) {
        stop = ran.code();
    } else if (!sent) {
        return unsent;
    }
    // A user break (or a file the user kept) leaves no table behind on the
    // server's connection.
    if (stop == CSL_USER_BREAK) drain(run.inst, run.s);
    if (stop == kCascadeEnd && written > 0) return saved;
    (void)cVNAbort(run.s.context);
    return stop;
}

enum class Form : std::uint8_t { Current, Older };

Status run_cascade(CslInstance& inst, CslSheetConnection& s, const char* sheet, const CslRange& grid,
                   const CslRange* selection, const char* folder, const char* prefix, const char* suffix,
                   std::uint32_t flags, std::uint16_t level, std::int32_t contents, Form form) {
    if (user_break(inst, sheet, kStrCancelled, flags)) return CSL_USER_BREAK;
    if (other_application_sheet(sheet) != 0) {
        show_layer_text(&inst, kStrOtherApplication, kLevelError);
        return CSL_OTHER_APPLICATION;
    }
    CascadeRecordPtr holder;
    {
        void* block = nullptr;
        if (CSLAlloc(static_cast<std::int32_t>(sizeof(CslCascadeRecord)), &block) != 0) return CSL_NO_MEMORY;
        holder.reset(static_cast<CslCascadeRecord*>(block));
    }
    CslCascadeRecord& rec = *holder;
    MemberChain members;
    if (Status rc = collect_members(inst, s, sheet, selection, members); rc != 0) return rc;

    const bool macro = (flags & CSL_OP_MACRO) != 0;
    if (macro) {
        // Each text cut to its field; the folder one byte shorter, for the
        // backslash that may be added to it.
        copy_cut(rec.folder, sizeof rec.folder - 1, folder != nullptr ? folder : "");
        copy_cut(rec.prefix, sizeof rec.prefix, prefix != nullptr ? prefix : "");
        copy_cut(rec.suffix, sizeof rec.suffix, suffix != nullptr ? suffix : "");
        rec.destination = static_cast<std::int16_t>(Destination::Files);
        rec.overwrite = (flags & kOpOverwrite) != 0 ? 1 : 0;
        rec.copy_formatting = (flags & kOpCopyFormatting) != 0 ? 1 : 0;
        rec.close = (flags & kOpClose) != 0 ? 1 : 0;
        rec.level = static_cast<std::int16_t>(level);
        rec.contents_file = contents;
        members.set_levels(static_cast<std::int32_t>(level) - 1);
        rec.suppress_missing = s.options.suppress_missing;
    } else {
        rec.level = 1;
        rec.overwrite = 1;
        rec.copy_formatting = 0;
        rec.close = 1;
        rec.contents_file = 0;
        rec.suppress_missing = 0;
        rec.destination = static_cast<std::int16_t>(Destination::Files);
        rec.instance = &inst;
        const std::int32_t answer =
            neighbours().suiCascadeDialog(&rec, members.first(), winui::get_active_window());
        if (answer == 1) return CSL_USER_BREAK;
        if (answer != 0) return CSL_DIALOG_FAILED;
    }

    Run run{inst, s, sheet, rec, flags};
    if (form == Form::Current && (rec.destination == static_cast<std::int16_t>(Destination::Sheets) ||
                                  rec.destination == static_cast<std::int16_t>(Destination::Printer)))
        run.destination = static_cast<Destination>(rec.destination);
    // The older form sends no member list from a macro and keeps the sheet's
    // own suppress-missing setting.
    const bool send_members = form == Form::Current || !macro;
    if (Status rc = build_request_of(run, grid, selection, members, send_members, form == Form::Current);
        rc != 0)
        return rc;
    return write_results(run);
}

Status cascade(std::uint16_t number, const char* sheet, const CslRange* grid, const CslRange* selection,
               const char* folder, const char* prefix, const char* suffix, std::uint32_t flags,
               std::uint16_t level, std::int32_t contents, Form form) {
    return with_grid_sheet(number, sheet, grid, flags,
                           [&](CslInstance& inst, CslSheetConnection& s, const CslRange& range) -> Status {
                               struct Rearm {
                                   ~Rearm() { rearm_unknown_members(); }
                               } rearm;
                               return run_cascade(inst, s, sheet, range, selection, folder, prefix, suffix,
                                                  flags, level, contents, form);
                           });
}

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t cslCascadeEx(uint16_t number, const char* sheet, const CslRange* grid,
                                  const CslRange* selection, const char* folder, const char* prefix,
                                  const char* suffix, int32_t flags, uint16_t level, int32_t contents) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return cascade(number, sheet, grid, selection, folder, prefix, suffix,
                       static_cast<std::uint32_t>(flags), level, contents, Form::Current);
    });
}

CVNSHEET_API int32_t cslCascade(uint16_t number, const char* sheet, const CslRange* grid,
                                const CslRange* selection, const char* folder, const char* prefix,
                                const char* suffix, int32_t flags, uint16_t level, int32_t contents) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return cascade(number, sheet, grid, selection, folder, prefix, suffix,
                       static_cast<std::uint32_t>(flags), level, contents, Form::Older);
    });
}
