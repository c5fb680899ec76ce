// The layer's outline file reader over files written here, section by
// section, with the client API's opcode-file calls: the tree and state it
// builds, the edge files, every cut of a file and every allocation failing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sheet_testing.hpp"
#include "cvn/byte_codec.hpp"
#include "cvn/outline_records.hpp"
#include "cvn/test/outline_files.hpp"
#include "cvn/test/support.hpp"
#include "cvnapi_opcode.h"
#include "outline_reader.hpp"

namespace cvn::sheet::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, so 0x0201 goes out as 01 02. The section builders get their integers
// from this and put32, which keeps the whole file little-endian.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    // Shifts by 0, 8, 16 and 24 bits, lowest byte first, whatever the byte order of the machine
    // running the test.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A counted text: the byte count with the NUL, the text and the NUL; an
// empty text is a count of 0.
void text(Bytes& b, const std::string& s) {
    // An empty text is two zero bytes with no NUL after them, so its size differs from that of a
    // one-character text by two bytes, not one.
    if (s.empty()) return put16(b, 0);
    // The count includes the NUL: "Time" is written as 5, 'T', 'i', 'm', 'e', 0, seven bytes in
    // all. The count has 16 bits, so longer texts than that would wrap it.
    put16(b, static_cast<std::uint16_t>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

struct Combo {
    std::string alias, members;
};
struct Member {
    std::string name;
    std::uint16_t dim_word = 0;  // dimension or consolidation word
    std::uint16_t storage = 0;
    std::uint16_t accounts = 0;
    std::string currency;  // written when the reader expects it
    // Decides whether the currency text is written at all, even an empty one. The record holds no
    // mark for it, so this must agree with what the reader derives from the accounts word or from
    // a country dimension; otherwise the fields after it are read from the wrong place.
    bool has_currency = false;
    std::string formula, last_formula;
    std::vector<std::string> attributes;
    std::vector<std::pair<std::uint16_t, std::string>> levels, generations;
    // Indexed like Outline::tables. A list shorter than the table list is filled up with empty
    // entries by member_records.
    std::vector<std::string> aliases;        // per alias table
    std::vector<std::vector<Combo>> combos;  // per alias table
    std::size_t padding = 0;                 // unknown trailing bytes
    std::vector<Member> children;
};

struct Outline {
    std::uint16_t version = 3;
    std::uint16_t case_word = 0;
    std::uint16_t flags = 0;
    std::vector<std::string> tables{"Default"};
    std::vector<Member> dimensions;
};

// Writes one member and then its subtree, parent before children. The record is built in a buffer
// of its own because its length has to stand in front of it.
void member_records(Bytes& out, const Outline& o, const Member& m, bool dimension) {
    Bytes r;
    put16(r, dimension ? 1 : 2);
    // No depth is stored anywhere, so this count is what tells the reader how many of the
    // following records are children and where the subtree ends.
    put32(r, static_cast<std::uint32_t>(m.children.size()));
    put32(r, 0);
    put16(r, m.dim_word);
    put16(r, m.storage);
    put16(r, m.accounts);
    text(r, m.name);
    if (m.has_currency) text(r, m.currency);
    text(r, m.formula);
    text(r, m.last_formula);
    // Attributes and the level and generation lists exist from version 3 on. In older versions the
    // aliases follow the formulas directly, without even a zero count.
    if (o.version >= 3) {
        put16(r, static_cast<std::uint16_t>(m.attributes.size()));
        for (const auto& a : m.attributes) text(r, a);
        // Dimension records carry two more lists, levels first and generations second, each with
        // its own count. Ordinary members leave both out.
        if (dimension) {
            for (const auto* list : {&m.levels, &m.generations}) {
                put16(r, static_cast<std::uint16_t>(list->size()));
                for (const auto& [n, t] : *list) {
                    put16(r, n);
                    text(r, t);
                }
            }
        }
    }
    // An alias text and a combination count are written for each table of the outline, even when
    // the member has neither. Tables are told apart by position alone, so a left-out entry would
    // shift the ones after it.
    for (std::size_t t = 0; t < o.tables.size(); ++t) {
        text(r, t < m.aliases.size() ? m.aliases[t] : std::string());
        // A named empty list lets the conditional below bind a reference to either list instead of
        // copying one.
        const std::vector<Combo> none;
        const auto& combos = t < m.combos.size() ? m.combos[t] : none;
        put16(r, static_cast<std::uint16_t>(combos.size()));
        for (const Combo& c : combos) {
            text(r, c.alias);
            text(r, c.members);
        }
    }
    // The padding is counted in the record length, so a reader that steps by that length passes it
    // and finds the next record.
    r.insert(r.end(), m.padding, 0xEE);
    // The length counts its own four bytes. The USA record of currency_outline has 42 bytes of
    // fields at version 3 with two tables, so 46 is written.
    put32(out, static_cast<std::uint32_t>(r.size() + 4));
    out.insert(out.end(), r.begin(), r.end());
    // Children come after the finished parent record, outside its length, and are marked as
    // members rather than dimensions.
    for (const Member& c : m.children) member_records(out, o, c, false);
}

Bytes tree_section(const Outline& o) {
    Bytes b;
    // 22 covers the fixed fields: the length itself (4), type, case word and flags (6), three zero
    // words (6), two counts (4) and the trailer (2). With "Default" (10) and "LongNames" (12) the
    // head is 44 bytes.
    std::uint32_t head = 22;
    for (const auto& t : o.tables) head += static_cast<std::uint32_t>(2 + t.size() + 1);
    // Version 1 has four more words, three before the case word and one after it, which makes the
    // same head 52 bytes. Their 0x5555 filler shows up in the result if a reader takes the case
    // word or flags from the wrong offset.
    if (o.version == 1) head += 8;
    put32(b, head);
    put16(b, 0);  // outline type
    if (o.version == 1)
        for (int i = 0; i < 3; ++i) put16(b, 0x5555);
    put16(b, o.case_word);
    if (o.version == 1) put16(b, 0x5555);
    put16(b, o.flags);
    for (int i = 0; i < 3; ++i) put16(b, 0);
    put16(b, static_cast<std::uint16_t>(o.dimensions.size()));
    put16(b, static_cast<std::uint16_t>(o.tables.size()));
    for (const auto& t : o.tables) text(b, t);
    put16(b, 0);  // trailer
    // Dimension records start right after the head; its length does not include them.
    for (const Member& d : o.dimensions) member_records(b, o, d, true);
    return b;
}

struct Edit {
    char letter;
    std::vector<std::string> strings;
};
// Writes the entry count, then for each entry a letter, two words, a block length and the block.
// The strings in the block have no counts of their own and are split at their NULs, so an empty
// string is a single zero byte and still holds its position.
Bytes edit_section(const std::vector<Edit>& edits) {
    Bytes b;
    put32(b, static_cast<std::uint32_t>(edits.size()));
    for (const Edit& e : edits) {
        b.push_back(static_cast<std::uint8_t>(e.letter));
        // The first of the two words comes back as first_generation.
        put16(b, 1);
        put16(b, 2);
        Bytes block;
        for (const auto& s : e.strings) {
            block.insert(block.end(), s.begin(), s.end());
            block.push_back(0);
        }
        // For "Qtr3", "Time", "" and "Qtr2" the block is 5 + 5 + 1 + 5 = 16 bytes.
        put16(b, static_cast<std::uint16_t>(block.size()));
        b.insert(b.end(), block.begin(), block.end());
    }
    return b;
}

// Version 2: embedded head, byte count, eight slots of {length, word, ten
// aliases}; slot 0 enabled at generation 2 ("Y-T-D"), slot 3 at 3.
Bytes time_series_section() {
    Bytes slots;
    for (int s = 0; s < 8; ++s) {
        Bytes slot;
        // The low byte is the enabled flag and the high byte the generation: 0x0201 is enabled at
        // generation 2, and 0 leaves the slot off.
        put16(slot, s == 0 ? 0x0201 : s == 3 ? 0x0301 : 0);
        // Ten aliases are written however many tables the outline has. "Y-T-D" belongs to table 0
        // of slot 0 and "Q-T-D" to table 1 of slot 3, so slot and table offsets are both put to
        // the test.
        for (int t = 0; t < 10; ++t) text(slot, s == 0 && t == 0 ? "Y-T-D" : s == 3 && t == 1 ? "Q-T-D" : "");
        // Unlike a member record, the slot length leaves out its own four bytes: 22 for a slot
        // without aliases, 28 for the two that have one.
        put32(slots, static_cast<std::uint32_t>(slot.size()));
        slots.insert(slots.end(), slot.begin(), slot.end());
    }
    Bytes b;
    // The embedded head has the shape of a record head: opcode, version, and a length that is 0
    // here. The real size of the slots follows it as a separate count, 220 bytes for these eight.
    put16(b, 1950);
    put16(b, 1);
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(slots.size()));
    b.insert(b.end(), slots.begin(), slots.end());
    return b;
}

struct Note {
    // The dimension is numbered from 1 in file order, and the index counts that dimension's
    // members in post-order, also from 1.
    std::uint32_t dimension, index;
    std::string text;
};
Bytes note_section(const std::vector<Note>& notes) {
    Bytes b;
    put32(b, static_cast<std::uint32_t>(notes.size()));
    for (const Note& n : notes) {
        // 14 is the length field itself, dimension and index (4 + 4 + 4) plus the 2-byte text
        // count. "Sales note" gives 10 + 1 + 14 = 25.
        put32(b, static_cast<std::uint32_t>(n.text.size() + 1 + 14));
        put32(b, n.dimension);
        put32(b, n.index);
        text(b, n.text);
    }
    return b;
}

// One record of a file: opcode, version, data.
struct Record {
    std::uint16_t opcode, version;
    Bytes data;
};
// Where a record lies in the written file.
struct Placed {
    std::uint16_t opcode;
    // Offsets from the start of the file. The data begins eight bytes after the head, and end is
    // the first byte past the record, so a record without data has data equal to end.
    std::int32_t head, data, end;
};

// Writes the file with the client API's opcode-file calls.
std::vector<Placed> write_file(const std::string& path, const std::vector<Record>& records,
                               std::uint16_t type = CVN_FILE_TYPE_OUTLINE) {
    std::vector<Placed> placed;
    std::int32_t f = -1;
    EXPECT_EQ(cVNCreateFile(nullptr, &f, path.c_str()), 0);
    CvnObjectHeader header{};
    std::strcpy(header.application, "Curr");
    EXPECT_EQ(cVNWriteHeader(nullptr, f, type, &header), 0);
    for (const Record& r : records) {
        std::int32_t head = 0;
        // Moves by nothing from the current position, which serves to learn the offset at which
        // the next record head will lie.
        EXPECT_EQ(cVNLseek(nullptr, f, 1, 0, &head), 0);
        if (r.data.empty()) {
            EXPECT_EQ(cVNWriteOpcode(nullptr, f, r.opcode, r.version), 0);
        } else {
            // The position given by cVNBeginOpcode has to be kept and handed to cVNEndOpcode,
            // which closes the record once its data is written.
            std::int32_t at = 0;
            EXPECT_EQ(cVNBeginOpcode(nullptr, f, r.opcode, r.version, &at), 0);
            EXPECT_EQ(cVNWrite(nullptr, f, r.data.data(), static_cast<std::uint32_t>(r.data.size())), 0);
            EXPECT_EQ(cVNEndOpcode(nullptr, f, at), 0);
        }
        std::int32_t end = 0;
        EXPECT_EQ(cVNLseek(nullptr, f, 1, 0, &end), 0);
        // The record head is eight bytes: opcode (2), version (2) and length (4).
        placed.push_back({r.opcode, head, head + 8, end});
    }
    EXPECT_EQ(cVNCloseFile(nullptr, f), 0);
    return placed;
}

Member member(std::string name, std::uint16_t dim_word = 0, std::uint16_t storage = 0,
              std::uint16_t accounts = 0) {
    Member m;
    m.name = std::move(name);
    m.dim_word = dim_word;
    m.storage = storage;
    m.accounts = accounts;
    return m;
}

// The currency outline of the tests: Time (dense, time), Accounts
// (accounts, category 5) and Country (sparse, country), two alias tables.
Outline currency_outline() {
    Outline o;
    o.case_word = 2;
    // Both low bits are set; they come back as auto_dense_sparse and second_flag.
    o.flags = 0x3;
    o.tables = {"Default", "LongNames"};
    // 0x1 reads back as dense_sparse 1 and 0x8 as dimension_type 3.
    Member time = member("Time", 0x1 | 0x8);
    // Deliberately out of order and with generation 2 twice: the reader has to sort by number and
    // keep "Quarters" before "Halves".
    time.generations = {{3, "Months"}, {2, "Quarters"}, {2, "Halves"}};
    time.levels = {{0, "Leaves"}};
    time.aliases = {"", "Periods"};
    Member q1 = member("Qtr1", 0, 0x8 | 0x4);
    q1.aliases = {"Q1"};
    // Only the first table has combinations here. The one without an alias has to vanish without
    // spoiling the one after it.
    q1.combos = {{{"", "dropped"}, {"Q1A", "Qtr1,Actual"}}};
    Member q2 = member("Qtr2", 0x2);
    q2.attributes = {"Flow", "Second"};
    time.children = {q1, q2};

    // The category sits in the top four bits, so the word is 0x5004: category 5 together with the
    // accounts bit 0x4.
    Member accounts = member("Accounts", 0x4 | (5u << 12));
    // The word 0x125 reads back as e_flag 1, time_balance 2, skip 2 and currency_conversion 1. The
    // conversion code 1 from 0x100 is what makes the reader expect the currency text written
    // below.
    Member revenue = member("Revenue", 0, 0, 0x1 | 0x4 | 0x20 | 0x100);
    revenue.has_currency = true;
    revenue.currency = "USD";
    revenue.formula = "Sales * 2;";
    revenue.last_formula = "Sales;";
    // 0x200 gives conversion code 2, for which no currency text is stored, so has_currency has to
    // stay false.
    Member cost = member("Cost", 0x2, 0x10, 0x200);
    accounts.children = {revenue, cost};

    Member country = member("Country", 0x10);
    country.has_currency = true;  // a country dimension's members carry one
    Member usa = member("USA");
    usa.has_currency = true;
    usa.currency = "USD";
    country.children = {usa};
    // This order fixes the numbers the notes refer to: Time 1, Accounts 2, Country 3.
    o.dimensions = {time, accounts, country};
    return o;
}

// Pairs each opcode with its section. The notes (1520) and comments (1525) stand after the tree
// (1505) because they are attached to members already built. Opcode 1700 holds five bytes the
// reader has to step over.
std::vector<Record> currency_records(const Outline& o) {
    return {
        {1500, 1, {}},
        {1505, o.version, tree_section(o)},
        {1700, 1, Bytes{1, 2, 3, 4, 5}},
        {1510, 1,
         edit_section({{'A', {"Qtr3", "Time", "", "Qtr2"}},
                       {'X', {"Odd", "x"}},
                       {'D', {"", "Time"}},
                       {'R', {"Qtr1", "Quarter1"}}})},
        {1515, 2, time_series_section()},
        // Accounts in post-order: Revenue 1, Cost 2, Accounts 3; Time:
        // Qtr1 1, Qtr2 2, Time 3. The orphan (9, 9) comes first.
        {1520, 1, note_section({{9, 9, "orphan"}, {2, 1, "Sales note"}, {1, 3, "Time note"}, {1, 2, ""}})},
        {1525, 1, note_section({{3, 1, "The States"}})},
        {1950, 1, {}},
    };
}

// Collects the results of one read and frees them at the end of its scope. The starting values -1
// and 0xFFFF differ from what the tests expect, so a result left unwritten is noticed.
struct Read {
    std::int32_t rc = -1;
    CslOtlReader* state = nullptr;
    CslOtlNode* root = nullptr;
    std::uint16_t case_word = 0xFFFF;
    std::int32_t alias_count = -1;
    char* names = nullptr;
    Read() = default;
    // A copy would free the same tree, names and state a second time.
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    ~Read() {
        // After a successful read the tree is no longer reachable from the state, so it needs its
        // own call, which also takes the alias table count. After a failed read all three pointers
        // are null and the calls are still made.
        outFreeTree(root, alias_count);
        outFreeNamesBlock(names);
        outFreeReaderState(state);
    }
};

void read(Read& r, const std::string& path, std::int32_t edits = 0) {
    r.rc = outReadOutlineFile(&r.state, path.c_str(), &r.root, &r.case_word, &r.alias_count, &r.names, edits);
}

std::vector<std::string> child_names(const CslOtlNode* n) {
    std::vector<std::string> out;
    for (const CslOtlNode* c = n->first_child; c != nullptr; c = c->next) out.emplace_back(c->name);
    return out;
}
// Counts from 0 and gives null when there are fewer children, so callers have to know that the
// child exists before they dereference it.
const CslOtlNode* child(const CslOtlNode* n, int i) {
    const CslOtlNode* c = n->first_child;
    while (c != nullptr && i-- > 0) c = c->next;
    return c;
}
// With numbers, an entry comes out as "2:Quarters", which lets one comparison check number, text
// and list order together.
std::vector<std::string> texts(const CslOtlNamedText* list, bool numbers = true) {
    std::vector<std::string> out;
    for (; list != nullptr; list = list->next)
        out.push_back(numbers ? std::to_string(list->number) + ":" + list->text : std::string(list->text));
    return out;
}

class OutlineReader : public ::testing::Test {
protected:
    void SetUp() override { live_ = testing::live_blocks(); }
    // Runs after the test body, when its Read objects have already been destroyed. A difference
    // from the count taken in SetUp therefore means a block that none of the free calls returned.
    void TearDown() override { EXPECT_EQ(testing::live_blocks(), live_) << "blocks left allocated"; }
    cvn::test::TempDir dir_;
    long live_ = 0;
};

TEST_F(OutlineReader, ReadsTreeStateNotesSlotsAndEditLog) {
    const std::string path = dir_.file("currency.otl");
    write_file(path, currency_records(currency_outline()));
    Read r;
    read(r, path, 1);
    ASSERT_EQ(r.rc, 0);
    ASSERT_NE(r.root, nullptr);
    ASSERT_NE(r.state, nullptr);
    EXPECT_EQ(r.state->root, nullptr) << "the tree is the caller's";
    EXPECT_EQ(r.case_word, 2) << "the word as stored";
    EXPECT_EQ(r.alias_count, 2);
    ASSERT_NE(r.names, nullptr);
    // The names lie back to back, 8 + 10 = 18 bytes with their NULs. A string comparison would
    // stop after "Default".
    EXPECT_EQ(std::memcmp(r.names, "Default\0LongNames\0", 18), 0);
    EXPECT_EQ(r.state->auto_dense_sparse, 1);
    EXPECT_EQ(r.state->second_flag, 1);
    EXPECT_STREQ(r.state->header.application, "Curr");
    EXPECT_EQ(r.state->current_alias, -1);

    const CslOtlNode* root = r.root;
    // No record holds this name; the reader makes the root node itself, and the dimensions hang
    // below it at depth 2.
    EXPECT_STREQ(root->name, "Database (undefined)");
    EXPECT_EQ(root->depth, 1);
    EXPECT_EQ(root->display_state, CSL_OTL_ROOT_OPEN);
    EXPECT_EQ(child_names(root), (std::vector<std::string>{"Time", "Accounts", "Country"}));

    // Dimensions: codes one higher than the engine's.
    const CslOtlNode* time = child(root, 0);
    const CslOtlNode* accounts = child(root, 1);
    const CslOtlNode* country = child(root, 2);
    EXPECT_EQ(time->depth, 2);
    EXPECT_EQ(time->dense_sparse, 1);
    EXPECT_EQ(time->dimension_type, 3);
    EXPECT_EQ(accounts->dense_sparse, 2);
    EXPECT_EQ(accounts->dimension_type, 2);
    EXPECT_EQ(accounts->dimension_category, 5);
    EXPECT_EQ(country->dimension_type, 4);
    EXPECT_EQ(time->display_state, CSL_OTL_MEMBER_OPEN);
    EXPECT_EQ(texts(time->generation_names),
              (std::vector<std::string>{"2:Quarters", "2:Halves", "3:Months"}));
    EXPECT_EQ(texts(time->level_names), (std::vector<std::string>{"0:Leaves"}));
    EXPECT_STREQ(time->aliases[1], "Periods");
    // An empty alias in the file becomes a null pointer, not an empty string.
    EXPECT_EQ(time->aliases[0], nullptr);

    // Members.
    EXPECT_EQ(child_names(time), (std::vector<std::string>{"Qtr1", "Qtr2"}));
    const CslOtlNode* q1 = child(time, 0);
    const CslOtlNode* q2 = child(time, 1);
    EXPECT_EQ(q1->depth, 3);
    EXPECT_EQ(q1->display_state, CSL_OTL_LEAF);
    EXPECT_EQ(q1->parent, time);
    EXPECT_EQ(q2->previous, q1);
    EXPECT_EQ(q1->consolidation, 1);
    EXPECT_EQ(q2->consolidation, 2);
    EXPECT_EQ(q1->t_flag, 1);
    EXPECT_EQ(q1->storage, 3);
    EXPECT_STREQ(q1->aliases[0], "Q1");
    ASSERT_NE(q1->combos[0], nullptr);
    EXPECT_STREQ(q1->combos[0]->alias, "Q1A") << "the combination without an alias is dropped";
    EXPECT_STREQ(q1->combos[0]->members, "Qtr1,Actual");
    EXPECT_EQ(q1->combos[0]->next, nullptr);
    EXPECT_EQ(texts(q2->attributes, false), (std::vector<std::string>{"Flow", "Second"}));

    const CslOtlNode* revenue = child(accounts, 0);
    const CslOtlNode* cost = child(accounts, 1);
    EXPECT_EQ(revenue->e_flag, 1);
    EXPECT_EQ(revenue->time_balance, 2);
    EXPECT_EQ(revenue->skip, 2);
    EXPECT_EQ(revenue->currency_conversion, 1);
    EXPECT_STREQ(revenue->currency_field, "USD");
    EXPECT_STREQ(revenue->formula, "Sales * 2;");
    EXPECT_STREQ(revenue->last_formula, "Sales;");
    EXPECT_EQ(cost->currency_conversion, 2);
    EXPECT_EQ(cost->currency_field, nullptr) << "accounts without code 1 carry none";
    EXPECT_EQ(cost->storage, 4);
    EXPECT_STREQ(child(country, 0)->currency_field, "USD");

    // Notes and comments by dimension number and member index.
    EXPECT_STREQ(revenue->note, "Sales note");
    EXPECT_STREQ(time->note, "Time note");
    EXPECT_EQ(q2->note, nullptr) << "an empty text is skipped";
    EXPECT_STREQ(child(country, 0)->comment, "The States");

    // Slots and edit log.
    EXPECT_EQ(r.state->enabled_dts, 2);
    EXPECT_EQ(r.state->dts_slots[0][0], 1);
    EXPECT_EQ(r.state->dts_slots[0][1], 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.state->dts_slots[0] + 2), "Y-T-D");
    // A slot starts with two bytes, enabled flag and generation, followed by aliases in fields of
    // 31 bytes. The alias of table 1 therefore begins at offset 33.
    EXPECT_STREQ(reinterpret_cast<const char*>(r.state->dts_slots[3] + 2 + 31), "Q-T-D");
    const CslOtlEdit* e = r.state->edits;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, 1);
    EXPECT_STREQ(e->texts[0], "Qtr3");
    // The empty third string is stored as null but keeps its position, so "Qtr2" is still found at
    // index 3.
    EXPECT_EQ(e->texts[2], nullptr);
    EXPECT_STREQ(e->texts[3], "Qtr2");
    EXPECT_EQ(e->first_generation, 1);
    ASSERT_NE(e->next, nullptr);
    // Letter 'A' gave kind 1 and 'R' gives 4. The 'X' and 'D' entries between them are gone, so
    // the list links the first entry straight to the last.
    EXPECT_EQ(e->next->kind, 4);
    EXPECT_EQ(e->next->next, nullptr) << "the unknown letter and the empty first string are dropped";

    // Marks the direct children of the root and leaves both the root and deeper members alone.
    outMarkDimensionsShown(r.root);
    EXPECT_EQ(root->display_flags, 0);
    EXPECT_EQ(time->display_flags, CSL_OTL_SHOWN);
    EXPECT_EQ(q1->display_flags, 0);
}

