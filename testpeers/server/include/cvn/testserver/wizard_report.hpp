// The wizard's form of report scripts: the scripts the retrieval wizard
// writes (comment lines, a setup line, the page, column and row layout,
// the member texts of the dimensions, top, bottom, restriction and sort
// commands), run over a database with the grid engine's values. The form
// and its output are in wizard_report.cpp's header comment.
#pragma once

#include <string_view>

#include "cvn/testserver/model.hpp"
#include "cvn/testserver/report_engine.hpp"

namespace cvn::testserver {

// True for a script of the wizard's form: one that begins, after blanks,
// with a "//" comment.
bool is_wizard_report(std::string_view script);

// Runs a wizard report over `db`. Refuses (ok false), naming the word, an
// unknown dimension or member, a command or word outside the form, a data
// column outside the report, and a script without "!".
ReportRun run_wizard_report(const Database& db, std::string_view script);

}  // namespace cvn::testserver
