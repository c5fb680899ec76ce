// Partition definition files: hand-built files of both layouts read into a
// context and written back byte-exact, lying and truncated files refused
// with nothing left allocated, the empty file, owner-only permissions,
// writer refusals and allocation failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvnapi_context.h"
#include "cvnapi_partition.h"

using cvn::test::ApiWorld;
using cvn::test::hex;
using cvn::test::TempDir;
using cvn::test::to_hex;
using cvn::test::val;

namespace {

// The caller's allocator of these tests: counts live blocks and fails the
// fail_at-th allocation after arming (0: never).
struct Heap {
    long live = 0;
    int armed_allocs = 0;
    int fail_at = 0;
};
Heap g_heap;

std::int32_t heap_alloc(std::uint32_t size, void** block) {
    if (g_heap.fail_at != 0 && ++g_heap.armed_allocs == g_heap.fail_at) return CVNSD_NO_MEMORY;
    *block = std::malloc(size);
    if (*block == nullptr) return CVNSD_NO_MEMORY;
    ++g_heap.live;
    return 0;
}
std::int32_t heap_realloc(std::uint32_t size, void** block) {
    void* grown = std::realloc(*block, size);
    if (grown == nullptr) return CVNSD_NO_MEMORY;
    if (*block == nullptr) ++g_heap.live;
    *block = grown;
    return 0;
}
std::int32_t heap_free(void* block) {
    if (block != nullptr) --g_heap.live;
    std::free(block);
    return 0;
}

// An instance on the counting allocator with a local context whose session
// block the nxShrDdb calls are given.
class DdbWorld : public ApiWorld {
public:
    DdbWorld() {
        g_heap = Heap{};
        init.alloc_fn = &heap_alloc;
        init.realloc_fn = &heap_realloc;
        init.free_fn = &heap_free;
        h = start_ok();
        EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
        sb = ctx->session;
        start_live_ = g_heap.live;
    }
    // Blocks live once the instance and its context were made.
    long live_at_start() const { return start_live_; }
    std::vector<std::uint8_t> bytes(const char* name) const {
        const std::string text = dir.read(name);
        return {text.begin(), text.end()};
    }
    // Opens and reads a file (heads read); the context or NULL.
    std::int32_t read(const char* name, CvnPartitionDefCtx** out, bool older = false) {
        *out = nullptr;
        std::int32_t fd = -1;
        CvnPartitionDefCtx* def = nullptr;
        std::int32_t rc = nxShrDdbFileOpen(sb, dir.file(name).c_str(), &fd, &def);
        if (rc != 0) return rc;
        rc = older ? nxShrDdbFileReadPreBeta(sb, fd, def, 1) : nxShrDdbFileRead(sb, fd, def, 1);
        EXPECT_EQ(nxShrDdbFileClose(sb, fd), 0);
        if (rc == 0) *out = def;
        return rc;
    }
    // Writes def as a new file under the header of the golden files.
    std::int32_t write(const char* name, const CvnPartitionDefCtx& def) {
        std::int32_t fd = -1;
        CvnPartitionDefCtx* fresh = nullptr;
        std::int32_t rc = nxShrDdbFileNew(sb, dir.file(name).c_str(), &def.header, &fd, &fresh);
        if (rc != 0) return rc;
        EXPECT_EQ(nxShrDdbCtxFree(sb, fresh), 0);
        rc = nxShrDdbFileWrite(sb, fd, &def, 1);
        EXPECT_EQ(nxShrDdbFileClose(sb, fd), 0);
        return rc;
    }

