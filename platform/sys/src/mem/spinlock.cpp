// Recursive spinlock: atomic exchange on the lock word to take it, an
// adaptive spin budget (0 to 512) before sleeping, and release stores so
// that the holder's writes are seen by the next holder.
#include "spinlock.hpp"

#include <cstddef>
#include <cstring>

namespace cvn::sys {
namespace {

// The record is byte-packed; its u32 words sit at offsets 0 and 4 and are
// reached through plain pointers for the atomic builtins.
std::uint32_t* lock_word(CvnSdSpinlock* l) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(l) +
                                            offsetof(CvnSdSpinlock, lock));
}
std::uint32_t* owner_word(CvnSdSpinlock* l) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(l) +
                                            offsetof(CvnSdSpinlock, owner));
}

// The spin count is a tuning hint read by waiters and changed by the holder.
std::int32_t spin_count(const CvnSdSpinlock* l) {
    std::int32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(l) + offsetof(CvnSdSpinlock, spin_count),
                sizeof v);
    return v;
}
void set_spin_count(CvnSdSpinlock* l, std::int32_t v) {
    std::memcpy(reinterpret_cast<unsigned char*>(l) + offsetof(CvnSdSpinlock, spin_count), &v, sizeof v);
}

bool try_take(CvnSdSpinlock* l) {
    return __atomic_exchange_n(lock_word(l), 1u, __ATOMIC_ACQUIRE) == 0;
}

void become_owner(CvnSdSpinlock* l, std::uint32_t owner) {
    __atomic_store_n(owner_word(l), owner, __ATOMIC_RELAXED);
    l->recursion = 1;
}

void sleep_ms(void*, CvnSdStatus* st, std::uint32_t ms) {
    (void)CvnSdSleep(st, ms);
}

void cpu_relax(void*) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

void spinlock_acquire(CvnSdStatus* st, CvnSdSpinlock* l, std::uint32_t owner, const SpinHooks& hooks) {
    if (try_take(l)) {
        become_owner(l, owner);
        return;
    }
    // Only the holder can have written its own id, so this read cannot
    // mistake another thread's hold for ours.
    if (__atomic_load_n(owner_word(l), __ATOMIC_RELAXED) == owner) {
        ++l->recursion;
        return;
    }
    std::int32_t n = spin_count(l);
    double delay = 1.0;
    bool slept = false;
    for (;;) {
        while (n != 0 && __atomic_load_n(lock_word(l), __ATOMIC_RELAXED) == 1) {
            if (hooks.relax != nullptr) hooks.relax(hooks.ctx);
            --n;
        }
        if (try_take(l)) break;
        if (n != 0) {
            --n;
            continue;
        }
        hooks.sleep(hooks.ctx, st, static_cast<std::uint32_t>(delay));
        delay *= 1.00001;
        if (delay > 1000.0) delay = 1000.0;
        slept = true;
        n = spin_count(l);
    }
    become_owner(l, owner);
    std::int32_t count = spin_count(l);
    if (!slept) {
        if (count < kSpinCountMax) ++count;
    } else if (count > 0) {
        --count;
    }
    set_spin_count(l, count);
}

}  // namespace cvn::sys

CVNSYS_API void CvnSdSpinlockInit(CvnSdStatus* /*st*/, CvnSdSpinlock* lock) {
    if (lock == nullptr) return;
    std::memset(lock, 0, sizeof *lock);
    lock->spin_count = cvn::sys::kSpinCountStart;
}

CVNSYS_API void CvnSdSpinlockAcquire(CvnSdStatus* st, CvnSdSpinlock* lock, uint32_t owner) {
    if (lock == nullptr) return;
    static constexpr cvn::sys::SpinHooks kHooks{nullptr, cvn::sys::sleep_ms, cvn::sys::cpu_relax};
    cvn::sys::spinlock_acquire(st, lock, owner, kHooks);
}

CVNSYS_API void CvnSdSpinlockRelease(CvnSdStatus* /*st*/, CvnSdSpinlock* lock) {
    if (lock == nullptr) return;
    if (lock->recursion > 1) {
        --lock->recursion;
        return;
    }
    lock->recursion = 0;
    // Owner id first, then the lock word, both as release stores: the next
    // holder sees every write made under the lock.
    __atomic_store_n(cvn::sys::owner_word(lock), 0u, __ATOMIC_RELEASE);
    __atomic_store_n(cvn::sys::lock_word(lock), 0u, __ATOMIC_RELEASE);
}
