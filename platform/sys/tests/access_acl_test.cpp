// The access ACL's bytes, and the one test of a folder others can write
// with ACL entries counted.
#include "access_acl.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cvn/file_owner.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"

namespace {

using cvn::sys::AclEntry;

// A folder's ACL as the kernel keeps it: version 2, then entries of
// u16 tag, u16 permissions, u32 id (0xffffffff for the unnamed ones).
// owner rwx, user 65534 rwx, owning group r-x, mask rwx, others r-x.
constexpr const char* kNobodyWrites =
    "02 00 00 00"
    " 01 00 07 00 ff ff ff ff"
    " 02 00 07 00 fe ff 00 00"
    " 04 00 05 00 ff ff ff ff"
    " 10 00 07 00 ff ff ff ff"
    " 20 00 05 00 ff ff ff ff";
// The same with the mask r-x: user 65534's write is cut.
constexpr const char* kMaskCutsIt =
    "02 00 00 00"
    " 01 00 07 00 ff ff ff ff"
    " 02 00 07 00 fe ff 00 00"
    " 04 00 05 00 ff ff ff ff"
    " 10 00 05 00 ff ff ff ff"
    " 20 00 05 00 ff ff ff ff";

bool set_acl(const std::string& path, const char* hex) {
    const std::vector<std::uint8_t> bytes = cvn::test::hex(hex);
    return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

}  // namespace

TEST(AccessAcl, ReadsTheEntriesOfTheKernelsLayout) {
    cvn::sys::PosixAcl acl;
    ASSERT_TRUE(cvn::sys::parse_posix_acl(cvn::test::hex(kNobodyWrites), acl));
    const std::vector<AclEntry>& entries = acl.entries;
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].tag, 0x02);
    EXPECT_EQ(entries[1].perm, 7);
    EXPECT_EQ(entries[1].id, 65534u);
    EXPECT_EQ(entries[3].tag, 0x10);
    EXPECT_EQ(entries[4].perm, 5);
    struct Bad {
        const char* name;
        const char* bytes;
    };
    const Bad kBad[] = {
        {"empty", ""},
        {"version 1", "01 00 00 00 01 00 07 00 ff ff ff ff"},
        {"half an entry", "02 00 00 00 01 00 07 00 ff ff"},
        {"a head cut short", "02 00 00"},
    };
    for (const Bad& b : kBad) {
        SCOPED_TRACE(b.name);
        cvn::sys::PosixAcl bad;
        EXPECT_FALSE(cvn::sys::parse_posix_acl(cvn::test::hex(b.bytes), bad));
    }
    cvn::sys::PosixAcl none;
    ASSERT_TRUE(cvn::sys::parse_posix_acl(cvn::test::hex("02 00 00 00"), none));
    EXPECT_TRUE(none.entries.empty());
}

