// Registered procedures and calls: the three call contexts, "R" and "P"
// arguments, results of each form, recalculation with a cell not yet
// calculated, volatile functions, cycles, REGISTER.ID and UNREGISTER, a
// library that is gone, the add-in manager and scripted failures.
#include "addin_fixture.hpp"

namespace cvn::excel::test {
namespace {

using Calls = AddinTest;

// Counts the logged callbacks that match both the function number and the return code. The log
// keeps growing, so a test that wants the calls of a single recalculation has to clear it first.
int count_calls(const Host& host, int fn, int rc) {
    int n = 0;
    for (const CallLogEntry& e : host.call_log()) n += (e.fn == fn && e.rc == rc) ? 1 : 0;
    return n;
}

TEST_F(Calls, NotYetCalculatedCellIsCalculatedAndTheFunctionCalledAgain) {
    // Mode 3 goes in before any typing, so the formulas are still uncalculated when recalc()
    // starts. If typing calculated them, A1 would never meet an uncalculated B1 during the logged
    // recalculation.
    host.set_calculation(3);
    host.type("A1", "=TAdd(B1, 1)");
    host.type("B1", "=TAdd(C1, 1)");
    host.type("C1", "5");
    // Drops whatever setup has logged, so that the counts below cover recalc() alone.
    host.clear_call_log();
    host.recalc();
    // C1 holds 5, so B1 is 5+1 = 6 and A1 is 6+1 = 7. A 7 here means that A1 took the value from
    // its second run, not from the one cut short.
    EXPECT_EQ(host.value("A1"), Value::number(7));
    EXPECT_EQ(host.value("B1"), Value::number(6));
    // A1 came first, met B1 not yet calculated (64), and ran again after it.
    EXPECT_EQ(count_calls(host, XLS_COERCE, XLR_UNCALCED), 1);
    // B1 coerces its two arguments once, and A1 coerces its two on the second run, which makes 4.
    // A1's first run adds nothing here because it gave up at B1, its first argument.
    EXPECT_EQ(count_calls(host, XLS_COERCE, XLR_OK), 4);
}

TEST_F(Calls, CycleThroughFunctionsGivesAnErrorValue) {
    host.type("A1", "=TAdd(B1, 1)");
    // Typing B1 closes the loop, as A1 already refers to it. Both cells must end with an error
    // value instead of calling each other without end; which error it is stays open.
    host.type("B1", "=TAdd(A1, 1)");
    EXPECT_EQ(host.value("A1").kind, Value::Kind::Error);
    EXPECT_EQ(host.value("B1").kind, Value::Kind::Error);
}

TEST_F(Calls, ValueArgumentsAndVolatileFunctions) {
    host.type("A1", "=2*3");
    host.type("B1", "=TSum(A1, 4)");
    // The argument A1 arrives as its calculated value: 2*3 = 6, and 6+4 = 10.
    EXPECT_EQ(host.value("B1"), Value::number(10));
    host.type("C1", "=TCount()");
    // The count is read instead of assumed, because typing the formula has already run the
    // function. The two recalculations must then add 2 to it.
    const double first = host.value("C1").num;
    host.recalc();
    host.recalc();
    EXPECT_EQ(host.value("C1").num, first + 2);
    // The non-volatile one keeps its value without being run again.
    EXPECT_EQ(host.value("B1"), Value::number(10));
}

TEST_F(Calls, CommandsAndValueSettingFailInsideAWorksheetFunction) {
    // The procedure hands back the return code of the callback it tried, so a refusal shows up as
    // an ordinary number and the outer call itself still succeeds.
    EXPECT_EQ(host.call("TTryCommand", {num(1)}).value, Value::number(XLR_FAILED));
    EXPECT_EQ(host.call("TTryCommand", {num(2)}).value, Value::number(XLR_FAILED));
    host.type("A1", "=TTryCommand(1)");
    EXPECT_EQ(host.value("A1"), Value::number(XLR_FAILED));
    // Shows that the refusal had no side effect: the same argument sets the mode to 3 when the
    // procedure runs as a command below.
    EXPECT_EQ(host.calculation(), 1);
    // As a command the same procedure may.
    EXPECT_EQ(host.call("TTryCommand", {num(1)}, true).value, Value::number(XLR_OK));
    EXPECT_EQ(host.calculation(), 3);
}

TEST_F(Calls, ResultForms) {
    EXPECT_EQ(host.call("TNoRecords", {}).value, Value::number(42));
    const CallResult sel = xl(XLF_SELECTION);
    // Has to be an ASSERT, since the next line dereferences the reference.
    ASSERT_TRUE(sel.ref);
    EXPECT_EQ(*sel.ref, Area{});
    // More arguments than declared is refused before anything runs.
    std::vector<Arg> many(17, num(1));
    EXPECT_FALSE(host.call("TXl", many).ok);
    EXPECT_FALSE(host.call("NoSuchName", {}).ok);
    // The two refused calls account for both entries; the successful calls before them left no
    // error behind.
    EXPECT_EQ(host.errors().size(), 2u);
}

TEST_F(Calls, RegisterIdAndUnregister) {
    // The lookup uses the library's own procedure name, "tSum", while the host knows the function
    // by its registered name, "TSum". The number returned is the handle that UNREGISTER takes.
    const Value id = xlv(XLF_REGISTER_ID, {str(kAddin), str("tSum")});
    ASSERT_EQ(id.kind, Value::Kind::Number);
    EXPECT_TRUE(host.is_registered("TSum"));
    EXPECT_EQ(xlv(XLF_UNREGISTER, {num(id.num)}), Value::boolean_of(true));
    EXPECT_FALSE(host.is_registered("TSum"));
    // Unregistering the same id again answers FALSE, not an error value, so a caller can tell
    // "already gone" from a bad request.
    EXPECT_EQ(xlv(XLF_UNREGISTER, {num(id.num)}), Value::boolean_of(false));
    // Once the registration is gone, the two-argument lookup gives #VALUE! and does not register
    // the procedure again by itself.
    EXPECT_EQ(xlv(XLF_REGISTER_ID, {str(kAddin), str("tSum")}), Value::err(XLE_VALUE));
    // A procedure the library does not have, and a library that is not there.
    EXPECT_EQ(xlv(XLF_REGISTER, {str(kAddin), str("nothere"), str("J"), str("X")}), Value::err(XLE_VALUE));
    EXPECT_EQ(xlv(XLF_REGISTER, {str("/nonexistent/lib.so"), str("f"), str("J"), str("Y")}),
              Value::err(XLE_VALUE));
    // Another name for a procedure, through the library's path again.
    const Value again =
        xlv(XLF_REGISTER, {str(kAddin), str("tSum"), str("RPP"), str("TSum2"), str("a,b"), str("1")});
    EXPECT_EQ(again.kind, Value::Kind::Number);
    // The new name works although "TSum" was unregistered above: a registration belongs to its
    // name, not to the procedure it points to.
    EXPECT_EQ(host.call("TSum2", {num(1), num(2)}).value, Value::number(3));
}

TEST_F(Calls, ProceduresOfAClosedLibraryAreNeverCalled) {
    EXPECT_EQ(host.close_addin(kAddin), 1);
    // After the close, calling through a procedure address kept from the library would be
    // undefined behaviour, so the host must refuse and report it before it gets that far.
    const CallResult r = host.call("TXl", {num(XLF_GET_BAR)});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("not loaded"), std::string::npos);
    EXPECT_EQ(host.errors().size(), 1u);
    // Loading the library again makes the same name callable, so the earlier refusal is not
    // permanent.
    ASSERT_EQ(host.load_addin(kAddin), 1);
    EXPECT_TRUE(host.call("TXl", {num(XLF_GET_BAR)}).ok);
}

TEST_F(Calls, AddinManagerInfo) {
    EXPECT_EQ(host.addin_manager_info(kAddin, Value::number(1)), Value::str("Test add-in"));
    EXPECT_EQ(host.addin_manager_info(kAddin, Value::number(2)), Value::err(XLE_VALUE));
    // A library that is not loaded gives no answer at all, which differs from the #VALUE! a loaded
    // one gives for an unsupported request.
    EXPECT_FALSE(host.addin_manager_info("/not/loaded.so", Value::number(1)));
}

TEST_F(Calls, ScriptedFailureAnswersTheKthCall) {
    // The count starts here and is 1-based. Only the second call fails; the third answers
    // normally, so a scripted failure is used up once.
    host.fail_call(XLF_GET_BAR, 2, XLR_FAILED);
    EXPECT_EQ(xlv(XLF_GET_BAR), Value::number(1));
    EXPECT_EQ(xlv(XLF_GET_BAR), failed(XLR_FAILED));
    EXPECT_EQ(xlv(XLF_GET_BAR), Value::number(1));
}

TEST_F(Calls, SettingsTheAddinReads) {
    // One row changes a host setting through `set`, then reads it back the way an add-in would, by
    // calling `fn` with `args`.
    struct Case {
        const char* name;
        std::function<void(Host&)> set;
        int fn;
        std::vector<Arg> args;
        Value want;
    };
    const Case kCases[] = {
        {"version", [](Host& h) { h.set_version("10.0"); }, XLF_GET_WORKSPACE, {num(2)}, Value::str("10.0")},
        {"drag and drop",
         [](Host& h) { h.set_drag_drop(false); },
         XLF_GET_WORKSPACE,
         {num(36)},
         Value::boolean_of(false)},
        {"international missing",
         [](Host& h) { h.set_international_available(false); },
         XLF_GET_WORKSPACE,
         {num(37)},
         Value::err(XLE_NA)},
        {"error checking",
         [](Host& h) { h.set_error_checking(2, "Macro1"); },
         XLF_GET_WORKSPACE,
         {num(38)},
         Value::number(2)},
        {"error macro",
         [](Host& h) { h.set_error_checking(2, "Macro1"); },
         XLF_GET_WORKSPACE,
         {num(39)},
         Value::str("Macro1")},
        {"no error macro",
         [](Host& h) { h.set_error_checking(1); },
         XLF_GET_WORKSPACE,
         {num(39)},
         Value::err(XLE_NA)},
        {"screen updating",
         [](Host& h) { h.set_screen_updating(false); },
         XLF_GET_WORKSPACE,
         {num(40)},
         Value::boolean_of(false)},
        {"gridlines",
         [](Host& h) { h.set_gridlines(false); },
         XLF_GET_WINDOW,
         {num(9)},
         Value::boolean_of(false)},
        {"calculation mode",
         [](Host& h) { h.set_calculation(3); },
         XLF_GET_DOCUMENT,
         {num(14)},
         Value::number(3)},
        {"ACTIVATE answers FALSE",
         [](Host& h) { h.set_activate_answer(ActivateAnswer::False); },
         XLC_ACTIVATE,
         {},
         Value::boolean_of(false)},
        {"ACTIVATE fails",
         [](Host& h) { h.set_activate_answer(ActivateAnswer::Fail); },
         XLC_ACTIVATE,
         {},
         failed(XLR_FAILED)},
        {"no printer",
         [](Host& h) { h.set_printer(false); },
         XLC_PAGE_SETUP,
         {str("&Chead"), str("&Cfoot")},
         failed(XLR_FAILED)},
    };
    // The rows share one host, so settings pile up and each row must set what it reads. "no error
    // macro" relies on this: "Macro1" is left over from the row before, and setting the checking
    // to 1 without a macro must make the answer #N/A.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        c.set(host);
        EXPECT_EQ(xlv(c.fn, c.args), c.want);
    }
}

