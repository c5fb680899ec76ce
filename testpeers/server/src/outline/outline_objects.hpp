// Outline objects: a type-1 object named as its database is that
// database's outline. Until a client stores one, fetching it gives the
// model's outline written as an outline file; restructure and outline
// replacement make a stored one the database's outline in the model.
#pragma once

#include <string>

#include "cvn/testserver/handler.hpp"

namespace cvn::testserver {

inline constexpr std::uint32_t kOutlineObjectType = 1;

// The database whose outline object (type, app, db, name) names, or NULL.
Database* outline_database(Model& m, std::uint32_t type, const std::string& app, const std::string& db,
                           const std::string& name);

// Makes the stored outline object of app/db, when there is one with
// content, the database's outline (dimensions, alias tables, case flag,
// dynamic time series) through the server's outline file reader. False
// after refusing the request: kMsgBadOutlineFile for a file the reader
// cannot read, the model unchanged.
bool adopt_outline_object(Exchange& ex, const std::string& app, const std::string& db);

}  // namespace cvn::testserver
