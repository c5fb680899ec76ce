// The name hash of an outline: 997 buckets of entries kept in ignore-case
// order, each entry pointing at an item and at the item's own name or
// alias text (never a copy). Insertion and removal primitives, removal of
// an item's, a subtree's or one table's entries, the renumbering a table
// delete needs, and the general find that the lookups, the name checks and
// verification share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cvn/status.hpp"
#include "cvnoutshr.h"
#include "name_compare.hpp"

namespace cvn::outline {

// Hash value of a text: h = h x 31 + v modulo 65536, v the ASCII upper
// case of a byte below 0x80 and 0xFF00 + b from 0x80 on.
std::uint16_t name_hash_value(const char* text) noexcept;
// Its bucket: the value modulo 997.
inline std::uint16_t name_bucket(const char* text) noexcept {
    return static_cast<std::uint16_t>(name_hash_value(text) % CVN_OTL_HASH_BUCKETS);
}

// A text hashed once for a search: its bucket and its entry key.
struct HashedName {
    const char* text = nullptr;
    std::uint16_t bucket = 0;
    NameKey key;
};
HashedName hash_name(const char* text) noexcept;
// The same for a text of `length` bytes before its NUL.
HashedName hash_name(const char* text, std::size_t length) noexcept;
// Only its entry key (name_key's, a word at a time).
NameKey text_key(const char* text) noexcept;

// Enters (item, table, text) in text's bucket. table is 0 for a member
// name, k + 1 for an alias (or combination alias) of alias table k; text
// must be the item's own field and stay there while the entry lives.
// Returns 0 or the allocator's status (the bucket then unchanged).
Status hash_insert(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* item, std::uint16_t table,
                   const char* text) noexcept;

// The entries of a tree being read, made whole item by item while each
// item is at hand (hash_collect_item), in the order otlHashAddItem would
// enter them, with the bucket of each and the count per bucket: the build
// then neither walks the tree again nor hashes or keys a text twice. Kept
// in chunks, so that growing never copies what is there nor holds more
// than one chunk beyond the entries.
class CollectedEntries {
public:
    static constexpr std::size_t kChunk = 4096;
    struct Chunk {
        CvnOtlHashEntry entries[kChunk];
        std::uint16_t buckets[kChunk];
    };

    std::size_t size() const noexcept { return size_; }
    std::uint32_t in_bucket(std::size_t bucket) const noexcept { return per_bucket_[bucket]; }
    // Appends one entry of the bucket. Throws std::bad_alloc when no chunk
    // can be had.
    void add(const CvnOtlHashEntry& entry, std::uint16_t bucket) {
        const std::size_t at = size_ % kChunk;
        if (at == 0) chunks_.push_back(std::make_unique_for_overwrite<Chunk>());
        Chunk& chunk = *chunks_.back();
        chunk.entries[at] = entry;
        chunk.buckets[at] = bucket;
        ++per_bucket_[bucket];
        ++size_;
    }
    // The chunks in entry order; a chunk's first size() - chunk index x
    // kChunk entries (at most kChunk) are filled.
    std::vector<std::unique_ptr<Chunk>>& chunks() noexcept { return chunks_; }

private:
    std::uint32_t per_bucket_[CVN_OTL_HASH_BUCKETS] = {};
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::size_t size_ = 0;
};
// Adds the entries of one item (its texts and combinations complete), whose
// name is name_length bytes long. Throws std::bad_alloc when the entries
// cannot grow.
void hash_collect_item(const CvnOtlData& outline, CvnOtlItem* item, std::size_t name_length,
                       CollectedEntries& entries);

// Enters every item below the root of an outline whose hash is still
// empty, as otlHashAddItem would item by item in pre-order, each item's
// alias combination aliases first (table by table, in list order), then its
// name and its aliases: the same entries in the same order within each
// bucket. entries holds every item's entries (hash_collect_item); each
// chunk is freed once its entries are placed. Each bucket is sized once for
// its entries and carved from the outline's blocks, filled, and sorted.
// Returns 0 or the allocator's status (the hash then still empty).
Status hash_build(CvnOtlData& outline, CollectedEntries& entries) noexcept;

// Removes the entry of that item and table that holds text itself, else
// the first whose text equals text under the case rule. Returns false when
// there is none.
bool hash_remove(CvnOtlData& outline, const CvnOtlItem* item, std::uint16_t table, const char* text) noexcept;

// Renews the shared flag of every entry of the item from its storage kind;
// called after a hashed item's storage kind changes.
void hash_renew_shared(CvnOtlData& outline, const CvnOtlItem* item) noexcept;

// Removes the item's name, then per alias table its alias and the aliases
// of its combinations.
void hash_remove_item(CvnOtlData& outline, const CvnOtlItem* item) noexcept;

// Removes the entries of one alias table (its alias and combination
// aliases) of the item.
void hash_remove_table(CvnOtlData& outline, const CvnOtlItem* item, std::uint16_t table) noexcept;

// Removes the entries of `first`, the siblings after it and every item
// below them.
void hash_remove_list(CvnOtlData& outline, const CvnOtlItem* first) noexcept;

// After alias table k is deleted: every entry of a later table moves down
// one index (k + 2 becomes k + 1, ...). Entries of table k itself must be
// gone already.
void hash_renumber_after_table(CvnOtlData& outline, std::uint16_t deleted_table) noexcept;

// The general find. The first entry of text's run (entries equal without
// case) that equals text under the case rule and passes the filters:
//   parent_name given: a member name (or an alias when `aliases`, of table
//     index `table` or any for 0) whose item's parent is not the root and
//     bears parent_name (case rule); shared members count;
//   parent_name NULL: the item is not shared, and the entry is a member
//     name when `names`, or an alias of table index `table` (any for 0)
//     when `aliases`;
//   dimension given: the item lies in that dimension.
// table is a hash index: 0 any, k + 1 alias table k. NULL when none.
struct FindFilter {
    const char* parent_name = nullptr;
    bool names = true;
    bool aliases = false;
    std::uint16_t table = 0;
    const CvnOtlItem* dimension = nullptr;
};
CvnOtlItem* general_find(const CvnOtlData& outline, const char* text, const FindFilter& filter) noexcept;
// The same with the text hashed already.
CvnOtlItem* general_find(const CvnOtlData& outline, const HashedName& name,
                         const FindFilter& filter) noexcept;

// Index of the first entry of text's bucket equal to it without case, or
// -1. The bucket is name_bucket(text).
std::int32_t hash_first_equal(const CvnOtlData& outline, const char* text) noexcept;
std::int32_t hash_first_equal(const CvnOtlData& outline, const HashedName& name) noexcept;

// The item's dimension (itself for a dimension), NULL for the root.
const CvnOtlItem* dimension_of(const CvnOtlItem* item) noexcept;

}  // namespace cvn::outline
