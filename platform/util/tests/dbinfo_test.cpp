// Database info record from a fixture host, file information entries and
// temporary names, checked at the records' byte offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "current_drive.hpp"
#include "file_info.hpp"
#include "temp_name_counter.hpp"
#include "cvnutil_dbinfo.h"
#include "cvnutil_host.h"
#include "cvnutil_time.h"

namespace {

using cvn::test::Sandbox;
using cvn::test::TempDir;
namespace fs = std::filesystem;

// Expected records are built byte by byte at the offsets of their layout.
struct Bytes {
    std::vector<uint8_t> b;
    // Starts as all zeros, so a test sets just the fields it expects and any byte it doesn't
    // mention must be zero in the record, padding included.
    explicit Bytes(std::size_t n) : b(n, 0) {}
    // Numbers are laid down lowest byte first at any offset, so the expected bytes depend on
    // neither alignment nor the compiler's layout of the structure.
    void u16(std::size_t off, uint16_t v) {
        b[off] = v & 0xFF;
        b[off + 1] = v >> 8;
    }
    void u32(std::size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[off + i] = (v >> (8 * i)) & 0xFF;
    }
    // Copies no terminator; the zero after the text comes from the buffer itself. The caller must
    // keep the offset plus the length within the buffer.
    void text(std::size_t off, const std::string& s) { std::memcpy(&b[off], s.data(), s.size()); }
};

// Gives a structure's raw bytes, so that two records can be compared whole, including fields a
// test doesn't name.
std::vector<uint8_t> bytes_of(const void* p, std::size_t n) {
    const auto* u = static_cast<const uint8_t*>(p);
    return {u, u + n};
}

// Stands in for the host's function that turns a member identifier into a name. It ignores the
// context, so a test may call it with null. The name for 14 has 82 characters, two more than the
// record keeps.
const char* lookup_member(const CvnHostRequestContext*, const uint32_t* id) {
    switch (*id) {
        case 11:
            return "Country";
        case 12:
            return "Year";
        case 13:
            return "Accounts";
        case 14:
            return "Currency Type Member Name Longer Than Eighty Characters Is Cut To Eighty Bytes Yes";
        default:
            return nullptr;  // unknown identifier: no name
    }
}

// A host: application Sample with database Basic, six thread slots.
struct Host {
    CvnHostIndexCache index{1048576, 8192};
    CvnHostDataCache cache{8192};
    CvnHostDatabase basic{};
    CvnHostDatabase interim{};
    CvnHostDatabase basic_lower{};
    CvnHostThreadEntry threads[6]{};
    const CvnHostThreadEntry* slots[7]{};
    CvnHostAppState app{};
    CvnHostRequestContext ctx{};

