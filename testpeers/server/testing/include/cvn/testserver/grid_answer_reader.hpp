// Test side of the table formats: a request builder that writes records the
// way the spreadsheet layer does (header, command, options, runs of string,
// number, zero, missing and skip cells) and an answer reader that decodes an
// answer into a grid of cells. Written apart from the server's codec so that
// one cannot hide the other's misreading.
#pragma once

#include <array>
#include <bit>
#include <cstdio>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testserver::gridtest {

using Bytes = std::vector<std::uint8_t>;

// Keeps only the low 16 bits of v, low byte first: 0x12345 goes out as 45 23. Lengths and counts
// passed here must therefore fit in 16 bits.
inline void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A sheet grid: texts, numbers and blanks by row and column.
struct SheetCell {
    // Blank is the default, so a cell the test never sets goes out as part of a skip run.
    enum Kind { Blank, Text, Number, Zero, Missing } kind = Blank;
    std::string text;
    double value = 0;
};

// Collects a request in two places. The header and the records go straight into out_ in call
// order, while cells are only noted in cells_ and turned into records by build(). Cell records
// therefore always follow the others, however the calls are mixed.
class RequestBuilder {
public:
    RequestBuilder(std::int32_t rows, std::int32_t columns, std::int32_t row_limit = 65536,
                   std::int32_t column_limit = 256)
        : columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {
        put16(out_, 20050);
        // The payload length: one 16-bit word and six 32-bit words, 2 + 6 * 4 = 26. A field added
        // below must be counted here too.
        put16(out_, 26);
        put16(out_, 4);
        put32(out_, 0);
        put32(out_, 0);
        // Columns go before rows on the wire, for the size and for the limits, the reverse of the
        // constructor's parameter order.
        put32(out_, static_cast<std::uint32_t>(columns));
        put32(out_, static_cast<std::uint32_t>(rows));
        put32(out_, static_cast<std::uint32_t>(column_limit));
        put32(out_, static_cast<std::uint32_t>(row_limit));
    }
    RequestBuilder& command(std::uint16_t code, std::uint16_t options = 0) {
        return record(3, {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8),
                          static_cast<std::uint8_t>(options), static_cast<std::uint8_t>(options >> 8)});
    }
    // The payload is two 16-bit words: the bits given, then a fixed 5.
    RequestBuilder& options(std::uint16_t bits) {
        return record(5, {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), 5, 0});
    }
    // Puts all ranges into one record, 16 bytes for each, so two ranges make a payload of 32
    // bytes.
    RequestBuilder& ranges(const std::vector<std::array<std::int32_t, 4>>& rs) {
        Bytes p;
        for (const auto& r : rs)
            for (std::int32_t v : r) put32(p, static_cast<std::uint32_t>(v));
        return record(4, p);
    }
    // The length field counts the payload only, not the four bytes of type and length in front of
    // it. The payload is written as given, so a test can also build records that have no method of
    // their own.
    RequestBuilder& record(std::uint16_t type, const Bytes& payload) {
        put16(out_, type);
        put16(out_, static_cast<std::uint32_t>(payload.size()));
        out_.insert(out_.end(), payload.begin(), payload.end());
        return *this;
    }
    // Replaces the whole cell, so the last call for a position wins, whatever kind was set before.
    RequestBuilder& text(std::int32_t r, std::int32_t c, std::string t) {
        cells_[at(r, c)] = SheetCell{SheetCell::Text, std::move(t), 0};
        return *this;
    }
    RequestBuilder& number(std::int32_t r, std::int32_t c, double v) {
        cells_[at(r, c)] = SheetCell{SheetCell::Number, {}, v};
        return *this;
    }
    // Zero is a kind of its own: it is counted in a run of record 10, while number(r, c, 0) writes
    // eight bytes into record 16.
    RequestBuilder& zero(std::int32_t r, std::int32_t c) {
        cells_[at(r, c)] = SheetCell{SheetCell::Zero, {}, 0};
        return *this;
    }
    RequestBuilder& missing(std::int32_t r, std::int32_t c) {
        cells_[at(r, c)] = SheetCell{SheetCell::Missing, {}, 0};
        return *this;
    }
    // Runs of one kind of cell; a skip run before each group of blanks.
    Bytes build() const {
        // Works on a copy, so build() can be called again, also after more cells or records were
        // added.
        Bytes out = out_;
        std::size_t i = 0;
        while (i < cells_.size()) {
            const SheetCell::Kind k = cells_[i].kind;
            // A run goes on across row ends, since cells_ is one flat row-major list. A 2 x 2 grid
            // with only a text at (0, 0) gives a record 8 with one string and a record 9 with
            // count 3. The cell at i always matches itself, so j ends past i and the loop moves
            // on.
            std::size_t j = i;
            while (j < cells_.size() && cells_[j].kind == k && j - i < 60000) ++j;
            Bytes p;
            std::uint16_t type = 9;
            switch (k) {
                case SheetCell::Blank:
                    type = 9;
                    put16(p, static_cast<std::uint32_t>(j - i));
                    break;
                case SheetCell::Zero:
                    type = 10;
                    put16(p, static_cast<std::uint32_t>(j - i));
                    break;
                case SheetCell::Missing:
                    type = 11;
                    put16(p, static_cast<std::uint32_t>(j - i));
                    break;
                case SheetCell::Text:
                    type = 8;
                    for (std::size_t n = i; n < j; ++n) {
                        // One byte holds the length, so a text must not be longer than 255 bytes.
                        p.push_back(static_cast<std::uint8_t>(cells_[n].text.size()));
                        p.insert(p.end(), cells_[n].text.begin(), cells_[n].text.end());
                    }
                    break;
                case SheetCell::Number:
                    type = 16;
                    for (std::size_t n = i; n < j; ++n) {
                        const auto bits = std::bit_cast<std::uint64_t>(cells_[n].value);
                        // Low half first makes the eight bytes little-endian: 1.0 goes out as 00
                        // 00 00 00 00 00 f0 3f.
                        put32(p, static_cast<std::uint32_t>(bits));
                        put32(p, static_cast<std::uint32_t>(bits >> 32));
                    }
                    break;
            }
            put16(out, type);
            put16(out, static_cast<std::uint32_t>(p.size()));
            out.insert(out.end(), p.begin(), p.end());
            i = j;
        }
        return out;
    }

