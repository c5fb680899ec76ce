// Module registry in one process: use counts in both lists, the thirty
// records of the machine list, byte-exact entries, version records, and a
// damaged shared segment that is recovered. Each test has its own named
// objects (Sandbox prefix), so it never meets another test's registry.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/sys_paths.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"
#include "cvnutil_config.h"
#include "module_record.hpp"
#include "module_registry.hpp"
#include "version_record.hpp"

using cvn::util::ModuleRegistry;

namespace {

constexpr std::uint32_t kMarker = 0x12345678u;

NxVersionRecord version34() {
    const std::uint16_t n = 34;
    return cvn::util::make_version(&n, nullptr);
}

// count bytes of the file at path from offset.
std::vector<std::uint8_t> read_bytes(const std::string& path, long offset, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    const bool ok = std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out.data(), 1, count, f) == count;
    std::fclose(f);
    return ok ? out : std::vector<std::uint8_t>{};
}

cvn::Status enter(ModuleRegistry& r, const std::string& path) {
    return r.enter(&path, version34(), kMarker);
}

std::vector<NxModuleInfo> entries(ModuleRegistry& r, bool machine) {
    std::vector<NxModuleInfo> out(32);
    out.resize(r.copy_entries(machine, -1, reinterpret_cast<std::uint8_t*>(out.data())));
    return out;
}

int use_count(ModuleRegistry& r, bool machine, const std::string& path) {
    for (const NxModuleInfo& e : entries(r, machine)) {
        if (path == e.path) return std::int32_t{e.use_count};
    }
    return 0;
}

// A second view of the machine's segment, as any process of the user may map it.
struct SegmentView {
    CvnSdHandle handle = 0;
    std::uint8_t* base = nullptr;
    SegmentView() {
        void* p = nullptr;
        EXPECT_EQ(CvnSdSharedMemAlloc(nullptr, "MODSHMEM", 7904, 12, 0x60000000u, &handle, &p), 0);
        base = static_cast<std::uint8_t*>(p);
    }
    ~SegmentView() { CvnSdSharedMemFree(nullptr, handle, base); }
    std::uint8_t* record(int n) const { return base + n * 247; }
    void put(int n, std::size_t off, std::int32_t v) const { std::memcpy(record(n) + off, &v, 4); }
    std::int32_t get(int n, std::size_t off) const {
        std::int32_t v;
        std::memcpy(&v, record(n) + off, 4);
        return v;
    }
};

TEST(ModuleRegistry, CountsUsesInBothLists) {
    cvn::test::Sandbox box;
    ModuleRegistry r;
    ASSERT_EQ(enter(r, "/OPT/CVN/LIBA.SO").code(), 0);
    ASSERT_EQ(enter(r, "/OPT/CVN/LIBA.SO").code(), 0);
    ASSERT_EQ(enter(r, "/OPT/CVN/LIBB.SO").code(), 0);
    EXPECT_EQ(r.count(false), 2u);
    EXPECT_EQ(r.count(true), 2u);
    EXPECT_EQ(use_count(r, false, "/OPT/CVN/LIBA.SO"), 2);
    EXPECT_EQ(use_count(r, true, "/OPT/CVN/LIBA.SO"), 2);

    EXPECT_EQ(r.leave("/OPT/CVN/LIBA.SO"), 2);  // records left in the process list
    EXPECT_EQ(use_count(r, false, "/OPT/CVN/LIBA.SO"), 1);
    EXPECT_EQ(use_count(r, true, "/OPT/CVN/LIBA.SO"), 1);
    EXPECT_EQ(r.leave("/OPT/CVN/LIBA.SO"), 1);
    EXPECT_EQ(r.count(true), 1u);
    EXPECT_EQ(r.leave("/OPT/CVN/LIBB.SO"), 0);  // last one out closes the registry
    EXPECT_FALSE(r.is_open());
    EXPECT_EQ(r.count(true), 0u);
    EXPECT_EQ(r.count(false), 0u);

    // Opening again works and finds empty lists.
    ASSERT_EQ(enter(r, "/OPT/CVN/LIBC.SO").code(), 0);
    EXPECT_EQ(r.count(true), 1u);
    EXPECT_EQ(r.leave("/OPT/CVN/LIBC.SO"), 0);
}