    // The constructor links the members by pointers to one another, so a Host must not be copied
    // or moved: the copy would still point into the original. Tests change its fields in place, or
    // copy just the request context.
    Host() {
        basic.name = "Basic";
        basic.db_type = 1;
        basic.dimension_count = 5;
        basic.data_status = 2;
        // The identifiers are out of order on purpose, so that a mix-up of fields shows: time is
        // 12 (Year) and country 11 (Country), while the record puts the country name first.
        basic.currency = {12, 11, 13, 14, 99};  // time, country, category, type, partition
        basic.index_cache = &index;
        basic.data_cache = &cache;
        basic.data_cache_units = 100;
        nxGetStartTime(&basic.start_stamp);
        // Moves the start an hour back, so that the elapsed time has a known lower bound of 3600
        // seconds.
        basic.start_stamp -= 3600;
        for (int i = 0; i < 3; ++i) std::memset(&basic.requests[i], 0x41 + i, sizeof basic.requests[i]);
        interim.name = "Interim";
        basic_lower.name = "BASIC";
        // The block counts are chosen so that a wrongly included slot stands out: 1000 for the
        // host's own slot and 500 for the idle one, against 3 to 6 for the busy ones.
        threads[0] = {0, &basic, 1000};                       // slot 0: the host's own, never counted
        threads[1] = {0, &basic, 3};                          // busy on Basic
        threads[2] = {NXUTIL_HOST_THREAD_IDLE, &basic, 500};  // idle
        threads[3] = {0, &basic_lower, 4};                    // busy on BASIC: same name without case
        threads[4] = {0, &interim, 5};                        // busy on another database
        threads[5] = {0, nullptr, 6};                         // busy, no database
        for (int i = 0; i < 6; ++i) slots[i] = &threads[i];
        slots[6] = nullptr;  // an empty slot
        app.app_name = "Sample";
        app.thread_entries = slots;
        // The count includes the empty slot, so whoever walks the list has to test each pointer
        // before using it.
        app.thread_entry_count = 7;
        ctx.app_state = &app;
        ctx.database = &basic;
    }
};

TEST(DbInfo, FillsTheRecordFromTheHost) {
    Host host;
    CvnUtilDbInfo rec;
    // Filling the record with 0xEE first proves that each byte is written or cleared, since the
    // comparison below covers the whole structure.
    std::memset(&rec, 0xEE, sizeof rec);
    nxGetDbInfo(&host.ctx, &rec, lookup_member);

    // The layout ends at 678: the three 75-byte request blocks start at 453, and 453 + 3 * 75 =
    // 678.
    Bytes want(678);
    want.text(0, "Sample");
    want.text(9, "Basic");
    want.u16(18, 1);              // database type
    want.u16(20, 2);              // status: loaded
    // Only busy threads on this database count as users, and names are compared without regard to
    // case, so BASIC counts as Basic.
    want.u16(22, 2);              // users: slots 1 and 3
    // Unlike the users, the blocks are summed over all databases, even for a thread with none: 3 +
    // 4 + 5 + 6 = 18. Only the idle slot and slot 0 are left out.
    want.u16(24, 3 + 4 + 5 + 6);  // blocks of busy slots 1 to 6
    want.u32(26, 5);              // dimensions
    want.u16(30, 2);              // data status
    want.text(32, "Country");
    want.text(113, "Year");
    want.text(194, "Accounts");
    // Name fields are 81 bytes wide, 80 for text and one for the terminator, so the next one
    // starts at 275 + 81 = 356.
    want.text(275, std::string(lookup_member(nullptr, &host.basic.currency.type)).substr(0, 80));
    // 356: partition identifier 99 has no name
    const uint32_t elapsed = rec.elapsed_seconds;
    // Takes the record's own figure, because the clock runs during the test and a fixed number
    // could make the byte comparison fail. The range check after it covers the value itself and
    // allows for one tick.
    want.u32(437, elapsed);  // checked below
    // The cache size is unit size times number of units times 8: 8192 * 100 * 8 = 6553600.
    want.u32(441, 8192u * 100 * 8);
    want.u32(445, 1048576);
    want.u32(449, 8192);
    for (int i = 0; i < 3; ++i) std::memset(&want.b[453 + 75 * i], 0x41 + i, 75);
    EXPECT_EQ(cvn::test::to_hex(bytes_of(&rec, sizeof rec)), cvn::test::to_hex(want.b));
    EXPECT_GE(elapsed, 3600u);
    EXPECT_LE(elapsed, 3601u);
}

// The product has to be formed in more than 32 bits and then capped. 65536 * 8191 * 8 = 4294443008
// still fits, while one more unit makes exactly 2^32, which would be reported as an empty cache. A
// unit size of 0 must still give 0 and not the cap.
TEST(DbInfo, DataCacheSizeSaturatesInsteadOfWrapping) {
    struct Case {
        uint32_t unit, units, want;
    };
    const Case kCases[] = {
        {65536, 8191, 65536u * 8191 * 8},  // just below 4 GB
        {65536, 8192, 0xFFFFFFFFu},        // 4 GB would wrap to 0
        {65536, 16384, 0xFFFFFFFFu},      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.units);
        Host host;
        host.cache.unit_bytes = c.unit;
        host.basic.data_cache_units = c.units;
        CvnUtilDbInfo rec{};
        nxGetDbInfo(&host.ctx, &rec, lookup_member);
        uint32_t got = 0;
        // Copied out by bytes, as offset 441 is not aligned for a 32-bit read.
        std::memcpy(&got, reinterpret_cast<const uint8_t*>(&rec) + 441, 4);
        EXPECT_EQ(got, c.want);
    }
}

