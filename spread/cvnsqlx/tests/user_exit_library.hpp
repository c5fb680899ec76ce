// The user-exit fixture library for the tests: a copy placed in a folder
// of the test's own with the mode each case needs, and its call counts.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cvn/test/support.hpp"
#include "drill_app.hpp"

namespace cvn::sqlx::testing {

// The fixture as placed: a safe copy, none, a relative path to it, a copy
// its group may write, a safe copy in a folder of its own that its group
// or anyone may write, and a safe copy reached through a link in such a
// folder. The group that may write is one with other members than the
// owner (the tests run as root, who may give it): the owner's own group
// writing is allowed.
enum class Lib { Good, Missing, Relative, GroupWritable, GroupFolder, OpenFolder, LinkInOpenFolder };

// The system's unprivileged group, the primary group of several accounts.
inline constexpr gid_t kSharedGroup = 65534;

// A copy of the fixture library in a fresh folder, with the mode given.
inline std::string place_library(const cvn::test::TempDir& dir, const std::string& name, Lib kind) {
    if (kind == Lib::GroupFolder || kind == Lib::OpenFolder || kind == Lib::LinkInOpenFolder) {
        const std::string folder = dir.file(name + ".d");
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), kind == Lib::GroupFolder ? 0775 : 0777);
        if (kind == Lib::GroupFolder) (void)::chown(folder.c_str(), static_cast<uid_t>(-1), kSharedGroup);
        if (kind != Lib::LinkInOpenFolder) {
            const std::string path = folder + "/" + name + ".so";
            std::filesystem::copy_file(SQLX_TEST_EXIT, path);
            ::chmod(path.c_str(), 0755);
            return path;
        }
        const std::string target = place_library(dir, name + "-target", Lib::Good);
        const std::string link = folder + "/" + name + ".so";
        std::filesystem::create_symlink(target, link);
        return link;
    }
    const std::string path = dir.file(name + ".so");
    if (kind == Lib::Missing) return path;
    std::filesystem::copy_file(SQLX_TEST_EXIT, path);
    // Copied as a user with umask 002 would: group-writable unless made 0755.
    ::chmod(path.c_str(), kind == Lib::GroupWritable ? 0775 : 0755);
    if (kind == Lib::GroupWritable) (void)::chown(path.c_str(), static_cast<uid_t>(-1), kSharedGroup);
    if (kind == Lib::Relative) return std::filesystem::relative(path).string();
    return path;
}

// A call count of the loaded fixture (0 when it is not loaded).
inline int exit_count(const CDrillApp& app, const char* counter) {
    void* f = app.user_library.find(counter);
    return f != nullptr ? *reinterpret_cast<int* (*)()>(f)() : 0;
}

}  // namespace cvn::sqlx::testing
