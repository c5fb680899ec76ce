// The nx semaphore and event wrappers over the system layer (its codes),
// and the direct OS semaphores (0 or the OS error number, and the wait
// result as the OS gives it).
#include <cerrno>

#include "cvnutil_wrap.h"

namespace {

// The OS error of a failed system-layer call (EINVAL where it had none).
int32_t os_error(const CvnSdStatus& st) {
    // A failed call must never come out as 0, because the callers below return this value where 0
    // means success.
    return st.syserr != 0 ? static_cast<int32_t>(st.syserr) : EINVAL;
}

}  // namespace

// The semaphore starts at count 0 with a maximum of 1, so the first nxSemRequest waits until
// nxSemClear has released it. The unnamed first argument is ignored.
CVNUTIL_API int32_t nxCreateSem(uint32_t, CvnSdHandle* out, const char* name) {
    return CvnSdSemCreate(nullptr, name, 0, 1, out);
}

CVNUTIL_API int32_t nxOpenSem(CvnSdHandle* out, const char* name) {
    return CvnSdSemOpen(nullptr, name, out);
}

CVNUTIL_API int32_t nxCloseSem(CvnSdHandle* handle) {
    return CvnSdSemClose(nullptr, handle);
}

CVNUTIL_API int32_t nxSemRequest(CvnSdHandle* handle, int32_t timeout_ms) {
    return CvnSdSemRequest(nullptr, handle, timeout_ms);
}

// Releases the semaphore by one, through the same system call as nxAsdSemaphoreRelease; the count
// before the release is dropped.
CVNUTIL_API int32_t nxSemClear(CvnSdHandle* handle) {
    int32_t previous = 0;
    return CvnSdSemClear(nullptr, handle, 1, &previous);
}

CVNUTIL_API int32_t nxCreateEvent(uint32_t, CvnSdHandle* out, const char* name) {
    return CvnSdEventCreate(nullptr, name, out);
}

CVNUTIL_API int32_t nxOpenEvent(CvnSdHandle* out, const char* name) {
    return CvnSdEventOpen(nullptr, name, out);
}

CVNUTIL_API int32_t nxCloseEvent(CvnSdHandle* handle) {
    return CvnSdEventClose(nullptr, handle);
}

CVNUTIL_API int32_t nxEventSet(CvnSdHandle* handle) {
    return CvnSdEventSet(nullptr, handle);
}

CVNUTIL_API int32_t nxEventClear(CvnSdHandle* handle) {
    return CvnSdEventClear(nullptr, handle);
}

CVNUTIL_API int32_t nxEventWait(CvnSdHandle* handle, int32_t timeout_ms) {
    return CvnSdEventWait(nullptr, handle, timeout_ms);
}

// Makes the same call as nxEventWait, so the two are interchangeable.
CVNUTIL_API int32_t nxEventRequest(CvnSdHandle* handle, int32_t timeout_ms) {
    return CvnSdEventWait(nullptr, handle, timeout_ms);
}

CVNUTIL_API int32_t nxAsdSemaphoreCreate(const char* name, int32_t initial, int32_t maximum,
                                         CvnSdHandle* out) {
    if (out == nullptr) return EINVAL;
    CvnSdStatus st{};
    return CvnSdSemCreate(&st, name, initial, maximum, out) == 0 ? 0 : os_error(st);
}

// The handle comes by value, so the system layer works on this local copy and the caller's own
// variable keeps its old value after the close.
CVNUTIL_API int32_t nxAsdSemaphoreClose(CvnSdHandle handle) {
    CvnSdStatus st{};
    return CvnSdSemClose(&st, &handle) == 0 ? 0 : os_error(st);
}

// Folds the system layer's codes into three results: 0 is signalled, CVNSD_SEM_TIMEOUT is timed
// out, and any other code is failed. The OS error number is not passed on.
CVNUTIL_API uint32_t nxAsdSemaphoreRequest(CvnSdHandle handle, int32_t timeout_ms) {
    CvnSdStatus st{};
    switch (CvnSdSemRequest(&st, &handle, timeout_ms)) {
        case 0:
            return NXUTIL_WAIT_SIGNALLED;
        case CVNSD_SEM_TIMEOUT:
            return NXUTIL_WAIT_TIMED_OUT;
        default:
            return NXUTIL_WAIT_FAILED;
    }
}

CVNUTIL_API int32_t nxAsdSemaphoreRelease(CvnSdHandle handle, int32_t count, int32_t* previous) {
    CvnSdStatus st{};
    int32_t before = 0;
    // The count goes into a local first, so on failure the caller's previous stays untouched, and
    // a caller that does not want it may pass null.
    if (CvnSdSemClear(&st, &handle, count, &before) != 0) return os_error(st);
    if (previous != nullptr) *previous = before;
    return 0;
}
