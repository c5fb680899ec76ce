// The outline file writer: the full hand-built file read and written back
// to the same bytes; files checked by a walker of their own (record
// lengths, next-sibling positions, the header length, every section); the
// scan and the verification before writing; and a write that fails partway
// leaving the file that was there as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "config_scan.hpp"
#include "outline_file_support.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::outline_fixture;
using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;

Bytes read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    Bytes out;
    std::uint8_t buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

std::vector<std::string> folder(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The dump without the writer's bookkeeping (file positions, numbering).
std::string content(const CvnOtlData* outline) {
    static const std::regex bookkeeping(" (filepos|num)=[-0-9,]+");
    return std::regex_replace(dump(outline), bookkeeping, "");
}

OutlinePtr open_ok(CvnSessionBlock& session, const std::string& path) {
    CvnOtlData* out = nullptr;
    EXPECT_EQ(open_file(session, path, &out), 0);
    return OutlinePtr(out);
}

// ---- an independent walker of outline files ----

// Checks what the writer promises of a file's frame: the records 1500,
// 1505, 1510, 1515, 1520, 1525, 1950 in that order after the object header;
// in 1505 a header length of 22 plus its table names that leads to the
// first member record; each member record's length reaching exactly to
// the next record (the last to the section's end), its kind 1 for a
// dimension and 2 below, and each next-sibling position the start of the
// next sibling's record (0 for the last sibling). "" when all holds.
std::string check_layout(const Bytes& file) {
    ByteReader r(file.data(), file.size());
    r.skip(8 + 4);
    r.skip(r.u32());
    std::vector<std::uint16_t> opcodes;
    std::size_t tree_at = 0;
    std::uint32_t tree_length = 0;
    while (r.ok() && r.remaining() >= 8) {
        const std::uint16_t opcode = r.u16();
        r.skip(2);
        const std::uint32_t length = r.u32();
        if (opcode == 1505) {
            tree_at = r.pos();
            tree_length = length;
        }
        opcodes.push_back(opcode);
        if (!r.skip(length)) return "record " + std::to_string(opcode) + " passes the end of the file";
    }
    if (opcodes != std::vector<std::uint16_t>{1500, 1505, 1510, 1515, 1520, 1525, 1950} || !r.at_end())
        return "records are not 1500 1505 1510 1515 1520 1525 1950";

    ByteReader t(file.data() + tree_at, tree_length);
    const std::uint32_t header_length = t.u32();
    t.skip(2 + 2 + 2 + 6);
    const std::uint16_t dimensions = t.u16();
    const std::uint16_t tables = t.u16();
    std::uint32_t expected_header = 22;
    for (std::uint16_t i = 0; i < tables; ++i) {
        const std::uint16_t n = t.u16();
        t.skip(n);
        expected_header += 2 + n;
    }
    if (!t.ok() || header_length != expected_header) return "header length " + std::to_string(header_length);
    struct Level {
        std::uint32_t left;
        bool any = false;
        std::uint32_t next = 0;
    };
    std::vector<Level> levels{{dimensions}};
    std::size_t at = header_length;
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.left == 0) {
            if (top.any && top.next != 0) return "last sibling points at " + std::to_string(top.next);
            levels.pop_back();
            continue;
        }
        --top.left;
        const auto position = static_cast<std::uint32_t>(tree_at + at);
        if (top.any && top.next != position)
            return "next sibling " + std::to_string(top.next) + " for a record at " +
                   std::to_string(position);
        ByteReader m(file.data() + tree_at + at, tree_length - std::min<std::size_t>(at, tree_length));
        const std::uint32_t length = m.u32();
        const std::uint16_t kind = m.u16();
        const std::uint32_t children = m.u32();
        const std::uint32_t next = m.u32();
        if (!m.ok() || length < 22 || length > m.size()) return "record at " + std::to_string(position);
        if (kind != (levels.size() == 1 ? 1 : 2)) return "record kind " + std::to_string(kind);
        top.any = true;
        top.next = next;
        at += length;
        if (children != 0) levels.push_back(Level{children});
    }
    if (at != tree_length)
        return "member records end at " + std::to_string(at) + " of " + std::to_string(tree_length);
    return "";
}

