// Selection files and selection data blocks against the hand-built files
// of fuzz/seeds/msl_selection: written byte for byte, read back, read into
// other outlines, cut short and lied to.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "cvn/test/outline_files.hpp"
#include "cvn/test/support.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnsys_file.h"
#include "msl_world.hpp"
#include "selection_records.hpp"

namespace cvn::msl::test {
namespace {

using cvn::test::val;

// Checks the reading and writing of dimension selections, both as whole files through an object's
// WriteSelObject and ReadSelObject and as single blocks through mslWriteSelRecord and
// mslReadSelRecord. The expected bytes come from hex fixtures, which OpenFile puts into a
// temporary file whose descriptor goes to the call under test. Tests then compare return codes,
// resulting rules, final file position and logged message boxes. The later tests cut the same
// fixtures short or overwrite single fields, so their byte offsets depend on the fixture layout.
// Block tests also hand chains back with mslFreeSelection and compare the heap's live block count
// with an earlier one.
std::vector<std::uint8_t> fixture(const char* name) {
    std::ifstream in(std::string(MSL_FIXTURES) + "/" + name + ".hex", std::ios::binary);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one. After a failed open the text is empty and the calling test goes on.
    EXPECT_TRUE(in) << name;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return cvn::test::commented_hex(text);
}

// A file of the system layer holding the bytes, open for reading and
// writing at its start.
class OpenFile {
public:
    explicit OpenFile(const std::vector<std::uint8_t>& bytes = {}) {
        // The file has to be written first: the open flags below ask for reading and writing but
        // not for creation.
        dir_.write("sel.bin", bytes);
        CvnSdStatus st{};
        EXPECT_EQ(CvnSdFileOpen(&st, dir_.file("sel.bin").c_str(), CVNSD_O_RDWR | CVNSD_O_BINARY, 0, &fd), 0);
    }
    // The descriptor is closed in the destructor body, which runs before the member dir_ is
    // destroyed, so the file is no longer open when its directory object goes.
    ~OpenFile() {
        CvnSdStatus st{};
        (void)CvnSdFileClose(&st, fd);
    }
    std::vector<std::uint8_t> bytes() const {
        // Reads by path and not through fd, so the descriptor's position stays where the tested
        // call left it. Tests rely on this when they call bytes() first and pos() afterwards.
        const std::string s = dir_.read("sel.bin");
        return {s.begin(), s.end()};
    }
    std::int32_t pos() const {
        CvnSdStatus st{};
        // Starts at -1 so that a failed tell cannot pass for a real position.
        std::int32_t at = -1;
        EXPECT_EQ(CvnSdFileTell(&st, fd, &at), 0);
        return at;
    }
    std::int32_t fd = -1;

private:
    cvn::test::TempDir dir_;
};

// Keeps the log lines that begin with "message box"; rfind with start 0 matches only at the front
// of the line. Tests call clear_ui_log just before the tested call, so that boxes from earlier
// steps are not counted.
std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const std::string& line : winui::ui_log())
        if (line.rfind("message box", 0) == 0) out.push_back(line);
    return out;
}

// An object over an outline of the given dimensions.
std::unique_ptr<CMemberSelect5> object_of(MslWorld& w, std::vector<std::string> dims) {
    // The outline belongs to the world and not to the object, so the old dimensions are dropped
    // first. This lets one test ask for {A, C} and then {A, B} from the same world.
    w.fake().dims.clear();
    for (auto& d : dims) w.fake().dims.push_back({d, 0});
    return w.object();
}

