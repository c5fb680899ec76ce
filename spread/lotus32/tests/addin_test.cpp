// The add-in object on the stand-in 1-2-3 with the spy layer: the start
// and end, every dispatch code with the selection it runs on, the write
// bracket with the recalculation switch, and the state callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "addin.hpp"
#include "addin_object.hpp"
#include "cvn/excel/spy_layer.hpp"
#include "cvn/lotus/app.hpp"
#include "cvn/test/support.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnsheet.h"
#include "layer.hpp"
#include "lotus_fixture.hpp"
#include "mbtext32.h"
#include "menu.hpp"
#include "seams.hpp"

namespace cvn::lotus32 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// This is the folder of the file CVNLOTUS_FILE names. The write bracket looks for its
// recalculation switch modules in CVN_LOTUS_SWITCH_DIR, which the fixture points here, and a later
// test copies liblsxrclhalf.so from it.
const std::string kLibFolder = std::filesystem::path(CVNLOTUS_FILE).parent_path().string();

// The layer's calls other than the start's, as "name arg,arg,...".
std::vector<std::string> layer_calls() {
    std::vector<std::string> out;
    for (const excel::spy::Call& c : excel::spy::layer().calls) {
        // Dropping the start's calls by name lets a test compare what one dispatch did without
        // clearing the log first. A test about the start itself reads layer().names() instead.
        if (c.name == "CSLLibMain" || c.name == "cslVersion" || c.name == "cslSetLocale" ||
            c.name == "cslInit")
            continue;
        std::string line = c.name;
        // The first argument follows a space and the later ones " | ", so a call with the
        // arguments 1 and 0x0 reads "name 1 | 0x0". The expected strings below depend on this
        // exact spacing.
        for (std::size_t i = 0; i < c.args.size(); ++i) line += (i == 0 ? " " : " | ") + c.args[i];
        out.push_back(line);
    }
    return out;
}

// Fixture for an add-in object on an app whose sheet holds three cells. The seams and the
// recorders for help requests and switch calls are shared by the whole process, so the fixture
// resets them around each test. The object is not started by SetUp; a test that needs a running
// layer calls start() itself.
class LotusAddinTest : public LotusFixture {
protected:
    void SetUp() override {
        cvn::w32::clear_requests();
        lotus::clear_switch_calls();
        LotusFixture::SetUp();
        // These cells fix the used range that the dispatch tests expect. The lowest is B5 and the
        // rightmost C2, so the range from A1 has 5 rows and 3 columns, written 0,0,5,3.
        for (const char* cell : {"A1", "C2", "B5"}) app.type(cell, "7");
    }
    void TearDown() override {
        LotusFixture::TearDown();
        // The seams are globals that a test may have replaced with a lambda. Without this the next
        // test would start with a failing GCInit or a null module handle.
        seams::gc_init = saved_gc_init;
        seams::module_handle = saved_module;
    }
    // Code 100 starts the add-in. It does nothing on an object that has already started, so a test
    // can send it repeatedly.
    Status start() { return run_dispatch(*o, 100, "<<SALES.123>>A"); }

    // With no value for PEVRAPATH the help path falls back to the \PEVRA root that the tests
    // expect; a value from the developer's environment would change that text.
    cvn::test::ScopedEnv pevra{"PEVRAPATH", std::nullopt};
    cvn::test::ScopedEnv switches{"CVN_LOTUS_SWITCH_DIR", kLibFolder};
    // Both seams are saved by member initializers, which run before SetUp and the test body, so
    // the saved values are those from before any replacement by the test.
    const seams::GcInitFn saved_gc_init = seams::gc_init;
    const seams::ModuleFn saved_module = seams::module_handle;
};

