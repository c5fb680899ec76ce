// The reply readers over items held in memory: the counts of data and
// filter values, the cells of a block (the cut texts, more and fewer texts
// than rows x C, a C above the columns asked for), the status reply and
// the record lists.
#include "reply_readers.hpp"

#include <gtest/gtest.h>

#include "cvnnet_status.h"

namespace cvn::dtapi {
namespace {

using Item = ItemList::Item;

// The value goes out low byte first. Converting to unsigned before shifting keeps negative counts
// well defined: -7 becomes F9 FF FF FF, which the "negative N" case relies on.
Item number(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {CVN_ITEM_I32,
            {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
             static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)}};
}

// The closing zero is part of the item, so text("b") holds two bytes. The block case with an empty
// text item builds its Item by hand to get one with no bytes at all, not even the zero.
Item text(const std::string& s) {
    Item i{CVN_ITEM_STRING, std::vector<std::uint8_t>(s.begin(), s.end())};
    i.bytes.push_back(0);
    return i;
}

// Numbered texts, t0, t1 and so on, make a lost, repeated or misplaced cell show up in the
// comparisons.
std::vector<Item> texts(int n) {
    std::vector<Item> out;
    for (int i = 0; i < n; ++i) out.push_back(text("t" + std::to_string(i)));
    return out;
}

std::vector<Item> join(std::vector<Item> a, const std::vector<Item>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One reply and the block expected from it. The rows follow (N - 1) / C, limited to what the texts
// can fill, rounded up: N = 10 with C = 3 announces 3 rows, but 4 texts start just 2, and the last
// two cells of the second row stay empty.
struct BlockCase {
    const char* name;
    std::vector<Item> reply;
    // The columns the caller asked for; a reply whose C is above this is refused.
    std::int32_t max_columns;
    // The expected status code. When it is not 0 the loop ends the case early, so rows, columns
    // and cell_texts are not compared.
    std::int32_t status;
    std::int32_t rows;
    std::int32_t columns;
    std::vector<std::string> cell_texts;  // row by row
};

TEST(ReplyReaders, DataBlocks) {
    const std::vector<BlockCase> cases = {
        {"N = 0", {number(0)}, 3, 0, 0, 0, {}},
        {"C = 0", join({number(7), number(0)}, texts(6)), 3, 0, 0, 0, {}},
        {"N = 1", join({number(1), number(3)}, texts(3)), 3, 0, 0, 3, {}},
        {"no N", {}, 3, 0, 0, 0, {}},
        {"no C", {number(7)}, 3, 0, 0, 0, {}},
        {"N = 7, C = 3",
         join({number(7), number(3)}, texts(6)),
         3,
         0,
         2,
         3,
         {"t0", "t1", "t2", "t3", "t4", "t5"}},
        {"more texts than rows x C",
         join({number(7), number(3)}, texts(11)),
         3,
         0,
         2,
         3,
         {"t0", "t1", "t2", "t3", "t4", "t5"}},
        {"fewer texts than rows x C",
         join({number(10), number(3)}, texts(4)),
         3,
         0,
         2,
         3,
         {"t0", "t1", "t2", "t3", "", ""}},
        {"rows but no texts", {number(10), number(3)}, 3, 0, 0, 3, {}},
        {"an empty text item is an empty cell",
         {number(3), number(2), Item{CVN_ITEM_STRING, {}}, text("b")},
         2,
         0,
         1,
         2,
         {"", "b"}},
        {"C above the columns asked for",
         join({number(2000000001), number(1000000000)}, texts(1)),
         3,
         CVNNET_UNEXPECTED_ITEM,
         0,
         0,
         {}},
        {"negative N", join({number(-7), number(3)}, texts(6)), 3, CVNNET_UNEXPECTED_ITEM, 0, 0, {}},
        {"negative C", join({number(7), number(-3)}, texts(6)), 3, CVNNET_UNEXPECTED_ITEM, 0, 0, {}},
        {"a record among the texts",
         {number(7), number(3), text("a"), Item{CVN_ITEM_RECORD, {1, 2}}},
         3,
         CVNNET_UNEXPECTED_ITEM,
         0,
         0,
         {}},
    };
    // One block for every case, as the report context keeps it: each reply
    // refills it, and nothing of the case before stays.
    DataBlock block;
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        ItemList items(c.reply);
        // Starting from 4 instead of 0 shows that rows are numbered on from the caller's count:
        // the first row of each block is 5.
        std::int32_t running = 4;
        EXPECT_EQ(read_data_block(items, c.max_columns, running, block).code(), c.status);
        if (c.status != 0) {
            // A refused reply must leave no cells, whether they come from the case before (the one
            // with C too high follows a block of two cells) or from the same reply, where "a"
            // arrives ahead of the misplaced record. The running count stays put, so a failed
            // block uses up no row numbers.
            EXPECT_TRUE(block.cells.empty());
            EXPECT_EQ(running, 4);
            continue;
        }
        EXPECT_EQ(block.rows, c.rows);
        EXPECT_EQ(block.columns, c.columns);
        EXPECT_EQ(running, 4 + c.rows);
        // This has to stop the test on a mismatch, because the loop below indexes cell_texts by
        // the size of block.cells. It also keeps the division by c.columns away from zero: the
        // cases with no columns expect no cells, so the loop does not run.
        ASSERT_EQ(block.cells.size(), c.cell_texts.size());
        for (std::size_t k = 0; k < block.cells.size(); ++k) {
            // Cells lie row by row. With C = 3, k = 4 gives row 5 + 1 = 6 and column 1: rows count
            // from one past the running number, columns from zero.
            EXPECT_EQ(block.cells[k].row, 5 + static_cast<std::int32_t>(k) / c.columns) << k;
            EXPECT_EQ(block.cells[k].column, static_cast<std::int32_t>(k) % c.columns) << k;
            EXPECT_EQ(std::string(block.cells[k].text), c.cell_texts[k]) << k;
        }
        // Texts are read to the end of the reply whatever the counts say,
        // but not when there are no rows.
        if (c.rows > 0) {
            // With 11 texts for 6 cells, that means all 13 items, the two counts included,
            // although five texts are dropped.
            EXPECT_EQ(items.read(), c.reply.size());
        }
    }
}

TEST(ReplyReaders, CellTextsAreCutTo255Characters) {
    const std::string long_text(300, 'r');
    ItemList items({number(2), number(1), text(long_text)});
    std::int32_t running = 0;
    DataBlock block;
    ASSERT_TRUE(read_data_block(items, 1, running, block).ok());
    ASSERT_EQ(block.cells.size(), 1u);
    EXPECT_EQ(std::string(block.cells[0].text), long_text.substr(0, 255));
    EXPECT_EQ(block.cells[0].text[255], '\0');
    // The next block in the same memory: a short text has zeros behind it.
    ItemList next({number(2), number(1), text("short")});
    ASSERT_TRUE(read_data_block(next, 1, running, block).ok());
    ASSERT_EQ(block.cells.size(), 1u);
    // The first block moved running from 0 to 1, so this row is number 2.
    EXPECT_EQ(block.cells[0].row, 2);
    EXPECT_EQ(std::string(block.cells[0].text), "short");
    // Comparing the whole array, not just up to the first zero, would reveal any 'r' left over
    // from the 300-character text.
    EXPECT_EQ(std::string(block.cells[0].text, sizeof block.cells[0].text),
              std::string("short") + std::string(sizeof block.cells[0].text - 5, '\0'));
    // Two-byte characters: the cut falls before the one that would be split.
    std::string accented;
    // Each character takes two bytes, 400 in all. A cut at 255 would keep half of the 128th
    // character, so 127 whole ones remain, 254 bytes.
    for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
    ItemList wide({number(2), number(1), text(accented)});
    ASSERT_TRUE(read_data_block(wide, 1, running, block).ok());
    ASSERT_EQ(block.cells.size(), 1u);
    EXPECT_EQ(std::string(block.cells[0].text), accented.substr(0, 254));
}

// The counts are only the service's word: a block announcing 2^31 - 1 rows
// takes room for the texts that came, not for the rows announced.
TEST(ReplyReaders, CellsAreKeptAsTheirItemsArrive) {
    // These counts announce 2147483646 rows of one column, while three texts follow.
    ItemList items(join({number(0x7FFFFFFF), number(1)}, texts(3)));
    std::int32_t running = 0;
    DataBlock block;
    ASSERT_TRUE(read_data_block(items, 1, running, block).ok());
    EXPECT_EQ(block.rows, 3);
    // Capacity is checked because size would not reveal memory reserved from the announced count.
    // The block is new in this test, so no earlier reply can have enlarged it; 64 leaves room for
    // ordinary vector growth.
    EXPECT_LT(block.cells.capacity(), 64u);
}

TEST(ReplyReaders, FilterValues) {
    std::vector<std::string> values;
    ItemList three(join({number(4), number(1)}, texts(3)));
    ASSERT_TRUE(read_filter_values(three, values).ok());
    EXPECT_EQ(values, (std::vector<std::string>{"t0", "t1", "t2"}));
    // Every text is a value, whatever N says; none without rows.
    ItemList more(join({number(2), number(1)}, texts(3)));
    // N = 2 announces a single row, yet all three texts are kept, whereas a data block drops texts
    // beyond rows x C. The size of 3 also shows that the list is refilled, not appended to.
    ASSERT_TRUE(read_filter_values(more, values).ok());
    EXPECT_EQ(values.size(), 3u);
    // N = 1 means no rows, so the three texts are ignored and the values of the previous reply are
    // cleared.
    ItemList none(join({number(1), number(1)}, texts(3)));
    ASSERT_TRUE(read_filter_values(none, values).ok());
    EXPECT_TRUE(values.empty());
}

TEST(ReplyReaders, StatusReplies) {
    struct Case {
        const char* name;
        std::vector<Item> reply;
        std::int32_t status;
        // Holds nothing when the reply carries no text, which stays distinct from an empty one. In
        // the "accepted" case a second number follows the status and is not taken for a text.
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"accepted", {number(0), number(5)}, 0, std::nullopt},
        {"no status item", {}, 0, std::nullopt},
        {"refused with text", {number(17), text("No such report")}, 17, "No such report"},
        {"refused without text", {number(17)}, 17, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemList items(c.reply);
        StatusReply r;
        // Reading succeeds even when the service refused the request: the returned status tells
        // whether the reply could be read, and r.status carries the service's own answer, such as
        // 17.
        ASSERT_TRUE(read_status(items, r).ok());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.text, c.text);
    }
    ItemList wrong({text("0")});
    StatusReply r;
    EXPECT_EQ(read_status(wrong, r).code(), CVNNET_UNEXPECTED_ITEM);
}

