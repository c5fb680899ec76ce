// The outline's block store: blocks of the session allocator, growing to
// twice the last one (from 64 KiB up to 64 MiB), newest first; a free list
// of item slots.
#include "arena.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cvn/session.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define CVNOTL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVNOTL_ASAN 1
#endif
#endif
#ifdef CVNOTL_ASAN
#include <sanitizer/asan_interface.h>
#define CVNOTL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define CVNOTL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define CVNOTL_POISON(p, n) ((void)(p), (void)(n))
#define CVNOTL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kLargestBlock = std::size_t{64} << 20;
constexpr std::size_t kAlign = 8;

// Blocks from this size on ask for large pages where the system gives
// them on request: a large outline then costs one page fault per 2 MiB
// instead of one per 4 KiB, which on a busy or virtual machine is most of
// the cost of opening it. A smaller block does not: the newest block is
// carved only in part, and a large page makes the whole 2 MiB around the
// last item resident, which in a small outline is a good part of its
// memory.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargePagesFrom = 4 * kLargePage;

void ask_for_large_pages(void* block, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
    if (size < kLargePagesFrom) return;
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kLargePage - 1);
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

// A block: this head, then its bytes. used counts the bytes handed out.
struct Block {
    Block* next;
    std::size_t size;
    std::size_t used;
    std::size_t reserved;  // keeps the bytes 16-byte aligned after the head

    unsigned char* bytes() noexcept { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* bytes() const noexcept { return reinterpret_cast<const unsigned char*>(this + 1); }
};

}  // namespace

namespace {

// A released slot holds the next free slot's address in its first bytes.
CvnOtlItem* next_free(const CvnOtlItem* slot) noexcept {
    CvnOtlItem* next = nullptr;
    std::memcpy(&next, static_cast<const void*>(slot), sizeof next);
    return next;
}
void set_next_free(CvnOtlItem* slot, CvnOtlItem* next) noexcept {
    std::memcpy(static_cast<void*>(slot), &next, sizeof next);
}

}  // namespace

// The store itself, in one block of the session allocator.
struct CvnOtlArena {
    Block* blocks;                            // newest first; only the newest is carved from
    CvnOtlItem* free_items;                   // released item slots, linked through their first bytes
    std::size_t next_size;                    // bytes of the next block
    cvn::outline::ReadEntries* pending_hash;  // see arena_pending_hash
};

namespace cvn::outline {
namespace {

Status store_of(CvnOtlData& outline, CvnOtlArena** arena) noexcept {
    if (outline.arena == nullptr) {
        if (CVN_NEVER(outline.session == nullptr)) return Status(CVNOTL_NULL_ARG);
        void* block = nullptr;
        if (Status s = cvn::net::session_alloc(*outline.session, sizeof(CvnOtlArena), &block); !s.ok())
            return s;
        auto* a = static_cast<CvnOtlArena*>(block);
        a->blocks = nullptr;
        a->free_items = nullptr;
        a->next_size = kFirstBlock;
        a->pending_hash = nullptr;
        outline.arena = a;
    }
    *arena = outline.arena;
    return Status();
}

// size bytes (a multiple of kAlign) of the newest block, or of a new one;
// zeroed when asked.
Status carve(CvnOtlData& outline, CvnOtlArena& a, std::size_t size, bool zeroed, void** out) noexcept {
    CVN_ASSERT(size != 0 && size % kAlign == 0);
    Block* b = a.blocks;
    if (b == nullptr || b->size - b->used < size) {
        const std::size_t want = std::max(a.next_size, size + sizeof(Block));
        if (want > 0xFFFFFFFFu) return Status(CVNSD_NO_MEMORY);
        void* raw = nullptr;
        if (Status s = cvn::net::session_alloc(*outline.session, static_cast<std::uint32_t>(want), &raw);
            !s.ok())
            return s;
        ask_for_large_pages(raw, want);
        b = static_cast<Block*>(raw);
        b->next = a.blocks;
        b->size = want - sizeof(Block);
        b->used = 0;
        b->reserved = 0;
        CVNOTL_POISON(b->bytes(), b->size);
        a.blocks = b;
        a.next_size = std::min(a.next_size * 2, kLargestBlock);
    }
    unsigned char* p = b->bytes() + b->used;
    b->used += size;
    CVN_ASSERT(b->used <= b->size);
    CVNOTL_UNPOISON(p, size);
    if (zeroed) std::memset(p, 0, size);
    *out = p;
    return Status();
}

constexpr std::size_t aligned(std::size_t size) noexcept {
    return (size + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

Status arena_take(CvnOtlData& outline, std::size_t size, void** block) noexcept {
    CvnOtlArena* a = nullptr;
    if (Status s = store_of(outline, &a); !s.ok()) return s;
    return carve(outline, *a, aligned(size == 0 ? 1 : size), false, block);
}

Status arena_new_item(CvnOtlData& outline, CvnOtlItem** item) noexcept {
    CvnOtlArena* a = nullptr;
    if (Status s = store_of(outline, &a); !s.ok()) return s;
    if (CvnOtlItem* slot = a->free_items) {
        CVNOTL_UNPOISON(slot, sizeof(CvnOtlItem));
        a->free_items = next_free(slot);
        std::memset(slot, 0, sizeof(CvnOtlItem));
        *item = slot;
        return Status();
    }
    void* block = nullptr;
    if (Status s = carve(outline, *a, aligned(sizeof(CvnOtlItem)), true, &block); !s.ok()) return s;
    *item = static_cast<CvnOtlItem*>(block);
    return Status();
}

void arena_release_item(CvnOtlData& outline, CvnOtlItem* item) noexcept {
    CvnOtlArena* a = outline.arena;
    if (CVN_NEVER(a == nullptr || item == nullptr)) return;
    CVN_ASSERT(arena_owns(&outline, item));
    set_next_free(item, a->free_items);
    a->free_items = item;
    CVNOTL_POISON(item, sizeof(CvnOtlItem));
}

ReadEntries* arena_pending_hash(const CvnOtlData& outline) noexcept {
    return outline.arena != nullptr ? outline.arena->pending_hash : nullptr;
}

void arena_set_pending_hash(CvnOtlData& outline, ReadEntries* entries) noexcept {
    if (CVN_NEVER(outline.arena == nullptr)) return;
    outline.arena->pending_hash = entries;
}

bool arena_owns(const CvnOtlData* outline, const void* block) noexcept {
    if (outline == nullptr || outline->arena == nullptr || block == nullptr) return false;
    const auto* p = static_cast<const unsigned char*>(block);
    for (const Block* b = outline->arena->blocks; b != nullptr; b = b->next) {
        if (p >= b->bytes() && p < b->bytes() + b->size) return true;
    }
    return false;
}

Status arena_free(const CvnSessionBlock& session, CvnOtlData& outline) noexcept {
    CvnOtlArena* a = outline.arena;
    if (a == nullptr) return Status();
    CVN_ASSERT(a->pending_hash == nullptr);
    Status first;
    for (Block* b = a->blocks; b != nullptr;) {
        Block* next = b->next;
        CVNOTL_UNPOISON(b->bytes(), b->size);
        if (Status s = cvn::net::session_free(session, b); !s.ok() && first.ok()) first = s;
        b = next;
    }
    if (Status s = cvn::net::session_free(session, a); !s.ok() && first.ok()) first = s;
    outline.arena = nullptr;
    return first;
}

}  // namespace cvn::outline
