// The model's plumbing: blocks of the layer's allocator, the kind and
// colour tables, the defaults of a cell style record, and making, copying
// and freeing records, entries and sets.
#include "style_model.hpp"

namespace cvn::clues {

// The size bounds come first because CSLAlloc takes a signed 32-bit count: a larger size_t would
// change value in the cast. Null therefore means a size of 0, a size above INT32_MAX or a failed
// allocation.
void* alloc_block(std::size_t n) noexcept {
    if (n == 0 || n > INT32_MAX) return nullptr;
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(n), &block) != 0) return nullptr;
    return block;
}

// Only the characters are copied; the closing NUL is the last byte of the zero-filled block. A
// text of 4 bytes gets a block of 5, and byte 4 stays 0.
char* copy_text(std::string_view text) noexcept {
    auto* copy = static_cast<char*>(alloc_block(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Null is caught here because a string_view must not be built from a null pointer.
char* copy_text(const char* text) noexcept {
    return text == nullptr ? nullptr : copy_text(std::string_view(text));
}

void free_block(void* block) noexcept {
    if (block != nullptr) (void)CSLFree(block);
}

// new_set, copy_set and vicFreeStyles walk this table to reach the entries, so a kind without a
// row would get no entry made, copied or freed. Each offset must name the field of its own row's
// kind.
const KindInfo kKinds[11] = {
    {VIC_KIND_PARENT, VIC_PARENT, "VCZoomIn", offsetof(VicStyleSet, parent)},
    {VIC_KIND_CHILD, VIC_CHILD, "VCZoomOut", offsetof(VicStyleSet, child)},
    {VIC_KIND_SHARED, VIC_SHARED, "VCShared", offsetof(VicStyleSet, shared)},
    {VIC_KIND_READ_ONLY, VIC_READ_ONLY, "VCReadOnly", offsetof(VicStyleSet, readOnly)},
    {VIC_KIND_READ_WRITE, VIC_READ_WRITE, "VCReadWrite", offsetof(VicStyleSet, readWrite)},
    {VIC_KIND_FORMULA, VIC_FORMULA, "VCFormula", offsetof(VicStyleSet, formula)},
    {VIC_KIND_DYNAMIC, VIC_DYNAMIC, "VCVirtual", offsetof(VicStyleSet, dynamic)},
    {VIC_KIND_REMOTE, VIC_REMOTE, "VCRemote", offsetof(VicStyleSet, remote)},
    {VIC_KIND_ANNEXED, VIC_ANNEXED, "VCLinkedObj", offsetof(VicStyleSet, annexed)},
    {VIC_KIND_REPLICATED, VIC_REPLICATED, "VCReplMbr", offsetof(VicStyleSet, replicated)},
    {VIC_KIND_DRILL_THROUGH, VIC_DRILL_THROUGH, "VCBRVDT", offsetof(VicStyleSet, drillThrough)},
};

const KindInfo* kind_by_number(int kind) noexcept {
    for (const KindInfo& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

namespace {

struct PaletteColor {
    std::int32_t index;
    std::int32_t rgb;
};
// Every rgb value occurs once, so the lookup from colour back to index has one answer.
constexpr PaletteColor kPalette[16] = {
    {1, 0x000000},  {2, 0xFFFFFF},  {3, 0x0000FF},  {4, 0x00FF00},  {5, 0xFF0000},  {6, 0x00FFFF},
    {7, 0xFF00FF},  {8, 0xFFFF00},  {9, 0x000080},  {10, 0x008000}, {11, 0x800000}, {12, 0x008080},
    {13, 0x800080}, {14, 0x808000}, {15, 0xC0C0C0}, {16, 0x808080},
};

}  // namespace

// An unknown index gives 0, which is also the colour of index 1. Index 40 thus becomes 0, and
// rgb_to_color_index turns that 0 into 1.
std::int32_t color_index_to_rgb(std::int32_t index) noexcept {
    for (const PaletteColor& c : kPalette)
        if (c.index == index) return c.rgb;
    return 0;
}

// Only exact palette colours match. Any other value gives 0, which is no palette index.
std::int32_t rgb_to_color_index(std::int32_t rgb) noexcept {
    for (const PaletteColor& c : kPalette)
        if (c.rgb == rgb) return c.index;
    return 0;
}

// The record must be zero-filled or already in use, since its face name pointer is freed before
// anything is set.
void set_default_style(CslCellStyle* s, std::uint32_t bit) noexcept {
    free_block(s->font_name);
    s->font_name = nullptr;
    for (int f = 0; f < kFieldCount; ++f) set(s, static_cast<Field>(f), 0);
    set(s, Field::Height, -13);
    set(s, Field::TextColorIndex, 1);
    set(s, Field::Border, 2);
    // Sets colour and index together so that they agree: text(13) stores 0x800080 and 13.
    auto text = [s](std::int32_t index) {
        set(s, Field::TextColor, color_index_to_rgb(index));
        set(s, Field::TextColorIndex, index);
    };
    // Expects a single enable bit, not a mask: a combination matches no case and leaves the
    // built-in default, as bit 0 and VIC_DRILL_THROUGH do.
    switch (bit) {
        case VIC_CHILD:
            text(13);
            break;
        case VIC_PARENT:
            text(11);
            break;
        case VIC_SHARED:
        case VIC_READ_WRITE:
            set(s, Field::Bold, 1);
            break;
        case VIC_READ_ONLY:
            text(16);
            break;
        case VIC_FORMULA:
            text(10);
            set(s, Field::PointSize, 100);
            break;
        case VIC_DYNAMIC:
            text(16);
            set(s, Field::PointSize, 100);
            break;
        case VIC_ANNEXED:
            text(5);
            set(s, Field::PointSize, 100);
            break;
        case VIC_REMOTE:
            text(9);
            set(s, Field::PointSize, 100);
            break;
        case VIC_REPLICATED:
            text(14);
            set(s, Field::PointSize, 100);
            break;
        default:
            break;
    }
}

void set_dimension_default(CslCellStyle* s) noexcept {
    set_default_style(s, 0);
    set(s, Field::Border, 1);
}

CslCellStyle* new_style() noexcept {
    return static_cast<CslCellStyle*>(alloc_block(sizeof(CslCellStyle)));
}

// src and *dest must be different records, because the old face name of *dest is freed before src
// is read.
Status copy_cell_style(const CslCellStyle* src, CslCellStyle** dest) noexcept {
    if (src == nullptr) return {};
    if (*dest == nullptr) {
        *dest = new_style();
        if (*dest == nullptr) return kVicFailed;
    } else {
        free_block((*dest)->font_name);
        (*dest)->font_name = nullptr;
    }
    CslCellStyle* d = *dest;
    // The numbers go first, so they are already in place if copying the face name fails.
    for (int f = 0; f < kFieldCount; ++f) set(d, static_cast<Field>(f), get(src, static_cast<Field>(f)));
    if (src->font_name != nullptr) {
        d->font_name = copy_text(src->font_name);
        if (d->font_name == nullptr) return kVicFailed;
    }
    return {};
}

void free_cell_style(CslCellStyle* s) noexcept {
    if (s == nullptr) return;
    free_block(s->font_name);
    free_block(s);
}

void free_entry(VicStyleEntry* e) noexcept {
    if (e == nullptr) return;
    free_cell_style(e->style);
    free_block(e->name);
    free_block(e);
}

// Null entries are skipped. Pointer and count are both reset, so the set can be filled again, as
// copy_set does, or freed once more.
void free_dimensions(VicStyleSet* set) noexcept {
    if (set->dimensions != nullptr) {
        for (std::uint32_t i = 0; i < set->dimensionCount; ++i) free_entry(set->dimensions[i]);
        free_block(set->dimensions);
    }
    set->dimensions = nullptr;
    set->dimensionCount = 0;
}

EntryPtr new_entry() noexcept {
    return EntryPtr(static_cast<VicStyleEntry*>(alloc_block(sizeof(VicStyleEntry))));
}

// After a failure the entries not reached are still null from the zero-filled block, so
// vicFreeStyles can take the partial set. If the fourth entry fails, three are stored and eight
// are null.
Status new_set(VicStyleSet** out) noexcept {
    *out = static_cast<VicStyleSet*>(alloc_block(sizeof(VicStyleSet)));
    if (*out == nullptr) return kVicFailed;
    for (const KindInfo& k : kKinds) {
        EntryPtr e = new_entry();
        if (!e) return kVicFailed;
        set_entry_at(*out, k.offset, e.release());  // the set owns it now
    }
    return {};
}

}  // namespace cvn::clues
