// The record of where a query is kept: a server object, an object of the
// local object store through a local context, or a file. What is done with
// a location (opening and storing query files) is the routes' part.
#pragma once

#include <cstdint>

#include "cvnapi.h"

namespace cvn::wizard {

#pragma pack(push, 1)

// A query location, packed (a native pointer first):
//   off size field
//     0  ptr context handle: the login for server objects, a local context
//            otherwise
//     4    4 object type (0x10000 when opened, 4 when saved; not read)
//     8   31 server (cleared when the open/save dialog ends with OK)
//    39    9 application (empty for a file)
//    48    9 database (empty for a file or for all databases)
//    57  256 object name (up to 8 characters) or the full path of a file
struct QueryLocation {
    CVN_HCTX context;
    std::uint32_t object_type;
    char server[31];
    char application[9];
    char database[9];
    char name[256];
};

#pragma pack(pop)

static_assert(sizeof(QueryLocation) == 313 + (sizeof(void*) - 4),
              "query location is 313 bytes plus a pointer");

}  // namespace cvn::wizard
