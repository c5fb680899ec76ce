// Machine reports: the OS resources record from a fixed machine, byte for
// byte; drive, swap and size rules; and a sane record on this machine.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include <gtest/gtest.h>

#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"
#include "cvnsys_machine.h"
#include "machine_facts.hpp"

using cvn::test::hex;

namespace {

// A machine whose every fact the test chooses.
class FixedMachine final : public cvn::sys::MachineFacts {
public:
    std::string os_name() override { return "Linux"; }
    std::string os_release() override { return "6.5.0-13-generic"; }
    std::uint32_t now() override { return 970772770; }  // Thu Oct 05 19:06:10 2000 UTC
    std::uint64_t uptime_ms() override { return 123456789; }
    std::uint32_t cpu_count() override { return 4; }
    std::uint32_t cpu_os_type() override { return 586; }
    int memory(cvn::sys::MemoryFacts& out) override {
        out = mem;
        return 0;
    }
    int swap_files(std::vector<cvn::sys::SwapFile>& out) override {
        out = swaps;
        return 0;
    }
    int drives(std::uint32_t& m, std::uint32_t& current) override {
        m = mask;
        current = 3;
        return 0;
    }
    int drive(std::uint32_t n, cvn::sys::DriveFacts& out) override {
        auto it = disks.find(n);
        if (it == disks.end()) return ENOENT;
        out = it->second.facts;
        return it->second.error;
    }

    struct Disk {
        cvn::sys::DriveFacts facts;
        int error = 0;
    };
    cvn::sys::MemoryFacts mem{0x40000000, 0x10000000, 2ull << 30, 1ull << 30};
    std::vector<cvn::sys::SwapFile> swaps{{"/swapfile", 0}, {"/gone", ENOENT}};
    std::uint32_t mask = 0xC;  // C and D
    std::map<std::uint32_t, Disk> disks{
        {3, {{"root", CVNSD_DRIVE_FIXED, "ext4", 10ull << 30, 4ull << 30}, 0}},
        {4, {{"", CVNSD_DRIVE_REMOVABLE, "", 0, 0}, EIO}},  // no medium
    };
};

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::tzset();
        cvn::sys::set_machine_facts(&machine_);
    }
    void TearDown() override {
        cvn::sys::set_machine_facts(nullptr);
        ::tzset();
    }
    cvn::test::ScopedEnv tz_{"TZ", "UTC0"};
    FixedMachine machine_;
};

// Hex of a text in a NUL-padded field of `width` bytes.
std::string text_field(std::string_view s, std::size_t width) {
    std::string h = cvn::test::to_hex(s.data(), s.size());
    for (std::size_t i = s.size(); i < width; ++i) h += " 00";
    return h + " ";
}
std::string zeros(std::size_t n) {
    return text_field("", n);
}

}  // namespace

TEST_F(MachineTest, OSResourcesRecordOfAFixedMachineByteForByte) {
    const std::string fixture =
        text_field("Linux", 61) +                     // off   0 OS name
        text_field("6.05", 61) +                      // off  61 OS version "%ld.%02ld"
        "22 d1 dc 39 "                                // off 122 calendar time 970772770
        "0a 00 06 00 13 00 05 00 09 00 64 00 04 00 "  // off 126 sec min hour mday mon year wday
        "40 e2 01 00 "                                // off 140 seconds since start 123456
        "04 00 00 00 "                                // off 144 processor count
        "05 00 00 00 " +                              // off 148 processor type: Pentium
        text_field("Pentium", 61) +                   // off 152 processor name
        "00 00 00 40 "                                // off 213 physical total
        "00 00 00 30 "                                // off 217 physical used
        "00 00 00 10 "                                // off 221 physical free
        "01 00 00 00 " +                              // off 225 swap flags: files listed
        text_field("/SWAPFILE ", 256) +               // off 229 swap names (the missing one skipped)
        "00 00 20 00 "                                // off 485 swap total KB
        "00 00 10 00 "                                // off 489 swap used KB
        "00 00 10 00 "                                // off 493 swap free KB
        "02 00 00 00 "                                // off 497 drive count
        "03 00 00 00 "                                // off 501 current drive C
        "0c 00 00 00 "                                // off 505 drive mask C, D
        "03 00 00 00 " +                              // off 509 drive 1: number 3
        text_field("C", 121) +                        // off 513 name
        text_field("root", 121) +                     // off 634 volume label
        "02 00 00 00 " +                              // off 755 type: fixed
        text_field("Fixed", 61) +                     // off 759 type name
        text_field("ext4", 61) +                      // off 820 file system
        "00 00 a0 00 00 00 60 00 00 00 40 00 "        // off 881 total, used, free KB
        "04 00 00 00 " +                              // off 893 drive 2: number 4, query failed
        text_field("D", 121) +
        zeros(121) +                 // off 897 name, no label
        "00 00 00 00 " +             // off 1139 type: unknown
        text_field("Unknown", 61) +  // off 1143 type name
        text_field("Unknown", 61) +  // off 1204 file system
        zeros(12);                   // off 1265 no sizes; ends at 1277
    const std::vector<std::uint8_t> want = hex(fixture);
    ASSERT_EQ(want.size(), 1277u);

    uint32_t size = 0;
    ASSERT_EQ(CvnSdOSResourcesSizeGet(nullptr, &size), 0);
    EXPECT_EQ(size, 1277u);
    std::vector<std::uint8_t> got(size + 16, 0xAA);
    CvnSdStatus st{9, 9};
    // A failed drive record does not fail the report.
    ASSERT_EQ(CvnSdOSResourcesGet(&st, size + 16, reinterpret_cast<CvnSdOSResources*>(got.data())), 0);
    EXPECT_EQ(st.status, 0u);
    EXPECT_EQ(cvn::test::to_hex(got.data(), 1277), cvn::test::to_hex(want));
    for (std::size_t i = 1277; i < got.size(); ++i) EXPECT_EQ(got[i], 0) << "cleared up to the given size";

    // The C view agrees with the bytes.
    const auto* rec = reinterpret_cast<const CvnSdOSResources*>(got.data());
    EXPECT_EQ(+rec->drive_count, 2u);
    EXPECT_EQ(+rec->drives[0].total_kb, 10u << 20);
}

