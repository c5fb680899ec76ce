// The tables xlAutoOpen builds from the string table: the procedure rows it
// registers with the host (21 command procedures, the Help command and 29
// macro functions) and the 25 x 5 menu table with the one-row Help table.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cvn/excel/xlcall.h"

namespace cvn::excel {

inline constexpr int kCommandCount = 21;
// The add-in's menu table: a title row, then 21 items and 3 separators.
inline constexpr int kMenuRows = 25;
inline constexpr int kMenuColumns = 5;
// Macro function codes in registration order.
inline constexpr std::array<int, 29> kMacroCodes = {1,  2,  4,  5,  6,  10, 14, 17, 18, 19,
                                                    20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                                    30, 33, 34, 35, 36, 37, 3,  7,  38};
inline constexpr int kCellFunctionCode = 29;  // CvnCell: a worksheet function

// Registers one procedure row with REGISTER under the add-in's file name:
// a command procedure (type "J", macro type "2", category 46) or, with
// macro set, macro function code (its type and argument texts, macro type
// "1" for CvnCell, category 47). The host's answer is not looked at.
void register_procedure(const XlValue& module_name, std::uint16_t procedure_id, std::uint16_t excel_name_id,
                        bool macro, int code = 0);

// A table of counted strings (an array record) in blocks of the layer's
// allocator, freed with the table.
class MenuTable {
public:
    MenuTable(int rows, int columns);
    ~MenuTable();
    MenuTable(const MenuTable&) = delete;
    MenuTable& operator=(const MenuTable&) = delete;
    MenuTable(MenuTable&& o) noexcept;

    bool ok() const { return ok_; }
    // Sets a cell from a C string (no placeholder); false without memory.
    bool set(int row, int column, const char* text);
    // The array record (valid while the table lives); null when not ok.
    XlValue* value() { return ok_ ? &record_ : nullptr; }

private:
    int rows_ = 0;
    int columns_ = 0;
    XlValue* items_ = nullptr;
    XlValue record_{};
    bool ok_ = false;
};

// The add-in's menu: title row, 21 items and separators at rows 10, 16, 22.
MenuTable menu_table(const std::string& help_file);
// The Help item row.
MenuTable help_table(const std::string& help_file);

}  // namespace cvn::excel
