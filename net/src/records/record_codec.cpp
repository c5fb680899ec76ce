// The record walkers: one encoder and one decoder for every record kind,
// driven by the descriptor tables. Neither trusts a count or a length it
// did not compute itself: the encoder refuses caller fields that cannot be
// carried, the decoder checks every item against the bytes left and the
// field it fills, and grows the record to hold the entries a count field
// announces only when the items left can hold that many.
#include "cvn/net/record_codec.hpp"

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

void* load_ptr(const std::uint8_t* p) noexcept {
    void* v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store_ptr(std::uint8_t* p, const void* v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// The pointer at offset of a record of `size` bytes; NULL outside it.
void* ptr_in(const std::uint8_t* rec, std::size_t size, std::size_t offset) noexcept {
    if (offset > size || size - offset < sizeof(void*)) return nullptr;
    return load_ptr(rec + offset);
}

// The smallest string item: its header and no text.
constexpr std::uint64_t kMinStringItem = kItemHeaderBytes;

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
                if (s.item != wire(ItemType::String))
                    total += gate_open(s.narrow, v, Direction::Receive) ? 2 : s.width;
                break;
            case StepKind::LocalTime:
                total += min_wire_bytes(kLocalTimeSteps, v);
                break;
            case StepKind::Array:
                if (s.array->count_width == 0) total += s.array->fixed * min_wire_bytes(s.array->entry, v);
                break;
            case StepKind::StringPtr:
            case StepKind::Groups:
            case StepKind::Chain:
                total += kItemHeaderBytes;
                break;
        }
    }
    return total;
}

// ---- the walk both directions share ----

// The steps whose gate is open for the walker's direction and whose
// condition holds on the record as it stands, each by its kind, up to the
// first failure. Each walker does a field, an array, a string pointer, the
// groups and a chain its own way; a local time is a walk of its own steps.
struct StepWalk {
    template <class Walker>
    static Status run(Walker& w, std::span<const FieldStep> steps, std::size_t base) {
        for (const FieldStep& s : steps) {
            if (!gate_open(s.gate, w.version(), Walker::kDirection)) continue;
            if (!when_holds(s.when, w.view())) continue;
            Status st;
            switch (s.kind) {
                case StepKind::Field:
                    st = w.field(s, base);
                    break;
                case StepKind::LocalTime:
                    st = w.walk(kLocalTimeSteps, base + s.offset);
                    break;
                case StepKind::Array:
                    st = w.entries(s, base);
                    break;
                case StepKind::StringPtr:
                    st = w.string_at(base + s.offset);
                    break;
                case StepKind::Groups:
                    st = w.groups(*s.groups, base);
                    break;
                case StepKind::Chain:
                    st = w.chain(*s.chain, base + s.chain->count_offset, base + s.chain->head_offset);
                    break;
            }
            if (!st.ok()) return st;
        }
        return Status();
    }
};

// ---- encoding ----

class Encoder {
public:
    Encoder(const std::uint8_t* record, std::uint32_t v)
        : rec_(record), v_(v), w_(kMaxRecordBytes, kHostOrder) {}

    ByteWriter& writer() noexcept { return w_; }

    Status walk(std::span<const FieldStep> steps, std::size_t base) {
        if (Status st = StepWalk::run(*this, steps, base); !st.ok()) return st;
        return w_.ok() ? Status() : kBadField;
    }

private:
    friend struct StepWalk;
    static constexpr Direction kDirection = Direction::Send;
    std::uint32_t version() const noexcept { return v_; }
    // The caller's record is not bounded here: its layout says how far it goes.
    RecordView view() const noexcept { return RecordView{rec_, static_cast<std::size_t>(-1)}; }
    Status string_at(std::size_t at) { return string(static_cast<const char*>(load_ptr(rec_ + at))); }

