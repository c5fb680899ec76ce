// Alias tables and members' aliases: the table lookup by name (table 0 for
// an absent or empty name), creating, renaming, clearing and deleting
// tables, getting, setting and deleting a member's alias, and finding a
// member by an alias. Every alias is in the name hash under its table's
// index (table k: k + 1).
#include <cstring>
#include <utility>

#include "aliases.hpp"
#include "blocks.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "name_rule.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

// A table name holds at most 30 bytes: the outline information record
// keeps 31 bytes a name.
constexpr std::size_t kMaxTableNameBytes = CVN_OTL_TABLE_NAME_SIZE - 1;
// Bit that a queried member needs in field_mask1 before its alias can be read.
constexpr std::uint32_t kAliasField = 0x80000;

// Compares without regard to case and includes table 0, so names that differ only in case count as
// the same name.
bool table_name_used(const CvnOtlData& outline, const char* name) {
    for (std::uint16_t t = 0; t < outline.alias_table_count; ++t) {
        if (outline.alias_tables[t] != nullptr && compare_nocase(outline.alias_tables[t], name) == 0)
            return true;
    }
    return false;
}

// Visits the members below the root in preorder, but not the root itself. The callback has no way
// to stop the walk, so one that can fail has to remember the failure and return early for the
// remaining members.
template <class Each>
void each_member(CvnOtlData& outline, Each&& each) {
    CvnOtlItem* root = outline.root;
    for (CvnOtlItem* i = first_child(root); i != nullptr; i = preorder_next(i, root, false)) each(*i);
}

}  // namespace

// Position is 0 both for a missing name and after a failed lookup, so callers have to test the
// status before using it.
Status table_lookup(const CvnOtlData& outline, const char* name, std::uint16_t& position) noexcept {
    position = 0;
    if (!given(name)) return Status();
    for (std::uint16_t t = 0; t < outline.alias_table_count && t < CVN_OTL_MAX_ALIAS_TABLES; ++t) {
        if (outline.alias_tables[t] != nullptr && compare_nocase(outline.alias_tables[t], name) == 0) {
            position = t;
            return Status();
        }
    }
    return Status(CVNOTL_NO_ALIAS_TABLE);
}

// Empties the table in each member but keeps the table and its name. It dereferences
// outline.session, which callers check beforehand.
void clear_table(CvnOtlData& outline, std::uint16_t table) noexcept {
    each_member(outline, [&](CvnOtlItem& i) {
        hash_remove_table(outline, &i, table);
        (void)free_alias_slot(*outline.session, i, table);
    });
}

}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

// The new table takes the next free position at the end, so existing tables keep their positions
// and hash indexes. A missing name is reported with the same code as a name in use.
CVNOUTSHR_API int32_t nxShrOtlCreateAliasTable(CVN_HOUTLINE outline, const char* name) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr || outline->alias_tables == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (!given(name) || table_name_used(*outline, name)) return CVNOTL_TABLE_NAME_USED;
    if (outline->alias_table_count >= CVN_OTL_MAX_ALIAS_TABLES) return CVNOTL_ALIAS_TABLES_FULL;
    if (std::strlen(name) > kMaxTableNameBytes) return CVNOTL_TABLE_NAME_LENGTH;
    char* copy = nullptr;
    // The copy is made before the array or the count changes, so a failed allocation leaves the
    // tables as they were.
    if (Status s = copy_text(*outline->session, name, &copy); !s.ok()) return s.code();
    outline->alias_tables[outline->alias_table_count++] = copy;
    outline->verified = 0;
    return 0;
}

