// What a member selection asks of the server, through the client API's
// public calls against the test server on loopback: member-selection
// reports (CvnReport and CvnGetString) with their exact output, member
// searches and dynamic-time-series members (otlGetSrvMbrs, query types 11,
// 12 and 15), dimension tags (CvnGetDimensionInfo), share options and the
// object listing of every database of an application.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi_outline_query.h"

namespace cvn::test {
namespace {

namespace ts = cvn::testserver;

// The constructor uses this one constant twice, as the server's password for admin and for the
// login, so the two cannot drift apart.
constexpr const char* kPassword = "Pw-select-7";
constexpr std::int32_t kReportRefused = 1051070;  // the test server's refusal of a report
constexpr std::int32_t kUnknownMember = 1051060;  // the test server's refusal of a name

// A small outline for the share options, shared members and letter case:
// Plan compares member names with letter case, Fold folds it.
constexpr std::string_view kSmallData = R"(
user admin access=3 password-default=unused
application Acme
database Acme Plan case-sensitive
database Acme Fold
aliastable Acme Plan Default
aliastable Acme Fold Default
dimension Acme Plan Geo sparse
  World
    North alias.Default=Nord
      Oslo share=1
      Bergen share=2
    South
      Rome share=4
      Oslo share=3
      Nice share=5
      Odd share=6
dimension Acme Plan Year dense time
  H1
    Q1
dts Acme Plan H-T-D 2
dimension Acme Fold Geo sparse
  World
    North alias.Default=Nord
      Oslo
      Bergen
    South
      Rome
      Oslo share=3
)";

// An API world whose agent is an in-process test server (the shipped
// sample, or `data`), logged in as admin with Acme:`db` active.
class SelectionWorld : public ApiWorld {
public:
    // An empty `data` keeps the shipped sample outline. `item_bytes` caps the length of each
    // string the server hands out for a report, and `db` names the database made active at login,
    // so it must exist in the chosen outline.
    explicit SelectionWorld(std::string_view data = {}, std::size_t item_bytes = 1000,
                            const char* db = "Plan") {
        ts::ServerOptions o;
        o.passwords.passwords = {{"admin", kPassword}};
        o.report_item_bytes = item_bytes;
        // The server takes its outline as a file path, so the text has to be on disk and its path
        // in the options before the server is built from them.
        if (!data.empty()) {
            files_.write("data.txt", data);
            o.data_file = files_.file("data.txt");
        }
        server_ = std::make_unique<ts::Server>(o);
        std::string error;
        // EXPECT is used because gtest's ASSERT macros return from the enclosing function and
        // cannot be used in a constructor. After a failed start the login below is still
        // attempted.
        EXPECT_TRUE(server_->start(error)) << error;
        ctx = start_and_login(server_->agent_port(), kPassword, "Acme", db, h);
    }

    // The destructor body runs before the members are destroyed, so `end_all` still has a running
    // server to talk to.
    ~SelectionWorld() { end_all(); }
    ts::Server& server() { return *server_; }

    // Runs a report with output and joins its strings; `status` receives
    // the first failure (of CvnReport or of a read), `sizes` the length of
    // each string.
    std::string report(const std::string& script, std::int32_t* status = nullptr,
                       std::vector<std::size_t>* sizes = nullptr) {
        std::string joined;
        // The second argument asks for output. If the call is refused the loop is not entered, and
        // the caller gets an empty string with the refusal in `status`.
        std::int32_t rc = CvnReport(ctx, 1, 0, script.c_str());
        while (rc == 0) {
            char* s = nullptr;
            rc = CvnGetString(ctx, &s);
            // A null string with result 0 is the normal end of the output and leaves `status` at
            // 0. A nonzero result ends the loop too, but is passed on as the failure, together
            // with the text joined so far.
            if (rc != 0 || s == nullptr) break;
            joined += s;
            if (sizes) sizes->push_back(std::strlen(s));
            // The string belongs to the API instance, so it is given back through `h`, after its
            // text and length have been taken.
            EXPECT_EQ(CvnFree(h, s), 0);
        }
        if (status) *status = rc;
        return joined;
    }