TEST_F(OutlineReader, EditLogOnlyWhenAsked) {
    const std::string path = dir_.file("currency.otl");
    write_file(path, currency_records(currency_outline()));
    Read r;
    read(r, path, 0);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.state->edits, nullptr);
    // The slots come after the edit log in the file, so finding them shows that an unwanted log is
    // still stepped over correctly.
    EXPECT_EQ(r.state->enabled_dts, 2);
}

TEST_F(OutlineReader, EdgeFiles) {
    Outline plain = currency_outline();
    Outline big = plain;
    big.dimensions[0].children[0].padding = 5000;  // a record longer than 4096 bytes
    Outline old = plain;
    old.version = 1;
    Outline empty_members = plain;
    // A combination with an alias but no members fails the whole read with code 1, whereas one
    // without an alias is merely dropped.
    empty_members.dimensions[0].children[1].combos = {{{"Q2A", ""}}};

    struct Case {
        const char* name;
        std::vector<Record> records;
        std::uint16_t type;
        std::int32_t rc;
        bool root;
    };
    auto without_end = currency_records(plain);
    // Removes the closing 1950 record. The read is still expected to succeed, ending at the end of
    // the file.
    without_end.pop_back();
    const Case cases[] = {
        {"plain", currency_records(plain), CVN_FILE_TYPE_OUTLINE, 0, true},
        {"rules file type", currency_records(plain), CVN_FILE_TYPE_RULES, 9, false},
        {"no end record", without_end, CVN_FILE_TYPE_OUTLINE, 0, true},
        {"long member record", currency_records(big), CVN_FILE_TYPE_OUTLINE, 0, true},
        {"version 1 head", currency_records(old), CVN_FILE_TYPE_OUTLINE, 0, true},
        {"combination without members", currency_records(empty_members), CVN_FILE_TYPE_OUTLINE, 1, false},
        {"notes before the tree",
         {{1520, 1, note_section({{1, 1, "lost"}})}, {1950, 1, {}}},
         CVN_FILE_TYPE_OUTLINE,
         0,
         false},
    };
    for (const Case& c : cases) {
        const std::string path = dir_.file(std::string(c.name) + ".otl");
        write_file(path, c.records, c.type);
        Read r;
        read(r, path, 1);
        EXPECT_EQ(r.rc, c.rc) << c.name;
        EXPECT_EQ(r.root != nullptr, c.root) << c.name;
        if (c.rc != 0) {
            EXPECT_EQ(r.state, nullptr) << c.name;
            continue;
        }
        // Notes that come before any tree are no error, but there is no root to look at.
        if (!c.root) continue;
        // The records after the long one (and after the version-1 head)
        // still parse.
        const CslOtlNode* time = r.root->first_child;
        ASSERT_NE(time, nullptr) << c.name;
        EXPECT_EQ(child_names(time), (std::vector<std::string>{"Qtr1", "Qtr2"})) << c.name;
        EXPECT_EQ(child_names(r.root), (std::vector<std::string>{"Time", "Accounts", "Country"})) << c.name;
        // The note lies in a later section, so it is found only if the reader came out of the tree
        // section at the right byte.
        EXPECT_STREQ(child(r.root, 1)->first_child->note, "Sales note") << c.name;
        if (std::string(c.name) == "version 1 head") {
            EXPECT_EQ(child(time, 1)->attributes, nullptr) << "no lists before version 3";
        }
    }

    // A zero-length file: 0, no root, the state given.
    dir_.write("empty.otl", "");
    Read empty;
    read(empty, dir_.file("empty.otl"));
    EXPECT_EQ(empty.rc, 0);
    EXPECT_EQ(empty.root, nullptr);
    EXPECT_NE(empty.state, nullptr);

    Read missing;
    read(missing, dir_.file("missing.otl"));
    EXPECT_EQ(missing.rc, 10);
    EXPECT_EQ(missing.state, nullptr);

    // Starts as a non-null value that must not be used, to show that the call clears the state
    // pointer even when it rejects its null arguments with code 7.
    CslOtlReader* state = reinterpret_cast<CslOtlReader*>(1);
    EXPECT_EQ(
        outReadOutlineFile(&state, dir_.file("empty.otl").c_str(), nullptr, nullptr, nullptr, nullptr, 0), 7);
    EXPECT_EQ(state, nullptr);
}

