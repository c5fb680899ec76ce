// The extended member query: CvnOtlQueryMembersEx asks the active
// application's service (request 10804, over a connection of its own) for
// members with the fields the server chooses to send, as queried items,
// and for its answer table.
//
// The reply's counts are the server's word only: records and entries are
// read one by one and memory grows with what arrives; a reply that ends
// before its counts are met is refused with 1040004. Whatever happens, no
// connection stays open and a failure leaves nothing allocated.
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "cvn/api/call.hpp"
#include "cvn/net/record_marshal.hpp"
#include "cvn/session.hpp"
#include "export_table.hpp"
#include "mbtext32.h"
#include "query_items.hpp"

namespace cvn::otlapi {

namespace {

using cvn::api::Call;
using cvn::api::CallRule;
using cvn::api::Endpoint;
using cvn::api::ItemType;

constexpr std::uint16_t kMemberQueryEx = 10804;
constexpr std::uint16_t kMemberInfoExKind = 90;
constexpr std::uint32_t kMostHandles = 0x3FFFFFFF;

// Everything received so far; released unless handed to the caller.
class Received {
public:
    explicit Received(CvnOtlData& outline) : outline_(outline) {}
    ~Received() {
        for (CvnOtlItem* m : members) (void)release_member(outline_, m);
    }
    Received(const Received&) = delete;
    Received& operator=(const Received&) = delete;

