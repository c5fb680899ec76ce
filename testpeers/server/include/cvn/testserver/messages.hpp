// Message numbers the test server sends in server message items. The first
// five are numbers clients react to by name; the rest are this server's own
// choices for refusals the clients only pass on as statuses.
#pragma once

#include <cstdint>

namespace cvn::testserver {

enum ServerMessage : std::uint32_t {
    kMsgWrongPassword = 1051005,           // arg 1: user
    kMsgUnknownUser = 1051012,             // arg 1: user
    kMsgPasswordChangeRequired = 1051090,  // arg 1: user
    kMsgObjectMissing = 1053014,           // arg 1: object name
    kMsgUnknownMemberName = 1020019,       // level 3 in a table answer; arg 1: the name

    kMsgUnknownRequest = 1051002,      // arg 1: request code
    kMsgMalformedRequest = 1051003,    // arg 1: request code, arg 2: what was wrong
    kMsgNotLoggedIn = 1051004,         // the request's login key names no login
    kMsgUnknownApplication = 1051030,  // arg 1: application
    kMsgUnknownDatabase = 1051031,     // arg 1: application, arg 2: database
    kMsgNotPermitted = 1051040,        // the login may not do this; arg 1: what was asked
    kMsgNameExists = 1051041,          // arg 1: user or group name already taken
    kMsgUnknownAliasTable = 1051051,   // arg 1: table
    kMsgNoActiveDatabase = 1051052,    // the login has no active database
    kMsgUnknownVariable = 1051053,     // arg 1: variable name
    kMsgUnknownMember = 1051060,       // arg 1: member
    kMsgReportRefused = 1051070,       // arg 1: the name or word at fault, arg 2: what was wrong
    kMsgBadOutlineFile = 1051080,      // arg 1: the outline object, arg 2: what was wrong
    kMsgBadRulesObject = 1051081,      // arg 1: the rules object, arg 2: what was wrong
};

enum MessageLevel : std::uint16_t {
    kLevelDebug = 1,
    kLevelInfo = 2,
    kLevelWarning = 3,
    kLevelError = 4,
    kLevelInternal = 6,
    kLevelSerious = 7,
    kLevelFatal = 8,
};

// Refusals of the SQL requests; arg 1 names what was not found or not
// understood.
enum SqlServerMessage : std::uint32_t {
    kMsgSqlUnknownDataSource = 1052101,  // arg 1: data source
    kMsgSqlNoConnection = 1052102,       // arg 1: connection handle
    kMsgSqlUnknownTable = 1052103,       // arg 1: table
    kMsgSqlUnknownColumn = 1052104,      // arg 1: column
    kMsgSqlBadQuery = 1052105,           // arg 1: the part not understood
    kMsgSqlNoResult = 1052106,           // no query has run on the connection
    kMsgSqlBadColumnNumber = 1052107,    // arg 1: column number
};

}  // namespace cvn::testserver