TEST_F(LotusAddinTest, StartOnceWithTheInitRecordAndEnd) {
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(start(), 0);  // started already: nothing
    // names() is the unfiltered log. Four entries after two starts show that the second made no
    // layer call, and the order shows the locale being set before CSLLibMain and the version read
    // before cslInit.
    EXPECT_THAT(excel::spy::layer().names(),
                ElementsAre("cslSetLocale", "CSLLibMain", "cslVersion", "cslInit"));
    EXPECT_EQ(o->started, 1);
    EXPECT_EQ(o->instance_number, 1);
    EXPECT_EQ(extension().addin, o);
    ASSERT_TRUE(excel::spy::layer().init.has_value());
    const CslInitRecord& r = *excel::spy::layer().init;
    // Unescaped, the path is \PEVRA\\bin\cvn123w.hlp. The doubled backslash before bin is part of
    // the expected value and the help request test expects it too, so a change in how the path is
    // joined shows up in both.
    EXPECT_STREQ(r.helpFilePath, "\\PEVRA\\\\bin\\cvn123w.hlp");
    EXPECT_STREQ(o->help_path.get(), r.helpFilePath);
    // The unary plus makes a plain int of the field, so the assertion's reference parameters don't
    // refer into the record. The two limits match the last cell, IV8192, which is row 8191 and
    // column 255 counted from zero.
    EXPECT_EQ(+r.maxRows, 8192);
    EXPECT_EQ(+r.maxColumns, 256);
    EXPECT_STREQ(r.fileExtension, "123");
    EXPECT_EQ(+r.adapterMode, 0);
    EXPECT_EQ(+r.hostVersion, 11);
    EXPECT_EQ(+r.useCtl3d, 0);
    EXPECT_EQ(+r.messageUserData, 0);
    EXPECT_EQ(r.callbacks.displayMessage, nullptr);
    // The callback record is read as a plain array of pointers. The loop wants slot 17 empty and
    // all others filled, so a callback added to the record but not to fill_callbacks fails here
    // with its slot number.
    const void* const* slots = reinterpret_cast<const void* const*>(&r.callbacks);
    for (std::size_t i = 0; i < sizeof(CslCallbacks) / sizeof(void*); ++i)
        EXPECT_EQ(slots[i] == nullptr, i == 17) << "slot " << i;
    // The record is freed; only the help path's copy stays with the object.
    EXPECT_EQ(excel::spy::layer().live.size(), live_blocks + 1);
    EXPECT_TRUE(driver.message_boxes().empty());
    // The gesture options the layer handed over while it started.
    EXPECT_EQ(extension().double_click, 1);
    EXPECT_EQ(extension().right_mouse, 0);
    // Deleting the object ends the layer instance and clears the pointer.
    delete_object(*o);
    EXPECT_THAT(excel::spy::layer().names(), ::testing::Contains("cslTerminate"));
    // The last call of the log takes the instance number as its sole argument, here the 1 that the
    // start stored in instance_number.
    EXPECT_EQ(excel::spy::layer().calls.back().args, std::vector<std::string>{"1"});
    EXPECT_EQ(extension().addin, nullptr);
}

TEST_F(LotusAddinTest, AStartRefusedForTheLayersVersionShowsItsBoxAndCanBeSentAgain) {
    // The pair 400 and 401 pins the boundary: 400 is refused and 401 is accepted further down.
    excel::spy::layer().version = 400;
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(o->state_code, 12);
    EXPECT_EQ(o->started, 0);
    // The version is checked before cslInit, so a refused start leaves no layer instance that
    // would have to be ended.
    EXPECT_THAT(excel::spy::layer().names(), ::testing::Not(::testing::Contains("cslInit")));
    ASSERT_EQ(driver.message_boxes().size(), 1u);
    EXPECT_EQ(driver.message_boxes()[0].caption, "Corvane Installation Error");
    EXPECT_EQ(driver.message_boxes()[0].text,
              "Your Corvane DLL's are out of date.  Please contact your database administrator for more "
              "information.");
    // This is MB_TASKMODAL (0x2000) with MB_ICONERROR (0x10); MB_OK adds nothing, as it is zero.
    EXPECT_EQ(driver.message_boxes()[0].type, 0x2010u);
    excel::spy::layer().version = 401;
    // The refusal left started at 0, so the same object may try again. The next start finds it set
    // and returns 0 at once, which is why the whole log holds a single cslInit.
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(start(), 0);
    const std::vector<std::string> names = excel::spy::layer().names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "cslInit"), 1);
}

