// The exports over style sets and records: vicApplyStyles (the data-cell
// order table, the member-cell base and kind override), vicFindDimStyle,
// vicFreeCellStyle, vicCopyWorkingStyles and vicFreeStyles. Every walk
// treats a missing entry or record (a set partly made when memory ran out)
// as a style that is off.
#include "style_model.hpp"
#include "export_guard.hpp"

namespace cvn::clues {
namespace {

const CslCellStyle* kind_record(const VicStyleSet& set, std::size_t offset) {
    const VicStyleEntry* e = entry_at(&set, offset);
    return e != nullptr ? e->style : nullptr;
}

// The data-cell tests in their order: the first bit present decides.
struct DataRule {
    std::uint32_t cell_bit;
    std::uint32_t enable_bits;
    std::size_t entry;
};
constexpr DataRule kDataRules[] = {
    {VIC_ANNEXED_NOTE, VIC_ANNEXED, offsetof(VicStyleSet, annexed)},
    {VIC_ANNEXED_PARTITION, VIC_ANNEXED, offsetof(VicStyleSet, annexed)},
    {VIC_ANNEXED_FILE, VIC_ANNEXED | VIC_ANNEXED_FILE, offsetof(VicStyleSet, annexed)},
    {VIC_ANNEXED_ADDRESS, VIC_ANNEXED | VIC_ANNEXED_ADDRESS, offsetof(VicStyleSet, annexed)},
    {VIC_ANNEXED, VIC_ANNEXED, offsetof(VicStyleSet, annexed)},
    {VIC_DRILL_THROUGH, VIC_DRILL_THROUGH, offsetof(VicStyleSet, drillThrough)},
    {VIC_READ_ONLY, VIC_READ_ONLY, offsetof(VicStyleSet, readOnly)},
    {VIC_READ_WRITE, VIC_READ_WRITE, offsetof(VicStyleSet, readWrite)},
};

// The member kinds in order of precedence.
constexpr std::pair<std::uint32_t, std::size_t> kMemberKinds[] = {
    {VIC_PARENT, offsetof(VicStyleSet, parent)},         {VIC_CHILD, offsetof(VicStyleSet, child)},
    {VIC_SHARED, offsetof(VicStyleSet, shared)},         {VIC_FORMULA, offsetof(VicStyleSet, formula)},
    {VIC_DYNAMIC, offsetof(VicStyleSet, dynamic)},       {VIC_REMOTE, offsetof(VicStyleSet, remote)},
    {VIC_REPLICATED, offsetof(VicStyleSet, replicated)},
};

CslCellStyle* copy_or_null(const CslCellStyle* src) {
    if (src == nullptr) return nullptr;
    CslCellStyle* copy = nullptr;
    (void)copy_cell_style(src, &copy);  // a face name that cannot be copied stays null
    return copy;
}

CslCellStyle* apply(std::uint32_t bits, const VicStyleSet& styles, const VicStyleEntry* dim) {
    for (const DataRule& r : kDataRules) {
        if ((bits & r.cell_bit) == 0) continue;
        return (styles.mask & r.enable_bits) != 0 ? copy_or_null(kind_record(styles, r.entry)) : nullptr;
    }
    const CslCellStyle* kind = nullptr;
    for (const auto& [bit, entry] : kMemberKinds) {
        if ((bits & bit) == 0 || (styles.mask & bit) == 0) continue;
        kind = kind_record(styles, entry);
        if (kind != nullptr) break;
    }
    const CslCellStyle* dim_style = dim != nullptr && dim->enabled != 0 ? dim->style : nullptr;
    if (dim_style == nullptr) return copy_or_null(kind);
    // The base is the dimension's record; the kind's font and text colour
    // go over it. The face name is copied once: the kind's when it has one.
    CslCellStyle* base = new_style();
    if (base == nullptr) return copy_or_null(kind);
    for (int f = 0; f < kFieldCount; ++f)
        set(base, static_cast<Field>(f), get(dim_style, static_cast<Field>(f)));
    const char* face = kind != nullptr && kind->font_name != nullptr ? kind->font_name : dim_style->font_name;
    base->font_name = copy_text(face);
    if (kind == nullptr) return base;
    for (Field f : {Field::Height, Field::PointSize, Field::Bold, Field::Italic, Field::Underline,
                    Field::StrikeOut, Field::TextColor, Field::TextColorIndex})
        set(base, f, get(kind, f));
    return base;
}

// Copies src into *dest (made when null). kVicFailed when memory runs out;
// what was copied stays, the dimension count equal to the entries made.
Status copy_set(const VicStyleSet& src, VicStyleSet** dest) {
    if (*dest == nullptr) {
        if (Status s = new_set(dest); !s.ok()) return s;
    }
    VicStyleSet& d = **dest;
    d.mask = src.mask;
    for (const KindInfo& k : kKinds) {
        if (k.of(&d) == nullptr) {
            EntryPtr e = new_entry();
            if (!e) return kVicFailed;
            set_entry_at(&d, k.offset, e.release());  // the set owns it now
        }
        VicStyleEntry& de = *k.of(&d);
        const CslCellStyle* s = kind_record(src, k.offset);
        if (s == nullptr) {
            free_cell_style(de.style);
            de.style = nullptr;
            continue;
        }
        CslCellStyle* style = de.style;  // the entry is packed: copy through a local
        const Status c = copy_cell_style(s, &style);
        de.style = style;
        if (!c.ok()) return c;
    }
    free_dimensions(&d);
    if (src.dimensionCount == 0 || src.dimensions == nullptr) return {};
    d.dimensions =
        static_cast<VicStyleEntry**>(alloc_block(std::size_t{src.dimensionCount} * sizeof(VicStyleEntry*)));
    if (d.dimensions == nullptr) return kVicFailed;
    for (std::uint32_t i = 0; i < src.dimensionCount; ++i) {
        const VicStyleEntry* se = src.dimensions[i];
        EntryPtr e = new_entry();
        if (!e) return kVicFailed;
        e->enabled = se != nullptr ? se->enabled : 0;
        e->name = copy_text(se != nullptr ? se->name : "");
        if (e->name == nullptr) return kVicFailed;
        if (se != nullptr) {
            CslCellStyle* style = nullptr;  // the entry is packed: copy through a local
            const Status c = copy_cell_style(se->style, &style);
            e->style = style;
            if (!c.ok()) return c;
        }
        d.dimensions[i] = e.release();  // the set owns it now
        d.dimensionCount = i + 1;
    }
    return {};
}

}  // namespace
}  // namespace cvn::clues

