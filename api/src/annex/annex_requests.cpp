// The exchanges of the annexed object calls with the active application's
// service: link (15401), delete (15402), update (15403), get (15404), the
// catalogue and list (15405, 15407) with their member name blocks, and the
// deletions by cell and by user and time (15406, 15408); with the
// descriptor's wire form, the packed member combination and the two sort
// orders of the lists.
#include <algorithm>
#include <cstring>
#include <vector>

#include "cvn/byte_fields.hpp"
#include "annex.hpp"
#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/net/item_messages.hpp"
#include "cvn/net/items.hpp"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"

namespace cvn::api::annex {
namespace {

constexpr std::uint32_t kNoLimitNames = 0xFFFFFFFFu / CVN_ANX_MEMBER_LEN;
constexpr std::int32_t kRefusedNumber = -1;

// The wire record (kind 88) of a caller's descriptor: the member names
// pointer is the caller's and travels as 0.
CvnAnnex to_wire(const CvnAnxDescriptor& d) noexcept {
    CvnAnnex w{};
    w.id = d.id;
    w.kind = d.kind;
    w.storage_flags = d.storage_flags;
    std::memcpy(&w.address, &d.address, sizeof w.address);
    std::memcpy(w.user, d.user, sizeof w.user);
    w.modified = d.modified;
    w.attributes = d.attributes;
    w.member_count = d.member_count;
    w.member_names = 0;
    std::memcpy(&w.text, &d.text, sizeof w.text);
    return w;
}

// A received descriptor as the caller's. The peer's member names value is
// no address here, so it is never copied; every text ends within its field.
void from_wire(const CvnAnnex& w, CvnAnxDescriptor& d) noexcept {
    std::memset(&d, 0, sizeof d);
    d.id = w.id;
    d.kind = w.kind;
    d.storage_flags = w.storage_flags;
    std::memcpy(&d.address, &w.address, sizeof d.address);
    std::memcpy(d.user, w.user, sizeof d.user);
    d.user[sizeof d.user - 1] = '\0';
    d.modified = w.modified;
    d.attributes = w.attributes;
    d.member_count = w.member_count;
    d.member_names = nullptr;
    std::memcpy(&d.text, &w.text, sizeof d.text);
    if (d.kind == CVN_ANX_NOTE) {
        d.text.note[sizeof d.text.note - 1] = '\0';
    } else {
        d.text.parts.text[sizeof d.text.parts.text - 1] = '\0';
        d.text.parts.description[sizeof d.text.parts.description - 1] = '\0';
    }
}

// Reads one descriptor record (arriving as kind 85) into out. present is
// false at the end of the message.
Status receive_descriptor(CvnSessionBlock& sb, CvnAnxDescriptor& out, bool& present) {
    present = false;
    cvn::net::TransportItemSource source(sb);
    void* rec = nullptr;
    const Status s = cvn::net::records::receive_struct(sb, source, &rec, CVN_REC_ANNEX);
    cvn::net::SessionPtr<CvnAnnex> held(static_cast<CvnAnnex*>(rec), cvn::net::SessionFree{&sb});
    if (!s.ok()) return s;
    if (!held) return Status();
    from_wire(*held, out);
    present = true;
    return Status();
}

// The u32 count that leads a list reply; a missing item counts as 0.
Status receive_u32_count(CvnSessionBlock& sb, std::uint32_t& count) {
    count = 0;
    std::vector<std::uint8_t> bytes;
    cvn::net::VectorItemBuffer buffer(bytes);
    cvn::net::ReceivedItem got;
    if (Status s = cvn::net::receive_item(sb, wire(net::ItemType::U32), buffer, got); !s.ok()) return s;
    if (got.end) return Status();
    if (got.length < 4) return Status(CVNNET_UNEXPECTED_ITEM);
    count = load_le<std::uint32_t>(bytes.data());
    return Status();
}

// The context check of a request routine: an idle server context.
Status request_context(CvnContextRec* handle, const char* function, CvnContextRec** ctx) {
    return get_context(handle, ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, function);
}

// Opens request `code` of `items` items on the active application's service
// with the three items of a member name list: the count, the block's length
// and the packed names.
Call& names_request(Call& call, std::uint16_t code, std::int16_t items, std::uint32_t count,
                    const PackedNames& names) {
    return call.connect(Endpoint::Application)
        .request(code, items)
        .u32(ItemType::U32, count)
        .u32(ItemType::U32, names.length)
        .bytes(ItemType::I8, names.block.get(), names.length);
}

// Reads one descriptor into the call: absent gives `missing`.
Call& read_descriptor(Call& call, CvnAnxDescriptor& out, std::int32_t missing) {
    bool present = false;
    if (call.ok() && call.fail(receive_descriptor(call.session(), out, present)).ok() && !present)
        call.fail(Status(missing));
    return call;
}

// A list that grows as descriptors arrive; its count is known first, but a
// peer's count sizes nothing before the descriptors are there.
class ListBuilder {
public:
    explicit ListBuilder(CvnSessionBlock& sb) noexcept : sb_(sb) {}
    ~ListBuilder() {
        for (const CvnAnxDescriptor& d : items_) (void)cvn::net::session_free(sb_, d.member_names);
    }
    ListBuilder(const ListBuilder&) = delete;
    ListBuilder& operator=(const ListBuilder&) = delete;

