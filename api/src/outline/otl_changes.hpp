// Internals of the outline change calls: the per-context change arena from
// which every node of a change tree is taken, and the reader and writer of
// the change stream.
#pragma once

#include <cstdint>
#include <vector>

#include "cvn/status.hpp"
#include "cvnapi_otlchg.h"

namespace cvn::api {

// Bytes of the first arena block; each later block is twice the one before.
inline constexpr std::uint32_t kArenaFirstBlock = 10240;

// A change arena: blocks from the session's allocator, handed out in pieces
// rounded to 8 bytes and zeroed, freed only all together. A request larger
// than the block that would come next gets a block of its own, and the
// current block stays current.
class OtlArena {
public:
    OtlArena() = default;
    OtlArena(const OtlArena&) = delete;
    OtlArena& operator=(const OtlArena&) = delete;
    ~OtlArena();

    // n bytes, zeroed, from the arena; *out is written only on success.
    Status take(const CvnSessionBlock& session, std::uint32_t n, void** out) noexcept;
    // Frees every block through session and forgets them.
    void release(const CvnSessionBlock& session) noexcept;
    bool empty() const noexcept { return blocks_.empty(); }

private:
    std::uint64_t capacity_ = 0;  // of the current block
    std::uint64_t used_ = 0;      // bytes taken from the current block
    std::uint8_t* current_ = nullptr;
    std::vector<void*> blocks_;  // every block, in the order allocated
};

// The change arena of a context (made on first use). The registry holds one
// arena per context handle, so freeing one context's trees never touches
// another's.
Status arena_take(CvnContextRec& context, std::uint32_t n, void** out) noexcept;
void arena_release(CvnContextRec& context) noexcept;

// Reads the change stream of a 15715 answer into the context's arena.
Status read_change_tree(CvnContextRec& context, CvnOtlChgResult& result);
// Sends a tree as the change stream of the open request, `value` first.
Status send_change_tree(CvnContextRec& context, const CvnOtlChgHeader& header, std::uint32_t value);
// True when every list of the tree is at least as long as its count (and
// every node present that its flags call for is allowed to be NULL).
bool change_tree_complete(const CvnOtlChgHeader& header) noexcept;

}  // namespace cvn::api
