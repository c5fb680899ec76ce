// Golden files of dialog and page dumps: a text compared with its file
// <dir>/<name>.txt; with CVN_UPDATE_GOLDEN=1 in the environment the file is
// rewritten with the text seen instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace cvn::test {

inline void expect_golden_file(const std::string& dir, const std::string& name, const std::string& seen) {
    const std::string path = dir + "/" + name + ".txt";
    if (std::getenv("CVN_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << seen;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(seen, golden.str()) << name;
}

}  // namespace cvn::test
