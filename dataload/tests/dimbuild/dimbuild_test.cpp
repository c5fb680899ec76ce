// The dimension build against the real outline engine: parent-child and
// sibling builds, the error file's exact bytes, header records, remove
// unspecified, sorts, the SQL section, set-up failures, failures in the
// record loop and every allocation failing in turn.
#include <gtest/gtest.h>

#include <functional>

#include "build_support.hpp"
#include "cvn/test/other_user.hpp"

namespace cvn::share::test {
namespace {

// Product holds Cola and Tea, Market holds East and West. The expected trees below are written
// against this start, so a change here shifts most of them.
constexpr const char* kOutline = kStart;

// A source without chunks answers the first read with length 0, which ends the data before a
// single record is seen.
TEST_F(BuildTest, EmptySourceChangesNothing) {
    auto o = outline(kOutline);
    const std::string before = tree(o.get());
    ChunkSource source;
    EXPECT_EQ(run(o.get(), write_rules(parent_child_rules(pc_dim("Product"))), source, error_path().c_str()),
              0);
    EXPECT_EQ(tree(o.get()), before);
    // No record was refused, so the error file the build was given a path for must not be left
    // behind.
    EXPECT_FALSE(error_file_exists());
    EXPECT_TRUE(unknown.empty());
    // Three operations in this order, with a single read: the build must not read again after a
    // length of 0, and the last call still comes.
    EXPECT_EQ(source.operations, (std::vector<int>{1, 2, 3}));
    // The outline's own blocks come from the same heap, so it has to go before the count of live
    // blocks can show what the build left.
    o.reset();
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// Eight records over three chunks. The cuts fall inside record 4 ("Jui" and "ce,Tea"), one line
// ends in CR LF, and the last record has no line end, so joining, trimming and the final record
// are covered together.
TEST_F(BuildTest, ParentChildRecords) {
    auto o = outline(kOutline);
    rules::DimV2 dim = pc_dim("Product");
    // With move option 1, record 4 (Juice,Tea) takes Tea from under Product to under Juice instead
    // of adding a shared member.
    dim.move_option = 1;
    ChunkSource source;
    source.chunks = {"Product,Juice\nJuice,Apple\r\nProduct,Cola\nJui",
                     "ce,Tea\nEast,Lime\n,Lime\nProduct,Ap@ple\n", "Product,$$$UNIVERSE$$$"};
    // The last record is refused by the engine: the build ends there.
    EXPECT_EQ(run(o.get(), write_rules(parent_child_rules(dim)), source, error_path().c_str()), 1060010);
    // What records 1 to 7 did stays although record 8 ends the build. The moved Tea stands before
    // Apple, which was added earlier, while new members such as Juice and Ap@ple go after their
    // siblings.
    EXPECT_EQ(tree(o.get()), expected(R"(
Product
  Cola
  Juice
    Tea
    Apple
  Ap@ple
Market
  East
  West
)"));
    // Accepted records count too, so the refused ones are numbers 5, 6 and 8. Records 5 and 6 are
    // written down and passed over; record 8 is written down as well before the build stops.
    EXPECT_EQ(error_file(),
              "\\\\Record #5 - Incorrect Dimension (Product) For Member East (3308)\r\nEast,Lime\r\n"
              "\\\\Record #6 - Child Member Lime with no parent (3331)\r\n,Lime\r\n"
              "\\\\Record #8 - Error adding member $$$UNIVERSE$$$ (3317)\r\nProduct,$$$UNIVERSE$$$\r\n");
    EXPECT_TRUE(unknown.empty());
    // The caller gets the engine's status 1060010, while the log gets the one general message for
    // a failed build. The refused records 5 and 6 send no message.
    EXPECT_EQ(messages(), std::vector<std::uint32_t>{CVNSHR_BUILD_FAILED});
}

TEST_F(BuildTest, WronglyPlacedMembers) {
    // The first three rows feed the same record, Tea,Cola, while Cola stands directly under
    // Product. The options alone decide: 0/0 adds a shared Cola under Tea, no-share refuses with
    // 3307, and move option 1 takes Cola there.
    const struct {
        const char* name;
        std::int16_t move_option;
        std::uint8_t no_share;
        const char* record;
        const char* result;  // the Product dimension after the build
        const char* lines;
    } kCases[] = {
        {"an existing member under another parent is shared", 0, 0, "Tea,Cola",
         "Product\n  Cola\n  Tea\n    Cola shared\n", ""},
        {"with the no-share flag it is refused", 0, 1, "Tea,Cola", "Product\n  Cola\n  Tea\n",
         "\\\\Record #1 - Incorrect Parent (Tea) For Member Cola (3307)\r\nTea,Cola\r\n"},
        {"with move option 1 it is moved", 1, 0, "Tea,Cola", "Product\n  Tea\n    Cola\n", ""},
        {"a member as its own parent", 1, 0, "Cola,Cola", "Product\n  Cola\n  Tea\n",
         "\\\\Record #1 - Illegal Member (Cola) and Parent (Cola) combination (3329)\r\nCola,Cola\r\n"},
        {"a child of another dimension", 0, 0, "Tea,West", "Product\n  Cola\n  Tea\n",
         "\\\\Record #1 - Incorrect Dimension (Product) For Member West (3308)\r\nTea,West\r\n"},
        {"a bad name", 0, 0, "Tea, Lime", "Product\n  Cola\n  Tea\n",
         "\\\\Record #1 - Incorrect Syntax For Member  Lime (3305)\r\nTea, Lime\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        (void)std::remove(error_path().c_str());
        // A fresh outline for each row, because a shared or moved Cola would change what the next
        // row starts from.
        auto o = outline(kOutline);
        rules::DimV2 dim = pc_dim("Product");
        dim.move_option = c.move_option;
        dim.no_share = c.no_share;
        ChunkSource source;
        source.chunks = {c.record};
        // A refused record is not a failed build: the rows that expect an error line also expect
        // status 0.
        EXPECT_EQ(run(o.get(), write_rules(parent_child_rules(dim)), source, error_path().c_str()), 0);
        // The table gives just the Product part. Market is appended unchanged, so a record that
        // touched West, as in the row Tea,West, would show up here.
        EXPECT_EQ(tree(o.get()), expected(std::string(c.result) + "Market\n  East\n  West\n"));
        EXPECT_EQ(error_file(), *c.lines != '\0' ? std::string(c.lines) : std::string("<none>"));
    }
}

TEST_F(BuildTest, SiblingAndChildMethods) {
    // Market has two branches of equal depth so that the methods can be told apart by where a new
    // name lands; Lime sits under Product to serve as a member of the wrong dimension.
    constexpr const char* kTree = R"(
Product
  Cola
  Fizzy
    Lime
Market
  East
    E1
    E2
  West
    W1
)";
    // E1 is in the first two rows for contrast: method 2 accepts the existing member without a
    // change, while method 3 refuses it because its parent is East and not West. In the last row
    // E3 joins E1 and E2, and W2 joins W1.
    const struct {
        const char* name;
        std::int16_t method;
        const char* parent;
        const char* records;
        const char* result;
        const char* lines;
    } kCases[] = {
        {"method 2 adds beside the deepest member", 2, "", "N1\nE1\n",
         "Market\n  East\n    E1\n    E2\n    N1\n  West\n    W1\n", ""},
        {"method 3 adds under the named parent", 3, "West", "W2\nE1\n",
         "Market\n  East\n    E1\n    E2\n  West\n    W1\n    W2\n",
         "\\\\Record #2 - Incorrect Parent (West) For Member E1 (3307)\r\nE1\r\n"},
        {"method 4 adds beside the matching member", 4, "", "E3\nW2\nLime\n",
         "Market\n  East\n    E1\n    E2\n    E3\n  West\n    W1\n    W2\n",
         "\\\\Record #3 - Incorrect Dimension (Market) For Member Lime (3308)\r\nLime\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        (void)std::remove(error_path().c_str());
        auto o = outline(kTree);
        RulesSpec r;
        // One field per record, so a record is a bare member name and the place for it has to come
        // from the method.
        r.header.field_count = 1;
        rules::DimV2 dim;
        dim.name = "Market";
        dim.method = c.method;
        // Method 3 needs this name; the other two rows leave it empty and find the parent from the
        // members already in the outline.
        dim.parent = c.parent;
        r.header.dims = {dim};
        // The quotes are part of the item's text here, and the field must still be matched to the
        // dimension named Market without them.
        r.items = {delimiter(','), field_dimension(1, "\"Market\"")};
        ChunkSource source;
        source.chunks = {c.records};
        EXPECT_EQ(run(o.get(), write_rules(r), source, error_path().c_str()), 0);
        // The Product branch is expected as it was, which also shows that the refused Lime of the
        // last row was neither moved nor shared.
        EXPECT_EQ(tree(o.get()), expected(std::string("Product\n  Cola\n  Fizzy\n    Lime\n") + c.result));
        EXPECT_EQ(error_file(), *c.lines != '\0' ? std::string(c.lines) : std::string("<none>"));
    }
}

TEST_F(BuildTest, RemoveUnspecifiedAndSorts) {
    constexpr const char* kTree = R"(
Product
  Tea
  Juice
    Pear
    Apple
  Cola
Market
  East
)";
    // Update mode 3 drops Tea and Pear, which no record names. Juice stays because two records
    // name it as a parent, although none has it as a child. With mode 0 nothing is dropped and the
    // sort reaches both levels, as Apple, Kiwi, Pear under Juice show.
    const struct {
        const char* name;
        std::int16_t update_mode;
        std::int16_t sort_order;
        const char* result;
    } kCases[] = {
        {"remove unspecified", 3, 0, "Product\n  Juice\n    Apple\n    Kiwi\n  Cola\n"},
        {"ascending", 0, 2, "Product\n  Cola\n  Juice\n    Apple\n    Kiwi\n    Pear\n  Tea\n"},
        {"descending", 0, 3, "Product\n  Tea\n  Juice\n    Pear\n    Kiwi\n    Apple\n  Cola\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto o = outline(kTree);
        rules::DimV2 dim = pc_dim("Product");
        dim.update_mode = c.update_mode;
        dim.sort_order = c.sort_order;
        ChunkSource source;
        // Apple comes after Kiwi here, yet the unsorted first row expects Apple first: an existing
        // member keeps its place and a new one goes to the end.
        source.chunks = {"Product,Cola\nJuice,Kiwi\nJuice,Apple\n"};
        EXPECT_EQ(run(o.get(), write_rules(parent_child_rules(dim)), source, error_path().c_str()), 0);
        // Market is not among the rules' dimensions, so East survives the first row although no
        // record mentions it.
        EXPECT_EQ(tree(o.get()), expected(std::string(c.result) + "Market\n  East\n"));
    }
}

TEST_F(BuildTest, RejectedRecordLeavesNothing) {
    auto o = outline(kOutline);
    RulesSpec r = parent_child_rules(pc_dim("Product"));
    // Two parent-child pairs in one record, Product in fields 1 and 2 and Market in 3 and 4, so
    // that one half can be good while the other is refused.
    r.header.field_count = 4;
    r.header.dims.push_back(pc_dim("Market"));
    r.items.push_back(build_definition(3, kParent, 0, "Market"));
    r.items.push_back(build_definition(4, kChild, 0, "Market"));
    ChunkSource source;
    // Record 1 adds Juice and has Ghost without parent, then a bad name:
    // rejected whole. Record 2 meets Ghost again: it is unknown once more.
    source.chunks = {"Product,Juice,,Ghost\nProduct,Juice,East,@bad\n,,,Ghost\n,,,Ghost\nProduct,Kiwi\n"};
    // Text from before the run: the build has to append to an existing error file, not start it
    // over.
    dir.write("build.err", std::string("earlier\r\n"));
    EXPECT_EQ(run(o.get(), write_rules(r), source, error_path().c_str()), 0);
    // Juice is missing although the Product half of records 1 and 2 was valid, because a refusal
    // takes back the whole record. Kiwi is there although its record has just two of the four
    // fields.
    EXPECT_EQ(tree(o.get()), expected("Product\n  Cola\n  Tea\n  Kiwi\nMarket\n  East\n  West\n"));
    EXPECT_EQ(error_file(),
              "earlier\r\n"
              "\\\\Record #1 - Child Member Ghost with no parent (3331)\r\nProduct,Juice,,Ghost\r\n"
              "\\\\Record #2 - Incorrect Syntax For Member @bad (3305)\r\nProduct,Juice,East,@bad\r\n"
              "\\\\Record #3 - Child Member Ghost with no parent (3331)\r\n,,,Ghost\r\n"
              "\\\\Record #4 - Child Member Ghost with no parent (3331)\r\n,,,Ghost\r\n");
    // Ghost was refused three times and still must not reach the caller's list of unknown names.
    EXPECT_TRUE(unknown.empty());
}

TEST_F(BuildTest, ErrorFileLeftEmptyIsRemoved) {
    // The first pass lets the build create the file, the second gives it an empty one to open;
    // with no line written, both must end without a file.
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "an empty file was there" : "no file was there");
        if (existed) dir.write("build.err", std::string());
        auto o = outline(kOutline);
        ChunkSource source;
        source.chunks = {"Product,Juice\n"};
        EXPECT_EQ(
            run(o.get(), write_rules(parent_child_rules(pc_dim("Product"))), source, error_path().c_str()),
            0);
        EXPECT_FALSE(error_file_exists());
    }
    // Without a path: no file, no lines, the same outline.
    auto o = outline(kOutline);
    // The second record is refused as a child without parent. With no path its line has nowhere to
    // go, but the refusal must neither fail the build nor keep Juice out.
    ChunkSource source;
    source.chunks = {"Product,Juice\n,Lime\n"};
    EXPECT_EQ(run(o.get(), write_rules(parent_child_rules(pc_dim("Product"))), source, nullptr), 0);
    EXPECT_EQ(tree(o.get()), expected("Product\n  Cola\n  Tea\n  Juice\nMarket\n  East\n  West\n"));
    EXPECT_FALSE(error_file_exists());
}

// An empty error file goes only where a new one could replace it: in a
// folder others can write, another user's empty file the build appended
// nothing to stays; the user's own goes.
TEST_F(BuildTest, AnEmptyErrorFileOfAnotherUserInASharedFolderStays) {
    // Giving a file to another owner takes root, so the case is skipped for an ordinary user
    // instead of failing.
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to act as two users";
    const std::vector<std::string> shared = cvn::test::folders_others_can_write(dir);
    ASSERT_EQ(shared.size(), 2u);
    // This must be the same folder as "group" in the temporary folder: the file is written through
    // that name below but its owner, mode and presence are handled by this path.
    const std::string path = shared[1] + "/build.err";
    for (const uid_t owner : {cvn::test::kOtherUid, ::geteuid()}) {
        SCOPED_TRACE(owner);
        dir.write("group/build.err", std::string());
        ASSERT_EQ(::chown(path.c_str(), owner, cvn::test::kOtherGid), 0);
        // Set by chmod and not left to the file's creation, where the umask would take bits away.
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        auto o = outline(kOutline);
        ChunkSource source;
        source.chunks = {"Product,Juice\n"};
        EXPECT_EQ(run(o.get(), write_rules(parent_child_rules(pc_dim("Product"))), source, path.c_str()), 0);
        // The file must still exist exactly when its owner is not the user running the build.
        EXPECT_EQ(::access(path.c_str(), F_OK) == 0, owner != ::geteuid());
        (void)::unlink(path.c_str());
    }
}

// Header records take part in the numbering. In the first row record 1 is the title and record 2
// the build header, so Product,Juice is record 3 and the refused Lime is reported as record 4.
TEST_F(BuildTest, HeaderRecords) {
    const struct {
        const char* name;
        // The two plain header records and then the build header record, counted from 1; 0 stands
        // for none.
        std::uint16_t numbers[3];
        std::uint16_t rule_fields;
        const char* records;
        const char* result;
        const char* lines;
    } kCases[] = {
        {"data records count after the header records",
         {1, 0, 2},
         2,
         "title line\nPARENT0,Product\tCHILD0,Product\nProduct\tJuice\n\tLime\n",
         "  Juice\n",
         "\\\\Record #4 - Child Member Lime with no parent (3331)\r\n\tLime\r\n"},
        {"records before the build header are built",
         {0, 0, 3},
         2,
         "Product\tJuice\nJuice\tApple\nPARENT0,Product\tCHILD0,Product\n\tLime\n",
         "  Juice\n    Apple\n",
         "\\\\Record #4 - Child Member Lime with no parent (3331)\r\n\tLime\r\n"},
        {"a header with more fields than the rules",
         {0, 0, 1},
         1,
         "PARENT0,Product\tCHILD0,Product\nProduct\tJuice\n",
         "  Juice\n",
         ""},
        {"a header field that does not parse",
         {0, 0, 1},
         2,
         "PARENT0,Product\tCHILD\nProduct\tJuice\n",
         "",
         "\\\\Error with Dimension Build Header Record\r\nPARENT0,Product\tCHILD\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        (void)std::remove(error_path().c_str());
        auto o = outline(kOutline);
        RulesSpec r;
        // The third row says 1 here while its header line describes two fields; the child field
        // must be used all the same.
        r.header.field_count = c.rule_fields;
        r.header.header_record1 = c.numbers[0];
        r.header.header_record2 = c.numbers[1];
        r.header.build_header_record = c.numbers[2];
        r.header.dims = {pc_dim("Product")};
        // The rules give no field definitions, so the fields come from the header line. The
        // delimiter is a tab because a header field such as PARENT0,Product has a comma of its
        // own.
        r.items = {delimiter('\t')};
        ChunkSource source;
        source.chunks = {c.records};
        // An empty result marks the row whose header does not parse; the other rows all add at
        // least Juice.
        const bool fails = *c.result == '\0';
        EXPECT_EQ(run(o.get(), write_rules(r), source, error_path().c_str()),
                  fails ? CVNSHR_BUILD_HEADER : 0);
        // The row's lines are put between Tea and Market, so their indentation decides the level:
        // two spaces for a child of Product, four for one below Juice.
        EXPECT_EQ(tree(o.get()),
                  expected(std::string("Product\n  Cola\n  Tea\n") + c.result + "Market\n  East\n  West\n"));
        EXPECT_EQ(error_file(), *c.lines != '\0' ? std::string(c.lines) : std::string("<none>"));
    }
}

TEST_F(BuildTest, SqlSectionFillsItsSlots) {
    auto o = outline(kOutline);
    RulesSpec r = parent_child_rules(pc_dim("Product"));
    Bytes sql;
    // Ten texts for twelve slots. The first goes to slot 1 and the others to slots 4 to 12, so the
    // third text, db, lands in slot 5. An empty string here stands for an absent text.
    const char* texts[10] = {"server", "", "db", "user", "", "table", "select", "from", "where", "order"};
    for (const char* t : texts) {
        if (*t == '\0') {
            sql.no_text();
        } else {
            sql.text(t);
        }
    }
    r.sql = sql;
    ChunkSource source;
    char two[] = "two", three[] = "three", four[] = "four";
    // Slots 2 and 3 have no text in the section, and the text for slot 4 is absent, so the
    // caller's three values must come through unchanged.
    source.sql.slots[1] = two;
    source.sql.slots[2] = three;
    source.sql.slots[3] = four;
    EXPECT_EQ(run(o.get(), write_rules(r), source, nullptr, 1), 0);
    // Slots 1 and 4 to 12 in order; an absent text leaves its slot.
    const char* want[12] = {"server", "two",   "three",  "four", "db",    "user",
                            nullptr,  "table", "select", "from", "where", "order"};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i + 1);
        if (want[i] == nullptr) {
            EXPECT_EQ(source.sql.slots[i], nullptr);
        } else {
            ASSERT_NE(source.sql.slots[i], nullptr);
            EXPECT_STREQ(source.sql.slots[i], want[i]);
        }
    }
    // The texts the build placed belong to the caller afterwards and are released here one by one.
    // Slots 2 to 4 are left out because they point at the local arrays, and slot 7 is null.
    for (int i : {0, 4, 5, 7, 8, 9, 10, 11}) EXPECT_EQ(cvn::test::TestHeap::release(source.sql.slots[i]), 0);
    // Without the flag the section is passed over; version 1 is refused.
    ChunkSource plain;
    // The same rules with the flag at 0: the build succeeds and slot 1 stays null.
    EXPECT_EQ(run(o.get(), write_rules(r), plain, nullptr, 0), 0);
    EXPECT_EQ(plain.sql.slots[0], nullptr);
    r.sql_version = 1;
    ChunkSource old;
    EXPECT_EQ(run(o.get(), write_rules(r), old, error_path().c_str(), 1), CVNSHR_RULES_FILE);
    EXPECT_EQ(error_file(), "\\\\Error Reading Rules File\r\n");
    o.reset();
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// Two SQL sections: the second replaces the texts the first put in the
// slots it fills (freeing them); the slots only the first fills keep its
// texts, and the caller's own slot values are never freed.
TEST_F(BuildTest, ALaterSqlSectionReplacesTheEarlierTextsWithoutALeak) {
    auto o = outline(kOutline);
    auto section = [](std::initializer_list<const char*> texts) {
        Bytes b;
        for (const char* t : texts) {
            if (*t == '\0') {
                b.no_text();
            } else {
                b.text(t);
            }
        }
        return b;
    };
    RulesSpec r = parent_child_rules(pc_dim("Product"));
    // Fills slot 1 with s1, slot 5 with db1 and slot 8 with t1.
    r.sql = section({"s1", "", "db1", "", "", "t1", "", "", "", ""});
    // Fills slot 1 again and adds slots 6 and 9. Its absent texts stand where db1 and t1 were, and
    // they must not clear those slots.
    r.second_sql = section({"s2", "", "", "u2", "", "", "sel2", "", "", ""});
    ChunkSource source;
    char two[] = "two", mine[] = "mine";
    source.sql.slots[1] = two;
    source.sql.slots[5] = mine;  // the caller's, replaced by the second section
    EXPECT_EQ(run(o.get(), write_rules(r), source, nullptr, 1), 0);
    const char* want[12] = {"s2",    "two", nullptr, nullptr, "db1",   "u2",
                            nullptr, "t1",  "sel2",  nullptr, nullptr, nullptr};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i + 1);
        if (want[i] == nullptr) {
            EXPECT_EQ(source.sql.slots[i], nullptr);
        } else {
            ASSERT_NE(source.sql.slots[i], nullptr);
            EXPECT_STREQ(source.sql.slots[i], want[i]);
        }
    }
    // Five texts are left to release. The replaced s1 is out of reach from here, so if the build
    // had not freed it, the count of live blocks below would show it.
    for (int i : {0, 4, 5, 7, 8}) EXPECT_EQ(cvn::test::TestHeap::release(source.sql.slots[i]), 0);
    o.reset();
    EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
}  // namespace cvn::share::test

namespace cvn::share::test {
namespace {

// One row per set-up step that can fail: its status, the messages sent and
// the error file's lines (nothing of the outline changes).
TEST_F(BuildTest, SetUpFailures) {
    // A row changes one thing in rules that would otherwise work. The members with defaults at the
    // end let most rows leave out the engine switch and the two paths.
    struct Case {
        const char* name;
        std::function<void(RulesSpec&, ChunkSource&)> change;
        std::int32_t status;
        std::vector<std::uint32_t> messages;
        const char* lines;
        bool no_engine = false;
        const char* error_path = nullptr;  // another error file path
        const char* rules_path = nullptr;  // another rules file path
    };
    const Case kCases[] = {
        {"the error file cannot be opened",
         nullptr,
         CVNSHR_ERROR_FILE,
         {CVNSHR_ERROR_FILE},
         "<none>",
         false,
         "/nonexistent-folder/build.err"},
        {"the rules file is missing",
         nullptr,
         CVNSHR_RULES_FILE,
         {CVNSHR_CANNOT_OPEN_FILE, CVNSHR_RULES_FILE},
         "\\\\Error Reading Rules File\r\n",
         false,
         nullptr,
         "/nonexistent-folder/build.rul"},
        {"a rule header too new",
         [](RulesSpec& r, ChunkSource&) { r.header_version = 3; },
         CVNSHR_RULE_VERSION,
         {CVNSHR_RULE_VERSION},
         "<none>"},
        {"no outline engine",
         nullptr,
         CVNSHR_RULES_FILE,
         {CVNSHR_RULES_FILE},
         "\\\\Error Accessing Outline Information\r\n",
         true},
        {"a dimension that cannot be added",
         [](RulesSpec& r, ChunkSource&) {
             // The name is refused by the engine, which gives two lines: one for the dimension and
             // one for the set-up step that failed because of it.
             rules::DimV2 d = pc_dim("@Bad");
             d.add_dimension = 1;
             r.header.dims.push_back(d);
         },
         CVNSHR_RULE_DIMS,
         {CVNSHR_RULE_DIMS},
         "\\\\Error Adding Dimension @Bad\r\n\\\\Error Initializing Rule File Information\r\n"},
        {"the source cannot be opened",
         [](RulesSpec&, ChunkSource& s) { s.fail_op = CVNSHR_SOURCE_OPEN; },
         CVNSHR_OPEN_SOURCE_FAILED,
         {CVNSHR_OPEN_SOURCE_FAILED},
         "\\\\Error Opening Data Source\r\n"},
        {"a header record that does not parse",
         [](RulesSpec& r, ChunkSource& s) {
             // The header line is read after the source was opened, so this row also covers
             // closing the source when set-up fails late.
             r.header.build_header_record = 1;
             s.chunks = {"PARENT0\nProduct,Juice\n"};
         },
         CVNSHR_BUILD_HEADER,
         {CVNSHR_BUILD_HEADER},
         "\\\\Error with Dimension Build Header Record\r\nPARENT0\r\n"},
        {"a field of no dimension without field dimension name",
         [](RulesSpec& r, ChunkSource&) { r.items[2] = build_definition(2, kChild, 0, "Nowhere"); },
         CVNSHR_COLUMN_NO_DIMENSION,
         {CVNSHR_COLUMN_NO_DIMENSION},
         "\\\\Column 2 - Invalid Dimension\r\n"},
        {"no field with a dimension",
         [](RulesSpec& r, ChunkSource&) {
             // All fields are ignored ones, so no column is left to build from.
             r.items = {delimiter(','), ignore_field(1), ignore_field(2)};
         },
         CVNSHR_NO_BUILD_FIELDS,
         {CVNSHR_NO_BUILD_FIELDS},
         "\\\\No valid Dimension Build Fields\r\n"},
        {"a parent field in a sibling build",
         [](RulesSpec& r, ChunkSource&) { r.header.dims[0].method = 2; },
         CVNSHR_BAD_HEADER_FIELD,
         {CVNSHR_BAD_HEADER_FIELD},
         "\\\\Column 1 Validation Failure\r\n"},
        {"a parent without child",
         [](RulesSpec& r, ChunkSource&) { r.items[2] = ignore_field(2); },
         CVNSHR_BAD_FIELD,
         {CVNSHR_BAD_FIELD},
         "\\\\Column 1 Validation Failure\r\n"},
        {"a method-3 dimension without parent",
         [](RulesSpec& r, ChunkSource&) {
             // The parent and child fields are replaced by a plain field of Product, leaving the
             // missing parent as the one thing wrong.
             r.header.dims[0].method = 3;
             r.items = {delimiter(','), field_dimension(1, "Product"), ignore_field(2)};
         },
         CVNSHR_NO_DIMENSION,
         {CVNSHR_NO_DIMENSION},
         "\\\\Column 1 Validation Failure\r\n"},
        {"a method-3 parent of another dimension",
         [](RulesSpec& r, ChunkSource&) {
             // East exists but in Market, so finding the member is not enough: it must belong to
             // the dimension being built.
             r.header.dims[0].method = 3;
             r.header.dims[0].parent = "East";
             r.items = {delimiter(','), field_dimension(1, "Product"), ignore_field(2)};
         },
         CVNSHR_NO_PARENT,
         {CVNSHR_NO_PARENT},
         "\\\\Column 1 Validation Failure\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        (void)std::remove(error_path().c_str());
        auto o = outline(kOutline);
        const std::string before = tree(o.get());
        RulesSpec r = parent_child_rules(pc_dim("Product"));
        ChunkSource source;
        source.chunks = {"Product,Juice\n"};
        if (c.change) c.change(r, source);
        // The rules are written after the row's change, or the change would not reach the file. A
        // row with its own path has no file written for it.
        const std::string rules_path = c.rules_path != nullptr ? std::string(c.rules_path) : write_rules(r);
        if (c.no_engine) nxShrSetOutlineEngine(nullptr);
        const std::size_t fds = open_descriptors();
        // The log keeps the messages of earlier rows, so this row's are those from this position
        // on.
        const std::size_t logged = log.messages().size();
        EXPECT_EQ(
            run(o.get(), rules_path, source, c.error_path != nullptr ? c.error_path : error_path().c_str()),
            c.status);
        EXPECT_EQ(open_descriptors(), fds);
        // Installs the engine's table again for the rows that follow, since one row takes it away.
        SetUp();
        std::vector<std::uint32_t> sent;
        for (std::size_t i = logged; i < log.messages().size(); ++i) sent.push_back(log.messages()[i].number);
        EXPECT_EQ(sent, c.messages);
        EXPECT_EQ(error_file(), c.lines);
        // Juice is ready in the source for most rows, so an unchanged outline shows that no record
        // was built after the failed step.
        EXPECT_EQ(tree(o.get()), before);
        EXPECT_TRUE(unknown.empty());
        // The source is closed whenever it was opened.
        if (!source.operations.empty() && source.operations.front() == CVNSHR_SOURCE_OPEN &&
            c.status != CVNSHR_OPEN_SOURCE_FAILED) {
            // Rows that fail before the open have no operations, and a refused open needs no
            // close; both are kept out by the condition.
            EXPECT_EQ(source.operations.back(), CVNSHR_SOURCE_CLOSE);
        }
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// A field whose dimension is unknown but that names a field dimension is
// passed over, and the build goes on.
TEST_F(BuildTest, FieldOfUnknownDimensionIgnored) {
    auto o = outline(kOutline);
    RulesSpec r = parent_child_rules(pc_dim("Product"));
    r.header.field_count = 3;
    // Compare the set-up failure with the same unknown name in a build definition: there the
    // column ends the build, here it is passed over and the x in the record is ignored.
    r.items.push_back(field_dimension(3, "Nowhere"));
    ChunkSource source;
    source.chunks = {"Product,Juice,x\n"};
    EXPECT_EQ(run(o.get(), write_rules(r), source, error_path().c_str()), 0);
    EXPECT_EQ(tree(o.get()), expected("Product\n  Cola\n  Tea\n  Juice\nMarket\n  East\n  West\n"));
    // The line names a column and no record, and it appears once, because the field is judged
    // while the build is set up.
    EXPECT_EQ(error_file(), "\\\\Column 3 Ignored; No DimBuild Dimension (3325)\r\n");
}

// A failure inside the record loop: 1090015, no remove-unspecified and no
// sort, the earlier records' changes kept, the unknown list not handed over.
TEST_F(BuildTest, RecordLoopFailure) {
    auto o = outline(kOutline);
    rules::DimV2 dim = pc_dim("Product");
    dim.update_mode = 3;
    dim.sort_order = 3;
    ChunkSource source;
    // One whole record per chunk, so the failing third read falls between records: Juice and Apple
    // are built and Kiwi is not.
    source.chunks = {"Product,Juice\n", "Juice,Apple\n", "Juice,Kiwi\n"};
    source.fail_read = 3;
    EXPECT_EQ(run(o.get(), write_rules(parent_child_rules(dim)), source, error_path().c_str()),
              ChunkSource::kFailure);
    EXPECT_EQ(messages(), std::vector<std::uint32_t>{CVNSHR_BUILD_FAILED});
    // Cola and Tea stay (still marked), no sort.
    EXPECT_EQ(tree(o.get()), expected("Product\n  Cola mark=1\n  Tea mark=1\n  Juice\n    Apple\n"
                                      "Market\n  East\n  West\n"));
    // The failure came from the source and not from a record, so no line was written and the empty
    // file goes even though the build failed.
    EXPECT_FALSE(error_file_exists());
    EXPECT_EQ(source.operations.back(), CVNSHR_SOURCE_CLOSE);
    o.reset();
    EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
}  // namespace cvn::share::test

namespace cvn::share::test {
namespace {

// Every allocating call of a small build failing in turn: a status (or, for
// the message buffer's growth alone, success with that line left empty),
// the error file closed, nothing of the build left in the heap.
TEST_F(BuildTest, EveryAllocationFailingInTurn) {
    constexpr std::int32_t kRefused = 1130777;
    rules::DimV2 dim = pc_dim("Product");
    dim.update_mode = 3;
    dim.sort_order = 2;
    dim.move_option = 1;
    // Written once, outside the loop, so that the refused allocations fall in the build and not in
    // making its input.
    const std::string rules_path = write_rules(parent_child_rules(dim));
    const std::string long_name(900, 'x');
    // One record each for a new member, a child of it, a move (Tea under Juice) and a refusal. The
    // 900-character name makes the last one's message outgrow its buffer.
    const std::string records = "Product,Juice\nJuice,Apple\nJuice,Tea\nProduct,@" + long_name + "\n";
    const std::string full_line = "\\\\Record #4 - Incorrect Syntax For Member @" + long_name +
                                  " (3305)\r\nProduct,@" + long_name + "\r\n";
    std::size_t empty_lines = 0, sort_warnings = 0;
    // The loop has no count of its own. If a full run made 40 allocating calls, passes 1 to 40
    // would each refuse one, and pass 41 would run undisturbed and end the loop.
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        (void)std::remove(error_path().c_str());
        auto o = outline(kOutline);
        ChunkSource source;
        source.chunks = {records};
        std::size_t calls = 0;
        const std::int32_t rc = run_failing_at(n, kRefused, o.get(), rules_path, source, calls);
        if (!source.operations.empty() && rc != CVNSHR_OPEN_SOURCE_FAILED) {
            EXPECT_EQ(source.operations.back(), CVNSHR_SOURCE_CLOSE);
        }
        // Fewer calls than n means that nothing was refused this time, so the complete result is
        // due: Cola removed, Tea moved under Juice, and its children sorted.
        if (calls < n) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(tree(o.get()),
                      expected("Product\n  Juice\n    Apple\n    Tea\nMarket\n  East\n  West\n"));
            EXPECT_EQ(error_file(), full_line);
            o.reset();
            EXPECT_EQ(heap.live_blocks(), 0u);
            break;
        }
        if (rc == 0) {
            // Only the message buffer's growth (an empty line), the sort (a
            // warning) and the engine's own sort keys (it sorts without
            // them) may fail without failing the build.
            const std::string lines = error_file();
            // A failed sort keeps the record's line and adds a warning after it.
            if (lines == full_line + "\\\\Warning: Sorting failed for Dimension Product\r\n") {
                ++sort_warnings;
            } else if (lines != full_line) {
                // Without room for the message, the record number and the record's own text must
                // still be written.
                EXPECT_EQ(lines, "\\\\Record #4 - \r\nProduct,@" + long_name + "\r\n");
                ++empty_lines;
            }
        } else {
            // A failure may come back as the heap's own status or as one of the build's codes in
            // this range, depending on the step that was refused.
            EXPECT_TRUE(rc == kRefused || (rc >= CVNSHR_NO_TEMP_NAME && rc <= CVNSHR_RULE_VERSION)) << rc;
        }
        // The outline goes in each pass, so blocks left behind are pinned to the allocation named
        // in the trace.
        o.reset();
        EXPECT_EQ(heap.live_blocks(), 0u);
        // Ends the loop if the number of calls kept growing along with n.
        if (n > 5000) break;
    }
    // Exactly one allocation may cost a line its message: the single growth of the buffer for
    // record 4.
    EXPECT_EQ(empty_lines, 1u);
    EXPECT_GT(sort_warnings, 0u);
}

}  // namespace
}  // namespace cvn::share::test

namespace cvn::share::test {
namespace {

// The rules' dimensions: a missing one added as the last dimension, a type
// change that clears the accounts fields, generation names set again after
// 1060060, member settings, a label-only share option set after the last
// record.
TEST_F(BuildTest, RuleDimensions) {
    auto o = outline(R"(
Product accounts tb-last skip-zero flag-e gen.2=Family
  Cola
Market
  East
)");
    RulesSpec r = parent_child_rules(pc_dim("Product"));
    rules::DimV2& product = r.header.dims[0];
    product.update_dimension = 1;
    // Type 0 takes the accounts type away, and with it tb-last, skip-zero and flag-e, which are
    // gone from the expected line.
    product.dimension_type = 0;
    product.share_option = 2;
    // Puts off the label-only setting until the records are done, so that Juice is already a child
    // of Product when it is made.
    product.after_share = 1;
    product.accounts_a = -1;
    product.accounts_b = -1;
    product.conversion_type = -1;
    // Generation 2 already bears the name Family in the starting outline, so this pair is the one
    // that has to be set again; generation 3 is new.
    product.generations = {{2, "Family"}, {3, "Item"}};
    rules::DimV2 region = pc_dim("Region");
    // Region is not in the outline, and this flag has it created instead of missed. No record
    // feeds it, so it ends as a dimension without members after Market.
    region.add_dimension = 1;
    region.dimension_type = 3;
    region.share_option = -1;
    region.after_share = -1;
    region.accounts_a = -1;
    region.accounts_b = -1;
    region.conversion_type = -1;
    region.currency_member = "USD";
    region.levels = {{0, "Leaf"}};
    r.header.dims.push_back(region);
    ChunkSource source;
    source.chunks = {"Product,Juice\n"};
    EXPECT_EQ(run(o.get(), write_rules(r), source, error_path().c_str()), 0);
    EXPECT_EQ(tree(o.get()), expected(R"(
Product label-only sparse children=2 gen.2=Family gen.3=Item
  Cola
  Juice
Market
  East
Region country currency=USD lev.0=Leaf
)"));
    EXPECT_FALSE(error_file_exists());
}

}  // namespace
}  // namespace cvn::share::test

namespace cvn::share::test {
namespace {

// The engine's table reaches the build through the client API: what the
// client API is given (as the engine gives it when it loads) is passed on.
TEST_F(BuildTest, ClientApiPassesTheEngineOn) {
    CvnOtlEngine engine{};
    cVNGetOutlineEngine(&engine);
    // Takes away what the fixture installed, so the build can find an engine only through the
    // registration that follows. In the reverse order this call would wipe out the registered
    // table.
    nxShrSetOutlineEngine(nullptr);
    cVNRegisterOutlineEngine(&engine);
    auto o = outline(kOutline);
    ChunkSource source;
    source.chunks = {"Product,Juice\n"};
    // Without an engine the build would return the rules file error, as the set-up failures show,
    // so status 0 proves that the table was passed on.
    EXPECT_EQ(run(o.get(), write_rules(parent_child_rules(pc_dim("Product"))), source, nullptr), 0);
    EXPECT_EQ(tree(o.get()), expected("Product\n  Cola\n  Tea\n  Juice\nMarket\n  East\n  West\n"));
}

}  // namespace
}  // namespace cvn::share::test