// Who an entry lets write, for a folder of root's (whose group, root, is
// root's private one here) and the user 1000: the mask cuts named entries
// and the owning group, not others; root and the user themselves are no
// other writers.
TEST(AccessAcl, FindsTheEntryThatLetsAnotherWrite) {
    struct stat sb {};
    sb.st_uid = 0;
    sb.st_gid = 0;
    sb.st_mode = S_IFDIR | 0775;
    constexpr std::uint32_t kUnnamed = 0xffffffffu;
    struct Case {
        const char* name;
        std::vector<AclEntry> entries;
        std::optional<std::uint16_t> writer_tag;
    };
    const std::vector<AclEntry> base = {{0x01, 7, kUnnamed}, {0x04, 5, kUnnamed}, {0x20, 5, kUnnamed}};
    auto with = [&](std::vector<AclEntry> more) {
        std::vector<AclEntry> all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case kCases[] = {
        {"minimal", base, std::nullopt},
        {"another user, mask rwx", with({{0x02, 7, 4243}, {0x10, 7, kUnnamed}}), 0x02},
        {"another user, mask r-x", with({{0x02, 7, 4243}, {0x10, 5, kUnnamed}}), std::nullopt},
        {"the user", with({{0x02, 7, 1000}, {0x10, 7, kUnnamed}}), std::nullopt},
        {"root", with({{0x02, 7, 0}, {0x10, 7, kUnnamed}}), std::nullopt},
        {"a group with members", with({{0x08, 2, 65534}, {0x10, 7, kUnnamed}}), 0x08},
        {"others write", {{0x01, 7, kUnnamed}, {0x04, 5, kUnnamed}, {0x20, 2, kUnnamed}}, 0x20},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::optional<AclEntry> w = cvn::sys::acl_writer(cvn::sys::PosixAcl{c.entries}, sb, 1000);
        EXPECT_EQ(w ? std::optional<std::uint16_t>(w->tag) : std::nullopt, c.writer_tag);
    }
}

// A folder of root's, 0700 by its mode, to which an ACL entry gives the
// second user write: the forms that are given the folder count it, by path
// and by any descriptor; the mode-only form cannot see it. With the mask
// cut, or no ACL at all, nobody else writes it.
TEST(OthersCanWrite, AnAclEntryThatLetsAnotherUserWriteCounts) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of root's needs the tests to run as root";
    if (!cvn::sys::private_group_of(0, 0)) GTEST_SKIP() << "root's group has other members here";
    cvn::test::TempDir d;
    const std::string dir = d.file("site");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    struct stat sb {};
    ASSERT_EQ(::stat(dir.c_str(), &sb), 0);
    EXPECT_FALSE(cvn::sys::others_can_write(dir, sb, 1000)) << "no ACL";

    if (!set_acl(dir, kNobodyWrites)) GTEST_SKIP() << "no ACLs on this file system";
    ASSERT_EQ(::stat(dir.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0775u) << "the group bits show the mask";
    EXPECT_TRUE(cvn::sys::others_can_write(dir, sb, 1000));
    for (int flags : {O_RDONLY | O_DIRECTORY, O_PATH | O_DIRECTORY}) {
        const int fd = ::open(dir.c_str(), flags);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(cvn::sys::others_can_write(fd, sb, 1000)) << "open flags " << flags;
        ::close(fd);
    }
    EXPECT_FALSE(cvn::sys::others_can_write(sb, 1000)) << "the mode bits alone cannot tell";
    EXPECT_FALSE(cvn::sys::others_can_write(dir, sb, 65534)) << "for the user the entry names";

    ASSERT_TRUE(set_acl(dir, kMaskCutsIt));
    ASSERT_EQ(::stat(dir.c_str(), &sb), 0);
    EXPECT_FALSE(cvn::sys::others_can_write(dir, sb, 1000));
}

// A folder of root's whose owning group is the second user's: with a mask,
// the mode's group bits are the mask's, and the owning group writes only
// when its own entry lets it. Named entries for the user or root open the
// mask without letting the second user write; the second user's own try
// tells what the kernel lets him do.
TEST(OthersCanWrite, TheMaskInTheGroupBitsIsNotTheOwningGroupsWrite) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    struct Case {
        const char* name;
        const char* acl;
        bool others;
    };
    const Case kCases[] = {
        {"the user named, owning group r-x",
         "02 00 00 00 01 00 07 00 ff ff ff ff 02 00 07 00 e8 03 00 00 04 00 05 00 ff ff ff ff"
         " 10 00 07 00 ff ff ff ff 20 00 05 00 ff ff ff ff",
         false},
        {"root named, owning group r-x",
         "02 00 00 00 01 00 07 00 ff ff ff ff 02 00 07 00 00 00 00 00 04 00 05 00 ff ff ff ff"
         " 10 00 07 00 ff ff ff ff 20 00 05 00 ff ff ff ff",
         false},
        {"the user named, owning group rwx",
         "02 00 00 00 01 00 07 00 ff ff ff ff 02 00 07 00 e8 03 00 00 04 00 07 00 ff ff ff ff"
         " 10 00 07 00 ff ff ff ff 20 00 05 00 ff ff ff ff",
         true},
        {"no named entry, owning group rwx",
         "02 00 00 00 01 00 07 00 ff ff ff ff 04 00 07 00 ff ff ff ff"
         " 20 00 05 00 ff ff ff ff",
         true},
    };
    cvn::test::TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string dir = d.file("site");
        ::rmdir(dir.c_str());
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(::chown(dir.c_str(), 0, cvn::test::kOtherGid), 0);
        if (!set_acl(dir, c.acl)) GTEST_SKIP() << "no ACLs on this file system";
        struct stat sb {};
        ASSERT_EQ(::stat(dir.c_str(), &sb), 0);
        ASSERT_NE(sb.st_mode & S_IWGRP, 0u);
        const int writes = cvn::test::as_other_user([&] { return ::access(dir.c_str(), W_OK) == 0 ? 1 : 0; });
        ASSERT_EQ(writes, c.others ? 1 : 0) << "the kernel's answer";
        EXPECT_EQ(cvn::sys::others_can_write(dir, sb, 1000), c.others);
        const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(cvn::sys::others_can_write(fd, sb, 1000), c.others);
        ::close(fd);
    }
}
