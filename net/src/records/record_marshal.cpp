// Record items over a session: the send and receive sides of the record
// marshaller, between the walkers of record_codec and the item sink and
// source of the transport, with the session's allocator and message report.
#include "cvn/net/record_marshal.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cvn/session.hpp"
#include "cvnnet_msg.h"
#include "cvn/net/record_codec.hpp"

namespace cvn::net::records {
namespace {

// The marshaller's own refusals are reported at level 6 before they are
// returned; transport and allocator statuses pass through unreported.
Status reported(CvnSessionBlock& session, Status st) {
    switch (st.code()) {
        case CVNNET_BAD_RECORD_KIND:
        case CVNNET_UNEXPECTED_ITEM:
        case CVNNET_RECORD_FIELD_TYPE:
            (void)nxNetLocalMessage(&session, static_cast<std::uint32_t>(st.code()), CVN_MSG_INTERNAL,
                                    nullptr, 0, nullptr, 0);
            break;
        default:
            break;
    }
    return st;
}

// Strings and list nodes of received records come from the session's allocator.
class SessionBlocks final : public BlockAllocator {
public:
    explicit SessionBlocks(CvnSessionBlock& session) : session_(session) {}
    Status allocate(std::size_t size, void** block) override {
        if (size == 0 || size > 0xFFFFFFFFu) return Status(CVNNET_RECORD_FIELD_TYPE);
        void* p = nullptr;
        if (Status st = session_alloc(session_, static_cast<std::uint32_t>(size), &p); !st.ok()) return st;
        std::memset(p, 0, size);
        *block = p;
        return Status();
    }
    void release(void* block) noexcept override { (void)session_free(session_, block); }

private:
    CvnSessionBlock& session_;
};

}  // namespace

Status send_struct(CvnSessionBlock& session, ItemSink& sink, const void* record, std::uint16_t kind) {
    if (record == nullptr) return sink.end_message();
    const KindLayout* layout = find_kind(kind);
    if (layout == nullptr) return reported(session, Status(CVNNET_BAD_RECORD_KIND));

    std::vector<std::uint8_t> bytes;
    if (Status st = encode_record(*layout, record, session.api_version, bytes); !st.ok()) {
        return reported(session, st);
    }
    // The send buffer is the declared size + 100 from the session's
    // allocator, grown to what the items take when they take more.
    std::uint16_t size_field = 0;
    std::memcpy(&size_field, bytes.data() + 4, sizeof size_field);  // host order, as encoded
    const std::size_t buffer_size = std::max<std::size_t>(bytes.size(), size_field);
    SessionPtr<std::uint8_t> buffer;
    if (Status st = session_alloc_array(session, buffer_size, buffer); !st.ok()) return st;
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return sink.send_item(wire(ItemType::Record), std::span<const std::uint8_t>(buffer.get(), bytes.size()));
}

Status receive_struct(CvnSessionBlock& session, ItemSource& source, void** out, std::uint16_t expected_kind) {
    *out = nullptr;
    if (find_kind(expected_kind) == nullptr) return reported(session, Status(CVNNET_BAD_RECORD_KIND));

    std::vector<std::uint8_t> item;
    bool present = false;
    if (Status st = source.receive_item(wire(ItemType::Record), item, present); !st.ok()) return st;
    if (!present) return Status();

    DecodedRecord decoded;
    SessionBlocks blocks(session);
    if (Status st = decode_record(item, expected_kind, session.api_version, decoded, &blocks); !st.ok()) {
        return reported(session, st);
    }
    SessionPtr<std::uint8_t> record;
    if (Status st = session_alloc_array(session, decoded.bytes.size(), record); !st.ok()) {
        release_blocks(*find_kind(expected_kind), decoded.bytes.data(), decoded.bytes.size(), blocks);
        return st;
    }
    std::memcpy(record.get(), decoded.bytes.data(), decoded.bytes.size());
    *out = record.release();
    return Status();
}

Status free_struct(CvnSessionBlock& session, void* record, std::uint16_t kind) {
    if (record == nullptr) return Status();
    const KindLayout* layout = find_kind(kind);
    if (layout == nullptr) return reported(session, Status(CVNNET_BAD_RECORD_KIND));
    SessionBlocks blocks(session);
    // The record is at least the layout's fixed part: its pointer fields lie inside it.
    release_blocks(*layout, static_cast<std::uint8_t*>(record), static_cast<std::size_t>(-1), blocks);
    return session_free(session, record);
}

}  // namespace cvn::net::records
