// System and application config records (kinds 70 and 71) from a live
// registry, and the utility layer's machine reports.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config_report.hpp"
#include "cvn/test/support.hpp"
#include "cvnutil_config.h"
#include "cvnutil_diag.h"
#include "memory_source.hpp"
#include "version_record.hpp"

using cvn::util::ModuleRegistry;
using u64 = std::uint64_t;

namespace {

// Copies the four bytes out because many record offsets are odd (109, 569), where reading through
// a cast pointer would be misaligned. The value takes the machine's own byte order. Nothing checks
// the range, so off + 4 must stay within the buffer.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t off) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

// Reads up to the first zero byte, not to a field width. The buffers start out as 0xAA, so a text
// field written without its terminator would run on into the bytes after it and fail the
// comparison.
std::string text_at(const std::vector<std::uint8_t>& b, std::size_t off) {
    return std::string(reinterpret_cast<const char*>(b.data() + off));
}

// Enters n modules with the paths /CVN/LIB0.SO, /CVN/LIB1.SO and so on, each with its own marker
// 0x1000 + i, so that a test can tell from a record which entry it reads. The ASSERT ends only
// this helper; the calling test carries on.
void enter_modules(ModuleRegistry& r, int n) {
    const std::uint16_t num = 34;
    const NxVersionRecord v = cvn::util::make_version(&num, nullptr);
    for (int i = 0; i < n; ++i) {
        const std::string path = "/CVN/LIB" + std::to_string(i) + ".SO";
        ASSERT_EQ(r.enter(&path, v, 0x1000u + static_cast<std::uint32_t>(i)).code(), 0);
    }
}

// Stands in for the host's callback that fills the host area. The 11 bytes are four binary ones,
// the six letters of TCP/IP and the literal's terminating zero. The T is no hex digit, so it ends
// the \x04 escape.
void host_fill(void* area) {
    std::memcpy(area, "\x01\x02\x03\x04TCP/IP", 11);
}

// An entry takes 238 bytes after a fixed part of 573 (system) or 66 (application), and room for
// one entry is kept even with no modules. So 0 and 1 modules both give 573 + 238 = 811 and 66 +
// 238 = 304, and the size grows only from the second module on.
TEST(ConfigReport, SizesFollowTheRegistry) {
    const struct {
        int modules;
        std::uint32_t sys, app;
    } kCases[] = {{0, 811, 304}, {1, 811, 304}, {2, 573 + 476, 66 + 476}, {3, 573 + 714, 66 + 714}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.modules);
        cvn::test::Sandbox box;
        ModuleRegistry r;
        enter_modules(r, c.modules);
        EXPECT_EQ(cvn::util::sys_cfg_size(r.count(true)), c.sys);
        EXPECT_EQ(cvn::util::app_cfg_size(r.count(false)), c.app);

        // The 0xAA fill makes any byte the filler neither writes nor clears visible in the checks
        // below.
        std::vector<std::uint8_t> sys(c.sys, 0xAA);
        cvn::util::fill_sys_cfg(r, c.sys, sys.data(), nullptr);
        // The count sits in the last four bytes of the fixed part: 569 + 4 = 573, where the first
        // entry begins. In the application record it is likewise 62 + 4 = 66.
        EXPECT_EQ(u32_at(sys, 569), static_cast<std::uint32_t>(c.modules));  // module count
        std::vector<std::uint8_t> app(c.app, 0xAA);
        cvn::util::fill_app_cfg(r, c.app, app.data());
        EXPECT_EQ(u32_at(app, 62), static_cast<std::uint32_t>(c.modules));
        for (int i = 0; i < c.modules; ++i) {
            const std::string path = "/CVN/LIB" + std::to_string(i) + ".SO";
            EXPECT_EQ(text_at(sys, 573 + 238 * i), path);
            EXPECT_EQ(u32_at(sys, 573 + 238 * i + 230), 0x1000u + i);  // marker word
            EXPECT_EQ(u32_at(sys, 573 + 238 * i + 234), 1u);           // use count
            EXPECT_EQ(text_at(app, 66 + 238 * i), path);
        }
        // With no modules the size still covers one entry, so those 238 bytes must have been
        // cleared from 0xAA although no module fills them.
        if (c.modules == 0) {  // the one entry slot stays zero
            EXPECT_EQ(std::vector<std::uint8_t>(sys.begin() + 573, sys.end()),
                      std::vector<std::uint8_t>(238, 0));
        }
        // Leaves the modules from the highest number down. leave() answers how many remain, so
        // with three modules it gives 2, 1 and then 0, which ends the loop. is_open() comes first
        // so that a closed registry is not asked to leave anything.
        while (r.is_open() && r.leave("/CVN/LIB" + std::to_string(r.count(false) - 1) + ".SO") > 0) {
        }
    }
}

