// The process-wide exports around the instance: the installation path, the
// interface version, the locale of the multi-byte locale library, freeing a
// linked list, exchanging a context's allocator functions, the default
// session block and the instance check of the dialogs and readers.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/session.hpp"
#include "cvnapi_instance.h"
#include "cvnsys_mem.h"
#include "instance.hpp"
#include "mbtext32.h"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::size_t kPathMax = 121;

// A function pointer kept in a slot of another function type (through the
// generic function type, as the slots and the record hold them); it is only
// ever called in its own form.
template <class To, class From>
To function_as(From f) noexcept {
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

// The built-in functions as a caller-form record carries them: the record
// receives them when they are exchanged out, and gives them back.
CvnAllocFunc builtin_alloc_as_caller() noexcept {
    return function_as<CvnAllocFunc>(&CvnSdMemAlloc);
}
CvnReallocFunc builtin_realloc_as_caller() noexcept {
    return function_as<CvnReallocFunc>(&CvnSdMemRealloc);
}
CvnFreeFunc builtin_free_as_caller() noexcept {
    return function_as<CvnFreeFunc>(&CvnSdMemFree);
}

// Exchanges one allocator function of a session block with the record's.
// The style byte follows the function put in: the built-in function (or
// NULL, which stands for it as in the init record) is called in the built-in
// form, any other in the caller's form, so that a caller's function is never
// called with the built-in form's arguments. The session block is packed:
// its slot and style are read and written as whole values.
template <class Slot, class CallerFn, class BuiltinFn>
CallerFn exchange(CallerFn in, std::uint8_t* slot_field, std::uint8_t& style_field,
                  CallerFn builtin_as_caller, BuiltinFn builtin) noexcept {
    Slot slot;
    std::memcpy(&slot, slot_field, sizeof slot);
    const CallerFn old = style_field == CVN_ALLOC_BUILTIN ? function_as<CallerFn>(slot.builtin) : slot.caller;
    std::uint8_t style = CVN_ALLOC_CALLER;
    if (in == nullptr || in == builtin_as_caller) {
        slot.builtin = builtin;
        style = CVN_ALLOC_BUILTIN;
    } else {
        slot.caller = in;
    }
    std::memcpy(slot_field, &slot, sizeof slot);
    style_field = style;
    return old;
}

}  // namespace

CVNAPI_API int32_t CvnSetPath(const char* path) {
    if (path == nullptr) return CVNAPI_MISSING_ARG;
    if (std::strlen(path) > kPathMax) return CVNAPI_NAME_TOO_LONG;
    return ::setenv("PEVRAPATH", path, 1) == 0 ? 0 : -1;
}

CVNAPI_API int32_t CvnGetAPIVersion(uint32_t* version) {
    if (version == nullptr) return CVNAPI_MISSING_ARG;
    *version = CVNAPI_VERSION;
    return 0;
}

CVNAPI_API int32_t cVNSetLocale(void) {
    const LocaleChoice choice = locale_choice();
    return GCSetLocale(choice.name, choice.mode);
}

CVNAPI_API uint32_t cVNGetLocale(void) {
    const LocaleChoice choice = locale_choice();
    return GCGetLocale(choice.name, choice.mode, nullptr);
}

CVNAPI_API int32_t cVNFreeLinkedList(CVN_HINSTANCE instance, void* first) {
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    return guarded([&] {
        const CvnSessionBlock& tmpl = *instance->session_template;
        // Each node's second pointer is the next node; it is read before
        // the node goes.
        for (void* node = first; node != nullptr;) {
            void* next = nullptr;
            std::memcpy(&next, static_cast<const std::uint8_t*>(node) + sizeof(void*), sizeof next);
            if (Status s = cvn::net::session_free(tmpl, node); !s.ok()) return s;
            node = next;
        }
        return Status();
    });
}

CVNAPI_API int32_t cVNSetAllocFuncs(CVN_HCTX context, CvnInitRec* record) {
    constexpr const char* kFn = "cVNSetAllocFuncs";
    return guarded([&] {
        CvnContextRec* ctx = nullptr;
        if (Status s = get_context(context, &ctx, CVN_PENDING_ANY, CallRule::LocalAllowed, kFn); !s.ok())
            return s;
        CvnSessionBlock& sb = *ctx->session;
        if (Status s = check_arg_present(sb, record, kFn, 2); !s.ok()) return s;
        // The records are packed: their fields are exchanged as values.
        auto* bytes = reinterpret_cast<std::uint8_t*>(&sb);
        record->alloc_fn =
            exchange<CvnAllocSlot>(record->alloc_fn, bytes + offsetof(CvnSessionBlock, alloc_fn),
                                   sb.alloc_style, builtin_alloc_as_caller(), &CvnSdMemAlloc);
        record->realloc_fn =
            exchange<CvnReallocSlot>(record->realloc_fn, bytes + offsetof(CvnSessionBlock, realloc_fn),
                                     sb.realloc_style, builtin_realloc_as_caller(), &CvnSdMemRealloc);
        record->free_fn = exchange<CvnFreeSlot>(record->free_fn, bytes + offsetof(CvnSessionBlock, free_fn),
                                                sb.free_style, builtin_free_as_caller(), &CvnSdMemFree);
        return Status();
    });
}

CVNAPI_API int32_t GetDefaultContext(CvnSessionBlock** out) {
    if (out == nullptr) return CVNAPI_MISSING_ARG;
    *out = default_session_block();
    return 0;
}

CVNAPI_API int32_t GetInstance(CVN_HINSTANCE instance, CVN_HINSTANCE* out, uint32_t /*reserved*/,
                               const char* /*function*/) {
    if (out != nullptr) *out = instance;
    return instance_live(instance) ? 0 : CVNAPI_BAD_INSTANCE;
}
