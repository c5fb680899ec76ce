// The change arena: the nodes of outline change trees come from large
// blocks of the session's allocator, the first 10,240 bytes and each next
// one twice the size before, so that a big change file needs few
// allocations. Nothing is freed singly. Every context has an arena of its
// own: freeing one caller's trees leaves the trees of other contexts alone.
#include <algorithm>
#include <cstring>
#include <new>
#include <map>
#include <memory>
#include <mutex>

#include "context_hooks.hpp"
#include "cvn/session.hpp"
#include "otl_changes.hpp"

namespace cvn::api {

namespace {

constexpr std::uint64_t kRound = 8;
// The allocator takes a 32-bit size.
constexpr std::uint64_t kLargestBlock = 0xFFFFFFF8u;

struct ArenaRegistry {
    std::mutex mutex;
    std::map<const CvnContextRec*, std::unique_ptr<OtlArena>> arenas;
};

// Never destroyed: a context a library above logs out at process end
// still gives its arena back here.
ArenaRegistry& registry() {
    alignas(ArenaRegistry) static unsigned char storage[sizeof(ArenaRegistry)];
    static ArenaRegistry* const r = ::new (static_cast<void*>(storage)) ArenaRegistry;
    return *r;
}

}  // namespace

OtlArena::~OtlArena() {
    // Blocks are freed through a session by release(); an arena that goes
    // with blocks left has lost its allocator and can only forget them.
}

Status OtlArena::take(const CvnSessionBlock& session, std::uint32_t n, void** out) noexcept {
    std::uint64_t size = (static_cast<std::uint64_t>(n) + kRound - 1) / kRound * kRound;
    if (size == 0) size = kRound;
    if (current_ != nullptr && capacity_ - used_ >= size) {
        std::uint8_t* p = current_ + used_;
        used_ += size;
        std::memset(p, 0, size);
        *out = p;
        return Status();
    }
    const std::uint64_t next = current_ == nullptr ? kArenaFirstBlock : capacity_ * 2;
    const bool own_block = size > next;
    const std::uint64_t block_size = own_block ? size : std::min(next, kLargestBlock);
    if (block_size > kLargestBlock || block_size < size) return Status(CVNSD_NO_MEMORY);
    try {
        blocks_.reserve(blocks_.size() + 1);
    } catch (...) {
        return Status(CVNSD_NO_MEMORY);
    }
    void* block = nullptr;
    if (Status s = cvn::net::session_alloc(session, static_cast<std::uint32_t>(block_size), &block); !s.ok())
        return s;
    if (block == nullptr) return Status(CVNSD_NO_MEMORY);
    blocks_.push_back(block);
    std::memset(block, 0, size);
    if (!own_block) {
        current_ = static_cast<std::uint8_t*>(block);
        capacity_ = block_size;
        used_ = size;
    }
    *out = block;
    return Status();
}

void OtlArena::release(const CvnSessionBlock& session) noexcept {
    for (void* block : blocks_) (void)cvn::net::session_free(session, block);
    blocks_.clear();
    current_ = nullptr;
    capacity_ = 0;
    used_ = 0;
}

Status arena_take(CvnContextRec& context, std::uint32_t n, void** out) noexcept {
    ArenaRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    try {
        std::unique_ptr<OtlArena>& arena = r.arenas[&context];
        if (!arena) arena = std::make_unique<OtlArena>();
        return arena->take(*context.session, n, out);
    } catch (...) {
        return Status(CVNSD_NO_MEMORY);
    }
}

void arena_release(CvnContextRec& context) noexcept {
    ArenaRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.arenas.find(&context);
    if (it == r.arenas.end()) return;
    it->second->release(*context.session);
    r.arenas.erase(it);
}

namespace {

// Change trees the caller did not free go with their context.
[[maybe_unused]] const bool kFreeHooked = register_context_hook(ContextEvent::Freeing, &arena_release);

}  // namespace

}  // namespace cvn::api