    TempDir dir;
    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = nullptr;
    CvnSessionBlock* sb = nullptr;

private:
    long start_live_ = 0;
};

constexpr std::string_view kFileHead =
    "51 5a 54 4d 31 00 01 01"   // off 0   magic "QZTM1", NUL, format bytes 1 1
    "64 00 01 00 19 00 00 00"   // off 8   object header: opcode 100, version 1, L = 25
    "6c 07"                     // off 16  file type 1900
    "03 00 73 72 76"            // off 18  server "srv"
    "03 00 41 70 70"            // off 23  application "App"
    "02 00 44 62"               // off 28  database "Db"
    "03 00 62 6f 62"            // off 32  user "bob"
    "00 00 00 00"               // off 37  header value 0
    "94 11 01 00 00 00 00 00";  // off 41  record 4500, version 1, length 0

constexpr std::string_view kFileEnd = "56 13 01 00 00 00 00 00";  // record 4950, version 1

// A definition of two sites. Offsets are those of version 2, whose mapping
// carries the value (value0 for site 0); version 1 leaves both values out
// (4 bytes less).
std::string golden(int version, const char* value0 = "07 00") {
    const bool v2 = version == 2;
    std::string s(kFileHead);
    s += v2 ? "9e 11 02 00 7f 00 00 00"   // off 49  record 4510, version 2, length 127
            : "9e 11 01 00 7b 00 00 00";  //         version 1, length 123
    s += "02 00";                         // off 57  site count 2
    // site 0, off 59
    s += "03 00 73 72 76"                       // off 59  server "srv"
         "03 00 41 70 70"                       // off 64  application "App"
         "02 00 44 62"                          // off 69  database "Db"
         "03 00 62 6f 62"                       // off 73  user "bob"
         "04 00 58 4b 58 58"                    // off 78  password "pw": letters X K X X
         "01 00 74"                             // off 84  site text "t"
         "03 00"                                // off 87  area count 3
         "02 00 61 31 02 00 61 32 02 00 61 33"  // off 89  areas "a1" "a2" "a3"
         "02 00 02 00";                         // off 101 kind 2, form 2
    if (v2) s += value0;                        // off 105 mapping value
    s += "01 00 00 00"                          // off 107 member pairs: 1
         "01 00 6d 01 00 6e"                    // off 111 "m" -> "n"
         "01 00"                                // off 117 area lists: 1
         "01 00 01 00 00 00"                    // off 119 area index 1, 1 pair
         "01 00 78 01 00 79"                    // off 125 "x" -> "y"
         "02 00 70 75"                          // off 131 partner user "pu"
         "02 00 54 53"                          // off 135 partner password 0x3c: letters T S
         "04 03 02 01 05 00 00 00";             // off 139 site values 0x01020304, 5
    // site 1, off 147
    s += "02 00 73 32 01 00 41 01 00 44"  // off 147 server "s2", application "A", database "D"
         "00 00 00 00 00 00 00 00"        // off 157 no user, password, site text, areas
         "01 00 01 00";                   // off 165 kind 1, form 1
    if (v2) s += "01 00";                 // off 169 mapping value 1
    s += "5a"                             // off 171 flag byte A
         "00 00 00 00 ff ff ff ff"        // off 172 site values 0, 0xffffffff
         "dd cc bb aa";                   // off 180 trailing value
    s += kFileEnd;                        // off 184
    return s;
}

void expect_golden(const CvnPartitionDefCtx& def, std::uint16_t value0, std::uint16_t value1) {
    EXPECT_STREQ(def.header.server, "srv");
    EXPECT_STREQ(def.header.user, "bob");
    ASSERT_EQ(val(def.site_count), 2);
    EXPECT_EQ(val(def.trailing_value), 0xAABBCCDDu);
    const CvnPartitionSite& a = def.sites[0];
    EXPECT_STREQ(a.server, "srv");
    EXPECT_STREQ(a.application, "App");
    EXPECT_STREQ(a.database, "Db");
    EXPECT_STREQ(a.user, "bob");
    EXPECT_STREQ(a.password, "pw");
    EXPECT_STREQ(a.text, "t");
    ASSERT_EQ(val(a.area_count), 3);
    EXPECT_STREQ(a.areas[2], "a3");
    const CvnSiteMapping& m = a.mapping;
    EXPECT_EQ(val(m.kind), 2);
    EXPECT_EQ(val(m.form), 2);
    EXPECT_EQ(val(m.value), value0);
    ASSERT_EQ(val(m.members.count), 1u);
    EXPECT_STREQ(m.members.first[0], "m");
    EXPECT_STREQ(m.members.second[0], "n");
    ASSERT_NE(val(m.area_lists), nullptr);
    EXPECT_EQ(val(m.area_lists[0].count), 0u);
    ASSERT_EQ(val(m.area_lists[1].count), 1u);
    EXPECT_STREQ(m.area_lists[1].first[0], "x");
    EXPECT_STREQ(m.area_lists[1].second[0], "y");
    EXPECT_EQ(val(m.area_lists[2].count), 0u);
    EXPECT_STREQ(m.partner_user, "pu");
    EXPECT_STREQ(m.partner_password, "\x3c");
    EXPECT_EQ(val(a.value1), 0x01020304u);
    EXPECT_EQ(val(a.value2), 5u);
    const CvnPartitionSite& b = def.sites[1];
    EXPECT_STREQ(b.server, "s2");
    EXPECT_STREQ(b.user, "");
    EXPECT_STREQ(b.password, "");
    EXPECT_STREQ(b.text, "");
    EXPECT_EQ(val(b.area_count), 0);
    EXPECT_EQ(val(b.mapping.kind), 1);
    EXPECT_EQ(val(b.mapping.value), value1);
    EXPECT_EQ(val(b.mapping.flag_a), 0x5A);
    EXPECT_EQ(val(b.mapping.area_lists), nullptr);
    EXPECT_EQ(val(b.value2), 0xFFFFFFFFu);
}

}  // namespace

