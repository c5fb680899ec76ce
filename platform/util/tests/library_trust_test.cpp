// The trust rule for libraries named by settings: what it accepts and each
// reason it refuses, for the file and every folder on its way, as named and
// through links; and the load of what it accepts.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cvn/file_owner.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/user_namespace.hpp"
#include "cvn/util/library_trust.hpp"

namespace {

namespace fs = std::filesystem;

// Another user's ids, for what only root can make.
constexpr uid_t kOtherUser = 4242;
// A group that is nobody's own: the second user's, which is also the
// primary group of other system accounts.
constexpr gid_t kSharedGid = cvn::test::kOtherGid;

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
    // A folder everyone may write and nobody may take another's entry from:
    // still anyone may put a file beside the library there.
    const std::string sticky = folder_with_library(dir, "sticky", 01777);
    const std::string below_shared = folder_with_library(dir, "open/inner", 0755);
    chmod_ok(dir.file("open"), 0777);
    const std::string other_file = dir.file("good/other.so");
    fs::copy_file(good, other_file);
    chmod_ok(other_file, 0757);
    fs::create_directories(dir.file("good/folder.so"));
    // Links: from a safe folder to a good file, to a file in a folder others
    // may write, and from a folder others may write to a good file; a link
    // to a folder others may write, naming a file below it.
    fs::create_symlink(good, dir.file("good/link.so"));
    fs::create_symlink(shared_folder, dir.file("good/to_shared.so"));
    fs::create_symlink(good, dir.file("shared/link.so"));
    fs::create_symlink(dir.file("shared"), dir.file("good/shared_folder"));
    fs::create_symlink(dir.file("sticky"), dir.file("good/sticky_folder"));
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
        {"sticky folder others may write", sticky, false},
        {"through a linked sticky folder", dir.file("good/sticky_folder/lib.so"), false},
        {"file others may write", other_file, false},
        {"folder others may write", shared_folder, false},
        {"folder above others may write", below_shared, false},
        {"link to a file in a folder others may write", dir.file("good/to_shared.so"), false},
        {"link in a folder others may write", dir.file("shared/link.so"), false},
        {"through a linked folder others may write", dir.file("good/shared_folder/lib.so"), false},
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
        // Root's sticky folder above the library's own (as /tmp above a
        // folder of the user's): nobody can take the user's folder from it.
        const std::string root_sticky = dir.file("root_sticky");
        fs::create_directories(root_sticky);
        chmod_ok(root_sticky, 01777);
        const std::string below_root_sticky = folder_with_library(dir, "root_sticky/own", 0755);
        rows.push_back({"own folder in root's sticky folder", below_root_sticky, true});
        // Group write by a group with other members than the owner.
        const std::string group_folder = folder_with_library(dir, "group", 0775);
        ASSERT_EQ(::chown(dir.file("group").c_str(), 0, kSharedGid), 0);
        const std::string group_file = dir.file("good/group.so");
        fs::copy_file(good, group_file);
        chmod_ok(group_file, 0775);
        ASSERT_EQ(::chown(group_file.c_str(), 0, kSharedGid), 0);
        fs::create_symlink(group_file, dir.file("good/to_group_file.so"));
        rows.push_back({"folder a shared group may write", group_folder, false});
        rows.push_back({"file a shared group may write", group_file, false});
        rows.push_back({"link to a file a shared group may write", dir.file("good/to_group_file.so"), false});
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

// In a user namespace that maps only the user's own id, root's folders and
// files show as the overflow id's: those that no group or others may write
// count as root's, so the user's own library below them, root's library
// and one reached through root's link load as outside; one in a folder of
// root's that everyone may write, or reached through a link there, is
// refused.
TEST(LibraryTrust, InAUserNamespaceThatMapsOnlyTheUserRootsFoldersStillCount) {
    if (!cvn::test::can_become_other_user())
        GTEST_SKIP() << "the sandbox's user needs the tests to run as root";
    const cvn::test::FolderOffShared d;
    if (!d.ok()) GTEST_SKIP() << "the working folder lies below a folder others can write";
    const auto place = [&](const std::string& folder, mode_t mode, uid_t owner) {
        fs::create_directories(d.file(folder));
        const std::string lib = d.file(folder + "/lib.so");
        fs::copy_file(CVN_TRUSTTEST_LIB, lib);
        const bool ok = ::chmod(lib.c_str(), 0755) == 0 &&
                        ::chown(lib.c_str(), owner, owner == 0 ? 0 : cvn::test::kThirdGid) == 0 &&
                        ::chmod(d.file(folder).c_str(), mode) == 0 &&
                        ::chown(d.file(folder).c_str(), owner, owner == 0 ? 0 : cvn::test::kThirdGid) == 0;
        return ok ? lib : std::string();
    };
    const uid_t me = cvn::test::kThirdUid;
    const std::string own = place("own", 0755, me);
    const std::string roots = place("roots", 0755, 0);
    const std::string open = place("open", 0777, 0);
    ASSERT_FALSE(own.empty() || roots.empty() || open.empty());
    fs::create_symlink(own, d.file("root-link.so"));
    fs::create_symlink(own, d.file("open/root-link.so"));
    const std::vector<std::pair<std::string, bool>> rows = {
        {own, true},
        {roots, true},
        {d.file("root-link.so"), true},
        {open, false},
        {d.file("open/root-link.so"), false},
    };
    const int rc = cvn::test::in_own_user_namespace(me, cvn::test::kThirdGid, [&] {
        int failures = 0;
        for (const auto& [path, trusted] : rows) {
            void* handle = cvn::util::load_trusted_library(path, RTLD_NOW | RTLD_LOCAL);
            if (cvn::util::trusted_library(path) != trusted || (handle != nullptr) != trusted) {
                std::fprintf(stderr, "%s: not %s\n", path.c_str(), trusted ? "loaded" : "refused");
                ++failures;
            }
            if (handle == nullptr) continue;
            const auto answer = reinterpret_cast<int (*)()>(::dlsym(handle, "trust_test_answer"));
            if (answer == nullptr || answer() != 42) ++failures;
            (void)::dlclose(handle);
        }
        return failures;
    });
    if (rc == cvn::test::kNoUserNamespace) GTEST_SKIP() << cvn::test::kNoUserNamespaceWhy;
    EXPECT_EQ(rc, 0) << "failed rows (told above)";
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
    EXPECT_EQ(why,
              "lib.so: refused by the library trust rule: not an absolute path; name the library by its full "
              "path");
    // A path that names nothing is not a refusal by the rule: it says so.
    const std::string none = dir.file("addins/none.so");
    EXPECT_EQ(cvn::util::load_trusted_library(none, RTLD_NOW, &why), nullptr);
    EXPECT_EQ(why, none + ": No such file or directory");
}

}  // namespace

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when the user database gives gid 0 to root alone and the group
// database lists no member for it: root's group is then root's own, as a
// user's is on systems that give every user a group of their own.
bool root_group_is_private() {
    std::ifstream passwd("/etc/passwd");
    for (std::string line; std::getline(passwd, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, ':');) f.push_back(x);
        if (f.size() > 3 && f[3] == "0" && f[2] != "0") return false;
    }
    std::ifstream group("/etc/group");
    for (std::string line; std::getline(group, line);) {
        if (line.rfind("root:", 0) == 0) return line.back() == ':';
    }
    return false;
}

}  // namespace

