// The test server's own outline files (object type 1): a database's outline
// written as an outline file, and an outline file read back into the parts
// of a database the model keeps (dimensions and members with their property
// words and texts, alias tables, case flag, dynamic time series). Written
// apart from the client's engine, so that each side checks the other.
//
// Property words the files carry (the sample data's, README):
//   dimensions: dense | sparse, accounts | time | country | currency-type |
//     currency-partition, category=N
//   members: + - * / % ~, tb-first | tb-last | tb-average, skip-missing |
//     skip-zero | skip-both, flag-t, flag-e, cc=N, currency=TEXT
//   and the share option (storage kind) of the outline texts.
// Words the reader gives back are these, in this order; "+" and "dense"
// are not written out (they are what no word means).
#pragma once

#include <string>

#include "cvn/testserver/model.hpp"

namespace cvn::testserver {

// The outline of `app`/`db` as an outline file: container start, object
// header (file type 300), 1500, 1505 version 3, 1510 (no edits), 1515
// version 2, 1520 (member notes), 1525 (no comments), 1950.
Bytes write_outline_file(const std::string& app, const Database& db);

// Reads an outline file into `out`'s dimensions, alias tables, case flag
// and dynamic time series (everything else of `out` is left alone). False,
// with `why` saying what was wrong, for a file that is not an outline file
// of the layout above (versions 1 to 3 of 1505 and 1 and 2 of 1515 are
// read; unknown sections are skipped) or whose fields run past their
// records; `out` is then unchanged.
bool read_outline_file(const Bytes& file, Database& out, std::string& why);

// The object header of an outline file: its four names (server,
// application, database, user) and its value.
struct OutlineHeader {
    std::string names[4];
    std::uint32_t value = 0;
};

// Reads the object header of an outline file (the container start and the
// header record of file type 300). False, with `why`, for anything else or
// a header whose names run past its record.
bool read_outline_header(const Bytes& file, OutlineHeader& out, std::string& why);

}  // namespace cvn::testserver
