// Member editing, first part: adding members and dimensions and renaming
// members, with the edit log an outline opened with change tracking keeps
// (add records, and renames folded into an earlier add or rename record).
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "arena.hpp"
#include "blocks.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "name_rule.hpp"
#include "properties.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

constexpr std::uint16_t kShared = 3;
constexpr std::uint16_t kMaxOperator = 5;
constexpr std::uint16_t kCurrencyMaxDims = 4;
constexpr std::size_t kMaxNameBytes = CVN_OTL_NAME_SIZE - 1;

// The member-name rule, and the name field's 80 bytes: a name of 41
// two-byte characters passes the rule but not the field.
bool name_fits(const CvnOtlData& outline, const char* name) {
    return name != nullptr && strnlen(name, CVN_OTL_NAME_SIZE) <= kMaxNameBytes &&
           name_valid(locale_of(outline), name);
}

std::uint16_t dimension_count(const CvnOtlData& outline) {
    std::uint16_t n = 0;
    for (const CvnOtlItem* d = first_child(outline.root); d != nullptr; d = next_sibling(d)) ++n;
    return n;
}

// A new edit record with copies of the texts (NULL or empty: none); out
// stays empty on failure.
Status new_edit(const CvnSessionBlock& session, std::uint16_t kind, std::uint16_t generation1,
                const char* const* texts, std::uint16_t count, OwnedEdit& out) {
    OwnedEdit edit;
    if (Status s = alloc_edit(session, kind, generation1, edit); !s.ok()) return s;
    for (std::uint16_t t = 0; t < count; ++t) {
        if (Status s = copy_text(session, texts[t], &edit->texts[t]); !s.ok()) return s;
    }
    out = std::move(edit);
    return Status();
}

// Takes a new item out again: its hash entries, its link (levels adjusted)
// and its memory.
void discard_item(CvnOtlData& outline, CvnOtlItem* item) {
    hash_remove_item(outline, item);
    unlink_item(item, true);
    (void)free_outline_item(outline, item);
}

// Writes name into the item's name field, moving its name entry in the
// hash. On an allocation failure the item keeps its old name and entry.
Status rename_item(CvnOtlData& outline, CvnOtlItem* item, const char* name) {
    char old[CVN_OTL_NAME_SIZE];
    std::memcpy(old, item->info.name, sizeof old);
    (void)hash_remove(outline, item, 0, item->info.name);
    std::memset(item->info.name, 0, sizeof item->info.name);
    std::memcpy(item->info.name, name, std::strlen(name));
    if (Status s = hash_insert(*outline.session, outline, item, 0, item->info.name); !s.ok()) {
        std::memcpy(item->info.name, old, sizeof old);
        // Its bucket just lost this entry: there is room for it again.
        (void)hash_insert(*outline.session, outline, item, 0, item->info.name);
        return s;
    }
    return Status();
}

// The record a rename folds into: the newest add record naming old_name,
// else the newest rename record whose new name is old_name; NULL for none.
CvnOtlEdit* fold_target(const CvnOtlData& outline, const char* old_name) {
    for (std::uint16_t kind : {std::uint16_t{CVN_OTL_EDIT_ADD}, std::uint16_t{CVN_OTL_EDIT_RENAME}}) {
        for (CvnOtlEdit* e = outline.last_edit; e != nullptr; e = e->prev) {
            if (e->kind == kind && e->texts[0] != nullptr &&
                compare_case_rule(outline, e->texts[0], old_name) == 0)
                return e;
        }
    }
    return nullptr;
}

// The edit log's part of a rename, prepared before anything changes: either
// a new rename record, or the text slots of the folded records that become
// new_name with a copy ready for each. What is still held is freed with it.
struct RenameLog {
    explicit RenameLog(const CvnSessionBlock& session)
        : record(nullptr, EditFree{&session}),
          slots(nullptr, cvn::net::SessionFree{&session}),
          copies(nullptr, cvn::net::SessionFree{&session}) {}
    ~RenameLog() {
        if (copies == nullptr) return;
        for (std::uint32_t i = 0; i < count; ++i) free_block(*copies.get_deleter().session, copies.get()[i]);
    }
    RenameLog(const RenameLog&) = delete;
    RenameLog& operator=(const RenameLog&) = delete;

    OwnedEdit record;     // to append
    Owned<char**> slots;  // texts to replace
    Owned<char*> copies;  // their new texts
    std::uint32_t count = 0;
};