    // A member query; the names of the members returned, and the server's
    // total in `total`.
    std::vector<std::string> query(const CvnMemberQuery& query, std::uint32_t* total = nullptr,
                                   std::vector<CvnMemberInfo>* infos = nullptr,
                                   std::vector<std::string>* second_aliases = nullptr) {
        // The call takes a pointer it can write through, and the total is read back from the same
        // structure. Working on a copy keeps the caller's query unchanged, so a table of const
        // cases can be passed in.
        CvnMemberQuery q = query;
        CvnSrvMember* first = nullptr;
        // The application and database names are fixed here. The letter-case test runs this with
        // Fold active and expects Fold's members, so the result is expected to follow the database
        // chosen at login.
        EXPECT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), 0);
        std::vector<std::string> names;
        std::uint32_t n = 0;
        // Names and records are copied out of the linked list because it is freed before this
        // method returns. `n` counts the nodes, since the free call needs their number.
        for (const CvnSrvMember* m = first; m != nullptr; m = m->next, ++n) {
            names.emplace_back(m->info.head.name);
            if (infos) infos->push_back(m->info);
            // Entry 1 is the second alias table, which is LongNames in the sample outline. A
            // missing alias is a null pointer, which must not reach a std::string constructor, so
            // it becomes the text "(null)".
            if (second_aliases)
                second_aliases->emplace_back(m->aliases[1].alias ? m->aliases[1].alias : "(null)");
        }
        // The total is read as four raw bytes from an otherwise unnamed part of the query
        // structure, so this has to come after the call has filled it.
        if (total) std::memcpy(total, q.gap340, 4);
        EXPECT_EQ(otlFreeSrvMbrs(ctx, n, first), 0);
        return names;
    }

    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = nullptr;

private:
    // Declared before `server_` so that it is destroyed after it: members go in reverse order, and
    // the server's data file lies in this directory.
    TempDir files_;
    std::unique_ptr<ts::Server> server_;
};

CvnMemberQuery make_query(std::uint32_t type, std::uint32_t options, const char* dimension, const char* arg1,
                          const char* arg2 = "", const char* member = "") {
    // Value initialisation zeroes all fields, so whatever a test does not set goes out as zero or
    // an empty text. The copies below do not check lengths, so each text must fit its field with
    // its terminator.
    CvnMemberQuery q{};
    std::strcpy(q.member, member);
    q.query_type = type;
    q.options = options;
    std::strcpy(q.dimension, dimension);
    std::strcpy(q.arg1, arg1);
    std::strcpy(q.arg2, arg2);
    return q;
}

// A member-selection report as the selection library builds it: the head,
// the column dimensions, the body and the closing "!".
std::string selection_script(const std::string& body,
                             const std::string& columns = R"("Time","Accounts","Item","Version")") {
    // `columns` goes between the parentheses as it stands, so the caller supplies quotes and
    // commas, and an empty text gives "<COL()". The "!" is put directly after the body, which is
    // why each body ends with its own line break.
    return "{SUPHEADING} {NOINDENTGEN} {TABDELIM}\r\n<COL(" + columns + ")\r\n" + body + "!";
}

// Output lines: each name followed by the data column.
std::string lines(std::initializer_list<const char*> names) {
    // For example, `lines({"East"})` gives "East", a tab, "#Missing" and a line feed. The scripts
    // use CR LF, but the expected output has LF alone.
    std::string out;
    for (const char* n : names) out += std::string(n) + "\t#Missing\n";
    return out;
}

// ---- reports --------------------------------------------------------------

