// The progress dialog (resource 185) of a running query: timer 1 polls
// once a second until the result is ready, then the column titles are read,
// the destination is opened and timer 2 fetches the rows in batches of at
// most 100 and writes them to the file (destination 1), the printed report
// (2) or a new sheet (3); finishing closes the destination, runs the
// post-retrieval step and disconnects. Cancel is taken between ticks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/framework.hpp"

namespace cvn::sqlx {

class CDrillApp;
class PrintedReport;

inline constexpr int kProgressTemplate = 185;
inline constexpr std::uint16_t kRowBatch = 100;
// The longest text of a sheet cell: its length is one byte.
inline constexpr std::size_t kCellTextMax = 255;

// The dialog's template, in the library's module.
void AddProgressTemplate(winui::Module& m);

// Runs the progress dialog modally over the window active now; 0 when it
// has closed. What the drill runs after the query started.
int RunProgressDialog(CDrillApp& app);

// The cells of one sheet row: the row text split at tabs into at most
// max_fields fields (no limit when max_fields is 0 or less). An empty field
// or one starting with a control character (below 32, or 127) is an empty
// cell (""); every other field a string cell, cut to 255 bytes at a
// character boundary. Also the header's split for "," ";" and tab when
// header is set, where empty pieces are dropped.
std::vector<std::string> SplitSheetFields(std::string_view text, std::int32_t max_fields, bool header,
                                          bool* cut = nullptr);

class CProgressDlg : public winui::Dialog {
public:
    CProgressDlg(CDrillApp& app, winui::Hwnd parent);
    ~CProgressDlg() override;

protected:
    bool on_init_dialog() override;
    void on_ok() override {}
    void on_cancel() override;

private:
    winui::LResult on_timer(winui::WParam id);
    void wait_tick();
    void write_tick();
    std::int32_t read_column_titles();
    bool open_destination();
    void write_header();
    bool write_file(std::string_view text);
    void write_failed(int err);
    int write_batch(int n);
    void write_sheet_cells(const std::vector<std::string>& cells, std::uint16_t row);
    bool limit_reached() const;
    void close_destination();
    void finish();
    void show_texts();
    void info_box(std::string_view text) const;

    CDrillApp& drill_;
    int cancel_ = 0;
    int seconds_ = 0;
    int row_count_ = 0;
    int sheet_row_ = 0;
    char* rows_[kRowBatch] = {};
    // The output file (destination 1), -1 when none is open; written_ its
    // bytes so far, the end of the last whole line written.
    int file_ = -1;
    std::int64_t written_ = 0;
    bool write_failed_ = false;
    std::unique_ptr<PrintedReport> report_;
    bool finished_ = false;
    std::string status_;
    std::string counter_;
};

}  // namespace cvn::sqlx
