// Console: the standard handles, text output, and key input without echo.
// A terminal sends special keys as escape sequences; they are read back as
// the key codes the system's console routines expect: a virtual key code for
// the key test, a 0xE0 prefix and a scan code for the key read.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>

#include "cvnsys_proc.h"
#include "guard.hpp"
#include "pipe_end.hpp"

using namespace cvn::sys;

namespace {

struct SpecialKey {
    char final_byte;    // the sequence's last byte ('A' for ESC [ A)
    int number;         // the number before '~' (0 for letter sequences)
    std::uint8_t vkey;  // virtual key code
    std::uint8_t scan;  // second code after 0xE0
};
constexpr SpecialKey kSpecialKeys[] = {
    {'A', 0, 0x26, 0x48}, {'B', 0, 0x28, 0x50}, {'C', 0, 0x27, 0x4D}, {'D', 0, 0x25, 0x4B},
    {'H', 0, 0x24, 0x47}, {'F', 0, 0x23, 0x4F}, {'~', 1, 0x24, 0x47}, {'~', 2, 0x2D, 0x52},
    {'~', 3, 0x2E, 0x53}, {'~', 4, 0x23, 0x4F}, {'~', 5, 0x21, 0x49}, {'~', 6, 0x22, 0x51},
};

// Terminal input without line buffering or echo for as long as it lives.
class RawInput {
public:
    explicit RawInput(int fd) : fd_(fd) {
        if (::isatty(fd) && ::tcgetattr(fd, &saved_) == 0) {
            termios raw = saved_;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            active_ = ::tcsetattr(fd, TCSANOW, &raw) == 0;
        }
    }
    ~RawInput() {
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    RawInput(const RawInput&) = delete;
    RawInput& operator=(const RawInput&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

bool readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

// One byte; 0 at end of input, -1 on error (errno set).
int read_byte(int fd, std::uint8_t& b) {
    ssize_t n;
    do {
        n = ::read(fd, &b, 1);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

// Reads one key. A special key gives its table entry; any other key its byte.
// Gives false at end of input or on error.
bool read_key(int fd, std::uint8_t& byte, const SpecialKey*& special) {
    special = nullptr;
    if (read_byte(fd, byte) != 1) return false;
    // The rest of an escape sequence arrives with its first byte.
    if (byte != 0x1B || !readable(fd, 10)) return true;
    std::uint8_t b = 0;
    if (read_byte(fd, b) != 1 || (b != '[' && b != 'O')) return true;
    int number = 0;
    while (read_byte(fd, b) == 1 && b >= '0' && b <= '9') number = number * 10 + (b - '0');
    for (const SpecialKey& k : kSpecialKeys) {
        if (k.final_byte == static_cast<char>(b) && k.number == number) special = &k;
    }
    return true;  // an unknown sequence reads as the escape key
}

// Codes of the key read not yet handed out (the second code of an extended
// key when its first was asked for alone). Process-wide like the console it
// reads; guarded by its mutex.
std::mutex g_pending_mu;
std::deque<std::uint8_t> g_pending;

std::shared_ptr<PipeEnd> std_end(int fd) {
    return std::make_shared<FdEnd>(fd, false);
}

}  // namespace

CVNSYS_API int32_t CvnSdConsoleInit(CvnSdStatus* st, CvnSdConsole* console) {
    if (console == nullptr) return set_status(st, CVNSD_BAD_ARG);
    console->input = console->output = 0;
    return guarded(st, CVNSD_CONSOLE_INIT, [&] {
        if (::fcntl(0, F_GETFD) < 0 || ::fcntl(1, F_GETFD) < 0)
            return set_errno_status(st, CVNSD_CONSOLE_INIT);
        console->input = add_handle(std_end(0));
        console->output = add_handle(std_end(1));
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdConsoleTerm(CvnSdStatus* st, CvnSdConsole* console) {
    if (console == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // The standard handles themselves stay open.
    (void)remove_handle(console->input, HandleKind::Pipe);
    (void)remove_handle(console->output, HandleKind::Pipe);
    console->input = console->output = 0;
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdConsoleRead(CvnSdStatus* st) {
    return set_status(st, CVNSD_NOT_SUPPORTED);
}

CVNSYS_API int32_t CvnSdConsoleWrite(CvnSdStatus* st, uint32_t, int32_t flag, const char* text) {
    if (text != nullptr && flag != 0) {
        if (std::printf("%s", text) < 0 || std::fflush(stdout) != 0)
            return set_errno_status(st, CVNSD_CONSOLE_WRITE);
    }
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdConsoleKeyHit(CvnSdStatus* st, CvnSdConsole* console, uint8_t* out_flag,
                                      uint16_t* out_key) {
    if (console == nullptr) return set_status(st, CVNSD_BAD_ARG);
    if (out_flag != nullptr) *out_flag = 0;
    auto in = find_as<PipeEnd>(console->input, HandleKind::Pipe);
    if (!in || in->io_fd() < 0) return set_status(st, CVNSD_CONSOLE_KEY, EBADF);
    const int fd = in->io_fd();
    RawInput raw(fd);
    if (!readable(fd, 0)) return set_status(st, CVNSD_OK);
    std::uint8_t byte = 0;
    const SpecialKey* special = nullptr;
    errno = 0;
    if (!read_key(fd, byte, special)) {
        if (errno != 0) return set_errno_status(st, CVNSD_CONSOLE_KEY);
        return set_status(st, CVNSD_OK);  // end of input: no event
    }
    if (out_flag != nullptr) *out_flag = 1;
    if (out_key != nullptr) *out_key = special != nullptr ? static_cast<uint16_t>(special->vkey << 8) : byte;
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdConsoleKeyGet(CvnSdStatus* st, uint8_t flag, uint32_t, uint8_t* out_key) {
    std::lock_guard<std::mutex> lock(g_pending_mu);
    if (g_pending.empty()) {
        RawInput raw(0);
        std::uint8_t byte = 0;
        const SpecialKey* special = nullptr;
        if (read_key(0, byte, special)) {
            if (special != nullptr) {
                g_pending.push_back(0xE0);
                g_pending.push_back(special->scan);
            } else {
                g_pending.push_back(byte);
            }
        } else {
            g_pending.push_back(0);  // end of input reads as a NUL key
        }
    }
    std::uint8_t first = g_pending.front();
    g_pending.pop_front();
    std::uint8_t second = 0;
    if (flag == 0 && (first == 0 || first == 0xE0) && !g_pending.empty()) {
        second = g_pending.front();
        g_pending.pop_front();
        first = 0;
    }
    if (out_key != nullptr) {
        out_key[0] = first;
        out_key[1] = second;
    }
    return set_status(st, CVNSD_OK);
}
