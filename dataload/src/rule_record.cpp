// Rule records of a rules file's rule list (3015): read one into the
// in-memory rule, write one back in the version-2 layout, free one.
#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

#include "cvn/byte_codec.hpp"
#include "cvn/session.hpp"
#include "cvn/status.hpp"
#include "cvnshare_rules.h"
#include "share_internal.hpp"

using namespace cvn::share;

namespace {

// The smallest stored item ({i32 type}) and condition ({u16, text}).
constexpr std::uint64_t kMinItem = 4;
constexpr std::uint64_t kMinNumericCond = 4;
constexpr std::uint64_t kMinStringCond = 5;

// Frees the texts a payload of `type` holds.
cvn::Status free_payload_texts(CvnSessionBlock& s, std::int32_t type, void* p) {
    if (p == nullptr) return 0;
    switch (type) {
        case CVNSHR_ITEM_REPLACE: {
            auto* r = static_cast<CvnShrPayReplace*>(p);
            if (Status st = free_block(s, r->search); !st.ok()) return st;
            return free_block(s, r->replacement);
        }
        case CVNSHR_ITEM_PREFIX:
        case CVNSHR_ITEM_SUFFIX:
            return free_block(s, static_cast<CvnShrPayAffix*>(p)->text);
        case CVNSHR_ITEM_FIELD_DIMENSION:
            return free_block(s, static_cast<CvnShrPayFieldDim*>(p)->name);
        case CVNSHR_ITEM_BUILD_DEFINITION:
            return free_block(s, static_cast<CvnShrPayBuildDef*>(p)->dimension);
        case CVNSHR_ITEM_CREATE_TEXT:
            return free_block(s, static_cast<CvnShrPayCreateText*>(p)->text);
        default:
            return 0;
    }
}

// A payload block of an item, freed with the texts its type holds unless
// released into the item.
struct PayloadFree {
    CvnSessionBlock* session = nullptr;
    std::int32_t type = 0;
    void operator()(void* p) const noexcept {
        (void)free_payload_texts(*session, type, p);
        (void)free_block(*session, p);
    }
};
using OwnedPayload = std::unique_ptr<void, PayloadFree>;

// Reads a field list {[i16 position,] u16 n, n x i16} into a new payload
// of T; the count is checked before the payload is sized.
template <class T>
cvn::Status read_field_list(FileCursor& in, OwnedPayload& block) {
    std::int16_t position = 0;
    if constexpr (requires(T t) { t.position; }) {
        if (Status s = in.read(position); !s.ok()) return s;
    }
    std::uint16_t n = 0;
    if (Status s = in.read(n); !s.ok()) return s;
    if (Status s = in.need(n, 2); !s.ok()) return s;
    Block<T> held;
    if (Status s =
            alloc_zeroed(in.session(), offsetof(T, fields) + sizeof(std::int16_t) * (n == 0 ? 1 : n), held);
        !s.ok())
        return s;
    T* p = held.get();
    if constexpr (requires(T t) { t.position; }) p->position = position;
    p->count = n;
    for (std::uint16_t i = 0; i < n; ++i) {
        std::int16_t f = 0;
        if (Status s = in.read(f); !s.ok()) return s;
        std::memcpy(reinterpret_cast<std::uint8_t*>(p) + offsetof(T, fields) + sizeof f * i, &f, sizeof f);
    }
    block.reset(held.release());
    return 0;
}

// Allocates a payload of T into block; p is where it is filled.
template <class T>
cvn::Status take(FileCursor& in, OwnedPayload& block, T*& p) {
    Block<T> held;
    if (Status s = alloc_zeroed(in.session(), sizeof(T), held); !s.ok()) return s;
    p = held.get();
    block.reset(held.release());
    return 0;
}

// Reads a payload of `type` into a new block (left empty for the types
// without payload and unknown types, which read nothing). On failure the
// block, if any, stays in `block`, which frees it with its texts.
cvn::Status fill_payload(FileCursor& in, std::int32_t type, std::uint16_t version, OwnedPayload& block) {
    switch (type) {
        case CVNSHR_ITEM_DELIMITER: {
            CvnShrPayDelimiter* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::uint8_t>([&](auto v) { p->delimiter = v; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_FIXED_WIDTH: {
            CvnShrPayWidth* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->first_word = v; }); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->width = v; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_TRIM:
        case CVNSHR_ITEM_UNDERSCORES:
        case CVNSHR_ITEM_UPPER:
        case CVNSHR_ITEM_LOWER:
        case CVNSHR_ITEM_IGNORE23:
        case CVNSHR_ITEM_IGNORE24: {
            CvnShrPayField* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->field = v; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_SPLIT: {
            CvnShrPaySplit* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->field = v; }); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->length = v; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_JOIN:
            return read_field_list<CvnShrPayJoin>(in, block);
        case CVNSHR_ITEM_CREATE_JOINED:
            return read_field_list<CvnShrPayCreateJoined>(in, block);
        case CVNSHR_ITEM_REPLACE: {
            CvnShrPayReplace* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->field = v; }); !s.ok()) return s;
            if (Status s = in.field<std::uint8_t>([&](auto v) { p->match_case = v; }); !s.ok()) return s;
            // Version 1 stores neither flag: both stay 0.
            if (version != 1) {
                if (Status s = in.field<std::uint8_t>([&](auto v) { p->whole_word = v; }); !s.ok()) return s;
                if (Status s = in.field<std::uint8_t>([&](auto v) { p->every = v; }); !s.ok()) return s;
            }
            if (Status s = in.text_field([&](char* t) { p->search = t; }); !s.ok()) return s;
            if (Status s = in.text_field([&](char* t) { p->replacement = t; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_CARRIED10: {
            CvnShrPayWord* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->value = v; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_PREFIX:
        case CVNSHR_ITEM_SUFFIX: {
            CvnShrPayAffix* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->field = v; }); !s.ok()) return s;
            if (Status s = in.text_field([&](char* t) { p->text = t; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_CARRIED16: {
            CvnShrPay16* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->c = v; }); !s.ok()) return s;
            if (Status s = in.field<std::int32_t>([&](auto v) { p->a = v; }); !s.ok()) return s;
            if (Status s = in.field<std::int32_t>([&](auto v) { p->b = v; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_FIELD_DIMENSION: {
            CvnShrPayFieldDim* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->field = v; }); !s.ok()) return s;
            if (Status s = in.text_field([&](char* t) { p->name = t; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_BUILD_DEFINITION: {
            CvnShrPayBuildDef* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->field = v; }); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->header_type = v; }); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->number = v; }); !s.ok()) return s;
            if (Status s = in.text_field([&](char* t) { p->dimension = t; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_MOVE: {
            CvnShrPayMove* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->from = v; }); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->to = v; }); !s.ok()) return s;
            return 0;
        }
        case CVNSHR_ITEM_CREATE_TEXT: {
            CvnShrPayCreateText* p = nullptr;
            if (Status s = take(in, block, p); !s.ok()) return s;
            if (Status s = in.field<std::int16_t>([&](auto v) { p->position = v; }); !s.ok()) return s;
            if (Status s = in.text_field([&](char* t) { p->text = t; }); !s.ok()) return s;
            return 0;
        }
        default:
            return 0;
    }
}

