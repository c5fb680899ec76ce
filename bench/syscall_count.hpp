// Counts the socket system calls (send, recv, poll and their vector forms)
// that the benchmark program makes, split into the client's side (threads
// that called mark_client_thread) and the server's (every other thread).
// The counting functions stand in for the C library's own for the whole
// program, the transport's and the test server's calls included, and pass
// every call on unchanged; benchmarks only, never linked into a library.
#pragma once

#include <cstdint>

namespace cvn::bench {

struct SyscallCounts {
    std::uint64_t client = 0;
    std::uint64_t server = 0;
};

// Calls from this thread count for the client from now on.
void mark_client_thread() noexcept;

// The calls counted so far.
SyscallCounts syscall_counts() noexcept;

}  // namespace cvn::bench
