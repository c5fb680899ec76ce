// Query files: the writer's bytes against the hand-built version-4 file,
// the reader's model from it, damaged files (unknown types, every cut
// prefix, lying counts) and a query without restrictions or sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "cvn/winui/driver.hpp"
#include "memory_route.hpp"
#include "query_file.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

using cvn::test::val;

// The model the file v4_full.hex holds.
void fill_full_model(QueryModel& m, CVN_HINSTANCE h) {
    m.server = "local";
    m.application = "Acme";
    m.database = "Plan";
    m.destination = 1;
    m.dim_count = 2;
    m.all_dims.add("Region");
    m.all_dims.add("Item");
    m.column.add("Region");
    m.row.add("Item");
    m.edited = {1, 0};
    auto region = std::make_unique<CDimOptions>(m.msl, "Region");
    region->use_aliases = 1;
    region->set_selection(new_node(h, MSL_RULE_MEMBER, "East", MSL_LINK_HEAD));
    auto item = std::make_unique<CDimOptions>(m.msl, "Item");
    item->alias_table = "LongNames";
    item->suppress_shared = 1;
    m.options.push_back(std::move(region));
    m.options.push_back(std::move(item));
    m.top_enabled = 1;
    m.top_count = 5;
    m.data_column = 2;
    m.filter_dim = "Item";
    m.and_joined = 0;
    m.restrictions.add("Sloupec 1\t>\t100", 1, 0, 0, -1, 100.0, "100");
    m.restrictions.add("Sloupec 2\t>=\tSloupec 3", 2, 3, 1, 3, 0.0, "");
    m.restrictions.add("Sloupec 1\t!=\t#Missing", 1, 5, 2, -1, 0.0, "");
    m.sorts.add("Sloupec 1\tSestupně", 1, 0, -1, -1, 0.0, "");
    m.sorts.add("Sloupec 2\tVzestupně", 2, 1, -1, -1, 0.0, "");
    m.setup_line = "<SETUP\n";
}

std::vector<std::string> texts(const CItemList& l) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l.at(i)->text);
    return out;
}

TEST(QueryFile, WriterGivesTheHandBuiltVersion4File) {
    WizardWorld w;
    auto m = w.model();
    fill_full_model(*m, w.h);
    const std::string path = w.files.file("out.wiz");
    {
        Fd fd(path, CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC);
        ASSERT_EQ(write_query(*m, fd.get()).code(), 0);
    }
    EXPECT_EQ(cvn::test::to_hex(w.file_bytes(path)), cvn::test::to_hex(fixture("v4_full")));
}

