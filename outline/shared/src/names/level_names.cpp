// Generation and level names of dimensions: naming with its refusals,
// reading, deleting, and the listings with their four selections and the
// default names "Gen%u,%s" / "Lev%u,%s".
#include <cstdio>
#include <cstring>

#include "blocks.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "name_rule.hpp"
#include "properties.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

// Keeps the generation and level names of a dimension in one linked list on the dimension's item,
// where kind tells the two sorts apart and number picks the entry. The exported functions at the
// end only fix the kind and unwrap the Status code; set_name, get_name, delete_name and list_names
// do the work. Each of these four checks its arguments, calls hash_ready before it looks the
// dimension up by name, and then walks the list. Setting and deleting also refuse a read-only
// outline and clear verified once the list has changed.
constexpr std::size_t kMaxNameBytes = CVN_OTL_NAME_SIZE - 1;

// Kind and number must both match, so generation 2 and level 2 can stand side by side in the list.
// The node found may still have a null name, which get_name checks for.
CvnLevelNameNode* stored_name(const CvnOtlItem* dim, std::uint16_t number, std::uint8_t kind) {
    for (CvnLevelNameNode* n = dim->names; n != nullptr; n = n->next) {
        if (n->kind == kind && n->number == number) return n;
    }
    return nullptr;
}

// Whether text is a generation or level name of any dimension (without
// case).
bool is_any_level_name(const CvnOtlData& outline, const char* text) {
    // The root's children are the dimensions. Kind is not tested, so a level name in one dimension
    // also blocks the same text as a generation name in another.
    for (const CvnOtlItem* d = first_child(outline.root); d != nullptr; d = next_sibling(d)) {
        for (const CvnLevelNameNode* n = d->names; n != nullptr; n = n->next) {
            if (n->name != nullptr && compare_nocase(n->name, text) == 0) return true;
        }
    }
    return false;
}

// Whether a stored name has the default form: "Gen" or "Lev" in any case,
// one or more digits, a comma, then the dimension's name without case.
bool default_form(const char* text, const char* dimension) {
    // A node without text counts as default, so list_names never takes a null name as a stored
    // one.
    if (text == nullptr) return true;
    // A text shorter than three bytes fails here at its terminator, which keeps text + 3 inside
    // the string. Either prefix is accepted whatever the node's kind.
    const bool prefix = equal_nocase_n(text, "gen", 3) || equal_nocase_n(text, "lev", 3);
    if (!prefix) return false;
    const char* p = text + 3;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p != ',') return false;
    // For dimension Year, "gen07,YEAR" passes; "Gen,Year" has already failed at the digit test and
    // "Gen2x,Year" at the comma. The digits are not compared with the node's number.
    return compare_nocase(p + 1, dimension) == 0;
}

// The first check that fails decides the code returned, and the list stays as it was until
// otlAddName runs. The name itself is judged before the dimension is looked up, so a bad name is
// reported even when the dimension is unknown too.
Status set_name(CVN_HOUTLINE outline, const char* dimension, std::uint16_t number, const char* name,
                std::uint8_t kind) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    // The listings' name slots keep 80 bytes: a longer name is refused.
    if (!name_valid(locale_of(*outline), name) || std::strlen(name) > kMaxNameBytes)
        return CVNOTL_BAD_GEN_NAME;
    if (Status s = hash_ready(*outline); !s.ok()) return s;
    CvnOtlItem* dim = member_by_name(*outline, dimension);
    if (!is_dimension_item(dim)) return CVNOTL_NOT_DIMENSION;
    // Generations count from 1 and levels from 0, so zero is refused for generations only.
    if (kind == CVN_OTL_GEN_NAME && number == 0) return CVNOTL_GENERATION_ZERO;
    // An existing name is not replaced: to rename, delete the old one first.
    if (stored_name(dim, number, kind) != nullptr) return CVNOTL_NUMBER_NAMED;
    if (is_any_level_name(*outline, name)) return CVNOTL_GEN_NAME_USED;
    FindFilter f;
    f.names = true;
    f.aliases = true;
    f.table = 0;
    // The text must not be one by which an item can already be found, or a lookup by that name
    // would be ambiguous.
    if (general_find(*outline, name, f) != nullptr) return CVNOTL_NAME_IS_MEMBER;
    // A nonzero code from otlAddName goes back to the caller unchanged, and verified keeps its
    // value.
    if (const std::int32_t rc = otlAddName(outline->session, dim, name, number, kind); rc != 0) return rc;
    outline->verified = 0;
    return 0;
}

