// Outline objects of the databases: which object is a database's outline,
// and a stored one taken in as the database's outline.
#include "outline_objects.hpp"

#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/outline_file.hpp"

namespace cvn::testserver {

// Links stored outline objects to the databases they are named after: one function resolves an
// object key to its database, the other parses a stored object and moves the result into the
// model.
Database* outline_database(Model& m, std::uint32_t type, const std::string& app, const std::string& db,
                           const std::string& name) {
    if (type != kOutlineObjectType || !same_name(db, name)) return nullptr;
    return m.find_database(app, db);
}

bool adopt_outline_object(Exchange& ex, const std::string& app, const std::string& db) {
    Bytes content;
    std::string name;
    {
        auto m = ex.model();
        const StoredObject* o = m->find_object(kOutlineObjectType, app, db, db);
        // Nothing stored, or empty content, counts as success and leaves the model as it is.
        if (o == nullptr || o->content.empty()) return true;
        content = o->content;
        name = o->name;
    }
    // Parsing fills a local Database, so a failed read never touches the model.
    Database read;
    std::string why;
    if (!read_outline_file(content, read, why)) {
        ex.fail(kMsgBadOutlineFile, kLevelError, name, why);
        return false;
    }
    auto m = ex.model();
    // The database is looked up afresh under the second ex.model() call; if absent, the parsed
    // outline is dropped and the result is still true.
    if (Database* d = m->find_database(app, db)) {
        d->dimensions = std::move(read.dimensions);
        d->alias_tables = std::move(read.alias_tables);
        d->case_sensitive = read.case_sensitive;
        d->dts = std::move(read.dts);
    }
    return true;
}

}  // namespace cvn::testserver
