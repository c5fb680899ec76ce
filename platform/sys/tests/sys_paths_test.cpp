// Path mapping, the Windows directory and the user's own folder for named
// objects.
#include "cvn/sys_paths.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/user_namespace.hpp"
#include "cvnsys_machine.h"

using cvn::sys::map_path;

TEST(MapPath, TranslatesSeparatorsAndDrives) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"\\PEVRA\\bin\\corvane.cfg", "/PEVRA/bin/corvane.cfg"},
        {"C:\\PEVRA\\bin", "/PEVRA/bin"},
        {"c:/PEVRA/bin", "/PEVRA/bin"},
        {"D:relative\\x.txt", "relative/x.txt"},
        {"a\\b/c", "a/b/c"},
        {"", ""},
        {"C:", ""},
        {"1:\\x", "1:/x"},  // not a drive letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(map_path(c.in), c.want);
    }
}

TEST(MapPath, FallsBackToCaseInsensitiveMatch) {
    cvn::test::TempDir d;
    d.write("Pevra/Bin/Corvane.CFG", "x");
    const std::string root = d.path();
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {root + "\\PEVRA\\BIN\\corvane.cfg", root + "/Pevra/Bin/Corvane.CFG"},
        {"C:" + root + "\\pevra\\bin\\CORVANE.cfg", root + "/Pevra/Bin/Corvane.CFG"},
        {root + "/Pevra/Bin/Corvane.CFG", root + "/Pevra/Bin/Corvane.CFG"},
        // a missing component keeps itself and everything after it as written
        {root + "\\pevra\\missing\\Bin", root + "/Pevra/missing/Bin"},
        {root + "\\pevra\\bin\\new.cfg", root + "/Pevra/Bin/new.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(map_path(c.in), c.want);
    }
}