Status prepare_rename_log(const CvnOtlData& outline, const CvnOtlItem* member, const char* old_name,
                          const char* new_name, RenameLog& log) {
    const CvnSessionBlock& session = *outline.session;
    CvnOtlEdit* from = fold_target(outline, old_name);
    if (from == nullptr) {
        const char* texts[2] = {new_name, old_name};
        return new_edit(session, CVN_OTL_EDIT_RENAME, member->info.generation, texts, 2, log.record);
    }
    auto each_slot = [&](auto&& fn) {
        for (CvnOtlEdit* e = from; e != nullptr; e = e->next) {
            const std::uint16_t n = cvn_otl_edit_texts(e->kind);
            for (std::uint16_t t = 0; t < n; ++t) {
                if (e->texts[t] != nullptr && compare_case_rule(outline, e->texts[t], old_name) == 0)
                    fn(&e->texts[t]);
            }
        }
    };
    std::uint32_t n = 0;
    each_slot([&](char**) { ++n; });
    // What is made here stays with the log, which frees it unless committed.
    if (Status s = alloc_record(session, log.slots, n * sizeof(char**)); !s.ok()) return s;
    if (Status s = alloc_record(session, log.copies, n * sizeof(char*)); !s.ok()) return s;
    log.count = n;
    std::uint32_t i = 0;
    Status failed;
    each_slot([&](char** slot) {
        log.slots.get()[i] = slot;
        if (failed.ok()) failed = copy_text(session, new_name, &log.copies.get()[i]);
        ++i;
    });
    return failed;
}

void commit_rename_log(CvnOtlData& outline, RenameLog& log) {
    const CvnSessionBlock& session = *outline.session;
    if (log.record != nullptr) append_edit(outline, std::move(log.record));
    for (std::uint32_t i = 0; i < log.count; ++i) {
        free_block(session, *log.slots.get()[i]);
        *log.slots.get()[i] = std::exchange(log.copies.get()[i], nullptr);
    }
}

