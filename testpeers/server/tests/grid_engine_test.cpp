// The grid engine on the shipped sample database, called as the table
// handler calls it: hand-built request blocks and exact answer bytes for
// the basic layouts, then layouts, values, options, access and locks read
// back through the test-side answer reader, and malformed requests.
#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/sample_data.hpp"
#include "cvn/testserver/grid_answer_reader.hpp"
#include "cvn/testserver/grid_engine.hpp"
#include "grid_sample_fixture.hpp"

namespace cvn::testserver {
namespace {

using cvn::test::hex;
using cvn::test::to_hex;
using gridtest::read_answer;
using gridtest::RequestBuilder;

class GridEngine : public gridtest::GridSample {};

// A retrieve of `rows` x 4 cells whose page is Jan Boston Tools (row 0) and
// whose column header starts with Actual (row 1).
RequestBuilder jan_boston_tools_actual(std::int32_t rows) {
    RequestBuilder b(rows, 4);
    b.command(16).options(0).text(0, 1, "Jan").text(0, 2, "Boston").text(0, 3, "Tools").text(1, 1, "Actual");
    return b;
}

using gridtest::answer_head;
using gridtest::request_head;

TEST_F(GridEngine, AnswersHandBuiltRequestsByteForByte) {
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
        std::vector<std::string> warnings;
    };
    const std::string page_rows_columns =
        "03 00 04 00 10 00 00 00"                                         // off 30  command 16, options 0
        "05 00 04 00 00 00 05 00"                                         // off 38  retrieval options 0
        "09 00 02 00 01 00"                                               // off 46  skip 1
        "08 00 07 00 06 41 63 74 75 61 6c"                                // off 52  "Actual"
        "09 00 02 00 02 00"                                               // off 63  skip 2
        "08 00 11 00 04 51 74 72 31 04 51 74 72 32 06 42 6f 73 74 6f 6e"  // off 69  "Qtr1" "Qtr2" "Boston"
        "09 00 02 00 02 00"                                               // off 90  skip 2
        "08 00 08 00 07 43 68 69 63 61 67 6f"                             // off 96  "Chicago"
        "09 00 02 00 02 00";                                              // off 108 skip 2
    const std::string values_of_rows =
        "15 00 10 00 00 00 00 00 c0 4f dc c0 00 00 00 00 00 94 d1 c0"   // read-only numbers -28991, -18000
        "12 00 0a 00 02 00 07 43 68 69 63 61 67 6f"                     // member Chicago (dimension 2)
        "15 00 10 00 00 00 00 00 00 94 d1 c0 00 00 00 00 00 94 d1 c0";  // -18000, -18000
    const Case cases[] = {
        {"empty sheet: the default layout",
         request_head("01 00 00 00 01 00 00 00") + "03 00 04 00 10 00 00 00"  // off 30 command 16
                                                   "05 00 04 00 00 00 05 00"  // off 38 options
                                                   "09 00 02 00 01 00",       // off 46 skip 1
         answer_head("04 00 00 00 03 00 00 00") +
             "09 00 02 00 01 00"                                                        // off 65  corner
             "12 00 1e 00 22 00 06 4d 61 72 6b 65 74 23 00 08 50 72 6f 64 75 63 74 73"  // off 71 page:
                                                                                        // Market,
             " 64 00 07 56 65 72 73 69 6f 6e"          //        Products, Version (no single top)
             "09 00 02 00 01 00"                       // off 105 corner of the column header
             "12 00 09 00 a1 00 06 50 72 6f 66 69 74"  // off 111 column: Profit (children, formula)
             "09 00 02 00 02 00"                       // off 124 padding right of the data column
             "12 00 07 00 20 00 04 59 65 61 72"        // off 130 row: Year
             "15 00 08 00 80 33 33 33 d2 63 2c c1"     // off 141 -930281.1 (Plan is 1.1 x Actual)
             "09 00 02 00 02 00",                      // off 153 padding
         {}},
        {"page Actual, columns Qtr1 Qtr2, rows Boston Chicago",
         request_head("03 00 00 00 04 00 00 00") + page_rows_columns,
         answer_head("03 00 00 00 04 00 00 00") +
             "09 00 02 00 01 00"                       // off 65  corner
             "12 00 09 00 04 00 06 41 63 74 75 61 6c"  // off 71  page member Actual (dimension 4, no
                                                       // children)
             "09 00 02 00 02 00"  // off 84  page padding and the corner above the row header
             "12 00 17 00 20 00 04 51 74 72 31 20 00 04 51 74 72 32 02 00 06 42 6f 73 74 6f 6e" +  // off 90
             values_of_rows,
         {}},
        {"the same with aliases on, the columns named by alias",
         request_head("03 00 00 00 04 00 00 00") +
             "03 00 04 00 10 00 00 00"                             // off 30 command 16
             "05 00 04 00 00 02 05 00"                             // off 38 options 0x200
             "09 00 02 00 01 00"                                   // off 46
             "08 00 07 00 06 41 63 74 75 61 6c"                    // off 52 "Actual"
             "09 00 02 00 02 00"                                   // off 63
             "08 00 0d 00 02 51 31 02 71 32 06 42 6f 73 74 6f 6e"  // off 69 "Q1" "q2" "Boston"
             "09 00 02 00 02 00"                                   // off 86
             "08 00 08 00 07 43 68 69 63 61 67 6f"                 // off 92 "Chicago"
             "09 00 02 00 02 00",                                  // off 104
         answer_head("03 00 00 00 04 00 00 00") +
             "09 00 02 00 01 00"
             "12 00 09 00 04 00 06 41 63 74 75 61 6c"
             "09 00 02 00 02 00"
             "12 00 13 00 20 00 02 51 31 20 00 02 51 32 02 00 06 42 6f 73 74 6f 6e" +  // Q1, Q2 by the alias
             values_of_rows,
         {}},
        {"an unknown name stays as a string, warned once",
         request_head("02 00 00 00 03 00 00 00") +
             "03 00 04 00 10 00 00 00"
             "05 00 04 00 00 00 05 00"
             "09 00 02 00 01 00"                                 // off 46
             "08 00 0c 00 04 51 74 72 31 06 42 6f 73 74 6f 6e"   // off 52 "Qtr1" "Boston"
             "09 00 02 00 01 00"                                 // off 68
             "08 00 0c 00 05 42 6f 73 74 6e 05 62 6f 73 74 6e",  // off 74 "Bostn" "bostn"
         answer_head("02 00 00 00 03 00 00 00") +
             "09 00 02 00 01 00"                                            // off 65 corner
             "12 00 10 00 20 00 04 51 74 72 31 02 00 06 42 6f 73 74 6f 6e"  // off 71 Qtr1, Boston
             "15 00 08 00 30 33 33 33 23 ba ed c0"                          // off 91 -60881.1 (Version top)
             "08 00 0c 00 05 42 6f 73 74 6e 05 62 6f 73 74 6e",             // off 103 both strings kept
         {"Bostn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const grid::EngineOutcome out = run(hex(c.request));
        ASSERT_FALSE(out.refusal) << out.refusal->second;
        ASSERT_EQ(out.blocks.size(), 1u);
        EXPECT_EQ(to_hex(out.blocks[0]), to_hex(hex(c.answer)));
        std::vector<std::string> warned;
        for (const grid::EngineNote& n : out.notes) {
            EXPECT_EQ(n.number, kMsgUnknownMemberName);
            EXPECT_EQ(n.level, kLevelWarning);
            warned.push_back(n.arg1);
        }
        EXPECT_EQ(warned, c.warnings);
    }
}

// A sheet with page Actual Revenue Tools, columns Jan Feb and the given rows.
RequestBuilder month_sheet(const std::vector<std::string>& rows, std::uint16_t options = 0,
                           std::uint16_t command = 16, std::uint16_t command_options = 0) {
    RequestBuilder b(static_cast<std::int32_t>(rows.size()) + 2, 4);
    b.command(command, command_options)
        .options(options)
        .text(0, 1, "Actual")
        .text(0, 2, "Revenue")
        .text(0, 3, "Tools");
    b.text(1, 1, "Jan").text(1, 2, "Feb");
    for (std::size_t i = 0; i < rows.size(); ++i) b.text(static_cast<std::int32_t>(i) + 2, 0, rows[i]);
    return b;
}

TEST_F(GridEngine, SuppressesMissingAndZeroRows) {
    // Miami's cells are missing and Atlanta's zero by the sample's cell lines.
    const std::vector<std::string> rows{"Boston", "Miami", "Atlanta", "Chicago"};
    struct Case {
        std::uint16_t options;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {0x0, {"Boston", "Miami", "Atlanta", "Chicago"}},
        {0x1, {"Boston", "Atlanta", "Chicago"}},
        {0x2, {"Boston", "Miami", "Chicago"}},
        {0x3, {"Boston", "Chicago"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const gridtest::Answer a = answer(month_sheet(rows, c.options).build());
        ASSERT_TRUE(a.ok);
        std::vector<std::string> kept;
        for (std::int32_t r = 2; r < a.rows; ++r) kept.push_back(a.at(static_cast<std::size_t>(r), 0).text);
        EXPECT_EQ(kept, c.kept);
    }
    const gridtest::Answer all = answer(month_sheet(rows).build());
    EXPECT_EQ(all.lines().at(3), "Miami | #Missing | #Missing | ");
    EXPECT_EQ(all.at(3, 1).code, 11) << "a level-0 missing cell admin may write";
    EXPECT_EQ(all.lines().at(4), "Atlanta | 0 | 0 | ");
    EXPECT_EQ(all.at(4, 1).code, 10);
}

TEST_F(GridEngine, FormulasAndInputValues) {
    // Page Jan Boston Tools; columns Actual Plan; rows Revenue Cost Profit.
    const Bytes req = jan_boston_tools_actual(5)
                          .text(1, 2, "Plan")
                          .text(2, 0, "Revenue")
                          .text(3, 0, "Cost")
                          .text(4, 0, "Profit")
                          .build();
    const gridtest::Answer a = answer(req);
    ASSERT_TRUE(a.ok);
    // Revenue's cell line says 120; Cost follows the rule: Jan 1 x 10000,
    // Cost 2 x 1000, Boston 1 x 100, Tools 1 x 10, Actual 1.
    EXPECT_EQ(a.lines(), (std::vector<std::string>{" | Jan | Boston | Tools", " | Actual | Plan | ",
                                                   "Revenue | 120 | 132 | ", "Cost | 12111 | 13322.1 | ",
                                                   "Profit | -11991 | -13190.1 | "}));
    EXPECT_EQ(a.at(2, 1).code, 16) << "level-0 input cell";
    EXPECT_EQ(a.at(2, 2).code, 21) << "Plan has a formula";
    EXPECT_EQ(a.at(4, 1).code, 21) << "Profit has a formula";
    EXPECT_EQ(a.at(4, 0).attribute, 0xA1) << "dimension 1, children, formula";
    EXPECT_EQ(a.at(1, 2).attribute, 0x84) << "dimension 4, formula";
    EXPECT_DOUBLE_EQ(*a.at(4, 2).value, 132 - 12111 * 1.1);
}

// The last cell line covering a cell gives its value, whether it names the
// one cell (found by the cell) or a wider area (found by a scan).
TEST_F(GridEngine, LastCellLineCoveringACellWins) {
    const std::vector<std::string> exact{"Jan", "Cost", "Boston", "Tools", "Actual"};
    struct Case {
        const char* name;
        std::vector<CellInput> lines;
        std::optional<double> want;
    };
    const std::vector<Case> cases{
        {"no line: the rule", {}, 12111},
        {"one exact line", {{exact, 7}}, 7},
        {"two exact lines: the later", {{exact, 7}, {exact, 8}}, 8},
        {"wider line after the exact one", {{exact, 7}, {{"Jan", "Boston"}, 9}}, 9},
        {"exact line after the wider one", {{{"Jan", "Boston"}, 9}, {exact, 7}}, 7},
        {"exact line missing", {{{"Jan"}, 9}, {exact, std::nullopt}}, std::nullopt},
        {"a line naming an upper member is wide", {{exact, 7}, {{"Qtr1", "Cost"}, 5}}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database* db = model_.find_database("Acme", "Plan");
        ASSERT_NE(db, nullptr);
        db->cell_inputs = c.lines;
        // Page Jan Boston Tools; column Actual; row Cost.
        const gridtest::Answer a = answer(jan_boston_tools_actual(3).text(2, 0, "Cost").build());
        ASSERT_TRUE(a.ok);
        const auto& cell = a.at(2, 1);
        EXPECT_EQ(cell.value, c.want) << cell.code;
    }
}

TEST_F(GridEngine, RepeatsLabelsOnRequest) {
    // Rows of two dimensions: East over Actual and Plan, the second row's
    // Region label left blank as the sheet shows it.
    auto sheet = [](std::uint16_t options) {
        return RequestBuilder(3, 3)
            .command(16)
            .options(options)
            .text(0, 2, "Qtr1")
            .text(1, 0, "East")
            .text(1, 1, "Actual")
            .text(2, 1, "Plan")
            .build();
    };
    const gridtest::Answer plain = answer(sheet(0));
    EXPECT_EQ(plain.lines().at(2).substr(0, 9), " | Plan |");
    EXPECT_TRUE(plain.at(2, 0).blank());
    const gridtest::Answer repeated = answer(sheet(0x800));
    EXPECT_EQ(repeated.at(2, 0).text, "East");
    EXPECT_EQ(repeated.at(2, 1).text, "Plan");
    // Plan is 1.1 times Actual.
    EXPECT_DOUBLE_EQ(*repeated.at(2, 2).value, *repeated.at(1, 2).value * 1.1);
}

TEST_F(GridEngine, FiltersMakeCellsReadOnlyOrHidden) {
    Filter f;
    f.app = "Acme";
    f.db = "Plan";
    f.name = "NoChicago";
    f.access = 1;                                   // read elsewhere
    f.rows = {{"Chicago", 0}, {"Boston, Jan", 2}};  // Chicago hidden; Boston's January writable
    f.given_to = {"viewer"};
    model_.filters.push_back(f);
    const Bytes req = month_sheet({"Boston", "Chicago"}).build();
    const gridtest::Answer viewer = answer(req, &viewer_);
    EXPECT_EQ(viewer.lines().at(3), "Chicago | #NoAccess | #NoAccess | ");
    EXPECT_EQ(viewer.at(3, 1).code, 22);
    EXPECT_EQ(viewer.at(2, 1).code, 16) << "the filter row grants Boston's January";
    EXPECT_EQ(viewer.at(2, 2).code, 21) << "read elsewhere";
    const gridtest::Answer admin = answer(req);
    EXPECT_EQ(admin.at(3, 1).code, 16);
    EXPECT_EQ(admin.at(2, 2).code, 16);
}

TEST_F(GridEngine, LocksSendsAndTheirWarnings) {
    // Admin locks the blocks of Boston and Chicago (Tools, Actual).
    const grid::EngineOutcome locked = run(month_sheet({"Boston", "Chicago"}, 0, 17).build());
    ASSERT_FALSE(locked.refusal);
    EXPECT_TRUE(locked.notes.empty());
    ASSERT_EQ(model_.locks.size(), 1u);
    EXPECT_EQ(model_.locks[0].login_key, admin_.key);
    EXPECT_EQ(model_.locks[0].blocks, 2);
    EXPECT_EQ(model_.locks[0].block_keys,
              (std::vector<std::string>{"boston|tools|actual", "chicago|tools|actual"}));

    // A second login's lock of Boston is refused with a warning; its cells
    // are read-only for it.
    const Login other = login("admin");
    const grid::EngineOutcome refused = run(month_sheet({"Boston"}, 0, 18).build(), &other);
    ASSERT_EQ(refused.notes.size(), 1u);
    EXPECT_EQ(refused.notes[0].number, grid::kMsgBlocksHeld);
    EXPECT_EQ(refused.notes[0].level, kLevelWarning);
    EXPECT_EQ(refused.notes[0].arg1, "1");
    EXPECT_EQ(refused.notes[0].arg2, "admin");
    EXPECT_EQ(model_.locks.size(), 1u);
    const gridtest::Answer seen = answer(month_sheet({"Boston", "Dallas"}).build(), &other);
    EXPECT_EQ(seen.at(2, 1).code, 21);
    EXPECT_EQ(seen.at(3, 1).code, 16);

    // Its send stores Dallas and counts Boston as not stored.
    const grid::EngineOutcome sent = run(
        month_sheet({"Boston", "Dallas"}, 0, 32).number(2, 1, 5).number(3, 1, 7).zero(3, 2).build(), &other);
    ASSERT_EQ(sent.notes.size(), 1u);
    EXPECT_EQ(sent.notes[0].number, grid::kMsgCellsNotStored);
    EXPECT_EQ(sent.notes[0].arg1, "1");
    // Admin's own send changes Boston; the quarter, the region and Profit follow.
    const gridtest::Answer before = answer(RequestBuilder(4, 4)
                                               .command(16)
                                               .text(0, 1, "Actual")
                                               .text(0, 2, "Revenue")
                                               .text(0, 3, "Tools")
                                               .text(1, 1, "Jan")
                                               .text(1, 2, "Qtr1")
                                               .text(2, 0, "Boston")
                                               .text(3, 0, "North")
                                               .build());
    const grid::EngineOutcome own =
        run(month_sheet({"Boston"}, 0, 32).number(2, 1, 500).missing(2, 2).build());
    EXPECT_TRUE(own.notes.empty());
    const gridtest::Answer after = answer(RequestBuilder(4, 4)
                                              .command(16)
                                              .text(0, 1, "Actual")
                                              .text(0, 2, "Revenue")
                                              .text(0, 3, "Tools")
                                              .text(1, 1, "Jan")
                                              .text(1, 2, "Qtr1")
                                              .text(2, 0, "Boston")
                                              .text(3, 0, "North")
                                              .build());
    EXPECT_EQ(*after.at(2, 1).value, 500);
    // Jan went from 120 to 500, Feb (21111 by the rule) to missing.
    EXPECT_EQ(*after.at(2, 2).value, *before.at(2, 2).value + 380 - 21111);
    EXPECT_EQ(*after.at(3, 2).value, *before.at(3, 2).value + 380 - 21111);
    const gridtest::Answer dallas = answer(month_sheet({"Dallas"}).build());
    EXPECT_EQ(dallas.lines().at(2), "Dallas | 7 | 0 | ");
}

TEST_F(GridEngine, ObjectFamiliesAndPreservedRetrieval) {
    AnnexedObject note;
    note.app = "Acme";
    note.db = "Plan";
    note.members = {"Jan", "Revenue", "Boston", "Tools", "Actual"};
    model_.annexes.push_back(note);
    AnnexedObject report = note;
    report.kind = 1100;
    report.members = {"Feb", "Revenue", "Boston", "Tools", "Actual"};
    model_.annexes.push_back(report);
    model_.annexes.push_back(report);
    model_.annexes.back().members[0] = "Jan";

    auto sheet = [](std::uint16_t command_options) {
        return RequestBuilder(3, 4)
            .command(16, command_options)
            .text(0, 1, "Jan")
            .text(0, 2, "Feb")
            .text(0, 3, "Mar")
            .text(1, 0, "Boston")
            .text(2, 0, "Chicago")
            .build();
    };
    // The cells lie at the tops of Accounts, Item and Version: Profit, Products, Version.
    for (AnnexedObject& o : model_.annexes)
        o.members = {o.members[0], "Profit", "Boston", "Products", "Version"};
    model_.annexes.push_back(note);
    model_.annexes.back().members = {"Mar", "Profit", "Boston", "Products", "Version"};
    model_.annexes.back().kind = 1100;
    struct Case {
        std::uint16_t options;
        std::uint16_t jan, feb, mar;
        std::optional<std::uint16_t> jan_flags;
    };
    // Upper-level cells are read-only: odd codes. Jan has a note and a
    // report, Feb a report, Mar a report.
    const Case cases[] = {
        {0x0, 21, 21, 21, std::nullopt},
        {0x40, 0x45, 21, 21, std::nullopt},  // reports only count with 0x8
        // Several objects on a read-only number: the first object's family
        // (293 would be a read/write cell).
        {0x48, 0x45, 0x115, 0x115, std::nullopt},
        {0x4cc, 0x45, 0x115, 0x115, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const gridtest::Answer a = answer(sheet(c.options));
        EXPECT_EQ(a.at(1, 1).code, c.jan);
        EXPECT_EQ(a.at(1, 2).code, c.feb);
        EXPECT_EQ(a.at(1, 3).code, c.mar);
        EXPECT_EQ(a.at(1, 1).flags, c.jan_flags);
        EXPECT_EQ(a.at(2, 1).code, 21) << "Chicago has no objects";
    }
    // A writable level-0 cell with a note and a report: 292 with the flags.
    model_.annexes.push_back(note);
    model_.annexes.push_back(report);
    model_.annexes.back().members = note.members;
    const gridtest::Answer level0 = answer(month_sheet({"Boston"}, 0, 16, 0x48).build());
    EXPECT_EQ(level0.at(2, 1).code, 292);
    EXPECT_EQ(level0.at(2, 1).flags, std::uint16_t{0x18});
    EXPECT_EQ(level0.at(2, 2).code, 16) << "Feb has none";
    // A read-only missing cell with several objects cannot be 291: it takes
    // the family of its first object.
    model_.annexes.push_back(note);
    model_.annexes.back().members = {"Jan", "Profit", "Miami", "Products", "Version"};
    model_.annexes.push_back(report);
    model_.annexes.back().members = {"Jan", "Profit", "Miami", "Products", "Version"};
    const gridtest::Answer miami =
        answer(RequestBuilder(2, 2).command(16, 0x48).text(0, 1, "Jan").text(1, 0, "Miami").build());
    EXPECT_EQ(miami.at(1, 1).code, 0x43);

    // Preserve formulas on a retrieval: records 3 and 33 echo the command
    // with no instructions.
    const grid::EngineOutcome out =
        run(RequestBuilder(2, 2).command(16, 0x2000).text(0, 1, "Jan").text(1, 0, "Boston").build());
    ASSERT_EQ(out.blocks.size(), 1u);
    const Bytes& b = out.blocks[0];
    EXPECT_EQ(to_hex(Bytes(b.begin() + 65, b.begin() + 77)),
              to_hex(hex("03 00 02 00 10 00 21 00 02 00 00 00")));
}

TEST_F(GridEngine, RefusesMalformedRequests) {
    const Bytes good = month_sheet({"Boston"}).build();
    ASSERT_FALSE(run(good).refusal);
    for (std::size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        const grid::EngineOutcome out =
            run(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        ASSERT_TRUE(out.refusal);
        EXPECT_EQ(out.refusal->first, kMsgMalformedRequest);
    }
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    const Case cases[] = {
        {"skip past the grid",
         request_head("02 00 00 00 01 00 00 00") + "03 00 04 00 10 00 00 00 09 00 02 00 03 00",
         "past the grid"},
        {"runs beyond rows x columns",
         request_head("02 00 00 00 01 00 00 00") + "03 00 04 00 10 00 00 00 08 00 06 00 01 41 01 42 01 43",
         "past the grid"},
        {"runs short of the grid",
         request_head("02 00 00 00 01 00 00 00") + "03 00 04 00 10 00 00 00 0a 00 02 00 01 00",
         "cover 1 of 2"},
        {"format 3",
         "52 4e 1a 00 03 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00 01 00 00 00 00 01 00"
         "03 00 04 00 10 00 00 00 09 00 02 00 01 00",
         "format 3"},
        {"unknown command",
         request_head("01 00 00 00 01 00 00 00") + "03 00 04 00 63 00 00 00 09 00 02 00 01 00",
         "unknown command 99"},
        {"no command", request_head("01 00 00 00 01 00 00 00") + "09 00 02 00 01 00", "no command"},
        {"grid too large", request_head("00 10 00 00 01 10 00 00") + "03 00 04 00 10 00 00 00", "grid of"},
        {"number run not whole doubles",
         request_head("01 00 00 00 01 00 00 00") + "03 00 04 00 10 00 00 00 10 00 04 00 00 00 00 00",
         "multiple of 8"},
        {"unknown record",
         request_head("01 00 00 00 01 00 00 00") + "03 00 04 00 10 00 00 00 63 00 00 00 09 00 02 00 01 00",
         "unknown record type 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const grid::EngineOutcome out = run(hex(c.bytes));
        ASSERT_TRUE(out.refusal);
        EXPECT_EQ(out.refusal->first, kMsgMalformedRequest);
        EXPECT_NE(out.refusal->second.find(c.says), std::string::npos) << out.refusal->second;
    }
}

TEST_F(GridEngine, AnswerKeepsToTheRequestsLimits) {
    RequestBuilder b(5, 3, /*row_limit=*/3, /*column_limit=*/2);
    b.command(16).text(0, 1, "Jan").text(0, 2, "Feb");
    for (int r = 1; r < 5; ++r)
        b.text(r, 0, std::vector<std::string>{"Boston", "Chicago", "Dallas", "Denver"}[r - 1]);
    const gridtest::Answer a = answer(b.build());
    EXPECT_EQ(a.rows, 3);
    EXPECT_EQ(a.columns, 2);
    EXPECT_EQ(a.lines(), (std::vector<std::string>{" | Jan", "Boston | -35681.1", "Chicago | -12600"}));
}

TEST(GridAnswerWriter, SplitsRunsAtTheirLimits) {
    grid::AnswerWriter w;
    for (int i = 0; i < 70000; ++i) w.empty();
    for (int i = 0; i < 8192; ++i) w.number(16, 1.0);
    w.counted(288, 0x18);
    w.counted(288, 0x18);
    w.counted(288, 0x8);
    const Bytes out = w.finish();
    // 65535 + 4465 empty cells; 8191 doubles fill 65528 bytes, one more
    // starts a record; object-flag runs split where the flags change.
    std::size_t pos = 0;
    auto rec = [&](const char* want, std::size_t payload) {
        EXPECT_EQ(to_hex(Bytes(out.begin() + static_cast<std::ptrdiff_t>(pos),
                               out.begin() +
                                   static_cast<std::ptrdiff_t>(pos + 4 + std::min<std::size_t>(payload, 4)))),
                  to_hex(hex(want)));
        pos += 4 + payload;
    };
    rec("09 00 02 00 ff ff", 2);
    rec("09 00 02 00 71 11", 2);
    rec("10 00 f8 ff 00 00 00 00", 65528);
    rec("10 00 08 00 00 00 00 00", 8);
    rec("20 01 04 00 02 00 18 00", 4);
    rec("20 01 04 00 01 00 08 00", 4);
    EXPECT_EQ(pos, out.size());
}

}  // namespace
}  // namespace cvn::testserver
