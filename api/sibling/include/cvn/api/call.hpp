// One request and its reply, the one way the client API talks to the
// server: Call connects a context to the agent or to the active
// application's service, sends a request built from typed items, reads the
// response and its typed reply items and records, and closes. Every step
// after a failure does nothing, and finish() answers the first failure, so a
// family writes its exchange as one chain of steps:
//
//   Call call(ctx);
//   call.connect(Endpoint::Agent).request(kCode, 2).text(app).text(db).response();
//   std::uint16_t count = 0;
//   call.read_u16(count).receive_records(CVN_REC_APP_DB, count, pairs);
//   if (Status s = call.finish(); !s.ok()) return s;
//
// The calls marked CVNAPI_EXPORT are the ones the sibling libraries built on
// the client API use (the outline API's extended member query); cvnapi
// exports them and this header is on their include path through
// cvnapi_sibling, never installed.
//
// Every exchange of a call, the closing exchange included, shares one
// time on the connection: the time the transport's settings give one
// exchange, from the connect (or from adopt()) to the call's end.
//
// A connection the call does not finish is closed when the object goes
// (without the closing request when close_async() was asked), unless keep()
// left it open under a pending code for a later call. A later call goes on
// with such a connection through adopt(): the stream, table, process and
// SQL calls read their blocks that way and end with keep(), drop() or
// end_exchange().
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "cvn/net/item_messages.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::api {

using net::ItemType;

inline constexpr const char* kAgentService = "CORVANE0";

enum class Endpoint { Agent, Application };

// What a "count, then N records" reply may do when it ends before N.
enum class EarlyEnd {
    Refuse,  // 1040004, nothing handed out
    Accept,  // the records that came are the list
};

// The shared reader of "count, then N records": reads up to `count` records
// of `kind` from the open reply and appends `stride` bytes for each to out:
// the record's first `bytes` bytes (its size for the caller's API version,
// at most stride), zeros after them. Memory grows
// with the records that arrive; the count alone sizes nothing. `received`
// tells how many came. A reply that ends early, or whose next item is not a
// record of the kind, gives 1040004 under EarlyEnd::Refuse; a malformed
// record 1040013; the transport's and the allocator's statuses as they come.
// On failure out holds the records read before it.
Status receive_records(CvnSessionBlock& session, std::uint16_t kind, std::uint32_t count, std::size_t stride,
                       std::size_t bytes, EarlyEnd early, std::vector<std::uint8_t>& out,
                       std::uint32_t& received);

// The same as whole records of type T: out gets the records that came (and
// is left as it was on failure).
template <class T>
Status receive_records(CvnSessionBlock& session, std::uint16_t kind, std::uint32_t count, std::vector<T>& out,
                       EarlyEnd early = EarlyEnd::Refuse) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<std::uint8_t> raw;
    std::uint32_t received = 0;
    if (Status s = receive_records(session, kind, count, sizeof(T), sizeof(T), early, raw, received); !s.ok())
        return s;
    out.resize(received);
    if (received > 0) std::memcpy(static_cast<void*>(out.data()), raw.data(), raw.size());
    return Status();
}

class Call {
public:
    explicit Call(CvnContextRec& context) noexcept : context_(context), session_(*context.session) {}
    CVNAPI_EXPORT ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // ---- the connection ----
    // Connects to the agent or to the active application's service (the
    // application name CvnSetActive entered) on the session's server.
    CVNAPI_EXPORT Call& connect(Endpoint endpoint);
    // Connects to a named service on host (the session's server when NULL).
    Call& connect_service(const char* service, const char* host = nullptr);
    // For an exchange that may outlive the call (kept under a pending code):
    // a connection the context left open is closed first (with the closing
    // request), then the endpoint is connected as connect() does. A failure
    // closes the connection abruptly (the peer may be mid-message), leaving
    // the pending code as it was; finish() on success closes it cleanly and
    // sets the pending code to idle.
    Call& connect_kept(Endpoint endpoint);
    // The connection is already open (kept by an earlier call under a
    // pending code): this call goes on with it, as connect_kept() would.
    Call& adopt() noexcept;
    // Ending without the closing request (the peer may be mid-message).
    Call& close_async() noexcept {
        async_ = true;
        return *this;
    }
    // True while the session's node is connected (a kept connection may
    // have been closed by the peer or the transport since).
    bool connected() noexcept;

    // ---- the request ----
    // Opens request `code` with the context's login key; `items` items follow
    // (-1: open-ended, ended with end()).
    CVNAPI_EXPORT Call& request(std::uint16_t code, std::int16_t items);
    // The same with another key in the request block (the login request
    // carries the client id).
    Call& request(std::uint16_t code, std::int16_t items, std::uint32_t key);
    // Items at their exact length. text(): the string with its NUL, NULL as
    // the empty string.
    CVNAPI_EXPORT Call& text(const char* s);
    Call& u8(ItemType type, std::uint8_t v);
    Call& u16(std::uint16_t v, ItemType type = ItemType::U16);
    CVNAPI_EXPORT Call& u32(ItemType type, std::uint32_t v);
    Call& bytes(ItemType type, const void* data, std::uint32_t length);
    // The record item of a caller's record of `kind`.
    Call& record(const void* rec, std::uint16_t kind);
    // Ends an open-ended message.
    Call& end();
    // Reads the response's first packet: a server message of level 4 or
    // more becomes the status.
    CVNAPI_EXPORT Call& response();