// The hand-built outline files the outline engine's tests share read here
// as well; the complete one is checked field by field.
TEST_F(OutlineReader, SharedHandBuiltFiles) {
    for (const char* name : {"minimal", "version1", "version2", "edit_log", "skipped_records",
                             "member_fields", "empty_local", "full"}) {
        const auto bytes = cvn::test::outline_fixture(name);
        dir_.write(std::string(name) + ".otl", bytes);
        Read r;
        read(r, dir_.file(std::string(name) + ".otl"), 1);
        EXPECT_EQ(r.rc, 0) << name;
        EXPECT_NE(r.root, nullptr) << name;
    }
    Read r;
    read(r, dir_.file("full.otl"), 1);
    ASSERT_EQ(r.rc, 0);
    EXPECT_STREQ(r.state->header.server, "srv");
    EXPECT_EQ(r.state->header.header_value, 0x12345678u);
    EXPECT_EQ(r.case_word, 1);
    EXPECT_EQ(r.alias_count, 3);
    // 8 + 7 + 1 = 16 bytes: the third table contributes just its NUL, which agrees with the alias
    // count of 3.
    EXPECT_EQ(std::memcmp(r.names, "Default\0German\0\0", 16), 0) << "a table without a name keeps its place";
    EXPECT_EQ(child_names(r.root), (std::vector<std::string>{"Time", "Accounts", "Market", "Scenario"}));
    const CslOtlNode* time = r.root->first_child;
    EXPECT_STREQ(r.root->note, "the whole database");
    EXPECT_STREQ(time->note, "time");
    EXPECT_STREQ(time->first_child->first_child->note, "cold");
    EXPECT_STREQ(time->comment, "the calendar");
    EXPECT_STREQ(child(time, 1)->comment, "spring");
    EXPECT_EQ(r.state->enabled_dts, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.state->dts_slots[1] + 2), "YTD");
    EXPECT_STREQ(reinterpret_cast<const char*>(r.state->dts_slots[1] + 2 + 31), "Jahr");
    std::vector<int> kinds;
    for (const CslOtlEdit* e = r.state->edits; e != nullptr; e = e->next) kinds.push_back(e->kind);
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 4}));
}