TEST(QueryFile, ReaderGivesBackTheModel) {
    WizardWorld w;
    auto m = w.model();
    ASSERT_EQ(read_bytes(w, *m, fixture("v4_full")).code(), 0);
    EXPECT_EQ(m->destination, 1);
    EXPECT_EQ(m->dim_count, 2);
    EXPECT_EQ(texts(m->all_dims), (std::vector<std::string>{"Region", "Item"}));
    EXPECT_TRUE(m->page.is_empty());
    EXPECT_EQ(texts(m->column), std::vector<std::string>{"Region"});
    EXPECT_EQ(texts(m->row), std::vector<std::string>{"Item"});
    EXPECT_EQ(m->edited, (std::vector<std::int32_t>{1, 0}));
    const CDimOptions* region = m->options_for("Region");
    const CDimOptions* item = m->options_for("Item");
    ASSERT_NE(region, nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(region->use_aliases, 1);
    EXPECT_EQ(region->alias_table, "Default");
    EXPECT_EQ(item->alias_table, "LongNames");
    EXPECT_EQ(item->suppress_shared, 1);
    ASSERT_NE(val(region->selection), nullptr);
    EXPECT_STREQ(region->selection->text, "East");
    EXPECT_EQ(val(region->selection->type), 1u);
    EXPECT_EQ(val(region->selection->next_condition), nullptr);
    EXPECT_EQ(val(item->selection), nullptr);
    EXPECT_EQ(m->top_enabled, 1);
    EXPECT_EQ(m->top_count, 5);
    EXPECT_EQ(m->bottom_enabled, 0);
    EXPECT_EQ(m->data_column, 2);
    EXPECT_EQ(m->filter_dim, "Item");
    EXPECT_EQ(m->and_joined, 0);
    struct Want {
        const char* text;
        std::int32_t column, comparison, kind, other;
        const char* value;
    };
    const Want want[] = {{"Sloupec 1\t>\t100", 1, 0, 0, -1, "100"},
                         {"Sloupec 2\t>=\tSloupec 3", 2, 3, 1, 3, ""},
                         {"Sloupec 1\t!=\t#Missing", 1, 5, 2, -1, ""}};
    ASSERT_EQ(m->restrictions.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CListItem& r = *m->restrictions.at(i);
        EXPECT_EQ(r.text, want[i].text);
        EXPECT_EQ(r.first, want[i].column);
        EXPECT_EQ(r.second, want[i].comparison);
        EXPECT_EQ(r.third, want[i].kind);
        EXPECT_EQ(r.fourth, want[i].other);
        EXPECT_EQ(r.value, want[i].value);
    }
    ASSERT_EQ(m->sorts.size(), 2u);
    EXPECT_EQ(m->sorts.at(0)->text, "Sloupec 1\tSestupně");
    EXPECT_EQ(m->sorts.at(0)->first, 1);
    EXPECT_EQ(m->sorts.at(0)->second, 0);
    EXPECT_EQ(m->sorts.at(1)->first, 2);
    EXPECT_EQ(m->sorts.at(1)->second, 1);
    EXPECT_EQ(m->sorts.at(1)->third, -1);
}

TEST(QueryFile, DataColumnsAreTruncatedWhenRead) {
    WizardWorld w;
    std::vector<std::uint8_t> bytes = fixture("v4_full");
    // The first restriction's column (f64 at file offset 873) as 2.75.
    const double d = 2.75;
    std::memcpy(bytes.data() + 873, &d, sizeof d);
    auto m = w.model();
    ASSERT_EQ(read_bytes(w, *m, bytes).code(), 0);
    EXPECT_EQ(m->restrictions.at(0)->first, 2);
}

TEST(QueryFile, UnknownTypeIsDamagedAndKeepsTheDimensionsRead) {
    WizardWorld w;
    std::vector<std::uint8_t> bytes = fixture("v4_full");
    // The second dimension record's type word (file offset 644).
    ASSERT_EQ(bytes[644], 2);
    bytes[644] = 0x63;
    winui::Driver d;
    d.answer_message_box(winui::IDOK, "Tento objekt průvodce je porušen. Vyberte prosím jiný dotaz.");
    auto m = w.model();
    EXPECT_EQ(read_bytes(w, *m, bytes).code(), 1);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(texts(m->all_dims), std::vector<std::string>{"Region"});
    EXPECT_NE(m->options_for("Region"), nullptr);
}

TEST(QueryFile, EveryCutPrefixIsDamagedAndLeavesNothing) {
    WizardWorld w;
    const std::vector<std::uint8_t> bytes = fixture("v4_full");
    const std::size_t before = w.heap.live_blocks();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        auto m = w.model();
        EXPECT_EQ(read_bytes(w, *m, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n)).code(), 1);
        m.reset();
        EXPECT_EQ(w.heap.live_blocks(), before);
    }
}

TEST(QueryFile, LyingCountsAreDamaged) {
    struct Case {
        const char* name;
        std::size_t offset;  // of a u16 count in v4_full.hex
        std::uint16_t value;
    };
    const Case cases[] = {
        {"one dimension more", 90, 3},
        {"every dimension there could be", 90, 0xFFFF},
        {"a restriction more", 868, 4},
        {"many restrictions", 868, 0xFFFF},
        {"a sort more", 1260, 3},
        {"many sorts", 1260, 0xFFFF},
        {"legacy records behind a version-4 dimension", 525, 5},
    };
    WizardWorld w;
    const std::size_t before = w.heap.live_blocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = fixture("v4_full");
        bytes[c.offset] = static_cast<std::uint8_t>(c.value);
        bytes[c.offset + 1] = static_cast<std::uint8_t>(c.value >> 8);
        auto m = w.model();
        const Status s = read_bytes(w, *m, bytes);
        // A legacy count means nothing in a version-4 file.
        if (c.offset == 525) {
            EXPECT_EQ(s.code(), 0);
        } else {
            EXPECT_EQ(s.code(), 1);
        }
        m.reset();
        EXPECT_EQ(w.heap.live_blocks(), before);
    }
}

