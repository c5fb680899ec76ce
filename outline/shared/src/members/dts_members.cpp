// Dynamic-time-series members: enabling them at a generation of the time
// dimension, the list of enabled members, and their aliases, kept per
// table position in the eight DTS slots (not in the name hash).
#include <cstring>

#include "aliases.hpp"
#include "blocks.hpp"
#include "name_compare.hpp"
#include "name_rule.hpp"
#include "properties.hpp"

namespace cvn::outline {
namespace {

// A DTS alias holds at most 30 bytes and a NUL.
constexpr std::size_t kMaxDtsAliasBytes = CVN_OTL_TABLE_NAME_SIZE - 1;

// The slot whose member name equals name without case, or NULL.
CvnDtsSlot* dts_slot(const CvnOtlData& outline, const char* name) {
    // A name that given() turns down ends as no slot, so the callers answer CVNOTL_NOT_DTS_MEMBER
    // for it just as for an unknown name.
    if (!given(name)) return nullptr;
    for (CvnDtsSlot* slot : outline.dts) {
        // The slot array may have holes: a NULL entry is passed over, and later entries are still
        // compared.
        if (slot == nullptr) continue;
        char member[CVN_OTL_NAME_SIZE];
        // The copy with a forced NUL bounds the comparison even when the stored name fills its
        // whole field.
        std::memcpy(member, slot->member_name, sizeof member);
        member[CVN_OTL_NAME_SIZE - 1] = '\0';
        if (compare_nocase(member, name) == 0) return slot;
    }
    return nullptr;
}

}  // namespace
}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlGetDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                                const char* table, char** alias) {
    // Cleared before any check, so a caller that ignores the return code finds NULL instead of a
    // stale pointer after a refusal.
    if (alias != nullptr) *alias = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    // The session is required because the returned text is allocated from it. The outline is
    // tested first, so a NULL outline wins over a NULL alias.
    if (alias == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    CvnDtsSlot* slot = dts_slot(*outline, dts_member);
    if (slot == nullptr) return CVNOTL_NOT_DTS_MEMBER;
    std::uint16_t k = 0;
    // Sets k, the table's position, which is the index into the slot's aliases. A failed lookup
    // returns before k is used.
    if (Status s = table_lookup(*outline, table, k); !s.ok()) return s.code();
    char text[CVN_OTL_TABLE_NAME_SIZE];
    std::memcpy(text, slot->aliases[k], sizeof text);
    text[CVN_OTL_TABLE_NAME_SIZE - 1] = '\0';
    return copy_text(*outline->session, text, alias).code();
}

// Replaces the member's alias in one table. The member need not be enabled: the alias lives in the
// slot whatever its state.
CVNOUTSHR_API int32_t nxShrOtlSetDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                                const char* alias, const char* table) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    CvnDtsSlot* slot = dts_slot(*outline, dts_member);
    if (slot == nullptr) return CVNOTL_NOT_DTS_MEMBER;
    // Unlike reading an alias, setting one allocates nothing here, so a missing session is
    // accepted and the name check runs with locale 0.
    const std::uint32_t locale = outline->session != nullptr ? outline->session->locale_handle : 0;
    // The slot's field keeps 30 bytes: a longer alias is refused whole
    // rather than cut.
    if (!given(alias) || !name_valid(locale, alias) || std::strlen(alias) > kMaxDtsAliasBytes)
        return CVNOTL_BAD_ALIAS;
    std::uint16_t k = 0;
    if (Status s = table_lookup(*outline, table, k); !s.ok()) return s.code();
    // Clearing the whole field first drops the tail of a longer old alias: "QTD" written over
    // "Quarter" would otherwise read "QTDrter". It also supplies the NUL, since the copy below
    // leaves it out.
    std::memset(slot->aliases[k], 0, CVN_OTL_TABLE_NAME_SIZE);
    std::memcpy(slot->aliases[k], alias, std::strlen(alias));
    return 0;
}

// Clears the field to zeros; deleting an alias that was never set succeeds as well.
CVNOUTSHR_API int32_t nxShrOtlDeleteDTSMemberAlias(CVN_HOUTLINE outline, const char* dts_member,
                                                   const char* table) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    CvnDtsSlot* slot = dts_slot(*outline, dts_member);
    if (slot == nullptr) return CVNOTL_NOT_DTS_MEMBER;
    std::uint16_t k = 0;
    if (Status s = table_lookup(*outline, table, k); !s.ok()) return s.code();
    std::memset(slot->aliases[k], 0, CVN_OTL_TABLE_NAME_SIZE);
    return 0;
}

