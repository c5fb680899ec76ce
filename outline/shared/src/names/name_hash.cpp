// The name hash: bucket arithmetic, sorted insertion with growth in steps
// of 200 entries, removal, the rename of many items' name entries at once,
// and the general find over the run of entries equal without case.
#include "name_hash.hpp"

#include <cstring>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "arena.hpp"
#include "cvn/byte_fields.hpp"
#include "blocks.hpp"
#include "item_index.hpp"
#include "name_compare.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

constexpr std::uint32_t kGrowth = 200;

// Binary search without case: an index of an entry equal to the text,
// else -1 with *insert_at the index where it belongs.
std::int32_t search(const CvnOtlHashBucket& b, const HashedName& n,
                    std::uint32_t* insert_at = nullptr) noexcept {
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(b.count) - 1;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        const int c = compare_keyed(n.text, n.key, b.entries[mid]);
        if (c == 0) return static_cast<std::int32_t>(mid);
        if (c < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    if (insert_at != nullptr) *insert_at = static_cast<std::uint32_t>(lo);
    return -1;
}

// The first index of the run of entries equal to the one at `at`.
std::uint32_t run_start(const CvnOtlHashBucket& b, std::uint32_t at, const HashedName& n) noexcept {
    while (at > 0 && compare_keyed(n.text, n.key, b.entries[at - 1]) == 0) --at;
    return at;
}

bool is_shared(const CvnOtlItem* item) noexcept {
    return item->info.storage == 3;
}

// Grows a bucket to `capacity` entries (none when it has them): one carved
// from the outline's blocks moves to a block of its own.
Status grow_bucket(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlHashBucket& b,
                   std::uint64_t capacity) noexcept {
    if (capacity <= b.capacity) return Status();
    if (capacity * sizeof(CvnOtlHashEntry) > 0xFFFFFFFFu) return Status(CVNSD_NO_MEMORY);
    const auto bytes = static_cast<std::uint32_t>(capacity * sizeof(CvnOtlHashEntry));
    const bool carved = arena_owns(&outline, b.entries);
    void* block = carved ? nullptr : b.entries;
    const Status s = block == nullptr ? cvn::net::session_alloc(session, bytes, &block)
                                      : cvn::net::session_realloc(session, bytes, &block);
    if (!s.ok()) return s;
    if (carved) std::memcpy(block, b.entries, b.count * sizeof(CvnOtlHashEntry));
    b.entries = static_cast<CvnOtlHashEntry*>(block);
    b.capacity = static_cast<std::uint32_t>(capacity);
    return Status();
}

bool table_matches(std::uint16_t entry_table, std::uint16_t wanted) noexcept {
    return entry_table != 0 && (wanted == 0 || entry_table == wanted);
}

}  // namespace

std::uint32_t place_in_run(std::uint32_t count, std::uint32_t less, std::uint32_t equal) noexcept {
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(count) - 1;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        if (mid < less) {
            lo = mid + 1;
        } else if (mid >= static_cast<std::int64_t>(less) + equal) {
            hi = mid - 1;
        } else {
            return static_cast<std::uint32_t>(mid - less);
        }
    }
    // Not found: the run is empty and lo is where it begins.
    return 0;
}

namespace {

// A byte's term of the hash value: ASCII upper case below 0x80, 0xFF00 + b
// from 0x80 on.
constexpr std::uint32_t hash_term(std::uint32_t b) noexcept {
    return b < 0x80 ? ((b - 'a' < 26u) ? b - 0x20 : b) : 0xFF00u + b;
}

// The terms of all 256 bytes, looked up instead of worked out per byte.
struct HashTerms {
    std::uint32_t of[256];
    constexpr HashTerms() noexcept : of() {
        for (std::uint32_t b = 0; b < 256; ++b) of[b] = hash_term(b);
    }
};
constexpr HashTerms kHashTerms;

// The hash value of len bytes, a byte at a time from the term table.
inline std::uint32_t hash_bytes(std::uint32_t h, const unsigned char* p, std::size_t len) noexcept {
    const std::uint32_t* t = kHashTerms.of;
    for (std::size_t i = 0; i < len; ++i) h = h * 31u + t[p[i]];
    return h;
}

#ifdef __SSE2__
// 31^k modulo 65536.
constexpr std::int16_t power_of_31(int k) noexcept {
    std::uint32_t p = 1;
    for (int i = 0; i < k; ++i) p = p * 31u % 65536u;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p));
}

