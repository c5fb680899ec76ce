// The counting stand-ins for the socket calls. They are defined here without
// the system headers that declare them (whose checking wrappers would clash
// with a definition) and find the C library's own with dlsym(RTLD_NEXT).
// The program exports them, so that the shared libraries' calls come here
// too.
#include "syscall_count.hpp"

#include <dlfcn.h>
#include <sys/types.h>

#include <atomic>

struct pollfd;
struct msghdr;
struct iovec;

namespace {

std::atomic<std::uint64_t> g_client{0};
std::atomic<std::uint64_t> g_server{0};
thread_local bool t_client = false;

void count() noexcept {
    (t_client ? g_client : g_server).fetch_add(1, std::memory_order_relaxed);
}

template <typename Fn>
Fn real(const char* name) noexcept {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// Visible to the shared libraries although the build hides symbols by default.
#define CVN_BENCH_VISIBLE __attribute__((visibility("default")))

extern "C" {

CVN_BENCH_VISIBLE ssize_t send(int fd, const void* buf, size_t n, int flags) {
    static const auto fn = real<ssize_t (*)(int, const void*, size_t, int)>("send");
    count();
    return fn(fd, buf, n, flags);
}

CVN_BENCH_VISIBLE ssize_t recv(int fd, void* buf, size_t n, int flags) {
    static const auto fn = real<ssize_t (*)(int, void*, size_t, int)>("recv");
    count();
    return fn(fd, buf, n, flags);
}

CVN_BENCH_VISIBLE ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
    static const auto fn = real<ssize_t (*)(int, const struct msghdr*, int)>("sendmsg");
    count();
    return fn(fd, msg, flags);
}

CVN_BENCH_VISIBLE ssize_t writev(int fd, const struct iovec* iov, int n) {
    static const auto fn = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    count();
    return fn(fd, iov, n);
}

CVN_BENCH_VISIBLE int poll(struct pollfd* fds, unsigned long n, int timeout) {
    static const auto fn = real<int (*)(struct pollfd*, unsigned long, int)>("poll");
    count();
    return fn(fds, n, timeout);
}

}  // extern "C"

namespace cvn::bench {

void mark_client_thread() noexcept {
    t_client = true;
}

SyscallCounts syscall_counts() noexcept {
    return {g_client.load(std::memory_order_relaxed), g_server.load(std::memory_order_relaxed)};
}

}  // namespace cvn::bench
