// Status pair calls, heap memory, layer limits, the stubs and the spinlock.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cvnsys_mem.h"
#include "spinlock.hpp"

namespace {

// One export call with a given status pair (or NULL).
struct Call {
    const char* name;
    std::function<int32_t(CvnSdStatus*)> run;
    int32_t want;
};

// Each call runs once with a NULL pair and once with a pair: both return the
// code, and the pair holds {code, 0}.
void expect_codes(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(nullptr), c.want);
        // 77 in both fields makes an untouched pair show up: even a call that succeeds must
        // overwrite them, with {0, 0}.
        CvnSdStatus st{77, 77};
        EXPECT_EQ(c.run(&st), c.want);
        EXPECT_EQ(st.status, static_cast<uint32_t>(c.want));
        EXPECT_EQ(st.syserr, 0u);
    }
}

TEST(MemoryCalls, BadArgumentsAndStubsGiveTheirCodes) {
    void* out = nullptr;
    uint32_t u = 0;
    char buf[4];
    expect_codes({
        {"alloc size 0", [&](CvnSdStatus* s) { return CvnSdMemAlloc(s, 0, 0, &out); }, CVNSD_BAD_ARG},
        {"alloc NULL out", [&](CvnSdStatus* s) { return CvnSdMemAlloc(s, 0, 16, nullptr); }, CVNSD_BAD_ARG},
        {"realloc size 0", [&](CvnSdStatus* s) { return CvnSdMemRealloc(s, 0, nullptr, &out); },
         CVNSD_BAD_ARG},
        {"realloc NULL out", [&](CvnSdStatus* s) { return CvnSdMemRealloc(s, 8, nullptr, nullptr); },
         CVNSD_BAD_ARG},
        {"free NULL", [&](CvnSdStatus* s) { return CvnSdMemFree(s, nullptr); }, CVNSD_BAD_ARG},
        {"copy NULL dst", [&](CvnSdStatus* s) { return CvnSdMemCopy(s, nullptr, buf, 1); }, CVNSD_BAD_ARG},
        {"copy NULL src", [&](CvnSdStatus* s) { return CvnSdMemCopy(s, buf, nullptr, 1); }, CVNSD_BAD_ARG},
        {"copy length 0", [&](CvnSdStatus* s) { return CvnSdMemCopy(s, buf, buf + 1, 0); }, 0},
        {"clear NULL", [&](CvnSdStatus* s) { return CvnSdMemClear(s, nullptr, 1); }, CVNSD_BAD_ARG},
        {"clear length 0", [&](CvnSdStatus* s) { return CvnSdMemClear(s, buf, 0); }, 0},
        {"page size NULL", [&](CvnSdStatus* s) { return CvnSdPageSizeGet(s, nullptr); }, CVNSD_BAD_ARG},
        {"max alloc NULL", [&](CvnSdStatus* s) { return CvnSdMaxAllocGet(s, nullptr); }, CVNSD_BAD_ARG},
        {"max align NULL", [&](CvnSdStatus* s) { return CvnSdMaxAlignGet(s, nullptr); }, CVNSD_BAD_ARG},
        {"page size", [&](CvnSdStatus* s) { return CvnSdPageSizeGet(s, &u); }, 0},
        {"mem init", [&](CvnSdStatus* s) { return CvnSdMemInit(s); }, 0},
        {"mem term", [&](CvnSdStatus* s) { return CvnSdMemTerm(s); }, 0},
        {"pool init", [&](CvnSdStatus* s) { return CvnSdMemPoolInit(s); }, 0},
        {"pool term", [&](CvnSdStatus* s) { return CvnSdMemPoolTerm(s); }, 0},
        {"fixed pool init", [&](CvnSdStatus* s) { return CvnSdMemPoolFixedInit(s, 1, 2); },
         CVNSD_NOT_SUPPORTED},
        {"fixed pool term", [&](CvnSdStatus* s) { return CvnSdMemPoolFixedTerm(s); }, CVNSD_NOT_SUPPORTED},
        {"fixed alloc", [&](CvnSdStatus* s) { return CvnSdMemFixedAlloc(s, &out); }, CVNSD_NOT_SUPPORTED},
        {"fixed free", [&](CvnSdStatus* s) { return CvnSdMemFixedFree(s, out); }, CVNSD_NOT_SUPPORTED},
        {"string load", [&](CvnSdStatus* s) { return CvnSdUIResStringLoad(s, 1, buf); }, CVNSD_NOT_SUPPORTED},
        {"string alloc load", [&](CvnSdStatus* s) { return CvnSdUIResStringAllocLoad(s); },
         CVNSD_NOT_SUPPORTED},
        {"sleep 0", [&](CvnSdStatus* s) { return CvnSdSleep(s, 0); }, 0},
    });
}

