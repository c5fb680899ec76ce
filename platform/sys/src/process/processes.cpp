// Processes: start (posix_spawn, never a shell), end, alive test, ids and
// priority classes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "command_line.hpp"
#include "cvnsys_proc.h"
#include "guard.hpp"
#include "handle_table.hpp"

// Starts child programs and keeps each one as a Process in the handle table, where later calls
// find it to test, end or reprioritize it. A start record goes through plan_start and
// executable_for before the spawn, and the child inherits this process's environment through
// environ. An ended child must be waited for exactly once, so both the alive test and the forced
// end record that in reaped, under the object's mutex. Priority calls translate between class
// codes and nice values through one table.
extern char** environ;

using namespace cvn::sys;

namespace {

// The pid names this child only until it is reaped; after that the system may give the number to
// another process. mu guards reaped and the wait that sets it.
class Process final : public HandleObject {
public:
    explicit Process(pid_t p) : HandleObject(HandleKind::Process), pid(p) {}
    // Reaps the child once it has ended; true when it has.
    bool ended() {
        std::lock_guard<std::mutex> lock(mu);
        if (reaped) return true;
        int status = 0;
        // WNOHANG makes waitpid return 0 at once while the child runs, which leaves reaped false.
        // ECHILD means there is no such child left to wait for, so it counts as ended.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) reaped = true;
        return reaped;
    }
    const pid_t pid;
    std::mutex mu;
    bool reaped = false;
};

// Priority classes and the nice values that stand for them.
struct PriorityClass {
    std::uint32_t cls;
    int nice;
};
// The order matters to CvnSdProcessPriorityGet: when two nice values are equally near, the earlier
// row wins.
constexpr PriorityClass kClasses[] = {
    {0x40, 19}, {0x4000, 10}, {0x20, 0}, {0x8000, -5}, {0x80, -10}, {0x100, -20},
};

}  // namespace