// Reads one item's payload. A payload read in part goes back whole, and the
// item keeps NULL.
cvn::Status read_payload(FileCursor& in, CvnShrRuleItem& item, std::uint16_t version) {
    OwnedPayload block(nullptr, PayloadFree{&in.session(), item.type});
    if (Status s = fill_payload(in, item.type, version, block); !s.ok()) return s;
    item.payload = block.release();
    return 0;
}

// Frees a rule kind record with its criterion detail and conditions.
cvn::Status free_kind(CvnSessionBlock& s, CvnShrRuleKindRec* kind) {
    if (kind == nullptr) return 0;
    if (CvnShrCriterion* c = kind->detail; c != nullptr) {
        if (c->conds != nullptr) {
            for (std::uint16_t i = 0; i < c->cond_count; ++i) {
                char* text = kind->kind == CVNSHR_RULE_STRING_CRIT
                                 ? static_cast<CvnShrStringCond*>(c->conds)[i].text
                                 : static_cast<CvnShrNumericCond*>(c->conds)[i].text;
                if (Status st = free_block(s, text); !st.ok()) return st;
            }
            if (Status st = free_block(s, c->conds); !st.ok()) return st;
        }
        if (Status st = free_block(s, c); !st.ok()) return st;
    }
    return free_block(s, kind);
}

