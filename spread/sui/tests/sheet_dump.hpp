// Reading the sheets' dumps: one page's block, a control's line, whether
// it is enabled or checked, and a page compared with its golden file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cvn/test/golden.hpp"

namespace cvn::sheetui::test {

// The lines of the page made from template id (without the sheet around it).
inline std::string page_block(const std::string& dump, int template_id) {
    const std::string mark = "template=" + std::to_string(template_id) + "\n";
    std::size_t at = dump.find(mark);
    if (at == std::string::npos) return {};
    at = dump.rfind('\n', at);
    at = at == std::string::npos ? 0 : at + 1;
    std::size_t end = dump.find('\n', at) + 1;
    while (end < dump.size() && dump.compare(end, 4, "    ") == 0) end = dump.find('\n', end) + 1;
    return dump.substr(at, end - at);
}

// The line of control id in a page block with its item lines below it;
// empty when it has none.
inline std::string control_line(const std::string& block, int id) {
    const std::string mark = " #" + std::to_string(id) + " ";
    const std::size_t at = block.find(mark);
    if (at == std::string::npos) return {};
    std::size_t start = block.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    std::size_t end = block.find('\n', at);
    while (end != std::string::npos && block.compare(end + 1, 8, "        ") == 0)
        end = block.find('\n', end + 1);
    return block.substr(start, (end == std::string::npos ? block.size() : end) - start);
}

inline bool control_enabled(const std::string& block, int id) {
    const std::string line = control_line(block, id);
    EXPECT_FALSE(line.empty()) << "no control " << id << " in\n" << block;
    return line.find("[disabled]") == std::string::npos;
}

inline bool control_checked(const std::string& block, int id) {
    return control_line(block, id).find("[x]") != std::string::npos;
}

#ifdef CVN_SUI_GOLDEN_DIR
// Compares a page dump with its golden file (CVN_UPDATE_GOLDEN=1 rewrites it).
inline void expect_golden(const std::string& name, const std::string& seen) {
    cvn::test::expect_golden_file(CVN_SUI_GOLDEN_DIR, name, seen);
}
#endif

}  // namespace cvn::sheetui::test
