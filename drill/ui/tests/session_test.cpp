// The seven CvnDT exports against the drill-through test service: the
// export table in the built library, the open flow with its login and
// report choice dialogs (driven as a user would), the header records and
// cells, the data blocks, and null sessions.
#include "cvndt.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "drill_session.hpp"
#include "cvn/dtapi/export_world.hpp"
#include "wizard_world.hpp"

namespace cvn::dt {
namespace {

using dtapi::test::ExportWorld;
using dtapi::test::kPassword;
using dtapi::test::link_for;
using test::val;
using winui::Driver;
using winui::Hwnd;

// The sample catalogue, changed by the test.
drillsvc::ServiceOptions options_with(const std::function<void(drillsvc::Catalogue&)>& change) {
    drillsvc::ServiceOptions o = dtapi::test::sample_options();
    o.catalogue = drillsvc::sample_catalogue(kPassword);
    change(*o.catalogue);
    return o;
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        winui::reset();
        winui::clear_ui_log();
    }
    void TearDown() override {
        if (session != nullptr) {
            EXPECT_EQ(CvnDTExit(session), 0);
        }
        winui::reset();
    }
    void start(drillsvc::ServiceOptions o = dtapi::test::sample_options()) {
        // One sandbox at a time: the old one goes before the next is made.
        world.reset();
        world = std::make_unique<ExportWorld>(std::move(o));
        ASSERT_EQ(CvnDTInit(0, &session), 0);
    }
    std::int32_t open(const std::string& link, std::vector<const char*> members = {"Sales", "East"}) {
        return CvnDTOpen(session, static_cast<std::int32_t>(members.size()), members.data(), link.c_str());
    }
    DrillSession& inner() { return *live_session(session); }
    // The message boxes shown, from the ui log.
    static std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const std::string& l : winui::ui_log())
            if (l.find("message box") != std::string::npos) out.push_back(l);
        return out;
    }

    std::unique_ptr<ExportWorld> world;
    CVNDT_SESSION session = nullptr;
};

