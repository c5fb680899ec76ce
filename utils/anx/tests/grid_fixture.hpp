// A parent window that records what the grid sends it, and a fixture with
// a fresh window system and the grid class registered.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base_grid.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::anx::test {

// The browse dialog's message numbers.
inline constexpr std::uint32_t kDownMsg = 1124;
inline constexpr std::uint32_t kSelectMsg = 1125;
inline constexpr std::uint32_t kDblClkMsg = 102;
inline constexpr int kGridId = 1004;

inline std::vector<std::string>& parent_log() {
    static std::vector<std::string> log;
    return log;
}

// WM_COMMAND as "command <code> #<id>", the grid's messages as "msg <n> <lParam set>".
inline winui::LResult recording_parent(winui::Hwnd w, std::uint32_t msg, winui::WParam wp, winui::LParam lp) {
    using namespace winui;
    if (msg == WM_COMMAND) {
        parent_log().push_back("command " + std::to_string(high_word(wp)) + " #" +
                               std::to_string(low_word(wp)));
        return 0;
    }
    if (msg == kDownMsg || msg == kSelectMsg || msg == kDblClkMsg) {
        parent_log().push_back("msg " + std::to_string(msg) + (wp == 0 && lp != 0 ? " grid" : " ?"));
        return 0;
    }
    return def_window_proc(w, msg, wp, lp);
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        winui::reset();
        parent_log().clear();
        ASSERT_TRUE(register_grid_class());
        winui::register_class({"GridParent", recording_parent, 0, 0});
        parent = winui::create_window("GridParent", "Parent", winui::WS_VISIBLE, 0, 0, 600, 400, nullptr, 0);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { winui::reset(); }

    std::vector<std::string> take_log() {
        winui::pump_messages();
        auto out = parent_log();
        parent_log().clear();
        return out;
    }

    winui::Hwnd parent = nullptr;
};

}  // namespace cvn::anx::test
