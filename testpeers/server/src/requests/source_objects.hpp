// The script of a file-driven request: the requests that run a report, an
// update or a calculation from a file lead with a u16 object flag. Flag 0:
// the string items that follow are the file's text, joined. Flag 1: three
// strings name a stored object (application, database, name) whose content
// is the text; a data object (type 0x800) is looked up by the name as sent,
// else by the name without its extension.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/testserver/handler.hpp"

namespace cvn::testserver {

inline constexpr std::uint32_t kCalcScriptType = 0x2;
inline constexpr std::uint32_t kReportScriptType = 0x4;
inline constexpr std::uint32_t kDataObjectType = 0x800;

// The object a request with flag 1 names.
struct SourceName {
    bool named = false;  // flag 1
    std::string app;
    std::string db;
    std::string name;
};

// The stored object of that type, app, db and name; a data object also by
// the name without its extension. NULL when there is none.
const StoredObject* find_source_object(Model& m, std::uint32_t type, const std::string& app,
                                       const std::string& db, const std::string& name);

// Reads the request's script: item 0 is the flag (4), items 1 to first - 1
// are the request's own (the caller has checked them), the rest as above.
// False after refusing the request: kMsgMalformedRequest for other item
// types or a flag-1 request without exactly three strings, kMsgObjectMissing
// (the name) when the object is not stored.
bool read_source_script(Exchange& ex, std::size_t first, std::uint32_t type, std::string& script,
                        SourceName& source);

// True when the login's calculation list on app/db allows the script: a
// list whose flag allows every script, or one that names it (without
// regard to case). A user without a list runs none.
bool calc_script_allowed(Model& m, const Login& login, const std::string& app, const std::string& db,
                         const std::string& name);

}  // namespace cvn::testserver
