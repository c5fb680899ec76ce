// The object transfers shared by the object exports and the object copy:
// fetching an object into a local file and storing a local file as an
// object, on a server or in the local store, after the exports' checks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::api {

inline constexpr std::uint16_t kGetObjectRequest = 11311;
inline constexpr std::uint16_t kPutObjectRequest = 11303;
// Objects travel in blocks of at most this many bytes.
inline constexpr std::uint32_t kObjectBlockBytes = 1000;

// Fetches the object into the local file `path`, saved whole through the
// save rule once the whole object has arrived (save_local_file), so a
// failure leaves whatever was at `path` as it was. A local context copies
// from its store; lock is then ignored. 1030201 with the rule's words when
// the file cannot be saved; 1030200 when the store file cannot be read;
// the transport's and the server's statuses.
Status fetch_object(CvnContextRec& ctx, std::uint32_t type, const char* app, const char* db,
                    const char* object, const char* path, bool lock);

// Stores the local file `path` as the object; a local context copies it
// into its store, making missing folders (unlock is then ignored). 1030200
// with the path when it cannot be opened.
Status store_object(CvnContextRec& ctx, std::uint32_t type, const char* app, const char* db,
                    const char* object, const char* path, bool unlock);

class Call;

// The server side of a fetch: looks first whether the save rule lets the
// file be saved (nothing is sent when it does not), then connects to the
// agent, opens request `code` of `items` items that send_items adds to the
// call, reads the response and the object stream that follows, and saves
// it whole at `path` (save_local_file). A file that cannot be saved is
// reported as write_error with the rule's words; a failure leaves `path`
// as it was.
Status fetch_stream(CvnContextRec& ctx, std::uint16_t code, std::int16_t items,
                    const std::function<void(Call&)>& send_items, const char* path,
                    std::uint32_t write_error);

// A database argument as it is sent and used: NULL is "".
inline const char* db_or_empty(const char* db) noexcept {
    return db != nullptr ? db : "";
}

}  // namespace cvn::api
