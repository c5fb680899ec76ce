// The stand-in 1-2-3 itself, over its script engine (host.hpp): the
// application with its documents, sheets of 8192 x 256 cells and ranges,
// reached by extensions as product objects by member id through the
// engine's product class control; the menu bar; the host-side script that
// creates the add-in object and whose subs the menu items and macros run;
// and the driving interface tests use (open documents, type, select, pick a
// menu item, dump what the user would see).
//
// Every product reference handed out is counted (class messages 261 and
// 262) and every value array handed out is tracked until given back; what
// is left is reported. The member ids and their meanings are listed in
// standin/lotus/README.md.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/lotus/host.hpp"
#include "cvn/ole/ole.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::lotus {

// 1-2-3 member ids the stand-in serves.
namespace member {
inline constexpr std::uint32_t kActiveDocument = 0x01006000;
inline constexpr std::uint32_t kDocuments = 0x01006003;
inline constexpr std::uint32_t kMenuBar = 0x01006017;
inline constexpr std::uint32_t kNewDocument = 0x01001500;
inline constexpr std::uint32_t kOpenDocument = 0x01001501;
inline constexpr std::uint32_t kVersion = 0x014C0211;
inline constexpr std::uint32_t kAppSetting16 = 0x01300A00;
inline constexpr std::uint32_t kAppSetting32 = 0x01740803;
inline constexpr std::uint32_t kAppRefresh = 0x01301B00;
inline constexpr std::uint32_t kItem = 0x0100AD02;
inline constexpr std::uint32_t kSheets = 0x01007C27;
inline constexpr std::uint32_t kRanges = 0x01007C28;
inline constexpr std::uint32_t kSelection = 0x01007C13;
inline constexpr std::uint32_t kActiveSheet = 0x01140401;
inline constexpr std::uint32_t kNewSheet = 0x01140501;
inline constexpr std::uint32_t kSaveAs = 0x01007D04;
inline constexpr std::uint32_t kClose = 0x0100A900;
inline constexpr std::uint32_t kBringForward = 0x0100A901;
inline constexpr std::uint32_t kName = 0x01000200;
inline constexpr std::uint32_t kPointerRange = 0x01181613;
inline constexpr std::uint32_t kSelectionRange = 0x0118170B;
inline constexpr std::uint32_t kMovePointer = 0x01181702;
inline constexpr std::uint32_t kKeepSelection = 0x01181704;
inline constexpr std::uint32_t kFirstSheet = 0x01301600;  // .. 0x01301605
inline constexpr std::uint32_t kOffset = 0x01301D00;
inline constexpr std::uint32_t kContents = 0x0118140F;
inline constexpr std::uint32_t kReadArray = 0x01300907;
inline constexpr std::uint32_t kWriteArray = 0x01300908;
inline constexpr std::uint32_t kGiveBack = 0x01300909;
inline constexpr std::uint32_t kSelect = 0x01004F00;
inline constexpr std::uint32_t kCopy = 0x01000500;
inline constexpr std::uint32_t kPaste = 0x01000502;
inline constexpr std::uint32_t kClear = 0x01000503;
inline constexpr std::uint32_t kInsertColumns = 0x0100B700;
inline constexpr std::uint32_t kInsertRows = 0x0100B701;
inline constexpr std::uint32_t kDeleteColumns = 0x0100B702;
inline constexpr std::uint32_t kDeleteRows = 0x0100B703;
inline constexpr std::uint32_t kAfterWrite = 0x01181506;
inline constexpr std::uint32_t kDefaultStyle = 0x01A02400;
inline constexpr std::uint32_t kStyleFontName = 0x01A00804;
inline constexpr std::uint32_t kStyleFontSize = 0x01A00807;
inline constexpr std::uint32_t kAddItem = 0x01004D00;
inline constexpr std::uint32_t kAddSeparator = 0x01004D01;
inline constexpr std::uint32_t kRemoveItem = 0x01004D03;
inline constexpr std::uint32_t kItemMenu = 0x01004D04;
inline constexpr std::uint32_t kCheckItem = 0x01004D09;
inline constexpr std::uint32_t kUncheckItem = 0x01004D0A;
}  // namespace member

// Content kinds of a range's value arrays.
inline constexpr std::int32_t kKindLabel = 883;
inline constexpr std::int32_t kKindFormula = 884;
inline constexpr std::int32_t kKindNumber = 885;

// Sheet size.
inline constexpr std::int32_t kSheetRows = 8192;
inline constexpr std::int32_t kSheetColumns = 256;

// A malformed array a read can be made to answer.
enum class BadArray { None, HeaderSize, Kind, Count, Shape };

// The document frame's geometry, in its client coordinates: a row header
// at the left, a column header at the top, then cells of a fixed size.
inline constexpr int kRowHeaderWidth = 40;
inline constexpr int kColumnHeaderHeight = 20;
inline constexpr int kCellWidth = 72;
inline constexpr int kCellHeight = 18;
inline constexpr int kColumnsShown = 12;
inline constexpr int kRowsShown = 30;

// Mouse gestures the driving interface makes at a cell.
using Mouse = cvn::winui::Gesture;

// What the workbook automation object can be made to do wrong.
struct AutomationFaults {
    bool not_registered = false;    // 1-2-3 not running: no active object
    bool refuse_interface = false;  // QueryInterface for IDispatch refused
    HRESULT property = S_OK;        // the workbook's 0x01140401 fails with this
    HRESULT method = S_OK;          // the sheet's 0x01181100 fails with this
    bool not_foreground = false;    // another window is in the foreground
};

class CVN123HOST_EXPORT Lotus123 {
public:
    // Starts the engine (one live at a time) with one engine instance, and
    // 1-2-3 with no documents; files live in folder (created when missing).
    explicit Lotus123(std::string folder);
    ~Lotus123();
    Lotus123(const Lotus123&) = delete;
    Lotus123& operator=(const Lotus123&) = delete;

