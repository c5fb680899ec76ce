// Private profile (.ini) files with the Windows rules: sections and keys
// compared without regard to ASCII case, reads with defaults, write-through
// updates, deletion of keys and sections, enumeration and integer reads.
//
// File names: a name without "\" or "/" lives in the Windows directory
// (cvn::sys::windows_dir()); any other name is a Windows-spelt path mapped
// with cvn::sys::map_path. Every call reads the file afresh; every update
// rewrites it through a temporary file renamed into place, so a failed write
// leaves the old file whole. Calls are safe from several threads of one
// process (one lock); other processes see each update once it is renamed.
//
// File format: "[section]" lines open a section (blanks around the name are
// ignored); "key=value" lines inside it hold entries, blanks around key and
// value ignored; a value enclosed in a matching pair of '"' or '\'' has the
// pair stripped on reading. Lines starting with ';' and lines without '='
// are kept but never read. Of two sections or two keys with the same name,
// the first wins for reads and updates. Files are written with CR LF line
// ends; both LF and CR LF are read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/util/text_file.hpp"
#include "cvn/w32/base.hpp"

namespace cvn::w32 {

// The real path of a profile file name as described above.
CVNW32_EXPORT std::string profile_path(std::string_view file);

// The value of key in section, or nullopt when the file, the section or the
// key is missing.
CVNW32_EXPORT std::optional<std::string> find_profile_string(std::string_view file, std::string_view section,
                                                             std::string_view key);

// The value of key in section, or def (trailing blanks removed) when missing.
CVNW32_EXPORT std::string get_profile_string(std::string_view file, std::string_view section,
                                             std::string_view key, std::string_view def);

// Copies the value (or def) into buf of size bytes, cutting it to size - 1
// bytes and zero-terminating it; returns the number of bytes copied without
// the terminator (0 when size is 0 or buf is null).
CVNW32_EXPORT std::size_t get_profile_string(std::string_view file, std::string_view section,
                                             std::string_view key, std::string_view def, char* buf,
                                             std::size_t size);

// The value read as a decimal integer: def when the key is missing; else an
// optional '-' and the leading digits (0 when there are none; values beyond
// the 32-bit range are clamped).
CVNW32_EXPORT int get_profile_int(std::string_view file, std::string_view section, std::string_view key,
                                  int def);

// Sets key in section to value: the first line of that key is rewritten in
// place, else the key is appended to the section, else the section and key
// are appended to the file (created when missing). Returns false, with the
// file unchanged, when the file cannot be written, or when section, key or
// value would break the format (empty section or key, '[' ']' in a section
// name, '=' in a key, a line break anywhere).
CVNW32_EXPORT bool write_profile_string(std::string_view file, std::string_view section, std::string_view key,
                                        std::string_view value);

// Removes every line of key in section. True when the file is as asked
// afterwards (also when there was nothing to remove); false when it cannot
// be written.
CVNW32_EXPORT bool delete_profile_key(std::string_view file, std::string_view section, std::string_view key);

// Removes the section with its lines (every section of that name).
CVNW32_EXPORT bool delete_profile_section(std::string_view file, std::string_view section);

// Section names in file order (first spelling of duplicates only).
CVNW32_EXPORT std::vector<std::string> profile_sections(std::string_view file);

// Key names of the section in file order (first of duplicates only).
CVNW32_EXPORT std::vector<std::string> profile_keys(std::string_view file, std::string_view section);

// ASCII case-insensitive comparison of two names (the utility library's).
using cvn::util::same_name;

}  // namespace cvn::w32
