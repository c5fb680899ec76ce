// The exports of the instance family: CvnInit, CvnTerm and the memory
// calls CvnAlloc, CvnRealloc, CvnFree.
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/session.hpp"
#include "cvnapi_instance.h"
#include "instance.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// The size check of CvnAlloc and CvnRealloc: above the maximum buffer size
// reports 1030005 with the maximum and clears the block pointer.
Status check_size(CvnInstanceRec& inst, std::uint32_t size, void** block) noexcept {
    const std::uint32_t max = inst.max_buffer_size;
    // A size equal to the maximum passes, and so does 0; only a larger one is refused here.
    if (size <= max) return Status();
    *block = nullptr;
    return report(*inst.session_template, CVNAPI_TOO_BIG, CVN_MSG_ERROR, &max, CVN_ARG_UINT32);
}

}  // namespace

CVNAPI_API int32_t CvnInit(const CvnInitRec* init, CVN_HINSTANCE* instance) {
    // This test stands ahead of the write to *instance, and it answers with a bare code because no
    // instance exists yet whose template could carry a report.
    if (instance == nullptr) return CVNAPI_MISSING_ARG;
    *instance = nullptr;
    // init goes on unchecked, so init_instance must itself deal with a NULL record.
    return guarded([&] { return init_instance(init, instance); });
}

CVNAPI_API int32_t CvnTerm(CVN_HINSTANCE instance) {
    // The handle is tested before the guarded body runs, since term_instance expects a live
    // instance.
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    return guarded([&] {
        term_instance(instance);
        return Status();
    });
}

CVNAPI_API int32_t CvnAlloc(CVN_HINSTANCE instance, uint32_t size, void** block) {
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    return guarded([&] {
        CvnSessionBlock& tmpl = *instance->session_template;
        // This must come before check_size, which writes through block when it refuses a size. The
        // 3 is the position of block in the argument list.
        if (Status s = check_arg_present(tmpl, block, "CvnAlloc", 3); !s.ok()) return s;
        if (Status s = check_size(*instance, size, block); !s.ok()) return s;
        // The memory comes from the template's allocator functions. cVNSetAllocFuncs exchanges
        // those of a context's own session block, so it does not change what is used here.
        return cvn::net::session_alloc(tmpl, size, block);
    });
}

CVNAPI_API int32_t CvnRealloc(CVN_HINSTANCE instance, uint32_t size, void** block) {
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    return guarded([&] {
        CvnSessionBlock& tmpl = *instance->session_template;
        if (Status s = check_arg_present(tmpl, block, "CvnRealloc", 3); !s.ok()) return s;
        if (Status s = check_size(*instance, size, block); !s.ok()) return s;
        return cvn::net::session_realloc(tmpl, size, block);
    });
}

CVNAPI_API int32_t CvnFree(CVN_HINSTANCE instance, void* block) {
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    return guarded([&] {
        CvnSessionBlock& tmpl = *instance->session_template;
        // Here block is the pointer itself and the second argument, hence 2; the caller's own
        // variable keeps its old value after the call.
        if (Status s = check_arg_present(tmpl, block, "CvnFree", 2); !s.ok()) return s;
        return cvn::net::session_free(tmpl, block);
    });
}
