// The name hash of a read outline in one go, when it is first needed: the
// reader records each item as it reads it (ReadEntries); the build lists
// their entries in the order entering the items one by one would make
// them, hashes and keys each text once and counts the entries per bucket;
// then every bucket's array is carved at once, filled in that order, and
// each bucket sorted. Entering them one by one moves half a bucket per
// entry, which grows with the bucket: a large outline paid for it
// quadratically.
//
// Entries that are equal without case stand in a bucket in the order one
// by one insertion gives them (a binary search puts a new entry at the
// equal entry it meets first). The sort keeps them in entry order; a
// bucket that holds such a run then replays where each of its entries
// would have gone, from how many smaller and equal entries were there at
// the time.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "arena.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"

namespace cvn::outline {
namespace {

// Calls enter(item, table, text) for the entries otlHashAddItem and the
// alias combinations make for one item: its combination aliases table by
// table, then its name, then its aliases.
template <class Enter>
void item_entries(std::uint16_t tables, CvnOtlItem* item, Enter&& enter) {
    for (std::uint16_t t = 0; t < tables; ++t) {
        for (const CvnMemberPair* p = item->aliases[t].combinations; p != nullptr; p = p->next) {
            if (p->first != nullptr) enter(item, static_cast<std::uint16_t>(t + 1), p->first);
        }
    }
    enter(item, 0, item->info.name);
    for (std::uint16_t t = 0; t < tables; ++t) {
        if (item->aliases[t].alias != nullptr)
            enter(item, static_cast<std::uint16_t>(t + 1), item->aliases[t].alias);
    }
}

// a against b without case, as the bucket orders them.
int compare_entries(const CvnOtlHashEntry& a, const CvnOtlHashEntry& b) noexcept {
    return compare_keyed(a.text, entry_key(a), b);
}

// Counts, per run start, of entries already placed: a Fenwick tree.
class Counts {
public:
    void reset(std::size_t n) { tree_.assign(n + 1, 0); }
    void add(std::size_t at) {
        for (std::size_t i = at + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
    }
    // Entries placed at indices below `at`.
    std::uint32_t below(std::size_t at) const {
        std::uint32_t n = 0;
        for (std::size_t i = at; i > 0; i -= i & (~i + 1)) n += tree_[i];
        return n;
    }

private:
    std::vector<std::uint32_t> tree_;
};

// Sorts one bucket whose entries stand in entry order.
class BucketSort {
public:
    void sort(CvnOtlHashEntry* entries, std::uint32_t m) {
        if (m < 2) return;
        if (m <= kInsertionSortMost) {
            insertion_sort(entries, m);
            return;
        }
        if (m <= kPackedMost) {
            packed_order(entries, m);
        } else {
            keyed_order(entries, m);
        }
        bool runs = false;
        for (std::uint32_t k = 1; k < m && !runs; ++k)
            runs = compare_entries(entries[order_[k - 1]], entries[order_[k]]) == 0;
        if (runs) replay(entries, m);
        copy_.assign(entries, entries + m);
        for (std::uint32_t k = 0; k < m; ++k) entries[k] = copy_[order_[k]];
    }

private:
    // The entry indices in sorted order into order_, from sixteen bytes an
    // entry: the key's first eight bytes, then its other six with the
    // entry's index below them, compared as one number; so keys order, and
    // entry order among equal keys. A run of equal keys that do not hold
    // their texts whole is then ordered by the rest of the texts, stably.
    // For a bucket whose indices fit in 16 bits.
    void packed_order(const CvnOtlHashEntry* entries, std::uint32_t m) {
        packed_.resize(m);
        for (std::uint32_t i = 0; i < m; ++i) {
            const NameKey k = entry_key(entries[i]);
            packed_[i] = Packed{k.head, (k.rest << 16) | i};
        }
        std::sort(packed_.begin(), packed_.end(), [](const Packed& a, const Packed& b) {
            return a.high != b.high ? a.high < b.high : a.low < b.low;
        });
        order_.resize(m);
        for (std::uint32_t k = 0; k < m; ++k) order_[k] = static_cast<std::uint32_t>(packed_[k].low & 0xFFFF);
        const auto same_key = [&](std::uint32_t a, std::uint32_t b) {
            return packed_[a].high == packed_[b].high && (packed_[a].low >> 16) == (packed_[b].low >> 16);
        };
        for (std::uint32_t k = 0; k < m;) {
            std::uint32_t end = k + 1;
            while (end < m && same_key(k, end)) ++end;
            if (end - k > 1 && !key_holds_text(entry_key(entries[order_[k]]))) {
                std::stable_sort(
                    order_.begin() + k, order_.begin() + end, [entries](std::uint32_t a, std::uint32_t b) {
                        return compare_nocase(entries[a].text + kKeyBytes, entries[b].text + kKeyBytes) < 0;
                    });
            }
            k = end;
        }
    }