TEST_F(MachineTest, TooSmallABufferIsRefusedAndLeftCleared) {
    machine_.mask = 0x4;  // C only: 893 bytes
    std::vector<std::uint8_t> buf(892, 0xAA);
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdOSResourcesGet(&st, 892, reinterpret_cast<CvnSdOSResources*>(buf.data())), CVNSD_BAD_ARG);
    EXPECT_EQ(st.syserr, 0u);
    for (std::uint8_t b : buf) ASSERT_EQ(b, 0);
    EXPECT_EQ(CvnSdOSResourcesGet(&st, 893, nullptr), CVNSD_BAD_ARG);
}

TEST_F(MachineTest, DriveCountMaskAndSizeRule) {
    struct Case {
        std::uint32_t mask;
        std::uint32_t count;
        std::uint32_t size;
    };
    const Case cases[] = {{0x0, 0, 893}, {0x4, 1, 893}, {0xC, 2, 1277}, {0xD, 3, 1661}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        machine_.mask = c.mask;
        CvnSdDrives d{};
        ASSERT_EQ(CvnSdDrivesGet(nullptr, &d), 0);
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.mask, c.mask);
        EXPECT_EQ(d.current, 3u);
        uint32_t size = 0;
        EXPECT_EQ(CvnSdOSResourcesSizeGet(nullptr, &size), 0);
        EXPECT_EQ(size, c.size);
    }
    CvnSdStatus st{7, 7};
    EXPECT_EQ(CvnSdOSResourcesSizeGet(&st, nullptr), CVNSD_BAD_ARG);
    EXPECT_EQ(st.status, 7u);  // not written for a NULL out
}

