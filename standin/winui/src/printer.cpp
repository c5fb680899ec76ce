// The recording printer context and the settings tests give the printer.
#include "cvn/winui/printer.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "cvn/lasting.hpp"

namespace cvn::winui {
namespace {

// Counts the PrinterDC objects alive: the constructor adds one, the destructor takes one away.
std::atomic<int>& live() {
    static std::atomic<int> n{0};
    return n;
}

struct Jobs {
    std::mutex lock;
    std::vector<PrintedJob> done;
};
Jobs& jobs() {
    return cvn::lasting<Jobs>();
}

}  // namespace

PrinterSettings& printer_settings() {
    return cvn::lasting<PrinterSettings>();
}

void reset_printer_settings() {
    printer_settings() = PrinterSettings{};
}

int live_printer_contexts() {
    return live().load();
}

PrinterDC::PrinterDC(std::string printer, std::string device)
    : printer_(std::move(printer)), device_(std::move(device)) {
    ++live();
}

// The job is handed over only here, so take_printed_jobs sees nothing of a context that still
// exists. A context whose log is empty, because start_doc never succeeded, leaves no job.
// Operations drawn outside a page are not passed on.
PrinterDC::~PrinterDC() {
    --live();
    if (log_.empty()) return;
    Jobs& j = jobs();
    std::lock_guard lock(j.lock);
    j.done.push_back(PrintedJob{printer_, std::move(log_), std::move(pages_)});
}

std::vector<PrintedJob> take_printed_jobs() {
    Jobs& j = jobs();
    std::lock_guard lock(j.lock);
    // The exchange empties the shared list under the lock, so each job is handed out once.
    return std::exchange(j.done, {});
}

int PrinterDC::set_map_mode(int mode) {
    const int before = map_mode_;
    // Other modes are ignored, and the return value is the previous mode either way.
    if (mode == MM_TEXT || mode == MM_LOENGLISH) map_mode_ = mode;
    return before;
}

unsigned PrinterDC::set_text_align(unsigned align) {
    const unsigned before = align_;
    align_ = align;
    return before;
}

FontHandle PrinterDC::select_font(FontHandle f) {
    const FontHandle before = font_;
    font_ = f;
    DrawOp op;
    op.kind = DrawOp::SelectFont;
    op.font = f;
    // The description is recorded along with the handle, so the operation can be read without
    // looking the font up.
    op.text = font_description(f);
    sink()->push_back(std::move(op));
    return before;
}

int PrinterDC::to_logical(int device) const {
    // MM_LOENGLISH counts hundredths of an inch, so kPrinterDotsPerInch dots become 100.
    // Multiplying first keeps the fraction that an early integer division would lose.
    return map_mode_ == MM_LOENGLISH ? device * 100 / kPrinterDotsPerInch : device;
}

Rect PrinterDC::clip_box() const {
    const PrinterSettings& s = printer_settings();
    // The settings hold the paper size in hundredths of an inch: a width of 800 is eight inches of
    // dots, and 800 again in MM_LOENGLISH. The height turns negative there because y grows
    // upwards.
    const int w = to_logical(s.width * kPrinterDotsPerInch / 100);
    const int h = to_logical(s.height * kPrinterDotsPerInch / 100);
    return map_mode_ == MM_LOENGLISH ? Rect{0, 0, w, -h} : Rect{0, 0, w, h};
}

Point PrinterDC::text_extent(std::string_view text) const {
    return Point{char_count(text) * font_char_width(font_), font_height(font_)};
}

std::vector<DrawOp>* PrinterDC::sink() {
    // in_page_ is set only by start_page, which also adds a page, so back() has an element. Use
    // the pointer at once: a later start_page may move the pages in memory.
    return in_page_ ? &pages_.back().ops : &off_page_;
}

void PrinterDC::move_to(int x, int y) {
    pos_ = Point{x, y};
}

void PrinterDC::line_to(int x, int y) {
    DrawOp op;
    op.kind = DrawOp::Line;
    op.from = pos_;
    op.to = Point{x, y};
    sink()->push_back(op);
    // The end becomes the current position, so successive calls draw a connected line.
    pos_ = Point{x, y};
}

void PrinterDC::text_out(int x, int y, std::string_view text) {
    // With TA_UPDATECP the x and y passed in are ignored and the text starts at the current
    // position.
    const Point at = align_ == TA_UPDATECP ? pos_ : Point{x, y};
    const Point size = text_extent(text);
    DrawOp op;
    op.kind = DrawOp::Text;
    // y grows upwards in the mapping of hundredths: the text hangs below its point.
    const int down = map_mode_ == MM_LOENGLISH ? -size.y : size.y;
    // Text of size 40 by 12 at (100, -50) in MM_LOENGLISH gives the rectangle 100, -50, 140, -62.
    op.rect = Rect{at.x, at.y, at.x + size.x, at.y + down};
    op.text = std::string(text);
    op.font = font_;
    op.transparent = true;
    sink()->push_back(std::move(op));
    if (align_ == TA_UPDATECP) pos_.x = at.x + size.x;
}

int PrinterDC::start_doc(std::string_view name) {
    if (in_doc_) return SP_ERROR;
    in_doc_ = true;
    log_.push_back("StartDoc \"" + std::string(name) + "\"");
    return 1;
}

int PrinterDC::start_page() {
    if (!in_doc_ || in_page_) return SP_ERROR;
    in_page_ = true;
    pages_.emplace_back();
    // The number is taken after the page is added, so it starts at 1. end_doc does not clear
    // pages_, so a second document on this context continues the count.
    log_.push_back("StartPage " + std::to_string(pages_.size()));
    return 1;
}

int PrinterDC::end_page() {
    if (!in_page_) return SP_ERROR;
    // The page closes even when a failure code is returned, so a new page can still be started.
    in_page_ = false;
    const int page = static_cast<int>(pages_.size());
    const auto& failures = printer_settings().end_page_failures;
    // Failures are keyed by page number from 1: an entry 2 -> -1 makes the second page return -1
    // and log "EndPage 2 -> -1".
    const auto it = failures.find(page);
    const int code = it != failures.end() ? it->second : 1;
    pages_.back().end_code = code;
    log_.push_back("EndPage " + std::to_string(page) + " -> " + std::to_string(code));
    return code;
}

int PrinterDC::end_doc() {
    if (!in_doc_) return SP_ERROR;
    // A page still open is closed too, without an EndPage line in the log.
    in_doc_ = in_page_ = false;
    log_.push_back("EndDoc");
    return 1;
}

}  // namespace cvn::winui