// Enabling gives the slot's generation name to a generation of the time dimension; disabling takes
// that name away again. The slot and the enabled count change only after the name operation has
// succeeded, so a failure there leaves both as they were.
CVNOUTSHR_API int32_t nxShrOtlEnableDTSMember(CVN_HOUTLINE outline, const char* dts_member,
                                              uint16_t generation, uint8_t enable) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    const CvnOtlItem* time = time_dimension(*outline);
    if (time == nullptr) return CVNOTL_NO_TIME_DIM;
    CvnDtsSlot* slot = dts_slot(*outline, dts_member);
    if (slot == nullptr) return CVNOTL_NOT_DTS_MEMBER;
    char generation_name[CVN_OTL_NAME_SIZE];
    std::memcpy(generation_name, slot->generation_name, sizeof generation_name);
    generation_name[CVN_OTL_NAME_SIZE - 1] = '\0';
    if (slot->enabled == 0) {
        // Disabling a disabled member succeeds without clearing verified, as nothing changed.
        if (enable == 0) return 0;
        if (const std::int32_t rc = nxShrOtlSetGenName(outline, time->info.name, generation, generation_name);
            rc != 0) {
            return rc;
        }
        // Counted only on the step from disabled to enabled; nxShrOtlGetEnabledDTSMembers sizes
        // its result from this count.
        ++outline->dts_enabled_count;
        slot->generation = generation;
        slot->enabled = enable;
        outline->verified = 0;
        return 0;
    }
    // The member is already enabled: its generation name, stored generation and the count stay,
    // and the generation argument is not used. To move it, disable it first, then enable it at the
    // new generation.
    if (enable != 0) {
        slot->enabled = enable;
        outline->verified = 0;
        return 0;
    }
    const CvnLevelNameNode* named = nullptr;
    // Disabling requires the time dimension to carry this slot's name at exactly the given
    // generation. The comparison is case-sensitive, unlike the member lookup, so a name differing
    // only in case is refused with CVNOTL_DTS_NOT_AT_GENERATION.
    for (const CvnLevelNameNode* n = time->names; n != nullptr && named == nullptr; n = n->next) {
        if (n->kind == CVN_OTL_GEN_NAME && n->number == generation && n->name != nullptr &&
            std::strcmp(n->name, generation_name) == 0) {
            named = n;
        }
    }
    if (named == nullptr) return CVNOTL_DTS_NOT_AT_GENERATION;
    if (const std::int32_t rc = nxShrOtlDeleteGenName(outline, time->info.name, generation); rc != 0)
        return rc;
    // The test keeps a count that is already zero from being taken below it.
    if (outline->dts_enabled_count != 0) --outline->dts_enabled_count;
    slot->generation = 0xFFFF;
    slot->enabled = 0;
    outline->verified = 0;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlGetEnabledDTSMembers(CVN_HOUTLINE outline, uint16_t* count,
                                                   CvnOtlDtsRecord** members) {
    if (count != nullptr) *count = 0;
    if (members != nullptr) *members = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (count == nullptr || members == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    const CvnOtlItem* time = time_dimension(*outline);
    if (time == nullptr) return CVNOTL_NO_TIME_DIM;
    const std::uint16_t enabled = outline->dts_enabled_count;
    std::uint32_t listed = 0;
    CvnOtlNameRecord* names = nullptr;
    if (const std::int32_t rc = nxShrOtlGetGenNames(outline, time->info.name, 1, &listed, &names); rc != 0)
        return rc;
    // Owns the listed names from here on, so each later return, the failed allocation included,
    // frees them through the session.
    Owned<CvnOtlNameRecord> held(names, cvn::net::SessionFree{outline->session});
    // No members is a success: the outputs keep the 0 and NULL set on entry.
    if (enabled == 0) return 0;
    void* block = nullptr;
    if (Status s = alloc_zeroed(*outline->session, enabled * sizeof(CvnOtlDtsRecord), &block); !s.ok())
        return s.code();
    auto* records = static_cast<CvnOtlDtsRecord*>(block);
    std::uint16_t out = 0;
    for (const CvnDtsSlot* slot : outline->dts) {
        // The block has room for the counted members only, so the walk stops there even if further
        // slots are marked enabled.
        if (out >= enabled) break;
        if (slot == nullptr || slot->enabled == 0) continue;
        CvnOtlDtsRecord& r = records[out++];
        std::memcpy(r.name, slot->member_name, sizeof r.name);
        r.name[CVN_OTL_NAME_SIZE - 1] = '\0';
        char generation_name[CVN_OTL_NAME_SIZE];
        std::memcpy(generation_name, slot->generation_name, sizeof generation_name);
        generation_name[CVN_OTL_NAME_SIZE - 1] = '\0';
        // A generation name not among the listed ones: the slot's own
        // generation stands.
        r.generation = slot->generation;
        // The generation is looked up by name, without case, so a changed number shows: a slot
        // storing 2 whose name is now listed with number 3 is reported at 3.
        for (std::uint32_t i = 0; i < listed; ++i) {
            if (compare_nocase(names[i].name, generation_name) == 0) {
                r.generation = names[i].number;
                break;
            }
        }
    }
    *count = enabled;
    *members = records;
    return 0;
}
