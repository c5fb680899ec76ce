// Descriptor tables of the API records: for each record kind the steps that
// walk the caller's byte-packed record in wire order (field offset, width,
// item type, the API-version gate, local-time records and entry arrays),
// and the kind's declared and received sizes. find_kind() looks a kind up in
// the catalogue; record_codec.hpp walks the tables.
#pragma once

#include <cstdint>
#include <span>

#include "cvn/net/items.hpp"
#include "cvnnet_base.h"

namespace cvn::net::records {

// Record item header: u16 marker, u16 kind, u16 declared size + 100.
inline constexpr std::uint16_t kRecordMarker = 0x00FF;
inline constexpr std::uint32_t kSizeFieldExtra = 100;
inline constexpr std::size_t kRecordHeaderBytes = 6;
inline constexpr std::size_t kItemHeaderBytes = 4;
inline constexpr std::uint32_t kLocalTimeBytes = 18;

// Which way a record travels; some gates differ by direction.
enum class Direction : std::uint8_t { Send, Receive };

// When a step travels, judged by the API version v of the session block.
enum class Gate : std::uint8_t {
    Always,
    NotApi40,         // v != 0x40000, both ways (the API 5.0 tail of kind 51)
    Api50,            // v >= 0x50000, both ways
    Send50Recv40,     // send: v >= 0x50000; receive: v > 0x40000
    Send50RecvNot40,  // send: v >= 0x50000; receive: v != 0x40000
    Never,            // for FieldStep::narrow: the field never narrows
    Below501,         // v < 0x50100, both ways
};

bool gate_open(Gate gate, std::uint32_t api_version, Direction dir) noexcept;

enum class StepKind : std::uint8_t {
    Field,      // one item: number of `width` bytes or a string field of `width` bytes
    LocalTime,  // an 18-byte local-time record: one type-6 and seven type-4 items
    Array,      // entries; `array` describes them, `offset` is where the first starts
    StringPtr,  // a string item whose text lives in an allocated block the field points to
    Groups,     // member-list groups: `groups` describes them
    Chain,      // a count item, then one entry per node of a chain: `chain` describes it
};

struct ArrayLayout;
struct GroupLayout;
struct ChainLayout;

// A condition on a value the record already holds when the step is reached
// (on receive: a field decoded earlier in the walk).
struct When {
    enum class Test : std::uint8_t {
        Always,
        Zero,     // the `width`-byte number at `offset` is 0
        NonZero,  // ... is not 0
        // Selector `value`: with bit 31 clear, present when value & mask A
        // (the u32 at `offset`) is not 0; with bit 31 set, when its low 31
        // bits meet mask B (the u32 at `offset` + 4).
        Selector,
    };
    Test test = Test::Always;
    std::uint32_t offset = 0;
    std::uint8_t width = 0;
    std::uint32_t value = 0;
};

struct FieldStep {
    StepKind kind = StepKind::Field;
    std::uint16_t item = 0;    // item type of a Field
    std::uint32_t offset = 0;  // in the record, or in the entry for entry steps
    std::uint32_t width = 0;   // bytes of a Field
    Gate gate = Gate::Always;  // the step travels only while its gate is open
    // A 4-byte field that travels as a type-4 item holding its low half
    // while this gate is open.
    Gate narrow = Gate::Never;
    const ArrayLayout* array = nullptr;
    When when = {};
    // The field is a client address the peer cannot use: it travels as an
    // item of its type holding 0; received values are kept.
    bool send_zero = false;
    const GroupLayout* groups = nullptr;
    const ChainLayout* chain = nullptr;
};

// Entry array: a fixed number of entries, or as many as a count field of the
// same record (or entry) says. Entry i starts at the step's offset + i x
// entry_size; its steps' offsets are relative to the entry's start.
struct ArrayLayout {
    std::uint32_t count_offset = 0;  // count field, relative to the step's base
    std::uint8_t count_width = 0;    // 2 or 4; 0: the array always has `fixed` entries
    std::uint32_t fixed = 0;
    // Most entries the record has room for (its slots); 0: the record grows
    // with the count.
    std::uint32_t max = 0;
    std::uint32_t entry_size = 0;
    std::span<const FieldStep> entry;
};

// A chain of nodes hung from a record: a u32 count field, a pointer to the
// first node, nodes of `node_size` bytes linked by the pointer at
// `next_offset`, each holding string pointers at `strings`. The count
// travels first (type 6), then the strings of each node in order.
struct ChainLayout {
    std::uint32_t count_offset = 0;
    std::uint32_t head_offset = 0;
    std::uint32_t node_size = 0;
    std::uint32_t next_offset = 0;
    std::span<const std::uint32_t> strings;
};

// Member-list groups: a u32 group count at `count_offset` (at most `max`,
// the record's slots), a u32 per slot at `counts_offset` (its chain's
// count), and slots of `slot_size` bytes at `slots_offset`, each a string
// pointer (the group name) followed by the head of its chain. Per group the
// name travels, then the chain (its count, then its nodes).
struct GroupLayout {
    std::uint32_t count_offset = 0;
    std::uint32_t max = 0;
    std::uint32_t counts_offset = 0;
    std::uint32_t slots_offset = 0;
    std::uint32_t slot_size = 0;
    std::uint32_t chain_head = 0;        // in the slot
    const ChainLayout* chain = nullptr;  // count and head offsets unused
};

// A record's bytes while it is walked: the caller's record on send, the
// record being built on receive. Reads of count fields go through it.
struct RecordView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint32_t u16_at(std::size_t offset) const noexcept;
    std::uint32_t u32_at(std::size_t offset) const noexcept;
    std::uint32_t count_at(std::size_t offset, std::uint8_t width) const noexcept {
        return width == 2 ? u16_at(offset) : u32_at(offset);
    }
};

