// The record walkers: one encoder and one decoder for every record kind,
// driven by the descriptor tables. Neither trusts a count or a length it
// did not compute itself: the encoder refuses caller fields that cannot be
// carried, the decoder checks every item against the bytes left and the
// field it fills, and grows the record to hold the entries a count field
// announces only when the items left can hold that many.
#include "record_codec.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cvn/byte_codec.hpp"
#include "cvnnet_status.h"

namespace cvn::net::records {
namespace {

constexpr ByteOrder kHostOrder =
    std::endian::native == std::endian::little ? ByteOrder::Little : ByteOrder::Big;
constexpr ByteOrder kOtherOrder = kHostOrder == ByteOrder::Little ? ByteOrder::Big : ByteOrder::Little;

// A record may not pass what the session allocator can hand out.
constexpr std::uint64_t kMaxRecordBytes = 0xFFFFFFFFu;

const Status kBadField(CVNNET_RECORD_FIELD_TYPE);

// The eight items of a local-time record: the u32 calendar time, then seven u16.
constexpr FieldStep kLocalTimeSteps[] = {u32(0), u16(4), u16(6), u16(8), u16(10), u16(12), u16(14), u16(16)};

std::uint64_t load_host(const std::uint8_t* p, std::uint32_t width) noexcept {
    switch (width) {
        case 1:
            return *p;
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case 8: {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
        default:
            return 0;
    }
}

void store_host(std::uint8_t* p, std::uint32_t width, std::uint64_t value) noexcept {
    switch (width) {
        case 1:
            *p = static_cast<std::uint8_t>(value);
            break;
        case 2: {
            const auto v = static_cast<std::uint16_t>(value);
            std::memcpy(p, &v, 2);
            break;
        }
        case 4: {
            const auto v = static_cast<std::uint32_t>(value);
            std::memcpy(p, &v, 4);
            break;
        }
        case 8:
            std::memcpy(p, &value, 8);
            break;
        default:
            break;
    }
}

bool write_uint(ByteWriter& w, std::uint32_t width, std::uint64_t value) {
    switch (width) {
        case 1:
            return w.u8(static_cast<std::uint8_t>(value));
        case 2:
            return w.u16(static_cast<std::uint16_t>(value));
        case 4:
            return w.u32(static_cast<std::uint32_t>(value));
        case 8:
            return w.u64(value);
        default:
            w.fail();
            return false;
    }
}

std::uint64_t read_uint(ByteReader& r, std::uint32_t width) {
    switch (width) {
        case 1:
            return r.u8();
        case 2:
            return r.u16();
        case 4:
            return r.u32();
        case 8:
            return r.u64();
        default:
            r.fail();
            return 0;
    }
}

// The fewest wire bytes an entry of these steps can take; bounds a count
// read from the peer by the bytes that are left.
std::uint64_t min_wire_bytes(std::span<const FieldStep> steps, std::uint32_t v) {
    std::uint64_t total = 0;
    for (const FieldStep& s : steps) {
        if (!gate_open(s.gate, v, Direction::Receive)) continue;
        switch (s.kind) {
            case StepKind::Field:
                total += kItemHeaderBytes;
                if (s.item != kItemString) total += gate_open(s.narrow, v, Direction::Receive) ? 2 : s.width;
                break;
            case StepKind::LocalTime:
                total += min_wire_bytes(kLocalTimeSteps, v);
                break;
            case StepKind::Array:
                if (s.array->count_width == 0) total += s.array->fixed * min_wire_bytes(s.array->entry, v);
                break;
        }
    }
    return total;
}

// ---- encoding ----

class Encoder {
public:
    Encoder(const std::uint8_t* record, std::uint32_t v)
        : rec_(record), v_(v), w_(kMaxRecordBytes, kHostOrder) {}

    ByteWriter& writer() noexcept { return w_; }

    Status walk(std::span<const FieldStep> steps, std::size_t base) {
        for (const FieldStep& s : steps) {
            if (!gate_open(s.gate, v_, Direction::Send)) continue;
            Status st;
            switch (s.kind) {
                case StepKind::Field:
                    st = field(s, base);
                    break;
                case StepKind::LocalTime:
                    st = walk(kLocalTimeSteps, base + s.offset);
                    break;
                case StepKind::Array:
                    st = entries(s, base);
                    break;
            }
            if (!st.ok()) return st;
        }
        return w_.ok() ? Status() : kBadField;
    }

private:
    Status field(const FieldStep& s, std::size_t base) {
        const std::uint8_t* p = rec_ + base + s.offset;
        if (s.item == kItemString) {
            // A string field travels as strlen + 1 bytes; one that fills its
            // width without a NUL cannot be carried without reading past it.
            const void* nul = std::memchr(p, 0, s.width);
            if (nul == nullptr) return kBadField;
            const auto n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p);
            w_.u16(kItemString);
            w_.u16(static_cast<std::uint16_t>(n + 1));
            w_.raw(p, n + 1);
            return Status();
        }
        if (gate_open(s.narrow, v_, Direction::Send)) {
            w_.u16(kItemU16);
            w_.u16(2);
            w_.u16(static_cast<std::uint16_t>(load_host(p, s.width)));
            return Status();
        }
        w_.u16(s.item);
        w_.u16(static_cast<std::uint16_t>(s.width));
        write_uint(w_, s.width, load_host(p, s.width));
        return Status();
    }

    Status entries(const FieldStep& s, std::size_t base) {
        const ArrayLayout& a = *s.array;
        std::uint32_t n = a.fixed;
        if (a.count_width != 0) {
            const RecordView view{rec_, base + a.count_offset + a.count_width};
            n = view.count_at(base + a.count_offset, a.count_width);
        }
        if (a.max != 0 && n > a.max) return kBadField;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (Status st = walk(a.entry, base + s.offset + std::size_t{i} * a.entry_size); !st.ok())
                return st;
        }
        return Status();
    }

