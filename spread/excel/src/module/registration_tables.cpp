// Procedure rows and menu tables built from the add-in's string table.
#include "registration_tables.hpp"

#include <cstdio>
#include <cstring>
#include <utility>

#include "conversions.hpp"
#include "layer_imports.hpp"
#include "strings.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace {

constexpr int kHelpContextBase = 32700;

// These three rows use no string ids, so the 25 rows leave 22 items, numbered 0 to 21.
bool is_separator_row(int row) {
    return row == 10 || row == 16 || row == 22;
}

// Context 32703 gives the help file's name followed by "!32703".
std::string help_reference(const std::string& help_file, unsigned context) {
    char buffer[300];
    std::snprintf(buffer, sizeof buffer, "%s!%u", help_file.c_str(), context);
    return buffer;
}

}  // namespace

// Each text starts with a placeholder character, hence the leading space in the literals; a lone "
// " is an empty text. Macro code 29 takes its type text from id 413 and its argument text from id
// 365. The strings are locals because the host values point into their buffers, which must stay
// alive until the call returns.
void register_procedure(const XlValue& module_name, std::uint16_t procedure_id, std::uint16_t excel_name_id,
                        bool macro, int code) {
    // Without the add-in's file name there is nothing to register under, so the row is skipped.
    if (module_name.kind != XLK_STR) return;
    std::string procedure = load_string(procedure_id);
    std::string excel_name = load_string(excel_name_id);
    std::string type = macro ? load_string(static_cast<std::uint16_t>(kStrMacroTypeBase + code)) : " J";
    std::string args = macro ? load_string(static_cast<std::uint16_t>(kStrMacroArgsBase + code)) : " ";
    std::string macro_type = macro && code == kCellFunctionCode ? " 1" : " 2";
    std::string category = load_string(macro ? kStrMacroCategory : kStrCommandCategory);
    std::string shortcut = " ";
    XlValue* module = const_cast<XlValue*>(&module_name);
    (void)xl_command(XLF_REGISTER, {module, xl_str(procedure.data()), xl_str(type.data()),
                                    xl_str(excel_name.data()), xl_str(args.data()), xl_str(macro_type.data()),
                                    xl_str(category.data()), xl_str(shortcut.data())});
}

MenuTable::MenuTable(int rows, int columns) : rows_(rows), columns_(columns) {
    void* block = nullptr;
    const std::int32_t bytes = static_cast<std::int32_t>(sizeof(XlValue)) * rows * columns;
    if (layer_alloc(bytes, &block) != 0 || block == nullptr) return;
    items_ = static_cast<XlValue*>(block);
    std::memset(items_, 0, static_cast<std::size_t>(bytes));
    // Marking each cell empty first lets the destructor tell which ones own a string, even when
    // the filling below stops early.
    for (int i = 0; i < rows * columns; ++i) items_[i].kind = XLK_NIL;
    record_.kind = XLK_MULTI;
    record_.val.array.items = items_;
    record_.val.array.rows = static_cast<std::uint16_t>(rows);
    record_.val.array.columns = static_cast<std::uint16_t>(columns);
    ok_ = true;
    for (int r = 0; r < rows && ok_; ++r) {
        for (int c = 0; c < columns && ok_; ++c) ok_ = set(r, c, "");
    }
}

// The source gives up its cells, so its destructor frees nothing and its value() answers null.
MenuTable::MenuTable(MenuTable&& o) noexcept
    : rows_(o.rows_),
      columns_(o.columns_),
      items_(std::exchange(o.items_, nullptr)),
      record_(o.record_),
      ok_(std::exchange(o.ok_, false)) {
    record_.val.array.items = items_;
}

// Strings go before the block that points to them. Both are freed through the import table, so a
// table must be destroyed while the layer is still bound.
MenuTable::~MenuTable() {
    if (items_ == nullptr) return;
    for (int i = 0; i < rows_ * columns_; ++i) {
        if (items_[i].kind == XLK_STR) layer_free(items_[i].val.str);
    }
    layer_free(items_);
}

// Cells lie row by row: with 5 columns, row 2, column 3 is index 13. The indexes are not checked.
bool MenuTable::set(int row, int column, const char* text) {
    if (items_ == nullptr) return false;
    XlValue& cell = items_[row * columns_ + column];
    // Copying before the old string is freed keeps the cell intact when the copy fails.
    unsigned char* copy = counted_copy(text);
    if (copy == nullptr) return false;
    if (cell.kind == XLK_STR) layer_free(cell.val.str);
    cell.kind = XLK_STR;
    cell.val.str = copy;
    return true;
}

MenuTable menu_table(const std::string& help_file) {
    MenuTable t(kMenuRows, kMenuColumns);
    int item = 0;
    for (int row = 0; row < kMenuRows && t.ok(); ++row) {
        if (is_separator_row(row)) {
            t.set(row, 0, "-");
            continue;
        }
        // Separators do not advance the item number, so row 11 holds item 10, with host name id
        // 202, status id 58 and help context 32710.
        const std::uint16_t i = static_cast<std::uint16_t>(item++);
        bool ok = t.set(row, 0, load_plain(i).c_str());
        // Item 0 is the title and has no command; its column 1 keeps the constructor's empty text,
        // as column 2 does in each row.
        if (i > 0)
            ok = ok && t.set(row, 1, load_plain(static_cast<std::uint16_t>(kStrExcelNameBase + i)).c_str());
        ok = ok && t.set(row, 3, load_plain(static_cast<std::uint16_t>(kStrStatusBase + i)).c_str());
        ok = ok && t.set(row, 4, help_reference(help_file, kHelpContextBase + i).c_str());
        if (!ok) return MenuTable(0, 0);
    }
    return t;
}

MenuTable help_table(const std::string& help_file) {
    MenuTable t(1, kMenuColumns);
    if (!t.ok()) return t;
    bool ok = t.set(0, 0, load_plain(kStrHelpItem).c_str());
    ok = ok && t.set(0, 1, load_plain(kStrHelpExcelName).c_str());
    ok = ok && t.set(0, 3, load_plain(kStrHelpStatus).c_str());
    ok = ok && t.set(0, 4, help_reference(help_file, kHelpContextBase).c_str());
    if (!ok) return MenuTable(0, 0);
    return t;
}

}  // namespace cvn::excel
