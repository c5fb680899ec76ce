// Readers of the drill-through service's replies: see reply_readers.hpp.
#include "reply_readers.hpp"

#include <algorithm>
#include <cstring>

#include "cvn/byte_codec.hpp"
#include "cvn/utf8_cut.hpp"
#include "cvnnet_status.h"

namespace cvn::dtapi {

namespace {

constexpr net::ItemLimit kNumberLimit{4, false};
constexpr net::ItemLimit kEntryLimit{kEntryBytes, false};
constexpr net::ItemLimit kDescriptorLimit{kDescriptorBytes, false};
constexpr net::ItemLimit kTextLimit{kTextItemMax, true};
// One byte less than the cell's text length, so a text cut to this size leaves the last byte of a
// freshly zeroed cell as its ending NUL.
constexpr std::size_t kCellTextMax = CVNDT_CELL_TEXT_LEN - 1;

const Status kMalformed(CVNNET_UNEXPECTED_ITEM);

}  // namespace

// Exchange::step uses 0 as the sign that a failure is not a cap refusal. A refusal number without
// a case here would be reported without its limit.
std::uint32_t cap_of(std::int32_t refusal) {
    switch (refusal) {
        case CVNDT_REPLY_CELLS:
            return kMaxBlockCells;
        case CVNDT_REPLY_VALUES:
            return kMaxFilterValues;
        case CVNDT_REPLY_VALUE_BYTES:
            return kMaxFilterBytes;
        case CVNDT_REPLY_ENTRIES:
            return kMaxReportEntries;
        case CVNDT_REPLY_COLUMNS:
            return kMaxDescriptors;
        default:
            return 0;
    }
}

namespace {

// A 32-bit number item; `arrived` false at the end of the reply.
Status read_number(ItemSource& items, net::ItemType type, std::int32_t& value, bool& arrived) {
    value = 0;
    std::vector<std::uint8_t> bytes;
    if (Status s = items.next(type, kNumberLimit, bytes, arrived); !s.ok()) return s;
    if (!arrived) return Status();
    // The limit only bounds the length from above, so an item of 0 to 3 bytes gets this far and
    // must be refused before four bytes are decoded.
    if (bytes.size() != 4) return kMalformed;
    ByteReader r(bytes);
    value = r.i32();
    return Status();
}

Status read_count(ItemSource& items, std::int32_t& value) {
    bool arrived = false;
    if (Status s = read_number(items, net::ItemType::I32, value, arrived); !s.ok()) return s;
    // A missing item passes as 0. A negative count must stop here, because read_data_block
    // converts the derived numbers to unsigned sizes.
    return value < 0 ? kMalformed : Status();
}

}  // namespace

Status ItemList::next(net::ItemType type, net::ItemLimit limit, std::vector<std::uint8_t>& out,
                      bool& arrived) {
    out.clear();
    arrived = false;
    // The end is tested before the type, so running out of items is an ordinary answer and not a
    // malformed reply.
    if (next_ == items_.size()) return Status();
    const Item& item = items_[next_];
    if (item.type != net::wire(type)) return kMalformed;
    // Both refusals return before next_ moves, so repeating the call meets the same item again.
    if (item.bytes.size() > limit.max_bytes) return Status(CVNNET_FIRST);
    out = item.bytes;
    arrived = true;
    ++next_;
    return Status();
}

std::string_view item_view(const std::vector<std::uint8_t>& bytes) {
    const auto* p = reinterpret_cast<const char*>(bytes.data());
    // The length bound matters because an item may come without a NUL; it is then taken whole. The
    // view points into the caller's bytes and lasts only until that buffer is refilled.
    return std::string_view(p, bytes.empty() ? 0 : strnlen(p, bytes.size()));
}

std::string item_text(const std::vector<std::uint8_t>& bytes, std::size_t max) {
    return std::string(cvn::cut_at_character(item_view(bytes), max));
}

Status read_status(ItemSource& items, StatusReply& out) {
    out = StatusReply{};
    bool arrived = false;
    if (Status s = read_number(items, net::ItemType::I32, out.status, arrived); !s.ok()) return s;
    // With status 0 nothing more is read, so the next item is left for the reader that follows,
    // such as read_entries.
    if (!arrived || out.status == 0) return Status();
    std::vector<std::uint8_t> text;
    if (Status s = items.next(net::ItemType::String, kTextLimit, text, arrived); !s.ok()) return s;
    // Left unset when no text came: Exchange::reply then changes only the failure's number and
    // keeps the text already recorded.
    if (arrived) out.text = item_text(text);
    return Status();
}

Status read_session_id(ItemSource& items, std::int32_t& out) {
    bool arrived = false;
    if (Status s = read_number(items, net::ItemType::Key, out, arrived); !s.ok()) return s;
    return arrived ? Status() : kMalformed;
}

namespace {

// Records of one length until the reply ends, each taken by `take`; at most
// `cap` of them.
template <class T, class Take>
Status read_records(ItemSource& items, net::ItemLimit limit, std::size_t cap, Status beyond,
                    std::vector<T>& out, Take take) {
    // On a failed or malformed item the records read so far stay in `out`, so callers may use it
    // only after success; ServiceSession reads into a local vector and moves it out then.
    out.clear();
    std::vector<std::uint8_t> bytes;
    for (;;) {
        bool arrived = false;
        if (Status s = items.next(net::ItemType::Record, limit, bytes, arrived); !s.ok()) return s;
        if (!arrived) return Status();
        // Tested only once a further record has arrived: a reply of exactly `cap` records is
        // accepted, and the one after it is refused.
        if (out.size() == cap) {
            out.clear();
            return beyond;
        }
        T record{};
        if (!take(bytes, record)) return kMalformed;
        out.push_back(std::move(record));
    }
}

}  // namespace

Status read_entries(ItemSource& items, std::vector<WireEntry>& out) {
    return read_records(items, kEntryLimit, kMaxReportEntries, Status(CVNDT_REPLY_ENTRIES), out,
                        [](const std::vector<std::uint8_t>& b, WireEntry& e) { return decode_entry(b, e); });
}

Status read_descriptors(ItemSource& items, std::vector<DescriptorBytes>& out) {
    return read_records(
        items, kDescriptorLimit, kMaxDescriptors, Status(CVNDT_REPLY_COLUMNS), out,
        [](const std::vector<std::uint8_t>& b, DescriptorBytes& d) { return take_descriptor(b, d); });
}

Status read_counts(ItemSource& items, ReplyCounts& out) {
    out = ReplyCounts{};
    if (Status s = read_count(items, out.items); !s.ok()) return s;
    if (out.items != 0) {
        if (Status s = read_count(items, out.columns); !s.ok()) return s;
    }
    // One of the N items is not a cell, and a remainder is dropped: N = 13 with C = 4 gives 3
    // rows, N = 12 gives 2. The test also keeps a zero C out of the division.
    if (out.items != 0 && out.columns != 0) out.rows = (out.items - 1) / out.columns;
    return Status();
}

Status read_data_block(ItemSource& items, std::int32_t max_columns, std::int32_t& running_row,
                       DataBlock& out) {
    // The cells' memory stays with `out` from one block to the next: a
    // report read in many blocks takes it once.
    out.cells.clear();
    out.rows = 0;
    out.columns = 0;
    ReplyCounts counts;
    if (Status s = read_counts(items, counts); !s.ok()) return s;
    if (counts.columns > max_columns) return kMalformed;
    out.columns = counts.columns;
    // A block without rows still reports its column count.
    if (counts.rows == 0) return Status();
    const auto columns = static_cast<std::size_t>(counts.columns);
    // At most N - 1, so the product cannot overflow.
    const std::size_t wanted = static_cast<std::size_t>(counts.rows) * columns;
    // The counts are the service's word: the cells are the items that come
    // (nothing is reserved for what is only announced), up to the cap.
    std::vector<std::uint8_t> bytes;
    for (;;) {
        bool arrived = false;
        Status s = items.next(net::ItemType::String, kTextLimit, bytes, arrived);
        // The cap refuses only a cell that would be kept. When `wanted` equals the cap, surplus
        // items are dropped below instead.
        if (s.ok() && arrived && out.cells.size() < wanted && out.cells.size() == kMaxBlockCells)
            s = Status(CVNDT_REPLY_CELLS);
        if (!s.ok()) {
            out.cells.clear();
            out.columns = 0;
            return s;
        }
        if (!arrived) break;
        if (out.cells.size() == wanted) continue;  // beyond rows x C: read to the end, dropped
        CvnDTDataCell& cell = out.cells.emplace_back();
        const std::string_view text = cvn::cut_at_character(item_view(bytes), kCellTextMax);
        if (!text.empty()) std::memcpy(cell.text, text.data(), text.size());  // an empty item has no bytes
    }
    // Rounds up to whole rows: if 12 cells in 4 columns were announced and 6 came, (6 + 3) / 4
    // gives 2 rows, and the resize adds 2 empty cells. If none came, there are 0 rows.
    const std::size_t rows = (out.cells.size() + columns - 1) / columns;
    out.cells.resize(rows * columns, CvnDTDataCell{});
    for (std::size_t k = 0; k < out.cells.size(); ++k) {
        // Rows count from 1 and columns from 0: with running_row 10 and 4 columns, cell k = 6
        // becomes row 12, column 2.
        out.cells[k].row = running_row + static_cast<std::int32_t>(k / columns) + 1;
        out.cells[k].column = static_cast<std::int32_t>(k % columns);
    }
    // Reached only on success, so a failed block does not shift the numbering of the next one.
    running_row += static_cast<std::int32_t>(rows);
    out.rows = static_cast<std::int32_t>(rows);
    return Status();
}

Status read_filter_values(ItemSource& items, std::vector<std::string>& out) {
    out.clear();
    ReplyCounts counts;
    if (Status s = read_counts(items, counts); !s.ok()) return s;
    // The row count only tells whether values follow; it does not limit how many are read.
    if (counts.rows == 0) return Status();
    std::vector<std::uint8_t> bytes;
    std::size_t held = 0;
    for (;;) {
        bool arrived = false;
        if (Status s = items.next(net::ItemType::String, kTextLimit, bytes, arrived); !s.ok()) {
            out.clear();
            return s;
        }
        if (!arrived) return Status();
        const std::string_view value = item_view(bytes);
        // Counts the arriving value before the test, so a total of exactly kMaxFilterBytes passes.
        // Only the characters before the first NUL count.
        held += value.size();
        if (out.size() == kMaxFilterValues || held > kMaxFilterBytes) {
            // When both caps are passed at once, the number of values is the one reported.
            const Status refused(out.size() == kMaxFilterValues ? CVNDT_REPLY_VALUES
                                                                : CVNDT_REPLY_VALUE_BYTES);
            out.clear();
            return refused;
        }
        // Stored as a copy, since the view's bytes are overwritten by the next item.
        out.emplace_back(value);
    }
}

}  // namespace cvn::dtapi
