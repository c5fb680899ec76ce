// The stand-in 1-2-3's inner state: documents, sheets and cells, the
// formula evaluator, product references with their use counts, value
// arrays handed out, the menu bar and the host script's state.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cvn/lotus/app.hpp"

namespace cvn::lotus {

// A block of cells, first and last row and column inclusive, from 0.
struct Extent {
    std::int32_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    std::int32_t rows() const { return r1 - r0 + 1; }
    std::int32_t columns() const { return c1 - c0 + 1; }
    bool contains(std::int32_t r, std::int32_t c) const { return r >= r0 && r <= r1 && c >= c0 && c <= c1; }
};

struct Cell {
    std::string contents;              // as typed: "'abc", "12", "+A1*2"
    std::vector<std::string> formats;  // style puts in order
};

struct Sheet {
    std::uint32_t id = 0;
    std::string name;
    std::map<std::pair<std::int32_t, std::int32_t>, Cell> cells;  // (row, column)
    std::int32_t pointer_row = 0, pointer_col = 0;
    Extent selection{};
    bool keep_selection = false;  // 0x01181704: the next select moves the pointer only
};

struct Document {
    std::uint32_t id = 0;
    std::string name;
    std::vector<std::unique_ptr<Sheet>> sheets;
    std::size_t active = 0;
};

enum class ProductKind {
    Application,
    Documents,
    Sheets,
    Ranges,
    Document,
    Sheet,
    Range,
    Style,
    Menu,
    Script
};
inline constexpr std::size_t kProductKinds = 10;

// A product reference handed out: what it names and its uses.
struct ProductRef {
    ProductKind kind = ProductKind::Application;
    std::uint32_t document = 0;
    std::uint32_t sheet = 0;
    Extent extent{};
    std::uint32_t menu = 0;
    int uses = 0;
};

struct MenuItem {
    std::string text;
    std::string status;
    std::string sub;
    LsxObjectRef callback{};
    bool separator = false;
    bool checked = false;
    std::uint32_t submenu = 0;  // top-level items of the bar
};

struct Menu {
    std::vector<MenuItem> items;
};

// A value of the evaluator.
struct CellValue {
    enum class Type { Number, Text, Error } type = Type::Number;
    double number = 0;
    std::string text;
};

// Column letters (0 -> A, 26 -> AA) and cell addresses.
std::string column_letters(std::int32_t column);
std::string cell_address(std::string_view sheet, std::int32_t row, std::int32_t column);
std::string range_address(std::string_view sheet, const Extent& e);
// "B2", "A:B2", "B2..D5", "A:B2..A:D5": the sheet name (empty when none)
// and the extent; nullopt when malformed or outside the sheet.
std::optional<std::pair<std::string, Extent>> parse_address(std::string_view text);
std::string format_number(double d);

// A member id as "0x01004D00".
std::string member_hex(std::uint32_t id);

// A menu text without its "&" marks.
std::string strip_ampersands(std::string_view text);

// What the typed text makes of a cell.
enum class CellKind { Empty, Label, Number, Formula };
CellKind kind_of(std::string_view contents);
// The contents a typed text leaves: a label prefix added where needed.
std::string typed_contents(std::string_view text);
// A formula copied rows and columns away, as the host pastes it: relative
// rows and columns of its references move by the offset, parts marked "$"
// and sheet parts stay; a reference that would leave the sheet becomes
// @ERR. Texts in quotes and @function names are kept.
std::string copied_formula(std::string_view formula, std::int32_t rows, std::int32_t columns);

struct __attribute__((visibility("hidden"))) Lotus123::Impl {
    Impl(Host& host, std::string folder);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Host& host;
    std::string folder;
    LsxInstance instance = nullptr;

    // documents
    std::vector<std::unique_ptr<Document>> documents;
    std::uint32_t active_document = 0;  // document id, 0 when none
    std::uint32_t next_id = 1;
    int untitled = 0;

    // settings
    std::u16string version = u"9.8";
    std::int32_t pointer_rows = 1, pointer_columns = 1;  // the range at the cell pointer
    std::int32_t setting16 = 0;
    std::int32_t setting32 = 1;
    std::vector<std::string> calls;

    // clipboard of the last copy: cells relative to its first cell, and
    // that cell (a pasted formula's references move by the paste's offset
    // from it)
    std::optional<std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, Cell>>> clipboard;
    std::pair<std::int32_t, std::int32_t> clipboard_origin{0, 0};

    // product references
    std::array<std::uint32_t, kProductKinds> class_words{};
    std::map<std::uint32_t, ProductRef> refs;
    std::map<std::tuple<int, std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t> stable_refs;
    std::uint32_t next_ref = 1;

