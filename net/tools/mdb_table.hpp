// The message table (net/messages.txt) and its binary form corvane.mdb.
// Table lines: message number, level (1 to 8, or "-" where none is given),
// text; fields separated by white space, the text running to the line's end.
// Blank lines and lines starting with "#" are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::mdb {

struct Message {
    std::uint32_t number = 0;
    int level = 0;  // 0 where the table gives none
    std::string text;
};

// Parses the table. Returns false and an error naming the line when a line is
// malformed: a number outside 1,000,000 to 1,999,999 or given twice, a level
// outside 1 to 8, an empty text, or a text with a "%" other than at most two
// "%s".
bool parse_table(std::string_view table, std::vector<Message>& out, std::string& error);

// The database's bytes: the group offset table up to the last group with
// messages, each present group's entries from index 0 to its highest index
// (missing ones as length 0, offset 0x7FFFFFFF), then the texts with their
// NULs in entry order. Returns false with an error when a region would not
// stay below 65,536 bytes.
bool write_database(const std::vector<Message>& messages, std::vector<std::uint8_t>& out, std::string& error);

}  // namespace cvn::mdb
