// The VBA exports on the host stand-in with the spy layer: a table of rows
// per family, each giving the VARIANT arguments, the layer call it must
// make (or none), the result and the message shown; every export before
// start-up; the menu family against the command procedures it runs; and
// every BSTR and array handed out freed exactly once.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "vba_fixture.hpp"

namespace cvn::excel::test {
namespace {

// Gives the parameterised tests below a suite name of their own. GetParam() yields the host
// version as text, and each of those tests passes it to open_book before doing anything else.
class VbaExportsTest : public VbaTest {};

// Zero-based and inclusive, as first row, last row, first column, last column. The layer call is
// logged as start row, start column, row count, column count instead, so B2:D4 {1, 3, 1, 3} is
// expected as 1,1,3,3.
const Area kB2D4{1, 3, 1, 3};
// Does not touch A1:B2, so together they make a true two-area selection, logged as
// [0,0,2,2;3,3,2,2].
const Area kD4E5{3, 4, 3, 4};

// Covers the exports that work on a sheet, a range or a selection. A left-out argument must turn
// into a default taken from the host, while one of the wrong type or out of bounds must give -15
// and a message without reaching the layer.
TEST_P(VbaExportsTest, SheetOperationsReadTheirVariants) {
    open_book(GetParam());
    // The active sheet's name in the form the spy logs it, quotes included. Rows that name another
    // sheet therefore write the quotes themselves.
    const std::string s = kSheet;
    // A row holds its title, the call, the expected layer call (empty for none), the expected
    // result as text, the expected message and a setup step on the host or spy; the last two may
    // be left out. The final hex number of most calls is a set of bits: 0x1000 is in each of them
    // here, 0x8 is added for a given Range, and the lock adds its own bit.
    run({
        {"CvnVRetrieve: all left out is the used range without 0x10",
         [&](Vars& v) { return integer<IntFn3>("CvnVRetrieve", v.missing(), v.missing(), v.missing()); },
         "cslRetrieve 1 " + s + " 0,0,3,3 0x1001", "0"},
        {"CvnVRetrieve: a Range adds 0x8",
         [&](Vars& v) {
             // The lock is left out here and still adds 0x1, so the flags are 0x1000 + 0x8 + 0x1 =
             // 0x1009. The bounds come from the Range and no longer from the used range.
             return integer<IntFn3>("CvnVRetrieve", v.missing(), v.range(host, {kB2D4}), v.missing());
         },
         "cslRetrieve 1 " + s + " 1,1,3,3 0x1009", "0"},
        {"CvnVRetrieve: a Range and lock 2",
         [&](Vars& v) {
             // Lock 2 replaces the default bit rather than joining it: 0x1000 + 0x8 + 0x2 =
             // 0x100a. A 16-bit integer is accepted for the lock.
             return integer<IntFn3>("CvnVRetrieve", v.missing(), v.range(host, {kB2D4}), v.i2(2));
         },
         "cslRetrieve 1 " + s + " 1,1,3,3 0x100a", "0"},
        {"CvnVRetrieve: lock 3 on a named sheet in UTF-16",
         [&](Vars& v) {
             // Naming the active sheet gives the same call as leaving the sheet out. Lock 3
             // becomes 0x4 and not 0x3, because each lock value has a bit of its own. This row
             // passes the lock as a 32-bit integer.
             return integer<IntFn3>("CvnVRetrieve", v.str("[Book1]Sheet1"), v.missing(), v.i4(3));
         },
         "cslRetrieve 1 " + s + " 0,0,3,3 0x1004", "0"},
        {"CvnVRetrieve: a sheet named in UTF-16 Czech",
         [&](Vars& v) {
             // The text has letters outside ASCII, so it shows that the name is converted and not
             // merely copied. The next row sends the same name as ANSI bytes and must reach the
             // layer as the same text.
             return integer<IntFn3>("CvnVRetrieve", v.str("ČŘ"), v.range(host, {kB2D4}), v.missing());
         },
         "cslRetrieve 1 \"ČŘ\" 1,1,3,3 0x1009", "0"},
        {"CvnVRetrieve: a sheet named in ANSI Czech",
         [&](Vars& v) {
             return integer<IntFn3>("CvnVRetrieve", v.ansi("ČŘ"), v.range(host, {kB2D4}), v.missing());
         },
         "cslRetrieve 1 \"ČŘ\" 1,1,3,3 0x1009", "0"},
        {"CvnVRetrieve: lock 4",
         [&](Vars& v) { return integer<IntFn3>("CvnVRetrieve", v.missing(), v.missing(), v.i4(4)); }, "",
         "-15", out_of_range("lock", 1, 3)},
        {"CvnVRetrieve: lock as a Double",
         [&](Vars& v) { return integer<IntFn3>("CvnVRetrieve", v.missing(), v.missing(), v.r8(1)); }, "",
         "-15", wrong_type("lock", "Number")},
        {"CvnVRetrieve: a sheet as a number",
         [&](Vars& v) { return integer<IntFn3>("CvnVRetrieve", v.i4(1), v.missing(), v.missing()); }, "",
         "-15", wrong_type("sheetName", "String")},
        {"CvnVRetrieve: a range as an address text",
         [&](Vars& v) { return integer<IntFn3>("CvnVRetrieve", v.missing(), v.str("B2:D4"), v.missing()); },
         "", "-15", wrong_type("range", "Range Object")},
        {"CvnVRetrieve: the layer's status comes back",
         [&](Vars& v) { return integer<IntFn3>("CvnVRetrieve", v.missing(), v.missing(), v.missing()); },
         "cslRetrieve 1 " + s + " 0,0,3,3 0x1001", "1054", "",
         [](Host&) { spy::layer().results["cslRetrieve"] = 1054; }},
        {"CvnVRetrieve: no active sheet",
         [&](Vars& v) { return integer<IntFn3>("CvnVRetrieve", v.missing(), v.missing(), v.missing()); }, "",
         "-21", "Nelze určit aktivní list.", [](Host& h) { h.fail_call(XLS_SHEET_ID, 1, XLR_FAILED); }},
        {"CvnVKeepOnly: the host's selection when left out",
         [&](Vars& v) { return integer<IntFn3>("CvnVKeepOnly", v.missing(), v.missing(), v.missing()); },
         "cslKeepOnly 1 " + s + " 0,0,3,3 [1,1,1,1] 0x1000", "0"},
        {"CvnVRemoveOnly: two areas given",
         [&](Vars& v) {
             // The range and the selection are separate arguments: the range becomes the 1,1,3,3
             // bounds and the selection becomes the bracketed list, one entry per area in the
             // order given.
             return integer<IntFn3>("CvnVRemoveOnly", v.missing(), v.range(host, {kB2D4}),
                                    v.range(host, {kA1B2, kD4E5}));
         },
         "cslRemoveOnly 1 " + s + " 1,1,3,3 [0,0,2,2;3,3,2,2] 0x1008", "0"},
        {"CvnVRemoveOnly: whole rows 1 to 3 are refused",
         [&](Vars& v) {
             // Rows 0 to 2 over columns 0 to 255 are whole rows, which are refused as a selection
             // with -15. The message shows them one-based as R1:R3, and the layer is not called.
             return integer<IntFn3>("CvnVRemoveOnly", v.missing(), v.missing(),
                                    v.range(host, {{0, 2, 0, 255}}));
         },
         "", "-15", "Parametr [selection] je v neplatném objektu rozsahu [R1:R3]"},
        {"CvnVZoomOut",
         [&](Vars& v) { return integer<IntFn3>("CvnVZoomOut", v.missing(), v.missing(), v.missing()); },
         "cslZoomOut 1 " + s + " 0,0,3,3 [1,1,1,1] 0x1000", "0"},
        {"CvnVZoomIn: defaults, level 1 plain",
         [&](Vars& v) {
             // With everything left out the selection is the active cell B2, logged as [1,1,1,1].
             // The number after it carries level and direction together, here 0x100 + 1 for level
             // 1 not across.
             return integer<IntFn5>("CvnVZoomIn", v.missing(), v.missing(), v.missing(), v.missing(),
                                    v.missing());
         },
         "cslZoomIn 1 " + s + " 0,0,3,3 [1,1,1,1] 0x101 0x1000", "0"},
        {"CvnVZoomIn: level 3 across",
         [&](Vars& v) {
             // Level 3 with across set gives 0x80 + 3 = 0x83, so across replaces the 0x100 seen in
             // the default row and is not added to it.
             return integer<IntFn5>("CvnVZoomIn", v.missing(), v.missing(), v.missing(), v.i2(3),
                                    v.boolean(true));
         },
         "cslZoomIn 1 " + s + " 0,0,3,3 [1,1,1,1] 0x83 0x1000", "0"},
        {"CvnVZoomIn: level 8",
         [&](Vars& v) {
             // One past the upper bound of 7. The message names the parameter and both limits, and
             // nothing is sent to the layer.
             return integer<IntFn5>("CvnVZoomIn", v.missing(), v.missing(), v.missing(), v.i2(8),
                                    v.missing());
         },
         "", "-15", out_of_range("level", 1, 7)},
        {"CvnVZoomIn: across as a number",
         [&](Vars& v) {
             // An integer 1 is not taken as True: across has to be a real Boolean VARIANT,
             // otherwise the call ends with -15.
             return integer<IntFn5>("CvnVZoomIn", v.missing(), v.missing(), v.missing(), v.missing(),
                                    v.i4(1));
         },
         "", "-15", wrong_type("across", "Boolean")},
        {"CvnVPivot: both corners the active cell",
         [&](Vars& v) {
             // The list holds two single-cell areas, one for each corner. With neither given, the
             // active cell stands in for both, so the same area appears twice.
             return integer<IntFn4>("CvnVPivot", v.missing(), v.missing(), v.missing(), v.missing());
         },
         "cslPivot 1 " + s + " 0,0,3,3 [1,1,1,1;1,1,1,1] 0x1000", "0"},
        {"CvnVPivot: corners given, the first area of each",
         [&](Vars& v) {
             // Only the first area of a multi-area Range counts as a corner: A1:B2 is sent and
             // D4:E5 is dropped. The second corner is the single cell C3, logged as 2,2,1,1.
             return integer<IntFn4>("CvnVPivot", v.missing(), v.range(host, {kB2D4}),
                                    v.range(host, {kA1B2, kD4E5}), v.range(host, {{2, 2, 2, 2}}));
         },
         "cslPivot 1 " + s + " 1,1,3,3 [0,0,2,2;2,2,1,1] 0x1008", "0"},
        {"CvnVRedizAroz: the used range from A1",
         [&](Vars& v) { return integer<IntFn1>("CvnVRedizAroz", v.missing()); },
         "cslRedizAroz 1 " + s + " 0,0,3,3 0x1000", "0"},
        {"CvnVCascade: defaults",
         [&](Vars& v) {
             // The three left-out texts reach the layer as empty strings and not as null. The
             // defaults also set the bits 0xe00 on top of 0x1000, and the two closing numbers are
             // 1 and 0.
             return integer<IntFn11>("CvnVCascade", v.missing(), v.missing(), v.missing(), v.missing(),
                                     v.missing(), v.missing(), v.missing(), v.missing(), v.missing(),
                                     v.missing(), v.missing());
         },
         "cslCascadeEx 1 " + s + " 0,0,3,3 [1,1,1,1] \"\" \"\" \"\" 0x1e00 1 0", "0"},
        {"CvnVCascade: every setting given",
         [&](Vars& v) {
             // The explicit Booleans used here clear the three default bits, leaving 0x1000 + 0x8
             // for the Range. The 16-bit 2 arrives as the first closing number. The selection is
             // still left out and so stays the active cell.
             return integer<IntFn11>("CvnVCascade", v.missing(), v.range(host, {kB2D4}), v.missing(),
                                     v.ansi("/tmp/out"), v.str("pre"), v.str("post"), v.i2(2),
                                     v.boolean(true), v.boolean(false), v.boolean(false), v.boolean(true));
         },
         "cslCascadeEx 1 " + s + " 1,1,3,3 [1,1,1,1] \"/tmp/out\" \"pre\" \"post\" 0x1008 2 1", "0"},
        {"CvnVUnlock", [&](Vars& v) { return integer<IntFn1>("CvnVUnlock", v.missing()); },
         "cslUnlock 1 " + s + " 0x1000", "0"},
        {"CvnVCancelCalc", [&](Vars& v) { return integer<IntFn1>("CvnVCancelCalc", v.str("[Book1]Sheet2")); },
         "cslCancelCalc 1 \"[Book1]Sheet2\" 0x1000", "0"},
        {"CvnVSendData: range left out",
         [&](Vars& v) { return integer<IntFn2>("CvnVSendData", v.missing(), v.missing()); },
         "cslUpdate 1 " + s + " 0,0,3,3 0x1001", "0"},
        {"CvnVSendData: a Range",
         [&](Vars& v) { return integer<IntFn2>("CvnVSendData", v.missing(), v.range(host, {kB2D4})); },
         "cslUpdate 1 " + s + " 1,1,3,3 0x1009", "0"},
        {"CvnVCalculate: defaults",
         [&](Vars& v) { return integer<IntFn3>("CvnVCalculate", v.missing(), v.missing(), v.missing()); },
         "cslCalculate 1 " + s + " null 0 0x1000", "0"},
        {"CvnVCalculate: a script, not synchronous",
         [&](Vars& v) {
             // The layer's number runs opposite to the Boolean: False is sent as 1, while the
             // default row, with the argument left out, sends 0. A left-out script is null there,
             // not an empty string.
             return integer<IntFn3>("CvnVCalculate", v.missing(), v.str("CalcAll"), v.boolean(false));
         },
         "cslCalculate 1 " + s + " \"CalcAll\" 1 0x1000", "0"},
    });
}

// Covers exports that take texts or return something other than a status. A failure takes the form
// of the return type: a negative status, a context of 0, or a VARIANT holding an integer in place
// of a string. The menu rows depend on their order, since each one starts from the menu state left
// by the one before.
TEST_P(VbaExportsTest, ConnectionsCurrencyAndMenu) {
    open_book(GetParam());
    const std::string s = kSheet;
    run({
        {"CvnVConnect: UTF-16 and ANSI texts, the database left out",
         [&](Vars& v) {
             // The order is sheet, user, password, server, application and database. UTF-16 and
             // ANSI texts may be mixed within one call, and the left-out database is passed on as
             // null, not as an empty string.
             return integer<IntFn6>("CvnVConnect", v.missing(), v.str("admin"), v.ansi("pw"),
                                    v.str("localhost"), v.str("Acme"), v.missing());
         },
         "cslConnect 1 " + s + " \"admin\" \"pw\" \"localhost\" \"Acme\" null 0x1000", "0"},
        {"CvnVConnect: a number as the user",
         [&](Vars& v) {
             // One non-string text refuses the whole call before the layer is asked. The message
             // uses the general name "parameter" here, unlike the sheet, which is reported as
             // sheetName.
             return integer<IntFn6>("CvnVConnect", v.missing(), v.i4(5), v.missing(), v.missing(),
                                    v.missing(), v.missing());
         },
         "", "-15", wrong_type("parameter", "String")},
        {"CvnVDisconnect", [&](Vars& v) { return integer<IntFn1>("CvnVDisconnect", v.missing()); },
         "cslDisconnect 1 " + s + " 0x1000", "0"},
        {"CvnVLoginSetPassword: the layer takes sheet, server, user, password, new password",
         [&](Vars& v) {
             // The export takes new password, old password, server, user, but the layer takes
             // server, user, old, new. The four texts all differ, so a swapped pair would show up
             // in the logged call.
             return integer<IntFn5>("CvnVLoginSetPassword", v.missing(), v.str("new"), v.str("old"),
                                    v.str("srv"), v.str("usr"));
         },
         "cslLoginSetPassword 1 " + s + " \"srv\" \"usr\" \"old\" \"new\"", "0"},
        {"CvnVLoginSetPassword: no active sheet goes on with none, silently",
         [&](Vars& v) {
             // Unlike CvnVRetrieve, which ends with -21 and a message when the active sheet can't
             // be found, this export carries on with a null sheet name and shows nothing. Left-out
             // texts are null as well.
             return integer<IntFn5>("CvnVLoginSetPassword", v.missing(), v.str("new"), v.missing(),
                                    v.missing(), v.missing());
         },
         "cslLoginSetPassword 1 null null null null \"new\"", "0", "",
         [](Host& h) { h.fail_call(XLS_SHEET_ID, 1, XLR_FAILED); }},
        {"CvnVGetHctxFromSheet: the context",
         [&](Vars& v) { return std::to_string(fn<HctxFn>("CvnVGetHctxFromSheet")(v.missing())); },
         "cslGetHctxFromSheet 1 " + s + " ptr", std::to_string(0xC0)},
        {"CvnVGetHctxFromSheet: 0 for an unconnected sheet",
         [&](Vars& v) { return std::to_string(fn<HctxFn>("CvnVGetHctxFromSheet")(v.missing())); },
         "cslGetHctxFromSheet 1 " + s + " ptr", "0", "",
         [](Host&) { spy::layer().results["cslGetHctxFromSheet"] = -4; }},
        {"CvnVGetHctxFromSheet: 0 for a refused sheet",
         [&](Vars& v) { return std::to_string(fn<HctxFn>("CvnVGetHctxFromSheet")(v.r8(1))); }, "", "0",
         wrong_type("sheetName", "String")},
        {"CvnVRestoreLastConnection",
         [&](Vars& v) { return integer<IntFn1>("CvnVRestoreLastConnection", v.missing()); },
         "cslRestoreLastConnection 1 " + s, "-4", "",
         [](Host&) { spy::layer().results["cslRestoreLastConnection"] = -4; }},
        {"CvnVGetCurrency: the setting as a BSTR",
         [&](Vars& v) { return variant<VarFn1>("CvnVGetCurrency", v.missing()); },
         "cslGetCurrency 1 " + s + " ptr 0x1000", "BSTR Kč", "", [](Host&) { spy::layer().currency = "Kč"; }},
        {"CvnVGetCurrency: a failure as a 32-bit integer",
         [&](Vars& v) { return variant<VarFn1>("CvnVGetCurrency", v.missing()); },
         "cslGetCurrency 1 " + s + " ptr 0x1000", "I4 -4", "",
         [](Host&) { spy::layer().results["cslGetCurrency"] = -4; }},
        {"CvnVGetCurrency: a refused sheet",
         [&](Vars& v) { return variant<VarFn1>("CvnVGetCurrency", v.boolean(true)); }, "", "I4 -15",
         wrong_type("sheetName", "String")},
        {"CvnVSetCurrency: left out is empty",
         [&](Vars& v) { return integer<IntFn2>("CvnVSetCurrency", v.missing(), v.missing()); },
         "cslCurrency 1 " + s + " \"\" 0 0 0 0x1000", "0"},
        {"CvnVConnect: UTF-16 Czech texts",
         [&](Vars& v) {
             // Each non-ASCII text is a different string, so both the conversion and the position
             // of each argument are checked. The sheet is given too, and replaces the active one.
             return integer<IntFn6>("CvnVConnect", v.str("ČŘ"), v.str("ŘČ"), v.str("heslo"),
                                    v.str("localhost"), v.str("Účty"), v.str("ŠŽ"));
         },
         "cslConnect 1 \"ČŘ\" \"ŘČ\" \"heslo\" \"localhost\" \"Účty\" \"ŠŽ\" 0x1000", "0"},
        {"CvnVSetCurrency: a setting",
         [&](Vars& v) { return integer<IntFn2>("CvnVSetCurrency", v.missing(), v.str("USD")); },
         "cslCurrency 1 " + s + " \"USD\" 0 0 0 0x1000", "0"},
        {"CvnVSetMenu: on while the menu is there",
         [&](Vars&) { return std::to_string(fn<SetMenuFn>("CvnVSetMenu")(1)); }, "cslAddCustomFuncs 1 " + s,
         "-31"},
        {"CvnVSetMenu: off", [&](Vars&) { return std::to_string(fn<SetMenuFn>("CvnVSetMenu")(0)); }, "", "0"},
        {"CvnVSetMenu: off again", [&](Vars&) { return std::to_string(fn<SetMenuFn>("CvnVSetMenu")(0)); }, "",
         "-30"},
        {"CvnVSetMenu: on without an active sheet goes on without a name",
         [&](Vars&) { return std::to_string(fn<SetMenuFn>("CvnVSetMenu")(-1)); }, "cslAddCustomFuncs 1 null",
         "0", "Nelze určit aktivní list.", [](Host& h) { h.fail_call(XLS_SHEET_ID, 1, XLR_FAILED); }},
        {"CvnVest", [&](Vars&) { return integer<IntFn0>("CvnVest"); }, "", "0"},
    });
    // The menu rows leave the menu in place: it was there at the start (-31), was removed (0), was
    // already gone (-30), and was added again with -1, the value of True in VBA. This confirms
    // that the last step really changed the host's menu and did not just return 0.
    EXPECT_NE(menu(1, "Cor&vane"), nullptr);
}

// The copies the add-in makes of a password (UTF-16 or ANSI) are wiped
// before they go back to the layer's allocator.
TEST_P(VbaExportsTest, PasswordCopiesAreWipedBeforeTheyAreFreed) {
    open_book(GetParam());
    // Must not occur in any other argument of a case, or a freed copy of that argument would be
    // counted as well.
    constexpr const char* kSecret = "Pw-vba-secret-9";
    // The spy logs text arguments within quotes, so the search needs the quoted form.
    const std::string quoted = std::string("\"") + kSecret + "\"";
    // The call returns the raw status and not text as in the row tables, because a plain 0 is all
    // that is compared.
    struct Case {
        const char* what;
        std::function<std::int32_t(Vars&)> call;
    };
    const Case cases[] = {
        {"CvnVConnect, UTF-16",
         [&](Vars& v) {
             // The password is the third argument, after the sheet and the user. The ANSI case
             // below differs only in the way this one text is encoded.
             return fn<IntFn6>("CvnVConnect")(v.missing(), v.str("admin"), v.str(kSecret), v.str("localhost"),
                                              v.str("Acme"), v.str("Plan"));
         }},
        {"CvnVConnect, ANSI",
         [&](Vars& v) {
             return fn<IntFn6>("CvnVConnect")(v.missing(), v.str("admin"), v.ansi(kSecret),
                                              v.str("localhost"), v.str("Acme"), v.str("Plan"));
         }},
        {"CvnVLoginSetPassword, the new password",
         [&](Vars& v) {
             // The new password is the second argument and the old one the third. Each gets a case
             // of its own, because the two are separate copies and one could be wiped without the
             // other.
             return fn<IntFn5>("CvnVLoginSetPassword")(v.missing(), v.str(kSecret), v.str("old"),
                                                       v.str("srv"), v.str("usr"));
         }},
        {"CvnVLoginSetPassword, the old password",
         [&](Vars& v) {
             return fn<IntFn5>("CvnVLoginSetPassword")(v.missing(), v.str("new"), v.ansi(kSecret),
                                                       v.str("srv"), v.str("usr"));
         }},
    };
    // The call log and the counter are reset for each case, so a failure belongs to the case named
    // in the trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spy::layer().calls.clear();
        spy::layer().freed_secret = kSecret;
        spy::layer().freed_holding_secret = 0;
        {
            // The inner block releases the argument VARIANTs before the checks below run.
            Vars v;
            EXPECT_EQ(c.call(v), 0);
        }
        // Has to stop the test on failure, since the next line reads the first call.
        ASSERT_EQ(spy::layer().calls.size(), 1u);
        const std::vector<std::string>& args = spy::layer().calls[0].args;
        // Without this check the test would also pass if the password never got as far as the
        // layer and no copy of it was made.
        EXPECT_NE(std::find(args.begin(), args.end(), quoted), args.end()) << "the layer got the password";
        EXPECT_EQ(spy::layer().freed_holding_secret, 0);
    }
    // Ends the watch for this text, as the spy's state is not local to the test.
    spy::layer().freed_secret.clear();
}

// CvnVCell takes the member names as an array and returns a VARIANT whose type follows the cell: a
// number, a text, an integer 0 or empty. Its errors are texts, #N/A or #VALUE!, and not status
// numbers.
TEST_P(VbaExportsTest, CellValueFromAnArrayOfMemberNames) {
    open_book(GetParam());
    const std::string s = kSheet;
    // The layer call has 20 places for member names. Three names leave 17 unused, which are passed
    // as null.
    const std::string nulls = [] {
        std::string n;
        for (int i = 0; i < 17; ++i) n += " null";
        return n;
    }();
    // Hosts 8 and 9 pass member names as UTF-16, the others as ANSI bytes.
    const bool wide = std::string(GetParam()) != "5.0";
    const auto name = [wide](Vars& v, const char* text) { return wide ? v.str(text) : v.ansi(text); };
    // The call shared by the rows that differ only in what the layer answers. Its three names are
    // encoded to suit the host version.
    const auto three = [&](Vars& v) {
        return variant<CellFn>("CvnVCell", v.missing(),
                               v.array({name(v, "Sales"), name(v, "East"), name(v, "Qtr1")}));
    };
    const std::string call3 = "cslCell 1 " + s + " \"Sales\" \"East\" \"Qtr1\"" + nulls;
    // Builds a setup step that makes the spy answer with one cell. The inner lambda must copy the
    // values, since it runs only after this function has returned and its parameters are gone.
    const auto cell = [](std::uint16_t type, double number, std::string text) {
        return [=](Host&) {
            spy::layer().cell_type = type;
            spy::layer().cell_number = number;
            spy::layer().cell_text = text;
        };
    };
    // Two groups of rows: first the conversion of cell types and layer results, where a negative
    // code such as -4 gives #N/A and a positive one such as 1020 gives #VALUE!, then arrays of the
    // wrong shape or content, which must be turned down before the layer is called.
    run({
        {"three names give a double", three, call3, "R8 2.5", "", cell(CSL_CELL_NUMBER, 2.5, "")},
        {"a string cell's text without its length byte", three, call3, "BSTR Čeština", "",
         cell(CSL_CELL_STRING, 0, "Čeština")},
        {"a formula string cell", three, call3, "BSTR abc", "", cell(CSL_CELL_F_STRING, 0, "abc")},
        {"a formula number cell", three, call3, "R8 7", "", cell(CSL_CELL_F_NUMBER, 7, "")},
        {"a zero cell is the integer 0", three, call3, "I4 0", "", cell(CSL_CELL_ZERO, 0, "")},
        {"a missing cell without a label", three, call3, "BSTR #Missing", "", cell(CSL_CELL_MISSING, 0, "")},
        {"a no-access cell with the sheet's label", three, call3, "BSTR N/P", "",
         [](Host&) {
             // Set directly and not through cell(), because the text shown comes from the sheet's
             // label and not from the cell.
             spy::layer().cell_type = CSL_CELL_NOACCESS;
             std::strcpy(spy::layer().noaccess_label, "N/P");
         }},
        {"a member cell is empty", three, call3, "EMPTY", "", cell(CSL_CELL_MEMBER, 0, "East")},
        {"a layer code is #N/A", three, call3, "BSTR #N/A", "",
         [](Host&) { spy::layer().results["cslCell"] = -4; }},
        {"a server message is #VALUE!", three, call3, "BSTR #VALUE!", "",
         [](Host&) { spy::layer().results["cslCell"] = 1020; }},
        {"a two-dimensional array is #N/A",
         [&](Vars& v) {
             // The element is a valid name, so only the number of dimensions, the last argument,
             // can be the reason for the refusal.
             return variant<CellFn>("CvnVCell", v.missing(), v.array({v.str("a")}, VT_VARIANT, 2));
         },
         "", "BSTR #N/A"},
        {"an array of BSTRs is #N/A",
         [&](Vars& v) { return variant<CellFn>("CvnVCell", v.missing(), v.array({}, VT_BSTR)); }, "",
         "BSTR #N/A"},
        {"a null array is #N/A", [&](Vars& v) { return variant<CellFn>("CvnVCell", v.missing(), nullptr); },
         "", "BSTR #N/A"},
        {"twenty-one names are #N/A",
         [&](Vars& v) {
             // One more than the 20 places of the layer call. The array is refused as a whole and
             // not cut down to the first 20.
             std::vector<VARIANT> names;
             for (int i = 0; i < 21; ++i) names.push_back(v.str("m" + std::to_string(i)));
             return variant<CellFn>("CvnVCell", v.missing(), v.array(names));
         },
         "", "BSTR #N/A"},
        {"twenty names are read",
         [&](Vars& v) {
             // The integers are only placeholders and each must be overwritten: index 0 becomes
             // "a" and 1 to 19 become "b". One left behind would give #VALUE!, as the row with a
             // number among the names shows.
             std::vector<VARIANT> names;
             for (int i = 0; i < 20; ++i) names.push_back(v.i4(0));
             names[0] = name(v, "a");
             for (int i = 1; i < 20; ++i) names[static_cast<std::size_t>(i)] = name(v, "b");
             return variant<CellFn>("CvnVCell", v.missing(), v.array(names));
         },
         "cslCell 1 " + s + " \"a\"" +
             [] {
                 // Adds the 19 repeated names, which with "a" fill all 20 places, so no null
                 // follows.
                 std::string b;
                 for (int i = 1; i < 20; ++i) b += " \"b\"";
                 return b;
             }(),
         "R8 0", "", cell(CSL_CELL_NUMBER, 0, "")},
        {"a number among the names is #VALUE!",
         [&](Vars& v) {
             // The array has a valid shape, so the fault lies in one element: this gives #VALUE!
             // and a message, where a bad shape gives #N/A and no message.
             return variant<CellFn>("CvnVCell", v.missing(), v.array({v.str("a"), v.r8(1)}));
         },
         "", "BSTR #VALUE!", wrong_type("mbrName", "String")},
        {"a refused sheet is #N/A",
         [&](Vars& v) { return variant<CellFn>("CvnVCell", v.i4(1), v.array({v.str("a")})); }, "",
         "BSTR #N/A", wrong_type("sheetName", "String")},
    });
}

// Runs each parameterised test above once per host version. In the cell test "5.0" selects ANSI
// member names and "8.0" selects UTF-16.
INSTANTIATE_TEST_SUITE_P(Versions, VbaExportsTest, ::testing::Values("5.0", "8.0"));

// Before the add-in has started in the process every export answers its
// no-instance result without asking the host or the layer anything.
TEST_F(AddinTest, VbaExportsBeforeStartUpAnswerTheirNoInstanceResult) {
    // Taken before any argument is built, and compared at the end to show that no BSTR or array is
    // left over.
    const long live = cvn::ole::live_allocations();
    // Drops the host calls made so far, so that the check at the end sees only those caused by the
    // exports.
    host.clear_call_log();
    // These take no arguments, so one function type serves for the whole list.
    const char* menu_family[] = {"CvnMenuVRetrieve",       "CvnMenuVKeepOnly",
                                 "CvnMenuVRemoveOnly",     "CvnMenuVZoomIn",
                                 "CvnMenuVZoomOut",        "CvnMenuVPivot",
                                 "CvnMenuVWizard",         "CvnMenuVRedizAroz",
                                 "CvnMenuVOptions",        "CvnMenuVMemberSelection",
                                 "CvnMenuVCurrencyReport", "CvnMenuVCascade",
                                 "CvnMenuVRetrieveLock",   "CvnMenuVLock",
                                 "CvnMenuVUnlock",         "CvnMenuVSend",
                                 "CvnMenuVCalculation",    "CvnMenuVConnect",
                                 "CvnMenuVDisconnect",     "CvnMenuVLinkedObjects",
                                 "CvnMenuVDatalessNav"};
    for (const char* name : menu_family)
        EXPECT_EQ(reinterpret_cast<IntFn0*>(export_named(name))(), -3) << name;
    {
        // Lives in an inner block so that its own strings and arrays are released before the
        // allocations are counted.
        Vars v;
        const VARIANT m = v.missing();
        const auto i1 = [&](const char* name) { return reinterpret_cast<IntFn1*>(export_named(name))(m); };
        for (const char* name : {"CvnVRedizAroz", "CvnVUnlock", "CvnVCancelCalc", "CvnVDisconnect"})
            EXPECT_EQ(i1(name), -3) << name;
        // An exception among the exports returning an integer: without an instance it answers 0
        // and not -3. CvnVest below does the same.
        EXPECT_EQ(i1("CvnVRestoreLastConnection"), 0);
        for (const char* name :
             {"CvnVRetrieve", "CvnVKeepOnly", "CvnVRemoveOnly", "CvnVZoomOut", "CvnVCalculate"})
            EXPECT_EQ(reinterpret_cast<IntFn3*>(export_named(name))(m, m, m), -3) << name;
        for (const char* name : {"CvnVSendData", "CvnVSetCurrency"})
            EXPECT_EQ(reinterpret_cast<IntFn2*>(export_named(name))(m, m), -3) << name;
        EXPECT_EQ(reinterpret_cast<IntFn4*>(export_named("CvnVPivot"))(m, m, m, m), -3);
        EXPECT_EQ(reinterpret_cast<IntFn5*>(export_named("CvnVZoomIn"))(m, m, m, m, m), -3);
        EXPECT_EQ(reinterpret_cast<IntFn5*>(export_named("CvnVLoginSetPassword"))(m, m, m, m, m), -3);
        EXPECT_EQ(reinterpret_cast<IntFn6*>(export_named("CvnVConnect"))(m, m, m, m, m, m), -3);
        EXPECT_EQ(reinterpret_cast<IntFn11*>(export_named("CvnVCascade"))(m, m, m, m, m, m, m, m, m, m, m),
                  -3);
        // Returns a context and not a status, so 0 is its answer for having none.
        EXPECT_EQ(reinterpret_cast<HctxFn*>(export_named("CvnVGetHctxFromSheet"))(m), 0);
        EXPECT_EQ(reinterpret_cast<SetMenuFn*>(export_named("CvnVSetMenu"))(1), -3);
        EXPECT_EQ(reinterpret_cast<IntFn0*>(export_named("CvnVest"))(), 0);
        // The -3 comes wrapped in an integer VARIANT, which owns no memory, so r can be reused
        // below without being cleared.
        VARIANT r = reinterpret_cast<VarFn1*>(export_named("CvnVGetCurrency"))(m);
        EXPECT_EQ(show(r), "I4 -3");
        // This result does own a BSTR, and the caller has to free it. Without the VariantClear
        // below, the allocation count would not return to its starting value.
        r = reinterpret_cast<CellFn*>(export_named("CvnVCell"))(m, v.array({v.str("a")}));
        EXPECT_EQ(show(r), "BSTR #N/A");
        (void)VariantClear(&r);
    }
    EXPECT_TRUE(host.call_log().empty());
    EXPECT_TRUE(spy::layer().calls.empty());
    EXPECT_EQ(cvn::ole::live_allocations(), live);
}

// Each menu-family export runs its command procedure: the same layer calls
// and the same result as the procedure called directly.
TEST_F(AddinTest, MenuFamilyRunsTheCommandProcedures) {
    ASSERT_EQ(open("5.0"), 1);
    // Gives the commands a small grid to work on, with labels in B1 and A2 and a number in B2, all
    // inside the selection.
    host.type("B1", "Qtr1");
    host.type("A2", "East");
    host.type("B2", "7");
    host.select("A1:B2");
    // The export comes first and the procedure it must run second. The names do not always match,
    // as with CvnMenuVDatalessNav and fSetDataNav, so the pairing has to be spelled out.
    const std::pair<const char*, const char*> pairs[] = {
        {"CvnMenuVRetrieve", "fRetrieve"},
        {"CvnMenuVKeepOnly", "fKeepOnly"},
        {"CvnMenuVRemoveOnly", "fRemoveOnly"},
        {"CvnMenuVZoomIn", "fZoomIn"},
        {"CvnMenuVZoomOut", "fZoomOut"},
        {"CvnMenuVPivot", "fPivot"},
        {"CvnMenuVWizard", "fWizard"},
        {"CvnMenuVRedizAroz", "fRedizAroz"},
        {"CvnMenuVOptions", "fOptions"},
        {"CvnMenuVMemberSelection", "fMemberSelect"},
        {"CvnMenuVCurrencyReport", "fCurrencyReport"},
        {"CvnMenuVCascade", "fCascade"},
        {"CvnMenuVRetrieveLock", "fRetrieveLock"},
        {"CvnMenuVLock", "fLock"},
        {"CvnMenuVUnlock", "fUnlock"},
        {"CvnMenuVSend", "fSend"},
        {"CvnMenuVCalculation", "fCalculate"},
        {"CvnMenuVConnect", "fConnect"},
        {"CvnMenuVDisconnect", "fDisconnect"},
        {"CvnMenuVLinkedObjects", "fLinkedObjs"},
        {"CvnMenuVDatalessNav", "fSetDataNav"},
    };
    // Joins the names and arguments of all logged calls into one text, so a single comparison
    // covers their number, order and contents.
    const auto calls = [] {
        std::string out;
        for (const spy::Call& c : spy::layer().calls) {
            out += c.name;
            for (const std::string& a : c.args) out += " " + a;
            out += "; ";
        }
        return out;
    };
    for (const auto& [vba, procedure] : pairs) {
        SCOPED_TRACE(vba);
        auto* f = reinterpret_cast<IntFn0*>(dlsym(seams_, procedure));
        auto* g = reinterpret_cast<IntFn0*>(dlsym(seams_, vba));
        ASSERT_NE(f, nullptr);
        ASSERT_NE(g, nullptr);
        spy::layer().results["cslRetrieve"] = 7;  // a result that is the command's own
        spy::layer().calls.clear();
        // The reference run. Its calls must be turned into text at once, because the log is
        // cleared before the export runs.
        const std::int32_t direct = f();
        const std::string direct_calls = calls();
        // The selection is set again before each run, since a command may move it and the next one
        // would then work on other cells.
        host.select("A1:B2");
        (void)f();  // a switching command switches back
        host.select("A1:B2");
        // Leaves out the calls of the second direct run, so that only those of the export are
        // compared.
        spy::layer().calls.clear();
        EXPECT_EQ(g(), direct);
        EXPECT_EQ(calls(), direct_calls);
        host.select("A1:B2");
    }
    spy::layer().calls.clear();
    // Matching runs alone would also pass if both did nothing. The 7 set in the spy must come back
    // through the export, with cslRetrieve as the first layer call.
    EXPECT_EQ(reinterpret_cast<IntFn0*>(dlsym(seams_, "CvnMenuVRetrieve"))(), 7);
    ASSERT_FALSE(spy::layer().calls.empty());
    EXPECT_EQ(spy::layer().calls.front().name, "cslRetrieve");
}

}  // namespace
}  // namespace cvn::excel::test