CVNSYS_API int32_t CvnSdProcessCreate(CvnSdStatus* st, const CvnSdProcessStart* start,
                                      CvnSdHandle* out_process, int32_t* out_pid) {
    if (start == nullptr || start->program == nullptr || out_process == nullptr || out_pid == nullptr)
        return set_status(st, CVNSD_BAD_ARG);
    *out_process = 0;
    *out_pid = -1;
    return guarded(st, CVNSD_PROCESS_CREATE, [&] {
        const StartPlan plan = plan_start(start->title, start->program, start->arguments, start->debug_mode,
                                          std::getenv("CVN_DEBUGGER"));
        if (plan.argv.empty()) return set_status(st, CVNSD_PROCESS_CREATE, ENOENT);
        const std::string exe = executable_for(plan.program_file);
        std::vector<char*> argv;
        // The pointers lead into the strings of plan, which therefore has to stay alive and
        // unchanged until the spawn returns.
        for (const std::string& a : plan.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&fa);
        posix_spawnattr_init(&attr);
        if (start->console == 0) {
            // Detached: no terminal, its own session, standard handles on /dev/null.
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            // A new session cuts the child off from the caller's controlling terminal. With a
            // nonzero console field the child shares the caller's session and standard handles.
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        }
        pid_t pid = -1;
        // A name without "/" is searched for on PATH by posix_spawnp; a name with one is run from
        // that place. Both calls return the error number and do not report through errno.
        const int err = exe.find('/') == std::string::npos
                            ? ::posix_spawnp(&pid, exe.c_str(), &fa, &attr, argv.data(), environ)
                            : ::posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        if (err != 0) return set_status(st, CVNSD_PROCESS_CREATE, static_cast<std::uint32_t>(err));
        *out_process = add_handle(std::make_shared<Process>(pid));
        *out_pid = pid;
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdProcessDelete(CvnSdStatus* st, CvnSdHandle process) {
    auto p = find_as<Process>(process, HandleKind::Process);
    if (!p) return set_status(st, CVNSD_PROCESS_DELETE, EBADF);
    if (p->ended()) return set_status(st, CVNSD_PROCESS_DELETE, ESRCH);  // nothing left to end
    if (::kill(p->pid, SIGKILL) != 0) return set_errno_status(st, CVNSD_PROCESS_DELETE);
    {
        // Another thread's alive test may have reaped the child since the check above. Looking at
        // reaped again under the lock avoids a second wait for the same pid.
        std::lock_guard<std::mutex> lock(p->mu);
        if (!p->reaped) {
            int status = 0;
            // Blocks until the killed child is gone, so that it does not stay behind as a zombie;
            // a signal to the caller only restarts the wait. Alive tests of this child wait on the
            // mutex meanwhile.
            while (::waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
            }
            p->reaped = true;
        }
    }
    (void)remove_handle(process, HandleKind::Process);
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdProcessIdGet(CvnSdStatus* st, uint32_t* out_pid) {
    if (out_pid == nullptr) return set_status(st, CVNSD_BAD_ARG);
    *out_pid = static_cast<uint32_t>(::getpid());
    return set_status(st, CVNSD_OK);
}

// Gives the fixed value for the calling process, not a table entry. The alive test and the
// priority setter recognize it without a lookup.
CVNSYS_API int32_t CvnSdProcessSessionIdGet(CvnSdStatus* st, CvnSdHandle* out_process) {
    if (out_process == nullptr) return set_status(st, CVNSD_BAD_ARG);
    *out_process = CVNSD_CURRENT_PROCESS;
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdProcessCheckAlive(CvnSdStatus* st, CvnSdHandle process) {
    if (process == CVNSD_CURRENT_PROCESS) return set_status(st, CVNSD_OK);
    auto p = find_as<Process>(process, HandleKind::Process);
    if (!p) return set_status(st, CVNSD_PROCESS_ENDED, EBADF);
    // The system error of an ended process is the wait's result, 0.
    return set_status(st, p->ended() ? CVNSD_PROCESS_ENDED : CVNSD_OK);
}

CVNSYS_API int32_t CvnSdProcessPriorityGet(CvnSdStatus* st, uint32_t* out_class) {
    if (out_class == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure from it.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) return set_errno_status(st, CVNSD_PROCESS_PRIORITY_GET);
    // The class whose nice value is nearest.
    const PriorityClass* best = &kClasses[0];
    for (const PriorityClass& c : kClasses) {
        // A nice value of 5 is 5 away from both 10 and 0; the strict comparison keeps the earlier
        // row, so the class is 0x4000.
        if (std::abs(c.nice - nice) < std::abs(best->nice - nice)) best = &c;
    }
    *out_class = best->cls;
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdProcessPrioritySet(CvnSdStatus* st, CvnSdHandle process, int32_t selector,
                                           uint32_t priority_class) {
    const PriorityClass* cls = nullptr;
    for (const PriorityClass& c : kClasses) {
        // Setting needs an exact class code; unlike reading, there is no nearest match.
        if (c.cls == priority_class) cls = &c;
    }
    if (cls == nullptr) return set_status(st, CVNSD_PROCESS_PRIORITY_SET, EINVAL);
    // To setpriority, 0 means the caller. It stays 0 for handle 0, for the current-process value
    // and whenever selector is -1, and then no handle is looked up.
    pid_t pid = 0;
    if (process != 0 && process != CVNSD_CURRENT_PROCESS && selector != -1) {
        auto p = find_as<Process>(process, HandleKind::Process);
        if (!p) return set_status(st, CVNSD_PROCESS_PRIORITY_SET, EBADF);
        pid = p->pid;
    }
    // Going to a lower nice value usually needs a privilege; without it the system's refusal is
    // returned to the caller.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), cls->nice) != 0)
        return set_errno_status(st, CVNSD_PROCESS_PRIORITY_SET);
    return set_status(st, CVNSD_OK);
}
