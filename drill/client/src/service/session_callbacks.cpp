// The session block callbacks of the drill-through client: see
// session_callbacks.hpp.
#include "session_callbacks.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace cvn::dtapi {

namespace {

// Supplies the allocator and message callbacks that a transport reaches through a session block.
// prepare_session_block stores the functions and a user context number in the block; a message
// arriving with that number is looked up in one mutex-guarded table and passed to the sink
// registered under it. The table holds bare pointers, so a sink must be removed before it is
// destroyed.
struct SinkTable {
    std::mutex lock;
    std::unordered_map<std::uint32_t, MessageSink*> sinks;
    std::uint32_t next = 1;
};

SinkTable& sinks() {
    static SinkTable table;
    return table;
}

std::atomic<const HeapFunctions*> test_heap{nullptr};

}  // namespace

std::uint32_t register_sink(MessageSink& sink) {
    SinkTable& t = sinks();
    std::lock_guard<std::mutex> guard(t.lock);
    const std::uint32_t number = t.next++;
    t.sinks.emplace(number, &sink);
    return number;
}

void unregister_sink(std::uint32_t user_context) noexcept {
    SinkTable& t = sinks();
    std::lock_guard<std::mutex> guard(t.lock);
    t.sinks.erase(user_context);
}

std::int32_t allocate_block(std::uint32_t size, void** block) {
    *block = nullptr;
    void* p = nullptr;
    if (const HeapFunctions* heap = test_heap.load(); heap != nullptr) {
        if (heap->allocate(size, &p) != 0) p = nullptr;
    } else {
        // malloc(0) may return null, which would read as out of memory, so size 0 asks for one
        // byte.
        p = std::malloc(size == 0 ? 1 : size);
    }
    if (p == nullptr) return kOutOfMemory;
    std::memset(p, 0, size);
    *block = p;
    return 0;
}

std::int32_t reallocate_block(std::uint32_t size, void** block) {
    void* p = *block;
    if (const HeapFunctions* heap = test_heap.load(); heap != nullptr) {
        if (heap->reallocate(size, &p) != 0) p = nullptr;
    } else {
        // Size 0 asks for one byte here too. Bytes gained by growing are not zeroed, unlike those
        // of allocate_block.
        p = std::realloc(*block, size == 0 ? 1 : size);
    }
    // The old block stays the caller's on failure; the pointer handed back
    // is null.
    *block = p;
    return p != nullptr ? 0 : kOutOfMemory;
}

std::int32_t free_block(void* block) {
    if (block == nullptr) return 0;
    if (const HeapFunctions* heap = test_heap.load(); heap != nullptr) return heap->release(block);
    std::free(block);
    return 0;
}

std::int32_t on_transport_message(std::uint32_t user_context, std::uint32_t number, std::uint16_t /*level*/,
                                  const char* /*header*/, const char* text) {
    if (user_context == 0) return 0;
    SinkTable& t = sinks();
    // The lock stays held while the sink runs, so unregister_sink cannot return in mid-delivery. A
    // sink must not register or remove sinks from transport_message, as the mutex is not
    // recursive.
    std::lock_guard<std::mutex> guard(t.lock);
    if (auto it = t.sinks.find(user_context); it != t.sinks.end())
        it->second->transport_message(number, text != nullptr ? text : "");
    return 0;
}

void prepare_session_block(CvnSessionBlock& block, std::uint32_t user_context) noexcept {
    std::memset(&block, 0, sizeof block);
    block.alloc_style = CVN_ALLOC_CALLER;
    block.realloc_style = CVN_ALLOC_CALLER;
    block.free_style = CVN_ALLOC_CALLER;
    block.user_context = user_context;
    block.alloc_fn.caller = &allocate_block;
    block.realloc_fn.caller = &reallocate_block;
    block.free_fn.caller = &free_block;
    block.message_fn = &on_transport_message;
}

// Switch heaps only while no block is outstanding: reallocate_block and free_block use the heap
// set when they are called, not the one a block came from.
void set_heap_for_testing(const HeapFunctions* heap) noexcept {
    test_heap.store(heap);
}

}  // namespace cvn::dtapi
