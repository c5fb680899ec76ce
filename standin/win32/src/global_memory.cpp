// Global memory blocks in a handle table: handles count up from a start
// value and are never handed out twice, so a stale handle finds nothing.
#include "cvn/w32/global_memory.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "cvn/lasting.hpp"

namespace cvn::w32 {
namespace {

// Each allocation becomes a Block in one table, keyed by a handle that counts up, and the other
// calls look the handle up under the table's lock. The Block owns its bytes, so erasing its entry
// releases the memory. Lock counts are kept for movable blocks and do not hold off GlobalFree.
struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size = 0;
    bool movable = false;
    std::uint32_t locks = 0;
};

struct Table {
    std::mutex lock;
    std::unordered_map<Hglobal, Block> blocks;
    Hglobal next = 0x00100004;  // steps of 4, as the platform's handles
};

Table& table() {
    return cvn::lasting<Table>();
}

std::atomic<GlobalAllocHook> g_hook{nullptr};

}  // namespace

Hglobal GlobalAlloc(std::uint32_t flags, std::size_t size) {
    if ((flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) return 0;
    // Asked before the table lock is taken, so a hook may itself call the functions here.
    if (GlobalAllocHook hook = g_hook.load(); hook != nullptr && hook(size)) return 0;
    Block b;
    // A block of 0 bytes still gets one byte of storage, so GlobalLock has an address to give; its
    // recorded size stays 0.
    b.bytes.reset(new (std::nothrow) std::byte[size == 0 ? 1 : size]);
    if (!b.bytes) return 0;
    if (flags & GMEM_ZEROINIT) std::fill_n(b.bytes.get(), size, std::byte{0});
    b.size = size;
    b.movable = (flags & GMEM_MOVEABLE) != 0;
    Table& t = table();
    std::lock_guard guard(t.lock);
    // The start value and the step are multiples of 4, so the count wraps from 0xFFFFFFFC to
    // exactly 0 and stays there.
    if (t.next == 0) return 0;  // the handle space is used up: refuse rather than reuse
    const Hglobal h = t.next;
    t.next += 4;
    t.blocks.emplace(h, std::move(b));
    return h;
}

void* GlobalLock(Hglobal h) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(h);
    if (it == t.blocks.end()) return nullptr;
    if (it->second.movable) ++it->second.locks;
    // The address outlives the guard, since the bytes stay put when the table grows; it ends with
    // GlobalFree.
    return it->second.bytes.get();
}

bool GlobalUnlock(Hglobal h) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(h);
    // Refusing at zero keeps the unsigned count from wrapping.
    if (it == t.blocks.end() || !it->second.movable || it->second.locks == 0) return false;
    return --it->second.locks != 0;
}

std::size_t GlobalSize(Hglobal h) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(h);
    return it == t.blocks.end() ? 0 : it->second.size;
}

std::uint32_t GlobalFlags(Hglobal h) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(h);
    if (it == t.blocks.end()) return GMEM_INVALID_HANDLE;
    return it->second.locks & GMEM_LOCKCOUNT;
}

Hglobal GlobalFree(Hglobal h) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    return t.blocks.erase(h) != 0 ? 0 : h;
}

std::size_t global_blocks_in_use() {
    Table& t = table();
    std::lock_guard guard(t.lock);
    return t.blocks.size();
}

void set_global_alloc_hook(GlobalAllocHook hook) {
    g_hook.store(hook);
}

}  // namespace cvn::w32