TEST(SelectionFile, TheFileOfTwoDimensionsByteForByte) {
    MslWorld w;
    const std::vector<std::uint8_t> want = fixture("file_a_b");
    // 467 = 99 for the file header + 124 for A's dimension record + 114 for A's selection + 124
    // for B's record + 6 for B's empty selection. The offsets used in the tests below follow from
    // these sizes.
    ASSERT_EQ(want.size(), 467u);

    auto o = object_of(w, {"A", "B"});
    o->GetDimInfoFromDimName("A")->rules.Append(item(MSL_RULE_MEMBER, "Jan", MSL_LINK_HEAD));
    {
        OpenFile f;
        ASSERT_EQ(o->WriteSelObject(f.fd, "A").code(), 0);
        EXPECT_EQ(f.bytes(), want) << cvn::test::to_hex(f.bytes());
        EXPECT_EQ(f.pos(), 467);
    }

    // Read into a fresh object: A's rule, B's nothing, A current.
    auto r = object_of(w, {"A", "B"});
    // B is made current and given a rule of its own, so the read has to change both; with an
    // untouched object, a read that left them alone could go unnoticed.
    ASSERT_EQ(r->SetDefaultDim("B").code(), 0);
    r->GetDimInfoFromDimName("B")->rules.Append(item(MSL_RULE_MEMBER, "Old", MSL_LINK_HEAD));
    OpenFile f(want);
    std::string active;
    winui::clear_ui_log();
    // The second argument is the merge flag. With 0 the file replaces what the object holds, so B
    // loses "Old" even though the file has no rule for B.
    ASSERT_EQ(r->ReadSelObject(f.fd, 0, active).code(), 0);
    EXPECT_EQ(active, "A");
    EXPECT_EQ(r->current_dim()->name, "A");
    // The described form is rule type, text and link: "1:Jan/1" is a member rule (1) with the head
    // link (1). A relationship also shows its value after the text.
    EXPECT_EQ(describe(r->GetDimInfoFromDimName("A")->rules), std::vector<std::string>{"1:Jan/1"});
    EXPECT_TRUE(r->GetDimInfoFromDimName("B")->rules.empty());
    EXPECT_EQ(f.pos(), 467);
    EXPECT_TRUE(messages().empty());
}

TEST(SelectionFile, RecordsDecodeAndEncodeBack) {
    const std::vector<std::uint8_t> file = fixture("file_a_b");
    const std::vector<std::uint8_t> block = fixture("block_relationship");
    // The decoders take a record without its head, so the span starts kRecordHeadBytes after the
    // record's offset and is shorter by the same amount.
    auto body = [](const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length) {
        return std::span<const std::uint8_t>(bytes.data() + at + kRecordHeadBytes, length - kRecordHeadBytes);
    };
    // Compares as many bytes as were encoded, starting at the record's offset in the fixture. The
    // sizes of the condition records are checked separately below.
    auto same = [](const ByteWriter& w, const std::vector<std::uint8_t>& bytes, std::size_t at) {
        return std::vector<std::uint8_t>(w.bytes()) ==
               std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(at + w.size()));
    };

    HeaderRecord header;
    ASSERT_TRUE(decode_header(body(file, 0, 99), header));
    EXPECT_EQ(header.version, 5u);
    EXPECT_EQ(header.dim_count, 2u);
    EXPECT_EQ(header.active, "A");
    // The total is the sum of the selection lengths of the dimensions, 114 for A + 6 for B,
    // without the dimension records themselves.
    EXPECT_EQ(header.total, 120u);
    ByteWriter w;
    ASSERT_TRUE(encode_header(w, header));
    EXPECT_TRUE(same(w, file, 0));

    // A's record starts right after the 99-byte header. B's starts at 99 + 124 + 114 = 337, after
    // A's record and selection.
    for (std::size_t at : {99u, 337u}) {
        DimRecord dim;
        ASSERT_TRUE(decode_dimension(body(file, at, 124), dim));
        EXPECT_EQ(dim.name, at == 99 ? "A" : "B");
        EXPECT_EQ(dim.alias_table, "Default");
        // A's 114 bytes are one member record of 102 and two closing records of 6, one for the
        // condition and one for the list. B has no rules, so only the 6 bytes that end the list
        // remain.
        EXPECT_EQ(dim.selection_length, at == 99 ? 114u : 6u);
        ByteWriter dw;
        ASSERT_TRUE(encode_dimension(dw, dim));
        EXPECT_TRUE(same(dw, file, at));
    }

    BlockHeader bh;
    ASSERT_TRUE(decode_block_header(body(block, 0, 95), bh));
    EXPECT_EQ(bh.name, "Market");
    // Counts what follows the 95-byte block header: 106 + 102 for the two conditions and 6 + 6 for
    // the closing records, 220 in all.
    EXPECT_EQ(bh.block_length, 220u);
    ByteWriter bw;
    ASSERT_TRUE(encode_block_header(bw, bh));
    EXPECT_TRUE(same(bw, block, 0));

    ConditionRecord rel;
    // A relationship record takes 106 bytes where the generation record below takes 102; the extra
    // four hold its value. The next record therefore starts at 95 + 106 = 201.
    ASSERT_TRUE(decode_condition({106, 4}, body(block, 95, 106), rel));
    EXPECT_EQ(rel.rule_type, 4u);
    EXPECT_EQ(rel.text, "East");
    EXPECT_EQ(rel.value, 4u);
    EXPECT_EQ(rel.link, 1u);
    EXPECT_EQ(rel.not_flag, 1u);
    EXPECT_EQ(rel.open_parens, 2u);
    EXPECT_EQ(rel.close_parens, 1u);
    ByteWriter cw;
    ASSERT_TRUE(encode_condition(cw, rel));
    EXPECT_EQ(cw.size(), 106u);
    EXPECT_TRUE(same(cw, block, 95));

    ConditionRecord gen;
    ASSERT_TRUE(decode_condition({102, 5}, body(block, 201, 102), gen));
    EXPECT_EQ(gen.text, "Region");
    ByteWriter gw;
    ASSERT_TRUE(encode_condition(gw, gen));
    EXPECT_EQ(gw.size(), 102u);
    EXPECT_TRUE(same(gw, block, 201));
}

