// Member queries of the active application's service: otlGetSrvMbrs (request
// 11603, 11600 for callers below API 0x50000) reads every member the server
// answers into a chain of member entries; otlFreeSrvMbrs frees the chain.
//
// Entries live in blocks of CVN_SRV_MEMBER_BLOCK, every entry linked to the
// next within and across blocks, so that block k starts at entry
// k x CVN_SRV_MEMBER_BLOCK of the chain: the chain is its own directory, and
// the free finds every block from the first entry. A block is allocated only
// when its first member arrives, so a member count that the reply does not
// carry costs at most one block before the reply runs out.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/session.hpp"
#include "cvnapi_outline_query.h"
#include "cvnnet_records.h"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"
#include "srv_outline_reply.hpp"
#include "call_names.hpp"

using namespace cvn;
using namespace cvn::api;
using cvn::net::SessionPtr;

namespace {

constexpr std::uint16_t kMembersRequest = 11603;
constexpr std::uint16_t kMembersRequest40 = 11600;
constexpr std::uint16_t kMemberQueryKind = 81;
constexpr std::uint16_t kMemberInfoKind = 83;

// Result words of the member query: the 8 bytes at 340 that do not travel.
constexpr std::size_t kQueryFirstNumber = offsetof(CvnMemberQuery, gap340);
constexpr std::size_t kQueryMemberCount = kQueryFirstNumber + 4;

void put_u32(void* record, std::size_t offset, std::uint32_t value) noexcept {
    std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, sizeof value);
}

// Links `count` nodes of one block in order, the last one's next NULL.
template <class Node>
void link_nodes(Node* nodes, std::size_t count) noexcept {
    for (std::size_t i = 0; i + 1 < count; ++i) nodes[i].next = &nodes[i + 1];
    nodes[count - 1].next = nullptr;
}

// ---- freeing -------------------------------------------------------------
// The entries and nodes are packed: their pointer fields are read and
// written by value, never bound to references.

void free_block(const CvnSessionBlock& sb, void* block) noexcept {
    (void)cvn::net::session_free(sb, block);
}

// Frees what one entry points to; the entry itself stays in its block.
void free_entry_contents(const CvnSessionBlock& sb, CvnSrvMember& m) noexcept {
    free_block(sb, m.formula);
    m.formula = nullptr;
    free_block(sb, m.last_formula);
    m.last_formula = nullptr;
    for (CvnSrvAliasSlot& slot : m.aliases) {
        free_block(sb, slot.alias);
        slot.alias = nullptr;
        CvnMemberPair* pairs = slot.combinations;
        for (CvnMemberPair* p = pairs; p != nullptr; p = p->next) {
            free_block(sb, p->first);
            free_block(sb, p->second);
        }
        free_block(sb, pairs);
        slot.combinations = nullptr;
    }
    CvnNameNode* attributes = m.attributes;
    for (CvnNameNode* n = attributes; n != nullptr; n = n->next) free_block(sb, n->name);
    free_block(sb, attributes);
    m.attributes = nullptr;
    CvnLevelNameNode* names = m.level_names;
    for (CvnLevelNameNode* n = names; n != nullptr; n = n->next) free_block(sb, n->name);
    free_block(sb, names);
    m.level_names = nullptr;
}

void free_chain(const CvnSessionBlock& sb, std::uint32_t count, CvnSrvMember* first) noexcept {
    CvnSrvMember* m = first;
    for (std::uint32_t i = 0; i < count && m != nullptr; ++i, m = m->next) free_entry_contents(sb, *m);
    // Block k begins at chain position k x CVN_SRV_MEMBER_BLOCK; the next
    // block's first entry is read before its predecessor is freed.
    m = first;
    while (m != nullptr) {
        CvnSrvMember* block = m;
        for (std::size_t i = 0; i < CVN_SRV_MEMBER_BLOCK && m != nullptr; ++i) m = m->next;
        (void)cvn::net::session_free(sb, block);
    }
}

// ---- reading -------------------------------------------------------------

