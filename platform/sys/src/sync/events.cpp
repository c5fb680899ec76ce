// Events and the layer's mutex. Both are auto-reset events that start
// signalled: a wait consumes the signal. The mutex is such an event used as
// an ownerless lock; the event family speaks the layer's inverted vocabulary
// (CvnSdEventSet makes the event non-signalled, CvnSdEventClear signals it).
#include <cerrno>

#include "cvnsys_sync.h"
#include "guard.hpp"
#include "waitable.hpp"

using namespace cvn::sys;

namespace {

// The status codes one family reports. The helpers below are shared by mutexes and events: the
// caller passes its table, and the step that fails picks the field.
struct Codes {
    std::uint32_t create, open, close, timeout, wait, signal, unsignal;
};
// Filled by position. Both signal and unsignal get CVNSD_MUTEX_RELEASE, but no mutex entry point
// calls unsignal, so the last value only completes the table.
constexpr Codes kMutex{CVNSD_MUTEX_CREATE, CVNSD_MUTEX_OPEN,    CVNSD_MUTEX_CLOSE,  CVNSD_MUTEX_TIMEOUT,
                       CVNSD_MUTEX_WAIT,   CVNSD_MUTEX_RELEASE, CVNSD_MUTEX_RELEASE};
// Here the inversion shows: signal reports CVNSD_EVENT_CLEAR and unsignal reports CVNSD_EVENT_SET.
// Swapping the two would make failures carry the other call's code.
constexpr Codes kEvent{CVNSD_EVENT_CREATE, CVNSD_EVENT_OPEN,  CVNSD_EVENT_CLOSE, CVNSD_EVENT_TIMEOUT,
                       CVNSD_EVENT_WAIT,   CVNSD_EVENT_CLEAR, CVNSD_EVENT_SET};

// Semaphores share HandleKind::Waitable, so the kind check is what keeps a semaphore handle out of
// these calls. Mutex and event handles are not told apart, as both are WaitKind::Event.
std::shared_ptr<Waitable> find_event(CvnSdHandle h) {
    auto w = find_as<Waitable>(h, HandleKind::Waitable);
    return (w && w->kind() == WaitKind::Event) ? w : nullptr;
}

std::int32_t create(CvnSdStatus* st, const Codes& c, const char* name, bool may_create, CvnSdHandle* out) {
    // Opening needs a name to look up; creating without one is allowed and gives an object private
    // to this process.
    if (out == nullptr || (!may_create && name == nullptr)) return set_status(st, CVNSD_BAD_ARG);
    const std::uint32_t fail = may_create ? c.create : c.open;
    return guarded(st, fail, [&] {
        std::shared_ptr<Waitable> w;
        // Count 1 of maximum 1 means the first wait takes the count to 0 and passes, and the
        // second blocks. The two numbers matter only when the state is built: an existing named
        // object keeps its current count.
        if (int err = Waitable::make(name, may_create, WaitKind::Event, 1, 1, w); err != 0)
            return set_status(st, fail, static_cast<std::uint32_t>(err));
        *out = add_handle(std::move(w));
        return set_status(st, CVNSD_OK);
    });
}

std::int32_t close(CvnSdStatus* st, const Codes& c, CvnSdHandle* h) {
    if (h == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // The kind is checked before the removal, so passing a semaphore handle here leaves that
    // semaphore open. If another thread removes the handle between the two steps, the result is
    // still EBADF.
    if (!find_event(*h) || !remove_handle(*h, HandleKind::Waitable)) return set_status(st, c.close, EBADF);
    return set_status(st, CVNSD_OK);
}

std::int32_t wait(CvnSdStatus* st, const Codes& c, CvnSdHandle* h, std::int32_t timeout) {
    if (h == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // This shared_ptr keeps the object alive for the whole wait, even if another thread closes the
    // handle meanwhile.
    auto w = find_event(*h);
    if (!w) return set_status(st, c.wait, EBADF);
    int err = 0;
    // The cast turns -1 into 0xFFFFFFFF, which Waitable::wait takes as no time limit. Other
    // negative values become very long finite waits: -2 is 4294967294 ms, about 49 days.
    switch (w->wait(static_cast<std::uint32_t>(timeout), err)) {
        case WaitResult::Signalled:
            return set_status(st, CVNSD_OK);
        case WaitResult::TimedOut:
            return set_status(st, c.timeout, CVNSD_WAIT_TIMEOUT_ERROR);
        case WaitResult::Failed:
            break;
    }
    // Reached only from Failed, where err holds the pthread error.
    return set_status(st, c.wait, static_cast<std::uint32_t>(err));
}

// Makes the event signalled; signalling a signalled event changes nothing.
std::int32_t signal(CvnSdStatus* st, const Codes& c, CvnSdHandle* h) {
    if (h == nullptr) return set_status(st, CVNSD_BAD_ARG);
    auto w = find_event(*h);
    if (!w) return set_status(st, c.signal, EBADF);
    // Saturating release: with the count already 1 of 1 it stays 1 and gives success, where a
    // semaphore would get EOVERFLOW. Nothing checks who took the lock, so a mutex can be released
    // from any thread.
    if (int err = w->release(1, true, nullptr); err != 0)
        return set_status(st, c.signal, static_cast<std::uint32_t>(err));
    return set_status(st, CVNSD_OK);
}

// Drops the count to 0 without blocking, whether or not it was 1, so repeating the call is
// harmless. Later waits block until the next signal.
std::int32_t unsignal(CvnSdStatus* st, const Codes& c, CvnSdHandle* h) {
    if (h == nullptr) return set_status(st, CVNSD_BAD_ARG);
    auto w = find_event(*h);
    if (!w) return set_status(st, c.unsignal, EBADF);
    if (int err = w->reset(); err != 0) return set_status(st, c.unsignal, static_cast<std::uint32_t>(err));
    return set_status(st, CVNSD_OK);
}

}  // namespace

CVNSYS_API int32_t CvnSdMutexCreate(CvnSdStatus* st, const char* name, CvnSdHandle* out) {
    return create(st, kMutex, name, true, out);
}
CVNSYS_API int32_t CvnSdMutexOpen(CvnSdStatus* st, const char* name, CvnSdHandle* out) {
    return create(st, kMutex, name, false, out);
}
CVNSYS_API int32_t CvnSdMutexClose(CvnSdStatus* st, CvnSdHandle* handle) {
    return close(st, kMutex, handle);
}
// Takes the lock by moving the count from 1 to 0. It is not recursive: a thread that requests it
// again before CvnSdMutexClear waits on itself until the timeout.
CVNSYS_API int32_t CvnSdMutexRequest(CvnSdStatus* st, CvnSdHandle* handle, int32_t timeout_ms) {
    return wait(st, kMutex, handle, timeout_ms);
}
CVNSYS_API int32_t CvnSdMutexClear(CvnSdStatus* st, CvnSdHandle* handle) {
    return signal(st, kMutex, handle);
}

CVNSYS_API int32_t CvnSdEventCreate(CvnSdStatus* st, const char* name, CvnSdHandle* out) {
    return create(st, kEvent, name, true, out);
}
CVNSYS_API int32_t CvnSdEventOpen(CvnSdStatus* st, const char* name, CvnSdHandle* out) {
    return create(st, kEvent, name, false, out);
}
CVNSYS_API int32_t CvnSdEventClose(CvnSdStatus* st, CvnSdHandle* handle) {
    return close(st, kEvent, handle);
}
CVNSYS_API int32_t CvnSdEventSet(CvnSdStatus* st, CvnSdHandle* handle) {
    return unsignal(st, kEvent, handle);
}
CVNSYS_API int32_t CvnSdEventClear(CvnSdStatus* st, CvnSdHandle* handle) {
    return signal(st, kEvent, handle);
}
CVNSYS_API int32_t CvnSdEventWait(CvnSdStatus* st, CvnSdHandle* handle, int32_t timeout_ms) {
    return wait(st, kEvent, handle, timeout_ms);
}
