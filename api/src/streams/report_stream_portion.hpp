// Cutting a report script into the portions it travels in: at most 1000
// bytes each, ending just after white space so that no word is split
// between two string items unless one run without white space fills a
// whole portion.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "mbtext32.h"

namespace cvn::api {

inline constexpr std::size_t kReportPortionBytes = 1000;

// The length of the first portion of text: all of it when it fits in 1000
// bytes; else the 1000 bytes up to and including the last white space
// character in them (characters stepped with the locale, bytes of 0x80 and
// above never white space); the whole 1000 when there is none after the
// first character.
std::size_t next_report_portion(GCLOCALE locale, std::string_view text) noexcept;

// Every portion of text in order; empty text has none.
std::vector<std::string_view> report_portions(GCLOCALE locale, std::string_view text);

}  // namespace cvn::api
