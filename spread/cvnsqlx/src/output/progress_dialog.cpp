// The progress dialog: waiting for the result, the column titles, the
// destinations and the row batches, cancel and finishing.
#include "progress_dialog.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "cvn/save_target.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "drill_flow.hpp"
#include "hook_services.hpp"
#include "printed_report.hpp"
#include "settings.hpp"

namespace cvn::sqlx {
namespace {

constexpr int kIdStatus = 109;
constexpr int kIdCounter = 117;
constexpr std::uintptr_t kWaitTimer = 1;
constexpr std::uintptr_t kWriteTimer = 2;
constexpr std::uint32_t kWaitMs = 1000;
constexpr std::uint32_t kWriteMs = 1;
constexpr std::uint16_t kCellString = 1;
constexpr std::uint16_t kCellEmpty = 4;
// Sheet rows are numbered in 16 bits: no host row beyond these is reached.
constexpr std::int64_t kSheetRowNumbers = 65536;

// "%d" or "%ld" of a text of the string table replaced by n.
std::string with_number(std::string text, long n) {
    for (const char* placeholder : {"%ld", "%d"}) {
        if (const std::size_t at = text.find(placeholder); at != std::string::npos) {
            text.replace(at, std::strlen(placeholder), std::to_string(n));
            break;
        }
    }
    return text;
}

std::uint8_t road(const CDrillApp& app) {
    return static_cast<std::uint8_t>(app.settings.sql_location);
}
std::uint16_t inst(const CDrillApp& app) {
    return static_cast<std::uint16_t>(app.instance);
}

// A fixed text field of a record: up to its first NUL.
std::string field(const char* text, std::size_t size) {
    return std::string(text, ::strnlen(text, size));
}

// The rows of the output sheet: the host's row count whatever sign the
// destination left on it (unknown: as many as a row number reaches).
std::int64_t sheet_rows(const CDrillApp& app) {
    const std::int64_t host = app.max_rows < 0 ? -static_cast<std::int64_t>(app.max_rows) : app.max_rows;
    return host > 0 && host < kSheetRowNumbers ? host : kSheetRowNumbers;
}

// The output file, replaced. The save rule decides: a link is followed
// only when it is the user's own or root's and lies where nobody else can
// move it, another user's file in a folder others can write is refused
// (that user would read the rows), and a new file gets what a plain create
// in its folder gives (the folder's default ACL, else the umask). note: the
// save rule's word that a record of an earlier save of the file cut short
// was dropped because the file had been written since.
int open_output_file(const std::string& path, std::string& refusal, std::string& note) {
    return cvn::sys::open_save_stream(path, refusal, note);
}

// Writes all of text at the file's end; false with errno set when a write
// fails or the disk takes no more (a write of nothing).
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The columns of the output sheet: the host's column count whatever sign
// the destination left on it (0: not known, no cut).
std::int32_t sheet_columns(const CDrillApp& app) {
    return app.max_columns < 0 ? -app.max_columns : app.max_columns;
}

bool empty_cell(std::string_view f) {
    if (f.empty()) return true;
    const auto first = static_cast<unsigned char>(f.front());
    // Only control characters make a cell empty: a value starting with a
    // letter beyond ASCII stays a string.
    return first < 32 || first == 127;
}

}  // namespace

void AddProgressTemplate(winui::Module& m) {
    using namespace winui;
    m.add_dialog({kProgressTemplate,
                  "Průběh činnosti Corvane",
                  WS_CAPTION | DS_MODALFRAME,
                  0,
                  0,
                  180,
                  60,
                  {{kIdStatus, "static", "Probíhá provádění příkazu SQL...", SS_LEFT, 8, 8, 164, 10},
                   {kIdCounter, "static", "0 řádků", SS_LEFT, 8, 22, 164, 10},
                   {IDCANCEL, "button", "&Zrušit", WS_TABSTOP | BS_PUSHBUTTON, 65, 40, 50, 14}}});
}

std::vector<std::string> SplitSheetFields(std::string_view text, std::int32_t max_fields, bool header,
                                          bool* cut) {
    std::vector<std::string> out;
    if (cut != nullptr) *cut = false;
    const std::string_view seps = header ? std::string_view(",;\t") : std::string_view("\t");
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find_first_of(seps, at);
        const std::string_view piece = text.substr(at, end == std::string_view::npos ? text.npos : end - at);
        if (!header || !piece.empty()) {
            if (max_fields > 0 && out.size() >= static_cast<std::size_t>(max_fields)) {
                if (cut != nullptr) *cut = true;
                break;
            }
            out.push_back(!header && empty_cell(piece) ? std::string()
                                                       : cut_text(std::string(piece), kCellTextMax));
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

CProgressDlg::CProgressDlg(CDrillApp& app, winui::Hwnd parent)
    : Dialog(app, kProgressTemplate, parent), drill_(app) {
    on_message(winui::WM_TIMER, [this](winui::WParam wp, winui::LParam) { return on_timer(wp); });
}

CProgressDlg::~CProgressDlg() {
    close_destination();
}

bool CProgressDlg::on_init_dialog() {
    cancel_ = 0;
    seconds_ = 0;
    status_ = drill_.load_string(kStrExecuting);
    counter_ = item_text(kIdCounter);
    show_texts();
    (void)winui::set_timer(hwnd(), kWaitTimer, kWaitMs);
    return true;
}

void CProgressDlg::on_cancel() {
    // The running tick notices the flag and finishes.
    cancel_ = 1;
    info_box(drill_.load_string(kStrCancelled));
}

winui::LResult CProgressDlg::on_timer(winui::WParam id) {
    if (finished_) return 0;
    if (id == kWaitTimer) wait_tick();
    if (id == kWriteTimer) write_tick();
    return 0;
}

void CProgressDlg::show_texts() {
    set_item_text(kIdStatus, status_);
    set_item_text(kIdCounter, counter_);
}

void CProgressDlg::info_box(std::string_view text) const {
    (void)drill_.message_box(hwnd(), text, winui::MB_OK | winui::MB_ICONINFORMATION | kMbTaskModal,
                             drill_.load_string(kStrInfoCaption));
}

void CProgressDlg::wait_tick() {
    (void)winui::kill_timer(hwnd(), kWaitTimer);
    std::int32_t ready = 0;
    if (hook_services().sql_data_ready(inst(drill_), road(drill_), 0, drill_.sheet_name.c_str(), &ready) !=
        0) {
        drill_.error_text(hwnd(), drill_.load_string(kStrWaitFailed), true);
        finish();
        return;
    }
    if (ready == 0) {
        (void)winui::set_timer(hwnd(), kWaitTimer, kWaitMs);
        counter_ = with_number(drill_.load_string(kStrSeconds), seconds_++);
        show_texts();
        return;
    }
    if (cancel_ != 0) {
        finish();
        return;
    }
    if (read_column_titles() != 0) {
        drill_.error_text(hwnd(), drill_.load_string(kStrTitlesFailed));
        finish();
        return;
    }
    row_count_ = 0;
    sheet_row_ = 0;
    status_ = drill_.load_string(kStrFetching);
    show_texts();
    if (!open_destination()) {
        finish();
        return;
    }
    if (drill_.output.include_column_names != 0) write_header();
    if (write_failed_) {
        finish();
        return;
    }
    (void)winui::set_timer(hwnd(), kWriteTimer, kWriteMs);
}

std::int32_t CProgressDlg::read_column_titles() {
    if (drill_.output.include_column_names == 0) return 0;
    HookServices& s = hook_services();
    std::uint8_t qualify = 1;
    std::int16_t columns = 0;
    drill_.header_line.clear();
    std::int32_t rc = s.get_num_sql_columns(inst(drill_), road(drill_), drill_.connection,
                                            drill_.sheet_name.c_str(), &columns, &qualify);
    drill_.column_count = static_cast<std::uint16_t>(columns > 0 ? columns : 0);
    if (rc != 0 || columns < 1) return rc;
    for (std::int32_t c = 1; c <= columns; ++c) {
        CvnSqlColumn desc{};
        rc = s.get_sql_column_desc(inst(drill_), road(drill_), drill_.connection, drill_.sheet_name.c_str(),
                                   c, &desc);
        if (rc != 0) continue;
        if (!drill_.header_line.empty()) drill_.header_line += ", ";
        const std::string table = field(desc.table, sizeof desc.table);
        if (qualify != 0 && !table.empty()) drill_.header_line += table + ".";
        drill_.header_line += field(desc.column, sizeof desc.column);
    }
    return rc;
}

bool CProgressDlg::open_destination() {
    switch (drill_.output.destination) {
        case 1: {
            std::string refusal, note;
            file_ = open_output_file(drill_.output.name1, refusal, note);
            written_ = 0;
            if (!note.empty())
                (void)drill_.message_box(hwnd(), note, winui::MB_OK | winui::MB_ICONWARNING,
                                         drill_.load_string(kStrErrorCaption));
            if (file_ < 0) {
                // A file the save rule refuses is named, with its owner or
                // mode, on a line after the message.
                drill_.error_text(
                    hwnd(), drill_.load_string(kStrFileFailed) + (refusal.empty() ? "" : "\n" + refusal));
                return false;
            }
            return true;
        }
        case 2: {
            auto report = std::make_unique<PrintedReport>(drill_);
            if (report->start(hwnd()) != kReportStarted) return false;
            report_ = std::move(report);
            return true;
        }
        case 3: {
            if (hook_services().create_sheet(inst(drill_), drill_.output.name3.c_str(), 1) != 0) {
                drill_.error_text(hwnd(), drill_.load_string(kStrSheetFailed));
                return false;
            }
            char name[kSheetNameBuffer] = {};
            if (hook_services().get_sheet_name(inst(drill_), name, static_cast<std::int32_t>(sizeof name)) !=
                0) {
                drill_.error_text(hwnd(), drill_.load_string(kStrNoSheetName));
                return false;
            }
            name[sizeof name - 1] = '\0';
            drill_.output_sheet = name;
            return true;
        }
        default:
            return false;
    }
}

void CProgressDlg::write_header() {
    switch (drill_.output.destination) {
        case 1: {
            std::string line = drill_.header_line;
            for (char& c : line)
                if (c == ',') c = '\t';
            line += '\n';
            (void)write_file(line);
            break;
        }
        case 2:
            if (report_ != nullptr) (void)report_->print_line(drill_.header_line, kLineTitles);
            break;
        case 3: {
            bool cut = false;
            const std::vector<std::string> cells =
                SplitSheetFields(drill_.header_line, sheet_columns(drill_), true, &cut);
            if (cut) info_box(drill_.load_string(kStrTooManyColumns));
            if (!cells.empty()) {
                write_sheet_cells(cells, static_cast<std::uint16_t>(sheet_row_));
                ++sheet_row_;
            }
            break;
        }
        default:
            break;
    }
}

void CProgressDlg::write_sheet_cells(const std::vector<std::string>& cells, std::uint16_t row) {
    // Cell texts are counted: a length byte, the bytes, a NUL.
    std::vector<std::vector<unsigned char>> texts(cells.size());
    std::vector<CslCell> line(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line[i] = CslCell{};
        if (cells[i].empty()) {
            line[i].type = kCellEmpty;
            continue;
        }
        std::vector<unsigned char>& t = texts[i];
        t.resize(cells[i].size() + 2, 0);
        t[0] = static_cast<unsigned char>(cells[i].size());
        std::memcpy(t.data() + 1, cells[i].data(), cells[i].size());
        line[i].type = kCellString;
        line[i].value.counted = t.data();
    }
    CslCell* rows[1] = {line.data()};
    (void)hook_services().put_data(inst(drill_), drill_.output_sheet.c_str(), row, 0, 1,
                                   static_cast<std::uint16_t>(cells.size()), rows);
}

bool CProgressDlg::limit_reached() const {
    // Compared in 32 bits: the options allow limits up to 65535.
    const long next = static_cast<long>(row_count_) + 1;
    if (drill_.output.limit_output != 0 && next >= drill_.output.output_limit) return true;
    // On a sheet the next row would lie below the host's last row (the
    // titles take row 0 when they are written).
    if (drill_.output.destination == 3)
        return next + drill_.output.include_column_names >= sheet_rows(drill_);
    return drill_.max_rows > 0 && next >= drill_.max_rows;
}

int CProgressDlg::write_batch(int n) {
    int counted = 0;
    for (int i = 0; i < n && cancel_ == 0 && !write_failed_; ++i) {
        const char* text = rows_[i] != nullptr ? rows_[i] : "";
        if (drill_.output.destination == 3 &&
            static_cast<std::int64_t>(row_count_) + drill_.output.include_column_names >=
                sheet_rows(drill_)) {
            // A sheet without a row left after its titles.
            info_box(with_number(drill_.load_string(kStrRowsIgnored), static_cast<long>(row_count_)));
            break;
        }
        switch (drill_.output.destination) {
            case 1:
                // A row the file did not take is not counted, and ends the
                // output.
                if (!write_file(text)) return counted;
                break;
            case 2:
                if (report_ != nullptr) (void)report_->print_line(text, kLineRow);
                break;
            case 3:
                write_sheet_cells(
                    SplitSheetFields(text, sheet_columns(drill_), false),
                    static_cast<std::uint16_t>(row_count_ + drill_.output.include_column_names));
                break;
            default:
                break;
        }
        counter_ = with_number(drill_.load_string(kStrRows), static_cast<long>(row_count_) + 1);
        show_texts();
        if (limit_reached()) {
            info_box(with_number(drill_.load_string(kStrRowsIgnored), static_cast<long>(row_count_) + 1));
            break;
        }
        ++row_count_;
        ++counted;
    }
    return counted;
}

void CProgressDlg::write_tick() {
    (void)winui::kill_timer(hwnd(), kWriteTimer);
    std::int16_t got = 0;
    HookServices& s = hook_services();
    const std::int32_t rc = s.sql_get_rows(inst(drill_), road(drill_), drill_.connection,
                                           drill_.sheet_name.c_str(), kRowBatch, rows_, &got);
    if (rc != 0) {
        drill_.error_text(hwnd(), drill_.load_string(kStrRowsFailed), true, kStrAddinCaption);
        // The server road has closed the connection with the failure; the
        // local road keeps it open, so it is closed here.
        if (drill_.settings.sql_location == 0 && drill_.connection != 0)
            (void)s.sql_disconnect(inst(drill_), road(drill_), drill_.connection, drill_.sheet_name.c_str());
        drill_.connection = 0;
        close_destination();
        finish();
        return;
    }
    const int n = got < 0 ? 0 : (got > static_cast<std::int16_t>(kRowBatch) ? kRowBatch : got);
    const int counted = write_batch(n);
    (void)s.sql_data_free(inst(drill_), rows_, static_cast<std::uint16_t>(n));
    std::memset(rows_, 0, sizeof rows_);
    if (counted == 0 || cancel_ != 0 || write_failed_ || limit_reached()) {
        close_destination();
        finish();
        return;
    }
    (void)winui::set_timer(hwnd(), kWriteTimer, kWriteMs);
}

bool CProgressDlg::write_file(std::string_view text) {
    if (file_ < 0) return false;
    if (write_all(file_, text)) {
        written_ += static_cast<std::int64_t>(text.size());
        return true;
    }
    // The part of the line that went in is taken off again, so that the
    // file holds the rows the count tells.
    const int err = errno;
    (void)::ftruncate(file_, static_cast<off_t>(written_));
    (void)::close(file_);
    file_ = -1;
    write_failed(err);
    return false;
}

void CProgressDlg::write_failed(int err) {
    // The output ends; the message names the file, the reason and the rows
    // the file holds.
    write_failed_ = true;
    drill_.error_text(
        hwnd(), with_number(drill_.load_string(kStrFileWriteFailed), static_cast<long>(row_count_)) + "\n" +
                    drill_.output.name1 + ": " + std::generic_category().message(err));
}

void CProgressDlg::close_destination() {
    if (file_ >= 0) {
        const int fd = file_;
        file_ = -1;
        if (::close(fd) != 0 && errno != EINTR) write_failed(errno);
    }
    if (report_ != nullptr) {
        report_->end(true);
        report_.reset();
    }
}

void CProgressDlg::finish() {
    finished_ = true;
    (void)winui::kill_timer(hwnd(), kWaitTimer);
    (void)winui::kill_timer(hwnd(), kWriteTimer);
    close_destination();
    FinishQuery(drill_);
    end_dialog(winui::IDOK);
}

int RunProgressDialog(CDrillApp& app) {
    CProgressDlg dlg(app, winui::get_active_window());
    (void)dlg.do_modal();
    return 0;
}

}  // namespace cvn::sqlx
