// The user-exit fixture library for the tests: a copy placed in a folder
// of the test's own with the mode each case needs, and its call counts.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cvn/test/support.hpp"
#include "drill_app.hpp"

namespace cvn::sqlx::testing {

enum class Lib { Good, Missing, Relative, GroupWritable };

// A copy of the fixture library in a fresh folder, with the mode given.
inline std::string place_library(const cvn::test::TempDir& dir, const std::string& name, Lib kind) {
    const std::string path = dir.file(name + ".so");
    if (kind == Lib::Missing) return path;
    std::filesystem::copy_file(SQLX_TEST_EXIT, path);
    // Copied as a user with umask 002 would: group-writable unless made 0755.
    ::chmod(path.c_str(), kind == Lib::GroupWritable ? 0775 : 0755);
    if (kind == Lib::Relative) return std::filesystem::relative(path).string();
    return path;
}

// A call count of the loaded fixture (0 when it is not loaded).
inline int exit_count(const CDrillApp& app, const char* counter) {
    void* f = app.user_library.find(counter);
    return f != nullptr ? *reinterpret_cast<int* (*)()>(f)() : 0;
}

}  // namespace cvn::sqlx::testing