TEST(SelectionFile, DimensionsTheOutlineLacksAreSkippedAndMergeAppends) {
    MslWorld w;
    const std::vector<std::uint8_t> file = fixture("file_a_b");
    {
        // B is missing: the user is told, its 6 bytes are skipped, A is read.
        auto o = object_of(w, {"A", "C"});
        OpenFile f(file);
        std::string active;
        winui::clear_ui_log();
        ASSERT_EQ(o->ReadSelObject(f.fd, 0, active).code(), 0);
        EXPECT_EQ(messages(),
                  std::vector<std::string>{"message box \"Výběr členů Corvane\": \"B dimenze není v "
                                           "osnově.\" -> OK (no driver, default)"});
        EXPECT_EQ(describe(o->GetDimInfoFromDimName("A")->rules), std::vector<std::string>{"1:Jan/1"});
        // The position is still the end of the file, which shows that B's selection was passed
        // over by its length and not left unread.
        EXPECT_EQ(f.pos(), 467);
    }
    {
        // With merge the file's rules follow the object's own and the
        // current dimension stays.
        auto o = object_of(w, {"A", "B"});
        // The file names A as active, so making B current here shows whether a merge wrongly
        // switches the dimension.
        ASSERT_EQ(o->SetDefaultDim("B").code(), 0);
        o->GetDimInfoFromDimName("A")->rules.Append(item(MSL_RULE_MEMBER, "Feb", MSL_LINK_HEAD));
        o->GetDimInfoFromDimName("B")->rules.Append(item(MSL_RULE_MEMBER, "Kept", MSL_LINK_HEAD));
        OpenFile f(file);
        // A marker value: a merge must leave the caller's string as it was, not merely empty.
        std::string active = "untouched";
        ASSERT_EQ(o->ReadSelObject(f.fd, 1, active).code(), 0);
        EXPECT_EQ(active, "untouched");
        EXPECT_EQ(o->current_dim()->name, "B");
        EXPECT_EQ(describe(o->GetDimInfoFromDimName("A")->rules),
                  (std::vector<std::string>{"1:Feb/1", "1:Jan/1"}));
        // B's list in the file is empty, and appending nothing leaves "Kept" in place.
        EXPECT_EQ(describe(o->GetDimInfoFromDimName("B")->rules), std::vector<std::string>{"1:Kept/1"});
    }
}