// Another user puts a helper of his own beside a hook in a sticky folder
// everyone may write (as /tmp), under the name of the helper the hook needs
// beside it: the hook is refused before anything of his runs, and the words
// name the folder, its owner and mode, and what would make it acceptable.
TEST(LibraryTrust, AHelperPlantedBesideAHookInASharedFolderNeverRuns) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::TempDir dir;
    chmod_ok(dir.path(), 0755);  // the second user may pass through
    const std::string drop = dir.file("drop");
    const std::string hook = cvn::test::install_library(drop, CVN_ORIGIN_HOOK);
    chmod_ok(drop, 01777);
    const std::string helper = drop + "/" + fs::path(CVN_ORIGIN_HELPER).filename().string();
    const std::string planted = read_all(CVN_PLANTED_HELPER);
    ASSERT_FALSE(planted.empty());
    ASSERT_EQ(cvn::test::as_other_user([&] {
                  std::ofstream out(helper, std::ios::binary);
                  out << planted;
                  out.close();
                  return out && ::chmod(helper.c_str(), 0755) == 0 ? 0 : 1;
              }),
              0);
    const std::string mark = dir.file("mark");
    cvn::test::ScopedEnv marking("CVN_PLANTED_MARK", mark);
    std::string why;
    void* handle = cvn::util::load_trusted_library(hook, RTLD_NOW | RTLD_LOCAL, &why);
    EXPECT_EQ(handle, nullptr);
    if (handle != nullptr) (void)::dlclose(handle);
    EXPECT_FALSE(fs::exists(mark)) << "the planted helper's constructor ran";
    for (const std::string& words :
         {hook + ": refused", "[" + drop + "]", std::string("owner root"), std::string("mode 1777"),
          std::string("every user may put files in"), std::string("to a folder of your own")})
        EXPECT_NE(why.find(words), std::string::npos) << "no \"" << words << "\" in: " << why;
    // A folder all users share stays shared: the advice never closes it.
    EXPECT_EQ(why.find("chmod"), std::string::npos) << why;
}