    std::vector<CvnAnxDescriptor>& items() noexcept { return items_; }

    // Moves the elements into one block from the session's allocator; the
    // member name blocks go with them.
    Status finish(DescriptorList& out) {
        out = DescriptorList{};
        if (items_.empty()) return Status();
        cvn::net::SessionPtr<CvnAnxDescriptor> block(nullptr, cvn::net::SessionFree{&sb_});
        if (Status s = cvn::net::session_alloc_array(sb_, items_.size(), block); !s.ok()) return s;
        std::memcpy(static_cast<void*>(block.get()), items_.data(), items_.size() * sizeof(CvnAnxDescriptor));
        out.count = static_cast<std::uint32_t>(items_.size());
        out.block = std::move(block);
        items_.clear();
        return Status();
    }

private:
    CvnSessionBlock& sb_;
    std::vector<CvnAnxDescriptor> items_;
};

// count descriptors, each followed by its member names block when
// with_names (catalogue and list).
Status receive_list(CvnSessionBlock& sb, bool with_names, DescriptorList& out) {
    std::uint32_t count = 0;
    if (Status s = receive_u32_count(sb, count); !s.ok()) return s;
    ListBuilder list(sb);
    for (std::uint32_t i = 0; i < count; ++i) {
        CvnAnxDescriptor d{};
        bool present = false;
        if (Status s = receive_descriptor(sb, d, present); !s.ok()) return s;
        if (!present) return Status(CVNAPI_ANX_LIST_SHORT);
        if (with_names) {
            cvn::net::SessionItemBuffer buffer(sb);
            cvn::net::ReceivedItem got;
            if (Status s = cvn::net::receive_item(sb, wire(net::ItemType::I8), buffer, got); !s.ok())
                return s;
            if (got.end) return Status(CVNAPI_ANX_LIST_SHORT);
            // The block is read as member_count names of 81 bytes: a
            // shorter one would send the caller past its end.
            const std::uint64_t need = std::uint64_t{d.member_count} * CVN_ANX_MEMBER_LEN;
            if (got.length < need) return Status(CVNAPI_ANX_LIST_SHORT);
            if (need > 0) d.member_names = reinterpret_cast<char(*)[CVN_ANX_MEMBER_LEN]>(buffer.release());
        }
        list.items().push_back(d);
    }
    return list.finish(out);
}

}  // namespace

void free_member_names(CvnSessionBlock& session, DescriptorList& list) noexcept {
    for (std::uint32_t i = 0; i < list.count; ++i) {
        (void)cvn::net::session_free(session, list.block.get()[i].member_names);
        list.block.get()[i].member_names = nullptr;
    }
}

Status check_member_count(CvnContextRec& ctx, std::uint32_t count) {
    const std::uint32_t max_buffer = ctx.instance->max_buffer_size;
    const std::uint32_t max_names = max_buffer == 0 ? kNoLimitNames : max_buffer / CVN_ANX_MEMBER_LEN;
    if (count != 0 && count <= max_names) return Status();
    return report(*ctx.session, CVNAPI_ANX_MEMBER_COUNT, CVN_MSG_ERROR, &count, CVN_ARG_UINT32);
}

Status pack_names(CvnSessionBlock& session, std::uint32_t count, const char (*names)[CVN_ANX_MEMBER_LEN],
                  PackedNames& out) {
    out = PackedNames{};
    const std::uint64_t bytes = std::uint64_t{count} * CVN_ANX_MEMBER_LEN;
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return Status(CVNAPI_TOO_BIG);
    void* raw = nullptr;
    if (Status s = cvn::net::session_alloc(session, static_cast<std::uint32_t>(bytes), &raw); !s.ok())
        return s;
    std::memset(raw, 0, bytes);
    out.block =
        cvn::net::SessionPtr<std::uint8_t>(static_cast<std::uint8_t*>(raw), cvn::net::SessionFree{&session});
    std::uint8_t* at = out.block.get();
    for (std::uint32_t i = 0; i < count; ++i) {
        // 80 characters at most: the 81st byte is the name's NUL.
        const std::size_t n = ::strnlen(names[i], CVN_ANX_MEMBER_LEN - 1);
        std::memcpy(at, names[i], n);
        at += n + 1;
    }
    out.length = static_cast<std::uint32_t>(at - out.block.get());
    return Status();
}

Status check_texts(CvnSessionBlock& session, const CvnAnxDescriptor& d) {
    const auto ends_within = [](const char* field, std::size_t width) {
        return std::memchr(field, 0, width) != nullptr;
    };
    const bool fits = d.kind == CVN_ANX_NOTE
                          ? ends_within(d.text.note, sizeof d.text.note)
                          : ends_within(d.text.parts.text, sizeof d.text.parts.text) &&
                                ends_within(d.text.parts.description, sizeof d.text.parts.description);
    if (fits) return Status();
    return report(session, CVNNET_RECORD_FIELD_TYPE, CVN_MSG_INTERNAL);
}

std::string object_name(std::int32_t number) {
    return std::to_string(number);
}

void sort_by_number(std::span<CvnAnxDescriptor> list) noexcept {
    std::stable_sort(list.begin(), list.end(), [](const CvnAnxDescriptor& a, const CvnAnxDescriptor& b) {
        return a.address.number < b.address.number;
    });
}

void sort_by_cell(std::span<CvnAnxDescriptor> list) noexcept {
    std::stable_sort(list.begin(), list.end(), [](const CvnAnxDescriptor& a, const CvnAnxDescriptor& b) {
        const CvnCellAddress x = a.address;
        const CvnCellAddress y = b.address;
        if (x.coord1 != y.coord1) return x.coord1 < y.coord1;
        if (x.coord0 != y.coord0) return x.coord0 < y.coord0;
        if (x.object_part != y.object_part) return x.object_part < y.object_part;
        return x.number < y.number;
    });
}

Status link_object(CvnContextRec* handle, std::uint32_t count, const PackedNames& names,
                   std::uint16_t storage_flags, CvnAnxDescriptor& d) {
    CvnContextRec* ctx = nullptr;
    if (Status s = request_context(handle, "CvnReqLinkObject", &ctx); !s.ok()) return s;
    const CvnAnnex record = to_wire(d);
    Call call(*ctx);
    names_request(call, kLinkRequest, 5, count, names)
        .u16(storage_flags)
        .record(&record, CVN_REC_ANNEX)
        .response();
    CvnAnxDescriptor answer{};
    if (Status s = read_descriptor(call, answer, CVNNET_UNEXPECTED_ITEM).finish(); !s.ok()) return s;
    if (answer.address.number == kRefusedNumber) return Status(CVNAPI_ANX_REFUSED);
    std::memcpy(&d.address, &answer.address, sizeof d.address);
    d.modified = answer.modified;
    d.attributes = answer.attributes;
    std::memcpy(d.user, answer.user, sizeof d.user);
    return Status();
}

Status delete_link_object(CvnContextRec* handle, const CvnCellAddress& address, CvnAnxDescriptor* out) {
    constexpr const char* kFn = "CvnReqDeleteLinkObject";
    CvnContextRec* ctx = nullptr;
    if (Status s = request_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, out, kFn, 3); !s.ok()) return s;
    Call call(*ctx);
    call.connect(Endpoint::Application)
        .request(kDeleteLinkRequest, 1)
        .record(&address, CVN_REC_CELL_ADDRESS)
        .response();
    CvnAnxDescriptor got{};
    if (Status s = read_descriptor(call, got, CVNAPI_ANX_NOT_FOUND).finish(); !s.ok()) return s;
    *out = got;
    return Status();
}