// The items a rename of member renames (count of them): unless member is
// shared, the shared members that bear its name, in pre-order, then member
// itself, in out; out stays empty when member is the one item. The shared
// members are found through the name hash, so the cost follows them, not
// the outline, and put in pre-order from their places in the tree; by a
// walk over the outline only where it has no hash.
Status renamed_items(const CvnOtlData& outline, CvnOtlItem* member, const char* name, Owned<CvnOtlItem*>& out,
                     std::uint32_t& count) {
    count = 1;
    if (member->info.storage == kShared) return Status();
    std::vector<CvnOtlItem*> shared;
    bool hashed = true;
    try {
        hashed = each_name_holder(outline, name, [&](CvnOtlItem* i) {
            if (i->info.storage == kShared) shared.push_back(i);
        });
        if (!hashed) {
            for (CvnOtlItem* i = first_child(outline.root); i != nullptr;
                 i = preorder_next(i, outline.root, false)) {
                if (i->info.storage == kShared && compare_case_rule(outline, i->info.name, name) == 0)
                    shared.push_back(i);
            }
        }
    } catch (const std::bad_alloc&) {
        return Status(CVNSD_NO_MEMORY);
    }
    // Member alone: no list to make.
    if (shared.empty()) return Status();
    const auto n = static_cast<std::uint32_t>(shared.size());
    if (Status s = alloc_record(*outline.session, out, (std::size_t{n} + 1) * sizeof(CvnOtlItem*)); !s.ok())
        return s;
    std::memcpy(out.get(), shared.data(), n * sizeof(CvnOtlItem*));
    // The hash gives them in its own order; the walk's is pre-order.
    if (hashed && !preorder_sort(out.get(), n)) return Status(CVNSD_NO_MEMORY);
    out.get()[n] = member;
    count = n + 1;
    return Status();
}

}  // namespace
}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlAddMember(CVN_HOUTLINE outline, const CvnMemberInfo* info, CVN_HMEMBER parent,
                                        CVN_HMEMBER prev_sibling, CVN_HMEMBER* member, uint16_t mode) {
    if (member != nullptr) *member = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (info == nullptr || outline->session == nullptr || outline->root == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    // The record's name must end within its 81 bytes.
    if (std::memchr(info->head.name, '\0', CVN_OTL_NAME_SIZE) == nullptr ||
        !name_fits(*outline, info->head.name))
        return CVNOTL_BAD_MEMBER_NAME;
    if (info->head.consolidation > kMaxOperator) return CVNOTL_BAD_OPERATOR;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();

    const bool becomes_dimension =
        prev_sibling != nullptr ? is_dimension_item(prev_sibling) : parent == nullptr;
    if (outline->outline_type == 1 && becomes_dimension && dimension_count(*outline) >= kCurrencyMaxDims)
        return CVNOTL_CURRENCY_DIMS;
    FindFilter f;
    f.names = true;
    f.aliases = true;
    f.table = 0;
    const bool taken = general_find(*outline, info->head.name, f) != nullptr;
    if (info->head.storage != kShared && taken) return CVNOTL_NAME_IN_USE;
    if (info->head.storage == kShared && !taken) return CVNOTL_SHARED_WITHOUT_BASE;

    CvnOtlItem* item = nullptr;
    if (Status s = arena_new_item(*outline, &item); !s.ok()) return s.code();
    std::memcpy(&item->info, &info->head, sizeof item->info);
    item->info.level = 0;
    item->info.generation = 0;
    if (prev_sibling != nullptr) {
        (void)otlAddSiblingItem(prev_sibling, item, 1);
    } else {
        (void)otlAddChildItem(parent != nullptr ? parent : outline->root, item, 1);
    }
    OwnedEdit edit;
    if (outline->track_changes != 0) {
        const CvnOtlItem* up = parent_of(item);
        const CvnOtlItem* before = cvn::outline::prev_sibling(item);
        const char* texts[4] = {item->info.name, up != outline->root ? up->info.name : nullptr,
                                before != nullptr ? before->info.name : nullptr, nullptr};
        if (Status s = new_edit(*outline->session, CVN_OTL_EDIT_ADD, item->info.generation, texts, 4, edit);
            !s.ok()) {
            discard_item(*outline, item);
            return s.code();
        }
    }
    Status s = apply_member_info(*outline, *item, *info, nullptr);
    if (s.ok()) s = Status(otlHashAddItem(outline->session, outline, item));
    if (!s.ok()) {
        discard_item(*outline, item);
        return s.code();
    }
    const std::uint32_t flags = otlVerifyItem(outline->session, outline, item, mode);
    // Flags with a message take the member out; warnings without one keep it.
    if (const std::int32_t message = otlVerifyMessage(flags); message != 0) {
        discard_item(*outline, item);
        return message;
    }
    if (edit != nullptr) append_edit(*outline, std::move(edit));
    outline->verified = 0;
    if (member != nullptr) *member = item;
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlAddDimension(CVN_HOUTLINE outline, const CvnMemberInfo* info,
                                           CVN_HMEMBER prev_dimension, const char* data_member,
                                           CVN_HMEMBER* member) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (outline->session == nullptr) return CVNOTL_NULL_ARG;
    // The copy is made first, so that the add stands or falls whole.
    char* text = nullptr;
    if (outline->track_changes != 0) {
        if (Status s = copy_text(*outline->session, data_member, &text); !s.ok()) return s.code();
    }
    Owned<char> copy(text, cvn::net::SessionFree{outline->session});
    const std::int32_t rc = nxShrOtlAddMember(outline, info, nullptr, prev_dimension, member, 0);
    CvnOtlEdit* last = outline->last_edit;
    if (rc == 0 && copy != nullptr && last != nullptr && last->kind == CVN_OTL_EDIT_ADD) {
        free_block(*outline->session, last->texts[3]);
        // The add record owns the copy from here.
        last->texts[3] = copy.release();
    }
    return rc;
}

CVNOUTSHR_API int32_t nxShrOtlRenameMember(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* name) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (member == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (!name_fits(*outline, name)) return CVNOTL_BAD_MEMBER_NAME;
    if (parent_of(member) == nullptr) return CVNOTL_NO_DIMENSION;
    if (Status s = hash_ready(*outline); !s.ok()) return s.code();
    char old_name[CVN_OTL_NAME_SIZE];
    std::memcpy(old_name, member->info.name, sizeof old_name);
    old_name[CVN_OTL_NAME_SIZE - 1] = '\0';
    RenameLog log(*outline->session);
    if (outline->track_changes != 0) {
        if (Status s = prepare_rename_log(*outline, member, old_name, name, log); !s.ok()) return s.code();
    }
    // The shared members of a non-shared member bear its name: they are
    // renamed with it, before it. A shared member is renamed alone.
    std::uint32_t count = 0;
    Owned<CvnOtlItem*> items;
    if (Status s = renamed_items(*outline, member, old_name, items, count); !s.ok()) return s.code();
    CvnOtlItem* const* list = items != nullptr ? items.get() : &member;
    // Many items: their entries moved together, each bucket passed over
    // once. One item, or items the hash cannot move together: one by one,
    // so that a failure can put back exactly those renamed.
    bool renamed = false;
    if (count > 1) {
        if (Status s = hash_rename_items(*outline->session, *outline, list, count, name, &renamed); !s.ok())
            return s.code();
    }
    for (std::uint32_t done = 0; !renamed && done < count; ++done) {
        if (Status s = rename_item(*outline, list[done], name); !s.ok()) {
            // No allocation here: each old bucket has the room its entry left.
            for (std::uint32_t k = 0; k < done; ++k) (void)rename_item(*outline, list[k], old_name);
            return s.code();
        }
    }
    if (outline->track_changes != 0) commit_rename_log(*outline, log);
    outline->verified = 0;
    return 0;
}
