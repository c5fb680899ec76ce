// Zoom in and out, keep only, remove only and pivot from the test adapter's
// sheet through the layer to the test server's grid engine and back: the
// request records the server read, and what the sheet holds afterwards.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "cvn/sheet/retrieve_fixture.hpp"

namespace cvn::sheet::test {
namespace {

class Navigation : public OperationTest {
protected:
    void options(const CslSheetOptionsChange& change) {
        ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
    }
    void set_item(const int32_t* CslSheetOptionsChange::*item, int32_t value) {
        CslSheetOptionsChange change{};
        change.*item = &value;
        options(change);
    }
    // Page Actual, columns Qtr1 Qtr2, rows North South East in a 5 x 5 range.
    static void regions(Sheet& s) {
        s.set(0, 1, SheetCell::of_text("Actual"));
        s.set(1, 1, SheetCell::of_text("Qtr1"));
        s.set(1, 2, SheetCell::of_text("Qtr2"));
        s.set(2, 0, SheetCell::of_text("North"));
        s.set(3, 0, SheetCell::of_text("South"));
        s.set(4, 0, SheetCell::of_text("East"));
    }
    cvn::testserver::grid::TableRequest last_request() {
        const auto reqs = table_requests();
        EXPECT_FALSE(reqs.empty());
        return reqs.empty() ? cvn::testserver::grid::TableRequest{} : reqs.back();
    }
    static std::string write_args(const TestAdapter& a) {
        const auto w = a.calls_of("writeRange");
        return w.empty() ? std::string() : w.front().args;
    }
};

const CslRange kGrid{0, 0, 5, 5};
const CslRange kNorth[2] = {{2, 0, 1, 1}, {}};

TEST_F(Navigation, ZoomLevelAndOptionsPickCommandAndBits) {
    TestAdapter a;
    connect(a);
    regions(a.sheets[kOpSheet]);
    struct Case {
        std::int16_t sheet_level;
        std::uint16_t zoom;
        std::uint16_t command;
        std::uint16_t bits;
    };
    const Case cases[] = {
        {3, CSL_OP_ZOOM_ACROSS, 50, 0x20},  // the sheet's level, across
        {3, 7, 51, 0},                      // the level given wins
        {1, CSL_OP_DOUBLE_CLICK, 48, 0},
        {2, 0, 49, 0},
        {4, 0, 52, 0},
        {5, 0, 53, 0},
        {6, 0, 54, 0},
        {1, 4 | CSL_OP_ZOOM_ACROSS, 52, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        CslSheetOptionsChange change{};
        change.zoom_level = &c.sheet_level;
        options(change);
        regions(a.sheets[kOpSheet]);
        server_->clear_request_log();
        ASSERT_EQ(cslZoomIn(n_, kOpSheet, &kGrid, kNorth, c.zoom, 0), 0);
        const auto req = last_request();
        EXPECT_EQ(req.command, c.command);
        EXPECT_EQ(req.command_options & 0x20, c.bits);
        ASSERT_EQ(req.ranges.size(), 1u);
        EXPECT_EQ(req.ranges[0].first_row, 2);
        EXPECT_EQ(req.ranges[0].rows, 1);
    }
    // The retention settings of the sheet.
    const int32_t on = 1;
    CslSheetOptionsChange change{};
    change.include_selection = &on;
    change.within_group = &on;
    change.remove_unselected = &on;
    options(change);
    server_->clear_request_log();
    ASSERT_EQ(cslZoomIn(n_, kOpSheet, &kGrid, kNorth, 1, 0), 0);
    EXPECT_EQ(last_request().command_options & 0x1110, 0x1110);
    server_->clear_request_log();
    ASSERT_EQ(cslKeepOnly(n_, kOpSheet, &kGrid, kNorth, 0), 0);
    EXPECT_EQ(last_request().command, CSL_CMD_KEEP_ONLY);
    EXPECT_EQ(last_request().command_options & 0x1110, 0x10) << "keep only takes only 0x10";
}

// A range its caller names (flag 0x8) holds only a retrieval's answer: a
// navigation reshapes the grid, and its answer is written whole however far
// it grows past the range, with or without the flag.
TEST_F(Navigation, OnlyARetrievalIsHeldToAGivenRange) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    set_item(&CslSheetOptionsChange::include_selection, 1);
    // North dropped onto Qtr1: Region goes across, inside Time.
    const CslRange north_onto_qtr1[3] = {{2, 0, 1, 1}, {1, 1, 1, 1}, {}};
    const CslRange two_by_two{0, 0, 2, 2};
    struct Case {
        const char* name;
        std::function<std::int32_t(std::uint32_t)> run;
        bool empty_sheet;
        const char* with_flag;     // the range of the first writeRange with 0x8
        const char* without_flag;  // and without it
    };
    const Case cases[] = {
        {"zoom in", [&](std::uint32_t f) { return cslZoomIn(n_, kOpSheet, &kGrid, kNorth, 1, f); }, false,
         " 0,0,7,3 mode=0", " 0,0,7,3 mode=0"},
        {"pivot", [&](std::uint32_t f) { return cslPivot(n_, kOpSheet, &kGrid, north_onto_qtr1, f); }, false,
         " 0,0,4,6 mode=0", " 0,0,4,6 mode=0"},
        {"retrieval",
         [&](std::uint32_t f) { return cslRetrieve(n_, kOpSheet, &two_by_two, CSL_OP_RETRIEVE | f); }, true,
         " 0,0,2,2 mode=0", " 0,0,3,4 mode=0"},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t flag : {CSL_OP_RANGE_GIVEN, 0u}) {
            SCOPED_TRACE(std::string(c.name) + (flag != 0 ? " with 0x8" : " without 0x8"));
            s.cells.clear();
            if (!c.empty_sheet) regions(s);
            a.calls.clear();
            ASSERT_EQ(c.run(flag), 0);
            const std::string written = write_args(a);
            EXPECT_NE(written.find(flag != 0 ? c.with_flag : c.without_flag), std::string::npos) << written;
        }
    }
    // The zoom's whole answer is on the sheet: East, in the answer's last
    // row, is below the 5 x 5 range it was asked on.
    s.cells.clear();
    regions(s);
    ASSERT_EQ(cslZoomIn(n_, kOpSheet, &kGrid, kNorth, 1, CSL_OP_RANGE_GIVEN), 0);
    const char* rows[] = {"North", "Boston", "Chicago", "South", "East"};
    for (int r = 0; r < 5; ++r) EXPECT_EQ(text_at(s, 2 + r, 0), rows[r]) << r;
    ASSERT_NE(s.at(6, 1), nullptr);
    EXPECT_EQ(s.at(6, 1)->kind, SheetCell::Kind::Number);
    EXPECT_EQ(s.at(3, 3), nullptr) << "the strip right of the answer, inside the range, blanked";
}

// A range of zeros with flag 0x10 (a script that names no range) stands for
// the sheet's used range, which the adapter gives (getSelection, selector
// 0); every operation that takes a grid sends that range.
TEST_F(Navigation, ARangeOfZerosWithFlag0x10TakesTheUsedRange) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    const CslRange zeros{};
    const std::uint32_t used = CSL_OP_MACRO | CSL_OP_USED_RANGE;
    struct Case {
        const char* name;
        std::function<std::int32_t()> run;
        std::uint16_t command;
    };
    const Case cases[] = {
        {"retrieve", [&] { return cslRetrieve(n_, kOpSheet, &zeros, used | CSL_OP_RETRIEVE); },
         CSL_CMD_RETRIEVE},
        {"zoom in", [&] { return cslZoomIn(n_, kOpSheet, &zeros, kNorth, 0x100, used); }, 48},
        {"zoom out", [&] { return cslZoomOut(n_, kOpSheet, &zeros, kNorth, used); }, CSL_CMD_ZOOM_OUT},
        {"keep only", [&] { return cslKeepOnly(n_, kOpSheet, &zeros, kNorth, used); }, CSL_CMD_KEEP_ONLY},
        {"remove only", [&] { return cslRemoveOnly(n_, kOpSheet, &zeros, kNorth, used); },
         CSL_CMD_REMOVE_ONLY},
        {"pivot", [&] { return cslPivot(n_, kOpSheet, &zeros, kNorth, used); }, CSL_CMD_PIVOT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.cells.clear();
        regions(s);
        a.calls.clear();
        server_->clear_request_log();
        ASSERT_EQ(c.run(), 0);
        const auto selections = a.calls_of("getSelection");
        ASSERT_EQ(selections.size(), 1u);
        EXPECT_EQ(selections[0].args, std::string(kOpSheet) + " 0");
        const auto req = last_request();
        EXPECT_EQ(req.command, c.command);
        EXPECT_EQ((std::array<std::int32_t, 4>{req.first_row, req.first_column, req.rows, req.columns}),
                  (std::array<std::int32_t, 4>{0, 0, 5, 3}))
            << "the used range";
        EXPECT_EQ(req.cells.size(), 6u) << "the members of the sheet";
        EXPECT_FALSE(a.calls_of("writeRange").empty());
    }

    // A range given with 0x10 (the used range an adapter measured itself)
    // is taken as it stands.
    s.cells.clear();
    regions(s);
    a.calls.clear();
    server_->clear_request_log();
    ASSERT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, used | CSL_OP_RETRIEVE), 0);
    EXPECT_TRUE(a.calls_of("getSelection").empty());
    EXPECT_EQ(last_request().rows, 5);
    EXPECT_EQ(last_request().columns, 5);

    // An adapter that cannot give the used range ends the operation with its
    // code; nothing is sent or written.
    a.answers["getSelection"] = 7;
    a.calls.clear();
    server_->clear_request_log();
    EXPECT_EQ(cslZoomIn(n_, kOpSheet, &zeros, kNorth, 0x100, used), 7);
    EXPECT_TRUE(server_->requests(10105).empty());
    EXPECT_TRUE(a.calls_of("writeRange").empty());
}

