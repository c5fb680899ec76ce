// The script of a file-driven request: see source_objects.hpp.
#include "source_objects.hpp"

#include <algorithm>

#include "cvn/testserver/messages.hpp"

namespace cvn::testserver {

// The exact name wins over the shortened one, so an object stored with its extension hides one
// stored without it. The result points at the stored object, not a copy; read_source_script copies
// the content out while it still holds the model.
const StoredObject* find_source_object(Model& m, std::uint32_t type, const std::string& app,
                                       const std::string& db, const std::string& name) {
    const StoredObject* o = m.find_object(type, app, db, name);
    if (o == nullptr && type == kDataObjectType) {
        // Cuts at the last dot only: "sales.q1.txt" is retried as "sales.q1", never as "sales".
        if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
            o = m.find_object(type, app, db, name.substr(0, dot));
    }
    return o;
}

bool read_source_script(Exchange& ex, std::size_t first, std::uint32_t type, std::string& script,
                        SourceName& source) {
    const auto& items = ex.request().items;
    // The size test keeps the later indexing in range, and ok stops the loop at the first item
    // that is not a string.
    bool ok = !items.empty() && items[0].type == kShort4 && items.size() >= first;
    for (std::size_t i = first; ok && i < items.size(); ++i) ok = items[i].type == kString10;
    // A flag other than 1 counts as inline text. The type check behind ok must come before u16()
    // reads the item.
    source.named = ok && items[0].u16() == 1;
    // With first = 2, a named request has exactly 5 items: the flag, one of the request's own and
    // three names.
    if (ok && source.named && items.size() != first + 3) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                "an object source is named by application, database and name");
        return false;
    }
    if (!ok) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                "object flag (4), then string items (10)");
        return false;
    }
    if (!source.named) {
        // Appends, so script should arrive empty; the stored-object path replaces its content
        // instead. With no text items, it stays unchanged and the call succeeds.
        for (std::size_t i = first; i < items.size(); ++i) script += items[i].str();
        return true;
    }
    source.app = items[first].str();
    source.db = items[first + 1].str();
    source.name = items[first + 2].str();
    bool found = false;
    {
        auto m = ex.model();
        if (const StoredObject* o = find_source_object(*m, type, source.app, source.db, source.name)) {
            found = true;
            script.assign(o->content.begin(), o->content.end());
        }
    }
    if (!found) {
        ex.fail(kMsgObjectMissing, kLevelError, source.name);
        return false;
    }
    return true;
}

bool calc_script_allowed(Model& m, const Login& login, const std::string& app, const std::string& db,
                         const std::string& name) {
    const CalcList* list = m.find_calc_list(login.user, app, db);
    if (list == nullptr) return false;
    // A nonzero flag decides before the names are looked at; with flag 0, an empty list allows
    // nothing.
    if (list->flag != 0) return true;
    return std::any_of(list->scripts.begin(), list->scripts.end(),
                       [&](const std::string& s) { return same_name(s, name); });
}

}  // namespace cvn::testserver
