// The template-mode script reader and engine over the shipped sample: the
// setup words, the commands behind <END, the sheet's cells, the scripts it
// refuses and scripts too large or malformed to answer. The answers
// themselves are tested through the client API (api/tests).
#include <gtest/gtest.h>

#include <string>

#include "cvn/testserver/sample_data.hpp"
#include "cvn/testserver/template_report.hpp"

namespace cvn::testserver {
namespace {

// Case and leading white space do not matter and a brace may follow the word directly, but a
// longer word such as <SETUPX does not count.
TEST(TemplateScript, RecognisesScriptsThatBeginWithSetup) {
    EXPECT_TRUE(is_template_report("<SETUP <END 0"));
    EXPECT_TRUE(is_template_report("\r\n  <setup{ SUPZERO }<END 0"));
    EXPECT_FALSE(is_template_report("<SETUPX <END 0"));
    EXPECT_FALSE(is_template_report("<PAGE (Version) Actual\n!"));
    EXPECT_FALSE(is_template_report(""));
}

TEST(TemplateScript, SetupWordsInAnyOrderAndSpacing) {
    TemplateScript s;
    TemplateRefusal why;
    ASSERT_TRUE(
        read_template_script("<SETUP {SUPMISSING}<SYM { IndentGen  -5 }\n{ deci 3 } { unders \" \" } "
                             "<sortrows {OUTALTNAMES} <NODATA <QuoteMbrNames <ACCON {Tabdelimit} "
                             "{ SUPZERO } <END 0",
                             s, why))
        << why.word << ": " << why.fault;
    const TemplateSetup& t = s.setup;
    // One flag for each plain word or option of the script above; the options that carry a value
    // are checked one by one below.
    EXPECT_TRUE(t.suppress_missing && t.suppress_zero && t.symmetric && t.sort_rows && t.alias_names &&
                t.no_data && t.quote_names && t.accumulate);
    EXPECT_EQ(t.indent, -5);
    EXPECT_EQ(t.decimals, 3);
    EXPECT_EQ(t.underscores, std::optional<std::string>(" "));
    EXPECT_TRUE(s.rows.empty());
}

TEST(TemplateScript, CommandsBehindEndThenTheSheet) {
    TemplateScript s;
    TemplateRefusal why;
    // The literals are split after \xB3 because a hex escape takes in every hex digit that
    // follows, and the c of "currency" is one. The sign itself is given both as UTF-8 (C2 B3) and
    // as the single byte B3.
    const std::string script =
        "<SETUP <END  <NCurrency: \"US Dollar\" <NCurrency: CAD \xC2\xB3"
        "x <\xC2\xB3"
        "currency: EUR "
        "<\xB3"
        "Currency GBP   <Zoomout \"Jan\" <ROW(\"Bos,ton\", Chicago,\"East\")                 "
        "\t <IZOOMIN \"Qtr1\"\t\"Qtr2\"\t\r\n"
        "Boston\t12\t#MI\t !\r\n"
        "\r\n"
        "  { SUPZERO }\r\n"
        " { SUPMISSING } 0 \r\n";
    // The first command that is none ends them: "\xC2\xB3x" is no currency marker command.
    ASSERT_TRUE(read_template_script(script, s, why)) << why.word << ": " << why.fault;
    EXPECT_EQ(s.currency, (std::vector<std::string>{"<NCurrency: \"US Dollar\"", "<NCurrency: CAD"}));
    // The <Zoomout and <ROW( stand behind the text that ended the commands, so neither takes
    // effect as a command.
    EXPECT_TRUE(s.zoom_outs.empty());
    ASSERT_FALSE(s.row.has_value());

    // The same script without the stray word, so the commands now run on through <ROW(.
    const std::string commands =
        "<SETUP <END  <NCurrency: \"US Dollar\" <\xC2\xB3"
        "currency: EUR <\xB3"
        "Currency GBP   "
        "<Zoomout \"Jan\" <ROW(\"Bos,ton\", Chicago,\"East\")                 "
        "\t <IZOOMIN \"Qtr1\"\t\"Qtr2\"\t\r\n"
        "Boston\t12\t#MI\t !\r\n"
        "\r\n"
        "  { SUPZERO }\r\n"
        " { SUPMISSING } 0 \r\n";
    // Reads into the s of the first script on purpose: the three currency entries expected next
    // show that the two from before are replaced, not added to.
    ASSERT_TRUE(read_template_script(commands, s, why)) << why.word << ": " << why.fault;
    EXPECT_EQ(s.currency, (std::vector<std::string>{"<NCurrency: \"US Dollar\"",
                                                    "<\xC2\xB3"
                                                    "currency: EUR",
                                                    "<\xB3"
                                                    "Currency GBP"}));
    EXPECT_EQ(s.zoom_outs, (std::vector<std::string>{"Jan"}));
    ASSERT_TRUE(s.row.has_value());
    // The comma inside the quotes does not split the name, and the quotes are dropped, whereas the
    // currency entries above keep theirs.
    EXPECT_EQ(*s.row, (std::vector<std::string>{"Bos,ton", "Chicago", "East"}));
    EXPECT_TRUE(s.setup.suppress_zero && s.setup.suppress_missing) << "setup lines before the 0";
    ASSERT_EQ(s.rows.size(), 3u) << "the empty line is a row of the sheet";
    // An empty cell before the first tab, then Qtr1 and Qtr2. The tab that ends the line adds no
    // fourth cell.
    ASSERT_EQ(s.rows[0].size(), 3u);
    EXPECT_EQ(s.rows[0][0].kind, TemplateCell::Kind::Empty);
    EXPECT_EQ(s.rows[0][1].kind, TemplateCell::Kind::Name);
    EXPECT_EQ(s.rows[0][1].text, "Qtr1");
    // The zoom word makes no cell of its own but is kept on the name that follows it.
    EXPECT_EQ(s.rows[0][1].zoom, ZoomWord::InclusiveIn);
    ASSERT_EQ(s.rows[1].size(), 3u) << "\" !\" and the tab before it leave no cell";
    EXPECT_EQ(s.rows[1][0].text, "Boston");
    EXPECT_EQ(s.rows[1][1].kind, TemplateCell::Kind::Data);
    EXPECT_EQ(s.rows[1][1].value, std::optional<double>(12));
    EXPECT_EQ(s.rows[1][2].kind, TemplateCell::Kind::Data);
    // #MI is a data cell without a value, which keeps a missing figure apart from a zero.
    EXPECT_FALSE(s.rows[1][2].value.has_value());
}

TEST(TemplateScript, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::string script;
        const char* word;
    };
    // The last field is the word the refusal has to name. It may be the option (IndentGen) or its
    // value (99), and it is empty where the closing 0 is absent or not set apart from the text
    // before it.
    const Case cases[] = {
        {"unknown command", "<SETUP <SUPALL <END 0", "<SUPALL"},
        {"unknown option", "<SETUP { NOINDENT } <END 0", "NOINDENT"},
        {"option without its brace", "<SETUP { SUPZERO <END 0", "SUPZERO"},
        {"indent that is no number", "<SETUP { IndentGen x } <END 0", "IndentGen"},
        {"decimals out of range", "<SETUP { deci 99 } <END 0", "99"},
        {"no <END", "<SETUP { SUPZERO }", "<SETUP"},
        {"no final 0", "<SETUP <END \tQtr1\n", ""},
        {"0 glued to a word", "<SETUP <END Boston0", ""},
        {"text on the line of the 0", "<SETUP <END Boston\t ! 0", "Boston"},
        {"quote left open in a cell", "<SETUP <END \t\"Qtr1\n 0", "\"Qtr1"},
        {"quote left open in the setup", "<SETUP { unders \" } <END 0", "\""},
        {"<ROW( without )", "<SETUP <END <ROW(\"Boston\" Boston\n 0", "<ROW("},
        {"<ROW( with a quote left open", "<SETUP <END <ROW(\"Boston) x)\n 0", "<ROW("},
        {"zoom before a number", "<SETUP <END Boston\t<ZOOMIN 12\n 0", "12"},
        {"zoom before nothing", "<SETUP <END Boston\t<ZOOMIN \n 0", "<ZOOM"},
        {"unknown command in a cell", "<SETUP <END Boston\t<CHILD Qtr1\n 0", "<CHILD"},
        {"Zoomout without a member", "<SETUP <END <Zoomout \n 0", "<Zoomout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so a word left by one refusal cannot satisfy the next.
        TemplateScript s;
        TemplateRefusal why;
        EXPECT_FALSE(read_template_script(c.script, s, why));
        EXPECT_EQ(why.word, c.word) << why.fault;
        // The wording of the fault is left open here; it only has to say something.
        EXPECT_FALSE(why.fault.empty());
    }
}

// Loads the sample into a model of its own for each test and fills in the login by hand. If the
// load fails, the fatal assertion in SetUp keeps the test body from running.
class TemplateEngine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(load_sample_file(sample_data_path(), {}, model_, error)) << error;
        login_.key = 7;
        login_.user = "admin";
        login_.app = "Acme";
        login_.db = "Plan";
    }
    Model model_;
    Login login_;
};