TEST_F(Navigation, PreserveFormulasAnswersOnlyWhenAskedFor) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    regions(s);
    s.set(2, 3, SheetCell::of_formula("=B3*2"));
    set_item(&CslSheetOptionsChange::preserve_retrieve, 1);

    // Keep only, item 21 off: a plain answer, the strips blanked.
    ASSERT_EQ(cslKeepOnly(n_, kOpSheet, &kGrid, kNorth, 0), 0);
    EXPECT_EQ(last_request().command_options & 0x4000, 0);
    EXPECT_NE(write_args(a).find("mode=0"), std::string::npos) << write_args(a);
    EXPECT_GE(a.calls_of("writeRange").size(), 2u) << "blank strips";
    // Item 21 on: 0x4000 and the instructions (mode 1).
    regions(s);
    set_item(&CslSheetOptionsChange::preserve_keep, 1);
    a.calls.clear();
    server_->clear_request_log();
    ASSERT_EQ(cslKeepOnly(n_, kOpSheet, &kGrid, kNorth, 0), 0);
    EXPECT_EQ(last_request().command_options & 0x4000, 0x4000);
    EXPECT_NE(write_args(a).find("mode=1"), std::string::npos) << write_args(a);

    // Zoom in, item 22 off: no 0x8000 and a plain answer read as such.
    regions(s);
    a.calls.clear();
    server_->clear_request_log();
    ASSERT_EQ(cslZoomIn(n_, kOpSheet, &kGrid, kNorth, 1, 0), 0);
    EXPECT_EQ(last_request().command_options & 0x8000, 0);
    EXPECT_NE(write_args(a).find("mode=0"), std::string::npos) << write_args(a);

    // Item 22 and item 23 on: 0x8000, mode 3, the instructions reach
    // writeRange and the inserted rows get the formula copied.
    s.cells.clear();
    regions(s);
    s.set(2, 3, SheetCell::of_formula("=B3*2"));
    const int32_t on = 1;
    CslSheetOptionsChange change{};
    change.preserve_zoom = &on;
    change.formula_fill = &on;
    options(change);
    a.calls.clear();
    server_->clear_request_log();
    ASSERT_EQ(cslZoomIn(n_, kOpSheet, &kGrid, kNorth, 1, 0), 0);
    EXPECT_EQ(last_request().command_options & 0x8000, 0x8000);
    const std::string args = write_args(a);
    EXPECT_NE(args.find("mode=3"), std::string::npos) << args;
    EXPECT_EQ(args.find("count=0"), std::string::npos) << args;
    EXPECT_EQ(text_at(s, 2, 0), "North");
    EXPECT_EQ(text_at(s, 3, 0), "Boston") << "rows inserted below North";
    EXPECT_EQ(text_at(s, 4, 0), "Chicago");
    for (int r = 2; r < 5; ++r) {
        ASSERT_NE(s.at(r, 3), nullptr) << r;
        EXPECT_EQ(s.at(r, 3)->formula, "=B3*2") << "the formula copied into the inserted row " << r;
    }
}