struct KindFree {
    CvnSessionBlock* session = nullptr;
    void operator()(CvnShrRuleKindRec* kind) const noexcept { (void)free_kind(*session, kind); }
};
using OwnedKind = std::unique_ptr<CvnShrRuleKindRec, KindFree>;

cvn::Status read_criterion(FileCursor& in, CvnShrRuleKindRec& kind) {
    CvnSessionBlock& s = in.session();
    Block<CvnShrCriterion> held;
    if (Status st = alloc_zeroed(s, sizeof(CvnShrCriterion), held); !st.ok()) return st;
    // Linked at once: the kind record's free finds whatever is read below.
    CvnShrCriterion* c = held.release();
    kind.detail = c;
    std::uint16_t n = 0;
    if (Status st = in.field<std::uint16_t>([&](auto v) { c->field = v; }); !st.ok()) return st;
    if (Status st = in.field<std::uint16_t>([&](auto v) { c->combination = v; }); !st.ok()) return st;
    if (Status st = in.read(n); !st.ok()) return st;
    const bool strings = kind.kind == CVNSHR_RULE_STRING_CRIT;
    if (Status st = in.need(n, strings ? kMinStringCond : kMinNumericCond); !st.ok()) return st;
    if (n == 0) return 0;
    const std::size_t each = strings ? sizeof(CvnShrStringCond) : sizeof(CvnShrNumericCond);
    Block<void> conds_held;
    if (Status st = alloc_zeroed(s, each * n, conds_held); !st.ok()) return st;
    void* conds = conds_held.release();
    c->conds = conds;
    for (std::uint16_t i = 0; i < n; ++i) {
        // Counted as read once its operator is there, so a free finds its
        // text whatever happens next.
        c->cond_count = static_cast<std::uint16_t>(i + 1);
        if (strings) {
            CvnShrStringCond* cond = static_cast<CvnShrStringCond*>(conds) + i;
            if (Status st = in.field<std::uint16_t>([&](auto v) { cond->op = v; }); !st.ok()) return st;
            if (Status st = in.field<std::uint8_t>([&](auto v) { cond->match_case = v; }); !st.ok())
                return st;
            if (Status st = in.text_field([&](char* t) { cond->text = t; }); !st.ok()) return st;
        } else {
            CvnShrNumericCond* cond = static_cast<CvnShrNumericCond*>(conds) + i;
            if (Status st = in.field<std::uint16_t>([&](auto v) { cond->op = v; }); !st.ok()) return st;
            if (Status st = in.text_field([&](char* t) { cond->text = t; }); !st.ok()) return st;
        }
    }
    return 0;
}