// Everything of a model that a query file carries, one line each.
std::string summary(const QueryModel& m) {
    std::string out = "dims " + std::to_string(m.dim_count) + " dest " + std::to_string(m.destination) + "\n";
    out += "all";
    for (const std::string& name : texts(m.all_dims)) out += " " + name;
    out += "\n";
    const std::pair<const char*, const CItemList*> areas[] = {
        {"page", &m.page}, {"column", &m.column}, {"row", &m.row}};
    for (const auto& [area, list] : areas) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string& name = list->at(i)->text;
            out += std::string(area) + " " + name + " edited " + std::to_string(m.edited_flag(name));
            if (const CDimOptions* o = m.options_for(name))
                out += " options " + o->name + " " + std::to_string(o->use_aliases) + " " + o->alias_table +
                       " " + std::to_string(o->suppress_shared);
            out += "\n";
        }
    }
    out += "top " + std::to_string(m.top_enabled) + " " + std::to_string(m.top_count) + " bottom " +
           std::to_string(m.bottom_enabled) + " " + std::to_string(m.bottom_count) + " column " +
           std::to_string(m.data_column) + " filter " + m.filter_dim + " and " +
           std::to_string(m.and_joined) + "\n";
    for (const CItemList* list : {&m.restrictions, &m.sorts}) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const CListItem& r = *list->at(i);
            out += r.text + " | " + std::to_string(r.first) + " " + std::to_string(r.second) + " " +
                   std::to_string(r.third) + " " + std::to_string(r.fourth) + " " + r.value + "\n";
        }
    }
    return out + "setup " + m.setup_line + "\n";
}

std::vector<std::uint8_t> written_bytes(WizardWorld& w, const QueryModel& m, const char* name) {
    const std::string path = w.files.file(name);
    {
        Fd fd(path, CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC);
        EXPECT_EQ(write_query(m, fd.get()).code(), 0);
    }
    return w.file_bytes(path);
}

// A file the reader accepts is read back from what the writer makes of it
// as the same query, and written again as the same bytes. What the writer
// could not give back, or a report script could not hold, is refused.
TEST(QueryFile, AcceptedFilesReadBackUnchanged) {
    const auto text = [](const char* t, std::size_t n = 0) {
        std::vector<std::uint8_t> v(t, t + std::strlen(t));
        if (n != 0) v.assign(n, static_cast<std::uint8_t>(t[0]));
        return v;
    };
    struct Case {
        const char* name;
        std::size_t offset;  // in v4_full.hex
        std::vector<std::uint8_t> patch;
        std::int32_t status;
    };
    const Case cases[] = {
        {"as the writer wrote it", 0, {}, 0},
        {"the options record names another dimension", 736, text("Xyz"), 0},
        {"a dimension name filling its field", 646, text("I", 81), 0},
        {"a filter dimension filling its field", 101, text("F", 81), 0},
        {"a setup line filling its field", 182, text("S", 256), 0},
        {"a value filling its field", 895, text("1", 20), 0},
        {"top and bottom both off", 852, {0}, 0},
        {"an AND flag of 7", 870, {7}, 0},
        {"an edited flag of 5", 527, {5}, 0},
        // Region in the row area and Item in the column area: the writer
        // writes Item first, each with its place in the file's order.
        {"the areas in another order than the file's", 523, {2}, 0},
        {"places that reverse the file's order", 521, {1}, 0},
        {"a place given twice", 727, {0}, 0},
        {"a place past the dimensions", 727, {9}, 0},
        {"a dimension in no area", 523, {30, 0}, 1},
        {"a dimension named twice", 646, text("Region"), 1},
        {"an empty dimension name", 646, {0}, 1},
        {"a dimension name with a double quote", 646, text("It\"em"), 1},
        {"a dimension name the lists would take for a mark", 646, text("+Item"), 1},
        {"a dimension name the lists would cut", 440, text("-Region"), 1},
        {"a filter dimension with a line break", 101, text("It\nem"), 1},
        {"a value that is no number", 895, text("100) OR (1"), 1},
        // The member selection library quotes alias tables and member
        // names as they are: none may end its quotes or its line.
        {"an alias table that ends its quotes", 612, text("x\" <ROW(\"Item\")"), 1},
        {"an alias table with a line break", 818, text("Long\n!\n"), 1},
        {"a member name that ends its quotes", 1579, text("East\")\n<ROW(\"Item\")"), 1},
        {"a member name with a line break", 1579, text("East\r\n!"), 1},
        {"an empty alias table", 612, text("\0", 31), 0},
    };
    WizardWorld w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = fixture("v4_full");
        std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
        if (c.offset == 523) bytes[729] = 3;  // Item to the column area
        if (c.offset == 521) bytes[727] = 0;  // Item to place 0
        winui::Driver d;
        if (c.status == 1) d.answer_message_box(winui::IDOK, "Tento objekt průvodce je porušen.");
        auto first = w.model();
        ASSERT_EQ(read_bytes(w, *first, bytes).code(), c.status);
        EXPECT_TRUE(d.unused().empty());
        if (c.status != 0) continue;
        const std::vector<std::uint8_t> once = written_bytes(w, *first, "once.wiz");
        auto again = w.model();
        ASSERT_EQ(read_bytes(w, *again, once).code(), 0);
        EXPECT_EQ(summary(*again), summary(*first));
        EXPECT_EQ(cvn::test::to_hex(written_bytes(w, *again, "twice.wiz")), cvn::test::to_hex(once));
    }
    // The setup line is the file's; the finding of the fuzz target (a
    // dimension in area 30) is refused.
    auto m = w.model();
    ASSERT_EQ(read_bytes(w, *m, fixture("v4_full")).code(), 0);
    EXPECT_EQ(m->setup_line, "<SETUP\n");
    auto found = w.model();
    EXPECT_EQ(read_bytes(w, *found, fixture("roundtrip_finding")).code(), 1);
}