TEST_F(Navigation, ZoomOutAndRemoveOnlySendTheirCommands) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    regions(s);
    set_item(&CslSheetOptionsChange::update_mode, 1);
    ASSERT_EQ(cslZoomOut(n_, kOpSheet, &kGrid, kNorth, 0), 0);
    EXPECT_EQ(last_request().command, CSL_CMD_ZOOM_OUT);
    EXPECT_EQ(last_request().command_options & 0x2, 0x2);
    EXPECT_EQ(text_at(s, 2, 0), "Market");

    s.cells.clear();
    regions(s);
    server_->clear_request_log();
    ASSERT_EQ(cslRemoveOnly(n_, kOpSheet, &kGrid, kNorth, 0), 0);
    EXPECT_EQ(last_request().command, CSL_CMD_REMOVE_ONLY);
    EXPECT_EQ(text_at(s, 2, 0), "South");
    EXPECT_EQ(text_at(s, 3, 0), "East");
    EXPECT_EQ(s.at(4, 0), nullptr) << "the row that went is emptied";
}

TEST_F(Navigation, PivotDragSendsTheSourceFirst) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    regions(s);
    // Start: the source cell (North) gives feedback only.
    ASSERT_EQ(cslPivotStart(), 0);
    ASSERT_EQ(cslPivot(n_, kOpSheet, &kGrid, kNorth, 0), 0);
    EXPECT_EQ(a.calls_of("showPivotFeedback").size(), 1u);
    EXPECT_TRUE(server_->requests(10105).empty());
    EXPECT_EQ(val(record()->pivot_range.first_row), 2);
    EXPECT_EQ(val(record()->pivot_range.rows), 1);
    // End: the target (Qtr1) in a caller array of exactly two records.
    ASSERT_EQ(cslPivotEnd(), 0);
    auto target = std::make_unique<CslRange[]>(2);
    target[0] = CslRange{1, 1, 1, 1};
    target[1] = CslRange{};
    ASSERT_EQ(cslPivot(n_, kOpSheet, &kGrid, target.get(), 0), 0);
    EXPECT_EQ(target[0].first_row, 1) << "the caller's array is not written";
    EXPECT_EQ(target[1].rows, 0);
    const auto req = last_request();
    EXPECT_EQ(req.command, CSL_CMD_PIVOT);
    ASSERT_EQ(req.ranges.size(), 2u);
    EXPECT_EQ(req.ranges[0].first_row, 2) << "source first";
    EXPECT_EQ(req.ranges[1].first_row, 1);
    EXPECT_EQ(text_at(s, 2, 0), "North") << "Region now runs across";
    EXPECT_EQ(text_at(s, 2, 1), "South");
    EXPECT_EQ(text_at(s, 3, 0), "") << "no row members left";
    // The state went back to 0: a direct pivot pivots at once.
    server_->clear_request_log();
    const CslRange qtr[2] = {{1, 1, 1, 1}, {}};
    ASSERT_EQ(cslPivot(n_, kOpSheet, &kGrid, qtr, 0), 0);
    EXPECT_EQ(last_request().ranges.size(), 1u);
}