TEST(ReplyReaders, RecordListsTakeOnlyWholeRecords) {
    std::vector<WireEntry> entries;
    ItemList two({Item{CVN_ITEM_RECORD, std::vector<std::uint8_t>(100, 0)},
                  Item{CVN_ITEM_RECORD, std::vector<std::uint8_t>(100, 0)}});
    ASSERT_TRUE(read_entries(two, entries).ok());
    EXPECT_EQ(entries.size(), 2u);
    // Entries are exactly 100 bytes. One byte too few and one too many are refused with different
    // codes, so both sides of the limit are tested.
    ItemList shorter({Item{CVN_ITEM_RECORD, std::vector<std::uint8_t>(99, 0)}});
    EXPECT_EQ(read_entries(shorter, entries).code(), CVNNET_UNEXPECTED_ITEM);
    ItemList longer({Item{CVN_ITEM_RECORD, std::vector<std::uint8_t>(101, 0)}});
    EXPECT_EQ(read_entries(longer, entries).code(), CVNNET_FIRST);

    std::vector<DescriptorBytes> descriptors;
    // Filled with 7 instead of 0, so the check of byte 455 proves the copy reached the end of the
    // 456-byte record.
    ItemList one({Item{CVN_ITEM_RECORD, std::vector<std::uint8_t>(456, 7)}});
    ASSERT_TRUE(read_descriptors(one, descriptors).ok());
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0][455], 7);
    ItemList entry_sized({Item{CVN_ITEM_RECORD, std::vector<std::uint8_t>(100, 0)}});
    EXPECT_EQ(read_descriptors(entry_sized, descriptors).code(), CVNNET_UNEXPECTED_ITEM);

    std::int32_t id = 0;
    // Low byte first, 1 0 2 0 reads as 1 + 2 * 65536, or 0x00020001.
    ItemList key({Item{CVN_ITEM_KEY, {1, 0, 2, 0}}});
    ASSERT_TRUE(read_session_id(key, id).ok());
    EXPECT_EQ(id, 0x00020001);
    // A missing session id is an error, unlike a missing status item, which reads as 0.
    ItemList no_key({});
    EXPECT_EQ(read_session_id(no_key, id).code(), CVNNET_UNEXPECTED_ITEM);
}

}  // namespace
}  // namespace cvn::dtapi
