// Results of data and filter values requests over a small catalogue of the
// test's own: which columns come out, which rows the conditions keep, their
// order, and how the blocks are paged per session and column.
#include <gtest/gtest.h>

#include "drill_client.hpp"

namespace cvn::drillsvc::test {
namespace {

constexpr std::int32_t kConditionStatus = 17;
constexpr const char* kConditionText = "Bad filter";

ColumnDescriptor col(std::uint32_t tag, std::string name, std::string kind) {
    ColumnDescriptor d;
    d.opaque[0] = tag;
    d.table = "ORDERS";
    d.column = std::move(name);
    d.kind = std::move(kind);
    d.display_order = static_cast<std::int32_t>(tag);
    return d;
}

// Six orders; qty sorts differently by value and by text, one city has a
// quote and one a two-byte character.
Catalogue orders() {
    DrillReport r;
    r.entry = {5, "Orders", 1, 51, 52};
    r.columns = {col(1, "city", "<C>"), col(2, "qty", "<N>"), col(3, "note", "<C>")};
    r.rows = {
        {"Oslo", "10", "a"},  {"Bergen", "9", "b"}, {"O'Hare", "100", "c"},
        {"Alta", "9.5", "d"}, {"bodø", "-3", "e"},  {"Molde", "20", "f"},
    };
    Catalogue c;
    c.hosts = {"localhost"};
    c.users = {{"u", "p"}};
    c.reports = {r};
    return c;
}

class DrillResults : public ::testing::Test {
protected:
    void SetUp() override { start(2, 4); }

    void start(std::size_t rows_per_block, std::size_t values_per_block) {
        svc_.reset();
        ServiceOptions o;
        o.catalogue = orders();
        o.rows_per_block = rows_per_block;
        o.values_per_block = values_per_block;
        o.condition_status = kConditionStatus;
        o.condition_text = kConditionText;
        svc_ = std::make_unique<Service>(o);
        std::string error;
        ASSERT_TRUE(svc_->start(error)) << error;
        key_ = login(port(), "u", "p");
        const std::vector<Bytes> entries = records_of(call(port(), kReqListReports, key_, {text("c")}));
        ASSERT_EQ(entries.size(), 1u);
        ds_ = records_of(call(port(), kReqReportColumns, key_, {record(entries[0])}));
        ASSERT_EQ(ds_.size(), 3u);
    }

    std::uint16_t port() const { return svc_->port(); }

    Exchange first_call(std::uint32_t key, const std::vector<Bytes>& list) {
        std::vector<RawItem> items{record(head(5))};
        for (const Bytes& d : list) items.push_back(record(d));
        return call(port(), kReqReportData, key, items);
    }

    // Every row of the result: the first call, then later calls to N = 0.
    std::vector<std::vector<std::string>> all_rows(const std::vector<Bytes>& list) {
        std::vector<std::vector<std::string>> rows;
        Block b = block_of(first_call(key_, list));
        for (int guard = 0; b.n > 0 && guard < 20; ++guard) {
            EXPECT_EQ(b.n, static_cast<std::int32_t>(b.texts.size()) + 1);
            for (std::size_t i = 0; i + b.c <= b.texts.size(); i += b.c)
                rows.emplace_back(b.texts.begin() + i, b.texts.begin() + i + b.c);
            b = block_of(call(port(), kReqReportData, key_, {}));
        }
        return rows;
    }

    // The cities of the rows that a condition on the city column keeps.
    std::vector<std::string> cities(std::string_view condition) {
        std::vector<std::string> out;
        for (const auto& r : all_rows({choose(ds_[0], 1, 0, 1, condition)})) out.push_back(r.at(0));
        return out;
    }