using namespace cvn::clues;

CVNCLUES_API int32_t vicApplyStyles(uint32_t kindBits, void* styleSet, void* dimensionEntry,
                                    CslCellStyle** out) {
    return guarded([&]() -> std::int32_t {
        if (out == nullptr) return 0;
        store_ptr<CslCellStyle>(out, nullptr);
        if (styleSet == nullptr) return 0;
        store_ptr(out, apply(kindBits, *static_cast<const VicStyleSet*>(styleSet),
                             static_cast<const VicStyleEntry*>(dimensionEntry)));
        return 0;
    });
}

CVNCLUES_API int32_t vicFindDimStyle(const char* name, void* styleSet, void** entry) {
    return guarded([&]() -> std::int32_t {
        const auto* set = static_cast<const VicStyleSet*>(styleSet);
        if (name == nullptr || set == nullptr || set->dimensions == nullptr || entry == nullptr) return 1;
        for (std::uint32_t i = 0; i < set->dimensionCount; ++i) {
            VicStyleEntry* e = set->dimensions[i];
            if (e != nullptr && e->name != nullptr && std::strcmp(e->name, name) == 0) {
                store_ptr<void>(entry, e);
                return 0;
            }
        }
        return 1;
    });
}

CVNCLUES_API int32_t vicFreeCellStyle(CslCellStyle** style) {
    return guarded([&]() -> std::int32_t {
        if (style != nullptr) {
            free_cell_style(load_ptr(style));
            store_ptr<CslCellStyle>(style, nullptr);
        }
        return 0;
    });
}

CVNCLUES_API int32_t vicCopyWorkingStyles(void* styleSet, void** destination) {
    return guarded([&]() -> std::int32_t {
        if (styleSet == nullptr || destination == nullptr) return 1;
        auto* dest = static_cast<VicStyleSet*>(load_ptr(destination));
        const cvn::Status copied = copy_set(*static_cast<const VicStyleSet*>(styleSet), &dest);
        store_ptr<void>(destination, dest);
        return copied.code();
    });
}

CVNCLUES_API int32_t vicFreeStyles(void** styleSet) {
    return guarded([&]() -> std::int32_t {
        if (styleSet == nullptr || load_ptr(styleSet) == nullptr) return 0;
        auto* set = static_cast<VicStyleSet*>(load_ptr(styleSet));
        for (const KindInfo& k : kKinds) free_entry(k.of(set));
        free_dimensions(set);
        free_block(set);
        store_ptr<void>(styleSet, nullptr);
        return 0;
    });
}
