// The grid engine's links on the sample with tests/support/data/server/linked.txt: drill
// (176) on member cells and data cells, the link answer of a cell with
// notes, a file, a linked partition and a drill-through report as exact
// records, the drill into the linked region (177), and attaching (178) and
// deleting (180) a cell's objects with the annex store read back.
#include <gtest/gtest.h>

#include <cstdio>

#include "cvn/test/support.hpp"
#include "cvn/testserver/messages.hpp"
#include "grid_sample_fixture.hpp"

namespace cvn::testserver {
namespace {

using cvn::test::hex;
using gridtest::put16;
using gridtest::put32;
using gridtest::read_answer;
using gridtest::RequestBuilder;

const std::vector<std::string> kCell{"Jan", "Revenue", "Boston", "Tools", "Actual"};

class GridLinks : public gridtest::GridSample {
protected:
    void SetUp() override {
        GridSample::SetUp();
        load_linked();
    }
    // The drill sheet: Revenue, Tools and Actual on the page, Jan and Qtr2
    // across, Boston down; 3 rows x 4 columns. The cell of Jan and Boston
    // lies at row 2, column 1.
    static RequestBuilder sheet(std::uint16_t command, std::uint16_t options, std::int32_t row,
                                std::int32_t column) {
        RequestBuilder b(3, 4);
        b.command(command, options)
            .ranges({{column, row, 1, 1}})
            .options(0)
            .text(0, 1, "Revenue")
            .text(0, 2, "Tools")
            .text(0, 3, "Actual")
            .text(1, 1, "Jan")
            .text(1, 2, "Qtr2")
            .text(2, 0, "Boston");
        return b;
    }
    static Bytes drill(std::int32_t row, std::int32_t column, char level = '0', std::uint16_t options = 0) {
        return sheet(176, options, row, column)
            .record(49, {static_cast<std::uint8_t>(level), 0, 0, 0, 0, 0})
            .build();
    }
    AnnexedObject annex(std::uint16_t kind, std::int32_t number, std::string text) {
        AnnexedObject a;
        a.app = "Acme";
        a.db = "Plan";
        a.members = kCell;
        a.kind = kind;
        a.storage_flags = 1;
        a.coord0 = 1;
        a.coord1 = 2;
        a.object_part = static_cast<std::uint32_t>(number);
        a.number = number;
        a.user = "admin";
        a.modified = 1000000000;
        a.text = std::move(text);
        return a;
    }
    std::vector<const AnnexedObject*> objects_at(const std::vector<std::string>& cell) {
        std::vector<const AnnexedObject*> out;
        for (const AnnexedObject& a : model_.annexes)
            if (grid::object_key(a.members) == grid::object_key(cell)) out.push_back(&a);
        return out;
    }
};

// Hex of a text with a length byte, or a u16 length, in front.
std::string text8(const std::string& s) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x ", static_cast<unsigned>(s.size()));
    std::string out = buf;
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02x ", c);
        out += buf;
    }
    return out;
}
std::string text16(const std::string& s) {
    return text8(s).insert(3, "00 ");
}
// One record: type, the payload's length, the payload.
std::string rec(std::uint16_t type, const std::string& payload) {
    Bytes head;
    put16(head, type);
    put16(head, static_cast<std::uint32_t>(hex(payload).size()));
    return cvn::test::to_hex(head) + " " + payload + " ";
}

// The records of an answer, one line each with its offset.
std::vector<std::string> dump(const Bytes& b) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at + 4 <= b.size();) {
        const std::size_t len = static_cast<std::size_t>(b[at + 2] | (b[at + 3] << 8));
        const std::size_t end = std::min(b.size(), at + 4 + len);
        char off[16];
        std::snprintf(off, sizeof off, "%04zx: ", at);
        lines.push_back(off + cvn::test::to_hex(Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                                                      b.begin() + static_cast<std::ptrdiff_t>(end))));
        at = end;
    }
    return lines;
}

