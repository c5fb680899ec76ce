// What the outline list tests share: the test server on loopback with a
// small database of their own (a folded and a case-sensitive one), an
// admin login with the database active, and a modeless test dialog that
// hosts the control as item 1000 and records the notifications posted
// to it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/w32/global_memory.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/window.hpp"
#include "cvnoutlist.h"
#include "outline_list.hpp"

namespace cvn::olb::test {

using namespace cvn::winui;

inline constexpr const char* kAdminPassword = "Olb-admin-7";

// The database: Product has a member with 12 children and a member three
// generations below a collapsed branch; Year has aliases and DTS members.
inline constexpr const char* kData = R"(version 5 0 2
user admin access=3 password-env=CVNTS_OLB_UNUSED password-default=unused
application Olb
database Olb Plan
aliastable Olb Plan Default
aliastable Olb Plan LongNames
dimension Olb Plan Year dense time gen.2=Quarters lev.0=Months
  Qtr1 alias.Default=Q1 alias.LongNames="First Quarter"
    Jan alias.LongNames=January
    Feb
    Mar
  Qtr2 alias.Default=Q2
    Apr
dts Olb Plan H-T-D 2 alias.Default=HalfToDate
dts Olb Plan Q-T-D 3
dimension Olb Plan Product sparse
  Colas
    Cola
      Diet
      Classic
  Dozen
    D01
    D02
    D03
    D04
    D05
    D06
    D07
    D08
    D09
    D10
    D11
    D12
dimension Olb Plan Market sparse
  East
  West
database Olb Cased case-sensitive
dimension Olb Cased Year dense time
  Qtr1
dimension Olb Cased Market sparse
  East
)";

// One notification the dialog received: the code, the control id, lParam.
struct Note {
    std::uint32_t code = 0;
    std::uint32_t id = 0;
    LParam lp = 0;
    bool operator==(const Note&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << "{" << n.code << " #" << n.id << " " << n.lp << "}";
}

inline std::vector<Note>& notes() {
    static std::vector<Note> n;
    return n;
}

inline LResult test_dialog_proc(Hwnd, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == state().notify_message && msg != 0) {
        notes().push_back({high_word(wp), low_word(wp), lp});
        return 1;
    }
    return 0;
}

class OlbWorld : public ::testing::Test, public cvn::test::ApiWorld {
public:
    explicit OlbWorld(const char* database = "Plan") : server_(options(sandbox)) {
        std::string error;
        EXPECT_TRUE(server_.start(error)) << error;
        ctx = start_and_login(server_.agent_port(), kAdminPassword, "Olb", database, h);
        reset();  // a fresh window system; the library registers again
        notes().clear();
    }
    ~OlbWorld() { reset(); }

    // A test dialog hosting the control as item 1000 with the list box
    // style given (LBS_EXTENDEDSEL, LBS_MULTIPLESEL or neither).
    Hwnd dialog(std::uint32_t list_style, int lines = 10) {
        DialogTemplate t;
        t.id = 102;
        t.caption = "Members";
        t.style = WS_VISIBLE;
        t.cx = 150;
        t.cy = 120;
        ItemTemplate item;
        item.id = 1000;
        item.class_name = CVN_OUTLIST_CLASS;
        item.style = list_style | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP;
        item.x = 5;
        item.y = 5;
        item.cx = 100;
        item.cy = lines * 8;  // 16-pixel lines
        t.items.push_back(item);
        dlg = create_dialog_indirect(&t, nullptr, test_dialog_proc);
        control = get_dlg_item(dlg, 1000);
        list = control != nullptr ? get_dlg_item(control, 1) : nullptr;
        return control;
    }

    // OLB_SETUP with the settings given.
    void setup(const char* root, std::uint32_t mode = 0, std::uint32_t aliases = 0,
               const char* table = nullptr, std::uint32_t multiple = 1, std::uint32_t indent = 1) {
        CvnOlbSetup rec{ctx, h, root, mode, aliases, table, multiple, indent};
        EXPECT_EQ(send_message(control, OLB_SETUP, 0, reinterpret_cast<LParam>(&rec)), 0);
    }

    // The lines' texts as OLB_GETITEMTEXT gives them.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        const LResult n = send_message(control, OLB_GETCOUNT);
        for (LResult i = 0; i < n; ++i) {
            char buf[81] = {};
            send_message(control, OLB_GETITEMTEXT, static_cast<WParam>(i), reinterpret_cast<LParam>(buf));
            out.emplace_back(buf);
        }
        return out;
    }

    std::vector<std::string> selected_names(std::size_t max = 0) {
        std::vector<std::array<char, 81>> bufs(32);
        std::vector<char*> ptrs;
        for (auto& b : bufs) ptrs.push_back(b.data());
        const LResult n = send_message(control, OLB_GETSELNAMES, max, reinterpret_cast<LParam>(ptrs.data()));
        std::vector<std::string> out;
        for (LResult i = 0; i < n; ++i) out.emplace_back(ptrs[static_cast<std::size_t>(i)]);
        return out;
    }

    std::vector<Note> take_notes() {
        pump_messages();
        auto out = notes();
        notes().clear();
        return out;
    }

    // The control's own notifications only (the list box's focus codes left out).
    std::vector<Note> take_olb_notes() {
        std::vector<Note> out;
        for (const Note& n : take_notes())
            if (n.code >= OLBN_SELCHANGE && n.code <= OLBN_EXPANDFAILED) out.push_back(n);
        return out;
    }
    // A click (with the keys held) and a double-click, delivered at once.
    void press(Point p) {
        click(list, p);
        pump_messages();
    }
    void press_twice(Point p) {
        double_click(list, p);
        pump_messages();
    }

    // The middle of line's mark, at the indentation of a generation.
    static Point mark_point(int line, int generation = 1) {
        return {(generation - 1) * kVScrollWidth + 6, line * 16 + 8};
    }
    static Point text_point(int line) { return {150, line * 16 + 8}; }

    cvn::testserver::Server& server() { return server_; }
    // The requests of one code the server read.
    std::size_t count(std::uint16_t code) { return server_.requests(code).size(); }

    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = nullptr;
    Hwnd dlg = nullptr;
    Hwnd control = nullptr;
    Hwnd list = nullptr;
    w32::ManualClock clock{20000};

private:
    static cvn::testserver::ServerOptions options(const cvn::test::Sandbox& sandbox) {
        sandbox.dir().write("olb.txt", kData);
        cvn::testserver::ServerOptions o;
        o.data_file = sandbox.dir().file("olb.txt");
        o.request_log = cvn::testserver::kTestRequestLog;
        o.passwords.passwords = {{"admin", kAdminPassword}};
        return o;
    }
    cvn::testserver::Server server_;
};

}  // namespace cvn::olb::test
