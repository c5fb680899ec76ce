// A printer without a printer: the print dialog in print mode (PD_RETURNDC)
// hands out a PrinterDC, which records the print job (StartDoc, StartPage,
// EndPage, EndDoc) and draws each page into a display list of the same
// DrawOp entries windows use. Device units are 300 per inch; in the mapping
// of hundredths of an inch (MM_LOENGLISH) y grows upwards, so positions
// down the page are negative, and the display lists keep these logical
// coordinates. Tests set the printable area, refuse the device context or
// make EndPage fail on a chosen page through printer_settings().
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/draw.hpp"

namespace cvn::winui {

// Print dialog flag: the dialog returns a device context of the printer.
inline constexpr std::uint32_t PD_RETURNDC = 0x00000100;

// Mapping modes: device units, or hundredths of an inch with y upwards.
inline constexpr int MM_TEXT = 1;
inline constexpr int MM_LOENGLISH = 2;

// Text alignment: TA_UPDATECP draws text at the current position and moves
// it past the text; the x and y given are then ignored.
inline constexpr unsigned TA_NOUPDATECP = 0;
inline constexpr unsigned TA_UPDATECP = 1;

// What the spooler answers a failed page with.
inline constexpr int SP_ERROR = -1;
inline constexpr int SP_APPABORT = -2;
inline constexpr int SP_USERABORT = -3;
inline constexpr int SP_OUTOFDISK = -4;
inline constexpr int SP_OUTOFMEMORY = -5;

inline constexpr int kPrinterDotsPerInch = 300;

// The printer as tests set it up, for the contexts made from now on.
struct PrinterSettings {
    int width = 800;  // printable area, hundredths of an inch
    int height = 1050;
    std::string device = "Tiskárna (stand-in)";  // the device name the dialog reports
    bool no_context = false;                     // the dialog gives no device context
    std::map<int, int> end_page_failures;        // page number (from 1) -> spooler code
};
CVNWINUI_EXPORT PrinterSettings& printer_settings();
// Back to the defaults.
CVNWINUI_EXPORT void reset_printer_settings();

struct PrintedPage {
    std::vector<DrawOp> ops;
    int end_code = 0;  // what EndPage answered
};

class CVNWINUI_EXPORT PrinterDC {
public:
    PrinterDC(std::string printer, std::string device);
    ~PrinterDC();
    PrinterDC(const PrinterDC&) = delete;
    PrinterDC& operator=(const PrinterDC&) = delete;

    const std::string& printer() const { return printer_; }
    const std::string& device() const { return device_; }

    // The previous mode.
    int set_map_mode(int mode);
    int map_mode() const { return map_mode_; }
    // The previous alignment.
    unsigned set_text_align(unsigned align);
    // The previous font.
    FontHandle select_font(FontHandle f);
    FontHandle font() const { return font_; }
    // The printable area in logical units.
    Rect clip_box() const;
    // Width and height of text in the current font, in logical units.
    Point text_extent(std::string_view text) const;

    void move_to(int x, int y);
    void line_to(int x, int y);
    Point position() const { return pos_; }
    void text_out(int x, int y, std::string_view text);

    // Job and pages: above 0 on success; end_page answers the failure set
    // for its page in the settings.
    int start_doc(std::string_view name);
    int start_page();
    int end_page();
    int end_doc();

    const std::vector<PrintedPage>& pages() const { return pages_; }
    // "StartDoc \"name\"", "StartPage 1", "EndPage 1 -> 1", "EndDoc".
    const std::vector<std::string>& job_log() const { return log_; }

private:
    // Device units to the logical units of the mapping mode.
    int to_logical(int device) const;
    std::vector<DrawOp>* sink();

    std::string printer_, device_;
    int map_mode_ = MM_TEXT;
    unsigned align_ = TA_NOUPDATECP;
    FontHandle font_ = 0;
    Point pos_{0, 0};
    bool in_doc_ = false, in_page_ = false;
    std::vector<PrintedPage> pages_;
    std::vector<DrawOp> off_page_;
    std::vector<std::string> log_;
};

// Printer contexts alive now (tests see a context never released).
CVNWINUI_EXPORT int live_printer_contexts();

// What a printer context printed, kept when the context is released so
// that tests read it after the program let go of the context.
struct PrintedJob {
    std::string printer;
    std::vector<std::string> log;  // as job_log()
    std::vector<PrintedPage> pages;
};
// The jobs of the contexts released since the last call (contexts that
// never started a document leave none).
CVNWINUI_EXPORT std::vector<PrintedJob> take_printed_jobs();

}  // namespace cvn::winui