TEST(SelectionReport, ScriptsGiveTheirMemberLines) {
    struct Case {
        const char* name;
        std::string body;
        std::string want;
    };
    // Members selected by one link come in outline order, not in the order of the terms. In "AND
    // binds tighter than OR" the second half yields Boston, Miami and Seattle, and the Major
    // members North and West are merged in: North, Boston, Miami, West, Seattle. Were OR applied
    // first, the generation 4 condition would drop North and West. Separate lines of a body are
    // evaluated one after another without merging, so Jan followed by the children of Qtr1 lists
    // Jan twice.
    const Case kCases[] = {
        {"one member", "{OUTMBRNAMES}\r\n\"East\"\r\n", lines({"East"})},
        {"children", "{OUTMBRNAMES}\r\n<Link( <CHILD(\"East\"))\r\n", lines({"Atlanta", "Philadelphia"})},
        {"member and children", "{OUTMBRNAMES}\r\n<Link( <ICHILD(\"East\"))\r\n",
         lines({"East", "Atlanta", "Philadelphia"})},
        {"descendants", "{OUTMBRNAMES}\r\n<Link( <DESC(\"North\"))\r\n", lines({"Boston", "Chicago"})},
        {"member and descendants", "{OUTMBRNAMES}\r\n<Link( <IDESC(\"Qtr2\"))\r\n",
         lines({"Qtr2", "Apr", "May", "Jun"})},
        {"not a relationship", "{OUTMBRNAMES}\r\n<Link(NOT  <DESC(\"Market\"))\r\n",
         lines({"Region", "Market"})},
        {"generation below an anchor",
         "{OUTMBRNAMES}\r\n<Link( (<GEN(\"Region\",\"Gen4,Region\") AND <IDESC(\"North\")))\r\n",
         lines({"Boston", "Chicago"})},
        {"named generation", "{OUTMBRNAMES}\r\n<Link( <GEN(\"Time\",\"Quarters\"))\r\n", lines({"Year"})},
        {"named level below an anchor",
         "{OUTMBRNAMES}\r\n<Link( (<LEV(\"Time\",\"Months\") AND <IDESC(\"Qtr3\")))\r\n",
         lines({"Jul", "Aug", "Sep"})},
        {"default level name", "{OUTMBRNAMES}\r\n<Link( <LEV(\"Region\",\"Lev1,Region\"))\r\n",
         lines({"North", "South", "East", "West"})},
        {"attribute below an anchor",
         "{OUTMBRNAMES}\r\n<Link( (<UDA(\"Region\",\"Coastal\") AND <IDESC(\"South\")))\r\n",
         lines({"Miami"})},
        {"pattern below a member", "{OUTMBRNAMES}\r\n<Link( <MATCH(\"Market\",\"*a*\"))\r\n",
         lines({"Market", "Chicago", "Dallas", "Miami", "East", "Atlanta", "Philadelphia", "Seattle"})},
        {"pattern in a generation", "{OUTMBRNAMES}\r\n<Link( <MATCH(\"Months\",\"?u*\"))\r\n",
         lines({"Jun", "Jul", "Aug"})},
        {"negated pattern below an anchor",
         "{OUTMBRNAMES}\r\n<Link( (NOT  <MATCH(\"North\",\"B*\") AND <IDESC(\"North\")))\r\n",
         lines({"North", "Chicago"})},
        // Generation head with an OR of two attributes: " AND " then " ("
        // and the sub-items joined by " OR" and their own leading blank.
        {"AND then OR spacing",
         "{OUTMBRNAMES}\r\n<Link( <GEN(\"Region\",\"Gen3,Region\") AND  ( <UDA(\"Region\",\"Major\") OR "
         "<UDA(\"Region\",\"Coastal\")))\r\n",
         lines({"North", "West"})},
        {"AND binds tighter than OR",
         "{OUTMBRNAMES}\r\n<Link( <UDA(\"Region\",\"Major\") OR <UDA(\"Region\",\"Coastal\") AND "
         "<GEN(\"Region\",\"Gen4,Region\"))\r\n",
         lines({"North", "Boston", "Miami", "West", "Seattle"})},
        {"nested parentheses",
         "{OUTMBRNAMES}\r\n<Link(((<CHILD(\"North\") OR <CHILD(\"South\")) AND NOT "
         "(<UDA(\"Region\",\"Coastal\"))))\r\n",
         lines({"Chicago", "Dallas"})},
        {"conditions in turn, duplicates kept", "{OUTMBRNAMES}\r\n\"Jan\"\r\n<Link( <CHILD(\"Qtr1\"))\r\n",
         lines({"Jan", "Jan", "Feb", "Mar"})},
        {"aliases of the selected table",
         "{OUTALTNAMES}\r\n<OUTALT\r\n<outaltselect \"Default\"\r\n<Link( "
         "<ICHILD(\"Qtr1\"))\r\n<outaltreset\r\n",
         lines({"Q1", "Jan", "Feb", "Mar"})},
        {"aliases of a second table, names where none",
         "{OUTALTNAMES}\r\n<OUTALT\r\n<outaltselect \"LongNames\"\r\n<Link( "
         "<ICHILD(\"Qtr1\"))\r\n\"Qtr2\"\r\n"
         "<outaltreset\r\n\"Qtr1\"\r\n",
         lines({"First Quarter", "January", "Feb", "Mar", "Qtr2", "Qtr1"})},
        {"preview", "\n<PREVIEW\r\n{OUTMBRNAMES}\r\n\"Plan\"\r\n", lines({"Plan"})},
        {"dynamic time series", "{OUTMBRNAMES}\r\n\"Q-T-D\"(\"May\")\r\n\"Y-T-D\"(\"Jun\")\r\n\"Y-T-D\"\r\n",
         lines({"Q-T-D(May)", "Y-T-D(Jun)", "Y-T-D"})},
        {"dynamic time series with aliases",
         "{OUTALTNAMES}\r\n<OUTALT\r\n<outaltselect \"LongNames\"\r\n\"Q-T-D\"(\"Jan\")\r\n<outaltreset\r\n",
         lines({"Quarter to Date(January)"})},
    };
    SelectionWorld w;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts at a value other than the expected one, so the check for 0 shows that the report
        // really set it.
        std::int32_t status = -1;
        EXPECT_EQ(w.report(selection_script(c.body), &status), c.want);
        EXPECT_EQ(status, 0);
    }
}