Status update_link_object(CvnContextRec* handle, const CvnCellAddress& address, std::uint16_t mode,
                          const CvnAnxDescriptor& d) {
    CvnContextRec* ctx = nullptr;
    if (Status s = request_context(handle, "CvnReqUpdateLinkObject", &ctx); !s.ok()) return s;
    const CvnAnnex wire = to_wire(d);
    // Mode 1 replaces the file only: the descriptor is not sent.
    const bool descriptor = mode != CVN_ANX_MODE_FILE;
    Call call(*ctx);
    call.connect(Endpoint::Application)
        .request(kUpdateLinkRequest, descriptor ? 3 : 2)
        .record(&address, CVN_REC_CELL_ADDRESS)
        .u16(mode);
    if (descriptor) call.record(&wire, CVN_REC_ANNEX);
    return call.response().finish();
}

Status get_link_object(CvnContextRec& ctx, const CvnCellAddress& address, const char* path,
                       CvnAnxDescriptor& out) {
    // The third item is always 2: the server answers the descriptor.
    Call call(ctx);
    call.connect(Endpoint::Application)
        .request(kGetRequest, 3)
        .record(&address, CVN_REC_CELL_ADDRESS)
        .text(path)
        .u16(CVN_ANX_MODE_DESCRIPTOR)
        .response();
    CvnAnxDescriptor got{};
    if (Status s = read_descriptor(call, got, CVNAPI_ANX_NOT_FOUND).finish(); !s.ok()) return s;
    out = got;
    return Status();
}

