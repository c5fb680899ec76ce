// The bytes of POSIX ACL attributes, built by hand as the kernel writes
// them: read, written back, checked as the kernel checks them, and the ACL
// and mode a create in a folder with a default ACL gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "posix_acl.hpp"

namespace cvn::sys {
namespace {

// A little-endian attribute: the version, then {tag, perm, id} entries.
std::vector<std::uint8_t> bytes_of(std::uint32_t version, std::initializer_list<AclEntry> entries) {
    std::vector<std::uint8_t> out;
    const auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(version, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return out;
}

// What `getfattr -e hex -n system.posix_acl_access` shows for a file of
// mode 0640 with `user:65534:rw-` added (the mask rw-).
const std::vector<std::uint8_t> kKernelAccess = {
    0x02, 0x00, 0x00, 0x00,                          // version 2
    0x01, 0x00, 0x06, 0x00, 0xff, 0xff, 0xff, 0xff,  // user::rw-
    0x02, 0x00, 0x06, 0x00, 0xfe, 0xff, 0x00, 0x00,  // user:65534:rw-
    0x04, 0x00, 0x04, 0x00, 0xff, 0xff, 0xff, 0xff,  // group::r--
    0x10, 0x00, 0x06, 0x00, 0xff, 0xff, 0xff, 0xff,  // mask::rw-
    0x20, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,  // other::---
};

TEST(PosixAcl, ReadsTheKernelsBytes) {
    PosixAcl acl;
    ASSERT_TRUE(parse_posix_acl(kKernelAccess, acl));
    ASSERT_EQ(acl.entries.size(), 5u);
    EXPECT_EQ(acl.entries[0], (AclEntry{kAclUserObj, 6, kAclNoId}));
    EXPECT_EQ(acl.entries[1], (AclEntry{kAclUser, 6, 65534}));
    EXPECT_EQ(acl.entries[2], (AclEntry{kAclGroupObj, 4, kAclNoId}));
    EXPECT_EQ(acl.entries[3], (AclEntry{kAclMask, 6, kAclNoId}));
    EXPECT_EQ(acl.entries[4], (AclEntry{kAclOther, 0, kAclNoId}));
    EXPECT_TRUE(posix_acl_valid(acl));
    EXPECT_TRUE(acl.extended());
    EXPECT_EQ(posix_acl_bytes(acl), kKernelAccess);
}

TEST(PosixAcl, TheMaskLimitsNamedEntriesAndTheGroup) {
    PosixAcl acl;
    ASSERT_TRUE(parse_posix_acl(bytes_of(2, {{kAclUserObj, 7, kAclNoId},
                                             {kAclUser, 7, 1000},
                                             {kAclGroupObj, 6, kAclNoId},
                                             {kAclGroup, 2, 50},
                                             {kAclMask, 4, kAclNoId},
                                             {kAclOther, 7, kAclNoId}}),
                                acl));
    EXPECT_EQ(acl.effective(acl.entries[0]), 7);  // the owner: never masked
    EXPECT_EQ(acl.effective(acl.entries[1]), 4);
    EXPECT_EQ(acl.effective(acl.entries[2]), 4);
    EXPECT_EQ(acl.effective(acl.entries[3]), 0);
    EXPECT_EQ(acl.effective(acl.entries[5]), 7);  // others: never masked
    // Without a mask the entries grant what they say.
    PosixAcl plain;
    ASSERT_TRUE(parse_posix_acl(
        bytes_of(2, {{kAclUserObj, 6, kAclNoId}, {kAclGroupObj, 6, kAclNoId}, {kAclOther, 2, kAclNoId}}),
        plain));
    EXPECT_FALSE(plain.extended());
    EXPECT_EQ(plain.effective(plain.entries[1]), 6);
    EXPECT_EQ(plain.find(kAclMask), nullptr);
}

TEST(PosixAcl, AHeadAloneIsNoEntry) {
    PosixAcl acl;
    acl.entries.push_back({kAclOther, 1, kAclNoId});
    ASSERT_TRUE(parse_posix_acl(bytes_of(2, {}), acl));
    EXPECT_TRUE(acl.entries.empty());
    EXPECT_FALSE(posix_acl_valid(acl));
}

TEST(PosixAcl, RefusesWhatTheKernelWouldNotWrite) {
    PosixAcl acl;
    // Too short for the head, a cut entry, a byte too many.
    EXPECT_FALSE(parse_posix_acl(std::vector<std::uint8_t>{}, acl));
    EXPECT_FALSE(parse_posix_acl(std::vector<std::uint8_t>{2, 0, 0}, acl));
    std::vector<std::uint8_t> cut = kKernelAccess;
    cut.pop_back();
    EXPECT_FALSE(parse_posix_acl(cut, acl));
    std::vector<std::uint8_t> more = kKernelAccess;
    more.push_back(0);
    EXPECT_FALSE(parse_posix_acl(more, acl));
    // Another version; the version big-endian.
    EXPECT_FALSE(parse_posix_acl(bytes_of(1, {{kAclUserObj, 6, kAclNoId}}), acl));
    EXPECT_FALSE(parse_posix_acl(std::vector<std::uint8_t>{0, 0, 0, 2}, acl));
    // An unknown tag; a permission beyond rwx.
    EXPECT_FALSE(parse_posix_acl(bytes_of(2, {{0x40, 6, kAclNoId}}), acl));
    EXPECT_FALSE(parse_posix_acl(bytes_of(2, {{kAclUserObj, 8, kAclNoId}}), acl));
    EXPECT_TRUE(acl.entries.empty());
}

TEST(PosixAcl, ValidAsTheKernelJudges) {
    const auto valid = [](std::initializer_list<AclEntry> entries) {
        PosixAcl acl;
        return parse_posix_acl(bytes_of(2, entries), acl) && posix_acl_valid(acl);
    };
    const AclEntry owner{kAclUserObj, 6, kAclNoId}, group{kAclGroupObj, 4, kAclNoId},
        mask{kAclMask, 6, kAclNoId}, other{kAclOther, 0, kAclNoId};
    EXPECT_TRUE(valid({owner, group, other}));
    EXPECT_TRUE(valid({owner, group, mask, other}));
    EXPECT_TRUE(valid({owner, {kAclUser, 6, 7}, {kAclUser, 4, 9}, group, {kAclGroup, 4, 3}, mask, other}));
    // A named entry needs the mask.
    EXPECT_FALSE(valid({owner, {kAclUser, 6, 7}, group, other}));
    // Out of order, missing or twice.
    EXPECT_FALSE(valid({group, owner, other}));
    EXPECT_FALSE(valid({owner, other}));
    EXPECT_FALSE(valid({owner, group}));
    EXPECT_FALSE(valid({owner, owner, group, other}));
    EXPECT_FALSE(valid({owner, group, other, other}));
    EXPECT_FALSE(valid({owner, group, {kAclUser, 6, 7}, mask, other}));
    EXPECT_FALSE(valid({owner, {kAclUser, 6, 7}, {kAclUser, 4, 7}, group, mask, other}));
    EXPECT_FALSE(valid({owner, {kAclUser, 6, kAclNoId}, group, mask, other}));
}

TEST(PosixAcl, ACreateUnderADefaultACL) {
    // default: user::rwx, user:65534:rw-, group::r-x, mask::rwx, other::---
    PosixAcl folder;
    ASSERT_TRUE(parse_posix_acl(bytes_of(2, {{kAclUserObj, 7, kAclNoId},
                                             {kAclUser, 6, 65534},
                                             {kAclGroupObj, 5, kAclNoId},
                                             {kAclMask, 7, kAclNoId},
                                             {kAclOther, 0, kAclNoId}}),
                                folder));
    // A plain create asks 0666: the mask takes the group bits rw-.
    mode_t mode = 0666;
    PosixAcl access;
    acl_create_mode(folder, mode, access);
    EXPECT_EQ(mode, 0660u);
    ASSERT_EQ(access.entries.size(), 5u);
    EXPECT_EQ(access.entries[0].perm, 6);
    EXPECT_EQ(access.entries[1], (AclEntry{kAclUser, 6, 65534}));
    EXPECT_EQ(access.entries[2].perm, 5);  // the group entry itself is kept
    EXPECT_EQ(access.entries[3].perm, 6);
    EXPECT_EQ(access.effective(access.entries[1]), 6);
    EXPECT_TRUE(posix_acl_valid(access));
    // An owner-only create masks every entry but the owner's.
    mode = 0600;
    acl_create_mode(folder, mode, access);
    EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(access.effective(access.entries[1]), 0);
    // A default of the base entries only gives no access ACL, the mode
    // from the default (no umask).
    PosixAcl base;
    ASSERT_TRUE(parse_posix_acl(
        bytes_of(2, {{kAclUserObj, 7, kAclNoId}, {kAclGroupObj, 5, kAclNoId}, {kAclOther, 4, kAclNoId}}),
        base));
    mode = 0666;
    acl_create_mode(base, mode, access);
    EXPECT_EQ(mode, 0644u);
    EXPECT_TRUE(access.entries.empty());
}

}  // namespace
}  // namespace cvn::sys
