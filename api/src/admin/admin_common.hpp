// What the application and database calls share: the exchange that sends
// names to the agent and reads nothing back, the upkeep of the context's
// active names, the lists a reply carries, and the folder listing of the
// local store.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "api_guard.hpp"
#include "cvn/session.hpp"
#include "cvn/status.hpp"
#include "cvnapi_apps.h"

namespace cvn::api {

// A list hands back its count as a u16.
inline constexpr std::size_t kMaxListed = 0xFFFF;
// Longest application or database name; its field holds one byte more.
inline constexpr std::size_t kAppDbNameMax = 8;

// One agent exchange of `code` with the names as string items (a NULL name
// goes as the empty string) and a response with nothing read back.
Status name_request(CvnContextRec& ctx, std::uint16_t code, std::initializer_list<const char*> names);

// The same with a trailing 16-bit item.
Status name_request_u16(CvnContextRec& ctx, std::uint16_t code, std::initializer_list<const char*> names,
                        std::uint16_t value);

// True when the session block's active name field (application or
// database) equals name by the locale comparison without case.
bool is_active_name(const CvnContextRec& ctx, const char* field, std::size_t width,
                    const char* name) noexcept;

// Sets an active name field to name (cut to the field), or clears it.
void set_active_name(char* field, std::size_t width, const char* name) noexcept;

// The agent exchange of a database list (11000 or 11400): the name item,
// then the u16 count and that many pair records (kind 63).
Status receive_pair_list(CvnContextRec& ctx, std::uint16_t code, const char* application,
                         std::vector<CvnAppDb>& out);

// Hands a list to the caller in one block from the session's allocator:
// count 0 and NULL for an empty list.
template <class T>
Status hand_out_list(CvnSessionBlock& sb, const std::vector<T>& items, std::uint16_t* count, T** list) {
    *count = 0;
    *list = nullptr;
    if (items.empty()) return Status();
    if (items.size() > kMaxListed) return report(sb, CVNAPI_TOO_BIG, CVN_MSG_ERROR);
    cvn::net::SessionPtr<T> block(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = cvn::net::session_alloc_array(sb, items.size(), block); !s.ok()) return s;
    std::memcpy(static_cast<void*>(block.get()), items.data(), items.size() * sizeof(T));
    *count = static_cast<std::uint16_t>(items.size());
    *list = block.release();
    return Status();
}

// The folders of a store folder (dir ends in "\"), found with the pattern
// "*." and named by their first 8 bytes; plain files are passed over. A
// folder that cannot be searched has none.
std::vector<std::string> local_folder_names(const std::string& dir);

// Renames the last folder of `dir` (as build_local_dir gives it, ending in
// "\") to new_name; a folder already of that name is never replaced.
bool rename_local_folder(const std::string& dir, const char* new_name);

// Deletes the folder of a local application (db NULL) or database; one
// that does not exist is no failure.
Status delete_local_folder(CvnContextRec& ctx, const char* app, const char* db);

// Renames the folder of a local application (db NULL) or database, the last
// name given, to new_name; `refusal` with the old and the new name when it
// cannot be renamed.
Status rename_local(CvnContextRec& ctx, const char* app, const char* db, const char* new_name,
                    std::uint32_t refusal);

// Copies the folder of a local application (db NULL) or database into the
// target's folder, which is made as needed: the source must exist (1030208,
// 1030211). A copy onto its own folder would truncate every file it reads
// and is refused with 1030201 and the target's path.
Status copy_local_folder(CvnContextRec& ctx, const char* source_app, const char* source_db,
                         const char* target_app, const char* target_db);

// Writes the empty outline file of a new local database of `type` at path
// (an opcode file of file type 300). 1030100 with the path when the file
// cannot be created, 1030302 when a write fails (the file is closed).
Status create_outline(CvnContextRec& ctx, const char* path, std::uint16_t type);

}  // namespace cvn::api
