// The pending-list slot of a context: where a binding keeps a list the
// client or outline API returned, until the Basic program has read it one
// element at a time. The slot hangs on the context through the client API's
// table (cvn/basic_handles.hpp); everything in it is allocated on the
// context's instance. A context without a slot (its allocation failed)
// behaves as one with an empty slot.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::basic {

// Pending-list slot, 22 bytes with 4-byte pointers, byte-packed:
//   off size field
//     0    2 list kind: 0 none, 1 to 33 a list, 80 result strings
//     2    4 count: elements of the list (kind 80: lines held)
//     6    4 position: index of the next element to hand out
//    10  ptr array returned by the client or outline API
//    14  ptr line table (kind 80)
//    18  ptr held text (kind 80)
#pragma pack(push, 1)
struct PendingSlot {
    std::uint16_t kind;
    std::uint32_t count;
    std::uint32_t position;
    void* array;
    char** lines;
    char* held_text;
};
#pragma pack(pop)
static_assert(sizeof(PendingSlot) == 10 + 3 * sizeof(void*), "slot is 22 bytes with 4-byte pointers");

inline constexpr std::uint16_t kListStrings = 80;
// Annexed objects: each element's member names are a block of their own.
inline constexpr std::uint16_t kListAnnexed = 30;

// The context's slot; NULL when it has none.
PendingSlot* slot_of(const CvnContextRec& context) noexcept;

// Allocates a cleared slot for a new context and hangs it on the context.
// On failure the context stays without a slot.
void attach_slot(CvnContextRec& context) noexcept;

// Frees a C list of kind (count elements) handed back by the client or
// outline API.
void free_list(CvnInstanceRec& instance, std::uint16_t kind, std::uint32_t count, void* array) noexcept;

// Releases what the slot holds (the array with, for annexed objects, each
// object's member names; for kind 80 the held text and the line table) and
// empties it.
void release_slot(CvnInstanceRec& instance, PendingSlot& slot) noexcept;

// Releases the context's slot, frees it and forgets it (before the context
// ends). Nothing for a context without a slot.
void detach_slot(CvnContextRec& context) noexcept;

// Keeps array (count elements of kind) as the context's pending list in
// place of the old one. Without a slot the array is freed: the list is
// reported but not kept.
void keep_list(CvnContextRec& context, std::uint16_t kind, std::uint32_t count, void* array) noexcept;

}  // namespace cvn::basic
