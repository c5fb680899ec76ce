// Building, reporting and sending messages.
#include "message_report.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cvn/transport_state.hpp"
#include "cvnnet_msg.h"
#include "export_guard.hpp"
#include "message_text.hpp"
#include "server_message.hpp"

namespace cvn::net {
namespace {

// A copy of text with its NUL in a block from the session's allocator.
Status session_text(const CvnSessionBlock& session, const std::string& text, SessionPtr<char>& out) {
    if (text.size() >= 0xFFFFFFFFu) return Status(CVNSD_BAD_ARG);
    void* block = nullptr;
    if (Status s = session_alloc(session, static_cast<std::uint32_t>(text.size() + 1), &block); !s.ok())
        return s;
    std::memcpy(block, text.c_str(), text.size() + 1);
    out = SessionPtr<char>(static_cast<char*>(block), SessionFree{&session});
    return Status();
}

// Levels 1 and 6 are dropped while a transport's debug report switch is off.
bool dropped(const CvnSessionBlock& session, std::uint16_t level) noexcept {
    return session.transport != nullptr && session.transport->debug_report == 0 &&
           (level == CVN_MSG_DEBUG || level == CVN_MSG_INTERNAL);
}

std::int32_t level_answer(std::uint32_t number, std::uint16_t level) noexcept {
    return level < CVN_MSG_ERROR ? 0 : static_cast<std::int32_t>(number);
}

// A report kept while this thread holds a send lock: its arguments as the
// texts they would have been given.
struct HeldReport {
    CvnSessionBlock* session;
    std::uint32_t number;
    std::uint32_t text_number;
    std::uint16_t level;
    std::optional<std::string> text1;
    std::optional<std::string> text2;
};

struct HeldReports {
    int locks = 0;  // send locks this thread holds
    std::vector<HeldReport> reports;
};

thread_local HeldReports t_held;

std::optional<std::string> held_text(CvnSessionBlock& session, MessageArg a) {
    if (a.ptr == nullptr) return std::nullopt;
    return argument_text(session, a.ptr, a.type);
}

MessageArg held_arg(const std::optional<std::string>& text) noexcept {
    return text ? MessageArg{text->c_str(), CVN_ARG_STRING} : MessageArg{nullptr, 0};
}

}  // namespace

SendLockHold::SendLockHold(std::mutex& lock) : lock_(lock) {
    ++t_held.locks;
}

SendLockHold::~SendLockHold() {
    lock_.unlock();
    if (--t_held.locks > 0 || t_held.reports.empty()) return;
    std::vector<HeldReport> reports;
    reports.swap(t_held.reports);
    // A destructor cannot fail: a report that runs out of memory answers so
    // through the guard and is dropped, since the status of the call that
    // held it already went back to its caller.
    for (HeldReport& r : reports) {
        (void)guarded(CVNNET_FIRST, [&] {
            return local_message(*r.session, r.number, r.level, held_arg(r.text1), held_arg(r.text2),
                                 r.text_number);
        });
    }
}

Status build_message(CvnSessionBlock& session, std::uint32_t number, MessageArg a1, MessageArg a2,
                     SessionPtr<char>& out) {
    std::string format;
    if (!message_format(session, number, format).ok()) return Status(-1);
    const std::string t1 = argument_text(session, a1.ptr, a1.type);
    const std::string t2 = argument_text(session, a2.ptr, a2.type);
    return session_text(session, substitute(format, t1, t2), out);
}

std::int32_t local_message(CvnSessionBlock& session, std::uint32_t number, std::uint16_t level, MessageArg a1,
                           MessageArg a2, std::uint32_t text_number) {
    if (t_held.locks > 0) {
        t_held.reports.push_back(
            HeldReport{&session, number, text_number, level, held_text(session, a1), held_text(session, a2)});
        return level_answer(number, level);
    }
    SessionPtr<char> text;
    if (!build_message(session, text_number != 0 ? text_number : number, a1, a2, text).ok()) {
        // No text: the report goes on as an internal error without one.
        number = 0xFFFFFFFFu;
        level = CVN_MSG_INTERNAL;
        text.reset();
    }
    if (dropped(session, level)) return level_answer(number, level);

    SessionPtr<char> header;
    if (Status s = session_text(session, header_line(session, number, level, std::time(nullptr)), header);
        !s.ok())
        return s.code();
    const char* body = text ? text.get() : "";

    std::int32_t answer = 1;
    if (session.message_fn != nullptr)
        answer = session.message_fn(session.user_context, number, level, header.get(), body);
    if (answer != 0 && level >= CVN_MSG_ERROR && level != CVN_MSG_SILENT) {
        std::fprintf(stderr, "%s\n%s\n", header.get(), body);
        std::fflush(stderr);
    }
    return level_answer(number, level);
}

std::int32_t send_message(CvnSessionBlock& session, std::uint32_t number, std::uint16_t level, MessageArg a1,
                          MessageArg a2) {
    if (session.transport == nullptr) return -1;
    if (dropped(session, level)) return level_answer(number, level);
    (void)local_message(session, number, level, a1, a2);
    if (session.local_output != 0) return level_answer(number, level);
    if (session.session_node == nullptr) return level_answer(number, level);
    // A failed conversion gives an empty text here, as in the local report.
    const std::string t1 = argument_text(session, a1.ptr, a1.type);
    const std::string t2 = argument_text(session, a2.ptr, a2.type);
    return send_server_message(session, number, level, t1, t2);
}

}  // namespace cvn::net