TEST(ModuleRegistry, MachineListHoldsThirtyModules) {
    cvn::test::Sandbox box;
    ModuleRegistry r;
    for (int i = 0; i < 30; ++i) ASSERT_EQ(enter(r, "/LIB" + std::to_string(i) + ".SO").code(), 0) << i;
    EXPECT_EQ(enter(r, "/LIB30.SO").code(), NXUTIL_NO_MEMORY);
    EXPECT_EQ(r.count(true), 30u);
    EXPECT_EQ(r.count(false), 31u);  // the process list keeps the 31st
    EXPECT_EQ(use_count(r, false, "/LIB30.SO"), 1);
    // A module already listed still counts up.
    EXPECT_EQ(enter(r, "/LIB7.SO").code(), 0);
    EXPECT_EQ(use_count(r, true, "/LIB7.SO"), 2);
    // A freed record serves the next module.
    EXPECT_EQ(r.leave("/LIB3.SO"), 30);
    EXPECT_EQ(enter(r, "/LIB31.SO").code(), 0);
    EXPECT_EQ(r.count(true), 30u);
    for (int i = 0; i < 32; ++i) {
        while (r.is_open() && r.leave("/LIB" + std::to_string(i) + ".SO") > 0 &&
               use_count(r, false, "/LIB" + std::to_string(i) + ".SO") > 0) {
        }
    }
    EXPECT_FALSE(r.is_open());
}

TEST(ModuleRegistry, LeaveWithPathInOtherCaseChangesNothing) {
    cvn::test::Sandbox box;
    ModuleRegistry r;
    ASSERT_EQ(enter(r, "/OPT/CVN/LIBA.SO").code(), 0);
    const struct {
        const char* name;
        const char* path;
    } kCases[] = {{"lower case", "/opt/cvn/liba.so"}, {"mixed case", "/OPT/cvn/LIBA.SO"}, {"empty", ""}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.leave(c.path), 1);
        EXPECT_EQ(use_count(r, false, "/OPT/CVN/LIBA.SO"), 1);
        EXPECT_EQ(use_count(r, true, "/OPT/CVN/LIBA.SO"), 1);
    }
    EXPECT_EQ(r.leave("/OPT/CVN/LIBA.SO"), 0);
}

TEST(ModuleRegistry, TwoRegistriesShareTheMachineList) {
    cvn::test::Sandbox box;
    ModuleRegistry a, b;  // two processes' registries
    ASSERT_EQ(enter(a, "/OPT/CVN/LIBNET.SO").code(), 0);
    ASSERT_EQ(enter(b, "/OPT/CVN/LIBNET.SO").code(), 0);
    EXPECT_EQ(use_count(a, true, "/OPT/CVN/LIBNET.SO"), 2);
    EXPECT_EQ(use_count(a, false, "/OPT/CVN/LIBNET.SO"), 1);
    EXPECT_EQ(use_count(b, false, "/OPT/CVN/LIBNET.SO"), 1);
    EXPECT_EQ(b.leave("/OPT/CVN/LIBNET.SO"), 0);
    EXPECT_EQ(use_count(a, true, "/OPT/CVN/LIBNET.SO"), 1);
    EXPECT_EQ(a.leave("/OPT/CVN/LIBNET.SO"), 0);
}

// The entry of a module as nxGetModInfoArr hands it out, byte for byte.
TEST(ModuleRegistry, EntryBytesFollowTheRecordLayout) {
    cvn::test::Sandbox box;
    ModuleRegistry r;
    ASSERT_EQ(enter(r, "/X/LIBU.SO").code(), 0);
    std::vector<std::uint8_t> want(238, 0);
    const auto put = [&](std::size_t off, const std::vector<std::uint8_t>& b) {
        std::copy(b.begin(), b.end(), want.begin() + static_cast<long>(off));
    };
    put(0, cvn::test::hex("2f 58 2f 4c 49 42 55 2e 53 4f"));  // off 0   path "/X/LIBU.SO"
    put(121, cvn::test::hex("05 00 00 00 02 00 22 00"));     // off 121 major 5, minor 0, release 2, module 34
    const std::string text = "5.0.2 Patch13 (10/05/00).34";  // off 129 version text
    std::copy(text.begin(), text.end(), want.begin() + 129);
    put(230, cvn::test::hex("78 56 34 12"));  // off 230 marker word
    put(234, cvn::test::hex("01 00 00 00"));  // off 234 use count 1
    for (bool machine : {false, true}) {
        SCOPED_TRACE(machine ? "machine list" : "process list");
        std::vector<std::uint8_t> got(238);
        ASSERT_EQ(r.copy_entries(machine, 1, got.data()), 1u);
        EXPECT_EQ(cvn::test::to_hex(got), cvn::test::to_hex(want));
    }
    EXPECT_EQ(r.copy_entries(true, 0, want.data()), 0u);
    EXPECT_EQ(r.leave("/X/LIBU.SO"), 0);
}

