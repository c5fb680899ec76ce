// Member settings of the dimension build (aliases, property letters,
// formulas, user attributes, currency names and categories), the share
// options set after the last record, the header field checks of every
// keyword, and level builds on two threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "build_support.hpp"
#include "cvn/test/malloc_session.hpp"

namespace cvn::share::test {
namespace {

// Permission to change settings of members already in the outline, for the first dimension only.
// New members take an alias, formula or user attribute without it. For the existing Cola, the
// alias Pop without it is error 3315 and a formula is 3316.
const auto kMayChange = [](RulesSpec& r) {
    r.header.dims[0].allow_property = 1;
    r.header.dims[0].allow_formula = 1;
};

// Cola supplies an alias that is already taken, and Tea a label-only member, on which a formula is
// refused. The raw string starts with a line break, which the plain strings used for the expected
// outlines do not have.
constexpr const char* kAliased = R"(
Product
  Cola alias.Default=Coke
  Tea label-only
Market
  East
  West
)";

// In these rows a refused setting costs only that setting: its member, where there is one, is
// still added or keeps what it had. Some refusals come from checking the record, such as 3306 for
// an alias another member holds; others come when the setting is applied, as with 3319 to 3324.
TEST_F(PathBuildTest, MemberSettings) {
    // The number ties the alias to its path field: ALIAS 2 names the member of GEN 2. In the row
    // where GEN 3 is empty, A,,Al has no member for ALIAS 3 and reports 3311 rather than giving
    // the alias to A.
    const std::vector<FieldDef> kGenAlias = {{kGen, 2}, {kAlias, 2}};
    // One alias column serves both path fields. Juice,Kiwi,Kw gives Kw to the child Kiwi; Fizz,,Fz
    // has no child, so the alias goes to the parent Fizz.
    const std::vector<FieldDef> kPc = {{kParent, 0}, {kChild, 0}, {kAlias, 0}};
    constexpr const char* kUnchanged =
        "Product\n  Cola alias.Default=Coke\n  Tea label-only\nMarket\n  East\n  West\n";
    // Tea,Cola names a member that already exists under Product, so the build adds a shared Cola
    // under Tea. That one refuses the user attribute with 3321 and the letter N with 3320;
    // kMayChange is set in both rows so that a permission error cannot appear instead. In
    // A,Same,M,Same the alias goes to A first, and M gets 3319.
    const std::vector<BuildCase> cases = {
        {"an alias for a new member", 1, kGenAlias, "A,Ay\n",
         "Product\n  Cola alias.Default=Coke\n  Tea label-only\n  A alias.Default=Ay\nMarket\n  East\n  "
         "West\n",
         "", nullptr, kAliased},
        {"the member's own alias again queues nothing", 1, kGenAlias, "Cola,Coke\n", kUnchanged, "", nullptr,
         kAliased},
        {"an alias change without permission keeps the alias", 1, kGenAlias, "Cola,Pop\n", kUnchanged,
         "\\\\Record #1 - Attribute [Pop] changes for member [Cola] not allowed (3315)\r\nCola,Pop\r\n",
         nullptr, kAliased},
        {"with permission the alias changes", 1, kGenAlias, "Cola,Pop\n",
         "Product\n  Cola alias.Default=Pop\n  Tea label-only\nMarket\n  East\n  West\n", "", kMayChange,
         kAliased},
        {"the alias of another member", 1, kGenAlias, "A,Coke\n",
         "Product\n  Cola alias.Default=Coke\n  Tea label-only\n  A\nMarket\n  East\n  West\n",
         "\\\\Record #1 - Alias Coke already used for another member (3306)\r\nA,Coke\r\n", nullptr,
         kAliased},
        {"an alias that is a member name", 1, kGenAlias, "A,Tea\n",
         "Product\n  Cola alias.Default=Coke\n  Tea label-only\n  A\nMarket\n  East\n  West\n",
         "\\\\Record #1 - Alias Tea already used as a member name (3314)\r\nA,Tea\r\n", nullptr, kAliased},
        {"an alias without member",
         1,
         {{kGen, 2}, {kGen, 3}, {kAlias, 3}},
         "A,,Al\n",
         "Product\n  Cola\n  Tea\n  A\nMarket\n  East\n  West\n",
         "\\\\Record #1 - Member required for alias Al (3311)\r\nA,,Al\r\n"},
        {"one alias for two members of a record: the second is refused when applied",
         1,
         {{kGen, 2}, {kAlias, 2}, {kGen, 2, "Market"}, {kAlias, 2, "Market"}},
         "A,Same,M,Same\n",
         "Product\n  Cola\n  Tea\n  A alias.Default=Same\nMarket\n  East\n  West\n  M\n",
         "\\\\Record #1 - Error adding alias (Same) to member M (3319)\r\nA,Same,M,Same\r\n",
         [](RulesSpec& r) { r.header.dims.push_back(dim_of("Market", 1)); }},
        {"a child's alias under its parent, the parent's alone without child", 6, kPc,
         "Juice,Kiwi,Kw\nFizz,,Fz\n",
         "Product\n  Cola\n  Tea\n  Juice\n    Kiwi alias.Default=Kw\n  Fizz alias.Default=Fz\n"
         "Market\n  East\n  West\n",
         ""},
        {"attributes of an existing member without permission",
         1,
         {{kGen, 2}, {kAttrib, 2}},
         "Cola,~\n",
         kUnchanged,
         "\\\\Record #1 - Attribute [~] changes for member [Cola] not allowed (3315)\r\nCola,~\r\n",
         nullptr,
         kAliased},
        {"a formula and a user attribute of a new member",
         1,
         {{kGen, 2}, {kFormula, 2}, {kUserAttrib, 2}},
         "A,Cola + Tea;,Big\n",
         "Product\n  Cola\n  Tea\n  A \"formula=Cola + Tea;\" uda=Big\nMarket\n  East\n  West\n",
         ""},
        {"a formula of an existing member without permission",
         1,
         {{kGen, 2}, {kFormula, 2}},
         "Cola,1;\n",
         kUnchanged,
         "\\\\Record #1 - Formula changes for member [Cola] not allowed (3316)\r\nCola,1;\r\n",
         nullptr,
         kAliased},
        {"a formula refused by a label-only member",
         1,
         {{kGen, 2}, {kFormula, 2}},
         "Tea,1;\n",
         kUnchanged,
         "\\\\Record #1 - Error adding formula (1;) to member Tea (3322)\r\nTea,1;\r\n",
         kMayChange,
         kAliased},
        {"a formula and a user attribute without member",
         1,
         {{kGen, 2}, {kGen, 3}, {kFormula, 3}, {kUserAttrib, 3}},
         "A,,1;,Big\n",
         "Product\n  Cola\n  Tea\n  A\nMarket\n  East\n  West\n",
         "\\\\Record #1 - Member required for formula 1; (3313)\r\nA,,1;,Big\r\n"
         "\\\\Record #1 - Member required for attribute Big (3312)\r\nA,,1;,Big\r\n"},
        {"a user attribute of a shared member is refused when applied",
         6,
         {{kParent, 0}, {kChild, 0}, {kUserAttrib, 0}},
         "Tea,Cola,Big\n",
         "Product\n  Cola\n  Tea\n    Cola shared\nMarket\n  East\n  West\n",
         "\\\\Record #1 - Error adding user attribute (Big) to member Cola (3321)\r\nTea,Cola,Big\r\n",
         kMayChange},
        {"properties that would unshare a shared member are refused when applied",
         6,
         {{kParent, 0}, {kChild, 0}, {kAttrib, 0}},
         "Tea,Cola,N\n",
         "Product\n  Cola\n  Tea\n    Cola shared\nMarket\n  East\n  West\n",
         "\\\\Record #1 - Error adding attributes to member Cola (3320)\r\nTea,Cola,N\r\n",
         kMayChange},
        {"a currency name in a country dimension",
         1,
         {{kGen, 2, "Region"}, {kCurName, 2, "Region"}},
         "Spain,EUR\n",
         "Product\nRegion country\n  France\n  Spain currency=EUR\n",
         "",
         [](RulesSpec& r) { r.header.dims = {dim_of("Region", 1)}; },
         "Product\nRegion country\n  France\n"},
        {"a currency category in an accounts dimension",
         1,
         {{kGen, 2, "Measures"}, {kCurCat, 2, "Measures"}},
         "Costs,Rate\n",
         "Measures accounts\n  Sales\n  Costs cc=1 currency=Rate\nProduct\n",
         "",
         [](RulesSpec& r) { r.header.dims = {dim_of("Measures", 1)}; },
         "Measures accounts\n  Sales\nProduct\n"},
        {"a currency name or category the engine refuses",
         1,
         {{kGen, 2, "Region"}, {kCurName, 2, "Region"}, {kGen, 2, "Measures"}, {kCurCat, 2, "Measures"}},
         "Spain,$$$UNIVERSE$$$,Costs,$$$UNIVERSE$$$\n",
         "Measures accounts\n  Sales\n  Costs\nRegion country\n  France\n  Spain\n",
         "\\\\Record #1 - Error adding currency name ($$$UNIVERSE$$$) to member Spain (3323)\r\n"
         "Spain,$$$UNIVERSE$$$,Costs,$$$UNIVERSE$$$\r\n"
         "\\\\Record #1 - Error adding currency category ($$$UNIVERSE$$$) to member Costs (3324)\r\n"
         "Spain,$$$UNIVERSE$$$,Costs,$$$UNIVERSE$$$\r\n",
         [](RulesSpec& r) {
             // Region is a country and Measures an accounts dimension, so both currency fields
             // pass the header checks and the refusals come from the engine. The errors follow
             // field order, Spain before Costs, though Measures stands first in the outline.
             r.header.dims = {dim_of("Region", 1), dim_of("Measures", 1)};
         },
         "Measures accounts\n  Sales\nRegion country\n  France\n"},
        {"level build settings follow their members",
         5,
         {{kLevel, 0}, {kAttrib, 0}, {kLevel, 1}, {kUserAttrib, 1}, {kFormula, 1}},
         "x,~,y,Big,x;\n",
         "Product\n  Cola\n  Tea\n  y uda=Big formula=x;\n    x ~\nMarket\n  East\n  West\n",
         ""},
    };
    // The last row ties each setting to its level: ~ goes to x at level 0, while Big and the
    // formula x; go to y at level 1.
    run_cases(cases);
}

// Each letter of an ATTRIB field on a member of an accounts dimension (a
// time dimension and children, so that the engine takes every setting;
// storing the member information stores its child count too).
TEST_F(PathBuildTest, PropertyLetters) {
    constexpr const char* kYear = "Year time\n  Q1\n";
    // Starts with the line break that ends the Sales line, so that a row's flags and children=2
    // can be put before it. The two children counted are S1 and S2.
    constexpr const char* kMeasuresRest = "\n    S1\n    S2\n  Costs\nProduct\n  Cola\n";
    const struct {
        const char* letters;
        const char* member;  // the member's line afterwards
    } kLetters[] = {
        {"+", "Sales"},
        {"*/%-", "Sales -"},
        {"T", "Sales ~ flag-t"},
        {"E", "Sales ~ flag-e"},
        {"FLA", "Sales ~ tb-first"},
        {"LA", "Sales ~ tb-last"},
        {"A", "Sales ~ tb-average"},
        {"MZB", "Sales ~ skip-missing"},
        {"ZB", "Sales ~ skip-zero"},
        {"B", "Sales ~ skip-both"},
        {"N", "Sales ~ never-share"},
        {"NO", "Sales ~ label-only"},
        {"NXV", "Sales ~ dynamic-store"},
        {"NX", "Sales ~ dynamic-calc"},
        {"tqx ?", "Sales ~"},
    };
    std::vector<BuildCase> cases;
    for (const auto& l : kLetters) {
        cases.push_back(
            {l.letters,
             1,
             {{kGen, 2, "Measures"}, {kAttrib, 2, "Measures"}},
             std::string("Sales,") + l.letters + "\n",
             std::string(kYear) + "Measures accounts\n  " + l.member + " children=2" + kMeasuresRest,
             "",
             [](RulesSpec& r) {
                 r.header.dims = {dim_of("Measures", 1)};
                 // Sales is in the outline already, so its letters need the permission; without it
                 // the record would report 3315.
                 r.header.dims[0].allow_property = 1;
             },
             std::string(kYear) + "Measures accounts\n  Sales ~" + kMeasuresRest});
    }
    // Product is no accounts dimension, so E is dropped with the warning, while T and * from the
    // same field are set, giving Cola * flag-t.
    cases.push_back(
        {"accounts-only letters in another dimension: the warning, the rest still set",
         1,
         {{kGen, 2}, {kAttrib, 2}},
         "Cola,ET*\n",
         "Measures accounts\n  Sales\nProduct\n  Cola * flag-t\n",
         "\\\\Record #1 - Warning: Account Only attributes cannot be set in non-Accounts dimensions\r\n"
         "Cola,ET*\r\n",
         kMayChange,
         "Measures accounts\n  Sales\nProduct\n  Cola\n"});
    run_cases(cases);
}

// Label-only and dynamic-calculation options wait for the end of the
// build and go in the latest first; a failure is reported under the
// record that asked for it, also after a failed record loop.
TEST_F(PathBuildTest, ShareOptionsAfterTheLastRecord) {
    {
        // Record 1 asks for label-only with O; record 2 asks for dynamic calculation with X and
        // brings the child Apple. Taken latest first, X goes in before O, so label-only is what
        // remains.
        SCOPED_TRACE("latest first, once a later record gave the member a child");
        auto o = outline(kStart);
        RulesSpec r = field_rules(1, {{kGen, 2}, {kAttrib, 2}, {kGen, 3}});
        kMayChange(r);
        ChunkSource source;
        // Label only needs children: set at once, record 1's option would
        // be refused. Latest first, record 1's option is set last.
        source.chunks = {"Juice,O,\nJuice,X,Apple\n"};
        EXPECT_EQ(run(o.get(), write_rules(r), source, error_path().c_str()), 0);
        EXPECT_EQ(tree(o.get()), expected("Product\n  Cola\n  Tea\n  Juice label-only children=1\n    "
                                          "Apple\nMarket\n  East\n  West\n"));
        EXPECT_EQ(error_file(), "<none>");
    }
    {
        SCOPED_TRACE("a refused option after a failed loop");
        (void)std::remove(error_path().c_str());
        auto o = outline(kStart);
        RulesSpec r = field_rules(6, {{kParent, 0}, {kChild, 0}, {kAttrib, 0}});
        kMayChange(r);
        ChunkSource source;
        // Both records are complete in the first chunk and the second read fails, so the loop ends
        // with an error while the option of record 1 is still waiting.
        source.chunks = {"Tea,Cola,O\n,Ghost\n"};
        source.fail_read = 2;
        EXPECT_EQ(run(o.get(), write_rules(r), source, error_path().c_str()), ChunkSource::kFailure);
        // What the records did before the failure stays: Tea has its shared Cola, which does not
        // take the label-only option.
        EXPECT_EQ(tree(o.get()),
                  expected("Product\n  Cola\n  Tea\n    Cola shared\nMarket\n  East\n  West\n"));
        // Record 2 stands first because its error is written in the loop, and the option of record
        // 1 is tried only afterwards. That entry still carries the number and text of record 1, so
        // both must be kept with the queued option.
        EXPECT_EQ(
            error_file(),
            "\\\\Record #2 - Child Member Ghost with no parent (3331)\r\n,Ghost\r\n"
            "\\\\Record #1 - Error adding Label Only Attribute to member Cola (3320)\r\nTea,Cola,O\r\n");
    }
    // Counted here, where both outlines have gone out of scope; an open outline would hold blocks
    // of its own.
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// One row per header field rule: the set-up's status and lines.
TEST_F(PathBuildTest, HeaderFieldChecks) {
    // A failed check ends the set-up: the run returns the status and the error file has this one
    // line. Columns count from 1 in field order.
    const auto fails = [](std::int32_t status, int column) {
        return std::make_pair(status, "\\\\Column " + std::to_string(column) + " Validation Failure\r\n");
    };
    // An ignored field is no failure: the run returns 0 and the build goes on without it. The
    // default text belongs to 3326, a field with no matching path field before it; 3327 and 3328
    // pass their own.
    const auto ignored = [](int column, int reason, const char* why = "No Matching Member") {
        return std::make_pair(0, "\\\\Column " + std::to_string(column) + " Ignored; " + why + " (" +
                                     std::to_string(reason) + ")\r\n");
    };
    // GEN numbers must rise by one within a dimension, so GEN 2 after GEN 2 of Market is accepted.
    // LEVEL may also go back to 1 to begin a second path, as after 0, 1, 2. A DUP field or its
    // alias fails after a higher number, but without the field it refers to it is only ignored.
    const struct {
        const char* name;
        std::int16_t method;
        std::vector<FieldDef> fields;
        std::pair<std::int32_t, std::string> outcome;
    } kCases[] = {
        {"GEN outside a generation build", 5, {{kGen, 2}}, fails(CVNSHR_BAD_HEADER_FIELD, 1)},
        {"GEN below 2", 1, {{kGen, 1}}, fails(CVNSHR_GEN_FIELD, 1)},
        {"GEN not one above the GEN before", 1, {{kGen, 2}, {kGen, 4}}, fails(CVNSHR_BAD_FIELD, 2)},
        {"GEN after ones of another dimension", 1, {{kGen, 2, "Market"}, {kGen, 2}}, {0, ""}},
        {"DUPGEN outside a generation build",
         5,
         {{kLevel, 0}, {kDupGen, 2}},
         fails(CVNSHR_BAD_HEADER_FIELD, 2)},
        {"DUPGEN after a higher number", 1, {{kGen, 2}, {kGen, 3}, {kDupGen, 2}}, fails(CVNSHR_BAD_FIELD, 3)},
        {"DUPGEN after a higher DUPGEN",
         1,
         {{kGen, 2}, {kGen, 3}, {kDupGen, 3}, {kDupGen, 2}},
         fails(CVNSHR_BAD_FIELD, 4)},
        {"DUPGEN without its GEN", 1, {{kGen, 2}, {kDupGen, 3}}, ignored(2, 3326)},
        {"DUPGENALIAS outside a generation build",
         5,
         {{kLevel, 0}, {kDupGenAlias, 2}},
         fails(CVNSHR_BAD_HEADER_FIELD, 2)},
        {"DUPGENALIAS after a higher number",
         1,
         {{kGen, 2}, {kDupGen, 2}, {kGen, 3}, {kDupGenAlias, 2}},
         fails(CVNSHR_BAD_FIELD, 4)},
        {"DUPGENALIAS without its DUPGEN", 1, {{kGen, 2}, {kDupGenAlias, 2}}, ignored(2, 3326)},
        {"LEVEL outside a level build", 1, {{kLevel, 0}}, fails(CVNSHR_BAD_HEADER_FIELD, 1)},
        {"a first LEVEL above 0", 5, {{kLevel, 1}}, fails(CVNSHR_BAD_FIELD, 1)},
        {"LEVEL not one above the LEVEL before", 5, {{kLevel, 0}, {kLevel, 2}}, fails(CVNSHR_BAD_FIELD, 2)},
        {"a second path starting at LEVEL 1",
         5,
         {{kLevel, 0}, {kLevel, 1}, {kLevel, 2}, {kLevel, 1}},
         {0, ""}},
        {"DUPLEVEL outside a level build", 1, {{kGen, 2}, {kDupLevel, 1}}, fails(CVNSHR_BAD_HEADER_FIELD, 2)},
        {"DUPLEVEL of level 0", 5, {{kLevel, 0}, {kDupLevel, 0}}, fails(CVNSHR_DUPLEVEL_FIELD, 2)},
        {"DUPLEVEL after a higher number",
         5,
         {{kLevel, 0}, {kLevel, 1}, {kLevel, 2}, {kDupLevel, 1}},
         fails(CVNSHR_BAD_FIELD, 4)},
        {"DUPLEVEL without its LEVEL", 5, {{kLevel, 0}, {kLevel, 1}, {kDupLevel, 2}}, ignored(3, 3326)},
        {"DUPLEVALIAS outside a level build",
         1,
         {{kGen, 2}, {kDupLevAlias, 1}},
         fails(CVNSHR_BAD_HEADER_FIELD, 2)},
        {"DUPLEVALIAS after a higher number",
         5,
         {{kLevel, 0}, {kLevel, 1}, {kDupLevel, 1}, {kLevel, 2}, {kDupLevAlias, 1}},
         fails(CVNSHR_BAD_FIELD, 5)},
        {"DUPLEVALIAS without its DUPLEVEL",
         5,
         {{kLevel, 0}, {kLevel, 1}, {kDupLevAlias, 1}},
         ignored(3, 3326)},
        {"ALIAS without a path field of its number", 1, {{kGen, 2}, {kAlias, 3}}, ignored(2, 3326)},
        {"ATTRIB in a sibling build", 2, {{0, 0}, {kAttrib, 0}}, ignored(2, 3326)},
        {"FORMULA before its GEN", 1, {{kFormula, 2}, {kGen, 2}}, ignored(1, 3326)},
        {"USERATTRIB of a parent-child build", 6, {{kParent, 0}, {kChild, 0}, {kUserAttrib, 0}}, {0, ""}},
        {"CURNAME outside a country dimension",
         1,
         {{kGen, 2}, {kCurName, 2}},
         ignored(2, 3327, "Dimension must be of type Country")},
        {"CURCAT outside an accounts dimension",
         1,
         {{kGen, 2}, {kCurCat, 2}},
         ignored(2, 3328, "Dimension must be of type Account")},
        {"a field without keyword in a generation build",
         1,
         {{kGen, 2}, {0, 0}},
         {0, "\\\\Column 2 Ignored; Unknown Dimension Build Field Type\r\n"}},
    };
    for (const auto& c : kCases) {
        // The error file of the row before is removed first, so that a row expecting no output
        // cannot find the earlier text.
        SCOPED_TRACE(c.name);
        (void)std::remove(error_path().c_str());
        auto o = outline(kStart);
        RulesSpec r = field_rules(c.method, c.fields);
        r.header.dims.push_back(dim_of("Market", 1));
        // No chunks, so no records: the outcome comes from the set-up of the rules alone.
        ChunkSource source;
        // The log keeps growing from row to row, so the count before the run marks where this
        // row's messages begin.
        const std::size_t logged = log.messages().size();
        EXPECT_EQ(run(o.get(), write_rules(r), source, error_path().c_str()), c.outcome.first);
        EXPECT_EQ(error_file(), c.outcome.second.empty() ? std::string("<none>") : c.outcome.second);
        std::vector<std::uint32_t> sent;
        for (std::size_t i = logged; i < log.messages().size(); ++i) sent.push_back(log.messages()[i].number);
        // A failed set-up sends exactly one message, numbered like the returned status. An ignored
        // field is told in the error file only and sends none.
        EXPECT_EQ(sent, c.outcome.first != 0
                            ? std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.outcome.first)}
                            : std::vector<std::uint32_t>{});
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// Every allocating call of a generation and a level build with their
// settings failing in turn: a status or success, the error file closed,
// nothing of the build left in the heap (the transactions of every kind,
// the chain, the share option queue).
TEST_F(PathBuildTest, EveryAllocationFailingInTurn) {
    constexpr std::int32_t kRefused = 1130777;
    // Twelve columns for two dimensions in one record: A to Big build Product by generation, x to
    // EUR build Market by level. Market is no country dimension, so CURNAME is ignored and EUR
    // does not appear in the expected outline.
    RulesSpec r = field_rules(1, {{kGen, 2},
                                  {kDupGen, 2},
                                  {kAlias, 2},
                                  {kGen, 3},
                                  {kAttrib, 3},
                                  {kFormula, 3},
                                  {kUserAttrib, 3},
                                  {kLevel, 0, "Market"},
                                  {kAlias, 0, "Market"},
                                  {kLevel, 1, "Market"},
                                  {kDupLevel, 1, "Market"},
                                  {kCurName, 1, "Market"}});
    kMayChange(r);
    r.header.dims.push_back(dim_of("Market", 5));
    const std::string rules_path = write_rules(r);
    const std::string full =
        "Product\n  Cola\n  Tea\n  A alias.Default=Al\n    B formula=1; uda=Big\n"
        "  A2 ~\n    B shared\nMarket\n  East\n  West\n  y\n    x alias.Default=ex\n"
        "  y2 ~\n    x shared\n";
    // The number of rounds is not fixed: n goes up until the build makes fewer than n allocations.
    // If a whole build made 300 calls, rounds 1 to 300 would each lose one, and round 301 would
    // run undisturbed and end the loop.
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        (void)std::remove(error_path().c_str());
        // A new outline for each round, as a build cut short may have changed the last one.
        auto o = outline(kStart);
        ChunkSource source;
        source.chunks = {"A,A2,Al,B,X,1;,Big,x,ex,y,y2,EUR\n"};
        std::size_t calls = 0;
        const std::int32_t rc = run_failing_at(n, kRefused, o.get(), rules_path, source, calls);
        // The call that was to fail was not reached, so this build was complete and must give the
        // full result.
        if (calls < n) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(tree(o.get()), expected(full));
            o.reset();
            EXPECT_EQ(heap.live_blocks(), 0u);
            break;
        }
        // The range takes in the library's statuses between these two constants; a new status
        // numbered outside them would fail this check.
        EXPECT_TRUE(rc == 0 || rc == kRefused || (rc >= CVNSHR_NO_TEMP_NAME && rc <= CVNSHR_RULE_VERSION))
            << rc;
        // The outline has to go first, since its own blocks would be counted with the leftovers.
        o.reset();
        EXPECT_EQ(heap.live_blocks(), 0u);
        // Bounds the rounds, so that the loop ends even if the count of calls stays at n or above.
        if (n > 5000) break;
    }
}

