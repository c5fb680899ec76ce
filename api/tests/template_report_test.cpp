// Template-mode report scripts ("<SETUP" ... "0") and template sends
// through the report and update calls against the test server on loopback:
// the answers' exact texts, zooms, the ROW command, refusals, locks and
// stored cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"

namespace {

using cvn::test::val;

// An API world logged in as admin with Acme/Plan active on an in-process
// test server whose report output comes in items of `item_bytes`.
class TemplateWorld : public cvn::test::ApiWorld {
public:
    // Takes the item size as a parameter because it is fixed when server_ is built; a test that
    // wants another size needs a new world.
    explicit TemplateWorld(std::size_t item_bytes = 1000) : server_(options(item_bytes)) {
        std::string error;
        // EXPECT rather than ASSERT, since ASSERT returns from the enclosing function and cannot
        // be used in a constructor. A failed start is recorded and the login below is still tried.
        EXPECT_TRUE(server_.start(error)) << error;
        // The port is asked for after start(). The login returns the context and delivers the
        // instance in h, which later frees what the API hands out.
        ctx = start_and_login(server_.agent_port(), kPassword, "Acme", "Plan", h);
    }

    // Runs a script with the report stream; the answer's strings joined.
    // `status` receives the first failing call's number (0 when none).
    std::string report(const std::string& script, std::uint8_t output = 1, std::uint8_t lock = 0,
                       std::int32_t* status = nullptr) {
        // Each later call runs only while rc is 0, so the first failing status survives to the
        // end. With output 0 the reading loop is skipped and the result is empty.
        std::int32_t rc = CvnBeginReport(ctx, output, lock);
        if (rc == 0) rc = CvnSendString(ctx, script.c_str());
        if (rc == 0) rc = CvnEndReport(ctx);
        std::string out;
        while (rc == 0 && output != 0) {
            char* s = nullptr;
            rc = CvnGetString(ctx, &s);
            // A null string with status 0 is the normal end of the answer. On an error the loop
            // stops as well, and the text read so far is still returned.
            if (rc != 0 || s == nullptr) break;
            out += s;
            EXPECT_EQ(CvnFree(h, s), 0);
        }
        // A caller that passes status takes over the check, so an expected refusal does not fail
        // the test. Without it, any nonzero status fails here and shows the script.
        if (status != nullptr)
            *status = rc;
        else
            EXPECT_EQ(rc, 0) << script;
        return out;
    }

    std::vector<CvnLockInfo> locks() {
        std::uint16_t count = 0;
        CvnLockInfo* list = nullptr;
        EXPECT_EQ(CvnListLocks(ctx, "Acme", "Plan", &count, &list), 0);
        // The entries are copied before the API's list is freed. With no locks, a null list plus a
        // count of 0 is a valid empty range.
        std::vector<CvnLockInfo> out(list, list + count);
        if (list != nullptr) {
            EXPECT_EQ(CvnFree(h, list), 0);
        }
        return out;
    }

    // A lock of another login (the viewer's) on blocks given by their
    // sparse members (Region|Item|Version, lower case).
    void lock_for_viewer(std::vector<std::string> blocks) {
        auto m = server_.model();
        // Put straight into the server's model, so the viewer needs no login. The braces evaluate
        // left to right: blocks.size() is read before blocks is moved away, and the two must stay
        // in that order.
        m->locks.push_back(cvn::testserver::DataLock{
            "Acme", "Plan", "viewer", static_cast<std::uint16_t>(blocks.size()), 999, 0, std::move(blocks)});
    }

