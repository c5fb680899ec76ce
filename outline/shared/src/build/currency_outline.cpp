// Currency outline generation: from a normal outline with accounts, time
// and country dimensions, a new currency outline holding a copy of the time
// dimension, then "CurCategory" with the accounts members' currency
// categories, "CurName" with the country members' currency names and
// "CurType". The source is never changed; a failure frees everything built.
#include <cstring>

#include "aliases.hpp"
#include "blocks.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

constexpr std::uint16_t kAccounts = 1;
constexpr std::uint16_t kTime = 2;
constexpr std::uint16_t kCountry = 3;
constexpr std::uint16_t kCurrencyType = 4;

// A copy of one source item: its property fields, texts, user attributes
// and its aliases of the new outline's tables, linked after prev (when
// given) else as the first child of parent, and entered in the name hash.
Status copy_item(CvnOtlData& target, const CvnOtlItem& source, CvnOtlItem* parent, CvnOtlItem* prev,
                 CvnOtlItem** out) noexcept {
    const CvnSessionBlock& session = *target.session;
    CvnOtlItem* item = nullptr;
    if (const std::int32_t rc = otlNewItem(target.session, &item); rc != 0) return Status(rc);
    std::memcpy(&item->info, &source.info, sizeof item->info);
    item->info.level = 0;
    item->info.generation = 0;
    // Linked first: from here on the item goes with the outline on failure.
    if (prev != nullptr) {
        (void)otlAddSiblingItem(prev, item, 1);
    } else {
        (void)otlAddChildItem(parent, item, 1);
    }
    *out = item;
    item->child_count = source.child_count;
    if (Status s = copy_text(session, source.note, &item->note); !s.ok()) return s;
    if (Status s = copy_text(session, source.formula, &item->formula); !s.ok()) return s;
    if (Status s = copy_text(session, source.last_formula, &item->last_formula); !s.ok()) return s;
    if (Status s = copy_text(session, source.comment, &item->comment); !s.ok()) return s;
    for (const CvnNameNode* a = source.attributes; a != nullptr; a = a->next) {
        if (const std::int32_t rc = otlAddUserAttribute(target.session, item, a->name); rc != 0)
            return Status(rc);
    }
    if (Status s = hash_insert(session, target, item, 0, item->info.name); !s.ok()) return s;
    return copy_member_aliases(session, target, item, &source);
}

// Copies the source dimension with its whole subtree as the first
// dimension of target, in the source's order.
Status copy_dimension(CvnOtlData& target, const CvnOtlItem* dimension) noexcept {
    CvnOtlItem* copy = nullptr;
    if (Status s = copy_item(target, *dimension, target.root, nullptr, &copy); !s.ok()) return s;
    const CvnOtlItem* from = dimension;
    for (const CvnOtlItem* next = preorder_next(from, dimension, false); next != nullptr;
         next = preorder_next(from, dimension, false)) {
        CvnOtlItem* made = nullptr;
        if (parent_of(next) == from) {
            if (Status s = copy_item(target, *next, copy, nullptr, &made); !s.ok()) return s;
        } else {
            // next follows a sibling that is `from` or one of its ancestors:
            // climb both trees to that sibling.
            const CvnOtlItem* before = prev_sibling(next);
            while (from != before) {
                from = parent_of(from);
                copy = parent_of(copy);
            }
            if (Status s = copy_item(target, *next, nullptr, copy, &made); !s.ok()) return s;
        }
        from = next;
        copy = made;
    }
    return Status();
}

CvnMemberInfo new_record(const char* name) noexcept {
    CvnMemberInfo r{};
    std::memcpy(r.head.name, name, strnlen(name, sizeof r.head.name - 1));  // the record is zeroed
    return r;
}

Status add_dimension(CvnOtlData& target, const char* name, std::uint16_t type, std::uint16_t dense_sparse,
                     CvnOtlItem** out) noexcept {
    CvnOtlItem* last = nullptr;
    for (CvnOtlItem* d = first_child(target.root); d != nullptr; d = next_sibling(d)) last = d;
    CvnMemberInfo r = new_record(name);
    r.head.dimension_type = type;
    r.head.dense_sparse = dense_sparse;
    return Status(nxShrOtlAddMember(&target, &r, nullptr, last, out, 0));
}

