// The macro runner on the stand-in 1-2-3, one row per host state and code:
// its answer, the window map afterwards, the command texts 1-2-3 received
// and what its host script then ran, and the references every workbook
// holds (checked after the run and again once the map is gone).
#include "macro_runner.hpp"

#include <functional>
#include <memory>

#include "lotus_world.hpp"

namespace cvn::lotusole::test {
namespace {

using ::testing::ElementsAreArray;

using State = std::function<void(LotusWorld&, MacroRunner&)>;

struct Row {
    const char* what;
    State state;  // the host, and earlier runs
    std::function<std::int32_t(LotusWorld&)> code;
    std::int32_t answer;
    std::vector<std::string> entries;        // the map afterwards
    std::vector<std::string> commands = {};  // texts the workbook's method received
    std::vector<std::string> ran = {};       // what the host script logged afterwards
};

std::function<std::int32_t(LotusWorld&)> code(std::int32_t c) {
    return [c](LotusWorld&) { return c; };
}
std::function<std::int32_t(LotusWorld&)> frame_of(const std::string& doc) {
    return [doc](LotusWorld& world) {
        return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(world.frame(doc)));
    };
}

constexpr AutomationFaults kNotRunning{.not_registered = true};

// A.123 open (and active), with the automation faults given.
State a_open(AutomationFaults faults = {}) {
    return [faults](LotusWorld& world, MacroRunner&) {
        world.open("A.123");
        world.faults(faults);
    };
}
// A.123's workbook bound to its frame by code 0, then the faults given.
State a_bound(AutomationFaults faults = {}) {
    return [faults](LotusWorld& world, MacroRunner& runner) {
        world.open("A.123");
        EXPECT_EQ(runner.run(0), 0);
        world.faults(faults);
    };
}

// A.123 and B.123 open, B.123's workbook bound to its frame, then B.123
// closed: its frame is gone, the map still holds its entry.
void bound_b_closed(LotusWorld& world, MacroRunner& runner) {
    world.open("A.123");
    world.open("B.123");
    EXPECT_EQ(runner.run(0), 0);
    world.close("B.123");
}

// What the host script logs for the zoom subs on A.123.
const std::string kRanZoomIn = "Cvndispatch 103 \"<<A.123>>A\" -> status 0";
const std::string kRanZoomOut = "Cvndispatch 104 \"<<A.123>>A\" -> status 0";
const std::string kRanZoomAcross = "Cvndispatch 120 \"<<A.123>>A\" -> status 0";

const Row kRows[] = {
    // Bind (code 0).
    {"bind: the frame with the focus gets the active workbook",
     a_open(),
     code(0),
     0,
     {"A.123 -> book A.123"}},
    {"bind twice for one frame keeps the first workbook",
     [](LotusWorld& w, MacroRunner& r) {
         a_bound()(w, r);
         w.open("B.123");  // a new active workbook
         w.focus_in("A.123");
     },
     code(0),
     0,
     {"A.123 -> book A.123"}},
    {"bind: each frame its own workbook",
     [](LotusWorld& w, MacroRunner& r) {
         a_bound()(w, r);
         w.open("B.123");
     },
     code(0),
     0,
     {"A.123 -> book A.123", "B.123 -> book B.123"}},
    {"bind with no focus stores nothing",
     [](LotusWorld& w, MacroRunner& r) {
         a_open()(w, r);
         w::set_focus(nullptr);
     },
     code(0),
     0,
     {}},
    {"bind with the focus outside any frame stores nothing",
     [](LotusWorld& w, MacroRunner& r) {
         a_open()(w, r);
         w::set_focus(w.app.mdi_client());
     },
     code(0),
     0,
     {}},
    {"bind with no workbook running stores nothing", a_open(kNotRunning), code(0), 0, {}},

    // Run (codes 1 to 5) with the workbook running and the main window in front.
    {"code 1 zooms in", a_open(), code(1), 0, {"A.123 -> book A.123"}, {"{SubCvnZoomIn}"}, {kRanZoomIn}},
    {"code 2 zooms out", a_open(), code(2), 0, {"A.123 -> book A.123"}, {"{SubCvnZoomOut}"}, {kRanZoomOut}},
    {"code 3 pivots",
     a_open(),
     code(3),
     0,
     {"A.123 -> book A.123"},
     {"{SubCvnPivot}"},
     {"Cvndispatch 105 \"<<A.123>>A\" -> status 0"}},
    {"code 4 zooms across",
     a_open(),
     code(4),
     0,
     {"A.123 -> book A.123"},
     {"{SubCvnZoomAcross}"},
     {kRanZoomAcross}},
    {"code 5 prints the active document",
     a_open(),
     code(5),
     0,
     {"A.123 -> book A.123"},
     {"{SubCvnPrintActiveDoc}"},
     {"SubCvnPrintActiveDoc A.123"}},
    {"a run keeps the same workbook stored for the first frame",
     a_bound(),
     code(2),
     0,
     {"A.123 -> book A.123"},
     {"{SubCvnZoomOut}"},
     {kRanZoomOut}},
    {"a run replaces a different workbook stored for the first frame",
     [](LotusWorld& w, MacroRunner& r) {
         a_bound()(w, r);
         w.open("B.123");
     },
     code(1),
     0,
     {"A.123 -> book B.123"},
     {"{SubCvnZoomIn}"},
     {"Cvndispatch 103 \"<<B.123>>A\" -> status 0"}},
    {"a run with the main window elsewhere stores nothing but runs",
     a_open({.not_foreground = true}),
     code(1),
     0,
     {},
     {"{SubCvnZoomIn}"},
     {kRanZoomIn}},

    // Run with no workbook running.
    {"without a running workbook the front frame's stored one runs",
     a_bound(kNotRunning),
     code(4),
     0,
     {"A.123 -> book A.123"},
     {"{SubCvnZoomAcross}"},
     {kRanZoomAcross}},
    {"without a running workbook and nothing stored: -1", a_open(kNotRunning), code(1), -1, {}},
    {"code 3 with no running workbook and the main window elsewhere: -1",
     a_bound({.not_registered = true, .not_foreground = true}),
     code(3),
     -1,
     {"A.123 -> book A.123"}},
    {"a failed run without a running workbook prunes the dead entries",
     [](LotusWorld& w, MacroRunner& r) {
         bound_b_closed(w, r);
         w.faults(kNotRunning);
     },
     code(1),
     -1,
     {}},

    // Nothing to do, and forgetting frames.
    {"code 7 changes nothing", a_bound(), code(7), 0, {"A.123 -> book A.123"}},
    {"code 13 changes nothing", a_bound(), code(13), 0, {"A.123 -> book A.123"}},
    {"a live frame's handle forgets it", a_bound(), frame_of("A.123"), 0, {}},
    {"a handle not in the map changes nothing", a_bound(), code(0x7FFFFFF0), 0, {"A.123 -> book A.123"}},
    {"a negative code names no frame and changes nothing", a_bound(), code(-20), 0, {"A.123 -> book A.123"}},
    {"a destroyed frame's handle leaves the map unchanged",
     bound_b_closed,
     frame_of("B.123"),
     0,
     {"(gone) B.123 -> book B.123"}},
    {"the next run prunes the dead entry",
     bound_b_closed,
     code(1),
     0,
     {"A.123 -> book A.123"},
     {"{SubCvnZoomIn}"},
     {kRanZoomIn}},

    // Automation calls failing: nothing reaches 1-2-3.
    {"QueryInterface refused: -1", a_open({.refuse_interface = true}), code(1), -1, {"A.123 -> book A.123"}},
    {"the sheet property failing: -1",
     a_open({.property = DISP_E_EXCEPTION}),
     code(2),
     -1,
     {"A.123 -> book A.123"}},
    {"the command method failing: -1",
     a_open({.method = DISP_E_TYPEMISMATCH}),
     code(5),
     -1,
     {"A.123 -> book A.123"}},
};

TEST(MacroRunner, EachHostStateAndCode) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        LotusWorld world;
        const long texts = cvn::ole::live_allocations();
        auto runner = std::make_unique<MacroRunner>();
        row.state(world, *runner);
        world.forget_log();
        EXPECT_EQ(runner->run(row.code(world)), row.answer);
        EXPECT_THAT(world.entries(runner->map()), ElementsAreArray(row.entries));
        EXPECT_THAT(world.commands(), ElementsAreArray(row.commands));
        EXPECT_THAT(world.ran(), ElementsAreArray(row.ran));
        world.expect_references_of(runner->map());
        EXPECT_EQ(cvn::ole::live_allocations(), texts);
        // The map's owner gives back every reference it holds.
        runner.reset();
        world.expect_references({});
    }
}

TEST(MacroRunner, CommandTexts) {
    EXPECT_EQ(command_text(0), "");
    EXPECT_EQ(command_text(1), "{SubCvnZoomIn}");
    EXPECT_EQ(command_text(5), "{SubCvnPrintActiveDoc}");
    EXPECT_EQ(command_text(6), "");
}

TEST(MacroRunner, APrintReachesThePrinterAndAForgottenFrameIsBoundAnew) {
    LotusWorld world;
    MacroRunner runner;
    world.open("A.123");
    EXPECT_EQ(runner.run(5), 0);
    world.app.pump();
    EXPECT_THAT(world.app.calls(), ::testing::ElementsAre("print A.123"));
    // 1-2-3 reports the frame while destroying it; a later run binds the
    // frame then in front.
    EXPECT_EQ(runner.run(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(world.frame("A.123")))),
              0);
    EXPECT_TRUE(runner.map().empty());
    world.open("B.123");
    world.close("A.123");
    EXPECT_EQ(runner.run(2), 0);
    EXPECT_THAT(world.entries(runner.map()), ::testing::ElementsAre("B.123 -> book B.123"));
    world.expect_references_of(runner.map());
}

}  // namespace
}  // namespace cvn::lotusole::test