    const std::uint8_t* rec_;
    std::uint32_t v_;
    ByteWriter w_;
};

// ---- decoding ----

class Decoder {
public:
    Decoder(ByteReader& r, std::uint32_t v) : r_(r), v_(v) {}

    std::vector<std::uint8_t>& record() noexcept { return rec_; }

    Status walk(std::span<const FieldStep> steps, std::size_t base) {
        for (const FieldStep& s : steps) {
            if (!gate_open(s.gate, v_, Direction::Receive)) continue;
            Status st;
            switch (s.kind) {
                case StepKind::Field:
                    st = field(s, base);
                    break;
                case StepKind::LocalTime:
                    st = walk(kLocalTimeSteps, base + s.offset);
                    break;
                case StepKind::Array:
                    st = entries(s, base);
                    break;
            }
            if (!st.ok()) return st;
        }
        return Status();
    }

    // Makes the record at least `size` bytes, zero-filled.
    bool reserve(std::uint64_t size) {
        if (size > kMaxRecordBytes) return false;
        if (rec_.size() < size) rec_.resize(static_cast<std::size_t>(size), 0);
        return true;
    }

private:
    Status field(const FieldStep& s, std::size_t base) {
        const bool narrow = s.item != kItemString && gate_open(s.narrow, v_, Direction::Receive);
        const std::uint16_t want_type = narrow ? std::uint16_t{kItemU16} : s.item;
        const std::uint16_t type = r_.u16();
        const std::uint16_t length = r_.u16();
        if (!r_.ok() || type != want_type) return kBadField;
        if (!reserve(std::uint64_t{base} + s.offset + s.width)) return kBadField;
        std::uint8_t* p = rec_.data() + base + s.offset;

        if (s.item == kItemString) {
            // The item's length counts the NUL; the text must fit the field
            // with it, so that the record's field is always terminated.
            if (length > s.width) return kBadField;
            const auto data = r_.take(length);
            if (!r_.ok()) return kBadField;
            if (length == s.width && std::memchr(data.data(), 0, length) == nullptr) return kBadField;
            if (length != 0) std::memcpy(p, data.data(), length);
            return Status();
        }
        // A number travels with exactly its width (two bytes when narrowed
        // to its low half); a wider or narrower item is not this field.
        const std::uint32_t wire_width = narrow ? 2 : s.width;
        if (length != wire_width) return kBadField;
        const std::uint64_t value = read_uint(r_, wire_width);
        if (!r_.ok()) return kBadField;
        store_host(p, s.width, value);
        return Status();
    }

