// Golden files of the library's tests: a text compared with its file in
// the golden folder; when they differ the text seen is written beside it
// (name.actual) so that a reviewer can compare them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace cvn::anx::test {

inline std::string golden(const std::string& name) {
    std::ifstream in(std::string(CVN_ANX_GOLDEN_DIR) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void expect_golden(const std::string& name, const std::string& actual) {
    const std::string want = golden(name);
    if (want != actual) std::ofstream(std::string(CVN_ANX_GOLDEN_DIR) + "/" + name + ".actual") << actual;
    EXPECT_EQ(want, actual) << name;
}

}  // namespace cvn::anx::test
