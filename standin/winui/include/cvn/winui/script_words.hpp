// The words of one line of a host's line script (the Excel and 1-2-3
// stand-ins' run_script): words are separated by spaces; a word that starts
// with a double quote runs to the next double quote, spaces included, and
// keeps both quotes, so that a script can tell "-" (a text) from - (a word).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"

namespace cvn::winui {

// The line's words, in order; none for an empty or all-space line. Throws
// std::invalid_argument("unterminated text") when a quoted word has no
// closing quote.
CVNWINUI_EXPORT std::vector<std::string> script_words(std::string_view line);

}  // namespace cvn::winui
