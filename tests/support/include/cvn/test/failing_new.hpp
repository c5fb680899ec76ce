// A global operator new that can be told to throw std::bad_alloc, for tests
// that show an allocation failure deep inside an export comes back as the
// library's out-of-memory status. Include this header in exactly one source
// file of a test program: it replaces the program's operator new and delete
// (every form), which then take memory from malloc.
#pragma once

#include <dlfcn.h>
#include <link.h>
#include <unwind.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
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
// this text count and can be refused. An allocation the C++ run time makes
// on a caller's behalf (a stream reading a line, a path split in parts)
// belongs to the first caller up the stack outside the run time.
inline std::atomic<const char*> g_new_module{nullptr};
// Only allocations of the thread that began the FailingNew count.
inline std::atomic<std::thread::id> g_new_thread{};

// Where a return address lies: the file of its module, and whether the
// code there runs for whoever called it, as the C++ run time's does.
struct CodeSite {
    const char* file = nullptr;
    bool run_time = false;
};

// True for the modules of the C++ run time.
inline bool cxx_run_time_module(const char* file) noexcept {
    if (file == nullptr) return false;
    const char* base = std::strrchr(file, '/');
    base = base == nullptr ? file : base + 1;
    for (const char* lib : {"libstdc++.", "libc++.", "libc++abi.", "libgcc_s.", "libunwind."}) {
        if (std::strncmp(base, lib, std::strlen(lib)) == 0) return true;
    }
    return false;
}

// True for a mangled name in namespace std or __gnu_cxx: a standard
// template made in one module and, being exported, also bound by the
// others (a string's growth made in the test program serves the library's
// strings too).
inline bool standard_library_name(const char* name) noexcept {
    if (name == nullptr || std::strncmp(name, "_Z", 2) != 0) return false;
    const char* p = name + 2;
    if (p[0] == 'S' && p[1] == 't') return true;
    if (*p != 'N') return false;
    ++p;
    while (*p == 'K' || *p == 'V' || *p == 'r' || *p == 'R' || *p == 'O') ++p;
    if (p[0] == 'S' && p[1] != '\0' && std::strchr("tabsiod", p[1]) != nullptr) return true;
    return std::strncmp(p, "9__gnu_cxx", 10) == 0;
}

inline CodeSite code_site(std::uintptr_t return_address) noexcept {
    // A return address may sit one past its call: look up the call itself.
    const std::uintptr_t pc = return_address - 1;
    Dl_info info{};
    void* entry = nullptr;
    if (dladdr1(reinterpret_cast<const void*>(pc), &info, &entry, RTLD_DL_SYMENT) == 0) return {};
    const auto* sym = static_cast<const ElfW(Sym)*>(entry);
    CodeSite site{info.dli_fname, cxx_run_time_module(info.dli_fname)};
    // dladdr names the nearest exported symbol below pc: it counts only
    // when pc lies inside it.
    const auto start = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    if (!site.run_time && sym != nullptr && pc >= start && pc - start < sym->st_size)
        site.run_time = standard_library_name(info.dli_sname);
    return site;
}

// The walk up the stack from operator new: it finds the frame that
// returns to `caller` (the direct caller) and goes on past the run time's
// frames to the first one outside it. It allocates nothing.
struct CallerWalk {
    std::uintptr_t caller = 0;
    bool found_caller = false;
    int frames = 0;
    const char* file = nullptr;  // the module the walk settled on, if any
};

inline _Unwind_Reason_Code caller_walk_step(_Unwind_Context* ctx, void* arg) {
    auto* walk = static_cast<CallerWalk*>(arg);
    // A generous bound: the run time rarely nests more than a few frames.
    if (++walk->frames > 64) return _URC_END_OF_STACK;
    const std::uintptr_t ip = _Unwind_GetIP(ctx);
    if (ip == 0) return _URC_END_OF_STACK;
    if (!walk->found_caller) {
        if (ip != walk->caller) return _URC_NO_REASON;
        walk->found_caller = true;
    }
    const CodeSite site = code_site(ip);
    if (site.run_time) return _URC_NO_REASON;
    walk->file = site.file;
    return _URC_NORMAL_STOP;
}

// The unwinder finds its tables on first use; done before any count starts
// so that none of it is charged to the code under test.
inline void warm_up_stack_walk() noexcept {
    static const bool warmed = [] {
        CallerWalk walk;  // no caller: the walk goes to the end of the stack
        (void)_Unwind_Backtrace(&caller_walk_step, &walk);
        return true;
    }();
    (void)warmed;
}

// The module an allocation is charged to: the direct caller's, or for a
// caller in the C++ run time, the first module up the stack outside it.
// Answers nullptr when the walk finds no such frame.
inline const char* charged_module(const void* caller) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    const CodeSite direct = code_site(address);
    if (!direct.run_time) return direct.file;
    CallerWalk walk;
    walk.caller = address;
    (void)_Unwind_Backtrace(&caller_walk_step, &walk);
    return walk.file;
}

inline bool counted_caller(const void* caller) noexcept {
    if (g_new_thread.load() != std::this_thread::get_id()) return false;
    const char* module = g_new_module.load();
    if (module == nullptr) return true;
    const char* file = charged_module(caller);
    return file != nullptr && std::strstr(file, module) != nullptr;
}

// While it lives, the (n+1)-th operator new call from now throws
// std::bad_alloc, and so does every one after it, until the scope ends.
// With `module`, only calls made from code of the library whose file name
// holds that text count (the library under test, not its test doubles);
// allocations of other threads never count.
class FailingNew {
public:
    explicit FailingNew(long n, const char* module = nullptr) noexcept {
        warm_up_stack_walk();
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

// Allocator functions in the caller's form of a session block (allocate,
// reallocate, free; style 0) as a C++ caller writes them: memory from
// operator new, so that under a FailingNew they throw std::bad_alloc
// instead of answering a status. The allocations are charged to the
// module that includes this header (the test program). Each block keeps
// its size in front of it, for the reallocation's copy.
inline constexpr std::size_t kNewBlockHead = alignof(std::max_align_t);

inline std::int32_t new_block_alloc(std::uint32_t size, void** block) {
    auto* raw = static_cast<unsigned char*>(::operator new(kNewBlockHead + size));
    std::memcpy(raw, &size, sizeof size);
    *block = raw + kNewBlockHead;
    return 0;
}

inline std::int32_t new_block_free(void* block) {
    if (block != nullptr) ::operator delete(static_cast<unsigned char*>(block) - kNewBlockHead);
    return 0;
}

inline std::int32_t new_block_realloc(std::uint32_t size, void** block) {
    void* fresh = nullptr;
    (void)new_block_alloc(size, &fresh);  // throws before the old block is touched
    if (*block != nullptr) {
        std::uint32_t old = 0;
        std::memcpy(&old, static_cast<unsigned char*>(*block) - kNewBlockHead, sizeof old);
        std::memcpy(fresh, *block, old < size ? old : size);
        (void)new_block_free(*block);
    }
    *block = fresh;
    return 0;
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