cvn::Status read_rule(FileCursor& in, CvnShrRule** out, std::uint16_t version) {
    CvnSessionBlock& s = in.session();
    // Held until the rule it belongs to exists: without a rule to hand
    // back, the kind record and what it holds go.
    OwnedKind kind;
    {
        Block<CvnShrRuleKindRec> held;
        if (Status st = alloc_zeroed(s, sizeof(CvnShrRuleKindRec), held); !st.ok()) return st;
        kind = OwnedKind(held.release(), KindFree{&s});
    }
    // The record length field is written but not trusted: the record is
    // what its fields hold, and counts inside it are held to the most a
    // record can carry (its length field included); a record that runs
    // past that is refused as too long.
    if (Status st = in.skip(sizeof(std::int32_t)); !st.ok()) return st;
    in.limit(CVNSHR_RULE_RECORD_MAX - sizeof(std::int32_t), CVNSHR_BAD_LENGTH);
    if (Status st = in.field<std::int32_t>([&](auto v) { kind->kind = v; }); !st.ok()) return st;
    if (kind->kind == CVNSHR_RULE_STRING_CRIT || kind->kind == CVNSHR_RULE_NUMERIC_CRIT) {
        if (Status st = read_criterion(in, *kind); !st.ok()) return st;
    }
    std::int32_t count = 0;
    if (Status st = in.read(count); !st.ok()) return st;
    if (count < 0) return CVNSHR_BAD_LENGTH;
    if (Status st = in.need(static_cast<std::uint64_t>(count), kMinItem); !st.ok()) return st;
    Block<CvnShrRule> held;
    if (Status st = alloc_zeroed(s, CVNSHR_RULE_SIZE(count), held); !st.ok()) return st;
    // Handed out before the items are read: a rule read in part is the
    // caller's to free with nxShrFreeRule.
    CvnShrRule* rule = held.release();
    rule->kind = kind.release();
    *out = rule;
    for (std::int32_t i = 0; i < count; ++i) {
        Block<CvnShrRuleItem> item_held;
        if (Status st = alloc_zeroed(s, sizeof(CvnShrRuleItem), item_held); !st.ok()) return st;
        CvnShrRuleItem* item = item_held.release();
        rule->items[i] = item;
        rule->item_count = static_cast<std::uint32_t>(i + 1);
        if (Status st = in.field<std::int32_t>([&](auto v) { item->type = v; }); !st.ok()) return st;
        if (Status st = read_payload(in, *item, version); !st.ok()) return st;
    }
    return 0;
}

// ---- Writing ----

// A text: its length with the NUL, then its bytes with the NUL; 0 for none.
// A text over the stored maximum cannot be written (the writer fails).
void put_text(cvn::ByteWriter& out, const char* t) {
    if (t == nullptr) {
        out.u16(0);
        return;
    }
    const std::size_t n = std::strlen(t) + 1;
    if (n > CVNSHR_TEXT_MAX) {
        out.fail();
        return;
    }
    out.u16(static_cast<std::uint16_t>(n));
    out.raw(t, n);
}

// A field list payload's n host-order i16 entries (they follow the fixed
// part of the payload at `offset`), each as a stored i16.
void put_field_list(cvn::ByteWriter& out, const void* payload, std::size_t offset, std::uint16_t n) {
    for (std::uint16_t i = 0; i < n; ++i) {
        std::int16_t f = 0;
        std::memcpy(&f, static_cast<const std::uint8_t*>(payload) + offset + sizeof f * i, sizeof f);
        out.i16(f);
    }
}

template <class T>
const T* as(const CvnShrRuleItem& item) {
    return static_cast<const T*>(item.payload);
}