TEST_F(LotusAddinTest, LocaleFailuresAreShownAndTheStartGoesOn) {
    seams::gc_init = [](const char*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) -> std::int32_t {
        return -1;
    };
    // Both locale steps fail in the same start, GCInit with -1 and cslSetLocale with 3. Neither
    // ends it: the result is 0 and the two boxes come in the order of the steps.
    excel::spy::layer().results["cslSetLocale"] = 3;
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(o->started, 1);
    ASSERT_EQ(driver.message_boxes().size(), 2u);
    EXPECT_EQ(driver.message_boxes()[0].caption, "Talvorin Corvane Installation Error");
    EXPECT_EQ(driver.message_boxes()[0].text,
              "Failed in GCInit().  Please contact your database administrator for more information.");
    EXPECT_EQ(driver.message_boxes()[1].text,
              "Failed in GCSetLocale().  Please contact your database administrator for more information.");
    EXPECT_EQ(driver.message_boxes()[1].type, 0x2010u);
    // 10 (already started) is success.
    excel::spy::reset();
    seams::gc_init = [](const char*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) -> std::int32_t {
        return 10;
    };
    // The fixture's object is started by now and would ignore code 100, so the case of code 10
    // needs a fresh object, which the test then deletes itself.
    AddinObject* second = create_addin(*context);
    excel::spy::layer().results["cslSetLocale"] = 10;
    EXPECT_EQ(run_dispatch(*second, 100, ""), 0);
    // The count is still the two boxes from the first half, so the second start added none.
    EXPECT_EQ(driver.message_boxes().size(), 2u);
    delete_object(*second);
}

TEST_F(LotusAddinTest, NoModuleHandleOrAFailingAllocation) {
    seams::module_handle = []() -> const void* { return nullptr; };
    EXPECT_EQ(start(), 1);
    // The missing handle is noticed after the locale step and before CSLLibMain. The next check
    // shows that extension().addin is set even though this start was refused, so a set pointer
    // doesn't prove a started object.
    EXPECT_THAT(excel::spy::layer().names(), ElementsAre("cslSetLocale"));
    EXPECT_EQ(extension().addin, o);
    seams::module_handle = saved_module;
    // CSLAlloc failing at each of its calls: its code, nothing left.
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        excel::spy::reset();
        // The failing allocation is given as an absolute number, so k is added to the count made
        // so far.
        excel::spy::layer().fail_alloc_at = excel::spy::layer().allocations + k;
        EXPECT_EQ(start(), -13);
        EXPECT_EQ(o->started, 0);
        EXPECT_EQ(o->help_path, nullptr);
        EXPECT_EQ(excel::spy::layer().live.size(), live_blocks);
    }
    excel::spy::reset();
    // The same object starts after three refusals, so a failed start leaves nothing in it that
    // blocks a later one.
    EXPECT_EQ(start(), 0);
}