// Every text of a selection chain, condition by condition and item by item,
// with its rule type, link code and NOT flag.
std::string chain_texts(const msl_data5_t* chain) {
    std::string out;
    for (const msl_data5_t* head = chain; head != nullptr; head = head->next_condition) {
        for (const msl_data5_t* node = head; node != nullptr; node = node->next_item)
            out += std::to_string(node->type) + "/" + std::to_string(node->link) + "/" +
                   std::to_string(node->not_flag) + " " + node->text + "\n";
        out += "--\n";
    }
    return out;
}

// A pattern item appended to the end of the chain's first condition.
void add_item(CVN_HINSTANCE h, msl_data5_t* head, std::uint32_t type, const char* text, std::uint16_t link) {
    msl_data5_t* last = head;
    while (last->next_item != nullptr) last = last->next_item;
    msl_data5_t* item = new_node(h, type, text, link);
    item->previous = last;
    last->next_item = item;
}

// Every kind of text the pages take goes into a query file and comes back as
// it was typed or chosen: member names and patterns (quotes, backslashes,
// wild cards, the texts' own placeholders, Czech text filling its field, an
// empty pattern), alias tables, dimension and filter names, values and the
// lines of restrictions and sorts. A pattern or member name holding a double
// quote, a carriage return or a line feed would make a file the reader
// refuses: the writer writes nothing of it and names the character.
TEST(QueryFile, EveryTextThePagesTakeReadsBackAsTyped) {
    // 40 two-byte letters: the 80 bytes of a name or selection text field.
    std::string czech80;
    for (int i = 0; i < 40; ++i) czech80 += "Č";
    struct Case {
        const char* name;
        std::function<void(QueryModel&, CVN_HINSTANCE)> change;
        const char* refusal;  // the message naming the character, or null
    };
    const auto pattern = [](const char* text) {
        return [text](QueryModel& m, CVN_HINSTANCE h) {
            add_item(h, m.options_for("Region")->selection, MSL_RULE_PATTERN, text, MSL_LINK_FIRST);
        };
    };
    const std::vector<Case> cases = {
        {"a pattern with quotes of the other kind and a backslash", pattern("O'B\\r*"), nullptr},
        {"a pattern of wild cards and placeholders", pattern("?*%s%d xxx <ROW !"), nullptr},
        {"an empty pattern", pattern(""), nullptr},
        {"Czech member names and patterns filling their field",
         [&czech80](QueryModel& m, CVN_HINSTANCE h) {
             msl_data5_t* head = m.options_for("Region")->selection;
             std::strncpy(head->text, czech80.c_str(), sizeof head->text - 1);
             add_item(h, head, MSL_RULE_PATTERN, czech80.c_str(), MSL_LINK_FIRST);
             add_item(h, head, MSL_RULE_PATTERN, "Žluťoučký*", MSL_LINK_OR);
             msl_data5_t* second = new_node(h, MSL_RULE_MEMBER, "Západ", MSL_LINK_HEAD);
             second->previous = head;
             head->next_condition = second;
         },
         nullptr},
        {"a Czech alias table filling its field",
         [](QueryModel& m, CVN_HINSTANCE) { m.options_for("Item")->alias_table = "Dlouhá česká jména ÚŮŮx"; },
         nullptr},
        {"values and lines of restrictions and sorts",
         [](QueryModel& m, CVN_HINSTANCE) {
             m.restrictions.add("Sloupec 1\tVětší nebo rovno >=\t-1.5e3", 1, 3, 0, -1, -1500.0, "-1.5e3");
             m.restrictions.add("Sloupec 2\tRovno =\t+2", 2, 2, 0, -1, 2.0, "+2");
             m.restrictions.add("Sloupec 3\tRůzné !=\t1234567890123456789", 3, 5, 0, -1, 1.0,
                                "1234567890123456789");
             m.sorts.add("Sloupec 3\tVzestupně", 3, 1, -1, -1, 0.0, "");
         },
         nullptr},
        {"a pattern with a double quote", pattern("B\"*"), "Dotaz nesmí obsahovat uvozovky (\")."},
        {"a pattern with a carriage return", pattern("B*\r"),
         "Dotaz nesmí obsahovat znak návratu vozíku (CR)."},
        {"a pattern with a line feed", pattern("\nB*"), "Dotaz nesmí obsahovat znak nového řádku (LF)."},
        {"a member name with a double quote",
         [](QueryModel& m, CVN_HINSTANCE) {
             std::strcpy(m.options_for("Region")->selection->text, "Ea\"st");
         },
         "Dotaz nesmí obsahovat uvozovky (\")."},
    };
    WizardWorld w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = w.model();
        fill_full_model(*m, w.h);
        c.change(*m, w.h);
        winui::Driver d;
        if (c.refusal != nullptr) d.answer_message_box(winui::IDOK, c.refusal);
        const std::string path = w.files.file("typed.wiz");
        {
            Fd fd(path, CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC);
            EXPECT_EQ(write_query(*m, fd.get()).code(), c.refusal != nullptr ? 1 : 0);
        }
        EXPECT_TRUE(d.unused().empty());
        if (c.refusal != nullptr) {
            EXPECT_TRUE(w.file_bytes(path).empty());
            continue;
        }
        EXPECT_TRUE(d.message_boxes().empty());
        auto back = w.model();
        ASSERT_EQ(read_bytes(w, *back, w.file_bytes(path)).code(), 0);
        EXPECT_EQ(summary(*back), summary(*m));
        for (const char* dim : {"Region", "Item"}) {
            SCOPED_TRACE(dim);
            ASSERT_NE(back->options_for(dim), nullptr);
            EXPECT_EQ(chain_texts(back->options_for(dim)->selection),
                      chain_texts(m->options_for(dim)->selection));
        }
    }
}

