// The trust rule for libraries named by settings: what it accepts and each
// reason it refuses, for the file and every folder on its way, as named and
// through links; and the load of what it accepts.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cvn/test/support.hpp"
#include "cvn/util/library_trust.hpp"

namespace {

namespace fs = std::filesystem;

// Another user's ids, for what only root can make.
constexpr uid_t kOtherUser = 4242;

void chmod_ok(const std::string& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A folder of the temporary folder, with the library copied into it.
std::string folder_with_library(const cvn::test::TempDir& dir, const std::string& folder, mode_t mode) {
    fs::create_directories(dir.file(folder));
    const std::string lib = dir.file(folder + "/lib.so");
    fs::copy_file(CVN_TRUSTTEST_LIB, lib, fs::copy_options::overwrite_existing);
    ::chmod(lib.c_str(), 0755);
    ::chmod(dir.file(folder).c_str(), mode);
    return lib;
}

// Each row is a path to the test library under some file mode, folder mode
// or link; the rule's answer is the same for the check and for the load.
TEST(LibraryTrust, FileAndFolderModesAndLinks) {
    cvn::test::TempDir dir;
    const bool root = ::geteuid() == 0;
    const std::string good = folder_with_library(dir, "good", 0755);
    const std::string shared_folder = folder_with_library(dir, "shared", 0777);
    const std::string group_folder = folder_with_library(dir, "group", 0775);
    // A folder everyone may write but nobody may take another's entry from.
    const std::string sticky = folder_with_library(dir, "sticky", 01777);
    const std::string below_shared = folder_with_library(dir, "open/inner", 0755);
    chmod_ok(dir.file("open"), 0777);
    const std::string group_file = dir.file("good/group.so");
    const std::string other_file = dir.file("good/other.so");
    fs::copy_file(good, group_file);
    fs::copy_file(good, other_file);
    chmod_ok(group_file, 0775);
    chmod_ok(other_file, 0757);
    fs::create_directories(dir.file("good/folder.so"));
    // Links: from a safe folder to a good file, to a file in a folder others
    // may write, and from a folder others may write to a good file; a link
    // to a folder others may write, naming a file below it.
    fs::create_symlink(good, dir.file("good/link.so"));
    fs::create_symlink(shared_folder, dir.file("good/to_shared.so"));
    fs::create_symlink(good, dir.file("shared/link.so"));
    fs::create_symlink(dir.file("shared"), dir.file("good/shared_folder"));
    fs::create_symlink(group_file, dir.file("good/to_group_file.so"));
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.file("good"));
    struct Row {
        const char* what;
        std::string path;
        bool trusted;
    };
    std::vector<Row> rows = {
        {"own file in own folder", good, true},
        {"link in a safe folder to a good file", dir.file("good/link.so"), true},
        // Only root's sticky folder counts: another's may be emptied by them.
        {"sticky folder of root", sticky, root},
        {"file others may write", other_file, false},
        {"file its group may write", group_file, false},
        {"folder others may write", shared_folder, false},
        {"folder its group may write", group_folder, false},
        {"folder above others may write", below_shared, false},
        {"link to a file in a folder others may write", dir.file("good/to_shared.so"), false},
        {"link in a folder others may write", dir.file("shared/link.so"), false},
        {"through a linked folder others may write", dir.file("good/shared_folder/lib.so"), false},
        {"link to a file its group may write", dir.file("good/to_group_file.so"), false},
        {"a folder", dir.file("good/folder.so"), false},
        {"missing file", dir.file("good/missing.so"), false},
        {"relative path, though it exists from here", "lib.so", false},
        {"empty path", "", false},
        {"NUL inside", good + std::string(1, '\0') + "x", false},
    };
    if (root) {
        const std::string foreign_file = dir.file("good/foreign.so");
        fs::copy_file(good, foreign_file);
        ASSERT_EQ(::chown(foreign_file.c_str(), kOtherUser, kOtherUser), 0);
        const std::string foreign_folder = folder_with_library(dir, "foreign", 0755);
        ASSERT_EQ(::chown(dir.file("foreign").c_str(), kOtherUser, kOtherUser), 0);
        // A sticky folder everyone may write is safe only when root owns it.
        const std::string foreign_sticky = folder_with_library(dir, "foreign_sticky", 01777);
        ASSERT_EQ(::chown(dir.file("foreign_sticky").c_str(), kOtherUser, kOtherUser), 0);
        rows.push_back({"file of another user", foreign_file, false});
        rows.push_back({"folder of another user", foreign_folder, false});
        rows.push_back({"sticky folder of another user", foreign_sticky, false});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(cvn::util::trusted_library(row.path), row.trusted);
        void* handle = cvn::util::load_trusted_library(row.path, RTLD_NOW | RTLD_LOCAL);
        EXPECT_EQ(handle != nullptr, row.trusted);
        if (handle == nullptr) continue;
        const auto answer = reinterpret_cast<int (*)()>(::dlsym(handle, "trust_test_answer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        EXPECT_EQ(::dlclose(handle), 0);
    }
    fs::current_path(cwd);
}

// Libraries loaded one after another through their descriptors stay apart,
// though the descriptor numbers come round again: each load is of its own
// file, and a library loaded twice is one object.
TEST(LibraryTrust, LoadsEachCheckedFileAsItsOwnObject) {
    cvn::test::TempDir dir;
    const std::string a = folder_with_library(dir, "a", 0755);
    const std::string b = folder_with_library(dir, "b", 0755);
    void* first = cvn::util::load_trusted_library(a, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(first, nullptr);
    void* second = cvn::util::load_trusted_library(b, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "the second copy is a file of its own";
    void* again = cvn::util::load_trusted_library(a, RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(again, first) << "the same file is the same object";
    // The file as its own path names it is the one loaded.
    void* by_name = ::dlopen(b.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(by_name, second);
    for (void* h : {first, second, again, by_name})
        if (h != nullptr) EXPECT_EQ(::dlclose(h), 0);
}

}  // namespace