TEST(SelectionReport, SharedMembersBackslashesAndEmptyColumns) {
    SelectionWorld w;
    {
        // Boston again under East as a shared member, and a member whose
        // name holds a backslash.
        auto m = w.server().model();
        // The model is changed in place, so this must be a reference. Index 2 is Region, after
        // Time and Accounts. The block around these lines releases the model handle before the
        // first report is run.
        ts::Dimension& region = m->find_database("Acme", "Plan")->dimensions[2];
        ts::Member shared{"Boston", {}, {}, {}};
        shared.texts.share = ts::kShareSharedMember;
        // Children 2 and 3 of the top member are East and West, after North and South. The
        // additions go to the end, so the shared Boston is expected after Atlanta and
        // Philadelphia.
        region.members[0].children[2].children.push_back(shared);
        region.members[0].children[3].children.push_back(ts::Member{"Dock\\Yard", {}, {}, {}});
    }
    struct Case {
        const char* name;
        std::string script;
        std::string want;
    };
    // The first two cases expect the same text for different reasons. Without suppression Boston
    // comes from the children of East. With <SUPSHARE that entry is dropped, and the Boston line
    // comes from the separate request by name. In the backslash case the script itself holds two
    // backslashes and the output one.
    const Case kCases[] = {
        {"shared member listed", selection_script("{OUTMBRNAMES}\r\n<Link( <CHILD(\"East\"))\r\n"),
         lines({"Atlanta", "Philadelphia", "Boston"})},
        {"shared member suppressed",
         selection_script(
             "<SUPSHARE\r\n{OUTMBRNAMES}\r\n<Link( <CHILD(\"East\"))\r\n\"Boston\"\r\n<SUPSHAREOFF\r\n"),
         lines({"Atlanta", "Philadelphia", "Boston"})},
        {"backslash doubled in quotes", selection_script("{OUTMBRNAMES}\r\n\"Dock\\\\Yard\"\r\n"),
         lines({"Dock\\Yard"})},
        {"empty column list", selection_script("{OUTMBRNAMES}\r\n\"Seattle\"\r\n", ""), lines({"Seattle"})},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::int32_t status = -1;
        EXPECT_EQ(w.report(c.script, &status), c.want);
        EXPECT_EQ(status, 0);
    }
}

