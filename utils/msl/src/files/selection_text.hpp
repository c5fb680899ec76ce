// The words the report and calculation texts are built from, taken from
// the library's string table, and the escaping of names in those texts.
#pragma once

#include <string>
#include <string_view>

namespace cvn::msl {

struct TextWords {
    std::string or_word;   // " OR"
    std::string and_word;  // " AND "
    std::string not_word;  // "NOT "
    bool has_or = false;
    bool has_and = false;
    bool has_not = false;
    std::string escaped;  // the characters escaping doubles

    // The words of the library's string table.
    static TextWords load();
};

// The text with every character that occurs in `set` written twice.
std::string EscapeBackslashes(std::string_view text, std::string_view set);
// The same with the library's set of escaped characters.
std::string EscapeBackslashes(std::string_view text);

}  // namespace cvn::msl
