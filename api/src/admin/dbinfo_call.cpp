// The shared steps of the information, alias and request activity calls:
// the ends of calls that answer with single records and 16-bit counted
// record lists.
#include "dbinfo_call.hpp"

#include <cstring>
#include <vector>

#include "cvn/net/item_messages.hpp"

namespace cvn::api {

// These helpers read the reply of a call that is already under way, finish it, and only then write
// the caller's outputs. Until that point the memory belongs to a local owner that frees it on an
// early return. The name helpers stand apart and touch no call.
Status take_record(Call& call, std::uint16_t kind, void** out) {
    cvn::net::SessionPtr<void> held(nullptr, cvn::net::SessionFree{&call.session()});
    if (Status s = call.read_record(kind, held).finish(); !s.ok()) return s;
    *out = held.release();
    return Status();
}

Status take_list(Call& call, std::uint16_t kind, std::size_t entry, std::uint16_t* count, void** list) {
    CvnSessionBlock& sb = call.session();
    std::uint16_t n = 0;
    std::vector<std::uint8_t> records;
    std::uint32_t received = 0;
    // n is filled by the first step and passed to the second in one expression, which relies on
    // C++17 evaluating the object before the arguments.
    call.read_u16(n).receive_records(kind, n, entry, entry, EarlyEnd::Refuse, records, received);
    if (!call.ok()) return call.finish();
    cvn::net::SessionPtr<std::uint8_t> block(nullptr, cvn::net::SessionFree{&sb});
    // With no records nothing is allocated: the call succeeds with count 0 and a null list.
    if (!records.empty()) {
        void* raw = nullptr;
        if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(records.size()), &raw); !s.ok())
            return s;
        std::memcpy(raw, records.data(), records.size());
        block.reset(static_cast<std::uint8_t*>(raw));
    }
    if (Status s = call.finish(); !s.ok()) return s;
    *count = n;
    *list = block.release();
    return Status();
}

Status check_optional_name(CvnSessionBlock& session, const char* name, const char* function,
                           std::uint16_t position) noexcept {
    if (name == nullptr || name[0] == '\0') return Status();
    return check_app_db_name(session, name, function, position);
}

// Folds only A to Z; other bytes must match exactly. Neither pointer may be null.
bool same_name_ascii(const char* a, const char* b) noexcept {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        // Testing for a difference first stops at the shorter name's end: "Main" and "Mainly"
        // differ at the fifth byte.
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

}  // namespace cvn::api