using Text = SessionPtr<char>;

// Texts of a list read before its block of nodes is allocated, so that the
// allocation is sized by what arrived, never by an announced count alone.
Status read_texts(Call& call, std::uint64_t count, std::vector<Text>& texts) {
    texts.clear();
    for (std::uint64_t i = 0; i < count && call.ok(); ++i) {
        Text t(nullptr, cvn::net::SessionFree{&call.session()});
        if (read_text_block(call, t).ok()) texts.push_back(std::move(t));
    }
    return call.status();
}

// One alias slot: the alias, its combination count, then per combination
// its two texts. slot NULL (slots past the tenth): everything read is
// dropped.
Status read_alias_slot(Call& call, CvnSrvAliasSlot* slot) {
    CvnSessionBlock& sb = call.session();
    Text alias(nullptr, cvn::net::SessionFree{&sb});
    std::uint32_t pairs = 0;
    if (!read_text_block(call, alias).read_u32(pairs).ok()) return call.status();
    std::vector<Text> texts;  // first, second, first, second ...
    if (Status s = read_texts(call, std::uint64_t{pairs} * 2, texts); !s.ok()) return s;
    if (slot == nullptr) return Status();
    slot->alias = alias.release();
    if (pairs == 0) return Status();
    SessionPtr<CvnMemberPair> nodes(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = cvn::net::session_alloc_array(sb, pairs, nodes); !s.ok()) return s;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        nodes.get()[i].first = texts[2 * std::size_t{i}].release();
        nodes.get()[i].second = texts[2 * std::size_t{i} + 1].release();
    }
    link_nodes(nodes.get(), pairs);
    slot->combinations = nodes.release();
    return Status();
}

Status read_attributes(Call& call, CvnSrvMember& m) {
    CvnSessionBlock& sb = call.session();
    std::uint32_t count = 0;
    if (!call.read_u32(count).ok()) return call.status();
    std::vector<Text> texts;
    if (Status s = read_texts(call, count, texts); !s.ok()) return s;
    if (count == 0) return Status();
    SessionPtr<CvnNameNode> nodes(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = cvn::net::session_alloc_array(sb, count, nodes); !s.ok()) return s;
    for (std::uint32_t i = 0; i < count; ++i) nodes.get()[i].name = texts[i].release();
    link_nodes(nodes.get(), count);
    m.attributes = nodes.release();
    return Status();
}

Status read_level_names(Call& call, CvnSrvMember& m) {
    CvnSessionBlock& sb = call.session();
    struct Name {
        Text text;
        std::uint8_t kind;
        std::uint16_t number;
    };
    std::uint32_t count = 0;
    if (!call.read_u32(count).ok()) return call.status();
    std::vector<Name> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        Name n{Text(nullptr, cvn::net::SessionFree{&sb}), 0, 0};
        if (!read_text_block(call, n.text).read_number(ItemType::Flag, n.kind).read_u16(n.number).ok())
            return call.status();
        names.push_back(std::move(n));
    }
    if (count == 0) return Status();
    SessionPtr<CvnLevelNameNode> nodes(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = cvn::net::session_alloc_array(sb, count, nodes); !s.ok()) return s;
    for (std::uint32_t i = 0; i < count; ++i) {
        CvnLevelNameNode& node = nodes.get()[i];
        node.name = names[i].text.release();
        node.kind = names[i].kind;
        node.number = names[i].number;
    }
    link_nodes(nodes.get(), count);
    m.level_names = nodes.release();
    return Status();
}

