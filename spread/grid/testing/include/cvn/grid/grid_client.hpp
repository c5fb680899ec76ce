// The grid client of the grid API's tests: cell tables built from rows of
// text, tables dumped back to text, an init record whose message callback
// is recorded and answers what the test scripts.
//
// Cell notation, one text per cell:
//   ""        empty cell (type 6)
//   "#MI"     missing (type 7)
//   "12.5"    a number (type 3): any text that reads whole as a number
//   "'text"   a string (type 1) holding "text"
//   "Sales"   any other text: a member name (type 10)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvngrid.h"

namespace cvn::grid::test {

using Rows = std::vector<std::vector<std::string>>;

// A cell table from the layer's allocator (CSLAlloc2Dim, counted texts from
// CSLAlloc) over range {0, 0, rows, widest row}; short rows are filled with
// empty cells. Freed with free_table or handed to the grid API.
CslCellTable make_table(const Rows& rows, CslRange* range = nullptr);
// Frees a table of the layer's allocator with its texts.
void free_table(CslCellTable table, const CslRange& range);
// The table in cell notation (unknown types as "?N").
Rows dump(CslCellTable table, const CslRange& range);
// The same as lines of cells joined by " | ".
std::string dump_text(CslCellTable table, const CslRange& range);

// The grid message callback of one init record, recorded.
class MessageRecorder {
public:
    struct Message {
        std::int32_t user_data, number, level;
        std::string header, text;
    };

    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    // An init record (version 0x40000 unless given) whose callback reports
    // here with this recorder's user data.
    CvnGInitRec init_record(std::uint32_t max_rows = 65536, std::uint32_t max_columns = 256,
                            std::uint32_t version = CVNG_VERSION) const;
    std::uint32_t user_data() const { return user_data_; }

    // What the callback answers (0: handled).
    std::int32_t answer = 0;
    std::vector<Message> messages;
    // Messages of one number.
    std::vector<Message> of(std::int32_t number) const;

private:
    static std::int32_t callback(std::int32_t user_data, std::int32_t number, std::int32_t level,
                                 const char* header, const char* text);
    std::uint32_t user_data_;
};

}  // namespace cvn::grid::test