// ---- round trips ----

TEST(OutlineFileWriter, FullFileWrittenBackToTheSameBytes) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    const Bytes full = outline_fixture("full");
    ASSERT_EQ(check_layout(full), "") << "the fixture itself";
    dir.write("full.otl", full);
    OutlinePtr o = open_ok(*session, dir.file("full.otl"));
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(nxShrOtlWriteOutline(o.get(), dir.file("out.otl").c_str(), 1), 0);
    const Bytes written = read_file(dir.file("out.otl"));
    EXPECT_EQ(cvn::test::to_hex(written), cvn::test::to_hex(full));
    EXPECT_EQ(check_layout(written), "");
    // The positions and numbers the writer kept on the items.
    EXPECT_EQ(val(find(o.get(), "Time")->file_position), 100u);
    EXPECT_EQ(val(find(o.get(), "Jan")->file_position), 350u);
    EXPECT_EQ(val(find(o.get(), "Time")->member_index), 7);

    OutlinePtr again = open_ok(*session, dir.file("out.otl"));
    ASSERT_EQ(nxShrOtlWriteOutline(again.get(), dir.file("again.otl").c_str(), 1), 0);
    EXPECT_EQ(read_file(dir.file("again.otl")), written);
    EXPECT_EQ(content(again.get()), content(o.get()));
    EXPECT_EQ(edit_log(again.get()), edit_log(o.get()));
}

// Every fixture that the reader takes writes a file of sound layout that
// reads back as the same outline.
TEST(OutlineFileWriter, FixturesReadWriteRead) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    for (const char* name : {"minimal", "empty_local", "member_fields", "version1", "version2",
                             "skipped_records", "edit_log", "full"}) {
        SCOPED_TRACE(name);
        dir.write("in.otl", outline_fixture(name));
        OutlinePtr o = open_ok(*session, dir.file("in.otl"));
        ASSERT_NE(o, nullptr);
        o->auto_dense_sparse = 0;  // the scan would change the dense/sparse fields
        // The accounts word is written in an accounts dimension only.
        if (CvnOtlItem* east = find(o.get(), "East"); east != nullptr && std::string(name) == "member_fields")
            east->info.flag_e = 0;
        ASSERT_EQ(nxShrOtlWriteOutline(o.get(), dir.file("out.otl").c_str(), 1), 0);
        const Bytes written = read_file(dir.file("out.otl"));
        EXPECT_EQ(check_layout(written), "");
        OutlinePtr back = open_ok(*session, dir.file("out.otl"));
        ASSERT_NE(back, nullptr);
        back->auto_dense_sparse = o->auto_dense_sparse;
        EXPECT_EQ(content(back.get()), content(o.get()));
        EXPECT_EQ(edit_log(back.get()), edit_log(o.get()));
    }
}

constexpr const char* kBuilt =
    "aliastable Long\n"
    "aliastable Short\n"
    "Year time dense gen.2=Quarter lev.0=Month uda=Calendar note=\"the year\"\n"
    "  Q1 alias.Long=\"First quarter\" combo.Short=F=\"Q1,Sales\" comment=\"three months\"\n"
    "    Jan formula=\"@PRIOR(Feb)\" last-formula=\"Feb\"\n"
    "    Feb ~ never-share\n"
    "  Q2 label-only\n"
    "    Apr\n"
    "Measures accounts sparse category=4\n"
    "  Sales tb-last skip-zero flag-e cc=1 currency=Cat1 alias.Short=S\n"
    "  Cost - tb-average cc=2\n"
    "    Direct tb-first skip-both\n"
    "Market country sparse currency=USD\n"
    "  East currency=CAD flag-t\n";

