// The library's small routines: blocks of the client API instance the
// wizard works through (CvnAlloc, CvnRealloc, CvnFree), strings in such
// blocks, leading blanks, and the wait cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "cvn/status.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnapi.h"

namespace cvn::wizard {

// Status of a block that cannot be had, as the library's callers know it.
inline constexpr std::int32_t kNoMemory = 4;

// Frees a block of the instance with CvnFree.
struct ApiDeleter {
    CVN_HINSTANCE instance = nullptr;
    void operator()(void* p) const noexcept {
        if (p != nullptr) (void)CvnFree(instance, p);
    }
};
template <class T>
using ApiPtr = std::unique_ptr<T, ApiDeleter>;

// The API instance through which the library allocates; copies are cheap.
class ApiMemory {
public:
    explicit ApiMemory(CVN_HINSTANCE instance = nullptr) : instance_(instance) {}
    CVN_HINSTANCE instance() const { return instance_; }

    // n bytes, zeroed, into *out (null for n 0); the client API's status
    // (*out null) when the block cannot be had.
    Status allocate(std::size_t n, void** out) const;
    // A copy of a non-empty text, with its NUL; null for null or empty.
    Status duplicate(const char* text, char** out) const;
    // CvnFree when p is not null.
    void release(void* p) const;
    // A string of the library's table in a block of 256 bytes (at most 255
    // characters), shrunk to its length and NUL with CvnRealloc.
    Status load_string(std::uint32_t id, char** out) const;

    template <class T>
    ApiPtr<T> own(T* p) const {
        return ApiPtr<T>(p, ApiDeleter{instance_});
    }

private:
    CVN_HINSTANCE instance_;
};

// Moves the text left over its leading blanks.
void strip_leading_blanks(char* text);
// The number of blanks the text starts with.
std::size_t count_leading_blanks(std::string_view text);

// Shows the arrow with the hourglass and answers the cursor shown before;
// end_wait shows that one again.
winui::Hcursor begin_wait();
void end_wait(winui::Hcursor previous);

}  // namespace cvn::wizard