// The output is cleared before the other checks, so a caller that passes a valid pointer sees null
// after a refusal. Read-only outlines are accepted, as nothing is changed.
Status get_name(CVN_HOUTLINE outline, const char* dimension, std::uint16_t number, char** name,
                std::uint8_t kind) {
    if (name != nullptr) *name = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (name == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (Status s = hash_ready(*outline); !s.ok()) return s;
    const CvnOtlItem* dim = member_by_name(*outline, dimension);
    if (dim == nullptr) return CVNOTL_NOT_DIMENSION;
    const CvnLevelNameNode* node = stored_name(dim, number, kind);
    if (node == nullptr || node->name == nullptr) return CVNOTL_NO_GEN_NAME;
    return copy_text(*outline->session, node->name, name);
}

Status delete_name(CVN_HOUTLINE outline, const char* dimension, std::uint16_t number, std::uint8_t kind) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (Status s = hash_ready(*outline); !s.ok()) return s;
    CvnOtlItem* dim = member_by_name(*outline, dimension);
    if (!is_dimension_item(dim)) return CVNOTL_NOT_DIMENSION;
    // The node is packed: its next field is read and written by value.
    CvnLevelNameNode* prev = nullptr;
    // prev trails one node behind, also across the continue, because the loop's step moves both.
    // It is still null only when the match is the head of the list.
    for (CvnLevelNameNode* node = dim->names; node != nullptr; prev = node, node = node->next) {
        if (node->kind != kind || node->number != number) continue;
        if (prev == nullptr) {
            dim->names = node->next;
        } else {
            prev->next = node->next;
        }
        // The node is unlinked before it is freed because its next field is needed for that, and
        // its name goes first because the node holds the only pointer used to reach it.
        free_block(*outline->session, node->name);
        free_block(*outline->session, node);
        outline->verified = 0;
        return 0;
    }
    return CVNOTL_NO_GEN_NAME;
}