TEST(PartitionFile, BothLayoutsReadAndWriteBackByteExact) {
    DdbWorld w;
    struct Case {
        const char* name;
        std::string file;
        bool older;
        std::uint16_t value0;
        std::uint16_t value1;
        std::string written;  // what writing the context gives
    };
    const Case cases[] = {
        {"version 2", golden(2), false, 7, 1, golden(2)},
        {"version 1: values taken from the form", golden(1), false, 2, 1, golden(2, "02 00")},
        {"version 1 read in the older layout", golden(1), true, 2, 1, golden(2, "02 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.dir.write("in.ddb", hex(c.file));
        CvnPartitionDefCtx* def = nullptr;
        ASSERT_EQ(w.read("in.ddb", &def, c.older), 0);
        expect_golden(*def, c.value0, c.value1);
        ASSERT_EQ(w.write("out.ddb", *def), 0);
        EXPECT_EQ(to_hex(w.bytes("out.ddb")), to_hex(hex(c.written)));
        EXPECT_EQ(nxShrDdbCtxFree(w.sb, def), 0);
    }
    EXPECT_EQ(g_heap.live, w.live_at_start());
}

TEST(PartitionFile, LyingOrBrokenFilesAreRefusedAndFreed) {
    DdbWorld w;
    const long live = w.live_at_start();
    struct Case {
        const char* name;
        std::size_t offset;
        const char* bytes;
        std::int32_t want;
    };
    const Case cases[] = {
        {"record 4510 longer than the file", 53, "ff 00 00 00", CVN_OPCODE_SHORT_FILE},
        {"site count past the data", 57, "ff ff", CVN_OPCODE_SHORT_FILE},
        {"area count past the data", 87, "ff ff", CVN_OPCODE_SHORT_FILE},
        {"member pair count past the data", 107, "ff ff ff ff", CVN_OPCODE_SHORT_FILE},
        {"server of 31 bytes", 59, "1f 00", CVNDDB_STRING_TOO_LONG},
        {"pair name of 81 bytes", 111, "51 00", CVNDDB_STRING_TOO_LONG},
        {"password of 201 letters", 78, "c9 00", CVNDDB_STRING_TOO_LONG},
        {"partition kind 3", 101, "03 00", CVNDDB_BAD_KIND},
        {"mapping form 3", 103, "03 00", CVNDDB_BAD_FORM},
        {"four area lists for three areas", 117, "04 00", CVNDDB_BAD_AREA_LISTS},
        {"area index at the area count", 119, "03 00", CVNDDB_BAD_AREA_LISTS},
        {"password letter outside the alphabet", 80, "61", CVN_PARTITION_BAD_DATA},
        {"record holds a byte the sites leave", 53, "80 00 00 00", CVN_PARTITION_BAD_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = hex(golden(2));
        const std::vector<std::uint8_t> patch = hex(c.bytes);
        std::copy(patch.begin(), patch.end(), file.begin() + static_cast<std::ptrdiff_t>(c.offset));
        w.dir.write("bad.ddb", file);
        CvnPartitionDefCtx* def = nullptr;
        EXPECT_EQ(w.read("bad.ddb", &def), c.want);
        EXPECT_EQ(def, nullptr);
        EXPECT_EQ(g_heap.live, live) << "the context is freed with what was read";
    }
    // A version 2 file read in the older layout is misread and refused.
    w.dir.write("v2.ddb", hex(golden(2)));
    CvnPartitionDefCtx* def = nullptr;
    EXPECT_NE(w.read("v2.ddb", &def, true), 0);
    // Every cut before record 4950 fails; none crashes or leaks.
    const std::vector<std::uint8_t> whole = hex(golden(2));
    for (std::size_t n = 0; n < 184; ++n) {
        SCOPED_TRACE(n);
        w.dir.write("cut.ddb",
                    std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_NE(w.read("cut.ddb", &def), 0);
        EXPECT_EQ(g_heap.live, live);
    }
}

TEST(PartitionFile, OpenRefusesFilesOfOtherKinds) {
    DdbWorld w;
    w.dir.write("text.ddb", "just text, no opcode file");
    std::string outline = golden(2);
    outline.replace(outline.find("6c 07"), 5, "2c 01");  // file type 300
    w.dir.write("outline.ddb", hex(outline));
    struct Case {
        const char* name;
        std::int32_t want;
    };
    const Case cases[] = {
        {"missing.ddb", CVNDDB_CANNOT_OPEN},
        {"text.ddb", CVNDDB_CANNOT_OPEN},
        {"outline.ddb", CVNDDB_BAD_HEADER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t fd = 7;
        CvnPartitionDefCtx* def = reinterpret_cast<CvnPartitionDefCtx*>(1);
        EXPECT_EQ(nxShrDdbFileOpen(w.sb, w.dir.file(c.name).c_str(), &fd, &def), c.want);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(def, nullptr);
    }
    EXPECT_EQ(g_heap.live, w.live_at_start());
}

TEST(PartitionFile, NewFileIsEmptyOwnerOnlyAndReplacesLongerContent) {
    DdbWorld w;
    // A file that was there, readable by all, with a longer definition.
    w.dir.write("def.ddb", hex(golden(2)));
    ASSERT_EQ(::chmod(w.dir.file("def.ddb").c_str(), 0644), 0);
    CvnPartitionDefCtx* read = nullptr;
    ASSERT_EQ(w.read("def.ddb", &read), 0);

    std::int32_t fd = -1;
    CvnPartitionDefCtx* def = nullptr;
    ASSERT_EQ(nxShrDdbFileNew(w.sb, w.dir.file("def.ddb").c_str(), &read->header, &fd, &def), 0);
    const std::string empty = std::string(kFileHead) +
                              "9e 11 02 00 06 00 00 00"  // off 49 record 4510, version 2, length 6
                              "00 00 00 00 00 00" +      // off 57 no sites, trailing value 0
                              std::string(kFileEnd);     // off 63
    EXPECT_EQ(to_hex(w.bytes("def.ddb")), to_hex(hex(empty)));
    struct stat st {};
    ASSERT_EQ(::stat(w.dir.file("def.ddb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "passwords are readable from the file";
    EXPECT_STREQ(def->header.database, "Db");
    EXPECT_EQ(val(def->site_count), 0);

    // The position stands behind the header: the read definition goes in
    // there, and an empty one written over it leaves no tail behind 4950.
    ASSERT_EQ(nxShrDdbFileWrite(w.sb, fd, read, 1), 0);
    EXPECT_EQ(to_hex(w.bytes("def.ddb")), to_hex(hex(golden(2))));
    std::int32_t at = -1;
    ASSERT_EQ(cVNLseek(nullptr, fd, 0, 41, &at), 0);
    ASSERT_EQ(nxShrDdbFileWrite(w.sb, fd, def, 1), 0);
    EXPECT_EQ(nxShrDdbFileClose(w.sb, fd), 0);
    EXPECT_EQ(to_hex(w.bytes("def.ddb")), to_hex(hex(empty)));
    EXPECT_EQ(nxShrDdbCtxFree(w.sb, def), 0);
    EXPECT_EQ(nxShrDdbCtxFree(w.sb, read), 0);
    EXPECT_EQ(nxShrDdbCtxFree(w.sb, nullptr), 0);

    // A file that cannot be made: nothing handed back.
    fd = 5;
    CvnObjectHeader header{};
    EXPECT_NE(nxShrDdbFileNew(w.sb, w.dir.file("no/such/dir/x.ddb").c_str(), &header, &fd, &def), 0);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(def, nullptr);
    EXPECT_EQ(g_heap.live, w.live_at_start());
}

TEST(PartitionFile, ReadWithoutHeadsStartsAtTheSiteList) {
    DdbWorld w;
    w.dir.write("in.ddb", hex(golden(2)));
    std::int32_t fd = -1;
    CvnPartitionDefCtx* def = nullptr;
    ASSERT_EQ(nxShrDdbFileOpen(w.sb, w.dir.file("in.ddb").c_str(), &fd, &def), 0);
    std::uint16_t opcode = 0;
    std::uint16_t version = 0;
    std::uint32_t length = 0;
    ASSERT_EQ(cVNReadOpcode(nullptr, fd, &opcode, &version, &length), 0);
    ASSERT_EQ(cVNReadOpcode(nullptr, fd, &opcode, &version, &length), 0);
    ASSERT_EQ(nxShrDdbFileRead(w.sb, fd, def, 0), 0);
    expect_golden(*def, 7, 1);
    // The file stands behind the site list, at record 4950.
    ASSERT_EQ(cVNReadOpcode(nullptr, fd, &opcode, &version, &length), 0);
    EXPECT_EQ(opcode, CVN_DDB_OPCODE_END);
    EXPECT_EQ(nxShrDdbFileClose(w.sb, fd), 0);
    EXPECT_EQ(nxShrDdbCtxFree(w.sb, def), 0);
}

TEST(PartitionFile, WriterRefusesWhatNoReaderCouldRead) {
    DdbWorld w;
    w.dir.write("in.ddb", hex(golden(2)));
    struct Case {
        const char* name;
        void (*spoil)(CvnPartitionSite&);
        std::int32_t want;
    };
    const Case cases[] = {
        {"partition kind 3", [](CvnPartitionSite& s) { s.mapping.kind = 3; }, CVNDDB_BAD_KIND},
        {"mapping form 0", [](CvnPartitionSite& s) { s.mapping.form = 0; }, CVNDDB_BAD_FORM},
        {"server without its NUL", [](CvnPartitionSite& s) { std::memset(s.server, 'S', sizeof s.server); },
         CVNDDB_STRING_TOO_LONG},
        {"password without its NUL",
         [](CvnPartitionSite& s) { std::memset(s.password, 'p', sizeof s.password); },
         CVNDDB_STRING_TOO_LONG},
        {"pair name of 81 bytes",
         [](CvnPartitionSite& s) {
             static char longer[82];
             std::memset(longer, 'n', 81);
             s.mapping.members.second[0] = longer;
         },
         CVNDDB_STRING_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvnPartitionDefCtx* def = nullptr;
        ASSERT_EQ(w.read("in.ddb", &def), 0);
        char* kept = def->sites[0].mapping.members.second[0];
        c.spoil(def->sites[0]);
        std::int32_t fd = -1;
        CvnPartitionDefCtx* fresh = nullptr;
        ASSERT_EQ(nxShrDdbFileNew(w.sb, w.dir.file("out.ddb").c_str(), &def->header, &fd, &fresh), 0);
        EXPECT_EQ(nxShrDdbFileWrite(w.sb, fd, def, 1), c.want);
        EXPECT_EQ(nxShrDdbFileClose(w.sb, fd), 0);
        def->sites[0].mapping.members.second[0] = kept;
        EXPECT_EQ(nxShrDdbCtxFree(w.sb, fresh), 0);
        EXPECT_EQ(nxShrDdbCtxFree(w.sb, def), 0);
    }
}

TEST(PartitionFile, EveryAllocationOfAReadCanFail) {
    DdbWorld w;
    w.dir.write("in.ddb", hex(golden(2)));
    const long live = w.live_at_start();
    for (int fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        g_heap.armed_allocs = 0;
        g_heap.fail_at = fail_at;
        CvnPartitionDefCtx* def = nullptr;
        const std::int32_t rc = w.read("in.ddb", &def);
        g_heap.fail_at = 0;
        if (rc == 0) {
            expect_golden(*def, 7, 1);
            EXPECT_EQ(nxShrDdbCtxFree(w.sb, def), 0);
            EXPECT_EQ(g_heap.live, live);
            break;
        }
        EXPECT_EQ(rc, CVNSD_NO_MEMORY);
        EXPECT_EQ(g_heap.live, live);
        ASSERT_LT(fail_at, 200);
    }
}
