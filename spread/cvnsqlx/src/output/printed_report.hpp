// The printed report of a query (output destination 2): the progress
// dialog starts it when the output opens, hands it the column titles and
// each row, and ends it when the output closes. Rows are laid out as a
// ruled table on printer pages in hundredths of an inch: a title block,
// the column titles, one line per row and a footer with the page number
// and the time the job started.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"

namespace cvn::winui {
class PrinterDC;
}

namespace cvn::sqlx {

class CDrillApp;

// What start answers.
inline constexpr int kReportStarted = 0;
inline constexpr int kReportCancelled = 2;
inline constexpr int kReportNoPrinter = -1;

// The kinds of a printed line.
inline constexpr int kLineRow = 1;
inline constexpr int kLineTitles = 2;
inline constexpr int kLineFlush = 3;

class PrintedReport {
public:
    explicit PrintedReport(CDrillApp& app);
    // Ends a job still open, so that nothing of the printer stays held.
    ~PrintedReport();
    PrintedReport(const PrintedReport&) = delete;
    PrintedReport& operator=(const PrintedReport&) = delete;

    // Shows the shared print dialog over owner (disabled meanwhile) and
    // starts the job: kReportStarted, kReportCancelled or kReportNoPrinter.
    int start(winui::Hwnd owner);
    // Titles, a row or the flush of the rows waiting; 0, or the failure
    // code of a page that did not end (its box shown over the owner).
    int print_line(std::string_view text, int kind);
    // Flushes the last page; with close set ends the document; then every
    // resource of the job goes.
    void end(bool close);

    // The rows a page holds (after start).
    int lines_per_page() const { return lines_per_page_; }
    // The column positions, fixed by page 1's first row.
    const std::vector<int>& column_positions() const { return positions_; }

    // The fields of a row (tabs only, its line end dropped, empty fields
    // kept in place) and of the titles ("," ";" and tab, empty pieces
    // dropped, each only what follows its last ".").
    static std::vector<std::string> RowFields(std::string_view text);
    static std::vector<std::string> TitleFields(std::string_view text);

private:
    int print_page();
    void text_at(int x, int y, const std::string& text);
    void rule(int x1, int y1, int x2, int y2);
    void extend_positions(const std::vector<std::string>& fields);
    void page_failed(int code);
    void release();

    CDrillApp& app_;
    winui::Hwnd owner_ = nullptr;
    std::shared_ptr<winui::PrinterDC> dc_;
    bool doc_started_ = false;
    int left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
    int line_height_ = 0, title_lines_ = 0, footer_lines_ = 0;
    int char_width_ = 0, page_width_ = 0, page_height_ = 0, lines_per_page_ = 0;
    int page_ = 1;
    int old_map_mode_ = 0;
    unsigned old_align_ = 0;
    std::uintptr_t font_ = 0, old_font_ = 0;
    std::string title1_, title2_, footer_, document_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<std::string> titles_;
    std::vector<int> positions_;
};

}  // namespace cvn::sqlx