// The fuzz target's finding: a file whose dimensions come in another order
// than the writer's, with places 0, 1, 1. It is written a second time as
// the first, and the all-dimensions list keeps its order through the file.
TEST(QueryFile, AQueryWrittenTwiceIsTheSameFile) {
    WizardWorld w;
    auto first = w.model();
    ASSERT_EQ(read_bytes(w, *first, fixture("resave_finding")).code(), 0);
    EXPECT_EQ(texts(first->all_dims), (std::vector<std::string>{"Time", "Region", "Item"}));
    const std::vector<std::uint8_t> once = written_bytes(w, *first, "once.wiz");
    // Written page, column, row: Time (place 0), Item (2), Region (1); the
    // place of each dimension record is its u16 at offset 83.
    const std::size_t dims = 6 + 432;
    const std::size_t step = 90 + 116;
    const std::pair<const char*, std::uint16_t> places[] = {{"Time", 0}, {"Item", 2}, {"Region", 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(places[i].first);
        const std::size_t at = dims + i * step;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(once.data() + at + 2)), places[i].first);
        EXPECT_EQ(once[at + 83] | once[at + 84] << 8, places[i].second);
    }
    auto again = w.model();
    ASSERT_EQ(read_bytes(w, *again, once).code(), 0);
    EXPECT_EQ(texts(again->all_dims), texts(first->all_dims));
    EXPECT_EQ(again->edited, first->edited);
    EXPECT_EQ(summary(*again), summary(*first));
    EXPECT_EQ(cvn::test::to_hex(written_bytes(w, *again, "twice.wiz")), cvn::test::to_hex(once));
}

