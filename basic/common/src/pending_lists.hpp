// The pending lists a Basic program reads one element at a time: the list
// kinds with their C and Basic elements, the one helper every list export
// hands its C list to, and the readers (elements, annexed member
// combinations, result strings).
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "pending_slot.hpp"

namespace cvn::basic {

// What a list kind's elements are: the C element's size, the Basic
// element's size and how one becomes the other.
struct ListKind {
    std::uint16_t c_size;
    std::uint16_t basic_size;
    void (*convert)(const std::uint8_t* c, std::uint8_t* basic);
    // Bytes before the first element: a record kept whole whose elements
    // follow its head (kind 21, the outline information record).
    std::uint16_t head = 0;
};

// A kind-27 element as kept: a member handle a query handed out, with the
// outline queried (its number is looked up for that outline alone).
struct QueriedMemberEntry {
    void* member;
    const void* outline;
};

// The kind's conversion; NULL for a kind without one (0, 16, over 33).
const ListKind* list_kind(std::uint16_t kind) noexcept;

// Hands a C list to the Basic program: on an error rc is returned and the
// old list stays; when both count and array are non-zero the list becomes
// the context's pending list and count is the answer; otherwise the answer
// is 0 and any array is freed (keep_empty: an export that keeps its list
// even with count 0, which then holds nothing to read). *answer gets the
// count when it is not NULL.
Status produce_list(CvnContextRec& context, Status rc, std::uint16_t kind, std::uint32_t count, void* array,
                    std::uint32_t* answer, bool keep_empty = false) noexcept;

// CvbGetNextItem: 0 an element written, 1 none left (or no list, no slot,
// no context), -1 the pending list is of another kind. (These are the
// reader's own answers to a Basic program, not status numbers.)
std::int32_t next_item(CvnContextRec* context, std::uint16_t kind, void* element) noexcept;

// CvbANXGetMemberCombo: the index-th (from 1) member name of the annexed
// object read last, into an 81-byte field.
std::int32_t member_combo(CvnContextRec* context, std::int32_t index, char* field) noexcept;

// CvbGetString and CvbGetStringBuf over the context's result strings.
Status get_string_line(CvnContextRec* context, char* buffer, std::uint16_t length) noexcept;
Status get_string_buffer(CvnContextRec* context, char* buffer, std::uint16_t length) noexcept;

}  // namespace cvn::basic
