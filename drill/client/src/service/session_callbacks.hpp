// The callbacks a report context puts into its own session block: the
// allocator in the caller's form (zero-filled blocks, 22016 when memory runs
// out) and the message callback, which records the transport's messages as
// the failure of the service session its user context names. The user
// context is 32 bits wide, so sessions are found through a process-wide
// table of numbers, never through a pointer in the block.
#pragma once

#include <cstdint>
#include <string_view>

#include "cvnsession.h"

namespace cvn::dtapi {

// The allocator's answer when memory runs out.
inline constexpr std::int32_t kOutOfMemory = 22016;

// What records a transport message: the service session behind a user
// context number.
class MessageSink {
public:
    virtual void transport_message(std::uint32_t number, std::string_view text) noexcept = 0;

protected:
    ~MessageSink() = default;
};

// Gives `sink` a user context number (never 0, never reused); the sink
// receives the messages of session blocks carrying it until it is removed.
std::uint32_t register_sink(MessageSink& sink);
void unregister_sink(std::uint32_t user_context) noexcept;

// The four callbacks of the caller's form.
std::int32_t allocate_block(std::uint32_t size, void** block);
std::int32_t reallocate_block(std::uint32_t size, void** block);
std::int32_t free_block(void* block);
std::int32_t on_transport_message(std::uint32_t user_context, std::uint32_t number, std::uint16_t level,
                                  const char* header, const char* text);

// A zero-filled session block with allocator styles 0, the four callbacks
// and the user context.
void prepare_session_block(CvnSessionBlock& block, std::uint32_t user_context) noexcept;

// Tests put a counting heap under the callbacks (null: the C library's).
struct HeapFunctions {
    CvnAllocFunc allocate = nullptr;
    CvnReallocFunc reallocate = nullptr;
    CvnFreeFunc release = nullptr;
};
void set_heap_for_testing(const HeapFunctions* heap) noexcept;

}  // namespace cvn::dtapi
