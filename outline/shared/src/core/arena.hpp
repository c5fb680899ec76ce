// The block store of one outline. Items and the entry arrays of the name
// hash are carved from large blocks that the session block's allocator
// hands out (so the caller's allocator still sees every block, only fewer
// of them), and every block goes back when the outline is freed. A deleted
// item's slot goes on a free list and is handed out again by the next item
// the outline takes; a hash entry array that a bucket outgrows stays in its
// block until the outline is freed. Texts and nodes are not carved: they
// stay single blocks of the session allocator, freed one by one.
//
// Under the address sanitizer the unused part of each block and every slot
// on the free list are poisoned, so a member used after its delete is
// reported as it would be with single blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/status.hpp"
#include "cvnoutshr.h"

namespace cvn::outline {

class ReadEntries;

// A zeroed item for the outline: a slot of its free list, else a new slot
// of its blocks. Returns 0 or the allocator's status (*item untouched).
Status arena_new_item(CvnOtlData& outline, CvnOtlItem** item) noexcept;

// Puts an item of the outline's blocks on its free list; the caller has
// freed its texts and nodes and taken it out of the tree and the hash.
void arena_release_item(CvnOtlData& outline, CvnOtlItem* item) noexcept;

// size bytes, 8-byte aligned, from the outline's blocks, not cleared (the
// caller writes what it reads); they go back only with the outline.
// Returns 0 or the allocator's status.
Status arena_take(CvnOtlData& outline, std::size_t size, void** block) noexcept;

// Whether block lies in one of the outline's blocks.
bool arena_owns(const CvnOtlData* outline, const void* block) noexcept;

// The entries of a read outline that its name hash has not taken yet (see
// hash_ready), or NULL; kept with the store, which must exist to hold them.
// The store neither reads nor frees them: hash_drop_pending does.
ReadEntries* arena_pending_hash(const CvnOtlData& outline) noexcept;
void arena_set_pending_hash(CvnOtlData& outline, ReadEntries* entries) noexcept;

// Frees every block of the outline and the store itself; the outline's
// arena is NULL afterwards. Returns 0 or the first failing free status.
Status arena_free(const CvnSessionBlock& session, CvnOtlData& outline) noexcept;

}  // namespace cvn::outline