// 31^0 to 31^8 modulo 65536, for whole steps and the last one.
constexpr std::uint32_t kPowersOf31[9] = {
    static_cast<std::uint16_t>(power_of_31(0)), static_cast<std::uint16_t>(power_of_31(1)),
    static_cast<std::uint16_t>(power_of_31(2)), static_cast<std::uint16_t>(power_of_31(3)),
    static_cast<std::uint16_t>(power_of_31(4)), static_cast<std::uint16_t>(power_of_31(5)),
    static_cast<std::uint16_t>(power_of_31(6)), static_cast<std::uint16_t>(power_of_31(7)),
    static_cast<std::uint16_t>(power_of_31(8)),
};

// The terms of eight bytes times 31^7 ... 31^0, summed modulo 65536. The
// bytes are widened as signed ones, which gives 0xFF00 + b from 0x80 on,
// and a to z lose 0x20; the products are summed in pairs into 32-bit lanes
// (their low 16 bits are those of the exact sum), then across the lanes.
inline std::uint32_t hash_step(__m128i bytes) noexcept {
    const __m128i wide = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(wide, _mm_set1_epi16('a' - 1)),
                                        _mm_cmplt_epi16(wide, _mm_set1_epi16('z' + 1)));
    const __m128i terms = _mm_sub_epi16(wide, _mm_and_si128(lower, _mm_set1_epi16(0x20)));
    const __m128i powers = _mm_setr_epi16(power_of_31(7), power_of_31(6), power_of_31(5), power_of_31(4),
                                          power_of_31(3), power_of_31(2), power_of_31(1), power_of_31(0));
    __m128i sum = _mm_madd_epi16(terms, powers);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}

// The hash value of len bytes by Horner's rule eight bytes a step
// (h x 31^8 + t0 x 31^7 + ... + t7), all modulo 65536. A text of eight
// bytes or more ends with the step over its last eight bytes, the ones
// already taken cleared (a zero byte's term is 0), after h x 31^r for the
// r bytes that are new; a shorter text goes a byte at a time.
inline std::uint16_t hash_value_of(const unsigned char* p, std::size_t len) noexcept {
    if (len < 8) return static_cast<std::uint16_t>(hash_bytes(0, p, len));
    std::uint32_t h = 0;
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        h = h * kPowersOf31[8] + hash_step(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)));
    }
    if (const std::size_t r = len - i; r != 0) {
        // The last eight bytes, of which the first 8 - r are cleared.
        const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + len - 8));
        const __m128i kept =
            _mm_slli_epi64(_mm_srli_epi64(last, 8 * static_cast<int>(8 - r)), 8 * static_cast<int>(8 - r));
        h = h * kPowersOf31[r] + hash_step(kept);
    }
    return static_cast<std::uint16_t>(h);
}
#else
inline std::uint16_t hash_value_of(const unsigned char* p, std::size_t len) noexcept {
    return static_cast<std::uint16_t>(hash_bytes(0, p, len));
}
#endif

// Eight bytes from p as a big-endian number: the first byte is the most
// significant, so keys order as the texts do.
inline std::uint64_t load_big_endian(const unsigned char* p) noexcept {
    return __builtin_bswap64(load_le<std::uint64_t>(p));
}