    Status entries(const FieldStep& s, std::size_t base) {
        const ArrayLayout& a = *s.array;
        std::uint32_t n = a.fixed;
        if (a.count_width != 0) {
            const RecordView view{rec_.data(), rec_.size()};
            n = view.count_at(base + a.count_offset, a.count_width);
        }
        if (a.max != 0 && n > a.max) return kBadField;
        // A count is believed only when the items left can hold that many
        // entries; then the record is grown to hold them before any is read.
        const std::uint64_t min_entry = std::max<std::uint64_t>(1, min_wire_bytes(a.entry, v_));
        if (n > r_.remaining() / min_entry) return kBadField;
        const std::uint64_t first = std::uint64_t{base} + s.offset;
        if (!reserve(first + std::uint64_t{n} * a.entry_size)) return kBadField;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (Status st = walk(a.entry, static_cast<std::size_t>(first + std::uint64_t{i} * a.entry_size));
                !st.ok())
                return st;
        }
        return Status();
    }

    ByteReader& r_;
    std::uint32_t v_;
    std::vector<std::uint8_t> rec_;
};

}  // namespace

std::uint16_t exchanged_kind(std::uint16_t kind) noexcept {
    switch (kind) {
        case 85:
            return 88;
        case 88:
            return 85;
        case 86:
            return 89;
        case 89:
            return 86;
        default:
            return kind;
    }
}

Status encode_record(const KindLayout& layout, const void* record, std::uint32_t api_version,
                     std::vector<std::uint8_t>& out) {
    const auto* rec = static_cast<const std::uint8_t*>(record);
    const RecordView view{rec, static_cast<std::size_t>(-1)};
    const std::uint64_t declared = layout.declared_size(view, api_version);

    Encoder enc(rec, api_version);
    ByteWriter& w = enc.writer();
    w.u16(kRecordMarker);
    w.u16(layout.kind);
    w.u16(static_cast<std::uint16_t>(declared + kSizeFieldExtra));  // 16 bits, as the size field holds it
    if (Status st = enc.walk(layout.steps, 0); !st.ok()) return st;
    out = w.take_bytes();
    return Status();
}

Status decode_record(std::span<const std::uint8_t> item, std::uint16_t expected_kind,
                     std::uint32_t api_version, DecodedRecord& out) {
    const KindLayout* layout = find_kind(expected_kind);
    if (layout == nullptr) return Status(CVNNET_BAD_RECORD_KIND);

    ByteReader r(item, kHostOrder);
    const std::uint16_t marker = r.u16();
    const bool swapped = (marker & 0xFF00) == 0xFF00;
    if (swapped) r.set_order(kOtherOrder);
    const std::uint16_t kind = r.u16();
    const std::uint16_t size_field = r.u16();
    if (!r.ok()) return kBadField;
    if (exchanged_kind(kind) != expected_kind) return Status(CVNNET_UNEXPECTED_ITEM);

    Decoder dec(r, api_version);
    if (Status st = dec.walk(layout->steps, 0); !st.ok()) return st;

    std::vector<std::uint8_t>& rec = dec.record();
    const std::uint64_t final_size =
        layout->received_size(RecordView{rec.data(), rec.size()}, api_version, size_field);
    // Never smaller than the fields written; never larger than an allocation can be.
    if (final_size > kMaxRecordBytes) return kBadField;
    rec.resize(std::max<std::size_t>(rec.size(), static_cast<std::size_t>(final_size)), 0);

    out.kind = kind;
    out.size_field = size_field;
    out.swapped = swapped;
    out.bytes = std::move(rec);
    return Status();
}

}  // namespace cvn::net::records
