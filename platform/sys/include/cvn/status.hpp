// The status every internal function of the suite returns: a message number
// (0 success, else 1,000,000 + group x 1000 + index).
#pragma once

#include <cstdint>
#include <ostream>

namespace cvn {

class [[nodiscard]] Status {
public:
    constexpr Status(std::int32_t code = 0) noexcept : code_(code) {}
    constexpr bool ok() const noexcept { return code_ == 0; }
    constexpr std::int32_t code() const noexcept { return code_; }
    constexpr explicit operator bool() const noexcept { return ok(); }
    friend constexpr bool operator==(Status a, Status b) noexcept { return a.code_ == b.code_; }
    // How the test framework shows a Status (found by argument lookup): its
    // number, "0 (ok)" for success. The other numbers are named in each
    // library's own header, so none is named here.
    friend void PrintTo(Status s, std::ostream* os) {
        *os << s.code_;
        if (s.ok()) *os << " (ok)";
    }

private:
    std::int32_t code_;
};

}  // namespace cvn

#ifdef NDEBUG
#define CVN_ASSERT(x) ((void)0)
#define CVN_NEVER(x) (x)
#else
#include <cassert>
#define CVN_ASSERT(x) assert(x)
// A state that only a bug can reach: stop in a debug build, refuse in release.
#define CVN_NEVER(x) ((x) ? (assert(!#x), true) : false)
#endif
