// The VBA exports that read and set options and styles and hand out member
// lists, on the host stand-in with the spy layer: one row per export and
// case, the rows where a script export differs on purpose from its macro
// twin included; the focus around a sheet option change; the lists handed
// out and taken back; every BSTR and array freed exactly once.
#include "cvn/winui/window.hpp"
#include "vba_fixture.hpp"

namespace cvn::excel::test {
namespace {

namespace w = cvn::winui;

// Checks the exports in tables of rows, each giving a call, the layer calls expected from it, its
// result as text and the message shown. A test opens the book for its version first. The spy's
// stored answers (options, texts, styles, names) outlive a row, because run() clears only
// `results`, `calls` and `messages` between rows; a row that depends on a stored value therefore
// sets it itself. The tests that call exports outside run() reset the spy by hand.
class VbaOptionsTest : public VbaTest {};

using GlobalGetFn = VARIANT(std::int32_t);
using GlobalSetFn = std::int32_t(std::int32_t, VARIANT);
using SheetGetFn = VARIANT(VARIANT, VARIANT);
using StyleGetFn = VARIANT(VARIANT, VARIANT, VARIANT, std::int32_t);
using StyleSetFn = std::int32_t(VARIANT, VARIANT, VARIANT, std::int32_t, VARIANT);
using ListFn = VARIANT(VARIANT, VARIANT, VARIANT, VARIANT);
using FreeFn = std::int32_t(VARIANT*);

// The fifteen slots of the global options change record as the spy shows
// them, one set.
std::string global_slots(int slot, const std::string& value) {
    // Slots count from 0 and "-" marks one left unchanged, so global_slots(5, "3") gives five
    // dashes, 3 and nine dashes. The slot is not always the option's number: option 11 is expected
    // in slot 10 and option 9 in slot 1, while 3 and 5 keep theirs.
    std::string out;
    for (int i = 0; i < 15; ++i) out += " " + (i == slot ? value : std::string("-"));
    return "cslSetGlobalOptions 1" + out;
}

// Expected for an empty name and for a left-out one; a name of the wrong type gets the wrong_type
// message instead.
const std::string kMemberRequired = "Musíte zadat parametr určující jméno člena.";
const std::string kOneCellDataPoint = "Jako datový bod musí být použita samostatná buňka.";
// Expected when option 6 is set while the spy reports option 11 as on.
const std::string kSuppressMissingBlocked =
    "V režimu Zachování vzorců nelze měnit volbu Potlačit chybějící data.";

TEST_P(VbaOptionsTest, GlobalOptions) {
    open_book(GetParam());
    // The item is captured by value because the row calls the inner lambda after get() has
    // returned. Vars goes unused, since this export takes the item as a plain integer.
    const auto get = [&](int item) {
        return [this, item](Vars&) { return variant<GlobalGetFn>("CvnVGetGlobalOption", item); };
    };
    // Runs as the row's setup, before the recorded calls are cleared, and the value stays in the
    // spy for later rows.
    const auto option = [](int item, int value) {
        return
            [item, value](Host&) { spy::layer().global_options[static_cast<std::uint16_t>(item)] = value; };
    };
    // A refused get answers the text #NUM! in a BSTR, while a refused set answers -15; neither
    // reaches the layer. Option 9 is inverted both ways: a stored 1 reads as BOOL 0, and setting
    // TRUE stores 0. Option 5 takes I2 or I4 from 1 to 4, so 3 passes and 5 is refused, and a
    // Double is refused by its type even when it holds the whole number 3.
    run({
        {"get 11: TRUE when navigation without data is on", get(11), "cslGetGlobalOption 1 11", "BOOL -1", "",
         option(11, 1)},
        {"get 11 off", get(11), "cslGetGlobalOption 1 11", "BOOL 0", "", option(11, 0)},
        {"get 9 is the Boolean NOT", get(9), "cslGetGlobalOption 1 9", "BOOL 0", "", option(9, 1)},
        {"get 5 is a 32-bit integer", get(5), "cslGetGlobalOption 1 5", "I4 3", "", option(5, 3)},
        {"get 12", get(12), "", "BSTR #NUM!", out_of_range("item", 1, 11)},
        {"get 0", get(0), "", "BSTR #NUM!", out_of_range("item", 1, 11)},
        {"get: a layer failure", get(2), "cslGetGlobalOption 1 2", "BSTR #NUM!", "",
         [](Host&) { spy::layer().results["cslGetGlobalOption"] = -3; }},
        {"set 11 TRUE",
         [&](Vars& v) { return integer<GlobalSetFn>("CvnVSetGlobalOption", 11, v.boolean(true)); },
         global_slots(10, "1"), "0"},
        {"set 9 TRUE stores it inverted",
         [&](Vars& v) { return integer<GlobalSetFn>("CvnVSetGlobalOption", 9, v.boolean(true)); },
         global_slots(1, "0"), "0"},
        {"set 5 to 3", [&](Vars& v) { return integer<GlobalSetFn>("CvnVSetGlobalOption", 5, v.i2(3)); },
         global_slots(5, "3"), "0"},
        {"set 5 to 5", [&](Vars& v) { return integer<GlobalSetFn>("CvnVSetGlobalOption", 5, v.i4(5)); }, "",
         "-15", out_of_range("option", 1, 4)},
        {"set 5 to a Double",
         [&](Vars& v) { return integer<GlobalSetFn>("CvnVSetGlobalOption", 5, v.r8(3)); }, "", "-15",
         wrong_type("option", "Number")},
        {"set 12 names the option with 1 and 11",
         [&](Vars& v) { return integer<GlobalSetFn>("CvnVSetGlobalOption", 12, v.boolean(true)); }, "", "-15",
         out_of_range("option", 1, 11)},
        {"set with the option left out",
         [&](Vars& v) { return integer<GlobalSetFn>("CvnVSetGlobalOption", 11, v.missing()); }, "", "-15",
         wrong_type("option", "Boolean")},
        {"set: the layer's status",
         [&](Vars& v) { return integer<GlobalSetFn>("CvnVSetGlobalOption", 3, v.boolean(false)); },
         global_slots(3, "0"), "-13", "", [](Host&) { spy::layer().results["cslSetGlobalOptions"] = -13; }},
    });
}

TEST_P(VbaOptionsTest, SheetOptions) {
    open_book(GetParam());
    const std::string s = kSheet;
    // The sheet is left out here, yet the expected layer call names kSheet, so these rows also
    // cover the default sheet.
    const auto get = [&](int item) {
        return [this, item](Vars& v) {
            return variant<SheetGetFn>("CvnVGetSheetOption", v.missing(),
                                       v.i2(static_cast<std::int16_t>(item)));
        };
    };
    // The read expected for one item. The set rows use it too, as setting option 6 first reads
    // option 11.
    const auto call = [&](int item) {
        return "cslGetSheetOption 1 " + s + " " + std::to_string(item) + " 0x1000";
    };
    // The option is passed as a function because its VARIANT must come from the row's own Vars,
    // which exists only while the row runs and frees any BSTR afterwards.
    const auto set = [&](int item, std::function<VARIANT(Vars&)> option) {
        return [this, item, option](Vars& v) {
            return integer<IntFn3>("CvnVSetSheetOption", v.missing(), v.i4(item), option(v));
        };
    };
    // `what` lists the changes as item=value. An empty one leaves two spaces before 0x1000, which
    // is how the spy shows a call that changes nothing.
    const auto applied = [&](const std::string& what) {
        return "cslSetSheetOptions 1 " + s + " " + what + " 0x1000";
    };
    // Item 20 is refused with the same message as 29, so the bounds in the message do not tell
    // which items can be read. An unreadable item answers #NUM!, but an argument of the wrong type
    // answers EMPTY. Only option 6 reads option 11 first here, and it does so before checking its
    // own value: the left-out Boolean still shows that read. A left-out number or Boolean is
    // refused, whereas a left-out text still makes the layer call and answers 0.
    run({
        {"get 29 is not offered", get(29), "", "BSTR #NUM!", out_of_range("item", 1, 28)},
        {"get 20", get(20), "", "BSTR #NUM!", out_of_range("item", 1, 28)},
        {"get a text item", get(9), call(9), "BSTR #Chybí", "",
         [](Host&) { spy::layer().sheet_texts[9] = "#Chybí"; }},
        {"get a text item the layer fails", get(9), call(9), "BSTR #NUM!", "",
         [](Host&) {
             // Text is present although the read fails, so the row shows that the status decides
             // the answer and that this text is not handed out.
             spy::layer().sheet_texts[9] = "old text";
             spy::layer().sheet_option_results[9] = -4;
         }},
        {"get a Boolean item", get(6), call(6), "BOOL -1", "",
         [](Host&) { spy::layer().sheet_options[6] = 1; }},
        {"get a Boolean item the layer fails", get(6), call(6), "BSTR #NUM!", "",
         [](Host&) { spy::layer().sheet_option_results[6] = -4; }},
        {"get the drill level", get(1), call(1), "I4 3", "",
         [](Host&) { spy::layer().sheet_options[1] = 3; }},
        {"get the indent the layer fails", get(5), call(5), "BSTR #NUM!", "",
         [](Host&) { spy::layer().sheet_option_results[5] = -4; }},
        {"get with a refused sheet",
         [&](Vars& v) { return variant<SheetGetFn>("CvnVGetSheetOption", v.r8(1), v.i2(6)); }, "", "EMPTY",
         wrong_type("sheetName", "String")},
        {"get with a refused item",
         [&](Vars& v) { return variant<SheetGetFn>("CvnVGetSheetOption", v.missing(), v.r8(6)); }, "",
         "EMPTY", wrong_type("item", "Number")},
        {"set 29 names the option with 1 and 28", set(29, [](Vars& v) { return v.boolean(true); }), "", "-15",
         out_of_range("option", 1, 28)},
        {"set a Boolean", set(6, [](Vars& v) { return v.boolean(true); }), call(11) + "; " + applied("6=1"),
         "0"},
        {"set a Boolean left out", set(6, [](Vars& v) { return v.missing(); }), call(11), "-15",
         wrong_type("option", "Boolean")},
        {"set a Boolean the sheet refuses", set(6, [](Vars& v) { return v.boolean(true); }), call(11), "-38",
         kSuppressMissingBlocked, [](Host&) { spy::layer().sheet_options[11] = 1; }},
        {"set the drill level", set(1, [](Vars& v) { return v.i2(4); }), applied("1=4"), "0", "",
         [](Host&) { spy::layer().sheet_options[11] = 0; }},
        {"set the drill level left out", set(1, [](Vars& v) { return v.missing(); }), "", "-15",
         wrong_type("option", "Number")},
        {"set the indent to 4", set(5, [](Vars& v) { return v.i2(4); }), "", "-15",
         out_of_range("option", 1, 3)},
        {"set a text", set(9, [](Vars& v) { return v.str("n/a"); }), applied("9=\"n/a\""), "0"},
        {"set a text left out leaves it and goes on", set(9, [](Vars& v) { return v.missing(); }),
         applied(""), "0"},
        {"set: the layer's status", set(13, [](Vars& v) { return v.boolean(false); }), applied("13=0"), "-4",
         "", [](Host&) { spy::layer().results["cslSetSheetOptions"] = -4; }},
    });
}

// The focus is on the sheet window while the option changes and comes back
// to the window that had it, also when the change fails or is refused.
TEST_P(VbaOptionsTest, SetSheetOptionGivesTheFocusBack) {
    // run() is not used here, because the focus has to be seen from inside the layer call as well
    // as after the export returns.
    open_book(GetParam());
    const w::Hwnd sheet = host.sheet_window();
    // A child of the sheet window gives the focus a place that differs from the sheet itself, so
    // moving it there and back can be told apart from leaving it alone.
    const w::Hwnd child = w::create_window("edit", "", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 10, 10, sheet, 9);
    w::Hwnd during = nullptr;
    // Both names are watched because the refused case ends after reading option 11 and never
    // reaches cslSetSheetOptions; with that name alone `during` would stay null there.
    spy::layer().on_call = [&](const std::string& name) {
        if (name == "cslSetSheetOptions" || name == "cslGetSheetOption") during = w::get_focus();
    };
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::int32_t result;
    };
    // The three ways out of the export: success, a layer error passed on as -4, and the refusal
    // with -38 that comes before any change.
    const Case cases[] = {
        {"applied", [] {}, 0},
        {"the layer fails", [] { spy::layer().results["cslSetSheetOptions"] = -4; }, -4},
        {"refused", [] { spy::layer().sheet_options[11] = 1; }, -38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without these two clears the -4 of the second case, or option 11 left on by the third,
        // would carry over into whatever case follows.
        spy::layer().results.clear();
        spy::layer().sheet_options.clear();
        c.setup();
        (void)w::set_focus(child);
        // Reset after the focus is placed, so a window recorded in an earlier case cannot satisfy
        // the check below.
        during = nullptr;
        Vars v;
        EXPECT_EQ(fn<IntFn3>("CvnVSetSheetOption")(v.missing(), v.i2(6), v.boolean(true)), c.result);
        // The focus must be on the sheet at the last watched layer call, and back on the child
        // once the export has returned.
        EXPECT_EQ(during, sheet);
        EXPECT_EQ(w::get_focus(), child);
    }
    // The hook refers to the local `during`, so it must be gone before this test returns.
    spy::layer().on_call = nullptr;
    (void)w::destroy_window(child);
}

TEST_P(VbaOptionsTest, Styles) {
    open_book(GetParam());
    const std::string s = kSheet;
    // Type and dimension are functions for the same reason as the option above: each row makes
    // them from its own Vars.
    const auto get = [&](std::function<VARIANT(Vars&)> type, std::function<VARIANT(Vars&)> dim, int item) {
        return [this, type, dim, item](Vars& v) {
            return variant<StyleGetFn>("CvnVGetStyle", v.missing(), type(v), dim(v), item);
        };
    };
    // The dimension is always left out here, so the row that sets a dimension style makes its call
    // directly.
    const auto set = [&](std::function<VARIANT(Vars&)> type, int item, std::function<VARIANT(Vars&)> option) {
        return [this, type, item, option](Vars& v) {
            return integer<StyleSetFn>("CvnVSetStyle", v.missing(), type(v), v.missing(), item, option(v));
        };
    };
    // Gives the style type as an I2; the row that needs a Double builds its own.
    const auto type = [](int t) { return [t](Vars& v) { return v.i2(static_cast<std::int16_t>(t)); }; };
    const auto market = [](Vars& v) { return v.str("Market"); };
    const auto none = [](Vars& v) { return v.missing(); };
    const auto style = [](int item, int value) {
        return [item, value](Host&) { spy::layer().style[static_cast<std::uint16_t>(item)] = value; };
    };
    // In the expected cslSetStyle the three values after the item are text, number and Boolean,
    // and those not in use are null or 0: font "Tahoma" 0 0, size null 12 0, bold null 0 1. The
    // dimension is passed on for type 0, but type 9 gets null even when one is given. Types 9 and
    // 11 are accepted although the message for a refused type names 0 to 8. A layer failure comes
    // back as its number, I4 -4, not as the #NUM! of the option getters.
    run({
        {"get the font name of a dimension style", get(type(0), market, 2),
         "cslGetStyle 1 " + s + " 0 \"Market\" 2 0x1000", "BSTR Arial CE", "",
         [](Host&) { spy::layer().style_font = "Arial CE"; }},
        {"get with the dimension left out passes none", get(type(0), none, 3),
         "cslGetStyle 1 " + s + " 0 null 3 0x1000", "I4 10", "", style(3, 10)},
        {"get type 9 without a dimension", get(type(9), market, 4), "cslGetStyle 1 " + s + " 9 null 4 0x1000",
         "BOOL -1", "", style(4, 1)},
        {"get type 12", get(type(12), none, 4), "", "BSTR #NUM!", out_of_range("item", 0, 8)},
        {"get type -1", get(type(-1), none, 4), "", "BSTR #NUM!", out_of_range("item", 0, 8)},
        {"get item 11", get(type(1), none, 11), "", "BSTR #NUM!", out_of_range("item", 1, 10)},
        {"get: a layer failure", get(type(1), none, 4), "cslGetStyle 1 " + s + " 1 null 4 0x1000", "I4 -4",
         "", [](Host&) { spy::layer().results["cslGetStyle"] = -4; }},
        {"get with the type as a Double", get([](Vars& v) { return v.r8(1); }, none, 4), "", "I4 -15",
         wrong_type("style type", "Number")},
        {"get with a refused sheet",
         [&](Vars& v) { return variant<StyleGetFn>("CvnVGetStyle", v.i4(0), v.i2(1), v.missing(), 4); }, "",
         "EMPTY", wrong_type("sheetName", "String")},
        {"set a colour without a range check", set(type(1), 8, [](Vars& v) { return v.i4(200); }),
         "cslSetStyle 1 " + s + " 1 null 8 null 200 0 0x1000", "0"},
        {"set the font size 100", set(type(1), 3, [](Vars& v) { return v.i2(100); }), "", "-15",
         out_of_range("font size", 8, 72)},
        {"set the font size 12", set(type(1), 3, [](Vars& v) { return v.i2(12); }),
         "cslSetStyle 1 " + s + " 1 null 3 null 12 0 0x1000", "0"},
        {"set the font", set(type(2), 2, [](Vars& v) { return v.str("Tahoma"); }),
         "cslSetStyle 1 " + s + " 2 null 2 \"Tahoma\" 0 0 0x1000", "0"},
        {"set bold", set(type(11), 4, [](Vars& v) { return v.boolean(true); }),
         "cslSetStyle 1 " + s + " 11 null 4 null 0 1 0x1000", "0"},
        {"set bold left out", set(type(1), 4, none), "", "-15", wrong_type("option", "Boolean")},
        {"set type 12", set(type(12), 4, [](Vars& v) { return v.boolean(true); }), "", "-15",
         out_of_range("item", 0, 8)},
        {"set item 0", set(type(1), 0, [](Vars& v) { return v.boolean(true); }), "", "-15",
         out_of_range("item", 1, 10)},
        {"set a dimension style",
         [&](Vars& v) {
             // FALSE for item 5 leaves all three values at null 0 0, so the item number alone
             // tells the layer which one is meant.
             return integer<StyleSetFn>("CvnVSetStyle", v.missing(), v.i2(0), v.str("Market"), 5,
                                        v.boolean(false));
         },
         "cslSetStyle 1 " + s + " 0 \"Market\" 5 null 0 0 0x1000", "0"},
    });
}

TEST_P(VbaOptionsTest, MemberListsAndTheirFreeExports) {
    open_book(GetParam());
    const std::string s = kSheet;
    // Leaves out the sheet and the alias flag, so the rows vary only the name and the action.
    const auto info = [&](std::function<VARIANT(Vars&)> name, std::function<VARIANT(Vars&)> action) {
        return [this, name, action](Vars& v) {
            return variant<ListFn>("CvnVGetMemberInfo", v.missing(), name(v), action(v), v.missing());
        };
    };
    const auto east = [](Vars& v) { return v.str("East"); };
    const auto none = [](Vars& v) { return v.missing(); };
    // The list is copied into the setup, as the row runs it after names() has returned.
    const auto names = [](std::vector<std::string> n) {
        return [n](Host&) { spy::layer().member_names = n; };
    };
    // A list export whose array cannot be made: the n-th BSTR or array of
    // the call fails.
    const auto failing = [&](int n) {
        // The name is made before the failure is armed, so that its BSTR does not count as one of
        // the n. With n = 3 two allocations have already succeeded, and the count at TearDown
        // shows whether the half-made list was released.
        return [this, n](Vars& v) {
            const VARIANT name = v.str("East");
            cvn::ole::fail_allocation(n);
            const std::string r =
                variant<ListFn>("CvnVGetMemberInfo", v.missing(), name, v.missing(), v.missing());
            // Switched off before returning, so that a failure not yet used up cannot hit an
            // allocation of a later row.
            cvn::ole::fail_allocation(0);
            return r;
        };
    };
    // The last two values are the alias flag and the action: a left-out flag becomes 0 and a
    // left-out action 1. TRUE with action 3 shows as 1 3.
    const std::string call = "cslMemberInfo 1 " + s + " \"East\" 0 1";
    // The integer type is part of each expected result. A missing name, an action outside 1 to 9
    // and a failed allocation answer an I2, but a name of the wrong type, an empty list and a
    // layer status answer an I4. An empty list is I4 0, not an array without elements, so a caller
    // has to look at the type before indexing.
    run({
        {"a valid name gives an array", info(east, none), call, "ARRAY [Boston,Čáslav]", "",
         names({"Boston", "Čáslav"})},
        {"action 3, aliases",
         [&](Vars& v) {
             return variant<ListFn>("CvnVGetMemberInfo", v.missing(), v.ansi("East"), v.i2(3),
                                    v.boolean(true));
         },
         "cslMemberInfo 1 " + s + " \"East\" 1 3", "ARRAY [Boston]", "", names({"Boston"})},
        {"a UTF-16 Czech name reaches the layer in the code page, its members come back",
         info([](Vars& v) { return v.str("ČŘ"); }, none), "cslMemberInfo 1 " + s + " \"ČŘ\" 0 1",
         "ARRAY [Čáslav,Řevnice]", "", names({"Čáslav", "Řevnice"})},
        {"an ANSI Czech name is taken as it is", info([](Vars& v) { return v.ansi("ČŘ"); }, none),
         "cslMemberInfo 1 " + s + " \"ČŘ\" 0 1", "ARRAY [Boston]", "", names({"Boston"})},
        {"an empty name", info([](Vars& v) { return v.str(""); }, none), "", "I2 -15", kMemberRequired},
        {"a left-out name", info(none, none), "", "I2 -15", kMemberRequired},
        {"a number as the name", info([](Vars& v) { return v.i4(1); }, none), "", "I4 -15",
         wrong_type("mbrName", "String")},
        {"action 10", info(east, [](Vars& v) { return v.i2(10); }), "", "I2 -15",
         out_of_range("action", 1, 9)},
        {"an empty list", info(east, none), call, "I4 0", "", names({})},
        {"a layer failure", info(east, none), call, "I4 -4", "",
         [](Host&) { spy::layer().results["cslMemberInfo"] = -4; }},
        {"the array cannot be made", failing(1), call, "I2 -13", "", names({"Boston", "Chicago"})},
        {"a name of the array cannot be made", failing(3), call, "I2 -13", "", names({"Boston", "Chicago"})},
        {"data point: the active cell in the used range",
         [&](Vars& v) {
             // With everything left out the cell is the active one, shown as 1,1,1,1. It is the
             // same for each row because run() selects B2 again after every row.
             return variant<ListFn>("CvnVGetDataPoint", v.missing(), v.missing(), v.missing(), v.missing());
         },
         "cslDataPoint 1 " + s + " 0 1,1,1,1 0,0,3,3", "ARRAY [Sales,East]", "", names({"Sales", "East"})},
        {"data point: a cell and a grid given, aliases",
         [&](Vars& v) {
             // The areas given here are first, last, first, last, while the layer call shows two
             // starts and then two sizes. The grid 1,3,1,3 thus becomes 1,1,3,3 (3 - 1 + 1 = 3),
             // and the single cell 2,2,2,2 becomes 2,2,1,1.
             return variant<ListFn>("CvnVGetDataPoint", v.missing(), v.range(host, {{2, 2, 2, 2}}),
                                    v.range(host, {{1, 3, 1, 3}}), v.boolean(true));
         },
         "cslDataPoint 1 " + s + " 1 2,2,1,1 1,1,3,3", "ARRAY [Sales]", "", names({"Sales"})},
        {"data point: two cells",
         [&](Vars& v) {
             // The second pair runs from 2 to 3, which makes two cells, so the export refuses it
             // before calling the layer.
             return variant<ListFn>("CvnVGetDataPoint", v.missing(), v.range(host, {{2, 2, 2, 3}}),
                                    v.missing(), v.missing());
         },
         "", "I2 -15", kOneCellDataPoint},
    });

    // What the list exports hand out goes back through the free exports.
    for (const char* export_name : {"CvnVFreeMemberInfo", "CvnVFreeDataPoint"}) {
        // Both exports are given a list from CvnVGetMemberInfo, so either one must free an array
        // of BSTRs whichever export made it.
        SCOPED_TRACE(export_name);
        auto* free_list = fn<FreeFn>(export_name);
        spy::layer().member_names = {"Boston", "Chicago"};
        Vars v;
        // This result is not held by Vars, so the free export is the only thing that releases it;
        // if it did not, the count at TearDown would be off.
        VARIANT list = fn<ListFn>("CvnVGetMemberInfo")(v.missing(), v.str("East"), v.missing(), v.missing());
        ASSERT_EQ(list.vt, VT_ARRAY | VT_BSTR);
        EXPECT_EQ(free_list(&list), 0);
        // The VARIANT is left empty, so it no longer points to the freed array.
        EXPECT_EQ(list.vt, VT_EMPTY);
        // A VARIANT that is not a list is refused and keeps its type, and a null pointer is
        // refused with the same -15.
        VARIANT number = v.i4(5);
        EXPECT_EQ(free_list(&number), -15);
        EXPECT_EQ(number.vt, VT_I4);
        EXPECT_EQ(free_list(nullptr), -15);
    }
}

// Each TEST_P above runs once with either string, which it hands to open_book().
INSTANTIATE_TEST_SUITE_P(Versions, VbaOptionsTest, ::testing::Values("5.0", "8.0"));

// No book is opened here, so the exports are called before the add-in has started. Getters answer
// #N/A, the setters and free exports -3, and the list exports I2 -1.
TEST_F(AddinTest, VbaOptionExportsBeforeStartUpAnswerTheirNoInstanceResult) {
    // Counted by hand, because the check in VbaTest's TearDown does not belong to this fixture.
    const long live = cvn::ole::live_allocations();
    // Drops what the fixture itself has logged, so that the empty log below speaks for the exports
    // alone.
    host.clear_call_log();
    {
        // The inner block ends the life of Vars before the allocations are compared.
        Vars v;
        const VARIANT m = v.missing();
        // Takes over the result and clears it, since the #N/A answers are BSTRs that would
        // otherwise show up in the count.
        const auto shown = [](VARIANT r) {
            const std::string s = show(r);
            (void)VariantClear(&r);
            return s;
        };
        EXPECT_EQ(shown(reinterpret_cast<GlobalGetFn*>(export_named("CvnVGetGlobalOption"))(11)),
                  "BSTR #N/A");
        // A left-out option would answer -15 once started; -3 shows that the missing instance is
        // noticed before the arguments are checked.
        EXPECT_EQ(reinterpret_cast<GlobalSetFn*>(export_named("CvnVSetGlobalOption"))(11, m), -3);
        EXPECT_EQ(shown(reinterpret_cast<SheetGetFn*>(export_named("CvnVGetSheetOption"))(m, m)),
                  "BSTR #N/A");
        EXPECT_EQ(reinterpret_cast<IntFn3*>(export_named("CvnVSetSheetOption"))(m, m, m), -3);
        EXPECT_EQ(shown(reinterpret_cast<StyleGetFn*>(export_named("CvnVGetStyle"))(m, m, m, 1)),
                  "BSTR #N/A");
        EXPECT_EQ(reinterpret_cast<StyleSetFn*>(export_named("CvnVSetStyle"))(m, m, m, 1, m), -3);
        EXPECT_EQ(shown(reinterpret_cast<ListFn*>(export_named("CvnVGetMemberInfo"))(m, m, m, m)), "I2 -1");
        EXPECT_EQ(shown(reinterpret_cast<ListFn*>(export_named("CvnVGetDataPoint"))(m, m, m, m)), "I2 -1");
        // The same order holds for the free exports: a number and a null pointer give -3 here, not
        // the -15 of a started add-in.
        VARIANT number = v.i4(1);
        EXPECT_EQ(reinterpret_cast<FreeFn*>(export_named("CvnVFreeMemberInfo"))(&number), -3);
        EXPECT_EQ(reinterpret_cast<FreeFn*>(export_named("CvnVFreeDataPoint"))(nullptr), -3);
    }
    // Answering without an instance must not touch the host or the layer at all.
    EXPECT_TRUE(host.call_log().empty());
    EXPECT_TRUE(spy::layer().calls.empty());
    EXPECT_EQ(cvn::ole::live_allocations(), live);
}

}  // namespace
}  // namespace cvn::excel::test
