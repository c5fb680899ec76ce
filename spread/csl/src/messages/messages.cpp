// The layer message display: every message, the client API's and the
// layer's own texts alike, is offered to the adapter's displayMessage,
// appended to messages.log when RouteMessages is on, filtered by the
// message threshold, turned into the unknown-members question when it is
// server message 1020019, and shown in a message box captioned by level.
// Also the message-box seam and the look scope. A message that says the
// server connection is gone is only named as such to the caller, which
// owns the sheets to disconnect.
#include "messages.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "export_guard.hpp"
#include "layer_state.hpp"
#include "message_box_seam.hpp"
#include "strings.hpp"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint16_t kStrLogFailed = 42;
constexpr std::uint16_t kStrUnknownQuestion = 43;
constexpr std::uint16_t kStrCaptionInfo = 44;
constexpr std::uint16_t kStrCaptionWarning = 45;
constexpr std::uint16_t kStrCaptionError = 46;
constexpr std::uint16_t kStrCaptionSerious = 47;
constexpr std::uint16_t kStrCaptionFatal = 48;
constexpr std::uint16_t kStrCaptionMessage = 49;

// The two texts shown when no message box can be made: fixed, since the
// string table may be out of reach then.
constexpr std::string_view kMemoryLow = "Memory Low.";
constexpr std::string_view kMemoryLowCaption = "Talvorin Corvane Warning";

// The server's text inside the question: at most this many bytes.
constexpr std::size_t kQuestionTextMax = 511;
constexpr std::int32_t kLevelHidden = 5;
constexpr std::int32_t kLevelError = 4;
// Transport and socket errors: the connection to the server is gone.
constexpr std::int32_t kFirstNetworkError = 1040002;
constexpr std::int32_t kLastNetworkError = 1042021;
// The server no longer knows the login (it ended the session).
constexpr std::int32_t kMsgLoginGone = 1013095;

ConnectionLoss loss_of(std::int32_t number) {
    if (number >= kFirstNetworkError && number <= kLastNetworkError) return ConnectionLoss::Broken;
    if (number == kMsgLoginGone) return ConnectionLoss::LoginGone;
    return ConnectionLoss::None;
}

std::mutex& seam_mutex() {
    static std::mutex m;
    return m;
}
testing::MessageBoxSeam& seam() {
    static testing::MessageBoxSeam s;
    return s;
}

struct CaptionIcon {
    std::uint16_t caption;
    std::uint32_t icon;
};

