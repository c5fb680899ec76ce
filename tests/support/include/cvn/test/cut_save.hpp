// A save in place cut short as a kill or a crash cuts it, for the tests of
// what the next open or save makes of it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "cvn/save_target.hpp"
#include "cvnsys_file.h"

namespace cvn::test {

// The writes of the save below: the process is killed at the one that
// takes the count to zero.
inline int g_cut_save_writes_left = 0;
inline std::int32_t cut_save_write(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                                   std::int32_t* count) {
    if (--g_cut_save_writes_left <= 0) ::raise(SIGKILL);
    return CvnSdFileWrite(st, fd, data, length, count);
}

// Saves data over the file at path in a child process killed at the save's
// kill_at-th write (a file with a second name is saved in place, and its
// recovery record stays behind); true when the child was killed so.
inline bool cut_save(const std::string& path, const std::string& data, int kill_at) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        g_cut_save_writes_left = kill_at;
        std::string why;
        (void)cvn::sys::save_whole_file(path, data, why, &cut_save_write);
        ::_exit(0);
    }
    // A test that forks while its in-process server's threads run may get a
    // child that hangs on a lock one of them held at the fork (the sanitizer
    // runtime's allocator among them). Such a child is killed where it
    // stands: one more instant of a save cut short, which the save rule
    // must survive as well as the planned one.
    int status = 0;
    for (int waited_ms = 0;; waited_ms += 10) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (got < 0) return false;
        if (waited_ms == 30000) (void)::kill(pid, SIGKILL);
        ::usleep(10000);
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace cvn::test