TEST_F(GridLinks, DrillOnAMemberOrAPlainDataCellZooms) {
    struct Case {
        const char* name;
        Bytes request;
        const char* across;  // the answer's column-header row
        bool nothing_selected;
    };
    const Case cases[] = {
        {"member cell", drill(1, 2), " | Jan | Apr | May | Jun", false},
        {"member cell, keep the member", drill(1, 2, '0', 0x1000), " | Jan | Qtr2 | Apr | May | Jun", false},
        {"member cell, bottom level", drill(1, 2, '2'), " | Jan | Apr | May | Jun", false},
        {"member cell, siblings", drill(1, 1, '4'), " | Jan | Feb | Mar | Qtr2", false},
        {"data cell without objects", drill(2, 2), " | Jan | Qtr2 | ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const grid::EngineOutcome out = run(c.request);
        ASSERT_FALSE(out.refusal) << out.refusal->second;
        ASSERT_EQ(out.blocks.size(), 1u);
        const gridtest::Answer a = read_answer(out.blocks[0]);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_FALSE(a.echo);
        ASSERT_GE(a.lines().size(), 3u);
        EXPECT_EQ(a.lines()[1], c.across);
        EXPECT_EQ(out.notes.size() == 1 && out.notes[0].number == grid::kMsgNothingSelected,
                  c.nothing_selected);
    }
    // A zoom that preserves formulas echoes the zoom command, never 176.
    const gridtest::Answer a = answer(drill(1, 2, '0', grid::kCoPreserveZoom));
    EXPECT_EQ(a.echo, 48);
    // A sheet whose first row is far from the selection's (the range's row
    // minus the grid's does not fit an i32): no cell of the grid selected.
    for (std::uint16_t command : {176, 48}) {
        SCOPED_TRACE(command);
        Bytes far = sheet(command, 0, 2, 1).record(49, {'0', 0, 0, 0, 0, 0}).build();
        far[10] = far[11] = far[12] = 0;
        far[13] = 0x80;  // first row -2^31
        const grid::EngineOutcome out = run(far);
        ASSERT_FALSE(out.refusal) << out.refusal->second;
        ASSERT_EQ(out.notes.size(), 1u);
        EXPECT_EQ(out.notes[0].number, grid::kMsgNothingSelected);
    }
    // A level that is no code character is refused.
    const grid::EngineOutcome bad = run(drill(1, 2, '9'));
    ASSERT_TRUE(bad.refusal);
    EXPECT_EQ(bad.refusal->first, kMsgMalformedRequest);
}

TEST_F(GridLinks, DrillOnACellWithLinksAnswersEveryLinkInOrder) {
    model_.annexes.push_back(annex(0, 1, "Check"));
    AnnexedObject second = annex(0, 2, "Again");
    second.user = "viewer";
    second.modified = 1000000100;
    model_.annexes.push_back(second);
    AnnexedObject file = annex(1, 3, "/d/a.xls");
    file.storage_flags = 0x10;
    file.description = "Plan";
    model_.annexes.push_back(file);
    AnnexedObject report = annex(1100, 4, "dsn=Sales");
    report.members = {"actual", "TOOLS", "boston", "Revenue", "Jan"};  // any order and case
    model_.annexes.push_back(report);
    AnnexedObject elsewhere = annex(0, 5, "Not here");
    elsewhere.members[0] = "Feb";
    model_.annexes.push_back(elsewhere);

    const std::string no_pad = "00 00 00 00 ";
    const std::string coords = "00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 40 ";  // 1.0, 2.0
    const std::string expected =
        rec(20050, "04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00") + rec(17, "") + rec(3, "b0 00") +
        rec(85, "00 00 00 00 00 00 00 00") + rec(48, "05 00 00 00") +  // partition, two notes, file, report
        rec(49, "01 00 01 00 00 00") +
        rec(50, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ff ff ff ff " + no_pad + "01 00 00 00 " +
                    no_pad + text8("localhost") + text8("Qtr1, North") + text8("Acme") + text8("East") +
                    text8("easter") + text8("East-link-5")) +
        rec(49, "02 00 02 00 00 00") +
        rec(52, coords + "01 00 00 00 " + no_pad + "01 00 00 00 " + no_pad + "01 00 00 ca 9a 3b " +
                    text8("admin") + text16("Check") + coords + "02 00 00 00 " + no_pad + "02 00 00 00 " +
                    no_pad + "01 00 64 ca 9a 3b " + text8("viewer") + text16("Again")) +
        rec(49, "03 00 01 00 00 00") +
        rec(53, coords + "03 00 00 00 " + no_pad + "03 00 00 00 " + no_pad + "10 00 00 ca 9a 3b " +
                    text8("Plan") + text8("admin") + text16("/d/a.xls")) +
        rec(49, "04 00 00 00 00 00") + rec(49, "05 00 05 00 00 00") + rec(256, text16("Jan")) +
        rec(256, text16("Revenue")) + rec(256, text16("Boston")) + rec(256, text16("Tools")) +
        rec(256, text16("Actual")) + rec(256, text16("dsn=Sales")) + rec(87, "05 00 00 00") +
        rec(86, text8("Jan")) + rec(86, text8("Revenue")) + rec(86, text8("Boston")) +
        rec(86, text8("Tools")) + rec(86, text8("Actual")) + rec(88, "04 00 00 00");

    const grid::EngineOutcome out = run(drill(2, 1));
    ASSERT_FALSE(out.refusal) << out.refusal->second;
    ASSERT_EQ(out.blocks.size(), 1u);
    EXPECT_EQ(dump(out.blocks[0]), dump(hex(expected)));
    EXPECT_TRUE(out.notes.empty());

    // A login without access to the cell is shown none of its links: the
    // zoom answer, with nothing selected.
    model_.filters.push_back(Filter{"Acme", "Plan", "nothing", 0, 0, {}, {"viewer"}});
    const grid::EngineOutcome hidden = run(drill(2, 1), &viewer_);
    ASSERT_EQ(hidden.blocks.size(), 1u);
    EXPECT_FALSE(read_answer(hidden.blocks[0]).echo);
    ASSERT_EQ(hidden.notes.size(), 1u);
    EXPECT_EQ(hidden.notes[0].number, grid::kMsgNothingSelected);

    // The link answer does not depend on the zoom level or bits.
    const grid::EngineOutcome again = run(drill(2, 1, '1', 0x1000 | 0x20));
    ASSERT_EQ(again.blocks.size(), 1u);
    EXPECT_EQ(again.blocks[0], out.blocks[0]);
}

TEST_F(GridLinks, DrillIntoTheLinkedRegionAnswersTheTargetsValues) {
    // The partition link's address block as the link answer gave it.
    Bytes block(16, 0);
    put32(block, 0xFFFFFFFF);
    put32(block, 0);
    put32(block, 1);
    put32(block, 0);
    auto request = [&](const Bytes& b) {
        return sheet(177, 0, 2, 1)
            .record(48, {1, 0, 0, 0})
            .record(49, {1, 0, 1, 0, 0, 0})
            .record(51, b)
            .build();
    };
    const gridtest::Answer a = answer(request(block));
    EXPECT_TRUE(a.dims.empty());
    EXPECT_EQ(a.echo, 177);
    EXPECT_TRUE(a.instructions.empty());
    // Every level-0 input of Acme East is 7; Qtr2 sums three of them.
    EXPECT_EQ(a.lines(), (std::vector<std::string>{" | Revenue | Tools | Actual", " | Jan | Qtr2 | ",
                                                   "Boston | 7 | 21 | "}));

    // A block that names no linked partition of the database is refused.
    Bytes other = block;
    other[24] = 2;  // no second partition
    grid::EngineOutcome out = run(request(other));
    ASSERT_TRUE(out.refusal);
    EXPECT_EQ(out.refusal->first, kMsgMalformedRequest);
    other = block;
    other[16] = 0;  // an annexed object's block
    out = run(request(other));
    ASSERT_TRUE(out.refusal);
    model_.partitions[0].partner_db = "Gone";
    out = run(request(block));
    ASSERT_TRUE(out.refusal);
    EXPECT_EQ(out.refusal->first, kMsgUnknownDatabase);
}

// The attach records of a sheet's cell: record 48, the three records 49 with
// the chosen kind's value 1 followed by its object record.
Bytes attach_request(std::uint16_t kind, const Bytes& object, std::int32_t row = 2, std::int32_t column = 1) {
    RequestBuilder b(3, 4);
    b.command(178).ranges({{column, row, 1, 1}}).options(0).record(48, {1, 0, 0, 0});
    for (std::uint16_t k : {2, 3, 4}) {
        b.record(49,
                 {static_cast<std::uint8_t>(k), 0, k == kind ? std::uint8_t{1} : std::uint8_t{0}, 0, 0, 0});
        if (k == kind) b.record(static_cast<std::uint16_t>(50 + k), object);
    }
    return b.text(0, 1, "Revenue")
        .text(0, 2, "Tools")
        .text(0, 3, "Actual")
        .text(1, 1, "Jan")
        .text(1, 2, "Qtr2")
        .text(2, 0, "Boston")
        .build();
}

// An object record: the caller's block, the storage flags, an i32, then the
// texts as the sheet layer appends them.
Bytes object_record(std::uint16_t storage, const std::vector<std::string>& short_texts,
                    const std::string& long_text) {
    Bytes b(32, 0xAB);  // the server gives the address; these bytes are not read
    put16(b, storage);
    put32(b, 0);
    for (const std::string& t : short_texts) {
        b.push_back(static_cast<std::uint8_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
    }
    put16(b, static_cast<std::uint32_t>(long_text.size()));
    b.insert(b.end(), long_text.begin(), long_text.end());
    return b;
}

TEST_F(GridLinks, AttachEachKindThenDeleteTheCellsObjects) {
    struct Case {
        std::uint16_t kind;
        Bytes object;
        std::uint16_t annex_kind;
        std::uint16_t storage;
        const char* text;
        const char* description;
    };
    const Case cases[] = {
        {2, object_record(1, {"someone"}, "Check the freight"), 0, 1, "Check the freight", ""},
        {3, object_record(0x10, {"Budget", "someone"}, "/data/budget.xls"), 1, 0x10, "/data/budget.xls",
         "Budget"},
        {4, object_record(1, {"Home", "someone"}, "http://example.test/"), 2, 1, "http://example.test/",
         "Home"},
    };
    std::int32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const grid::EngineOutcome out = run(attach_request(c.kind, c.object));
        ASSERT_FALSE(out.refusal) << out.refusal->second;
        ASSERT_EQ(out.blocks.size(), 1u);
        ++number;
        const AnnexedObject& a = model_.annexes.back();
        EXPECT_EQ(a.number, number);
        EXPECT_EQ(a.kind, c.annex_kind);
        EXPECT_EQ(a.storage_flags, c.storage);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.description, c.description);
        EXPECT_EQ(a.user, "admin");
        EXPECT_EQ(a.members, kCell);
        // The cell keeps its coordinates for every object.
        EXPECT_EQ(a.coord0, 1.0);
        EXPECT_EQ(a.coord1, 2.0);
        char n[3];
        std::snprintf(n, sizeof n, "%02x", number);
        const std::string part = std::to_string(number % 7);
        const std::string expected = rec(20050, "04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00") +
                                     rec(17, "") + rec(3, "b2 00") + rec(85, "00 00 00 00 00 00 00 00") +
                                     rec(51, "00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 40 0" + part +
                                                 " 00 00 00 00 00 00 00 " + n + " 00 00 00 00 00 00 00") +
                                     rec(89, std::string(n) + " 00 00 00");
        EXPECT_EQ(dump(out.blocks[0]), dump(hex(expected)));
    }
    ASSERT_EQ(objects_at(kCell).size(), 3u);
    // A drill on the cell now answers its links: the three objects and the
    // linked partition over Qtr1 and North.
    const std::vector<std::string> links = dump(run(drill(2, 1)).blocks.at(0));
    ASSERT_GE(links.size(), 5u);
    EXPECT_EQ(links[2], "001a: 03 00 02 00 b0 00");
    EXPECT_EQ(links[4], "002c: 30 00 04 00 04 00 00 00");

    // Another cell keeps its object when the first is emptied.
    ASSERT_FALSE(run(attach_request(2, object_record(1, {"x"}, "Other cell"), 2, 2)).refusal);
    Bytes remove = sheet(180, 128, 2, 1)
                       .record(48, {1, 0, 0, 0})
                       .record(49, {0, 0, 1, 0, 0, 0})
                       .record(51, Bytes(32, 0))
                       .build();
    grid::EngineOutcome out = run(remove);
    ASSERT_FALSE(out.refusal) << out.refusal->second;
    ASSERT_EQ(out.blocks.size(), 1u);
    EXPECT_EQ(dump(out.blocks[0]),
              dump(hex(rec(20050, "04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00") + rec(17, "") +
                       rec(85, "00 00 00 00 03 00 00 00"))));
    EXPECT_TRUE(objects_at(kCell).empty());
    EXPECT_EQ(objects_at({"Qtr2", "Revenue", "Boston", "Tools", "Actual"}).size(), 1u);
    // Nothing left: the count is 0.
    out = run(remove);
    ASSERT_EQ(out.blocks.size(), 1u);
    EXPECT_EQ(dump(out.blocks[0]).back(), "001a: 55 00 08 00 00 00 00 00 00 00 00 00");
}

