// The chunks of the layer's cell table blocks (see cell_blocks.hpp): one
// reserved address range, a live count per chunk, the idle chunks with and
// without pages.
#include "cell_blocks.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "cvn/status.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define CVNSHEET_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVNSHEET_ASAN 1
#endif
#endif
#ifdef CVNSHEET_ASAN
#include <sanitizer/asan_interface.h>
#define CVNSHEET_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define CVNSHEET_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define CVNSHEET_POISON(p, n) ((void)(p), (void)(n))
#define CVNSHEET_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace cvn::sheet {

namespace {

constexpr std::size_t kChunks = kCellRangeBytes / kCellChunkBytes;
constexpr std::size_t kLargestBlock = kCellChunkBytes / 4;
// Every block follows a head of 16 bytes, so blocks stay 16-byte aligned
// as the allocator's are.
constexpr std::size_t kHead = 16;
constexpr std::uint32_t kLiveMark = 0x4C4C4543u;
// A chunk's live count while a carving holds it: its blocks are counted in
// only when the carving gives the chunk up, and no early free can bring
// the count to zero before that.
constexpr std::int64_t kCarving = std::int64_t{1} << 40;

struct Head {
    std::uint32_t size;
    std::uint32_t mark;  // kLiveMark while the block is in use
    std::uint64_t unused;
};
static_assert(sizeof(Head) == kHead);

class Chunks {
public:
    Chunks() noexcept {
        void* p = ::mmap(nullptr, kCellRangeBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return;
        try {
            bare_.reserve(kChunks);
            idle_.reserve(kChunks);
        } catch (...) {
            (void)::munmap(p, kCellRangeBytes);
            return;
        }
        // Chunk 0 is handed out first.
        for (std::size_t i = kChunks; i > 0; --i) bare_.push_back(static_cast<std::uint32_t>(i - 1));
        for (auto& r : refs_) r.store(0, std::memory_order_relaxed);
        base_ = static_cast<std::uint8_t*>(p);
        CVNSHEET_POISON(base_, kCellRangeBytes);
    }

    std::uint8_t* base() const noexcept { return base_; }
    std::uint8_t* chunk(std::uint32_t c) const noexcept { return base_ + c * kCellChunkBytes; }

    // A chunk for a carving, held by it (live count kCarving), or kNoChunk.
    std::uint32_t open() noexcept {
        if (base_ == nullptr) return UINT32_MAX;
        std::uint32_t c = UINT32_MAX;
        {
            std::lock_guard guard(lock_);
            std::vector<std::uint32_t>& from = idle_.empty() ? bare_ : idle_;
            if (from.empty()) return UINT32_MAX;
            c = from.back();
            from.pop_back();
        }
        refs_[c].store(kCarving, std::memory_order_relaxed);
        CVNSHEET_POISON(chunk(c), kCellChunkBytes);
        return c;
    }

    // Blocks freed (negative) or the carving's blocks counted in: the change
    // that brings the count to zero puts the chunk back, keeping its pages
    // while the idle chunks stay within the cap.
    void settle(std::uint32_t c, std::int64_t change) noexcept {
        if (refs_[c].fetch_add(change, std::memory_order_acq_rel) + change != 0) return;
        std::lock_guard guard(lock_);
        if ((idle_.size() + 1) * kCellChunkBytes <= kIdleCellBytes) {
            idle_.push_back(c);
            return;
        }
        give_back(c);
        bare_.push_back(c);
    }

    void release_idle() noexcept {
        std::lock_guard guard(lock_);
        for (std::uint32_t c : idle_) {
            give_back(c);
            bare_.push_back(c);
        }
        idle_.clear();
    }

private:
    void give_back(std::uint32_t c) noexcept {
        // The pages read as zero again when next touched.
        (void)::madvise(chunk(c), kCellChunkBytes, MADV_DONTNEED);
    }

    std::uint8_t* base_ = nullptr;  // set once; the range is never unmapped
    std::atomic<std::int64_t> refs_[kChunks];
    std::mutex lock_;
    std::vector<std::uint32_t> idle_;  // pages kept
    std::vector<std::uint32_t> bare_;  // pages given back or never touched
};

// The chunks live for the whole process (blocks may be freed during the
// host's own shutdown); g_base is set once the range is reserved, so that
// CSLFree of an ordinary block never makes the range.
std::atomic<std::uint8_t*> g_base{nullptr};

// Null when the range could not be reserved (every block then comes from
// the ordinary allocator).
Chunks* chunks() noexcept {
    static Chunks* const all = [] {
        auto* c = new (std::nothrow) Chunks;
        if (c != nullptr) g_base.store(c->base(), std::memory_order_release);
        return c;
    }();
    return all;
}

// Where an address lies in the range.
struct Place {
    bool inside = false;     // within the range
    bool plausible = false;  // where a carving puts a block
    std::uint32_t chunk = 0;
    Head* head = nullptr;
};

Place place_of(const void* block) noexcept {
    Place p;
    std::uint8_t* base = g_base.load(std::memory_order_acquire);
    if (base == nullptr) return p;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    if (at < start || at - start >= kCellRangeBytes) return p;
    const std::uintptr_t offset = at - start;
    p.inside = true;
    p.chunk = static_cast<std::uint32_t>(offset / kCellChunkBytes);
    const std::uintptr_t in_chunk = offset % kCellChunkBytes;
    p.plausible = in_chunk >= kHead && in_chunk % kHead == 0;
    if (p.plausible) p.head = reinterpret_cast<Head*>(base + offset - kHead);
    return p;
}

}  // namespace

CellBlocks::~CellBlocks() {
    give_up();
}

void CellBlocks::give_up() noexcept {
    if (chunk_ == kNoChunk) return;
    chunks()->settle(chunk_, taken_ - kCarving);
    chunk_ = kNoChunk;
    used_ = 0;
    taken_ = 0;
}

void* CellBlocks::take(std::size_t size) noexcept {
    if (size == 0 || size > kLargestBlock) return nullptr;
    const std::size_t need = kHead + ((size + kHead - 1) & ~(kHead - 1));
    Chunks* all = chunks();
    if (all == nullptr) return nullptr;
    if (chunk_ == kNoChunk || kCellChunkBytes - used_ < need) {
        give_up();
        chunk_ = all->open();
        if (chunk_ == kNoChunk) return nullptr;
    }
    std::uint8_t* at = all->chunk(chunk_) + used_;
    used_ += need;
    ++taken_;
    auto* head = reinterpret_cast<Head*>(at);
    CVNSHEET_UNPOISON(head, kHead);
    *head = Head{static_cast<std::uint32_t>(size), kLiveMark, 0};
    CVNSHEET_POISON(head, kHead);
    std::uint8_t* block = at + kHead;
    CVNSHEET_UNPOISON(block, size);
    std::memset(block, 0, size);
    return block;
}

CellFrees::~CellFrees() {
    settle();
}

void CellFrees::settle() noexcept {
    if (freed_ != 0) chunks()->settle(chunk_, -freed_);
    freed_ = 0;
}

bool free_cell_block(void* block) noexcept {
    CellFrees frees;
    return frees.free(block);
}

bool CellFrees::free(void* block) noexcept {
    const Place p = place_of(block);
    if (!p.inside) return false;
    // An address in the range that no carving handed out is a caller's
    // bug: refused, never passed on to the allocator.
    if (CVN_NEVER(!p.plausible)) return true;
    Head* head = p.head;
    CVNSHEET_UNPOISON(head, kHead);
    if (CVN_NEVER(head->mark != kLiveMark)) {
        CVNSHEET_POISON(head, kHead);
        return true;  // freed twice, or never handed out
    }
    head->mark = 0;
    CVNSHEET_POISON(head, kHead + head->size);
    if (p.chunk != chunk_) {
        settle();
        chunk_ = p.chunk;
    }
    ++freed_;
    return true;
}

std::size_t cell_block_size(const void* block) noexcept {
    const Place p = place_of(block);
    if (!p.plausible) return 0;
    Head* head = p.head;
    CVNSHEET_UNPOISON(head, kHead);
    const std::size_t size = head->mark == kLiveMark ? head->size : 0;
    CVNSHEET_POISON(head, kHead);
    return size;
}

void release_idle_cell_blocks() noexcept {
    if (g_base.load(std::memory_order_acquire) != nullptr) chunks()->release_idle();
}

}  // namespace cvn::sheet
