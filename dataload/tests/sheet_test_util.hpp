// What the spreadsheet reader's tests share: their hex fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"

namespace cvn::share::test {

// A fixture of tests/support/data/sheets: hex byte pairs, comments from "//" to the line end.
inline std::vector<std::uint8_t> sheet_fixture(const std::string& name) {
    std::ifstream file(std::string(CVNSHR_SHEET_DATA) + "/" + name);
    EXPECT_TRUE(file.good()) << name;
    std::string text, line;
    while (std::getline(file, line)) text += line.substr(0, line.find("//")) + "\n";
    return cvn::test::hex(text);
}

}  // namespace cvn::share::test
