// What the security administration calls share: the context check of an
// agent call, the strict name check of calls that change an account and
// the readers of the name blocks the agent answers with.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

#include "cvn/api/call.hpp"
#include "call_checks.hpp"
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

// Reads a name block of count entries of `width` bytes (count, then one
// string item). A block shorter or longer than count entries is refused with
// 1040004. count 0: NULL.
Call& receive_name_block(Call& call, std::size_t width, std::uint16_t& count, char** names);

// The end of a name-list call whose response has been read: reads the
// answer's name block of CVN_NAME_BLOCK_ENTRY entries and finishes the
// call; only then are *count and *names set (the block is the caller's,
// freed with CvnFree).
Status take_name_block(Call& call, std::uint16_t* count, char** names);

}  // namespace cvn::api