CaptionIcon caption_of(std::int32_t level) {
    switch (level) {
        case 2:
            return {kStrCaptionInfo, winui::MB_ICONINFORMATION};
        case 3:
            return {kStrCaptionWarning, winui::MB_ICONWARNING};
        case 4:
            return {kStrCaptionError, winui::MB_ICONERROR};
        case 7:
            return {kStrCaptionSerious, winui::MB_ICONERROR};
        case 8:
            return {kStrCaptionFatal, winui::MB_ICONERROR};
        default:
            return {kStrCaptionMessage, winui::MB_ICONQUESTION};
    }
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Why the log could not be written: the folder it lies in and the system's
// words (none: no log path, or no memory to say more), or the save rule's
// words for a file it refuses to write.
struct LogFailure {
    std::string folder;
    int error = 0;
    std::string refusal;
};

// One entry of messages.log: an empty line, the context line when there is
// one, the text; every line ends CR LF. The file is opened for appending
// (or made) and closed again. True when the entry was written; else failure
// says where and why.
bool append_to_log(const char* context, const char* text, LogFailure& failure) {
    const GlobalState* g = global_state();
    if (g == nullptr || g->log_path == nullptr) return false;
    try {
        std::string entry = "\r\n";
        if (context != nullptr) {
            entry += context;
            entry += "\r\n";
        }
        entry += text;
        entry += "\r\n";
        const std::string path = sys::map_path(g->log_path);
        const std::size_t slash = path.find_last_of('/');
        failure.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        // Messages may name servers, users and objects: a new log is the
        // user's alone, and in an installation folder a team can write, a
        // log another user made first, a file of several names (one may be
        // a file of the user's elsewhere) or a link another can move is
        // never written (the save rule's look, judged again on the open
        // descriptor).
        const int fd = sys::open_append_stream(g->log_path, failure.refusal);
        if (fd < 0) {
            failure.error = errno;
            return false;
        }
        bool ok = write_all(fd, entry);
        if (!ok) failure.error = errno;
        if (::close(fd) != 0 && ok) {
            failure.error = errno;
            ok = false;
        }
        return ok;
    } catch (...) {
        return false;
    }
}

// Whether the user has been told that the log cannot be written: once,
// until a later message is written to it again. An installation folder the
// user cannot write (a shared PEVRAPATH) would otherwise add the same box to
// every message.
std::atomic<bool> g_log_failure_told{false};

// String 42, then the folder and the system's words for the failure.
std::string log_failure_text(const LogFailure& failure) {
    std::string text = layer_string(kStrLogFailed);
    if (!failure.refusal.empty()) {
        text += "\n";
        text += failure.refusal;
    } else if (!failure.folder.empty()) {
        text += "\n";
        text += failure.folder;
        if (failure.error != 0) {
            char buffer[256];
            text += ": ";
            text += ::strerror_r(failure.error, buffer, sizeof buffer);
        }
    }
    return text;
}

// The question of string 43 with the server's text in it.
std::string unknown_member_question(const char* text) {
    const std::string_view server(text);
    const std::string_view kept = server.substr(0, cut_length(server, kQuestionTextMax));
    const std::string format = layer_string(kStrUnknownQuestion);
    const std::size_t at = format.find("%s");
    if (at == std::string::npos) return format;
    std::string q = format.substr(0, at);
    q += kept;
    q += format.substr(at + 2);
    return q;
}

// A free-standing box for a failed one: the text, then "Memory Low.".
void fallback_boxes(std::string_view text, std::string_view caption) {
    (void)show_box(nullptr, text, caption, winui::MB_OK | winui::MB_ICONERROR | kBoxSystemModal);
    (void)show_box(nullptr, kMemoryLow, kMemoryLowCaption,
                   winui::MB_OK | winui::MB_ICONERROR | kBoxSystemModal);
}

}  // namespace

std::int32_t show_box(void* owner, std::string_view text, std::string_view caption, std::uint32_t style) {
    const testing::BoxRequest box{owner, text, caption, style};
    try {
        testing::MessageBoxSeam current;
        {
            std::lock_guard guard(seam_mutex());
            current = seam();
        }
        LookScope look;
        return current ? current(box) : testing::system_message_box(box);
    } catch (...) {
        return 0;
    }
}

LookScope::LookScope() {
    // A look library would subclass the dialogs of the layer's module here;
    // the window system has the look built in, so there is none to call.
}
LookScope::~LookScope() = default;

PendingMessage begin_message(CslInstance* inst, std::int32_t number, std::int32_t level, const char* context,
                             const char* text) {
    PendingMessage m;
    GlobalState* g = global_state();
    if (g != nullptr && g->messages_suppressed != 0) return m;
    // A lost connection is named whether or not the message is shown: the
    // adapter may take it, or the threshold drop it, and the instance's
    // sheets must still let their dead contexts go.
    if (inst != nullptr) m.loss = loss_of(number);
    if (text == nullptr) text = "";
    if (inst != nullptr && inst->callbacks.displayMessage != nullptr &&
        inst->callbacks.displayMessage(inst->messageUserData, number, level, context, text) == 0)
        return m;

    const bool no_ui = inst != nullptr && inst->adapterMode == CSL_MODE_NO_UI;
    const std::int32_t threshold = no_ui || g == nullptr ? 4 : g->options.message_threshold;

    if (g != nullptr && g->options.route_messages != 0) {
        LogFailure failure;
        if (append_to_log(context, text, failure)) {
            g_log_failure_told.store(false);
        } else if (!g_log_failure_told.exchange(true)) {
            // Said once, through the display with the option off, so that
            // saying it does not try the log again; the next message tries
            // the log afresh, silently while it still fails.
            g->options.route_messages = 0;
            (void)contained([&] {
                const std::string said = log_failure_text(failure);
                (void)display_message(inst, 0, kLevelError, nullptr, said.c_str());
            });
            g->options.route_messages = 1;
        }
    }

    if (number == kMsgUnknownMember && !no_ui && g != nullptr && g->options.unknown_answer == 1 &&
        g->options.display_unknowns != 0 && threshold < 9) {
        try {
            m.question = unknown_member_question(text);
        } catch (...) {
            return m;  // no memory for the question: the member is skipped unasked
        }
        m.unknown_member = true;
        level = CSL_LEVEL_QUESTION;
    } else if (level < threshold || number == kMsgUnknownMember || level == kLevelHidden) {
        return m;
    }
    m.shown = true;
    m.number = number;
    m.level = level;
    m.text = text;
    return m;
}