TEST(SessionExports, OrdinalTableMatchesTheBuiltLibrary) {
    void* lib = dlopen(CVNDT_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Lookup = const CvnDTOrdinalEntry* (*)(std::uint16_t);
    auto lookup = reinterpret_cast<Lookup>(dlsym(lib, "CvnDTSessionOrdinalEntry"));
    ASSERT_NE(lookup, nullptr);
    const char* const names[] = {"CvnDTClose",         "CvnDTExit", "CvnDTGetData", "CvnDTGetHeader",
                                 "CvnDTGetHeaderInfo", "CvnDTInit", "CvnDTOpen"};
    for (std::uint16_t ordinal = 1; ordinal <= 7; ++ordinal) {
        const CvnDTOrdinalEntry* e = lookup(ordinal);
        ASSERT_NE(e, nullptr) << ordinal;
        EXPECT_STREQ(e->name, names[ordinal - 1]);
        EXPECT_EQ(reinterpret_cast<void*>(e->address), dlsym(lib, names[ordinal - 1])) << e->name;
    }
    EXPECT_EQ(lookup(0), nullptr);
    EXPECT_EQ(lookup(8), nullptr);
    dlclose(lib);
}

TEST(SessionExports, NullSessionsAndOutArguments) {
    CvnDTDataCell* cells = nullptr;
    CvnDTColumn* columns = nullptr;
    std::int32_t n = 5;
    EXPECT_EQ(CvnDTClose(nullptr), 0);
    EXPECT_EQ(CvnDTExit(nullptr), 0);
    EXPECT_EQ(CvnDTGetData(nullptr, &cells, &n), CVNDT_NULL_ARGUMENT);
    EXPECT_EQ(CvnDTGetHeader(nullptr, &cells, &n), CVNDT_NULL_ARGUMENT);
    EXPECT_EQ(CvnDTGetHeaderInfo(nullptr, &columns, &n), CVNDT_NULL_ARGUMENT);
    EXPECT_EQ(CvnDTOpen(nullptr, 0, nullptr, ""), CVNDT_NULL_ARGUMENT);
    EXPECT_EQ(CvnDTInit(0, nullptr), CVNDT_NULL_ARGUMENT);
    CVNDT_SESSION s = nullptr;
    ASSERT_EQ(CvnDTInit(0, &s), 0);
    EXPECT_EQ(CvnDTGetData(s, nullptr, &n), CVNDT_NULL_ARGUMENT);
    EXPECT_EQ(CvnDTGetHeaderInfo(s, &columns, nullptr), CVNDT_NULL_ARGUMENT);
    // Before a report: no cells, no records.
    EXPECT_EQ(CvnDTGetData(s, &cells, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cells, nullptr);
    EXPECT_EQ(CvnDTExit(s), 0);
    // An ended session is no session any more.
    EXPECT_EQ(CvnDTGetData(s, &cells, &n), CVNDT_NULL_ARGUMENT);
    int foreign = 0;
    EXPECT_EQ(CvnDTGetData(reinterpret_cast<CVNDT_SESSION>(&foreign), &cells, &n), CVNDT_NULL_ARGUMENT);
}

// A handle is a number handed out once, never the session's address: a
// handle ended by CvnDTExit stays refused however many sessions are made
// after it, even one that gets the ended session's memory.
TEST(SessionExports, AnEndedHandleIsNeverHandedOutAgain) {
    std::vector<CVNDT_SESSION> ended;
    for (int i = 0; i < 3; ++i) {
        CVNDT_SESSION s = nullptr;
        ASSERT_EQ(CvnDTInit(0, &s), 0);
        ASSERT_NE(live_session(s), nullptr);
        EXPECT_NE(static_cast<void*>(s), static_cast<void*>(live_session(s)));
        ASSERT_EQ(CvnDTExit(s), 0);
        EXPECT_EQ(live_session(s), nullptr);
        ended.push_back(s);
    }
    std::vector<CVNDT_SESSION> made;
    for (int i = 0; i < 32; ++i) {
        CVNDT_SESSION s = nullptr;
        ASSERT_EQ(CvnDTInit(0, &s), 0);
        made.push_back(s);
        for (CVNDT_SESSION old : ended) EXPECT_NE(s, old);
        ASSERT_EQ(CvnDTExit(s), 0);
    }
    CvnDTDataCell* cells = nullptr;
    std::int32_t n = 0;
    for (CVNDT_SESSION old : ended) EXPECT_EQ(CvnDTGetData(old, &cells, &n), CVNDT_NULL_ARGUMENT);
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end()) << "a handle handed out twice";
}

TEST_F(Session, TwoReportsOpenTheChoiceDialogThatFollowsTheSelection) {
    start();
    std::string dump;
    std::vector<bool> customise;
    Driver d;
    auto note = [&](Hwnd dlg) {
        customise.push_back(winui::is_window_enabled(winui::get_dlg_item(dlg, 1044)));
    };
    d.when("Select Drill-Through Report")
        .capture(&dump)
        .run(note)
        .list_view_click(1040, 1)
        .run(note)
        .press(winui::IDHELP)
        .press(1043);
    w32::clear_requests();
    EXPECT_EQ(open(link_for(0)), 0);
    ASSERT_EQ(w32::help_requests().size(), 1u);
    EXPECT_EQ(w32::help_requests()[0].data, 15u);
    EXPECT_TRUE(d.unused().empty());
    test::expect_golden("report_choice", dump);
    EXPECT_EQ(customise, (std::vector<bool>{true, false}));
    // "Market targets" was executed: its three columns.
    CvnDTColumn* columns = nullptr;
    std::int32_t n = 0;
    ASSERT_EQ(CvnDTGetHeaderInfo(session, &columns, &n), 0);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(columns[0].column, "market");
    EXPECT_EQ(val(columns[2].kind), CVNDT_KIND_NUMERIC);
    EXPECT_EQ(CvnDTClose(session), 0);
}

TEST_F(Session, LoginDialogByPromptFlags) {
    start();
    // Flags 2: user and password editable; an empty user is refused.
    std::string shown;
    Driver d;
    d.when("Drill-Through Login")
        .run([&](Hwnd dlg) {
            EXPECT_EQ(winui::get_dlg_item_text(dlg, 1001), "127.0.0.1");
            EXPECT_EQ(winui::get_dlg_item_text(dlg, 1002), "Warehouse");
            EXPECT_EQ(winui::get_dlg_item_text(dlg, 1014), "ann");
            EXPECT_EQ(winui::get_dlg_item_text(dlg, 1015), "");
        })
        .set_text(1014, "")
        .press(winui::IDOK)
        .set_text(1014, "bob")
        .set_text(1015, "Secret-pw-9")
        .capture(&shown)
        .press(1065)
        .press(winui::IDOK);
    d.answer_message_box(winui::IDOK, "Need to assign User Name.");
    d.when("Select Drill-Through Report").press(1043);
    w32::clear_requests();
    EXPECT_EQ(open(link_for(2)), 0);
    ASSERT_EQ(w32::help_requests().size(), 1u);
    EXPECT_EQ(w32::help_requests()[0].data, 36u);
    EXPECT_TRUE(d.unused().empty());
    test::expect_golden("login", shown);
    EXPECT_EQ(shown.find("Secret-pw-9"), std::string::npos);
    for (const std::string& l : d.log()) EXPECT_EQ(l.find("Secret-pw-9"), std::string::npos) << l;
    EXPECT_NE(shown.find("edit #1001 \"127.0.0.1\" [readonly]"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("edit #1014 \"bob\" [readonly]"), std::string::npos) << shown;
    // The report list carried the user and password typed (the old user's
    // entry removed up to its ";", the new one appended behind it).
    const auto lists = world->service.requests(drillsvc::kReqListReports);
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back().items.back().text(), "@@SYSSOURCE=DSN=Warehouse;;UID=bob;PWD=***\n");
}

TEST_F(Session, LoginDialogRefusalsAndCancel) {
    start();
    {
        // Flags 1: only the host editable; an empty host is refused; the
        // host typed replaces the host of the service text, whose user and
        // password log in to it.
        Driver d;
        d.when("Drill-Through Login")
            .set_text(1001, "")
            .press(winui::IDOK)
            .set_text(1014, "typed")  // read-only: nothing changes
            .set_text(1001, "localhost")
            .press(winui::IDOK);
        d.when("Select Drill-Through Report").press(1043);
        d.answer_message_box(winui::IDOK, "Need to assign Talvorin Brevane Server Name.");
        EXPECT_EQ(open(link_for(1)), 0);
        EXPECT_TRUE(d.unused().empty());
        const auto logins = world->service.requests(drillsvc::kReqLogin);
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].items[0].text(), "DSN=localhost;UID=drill;PWD=***");
        ASSERT_EQ(CvnDTClose(session), 0);
    }
    ASSERT_EQ(CvnDTExit(session), 0);
    ASSERT_EQ(CvnDTInit(0, &session), 0);
    {
        Driver d;
        d.when("Drill-Through Login").press(winui::IDCANCEL);
        EXPECT_EQ(open(link_for(2)), CVNDT_CANCELLED);
    }
    ASSERT_EQ(CvnDTExit(session), 0);
    ASSERT_EQ(CvnDTInit(0, &session), 0);
    {
        // A prompt without a data-source name: 900011, nothing shown.
        winui::clear_ui_log();
        Driver d;
        const std::string link =
            std::string("Sales\n@@SYSSERVER=DSN=127.0.0.1;UID=drill;PWD=") + kPassword + "\n@@SYSDTPROMPT=1";
        EXPECT_EQ(open(link), CVNDT_NO_DATA_SOURCE);
        EXPECT_TRUE(d.log().empty());
        EXPECT_TRUE(boxes().empty());
    }
}

