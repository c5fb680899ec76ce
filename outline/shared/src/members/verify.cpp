// Verification: the checks of one member (group A: the member alone;
// group B: the member among others), the message of a flag word, the
// currency dimension count, the duplicate scan over the name hash and the
// whole-outline verification with its error list.
#include <cstring>
#include <functional>

#include "blocks.hpp"
#include "combination_text.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "name_rule.hpp"
#include "tree.hpp"
#include "verify.hpp"

namespace cvn::outline {
namespace {

// Checks members and gathers what it finds as bits in a flag word. otlVerifyItem combines the bits
// of group_a and group_b, otlVerifyItems stores them in each item's verify_flags, and
// duplicate_scan then adds its own bits from the name hash. That order matters, because storing
// overwrites and the scan only adds. nxShrOtlVerifyOutline runs the whole sequence, sets the
// outline's verified mark by whether error bits remain, and returns the flagged members as a list.
// otlVerifyMessage turns a flag word into one message number.
constexpr std::uint16_t kShared = 3;
constexpr std::uint16_t kLabelOnly = 2;
constexpr std::uint16_t kAccounts = 1;
constexpr std::uint16_t kTime = 2;
constexpr std::uint16_t kCountry = 3;
// Bits of a member's flags below this one are errors, the rest warnings.
constexpr std::uint32_t kFirstWarning = 0x1000000;
// This bit goes into the outline's flag word, not into a member's verify_flags.
constexpr std::uint32_t kCurrencyTooManyDims = 0x200000;
// The error list grows by this many entries.
constexpr std::uint32_t kListStep = 50;

bool is_dimension(const CvnOtlItem* item) {
    // The root has no parent and fails the first test, which also guards the second. With root,
    // Year and Jan in a line, Year is a dimension and Jan is not.
    return parent_of(item) != nullptr && parent_of(parent_of(item)) == nullptr;
}
bool is_dynamic(const CvnOtlItem* item) {
    return item->info.storage == 4 || item->info.storage == 5;
}

std::uint32_t child_count(const CvnOtlItem* item) {
    std::uint32_t n = 0;
    // Walks the whole sibling chain, so group_b calls it once per member and reuses the result.
    for (const CvnOtlItem* c = first_child(item); c != nullptr; c = next_sibling(c)) ++n;
    return n;
}

// A dimension passes itself as other_than, otherwise it would find its own type. With nullptr any
// dimension of the type counts.
bool has_dimension_of_type(const CvnOtlData& outline, std::uint16_t type, const CvnOtlItem* other_than) {
    for (const CvnOtlItem* d = first_child(outline.root); d != nullptr; d = next_sibling(d)) {
        if (d != other_than && d->info.dimension_type == type) return true;
    }
    return false;
}

// Whether text equals a generation or level name of any dimension.
bool is_gen_or_level_name(const CvnOtlData& outline, const char* text) {
    for (const CvnOtlItem* d = first_child(outline.root); d != nullptr; d = next_sibling(d)) {
        // The names hang off the dimensions, so every dimension's list is searched, not just that
        // of the member being checked.
        for (const CvnLevelNameNode* n = d->names; n != nullptr; n = n->next) {
            if (n->name != nullptr && compare_case_rule(outline, text, n->name) == 0) return true;
        }
    }
    return false;
}

// Tests go on after a hit, so one call reports all problems of the member together.
std::uint32_t group_a(const CvnOtlData& outline, const CvnOtlItem* m, std::uint32_t locale) {
    std::uint32_t f = 0;
    const CvnMemberInfoShort& i = m->info;
    if (!name_valid(locale, i.name)) f |= 0x1;
    const bool dimension = is_dimension(m);
    if (dimension) {
        if (i.dense_sparse > 1) f |= 0x40000;
        const bool currency = outline.outline_type == 1;
        // Type 4 is accepted only in an outline of type 1 and type 5 only outside it. Type 5 in a
        // type 1 outline therefore gives 0x80000.
        if (i.dimension_type > 5 || (i.dimension_type == 4 && !currency) ||
            (i.dimension_type == 5 && currency)) {
            f |= 0x80000;
        }
        if (i.dimension_category > 11) f |= 0x100000;
    }
    // The range applies to every member, while the shared storage is refused for dimensions only.
    if (i.storage > 5 || (dimension && i.storage == kShared)) f |= 0x20000;
    const CvnOtlItem* dim = dimension_of(m);
    // The type is taken from the member's dimension, not from the member's own record.
    if (dim != nullptr && dim->info.dimension_type == kAccounts) {
        if (i.currency_conversion > 2) f |= 0x4;
        if (i.time_balance > 3) f |= 0x8000;
        // skip is judged only beside a valid time_balance: values 7 and 9 give 0x8000 alone,
        // values 2 and 9 give 0x10000.
        if (i.time_balance <= 3 && i.skip > 3) f |= 0x10000;
    }
    for (const CvnSrvAliasSlot& slot : m->aliases) {
        if (slot.alias != nullptr && !name_valid(locale, slot.alias)) {
            f |= 0x8;
            // One bad alias sets the bit, and further ones could add nothing.
            break;
        }
    }
    for (const CvnSrvAliasSlot& slot : m->aliases) {
        for (const CvnMemberPair* p = slot.combinations; p != nullptr; p = p->next) {
            // The two halves of a pair have separate bits, and a missing half counts as bad.
            if (p->first == nullptr || !name_valid(locale, p->first)) f |= 0x10;
            if (p->second == nullptr || check_combination(outline, p->second) != 0) f |= 0x20;
        }
    }
    if (i.storage == kShared && m->attributes != nullptr) f |= 0x800000;
    if (m->formula != nullptr && (i.storage == kShared || i.storage == kLabelOnly)) f |= 0x400000;
    // The member's name, its aliases and its combination aliases are tried in turn, and the search
    // ends at the first match.
    bool named = is_gen_or_level_name(outline, i.name);
    for (const CvnSrvAliasSlot& slot : m->aliases) {
        if (named) break;
        if (slot.alias != nullptr && is_gen_or_level_name(outline, slot.alias)) named = true;
        for (const CvnMemberPair* p = slot.combinations; p != nullptr && !named; p = p->next) {
            if (p->first != nullptr && is_gen_or_level_name(outline, p->first)) named = true;
        }
    }
    // This is the lowest warning bit, so a clash with a generation or level name does not by
    // itself keep the outline unverified.
    if (named) f |= 0x1000000;
    return f;
}

std::uint32_t group_b(const CvnOtlData& outline, const CvnOtlItem* m, std::uint32_t locale) {
    std::uint32_t f = 0;
    const CvnMemberInfoShort& i = m->info;
    const CvnOtlItem* dim = dimension_of(m);
    const std::uint16_t dim_type = dim != nullptr ? dim->info.dimension_type : 0;
    const bool has_currency = i.currency[0] != '\0';
    char currency[CVN_OTL_NAME_SIZE];
    // The copy gets a terminator in its last byte, so name_valid stops inside it even when the
    // field is filled to its end.
    std::memcpy(currency, i.currency, sizeof currency);
    currency[CVN_OTL_NAME_SIZE - 1] = '\0';
    // An empty currency is accepted. Otherwise it is checked in a country dimension, or in an
    // accounts dimension when currency_conversion is 1.
    if (has_currency && ((dim_type == kAccounts && i.currency_conversion == 1) || dim_type == kCountry) &&
        !name_valid(locale, currency)) {
        f |= 0x4;
    }
    // Type 0 may repeat. Two dimensions of type 2 each find the other, so both get 0x40.
    if (is_dimension(m) && i.dimension_type != 0 && has_dimension_of_type(outline, i.dimension_type, m))
        f |= 0x40;
    const std::uint32_t children = child_count(m);
    if (i.storage == kLabelOnly && children == 0) f |= 0x2000;
    // Time balance values 1 to 3 need a time dimension somewhere in the outline, while 0 needs
    // none.
    if (dim_type == kAccounts && i.time_balance >= 1 && i.time_balance <= 3 &&
        !has_dimension_of_type(outline, kTime, nullptr)) {
        f |= 0x80;
    }
    if (i.storage == kShared && children != 0) f |= 0x400;
    if (i.storage == kShared) {
        // The lookup is limited to the member's own dimension, so a member of that name elsewhere
        // does not satisfy it.
        FindFilter shared_lookup;
        shared_lookup.dimension = dim;
        if (general_find(outline, i.name, shared_lookup) == nullptr) f |= 0x800;
    }
    if (is_dynamic(m)) {
        if (m->formula == nullptr && children == 0) f |= 0x20000;
        const CvnOtlItem* parent = parent_of(m);
        // Having no sibling on either side makes the member an only child, which is flagged when
        // its parent is not dynamic itself.
        if (prev_sibling(m) == nullptr && next_sibling(m) == nullptr && parent != nullptr &&
            !is_dynamic(parent)) {
            f |= 0x40000;
        }
        // A hundred children pass and the 101st raises this bit, which lies in the warning range.
        if (children > 100) f |= 0x2000000;
        if (i.level == 2 && children == 0) f |= 0x100000;
    }
    return f;
}

struct BitMessage {
    std::uint32_t bit;
    std::int32_t message;
};
// Ordered by rising bit, because otlVerifyMessage returns the first match. Flags 0x6 give 1060016,
// the message of 0x2. Moving an entry changes which problem is reported.
constexpr BitMessage kMessages[] = {
    {0x1, 1060015},      {0x2, 1060016},      {0x4, 1060017},       {0x8, 1060018},      {0x10, 1060019},
    {0x20, 1060020},     {0x40, 1060021},     {0x80, 1060022},      {0x100, 1060023},    {0x200, 1060024},
    {0x400, 1060025},    {0x800, 1060026},    {0x2000, 1060028},    {0x8000, 1060030},   {0x10000, 1060031},
    {0x20000, 1060032},  {0x40000, 1060033},  {0x80000, 1060021},   {0x100000, 1060034}, {0x200000, 1060049},
    {0x400000, 1060058}, {0x800000, 1060064}, {0x1000000, 1060066},
};

// Resizes the list to room for `capacity` entries (a new zeroed list when
// it is empty); on failure the list keeps its entries and is still owned.
Status grow_list(const CvnSessionBlock& session, std::size_t capacity,
                 Owned<CvnOtlVerifyEntry>& entries) noexcept {
    const std::size_t bytes = capacity * sizeof(CvnOtlVerifyEntry);
    if (!entries) return alloc_record(session, entries, bytes);
    // session_realloc takes a 32-bit size, so a larger one is refused before the cast would cut
    // it.
    if (bytes > 0xFFFFFFFFu) return Status(CVNSD_NO_MEMORY);
    void* block = entries.get();
    if (Status s = cvn::net::session_realloc(session, static_cast<std::uint32_t>(bytes), &block); !s.ok())
        return s;
    (void)entries.release();  // moved or resized in place: block holds it now
    // The old pointer had to be released first, since reset would free it although the
    // reallocation may already have moved the block.
    entries.reset(static_cast<CvnOtlVerifyEntry*>(block));
    return Status();
}

}  // namespace

void duplicate_pairs(
    const CvnOtlData& outline, bool with_case,
    const std::function<void(CvnOtlItem* a, CvnOtlItem* b, std::uint32_t bit)>& each) noexcept {
    if (outline.hash == nullptr) return;
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) {
        const CvnOtlHashBucket& bucket = outline.hash[b];
        // Every pair inside each run of entries equal without case: equal
        // texts may stand in any order within the run.
        std::uint32_t start = 0;
        // Depends on the bucket being sorted without case, which puts equal texts side by side.
        // "a", "A", "b" give the runs 0 to 1 and 2 to 2.
        while (start < bucket.count) {
            std::uint32_t end = start + 1;
            while (end < bucket.count &&
                   compare_nocase(bucket.entries[start].text, bucket.entries[end].text) == 0) {
                ++end;
            }
            for (std::uint32_t x = start; x < end; ++x) {
                // Starting y after x visits each pair once: a run of three entries gives three
                // pairs.
                for (std::uint32_t y = x + 1; y < end; ++y) {
                    const CvnOtlHashEntry& a = bucket.entries[x];
                    const CvnOtlHashEntry& c = bucket.entries[y];
                    // A member whose alias repeats its own name is no duplicate, and a shared
                    // member bears the name of another member by design.
                    if (a.item == c.item || a.item->info.storage == kShared ||
                        c.item->info.storage == kShared) {
                        continue;
                    }
                    // Case is tested pair by pair because exact matches need not be neighbours, as
                    // in "Red", "RED", "Red".
                    if (with_case && compare_exact(a.text, c.text) != 0) continue;
                    std::uint32_t bit = 0;
                    // Table 0 marks a member name and higher numbers the alias tables. Tables 0
                    // and 2 clash with 0x100, while tables 1 and 2 leave bit at 0 and are not
                    // reported.
                    if (a.table == 0 && c.table == 0) {
                        bit = 0x2;
                    } else if (a.table == c.table || a.table == 0 || c.table == 0) {
                        bit = 0x100;
                    }
                    if (bit != 0) each(a.item, c.item, bit);
                }
            }
            start = end;
        }
    }
}

