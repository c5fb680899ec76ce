// Counts, waits and releases of the layer's waitable objects.
#include "waitable.hpp"

#include <cerrno>
#include <ctime>

#include "cvn/sys_paths.hpp"

namespace cvn::sys {
namespace {

// Builds the state in memory the caller supplies: the heap for unnamed objects, or a new segment's
// payload before its name appears. No other thread or process can see it yet, so the fields are
// written without the lock.
int init_state(WaitState* s, bool process_shared, WaitKind kind, std::int32_t initial, std::int32_t maximum) {
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    // Without the process-shared attribute, using the mutex from another process is undefined.
    // Robust makes the next locker get EOWNERDEAD when a process dies holding it, instead of
    // blocking for ever.
    if (process_shared) {
        pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    }
    int err = pthread_mutex_init(&s->mu, &ma);
    pthread_mutexattr_destroy(&ma);
    if (err != 0) return err;
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    if (process_shared) pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    // Must be the clock deadline_after reads, since timed waits compare against it. The monotonic
    // clock also keeps changes of the wall time from stretching or cutting a wait.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    err = pthread_cond_init(&s->cv, &ca);
    pthread_condattr_destroy(&ca);
    if (err != 0) {
        pthread_mutex_destroy(&s->mu);
        return err;
    }
    s->kind = static_cast<std::uint32_t>(kind);
    s->count = initial;
    s->maximum = maximum;
    return 0;
}

timespec deadline_after(std::uint32_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Carries into the seconds, because pthread_cond_timedwait rejects tv_nsec of a full second or
    // more. 1500 ms from 10 s 700000000 ns gives 11 s 1200000000 ns, then 12 s 200000000 ns. One
    // carry is enough: both parts are below a second.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

}  // namespace

Waitable::~Waitable() {
    if (local_) {
        pthread_cond_destroy(&local_->cv);
        pthread_mutex_destroy(&local_->mu);
    }
    // A named state stays with its segment; the last holder removes both.
}

int Waitable::make(const char* name, bool create, WaitKind kind, std::int32_t initial, std::int32_t maximum,
                   std::shared_ptr<Waitable>& out) {
    auto w = std::make_shared<Waitable>();
    if (name == nullptr) {
        w->local_ = std::make_unique<WaitState>();
        if (int err = init_state(w->local_.get(), false, kind, initial, maximum); err != 0) {
            // Dropped before w is destroyed, so the destructor does not destroy a mutex and
            // condition that were never set up.
            w->local_.reset();
            return err;
        }
        w->state_ = w->local_.get();
    } else {
        NamedSegment::Request req;
        if (int err = named_object_path(name, req.path); err != 0) return err;
        req.kind = SegmentKind::Waitable;
        req.payload_size = sizeof(WaitState);
        req.create = create;
        // Runs only when the segment is newly created, and inside NamedSegment::open, so capturing
        // the locals by reference is sound.
        req.init = [&](void* p) {
            return init_state(static_cast<WaitState*>(p), true, kind, initial, maximum);
        };
        if (int err = NamedSegment::open(req, w->shared_); err != 0) return err;
        w->state_ = static_cast<WaitState*>(w->shared_->payload());
        // Semaphores and events share one name space but are not the same kind
        // (the layer's lock is an event).
        if (w->state_->kind != static_cast<std::uint32_t>(kind)) return EINVAL;
    }
    out = std::move(w);
    return 0;
}

int Waitable::lock() {
    // EOWNERDEAD still means the lock was obtained. It must be marked consistent before unlocking,
    // or the mutex becomes permanently unusable for every process.
    const int err = pthread_mutex_lock(&state_->mu);
    // A holder died inside a call; the count it left is still sound.
    if (err == EOWNERDEAD) return pthread_mutex_consistent(&state_->mu);
    return err;
}

WaitResult Waitable::wait(std::uint32_t timeout_ms, int& err) {
    err = lock();
    if (err != 0) return WaitResult::Failed;
    const bool forever = timeout_ms == 0xFFFFFFFFu;
    // An absolute deadline, fixed once, so repeated wakeups do not lengthen the wait. Time spent
    // getting the lock above is not counted.
    const timespec deadline = deadline_after(forever ? 0 : timeout_ms);
    WaitResult result = WaitResult::Signalled;
    // The count is tested again after each wakeup, since wakeups can be spurious or another waiter
    // may have taken the unit. If it is positive at the start, even a timeout of 0 succeeds.
    while (state_->count <= 0) {
        int rc = forever ? pthread_cond_wait(&state_->cv, &state_->mu)
                         : pthread_cond_timedwait(&state_->cv, &state_->mu, &deadline);
        // The wait takes the mutex again before returning, so it can find a dead owner just as
        // lock does.
        if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&state_->mu);
        if (rc == ETIMEDOUT) {
            result = WaitResult::TimedOut;
            break;
        }
        if (rc != 0) {
            err = rc;
            result = WaitResult::Failed;
            break;
        }
    }
    // Done under the same lock as the test, so two waiters cannot take one unit. For an event this
    // 1 to 0 step is the auto-reset.
    if (result == WaitResult::Signalled) --state_->count;
    pthread_mutex_unlock(&state_->mu);
    return result;
}

int Waitable::release(std::int32_t count, bool saturate, std::int32_t* previous) {
    if (count < 1) return EINVAL;
    if (int err = lock(); err != 0) return err;
    const std::int32_t before = state_->count;
    // Compares with the room left rather than adding first, as before + count could overflow.
    if (!saturate && count > state_->maximum - before) {
        pthread_mutex_unlock(&state_->mu);
        return EOVERFLOW;
    }
    state_->count = (count > state_->maximum - before) ? state_->maximum : before + count;
    if (previous != nullptr) *previous = before;
    // Several new units may satisfy several waiters, so all are woken; one unit needs one waiter.
    // A saturated release that changed nothing wakes nobody.
    if (state_->count - before > 1) {
        pthread_cond_broadcast(&state_->cv);
    } else if (state_->count > before) {
        pthread_cond_signal(&state_->cv);
    }
    pthread_mutex_unlock(&state_->mu);
    return 0;
}

int Waitable::reset() {
    if (int err = lock(); err != 0) return err;
    // Nobody is woken, as a zero count satisfies no wait. A waiter already woken but not yet
    // holding the lock finds 0 and goes back to waiting.
    state_->count = 0;
    pthread_mutex_unlock(&state_->mu);
    return 0;
}

}  // namespace cvn::sys
