// Temporary files of the wizard: names "CVNnnnnn.TMP" in the client
// libraries' temporary folder, each reserved by an exclusive create.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/status.hpp"
#include "cvnsys_file.h"

namespace cvn::wizard {

inline constexpr std::int32_t kNoTempName = 3;
inline constexpr std::int32_t kFileFailed = 2;

// Reserves a free name (its file made, empty) into path; 3 when no name
// can be made (no TEMP and no PEVRAPATH, or every name taken).
Status make_temp_file(std::string& path);

// Opens a file of the system layer: for reading, or created (truncated) for
// writing. 2 when it cannot be opened.
Status open_for_reading(const std::string& path, std::int32_t& fd);
// Tells the user, in a warning box, the save rule's note that a saved file
// was left as it is because it was written since a save of it was cut
// short (nothing when note is empty).
void tell_save_note(const std::string& note);
// Opens a file the user saved (a query) for reading through the save rule's
// open: a save of it cut short is put back first, and its note, if any, is
// told (tell_save_note). 2 when it cannot be opened.
Status open_saved_for_reading(const std::string& path, std::int32_t& fd);
Status open_for_writing(const std::string& path, std::int32_t& fd);
void close_file(std::int32_t fd);
void remove_file(const std::string& path);
// Copies the file `from` to `to` (created, or replaced when it exists),
// reading all of `from` before `to` is touched, through the system layer's
// save (cvn/save_target.hpp): written beside and renamed, or in place for a
// file with other names or owners, and a failure leaves the earlier file as
// it was. A link at `to` is followed only when it is the user's own or
// root's; another user's file in a folder others can write, and a file that
// cannot be written, are refused. 2 when `from` cannot be read, the save is
// refused, or a write or the rename fails; why, when given, then receives
// the words that name the file, what stops or failed the save, and what the
// user can change. A save's note is told (tell_save_note).
Status copy_file(const std::string& from, const std::string& to, std::string* why = nullptr);

// Test seams: the system layer's open and write that the calls above make
// (opens and writes of files only; the query reader and writer use the
// system layer directly). Tests replace them to make an open or a write
// fail; the library never changes them.
namespace seams {
using FileOpenFn = std::int32_t (*)(CvnSdStatus* st, const char* path, std::int32_t flags, std::int32_t pmode,
                                    std::int32_t* fd);
using FileWriteFn = std::int32_t (*)(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                                     std::int32_t* count);
extern FileOpenFn file_open;
extern FileWriteFn file_write;
}  // namespace seams

}  // namespace cvn::wizard
