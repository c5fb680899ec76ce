// A global operator new that can be told to throw std::bad_alloc, for tests
// that show an allocation failure deep inside an export comes back as the
// library's out-of-memory status. Include this header in exactly one source
// file of a test program: it replaces the program's operator new and delete
// (every form), which then take memory from malloc.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace cvn::test {

// Allocations still allowed before the next one throws; negative: never throws.
inline std::atomic<long> g_new_allowance{-1};
// Allocations refused since the last FailingNew began.
inline std::atomic<long> g_new_refused{0};
// When set, only allocations called from a module whose file name holds
// this text count and can be refused.
inline std::atomic<const char*> g_new_module{nullptr};
// Only allocations of the thread that began the FailingNew count.
inline std::atomic<std::thread::id> g_new_thread{};

// While it lives, the (n+1)-th operator new call from now throws
// std::bad_alloc, and so does every one after it, until the scope ends.
// With `module`, only calls made from code of the library whose file name
// holds that text count (the library under test, not its test doubles);
// allocations of other threads never count.
class FailingNew {
public:
    explicit FailingNew(long n, const char* module = nullptr) noexcept {
        g_new_refused.store(0);
        g_new_module.store(module);
        g_new_thread.store(std::this_thread::get_id());
        g_new_allowance.store(n);
    }
    ~FailingNew() {
        g_new_allowance.store(-1);
        g_new_module.store(nullptr);
    }
    FailingNew(const FailingNew&) = delete;
    FailingNew& operator=(const FailingNew&) = delete;
    // True when an allocation was refused while it lived.
    static bool refused() noexcept { return g_new_refused.load() != 0; }
};

// Runs call() with the first allocation `module` makes refused, then the
// second, and so on, until a run is allowed all it needs; check(answer,
// refused, allowed) sees every run. Answers how many runs were refused, or
// -1 when no run finished within `limit` runs.
template <class Call, class Check>
int refuse_each_allocation(const char* module, Call&& call, Check&& check, long limit = 400) {
    int refusals = 0;
    for (long allowed = 0; allowed < limit; ++allowed) {
        bool refused = false;
        auto answer = [&] {
            FailingNew fail(allowed, module);
            auto a = call();
            refused = FailingNew::refused();
            return a;
        }();
        check(answer, refused, allowed);
        if (!refused) return refusals;
        ++refusals;
    }
    return -1;
}

inline bool counted_caller(const void* caller) noexcept {
    if (g_new_thread.load() != std::this_thread::get_id()) return false;
    const char* module = g_new_module.load();
    if (module == nullptr) return true;
    Dl_info info{};
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, module) != nullptr;
}

inline void* failing_new_allocate(std::size_t n, std::size_t align, const void* caller) {
    long left = g_new_allowance.load();
    while (left >= 0 && counted_caller(caller)) {
        if (left == 0) {
            g_new_refused.fetch_add(1);
            throw std::bad_alloc();
        }
        if (g_new_allowance.compare_exchange_weak(left, left - 1)) break;
    }
    if (n == 0) n = 1;
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(n);
    } else {
        n = (n + align - 1) / align * align;
        p = std::aligned_alloc(align, n);
    }
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace cvn::test

// Seen by the whole process (the test programs build with hidden
// visibility), so that the libraries under test allocate through them too.
#define CVN_TEST_NEW_API __attribute__((visibility("default")))

CVN_TEST_NEW_API void* operator new(std::size_t n) {
    return cvn::test::failing_new_allocate(n, 0, __builtin_return_address(0));
}
CVN_TEST_NEW_API void* operator new[](std::size_t n) {
    return cvn::test::failing_new_allocate(n, 0, __builtin_return_address(0));
}
CVN_TEST_NEW_API void* operator new(std::size_t n, std::align_val_t a) {
    return cvn::test::failing_new_allocate(n, static_cast<std::size_t>(a), __builtin_return_address(0));
}
CVN_TEST_NEW_API void* operator new[](std::size_t n, std::align_val_t a) {
    return cvn::test::failing_new_allocate(n, static_cast<std::size_t>(a), __builtin_return_address(0));
}
CVN_TEST_NEW_API void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return cvn::test::failing_new_allocate(n, 0, __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
CVN_TEST_NEW_API void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return cvn::test::failing_new_allocate(n, 0, __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
CVN_TEST_NEW_API void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return cvn::test::failing_new_allocate(n, static_cast<std::size_t>(a), __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
CVN_TEST_NEW_API void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return cvn::test::failing_new_allocate(n, static_cast<std::size_t>(a), __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
CVN_TEST_NEW_API void operator delete(void* p) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete[](void* p) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
CVN_TEST_NEW_API void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
