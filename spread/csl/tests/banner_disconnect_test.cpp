// The start-up banner on the tick clock (its two durations, a click, what
// it draws, when it is not shown) and the disconnect dialog against the
// test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cvn/w32/clock.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/sheet/retrieve_fixture.hpp"
#include "layer_dialogs.hpp"
#include "sheets.hpp"

namespace cvn::sheet::test {
namespace {

namespace ui = cvn::winui;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ui_logged(const std::string& line) {
    const auto log = ui::ui_log();
    return std::find(log.begin(), log.end(), line) != log.end();
}

class BannerTest : public LayerTest {
protected:
    void SetUp() override {
        saved_ = testing::global_options()->display_banner;
        testing::global_options()->display_banner = 1;
        ui::clear_ui_log();
    }
    void TearDown() override {
        testing::global_options()->display_banner = saved_;
        LayerTest::TearDown();
    }
    // Starts an instance while the script keeps the banner open: the
    // clock moves on by `open_for` - 1 ms (the banner must still be open),
    // then by 1 ms more; answers whether the banner's timer closed it.
    bool banner_closes_after(std::uint32_t open_for, std::string* painted = nullptr) {
        cvn::w32::ManualClock clock;
        ui::Driver d;
        d.when("STARTUP_DLG")
            .run([&](ui::Hwnd dlg) {
                if (painted != nullptr) *painted = ui::to_text(ui::painted(dlg));
                clock.advance(open_for - 1);
            })
            .run([&](ui::Hwnd) { clock.advance(1); });
        ui::clear_ui_log();
        TestAdapter a;
        (void)start(a);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty()) << ::testing::PrintToString(d.errors());
        return ui_logged("end STARTUP_DLG 1");
    }
    std::int32_t saved_ = 1;
};

// Only the first banner of the process stays 3500 ms; it shows the build
// text in Arial -11 right of the bitmap's right edge less a scroll bar,
// two text heights above its bottom.
TEST_F(BannerTest, FirstBannerStays3500MsAndLaterOnes750) {
    testing::forget_banner_shown();
    std::string painted;
    EXPECT_TRUE(banner_closes_after(3500, &painted));
    EXPECT_NE(painted.find("bitmap"), std::string::npos) << painted;
    EXPECT_NE(painted.find("STARTUP_BITMAP"), std::string::npos) << painted;
    EXPECT_NE(painted.find("\"Arial\" -11 400"), std::string::npos) << painted;
    EXPECT_NE(painted.find("\"5.0.2 Patch13 (10/05/00)\""), std::string::npos) << painted;
    EXPECT_EQ(ui::painted(nullptr).size(), 0u);
    EXPECT_TRUE(banner_closes_after(750));
}

TEST_F(BannerTest, BuildTextSitsAboveTheBitmapsBottomRightCorner) {
    std::vector<ui::DrawOp> ops;
    ui::Driver d;
    d.when("STARTUP_DLG").run([&](ui::Hwnd dlg) {
        ops = ui::painted(dlg);
        const ui::Rect r = ui::window_rect(dlg);
        EXPECT_EQ(r.right - r.left, 402);
        EXPECT_EQ(r.bottom - r.top, 242);
        EXPECT_EQ((r.left + r.right) / 2, 512);  // centred on the screen
        ui::click(dlg, ui::Point{5, 5});
    });
    TestAdapter a;
    (void)start(a);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(ui_logged("end STARTUP_DLG 1"));  // the click closed it
    const auto text = std::find_if(ops.begin(), ops.end(),
                                   [](const ui::DrawOp& op) { return op.kind == ui::DrawOp::Text; });
    ASSERT_NE(text, ops.end());
    EXPECT_TRUE(text->transparent);
    EXPECT_EQ(text->rect.right, 400 - ui::kVScrollWidth);
    EXPECT_EQ(text->rect.top, 240 - 2 * 11);
    EXPECT_NE(text->flags & ui::DT_RIGHT, 0u);
}

// A click before the timer closes the banner at once.
TEST_F(BannerTest, ClickClosesTheBannerEarly) {
    cvn::w32::ManualClock clock;
    ui::Driver d;
    d.when("STARTUP_DLG").run([&](ui::Hwnd dlg) {
        clock.advance(100);
        ui::click(dlg, ui::Point{10, 10});
    });
    TestAdapter a;
    (void)start(a);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(ui_logged("end STARTUP_DLG 1"));
}

// No banner with the option off, after cslSetDisplayBanner(0) (which
// leaves the profile alone), or without a user interface.
TEST_F(BannerTest, NoBannerWhenSwitchedOffOrWithoutUserInterface) {
    const std::string profile_before = read_file(testing::profile_path());
    EXPECT_EQ(cslSetDisplayBanner(0), 0);
    EXPECT_EQ(testing::global_options()->display_banner, 0);
    {
        TestAdapter a;
        (void)start(a);
    }
    EXPECT_EQ(cslSetDisplayBanner(7), 0);
    EXPECT_EQ(testing::global_options()->display_banner, 1);
    {
        TestAdapter a(CSL_MODE_NO_UI);
        (void)start(a);
    }
    EXPECT_FALSE(ui_logged("open STARTUP_DLG"));
    EXPECT_EQ(read_file(testing::profile_path()), profile_before);
}

// ---- the disconnect dialog ---------------------------------------------------

class DisconnectDialogTest : public OperationTest {
protected:
    static std::vector<std::string> lines(ui::Hwnd dlg) {
        std::vector<std::string> out;
        const auto n = ui::send_dlg_item_message(dlg, 101, ui::LB_GETCOUNT);
        for (ui::LResult i = 0; i < n; ++i) {
            char text[256] = {};
            (void)ui::send_dlg_item_message(dlg, 101, ui::LB_GETTEXT, static_cast<ui::WParam>(i),
                                            reinterpret_cast<ui::LParam>(text));
            out.emplace_back(text);
        }
        return out;
    }
};

// Both connected sheets are listed (the unconnected one is not); "Odpojit"
// logs the selected one out and removes its line; help asks for 50004.
TEST_F(DisconnectDialogTest, ListsConnectedSheetsAndDisconnectsThePick) {
    TestAdapter a;
    connect(a);
    ASSERT_EQ(
        cslConnect(n_, "[Book2]Data", "admin", "Pw-layer-ops-7", "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET),
        0);
    CslInstance* inst = nullptr;
    CslSheetConnection* idle = nullptr;
    (void)cslGetInfo(n_, "[Book3]Idle", &inst, &idle);
    server_->clear_request_log();
    cvn::w32::clear_requests();

    std::vector<std::string> before, after;
    ui::LResult selected = -1;
    bool enabled_after_last = true;
    ui::Driver d;
    d.when("DISCONNECT_DLG")
        .run([&](ui::Hwnd dlg) {
            before = lines(dlg);
            selected = ui::send_dlg_item_message(dlg, 101, ui::LB_GETCURSEL);
        })
        .pick(101, 1)
        .press(ui::IDOK)
        .run([&](ui::Hwnd dlg) { after = lines(dlg); })
        .press(998)
        .double_click_item(101, 0)
        .run([&](ui::Hwnd dlg) {
            enabled_after_last = ui::is_window_enabled(ui::get_dlg_item(dlg, ui::IDOK));
        })
        .press(ui::IDCANCEL);
    EXPECT_EQ(cslDisconnect(n_, kOpSheet, 0), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty()) << ::testing::PrintToString(d.errors());
    EXPECT_EQ(before, (std::vector<std::string>{"[Book1]Sheet1\t127.0.0.1:Acme->Plan",
                                                "[Book2]Data\t127.0.0.1:Acme->Plan"}));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(after, std::vector<std::string>{"[Book1]Sheet1\t127.0.0.1:Acme->Plan"});
    EXPECT_FALSE(enabled_after_last);
    EXPECT_EQ(server_->requests(10001).size(), 2u);  // both logged out
    EXPECT_EQ(find_sheet(*testing::instance(n_), "[Book2]Data"), nullptr);
    EXPECT_EQ(find_sheet(*testing::instance(n_), kOpSheet), nullptr);
    const auto help = cvn::w32::help_requests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].data, 50004u);
}

// Without connections: the string-57 warning and 0; "Zavřít" disconnects
// nothing.
TEST_F(DisconnectDialogTest, WithoutConnectionsWarnsAndCloseKeepsEverything) {
    TestAdapter a;
    connect(a);
    {
        ui::Driver d;
        d.when("DISCONNECT_DLG").press(ui::IDCANCEL);
        EXPECT_EQ(cslDisconnect(n_, kOpSheet, 0), 0);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(server_->requests(10001).size(), 0u);
        EXPECT_NE(val(record()->context), nullptr);
    }
    ASSERT_EQ(cslDisconnect(n_, kOpSheet, CSL_OP_MACRO), 0);
    ui::clear_ui_log();
    ui::Driver d;
    d.answer_message_box(ui::IDOK, "Neexistují žádná aktivní připojení.");
    EXPECT_EQ(cslDisconnect(n_, "Nothing", 0), 0);
    EXPECT_TRUE(d.unused().empty());
    bool captioned = false;
    for (const std::string& line : ui::ui_log())
        captioned = captioned || line.find("message box \"Odpojení Corvane\"") != std::string::npos;
    EXPECT_TRUE(captioned) << ::testing::PrintToString(ui::ui_log());
}

}  // namespace
}  // namespace cvn::sheet::test