private:
    // Row-major index: with 3 columns, (1, 2) is 1 * 3 + 2 = 5. Nothing is checked here, so r and
    // c must lie inside the grid.
    std::size_t at(std::int32_t r, std::int32_t c) const {
        return static_cast<std::size_t>(r * columns_ + c);
    }

    std::int32_t columns_;
    std::vector<SheetCell> cells_;
    Bytes out_;
};

// One decoded answer cell.
struct AnswerCell {
    std::uint16_t code = 0;  // record type it came from; 0 when not filled
    std::string text;        // strings and members
    // Set for cells of number records only; lines() relies on it to tell numbers from the run
    // records.
    std::optional<double> value;
    // This and kind are filled from record 18 only and stay 0 for other cells.
    std::uint8_t attribute = 0;
    std::uint8_t kind = 0;
    // Present for cells of records 292 and 293, and for runs whose payload is 4 bytes.
    std::optional<std::uint16_t> flags;

    bool member() const { return code == 18; }
    bool blank() const { return code == 9; }
};

// Test ok first: when it is false, error says why and cells is empty, though the fields read
// before the failure may already be filled.
struct Answer {
    bool ok = false;
    std::string error;
    std::int32_t first_column = 0, first_row = 0, columns = 0, rows = 0;
    std::vector<std::pair<std::uint8_t, std::string>> dims;
    std::optional<std::uint16_t> echo;
    std::vector<std::array<std::int32_t, 4>> instructions;  // type, a, b, c
    std::vector<std::string> names;                         // record 13 of a cascade result
    std::vector<std::vector<AnswerCell>> cells;

    const AnswerCell& at(std::size_t r, std::size_t c) const { return cells.at(r).at(c); }
    // The grid as text: members and strings by text, numbers by value,
    // "#Missing", "#NoAccess", "0" and "" for the others; " | " between cells.
    std::vector<std::string> lines() const;
};