TEST(OutlineFileWriter, BuiltOutlineRoundTrip) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    OutlinePtr o = build(*session, kBuilt);
    ASSERT_EQ(nxShrOtlWriteOutline(o.get(), dir.file("b.otl").c_str(), 1), 0);
    const Bytes first = read_file(dir.file("b.otl"));
    EXPECT_EQ(check_layout(first), "");
    OutlinePtr back = open_ok(*session, dir.file("b.otl"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(content(back.get()), content(o.get()));
    ASSERT_EQ(nxShrOtlWriteOutline(back.get(), dir.file("c.otl").c_str(), 1), 0);
    EXPECT_EQ(read_file(dir.file("c.otl")), first) << "write, read, write gives the same bytes";
}

// Skip bits travel only with a time-balance code, the accounts word only in
// an accounts dimension.
TEST(OutlineFileWriter, AccountsWordRules) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    OutlinePtr o = build(*session,
                         "Measures accounts\n"
                         "  NoBalance skip-both flag-e\n"
                         "Year time\n"
                         "  Jan tb-first skip-zero flag-e cc=2\n");
    ASSERT_EQ(nxShrOtlWriteOutline(o.get(), dir.file("a.otl").c_str(), 1), 0);
    OutlinePtr back = open_ok(*session, dir.file("a.otl"));
    ASSERT_NE(back, nullptr);
    static const std::regex numbering(" num=[-0-9,]+");
    EXPECT_EQ(std::regex_replace(fields_of(back.get(), "NoBalance"), numbering, ""), "NoBalance flag-e");
    EXPECT_EQ(std::regex_replace(fields_of(back.get(), "Jan"), numbering, ""), "Jan");
}

// Sections without records are written with count 0.
TEST(OutlineFileWriter, EmptySections) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    OutlinePtr o = build(*session, "");
    ASSERT_EQ(nxShrOtlWriteOutline(o.get(), dir.file("e.otl").c_str(), 0), 0);
    EXPECT_EQ(
        cvn::test::to_hex(read_file(dir.file("e.otl"))),
        cvn::test::to_hex(cvn::test::commented_hex(
            "51 5a 54 4d 31 00 01 01  64 00 01 00 0e 00 00 00  2c 01  00 00 00 00 00 00 00 00  00 00 00 00"
            "dc 05 01 00 00 00 00 00  // 1500\n"
            "e1 05 03 00 20 00 00 00  20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00"
            "08 00 44 65 66 61 75 6c 74 00 00 00  // 1505: head only\n"
            "e6 05 01 00 04 00 00 00  00 00 00 00  // 1510: count 0\n"
            "eb 05 02 00 2c 01 00 00  9e 07 01 00 00 00 00 00  20 01 00 00  // 1515: 300 bytes, 288 follow\n"
            // each slot: length 32, word 0, ten empty aliases with their NUL
            "20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00"
            "01 00 00 01 00 00\n"
            "20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00"
            "01 00 00 01 00 00\n"
            "20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00"
            "01 00 00 01 00 00\n"
            "20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00"
            "01 00 00 01 00 00\n"
            "20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00"
            "01 00 00 01 00 00\n"
            "20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00"
            "01 00 00 01 00 00\n"
            "20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00"
            "01 00 00 01 00 00\n"
            "20 00 00 00 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00 01 00 00"
            "01 00 00 01 00 00\n"
            "f0 05 01 00 04 00 00 00  00 00 00 00  // 1520: count 0\n"
            "f5 05 01 00 04 00 00 00  00 00 00 00  // 1525: count 0\n"
            "9e 07 01 00 00 00 00 00  // 1950\n")));
    EXPECT_EQ(o->verified, 1) << "the writer verified it";
}

// ---- before writing: the scan and the verification ----