TEST(ConfigReport, SystemRecordFields) {
    cvn::test::Sandbox box;
    // Without a value of its own, PEVRAMSGPATH must be reported as PEVRAPATH plus \bin, flagged as
    // a default. Both variables are set after the sandbox is built, because the sandbox sets
    // PEVRAPATH too; they are undone in reverse order.
    cvn::test::ScopedEnv msg("PEVRAMSGPATH", std::nullopt);
    cvn::test::ScopedEnv pevra("PEVRAPATH", "C:\\CVN");
    ModuleRegistry r;
    enter_modules(r, 1);
    std::vector<std::uint8_t> rec(811, 0xAA);
    cvn::util::fill_sys_cfg(r, 811, rec.data(), nullptr);
    EXPECT_EQ(cvn::test::to_hex(rec.data(), 8), "05 00 00 00 02 00 00 00");  // 5.0.2, module number 0
    EXPECT_EQ(text_at(rec, 8), "5.0.2 Patch13 (10/05/00)");
    EXPECT_NE(u32_at(rec, 109), 0u);                                            // calendar time
    EXPECT_EQ(std::vector<std::uint8_t>(rec.begin() + 131, rec.begin() + 196),  // host area
              std::vector<std::uint8_t>(65, 0));
    // Two settings are listed in slots of 123 bytes: a 61-byte name, a 61-byte value and a
    // one-byte flag. The first slot starts at 200, so its value is at 261 and its flag at 322; the
    // second starts at 323.
    EXPECT_EQ(u32_at(rec, 196), 2u);
    EXPECT_EQ(text_at(rec, 200), "PEVRAPATH");
    EXPECT_EQ(text_at(rec, 261), "C:\\CVN");
    EXPECT_EQ(rec[322], 0);  // from the environment
    EXPECT_EQ(text_at(rec, 323), "PEVRAMSGPATH");
    EXPECT_EQ(text_at(rec, 384), "C:\\CVN\\bin");
    EXPECT_EQ(rec[445], 1);  // a default
    // The third slot, 446 to 568, is unused and must be zero. It ends where the module count
    // begins: 200 + 3 * 123 = 569.
    EXPECT_EQ(std::vector<std::uint8_t>(rec.begin() + 446, rec.begin() + 569),
              std::vector<std::uint8_t>(123, 0));

    // Fills the same buffer again, now with a callback, which receives the area at offset 131. Its
    // four binary bytes land at 131 to 134 and its text at 135.
    cvn::util::fill_sys_cfg(r, 811, rec.data(), host_fill);
    EXPECT_EQ(cvn::test::to_hex(rec.data() + 131, 4), "01 02 03 04");
    EXPECT_EQ(text_at(rec, 135), "TCP/IP");
    EXPECT_EQ(r.leave("/CVN/LIB0.SO"), 0);
}

// A buffer one byte short gets no partial record: the filler clears exactly the bytes it was given
// and writes nothing else. Since host_fill is passed too, the all-zero result also shows that none
// of its bytes end up in the buffer.
TEST(ConfigReport, BufferTooSmallStaysCleared) {
    cvn::test::Sandbox box;
    ModuleRegistry r;
    enter_modules(r, 2);
    for (bool system : {true, false}) {
        SCOPED_TRACE(system ? "system" : "application");
        // Two modules need 573 + 2 * 238 = 1049 bytes for the system record and 66 + 2 * 238 = 542
        // for the application record.
        const std::uint32_t size = (system ? 1049u : 542u) - 1;
        std::vector<std::uint8_t> rec(size, 0xAA);
        if (system) {
            cvn::util::fill_sys_cfg(r, size, rec.data(), host_fill);
        } else {
            cvn::util::fill_app_cfg(r, size, rec.data());
        }
        EXPECT_EQ(rec, std::vector<std::uint8_t>(size, 0));
    }
    EXPECT_EQ(r.leave("/CVN/LIB0.SO"), 1);
    EXPECT_EQ(r.leave("/CVN/LIB1.SO"), 0);
}

