// Hand-built outline files, shared by the outline engine's reader and writer
// tests, the spreadsheet layer's own reader of the format and the fuzz seeds:
// tests/support/data/outline/<name>.hex, each byte pair commented with its
// offset and field ("//" to the line end is a comment).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::test {

// Bytes from commented hex text: pairs of hex digits, white space ignored,
// "//" to the end of the line skipped. A malformed text fails the current
// test and returns what was read.
std::vector<std::uint8_t> commented_hex(std::string_view text);

// The path of the fixture <name>.hex.
std::string outline_fixture_path(std::string_view name);

// The bytes of the fixture <name>.hex (empty, with a test failure, when it
// cannot be read).
std::vector<std::uint8_t> outline_fixture(std::string_view name);

}  // namespace cvn::test
