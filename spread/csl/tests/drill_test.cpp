// The double-click through the layer against the test server, with fakes
// of the object manager, the linked-region login dialog and the
// drill-through library: members and plain data cells zoom, a cell with
// objects opens the manager, and its actions drill into a linked region
// (with the login chain) or show a drill-through report on a new sheet.
#include <dlfcn.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cvn/drillsvc/service.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/sample_data.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnapi_annex.h"
#include "drill_through.hpp"
#include "cvn/sheet/link_fixture.hpp"
#include "sheets.hpp"

namespace cvn::sheet::test {
namespace {

using cvn::testserver::AnnexedObject;

// ---- the object manager's fake -----------------------------------------

struct SeenEntry {
    std::uint16_t kind = 0;
    std::string text;  // note text, path, URL, partition server or report connection
};
struct FakeManager {
    int calls = 0;
    std::vector<SeenEntry> entries;
    std::vector<std::string> members;
    CslAnxCallbackRecord callback{};
    // What the user chooses: the first entry of this kind (0: none) and the
    // action.
    std::uint16_t choose_kind = 0;
    std::uint16_t action = 0;
};
FakeManager g_manager;

std::int32_t fake_manager(CVN_HCTX, CslLinkEntry** chosen, CslLinkEntry* entries, std::uint16_t count,
                          CslRange*, std::uint16_t* action, std::int32_t member_count, char** members,
                          std::int32_t flags, CslAnxCallbackRecord* callback) {
    ++g_manager.calls;
    EXPECT_EQ(flags, 2);
    g_manager.callback = *callback;
    *chosen = nullptr;
    for (std::uint16_t i = 0; i < count; ++i) {
        SeenEntry seen;
        seen.kind = entries[i].kind;
        if (seen.kind == CSL_LINK_NOTE) seen.text = static_cast<CslLinkNote*>(entries[i].record)->note;
        if (seen.kind == CSL_LINK_FILE || seen.kind == CSL_LINK_URL)
            seen.text = static_cast<CslLinkFile*>(entries[i].record)->path;
        if (seen.kind == CSL_LINK_PARTITION)
            seen.text = static_cast<CslLinkPartition*>(entries[i].record)->server;
        if (seen.kind == CSL_LINK_DRILL_THROUGH)
            seen.text = static_cast<CslLinkDrillThrough*>(entries[i].record)->connection;
        g_manager.entries.push_back(seen);
        if (*chosen == nullptr && entries[i].kind == g_manager.choose_kind) *chosen = &entries[i];
    }
    for (std::int32_t i = 0; i < member_count; ++i) g_manager.members.emplace_back(members[i]);
    *action = g_manager.action;
    return 0;
}

// ---- the region login dialog's fake --------------------------------------

struct FakeLoginDialog {
    int calls = 0;
    std::string user = "viewer";
    std::string password = "Acme-viewer-5";
    std::int32_t result = 0;
};
FakeLoginDialog g_dialog;

// Writes the typed user and password into the entry, enlarging its strings
// with CSLRealloc as the dialog does.
std::int32_t fake_login_dialog(CslLinkEntry* entry, void*) {
    ++g_dialog.calls;
    if (g_dialog.result != 0) return g_dialog.result;
    auto* p = static_cast<CslLinkPartition*>(entry->record);
    for (auto [slot, text] :
         {std::pair{&p->user, &g_dialog.user}, std::pair{&p->password, &g_dialog.password}}) {
        void* block = *slot;
        EXPECT_EQ(CSLRealloc(static_cast<std::int32_t>(text->size() + 1), &block), 0);
        std::memcpy(block, text->c_str(), text->size() + 1);
        *slot = static_cast<char*>(block);
    }
    return 0;
}

// ---- the drill-through library's fake -------------------------------------

struct FakeReport {
    int inits = 0, opens = 0, closes = 0, exits = 0;
    std::vector<std::string> contexts;
    std::string connection;
    std::vector<DrillColumn> columns;
    std::vector<std::vector<DrillReportCell>> blocks;  // handed out one per GetData
    std::size_t next = 0;
    int session = 0;
    std::int32_t header_rc = 0;  // GetHeaderInfo fails with it when not 0
};
FakeReport g_report;

std::int32_t dt_init(std::int32_t, CvnDTSession** session) {
    ++g_report.inits;
    *session = reinterpret_cast<CvnDTSession*>(&g_report.session);
    return 0;
}
std::int32_t dt_open(CvnDTSession*, std::int32_t count, const char* const* strings, const char* connection) {
    ++g_report.opens;
    for (std::int32_t i = 0; i < count; ++i) g_report.contexts.emplace_back(strings[i]);
    g_report.connection = connection;
    return 0;
}
std::int32_t dt_header(CvnDTSession*, CvnDTColumn** columns, std::int32_t* count) {
    if (g_report.header_rc != 0) return g_report.header_rc;
    *columns = reinterpret_cast<CvnDTColumn*>(g_report.columns.data());
    *count = static_cast<std::int32_t>(g_report.columns.size());
    return 0;
}
std::int32_t dt_data(CvnDTSession*, CvnDTDataCell** cells, std::int32_t* count) {
    if (g_report.next >= g_report.blocks.size()) {
        *cells = nullptr;
        *count = 0;
        return 0;
    }
    auto& block = g_report.blocks[g_report.next++];
    *cells = reinterpret_cast<CvnDTDataCell*>(block.data());
    *count = static_cast<std::int32_t>(block.size());
    return 0;
}
std::int32_t dt_close(CvnDTSession*) {
    ++g_report.closes;
    return 0;
}
std::int32_t dt_exit(CvnDTSession*) {
    ++g_report.exits;
    return 0;
}

DrillColumn column(std::int32_t order, const char* name, std::uint16_t kind) {
    DrillColumn c{};
    c.display_order = order;
    std::strncpy(c.table, "SALES", sizeof c.table - 1);
    std::strncpy(c.column, name, sizeof c.column - 1);
    c.kind = kind;
    return c;
}
DrillReportCell report_cell(std::int32_t row, std::int32_t col, const char* text) {
    DrillReportCell c{};
    c.row = row;
    c.column = col;
    std::strncpy(c.text, text, sizeof c.text - 1);
    return c;
}

// The sample with a second database, Acme East, and a linked partition of
// Plan over the Qtr1 cells of North whose target is Acme East on
// `region_server`, logged in as easter.
std::string linked_data(const std::string& region_server) {
    std::ifstream sample(cvn::testserver::sample_data_path());
    std::stringstream text;
    text << sample.rdbuf() << "\n";
    text << "user easter access=3 password-env=CVNTS_EASTER_UNSET password-default=East-link-5\n"
            "database Acme East\n"
            "dimension Acme East Time dense time\n  Year\n    Qtr1\n      Jan\n      Feb\n      Mar\n"
            "    Qtr2\n      Apr\n      May\n      Jun\n"
            "dimension Acme East Accounts dense accounts\n  Profit\n    Revenue +\n    Cost -\n"
            "dimension Acme East Region sparse\n  Market\n    North\n      Boston\n      Chicago\n"
            "dimension Acme East Item sparse\n  Products\n    Hardware\n      Tools\n"
            "dimension Acme East Version sparse\n  Actual\n"
            "cell Acme East 7 Year\n";
    text << "partition Acme Plan " << region_server
         << " Acme East \"Qtr1, North\" user=easter password-env=CVNTS_EAST_UNSET "
            "password-default=East-link-5\n";
    return text.str();
}

class Drill : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        g_manager = FakeManager{};
        g_dialog = FakeLoginDialog{};
        g_report = FakeReport{};
        Neighbours& n = neighbours();
        n.anxObjectManager = &fake_manager;
        n.suiLRegLoginDlg = &fake_login_dialog;
        n.CvnDTInit = &dt_init;
        n.CvnDTOpen = &dt_open;
        n.CvnDTGetHeaderInfo = &dt_header;
        n.CvnDTGetData = &dt_data;
        n.CvnDTClose = &dt_close;
        n.CvnDTExit = &dt_exit;
        grid_ = kDrillGrid;
        data_ = kDataCell;
        member_ = kMemberCell;
    }
    void TearDown() override {
        if (CslGlobalOptions* g = testing::global_options()) g->retrieve_dblclk = 0;
        LinkTest::TearDown();
    }
    // The server again, loading the sample with the linked region.
    void use_linked_data(const std::string& region_server) {
        server_.reset();
        LayerEnvironment::sandbox().dir().write("linked.txt", linked_data(region_server));
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", "Pw-layer-ops-7"}};
        opts.data_file = LayerEnvironment::sandbox().dir().file("linked.txt");
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, LayerEnvironment::sandbox()));
    }
    // The drill into a linked region: the region on `region_server`, the
    // sheet connected and laid out, the user choosing the partition with
    // action 1, and the first `refused` logins refused by the server.
    void start_region_drill(TestAdapter& a, const std::string& region_server, int refused) {
        use_linked_data(region_server);
        connect(a);
        lay_out_drill(a.sheets[kOpSheet]);
        g_manager.choose_kind = CSL_LINK_PARTITION;
        g_manager.action = 1;
        if (refused == 0) return;
        cvn::testserver::Fault refuse;
        refuse.request_code = 10004;
        refuse.times = refused;
        refuse.message = cvn::testserver::ScriptedMessage{1051093, 4, "refused", ""};
        server_->add_fault(refuse);
    }
    // An object of the model at the drill cell (Jan, Revenue, Boston, Tools,
    // Actual).
    void annex_at_cell(std::uint16_t kind, const std::string& text) {
        AnnexedObject a;
        a.app = "Acme";
        a.db = "Plan";
        a.members = {"Jan", "Revenue", "Boston", "Tools", "Actual"};
        a.kind = kind;
        a.storage_flags = 1;
        a.coord0 = 1;
        a.coord1 = 2;
        auto m = server_->model();
        a.number = m->next_annex_number++;
        a.object_part = static_cast<std::uint32_t>(a.number);
        a.text = text;
        m->annexes.push_back(a);
    }
    std::int32_t drill(const CslRange& cell, std::uint16_t zoom = CSL_OP_DOUBLE_CLICK,
                       std::uint16_t drill_flags = 0, std::int32_t flags = 0) {
        CslRange c = cell;
        return cslDrill(n_, kOpSheet, &grid_, &c, zoom, flags, drill_flags);
    }
    // The users of the login requests the server read, in order (the
    // layer may capitalise a user name).
    std::vector<std::string> login_users() {
        std::vector<std::string> out;
        for (const auto& r : server_->requests(10004)) {
            std::string user;
            for (const std::string name : {"admin", "easter", "viewer"})
                for (const auto& item : r.items) {
                    std::string text(item.data.begin(), item.data.end());
                    for (char& ch : text)
                        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                    if (text.find(name) != std::string::npos && user.empty()) user = name;
                }
            out.push_back(user);
        }
        return out;
    }
    CslRange grid_{};
    CslRange data_{};
    CslRange member_{};
};

