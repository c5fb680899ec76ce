// The test allocator's controls: CSLAlloc, CSLRealloc and CSLFree with the
// layer's semantics, counting the blocks they hand out and failing the
// n-th allocation from now when asked. Blocks it did not make (the client
// API's) are freed uncounted.
#pragma once

namespace cvn::clues::testalloc {

// The n-th allocation or reallocation from now fails (0: none fails).
__attribute__((visibility("default"))) void fail_after(long n) noexcept;
// Blocks made and not freed.
__attribute__((visibility("default"))) long live_blocks() noexcept;
// Allocations and reallocations since the start.
__attribute__((visibility("default"))) long calls() noexcept;

}  // namespace cvn::clues::testalloc
