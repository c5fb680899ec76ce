// This machine's facts: uname, sysconf, /proc/meminfo, /proc/swaps, the
// mounted local file systems of /proc/self/mounts and statvfs.
//
// Drives: the root file system is C; the other local disk file systems
// follow in order of their mount points from D to Z. A device mounted more
// than once counts once, at its shortest mount point.
#include "machine_facts.hpp"
#include "cvn/machine_memory.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "cvnsys_machine.h"

namespace cvn::sys {
namespace {

// Answers questions about the running machine straight from the kernel and keeps no answer between
// calls, so two calls can see different mounts or memory. The mount table becomes an ordered drive
// list in local_drives, and the drive mask and the single-drive query both rebuild that list, so a
// drive number holds only while the mounts stay the same. Callers get the provider from
// machine_facts, which prefers the override pointer over the built-in reader. A read error inside
// the /proc text comes out as an exception, so callers need a guard such as the one in
// physical_memory.
struct Mount {
    std::string source, dir, type;
    dev_t dev = 0;
};

// File systems of local disks, read-only media included.
bool is_disk_type(const std::string& t) {
    static const char* const kTypes[] = {"ext2",     "ext3", "ext4",    "xfs",     "btrfs", "zfs",
                                         "f2fs",     "vfat", "exfat",   "ntfs",    "ntfs3", "fuseblk",
                                         "reiserfs", "jfs",  "hfsplus", "iso9660", "udf",   "bcachefs"};
    for (const char* k : kTypes) {
        if (t == k) return true;
    }
    return false;
}

// /proc/self/mounts writes blanks and some other bytes as \ooo.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs a backslash and three digits still inside the string: "/mnt/my\040disk"
        // has octal 040, which is 32, and becomes "/mnt/my disk". A backslash without them is
        // copied as it stands. The casts matter because isdigit is undefined for negative char
        // values.
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A stream read that fails inside (no memory for a line, a read error) only
// marks the stream bad and looks like the end of the file; let the failure
// out instead, so that a report is never cut short and answered as whole.
template <class Stream>
Stream& failures_thrown(Stream& s) {
    // Only badbit throws. End of file and a failed open set other bits, so read loops still end
    // normally and a file that cannot be opened simply gives no lines.
    s.exceptions(std::ios::badbit);
    return s;
}

// Drives in letter order: index 0 is C, then D ...; at most 24.
std::vector<Mount> local_drives() {
    std::ifstream f("/proc/self/mounts");
    failures_thrown(f);
    std::map<dev_t, Mount> by_dev;
    Mount root;
    bool have_root = false;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        failures_thrown(in);
        Mount m;
        in >> m.source >> m.dir >> m.type;
        m.source = unescape(m.source);
        m.dir = unescape(m.dir);
        struct stat sb;
        // A line with fewer than two fields leaves dir empty. Mount points that cannot be
        // examined, and files used as mount points, get no letter.
        if (m.dir.empty() || ::stat(m.dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) continue;
        m.dev = sb.st_dev;
        // Tested before the disk type check, so the root gets C whatever its file system is, for
        // example an overlay or tmpfs.
        if (m.dir == "/") {
            root = m;  // the last mount on / is the one in use
            have_root = true;
            continue;
        }
        if (!is_disk_type(m.type)) continue;
        auto it = by_dev.find(m.dev);
        // With one device at /srv/data and /data, the entry for /data wins whichever line comes
        // first. At equal length the earlier line stays.
        if (it == by_dev.end() || m.dir.size() < it->second.dir.size()) by_dev[m.dev] = m;
    }
    std::vector<Mount> out;
    if (have_root) out.push_back(root);
    std::vector<Mount> rest;
    for (auto& [dev, m] : by_dev) {
        // The root's device may also be mounted elsewhere; it already has C and must not get a
        // second letter.
        if (!have_root || dev != root.dev) rest.push_back(m);
    }
    // The map runs in device number order, so the list is sorted by mount point to give the
    // letters their documented order.
    std::sort(rest.begin(), rest.end(), [](const Mount& a, const Mount& b) { return a.dir < b.dir; });
    for (Mount& m : rest) {
        if (out.size() >= 24) break;
        out.push_back(std::move(m));
    }
    return out;
}

// Drive numbers count from 1 for A, so index i of the list is drive number 3 + i and mask bit 2 +
// i.
constexpr std::uint32_t kFirstLetter = 3;  // C

bool removable(dev_t dev) {
    // A partition's flag is on its disk, one folder up.
    const std::string base =
        "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    // The /sys/dev/block entry is a link, and ".." is taken from the folder it leads to, which for
    // a partition is its disk. A missing file fails the read and the next path is tried; with
    // neither, the drive counts as not removable.
    for (const std::string& p : {base + "/removable", base + "/../removable"}) {
        std::ifstream f(p);
        failures_thrown(f);
        int v = 0;
        if (f >> v) return v == 1;
    }
    return false;
}

std::string volume_label(const std::string& source) {
    char want[PATH_MAX];
    // Sources that are not paths, such as "overlay", have no device node to compare and get an
    // empty label.
    if (source.empty() || source[0] != '/' || ::realpath(source.c_str(), want) == nullptr) return {};
    const std::string dir = "/dev/disk/by-label";
    // Labels are the link names; /dev/disk/by-label escapes them like mounts.
    std::string out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char got[PATH_MAX];
            // Both sides are resolved first, because the mount source may itself be a link to the
            // device node.
            if (::realpath((dir + "/" + e->d_name).c_str(), got) != nullptr && std::string(got) == want) {
                out = e->d_name;
                break;
            }
        }
        ::closedir(d);
    }
    return out;
}