TEST_F(LotusAddinTest, DispatchTable) {
    ASSERT_EQ(start(), 0);
    const std::string used = "0,0,5,3";
    // Ranges read first row, first column, rows, columns from zero, so B2..C3 is 1,1,2,2. The
    // retrieve codes take the selection when it has at least two rows and two columns, else the
    // used range 0,0,5,3. For 101 and 112 a taken selection adds 0x8 to the flags, giving 0x9 and
    // 0xa, while 113 passes 0x4 either way. Brackets mark a selection passed beside the range.
    struct Case {
        const char* selection;
        std::int32_t code;
        const char* call;  // null: no layer call
    } cases[] = {
        {"B2..B2", 101, "cslRetrieve 1 | \"<<SALES.123>>A\" | 0,0,5,3 | 0x1"},
        {"B2..C3", 101, "cslRetrieve 1 | \"<<SALES.123>>A\" | 1,1,2,2 | 0x9"},
        {"B2..F2", 101, "cslRetrieve 1 | \"<<SALES.123>>A\" | 0,0,5,3 | 0x1"},
        {"B2..B2", 112, "cslRetrieve 1 | \"<<SALES.123>>A\" | 0,0,5,3 | 0x2"},
        {"B2..C3", 112, "cslRetrieve 1 | \"<<SALES.123>>A\" | 1,1,2,2 | 0xa"},
        {"B2..C3", 113, "cslRetrieve 1 | \"<<SALES.123>>A\" | 1,1,2,2 | 0x4"},
        {"B2..B2", 113, "cslRetrieve 1 | \"<<SALES.123>>A\" | 0,0,5,3 | 0x4"},
        {"B2..C3", 115, "cslUpdate 1 | \"<<SALES.123>>A\" | 1,1,2,2 | 0x0"},
        {"B2..C3", 102, "cslKeepOnly 1 | \"<<SALES.123>>A\" | 0,0,5,3 | [1,1,2,2] | 0x0"},
        {"B2..C3", 103, "cslDrill 1 | \"<<SALES.123>>A\" | 0,0,5,3 | [1,1,2,2] | 0x100 | 0x0 | 0"},
        {"B2..B2", 104, "cslZoomOut 1 | \"<<SALES.123>>A\" | 0,0,5,3 | [1,1,1,1] | 0x0"},
        {"B2..C3", 105, "cslPivot 1 | \"<<SALES.123>>A\" | 0,0,5,3 | [1,1,2,2] | 0x0"},
        {"B2..C3", 106, "cslWizard 1 | \"<<SALES.123>>A\" | 0,0,5,3 | 0x0"},
        {"B2..C3", 107, "cslRedizAroz 1 | \"<<SALES.123>>A\" | 0,0,5,3 | 0x0"},
        {"B2..C3", 108, "cslOptions 1 | \"<<SALES.123>>A\""},
        {"B2..C3", 109, "cslMemberSelect 1 | \"<<SALES.123>>A\" | 1,1,2,2"},
        {"B2..C3", 114, "cslUnlock 1 | \"<<SALES.123>>A\" | 0x0"},
        {"B2..C3", 116, "cslCalculate 1 | \"<<SALES.123>>A\" | null | 1 | 0x0"},
        {"B2..C3", 110, "cslCurrency 1 | \"<<SALES.123>>A\" | null | 0 | 0 | 0 | 0x0"},
        {"B2..C3", 111,
         "cslCascadeEx 1 | \"<<SALES.123>>A\" | 0,0,5,3 | [1,1,2,2] | null | null | null | 0x0 | 0 | 0"},
        {"B2..C3", 117, "cslConnect 1 | \"<<SALES.123>>A\" | null | null | null | null | null | 0x0"},
        {"B2..C3", 118, "cslDisconnect 1 | \"<<SALES.123>>A\" | 0x0"},
        {"B2..C3", 120, "cslDrill 1 | \"<<SALES.123>>A\" | 0,0,5,3 | [1,1,2,2] | 0x80 | 0x0 | 0"},
        {"B2..C3", 122, "cslRemoveOnly 1 | \"<<SALES.123>>A\" | 0,0,5,3 | [1,1,2,2] | 0x0"},
        {"B2..C3", 124, "cslDrill 1 | \"<<SALES.123>>A\" | 0,0,5,3 | [1,1,2,2] | 0x100 | 0x0 | 3"},
        {"B2..C3", 121, nullptr},
        {"B2..C3", 155, nullptr},
        {"B2..C3", 99, nullptr},
        {"B2..C3", 151, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.selection);
        ASSERT_TRUE(app.select(c.selection));
        // The selection is read back because the app gives it in its own form, such as A:B2..A:D3,
        // and not as the text passed to select().
        const std::string selection = app.selection();
        excel::spy::layer().calls.clear();
        // The count is taken per row because the started object keeps its help path allocated. The
        // row must return to this number and not to zero.
        const std::size_t blocks = excel::spy::layer().live.size();
        (void)run_dispatch(*o, c.code, "<<SALES.123>>A");
        if (c.call == nullptr) {
            EXPECT_THAT(layer_calls(), IsEmpty());
        } else {
            EXPECT_THAT(layer_calls(), ElementsAre(c.call));
        }
        // Finding the used range moves the selection on the sheet, so a dispatch has to put it
        // back before it returns.
        EXPECT_EQ(app.selection(), selection);
        EXPECT_EQ(excel::spy::layer().live.size(), blocks);  // the selection record freed
    }
    // 119: help at context 32700 with the object's help path.
    (void)run_dispatch(*o, 119, "<<SALES.123>>A");
    ASSERT_EQ(cvn::w32::help_requests().size(), 1u);
    EXPECT_EQ(cvn::w32::help_requests()[0].file, "\\PEVRA\\\\bin\\cvn123w.hlp");
    EXPECT_EQ(cvn::w32::help_requests()[0].data, 32700u);
    EXPECT_EQ(cvn::w32::help_requests()[0].command, cvn::w32::HelpCommand::Context);
}

