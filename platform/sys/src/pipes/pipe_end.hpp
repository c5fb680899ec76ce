// What a pipe handle names: one end of a byte stream with a descriptor to
// read and write. Anonymous pipe ends, client ends of named pipes, server
// ends of named pipes and the console's standard handles are pipe ends.
#pragma once

#include <unistd.h>

#include <memory>

#include "handle_table.hpp"

namespace cvn::sys {

class PipeEnd : public HandleObject {
public:
    PipeEnd() : HandleObject(HandleKind::Pipe) {}
    // The descriptor to read and write, or -1 (a server end with no client).
    virtual int io_fd() = 0;
    // Releases the end; gives 0 or an errno.
    virtual int close_end() = 0;
};

// A plain descriptor; owned ones are closed with the end, borrowed ones
// (the standard handles) are not.
class FdEnd final : public PipeEnd {
public:
    FdEnd(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FdEnd() override { (void)close_end(); }
    int io_fd() override { return fd_; }
    int close_end() override {
        int err = 0;
        if (owned_ && fd_ >= 0 && ::close(fd_) != 0) err = errno;
        fd_ = -1;
        return err;
    }

private:
    int fd_;
    bool owned_;
};

// The descriptor behind a pipe handle (tests use it to change a pipe's
// blocking mode); -1 when the handle names no pipe end.
int pipe_fd(CvnSdHandle handle);

}  // namespace cvn::sys