TEST(SelectionFile, OptionsTravelAndReachTheBackupOptions) {
    MslWorld w;
    auto o = object_of(w, {"A", "B"});
    CDimInfo* a = o->GetDimInfoFromDimName("A");
    a->use_aliases = 1;
    a->alias_table = "LongNames";
    a->suppress_shared = 1;
    // The tree covers what a plain member rule does not: a value, a NOT flag, parentheses opened
    // on one sub-item and closed on another, and a second head with its own sub-item.
    CConditionItem* head = a->rules.Append(item(MSL_RULE_RELATIONSHIP, "East", MSL_LINK_HEAD, 2));
    head->not_flag = 1;
    head->AppendSubItem(item(MSL_RULE_PATTERN, "E*", MSL_LINK_FIRST))->open_parens = 3;
    head->AppendSubItem(item(MSL_RULE_ATTRIBUTE, "Big", MSL_LINK_OR))->close_parens = 3;
    a->rules.Append(item(MSL_RULE_DTS, "H-T-D", MSL_LINK_HEAD))
        ->AppendSubItem(item(MSL_RULE_LATEST, "Q1", MSL_LINK_FIRST));
    OpenFile f;
    ASSERT_EQ(o->WriteSelObject(f.fd, "B").code(), 0);
    const std::vector<std::uint8_t> bytes = f.bytes();

    // The target object is new and has no rules, so replacing and merging must give the same rules
    // and options. Only the active name differs: it stays empty when merging.
    for (int merge : {0, 1}) {
        SCOPED_TRACE(merge);
        auto r = object_of(w, {"A", "B"});
        OpenFile g(bytes);
        std::string active;
        ASSERT_EQ(r->ReadSelObject(g.fd, merge, active).code(), 0);
        EXPECT_EQ(active, merge ? "" : "B");
        const CDimInfo* ra = r->GetDimInfoFromDimName("A");
        EXPECT_EQ(describe(ra->rules), describe(a->rules));
        EXPECT_EQ(ra->use_aliases, 1);
        EXPECT_EQ(ra->alias_table, "LongNames");
        EXPECT_EQ(ra->suppress_shared, 1);
        // The read sets the backup options along with the current ones, in both modes.
        EXPECT_EQ(ra->backup_use_aliases, 1);
        EXPECT_EQ(ra->backup_alias_table, "LongNames");
        EXPECT_EQ(ra->backup_suppress_shared, 1);
    }

    // A relationship without its value cannot be written: 1, never a
    // file stored as a success.
    a->rules.Append(item(MSL_RULE_RELATIONSHIP, "West", MSL_LINK_HEAD))->value.reset();
    OpenFile g;
    EXPECT_EQ(o->WriteSelObject(g.fd, "A").code(), 1);
}

