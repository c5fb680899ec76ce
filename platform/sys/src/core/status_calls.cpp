// Status pair calls: CvnSdInit and CvnSdTerm make and free a pair,
// CvnSdLastErrGet reads its system error word; and the resource string
// calls, which this layer does not support.
#include <cstdio>

#include "cvnsys_mem.h"
#include "status_pair.hpp"

using cvn::sys::set_status;

CVNSYS_API int32_t CvnSdInit(CvnSdStatus** out) {
    if (out == nullptr) return CVNSD_BAD_ARG;
    void* block = nullptr;
    const std::int32_t rc = CvnSdMemAlloc(nullptr, 0, sizeof(CvnSdStatus), &block);
    if (rc != 0) return rc;
    auto* pair = static_cast<CvnSdStatus*>(block);
    pair->status = 0;
    pair->syserr = 0;
    *out = pair;
    return 0;
}

CVNSYS_API int32_t CvnSdTerm(CvnSdStatus* st) {
    if (st == nullptr) return CVNSD_BAD_ARG;
    return CvnSdMemFree(nullptr, st);
}

CVNSYS_API int32_t CvnSdLastErrGet(CvnSdStatus* st, uint32_t size, char* buf, uint32_t* out) {
    if (st == nullptr) return CVNSD_BAD_ARG;
    // The pair is only read here: it still explains the caller's last failure.
    if (size > 1 && buf != nullptr) {
        std::snprintf(buf, size, "%d", static_cast<int>(st->syserr));
    }
    if (out != nullptr) *out = st->syserr;
    return 0;
}

CVNSYS_API int32_t CvnSdUIResStringLoad(CvnSdStatus* st, ...) {
    return set_status(st, CVNSD_NOT_SUPPORTED);
}

CVNSYS_API int32_t CvnSdUIResStringAllocLoad(CvnSdStatus* st, ...) {
    return set_status(st, CVNSD_NOT_SUPPORTED);
}
