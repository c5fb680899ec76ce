// What the spreadsheet sessions share: where the add-in lies, the login
// dialog's answers, cell addresses, the sheet printed as a table of its used
// cells, the program's arguments and the profile folder of a session's own.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cvn/sys_paths.hpp"
#include "cvn/winui/driver.hpp"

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

// The login dialog as the user fills it: server, user and password, OK to
// log in and list the databases, OK to connect the sheet to the one
// selected.
inline void answer_login(cvn::winui::Driver& d, const char* server, const char* user, const char* password) {
    d.when("LOGIN_DLG")
        .set_text(101, server)
        .set_text(102, user)
        .set_text(103, password)
        .press(cvn::winui::IDOK)
        .press(cvn::winui::IDOK);
}

// Prints the dialog steps that went wrong or were not used; true when none.
inline bool dialogs_done(const cvn::winui::Driver& d) {
    for (const std::string& e : d.errors()) std::fprintf(stderr, "dialog: %s\n", e.c_str());
    for (const std::string& u : d.unused()) std::fprintf(stderr, "dialog step not used: %s\n", u.c_str());
    return d.errors().empty() && d.unused().empty();
}

// A connect whose login the server refused shows the refusal in a message
// box (the login dialog then gives up): prints each box the user saw; true
// when none was shown, so that the sheet is connected.
inline bool login_accepted(const cvn::winui::Driver& d) {
    for (const cvn::winui::Driver::BoxShown& b : d.message_boxes())
        std::fprintf(stderr, "%s: %s\n", b.caption.c_str(), b.text.c_str());
    return d.message_boxes().empty();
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
    for (int c = 0; c < cols; ++c)
        std::printf(" | %-*s", static_cast<int>(width[c]), column_letters(c).c_str());
    std::printf("\n");
    for (int r = 0; r < rows; ++r) {
        std::printf("%4d", r + 1);
        for (int c = 0; c < cols; ++c)
            std::printf(" | %-*s", static_cast<int>(width[c]), cells[r][c].c_str());
        std::printf("\n");
    }
    std::printf("\n");
}

// The sessions change profiles as a user's work does (the login's server
// and user, the 1-2-3 session's double-click option in corvane.ini). They
// run on copies of the Windows folder's profiles (*.ini) in a folder of
// their own, named by WINDIR while they run and removed when they end, so
// that the user's corvane.ini stays as it was. With
// CVN_SESSION_OWN_PROFILES=0 they work in the user's Windows folder itself,
// as the user's spreadsheet does (the runner's home mode).
class OwnProfileFolder {
public:
    OwnProfileFolder() {
        namespace fs = std::filesystem;
        if (const char* own = std::getenv("CVN_SESSION_OWN_PROFILES");
            own != nullptr && std::string(own) == "0")
            return;
        const fs::path user = cvn::sys::windows_dir();
        if (const char* w = std::getenv("WINDIR"); w != nullptr) saved_ = w;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/cvn-profiles.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no profile folder could be made");
        folder_ = pattern;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(user, ec)) {
            if (e.is_regular_file(ec) && e.path().extension() == ".ini")
                fs::copy_file(e.path(), folder_ / e.path().filename(), ec);
        }
        setenv("WINDIR", folder_.c_str(), 1);
    }
    ~OwnProfileFolder() {
        if (folder_.empty()) return;
        if (saved_) {
            setenv("WINDIR", saved_->c_str(), 1);
        } else {
            unsetenv("WINDIR");
        }
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    OwnProfileFolder(const OwnProfileFolder&) = delete;
    OwnProfileFolder& operator=(const OwnProfileFolder&) = delete;

private:
    std::optional<std::string> saved_;
    std::filesystem::path folder_;
};

// A session program's main: SERVER USER on the command line, the password
// from CVN_PASSWORD.
inline int session_main(int argc, char** argv, int (*run)(const char*, const char*, const char*)) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVER USER (password in CVN_PASSWORD)\n", argv[0]);
        return 2;
    }
    const char* password = std::getenv("CVN_PASSWORD");
    if (password == nullptr) {
        std::fprintf(stderr, "CVN_PASSWORD is not set\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const OwnProfileFolder profiles;
        return run(argv[1], argv[2], password);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace cvn::example