// With merge nonzero, destination entries that have no counterpart in source stay; where both have
// one, source wins. With merge 0 the destination is emptied first.
CVNOUTSHR_API int32_t nxShrOtlCopyAliasTable(CVN_HOUTLINE outline, const char* source,
                                             const char* destination, uint8_t merge) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr || outline->alias_tables == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    std::uint16_t s = 0;
    if (Status st = table_lookup(*outline, source, s); !st.ok()) return st.code();
    std::uint16_t d = 0;
    // Only a name that matches no table leads to creation; a missing destination name resolves to
    // table 0. The second lookup fetches the new position: with three tables before, d becomes 3
    // and its hash index 4.
    if (Status st = table_lookup(*outline, destination, d); st.code() == CVNOTL_NO_ALIAS_TABLE) {
        if (const std::int32_t rc = nxShrOtlCreateAliasTable(outline, destination); rc != 0) return rc;
        if (Status again = table_lookup(*outline, destination, d); !again.ok()) return again.code();
    } else if (!st.ok()) {
        return st.code();
    }
    // Positions are compared rather than names, which catches other spellings and a missing name
    // that stands for table 0. It has to precede the clearing, which would otherwise empty the
    // source.
    if (s == d) return CVNOTL_COPY_ONTO_ITSELF;
    if (merge == 0) clear_table(*outline, d);
    const CvnSessionBlock& session = *outline->session;
    const auto index = static_cast<std::uint16_t>(d + 1);
    // Each member's step either completes or leaves that member as it was,
    // so the hash stays right when an allocation fails part way.
    Status failed;
    each_member(*outline, [&](CvnOtlItem& i) {
        // The walk cannot be stopped, so after the first failure the remaining members are passed
        // over here.
        if (!failed.ok()) return;
        if (const char* alias = i.aliases[s].alias; alias != nullptr) {
            char* text = nullptr;
            failed = copy_text(session, alias, &text);
            if (!failed.ok()) return;
            Owned<char> copy(text, cvn::net::SessionFree{&session});
            // The new alias is entered before the old one is removed, so if this fails the member
            // still has its old alias and the old hash entry.
            failed = hash_insert(session, *outline, &i, index, copy.get());
            if (!failed.ok()) return;
            if (char* old = i.aliases[d].alias; old != nullptr) {
                (void)hash_remove(*outline, &i, index, old);
                // Freed only after the hash removal, which is given this text.
                free_block(session, old);
            }
            i.aliases[d].alias = copy.release();
        }
        for (const CvnMemberPair* p = i.aliases[s].combinations; p != nullptr && failed.ok(); p = p->next) {
            if (p->first == nullptr || p->second == nullptr) continue;
            // Looks for a destination pair with the same alias. Pairs appended earlier in this
            // loop are found too: if source holds A/x and then A/y, the first is appended and the
            // second replaces its text, leaving A/y.
            CvnMemberPair* match = i.aliases[d].combinations;
            while (match != nullptr &&
                   (match->first == nullptr || compare_case_rule(*outline, match->first, p->first) != 0)) {
                match = match->next;
            }
            if (match == nullptr) {
                failed = append_combination(session, *outline, &i, d, p->first, p->second, nullptr);
            } else if (match->second == nullptr ||
                       compare_case_rule(*outline, match->second, p->second) != 0) {
                // Only the combination text changes. The hash holds the alias, match->first, which
                // stays, so no hash update is needed. The old text is freed only once the new copy
                // exists.
                char* text = nullptr;
                failed = copy_text(session, p->second, &text);
                if (failed.ok()) free_block(session, std::exchange(match->second, text));
            }
        }
    });
    // Members completed before the failure keep what was copied to them; there is no undo across
    // the outline.
    if (!failed.ok()) return failed.code();
    outline->verified = 0;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlRenameAliasTable(CVN_HOUTLINE outline, const char* old_name,
                                               const char* new_name) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr || outline->alias_tables == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    std::uint16_t t = 0;
    if (Status s = table_lookup(*outline, old_name, t); !s.ok()) return s.code();
    // A missing old name also resolves to position 0 and is therefore refused here.
    if (t == 0) return CVNOTL_RENAME_DEFAULT_TABLE;
    // The check includes the table being renamed, so a new name that differs from the old one only
    // in case is refused as well.
    if (!given(new_name) || table_name_used(*outline, new_name)) return CVNOTL_TABLE_NAME_USED;
    if (std::strlen(new_name) > kMaxTableNameBytes) return CVNOTL_TABLE_NAME_LENGTH;
    char* copy = nullptr;
    if (Status s = copy_text(*outline->session, new_name, &copy); !s.ok()) return s.code();
    // The old name goes only after the copy succeeded. The position does not change, so member
    // slots and hash entries need no update.
    free_block(*outline->session, outline->alias_tables[t]);
    outline->alias_tables[t] = copy;
    outline->verified = 0;
    return 0;
}