TEST(SelectionReport, RefusesWhatTheDatabaseLacksAndSyntaxOutsideTheForm) {
    // The cases are of two kinds: names that the sample outline lacks, and text that breaks the
    // report form. H-T-D belongs to the first, as it is defined in the small outline but not in
    // the sample. The last script is written out by hand because `selection_script` would add the
    // closing "!".
    const std::pair<const char*, std::string> kCases[] = {
        {"unknown member", selection_script("{OUTMBRNAMES}\r\n\"Nowhere\"\r\n")},
        {"unknown member in a term", selection_script("<Link( <CHILD(\"Nowhere\"))\r\n")},
        {"unknown column dimension", selection_script("\"Jan\"\r\n", "\"Time\",\"Colour\"")},
        {"unknown generation", selection_script("<Link( <GEN(\"Region\",\"Cities\"))\r\n")},
        {"unknown alias table", selection_script("<outaltselect \"French\"\r\n\"Jan\"\r\n")},
        {"unknown dynamic time series", selection_script("\"H-T-D\"(\"Jan\")\r\n")},
        {"bare member name", selection_script("Jan\r\n")},
        {"unclosed link", selection_script("<Link( <CHILD(\"East\")\r\n")},
        {"other command", selection_script("<SORTASC\r\n\"Jan\"\r\n")},
        {"no closing bang", "{SUPHEADING} {NOINDENTGEN} {TABDELIM}\r\n<COL()\r\n\"Jan\"\r\n"},
    };
    SelectionWorld w;
    for (const auto& [name, script] : kCases) {
        SCOPED_TRACE(name);
        std::int32_t status = 0;
        // A refused report must deliver no text at all, not even for the parts that came before
        // the error.
        EXPECT_EQ(w.report(script, &status), "");
        EXPECT_EQ(status, kReportRefused);
    }
    // Each refusal reached the message callback once.
    const auto numbers = w.capture.numbers();
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), static_cast<std::uint32_t>(kReportRefused)),
              static_cast<std::ptrdiff_t>(std::size(kCases)));
    // Without output the refusal comes from CvnReport itself; other scripts
    // keep the echo.
    EXPECT_EQ(CvnReport(w.ctx, 0, 0, selection_script("\"Nowhere\"\r\n").c_str()), kReportRefused);
    // The same <SORTASC command is refused above when it stands behind the selection head. Here
    // there is no such head, so the script comes back as text with its line feeds removed.
    EXPECT_EQ(w.report("<SORTASC (Region)\nEast\n!\n"), "<SORTASC (Region)East!");
}

TEST(SelectionReport, ItemSizesDoNotChangeTheJoinedText) {
    const std::string script =
        selection_script("{OUTMBRNAMES}\r\n<Link( <IDESC(\"Market\"))\r\n\"Y-T-D\"(\"Jun\")\r\n");
    std::string first;
    // The full text has 230 bytes. Items of 7 bytes give 32 full strings and a last one of 6,
    // items of 1 byte split it at each character, and 1000 bytes hold it in a single string.
    for (std::size_t bytes : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        SCOPED_TRACE(bytes);
        SelectionWorld w({}, bytes);
        std::vector<std::size_t> sizes;
        std::int32_t status = -1;
        const std::string text = w.report(script, &status, &sizes);
        EXPECT_EQ(status, 0);
        // The checks below read the last element, which does not exist in an empty list, so the
        // test has to stop here in that case.
        ASSERT_FALSE(sizes.empty());
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], bytes);
        EXPECT_LE(sizes.back(), bytes);
        // The first size run sets the reference text, and the later sizes are compared with it.
        if (first.empty()) first = text;
        EXPECT_EQ(text, first);
    }
    EXPECT_EQ(first.size(), 230u);
    // The first line is 16 bytes long: 6 for the name, 1 for the tab, 8 for "#Missing" and 1 for
    // the line feed.
    EXPECT_EQ(first.substr(0, 16), "Market\t#Missing\n");
}