TEST(MemoryCalls, FailedCallsWriteNoOutput) {
    // A made-up address that is compared but not dereferenced: a refused call that wrote NULL or a
    // block would change it.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(CvnSdMemAlloc(nullptr, 0, 0, &out), CVNSD_BAD_ARG);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));

    void* block = nullptr;
    ASSERT_EQ(CvnSdMemRealloc(nullptr, 16, nullptr, &block), 0);  // NULL old block allocates
    std::memset(block, 0x5A, 16);
    void* again = block;
    // Size 0 is refused rather than treated as a free, so block is still owned here and can be
    // passed to the next call.
    EXPECT_EQ(CvnSdMemRealloc(nullptr, 0, block, &again), CVNSD_BAD_ARG);
    EXPECT_EQ(again, block);  // the block is kept
    // Once this succeeds the data may have moved and block is no longer valid, so only again is
    // read and freed from here on. Byte 15 is the last of the old 16.
    ASSERT_EQ(CvnSdMemRealloc(nullptr, 4096, block, &again), 0);
    EXPECT_EQ(static_cast<unsigned char*>(again)[15], 0x5A);
    EXPECT_EQ(CvnSdMemFree(nullptr, again), 0);
}

TEST(MemoryCalls, CopyHandlesOverlapAndClearZeroes) {
    char buf[] = "abcdefgh";
    // The source starts below the destination and overlaps it: abcde lands at index 2, giving ab +
    // abcde + h. A plain front-to-back byte copy would read bytes it had already written and give
    // abababah.
    ASSERT_EQ(CvnSdMemCopy(nullptr, buf + 2, buf, 5), 0);
    EXPECT_STREQ(buf, "ababcdeh");
    // Overlap the other way: the five bytes bcdeh move to the front and the old tail deh stays,
    // giving bcdehdeh. Here a back-to-front copy would go wrong.
    ASSERT_EQ(CvnSdMemCopy(nullptr, buf, buf + 3, 5), 0);
    EXPECT_STREQ(buf, "bcdehdeh");
    ASSERT_EQ(CvnSdMemClear(nullptr, buf + 1, 3), 0);
    // Compared over all 8 bytes, because a string comparison would stop at the first zero byte and
    // miss the untouched hdeh.
    EXPECT_EQ(std::memcmp(buf, "b\0\0\0hdeh", 8), 0);
}

