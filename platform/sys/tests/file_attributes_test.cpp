// What a save keeps of the file it replaces and gives the file it makes:
// a colleague an ACL entry lets write the file still can after a save, its
// user. attributes stay, an attribute a new file cannot be given keeps the
// save on the file itself, and a new file in a folder with a default ACL
// (of a whole save or of the drill output's stream) gets what a plain
// create there gives, whatever the umask.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "cvn/save_target.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"

namespace cvn::sys {
namespace {

namespace fs = std::filesystem;
using cvn::test::kOtherGid;
using cvn::test::kOtherUid;

// The user who owns and saves the file in the cases where the saver is not
// root; the second user is the colleague.
constexpr uid_t kOwnerUid = 65533;
constexpr gid_t kOwnerGid = 65533;

struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
};
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// An ACL attribute as the kernel keeps it: version 2, then 8-byte entries.
std::string acl(std::initializer_list<Entry> entries) {
    std::string out;
    const auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(2, 4);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return out;
}

// The attribute's value, or "(none)" with the errno when the file has none.
std::string attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0) return "(none: " + std::to_string(errno) + ")";
    value.resize(static_cast<std::size_t>(n));
    return value;
}

bool set(const std::string& path, const char* name, const std::string& value) {
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

mode_t mode_of(const std::string& path) {
    struct stat sb {};
    return ::stat(path.c_str(), &sb) == 0 ? sb.st_mode & 07777 : 0;
}

ino_t inode_of(const std::string& path) {
    struct stat sb {};
    return ::stat(path.c_str(), &sb) == 0 ? sb.st_ino : 0;
}

std::size_t entries(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

// 0 when the user can open the file for `flags` (and, reading, finds `text`).
int opens_as(uid_t uid, gid_t gid, const std::string& path, int flags, const std::string& text = "") {
    return cvn::test::in_child_as(uid, gid, [&] {
        const int fd = ::open(path.c_str(), flags);
        if (fd < 0) return 1;
        if ((flags & O_ACCMODE) == O_WRONLY) return ::write(fd, "x", 1) == 1 ? 0 : 2;
        std::string got(256, '\0');
        const ssize_t n = ::read(fd, got.data(), got.size());
        return n == static_cast<ssize_t>(text.size()) && got.compare(0, text.size(), text) == 0 ? 0 : 3;
    });
}

// Saves as the user (root when uid is 0); the answer of the save.
int save_as(uid_t uid, gid_t gid, const std::string& path, const std::string& data) {
    if (uid == 0) {
        std::string why;
        const int answer = save_whole_file(path, data, why);
        EXPECT_EQ(answer, kSaved) << why;
        return answer;
    }
    return cvn::test::in_child_as(uid, gid, [&] {
        std::string why;
        return save_whole_file(path, data, why);
    });
}

// A folder of the test's own that the other users may enter, on a file
// system that keeps ACLs and user. attributes (the tests skip elsewhere).
class SaveAttributes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as the other users";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string probe = dir.file("probe");
        dir.write("probe", "");
        if (!set(probe, "user.probe", "1") ||
            !set(probe, "system.posix_acl_access",
                 acl({{1, 6, kNone}, {2, 4, kOtherUid}, {4, 4, kNone}, {0x10, 4, kNone}, {0x20, 0, kNone}})))
            GTEST_SKIP() << "the file system of " << dir.path()
                         << " keeps no ACLs or user. attributes: " << std::strerror(errno);
        fs::remove(probe);
    }
    // A folder owned by the user, which only they can write.
    std::string folder_of(uid_t uid, gid_t gid, const char* name) {
        const std::string folder = dir.file(name);
        EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
        EXPECT_EQ(::chown(folder.c_str(), uid, gid), 0);
        return folder;
    }

    cvn::test::TempDir dir;
};

// A file the owner shares with a colleague through an ACL entry (rw-) and
// that carries a user. attribute keeps both, and its mode, through a save
// by its owner, root or not; the colleague can still write it.
TEST_F(SaveAttributes, AReplacedFileKeepsItsACLAndUserAttributes) {
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
    };
    const Case cases[] = {{"root", 0, 0}, {"user", kOwnerUid, kOwnerGid}};
    // user::rw-, user:<colleague>:rw-, group::r--, mask::rw-, other::---
    const std::string shared =
        acl({{1, 6, kNone}, {2, 6, kOtherUid}, {4, 4, kNone}, {0x10, 6, kNone}, {0x20, 0, kNone}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = folder_of(c.owner, c.group, c.name);
        const std::string file = folder + "/team.wiz";
        dir.write(std::string(c.name) + "/team.wiz", "old query");
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        ASSERT_TRUE(set(file, "system.posix_acl_access", shared));
        ASSERT_TRUE(set(file, "user.comment", "Q3 sales, Czech: \xc5\x99\xc3\xad\xc4\x8d"));
        const mode_t mode = mode_of(file);
        EXPECT_EQ(mode, 0660u);  // the group bits show the mask

        ASSERT_EQ(save_as(c.owner, c.group, file, "new query"), kSaved);
        EXPECT_EQ(dir.read(std::string(c.name) + "/team.wiz"), "new query");
        EXPECT_EQ(attribute(file, "system.posix_acl_access"), shared);
        EXPECT_EQ(attribute(file, "user.comment"), "Q3 sales, Czech: \xc5\x99\xc3\xad\xc4\x8d");
        EXPECT_EQ(mode_of(file), mode);
        EXPECT_EQ(opens_as(kOtherUid, kOtherGid, file, O_WRONLY | O_APPEND), 0)
            << "the colleague the ACL names can no longer write the file";
        EXPECT_EQ(entries(folder), 1u);
    }
}