TEST_F(Drill, MembersAndCellsWithoutObjectsZoomWithoutTheManager) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    lay_out_drill(s);
    // Qtr2 is a member: it zooms in to its months.
    const CslRange qtr2{1, 2, 1, 1};
    ASSERT_EQ(drill(qtr2), 0);
    bool months = false;
    for (const auto& [at, cell] : s.cells) months = months || cell.text == "Apr";
    EXPECT_TRUE(months);
    EXPECT_NE(val(record()->undo), nullptr) << "with RedizAroz on the grid read is the undo copy";
    // A data cell without objects zooms too (the server's zoom answer).
    lay_out_drill(s);
    ASSERT_EQ(drill(data_), 0);
    EXPECT_EQ(g_manager.calls, 0);
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.command, 176);
        ASSERT_EQ(r.ranges.size(), 1u);
    }
    EXPECT_EQ(reqs[1].ranges[0].first_row, 2);
    EXPECT_EQ(reqs[1].ranges[0].first_column, 1);
}

TEST_F(Drill, CommandOptionsAndLevelFollowFlagsAndOptions) {
    TestAdapter a;
    connect(a);
    struct Case {
        const char* name;
        std::uint16_t zoom;
        std::uint16_t drill_flags;
        std::int16_t sheet_level;
        bool retrieve_on_double_click;
        std::uint16_t set;    // option bits that must be on
        std::uint16_t clear;  // and off
        char level;
    };
    const Case cases[] = {
        {"plain double-click, the sheet's level 1", 0x100, 0, 1, false, 0, 0x20 | 0x800 | 0x200, '0'},
        {"the sheet's level 2", 0x100, 0, 2, false, 0, 0x20, '1'},
        {"Alt: across", 0x180, 0, 1, false, 0x20, 0x800, '0'},
        {"zoom level 3 in the flags", 0x103, 0, 1, false, 0, 0, '2'},
        {"zoom level 7 in the flags", 0x107, 0, 2, false, 0, 0, '3'},
        {"level 4", 0x104, 0, 1, false, 0, 0, '4'},
        {"level 5", 0x105, 0, 1, false, 0, 0, '5'},
        {"level 6", 0x106, 0, 1, false, 0, 0, '6'},
        {"drill flag bit 0", 0x100, 1, 1, false, 0x800, 0x200, '0'},
        {"retrieve on double-click", 0x100, 0, 1, true, 0x200, 0x800, '0'},
        {"retrieve on double-click, bit 1 alone", 0x100, 2, 1, true, 0x200, 0x800, '0'},
        {"retrieve on double-click, bits 0 and 1", 0x100, 3, 1, true, 0x800, 0x200, '0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet& s = a.sheets[kOpSheet];
        s.cells.clear();
        lay_out_drill(s);
        std::int16_t level = c.sheet_level;
        CslSheetOptionsChange change{};
        change.zoom_level = &level;
        ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
        testing::global_options()->retrieve_dblclk = c.retrieve_on_double_click ? 1 : 0;
        server_->clear_request_log();
        const CslRange qtr2{1, 2, 1, 1};
        ASSERT_EQ(drill(qtr2, c.zoom, c.drill_flags), 0);
        const auto reqs = table_requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].command, 176);
        EXPECT_EQ(reqs[0].command_options & c.set, c.set);
        EXPECT_EQ(reqs[0].command_options & c.clear, 0);
        ASSERT_EQ(reqs[0].link_kinds.size(), 1u);
        EXPECT_EQ(reqs[0].link_kinds[0], (std::pair<std::uint16_t, std::int32_t>{c.level, 0}));
    }
}