    Host& engine();
    LsxInstance instance() const;
    // The application object as the host script hands it to the add-in.
    LsxObjectRef application() const;

    // ---- documents ----
    // A new document with one sheet "A" (name "Untitled", "Untitled2" ...
    // when empty), made active. Answers its name.
    std::string new_document(std::string_view name = {});
    // Opens a file of the folder (its base name); empty when missing or
    // malformed (recorded). Made active.
    std::string open_document(std::string_view file);
    bool activate(std::string_view document);
    std::vector<std::string> documents() const;
    std::string active_document() const;
    // The active sheet's text "<<document>>sheet"; empty with no document.
    std::string active_sheet_text() const;
    bool new_sheet();  // after the active sheet of the active document
    bool save_as(std::string_view file);
    bool close_document(std::string_view document);

    // ---- cells (active document; "B2" on the active sheet or "A:B2") ----
    bool type(std::string_view cell, std::string_view text);
    std::optional<std::string> contents(std::string_view cell) const;
    // A view: 883, 884 as text; 885 as the shown number.
    std::optional<std::string> view(std::string_view cell, std::int32_t kind) const;
    std::optional<double> value(std::string_view cell) const;
    // The style puts a cell received, in order ("0x01000A00=Arial").
    std::vector<std::string> formats(std::string_view cell) const;
    bool select(std::string_view range);  // "B2..D5" or "A:B2..A:D5"; the pointer moves to its first cell
    bool move_pointer(std::string_view cell);
    // The range 1-2-3 answers at the cell pointer: this many rows and
    // columns from the pointer's cell (1 by 1 unless set; at least 1,
    // ending at the sheet's edge).
    void set_pointer_span(std::int32_t rows, std::int32_t columns);
    std::string selection() const;  // "A:B2..A:D5"
    std::string pointer() const;    // "A:B2"
    // The used cells of a sheet of the active document ("" for the active
    // sheet), one "A:B2 'abc" line each, in row order.
    std::string dump_sheet(std::string_view sheet = {}) const;

    // ---- settings ----
    void set_version(std::u16string text);
    std::u16string version() const;
    std::int32_t setting16() const;  // 0x01300A00
    std::int32_t setting32() const;  // 0x01740803
    // Calls recorded: 0x01301B00, 0x01181506 ("after write A:A1..A:C3"),
    // prints ("print SALES.123"), paste and clear calls.
    std::vector<std::string> calls() const;

    // ---- menus ----
    // Top-level items, each "Title" with its items indented: "  1 Item
    // [checked] (status) -> Sub" or "  3 ----".
    std::string dump_menu_bar() const;
    // Picks an item by its texts ("&" ignored), top-level title then the
    // item: runs its sub through the host script. False when not found.
    bool pick_menu(std::string_view title, std::string_view item);

    // ---- the host script ----
    // Creates the add-in object of extension ext (class id base + 28),
    // calls Getmenu(application, script object), Cvndispatch(100, ...) and
    // the extension's ExternCInitCvnHook. Answers the object word, 0 on
    // failure.
    std::uint32_t start_addin(int ext);
    // ExternCTermCvnHook, Deletemenu(application) and the object's
    // release. A hook still on when 1-2-3 ends is turned off first.
    bool stop_addin();
    std::uint32_t addin_object() const;
    // Runs a sub of the host script by name (menu subs, LSXCustomFunc151
    // to 154, the macro subs). False for a sub it does not hold.
    bool run_sub(std::string_view sub);
    std::vector<std::string> script_log() const;
    // The host script's object, as the script hands it to Getmenu.
    LsxObjectRef script_object() const;

    // ---- windows ----
    // "LegoAppMDIView", its "MDIClient", and a "LegoMdiFrame" per document
    // with its view child (which holds the focus while its document is
    // active).
    winui::Hwnd main_window() const;
    winui::Hwnd mdi_client() const;
    winui::Hwnd frame(std::string_view document) const;
    // The centre of a cell of the frame's active sheet, in the frame's
    // client coordinates.
    static winui::Point cell_point(std::string_view cell);
    // What a point of a frame hits: "cell A2", "row header", "column
    // header", "corner" or "outside".
    static std::string hit(winui::Point p);
    // A gesture at a cell of a document's frame, Shift and Alt held or not;
    // a right drag presses, waits past the double-click time on the clock,
    // moves to drag_to and releases. The message loop is pumped.
    void mouse(Mouse action, std::string_view document, std::string_view cell, bool shift = false,
               bool alt = false, std::string_view drag_to = {});
    // Runs winui's message loop until it is empty, setting the cursor for
    // the point before each mouse message reaches a frame.
    void pump();
    // What the frames did: "select A:B2", "edit A:B2", "context A:B2".
    std::vector<std::string> window_events() const;

    // ---- the workbook automation object ----
    void set_automation_faults(const AutomationFaults& faults);
    // Automation objects alive (workbooks and sheets).
    static long live_automation_objects();

    // ---- what tests check ----
    // Product references with uses left, value arrays not given back.
    std::vector<std::string> leftovers() const;
    // Refusals: malformed arrays, bad arguments, unknown members.
    std::vector<std::string> refusals() const;
    // The next value array read answers a malformed array.
    void answer_bad_array(BadArray kind);
    // The k-th member call (get, put or call on a product object; uses
    // added and dropped are not counted) from now raises code inside the
    // caller's trap. Member calls served since the start are counted.
    void raise_at_member_call(int k, std::int32_t code);
    int member_calls() const;

    struct Impl;

private:
    std::unique_ptr<Host> host_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cvn::lotus
