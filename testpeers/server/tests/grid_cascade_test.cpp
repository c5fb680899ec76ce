// The grid engine's cascade (105) on the shipped sample: one block per
// combination of the entries' members, the first entry outermost, each the
// retrieve of the sheet with the entries' cells replaced and record 13
// naming the members; then the empty block that ends the sequence. Served,
// they travel as the binary items of one response.
#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/server.hpp"
#include "grid_sample_fixture.hpp"
#include "cvn/testserver/loopback_client.hpp"

namespace cvn::testserver {
namespace {

using cvn::test::hex;
using cvn::test::to_hex;
using gridtest::put16;
using gridtest::put32;
using gridtest::read_answer;
using gridtest::RequestBuilder;

class GridCascade : public gridtest::GridSample {};

struct Entry {
    std::int32_t row;
    std::int32_t column;
    std::uint16_t level;
};

// The sheet: `across` above the data cell, `down` left of it; 2 x 2.
RequestBuilder sheet(std::uint16_t command, const std::string& across, const std::string& down,
                     std::uint16_t options = 0) {
    RequestBuilder b(2, 2);
    b.command(command).options(options).text(0, 1, across).text(1, 0, down);
    return b;
}

Bytes cascade(const std::string& across, const std::string& down, const std::vector<Entry>& entries,
              std::uint16_t options = 0) {
    Bytes members;
    for (const Entry& e : entries) {
        put32(members, static_cast<std::uint32_t>(e.row));
        put32(members, static_cast<std::uint32_t>(e.column));
        put16(members, e.level);
    }
    RequestBuilder b(2, 2);
    b.command(105)
        .ranges({{0, 0, 2, 2}})
        .record(25, members)
        .options(options)
        .text(0, 1, across)
        .text(1, 0, down);
    return b.build();
}

// An answer block without its record 13 (which follows the header and
// record 17).
Bytes without_names(const Bytes& block) {
    std::size_t at = 0;
    for (int i = 0; i < 2; ++i)
        at += 4 + static_cast<std::size_t>(block.at(at + 2) | (block.at(at + 3) << 8));
    EXPECT_EQ(block.at(at), 13);
    const std::size_t len = 4 + static_cast<std::size_t>(block.at(at + 2) | (block.at(at + 3) << 8));
    Bytes out(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at + len), block.end());
    return out;
}

TEST_F(GridCascade, EveryCombinationInOrderThenTheEnd) {
    // Next level of Qtr1 (across) and of North (down).
    const grid::EngineOutcome out = run(cascade("Qtr1", "North", {{0, 1, 0}, {1, 0, 0}}));
    ASSERT_FALSE(out.refusal) << out.refusal->second;
    const std::vector<std::pair<std::string, std::string>> results = {
        {"Jan", "Boston"},  {"Jan", "Chicago"}, {"Feb", "Boston"},
        {"Feb", "Chicago"}, {"Mar", "Boston"},  {"Mar", "Chicago"},
    };
    ASSERT_EQ(out.blocks.size(), results.size() + 1);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [month, city] = results[i];
        const gridtest::Answer a = read_answer(out.blocks[i]);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.names, (std::vector<std::string>{month, city}));
        // The rest of the block is the retrieve of the sheet holding them.
        const grid::EngineOutcome retrieve = run(sheet(16, month, city).build());
        ASSERT_EQ(retrieve.blocks.size(), 1u);
        EXPECT_EQ(to_hex(without_names(out.blocks[i])), to_hex(retrieve.blocks[0]));
    }
    // Record 13 as bytes: the count, then per name its length + 1 and text.
    const Bytes first = out.blocks[0];
    const std::size_t at = 22 + 4 + 39;  // header, then record 17 of the five dimensions
    EXPECT_EQ(to_hex(Bytes(first.begin() + at, first.begin() + at + 17)),
              to_hex(hex("0d 00 0d 00 02 00 04 4a 61 6e 07 42 6f 73 74 6f 6e")));
    EXPECT_TRUE(out.blocks.back().empty());
}

TEST_F(GridCascade, LevelsSuppressionAndEntriesWithoutMembers) {
    // Bottom level of Qtr1 across and the siblings of Boston down: 3 x 2.
    grid::EngineOutcome out = run(cascade("Qtr1", "Boston", {{0, 1, 2}, {1, 0, 4}}));
    ASSERT_EQ(out.blocks.size(), 7u);
    EXPECT_EQ(read_answer(out.blocks[1]).names, (std::vector<std::string>{"Jan", "Chicago"}));
    // A level-0 member at next level stays itself: one result.
    out = run(cascade("Jan", "Boston", {{0, 1, 0}}));
    ASSERT_EQ(out.blocks.size(), 2u);
    EXPECT_EQ(read_answer(out.blocks[0]).names, (std::vector<std::string>{"Jan"}));

    // The cascade's suppress-missing choice: Miami's cells are missing, so
    // its result keeps only the column header.
    out = run(cascade("Jan", "South", {{1, 0, 0}}, grid::kOptSuppressMissing));
    ASSERT_EQ(out.blocks.size(), 3u);
    EXPECT_EQ(read_answer(out.blocks[0]).rows, 2);
    EXPECT_EQ(read_answer(out.blocks[1]).names, (std::vector<std::string>{"Miami"}));
    EXPECT_EQ(read_answer(out.blocks[1]).rows, 1);
    out = run(cascade("Jan", "South", {{1, 0, 0}}));
    EXPECT_EQ(read_answer(out.blocks[1]).rows, 2);

    // No entries, or entries on cells without a member (a data cell, a
    // cell outside the grid): only the end.
    for (const std::vector<Entry>& entries :
         {std::vector<Entry>{}, std::vector<Entry>{{1, 1, 0}}, std::vector<Entry>{{5, 0, 0}, {0, -1, 1}}}) {
        out = run(cascade("Qtr1", "North", entries));
        ASSERT_FALSE(out.refusal);
        ASSERT_EQ(out.blocks.size(), 1u);
        EXPECT_TRUE(out.blocks[0].empty());
    }

    // A level outside the wire codes, and a cascade too large to build.
    out = run(cascade("Qtr1", "North", {{0, 1, 7}}));
    ASSERT_TRUE(out.refusal);
    EXPECT_EQ(out.refusal->first, kMsgMalformedRequest);
    std::vector<Entry> many(4, Entry{0, 1, 1});  // Year has 16 descendants: 16^4 results
    out = run(cascade("Year", "North", many));
    ASSERT_TRUE(out.refusal);
    EXPECT_NE(out.refusal->second.find("4096"), std::string::npos);
}

TEST(GridCascadeServed, OneResponseCarriesTheResultsAndTheEmptyEnd) {
    ServerOptions o;
    o.passwords.passwords["admin"] = "secret";
    Server server(std::move(o));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const std::uint32_t key = log_in_active(server.agent_port(), "admin", "secret", "Acme", "Plan");
    ASSERT_NE(key, 0u);
    LoopbackClient app(server.application_port("Acme"));
    const Message m =
        app.exchange(10105, key, {make_item(kBinary12, cascade("Qtr1", "North", {{0, 1, 0}, {1, 0, 0}}))});
    EXPECT_EQ(m.status, 0);
    ASSERT_EQ(m.items.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(m.items[i].type, kBinary12);
        EXPECT_TRUE(read_answer(m.items[i].data).ok);
    }
    EXPECT_EQ(m.items[6].type, kBinary12);
    EXPECT_TRUE(m.items[6].data.empty());
}

}  // namespace
}  // namespace cvn::testserver
