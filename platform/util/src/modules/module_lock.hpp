// The machine-wide lock "MODSHSEM" of the module registry. It is a record
// lock on a small owner-only file of the user's runtime folder
// (cvn::sys::named_object_path): the kernel drops it when its holder dies,
// so a process killed inside a registry change never blocks the libraries
// that load after it. Byte 0 is the lock itself; every process whose
// registry is open keeps a shared lock on byte 1, which tells the first
// process to arrive that whatever the segment holds was left by processes
// that are gone.
#pragma once

#include <mutex>
#include <string>

namespace cvn::util {

class MachineLock {
public:
    MachineLock() = default;
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    // Opens or creates the file (owner-only). Gives 0 or an errno; EACCES
    // when a file of that name belongs to another user or is open to others.
    int open(const std::string& path);
    // Takes the lock and joins the processes that use the registry; alone is
    // set when no other process had joined. Returns holding the lock (0), or
    // an errno without it.
    int attach(bool& alone);
    // Takes and frees the lock, waiting without limit. Threads of one
    // process take it one at a time.
    int acquire();
    void release();
    // Leaves: the last process to leave removes the name. Idempotent.
    void close();

private:
    int reopen();
    std::string name_;
    int fd_ = -1;
    bool attached_ = false;
    std::mutex gate_;  // the record lock belongs to the open file, not the thread
};

}  // namespace cvn::util