TEST_F(Calls, WorkspaceCommandsChangeSettings) {
    // The opposite direction to the settings table: here the callback makes the change and the
    // host's accessors show it.
    EXPECT_EQ(xlv(XLF_ECHO, {boolean(false)}), Value::boolean_of(true));
    EXPECT_FALSE(host.screen_updating());
    EXPECT_EQ(xlv(XLC_MESSAGE, {boolean(true), str("Working")}), Value::boolean_of(true));
    EXPECT_EQ(host.status_bar(), "Working");
    EXPECT_EQ(xlv(XLC_MESSAGE, {boolean(false)}), Value::boolean_of(true));
    EXPECT_EQ(host.status_bar(), "");
    // Arguments are positional, so fourteen missing ones put FALSE in the 15th place, the
    // drag-and-drop setting.
    std::vector<Arg> ws(14, Arg::missing());
    ws.push_back(boolean(false));
    EXPECT_EQ(xlv(XLC_WORKSPACE, ws), Value::boolean_of(true));
    EXPECT_FALSE(host.drag_drop());
    EXPECT_EQ(xlv(XLC_ERROR, {boolean(false)}), Value::boolean_of(true));
    EXPECT_EQ(host.error_checking(), 0);
    EXPECT_EQ(xlv(XLC_ERROR, {num(2), str("OnError")}), Value::boolean_of(true));
    EXPECT_EQ(host.error_macro(), "OnError");
    EXPECT_EQ(xlv(XLC_CALCULATION, {num(3)}), Value::boolean_of(true));
    EXPECT_EQ(host.calculation(), 3);
}