TEST(SelectionBlock, BlocksWrittenAndReadBack) {
    MslWorld w;
    MSL_HANDLE m = w.handle();
    // Taken after the handle exists, so the comparison at the end covers just what the block calls
    // allocate and free.
    const std::size_t live = w.heap.live_blocks();
    char market[81] = "Market";
    {
        OpenFile f;
        // A null chain is a valid empty selection: the 95-byte header is followed by the 6-byte
        // record that ends the list, 101 bytes together.
        ASSERT_EQ(mslWriteSelRecord(f.fd, m, "A\0", nullptr), 0);
        EXPECT_EQ(f.bytes(), fixture("block_empty"));
        EXPECT_EQ(f.pos(), 101);
    }
    Chain c;
    std::uint32_t four = 4;
    msl_data5_t* east = c.node("East", MSL_RULE_RELATIONSHIP, MSL_LINK_HEAD, &four);
    east->not_flag = 1;
    east->open_parens = 2;
    east->close_parens = 1;
    msl_data5_t* region = c.node("Region", MSL_RULE_GENERATION, MSL_LINK_FIRST);
    Chain::items({east, region});
    const std::vector<std::uint8_t> want = fixture("block_relationship");
    OpenFile f;
    ASSERT_EQ(mslWriteSelRecord(f.fd, m, market, east), 0);
    EXPECT_EQ(f.bytes(), want) << cvn::test::to_hex(f.bytes());
    EXPECT_EQ(f.pos(), 315);

    // Read back after a block of another dimension and one whose name
    // differs in letter case: both are skipped.
    std::vector<std::uint8_t> three = fixture("block_empty");
    std::vector<std::uint8_t> other_case = want;
    // Byte 10 is the first character of the name in the block header. The rest of the block stays
    // equal, so only letter case can make the reader skip it.
    other_case[10] = 'm';  // "market"
    three.insert(three.end(), other_case.begin(), other_case.end());
    three.insert(three.end(), want.begin(), want.end());
    OpenFile g(three);
    // Starts as a non-null pointer so that the test can see the reader set it to null for a
    // skipped block.
    msl_data5_t* first = east;
    // One call consumes one block, whether the name matches or not. A skipped block returns 0 with
    // no chain and leaves the file at the next block, so the caller repeats the call: positions
    // 101, 416, 731.
    ASSERT_EQ(mslReadSelRecord(g.fd, m, "Market", &first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(g.pos(), 101);
    ASSERT_EQ(mslReadSelRecord(g.fd, m, "Market", &first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(g.pos(), 101 + 315);
    ASSERT_EQ(mslReadSelRecord(g.fd, m, "Market", &first), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g.pos(), 101 + 315 + 315);
    EXPECT_STREQ(first->text, "East");
    ASSERT_NE(val(first->value), nullptr);
    EXPECT_EQ(*first->value, 4u);
    EXPECT_EQ(val(first->not_flag), 1);
    EXPECT_EQ(val(first->open_parens), 2u);
    EXPECT_EQ(val(first->close_parens), 1u);
    EXPECT_EQ(val(first->next_condition), nullptr);
    ASSERT_NE(val(first->next_item), nullptr);
    EXPECT_STREQ(first->next_item->text, "Region");
    EXPECT_EQ(val(first->next_item->previous), first);
    EXPECT_EQ(val(first->next_item->link), MSL_LINK_FIRST);
    // The chain belongs to the caller and has to go back through the library before the live
    // blocks are compared.
    EXPECT_EQ(mslFreeSelection(m, first), 0);

    // The empty block reads as no chain.
    OpenFile e(fixture("block_empty"));
    first = east;
    // Here the name matches, yet the result is the same as for a skipped block: 0 and a null
    // chain. The two cannot be told apart by the return value and pointer alone.
    ASSERT_EQ(mslReadSelRecord(e.fd, m, "A", &first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(e.pos(), 101);
    EXPECT_EQ(w.heap.live_blocks(), live);
}

TEST(SelectionBlock, ARefusedChainLeavesOnlyTheHeader) {
    MslWorld w;
    MSL_HANDLE m = w.handle();
    Chain c;
    std::uint32_t three = 3;
    msl_data5_t* head = c.node("East", MSL_RULE_RELATIONSHIP, MSL_LINK_HEAD, &three);
    // The faulty node comes second, after a valid head, so the expected bytes also show that
    // nothing of the valid first condition stays in the file.
    msl_data5_t* second = c.node("West", MSL_RULE_RELATIONSHIP, MSL_LINK_HEAD);  // no value
    Chain::heads({head, second});
    msl_data5_t* sub = c.node("Q1", MSL_RULE_LATEST, MSL_LINK_FIRST);
    msl_data5_t* unterminated = c.node("", MSL_RULE_MEMBER, MSL_LINK_HEAD);
    // Fills the whole array, leaving no room for a terminating NUL.
    std::memset(unterminated->text, 'x', sizeof unterminated->text);

    struct Case {
        const char* name;
        const msl_data5_t* first;
    };
    const Case kCases[] = {{"a relationship without its value", head},
                           {"a first node that is not a head", sub},
                           {"a text without its NUL", unterminated}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        OpenFile f;
        EXPECT_EQ(mslWriteSelRecord(f.fd, m, "Market", k.first), 1);
        std::vector<std::uint8_t> want = fixture("block_empty");
        // The expected bytes are made from the empty block: cutting 101 to 95 drops the closing
        // record, and the length field at 91 goes from 6 to 0.
        want.resize(95);
        want[91] = 0;  // block length 0
        // The name field is 81 bytes at offset 10. It is cleared before "Market" is copied in, so
        // that the rest of the field is zero.
        std::memset(want.data() + 10, 0, 81);
        std::memcpy(want.data() + 10, "Market", 6);
        EXPECT_EQ(f.bytes(), want);
        EXPECT_EQ(f.pos(), 95);

        // Read back: no chain.
        OpenFile g(f.bytes());
        msl_data5_t* first = nullptr;
        EXPECT_EQ(mslReadSelRecord(g.fd, m, "Market", &first), 0);
        EXPECT_EQ(first, nullptr);
    }
    char long_name[81];
    // With 81 characters the name fills its field and has no NUL. Unlike a refused chain, this is
    // refused before the header, so the file stays empty.
    std::memset(long_name, 'D', sizeof long_name);
    OpenFile f;
    EXPECT_EQ(mslWriteSelRecord(f.fd, m, long_name, nullptr), 1);
    EXPECT_TRUE(f.bytes().empty());
}

TEST(SelectionReaders, EveryTruncatedPrefixFailsWithoutALeak) {
    MslWorld w;
    MSL_HANDLE m = w.handle();
    const std::vector<std::uint8_t> file = fixture("file_a_b");
    const std::vector<std::uint8_t> block = fixture("block_relationship");
    auto o = object_of(w, {"A", "B"});
    const std::size_t live = w.heap.live_blocks();
    // Runs from the empty file to one byte short of the whole, so the cut falls on record borders
    // as well as inside records.
    for (std::size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE("file prefix " + std::to_string(n));
        OpenFile f(std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
        std::string active;
        winui::clear_ui_log();
        EXPECT_EQ(o->ReadSelObject(f.fd, 0, active).code(), 1);
        // The file ended: the user is told so.
        ASSERT_FALSE(messages().empty());
        EXPECT_NE(messages().back().find("Bylo dosaženo konce souboru."), std::string::npos);
    }
    for (std::size_t n = 0; n < block.size(); ++n) {
        SCOPED_TRACE("block prefix " + std::to_string(n));
        OpenFile f(std::vector<std::uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n)));
        msl_data5_t* first = nullptr;
        EXPECT_EQ(mslReadSelRecord(f.fd, m, "Market", &first), 1);
        // The chain read so far is whole and goes back through the library.
        EXPECT_EQ(first != nullptr, n >= 95 + 106);
        // Called for the null chain of the short prefixes too, and expected to return 0 there as
        // well.
        EXPECT_EQ(mslFreeSelection(m, first), 0);
    }
    EXPECT_EQ(w.heap.live_blocks(), live);
}

TEST(SelectionReaders, LyingLengthsAndUnterminatedTextsAreRefused) {
    MslWorld w;
    MSL_HANDLE m = w.handle();
    auto o = object_of(w, {"A", "B"});
    const std::size_t live = w.heap.live_blocks();
    // Writes the number with its low byte first, as the records store it: 100 becomes 64 00 00 00
    // in hex.
    auto u32_at = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* name;
        bool block;  // else the selection file
        std::function<void(std::vector<std::uint8_t>&)> lie;
        const char* message;  // the box the file reader shows, else none
    };
    // Offsets in the file: header at 0 with its type at 4, version at 6 and active name at 14; A's
    // record at 99 with its alias table at 187; the member record at 223 with its text at 233; its
    // closing record at 325. In the block, the length at 91 is 220, so 226 and 214 are wrong by
    // one 6-byte record either way.
    const Case kCases[] = {
        {"header record of 100 bytes", false, [&](auto& b) { u32_at(b, 0, 100); }, "záhlaví"},
        {"header record of type 2", false, [&](auto& b) { b[4] = 2; }, "záhlaví"},
        {"header of version 4", false, [&](auto& b) { b[6] = 4; }, "záhlaví"},
        {"active dimension without its NUL", false, [&](auto& b) { std::memset(b.data() + 14, 'A', 81); },
         "záhlaví"},
        {"dimension record of 123 bytes", false, [&](auto& b) { u32_at(b, 99, 123); }, "dimenze"},
        {"dimension record of type 3", false, [&](auto& b) { b[103] = 3; }, "dimenze"},
        {"alias table without its NUL", false, [&](auto& b) { std::memset(b.data() + 187, 'x', 31); },
         "dimenze"},
        {"member record of 106 bytes", false, [&](auto& b) { u32_at(b, 223, 106); }, nullptr},
        {"member record of 4 GB", false, [&](auto& b) { u32_at(b, 223, 0xFFFFFFFF); }, nullptr},
        {"member text without its NUL", false, [&](auto& b) { std::memset(b.data() + 233, 'J', 81); },
         nullptr},
        {"closing record of 7 bytes", false, [&](auto& b) { u32_at(b, 325, 7); }, nullptr},
        {"condition without its closing record", false, [&](auto& b) { b[329] = 4; }, nullptr},
        {"block header of 96 bytes", true, [&](auto& b) { u32_at(b, 0, 96); }, nullptr},
        {"block header of type 4", true, [&](auto& b) { b[4] = 4; }, nullptr},
        {"block name without its NUL", true, [&](auto& b) { std::memset(b.data() + 10, 'M', 81); }, nullptr},
        {"block longer than its list", true, [&](auto& b) { u32_at(b, 91, 226); }, nullptr},
        {"block shorter than its list", true, [&](auto& b) { u32_at(b, 91, 214); }, nullptr},
        {"relationship record of 102 bytes", true, [&](auto& b) { u32_at(b, 95, 102); }, nullptr},
        {"generation record of 106 bytes", true, [&](auto& b) { u32_at(b, 201, 106); }, nullptr},
        {"generation record of 6 bytes", true,
         [&](auto& b) {
             // Six bytes are just a record head, so the condition claims to have no body from
             // which a text could be read.
             u32_at(b, 201, 6);
             b[205] = 4;
         },
         nullptr},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        // A new copy for each case, so that a case holds only its own lie.
        std::vector<std::uint8_t> bytes = fixture(k.block ? "block_relationship" : "file_a_b");
        k.lie(bytes);
        OpenFile f(bytes);
        if (k.block) {
            msl_data5_t* first = nullptr;
            EXPECT_EQ(mslReadSelRecord(f.fd, m, "Market", &first), 1);
            // A lie late in the block can leave conditions that were already read, so the chain is
            // freed even though the read failed.
            EXPECT_EQ(mslFreeSelection(m, first), 0);
            continue;
        }
        std::string active;
        winui::clear_ui_log();
        EXPECT_EQ(o->ReadSelObject(f.fd, 0, active).code(), 1);
        // For lies inside a selection list the reader returns 1 without showing a box; only the
        // header and dimension records have a message of their own.
        if (k.message == nullptr) {
            EXPECT_TRUE(messages().empty());
        } else {
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_NE(messages()[0].find(k.message), std::string::npos) << messages()[0];
        }
    }
    EXPECT_EQ(w.heap.live_blocks(), live);
}

}  // namespace
}  // namespace cvn::msl::test