TEST_F(Navigation, PivotIsRefusedInPreserveFormulasMode) {
    TestAdapter a;
    connect(a);
    regions(a.sheets[kOpSheet]);
    set_item(&CslSheetOptionsChange::preserve_retrieve, 1);
    EXPECT_EQ(cslPivot(n_, kOpSheet, &kGrid, kNorth, 0), CSL_PRESERVE_FORMULAS);
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].text, "V režimu Zachování vzorců nelze provést operaci Pivotování.");
    EXPECT_EQ(a.messages[0].level, 4);
    EXPECT_TRUE(server_->requests(10105).empty());
    EXPECT_TRUE(a.calls_of("writeRange").empty());
}

TEST_F(Navigation, BreakEndsTheOperationWithItsText) {
    struct Case {
        int which;
        const char* text;
    };
    for (const Case c :
         {Case{0, " Operace Přiblížení byla zrušena"}, Case{1, " Operace Oddálení byla zrušena"},
          Case{2, " Operace Zachovat pouze byla zrušena"}, Case{3, " Operace Odstranit pouze byla zrušena"},
          Case{4, " Operace Pivotování byla zrušena"}}) {
        TestAdapter a;
        connect(a);
        regions(a.sheets[kOpSheet]);
        a.break_at_check = 1;
        std::int32_t rc = 0;
        switch (c.which) {
            case 0:
                rc = cslZoomIn(n_, kOpSheet, &kGrid, kNorth, 1, 0);
                break;
            case 1:
                rc = cslZoomOut(n_, kOpSheet, &kGrid, kNorth, 0);
                break;
            case 2:
                rc = cslKeepOnly(n_, kOpSheet, &kGrid, kNorth, 0);
                break;
            case 3:
                rc = cslRemoveOnly(n_, kOpSheet, &kGrid, kNorth, 0);
                break;
            default:
                rc = cslPivot(n_, kOpSheet, &kGrid, kNorth, 0);
                break;
        }
        EXPECT_EQ(rc, CSL_USER_BREAK) << c.text;
        ASSERT_FALSE(a.status_texts.empty());
        EXPECT_EQ(a.status_texts.back(), c.text);
        EXPECT_TRUE(a.calls_of("writeRange").empty());
        EXPECT_TRUE(server_->requests(10105).empty());
        (void)cslTerminate(n_);
        forget(n_);
    }
}

}  // namespace
}  // namespace cvn::sheet::test