bool duplicate_scan(CvnOtlData& outline) noexcept {
    bool found = false;
    duplicate_pairs(outline, outline.case_sensitive != 0,
                    [&](CvnOtlItem* a, CvnOtlItem* b, std::uint32_t bit) {
                        // Bits are added and never cleared here, so the flags must have been set
                        // afresh by otlVerifyItems before.
                        a->verify_flags |= bit;
                        b->verify_flags |= bit;
                        found = true;
                    });
    return found;
}

}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API uint32_t otlVerifyItem(CvnSessionBlock* session, CVN_HOUTLINE outline, CVN_HMEMBER member,
                                     uint16_t mode) {
    // The root, an item without a parent and an item of generation 0 are not checked and yield no
    // flags.
    if (outline == nullptr || member == nullptr || parent_of(member) == nullptr ||
        member->info.generation == 0) {
        return 0;
    }
    const std::uint32_t locale = session != nullptr ? session->locale_handle : 0;
    switch (mode) {
        case 0:
            return group_a(*outline, member, locale) | group_b(*outline, member, locale);
        case 1:
            return group_a(*outline, member, locale);
        case 2:
            return group_b(*outline, member, locale);
        default:
            return 0;
    }
}

CVNOUTSHR_API uint8_t otlVerifyItems(CvnSessionBlock* session, CVN_HOUTLINE outline, CVN_HMEMBER first) {
    std::uint8_t any = 0;
    for (CvnOtlItem* i = first; i != nullptr; i = preorder_next(i, first, true)) {
        // A plain assignment drops the bits of an earlier run, including those of the duplicate
        // scan.
        i->verify_flags = otlVerifyItem(session, outline, i, 0);
        // Warnings count here as well, so a result of 1 does not yet mean an error.
        if (i->verify_flags != 0) any = 1;
    }
    return any;
}