// Writes one item in its file form; false when a type with a payload has
// none.
bool write_item(cvn::ByteWriter& out, const CvnShrRuleItem& item) {
    out.i32(item.type);
    const void* p = item.payload;
    // Types without payload, and types this library does not know, are the
    // type alone.
    if (item.type < CVNSHR_ITEM_DELIMITER || item.type > CVNSHR_ITEM_CREATE_TEXT) return true;
    switch (item.type) {
        case CVNSHR_ITEM_CARRIED8:
        case CVNSHR_ITEM_CARRIED11:
        case CVNSHR_ITEM_CARRIED19:
        case CVNSHR_ITEM_REJECT:
        case CVNSHR_ITEM_SELECT:
            return true;
        default:
            break;
    }
    if (p == nullptr) return false;
    switch (item.type) {
        case CVNSHR_ITEM_DELIMITER:
            out.u8(as<CvnShrPayDelimiter>(item)->delimiter);
            break;
        case CVNSHR_ITEM_FIXED_WIDTH:
            out.i16(as<CvnShrPayWidth>(item)->first_word);
            out.i16(as<CvnShrPayWidth>(item)->width);
            break;
        case CVNSHR_ITEM_TRIM:
        case CVNSHR_ITEM_UNDERSCORES:
        case CVNSHR_ITEM_UPPER:
        case CVNSHR_ITEM_LOWER:
        case CVNSHR_ITEM_IGNORE23:
        case CVNSHR_ITEM_IGNORE24:
            out.i16(as<CvnShrPayField>(item)->field);
            break;
        case CVNSHR_ITEM_SPLIT:
            out.i16(as<CvnShrPaySplit>(item)->field);
            out.i16(as<CvnShrPaySplit>(item)->length);
            break;
        case CVNSHR_ITEM_JOIN: {
            const auto* j = as<CvnShrPayJoin>(item);
            const std::uint16_t n = j->count;
            out.u16(n);
            put_field_list(out, j, offsetof(CvnShrPayJoin, fields), n);
            break;
        }
        case CVNSHR_ITEM_CREATE_JOINED: {
            const auto* j = as<CvnShrPayCreateJoined>(item);
            const std::uint16_t n = j->count;
            out.i16(j->position);
            out.u16(n);
            put_field_list(out, j, offsetof(CvnShrPayCreateJoined, fields), n);
            break;
        }
        case CVNSHR_ITEM_REPLACE: {
            const auto* r = as<CvnShrPayReplace>(item);
            out.i16(r->field);
            out.u8(r->match_case);
            out.u8(r->whole_word);
            out.u8(r->every);
            put_text(out, r->search);
            put_text(out, r->replacement);
            break;
        }
        case CVNSHR_ITEM_CARRIED10:
            out.i16(as<CvnShrPayWord>(item)->value);
            break;
        case CVNSHR_ITEM_PREFIX:
        case CVNSHR_ITEM_SUFFIX:
            out.i16(as<CvnShrPayAffix>(item)->field);
            put_text(out, as<CvnShrPayAffix>(item)->text);
            break;
        case CVNSHR_ITEM_CARRIED16:
            out.i16(as<CvnShrPay16>(item)->c);
            out.i32(as<CvnShrPay16>(item)->a);
            out.i32(as<CvnShrPay16>(item)->b);
            break;
        case CVNSHR_ITEM_FIELD_DIMENSION:
            out.i16(as<CvnShrPayFieldDim>(item)->field);
            put_text(out, as<CvnShrPayFieldDim>(item)->name);
            break;
        case CVNSHR_ITEM_BUILD_DEFINITION: {
            const auto* b = as<CvnShrPayBuildDef>(item);
            out.i16(b->field);
            out.i16(b->header_type);
            out.i16(b->number);
            put_text(out, b->dimension);
            break;
        }
        case CVNSHR_ITEM_MOVE:
            out.i16(as<CvnShrPayMove>(item)->from);
            out.i16(as<CvnShrPayMove>(item)->to);
            break;
        case CVNSHR_ITEM_CREATE_TEXT:
            out.i16(as<CvnShrPayCreateText>(item)->position);
            put_text(out, as<CvnShrPayCreateText>(item)->text);
            break;
        default:
            break;  // an unknown type carries nothing
    }
    return true;
}

