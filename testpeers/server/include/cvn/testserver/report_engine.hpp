// The report engine of the test server: runs the member-selection form of
// report scripts (the form a member selection sends to expand its rules
// into a member list) over a database's outline, and the data form (page,
// column and row members and their values from the grid engine). Scripts
// of any other form are not this engine's; see is_selection_report and
// is_data_report.
#pragma once

#include <string>
#include <string_view>

#include "cvn/testserver/model.hpp"

namespace cvn::testserver {

// True for a script this engine runs: one that begins, after blanks, with
// "{SUPHEADING} {NOINDENTGEN} {TABDELIM}".
bool is_selection_report(std::string_view script);

struct ReportRun {
    bool ok = false;
    std::string output;  // the report's text when ok
    std::string word;    // when refused: the name or word at fault
    std::string fault;   // when refused: what was wrong with it
};

// Runs a member-selection report over `db`. Refuses (ok false) a script that
// names a member, dimension, generation, level, dynamic-time-series member
// or alias table the database lacks, or that uses syntax outside the form.
ReportRun run_selection_report(const Database& db, std::string_view script);

// True for a script of the data form: one whose first command, after
// blanks, is <PAGE, <COLUMN, <ROW or { SUPMISSING }.
bool is_data_report(std::string_view script);

// Runs a data report over `db` with the grid engine's values. Refuses (ok
// false) an unknown member, dimension or command, a member listed under a
// dimension it does not belong to, or a script without "!".
ReportRun run_data_report(const Database& db, std::string_view script);

}  // namespace cvn::testserver
