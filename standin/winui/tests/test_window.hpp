// A parent window for control tests that records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/w32/clock.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::winui::test {

// Every message the recording parent received, as "name code id" text.
inline std::vector<std::string>& parent_log() {
    // Being local to an inline function, this is one log for the whole program, even when several
    // test files include the header. SetUp therefore has to clear it.
    static std::vector<std::string> log;
    return log;
}

// Turns commands and the owner-draw messages into text lines that tests compare literally, so
// changing a format here breaks their expectations. Other messages go to the default procedure
// unlogged.
inline LResult recording_parent(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
        case WM_COMMAND:
            parent_log().push_back("command " + std::to_string(high_word(wp)) + " #" +
                                   std::to_string(low_word(wp)));
            return 0;
        case WM_DRAWITEM: {
            // The lParam is a pointer to the sender's structure; drawing goes through the context
            // it carries.
            auto* d = reinterpret_cast<DrawItemStruct*>(lp);
            parent_log().push_back("drawitem #" + std::to_string(d->ctl_id) + " item " +
                                   std::to_string(d->item_id) + " state " + std::to_string(d->item_state));
            // Owner drawing: the item's data as text, highlighted when selected.
            d->dc->fill_rect(d->rect, (d->item_state & ODS_SELECTED) ? sys_color(SysColor::Highlight)
                                                                     : sys_color(SysColor::Window));
            d->dc->text_out(d->rect.left + 2, d->rect.top + 1, "data " + std::to_string(d->item_data));
            return 1;
        }
        case WM_MEASUREITEM: {
            auto* m = reinterpret_cast<MeasureItemStruct*>(lp);
            parent_log().push_back("measureitem #" + std::to_string(m->ctl_id));
            // The height is returned through the structure, and tests rely on this 20 for their
            // line positions.
            m->item_height = 20;
            return 1;
        }
        case WM_DELETEITEM: {
            auto* d = reinterpret_cast<DeleteItemStruct*>(lp);
            parent_log().push_back("deleteitem #" + std::to_string(d->ctl_id) + " data " +
                                   std::to_string(d->item_data));
            return 1;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

// Gives each test a fresh window system, an empty log and a visible 400 x 300 parent.
class WinuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        parent_log().clear();
        register_class({"TestParent", recording_parent, 0, 0});
        parent = create_window("TestParent", "Parent", WS_VISIBLE, 0, 0, 400, 300, nullptr, 0);
        // A fatal failure in SetUp keeps the test body from running with a null parent.
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { reset(); }

    // Children sit at (10, 10) with a width of 200; only the height can be chosen.
    Hwnd child(std::string_view cls, std::string_view text, std::uint32_t style, int id, int height = 100) {
        return create_window(cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 200, height, parent, id);
    }
    // Returns the lines since the last call and empties the log, so calling it and ignoring the
    // result discards earlier noise.
    std::vector<std::string> take_log() {
        auto out = parent_log();
        parent_log().clear();
        return out;
    }

    w32::ManualClock clock{10000};
    Hwnd parent = nullptr;
};

}  // namespace cvn::winui::test