class ThisMachine final : public MachineFacts {
public:
    std::string os_name() override {
        utsname u{};
        return ::uname(&u) == 0 ? u.sysname : "";
    }
    std::string os_release() override {
        utsname u{};
        return ::uname(&u) == 0 ? u.release : "";
    }
    std::uint32_t now() override { return static_cast<std::uint32_t>(std::time(nullptr)); }
    std::uint64_t uptime_ms() override {
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
               static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    }
    std::uint32_t cpu_count() override {
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? static_cast<std::uint32_t>(n) : 1;
    }
    std::uint32_t cpu_os_type() override {
        utsname u{};
        if (::uname(&u) != 0) return 0;
        const std::string m = u.machine;
        if (m == "i386") return 386;
        if (m == "i486") return 486;
        if (m == "x86_64" || m == "i586" || m == "i686") return 586;
        // A prefix test, so variants such as "mips64" match too.
        if (m.rfind("mips", 0) == 0) return 4000;
        if (m.rfind("alpha", 0) == 0) return 21064;
        return 0;
    }
    int memory(MemoryFacts& out) override {
        std::ifstream f("/proc/meminfo");
        // A stream need not set errno when an open fails, and 0 would read as success, so ENOENT
        // stands in.
        if (!f) return errno != 0 ? errno : ENOENT;
        failures_thrown(f);
        std::uint64_t avail = 0, free = 0;
        bool have_avail = false;
        for (std::string key; f >> key;) {
            std::uint64_t kb = 0;
            f >> kb;
            // Drops the unit and the line end, so that the next word read is a key again.
            f.ignore(64, '\n');
            if (key == "MemTotal:")
                out.phys_total = kb * 1024;
            else if (key == "MemFree:")
                free = kb * 1024;
            else if (key == "MemAvailable:")
                avail = kb * 1024, have_avail = true;
            else if (key == "SwapTotal:")
                out.swap_total = kb * 1024;
            else if (key == "SwapFree:")
                out.swap_free = kb * 1024;
        }
        // MemAvailable includes cache the kernel can reclaim; MemFree is the fallback for kernels
        // that do not report it.
        out.phys_free = have_avail ? avail : free;
        return 0;
    }
    int swap_files(std::vector<SwapFile>& out) override {
        std::ifstream f("/proc/swaps");
        if (!f) return errno != 0 ? errno : ENOENT;
        failures_thrown(f);
        std::string line;
        std::getline(f, line);  // column titles
        while (std::getline(f, line)) {
            std::istringstream in(line);
            failures_thrown(in);
            std::string name;
            if (!(in >> name)) continue;
            SwapFile s;
            s.path = unescape(name);
            struct stat sb;
            // The error is kept with the entry instead of ending the list, so the caller decides
            // what a missing or unreadable swap file means.
            s.stat_error = ::stat(s.path.c_str(), &sb) == 0 ? 0 : errno;
            out.push_back(std::move(s));
        }
        return 0;
    }
    int drives(std::uint32_t& mask, std::uint32_t& current) override {
        const std::vector<Mount> d = local_drives();
        if (d.empty()) return ENOENT;
        mask = 0;
        // Three drives set bits 2, 3 and 4, giving 0x1C.
        for (std::uint32_t i = 0; i < d.size(); ++i) mask |= 1u << (kFirstLetter - 1 + i);
        current = kFirstLetter;
        struct stat cwd;
        if (::stat(".", &cwd) == 0) {
            for (std::uint32_t i = 0; i < d.size(); ++i) {
                // The working folder is matched by device; if its file system has no letter, C
                // stays current.
                if (d[i].dev == cwd.st_dev) current = kFirstLetter + i;
            }
        }
        return 0;
    }
    int drive(std::uint32_t number, DriveFacts& out) override {
        const std::vector<Mount> d = local_drives();
        // The lower bound is tested first, since the unsigned subtraction would wrap for numbers
        // below 3. With two drives, 3 and 4 pass and 5 gives ENOENT.
        if (number < kFirstLetter || number - kFirstLetter >= d.size()) return ENOENT;
        const Mount& m = d[number - kFirstLetter];
        out.file_system = m.type;
        out.type = (m.type == "iso9660" || m.type == "udf")   ? CVNSD_DRIVE_UNKNOWN
                   : (m.type == "tmpfs" || m.type == "ramfs") ? CVNSD_DRIVE_RAM
                   : removable(m.dev)                         ? CVNSD_DRIVE_REMOVABLE
                                                              : CVNSD_DRIVE_FIXED;
        out.label = volume_label(m.source);
        struct statvfs vs;
        // Type, file system and label are already set here, so they survive a failed size query.
        if (::statvfs(m.dir.c_str(), &vs) != 0) return errno;
        out.total_bytes = static_cast<std::uint64_t>(vs.f_blocks) * vs.f_frsize;
        // f_bfree includes blocks reserved for privileged users, so an ordinary user may be able
        // to write less than this.
        out.free_bytes = static_cast<std::uint64_t>(vs.f_bfree) * vs.f_frsize;
        return 0;
    }
};

