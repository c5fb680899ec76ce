// What the security administration calls share: the context check of an
// agent call and the readers of the name blocks the agent answers with.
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

// The context check of every agent call: an idle server context.
Status agent_context(CvnContextRec* handle, const char* function, CvnContextRec** out) noexcept;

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
