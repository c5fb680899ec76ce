// The template-mode report engine: scripts that begin with "<SETUP" carry a
// sheet's text (its cells separated by tabs, its rows by line ends) behind
// a setup section and a few commands, and are answered with the sheet's
// grid as tab-delimited text; an update whose lines hold several data
// cells is such a sheet sent back, stored cell by cell. The rules are the
// server README's ("Template-mode reports").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/testserver/model.hpp"
#include "cvn/testserver/grid_engine.hpp"

namespace cvn::testserver {

// True for a script that begins, after blanks and line ends, with "<SETUP".
bool is_template_report(std::string_view script);

// The setup words, from the setup section and from the words standing
// before the final "0".
struct TemplateSetup {
    bool quote_names = false;  // <QuoteMbrNames
    bool no_data = false;      // <NODATA
    bool sort_rows = false;    // <SORTROWS
    bool accumulate = false;   // <ACCON (accepted, changes nothing)
    bool symmetric = false;    // <SYM (accepted: every answer is symmetric)
    bool alias_names = false;  // { OUTALTNAMES }
    bool suppress_zero = false;
    bool suppress_missing = false;
    int indent = 0;                          // { IndentGen n }
    int decimals = -1;                       // { deci n }; -1: as many as the value needs
    std::optional<std::string> underscores;  // { unders "c" }: what an underscore becomes
};

enum class ZoomWord : std::uint8_t { None, In, InclusiveIn, Descendants, InclusiveDescendants, Bottom };

struct TemplateCell {
    enum class Kind : std::uint8_t { Empty, Name, Data } kind = Kind::Empty;
    std::string text;             // Name: without its quotes
    std::optional<double> value;  // Data: none for "#MI", "#Missing" or a text that is no number
    ZoomWord zoom = ZoomWord::None;
};

struct TemplateScript {
    TemplateSetup setup;
    std::vector<std::string> currency;            // the currency commands as written
    std::optional<std::vector<std::string>> row;  // the names of the ROW command
    std::vector<std::string> zoom_outs;           // the members of the Zoomout commands
    std::string body;                             // the sheet text (or data report) alone
    bool data_report = false;                     // the body is a data report
    std::vector<std::vector<TemplateCell>> rows;  // the sheet's cells (not for a data report)
};

struct TemplateRefusal {
    std::string word;   // the word at fault
    std::string fault;  // what was wrong with it
};

// The most cells a template sheet may have (its lines times its widest line).
inline constexpr std::uint64_t kMaxSheetCells = 1u << 20;

// Reads a template-mode script. False, with the refusal, for an unknown
// setup word, a quote left open, "<ROW(" without ")", a zoom word that
// stands before no member, text other than setup words before the final
// "0", no final "0", or a sheet of more than kMaxSheetCells cells.
bool read_template_script(std::string_view script, TemplateScript& out, TemplateRefusal& why);

struct TemplateRun {
    bool ok = false;
    std::string output;                   // the answer text when ok
    TemplateRefusal refusal;              // when not ok
    std::vector<grid::EngineNote> notes;  // warnings (unknown names, blocks another login holds)
};

// Runs a template-mode script for the login on its active database in the
// model; with `lock`, the blocks of the answer's data cells join the
// login's data lock as a retrieve and lock does.
TemplateRun run_template_report(Model& model, const Login& login, std::string_view script, bool lock);

// True for an update text of which a line holds more than one data cell
// (a number, "#MI" or "#Missing").
bool is_template_send(std::string_view text);

// Stores a template send: its lines are read as a sheet, its data cells
// stored as a grid send stores them. Answers the warnings (1053051 for
// cells the login may not write).
std::vector<grid::EngineNote> store_template_send(Model& model, const Login& login, std::string_view text);

}  // namespace cvn::testserver
