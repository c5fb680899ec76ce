// The SQL fixture's query runner, shared by the SQL requests (15201) and
// the record reading of a load preview (10709): the 12 texts of an SQL
// connection record name the select list, the table list and the
// condition. The select list is "*" (or empty) or column names, each bare
// or as table.column; the table list names one table, or several for their
// cross product; the condition is empty or terms joined by AND, each
// `column = value` or `column = column`, a value bare or in single quotes
// (a quote inside doubled). A row text is each value followed by a
// TAB, then CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/testserver/model.hpp"

namespace cvn::testserver {

// The 12 texts of an SQL connection record, in the order they travel.
enum ConnectField : std::size_t {
    kDsn = 0,
    kConnectPassword = 2,
    kSelect = 8,
    kFrom = 9,
    kWhere = 10,
    kConnectFields = 12,
};

// Blanks at both ends dropped.
std::string sql_trim(std::string_view s);

// The items of a comma-separated list, each trimmed.
std::vector<std::string> split_list(std::string_view s);

// The text between the single quotes of quoted, each doubled quote made
// one; false when quoted is not one quoted text.
bool unquote(std::string_view quoted, std::string& out);

// The terms of a condition split at AND (any case, blanks around it,
// outside quotes), each trimmed; false for an empty term or an open quote.
// An empty condition has no term.
bool split_condition(std::string_view condition, std::vector<std::string>& terms);

// Why a query was refused: the message number and its argument.
struct QueryError {
    std::uint32_t number;
    std::string arg;
};

// Runs the query of the 12 texts over the fixture into out; nullopt on
// success, else the refusal.
std::optional<QueryError> run_query(const SqlFixture& fx, const std::vector<std::string>& texts,
                                    SqlResult& out);

}  // namespace cvn::testserver
