// The dimension build's per-record work: the member name syntax check, the
// skip names, the member check, the sibling and child builds (methods 2, 3
// and 4) and the parent-child build (method 6), unknown members, applying a
// record's transactions and the share option queue.
#include <cstring>
#include <memory>

#include "dimbuild.hpp"
#include "mbtext32.h"
#include "share_internal.hpp"

namespace cvn::share {

// Turns a record's fields into outline changes in two stages. build_fields walks the record beside
// the field table and hands each text to the build of its dimension's method; the builds here
// queue adds and moves and note the names in c.record_names, so later fields of the record can see
// members the outline does not hold yet. apply_transactions then carries out the queue in order,
// and apply_share_queue sets the storage options put aside by queue_share_option. Refused data
// sets `rejected` and still returns 0, while a failed engine call or allocation returns its
// status.
Status info_of(const BuildContext& c, CVN_HMEMBER member, OwnedInfo& out) {
    CvnMemberInfo* info = nullptr;
    const Status rc = c.otl.get_member_info(c.outline, member, &info);
    // Whatever the engine handed over is ours to free, on failure too.
    OwnedInfo held(info, cvn::net::SessionFree{c.session});
    if (rc.ok()) out = std::move(held);
    return rc;
}

// Zeroed, so whatever set_properties leaves alone goes to the engine as 0.
Status fresh_info(const BuildContext& c, OwnedInfo& out) {
    return alloc_zeroed(*c.session, sizeof(CvnMemberInfo), out);
}

namespace {

// Frees an unknown member node and its name.
struct UnknownFree {
    CvnSessionBlock* session = nullptr;
    // A deleter has no way to report a failure, so the status is dropped.
    void operator()(CvnShrMbrUnknown* node) const noexcept { (void)nxShrFreeMbrUnknown(session, node); }
};

constexpr std::uint32_t kBlankBits = 0x200 | 0x40;

bool is_blank(GCLOCALE locale, const char* p) noexcept {
    const std::uint32_t code = GCGetChar(locale, p, 0);
    // Both bits must be set; a character with just one of them is not blank.
    return (GCGetCharTypeW(locale, code, GC_CTYPE_CLASSES) & kBlankBits) == kBlankBits;
}

// The member name rule of the dimension build.
bool name_syntax_ok(GCLOCALE locale, const char* name) noexcept {
    const std::size_t n = std::strlen(name);
    // The length is in bytes, not characters. Refusing the empty name here also matters below,
    // because strchr would find its terminator in the list of first characters.
    if (n == 0 || n > kNameMax) return false;
    if (std::strchr(name, '"') != nullptr) return false;
    // These are barred in first place only: "a-b" passes and "-ab" does not. The double quote
    // above is barred anywhere.
    if (std::strchr("@=_+-{}().|\\',<", name[0]) != nullptr) return false;
    if (is_blank(locale, name)) return false;
    if (GCStrcmp(locale, name, -1, "#Missing", -1, GC_CMP_IGNORE_CASE) == 0) return false;
    const char* last = name;
    // Steps by whole characters, so the blank test gets the start of the last character and not
    // the trailing byte of a multibyte one.
    for (const char* p = name; *p != '\0'; p = GCNextChar(locale, p, 0)) last = p;
    return !is_blank(locale, last);
}

bool on_skip_list(const BuildContext& c, const char* text) noexcept {
    const CvnShrRuleHeader* h = c.reader.header;
    for (const CvnShrSkipName* s = h != nullptr ? h->skip_names : nullptr; s != nullptr; s = s->next) {
        if (s->text != nullptr && c.compare(text, s->text) == 0) return true;
    }
    return false;
}

// Methods 7 and 8 close up empty GEN (LEVEL) fields: one offset and one
// base number per record, shared by every dimension of those methods. An
// empty path field lowers the offset, a filled one sets the base to its
// number; a field of the base's number is built at number + offset, any
// other is not built. A number lower than the field before, or a path
// field of the same number, starts afresh.
struct Renumbering {
    std::int64_t offset = 0;
    std::int64_t base = -1;
    std::int64_t previous = -1;

