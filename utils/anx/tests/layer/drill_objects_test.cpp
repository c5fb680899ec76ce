// A double-click on a data cell through the spreadsheet layer with the real
// cvnanx bound as the layer binds it (from its own folder, by name): the
// layer hands the cell's objects, a note and a linked partition, to the
// browse dialog, the user clicks the note's row, then the partition's, and
// View/launch, and the layer drills into the linked region on a new sheet.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/sample_data.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi_annex.h"
#include "cvn/sheet/link_fixture.hpp"

namespace cvn::sheet::test {
namespace {

// The browse dialog's grid, View/launch and Attach buttons, its member
// combination, and the assign dialog's note edit.
constexpr int kBrowseGrid = 1004;
constexpr int kBrowseView = 1003;
constexpr int kBrowseAttach = 1013;
constexpr int kAssignNote = 1005;
constexpr int kBrowseCombination = 1015;
constexpr int kVkControl = 0x11;

// The sample with Acme East, whose Qtr1 and North cells are a linked
// partition of Acme/Plan on this server.
std::string data_with_region() {
    std::ifstream sample(cvn::testserver::sample_data_path());
    std::stringstream text;
    text << sample.rdbuf() << "\n"
         << "database Acme East\n"
            "dimension Acme East Time dense time\n  Year\n    Qtr1\n      Jan\n      Feb\n      Mar\n"
            "dimension Acme East Accounts dense accounts\n  Profit\n    Revenue +\n    Cost -\n"
            "dimension Acme East Region sparse\n  Market\n    North\n      Boston\n"
            "dimension Acme East Item sparse\n  Products\n    Hardware\n      Tools\n"
            "dimension Acme East Version sparse\n  Actual\n"
            "cell Acme East 7 Year\n"
            "partition Acme Plan 127.0.0.1 Acme East \"Qtr1, North\" user=admin password-env=CVNTS_ANX_UNSET "
            "password-default=Pw-layer-ops-7\n";
    return text.str();
}

// The centre of the grid row whose first column shows an object kind (as
// painted: the column is narrow, so the kind may be wrapped onto two lines,
// at a space or inside a word).
winui::Point row_showing(winui::Hwnd grid, std::string kind) {
    const auto blank = [](char c) { return c == ' ' || c == '\n'; };
    std::erase_if(kind, blank);
    for (const winui::DrawOp& op : winui::painted(grid)) {
        std::string text = op.text;
        std::erase_if(text, blank);
        if (op.kind == winui::DrawOp::Text && text == kind)
            return {(op.rect.left + op.rect.right) / 2, (op.rect.top + op.rect.bottom) / 2};
    }
    return {-1, -1};
}

class DrillObjects : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        server_.reset();
        LayerEnvironment::sandbox().dir().write("region.txt", data_with_region());
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", "Pw-layer-ops-7"}};
        opts.data_file = LayerEnvironment::sandbox().dir().file("region.txt");
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, LayerEnvironment::sandbox()));
    }
    // A note at the drill cell (Jan, Revenue, Boston, Tools, Actual), added
    // on the sheet's connection.
    void annex_note(const char* text) {
        CslSheetConnection* rec = record();
        ASSERT_NE(rec, nullptr);
        char names[5][CVN_ANX_MEMBER_LEN] = {};
        const char* cell[] = {"Jan", "Revenue", "Boston", "Tools", "Actual"};
        for (int i = 0; i < 5; ++i) std::strncpy(names[i], cell[i], CVN_ANX_MEMBER_LEN - 1);
        CvnAnxDescriptor note{};
        note.kind = CVN_ANX_NOTE;
        std::strncpy(note.text.note, text, sizeof note.text.note - 1);
        ASSERT_EQ(CvnANXAddObject(rec->context, 5, names, CVN_ANX_STORE_TEXT, &note), 0);
    }
};

TEST_F(DrillObjects, ChoosingThePartitionDrillsToIt) {
    TestAdapter a;
    connect(a);
    lay_out_drill(a.sheets[kOpSheet]);
    annex_note("look here");  // besides the partition

    std::string rows;
    winui::Driver drv;
    drv.when("101")
        .run([&](winui::Hwnd dlg) {
            const winui::Hwnd grid = winui::get_dlg_item(dlg, kBrowseGrid);
            for (const char* kind : {"Popis buňky", "Propojený oddíl"})
                if (row_showing(grid, kind).y >= 0) rows += std::string(kind) + ";";
            // The note first, then the partition.
            winui::click(grid, row_showing(grid, "Popis buňky"));
            winui::click(grid, row_showing(grid, "Propojený oddíl"));
        })
        .press(kBrowseView);
    // The selection as the adapters pass it: the cell's range and an empty one.
    CslRange area[2] = {kDataCell, {}};
    CslRange grid = kDrillGrid;
    ASSERT_EQ(cslDrill(n_, kOpSheet, &grid, area, CSL_OP_DOUBLE_CLICK, 0, 0), 0);
    EXPECT_EQ(rows, "Popis buňky;Propojený oddíl;");
    EXPECT_TRUE(drv.unused().empty());
    EXPECT_TRUE(drv.errors().empty());
    // The region's values (7 in every input cell) on a new sheet.
    const std::string added = a.active_sheet;
    ASSERT_NE(added, kOpSheet);
    bool seven = false;
    for (const auto& [at, c] : a.sheets[added].cells)
        seven = seven || (c.kind == SheetCell::Kind::Number && c.number == 7);
    EXPECT_TRUE(seven);
    EXPECT_EQ(a.calls_of("newSheet").size(), 1u);
}

