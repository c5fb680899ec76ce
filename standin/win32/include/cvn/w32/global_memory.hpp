// Global memory blocks: GlobalAlloc, GlobalLock, GlobalUnlock, GlobalSize,
// GlobalFree and GlobalFlags, behind 32-bit handles from one process-wide
// table. A handle is never reused, so a freed or made-up handle is refused
// (null, 0 or the handle back) and never dereferenced. Blocks cross library
// boundaries in these handles: one library allocates, another frees.
//
// Threads: the table has its own lock; a block itself belongs to whoever
// holds its handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/w32/base.hpp"

namespace cvn::w32 {

using Hglobal = std::uint32_t;  // 0 is "no block"

inline constexpr std::uint32_t GMEM_FIXED = 0x0000;
inline constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr std::uint32_t GPTR = GMEM_FIXED | GMEM_ZEROINIT;
inline constexpr std::uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr std::uint32_t GMEM_LOCKCOUNT = 0x00FF;
inline constexpr std::uint32_t GMEM_INVALID_HANDLE = 0x8000;

// A block of size bytes (0 bytes is a block too); 0 when memory runs out or
// the flags hold bits other than the three above.
CVNW32_EXPORT Hglobal GlobalAlloc(std::uint32_t flags, std::size_t size);
// The block's address; a movable block's lock count rises by one. Null for
// an unknown handle.
CVNW32_EXPORT void* GlobalLock(Hglobal h);
// Lowers a movable block's lock count; true while it is still locked (a
// fixed block always answers false).
CVNW32_EXPORT bool GlobalUnlock(Hglobal h);
// The block's size in bytes, 0 for an unknown handle.
CVNW32_EXPORT std::size_t GlobalSize(Hglobal h);
// The lock count of a movable block, GMEM_INVALID_HANDLE for an unknown handle.
CVNW32_EXPORT std::uint32_t GlobalFlags(Hglobal h);
// Frees the block: 0 on success, the handle itself when it is unknown.
CVNW32_EXPORT Hglobal GlobalFree(Hglobal h);
// Number of live blocks (tests check that nothing is left over).
CVNW32_EXPORT std::size_t global_blocks_in_use();

// A hook consulted before every GlobalAlloc: true makes that call fail as
// when memory runs out. Null removes it. For allocation sweeps in tests.
using GlobalAllocHook = bool (*)(std::size_t size);
CVNW32_EXPORT void set_global_alloc_hook(GlobalAllocHook hook);

}  // namespace cvn::w32
