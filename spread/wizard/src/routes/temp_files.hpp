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
Status open_for_writing(const std::string& path, std::int32_t& fd);
void close_file(std::int32_t fd);
void remove_file(const std::string& path);
// Copies the file `from` to `to` (created, or replaced when it exists),
// 256 bytes at a time, reading all of `from` before `to` is touched. The
// copy is written into a new file beside `to` (the target of a link: beside
// the file it names) and renamed over it only when whole, taking the
// earlier file's permissions: a copy that fails part way leaves the earlier
// file as it was and removes its own. An existing file that has other
// names, another owner or group, or lies in a folder where no new file can
// be made, is written in place instead and keeps its mode, owner and names
// (one with other names or owners that cannot be written, but can be
// replaced, is replaced); a failed write there puts its earlier bytes back. 2 when `from` cannot be
// read, the copy cannot be made, or a write or the rename fails.
Status copy_file(const std::string& from, const std::string& to);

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