// fold_byte on each byte of a word: a byte from 'A' to 'Z' gains 0x20,
// every other byte (0x80 and above included) stays. Each byte's low seven
// bits plus a constant set its top bit when they pass a bound, without a
// carry into the next byte.
inline std::uint64_t fold_word(std::uint64_t x) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kTops = 0x8080808080808080u;
    const std::uint64_t low7 = x & ~kTops;
    const std::uint64_t at_least_a = low7 + kOnes * (0x80 - 'A');
    const std::uint64_t above_z = low7 + kOnes * (0x7F - 'Z');
    const std::uint64_t upper = (at_least_a ^ above_z) & ~x & kTops;
    return x | (upper >> 2);
}

// The entry key of a text of len bytes: bytes 0 to 7 in head, 8 to 13 in
// the low 48 bits of rest, zero past the end, folded.
inline NameKey key_of(const unsigned char* p, std::size_t len) noexcept {
    NameKey k;
    if (len >= kKeyBytes) {
        k.head = load_big_endian(p);
        k.rest = load_big_endian(p + kKeyBytes - 8) & 0xFFFFFFFFFFFFu;
    } else if (len >= 8) {
        k.head = load_big_endian(p);
        const std::size_t r = len - 8;  // bytes 8 to len - 1, 0 to 5 of them
        if (r != 0)
            k.rest = (load_big_endian(p + len - 8) & ((std::uint64_t{1} << (8 * r)) - 1)) << (8 * (6 - r));
    } else if (len != 0) {
        unsigned char head[8] = {};  // zero past the end
        std::memcpy(head, p, len);
        k.head = load_big_endian(head);
    }
    k.head = fold_word(k.head);
    k.rest = fold_word(k.rest);
    return k;
}

}  // namespace