struct KindLayout {
    std::uint16_t kind = 0;
    std::span<const FieldStep> steps;
    // The size the sender declares (the size field carries it + 100, taken
    // as 16 bits), from the caller's record. The record holds at least the
    // fixed part of the layout for the caller's API version.
    std::uint64_t (*declared_size)(RecordView record, std::uint32_t api_version) = nullptr;
    // The size of the record the receiver returns, from the record as
    // decoded and the size field as received.
    std::uint64_t (*received_size)(RecordView record, std::uint32_t api_version,
                                   std::uint16_t size_field) = nullptr;
};

// Field-step builders for the tables.
constexpr FieldStep str(std::uint32_t offset, std::uint32_t width, Gate gate = Gate::Always) {
    return FieldStep{StepKind::Field, wire(ItemType::String), offset, width, gate, Gate::Never, nullptr};
}
constexpr FieldStep num(std::uint16_t item, std::uint32_t offset, std::uint32_t width,
                        Gate gate = Gate::Always) {
    return FieldStep{StepKind::Field, item, offset, width, gate, Gate::Never, nullptr};
}
constexpr FieldStep flag(std::uint32_t offset, Gate gate = Gate::Always) {
    return num(wire(ItemType::Flag), offset, 1, gate);
}
constexpr FieldStep u16(std::uint32_t offset, Gate gate = Gate::Always) {
    return num(wire(ItemType::U16), offset, 2, gate);
}
constexpr FieldStep u32(std::uint32_t offset, Gate gate = Gate::Always) {
    return num(wire(ItemType::U32), offset, 4, gate);
}
constexpr FieldStep i32(std::uint32_t offset, Gate gate = Gate::Always) {
    return num(wire(ItemType::I32), offset, 4, gate);
}
constexpr FieldStep f64(std::uint32_t offset, Gate gate = Gate::Always) {
    return num(wire(ItemType::Value64), offset, 8, gate);
}
constexpr FieldStep local_time(std::uint32_t offset, Gate gate = Gate::Always) {
    return FieldStep{StepKind::LocalTime, 0, offset, kLocalTimeBytes, gate, Gate::Never, nullptr};
}
constexpr FieldStep array(std::uint32_t offset, const ArrayLayout& layout, Gate gate = Gate::Always) {
    return FieldStep{StepKind::Array, 0, offset, 0, gate, Gate::Never, &layout};
}

constexpr FieldStep str_ptr(std::uint32_t offset) {
    FieldStep s{StepKind::StringPtr, wire(ItemType::String), offset, 0, Gate::Always, Gate::Never, nullptr};
    return s;
}
constexpr FieldStep groups(const GroupLayout& layout) {
    FieldStep s{StepKind::Groups, 0, 0, 0, Gate::Always, Gate::Never, nullptr};
    s.groups = &layout;
    return s;
}
constexpr FieldStep chain(const ChainLayout& layout) {
    FieldStep s{StepKind::Chain, 0, 0, 0, Gate::Always, Gate::Never, nullptr};
    s.chain = &layout;
    return s;
}
// The step, travelling only while `w` holds.
constexpr FieldStep when(FieldStep s, When w) {
    s.when = w;
    return s;
}
// The step, a 4-byte field that travels narrowed to type 4 while `g` is open.
constexpr FieldStep narrowed(FieldStep s, Gate g) {
    s.narrow = g;
    return s;
}
// The step, sent as 0.
constexpr FieldStep sent_as_zero(FieldStep s) {
    s.send_zero = true;
    return s;
}

// base + per_entry x n, where a record of fewer than two entries still has
// room for one.
constexpr std::uint64_t with_entries(std::uint64_t base, std::uint64_t per_entry, std::uint64_t n) {
    return base + per_entry * (n < 2 ? 1 : n);
}

// Sizes of a kind whose record has one size whatever it holds.
template <std::uint64_t Size>
std::uint64_t fixed_declared(RecordView, std::uint32_t) {
    return Size;
}
template <std::uint64_t Size>
std::uint64_t fixed_received(RecordView, std::uint32_t, std::uint16_t) {
    return Size;
}

// The catalogue: the layout of a kind, or nullptr for a kind outside it.
const KindLayout* find_kind(std::uint16_t kind) noexcept;

// Each catalogue family lists its kinds; find_kind() searches them all.
std::span<const KindLayout> security_kinds() noexcept;
std::span<const KindLayout> server_kinds() noexcept;
std::span<const KindLayout> sql_kinds() noexcept;
std::span<const KindLayout> app_kinds() noexcept;
std::span<const KindLayout> member_kinds() noexcept;
std::span<const KindLayout> annex_kinds() noexcept;

// Whether `w` holds for the record as it stands.
bool when_holds(const When& w, RecordView record) noexcept;

}  // namespace cvn::net::records