TEST_F(Drill, BreakAndFreeFormStopTheDrill) {
    TestAdapter a;
    connect(a);
    lay_out_drill(a.sheets[kOpSheet]);
    a.break_at_check = 1;
    EXPECT_EQ(drill(data_), CSL_USER_BREAK);
    ASSERT_FALSE(a.status_texts.empty());
    EXPECT_EQ(a.status_texts.back(), " Operace Přiblížení byla zrušena");
    a.break_at_check = 0;

    free_form(1);
    a.messages.clear();
    EXPECT_EQ(drill(data_, CSL_OP_DOUBLE_CLICK, 2), CSL_FREE_FORM);
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].text.rfind("V režimu Volné zpracování nelze přejít", 0), 0u);
    EXPECT_TRUE(server_->requests(10105).empty());
    EXPECT_EQ(g_manager.calls, 0);
}

TEST_F(Drill, CellWithObjectsGivesTheManagerItsEntries) {
    TestAdapter a;
    connect(a);
    lay_out_drill(a.sheets[kOpSheet]);
    // A note attached through the client API on the sheet's connection.
    CslSheetConnection* rec = record();
    ASSERT_NE(rec, nullptr);
    std::array<std::array<char, CVN_ANX_MEMBER_LEN>, 5> names{};
    const char* cell[] = {"Jan", "Revenue", "Boston", "Tools", "Actual"};
    for (int i = 0; i < 5; ++i) std::strncpy(names[i].data(), cell[i], CVN_ANX_MEMBER_LEN - 1);
    CvnAnxDescriptor d{};
    d.kind = CVN_ANX_NOTE;
    std::strcpy(d.text.note, "look here");
    ASSERT_EQ(
        CvnANXAddObject(rec->context, 5, reinterpret_cast<const char(*)[CVN_ANX_MEMBER_LEN]>(names.data()),
                        CVN_ANX_STORE_TEXT, &d),
        0);
    annex_at_cell(2, "http://example.invalid/u");

    testing::global_options()->redizaroz = 0;
    ASSERT_EQ(drill(data_), 0);
    ASSERT_EQ(g_manager.calls, 1);
    ASSERT_EQ(g_manager.entries.size(), 2u);
    EXPECT_EQ(g_manager.entries[0].kind, CSL_LINK_NOTE);
    EXPECT_EQ(g_manager.entries[0].text, "look here");
    EXPECT_EQ(g_manager.entries[1].kind, CSL_LINK_URL);
    EXPECT_EQ(g_manager.members, (std::vector<std::string>{"Jan", "Revenue", "Boston", "Tools", "Actual"}));
    EXPECT_EQ(val(g_manager.callback.instance), n_);
    EXPECT_EQ(val(g_manager.callback.create_link), &cslANXCreateLink);
    EXPECT_EQ(val(g_manager.callback.zero), 0);

    // Without RedizAroz the sheet keeps no copy of the grid: every block
    // the drill made is gone after it (the first request made the
    // instance's request builder, which stays).
    const long before = testing::live_blocks();
    ASSERT_EQ(drill(data_), 0);
    EXPECT_EQ(testing::live_blocks(), before) << "entries, names and the table are freed";
    g_manager.entries.clear();

    // Action 1 on an entry that is not a linked partition does nothing.
    g_manager.choose_kind = CSL_LINK_NOTE;
    g_manager.action = 1;
    const std::size_t sheets = a.sheets.size();
    server_->clear_request_log();
    ASSERT_EQ(drill(data_), 0);
    EXPECT_EQ(a.sheets.size(), sheets);
    EXPECT_EQ(table_requests().size(), 1u);

    // Action 2 attaches the chosen entry through the callback's create-link.
    g_manager.action = 2;
    server_->clear_request_log();
    ASSERT_EQ(drill(data_), 0);
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].command, 178);
    EXPECT_EQ(server_->model()->annexes.size(), 3u);
}

