// The minimal spreadsheet adapter of the retrieve benchmarks: a sheet of
// kRows x kColumns held in memory (row and column member names), read into
// a new cell table by readRange; the answer is taken and not kept; the
// generated database the test server serves for it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cvnsheet.h"

namespace cvn::bench::minimal {

inline constexpr int kRows = 10000;
inline constexpr int kColumns = 20;

// The grid the adapter reads: column members in row 0, row members in
// column 0, data cells empty.
struct GridSheet {
    std::vector<std::string> row_names, column_names;
};
inline GridSheet g_sheet;

inline unsigned char* counted(const std::string& s) {
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(s.size() + 2), &block) != 0) return nullptr;
    auto* p = static_cast<unsigned char*>(block);
    p[0] = static_cast<unsigned char>(s.size());
    std::memcpy(p + 1, s.c_str(), s.size() + 1);
    return p;
}

inline std::int32_t read_range(const char*, CslRange* range, CslCellTable* table, char**, std::int32_t,
                               std::int32_t) {
    CslCellTable t = nullptr;
    if (CSLAlloc2Dim(static_cast<std::uint32_t>(range->rows), range->columns, &t) != 0) return CSL_NO_MEMORY;
    for (int r = 0; r < range->rows; ++r)
        for (int c = 0; c < range->columns; ++c) {
            CslCell& cell = t[r][c];
            cell.type = CSL_CELL_EMPTY;
            const std::string* name = r == 0 && c > 0 ? &g_sheet.column_names[static_cast<std::size_t>(c - 1)]
                                      : c == 0 && r > 0 ? &g_sheet.row_names[static_cast<std::size_t>(r - 1)]
                                                        : nullptr;
            if (name != nullptr) {
                cell.type = CSL_CELL_STRING;
                cell.value.counted = counted(*name);
            }
        }
    *table = t;
    return 0;
}
inline std::int32_t write_range(const char*, CslRange*, CslCellTable, const char*, const char*, std::int32_t,
                                std::int32_t, std::int32_t, std::int32_t, CslLayoutInstruction**) {
    return 0;
}
inline std::int32_t read_named(const char*, std::int32_t, const char*, char*) {
    return 1;
}
inline std::int32_t write_named(const char*, std::int32_t, const char*, const char*) {
    return 0;
}
inline std::int32_t check_break(const char*, std::int32_t* pressed) {
    *pressed = 0;
    return 0;
}
inline std::int32_t status_text(const char*) {
    return 0;
}
inline std::int32_t screen_updating(std::int32_t, std::int32_t* previous) {
    if (previous != nullptr) *previous = 1;
    return 0;
}
inline std::int32_t navigation_check(std::int32_t) {
    return 0;
}

inline std::string generated_database() {
    std::string text =
        "version 5 0 2\nuser admin access=3 password-env=CVNBENCH_NONE password-default=unused\n"
        "application Bench\ndatabase Bench Grid\ndimension Bench Grid Cols dense\n  AllCols\n";
    for (int c = 1; c <= kColumns; ++c) text += "    C" + std::to_string(c) + "\n";
    text += "dimension Bench Grid Rows sparse\n  AllRows\n";
    for (int r = 1; r <= kRows; ++r) text += "    R" + std::to_string(r) + "\n";
    return text;
}

// The names of the sheet, made once.
inline void make_names() {
    if (!g_sheet.row_names.empty()) return;
    for (int r = 1; r <= kRows; ++r) g_sheet.row_names.push_back("R" + std::to_string(r));
    for (int c = 1; c <= kColumns; ++c) g_sheet.column_names.push_back("C" + std::to_string(c));
}

// The adapter's slots; the others stay empty.
inline void fill_callbacks(CslCallbacks& cb) {
    cb.readRange = &read_range;
    cb.writeRange = &write_range;
    cb.readNamedValue = &read_named;
    cb.writeNamedValue = &write_named;
    cb.checkUserBreak = &check_break;
    cb.setStatusText = &status_text;
    cb.setScreenUpdating = &screen_updating;
    cb.setNavigationCheck = &navigation_check;
}

// A layer instance on the adapter (no undo copy kept between the runs) with
// `sheet` connected quietly as admin to Bench/Grid on 127.0.0.1.
inline bool start_layer(const char* sheet, const std::string& password, std::uint16_t& number,
                        std::string& error) {
    CslInitRecord* init = nullptr;
    if (CSLAlloc(sizeof(CslInitRecord), reinterpret_cast<void**>(&init)) != 0) return false;
    fill_callbacks(init->callbacks);
    init->maxRows = 65536;
    init->maxColumns = 256;
    init->adapterMode = CSL_MODE_INTERACTIVE;
    const std::int32_t rc = cslInit(init, &number);
    (void)CSLFree(init);
    if (rc != 0) {
        error = "cslInit failed with " + std::to_string(rc);
        return false;
    }
    const std::int32_t off = 0;
    CslGlobalOptionsChange change{};
    change.redizaroz = &off;
    (void)cslSetGlobalOptions(number, &change);
    if (const std::int32_t c =
            cslConnect(number, sheet, "admin", password.c_str(), "127.0.0.1", "Bench", "Grid", CSL_OP_QUIET);
        c != 0) {
        error = "cslConnect failed with " + std::to_string(c);
        return false;
    }
    return true;
}

}  // namespace cvn::bench::minimal