// A hook its user built under umask 002 (folder and file 0775) loads when
// their group is the user's own group; when the group has other members
// it is refused in words that name the group, the folder and its mode.
TEST(LibraryTrust, GroupWriteIsTheOwnersOnlyInTheirOwnGroup) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "groups of others need the tests to run as root";
    if (!root_group_is_private()) GTEST_SKIP() << "root's group has other members on this machine";
    struct Case {
        const char* what;
        gid_t group;
        bool loads;
    };
    const Case kCases[] = {
        {"the owner's own group", 0, true},
        {"a group with other members", kSharedGid, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        cvn::test::TempDir dir;
        const std::string folder = dir.file("addins");
        const mode_t old_mask = ::umask(002);
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        std::string hook;
        for (const char* lib : {CVN_ORIGIN_HELPER, CVN_ORIGIN_HOOK}) {
            hook = folder + "/" + fs::path(lib).filename().string();
            std::ofstream(hook, std::ios::binary) << read_all(lib);
            ASSERT_EQ(::chmod(hook.c_str(), 0777 & ~::umask(002)), 0);
            ASSERT_EQ(::chown(hook.c_str(), 0, c.group), 0);
        }
        ::umask(old_mask);
        ASSERT_EQ(::chown(folder.c_str(), 0, c.group), 0);
        std::string why;
        void* handle = cvn::util::load_trusted_library(hook, RTLD_NOW | RTLD_LOCAL, &why);
        EXPECT_EQ(handle != nullptr, c.loads) << why;
        if (handle != nullptr) {
            const auto command = reinterpret_cast<std::int32_t (*)()>(::dlsym(handle, "HookCommand"));
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(command(), 47);
            EXPECT_EQ(::dlclose(handle), 0);
            continue;
        }
        for (const std::string& words : {"[" + folder + "]", std::string("mode 0775"),
                                         "group " + cvn::sys::group_name(c.group), std::string("chmod g-w")})
            EXPECT_NE(why.find(words), std::string::npos) << "no \"" << words << "\" in: " << why;
    }
}

namespace {

// What another user plants as the helper a hook needs, at folder/name: the
// marking helper in a folder of his own. 0 when it was made.
int plant_helper(const std::string& folder, const std::string& name) {
    const std::string planted = read_all(CVN_PLANTED_HELPER);
    return cvn::test::as_other_user([&] {
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out << planted;
        out.close();
        return !ec && out && ::chmod((folder + "/" + name).c_str(), 0755) == 0 ? 0 : 1;
    });
}

// A copy of library in folder (made when missing, mode 0755), under name
// (its own when empty), with text written over marker, the rest of the
// marker NUL bytes; "" when the marker is not in it or text is longer.
std::string patched_copy(const std::string& library, const std::string& marker, const std::string& text,
                         const std::string& folder, std::string name = {}) {
    std::string bytes = read_all(library);
    const std::size_t at = bytes.find(marker);
    if (at == std::string::npos || text.size() > marker.size()) return {};
    bytes.replace(at, marker.size(), text + std::string(marker.size() - text.size(), '\0'));
    fs::create_directories(folder);
    const std::string copy = folder + "/" + (name.empty() ? fs::path(library).filename().string() : name);
    std::ofstream(copy, std::ios::binary) << bytes;
    ::chmod(copy.c_str(), 0755);
    return copy;
}

// A copy of the hook whose RUNPATH names a folder of the shared temporary
// folder in place of the one it was linked with.
std::string hook_with_runpath(const std::string& folder, const std::string& runpath) {
    return patched_copy(CVN_TMP_HOOK, "/tmp/cvnbuild." CVN_MARKER "/lib", runpath, folder);
}

// What a load of a hook answered: with no words, the hook (its command
// answers its helper's 7 and 40), unloaded again; else nothing, and why
// holds each of words.
void expect_load(void* handle, const std::string& why, const std::vector<std::string>& words) {
    if (words.empty()) {
        ASSERT_NE(handle, nullptr) << why;
        const auto command = reinterpret_cast<std::int32_t (*)()>(::dlsym(handle, "HookCommand"));
        EXPECT_NE(command, nullptr);
        if (command != nullptr) EXPECT_EQ(command(), 47);
        EXPECT_EQ(::dlclose(handle), 0);
        return;
    }
    EXPECT_EQ(handle, nullptr);
    if (handle != nullptr) (void)::dlclose(handle);
    for (const std::string& w : words)
        EXPECT_NE(why.find(w), std::string::npos) << "no \"" << w << "\" in: " << why;
}

}  // namespace