TEST_F(Drill, LinkedPartitionLogsInThroughTheChainAndFillsANewSheet) {
    TestAdapter a;
    // The source sheet's login and the region's own are refused.
    start_region_drill(a, "127.0.0.1", 2);

    ASSERT_EQ(drill(data_), 0);
    ASSERT_EQ(g_manager.entries.size(), 1u);
    EXPECT_EQ(g_manager.entries[0].text, "127.0.0.1");
    EXPECT_EQ(login_users(), (std::vector<std::string>{"admin", "easter", "viewer"}));
    EXPECT_EQ(g_dialog.calls, 1);
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].command, 177);
    ASSERT_EQ(reqs[1].name_blocks.size(), 1u);
    EXPECT_EQ(reqs[2].command, CSL_CMD_RETRIEVE);
    // The new sheet holds the region's values (7 in every input cell) and
    // goes after the source sheet.
    const std::string added = a.active_sheet;
    ASSERT_NE(added, kOpSheet);
    const Sheet& s = a.sheets[added];
    bool seven = false;
    for (const auto& [at, cell] : s.cells)
        seven = seven || (cell.kind == SheetCell::Kind::Number && cell.number == 7);
    EXPECT_TRUE(seven);
    const auto moves = a.calls_of("moveSheet");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].args, added + " " + kOpSheet + " 1 0");
    const auto news = a.calls_of("newSheet");
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].args, std::string("(null) ") + kOpSheet + " " + std::to_string(0x1200));
}

