// The local object store: where a context without a server keeps its
// applications, databases and objects, and the operations that build, check,
// copy and delete its paths and folders. The object, application and
// database calls use them in their local branches.
//
// Layout, with L the instance's local path (ending in "\"):
//   L client\                          the store's root
//   L client\app\                      one folder per application
//   L client\app\db\                   one folder per database
//   L client\app\db\name.ext           an object; ext from its object type
// Paths are built as the system spells them and mapped where they reach the
// file system. No application, database or object name may leave its
// folder: a name holding "\", "/", ":" or a control character, or that is
// "." or "..", is refused with 1030011 before any path is built from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnnet_records.h"

namespace cvn::api {

// Longest store path, its NUL not counted; a longer one is refused with
// 1030009 (level 4, with the path) before anything is created or opened.
inline constexpr std::size_t kStorePathMax = 259;

// The extension of an object type (".otl" ...), or "" for a type without one.
std::string_view object_extension(std::uint32_t type) noexcept;

// The extensions of the mask's bits in the store's fixed order (".wk4"
// before ".txt"), as 5-byte entries (four characters and a NUL).
std::uint16_t object_extensions(std::uint32_t mask, char (*out)[5]) noexcept;

// True when name may stand as one component of a store path (see above).
// Length is not looked at: the callers' name checks bound it.
bool store_name_safe(std::string_view name) noexcept;

// L + "client" [+ "\" app [+ "\" db]] + "\", checking after each step that
// the folder exists; a missing one is created when create is set, else
// reported: 1030205 (root, with its path), 1030208 (app), 1030211 (app, db).
// A folder that cannot be created: 1030204, 1030206, 1030209. A NULL or
// empty app or db is left out (a db without an app is not looked at).
Status build_local_dir(CvnContextRec& context, const char* app, const char* db, bool create,
                       std::string& out);

// The path of an object: with no application the object name as it stands
// (it is then a path of the caller's); else build_local_dir + the name ("*"
// when NULL) + the type's extension.
Status build_object_path(CvnContextRec& context, std::uint32_t type, const char* app, const char* db,
                         const char* name, bool create, std::string& out);

// True when the application's (and, when given, the database's) folder exists.
bool local_dir_exists(CvnContextRec& context, const char* app, const char* db);

// Opens a file the saves write, read-only and shared, through the save
// rule's open (a save in place of it cut short is put back first); a note
// that the file was written since such a save, whose earlier content is
// then dropped, is told through the session's message callback as a
// warning (CVNSD_SAVE_LEFT_AS_IS). Answers the open's status.
Status open_saved(CvnSessionBlock& session, const std::string& path, std::int32_t& fd);

// Makes data the whole content of the file at path through the save rule
// (cvn::sys::save_whole_file): a replaced file keeps its owner, group,
// mode, ACL and attributes, a link is followed only as the rule allows, and
// a save cut short, even by a kill, leaves the earlier file or the new one
// whole. What the rule refuses, or a save that fails, leaves the file as it
// was and is reported as `failure` with the rule's words (which name the
// file and what stops the save) in place of the bare path; a note that a
// record of an earlier save cut short was dropped is told as a warning
// (CVNSD_SAVE_LEFT_AS_IS). Answers 0 or the report's status.
Status save_local_file(CvnSessionBlock& session, const std::string& path, std::string_view data,
                       std::uint32_t failure);

// The look save_local_file takes before it writes, alone: 0 when a save to
// path may go ahead now, else reported as save_local_file reports it. For
// a fetch, whose request must not be sent (nor a lock taken) for a file
// that cannot be saved; the save looks again.
Status check_local_file(CvnSessionBlock& session, const std::string& path, std::uint32_t failure);

// Copies a file: read in pieces of 1000 bytes, then saved whole over the
// destination (save_local_file). 1030200 (source, with its path), 1030201
// (destination, with the save rule's words), or the system layer's status of
// a failed read. A copy that fails leaves the destination as it was.
Status copy_local_file(CvnSessionBlock& session, const std::string& from, const std::string& to);

// Copies a folder tree: the destination folder is created (an existing one
// kept), then every subfolder whose name holds no dot, then every file.
// The first failure ends the copy; what was copied stays.
Status copy_local_dir(CvnSessionBlock& session, std::string from, std::string to);

// Deletes a folder tree; entries that cannot be removed are left. 0, or the
// first failure of a subfolder.
Status delete_local_dir(CvnSessionBlock& session, std::string dir);

// Opens a file by name, read-only and shared, through the save rule's open
// (a save in place of it cut short is put back first): an absolute name ("\...",
// "/...", "X:...") as it stands; any other first from the current folder,
// then from build_local_dir(app, db, no creation). 1030100 with the name
// when it cannot be opened; a failure of build_local_dir as it is.
Status open_local_file(CvnContextRec& context, const char* app, const char* db, const char* name,
                       std::int32_t& file);

// Makes the name of a new temporary object: the time in seconds modulo
// 100,000,000 in decimal, the next free number when that one is taken. The
// object's file is created empty and exclusively (folders on the way too),
// so no two callers get the same name. *out from the session's allocator.
Status make_temp_object_name(CvnContextRec& context, std::uint32_t type, const char* app, const char* db,
                             char** out);

// The objects of the mask in build_local_dir(app, db, no creation), bit by
// bit from 0x1 up: name (the file name up to its first dot; longer than 8
// bytes: not listed), type, application, database, size; the rest 0.
Status list_local_objects(CvnContextRec& context, std::uint32_t mask, const char* app, const char* db,
                          std::vector<CvnObjectInfo>& out);

}  // namespace cvn::api