// Adds each distinct non-empty currency field of the source dimension and
// everything below it, in pre-order, as the last child of parent.
Status add_currency_fields(CvnOtlData& target, const CvnOtlItem* source, CvnOtlItem* parent) noexcept {
    for (const CvnOtlItem* i = source; i != nullptr; i = preorder_next(i, source, false)) {
        char field[CVN_OTL_NAME_SIZE];
        std::memcpy(field, i->info.currency, sizeof field - 1);
        field[sizeof field - 1] = '\0';
        if (field[0] == '\0') continue;
        CvnOtlItem* last = nullptr;
        bool known = false;
        for (CvnOtlItem* c = first_child(parent); c != nullptr; c = next_sibling(c)) {
            if (compare_case_rule(target, c->info.name, field) == 0) known = true;
            last = c;
        }
        if (known) continue;
        CvnMemberInfo r = new_record(field);
        CVN_HMEMBER made = nullptr;
        const std::int32_t rc = last != nullptr ? nxShrOtlAddMember(&target, &r, nullptr, last, &made, 0)
                                                : nxShrOtlAddMember(&target, &r, parent, nullptr, &made, 0);
        if (rc != 0) return Status(rc);
    }
    return Status();
}

Status fill_currency_outline(CvnOtlData& target, const CvnOtlItem* time, const CvnOtlItem* accounts,
                             const CvnOtlItem* country) noexcept {
    if (Status s = copy_dimension(target, time); !s.ok()) return s;
    CvnOtlItem* category = nullptr;
    CvnOtlItem* names = nullptr;
    CvnOtlItem* type = nullptr;
    if (Status s = add_dimension(target, "CurCategory", kAccounts, 0, &category); !s.ok()) return s;
    if (Status s = add_dimension(target, "CurName", kCountry, 0, &names); !s.ok()) return s;
    if (Status s = add_dimension(target, "CurType", kCurrencyType, 1, &type); !s.ok()) return s;
    if (Status s = add_currency_fields(target, country, names); !s.ok()) return s;
    return add_currency_fields(target, accounts, category);
}

}  // namespace
}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlGenerateCurrencyOutline(CVN_HOUTLINE outline, CVN_HOUTLINE* currency) {
    if (currency != nullptr) *currency = nullptr;
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (currency == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    if (outline->read_only != 0) return CVNOTL_READ_ONLY;
    if (outline->outline_type == 1) return CVNOTL_CURRENCY_SOURCE;
    const CvnOtlItem* accounts = nullptr;
    const CvnOtlItem* time = nullptr;
    const CvnOtlItem* country = nullptr;
    for (const CvnOtlItem* d = outline->root != nullptr ? first_child(outline->root) : nullptr; d != nullptr;
         d = next_sibling(d)) {
        switch (d->info.dimension_type) {
            case kAccounts:
                accounts = d;
                break;
            case kTime:
                time = d;
                break;
            case kCountry:
                country = d;
                break;
            default:
                break;
        }
    }
    if (accounts == nullptr) return CVNOTL_NO_ACCOUNTS_DIM;
    if (country == nullptr && time != nullptr) return CVNOTL_NO_COUNTRY_DIM;
    if (time == nullptr) return CVNOTL_NO_TIME_DIM;
    CvnOutlineInfo info{};
    info.case_sensitive = outline->case_sensitive;
    info.outline_type = 1;
    info.auto_dense_sparse = 1;
    CvnOtlData* made = nullptr;
    if (const std::int32_t rc = nxShrOtlNewOutline(outline->session, &info, &made); rc != 0) return rc;
    OwnedOutline owned(made, OutlineFree{outline->session});
    if (Status s = fill_currency_outline(*owned, time, accounts, country); !s.ok()) return s.code();
    *currency = owned.release();  // the caller's now
    return 0;
}