// Attach in the browse dialog stores the object through the layer's own
// create-link function: the server keeps it and the dialog lists it; a
// create-link the server refuses lists nothing.
TEST_F(DrillObjects, AttachGoesThroughTheLayersCreateLink) {
    TestAdapter a;
    connect(a);
    lay_out_drill(a.sheets[kOpSheet]);
    auto texts_shown = [](winui::Hwnd dlg) {
        std::string out;
        for (const winui::DrawOp& op : winui::painted(winui::get_dlg_item(dlg, kBrowseGrid)))
            if (op.kind == winui::DrawOp::Text && (op.text == "stored" || op.text == "refused"))
                out += op.text + ";";
        return out;
    };
    std::string after_stored, after_refused;
    winui::Driver drv;
    drv.when("101")
        .press(kBrowseAttach)
        .run([&](winui::Hwnd dlg) {
            after_stored = texts_shown(dlg);
            cvn::testserver::Fault refuse;
            refuse.request_code = 10105;
            refuse.message = cvn::testserver::ScriptedMessage{1051093, 4, "refused", ""};
            server_->add_fault(refuse);
        })
        .press(kBrowseAttach)
        .run([&](winui::Hwnd dlg) { after_refused = texts_shown(dlg); });
    drv.when("106").set_text(kAssignNote, "stored").press(winui::IDOK);
    drv.when("106").set_text(kAssignNote, "refused").press(winui::IDOK);
    CslRange area[2] = {kDataCell, {}};
    CslRange grid = kDrillGrid;
    annex_note("first");
    ASSERT_EQ(cslDrill(n_, kOpSheet, &grid, area, CSL_OP_DOUBLE_CLICK, 0, 0), 0);
    EXPECT_EQ(after_stored, "stored;");
    EXPECT_EQ(after_refused, "stored;");
    std::vector<std::string> notes;
    for (const auto& object : annexes()) notes.push_back(object.text);
    EXPECT_EQ(notes, (std::vector<std::string>{"first", "stored"}));
    EXPECT_TRUE(drv.unused().empty());
    EXPECT_TRUE(drv.errors().empty());
}

// Every object of the cell lists the cell's members, the drill-through
// report's too: chosen in the browse dialog, each row shows the members as
// its member combination.
TEST_F(DrillObjects, EveryObjectShowsTheCellsMembers) {
    TestAdapter a;
    connect(a);
    lay_out_drill(a.sheets[kOpSheet]);
    annex_note("look here");
    {
        cvn::testserver::AnnexedObject report;
        report.app = "Acme";
        report.db = "Plan";
        report.members = {"Jan", "Revenue", "Boston", "Tools", "Actual"};
        report.kind = 1100;
        report.storage_flags = 1;
        auto m = server_->model();
        report.number = m->next_annex_number++;
        report.object_part = static_cast<std::uint32_t>(report.number);
        report.text = "dsn=sales;prompt=0";
        m->annexes.push_back(report);
    }
    // The first row (the partition) is chosen when the dialog opens; a
    // Ctrl-click adds the note's row (two rows show no combination), then a
    // click chooses the report's row alone.
    std::string shown;
    winui::Driver drv;
    drv.when("101")
        .run([&](winui::Hwnd dlg) {
            const winui::Hwnd grid = winui::get_dlg_item(dlg, kBrowseGrid);
            const winui::Point note = row_showing(grid, "Popis buňky");
            const winui::Point report = row_showing(grid, "Drill-Through");
            ASSERT_GE(note.y, 0);
            ASSERT_GE(report.y, 0);
            const auto combination = [&] { return winui::get_dlg_item_text(dlg, kBrowseCombination); };
            shown += "partition=" + combination() + "\n";
            winui::set_key_state(kVkControl, true);
            winui::click(grid, note);
            winui::pump_messages();
            winui::set_key_state(kVkControl, false);
            shown += "two rows=" + combination() + "\n";
            winui::click(grid, report);
            winui::pump_messages();
            shown += "report=" + combination() + "\n";
        })
        .press(winui::IDCANCEL);
    CslRange area[2] = {kDataCell, {}};
    CslRange grid = kDrillGrid;
    ASSERT_EQ(cslDrill(n_, kOpSheet, &grid, area, CSL_OP_DOUBLE_CLICK, 0, 0), 0);
    EXPECT_EQ(shown,
              "partition=Jan;Revenue;Boston;Tools;Actual\n"
              "two rows=\n"
              "report=Jan;Revenue;Boston;Tools;Actual\n");
    EXPECT_TRUE(drv.unused().empty());
    EXPECT_TRUE(drv.errors().empty());
}

}  // namespace
}  // namespace cvn::sheet::test
