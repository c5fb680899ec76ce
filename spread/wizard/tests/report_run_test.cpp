// The scripts the generator writes, run as reports on the test server:
// each model's script goes through CvnReport and CvnGetString, and its
// rows are the ones worked out by hand from the sample's values (Jan, Feb,
// Mar 1, 2, 3 x 10000 + Revenue 1000 + the region's leaf 100 .. 800 +
// Tools 10 + Actual 1; Jan Revenue Boston Tools Actual 120, Miami missing,
// Atlanta 0). With Revenue, Tools and Actual: Jan North 11331, South 11311,
// East 11611, West 23522; Feb North 42322, South 21311, East 21611, West
// 43522; Mar North 62322, South 31311.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cvn/testserver/messages.hpp"
#include "report_script.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

// A dimension in an area of the model, with its members.
struct Place {
    // A pointer to member, because the table of places is written before a model is at hand;
    // lay_out binds it to its own model with .* and the dimension lands in that area.
    CItemList QueryModel::*area;
    const char* dim;
    // The order matters: with no sort asked for, the expected rows follow this list.
    std::vector<const char*> members;
};

// Puts each dimension in its area, stores its members in the world's msl, then reads them back as
// a chain for the dimension's options. It returns void because the ASSERT macros need that; a
// failed one leaves this helper, not the test that called it.
void lay_out(WizardWorld& w, QueryModel& m, const std::vector<Place>& places) {
    // Order counts within an area: of two row dimensions, the first one placed is the outer one.
    for (const Place& p : places) {
        (m.*p.area).add(p.dim);
        ASSERT_EQ(
            mslSetListFromDim(w.msl, p.dim, p.members.data(), static_cast<std::uint32_t>(p.members.size())),
            0);
        auto o = std::make_unique<CDimOptions>(w.msl, p.dim);
        msl_data5_t* chain = nullptr;
        ASSERT_EQ(mslGetSelectionFromDim(w.msl, p.dim, &chain), 0);
        o->set_selection(chain);
        m.options.push_back(std::move(o));
    }
}

// Revenue, Tools and Actual on the page, Time in the columns and Region in
// the rows.
void regions_by_month(WizardWorld& w, QueryModel& m, std::vector<const char*> months,
                      std::vector<const char*> regions) {
    lay_out(w, m,
            {{&QueryModel::page, "Accounts", {"Revenue"}},
             {&QueryModel::page, "Item", {"Tools"}},
             {&QueryModel::page, "Version", {"Actual"}},
             {&QueryModel::column, "Time", std::move(months)},
             {&QueryModel::row, "Region", std::move(regions)}});
    // Top, bottom, restrictions and sorts in the cases below work on the rows of this dimension.
    m.filter_dim = "Region";
}

