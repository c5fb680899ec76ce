// The message stack of an API instance started for a Basic program: an
// array of entries in the instance record's spare fields (pointer, count,
// capacity), filled by the instance's message callback and read newest
// first by CvbGetMessage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conventions.hpp"
#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnapi_instance.h"
#include "handles.hpp"

namespace cvn::basic {

// Stack entry, 10 bytes with a 4-byte pointer, byte-packed:
//   off size field
//     0    2 message level
//     2    4 message number
//     6  ptr text (CvnAlloc on the instance): header, 0x0A, 0x0D, message text
#pragma pack(push, 1)
struct StackEntry {
    std::uint16_t level;
    std::uint32_t number;
    char* text;
};
#pragma pack(pop)
static_assert(sizeof(StackEntry) == 6 + sizeof(char*), "stack entry is 10 bytes with a 4-byte pointer");

inline constexpr std::uint16_t kDefaultStackCapacity = 100;

// Rule of every export given a handle: the stack of its instance (when it
// has one) starts empty. NULL does nothing.
void reset_stack(CvnInstanceRec* instance) noexcept;

// The guard of an export given a context number, with the rule above: the
// body gets the context (NULL for a NULL or dead number, which passes
// through so that the C function reports its own NULL-handle error).
template <class Body>
std::int32_t on_context(std::int32_t number, Body&& body) noexcept {
    return guarded([&]() -> Status {
        CvnContextRec* ctx = context_arg(number);
        if (ctx != nullptr) reset_stack(ctx->instance);
        return body(ctx);
    });
}

// Allocates a cleared stack of capacity entries (0 means 100) on the
// instance and stores it; on failure the instance gets no stack and the
// allocation's number is returned.
Status install_stack(CvnInstanceRec& instance, std::uint16_t capacity) noexcept;

// Frees every entry's text and the array; the instance has no stack after.
void free_stack(CvnInstanceRec& instance) noexcept;

// The message callback of an instance with a stack. user_context is the
// instance's handle number; a message for a number that stands for no live
// instance (one still being made, or ended) is kept by this thread's
// HeldMessages while one lives, else dropped. Always 0, so that the client
// API shows nothing itself.
std::int32_t message_stack_callback(std::uint32_t user_context, std::uint32_t number, std::uint16_t level,
                                    const char* header, const char* text) noexcept;

// What CvnInit reports while CvbInit starts an instance, before the handle
// number stands for it: kept on this thread while an object lives, so that
// CvbInit can put them on the new instance's stack.
class HeldMessages {
public:
    struct Message {
        std::uint16_t level;
        std::uint32_t number;
        std::string header, text;
    };
    HeldMessages() noexcept;
    ~HeldMessages();
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;
    const std::vector<Message>& messages() const noexcept { return messages_; }
    void keep(std::uint32_t number, std::uint16_t level, const char* header, const char* text) noexcept;

private:
    HeldMessages* outer_;
    std::vector<Message> messages_;
};

// Pops the newest message: level, number and text by the text-out rule into
// the buffer; level 0, number 0 and a cleared buffer when there is none.
void pop_message(CvnInstanceRec* instance, std::int16_t* level, std::int32_t* number, char* buffer,
                 std::uint16_t length) noexcept;

}  // namespace cvn::basic