TEST_F(GridLinks, AttachAndDeleteRefusals) {
    const Bytes note = object_record(1, {"someone"}, "A note");
    struct Case {
        const char* name;
        Bytes request;
        const Login* who;
        std::uint32_t number;
    };
    Bytes two_chosen = attach_request(2, note);
    const Case cases[] = {
        {"a member cell", attach_request(2, note, 1, 1), nullptr, grid::kMsgNothingSelected},
        {"a read-only login", attach_request(2, note), &viewer_, kMsgNotPermitted},
        {"a note's texts in a file record", attach_request(3, note), nullptr, kMsgMalformedRequest},
        {"no text", attach_request(2, object_record(1, {"someone"}, "")), nullptr, kMsgMalformedRequest},
        {"texts past the record", attach_request(2, Bytes(note.begin(), note.end() - 2)), nullptr,
         kMsgMalformedRequest},
        {"no kind chosen", attach_request(9, note), nullptr, kMsgMalformedRequest},
        {"delete by a read-only login",
         sheet(180, 128, 2, 1).record(49, {0, 0, 1, 0, 0, 0}).record(51, Bytes(32, 0)).build(), &viewer_,
         kMsgNotPermitted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const grid::EngineOutcome out = run(c.request, c.who);
        ASSERT_TRUE(out.refusal);
        EXPECT_EQ(out.refusal->first, c.number);
    }
    EXPECT_TRUE(model_.annexes.empty());
}

}  // namespace
}  // namespace cvn::testserver
