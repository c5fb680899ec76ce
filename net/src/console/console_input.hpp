// The console input behind the console helpers: unbuffered key codes, the
// input event queue and its flush. The process's terminal by default; a
// host (or a test) may put its own source in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cvnnet_base.h"

namespace cvn::net {

inline constexpr std::uint32_t kEnhancedKey = 0x100;  // control key state flag
inline constexpr int kExtendedPrefix = 224;           // first code of an extended key (or 0)

// One console input event.
struct ConsoleEvent {
    bool key = false;  // keyboard event; else mouse, focus, size...
    bool key_down = false;
    char character = 0;
    std::uint16_t virtual_key = 0;
    std::uint32_t control_state = 0;
};

class ConsoleInput {
public:
    virtual ~ConsoleInput() = default;
    // Next key code without echo, waiting for it: an extended key comes as 0
    // or 224 and then its second code. -1 at the end of input.
    virtual int read_code() = 0;
    // Takes one waiting event without waiting; false when none is waiting.
    virtual bool take_event(ConsoleEvent& event) = 0;
    // Drops every waiting event.
    virtual void flush() = 0;
};

// Puts input in place of the process's console input (NULL: the terminal
// again) and answers the one it replaces. Process-wide; the pointer is
// swapped atomically and the caller keeps input alive while it is in place.
ConsoleInput* set_console_input(ConsoleInput* input) noexcept;

// Reads one line from in into buffer (size bytes) without its line end
// ("\n" or "\r\n"), at most size - 1 characters and the NUL; the rest of a
// longer line is consumed. NULL at the end of input, or for size 0.
char* read_line(std::FILE* in, char* buffer, std::size_t size) noexcept;

}  // namespace cvn::net
