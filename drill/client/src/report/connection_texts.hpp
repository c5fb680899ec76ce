// The texts of a drill-through link: the keyword fields of the connection
// string ("@@SYSSERVER=", "@@SYSSOURCE=", "@@SYSDTPROMPT="), and the
// "NAME=value" entries of a service or data-source connection text. The
// strings come from the server's link record and from the user: every
// search stays within the text and no text is cut inside a UTF-8 character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cvn::dtapi {

inline constexpr std::string_view kServerKeyword = "@@SYSSERVER=";
inline constexpr std::string_view kSourceKeyword = "@@SYSSOURCE=";
inline constexpr std::string_view kPromptKeyword = "@@SYSDTPROMPT=";

// What follows the first occurrence of keyword, up to the character before
// the next "@@SYS" (that separator is dropped); empty when the keyword is
// missing.
std::string keyword_field(std::string_view connection, std::string_view keyword);

// The leading decimal digits behind "@@SYSDTPROMPT=" as a number's low 16
// bits; 0 without the keyword or digits.
std::uint16_t prompt_flags(std::string_view connection);

// Entries: "name=value" separated by ";". White space around a name is
// not part of it. A value whose first character (after white space) is
// "{" is braced and runs to its closing "}" ("}}" inside is a "}" of the
// value); one that starts with a double quote is quoted and runs to its
// closing quote (two quotes inside are one of the value); the ";" inside
// either is the value's own, and one never closed runs to the end of the
// text. Names match as they are spelt, but for the password keyword "PWD",
// which matches in any case.
// Password entries: the keywords "PWD", "PASSWORD", "AUTHPASSWORD" and
// "ENCRYPTED_PWD", in any case.

// Where the first entry `name` (such as "DSN=") starts: at its name, after
// the white space before it; npos when there is none.
std::size_t find_entry(std::string_view text, std::string_view name);

// The value of the first entry `name` (a braced or quoted one without its
// braces or quotes, doubled closing characters single); empty when there
// is none.
std::string entry_value(std::string_view text, std::string_view name);

// The text without its first entry `name`: what stands before the entry,
// then what follows the ";" that ends it (nothing when that ";" is last or
// missing). Unchanged when there is no such entry. For "PWD=" every
// password entry goes that way.
std::string remove_entry(std::string_view text, std::string_view name);

// The text with the value of its first entry `name` replaced by `value`,
// every other entry kept as it stands. A text without such an entry is
// taken as a bare value: it becomes "name value" followed by the text's
// "UID=" and "PWD=" entries as they stand, if it has any.
std::string replace_entry(std::string_view text, std::string_view name, std::string_view value);

// A value as the value of an entry: as it stands when it reads back the
// same (entry_value), else braced with each "}" doubled: a value holding a
// ";", or whose first character after white space is "{" or a double
// quote.
std::string entry_text(std::string_view value);

// Why a connection text cannot be taken, in words that hold nothing of the
// text; empty when it can. A braced or quoted value never closed would take
// every entry after it into its own value (a password appended later
// among them, which would then travel as that entry's value), and a
// password keyword with its "=" inside another entry's name or value
// would be read as a password entry of its own by a reader that sees no
// braces, quotes or blanks inside names.
std::string connection_text_fault(std::string_view text);

// The text with the value of every password keyword and its "=" (white
// space between them allowed, wherever it stands) shown as "***": for
// texts that go into a message.
std::string masked(std::string_view text);

// The text without any password entry, the other entries kept in order,
// joined by one ";": for a text that is shown in a field.
std::string without_passwords(std::string_view text);

}  // namespace cvn::dtapi
