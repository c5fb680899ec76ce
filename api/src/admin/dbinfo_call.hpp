// What the information, alias and request activity calls share: the ends of
// a call that answers with one record or a list of records with a 16-bit
// count, and the optional-name check.
#pragma once

#include <cstdint>
#include <span>

#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/session.hpp"
#include "cvn/status.hpp"
#include "security_call.hpp"

namespace cvn::api {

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