std::uint16_t name_hash_value(const char* text) noexcept {
    return hash_value_of(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

NameKey text_key(const char* text) noexcept {
    return key_of(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

HashedName hash_name(const char* text) noexcept {
    return hash_name(text, std::strlen(text));
}

HashedName hash_name(const char* text, std::size_t len) noexcept {
    HashedName n;
    n.text = text;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    n.bucket = static_cast<std::uint16_t>(hash_value_of(p, len) % CVN_OTL_HASH_BUCKETS);
    n.key = key_of(p, len);
    return n;
}

const CvnOtlItem* dimension_of(const CvnOtlItem* item) noexcept {
    while (parent_of(item) != nullptr && parent_of(parent_of(item)) != nullptr) item = parent_of(item);
    return parent_of(item) != nullptr ? item : nullptr;
}

Status hash_insert(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* item, std::uint16_t table,
                   const char* text) noexcept {
    if (CVN_NEVER(outline.hash == nullptr || text == nullptr)) return Status(CVNOTL_NULL_ARG);
    if (Status s = hash_ready(outline); !s.ok()) {
        // A change whose remove went to the record and whose insert cannot
        // be made puts back what it took out.
        return arena_pending_hash(outline)->revive(item, table, text) ? Status() : s;
    }
    const HashedName n = hash_name(text);
    CvnOtlHashBucket& b = outline.hash[n.bucket];
    std::uint32_t at = 0;
    const std::int32_t equal = search(b, n, &at);
    if (equal >= 0) at = static_cast<std::uint32_t>(equal);
    if (b.count + 1 >= b.capacity) {
        if (Status s = grow_bucket(session, outline, b, std::uint64_t{b.capacity} + kGrowth); !s.ok())
            return s;
    }
    std::memmove(&b.entries[at + 1], &b.entries[at], (b.count - at) * sizeof(CvnOtlHashEntry));
    CvnOtlHashEntry& e = b.entries[at];
    e = CvnOtlHashEntry{};
    e.item = item;
    e.table = static_cast<std::uint8_t>(table);
    e.shared = is_shared(item) ? 1 : 0;
    e.text = text;
    set_entry_key(e, n.key);
    ++b.count;
    return Status();
}

namespace {

// fn(hash index, text) for the texts of one alias table of the item that
// the hash holds: its alias, then its combinations' aliases.
template <class Fn>
void each_table_text(const CvnOtlItem* item, std::uint16_t table, Fn&& fn) noexcept {
    if (table >= CVN_OTL_MAX_ALIAS_TABLES) return;
    const CvnSrvAliasSlot& slot = item->aliases[table];
    const auto index = static_cast<std::uint16_t>(table + 1);
    if (slot.alias != nullptr) fn(index, slot.alias);
    for (const CvnMemberPair* p = slot.combinations; p != nullptr; p = p->next) {
        if (p->first != nullptr) fn(index, p->first);
    }
}

// The index in the bucket n names of the entry of that item and table that
// holds text itself, else of the first whose text equals text under the
// case rule; -1 for none. The entry that holds this very text comes first:
// one member may hold two texts equal under the case rule in one table (an
// alias and a combination alias), and each entry must go with its own text.
std::int32_t entry_of(const CvnOtlData& outline, const CvnOtlHashBucket& b, const HashedName& n,
                      const CvnOtlItem* item, std::uint16_t table) noexcept {
    const std::int32_t equal = search(b, n);
    if (equal < 0) return -1;
    std::int32_t found = -1;
    for (std::uint32_t i = run_start(b, static_cast<std::uint32_t>(equal), n);
         i < b.count && compare_keyed(n.text, n.key, b.entries[i]) == 0; ++i) {
        const CvnOtlHashEntry& e = b.entries[i];
        if (e.item != item || e.table != table) continue;
        if (e.text == n.text) return static_cast<std::int32_t>(i);
        if (found < 0 && compare_case_rule(outline, n.text, e.text) == 0)
            found = static_cast<std::int32_t>(i);
    }
    return found;
}

}  // namespace

bool hash_remove(CvnOtlData& outline, const CvnOtlItem* item, std::uint16_t table,
                 const char* text) noexcept {
    if (outline.hash == nullptr || text == nullptr) return false;
    if (!hash_ready(outline).ok()) return arena_pending_hash(outline)->forget(outline, item, table, text);
    const HashedName n = hash_name(text);
    CvnOtlHashBucket& b = outline.hash[n.bucket];
    const std::int32_t found = entry_of(outline, b, n, item, table);
    if (found < 0) return false;
    const auto i = static_cast<std::uint32_t>(found);
    std::memmove(&b.entries[i], &b.entries[i + 1], (b.count - i - 1) * sizeof(CvnOtlHashEntry));
    --b.count;
    return true;
}

namespace {

// Slots numbered from 0, each free until taken, that finds the k-th free
// one in steps of the logarithm of their number (a Fenwick tree of the
// free counts). Throws std::bad_alloc.
class FreeSlots {
public:
    explicit FreeSlots(std::uint32_t count) : tree_(std::size_t{count} + 1) {
        for (std::uint32_t i = 1; i <= count; ++i) tree_[i] = i & (~i + 1);
        while (top_ * 2 <= count) top_ *= 2;
    }
    // Takes the free slot with k free ones before it and answers it.
    std::uint32_t take(std::uint32_t k) noexcept {
        std::uint32_t at = 0;
        for (std::uint32_t step = top_; step != 0; step >>= 1) {
            if (at + step < tree_.size() && tree_[at + step] <= k) {
                at += step;
                k -= tree_[at];
            }
        }
        for (std::uint32_t i = at + 1; i < tree_.size(); i += i & (~i + 1)) --tree_[i];
        return at;
    }

private:
    std::vector<std::uint32_t> tree_;
    std::uint32_t top_ = 1;
};

// Writes name into the item's name field and makes its new name entry.
CvnOtlHashEntry renamed_entry(CvnOtlItem* item, const char* name, std::size_t length,
                              const NameKey& key) noexcept {
    std::memset(item->info.name, 0, sizeof item->info.name);
    std::memcpy(item->info.name, name, length);
    CvnOtlHashEntry e{};
    e.item = item;
    e.table = 0;
    e.shared = is_shared(item) ? 1 : 0;
    e.text = item->info.name;
    set_entry_key(e, key);
    return e;
}

// Where each one-by-one step of a rename finds the new name's bucket when
// its insert comes: the bucket's entries and where the run of the new name
// begins (its length is the run's before the first step plus the inserts
// made).
struct InsertPlace {
    std::uint32_t entries;
    std::uint32_t start;
};

}  // namespace

Status hash_rename_items(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* const* items,
                         std::uint32_t count, const char* name, bool* renamed) noexcept {
    *renamed = false;
    if (count == 0 || name == nullptr || outline.hash == nullptr || !hash_ready(outline).ok())
        return Status();
    const HashedName n = hash_name(name);
    std::bitset<CVN_OTL_HASH_BUCKETS> left;
    for (std::uint32_t i = 0; i < count; ++i) left.set(name_bucket(items[i]->info.name));
    // Entries leaving the very bucket the new ones join: only where all
    // leave that one bucket (as the namesakes of one name do).
    const bool same_bucket = left.test(n.bucket);
    if (same_bucket && left.count() != 1) return Status();
    CvnOtlHashBucket& to = outline.hash[n.bucket];
    std::uint32_t start = 0;
    std::uint32_t run = 0;
    if (const std::int32_t equal = search(to, n, &start); equal >= 0) {
        start = run_start(to, static_cast<std::uint32_t>(equal), n);
        run = static_cast<std::uint32_t>(equal) - start + 1;
        while (start + run < to.count && compare_keyed(n.text, n.key, to.entries[start + run]) == 0) ++run;
    }
    const std::uint32_t before = to.count;
    const std::size_t length = std::strlen(name);
    try {
        ItemIndex leaving(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (i + 8 < count) leaving.prefetch(items[i + 8]);
            (void)leaving.insert(items[i], i);
        }
        auto leaves = [&](const CvnOtlHashEntry& e) {
            return e.table == 0 && e.item != nullptr && e.text == e.item->info.name &&
                   leaving.find(e.item) != ItemIndex::kNone;
        };
        // In the new name's bucket: the items' entries there, before the run
        // of the new name and in it.
        std::uint32_t here = 0;
        std::uint32_t here_before = 0;
        std::uint32_t here_in_run = 0;
        if (same_bucket) {
            for (std::uint32_t j = 0; j < before; ++j) {
                if (!leaves(to.entries[j])) continue;
                ++here;
                if (j < start) {
                    ++here_before;
                } else if (j < start + run) {
                    ++here_in_run;
                }
            }
            // An item without its entry there, or entries on both sides of
            // the run or in and out of it (not namesakes): one by one.
            if (here != count || (here_before != 0 && here_before != count) ||
                (here_in_run != 0 && here_in_run != count))
                return Status();
        }
        if (here_in_run != 0) {
            // Old and new name equal without case: each step takes an entry
            // out of the run and puts one in, so every insert meets the same
            // bucket and run, one entry short, and puts its entry at the same
            // offset. The run is kept as two lists: the `at` entries before
            // that offset and the rest. A step that takes its entry from the
            // first list moves the head of the second to the end of the
            // first; the new entry becomes the head of the second.
            std::uint64_t capacity = to.capacity;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (before >= capacity) capacity += kGrowth;
            }
            const std::uint32_t at = place_in_run(before - 1, start, run - 1);
            const std::uint32_t nodes = run + count;
            constexpr std::uint32_t kEnd = ItemIndex::kNone;
            std::vector<std::uint32_t> prev(nodes, kEnd);
            std::vector<std::uint32_t> next(nodes, kEnd);
            std::vector<std::uint8_t> in_first(nodes, 0);
            std::vector<std::uint32_t> node_of(count, kEnd);
            std::uint32_t head[2] = {kEnd, kEnd};
            std::uint32_t tail[2] = {kEnd, kEnd};
            auto push_back = [&](int list, std::uint32_t node) {
                prev[node] = tail[list];
                next[node] = kEnd;
                if (tail[list] != kEnd) {
                    next[tail[list]] = node;
                } else {
                    head[list] = node;
                }
                tail[list] = node;
                in_first[node] = list == 0 ? 1 : 0;
            };
            auto push_front = [&](int list, std::uint32_t node) {
                next[node] = head[list];
                prev[node] = kEnd;
                if (head[list] != kEnd) {
                    prev[head[list]] = node;
                } else {
                    tail[list] = node;
                }
                head[list] = node;
                in_first[node] = list == 0 ? 1 : 0;
            };
            auto unlink = [&](std::uint32_t node) {
                const int list = in_first[node] != 0 ? 0 : 1;
                if (prev[node] != kEnd) {
                    next[prev[node]] = next[node];
                } else {
                    head[list] = next[node];
                }
                if (next[node] != kEnd) {
                    prev[next[node]] = prev[node];
                } else {
                    tail[list] = prev[node];
                }
            };
            for (std::uint32_t j = 0; j < run; ++j) {
                push_back(j < at ? 0 : 1, j);
                const CvnOtlHashEntry& e = to.entries[start + j];
                if (leaves(e)) node_of[leaving.find(e.item)] = j;
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t gone = node_of[i];
                const bool from_first = in_first[gone] != 0;
                unlink(gone);
                if (from_first) {
                    const std::uint32_t moved = head[1];
                    unlink(moved);
                    push_back(0, moved);
                }
                push_front(1, run + i);
            }
            std::vector<CvnOtlHashEntry> old_run(to.entries + start, to.entries + start + run);
            if (Status s = grow_bucket(session, outline, to, capacity); !s.ok()) return s;
            // Nothing fails from here on.
            std::uint32_t slot = start;
            for (const int list : {0, 1}) {
                for (std::uint32_t node = head[list]; node != kEnd; node = next[node]) {
                    if (node < run) {
                        to.entries[slot++] = old_run[node];
                    } else {
                        CvnOtlItem* item = items[node - run];
                        to.entries[slot++] = renamed_entry(item, name, length, n.key);
                    }
                }
            }
            *renamed = true;
            return Status();
        }
        // Otherwise the runs lie apart: each step's insert meets the
        // entries and run start its removal and the inserts before it
        // left, and the run as the inserts before it left it.
        auto place = [&](std::uint32_t i) {
            if (!same_bucket) return InsertPlace{before + i, start};
            return InsertPlace{before - 1, here_before != 0 ? start - (i + 1) : start};
        };
        std::uint64_t capacity = to.capacity;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (std::uint64_t{place(i).entries} + 1 >= capacity) capacity += kGrowth;
        }
        const std::uint32_t total = run + count;
        FreeSlots slots(total);
        const std::vector<CvnOtlHashEntry> old_run(to.entries + start, to.entries + start + run);
        if (Status s = grow_bucket(session, outline, to, capacity); !s.ok()) return s;
        // Nothing fails from here on. The name entries leave their buckets,
        // the others keeping their order.
        for (std::size_t k = 0; k < CVN_OTL_HASH_BUCKETS; ++k) {
            if (!left.test(k)) continue;
            CvnOtlHashBucket& b = outline.hash[k];
            std::uint32_t kept = 0;
            for (std::uint32_t i = 0; i < b.count; ++i) {
                if (i + 8 < b.count) leaving.prefetch(b.entries[i + 8].item);
                const CvnOtlHashEntry& e = b.entries[i];
                if (leaves(e)) continue;
                if (kept != i) b.entries[kept] = e;
                ++kept;
            }
            b.count = kept;
        }
        // The run as the inserts leave it: the last insert's entry at the
        // offset its insert gives, each earlier one at its offset among the
        // slots the later ones leave free, and the run's own entries, in
        // their order, in the slots left over.
        const std::uint32_t at = start - here_before;
        std::memmove(&to.entries[at + total], &to.entries[at + run],
                     (to.count - at - run) * sizeof(CvnOtlHashEntry));
        for (std::uint32_t i = count; i-- > 0;) {
            if (i >= 8) __builtin_prefetch(items[i - 8]->info.name, 1);
            const InsertPlace p = place(i);
            const std::uint32_t slot = slots.take(place_in_run(p.entries, p.start, run + i));
            to.entries[at + slot] = renamed_entry(items[i], name, length, n.key);
        }
        for (const CvnOtlHashEntry& e : old_run) to.entries[at + slots.take(0)] = e;
        to.count += count;
    } catch (const std::bad_alloc&) {
        return Status(CVNSD_NO_MEMORY);
    }
    *renamed = true;
    return Status();
}

HashRemovals::HashRemovals(CvnOtlData& outline) noexcept
    : outline_(outline), active_(outline.hash != nullptr && hash_ready(outline).ok()) {}

void HashRemovals::remove(const CvnOtlItem* item, std::uint16_t table, const char* text) noexcept {
    const HashedName n = hash_name(text);
    CvnOtlHashBucket& b = outline_.hash[n.bucket];
    const std::int32_t found = entry_of(outline_, b, n, item, table);
    if (found < 0) return;
    b.entries[found].item = nullptr;
    touched_.set(n.bucket);
}

void HashRemovals::remove_item(const CvnOtlItem* item) noexcept {
    if (!active_ || item == nullptr) return;
    remove(item, 0, item->info.name);
    for (std::uint16_t t = 0; t < CVN_OTL_MAX_ALIAS_TABLES; ++t)
        each_table_text(item, t, [&](std::uint16_t index, const char* text) { remove(item, index, text); });
}

void HashRemovals::finish() noexcept {
    if (!active_) return;
    active_ = false;
    for (std::size_t k = 0; k < CVN_OTL_HASH_BUCKETS; ++k) {
        if (!touched_.test(k)) continue;
        CvnOtlHashBucket& b = outline_.hash[k];
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < b.count; ++i) {
            if (b.entries[i].item == nullptr) continue;
            if (kept != i) b.entries[kept] = b.entries[i];
            ++kept;
        }
        b.count = kept;
    }
    touched_.reset();
}

namespace {

// Sets the flag of the item's entries in the run of text.
void renew_shared_of(CvnOtlData& outline, const CvnOtlItem* item, const char* text,
                     std::uint8_t flag) noexcept {
    const HashedName n = hash_name(text);
    CvnOtlHashBucket& b = outline.hash[n.bucket];
    const std::int32_t equal = search(b, n);
    if (equal < 0) return;
    for (std::uint32_t i = run_start(b, static_cast<std::uint32_t>(equal), n);
         i < b.count && compare_keyed(text, n.key, b.entries[i]) == 0; ++i) {
        if (b.entries[i].item == item) b.entries[i].shared = flag;
    }
}

}  // namespace

void hash_renew_shared(CvnOtlData& outline, const CvnOtlItem* item) noexcept {
    if (outline.hash == nullptr || item == nullptr) return;
    const std::uint8_t flag = is_shared(item) ? 1 : 0;
    // A hash not built yet takes the flags from the storage kinds when it
    // is.
    if (!hash_ready(outline).ok()) return;
    renew_shared_of(outline, item, item->info.name, flag);
    for (const CvnSrvAliasSlot& slot : item->aliases) {
        if (slot.alias != nullptr) renew_shared_of(outline, item, slot.alias, flag);
        for (const CvnMemberPair* p = slot.combinations; p != nullptr; p = p->next) {
            if (p->first != nullptr) renew_shared_of(outline, item, p->first, flag);
        }
    }
}

void hash_remove_table(CvnOtlData& outline, const CvnOtlItem* item, std::uint16_t table) noexcept {
    each_table_text(item, table, [&](std::uint16_t index, const char* text) {
        (void)hash_remove(outline, item, index, text);
    });
}

void hash_remove_item(CvnOtlData& outline, const CvnOtlItem* item) noexcept {
    if (item == nullptr) return;
    (void)hash_remove(outline, item, 0, item->info.name);
    for (std::uint16_t t = 0; t < CVN_OTL_MAX_ALIAS_TABLES; ++t) hash_remove_table(outline, item, t);
}

void hash_remove_list(CvnOtlData& outline, const CvnOtlItem* first) noexcept {
    for (const CvnOtlItem* i = first; i != nullptr; i = preorder_next(i, first, true))
        hash_remove_item(outline, i);
}

void hash_renumber_after_table(CvnOtlData& outline, std::uint16_t deleted_table) noexcept {
    if (outline.hash == nullptr) return;
    const auto index = static_cast<std::uint16_t>(deleted_table + 1);
    if (!hash_ready(outline).ok()) {
        arena_pending_hash(outline)->renumber_after(index);
        return;
    }
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) {
        CvnOtlHashBucket& bucket = outline.hash[b];
        for (std::uint32_t i = 0; i < bucket.count; ++i) {
            if (bucket.entries[i].table > index) --bucket.entries[i].table;
        }
    }
}