TEST_F(LotusAddinTest, NoSheetTextUnknownDocumentEmptyTextAndAFailingSelection) {
    ASSERT_EQ(start(), 0);
    excel::spy::layer().calls.clear();
    // A null sheet text and an unknown document both answer 1 before the layer is called, even for
    // 108, which needs no range.
    EXPECT_EQ(run_dispatch(*o, 108, nullptr), 1);
    EXPECT_EQ(run_dispatch(*o, 108, "<<NONE.123>>A"), 1);
    EXPECT_THAT(layer_calls(), IsEmpty());
    // An empty text: only the commands needing neither range nor selection.
    for (const std::int32_t code : {101, 102, 108, 109, 116}) (void)run_dispatch(*o, code, "");
    EXPECT_THAT(layer_calls(), ElementsAre("cslOptions 1 | \"\"", "cslCalculate 1 | \"\" | null | 1 | 0x0"));
    // A failing selection read (the third member call: documents, item,
    // selection) refuses the range and selection commands only.
    excel::spy::layer().calls.clear();
    for (const std::int32_t code : {101, 102, 108}) {
        // The raise is armed anew for each code, as its count starts from here. Codes 101 and 102
        // reach the third member call and stop; 108 gets through without reading the selection.
        app.raise_at_member_call(3, 57);
        (void)run_dispatch(*o, code, "<<SALES.123>>A");
    }
    // Code 108 may leave the raise armed, so it is switched off before anything else talks to the
    // app.
    app.raise_at_member_call(0, 0);
    EXPECT_THAT(layer_calls(), ElementsAre("cslOptions 1 | \"<<SALES.123>>A\""));
}

TEST_F(LotusAddinTest, HookCodesRunOnlyForAnOpenDocumentOrAnEmptySheetText) {
    cvn::test::TempDir logs;
    cvn::test::ScopedEnv log_env{"CVNSHEET_HOOK_LOG", logs.file("hooks.log")};
    ASSERT_EQ(start(), 0);
    CslHookRecord hook{};
    std::strcpy(hook.menu_text, "&Nahrávat");
    std::strcpy(hook.custom_function, "HookCommand");
    // The record was zeroed above and the copy stops one byte short of the field, so the path
    // stays terminated even at full length.
    std::strncpy(hook.library_path, CVNSHEET_TESTHOOK, sizeof hook.library_path - 1);
    hook.installed = 1;
    ASSERT_EQ(install_addin_function(&hook, 0), 0);
    // Position 0 is the slot that code 151 runs, so 154 below is the slot at position 3, which is
    // free.
    ASSERT_EQ(hook.menu_position, 0);
    const auto commands_run = [&] {
        // The log does not exist until the hook command has run once, and a missing file counts as
        // no runs. Both returns must have the type size_t, or the lambda's return type can't be
        // deduced.
        if (!std::filesystem::exists(logs.file("hooks.log"))) return std::size_t{0};
        const std::string log = logs.read("hooks.log");
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    };
    struct Case {
        const char* sheet;
        std::int32_t result;
        std::size_t runs;
    } cases[] = {
        {nullptr, 1, 0},
        {"<<NONE.123>>A", 1, 0},
        {"", 0, 1},
        {"<<SALES.123>>A", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet != nullptr ? c.sheet : "null");
        // The log grows over all rows, so a row is judged by the difference. The two rows that run
        // the command add up to the 2 checked at the end.
        const std::size_t before = commands_run();
        EXPECT_EQ(run_dispatch(*o, 151, c.sheet), c.result);
        EXPECT_EQ(commands_run(), before + c.runs);
    }
    // The other slots are free: nothing runs.
    EXPECT_EQ(run_dispatch(*o, 154, "<<SALES.123>>A"), 1);
    EXPECT_EQ(commands_run(), 2u);
}

