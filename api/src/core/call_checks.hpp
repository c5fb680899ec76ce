// The checks the client API's exports run besides the context check
// (cvn/api_checks.hpp): is an instance or context handle live, are the
// arguments present and the names sound; the name trimming they use and the
// instance's default message callback. Each check reports its refusal
// through the right session block and answers the message number; 0 when
// the check passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/api_checks.hpp"
#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::api {

// True while handle is an instance that CvnInit made and CvnTerm has not
// ended. Reads nothing through the handle.
bool instance_live(const CvnInstanceRec* handle) noexcept;

// True while handle is a context of a live instance. Reads nothing through
// the handle, so a freed or foreign pointer is safe to test.
bool context_live(const CvnContextRec* handle) noexcept;

// NULL value: 1030008 at level 4 with the position (the handle is 1) and
// the function name.
Status check_arg_present(CvnSessionBlock& session, const void* value, const char* function,
                         std::uint16_t position) noexcept;

// Server and user names: present (1030008), trimmed in place. A name
// longer than 30 bytes, its leading and trailing blanks aside (blanks
// inside it counted), is refused with 1030009 at level 4, its text quoting
// the name as given (a very long one shortened visibly, with its length),
// and the caller's text is left as it was: cut, it could name another
// machine or another user. The caller's text is edited (its callers may
// rely on seeing the edited name), so it must be writable; it is written
// only when trimming changes it, so a trimmed name of at most 30
// characters may be a read-only string.
Status check_server_name(CvnSessionBlock& session, char* name, const char* function,
                         std::uint16_t position) noexcept;
Status check_user_name(CvnSessionBlock& session, char* name, const char* function,
                       std::uint16_t position) noexcept;

// A password that is set or kept for later logins: present (1030008) and
// at most 100 bytes, what every login record can keep and send; a longer
// one is refused with 1030021 at level 4, the limit as its argument (the
// password is never quoted).
Status check_password(CvnSessionBlock& session, const char* password, const char* function,
                      std::uint16_t position) noexcept;

// Application and database names: present and not empty (1030008), at most
// 8 bytes (1030009), no blank (1030010), no control character nor any of
// :;.,=+*?[]|<>"'\/ (1030011); all at level 4.
Status check_app_db_name(CvnSessionBlock& session, const char* name, const char* function,
                         std::uint16_t position) noexcept;

// The length check alone, for a name that may still be empty or chosen
// later: a name of more than 8 bytes (the 9-byte fields every record keeps
// it in) is refused with 1030009 at level 4, quoting the name whole (a
// very long one shortened visibly, with its length). Cut, it would name
// another application or database. NULL and shorter names pass.
Status check_app_db_length(CvnSessionBlock& session, const char* name) noexcept;

// A name for a field of limit bytes and its NUL: NULL and names that fit
// pass; a longer one is refused with 1030009 at level 4, quoting it as
// check_app_db_length does. Cut into the field, it would name something
// else.
Status check_name_length(CvnSessionBlock& session, const char* name, std::size_t limit) noexcept;

// File names: present (1030008), at most 120 bytes (1030009), no blank
// (1030010), no control character nor any of ;,=+*?[]|<>"' (1030011).
Status check_file_name(CvnSessionBlock& session, const char* name, const char* function,
                       std::uint16_t position) noexcept;

// Object types: with several allowed any nonzero value passes; else exactly
// one bit within 1 to 0x8000000. 0 or above: 1030014; several bits: 1030015.
Status check_object_type(CvnSessionBlock& session, std::uint32_t type, bool several_allowed,
                         const char* function, std::uint16_t position) noexcept;

// In place: leading and trailing blanks dropped, inner runs of blanks made
// one space; a text that is trimmed already is not written. session may be
// NULL (locale 0).
void trim_name(const CvnSessionBlock* session, char* text) noexcept;

// In place: the first character of each word upper case, the others lower;
// only the characters that change are written.
void title_case_name(const CvnSessionBlock* session, char* text) noexcept;

// The message callback an instance uses when its init record gives none:
// level 4 goes to the standard error stream as "header\ntext\n" and answers
// 0; level 5 and above answer the message number (the transport prints it);
// below 4 nothing is printed and 0 answered.
std::int32_t default_message_callback(std::uint32_t user_context, std::uint32_t number, std::uint16_t level,
                                      const char* header, const char* text) noexcept;

}  // namespace cvn::api
