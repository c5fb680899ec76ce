// The machine-wide environment: a small store of name=value pairs kept in
// the file "environment" of the Windows directory (cvn::sys::windows_dir()).
// Names compare without regard to ASCII case, as in the Windows environment;
// a name keeps the spelling it was first stored with.
//
// File format: one "name=value" a line (LF ends), the name up to the first
// '=', the value taken byte for byte; other lines are ignored and dropped by
// the next update. Updates go through a temporary file renamed into place,
// so a failed write leaves the store as it was. Calls are safe from several
// threads of one process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cvnutil_base.h"

namespace cvn::util {

// The real path of the store file.
std::string env_store_path();

// The value stored for name, or nullopt when there is none.
std::optional<std::string> env_get(std::string_view name);

// Stores value under name (replacing an entry of any case). False, with the
// store unchanged, when the name is empty or holds '=' or a line break, when
// the value holds a line break, or when the file cannot be written.
bool env_set(std::string_view name, std::string_view value);

// Removes name. True when it is absent afterwards; false when the file
// cannot be written.
bool env_remove(std::string_view name);

// Every stored pair in file order.
std::vector<std::pair<std::string, std::string>> env_list();

}  // namespace cvn::util
