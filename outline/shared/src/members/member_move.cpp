// Moving a member with its subtree: the refusals (under itself, a shared
// member made a dimension, shared namesakes split across dimensions), the
// relinking with generations and levels, and the move record.
#include <cstdint>
#include <cstring>
#include <utility>

#include "blocks.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "properties.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

constexpr std::uint16_t kShared = 3;

bool within(const CvnOtlItem* item, const CvnOtlItem* top) {
    for (const CvnOtlItem* i = item; i != nullptr; i = parent_of(i)) {
        if (i == top) return true;
    }
    return false;
}

// Whether no shared item and non-shared item of one name lie one inside
// the subtree and the other outside, found from the shared entries of the
// hash: the hash read once from end to end, an item read only for a shared
// entry (few in an outline), and each shared item's namesakes looked up.
bool namesakes_inside_by_scan(const CvnOtlData& outline, const CvnOtlItem* member) {
    for (std::size_t k = 0; k < CVN_OTL_HASH_BUCKETS; ++k) {
        const CvnOtlHashBucket& b = outline.hash[k];
        for (std::uint32_t e = 0; e < b.count; ++e) {
            const CvnOtlHashEntry& entry = b.entries[e];
            if (entry.table != 0 || entry.shared == 0 || entry.item == nullptr) continue;
            const CvnOtlItem* shared = entry.item;
            const bool inside = within(shared, member);
            bool split = false;
            (void)each_name_holder(outline, shared->info.name, [&](const CvnOtlItem* j) {
                if (j->info.storage != kShared && within(j, member) != inside) split = true;
            });
            if (split) return false;
        }
    }
    return true;
}

// The entries of the hash past which the item-by-item check below gives way
// to the scan above, per entry: a lookup of an item's namesakes costs
// about as much as reading this many entries in a row.
constexpr std::size_t kEntriesPerLookup = 32;

// Whether every shared item of the subtree has its member inside it and
// every member of the subtree has all its shared members inside it. Each
// item's namesakes come from the name hash, so the cost follows the
// subtree; a subtree that holds a good part of the outline is checked by
// reading the hash once instead (the same answer, at a cost that still
// follows the subtree). Without a hash the whole outline is searched for
// each item.
bool namesakes_inside(const CvnOtlData& outline, const CvnOtlItem* member) {
    std::size_t lookups = SIZE_MAX;
    if (outline.hash != nullptr && hash_ready(outline).ok()) {
        std::size_t entries = 0;
        for (std::size_t k = 0; k < CVN_OTL_HASH_BUCKETS; ++k) entries += outline.hash[k].count;
        lookups = entries / kEntriesPerLookup;
    }
    for (const CvnOtlItem* i = member; i != nullptr; i = preorder_next(i, member, false)) {
        if (lookups-- == 0) return namesakes_inside_by_scan(outline, member);
        const bool shared = i->info.storage == kShared;
        bool inside = true;
        const bool answered = each_name_holder(outline, i->info.name, [&](const CvnOtlItem* j) {
            if (j == i) return;
            const bool partner = shared ? j->info.storage != kShared : j->info.storage == kShared;
            if (partner && !within(j, member)) inside = false;
        });
        if (!inside) return false;
        if (answered) continue;
        for (const CvnOtlItem* j = first_child(outline.root); j != nullptr;
             j = preorder_next(j, outline.root, false)) {
            if (j == i || compare_case_rule(outline, i->info.name, j->info.name) != 0) continue;
            const bool partner = shared ? j->info.storage != kShared : j->info.storage == kShared;
            if (partner && !within(j, member)) return false;
        }
    }
    return true;
}

const char* name_or_none(const CvnOtlData& outline, const CvnOtlItem* item) {
    return item == nullptr || item == outline.root ? nullptr : item->info.name;
}

}  // namespace
}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlMoveMember(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER parent,
                                         CVN_HMEMBER prev_sibling) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || outline->session == nullptr || outline->root == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    CvnOtlItem* old_parent = parent_of(member);
    if (old_parent == nullptr) return CVNOTL_BAD_MOVE;
    CvnOtlItem* new_parent = prev_sibling != nullptr ? parent_of(prev_sibling) : parent;
    if (new_parent == nullptr) new_parent = outline->root;
    if (prev_sibling == member || within(new_parent, member)) return CVNOTL_BAD_MOVE;
    if (new_parent == outline->root && member->info.storage == kShared) return CVNOTL_BAD_MOVE;
    // A member that becomes a dimension, or moves into another one, changes
    // dimension; a dimension moved among the dimensions keeps its own.
    const CvnOtlItem* new_dimension = new_parent == outline->root ? member : dimension_of(new_parent);
    const bool dimension_changes = new_dimension != dimension_of(member);
    if (dimension_changes && !namesakes_inside(*outline, member)) return CVNOTL_BAD_MOVE;

    OwnedEdit edit;
    if (outline->track_changes != 0) {
        const CvnSessionBlock& session = *outline->session;
        const auto generation1 = static_cast<std::uint16_t>(new_parent->info.generation + 1);
        if (Status s = alloc_edit(session, CVN_OTL_EDIT_MOVE, generation1, edit); !s.ok()) return s.code();
        edit->generation2 = static_cast<std::uint16_t>(old_parent->info.generation + 1);
        const char* texts[5] = {member->info.name, name_or_none(*outline, old_parent),
                                name_or_none(*outline, cvn::outline::prev_sibling(member)),
                                name_or_none(*outline, new_parent), name_or_none(*outline, prev_sibling)};
        for (int t = 0; t < 5; ++t) {
            if (Status s = copy_text(session, texts[t], &edit->texts[t]); !s.ok()) return s.code();
        }
    }
    // A member that keeps its generation (a reorder among siblings or
    // cousins) keeps its subtree's generations: they are not walked.
    const bool generation_changes = member->info.generation != new_parent->info.generation + 1;
    unlink_item(member, true);
    if (prev_sibling != nullptr) {
        link_sibling(prev_sibling, member, true, generation_changes);
    } else {
        link_child(new_parent, member, true, generation_changes);
    }
    if (edit != nullptr) append_edit(*outline, std::move(edit));
    outline->verified = 0;
    return 0;
}
