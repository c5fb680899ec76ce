// Threads: start, close, exit, self-suspension and resumption, ids, handles
// and priorities. A thread's state is shared by its handle and by the thread
// itself, so either may go first.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "cvnsys_proc.h"
#include "guard.hpp"
#include "handle_table.hpp"

using namespace cvn::sys;

namespace {

// Runs caller routines on detached threads and gives each thread a shared state object that
// handles, the creator and the thread itself refer to. The creator passes a reference to
// trampoline, which records the kernel thread id, wakes the creator and then calls the routine.
// Threads started elsewhere get such an object when self() first needs it. Suspending waits on the
// object's condition variable until a resume from another thread brings suspend_count back to 0.
// mu guards that count and the start handshake, and cv serves both waits.
class Thread final : public HandleObject {
public:
    Thread() : HandleObject(HandleKind::Thread) {}
    std::mutex mu;
    std::condition_variable cv;
    pid_t tid = 0;
    bool started = false;
    int suspend_count = 0;
    CvnSdThreadProc routine = nullptr;
    void* argument = nullptr;
};

// The kernel's thread id, which setpriority and getpriority take; it is not the pthread_t.
pid_t current_tid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The calling thread's state; made on first use for threads this layer did
// not start. Its handle (0 until asked for) leaves the table with the thread.
struct Self {
    std::shared_ptr<Thread> state;
    CvnSdHandle handle = 0;
    ~Self() {
        if (handle != 0) (void)remove_handle(handle, HandleKind::Thread);
    }
};
// One per thread. Its destructor runs as the thread ends and removes the handle that
// CvnSdThreadHandleGet made; a handle from CvnSdThreadCreate is not recorded here and stays until
// it is deleted.
thread_local Self t_self;

// The fields are set without the lock because no other thread can reach the new object yet.
std::shared_ptr<Thread> self() {
    if (!t_self.state) {
        t_self.state = std::make_shared<Thread>();
        t_self.state->tid = current_tid();
        t_self.state->started = true;
    }
    return t_self.state;
}

void* trampoline(void* p) {
    // The creator handed over one reference; the thread keeps it while it runs.
    std::shared_ptr<Thread> t(*static_cast<std::shared_ptr<Thread>*>(p));
    delete static_cast<std::shared_ptr<Thread>*>(p);
    {
        // tid is written before started turns true, both under the lock, so the creator sees a
        // valid id once its wait ends.
        std::lock_guard<std::mutex> lock(t->mu);
        t->tid = current_tid();
        t->started = true;
    }
    t->cv.notify_all();
    // Has to come before the routine runs. Otherwise self() would make a second object, and a
    // resume through the creator's handle would not reach the one this thread waits on.
    t_self.state = t;
    const std::uint32_t code = t->routine(t->argument);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(code));
}

// Null and the current-thread value both mean the caller; an unknown handle gives an empty
// pointer, which callers must test.
std::shared_ptr<Thread> resolve(const CvnSdHandle* h) {
    if (h == nullptr || *h == CVNSD_CURRENT_THREAD) return self();
    return find_as<Thread>(*h, HandleKind::Thread);
}

// Thread priorities and the nice values that stand for them.
struct Priority {
    int priority;
    int nice;
};
// Setting needs one of these priorities exactly. Reading picks the nearest nice value, and the
// earlier row on a tie.
constexpr Priority kPriorities[] = {{-15, 19}, {-2, 10}, {-1, 5}, {0, 0}, {1, -5}, {2, -10}, {15, -20}};

}  // namespace

