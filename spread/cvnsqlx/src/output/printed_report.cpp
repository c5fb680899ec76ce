// The printed report: the print job's start, the page layout and the end.
#include "printed_report.hpp"

#include <cstdio>
#include <cstdlib>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/printer.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"

namespace cvn::sqlx {
namespace {

// Prints a report page by page: start asks for a printer, prepares its context and measures the
// page, print_line gathers titles and rows until a page is full, print_page draws them, and end
// flushes the rest and restores the context. Column positions last from the first page until end,
// so columns line up across pages. Under MM_LOENGLISH a unit is 0.01 inch and y grows upwards, so
// places down the page have negative y.
constexpr int kMargin = 50;
constexpr int kLineHeight = 16;
constexpr int kTitleLines = 3;
constexpr int kFooterLines = 1;
constexpr int kFontHeight = 16;
// Space between a column's text and the next column.
constexpr int kColumnGap = 10;
constexpr int kTextIndent = 5;

std::tm local_now() {
    const std::time_t t = std::time(nullptr);
    std::tm out{};
    (void)localtime_r(&t, &out);
    return out;
}

// The remainder turns tm_year, which counts from 1900, into two digits: 124 for 2024 prints as
// «24».
std::string two(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n % 100);
    return buf;
}

std::uint32_t failure_text(int code) {
    switch (code) {
        case winui::SP_OUTOFMEMORY:
            return kStrOutOfMemory;
        case winui::SP_OUTOFDISK:
            return kStrOutOfDisk;
        case winui::SP_USERABORT:
            return kStrUserAbort;
        case winui::SP_APPABORT:
            return kStrAppAbort;
        case winui::SP_ERROR:
            return kStrGeneralError;
        default:
            return kStrUnknownError;
    }
}

}  // namespace