// A missing name clears table 0, which can be cleared although it can be neither renamed nor
// deleted.
CVNOUTSHR_API int32_t nxShrOtlClearAliasTable(CVN_HOUTLINE outline, const char* name) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr || outline->alias_tables == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    std::uint16_t t = 0;
    if (Status s = table_lookup(*outline, name, t); !s.ok()) return s.code();
    clear_table(*outline, t);
    outline->verified = 0;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlDeleteAliasTable(CVN_HOUTLINE outline, const char* name) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr || outline->alias_tables == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    std::uint16_t k = 0;
    if (Status s = table_lookup(*outline, name, k); !s.ok()) return s.code();
    if (k == 0) return CVNOTL_DELETE_DEFAULT_TABLE;
    // Must come before the slots move: the shift overwrites slot k, and the texts it owned could
    // no longer be reached to free them.
    clear_table(*outline, k);
    const std::uint16_t n = outline->alias_table_count;
    // Later tables move down one position in every member, in the hash and
    // in the DTS slots, so each alias stays with its table.
    each_member(*outline, [&](CvnOtlItem& i) {
        // Assigning a slot moves its pointers, not its texts. With n = 4 and k = 1, slot 2 goes to
        // 1 and slot 3 to 2; slot 3 is then reset so that no two slots own the same texts.
        for (std::uint16_t t = k; t + 1 < n; ++t) i.aliases[t] = i.aliases[t + 1];
        i.aliases[n - 1] = CvnSrvAliasSlot{};
    });
    // Follows clear_table, so the deleted table's own entries are gone before those of later
    // tables take over its index.
    hash_renumber_after_table(*outline, k);
    // These slots hold the names as fixed-size byte arrays, so the bytes themselves are moved and
    // the last entry is zeroed.
    for (CvnDtsSlot* slot : outline->dts) {
        if (slot == nullptr) continue;
        for (std::uint16_t t = k; t + 1 < n; ++t)
            std::memcpy(slot->aliases[t], slot->aliases[t + 1], CVN_OTL_TABLE_NAME_SIZE);
        std::memset(slot->aliases[n - 1], 0, CVN_OTL_TABLE_NAME_SIZE);
    }
    // Freed before the loop below overwrites the pointer. After the loop the last two positions
    // can hold the same pointer, which is why position n - 1 is then set to null.
    free_block(*outline->session, outline->alias_tables[k]);
    for (std::uint16_t t = k; t + 1 < n; ++t) outline->alias_tables[t] = outline->alias_tables[t + 1];
    outline->alias_tables[n - 1] = nullptr;
    --outline->alias_table_count;
    outline->verified = 0;
    return 0;
}

// Allowed on a read-only outline. The caller receives a copy allocated through the outline's
// session, not the member's own text.
CVNOUTSHR_API int32_t nxShrOtlGetMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                             char** alias) {
    if (alias != nullptr) *alias = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || alias == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (member->queried != 0 && (member->field_mask1 & kAliasField) == 0) return CVNOTL_FIELD_NOT_AVAILABLE;
    std::uint16_t t = 0;
    if (Status s = table_lookup(*outline, table, t); !s.ok()) return s.code();
    return copy_text(*outline->session, member->aliases[t].alias, alias).code();
}

