// Member information: the record of a member in the short or long form,
// applying a record with its field rules, the checked change with its
// restore, and single fields of queried and ordinary items.
#include <cstring>

#include "blocks.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "name_rule.hpp"
#include "properties.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

// Sessions at or above this api_version use the long record. For lower ones the note and
// child_count are neither read from a record nor written to one.
constexpr std::uint32_t kLongFormVersion = 0x50000;
constexpr std::uint32_t kInfoFields = 0xFFFF;
constexpr std::uint16_t kShared = 3;
constexpr std::uint16_t kAccounts = 1;
constexpr std::uint16_t kCountry = 3;
// Verification bits that let a change stand in nxShrOtlSetMemberInfo; a single bit outside this
// mask rolls it back.
constexpr std::uint32_t kWarnings = 0x1000000 | 0x2000000;
constexpr std::size_t kNoteSize = sizeof(CvnMemberInfo::note);

// A missing session counts as the short form.
bool long_form(const CvnSessionBlock* session) {
    return session != nullptr && session->api_version >= kLongFormVersion;
}

std::uint32_t live_children(const CvnOtlItem* item) {
    std::uint32_t n = 0;
    for (const CvnOtlItem* c = first_child(item); c != nullptr; c = next_sibling(c)) ++n;
    return n;
}

// Whether a queried item carries the field code.
bool has_field(const CvnOtlItem* item, std::uint32_t code) {
    // An ordinary item passes for every code, so the caller's switch must still refuse codes it
    // does not handle.
    if (item->queried == 0) return true;
    // The top bit selects the second mask and is stripped before the test: 0x80000001 checks bit
    // 0x1 of field_mask2, while 0x20000 is checked as it stands against field_mask1.
    if ((code & 0x80000000u) != 0) return (code & 0x7FFFFFFFu & item->field_mask2) != 0;
    return (code & item->field_mask1) != 0;
}

// A new block holding size bytes of value.
Status new_value(const CvnSessionBlock& session, const void* value, std::size_t size, void** out) {
    // On failure out is left alone; on success the block belongs to whoever receives it.
    void* block = nullptr;
    if (Status s = alloc_zeroed(session, size, &block); !s.ok()) return s;
    std::memcpy(block, value, size);
    *out = block;
    return Status();
}

}  // namespace

// A dimension is a direct child of the root. The root itself has no parent, so the first test
// already rules it out.
bool is_dimension_item(const CvnOtlItem* item) noexcept {
    const CvnOtlItem* parent = parent_of(item);
    return parent != nullptr && parent_of(parent) == nullptr;
}

CvnOtlItem* member_by_name(const CvnOtlData& outline, const char* name) noexcept {
    if (name == nullptr || name[0] == '\0') return nullptr;
    FindFilter f;
    f.names = true;
    return general_find(outline, name, f);
}

// The first match in sibling order wins if several dimensions have type 2.
CvnOtlItem* time_dimension(const CvnOtlData& outline) noexcept {
    for (CvnOtlItem* d = first_child(outline.root); d != nullptr; d = next_sibling(d)) {
        if (d->info.dimension_type == 2) return d;
    }
    return nullptr;
}

std::uint32_t count_attributes(const CvnOtlItem* item) noexcept {
    std::uint32_t n = 0;
    for (const CvnNameNode* a = item != nullptr ? item->attributes : nullptr; a != nullptr; a = a->next) ++n;
    return n;
}

std::uint32_t count_names(const CvnOtlItem* item, std::uint8_t kind) noexcept {
    std::uint32_t n = 0;
    for (const CvnLevelNameNode* a = item != nullptr ? item->names : nullptr; a != nullptr; a = a->next) {
        if (a->kind == kind) ++n;
    }
    return n;
}

