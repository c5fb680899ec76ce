// The test server's free-form data loader, shared by updates (10701) and
// the loads with rules (11022, 10710): the text is cut into records at line
// ends, each record into fields (at tabs and blanks, or at the rules'
// delimiter, or into the rules' fixed widths; double quotes keep a field
// together). Each field names a member (or an alias in the login's alias
// table) of a dimension no other field of the record names, or is the
// record's one number. A dimension not named takes its top member. The
// value is stored as the level-0 input value of that cell; a record that
// cannot be stored is rejected with a reason:
//   3303 a field that is neither a member nor a number (the field)
//   3335 two members of one dimension (the second)
//   3333 no number, or a second one (the field, or empty)
//   3304 a cell that is not a level-0 input cell (its first such member)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/testserver/model.hpp"

namespace cvn::testserver {

struct LoadReject {
    std::uint16_t reason = 0;
    std::string member;
    std::string record;  // the record as it came, without its line end
};

// How records are cut: delimiter 0 and width 0 cut at tabs and blanks;
// 255 at blanks; another byte at that byte; a width into fields of that
// many bytes.
struct RecordCut {
    std::uint8_t delimiter = 0;
    std::uint16_t width = 0;
};

// Loads text into db, aliases looked up in the login's active alias table
// (else the database's first); the rejected records in the order they came.
std::vector<LoadReject> load_free_form(Database& db, const Login& login, const std::string& text,
                                       const RecordCut& cut);

// The fields of one record, cut as above (exposed for the dimension build).
std::vector<std::string> cut_record(const std::string& record, const RecordCut& cut);

// The records of a text: its lines without their line ends, blank ones left out.
std::vector<std::string> text_records(const std::string& text);

}  // namespace cvn::testserver
