// Deleting members and dimensions, and the delete pass of the dimension
// build over marked members. Every check runs before anything changes: the
// shared namesakes that go with a member are found and checked first and
// the delete record is made first, so a refused or failing delete leaves
// the outline exactly as it was, and a linked item never loses its hash
// entries.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "blocks.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "properties.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

constexpr std::uint16_t kLabelOnly = 2;
constexpr std::uint16_t kShared = 3;
constexpr std::uint16_t kAccounts = 1;
constexpr std::uint16_t kTime = 2;

bool is_dynamic(const CvnOtlItem* item) {
    return item->info.storage == 4 || item->info.storage == 5;
}

bool within(const CvnOtlItem* item, const CvnOtlItem* top) {
    for (const CvnOtlItem* i = item; i != nullptr; i = parent_of(i)) {
        if (i == top) return true;
    }
    return false;
}

// The relationship checks of a delete (check mode 0 and 2).
Status relationship_check(const CvnOtlData& outline, const CvnOtlItem* member, std::uint16_t mode) {
    std::int32_t rc = 0;
    if (mode != 1) {
        const CvnOtlItem* parent = parent_of(member);
        if (parent != nullptr && parent->info.storage == kLabelOnly && prev_sibling(member) == nullptr &&
            next_sibling(member) == nullptr) {
            rc = CVNOTL_LABEL_ONLY_CHILD;
        } else if (is_dimension_item(member) && member->info.dimension_type == kTime) {
            const CvnOtlItem* accounts = nullptr;
            for (const CvnOtlItem* d = first_child(outline.root); d != nullptr && accounts == nullptr;
                 d = next_sibling(d)) {
                if (d->info.dimension_type == kAccounts) accounts = d;
            }
            for (const CvnOtlItem* i = accounts; i != nullptr && rc == 0;
                 i = preorder_next(i, accounts, false)) {
                if (i->info.time_balance != 0) rc = CVNOTL_TIME_BALANCE;
            }
        }
    }
    if (is_dimension_item(member) && is_dynamic(member)) rc = CVNOTL_DYNAMIC_DIMENSION;
    return rc;
}

// Whether a non-shared item of the subtree of member bears the shared
// item's name.
bool names_subtree_member(const CvnOtlData& outline, const CvnOtlItem* shared, const CvnOtlItem* member) {
    for (const CvnOtlItem* i = member; i != nullptr; i = preorder_next(i, member, false)) {
        if (i->info.storage != kShared && compare_case_rule(outline, i->info.name, shared->info.name) == 0)
            return true;
    }
    return false;
}

// A set of items, open addressed in one block: made for a known number of
// them, each insert and lookup one probe in the common case, and no block
// per item (the namesakes of a large delete are tens of thousands).
class ItemSet {
public:
    // Room for `count` items. Throws std::bad_alloc.
    explicit ItemSet(std::size_t count) {
        std::size_t size = 16;
        shift_ = 60;
        while (size < count * 2) {
            size *= 2;
            --shift_;
        }
        slots_.assign(size, nullptr);
    }
    // False when the item is there already.
    bool insert(const CvnOtlItem* item) noexcept {
        for (std::size_t at = slot(item);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at] == item) return false;
            if (slots_[at] == nullptr) {
                slots_[at] = item;
                return true;
            }
        }
    }
    bool contains(const CvnOtlItem* item) const noexcept {
        for (std::size_t at = slot(item);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at] == item) return true;
            if (slots_[at] == nullptr) return false;
        }
    }

private:
    std::size_t slot(const CvnOtlItem* item) const noexcept {
        // Items are hundreds of bytes apart: their addresses' low bits say
        // little; the top bits of a multiplication mix them all.
        const std::uint64_t bits =
            std::uint64_t{reinterpret_cast<std::uintptr_t>(item)} * 0x9E3779B97F4A7C15u;
        return static_cast<std::size_t>(bits >> shift_);
    }
    std::vector<const CvnOtlItem*> slots_;
    unsigned shift_ = 60;
};

