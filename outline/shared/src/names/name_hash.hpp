// The name hash of an outline: 997 buckets of entries kept in ignore-case
// order, each entry pointing at an item and at the item's own name or
// alias text (never a copy). Insertion and removal primitives, removal of
// an item's, a subtree's or one table's entries, the renumbering a table
// delete needs, and the general find that the lookups, the name checks and
// verification share.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cvn/status.hpp"
#include "cvnoutshr.h"
#include "name_compare.hpp"
#include "tree.hpp"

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

// Where inserting entries one by one puts a new entry in a bucket of
// `count` entries of which `less` are smaller and `equal` equal to it
// without case: its offset within that run of equal ones (0 for an empty
// run), found by the steps the insert's search takes, without reading the
// bucket.
std::uint32_t place_in_run(std::uint32_t count, std::uint32_t less, std::uint32_t equal) noexcept;

// Enters (item, table, text) in text's bucket. table is 0 for a member
// name, k + 1 for an alias (or combination alias) of alias table k; text
// must be the item's own field and stay there while the entry lives.
// Returns 0 or the allocator's status (the bucket then unchanged).
Status hash_insert(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* item, std::uint16_t table,
                   const char* text) noexcept;

// The entries of an outline's items in the order otlHashAddItem would
// enter them, each hashed once, with the count per bucket: what the build
// sorts into the buckets. Kept in chunks, so that growing never copies what
// is there nor holds more than one chunk beyond the entries.
class CollectedEntries {
public:
    static constexpr std::size_t kChunk = 4096;
    struct Chunk {
        CvnOtlHashEntry entries[kChunk];
        std::uint16_t lengths[kChunk];  // bytes of each text before its NUL
        std::uint16_t buckets[kChunk];  // once hashed
    };

    std::size_t size() const noexcept { return size_; }
    // Appends the entry of (item, table, text), text `length` bytes long.
    // Throws std::bad_alloc when no chunk can be had.
    void add(CvnOtlItem* item, std::uint16_t table, std::uint8_t shared, const char* text,
             std::size_t length) {
        const std::size_t at = size_ % kChunk;
        if (at == 0) chunks_.push_back(std::make_unique_for_overwrite<Chunk>());
        Chunk& chunk = *chunks_.back();
        CvnOtlHashEntry& e = chunk.entries[at];
        e.item = item;
        e.table = static_cast<std::uint8_t>(table);
        e.shared = shared;
        e.text = text;
        chunk.lengths[at] = static_cast<std::uint16_t>(length);
        ++size_;
    }
    // Hashes and keys every entry and counts them per bucket.
    void hash_all() noexcept;
    // After hash_all: the entries of a bucket.
    std::uint32_t in_bucket(std::size_t bucket) const noexcept { return per_bucket_[bucket]; }
    // The chunks in entry order; a chunk's first size() - chunk index x
    // kChunk entries (at most kChunk) are filled.
    const std::vector<std::unique_ptr<Chunk>>& chunks() const noexcept { return chunks_; }

private:
    std::uint32_t per_bucket_[CVN_OTL_HASH_BUCKETS] = {};
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::size_t size_ = 0;
};

// The name hash of an outline read from a file is built when it is first
// needed, not by the read: an outline that is only walked, written or
// closed never pays for it. The reader records the items it reads in file
// order (ReadEntries) and leaves them with the outline (hash_set_pending);
// every primitive below and every lookup first calls hash_ready, which
// builds the hash from them as entering the items one by one in file order
// would have, so no caller sees a difference. Each item stands for its
// name entry; the entries of its aliases and combination aliases are kept
// beside it. An item's name and storage kind are read when the hash is
// built: neither changes before without a call of these primitives (a
// storage change renews the shared flags, which the build takes from the
// storage kind anyway), nor is a recorded text changed or freed without
// one, as the hash's own entries require.
class ReadEntries {
public:
    // Records an item as it is read, its aliases and combinations
    // complete. Throws std::bad_alloc when the record cannot grow.
    void add_item(const CvnOtlData& outline, CvnOtlItem* item) {
        if (count_ % kChunk == 0) grow();
        current_[count_ % kChunk] = Recorded{item, false};
        const std::size_t at = count_++;
        const std::uint16_t tables = alias_tables_of(outline);
        for (std::uint16_t t = 0; t < tables; ++t) {
            if (item->aliases[t].alias != nullptr || item->aliases[t].combinations != nullptr) {
                add_extras(item, tables, at);
                return;
            }
        }
    }
    bool empty() const noexcept { return count_ == 0; }
    // Appends the entries, hashed, to `entries`. Throws std::bad_alloc.
    void expand(CollectedEntries& entries) const;

    // The changes the hash primitives make, made here instead while the
    // hash cannot be built (memory ran out), so that a later build gives
    // what they would have left. hash_remove's: the entry of the item and
    // table that holds text itself, else the first whose text equals it
    // under the case rule.
    bool forget(const CvnOtlData& outline, const CvnOtlItem* item, std::uint16_t table,
                const char* text) noexcept;
    // Puts back an entry of this very item, table and text that forget
    // took out: what a change that fails puts back (its remove done, its
    // insert refused). False when there is none.
    bool revive(const CvnOtlItem* item, std::uint16_t table, const char* text) noexcept;
    // hash_renumber_after_table's.
    void renumber_after(std::uint16_t deleted_index) noexcept;

private:
    static constexpr std::size_t kChunk = 4096;
    // An alias or combination alias entry of the item recorded at `at`.
    struct Extra {
        CvnOtlItem* item;
        const char* text;
        std::size_t at;
        std::uint16_t table;
        bool before_name;  // combination aliases come before the name
        bool taken_out;
    };
    struct Recorded {
        CvnOtlItem* item;
        bool taken_out;  // its name entry
    };
    Recorded& recorded(std::size_t at) const noexcept { return items_[at / kChunk][at % kChunk]; }
    // A new chunk of recorded items.
    void grow();
    // The entries of the item at `at` beside its name.
    void add_extras(CvnOtlItem* item, std::uint16_t tables, std::size_t at);

