// The shared steps of the information, alias and request activity calls:
// one exchange with the agent or the active application's service, single
// records and 16-bit counted record lists.
#include "dbinfo_call.hpp"

#include <cstring>

#include "framing.hpp"

namespace cvn::api {

// Sends the request and its items and stops there: the caller reads the response and closes the
// exchange. An agent request is handed whole to send_agent_request; the steps below serve the
// application's service only.
Status send_call(Exchange& ex, CvnContextRec& ctx, Endpoint endpoint, std::uint16_t code,
                 std::span<const OutItem> items) {
    CvnSessionBlock& sb = *ctx.session;
    if (endpoint == Endpoint::Agent) return send_agent_request(ex, ctx, code, items);
    // The active application's name is the service name CvnSetActive entered.
    char service[CVN_SESS_APP_LEN + 1] = {};
    // copy adds no NUL; the zero-filled buffer is one byte longer than the longest name, so even a
    // full-length name stays terminated.
    cvn::net::session_name(sb.application, CVN_SESS_APP_LEN).copy(service, CVN_SESS_APP_LEN);
    if (Status s = ex.connect(service); !s.ok()) return s;
    // The item count goes out ahead of the items, so it has to match what the loop below sends.
    if (Status s = ex.request(code, static_cast<std::int16_t>(items.size()), ctx.login_key); !s.ok()) return s;
    for (const OutItem& item : items) {
        if (Status s = send_out_item(sb, item); !s.ok()) return s;
    }
    return Status();
}

// For requests whose answer carries no items: the status of the response, then of the close, is
// the whole result.
Status plain_call(CvnContextRec& ctx, Endpoint endpoint, std::uint16_t code, std::span<const OutItem> items) {
    Exchange ex(*ctx.session);
    if (Status s = send_call(ex, ctx, endpoint, code, items); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    return ex.close();
}

// Fetches one record into session memory and hands it to the caller, who then owns it. *out is
// written only after the exchange has closed without error; on failure it keeps its old value.
Status record_call(CvnContextRec& ctx, Endpoint endpoint, std::uint16_t code, std::span<const OutItem> items,
                   std::uint16_t kind, void** out) {
    CvnSessionBlock& sb = *ctx.session;
    Exchange ex(sb);
    if (Status s = send_call(ex, ctx, endpoint, code, items); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    void* rec = nullptr;
    if (Status s = receive_one_record(sb, kind, &rec); !s.ok()) return s;
    // Takes ownership before the close, so that a failing close frees the record.
    cvn::net::SessionPtr<void> held(rec, cvn::net::SessionFree{&sb});
    if (Status s = ex.close(); !s.ok()) return s;
    *out = held.release();
    return Status();
}

// The reply is a count followed by that many records, stored in one block of entry * n bytes: 3
// records of 40 bytes take 120. The block passes to the caller on success. On any failure it is
// freed and *count and *list stay as they were.
Status list_call(CvnContextRec& ctx, Endpoint endpoint, std::uint16_t code, std::span<const OutItem> items,
                 std::uint16_t kind, std::size_t entry, std::uint16_t* count, void** list) {
    CvnSessionBlock& sb = *ctx.session;
    Exchange ex(sb);
    if (Status s = send_call(ex, ctx, endpoint, code, items); !s.ok()) return s;
    if (Status s = ex.response(); !s.ok()) return s;
    std::uint16_t n = 0;
    if (Status s = receive_count(ex, n); !s.ok()) return s;
    cvn::net::SessionPtr<std::uint8_t> block(nullptr, cvn::net::SessionFree{&sb});
    // With a count of 0 nothing is allocated, and the caller gets a null list with success.
    if (n > 0) {
        void* raw = nullptr;
        if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(entry * n), &raw); !s.ok()) return s;
        // Cleared first, so bytes of an entry that the receiver does not write read as zero.
        std::memset(raw, 0, entry * n);
        block.reset(static_cast<std::uint8_t*>(raw));
    }
    std::uint16_t filled = 0;
    if (Status s = receive_records(sb, kind, n, block.get(), entry, entry, false, filled); !s.ok()) return s;
    if (Status s = ex.close(); !s.ok()) return s;
    *count = n;
    *list = block.release();
    return Status();
}

// A null or empty name means "not given" and passes; any other must satisfy the full name check.
Status check_optional_name(CvnSessionBlock& session, const char* name, const char* function,
                           std::uint16_t position) noexcept {
    if (name == nullptr || name[0] == '\0') return Status();
    return check_app_db_name(session, name, function, position);
}

// Folds only A to Z, whatever the locale, so bytes above 127 must match exactly. Both pointers
// must be non-null.
bool same_name_ascii(const char* a, const char* b) noexcept {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        // Here x equals y, so a NUL ends both names at once. "ab" against "ABC" has already failed
        // above, NUL against 'c'.
        if (x == '\0') return true;
    }
}

}  // namespace cvn::api
