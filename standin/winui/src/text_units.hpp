// Character stepping in the text controls' UTF-8 text: a text limit counts
// bytes, as the fields the text goes into hold it, a cut or a caret step
// never falls inside a character, and the bytes of a character typed one
// WM_CHAR at a time go in together.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cvn::winui {

// Bytes of the longest run of whole characters at the start of text that
// takes at most max_bytes bytes (all of it when shorter).
std::size_t whole_chars_within(std::string_view text, std::size_t max_bytes);
// The start of the character before pos (0 at the start).
std::size_t prev_char(std::string_view text, std::size_t pos);
// The end of the character at pos (text.size() at the end).
std::size_t next_char(std::string_view text, std::size_t pos);

// Gathers the bytes of one typed character: answers true when `ch` ends a
// character, which `whole` then holds. A continuation byte with no lead
// before it is dropped.
class TypedChar {
public:
    bool add(char ch, std::string& whole);

private:
    std::string pending_;
};

}  // namespace cvn::winui
