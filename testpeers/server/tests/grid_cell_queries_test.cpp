// The grid engine's cell queries on the shipped sample: cell value (128),
// data point (144) and member information (160), from hand-built requests
// as the sheet layer's cell services send them, read back through the
// test-side answer reader; and cell values over one kept connection of
// the application service on loopback.
#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvn/testserver/framing.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/server.hpp"
#include "grid_sample_fixture.hpp"
#include "cvn/testserver/loopback_client.hpp"

namespace cvn::testserver {
namespace {

using cvn::test::hex;
using cvn::test::to_hex;
using gridtest::answer_head;
using gridtest::read_answer;
using gridtest::RequestBuilder;

class GridCellQueries : public gridtest::GridSample {};

// A cell value request as the cell function sends it: one row of names,
// the answer limited to one row and one column.
Bytes cell_value_request(const std::vector<std::string>& names) {
    RequestBuilder b(1, static_cast<std::int32_t>(names.size()), 1, 1);
    b.command(128).options(0);
    for (std::size_t i = 0; i < names.size(); ++i) b.text(0, static_cast<std::int32_t>(i), names[i]);
    return b.build();
}

// A member information request: one cell, the code character as the
// command's option word, the answer limited to `rows` rows and one column.
Bytes member_info_request(const std::string& name, char code, std::uint16_t options = 0,
                          std::int32_t rows = 65535) {
    return RequestBuilder(1, 1, rows, 1)
        .command(160, static_cast<std::uint16_t>(code))
        .options(options)
        .text(0, 0, name)
        .build();
}

std::vector<std::string> column_texts(const gridtest::Answer& a) {
    std::vector<std::string> out;
    for (const auto& row : a.cells) {
        EXPECT_EQ(row.size(), 1u);
        EXPECT_TRUE(row.at(0).member());
        out.push_back(row.at(0).text);
    }
    return out;
}

TEST_F(GridCellQueries, CellValueAnswersTheOneDataCellByteForByte) {
    // Jan Revenue Boston Tools Actual holds the data file's 120; the admin
    // may write it: a read/write number (16).
    const grid::EngineOutcome out = run(cell_value_request({"Jan", "Revenue", "Boston", "Tools", "Actual"}));
    ASSERT_FALSE(out.refusal);
    ASSERT_EQ(out.blocks.size(), 1u);
    EXPECT_EQ(to_hex(out.blocks[0]),
              to_hex(hex(answer_head("01 00 00 00 01 00 00 00") + "10 00 08 00 00 00 00 00 00 00 5e 40")));
}

TEST_F(GridCellQueries, CellValueOfUpperLevelFormulaAndUnknownCells) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
        std::uint16_t code;
        std::optional<double> value;
        const char* warned;  // the unknown name, or null
    };
    const Case cases[] = {
        // Qtr1 consolidates Jan (120), Feb (21111) and Mar (31111): read-only.
        {"upper level", {"Qtr1", "Revenue", "Boston", "Tools", "Actual"}, 21, 52342, nullptr},
        // Profit's formula Revenue - Cost: 120 - 12111.
        {"formula member", {"Jan", "Profit", "Boston", "Tools", "Actual"}, 21, -11991, nullptr},
        // Names in any order; the first of a dimension counts.
        {"any order", {"Actual", "Tools", "Boston", "Revenue", "Jan", "Feb"}, 16, 120, nullptr},
        {"unknown name", {"Jan", "Revenue", "Gotham", "Tools", "Actual"}, 20, std::nullopt, "Gotham"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const grid::EngineOutcome out = run(cell_value_request(c.names));
        ASSERT_FALSE(out.refusal);
        ASSERT_EQ(out.blocks.size(), 1u);
        const gridtest::Answer a = read_answer(out.blocks[0]);
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(a.rows, 1);
        ASSERT_EQ(a.columns, 1);
        EXPECT_EQ(a.at(0, 0).code, c.code);
        EXPECT_EQ(a.at(0, 0).value, c.value);
        if (c.warned) {
            ASSERT_EQ(out.notes.size(), 1u);
            EXPECT_EQ(out.notes[0].number, kMsgUnknownMemberName);
            EXPECT_EQ(out.notes[0].level, kLevelWarning);
            EXPECT_EQ(out.notes[0].arg1, c.warned);
        } else {
            EXPECT_TRUE(out.notes.empty());
        }
    }
    // Dimensions not named stand at their top member: the same cell as a
    // retrieve of Jan alone.
    const gridtest::Answer one = answer(cell_value_request({"Jan"}));
    const gridtest::Answer grid = answer(RequestBuilder(1, 2).command(16).text(0, 0, "Jan").build());
    ASSERT_EQ(grid.columns, 2);
    ASSERT_TRUE(grid.at(0, 1).value);
    EXPECT_EQ(one.at(0, 0).value, grid.at(0, 1).value);
    EXPECT_EQ(one.at(0, 0).code, grid.at(0, 1).code);
}

TEST_F(GridCellQueries, DataPointNamesTheMembersOfTheSelectedCell) {
    auto request = [](std::uint16_t options, std::array<std::int32_t, 4> range) {
        return RequestBuilder(3, 3)
            .command(144)
            .ranges({range})
            .options(options)
            .text(0, 1, "Jan")
            .text(0, 2, "Qtr1")
            .text(1, 0, "Boston")
            .text(2, 0, "Chicago")
            .build();
    };
    // The cell of Chicago and Qtr1: the row's and column's members, then
    // the dimensions shown nowhere at their tops, one column.
    gridtest::Answer a = answer(request(0, {2, 2, 1, 1}));
    EXPECT_EQ(a.columns, 1);
    EXPECT_EQ(column_texts(a),
              (std::vector<std::string>{"Chicago", "Qtr1", "Profit", "Products", "Version"}));
    EXPECT_EQ(a.at(1, 0).attribute, 0x20);  // Qtr1: Time, with children, with a parent
    a = answer(request(grid::kOptAliases, {2, 2, 1, 1}));
    EXPECT_EQ(column_texts(a), (std::vector<std::string>{"Chicago", "Q1", "Profit", "Products", "Version"}));
    // A member cell selected: no data cell, no members, warning 1053052.
    const grid::EngineOutcome out = run(request(0, {1, 0, 1, 1}));
    ASSERT_EQ(out.blocks.size(), 1u);
    a = read_answer(out.blocks[0]);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.rows, 0);
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_EQ(out.notes[0].number, grid::kMsgNothingSelected);
}