// The shared namesakes of the subtree of member found through the name
// hash: every shared item outside the subtree whose name is that of a
// non-shared item of the subtree, and not below another of them, each
// once, in the order the hash gives them (the order they go in changes
// nothing the outline shows). The cost follows the subtree, the namesakes
// and their depth, not the outline nor the lists they stand in. False when
// the hash cannot answer. Throws std::bad_alloc.
bool namesakes_by_hash(const CvnOtlData& outline, const CvnOtlItem* member, std::vector<CvnOtlItem*>& out) {
    std::vector<CvnOtlItem*> found;
    for (const CvnOtlItem* i = member; i != nullptr; i = preorder_next(i, member, false)) {
        if (i->info.storage == kShared) continue;
        const bool answered = each_name_holder(outline, i->info.name, [&](CvnOtlItem* j) {
            if (j->info.storage == kShared && !within(j, member)) found.push_back(j);
        });
        if (!answered) return false;
    }
    if (found.size() > 1) {
        // A shared item is met once per namesake in the subtree: more than
        // once only where the subtree repeats a name.
        ItemSet seen(found.size());
        std::erase_if(found, [&](const CvnOtlItem* j) { return !seen.insert(j); });
        std::erase_if(found, [&](const CvnOtlItem* j) {
            for (const CvnOtlItem* up = parent_of(j); up != nullptr; up = parent_of(up)) {
                if (seen.contains(up)) return true;
            }
            return false;
        });
    }
    out = std::move(found);
    return true;
}

// How many places on in its list the delete pass asks for an item, and the
// asking: every cache line of the item (a delete reads most of them).
constexpr std::uint32_t kAhead = 4;

void prefetch_item(const CvnOtlItem* item) noexcept {
    if (item == nullptr) return;
    const auto* bytes = reinterpret_cast<const char*>(item);
    for (std::size_t at = 0; at < sizeof(CvnOtlItem); at += 64) __builtin_prefetch(bytes + at);
}

// A pass of deletes (the delete of marked members), whose cost must follow
// the members it deletes, not the outline: the levels of the parents it
// takes children from are counted once (LevelCounts), and the hash entries
// of what it deletes are taken out of their buckets once, when it ends
// (HashRemovals). The subtrees it takes out are kept, out of the tree,
// until then (their texts are the marked entries' texts) and freed in the
// order they went.
//
// A single delete that takes more than one item is such a pass of its own,
// without the level counts: its items' entries leave each bucket at once,
// where taking them out one by one would shift a large outline's bucket
// once per entry.
class DeletePass {
public:
    DeletePass(CvnOtlData& outline, bool count_levels) noexcept
        : outline_(outline), removals_(outline), count_levels_(count_levels) {}
    DeletePass(const DeletePass&) = delete;
    DeletePass& operator=(const DeletePass&) = delete;
    ~DeletePass() {
        removals_.finish();
        if (gone_first_ != nullptr) (void)free_sibling_list(outline_, gone_first_);
    }

    LevelCounts& counts() noexcept { return counts_; }
    // The counts the unlinks keep, or NULL when the pass keeps none.
    LevelCounts* level_counts() noexcept { return count_levels_ ? &counts_ : nullptr; }
    HashRemovals& removals() noexcept { return removals_; }
    // Keeps a subtree taken out of the tree; false when the pass frees
    // at once (its hash entries were taken out, not marked).
    bool keep(CvnOtlItem* item) noexcept {
        if (!removals_.active()) return false;
        // The kept subtrees are linked as siblings, as free_sibling_list takes them.
        if (gone_last_ != nullptr) {
            gone_last_->next.item = item;
        } else {
            gone_first_ = item;
        }
        gone_last_ = item;
        return true;
    }

private:
    CvnOtlData& outline_;
    LevelCounts counts_;
    HashRemovals removals_;
    bool count_levels_;
    CvnOtlItem* gone_first_ = nullptr;
    CvnOtlItem* gone_last_ = nullptr;
};

// Takes the subtree of item out of the hash and the tree and frees it;
// in a pass, through the pass.
void remove_subtree(CvnOtlData& outline, CvnOtlItem* item, DeletePass* pass) {
    for (const CvnOtlItem* i = item; i != nullptr; i = preorder_next(i, item, false)) {
        if (pass == nullptr) {
            hash_remove_item(outline, i);
            continue;
        }
        if (pass->removals().active()) {
            pass->removals().remove_item(i);
        } else {
            hash_remove_item(outline, i);
        }
        pass->counts().forget(i);
    }
    unlink_item(item, true, pass != nullptr ? pass->level_counts() : nullptr);
    if (pass == nullptr || !pass->keep(item)) (void)free_sibling_list(outline, item);
}

}  // namespace