    // The same for any bucket: sorted on the keys, read from the entries
    // once; the texts are read only past equal keys that do not hold them
    // whole, and entry order breaks ties, which gives a stable sort.
    void keyed_order(const CvnOtlHashEntry* entries, std::uint32_t m) {
        keys_.resize(m);
        for (std::uint32_t i = 0; i < m; ++i) keys_[i] = Keyed{entry_key(entries[i]), i};
        std::sort(keys_.begin(), keys_.end(), [entries](const Keyed& a, const Keyed& b) {
            if (a.key.head != b.key.head) return a.key.head < b.key.head;
            if (a.key.rest != b.key.rest) return a.key.rest < b.key.rest;
            if (!key_holds_text(a.key)) {
                const int c =
                    compare_nocase(entries[a.index].text + kKeyBytes, entries[b.index].text + kKeyBytes);
                if (c != 0) return c < 0;
            }
            return a.index < b.index;
        });
        order_.resize(m);
        for (std::uint32_t k = 0; k < m; ++k) order_[k] = keys_[k].index;
    }

    // Buckets of up to this many entries (most of them in all but the
    // largest outlines) are sorted in place by insertion, which needs no
    // keys or copies aside.
    static constexpr std::uint32_t kInsertionSortMost = 24;
    // Buckets of up to this many entries are sorted on packed keys.
    static constexpr std::uint32_t kPackedMost = 0xFFFF;

    // Insertion sort of a small bucket in place: stable, so equal entries
    // stay in entry order. When equal entries meet, the bucket goes back to
    // entry order (each entry's index went along with it) and its runs are
    // replayed as the general sort replays them.
    void insertion_sort(CvnOtlHashEntry* entries, std::uint32_t m) {
        std::uint32_t index[kInsertionSortMost];
        index[0] = 0;
        bool runs = false;
        for (std::uint32_t i = 1; i < m; ++i) {
            const CvnOtlHashEntry e = entries[i];
            const NameKey key = entry_key(e);
            std::uint32_t j = i;
            int c = 0;
            while (j > 0 && (c = compare_keyed(e.text, key, entries[j - 1])) < 0) {
                entries[j] = entries[j - 1];
                index[j] = index[j - 1];
                --j;
            }
            runs = runs || (j > 0 && c == 0);
            entries[j] = e;
            index[j] = i;
        }
        if (!runs) return;
        copy_.assign(entries, entries + m);
        order_.assign(index, index + m);
        for (std::uint32_t k = 0; k < m; ++k) entries[index[k]] = copy_[k];
        replay(entries, m);
        copy_.assign(entries, entries + m);
        for (std::uint32_t k = 0; k < m; ++k) entries[k] = copy_[order_[k]];
    }