TEST(ReportRun, GeneratedScriptsGiveTheRowsAskedFor) {
    struct Case {
        const char* name;
        std::function<void(WizardWorld&, QueryModel&)> build;
        // The exact report text: one leading tab in the heading line for each row dimension, then
        // tab-separated rows.
        std::string want;
    };
    const Case cases[] = {
        {"top 2 of four regions",
         [](WizardWorld& w, QueryModel& m) {
             // Ranked by Jan, West (23522) and East (11611) win. By Feb it would be West and North
             // (42322). The kept rows stay in list order, so East comes before West.
             regions_by_month(w, m, {"Jan", "Feb"}, {"North", "South", "East", "West"});
             m.top_enabled = 1;
             m.top_count = 2;
         },
         "\tJan\tFeb\nEast\t11611\t21611\nWest\t23522\t43522\n"},
        {"bottom 1 by the second column",
         [](WizardWorld& w, QueryModel& m) {
             regions_by_month(w, m, {"Jan", "Feb"}, {"North", "South", "East", "West"});
             m.bottom_enabled = 1;
             m.bottom_count = 1;
             // Counted from 0, so 1 is Feb, while the column numbers given to restrictions and
             // sorts start at 1.
             m.data_column = 1;
         },
         "\tJan\tFeb\nSouth\t11311\t21311\n"},
        {"a restriction on #Missing",
         [](WizardWorld& w, QueryModel& m) {
             regions_by_month(w, m, {"Jan"}, {"Boston", "Miami", "Dallas"});
             // Comparison 5 against kind 2, #Missing, drops Miami and keeps the two rows that hold
             // a value.
             m.restrictions.add("a", 1, 5, 2, -1, 0, "");
         },
         "\tJan\nBoston\t120\nDallas\t11311\n"},
        {"an OR chain",
         [](WizardWorld& w, QueryModel& m) {
             regions_by_month(w, m, {"Jan", "Feb"}, {"North", "South", "East", "West"});
             // One match is enough to keep a row: South passes the first test (11311 is under
             // 11320), West the second (43522 is over 43000), East the third (11611). North, with
             // 11331 and 42322, passes none.
             m.and_joined = 0;
             m.restrictions.add("a", 1, 1, 0, -1, 11320, "11320");
             m.restrictions.add("b", 2, 0, 0, -1, 43000, "43000");
             m.restrictions.add("c", 1, 2, 0, -1, 11611, "11611");
         },
         "\tJan\tFeb\nSouth\t11311\t21311\nEast\t11611\t21611\nWest\t23522\t43522\n"},
        {"a restriction against another column",
         [](WizardWorld& w, QueryModel& m) {
             regions_by_month(w, m, {"Jan", "Feb"}, {"Atlanta", "Boston"});
             // Kind 1 compares with the column named by the fifth argument: column 2 must exceed
             // column 1. Boston's 21111 against 120 passes.
             m.restrictions.add("a", 2, 0, 1, 1, 0, "");
         },
         "\tJan\tFeb\nBoston\t120\t21111\n"},
        {"a descending sort within each outer row member",
         [](WizardWorld& w, QueryModel& m) {
             lay_out(w, m,
                     {{&QueryModel::page, "Accounts", {"Revenue"}},
                      {&QueryModel::page, "Item", {"Tools"}},
                      {&QueryModel::column, "Version", {"Actual"}},
                      {&QueryModel::row, "Region", {"North", "South"}},
                      {&QueryModel::row, "Time", {"Jan", "Feb", "Mar"}}});
             // Time is the inner row dimension, so each region's months are sorted by themselves.
             // One sort over all rows would put South Mar (31311) ahead of North Jan (11331).
             m.filter_dim = "Time";
             m.sorts.add("a", 1, 0, -1, -1, 0, "");
         },
         "\t\tActual\nNorth\tMar\t62322\nNorth\tFeb\t42322\nNorth\tJan\t11331\n"
         "South\tMar\t31311\nSouth\tFeb\t21311\nSouth\tJan\t11311\n"},
        {"an ascending sort puts #Missing last",
         [](WizardWorld& w, QueryModel& m) {
             regions_by_month(w, m, {"Jan"}, {"Miami", "Dallas", "Boston"});
             // The third argument gives the direction, 1 for ascending and 0 for descending. Miami
             // is listed first here, so its last place comes from the sort.
             m.sorts.add("a", 1, 1, -1, -1, 0, "");
         },
         "\tJan\nBoston\t120\nDallas\t11311\nMiami\t#Missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so no member selection from an earlier one is left in its
        // msl.
        WizardWorld w(true);
        auto m = w.model();
        c.build(w, *m);
        const std::string script = build_script(*m);
        std::string out;
        // EXPECT lets the remaining cases run after a failure, and the script is printed with it.
        EXPECT_EQ(run_report(w, script, out), 0) << script;
        EXPECT_EQ(out, c.want) << script;
    }
}

TEST(ReportRun, ScriptsOutsideTheFormAreRefused) {
    struct Case {
        const char* name;
        std::function<void(QueryModel&)> edit;
    };
    const Case cases[] = {
        {"an unknown dimension", [](QueryModel& m) { m.row.add("Regions"); }},
        {"an unknown comparison", [](QueryModel& m) { m.restrictions.add("a", 1, 9, 0, -1, 7, "7"); }},
        {"a data column the report lacks", [](QueryModel& m) { m.sorts.add("a", 3, 0, -1, -1, 0, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardWorld w(true);
        auto m = w.model();
        m->column.add("Time");
        m->row.add("Region");
        m->filter_dim = "Region";
        c.edit(*m);
        std::string out;
        // The script is still built from the bad model; the refusal is expected as the result of
        // running it.
        EXPECT_EQ(run_report(w, build_script(*m), out), cvn::testserver::kMsgReportRefused);
        // The connection stays usable.
        EXPECT_EQ(
            run_report(w,
                       "// x\n<SETUP <END\n<ROW()\n\"Jan\" \"Revenue\" \"Boston\" \"Tools\" \"Actual\"\n!\n",
                       out),
            0);
        // The string is the one passed to the refused run, so the exact match also shows that
        // nothing from that run stays in it.
        EXPECT_EQ(out, "\t120\n");
    }
}

}  // namespace
}  // namespace cvn::wizard::test