std::int32_t hash_first_equal(const CvnOtlData& outline, const HashedName& n) noexcept {
    if (outline.hash == nullptr || n.text == nullptr || !hash_ready(outline).ok()) return -1;
    const CvnOtlHashBucket& b = outline.hash[n.bucket];
    const std::int32_t equal = search(b, n);
    if (equal < 0) return -1;
    return static_cast<std::int32_t>(run_start(b, static_cast<std::uint32_t>(equal), n));
}

std::int32_t hash_first_equal(const CvnOtlData& outline, const char* text) noexcept {
    if (text == nullptr) return -1;
    return hash_first_equal(outline, hash_name(text));
}

CvnOtlItem* general_find(const CvnOtlData& outline, const char* text, const FindFilter& f) noexcept {
    if (text == nullptr) return nullptr;
    return general_find(outline, hash_name(text), f);
}

CvnOtlItem* general_find(const CvnOtlData& outline, const HashedName& n, const FindFilter& f) noexcept {
    // A hash that cannot be built finds nothing; the callers that must
    // tell that from "no such name" have asked hash_ready first.
    if (outline.hash == nullptr || n.text == nullptr || !hash_ready(outline).ok()) return nullptr;
    const char* text = n.text;
    const CvnOtlHashBucket& b = outline.hash[n.bucket];
    const std::int32_t equal = search(b, n);
    if (equal < 0) return nullptr;
    for (std::uint32_t i = run_start(b, static_cast<std::uint32_t>(equal), n);
         i < b.count && compare_keyed(text, n.key, b.entries[i]) == 0; ++i) {
        const CvnOtlHashEntry& e = b.entries[i];
        // Equal without case already: only a case-sensitive outline asks more.
        if (outline.case_sensitive != 0 && compare_exact(text, e.text) != 0) continue;
        CvnOtlItem* item = e.item;
        if (f.parent_name != nullptr) {
            if (e.table != 0 && !(f.aliases && table_matches(e.table, f.table))) continue;
            const CvnOtlItem* parent = parent_of(item);
            if (parent == nullptr || parent_of(parent) == nullptr) continue;
            if (compare_case_rule(outline, parent->info.name, f.parent_name) != 0) continue;
        } else {
            // The entry decides its kind; the item is read only for one that counts.
            const bool as_name = f.names && e.table == 0;
            const bool as_alias = f.aliases && table_matches(e.table, f.table);
            if (!as_name && !as_alias) continue;
            if (e.shared != 0) continue;
        }
        if (f.dimension != nullptr && dimension_of(item) != f.dimension) continue;
        return item;
    }
    return nullptr;
}

}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t otlHashAddItem(CvnSessionBlock* session, CvnOtlData* outline, CvnOtlItem* item) {
    if (session == nullptr || outline == nullptr || item == nullptr) return CVNOTL_NULL_ARG;
    if (Status s = hash_insert(*session, *outline, item, 0, item->info.name); !s.ok()) return s.code();
    const std::uint16_t n = alias_tables_of(*outline);
    for (std::uint16_t t = 0; t < n; ++t) {
        const char* alias = item->aliases[t].alias;
        if (alias == nullptr) continue;
        if (Status s = hash_insert(*session, *outline, item, static_cast<std::uint16_t>(t + 1), alias);
            !s.ok()) {
            return s.code();
        }
    }
    return 0;
}
