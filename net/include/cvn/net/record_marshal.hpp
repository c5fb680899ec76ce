// Sending and receiving API records over a session: the record item of a
// caller's record goes to an item sink, a received record item becomes a
// record from the session block's allocator that the caller owns. The
// transport's exports are thin shells over these two.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnnet_base.h"
#include "cvnsession.h"
#include "cvn/net/record_io.hpp"

namespace cvn::net::records {

// Appends the record item of `record` (of the given kind, laid out for the
// session block's API version) to the sink's open message. A NULL record
// ends the message instead and returns the sink's status. The send buffer
// (declared size + 100 bytes, more when the items need it) comes from the
// session's allocator and is freed before the call returns; the caller's
// record is only read.
// Returns 0; 1040012 for a kind outside the catalogue and 1040013 for a
// record that cannot be carried (both reported at level 6 first); the
// allocator's status; or the sink's status.
CVNNET_EXPORT Status send_struct(CvnSessionBlock& session, ItemSink& sink, const void* record,
                                 std::uint16_t kind);

// Reads the next record item from the source as a record of expected_kind
// (85 and 88, 86 and 89 exchanged) into *out, a new block from the session's
// allocator that the caller frees through the same session block. *out is
// NULL at the end of the message (status 0) and after every failure.
// Returns 0; 1040012 (expected kind outside the catalogue), 1040004 (another
// kind arrived) or 1040013 (a malformed record), each reported at level 6
// first; the source's status; or the allocator's status.
CVNNET_EXPORT Status receive_struct(CvnSessionBlock& session, ItemSource& source, void** out,
                                    std::uint16_t expected_kind);

// Frees a record that receive_struct returned for `kind` (or a caller's
// record built the same way from the session's allocator): every string and
// list node its pointer fields hang on to, then the record, all through the
// session's free function. NULL answers 0; a kind outside the catalogue
// 1040012 (reported at level 6), nothing freed.
CVNNET_EXPORT Status free_struct(CvnSessionBlock& session, void* record, std::uint16_t kind);

}  // namespace cvn::net::records