// The login fields hold what the record's 31-byte fields hold: 30 bytes of
// Czech text go in whole and reach the service as typed; typing stops at
// the field's end, so what the user sees is what is sent, never a cut copy.
TEST_F(Session, LoginFieldsTakeThirtyBytesOfCzechTextWhole) {
    start();
    std::string z15, r15;
    for (int i = 0; i < 15; ++i) {
        z15 += "\u017e";  // two bytes each
        r15 += "\u0159";
    }
    std::string user_shown, password_shown;
    Driver d;
    d.when("Drill-Through Login")
        .set_text(1014, z15 + "\u017e")  // 32 bytes typed
        .set_text(1015, r15 + "\u0159\u0159")
        .run([&](Hwnd dlg) {
            user_shown = winui::get_dlg_item_text(dlg, 1014);
            password_shown = winui::get_dlg_item_text(dlg, 1015);
        })
        .press(winui::IDOK);
    d.when("Select Drill-Through Report").press(1043);
    EXPECT_EQ(open(link_for(2)), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(user_shown, z15);
    EXPECT_EQ(password_shown, r15);
    const auto lists = world->service.requests(drillsvc::kReqListReports);
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back().items.back().text(), "@@SYSSOURCE=DSN=Warehouse;;UID=" + z15 + ";PWD=***\n");
}

