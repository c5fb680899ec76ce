// Helpers of the record tests: a reader that splits a record item's data
// into its header and field items (written apart from the decoder, so that
// it can judge the encoder), and a filler that gives every field of a
// record that travels a distinct value.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/net/record_codec.hpp"
#include "cvn/net/record_layout.hpp"

namespace cvn::net::records::test {

// A packed record's field, read by value (a reference to one may be
// misaligned, and gtest's macros bind references).
template <class T>
T val(T value) {
    return value;
}

// The decoded bytes as a record of type T (a copy, so it is aligned).
template <class T>
T as(const DecodedRecord& d) {
    T out{};
    EXPECT_GE(d.bytes.size(), sizeof(T));
    std::memcpy(&out, d.bytes.data(), std::min(sizeof(T), d.bytes.size()));
    return out;
}

struct WireItem {
    std::uint16_t type;
    std::vector<std::uint8_t> data;
};

struct WireRecord {
    std::uint16_t marker = 0;
    std::uint16_t kind = 0;
    std::uint16_t size_field = 0;
    std::vector<WireItem> items;
};

// Splits little-endian record item data; fails the test when an item runs
// past the end.
inline WireRecord split_record(const std::vector<std::uint8_t>& b) {
    WireRecord out;
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); };
    if (b.size() < 6) {
        ADD_FAILURE() << "record item shorter than its header";
        return out;
    }
    out.marker = u16(0);
    out.kind = u16(2);
    out.size_field = u16(4);
    std::size_t at = 6;
    while (at < b.size()) {
        if (b.size() - at < 4) {
            ADD_FAILURE() << "item header cut at " << at;
            return out;
        }
        const std::uint16_t type = u16(at);
        const std::uint16_t length = u16(at + 2);
        if (b.size() - at - 4 < length) {
            ADD_FAILURE() << "item data cut at " << at;
            return out;
        }
        out.items.push_back(
            {type, std::vector<std::uint8_t>(b.begin() + at + 4, b.begin() + at + 4 + length)});
        at += 4 + length;
    }
    return out;
}

// Fills a zeroed record of `layout` for API version v with entry arrays of
// `entries` entries: strings get text of varying length (never their whole
// width), numbers a byte pattern that differs per field, counts the entry
// count. Only fields that travel for v (and whose conditions hold as the
// record fills) are written; pointer fields stay NULL.
class RecordFiller {
public:
    RecordFiller(std::vector<std::uint8_t>& rec, std::uint32_t v, std::uint32_t entries)
        : rec_(rec), v_(v), entries_(entries) {}

    void fill(std::span<const FieldStep> steps, std::size_t base) {
        for (const FieldStep& s : steps) {
            if (!gate_open(s.gate, v_, Direction::Receive)) continue;
            if (!when_holds(s.when, RecordView{rec_.data(), rec_.size()})) continue;
            switch (s.kind) {
                case StepKind::Field:
                    field(s.item, base + s.offset, s.width);
                    break;
                case StepKind::LocalTime:
                    field(wire(ItemType::U32), base + s.offset, 4);
                    for (std::size_t i = 0; i < 7; ++i)
                        field(wire(ItemType::U16), base + s.offset + 4 + 2 * i, 2);
                    break;
                case StepKind::Array: {
                    const ArrayLayout& a = *s.array;
                    std::uint32_t n = a.fixed;
                    if (a.count_width != 0) {
                        n = entries_;
                        std::memcpy(&rec_.at(base + a.count_offset), &n, a.count_width);
                    }
                    for (std::uint32_t i = 0; i < n; ++i) fill(a.entry, base + s.offset + i * a.entry_size);
                    break;
                }
                case StepKind::StringPtr:  // pointers stay NULL
                case StepKind::Groups:
                case StepKind::Chain:
                    break;
            }
        }
    }

private:
    void field(std::uint16_t item, std::size_t at, std::uint32_t width) {
        ++seed_;
        if (item == wire(ItemType::String)) {
            const std::size_t n = seed_ % width;  // 0 .. width - 1 characters
            for (std::size_t i = 0; i < n; ++i)
                rec_.at(at + i) = static_cast<std::uint8_t>('a' + (seed_ + i) % 26);
            return;
        }
        for (std::uint32_t i = 0; i < width; ++i)
            rec_.at(at + i) = static_cast<std::uint8_t>(seed_ * 7 + i + 1);
    }

    std::vector<std::uint8_t>& rec_;
    std::uint32_t v_;
    std::uint32_t entries_;
    std::uint32_t seed_ = 0;
};

}  // namespace cvn::net::records::test