    cvn::testserver::Server& server() { return server_; }

    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = nullptr;
    // Used both for the server's password table and for the login, so the two cannot drift apart.
    static constexpr const char* kPassword = "Pw-admin-4711";

private:
    // Static because it runs in the constructor's initializer list, before server_ exists.
    static cvn::testserver::ServerOptions options(std::size_t item_bytes) {
        cvn::testserver::ServerOptions o;
        o.passwords.passwords = {{"admin", kPassword}};
        o.report_item_bytes = item_bytes;
        return o;
    }
    cvn::testserver::Server server_;
};

// The setup section as a sheet sends it, with extra words before <END.
std::string setup(const std::string& words = {}) {
    // The extra words are pasted in unchanged and need their own trailing space, or they would run
    // into <ACCON, as in setup("<NODATA ").
    return "<SETUP { Tabdelimit } <QuoteMbrNames { IndentGen 0 } { deci 13 } " + words + "<ACCON <END  ";
}

// A sheet's text as the spreadsheet layer writes it for a retrieve: page
// row, column header row, data rows ended by " !".
std::string sheet(const std::string& page, const std::vector<std::string>& columns,
                  const std::vector<std::string>& rows) {
    // The last tab already opens the column row, leaving the cell above the row names empty. Names
    // go in as given, so callers add quotes themselves. For example, sheet("Actual", {"Qtr1"},
    // {"Boston"}) gives "\tActual\t\t\r\n\tQtr1\t\r\nBoston\t !\r\n".
    std::string s = "\t" + page + "\t\t\r\n\t";
    for (const std::string& c : columns) s += c + "\t";
    s += "\r\n";
    for (const std::string& r : rows) s += r + "\t !\r\n";
    return s;
}

// A std::string, not a literal, so that it can be joined with + to a literal on its left. The
// trailing space separates it from the sheet that follows.
const std::string kBostonChicago = "<ROW(\"Boston\",\"Chicago\") ";

// Profit (Revenue - Cost) of Products in Actual, by the sample's values.
constexpr const char* kBoston = "\t-28991\t-18000\n";
// Both constants hold what follows the member's name in a row: Qtr1, Qtr2 and the line end.
// North's Qtr1 in the indent cases is the sum of the two, -28991 - 18000 = -46991.
constexpr const char* kChicago = "\t-18000\t-18000\n";

TEST(TemplateReport, SheetAnswersWithTheSetupsOptions) {
    TemplateWorld w;
    // The answer pads its page row to the grid's width: with two columns a tab follows "Actual",
    // while the one-column family sheet below gets none.
    const std::string qtrs = sheet("\"Actual\"", {"\"Qtr1\"", "\"Qtr2\""}, {"\"Boston\"", "\"Chicago\""});
    const std::string family = sheet("\"Actual\"", {"\"Qtr1\""}, {"\"North\"", "\"Boston\"", "\"Chicago\""});
    struct Case {
        const char* name;
        std::string script;
        std::string answer;
    };
    // All cases run over one login, so they also show that options end with their script: the
    // quotes of the first case are gone in the second, and the aliases of the third in the fourth.
    // The deci cases show rounding without padding: -31890.100000000035 becomes -31890.1 with deci
    // 2, not -31890.10.
    const Case cases[] = {
        {"default setup", setup() + kBostonChicago + qtrs + " 0",
         std::string("\t\"Actual\"\t\n\t\"Qtr1\"\t\"Qtr2\"\n\"Boston\"") + kBoston + "\"Chicago\"" +
             kChicago},
        {"no quotes", "<SETUP <END " + kBostonChicago + qtrs + " 0",
         std::string("\tActual\t\n\tQtr1\tQtr2\nBoston") + kBoston + "Chicago" + kChicago},
        {"aliases of the first alias table", setup("{ OUTALTNAMES } ") + kBostonChicago + qtrs + " 0",
         std::string("\t\"Actual\"\t\n\t\"Q1\"\t\"Q2\"\n\"Boston\"") + kBoston + "\"Chicago\"" + kChicago},
        {"indent 0", setup() + family + " 0",
         "\t\"Actual\"\n\t\"Qtr1\"\n\"North\"\t-46991\n\"Boston\"\t-28991\n\"Chicago\"\t-18000\n"},
        {"indent 5: children right", "<SETUP <QuoteMbrNames { IndentGen 5 } <END " + family + " 0",
         "\t\"Actual\"\n\t\"Qtr1\"\n\"North\"\t-46991\n     \"Boston\"\t-28991\n     \"Chicago\"\t-18000\n"},
        {"indent -5: parents right", "<SETUP <QuoteMbrNames { IndentGen -5 } <END " + family + " 0",
         "\t\"Actual\"\n\t\"Qtr1\"\n     \"North\"\t-46991\n\"Boston\"\t-28991\n\"Chicago\"\t-18000\n"},
        {"suppress missing drops the missing row",
         setup("{ SUPMISSING } ") + sheet("\"Actual\"", {"\"Qtr1\""}, {"\"Boston\"", "\"Miami\""}) + " 0",
         "\t\"Actual\"\n\t\"Qtr1\"\n\"Boston\"\t-28991\n"},
        {"missing row kept without it",
         setup() + sheet("\"Actual\"", {"\"Qtr1\""}, {"\"Boston\"", "\"Miami\""}) + " 0",
         "\t\"Actual\"\n\t\"Qtr1\"\n\"Boston\"\t-28991\n\"Miami\"\t#Missing\n"},
        {"no data", setup("<NODATA ") + kBostonChicago + qtrs + " 0",
         "\t\"Actual\"\t\n\t\"Qtr1\"\t\"Qtr2\"\n\"Boston\"\t\t\n\"Chicago\"\t\t\n"},
        {"sorted rows", "<SETUP <SORTROWS <END " + sheet("Actual", {"Qtr1"}, {"Chicago", "Boston"}) + " 0",
         "\tActual\n\tQtr1\nBoston\t-28991\nChicago\t-18000\n"},
        {"decimals", "<SETUP { deci 2 } <END " + sheet("Boston", {"Qtr1"}, {"Plan"}) + " 0",
         "\tBoston\n\tQtr1\nPlan\t-31890.1\n"},
        {"every decimal without deci", "<SETUP <END " + sheet("Boston", {"Qtr1"}, {"Plan"}) + " 0",
         "\tBoston\n\tQtr1\nPlan\t-31890.100000000035\n"},
        {"suppress zero before the final 0",
         setup() + sheet("\"Actual\"", {"\"Qtr1\""}, {"\"Boston\"", "\"Atlanta\""}) + " { SUPZERO }  0",
         "\t\"Actual\"\n\t\"Qtr1\"\n\"Boston\"\t-28991\n"},
        {"line ends LF and CR alike", "<SETUP <END \tActual\n\tQtr1\rBoston\t !\n 0",
         "\tActual\n\tQtr1\nBoston\t-28991\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w.report(c.script), c.answer);
    }
}

TEST(TemplateReport, ZoomWordsReshapeTheMembersArea) {
    TemplateWorld w;
    // Returns the answer's second line, the column headers, without its line end. For
    // "\tActual\t\n\tJan\tFeb\n" the breaks are at 8 and 17, so 17 - 8 - 1 = 8 characters are
    // taken from 9. For an empty answer, find gives npos, first + 1 wraps to 0 and the result is
    // empty rather than an exception.
    auto columns_of = [&](const std::string& script) {
        const std::string answer = w.report(script);
        const std::size_t first = answer.find('\n');
        return answer.substr(first + 1, answer.find('\n', first + 1) - first - 1);
    };
    const std::string rows = "\"Boston\"\t !\r\n";
    EXPECT_EQ(columns_of("<SETUP <END \t\"Actual\"\r\n\t <ZOOMIN \"Qtr1\"\t\"Qtr2\"\r\n" + rows + " 0"),
              "\tJan\tFeb\tMar\tQtr2");
    EXPECT_EQ(columns_of("<SETUP <END \t\"Actual\"\r\n\t <IZOOMIN \"Qtr1\"\t\"Qtr2\"\r\n" + rows + " 0"),
              "\tQtr1\tJan\tFeb\tMar\tQtr2");
    EXPECT_EQ(columns_of("<SETUP <END \t\"Actual\"\r\n\t <ZOOMIND \"Year\"\r\n" + rows + " 0"),
              "\tQtr1\tJan\tFeb\tMar\tQtr2\tApr\tMay\tJun\tQtr3\tJul\tAug\tSep\tQtr4\tOct\tNov\tDec");
    EXPECT_EQ(columns_of("<SETUP <END \t\"Actual\"\r\n\t <IZOOMIND \"Qtr4\"\r\n" + rows + " 0"),
              "\tQtr4\tOct\tNov\tDec");
    EXPECT_EQ(columns_of("<SETUP <END \t\"Actual\"\r\n\t <DIMBOTTOM \"Year\"\r\n" + rows + " 0"),
              "\tJan\tFeb\tMar\tApr\tMay\tJun\tJul\tAug\tSep\tOct\tNov\tDec");

    // A zoom out gives the parent back in place of the member and its
    // shown siblings; the zoom words of a row member zoom the rows.
    EXPECT_EQ(w.report("<SETUP <END  <Zoomout \"Jan\" \t\"Actual\"\r\n\t\"Jan\"\t\"Feb\"\t\"Mar\"\r\n" +
                       rows + " 0"),
              "\tActual\n\tQtr1\nBoston\t-28991\n");
    EXPECT_EQ(w.report("<SETUP <END \t\"Actual\"\r\n\t\"Qtr1\"\r\n <ZOOMIN \"North\"\t !\r\n 0"),
              "\tActual\n\tQtr1\nBoston\t-28991\nChicago\t-18000\n");
}

TEST(TemplateReport, RowCommandDecidesTheRowDimensions) {
    TemplateWorld w;
    // Boston on the page joins the rows, outside Revenue and Cost.
    EXPECT_EQ(
        w.report("<SETUP <END <ROW(\"Boston\",\"Revenue\") \t\"Actual\"\t\"Boston\"\r\n\t\"Jan\"\t\"Feb\"\r\n"
                 "\"Revenue\"\t !\r\n\"Cost\"\t !\r\n 0"),
        "\t\tActual\t\n\t\tJan\tFeb\nBoston\tRevenue\t55825\t126816\n\tCost\t72816\t132816\n")
        << "Boston leaves the page; a repeated outer member is blank";
    // Region leaves the rows for the columns (innermost) when the ROW
    // command names Accounts only.
    EXPECT_EQ(w.report("<SETUP <END <ROW(\"Revenue\") \t\"Actual\"\t\"Revenue\"\r\n\t\"Jan\"\r\n"
                       "\"Boston\"\t !\r\n\"Chicago\"\t !\r\n 0"),
              "\tActual\t\n\tJan\t\n\tBoston\tChicago\nRevenue\t55825\t67416\n");
    // Names in double quotes keep their commas; an unknown one is refused.
    std::int32_t status = 0;
    // Passing status keeps report() from failing the test on the refusal expected here.
    w.report("<SETUP <END <ROW(\"Bos,ton\") \t\"Actual\"\r\n\t\"Jan\"\r\n\"Boston\"\t !\r\n 0", 1, 0,
             &status);
    EXPECT_EQ(status, 1051070);
}

TEST(TemplateReport, RefusalsNameTheWordAndKeepTheConnection) {
    TemplateWorld w;
    // A valid sheet, so each case that uses it is refused for what surrounds it. The same body
    // must succeed at the end of the loop.
    const std::string body = sheet("Actual", {"Qtr1"}, {"Boston"});
    // The word each names is tested with the script reader
    // (testpeers/server/tests).
    struct Case {
        const char* name;
        std::string script;
    };
    const Case cases[] = {
        {"unknown setup command", "<SETUP <BOGUS <END " + body + " 0"},
        {"unknown setup option", "<SETUP { SUPNOTHING } <END " + body + " 0"},
        {"unknown condition before the 0", "<SETUP <END " + body + " { SUPBOGUS } 0"},
        {"text before the 0", "<SETUP <END " + body + " Boston 0"},
        {"no final 0", "<SETUP <END " + body},
        {"no <END", "<SETUP { SUPZERO } " + body + " 0"},
        {"a zoom word before a number", "<SETUP <END \tActual\r\n\tQtr1\r\nBoston\t <ZOOMIN 12\r\n 0"},
        {"<ROW( without its )", "<SETUP <END <ROW(\"Boston\" " + body + " 0"},
        {"a quote left open", "<SETUP <END \t\"Actual\r\n 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the messages of earlier cases would still be counted in the checks below.
        w.capture.clear();
        std::int32_t status = 0;
        EXPECT_EQ(w.report(c.script, 1, 0, &status), "");
        EXPECT_EQ(status, 1051070);
        EXPECT_EQ(w.capture.numbers(), (std::vector<std::uint32_t>{1051070}));
        // ASSERT, because the next check reads messages()[0].
        ASSERT_EQ(w.capture.messages().size(), 1u);
        // rfind with position 0 matches at the start of the text only, so this is a prefix test.
        EXPECT_EQ(w.capture.messages()[0].text.rfind("Report refused at [", 0), 0u)
            << "the message database has the refusal's text: " << w.capture.messages()[0].text;
        EXPECT_EQ(w.report("<SETUP <END " + body + " 0"), "\tActual\n\tQtr1\nBoston\t-28991\n")
            << "the connection stays usable";
    }
}

TEST(TemplateReport, DataReportBodyInAnyItemSize) {
    const std::string script = setup("{ SUPMISSING } ") +
                               "<PAGE (Version) Actual\t\r\n<COLUMN (Time) Jan Feb\t\r\n"
                               "<ROW (Region) Boston Miami Atlanta\t\r\nRevenue Tools\t\r\n!\t\r\n 0";
    // SUPMISSING drops Miami, which has no values, but keeps Atlanta: a stored 0 is not missing.
    const std::string answer = "\t\"Jan\"\t\"Feb\"\n\"Boston\"\t120\t21111\n\"Atlanta\"\t0\t0\n";
    // The answer is 46 characters long, so 1000 holds it in one item, while sizes 1 and 7 split it
    // within names and numbers. The joined text has to be the same each time.
    for (std::size_t bytes : {1, 7, 1000}) {
        SCOPED_TRACE(bytes);
        TemplateWorld w(bytes);
        EXPECT_EQ(w.report(script), answer);
    }
}

TEST(TemplateReport, LockFlagLocksTheGridsBlocks) {
    TemplateWorld w;
    const std::string script = setup("<NODATA ") + kBostonChicago +
                               sheet("\"Actual\"", {"\"Qtr1\"", "\"Qtr2\""}, {"\"Boston\"", "\"Chicago\""}) +
                               " 0";
    EXPECT_EQ(w.report(script, 0, 1), "") << "lock only: no answer";
    auto held = w.locks();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_STREQ(held[0].user, "admin");
    EXPECT_EQ(val(held[0].word31), 2) << "the blocks of Boston and Chicago";

    // Retrieve and lock, after another login took Chicago's block.
    ASSERT_EQ(CvnUpdate(w.ctx, 0, 1, ""), 0);
    // The update above had store flag 0, unlock flag 1 and empty text: it releases the locks
    // without sending cells.
    EXPECT_TRUE(w.locks().empty());
    w.lock_for_viewer({"chicago|products|actual"});
    w.capture.clear();
    // The viewer's lock does not stop the retrieve: status is 0 and Chicago's values are still in
    // the answer. The conflict shows only in the message checked next.
    EXPECT_EQ(
        w.report(setup() + kBostonChicago +
                     sheet("\"Actual\"", {"\"Qtr1\"", "\"Qtr2\""}, {"\"Boston\"", "\"Chicago\""}) + " 0",
                 1, 1),
        std::string("\t\"Actual\"\t\n\t\"Qtr1\"\t\"Qtr2\"\n\"Boston\"") + kBoston + "\"Chicago\"" + kChicago);
    EXPECT_EQ(w.capture.numbers(), (std::vector<std::uint32_t>{1053050}));
    held = w.locks();
    ASSERT_EQ(held.size(), 2u);
    // Adding the two counts makes the check independent of the order in which the locks are
    // listed: one block each, 1 + 1 = 2.
    EXPECT_EQ(val(held[0].word31) + val(held[1].word31), 2)
        << "Boston's block is admin's, Chicago's the viewer's";
}

TEST(TemplateReport, TemplateSendStoresTheGridsCells) {
    TemplateWorld w;
    // Three page members over two columns make the grid three cells wide, which is why each
    // expected column and data row ends in an extra tab.
    const std::string page = "\t\"Actual\"\t\"Revenue\"\t\"Tools\"\n\t\"Jan\"\t\"Feb\"\n";
    const std::string read_back = "<SETUP <END " + page + "\"Boston\"\t !\n\"Chicago\"\t !\n 0";
    // Asserted first, so that the later read-backs are compared with known starting values.
    ASSERT_EQ(w.report(read_back),
              "\tActual\tRevenue\tTools\n\tJan\tFeb\t\nBoston\t120\t21111\t\nChicago\t11211\t21211\t\n");

    // Chicago's block is the viewer's: its cells stay and are counted.
    w.lock_for_viewer({"chicago|tools|actual"});
    w.capture.clear();
    // Store without unlock. The call returns 0 although Chicago's cells are refused; that is told
    // by message 1053051 alone. #MI clears Boston's Jan, which reads back as #Missing.
    EXPECT_EQ(CvnUpdate(w.ctx, 1, 0, (page + "\"Boston\"\t#MI\t12\r\n\"Chicago\"\t5\t6\r\n").c_str()), 0);
    EXPECT_EQ(w.capture.numbers(), (std::vector<std::uint32_t>{1053051}));
    EXPECT_EQ(w.report(read_back),
              "\tActual\tRevenue\tTools\n\tJan\tFeb\t\nBoston\t#Missing\t12\t\nChicago\t11211\t21211\t\n");

    // The unlock flag releases the login's locks.
    w.report("<SETUP <END " + page + "\"Boston\"\t !\n 0", 0, 1);
    // The report above ran with output 0 and lock 1, so admin's new lock on Boston's block stands
    // beside the viewer's.
    EXPECT_EQ(w.locks().size(), 2u);
    EXPECT_EQ(CvnUpdate(w.ctx, 1, 1, (page + "\"Boston\"\t1\t2\n").c_str()), 0);
    ASSERT_EQ(w.locks().size(), 1u) << "the viewer's lock stays";

    // One number per line is a data-load record, as before.
    EXPECT_EQ(CvnUpdate(w.ctx, 1, 0, "Feb Revenue Boston Tools Actual 99\n"), 0);
    // Boston's Jan still has the 1 of the template send, and Feb went from 2 to 99 by the record.
    // Chicago has kept its first values throughout.
    EXPECT_EQ(w.report(read_back),
              "\tActual\tRevenue\tTools\n\tJan\tFeb\t\nBoston\t1\t99\t\nChicago\t11211\t21211\t\n");
}

}  // namespace