// The loader looks for what a hook needs in every folder of its RUNPATH
// before the system's, and a library it finds there runs its constructor
// before anything can be compared. A hook whose RUNPATH is $ORIGIN/../lib,
// lying in a folder directly inside a shared temporary folder, and one
// whose RUNPATH names a build tree since removed from the shared temporary
// folder, are refused when another user made that folder (with his helper
// in it) or could make it; the words name the entry and the folder in the
// way. The same hook with a lib folder of the user's own loads.
TEST(LibraryTrust, EveryFolderOfTheRunpathIsHeldToTheRule) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    const std::string helper = fs::path(CVN_RUNPATH_HELPER).filename().string();
    struct Case {
        const char* what;
        bool absolute;  // RUNPATH /tmp/cvnbuild.??????/lib, else $ORIGIN/../lib
        bool planted;   // the other user made the folder, his helper in it
        bool own;       // the user's own lib folder, the real helper in it
    };
    const Case kCases[] = {
        {"$ORIGIN/../lib made by another user", false, true, false},
        {"$ORIGIN/../lib missing in a shared folder", false, false, false},
        {"a removed build tree made again by another user", true, true, false},
        {"a removed build tree", true, false, false},
        {"$ORIGIN/../lib of the user's own", false, false, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        cvn::test::TempDir dir;
        chmod_ok(dir.path(), 0755);
        const std::string mark = dir.file("mark");
        cvn::test::ScopedEnv marking("CVN_PLANTED_MARK", mark);
        std::string hook;
        std::string lib;  // the folder the loader searches
        std::string entry;
        std::string removed;  // the build tree, removed at the end
        if (c.absolute) {
            char tree[] = "/tmp/cvnbuild.XXXXXX";
            ASSERT_NE(::mkdtemp(tree), nullptr);
            removed = tree;
            ASSERT_EQ(::rmdir(tree), 0);  // the build tree is gone
            lib = removed + "/lib";
            entry = lib;
            hook = hook_with_runpath(dir.file("hooks"), lib);
            ASSERT_FALSE(hook.empty());
        } else {
            // The shared folder stands for the system's temporary folder.
            const std::string shared = dir.file("shared");
            ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
            chmod_ok(shared, c.own ? 0755 : 01777);
            hook = cvn::test::install_library(shared + "/hooks", CVN_UP_HOOK);
            lib = shared + "/hooks/../lib";
            entry = "$ORIGIN/../lib";
            if (c.own) cvn::test::install_library(shared + "/lib", CVN_RUNPATH_HELPER);
        }
        if (c.planted) ASSERT_EQ(plant_helper(c.absolute ? lib : dir.file("shared/lib"), helper), 0);
        std::string why;
        void* handle = cvn::util::load_trusted_library(hook, RTLD_NOW | RTLD_LOCAL, &why);
        if (!removed.empty()) fs::remove_all(removed);
        EXPECT_FALSE(fs::exists(mark)) << "the planted helper's constructor ran";
        std::vector<std::string> words;
        if (c.planted) {
            words = {hook + ": refused", "[" + entry + "]", "[" + lib + "]", "belongs to another user"};
        } else if (!c.own) {
            words = {hook + ": refused",
                     "[" + entry + "]",
                     "[" + lib + "]",
                     "does not exist",
                     "can be written by other users",
                     "make the folder yourself, or link the library without this entry"};
        }
        expect_load(handle, why, words);
        // Nobody may take the write bits from the system's shared temporary
        // folder: the advice there is the user's own folder.
        if (c.absolute && !c.planted) {
            EXPECT_NE(why.find("the system's shared temporary folder"), std::string::npos) << why;
            EXPECT_EQ(why.find("chmod o-w"), std::string::npos) << why;
        }
    }
}

namespace {

// The folders of a case: a folder everyone may write and only root owns
// (sticky, as the system's shared temporary folder), and one of the user's
// own, both in a folder the second user may pass through.
struct Folders {
    cvn::test::TempDir dir;
    std::string shared;
    std::string open;  // root's, everyone may write it, not sticky
    std::string own;
    Folders() : shared(dir.file("shared")), open(dir.file("open")), own(dir.file("own")) {
        ::chmod(dir.path().c_str(), 0755);
        fs::create_directories(shared);
        fs::create_directories(open);
        fs::create_directories(own);
        ::chmod(shared.c_str(), 01777);
        ::chmod(open.c_str(), 0777);
        ::chmod(own.c_str(), 0755);
    }
};

// A link at path to target, owned by owner (the link itself).
int link_of(const std::string& target, const std::string& path, uid_t owner) {
    std::error_code ec;
    fs::create_directory_symlink(target, path, ec);
    if (ec) return 1;
    return ::lchown(path.c_str(), owner, owner);
}

const std::string kNeedMarker = "libcvnneed" CVN_MARKER ".so";
const std::string kMidMarker = "/tmp/cvnmid." CVN_MARKER "/lib";

}  // namespace

