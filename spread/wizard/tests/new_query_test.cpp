// A new query from the test server's Acme/Plan: where each dimension goes
// by its tag (the server gives Time tag 3 and Accounts tag 1), the areas
// filled from the page when empty, and a refused read.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "new_query.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

// Copies the item texts in list order, so a single vector comparison checks the count, the names
// and their order; an empty list gives an empty vector.
std::vector<std::string> texts(const CItemList& l) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l.at(i)->text);
    return out;
}

using Names = std::vector<std::string>;

TEST(NewQuery, PlacesTheDimensionsByTheirTags) {
    struct Case {
        const char* name;
        std::vector<const char*> untagged;  // dimensions whose tag word is dropped
        Names page, column, row;
    };
    // With no tags, the five dimensions are dealt out in order: the first three to the page, Item
    // to the column, Version to the row. With only tag 3, Time takes the column, the last of the
    // other four takes the row, and the rest stay on the page.
    const Case cases[] = {
        {"tags 3 and 1", {}, {"Region", "Item", "Version"}, {"Time"}, {"Accounts"}},
        {"no tags", {"Time", "Accounts"}, {"Time", "Accounts", "Region"}, {"Item"}, {"Version"}},
        {"only tag 3", {"Accounts"}, {"Accounts", "Region", "Item"}, {"Time"}, {"Version"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits the server's dimensions, so each needs a world of its own.
        WizardWorld w(true);
        {
            // The block ends this handle on the server's model before the query is built.
            auto m = w.server_->model();
            for (cvn::testserver::Dimension& d : m->find_database("Acme", "Plan")->dimensions)
                if (std::find(c.untagged.begin(), c.untagged.end(), d.name) != c.untagged.end())
                    std::erase_if(d.attributes,
                                  [](const std::string& a) { return a == "time" || a == "accounts"; });
        }
        auto m = w.model();
        // These start at values other than those expected below, so the checks prove that
        // build_new_query sets them.
        m->and_joined = 0;
        m->destination = 2;
        m->report_script = 0;
        ASSERT_EQ(build_new_query(*m, w.ctx).code(), 0);
        EXPECT_EQ(texts(m->page), c.page);
        EXPECT_EQ(texts(m->column), c.column);
        EXPECT_EQ(texts(m->row), c.row);
        // Tags move dimensions between areas only: all_dims and options keep the server's order,
        // which is why options[2] is Region in every case.
        EXPECT_EQ(texts(m->all_dims), (Names{"Time", "Accounts", "Region", "Item", "Version"}));
        ASSERT_EQ(m->options.size(), 5u);
        for (const auto& o : m->options) {
            EXPECT_EQ(o->use_aliases, 0);
            EXPECT_EQ(o->alias_table, "Default");
            EXPECT_EQ(o->suppress_shared, 0);
            EXPECT_EQ(o->selection, nullptr);
        }
        EXPECT_EQ(m->options[2]->name, "Region");
        EXPECT_EQ(m->dim_count, 5);
        EXPECT_EQ(m->edited, std::vector<std::int32_t>(5, 0));
        EXPECT_EQ(m->dirty, 1);
        EXPECT_EQ(m->and_joined, 1);
        EXPECT_EQ(m->destination, 0);
        EXPECT_EQ(m->report_script, 1);
    }
}

TEST(NewQuery, ARefusedReadAddsNothing) {
    WizardWorld w(true);
    cvn::testserver::Fault f;
    f.request_code = 11031;
    // The message number, 1051002, is the code build_new_query must return.
    f.message = cvn::testserver::ScriptedMessage{1051002, 4, "", ""};
    w.server_->add_fault(f);
    const std::size_t before = w.heap.live_blocks();
    auto m = w.model();
    EXPECT_EQ(build_new_query(*m, w.ctx).code(), 1051002);
    EXPECT_TRUE(m->page.is_empty() && m->row.is_empty() && m->column.is_empty() && m->all_dims.is_empty());
    EXPECT_TRUE(m->options.empty());
    // dirty is set after a refused read too, so it does not tell success from failure.
    EXPECT_EQ(m->dirty, 1);
    // m is still alive here, so the refused model itself may hold no heap blocks.
    EXPECT_EQ(w.heap.live_blocks(), before);
}

}  // namespace
}  // namespace cvn::wizard::test