    // Rewrites each run of order_ (in entry order now) in the order one by
    // one insertion leaves it.
    void replay(const CvnOtlHashEntry* entries, std::uint32_t m) {
        start_.resize(m);      // by entry: the sorted index where its run starts
        length_.assign(m, 0);  // by run start: the run's length
        for (std::uint32_t k = 0; k < m; ++k) {
            const bool opens = k == 0 || compare_entries(entries[order_[k - 1]], entries[order_[k]]) != 0;
            const std::uint32_t run = opens ? k : start_[order_[k - 1]];
            start_[order_[k]] = run;
            ++length_[run];
        }
        placed_.reset(m);
        seen_.assign(m, 0);
        runs_.assign(m, {});
        for (std::uint32_t i = 0; i < m; ++i) {  // entry order
            const std::uint32_t run = start_[i];
            if (length_[run] > 1) {
                std::vector<std::uint32_t>& list = runs_[run];
                const std::uint32_t at =
                    seen_[run] == 0 ? 0 : place_in_run(i, placed_.below(run), seen_[run]);
                list.insert(list.begin() + at, i);
            }
            ++seen_[run];
            placed_.add(run);
        }
        for (std::uint32_t k = 0; k < m; k += length_[k]) {
            if (length_[k] > 1) std::copy(runs_[k].begin(), runs_[k].end(), order_.begin() + k);
        }
    }