// Record lengths of the known sections are not believed: the shared
// loose_lengths fixture (its sections say 0 bytes, one byte, far past the end
// of the file or less than they hold) reads by its contents, with and
// without its edit log, and the full file reads the same whatever those
// lengths say.
TEST_F(OutlineReader, SectionsAreReadByTheirContentsNotTheirRecordLengths) {
    dir_.write("loose.otl", cvn::test::outline_fixture("loose_lengths"));
    for (std::int32_t edits = 0; edits <= 1; ++edits) {
        SCOPED_TRACE(edits);
        Read r;
        read(r, dir_.file("loose.otl"), edits);
        ASSERT_EQ(r.rc, 0);
        ASSERT_NE(r.root, nullptr);
        EXPECT_STREQ(r.state->header.server, "S1");
        EXPECT_STREQ(r.state->header.database, "DB");
        EXPECT_EQ(child_names(r.root), (std::vector<std::string>{"A"}));
        const CslOtlNode* a = r.root->first_child;
        EXPECT_EQ(child_names(a), (std::vector<std::string>{"a1"}));
        EXPECT_STREQ(a->comment, "c");
        EXPECT_STREQ(a->first_child->note, "n1");
        EXPECT_EQ(r.state->enabled_dts, 1);
        EXPECT_STREQ(reinterpret_cast<const char*>(r.state->dts_slots[1] + 2), "YTD");
        if (edits != 0) {
            ASSERT_NE(r.state->edits, nullptr);
            EXPECT_EQ(r.state->edits->kind, 4);
            EXPECT_STREQ(r.state->edits->texts[0], "Now");
            EXPECT_STREQ(r.state->edits->texts[1], "Before");
            EXPECT_EQ(r.state->edits->next, nullptr);
        } else {
            EXPECT_EQ(r.state->edits, nullptr);
        }
    }

    // The full file with every known section's record length replaced.
    const auto full = cvn::test::outline_fixture("full");
    // Offsets of the length fields to be overwritten below, found by walking the records of the
    // file.
    std::vector<std::size_t> length_fields;
    {
        ByteReader r(full.data(), full.size());
        r.skip(8 + 4);
        r.skip(r.u32());  // the object header
        // Goes on while a whole eight-byte record head is left. The walk steps by the stored
        // lengths, so it works on the full fixture but would not on the altered copies.
        while (r.ok() && r.remaining() >= 8) {
            const std::size_t at = r.pos();
            const std::uint16_t opcode = r.u16();
            r.skip(2);
            const std::uint32_t length = r.u32();
            // The length follows the two-byte opcode and the two-byte version, hence offset 4 in
            // the head.
            if (outline_records::read_by_contents(opcode)) length_fields.push_back(at + 4);
            r.skip(length);
        }
    }
    // If the walk found no fields, the loop below would read unaltered files and prove nothing.
    ASSERT_EQ(length_fields.size(), 5u);
    dir_.write("full.otl", full);
    Read known;
    read(known, dir_.file("full.otl"), 1);
    ASSERT_EQ(known.rc, 0);
    // Lengths that are empty, too short, the largest positive signed value, and all bits set,
    // which is -1 if taken as signed.
    for (std::uint32_t length : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        auto loose = full;
        for (std::size_t at : length_fields)
            for (int b = 0; b < 4; ++b) loose[at + b] = static_cast<std::uint8_t>(length >> (8 * b));
        dir_.write("loose_full.otl", loose);
        Read r;
        read(r, dir_.file("loose_full.otl"), 1);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(child_names(r.root), child_names(known.root));
        EXPECT_STREQ(r.root->first_child->first_child->first_child->note, "cold");
        EXPECT_STREQ(child(r.root->first_child, 1)->comment, "spring");
        EXPECT_EQ(r.state->enabled_dts, 2);
        std::vector<int> kinds;
        for (const CslOtlEdit* e = r.state->edits; e != nullptr; e = e->next) kinds.push_back(e->kind);
        EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 4}));
    }
}