CVNOUTSHR_API int32_t otlVerifyMessage(uint32_t flags) {
    for (const BitMessage& m : kMessages) {
        if ((flags & m.bit) != 0) return m.message;
    }
    return 0;
}

CVNOUTSHR_API int32_t otlCheckCurrencyDims(CVN_HOUTLINE outline, uint32_t* flags) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (flags == nullptr) return CVNOTL_NULL_ARG;
    std::uint32_t dims = 0;
    // In an outline of type 1 four dimensions pass and five set the bit. Other outline types get 0
    // whatever the count.
    for (const CvnOtlItem* d = first_child(outline->root); d != nullptr; d = next_sibling(d)) ++dims;
    *flags = outline->outline_type == 1 && dims > 4 ? kCurrencyTooManyDims : 0;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlVerifyOutline(CVN_HOUTLINE outline, uint32_t* outline_flags, uint32_t* count,
                                            CvnOtlVerifyEntry** list) {
    if (outline_flags != nullptr) *outline_flags = 0;
    if (count != nullptr) *count = 0;
    if (list != nullptr) *list = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline_flags == nullptr || count == nullptr || list == nullptr || outline->session == nullptr) {
        return CVNOTL_NULL_ARG;
    }
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    // With the hash still pending, the duplicate scan would have no entries to compare.
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    std::uint32_t wide = 0;
    (void)otlCheckCurrencyDims(outline, &wide);
    if (wide != 0) {
        *outline_flags = wide;
        // The call succeeds with an empty list and no member checked, so the caller has to look at
        // outline_flags as well as the status.
        return 0;
    }
    CvnSessionBlock* session = outline->session;
    // Must come before the duplicate scan, whose bits it would otherwise overwrite.
    const bool members = otlVerifyItems(session, outline, first_child(outline->root)) != 0;
    const bool duplicates = duplicate_scan(*outline);
    // The mark stays down until the outcome is known, so a failure while making the list leaves
    // the outline unverified.
    outline->verified = 0;
    if (!members && !duplicates) {
        outline->verified = 1;
        return 0;
    }
    // Errors decide the flag before the list is made, so a failed list can
    // never leave the outline marked verified while it holds errors.
    bool errors = false;
    for (const CvnOtlItem* i = outline->root; i != nullptr; i = preorder_next(i, outline->root, false)) {
        // The mask is 0xFFFFFF, so 0x1000000 alone is a warning while 0x1000002 counts as an
        // error.
        if ((i->verify_flags & (kFirstWarning - 1)) != 0) errors = true;
    }
    // The list is the caller's only once it is complete.
    Owned<CvnOtlVerifyEntry> entries(nullptr, cvn::net::SessionFree{session});
    std::uint32_t n = 0;
    for (CvnOtlItem* i = outline->root; i != nullptr; i = preorder_next(i, outline->root, false)) {
        if (i->verify_flags == 0) continue;
        // True at 0, 50, 100 and so on, just when the list is full. The 51st entry makes room for
        // 100.
        if (n % kListStep == 0) {
            if (Status s = grow_list(*session, std::size_t{n} + kListStep, entries); !s.ok()) return s.code();
        }
        entries.get()[n++] = CvnOtlVerifyEntry{i, i->verify_flags};
    }
    CVN_ASSERT(n != 0);
    // With warnings only, the outline is marked verified and the caller still gets the list.
    outline->verified = errors ? 0 : 1;
    *count = n;
    *list = entries.release();
    return 0;
}