    bool take(const DimEntry& d, const FieldEntry& e, const char* text, std::int64_t& number) noexcept {
        const std::int64_t n = e.number;
        const bool path =
            (d.method == 7 && e.type == CVNSHR_HDR_GEN) || (d.method == 8 && e.type == CVNSHR_HDR_LEVEL);
        // With method 7 and GEN 2 filled, GEN 3 empty, GEN 4 filled, the first is built at 2, the
        // empty one lowers the offset to -1, and the last is built at 4 - 1 = 3. A DUPGEN 4 after
        // it matches the base and is built at 3 too. A GEN 2 after that is lower than 4, so it
        // starts again with offset 0.
        if (previous >= 0 && (n < previous || (path && n == previous))) {
            offset = 0;
            base = -1;
        }
        // Set for empty fields as well, so the next field is compared with the last one seen, not
        // the last one built.
        previous = n;
        if (path) {
            if (text[0] == '\0') {
                --offset;
                return false;
            }
            base = n;
        }
        if (n != base) return false;
        number = n + offset;
        return true;
    }
};

// Methods 2, 3 and 4.
Status build_sibling(BuildContext& c, DimEntry& d, const char* member, bool& rejected) {
    char matched[kNameSize] = {};
    const char* parent = d.parent;
    // Method 4 takes the parent from the engine's match for the member name; the other two use the
    // dimension's configured parent. Where that yields nothing, the dimension itself becomes the
    // parent.
    if (d.method == 4) {
        if (Status s = c.otl.find_match(c.outline, member, d.name, matched); !s.ok()) return s;
        // Ends the string even if the match fills the buffer.
        matched[kNameMax] = '\0';
        parent = matched;
    }
    if (parent == nullptr || parent[0] == '\0') parent = d.name;
    int state = kStateExists;
    if (Status s = check_member(c, d, member, parent, state); !s.ok()) return s;
    switch (state) {
        case kStateNew:
            if (Status s = queue_add(c, d, member, parent, 0, kAppend); !s.ok()) return s;
            // The matched parent gains a child, so its mark is cleared too; unmark does nothing
            // outside update mode 3.
            if (d.method == 4) {
                if (Status s = unmark(c, d, parent); !s.ok()) return s;
            }
            return 0;
        case kStateExists:
        case kStateMoved:
            return 0;
        case kStateOtherParent:
            // With this option the member stays under its present parent and the record goes on
            // without a line.
            if (d.move_option == 2) return 0;
            write_line(c, "Incorrect Parent (%s) For Member %s (%d)", parent, member, kReasonParent);
            rejected = true;
            return 0;
        default:
            refuse_state(c, d, state, member, parent, false);
            rejected = true;
            return 0;
    }
}

// Method 6.
Status build_parent_child(BuildContext& c, DimEntry& d, const FieldEntry& f, const char* text,
                          bool& rejected) {
    // Slot 0 holds the record's parent and slot 1 its child. They carry the names from one field
    // to the next, so the parent field has to come before the child and any property field.
    PathSlot* slots = d.slots;
    if (f.type == CVNSHR_HDR_PARENT) {
        CVN_HMEMBER found = nullptr;
        if (Status s = find_by_name_or_alias(c, text, &found); !s.ok()) return s;
        if (found == nullptr) {
            // A parent missing from both the outline and this record is queued under the dimension
            // itself. For parent East and child Ohio, both new, East is queued first and Ohio then
            // goes under it.
            if (find_name(c.record_names, c.compare, text) == nullptr) {
                if (Status s = queue_add(c, d, text, d.name, 0, kAppend); !s.ok()) return s;
            }
        } else if (dimension_of(c, found) != index_of(c, d)) {
            write_line(c, "Incorrect Dimension (%s) For Member %s (%d)", d.name, text, kReasonDimension);
            rejected = true;
            return 0;
        } else if (d.update_mode == 3) {
            if (Status s = c.otl.mark_mbr_by_handle(c.outline, found, 0); !s.ok()) return s;
        }
        // Reached only for an accepted parent, so a refused name never gets into the slot.
        copy_name(slots[0].name, text);
        return 0;
    }
    if (f.type != CVNSHR_HDR_CHILD) {
        // Property fields act on the child under its parent, or on the
        // parent alone when the record has no child.
        const bool child = slots[1].name[0] != '\0';
        return build_property(c, d, f.type, child ? slots[1].name : slots[0].name,
                              child && slots[0].name[0] != '\0' ? slots[0].name : nullptr, text,
                              PropertyPlace{kAppend, false});
    }
    // An empty parent column is passed over by build_fields, so a child can arrive with no parent;
    // it is noted as unknown and the record is rejected.
    if (slots[0].name[0] == '\0') {
        if (Status s = unknown_member(c, text); !s.ok()) return s;
        rejected = true;
        return 0;
    }
    const char* parent = slots[0].name;
    int state = kStateExists;
    if (Status s = check_member(c, d, text, parent, state); !s.ok()) return s;
    switch (state) {
        case kStateNew:
            if (Status s = queue_add(c, d, text, parent, 0, kAppend); !s.ok()) return s;
            break;
        case kStateExists:
        case kStateMoved:
            break;
        case kStateOtherParent:
            if (d.no_share != 0) {
                write_line(c, "Incorrect Parent (%s) For Member %s (%d)", parent, text, kReasonParent);
                rejected = true;
                return 0;
            }
            // A member that already sits under another parent gets a shared add under this one,
            // where build_sibling would reject the record.
            if (Status s = queue_add(c, d, text, parent, CVNSHR_ADD_SHARED, kAppend); !s.ok()) return s;
            break;
        default:
            refuse_state(c, d, state, text, parent, false);
            rejected = true;
            return 0;
    }
    // Set once the child is accepted; from then on the record's property fields act on it instead
    // of the parent.
    copy_name(slots[1].name, text);
    return 0;
}

// The parent member of a transaction by name (NULL when missing).
Status find_parent(BuildContext& c, const char* name, CVN_HMEMBER* parent) {
    *parent = nullptr;
    // No name gives a null parent with status 0, which apply_add and apply_move turn into
    // CVNSHR_BUILD_FAILED.
    if (name == nullptr) return 0;
    return c.otl.find_member(c.outline, name, parent);
}

// The parent's last child: the one this build added last under it while
// that is still so (no next sibling, the same parent), else found by walking
// the children.
Status last_child(BuildContext& c, CVN_HMEMBER parent, CVN_HMEMBER* last) {
    // The slot comes from the handle's address without its low four bits: 0x1000 and 0x1010 give
    // 0x100 and 0x101 before the remainder. Different parents can share a slot, hence the
    // comparison with slot.parent.
    const LastChild& slot =
        c.last_children[(reinterpret_cast<std::uintptr_t>(parent) >> 4) % kLastChildSlots];
    if (slot.parent == parent && slot.child != nullptr) {
        CVN_HMEMBER next = nullptr, above = nullptr;
        // Later adds or moves may have changed the order, so the remembered child is confirmed
        // with two calls before it is used.
        if (Status s = c.otl.get_next_sibling(c.outline, slot.child, &next); !s.ok()) return s;
        if (Status s = c.otl.get_parent(c.outline, slot.child, &above); !s.ok()) return s;
        if (next == nullptr && above == parent) {
            *last = slot.child;
            return 0;
        }
    }
    return c.otl.get_last_child(c.outline, parent, last);
}

Status apply_add(BuildContext& c, const CvnShrTransAdd& t) {
    CVN_HMEMBER parent = nullptr;
    if (Status s = find_parent(c, t.parent, &parent); !s.ok()) return s;
    if (parent == nullptr) return CVNSHR_BUILD_FAILED;
    OwnedInfo info;
    if (Status s = fresh_info(c, info); !s.ok()) return s;
    copy_name(info->head.name, t.name);
    CVN_HMEMBER last = nullptr, added = nullptr;
    // Each step runs only if the one before succeeded, and the info block is freed on every way
    // out.
    Status rc = set_properties(c, *info, t.flags, t.dimension, t.name, t.parent);
    if (rc == 0) rc = last_child(c, parent, &last);
    if (rc == 0) rc = c.otl.add_member(c.outline, info.get(), parent, last, &added, 0);
    // Remembered only after a successful add, replacing whatever parent held the slot. The next
    // add under this parent then goes after this member, which keeps the queued order.
    if (rc == 0)
        c.last_children[(reinterpret_cast<std::uintptr_t>(parent) >> 4) % kLastChildSlots] = {parent, added};
    return rc;
}

// Both names are looked up now rather than when queued, because the new parent may itself come
// from an earlier transaction in the list.
Status apply_move(BuildContext& c, const CvnShrTransMove& t) {
    CVN_HMEMBER member = nullptr, parent = nullptr;
    if (Status s = c.otl.find_member(c.outline, t.name, &member); !s.ok()) return s;
    if (Status s = find_parent(c, t.new_parent, &parent); !s.ok()) return s;
    if (member == nullptr || parent == nullptr) return CVNSHR_BUILD_FAILED;
    return c.otl.move_member(c.outline, member, parent, nullptr);
}

}  // namespace

Status queue_add(BuildContext& c, const DimEntry& d, const char* name, const char* parent,
                 std::uint32_t flags, std::uint16_t position, std::int32_t generation) {
    CvnShrMbrTrans* node = nullptr;
    if (Status s = make_add(*c.session, name, parent, index_of(c, d), flags, &node); !s.ok()) return s;
    place_trans(c.trans, node, position);
    // Without this note check_member would look only in the outline, find nothing and queue the
    // same member again if a later field named it.
    return add_name(*c.session, c.record_names, c.compare, name, parent,
                    static_cast<std::int32_t>(index_of(c, d)), generation);
}

namespace {

Status queue_move(BuildContext& c, const DimEntry& d, const char* name, const char* parent) {
    CvnShrMbrTrans* node = nullptr;
    if (Status s = make_move(*c.session, name, parent, index_of(c, d), &node); !s.ok()) return s;
    place_trans(c.trans, node, kAppend);
    // Noted under the new parent, so asking for the same pair later in the record gives
    // kStateExists instead of a second move.
    return add_name(*c.session, c.record_names, c.compare, name, parent,
                    static_cast<std::int32_t>(index_of(c, d)), 0);
}

}  // namespace

Status unmark(BuildContext& c, const DimEntry& d, const char* name) {
    if (d.update_mode != 3) return 0;
    return c.otl.mark_mbr(c.outline, name, 0);
}

// The member name wins over aliases, and the alias tables are tried in order until one has it. No
// match is not an error: the result is 0 with a null `found`.
Status find_by_name_or_alias(BuildContext& c, const char* name, CVN_HMEMBER* found) {
    *found = nullptr;
    if (Status s = c.otl.find_member(c.outline, name, found); !s.ok()) return s;
    const std::uint16_t tables = c.info != nullptr ? c.info->alias_count : 0;
    for (std::uint16_t t = 0; *found == nullptr && t < tables; ++t) {
        char table[32];
        // Takes at most 31 bytes and adds the terminator, so a table name that fills its entry is
        // still a proper string.
        std::memcpy(table, c.info->alias_tables[t], 31);
        table[31] = '\0';
        if (Status s = c.otl.find_alias(c.outline, name, table, found); !s.ok()) return s;
    }
    return 0;
}

Status check_member(BuildContext& c, const DimEntry& d, const char* member, const char* parent, int& state,
                    bool may_move) {
    const std::uint32_t dim = index_of(c, d);
    // The record's own names come first, as members queued by it are not in the outline yet.
    if (const NameEntry* e = find_name(c.record_names, c.compare, member); e != nullptr) {
        // An entry without a parent stands for an alias used in this record, which a member name
        // may not repeat.
        if (e->second == nullptr) {
            state = kStateAliasInRecord;
        } else if (static_cast<std::uint32_t>(e->dimension) != dim) {
            state = kStateOtherDimension;
        } else if (c.compare(e->second, parent) != 0) {
            state = kStateOtherParent;
        } else {
            state = kStateExists;
        }
    } else {
        CVN_HMEMBER found = nullptr;
        // Asked for the exact pair first: a shared member puts one name under several parents, and
        // a search by name alone could return another of them.
        if (Status s = c.otl.find_member_parent_combo(c.outline, member, parent, &found); !s.ok()) return s;
        if (found != nullptr) {
            if (dimension_of(c, found) == dim) {
                state = kStateExists;
                if (d.update_mode == 3) {
                    if (Status s = c.otl.mark_mbr_by_handle(c.outline, found, 0); !s.ok()) return s;
                }
            } else {
                state = kStateOtherDimension;
            }
        } else {
            // A match on an alias counts too, so a name equal to some member's alias is not
            // treated as new.
            if (Status s = find_by_name_or_alias(c, member, &found); !s.ok()) return s;
            if (found == nullptr) {
                state = kStateNew;
            } else {
                state = dimension_of(c, found) == dim ? kStateOtherParent : kStateOtherDimension;
            }
        }
    }
    // If Ohio is asked for under East but sits under West, move option 1 queues a move to East and
    // the state becomes kStateMoved. Callers that do not allow moves get kStateOtherParent.
    if (state == kStateOtherParent && may_move && d.move_option == 1) {
        if (c.compare(member, parent) == 0) {
            state = kStateOwnParent;
        } else {
            if (Status s = queue_move(c, d, member, parent); !s.ok()) return s;
            // In update mode 3 both the moved member and its new parent lose their marks, as an
            // existing pair's member does above.
            if (Status s = unmark(c, d, member); !s.ok()) return s;
            if (Status s = unmark(c, d, parent); !s.ok()) return s;
            state = kStateMoved;
        }
    }
    return 0;
}

Status unknown_member(BuildContext& c, const char* name) {
    write_line(c, "Child Member %s with no parent (%d)", name, kReasonUnknown);
    // The line is written every time, but the name joins the list only once.
    if (find_name(c.unknown_names, c.compare, name) != nullptr) return 0;
    Block<CvnShrMbrUnknown> made;
    if (Status s = alloc_zeroed(*c.session, sizeof(CvnShrMbrUnknown), made); !s.ok()) return s;
    // Freed with its name until it joins the list.
    std::unique_ptr<CvnShrMbrUnknown, UnknownFree> owned(made.release(), UnknownFree{c.session});
    char* text = nullptr;
    if (Status s = copy_string(*c.session, name, &text); !s.ok()) return s;
    owned->name = text;
    if (Status s = add_name(*c.session, c.unknown_names, c.compare, name, nullptr, 0, 0); !s.ok()) return s;
    // Released only after the last step that can fail; before this, an early return frees the node
    // and its name.
    CvnShrMbrUnknown* const node = owned.release();
    if (c.unknown_tail == nullptr) {
        c.unknown_head = node;
    } else {
        c.unknown_tail->next = node;
    }
    c.unknown_tail = node;
    return 0;
}

void refuse_state(BuildContext& c, const DimEntry& d, int state, const char* member, const char* parent,
                  bool bracketed) noexcept {
    switch (state) {
        case kStateOtherParent:
            write_line(c,
                       bracketed ? "Incorrect Parent [%s] For Member [%s] (%d)"
                                 : "Incorrect Parent (%s) For Member %s (%d)",
                       parent, member, kReasonParent);
            break;
        case kStateOtherDimension:
            write_line(c,
                       bracketed ? "Incorrect Dimension [%s] For Member [%s] (%d)"
                                 : "Incorrect Dimension (%s) For Member %s (%d)",
                       d.name, member, kReasonDimension);
            break;
        case kStateOwnParent:
            write_line(c, "Illegal Member (%s) and Parent (%s) combination (%d)", member, parent,
                       kReasonCombination);
            break;
        // Takes kStateAliasInRecord and any state not listed above, so a new state needs its own
        // case here.
        default:
            write_line(c,
                       bracketed ? "Member name [%s] already used as alias in record. (%d)"
                                 : "Member name (%s) already used in record as alias. (%d)",
                       member, kReasonAliasInRecord);
            break;
    }
}

std::uint32_t dimension_of(BuildContext& c, CVN_HMEMBER member) noexcept {
    CVN_HMEMBER dim = nullptr;
    // dim_count stands for no known dimension. It equals no valid index, so callers that compare
    // see a different dimension rather than an error.
    if (c.otl.find_dim(c.outline, member, &dim) != 0 || dim == nullptr) return c.dim_count;
    for (std::uint32_t i = 0; i < c.dim_count; ++i) {
        if (c.dims[i].member == dim) return i;
    }
    return c.dim_count;
}

Status build_fields(BuildContext& c, bool& rejected) {
    rejected = false;
    c.skip_last = false;
    const GCLOCALE locale = c.session->locale_handle;
    Renumbering renumbering;
    std::uint32_t i = 0;
    // Fields and table entries are paired by position. The increment also runs on `continue`, so
    // skipped fields keep the two in step, and the shorter of the two ends the walk.
    for (const CvnShrField* f = c.fields; f != nullptr && i < c.field_count && !rejected; f = f->next, ++i) {
        const FieldEntry& e = c.field_table[i];
        if (e.ignore != 0 || e.dimension >= c.dim_count) continue;
        DimEntry& d = c.dims[e.dimension];
        const char* text = f->text != nullptr ? f->text : "";
        std::int64_t number = e.number;
        if (d.method == 7 || d.method == 8) {
            // Has to run before the empty text test below, because empty path fields are what
            // change the offset.
            if (!renumbering.take(d, e, text, number)) continue;
        } else if (d.method == 1 && e.type == CVNSHR_HDR_GEN && text[0] == '\0' && d.chains != nullptr) {
            // An empty GEN field clears the names of all the dimension's chains, not just one.
            std::memset(d.chains, 0, kNameSize * d.chain_count);
        }
        if (text[0] == '\0') continue;
        // Only these two types hold text that is not a name; other property fields, such as
        // aliases, still pass the skip list and the syntax check.
        const bool property = e.type == CVNSHR_HDR_ATTRIB || e.type == CVNSHR_HDR_FORMULA;
        if (property) {
            // A property follows the last name before it: when that name was on the skip list, its
            // attributes and formulas are passed over too. Empty fields leave the flag as it was.
            if (c.skip_last) continue;
        } else {
            c.skip_last = on_skip_list(c, text);
            if (c.skip_last) continue;
            if (!name_syntax_ok(locale, text)) {
                write_line(c, "Incorrect Syntax For Member %s (%d)", text, kReasonSyntax);
                // Ends the walk with status 0. Transactions queued by earlier fields stay in
                // c.trans for the caller to deal with.
                rejected = true;
                break;
            }
        }
        switch (d.method) {
            case 1:
            case 7:
                if (Status s = build_generation(c, d, e.type, number, text, rejected); !s.ok()) return s;
                break;
            case 2:
            case 3:
            case 4:
                if (Status s = build_sibling(c, d, text, rejected); !s.ok()) return s;
                break;
            case 5:
            case 8:
                if (Status s = build_level(c, d, e.type, number, text, rejected); !s.ok()) return s;
                break;
            case 6:
                if (Status s = build_parent_child(c, d, e, text, rejected); !s.ok()) return s;
                break;
            default:
                break;
        }
    }
    return 0;
}

Status apply_transactions(BuildContext& c) {
    // Order matters: an add fails when its parent is missing, so a new parent must be queued
    // before its children. The first failure stops the run, and the changes already made stay.
    for (CvnShrMbrTrans* t = c.trans.head; t != nullptr; t = t->next) {
        if (t->detail == nullptr) continue;
        if (t->kind == CVNSHR_TRANS_ADD) {
            const auto& add = *static_cast<const CvnShrTransAdd*>(t->detail);
            if (const Status rc = apply_add(c, add); rc != 0) {
                write_line(c, "Error adding member %s (%d)", add.name, kReasonAddFailed);
                return rc;
            }
        } else if (t->kind == CVNSHR_TRANS_MOVE) {
            const auto& move = *static_cast<const CvnShrTransMove*>(t->detail);
            if (const Status rc = apply_move(c, move); rc != 0) {
                write_line(c, "Error moving member %s (%d)", move.name, kReasonMoveFailed);
                return rc;
            }
        } else {
            if (Status s = apply_property(c, *t); !s.ok()) return s;
        }
    }
    return 0;
}

Status queue_share_option(BuildContext& c, const char* name, const char* parent, std::int16_t option) {
    Block<ShareNode> node;
    if (Status s = alloc_zeroed(*c.session, sizeof(ShareNode), node); !s.ok()) return s;
    copy_name(node->name, name);
    // Without a parent the zeroed field stays empty, which tells apply_share_queue to search by
    // member name alone.
    if (parent != nullptr) copy_name(node->parent, parent);
    node->record = c.record_number;
    node->option = option;
    // The record's number and text are kept because the option is applied later, when another
    // record may be current.
    if (Status s = copy_string(*c.session, c.record_text, &node->text); !s.ok()) return s;
    // The queue owns the node from here.
    node->next = c.share_queue;
    c.share_queue = node.release();
    return 0;
}

void apply_share_queue(BuildContext& c) {
    // Each failure line is written with the number and text of the record that queued the option,
    // so the current ones are put back at the end.
    const std::int32_t saved_record = c.record_number;
    const char* saved_text = c.record_text;
    for (const ShareNode* n = c.share_queue; n != nullptr; n = n->next) {
        CVN_HMEMBER member = nullptr;
        std::int32_t rc = n->parent[0] != '\0'
                              ? c.otl.find_member_parent_combo(c.outline, n->name, n->parent, &member)
                              : c.otl.find_member(c.outline, n->name, &member);
        OwnedInfo info;
        // A search that succeeds without finding a member counts as a failure here and gets a
        // line.
        if (rc == 0 && member == nullptr) rc = CVNSHR_BUILD_FAILED;
        if (rc == 0) rc = info_of(c, member, info).code();
        if (rc == 0) {
            // The present info is read first and only the storage changed, so the member's other
            // settings are written back as they were.
            info->head.storage = static_cast<std::uint16_t>(n->option);
            rc = c.otl.set_member_info(c.outline, member, info.get(), 0);
        }
        // A failure affects only its own node; after its line the loop goes on to the next.
        if (rc == 0) continue;
        c.record_number = n->record;
        c.record_text = n->text;
        if (n->option == 2) {
            write_line(c, "Error adding Label Only Attribute to member %s (%d)", n->name, kReasonAttribute);
        } else if (n->option == 4 || n->option == 5) {
            write_line(c, "Error adding Dynamic calc Attribute to member %s (%d)", n->name, kReasonAttribute);
        } else {
            write_line(c, "Error adding Attribute to member %s (%d)", n->name, kReasonAttribute);
        }
    }
    c.record_number = saved_record;
    c.record_text = saved_text;
}

}  // namespace cvn::share