// Two level builds at the same time, each with its own outline, session
// block and rules file, give what each gives alone: the place a level
// build puts its next addition belongs to its own build.
TEST(ConcurrentBuilds, TwoLevelBuildsAtOnce) {
    // There is no fixture here, so the test installs the engine itself, once and before the
    // threads start, and takes it out again after the last join.
    CvnOtlEngine engine{};
    cVNGetOutlineEngine(&engine);
    nxShrSetOutlineEngine(&engine);
    cvn::test::TempDir dir;
    std::string records;
    // Each record has its own names, so the right outline has 400 chains such as z7, y7, x7. An
    // insertion point taken from the other build would put a member under the wrong parent and
    // change the dump.
    for (int i = 0; i < 400; ++i) {
        const std::string n = std::to_string(i);
        records += "x" + n + ",y" + n + ",z" + n + "\n";
    }
    RulesSpec r = field_rules(5, {{kLevel, 0}, {kLevel, 1}, {kLevel, 2}});
    // Returns status and dump as one string, to be compared outside the thread; ASSERT macros
    // cannot be used in a function that returns a value. Session, outline and source are locals of
    // the call, while records and r are shared by reference and are finished before the threads
    // start.
    const auto build = [&](const std::string& rules_name) {
        CvnSessionBlock session = cvn::test::malloc_session();
        CvnOtlData* o = nullptr;
        if (!cvn::outline::test::build_outline(session, kStart, &o).ok()) return std::string("no outline");
        // The two threads pass different names because both write into the same directory.
        dir.write(rules_name, rules_file(r).data());
        ChunkSource source;
        // Pieces of 100 bytes cut through records: records 0 to 9 take 90 bytes, so the first
        // piece ends in x10,y10,z1 and the next begins with the 0 that completes z10.
        for (std::size_t at = 0; at < records.size(); at += 100)
            source.chunks.push_back(records.substr(at, 100));
        CvnShrMbrUnknown* unknown = nullptr;
        const std::int32_t rc = nxShrScanObject(&session, o, dir.file(rules_name).c_str(), 0,
                                                &ChunkSource::call, &source, &unknown, nullptr);
        (void)nxShrFreeMbrUnknown(&session, unknown);
        std::string out = std::to_string(rc) + "\n" + cvn::outline::test::dump(o);
        (void)nxShrOtlCloseOutline(o);
        return out;
    };
    const std::string alone = build("alone.rul");
    // Builds that all fail in the same way would also give equal strings, so the reference must
    // show status 0 before it is used.
    ASSERT_EQ(alone.rfind("0\n", 0), 0u) << alone.substr(0, 200);
    // Several rounds, as the overlap of the two threads differs from run to run.
    for (int round = 0; round < 5; ++round) {
        std::string first, second;
        std::thread a([&] { first = build("a.rul"); });
        std::thread b([&] { second = build("b.rul"); });
        a.join();
        b.join();
        EXPECT_EQ(first, alone);
        EXPECT_EQ(second, alone);
    }
    nxShrSetOutlineEngine(nullptr);
}

}  // namespace
}  // namespace cvn::share::test