TEST_F(Drill, RegionOnAnotherServerNeverGetsTheSourceLogin) {
    TestAdapter a;
    start_region_drill(a, "localhost", 0);
    ASSERT_EQ(drill(data_), 0);
    EXPECT_EQ(login_users(), (std::vector<std::string>{"easter"}));
    EXPECT_EQ(g_dialog.calls, 0);
}

TEST_F(Drill, FailedRegionLoginLeavesTheNewSheetEmpty) {
    TestAdapter a;
    start_region_drill(a, "127.0.0.1", 3);
    EXPECT_GT(drill(data_), 0) << "the client API's message number";
    EXPECT_EQ(a.calls_of("newSheet").size(), 1u);
    EXPECT_TRUE(a.sheets[a.active_sheet].cells.empty());
    EXPECT_TRUE(a.calls_of("moveSheet").empty());
}

TEST_F(Drill, DrillThroughReportFillsANewSheet) {
    TestAdapter a;
    connect(a);
    lay_out_drill(a.sheets[kOpSheet]);
    annex_at_cell(1100, "dsn=sales;prompt=0");
    g_manager.choose_kind = CSL_LINK_DRILL_THROUGH;
    g_manager.action = 7;
    g_report.columns = {column(1, "Store", 10), column(2, "Units", 8), column(3, "Clerk", 10)};
    // As the library hands them: rows from 1 in each block, columns from 0.
    g_report.blocks = {{report_cell(1, 0, "Boston 1"), report_cell(1, 1, "12"), report_cell(1, 2, "ann")},
                       {report_cell(1, 0, "Boston 2"), report_cell(1, 1, "4.5"), report_cell(1, 2, "bob")}};
    ASSERT_EQ(drill(data_), 0);
    EXPECT_EQ(g_report.opens, 1);
    EXPECT_EQ(g_report.closes, 1);
    EXPECT_EQ(g_report.exits, 1);
    EXPECT_EQ(g_report.connection, "dsn=sales;prompt=0");
    EXPECT_EQ(g_report.contexts, (std::vector<std::string>{"Jan", "Revenue", "Boston", "Tools", "Actual"}));
    const Sheet& s = a.sheets[a.active_sheet];
    const auto writes = a.calls_of("writeRange");
    ASSERT_FALSE(writes.empty());
    EXPECT_NE(writes.back().args.find(" 0,0,3,3 mode=0"), std::string::npos) << writes.back().args;
    EXPECT_EQ(text_at(s, 0, 0), "Store");
    EXPECT_EQ(text_at(s, 0, 1), "Units");
    EXPECT_EQ(text_at(s, 1, 0), "Boston 1");  // the first data column under the first header
    EXPECT_EQ(text_at(s, 2, 0), "Boston 2");  // the second block below the first
    EXPECT_EQ(text_at(s, 2, 2), "bob");
    ASSERT_NE(s.at(2, 1), nullptr);
    EXPECT_EQ(s.at(2, 1)->kind, SheetCell::Kind::Number);
    EXPECT_EQ(s.at(2, 1)->number, 4.5);
}