TEST(SelectionReport, LetterCaseFollowsTheOutline) {
    const std::string script = selection_script("\"oslo\"\r\n", "\"Year\"");
    {
        SelectionWorld w(kSmallData);
        std::int32_t status = 0;
        EXPECT_EQ(w.report(script, &status), "");
        EXPECT_EQ(status, kReportRefused) << "the case-sensitive outline has no oslo";
    }
    // This world starts after the block above has shut down the first one.
    SelectionWorld w(kSmallData, 1000, "Fold");
    std::int32_t status = -1;
    // The column list is empty because Fold has no Year dimension, and naming an unknown column
    // would be refused. Fold holds Oslo twice, once as a shared member, yet a request by name
    // gives one line.
    EXPECT_EQ(w.report(selection_script("\"oslo\"\r\n", ""), &status), lines({"Oslo"}));
    EXPECT_EQ(status, 0);
}

// ---- member searches and dynamic-time-series members ----------------------

TEST(MemberSearch, QueriesByNameAliasAndPattern) {
    struct Case {
        const char* name;
        CvnMemberQuery query;
        std::vector<std::string> want;
    };
    // Type 11 looks for one whole name, and option 4 extends it to aliases. Type 12 matches a
    // pattern against names (1), aliases (4) or both (5), and a pattern without wildcards must
    // equal the whole name, so "Bost" finds nothing. It accepts two layouts: the dimension in its
    // own field with the pattern in the first text, or both in the two texts. An alias match still
    // returns the member name: "Q?" fits Q1 but gives Qtr1.
    const Case kCases[] = {
        {"11 by name", make_query(11, 4, "Region", "Boston"), {"Boston"}},
        {"11 folded case", make_query(11, 0, "Region", "boston"), {"Boston"}},
        {"11 by alias", make_query(11, 4, "Accounts", "Sales"), {"Revenue"}},
        {"11 alias without option 4", make_query(11, 0, "Accounts", "Sales"), {}},
        {"11 no dimension", make_query(11, 4, "", "Jan"), {"Jan"}},
        {"11 member of another dimension", make_query(11, 4, "Region", "Jan"), {}},
        {"11 miss", make_query(11, 4, "Region", "Nowhere"), {}},
        {"12 find layout", make_query(12, 1, "Region", "*o*"), {"North", "Boston", "Chicago", "South"}},
        {"12 first and second text",
         make_query(12, 1, "", "Region", "*o*"),
         {"North", "Boston", "Chicago", "South"}},
        {"12 one character", make_query(12, 1, "Region", "?a*"), {"Market", "Dallas", "East"}},
        {"12 second layout, one character",
         make_query(12, 1, "", "Region", "?a*"),
         {"Market", "Dallas", "East"}},
        {"12 without wildcards", make_query(12, 1, "Region", "Bost"), {}},
        {"12 exact", make_query(12, 1, "Region", "boston"), {"Boston"}},
        {"12 aliases", make_query(12, 4, "Time", "Q?"), {"Qtr1", "Qtr2", "Qtr3", "Qtr4"}},
        {"12 names only", make_query(12, 1, "Time", "Q?"), {}},
        {"12 names and aliases", make_query(12, 5, "Time", "*Year"), {"Year"}},
        {"12 miss", make_query(12, 1, "Item", "Z*"), {}},
        {"15 dynamic time series", make_query(15, 1, "", ""), {"Y-T-D", "Q-T-D"}},
    };
    SelectionWorld w;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::uint32_t total = 99;
        EXPECT_EQ(w.query(c.query, &total), c.want);
        // The server's own total must agree with the number of list entries, including 0 for a
        // search that finds nothing.
        EXPECT_EQ(total, c.want.size());
    }
}