TEST_F(GridCellQueries, MemberInformationForEveryCode) {
    const std::vector<std::string> quarters{"Qtr1", "Qtr2", "Qtr3", "Qtr4"};
    const std::vector<std::string> q1{"Jan", "Feb", "Mar"};
    struct Case {
        const char* member;
        char code;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"Qtr1", '0', q1},
        {"Qtr1", '1', q1},
        {"Qtr1", '2', q1},
        {"Qtr1", '3', {}},  // no member of Time has a formula
        {"Qtr1", '4', quarters},
        {"Qtr1", '5', quarters},
        {"Qtr1", '6', quarters},
        {"Qtr1", '@', {"Year"}},
        {"Qtr1", 'A', {"Time"}},
        {"Year", '0', quarters},
        {"Year",
         '1',
         {"Qtr1", "Jan", "Feb", "Mar", "Qtr2", "Apr", "May", "Jun", "Qtr3", "Jul", "Aug", "Sep", "Qtr4",
          "Oct", "Nov", "Dec"}},
        {"Year", '2', {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}},
        {"Year", '3', {}},
        {"Year", '4', {"Year"}},
        {"Year", '5', {"Year"}},
        {"Year", '6', {"Year"}},
        {"Year", '@', {}},  // the dimension's top member
        {"Year", 'A', {"Time"}},
        {"Profit", '3', {}},                               // the member itself is not among its descendants
        {"Accounts", '1', {"Profit", "Revenue", "Cost"}},  // a dimension's name: its members
        {"Actual", '@', {"Version"}},                      // Version is its own top member
        {"Version", '@', {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + c.code);
        const gridtest::Answer a = answer(member_info_request(c.member, c.code));
        EXPECT_EQ(a.columns, 1);
        EXPECT_EQ(column_texts(a), c.want);
    }
    // The dimension's entry: index 0, children, no parent.
    const gridtest::Answer dim = answer(member_info_request("Jan", 'A'));
    ASSERT_EQ(dim.rows, 1);
    EXPECT_EQ(dim.at(0, 0).attribute, 0x60);
}