    // value arrays handed out, and a malformed answer asked for
    struct HandedArray {
        std::uint16_t kind = 0;
        std::uint32_t count = 0;
    };
    std::map<void*, HandedArray> arrays;
    BadArray bad_array = BadArray::None;

    // member calls served, and the one scripted to raise (0: none)
    int member_calls = 0;
    int raise_at_member = 0;
    std::int32_t raise_code = 0;

    // menus: menu 1 is the bar
    std::map<std::uint32_t, Menu> menus;
    std::uint32_t next_menu = 2;

    // windows (windows.cpp)
    winui::Hwnd main = nullptr;
    winui::Hwnd client = nullptr;
    std::map<std::uint32_t, winui::Hwnd> frames;        // document id -> frame
    std::map<std::uint32_t, std::string> frame_titles;  // document id -> caption its frame last showed
    std::map<std::uint32_t, winui::Hwnd> views;         // document id -> view child
    std::vector<std::string> window_events;
    std::vector<std::string> queued_subs;  // run by the message loop
    winui::Hwnd other_window = nullptr;    // the foreground window when 1-2-3 is not

    // automation (automation.cpp)
    AutomationFaults faults;
    IDispatch* workbook = nullptr;  // the active document's, registered as active
    std::uint32_t workbook_document = 0;
    std::uint32_t active_cookie = 0;

    // the host script
    int addin_ext = 0;
    std::uint32_t addin = 0;
    int hook_ext = 0;  // the extension whose window hook the script turned on
    std::vector<std::string> script_log;
    std::vector<std::string> refusals;

    void refuse(std::string why);

    // documents (workbook.cpp)
    Document* document(std::uint32_t id);
    const Document* document(std::uint32_t id) const;
    Document* document_named(std::string_view name);
    Document* active();
    const Document* active() const;
    Sheet* sheet(Document& d, std::uint32_t id);
    Sheet* sheet_named(Document& d, std::string_view name);
    Document& make_document(std::string name);
    Sheet& add_sheet(Document& d, std::size_t at);
    bool close(std::uint32_t id);
    bool save(Document& d, std::string_view file);
    Document* open(std::string_view file);
    std::string file_path(std::string_view file) const;
    // A cell address of the active document resolved to its sheet.
    std::optional<std::pair<Sheet*, Extent>> locate(std::string_view text);
    std::optional<std::pair<const Sheet*, Extent>> locate(std::string_view text) const;

    // cells (workbook.cpp)
    void enter(Sheet& s, std::int32_t row, std::int32_t col, std::string_view text);
    void set_number(Sheet& s, std::int32_t row, std::int32_t col, double d);
    CellValue evaluate(const Document& d, const Sheet& s, std::int32_t row, std::int32_t col) const;
    std::string shown(const Document& d, const Sheet& s, std::int32_t row, std::int32_t col) const;
    double numeric(const Document& d, const Sheet& s, std::int32_t row, std::int32_t col) const;
    std::string view_text(const Document& d, const Sheet& s, std::int32_t row, std::int32_t col,
                          std::int32_t kind) const;
    Extent used(const Sheet& s) const;
    // Moves the cells of s and the references of d's formulas to them.
    void insert_delete(Document& d, Sheet& s, bool rows, bool insert, std::int32_t at, std::int32_t count);
    void select(Sheet& s, const Extent& e);

    // product objects (product.cpp)
    void register_classes();
    LsxObjectRef hand_out(ProductRef r);
    std::int32_t serve(ProductKind kind, std::int32_t message, LsxClassControlRecord& record,
                       LsxMemberCall* call);
    std::vector<std::string> leftovers() const;

    // menus (menus.cpp)
    std::int32_t menu_member(std::uint32_t menu, LsxMemberCall& call, std::int32_t message);
    std::string dump_menus() const;

    // host script (app.cpp)
    bool run_sub(std::string_view sub);
    // Calls the extension's hook switch export by name (none for ext 0).
    void switch_hook(int ext, std::string_view name);
    bool has_sub(std::string_view sub) const;

    // windows (windows.cpp)
    void start_windows();
    void stop_windows();
    // Frames for open documents, titled; closed ones destroyed; the focus
    // in the active one; the automation object of the active document.
    void sync_windows();
    Document* document_of_frame(winui::Hwnd frame);
    void queue_sub(std::string sub);

    // automation (automation.cpp)
    void sync_automation();
    void stop_automation();
};

}  // namespace cvn::lotus
