// Counting semaphores: CvnSdSemCreate ... CvnSdSemClear and their counting
// twins, which behave exactly alike.
#include <cerrno>

#include "cvnsys_sync.h"
#include "guard.hpp"
#include "waitable.hpp"

using namespace cvn::sys;

namespace {

// Gives null for an unknown handle and also for a mutex or event handle, which sits in the same
// table kind but has a different WaitKind.
std::shared_ptr<Waitable> find_semaphore(CvnSdHandle h) {
    auto w = find_as<Waitable>(h, HandleKind::Waitable);
    return (w && w->kind() == WaitKind::Semaphore) ? w : nullptr;
}

std::int32_t sem_create(CvnSdStatus* st, const char* name, std::int32_t initial, std::int32_t maximum,
                        CvnSdHandle* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_SEM_CREATE, [&] {
        // An initial count of 0 is valid and makes the first request block; initial equal to
        // maximum is valid too. Keeping 0 <= count <= maximum from the start lets
        // Waitable::release compute maximum - count without overflow or a negative result.
        if (maximum < 1 || initial < 0 || initial > maximum) return set_status(st, CVNSD_SEM_CREATE, EINVAL);
        std::shared_ptr<Waitable> w;
        // When the name already exists, the existing semaphore is opened and initial and maximum
        // are ignored. Asking for 0 of 5 where one with 2 of 3 stands gives a handle to the
        // latter, with success.
        if (int err = Waitable::make(name, true, WaitKind::Semaphore, initial, maximum, w); err != 0)
            return set_status(st, CVNSD_SEM_CREATE, static_cast<std::uint32_t>(err));
        *out = add_handle(std::move(w));
        return set_status(st, CVNSD_OK);
    });
}

std::int32_t sem_open(CvnSdStatus* st, const char* name, CvnSdHandle* out) {
    if (name == nullptr || out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_SEM_OPEN, [&] {
        std::shared_ptr<Waitable> w;
        // With create false nothing is built, so the 0 and 1 are never stored; the count and
        // maximum are those the creator set. A missing name is an error here rather than a new
        // semaphore.
        if (int err = Waitable::make(name, false, WaitKind::Semaphore, 0, 1, w); err != 0)
            return set_status(st, CVNSD_SEM_OPEN, static_cast<std::uint32_t>(err));
        *out = add_handle(std::move(w));
        return set_status(st, CVNSD_OK);
    });
}

std::int32_t sem_close(CvnSdStatus* st, CvnSdHandle* h) {
    if (h == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // The lookup comes first so that an event or mutex handle is refused instead of removed.
    // Losing a race with another close also ends in EBADF.
    if (!find_semaphore(*h) || !remove_handle(*h, HandleKind::Waitable))
        return set_status(st, CVNSD_SEM_CLOSE, EBADF);
    return set_status(st, CVNSD_OK);
}

std::int32_t sem_request(CvnSdStatus* st, CvnSdHandle* h, std::int32_t timeout) {
    if (h == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // Holding the shared_ptr keeps the state valid while this thread blocks, even if the handle is
    // closed elsewhere.
    auto w = find_semaphore(*h);
    if (!w) return set_status(st, CVNSD_SEM_WAIT, EBADF);
    int err = 0;
    // Success takes exactly one unit. A timeout of 0 only polls, and -1, cast to 0xFFFFFFFF, waits
    // without limit.
    switch (w->wait(static_cast<std::uint32_t>(timeout), err)) {
        case WaitResult::Signalled:
            return set_status(st, CVNSD_OK);
        case WaitResult::TimedOut:
            // A timeout has its own status code, so callers can tell it from a broken wait, which
            // reports CVNSD_SEM_WAIT with the errno.
            return set_status(st, CVNSD_SEM_TIMEOUT, CVNSD_WAIT_TIMEOUT_ERROR);
        case WaitResult::Failed:
            break;
    }
    return set_status(st, CVNSD_SEM_WAIT, static_cast<std::uint32_t>(err));
}

std::int32_t sem_clear(CvnSdStatus* st, CvnSdHandle* h, std::int32_t count, std::int32_t* previous) {
    if (h == nullptr) return set_status(st, CVNSD_BAD_ARG);
    auto w = find_semaphore(*h);
    if (!w) return set_status(st, CVNSD_SEM_RELEASE, EBADF);
    // All or nothing: with 4 of 5 counted, releasing 2 gives EOVERFLOW, leaves the count at 4 and
    // does not write previous. A count below 1 gives EINVAL, so releasing 0 cannot be used to read
    // the current count.
    if (int err = w->release(count, false, previous); err != 0)
        return set_status(st, CVNSD_SEM_RELEASE, static_cast<std::uint32_t>(err));
    return set_status(st, CVNSD_OK);
}

}  // namespace

CVNSYS_API int32_t CvnSdSemCreate(CvnSdStatus* st, const char* name, int32_t initial, int32_t maximum,
                                  CvnSdHandle* out) {
    return sem_create(st, name, initial, maximum, out);
}
CVNSYS_API int32_t CvnSdSemOpen(CvnSdStatus* st, const char* name, CvnSdHandle* out) {
    return sem_open(st, name, out);
}
CVNSYS_API int32_t CvnSdSemClose(CvnSdStatus* st, CvnSdHandle* handle) {
    return sem_close(st, handle);
}
CVNSYS_API int32_t CvnSdSemRequest(CvnSdStatus* st, CvnSdHandle* handle, int32_t timeout_ms) {
    return sem_request(st, handle, timeout_ms);
}
CVNSYS_API int32_t CvnSdSemClear(CvnSdStatus* st, CvnSdHandle* handle, int32_t count, int32_t* previous) {
    return sem_clear(st, handle, count, previous);
}
// The counting twins go through the same helpers and the same WaitKind, so handles and names made
// by one set of calls also work with the other.
CVNSYS_API int32_t CvnSdCntSemCreate(CvnSdStatus* st, const char* name, int32_t initial, int32_t maximum,
                                     CvnSdHandle* out) {
    return sem_create(st, name, initial, maximum, out);
}
CVNSYS_API int32_t CvnSdCntSemOpen(CvnSdStatus* st, const char* name, CvnSdHandle* out) {
    return sem_open(st, name, out);
}
CVNSYS_API int32_t CvnSdCntSemClose(CvnSdStatus* st, CvnSdHandle* handle) {
    return sem_close(st, handle);
}
CVNSYS_API int32_t CvnSdCntSemRequest(CvnSdStatus* st, CvnSdHandle* handle, int32_t timeout_ms) {
    return sem_request(st, handle, timeout_ms);
}
CVNSYS_API int32_t CvnSdCntSemClear(CvnSdStatus* st, CvnSdHandle* handle, int32_t count, int32_t* previous) {
    return sem_clear(st, handle, count, previous);
}