// The item must already be linked into the tree, because its dimension decides which fields it may
// keep. If old_note is given, it receives ownership of the replaced note, but only in the long
// form; in the short form it is not written, so the caller must set it to null beforehand.
Status apply_member_info(const CvnOtlData& outline, CvnOtlItem& item, const CvnMemberInfo& record,
                         char** old_note) noexcept {
    const CvnOtlItem* dim = dimension_of(&item);
    if (dim == nullptr) return Status(CVNOTL_NO_DIMENSION);
    const bool with_long = long_form(outline.session);
    const std::uint32_t locale = locale_of(outline);
    // The only allocation comes first, so a failure changes nothing.
    char* note = nullptr;
    if (with_long) {
        char text[kNoteSize];
        copy_cut(locale, text, sizeof text, record.note);
        if (Status s = copy_text(*outline.session, text, &note); !s.ok()) return s;
    }
    const CvnMemberInfoShort& in = record.head;
    CvnMemberInfoShort& out = item.info;
    // Only the dimension item itself carries these three settings. On a member below it they are
    // zeroed, whatever the record holds.
    if (dim == &item) {
        out.dense_sparse = in.dense_sparse;
        out.dimension_type = in.dimension_type;
        out.dimension_category = in.dimension_category;
    } else {
        out.dense_sparse = 0;
        out.dimension_type = 0;
        out.dimension_category = 0;
    }
    out.consolidation = in.consolidation;
    out.flag_t = in.flag_t;
    // Cleared for every member, then filled again only under a country or accounts dimension. A
    // record with currency "USD" applied under a type 2 dimension leaves the field empty.
    std::memset(out.currency, 0, sizeof out.currency);
    out.storage = in.storage;
    // The currency field of a record is read within its 81 bytes.
    char currency[CVN_OTL_NAME_SIZE];
    std::memcpy(currency, in.currency, sizeof currency);
    currency[CVN_OTL_NAME_SIZE - 1] = '\0';
    // Read after the assignments above on purpose: when the item is the dimension itself, this is
    // its new type. A record that turns a dimension into type 1 therefore keeps its accounts
    // fields in the same call.
    const std::uint16_t type = dim->info.dimension_type;
    if (type == kCountry) copy_cut(locale, out.currency, sizeof out.currency, currency);
    if (type == kAccounts) {
        out.currency_conversion = in.currency_conversion;
        copy_cut(locale, out.currency, sizeof out.currency, currency);
        out.flag_e = in.flag_e;
        out.time_balance = in.time_balance;
        out.skip = in.skip;
    } else {
        out.currency_conversion = 0;
        out.time_balance = 0;
        out.skip = 0;
        out.flag_e = 0;
    }
    if (with_long) {
        // Handing the old note over instead of freeing it lets the caller put it back if
        // verification refuses the change.
        if (old_note != nullptr) {
            *old_note = item.note;
        } else {
            free_block(*outline.session, item.note);
        }
        item.note = note;
        item.child_count = record.child_count;
    }
    return Status();
}

}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlGetMemberInfo(CVN_HOUTLINE outline, CVN_HMEMBER member, CvnMemberInfo** info) {
    if (info != nullptr) *info = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || info == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (member->queried != 0 && (member->field_mask1 & kInfoFields) == 0) return CVNOTL_FIELD_NOT_AVAILABLE;
    const bool with_long = long_form(outline->session);
    void* block = nullptr;
    // The short form gets a smaller block, so note and child_count may be touched only behind the
    // with_long test.
    if (Status s = alloc_zeroed(*outline->session,
                                with_long ? sizeof(CvnMemberInfo) : CVN_MEMBER_INFO_SIZE_40, &block);
        !s.ok()) {
        return s.code();
    }
    auto* record = static_cast<CvnMemberInfo*>(block);
    std::memcpy(&record->head, &member->info, sizeof(CvnMemberInfoShort));
    if (with_long) {
        // The note field keeps 255 bytes and a NUL; a longer note is cut
        // at a character boundary.
        copy_cut(locale_of(*outline), record->note, kNoteSize, member->note);
        // An editable outline is counted from its links, so the stored number is not consulted:
        // with 5 stored and 2 children linked, the record says 2.
        record->child_count = outline->read_only != 0 ? member->child_count : live_children(member);
    }
    *info = record;
    return 0;
}

