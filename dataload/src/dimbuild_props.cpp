// The dimension build's member settings: aliases, property letters,
// formulas, user attributes and currency names and categories, queued as
// transactions while a record is built and applied after its members.
#include <cstring>

#include "dimbuild.hpp"
#include "mbtext32.h"
#include "share_internal.hpp"

namespace cvn::share {
namespace {

// Null and empty text both count as no name, for members and parents alike.
bool filled(const char* name) noexcept {
    return name != nullptr && name[0] != '\0';
}

// The record's own (not shared) add of the member, or NULL.
CvnShrMbrTrans* add_of(BuildContext& c, const char* name) noexcept {
    for (CvnShrMbrTrans* t = c.trans.head; t != nullptr; t = t->next) {
        // The type behind detail depends on kind, so the kind must be tested before the cast.
        if (t->kind != CVNSHR_TRANS_ADD || t->detail == nullptr) continue;
        const auto& add = *static_cast<const CvnShrTransAdd*>(t->detail);
        if ((add.flags & CVNSHR_ADD_SHARED) == 0 && c.compare(add.name, name) == 0) return t;
    }
    return nullptr;
}

// True when the name is a member the record adds or moves (an alias entry
// has no parent).
bool record_member(const BuildContext& c, const char* name) noexcept {
    const NameBucket& b = c.record_names.buckets[name_bucket(name)];
    // The whole bucket is scanned because find_name would return an alias entry of the same name
    // first and hide the member entry behind it.
    for (std::int32_t i = 0; i < b.count; ++i) {
        if (b.entries[i].second != nullptr && c.compare(b.entries[i].name, name) == 0) return true;
    }
    return false;
}

// The member of that name, the instance under the parent when one is
// given and there is one.
Status find_instance(BuildContext& c, const char* name, const char* parent, CVN_HMEMBER* found) {
    *found = nullptr;
    if (filled(parent)) {
        if (Status s = c.otl.find_member_parent_combo(c.outline, name, parent, found); !s.ok()) return s;
    }
    // The fallback searches by name alone, so a member found here is not necessarily under the
    // given parent.
    if (*found == nullptr) {
        if (Status s = c.otl.find_member(c.outline, name, found); !s.ok()) return s;
    }
    return 0;
}

// Checks the alias against the outline and the current record, then queues it; the outline itself
// is changed later by apply_property. A refused alias writes a line and returns 0, so the record
// goes on. Only failing outline, allocation or free calls come back as a status.
Status build_alias(BuildContext& c, const DimEntry& d, const char* member, const char* parent,
                   const char* alias, std::uint16_t position) {
    if (!filled(member)) {
        write_line(c, "Member required for alias %s (%d)", alias, kReasonAliasNoMember);
        return 0;
    }
    CVN_HMEMBER holder = nullptr;
    if (Status s = c.otl.find_alias(c.outline, alias, c.alias_table, &holder); !s.ok()) return s;
    if (holder != nullptr) {
        CvnMemberInfo* info = nullptr;
        if (Status s = c.otl.get_member_info(c.outline, holder, &info); !s.ok()) return s;
        // The result is taken before the block is freed, since the name lies inside it. An alias
        // already held by this same member is no conflict.
        const bool other = c.compare(info->head.name, member) != 0;
        if (Status s = free_block(*c.session, info); !s.ok()) return s;
        if (other) {
            write_line(c, "Alias %s already used for another member (%d)", alias, kReasonAliasUsed);
            return 0;
        }
    }
    // An alias equal to its own member's name skips this test; otherwise the lookup could find the
    // member itself and refuse the alias.
    if (c.compare(alias, member) != 0) {
        CVN_HMEMBER named = nullptr;
        if (Status s = c.otl.find_member(c.outline, alias, &named); !s.ok()) return s;
        // The outline lookup covers members already there; record_member covers those this record
        // has only queued.
        if (named != nullptr || record_member(c, alias)) {
            write_line(c, "Alias %s already used as a member name (%d)", alias, kReasonAliasIsName);
            return 0;
        }
    }
    CVN_HMEMBER m = nullptr;
    if (Status s = find_instance(c, member, parent, &m); !s.ok()) return s;
    // A null m means the member is not in the outline yet, so there is no current alias to compare
    // and the change permission does not apply.
    if (m != nullptr) {
        char* current = nullptr;
        if (Status s = c.otl.get_member_alias(c.outline, m, c.alias_table, &current); !s.ok()) return s;
        // An unchanged alias is dropped without a line, even where changes are not allowed. An
        // existing member without an alias gives false here, so its first alias counts as a change
        // and needs the permission.
        const bool same = current != nullptr && c.compare(current, alias) == 0;
        if (Status s = free_block(*c.session, current); !s.ok()) return s;
        if (same) return 0;
        if (d.allow_property_changes == 0) {
            write_line(c, "Attribute [%s] changes for member [%s] not allowed (%d)", alias, member,
                       kReasonNotAllowed);
            return 0;
        }
    }
    CvnShrMbrTrans* node = nullptr;
    if (Status s =
            make_alias(*c.session, alias, member, filled(parent) ? parent : nullptr, index_of(c, d), &node);
        !s.ok())
        return s;
    place_trans(c.trans, node, position);
    // The missing second name marks the entry as an alias. The level builds refuse a member name
    // whose entry has none, and record_member skips such entries.
    return add_name(*c.session, c.record_names, c.compare, alias, nullptr,
                    static_cast<std::int32_t>(index_of(c, d)), 0);
}

// A result of 0 means the field type is not a setting; build_setting then ignores the field
// without writing a line.
std::uint16_t kind_of(std::int16_t type) noexcept {
    switch (type) {
        case CVNSHR_HDR_ATTRIB:
            return CVNSHR_TRANS_PROPERTIES;
        case CVNSHR_HDR_FORMULA:
            return CVNSHR_TRANS_FORMULA;
        case CVNSHR_HDR_USERATTRIB:
            return CVNSHR_TRANS_UDA;
        case CVNSHR_HDR_CURNAME:
            return CVNSHR_TRANS_CURRENCY_NAME;
        case CVNSHR_HDR_CURCAT:
            return CVNSHR_TRANS_CURRENCY_CATEGORY;
        default:
            return 0;
    }
}

// Queues one setting for a member. As in build_alias, a refusal writes a line and returns 0, and
// the outline is only read here.
Status build_setting(BuildContext& c, const DimEntry& d, std::int16_t type, const char* member,
                     const char* parent, const char* text, PropertyPlace place) {
    const std::uint16_t kind = kind_of(type);
    if (kind == 0) return 0;
    const bool formula = kind == CVNSHR_TRANS_FORMULA;
    if (!filled(member)) {
        if (formula) {
            write_line(c, "Member required for formula %s (%d)", text, kReasonFormulaNoMember);
        } else {
            write_line(c, "Member required for attribute %s (%d)", text, kReasonAttributeNoMember);
        }
        return 0;
    }
    CVN_HMEMBER existing = nullptr;
    // The search ignores the parent, so an instance anywhere in the outline makes the member an
    // existing one.
    if (Status s = c.otl.find_member(c.outline, member, &existing); !s.ok()) return s;
    if (existing != nullptr) {
        // Formulas have their own permission; the other kinds share allow_property_changes.
        // Neither limits a member that is not in the outline yet.
        if (formula && d.allow_formula_changes == 0) {
            write_line(c, "Formula changes for member [%s] not allowed (%d)", member,
                       kReasonFormulaNotAllowed);
            return 0;
        }
        if (!formula && d.allow_property_changes == 0) {
            write_line(c, "Attribute [%s] changes for member [%s] not allowed (%d)", text, member,
                       kReasonNotAllowed);
            return 0;
        }
    }
    const char* under = filled(parent) ? parent : nullptr;
    CvnShrMbrTrans* node = nullptr;
    if (kind == CVNSHR_TRANS_PROPERTIES) {
        // The letters are turned into flags now, so the transaction carries bits and not the text.
        // A text without any known letter still queues a transaction, with flags 0.
        if (Status s = make_properties(*c.session, member, under,
                                       property_letters(c.session->locale_handle, text), &node);
            !s.ok())
            return s;
    } else {
        // Formulas, user attributes, currency names and currency categories share one detail type,
        // which apply_property reads back as CvnShrTransText.
        if (Status s = make_text(*c.session, kind, member, under, text, &node); !s.ok()) return s;
    }
    // A member being added takes its settings right after its add; an
    // existing one, formulas and (outside level builds) user attributes go
    // to the end.
    const bool after_add =
        existing == nullptr && !formula && (kind != CVNSHR_TRANS_UDA || place.attribute_after_add);
    // add_of can still give NULL, for instance when the member's only queued add is a shared one;
    // the setting then goes to the end.
    CvnShrMbrTrans* add = after_add ? add_of(c, member) : nullptr;
    if (add != nullptr) {
        place_trans_after(c.trans, add, node);
    } else {
        place_trans(c.trans, node, kAppend);
    }
    return 0;
}

// Stores the member information changed by `change`; a failure writes the
// line through `failed`.
template <class Change>
Status change_info(BuildContext& c, CVN_HMEMBER m, Change&& change, bool& ok) {
    // ok starts false so that each early return counts as a failure for the caller's message. The
    // returned status carries only what change reports; a missing member or a failed read or store
    // shows in ok alone.
    ok = false;
    if (m == nullptr) return 0;
    OwnedInfo info;
    if (!info_of(c, m, info).ok() || info == nullptr) return 0;
    Status rc = change(*info);
    // The changed information is stored only if change succeeded, so a failing change leaves the
    // outline's copy alone.
    if (rc == 0) ok = c.otl.set_member_info(c.outline, m, info.get(), 0) == 0;
    return rc;
}

}  // namespace

// Turns a text such as "+T" into flags, here 0x1 with kPropT. Letters are matched in upper case
// only, and unknown characters are passed over without a message.
std::uint32_t property_letters(std::uint32_t locale, const char* text) noexcept {
    std::uint32_t flags = 0;
    for (const char* p = text; p != nullptr && *p != '\0';) {
        const char* next = GCNextChar(locale, p, 0);
        // Stops when the step makes no progress, which would otherwise loop forever.
        if (next == nullptr || next <= p) break;
        // Only characters of one byte are compared, so a byte inside a longer character is not
        // mistaken for a letter.
        if (next - p == 1) {
            static constexpr struct {
                char letter;
                std::uint32_t flag;
            } kLetters[] = {{'+', 0x1},
                            {'-', 0x2},
                            {'*', 0x4},
                            {'/', 0x8},
                            {'%', 0x10},
                            {'~', 0x20},
                            {'T', kPropT},
                            {'E', kPropAccountsE},
                            {'F', kPropFirst},
                            {'L', kPropLast},
                            {'A', kPropAverage},
                            {'M', kPropSkipMissing},
                            {'Z', kPropSkipZero},
                            {'B', kPropSkipBoth},
                            {'O', kPropLabelOnly},
                            {'V', kPropDynamicStore},
                            {'X', kPropDynamic},
                            {'N', kPropNeverShare}};
            for (const auto& l : kLetters) {
                if (l.letter != *p) continue;
                // The last operator letter wins.
                if ((l.flag & kPropOperators) != 0) flags &= ~static_cast<std::uint32_t>(kPropOperators);
                flags |= l.flag;
            }
        }
        p = next;
    }
    return flags;
}

Status set_properties(BuildContext& c, CvnMemberInfo& info, std::uint32_t flags, std::uint32_t dimension,
                      const char* name, const char* parent) {
    CvnMemberInfoShort& h = info.head;
    // The bit number is the stored value: '*' is 0x4, bit 2, so consolidation becomes 2, and '~'
    // is 0x20, bit 5, so it becomes 5. Without an operator the member keeps the consolidation it
    // has.
    for (std::uint16_t k = 0; k < 6; ++k) {
        if ((flags & (1u << k)) != 0) h.consolidation = k;
    }
    // Flags only switch these fields on. A letter that is absent leaves the value already in the
    // member information.
    if ((flags & kPropT) != 0) h.flag_t = 1;
    if ((flags & kPropAccountsE) != 0) h.flag_e = 1;
    // The order of the tests decides, not the order in the text: "LF" and "FL" both give 1.
    if ((flags & kPropFirst) != 0) {
        h.time_balance = 1;
    } else if ((flags & kPropLast) != 0) {
        h.time_balance = 2;
    } else if ((flags & kPropAverage) != 0) {
        h.time_balance = 3;
    }
    // The same holds here: "ZM" sets 1, because the test for 'M' comes first.
    if ((flags & kPropSkipMissing) != 0) {
        h.skip = 1;
    } else if ((flags & kPropSkipZero) != 0) {
        h.skip = 2;
    } else if ((flags & kPropSkipBoth) != 0) {
        h.skip = 3;
    }
    // Share options in the order 2, 4, 5, 1, 3: the first present wins;
    // label only and the dynamic ones are set after the last record.
    if ((flags & kPropLabelOnly) != 0) {
        // These options go through queue_share_option instead of into h, so info.storage keeps its
        // value here. With both 'O' and 'X' only option 2 is queued.
        if (Status s = queue_share_option(c, name, parent, 2); !s.ok()) return s;
    } else if ((flags & kPropDynamicStore) != 0) {
        if (Status s = queue_share_option(c, name, parent, 4); !s.ok()) return s;
    } else if ((flags & kPropDynamic) != 0) {
        if (Status s = queue_share_option(c, name, parent, 5); !s.ok()) return s;
    } else if ((flags & kPropNeverShare) != 0) {
        // Reached only without 'O', 'V' and 'X'; this value is written straight into the
        // information that change_info stores.
        h.storage = 1;
    } else if ((flags & kPropShared) != 0) {
        h.storage = 3;
    }
    // The range test comes first, so dims is not read past dim_count. This is only a warning: the
    // fields set above stay set and the member is still stored.
    if ((flags & kPropAccountsOnly) != 0 && (dimension >= c.dim_count || c.dims[dimension].type != 1)) {
        write_line(c, "Warning: Account Only attributes cannot be set in non-Accounts dimensions");
    }
    return 0;
}

// Splits the fields in two groups. Aliases use only alias_position from place, and the other
// settings use only attribute_after_add, which the level builds pass as true and the generation
// builds as false.
Status build_property(BuildContext& c, const DimEntry& d, std::int16_t type, const char* member,
                      const char* parent, const char* text, PropertyPlace place) {
    if (type == CVNSHR_HDR_ALIAS || type == CVNSHR_HDR_DUPGENALIAS || type == CVNSHR_HDR_DUPLEVALIAS) {
        return build_alias(c, d, member, parent, text, place.alias_position);
    }
    return build_setting(c, d, type, member, parent, text, place);
}

// Carries out one queued setting on the outline. A failed outline call writes a line and returns
// 0, so it does not stop the caller from going on; a status comes back only from the change passed
// to change_info.
Status apply_property(BuildContext& c, const CvnShrMbrTrans& t) {
    if (t.detail == nullptr) return 0;
    CVN_HMEMBER m = nullptr;
    if (t.kind == CVNSHR_TRANS_ALIAS) {
        const auto& a = *static_cast<const CvnShrTransAlias*>(t.detail);
        // The chain stops at the first failure, so the alias is not set on a null member;
        // whichever step fails, the same line is written.
        const bool ok = find_instance(c, a.name, a.parent, &m) == 0 && m != nullptr &&
                        c.otl.set_member_alias(c.outline, m, c.alias_table, a.alias, 0) == 0;
        if (!ok)
            write_line(c, "Error adding alias (%s) to member %s (%d)", a.alias, a.name, kReasonAliasFailed);
        return 0;
    }
    if (t.kind == CVNSHR_TRANS_PROPERTIES) {
        const auto& p = *static_cast<const CvnShrTransProperties*>(t.detail);
        bool ok = false;
        if (find_instance(c, p.name, p.parent, &m) == 0) {
            // dim_count serves as an index past the last dimension when there is no member;
            // change_info then returns before set_properties can run.
            const std::uint32_t dim = m != nullptr ? dimension_of(c, m) : c.dim_count;
            const auto set = [&](CvnMemberInfo& info) {
                return set_properties(c, info, p.properties, dim, p.name, p.parent);
            };
            // A status from queue_share_option ends the call here, before the line below is
            // written.
            if (Status s = change_info(c, m, set, ok); !s.ok()) return s;
        }
        if (!ok) write_line(c, "Error adding attributes to member %s (%d)", p.name, kReasonAttribute);
        return 0;
    }
    // Keeps other kinds, such as adds, away from the cast to CvnShrTransText. The test relies on
    // the text kinds being numbered in one run from formula to currency category.
    if (t.kind < CVNSHR_TRANS_FORMULA || t.kind > CVNSHR_TRANS_CURRENCY_CATEGORY) return 0;
    const auto& x = *static_cast<const CvnShrTransText*>(t.detail);
    bool ok = false;
    if (find_instance(c, x.name, x.parent, &m) == 0 && m != nullptr) {
        switch (t.kind) {
            case CVNSHR_TRANS_FORMULA:
                ok = c.otl.set_member_formula(c.outline, m, x.text) == 0;
                break;
            case CVNSHR_TRANS_UDA:
                ok = c.otl.set_user_attribute(c.outline, m, x.text) == 0;
                break;
            // Currency names and categories both land here and write the same currency field, so
            // for one member the transaction applied last decides its text. A category also sets
            // currency_conversion to 1.
            default: {
                const auto set = [&](CvnMemberInfo& info) {
                    copy_name(info.head.currency, x.text);
                    if (t.kind == CVNSHR_TRANS_CURRENCY_CATEGORY) info.head.currency_conversion = 1;
                    return 0;
                };
                if (Status s = change_info(c, m, set, ok); !s.ok()) return s;
                break;
            }
        }
    }
    // ok is also false when the member was not found, so that case gets the same message as a
    // failed call.
    if (ok) return 0;
    switch (t.kind) {
        case CVNSHR_TRANS_FORMULA:
            write_line(c, "Error adding formula (%s) to member %s (%d)", x.text, x.name, kReasonFormula);
            break;
        case CVNSHR_TRANS_UDA:
            write_line(c, "Error adding user attribute (%s) to member %s (%d)", x.text, x.name,
                       kReasonUserAttribute);
            break;
        case CVNSHR_TRANS_CURRENCY_NAME:
            write_line(c, "Error adding currency name (%s) to member %s (%d)", x.text, x.name,
                       kReasonCurrencyName);
            break;
        default:
            write_line(c, "Error adding currency category (%s) to member %s (%d)", x.text, x.name,
                       kReasonCurrencyCategory);
            break;
    }
    return 0;
}

}  // namespace cvn::share