TEST(MemberSearch, DynamicTimeSeriesMembersCarryGenerationAndAliases) {
    SelectionWorld w;
    std::vector<CvnMemberInfo> infos;
    std::vector<std::string> long_names;
    EXPECT_EQ(w.query(make_query(15, 1, "", ""), nullptr, &infos, &long_names),
              (std::vector<std::string>{"Y-T-D", "Q-T-D"}));
    // Stops the test before the fixed indexes below if the number of members is wrong.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(val(infos[0].head.generation), 2);
    EXPECT_EQ(val(infos[1].head.generation), 3);
    EXPECT_EQ(val(infos[1].head.level), 0);
    EXPECT_EQ(long_names, (std::vector<std::string>{"(null)", "Quarter to Date"}));
}

TEST(MemberSearch, CaseSensitiveOutlineAgainstTheFoldedOne) {
    struct Case {
        const char* name;
        CvnMemberQuery query;
        std::vector<std::string> in_plan;  // case-sensitive
        std::vector<std::string> in_fold;
    };
    // Pattern searches return shared members as well, so "O*" gives Oslo twice, while the exact
    // search gives it once. Odd appears for Plan alone because Fold does not have that member.
    const Case kCases[] = {
        {"11 other case", make_query(11, 4, "Geo", "oslo"), {}, {"Oslo"}},
        {"11 same case", make_query(11, 4, "Geo", "Oslo"), {"Oslo"}, {"Oslo"}},
        {"11 alias other case", make_query(11, 4, "Geo", "NORD"), {}, {"North"}},
        {"12 pattern other case", make_query(12, 1, "Geo", "o*"), {}, {"Oslo", "Oslo"}},
        {"12 pattern same case", make_query(12, 1, "Geo", "O*"), {"Oslo", "Oslo", "Odd"}, {"Oslo", "Oslo"}},
    };
    for (const char* db : {"Plan", "Fold"}) {
        SelectionWorld w(kSmallData, 1000, db);
        CvnOutlineInfo* info = nullptr;
        // ASSERT, because `info` is dereferenced on the next line and is of no use after a
        // failure.
        ASSERT_EQ(otlGetSrvOutlineInfo(w.ctx, "Acme", db, &info), 0);
        EXPECT_EQ(val(info->case_sensitive), std::strcmp(db, "Plan") == 0 ? 1 : 0);
        EXPECT_EQ(otlFreeSrvOutlineInfo(w.ctx, info), 0);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(db) + ": " + c.name);
            EXPECT_EQ(w.query(c.query), std::strcmp(db, "Plan") == 0 ? c.in_plan : c.in_fold);
        }
    }
}

TEST(MemberSearch, UnknownDimensionIsRefused) {
    SelectionWorld w;
    // Both ways of naming the dimension are tried. An unknown dimension is an error, unlike an
    // unknown member in a known dimension, which gives an empty result.
    for (const CvnMemberQuery& q :
         {make_query(11, 4, "Colour", "Red"), make_query(12, 1, "", "Colour", "R*")}) {
        // Elements of an initializer list are const, and the call needs a query it can write to.
        CvnMemberQuery query = q;
        CvnSrvMember* first = nullptr;
        EXPECT_EQ(otlGetSrvMbrs(w.ctx, "Acme", "Plan", &query, &first), kUnknownMember);
        EXPECT_EQ(first, nullptr);
    }
}

// ---- dimension tags, share options, object listing -------------------------