    Status field(const FieldStep& s, std::size_t base) {
        const std::uint8_t* p = rec_ + base + s.offset;
        if (s.item == wire(ItemType::String)) {
            // A string field travels as strlen + 1 bytes; one that fills its
            // width without a NUL cannot be carried without reading past it.
            const void* nul = std::memchr(p, 0, s.width);
            if (nul == nullptr) return kBadField;
            const auto n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p);
            w_.u16(wire(ItemType::String));
            w_.u16(static_cast<std::uint16_t>(n + 1));
            w_.raw(p, n + 1);
            return Status();
        }
        const std::uint64_t value = s.send_zero ? 0 : load_host(p, s.width);
        if (gate_open(s.narrow, v_, Direction::Send)) {
            w_.u16(wire(ItemType::U16));
            w_.u16(2);
            w_.u16(static_cast<std::uint16_t>(value));
            return Status();
        }
        w_.u16(s.item);
        w_.u16(static_cast<std::uint16_t>(s.width));
        write_uint(w_, s.width, value);
        return Status();
    }

    // A string a caller's pointer field holds; NULL travels as "".
    Status string(const char* text) {
        const std::size_t n = text == nullptr ? 0 : std::strlen(text);
        if (n + 1 > 0xFFFF) return kBadField;  // the item's length is 16 bits
        w_.u16(wire(ItemType::String));
        w_.u16(static_cast<std::uint16_t>(n + 1));
        if (n != 0) w_.raw(text, n);
        w_.u8(0);
        return Status();
    }

    Status u32_item(std::uint32_t value) {
        w_.u16(wire(ItemType::U32));
        w_.u16(4);
        w_.u32(value);
        return Status();
    }

    // The count at count_pos of the record, then the strings of as many
    // nodes from the head pointer at head_pos; a chain shorter than its
    // count cannot be carried.
    Status chain(const ChainLayout& c, std::size_t count_pos, std::size_t head_pos) {
        const std::uint32_t n = static_cast<std::uint32_t>(load_host(rec_ + count_pos, 4));
        (void)u32_item(n);
        const std::uint8_t* node = static_cast<const std::uint8_t*>(load_ptr(rec_ + head_pos));
        for (std::uint32_t i = 0; i < n; ++i) {
            if (node == nullptr) return kBadField;
            for (const std::uint32_t off : c.strings) {
                if (Status st = string(static_cast<const char*>(load_ptr(node + off))); !st.ok()) return st;
            }
            node = static_cast<const std::uint8_t*>(load_ptr(node + c.next_offset));
        }
        return Status();
    }

    Status groups(const GroupLayout& g, std::size_t base) {
        const std::uint32_t n = static_cast<std::uint32_t>(load_host(rec_ + base + g.count_offset, 4));
        if (n > g.max) return kBadField;
        (void)u32_item(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t slot = base + g.slots_offset + std::size_t{i} * g.slot_size;
            if (Status st = string(static_cast<const char*>(load_ptr(rec_ + slot))); !st.ok()) return st;
            if (Status st = chain(*g.chain, base + g.counts_offset + 4 * std::size_t{i}, slot + g.chain_head);
                !st.ok())
                return st;
        }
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
    Decoder(ByteReader& r, std::uint32_t v, BlockAllocator* blocks) : r_(r), v_(v), blocks_(blocks) {}

    std::vector<std::uint8_t>& record() noexcept { return rec_; }

    Status walk(std::span<const FieldStep> steps, std::size_t base) {
        return StepWalk::run(*this, steps, base);
    }

    // Makes the record at least `size` bytes, zero-filled.
    bool reserve(std::uint64_t size) {
        if (size > kMaxRecordBytes) return false;
        if (rec_.size() < size) rec_.resize(static_cast<std::size_t>(size), 0);
        return true;
    }

private:
    friend struct StepWalk;
    static constexpr Direction kDirection = Direction::Receive;
    std::uint32_t version() const noexcept { return v_; }
    // The record as far as it is filled: it grows as fields arrive.
    RecordView view() const noexcept { return RecordView{rec_.data(), rec_.size()}; }
    Status string_at(std::size_t at) { return string_into_record(at); }

    Status field(const FieldStep& s, std::size_t base) {
        const bool narrow = s.item != wire(ItemType::String) && gate_open(s.narrow, v_, Direction::Receive);
        const std::uint16_t want_type = narrow ? std::uint16_t{wire(ItemType::U16)} : s.item;
        const std::uint16_t type = r_.u16();
        const std::uint16_t length = r_.u16();
        if (!r_.ok() || type != want_type) return kBadField;
        if (!reserve(std::uint64_t{base} + s.offset + s.width)) return kBadField;
        std::uint8_t* p = rec_.data() + base + s.offset;

        if (s.item == wire(ItemType::String)) {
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

    // Reads a string item into a new block of its length + 1 bytes, so that
    // the text is terminated whatever the peer sent.
    Status string(char** out) {
        if (blocks_ == nullptr) return kBadField;
        const std::uint16_t type = r_.u16();
        const std::uint16_t length = r_.u16();
        if (!r_.ok() || type != wire(ItemType::String)) return kBadField;
        const auto data = r_.take(length);
        if (!r_.ok()) return kBadField;
        void* block = nullptr;
        if (Status st = blocks_->allocate(std::size_t{length} + 1, &block); !st.ok()) return st;
        if (length != 0) std::memcpy(block, data.data(), length);
        static_cast<char*>(block)[length] = '\0';
        *out = static_cast<char*>(block);
        return Status();
    }

    Status string_into_record(std::size_t at) {
        if (!reserve(std::uint64_t{at} + sizeof(void*))) return kBadField;
        char* text = nullptr;
        if (Status st = string(&text); !st.ok()) return st;
        store_ptr(rec_.data() + at, text);
        return Status();
    }

    // A type-6 count item stored in the record at `at`.
    Status count_into_record(std::size_t at, std::uint32_t& n) {
        const std::uint16_t type = r_.u16();
        const std::uint16_t length = r_.u16();
        n = r_.u32();
        if (!r_.ok() || type != wire(ItemType::U32) || length != 4) return kBadField;
        if (!reserve(std::uint64_t{at} + 4)) return kBadField;
        store_host(rec_.data() + at, 4, n);
        return Status();
    }

    // The count, then one node per count with its strings. Each node is
    // linked (from the record's head field, then from the previous node)
    // as soon as it is allocated, so that a failure later leaves every
    // block reachable for release.
    Status chain(const ChainLayout& c, std::size_t count_pos, std::size_t head_pos) {
        std::uint32_t n = 0;
        if (Status st = count_into_record(count_pos, n); !st.ok()) return st;
        const std::uint64_t min_node = std::max<std::uint64_t>(1, c.strings.size() * kMinStringItem);
        if (n > r_.remaining() / min_node) return kBadField;
        if (!reserve(std::uint64_t{head_pos} + sizeof(void*))) return kBadField;
        std::uint8_t* prev = nullptr;
        for (std::uint32_t i = 0; i < n; ++i) {
            void* block = nullptr;
            if (Status st = blocks_ == nullptr ? kBadField : blocks_->allocate(c.node_size, &block); !st.ok())
                return st;
            auto* node = static_cast<std::uint8_t*>(block);
            store_ptr(prev == nullptr ? rec_.data() + head_pos : prev + c.next_offset, node);
            prev = node;
            for (const std::uint32_t off : c.strings) {
                char* text = nullptr;
                if (Status st = string(&text); !st.ok()) return st;
                store_ptr(node + off, text);
            }
        }
        return Status();
    }

    Status groups(const GroupLayout& g, std::size_t base) {
        std::uint32_t n = 0;
        if (Status st = count_into_record(base + g.count_offset, n); !st.ok()) return st;
        if (n > g.max) return kBadField;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t slot = base + g.slots_offset + std::size_t{i} * g.slot_size;
            if (Status st = string_into_record(slot); !st.ok()) return st;
            if (Status st = chain(*g.chain, base + g.counts_offset + 4 * std::size_t{i}, slot + g.chain_head);
                !st.ok())
                return st;
        }
        return Status();
    }

    ByteReader& r_;
    std::uint32_t v_;
    BlockAllocator* blocks_;
    std::vector<std::uint8_t> rec_;
};

void release_chain(const ChainLayout& c, void* head, BlockAllocator& blocks) noexcept {
    auto* node = static_cast<std::uint8_t*>(head);
    while (node != nullptr) {
        auto* next = static_cast<std::uint8_t*>(load_ptr(node + c.next_offset));
        for (const std::uint32_t off : c.strings) blocks.release(load_ptr(node + off));
        blocks.release(node);
        node = next;
    }
}

void release_at(std::uint8_t* rec, std::size_t size, std::size_t offset, BlockAllocator& blocks,
                const ChainLayout* chain) noexcept {
    void* p = ptr_in(rec, size, offset);
    if (p == nullptr) return;
    if (chain != nullptr) {
        release_chain(*chain, p, blocks);
    } else {
        blocks.release(p);
    }
    store_ptr(rec + offset, nullptr);
}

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

void release_blocks(const KindLayout& layout, std::uint8_t* rec, std::size_t size,
                    BlockAllocator& blocks) noexcept {
    for (const FieldStep& s : layout.steps) {
        switch (s.kind) {
            case StepKind::StringPtr:
                release_at(rec, size, s.offset, blocks, nullptr);
                break;
            case StepKind::Chain:
                release_at(rec, size, s.chain->head_offset, blocks, s.chain);
                break;
            case StepKind::Groups: {
                const GroupLayout& g = *s.groups;
                for (std::uint32_t i = 0; i < g.max; ++i) {
                    const std::size_t slot = g.slots_offset + std::size_t{i} * g.slot_size;
                    release_at(rec, size, slot, blocks, nullptr);
                    release_at(rec, size, slot + g.chain_head, blocks, g.chain);
                }
                break;
            }
            default:
                break;
        }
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
                     std::uint32_t api_version, DecodedRecord& out, BlockAllocator* blocks) {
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

    Decoder dec(r, api_version, blocks);
    std::vector<std::uint8_t>& rec = dec.record();
    // Whatever was hung from the record goes again when the record is refused.
    auto refuse = [&](Status st) {
        if (blocks != nullptr) release_blocks(*layout, rec.data(), rec.size(), *blocks);
        return st;
    };
    if (Status st = dec.walk(layout->steps, 0); !st.ok()) return refuse(st);

    const std::uint64_t final_size =
        layout->received_size(RecordView{rec.data(), rec.size()}, api_version, size_field);
    // Never smaller than the fields written; never larger than an allocation can be.
    if (final_size > kMaxRecordBytes) return refuse(kBadField);
    rec.resize(std::max<std::size_t>(rec.size(), static_cast<std::size_t>(final_size)), 0);

    out.kind = kind;
    out.size_field = size_field;
    out.swapped = swapped;
    out.bytes = std::move(rec);
    return Status();
}

}  // namespace cvn::net::records