// Puts the new alias in the member and the hash first, then verifies the member in that state. The
// old text stays allocated until the result is known, so it can be put back without a new copy.
CVNOUTSHR_API int32_t nxShrOtlSetMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                             const char* alias, uint16_t mode) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    // An empty alias does not delete the present one; that is left to nxShrOtlDeleteMemberAlias.
    if (!given(alias)) return CVNOTL_BAD_ALIAS;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    std::uint16_t k = 0;
    if (Status s = table_lookup(*outline, table, k); !s.ok()) return s.code();
    const auto index = static_cast<std::uint16_t>(k + 1);
    // An alias equal to the member's own name needs no search.
    if (compare_case_rule(*outline, alias, member->info.name) != 0) {
        FindFilter f;
        f.names = true;
        f.aliases = true;
        f.table = index;
        const CvnOtlItem* other = general_find(*outline, alias, f);
        // A hit is accepted if it is the member itself, as when its present alias is set again, or
        // a different item with the same name. Any other hit means the alias is taken.
        if (other != nullptr && other != member &&
            compare_case_rule(*outline, other->info.name, member->info.name) != 0) {
            return CVNOTL_ALIAS_IN_USE;
        }
    }
    const CvnSessionBlock& session = *outline->session;
    char* text = nullptr;
    if (Status s = copy_text(session, alias, &text); !s.ok()) return s.code();
    // The member holds the copy only once the change stands.
    Owned<char> copy(text, cvn::net::SessionFree{&session});
    char* old = member->aliases[k].alias;
    // Put the old alias back, in the member and in the hash (its bucket
    // just lost that entry, so it has room again).
    auto restore = [&]() {
        member->aliases[k].alias = old;
        if (old != nullptr) (void)hash_insert(session, *outline, member, index, old);
    };
    if (old != nullptr) (void)hash_remove(*outline, member, index, old);
    // The slot only borrows the text here while copy still owns it. Each failure path calls
    // restore before returning, so the slot no longer points to the text when copy frees it.
    member->aliases[k].alias = copy.get();
    if (Status s = hash_insert(session, *outline, member, index, copy.get()); !s.ok()) {
        restore();
        return s.code();
    }
    // Runs with the new alias already in place, because the member is judged as it would stand
    // after the change.
    const std::uint32_t flags = otlVerifyItem(outline->session, outline, member, mode);
    // A warning alone keeps the change: the status says whether it stands.
    if (const std::int32_t message = otlVerifyMessage(flags); message != 0) {
        (void)hash_remove(*outline, member, index, copy.get());
        restore();
        return message;
    }
    (void)copy.release();
    // The slot owns the new text from the release on, and the old one is no longer needed for
    // restore.
    free_block(session, old);
    outline->verified = 0;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlDeleteMemberAlias(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    std::uint16_t k = 0;
    if (Status s = table_lookup(*outline, table, k); !s.ok()) return s.code();
    char* old = member->aliases[k].alias;
    // Deleting an alias that is not there is an error, not a silent success.
    if (old == nullptr) return CVNOTL_NO_ALIAS;
    (void)hash_remove(*outline, member, static_cast<std::uint16_t>(k + 1), old);
    // The slot is cleared before the text is freed, so the member does not keep a pointer to freed
    // memory.
    member->aliases[k].alias = nullptr;
    free_block(*outline->session, old);
    return 0;
}

// Finding nothing is not an error: the status is 0 and *member is null, so callers have to test
// both.
CVNOUTSHR_API int32_t nxShrOtlFindAlias(CVN_HOUTLINE outline, const char* alias, const char* table,
                                        CVN_HMEMBER* member) {
    if (member != nullptr) *member = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (alias == nullptr || member == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    FindFilter f;
    f.names = false;
    f.aliases = true;
    // Stays 0 when no table is named, which no single table uses since their indexes start at 1.
    f.table = 0;
    // Tested here because table_lookup would turn a missing name into table 0 and so restrict the
    // search to index 1.
    if (given(table)) {
        std::uint16_t k = 0;
        if (Status s = table_lookup(*outline, table, k); !s.ok()) return s.code();
        f.table = static_cast<std::uint16_t>(k + 1);
    }
    *member = general_find(*outline, alias, f);
    return 0;
}