    std::vector<std::unique_ptr<Recorded[]>> items_;
    Recorded* current_ = nullptr;  // the newest chunk
    std::size_t count_ = 0;
    std::vector<Extra> extras_;
};

void hash_set_pending(CvnOtlData& outline, std::unique_ptr<ReadEntries> entries) noexcept;
// Builds a pending hash; 0, or the allocator's status (the record then
// kept for another try, the hash empty).
Status hash_ready(const CvnOtlData& outline) noexcept;
// Frees the record of a hash never built (the outline goes).
void hash_drop_pending(CvnOtlData& outline) noexcept;

// Enters every item below the root of an outline whose hash is still
// empty, as otlHashAddItem would item by item in pre-order, each item's
// alias combination aliases first (table by table, in list order), then its
// name and its aliases: the same entries in the same order within each
// bucket. entries holds every item's entries, in that order. Each
// bucket is sized once for its entries and carved from the outline's
// blocks, filled, and sorted. Returns 0 or the allocator's status (the hash
// then still empty, entries unchanged).
Status hash_build(CvnOtlData& outline, CollectedEntries& entries) noexcept;

// Removes the entry of that item and table that holds text itself, else
// the first whose text equals text under the case rule. Returns false when
// there is none.
bool hash_remove(CvnOtlData& outline, const CvnOtlItem* item, std::uint16_t table, const char* text) noexcept;

// Gives `count` distinct items, in that order, the name `name` (written
// into their name fields) with their name entries moved as removing the
// entry, writing the name and inserting the entry again, one item after
// the other, would move them; but each bucket an entry leaves is passed
// over once, and the entries that join the new name's bucket are placed
// together where those inserts would have put them, the places worked out
// from the bucket's counts, not by searching it again. Needs the hash
// built and, where an entry leaves the new name's bucket, every entry
// leaving that bucket alone and from one side of the new name's run or
// from within it (as the namesakes of one name do); otherwise answers with
// *renamed false and changes nothing, for the caller to rename one by one.
// A failure (memory) comes before any change.
Status hash_rename_items(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* const* items,
                         std::uint32_t count, const char* name, bool* renamed) noexcept;

// The removals of a pass of deletes (the delete of marked members): an
// entry is marked gone (its item cleared) where hash_remove would take it
// out, and finish takes the marked entries out of each bucket they were
// in at once, keeping the others' order. A bucket of a large outline holds
// hundreds of entries; taking one out shifts half of them, and a pass that
// takes thousands out of the same buckets would shift each bucket once per
// entry. While marks stand the hash is read only by hash_remove and
// each_name_holder, which pass over them, and nothing is inserted; each
// marked entry's text is still read by the search, so the items stay until
// finish. Marks are used only when the hash is built when the pass begins;
// otherwise (active() false) the caller removes as usual.
class HashRemovals {
public:
    explicit HashRemovals(CvnOtlData& outline) noexcept;
    HashRemovals(const HashRemovals&) = delete;
    HashRemovals& operator=(const HashRemovals&) = delete;
    ~HashRemovals() { finish(); }

    bool active() const noexcept { return active_; }
    // hash_remove_item's removals, as marks.
    void remove_item(const CvnOtlItem* item) noexcept;
    // Takes the marked entries out; the hash is as hash_remove_item would
    // have left it. Marks nothing after.
    void finish() noexcept;

private:
    void remove(const CvnOtlItem* item, std::uint16_t table, const char* text) noexcept;

    CvnOtlData& outline_;
    bool active_ = false;
    std::bitset<CVN_OTL_HASH_BUCKETS> touched_;
};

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

// Calls fn(item) for the item of every member name entry (not an alias)
// that equals text under the outline's case rule, shared members included,
// in bucket order. fn must not change the hash. Answers false, having
// called nothing, when the outline has no hash or it cannot be built (the
// caller then searches the tree instead).
template <class Fn>
bool each_name_holder(const CvnOtlData& outline, const char* text, Fn&& fn) {
    if (outline.hash == nullptr || text == nullptr || !hash_ready(outline).ok()) return false;
    const HashedName n = hash_name(text);
    const std::int32_t first = hash_first_equal(outline, n);
    if (first < 0) return true;
    const CvnOtlHashBucket& b = outline.hash[n.bucket];
    for (auto i = static_cast<std::uint32_t>(first);
         i < b.count && compare_keyed(text, n.key, b.entries[i]) == 0; ++i) {
        // The texts of a long run lie in items all over the outline: the
        // one a few entries on is asked for while this one is compared.
        if (i + 8 < b.count) __builtin_prefetch(b.entries[i + 8].text);
        const CvnOtlHashEntry& e = b.entries[i];
        // An entry a pass of deletes marked gone has no item.
        if (e.table != 0 || e.item == nullptr || compare_case_rule(outline, text, e.text) != 0) continue;
        fn(e.item);
    }
    return true;
}

// The item's dimension (itself for a dimension), NULL for the root.
const CvnOtlItem* dimension_of(const CvnOtlItem* item) noexcept;

}  // namespace cvn::outline