    // ---- the reply ----
    // Items are read within the size their type allows: texts, blocks,
    // records and byte strings up to the transport's largest item (they may
    // come as large items), numbers, flags and keys only whole in one
    // packet; a larger item is refused as malformed (1040000) unread, and
    // the connection is closed.
    // The next item of `type` whole into out (out.size() is its length). At
    // the end of the message out is empty and, with `arrived`, *arrived is
    // false and nothing fails; without it the reply is refused with 1040004.
    CVNAPI_EXPORT Call& read_item(ItemType type, std::vector<std::uint8_t>& out, bool* arrived = nullptr);
    Call& read_item(ItemType type, std::vector<std::uint8_t>& out, net::ItemLimit limit,
                    bool* arrived = nullptr);
    // The next item, of `type` and `size` bytes: into out. A missing or
    // shorter item gives 1040004; a longer one is refused as malformed
    // (1040000) unread.
    CVNAPI_EXPORT Call& read(ItemType type, void* out, std::size_t size);
    template <class T>
    Call& read_number(ItemType type, T& value) {
        value = T{};
        return read(type, &value, sizeof value);
    }
    Call& read_u16(std::uint16_t& value) { return read_number(ItemType::U16, value); }
    Call& read_u32(std::uint32_t& value) { return read_number(ItemType::U32, value); }
    // The next item of `type` whole into a block of the session's allocator
    // (*out NULL at the end of the message and for a zero-length item).
    // Strings are NUL-terminated even when the peer sent none. A read on a
    // connection that is gone answers -1, as the transport does. With
    // max_bytes, an item of more bytes is refused as malformed (1040000) as
    // soon as its announced size or the bytes received pass it, and nothing
    // beyond max_bytes is allocated for it.
    Call& read_block(ItemType type, void** out, std::uint32_t* length = nullptr);
    Call& read_block(ItemType type, void** out, std::uint32_t* length, std::uint32_t max_bytes);
    // The next string item's text, up to its first NUL or the item's end; a
    // reply without one gives 1040004.
    Call& read_text(std::string& out);
    // The next record of kind into a new block of the session's allocator;
    // a reply without one gives 1040004.
    CVNAPI_EXPORT Call& read_record(std::uint16_t kind, net::SessionPtr<void>& out);
    // "Count, then records" (see receive_records above), as whole records of
    // type T.
    template <class T>
    Call& receive_records(std::uint16_t kind, std::uint32_t count, std::vector<T>& out,
                          EarlyEnd early = EarlyEnd::Refuse) {
        if (ok()) status_ = api::receive_records(session_, kind, count, out, early);
        return *this;
    }
    // The same with `bytes` of each record kept at `stride` steps (records
    // whose size depends on the caller's API version).
    Call& receive_records(std::uint16_t kind, std::uint32_t count, std::size_t stride, std::size_t bytes,
                          EarlyEnd early, std::vector<std::uint8_t>& out, std::uint32_t& received);

    // ---- the end ----
    // Leaves the connection open with `pending` as the context's code.
    void keep(std::uint16_t pending) noexcept;
    // Closes: on success with the closing exchange, whose status is the
    // answer; after a failure without it, and the first failure is the
    // answer. The pending code is left to the caller, but for a kept
    // exchange (connect_kept, adopt), which ends idle on success.
    CVNAPI_EXPORT Status finish() noexcept;
    // Ends the context's connection at once, without the closing request
    // (the peer may be mid-message), whatever this call did, and sets the
    // pending code to idle; nothing to close is not an error. Answers the
    // call's status.
    CVNAPI_EXPORT Status drop() noexcept;
    // Ends the context's kept exchange, whatever happened on it: the pending
    // code idle, then the closing exchange when the connection is still
    // there. The status of the close (a kept call's finish() on success).
    Status end_exchange() noexcept;
    // Records a failure of the caller's own (a check on what was read).
    Call& fail(Status s) noexcept {
        if (status_.ok()) status_ = s;
        return *this;
    }
    Status status() const noexcept { return status_; }
    bool ok() const noexcept { return status_.ok(); }
    CvnSessionBlock& session() noexcept { return session_; }
    CvnContextRec& context() noexcept { return context_; }

private:
    Call& send_item(ItemType type, std::span<const std::uint8_t> data);
    void close_now() noexcept;
    // The call's one time on the connection (see net::hold_call_time): held
    // from the connect, or from taking over a kept connection, to the end.
    void hold_time() noexcept;
    void release_time() noexcept;

    CvnContextRec& context_;
    CvnSessionBlock& session_;
    Status status_;
    bool open_ = false;
    bool async_ = false;
    bool kept_ = false;
    bool time_held_ = false;
};

}  // namespace cvn::api
