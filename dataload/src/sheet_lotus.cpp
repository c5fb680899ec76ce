// 1-2-3 worksheets: the cell records of WK1 files (format byte, column,
// row) and of WK3 and WK4 files (row, sheet, column; 10-byte reals).
#include <bit>
#include <cstring>

#include "cvn/byte_fields.hpp"
#include "share_internal.hpp"
#include "sheet_internal.hpp"

namespace cvn::share::sheet {
namespace {

// Record types shared by the Lotus kinds.
constexpr std::uint16_t kEof = 0x0001;

// WK1.
constexpr std::uint16_t kWk1Integer = 0x000D;
constexpr std::uint16_t kWk1Number = 0x000E;
constexpr std::uint16_t kWk1Label = 0x000F;
constexpr std::uint16_t kWk1Formula = 0x0010;
constexpr std::uint16_t kWk1String = 0x0033;
constexpr std::uint16_t kWk1Password = 0x004B;

// WK3 and WK4.
constexpr std::uint16_t kWk3Password = 0x0002;
constexpr std::uint16_t kWk3Label = 0x0016;
constexpr std::uint16_t kWk3Number = 0x0017;
constexpr std::uint16_t kWk3Small = 0x0018;
constexpr std::uint16_t kWk3Formula = 0x0019;
constexpr std::uint16_t kWk3String = 0x001A;

// The rest of the record as a text; with prefix, its first character (the
// alignment prefix) is dropped.
Status rest_as_text(Context& c, const Record& rec, Cell& cell, bool prefix) {
    if (Status s = read_text(c, static_cast<std::size_t>(rec.end() - c.in.position()), cell); !s.ok())
        return s;
    if (prefix && cell.text_length > 0) {
        ++cell.text;
        --cell.text_length;
    }
    return 0;
}

// What tells the two families' shared records apart.
struct Family {
    std::uint16_t string_type;    // the text value of a formula
    std::uint16_t password_type;  // the file is protected
    std::size_t cell_head;        // bytes before a cell's value
};
constexpr Family kWk1Family = {kWk1String, kWk1Password, 5};
constexpr Family kWk3Family = {kWk3String, kWk3Password, 4};

// The records both families read alike: a formula's text value, the
// password, the end of the data; any other record is passed over.
Status other_record(Context& c, const Record& rec, Cell& cell, const Family& f) {
    if (rec.type == f.string_type) {
        std::uint8_t head[5];
        if (Status s = read_fixed(c.in, rec, head, f.cell_head); !s.ok()) return s;
        if (Status s = rest_as_text(c, rec, cell, false); !s.ok()) return s;
        cell.kind = CellKind::Result;
    } else if (rec.type == f.password_type) {
        return kPassword;
    } else if (rec.type == kEof) {
        cell.kind = CellKind::DataEnd;
        return 0;
    } else {
        cell.kind = CellKind::None;
    }
    return c.in.seek(rec.end());
}

}  // namespace

double extended_to_double(const std::uint8_t b[10], bool& special) noexcept {
    const std::uint64_t mantissa = load_le<std::uint64_t>(b);
    const std::uint16_t head = load_le<std::uint16_t>(b + 8);
    const std::uint64_t sign = head >> 15;
    const std::int32_t exponent = head & 0x7FFF;
    special = exponent == 0x7FFF;
    const std::int32_t rebiased = exponent - 16383 + 1023;
    if (rebiased < 1 || rebiased > 2046) return 0;
    // The explicit integer bit goes; the next 52 bits are kept.
    const std::uint64_t fraction = (mantissa << 1) >> 12;
    const std::uint64_t bits = (sign << 63) | (static_cast<std::uint64_t>(rebiased) << 52) | fraction;
    return std::bit_cast<double>(bits);
}

double small_number(std::uint16_t raw) noexcept {
    static const double kFactors[8] = {5000, 500, 0.05, 0.005, 0.0005, 0.00005, 0.0625, 0.015625};
    const auto v = static_cast<std::int16_t>(raw);
    if ((raw & 1) == 0) return v >> 1;
    return (v >> 4) * kFactors[(raw >> 1) & 7];
}

Status wk1_next(Context& c, Cell& cell) noexcept {
    Record rec;
    if (Status s = read_head(c.in, rec); !s.ok()) return s;
    std::uint8_t b[13];
    switch (rec.type) {
        case kWk1Integer:
            if (Status s = read_fixed(c.in, rec, b, 7); !s.ok()) return s;
            cell.kind = CellKind::Integer;
            cell.integer = static_cast<std::int16_t>(load_le<std::uint16_t>(b + 5));
            break;
        case kWk1Number:
            if (Status s = read_fixed(c.in, rec, b, 13); !s.ok()) return s;
            cell.kind = CellKind::Number;
            cell.number = cvn::load_le<double>(b + 5);
            break;
        case kWk1Label:
            if (Status s = read_fixed(c.in, rec, b, 5); !s.ok()) return s;
            if (Status s = rest_as_text(c, rec, cell, true); !s.ok()) return s;
            break;
        case kWk1Formula: {
            if (Status s = read_fixed(c.in, rec, b, 13); !s.ok()) return s;
            const std::uint8_t* value = b + 5;
            if ((value[7] & 0x7F) == 0x7F && value[0] != 0) {
                // A text, error or not-available result: a text comes in
                // the STRING record that follows.
                cell.kind = CellKind::Pending;
            } else {
                cell.kind = CellKind::Number;
                cell.number = cvn::load_le<double>(value);
            }
            break;
        }
        default:
            return other_record(c, rec, cell, kWk1Family);
    }
    cell.column = load_le<std::uint16_t>(b + 1);
    cell.row = load_le<std::uint16_t>(b + 3);
    return c.in.seek(rec.end());
}

Status wk3_next(Context& c, Cell& cell) noexcept {
    Record rec;
    if (Status s = read_head(c.in, rec); !s.ok()) return s;
    std::uint8_t b[14];
    switch (rec.type) {
        case kWk3Label:
            if (Status s = read_fixed(c.in, rec, b, 4); !s.ok()) return s;
            if (Status s = rest_as_text(c, rec, cell, true); !s.ok()) return s;
            break;
        case kWk3Number: {
            if (Status s = read_fixed(c.in, rec, b, 14); !s.ok()) return s;
            bool special = false;
            cell.kind = CellKind::Number;
            cell.number = extended_to_double(b + 4, special);
            break;
        }
        case kWk3Small:
            if (Status s = read_fixed(c.in, rec, b, 6); !s.ok()) return s;
            cell.kind = CellKind::Number;
            cell.number = small_number(load_le<std::uint16_t>(b + 4));
            break;
        case kWk3Formula: {
            if (Status s = read_fixed(c.in, rec, b, 14); !s.ok()) return s;
            bool special = false;
            cell.number = extended_to_double(b + 4, special);
            // A special value (text, error, not available) is no number;
            // a text result comes in the FORMULA STRING record.
            cell.kind = special ? CellKind::Pending : CellKind::Number;
            break;
        }
        default:
            return other_record(c, rec, cell, kWk3Family);
    }
    cell.row = load_le<std::uint16_t>(b);
    cell.column = b[3];
    return c.in.seek(rec.end());
}

}  // namespace cvn::share::sheet