    std::vector<CvnOtlItem*> members;
    std::vector<CvnOtlQueryAnswer> answers;

private:
    CvnOtlData& outline_;
};

// The bytes of whole characters among the first `length` bytes of text that
// fit a field of `capacity` bytes with its NUL.
std::size_t cut_length(std::uint32_t locale, const char* text, std::size_t length, std::size_t capacity) {
    std::size_t kept = 0;
    while (kept < length) {
        const char* at = text + kept;
        const char* next = GCNextChar(locale, at, 0);
        std::size_t n = next > at ? static_cast<std::size_t>(next - at) : 1;
        if (kept + n > length) n = length - kept;
        if (kept + n > capacity - 1) break;
        kept += n;
    }
    return kept;
}

// A text item into a zero-filled field of `capacity` bytes, cut on a
// character boundary; the end of the message is a reply cut short.
void read_text(Call& call, char* field, std::size_t capacity) {
    std::vector<std::uint8_t> bytes;
    if (!call.read_item(ItemType::String, bytes).ok()) return;
    const char* text = reinterpret_cast<const char*>(bytes.data());
    const std::size_t length = bytes.empty() ? 0 : strnlen(text, bytes.size());
    const std::size_t kept = cut_length(call.session().locale_handle, text, length, capacity);
    std::memset(field, 0, capacity);
    if (kept != 0) std::memcpy(field, text, kept);
}

// Frees a kind-90 record with its texts and nodes.
struct RecordFree {
    CvnSessionBlock* sb;
    void operator()(CvnMemberInfoEx* r) const noexcept {
        if (r != nullptr) (void)cvn::net::records::free_struct(*sb, r, kMemberInfoExKind);
    }
};

// A queried item from an extended member information record.
Status build_queried_item(CvnOtlData& outline, const CvnMemberInfoEx& rec, CvnOtlItem** out) {
    *out = nullptr;
    const CvnSessionBlock& sb = *outline.session;
    CvnOtlItem* raw = nullptr;
    if (std::int32_t rc = otlNewItem(outline.session, &raw); rc != 0) return rc;
    struct Guard {
        CvnOtlData& outline;
        CvnOtlItem* item;
        ~Guard() { (void)release_member(outline, item); }
    } guard{outline, raw};
    CvnOtlItem& it = *raw;
    // The flag first: the release of a half-built item frees its neighbour names.
    it.queried = 1;
    it.field_mask1 = rec.mask_a;
    it.field_mask2 = rec.mask_b;
    std::memcpy(&it.info, &rec.info.head, sizeof it.info);
    it.info.name[sizeof it.info.name - 1] = '\0';
    it.info.currency[sizeof it.info.currency - 1] = '\0';
    if (Status s = copy_text(sb, rec.info.note, &it.note, sizeof rec.info.note - 1); !s.ok()) return s;
    it.child_count = rec.info.child_count;
    if (Status s = copy_text(sb, rec.str444, &it.formula); !s.ok()) return s;
    if (Status s = copy_text(sb, rec.str448, &it.last_formula); !s.ok()) return s;
    if (Status s = copy_text(sb, rec.str452, &it.comment); !s.ok()) return s;
    const std::uint32_t groups =
        rec.group_count < outline_tables(outline) ? rec.group_count : outline_tables(outline);
    for (std::uint16_t k = 0; k < groups; ++k) {
        const CvnMemberGroup group = rec.groups[k];
        if (Status s = copy_text(sb, group.name, &it.aliases[k].alias); !s.ok()) return s;
        for (const CvnMemberPair* p = group.pairs; p != nullptr; p = p->next) {
            if (Status s = append_unhashed_combination(sb, it, k, p->first, p->second); !s.ok()) return s;
        }
    }
    for (const CvnNameNode* n = rec.names; n != nullptr; n = n->next) {
        if (n->name == nullptr || n->name[0] == '\0') continue;
        if (std::int32_t rc = otlAddUserAttribute(outline.session, &it, n->name); rc != 0) return rc;
    }
    it.verify_flags = rec.dword588;
    it.mark = rec.gap592;
    it.dim_number = static_cast<std::int32_t>(rec.dword594);
    it.member_index = static_cast<std::int32_t>(rec.dword598);
    if (Status s = copy_text(sb, rec.str602, &it.next.name); !s.ok()) return s;
    if (Status s = copy_text(sb, rec.str606, &it.prev.name); !s.ok()) return s;
    if (Status s = copy_text(sb, rec.str610, &it.parent.name); !s.ok()) return s;
    if (Status s = copy_text(sb, rec.str614, &it.child.name); !s.ok()) return s;
    std::memset(it.query_text, 0, sizeof it.query_text);
    if (rec.str618 != nullptr) {
        // At most 80 bytes of whole characters.
        const std::size_t kept =
            cut_length(sb.locale_handle, rec.str618, std::strlen(rec.str618), sizeof it.query_text);
        std::memcpy(it.query_text, rec.str618, kept);
    }
    it.query_number = rec.dword630;
    it.query_byte = rec.flag634;
    *out = std::exchange(guard.item, nullptr);
    return Status();
}

Status read_members(Call& call, CvnOtlData& outline, std::uint32_t total, Received& got) {
    const std::uint32_t wanted = total < kMostHandles ? total : kMostHandles;
    for (std::uint32_t i = 0; i < wanted && call.ok(); ++i) {
        cvn::net::SessionPtr<void> raw(nullptr, cvn::net::SessionFree{&call.session()});
        if (!call.read_record(kMemberInfoExKind, raw).ok()) break;
        std::unique_ptr<CvnMemberInfoEx, RecordFree> rec(static_cast<CvnMemberInfoEx*>(raw.release()),
                                                         RecordFree{&call.session()});
        got.members.push_back(nullptr);
        if (Status s = build_queried_item(outline, *rec, &got.members.back()); !s.ok()) {
            got.members.pop_back();
            call.fail(s);
        }
    }
    return call.status();
}

Status read_answers(Call& call, std::uint32_t count, Received& got) {
    for (std::uint32_t i = 0; i < count && call.ok(); ++i) {
        CvnOtlQueryAnswer entry{};
        std::uint32_t number = 0;
        call.read_u32(number);
        entry.number = number;
        read_text(call, entry.text1, sizeof entry.text1);
        read_text(call, entry.text2, sizeof entry.text2);
        if (call.ok()) got.answers.push_back(entry);
    }
    return call.status();
}

// The caller's blocks: the handle array and the answer table with its
// entries, each from the session's allocator. Nothing is handed over
// unless all are had.
Status hand_over(CvnSessionBlock& sb, Received& got, CVN_HMEMBER** members, CvnOtlQueryAnswers** answers) {
    cvn::net::SessionPtr<CVN_HMEMBER> array(nullptr, cvn::net::SessionFree{&sb});
    if (!got.members.empty()) {
        if (Status s = cvn::net::session_alloc_array(sb, got.members.size(), array); !s.ok()) return s;
        std::memcpy(array.get(), got.members.data(), got.members.size() * sizeof(CVN_HMEMBER));
    }
    cvn::net::SessionPtr<CvnOtlQueryAnswers> table(nullptr, cvn::net::SessionFree{&sb});
    cvn::net::SessionPtr<CvnOtlQueryAnswer> entries(nullptr, cvn::net::SessionFree{&sb});
    if (!got.answers.empty()) {
        if (Status s = cvn::net::session_alloc_array(sb, 1, table); !s.ok()) return s;
        if (Status s = cvn::net::session_alloc_array(sb, got.answers.size(), entries); !s.ok()) return s;
        std::memcpy(entries.get(), got.answers.data(), got.answers.size() * sizeof(CvnOtlQueryAnswer));
        table->count = static_cast<std::uint32_t>(got.answers.size());
        table->entries = entries.release();
    }
    got.members.clear();
    *members = array.release();
    *answers = table.release();
    return Status();
}

Status query_ex(CVN_HOUTLINE outline, const char* text1, const char* text2, std::uint32_t* count,
                CVN_HMEMBER** members, CvnOtlQueryAnswers** answers) {
    constexpr Otl kSelf = Otl::QueryMembersEx;
    CvnContextRec* ctx = nullptr;
    if (Status s = outline_prologue(kSelf, outline, &ctx, text1, text2, count, members, answers); !s.ok())
        return s;
    *members = nullptr;
    *answers = nullptr;
    const std::uint32_t in = *count;
    // The exchange takes the session's connection: a context busy with
    // another one (a restructure being followed) or a local one is refused.
    if (Status s = cvn::api::get_context(outline->context, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly,
                                         export_row(kSelf).name);
        !s.ok())
        return s;

    Received got(*outline);
    // After a failure the stream may stand anywhere in a message, so the
    // connection is dropped without the closing exchange.
    Call call(*ctx);
    std::uint32_t total = 0;
    std::uint32_t entries = 0;
    call.connect(Endpoint::Application)
        .request(kMemberQueryEx, 3)
        .u32(ItemType::U32, in)
        .text(text2)
        .text(text1);
    call.response().read_u32(total).read_u32(entries);
    if (call.ok()) *count = total;
    if (!read_members(call, *outline, total, got).ok() || !read_answers(call, entries, got).ok())
        return call.drop();
    if (Status s = call.finish(); !s.ok()) return s;
    return hand_over(call.session(), got, members, answers);
}

}  // namespace

}  // namespace cvn::otlapi

CVNOUTLINE_API int32_t CvnOtlQueryMembersEx(CVN_HOUTLINE outline, const char* text1, const char* text2,
                                            uint32_t* count, CVN_HMEMBER** members,
                                            CvnOtlQueryAnswers** answers) {
    return cvn::otlapi::guarded(
        [&] { return cvn::otlapi::query_ex(outline, text1, text2, count, members, answers); });
}
