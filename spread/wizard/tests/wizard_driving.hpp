// Steps of a user in the wizard's pages that several tests take: the
// layout page's areas, a tile dragged between them, and a dimension's
// members chosen as the member selection dialog leaves them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "panel.hpp"
#include "query_model.hpp"

namespace cvn::wizard::test {

using cvn::winui::DialogScript;
using cvn::winui::Hwnd;
using cvn::winui::Point;

constexpr int kPageArea = 1014;
constexpr int kColumnArea = 1015;
constexpr int kRowArea = 1016;

inline CPanel& panel(Hwnd dlg, int id) {
    CPanel* p = CPanel::from(cvn::winui::find_dialog_control(dlg, id));
    EXPECT_NE(p, nullptr);
    return *p;
}

inline int tile_index(const CPanel& p, const std::string& name) {
    for (int i = 0; i < p.count(); ++i)
        if (p.tile(i).dimension() == name) return i;
    ADD_FAILURE() << "no tile " << name;
    return 0;
}

// A drag as the user makes it: the button pressed on the tile named
// `name` of area `from`, released at `at` in area `to`'s client
// coordinates (to 0: at `at` in the page's).
inline void drag(DialogScript& s, int from, const std::string& name, int to, Point at) {
    s.run([=](Hwnd dlg) {
        CPanel& p = panel(dlg, from);
        cvn::winui::mouse_input(p.tile(tile_index(p, name)).hwnd(), cvn::winui::WM_LBUTTONDOWN,
                                cvn::winui::MK_LBUTTON, {5, 5});
    });
    s.run([=](Hwnd dlg) {
        const Hwnd target = to != 0 ? cvn::winui::find_dialog_control(dlg, to) : dlg;
        cvn::winui::mouse_input(target, cvn::winui::WM_LBUTTONUP, 0, at);
    });
}

// Gives dimension `dim` of the wizard's model a selection of `names` (none:
// no selection), as the member selection dialog would leave it.
inline void choose_members(QueryModel& m, const char* dim, const std::vector<std::string>& names) {
    if (names.empty()) return;
    std::vector<const char*> list;
    for (const std::string& n : names) list.push_back(n.c_str());
    ASSERT_EQ(mslSetListFromDim(m.msl, dim, list.data(), static_cast<std::uint32_t>(list.size())), 0);
    msl_data5_t* chain = nullptr;
    ASSERT_EQ(mslGetSelectionFromDim(m.msl, dim, &chain), 0);
    m.options_for(dim)->set_selection(chain);
}

}  // namespace cvn::wizard::test