// Every prefix of the file: the code depends on where the cut falls.
TEST_F(OutlineReader, EveryCutGivesTheCodeOfItsPlace) {
    const std::string full = dir_.file("full.otl");
    const std::vector<Placed> placed = write_file(full, currency_records(currency_outline()));
    const std::string bytes = dir_.read("full.otl");
    // The first record starts where the file header ends, so this offset separates cuts in the
    // header from cuts among the records.
    const std::int32_t header_end = placed.front().head;
    for (std::int32_t edits = 0; edits <= 1; ++edits) {
        for (std::int32_t cut = 0; cut < static_cast<std::int32_t>(bytes.size()); ++cut) {
            std::int32_t want = 0;
            bool root = false;
            if (cut == 0) {
                want = 0;
            } else if (cut < 8) {
                want = 10;
            } else if (cut < header_end) {
                want = 9;
            } else {
                for (const Placed& p : placed) {
                    // The root is expected once the tree section is complete. Cuts further on keep
                    // it, unless the section they hit makes the whole read fail.
                    if (p.opcode == 1505 && cut >= p.end) root = true;
                    // A cut inside a record head leaves want at 0: the read ends there and keeps
                    // what it has. Records without data never get past this line, because their
                    // data and end offsets are equal.
                    if (cut < p.data || cut >= p.end) continue;  // at or inside a record head: the read ends
                    switch (p.opcode) {
                        case 1505:
                        case 1510:  // read past by its contents when its records are not kept
                        case 1520:
                        case 1525:
                            want = 9;
                            break;
                        case 1515:
                            // The first eight bytes of this section are the embedded head, and a
                            // cut within them has a code of its own. From the byte count on, a cut
                            // gives 9 as in the other sections.
                            want = cut - p.data < 8 ? CVN_OPCODE_SHORT_FILE : 9;
                            break;
                        default:
                            // Reached by cuts in the five bytes of record 1700: a record that is
                            // merely skipped may be cut short without failing the read.
                            want = 0;
                            break;
                    }
                }
            }
            dir_.write("cut.otl", bytes.substr(0, static_cast<std::size_t>(cut)));
            Read r;
            read(r, dir_.file("cut.otl"), edits);
            ASSERT_EQ(r.rc, want) << "cut at " << cut << " of " << bytes.size();
            if (want != 0) {
                EXPECT_EQ(r.state, nullptr);
                EXPECT_EQ(r.root, nullptr);
            } else {
                EXPECT_EQ(r.root != nullptr, root) << "cut at " << cut;
            }
        }
    }
}

