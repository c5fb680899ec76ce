// What the security administration calls share: the context check of an
// agent call, the strict name check of calls that change an account, the
// items of a request (sent at their exact length) and the readers of the
// lists and name blocks the agent answers with.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

#include "agent_exchange.hpp"
#include "call.hpp"
#include "cvn/api_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::api {

// Widest user or group name; its field is one byte more.
inline constexpr std::size_t kAccountNameMax = 30;

// The context check of every agent call: an idle server context.
Status agent_context(CvnContextRec* handle, const char* function, CvnContextRec** out) noexcept;

// For calls that create, change or delete an account or its rights: the
// name must be present (1030008); it is trimmed in place; longer than 30
// bytes it is refused with 1030009 at level 4 and left uncut, since a cut
// name may name another account.
Status check_account_name(CvnSessionBlock& session, char* name, const char* function,
                          std::uint16_t position) noexcept;

// One item of a request. Strings go with their NUL (an absent one as the
// empty string), numbers at their width, blocks at the length given, and a
// record as the record item of its kind for the session's API version.
struct OutItem {
    std::uint16_t type = 0;
    const void* data = nullptr;
    std::uint32_t length = 0;
    std::uint16_t kind = 0;   // record items
    std::uint32_t value = 0;  // numbers, when data is NULL

    static OutItem text(const char* s) noexcept {
        const char* t = s != nullptr ? s : "";
        return {wire(net::ItemType::String), t, static_cast<std::uint32_t>(std::strlen(t) + 1), 0, 0};
    }
    static OutItem u16(std::uint16_t v) noexcept { return {wire(net::ItemType::U16), nullptr, 2, 0, v}; }
    static OutItem u32(std::uint16_t type, std::uint32_t v) noexcept { return {type, nullptr, 4, 0, v}; }
    static OutItem u8(std::uint16_t type, std::uint8_t v) noexcept { return {type, nullptr, 1, 0, v}; }
    static OutItem block(std::uint16_t type, const void* d, std::uint32_t n) noexcept {
        return {type, d, n, 0, 0};
    }
    static OutItem record(const void* rec, std::uint16_t kind) noexcept {
        return {wire(net::ItemType::Record), rec, 0, kind, 0};
    }
};

// Sends one item to the open request.
Status send_out_item(CvnSessionBlock& session, const OutItem& item);

// Sends the items on the call's open request.
Call& send_items(Call& call, std::span<const OutItem> items);

// Reads one string item whole into a new block from the session's
// allocator; out stays empty for a zero-length item or the message's end.
// An item longer than `max_bytes` is refused with 1040004.
Status receive_block(CvnSessionBlock& session, std::uint32_t max_bytes, cvn::net::SessionPtr<char>& out,
                     std::uint32_t& length);

// Reads a name block of count entries of `width` bytes (count, then one
// string item). A short block is refused with 1040004. count 0: NULL.
Call& receive_name_block(Call& call, std::size_t width, std::uint16_t& count, char** names);

// The end of a name-list call whose response has been read: reads the
// answer's name block of CVN_NAME_BLOCK_ENTRY entries and finishes the
// call; only then are *count and *names set (the block is the caller's,
// freed with CvnFree).
Status take_name_block(Call& call, std::uint16_t* count, char** names);

// One record of kind into a new block.
Status receive_one_record(CvnSessionBlock& session, std::uint16_t kind, void** out);

}  // namespace cvn::api
