// Turning a message number and its arguments into text: the format from the
// message database or its fallback, the arguments' texts, the substitution
// of "%s" without printf, and the header line.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::net {

// The message's format: the stored text, or a fallback with the number
// printed in. Returns 0, or 1040008 when the database could not be read.
Status message_format(const CvnSessionBlock& session, std::uint32_t number, std::string& format);

// The text of one message argument. A NULL pointer gives "". An unknown type
// reports 1040010 at level 6 through the session and gives "".
std::string argument_text(CvnSessionBlock& session, const void* arg, std::uint16_t type);

// The format with its first two "%s" replaced by a1 and a2; every other "%"
// (a third "%s" included) stays as it is. The format is never handed to
// printf: database texts come from a file.
std::string substitute(std::string_view format, std::string_view a1, std::string_view a2);

// The level's word in the header line ("Unknown" for 5 and anything else).
std::string_view level_word(std::uint16_t level) noexcept;

// "[" date text "]" node "/" application "/" database "/" user "/" level word
// "(" number ")": node is the server name, or "Local" when it is empty.
std::string header_line(const CvnSessionBlock& session, std::uint32_t number, std::uint16_t level,
                        std::time_t now);

}  // namespace cvn::net