TEST(ModuleRegistry, FreshSegmentGetsBothListHeads) {
    cvn::test::Sandbox box;
    ModuleRegistry r;
    ASSERT_EQ(enter(r, "/X/LIBU.SO").code(), 0);
    SegmentView seg;
    // Record 0 heads the used list (one module, in record 31: the free
    // list's last), record 1 the free list of the other 29.
    EXPECT_EQ(seg.get(0, 0), 31);
    EXPECT_EQ(seg.get(0, 4), 31);
    EXPECT_EQ(seg.get(0, 243), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seg.record(0) + 9)), "MODDUMMY");
    EXPECT_EQ(static_cast<std::uint32_t>(seg.get(0, 239)), 0x0BADBABEu);
    EXPECT_EQ(seg.get(1, 243), 29);
    EXPECT_EQ(seg.get(1, 0), 2);
    EXPECT_EQ(seg.get(1, 4), 30);
    EXPECT_EQ(seg.get(31, 0), 0);
    EXPECT_EQ(seg.get(31, 243), 1);
    EXPECT_EQ(r.leave("/X/LIBU.SO"), 0);
}

TEST(ModuleRegistry, DamagedSegmentIsRecovered) {
    struct Case {
        const char* name;
        void (*damage)(const SegmentView&);
    };
    const Case kCases[] = {
        {"link past the segment", [](const SegmentView& s) { s.put(0, 0, 5000); }},
        {"negative link", [](const SegmentView& s) { s.put(31, 0, -1); }},
        {"loop that misses the head", [](const SegmentView& s) { s.put(31, 0, 31); }},
        {"head marker wiped", [](const SegmentView& s) { s.put(0, 239, 0); }},
        {"count that lies", [](const SegmentView& s) { s.put(1, 243, 3); }},
        {"record on both lists", [](const SegmentView& s) { s.put(1, 0, 31); }},
        {"path without its NUL", [](const SegmentView& s) { std::memset(s.record(31) + 9, 'A', 121); }},
        {"use count 0", [](const SegmentView& s) { s.put(31, 243, 0); }},
        {"all bytes 0xFF", [](const SegmentView& s) { std::memset(s.base, 0xFF, 7904); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::Sandbox box;
        ModuleRegistry a, b;
        ASSERT_EQ(enter(a, "/X/LIBA.SO").code(), 0);
        {
            SegmentView seg;
            c.damage(seg);
        }
        // The next change finds the damage, starts the lists afresh and
        // enters its module; nothing walks off the segment or loops.
        EXPECT_EQ(enter(b, "/X/LIBB.SO").code(), 0);
        EXPECT_EQ(b.count(true), 1u);
        EXPECT_EQ(use_count(b, true, "/X/LIBB.SO"), 1);
        EXPECT_EQ(a.leave("/X/LIBA.SO"), 0);  // gone from the machine list: nothing to take out
        EXPECT_EQ(use_count(b, true, "/X/LIBB.SO"), 1);
        EXPECT_EQ(b.leave("/X/LIBB.SO"), 0);
    }
}

// The list primitives check every record number they read before they
// write: links pointing outside the 32 records are refused, and nothing is
// written outside the segment (which is exactly its 7904 bytes here).
TEST(SharedLists, LinksOutsideTheSegmentAreRefused) {
    struct Case {
        const char* name;
        int record;
        std::size_t offset;
        std::int32_t value;
    };
    const Case kCases[] = {
        {"used head's previous past the end", 0, 4, 5000}, {"used head's previous negative", 0, 4, -7},
        {"free head's previous past the end", 1, 4, 32},   {"record's next far away", 31, 0, 0x7FFFFFFF},
        {"record's previous negative", 31, 4, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> segment(7904);
        cvn::util::SharedLists lists(segment.data());
        lists.init_if_fresh();
        const std::int32_t n = lists.take_free();
        ASSERT_EQ(n, 31);
        ASSERT_TRUE(lists.append(0, n));
        std::memcpy(segment.data() + c.record * 247 + c.offset, &c.value, 4);
        const std::vector<std::uint8_t> before = segment;
        // A damaged head stops an append to its list, a damaged record its unlink.
        EXPECT_FALSE(c.record == 31 ? lists.unlink(0, 31) : lists.append(c.record, 30));
        EXPECT_EQ(segment, before) << "nothing written";
        EXPECT_FALSE(lists.append(0, 32));
        EXPECT_FALSE(lists.unlink(-1, 31));
    }
}

// A registry segment under our name that another user owns (only root can
// put one in the user's own folder), or that anyone but its owner may open,
// is not used: the registry does not open (1130500, the system layer's
// status for a segment not opened) and nothing is written into its bytes.
TEST(ModuleRegistry, ASegmentThatIsNotOursAloneIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;
        bool other_user;
    };
    const Case kCases[] = {
        {"ours, open to everyone", 0666, false},
        {"another user's, open to everyone", 0666, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.other_user && !cvn::test::can_become_other_user()) {
            std::printf("skipped (%s): a second user needs the tests to run as root\n", c.name);
            continue;
        }
        cvn::test::Sandbox box;
        std::string path;
        ASSERT_EQ(cvn::sys::named_object_path("MODSHMEM", path), 0);
        ASSERT_EQ(cvn::test::plant_segment(path, c.mode, 7904), 0);
        if (c.other_user) ASSERT_EQ(::chown(path.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
        ModuleRegistry r;
        EXPECT_EQ(enter(r, "/X/LIBA.SO").code(), 1130500);
        EXPECT_EQ(r.count(true), 0u);
        EXPECT_EQ(cvn::test::hex("41 41 41 41"), read_bytes(path, ::sysconf(_SC_PAGESIZE), 4))
            << "nothing written";
    }
}

// Another user makes, first, the registry's names in the machine's shared
// folders: the registry still opens, lists the module for the machine, and
// leaves nothing in /dev/shm.
TEST(ModuleRegistry, NamesAnotherUserMadeInSharedFoldersDoNotSwitchItOff) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::Sandbox box;
    const std::vector<std::string> names =
        cvn::test::shared_folder_names(::geteuid(), box.object_prefix(), {"MODSHSEM", "MODSHMEM"}, false);
    ASSERT_EQ(cvn::test::as_other_user([&] { return cvn::test::plant_names(names); }), 0);
    {
        ModuleRegistry r;
        EXPECT_EQ(enter(r, "/X/LIBA.SO").code(), 0);
        EXPECT_EQ(r.count(true), 1u);
        EXPECT_EQ(r.count(false), 1u);
    }
    cvn::test::remove_names(names);
    EXPECT_EQ(cvn::test::dev_shm_entries(box.object_prefix()), std::vector<std::string>{});
}

TEST(VersionRecord, IsBuiltFromBuildStringAndModuleNumber) {
    const std::uint16_t n34 = 34, n24 = 24, n0 = 0;
    const std::string long_build(150, 'x');
    const struct Case {
        const char* name;
        const std::uint16_t* number;
        const char* build;
        std::uint16_t major, minor, release, module;
        std::string text;
    } kCases[] = {
        {"own build, module 34", &n34, nullptr, 5, 0, 2, 34, "5.0.2 Patch13 (10/05/00).34"},
        {"own build, no module", nullptr, nullptr, 5, 0, 2, 0, "5.0.2 Patch13 (10/05/00)"},
        {"request driver", &n24, "5.0.2 Patch12 (08/10/00)", 5, 0, 2, 24, "5.0.2 Patch12 (08/10/00).24"},
        {"module number 0 given", &n0, "7.1.3", 7, 1, 3, 0, "7.1.3.0"},
        {"not three numbers", &n34, "Beta 5.0.2", 0, 0, 0, 34, "Beta 5.0.2.34"},
        {"two numbers only", nullptr, "5.0 build", 0, 0, 0, 0, "5.0 build"},
        {"cut to 100 characters", &n34, long_build.c_str(), 0, 0, 0, 34, std::string(100, 'x')},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NxVersionRecord v;
        std::memset(&v, 0xAA, sizeof v);
        nxGetCvnVersionNumAndStr(c.number, c.build, &v);
        EXPECT_EQ(int{v.major}, int{c.major});
        EXPECT_EQ(int{v.minor}, int{c.minor});
        EXPECT_EQ(int{v.release}, int{c.release});
        EXPECT_EQ(int{v.module_number}, int{c.module});
        EXPECT_EQ(std::string(v.text), c.text);
    }
    char* text = nullptr;
    nxGetVersionStr(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "5.0.2 Patch13 (10/05/00)");
    nxGetCvnVersionNumAndStr(&n34, nullptr, nullptr);  // no record: nothing happens
}

}  // namespace
