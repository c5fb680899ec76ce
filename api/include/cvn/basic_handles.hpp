// Handle numbers for the Basic bindings (cvbapi, cvboutline). A Basic
// program holds every handle in a 32-bit Long, so the bindings hand it a
// number in place of the instance, context, outline or member pointer; this
// process-wide table maps the numbers back. It also keeps each context's
// pending-list slot pointer, for which the context record has no room. Both
// live here, in the client API that both bindings link, so the bindings
// keep no state of their own.
//
// Numbers start at 1 and are never given twice; 0 stands for NULL. One live
// pointer keeps one number (per kind). The client API drops the numbers of
// the instances and contexts it ends, and with each the numbers of what
// belongs to it (see `owner` below); the outline binding drops the numbers
// of what it ends itself. Thread-safe; one lock guards the table and is held
// only for a lookup or a change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvnapi_base.h"

namespace cvn::api {

// Member: a member the outline itself holds (found, navigated to, added);
// QueriedMember: a member handle a member query handed out, which belongs
// to the caller until it is released with the outline API.
enum class HandleKind : std::uint8_t {
    Instance = 1,
    Context = 2,
    Outline = 3,
    Member = 4,
    QueriedMember = 5
};

// The number of pointer as a handle of kind: its existing number, else a new
// one. owner (may be NULL) is the pointer whose end also ends this number
// (a context's instance, an outline's context, a member's outline). 0 for a
// NULL pointer, for an instance or context that is not live, and when the
// table cannot grow.
CVNAPI_EXPORT std::uint32_t handle_number(const void* pointer, HandleKind kind, const void* owner) noexcept;

// The pointer that number stands for as a handle of kind; NULL for 0, an
// unknown or dropped number, a number of another kind, a reserved number
// not yet bound, and an instance or context that is no longer live.
CVNAPI_EXPORT void* handle_pointer(std::uint32_t number, HandleKind kind) noexcept;
// As handle_pointer, and NULL as well when the number was not given for
// owner (a member number of another outline).
CVNAPI_EXPORT void* owned_handle_pointer(std::uint32_t number, HandleKind kind, const void* owner) noexcept;
// The number pointer already has as a handle of kind given for owner; 0
// when it has none (never numbered, or its number ended) or another owner's.
// Never gives a new number.
CVNAPI_EXPORT std::uint32_t owned_handle_number(const void* pointer, HandleKind kind,
                                                const void* owner) noexcept;

// The pointers numbered as handles of kind for owner (members of an
// outline, say): up to capacity of them into out, in no set order; answers
// how many there are, so that a caller with too small an array asks again.
CVNAPI_EXPORT std::size_t owned_handles(const void* owner, HandleKind kind, void** out,
                                        std::size_t capacity) noexcept;

// A new number for an instance that does not exist yet (CvbInit hands it to
// CvnInit as the user context before the instance is made); it stands for
// NULL until bind_instance_number. 0 when the table cannot grow.
CVNAPI_EXPORT std::uint32_t reserve_instance_number() noexcept;
// Binds a reserved number to the live instance CvnInit made; false (the
// number stays unbound) when number is not reserved or instance not live.
CVNAPI_EXPORT bool bind_instance_number(std::uint32_t number, const CvnInstanceRec* instance) noexcept;
// Forgets a reserved number whose instance was never made.
CVNAPI_EXPORT void release_instance_number(std::uint32_t number) noexcept;

// Drops the numbers of pointer (every kind) and, in turn, of all it owns;
// the cost is in proportion to what is dropped (numbers are indexed by
// their owner). The client API calls it for the instances and contexts it
// ends.
CVNAPI_EXPORT void drop_handle_numbers(const void* pointer) noexcept;

// The pending-list slot of a context (NULL when it has none or the context
// is not live), and its setting: false when the context is not live or the
// table cannot grow. The slot's memory belongs to the binding, which frees
// it before it ends the context; the pointer is forgotten with the context.
CVNAPI_EXPORT void* context_basic_slot(const CvnContextRec* context) noexcept;
CVNAPI_EXPORT bool set_context_basic_slot(const CvnContextRec* context, void* slot) noexcept;

}  // namespace cvn::api