// This machine's total physical memory as the kernel reports it, in KB.
std::uint64_t meminfo_total_kb() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    // Stays 0 if the file can't be opened, which the caller's ASSERT_GT then catches. The loop
    // reads a key and its number from each line, skips the unit up to the line end, and stops with
    // the number that belongs to MemTotal.
    std::uint64_t kb = 0;
    while (meminfo >> key >> kb && key != "MemTotal:") meminfo.ignore(64, '\n');
    return kb;
}

TEST(MachineReports, OSResourcesCarryMemoryInKB) {
    std::uint32_t size = 0;
    nxGetOSResourcesSize(&size);
    ASSERT_GE(size, 893u);
    std::vector<std::uint8_t> rec(size, 0xAA);
    nxGetOSResources(size, reinterpret_cast<CvnSdOSResources*>(rec.data()));
    const std::uint64_t total_kb = meminfo_total_kb();
    ASSERT_GT(total_kb, 0u);
    EXPECT_EQ(u32_at(rec, 213), total_kb);                          // total physical memory, KB
    // One operand is widened to 64 bits, so the sum can't wrap around before it is compared.
    EXPECT_EQ(u64{u32_at(rec, 217)} + u32_at(rec, 221), total_kb);  // used + free
    CvnSdPhysMemInfo kb{};
    const std::uint32_t free_kb = nxGetPhysMemInfo(&kb);
    // The braces copy the field into a temporary, so the macro binds its reference to that copy
    // and not to the field inside the structure.
    EXPECT_EQ(std::uint32_t{kb.total}, total_kb);
    EXPECT_EQ(free_kb, std::uint32_t{kb.free});
    EXPECT_EQ(nxGetPhysMemInfo(nullptr), 0u);

    // One byte less than the reported size must give a cleared buffer, not a shortened record.
    std::vector<std::uint8_t> small(size - 1, 0xAA);
    nxGetOSResources(size - 1, reinterpret_cast<CvnSdOSResources*>(small.data()));
    EXPECT_EQ(small, std::vector<std::uint8_t>(size - 1, 0));

    EXPECT_EQ(nxGetAvailVirtMem(nullptr), -1);
    // Starts at a non-zero value so that the check below can tell that a failed query has set the
    // result to 0 and not merely left it alone.
    std::uint32_t avail = 0xFFFFu;
    const std::int32_t rc = nxGetAvailVirtMem(&avail);
    if (rc == -1) {
        EXPECT_EQ(avail, 0u);
    }
}

// A machine of 24 GB with 10 GB free (and one of 4 GB exactly): the
// reports give the real KB, computed here from the byte counts.
struct FakeMemory {
    // The memory source is a plain function without a user pointer, so the figures it hands out
    // have to be static. A test sets them before it installs read().
    static inline std::uint64_t total = 0, free = 0;
    static bool read(std::uint64_t& t, std::uint64_t& f) {
        t = total;
        f = free;
        return true;
    }
};

