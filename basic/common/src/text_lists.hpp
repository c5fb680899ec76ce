// Text lists going in: a Basic program gives an array of names as one text
// whose elements are separated by carriage returns and line feeds (a run of
// them is one separator); the bindings cut it into the packed C array the
// client API takes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::basic {

// The elements of a text list, in order; no empty element.
std::vector<std::string_view> text_list_elements(std::string_view text);

// How a list of count slots treats a text with another number of elements.
enum class CountRule : std::uint8_t {
    Exact,  // the numbers must agree (group and calculation lists)
    AtMost  // at most count elements are taken, and no more than the text holds
};

// The number of slots a text list of count fills: count itself for an exact
// list; for an at-most list count or the number of elements the text holds,
// whichever is smaller (a count beyond the text's end names nothing, and
// blank slots would go out as names).
std::uint32_t slots_taken(const char* text, std::uint32_t count, CountRule rule);

// A packed array of count slots of width bytes allocated on the instance
// (freed with CvnFree), each element copied with its NUL and cut to width - 1
// characters (the one caller, names_in, refuses a longer one first). *array stays NULL for count 0. A text
// holding fewer elements than count (or, with CountRule::Exact, more) gives CVNAPI_MISSING_ARG and no array:
// the slots left over would go out as blank names.
Status build_name_array(CvnInstanceRec& instance, const char* text, std::uint32_t count, std::uint16_t width,
                        CountRule rule, void** array) noexcept;

// A change-file list: count + 1 pointers allocated on the instance, the
// first count pointing into text itself at each element (separators turned
// into NULs, each element trimmed), the last NULL. Fewer elements than
// count leave the rest NULL.
Status point_into_text(CvnInstanceRec& instance, char* text, std::uint32_t count, char*** pointers) noexcept;

}  // namespace cvn::basic
