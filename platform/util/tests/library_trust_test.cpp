// The trust rule for libraries named by settings: what it accepts and each
// reason it refuses, for the file and every folder on its way, as named and
// through links; and the load of what it accepts.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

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

// Libraries loaded one after another stay apart: each load is of its own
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

// A link in a safe folder that flips, while libraries load through it,
// between a good file and a copy in a folder others may write: every load
// answers the good file or nothing, never the copy.
TEST(LibraryTrust, AFlippingLinkNeverLoadsTheFileInAFolderOthersMayWrite) {
    cvn::test::TempDir dir;
    const std::string good = folder_with_library(dir, "good", 0755);
    const std::string exposed = folder_with_library(dir, "shared", 0777);
    const std::string link = dir.file("good/flip.so");
    fs::create_symlink(good, link);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        const std::string next = dir.file("good/flip.next");
        for (bool to_exposed = true; !stop; to_exposed = !to_exposed) {
            std::error_code ec;
            fs::remove(next, ec);
            fs::create_symlink(to_exposed ? exposed : good, next, ec);
            fs::rename(next, link, ec);
        }
    });
    int loads = 0;
    for (int i = 0; i < 300; ++i) {
        void* handle = cvn::util::load_trusted_library(link, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) continue;
        ++loads;
        struct link_map* map = nullptr;
        ASSERT_EQ(::dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
        EXPECT_EQ(std::string(map->l_name), good);
        EXPECT_EQ(::dlclose(handle), 0);
    }
    stop = true;
    flipper.join();
    EXPECT_GT(loads, 0) << "the good file loads whenever the link names it";
}

// A library that finds its helper beside it through RUNPATH $ORIGIN and asks
// the loader for its own file name: loaded through the rule from its own
// folder, and from a folder reached through a link (as /lib is), the helper
// is found and the name is the file's resolved path, one that names the same
// file later. Without the helper beside it, the refusal carries the loader's
// own words.
TEST(LibraryTrust, LibraryFindsWhatLiesBesideItAndKnowsItsOwnName) {
    cvn::test::TempDir dir;
    const std::string hook =
        cvn::test::install_library(dir.file("addins"), CVN_ORIGIN_HOOK, {CVN_ORIGIN_HELPER});
    fs::create_directory_symlink(dir.file("addins"), dir.file("linked"));
    const std::string alone = cvn::test::install_library(dir.file("alone"), CVN_ORIGIN_HOOK);
    const std::string helper_name = fs::path(CVN_ORIGIN_HELPER).filename().string();
    const std::string hook_name = fs::path(CVN_ORIGIN_HOOK).filename().string();
    const std::string real_hook = fs::canonical(hook).string();
    struct Case {
        const char* what;
        std::string path;
        bool loads;
    };
    const Case kCases[] = {
        {"in its own folder", hook, true},
        {"through a linked folder", dir.file("linked/" + hook_name), true},
        {"without its helper beside it", alone, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string why;
        void* handle = cvn::util::load_trusted_library(c.path, RTLD_NOW | RTLD_LOCAL, &why);
        ASSERT_EQ(handle != nullptr, c.loads) << why;
        if (handle == nullptr) {
            EXPECT_NE(why.find(helper_name), std::string::npos) << why;
            continue;
        }
        const auto startup =
            reinterpret_cast<std::int32_t (*)(std::int32_t, void*)>(::dlsym(handle, "HookStartup"));
        ASSERT_NE(startup, nullptr);
        EXPECT_EQ(startup(1, nullptr), 0);
        const auto own_file = reinterpret_cast<const char* (*)()>(::dlsym(handle, "origin_hook_file"));
        ASSERT_NE(own_file, nullptr);
        EXPECT_EQ(std::string(own_file()), real_hook);
        struct stat named {
        }, own{};
        ASSERT_EQ(::stat(own_file(), &own), 0);
        ASSERT_EQ(::stat(hook.c_str(), &named), 0);
        EXPECT_EQ(own.st_ino, named.st_ino);
        EXPECT_EQ(::dlclose(handle), 0);
    }
    std::string why;
    EXPECT_EQ(cvn::util::load_trusted_library("lib.so", RTLD_NOW, &why), nullptr);
    EXPECT_EQ(why, "lib.so: refused by the library trust rule");
    // A path that names nothing is not a refusal by the rule: it says so.
    const std::string none = dir.file("addins/none.so");
    EXPECT_EQ(cvn::util::load_trusted_library(none, RTLD_NOW, &why), nullptr);
    EXPECT_EQ(why, none + ": No such file or directory");
}

}  // namespace