// An opened query without restrictions joins nothing: the AND or OR of the
// query read before it does not stay in the model.
TEST(QueryFile, AQueryWithoutRestrictionsDoesNotKeepTheLastOnesJoining) {
    WizardWorld w;
    auto m = w.model();
    ASSERT_EQ(read_bytes(w, *m, fixture("v4_full")).code(), 0);
    ASSERT_EQ(m->and_joined, 0);
    m->reset();
    ASSERT_EQ(read_bytes(w, *m, fixture("v0_legacy")).code(), 0);
    EXPECT_TRUE(m->restrictions.is_empty());
    EXPECT_EQ(m->and_joined, 1);
}

TEST(QueryFile, NoRestrictionsOrSortsWriteNoRecordsAndZeroFlags) {
    WizardWorld w;
    auto m = w.model();
    fill_full_model(*m, w.h);
    m->restrictions.empty();
    m->sorts.empty();
    m->top_enabled = 0;
    const std::string path = w.files.file("out.wiz");
    {
        Fd fd(path, CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC);
        ASSERT_EQ(write_query(*m, fd.get()).code(), 0);
    }
    const std::vector<std::uint8_t> bytes = w.file_bytes(path);
    const std::vector<std::uint8_t> full = fixture("v4_full");
    // Version, header and the two dimensions with their options (up to
    // the type 4 record at 850), then the selection blocks (from 1474).
    std::vector<std::uint8_t> want(full.begin(), full.begin() + 850);
    want.insert(want.end(), full.begin() + 1474, full.end());
    want[6 + 92] = 0;  // header byte 92: no top or bottom
    want[6 + 93] = 0;
    want[6 + 94] = 0;
    EXPECT_EQ(cvn::test::to_hex(bytes), cvn::test::to_hex(want));
}

TEST(QueryFile, FailedBlockWriteEndsTheWriting) {
    WizardWorld w;
    auto m = w.model();
    fill_full_model(*m, w.h);
    // A chain whose first node is no head: the block writer refuses it.
    m->options_for("Region")->selection->link = MSL_LINK_FIRST;
    const std::string path = w.files.file("out.wiz");
    {
        Fd fd(path, CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC);
        EXPECT_EQ(write_query(*m, fd.get()).code(), 1);
    }
    // Region's block header stands (block length 0); no block for Item.
    EXPECT_EQ(w.file_bytes(path).size(), 1474u + 95u);
}

TEST(QueryFile, TheMemoryFileCarriesTheQueryBothWays) {
    WizardWorld w;
    auto m = w.model();
    fill_full_model(*m, w.h);
    winui::MemoryFile file;
    ASSERT_TRUE(file.write("old", 3));
    ASSERT_EQ(save_to_memory_file(*m, file).code(), 0);
    std::vector<std::uint8_t> held(file.length());
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.read(held.data(), held.size()), held.size());
    EXPECT_EQ(cvn::test::to_hex(held), cvn::test::to_hex(fixture("v4_full")));
    EXPECT_EQ(w.temp_files(), 0u);

    auto back = w.model();
    ASSERT_EQ(load_from_memory_file(*back, file).code(), 0);
    EXPECT_EQ(texts(back->column), std::vector<std::string>{"Region"});
    EXPECT_EQ(back->sorts.size(), 2u);
    ASSERT_NE(val(back->options_for("Region")->selection), nullptr);
    EXPECT_EQ(file.length(), held.size());  // the memory file keeps its bytes
    EXPECT_EQ(w.temp_files(), 0u);
}

TEST(QueryFile, MemoryFileWithoutAUsableTemporaryFolderIsLeftAlone) {
    WizardWorld w;
    auto m = w.model();
    fill_full_model(*m, w.h);
    cvn::test::ScopedEnv temp("TEMP", w.files.file("missing"));
    winui::MemoryFile file;
    ASSERT_TRUE(file.write("old", 3));
    EXPECT_EQ(save_to_memory_file(*m, file).code(), 3);
    EXPECT_EQ(file.length(), 3u);
}

TEST(QueryFile, ReadingFailsCleanlyWhenAllocationsFail) {
    WizardWorld w;
    const std::vector<std::uint8_t> bytes = fixture("v4_full");
    sweep_read_allocations(w, bytes, {kNoMemory, 1130203});
}

}  // namespace
}  // namespace cvn::wizard::test