namespace {

std::string machine() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Mode bits and owner of a folder, or nullopt when it is not one.
std::optional<std::pair<mode_t, uid_t>> folder_facts(const std::string& path) {
    struct stat sb;
    if (::lstat(path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return std::nullopt;
    return std::make_pair(sb.st_mode & 07777, sb.st_uid);
}

}  // namespace

// The runtime folder is $XDG_RUNTIME_DIR only when that is the user's own
// and open to nobody else; anything else falls back to a folder under the
// home named for the machine. Either way the folder used is owner-only.
TEST(UserRuntimeFolder, TakesXdgRuntimeDirOnlyWhenItIsTheUsersAlone) {
    struct Case {
        const char* name;
        const char* xdg;  // nullptr: unset; else a name under the test folder
        mode_t mode;
        bool other_owner;  // chowned to the second user (needs root)
        bool want_xdg;
    };
    const Case kCases[] = {
        {"own, 0700", "xdg", 0700, false, true},
        {"own, open to the group and others", "xdg", 0755, false, false},
        {"own, writable by everyone", "xdg", 01777, false, false},
        {"another user's, 0700", "xdg", 0700, true, false},
        {"missing", "nowhere", 0, false, false},
        {"unset", nullptr, 0, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.other_owner && !cvn::test::can_become_other_user()) {
            std::printf("skipped (%s): another user's folder needs the tests to run as root\n", c.name);
            continue;
        }
        cvn::test::TempDir d;
        ASSERT_EQ(::mkdir(d.file("home").c_str(), 0700), 0);
        if (c.mode != 0) {
            ASSERT_EQ(::mkdir(d.file(c.xdg).c_str(), 0700), 0);
            ASSERT_EQ(::chmod(d.file(c.xdg).c_str(), c.mode), 0);
            if (c.other_owner) {
                ASSERT_EQ(::chown(d.file(c.xdg).c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
            }
        }
        cvn::test::ScopedEnv home("HOME", d.file("home"));
        cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR",
                                 c.xdg != nullptr ? std::optional<std::string>(d.file(c.xdg)) : std::nullopt);
        const cvn::sys::UserFolder f = cvn::sys::user_runtime_folder();
        ASSERT_TRUE(f.usable()) << cvn::sys::folder_problem(f);
        const std::string want =
            c.want_xdg ? d.file(c.xdg) + "/corvane" : d.file("home/.corvane/run." + machine());
        EXPECT_EQ(f.path, want);
        EXPECT_EQ(f.named_by, c.want_xdg ? "XDG_RUNTIME_DIR" : "HOME");
        EXPECT_EQ(folder_facts(want), std::make_optional(std::make_pair(mode_t{0700}, ::geteuid())));
        if (!c.want_xdg && c.mode != 0) {
            EXPECT_FALSE(folder_facts(d.file(std::string(c.xdg) + "/corvane"))) << "nothing made in it";
        }
    }
}

// A place that cannot be used is never replaced by a shared one: the answer
// names the file or folder in the way and the variable that led there.
TEST(UserRuntimeFolder, NamesTheFolderInTheWay) {
    struct Case {
        const char* name;
        const char* home;      // under the test folder
        const char* file;      // made as a plain file, when set
        const char* squatted;  // made first by the second user, when set (root only)
        const char* open;      // made by the user, writable by everyone, when set
        const char* in_the_way;
        int error;
    };
    const std::string run = "home/.corvane/run." + machine();
    const Case kCases[] = {
        {"missing home", "gone", nullptr, nullptr, nullptr, "gone", ENOENT},
        {"home is a file", "home", "home", nullptr, nullptr, "home", ENOTDIR},
        {"run folder is a file", "home", run.c_str(), nullptr, nullptr, run.c_str(), ENOTDIR},
        {"run folder made by another user", "home", nullptr, run.c_str(), nullptr, run.c_str(), EACCES},
        {".corvane writable by everyone", "home", nullptr, nullptr, "home/.corvane", "home/.corvane", EACCES},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.squatted != nullptr && !cvn::test::can_become_other_user()) {
            std::printf("skipped (%s): another user's folder needs the tests to run as root\n", c.name);
            continue;
        }
        cvn::test::TempDir d;
        if (c.file == nullptr || std::string(c.file) != "home") {
            ASSERT_EQ(::mkdir(d.file("home").c_str(), 0700), 0);
            ASSERT_EQ(::mkdir(d.file("home/.corvane").c_str(), 0700), 0);
        }
        if (c.file != nullptr) d.write(c.file, "x");
        if (c.squatted != nullptr) {
            ASSERT_EQ(::mkdir(d.file(c.squatted).c_str(), 0777), 0);
            ASSERT_EQ(::chown(d.file(c.squatted).c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
        }
        if (c.open != nullptr) ASSERT_EQ(::chmod(d.file(c.open).c_str(), 0777), 0);
        cvn::test::ScopedEnv home("HOME", d.file(c.home));
        cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
        const cvn::sys::UserFolder f = cvn::sys::user_runtime_folder();
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.in_the_way, d.file(c.in_the_way));
        const std::string text = cvn::sys::folder_problem(f);
        EXPECT_NE(text.find("[" + d.file(c.in_the_way) + "]"), std::string::npos) << text;
        EXPECT_NE(text.find("HOME"), std::string::npos) << text;
        std::string path;
        EXPECT_EQ(cvn::sys::named_object_path("MODSHMEM", path), c.error);
    }
}

// A home the user cannot write (as root, tried by the second user in a
// child, since root writes anywhere): the folder in the way is the home.
TEST(UserRuntimeFolder, AReadOnlyHomeIsNamed) {
    cvn::test::TempDir d;
    const std::string home = d.file("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    cvn::test::ScopedEnv h("HOME", home);
    cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    auto check = [&] {
        const cvn::sys::UserFolder f = cvn::sys::user_runtime_folder();
        if (f.usable()) return 1;
        if (f.error != EACCES) return 2;
        if (f.in_the_way != home) return 3;
        if (cvn::sys::folder_problem(f).find("[" + home + "] Permission denied") == std::string::npos)
            return 4;
        return 0;
    };
    if (cvn::test::can_become_other_user()) {
        ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);  // the second user may pass through
        EXPECT_EQ(cvn::test::as_other_user(check), 0);
    } else {
        ASSERT_EQ(::chmod(home.c_str(), 0555), 0);
        EXPECT_EQ(check(), 0);
    }
}

// The Windows directory: $WINDIR, else <home>/.corvane, the home coming from
// $HOME or, without it, the password database; a user whose database home
// is missing (the second user's is /nonexistent) uses the runtime folder
// when it has one of its own, and otherwise is told which home failed.
TEST(WindowsFolder, FollowsWindirThenHomeThenThePasswordDatabase) {
    cvn::test::TempDir d;
    {
        cvn::test::ScopedEnv w("WINDIR", d.file("win"));
        EXPECT_EQ(cvn::sys::windows_folder().path, d.file("win"));
        EXPECT_EQ(cvn::sys::windows_dir(), "") << "a missing folder is given to no reader";
        EXPECT_EQ(cvn::sys::windows_folder().error, ENOENT) << "a missing WINDIR is named";
        EXPECT_EQ(cvn::sys::windows_folder().named_by, "WINDIR");
    }
    cvn::test::ScopedEnv w("WINDIR", std::nullopt);
    {
        cvn::test::ScopedEnv h("HOME", d.path());
        const cvn::sys::UserFolder f = cvn::sys::windows_folder();
        EXPECT_TRUE(f.usable());
        EXPECT_EQ(f.path, d.file(".corvane"));
        EXPECT_EQ(f.named_by, "HOME");
        EXPECT_EQ(folder_facts(d.file(".corvane")),
                  std::make_optional(std::make_pair(mode_t{0700}, ::geteuid())));
    }
    if (!cvn::test::can_become_other_user()) {
        std::printf("skipped: a user without a home needs the tests to run as root\n");
        return;
    }
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    const std::string xdg = d.file("xdg");
    ASSERT_EQ(::mkdir(xdg.c_str(), 0700), 0);
    ASSERT_EQ(::chown(xdg.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
    cvn::test::ScopedEnv h("HOME", std::nullopt);
    {
        cvn::test::ScopedEnv x("XDG_RUNTIME_DIR", xdg);
        EXPECT_EQ(cvn::test::as_other_user([&] {
                      const cvn::sys::UserFolder f = cvn::sys::windows_folder();
                      return f.usable() && f.path == xdg + "/corvane" && f.named_by == "XDG_RUNTIME_DIR" ? 0
                                                                                                         : 1;
                  }),
                  0);
    }
    cvn::test::ScopedEnv x("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(cvn::test::as_other_user([] {
                  const cvn::sys::UserFolder f = cvn::sys::windows_folder();
                  if (f.usable() || f.error != ENOENT) return 1;
                  const std::string text = cvn::sys::folder_problem(f);
                  return text.find("[/nonexistent]") != std::string::npos &&
                                 text.find("the password database") != std::string::npos
                             ? 0
                             : 2;
              }),
              0);
}

// A home others can write (HOME=/tmp, a shared folder): a .corvane that
// another user made there first, or a link of theirs in its place, is not
// taken as the user's settings folder, nor is a folder open to others;
// the words name the folder, its owner and mode, and the variable. The
// runtime folder below it is refused with it. A .corvane of the user's own
// in such a home is used. A refused folder gives no path to its readers.
// Another user's own home, reached with his HOME kept (sudo -E), is not
// his to remove: the words say to use one's own HOME or WINDIR instead.
TEST(WindowsFolder, ASettingsFolderAnotherUserCouldChangeIsRefusedWithItsOwner) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    struct Case {
        const char* name;
        mode_t home_mode;
        bool others_corvane;    // the second user makes .corvane (0700) first
        bool others_link;       // the second user puts a link to a folder of the user's as .corvane
        mode_t own_mode;        // else the user's own .corvane, with this mode
        const char* words;      // "" when usable
        bool his_home = false;  // the home is the second user's own
    };
    const Case kCases[] = {
        {"another's in a sticky shared home", 01777, true, false, 0, "remove it (its owner or root can)"},
        {"another's in a shared home", 0777, true, false, 0, "belongs to nobody"},
        {"another's link in a sticky shared home", 01777, false, true, 0, "is a link of nobody"},
        {"own, open to all", 0700, false, false, 0777, "mode 0777"},
        {"own, in a sticky shared home", 01777, false, false, 0700, ""},
        {"another's in his own home (sudo -E)", 0755, true, false, 0,
         "it lies in nobody's own home, not yours; use your own HOME (with sudo, sudo -H), or set WINDIR",
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::TempDir d;
        const std::string home = d.file("home");
        const std::string corvane = home + "/.corvane";
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(home.c_str(), c.home_mode), 0);
        if (c.his_home) ASSERT_EQ(::chown(home.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
        ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
        if (c.others_corvane || c.others_link) {
            ASSERT_EQ(::mkdir(d.file("mine").c_str(), 0700), 0);
            const std::string target = d.file("mine");
            ASSERT_EQ(cvn::test::as_other_user([&] {
                          return c.others_link ? ::symlink(target.c_str(), corvane.c_str())
                                               : ::mkdir(corvane.c_str(), 0700);
                      }),
                      0);
        } else {
            ASSERT_EQ(::mkdir(corvane.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(corvane.c_str(), c.own_mode), 0);
        }
        cvn::test::ScopedEnv w("WINDIR", std::nullopt);
        cvn::test::ScopedEnv h("HOME", home);
        cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
        const cvn::sys::UserFolder f = cvn::sys::windows_folder();
        std::string path;
        const cvn::sys::UserFolder runtime = cvn::sys::user_runtime_folder();
        if (*c.words == '\0') {
            EXPECT_TRUE(f.usable()) << cvn::sys::folder_problem(f);
            EXPECT_EQ(f.path, corvane);
            EXPECT_EQ(cvn::sys::windows_dir(), corvane);
            EXPECT_TRUE(runtime.usable()) << cvn::sys::folder_problem(runtime);
            continue;
        }
        EXPECT_EQ(cvn::sys::windows_dir(), "") << "a refused folder is given to no reader";
        char buf[512] = "x";
        CvnSdStatus st{};
        EXPECT_EQ(CvnSdHomePathGet(&st, sizeof buf, buf), CVNSD_HOME_PATH);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(st.syserr, static_cast<std::uint32_t>(EACCES));
        EXPECT_EQ(f.error, EACCES);
        EXPECT_EQ(f.in_the_way, corvane);
        const std::string text = cvn::sys::folder_problem(f);
        for (const std::string& words : {"[" + corvane + "]", std::string(c.words), std::string("HOME")})
            EXPECT_NE(text.find(words), std::string::npos) << "no \"" << words << "\" in: " << text;
        if (c.his_home) EXPECT_EQ(text.find("remove it"), std::string::npos) << text;
        EXPECT_EQ(runtime.error, EACCES);
        EXPECT_EQ(cvn::sys::folder_problem(runtime), text);
    }
}

// A home the user cannot write, or one that is missing, is named with the
// variable to change and what to do, in the words the start of a program
// shows first.
TEST(WindowsFolder, AHomeThatCannotHoldTheFolderSaysWhatToChange) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    const std::string read_only = d.file("read-only");
    ASSERT_EQ(::mkdir(read_only.c_str(), 0755), 0);  // root's: the second user cannot write it
    for (const std::string& home : {read_only, d.file("missing")}) {
        SCOPED_TRACE(home);
        cvn::test::ScopedEnv w("WINDIR", std::nullopt);
        cvn::test::ScopedEnv h("HOME", home);
        cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(cvn::test::as_other_user([&] {
                      const cvn::sys::UserFolder f = cvn::sys::windows_folder();
                      const std::string text = cvn::sys::folder_problem(f);
                      if (f.usable() || !cvn::sys::windows_dir().empty()) return 1;
                      for (const std::string& words : {"[" + home + "] ", std::string("set HOME to one"),
                                                       std::string("(the folder comes from HOME)")})
                          if (text.find(words) == std::string::npos) return 2;
                      return 0;
                  }),
                  0);
    }
}

// $WINDIR names the settings folder as it stands: one of another user's is
// refused with its owner named, though the user may write it.
TEST(WindowsFolder, AWindirOfAnotherUserIsRefused) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::TempDir d;
    const std::string win = d.file("win");
    ASSERT_EQ(::mkdir(win.c_str(), 0777), 0);
    ASSERT_EQ(::chown(win.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
    cvn::test::ScopedEnv w("WINDIR", win);
    const cvn::sys::UserFolder f = cvn::sys::windows_folder();
    EXPECT_EQ(f.error, EACCES);
    const std::string text = cvn::sys::folder_problem(f);
    for (const std::string& words :
         {"[" + win + "]", std::string("belongs to nobody"), std::string("WINDIR")})
        EXPECT_NE(text.find(words), std::string::npos) << "no \"" << words << "\" in: " << text;
}

namespace {

// What a child prints when a check fails, and the check's number.
int check_failed(int step, const std::string& text) {
    std::fprintf(stderr, "step %d: %s\n", step, text.c_str());
    return step;
}

// Checks, in the process that runs it, that the Windows directory is
// `folder`, read but not written: its path goes to every reader, the write
// error is `error`, and the words name the folder and hold each of `words`
// and none of `never`. 0, or the number of the check that failed.
int read_not_written(const std::string& folder, int error, const std::vector<std::string>& words,
                     const std::vector<std::string>& never) {
    const cvn::sys::UserFolder f = cvn::sys::windows_folder();
    if (!f.usable()) return check_failed(1, cvn::sys::folder_problem(f));
    if (f.path != folder || cvn::sys::windows_dir() != folder) return check_failed(2, f.path);
    if (f.writable() || f.write_error != error) return check_failed(3, std::to_string(f.write_error));
    const std::string text = cvn::sys::folder_write_problem(f);
    if (text.find("[" + folder + "] ") != 0) return check_failed(4, text);
    for (const std::string& w : words)
        if (text.find(w) == std::string::npos) return check_failed(5, text);
    for (const std::string& w : never)
        if (text.find(w) != std::string::npos) return check_failed(6, text);
    return 0;
}

}  // namespace

// A settings folder that only the user or root can change is read, though
// the user cannot write it: the user's own .corvane made read-only (0500),
// a site folder of root's named by WINDIR, and a home mounted read-only.
// Only writes to it fail, and the words say why and what would mend it,
// never "remove it" for a folder of root's.
TEST(WindowsFolder, AFolderOnlyTheUserOrRootCanChangeIsReadNotWritten) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    {
        SCOPED_TRACE("the user's own .corvane, 0500");
        cvn::test::UserHome home(cvn::test::kOtherUid, cvn::test::kOtherGid);
        ASSERT_TRUE(home.ok());
        const std::string corvane = home.file(".corvane");
        ASSERT_EQ(::mkdir(corvane.c_str(), 0500), 0);
        ASSERT_EQ(::chown(corvane.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
        cvn::test::ScopedEnv w("WINDIR", std::nullopt);
        cvn::test::ScopedEnv h("HOME", home.path());
        EXPECT_EQ(cvn::test::as_other_user([&] {
                      return read_not_written(corvane, EACCES,
                                              {"mode 0500", "chmod u+w", "(the folder comes from HOME)"},
                                              {"remove it"});
                  }),
                  0);
    }
    {
        SCOPED_TRACE("a site folder of root's, 0755, named by WINDIR");
        const std::string site = d.file("site");
        ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
        cvn::test::ScopedEnv w("WINDIR", site);
        EXPECT_EQ(cvn::test::as_other_user([&] {
                      return read_not_written(site, EACCES, {"is root's", "owner root", "ask root", "WINDIR"},
                                              {"remove it", "chmod"});
                  }),
                  0);
    }
    {
        SCOPED_TRACE("a home mounted read-only");
        const std::string home = d.file("ro-home");
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((home + "/.corvane").c_str(), 0700), 0);
        cvn::test::ScopedEnv w("WINDIR", std::nullopt);
        cvn::test::ScopedEnv h("HOME", home);
        const int rc = cvn::test::on_read_only_mount(home, [&] {
            return read_not_written(home + "/.corvane", EROFS, {"read-only file system", "set WINDIR"},
                                    {"remove it", "chmod"});
        });
        if (rc == cvn::test::kNoSmallDisk) {
            std::printf("skipped (read-only mount): no mount namespace here\n");
        } else {
            EXPECT_EQ(rc, 0);
        }
    }
}

// A settings folder others can write is refused, and the advice fits the
// folder: an ACL entry of the user's own folder is named with what removes
// it; a folder of root's is never the user's to remove or chmod, and the
// system's shared temporary folder is never to be closed to others.
TEST(WindowsFolder, AFolderOthersCanWriteIsRefusedWithAdviceThatFits) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    const auto refused = [](const std::string& folder, const std::vector<std::string>& words,
                            const std::vector<std::string>& never) {
        const cvn::sys::UserFolder f = cvn::sys::windows_folder();
        if (f.usable() || f.error != EACCES) return check_failed(1, f.path);
        if (!cvn::sys::windows_dir().empty()) return check_failed(2, "given to readers");
        const std::string text = cvn::sys::folder_problem(f);
        if (text.find("[" + folder + "] ") != 0) return check_failed(3, text);
        for (const std::string& w : words)
            if (text.find(w) == std::string::npos) return check_failed(4, text);
        for (const std::string& w : never)
            if (text.find(w) != std::string::npos) return check_failed(5, text);
        return 0;
    };
    {
        SCOPED_TRACE("the user's own, 0700, with an ACL entry that lets the second user write");
        const std::string own = d.file("own");
        ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
        // owner rwx, user 65534 rwx, owning group ---, mask rwx, others ---
        const std::vector<std::uint8_t> acl = cvn::test::hex(
            "02 00 00 00 01 00 07 00 ff ff ff ff 02 00 07 00 fe ff 00 00 04 00 00 00 ff ff ff ff"
            " 10 00 07 00 ff ff ff ff 20 00 00 00 ff ff ff ff");
        if (::setxattr(own.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            std::printf("skipped (ACL entry): no ACLs on this file system\n");
        } else {
            cvn::test::ScopedEnv w("WINDIR", own);
            EXPECT_EQ(refused(own,
                              {"user nobody through its access ACL", "setfacl -x",
                               "(the folder comes from WINDIR)"},
                              {"chmod"}),
                      0);
        }
    }
    struct Case {
        const char* name;
        mode_t mode;
        std::vector<std::string> words;
    };
    const Case kCases[] = {
        {"root's, sticky and open to all (as /tmp is)",
         01777,
         {"every user may put files in", "set WINDIR to a folder of your own"}},
        {"root's, open to all", 0777, {"writable by other users", "ask root"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string site = d.file(std::to_string(c.mode));
        ASSERT_EQ(::mkdir(site.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(site.c_str(), c.mode), 0);
        cvn::test::ScopedEnv w("WINDIR", site);
        EXPECT_EQ(cvn::test::as_other_user([&] {
                      return refused(site, c.words, {"remove it", "chmod"});
                  }),
                  0);
    }
}

namespace {

// Makes the folder name in d with mode and owner (with the second user, his
// group; with root, root's).
bool make_folder(const cvn::test::TempDir& d, const std::string& name, mode_t mode, uid_t owner) {
    const std::string path = d.file(name);
    return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), mode) == 0 &&
           ::chown(path.c_str(), owner, owner == 0 ? 0 : cvn::test::kOtherGid) == 0;
}

// The ways to a folder that the tests of the folders above it take, made
// in d: "theirs" (the second user's, 0755), "open" (root's, 0777), "sticky"
// (root's, 1777) and "mine" (root's, 0755), each holding a folder `leaf` of
// root's with leaf_mode; and the links "their-link" (the second user's)
// and "root-link" to "mine". False when one cannot be made.
bool make_ways(const cvn::test::TempDir& d, const std::string& leaf, mode_t leaf_mode) {
    const std::pair<const char*, std::pair<mode_t, uid_t>> above[] = {
        {"theirs", {0755, cvn::test::kOtherUid}},
        {"open", {0777, 0}},
        {"sticky", {01777, 0}},
        {"mine", {0755, 0}},
    };
    for (const auto& [name, facts] : above) {
        if (!make_folder(d, name, facts.first, facts.second) ||
            !make_folder(d, std::string(name) + "/" + leaf, leaf_mode, 0))
            return false;
    }
    return ::symlink(d.file("mine").c_str(), d.file("their-link").c_str()) == 0 &&
           ::lchown(d.file("their-link").c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid) == 0 &&
           ::symlink(d.file("mine").c_str(), d.file("root-link").c_str()) == 0;
}

}  // namespace

// Every folder above the settings folder counts: one that another user owns
// or can write (mode bits or an ACL entry) lets him rename the settings
// folder away after the look and put his own at its name, and a link of
// his on the way, or one in a folder others can write, leads where he
// likes; each is refused, naming the folder or link in the way, its owner
// and mode and the variable, and nothing is made there. A root-owned
// sticky folder passed through (a test-made one, and /tmp itself) and a
// link of root's in a folder of root's are taken as before. The settings
// folder itself is root's, 0755, with a corvane.ini, in every case.
TEST(WindowsFolder, AFolderAboveItThatAnotherUserCanChangeIsRefused) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    ASSERT_TRUE(make_ways(d, "sub", 0755));
    ASSERT_TRUE(make_folder(d, "acl", 0755, 0));
    ASSERT_TRUE(make_folder(d, "acl/sub", 0755, 0));
    // Root's team folder, shared with the second user's group, not sticky.
    ASSERT_TRUE(make_folder(d, "team", 02775, 0));
    ASSERT_EQ(::chown(d.file("team").c_str(), 0, cvn::test::kOtherGid), 0);
    ASSERT_EQ(::chmod(d.file("team").c_str(), 02775), 0);
    ASSERT_TRUE(make_folder(d, "team/sub", 0755, 0));
    ASSERT_EQ(::symlink(d.file("mine").c_str(), d.file("sticky/root-link").c_str()), 0);
    ASSERT_EQ(::symlink(d.file("mine").c_str(), d.file("open/root-link").c_str()), 0);
    // Its owner may rename it in the sticky folder and put a link at its name.
    ASSERT_TRUE(make_folder(d, "sticky/theirs", 0755, cvn::test::kOtherUid));
    // owner rwx, user 65534 rwx, owning group r-x, mask rwx, others r-x
    const std::vector<std::uint8_t> acl = cvn::test::hex(
        "02 00 00 00 01 00 07 00 ff ff ff ff 02 00 07 00 fe ff 00 00 04 00 05 00 ff ff ff ff"
        " 10 00 07 00 ff ff ff ff 20 00 05 00 ff ff ff ff");
    const bool acls =
        ::setxattr(d.file("acl").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    // A folder of root's straight in /tmp, whatever TMPDIR says.
    std::optional<cvn::test::TempDir> in_tmp;
    {
        cvn::test::ScopedEnv tmp("TMPDIR", std::nullopt);
        in_tmp.emplace();
    }
    ASSERT_EQ(::chmod(in_tmp->path().c_str(), 0755), 0);
    for (const std::string& sub : {"theirs/sub", "open/sub", "acl/sub", "team/sub", "sticky/sub", "mine/sub"})
        d.write(sub + "/corvane.ini", "[Login]\r\nServer=site.example\r\n");
    struct Case {
        const char* name;
        std::string windir;
        std::string in_the_way;  // "" when taken
        std::vector<std::string> words;
        std::vector<std::string> never;
    };
    const std::vector<Case> kCases = {
        {"below a folder of the second user's",
         d.file("theirs/sub"),
         d.file("theirs"),
         {"lies on the way to [" + d.file("theirs/sub") + "]", "belongs to nobody", "owner nobody",
          "mode 0755", "set WINDIR to a folder of your own"},
         {"chmod"}},
        {"below a folder of root's that everyone may write, not sticky",
         d.file("open/sub"),
         d.file("open"),
         {"writable by other users", "owner root", "mode 0777", "ask root"},
         {"remove it"}},
        // The team keeps writing it: the advice is the sticky bit, with
        // which the walk passes it, never to close it.
        {"below a folder of root's that a group shares, not sticky",
         d.file("team/sub"),
         d.file("team"),
         {"writable by other users", "mode 2775", "ask root to set its sticky bit"},
         {"writable by root alone", "chmod"}},
        {"below a folder whose ACL lets the second user write",
         d.file("acl/sub"),
         d.file("acl"),
         {"can be written by user nobody through its access ACL", "setfacl -x"},
         {"remove it"}},
        {"through a link of the second user's",
         d.file("their-link/sub"),
         d.file("their-link"),
         {"is a link of nobody"},
         {}},
        {"through a link of root's in a folder of root's that everyone may write, not sticky",
         d.file("open/root-link/sub"),
         d.file("open/root-link"),
         {"is a link in [" + d.file("open") + "]", "writable by other users", "mode 0777"},
         {"remove it"}},
        {"below root's sticky folder", d.file("sticky/sub"), "", {}, {}},
        {"back out of a folder of the second user's in root's sticky folder",
         d.file("sticky/theirs/../sub"),
         d.file("sticky/theirs"),
         {"belongs to nobody"},
         {}},
        {"back out of a folder of root's", d.file("mine/../sticky/sub"), "", {}, {}},
        // Nobody but its owner and root can remove or rename a link in root's
        // sticky folder.
        {"through a link of root's in root's sticky folder", d.file("sticky/root-link/sub"), "", {}, {}},
        {"in /tmp itself", in_tmp->path(), "", {}, {}},
        {"through a link of root's", d.file("root-link/sub"), "", {}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.windir == d.file("acl/sub") && !acls) {
            std::printf("skipped (%s): no ACLs on this file system\n", c.name);
            continue;
        }
        cvn::test::ScopedEnv w("WINDIR", c.windir);
        const cvn::sys::UserFolder f = cvn::sys::windows_folder();
        const std::string text = cvn::sys::folder_problem(f);
        if (c.in_the_way.empty()) {
            EXPECT_TRUE(f.usable()) << text;
            EXPECT_EQ(cvn::sys::windows_dir(), c.windir);
            continue;
        }
        EXPECT_EQ(f.error, EACCES);
        EXPECT_EQ(cvn::sys::windows_dir(), "") << "a refused folder is given to no reader";
        EXPECT_EQ(text.find("[" + c.in_the_way + "] "), 0u) << text;
        EXPECT_NE(text.find("(the folder comes from WINDIR)"), std::string::npos) << text;
        for (const std::string& words : c.words)
            EXPECT_NE(text.find(words), std::string::npos) << "no \"" << words << "\" in: " << text;
        for (const std::string& words : c.never)
            EXPECT_EQ(text.find(words), std::string::npos) << "\"" << words << "\" in: " << text;
    }
    {
        SCOPED_TRACE("a home below a folder of the second user's");
        ASSERT_TRUE(make_folder(d, "theirs/home", 0700, 0));
        cvn::test::ScopedEnv w("WINDIR", std::nullopt);
        cvn::test::ScopedEnv h("HOME", d.file("theirs/home"));
        cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
        const cvn::sys::UserFolder f = cvn::sys::windows_folder();
        const std::string text = cvn::sys::folder_problem(f);
        EXPECT_EQ(f.error, EACCES);
        EXPECT_EQ(text.find("[" + d.file("theirs") + "] "), 0u) << text;
        for (const std::string& words :
             {std::string("belongs to nobody"), std::string("use a HOME of your own"),
              std::string("(the folder comes from HOME)")})
            EXPECT_NE(text.find(words), std::string::npos) << "no \"" << words << "\" in: " << text;
        EXPECT_FALSE(folder_facts(d.file("theirs/home/.corvane"))) << "nothing made there";
        const cvn::sys::UserFolder runtime = cvn::sys::user_runtime_folder();
        EXPECT_EQ(cvn::sys::folder_problem(runtime), text)
            << "the runtime folder below it is refused with it";
    }
}

// In a user namespace that maps only the user's own id (a desktop
// sandbox), "/" and every folder of root's show as the overflow id's. A
// folder shown so that no group or others may write counts as root's on
// the way: the user's own .corvane in a home below such folders, or
// reached through root's link, is the settings folder, and the runtime
// folder lies in it. A folder such a one that others or a group may write
// is still refused on the way, as is a link in it, and the settings folder
// itself must show as the user's.
TEST(WindowsFolder, InAUserNamespaceThatMapsOnlyTheUserRootsFoldersStillCount) {
    if (!cvn::test::can_become_other_user())
        GTEST_SKIP() << "the sandbox's user needs the tests to run as root";
    const cvn::test::FolderOffShared d;
    if (!d.ok()) GTEST_SKIP() << "the working folder lies below a folder others can write";
    const uid_t me = cvn::test::kThirdUid;
    const gid_t my_group = cvn::test::kThirdGid;
    const auto make = [&](const std::string& name, mode_t mode, uid_t uid, gid_t gid) {
        const std::string path = d.file(name);
        return ::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), uid, gid) == 0 &&
               ::chmod(path.c_str(), mode) == 0;
    };
    ASSERT_TRUE(make("home", 0700, me, my_group));
    ASSERT_TRUE(make("home/.corvane", 0700, me, my_group));
    ASSERT_TRUE(make("open", 0777, 0, 0));
    ASSERT_TRUE(make("open/mine", 0700, me, my_group));
    ASSERT_TRUE(make("group", 0775, 0, cvn::test::kOtherGid));
    ASSERT_TRUE(make("group/mine", 0700, me, my_group));
    ASSERT_TRUE(make("site", 0755, 0, 0));
    ASSERT_EQ(::symlink(d.file("home").c_str(), d.file("root-link").c_str()), 0);
    ASSERT_EQ(::symlink(d.file("home").c_str(), d.file("open/root-link").c_str()), 0);
    struct Case {
        const char* name;
        const char* variable;  // HOME or WINDIR
        std::string value;
        std::string settings;    // the settings folder when it is taken
        std::string in_the_way;  // else the folder refused
        std::vector<std::string> words;
    };
    const std::vector<Case> kCases = {
        {"the user's own .corvane in a home below root's folders",
         "HOME",
         d.file("home"),
         d.file("home/.corvane"),
         "",
         {}},
        {"the same reached through a link of root's",
         "HOME",
         d.file("root-link"),
         d.file("root-link/.corvane"),
         "",
         {}},
        {"below a folder of root's that everyone may write",
         "WINDIR",
         d.file("open/mine"),
         "",
         d.file("open"),
         {"shows as nobody's", "mode 0777", "does not map its owner", "set WINDIR to a folder of your own"}},
        {"below a folder of root's that another group may write",
         "WINDIR",
         d.file("group/mine"),
         "",
         d.file("group"),
         {"shows as nobody's", "mode 0775", "does not map its owner"}},
        {"through a link of root's in a folder everyone may write",
         "WINDIR",
         d.file("open/root-link/.corvane"),
         "",
         d.file("open/root-link"),
         {"is a link in [" + d.file("open") + "]", "mode 0777"}},
        {"a site folder of root's",
         "WINDIR",
         d.file("site"),
         "",
         d.file("site"),
         {"shows as nobody's", "the settings folder must be yours", "set WINDIR"}},
    };
    const int rc = cvn::test::in_own_user_namespace(me, my_group, [&] {
        int failures = 0;
        const auto fail = [&](const Case& c, const std::string& what) {
            std::fprintf(stderr, "%s: %s\n", c.name, what.c_str());
            ++failures;
        };
        ::unsetenv("XDG_RUNTIME_DIR");
        for (const Case& c : kCases) {
            ::unsetenv("WINDIR");
            ::setenv("HOME", d.file("home").c_str(), 1);
            ::setenv(c.variable, c.value.c_str(), 1);
            const cvn::sys::UserFolder f = cvn::sys::windows_folder();
            const std::string text = cvn::sys::folder_problem(f);
            if (!c.settings.empty()) {
                if (!f.usable() || !f.writable() || f.path != c.settings) fail(c, "not taken: " + text);
                const cvn::sys::UserFolder run = cvn::sys::user_runtime_folder();
                if (!run.usable() || run.path.rfind(c.settings + "/run.", 0) != 0)
                    fail(c, "no runtime folder in it: " + cvn::sys::folder_problem(run));
                continue;
            }
            if (f.usable() || f.error != EACCES || cvn::sys::windows_dir() != "") fail(c, "taken");
            if (text.find("[" + c.in_the_way + "] ") != 0) fail(c, "another folder named: " + text);
            for (const std::string& words : c.words)
                if (text.find(words) == std::string::npos) fail(c, "no \"" + words + "\" in: " + text);
        }
        return failures;
    });
    if (rc == cvn::test::kNoUserNamespace) GTEST_SKIP() << cvn::test::kNoUserNamespaceWhy;
    EXPECT_EQ(rc, 0) << "failed checks (told above)";
}

// $XDG_RUNTIME_DIR is the runtime folder only when the folders above it too
// are ones only the user or root can change: else the runtime folder falls
// back to the home, as for an $XDG_RUNTIME_DIR open to others, and nothing
// is made in it. A root-owned sticky folder above it and a link of root's
// on the way are taken.
TEST(UserRuntimeFolder, XdgRuntimeDirBelowAFolderAnotherUserCanChangeIsPassedOver) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    ASSERT_TRUE(make_folder(d, "home", 0700, 0));
    ASSERT_TRUE(make_ways(d, "xdg", 0700));
    struct Case {
        const char* name;
        const char* xdg;
        bool taken;
    };
    const Case kCases[] = {
        {"below a folder of the second user's", "theirs/xdg", false},
        {"below a folder of root's that everyone may write, not sticky", "open/xdg", false},
        {"through a link of the second user's", "their-link/xdg", false},
        {"below root's sticky folder", "sticky/xdg", true},
        {"through a link of root's", "root-link/xdg", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::ScopedEnv home("HOME", d.file("home"));
        cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", d.file(c.xdg));
        const cvn::sys::UserFolder f = cvn::sys::user_runtime_folder();
        ASSERT_TRUE(f.usable()) << cvn::sys::folder_problem(f);
        EXPECT_EQ(f.path, c.taken ? d.file(std::string(c.xdg) + "/corvane")
                                  : d.file("home/.corvane/run." + machine()));
        EXPECT_EQ(f.named_by, c.taken ? "XDG_RUNTIME_DIR" : "HOME");
        if (!c.taken)
            EXPECT_FALSE(folder_facts(d.file(std::string(c.xdg) + "/corvane"))) << "nothing made in it";
    }
}

TEST(NamedObjectPath, IsAFileOfTheRuntimeFolderWithThePrefix) {
    cvn::test::TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0700), 0);
    cvn::test::ScopedEnv x("XDG_RUNTIME_DIR", d.path());
    std::string path;
    {
        cvn::test::ScopedEnv p("CVN_KOBJ_PREFIX", std::nullopt);
        ASSERT_EQ(cvn::sys::named_object_path("MODSHMEM", path), 0);
        EXPECT_EQ(path, d.file("corvane/cvn.MODSHMEM"));
    }
    cvn::test::ScopedEnv p("CVN_KOBJ_PREFIX", "t1.");
    ASSERT_EQ(cvn::sys::named_object_path("a\\b/c", path), 0);
    EXPECT_EQ(path, d.file("corvane/t1.a_b_c"));
    cvn::test::ScopedEnv none("CVN_KOBJ_PREFIX", "");
    ASSERT_EQ(cvn::sys::named_object_path("..", path), 0);
    EXPECT_EQ(path, d.file("corvane/_.."));
}

#include "cvn/time_text.hpp"

TEST(DateText, ZeroPadsTheDay) {
    std::tm t{};
    t.tm_year = 100;
    t.tm_mon = 9;
    t.tm_mday = 5;
    t.tm_hour = 19;
    t.tm_min = 6;
    t.tm_sec = 10;
    t.tm_wday = 4;
    EXPECT_EQ(cvn::sys::date_text(t), "Thu Oct 05 19:06:10 2000");
    t.tm_mon = 12;
    EXPECT_EQ(cvn::sys::date_text(t), "Thu ??? 05 19:06:10 2000");
}