// What a pass of deletes is told of the shared members a delete takes
// with it: ready() before the delete changes anything (a failure refuses
// the delete), gone(item) of each such member before it goes.
class NamesakeWatch {
public:
    virtual Status ready() noexcept = 0;
    virtual void gone(const CvnOtlItem* item) noexcept = 0;

protected:
    ~NamesakeWatch() = default;
};

// Deletes member with its subtree and, unless it is shared, the shared
// members elsewhere that bear a name of its subtree. kept: the delete
// record's second text. pass: the pass of deletes it belongs to, and
// watch what it is told of the shared members, or NULL. Whatever fails,
// memory running out included, fails before anything changes.
Status delete_member(CvnOtlData& outline, CvnOtlItem* member, std::uint16_t mode, const char* kept,
                     DeletePass* pass = nullptr, NamesakeWatch* watch = nullptr) noexcept {
    if (outline.read_only != 0) return Status(CVNOTL_READ_ONLY);
    if (parent_of(member) == nullptr) return Status(CVNOTL_NO_DIMENSION);
    if (const Status rc = relationship_check(outline, member, mode); !rc.ok()) return rc;
    const CvnSessionBlock& session = *outline.session;
    // The shared namesakes, outside the subtree (those inside go with it)
    // and not below another of them.
    std::uint32_t count = 0;
    std::vector<CvnOtlItem*> hashed;
    bool by_hash = true;
    if (member->info.storage != kShared) {
        try {
            by_hash = namesakes_by_hash(outline, member, hashed);
        } catch (const std::bad_alloc&) {
            return Status(CVNSD_NO_MEMORY);
        }
    }
    auto each_namesake = [&](auto&& fn) {
        if (member->info.storage == kShared) return;
        if (by_hash) {
            for (CvnOtlItem* i : hashed) fn(i);
            return;
        }
        // Without a hash: the walk over the whole outline.
        for (CvnOtlItem* i = first_child(outline.root); i != nullptr;) {
            if (within(i, member)) {
                // Skip the subtree: step to what follows it.
                i = preorder_skip(i, outline.root, false);
                continue;
            }
            if (i->info.storage == kShared && names_subtree_member(outline, i, member)) {
                fn(i);
                // Whatever lies below it goes with it.
                i = preorder_skip(i, outline.root, false);
                continue;
            }
            i = preorder_next(i, outline.root, false);
        }
    };
    each_namesake([&](CvnOtlItem*) { ++count; });
    Owned<CvnOtlItem*> namesakes;
    if (count != 0) {
        if (Status s = alloc_record(session, namesakes, count * sizeof(CvnOtlItem*)); !s.ok()) return s;
        std::uint32_t n = 0;
        each_namesake([&](CvnOtlItem* i) {
            if (n < count) namesakes.get()[n++] = i;
        });
        for (std::uint32_t k = 0; k < count; ++k) {
            if (const Status rc = relationship_check(outline, namesakes.get()[k], 0); !rc.ok()) return rc;
        }
        if (watch != nullptr) {
            if (Status s = watch->ready(); !s.ok()) return s;
        }
    }
    OwnedEdit edit;
    if (outline.track_changes != 0) {
        if (Status s = alloc_edit(session, CVN_OTL_EDIT_DELETE, member->info.generation, edit); !s.ok())
            return s;
        if (Status s = copy_text(session, member->info.name, &edit->texts[0]); !s.ok()) return s;
        if (Status s = copy_text(session, kept, &edit->texts[1]); !s.ok()) return s;
    }
    // Nothing can fail from here on.
    std::optional<DeletePass> own;
    if (pass == nullptr && (count != 0 || first_child(member) != nullptr)) {
        own.emplace(outline, false);
        pass = &*own;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        // Many shared members lie wherever their list put them: the one a
        // few places on is asked for while this one goes.
        if (k + kAhead < count) prefetch_item(namesakes.get()[k + kAhead]);
        if (watch != nullptr) watch->gone(namesakes.get()[k]);
        remove_subtree(outline, namesakes.get()[k], pass);
    }
    if (edit != nullptr) append_edit(outline, std::move(edit));
    remove_subtree(outline, member, pass);
    outline.verified = 0;
    return Status();
}

}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlDeleteMember(CVN_HOUTLINE outline, CVN_HMEMBER member, uint16_t mode) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    return delete_member(*outline, member, mode, nullptr).code();
}