TEST(DbInfo, MissingCachesGiveZeros) {
    Host host;
    host.basic.data_cache = nullptr;
    host.basic.index_cache = nullptr;
    // The entry count stays at 7 while the list is null, so the list itself has to be tested
    // before the count is used.
    host.app.thread_entries = nullptr;
    CvnUtilDbInfo rec;
    std::memset(&rec, 0xEE, sizeof rec);
    nxGetDbInfo(&host.ctx, &rec, lookup_member);
    // Packed fields are read by value.
    const uint32_t values[] = {rec.data_cache_size, rec.index_cache_size, rec.index_page_size,
                               rec.users_connected, rec.blocks_locked};
    for (uint32_t v : values) EXPECT_EQ(v, 0u);
}

// When an input is missing the record must keep its old bytes; it is not even cleared, unlike the
// reports that clear a buffer that is too small. A caller therefore has to initialise the record
// if it wants defined contents.
TEST(DbInfo, LeavesTheRecordAloneWithoutItsInputs) {
    Host host;
    // The copied contexts still point to this host's members, so each case lacks exactly one
    // input.
    CvnHostRequestContext no_app = host.ctx;
    no_app.app_state = nullptr;
    CvnHostRequestContext no_db = host.ctx;
    no_db.database = nullptr;
    struct Case {
        const char* name;
        const CvnHostRequestContext* ctx;
        CvnUtilMemberLookup lookup;
    };
    const Case kCases[] = {
        {"no lookup function", &host.ctx, nullptr},
        {"no context", nullptr, lookup_member},
        {"no application", &no_app, lookup_member},
        {"no database", &no_db, lookup_member},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CvnUtilDbInfo rec;
        std::memset(&rec, 0xEE, sizeof rec);
        nxGetDbInfo(c.ctx, &rec, c.lookup);
        EXPECT_EQ(bytes_of(&rec, sizeof rec), std::vector<uint8_t>(sizeof rec, 0xEE));
    }
    // A null record must be ignored as well; there is nothing to compare, so returning is the
    // check.
    nxGetDbInfo(&host.ctx, nullptr, lookup_member);
}

TEST(FileInfo, FillsOneEntryAPath) {
    TempDir dir;
    dir.write("Basic.ind", "12345");
    const std::string present = dir.file("Basic.ind");
    const std::string missing = dir.file("Basic.pag");
    const char* paths[] = {present.c_str(), missing.c_str()};
    uint32_t size = 0;
    cvn::util::file_info_size(2, &size);
    // Two entries of 159 bytes each.
    EXPECT_EQ(size, 318u);

    CvnUtilFileInfo entries[2];
    std::memset(entries, 0, sizeof entries);
    // Status bits already in the entry are combined with those found for the file, so a caller has
    // to clear the entries first if it wants only the latter.
    entries[0].status_bits = 0x100;  // the entry's own bits are kept
    cvn::util::fill_file_info(paths, 2, 2, entries);

    Bytes first(159);
    first.u32(18, 2);
    first.u32(22, 0x100 | CVNSD_FST_NOT_IN_USE);
    first.text(26, present);
    // The file's length, 5 for the text "12345". The two numbers after it are the entry's place in
    // the list, counted from 1, and the number of entries.
    first.u32(147, 5);
    first.u32(151, 1);
    first.u32(155, 2);
    EXPECT_EQ(cvn::test::to_hex(bytes_of(&entries[0], 159)), cvn::test::to_hex(first.b));

    Bytes second(159);
    second.u32(18, 2);
    // The expected bits come from a probe made here, so the test doesn't fix their exact value.
    // The ASSERT on the missing bit makes sure that the comparison means something.
    uint32_t probe = 0;  // what the system layer's probe finds for a missing file
    ASSERT_EQ(CvnSdFileGetStatus(nullptr, missing.c_str(), &probe), 0);
    ASSERT_NE(probe & CVNSD_FST_MISSING, 0u);
    second.u32(22, probe);
    second.text(26, missing);
    // Offset 147 is not set, so the size of a missing file must be 0.
    second.u32(151, 2);
    second.u32(155, 2);
    EXPECT_EQ(cvn::test::to_hex(bytes_of(&entries[1], 159)), cvn::test::to_hex(second.b));
}