// «a\t\tb\t» gives a, an empty field and b: inner empty fields keep their column, and only the
// empty piece after the final tab goes. An empty line gives no fields.
std::vector<std::string> PrintedReport::RowFields(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find('\t', at);
        out.emplace_back(text.substr(at, end == std::string_view::npos ? text.npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    // Every field ends with a tab: what follows the last one is no field.
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// Splits at a comma, semicolon or tab and keeps what follows the last dot of a piece:
// «Orders.Id,Items.Price» gives Id and Price. Unlike in RowFields, empty pieces are dropped and
// hold no column.
std::vector<std::string> PrintedReport::TitleFields(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find_first_of(",;\t", at);
        const std::string_view piece = text.substr(at, end == std::string_view::npos ? text.npos : end - at);
        if (!piece.empty()) {
            const std::size_t dot = piece.rfind('.');
            out.emplace_back(dot == std::string_view::npos ? piece : piece.substr(dot + 1));
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

PrintedReport::PrintedReport(CDrillApp& app) : app_(app) {}

// A report left open is closed here; after end the context is null, so nothing is done twice.
PrintedReport::~PrintedReport() {
    if (dc_ != nullptr) end(true);
}

int PrintedReport::start(winui::Hwnd owner) {
    left_ = right_ = top_ = bottom_ = kMargin;
    line_height_ = kLineHeight;
    title_lines_ = kTitleLines;
    footer_lines_ = kFooterLines;
    page_ = 1;
    owner_ = owner;

    if (app_.print_setup == nullptr) app_.print_setup = std::make_unique<winui::PrintDialog>();
    winui::PrintDialog& pd = *app_.print_setup;
    // The kept set-up shown as a print dialog that returns the printer's
    // context; the set-up form comes back for the output options.
    const std::uint32_t setup_flags = pd.flags;
    const bool setup_only = pd.setup_only;
    pd.flags = (pd.flags & ~winui::PD_PRINTSETUP) | winui::PD_RETURNDC;
    pd.setup_only = false;
    pd.owner = owner;
    if (owner != nullptr) (void)winui::enable_window(owner, false);
    const bool chosen = winui::print_dialog(pd);
    if (owner != nullptr) {
        (void)winui::enable_window(owner, true);
        (void)winui::set_focus(owner);
    }
    pd.flags = setup_flags;
    pd.setup_only = setup_only;
    if (!chosen) return kReportCancelled;
    if (pd.dc == nullptr) return kReportNoPrinter;
    dc_ = pd.dc;

    old_map_mode_ = dc_->set_map_mode(winui::MM_LOENGLISH);
    old_align_ = dc_->set_text_align(winui::TA_UPDATECP);
    font_ = winui::create_font(kFontHeight, 0, "");
    old_font_ = dc_->select_font(font_);

    title1_ = app_.load_string(kStrPrintTitle);
    title2_ = app_.load_string(kStrTablesTitle);
    const CNamedList& tables = app_.profile.tables;
    for (int i = 0; i < tables.GetCount(); ++i) title2_ += (i > 0 ? "," : "") + tables.GetNameAt(i);
    const std::tm now = app_.report_time ? app_.report_time() : local_now();
    // The time is taken once, so every page shows the same one; a %d in the text waits for
    // print_page to put the page number in.
    footer_ = app_.load_string(kStrFooter) + two(now.tm_mon + 1) + "/" + two(now.tm_mday) + "/" +
              two(now.tm_year) + app_.load_string(kStrAt) + two(now.tm_hour) + ":" + two(now.tm_min) + ":" +
              two(now.tm_sec);
    document_ = app_.load_string(kStrDocumentName);

    const winui::Rect clip = dc_->clip_box();
    page_width_ = clip.width();
    page_height_ = std::abs(clip.height());
    char_width_ = dc_->text_extent("A").x + 1;
    // A page 1100 units high gives (1100 - 50 - 50) / 16 = 62 lines, less 3 title lines and 1
    // footer line: 58 rows.
    lines_per_page_ = (page_height_ - top_ - bottom_) / line_height_ - title_lines_ - footer_lines_;
    // A page too small for the layout still takes one row.
    if (lines_per_page_ < 1) lines_per_page_ = 1;

    doc_started_ = dc_->start_doc(document_) > 0;
    return kReportStarted;
}

// Returns 0 or the negative code of a failed page. With 58 rows to a page, 130 rows print at row
// 58 and row 116, and the flush in end prints the last 14. Titles must arrive before the first
// page fills up.
int PrintedReport::print_line(std::string_view text, int kind) {
    if (dc_ == nullptr) return 0;
    switch (kind) {
        case kLineTitles:
            titles_ = TitleFields(text);
            return 0;
        case kLineRow:
            rows_.push_back(RowFields(text));
            if (static_cast<int>(rows_.size()) < lines_per_page_) return 0;
            break;
        case kLineFlush:
            if (rows_.empty()) return 0;
            break;
        default:
            return 0;
    }
    return print_page();
}

// Under TA_UPDATECP text is drawn at the current position and the coordinates given to the call
// are ignored, so the move is what places it.
void PrintedReport::text_at(int x, int y, const std::string& text) {
    dc_->move_to(x, y);
    dc_->text_out(x, y, text);
}

void PrintedReport::rule(int x1, int y1, int x2, int y2) {
    dc_->move_to(x1, y1);
    dc_->line_to(x2, y2);
}

void PrintedReport::extend_positions(const std::vector<std::string>& fields) {
    // One position per field plus the end of the last; a row with more
    // fields than page 1's first row gets positions by the same rule.
    if (positions_.empty()) positions_.push_back(left_ + kTextIndent);
    while (positions_.size() < fields.size() + 1) {
        // With a character width of 9, a first field of five characters at 55 puts the next column
        // at 55 + 9 * 5 + 10 = 110. Positions once set stay, so a longer value on a later row does
        // not move the column.
        const std::size_t i = positions_.size() - 1;
        positions_.push_back(positions_[i] + char_width_ * winui::char_count(fields[i]) + kColumnGap);
    }
}

// Called only with rows held, so y ends on the last row and y_end is the line below it, where the
// footer goes.
int PrintedReport::print_page() {
    const int x_left = left_ - 1;
    const int x_right = page_width_ - right_ + 1;
    const int y_top = -top_;
    (void)dc_->start_page();

    text_at(left_ + kTextIndent, y_top, title1_);
    text_at(left_ + kTextIndent, y_top - line_height_, title2_);
    rule(x_left, y_top, x_right, y_top);
    rule(x_left, y_top, x_left, y_top - title_lines_ * line_height_);
    rule(x_right, y_top, x_right, y_top - title_lines_ * line_height_);

    int y = y_top;
    for (std::size_t k = 1; k <= rows_.size(); ++k) {
        const std::vector<std::string>& fields = rows_[k - 1];
        // Row 1 falls on -(50 + 3 * 16) = -98, one line under the column titles at -82, which take
        // the last of the three title lines.
        y = -(top_ + (title_lines_ - 1 + static_cast<int>(k)) * line_height_);
        extend_positions(fields);
        for (std::size_t i = 0; i < fields.size(); ++i) text_at(positions_[i], y, fields[i]);
        rule(x_left, y - line_height_, x_right, y - line_height_);
        rule(x_left, y, x_left, y - line_height_);
        rule(x_right, y, x_right, y - line_height_);
    }
    const int y_end = y - line_height_;

    // The column titles on the line above the first row, the rules between
    // the columns and the table's frame.
    const int y_titles = -(top_ + (title_lines_ - 1) * line_height_);
    // The last position is the end of the last field, not a column, so it gets no title.
    for (std::size_t i = 0; i < titles_.size() && i + 1 < positions_.size(); ++i)
        text_at(positions_[i], y_titles, titles_[i]);
    for (std::size_t i = 1; i + 1 < positions_.size(); ++i)
        rule(positions_[i] - kTextIndent, y_titles, positions_[i] - kTextIndent, y_end);
    rule(x_left, y_titles, x_right, y_titles);
    rule(x_left, y_titles - line_height_, x_right, y_titles - line_height_);
    rule(x_left, y_titles, x_left, y_end);
    rule(x_right, y_titles, x_right, y_end);

    // Filled in on a copy, as the next page needs the placeholder again.
    std::string footer = footer_;
    if (const std::size_t at = footer.find("%d"); at != std::string::npos)
        footer.replace(at, 2, std::to_string(page_));
    text_at(left_ + kTextIndent, y_end, footer);
    rule(x_left, y_end - line_height_, x_right, y_end - line_height_);

    // Cleared before the result is looked at, so the rows of a failed page are not printed again
    // by the flush in end.
    rows_.clear();
    const int code = dc_->end_page();
    ++page_;
    if (code < 0) {
        page_failed(code);
        return code;
    }
    return 0;
}

void PrintedReport::page_failed(int code) {
    (void)app_.message_box(owner_, app_.load_string(failure_text(code)), winui::MB_OK | winui::MB_ICONERROR,
                           app_.load_string(kStrPrintAborted));
}

// The flush must come first, while the context and the column positions still exist. Without close
// the document is not ended, though the context is still released.
void PrintedReport::end(bool close) {
    if (dc_ == nullptr) return;
    (void)print_line({}, kLineFlush);
    if (close && doc_started_) (void)dc_->end_doc();
    doc_started_ = false;
    positions_.clear();
    titles_.clear();
    rows_.clear();
    if (app_.print_setup != nullptr) app_.print_setup->dc.reset();
    release();
}

// The old font is selected back before delete_font, as a font still selected in a context must not
// be deleted. Needs a context, which end has checked.
void PrintedReport::release() {
    (void)dc_->set_map_mode(old_map_mode_);
    (void)dc_->set_text_align(old_align_);
    (void)dc_->select_font(old_font_);
    (void)winui::delete_font(font_);
    font_ = old_font_ = 0;
    dc_.reset();
}

}  // namespace cvn::sqlx
