// What the information, alias and request activity calls share: the
// exchange with the agent or the active application's service, single
// records, record lists with a 16-bit count, and the optional-name check.
#pragma once

#include <cstdint>
#include <span>

#include "agent_exchange.hpp"
#include "call.hpp"
#include "cvn/api_checks.hpp"
#include "cvn/session.hpp"
#include "cvn/status.hpp"
#include "security_call.hpp"

namespace cvn::api {

// A response-only call: request, items, response, close.
Status plain_call(CvnContextRec& ctx, Endpoint endpoint, std::uint16_t code, std::span<const OutItem> items);

// One record of `kind` after the response, handed to *out only when the
// exchange closed cleanly.
Status record_call(CvnContextRec& ctx, Endpoint endpoint, std::uint16_t code, std::span<const OutItem> items,
                   std::uint16_t kind, void** out);

// A 16-bit count, then count records of `kind` copied into one block of
// count entries of `entry` bytes. *count and *list are set only on
// success; an empty list is count 0 and NULL.
Status list_call(CvnContextRec& ctx, Endpoint endpoint, std::uint16_t code, std::span<const OutItem> items,
                 std::uint16_t kind, std::size_t entry, std::uint16_t* count, void** list);

// The end of a call whose response has been read: one record of `kind`,
// handed to *out only when the call finished cleanly.
Status take_record(Call& call, std::uint16_t kind, void** out);

// The end of a call whose response has been read: a 16-bit count, then
// count records of `kind` copied into one block of count entries of `entry`
// bytes. *count and *list are set only when the call finished cleanly; an
// empty list is count 0 and NULL.
Status take_list(Call& call, std::uint16_t kind, std::size_t entry, std::uint16_t* count, void** list);

// An optional application or database name: NULL or empty passes, any
// other is checked as a name.
Status check_optional_name(CvnSessionBlock& session, const char* name, const char* function,
                           std::uint16_t position) noexcept;

// Case-insensitive equality of two names in the C library's sense (ASCII
// letters only).
bool same_name_ascii(const char* a, const char* b) noexcept;

}  // namespace cvn::api