TEST_F(TemplateEngine, LargeAndOddSheetsAreAnsweredOrRefused) {
    std::string wide = "<SETUP <END \tActual\n\tQtr1\nBoston";
    // Only the first of these 100,000 cells stands under Actual and Qtr1. The answer has one
    // figure in that column and nothing for the rest.
    for (int i = 0; i < 100000; ++i) wide += "\t1";
    TemplateRun run = run_template_report(model_, login_, wide + "\n 0", false);
    ASSERT_TRUE(run.ok) << run.refusal.fault;
    EXPECT_EQ(run.output, "\tActual\n\tQtr1\nBoston\t-28991\n")
        << "the data cells of a retrieve are not read";

    std::string tall = "<SETUP <END ";
    // Two lines of 600,000 tabs make about 1.2 million cells, while the sheet above with some
    // 100,000 was still answered.
    for (int i = 0; i < 2; ++i) tall += std::string(600000, '\t') + "\n";
    run = run_template_report(model_, login_, tall + " 0", false);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.refusal.fault, "the sheet holds more cells than a template may");

    // Unknown names keep their place and are named in a warning; a zoom
    // word before one is refused.
    run = run_template_report(model_, login_, "<SETUP <END Nowhere\tActual\n\tQtr1\nBoston\n 0", false);
    ASSERT_TRUE(run.ok) << run.refusal.fault;
    // The figure is the same as in the first run, so the unknown name in the corner has no effect
    // on the data.
    EXPECT_EQ(run.output, "Nowhere\tActual\n\tQtr1\nBoston\t-28991\n");
    // Fatal, so that notes[0] is not read from an empty list.
    ASSERT_EQ(run.notes.size(), 1u);
    EXPECT_EQ(run.notes[0].number, kMsgUnknownMemberName);
    run = run_template_report(model_, login_, "<SETUP <END \t<ZOOMIN Nowhere\nBoston\n 0", false);
    EXPECT_FALSE(run.ok);
    // The refusal names the member that was not found, not the zoom word before it.
    EXPECT_EQ(run.refusal.word, "Nowhere");
}

// What counts is two or more data cells on one line, divided by tabs. #MI and #Missing count like
// numbers.
TEST(TemplateSend, ALineOfSeveralDataCellsIsATemplateSend) {
    EXPECT_TRUE(is_template_send("\tJan\tFeb\nBoston\t#MI\t12\n"));
    // A bare carriage return may end the line, and the next case has no line end at all.
    EXPECT_TRUE(is_template_send("Boston\t1.5\t-2\r"));
    EXPECT_TRUE(is_template_send("Boston\t#Missing\t#MI"));
    // Divided by spaces, with a single number at the end of each line.
    EXPECT_FALSE(
        is_template_send("Jan Revenue Boston Tools Actual 12\nFeb Revenue Boston Tools Actual 13\n"));
    // Two numbers in the text but one to a line, so they are not added up across lines.
    EXPECT_FALSE(is_template_send("Boston\t12\nChicago\t13\n"));
    // A number in quotes is not taken as data.
    EXPECT_FALSE(is_template_send("\"1\"\t\"2\"\n"));
    EXPECT_FALSE(is_template_send(""));
}

}  // namespace
}  // namespace cvn::testserver