// The whole record into out; false when the rule cannot be written.
bool encode(cvn::ByteWriter& out, const CvnShrRule& rule) {
    const CvnShrRuleKindRec* kind = rule.kind;
    if (kind == nullptr) return false;
    out.i32(0);
    out.i32(kind->kind);
    if (kind->kind == CVNSHR_RULE_STRING_CRIT || kind->kind == CVNSHR_RULE_NUMERIC_CRIT) {
        const CvnShrCriterion* c = kind->detail;
        if (c == nullptr || (c->cond_count != 0 && c->conds == nullptr)) return false;
        out.u16(c->field);
        out.u16(c->combination);
        out.u16(c->cond_count);
        for (std::uint16_t i = 0; i < c->cond_count; ++i) {
            if (kind->kind == CVNSHR_RULE_STRING_CRIT) {
                const auto& cond = static_cast<const CvnShrStringCond*>(c->conds)[i];
                out.u16(cond.op);
                out.u8(cond.match_case);
                put_text(out, cond.text);
            } else {
                const auto& cond = static_cast<const CvnShrNumericCond*>(c->conds)[i];
                out.u16(cond.op);
                put_text(out, cond.text);
            }
        }
    }
    if (rule.item_count > CVNSHR_RULE_RECORD_MAX / kMinItem) return false;
    out.i32(static_cast<std::int32_t>(rule.item_count));
    for (std::uint32_t i = 0; i < rule.item_count && out.ok(); ++i) {
        if (rule.items[i] == nullptr || !write_item(out, *rule.items[i])) return false;
    }
    return out.ok();
}

}  // namespace

CVNSHARE_API int32_t nxShrReadRule(CvnSessionBlock* session, int32_t file, CvnShrRule** rule,
                                   uint16_t version) {
    return guarded([&]() -> cvn::Status {
        if (session == nullptr || rule == nullptr) return EINVAL;
        *rule = nullptr;
        FileCursor in(*session, file);
        if (Status s = in.status(); !s.ok()) return s;
        return read_rule(in, rule, version);
    });
}

CVNSHARE_API int32_t nxShrWriteRule(CvnSessionBlock* session, int32_t file, const CvnShrRule* rule) {
    return guarded([&]() -> cvn::Status {
        if (session == nullptr) return EINVAL;
        // Built whole first: a rule that cannot be written is refused before a
        // byte reaches the file.
        cvn::ByteWriter out(CVNSHR_RULE_RECORD_MAX);
        if (rule == nullptr || !encode(out, *rule)) return CVNSHR_RULE_DIMS;
        // The record's first field, written as 0 by encode, is its own length.
        const auto total = static_cast<std::uint32_t>(out.size());
        if (CVN_NEVER(!out.patch_u32(0, total))) return CVNSHR_RULE_DIMS;
        // The record goes out from a block of the session's allocator.
        Block<std::uint8_t> buffer;
        if (Status s = cvn::net::session_alloc_array(*session, CVNSHR_RULE_RECORD_MAX, buffer); !s.ok())
            return s;
        std::memcpy(buffer.get(), out.bytes().data(), total);
        const std::int32_t rc = nxShrWriteBuffer(session, file, buffer.get(), total);
        // Freed here rather than by the owner, so that a failed free is answered.
        const cvn::Status freed = free_block(*session, buffer.release());
        return rc != 0 ? cvn::Status(rc) : freed;
    });
}

CVNSHARE_API int32_t nxShrFreeRule(CvnSessionBlock* session, CvnShrRule* rule) {
    return guarded([&]() -> cvn::Status {
        if (rule == nullptr) return 0;
        if (session == nullptr) return EINVAL;
        CvnSessionBlock& s = *session;
        if (Status st = free_kind(s, rule->kind); !st.ok()) return st;
        for (std::uint32_t i = 0; i < rule->item_count; ++i) {
            CvnShrRuleItem* item = rule->items[i];
            if (item == nullptr) continue;
            if (Status st = free_payload_texts(s, item->type, item->payload); !st.ok()) return st;
            if (Status st = free_block(s, item->payload); !st.ok()) return st;
            if (Status st = free_block(s, item); !st.ok()) return st;
        }
        return free_block(s, rule);
    });
}