// The whole road of a drill-through report: the cell's report object on
// the test server, the object manager choosing it, the drill-through
// library bound from the layer's folder, logging in to the drill-through
// service, the report chosen and customised (its first column taken out)
// in the library's dialogs, and its 25 rows, served in blocks of 10, on a
// new sheet under their headers.
TEST_F(Drill, DrillThroughReportThroughTheLibraryAndTheService) {
    const std::string password = "Drill-layer-4";
    drillsvc::ServiceOptions options;
    options.catalogue = drillsvc::sample_catalogue(password);
    options.catalogue->reports[0].rows.resize(25);  // "Sales detail", offered on every cell
    options.rows_per_block = 10;
    drillsvc::Service service(std::move(options));
    std::string error;
    ASSERT_TRUE(service.start(error)) << error;
    // The library finds the service through win.ini and its messages
    // beside the layer's.
    ASSERT_TRUE(
        cvn::w32::write_profile_string("win.ini", "DRILLSVC", "PORT", std::to_string(service.port())));
    const std::string messages = LayerEnvironment::sandbox().pevra() + "/bin/corvane.mdb";
    if (!std::filesystem::exists(messages)) {
        std::filesystem::create_directories(LayerEnvironment::sandbox().pevra() + "/bin");
        std::filesystem::copy_file(CVN_MDB_FILE, messages);
    }

    // The real library instead of the fake: the layer binds it from its
    // own folder when the instance starts.
    restore_default_neighbours();
    neighbours().anxObjectManager = &fake_manager;
    TestAdapter a;
    connect(a);
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(neighbours().CvnDTOpen), &where), 0);
    EXPECT_EQ(std::filesystem::path(where.dli_fname).filename().string().rfind("libcvndt.so", 0), 0u)
        << where.dli_fname;
    lay_out_drill(a.sheets[kOpSheet]);
    annex_at_cell(1100, "Sales->East\n@@SYSSERVER=DSN=127.0.0.1;UID=drill;PWD=" + password +
                            "\n@@SYSDTPROMPT=0\n@@SYSSOURCE=DSN=Warehouse;UID=ann;PWD=src-pw");
    g_manager.choose_kind = CSL_LINK_DRILL_THROUGH;
    g_manager.action = 7;
    cvn::winui::reset();
    cvn::winui::Driver d;
    d.when("Select Drill-Through Report").press(1044);  // Customize
    d.when("Drill-Through Report").wizard_next().pick(1008, 0).press(1011).wizard_finish();
    ASSERT_EQ(drill(data_), 0);
    EXPECT_TRUE(d.unused().empty());

    // The service saw one login and the cell's members.
    EXPECT_EQ(service.requests(drillsvc::kReqLogin).size(), 1u);
    const auto lists = service.requests(drillsvc::kReqListReports);
    ASSERT_EQ(lists.size(), 1u);
    std::string members;
    for (const auto& item : lists[0].items) members += item.text() + "|";
    EXPECT_NE(members.find("Boston"), std::string::npos) << members;

    const std::string added = a.active_sheet;
    ASSERT_NE(added, kOpSheet);
    const Sheet& s = a.sheets[added];
    const char* const headers[] = {"product", "customer", "units", "amount", "remark"};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(text_at(s, 0, c), headers[c]) << c;
    EXPECT_EQ(s.at(0, 5), nullptr) << "the column taken out is not shown";
    const char* const products[] = {"Cola", "Root Beer", "Cream Soda", "Lemonade", "Iced Tea"};
    const char* const customers[] = {"O'Hara", "Smith", "Jones", "Brown", "Miller", "Davis"};
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text_at(s, i + 1, 0), products[i % 5]);
        EXPECT_EQ(text_at(s, i + 1, 1), customers[i % 6]);
        ASSERT_NE(s.at(i + 1, 2), nullptr);
        EXPECT_EQ(s.at(i + 1, 2)->kind, SheetCell::Kind::Number);
        EXPECT_EQ(s.at(i + 1, 2)->number, (i * 37) % 101 + 1);
    }
    EXPECT_EQ(text_at(s, 25, 4), "remark 25");
    EXPECT_EQ(s.at(26, 0), nullptr);
    const auto writes = a.calls_of("writeRange");
    ASSERT_FALSE(writes.empty());
    EXPECT_NE(writes.back().args.find(" 0,0,26,5 mode=0"), std::string::npos) << writes.back().args;
    // The report and the login ended with the drill.
    EXPECT_TRUE(service.wait_for_requests(drillsvc::kReqLogout, 1, std::chrono::seconds(10)));
}