    std::unique_ptr<Service> svc_;
    std::uint32_t key_ = 0;
    std::vector<Bytes> ds_;
};

using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

TEST_F(DrillResults, DisplaysColumnsInListOrderAndFiltersOnHiddenOnes) {
    // Display orders 2 and 1, in that list order, and a filter-only column.
    const Rows rows =
        all_rows({choose(ds_[2], 2), choose(ds_[0], 1), choose(ds_[1], 0, 0, 1, "ORDERS.qty > 9.5", 1)});
    EXPECT_EQ(rows, (Rows{{"a", "Oslo"}, {"c", "O'Hare"}, {"f", "Molde"}}));
    // A hidden column without a condition changes nothing.
    EXPECT_EQ(all_rows({choose(ds_[0], 1), choose(ds_[1], 0)}).size(), 6u);
}

TEST_F(DrillResults, SortsByValueOrByBytesInEitherDirection) {
    struct Case {
        const char* name;
        std::vector<Bytes> list;
        Texts cities;
    };
    const Case cases[] = {
        {"number ascending",
         {choose(ds_[0], 1), choose(ds_[1], 2, 1, 1)},
         {"bodø", "Bergen", "Alta", "Oslo", "Molde", "O'Hare"}},
        {"number descending",
         {choose(ds_[0], 1), choose(ds_[1], 2, 1, 2)},
         {"O'Hare", "Molde", "Oslo", "Alta", "Bergen", "bodø"}},
        {"text ascending", {choose(ds_[0], 1, 1, 1)}, {"Alta", "Bergen", "Molde", "O'Hare", "Oslo", "bodø"}},
        {"text descending", {choose(ds_[0], 1, 1, 2)}, {"bodø", "Oslo", "O'Hare", "Molde", "Bergen", "Alta"}},
        {"hidden sort column",
         {choose(ds_[0], 1), choose(ds_[1], 0, 1, 2)},
         {"O'Hare", "Molde", "Oslo", "Alta", "Bergen", "bodø"}},
        {"second key breaks ties",
         {choose(ds_[0], 1, 2, 2),
          choose(ds_[2], 0, 1, 1, "ORDERS.qty in (9,10) OR \r\nORDERS.city = 'Alta'")},
         {"Oslo", "Bergen", "Alta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texts got;
        for (const auto& r : all_rows(c.list)) got.push_back(r.at(0));
        EXPECT_EQ(got, c.cities);
    }
}

TEST_F(DrillResults, KeepsTheRowsOfEachConditionForm) {
    struct Case {
        const char* condition;
        Texts cities;
    };
    const Case cases[] = {
        {"ORDERS.city = 'Oslo'", {"Oslo"}},
        {"ORDERS.city = Oslo", {"Oslo"}},
        {"ORDERS.city <> 'Oslo'", {"Bergen", "O'Hare", "Alta", "bodø", "Molde"}},
        {"ORDERS.qty < 10", {"Bergen", "Alta", "bodø"}},
        {"ORDERS.qty <= 10", {"Oslo", "Bergen", "Alta", "bodø"}},
        {"ORDERS.qty > 10", {"O'Hare", "Molde"}},
        {"ORDERS.qty >= 20", {"O'Hare", "Molde"}},
        {"ORDERS.qty = 9.50", {"Alta"}},
        {"ORDERS.city = 'O''Hare'", {"O'Hare"}},
        {"ORDERS.city in ('Oslo','O''Hare')", {"Oslo", "O'Hare"}},
        {"ORDERS.city IN ('Alta')", {"Alta"}},
        {"ORDERS.city not in ('Oslo','Bergen')", {"O'Hare", "Alta", "bodø", "Molde"}},
        {"ORDERS.qty in (9,10)", {"Oslo", "Bergen"}},
        {"ORDERS.city like 'O%'", {"Oslo", "O'Hare"}},
        {"ORDERS.city like '_lta'", {"Alta"}},
        {"ORDERS.city like 'bod_'", {"bodø"}},
        {"ORDERS.city like '%r%e'", {"O'Hare"}},
        {"ORDERS.city like '%e_'", {"Bergen"}},
        {"ORDERS.city not like '%e%'", {"Oslo", "Alta", "bodø"}},
        {"ORDERS.city = 'Nowhere'", {}},
        // Left to right: (qty > 50 OR city = Alta) AND qty < 9.6.
        {"ORDERS.qty > 50 OR \r\nORDERS.city = 'Alta' AND \r\nORDERS.qty < 9.6", {"Alta"}},
        {"ORDERS.city = 'Oslo' OR \r\nORDERS.city = 'Molde'", {"Oslo", "Molde"}},
        {"ORDERS.note = 'a' AND \r\nORDERS.qty = 10", {"Oslo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(cities(c.condition), c.cities);
    }
}

TEST_F(DrillResults, RefusesTextOutsideTheFormWithTheSetStatus) {
    const char* cases[] = {
        "city = 'Oslo'",                                 // no table
        "ORDERS.town = 'Oslo'",                          // no such column
        "ORDERS.city == 'Oslo'",                         // no such operator
        "ORDERS.city='Oslo'",                            // no blanks around the operator
        "ORDERS.city = 'Oslo' OR ORDERS.city = 'Alta'",  // join without its line break
        "ORDERS.city = 'Oslo' OR \r\n",                  // join without a term
        "ORDERS.city = 'Oslo",                           // unterminated quote
        "ORDERS.city = 'Os'lo'",                         // stray quote
        "ORDERS.city = ('Oslo')",                        // list for =
        "ORDERS.city in 'Oslo'",                         // in without parentheses
        "ORDERS.city in ('Oslo','Alta'",                 // unterminated list
        "ORDERS.qty = abc",                              // not a number
        "ORDERS.qty in (1,x)",                           // not a number in a list
        "ORDERS.qty like '1%'",                          // like on a numeric column
        "ORDERS.city = ",                                // no value
    };
    for (const char* condition : cases) {
        SCOPED_TRACE(condition);
        const Exchange x = first_call(key_, {choose(ds_[0], 1, 0, 1, condition)});
        EXPECT_EQ(x.status(), kConditionStatus);
        EXPECT_EQ(x.text(), kConditionText);
    }
    // A refused first call leaves nothing to page.
    EXPECT_EQ(call(port(), kReqReportData, key_, {}).status(), kDsNoDataPending);
    ASSERT_FALSE(svc_->requests(kReqReportData).back().refused.empty());
}

TEST_F(DrillResults, PagesEachSessionOnItsOwn) {
    const std::uint32_t other = login(port(), "u", "p");
    ASSERT_NE(other, key_);
    const std::vector<Bytes> list{choose(ds_[0], 1)};
    // Interleaved: two rows a block for each session in turn.
    EXPECT_EQ(block_of(first_call(key_, list)).texts, (Texts{"Oslo", "Bergen"}));
    EXPECT_EQ(block_of(first_call(other, list)).texts, (Texts{"Oslo", "Bergen"}));
    EXPECT_EQ(block_of(call(port(), kReqReportData, key_, {})).texts, (Texts{"O'Hare", "Alta"}));
    EXPECT_EQ(block_of(call(port(), kReqReportData, other, {})).texts, (Texts{"O'Hare", "Alta"}));
    EXPECT_EQ(block_of(call(port(), kReqReportData, other, {})).texts, (Texts{"bodø", "Molde"}));
    EXPECT_EQ(block_of(call(port(), kReqReportData, key_, {})).texts, (Texts{"bodø", "Molde"}));
    // The last block ended on the last row: the next call gives N = 0 alone.
    for (std::uint32_t k : {key_, other}) {
        const Exchange end = call(port(), kReqReportData, k, {});
        EXPECT_EQ(block_of(end).n, 0);
        EXPECT_EQ(end.reply.items.size(), 2u);
    }
    // And the result is gone.
    EXPECT_EQ(call(port(), kReqReportData, key_, {}).status(), kDsNoDataPending);

    // A new first call starts the report again, also in the middle of one.
    EXPECT_EQ(block_of(first_call(key_, list)).texts, (Texts{"Oslo", "Bergen"}));
    EXPECT_EQ(block_of(first_call(key_, list)).texts, (Texts{"Oslo", "Bergen"}));
    // Logging out drops the session's paging.
    EXPECT_EQ(call(port(), kReqLogout, key_, {}).status(), 0);
    EXPECT_EQ(call(port(), kReqReportData, key_, {}).status(), kDsInvalidSession);
}

TEST_F(DrillResults, AnEmptyResultEndsAtOnceAndAShortLastBlockEndsWithN0) {
    const Exchange empty = first_call(key_, {choose(ds_[0], 1, 0, 1, "ORDERS.city = 'Nowhere'")});
    EXPECT_EQ(block_of(empty).n, 0);
    EXPECT_EQ(empty.reply.items.size(), 2u);
    EXPECT_EQ(call(port(), kReqReportData, key_, {}).status(), kDsNoDataPending);

    start(4, 4);
    const std::vector<Bytes> list{choose(ds_[0], 1), choose(ds_[1], 2)};
    const Block a = block_of(first_call(key_, list));
    EXPECT_EQ(a.n, 9);
    EXPECT_EQ(a.c, 2);
    const Block b = block_of(call(port(), kReqReportData, key_, {}));
    EXPECT_EQ(b.n, 5);
    EXPECT_EQ(b.texts, (Texts{"bodø", "-3", "Molde", "20"}));
    EXPECT_EQ(block_of(call(port(), kReqReportData, key_, {})).n, 0);
}

TEST_F(DrillResults, PagesFilterValuesPerColumn) {
    // City and qty values interleaved in one session, four a block.
    const auto values = [&](const Bytes& d) {
        return block_of(call(port(), kReqFilterValues, key_, {record(d)}));
    };
    const Block city1 = values(ds_[0]);
    EXPECT_EQ(city1.n, 5);
    EXPECT_EQ(city1.c, 1);
    EXPECT_EQ(city1.texts, (Texts{"Alta", "Bergen", "Molde", "O'Hare"}));
    EXPECT_EQ(values(ds_[1]).texts, (Texts{"-3", "9", "9.5", "10"}));
    EXPECT_EQ(values(ds_[0]).texts, (Texts{"Oslo", "bodø"}));
    EXPECT_EQ(values(ds_[1]).texts, (Texts{"20", "100"}));
    EXPECT_EQ(values(ds_[0]).n, 0);
    EXPECT_EQ(values(ds_[1]).n, 0);
    // After the empty block the values start again.
    EXPECT_EQ(values(ds_[0]).texts.front(), "Alta");
    // Another session reads from the start.
    const std::uint32_t other = login(port(), "u", "p");
    EXPECT_EQ(block_of(call(port(), kReqFilterValues, other, {record(ds_[0])})).texts.front(), "Alta");
}

}  // namespace
}  // namespace cvn::drillsvc::test
