// The SQL fixture's conditions: terms joined by AND comparing a column
// with a bare or quoted value or with another column, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/model.hpp"
#include "sql_query.hpp"

namespace cvn::testserver {
namespace {

// Runs one select on a newly built sample fixture and returns the row texts. A refusal comes back
// as a single "error <number> <arg>" string, so a case that expects rows shows the refusal in its
// failure message.
std::vector<std::string> query(const std::string& select, const std::string& from, const std::string& where,
                               std::optional<QueryError>* error = nullptr) {
    std::vector<std::string> texts(kConnectFields);
    texts[kSelect] = select;
    texts[kFrom] = from;
    texts[kWhere] = where;
    // Built anew for each call, so the row pushed below is there exactly once however many cases
    // run.
    SqlFixture fx = sample_sql_fixture();
    // A name with a quote in it.
    fx.tables[0].rows.push_back({"4", "O'Hara", "Ames"});
    SqlResult out;
    const std::optional<QueryError> e = run_query(fx, texts, out);
    // Written on success too, where it clears whatever an earlier run left in the caller's
    // variable.
    if (error != nullptr) *error = e;
    return e ? std::vector<std::string>{"error " + std::to_string(e->number) + " " + e->arg} : out.rows;
}

TEST(SqlQueryConditions, TermsJoinedByAndWithValuesAndColumns) {
    struct Case {
        const char* where;
        std::vector<std::string> rows;
    };
    // An empty list means the query ran and matched nothing, since a refusal would give one
    // "error" string. 'East AND West' is such a case: the AND inside the quotes is part of the
    // value and does not split the term. In 'O''Hara' the doubled quote stands for one, which
    // finds row 4.
    const Case cases[] = {
        {"", {"1\t\r\n", "2\t\r\n", "3\t\r\n", "4\t\r\n"}},
        {"name = 'East'", {"1\t\r\n"}},
        {"name = East", {"1\t\r\n"}},
        {"id = 3", {"3\t\r\n"}},
        {"name = 'O''Hara'", {"4\t\r\n"}},
        {"manager = 'Ames' AND id = 4", {"4\t\r\n"}},
        {"manager = 'Ames' and id = 1 AND name = 'East'", {"1\t\r\n"}},
        {"name = 'East AND West'", {}},
        {"manager = 'Ames' AND id = 2", {}},
        {"regions.manager = 'Ames'", {"1\t\r\n", "4\t\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(query("id", "regions", c.where), c.rows);
    }
    // Column against column over the product of two tables.
    EXPECT_EQ(query("regions.name, sales.month", "regions, sales",
                    "regions.id = sales.region AND sales.month = 'Jan'"),
              (std::vector<std::string>{"East\tJan\t\r\n", "West\tJan\t\r\n", "North\tJan\t\r\n"}));
}

TEST(SqlQueryConditions, MalformedConditionsAreRefused) {
    struct Case {
        const char* where;
        std::uint32_t number;
    };
    // In 'O'Hara' the second quote already closes the value, so the text left behind it makes the
    // condition malformed.
    const Case cases[] = {
        {"name", kMsgSqlBadQuery},
        {"name = 'East", kMsgSqlBadQuery},
        {"name = 'O'Hara'", kMsgSqlBadQuery},
        {"name = 'East' AND", kMsgSqlBadQuery},
        {"AND name = 'East'", kMsgSqlUnknownColumn},  // "AND name" is no column
        {"name = ", kMsgSqlBadQuery},
        {"name = East West", kMsgSqlBadQuery},
        {"colour = 'red'", kMsgSqlUnknownColumn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        std::optional<QueryError> e;
        (void)query("id", "regions", c.where, &e);
        // Has to be fatal, because the next line dereferences e.
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->number, c.number);
    }
}

}  // namespace
}  // namespace cvn::testserver