TEST_F(LotusAddinTest, ASecondApplicationsDispatchWorksOnItsDocuments) {
    ASSERT_EQ(start(), 0);
    app.new_document("OTHER.123");
    // D4 is the sole cell of the new document. The used range starts at A1, so it has 4 rows and 4
    // columns, which gives the 0,0,4,4 below.
    app.type("D4", "1");
    AddinObject* second = create_addin(*context);
    // The call goes through addin_dispatch with its three raw arguments, the code, the application
    // object and the sheet text, because that is where the object takes over the application.
    // run_dispatch would skip that step.
    LsxArg args[3] = {};
    args[0].type = LSX_T_INTEGER;
    args[0].value.i16 = 101;
    args[1].type = LSX_T_OBJECT;
    args[1].value.ref = app.application();
    args[2].type = LSX_T_TEXTREF;
    args[2].value.ptr = const_cast<char*>("<<OTHER.123>>A");
    LsxMemberCall call{};
    call.size = sizeof call;
    call.member_id = kMemberDispatch;
    call.arg_count = 3;
    call.args = args;
    second->instance_number = 1;  // shares the layer instance of the first
    excel::spy::layer().calls.clear();
    EXPECT_EQ(addin_dispatch(*second, call), 0);
    EXPECT_EQ(second->application.object_word, app.application().object_word);
    EXPECT_THAT(layer_calls(), ElementsAre("cslRetrieve 1 | \"<<OTHER.123>>A\" | 0,0,4,4 | 0x1"));
    delete_object(*second);
}

TEST_F(LotusAddinTest, NavigationWithoutDataTwiceEndsWhereItBegan) {
    ASSERT_EQ(start(), 0);
    // Code 123 reads option 11 and writes back its opposite. Starting from 1, the first run gives
    // 0 and the second 1 again, at two layer calls a run.
    excel::spy::layer().global_options[11] = 1;
    excel::spy::layer().calls.clear();
    (void)run_dispatch(*o, 123, "<<SALES.123>>A");
    EXPECT_EQ(excel::spy::layer().global_options[11], 0);
    (void)run_dispatch(*o, 123, "<<SALES.123>>A");
    EXPECT_EQ(excel::spy::layer().global_options[11], 1);
    const std::vector<std::string> calls = layer_calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "cslGetGlobalOption 1 | 11");
    // A dash is an option left as it is. Ten dashes stand before the 0, so the value is in the
    // eleventh place and no other option is touched.
    EXPECT_EQ(calls[1], "cslSetGlobalOptions 1 | - | - | - | - | - | - | - | - | - | - | 0 | - | - | - | -");
    EXPECT_EQ(calls[3], "cslSetGlobalOptions 1 | - | - | - | - | - | - | - | - | - | - | 1 | - | - | - | -");
}