// A hook that the user names needs, by the loader's roads, a helper from a
// folder another user made or can make: a needed name that holds a path
// (absolute, or relative from the working folder), a RUNPATH of a library
// the hook needs beside it, a subfolder the loader tries inside a RUNPATH
// folder, a RUNPATH folder reached through a link another user owns or one
// in a folder he can write. Each is refused before any of
// his code runs, in words that name the road and the file, folder or link
// in the way; the user's own layouts of each road load.
TEST(LibraryTrust, EveryLibraryTheLoaderLoadsWithAHookIsJudgedAsTheLoaderFindsIt) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    const std::string runpath_helper = fs::path(CVN_RUNPATH_HELPER).filename().string();
    const fs::path cwd = fs::current_path();
    struct Case {
        const char* what;
        // Lays the case out; answers the hook and the words of its refusal
        // (none: it loads).
        std::function<std::string(const Folders&, std::vector<std::string>&)> lay_out;
    };
    const Case kCases[] = {
        {"a needed path into a tree another user made again",
         [](const Folders& f, std::vector<std::string>& words) {
             EXPECT_EQ(plant_helper(f.shared + "/tree", "libhelper.so"), 0);
             words = {"needed library [" + f.shared + "/tree/libhelper.so]", "[" + f.shared + "/tree]",
                      "belongs to another user"};
             return patched_copy(CVN_NEED_HOOK, kNeedMarker, f.shared + "/tree/libhelper.so",
                                 f.own + "/hooks");
         }},
        {"a needed path into a removed tree others may make",
         [](const Folders& f, std::vector<std::string>& words) {
             words = {"[" + f.shared + "/tree] does not exist", "can be written by other users",
                      "make the folder yourself"};
             return patched_copy(CVN_NEED_HOOK, kNeedMarker, f.shared + "/tree/libhelper.so",
                                 f.own + "/hooks");
         }},
        {"a relative needed path from a working folder others may write",
         [](const Folders& f, std::vector<std::string>& words) {
             EXPECT_EQ(plant_helper(f.shared + "/tree", "libhelper.so"), 0);
             fs::current_path(f.shared);
             words = {"needed library [tree/libhelper.so]", "belongs to another user"};
             return patched_copy(CVN_NEED_HOOK, kNeedMarker, "tree/libhelper.so", f.own + "/hooks");
         }},
        {"a needed path into a folder of the user's own",
         [](const Folders& f, std::vector<std::string>&) {
             (void)cvn::test::install_library(f.own + "/lib", CVN_NEED_HELPER);
             const std::string helper = f.own + "/lib/" + fs::path(CVN_NEED_HELPER).filename().string();
             return patched_copy(CVN_NEED_HOOK, kNeedMarker, helper, f.own + "/hooks");
         }},
        {"the RUNPATH of a library beside the hook, made by another user",
         [&](const Folders& f, std::vector<std::string>& words) {
             EXPECT_EQ(plant_helper(f.shared + "/build/lib", runpath_helper), 0);
             const std::string hook = cvn::test::install_library(f.own + "/hooks", CVN_MID_HOOK);
             const std::string mid =
                 patched_copy(CVN_MID_LIB, kMidMarker, f.shared + "/build/lib", f.own + "/hooks");
             words = {"library search folder [" + f.shared + "/build/lib]", "[" + mid + "]'s RUNPATH",
                      "belongs to another user"};
             return mid.empty() ? mid : hook;
         }},
        {"the RUNPATH of a library beside the hook, missing where others may make it",
         [](const Folders& f, std::vector<std::string>& words) {
             const std::string hook = cvn::test::install_library(f.own + "/hooks", CVN_MID_HOOK);
             const std::string mid =
                 patched_copy(CVN_MID_LIB, kMidMarker, f.shared + "/build/lib", f.own + "/hooks");
             words = {"[" + f.shared + "/build] does not exist", "can be written by other users"};
             return mid.empty() ? mid : hook;
         }},
        {"the RUNPATH of a library beside the hook, the user's own",
         [](const Folders& f, std::vector<std::string>&) {
             (void)cvn::test::install_library(f.own + "/lib", CVN_RUNPATH_HELPER);
             const std::string hook = cvn::test::install_library(f.own + "/hooks", CVN_MID_HOOK);
             const std::string mid = patched_copy(CVN_MID_LIB, kMidMarker, f.own + "/lib", f.own + "/hooks");
             return mid.empty() ? mid : hook;
         }},
        {"a subfolder the loader tries in a RUNPATH folder, left to another user",
         [&](const Folders& f, std::vector<std::string>& words) {
             (void)cvn::test::install_library(f.own + "/lib", CVN_RUNPATH_HELPER);
             fs::create_directories(f.own + "/lib/tls");
             EXPECT_EQ(::chown((f.own + "/lib/tls").c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
             EXPECT_EQ(plant_helper(f.own + "/lib/tls", runpath_helper), 0);
             words = {"library search folder [" + f.own + "/lib]", "folder [" + f.own + "/lib/tls]",
                      "belongs to another user"};
             return hook_with_runpath(f.own + "/hooks", f.own + "/lib");
         }},
        {"a RUNPATH folder through a link another user owns",
         [&](const Folders& f, std::vector<std::string>& words) {
             EXPECT_EQ(plant_helper(f.shared + "/his", runpath_helper), 0);
             EXPECT_EQ(link_of(f.shared + "/his", f.own + "/link", cvn::test::kOtherUid), 0);
             words = {"link [" + f.own + "/link]", "belongs to another user"};
             return hook_with_runpath(f.own + "/hooks", f.own + "/link");
         }},
        {"a RUNPATH folder through the user's link in a folder others may write",
         [](const Folders& f, std::vector<std::string>& words) {
             (void)cvn::test::install_library(f.own + "/lib", CVN_RUNPATH_HELPER);
             EXPECT_EQ(link_of(f.own + "/lib", f.open + "/link", 0), 0);
             words = {"folder [" + f.open + "]", "can be written by other users",
                      "keep the link in a folder of your own"};
             return hook_with_runpath(f.own + "/hooks", f.open + "/link");
         }},
        // Nobody but its owner and root can remove or rename a link in
        // root's sticky folder.
        {"a RUNPATH folder through the user's link in root's sticky folder",
         [](const Folders& f, std::vector<std::string>&) {
             (void)cvn::test::install_library(f.own + "/lib", CVN_RUNPATH_HELPER);
             EXPECT_EQ(link_of(f.own + "/lib", f.shared + "/link", 0), 0);
             return hook_with_runpath(f.own + "/hooks", f.shared + "/link");
         }},
        {"a RUNPATH folder through the user's link in a folder of the user's own",
         [](const Folders& f, std::vector<std::string>&) {
             (void)cvn::test::install_library(f.own + "/lib", CVN_RUNPATH_HELPER);
             EXPECT_EQ(link_of(f.own + "/lib", f.own + "/link", 0), 0);
             return hook_with_runpath(f.own + "/hooks", f.own + "/link");
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Folders f;
        const std::string mark = f.dir.file("mark");
        cvn::test::ScopedEnv marking("CVN_PLANTED_MARK", mark);
        std::vector<std::string> words;
        const std::string hook = c.lay_out(f, words);
        ASSERT_FALSE(hook.empty());
        std::string why;
        void* handle = cvn::util::load_trusted_library(hook, RTLD_NOW | RTLD_LOCAL, &why);
        fs::current_path(cwd);
        EXPECT_FALSE(fs::exists(mark)) << "the planted helper's constructor ran";
        if (!words.empty()) words.push_back(hook + ": refused by the library trust rule");
        expect_load(handle, why, words);
    }
}

// A hook needs a helper by its bare name through a RUNPATH into a folder
// another user made, and a file of that name is loaded already: the loader
// takes the loaded one only when it was loaded under that name or carries
// it as its own (SONAME); a copy without one, loaded by its path, is no
// match, the loader searches, and the hook is refused.
TEST(LibraryTrust, ALoadedLibraryStandsForANeedOnlyAsTheLoaderMatchesIt) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    const std::string helper = fs::path(CVN_SOLO_HELPER).filename().string();
    struct Case {
        const char* what;
        const char* loaded;  // the file loaded first, by its path
        bool loads;
    };
    const Case kCases[] = {
        {"a copy without a SONAME, loaded by its path", CVN_SOLO_BARE, false},
        {"the helper with its SONAME", CVN_SOLO_HELPER, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Folders f;
        const std::string mark = f.dir.file("mark");
        cvn::test::ScopedEnv marking("CVN_PLANTED_MARK", mark);
        const std::string first = cvn::test::install_library(f.own + "/first", c.loaded);
        ASSERT_EQ(fs::path(first).filename().string(), helper);
        void* loaded = ::dlopen(first.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(loaded, nullptr) << ::dlerror();
        const std::string hook = cvn::test::install_library(f.shared + "/hooks", CVN_SOLO_HOOK);
        ASSERT_EQ(plant_helper(f.shared + "/lib", helper), 0);
        std::string why;
        void* handle = cvn::util::load_trusted_library(hook, RTLD_NOW | RTLD_LOCAL, &why);
        EXPECT_FALSE(fs::exists(mark)) << "the planted helper's constructor ran";
        std::vector<std::string> words;
        if (!c.loads)
            words = {"library search folder [" + f.shared + "/hooks/../lib]", "belongs to another user"};
        expect_load(handle, why, words);
        EXPECT_EQ(::dlclose(loaded), 0);
    }
}

// Hooks linked as an auxiliary filter (-f) and as a filter (-F) of a
// filtee, with the helper they need beside them and a RUNPATH of $ORIGIN
// and a later folder: the loader searches for the filtee as for a needed
// library, past the folder that held the helper, and runs the constructor
// of what it finds. A filtee another user put in the later folder, or
// could put there, is refused and none of his code runs; the user's own
// filtee beside the hook loads (the loader never reaches the later
// folder); with no filtee where only the user can put one, the loader
// passes over an auxiliary filtee and fails a filter in its own words.
TEST(LibraryTrust, TheFilteesOfAHookAreJudgedAsTheLoaderFindsThem) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    const std::string filtee = fs::path(CVN_FILTEE).filename().string();
    struct Hook {
        const char* what;
        const char* library;
        const char* named;  // what the refusal calls the filtee
        bool filter;        // a missing filtee fails the load
    };
    const Hook kHooks[] = {
        {"an auxiliary filter", CVN_AUX_HOOK, "auxiliary filtee", false},
        {"a filter", CVN_FILTER_HOOK, "filtee", true},
    };
    enum class Answer { Loads, Refused, LoaderFails };
    struct Layout {
        const char* what;
        bool own_later;  // the later folder is the user's own, else in root's sticky folder
        bool planted;    // another user made the later folder with his filtee in it
        bool beside;     // the user's own filtee lies beside the hook
        Answer missing_aux, missing_filter;
    };
    const Layout kLayouts[] = {
        {"his filtee in the later folder", false, true, false, Answer::Refused, Answer::Refused},
        {"the later folder missing where others may make it", false, false, false, Answer::Refused,
         Answer::Refused},
        {"the user's own filtee beside the hook, his in the later folder", false, true, true, Answer::Loads,
         Answer::Loads},
        {"no filtee, the later folder the user's own", true, false, false, Answer::Loads,
         Answer::LoaderFails},
    };
    for (const Hook& h : kHooks) {
        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(std::string(h.what) + ": " + l.what);
            Folders f;
            const std::string mark = f.dir.file("mark");
            cvn::test::ScopedEnv marking("CVN_PLANTED_MARK", mark);
            const std::string later = (l.own_later ? f.own : f.shared) + "/lib";
            const std::string hook =
                patched_copy(h.library, "/tmp/cvnfilt." CVN_MARKER "/lib", later, f.own + "/hooks");
            ASSERT_FALSE(hook.empty());
            (void)cvn::test::install_library(f.own + "/hooks", CVN_ORIGIN_HELPER);
            if (l.beside) (void)cvn::test::install_library(f.own + "/hooks", CVN_FILTEE);
            if (l.planted) ASSERT_EQ(plant_helper(later, filtee), 0);
            std::string why;
            void* handle = cvn::util::load_trusted_library(hook, RTLD_NOW | RTLD_LOCAL, &why);
            EXPECT_FALSE(fs::exists(mark)) << "the planted filtee's constructor ran";
            std::vector<std::string> words;
            switch (h.filter ? l.missing_filter : l.missing_aux) {
                case Answer::Loads:
                    break;
                case Answer::Refused:
                    words = {hook + ": refused by the library trust rule",
                             std::string(h.named) + " [" + filtee + "] of the library",
                             "library search folder [" + later + "]", "entry [" + later + "] of its RUNPATH"};
                    words.push_back(l.planted ? "belongs to another user" : "does not exist");
                    break;
                case Answer::LoaderFails:
                    words = {filtee, "cannot open shared object file"};
                    EXPECT_EQ(why.find("refused"), std::string::npos) << why;
                    break;
            }
            expect_load(handle, why, words);
        }
    }
}

// Runs a child program with no input (the module child waits for the end
// of it before it unloads) and answers its exit status, or -1; its
// standard error goes to the file errors names, when given.
int run_without_input(const std::vector<std::string>& argv, const std::string& errors = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int st = 0;
    if (spawned != 0 || ::waitpid(pid, &st, 0) < 0) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A program started with LD_LIBRARY_PATH naming a folder (or, by an empty
// entry, the working folder) where another user planted the helper a hook
// needs by its bare name: the loader looks there before the hook's own
// RUNPATH, so the hook is refused and nothing planted runs, in words that
// name the entry and what helps: to remove the entry, or to make the folder
// one only its owner can write (for an empty entry, which no folder can be
// made for: to work in a folder of one's own), never to link or move the
// library; an entry naming the user's own folder loads. The child program starts
// with the variable, as the loader reads it only then.
TEST(LibraryTrust, TheFoldersOfLdLibraryPathAreJudgedAsTheLoaderSearchesThem) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    const std::string helper = fs::path(CVN_SOLO_HELPER).filename().string();
    struct Case {
        const char* what;
        const char* entries;  // "<shared>" and "<own>" stand for the folders
        bool from_shared;     // the child works in the shared folder
        bool loads;
        std::vector<std::string> words;  // of the refusal, "<shared>" standing for the folder
    };
    const Case kCases[] = {
        {"a folder another user made",
         "<own>/none:<shared>/lib",
         false,
         false,
         {"library search folder [<shared>/lib] (entry [<shared>/lib] of LD_LIBRARY_PATH)",
          "belongs to another user"}},
        {"an empty entry, with the working folder one others may write",
         "<own>/none::",
         true,
         false,
         {"library search folder [<shared>] (entry [] of LD_LIBRARY_PATH)", "folder [<shared>] (",
          "mode 1777", "can be written by other users",
          ": remove the empty entry from LD_LIBRARY_PATH (it stands for the working folder), or run the "
          "program from a folder of your own"}},
        {"a folder missing where others may make it",
         "<shared>/none",
         false,
         false,
         {"library search folder [<shared>/none] (entry [<shared>/none] of LD_LIBRARY_PATH)",
          "[<shared>/none] does not exist, and folder [<shared>] (",
          ": make the folder yourself, or remove this entry from LD_LIBRARY_PATH"}},
        {"a folder of root's that others can write",
         "<open>",
         false,
         false,
         {"library search folder [<open>] (entry [<open>] of LD_LIBRARY_PATH)", "mode 0777",
          "; make it writable by its owner alone (chmod o-w), or remove this entry from LD_LIBRARY_PATH"}},
        {"a folder of the user's own", "<own>/lib", false, true, {}},
    };
    const fs::path cwd = fs::current_path();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Folders f;
        const std::string mark = f.dir.file("mark");
        cvn::test::ScopedEnv marking("CVN_PLANTED_MARK", mark);
        (void)cvn::test::install_library(f.own + "/lib", CVN_SOLO_HELPER);
        const std::string hook = cvn::test::install_library(f.own + "/hooks", CVN_SOLO_HOOK);
        ASSERT_EQ(plant_helper(f.shared + "/lib", helper), 0);
        ASSERT_EQ(plant_helper(f.shared, helper), 0);
        ASSERT_EQ(plant_helper(f.open, helper), 0);
        const std::pair<std::string, std::string> kTokens[] = {
            {"<shared>", f.shared}, {"<open>", f.open}, {"<own>", f.own}};
        std::string entries = c.entries;
        for (const auto& [token, folder] : kTokens)
            for (std::size_t at; (at = entries.find(token)) != std::string::npos;)
                entries.replace(at, token.size(), folder);
        cvn::test::ScopedEnv searching("LD_LIBRARY_PATH", entries);
        if (c.from_shared) fs::current_path(f.shared);
        // 0: loaded and unloaded; 4: refused.
        const std::string errors = f.dir.file("errors");
        const int status = run_without_input({CVN_MODCHILD, "load-checked", hook}, errors);
        fs::current_path(cwd);
        EXPECT_FALSE(fs::exists(mark)) << "the planted helper's constructor ran";
        EXPECT_EQ(status, c.loads ? 0 : 4);
        const std::string why = read_all(errors);
        for (std::string w : c.words) {
            for (const auto& [token, folder] : kTokens)
                for (std::size_t at; (at = w.find(token)) != std::string::npos;)
                    w.replace(at, token.size(), folder);
            EXPECT_NE(why.find(w), std::string::npos) << "no \"" << w << "\" in: " << why;
        }
        // The loader searches LD_LIBRARY_PATH before the library's RUNPATH:
        // neither a library linked anew nor one moved elsewhere takes an
        // entry away.
        EXPECT_EQ(why.find("link the library"), std::string::npos) << why;
        EXPECT_EQ(why.find("move the library"), std::string::npos) << why;
    }
}