// The record is applied first and verified in place, then either undone by restore or made final
// by freeing the old note. The result is the message for the verification flags on both paths.
CVNOUTSHR_API int32_t nxShrOtlSetMemberInfo(CVN_HOUTLINE outline, CVN_HMEMBER member,
                                            const CvnMemberInfo* info, uint16_t mode) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || info == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (parent_of(member) == nullptr) return CVNOTL_NO_DIMENSION;
    // A shared member cannot become an ordinary one, as it bears the name of another member. The
    // opposite change goes on to verification.
    if (member->info.storage == kShared && info->head.storage != kShared) return CVNOTL_DUPLICATE_NAME;
    const CvnMemberInfoShort saved = member->info;
    const std::uint32_t saved_children = member->child_count;
    const bool with_long = long_form(outline->session);
    char* old_note = nullptr;
    if (Status s = apply_member_info(*outline, *member, *info, &old_note); !s.ok()) return s.code();
    // The hash entries carry the shared flag; verification below already
    // looks members up with the new kind.
    const bool kind_changed = (saved.storage == kShared) != (member->info.storage == kShared);
    if (kind_changed) hash_renew_shared(*outline, member);
    // The old storage must be back before the hash entries are renewed, the same order as on the
    // way in. In the short form the note was never replaced and old_note is still null, so
    // assigning it there would lose the member's note.
    auto restore = [&]() {
        member->info = saved;
        if (kind_changed) hash_renew_shared(*outline, member);
        if (with_long) {
            free_block(*outline->session, member->note);
            member->note = old_note;
            member->child_count = saved_children;
        }
    };
    const std::uint32_t flags = otlVerifyItem(outline->session, outline, member, mode);
    // Flags of 0x1000000 alone leave 0 here and the change stays; 0x1000001 leaves 1 and it is
    // restored.
    if ((flags & ~kWarnings) != 0) {
        restore();
        return otlVerifyMessage(flags);
    }
    // Past this point restore must not run, since the old note it would put back is gone.
    free_block(*outline->session, old_note);
    outline->verified = 0;
    return otlVerifyMessage(flags);
}

// Each value comes back as a newly allocated copy: numbers as the raw bytes of the field,
// neighbours as name text rather than handles.
CVNOUTSHR_API int32_t nxShrOtlGetMemberField(CVN_HOUTLINE outline, CVN_HMEMBER member, uint32_t code,
                                             void** value) {
    if (value != nullptr) *value = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || value == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    // A code with several bits can pass this test, yet the switch takes exact values only: 0x30000
    // on an ordinary item ends in the default case.
    if (code == 0 || code > 0x80000010u || !has_field(member, code)) return CVNOTL_FIELD_NOT_AVAILABLE;
    const CvnSessionBlock& session = *outline->session;
    const bool queried = member->queried != 0;
    const CvnOtlLink* link = nullptr;
    switch (code) {
        case 0x10000:
            return new_value(session, &member->member_index, sizeof member->member_index, value).code();
        case 0x40000:
            return new_value(session, &member->dim_number, sizeof member->dim_number, value).code();
        case 0x80000001u:
            return new_value(session, &member->query_number, sizeof member->query_number, value).code();
        case 0x40000000:
            return new_value(session, &member->query_byte, sizeof member->query_byte, value).code();
        case 0x20000: {
            // The block has the full name size however short the text is, and the last byte is
            // forced to NUL.
            char text[CVN_OTL_NAME_SIZE];
            std::memcpy(text, member->query_text, sizeof text);
            text[CVN_OTL_NAME_SIZE - 1] = '\0';
            return new_value(session, text, sizeof text, value).code();
        }
        // The four link codes only choose a link here; the shared tail below turns it into a name.
        // The default case returns, so link is set whenever the switch is left.
        case 0x100000:
            link = &member->next;
            break;
        case 0x200000:
            link = &member->prev;
            break;
        case 0x400000:
            link = &member->parent;
            break;
        case 0x800000:
            link = &member->child;
            break;
        default:
            return CVNOTL_FIELD_NOT_AVAILABLE;
    }
    const char* name = nullptr;
    // A queried item keeps its neighbour's name in the link itself, while an ordinary item reaches
    // it through the linked item.
    if (queried) {
        name = link->name;
    } else if (link->item != nullptr) {
        name = link->item->info.name;
    }
    // Having no such neighbour is a success with a null value, so callers must check the value as
    // well as the return code.
    if (name == nullptr) return 0;
    char text[CVN_OTL_NAME_SIZE];
    copy_cut(locale_of(*outline), text, sizeof text, name);
    char* copy = nullptr;
    if (Status s = copy_text(session, text, &copy); !s.ok()) return s.code();
    *value = copy;
    return 0;
}