// Works in two passes: the bytes are first cut into records, then r walks these in a fixed order,
// namely header, dimension list, optional echo with its instructions, optional names, and cells to
// the end.
inline Answer read_answer(const Bytes& b) {
    Answer a;
    std::size_t pos = 0;
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16)); };
    struct Rec {
        std::uint16_t type;
        std::size_t payload;
        std::size_t len;
    };
    std::vector<Rec> recs;
    // One to three bytes left at the end stop the loop without an error of their own; the
    // comparison of pos with b.size() below catches them.
    while (pos + 4 <= b.size()) {
        const std::uint16_t type = u16(pos);
        const std::uint16_t len = u16(pos + 2);
        // After this test the payload of each record kept in recs lies wholly inside b.
        if (pos + 4 + len > b.size()) {
            a.error = "record past the end";
            return a;
        }
        recs.push_back({type, pos + 4, len});
        pos += 4 + len;
    }
    // The count is tested before recs[0] and recs[1] are looked at, so a short answer gives an
    // error and no access past the list.
    if (pos != b.size() || recs.size() < 2 || recs[0].type != 20050 || recs[1].type != 17) {
        a.error = "no header and dimension list";
        return a;
    }
    const std::size_t h = recs[0].payload;
    a.first_column = static_cast<std::int32_t>(u32(h + 2));
    a.first_row = static_cast<std::int32_t>(u32(h + 6));
    a.columns = static_cast<std::int32_t>(u32(h + 10));
    a.rows = static_cast<std::int32_t>(u32(h + 14));
    // An entry is a tag byte, a length byte and the text, so "Region" takes 2 + 6 = 8 bytes.
    for (std::size_t p = recs[1].payload; p < recs[1].payload + recs[1].len;) {
        const std::uint8_t tag = b[p];
        const std::uint8_t n = b[p + 1];
        a.dims.emplace_back(tag, std::string(b.begin() + static_cast<std::ptrdiff_t>(p + 2),
                                             b.begin() + static_cast<std::ptrdiff_t>(p + 2 + n)));
        p += 2 + n;
    }
    std::size_t r = 2;
    if (r < recs.size() && recs[r].type == 3) {
        a.echo = u16(recs[r].payload);
        ++r;
        // Record 33 and the instructions follow a preserve-formulas echo
        // only.
        const std::uint16_t count = r < recs.size() && recs[r].type == 33 ? u16(recs[r++].payload) : 0;
        // Each instruction is a record of its own, so r advances together with i and ends on the
        // first record after them.
        for (std::uint16_t i = 0; i < count; ++i, ++r) {
            const std::size_t p = recs[r].payload;
            a.instructions.push_back({recs[r].type, static_cast<std::int32_t>(u32(p)),
                                      static_cast<std::int32_t>(u32(p + 4)),
                                      static_cast<std::int32_t>(u32(p + 8))});
        }
    }
    if (r < recs.size() && recs[r].type == 13) {
        // A cascade result's member names: u16 count, then per name a size
        // byte (length + 1) and the text.
        const std::size_t p = recs[r].payload;
        const std::uint16_t count = u16(p);
        std::size_t q = p + 2;
        for (std::uint16_t i = 0; i < count && q < p + recs[r].len; ++i) {
            // A size byte of 7 stands for the 6 letters of "Boston", and the step below is again
            // 7. A size of 0 gives an empty name and still moves on by one byte, so the loop
            // cannot stall.
            const std::size_t n = b[q] == 0 ? 0 : b[q] - 1u;
            a.names.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(q + 1),
                                 b.begin() + static_cast<std::ptrdiff_t>(q + 1 + n));
            q += 1 + n;
        }
        ++r;
    }
    // All cells in row-major order, whatever records they came from; they are cut into rows only
    // after their number is checked.
    std::vector<AnswerCell> flat;
    for (; r < recs.size(); ++r) {
        const Rec& rec = recs[r];
        const std::size_t p = rec.payload;
        const std::uint16_t t = rec.type;
        if (t == 8) {
            for (std::size_t q = p; q < p + rec.len;) {
                const std::uint8_t n = b[q];
                AnswerCell c;
                c.code = t;
                c.text.assign(b.begin() + static_cast<std::ptrdiff_t>(q + 1),
                              b.begin() + static_cast<std::ptrdiff_t>(q + 1 + n));
                flat.push_back(c);
                q += 1 + n;
            }
        } else if (t == 18) {
            for (std::size_t q = p; q < p + rec.len;) {
                AnswerCell c;
                c.code = t;
                c.attribute = b[q];
                c.kind = b[q + 1];
                const std::uint8_t n = b[q + 2];
                c.text.assign(b.begin() + static_cast<std::ptrdiff_t>(q + 3),
                              b.begin() + static_cast<std::ptrdiff_t>(q + 3 + n));
                flat.push_back(c);
                q += 3 + n;
            }
        } else if (t == 16 || t == 21 || (t >= 0x40 && ((t & 0xF) == 4 || (t & 0xF) == 5))) {
            // Records 292 and 293 (0x124 and 0x125) carry two bytes of flags behind each double;
            // the other number records hold bare doubles.
            const std::size_t entry = (t == 292 || t == 293) ? 10 : 8;
            for (std::size_t q = p; q + entry <= p + rec.len; q += entry) {
                AnswerCell c;
                c.code = t;
                std::uint64_t bits = 0;
                // Runs from byte 7 down to byte 0, so the first byte ends up lowest, as
                // little-endian order needs.
                for (int k = 7; k >= 0; --k) bits = (bits << 8) | b[q + static_cast<std::size_t>(k)];
                c.value = std::bit_cast<double>(bits);
                if (entry == 10) c.flags = u16(q + 8);
                flat.push_back(c);
            }
        } else {
            AnswerCell c;
            c.code = t;
            // A run's payload is its count, followed by flags when it is 4 bytes long. The flags
            // are set before the loop so that each copy gets them; a record 9 with count 3 adds
            // three equal blank cells.
            if (rec.len == 4) c.flags = u16(p + 2);
            for (std::uint16_t i = 0; i < u16(p); ++i) flat.push_back(c);
        }
    }
    // The slicing below depends on this equality, since it takes rows * columns cells from flat
    // unchecked.
    if (flat.size() != static_cast<std::size_t>(a.rows) * static_cast<std::size_t>(a.columns)) {
        a.error = "cells " + std::to_string(flat.size()) + " for " + std::to_string(a.rows) + " x " +
                  std::to_string(a.columns);
        return a;
    }
    // In a 2 x 3 answer, row 1 takes the cells from 3 up to but not including 6.
    for (std::int32_t row = 0; row < a.rows; ++row)
        a.cells.emplace_back(flat.begin() + row * a.columns, flat.begin() + (row + 1) * a.columns);
    a.ok = true;
    return a;
}

// The first matching test decides: text, blank, number, then the markers.
inline std::vector<std::string> Answer::lines() const {
    std::vector<std::string> out;
    for (const auto& row : cells) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Added before every cell but the first, blank or not, so a blank followed by 5 reads
            // " | 5" and columns can be counted.
            if (c) line += " | ";
            const AnswerCell& cell = row[c];
            // The low four bits count only from 0x40 on. Smaller codes get 0xF, which matches none
            // of the tests below; otherwise code 19 (0x13) would print as "#Missing" instead of
            // "0".
            const std::uint16_t low = cell.code >= 0x40 ? cell.code & 0xF : 0xF;
            if (cell.code == 8 || cell.code == 18) {
                line += cell.text;
            } else if (cell.code == 9) {
            } else if (cell.value) {
                char buf[32];
                // %g keeps six significant digits: 21111 prints in full, 1234567 as 1.23457e+06.
                std::snprintf(buf, sizeof buf, "%g", *cell.value);
                line += buf;
            } else if (cell.code == 22 || low == 6) {
                line += "#NoAccess";
            } else if (cell.code == 11 || cell.code == 20 || low == 2 || low == 3) {
                line += "#Missing";
            } else {
                line += "0";
            }
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace cvn::testserver::gridtest