TEST_F(Calls, WorkbookCommandsAreRecorded) {
    // The new sheet goes in front of the active Sheet1, becomes active itself and takes the next
    // free number, 4.
    EXPECT_EQ(xlv(XLC_WORKBOOK_INSERT, {num(1)}), Value::boolean_of(true));
    EXPECT_EQ(host.active_sheet(), "[Book1]Sheet4");
    EXPECT_EQ(host.sheets("Book1"),
              (std::vector<std::string>{"[Book1]Sheet4", "[Book1]Sheet1", "[Book1]Sheet2", "[Book1]Sheet3"}));
    // The position is 1-based and counts in the finished order: Sheet1, Sheet2, Sheet4, Sheet3.
    // The rename that follows keeps both the place and the active state.
    EXPECT_EQ(xlv(XLC_WORKBOOK_MOVE, {str("[Book1]Sheet4"), str("Book1"), num(3)}), Value::boolean_of(true));
    EXPECT_EQ(xlv(XLC_WORKBOOK_NAME, {str("[Book1]Sheet4"), str("Data")}), Value::boolean_of(true));
    EXPECT_EQ(host.sheets("Book1"),
              (std::vector<std::string>{"[Book1]Sheet1", "[Book1]Sheet2", "[Book1]Data", "[Book1]Sheet3"}));
    EXPECT_EQ(host.active_sheet(), "[Book1]Data");
    // Sheet1 already exists in the book, so the rename is refused.
    EXPECT_EQ(xlv(XLC_WORKBOOK_NAME, {str("[Book1]Data"), str("Sheet1")}), failed(XLR_FAILED));
    EXPECT_EQ(xlv(XLC_ACTIVATE, {str("[Book1]Sheet2"), num(1)}), Value::boolean_of(true));
    EXPECT_EQ(host.active_sheet(), "[Book1]Sheet2");
    EXPECT_EQ(xlv(XLC_SAVE_AS, {str("out.xls"), num(1)}), Value::boolean_of(true));
    EXPECT_EQ(xlv(XLC_PRINT, {num(1)}), Value::boolean_of(true));
    EXPECT_EQ(xlv(XLC_NEW, {num(1)}), Value::boolean_of(true));
    EXPECT_EQ(host.active_sheet(), "[Book2]Sheet1");
    // CLOSE acts on the active workbook, which is now Book2, so Book1 is what remains.
    EXPECT_EQ(xlv(XLC_CLOSE, {boolean(true)}), Value::boolean_of(true));
    EXPECT_EQ(host.workbooks(), std::vector<std::string>{"Book1"});
    // The record keeps commands in call order and includes the refused rename, while ACTIVATE
    // leaves no entry.
    EXPECT_EQ(host.recorded_commands(),
              (std::vector<std::string>{"WORKBOOK.INSERT 1", "WORKBOOK.MOVE \"[Book1]Sheet4\", \"Book1\", 3",
                                        "WORKBOOK.NAME \"[Book1]Sheet4\", \"Data\"",
                                        "WORKBOOK.NAME \"[Book1]Data\", \"Sheet1\"", "SAVE.AS \"out.xls\", 1",
                                        "PRINT 1", "NEW 1", "CLOSE TRUE"}));
}

}  // namespace
}  // namespace cvn::excel::test