// The SQL drill-down counts a member's generation by asking for parents
// ('@') until none comes back. Each entry of the chain and the member itself
// carry the sample outline's own leaf/parent and top bits: Version's Actual
// is a leaf below the dimension (generation 2, no children), so its chain is
// Version alone; a dimension with one top member (Market, Year, Profit,
// Products) gives no parent for that member.
TEST_F(GridCellQueries, ParentChainsFollowTheSampleOutline) {
    struct Entry {
        std::string name;
        std::uint8_t attribute;  // dimension index, 0x20 children, 0x40 no parent, 0x80 formula
    };
    struct Case {
        const char* member;
        Entry self;                // the member's own entry among its siblings ('4')
        std::vector<Entry> chain;  // parent, its parent, ...
    };
    const Case cases[] = {
        {"Actual", {"Actual", 0x04}, {{"Version", 0x64}}},
        {"Plan", {"Plan", 0x84}, {{"Version", 0x64}}},
        {"Boston", {"Boston", 0x02}, {{"North", 0x22}, {"Market", 0x22}}},
        {"Jan", {"Jan", 0x00}, {{"Qtr1", 0x20}, {"Year", 0x20}}},
        {"Revenue", {"Revenue", 0x01}, {{"Profit", 0xA1}}},
        {"Sales", {"Revenue", 0x01}, {{"Profit", 0xA1}}},  // the alias names the same member
        {"Tools", {"Tools", 0x03}, {{"Hardware", 0x23}, {"Products", 0x23}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const gridtest::Answer siblings = answer(member_info_request(c.member, '4'));
        bool found = false;
        for (const auto& row : siblings.cells) {
            if (row.at(0).text != c.self.name) continue;
            found = true;
            EXPECT_EQ(row.at(0).attribute, c.self.attribute);
        }
        EXPECT_TRUE(found);
        std::string member = c.member;
        std::vector<std::string> names;
        for (const Entry& parent : c.chain) {
            const gridtest::Answer a = answer(member_info_request(member, '@'));
            ASSERT_EQ(a.rows, 1) << member;
            EXPECT_EQ(a.at(0, 0).text, parent.name);
            EXPECT_EQ(a.at(0, 0).attribute, parent.attribute) << parent.name;
            member = a.at(0, 0).text;
        }
        EXPECT_EQ(answer(member_info_request(member, '@')).rows, 0) << member << " ends the chain";
    }
    // Actual's generation of the sample outline: Version's members Actual
    // and Plan.
    EXPECT_EQ(column_texts(answer(member_info_request("Actual", '6'))),
              (std::vector<std::string>{"Actual", "Plan"}));
}

// A shared member names the regular member of the same dimension: a name
// is that regular member wherever the shared one stands, before it or after
// it, so its parent chain (and the generation the SQL drill-down counts) is
// the regular member's.
TEST_F(GridCellQueries, ASharedMemberBeforeItsRegularMemberDoesNotTakeItsName) {
    std::string sample;
    ASSERT_TRUE(read_file(sample_data_path(), sample));
    std::string error;
    ASSERT_TRUE(load_sample_text(sample + "\ndatabase Acme Geo\ndimension Acme Geo Geo\n"
                                          "  World\n    South\n      Oslo share=3\n    North\n      Nordics\n"
                                          "        Oslo\n      Bergen\n    East\n      Bergen share=3\n",
                                 {}, model_, error))
        << error;
    admin_.db = "Geo";
    struct Case {
        const char* member;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {"Oslo", {"Nordics", "North", "World"}},  // the shared Oslo comes first
        {"Bergen", {"North", "World"}},           // the shared Bergen comes after
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        std::vector<std::string> chain;
        std::string member = c.member;
        for (;;) {
            const gridtest::Answer a = answer(member_info_request(member, '@'));
            if (a.rows != 1) break;
            member = a.at(0, 0).text;
            chain.push_back(member);
            ASSERT_LT(chain.size(), 10u);
        }
        EXPECT_EQ(chain, c.chain);
        // The regular member's place: its own siblings.
        const gridtest::Answer siblings = answer(member_info_request(c.member, '4'));
        ASSERT_GE(siblings.rows, 1);
        EXPECT_EQ(siblings.at(0, 0).text, c.chain.size() == 3 ? "Oslo" : "Nordics");
    }
}

TEST_F(GridCellQueries, MemberInformationLimitsAliasesAndErrors) {
    // Cut to the answer's row limit.
    gridtest::Answer a = answer(member_info_request("Year", '1', 0, 5));
    EXPECT_EQ(column_texts(a), (std::vector<std::string>{"Qtr1", "Jan", "Feb", "Mar", "Qtr2"}));
    // Aliases of the active table (the database's first, Default).
    a = answer(member_info_request("Year", '0', grid::kOptAliases));
    EXPECT_EQ(column_texts(a), (std::vector<std::string>{"Q1", "Q2", "Q3", "Q4"}));
    // A name given by its alias.
    a = answer(member_info_request("Q2", '0'));
    EXPECT_EQ(column_texts(a), (std::vector<std::string>{"Apr", "May", "Jun"}));

    // An unknown member: an empty list and warning 1020019.
    grid::EngineOutcome out = run(member_info_request("Gotham", '0'));
    ASSERT_FALSE(out.refusal);
    ASSERT_EQ(out.blocks.size(), 1u);
    EXPECT_EQ(read_answer(out.blocks[0]).rows, 0);
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_EQ(out.notes[0].number, kMsgUnknownMemberName);
    EXPECT_EQ(out.notes[0].arg1, "Gotham");

    // A code that names no relationship, and a request without a name.
    out = run(member_info_request("Year", '7'));
    ASSERT_TRUE(out.refusal);
    EXPECT_EQ(out.refusal->first, kMsgMalformedRequest);
    out = run(RequestBuilder(1, 1).command(160, '0').build());
    ASSERT_TRUE(out.refusal);
    EXPECT_EQ(out.refusal->second, "no member name");
}

TEST(GridCellQueriesServed, CellValuesOverOneKeptConnection) {
    ServerOptions o;
    o.passwords.passwords["admin"] = "secret";
    o.request_log = kTestRequestLog;
    Server server(std::move(o));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const std::uint32_t key = log_in_active(server.agent_port(), "admin", "secret", "Acme", "Plan");
    ASSERT_NE(key, 0u);
    LoopbackClient app(server.application_port("Acme"));
    ASSERT_TRUE(app.connected());
    const std::vector<std::pair<std::vector<std::string>, double>> cells = {
        {{"Jan", "Revenue", "Boston", "Tools", "Actual"}, 120},
        {{"Qtr1", "Revenue", "Boston", "Tools", "Actual"}, 52342},
        {{"Jan", "Profit", "Boston", "Tools", "Actual"}, -11991},
    };
    for (const auto& [names, value] : cells) {
        const Message m = app.exchange(10106, key, {make_item(kBinary12, cell_value_request(names))});
        EXPECT_EQ(m.status, 0);
        ASSERT_EQ(m.items.size(), 1u);
        ASSERT_EQ(m.items[0].type, kBinary12);
        const gridtest::Answer a = read_answer(m.items[0].data);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.at(0, 0).value, value);
    }
    const auto log = server.requests(10106);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].connection, log[0].connection);
    EXPECT_EQ(log[2].connection, log[0].connection);
}

}  // namespace
}  // namespace cvn::testserver