TEST(OutlineFileWriter, VerificationDecidesWhetherToWrite) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    const std::string path = dir.file("v.otl");
    {
        OutlinePtr o = build(*session, "Product\n  Cola\n  Cola\n");
        EXPECT_EQ(nxShrOtlWriteOutline(o.get(), path.c_str(), 0), 1060053) << "a duplicate name";
        EXPECT_TRUE(folder(dir).empty()) << "no file";
        EXPECT_EQ(nxShrOtlWriteOutline(o.get(), path.c_str(), 1), 0) << "verification skipped";
        EXPECT_FALSE(read_file(path).empty());
        std::filesystem::remove(path);
    }
    {
        // A name equal to a generation name is a warning only.
        OutlinePtr o = build(*session, "Year gen.2=Quarter\n  Quarter\n");
        EXPECT_EQ(nxShrOtlWriteOutline(o.get(), path.c_str(), 0), 0);
        EXPECT_EQ(o->verified, 1);
        std::filesystem::remove(path);
    }
    {
        OutlinePtr o = build(*session, "outline currency\nA\nB\nC\nD\nE\n");
        EXPECT_EQ(nxShrOtlWriteOutline(o.get(), path.c_str(), 0), 1060053) << "five currency dimensions";
        EXPECT_TRUE(folder(dir).empty());
        EXPECT_EQ(nxShrOtlWriteOutline(o.get(), path.c_str(), 1), 0);
        std::filesystem::remove(path);
        o->verified = 1;  // verified before the fifth dimension came
        EXPECT_EQ(nxShrOtlWriteOutline(o.get(), path.c_str(), 0), 0);
        std::filesystem::remove(path);
    }
    {
        OutlinePtr o = build(*session, "outline read-only\nA\n");
        EXPECT_EQ(nxShrOtlWriteOutline(o.get(), path.c_str(), 1), 1060068);
        EXPECT_TRUE(folder(dir).empty());
    }
    EXPECT_EQ(nxShrOtlWriteOutline(nullptr, path.c_str(), 0), 1060000);
    OutlinePtr o = build(*session, "A\n");
    EXPECT_EQ(nxShrOtlWriteOutline(o.get(), nullptr, 0), 1060001);
    EXPECT_EQ(nxShrOtlWriteOutline(o.get(), dir.file("no/such/folder.otl").c_str(), 1), ENOENT);
    EXPECT_TRUE(folder(dir).empty());
}

TEST(OutlineFileWriter, AutomaticFlagRunsTheScanFirst) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    constexpr const char* kText =
        "outline auto-dense-sparse\n"
        "Year time sparse\n  Q1\n    Jan\n    Feb\n  Q2\n    Apr\n"
        "Product sparse\n  Cola\n  Root\n"
        "Market dense\n  East\n  West\n  South\n  North\n";
    OutlinePtr scanned = build(*session, kText);
    ASSERT_TRUE(configuration_scan(*session, *scanned).ok());
    OutlinePtr o = build(*session, kText);
    const std::string before = content(o.get());
    ASSERT_EQ(nxShrOtlWriteOutline(o.get(), dir.file("s.otl").c_str(), 1), 0);
    EXPECT_EQ(content(o.get()), content(scanned.get()));
    EXPECT_NE(content(o.get()), before) << "the scan changed a dense/sparse field";
    OutlinePtr back = open_ok(*session, dir.file("s.otl"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(content(back.get()), content(scanned.get())) << "the file holds the scan's choice";
}

// ---- a write that fails or is killed partway ----

TEST(OutlineFileWriter, FailedOrKilledWriteKeepsTheOldFile) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    const Bytes old = outline_fixture("full");
    dir.write("keep.otl", old);
    std::string big = "Big\n";
    for (int i = 0; i < 300; ++i) big += "  member" + std::to_string(i) + " formula=\"a+b+c+d\"\n";
    OutlinePtr o = build(*session, big);
    const std::string target = dir.file("keep.otl");
    // The child may write at most 4 KiB per file: the new file stops in
    // its member tree. A file size limit holds for root as well. With the
    // limit's signal ignored the write fails; else the signal kills the
    // writer at that write.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "failed");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!killed) std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::int32_t rc = nxShrOtlWriteOutline(o.get(), target.c_str(), 1);
            _exit(rc == 1060047 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (killed) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the write answers 1060047";
        }
        EXPECT_EQ(read_file(target), old) << "the old file byte for byte";
        EXPECT_EQ(folder(dir), std::vector<std::string>{"keep.otl"}) << "no temporary file left";
    }
    // Without the limit the same write replaces it.
    ASSERT_EQ(nxShrOtlWriteOutline(o.get(), target.c_str(), 1), 0);
    EXPECT_EQ(check_layout(read_file(target)), "");
    EXPECT_EQ(folder(dir), std::vector<std::string>{"keep.otl"});
}

}  // namespace
}  // namespace cvn::outline::test
