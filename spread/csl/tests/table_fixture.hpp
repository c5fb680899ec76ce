// Helpers of the table request and answer tests: cell tables built cell by
// cell, the bytes of a double for hex fixtures, and the records of a
// request or answer as hex text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvnsheet.h"

namespace cvn::sheet::test {

// A cell table of rows x columns for encoding, freed with its values.
class Grid {
public:
    Grid(std::int32_t rows, std::int32_t columns) : range_{0, 0, rows, columns} {
        (void)CSLAlloc2Dim(static_cast<std::uint32_t>(rows), columns, &table_);
    }
    Grid(const CslRange& range) : range_(range) {
        (void)CSLAlloc2Dim(static_cast<std::uint32_t>(range.rows), range.columns, &table_);
    }
    ~Grid() { (void)CSLFreeSSInfo(table_, &range_, 0); }
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    CslCell& at(std::int32_t r, std::int32_t c) { return table_[r][c]; }
    void type(std::int32_t r, std::int32_t c, std::uint16_t t) { at(r, c).type = t; }
    void number(std::int32_t r, std::int32_t c, double v) {
        at(r, c).type = CSL_CELL_NUMBER;
        at(r, c).value.number = v;
    }
    void text(std::int32_t r, std::int32_t c, std::string_view s, std::uint16_t t = CSL_CELL_STRING) {
        at(r, c).type = t;
        at(r, c).value.counted = counted(s);
    }
    // A value block starting with the double (number with formula).
    void formula_number(std::int32_t r, std::int32_t c, double v) {
        void* block = nullptr;
        (void)CSLAlloc(16, &block);
        std::memcpy(block, &v, 8);
        at(r, c).type = CSL_CELL_F_NUMBER;
        at(r, c).value.block = block;
    }
    static unsigned char* counted(std::string_view s) {
        void* block = nullptr;
        (void)CSLAlloc(static_cast<std::int32_t>(s.size() + 2), &block);
        auto* p = static_cast<unsigned char*>(block);
        p[0] = static_cast<unsigned char>(s.size());
        std::memcpy(p + 1, s.data(), s.size());
        return p;
    }

    CslCellTable table() const { return table_; }
    const CslRange& range() const { return range_; }

private:
    CslRange range_;
    CslCellTable table_ = nullptr;
};

// Hex of a double as it lies in a record (little-endian).
inline std::string dbl(double v) {
    return cvn::test::to_hex(&v, 8);
}
// Hex of a little-endian u16 / i32.
inline std::string h16(std::uint16_t v) {
    return cvn::test::to_hex(&v, 2);
}
inline std::string h32(std::int32_t v) {
    return cvn::test::to_hex(&v, 4);
}
// Hex of text bytes.
inline std::string htext(std::string_view s) {
    return cvn::test::to_hex(s.data(), s.size());
}
// Normalised hex (no blanks) of hex text written with blanks and comments.
inline std::string norm(std::string_view text) {
    return cvn::test::to_hex(cvn::test::hex(text));
}

// The text of a counted string cell value.
inline std::string counted_text(const CslCell& cell) {
    const unsigned char* p = cell.value.counted;
    if (p == nullptr) return "(null)";
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

}  // namespace cvn::sheet::test
