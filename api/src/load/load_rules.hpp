// What the loads and dimension builds share about their data and rules:
// the extension a data name takes by its object type, and the rules a
// request names: a server rules object as given, or a local rules file put
// on the server as a temporary rules object of the calling context's
// active application and database, removed again after the answer.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/status.hpp"
#include "cvnapi_load.h"

namespace cvn::api {

inline constexpr std::int32_t kRulesNoApp = 1030303;

// True for NULL or "".
bool empty_text(const char* s) noexcept;

// The data name, with the extension of its object type when its last path
// component has no dot:
// 0x100 ".xls", 0x200 ".wk1", 0x400 ".wk3", 0x8000 ".wk4", else ".txt".
std::string extended_name(const char* name, std::uint32_t type);

// The rules a request names.
struct RulesRef {
    bool temporary = false;  // a temporary object this call made
    bool has_db = false;
    std::string name;
    std::string app;
    std::string db;
};

// Unlocks a temporary rules object and, when that worked, deletes it; the
// calls report their own failures, which go no further.
void remove_temporary(CvnContextRec& ctx, const RulesRef& rules) noexcept;

// Puts the local rules file at path as a new temporary rules object of
// ctx's active application and database: created, locked, filled. A
// failure after the create removes the object again.
Status upload_rules(CvnContextRec& ctx, const std::string& path, RulesRef& out);

// The rules of a load: the rules context checked under fn; a server object
// named as it is (it needs an application: 1030303), a local file uploaded
// from its store path.
Status prepare_rules(CvnContextRec& ctx, const CvnObjectDef& def, const char* fn, RulesRef& out);

// The rules name a dimension build sends for server rules: the path's last
// component (after its last backslash) without a final extension of up to
// three characters ("dir\\load.rul" gives "load", "x.rules" stays).
std::string sent_rules_name(const std::string& path);

}  // namespace cvn::api