Status delete_cell_objects(CvnContextRec* handle, std::uint32_t count, const PackedNames& names,
                           DescriptorList& out) {
    CvnContextRec* ctx = nullptr;
    if (Status s = request_context(handle, "CvnReqDeleteCellObjects", &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    Call call(*ctx);
    if (names_request(call, kDeleteCellRequest, 3, count, names).response().ok())
        call.fail(receive_list(sb, false, out));
    return call.finish();
}

Status purge_link_objects(CvnContextRec* handle, const char* user, std::uint32_t time, DescriptorList& out) {
    CvnContextRec* ctx = nullptr;
    if (Status s = request_context(handle, "CvnReqPurgeLinkObjects", &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    Call call(*ctx);
    if (call.connect(Endpoint::Application)
            .request(kPurgeRequest, 2)
            .text(user)
            .u32(ItemType::U32, time)
            .response()
            .ok())
        call.fail(receive_list(sb, false, out));
    return call.finish();
}

Status catalog_objects(CvnContextRec& ctx, const PackedNames& names, std::uint32_t count,
                       DescriptorList& out) {
    CvnSessionBlock& sb = *ctx.session;
    Call call(ctx);
    DescriptorList got;
    if (!names_request(call, kCatalogRequest, 3, count, names).response().ok()) return call.finish();
    if (!call.fail(receive_list(sb, true, got)).ok()) return call.finish();
    if (Status s = call.finish(); !s.ok()) {
        free_member_names(sb, got);
        return s;
    }
    out = std::move(got);
    return Status();
}

Status list_link_objects(CvnContextRec& ctx, const char* user, std::uint32_t time, DescriptorList& out) {
    CvnSessionBlock& sb = *ctx.session;
    Call call(ctx);
    DescriptorList got;
    if (!call.connect(Endpoint::Application)
             .request(kListRequest, 2)
             .text(user)
             .u32(ItemType::U32, time)
             .response()
             .ok())
        return call.finish();
    if (!call.fail(receive_list(sb, true, got)).ok()) return call.finish();
    if (Status s = call.finish(); !s.ok()) {
        free_member_names(sb, got);
        return s;
    }
    out = std::move(got);
    return Status();
}

}  // namespace cvn::api::annex
