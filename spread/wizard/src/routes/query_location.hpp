// Where a query is kept: the query location (a server object, an object of
// the local object store through a local context, or a file), the query
// file handle, and opening, creating and closing query files against a
// location, with the object's lock taken and given back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api_memory.hpp"
#include "cvn/status.hpp"
#include "cvnapi.h"
#include "query_location_record.hpp"

namespace cvn::wizard {

#pragma pack(push, 1)

// A query file open for reading or writing:
//   off size field
//     0    4 file (of the system layer)
//     4    4 mode: 0 read, 1 write
//     8    4 lock flag
//    12  256 path of the file opened: a temporary file for objects and for
//            every write, the location's own path when a file is read
struct QueryFileHandle {
    std::int32_t file;
    std::uint32_t mode;
    std::uint32_t lock;
    char path[256];
};

#pragma pack(pop)

static_assert(sizeof(QueryFileHandle) == 268, "query file handle is 268 bytes");

// Results of the routines besides the client API's numbers.
inline constexpr std::int32_t kHandleNoMemory = 4;  // no handle
inline constexpr std::int32_t kLocationNoTempName = 3;
inline constexpr std::int32_t kLocationFileFailed = 2;
// The client API's answers for an object that does not exist (yet).
inline constexpr std::int32_t kNoServerObject = 1053014;
inline constexpr std::int32_t kNoLocalObject = 1030212;

// An object location names an application or a database; else a file
// location names a path; else there is no location.
bool is_object_location(const QueryLocation& loc);
bool is_file_location(const QueryLocation& loc);
// A field's text (up to its NUL or its width).
std::string field_text(const char* field, std::size_t width);
// Copies text into a field, cut to width - 1 bytes at a character boundary.
void set_field(char* field, std::size_t width, std::string_view text);

// Opens the location for reading: an object is fetched (CvnGetObject,
// type 0x10000, with the lock when asked) into a temporary file; a file
// location's own path is opened in place. 0; 4 no handle; 3 no temporary
// name; 2 the file cannot be opened; the client API's number. Nothing is
// left on failure (*out null).
Status open_query_for_reading(const ApiMemory& memory, const QueryLocation& loc, bool lock,
                              QueryFileHandle** out);
// A temporary file created for writing: 0, 4, 3 or 2 as above.
Status create_query_file(const ApiMemory& memory, QueryFileHandle** out);
// Closes the handle against the location and frees it. In write mode,
// when `written` is 0: an object is made replaceable (its lock taken when
// nobody holds it, unless the handle holds it already) and stored with
// CvnPutObject (unlock 1), the lock the close took given back when the
// put fails; a file location gets the file copied over it. When `written`
// failed nothing is stored and it is the answer. Temporary files are
// removed; a file location that was read is left alone. 0 or the storing's
// failure.
Status close_query_file(const ApiMemory& memory, const QueryLocation* loc, QueryFileHandle* handle,
                        Status written = Status());

// Gives back the lock on the location's query object (the result is not
// read: nothing more can be done about it).
void unlock_query_object(const QueryLocation& loc);

// Whether two locations name the same object or file in the same place:
// the same context (the login's server, or one local context) and
// application, database and name equal byte for byte.
bool same_place(const QueryLocation& a, const QueryLocation& b);

}  // namespace cvn::wizard
