// What the output tests share: numbered result rows as the roads give
// them, and the message boxes shown.
#pragma once

#include <string>
#include <vector>

#include "cvn/winui/driver.hpp"

namespace cvn::sqlx::testing {

// Rows "0\tx\t\r\n", "1\tx\t\r\n", ...
inline std::vector<std::string> numbered_rows(int n) {
    std::vector<std::string> rows;
    for (int i = 0; i < n; ++i) rows.push_back(std::to_string(i) + "\tx\t\r\n");
    return rows;
}

// The message boxes of the ui log since it was cleared.
inline std::vector<std::string> boxes() {
    std::vector<std::string> out;
    for (const std::string& l : cvn::winui::ui_log())
        if (l.rfind("message box", 0) == 0) out.push_back(l);
    return out;
}

}  // namespace cvn::sqlx::testing
