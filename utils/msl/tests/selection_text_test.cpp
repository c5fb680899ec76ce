// Report-script member texts and calculation-script texts of hand-built rules,
// against the texts written out in full.
#include <gtest/gtest.h>

#include <functional>

#include "msl_app.hpp"
#include "msl_world.hpp"
#include "selection_text.hpp"

namespace cvn::msl::test {
namespace {

// H links an item that starts a rule of its own in the dimension's list; F links the first
// sub-item below such a head. Later sub-items carry the OR or AND link that joins them to the one
// before.
constexpr std::uint16_t H = MSL_LINK_HEAD;
constexpr std::uint16_t F = MSL_LINK_FIRST;

TEST(SelectionText, GoldenTextsOfEveryForm) {
    // One row builds a rule list by hand and gives both texts it must yield. The report text is
    // the whole output, header line included; an empty calc means that the rules add nothing to a
    // calculation script.
    struct Case {
        const char* name;
        const char* dimension;
        std::function<void(CDimInfo&)> fill;
        std::string report;  // after "{OUTMBRNAMES}" CRLF unless the case sets options
        std::string calc;
    };
    const Case kCases[] = {
        {"no rules", "Market", [](CDimInfo&) {}, "{OUTMBRNAMES}\r\n", ""},
        {"one member", "Time", [](CDimInfo& d) { d.rules.Append(item(MSL_RULE_MEMBER, "Jan", H)); },
         "{OUTMBRNAMES}\r\n\"Jan\"\r\n", "\"Jan\""},
        {"descendants", "Market",
         [](CDimInfo& d) { d.rules.Append(item(MSL_RULE_RELATIONSHIP, "East", H, 3)); },
         "{OUTMBRNAMES}\r\n<Link( <DESC(\"East\"))\r\n", " @DESCENDANTS(\"East\")"},
        {"descendants negated", "Market",
         [](CDimInfo& d) { d.rules.Append(item(MSL_RULE_RELATIONSHIP, "East", H, 3))->not_flag = 1; },
         "{OUTMBRNAMES}\r\n<Link(NOT  <DESC(\"East\"))\r\n", " @DESCENDANTS(\"East\")"},
        {"every relationship word", "Market",
         [](CDimInfo& d) {
             // The value picks the relationship word: 1 gives CHILD, 2 ICHILD, 4 IDESC, and 3 gave
             // DESC above. 9 has no word, so the name follows a bare "<" or "@" and the call still
             // succeeds.
             for (std::uint32_t v : {1u, 2u, 4u, 9u})
                 d.rules.Append(item(MSL_RULE_RELATIONSHIP, "East", H, v));
         },
         "{OUTMBRNAMES}\r\n<Link( <CHILD(\"East\"))\r\n<Link( <ICHILD(\"East\"))\r\n"
         "<Link( <IDESC(\"East\"))\r\n<Link( <(\"East\"))\r\n",
         "( @CHILDREN(\"East\"),  @ICHILDREN(\"East\"),  @IDESCENDANTS(\"East\"),  @(\"East\"))"},
        {"member with a generation inside it", "Market",
         [](CDimInfo& d) {
             // A sub-item changes how a member is written: instead of its quoted name it becomes
             // IDESC of that name, placed after the sub-item and joined by AND. GEN takes the
             // dimension's name as its first argument, not the member's.
             d.rules.Append(item(MSL_RULE_MEMBER, "East", H))
                 ->AppendSubItem(item(MSL_RULE_GENERATION, "Region", F));
         },
         "{OUTMBRNAMES}\r\n<Link(  (<GEN(\"Market\",\"Region\") AND <IDESC(\"East\")))\r\n",
         " (  (@GENMBRS(\"Market\",\"Region\") AND @IDESCENDANTS(\"East\")))"},
        {"generation with an attribute", "Market",
         [](CDimInfo& d) {
             // Unlike a member, a generation head writes its own term first, then AND and the
             // sub-items in a parenthesis.
             d.rules.Append(item(MSL_RULE_GENERATION, "Region", H))
                 ->AppendSubItem(item(MSL_RULE_ATTRIBUTE, "Coastal", F));
         },
         "{OUTMBRNAMES}\r\n<Link( <GEN(\"Market\",\"Region\") AND  ( <UDA(\"Market\",\"Coastal\")))\r\n",
         " ( @GENMBRS(\"Market\",\"Region\") AND  ( @UDA(\"Market\",\"Coastal\")))"},
        {"OR between two attributes, AND and parentheses", "Market",
         [](CDimInfo& d) {
             // The flags add parentheses inside the group: open_parens puts one before Major and
             // close_parens one after Coastal, so the OR binds before the AND. MATCH takes the
             // head's name, "Lev0,Market", as its first argument, where UDA takes the dimension's.
             // The negation of "B*" shows in the report text and not in the calculation text.
             CConditionItem* head = d.rules.Append(item(MSL_RULE_LEVEL, "Lev0,Market", H));
             head->AppendSubItem(item(MSL_RULE_ATTRIBUTE, "Major", F))->open_parens = 1;
             head->AppendSubItem(item(MSL_RULE_ATTRIBUTE, "Coastal", MSL_LINK_OR))->close_parens = 1;
             head->AppendSubItem(item(MSL_RULE_PATTERN, "B*", MSL_LINK_AND))->not_flag = 1;
         },
         "{OUTMBRNAMES}\r\n<Link( <LEV(\"Market\",\"Lev0,Market\") AND  (( <UDA(\"Market\",\"Major\") OR "
         "<UDA(\"Market\",\"Coastal\")) AND  NOT  <MATCH(\"Lev0,Market\",\"B*\")))\r\n",
         " ( @LEVMBRS(\"Market\",\"Lev0,Market\") AND  (( @UDA(\"Market\",\"Major\") OR "
         "@UDA(\"Market\",\"Coastal\")) AND  @MATCH(\"Lev0,Market\",\"B*\")))"},
        {"negated pattern inside a member", "Market",
         [](CDimInfo& d) {
             // AppendSubItem returns the sub-item it added, so the flag lands on the pattern and
             // not on the member. With a pattern inside, the calculation text is the MATCH term
             // alone, while the report text still joins IDESC of the member to it.
             d.rules.Append(item(MSL_RULE_MEMBER, "North", H))
                 ->AppendSubItem(item(MSL_RULE_PATTERN, "B*", F))
                 ->not_flag = 1;
         },
         "{OUTMBRNAMES}\r\n<Link(  (NOT  <MATCH(\"North\",\"B*\") AND <IDESC(\"North\")))\r\n",
         " (  @MATCH(\"North\",\"B*\"))"},
        {"relationship with a generation inside it", "Market",
         [](CDimInfo& d) {
             // A relationship keeps its own term in front, and the report repeats IDESC of its
             // name inside the group. The calculation text has the name just once, in the leading
             // term.
             d.rules.Append(item(MSL_RULE_RELATIONSHIP, "East", H, 4))
                 ->AppendSubItem(item(MSL_RULE_GENERATION, "Region", F));
         },
         "{OUTMBRNAMES}\r\n<Link( <IDESC(\"East\") AND   (<GEN(\"Market\",\"Region\") AND "
         "<IDESC(\"East\")))\r\n",
         " ( @IDESCENDANTS(\"East\") AND  ( @GENMBRS(\"Market\",\"Region\")))"},
        {"backslashes in member and dimension names", R"(Mar\ket)",
         [](CDimInfo& d) {
             // The report text doubles backslashes in all three names. The calculation text
             // doubles them in the dimension's name and leaves the generation and the member as
             // they are.
             d.rules.Append(item(MSL_RULE_MEMBER, R"(A\B)", H))
                 ->AppendSubItem(item(MSL_RULE_GENERATION, R"(G\1)", F));
         },
         R"({OUTMBRNAMES})"
         "\r\n"
         R"(<Link(  (<GEN("Mar\\ket","G\\1") AND <IDESC("A\\B"))))"
         "\r\n",
         R"( (  (@GENMBRS("Mar\\ket","G\1") AND @IDESCENDANTS("A\B"))))"},
        {"two members", "Time",
         [](CDimInfo& d) {
             // Two members make two lines in the report, but one parenthesised, comma-separated
             // list in the calculation script; a single member, as above, gets no parentheses.
             d.rules.Append(item(MSL_RULE_MEMBER, "A", H));
             d.rules.Append(item(MSL_RULE_MEMBER, "B", H));
         },
         "{OUTMBRNAMES}\r\n\"A\"\r\n\"B\"\r\n", "(\"A\", \"B\")"},
        {"dynamic time series", "Time",
         [](CDimInfo& d) {
             // A dynamic time series has no calculation form. It is not counted there either: "A"
             // comes out without the parentheses that a list of two would have.
             d.rules.Append(item(MSL_RULE_DTS, "H-T-D", H))->AppendSubItem(item(MSL_RULE_LATEST, "Q1", F));
             d.rules.Append(item(MSL_RULE_MEMBER, "A", H));
         },
         "{OUTMBRNAMES}\r\n\"H-T-D\"(\"Q1\")\r\n\"A\"\r\n", "\"A\""},
        {"dynamic time series with two periods", "Time",
         [](CDimInfo& d) {
             // Two periods give two report lines, both repeating the series name; the AND link
             // between them is not written.
             CConditionItem* dts = d.rules.Append(item(MSL_RULE_DTS, "Q-T-D", H));
             dts->AppendSubItem(item(MSL_RULE_LATEST, "Jan", F));
             dts->AppendSubItem(item(MSL_RULE_LATEST, "Feb", MSL_LINK_AND));
         },
         "{OUTMBRNAMES}\r\n\"Q-T-D\"(\"Jan\")\r\n\"Q-T-D\"(\"Feb\")\r\n", ""},
        {"aliases and shared members left out", "Time",
         [](CDimInfo& d) {
             // These settings touch only the report text. OUTALTNAMES takes the place of
             // OUTMBRNAMES, and the lines that switch aliases and shared members are undone after
             // the last member.
             d.use_aliases = 1;
             d.alias_table = "Long Names";
             d.suppress_shared = 1;
             d.rules.Append(item(MSL_RULE_MEMBER, "Jan", H));
         },
         "<SUPSHARE\r\n{OUTALTNAMES}\r\n<OUTALT\r\n<outaltselect \"Long Names\"\r\n\"Jan\"\r\n"
         "<SUPSHAREOFF\r\n<outaltreset\r\n",
         "\"Jan\""},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        // A fresh dimension per row keeps the rules of one case out of the next. Its name is set
        // because the GEN, LEV and UDA terms print it.
        CDimInfo dim;
        dim.name = k.dimension;
        k.fill(dim);
        // Text already in the string must survive, as both functions append to it instead of
        // replacing it.
        std::string report = "kept ";
        ASSERT_EQ(dim.rules.MakeReportSpec(dim, report).code(), 0);
        EXPECT_EQ(report, "kept " + k.report);
        std::string calc = "kept ";
        ASSERT_EQ(dim.rules.MakeCalcScript(dim, calc).code(), 0);
        EXPECT_EQ(calc, "kept " + k.calc);
    }
}

TEST(SelectionText, WordsComeFromTheStringTable) {
    // The spaces are part of the words. " OR" has none after it while " AND " has both, and the
    // exact comparisons above depend on that.
    EXPECT_EQ(load_string(kStrOr), " OR");
    EXPECT_EQ(load_string(kStrAnd), " AND ");
    EXPECT_EQ(load_string(kStrNot), "NOT ");
    EXPECT_EQ(load_string(kStrEscaped), "\\");
    EXPECT_EQ(app().help_file(), "CVNMSL.HLP");
    // The second argument lists the characters to double, here the backslash and the bar, so a\b|c
    // becomes a\\b||c.
    EXPECT_EQ(EscapeBackslashes("a\\b|c", "\\|"), "a\\\\b||c");

    CDimInfo dim;
    dim.name = "Market";
    CConditionItem* head = dim.rules.Append(item(MSL_RULE_GENERATION, "Region", H));
    // The head is negated so that the report needs the NOT word as well as AND.
    head->not_flag = 1;
    head->AppendSubItem(item(MSL_RULE_ATTRIBUTE, "Big", F));

    // Without the AND or the OR word nothing is appended.
    for (bool drop_or : {true, false}) {
        // A new set is loaded on each pass so that exactly one word is absent: OR first, then AND.
        // The rule has no OR link, yet the lack of that word alone is enough to refuse both texts.
        TextWords words = TextWords::load();
        (drop_or ? words.has_or : words.has_and) = false;
        std::string out = "kept";
        EXPECT_EQ(dim.rules.MakeReportSpec(dim, out, words).code(), 1);
        EXPECT_EQ(dim.rules.MakeCalcScript(dim, out, words).code(), 1);
        EXPECT_EQ(out, "kept");
    }
    // Without the negation every item text of the report is empty; the
    // calculation form does not use it.
    TextWords words = TextWords::load();
    words.has_not = false;
    std::string out;
    // Lacking NOT is no error, unlike AND and OR: the result is 0 and the Link frame, the AND and
    // the inner parentheses are still written around the empty texts.
    ASSERT_EQ(dim.rules.MakeReportSpec(dim, out, words).code(), 0);
    EXPECT_EQ(out, "{OUTMBRNAMES}\r\n<Link( AND  ())\r\n");
    out.clear();
    ASSERT_EQ(dim.rules.MakeCalcScript(dim, out, words).code(), 0);
    EXPECT_EQ(out, " ( @GENMBRS(\"Market\",\"Region\") AND  ( @UDA(\"Market\",\"Big\")))");
}

TEST(SelectionText, TextsThroughTheFlatFunctions) {
    MslWorld w;
    MSL_HANDLE m = w.handle();
    // Counted once the handle exists, so the comparison at the end covers just the blocks
    // allocated by the calls below.
    const std::size_t live = w.heap.live_blocks();
    char* text = nullptr;
    ASSERT_EQ(mslGetReportSpecFromDim(m, "Market", &text), 0);
    EXPECT_STREQ(text, "{OUTMBRNAMES}\r\n");
    EXPECT_EQ(CvnFree(w.h, text), 0);
    ASSERT_EQ(mslGetCalcScriptFromDim(m, "Market", &text), 0);
    // A dimension without rules yields an empty string, not a null pointer, and the caller still
    // has to free it.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(CvnFree(w.h, text), 0);

    const char* names[] = {"East", "West"};
    ASSERT_EQ(mslSetListFromDim(m, "Market", names, 2), 0);
    ASSERT_EQ(mslGetReportSpecFromDim(m, "Market", &text), 0);
    EXPECT_STREQ(text, "{OUTMBRNAMES}\r\n\"East\"\r\n\"West\"\r\n");
    EXPECT_EQ(CvnFree(w.h, text), 0);
    ASSERT_EQ(mslGetCalcScriptFromDim(m, "Market", &text), 0);
    EXPECT_STREQ(text, "(\"East\", \"West\")");
    EXPECT_EQ(CvnFree(w.h, text), 0);
    // By index, as the dialogs ask.
    ASSERT_EQ(find_object(m)->GetReportSpec(3u, &text).code(), 0);
    EXPECT_STREQ(text, "{OUTMBRNAMES}\r\n\"East\"\r\n\"West\"\r\n");
    EXPECT_EQ(CvnFree(w.h, text), 0);

    // Cleared so that the null check at the end proves that none of the failing calls stored a
    // pointer.
    text = nullptr;
    // Dimension names are matched with case: "market" gets the same 33 as an unknown name or an
    // index past the last dimension. A null result pointer gets 2 instead.
    EXPECT_EQ(mslGetReportSpecFromDim(m, "market", &text), 33);
    EXPECT_EQ(mslGetCalcScriptFromDim(m, "Nowhere", &text), 33);
    EXPECT_EQ(find_object(m)->GetReportSpec(5u, &text).code(), 33);
    EXPECT_EQ(mslGetReportSpecFromDim(m, "Market", nullptr), 2);
    // The allocator's failure comes back as it is; nothing is handed out.
    w.heap.fail_at(1, 1130203);
    EXPECT_EQ(mslGetReportSpecFromDim(m, "Market", &text), 1130203);
    // Armed again so that the calculation script's first allocation fails too, with the same
    // status.
    w.heap.fail_at(1, 1130203);
    EXPECT_EQ(mslGetCalcScriptFromDim(m, "Market", &text), 1130203);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(w.heap.live_blocks(), live);
}

}  // namespace
}  // namespace cvn::msl::test
