// Message formats, argument texts, "%s" substitution and the header line.
#include "message_text.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cvn/message_db.hpp"
#include "cvn/session.hpp"
#include "cvn/time_text.hpp"
#include "cvn/transport_state.hpp"
#include "cvnnet_msg.h"

namespace cvn::net {
namespace {

// The format must take exactly one unsigned long (%lu), since the number is widened to that type
// before the variadic call. Output past 127 characters is cut.
std::string print_number(const char* format, std::uint32_t number) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned long>(number));
    return buf;
}

// Copies the value out byte by byte, so the caller's pointer need not be aligned for T. It must
// still point to at least sizeof(T) readable bytes.
template <class T>
T load(const void* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The conversion in the format must match the type of value exactly; argument_text therefore casts
// every value before passing it here.
std::string printed(const char* format, auto value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

}  // namespace

// A missing database or entry still counts as success, with the fallback as the format, so
// build_message goes on to produce a text. Only a status set by the lookup is passed on as a
// failure, which build_message turns into -1.
Status message_format(const CvnSessionBlock& session, std::uint32_t number, std::string& format) {
    const char* fallback = number == CVNNET_MSGDB_OPEN ? "Error %lu. Cannot find message database"
                                                       : "No message for message #%lu in message database";
    const CvnNetTransport* state = session.transport;
    if (state == nullptr || state->message_db == nullptr) {
        format = print_number(fallback, number);
        return Status();
    }
    Status status;
    switch (state->message_db->lookup(number, format, status)) {
        case MessageDb::Found::Text:
            return Status();
        case MessageDb::Found::Missing:
            format = print_number(fallback, number);
            return Status();
        // The status may still be OK here: lookup sets it for a failed read, but not for a
        // zero-length entry or a file that ends too early. In those cases this sentence becomes
        // the message's text.
        case MessageDb::Found::ReadError:
            format = print_number("Error reading message %lu in message database", number);
            return status;
    }
    return Status();
}

// The type decides how many bytes are read from arg, so a wrong type reads the wrong bytes. For
// example, the two bytes FF FF give "-1" as CVN_ARG_INT16 but "65535" as CVN_ARG_UINT16.
std::string argument_text(CvnSessionBlock& session, const void* arg, std::uint16_t type) {
    if (arg == nullptr) return {};
    switch (type) {
        case CVN_ARG_MBSTRING:  // the byte length of a string in the locale's code page
        case CVN_ARG_STRING:
            return std::string(static_cast<const char*>(arg));
        case CVN_ARG_UINT8:
            return printed("%d", static_cast<int>(load<std::uint8_t>(arg)));
        case CVN_ARG_INT16:
            return printed("%d", static_cast<int>(load<std::int16_t>(arg)));
        case CVN_ARG_UINT16:
            return printed("%u", static_cast<unsigned>(load<std::uint16_t>(arg)));
        case CVN_ARG_INT32:
            return printed("%ld", static_cast<long>(load<std::int32_t>(arg)));
        case CVN_ARG_UINT32:
            return printed("%lu", static_cast<unsigned long>(load<std::uint32_t>(arg)));
        case CVN_ARG_FLOAT:
        case CVN_ARG_FLOAT2:
            return printed("%g", static_cast<double>(load<float>(arg)));
        case CVN_ARG_BOOL:
            return load<std::uint8_t>(arg) != 0 ? "True" : "False";
        // The report passes null arguments, which return at the check above, so this call back
        // into the message path cannot recurse again.
        default:
            (void)nxNetLocalMessage(&session, CVNNET_BAD_ARG_TYPE, CVN_MSG_INTERNAL, nullptr, 0, nullptr, 0);
            return {};
    }
}

// Works in one pass and never rescans inserted text, so a "%s" inside an argument stays literal.
// With "x" and "y", "%s to %s, %s" becomes "x to y, %s".
std::string substitute(std::string_view format, std::string_view a1, std::string_view a2) {
    std::string out;
    out.reserve(format.size() + a1.size() + a2.size());
    int used = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // The bound on i + 1 lets a "%" at the very end of the format be copied as it stands.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && used < 2) {
            out += used == 0 ? a1 : a2;
            ++used;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string_view level_word(std::uint16_t level) noexcept {
    switch (level) {
        case CVN_MSG_DEBUG:
            return "Debug";
        case CVN_MSG_INFO:
            return "Info";
        case CVN_MSG_WARNING:
            return "Warning";
        case CVN_MSG_ERROR:
            return "Error";
        case CVN_MSG_INTERNAL:
            return "Internal Error";
        case CVN_MSG_SERIOUS:
            return "Serious Error";
        case CVN_MSG_FATAL:
            return "Fatal Error";
        default:
            return "Unknown";
    }
}

// The slashes are written even when a name is empty, so the fields keep their order: with no names
// set, an error 1040008 ends in "]Local////Error(1040008)".
std::string header_line(const CvnSessionBlock& session, std::uint32_t number, std::uint16_t level,
                        std::time_t now) {
    std::string_view node = session_name(session.server, sizeof session.server);
    if (node.empty()) node = "Local";
    std::string out = "[";
    out += cvn::sys::local_date_text(now);
    out += "]";
    out += node;
    out += "/";
    out += session_name(session.application, sizeof session.application);
    out += "/";
    out += session_name(session.database, sizeof session.database);
    out += "/";
    out += session_name(session.user, sizeof session.user);
    out += "/";
    out += level_word(level);
    out += "(";
    out += print_number("%lu", number);
    out += ")";
    return out;
}

}  // namespace cvn::net