TEST_F(Drill, ReportCellsFetchedAndShown) {
    TestAdapter a;
    connect(a);
    // Count 0: -9 without opening the library.
    char* strings[] = {const_cast<char*>("Jan")};
    std::int32_t count = -1;
    CslDrillCell* cells = nullptr;
    EXPECT_EQ(fetch_drill_cells(0, strings, "dsn=", &count, &cells), CSL_USER_BREAK);
    EXPECT_EQ(fetch_drill_cells(1, strings, nullptr, &count, &cells), CSL_USER_BREAK);
    EXPECT_EQ(g_report.inits, 0);

    // Three columns and two rows: 9 cells, header first.
    g_report.columns = {column(1, "A", 10), column(2, "B", 8), column(3, "C", 10)};
    g_report.blocks = {{report_cell(1, 0, "x"), report_cell(1, 1, "1"), report_cell(1, 2, "y")},
                       {report_cell(1, 0, "z"), report_cell(1, 1, "2"), report_cell(1, 2, "w")}};
    ASSERT_EQ(fetch_drill_cells(1, strings, "dsn=", &count, &cells), 0);
    ASSERT_EQ(count, 9);
    EXPECT_EQ(cells[0].row, 0);
    EXPECT_STREQ(cells[0].text, "A");  // the column name at offset 85, not the table's
    EXPECT_EQ(cells[0].length, 1);
    // Data column 0 under header 1; the second block's row 1 is row 2.
    EXPECT_EQ(static_cast<int>(cells[3].column), 1);
    EXPECT_STREQ(cells[3].text, "x");
    EXPECT_EQ(cells[4].kind, 8);
    EXPECT_EQ(cells[5].kind, 10);
    EXPECT_EQ(static_cast<int>(cells[6].row), 2);
    EXPECT_EQ(static_cast<int>(cells[6].column), 1);
    EXPECT_STREQ(cells[6].text, "z");
    (void)CSLFree(cells);

    // A failure after the report opened gives 4; the report is still
    // closed and the session ended.
    g_report.header_rc = 77;
    EXPECT_EQ(fetch_drill_cells(1, strings, "dsn=", &count, &cells), 4);
    EXPECT_EQ(cells, nullptr);
    EXPECT_EQ(g_report.closes, 2);
    EXPECT_EQ(g_report.exits, 2);

    // Errors of brvShowDTData.
    CslDrillCell one{};
    EXPECT_EQ(brvShowDTData(n_, kOpSheet, nullptr, 0, 0, &one), CSL_USER_BREAK);
    EXPECT_EQ(brvShowDTData(static_cast<std::uint16_t>(n_ + 100), kOpSheet, nullptr, 0, 1, &one),
              CSL_UNKNOWN_INSTANCE);

    // A sparse report keeps its cells in place: a row without its first
    // column, a cell naming no header column (dropped), the header's own
    // display orders not counting from 1.
    auto cell = [](std::int32_t row, std::int32_t col, std::uint16_t kind, const char* text) {
        CslDrillCell c{};
        c.row = row;
        c.column = col;
        c.kind = kind;
        std::strncpy(c.text, text, sizeof c.text - 1);
        c.length = static_cast<std::uint8_t>(std::strlen(c.text));
        return c;
    };
    const CslDrillCell sparse[] = {cell(0, 5, 10, "Five"), cell(0, 7, 10, "Seven"), cell(1, 7, 8, "3.25"),
                                   cell(2, 5, 10, "left"), cell(2, 9, 10, "nowhere")};
    ASSERT_EQ(brvShowDTData(n_, kOpSheet, "Wanted", 0x100, 5, sparse), 0);
    const std::string added = a.active_sheet;
    EXPECT_NE(added, "Wanted") << "the host's name is kept";
    const Sheet& s = a.sheets[added];
    EXPECT_EQ(text_at(s, 0, 0), "Five");
    EXPECT_EQ(text_at(s, 0, 1), "Seven");
    EXPECT_EQ(s.at(1, 0), nullptr);
    ASSERT_NE(s.at(1, 1), nullptr);
    EXPECT_EQ(s.at(1, 1)->number, 3.25);
    EXPECT_EQ(text_at(s, 2, 0), "left");
    EXPECT_EQ(s.at(2, 2), nullptr);
    const auto writes = a.calls_of("writeRange");
    ASSERT_FALSE(writes.empty());
    EXPECT_NE(writes.back().args.find(" 0,0,3,2 mode=0"), std::string::npos) << writes.back().args;
    EXPECT_NE(writes.back().args.find(" adjust=0 "), std::string::npos)
        << "off under 0x100: " << writes.back().args;
    // The new sheet has a record of its own, not connected.
    CslSheetConnection* rec = find_sheet(*testing::instance(n_), added.c_str());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(val(rec->connected), 0);
}

