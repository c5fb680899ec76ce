// The object manager by date and user against the test server on loopback:
// designer access and an unreadable context end before the dialog; dialog
// 107 lists the users; the preview opens the browse dialog in manage mode
// with the objects found; the purge sends the criteria and tells the count;
// the cut-off of a chosen day in several time zones.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base_grid.hpp"
#include "browse_dialog.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnanx.h"
#include "cvnapi_login.h"
#include "cvn/api/dbinfo_fixture.hpp"
#include "golden.hpp"
#include "object_manager.hpp"
#include "pics32.h"
#include "start_up.hpp"
#include "text_grid.hpp"

namespace cvn::anx::test {
namespace {

using namespace winui;

constexpr std::uint16_t kListUsersRequest = 15000;
constexpr std::uint16_t kListRequest = 15407;
constexpr std::uint16_t kPurgeRequest = 15408;

// 2026-01-10 and 2026-02-10, 12:00 UTC.
constexpr std::uint32_t kJanuary = 1768046400;
constexpr std::uint32_t kFebruary = 1770724800;

std::vector<std::string> list_texts(Hwnd dlg) {
    const Hwnd list = get_dlg_item(dlg, kIdUsers);
    std::vector<std::string> out;
    const auto count = send_message(list, LB_GETCOUNT);
    for (LResult i = 0; i < count; ++i) {
        char text[64] = {};
        send_message(list, LB_GETTEXT, static_cast<WParam>(i), reinterpret_cast<LParam>(text));
        out.emplace_back(text);
    }
    return out;
}

class ObjectManager : public ::testing::Test {
protected:
    void SetUp() override {
        winui::reset();
        // The grid and date edit classes (gone with the reset; the date
        // library registers its class again once it was initialised).
        ASSERT_TRUE(register_grid_class());
        if (!class_registered(PICS32_DATE_CLASS)) {
            ASSERT_EQ(Pics32Initialize(), 1);
        }
        w32::clear_requests();
        Pics32SetToday(2026, 1, 31);
        tzset();
        ctx = world.active_admin();
    }
    void TearDown() override {
        Pics32SetToday(0, 0, 0);
        winui::reset();
    }
    void set_access(const char* user, std::uint16_t access) {
        auto m = world.server().model();
        m->find_user(user)->access = access;
    }
    // An object of Acme/Plan last changed by user at time.
    void annex(const std::string& user, std::uint32_t modified, const std::string& text) {
        cvn::testserver::AnnexedObject a;
        a.app = "Acme";
        a.db = "Plan";
        a.members = {"Jan", "Revenue", "Boston", "Tools", "Actual"};
        a.storage_flags = 1;
        a.coord0 = 1;
        a.coord1 = 2;
        auto m = world.server().model();
        a.number = m->next_annex_number++;
        a.object_part = static_cast<std::uint32_t>(a.number);
        a.user = user;
        a.modified = modified;
        a.attributes = 2;
        a.text = text;
        m->annexes.push_back(a);
    }
    std::vector<std::string> server_texts() {
        std::vector<std::string> out;
        auto m = world.server().model();
        for (const auto& a : m->annexes) out.push_back(a.text);
        return out;
    }
    // The user and time of the server's last request of code.
    std::pair<std::string, std::uint32_t> criteria_sent(std::uint16_t code) {
        const auto reqs = world.server().requests(code);
        if (reqs.empty() || reqs.back().items.size() < 2) return {"(none)", 0};
        return {reqs.back().items[0].str(), reqs.back().items[1].u32()};
    }

