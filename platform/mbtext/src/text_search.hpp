// Name comparison, character search and tokens over UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvn::mbtext {

// -1, 0 or 1 comparing a[0..an) with b[0..bn) as unsigned bytes; with
// ignore_case, ASCII letters compare without case.
int compare_names(const char* a, std::size_t an, const char* b, std::size_t bn, bool ignore_case) noexcept;

// The first character of text[0..n) equal to the character sought[0..sl)
// (one whole character), or null.
const char* find_char(const char* text, std::size_t n, const char* sought, std::size_t sl) noexcept;

// One step of the token split: see GCStrtok. p is where to go on (not
// null); *rest receives where the next step goes on.
char* next_token(char* p, const char* delimiters, char** rest) noexcept;

}  // namespace cvn::mbtext
