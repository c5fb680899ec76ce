// The style store's in-memory model: the twelve fields of the layer's cell
// style record, the kind table (enable bit, profile key, default), the
// colour index table, and the blocks of the layer's allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnclues.h"

namespace cvn::clues {

// The library's one failure answer: every export answers 0 or this, also
// when memory runs out.
inline constexpr std::int32_t kVicFailed = 1;

// The eleven number fields of a cell style record, in record order after
// the face name pointer. The layer's header names only the fields the
// adapters read; the store reads and writes all of them at their places.
enum class Field : int {
    Height = 0,
    PointSize,
    Bold,
    Italic,
    Underline,
    StrikeOut,
    TextColor,
    TextColorIndex,
    BackColor,
    BackColorIndex,
    Border
};
inline constexpr int kFieldCount = 11;

inline constexpr std::size_t kFirstField = offsetof(CslCellStyle, reserved4);
static_assert(offsetof(CslCellStyle, font_height) == kFirstField + 4 * 1, "point size");
static_assert(offsetof(CslCellStyle, bold) == kFirstField + 4 * 2, "bold");
static_assert(offsetof(CslCellStyle, reserved28) == kFirstField + 4 * 6, "text colour");
static_assert(offsetof(CslCellStyle, text_colour) == kFirstField + 4 * 7, "text colour index");
static_assert(offsetof(CslCellStyle, background_colour) == kFirstField + 4 * 9, "background index");
static_assert(offsetof(CslCellStyle, border) == kFirstField + 4 * 10, "border");

inline std::int32_t get(const CslCellStyle* s, Field f) {
    std::int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(s) + kFirstField + 4 * static_cast<int>(f), sizeof v);
    return v;
}
inline void set(CslCellStyle* s, Field f, std::int32_t v) {
    std::memcpy(reinterpret_cast<char*>(s) + kFirstField + 4 * static_cast<int>(f), &v, sizeof v);
}

// Pointers the callers hand in by address often sit in packed records
// (a table cell's style, the database record's style set): they are read
// and written bytewise.
template <class T>
T* load_ptr(T* const* where) {
    T* p = nullptr;
    std::memcpy(&p, where, sizeof p);
    return p;
}
template <class T>
void store_ptr(T** where, T* value) {
    std::memcpy(where, &value, sizeof value);
}

// ---- the layer's allocator --------------------------------------------------

// A zero-filled block of n bytes, null when memory runs out.
void* alloc_block(std::size_t n) noexcept;
// A copy of text in a block of its exact length (NUL included); null for
// null text or when memory runs out.
char* copy_text(const char* text) noexcept;
char* copy_text(std::string_view text) noexcept;
void free_block(void* block) noexcept;

// ---- kinds -------------------------------------------------------------------

// The sets and entries are packed: their pointer fields are read and
// written through these, never through references or member pointers.
// The kind table's offsets all lie inside the set record.
inline VicStyleEntry* entry_at(const VicStyleSet* s, std::size_t offset) {
    VicStyleEntry* e = nullptr;
    CVN_ASSERT(offset + sizeof e <= sizeof(VicStyleSet));
    std::memcpy(&e, reinterpret_cast<const char*>(s) + offset, sizeof e);
    return e;
}
inline void set_entry_at(VicStyleSet* s, std::size_t offset, VicStyleEntry* e) {
    CVN_ASSERT(offset + sizeof e <= sizeof(VicStyleSet));
    std::memcpy(reinterpret_cast<char*>(s) + offset, &e, sizeof e);
}

struct KindInfo {
    int kind;            // 1..11
    std::uint32_t bit;   // enable bit
    const char* key;     // profile key
    std::size_t offset;  // of the entry pointer in the set
    VicStyleEntry* of(const VicStyleSet* s) const { return entry_at(s, offset); }
};

// In the profile's order (VCZoomIn first).
extern const KindInfo kKinds[11];
// The kind of a kind number 1..11, null for any other.
const KindInfo* kind_by_number(int kind) noexcept;

// The built-in default with the kind's own default on top (bit 0: the
// built-in default alone). The old face name is freed.
void set_default_style(CslCellStyle* s, std::uint32_t bit) noexcept;
// The default of a new dimension record: the built-in default with text
// colour index 1, height -13 and border 1.
void set_dimension_default(CslCellStyle* s) noexcept;
// A new zero-filled record; null when memory runs out.
CslCellStyle* new_style() noexcept;

// ---- colours -----------------------------------------------------------------

std::int32_t color_index_to_rgb(std::int32_t index) noexcept;
std::int32_t rgb_to_color_index(std::int32_t rgb) noexcept;

// ---- records -----------------------------------------------------------------

// Copies src (null: nothing is done) into *dest, made when null (else its
// face name is freed). kVicFailed when memory runs out: *dest stays null
// when no record could be made, a face name that cannot be copied stays
// null in it. dest must not point into a packed record.
Status copy_cell_style(const CslCellStyle* src, CslCellStyle** dest) noexcept;
void free_cell_style(CslCellStyle* s) noexcept;
void free_entry(VicStyleEntry* e) noexcept;
void free_dimensions(VicStyleSet* set) noexcept;
// A new set with its eleven kind entries (without records); kVicFailed
// when memory runs out, with what was made in *out.
Status new_set(VicStyleSet** out) noexcept;

// An entry held until it is stored in a set (release() at that line); one
// dropped on a failure is freed with its name and record.
struct EntryFree {
    void operator()(VicStyleEntry* e) const noexcept { free_entry(e); }
};
using EntryPtr = std::unique_ptr<VicStyleEntry, EntryFree>;
// A new zero-filled entry; null when memory runs out.
EntryPtr new_entry() noexcept;

// A block of the layer's allocator (a list the client API handed over), given
// back through free_block when it goes out of scope.
struct BlockFree {
    void operator()(void* block) const noexcept { free_block(block); }
};
template <class T>
using BlockPtr = std::unique_ptr<T, BlockFree>;

// The profile file (string 118 of the library's string table).
std::string profile_file();
// "server:app:db" of a database record: its profile section and the
// dialog's title.
std::string database_name(const CslDatabaseRecord& db);

}  // namespace cvn::clues
