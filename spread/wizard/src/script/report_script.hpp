// The report-script generator: a finished query turned into the text of a
// report script, appended to the caller's wizard output record and, when
// the query was saved in this run with its report-script flag, stored
// beside it as a report script object or a ".rep" file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnsheet_records.h"
#include "query_model.hpp"

namespace cvn::wizard {

// The setup line every script carries (also kept as the model's).
inline constexpr const char* kSetupLine =
    "\n<SETUP { TabDelimit } { decimal v } { IndentGen -5 } <ACCON <SYM <QUOTE <END\n\n";
// Result of a script that does not fit the output buffer, or that cannot
// be written because the query names a dimension no script can quote or
// holds a value that is no number: the run ends as cancelled.
inline constexpr std::int32_t kScriptNotMade = 1;

// The script's text from the model (member texts through the member
// selection library); keeps the setup line in the model.
std::string build_script(QueryModel& model);

// The ".rep" file beside a query file: the extension of the path's final
// component replaced by ".rep", or ".rep" appended when it has none.
std::string report_file_name(std::string_view query_path);

// Whether the query can be written as a script: every dimension name of
// the areas, its alias table and the texts of its member selection, and
// the filter dimension (when there is one) can be quoted, and every
// restriction against a value has a number.
bool script_writable(const QueryModel& model);

// Generates the script (a query that is not script_writable: message 18
// and kScriptNotMade, nothing generated): into a temporary file (CR LF lines) when the
// report-script flag is 1 and the query was saved in this run to a named
// location (no temporary name: message 18 and the flag cleared; otherwise
// the flag is cleared), and appended to the output record's text when the
// record has a text and a capacity. A script that would not fit the
// buffer leaves the caller's text as it was, shows message 18 and answers
// kScriptNotMade; the file still gets the whole script. The file is then
// stored (message 20 with the name when that fails, silently when the user
// answers No to overwriting) and removed. 0 otherwise.
Status generate_script(QueryModel& model, CslWizardOutput* output);

}  // namespace cvn::wizard