CVNSYS_API int32_t CvnSdThreadCreate(CvnSdStatus* st, CvnSdThreadProc routine, uint32_t, uint32_t stack_size,
                                     void* argument, uint32_t* out_thread_id, CvnSdHandle* out_thread) {
    if (routine == nullptr || out_thread_id == nullptr || out_thread == nullptr)
        return set_status(st, CVNSD_BAD_ARG);
    *out_thread = 0;
    return guarded(st, CVNSD_THREAD_CREATE, [&] {
        auto t = std::make_shared<Thread>();
        t->routine = routine;
        t->argument = argument;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // No one joins these threads, so they are detached and the system frees their resources
        // when they end. The exit code is therefore not collected.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        // pthread refuses a stack below its minimum, so a small request is raised to it; 0 keeps
        // the default size.
        if (stack_size != 0)
            pthread_attr_setstacksize(&attr, std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN));
        // The new thread needs a reference of its own that does not depend on this frame.
        // trampoline deletes the holder; if no thread was started, the error branch below does.
        auto* handed = new std::shared_ptr<Thread>(t);
        pthread_t pt;
        const int err = pthread_create(&pt, &attr, trampoline, handed);
        pthread_attr_destroy(&attr);
        if (err != 0) {
            delete handed;
            return set_status(st, CVNSD_THREAD_CREATE, static_cast<std::uint32_t>(err));
        }
        {
            std::unique_lock<std::mutex> lock(t->mu);
            // Without this wait tid could still be 0 when it is handed out. The condition also
            // covers a thread that signalled before the wait began.
            t->cv.wait(lock, [&] { return t->started; });
        }
        *out_thread_id = static_cast<uint32_t>(t->tid);
        *out_thread = add_handle(t);
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdThreadDelete(CvnSdStatus* st, CvnSdHandle* thread) {
    if (thread == nullptr) return set_status(st, CVNSD_BAD_ARG);
    if (!remove_handle(*thread, HandleKind::Thread)) return set_status(st, CVNSD_THREAD_DELETE, EBADF);
    // Forgets the caller's own deleted handle, so that the thread's end does not remove it again
    // and CvnSdThreadHandleGet makes a new one.
    if (*thread == t_self.handle) t_self.handle = 0;
    return set_status(st, CVNSD_OK);
}

CVNSYS_API void CvnSdThreadExit(CvnSdStatus*, uint32_t exit_code) {
    // Ends the thread without returning through the routine; thread-local destructors still run,
    // so the handle kept in t_self is removed here too.
    pthread_exit(reinterpret_cast<void*>(static_cast<std::uintptr_t>(exit_code)));
}

CVNSYS_API int32_t CvnSdThreadSuspend(CvnSdStatus* st, CvnSdHandle* thread) {
    auto t = resolve(thread);
    // A handle that is not found counts as success, as it does in CvnSdThreadResume.
    if (!t) return set_status(st, CVNSD_OK);
    if (t != self()) {
        // Stopping another thread at an arbitrary point has no safe
        // counterpart here.
        return set_status(st, CVNSD_NOT_SUPPORTED);
    }
    std::unique_lock<std::mutex> lock(t->mu);
    ++t->suspend_count;
    // The wait releases mu, which lets a resume change the count. Testing the count keeps a stray
    // wakeup from ending the suspension.
    t->cv.wait(lock, [&] { return t->suspend_count == 0; });
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdThreadResume(CvnSdStatus* st, CvnSdHandle* thread) {
    if (thread == nullptr) return set_status(st, CVNSD_BAD_ARG);
    auto t = resolve(thread);
    if (t) {
        std::lock_guard<std::mutex> lock(t->mu);
        // Never goes below 0, so a resume that comes before the suspend is not saved up: the count
        // stays 0, and the later suspend raises it to 1 and blocks.
        if (t->suspend_count > 0) --t->suspend_count;
    }
    if (t) t->cv.notify_all();
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdThreadIdGet(CvnSdStatus* st, uint32_t* out_thread_id) {
    if (out_thread_id == nullptr) return set_status(st, CVNSD_BAD_ARG);
    *out_thread_id = static_cast<uint32_t>(current_tid());
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdThreadHandleGet(CvnSdStatus* st, CvnSdHandle* out_thread) {
    if (out_thread == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_BAD_ARG, [&] {
        // A real handle, so that another thread can resume this one.
        if (t_self.handle == 0) t_self.handle = add_handle(self());
        *out_thread = t_self.handle;
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdThreadPriorityGet(CvnSdStatus* st, int32_t* out_priority) {
    if (out_priority == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // Cleared because -1 is a valid nice value as well as the error result.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(current_tid()));
    if (nice == -1 && errno != 0) return set_errno_status(st, CVNSD_THREAD_PRIORITY_GET);
    const Priority* best = &kPriorities[0];
    for (const Priority& p : kPriorities) {
        // For a nice value of -7, -5 is 2 away and -10 is 3 away, so the priority given is 1.
        if (std::abs(p.nice - nice) < std::abs(best->nice - nice)) best = &p;
    }
    *out_priority = best->priority;
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdThreadPrioritySet(CvnSdStatus* st, CvnSdHandle* thread, int32_t priority) {
    const Priority* p = nullptr;
    for (const Priority& c : kPriorities) {
        if (c.priority == priority) p = &c;
    }
    if (p == nullptr) return set_status(st, CVNSD_THREAD_PRIORITY_SET, EINVAL);
    auto t = resolve(thread);
    if (!t) return set_status(st, CVNSD_THREAD_PRIORITY_SET, EBADF);
    // Linux keeps a nice value for each thread, so passing the thread id changes this thread
    // alone.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(t->tid), p->nice) != 0)
        return set_errno_status(st, CVNSD_THREAD_PRIORITY_SET);
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdThreadYield(CvnSdStatus* st) {
    return set_status(st, CVNSD_NOT_SUPPORTED);
}
CVNSYS_API int32_t CvnSdThreadConcurrencyLevGet(CvnSdStatus* st) {
    return set_status(st, CVNSD_NOT_SUPPORTED);
}
CVNSYS_API int32_t CvnSdThreadConcurrencyLevSet(CvnSdStatus* st) {
    return set_status(st, CVNSD_NOT_SUPPORTED);
}
