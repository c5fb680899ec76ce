// The trust check for libraries named by settings: what it accepts and
// each reason it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cvn/test/support.hpp"
#include "cvn/util/library_trust.hpp"

namespace {

namespace fs = std::filesystem;

TEST(LibraryTrust, OnlyOwnUnsharedRegularFilesByAbsolutePath) {
    cvn::test::TempDir dir;
    dir.write("good.so", "x");
    dir.write("group.so", "x");
    dir.write("other.so", "x");
    ::chmod(dir.file("good.so").c_str(), 0755);
    ::chmod(dir.file("group.so").c_str(), 0775);
    ::chmod(dir.file("other.so").c_str(), 0757);
    fs::create_directories(dir.file("folder.so"));
    fs::create_symlink(dir.file("good.so"), dir.file("link.so"));
    fs::create_symlink(dir.file("group.so"), dir.file("badlink.so"));
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    struct Row {
        std::string path;
        bool trusted;
    };
    const Row rows[] = {
        {dir.file("good.so"), true},
        {dir.file("link.so"), true},  // the file it names counts
        {dir.file("group.so"), false},
        {dir.file("other.so"), false},
        {dir.file("badlink.so"), false},
        {dir.file("folder.so"), false},
        {dir.file("missing.so"), false},
        {"good.so", false},  // relative, though it exists from here
        {"", false},
        {std::string(dir.file("good.so")) + std::string(1, '\0') + "x", false},
    };
    for (const Row& row : rows) EXPECT_EQ(cvn::util::trusted_library(row.path), row.trusted) << row.path;
    fs::current_path(cwd);
    if (::geteuid() == 0) {
        dir.write("foreign.so", "x");
        ::chmod(dir.file("foreign.so").c_str(), 0755);
        ASSERT_EQ(::chown(dir.file("foreign.so").c_str(), 4242, 4242), 0);
        EXPECT_FALSE(cvn::util::trusted_library(dir.file("foreign.so")));
    }
}

}  // namespace