TEST(FileInfo, CutsLongPathsAndIgnoresMissingLists) {
    // 205 characters, more than the path field holds. It runs from 26 to 146, which is 121 bytes:
    // 120 characters and the terminator.
    const std::string long_path = "/tmp/" + std::string(200, 'p');
    const char* paths[] = {long_path.c_str()};
    CvnUtilFileInfo e{};
    cvn::util::fill_file_info(paths, 1, 1, &e);
    EXPECT_EQ(std::string(e.path), long_path.substr(0, 120));
    const uint32_t size = e.size;
    EXPECT_EQ(size, 0u);

    // Without a list, or with a count of 0, the entry must keep its 0xCC bytes, as the check of
    // one field shows. The third call passes no entries and must simply return.
    CvnUtilFileInfo untouched;
    std::memset(&untouched, 0xCC, sizeof untouched);
    cvn::util::fill_file_info(nullptr, 1, 1, &untouched);
    cvn::util::fill_file_info(paths, 0, 1, &untouched);
    cvn::util::fill_file_info(paths, 1, 1, nullptr);
    const uint32_t kind = untouched.kind;
    EXPECT_EQ(kind, 0xCCCCCCCCu);
}

// A fixed drive letter, so that the expected paths don't depend on the machine's current drive.
char drive_c() {
    return 'C';
}

// Drive provider and name counter belong to the whole process, not to the fixture. SetUp therefore
// starts the counter at 0 for each test, and TearDown takes the provider out again, while the
// sandbox still exists.
class TempNames : public ::testing::Test {
protected:
    void SetUp() override {
        cvn::util::set_current_drive_provider(drive_c);
        cvn::util::set_temp_name_counter(0);
        fs::create_directories(sandbox_.pevra() + "/app/Sample/Basic");
        // An ASSERT in SetUp keeps the test body from running, so no test works with a semaphore
        // that could not be created.
        ASSERT_EQ(CvnSdSemCreate(nullptr, "TMPNAME", 1, 1, &sem_), 0);
    }
    void TearDown() override {
        CvnSdSemClose(nullptr, &sem_);
        cvn::util::set_current_drive_provider(nullptr);
    }
    std::string next(const char* app = "Sample", const char* db = "Basic") {
        char path[NXUTIL_TMP_NAME_MAX];
        // Zeroed first, so that a failed call gives back an empty string and not whatever was on
        // the stack. The EXPECT doesn't stop the test; the comparison in the caller then fails
        // too.
        std::memset(path, 0, sizeof path);
        EXPECT_EQ(nxGetTmpName(&sem_, app, db, path), 0);
        return path;
    }
    // The directory as nxGetEnvVal spells it: the drive, then PEVRAPATH.
    std::string dir() const { return "C:" + sandbox_.pevra(); }

    Sandbox sandbox_;
    CvnSdHandle sem_ = 0;
};

