// The macro functions on the host stand-in with the spy layer: per family a
// table of argument rows, each giving the layer call it must make (or none),
// the result and the message shown; the command pre-check by version; the
// null result while an argument cell is not yet calculated; the menu on and
// off the worksheet menu bar.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "macro_rows.hpp"
#include "cvn/excel/xlcall.h"

namespace cvn::excel::test {
namespace {

using MacroFunctionsTest = MacroRowsTest;

// A cell inside the used range holding #N/A: a worksheet function whose
// layer call fails.
void na_in_a3(Host& h) {
    // The status must be set before the formula is typed, because the cell is calculated on typing
    // and has to show #N/A by the next line. The ASSERT leaves just this helper, not the test that
    // uses it.
    spy::layer().results["cslCell"] = -4;
    h.type("A3", "=CvnCell()");
    ASSERT_EQ(h.value("A3"), Value::err(XLE_NA));
}

// The range is sent as first row, first column, number of rows, number of columns, so rows 1 to 2
// and columns 1 to 3 become "1,1,2,3". In the flags a given range sets 0x8 and the used range
// 0x10, and locks 1, 2 and 3 set 0x1, 0x2 and 0x4. Lock 2 with a range is therefore 0x1000 + 0x8 +
// 0x2 = 0x100a, and no arguments at all give 0x1011, since the lock defaults to 1.
TEST_P(MacroFunctionsTest, RetrieveReadsLockSheetAndRange) {
    open_book(GetParam());
    const std::string s = kSheet;
    // An argument that is itself an error keeps its code in the result: the cell with #N/A gives
    // XLE_NA and the bad range XLE_NUM, where other values of a wrong type give XLE_VALUE. The
    // layer's status is handed back as a number whatever its sign, -4 as well as 1054.
    run({
        {"no arguments: the used range, retrieve",
         "CvnRetrieve",
         {},
         "cslRetrieve 1 " + s + " 0,0,3,3 0x1011",
         num(0)},
        {"lock 2 with a range keeps its origin",
         "CvnRetrieve",
         {Arg::missing(), ref({{1, 2, 1, 3}}), val(num(2))},
         "cslRetrieve 1 " + s + " 1,1,2,3 0x100a",
         num(0)},
        {"lock 3 on a named sheet",
         "CvnRetrieve",
         {val(str("[Book1]Sheet1")), Arg::missing(), val(num(3))},
         "cslRetrieve 1 " + s + " 0,0,3,3 0x1014",
         num(0)},
        {"lock 4 is out of range",
         "CvnRetrieve",
         {Arg::missing(), Arg::missing(), val(num(4))},
         "",
         err(XLE_VALUE),
         out_of_range("lock", 1, 3)},
        {"lock as text",
         "CvnRetrieve",
         {Arg::missing(), Arg::missing(), val(str("two"))},
         "",
         err(XLE_VALUE),
         wrong_type("lock", "Number")},
        {"a range of two areas", "CvnRetrieve", {Arg::missing(), ref({kA1B2, kC3})}, "", err(XLE_VALUE)},
        {"a sheet name as a number",
         "CvnRetrieve",
         {val(num(1))},
         "",
         err(XLE_VALUE),
         wrong_type("sheetName", "String")},
        {"a sheet name cell showing #N/A",
         "CvnRetrieve",
         {ref({{2, 2, 0, 0}})},
         "",
         err(XLE_NA),
         wrong_type("sheetName", "String"),
         na_in_a3},
        {"an error value as the range",
         "CvnRetrieve",
         {Arg::missing(), val(Value::err(XLE_NUM))},
         "",
         err(XLE_NUM),
         wrong_type("range", "Range")},
        {"the layer's status is a number",
         "CvnRetrieve",
         {},
         "cslRetrieve 1 " + s + " 0,0,3,3 0x1011",
         num(-4),
         "",
         [](Host&) { spy::layer().results["cslRetrieve"] = -4; }},
        {"a client API message number too",
         "CvnRetrieve",
         {Arg::missing(), ref({kA1})},
         "cslRetrieve 1 " + s + " 0,0,1,1 0x1009",
         num(1054),
         "",
         [](Host&) { spy::layer().results["cslRetrieve"] = 1054; }},
    });
}

// A selection is printed in brackets, one rectangle per area, parted by semicolons. In the zoom-in
// word the level sits in the low bits: with across left out 0x100 is added, with across TRUE 0x80
// instead, so level 2 across is 0x82. The last word is built as for CvnRetrieve but without lock
// bits: 0x1010 for the used range, 0x1008 for a given one.
TEST_P(MacroFunctionsTest, NavigationReadsLevelSelectionAndCorners) {
    open_book(GetParam());
    const std::string s = kSheet;
    // Makes the host answer one call of the given function with a text where a reference is
    // expected. The function number is captured by value because the inner lambda outlives the
    // outer call.
    const auto not_a_reference = [](int fn) {
        return [fn](Host& h) { h.answer_call(fn, 1, Value::str("no reference")); };
    };
    // The level loses its fraction: 7.9 passes as 7 although it lies above the limit, while 0.5 is
    // refused. Zoom and keep-only accept a selection of several areas, but a pivot's start and end
    // must be one area each and otherwise give XLE_NULL. The pivot call carries two rectangles,
    // start then end, and both default to the active cell B2. A host answer that is no reference
    // gives -23 without a message.
    run({
        {"defaults: level 1, the selection",
         "CvnZoomIn",
         {},
         "cslZoomIn 1 " + s + " 0,0,3,3 [1,1,1,1] 0x101 0x1010",
         num(0)},
        {"level 7.9 is 7",
         "CvnZoomIn",
         {Arg::missing(), Arg::missing(), Arg::missing(), val(num(7.9))},
         "cslZoomIn 1 " + s + " 0,0,3,3 [1,1,1,1] 0x107 0x1010",
         num(0)},
        {"across adds 0x80",
         "CvnZoomIn",
         {Arg::missing(), ref({kA1B2}), ref({kA1, kC3}), val(num(2)), val(Value::boolean_of(true))},
         "cslZoomIn 1 " + s + " 0,0,2,2 [0,0,1,1;2,2,1,1] 0x82 0x1008",
         num(0)},
        {"level 8 is out of range",
         "CvnZoomIn",
         {Arg::missing(), Arg::missing(), Arg::missing(), val(num(8))},
         "",
         err(XLE_NUM),
         out_of_range("level", 1, 7)},
        {"level 0.5 too",
         "CvnZoomIn",
         {Arg::missing(), Arg::missing(), Arg::missing(), val(num(0.5))},
         "",
         err(XLE_NUM),
         out_of_range("level", 1, 7)},
        {"across as a number",
         "CvnZoomIn",
         {Arg::missing(), Arg::missing(), Arg::missing(), Arg::missing(), val(num(1))},
         "",
         err(XLE_VALUE),
         wrong_type("across", "Boolean")},
        {"selection as text",
         "CvnZoomIn",
         {Arg::missing(), Arg::missing(), val(str("B2"))},
         "",
         err(XLE_VALUE),
         wrong_type("selection", "Range")},
        {"the host's selection is no reference",
         "CvnZoomOut",
         {Arg::missing(), ref({kA1B2})},
         "",
         err(-23),
         "",
         not_a_reference(XLF_SELECTION)},
        {"zoom out of a given selection",
         "CvnZoomOut",
         {Arg::missing(), Arg::missing(), ref({kC3})},
         "cslZoomOut 1 " + s + " 0,0,3,3 [2,2,1,1] 0x1010",
         num(0)},
        {"keep only",
         "CvnKeepOnly",
         {Arg::missing(), ref({kA1B2}), ref({kA1, kC1})},
         "cslKeepOnly 1 " + s + " 0,0,2,2 [0,0,1,1;0,2,1,1] 0x1008",
         num(0)},
        {"remove only", "CvnRemoveOnly", {}, "cslRemoveOnly 1 " + s + " 0,0,3,3 [1,1,1,1] 0x1010", num(0)},
        {"pivot from the active cell to itself",
         "CvnPivot",
         {},
         "cslPivot 1 " + s + " 0,0,3,3 [1,1,1,1;1,1,1,1] 0x1010",
         num(0)},
        {"pivot from A1 to C1 in a range",
         "CvnPivot",
         {Arg::missing(), ref({kA1B2}), ref({kA1}), ref({kC1})},
         "cslPivot 1 " + s + " 0,0,2,2 [0,0,1,1;0,2,1,1] 0x1008",
         num(0)},
        {"a start of two areas",
         "CvnPivot",
         {Arg::missing(), Arg::missing(), ref({kA1, kC3})},
         "",
         err(XLE_NULL)},
        {"an end of two areas",
         "CvnPivot",
         {Arg::missing(), Arg::missing(), ref({kA1}), ref({kA1, kC3})},
         "",
         err(XLE_NULL)},
        {"the active cell is no reference",
         "CvnPivot",
         {Arg::missing(), ref({kA1B2})},
         "",
         err(-23),
         "",
         not_a_reference(XLF_ACTIVE_CELL)},
    });
}

// The rows are kept in a vector because the loops below append to it before everything runs at
// once. Cascade defaults give 0x1e10, which is 0x1010 for the used range plus 0x800, 0x400 and
// 0x200, the same as open FALSE, copy TRUE and overwrite TRUE. The two numbers at the end of the
// call are the level and the list-file flag.
TEST_P(MacroFunctionsTest, SendRedizArozAndCascadeFlags) {
    open_book(GetParam());
    const std::string s = kSheet;
    std::vector<Row> rows = {
        {"send without a range", "CvnSendData", {}, "cslUpdate 1 " + s + " 0,0,3,3 0x1001", num(0)},
        {"send with a range",
         "CvnSendData",
         {Arg::missing(), ref({kA1B2})},
         "cslUpdate 1 " + s + " 0,0,2,2 0x1001",
         num(0)},
        {"RedizAroz on the used range",
         "CvnRedizAroz",
         {},
         "cslRedizAroz 1 " + s + " 0,0,3,3 0x1000",
         num(0)},
        {"cascade defaults",
         "CvnCascade",
         {},
         "cslCascadeEx 1 " + s + " 0,0,3,3 [1,1,1,1] \"\" \"\" \"\" 0x1e10 1 0",
         num(0)},
        {"cascade texts, level and list file",
         "CvnCascade",
         {Arg::missing(), ref({kA1B2}), ref({kA1}), val(str("/out")), val(str("pre")), val(str("suf")),
          val(num(3)), Arg::missing(), Arg::missing(), Arg::missing(), val(Value::boolean_of(true))},
         "cslCascadeEx 1 " + s + " 0,0,2,2 [0,0,1,1] \"/out\" \"pre\" \"suf\" 0x1e08 3 1",
         num(0)},
        {"cascade level 9",
         "CvnCascade",
         {Arg::missing(), Arg::missing(), Arg::missing(), Arg::missing(), Arg::missing(), Arg::missing(),
          val(num(9))},
         "",
         err(XLE_NUM),
         out_of_range("level", 1, 7)},
        {"cascade open as text",
         "CvnCascade",
         {Arg::missing(), Arg::missing(), Arg::missing(), Arg::missing(), Arg::missing(), Arg::missing(),
          Arg::missing(), val(str("yes"))},
         "",
         err(XLE_VALUE),
         wrong_type("open", "Boolean")},
    };
    // Every open, copy and overwrite combination: open FALSE closes each
    // workbook (0x800), copy TRUE copies formats (0x400), overwrite TRUE
    // replaces files (0x200).
    for (int open_ = 0; open_ < 2; ++open_) {
        for (int copy = 0; copy < 2; ++copy) {
            for (int overwrite = 0; overwrite < 2; ++overwrite) {
                // Open works the other way round from the other two: its bit is set when the
                // argument is FALSE. Open TRUE, copy FALSE and overwrite TRUE thus give 0x1010 +
                // 0x200 = 0x1210. The Booleans are passed explicitly in these rows, so no default
                // can hide a swapped bit.
                const std::uint32_t flags =
                    0x1010 | (open_ ? 0 : 0x800) | (copy ? 0x400 : 0) | (overwrite ? 0x200 : 0);
                char hex[16];
                // The largest value, 0x1e10, takes seven bytes with its end mark, so 16 are
                // plenty.
                std::snprintf(hex, sizeof hex, "0x%x", flags);
                // The eight rows share one label; a failure is told apart by the flags in its
                // expected call text.
                rows.push_back(
                    {"open/copy/overwrite",
                     "CvnCascade",
                     {Arg::missing(), Arg::missing(), Arg::missing(), Arg::missing(), Arg::missing(),
                      Arg::missing(), Arg::missing(), val(Value::boolean_of(open_ != 0)),
                      val(Value::boolean_of(copy != 0)), val(Value::boolean_of(overwrite != 0))},
                     "cslCascadeEx 1 " + s + " 0,0,3,3 [1,1,1,1] \"\" \"\" \"\" " + hex + " 1 0",
                     num(0)});
            }
        }
    }
    run(rows);
}

// CvnCalculate passes its Boolean on reversed: synchronous FALSE becomes 1, and leaving it out
// gives 0. A text left out is null for the script but empty for the connect arguments and the
// currency. CvnDisconnect answers refusals with plain numbers, 15 and 42, where the other
// functions return the error values XLE_VALUE and XLE_NA. CvnGetCurrency gives a text on success
// and the layer's status as a number on failure; "ptr" in its call marks the buffer that the layer
// fills.
TEST_P(MacroFunctionsTest, ConnectionCalculationAndCurrency) {
    open_book(GetParam());
    const std::string s = kSheet;
    run({
        {"unlock", "CvnUnlock", {}, "cslUnlock 1 " + s + " 0x1000", num(0)},
        {"cancel the calculation",
         "CvnCancelCalc",
         {},
         "cslCancelCalc 1 " + s + " 0x1000",
         num(-22),
         "",
         [](Host&) { spy::layer().results["cslCancelCalc"] = -22; }},
        {"calculate: synchronous left out",
         "CvnCalculate",
         {},
         "cslCalculate 1 " + s + " null 0 0x1000",
         num(0)},
        {"calculate a script asynchronously",
         "CvnCalculate",
         {Arg::missing(), val(str("Calc1")), val(Value::boolean_of(false))},
         "cslCalculate 1 " + s + " \"Calc1\" 1 0x1000",
         num(0)},
        {"synchronous as a number",
         "CvnCalculate",
         {Arg::missing(), Arg::missing(), val(num(1))},
         "",
         err(XLE_VALUE),
         wrong_type("synchronous", "Boolean")},
        {"connect with every text",
         "CvnConnect",
         {Arg::missing(), val(str("ann")), val(str("pw")), val(str("srv")), val(str("Sample")),
          val(str("Basic"))},
         "cslConnect 1 " + s + " \"ann\" \"pw\" \"srv\" \"Sample\" \"Basic\" 0x1000",
         num(0)},
        {"connect with nothing",
         "CvnConnect",
         {},
         "cslConnect 1 " + s + " \"\" \"\" \"\" \"\" \"\" 0x1000",
         num(0)},
        {"connect with a number as the user",
         "CvnConnect",
         {Arg::missing(), val(num(7))},
         "",
         err(XLE_VALUE),
         wrong_type("parameter", "String")},
        {"disconnect", "CvnDisconnect", {}, "cslDisconnect 1 " + s + " 0x1000", num(0)},
        {"disconnect with a number as the sheet",
         "CvnDisconnect",
         {val(num(3))},
         "",
         num(15),
         wrong_type("sheetName", "String")},
        {"disconnect with an error value as the sheet",
         "CvnDisconnect",
         {val(Value::err(XLE_NA))},
         "",
         num(42),
         wrong_type("sheetName", "String")},
        {"disconnect refused",
         "CvnDisconnect",
         {},
         "cslDisconnect 1 " + s + " 0x1000",
         num(3001),
         "",
         [](Host&) { spy::layer().results["cslDisconnect"] = 3001; }},
        {"the currency text",
         "CvnGetCurrency",
         {},
         "cslGetCurrency 1 " + s + " ptr 0x1000",
         str("USD"),
         "",
         [](Host&) { spy::layer().currency = "USD"; }},
        {"no instance",
         "CvnGetCurrency",
         {},
         "cslGetCurrency 1 " + s + " ptr 0x1000",
         num(-3),
         "",
         [](Host&) { spy::layer().results["cslGetCurrency"] = -3; }},
        {"set the currency",
         "CvnSetCurrency",
         {Arg::missing(), val(str("EUR"))},
         "cslCurrency 1 " + s + " \"EUR\" 0 0 0 0x1000",
         num(0)},
        {"set the currency with nothing",
         "CvnSetCurrency",
         {},
         "cslCurrency 1 " + s + " \"\" 0 0 0 0x1000",
         num(0)},
    });
}

// The add-in's copy of a connect's password, read from a value or from a
// cell, is wiped before it goes back to the layer's allocator, also when a
// later argument ends the function before the layer is called.
TEST_P(MacroFunctionsTest, ConnectWipesItsPasswordCopyBeforeItIsFreed) {
    open_book(GetParam());
    const std::string s = kSheet;
    // The text must be one that turns up nowhere else in the rows, or a freed block could match
    // for another reason.
    constexpr const char* kSecret = "Pw-macro-secret-7";
    const std::string quoted = std::string("\"") + kSecret + "\"";
    // A1 is the cell behind kA1, from which the second row reads the password.
    host.type("A1", kSecret);
    const Arg user = val(str("ann"));
    // The third row fails at the server, which comes after the password, so by then the copy
    // already exists and has to be wiped on the way out although no layer call is made.
    const Row rows[] = {
        {"the password as a text",
         "CvnConnect",
         {Arg::missing(), user, val(str(kSecret)), val(str("srv"))},
         "cslConnect 1 " + s + " \"ann\" " + quoted + " \"srv\" \"\" \"\" 0x1000",
         num(0)},
        {"the password from a cell",
         "CvnConnect",
         {Arg::missing(), user, ref({kA1}), val(str("srv"))},
         "cslConnect 1 " + s + " \"ann\" " + quoted + " \"srv\" \"\" \"\" 0x1000",
         num(0)},
        {"a number as the server after the password",
         "CvnConnect",
         {Arg::missing(), user, val(str(kSecret)), val(num(7))},
         "",
         err(XLE_VALUE),
         wrong_type("parameter", "String")},
    };
    // Rows run one at a time so that the count belongs to a single row. The layer has to know the
    // text to look for, and the count has to be zero, before the row starts; afterwards any freed
    // block still holding the text would have raised it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        spy::layer().freed_secret = kSecret;
        spy::layer().freed_holding_secret = 0;
        run({row});
        EXPECT_EQ(spy::layer().freed_holding_secret, 0);
    }
    // Ends the search, so blocks freed after this test's rows are no longer compared with the
    // text.
    spy::layer().freed_secret.clear();
}

// Covers the TEST_P cases, including the menu test further down, since the place of this line
// among them makes no difference. The TEST_F cases open their own versions.
INSTANTIATE_TEST_SUITE_P(Versions, MacroFunctionsTest, ::testing::Values("5.0", "8.0"));

// A full currency setting fills the layer's 257 bytes; the text result is
// cut at 255 and nothing runs past the buffer.
TEST_F(MacroFunctionsTest, LongCurrencyTextIsCutAt255) {
    open_book();
    // 256 characters and the closing zero byte make 257. The result loses one character, because
    // 255 is the longest text that a one-byte length can describe.
    spy::layer().currency = std::string(256, 'c');
    const CallResult res = host.call("CvnGetCurrency", {});
    EXPECT_EQ(res.value, Value::str(std::string(255, 'c')));
}

// Without an active sheet every function answers -21 (CvnDisconnect as a
// number) and calls nothing; CvnSetMenu leaves the menu as it is.
TEST_F(MacroFunctionsTest, NoActiveSheetAnswersMinus21) {
    open_book();
    // Drops whatever opening the book logged, so that the empty log expected further down speaks
    // for the calls of this test alone.
    spy::layer().calls.clear();
    // Lets the next sheet lookup fail, then makes the call. It uses EXPECT because ASSERT cannot
    // be used in a lambda that returns a value.
    const auto no_sheet = [this](const char* fn, std::vector<Arg> args = {}) {
        SCOPED_TRACE(fn);
        host.fail_call(XLS_SHEET_ID, 1, XLR_FAILED);
        const CallResult res = host.call(fn, args);
        EXPECT_TRUE(res.ok) << res.error;
        return res.value;
    };
    // Called without arguments, so the sheet defaults to the active one, and it is that lookup
    // which fails.
    for (const char* fn : {"CvnRetrieve", "CvnKeepOnly", "CvnRemoveOnly", "CvnZoomIn", "CvnZoomOut",
                           "CvnPivot", "CvnRedizAroz", "CvnCascade", "CvnUnlock", "CvnSendData",
                           "CvnCalculate", "CvnCancelCalc", "CvnConnect", "CvnGetCurrency", "CvnSetCurrency"})
        EXPECT_EQ(no_sheet(fn), err(-21)) << fn;
    EXPECT_EQ(no_sheet("CvnDisconnect"), num(-21));
    // FALSE would normally take the menu away, so finding it on the next line shows that the
    // refusal came first. TRUE then also gives -21, not the -31 that stands for a menu already
    // there.
    EXPECT_EQ(no_sheet("CvnSetMenu", {val(Value::boolean_of(false))}), err(-21));
    EXPECT_NE(menu(1, "Cor&vane"), nullptr);
    EXPECT_EQ(no_sheet("CvnSetMenu", {val(Value::boolean_of(true))}), err(-21));
    // CvnCell asks twice: one refusal is not enough.
    host.fail_call(XLS_SHEET_ID, 2, XLR_FAILED);
    EXPECT_EQ(no_sheet("CvnCell"), err(-21));
    // Has to be checked before the next call, which does reach the layer.
    EXPECT_EQ(layer_calls(), "");
    // With a single refusal the second question gets its answer, and the function goes on to the
    // layer and returns 0.
    EXPECT_EQ(no_sheet("CvnCell"), num(0));
    std::string nulls;
    // The expected call has twenty places after the sheet, all null because CvnCell got no
    // arguments.
    for (int k = 0; k < 20; ++k) nulls += " null";
    // The whole log is compared, so this also shows that no refused call added an entry.
    EXPECT_EQ(layer_calls(), "cslCell 1 " + std::string(kSheet) + nulls);
}

// ---- the command pre-check ------------------------------------------------

struct PrecheckRow {
    // Version of the host for which the book is opened, which decides whether the host is asked at
    // all.
    const char* version;
    // What the host answers to ACTIVATE(), set even where it is not expected to be asked.
    ActivateAnswer answer;
    bool asked;          // ACTIVATE() was called
    bool reaches_layer;  // the layer was called
};

// The command is stopped by one answer alone, False, and then returns FALSE without calling the
// layer. A failing ACTIVATE() counts as permission to go on. Version 4.0 is not asked, which its
// row shows by reaching the layer although the answer would have been False.
TEST_F(MacroFunctionsTest, PrecheckByVersionAndAnswer) {
    const PrecheckRow rows[] = {
        {"4.0", ActivateAnswer::False, false, true}, {"5.0", ActivateAnswer::True, true, true},
        {"5.0", ActivateAnswer::False, true, false}, {"5.0", ActivateAnswer::Fail, true, true},
        {"8.0", ActivateAnswer::False, true, false},
    };
    for (const PrecheckRow& r : rows) {
        SCOPED_TRACE(std::string(r.version) + " answer " + std::to_string(static_cast<int>(r.answer)));
        open_book(r.version);
        // Set after the book is open, so that a False or failing answer applies to the call under
        // test and not to the opening. Both logs are cleared next for the same reason.
        host.set_activate_answer(r.answer);
        host.clear_call_log();
        spy::layer().calls.clear();
        const CallResult res = host.call("CvnUnlock", {});
        int activate_plain = 0;
        // Counts just the calls without arguments, which is the form the pre-check uses; the
        // comparison adds 0 or 1.
        for (const CallLogEntry& e : host.call_log()) activate_plain += e.fn == XLC_ACTIVATE && e.count == 0;
        EXPECT_EQ(activate_plain, r.asked ? 1 : 0);
        EXPECT_EQ(layer_calls().empty(), !r.reaches_layer);
        EXPECT_EQ(res.value, r.reaches_layer ? num(0) : Value::boolean_of(false));
        // Goes back to the permitting answer before the book is closed, so that the closing does
        // not depend on the row. The next row opens a book of its own, which is why a failed close
        // ends the test.
        host.set_activate_answer(ActivateAnswer::True);
        ASSERT_EQ(close(), 1);
    }
}

// A macro formula whose sheet name comes from a formula cell the host has
// not calculated yet: the first call answers null, the host calculates the
// cell and calls again, and only that call reaches the layer.
TEST_F(MacroFunctionsTest, RecalculationCallsAgainAfterNullResult) {
    open_book();
    // C9 holds a formula and not a plain text, since a typed constant would have nothing left to
    // calculate. The logs are cleared after this, before B1 is typed.
    host.type("C9", "=\"[Book1]Sheet1\"");
    spy::layer().calls.clear();
    host.clear_call_log();
    host.type("B1", "=CvnRetrieve(C9,A1:B2)");
    // The log holds one call, although the function ran twice. Its flags 0x1009 are the given
    // range and lock 1, and A1:B2 is written "0,0,2,2".
    EXPECT_EQ(layer_calls(), "cslRetrieve 1 \"[Book1]Sheet1\" 0,0,2,2 0x1009");
    EXPECT_EQ(host.value("B1"), num(0));
    // The first call found C9 not calculated: the host was asked to coerce
    // it twice, once answering 64.
    int uncalced = 0;
    // Counts the coerce calls that came back as not calculated. Exactly one shows that the retry
    // took place and that the second attempt found the value ready.
    for (const CallLogEntry& e : host.call_log()) uncalced += e.fn == XLS_COERCE && e.rc == XLR_UNCALCED;
    EXPECT_EQ(uncalced, 1);
}

// ---- the menu ---------------------------------------------------------------

TEST_P(MacroFunctionsTest, SetMenuAddsAndRemovesTheMenu) {
    // The menu is there from the start, which the first step relies on.
    open_book(GetParam());
    ASSERT_NE(menu(1, "Cor&vane"), nullptr);
    struct Step {
        bool on;
        double result;
        bool menu_after;
    };
    // The steps build on one another. Adding a menu that is there gives -31 and leaves it,
    // removing it gives 0, removing it again gives -30, and adding it back gives 0. Changing the
    // order changes the expected results.
    const Step steps[] = {{true, -31, true}, {false, 0, false}, {false, -30, false}, {true, 0, true}};
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(st.on ? "TRUE" : "FALSE") + " giving " + std::to_string(st.result));
        // Cleared in every step, so the comparison below sees the calls of that step alone.
        spy::layer().calls.clear();
        const CallResult res = host.call("CvnSetMenu", {val(Value::boolean_of(st.on))});
        ASSERT_TRUE(res.ok) << res.error;
        EXPECT_EQ(res.value, num(st.result));
        EXPECT_EQ(menu(1, "Cor&vane") != nullptr, st.menu_after);
        // The layer's add-in hooks are loaded for the active sheet on every
        // add step, whatever it answered.
        EXPECT_EQ(layer_calls(), st.on ? "cslAddCustomFuncs 1 " + std::string(kSheet) : "");
    }
    // setMenu has no default, and numbers are no Boolean.
    spy::layer().messages.clear();
    // The missing argument gives -2 and the number XLE_VALUE. The message check after them finds
    // just the text for the wrong type, so the missing argument shows no message.
    EXPECT_EQ(host.call("CvnSetMenu", {}).value, err(-2));
    EXPECT_EQ(host.call("CvnSetMenu", {val(num(1))}).value, err(XLE_VALUE));
    EXPECT_EQ(messages(), wrong_type("setMenu", "Boolean"));
}

}  // namespace
}  // namespace cvn::excel::test
