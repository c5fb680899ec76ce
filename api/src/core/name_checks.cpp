// Name checks and the in-place name edits every export family shares:
// server and user names are trimmed and refused whole when too long (cut,
// they could name another machine or another user); a password too long
// for any login to send is refused without being quoted; application,
// database and file names are refused when too long or when they hold a
// blank, control or forbidden character. Characters are stepped and
// classed by the multi-byte locale library with the session's locale.
#include <cstring>
#include <string>
#include <string_view>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "call_names.hpp"
#include "mbtext32.h"

namespace cvn::api {

namespace {

// Server and user names fit their 31-byte session block fields; a
// password the 101-byte fields that every login keeps it in.
constexpr std::size_t kNameMax = 30;
constexpr std::size_t kPasswordMax = 100;
constexpr std::size_t kAppDbMax = 8;
constexpr std::size_t kFileMax = 120;
// A refused server name up to this length is quoted whole; a longer one by
// its first kQuoteShown bytes and its length.
constexpr std::size_t kQuoteWhole = 200;
constexpr std::size_t kQuoteShown = 120;
// "/" is refused as well: on this system it would split an application or
// database folder of the local store in two.
constexpr std::string_view kAppDbForbidden = ":;.,=+*?[]|<>\"'\\/";
constexpr std::string_view kFileForbidden = ";,=+*?[]|<>\"'";

GCLOCALE locale_of(const CvnSessionBlock* session) noexcept {
    return session != nullptr ? session->locale_handle : 0;
}

std::uint32_t classes(GCLOCALE locale, const char* ch) noexcept {
    return GCGetCharType(locale, ch, GC_CTYPE_CLASSES);
}

bool is_blank(GCLOCALE locale, const char* ch) noexcept {
    return (classes(locale, ch) & GC_CT_BLANK) != 0;
}

std::size_t char_bytes(GCLOCALE locale, const char* ch) noexcept {
    const std::int32_t n = GCByteLength(locale, ch, 0);
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

// Blank (1030010), then control or forbidden first byte (1030011), character
// by character.
Status check_characters(CvnSessionBlock& session, const char* name, std::string_view forbidden) noexcept {
    const GCLOCALE locale = locale_of(&session);
    for (const char* p = name; *p != '\0'; p += char_bytes(locale, p)) {
        if (is_blank(locale, p))
            return report(session, CVNAPI_NAME_BLANK, CVN_MSG_ERROR, name, CVN_ARG_STRING);
        const auto first = static_cast<unsigned char>(*p);
        if (first < 32 || forbidden.find(static_cast<char>(first)) != std::string_view::npos) {
            return report(session, CVNAPI_NAME_BAD_CHAR, CVN_MSG_ERROR, name, CVN_ARG_STRING);
        }
    }
    return Status();
}

// Whether trimming would change the text: a leading or trailing blank, a
// blank other than a single space, or two blanks in a row.
bool needs_trim(GCLOCALE locale, const char* text) noexcept {
    bool after_blank = true;  // a blank at the start is a leading one
    for (const char* p = text; *p != '\0'; p += char_bytes(locale, p)) {
        if (!is_blank(locale, p)) {
            after_blank = false;
            continue;
        }
        if (after_blank || *p != ' ' || char_bytes(locale, p) != 1) return true;
        after_blank = true;
    }
    return after_blank && *text != '\0';
}

// A refused name as its message quotes it: whole, unless it is so long
// that the message would be mostly name; then its first part (never cut
// inside a character), marked as shortened and with the whole length.
std::string quoted_name(GCLOCALE locale, const char* name, std::size_t length) {
    if (length <= kQuoteWhole) return std::string(name, length);
    std::size_t shown = 0;
    while (shown < length) {
        const std::size_t n = char_bytes(locale, name + shown);
        if (shown + n > kQuoteShown) break;
        shown += n;
    }
    return std::string(name, shown) + "... (" + std::to_string(length) + " bytes)";
}

// 1030009 at level 4 for a name of length bytes from name, quoted as
// quoted_name quotes it.
Status report_too_long(CvnSessionBlock& session, const char* name, std::size_t length) noexcept {
    std::string typed;
    try {
        typed = quoted_name(locale_of(&session), name, length);
    } catch (...) {
        return report(session, CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR, name, CVN_ARG_STRING);
    }
    return report(session, CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR, typed.c_str(), CVN_ARG_STRING);
}

}  // namespace

namespace {

// A server or user name that fits its 31-byte session block field passes,
// trimmed in place. The length is the name's as typed, its leading and
// trailing blanks aside: blanks inside it count, so that a long name never
// passes as a shorter one once its blank runs are made single spaces. A
// name over the limit is refused, quoted whole, and left as the caller
// gave it: cut, it could name another machine or another user.
Status check_name_fits(CvnSessionBlock& session, char* name, const char* function,
                       std::uint16_t position) noexcept {
    if (Status s = check_arg_present(session, name, function, position); !s.ok()) return s;
    const GCLOCALE locale = locale_of(&session);
    const char* begin = name;
    while (*begin != '\0' && is_blank(locale, begin)) begin += char_bytes(locale, begin);
    const char* end = begin;
    for (const char* p = begin; *p != '\0'; p += char_bytes(locale, p))
        if (!is_blank(locale, p)) end = p + char_bytes(locale, p);
    const auto length = static_cast<std::size_t>(end - begin);
    if (length > kNameMax) return report_too_long(session, begin, length);
    trim_name(&session, name);
    return Status();
}

}  // namespace

Status check_server_name(CvnSessionBlock& session, char* name, const char* function,
                         std::uint16_t position) noexcept {
    return check_name_fits(session, name, function, position);
}

Status check_user_name(CvnSessionBlock& session, char* name, const char* function,
                       std::uint16_t position) noexcept {
    return check_name_fits(session, name, function, position);
}

Status check_password(CvnSessionBlock& session, const char* password, const char* function,
                      std::uint16_t position) noexcept {
    if (Status s = check_arg_present(session, password, function, position); !s.ok()) return s;
    if (std::strlen(password) <= kPasswordMax) return Status();
    // The password itself is never quoted: the message may be shown or logged.
    const std::uint32_t limit = kPasswordMax;
    return report(session, CVNAPI_PASSWORD_TOO_LONG, CVN_MSG_ERROR, &limit, CVN_ARG_UINT32);
}

Status check_app_db_name(CvnSessionBlock& session, const char* name, const char* function,
                         std::uint16_t position) noexcept {
    if (name == nullptr || *name == '\0') {
        return report(session, CVNAPI_MISSING_ARG, CVN_MSG_ERROR, &position, CVN_ARG_UINT16, function,
                      CVN_ARG_STRING);
    }
    if (Status s = check_app_db_length(session, name); !s.ok()) return s;
    return check_characters(session, name, kAppDbForbidden);
}

Status check_app_db_length(CvnSessionBlock& session, const char* name) noexcept {
    return check_name_length(session, name, kAppDbMax);
}

Status check_name_length(CvnSessionBlock& session, const char* name, std::size_t limit) noexcept {
    if (name == nullptr) return Status();
    const std::size_t length = std::strlen(name);
    if (length <= limit) return Status();
    return report_too_long(session, name, length);
}

Status check_name_fits_field(CvnInstanceRec* instance, const char* name, std::size_t limit) noexcept {
    if (name == nullptr || std::strlen(name) <= limit) return Status();
    if (!instance_live(instance) || instance->session_template == nullptr)
        return Status(CVNAPI_NAME_TOO_LONG);
    return check_name_length(*instance->session_template, name, limit);
}

Status check_file_name(CvnSessionBlock& session, const char* name, const char* function,
                       std::uint16_t position) noexcept {
    if (Status s = check_arg_present(session, name, function, position); !s.ok()) return s;
    if (std::strlen(name) > kFileMax)
        return report(session, CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR, name, CVN_ARG_STRING);
    return check_characters(session, name, kFileForbidden);
}

Status check_object_type(CvnSessionBlock& session, std::uint32_t type, bool several_allowed,
                         const char* function, std::uint16_t /*position*/) noexcept {
    constexpr std::uint32_t kHighest = 0x8000000u;
    std::int32_t refusal = 0;
    if (type == 0 || (!several_allowed && type > kHighest)) {
        refusal = CVNAPI_BAD_OBJECT_TYPE;
    } else if (!several_allowed && (type & (type - 1)) != 0) {
        refusal = CVNAPI_SEVERAL_OBJECT_TYPES;
    }
    if (refusal == 0) return Status();
    return report(session, static_cast<std::uint32_t>(refusal), CVN_MSG_ERROR, function, CVN_ARG_STRING);
}

void trim_name(const CvnSessionBlock* session, char* text) noexcept {
    if (text == nullptr) return;
    const GCLOCALE locale = locale_of(session);
    // A name that is trimmed already is left unwritten: callers may pass
    // read-only strings.
    if (!needs_trim(locale, text)) return;
    const char* src = text;
    while (*src != '\0' && is_blank(locale, src)) src += char_bytes(locale, src);
    // Writing never overtakes reading, so the text is rebuilt in place.
    char* dst = text;
    bool blank_run = false;
    while (*src != '\0') {
        const std::size_t n = char_bytes(locale, src);
        if (is_blank(locale, src)) {
            blank_run = true;
        } else {
            if (blank_run) *dst++ = ' ';
            blank_run = false;
            std::memmove(dst, src, n);
            dst += n;
        }
        src += n;
    }
    *dst = '\0';
}

void title_case_name(const CvnSessionBlock* session, char* text) noexcept {
    if (text == nullptr) return;
    const GCLOCALE locale = locale_of(session);
    bool word_start = true;
    for (char* p = text; *p != '\0';) {
        const std::size_t n = char_bytes(locale, p);
        if ((classes(locale, p) & (GC_CT_BLANK | GC_CT_CONTROL)) != 0) {
            word_start = true;
        } else {
            char mapped[8] = {};
            const std::int32_t got =
                GCMapString(locale, mapped, sizeof mapped, p, static_cast<std::int32_t>(n),
                            word_start ? GC_MAP_UPPER : GC_MAP_LOWER);
            // Only a character that changes is written back.
            if (got == static_cast<std::int32_t>(n) && std::memcmp(p, mapped, n) != 0)
                std::memcpy(p, mapped, n);
            word_start = false;
        }
        p += n;
    }
}

Status check_call(CvnContextRec* handle, CvnContextRec** ctx, CallRule rule, const char* function,
                  std::initializer_list<const char*> names, std::uint16_t first_position) noexcept {
    if (Status s = get_context(handle, ctx, CVN_PENDING_IDLE, rule, function); !s.ok()) return s;
    std::uint16_t position = first_position;
    for (const char* name : names) {
        if (Status s = check_app_db_name(*(*ctx)->session, name, function, position++); !s.ok()) return s;
    }
    return Status();
}

}  // namespace cvn::api