// Selection 0 lists every number with its stored name or else the default, 1 only the stored
// names, 2 the default for every number, and 3 the default for numbers without a stored name.
// Stored names of the default form count as not stored.
Status list_names(CVN_HOUTLINE outline, const char* dimension, std::uint16_t selection, std::uint32_t* count,
                  CvnOtlNameRecord** names, std::uint8_t kind) {
    if (count != nullptr) *count = 0;
    if (names != nullptr) *names = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (count == nullptr || names == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (selection > 3) return CVNOTL_BAD_SELECTION;
    if (Status s = hash_ready(*outline); !s.ok()) return s;
    const CvnOtlItem* dim = member_by_name(*outline, dimension);
    if (dim == nullptr) return CVNOTL_NOT_DIMENSION;
    const bool generations = kind == CVN_OTL_GEN_NAME;
    // The same count serves both kinds: with info.level 3, n is 4, giving generations 1 to 4 or
    // levels 0 to 3.
    const std::uint32_t n = static_cast<std::uint32_t>(dim->info.level) + 1;
    const std::uint32_t first = generations ? 1 : 0;
    const char* dim_name = dim->info.name;
    // A stored name counts when it is not of the default form and its
    // number lies in the range; each number counts once.
    auto named = [&](std::uint32_t number) -> const CvnLevelNameNode* {
        for (const CvnLevelNameNode* x = dim->names; x != nullptr; x = x->next) {
            if (x->kind == kind && x->number == number && !default_form(x->name, dim_name)) return x;
        }
        return nullptr;
    };
    // Counting comes first so that the array can be allocated once at its exact size. With n = 4
    // and names stored for two numbers, d is 2: selections 0 and 2 give 4 records, 1 and 3 give 2
    // each.
    std::uint32_t d = 0;
    for (std::uint32_t number = first; number < first + n; ++number) d += named(number) != nullptr ? 1 : 0;
    std::uint32_t total = 0;
    switch (selection) {
        case 0:
        case 2:
            total = n;
            break;
        case 1:
            total = d < n ? d : n;
            break;
        // Only selection 3 gets here, since larger values were refused above.
        default:
            total = d > n ? 0 : n - d;
            break;
    }
    // An empty listing is a success with count 0 and a null list, so there is nothing to free.
    if (total == 0) return 0;
    Owned<CvnOtlNameRecord> owned;
    if (Status s = alloc_record(*outline->session, owned, total * sizeof(CvnOtlNameRecord)); !s.ok())
        return s;
    CvnOtlNameRecord* records = owned.get();
    const std::uint32_t locale = locale_of(*outline);
    std::uint32_t out = 0;
    // This pass must pick the same numbers as the count above; the test on out keeps the writes
    // inside the array.
    for (std::uint32_t number = first; number < first + n && out < total; ++number) {
        // Selection 2 ignores stored names, so each of its records falls through to the default
        // text.
        const CvnLevelNameNode* stored = selection == 2 ? nullptr : named(number);
        if (stored != nullptr && selection == 3) continue;
        if (stored == nullptr && selection == 1) continue;
        CvnOtlNameRecord& r = records[out++];
        r.number = static_cast<std::uint16_t>(number);
        if (stored != nullptr) {
            copy_cut(locale, r.name, sizeof r.name, stored->name);
        } else {
            // Up to five digits and an 80-byte name: cut to the slot.
            char text[3 + 5 + 1 + CVN_OTL_NAME_SIZE + 1];
            std::snprintf(text, sizeof text, generations ? "Gen%u,%s" : "Lev%u,%s", number, dim_name);
            copy_cut(locale, r.name, sizeof r.name, text);
        }
    }
    *count = total;
    // The caller frees the list.
    *names = owned.release();
    return 0;
}

}  // namespace
}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlSetGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation,
                                         const char* name) {
    return set_name(outline, dimension, generation, name, CVN_OTL_GEN_NAME).code();
}
// Level 0 is an accepted number here.
CVNOUTSHR_API int32_t nxShrOtlSetLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level,
                                           const char* name) {
    return set_name(outline, dimension, level, name, CVN_OTL_LEVEL_NAME).code();
}
CVNOUTSHR_API int32_t nxShrOtlGetGenName(CVN_HOUTLINE outline, const char* dimension, uint16_t generation,
                                         char** name) {
    return get_name(outline, dimension, generation, name, CVN_OTL_GEN_NAME).code();
}
CVNOUTSHR_API int32_t nxShrOtlGetLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level,
                                           char** name) {
    return get_name(outline, dimension, level, name, CVN_OTL_LEVEL_NAME).code();
}
CVNOUTSHR_API int32_t nxShrOtlDeleteGenName(CVN_HOUTLINE outline, const char* dimension,
                                            uint16_t generation) {
    return delete_name(outline, dimension, generation, CVN_OTL_GEN_NAME).code();
}
// A level without a name gives CVNOTL_NO_GEN_NAME, the same code as for generations.
CVNOUTSHR_API int32_t nxShrOtlDeleteLevelName(CVN_HOUTLINE outline, const char* dimension, uint16_t level) {
    return delete_name(outline, dimension, level, CVN_OTL_LEVEL_NAME).code();
}
CVNOUTSHR_API int32_t nxShrOtlGetGenNames(CVN_HOUTLINE outline, const char* dimension, uint16_t selection,
                                          uint32_t* count, CvnOtlNameRecord** names) {
    return list_names(outline, dimension, selection, count, names, CVN_OTL_GEN_NAME).code();
}
// With info.level 2, selection 0 returns three records, for levels 0, 1 and 2.
CVNOUTSHR_API int32_t nxShrOtlGetLevelNames(CVN_HOUTLINE outline, const char* dimension, uint16_t selection,
                                            uint32_t* count, CvnOtlNameRecord** names) {
    return list_names(outline, dimension, selection, count, names, CVN_OTL_LEVEL_NAME).code();
}