std::int32_t finish_message(CslInstance* inst, const PendingMessage& m) {
    if (!m.shown) return 0;
    GlobalState* g = global_state();
    const bool no_ui = inst != nullptr && inst->adapterMode == CSL_MODE_NO_UI;
    const CaptionIcon ci = caption_of(m.level);
    // A caption that could not be loaded leaves the message shown without
    // one rather than not at all.
    std::string caption;
    if (!contained([&] { caption = layer_string(ci.caption); }).ok()) caption.clear();
    // The texts are UTF-8 throughout: the character-set conversion of the
    // shown copy is the identity.
    const std::string_view shown = m.unknown_member ? std::string_view(m.question) : std::string_view(m.text);
    const bool ask = m.level == CSL_LEVEL_QUESTION && !no_ui;
    void* owner = winui::get_active_window();
    const std::uint32_t style = (ask ? winui::MB_YESNO : winui::MB_OK) | ci.icon | kBoxTaskModal;
    const std::int32_t answer = show_box(owner, shown, caption, style);
    if (answer == 0) {
        fallback_boxes(shown, caption);
        return 0;
    }
    if (m.unknown_member && g != nullptr) g->options.unknown_answer = answer == winui::IDYES ? 1 : 0;
    if (ask && m.number == kMsgQuestion) return answer;
    return 0;
}

std::int32_t display_message(CslInstance* inst, std::int32_t number, std::int32_t level, const char* context,
                             const char* text) {
    return finish_message(inst, begin_message(inst, number, level, context, text));
}

void show_layer_text(CslInstance* inst, std::uint16_t id, std::int16_t level) {
    // No memory for the text (-13): nothing is shown, and the caller goes on
    // with its own answer, which says what went wrong.
    (void)contained([&] {
        const std::string text = layer_string(id);
        (void)display_message(inst, 0, level, nullptr, text.c_str());
    });
}

bool ask_layer_question(CslInstance* inst, std::string_view text) {
    try {
        const std::string copy(text);
        return display_message(inst, kMsgQuestion, CSL_LEVEL_QUESTION, nullptr, copy.c_str()) == winui::IDYES;
    } catch (...) {
        return false;
    }
}

void rearm_unknown_members() {
    GlobalState* g = global_state();
    if (g == nullptr) return;
    // Every operation of every instance ends here: the process's field is
    // written under the lock, and only when a question's no changed it.
    InstanceListHold hold;
    if (g->options.unknown_answer != 1) g->options.unknown_answer = 1;
}

namespace testing {

MessageBoxSeam set_message_box_seam(MessageBoxSeam replacement) {
    std::lock_guard guard(seam_mutex());
    MessageBoxSeam previous = std::move(seam());
    seam() = std::move(replacement);
    return previous;
}

void suppress_messages(bool on) noexcept {
    if (GlobalState* g = global_state()) g->messages_suppressed = on ? 1 : 0;
}

std::int32_t system_message_box(const BoxRequest& box) {
    return winui::message_box(static_cast<winui::Hwnd>(box.owner), box.text, box.caption, box.style);
}

void forget_log_failure() noexcept {
    g_log_failure_told.store(false);
}

}  // namespace testing

}  // namespace cvn::sheet