TEST_F(LotusAddinTest, WriteBracketWithTheRecalculationSwitch) {
    struct Case {
        const char* version;
        const char* module;  // the switch module called, or none
    } cases[] = {{"9.5", "lsxrecalc"}, {"9.01", "lsxrcl91"}, {"9.6", nullptr}, {"9.0", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The object looks for its switch module once and remembers the outcome, so each version
        // needs a new object.
        AddinObject* w = create_addin(*context);
        w->application = app.application();
        app.set_version(std::u16string(c.version, c.version + std::strlen(c.version)));
        lotus::clear_switch_calls();
        const auto calls_before = app.calls().size();
        // The bracket puts 137 and 0 into the two settings, and end_write puts back the fixed
        // values 0 and 1. Across the pair the app records one method call, the refresh.
        EXPECT_EQ(begin_write(*w), 0);
        EXPECT_EQ(app.setting16(), 137);
        EXPECT_EQ(app.setting32(), 0);
        EXPECT_EQ(end_write(*w), 0);
        EXPECT_EQ(app.setting16(), 0);
        EXPECT_EQ(app.setting32(), 1);
        EXPECT_EQ(app.calls().size(), calls_before + 1);
        EXPECT_EQ(app.calls().back(), "0x01301B00");
        // One probe per object: a later version text changes nothing.
        app.set_version(u"9.01");
        EXPECT_EQ(begin_write(*w), 0);
        EXPECT_EQ(end_write(*w), 0);
        // Two brackets ran on this object, so a found module has four calls, disable and enable
        // twice. For 9.6 and 9.0 the list stays empty although the version text has since become
        // 9.01, which has a module.
        const auto switched = lotus::switch_calls();
        if (c.module == nullptr) {
            EXPECT_THAT(switched, IsEmpty());
        } else {
            ASSERT_EQ(switched.size(), 4u);
            EXPECT_THAT(switched[0].module, ::testing::HasSubstr(c.module));
            EXPECT_EQ(switched[0].function, "CvnDisableRecalc");
            EXPECT_EQ(switched[1].function, "CvnEnableRecalc");
            EXPECT_EQ(switched[0].argument, w);
        }
        delete_object(*w);
    }
    // A library with one function leaves the switch off; a folder without
    // the library loads none, whatever the search path holds.
    for (const std::string& folder : {std::string(dir.path()), std::string("relative/folder")}) {
        cvn::test::ScopedEnv elsewhere("CVN_LOTUS_SWITCH_DIR", folder);
        AddinObject* w = create_addin(*context);
        w->application = app.application();
        app.set_version(u"9.5");
        lotus::clear_switch_calls();
        EXPECT_EQ(begin_write(*w), 0);
        EXPECT_EQ(end_write(*w), 0);
        EXPECT_EQ(w->recalc_switch_found, 0);
        EXPECT_THAT(lotus::switch_calls(), IsEmpty());
        delete_object(*w);
    }
    // The half library takes the name that version 9.5 looks for, the version the loop above left
    // set. The copy has to come after that loop, whose first folder is this same one and must not
    // hold the library yet.
    std::filesystem::copy_file(kLibFolder + "/liblsxrclhalf.so", dir.file("liblsxrecalc.so"));
    cvn::test::ScopedEnv half("CVN_LOTUS_SWITCH_DIR", dir.path());
    AddinObject* w = create_addin(*context);
    w->application = app.application();
    lotus::clear_switch_calls();
    EXPECT_EQ(begin_write(*w), 0);
    EXPECT_EQ(end_write(*w), 0);
    EXPECT_EQ(w->recalc_switch_found, 0);
    EXPECT_THAT(lotus::switch_calls(), IsEmpty());
    // An invalid application reference: nothing, 0.
    w->application = {};
    const int member_calls = app.member_calls();
    EXPECT_EQ(begin_write(*w), 0);
    EXPECT_EQ(end_write(*w), 0);
    EXPECT_EQ(app.member_calls(), member_calls);
    delete_object(*w);
}

TEST_F(LotusAddinTest, AWriteBracketRaiseIsItsResult) {
    // Looking for the switch module would make member calls of its own and shift the numbers
    // counted below, so it is marked as done.
    o->recalc_probe_pending = 0;
    app.raise_at_member_call(2, 66);  // the put of 137
    EXPECT_EQ(begin_write(*o), 66);
    // The setting still has its value from outside a bracket, so begin_write puts 137 first and
    // stops at the raise without touching this one.
    EXPECT_EQ(app.setting32(), 1);
    app.raise_at_member_call(3, 67);  // the refresh
    EXPECT_EQ(end_write(*o), 67);
}

TEST_F(LotusAddinTest, StateCallbacks) {
    CslCallbacks c{};
    fill_callbacks(c);
    char buffer[16] = "x";
    EXPECT_EQ(c.readNamedValue("<<SALES.123>>A", 1, "name", buffer), 1);
    EXPECT_STREQ(buffer, "x");
    extension().double_click = 0;
    extension().right_mouse = 0;
    // The last parameter carries a number in place of a text pointer. Key 1 sets double_click and
    // key 2 right_mouse. Key 3 answers 0 and changes neither, as both are still 1 after it was
    // sent a 0.
    EXPECT_EQ(c.writeNamedValue(nullptr, 1, nullptr, reinterpret_cast<const char*>(1)), 0);
    EXPECT_EQ(c.writeNamedValue(nullptr, 2, nullptr, reinterpret_cast<const char*>(1)), 0);
    EXPECT_EQ(c.writeNamedValue(nullptr, 3, nullptr, reinterpret_cast<const char*>(0)), 0);
    EXPECT_EQ(extension().double_click, 1);
    EXPECT_EQ(extension().right_mouse, 1);
    EXPECT_EQ(c.writeNamedValue(nullptr, 1, nullptr, nullptr), 0);
    EXPECT_EQ(extension().double_click, 0);
    // Both start away from zero so that a write can be seen: checkUserBreak stores 0 in pressed,
    // while setScreenUpdating leaves previous at 5.
    std::int32_t pressed = 7, previous = 5;
    EXPECT_EQ(c.checkUserBreak("<<SALES.123>>A", &pressed), 0);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(c.setStatusText("text"), 0);
    EXPECT_EQ(c.setScreenUpdating(0, &previous), 0);
    EXPECT_EQ(previous, 5);
    EXPECT_EQ(c.setPageHeaderFooter("h", "f"), 0);
    // Without a started object the sheet callbacks refuse with 1.
    EXPECT_EQ(c.readRange("<<SALES.123>>A", nullptr, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(c.writeRange("<<SALES.123>>A", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(c.getActiveSheetName(buffer, sizeof buffer), 1);
    EXPECT_EQ(c.setNavigationCheck(1), 1);
}

// The real layer: a start makes instance 1; after the end a new object's
// start makes instance 2, which the layer knows by its number.
TEST(LotusRealLayer, StartEndAndStartAgainMakeInstancesOneAndTwo) {
    cvn::test::Sandbox sandbox;
    cvn::test::ScopedEnv layer_file("CVN_SHEET_LIBRARY", std::string(CVNSHEET_FILE));
    cvn::test::ScopedEnv messages("PEVRAMSGPATH", std::string(CVN_MDB_FILE));
    cvn::winui::Driver driver;
    cvn::test::TempDir dir;
    lotus::Lotus123 app(dir.path());
    ASSERT_TRUE(bind_layer());
    // The skip comes before the context is made and the services are set, so it leaves nothing to
    // clean up.
    if (import_address(112) == nullptr) GTEST_SKIP() << "the layer's build has no cslSetLocale yet";
    extension().services = app.engine().services();
    Context* context = context_for(app.instance());
    ASSERT_NE(context, nullptr);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        AddinObject* o = create_addin(*context);
        ASSERT_NE(o, nullptr);
        // run_dispatch takes no application argument, so the test sets the reference that
        // addin_dispatch would have stored.
        o->application = app.application();
        ASSERT_EQ(run_dispatch(*o, 100, ""), 0);
        // Numbers are not used again: the first instance has ended by the second round, yet the
        // new one is 2.
        EXPECT_EQ(o->instance_number, round);
        delete_object(*o);
        EXPECT_EQ(extension().addin, nullptr);
    }
    delete_context(app.instance());
    // The services belong to the local app while extension() outlives it, so the pointer is
    // cleared before the app is destroyed.
    extension().services = nullptr;
}

}  // namespace
}  // namespace cvn::lotus32