    cvn::test::ScopedEnv tz{"TZ", "UTC"};
    cvn::test::DbInfoWorld world;
    CVN_HCTX ctx = nullptr;
};

// Below designer access (one level below): string 18 and no dialog; a context that cannot be
// read: its error, no message and no dialog.
TEST_F(ObjectManager, EndsBeforeTheDialog) {
    set_access("viewer", kDesignerAccess - 1);
    CVN_HCTX viewer = world.viewer();
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(viewer, "Acme", "Plan", &access), 0);
    Driver drv;
    drv.answer_message_box(IDOK);
    EXPECT_EQ(anxObjectManagerByCriteria(viewer, nullptr), 0);
    ASSERT_EQ(drv.message_boxes().size(), 1u);
    EXPECT_EQ(drv.message_boxes()[0].text, "Tato operace vyžaduje přístupová práva Návrháře databází.");
    EXPECT_EQ(drv.message_boxes()[0].caption, "Propojené objekty");
    EXPECT_EQ(drv.message_boxes()[0].type, MB_OK | MB_ICONWARNING);
    CVN_HCTX gone = world.active_admin();
    ASSERT_EQ(CvnLogout(gone), 0);
    for (CVN_HCTX unreadable : {gone, static_cast<CVN_HCTX>(nullptr)}) {
        CvnActiveLogin login{};
        const std::int32_t rc = CvnGetActiveEx(unreadable, &login);
        EXPECT_NE(rc, 0);
        EXPECT_EQ(anxObjectManagerByCriteria(unreadable, nullptr), rc);
    }
    EXPECT_EQ(drv.message_boxes().size(), 1u);
    for (const std::string& line : drv.log()) EXPECT_EQ(line.find("open 107"), std::string::npos) << line;
}

// The dialog as it starts: its dump, the users, Preview enabled with the
// first user selected, the checks switching their controls, Help.
TEST_F(ObjectManager, DialogStart) {
    anx_app().set_help_file("C:\\PEVRA\\bin\\CVNANX.HLP");
    Driver drv;
    std::string dump;
    std::vector<std::string> users;
    bool preview = false, date_after = true, users_after = true;
    drv.when("107")
        .capture(&dump)
        .run([&](Hwnd dlg) {
            users = list_texts(dlg);
            preview = is_window_enabled(get_dlg_item(dlg, kIdPreview));
        })
        .check(kIdByDate, false)
        .check(kIdByUser, false)
        .run([&](Hwnd dlg) {
            date_after = is_window_enabled(get_dlg_item(dlg, kIdDate));
            users_after = is_window_enabled(get_dlg_item(dlg, kIdUsers));
        })
        .press(kIdManagerHelp)
        .press(IDCANCEL);
    EXPECT_EQ(anxObjectManagerByCriteria(ctx, nullptr), 0);
    anx_app().set_help_file("");
    expect_golden("object_manager.txt", dump);
    EXPECT_EQ(users, (std::vector<std::string>{"admin", "viewer"}));
    EXPECT_TRUE(preview);
    EXPECT_FALSE(date_after);
    EXPECT_FALSE(users_after);
    const auto help = w32::help_requests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].data, kHelpObjectManager);
    EXPECT_TRUE(drv.unused().empty());
    EXPECT_TRUE(drv.errors().empty());
}

// No users listed (the request fails): the list stays empty, Preview off,
// and Delete still purges, with an empty user name.
TEST_F(ObjectManager, FailedUserListStillPurges) {
    annex("viewer", kJanuary, "old");
    cvn::testserver::Fault refuse;
    refuse.request_code = kListUsersRequest;
    refuse.message = cvn::testserver::ScriptedMessage{1051093, 4, "refused", ""};
    world.server().add_fault(refuse);
    Driver drv;
    drv.answer_message_box(IDYES, "Opravdu");
    drv.answer_message_box(IDOK, "objekt");
    std::vector<std::string> users{"?"};
    bool preview = true;
    drv.when("107")
        .run([&](Hwnd dlg) {
            users = list_texts(dlg);
            preview = is_window_enabled(get_dlg_item(dlg, kIdPreview));
        })
        .press(kIdPurge)
        .press(IDCANCEL);
    EXPECT_EQ(anxObjectManagerByCriteria(ctx, nullptr), 0);
    EXPECT_TRUE(users.empty());
    EXPECT_FALSE(preview);
    EXPECT_EQ(criteria_sent(kPurgeRequest), (std::pair<std::string, std::uint32_t>{"", 1769903999}));
    ASSERT_EQ(drv.message_boxes().size(), 2u);
    EXPECT_EQ(drv.message_boxes()[1].text, "1 objekt byl nalezen a odstraněn.");
    EXPECT_TRUE(server_texts().empty());
    EXPECT_TRUE(drv.unused().empty());
}