CVNOUTSHR_API int32_t nxShrOtlDeleteDimension(CVN_HOUTLINE outline, CVN_HMEMBER dimension, const char* kept) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (!is_dimension_item(dimension)) return CVNOTL_NOT_DIMENSION;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    if (kept != nullptr && kept[0] != '\0') {
        FindFilter f;
        f.names = true;
        f.aliases = true;
        f.table = 0;
        const CvnOtlItem* found = general_find(*outline, kept, f);
        // Storage kinds with bit 0 or bit 2 set (1, 3, 4, 5) hold no data
        // of their own to keep.
        if (found != nullptr && (found->info.storage & 0x5) != 0) return CVNOTL_DYNAMIC_MEMBERS;
    }
    const char* text = outline->track_changes != 0 ? kept : nullptr;
    return delete_member(*outline, dimension, 0, text).code();
}

CVNOUTSHR_API int32_t nxShrOtlDeleteMarked(CVN_HOUTLINE outline, const char* name) {
    CVN_HMEMBER start = nullptr;
    if (const std::int32_t rc = nxShrOtlFindMember(outline, name, &start); rc != 0 || start == nullptr)
        return rc;
    if (outline->session == nullptr) return CVNOTL_NULL_ARG;
    const bool with_siblings = !is_dimension_item(start);
    // The topmost marked items of the walk, listed first (in one walk, the
    // list grown as it fills): deleting one may take shared members listed
    // later, which then leave the list.
    const CvnSessionBlock& session = *outline->session;
    Owned<CvnOtlItem*> marked(nullptr, cvn::net::SessionFree{&session});
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    for (CvnOtlItem* i = start; i != nullptr;) {
        if (i->mark == 0) {
            i = preorder_next(i, start, with_siblings);
            continue;
        }
        if (count == capacity) {
            const std::uint64_t grown = capacity == 0 ? 256 : std::uint64_t{capacity} * 2;
            const std::uint64_t bytes = grown * sizeof(CvnOtlItem*);
            if (bytes > 0xFFFFFFFFu) return CVNSD_NO_MEMORY;
            void* block = marked.get();
            const auto size = static_cast<std::uint32_t>(bytes);
            if (Status s = block == nullptr ? cvn::net::session_alloc(session, size, &block)
                                            : cvn::net::session_realloc(session, size, &block);
                !s.ok())
                return s.code();
            // The old block went with the realloc.
            (void)marked.release();
            marked.reset(static_cast<CvnOtlItem**>(block));
            capacity = static_cast<std::uint32_t>(grown);
        }
        marked.get()[count++] = i;
        // What lies below it goes with it.
        i = preorder_skip(i, start, with_siblings);
    }
    if (count == 0) return 0;
    // Where each listed item stands in the list, made when a delete first
    // takes shared members with it (before that delete changes anything):
    // the listed items inside such a member's subtree are found from that
    // subtree, not by walking the list.
    class Slots final : public NamesakeWatch {
    public:
        Slots(CvnOtlItem** marked, std::uint32_t count) noexcept : marked_(marked), count_(count) {}
        std::uint32_t at = 0;  // the listed item being deleted

        Status ready() noexcept override {
            if (!slot_of_.empty()) return Status();
            try {
                slot_of_.reserve(count_);
                for (std::uint32_t j = 0; j < count_; ++j) slot_of_.emplace(marked_[j], j);
            } catch (const std::bad_alloc&) {
                slot_of_.clear();
                return Status(CVNSD_NO_MEMORY);
            }
            return Status();
        }
        void gone(const CvnOtlItem* item) noexcept override {
            for (const CvnOtlItem* i = item; i != nullptr; i = preorder_next(i, item, false)) {
                const auto found = slot_of_.find(i);
                if (found != slot_of_.end() && found->second > at) marked_[found->second] = nullptr;
            }
        }

    private:
        CvnOtlItem** marked_;
        std::uint32_t count_;
        std::unordered_map<const CvnOtlItem*, std::uint32_t> slot_of_;
    };
    Slots slots(marked.get(), count);
    DeletePass pass(*outline, true);
    for (std::uint32_t k = 0; k < count; ++k) {
        CvnOtlItem* item = marked.get()[k];
        // The items of a large outline are no longer in the cache when
        // their turn comes: the one a few places on is asked for now, so
        // that it arrives while this one is deleted.
        if (k + kAhead < count) prefetch_item(marked.get()[k + kAhead]);
        if (item == nullptr) continue;
        slots.at = k;
        // A delete that fails changes nothing; those before it stay done.
        const Status s = delete_member(*outline, item, 0, nullptr, &pass, &slots);
        if (!s.ok()) return s.code();
    }
    return 0;
}
