// Owner, group and mode of a file in words, the private-group test and the
// one test of who else may write a folder.
#include "cvn/file_owner.hpp"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "access_acl.hpp"

namespace cvn::sys {
namespace {

constexpr std::size_t kEntryBuffer = 16384;

// The user database's walk has one cursor for the whole process.
std::mutex g_walk_lock;

// True when id is the overflow id of /proc/sys/kernel/<overflow_file> and
// the map /proc/self/<map_file> of this process's user namespace leaves that
// id itself unmapped: the id then stands for every owner the namespace does
// not map, and for no user of its own. In the first namespace (and in one
// that maps the overflow id to a user) it is a user's like any other.
// Read anew each time: a process may enter a namespace after a look.
bool shown_unmapped(unsigned long id, const char* overflow_file, const char* map_file) {
    std::ifstream overflow(std::string("/proc/sys/kernel/") + overflow_file);
    unsigned long shown = 0;
    if (!(overflow >> shown) || shown != id) return false;
    std::ifstream map(std::string("/proc/self/") + map_file);
    if (!map) return false;
    unsigned long inside = 0, outside = 0, count = 0;
    bool any = false;
    while (map >> inside >> outside >> count) {
        any = true;
        if (id >= inside && id - inside < count) return false;
    }
    return any;
}

std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

bool owner_unmapped(uid_t uid) {
    return shown_unmapped(uid, "overflowuid", "uid_map");
}

bool owned_by_user_or_root(const struct stat& sb, uid_t user) {
    if (sb.st_uid == user || sb.st_uid == 0) return true;
    return !S_ISLNK(sb.st_mode) && (sb.st_mode & (S_IWGRP | S_IWOTH)) == 0 && owner_unmapped(sb.st_uid);
}

bool link_owned_by_user_or_root(const struct stat& link, const struct stat& folder, uid_t user) {
    if (link.st_uid == user || link.st_uid == 0) return true;
    return owned_by_user_or_root(folder, user) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           owner_unmapped(link.st_uid);
}

std::string user_name(uid_t uid) {
    std::vector<char> buf(kEntryBuffer);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && *found->pw_name != '\0')
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

std::string group_name(gid_t gid) {
    std::vector<char> buf(kEntryBuffer);
    group gr{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->gr_name != nullptr && *found->gr_name != '\0')
        return found->gr_name;
    return "gid " + std::to_string(gid);
}

bool private_group_of(gid_t gid, uid_t owner) {
    // A group the user namespace does not map may have any members.
    if (shown_unmapped(gid, "overflowgid", "gid_map")) return false;
    std::vector<char> pbuf(kEntryBuffer);
    passwd pw{};
    passwd* owner_entry = nullptr;
    if (::getpwuid_r(owner, &pw, pbuf.data(), pbuf.size(), &owner_entry) != 0 || owner_entry == nullptr)
        return false;
    const std::string owner_login = owner_entry->pw_name != nullptr ? owner_entry->pw_name : "";
    bool owner_is_member = owner_entry->pw_gid == gid;

    std::vector<char> gbuf(kEntryBuffer);
    group gr{};
    group* entry = nullptr;
    if (::getgrgid_r(gid, &gr, gbuf.data(), gbuf.size(), &entry) != 0 || entry == nullptr) return false;
    for (char** m = entry->gr_mem; m != nullptr && *m != nullptr; ++m) {
        if (owner_login.empty() || owner_login != *m) return false;
        owner_is_member = true;
    }
    if (!owner_is_member) return false;

    // Nobody else may have it as their primary group.
    std::lock_guard<std::mutex> hold(g_walk_lock);
    ::setpwent();
    bool alone = true;
    std::vector<char> wbuf(kEntryBuffer);
    passwd each{};
    passwd* next = nullptr;
    while (::getpwent_r(&each, wbuf.data(), wbuf.size(), &next) == 0 && next != nullptr) {
        if (next->pw_gid == gid && next->pw_uid != owner) {
            alone = false;
            break;
        }
    }
    ::endpwent();
    return alone;
}

bool others_can_write(const struct stat& folder, uid_t user) {
    if (!owned_by_user_or_root(folder, user)) return true;
    if ((folder.st_mode & S_IWOTH) != 0) return true;
    return (folder.st_mode & S_IWGRP) != 0 && !private_group_of(folder.st_gid, folder.st_uid);
}

namespace {

// Whether somebody other than the user and root can write the folder,
// with its access ACL (of fd or path) read when the mode's group bits let
// write. Where the ACL has a mask, those bits are the mask's, not the
// owning group's: the owning group and each named entry write only as far
// as the mask lets them, and the entries alone tell who does. An ACL that
// cannot be read or understood may let anybody write: it counts.
bool writers_besides(int fd, const std::string& path, const struct stat& folder, uid_t user) {
    if (!owned_by_user_or_root(folder, user)) return true;
    if ((folder.st_mode & S_IWOTH) != 0) return true;
    if ((folder.st_mode & S_IWGRP) == 0) return false;
    const bool shared_group = !private_group_of(folder.st_gid, folder.st_uid);
    std::string bytes;
    const int err = read_access_acl(fd, path, bytes);
    if (err == ENODATA) return shared_group;
    if (err != 0) return true;
    PosixAcl acl;
    if (!parse_posix_acl(std::string_view(bytes), acl) || acl_writer(acl, folder, user)) return true;
    const AclEntry* group = acl.find(kAclGroupObj);
    const bool group_writes =
        acl.find(kAclMask) == nullptr || (group != nullptr && (acl.effective(*group) & kAclWrite) != 0);
    return group_writes && shared_group;
}

}  // namespace

bool others_can_write(int fd, const struct stat& folder, uid_t user) {
    return writers_besides(fd, std::string(), folder, user);
}

bool others_can_write(const std::string& path, const struct stat& folder, uid_t user) {
    return writers_besides(-1, path, folder, user);
}

bool passes_on_the_way(const struct stat& folder) {
    return S_ISDIR(folder.st_mode) && folder.st_uid == 0 && (folder.st_mode & S_ISVTX) != 0;
}

std::string owner_and_mode(const struct stat& sb) {
    return "owner " + user_name(sb.st_uid) + ", group " + group_name(sb.st_gid) + ", mode " +
           mode_text(sb.st_mode);
}

}  // namespace cvn::sys
