// The reporting path of the grid API's own checks: the text of the string
// table filled with the export's name (and the argument's position), the
// grid message callback, and the task-modal error box when the callback
// asks for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "grid_records.hpp"
#include "strings.hpp"

namespace cvn::grid {

// Caption of the error box.
inline constexpr const char* kErrorCaption = "Talvorin Corvane Grid API Error";
// Level of every report.
inline constexpr std::int32_t kReportLevel = 4;
// Message box style: OK, error icon, task-modal.
inline constexpr std::uint32_t kErrorBoxStyle = 0x0u | 0x10u | 0x2000u;

// The text of the string table formatted for the export: "%d" takes the
// position, "%s" the export's name, in the text's order. "Error" when the
// text cannot be loaded or its buffers cannot be had.
std::string report_text(Text text, std::string_view export_name, int position = 0) noexcept;

// Reports code with its text through the reporter's callback (user data,
// code, level 4, text, text); a non-zero answer shows the text in the error
// box owned by the active window. Nothing happens without a callback.
// Returns code.
Status report(const Reporter& reporter, std::int32_t code, Text text, std::string_view export_name,
              int position = 0) noexcept;

// The same with detail (words of another library's, not cut) put after
// the text.
Status report_with(const Reporter& reporter, std::int32_t code, Text text, std::string_view export_name,
                   std::string_view detail) noexcept;

}  // namespace cvn::grid