TEST_F(OutlineReader, EveryAllocationFailingGivesTwoWithNothingLeft) {
    const std::string path = dir_.file("currency.otl");
    write_file(path, currency_records(currency_outline()));
    // Starts at 2 so that the loop is entered. Each round moves the failure one allocation
    // further, until a read gets through without meeting it.
    std::int32_t rc = 2;
    long n = 0;
    while (rc == 2) {
        ++n;
        testing::fail_allocation_after(n);
        // Declared inside the loop, so what a round allocated is freed before the next one.
        // TearDown then checks all the rounds together for lost blocks.
        Read r;
        read(r, path, 1);
        rc = r.rc;
        if (rc == 2) {
            EXPECT_EQ(r.state, nullptr);
            EXPECT_EQ(r.root, nullptr);
            EXPECT_EQ(r.names, nullptr);
        }
        // Ends the test if the read keeps returning 2, where the loop would otherwise run forever.
        ASSERT_LT(n, 10000);
    }
    // Switches the failures off again, so they don't reach later tests.
    testing::fail_allocation_after(0);
    // The loop also stops on any other code, so this check tells a completed read from one that
    // reported a failed allocation wrongly.
    EXPECT_EQ(rc, 0);
    // A low count would mean that the read succeeded although an early allocation had failed.
    EXPECT_GT(n, 40) << "every allocation of the read was reached";
}

}  // namespace
}  // namespace cvn::sheet::test