// Purges by user and day: the exact texts for one and for no object; by
// user off sends an empty user, by date off the latest time.
TEST_F(ObjectManager, PurgeCountsAndCriteria) {
    annex("admin", kJanuary, "admin's");
    annex("viewer", kJanuary, "viewer's old");
    annex("viewer", kFebruary, "viewer's new");
    struct Case {
        const char* what;
        const char* user;  // picked in the list; null: by user off
        bool by_date;
        std::pair<std::string, std::uint32_t> sent;
        const char* told;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"viewer before February",
         "viewer",
         true,
         {"viewer", 1769903999},
         "1 objekt byl nalezen a odstraněn.",
         {"admin's", "viewer's new"}},
        {"again: nothing",
         "viewer",
         true,
         {"viewer", 1769903999},
         "Nebyly nalezeny žádné propojené objekty vyhovující zadaným podmínkám.",
         {"admin's", "viewer's new"}},
        {"every user, any date",
         nullptr,
         false,
         {"", kNoDateLimit},
         "2 objektů bylo nalezeno a odstraněno.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driver drv;
        drv.answer_message_box(IDYES, "Opravdu");
        drv.answer_message_box(IDOK);
        auto& script = drv.when("107");
        if (c.user != nullptr)
            script.pick_text(kIdUsers, c.user);
        else
            script.check(kIdByUser, false);
        if (!c.by_date) script.check(kIdByDate, false);
        script.press(kIdPurge).press(IDCANCEL);
        EXPECT_EQ(anxObjectManagerByCriteria(ctx, nullptr), 0);
        EXPECT_EQ(criteria_sent(kPurgeRequest), c.sent);
        ASSERT_EQ(drv.message_boxes().size(), 2u);
        EXPECT_EQ(drv.message_boxes()[1].text, c.told);
        EXPECT_EQ(drv.message_boxes()[1].caption, "Propojené objekty");
        EXPECT_EQ(server_texts(), c.left);
        EXPECT_TRUE(drv.unused().empty());
    }
    // No: nothing is sent.
    world.server().clear_request_log();
    Driver drv;
    drv.answer_message_box(IDNO, "Opravdu");
    drv.when("107").press(kIdPurge).press(IDCANCEL);
    EXPECT_EQ(anxObjectManagerByCriteria(ctx, nullptr), 0);
    EXPECT_TRUE(world.server().requests(kPurgeRequest).empty());
}

// Preview: the user's objects in the browse dialog in manage mode (no
// Attach); Delete there removes the object at once; a preview that finds
// nothing tells so.
TEST_F(ObjectManager, PreviewOpensTheBrowseDialog) {
    annex("admin", kJanuary, "admin's");
    annex("viewer", kJanuary, "viewer's old");
    annex("viewer", kFebruary, "viewer's new");
    Driver drv;
    drv.answer_message_box(IDYES, "Opravdu");
    drv.answer_message_box(IDOK, "Nebyly");
    std::string rows;
    bool attach_shown = true;
    std::vector<std::string> after_delete;
    drv.when("107")
        .pick_text(kIdUsers, "viewer")
        .press(kIdPreview)
        .run([&](Hwnd) { after_delete = server_texts(); })
        .check(kIdByUser, false)
        .set_text(kIdDate, "01/01/2026")
        .press(kIdPreview)
        .press(IDCANCEL);
    drv.when("101")
        .run([&](Hwnd dlg) {
            auto* grid =
                reinterpret_cast<TextGrid*>(get_prop(get_dlg_item(dlg, kIdGrid), "CvnAnxGridObject"));
            for (int r = 1; r < grid->row_count(); ++r) rows += grid->get_cell_text(r, 1) + "|";
            attach_shown = is_window_visible(get_dlg_item(dlg, kIdAttach));
        })
        .press(kIdDelete)
        .press(IDCANCEL);
    EXPECT_EQ(anxObjectManagerByCriteria(ctx, nullptr), 0);
    EXPECT_EQ(rows, "viewer's old|");
    EXPECT_FALSE(attach_shown);
    EXPECT_EQ(after_delete, (std::vector<std::string>{"admin's", "viewer's new"}));
    EXPECT_EQ(criteria_sent(kListRequest), (std::pair<std::string, std::uint32_t>{"", 1767311999}));
    ASSERT_EQ(drv.message_boxes().size(), 2u);
    EXPECT_EQ(drv.message_boxes()[1].text,
              "Nebyly nalezeny žádné propojené objekty vyhovující zadaným podmínkám.");
    EXPECT_TRUE(world.server().requests(kPurgeRequest).empty());
    EXPECT_TRUE(drv.unused().empty());
    EXPECT_TRUE(drv.errors().empty());
}