// One member, in reply order: information record (kind 83), formula, last
// formula, alias slots, attributes, generation and level names. What is
// read goes into the entry at once, so a failure half way leaves it for the
// chain's free.
Status read_member(Call& call, CvnSrvMember& m) {
    CvnSessionBlock& sb = call.session();
    SessionPtr<void> held(nullptr, cvn::net::SessionFree{&sb});
    if (!call.read_record(kMemberInfoKind, held).ok()) return call.status();
    // The record is the 184-byte form below API 0x50000: text and child count stay zero.
    const std::size_t bytes = sb.api_version < CVN_API_50 ? CVN_MEMBER_INFO_SIZE_40 : sizeof(CvnMemberInfo);
    std::memcpy(&m.info, held.get(), bytes);
    held.reset();

    Text text(nullptr, cvn::net::SessionFree{&sb});
    if (!read_text_block(call, text).ok()) return call.status();
    m.formula = text.release();
    if (!read_text_block(call, text).ok()) return call.status();
    m.last_formula = text.release();

    std::uint32_t slots = 0;
    if (!call.read_u32(slots).ok()) return call.status();
    for (std::uint32_t k = 0; k < slots; ++k) {
        // Slots past the tenth have no place in the entry: read and dropped.
        CvnSrvAliasSlot* slot = k < CVN_SRV_ALIAS_SLOTS ? &m.aliases[k] : nullptr;
        if (Status s = read_alias_slot(call, slot); !s.ok()) return s;
    }
    if (Status s = read_attributes(call, m); !s.ok()) return s;
    return read_level_names(call, m);
}

// Reads `count` members into new blocks; *first gets the chain's first
// entry as soon as it exists, so that a failure leaves what was read to the
// caller's free.
Status read_members(Call& call, std::uint32_t count, CvnSrvMember** first) {
    CvnSessionBlock& sb = call.session();
    CvnSrvMember* block = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = i % CVN_SRV_MEMBER_BLOCK;
        if (at == 0) {
            const std::size_t entries = std::min<std::size_t>(CVN_SRV_MEMBER_BLOCK, count - i);
            SessionPtr<CvnSrvMember> fresh(nullptr, cvn::net::SessionFree{&sb});
            if (Status s = cvn::net::session_alloc_array(sb, entries, fresh); !s.ok()) return s;
            link_nodes(fresh.get(), entries);
            if (block == nullptr) {
                *first = fresh.get();
            } else {
                block[CVN_SRV_MEMBER_BLOCK - 1].next = fresh.get();
            }
            block = fresh.release();
        }
        if (Status s = read_member(call, block[at]); !s.ok()) return s;
    }
    return Status();
}

Status get_members(CVN_HCTX handle, const char* application, const char* database, CvnMemberQuery* query,
                   CvnSrvMember** first) {
    static constexpr const char* kFunction = "otlGetSrvMbrs";
    CvnContextRec* ctx = nullptr;
    if (Status s = check_call(handle, &ctx, CallRule::ServerOnly, kFunction, {application, database});
        !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, query, kFunction, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, first, kFunction, 5); !s.ok()) return s;
    *first = nullptr;

    const std::uint16_t code = sb.api_version < CVN_API_50 ? kMembersRequest40 : kMembersRequest;
    Call call(*ctx);
    std::uint32_t first_number = 0;
    std::uint32_t count = 0;
    if (!call.connect(Endpoint::Application)
             .request(code, 1)
             .record(query, kMemberQueryKind)
             .response()
             .read_u32(first_number)
             .read_u32(count)
             .ok())
        return call.finish();
    put_u32(query, kQueryFirstNumber, first_number);
    put_u32(query, kQueryMemberCount, count);
    if (Status s = read_members(call, count, first); !s.ok()) call.fail(s);
    return call.finish();
}

}  // namespace

CVNAPI_API int32_t otlGetSrvMbrs(CVN_HCTX context, const char* application, const char* database,
                                 CvnMemberQuery* query, CvnSrvMember** first) {
    return guarded([&] { return get_members(context, application, database, query, first); });
}

CVNAPI_API int32_t otlFreeSrvMbrs(CVN_HCTX handle, uint32_t count, CvnSrvMember* first) {
    return guarded([&]() -> Status {
        CvnContextRec* ctx = nullptr;
        if (Status s = get_context(handle, &ctx, CVN_PENDING_ANY, CallRule::LocalAllowed, "otlFreeSrvMbrs");
            !s.ok())
            return s;
        free_chain(*ctx->session, count, first);
        return Status();
    });
}
