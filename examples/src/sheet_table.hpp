// What the spreadsheet sessions share: where the add-in lies, cell
// addresses, and the sheet printed as a table of its used cells.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace cvn::example {

// The add-in: the file the environment variable names, else `file` in the
// lib folder beside the program's bin folder.
inline std::string addin_path(const char* variable, const std::string& file) {
    if (const char* p = std::getenv(variable); p != nullptr && p[0] != '\0') return p;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return file;
    std::string exe(self, static_cast<std::size_t>(n));
    const std::string bin = exe.substr(0, exe.find_last_of('/'));
    return bin.substr(0, bin.find_last_of('/')) + "/lib/" + file;
}

inline std::string column_letters(int col) {
    std::string letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters;
}

// "B3" for row 2, column 1 (both from 0).
inline std::string address(int row, int col) {
    return column_letters(col) + std::to_string(row + 1);
}

inline constexpr int kScanRows = 60;
inline constexpr int kScanColumns = 16;

// The used cells of the first kScanRows rows and kScanColumns columns, as
// `shown` gives each by its address, with row numbers and column letters.
inline void print_table(const std::string& title, const std::string& sheet,
                        const std::function<std::string(const std::string&)>& shown) {
    std::vector<std::vector<std::string>> cells(kScanRows, std::vector<std::string>(kScanColumns));
    int rows = 0;
    int cols = 0;
    for (int r = 0; r < kScanRows; ++r) {
        for (int c = 0; c < kScanColumns; ++c) {
            std::string text = shown(address(r, c));
            if (text.empty()) continue;
            cells[r][c] = std::move(text);
            rows = std::max(rows, r + 1);
            cols = std::max(cols, c + 1);
        }
    }
    std::printf("%s: %s\n", title.c_str(), sheet.c_str());
    std::vector<std::size_t> width(static_cast<std::size_t>(cols), 1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) width[c] = std::max(width[c], cells[r][c].size());
    std::printf("%4s", "");
    for (int c = 0; c < cols; ++c) std::printf(" | %-*s", static_cast<int>(width[c]), column_letters(c).c_str());
    std::printf("\n");
    for (int r = 0; r < rows; ++r) {
        std::printf("%4d", r + 1);
        for (int c = 0; c < cols; ++c) std::printf(" | %-*s", static_cast<int>(width[c]), cells[r][c].c_str());
        std::printf("\n");
    }
    std::printf("\n");
}

}  // namespace cvn::example