TEST_F(MachineTest, DriveInformationCodes) {
    struct Case {
        std::uint32_t drive;
        std::int32_t want;
        std::uint32_t syserr;
        const char* type_name;
    };
    const Case cases[] = {
        {3, 0, 0, "Fixed"},
        {4, CVNSD_DRIVE_INFO, EIO, "Unknown"},  // removable, no medium
        {5, CVNSD_NO_SUCH_DRIVE, 0, "Unknown"},
        {33, CVNSD_NO_SUCH_DRIVE, 0, ""},
        {0, CVNSD_NO_SUCH_DRIVE, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        CvnSdDriveInfo d;
        std::memset(&d, 0xAA, sizeof d);
        CvnSdStatus st{};
        EXPECT_EQ(CvnSdDriveInfoGet(&st, c.drive, &d), c.want);
        EXPECT_EQ(st.syserr, c.syserr);
        EXPECT_EQ(d.number, c.drive);
        EXPECT_STREQ(d.type_name, c.type_name);
    }
    char root[8] = "xxxxxxx";
    const char letter = 'D';
    EXPECT_EQ(CvnSdDriveRootPathGet(nullptr, &letter, root), 0);
    EXPECT_STREQ(root, "D:\\");
}

TEST_F(MachineTest, SwapFlags) {
    struct Case {
        const char* name;
        std::vector<cvn::sys::SwapFile> files;
        std::int32_t want;
        std::uint32_t flags;
        const char* names;
        std::uint32_t total_kb;
    };
    const Case cases[] = {
        {"listed", {{"/swapfile", 0}, {"/dev/sda2", 0}}, 0, 0x1, "/SWAPFILE /DEV/SDA2 ", 2u << 20},
        {"none", {}, 0, 0x2, "", 2u << 20},
        {"one not examinable",
         {{"/swapfile", 0}, {"/locked", EACCES}},
         CVNSD_SWAP_INFO,
         0x1 | 0x4 | 0x8,
         "/SWAPFILE ",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine_.swaps = c.files;
        CvnSdSwapInfo s;
        std::memset(&s, 0xAA, sizeof s);
        EXPECT_EQ(CvnSdSwapInfoGet(nullptr, &s), c.want);
        EXPECT_EQ(s.flags, c.flags);
        EXPECT_STREQ(s.names, c.names);
        EXPECT_EQ(s.total_kb, c.total_kb);
    }
}

TEST_F(MachineTest, ProcessorMemoryAndOSRecords) {
    CvnSdCPUInfo cpu{};
    ASSERT_EQ(CvnSdCPUInfoGet(nullptr, &cpu), 0);
    EXPECT_EQ(cpu.count, 4u);
    EXPECT_EQ(cpu.type, 5u);
    EXPECT_STREQ(cpu.name, "Pentium");
    CvnSdPhysMemInfo mem{};
    ASSERT_EQ(CvnSdPhysMemInfoGet(nullptr, &mem), 0);
    EXPECT_EQ(mem.used, 0x30000000u);
    machine_.mem.phys_total = 16ull << 30;  // past 32 bits: shown as the largest value
    ASSERT_EQ(CvnSdPhysMemInfoGet(nullptr, &mem), 0);
    EXPECT_EQ(mem.total, 0xFFFFFFFFu);
    uint32_t avail = 0;
    ASSERT_EQ(CvnSdAvailVirtMemGet(nullptr, &avail), 0);
    EXPECT_EQ(avail, 1u << 30);
    CvnSdOSInfo os{};
    ASSERT_EQ(CvnSdOSInfoGet(nullptr, &os), 0);
    EXPECT_STREQ(os.name, "Linux");
    EXPECT_STREQ(os.version, "6.05");
}

TEST(ThisMachine, GivesASaneRecord) {
    uint32_t size = 0;
    ASSERT_EQ(CvnSdOSResourcesSizeGet(nullptr, &size), 0);
    CvnSdDrives drives{};
    ASSERT_EQ(CvnSdDrivesGet(nullptr, &drives), 0);
    ASSERT_GE(drives.count, 1u);
    EXPECT_EQ(size, drives.count < 2 ? 893u : 893u + 384u * (drives.count - 1));
    EXPECT_NE(drives.mask & 0x4, 0u);  // the root file system is C
    std::vector<std::uint8_t> buf(size);
    CvnSdStatus st{};
    ASSERT_EQ(CvnSdOSResourcesGet(&st, size, reinterpret_cast<CvnSdOSResources*>(buf.data())), 0);
    const auto* rec = reinterpret_cast<const CvnSdOSResources*>(buf.data());
    EXPECT_STREQ(rec->os_name, "Linux");
    EXPECT_GE(+rec->cpu_count, 1u);
    EXPECT_GT(+rec->mem_total, 0u);
    EXPECT_LE(+rec->mem_used, +rec->mem_total);
    EXPECT_EQ(+rec->drive_count, drives.count);
    EXPECT_EQ(+rec->drives[0].number, 3u);
    EXPECT_STREQ(rec->drives[0].name, "C");
    EXPECT_NEAR(static_cast<double>(rec->now.time), static_cast<double>(std::time(nullptr)), 5.0);
}

TEST(ThisMachine, HomePathIsTheWindowsDirectory) {
    cvn::test::Sandbox sb;
    char buf[512] = "x";
    EXPECT_EQ(CvnSdHomePathGet(nullptr, sizeof buf, buf), 0);
    EXPECT_EQ(std::string(buf), sb.windows());
    EXPECT_EQ(CvnSdHomePathGet(nullptr, 0, buf), 0);
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdHomePathGet(&st, 4, buf), CVNSD_HOME_PATH);  // too small: refused, not cut
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(CvnSdHomePathGet(nullptr, 4, nullptr), CVNSD_BAD_ARG);
}

// A user with no account (so no home in the password database), no HOME
// and no runtime folder of his own has no Windows directory: the call says
// so rather than giving a folder another user could make.
TEST(ThisMachine, NoHomeAndNoRuntimeFolderGiveNoHomePath) {
    if (!cvn::test::can_become_other_user())
        GTEST_SKIP() << "a user without an account needs the tests to run as root";
    cvn::test::ScopedEnv windir("WINDIR", std::nullopt);
    cvn::test::ScopedEnv home("HOME", std::nullopt);
    cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(cvn::test::in_child_as(cvn::test::kThirdUid, cvn::test::kThirdGid,
                                     [] {
                                         char buf[512] = "x";
                                         CvnSdStatus st{};
                                         if (CvnSdHomePathGet(&st, sizeof buf, buf) != CVNSD_HOME_PATH ||
                                             buf[0] != '\0')
                                             return 1;
                                         return st.syserr == ENOENT ? 0 : 2;
                                     }),
              0);
}
