// The global and sheet option macro functions on the host stand-in with the
// spy layer: argument rows giving the change record each must hand the
// layer (slot by slot), the sheet options each check reads first, the
// result and the message shown.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "macro_rows.hpp"

namespace cvn::excel::test {
namespace {

// The parameter is the host version as text, which each test hands to open_book. Rows share the
// spy layer's state, so the tests go through run_rows, which puts a reset in front of each row's
// own setup. No row then depends on sheet options that an earlier one set.
class OptionMacrosTest : public MacroRowsTest {
protected:
    // Every row starts on a sheet whose options are all off and read
    // without failure.
    void run_rows(std::vector<Row> rows) {
        for (Row& r : rows) {
            // The row's own setup is moved into the new one and runs after the clearing, so what
            // it puts into the spy survives. Clearing last would wipe, for example, a blocking
            // option that sheet() had just turned on.
            r.setup = [own = std::move(r.setup)](Host& h) {
                spy::layer().sheet_options.clear();
                spy::layer().sheet_option_results.clear();
                spy::layer().sheet_texts.clear();
                if (own) own(h);
            };
        }
        run(rows);
    }
};

// The global change record as the spy shows it: instance 1, then slots 0
// to 14 ("-" for null).
std::string global_set(std::vector<std::string> slots) {
    std::string out = "cslSetGlobalOptions 1";
    for (const std::string& s : slots) out += " " + s;
    return out;
}
// The slots of CvnSetGlobalOptions with the given ones filled and 12, 13
// and 14 pointing at 0, 1 and 1.
std::string global_set_all(std::map<int, std::string> given) {
    std::vector<std::string> slots(15, "-");
    // The given slots go in first and the fixed three after them, so a value given for 12 to 14
    // would be overwritten. With only slot 10 given as 1, the text ends in "1 - 0 1 1": slot 10,
    // the empty slot 11 and the three fixed ones.
    for (const auto& [slot, value] : given) slots[static_cast<std::size_t>(slot)] = value;
    slots[12] = "0";
    slots[13] = "1";
    slots[14] = "1";
    return global_set(slots);
}
// Unlike global_set_all, this leaves slots 12 to 14 null: changing one option must not touch the
// connection settings. Slot 5 with 2 gives five dashes, the 2 and nine more dashes.
std::string global_set_one(int slot, const std::string& value) {
    std::vector<std::string> slots(15, "-");
    slots[static_cast<std::size_t>(slot)] = value;
    return global_set(slots);
}

Arg t() {
    return val(Value::boolean_of(true));
}
Arg f() {
    return val(Value::boolean_of(false));
}
Arg n(double d) {
    return val(num(d));
}
Arg s(std::string_view text) {
    return val(str(text));
}
// Holds the place of an argument left out before a later one. Arguments left out at the end can
// simply be absent from the list, as option is in {n(3)}.
Arg m() {
    return Arg::missing();
}

std::function<void(Host&)> global(std::uint16_t item, std::int32_t value) {
    return [item, value](Host&) { spy::layer().global_options[item] = value; };
}
// Here the value is the status that the named layer function is to answer. The name is kept as a
// pointer, so callers pass literals.
std::function<void(Host&)> result(const char* name, std::int32_t value) {
    return [name, value](Host&) { spy::layer().results[name] = value; };
}

// A row holds, in order, its title, the function, the arguments, the expected layer calls, the
// result, the message and the setup; the last two may be left out. Item 11.7 is cut to 11 and not
// rounded to 12, which would be out of range. A status of -3 from the layer comes back as that
// number.
TEST_P(OptionMacrosTest, GetGlobalOptionByItem) {
    open_book(GetParam());
    run_rows({
        {"message level as a number",
         "CvnGetGlobalOption",
         {n(5)},
         "cslGetGlobalOption 1 5",
         num(3),
         "",
         global(5, 3)},
        {"a Boolean item",
         "CvnGetGlobalOption",
         {n(1)},
         "cslGetGlobalOption 1 1",
         Value::boolean_of(true),
         "",
         global(1, 1)},
        {"item 9 is the opposite of RetrieveOnDblClk 0",
         "CvnGetGlobalOption",
         {n(9)},
         "cslGetGlobalOption 1 9",
         Value::boolean_of(true),
         "",
         global(9, 0)},
        {"item 9 with RetrieveOnDblClk 1",
         "CvnGetGlobalOption",
         {n(9)},
         "cslGetGlobalOption 1 9",
         Value::boolean_of(false),
         "",
         global(9, 1)},
        {"item 11",
         "CvnGetGlobalOption",
         {n(11.7)},
         "cslGetGlobalOption 1 11",
         Value::boolean_of(false),
         "",
         global(11, 0)},
        {"item 12", "CvnGetGlobalOption", {n(12)}, "", err(XLE_NUM), out_of_range("item", 1, 11)},
        {"item left out is 0", "CvnGetGlobalOption", {}, "", err(XLE_NUM), out_of_range("item", 1, 11)},
        {"item as text", "CvnGetGlobalOption", {s("5")}, "", err(XLE_VALUE), wrong_type("item", "Number")},
        {"an unknown instance: its status, no stray value",
         "CvnGetGlobalOption",
         {n(5)},
         "cslGetGlobalOption 1 5",
         num(-3),
         "",
         result("cslGetGlobalOption", -3)},
    });
}

// An argument's position is its item number but not its slot: argument 1 lands in slot 2, argument
// 2 in slot 0, argument 6 in slot 8 and argument 9, inverted, in slot 1. A value of the wrong kind
// gives the value error, but an error value passed in comes back as itself, here #N/A, with the
// same message.
TEST_P(OptionMacrosTest, SetGlobalOptionsFillsTheGivenSlots) {
    open_book(GetParam());
    const std::vector<Arg> only_nav = {m(), m(), m(), m(), m(), m(), m(), m(), m(), m(), t()};
    run_rows({
        {"only enableDatalessNav", "CvnSetGlobalOptions", only_nav, global_set_all({{10, "1"}}), num(0)},
        {"enableANX TRUE is RetrieveOnDblClk 0",
         "CvnSetGlobalOptions",
         {m(), m(), m(), m(), m(), m(), m(), m(), t()},
         global_set_all({{1, "0"}}),
         num(0)},
        {"enableANX FALSE is RetrieveOnDblClk 1",
         "CvnSetGlobalOptions",
         {m(), m(), m(), m(), m(), m(), m(), m(), f()},
         global_set_all({{1, "1"}}),
         num(0)},
        {"every argument in its slot",
         "CvnSetGlobalOptions",
         {t(), f(), t(), f(), n(4), t(), f(), t(), f(), t(), f()},
         global_set_all({{2, "1"},
                         {0, "0"},
                         {3, "1"},
                         {4, "?"},
                         {5, "4"},
                         {8, "1"},
                         {6, "0"},
                         {7, "1"},
                         {1, "1"},
                         {9, "1"},
                         {10, "0"}}),
         num(0)},
        {"no arguments still resets the connection options",
         "CvnSetGlobalOptions",
         {},
         global_set_all({}),
         num(0)},
        {"messLevel 5",
         "CvnSetGlobalOptions",
         {m(), m(), m(), m(), n(5)},
         "",
         err(XLE_NUM),
         out_of_range("messageLevel", 1, 4)},
        {"messLevel 0",
         "CvnSetGlobalOptions",
         {m(), m(), m(), m(), n(0)},
         "",
         err(XLE_NUM),
         out_of_range("messageLevel", 1, 4)},
        {"a Boolean given as text",
         "CvnSetGlobalOptions",
         {m(), s("yes")},
         "",
         err(XLE_VALUE),
         wrong_type("option", "Boolean")},
        {"an error value",
         "CvnSetGlobalOptions",
         {val(Value::err(XLE_NA))},
         "",
         err(XLE_NA),
         wrong_type("option", "Boolean")},
        {"the layer's status", "CvnSetGlobalOptions", only_nav, global_set_all({{10, "1"}}), num(-3), "",
         result("cslSetGlobalOptions", -3)},
    });
}

// The setter for one option answers its failures as plain numbers, where CvnSetGlobalOptions gives
// error values: -15 for an item or option out of range, 15 for a wrong kind and -2 for an option
// left out. A message level out of range is reported under the name option here, not messageLevel.
TEST_P(OptionMacrosTest, SetGlobalOptionAnswersNumbers) {
    open_book(GetParam());
    run_rows({
        {"message level 2", "CvnSetGlobalOption", {n(5), n(2)}, global_set_one(5, "2"), num(0)},
        {"message level 0", "CvnSetGlobalOption", {n(5), n(0)}, "", num(-15), out_of_range("option", 1, 4)},
        {"item 9 stored inverted", "CvnSetGlobalOption", {n(9), t()}, global_set_one(1, "0"), num(0)},
        {"item 2 in slot 0", "CvnSetGlobalOption", {n(2), f()}, global_set_one(0, "0"), num(0)},
        {"item 11 in slot 10", "CvnSetGlobalOption", {n(11), t()}, global_set_one(10, "1"), num(0)},
        {"option left out", "CvnSetGlobalOption", {n(3)}, "", num(-2)},
        {"option of a wrong kind",
         "CvnSetGlobalOption",
         {n(1), s("x")},
         "",
         num(15),
         wrong_type("option", "Boolean")},
        {"item 12", "CvnSetGlobalOption", {n(12), t()}, "", num(-15), out_of_range("item", 1, 11)},
        {"item 0", "CvnSetGlobalOption", {n(0), t()}, "", num(-15), out_of_range("item", 1, 11)},
        {"item of a wrong kind",
         "CvnSetGlobalOption",
         {s("x"), t()},
         "",
         num(15),
         wrong_type("item", "Number")},
        {"the layer's status",
         "CvnSetGlobalOption",
         {n(1), t()},
         global_set_one(2, "1"),
         num(-3),
         "",
         result("cslSetGlobalOptions", -3)},
    });
}

constexpr const char* kGet = "cslGetSheetOption 1 \"[Book1]Sheet1\" ";
// The sheet argument is left out in the rows that expect this call, so the function itself must
// supply the sheet's name. get(22) gives cslGetSheetOption 1 "[Book1]Sheet1" 22 0x1000.
std::string get(int item) {
    return kGet + std::to_string(item) + " 0x1000";
}
// Items are written as number=value, parted by commas, with texts in quotes. They must stand in
// the order the spy lists them, which is neither item nor argument order: with every option given,
// 15 and 16 come straight after 4, and 5 follows 13.
std::string set(const std::string& items) {
    return "cslSetSheetOptions 1 \"[Book1]Sheet1\" " + items + " 0x1000";
}
std::string then(const std::string& a, const std::string& b) {
    return a + "; " + b;
}

std::function<void(Host&)> sheet(std::map<std::uint16_t, std::int32_t> items) {
    return [items](Host&) { spy::layer().sheet_options = items; };
}

// The item's kind settles the type of the answer: text for 14, a number for 1 and 29, a Boolean
// for 6. Item 29 can be read although the message for a bad item gives the range as 1 to 28, and
// item 20 is refused although it lies inside that range. A layer failure is a number even for a
// text item.
TEST_P(OptionMacrosTest, GetSheetOptionByKind) {
    open_book(GetParam());
    const auto texts = [](Host&) { spy::layer().sheet_texts[14] = "Default"; };
    run_rows({
        {"item 14: the alias table as text",
         "CvnGetSheetOption",
         {m(), n(14)},
         get(14),
         str("Default"),
         "",
         texts},
        {"item 1: a number", "CvnGetSheetOption", {m(), n(1)}, get(1), num(3), "", sheet({{1, 3}})},
        {"item 29: a number", "CvnGetSheetOption", {m(), n(29)}, get(29), num(2), "", sheet({{29, 2}})},
        {"item 6: a Boolean",
         "CvnGetSheetOption",
         {m(), n(6)},
         get(6),
         Value::boolean_of(true),
         "",
         sheet({{6, 1}})},
        {"item 20", "CvnGetSheetOption", {m(), n(20)}, "", err(XLE_NUM), out_of_range("item", 1, 28)},
        {"item 31", "CvnGetSheetOption", {m(), n(31)}, "", err(XLE_NUM), out_of_range("item", 1, 28)},
        {"a layer failure as a number",
         "CvnGetSheetOption",
         {m(), n(14)},
         get(14),
         num(-4),
         "",
         result("cslGetSheetOption", -4)},
        {"a sheet name as a number",
         "CvnGetSheetOption",
         {n(1), n(1)},
         "",
         err(XLE_VALUE),
         wrong_type("sheetName", "String")},
    });
}

// Items 1, 2, 5 and 14 have no blocking options, so their set call comes without a read before it.
// Range failures differ by kind: level 8 for item 1 answers the code XLE_NUM as a number, while 4
// for item 5 answers -15. Item 29 is refused here although CvnGetSheetOption reads it.
TEST_P(OptionMacrosTest, SetSheetOptionReadsItsOptionByKind) {
    open_book(GetParam());
    run_rows({
        {"item 2", "CvnSetSheetOption", {m(), n(2), t()}, set("2=1"), num(0)},
        {"item 14 with an empty text", "CvnSetSheetOption", {m(), n(14), s("")}, set("14=\"\""), num(0)},
        {"item 1 at level 7", "CvnSetSheetOption", {m(), n(1), n(7)}, set("1=7"), num(0)},
        {"item 1 at level 8",
         "CvnSetSheetOption",
         {m(), n(1), n(8)},
         "",
         num(XLE_NUM),
         out_of_range("option", 1, 7)},
        {"item 5 with 4", "CvnSetSheetOption", {m(), n(5), n(4)}, "", num(-15), out_of_range("option", 1, 3)},
        {"item 5 with 3", "CvnSetSheetOption", {m(), n(5), n(3)}, set("5=3"), num(0)},
        {"item 29 is read only",
         "CvnSetSheetOption",
         {m(), n(29), n(1)},
         "",
         num(-15),
         out_of_range("item", 1, 28)},
        {"item 20", "CvnSetSheetOption", {m(), n(20), t()}, "", num(-15), out_of_range("item", 1, 28)},
        {"option left out", "CvnSetSheetOption", {m(), n(3)}, "", num(-2)},
        {"option of a wrong kind",
         "CvnSetSheetOption",
         {m(), n(3), n(1)},
         "",
         num(15),
         wrong_type("option", "Boolean")},
        {"a sheet name as a number comes back as a number",
         "CvnSetSheetOption",
         {n(1), n(2), t()},
         "",
         num(15),
         wrong_type("sheetName", "String")},
        {"the layer's status",
         "CvnSetSheetOption",
         {m(), n(2), t()},
         set("2=1"),
         num(-4),
         "",
         result("cslSetSheetOptions", -4)},
    });
}

// An item with blocking options is checked against the sheet first: they are read in turn, and one
// that is on ends the call with -38 and the rule's message, without a set call. A read that fails
// ends it too, but with the layer's own status.
TEST_P(OptionMacrosTest, SetSheetOptionRefusalRules) {
    open_book(GetParam());
    struct Rule {
        int item;
        std::uint16_t blocker;
        std::vector<int> reads;
        const char* message;
    };
    const char* k648 = "V režimu Zachování vzorců nelze měnit volbu Potlačit chybějící data.";
    const char* k649 = "V režimu Zachování vzorců nelze měnit volbu Potlačit nulová data.";
    const char* k650 = "V režimu Zachování vzorců nelze měnit najednou volby Jméno Člena a Alias.";
    const char* k654 = "V režimu Zachovat při operaci Přiblížit nelze měnit volbu Odebrat nevybrané.";
    const char* k655 = "V režimu Zachování vzorců nelze měnit volby Potlačit nulová nebo chybějící data.";
    const char* k656 =
        "Volbu Zachovat při operacích Zachovat pouze/Odstranit pouze nelze měnit spolu s volbami Jméno člena "
        "a "
        "Alias.";
    // Reading stops at the first blocking option that is on. Item 11 with 6 on reads only 6; with
    // 7 on it reads 6, finds it off, and then reads 7. Each pair of item and blocker in the item
    // table's rules has its row.
    const Rule rules[] = {
        {4, 22, {22}, k654},   {6, 11, {11}, k648},      {7, 11, {11}, k649},  {11, 6, {6}, k655},
        {11, 7, {6, 7}, k655}, {21, 24, {24}, k656},     {22, 24, {24}, k655}, {22, 4, {24, 4}, k655},
        {24, 22, {22}, k650},  {24, 21, {22, 21}, k650},
    };
    std::vector<Row> rows;
    for (const Rule& r : rules) {
        std::string reads;
        for (int item : r.reads) reads += (reads.empty() ? "" : "; ") + get(item);
        rows.push_back({"a blocked item",
                        "CvnSetSheetOption",
                        {m(), n(r.item), t()},
                        reads,
                        num(-38),
                        r.message,
                        sheet({{r.blocker, 1}})});
    }
    // With every blocking option off the change goes through after the
    // reads of the rule.
    const std::pair<int, std::vector<int>> unblocked[] = {
        {4, {22}}, {6, {11}}, {7, {11}}, {11, {6, 7}}, {21, {24}}, {22, {24, 4}}, {24, {22, 21}}};
    for (const auto& [item, reads] : unblocked) {
        std::string calls;
        for (int r : reads) calls += get(r) + "; ";
        calls += set(std::to_string(item) + "=1");
        rows.push_back({"the same item unblocked",
                        "CvnSetSheetOption",
                        {m(), n(item), t()},
                        calls,
                        num(0),
                        "",
                        sheet({})});
    }
    rows.push_back({"a failing read answers its status",
                    "CvnSetSheetOption",
                    {m(), n(6), t()},
                    get(11),
                    num(-4),
                    "",
                    [](Host&) { spy::layer().sheet_option_results[11] = -4; }});
    run_rows(std::move(rows));
}

// The arguments of CvnSetSheetOptions by position (1 drLevel ... 17 V2X),
// the sheet left out.
std::vector<Arg> options(std::map<int, Arg> given) {
    // Place 0 is the sheet, so 18 places serve positions 1 to 17 without a shift. Indexing is
    // unchecked: a position outside 0 to 17 would write outside the vector.
    std::vector<Arg> args(18, Arg::missing());
    for (auto& [position, arg] : given) args[static_cast<std::size_t>(position)] = arg;
    return args;
}

// Item 22 is read whether or not onlyMode is given. supMiss and supZero, TRUE or FALSE, each cost
// a read of item 11, and preForms costs reads of 6 and 7. A refusal comes back as the error value
// -38, where CvnSetSheetOption answers a number; a failing layer call still gives its status as a
// number.
TEST_P(OptionMacrosTest, SetSheetOptionsReadsInArgumentOrderAndChecksTheSheet) {
    open_book(GetParam());
    // This read comes early among the arguments: indent 4 and a wrong autoSort are refused only
    // after it, so a row that gets as far as those must expect it.
    const std::string read22 = get(22);
    // The clash can lie within the call itself: with every option off on the sheet, preForms TRUE
    // beside supZero or supMiss TRUE is refused, while preForms FALSE beside supZero passes and
    // sets 7=1,11=0. In the full row the two reads of 11 belong to supMiss and supZero. Before
    // adjustCols a wrong argument ends the reading; after it the rest are still read, so a wrong
    // autoSort and a wrong V2X give two messages.
    run_rows({
        {"only autoSort sets item 17, not 13", "CvnSetSheetOptions", options({{13, t()}}),
         then(read22, set("17=1")), num(0)},
        {"only aliases sets item 13", "CvnSetSheetOptions", options({{14, t()}}), then(read22, set("13=1")),
         num(0)},
        {"every option in its slot", "CvnSetSheetOptions",
         options({{1, n(3)},
                  {2, t()},
                  {3, f()},
                  {4, t()},
                  {5, n(2)},
                  {6, f()},
                  {7, f()},
                  {8, t()},
                  {9, s("#Chybí")},
                  {10, t()},
                  {11, f()},
                  {12, t()},
                  {13, f()},
                  {14, t()},
                  {15, s("Long Names")},
                  {16, f()},
                  {17, t()}}),
         read22 + "; " + get(11) + "; " + get(11) + "; " + get(6) + "; " + get(7) + "; " +
             set("1=3,2=1,3=0,4=1,15=0,16=1,6=0,7=0,8=1,12=1,17=0,9=\"#Chybí\",10=1,13=1,5=2,11=0,14=\"Long "
                 "Names\""),
         num(0)},
        {"item 22 on refuses even without onlyMode", "CvnSetSheetOptions", options({{1, n(2)}}), read22,
         err(-38), "V režimu Zachovat při operaci Přiblížit nelze měnit volbu Odebrat nevybrané.",
         sheet({{22, 1}})},
        {"preForms with supZero", "CvnSetSheetOptions", options({{7, t()}, {11, t()}}),
         read22 + "; " + get(11) + "; " + get(6) + "; " + get(7), err(-38),
         "V režimu Zachování vzorců nelze měnit volby Potlačit nulová nebo chybějící data.", sheet({})},
        {"preForms with supMiss", "CvnSetSheetOptions", options({{6, t()}, {11, t()}}),
         read22 + "; " + get(11) + "; " + get(6) + "; " + get(7), err(-38),
         "V režimu Zachování vzorců nelze měnit volby Potlačit nulová nebo chybějící data.", sheet({})},
        {"preForms FALSE with supZero passes", "CvnSetSheetOptions", options({{7, t()}, {11, f()}}),
         read22 + "; " + get(11) + "; " + get(6) + "; " + get(7) + "; " + set("7=1,11=0"), num(0), "",
         sheet({})},
        {"supMiss while preserve formulas is on", "CvnSetSheetOptions",
         options({{2, t()}, {6, f()}, {12, t()}}), read22 + "; " + get(11), err(-38),
         "V režimu Zachování vzorců nelze měnit volbu Potlačit chybějící data.", sheet({{11, 1}})},
        {"supZero while preserve formulas is on", "CvnSetSheetOptions", options({{7, t()}}),
         read22 + "; " + get(11), err(-38),
         "V režimu Zachování vzorců nelze měnit volbu Potlačit nulová data.", sheet({{11, 1}})},
        {"preForms while suppress zero is on", "CvnSetSheetOptions", options({{11, t()}}),
         read22 + "; " + get(6) + "; " + get(7), err(-38),
         "V režimu Zachování vzorců nelze měnit volby Potlačit nulová nebo chybějící data.", sheet({{7, 1}})},
        {"a failed item-22 read applies nothing", "CvnSetSheetOptions", options({{1, n(3)}, {2, t()}}),
         read22, num(-4), "", [](Host&) { spy::layer().sheet_option_results[22] = -4; }},
        {"a failed item-11 read applies nothing", "CvnSetSheetOptions", options({{2, t()}, {6, t()}}),
         read22 + "; " + get(11), num(-4), "", [](Host&) { spy::layer().sheet_option_results[11] = -4; }},
        {"drLevel 8", "CvnSetSheetOptions", options({{1, n(8)}}), "", err(XLE_NUM),
         out_of_range("drillLevel", 1, 7)},
        {"indent 4 after the item-22 read", "CvnSetSheetOptions", options({{5, n(4)}}), read22, err(XLE_NUM),
         out_of_range("indent", 1, 3)},
        {"a wrong kind before adjustCols stops the reading", "CvnSetSheetOptions",
         options({{2, s("x")}, {3, s("y")}}), "", err(XLE_VALUE), wrong_type("includeSelection", "Boolean")},
        {"after adjustCols every argument is read first", "CvnSetSheetOptions",
         options({{13, s("x")}, {17, n(1)}}), read22, err(XLE_VALUE),
         wrong_type("autoSortRows", "Boolean") + "; " + wrong_type("version2X", "Boolean")},
        {"the layer's status", "CvnSetSheetOptions", options({{2, t()}}), then(read22, set("2=1")), num(-4),
         "", result("cslSetSheetOptions", -4)},
    });
}

// No row depends on the version, so calls, results and messages must be the same on both.
INSTANTIATE_TEST_SUITE_P(Versions, OptionMacrosTest, ::testing::Values("5.0", "8.0"));

}  // namespace
}  // namespace cvn::excel::test