// Sizes from 4 GB on don't fit a 32-bit byte count: exactly 4 GB would become 0. The conversion to
// KB therefore has to happen in 64 bits, as in 24 GB = 24 * 1024 * 1024 = 25165824 KB.
TEST(MachineReports, MemoryAboveFourGigabytesIsReportedInFull) {
    struct Case {
        const char* name;
        std::uint64_t total, free;
        std::uint32_t want_total_kb, want_free_kb, want_used_kb;
    };
    constexpr std::uint64_t kGB = 1024ull * 1024 * 1024;
    const Case kCases[] = {
        {"24 GB, 10 GB free", 24 * kGB, 10 * kGB, 25165824, 10485760, 14680064},
        {"4 GB exactly, all free", 4 * kGB, 4 * kGB, 4194304, 4194304, 0},
        {"512 MB, 1 KB and a byte free", 512ull << 20, 1025, 524288, 1, 524287},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeMemory::total = c.total;
        FakeMemory::free = c.free;
        cvn::util::set_memory_source(&FakeMemory::read);
        CvnSdPhysMemInfo kb{};
        EXPECT_EQ(nxGetPhysMemInfo(&kb), c.want_free_kb);
        EXPECT_EQ(std::uint32_t{kb.total}, c.want_total_kb);
        EXPECT_EQ(std::uint32_t{kb.free}, c.want_free_kb);
        // Used memory is the difference of the two rounded KB figures. In the 512 MB case 1025
        // free bytes count as 1 KB, so used is 524288 - 1 = 524287, while rounding the used bytes
        // themselves would give 524286.
        EXPECT_EQ(std::uint32_t{kb.used}, c.want_used_kb);

        CvnSdSwapInfo swap{};
        nxGetSwapInfo(&swap);
        std::uint32_t avail = 0;
        // On success the answer is free physical memory plus free swap, both in KB. The swap part
        // comes from the real machine, so the expected value is built from a swap query made just
        // before.
        if (nxGetAvailVirtMem(&avail) == 0) {
            EXPECT_EQ(avail, c.want_free_kb + std::uint32_t{swap.free_kb});
        } else {
            EXPECT_NE(swap.flags & 0xCu, 0u) << "only a swap query that failed answers -1";
        }
        // The source is shared by the whole process, so it must be taken out again or later tests
        // would see the fake figures. The checks above are EXPECTs, which don't return early and
        // so can't skip this line.
        cvn::util::set_memory_source(nullptr);
    }
}

// The exception log's memory lines, from the record nxGetOSResources fills
// for a machine of 24 GB with 10 GB free, and one of 6 TB whose KB no
// longer fit 32 bits (the fields then hold the largest value).
TEST(MachineReports, ExceptionLogPrintsTheMachinesMemory) {
    // The log has only the record's KB fields to work from, so the byte figure in brackets is KB *
    // 1024 and loses the remainder: 5 GB and 3 bytes prints 5368709120. At 6 TB the total is
    // capped at 4294967295 KB, and used is that cap minus the free 2147483648, which is
    // 2147483647.
    struct Case {
        const char* name;
        std::uint64_t total, free;
        const char* want;
    };
    constexpr std::uint64_t kGB = 1024ull * 1024 * 1024;
    const Case kCases[] = {
        {"24 GB, 10 GB free", 24 * kGB, 10 * kGB,
         "Total Physical Memory: 25165824 KB (25769803776)\n"
         "Free Physical Memory:  10485760 KB (10737418240)\n"
         "Used Physical Memory:  14680064 KB (15032385536)\n"},
        {"5 GB and 3 bytes, 1 KB and 1023 bytes free", 5 * kGB + 3, 2047,
         "Total Physical Memory: 5242880 KB (5368709120)\n"
         "Free Physical Memory:  1 KB (1024)\n"
         "Used Physical Memory:  5242879 KB (5368708096)\n"},
        {"6 TB, 2 TB free", 6144 * kGB, 2048 * kGB,
         "Total Physical Memory: 4294967295 KB (4398046510080)\n"
         "Free Physical Memory:  2147483648 KB (2199023255552)\n"
         "Used Physical Memory:  2147483647 KB (2199023254528)\n"},
    };
    std::uint32_t size = 0;
    nxGetOSResourcesSize(&size);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeMemory::total = c.total;
        FakeMemory::free = c.free;
        cvn::util::set_memory_source(&FakeMemory::read);
        std::vector<std::uint8_t> rec(size, 0);
        nxGetOSResources(size, reinterpret_cast<CvnSdOSResources*>(rec.data()));
        // Taken out before the first ASSERT in the loop, so a failure that ends the test can't
        // leave the fake source installed.
        cvn::util::set_memory_source(nullptr);
        std::string text;
        // Captures nothing, so that it converts to a plain function pointer; the string to append
        // to travels through the user pointer instead.
        const auto line = [](void* user, const char* t) -> int32_t {
            *static_cast<std::string*>(user) += t;
            return 0;
        };
        ASSERT_EQ(nxShrDiagWriteOSResources(reinterpret_cast<const CvnSdOSResources*>(rec.data()), &text,
                                            line, nullptr, nullptr),
                  0);
        // Other lines may surround the memory lines, so the comparison starts at the first of them
        // and covers just the length of the expected text.
        const std::size_t at = text.find("Total Physical Memory:");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at, std::strlen(c.want)), c.want);
    }
}

}  // namespace
