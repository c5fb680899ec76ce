// The generation builds (methods 1 and 7) and level builds (methods 5 and
// 8): path slots filled field by field, the DUPGEN chain of shared members,
// the DUPLEVEL second names, and the level path whose additions are placed
// so that parents are always added before their children.
#include <cstring>

#include "dimbuild.hpp"
#include "share_internal.hpp"

namespace cvn::share {
namespace {

// The path slot of index i, or NULL past the slots (numbers that come from
// the data never reach past them).
PathSlot* slot_at(DimEntry& d, std::int64_t i) noexcept {
    if (d.slots == nullptr || i < 0 || i > static_cast<std::int64_t>(d.depth)) return nullptr;
    return &d.slots[i];
}

const char* filled(const char* name) noexcept {
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

// Checks member under parent: a new one is queued at the position, one
// that is there (or moved there) passes, the others refuse the record.
Status place_member(BuildContext& c, DimEntry& d, const char* member, const char* parent, std::uint32_t flags,
                    std::uint16_t position, std::int32_t generation, bool& rejected) {
    int state = kStateExists;
    if (Status s = check_member(c, d, member, parent, state); !s.ok()) return s;
    if (state == kStateNew) return queue_add(c, d, member, parent, flags, position, generation);
    if (state != kStateExists && state != kStateMoved) {
        refuse_state(c, d, state, member, parent, true);
        rejected = true;
    }
    return 0;
}

// Shares member under parent when it is new there or lives under another
// parent; never under itself. The check does not move it: the record just
// placed it where it belongs.
Status share_under(BuildContext& c, DimEntry& d, const char* member, const char* parent,
                   std::uint16_t position) {
    if (c.compare(member, parent) == 0) return 0;
    int state = kStateExists;
    if (Status s = check_member(c, d, member, parent, state, false); !s.ok()) return s;
    if (state == kStateNew || state == kStateOtherParent) {
        return queue_add(c, d, member, parent, CVNSHR_ADD_SHARED, position);
    }
    return 0;
}

void empty_chain(DimEntry& d) noexcept {
    if (d.chains != nullptr) std::memset(d.chains, 0, kNameSize * d.chain_count);
}

// The member at generation n shared under every chain member.
Status share_along_chain(BuildContext& c, DimEntry& d, const char* member) {
    for (std::uint16_t k = 0; d.chains != nullptr && k < d.chain_count; ++k) {
        if (d.chains[k][0] == '\0') continue;
        if (Status s = share_under(c, d, member, d.chains[k], kAppend); !s.ok()) return s;
    }
    return 0;
}

// The parent of generation n: the dimension for 2, the member of
// generation n - 1 when there is one; else NULL.
const char* generation_parent(DimEntry& d, std::int64_t n) noexcept {
    if (n == 2) return d.name;
    if (n < 3) return nullptr;
    const PathSlot* above = slot_at(d, n - 1);
    return above != nullptr ? filled(above->name) : nullptr;
}

// A GEN field without parent: the member must be there at generation n.
Status existing_generation(BuildContext& c, DimEntry& d, std::int64_t n, const char* text, bool& rejected) {
    CVN_HMEMBER found = nullptr;
    if (Status s = c.otl.find_member(c.outline, text, &found); !s.ok()) return s;
    if (found == nullptr) return unknown_member(c, text);
    if (dimension_of(c, found) != index_of(c, d)) {
        refuse_state(c, d, kStateOtherDimension, text, nullptr, true);
        rejected = true;
        return 0;
    }
    CvnMemberInfo* info = nullptr;
    if (Status s = c.otl.get_member_info(c.outline, found, &info); !s.ok()) return s;
    const std::int64_t generation = info->head.generation;
    if (Status s = free_block(*c.session, info); !s.ok()) return s;
    PathSlot* slot = slot_at(d, n);
    if (generation != n || slot == nullptr) {
        write_line(c, "Incorrect Generation For Member %s (%d)", text, kReasonGeneration);
        rejected = true;
        return 0;
    }
    copy_name(slot->name, text);
    if (d.update_mode == 3) {
        if (Status s = c.otl.mark_mbr_by_handle(c.outline, found, 0); !s.ok()) return s;
    }
    return n >= 3 ? share_along_chain(c, d, text) : 0;
}

Status generation_field(BuildContext& c, DimEntry& d, std::int64_t n, const char* text, bool& rejected) {
    const char* parent = generation_parent(d, n);
    PathSlot* slot = slot_at(d, n);
    if (parent == nullptr || slot == nullptr) {
        if (Status s = existing_generation(c, d, n, text, rejected); !s.ok()) return s;
    } else {
        if (Status s = place_member(c, d, text, parent, 0, kAppend, static_cast<std::int32_t>(n), rejected);
            !s.ok())
            return s;
        if (!rejected) {
            copy_name(slot->name, text);
            if (n >= 3) {
                if (Status s = share_along_chain(c, d, text); !s.ok()) return s;
            }
        }
    }
    empty_chain(d);
    return 0;
}

Status duplicate_generation(BuildContext& c, DimEntry& d, std::int64_t n, const char* text, bool& rejected) {
    const char* parent = generation_parent(d, n);
    if (parent == nullptr) return unknown_member(c, text);
    char(*free_chain)[kNameSize] = nullptr;
    for (std::uint16_t k = 0; d.chains != nullptr && k < d.chain_count && free_chain == nullptr; ++k) {
        if (d.chains[k][0] == '\0') free_chain = &d.chains[k];
    }
    if (free_chain == nullptr) {
        // More DUPGEN values than the dimension has chain buffers.
        write_line(c, "Incorrect Generation For Member %s (%d)", text, kReasonGeneration);
        rejected = true;
        return 0;
    }
    if (Status s = place_member(c, d, text, parent, CVNSHR_ADD_OPERATOR5, kAppend,
                                static_cast<std::int32_t>(n), rejected);
        !s.ok())
        return s;
    if (!rejected) copy_name(*free_chain, text);
    return 0;
}

// The level slot's member under the new member one level up.
Status level_field(BuildContext& c, DimEntry& d, std::int64_t l, const char* text, bool& rejected) {
    PathSlot* slot = slot_at(d, l);
    if (slot == nullptr) return 0;
    if (l == 0) {
        copy_name(slot->name, text);
        d.level_index = 0;
        d.level_start = 1;
        c.level_position = kAppendMarkPoint;
        return 0;
    }
    PathSlot& below = d.slots[l - 1];
    if (below.name[0] == '\0') return unknown_member(c, text);
    if (l == 1 && d.level_index > 0) {
        // A second path in the record: the first one's top goes in first.
        if (Status s = finish_level_path(c, d, rejected); !s.ok()) return s;
        if (rejected) return 0;
        if (Status s = share_under(c, d, d.slots[0].name, text, kAppendMarkPoint); !s.ok()) return s;
    } else {
        if (Status s = place_member(c, d, below.name, text, 0, c.level_position, 0, rejected); !s.ok())
            return s;
        if (rejected) return 0;
    }
    copy_name(slot->name, text);
    d.level_index = static_cast<std::uint32_t>(l);
    return 0;
}

Status duplicate_level(BuildContext& c, DimEntry& d, std::int64_t l, const char* text, bool& rejected) {
    PathSlot* slot = slot_at(d, l);
    if (l == 0 || slot == nullptr || d.slots[l - 1].name[0] == '\0') {
        write_line(c, "Member required for DupLevel in Level Builds (%d)", kReasonDupLevel);
        rejected = true;
        return 0;
    }
    const std::uint32_t dim = index_of(c, d);
    if (const NameEntry* e = find_name(c.record_names, c.compare, text); e != nullptr) {
        // Placed by this record already: as a member of this dimension it
        // is not added twice.
        if (e->second == nullptr) {
            refuse_state(c, d, kStateAliasInRecord, text, nullptr, true);
            rejected = true;
            return 0;
        }
        if (static_cast<std::uint32_t>(e->dimension) != dim) {
            refuse_state(c, d, kStateOtherDimension, text, nullptr, true);
            rejected = true;
            return 0;
        }
    } else {
        CVN_HMEMBER found = nullptr;
        if (Status s = find_by_name_or_alias(c, text, &found); !s.ok()) return s;
        if (found == nullptr) {
            if (Status s = queue_add(c, d, text, d.name, CVNSHR_ADD_OPERATOR5, c.level_position); !s.ok())
                return s;
        } else if (dimension_of(c, found) != dim) {
            refuse_state(c, d, kStateOtherDimension, text, nullptr, true);
            rejected = true;
            return 0;
        } else if (d.update_mode == 3) {
            if (Status s = c.otl.mark_mbr_by_handle(c.outline, found, 0); !s.ok()) return s;
        }
    }
    if (Status s = share_under(c, d, d.slots[l - 1].name, text, kAppend); !s.ok()) return s;
    copy_name(slot->second, text);
    return 0;
}

}  // namespace

Status build_generation(BuildContext& c, DimEntry& d, std::int16_t type, std::int64_t n, const char* text,
                        bool& rejected) {
    switch (type) {
        case CVNSHR_HDR_GEN:
            return generation_field(c, d, n, text, rejected);
        case CVNSHR_HDR_DUPGEN:
            return duplicate_generation(c, d, n, text, rejected);
        case CVNSHR_HDR_DUPGENALIAS: {
            const char* last = nullptr;
            for (std::uint16_t k = 0; d.chains != nullptr && k < d.chain_count; ++k) {
                if (d.chains[k][0] != '\0') last = d.chains[k];
            }
            if (last == nullptr) return unknown_member(c, text);
            return build_property(c, d, type, last, generation_parent(d, n), text,
                                  PropertyPlace{kAppend, false});
        }
        default: {
            const PathSlot* slot = n >= 2 ? slot_at(d, n) : nullptr;
            if (slot == nullptr) return unknown_member(c, text);
            return build_property(c, d, type, slot->name, generation_parent(d, n), text,
                                  PropertyPlace{kAppend, false});
        }
    }
}

Status build_level(BuildContext& c, DimEntry& d, std::int16_t type, std::int64_t l, const char* text,
                   bool& rejected) {
    Status rc;
    const PathSlot* slot = slot_at(d, l);
    switch (type) {
        case CVNSHR_HDR_LEVEL:
            rc = level_field(c, d, l, text, rejected);
            if (l == 0) return rc;
            break;
        case CVNSHR_HDR_DUPLEVEL:
            rc = duplicate_level(c, d, l, text, rejected);
            break;
        case CVNSHR_HDR_DUPLEVALIAS:
            if (slot != nullptr) {
                rc = build_property(c, d, type, slot->second, nullptr, text, PropertyPlace{kAppend, false});
            }
            break;
        default:
            if (slot != nullptr) {
                rc = build_property(c, d, type, slot->name, nullptr, text,
                                    PropertyPlace{c.level_position, true});
            }
            break;
    }
    c.level_position = kInsertAfterPoint;
    return rc;
}

Status finish_level_path(BuildContext& c, DimEntry& d, bool& rejected) {
    const PathSlot* slot = slot_at(d, d.level_index);
    const char* top = slot != nullptr ? filled(slot->name) : nullptr;
    const std::int16_t start = d.level_start;
    d.level_start = 0;
    if (top == nullptr) return 0;
    const std::uint32_t dim = index_of(c, d);
    if (const NameEntry* e = find_name(c.record_names, c.compare, top); e != nullptr) {
        if (e->second == nullptr) {
            refuse_state(c, d, kStateAliasInRecord, top, nullptr, true);
            rejected = true;
        } else if (static_cast<std::uint32_t>(e->dimension) != dim) {
            refuse_state(c, d, kStateOtherDimension, top, nullptr, true);
            rejected = true;
        }
        return 0;  // else placed already by this record
    }
    CVN_HMEMBER found = nullptr;
    if (Status s = find_by_name_or_alias(c, top, &found); !s.ok()) return s;
    if (found == nullptr) {
        return queue_add(c, d, top, d.name, start != 0 ? 0 : CVNSHR_ADD_OPERATOR5, kInsertAfterPoint);
    }
    if (dimension_of(c, found) != dim) {
        refuse_state(c, d, kStateOtherDimension, top, nullptr, false);
        rejected = true;
        return 0;
    }
    return d.update_mode == 3 ? c.otl.mark_mbr_by_handle(c.outline, found, 0) : 0;
}

}  // namespace cvn::share
