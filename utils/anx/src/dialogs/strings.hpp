// The library's string table (Czech, UTF-8) and the numbers the code uses.
#pragma once

#include <cstdint>

#include "cvn/winui/dialog.hpp"

namespace cvn::anx {

inline constexpr std::uint32_t kStrBrowseTitle = 6;
inline constexpr std::uint32_t kStrReassignTitle = 7;
inline constexpr std::uint32_t kStrEmptyNote = 25;
inline constexpr std::uint32_t kStrNoFileName = 26;
inline constexpr std::uint32_t kStrFileNotFound = 27;
inline constexpr std::uint32_t kStrEmptyUrl = 35;
inline constexpr std::uint32_t kStrTextTooLong = 41;
inline constexpr std::uint32_t kStrFileFilter = 42;
inline constexpr std::uint32_t kStrTitleSeparator = 28;
inline constexpr std::uint32_t kStrMemberSeparator = 29;
inline constexpr std::uint32_t kStrHelpFile = 33;
inline constexpr std::uint32_t kStrCaption = 57344;

// Puts every string of the table into the module.
void add_strings(winui::Module& module);

}  // namespace cvn::anx