// The cut-off of a day: its last second in local time, in every zone (the
// times below are worked out independently of the code under test).
TEST(ObjectManagerCutoff, ChosenDayInSeveralZones) {
    struct Case {
        const char* tz;
        int day, month, year;
        std::uint32_t want;
    };
    const Case cases[] = {
        {"UTC", 31, 1, 2026, 1769903999},                 // 2026-01-31 23:59:59 UTC
        {"Europe/Prague", 31, 1, 2026, 1769900399},       // 23:59:59 CET = 22:59:59 UTC
        {"America/New_York", 31, 1, 2026, 1769921999},    // 23:59:59 EST = 1 February 04:59:59 UTC
        {"Pacific/Kiritimati", 31, 1, 2026, 1769853599},  // UTC+14
        {"Europe/Prague", 28, 3, 2026, 1774738799},       // the night daylight saving starts
        {"America/New_York", 7, 3, 2026, 1772945999},     // likewise, west of UTC
        {"Europe/Prague", 24, 10, 2026, 1792879199},      // still daylight saving at midnight
        {"Australia/Sydney", 4, 4, 2026, 1775307599},     // daylight saving ends the next night
        {"UTC", 31, 12, 2026, 1798761599},                // into the next year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.day) + "." + std::to_string(c.month));
        cvn::test::ScopedEnv tz("TZ", c.tz);
        tzset();
        EXPECT_EQ(cutoff_time(c.day, c.month, c.year), c.want);
    }
    tzset();
}

// Purging "no later than 31 January" in zones east and west of UTC: the
// object changed in the last second of that local day goes, the one changed
// in the first second of 1 February stays.
TEST_F(ObjectManager, PurgeKeepsEverythingAfterTheChosenLocalDay) {
    struct Zone {
        const char* tz;
        std::uint32_t last_second;  // 2026-01-31 23:59:59 local
    };
    for (const Zone& z : {Zone{"Europe/Prague", 1769900399}, Zone{"America/New_York", 1769921999},
                          Zone{"Asia/Tokyo", 1769871599}}) {
        SCOPED_TRACE(z.tz);
        cvn::test::ScopedEnv tz("TZ", z.tz);
        tzset();
        world.server().model()->annexes.clear();
        annex("viewer", z.last_second, "last second of the day");
        annex("viewer", z.last_second + 1, "first second of the next day");
        Driver drv;
        drv.answer_message_box(IDYES, "Opravdu");
        drv.answer_message_box(IDOK);
        drv.when("107")
            .check(kIdByUser, false)
            .set_text(kIdDate, "31/01/2026")
            .press(kIdPurge)
            .press(IDCANCEL);
        EXPECT_EQ(anxObjectManagerByCriteria(ctx, nullptr), 0);
        EXPECT_EQ(server_texts(), (std::vector<std::string>{"first second of the next day"}));
        EXPECT_TRUE(drv.unused().empty());
    }
    tzset();
}

}  // namespace
}  // namespace cvn::anx::test
