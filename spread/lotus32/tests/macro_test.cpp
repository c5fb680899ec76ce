// The macro functions of 1-2-3 scripts on the stand-in 1-2-3 with the spy
// layer: each function's layer call (arguments, selection records, flags),
// the refusals without an add-in object or with an invalid application,
// cell values and member lists read back, copies into caller buffers, and
// the option setters' slots, holders and refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cvn/excel/spy_layer.hpp"
#include "cvn/lotus/host.hpp"
#include "lotus_fixture.hpp"
#include "macro_functions.hpp"

namespace cvn::lotus32 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

excel::spy::Layer& spy() {
    return excel::spy::layer();
}

// The layer's calls as "name arg | arg | ...".
std::vector<std::string> layer_calls() {
    std::vector<std::string> out;
    for (const excel::spy::Call& c : spy().calls) {
        std::string line = c.name;
        // The first argument follows the name after a space and later ones after a bar. A call
        // without arguments is therefore its bare name, and an empty argument shows as nothing
        // between two bars.
        for (std::size_t i = 0; i < c.args.size(); ++i) line += (i == 0 ? " " : " | ") + c.args[i];
        out.push_back(line);
    }
    return out;
}

using Names = std::array<std::u16string, LSX_MEMBER_NAMES>;

// The record of member name pointers over the texts (null for none).
LsxMemberNames names_record(const Names& names) {
    // The record only borrows pointers into the strings of names. The array has to outlive the
    // record, and a string that is assigned again may move its buffer, so the record must then be
    // built anew.
    LsxMemberNames r{};
    for (std::size_t i = 0; i < names.size(); ++i)
        r.names[i] = reinterpret_cast<const std::uint16_t*>(names[i].c_str());
    return r;
}

// Adds to the shared fixture what a macro function needs before it will run: the process-wide
// object pointer set to the add-in object, and a known instance number. Calls recorded up to then
// are dropped, so a test sees its own calls only.
class MacroTest : public LotusFixture {
protected:
    void SetUp() override {
        // The base has to run first, because it resets the spy and creates the object o that the
        // next lines use.
        LotusFixture::SetUp();
        // The layer calls made for this object carry this number as their first argument, which is
        // why nearly every expected call in the tests begins with 7.
        o->instance_number = 7;
        extension().addin = o;
        spy().calls.clear();
    }
    LsxObjectRef app_ref() const { return app.application(); }
};

// The four numbers are first row, first column, row count and column count, with rows and columns
// counted from 0. A used range of A1..C5 is thus 0,0,5,3, and a start of 2,1 is cell B3.
constexpr LsxRange kZero{0, 0, 0, 0};
constexpr LsxRange kGrid{0, 0, 4, 3};
// The column count is zero here but the range as a whole is not, so it must reach the layer as
// 3,0,1,0 instead of being replaced by the used range.
constexpr LsxRange kOneRow{3, 0, 1, 0};
constexpr LsxRange kSel{2, 1, 1, 1};
// Differs from kSel in row and column, so the pivot case can tell the start from the end by their
// order in one selection record: [2,1,1,1;4,2,1,1].
constexpr LsxRange kEnd{4, 2, 1, 1};

