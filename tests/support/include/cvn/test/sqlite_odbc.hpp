// The SQLite ODBC driver for the tests of the local SQL road: the driver
// manager (unixODBC) reads its settings from ODBCSYSINI and ODBCINI once per
// process, so every test process has one folder for them; the tests name
// their data sources there and build their databases from SQL statements.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace cvn::test {

class SqliteOdbc {
public:
    // The driver library found at configure time; empty when it is not
    // installed (the tests then skip).
    static std::string driver();
    // The process's folder; the first call points ODBCSYSINI at it and
    // ODBCINI at its odbc-user.ini, for the rest of the process.
    static std::string folder();
    // A file of the folder.
    static std::string file(std::string_view name);
    // Writes odbcinst.ini with the driver as "SQLite3" and odbc-user.ini
    // with the data sources given (ini text, e.g. "[Sample]\nDriver=SQLite3\n
    // Database=...\n").
    static void write_data_sources(std::string_view user_ini);
    // A new database at path (an old file is removed) made by running the
    // statements through the driver; the first failure's text, or empty.
    static std::string build(const std::string& path, std::initializer_list<std::string_view> statements);
};

}  // namespace cvn::test
