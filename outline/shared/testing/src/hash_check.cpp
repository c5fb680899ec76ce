// The hash invariant helper.
#include "cvn/outline/hash_check.hpp"

#include <map>
#include <tuple>

#include "name_compare.hpp"
#include "name_hash.hpp"
#include "tree.hpp"

namespace cvn::outline::test {

// Checks an outline's derived data against its tree and returns the differences as lines of text,
// empty when all agrees. The hash check walks the members in pre-order to list the entries there
// should be, crosses them off against the buckets, and reports what is left over on either side.
// It ends with the tail check, so one call covers both. The tail check finds each item's last
// child by following the sibling links and compares it with the stored pointer.
std::string check_tails(const CvnOtlData* outline) {
    std::string faults;
    if (outline == nullptr || outline->root == nullptr) return faults;
    for (const CvnOtlItem* i = outline->root; i != nullptr; i = preorder_next(i, outline->root, false)) {
        const CvnOtlItem* last = first_child(i);
        while (next_sibling(last) != nullptr) last = next_sibling(last);
        if (i->last_child != last) {
            faults += std::string("'") + i->info.name + "' has tail '" +
                      (i->last_child != nullptr ? i->last_child->info.name : "(none)") + "', last child '" +
                      (last != nullptr ? last->info.name : "(none)") + "'\n";
        }
    }
    return faults;
}

std::string check_hash(const CvnOtlData* outline) {
    if (outline == nullptr || outline->hash == nullptr) return "no hash\n";
    // A read outline's hash is built on first use: build it to look at it.
    if (!cvn::outline::hash_ready(*outline).ok()) return "the hash cannot be built\n";
    using Key = std::tuple<const CvnOtlItem*, std::uint16_t, const char*>;
    // The key holds the address of the text, not its characters, so an entry must point at the
    // member's own string; an equal text elsewhere does not count.
    std::map<Key, int> want;
    // The walk starts below the root, so an entry for the root would be reported as not in the
    // tree.
    for (const CvnOtlItem* i = first_child(outline->root); i != nullptr;
         i = preorder_next(i, outline->root, false)) {
        ++want[Key{i, 0, i->info.name}];
        for (std::uint16_t t = 0; t < CVN_OTL_MAX_ALIAS_TABLES; ++t) {
            // Index 0 is the member name, so alias table t is entered as t + 1: table 0 gives
            // index 1.
            const auto index = static_cast<std::uint16_t>(t + 1);
            if (i->aliases[t].alias != nullptr) ++want[Key{i, index, i->aliases[t].alias}];
            for (const CvnMemberPair* p = i->aliases[t].combinations; p != nullptr; p = p->next) {
                if (p->first != nullptr) ++want[Key{i, index, p->first}];
            }
        }
    }
    std::string faults;
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) {
        const CvnOtlHashBucket& bucket = outline->hash[b];
        if (bucket.count != 0 && bucket.count >= bucket.capacity) {
            faults += "bucket " + std::to_string(b) + " has no spare entry\n";
        }
        for (std::uint32_t e = 0; e < bucket.count; ++e) {
            const CvnOtlHashEntry& entry = bucket.entries[e];
            const std::string what =
                std::string("'") + entry.text + "' (table index " + std::to_string(entry.table) + ")";
            if (name_bucket(entry.text) != b) faults += what + " is in bucket " + std::to_string(b) + "\n";
            const NameKey key = name_key(entry.text);
            if (entry.key_head != key.head || entry_key(entry).rest != key.rest)
                faults += what + " has a stale key\n";
            if (entry.shared != (entry.item->info.storage == 3 ? 1 : 0))
                faults += what + " has a stale shared flag\n";
            // Equal neighbours are allowed, as the same text may stand in several tables.
            if (e > 0 && compare_nocase(bucket.entries[e - 1].text, entry.text) > 0)
                faults += what + " is out of order\n";
            auto it = want.find(Key{entry.item, entry.table, entry.text});
            if (it == want.end() || it->second == 0) {
                faults += what + " is not in the tree (or entered twice)\n";
            } else {
                --it->second;
            }
        }
    }
    for (const auto& [key, n] : want) {
        if (n != 0)
            faults += std::string("'") + std::get<2>(key) + "' (table index " +
                      std::to_string(std::get<1>(key)) + ") is missing\n";
    }
    return faults + check_tails(outline);
}

}  // namespace cvn::outline::test