// The flag word is a sum. Each of these calls carries 0x1000; where the grid is marked, 0x8 stands
// for a given range and 0x10 for the used range. Retrieve adds 1 for modes 0 and 1, 2 for mode 2
// and 4 for mode 3, so mode 3 over a zero range is 0x1000 + 0x10 + 0x4 = 0x1014.
TEST_F(MacroTest, EachFunctionMapsOntoItsLayerCall) {
    const LsxObjectRef a = app_ref();
    const char* s = "<<SALES.123>>A";
    // The sheet's used range is A1..C5; a block inside it is selected. A
    // range of zeros stands for the used range, never for the selection.
    ASSERT_TRUE(app.type("C5", "x"));
    // The selected block differs from the used range, so a function that took the selection for a
    // zero range would record 1,1,2,2 instead of 0,0,5,3.
    ASSERT_TRUE(app.select("B2..C3"));
    struct Case {
        const char* what;
        // Runs twice for each case, first with the layer's normal answer and then with a forced
        // one, so it must not depend on state that the first run changes.
        std::function<Status()> run;
        const char* layer;  // the export
        // Some arguments change on the way. Zoom level 0x10003 keeps its low 16 bits, 3, and gains
        // 0x80 for across or 0x100 otherwise. Calculate's synchronous flag arrives inverted, and
        // its empty script name as null. Cascade adds 0x800 for not open, 0x400 for copy and 0x200
        // for overwrite, where any non-zero value counts as yes, so -1 still means open.
        std::string call;   // its recorded arguments
    } cases[] = {
        {"retrieve, zero range", [&] { return mRetrieve(a, s, &kZero, 0); }, "cslRetrieve",
         "7 | \"<<SALES.123>>A\" | 0,0,5,3 | 0x1011"},
        {"retrieve, one row", [&] { return mRetrieve(a, s, &kOneRow, 1); }, "cslRetrieve",
         "7 | \"<<SALES.123>>A\" | 3,0,1,0 | 0x1009"},
        {"retrieve and lock", [&] { return mRetrieve(a, s, &kGrid, 2); }, "cslRetrieve",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | 0x100a"},
        {"lock only", [&] { return mRetrieve(a, s, &kZero, 3); }, "cslRetrieve",
         "7 | \"<<SALES.123>>A\" | 0,0,5,3 | 0x1014"},
        {"keep only", [&] { return mKeepOnly(a, s, &kGrid, &kSel); }, "cslKeepOnly",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | [2,1,1,1] | 0x1008"},
        {"remove only, whole sheet", [&] { return mRemoveOnly(a, s, &kZero, &kSel); }, "cslRemoveOnly",
         "7 | \"<<SALES.123>>A\" | 0,0,5,3 | [2,1,1,1] | 0x1010"},
        {"zoom in across", [&] { return mZoomIn(a, s, &kGrid, &kSel, 0x10003, 1); }, "cslZoomIn",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | [2,1,1,1] | 0x83 | 0x1008"},
        {"zoom in", [&] { return mZoomIn(a, s, &kGrid, &kSel, 2, 0); }, "cslZoomIn",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | [2,1,1,1] | 0x102 | 0x1008"},
        {"zoom out", [&] { return mZoomOut(a, s, &kGrid, &kSel); }, "cslZoomOut",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | [2,1,1,1] | 0x1008"},
        {"pivot start then end", [&] { return mPivot(a, s, &kGrid, &kSel, &kEnd); }, "cslPivot",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | [2,1,1,1;4,2,1,1] | 0x1008"},
        {"keep and write back", [&] { return mRedizAroz(a, s, &kGrid); }, "cslRedizAroz",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | 0x1000"},
        {"cascade, open", [&] { return mCascade(a, s, &kGrid, &kSel, "/out", "p", "s", 2, 1, 0, 0, 0); },
         "cslCascadeEx",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | [2,1,1,1] | \"/out\" | \"p\" | \"s\" | 0x1008 | 2 | 0"},
        {"cascade, not open",
         [&] { return mCascade(a, s, &kZero, &kSel, nullptr, nullptr, nullptr, 1, 0, 0, 0, 1); },
         "cslCascadeEx",
         "7 | \"<<SALES.123>>A\" | 0,0,5,3 | [2,1,1,1] | null | null | null | 0x1810 | 1 | 1"},
        {"cascade, copy", [&] { return mCascade(a, s, &kGrid, &kSel, "", "", "", 3, -1, 5, 0, 0x10002); },
         "cslCascadeEx",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | [2,1,1,1] | \"\" | \"\" | \"\" | 0x1408 | 3 | 2"},
        {"cascade, overwrite", [&] { return mCascade(a, s, &kGrid, &kSel, "", "", "", 7, 1, 0, -1, 0); },
         "cslCascadeEx",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | [2,1,1,1] | \"\" | \"\" | \"\" | 0x1208 | 7 | 0"},
        {"unlock", [&] { return mUnlock(a, s); }, "cslUnlock", "7 | \"<<SALES.123>>A\" | 0x1000"},
        {"send", [&] { return mSend(a, s, &kGrid); }, "cslUpdate",
         "7 | \"<<SALES.123>>A\" | 0,0,4,3 | 0x1001"},
        {"calculate, default, asynchronous", [&] { return mCalculate(a, s, "", 0); }, "cslCalculate",
         "7 | \"<<SALES.123>>A\" | null | 1 | 0x1000"},
        {"calculate, named, synchronous", [&] { return mCalculate(a, s, "CalcAll", 1); }, "cslCalculate",
         "7 | \"<<SALES.123>>A\" | \"CalcAll\" | 0 | 0x1000"},
        {"cancel calculation", [&] { return mCancelCalc(a, s); }, "cslCancelCalc",
         "7 | \"<<SALES.123>>A\" | 0x1000"},
        {"connect", [&] { return mConnect(a, s, "admin", "heslo", "localhost", "Sample", "Basic"); },
         "cslConnect",
         "7 | \"<<SALES.123>>A\" | \"admin\" | \"heslo\" | \"localhost\" | \"Sample\" | \"Basic\" | 0x1000"},
        {"disconnect", [&] { return mDisconnect(a, s); }, "cslDisconnect", "7 | \"<<SALES.123>>A\" | 0x1000"},
        {"currency", [&] { return mSetCurrency(a, s, "Act->USD"); }, "cslCurrency",
         "7 | \"<<SALES.123>>A\" | \"Act->USD\" | 0 | 0 | 0 | 0x1000"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string layer = c.layer;
        spy().calls.clear();
        // The previous case left -77 as the answer for its export, and several cases in a row
        // share one export, so without this the first run here would fail.
        spy().results.clear();
        EXPECT_EQ(c.run(), 0);
        EXPECT_THAT(layer_calls(), ElementsAre(layer + " " + c.call));
        // The layer's result is the answer.
        spy().results[layer] = -77;
        // A code that no function makes up itself in these tests shows that the layer's result is
        // returned as it is and not folded into a general failure.
        EXPECT_EQ(c.run(), -77);
        // Checked after the failing run, so the selection record has to be freed on the error path
        // as well as after success.
        EXPECT_EQ(excel::spy::layer().live.size(), live_blocks);  // selection records freed
    }
    // The application argument became the object's reference.
    EXPECT_EQ(o->application.object_word, a.object_word);
}

TEST_F(MacroTest, ASelectionRecordThatCannotBeHadAnswersItsCode) {
    // The spy counts allocations from its last reset, so the next one is the current count plus
    // one. That next allocation is the selection record, which is needed before the layer can be
    // called; its failure therefore ends in -13 with no call recorded.
    spy().fail_alloc_at = spy().allocations + 1;
    EXPECT_EQ(mKeepOnly(app_ref(), "<<SALES.123>>A", &kGrid, &kSel), -13);
    EXPECT_THAT(layer_calls(), IsEmpty());
}

// Runs each listed function with three invalid references and then with a valid one but no add-in
// object. Each time it must give its refusal value, reach no layer call and leave the caller's
// buffers as they were.
TEST_F(MacroTest, NoAddinObjectOrAnInvalidApplicationDoesNothing) {
    // The three out values start with marks that a refusal must leave alone. They are shared by
    // all the functions in the table, so one check after the loop covers every writer.
    char text[16] = "untouched";
    std::int16_t kind = 5;
    std::int32_t number = 9;
    const Names names{u"Qtr1"};
    const LsxMemberNames rec = names_record(names);
    const std::int16_t options[15] = {1};
    const char* s = "S";
    using Run = std::function<std::int32_t(LsxObjectRef)>;
    // The second member of each pair is the answer when refused. It is 0 except for the two global
    // option setters, which answer 1, so a script cannot tell a refusal from success by a 0 alone.
    const std::vector<std::pair<Run, std::int32_t>> functions = {
        {[&](LsxObjectRef a) { return mCell(a, s, text, &kind, 16, &rec); }, 0},
        {[&](LsxObjectRef a) { return mSetMenu(a); }, 0},
        {[&](LsxObjectRef a) { return mGetCurrency(a, s, text, 16); }, 0},
        {[&](LsxObjectRef a) { return mSetCurrency(a, s, "c"); }, 0},
        {[&](LsxObjectRef a) { return mRetrieve(a, s, &kGrid, 1); }, 0},
        {[&](LsxObjectRef a) { return mGetMemberInfo(a, s, "m", 1, 0, &kSel); }, 0},
        {[&](LsxObjectRef a) { return mGetDataPoint(a, s, &kSel, &kGrid, 0, &kSel); }, 0},
        {[&](LsxObjectRef a) { return mGetStyleInt(a, s, 0, 3, "d", &number); }, 0},
        {[&](LsxObjectRef a) { return mGetStyleStr(a, s, 0, 2, "d", text, 16); }, 0},
        {[&](LsxObjectRef a) { return mKeepOnly(a, s, &kGrid, &kSel); }, 0},
        {[&](LsxObjectRef a) { return mRemoveOnly(a, s, &kGrid, &kSel); }, 0},
        {[&](LsxObjectRef a) { return mZoomIn(a, s, &kGrid, &kSel, 1, 0); }, 0},
        {[&](LsxObjectRef a) { return mZoomOut(a, s, &kGrid, &kSel); }, 0},
        {[&](LsxObjectRef a) { return mPivot(a, s, &kGrid, &kSel, &kEnd); }, 0},
        {[&](LsxObjectRef a) { return mRedizAroz(a, s, &kGrid); }, 0},
        {[&](LsxObjectRef a) { return mGetSheetOptionStr(a, s, 9, text, 16); }, 0},
        {[&](LsxObjectRef a) { return mGetSheetOptionInt(a, s, 6, &number); }, 0},
        {[&](LsxObjectRef a) { return mSetSheetOptions(a, s, "x", "y", options); }, 0},
        {[&](LsxObjectRef a) { return mSetSheetOpt(a, s, 20, nullptr, 1); }, 0},
        {[&](LsxObjectRef a) { return mGetGlobalOption(a, 2); }, 0},
        {[&](LsxObjectRef a) { return mSetGlobalOptions(a, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); }, 1},
        {[&](LsxObjectRef a) { return mSetGlobalOption(a, 1, 1); }, 1},
        {[&](LsxObjectRef a) { return mCascade(a, s, &kGrid, &kSel, "", "", "", 1, 1, 1, 1, 1); }, 0},
        {[&](LsxObjectRef a) { return mUnlock(a, s); }, 0},
        {[&](LsxObjectRef a) { return mSend(a, s, &kGrid); }, 0},
        {[&](LsxObjectRef a) { return mCalculate(a, s, "", 0); }, 0},
        {[&](LsxObjectRef a) { return mCancelCalc(a, s); }, 0},
        {[&](LsxObjectRef a) { return mConnect(a, s, "u", "p", "h", "a", "d"); }, 0},
        {[&](LsxObjectRef a) { return mDisconnect(a, s); }, 0},
        {[&](LsxObjectRef a) { return mSetStyle(a, s, 0, "d", 3, "12"); }, 0},
    };
    // Guards the table itself, so that an entry dropped by mistake is noticed. A new entry needs
    // this count raised too.
    ASSERT_EQ(functions.size(), 30u);
    // Copied by value before the loop, because a call that is accepted replaces the object's own
    // reference and the comparison needs the earlier one.
    const LsxObjectRef kept = o->application;
    // Both words have to be non-zero for a reference to be valid, so either word missing alone is
    // refused just like both missing.
    const LsxObjectRef invalid[] = {{0, 0}, {kept.class_word, 0}, {0, kept.object_word}};
    for (std::size_t i = 0; i < functions.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const auto& [run, refused] = functions[i];
        for (const LsxObjectRef& bad : invalid) EXPECT_EQ(run(bad), refused);
        // An invalid reference must be turned down before it is stored; otherwise the object would
        // lose its working application for later calls.
        EXPECT_EQ(o->application.object_word, kept.object_word);
        // The reference is valid in this half, so the refusal can come only from the missing
        // object. The pointer is put back afterwards, since the next function's first half must be
        // refused for its reference alone.
        extension().addin = nullptr;
        EXPECT_EQ(run(kept), refused);
        extension().addin = o;
    }
    EXPECT_THAT(layer_calls(), IsEmpty());
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(number, 9);
}

// ---- cell values ----

TEST_F(MacroTest, CellSendsTheGivenNamesWithoutGapsConvertedToUtf8) {
    // Places 2 and 4 to 13 stay empty. The names at 0, 1, 3 and 14 must arrive side by side in the
    // layer's first four name arguments and keep their order.
    Names names{};
    names[0] = u"Qtr1";
    names[1] = u"Příjmy";
    names[3] = u"Boston";
    names[14] = u"Skutečnost";
    const LsxMemberNames rec = names_record(names);
    spy().cell_type = CSL_CELL_NUMBER;
    spy().cell_number = 12.5;
    char text[32] = {};
    std::int16_t kind = 0;
    ASSERT_EQ(mCell(app_ref(), "<<SALES.123>>A", text, &kind, sizeof text, &rec), 0);
    EXPECT_STREQ(text, "12.5");
    // A number reports kind 3 and a text kind 1; the labels for missing or inaccessible cells
    // count as text.
    EXPECT_EQ(kind, 3);
    ASSERT_EQ(spy().calls.size(), 1u);
    const std::vector<std::string>& args = spy().calls[0].args;
    // The instance, the sheet and twenty name arguments, so the unused name places must be passed
    // as null instead of being left off.
    ASSERT_EQ(args.size(), 22u);
    EXPECT_EQ(args[0], "7");
    EXPECT_EQ(args[1], "\"<<SALES.123>>A\"");
    EXPECT_THAT(std::vector<std::string>(args.begin() + 2, args.begin() + 6),
                ElementsAre("\"Qtr1\"", "\"Příjmy\"", "\"Boston\"", "\"Skutečnost\""));
    for (std::size_t i = 6; i < args.size(); ++i) EXPECT_EQ(args[i], "null") << i;
    // A record without names sends none.
    spy().calls.clear();
    EXPECT_EQ(mCell(app_ref(), "S", text, &kind, sizeof text, nullptr), 0);
    ASSERT_EQ(spy().calls.size(), 1u);
    EXPECT_EQ(spy().calls[0].args[2], "null");
}

// Sets the layer's cell answer row by row and checks the text, the kind and the result together.
// Numbers are written with ten significant digits: 1/3 gives 0.3333333333, and 1e15 goes over to
// exponent form. An empty label for a missing or inaccessible cell falls back to #Missing or
// #NoAccess, and a label set for the other state is not used in its place.
TEST_F(MacroTest, CellValueByTypeCode) {
    const Names names{u"Qtr1"};
    const LsxMemberNames rec = names_record(names);
    struct Case {
        std::uint16_t type;
        double number;
        const char* cell_text;
        const char* missing;
        const char* noaccess;
        std::int32_t answer;
        const char* text;
        std::int16_t kind;
    } cases[] = {
        {CSL_CELL_STRING, 0, "Boston", "", "", 0, "Boston", 1},
        {CSL_CELL_NUMBER, 1.0 / 3.0, "", "", "", 0, "0.3333333333", 3},
        {CSL_CELL_NUMBER, -1234567.891, "", "", "", 0, "-1234567.891", 3},
        {CSL_CELL_NUMBER, 1e15, "", "", "", 0, "1e+15", 3},
        {CSL_CELL_ZERO, 0, "", "", "", 0, "0", 3},
        {CSL_CELL_MISSING, 0, "", "chybí", "", 0, "chybí", 1},
        {CSL_CELL_MISSING, 0, "", "", "N/A", 0, "#Missing", 1},
        {CSL_CELL_NOACCESS, 0, "", "", "zakázáno", 0, "zakázáno", 1},
        {CSL_CELL_NOACCESS, 0, "", "-", "", 0, "#NoAccess", 1},
        // Another code answers 1 and leaves the buffer; its block is freed.
        {CSL_CELL_EMPTY, 0, "", "", "", 1, "before", 9},
        {CSL_CELL_MEMBER, 0, "Boston", "", "", 1, "before", 9},
        {CSL_CELL_F_NUMBER, 4, "", "", "", 1, "before", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.text);
        spy().cell_type = c.type;
        spy().cell_number = c.number;
        spy().cell_text = c.cell_text;
        // The labels are fixed arrays inside the spy, so they are copied with a bound. Both are
        // set in every round to keep an earlier row's label from leaking into this one.
        std::snprintf(spy().missing_label, sizeof spy().missing_label, "%s", c.missing);
        std::snprintf(spy().noaccess_label, sizeof spy().noaccess_label, "%s", c.noaccess);
        // Preset so that an unwritten buffer can be told from an empty text; rows that answer 1
        // expect exactly these two values back.
        char text[32] = "before";
        std::int16_t kind = 9;
        EXPECT_EQ(mCell(app_ref(), "S", text, &kind, sizeof text, &rec), c.answer);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(kind, c.kind);
        // The cell's block has to go back to the layer whatever its type code, including the codes
        // that are answered with 1.
        EXPECT_EQ(spy().live.size(), live_blocks);
    }
    // The layer's failure passes through; nothing is written.
    spy().results["cslCell"] = -4;
    char text[8] = "before";
    std::int16_t kind = 9;
    EXPECT_EQ(mCell(app_ref(), "S", text, &kind, sizeof text, &rec), -4);
    EXPECT_STREQ(text, "before");
    EXPECT_EQ(kind, 9);
}

// Covers the two ways a call can fail before or while the cell is fetched: a name that has no
// UTF-8 form, and a layer block that cannot be had. Neither may leave a block held.
TEST_F(MacroTest, CellConversionAndAllocationFailures) {
    Names names{};
    names[0] = u"Qtr1";
    // Half of a surrogate pair is not a character, so the conversion fails. It is the second name
    // on purpose: the first has been converted by then and its block must be released again.
    names[1] = std::u16string(1, u'\xD800');  // a lone surrogate
    const LsxMemberNames bad = names_record(names);
    char text[16] = "before";
    std::int16_t kind = 9;
    EXPECT_EQ(mCell(app_ref(), "S", text, &kind, sizeof text, &bad),
              static_cast<std::int32_t>(0x80070000u + EILSEQ));
    EXPECT_THAT(layer_calls(), IsEmpty());
    EXPECT_STREQ(text, "before");
    EXPECT_EQ(spy().live.size(), live_blocks);

    // Two names and a text cell: three allocations; each failing in turn.
    names[1] = u"Příjmy";
    // Built again because the assignment above may have moved the string the old record points to.
    const LsxMemberNames good = names_record(names);
    spy().cell_type = CSL_CELL_STRING;
    spy().cell_text = "Boston";
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        spy().calls.clear();
        // The failing allocation is picked by its count since this reset. Without it the blocks of
        // earlier rounds would be counted too and k would no longer name the k-th block of this
        // call.
        spy().allocations = 0;
        spy().fail_alloc_at = k;
        EXPECT_EQ(mCell(app_ref(), "S", text, &kind, sizeof text, &good), -13);
        // The first two blocks hold the converted names, so their failure stops before the layer
        // is called. The third is the cell's text, taken inside the layer, so by then the call has
        // been recorded.
        EXPECT_EQ(spy().calls.size(), k == 3 ? 1u : 0u);
        EXPECT_EQ(spy().live.size(), live_blocks);
    }
    spy().allocations = 0;
    // The call needs three blocks only, so a failure set for the fourth never strikes. This
    // confirms the count that the loop above rests on.
    spy().fail_alloc_at = 4;
    EXPECT_EQ(mCell(app_ref(), "S", text, &kind, sizeof text, &good), 0);
    EXPECT_STREQ(text, "Boston");
    EXPECT_EQ(spy().live.size(), live_blocks);
}

// ---- copies into caller buffers ----

TEST_F(MacroTest, CopiesStopAtTheSizeTheTextsEndAndACharacterBoundary) {
    // Longer than the function hands out. A buffer of 300 still receives 256 characters, so sizes
    // 257 and 300 give the same text while size 10 gives 9.
    spy().currency = std::string(300, 'c');
    spy().sheet_texts[9] = "Příjmy";
    spy().style_font = "Příjmy";
    spy().cell_type = CSL_CELL_STRING;
    spy().cell_text = "Příjmy";
    const Names names{u"Qtr1"};
    const LsxMemberNames rec = names_record(names);
    std::int16_t kind = 0;
    using Copy = std::function<std::int32_t(char*, std::int16_t)>;
    const Copy currency = [&](char* t, std::int16_t n) { return mGetCurrency(app_ref(), "S", t, n); };
    const Copy option = [&](char* t, std::int16_t n) { return mGetSheetOptionStr(app_ref(), "S", 9, t, n); };
    const Copy style = [&](char* t, std::int16_t n) {
        return mGetStyleStr(app_ref(), "S", 0, 2, "Market", t, n);
    };
    const Copy cell = [&](char* t, std::int16_t n) { return mCell(app_ref(), "S", t, &kind, n, &rec); };
    struct Case {
        const char* what;
        // A reference to one of the four wrappers above, which must stay alive for as long as the
        // table is used.
        const Copy& run;
        std::int16_t size;
        std::string text;
    } cases[] = {
        {"currency 300", currency, 300, std::string(256, 'c')},
        {"currency 257", currency, 257, std::string(256, 'c')},
        {"currency 10", currency, 10, std::string(9, 'c')},
        {"currency 1", currency, 1, ""},
        {"option at a boundary", option, 4, "Př"},
        {"option inside a character", option, 3, "P"},
        {"option whole", option, 40, "Příjmy"},
        {"style inside a character", style, 5, "Př"},
        {"style whole", style, 9, "Příjmy"},
        {"cell inside a character", cell, 6, "Pří"},
        {"cell whole", cell, 40, "Příjmy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Larger than any size passed and filled with a byte that none of the texts contain, so a
        // write past the given size shows up without damaging other memory.
        std::vector<char> buffer(400, '\x7f');
        EXPECT_EQ(c.run(buffer.data(), c.size), 0);
        EXPECT_EQ(std::string(buffer.data()), c.text);
        // Nothing beyond the size is touched.
        for (std::size_t i = c.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x7f') << i;
    }
    // A size of 0 or below, or no buffer, writes nothing; the result stands.
    for (const Copy* run : {&currency, &option, &style, &cell}) {
        std::vector<char> buffer(8, '\x7f');
        // The getters still answer 0 here because the layer call itself worked; only the copy is
        // left out.
        EXPECT_EQ((*run)(buffer.data(), 0), 0);
        EXPECT_EQ((*run)(buffer.data(), -5), 0);
        EXPECT_EQ((*run)(nullptr, 8), 0);
        EXPECT_EQ(buffer, std::vector<char>(8, '\x7f'));
    }
    EXPECT_EQ(spy().live.size(), live_blocks);
}

// ---- getters and styles ----

TEST_F(MacroTest, GettersAnswerTheValueOrTheirFailure) {
    const LsxObjectRef a = app_ref();
    spy().sheet_options[6] = 1;
    // The 32-bit result must be widened with its sign. The variable holds 1 from the call before,
    // so copying just the low 16 bits would give 65533 instead of -3.
    spy().sheet_options[1] = -3;  // a 16-bit item
    // With its closing zero this text takes 49 bytes, far more than the caller's four-byte number
    // could hold if the layer were pointed at it.
    spy().sheet_texts[9] = std::string(48, 'm');
    spy().global_options[2] = 1;
    spy().global_options[5] = 3;
    spy().style[3] = 12;
    spy().style_font = std::string(31, 'f');
    std::int32_t v = 99;
    EXPECT_EQ(mGetSheetOptionInt(a, "S", 6, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(mGetSheetOptionInt(a, "S", 1, &v), 0);
    EXPECT_EQ(v, -3);
    // A text item fills a buffer of its own, not the caller's number.
    EXPECT_EQ(mGetSheetOptionInt(a, "S", 9, &v), 0);
    EXPECT_EQ(mGetGlobalOption(a, 2), 1);
    EXPECT_EQ(mGetGlobalOption(a, 5), 3);
    EXPECT_EQ(mGetStyleInt(a, "S", 0, 3, "Market", &v), 0);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(mGetStyleInt(a, "S", 0, 2, "Market", &v), 0);  // the face name item
    EXPECT_THAT(
        layer_calls(),
        ElementsAre("cslGetSheetOption 7 | \"S\" | 6 | 0x1000", "cslGetSheetOption 7 | \"S\" | 1 | 0x1000",
                    "cslGetSheetOption 7 | \"S\" | 9 | 0x1000", "cslGetGlobalOption 7 | 2",
                    "cslGetGlobalOption 7 | 5", "cslGetStyle 7 | \"S\" | 0 | \"Market\" | 3 | 0x1000",
                    "cslGetStyle 7 | \"S\" | 0 | \"Market\" | 2 | 0x1000"));

    // A NULL out answers first, without a layer call.
    spy().calls.clear();
    // The two getters use different codes for a missing out pointer, -1 for a sheet option and 1
    // for a style, so callers cannot test both in the same way.
    EXPECT_EQ(mGetSheetOptionInt(a, "S", 6, nullptr), -1);
    EXPECT_EQ(mGetStyleInt(a, "S", 0, 3, "Market", nullptr), 1);
    EXPECT_THAT(layer_calls(), IsEmpty());

    // Failures: the text getters and the global option answer -1; the
    // number getters pass the layer's result on and leave the number.
    spy().sheet_option_results[6] = -4;
    spy().sheet_option_results[9] = -4;
    spy().results["cslGetGlobalOption"] = -15;
    spy().results["cslGetStyle"] = -4;
    char text[8] = "before";
    v = 99;
    EXPECT_EQ(mGetSheetOptionStr(a, "S", 9, text, sizeof text), -1);
    EXPECT_EQ(mGetStyleStr(a, "S", 0, 2, "Market", text, sizeof text), -1);
    EXPECT_STREQ(text, "before");
    // The layer's own code, -15 here, is lost. A caller sees -1 for any failure of this getter,
    // since its return value also carries the option.
    EXPECT_EQ(mGetGlobalOption(a, 12), -1);
    EXPECT_EQ(mGetSheetOptionInt(a, "S", 6, &v), -4);
    EXPECT_EQ(mGetStyleInt(a, "S", 0, 3, "Market", &v), -4);
    EXPECT_EQ(v, 99);
    // The currency passes its failure on with an empty text.
    spy().results["cslGetCurrency"] = -3;
    EXPECT_EQ(mGetCurrency(a, "S", text, sizeof text), -3);
    // Unlike the other text getters, this one clears the buffer when it fails, so the earlier
    // content does not survive.
    EXPECT_STREQ(text, "");
}

// A dimension name goes to the layer only with some style types: type 0 carries it, while types 1
// and 3 send null. With 0x10000 both functions record type 0, but the getter drops the name and
// the setter keeps it, so the two must not be merged without care.
TEST_F(MacroTest, StyleDimensionByStyleType) {
    char text[16] = {};
    std::int32_t v = 0;
    EXPECT_EQ(mGetStyleStr(app_ref(), "S", 3, 2, "Market", text, sizeof text), 0);
    EXPECT_EQ(mGetStyleInt(app_ref(), "S", 0x10000, 3, "Market", &v), 0);
    EXPECT_EQ(mSetStyle(app_ref(), "S", 0x10000, "Market", 3, "1"), 0);
    EXPECT_EQ(mSetStyle(app_ref(), "S", 1, "Market", 3, "1"), 0);
    EXPECT_THAT(layer_calls(),
                ElementsAre("cslGetStyle 7 | \"S\" | 3 | null | 2 | 0x1000",
                            "cslGetStyle 7 | \"S\" | 0 | null | 3 | 0x1000",
                            "cslSetStyle 7 | \"S\" | 0 | \"Market\" | 3 | null | 1 | 1 | 0x1000",
                            "cslSetStyle 7 | \"S\" | 1 | null | 3 | null | 1 | 1 | 0x1000"));
}

// For the number items, leading spaces are skipped and reading stops at the first character that
// is not a digit, so " -7 degrees" gives -7 and "abc" gives 0. Values out of range stop at the
// 32-bit limits. Item 2 takes the text as it stands and sends 0 for the number.
TEST_F(MacroTest, SetStyleReadsTheTextsDecimalValue) {
    struct Case {
        std::int16_t item;
        const char* text;
        std::int32_t answer;
        std::string call;  // "" for none
    } cases[] = {
        {3, "12", 0, "null | 12 | 12"},
        {8, " -7 degrees", 0, "null | -7 | -7"},
        {9, "abc", 0, "null | 0 | 0"},
        {3, "99999999999", 0, "null | 2147483647 | 2147483647"},
        {3, "-99999999999", 0, "null | -2147483648 | -2147483648"},
        {3, nullptr, 1, ""},
        {2, "Arial CE", 0, "\"Arial CE\" | 0 | 0"},
        {2, nullptr, 0, "null | 0 | 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "null");
        spy().calls.clear();
        EXPECT_EQ(mSetStyle(app_ref(), "S", 0, "Market", c.item, c.text), c.answer);
        // A null text is refused with 1 for a number item, before any call, whereas item 2 passes
        // the null on to the layer.
        if (c.call.empty()) {
            EXPECT_THAT(layer_calls(), IsEmpty());
        } else {
            EXPECT_THAT(layer_calls(), ElementsAre("cslSetStyle 7 | \"S\" | 0 | \"Market\" | " +
                                                   std::to_string(c.item) + " | " + c.call + " | 0x1000"));
        }
    }
}

// ---- member lists written down a column ----

TEST_F(MacroTest, MemberNamesAreWrittenDownAColumnOfTheActiveSheet) {
    spy().member_names = {"Jan", "Feb", "Březen"};
    // Only the start cell counts: row 2 and column 1 is B3, and the zero counts do not limit the
    // list, so three names fill B3 to B5. The two numbers in the call below arrive at the layer in
    // swapped order, 1 and 0 as 0 and 1.
    const LsxRange destination{2, 1, 0, 0};
    EXPECT_EQ(mGetMemberInfo(app_ref(), "<<SALES.123>>A", "Qtr1", 1, 0, &destination), 0);
    EXPECT_THAT(layer_calls(), ElementsAre("cslMemberInfo 7 | \"<<SALES.123>>A\" | \"Qtr1\" | 0 | 1"));
    EXPECT_EQ(app.view("B3", 883), "Jan");
    EXPECT_EQ(app.view("B4", 883), "Feb");
    EXPECT_EQ(app.view("B5", 883), "Březen");
    EXPECT_EQ(app.view("B6", 883), "");
    EXPECT_EQ(spy().live.size(), live_blocks);

    // The data point names its cell and grid, or null for the selection.
    spy().member_names = {"Actual", "Boston"};
    spy().calls.clear();
    // Row 0, column 4 is E1. Writing there widens the used range to column E, while the names
    // written above reach down to row 5, which is where the 0,0,5,5 in the last recorded call
    // comes from.
    const LsxRange at{0, 4, 0, 0};
    EXPECT_EQ(mGetDataPoint(app_ref(), "<<SALES.123>>A", &kSel, &kGrid, 1, &at), 0);
    EXPECT_EQ(mGetDataPoint(app_ref(), "<<SALES.123>>A", nullptr, nullptr, 0, &at), 0);
    // A grid of zeros is the used range (A1..E5 by now), whatever is selected.
    ASSERT_TRUE(app.select("B2..C3"));
    EXPECT_EQ(mGetDataPoint(app_ref(), "<<SALES.123>>A", &kSel, &kZero, 0, &at), 0);
    EXPECT_THAT(layer_calls(), ElementsAre("cslDataPoint 7 | \"<<SALES.123>>A\" | 1 | 2,1,1,1 | 0,0,4,3",
                                           "cslDataPoint 7 | \"<<SALES.123>>A\" | 0 | null | null",
                                           "cslDataPoint 7 | \"<<SALES.123>>A\" | 0 | 2,1,1,1 | 0,0,5,5"));
    EXPECT_EQ(app.view("E1", 883), "Actual");
    EXPECT_EQ(app.view("E2", 883), "Boston");
    EXPECT_EQ(spy().live.size(), live_blocks);
}

// Text typed into a cell would be read as a number or formula when it begins like one. The
// expected contents show an apostrophe put before each name, which keeps it a label; a name that
// starts with an apostrophe gets a second one, so 'Q is stored as ''Q and still displays as 'Q.
TEST_F(MacroTest, MemberNamesThatLookLikeNumbersOrFormulasStayLabels) {
    // Each name lands as a label: its text as given, no value, no formula.
    const std::vector<std::string> names = {"2000", "+Margin", "-Loss", "@Total", "(Net)", "1.5E3", "'Q"};
    spy().member_names = names;
    const LsxRange destination{0, 2, 0, 0};
    EXPECT_EQ(mGetMemberInfo(app_ref(), "<<SALES.123>>A", "Year", 1, 0, &destination), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string cell = "C" + std::to_string(i + 1);
        SCOPED_TRACE(cell + " " + names[i]);
        EXPECT_EQ(app.contents(cell), "'" + names[i]);
        EXPECT_EQ(app.view(cell, 883), names[i]);
        EXPECT_EQ(app.view(cell, 884), "");
        // A formula such as +Margin or a number such as 2000 would leave a value behind, whereas a
        // label counts as 0.
        EXPECT_EQ(app.value(cell), 0.0);
    }
    // The data point's names likewise.
    spy().member_names = {"2001", "+Boston"};
    const LsxRange at{0, 5, 0, 0};
    EXPECT_EQ(mGetDataPoint(app_ref(), "<<SALES.123>>A", nullptr, nullptr, 0, &at), 0);
    EXPECT_EQ(app.contents("F1"), "'2001");
    EXPECT_EQ(app.contents("F2"), "'+Boston");
    EXPECT_EQ(spy().live.size(), live_blocks);
}

TEST_F(MacroTest, MemberListsThatWriteNothing) {
    const LsxRange destination{0, 0, 0, 0};
    // No names: nothing written.
    EXPECT_EQ(mGetMemberInfo(app_ref(), "<<SALES.123>>A", "Jan", 8, 1, &destination), 0);
    EXPECT_EQ(app.dump_sheet(), "");
    // A failing call passes on; its names are freed unwritten.
    spy().member_names = {"Jan", "Feb"};
    // This code is neither 1 nor negative, so the function must treat any non-zero result as a
    // failure and hand it on unchanged.
    spy().results["cslMemberInfo"] = 1051090;
    EXPECT_EQ(mGetMemberInfo(app_ref(), "<<SALES.123>>A", "Qtr1", 1, 0, &destination), 1051090);
    // The calls below have to fail for their own arguments. The two names stay set, so a wrong
    // write would show in the final dump of the sheet.
    spy().results.clear();
    // An empty sheet text, or no destination, fails with 1.
    EXPECT_EQ(mGetMemberInfo(app_ref(), "", "Qtr1", 1, 0, &destination), 1);
    EXPECT_EQ(mGetDataPoint(app_ref(), "<<SALES.123>>A", nullptr, nullptr, 0, nullptr), 1);
    // A document that is not open fails with 1.
    EXPECT_EQ(mGetMemberInfo(app_ref(), "<<NONE.123>>A", "Qtr1", 1, 0, &destination), 1);
    EXPECT_EQ(app.dump_sheet(), "");
    EXPECT_EQ(spy().live.size(), live_blocks);
}

// ---- options ----

TEST_F(MacroTest, SheetOptionByItemFillsItsSlotWithAHolderOfTheSlotsWidth) {
    // The spy reads each slot at the layer's width and reports the item it
    // sets, so the item comes back with the value when slot and width fit.
    for (std::int16_t item = 1; item <= 28; ++item) {
        if (item == 20) continue;
        SCOPED_TRACE(item);
        spy().calls.clear();
        // It also keeps the conflict checks from refusing: a non-zero number can make the function
        // read related items first, and here they all read as off.
        spy().sheet_options.clear();  // the spy keeps what the last call set
        const bool text = item == 9 || item == 14 || item == 19 || item == 28;
        ASSERT_EQ(mSetSheetOpt(app_ref(), "S", item, "Dolů", -2), 0);
        ASSERT_FALSE(spy().calls.empty());
        // Taken from the end because those reads may be recorded before the call that sets the
        // option.
        const excel::spy::Call& set = spy().calls.back();
        EXPECT_EQ(set.name, "cslSetSheetOptions");
        EXPECT_EQ(set.args[2], std::to_string(item) + (text ? "=\"Dolů\"" : "=-2"));
        EXPECT_EQ(set.args[3], "0x1000");
    }
    // Item 20 and items outside 1 to 28 are refused before any call.
    for (std::int16_t item : {0, 20, 29, -1, 300}) {
        spy().calls.clear();
        EXPECT_EQ(mSetSheetOpt(app_ref(), "S", item, "x", 1), -15) << item;
        EXPECT_THAT(layer_calls(), IsEmpty());
    }
}

// The refused pairs are 4 with 22, 6 with 11, 7 with 11, 21 with 24, and 22 with 24, checked from
// either side. Any non-zero number is checked, as 2 for item 7 shows, while a zero is sent without
// a look at the sheet.
TEST_F(MacroTest, SheetOptionByItemRefusesConflicts) {
    struct Case {
        std::int16_t item;
        std::int16_t number;
        std::vector<std::uint16_t> set;  // sheet items that are on
        std::int32_t answer;
    } cases[] = {
        {4, 1, {22}, -38},  {4, 1, {}, 0},      {4, 0, {22}, 0},      {6, 1, {11}, -38}, {7, 2, {11}, -38},
        {6, 1, {6, 7}, 0},  {11, 1, {6}, -38},  {11, 1, {7}, -38},    {11, 1, {}, 0},    {21, 1, {24}, -38},
        {21, 1, {22}, 0},   {22, 1, {24}, -38}, {22, 1, {4}, -38},    {22, 1, {21}, 0},  {24, 1, {22}, -38},
        {24, 1, {21}, -38}, {24, 1, {4}, 0},    {24, 0, {22, 21}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "item " << c.item << " number " << c.number);
        spy().sheet_options.clear();
        for (std::uint16_t i : c.set) spy().sheet_options[i] = 1;
        spy().calls.clear();
        EXPECT_EQ(mSetSheetOpt(app_ref(), "S", c.item, nullptr, c.number), c.answer);
        const std::vector<std::string> names = spy().names();
        // A refusal must leave the sheet's options alone, so the setting call appears exactly once
        // on success and not at all with -38.
        EXPECT_EQ(std::count(names.begin(), names.end(), "cslSetSheetOptions"), c.answer == 0 ? 1 : 0);
        // The sheet is read with the script flag, and only for a non-zero number.
        for (const excel::spy::Call& call : spy().calls) {
            if (call.name == "cslGetSheetOption") {
                EXPECT_EQ(call.args[3], "0x1000");
            }
        }
        if (c.number == 0) {
            EXPECT_EQ(std::count(names.begin(), names.end(), "cslGetSheetOption"), 0);
        }
    }
    // A read that fails answers its code.
    spy().sheet_options.clear();
    // Setting item 22 asks for item 24, and the failed read ends the function there: its code is
    // returned and the last recorded call is the read, not a set.
    spy().sheet_option_results[24] = -4;
    EXPECT_EQ(mSetSheetOpt(app_ref(), "S", 22, nullptr, 1), -4);
    EXPECT_EQ(spy().names().back(), "cslGetSheetOption");
}

// The distinct values make the mapping readable: value 14 is sent as 15 and lands in item 15, and
// value 12 is sent as 13 and lands in item 17. Values 1 to 8 keep their own numbers, 9 to 11 move
// up by one and 13 stays. The two texts go to items 9 and 14.
TEST_F(MacroTest, SheetOptionsRecordMapsEachValueAndText) {
    // Value n is n + 1, so that no conflict rule (values of 1) applies.
    std::int16_t options[15];
    for (int n = 1; n <= 15; ++n) options[n - 1] = static_cast<std::int16_t>(n + 1);
    ASSERT_EQ(mSetSheetOptions(app_ref(), "S", "chybí", "Aliasy", options), 0);
    ASSERT_FALSE(spy().calls.empty());
    EXPECT_EQ(spy().calls.back().args[2],
              "1=2,2=3,3=4,4=5,15=15,16=16,6=7,7=8,8=9,12=12,17=13,9=\"chybí\",10=10,13=14,5=6,11=11,"
              "14=\"Aliasy\"");
    EXPECT_EQ(spy().calls.back().args[3], "0x1000");
    // Values of 0 or below and absent texts leave their options unchanged.
    const std::int16_t unchanged[15] = {0, -1, 0, 0, -5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    spy().calls.clear();
    // An empty text differs from an absent one: it is sent and sets item 14 to nothing, while the
    // null text for item 9 is left out of the record.
    ASSERT_EQ(mSetSheetOptions(app_ref(), "S", nullptr, "", unchanged), 0);
    EXPECT_THAT(layer_calls(), ElementsAre("cslSetSheetOptions 7 | \"S\" | 14=\"\" | 0x1000"));
    spy().calls.clear();
    // Without a value array there is nothing to change, yet the layer is still called, with an
    // empty record.
    ASSERT_EQ(mSetSheetOptions(app_ref(), "S", nullptr, nullptr, nullptr), 0);
    EXPECT_THAT(layer_calls(), ElementsAre("cslSetSheetOptions 7 | \"S\" |  | 0x1000"));
    // The layer's result passes on.
    spy().results["cslSetSheetOptions"] = -4;
    EXPECT_EQ(mSetSheetOptions(app_ref(), "S", nullptr, nullptr, nullptr), -4);
}

// The numbers in the table are value numbers, so value 10 is item 11. A partner value of 1 in the
// same record conflicts directly; a negative partner means unchanged, so the sheet decides; a
// partner of 0 passes without that look. With value 10 set and 7 negative, item 7 on alone is
// refused, but 6 and 7 both on are accepted.
TEST_F(MacroTest, SheetOptionsRecordRefusesConflicts) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::int16_t>> values;  // value number, value
        std::vector<std::uint16_t> set;                    // sheet items that are on
        std::int32_t answer;
    } cases[] = {
        {"4 with 22 on", {{4, 1}}, {22}, -38},
        {"4 with 22 off", {{4, 1}}, {}, 0},
        {"6 with 10 of 1", {{6, 1}, {10, 1}}, {}, -38},
        {"7 with 10 of 1", {{7, 3}, {10, 1}}, {}, -38},
        {"6 with 10 below 0 and 11 on", {{6, 1}, {10, -1}}, {11}, -38},
        {"6 with 10 below 0 and 11 off", {{6, 1}, {10, -1}}, {}, 0},
        {"6 with 10 of 0 and 11 on", {{6, 1}}, {11}, 0},
        {"10 with 7 of 1", {{10, 2}, {7, 1}}, {}, -38},
        {"10 with 6 below 0 and 6 on", {{10, 1}, {6, -1}}, {6}, -38},
        {"10 with 7 below 0, 6 off and 7 on", {{10, 1}, {7, -1}}, {7}, -38},
        {"10 with 7 below 0, 6 on and 7 on", {{10, 1}, {7, -1}, {6, 0}}, {6, 7}, 0},
        {"10 alone", {{10, 1}}, {6, 7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int16_t options[15] = {};
        // Value numbers start at 1 and the array at 0. Values not listed stay 0.
        for (const auto& [n, v] : c.values) options[n - 1] = v;
        spy().sheet_options.clear();
        for (std::uint16_t i : c.set) spy().sheet_options[i] = 1;
        spy().calls.clear();
        EXPECT_EQ(mSetSheetOptions(app_ref(), "S", nullptr, nullptr, options), c.answer);
        const std::vector<std::string> names = spy().names();
        EXPECT_EQ(std::count(names.begin(), names.end(), "cslSetSheetOptions"), c.answer == 0 ? 1 : 0);
    }
    // A read that fails answers its code.
    spy().sheet_option_results[22] = -4;
    // Only value 4 is set, which makes the function ask the sheet for item 22, the read that fails
    // here.
    std::int16_t options[15] = {0, 0, 0, 1};
    EXPECT_EQ(mSetSheetOptions(app_ref(), "S", nullptr, nullptr, options), -4);
}

// The two setters number the same options differently, so neither map can stand in for the other.
// Values 10 and 11 of the full setter go to slots 6 and 7, while the single setter reaches those
// slots by items 7 and 8.
TEST_F(MacroTest, GlobalOptionsByValueAndByItemUseTheirOwnMaps) {
    const LsxObjectRef a = app_ref();
    // Values to slots 2, 0, 3, 4, 5, 8, 1, 9, 10, 6, 7; flags are 1 only for
    // 1; value 5 (the message level) passes unchanged.
    ASSERT_EQ(mSetGlobalOptions(a, 1, 2, 0, 1, 3, -1, 1, 1, 0, 1, 0), 0);
    // The first entry is the instance and slot s is entry s + 1. The second value, 2, is stored as
    // 0 in slot 0 because only 1 switches a flag on, while the fifth value, 3, arrives in slot 5
    // as it is. The last four slots are left unset.
    EXPECT_EQ(spy().calls.back().args, (std::vector<std::string>{"7", "0", "1", "1", "0", "?", "3", "1", "0",
                                                                 "0", "1", "0", "-", "-", "-", "-"}));

    // Side by side: item 7 goes to slot 6, value 7 to slot 1.
    struct Case {
        std::int16_t item, value;
        std::size_t slot;
        const char* stored;
    } cases[] = {
        {1, 1, 2, "1"}, {2, 1, 0, "1"},  {3, 5, 3, "0"}, {4, 1, 4, "?"},  {5, 4, 5, "4"},   {6, 1, 8, "1"},
        {7, 1, 6, "1"}, {8, -1, 7, "0"}, {9, 1, 1, "1"}, {10, 1, 9, "1"}, {11, 1, 10, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        spy().calls.clear();
        // Only the chosen slot may carry a value and the others must show as unset, so that
        // changing one option does not alter the rest.
        ASSERT_EQ(mSetGlobalOption(a, c.item, c.value), 0);
        ASSERT_EQ(spy().calls.size(), 1u);
        const std::vector<std::string>& args = spy().calls[0].args;
        ASSERT_EQ(args.size(), 16u);
        for (std::size_t s = 0; s < 15; ++s)
            EXPECT_EQ(args[s + 1], s == c.slot ? c.stored : "-") << "slot " << s;
    }
    // An item out of range gives 1, the same answer as a missing add-in object, so the result
    // alone does not tell the two apart.
    for (std::int16_t item : {0, 12, -1}) {
        spy().calls.clear();
        EXPECT_EQ(mSetGlobalOption(a, item, 1), 1) << item;
        EXPECT_THAT(layer_calls(), IsEmpty());
    }
    spy().results["cslSetGlobalOptions"] = -3;
    EXPECT_EQ(mSetGlobalOption(a, 1, 1), -3);
    EXPECT_EQ(mSetGlobalOptions(a, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), -3);
}

// ---- through the script engine ----

TEST(MacroScript, AScriptCallsTheExportsThroughTheEngine) {
    // Set before the add-in is loaded, so that it finds the spy as its layer. Declared first, it
    // is also undone last, after the application is gone.
    cvn::test::ScopedEnv env{"CVN_SHEET_LIBRARY", std::string(CVNLOTUS_SPY_FILE)};
    excel::spy::reset();
    cvn::test::TempDir dir;
    lotus::Lotus123 app(dir.path());
    app.new_document("SALES.123");
    const int id = app.engine().load(CVNLOTUS_FILE);
    ASSERT_EQ(id, 1);
    // The macro functions refuse to work until the start has created the add-in object, so this
    // has to come before the first call.
    ASSERT_NE(app.start_addin(id), 0u);
    using lotus::Arg;
    const Arg self = Arg::object(app.application());
    const lotus::FunctionResult r = app.engine().call(
        id, "mRetrieve", {self, Arg::str("<<SALES.123>>A"), Arg::range_of(0, 0, 0, 0), Arg::integer(2)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, 0);
    // The range of zeros and mode 2 made it through the engine: 0x1000 + 0x10 for the used range +
    // 0x2 for mode 2.
    EXPECT_EQ(excel::spy::layer().calls.back().args.back(), "0x1012");

    excel::spy::layer().cell_type = CSL_CELL_STRING;
    excel::spy::layer().cell_text = "Boston";
    Names names{};
    names[0] = u"Qtr1";
    names[2] = u"Příjmy";
    const lotus::FunctionResult c =
        app.engine().call(id, "mCell",
                          {self, Arg::str("<<SALES.123>>A"), Arg::out_text(5), Arg::out_int(),
                           Arg::integer(5), Arg::member_names(names)});
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.value, 0);
    // Only the out arguments come back, in the order they were passed: the text first, then the
    // kind.
    ASSERT_EQ(c.outs.size(), 2u);
    // A size of 5 leaves four characters and the closing zero, so Boston is cut to Bost.
    EXPECT_EQ(c.outs[0].text, "Bost");
    EXPECT_EQ(c.outs[1].number, 1);
    // The name stood at place 2 of the record, but the empty place before it is closed up, so it
    // is the second name argument, after the instance, the sheet and Qtr1.
    EXPECT_EQ(excel::spy::layer().calls.back().args[3], "\"Příjmy\"");

    // Without the add-in object, nothing runs.
    EXPECT_TRUE(app.stop_addin());
    excel::spy::layer().calls.clear();
    const lotus::FunctionResult g =
        app.engine().call(id, "mSetGlobalOption", {self, Arg::integer(1), Arg::integer(1)});
    EXPECT_EQ(g.value, 1);
    EXPECT_TRUE(excel::spy::layer().calls.empty());
    EXPECT_TRUE(app.engine().errors().empty()) << ::testing::PrintToString(app.engine().errors());
    EXPECT_THAT(app.leftovers(), IsEmpty());
}

}  // namespace
}  // namespace cvn::lotus32