// Filled as an outside program fills it (texts set whole, past the typing
// limit), a field longer than the record's 30 bytes is refused whole in a
// message that quotes it (a password is not quoted), the dialog stays and
// nothing reaches the service; what fits goes through whole.
TEST_F(Session, LoginFieldsLongerThanTheRecordAreRefusedWhole) {
    start();
    std::string z15;
    for (int i = 0; i < 15; ++i) z15 += "\u017e";  // 30 bytes
    const std::string spaced = "127.0.0.1" + std::string(21, ' ') + "db-02.lan";
    const std::string dotted = "db-server-01.analytics.example.com";
    {
        // Flags 1: the host.
        Driver d;
        d.when("Drill-Through Login")
            .run([&](Hwnd dlg) { winui::set_dlg_item_text(dlg, 1001, spaced); })
            .press(winui::IDOK)
            .run([&](Hwnd dlg) { winui::set_dlg_item_text(dlg, 1001, dotted); })
            .press(winui::IDOK)
            .run([&](Hwnd dlg) {
                EXPECT_TRUE(winui::is_window_visible(dlg)) << "the dialog stays";
                EXPECT_EQ(winui::get_focus(), winui::get_dlg_item(dlg, 1001));
                EXPECT_TRUE(world->service.requests(drillsvc::kReqLogin).empty()) << "nothing was sent";
                winui::set_dlg_item_text(dlg, 1001, "127.0.0.1");
            })
            .press(winui::IDOK);
        d.answer_message_box(winui::IDOK, "Talvorin Brevane Server Name [" + spaced +
                                              "] is longer than its limit of 30 bytes.")
            .answer_message_box(winui::IDOK, "Talvorin Brevane Server Name [" + dotted +
                                                 "] is longer than its limit of 30 bytes.");
        d.when("Select Drill-Through Report").press(1043);
        EXPECT_EQ(open(link_for(1)), 0);
        EXPECT_TRUE(d.unused().empty());
        const auto logins = world->service.requests(drillsvc::kReqLogin);
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].items[0].text(), "DSN=127.0.0.1;UID=drill;PWD=***");
        ASSERT_EQ(CvnDTClose(session), 0);
    }
    ASSERT_EQ(CvnDTExit(session), 0);
    ASSERT_EQ(CvnDTInit(0, &session), 0);
    {
        // Flags 2: the user and the password, each one byte over.
        const std::string long_user = z15 + "x";
        const std::string long_password = z15 + "y";
        const std::size_t lists_before = world->service.requests(drillsvc::kReqListReports).size();
        Driver d;
        d.when("Drill-Through Login")
            .run([&](Hwnd dlg) {
                winui::set_dlg_item_text(dlg, 1014, long_user);
                winui::set_dlg_item_text(dlg, 1015, "Secret-pw-9");
            })
            .press(winui::IDOK)
            .run([&](Hwnd dlg) {
                EXPECT_EQ(winui::get_focus(), winui::get_dlg_item(dlg, 1014));
                winui::set_dlg_item_text(dlg, 1014, z15);
                winui::set_dlg_item_text(dlg, 1015, long_password);
            })
            .press(winui::IDOK)
            .run([&](Hwnd dlg) {
                EXPECT_EQ(winui::get_focus(), winui::get_dlg_item(dlg, 1015));
                EXPECT_EQ(world->service.requests(drillsvc::kReqListReports).size(), lists_before)
                    << "nothing was sent";
                winui::set_dlg_item_text(dlg, 1015, z15);
            })
            .press(winui::IDOK);
        d.answer_message_box(winui::IDOK,
                             "User Name [" + long_user + "] is longer than its limit of 30 bytes.")
            .answer_message_box(winui::IDOK, "Password is longer than its limit of 30 bytes.");
        d.when("Select Drill-Through Report").press(1043);
        EXPECT_EQ(open(link_for(2)), 0);
        EXPECT_TRUE(d.unused().empty());
        for (const auto& b : boxes()) EXPECT_EQ(b.find(long_password), std::string::npos) << b;
        const auto lists = world->service.requests(drillsvc::kReqListReports);
        ASSERT_FALSE(lists.empty());
        EXPECT_EQ(lists.back().items.back().text(), "@@SYSSOURCE=DSN=Warehouse;;UID=" + z15 + ";PWD=***\n");
    }
}