TEST(OutlineSettings, DimensionTagsAtByteEightySeven) {
    SelectionWorld w;
    std::uint32_t count = 0;
    CvnDimInfo* list = nullptr;
    ASSERT_EQ(CvnGetDimensionInfo(w.ctx, nullptr, &count, &list), 0);
    // The loop below uses `count` to index the five expected entries, so a larger number must stop
    // the test here.
    ASSERT_EQ(count, 5u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
    const std::pair<const char*, std::uint16_t> kWant[] = {
        {"Time", 3}, {"Accounts", 1}, {"Region", 0}, {"Item", 0}, {"Version", 0}};
    for (std::size_t i = 0; i < count; ++i) {
        // Records are read by byte offset, 177 bytes apart, which checks the binary layout
        // independently of the structure's declaration. Region, at index 2, starts at byte 354.
        const std::uint8_t* rec = bytes + 177 * i;
        SCOPED_TRACE(kWant[i].first);
        EXPECT_STREQ(reinterpret_cast<const char*>(rec), kWant[i].first);
        // The tag is a 16-bit value with its low byte first, put together from single bytes so
        // that alignment and the machine's byte order do not matter.
        EXPECT_EQ(rec[87] | (rec[88] << 8), kWant[i].second);
    }
    EXPECT_EQ(CvnFree(w.h, list), 0);
}

TEST(OutlineSettings, ShareOptionsInTheMemberRecord) {
    SelectionWorld w(kSmallData);
    std::vector<CvnMemberInfo> infos;
    // Type 2 takes its starting member from the member field. The result holds everything below
    // World in outline order, without World itself.
    const auto names = w.query(make_query(2, 0, "", "", "", "World"), nullptr, &infos);
    EXPECT_EQ(names,
              (std::vector<std::string>{"North", "Oslo", "Bergen", "South", "Rome", "Oslo", "Nice", "Odd"}));
    std::vector<std::uint16_t> shares;
    for (const CvnMemberInfo& i : infos) shares.push_back(val(i.head.storage));
    // These are the share= values of the small outline in the same order, with 0 for North and
    // South, which set none. The two Oslo entries differ: 1 under North and 3 under South.
    EXPECT_EQ(shares, (std::vector<std::uint16_t>{0, 1, 2, 0, 4, 3, 5, 6}));
    // The shared Oslo has no children of its own; a look-up by name finds
    // the regular one.
    EXPECT_EQ(val(infos[5].child_count), 0u);
    // `query` appends to the vector, so the eight earlier records have to go before it is used
    // again.
    infos.clear();
    EXPECT_EQ(w.query(make_query(11, 0, "Geo", "Oslo"), nullptr, &infos), (std::vector<std::string>{"Oslo"}));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(val(infos[0].head.storage), 1);
}

TEST(ObjectListing, EmptyDatabaseListsEveryDatabaseOfTheApplication) {
    SelectionWorld w;
    {
        // Budget is added to the running server's model so that the application has a second
        // database, and each database gets one stored selection. The handle is released at the end
        // of the block, before the listings are requested.
        auto m = w.server().model();
        ts::Database budget;
        budget.name = "Budget";
        m->find_application("Acme")->databases.push_back(budget);
        m->objects.push_back(ts::StoredObject{CVN_OBJ_SELECTION, "Acme", "Plan", "Regions", {}, {}});
        m->objects.push_back(ts::StoredObject{CVN_OBJ_SELECTION, "Acme", "Budget", "Months", {}, {}});
    }
    // The lambda returns a value, so it can use EXPECT but not ASSERT. Names are copied before the
    // array is freed, and the null check covers a listing that returned no array.
    auto names = [&](const char* db) {
        std::uint16_t count = 0;
        CvnObjectInfo* list = nullptr;
        EXPECT_EQ(CvnListObjects(w.ctx, CVN_OBJ_SELECTION, "Acme", db, &count, &list), 0);
        std::vector<std::string> out;
        for (std::uint16_t i = 0; i < count; ++i) out.emplace_back(list[i].name);
        if (list != nullptr) {
            EXPECT_EQ(CvnFree(w.h, list), 0);
        }
        return out;
    };
    // An empty database name widens the listing to both databases, in the order the objects were
    // stored. Naming Plan must leave out the Months selection of Budget.
    EXPECT_EQ(names(""), (std::vector<std::string>{"Regions", "Months"}));
    EXPECT_EQ(names("Plan"), (std::vector<std::string>{"Regions"}));
}

}  // namespace
}  // namespace cvn::test