// Not owned here. The release store and acquire load let a thread that sees the pointer also see
// the provider's finished set-up.
std::atomic<MachineFacts*> g_override{nullptr};

}  // namespace

MachineFacts& machine_facts() {
    // Created once and never deleted, so it can still be used while static objects are being
    // destroyed at exit.
    static ThisMachine* real = new ThisMachine;
    MachineFacts* o = g_override.load(std::memory_order_acquire);
    return o != nullptr ? *o : *real;
}

void set_machine_facts(MachineFacts* facts) {
    g_override.store(facts, std::memory_order_release);
}

// Both outputs are zeroed first and filled only on success; a provider's exception becomes false
// rather than reaching the caller.
bool physical_memory(std::uint64_t& total_bytes, std::uint64_t& free_bytes) {
    total_bytes = 0;
    free_bytes = 0;
    MemoryFacts f;
    try {
        if (machine_facts().memory(f) != 0) return false;
    } catch (...) {
        return false;  // the report could not be read
    }
    total_bytes = f.phys_total;
    free_bytes = f.phys_free;
    return true;
}

std::uint32_t os_resources_size(std::uint32_t drive_count) {
    // The base size covers up to one drive and each further one adds 384: three drives need 893 +
    // 768 = 1661 bytes.
    return drive_count < 2 ? 893u : 893u + 384u * (drive_count - 1);
}

}  // namespace cvn::sys
