// A query whose member selections were made through the member selection
// library over the test server's Acme/Plan goes through a query file and
// comes back with the same selections, options and areas.
#include <gtest/gtest.h>

#include "query_file.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

// One line per node: type, text, link, value; sub-items indented.
std::string describe(const msl_data5_t* first) {
    std::string out;
    for (const msl_data5_t* head = first; head != nullptr; head = head->next_condition) {
        for (const msl_data5_t* n = head; n != nullptr; n = n->next_item) {
            const std::uint32_t* value = n->value;
            out += (n == head ? "" : "  ") + std::to_string(n->type) + " " + n->text + " " +
                   std::to_string(n->link) + (value != nullptr ? " =" + std::to_string(*value) : "") + "\n";
        }
    }
    return out;
}

TEST(QueryServer, SelectionsMadeOnTheOutlineGoThroughAQueryFile) {
    WizardWorld w(true);
    // Region: two members; Time: the children of Qtr1.
    const char* const members[] = {"East", "West"};
    ASSERT_EQ(mslSetListFromDim(w.msl, "Region", members, 2), 0);
    msl_data5_t* rel = new_node(w.h, MSL_RULE_RELATIONSHIP, "Qtr1", MSL_LINK_HEAD);
    void* value = nullptr;
    ASSERT_EQ(CvnAlloc(w.h, 4, &value), 0);
    *static_cast<std::uint32_t*>(value) = MSL_REL_CHILDREN;
    rel->value = static_cast<std::uint32_t*>(value);
    ASSERT_EQ(mslSetSelectionFromDim(w.msl, "Time", rel), 0);
    ASSERT_EQ(mslFreeSelection(w.msl, rel), 0);

    auto m = w.model();
    m->server = "127.0.0.1";
    m->application = "Acme";
    m->database = "Plan";
    m->dim_count = 3;
    for (const char* d : {"Time", "Region", "Item"}) m->all_dims.add(d);
    m->page.add("Time");
    m->column.add("Region");
    m->row.add("Item");
    m->edited = {1, 1, 0};
    for (const char* d : {"Time", "Region", "Item"}) {
        auto o = std::make_unique<CDimOptions>(w.msl, d);
        msl_data5_t* chain = nullptr;
        ASSERT_EQ(mslGetSelectionFromDim(w.msl, d, &chain), 0);
        o->set_selection(chain);
        m->options.push_back(std::move(o));
    }
    m->options_for("Region")->use_aliases = 1;
    m->options_for("Region")->alias_table = "LongNames";
    m->options_for("Item")->suppress_shared = 1;
    const std::string region = describe(m->options_for("Region")->selection);
    const std::string time = describe(m->options_for("Time")->selection);
    EXPECT_EQ(region, "1 East 1\n1 West 1\n");
    EXPECT_EQ(time, "4 Qtr1 1 =1\n");

    const std::string path = w.files.file("q.wiz");
    {
        Fd fd(path, CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC);
        ASSERT_EQ(write_query(*m, fd.get()).code(), 0);
    }
    auto back = w.model();
    {
        Fd fd(path, CVNSD_O_RDONLY);
        ASSERT_EQ(read_query(*back, fd.get()).code(), 0);
    }
    EXPECT_EQ(describe(back->options_for("Region")->selection), region);
    EXPECT_EQ(describe(back->options_for("Time")->selection), time);
    EXPECT_EQ(back->options_for("Item")->selection, nullptr);
    EXPECT_EQ(back->options_for("Region")->use_aliases, 1);
    EXPECT_EQ(back->options_for("Region")->alias_table, "LongNames");
    EXPECT_EQ(back->edited, (std::vector<std::int32_t>{1, 1, 0}));
    EXPECT_EQ(back->options_for("Item")->suppress_shared, 1);
    // The options reached the member selection library as they were read:
    // the last dimension read (Item) set its own.
    std::uint8_t suppress = 0;
    ASSERT_EQ(mslGetSuppressShared(w.msl, &suppress), 0);
    EXPECT_EQ(suppress, 1);
}

}  // namespace
}  // namespace cvn::wizard::test