// The host field of a prompt-for-host link: a ";" typed there is refused
// with a message (it would add entries of its own to the service text), and
// a service text without a host entry is shown without its password.
TEST_F(Session, TheHostFieldRefusesASemicolonAndShowsNoPassword) {
    start();
    std::string host_shown;
    Driver d;
    d.when("Drill-Through Login")
        .run([&](Hwnd dlg) { host_shown = winui::get_dlg_item_text(dlg, 1001); })
        .set_text(1001, "127.0.0.1;UID=admin")
        .press(winui::IDOK)
        .set_text(1001, "127.0.0.1")
        .press(winui::IDOK);
    d.answer_message_box(winui::IDOK, "cannot contain \";\"");
    d.when("Select Drill-Through Report").press(1043);
    const std::string link = std::string("Sales->East\n@@SYSSERVER=UID=drill;PWD=") + kPassword +
                             "\n@@SYSDTPROMPT=1\n@@SYSSOURCE=DSN=Warehouse;UID=ann";
    EXPECT_EQ(open(link), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(host_shown, "UID=drill");
    const auto logins = world->service.requests(drillsvc::kReqLogin);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].items[0].text(), "DSN=127.0.0.1;UID=drill;PWD=***");
}

// A data block beyond the client's cap of 131,072 cells is refused with a
// message that names the limit passed, shown to the user as the session
// shows every failure.
TEST_F(Session, ADataBlockBeyondTheCapSaysWhichLimitWasPassed) {
    // 21,846 rows of six columns: 131,076 cells in one block.
    drillsvc::ServiceOptions o = options_with([](drillsvc::Catalogue& c) {
        const std::vector<std::string> row = c.reports[0].rows[0];
        c.reports[0].rows.assign(21846, row);
    });
    o.rows_per_block = 21846;
    start(std::move(o));
    Driver d;
    d.when("Select Drill-Through Report").press(1043);
    ASSERT_EQ(open(link_for(0)), 0);
    winui::clear_ui_log();
    d.answer_message_box(winui::IDOK, "Drill-through reply refused: a data block of more than 131072 cells");
    CvnDTDataCell* cells = nullptr;
    std::int32_t n = -1;
    EXPECT_EQ(CvnDTGetData(session, &cells, &n), CVNDT_REPLY_CELLS);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cells, nullptr);
    EXPECT_TRUE(d.unused().empty());
    const std::vector<std::string> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].find("No message string available"), std::string::npos) << shown[0];
}