    struct Keyed {
        NameKey key;
        std::uint32_t index;
    };
    struct Packed {
        std::uint64_t high;
        std::uint64_t low;
    };
    std::vector<Packed> packed_;
    std::vector<Keyed> keys_;
    std::vector<std::uint32_t> order_;
    std::vector<CvnOtlHashEntry> copy_;
    std::vector<std::uint32_t> start_;
    std::vector<std::uint32_t> length_;
    std::vector<std::uint32_t> seen_;
    std::vector<std::vector<std::uint32_t>> runs_;
    Counts placed_;
};

}  // namespace

void CollectedEntries::hash_all() noexcept {
    std::size_t left = size_;
    for (auto& chunk : chunks_) {
        const std::size_t n = std::min(left, kChunk);
        for (std::size_t i = 0; i < n; ++i) {
            CvnOtlHashEntry& e = chunk->entries[i];
            const HashedName hashed = hash_name(e.text, chunk->lengths[i]);
            set_entry_key(e, hashed.key);
            chunk->buckets[i] = hashed.bucket;
            ++per_bucket_[hashed.bucket];
        }
        left -= n;
    }
}

void ReadEntries::grow() {
    items_.push_back(std::make_unique_for_overwrite<Recorded[]>(kChunk));
    current_ = items_.back().get();
}

void ReadEntries::add_extras(CvnOtlItem* item, std::uint16_t tables, std::size_t at) {
    item_entries(tables, item, [&](CvnOtlItem* owner, std::uint16_t table, const char* text) {
        if (text == owner->info.name) return;
        const bool combination = text != owner->aliases[table - 1].alias;
        extras_.push_back(Extra{owner, text, at, table, combination, false});
    });
}

void ReadEntries::expand(CollectedEntries& entries) const {
    const auto shared = [](const CvnOtlItem* item) -> std::uint8_t {
        return item->info.storage == 3 ? 1 : 0;
    };
    std::size_t extra = 0;
    const auto add_extras = [&](std::size_t at, bool before_name) {
        for (; extra < extras_.size() && extras_[extra].at == at && extras_[extra].before_name == before_name;
             ++extra) {
            const Extra& x = extras_[extra];
            if (!x.taken_out) entries.add(x.item, x.table, shared(x.item), x.text, std::strlen(x.text));
        }
    };
    for (std::size_t at = 0; at < count_; ++at) {
        add_extras(at, true);
        if (const Recorded& r = recorded(at); !r.taken_out)
            entries.add(r.item, 0, shared(r.item), r.item->info.name, std::strlen(r.item->info.name));
        add_extras(at, false);
    }
}

bool ReadEntries::forget(const CvnOtlData& outline, const CvnOtlItem* item, std::uint16_t table,
                         const char* text) noexcept {
    if (item == nullptr || text == nullptr) return false;
    if (table == 0) {
        // A name entry: one per item.
        for (std::size_t at = 0; at < count_; ++at) {
            Recorded& r = recorded(at);
            if (r.item != item || r.taken_out) continue;
            if (text != item->info.name && compare_case_rule(outline, item->info.name, text) != 0)
                return false;
            r.taken_out = true;
            return true;
        }
        return false;
    }
    Extra* found = nullptr;
    for (Extra& x : extras_) {
        if (x.item != item || x.table != table || x.taken_out) continue;
        if (x.text == text) {
            found = &x;
            break;
        }
        if (found == nullptr && compare_case_rule(outline, x.text, text) == 0) found = &x;
    }
    if (found == nullptr) return false;
    found->taken_out = true;
    return true;
}

bool ReadEntries::revive(const CvnOtlItem* item, std::uint16_t table, const char* text) noexcept {
    if (table == 0) {
        for (std::size_t at = 0; at < count_; ++at) {
            Recorded& r = recorded(at);
            if (r.item != item) continue;
            if (!r.taken_out || text != item->info.name) return false;
            r.taken_out = false;
            return true;
        }
        return false;
    }
    for (Extra& x : extras_) {
        if (x.item == item && x.table == table && x.text == text && x.taken_out) {
            x.taken_out = false;
            return true;
        }
    }
    return false;
}

void ReadEntries::renumber_after(std::uint16_t deleted_index) noexcept {
    for (Extra& x : extras_) {
        if (x.table > deleted_index) --x.table;
    }
}

Status hash_build(CvnOtlData& outline, CollectedEntries& entries) noexcept {
    if (CVN_NEVER(outline.hash == nullptr)) return Status(CVNOTL_NULL_ARG);
    entries.hash_all();
    std::uint64_t room = 0;
    // Room for a few more entries per bucket before the first one grows.
    const auto capacity = [&](int b) {
        const std::uint32_t c = entries.in_bucket(static_cast<std::size_t>(b));
        return c == 0 ? 0 : c + c / 8 + 2;
    };
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) room += capacity(b);
    if (room == 0) return Status();
    if (room > 0xFFFFFFFFu / sizeof(CvnOtlHashEntry)) return Status(CVNSD_NO_MEMORY);
    void* block = nullptr;
    if (Status s = arena_take(outline, room * sizeof(CvnOtlHashEntry), &block); !s.ok()) return s;
    auto* next = static_cast<CvnOtlHashEntry*>(block);
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) {
        if (entries.in_bucket(static_cast<std::size_t>(b)) == 0) continue;
        CvnOtlHashBucket& bucket = outline.hash[b];
        bucket.entries = next;
        bucket.capacity = capacity(b);
        bucket.count = 0;
        next += bucket.capacity;
    }
    // Each bucket takes its entries in entry order.
    std::size_t left = entries.size();
    for (const auto& chunk : entries.chunks()) {
        const std::size_t n = std::min(left, CollectedEntries::kChunk);
        for (std::size_t i = 0; i < n; ++i) {
            CvnOtlHashBucket& bucket = outline.hash[chunk->buckets[i]];
            bucket.entries[bucket.count++] = chunk->entries[i];
        }
        left -= n;
    }
    try {
        BucketSort sort;
        for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b)
            sort.sort(outline.hash[b].entries, outline.hash[b].count);
    } catch (const std::bad_alloc&) {
        for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) outline.hash[b] = CvnOtlHashBucket{};
        return Status(CVNSD_NO_MEMORY);
    }
    return Status();
}

void hash_set_pending(CvnOtlData& outline, std::unique_ptr<ReadEntries> entries) noexcept {
    if (!entries || entries->empty()) return;
    CVN_ASSERT(arena_pending_hash(outline) == nullptr && outline.arena != nullptr);
    arena_set_pending_hash(outline, entries.release());
}

Status hash_ready(const CvnOtlData& outline) noexcept {
    ReadEntries* pending = arena_pending_hash(outline);
    if (pending == nullptr) return Status();
    // Building the hash changes nothing a caller can see but the time it
    // takes, so even a lookup on a const outline may do it.
    auto& data = const_cast<CvnOtlData&>(outline);
    try {
        CollectedEntries entries;
        pending->expand(entries);
        if (Status s = hash_build(data, entries); !s.ok()) return s;
    } catch (const std::bad_alloc&) {
        return Status(CVNSD_NO_MEMORY);
    }
    arena_set_pending_hash(data, nullptr);
    delete pending;
    return Status();
}

void hash_drop_pending(CvnOtlData& outline) noexcept {
    ReadEntries* pending = arena_pending_hash(outline);
    if (pending == nullptr) return;
    arena_set_pending_hash(outline, nullptr);
    delete pending;
}

}  // namespace cvn::outline
