// The console helpers and the terminal console input: raw key reads with
// the extended-key codes of the arrow and editing keys, the non-waiting
// event read, the yes-or-no question, bounded line input and text output.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "console_input.hpp"
#include "cvnnet_console.h"

namespace cvn::net {
namespace {

// An escape sequence of the terminal and the key it stands for: its second
// code (as the console's key read gives it) and its virtual key code.
struct ExtendedKey {
    const char* sequence;  // after ESC
    int second_code;
    std::uint16_t virtual_key;
};
// A new entry must end where read_key stops collecting: at '~', or at a capital letter from the
// second byte on, and within seven bytes. Home and End are listed twice because terminals send
// them either with '[' or with 'O'.
constexpr ExtendedKey kExtendedKeys[] = {
    {"[A", 72, 0x26},  {"[B", 80, 0x28},  {"[C", 77, 0x27},  {"[D", 75, 0x25},   // arrows
    {"[H", 71, 0x24},  {"[F", 79, 0x23},  {"OH", 71, 0x24},  {"OF", 79, 0x23},   // home, end
    {"[2~", 82, 0x2D}, {"[3~", 83, 0x2E}, {"[5~", 73, 0x21}, {"[6~", 81, 0x22},  // ins, del, page up, down
};

// Standard input in non-canonical, no-echo mode while it lives (when it is a
// terminal).
class RawMode {
public:
    // VMIN 1 with VTIME 0 makes a read block until one byte is there. active_ is set only when the
    // switch succeeded, so the destructor restores nothing that was not changed; piped input is
    // left as it is.
    RawMode() {
        if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios raw = saved_;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
    }
    ~RawMode() {
        if (active_) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

// A timeout of 0 only looks. A failed poll, or a hang-up without readable data, counts as no
// input.
bool input_waiting(int timeout_ms) {
    pollfd one{};
    one.fd = STDIN_FILENO;
    one.events = POLLIN;
    return ::poll(&one, 1, timeout_ms) > 0 && (one.revents & POLLIN) != 0;
}

// Reads the descriptor directly, so bytes that stdio has already buffered for read_line are not
// seen here. A read interrupted by a signal is repeated; end of input and other errors give -1.
int read_byte() {
    unsigned char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

class TerminalInput final : public ConsoleInput {
public:
    // An extended key takes two calls: Up gives 224 first and queues 72, which the next call
    // returns without touching the terminal. The lock is held while waiting for a key, so
    // take_event and flush on another thread wait too.
    int read_code() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending_.empty()) {
            const int code = pending_.front();
            pending_.pop_front();
            return code;
        }
        RawMode raw;
        ConsoleEvent event;
        const int code = read_key(event);
        if (code == kExtendedPrefix) pending_.push_back(second_code_);
        return code;
    }

    bool take_event(ConsoleEvent& event) override {
        std::lock_guard<std::mutex> lock(mutex_);
        RawMode raw;
        if (!input_waiting(0)) return false;
        // Cleared first so that no field of an earlier event survives in the caller's record.
        event = ConsoleEvent{};
        return read_key(event) >= 0;
    }

    // Dropping the queued second code makes the next read start at a key's first code. Only a
    // terminal's input is discarded; piped input stays.
    void flush() override {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.clear();
        if (::isatty(STDIN_FILENO) == 1) (void)::tcflush(STDIN_FILENO, TCIFLUSH);
    }

private:
    // Reads one key: its first code (224 for an extended key, whose second
    // code lands in second_code_), filling event. -1 at the end of input.
    int read_key(ConsoleEvent& event) {
        const int c = read_byte();
        if (c < 0) return -1;
        event.key = true;
        event.key_down = true;
        if (c == 0x1B) {
            char seq[8] = {};
            std::size_t n = 0;
            // The rest of an escape sequence arrives with it; a lone ESC does not.
            while (n + 1 < sizeof seq && input_waiting(20)) {
                const int next = read_byte();
                if (next < 0) break;
                seq[n++] = static_cast<char>(next);
                // The n >= 2 test keeps the 'O' of "OH" from ending the sequence, being a capital
                // itself; '[' lies outside A to Z. "[A" thus stops at its second byte and "[2~" at
                // the '~'.
                if (next == '~' || (n >= 2 && next >= 'A' && next <= 'Z')) break;
            }
            for (const ExtendedKey& k : kExtendedKeys) {
                if (std::strcmp(seq, k.sequence) == 0) {
                    event.virtual_key = k.virtual_key;
                    event.control_state = kEnhancedKey;
                    second_code_ = k.second_code;
                    return kExtendedPrefix;
                }
            }
        }
        // A lone ESC matches no entry and arrives here as the plain character 27.
        event.character = static_cast<char>(c);
        return c;
    }

    std::mutex mutex_;
    std::deque<int> pending_;
    int second_code_ = 0;
};

TerminalInput& terminal() {
    static TerminalInput input;
    return input;
}

// Null means that no replacement is set and the terminal is used.
std::atomic<ConsoleInput*>& replacement() {
    static std::atomic<ConsoleInput*> input{nullptr};
    return input;
}

ConsoleInput& console() {
    ConsoleInput* input = replacement().load();
    return input != nullptr ? *input : terminal();
}

bool is_extended(int code) {
    return code == 0 || code == kExtendedPrefix;
}

}  // namespace

// Returns the previous input so that the caller can put it back. The pointer is only stored, so
// the object must outlive its use here.
ConsoleInput* set_console_input(ConsoleInput* input) noexcept {
    return replacement().exchange(input);
}

// An overlong line is read to its end but cut: "abcdef" with size 4 gives "abc", and the next call
// starts on the next line.
char* read_line(std::FILE* in, char* buffer, std::size_t size) noexcept {
    if (in == nullptr || buffer == nullptr || size == 0) return nullptr;
    std::size_t n = 0;
    bool any = false;
    for (;;) {
        const int c = std::fgetc(in);
        if (c == EOF) break;
        any = true;
        if (c == '\n') break;
        if (n + 1 < size) buffer[n++] = static_cast<char>(c);
    }
    // Separates the end of input (NULL) from an empty line, which gives "".
    if (!any) return nullptr;
    if (n > 0 && buffer[n - 1] == '\r') --n;
    buffer[n] = '\0';
    return buffer;
}

}  // namespace cvn::net

using cvn::net::console;

CVNNET_API void nxSleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// key needs room for two bytes: 'a' fills {'a', 0} and returns 97, Up fills {0, 72} and returns
// 72. At the end of input both are zero and the answer is -1.
CVNNET_API int32_t nxGetCh(char* key) {
    const int code = console().read_code();
    int answer = code;
    char out[2] = {0, 0};
    if (cvn::net::is_extended(code)) {
        answer = console().read_code();
        out[1] = answer < 0 ? 0 : static_cast<char>(answer);
    } else if (code >= 0) {
        out[0] = static_cast<char>(code);
    }
    if (key != nullptr) std::memcpy(key, out, sizeof out);
    return answer;
}

// An extended key puts its virtual key code in the second byte, so Up gives 0x26 here but 72 from
// nxGetCh. When nothing is waiting, key stays untouched.
CVNNET_API uint8_t nxKbdHit(char* key) {
    cvn::net::ConsoleEvent event;
    if (!console().take_event(event)) return 0;
    char out[2] = {0, 0};
    if (event.key && event.key_down) {
        if ((event.control_state & cvn::net::kEnhancedKey) != 0)
            out[1] = static_cast<char>(event.virtual_key & 0xFFu);
        else
            out[0] = event.character;
    }
    if (key != nullptr) std::memcpy(key, out, sizeof out);
    return 1;
}

CVNNET_API uint8_t nxGetYesNoInput(const char* prompt) {
    const bool has_prompt = prompt != nullptr && prompt[0] != '\0';
    // Discards keys typed ahead, so that an earlier keystroke cannot answer the question.
    console().flush();
    if (has_prompt) std::fputs(prompt, stdout);
    std::fflush(stdout);
    for (;;) {
        const int code = console().read_code();
        // The end of input counts as no; looping on would never finish.
        if (code < 0) return 0;
        // The second code is taken off here; otherwise it would pass for another wrong key and
        // print the prompt again.
        if (cvn::net::is_extended(code)) {
            (void)console().read_code();
            std::fflush(stdout);
            continue;
        }
        if (code == 'y' || code == 'Y' || code == 'n' || code == 'N') {
            // Echoed by hand because the raw mode switches the terminal's echo off.
            std::fputc(code, stdout);
            std::fflush(stdout);
            return (code == 'y' || code == 'Y') ? 1 : 0;
        }
        if (has_prompt) std::fputs(prompt, stdout);
        std::fflush(stdout);
    }
}

// The buffer must hold CVN_LINE_INPUT_MAX bytes, the closing NUL included.
CVNNET_API char* nxGetLineInput(void* /*unused*/, char* buffer) {
    return cvn::net::read_line(stdin, buffer, CVN_LINE_INPUT_MAX);
}

CVNNET_API char* nxGetLineInputEx(void* /*unused*/, char* buffer, uint32_t size) {
    return cvn::net::read_line(stdin, buffer, size);
}

CVNNET_API int32_t nxWriteTTY(const char* text) {
    if (text == nullptr) return -1;
    // The fixed format keeps percent signs in text literal.
    const int n = std::printf("%s", text);
    std::fflush(stdout);
    return n;
}