TEST_F(TempNames, CountsUpFromCvn00000AndReservesEachName) {
    EXPECT_EQ(next(), dir() + "\\app\\Sample\\Basic\\CVN00000.TMP");
    // The name is returned with a drive and backslashes, but the file is looked for under the
    // sandbox's own path. It must exist as soon as the name is handed out, because that is what
    // keeps others from getting the same one.
    EXPECT_TRUE(fs::exists(sandbox_.pevra() + "/app/Sample/Basic/CVN00000.TMP")) << "the name is reserved";
    EXPECT_EQ(next(), dir() + "\\app\\Sample\\Basic\\CVN00001.TMP");
    // Another process has its own counter from 0: it must not get a name
    // already handed out.
    cvn::util::set_temp_name_counter(0);
    // The counter starts again at 0, finds the files for 00000 and 00001 in place and moves on to
    // 00002.
    EXPECT_EQ(next(), dir() + "\\app\\Sample\\Basic\\CVN00002.TMP");
    // Asks with a wait of 0, which succeeds only if nxGetTmpName has given the semaphore back. The
    // next line releases it again.
    EXPECT_EQ(CvnSdSemRequest(nullptr, &sem_, 0), 0) << "the semaphore is released";
    CvnSdSemClear(nullptr, &sem_, 1, nullptr);
}

TEST_F(TempNames, SkipsAnExistingFile) {
    sandbox_.dir().write("pevra/app/Sample/Basic/CVN00000.TMP", "");
    EXPECT_EQ(next(), dir() + "\\app\\Sample\\Basic\\CVN00001.TMP");
    // Number 0 was tried and skipped and number 1 was used, so the counter stands at 2, the next
    // one to try.
    EXPECT_EQ(cvn::util::temp_name_counter(), 2u);
}

TEST_F(TempNames, BuildsTheDirectoryFromTheNamesGiven) {
    fs::create_directories(sandbox_.pevra() + "/app/Sample");
    // The counter is shared by all directories: the three calls get 00000, 00001 and 00002
    // although each folder involved is free of such files. Without an application the file goes
    // directly into the PEVRAPATH folder.
    EXPECT_EQ(next(nullptr, nullptr), dir() + "\\CVN00000.TMP");
    EXPECT_EQ(next("Sample", nullptr), dir() + "\\app\\Sample\\CVN00001.TMP");
    EXPECT_EQ(next(nullptr, "Basic"), dir() + "\\CVN00002.TMP") << "a database needs its application";
}

TEST_F(TempNames, WrapsAfter99998) {
    // 99998 is the last number handed out. The counter returns to 0 right after it, so 99999 is
    // never used and the number keeps to five digits.
    cvn::util::set_temp_name_counter(99998);
    EXPECT_EQ(next(), dir() + "\\app\\Sample\\Basic\\CVN99998.TMP");
    EXPECT_EQ(cvn::util::temp_name_counter(), 0u);
    EXPECT_EQ(next(), dir() + "\\app\\Sample\\Basic\\CVN00000.TMP");
}

TEST_F(TempNames, RefusesWithoutASemaphoreBufferOrDirectory) {
    // A known text in the buffer shows that a refused call writes nothing to it, not even an empty
    // string.
    char path[NXUTIL_TMP_NAME_MAX] = "intact";
    CvnSdHandle none = 0;
    EXPECT_EQ(nxGetTmpName(&none, "Sample", "Basic", path), -1);
    EXPECT_EQ(nxGetTmpName(nullptr, "Sample", "Basic", path), -1);
    EXPECT_EQ(nxGetTmpName(&sem_, "Sample", "Basic", nullptr), -1);
    EXPECT_EQ(nxGetTmpName(&sem_, "NoSuchApp", "Basic", path), -1);
    EXPECT_STREQ(path, "intact");
    // The calls without a semaphore or a buffer are refused before a number is drawn. Only the one
    // for the missing directory gets that far, and it gives up after one number instead of trying
    // them all.
    EXPECT_EQ(cvn::util::temp_name_counter(), 1u) << "one name tried in the missing directory";
    // The failure in the missing directory happens while the semaphore is held, so that path has
    // to release it too, or the next caller would wait on it.
    EXPECT_EQ(CvnSdSemRequest(nullptr, &sem_, 0), 0) << "released after the failure";
    CvnSdSemClear(nullptr, &sem_, 1, nullptr);
}

}  // namespace