TEST(MemoryCalls, LimitsAreThoseOfTheLayer) {
    uint32_t page = 0, max_alloc = 0, max_align = 0;
    EXPECT_EQ(CvnSdPageSizeGet(nullptr, &page), 0);
    EXPECT_EQ(page, static_cast<uint32_t>(::sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(CvnSdMaxAllocGet(nullptr, &max_alloc), 0);
    EXPECT_EQ(max_alloc, 0xFFFFFFE0u);
    EXPECT_EQ(CvnSdMaxAlignGet(nullptr, &max_align), 0);
    EXPECT_EQ(max_align, 8u);
}

TEST(StatusPair, InitTermAndLastError) {
    EXPECT_EQ(CvnSdInit(nullptr), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdTerm(nullptr), CVNSD_BAD_ARG);
    CvnSdStatus* st = nullptr;
    ASSERT_EQ(CvnSdInit(&st), 0);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->status, 0u);
    EXPECT_EQ(st->syserr, 0u);

    st->status = CVNSD_FILE_OPEN;
    st->syserr = 13;
    struct Case {
        const char* name;
        uint32_t size;
        const char* want_text;  // NULL: the buffer is left as it was
        // When false, NULL is passed for the number and out keeps its 0, which also shows that the
        // number is optional.
        bool with_out;
    };
    // The size counts the terminator: 8 has room for the whole of 13, 2 for one digit and the
    // zero, and 1 for no digit, so the text is left alone while the number still arrives.
    const Case cases[] = {
        {"text and number", 8, "13", true},
        {"size 1 writes only the number", 1, nullptr, true},
        {"size 0", 0, nullptr, false},
        {"text cut to fit", 2, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[8] = "xxxxxxx";
        uint32_t out = 0;
        EXPECT_EQ(CvnSdLastErrGet(st, c.size, buf, c.with_out ? &out : nullptr), 0);
        EXPECT_STREQ(buf, c.want_text != nullptr ? c.want_text : "xxxxxxx");
        EXPECT_EQ(out, c.with_out ? 13u : 0u);
        EXPECT_EQ(st->status, CVNSD_FILE_OPEN);  // read, not written
        EXPECT_EQ(st->syserr, 13u);
    }
    st->syserr = 0xFFFFFFFF;  // printed as a signed number, bounded by the size
    char small[3] = "zz";
    // Three bytes hold -1 and its terminator exactly; an unsigned print would be 4294967295, cut
    // to 42.
    EXPECT_EQ(CvnSdLastErrGet(st, sizeof small, small, nullptr), 0);
    EXPECT_STREQ(small, "-1");
    EXPECT_EQ(CvnSdLastErrGet(nullptr, 8, small, nullptr), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdTerm(st), 0);
}

// Spinlock hooks for single-thread contention: the "other holder" lets go
// after a number of busy reads or sleeps.
struct Contention {
    CvnSdSpinlock* lock = nullptr;
    int release_after_relax = -1;  // -1: never
    int release_after_sleep = -1;
    int relaxes = 0;
    std::vector<uint32_t> sleeps;

    // The hooks are captureless lambdas that find their state through ctx, so this object must
    // stay in place until the acquire call that uses them has returned.
    cvn::sys::SpinHooks hooks() {
        cvn::sys::SpinHooks h;
        h.ctx = this;
        h.relax = [](void* ctx) {
            auto* c = static_cast<Contention*>(ctx);
            if (++c->relaxes == c->release_after_relax) CvnSdSpinlockRelease(nullptr, c->lock);
        };
        h.sleep = [](void* ctx, CvnSdStatus*, uint32_t ms) {
            auto* c = static_cast<Contention*>(ctx);
            c->sleeps.push_back(ms);
            if (static_cast<int>(c->sleeps.size()) == c->release_after_sleep)
                CvnSdSpinlockRelease(nullptr, c->lock);
        };
        return h;
    }
};

TEST(Spinlock, InitSetsSpinCountAndRecursionCounts) {
    alignas(8) CvnSdSpinlock lock;
    // Fills every byte with garbage first, so the zeros and the 256 checked below can only come
    // from the init call.
    std::memset(&lock, 0xEE, sizeof lock);
    CvnSdSpinlockInit(nullptr, &lock);
    EXPECT_EQ(lock.lock, 0u);
    EXPECT_EQ(lock.owner, 0u);
    EXPECT_EQ(lock.recursion, 0);
    EXPECT_EQ(int32_t{lock.spin_count}, 256);
    EXPECT_EQ(std::memcmp(lock.reserved, "\0\0\0\0", 4), 0);

    CvnSdSpinlockAcquire(nullptr, &lock, 7);
    // The same owner number gets in again without waiting and raises recursion to 2, so it takes
    // two releases to free the lock. Another owner number here would wait with nobody to release
    // it.
    CvnSdSpinlockAcquire(nullptr, &lock, 7);
    EXPECT_EQ(lock.lock, 1u);
    EXPECT_EQ(lock.owner, 7u);
    EXPECT_EQ(lock.recursion, 2);
    CvnSdSpinlockRelease(nullptr, &lock);
    EXPECT_EQ(lock.lock, 1u);  // first release leaves it held
    EXPECT_EQ(lock.recursion, 1);
    CvnSdSpinlockRelease(nullptr, &lock);
    EXPECT_EQ(lock.lock, 0u);
    EXPECT_EQ(lock.owner, 0u);
    EXPECT_EQ(int32_t{lock.spin_count}, 256);  // uncontended: no adaptation

    CvnSdSpinlockInit(nullptr, nullptr);  // NULL records are ignored
    CvnSdSpinlockAcquire(nullptr, nullptr, 1);
    CvnSdSpinlockRelease(nullptr, nullptr);
}

TEST(Spinlock, SpinCountAdaptsWithinItsBounds) {
    struct Case {
        const char* name;
        int32_t start;
        int release_after_relax;
        int release_after_sleep;
        int32_t want_count;
        std::vector<uint32_t> want_sleeps;
    };
    // One contended acquire moves the count by at most one: up if spinning was enough (256 to
    // 257), down if it had to sleep (256 to 255), and kept within 0 and 512. Three sleeps still
    // take off just one, so 2 becomes 1.
    const Case cases[] = {
        {"spun, never slept", 256, 5, -1, 257, {}},    {"spun at the cap", 512, 3, -1, 512, {}},
        {"slept once", 256, -1, 1, 255, {1}},          {"slept at the floor", 0, -1, 1, 0, {1}},
        {"slept three times", 2, -1, 3, 1, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alignas(8) CvnSdSpinlock lock;
        CvnSdSpinlockInit(nullptr, &lock);
        lock.spin_count = c.start;
        // Owner 1 takes the free lock, which leaves the count at its start value, so that owner 2
        // finds it held.
        CvnSdSpinlockAcquire(nullptr, &lock, 1);
        Contention k;
        k.lock = &lock;
        k.release_after_relax = c.release_after_relax;
        k.release_after_sleep = c.release_after_sleep;
        // Owner 2 waits on the same thread, and the hooks release owner 1's hold from inside this
        // call. A case with both release counts at -1 would not return.
        cvn::sys::spinlock_acquire(nullptr, &lock, 2, k.hooks());
        EXPECT_EQ(lock.lock, 1u);
        EXPECT_EQ(lock.owner, 2u);
        EXPECT_EQ(lock.recursion, 1);
        EXPECT_EQ(int32_t{lock.spin_count}, c.want_count);
        EXPECT_EQ(k.sleeps, c.want_sleeps);
    }
}

TEST(Spinlock, KeepsTwoThreadsApart) {
    alignas(8) CvnSdSpinlock lock;
    CvnSdSpinlockInit(nullptr, &lock);
    long counter = 0;  // guarded by the lock only
    // The two threads must pass different owner numbers: with the same one the lock would take the
    // second thread for a recursive holder and let both in.
    auto work = [&](uint32_t owner) {
        for (int i = 0; i < 20000; ++i) {
            CvnSdSpinlockAcquire(nullptr, &lock, owner);
            CvnSdSpinlockAcquire(nullptr, &lock, owner);  // recursive
            // A plain increment, so two threads inside at once could lose counts and the total
            // would fall short of 2 x 20000.
            ++counter;
            CvnSdSpinlockRelease(nullptr, &lock);
            CvnSdSpinlockRelease(nullptr, &lock);
        }
    };
    std::thread a(work, 1), b(work, 2);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(lock.lock, 0u);
    // How often the threads collide varies from run to run, so only the bounds of the count can be
    // checked.
    EXPECT_GE(int32_t{lock.spin_count}, 0);
    EXPECT_LE(int32_t{lock.spin_count}, 512);
}

}  // namespace
