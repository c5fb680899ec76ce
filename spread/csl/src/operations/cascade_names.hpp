// The name services of the cascade: the member names of a cascade result
// (answer record 13), the file-name check with its replace question and
// save dialog, and the test for a sheet activated inside another
// application.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnsheet.h"
#include "table_answer.hpp"

namespace cvn::sheet {

// Answer record of a cascade result's member names.
inline constexpr std::uint16_t kAnsCascadeNames = 13;

// Reads record 13 at the reader's position into a new array of C strings
// (array and strings from CSLAlloc; free_cascade_names frees them):
//   off size field
//     0    2 u16 type 13      2 2 u16 payload length
//     4    2 u16 count of names
//     6      per name: u8 size (text length + 1), then size - 1 bytes of text
// 0 with the reader past the record (an array only for a count above 0);
// 1 with count 0 and the reader unmoved when the record there is of another
// type or the answer ends; -6 when the record or a name runs past the
// payload or a size byte is 0; -13 when out of memory. On failure nothing is left allocated.
[[nodiscard]] CVNSHEET_EXPORT Status read_cascade_names(AnswerReader& reader, char*** names,
                                                        std::uint16_t* count);
// Frees an array from read_cascade_names (NULL accepted).
CVNSHEET_EXPORT void free_cascade_names(char** names, std::uint16_t count);

// What the file-name check found.
enum class NameCheck : std::uint8_t {
    Free,       // no file of the path exists
    Exists,     // a file exists; nobody was asked
    Replace,    // a file exists and the user agreed to replace it
    Chosen,     // the user chose another file in the save dialog: the path is that file
    Cancelled,  // the user kept the file and cancelled the save dialog (or no box could be shown)
};

// The file-name check: whether a file of `path` (spelt as the system spells
// paths) exists, and with ask, the question of string 41 (captioned with
// string 74, Yes/No, task-modal); No opens the save-file dialog on the
// folder and name with the filter of string 86 for the extension "xls"
// (compared without case), else string 87, and "*." + extension. A chosen
// file replaces `path` (cut to 255 bytes at a character boundary).
CVNSHEET_EXPORT NameCheck check_file_name(std::string& path, std::string_view folder, std::string_view name,
                                          std::string_view extension, bool ask);

// -25 when the sheet name is "[" followed by the text of string 85 (a sheet
// activated inside another application), else 0.
[[nodiscard]] CVNSHEET_EXPORT Status other_application_sheet(const char* sheet);

// Replaces the first "%s" of a text of the layer's table with the argument.
std::string layer_text_with(std::uint16_t id, std::string_view argument);

}  // namespace cvn::sheet