TEST_F(Session, ReportsAndColumns) {
    struct Case {
        const char* name;
        std::function<void(drillsvc::Catalogue&)> change;
        std::vector<const char*> members;
        std::int32_t result;
        const char* box;  // the message shown, or null
    };
    const std::vector<Case> cases = {
        {"one report without the flag: no choice",
         [](drillsvc::Catalogue& c) { c.reports.erase(c.reports.begin()); },
         {"Sales", "East"},
         0,
         nullptr},
        {"no report",
         [](drillsvc::Catalogue& c) { c.reports.erase(c.reports.begin()); },
         {"Sales"},
         CVNDT_NO_REPORTS,
         "There are no reports defined for selected intersection."},
        {"no columns",
         [](drillsvc::Catalogue& c) {
             c.reports.erase(c.reports.begin());
             c.reports[0].columns.clear();
         },
         {"East"},
         CVNDT_NO_COLUMNS,
         "There are no display columns defined in a selected report."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(options_with(c.change));
        winui::clear_ui_log();
        Driver d;
        if (c.box != nullptr) d.answer_message_box(winui::IDOK, c.box);
        EXPECT_EQ(open(link_for(0), c.members), c.result);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(boxes().size(), c.box != nullptr ? 1u : 0u);
        EXPECT_EQ(CvnDTExit(session), 0);
        session = nullptr;
    }
}

TEST_F(Session, ChoiceCancelWizardCancelAndFinish) {
    start();
    {
        Driver d;
        d.when("Select Drill-Through Report").press(winui::IDCANCEL);
        EXPECT_EQ(open(link_for(0)), CVNDT_CANCELLED);
    }
    ASSERT_EQ(CvnDTClose(session), 0);
    {
        Driver d;
        d.when("Select Drill-Through Report").press(1044);
        d.when(test::kSheet).press(winui::IDCANCEL);
        EXPECT_EQ(open(link_for(0)), CVNDT_CANCELLED);
        EXPECT_TRUE(d.unused().empty());
    }
    ASSERT_EQ(CvnDTClose(session), 0);
    {
        std::string name;
        Driver d;
        d.when("Select Drill-Through Report").press(1044);
        d.when(test::kSheet)
            .wizard_next()
            .run([&](Hwnd) { name = winui::get_dlg_item_text(inner().sheet().columns.hwnd(), 1047); })
            .pick(1008, 0)
            .press(1011)
            .wizard_finish();
        EXPECT_EQ(open(link_for(0)), 0);
        EXPECT_EQ(name, "Sales detail");
        EXPECT_TRUE(d.unused().empty());
    }
    // The header follows the wizard: region is gone.
    CvnDTDataCell* cells = nullptr;
    std::int32_t n = 0;
    ASSERT_EQ(CvnDTGetHeader(session, &cells, &n), 0);
    ASSERT_EQ(n, 5);
    EXPECT_STREQ(cells[0].text, "product");
    EXPECT_EQ(val(cells[0].row), 0);
    EXPECT_EQ(val(cells[4].column), 5);
}

TEST_F(Session, HeaderInfoFollowsTheDisplayOrders) {
    start();
    Driver d;
    d.when("Select Drill-Through Report").press(1043);
    ASSERT_EQ(open(link_for(0)), 0);
    ReportSession& r = inner().report();
    ASSERT_EQ(r.info_count, 6);
    auto orders = [&](std::vector<std::int32_t> o) {
        for (std::size_t i = 0; i < 6; ++i) r.infos[i]->display_order = i < o.size() ? o[i] : 0;
    };
    CvnDTColumn* columns = nullptr;
    std::int32_t n = -1;
    orders({});
    EXPECT_EQ(CvnDTGetHeaderInfo(session, &columns, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(columns, nullptr);
    orders({3, 1, 2});
    ASSERT_EQ(CvnDTGetHeaderInfo(session, &columns, &n), 0);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(columns[0].column, "product");
    EXPECT_STREQ(columns[1].column, "customer");
    EXPECT_STREQ(columns[2].column, "region");
    EXPECT_STREQ(columns[2].table, "SALES");
    EXPECT_EQ(val(columns[2].display_order), 3);
    orders({1, 3});
    d.answer_message_box(winui::IDOK, "Invalid display order sequence found");
    EXPECT_EQ(CvnDTGetHeaderInfo(session, &columns, &n), CVNDT_NOT_ALLOWED);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(d.unused().empty());
}

TEST_F(Session, NoMemoryForTheBuffers) {
    start();
    Driver d;
    d.when("Select Drill-Through Report").press(1043);
    // A session whose buffers cannot be had.
    DrillSession failing(0, BufferHeap{[](std::size_t) -> void* { return nullptr; }, [](void*) {}});
    const std::vector<const char*> members = {"Sales", "East"};
    const std::string link = link_for(0);
    ASSERT_EQ(failing.open(2, members.data(), link.c_str()), 0);
    winui::clear_ui_log();
    // The header records and cells fail without a word.
    CvnDTColumn* columns = nullptr;
    CvnDTDataCell* cells = nullptr;
    std::int32_t n = 0;
    EXPECT_EQ(failing.header_info(&columns, &n), CVNDT_NO_MEMORY);
    EXPECT_EQ(failing.header(&cells, &n), CVNDT_NO_MEMORY);
    EXPECT_TRUE(boxes().empty());
    // The data buffer says what it could not have: the first block's 10
    // rows of 6 cells of 264 bytes.
    d.answer_message_box(winui::IDOK, "Failed to allocate [15840] bytes of memory.");
    EXPECT_EQ(failing.data(&cells, &n), CVNDT_NO_MEMORY);
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(failing.close(), 0);
}

TEST_F(Session, DataBlocksEachStartAtRowOne) {
    drillsvc::ServiceOptions o = options_with([](drillsvc::Catalogue& c) { c.reports[0].rows.resize(25); });
    o.rows_per_block = 10;
    start(std::move(o));
    Driver d;
    d.when("Select Drill-Through Report").press(1043);
    ASSERT_EQ(open(link_for(0)), 0);
    std::vector<std::int32_t> counts;
    for (int guard = 0; guard < 10; ++guard) {
        CvnDTDataCell* cells = nullptr;
        std::int32_t n = -1;
        ASSERT_EQ(CvnDTGetData(session, &cells, &n), 0);
        if (n == 0) break;
        counts.push_back(n / 6);
        EXPECT_EQ(val(cells[0].row), 1);
        EXPECT_EQ(val(cells[0].column), 0);
        EXPECT_EQ(val(cells[n - 1].row), n / 6);
        EXPECT_EQ(val(cells[n - 1].column), 5);
    }
    EXPECT_EQ(counts, (std::vector<std::int32_t>{10, 10, 5}));
}

}  // namespace
}  // namespace cvn::dt
