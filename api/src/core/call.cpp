// One request and its reply on a context's connection: see call.hpp.
#include "cvn/api/call.hpp"

#include <algorithm>

#include "cvn/byte_fields.hpp"
#include "cvn/net/item_messages.hpp"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"
#include "cvnnet_status.h"
#include "cvnnet_transport.h"

namespace cvn::api {

namespace {

// What a reader of `type` takes: texts, blocks, records and byte strings
// may be large items; numbers, flags and keys come whole in one packet.
net::ItemLimit item_limit(ItemType type) noexcept {
    switch (type) {
        case ItemType::String:
        case ItemType::Block:
        case ItemType::Record:
        case ItemType::I8:
        case ItemType::U8:
            return {};
        default:
            return {net::kMaxLargeItemBytes, false};
    }
}

}  // namespace

// Appends to out without clearing it, so the records land behind whatever it already holds. With
// bytes 10 and stride 12, record i starts 12 * i bytes after the old end. When a record fails,
// received still counts the ones appended before it.
Status receive_records(CvnSessionBlock& session, std::uint16_t kind, std::uint32_t count, std::size_t stride,
                       std::size_t bytes, EarlyEnd early, std::vector<std::uint8_t>& out,
                       std::uint32_t& received) {
    // The padding below is stride - bytes in unsigned arithmetic; a larger bytes would wrap round
    // to an enormous resize.
    CVN_ASSERT(bytes <= stride);
    received = 0;
    net::TransportItemSource source(session);
    for (std::uint32_t i = 0; i < count; ++i) {
        void* rec = nullptr;
        const Status rc = net::records::receive_struct(session, source, &rec, kind);
        // Takes ownership before rc is looked at, so a record handed over together with an error
        // is freed too. Otherwise it is freed at the end of each round, once its bytes are copied.
        net::SessionPtr<void> held(rec, net::SessionFree{&session});
        if (!rc.ok()) return rc;
        // No record and no error means the message ended before count records came. Under
        // EarlyEnd::Accept that is success, and only received tells the caller how short the list
        // is.
        if (rec == nullptr) return early == EarlyEnd::Accept ? Status() : Status(CVNNET_UNEXPECTED_ITEM);
        const auto* p = static_cast<const std::uint8_t*>(rec);
        out.insert(out.end(), p, p + bytes);
        // The bytes that resize adds are zero, so the gap up to stride never holds stray data.
        out.resize(out.size() + (stride - bytes));
        received = i + 1;
    }
    return Status();
}

// Ends whatever finish, keep or drop has not ended already; after one of those both steps find
// their flag cleared and do nothing.
Call::~Call() {
    close_now();
    release_time();
}

void Call::hold_time() noexcept {
    net::hold_call_time(session_);
    time_held_ = true;
}

// The flag makes this safe to call from several closing paths: one hold is given back once, and a
// call that never connected gives nothing back.
void Call::release_time() noexcept {
    if (!time_held_) return;
    time_held_ = false;
    net::release_call_time(session_);
}

bool Call::connected() noexcept {
    // Starting at 0 makes a query that fails without setting the flag count as not connected.
    std::uint8_t flag = 0;
    (void)nxNetIsConnected(&session_, &flag);
    return flag != 0;
}

// The closing for a call that is given up: disconnect results are dropped, so status_ keeps the
// error that led here. Clearing open_ first keeps a second call from disconnecting again.
void Call::close_now() noexcept {
    if (!open_) return;
    open_ = false;
    if (kept_) {
        // The transport may already have closed a connection out of step.
        if (connected()) (void)nxNetAsyncDisconnect(&session_);
        return;
    }
    (void)(async_ ? nxNetAsyncDisconnect(&session_) : nxNetDisconnect(&session_));
}

// Setting kept_ sends finish through end_exchange, which also puts the context back to idle, and
// makes close_now ask whether the connection still stands before closing it.
Call& Call::connect_kept(Endpoint endpoint) {
    if (!ok()) return *this;
    kept_ = true;
    // A connection left open by a caller that asked to keep it is not the
    // one this call wants.
    if (connected()) (void)nxNetDisconnect(&session_);
    return connect(endpoint);
}

Call& Call::connect(Endpoint endpoint) {
    if (endpoint == Endpoint::Agent) return connect_service(kAgentService);
    // One byte longer than the longest name and zeroed, because copy adds no NUL of its own.
    char service[CVN_SESS_APP_LEN + 1] = {};
    net::session_name(session_.application, CVN_SESS_APP_LEN).copy(service, CVN_SESS_APP_LEN);
    return connect_service(service);
}

// A null host means the session's own server. open_ and the call time are set only on success, so
// a failed connect leaves nothing to close or release.
Call& Call::connect_service(const char* service, const char* host) {
    if (!ok()) return *this;
    status_ = Status(nxNetConnect(&session_, host != nullptr ? host : session_.server, service));
    open_ = status_.ok();
    if (open_) hold_time();
    return *this;
}

// Takes over a connection that is already up, such as one an earlier call left with keep, which
// gave back its own hold on the call time. Nothing is sent here.
Call& Call::adopt() noexcept {
    open_ = true;
    kept_ = true;
    hold_time();
    return *this;
}

Call& Call::request(std::uint16_t code, std::int16_t items) {
    return request(code, items, context_.login_key);
}

Call& Call::request(std::uint16_t code, std::int16_t items, std::uint32_t key) {
    if (ok()) status_ = net::send_request(session_, code, items, key);
    return *this;
}

// The typed senders below all pass through here. Once status_ holds an error nothing more is sent,
// so a chain needs no check between its steps and ends with its first error.
Call& Call::send_item(ItemType type, std::span<const std::uint8_t> data) {
    if (ok()) status_ = net::send_item(session_, wire(type), data);
    return *this;
}

// A null pointer goes out as an empty string, which is one NUL byte; "ab" goes out as 3 bytes.
Call& Call::text(const char* s) {
    const char* t = s != nullptr ? s : "";
    return send_item(ItemType::String, std::span(reinterpret_cast<const std::uint8_t*>(t),
                                                 std::strlen(t) + 1));  // with its NUL
}

Call& Call::u8(ItemType type, std::uint8_t v) {
    return send_item(type, std::span(&v, 1));
}

Call& Call::u16(std::uint16_t v, ItemType type) {
    std::uint8_t b[2];
    store_le(b, v);
    return send_item(type, b);
}

Call& Call::u32(ItemType type, std::uint32_t v) {
    std::uint8_t b[4];
    store_le(b, v);
    return send_item(type, b);
}

Call& Call::bytes(ItemType type, const void* data, std::uint32_t length) {
    return send_item(type, std::span(static_cast<const std::uint8_t*>(data), length));
}

Call& Call::record(const void* rec, std::uint16_t kind) {
    if (!ok()) return *this;
    net::TransportItemSink sink(session_);
    status_ = net::records::send_struct(session_, sink, rec, kind);
    return *this;
}

Call& Call::end() {
    if (ok()) status_ = net::end_message(session_);
    return *this;
}

// An error in the reply lands in status_ and turns the reads that follow into steps that do
// nothing.
Call& Call::response() {
    if (ok()) status_ = net::receive_response(session_);
    return *this;
}

Call& Call::read_item(ItemType type, std::vector<std::uint8_t>& out, bool* arrived) {
    return read_item(type, out, item_limit(type), arrived);
}

// The outputs are reset before the status is checked, so a chain that failed earlier leaves no
// stale data. A caller that passes arrived accepts the end of the message as an answer, with
// *arrived false; without it, the end is an error.
Call& Call::read_item(ItemType type, std::vector<std::uint8_t>& out, net::ItemLimit limit, bool* arrived) {
    out.clear();
    if (arrived != nullptr) *arrived = false;
    if (!ok()) return *this;
    net::VectorItemBuffer buffer(out);
    net::ReceivedItem got;
    status_ = net::receive_item(session_, wire(type), buffer, got, limit);
    if (!ok()) return *this;
    if (got.end) {
        out.clear();
        return arrived != nullptr ? *this : fail(Status(CVNNET_UNEXPECTED_ITEM));
    }
    out.resize(got.length);
    if (arrived != nullptr) *arrived = true;
    return *this;
}

Call& Call::read(ItemType type, void* out, std::size_t size) {
    std::vector<std::uint8_t> data;
    // A fixed-size item larger than its reader's field is refused unread.
    if (!read_item(type, data, net::ItemLimit{static_cast<std::uint32_t>(size), false}).ok()) return *this;
    // The limit above stops longer items and this stops shorter ones, so out is written only for
    // an exact fit: with size 4, items of 3 and 5 bytes both fail and leave out untouched.
    if (data.size() < size) return fail(Status(CVNNET_UNEXPECTED_ITEM));
    std::memcpy(out, data.data(), size);
    return *this;
}

Call& Call::read_block(ItemType type, void** out, std::uint32_t* length) {
    return read_block(type, out, length, item_limit(type).max_bytes);
}

// On success the caller owns *out, which is session memory. The end of the message and an empty
// item are no errors here: both leave *out null and the length 0, so test the pointer as well as
// the status.
Call& Call::read_block(ItemType type, void** out, std::uint32_t* length, std::uint32_t max_bytes) {
    *out = nullptr;
    if (length != nullptr) *length = 0;
    if (!ok()) return *this;
    if (!connected()) return fail(Status(-1));  // as the transport answers on a closed connection
    net::SessionItemBuffer buffer(session_);
    net::ReceivedItem got;
    net::ItemLimit limit = item_limit(type);
    // The caller's maximum can only lower the limit of the type, never raise it.
    limit.max_bytes = std::min(limit.max_bytes, max_bytes);
    status_ = net::receive_item(session_, wire(type), buffer, got, limit);
    if (!ok() || got.end || got.length == 0) return *this;
    // A text that came without its NUL gets one, but the reported length stays as received: "abc"
    // sent as 3 bytes gives length 3, sent with its NUL it gives 4. The empty item was ruled out
    // above, so length - 1 cannot wrap.
    if (type == ItemType::String && buffer.data()[got.length - 1] != 0) {
        status_ = buffer.reserve(got.length + 1);
        if (!ok()) return *this;
        buffer.data()[got.length] = 0;
    }
    if (length != nullptr) *length = got.length;
    *out = buffer.release();
    return *this;
}

Call& Call::read_text(std::string& out) {
    out.clear();
    std::vector<std::uint8_t> data;
    if (!read_item(ItemType::String, data).ok()) return *this;
    const char* text = reinterpret_cast<const char*>(data.data());
    // Stops at the first NUL or at the end of the data, so a text without a NUL is not read past
    // its end.
    out.assign(text, data.empty() ? 0 : strnlen(text, data.size()));
    return *this;
}

Call& Call::read_record(std::uint16_t kind, net::SessionPtr<void>& out) {
    if (!ok()) return *this;
    net::TransportItemSource source(session_);
    void* rec = nullptr;
    status_ = net::records::receive_struct(session_, source, &rec, kind);
    if (!ok()) return *this;
    if (rec == nullptr) return fail(Status(CVNNET_UNEXPECTED_ITEM));
    // Assigned only on success; after an error out still holds what it held before.
    out = net::SessionPtr<void>(rec, net::SessionFree{&session_});
    return *this;
}

Call& Call::receive_records(std::uint16_t kind, std::uint32_t count, std::size_t stride, std::size_t bytes,
                            EarlyEnd early, std::vector<std::uint8_t>& out, std::uint32_t& received) {
    received = 0;
    if (ok()) status_ = api::receive_records(session_, kind, count, stride, bytes, early, out, received);
    return *this;
}

// Leaves the connection up for a later call and records in the context what that call must
// continue. With open_ cleared the destructor will not disconnect. Do not call finish afterwards
// on a kept connection: it would still end the exchange.
void Call::keep(std::uint16_t pending) noexcept {
    context_.pending = pending;
    open_ = false;
    // The call that goes on with the connection gets a time of its own.
    release_time();
}

// Gives up the exchange but answers the status gathered so far, not the result of the disconnect.
Status Call::drop() noexcept {
    open_ = false;
    context_.pending = CVN_PENDING_IDLE;
    if (connected()) (void)nxNetAsyncDisconnect(&session_);
    release_time();
    return status_;
}

Status Call::end_exchange() noexcept {
    open_ = false;
    context_.pending = CVN_PENDING_IDLE;
    // A connection the transport has closed already counts as ended well; otherwise the result of
    // the disconnect is the answer.
    const Status s = connected() ? Status(nxNetDisconnect(&session_)) : Status();
    release_time();
    return s;
}

Status Call::finish() noexcept {
    if (!ok()) {
        close_now();
        release_time();
        return status_;
    }
    if (kept_) {
        status_ = end_exchange();
        return status_;
    }
    // Nothing was connected, or keep has passed the connection on.
    if (!open_) return Status();
    open_ = false;
    // After a good exchange a failed disconnect still fails the call. open_ is cleared beforehand
    // so that the destructor does not try again.
    status_ = Status(async_ ? nxNetAsyncDisconnect(&session_) : nxNetDisconnect(&session_));
    release_time();
    return status_;
}

}  // namespace cvn::api