// An attribute a new file cannot be given keeps the save on the file
// itself: one the owner may read but not set (security. needs a privilege
// the owner lacks) has the file written in place (its inode stays); a
// user. one the owner may not read (a file only they may write) stops the
// save, which says so and leaves the file as it was. Nothing is left
// beside it either way.
TEST_F(SaveAttributes, AnAttributeANewFileCannotGetKeepsTheSaveOnTheFile) {
    struct Case {
        const char* name;
        mode_t mode;
        const char* attribute;
        int answer;
        const char* content;  // after the save
    };
    const Case cases[] = {
        {"security", 0600, "security.cvn-test", kSaved, "new selection"},
        {"unreadable", 0200, "user.kept", kSaveFailed, "old selection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = folder_of(kOwnerUid, kOwnerGid, c.name);
        const std::string file = folder + "/sel.sel";
        dir.write(std::string(c.name) + "/sel.sel", "old selection");
        ASSERT_EQ(::chown(file.c_str(), kOwnerUid, kOwnerGid), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (!set(file, c.attribute, "label")) GTEST_SKIP() << "no " << c.attribute << " attributes here";
        const ino_t inode = inode_of(file);

        const int answer = cvn::test::in_child_as(kOwnerUid, kOwnerGid, [&] {
            std::string why;
            const int saved = save_whole_file(file, "new selection", why);
            if (saved == kSaveFailed &&
                why.find("could not keep its ACL and attributes") == std::string::npos)
                return 10;  // a failure that does not say why
            return saved;
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(dir.read(std::string(c.name) + "/sel.sel"), c.content);
        EXPECT_EQ(attribute(file, c.attribute), "label");
        EXPECT_EQ(inode_of(file), inode) << "the file was replaced, its attribute lost";
        EXPECT_EQ(entries(folder), 1u);
    }
}

// Makes path new with its content, as root: by a whole save, or by the
// stream of the drill output; true when made.
bool make_new(bool stream, const std::string& path, const std::string& data) {
    std::string why, note;
    if (!stream) {
        const int answer = save_whole_file(path, data, why);
        EXPECT_EQ(answer, kSaved) << why;
        return answer == kSaved;
    }
    const int fd = open_save_stream(path, why, note);
    EXPECT_GE(fd, 0) << why;
    if (fd < 0) return false;
    const bool written = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    return ::close(fd) == 0 && written;
}

// A new file, of a whole save or of the drill output's stream, gets what a
// plain create in its folder gives: in a folder whose default ACL names a
// colleague, that ACL (the umask plays no part, as for the create), so the
// colleague can read it; in a folder without one, the mode the umask
// gives. A file replaced there that had no ACL gets none from the folder.
TEST_F(SaveAttributes, ANewFileInAFolderWithADefaultACLGetsWhatAPlainCreateGives) {
    const std::string folder = folder_of(0, 0, "shared");
    const std::string bare = folder_of(0, 0, "bare");
    dir.write("shared/old.wiz", "old");
    ASSERT_EQ(::chmod(dir.file("shared/old.wiz").c_str(), 0640), 0);
    // user::rwx, user:<colleague>:r-x, group::r-x, mask::rwx, other::---
    ASSERT_TRUE(
        set(folder, "system.posix_acl_default",
            acl({{1, 7, kNone}, {2, 5, kOtherUid}, {4, 5, kNone}, {0x10, 7, kNone}, {0x20, 0, kNone}})));
    const mode_t before = ::umask(077);
    for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
        for (const bool stream : {false, true}) {
            for (const std::string& in : {folder, bare}) {
                SCOPED_TRACE(in + (stream ? ", stream" : ", whole file") + ", umask 0" +
                             std::to_string(mask >> 3 & 7) + std::to_string(mask & 7));
                ::umask(mask);
                fs::remove(in + "/new.wiz");
                fs::remove(in + "/plain");
                ASSERT_TRUE(make_new(stream, in + "/new.wiz", "query"));
                const int plain = ::open((in + "/plain").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                ASSERT_GE(plain, 0);
                ::close(plain);

                EXPECT_EQ(mode_of(in + "/new.wiz"), mode_of(in + "/plain"));
                EXPECT_EQ(attribute(in + "/new.wiz", "system.posix_acl_access"),
                          attribute(in + "/plain", "system.posix_acl_access"));
                if (in == folder) {
                    EXPECT_EQ(mode_of(in + "/new.wiz"), 0660u);
                    EXPECT_EQ(opens_as(kOtherUid, kOtherGid, in + "/new.wiz", O_RDONLY, "query"), 0)
                        << "the colleague the folder's default ACL names cannot read the new file";
                } else {
                    EXPECT_EQ(mode_of(in + "/new.wiz"), 0666u & ~mask);
                }
            }
        }

        ASSERT_EQ(save_as(0, 0, dir.file("shared/old.wiz"), "new"), kSaved);
        EXPECT_EQ(mode_of(dir.file("shared/old.wiz")), 0640u);
        EXPECT_EQ(attribute(dir.file("shared/old.wiz"), "system.posix_acl_access"),
                  "(none: " + std::to_string(ENODATA) + ")");
        EXPECT_NE(opens_as(kOtherUid, kOtherGid, dir.file("shared/old.wiz"), O_RDONLY, "new"), 0);
        EXPECT_EQ(entries(folder), 3u);
    }
    ::umask(before);
}

}  // namespace
}  // namespace cvn::sys