// A free-form query that records its operation code and has nothing to
// write.
std::uint16_t g_free_form_code = 0;
int g_free_form_calls = 0;
std::int32_t free_form_query(CslSheetConnection*, CVN_HINSTANCE, const char*, CslRange*, CslRange*, void*,
                             CslSheetOptions*, const char*, std::uint16_t code, char**, std::int32_t,
                             char** answer) {
    ++g_free_form_calls;
    g_free_form_code = code;
    *answer = nullptr;
    return 1;
}

TEST_F(Drill, FreeFormSheetHandsTheDoubleClickToTheFreeFormZoom) {
    TestAdapter a;
    connect(a);
    lay_out_drill(a.sheets[kOpSheet]);
    annex_at_cell(0, "a note the free-form sheet never shows");
    free_form(1);
    neighbours().PerformV2XQuery = &free_form_query;
    g_free_form_calls = 0;
    struct Case {
        std::uint16_t zoom;
        std::uint16_t code;
    };
    for (const Case& c : {Case{CSL_OP_DOUBLE_CLICK, 2}, Case{CSL_OP_DOUBLE_CLICK | CSL_OP_ZOOM_ACROSS, 3}}) {
        SCOPED_TRACE(c.zoom);
        ASSERT_EQ(drill(data_, c.zoom), 0);
        EXPECT_EQ(g_free_form_code, c.code);
    }
    EXPECT_EQ(g_free_form_calls, 2);
    EXPECT_EQ(g_manager.calls, 0);
    EXPECT_TRUE(server_->requests(10105).empty());
}

TEST_F(Drill, DrillIntoARegionWithoutInterfaceWritesBackIntoTheSourceGrid) {
    TestAdapter a(CSL_MODE_NO_UI);
    start_region_drill(a, "127.0.0.1", 0);
    ASSERT_EQ(drill(data_), 0);
    EXPECT_EQ(login_users(), (std::vector<std::string>{"admin"}))
        << "the source login is the region's server's";
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 2u) << "no second retrieve";
    EXPECT_EQ(reqs[1].command, 177);
    const auto writes = a.calls_of("writeRange");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().args.rfind(kOpSheet, 0), 0u) << writes.back().args;
    EXPECT_TRUE(a.calls_of("moveSheet").empty());
}

TEST_F(Drill, DrillIntoARegionNeedsTheSourceSheetsRecord) {
    TestAdapter a;
    connect(a);
    CslLinkEntry e = make_entry(CSL_LINK_PARTITION);
    void* block = nullptr;
    ASSERT_EQ(CSLAlloc(32, &block), 0);
    e.address_block = static_cast<std::uint8_t*>(block);
    CslRange grid = kDrillGrid;
    CslRange cell = kDataCell;
    EXPECT_EQ(cslDrillaCube(n_, "[Book9]Nowhere", nullptr, &grid, &cell, 0, &e), CSL_NO_SHEET_RECORD);
    EXPECT_EQ(cslDrillaCube(static_cast<std::uint16_t>(n_ + 100), kOpSheet, nullptr, &grid, &cell, 0, &e),
              CSL_UNKNOWN_INSTANCE);
    EXPECT_TRUE(server_->requests(10105).empty());
    free_entry(e);
}

}  // namespace
}  // namespace cvn::sheet::test
